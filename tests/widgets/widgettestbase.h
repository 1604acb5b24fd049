#pragma once
// The common ground of the widget tests: a fresh data directory with its
// pelmo.ini, a pinned clock, one window under test opened and found by object
// name, taps by mouse or by click, the screen reader's actions, and answers
// given in advance to the confirmation dialogs.
//
// A test class derives from TWidgetTestBase, calls StartFixture() from init()
// (or from its own opening helper) and EndFixture() from cleanup().
#include <QAbstractButton>
#include <QDateTime>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

class TWidgetTestBase : public QObject {
public:
  // A fresh temporary data directory made PELMO_DATA_DIR; the clock pinned to
  // Pinned() (moved on with Advance); no answers queued, nothing asked yet.
  void StartFixture();
  // Closes and deletes the window under test, frees the clock and the directory.
  void EndFixture();

  QString DataDir() const;
  // A file of the data directory.
  QString DataPath(const QString &name) const;
  // Writes text as the data directory's pelmo.ini (UTF-16LE with BOM).
  bool WriteConfiguration(const QString &text) const;

  // The pinned clock: 2026-03-14 08:05:09 until moved on.
  static QDateTime Pinned();
  QDateTime Clock() const { return fNow; }
  void Advance(int seconds) { fNow = fNow.addSecs(seconds); }

  // Makes `window` the window under test and shows it (at `size` when given);
  // false when it was not exposed.
  bool ShowWindow(QWidget *window, QSize size = QSize());
  QWidget *Window() const { return fWindow.data(); }
  bool WindowGone() const { return fWindow.isNull(); }

  // The widget of that object name below the window under test; nullptr (and a
  // warning naming it) when there is none.
  template <typename T = QWidget>
  T *W(const QString &name) const
  {
    T *w = fWindow ? fWindow->findChild<T *>(name) : nullptr;
    if (!w)
      Warn(QStringLiteral("no widget %1").arg(name));
    return w;
  }

  // A programmatic click on an enabled button (hidden ones too, as a keyboard
  // shortcut reaches them); false when absent or disabled.
  bool Click(const QString &name) const;
  // A left mouse click in the middle of a visible, enabled button.
  bool Tap(const QString &name) const;
  // What a screen reader does: the named accessibility action
  // (QAccessibleActionInterface::toggleAction(), pressAction() ...) on the widget.
  bool AccessibleAction(const QString &name, const QString &action) const;
  // The names of the accessibility actions the widget offers.
  QStringList AccessibleActions(const QString &name) const;

  // The style name ("styleName" property) the widget is drawn with.
  QString Style(const QString &name) const;

  // Answers the next confirmation dialogs, in order, without opening them.
  static void PreAnswer(QMessageBox::StandardButton answer);
  static int PendingAnswers();
  // The texts asked so far in this test, oldest first.
  static QStringList Asked();
  // The question dialog really open (no answer given in advance): true when it
  // asks `text` with `defaultButton` as its default; it is then answered with
  // `answer` and the answer delivered.
  static bool AnswerOpenQuestion(const QString &text, QMessageBox::StandardButton defaultButton,
                                 QMessageBox::StandardButton answer);

private:
  static void Warn(const QString &text);

  std::unique_ptr<QTemporaryDir> fDir;
  QDateTime fNow;
  QPointer<QWidget> fWindow;
};
