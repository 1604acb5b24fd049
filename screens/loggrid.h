#pragma once
// TLogGrid: the log page "SyncLog" of the setup drawer: the filter, the
// two-column grid "Field" / "Value" of the session log, "Copy to Clipboard"
// and "Send Logs to Support". The grid shows a cached copy of the log; the
// filter applies to it on every change.
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QTableWidget;

// A log line split at its first "=", both parts trimmed; a line without "="
// is all field.
struct TLogRow {
  QString Field;
  QString Value;
};
TLogRow SplitLogLine(const QString &line);
// Whether a row passes the filter (trimmed, any case; empty passes all).
bool LogRowMatches(const TLogRow &row, const QString &filter);
// The clipboard text: "field<TAB>value" per row, the field alone when the value is empty.
QString LogRowsClipboardText(const QList<TLogRow> &rows);

class TLogGrid : public QWidget {
  Q_OBJECT
public:
  explicit TLogGrid(QWidget *parent = nullptr);

  void LoadLogGrid(const QStringList &lines);
  void FilterLogGrid();
  // The rows shown: "field = value", or the field alone.
  QStringList GridLogLines() const;
  QList<TLogRow> ShownRows() const;
  // "Copy to Clipboard": the shown rows go to the clipboard; the label says so for 1.5 s.
  void Copy();
  // The state of "Send Logs to Support" while a mail is under way.
  void SetSending(bool sending);

  QLineEdit *filterlogedit = nullptr;
  QPushButton *copylogbutton = nullptr;
  QTableWidget *synclogmemo = nullptr;
  QPushButton *sendtologbutton = nullptr;

signals:
  void sendRequested(const QStringList &lines);

private:
  QStringList fLogLinesCache;
};
