#pragma once
// The fixture of the main-window tests, on the common widget-test base: a
// pelmo-server with the demo organisation on a free loopback port (one per
// test program), a fresh data directory and pinned clock per test, the outside
// addresses pointed at loopback, message boxes pre-answered, and a Tmain
// driven by object name.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include "app/ruvomain.h"
#include "foundation/datetimeunit.h"
#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "screens/screenkit.h"
#include "test_server_process.h"
#include "widgets/widgettestbase.h"

class MainWindowFixture : public TWidgetTestBase {
public:
  // The demo organisation's server, started once.
  static TestServer &Server()
  {
    static std::unique_ptr<TestServer> server;
    if (!server) {
      QByteArray help;
      testenv::RunProgram(QStringLiteral(PELMO_SERVER_PATH), {QStringLiteral("--help")}, &help);
      QStringList args;
      if (help.contains("--demo"))
        args << QStringLiteral("--demo");
      server = std::make_unique<TestServer>(args);
    }
    return *server;
  }

  // A fresh data directory and the outside addresses on loopback.
  void NewDataDir()
  {
    Close();
    StartFixture();
    qputenv("PELMO_PUBLIC_IP_URL", (Server().Url() + QStringLiteral("/ip.txt")).toUtf8());
    qputenv("PELMO_UPLOAD_URL", (Server().Url() + QStringLiteral("/audit.htm")).toUtf8());
    qputenv("PELMO_HELP_URL", (Server().Url() + QStringLiteral("/help")).toUtf8());
    qputenv("PELMO_SMTP_HOST", "127.0.0.1");
    qputenv("PELMO_SMTP_PORT", "9");  // nothing listens: a mail fails quickly unless a test starts a sink
  }
  QString DataFile(const QString &name) const { return DataPath(name); }

  // Creates and shows the window on the current data directory.
  Tmain *Open()
  {
    fWindow = new Tmain;
    if (!ShowWindow(fWindow, QSize(1024, 768)))
      qWarning("window not exposed");
    return fWindow;
  }
  void Close()
  {
    delete fWindow.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  Tmain *Window() const { return fWindow.data(); }

  QString CurrentPage() const { return fWindow->Pages()->currentWidget()->objectName(); }
  QString Text(const QString &name) const
  {
    if (auto *l = W<QLabel>(name))
      return l->text();
    return {};
  }

  // Types into a line edit as a user does (replacing its text).
  void Type(const QString &edit, const QString &text)
  {
    auto *e = W<QLineEdit>(edit);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
  }
  // Waits for the next threaded sync's result.
  bool WaitForSync(int timeoutMs = 30000)
  {
    QSignalSpy spy(fWindow.data(), &Tmain::syncFinished);
    return spy.wait(timeoutMs);
  }
  // Waits until the sync started at start-up (or any other) has been handled.
  bool WaitForSyncIdle(int timeoutMs = 30000)
  {
    return QTest::qWaitFor([this] { return fWindow->SyncsStarted() > 0 && !fWindow->SyncRunning(); }, timeoutMs);
  }
  // Signs in by password through the sign-in page; true when the home page shows.
  bool SignIn(const QString &user, const QString &password, const QString &url)
  {
    Type(QStringLiteral("loginurl"), url);
    Type(QStringLiteral("loginusername"), user);
    Type(QStringLiteral("loginpassword"), password);
    QSignalSpy spy(fWindow.data(), &Tmain::syncFinished);
    if (!Tap(QStringLiteral("LoginButton")))
      return false;
    if (!spy.wait(30000))
      return false;
    return CurrentPage() == QLatin1String("statuspage");
  }

  // pelmo.ini of the data directory as the program reads it.
  std::unique_ptr<TMemIniFile> Ini() const { return std::make_unique<TMemIniFile>(DataFile(QStringLiteral("pelmo.ini"))); }
  QStringList Log() const { return fWindow->AuditObj()->Log(); }
  bool LogHas(const QString &text) const
  {
    for (const QString &line : Log())
      if (line.contains(text))
        return true;
    return false;
  }

  // A finished audit waiting for upload, made as the audit screen makes one:
  // autofilled by the given auditor, dated `date`. Returns the [Audit Headers] key.
  QString SaveAudit(const QString &name, TDateTime date, int auditor = 0)
  {
    TAuditObj audit;
    audit.SetSaveSettingsOnDestroy(false);
    audit.ClearAll(true);
    audit.SetAuditor(auditor);
    audit.SetFacility(0);
    audit.SetPatientCareArea(0);
    audit.SetDate(DateOf(date));
    audit.SetTime(date);
    audit.SetStartTime(date);
    audit.SetSessionName(name);
    audit.AutoFill();
    audit.SaveAudit(QStringLiteral(".ruvo"));
    return audit.Filename();
  }

private:
  QPointer<Tmain> fWindow;
};
