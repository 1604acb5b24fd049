#pragma once
// The small platform layer shared by the audit screens:
//  - named button styles: a widget's style name is the dynamic property
//    "styleName", and one application style sheet (screens/pelmo.qss) gives
//    every style name its look;
//  - checkable toggle buttons (TToggleButton) and a small switch (TSwitch);
//  - the asynchronous confirmation dialog (TConfirmDialog) over QMessageBox::open(),
//    which tests can pre-answer;
//  - pop-up panels: child widgets raised above the grid (ShowPopup);
//  - icons drawn in our own SVG resources (screens/icons/*.svg).
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QQueue>
#include <QString>
#include <functional>

namespace screenkit {

// The text of the application style sheet.
QString StyleSheet();
// Puts the application style sheet on qApp (once; later calls do nothing).
void InstallApplicationStyle();

// Sets the widget's style name and re-polishes it so the style sheet applies.
// Setting the name it already has costs nothing, and so does setting it before
// the widget's first polish (which reads it).
void SetStyleName(QWidget *w, const QString &styleName);
QString StyleName(const QWidget *w);

// An icon of ours: ":/pelmo/icons/<name>.svg". Names: "incomplete", "passed",
// "failed", "noteempty", "note", "notefilled", "arrowup", "arrowdown", "back",
// "check", "save", "cancel". An unknown name gives a null icon.
QIcon Icon(const QString &name);
QPixmap IconPixmap(const QString &name, const QSize &size);

// Shows a pop-up panel in front of its siblings. The panel becomes a child of
// `area` (when it is not yet), is moved to `topLeft` (area coordinates) and kept
// inside the area as far as it fits, raised, shown and given the focus.
void ShowPopup(QWidget *panel, QWidget *area, const QPoint &topLeft);

// A font of the given pixel size.
QFont PixelFont(int pixels);

// A button of the screens: a TToggleButton named `name` with its style name,
// checkable or not, never a dialog's default button, its text as accessible name.
QPushButton *MakeButton(const QString &text, const QString &name, QWidget *parent, const QString &styleName,
                        bool checkable);

// Sets a button's caption and its accessible name to the same text.
void SetCaption(QAbstractButton *button, const QString &text);

// "#RRGGBB", "RRGGBB" or "AARRGGBB" (blanks around allowed); anything else is opaque red.
QColor ColorFromText(const QString &text);

// The question both screens ask before saving a session without any observation
// (such an audit cannot be shown or counted), default answer No.
QString EmptyAuditQuestion();

// Widget lookup by object name below `root`; nullptr when absent.
template <typename T>
T *Find(const QObject *root, const QString &name)
{
  return root ? root->findChild<T *>(name) : nullptr;
}

}  // namespace screenkit

// A checkable push button whose look comes from its style name. Pressed
// state and style name are separate: the screens set the style name
// explicitly (RestyleButton), as they show more than "checked or not".
class TToggleButton : public QPushButton {
  Q_OBJECT
public:
  explicit TToggleButton(const QString &text, const QString &objectName, QWidget *parent = nullptr,
                         const QString &styleName = QString());
  // The integer tag of the widget (a row or page number).
  int Tag() const { return fTag; }
  void SetTag(int t) { fTag = t; }

private:
  int fTag = 0;
};

// A small on/off switch: a rounded track with a knob, checkable, reachable by
// Tab and toggled with Space like any button.
class TSwitch : public QAbstractButton {
  Q_OBJECT
public:
  explicit TSwitch(const QString &objectName, QWidget *parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  int Tag() const { return fTag; }
  void SetTag(int t) { fTag = t; }

protected:
  void paintEvent(QPaintEvent *) override;

private:
  int fTag = 0;
};

// The confirmation dialog. Ask() returns at once; the answer arrives later on
// the user-interface thread through onResult. Without pre-answers a window-modal
// QMessageBox is opened with open(); it deletes itself when answered.
//
// Tests pre-answer: every queued answer is taken, in order, by the next Ask(),
// which then opens no window and delivers the answer through the event loop.
class TConfirmDialog {
public:
  using ResultProc = std::function<void(QMessageBox::StandardButton)>;
  static void Ask(QWidget *parent, const QString &text, ResultProc onResult,
                  QMessageBox::Icon icon = QMessageBox::Question,
                  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                  QMessageBox::StandardButton defaultButton = QMessageBox::Yes);
  // An information message with an OK button; onResult may be empty.
  static void Inform(QWidget *parent, const QString &text, ResultProc onResult = {});

  static void PreAnswer(QMessageBox::StandardButton answer) { fAnswers.enqueue(answer); }
  static void ClearPreAnswers() { fAnswers.clear(); }
  static int PendingPreAnswers() { return fAnswers.size(); }
  // The texts asked so far (for tests), oldest first.
  static QStringList &Asked() { return fAsked; }
  // The dialog currently open (no pre-answer), or nullptr.
  static QMessageBox *Current();

private:
  static QQueue<QMessageBox::StandardButton> fAnswers;
  static QStringList fAsked;
};
