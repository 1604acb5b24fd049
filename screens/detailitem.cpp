/*
 * Provides a custom-painted push-button row with a title, a detail text and an optional chevron,
 * plus helpers for check-mark choice lists and drawer title bars. TDetailItem repaints and
 * refreshes its accessible name whenever its detail changes. The choice helpers keep each item's
 * check state, the current row and the list's "tag" property in step.
 */
#include "screens/detailitem.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QStyleOptionButton>

TDetailItem::TDetailItem(const QString &objectName, const QString &title, QWidget *parent)
    : QPushButton(parent), fTitle(title)
{
  setObjectName(objectName);
  setFlat(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumHeight(44);
  setCursor(Qt::PointingHandCursor);
  UpdateAccessibleName();
}

void TDetailItem::SetDetail(const QString &detail)
{
  fDetail = detail;
  UpdateAccessibleName();
  update();
}

void TDetailItem::SetLeads(bool leads)
{
  fLeads = leads;
  update();
}

void TDetailItem::UpdateAccessibleName()
{
  setAccessibleName(fDetail.isEmpty() ? fTitle : fTitle + QStringLiteral(": ") + fDetail);
}

QSize TDetailItem::sizeHint() const
{
  const QFontMetrics fm(font());
  return QSize(fm.horizontalAdvance(fTitle) + fm.horizontalAdvance(fDetail) + 60, 44);
}

void TDetailItem::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, isDown() ? QColor(0xE5, 0xE5, 0xEA) : QColor(Qt::white));
  if (hasFocus()) {
    p.setPen(QPen(QColor(0x00, 0x7A, 0xFF), 2));
    p.drawRect(r.adjusted(1, 1, -1, -1));
  }
  p.setPen(QColor(0xD8, 0xD8, 0xDE));
  p.drawLine(r.bottomLeft() + QPoint(12, 0), r.bottomRight());
  // The 28 px right margin leaves room for the chevron drawn 18 px from the right edge.
  const int right = fLeads ? 28 : 12;
  p.setPen(isEnabled() ? QColor(0x22, 0x22, 0x22) : QColor(0x99, 0x99, 0x99));
  p.drawText(r.adjusted(12, 0, -right, 0), Qt::AlignLeft | Qt::AlignVCenter, fTitle);
  p.setPen(QColor(0x8E, 0x8E, 0x93));
  const QFontMetrics fm(font());
  // The detail starts 12 px after the title, which itself sits 12 px in. In a 300 px row with a
  // 100 px title and a chevron, the detail gets 300 - 124 - 28 = 148 px. qMax keeps the width from
  // going negative.
  const int titleWidth = fm.horizontalAdvance(fTitle) + 24;
  const QString detail = fm.elidedText(fDetail, Qt::ElideRight, qMax(0, r.width() - titleWidth - right));
  p.drawText(r.adjusted(titleWidth, 0, -right, 0), Qt::AlignRight | Qt::AlignVCenter, detail);
  if (fLeads && isEnabled()) {
    // Two 2 px strokes meet at (x + 5, y) to form a right-pointing chevron.
    const int x = r.right() - 18, y = r.center().y();
    p.setPen(QPen(QColor(0xC7, 0xC7, 0xCC), 2));
    p.drawLine(x, y - 5, x + 5, y);
    p.drawLine(x + 5, y, x, y + 5);
  }
}

void FillChoiceList(QListWidget *list, const QStringList &texts, int checked)
{
  list->clear();
  for (int i = 0; i < texts.size(); ++i) {
    auto *item = new QListWidgetItem(texts.at(i), list);
    item->setData(Qt::UserRole, i);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // A width of 0 lets the view decide the width; the height of 44 matches TDetailItem rows.
    item->setSizeHint(QSize(0, 44));
  }
  CheckChoice(list, checked);
}

void CheckChoice(QListWidget *list, int index)
{
  for (int i = 0; i < list->count(); ++i)
    list->item(i)->setData(Qt::CheckStateRole, i == index ? Qt::Checked : Qt::Unchecked);
  // The tag is stored even when out of range, and the current row is then cleared with -1.
  list->setProperty("tag", index);
  if (index >= 0 && index < list->count())
    list->setCurrentRow(index);
  else
    list->setCurrentRow(-1);
}

int CheckedChoice(const QListWidget *list)
{
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->data(Qt::CheckStateRole).toInt() == Qt::Checked)
      return i;
  return -1;
}

QWidget *DrawerTitleBar(const QString &objectName, QWidget *parent, QHBoxLayout **bar)
{
  auto *w = new QWidget(parent);
  w->setObjectName(objectName);
  // A plain QWidget paints its stylesheet background only with this attribute. The object-name
  // selector keeps the style off child widgets.
  w->setAttribute(Qt::WA_StyledBackground, true);
  w->setStyleSheet(QStringLiteral("QWidget#%1 { background: #F7F7F7; border-bottom: 1px solid #D8D8DE; }").arg(objectName));
  *bar = new QHBoxLayout(w);
  return w;
}
