/*
 * Implements the shared screen helpers: a resource-backed style sheet and icons, style-name
 * restyling, pop-up placement, button factories and a text-to-colour parser. It also implements
 * the TToggleButton, TSwitch and TConfirmDialog widgets. InitScreenResources registers the
 * resources before any of the helpers here reads a ":/pelmo" path. The first TToggleButton built
 * installs an accessibility factory, so screen-reader actions go through click(). TConfirmDialog
 * keeps static queues of pre-answers and asked texts, which let tests run without real message
 * boxes.
 */
#include "screens/screenkit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QSvgRenderer>
#include <QTimer>

// Resources of a static library must be registered by hand.
static void InitScreenResources()
{
  // The flag makes registration happen once, on the first call from any helper.
  static bool done = false;
  if (!done) {
    done = true;
    Q_INIT_RESOURCE(screens);
  }
}

namespace screenkit {

QString StyleSheet()
{
  InitScreenResources();
  QFile f(QStringLiteral(":/pelmo/pelmo.qss"));
  // A missing or unreadable resource gives an empty sheet instead of an error.
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(f.readAll());
}

void InstallApplicationStyle()
{
  static bool installed = false;
  // Without an application object the flag stays unset, so a later call can still install the
  // sheet.
  if (installed || !qApp)
    return;
  installed = true;
  const QString sheet = StyleSheet();
  QString current = qApp->styleSheet();
  // Any existing sheet is kept, and ours is appended after it on a new line, unless the existing
  // sheet already contains ours.
  if (!current.contains(sheet))
    qApp->setStyleSheet(current.isEmpty() ? sheet : current + QLatin1Char('\n') + sheet);
}

void SetStyleName(QWidget *w, const QString &styleName)
{
  if (!w)
    return;
  if (w->property("styleName").toString() == styleName)
    return;
  w->setProperty("styleName", styleName);
  // a widget not yet polished takes the name with its first polish
  if (!w->testAttribute(Qt::WA_WState_Polished))
    return;
  // Unpolishing and then polishing makes the style re-read the dynamic property, because style
  // sheets do not react to property changes on their own.
  QStyle *s = w->style();
  s->unpolish(w);
  s->polish(w);
  w->update();
}

QString StyleName(const QWidget *w)
{
  return w ? w->property("styleName").toString() : QString();
}

QIcon Icon(const QString &name)
{
  InitScreenResources();
  // Icons are cached by name, null ones for missing files included, so each path is checked only
  // once.
  static QHash<QString, QIcon> cache;
  auto it = cache.find(name);
  if (it != cache.end())
    return *it;
  // For example, "back" maps to ":/pelmo/icons/back.svg".
  const QString path = QStringLiteral(":/pelmo/icons/%1.svg").arg(name);
  QIcon icon;
  if (QFile::exists(path)) {
    // our pictures keep their colours on disabled buttons (the result icons live on one)
    icon.addFile(path, QSize(), QIcon::Normal);
    icon.addFile(path, QSize(), QIcon::Disabled);
  }
  cache.insert(name, icon);
  return icon;
}

QPixmap IconPixmap(const QString &name, const QSize &size)
{
  InitScreenResources();
  // The SVG is rendered fresh on every call, stretched over the whole pixmap. An invalid or
  // missing file leaves a transparent pixmap of the requested size.
  QSvgRenderer r(QStringLiteral(":/pelmo/icons/%1.svg").arg(name));
  QPixmap pm(size);
  pm.fill(Qt::transparent);
  if (r.isValid()) {
    QPainter p(&pm);
    r.render(&p);
  }
  return pm;
}

void ShowPopup(QWidget *panel, QWidget *area, const QPoint &topLeft)
{
  if (!panel || !area)
    return;
  if (panel->parentWidget() != area)
    panel->setParent(area);
  QPoint pos = topLeft;
  const QSize sz = panel->size();
  // The right and bottom edges are clamped first, then the left and top. A 300-wide panel at x 250
  // in a 400-wide area moves to x 100. A 500-wide panel goes to x -100 and then to 0, so it
  // overflows on the right.
  if (pos.x() + sz.width() > area->width())
    pos.setX(area->width() - sz.width());
  if (pos.y() + sz.height() > area->height())
    pos.setY(area->height() - sz.height());
  pos.setX(qMax(0, pos.x()));
  pos.setY(qMax(0, pos.y()));
  panel->move(pos);
  panel->raise();
  panel->show();
  panel->setFocus(Qt::PopupFocusReason);
}

QString EmptyAuditQuestion()
{
  return QStringLiteral("No observation has been recorded. Save an empty audit?");
}

QFont PixelFont(int pixels)
{
  QFont f;
  f.setPixelSize(pixels);
  return f;
}

QPushButton *MakeButton(const QString &text, const QString &name, QWidget *parent, const QString &styleName,
                        bool checkable)
{
  // The checkable argument overrides TToggleButton's checkable default.
  auto *b = new TToggleButton(text, name, parent, styleName);
  b->setCheckable(checkable);
  b->setAutoDefault(false);
  b->setDefault(false);
  b->setAccessibleName(text);
  return b;
}

void SetCaption(QAbstractButton *button, const QString &text)
{
  if (!button)
    return;
  if (button->text() != text)
    button->setText(text);
  button->setAccessibleName(text);
}

QColor ColorFromText(const QString &text)
{
  QString t = text.trimmed();
  if (t.startsWith(QLatin1Char('#')))
    t.remove(0, 1);
  if (t.size() == 6)
    t.prepend(QLatin1String("FF"));
  bool ok = false;
  // For example, " #1E90FF " is trimmed, loses its "#" and becomes "FF1E90FF", which is opaque.
  // Eight digits keep their own alpha. Empty text, more than 8 digits, or a non-hex character all
  // give opaque red.
  const quint32 argb = t.isEmpty() || t.size() > 8 ? 0 : t.toUInt(&ok, 16);
  if (!ok)
    return QColor::fromRgba(0xFFFF0000u);
  return QColor::fromRgba(argb);
}

}  // namespace screenkit

// ---- TToggleButton ----

namespace {

// What a screen reader sees of a toggle button. Its press and toggle actions
// are a click: the same handler as a tap, a key or the mouse, so the button
// never shows a state the session does not hold.
class TAccessibleToggleButton : public QAccessibleWidget {
public:
  explicit TAccessibleToggleButton(QAbstractButton *b) : QAccessibleWidget(b, QAccessible::Button) {}

  QAbstractButton *Button() const { return static_cast<QAbstractButton *>(widget()); }

  QString text(QAccessible::Text t) const override
  {
    // With no accessible name set, the name is the button text with the mnemonic ampersands
    // removed.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      return Button()->text().remove(QLatin1Char('&'));
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override
  {
    QAccessible::State s = QAccessibleWidget::state();
    if (Button()->isCheckable()) {
      s.checkable = true;
      s.checked = Button()->isChecked();
    }
    s.pressed = Button()->isDown();
    return s;
  }
  QStringList actionNames() const override
  {
    QStringList names;
    // A disabled button offers no actions of its own.
    if (widget()->isEnabled()) {
      names << pressAction();
      if (Button()->isCheckable())
        names << toggleAction();
    }
    return names + QAccessibleWidget::actionNames();
  }
  void doAction(const QString &action) override
  {
    if (!widget()->isEnabled())
      return;
    // Both actions call click(), which emits clicked and toggles a checkable button the same way a
    // tap does.
    if (action == pressAction() || action == toggleAction())
      Button()->click();
    else
      QAccessibleWidget::doAction(action);
  }
};

QAccessibleInterface *ToggleButtonAccessible(const QString &, QObject *object)
{
  // Returning nullptr for any other object leaves it to Qt's other factories.
  if (auto *b = qobject_cast<TToggleButton *>(object))
    return new TAccessibleToggleButton(b);
  return nullptr;
}

}  // namespace

TToggleButton::TToggleButton(const QString &text, const QString &objectName, QWidget *parent,
                             const QString &styleName)
    : QPushButton(text, parent)
{
  // The function-local static installs the factory once, when the first TToggleButton is built.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(ToggleButtonAccessible);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  setObjectName(objectName);
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  if (!styleName.isEmpty())
    screenkit::SetStyleName(this, styleName);
}

// ---- TSwitch ----

TSwitch::TSwitch(const QString &objectName, QWidget *parent) : QAbstractButton(parent)
{
  setObjectName(objectName);
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

QSize TSwitch::sizeHint() const { return QSize(48, 28); }

void TSwitch::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // At the 48x28 size hint, the track is 44x20 with radius 10.
  const QRectF track = QRectF(rect()).adjusted(2, 4, -2, -4);
  const qreal radius = track.height() / 2;
  const bool on = isChecked();
  QColor trackColour = on ? QColor(0x1E, 0x90, 0xFF) : QColor(0xD3, 0xD3, 0xD3);
  // A disabled switch keeps its colour, lightened by factor 130.
  if (!isEnabled())
    trackColour = trackColour.lighter(130);
  p.setPen(Qt::NoPen);
  p.setBrush(trackColour);
  p.drawRoundedRect(track, radius, radius);
  // The knob is 4 pixels taller than the track and overhangs each end by 2 pixels. At 48x28 it is
  // 24 pixels wide, at x 0 when off and at x 24 when on.
  const qreal d = track.height() + 4;
  const qreal x = on ? track.right() - d + 2 : track.left() - 2;
  const QRectF knob(x, track.center().y() - d / 2, d, d);
  p.setBrush(Qt::white);
  p.setPen(QPen(QColor(0xB0, 0xB0, 0xB0), 1));
  p.drawEllipse(knob);
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x00, 0x7A, 0xFF), 1, Qt::DotLine));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  }
}

// ---- TConfirmDialog ----

QQueue<QMessageBox::StandardButton> TConfirmDialog::fAnswers;
QStringList TConfirmDialog::fAsked;
// gCurrentBox turns null by itself when the box deletes itself after closing.
static QPointer<QMessageBox> gCurrentBox;

QMessageBox *TConfirmDialog::Current() { return gCurrentBox.data(); }

void TConfirmDialog::Ask(QWidget *parent, const QString &text, ResultProc onResult, QMessageBox::Icon icon,
                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
  fAsked.append(text);
  // A queued answer takes the place of the box, while the text is still recorded. The answer is
  // delivered by a zero timer on the parent or on qApp, so it arrives after Ask returns, as with a
  // real box. If the parent is destroyed first, the answer is dropped.
  if (!fAnswers.isEmpty()) {
    const QMessageBox::StandardButton answer = fAnswers.dequeue();
    // The answer still arrives later, like a real dialog's.
    QObject *context = parent ? static_cast<QObject *>(parent) : static_cast<QObject *>(qApp);
    QTimer::singleShot(0, context, [onResult, answer] {
      if (onResult)
        onResult(answer);
    });
    return;
  }
  auto *box = new QMessageBox(icon, QStringLiteral("pelmo"), text, buttons, parent);
  box->setDefaultButton(defaultButton);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setAccessibleName(text);
  gCurrentBox = box;
  // The handler's context is the box, so the connection ends when the box deletes itself.
  QObject::connect(box, &QMessageBox::finished, box, [box, onResult](int) {
    QMessageBox::StandardButton answer = box->standardButton(box->clickedButton());
    if (answer == QMessageBox::NoButton)
      answer = QMessageBox::Cancel;  // closed without a button
    if (onResult)
      onResult(answer);
  });
  box->open();
}

void TConfirmDialog::Inform(QWidget *parent, const QString &text, ResultProc onResult)
{
  // An information box with an OK button only, which is also its default.
  Ask(parent, text, std::move(onResult), QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok);
}
