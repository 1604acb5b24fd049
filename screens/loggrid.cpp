/*
 * These free functions split log lines into field and value, test rows against a filter and format
 * rows for the clipboard. TLogGrid keeps the full list of lines in a cache and rebuilds its
 * two-column table from that cache on every change to the filter. Copy and the send button read
 * their rows back from the table, so both export only the rows that pass the current filter.
 */
#include "screens/loggrid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

TLogRow SplitLogLine(const QString &line)
{
  // Only the first "=" splits the line: "Name = Ward = 3" gives the field "Name" and the value
  // "Ward = 3".
  const int eq = line.indexOf(QLatin1Char('='));
  // A line with no "=" becomes the field exactly as it is, with an empty value.
  if (eq < 0)
    return {line, QString()};
  return {line.left(eq).trimmed(), line.mid(eq + 1).trimmed()};
}

bool LogRowMatches(const TLogRow &row, const QString &filter)
{
  // The match is a case-insensitive substring test on either part: the filter " SYNC " matches the
  // field "LastSync".
  const QString f = filter.trimmed().toLower();
  return f.isEmpty() || row.Field.toLower().contains(f) || row.Value.toLower().contains(f);
}

QString LogRowsClipboardText(const QList<TLogRow> &rows)
{
  QString text;
  for (const TLogRow &r : rows)
    text += r.Value.isEmpty() ? r.Field + QLatin1Char('\n') : r.Field + QLatin1Char('\t') + r.Value + QLatin1Char('\n');
  return text;
}

TLogGrid::TLogGrid(QWidget *parent) : QWidget(parent)
{
  setObjectName(QStringLiteral("SyncLog"));
  auto *layout = new QVBoxLayout(this);
  filterlogedit = new QLineEdit(this);
  filterlogedit->setObjectName(QStringLiteral("filterlogedit"));
  filterlogedit->setPlaceholderText(tr("Filter log..."));
  filterlogedit->setAccessibleName(tr("Filter log"));
  filterlogedit->setClearButtonEnabled(true);
  copylogbutton = new QPushButton(tr("Copy to Clipboard"), this);
  copylogbutton->setObjectName(QStringLiteral("copylogbutton"));
  copylogbutton->setAccessibleName(tr("Copy to Clipboard"));
  synclogmemo = new QTableWidget(0, 2, this);
  synclogmemo->setObjectName(QStringLiteral("synclogmemo"));
  synclogmemo->setAccessibleName(tr("System log"));
  synclogmemo->setHorizontalHeaderLabels({tr("Field"), tr("Value")});
  synclogmemo->setEditTriggers(QAbstractItemView::NoEditTriggers);
  synclogmemo->verticalHeader()->hide();
  // The field column starts 170 wide, and the value column takes the rest of the width.
  synclogmemo->setColumnWidth(0, 170);
  synclogmemo->horizontalHeader()->setStretchLastSection(true);
  synclogmemo->setWordWrap(false);
  sendtologbutton = new QPushButton(tr("Send Logs to Support"), this);
  sendtologbutton->setObjectName(QStringLiteral("sendtologbutton"));
  sendtologbutton->setAccessibleName(tr("Send Logs to Support"));
  layout->addWidget(filterlogedit);
  layout->addWidget(copylogbutton);
  layout->addWidget(synclogmemo, 1);
  layout->addWidget(sendtologbutton);
  connect(filterlogedit, &QLineEdit::textChanged, this, &TLogGrid::FilterLogGrid);
  connect(copylogbutton, &QPushButton::clicked, this, &TLogGrid::Copy);
  // Only the rows that pass the current filter are sent.
  connect(sendtologbutton, &QPushButton::clicked, this, [this] { emit sendRequested(GridLogLines()); });
}

void TLogGrid::LoadLogGrid(const QStringList &lines)
{
  // Replacing the cache reapplies the current filter text.
  fLogLinesCache = lines;
  FilterLogGrid();
}

void TLogGrid::FilterLogGrid()
{
  // This also restores the label if "Copied to Clipboard!" is still showing.
  copylogbutton->setText(tr("Copy to Clipboard"));
  QList<TLogRow> rows;
  for (const QString &line : fLogLinesCache) {
    const TLogRow row = SplitLogLine(line);
    if (LogRowMatches(row, filterlogedit->text()))
      rows.append(row);
  }
  // setRowCount drops any surplus rows, and each setItem replaces the old item with a new one that
  // the table owns.
  synclogmemo->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < rows.size(); ++i) {
    synclogmemo->setItem(i, 0, new QTableWidgetItem(rows.at(i).Field));
    synclogmemo->setItem(i, 1, new QTableWidgetItem(rows.at(i).Value));
  }
}

QList<TLogRow> TLogGrid::ShownRows() const
{
  QList<TLogRow> rows;
  for (int i = 0; i < synclogmemo->rowCount(); ++i) {
    const QTableWidgetItem *f = synclogmemo->item(i, 0);
    const QTableWidgetItem *v = synclogmemo->item(i, 1);
    // A missing cell reads as an empty string.
    rows.append({f ? f->text() : QString(), v ? v->text() : QString()});
  }
  return rows;
}

QStringList TLogGrid::GridLogLines() const
{
  QStringList lines;
  for (const TLogRow &r : ShownRows())
    lines << (r.Value.isEmpty() ? r.Field : r.Field + QStringLiteral(" = ") + r.Value);
  return lines;
}

void TLogGrid::Copy()
{
  QClipboard *clipboard = QGuiApplication::clipboard();
  // Without a clipboard, nothing is copied and the label stays the same.
  if (!clipboard)
    return;
  clipboard->setText(LogRowsClipboardText(ShownRows()));
  copylogbutton->setText(tr("Copied to Clipboard!"));
  // The timer is tied to the grid, and the QPointer skips the reset if the button has been deleted
  // before 1.5 seconds pass.
  QPointer<QPushButton> button = copylogbutton;
  QTimer::singleShot(1500, this, [this, button] {
    if (button)
      button->setText(tr("Copy to Clipboard"));
  });
}

void TLogGrid::SetSending(bool sending)
{
  // The button stays disabled while sending, which blocks a second request.
  sendtologbutton->setText(sending ? tr("Sending Logs....") : tr("Tap to send logs to support."));
  sendtologbutton->setEnabled(!sending);
}
