/*
 * Builds and shows the list of audits waiting for sync. LoadAuditsToSyncEntries turns each
 * "key=path" line from LoadAuditHeaders into an entry by loading the file into one shared
 * TAuditObj. The panel's SetEntries hands the entries to the model and shows either the list or
 * the empty label. The delegate paints each row from the model's roles. The panel turns
 * activation, Restore, the Delete key, F5 and the context menu into signals carrying the affected
 * entry.
 */
#include "screens/auditstosync.h"

#include <QContextMenuEvent>
#include <cmath>
#include <memory>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include "model/ruvoobjectunit.h"
#include "screens/detailitem.h"

// Uses 3 significant digits: (2, 3, 66.6667) gives "2 of 3 (66.7%)", and 75.0 prints as "75".
QString ComplianceText(int pass, int total, double percentage)
{
  return QStringLiteral("%1 of %2 (%3%)").arg(pass).arg(total).arg(QString::number(percentage, 'g', 3));
}

QVector<TAuditToSyncEntry> LoadAuditsToSyncEntries(TDateTime now)
{
  QVector<TAuditToSyncEntry> entries;
  QStringList lines;
  LoadAuditHeaders(lines);
  if (lines.isEmpty())
    return entries;
  // One reader for the whole list: pelmo.ini and the catalogs are read once,
  // every audit file is loaded into it in turn, and each entry takes only the
  // header fields it shows (names, date, stored counts).
  std::unique_ptr<TAuditObj> audit;
  // If the reader cannot be built, the result is an empty list and no exception escapes.
  try {
    audit = std::make_unique<TAuditObj>(TAuditObjRole::AuditReader);
  } catch (...) {
    return entries;
  }
  entries.reserve(lines.size());
  for (const QString &line : lines) {
    // Skips lines with no '=' and lines with an empty key such as "=x.aud". Only the first '='
    // splits, so a path may contain '='.
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
      continue;
    TAuditToSyncEntry e;
    e.Key = line.left(eq);
    e.Path = line.mid(eq + 1);
    if (!QFileInfo::exists(e.Path))
      continue;
    try {
      // The getters below read whatever was loaded last into the shared reader, so they must
      // follow this call for the same path.
      const TComplianceObj c = audit->LoadFromStream(e.Path);
      if (!c.Loaded)
        continue;
      e.SessionName = e.Key;
      const QString unit = audit->GetPatientCareAreaName();
      e.HospitalAndUnit = audit->GetFacilityName() + QStringLiteral(" | ") + unit;
      const int auditor = audit->Auditor();
      // A negative auditor index leaves the name empty.
      e.auditorName = auditor >= 0 ? audit->GetAuditorName(auditor) : QString();
      const TDateTime date = audit->Date();
      // A difference below 1.0 shows the audit's time of day; anything older shows month and year.
      e.date = now - date < 1.0 ? FormatDateTime(QStringLiteral("hh:mm AM/PM"), audit->Time())
                                : FormatDateTime(QStringLiteral("mm/yyyy"), date);
      // A NaN or infinite percentage shows "---/---" instead of a number.
      e.compliance = std::isfinite(c.total.Percentage)
                         ? ComplianceText(c.total.Pass, c.total.total, c.total.Percentage)
                         : QStringLiteral("---/---");
      entries.append(e);
    } catch (...) {
      // an audit that cannot be read gives no entry
    }
  }
  return entries;
}

// ---- model ----

void TAuditsToSyncModel::SetEntries(QVector<TAuditToSyncEntry> entries)
{
  // A full reset, because the whole list is replaced; views drop their current index and
  // selection.
  beginResetModel();
  fEntries = std::move(entries);
  endResetModel();
}

void TAuditsToSyncModel::RemoveEntry(int row)
{
  // Out-of-range rows are ignored. Removing through begin/endRemoveRows lets views shift the
  // selection of the remaining rows.
  if (row < 0 || row >= fEntries.size())
    return;
  beginRemoveRows(QModelIndex(), row, row);
  fEntries.removeAt(row);
  endRemoveRows();
}

int TAuditsToSyncModel::rowCount(const QModelIndex &parent) const
{
  // The model is a flat list, so a valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(fEntries.size());
}

QVariant TAuditsToSyncModel::data(const QModelIndex &index, int role) const
{
  // A stale index past the end returns an empty variant instead of reading out of range.
  if (!index.isValid() || index.row() >= fEntries.size())
    return {};
  const TAuditToSyncEntry &e = fEntries.at(index.row());
  switch (role) {
  case Qt::DisplayRole:
    return e.SessionName;
  case Qt::AccessibleTextRole:
    // Screen readers get all five fields as one comma-separated string.
    return QStringList{e.SessionName, e.HospitalAndUnit, e.auditorName, e.date, e.compliance}.join(QStringLiteral(", "));
  case KeyRole:
    return e.Key;
  case PathRole:
    return e.Path;
  case HospitalAndUnitRole:
    return e.HospitalAndUnit;
  case AuditorRole:
    return e.auditorName;
  case DateRole:
    return e.date;
  case ComplianceRole:
    return e.compliance;
  default:
    return {};
  }
}

// ---- delegate ----

void TAuditsToSyncDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
  // The painter is shared across items, so its state is saved here and restored at the end.
  p->save();
  const QRect r = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  p->fillRect(r, selected ? QColor(0xD6, 0xE8, 0xFA) : QColor(Qt::white));
  if (option.state & QStyle::State_HasFocus) {
    p->setPen(QPen(QColor(0x00, 0x7A, 0xFF), 1));
    p->drawRect(r.adjusted(0, 0, -1, -1));
  }
  p->setPen(QColor(0xD8, 0xD8, 0xDE));
  p->drawLine(r.bottomLeft() + QPoint(10, 0), r.bottomRight());
  // The row is split into three text lines. At the default height of 74, (74 - 8) / 3 gives 22 px
  // per line, inside a rect inset 10 px at the sides and 4 px at top and bottom.
  const int line = (r.height() - 8) / 3;
  const QRect inner = r.adjusted(10, 4, -10, -4);
  QFont bold = option.font;
  bold.setBold(true);
  auto text = [&](const QFont &font, const QColor &color, int row, int width, Qt::Alignment align, const QString &s) {
    p->setFont(font);
    p->setPen(color);
    // Left-aligned text starts at the inner left and is at most `width` wide. Right-aligned text
    // ends at the inner right. In a 280 px row the inner width is 260, so the date cell spans its
    // right-most 110 px; text that does not fit is elided at the right.
    QRect cell(inner.left(), inner.top() + row * line, inner.width(), line);
    if (align & Qt::AlignRight)
      cell.setLeft(qMax(inner.left(), inner.right() - width));
    else
      cell.setWidth(qMin(width, inner.width()));
    p->drawText(cell, align | Qt::AlignVCenter, QFontMetrics(font).elidedText(s, Qt::ElideRight, cell.width()));
  };
  const QColor blue(0x21, 0x87, 0xC6), slate(0x70, 0x80, 0x90);
  text(bold, Qt::black, 0, 170, Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
  text(option.font, slate, 1, 280, Qt::AlignLeft, index.data(TAuditsToSyncModel::HospitalAndUnitRole).toString());
  text(option.font, blue, 2, 150, Qt::AlignLeft, index.data(TAuditsToSyncModel::AuditorRole).toString());
  text(option.font, blue, 0, 110, Qt::AlignRight, index.data(TAuditsToSyncModel::DateRole).toString());
  text(option.font, slate, 2, 120, Qt::AlignRight, index.data(TAuditsToSyncModel::ComplianceRole).toString());
  p->restore();
}

QSize TAuditsToSyncDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
  // Every row has the same fixed size, which fits the list's uniform item sizes.
  return QSize(280, 74);
}

// ---- panel ----

TAuditsToSyncPanel::TAuditsToSyncPanel(QWidget *parent) : QWidget(parent)
{
  setObjectName(QStringLiteral("splitviewContent"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  QHBoxLayout *bar = nullptr;
  // DrawerTitleBar returns the strip and stores its layout in bar, which is used right after.
  auditstosyncheaderpanel = DrawerTitleBar(QStringLiteral("auditstosyncheaderpanel"), this, &bar);
  auto *title = new QLabel(tr("Audits to Sync"), auditstosyncheaderpanel);
  title->setObjectName(QStringLiteral("Label11"));
  title->setStyleSheet(QStringLiteral("font-weight: bold;"));
  syncButton = new QToolButton(auditstosyncheaderpanel);
  syncButton->setObjectName(QStringLiteral("syncButton"));
  syncButton->setText(tr("Sync"));
  syncButton->setToolTip(tr("Sync Button"));
  syncButton->setAccessibleName(tr("Sync Button"));
  syncButton->setFocusPolicy(Qt::StrongFocus);
  bar->addWidget(title);
  bar->addStretch(1);
  bar->addWidget(syncButton);
  layout->addWidget(auditstosyncheaderpanel);

  fModel = new TAuditsToSyncModel(this);
  auditstosynclist = new QListView(this);
  auditstosynclist->setObjectName(QStringLiteral("auditstosynclist"));
  auditstosynclist->setAccessibleName(tr("Audits to Sync"));
  auditstosynclist->setModel(fModel);
  // The delegate is parented to the list, so it is destroyed with the list.
  auditstosynclist->setItemDelegate(new TAuditsToSyncDelegate(auditstosynclist));
  auditstosynclist->setUniformItemSizes(true);
  auditstosynclist->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auditstosynclist->setSelectionMode(QAbstractItemView::SingleSelection);
  auditstosynclist->setContextMenuPolicy(Qt::DefaultContextMenu);
  // With this filter installed, eventFilter sees the list's key and context menu events before the
  // list does.
  auditstosynclist->installEventFilter(this);
  layout->addWidget(auditstosynclist, 1);
  notauditstosynclabel = new QLabel(tr("No Audits to Sync"), this);
  notauditstosynclabel->setObjectName(QStringLiteral("notauditstosynclabel"));
  notauditstosynclabel->setAlignment(Qt::AlignCenter);
  // The list and the label share the stretch; SetEntries keeps exactly one of them visible.
  layout->addWidget(notauditstosynclabel, 1);

  itemstosynclistfooter = new QWidget(this);
  itemstosynclistfooter->setObjectName(QStringLiteral("itemstosynclistfooter"));
  auto *footer = new QHBoxLayout(itemstosynclistfooter);
  restore = new QPushButton(tr("Restore"), itemstosynclistfooter);
  restore->setObjectName(QStringLiteral("restore"));
  restore->setAccessibleName(tr("Restore"));
  footer->addWidget(restore);
  layout->addWidget(itemstosynclistfooter);

  connect(syncButton, &QToolButton::clicked, this, &TAuditsToSyncPanel::syncRequested);
  // Double click, Enter or a screen reader's activation: the summary.
  connect(auditstosynclist, &QListView::activated, this, [this](const QModelIndex &index) {
    if (index.isValid())
      emit summaryRequested(fModel->Entries().at(index.row()));
  });
  connect(restore, &QPushButton::clicked, this, [this] {
    // Restore needs a selected entry; a current but unselected row does nothing.
    if (const TAuditToSyncEntry *e = Selected())
      emit restoreRequested(*e);
  });
  // Starts empty, which hides the list and shows "No Audits to Sync".
  SetEntries({});
}

void TAuditsToSyncPanel::SetEntries(QVector<TAuditToSyncEntry> entries)
{
  fModel->SetEntries(std::move(entries));
  const bool any = fModel->rowCount() > 0;
  auditstosynclist->setVisible(any);
  notauditstosynclabel->setVisible(!any);
}

void TAuditsToSyncPanel::RemoveEntry(const QString &key)
{
  const auto &entries = fModel->Entries();
  // Only the first entry with the key is removed; an unknown key changes nothing.
  for (int i = 0; i < entries.size(); ++i) {
    if (entries.at(i).Key == key) {
      fModel->RemoveEntry(i);
      break;
    }
  }
}

const TAuditToSyncEntry *TAuditsToSyncPanel::Selected() const
{
  const QModelIndex index = auditstosynclist->currentIndex();
  // A current index alone is not enough; the row must also be selected. The returned pointer
  // points into the model's vector and stays valid only until the entries change.
  if (!index.isValid() || !auditstosynclist->selectionModel()->isSelected(index))
    return nullptr;
  return &fModel->Entries().at(index.row());
}

void TAuditsToSyncPanel::RequestDelete()
{
  if (!fAllowDelete)
    return;
  if (const TAuditToSyncEntry *e = Selected())
    emit deleteRequested(*e);
}

bool TAuditsToSyncPanel::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == auditstosynclist) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent *>(event)->key();
      // The Delete key is consumed even when deleting is not allowed, so the list never receives
      // it.
      if (key == Qt::Key_Delete) {
        RequestDelete();
        return true;
      }
      // F5 acts the same as the Sync button.
      if (key == Qt::Key_F5) {
        emit syncRequested();
        return true;
      }
    } else if (event->type() == QEvent::ContextMenu && fAllowDelete && Selected()) {
      QMenu menu(this);
      QAction *del = menu.addAction(tr("Delete"));
      del->setObjectName(QStringLiteral("deleteaudit"));
      // exec blocks and returns the chosen action, or null when the menu is dismissed.
      if (menu.exec(static_cast<QContextMenuEvent *>(event)->globalPos()) == del)
        RequestDelete();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
