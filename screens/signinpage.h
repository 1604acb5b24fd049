#pragma once
// TSignInPage: the sign-in page "Login" of the main window: user name,
// password (with the eye action), server address with its connection
// indicator, Sign In, the device-code buttons, the status label and the
// version lines. It only lays the controls out and reports the user's acts;
// the main window decides what they do.
#include <QColor>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TSignInPage : public QWidget {
  Q_OBJECT
public:
  explicit TSignInPage(QWidget *parent = nullptr);

  // The connection indicator inside the URL field.
  void SetIndicatorColor(const QColor &color);
  QColor IndicatorColor() const { return fIndicatorColor; }
  // Masks or shows the password (the eye action).
  void SetPasswordMasked(bool masked);
  bool LoginDetailsComplete() const;

  QLineEdit *loginusername = nullptr;
  QLineEdit *loginpassword = nullptr;
  QAction *viewPassword = nullptr;
  QLineEdit *loginurl = nullptr;
  QLabel *larkspenconnected = nullptr;
  QPushButton *LoginButton = nullptr;
  QToolButton *initalSyncButton = nullptr;
  QLabel *loginlabel = nullptr;
  QLabel *authcodelabel = nullptr;
  QPushButton *registerdevice = nullptr;
  QPushButton *cancelbutton = nullptr;
  QPushButton *usepasswordbutton = nullptr;
  QLabel *appversion = nullptr;
  QLabel *slogan = nullptr;
  QPushButton *ruvoversion = nullptr;

signals:
  void loginDetailsUpdated();   // a text of the three fields changed
  void passwordKey();           // a key other than Enter in the password field
  void passwordEnter();         // Enter in the password field
  void urlDoubleClicked();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void PlaceIndicator();
  QColor fIndicatorColor;
};
