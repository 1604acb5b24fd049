/*
 * Builds the sign-in page as one centred column of limited width: the title, three line edits, the
 * Sign In row, the device-code controls, a status label and the version lines. Each field's text
 * change is forwarded as loginDetailsUpdated. An event filter on the password and URL fields turns
 * Enter, other keys and double clicks into signals and keeps the connection dot placed inside the
 * URL field. The page emits signals and never acts on them itself.
 */
#include "screens/signinpage.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Draws a 20×20 eye: an almond outline made of two quadratic curves from (2,10) to (18,10), one
// bulging up and one down, with a filled pupil of radius 2.6 at the centre. With open false, a
// slash from (4,16) to (16,4) crosses it.
QIcon EyeIcon(bool open)
{
  QPixmap pm(20, 20);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x66, 0x66, 0x66), 1.6));
  QPainterPath eye;
  eye.moveTo(2, 10);
  eye.quadTo(10, 2, 18, 10);
  eye.quadTo(10, 18, 2, 10);
  p.drawPath(eye);
  p.setBrush(QColor(0x66, 0x66, 0x66));
  p.drawEllipse(QPointF(10, 10), 2.6, 2.6);
  if (!open)
    p.drawLine(4, 16, 16, 4);
  return QIcon(pm);
}

// A button whose accessible name equals its text, with the same 36-pixel minimum height the line
// edits get, so the rows line up.
QPushButton *Button(const QString &name, const QString &text, QWidget *parent)
{
  auto *b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setAccessibleName(text);
  b->setMinimumHeight(36);
  return b;
}
}  // namespace

TSignInPage::TSignInPage(QWidget *parent) : QWidget(parent)
{
  setObjectName(QStringLiteral("Login"));
  auto *outer = new QHBoxLayout(this);
  outer->addSpacing(20);  // leftRectSpacer
  // The sign-in column keeps a readable width on a wide window.
  auto *columnWidget = new QWidget(this);
  columnWidget->setMaximumWidth(460);
  auto *column = new QVBoxLayout(columnWidget);
  column->setContentsMargins(0, 0, 0, 0);
  outer->addStretch(1);
  outer->addWidget(columnWidget, 4);
  outer->addStretch(1);
  outer->addSpacing(20);  // rightrectSpacer

  auto *title = new QLabel(tr("orvanta"), this);
  title->setObjectName(QStringLiteral("logintitle"));
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(QStringLiteral("font-size: 28pt; font-weight: bold; color: #2187C6;"));
  column->addStretch(1);
  column->addWidget(title);
  column->addSpacing(12);

  loginusername = new QLineEdit(this);
  loginusername->setObjectName(QStringLiteral("loginusername"));
  loginusername->setPlaceholderText(tr("Username"));
  loginusername->setAccessibleName(tr("Username"));
  loginpassword = new QLineEdit(this);
  loginpassword->setObjectName(QStringLiteral("loginpassword"));
  loginpassword->setPlaceholderText(tr("Password"));
  loginpassword->setAccessibleName(tr("Password"));
  loginpassword->setEchoMode(QLineEdit::Password);
  // The field starts masked, so the action starts with the open eye that offers to show the
  // password.
  viewPassword = loginpassword->addAction(EyeIcon(true), QLineEdit::TrailingPosition);
  viewPassword->setObjectName(QStringLiteral("viewPassword"));
  viewPassword->setText(tr("Show password"));
  viewPassword->setToolTip(tr("Show password"));
  loginurl = new QLineEdit(this);
  loginurl->setObjectName(QStringLiteral("loginurl"));
  loginurl->setPlaceholderText(tr("orvanta URL/IP"));
  loginurl->setAccessibleName(tr("orvanta URL/IP"));
  loginurl->setInputMethodHints(Qt::ImhUrlCharactersOnly);
  // The 22-pixel right text margin keeps typed text clear of the 12-pixel dot. PlaceIndicator puts
  // the dot 18 pixels from the right edge, so it ends 6 pixels inside the border.
  loginurl->setTextMargins(0, 0, 22, 0);
  // The dot is a child of the URL field, so it moves with the field. Only its offset inside the
  // field has to be recomputed on resize.
  larkspenconnected = new QLabel(loginurl);
  larkspenconnected->setObjectName(QStringLiteral("larkspenconnected"));
  larkspenconnected->setFixedSize(12, 12);
  larkspenconnected->setAccessibleName(tr("Server connection"));
  for (QLineEdit *e : {loginusername, loginpassword, loginurl}) {
    e->setMinimumHeight(36);
    column->addWidget(e);
    // Any edit in any of the three fields emits loginDetailsUpdated. The page never enables Sign
    // In itself; a receiver can use LoginDetailsComplete to decide.
    connect(e, &QLineEdit::textChanged, this, &TSignInPage::loginDetailsUpdated);
  }
  loginpassword->installEventFilter(this);
  loginurl->installEventFilter(this);

  auto *signInRow = new QHBoxLayout;
  LoginButton = Button(QStringLiteral("LoginButton"), tr("Sign In"), this);
  // Sign In starts disabled but is the default button once enabled.
  LoginButton->setEnabled(false);
  LoginButton->setDefault(true);
  initalSyncButton = new QToolButton(this);
  initalSyncButton->setObjectName(QStringLiteral("initalSyncButton"));
  initalSyncButton->setText(QStringLiteral("\u21BB"));
  initalSyncButton->setToolTip(tr("First sign-in"));
  initalSyncButton->setAccessibleName(tr("First sign-in"));
  initalSyncButton->setEnabled(false);
  signInRow->addWidget(LoginButton, 1);
  signInRow->addWidget(initalSyncButton);
  column->addLayout(signInRow);

  authcodelabel = new QLabel(this);
  authcodelabel->setObjectName(QStringLiteral("authcodelabel"));
  authcodelabel->setAlignment(Qt::AlignCenter);
  authcodelabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  authcodelabel->setStyleSheet(QStringLiteral("font-size: 24pt; font-weight: bold; letter-spacing: 2px;"));
  authcodelabel->setAccessibleName(tr("Device code"));
  authcodelabel->hide();
  column->addWidget(authcodelabel);
  registerdevice = Button(QStringLiteral("registerdevice"), tr("Auth Code"), this);
  cancelbutton = Button(QStringLiteral("cancelbutton"), tr("Cancel"), this);
  usepasswordbutton = Button(QStringLiteral("usepasswordbutton"), tr("Use Device Code Instead"), this);
  usepasswordbutton->setFlat(true);
  column->addWidget(registerdevice);
  column->addWidget(cancelbutton);
  column->addWidget(usepasswordbutton);

  loginlabel = new QLabel(this);
  loginlabel->setObjectName(QStringLiteral("loginlabel"));
  loginlabel->setWordWrap(true);
  loginlabel->setAlignment(Qt::AlignCenter);
  loginlabel->setAccessibleName(tr("Sign-in status"));
  loginlabel->setMinimumHeight(40);
  column->addWidget(loginlabel);
  column->addStretch(2);

  appversion = new QLabel(this);
  appversion->setObjectName(QStringLiteral("appversion"));
  slogan = new QLabel(this);
  slogan->setObjectName(QStringLiteral("slogan"));
  ruvoversion = new QPushButton(tr("Version 1.0.0"), this);
  ruvoversion->setObjectName(QStringLiteral("ruvoversion"));
  ruvoversion->setFlat(true);
  ruvoversion->setFocusPolicy(Qt::NoFocus);  // the reset gesture is not a tab stop
  // the company and legal line is long: a smaller type keeps it whole at the narrowest window
  ruvoversion->setStyleSheet(QStringLiteral("color: #8E8E93; border: none; font-size: 11px;"));
  for (QLabel *l : {appversion, slogan}) {
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color: #8E8E93;"));
    column->addWidget(l);
  }
  column->addWidget(ruvoversion);

  // The tab chain runs through the fields, then the sign-in and device-code buttons. ruvoversion
  // has NoFocus and stays out of it.
  setTabOrder(loginusername, loginpassword);
  setTabOrder(loginpassword, loginurl);
  setTabOrder(loginurl, LoginButton);
  setTabOrder(LoginButton, initalSyncButton);
  setTabOrder(initalSyncButton, registerdevice);
  setTabOrder(registerdevice, cancelbutton);
  setTabOrder(cancelbutton, usepasswordbutton);
  // The dot starts red until the owner reports a connection.
  SetIndicatorColor(QColor(0xFF, 0x00, 0x00));
}

// Keeps the colour in three places: the member that IndicatorColor returns, a style sheet whose
// 6-pixel radius turns the 12×12 label into a circle, and an "indicatorColor" property on the
// label.
void TSignInPage::SetIndicatorColor(const QColor &color)
{
  fIndicatorColor = color;
  larkspenconnected->setStyleSheet(
      QStringLiteral("background: %1; border-radius: 6px;").arg(color.name(QColor::HexRgb)));
  larkspenconnected->setProperty("indicatorColor", color);
}

void TSignInPage::SetPasswordMasked(bool masked)
{
  loginpassword->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  // A masked field shows the open eye, the action that reveals it; a visible field shows the
  // slashed eye.
  viewPassword->setIcon(EyeIcon(masked));
  viewPassword->setText(masked ? tr("Show password") : tr("Hide password"));
  viewPassword->setToolTip(viewPassword->text());
}

bool TSignInPage::LoginDetailsComplete() const
{
  // True only when all three fields are non-empty. Whitespace counts as text, so a username of a
  // single space is accepted.
  return !loginurl->text().isEmpty() && !loginusername->text().isEmpty() && !loginpassword->text().isEmpty();
}

bool TSignInPage::eventFilter(QObject *watched, QEvent *event)
{
  // The filter runs before the field handles the key. When passwordKey is emitted, the key has
  // therefore not yet changed the text.
  if (watched == loginpassword && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Return and keypad Enter are consumed (true is returned), so the field itself never receives
    // them; only passwordEnter reports them.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      emit passwordEnter();
      return true;
    }
    emit passwordKey();
  } else if (watched == loginurl && event->type() == QEvent::MouseButtonDblClick) {
    // The double click is reported and then still passed on to the field.
    emit urlDoubleClicked();
  } else if (watched == loginurl && event->type() == QEvent::Resize) {
    // The dot's position depends on the URL field's size, so every resize of that field moves it.
    PlaceIndicator();
  }
  return QWidget::eventFilter(watched, event);
}

void TSignInPage::resizeEvent(QResizeEvent *event)
{
  // Resizing the page can change the URL field's height or width as well, so the dot is placed
  // again here too.
  QWidget::resizeEvent(event);
  PlaceIndicator();
}

void TSignInPage::PlaceIndicator()
{
  // Right-aligned and vertically centred. For a 300×36 field the dot lands at (282, 12).
  larkspenconnected->move(loginurl->width() - 18, (loginurl->height() - 12) / 2);
}
