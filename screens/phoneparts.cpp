/*
 * Helpers shared by the phone pages: names of the toggle styles, a scrolling-page skeleton, a
 * layout emptier, fixed-height strips and section titles. ShowSelected and ShowToggle pair
 * setChecked with screenkit::SetStyleName, so a button's checked state and its style name always
 * change together.
 */
#include "screens/phoneparts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/screenkit.h"

namespace phone {

QString BlueStyle() { return QStringLiteral("togglebluepressed"); }
QString GreenStyle() { return QStringLiteral("togglegreenpressed"); }
QString RedStyle() { return QStringLiteral("toggleredpressed"); }
QString OffStyle() { return QStringLiteral("togglenotpressed"); }

QVBoxLayout *ScrollingPage(QWidget *page, const QString &name, const QString &title, const QString &scrollName,
                           const QString &contentName)
{
  page->setObjectName(name);
  page->setProperty("pagetext", title);
  auto *pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  auto *scroll = new QScrollArea(page);
  scroll->setObjectName(scrollName);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The content is created without a parent, and setWidget below hands it to the scroll area.
  // Because the area is widget-resizable, the content follows the viewport width, and the
  // horizontal bar stays off.
  auto *content = new QWidget;
  content->setObjectName(contentName);
  auto *v = new QVBoxLayout(content);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  scroll->setWidget(content);
  pageLayout->addWidget(scroll);
  return v;
}

void ClearLayout(QLayout *layout)
{
  if (!layout)
    return;
  // Items are taken from the front until the layout is empty. Widgets are deleted, and a nested
  // layout is emptied first and then deleted with its item. A null layout is ignored.
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (QWidget *w = item->widget())
      delete w;
    else if (QLayout *l = item->layout())
      ClearLayout(l);
    delete item;
  }
}

QWidget *FixedStrip(const QString &name, int height, QWidget *parent)
{
  auto *w = new QWidget(parent);
  w->setObjectName(name);
  w->setFixedHeight(height);
  return w;
}

QLabel *SectionTitle(const QString &text, const QString &name, QWidget *parent)
{
  auto *title = new QLabel(text, parent);
  title->setObjectName(name);
  title->setProperty("role", QStringLiteral("sectiontitle"));
  title->setFixedHeight(28);
  return title;
}

void ShowSelected(QAbstractButton *button, bool selected)
{
  if (!button)
    return;
  button->setChecked(selected);
  screenkit::SetStyleName(button, selected ? QStringLiteral("hcpselected") : QStringLiteral("hcpnotselected"));
}

// A null button is ignored; off always uses OffStyle, whatever onStyle is.
void ShowToggle(QAbstractButton *button, bool on, const QString &onStyle)
{
  if (!button)
    return;
  button->setChecked(on);
  screenkit::SetStyleName(button, on ? onStyle : OffStyle());
}

}  // namespace phone
