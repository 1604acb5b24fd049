/*
 * TDrawer puts a child over its host that covers the whole host, paints it with a translucent
 * shade, and slides a side panel in from the left or right edge. The panel, its layout and the
 * slide animation are built on first need. Open places the drawer over the host, moves the panel
 * just past its edge, and animates it to PanelRect. Close hides it at once. While the drawer is
 * open, a window-wide Escape shortcut and an event filter on the host's resizes are active.
 * Disabling the drawer closes it.
 */
#include "screens/drawer.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QVBoxLayout>

TDrawer::TDrawer(const QString &objectName, TSide side, QWidget *host) : QWidget(host), fSide(side)
{
  setObjectName(objectName);
  setAccessibleName(objectName);
  // The shortcut belongs to the host's window with window context, so Escape fires wherever focus
  // is in that window; it stays disabled until Open.
  fEscape = new QShortcut(QKeySequence(Qt::Key_Escape), host->window(), nullptr, nullptr, Qt::WindowShortcut);
  fEscape->setEnabled(false);
  connect(fEscape, &QShortcut::activated, this, &TDrawer::Close);
  // Host resizes come to eventFilter, which re-places an open drawer.
  host->installEventFilter(this);
  hide();
}

// The panel and its slide are made with the content or the first opening: a
// window starts without building drawers it may never open.
void TDrawer::EnsurePanel()
{
  if (fPanel)
    return;
  fPanel = new QWidget(this);
  fPanel->setObjectName(objectName() + QStringLiteral("Panel"));
  fPanel->setAutoFillBackground(true);
  fPanel->setAttribute(Qt::WA_StyledBackground, true);
  // The border sits on the edge that faces the shade: the right edge for a left drawer, the left
  // edge for a right drawer.
  fPanel->setStyleSheet(QStringLiteral("QWidget#%1Panel { background: white; border-%2: 1px solid #C8C8CE; }")
                            .arg(objectName(), fSide == dsLeft ? QStringLiteral("right") : QStringLiteral("left")));
  auto *layout = new QVBoxLayout(fPanel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The slide animates the panel's position and is owned by the drawer.
  fSlide = new QPropertyAnimation(fPanel, "pos", this);
  fSlide->setDuration(150);
  fSlide->setEasingCurve(QEasingCurve::OutCubic);
  // A child created after its parent is already visible is not shown on its own.
  if (isVisible())
    fPanel->show();
}

void TDrawer::SetContent(QWidget *content)
{
  EnsurePanel();
  fContent = content;
  content->setParent(fPanel);
  fPanel->layout()->addWidget(content);
}

void TDrawer::SetDrawerWidth(int width)
{
  fWidth = width;
  // A closed drawer picks up the new width through Place on its next Open.
  if (fOpen)
    Place();
}

QRect TDrawer::PanelRect() const
{
  // The panel is never wider than the drawer and is at least 1 wide: with fWidth 300 and a drawer
  // width of 250, w is 250; with a drawer width of 0, w is 1. On the right side with a drawer
  // width of 800 and w of 300, the panel starts at x 500.
  const int w = qMin(fWidth, qMax(1, width()));
  return fSide == dsLeft ? QRect(0, 0, w, height()) : QRect(width() - w, 0, w, height());
}

void TDrawer::Place()
{
  // Without a parent widget, the drawer keeps its geometry.
  if (QWidget *host = parentWidget())
    setGeometry(host->rect());
  if (fPanel)
    fPanel->setGeometry(PanelRect());
}

void TDrawer::Open()
{
  // A disabled drawer neither opens nor emits anything.
  if (!isEnabled())
    return;
  emit aboutToOpen();
  EnsurePanel();
  Place();
  const QRect target = PanelRect();
  // The panel starts just outside its edge: at x -w for the left side, or at the drawer's own
  // width for the right side.
  const QPoint start = fSide == dsLeft ? QPoint(-target.width(), 0) : QPoint(width(), 0);
  fPanel->move(start);
  show();
  raise();
  fOpen = true;
  fEscape->setEnabled(true);
  // Stopping first restarts a slide that is still running from the new start.
  fSlide->stop();
  fSlide->setStartValue(start);
  fSlide->setEndValue(target.topLeft());
  fSlide->start();
  if (fContent)
    fContent->setFocus(Qt::PopupFocusReason);
  // Focus then moves to the next widget in the focus chain, but only if it lies inside the
  // content.
  QWidget *first = fContent ? fContent->nextInFocusChain() : nullptr;
  if (first && fContent->isAncestorOf(first))
    first->setFocus(Qt::TabFocusReason);
  emit opened();
}

void TDrawer::Close()
{
  // fSlide is still null if the drawer was never opened.
  if (fSlide)
    fSlide->stop();
  fEscape->setEnabled(false);
  hide();
  // A repeated Close still hides the drawer but emits closed only once.
  if (fOpen) {
    fOpen = false;
    emit closed();
  }
}

bool TDrawer::eventFilter(QObject *watched, QEvent *event)
{
  // The resize stops the slide and puts the panel straight at its final place.
  if (watched == parentWidget() && event->type() == QEvent::Resize && fOpen && fSlide) {
    fSlide->stop();
    Place();
  }
  return QWidget::eventFilter(watched, event);
}

void TDrawer::mousePressEvent(QMouseEvent *event)
{
  // Only the shade receives presses here: the panel takes its own.
  if (!fPanel || !fPanel->geometry().contains(event->position().toPoint()))
    Close();
}

void TDrawer::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  // The panel paints its own white background over this shade.
  p.fillRect(rect(), QColor(0, 0, 0, 70));
}

void TDrawer::changeEvent(QEvent *event)
{
  // This keeps the rule that a disabled drawer is never shown open.
  if (event->type() == QEvent::EnabledChange && !isEnabled())
    Close();
  QWidget::changeEvent(event);
}
