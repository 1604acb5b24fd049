/*
 * Sets up and tears down widget tests. StartFixture gives each test a fresh temporary data
 * directory through PELMO_DATA_DIR, pins the clock and resets confirm-dialog state, and EndFixture
 * undoes this. In between, ShowWindow records the window under test, and the click, tap and
 * accessibility helpers find named widgets through W and report failures through Warn instead of
 * aborting. Confirm-dialog answers can be queued ahead of time or given to a box that is already
 * open.
 */
#include "widgets/widgettestbase.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include "foundation/datetimeunit.h"
#include "foundation/inifile.h"
#include "screens/screenkit.h"

void TWidgetTestBase::StartFixture()
{
  // A new QTemporaryDir per fixture keeps files written by one test out of the next.
  fDir = std::make_unique<QTemporaryDir>();
  qputenv("PELMO_DATA_DIR", QFile::encodeName(fDir->path()));
  fNow = Pinned();
  // The lambda reads fNow on every call, so a test can move time by changing fNow.
  PelmoClock::SetNowFunction([this] { return fNow; });
  TConfirmDialog::ClearPreAnswers();
  TConfirmDialog::Asked().clear();
}

void TWidgetTestBase::EndFixture()
{
  if (fWindow) {
    fWindow->close();
    delete fWindow.data();
  }
  // Flushes deleteLater requests so this test's widgets are gone before the next test starts.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  TConfirmDialog::ClearPreAnswers();
  TConfirmDialog::Asked().clear();
  PelmoClock::SetNowFunction({});
}

// Empty before StartFixture, so DataPath then yields the bare name.
QString TWidgetTestBase::DataDir() const { return fDir ? fDir->path() : QString(); }

QString TWidgetTestBase::DataPath(const QString &name) const { return QDir(DataDir()).filePath(name); }

bool TWidgetTestBase::WriteConfiguration(const QString &text) const
{
  QFile f(DataPath(QStringLiteral("pelmo.ini")));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  // Also returns false when nothing is written, such as for empty text.
  return f.write(TIniDocument::EncodeUtf16(text)) > 0;
}

QDateTime TWidgetTestBase::Pinned() { return QDateTime(QDate(2026, 3, 14), QTime(8, 5, 9)); }

bool TWidgetTestBase::ShowWindow(QWidget *window, QSize size)
{
  // Stored even when null, so EndFixture then skips closing.
  fWindow = window;
  if (!window)
    return false;
  if (size.isValid())
    window->resize(size);
  window->show();
  return QTest::qWaitForWindowExposed(window);
}

bool TWidgetTestBase::Click(const QString &name) const
{
  auto *b = W<QAbstractButton>(name);
  if (!b || !b->isEnabled()) {
    Warn(QStringLiteral("cannot click %1").arg(name));
    return false;
  }
  b->click();
  return true;
}

// Unlike Click, this sends a real mouse click at the button centre, so the button must also be
// visible.
bool TWidgetTestBase::Tap(const QString &name) const
{
  auto *b = W<QAbstractButton>(name);
  if (!b || !b->isVisible() || !b->isEnabled()) {
    Warn(QStringLiteral("cannot tap %1").arg(name));
    return false;
  }
  QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
  return true;
}

bool TWidgetTestBase::AccessibleAction(const QString &name, const QString &action) const
{
  QWidget *w = W(name);
  QAccessibleInterface *a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
  QAccessibleActionInterface *actions = a ? a->actionInterface() : nullptr;
  if (!actions || !actions->actionNames().contains(action)) {
    Warn(QStringLiteral("%1 offers no action %2").arg(name, action));
    return false;
  }
  actions->doAction(action);
  return true;
}

QStringList TWidgetTestBase::AccessibleActions(const QString &name) const
{
  QWidget *w = W(name);
  QAccessibleInterface *a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
  QAccessibleActionInterface *actions = a ? a->actionInterface() : nullptr;
  return actions ? actions->actionNames() : QStringList();
}

QString TWidgetTestBase::Style(const QString &name) const { return screenkit::StyleName(W(name)); }

void TWidgetTestBase::PreAnswer(QMessageBox::StandardButton answer) { TConfirmDialog::PreAnswer(answer); }

int TWidgetTestBase::PendingAnswers() { return TConfirmDialog::PendingPreAnswers(); }

QStringList TWidgetTestBase::Asked() { return TConfirmDialog::Asked(); }

bool TWidgetTestBase::AnswerOpenQuestion(const QString &text, QMessageBox::StandardButton defaultButton,
                                         QMessageBox::StandardButton answer)
{
  QMessageBox *box = TConfirmDialog::Current();
  // Matches only if the current box shows exactly this text, its default is the defaultButton
  // button, and it has an answer button.
  if (!box || box->text() != text || box->defaultButton() != box->button(defaultButton) || !box->button(answer)) {
    Warn(QStringLiteral("no open question \"%1\" with that default").arg(text));
    return false;
  }
  box->button(answer)->click();
  // Gives the event loop a short turn so the box closing is processed before the caller checks
  // results.
  QTest::qWait(10);
  return true;
}

// Helpers log a failed step and return false, leaving the test to decide whether to fail.
void TWidgetTestBase::Warn(const QString &text) { qWarning("%s", qPrintable(text)); }
