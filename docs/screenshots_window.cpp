// The main window's pictures for the README: the sign-in page, the home page
// with each drawer open, the audits-to-sync list with entries, the setup
// drawer's log page and a summary. A small HTTP answerer on loopback stands in
// for the organisation's server, so the sign-in page shows it connected; the
// sign-in then completes off line against the cached password.
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextStream>
#include "app/ruvomain.h"
#include "foundation/datetimeunit.h"
#include "foundation/inifile.h"
#include "foundation/pelmosettings.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "model/ruvopasswordencryptionunit.h"
#include "screens/auditstosync.h"
#include "screens/drawer.h"
#include "screens/homepage.h"
#include "screens/setuppanel.h"
#include "screens/signinpage.h"

bool SaveScreenshot(QWidget *w, const QString &path);  // screenshots.cpp

namespace {
// Answers every request with 200 and a small page, then closes.
class TLoopbackAnswerer : public QTcpServer {
public:
  // Each connection's first readyRead gets one fixed 200 reply, whatever was asked, and the
  // connection is then closed; the socket deletes itself once disconnected. Port 0 lets the system
  // choose a free loopback port, which Url reports.
  TLoopbackAnswerer()
  {
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *s = nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [s] {
          s->readAll();
          s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\nConnection: close\r\n\r\n"
                   "<html></html>");
          s->disconnectFromHost();
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
    listen(QHostAddress::LocalHost, 0);
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

// Searches the whole tree under root by object name and returns null when no widget of type T
// matches.
template <typename T = QWidget>
T *Find(QWidget *root, const QString &name)
{
  return root->findChild<T *>(name);
}

// Stores one finished audit the way the device does: a session named name and started at when, for
// the given facility and unit indices, auto-filled fill times and then finished. Settings are not
// written back when the object is destroyed.
void Saved(const QString &name, TDateTime when, int facility, int unit, int fill)
{
  TAuditObj audit;
  audit.SetSaveSettingsOnDestroy(false);
  TNewSession s = audit.NewSessionDefaults();
  s.Auditor = 0;
  s.Facility = facility;
  s.PatientCareArea = unit;
  s.Date = DateOf(when);
  s.Time = TimeOf(when);
  s.StartTime = when;
  s.SessionName = name;
  audit.StartSession(s);
  for (int i = 0; i < fill; ++i)
    audit.AutoFill();
  audit.FinishSession(smorvanta, QString());
}
}  // namespace

bool RenderMainWindow(const QString &out, const QString &user, const QString &password)
{
  TLoopbackAnswerer server;
  // Points the public-IP lookup at the loopback answerer, so the sign-in page gets a reply from
  // it.
  qputenv("PELMO_PUBLIC_IP_URL", (server.Url() + QStringLiteral("/ip.txt")).toUtf8());
  qputenv("PELMO_HELP_URL", "https://help.dunmark.example/pelmo");
  {
    // the auditor's cached password hash and this device's server address
    TMemIniFile ini(ConfigurationFilePath());
    PelmoSettings::Write(ini, PelmoSettings::Key::RemoteURL, server.Url());
    ini.WriteString(QStringLiteral("AUD12"), QStringLiteral("Password"), EncryptPassword(password));
    PelmoSettings::Write(ini, PelmoSettings::Key::EnableSyncLogs, true);
    // Writes the changes to the file before the window is created.
    ini.UpdateFile();
  }
  const TDateTime now = Now();
  // Two audits a few hours old and one from an earlier fixed time give the audits-to-sync list
  // entries of differing age.
  Saved(QStringLiteral("ICU morning round"), IncSecond(now, -2 * 3600), 0, 0, 1);
  Saved(QStringLiteral("Emergency handover"), IncSecond(now, -5 * 3600), 0, 1, 1);
  Saved(QStringLiteral("Ward 3B February"), EncodeDateTime(2026, 2, 20, 14, 30, 0, 0), 0, 0, 1);

  bool ok = true;
  Tmain window;
  window.resize(1100, 720);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window))
    return false;
  auto *page = window.SignInPage();
  page->loginusername->setText(user);
  // Waits up to 8 seconds for the indicator to take this colour; on a timeout it only warns, and
  // the picture is still taken.
  if (!QTest::qWaitFor([&] { return page->IndicatorColor() == QColor(0x72, 0xB6, 0x54); }, 8000))
    QTextStream(stderr) << "the sign-in page did not see the server\n";
  ok = SaveScreenshot(&window, out + QStringLiteral("/main-signin.png")) && ok;

  page->loginpassword->setText(password);
  // The spy is in place before the click, so a syncFinished sent during the click is still
  // counted.
  QSignalSpy done(&window, &Tmain::syncFinished);
  page->LoginButton->click();
  // Fails unless syncFinished arrives within 15 seconds and the home page is then the current
  // page.
  if (!done.wait(15000) || window.Pages()->currentWidget() != window.HomePage())
    return false;
  // The log is cleared and refilled with fixed lines, so the log page reads the same on every run.
  window.AuditObj()->ClearLog();
  window.AddLogLine(QStringLiteral("orvanta Startup"));
  window.AddLogLine(QStringLiteral("User ") + user + QStringLiteral(" logged in offline."));
  window.AuditObj()->AddLogPair(QStringLiteral("Sync"), QStringLiteral("New"));
  window.AddLogLine(QStringLiteral("New Tablet Audit ICU morning round Started"));
  window.AddLogLine(QStringLiteral("New Tablet Audit ICU morning round completed."));
  ok = SaveScreenshot(&window, out + QStringLiteral("/main-home.png")) && ok;

  Find<QAbstractButton>(&window, QStringLiteral("quicknew"))->click();
  // The short waits give each opened drawer time to settle before it is grabbed.
  QTest::qWait(300);
  ok = SaveScreenshot(&window, out + QStringLiteral("/main-newaudit.png")) && ok;
  window.NewAuditDrawer()->Close();

  Find<QAbstractButton>(&window, QStringLiteral("Show"))->click();
  QTest::qWait(300);
  auto *list = Find<QListView>(&window, QStringLiteral("auditstosynclist"));
  // Selects the first entry so the list is pictured with a current row.
  list->setCurrentIndex(list->model()->index(0, 0));
  ok = SaveScreenshot(&window, out + QStringLiteral("/main-auditstosync.png")) && ok;
  window.AuditsDrawer()->Close();

  Find<QAbstractButton>(&window, QStringLiteral("openMenu"))->click();
  QTest::qWait(300);
  ok = SaveScreenshot(&window, out + QStringLiteral("/main-setup.png")) && ok;
  Find<QAbstractButton>(&window, QStringLiteral("SyncLogItem"))->click();
  QTest::qWait(100);
  ok = SaveScreenshot(&window, out + QStringLiteral("/main-setup-log.png")) && ok;
  window.SetupDrawer()->Close();

  Find<QAbstractButton>(&window, QStringLiteral("Show"))->click();
  QTest::qWait(300);
  // Emits activated for the first row, as a double tap would, to bring up the summary that is
  // pictured next.
  emit list->activated(list->model()->index(0, 0));
  QTest::qWait(100);
  ok = SaveScreenshot(&window, out + QStringLiteral("/main-summary.png")) && ok;
  return ok;
}
