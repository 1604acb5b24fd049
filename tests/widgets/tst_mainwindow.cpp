// The main window driven by object name against a real pelmo-server on
// loopback: start-up, sign-in (password on line and off line, device code),
// logout, factory reset, new audit, audits to sync, summary, logs, last sync,
// crash recovery.
#include <QAbstractSpinBox>
#include <QClipboard>
#include <QDateEdit>
#include <QFile>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimeEdit>
#include <QToolButton>
#include "mainwindowfixture.h"
#include "net/ruvodevicecodeauthunit.h"
#include "screens/auditstosync.h"
#include "screens/drawer.h"
#include "screens/homepage.h"
#include "screens/loggrid.h"
#include "screens/newauditpanel.h"
#include "screens/ruvohandhygieneauditscreen.h"
#include "screens/ruvosingleobservationauditscreen.h"
#include "screens/setuppanel.h"
#include "screens/signinpage.h"
#include "support/configbuilder.h"
#include "support/loopback.h"

namespace {
// The account used by every test: SignedIn signs in with this pair on line, and the off-line cases
// later sign in with the same pair against the password hash cached by that first sign-in.
const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("alice-demo");

// A port on loopback where nothing listens.
QString ClosedUrl()
{
  // Listening on port 0 lets the system choose a free loopback port. Closing the probe at once
  // leaves that port with no listener, so sign-in attempts against the returned URL cannot reach a
  // server.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return QStringLiteral("http://127.0.0.1:%1").arg(port);
}
}  // namespace

// QTest runs each private slot as a test in declaration order, and each _data slot supplies rows
// for the slot of the same name. SignedIn and RequestCode are not slots, so they are never run on
// their own.
class TestMainWindow : public MainWindowFixture {
  Q_OBJECT

  // Signs in as alice on a fresh data directory; the home page shows.
  void SignedIn()
  {
    // The fresh data directory has to exist before Open, so that the window starts with no
    // configuration. A failed QVERIFY here records the failure and returns only from this helper,
    // so the calling test goes on to its next line.
    NewDataDir();
    Open();
    QVERIFY(SignIn(kUser, kPassword, Server().Url()));
  }

  // "pelmo-tool device-code" style: the window asks for a code; returns it.
  QString RequestCode()
  {
    // This tap comes before the URL is typed, which leaves the registerdevice button tappable.
    // startWithoutConfiguration shows that this button is hidden in the password mode the window
    // starts in.
    Tap(QStringLiteral("usepasswordbutton"));
    Type(QStringLiteral("loginurl"), Server().Url());
    // An empty string tells the caller that the step failed, and each caller checks it with
    // QVERIFY(!code.isEmpty()).
    if (!Tap(QStringLiteral("registerdevice")))
      return {};
    auto *code = W<QLabel>(QStringLiteral("authcodelabel"));
    // The code reaches the label asynchronously from the server. If the label is still empty after
    // 15 s, the helper gives up and returns an empty string.
    if (!QTest::qWaitFor([&] { return !code->text().isEmpty(); }, 15000))
      return {};
    return code->text();
  }

private slots:
  void initTestCase()
  {
    // QSignalSpy can record only registered meta types. auditScreenOpened carries a QDialog * and
    // syncFinished a TResultCode, and the tests read both back with value<>().
    qRegisterMetaType<QDialog *>();
    qRegisterMetaType<TResultCode>();
    // If the server did not bind a port, the whole run stops here, instead of every test failing
    // on its own connection.
    QVERIFY2(Server().Port() > 0, "pelmo-server did not start");
  }
  void cleanup()
  {
    // Runs after each test function and after each data row. A window left open by a failed check
    // is therefore closed before the next test creates its own data directory.
    Close();
    EndFixture();
  }

  // ---- start-up ----

  void startWithoutConfiguration()
  {
    // A new, empty data directory means no pelmo.ini and no server URL, which is the first-start
    // state the checks below describe.
    NewDataDir();
    Open();
    QCOMPARE(CurrentPage(), QStringLiteral("Login"));
    QCOMPARE(Window()->LoginMode(), lmPassword);
    QVERIFY(W(QStringLiteral("loginusername"))->isVisible());
    QVERIFY(W(QStringLiteral("loginpassword"))->isVisible());
    QVERIFY(!W(QStringLiteral("registerdevice"))->isVisible());
    QVERIFY(W<QLineEdit>(QStringLiteral("loginurl"))->text().isEmpty());
    // no URL, no connection check: no message and the indicator stays red
    QTest::qWait(300);
    QCOMPARE(Text(QStringLiteral("loginlabel")), QString());
    QCOMPARE(Window()->SignInPage()->IndicatorColor(), QColor(0xFF, 0, 0));
    QVERIFY(!W(QStringLiteral("LoginButton"))->isEnabled());
    // The setup drawer stays disabled until a sign-in succeeds. passwordSignIn checks the enabled
    // side after a real sign-in.
    QVERIFY(!Window()->SetupDrawer()->isEnabled());
  }

  // A start that changes nothing leaves pelmo.ini as it is (no rewrite, not
  // even of the same bytes), and so does closing the window.
  void startThatChangesNothingWritesNothing()
  {
    // The first Open and Close create pelmo.ini, and its bytes are kept as the baseline for the
    // second start.
    NewDataDir();
    Open();
    Close();
    const QString ini = DataFile(QStringLiteral("pelmo.ini"));
    QVERIFY(QFile::exists(ini));
    const QByteArray bytes = testenv::ReadFile(ini);
    // The modification time is moved an hour into the past. A rewrite during the second start,
    // even of identical bytes, would then show up as a newer time, which a byte comparison alone
    // would miss.
    const QDateTime stamp = QDateTime::currentDateTime().addSecs(-3600);
    {
      // The file is opened in its own scope because setFileTime needs an open file. Leaving the
      // scope closes it before the window reads it again.
      QFile f(ini);
      QVERIFY(f.open(QIODevice::ReadWrite));
      QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    Open();
    QCOMPARE(CurrentPage(), QStringLiteral("Login"));
    QCOMPARE(Window()->LoginMode(), lmPassword);
    Close();
    // The time check catches a rewrite of the same content, and the byte check catches a change in
    // content.
    QCOMPARE(QFileInfo(ini).lastModified(), stamp);
    QCOMPARE(testenv::ReadFile(ini), bytes);
  }

  // The summary, help and log pages and the drawers' contents are built when
  // first used, with their object names and accessible names.
  void pagesAndDrawersBuiltOnFirstUse()
  {
    SignedIn();
    // Right after sign-in none of the lazily built panels or pages exist yet, so findChild must
    // return null for each of them.
    QVERIFY(!Window()->findChild<TNewAuditPanel *>());
    QVERIFY(!Window()->findChild<TAuditsToSyncPanel *>());
    QVERIFY(!Window()->findChild<TSetupPanel *>());
    for (const char *page : {"summarypage", "helpitem", "Logs"})
      QVERIFY(!Window()->findChild<QWidget *>(QString::fromLatin1(page)));
    const QList<QPair<QString, TDrawer *>> drawers{{QStringLiteral("quicknew"), Window()->NewAuditDrawer()},
                                                  {QStringLiteral("Show"), Window()->AuditsDrawer()},
                                                  {QStringLiteral("openMenu"), Window()->SetupDrawer()}};
    // Each master button must open its drawer, and the drawer's content must then be parented
    // inside it. Each drawer is closed before the next one is tapped, so only one is open at a
    // time.
    for (const auto &[master, drawer] : drawers) {
      QVERIFY(Tap(master));
      QVERIFY(drawer->IsOpen());
      QVERIFY(drawer->Content() && drawer->isAncestorOf(drawer->Content()));
      drawer->Close();
    }
    // The audits panel exists only because the Show drawer was opened in the loop above. Without
    // that step, findChild would return null here.
    QVERIFY(Window()->findChild<TAuditsToSyncPanel *>()->syncButton->isEnabled());
    // Ctrl+L builds the log page. The Back buttons then lead from the logs and the help page to
    // the home page, so both pages now exist for the name checks.
    QTest::keyClick(Window(), Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(CurrentPage(), QStringLiteral("Logs"));
    QVERIFY(Tap(QStringLiteral("LogBackButton")));
    QVERIFY(Tap(QStringLiteral("helpButton")));
    QCOMPARE(CurrentPage(), QStringLiteral("helpitem"));
    QVERIFY(Tap(QStringLiteral("helpBackButton")));
    QCOMPARE(CurrentPage(), QStringLiteral("statuspage"));
    for (const char *page : {"helpitem", "Logs"}) {
      const auto controls = Window()->findChild<QWidget *>(QString::fromLatin1(page))->findChildren<QWidget *>();
      for (QWidget *w : controls) {
        const auto *b = qobject_cast<QAbstractButton *>(w);
        // Every button and plain-text editor on the two new pages needs an accessible name, or for
        // a button its visible text. Widgets whose names start with qt_ are Qt's own internal
        // parts and are skipped.
        if ((b || qobject_cast<QPlainTextEdit *>(w)) && !w->objectName().startsWith(QStringLiteral("qt_")))
          QVERIFY2(!w->accessibleName().isEmpty() || (b && !b->text().isEmpty()), qPrintable(w->objectName()));
      }
    }
  }

  // Every entry of the list shows its own audit's header, also when the audits
  // before it had other auditors or could not be read.
  void listEntriesShowTheirOwnAudit()
  {
    SignedIn();
    // One instant is taken, so every offset below is measured from the same moment and the audit
    // times keep a fixed order.
    const TDateTime now = Now();
    // The last argument is later matched against auditor index 0, index 1 and no auditor (-1), in
    // the order the entries come back.
    SaveAudit(QStringLiteral("ByFirst"), IncSecond(now, -400), 0);
    SaveAudit(QStringLiteral("Unreadable"), IncSecond(now, -300), 1);
    SaveAudit(QStringLiteral("BySecond"), IncSecond(now, -200), 1);
    SaveAudit(QStringLiteral("ByNobody"), IncSecond(now, -40 * 86400), -1);
    // Truncating Unreadable.ruvo to zero bytes makes it unreadable. The list skips it, which
    // leaves three entries out of four saved audits.
    QFile::resize(DataFile(QStringLiteral("Unreadable.ruvo")), 0);
    const QVector<TAuditToSyncEntry> entries = LoadAuditsToSyncEntries(now);
    QCOMPARE(entries.size(), 3);
    // Each entry is checked against its own file, loaded into a separate reader. An entry that
    // carried a neighbour's header would therefore fail these comparisons.
    for (const TAuditToSyncEntry &e : entries) {
      TAuditObj alone(TAuditObjRole::AuditReader);
      const TComplianceObj c = alone.LoadFromStream(e.Path);
      QVERIFY(c.Loaded);
      QCOMPARE(e.SessionName, e.Key);
      QCOMPARE(e.HospitalAndUnit, alone.GetFacilityName() + QStringLiteral(" | ") + alone.GetPatientCareAreaName());
      // An auditor index below zero means no auditor, and the entry then shows an empty name.
      QCOMPARE(e.auditorName, alone.Auditor() >= 0 ? alone.GetAuditorName(alone.Auditor()) : QString());
      QCOMPARE(e.compliance, ComplianceText(c.total.Pass, c.total.total, c.total.Percentage));
    }
    // Entries 0 and 1 must carry different auditor names. This shows that the second entry does
    // not reuse the first one's auditor, even though an unreadable file sat between them.
    QCOMPARE(entries.at(0).auditorName, Window()->AuditObj()->GetAuditorName(0));
    QCOMPARE(entries.at(1).auditorName, Window()->AuditObj()->GetAuditorName(1));
    QVERIFY(entries.at(0).auditorName != entries.at(1).auditorName);
    QCOMPARE(entries.at(2).auditorName, QString());
    // The 40-day-old audit shows month and year through FormatDateTime, while auditsToSyncList
    // shows that a same-day audit shows a time instead.
    QCOMPARE(entries.at(2).date, FormatDateTime(QStringLiteral("mm/yyyy"), DateOf(IncSecond(now, -40 * 86400))));
  }

  void connectionIndicator()
  {
    NewDataDir();
    Open();
    // Typing a URL is what gives the periodic connection check an address to try.
    Type(QStringLiteral("loginurl"), Server().Url());
    // the next check (every 5 s on the sign-in page) turns the indicator green
    QVERIFY(QTest::qWaitFor([&] { return Window()->SignInPage()->IndicatorColor() == QColor(0x72, 0xB6, 0x54); }, 12000));
    // When the indicator turns green, the status label also shows the established-connection text.
    QCOMPARE(Text(QStringLiteral("loginlabel")), QStringLiteral("orvanta Server Connection Established."));
  }

  // ---- password sign-in ----

  void passwordSignIn()
  {
    SignedIn();
    // Besides the home page, a successful on-line sign-in writes this line to the log and enables
    // the setup drawer and the new-audit button.
    QVERIFY(LogHas(QStringLiteral("User alice logged in.")));
    QVERIFY(Window()->SetupDrawer()->isEnabled());
    QVERIFY(W(QStringLiteral("quicknew"))->isEnabled());
    // the configuration came with the sync; the password hash is cached
    QVERIFY(Window()->AuditObj()->CanAudit());
    // A non-empty stored password shows that the on-line sign-in kept a hash. Later off-line
    // sign-ins depend on that hash.
    QVERIFY(!Window()->AuditObj()->GetAuditorByName(kUser)->Password().isEmpty());
  }

  void wrongPasswordTriesNoOfflineSignIn()
  {
    SignedIn();  // caches alice's hash
    Close();
    Open();
    // The server is reachable here, so it rejects the wrong password itself. The window must not
    // then fall back to the cached hash, and the log must not contain an off-line sign-in line.
    QVERIFY(!SignIn(kUser, QStringLiteral("wrong"), Server().Url()));
    QCOMPARE(Text(QStringLiteral("loginlabel")), QStringLiteral("Login Failed. Check username and/or password."));
    QVERIFY(LogHas(QStringLiteral("User alice login attempt failed (unauthorized).")));
    QVERIFY(!LogHas(QStringLiteral("logged in offline")));
    QVERIFY(!Window()->SetupDrawer()->isEnabled());
  }

  void offlineSignIn_data()
  {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("label");
    // The right password signs in off line with no message. The wrong one fails with the off-line
    // failure text.
    QTest::newRow("right password") << kPassword << true << QString();
    QTest::newRow("wrong password") << QStringLiteral("wrong") << false
                                    << QStringLiteral("Unable to reach server. Offline login failed.");
  }
  void offlineSignIn()
  {
    QFETCH(QString, password);
    QFETCH(bool, signedIn);
    QFETCH(QString, label);
    // A first on-line sign-in caches the hash. Reopening and aiming at ClosedUrl then forces the
    // off-line path.
    SignedIn();
    Close();
    Open();
    // SignIn returns whether the home page was reached, and that result must match the row's
    // expectation.
    QCOMPARE(SignIn(kUser, password, ClosedUrl()), signedIn);
    QCOMPARE(LogHas(QStringLiteral("User alice logged in offline.")), signedIn);
    if (!signedIn)
      QCOMPARE(Text(QStringLiteral("loginlabel")), label);
  }

  void enterWhileSigningInStartsNoSecondSync()
  {
    NewDataDir();
    Open();
    Type(QStringLiteral("loginurl"), Server().Url());
    Type(QStringLiteral("loginusername"), kUser);
    Type(QStringLiteral("loginpassword"), kPassword);
    // The spy is created before any key press, so no syncFinished can be missed.
    QSignalSpy spy(Window(), &Tmain::syncFinished);
    auto *password = W<QLineEdit>(QStringLiteral("loginpassword"));
    // Three Return and Enter presses arrive one after another. Only the first may start a sync,
    // because the others come while that sync is already running.
    QTest::keyClick(password, Qt::Key_Return);
    QTest::keyClick(password, Qt::Key_Return);
    QTest::keyClick(password, Qt::Key_Enter);
    // The count is read straight after the keys, before the event loop lets the first sync finish.
    QCOMPARE(Window()->SyncsStarted(), 1);
    QVERIFY(spy.wait(30000));
    // A short wait after the first syncFinished gives a second sync, had one started, time to show
    // up in the spy count.
    QTest::qWait(200);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(CurrentPage(), QStringLiteral("statuspage"));
  }

  // ---- device code ----

  void deviceCode_data()
  {
    QTest::addColumn<QString>("decision");
    QTest::newRow("approved") << QStringLiteral("approve");
    QTest::newRow("denied") << QStringLiteral("deny");
  }
  void deviceCode()
  {
    QFETCH(QString, decision);
    NewDataDir();
    Open();
    const QString code = RequestCode();
    // In device-code mode, a code on the label comes together with the hint text and the visible
    // cancel button.
    QVERIFY(!code.isEmpty());
    QCOMPARE(Text(QStringLiteral("loginlabel")), QStringLiteral("Give this code to your administrator to approve this device."));
    QVERIFY(W(QStringLiteral("cancelbutton"))->isVisible());
    QSignalSpy spy(Window(), &Tmain::syncFinished);
    // The server's admin command approves or denies the shown code, and it must return 0.
    QCOMPARE(Server().Admin({decision, code}), 0);
    if (decision == QLatin1String("approve")) {
      QVERIFY(spy.wait(30000));
      QCOMPARE(CurrentPage(), QStringLiteral("statuspage"));
      QVERIFY(LogHas(QStringLiteral("Device authorized via device code flow.")));
      // The first argument of syncFinished is the result code. rcOK shows that the first sync
      // after approval succeeded.
      QCOMPARE(spy.at(0).at(0).value<TResultCode>(), rcOK);
      // logout goes back to the password page, whatever mode was used
      Tap(QStringLiteral("openMenu"));
      QVERIFY(Tap(QStringLiteral("Logout")));
      QCOMPARE(CurrentPage(), QStringLiteral("Login"));
      QCOMPARE(Window()->LoginMode(), lmPassword);
      QVERIFY(W(QStringLiteral("loginpassword"))->isVisible());
      // After logout, LoginMode under Auth must read 1, where -1 is the default returned when the
      // key is absent.
      QCOMPARE(Ini()->ReadInteger(QStringLiteral("Auth"), QStringLiteral("LoginMode"), -1), 1);
      // Either condition is enough: the stored token is no longer valid, or it has been removed
      // from pelmo.ini.
      QVERIFY(!Window()->DeviceCodeAuth()->IsTokenValid() ||
              Ini()->ReadString(QStringLiteral("Auth"), QStringLiteral("AccessToken"), QString()).isEmpty());
    } else {
      // Denial reaches the window through its own checks with the server, so the test waits up to
      // 20 s. The register button then shows again for a new request.
      QVERIFY(QTest::qWaitFor([&] { return Text(QStringLiteral("loginlabel")) == QLatin1String("Device authorization was denied."); }, 20000));
      QVERIFY(W(QStringLiteral("registerdevice"))->isVisible());
      QCOMPARE(CurrentPage(), QStringLiteral("Login"));
    }
  }

  void autoSignInWithStoredToken()
  {
    NewDataDir();
    Open();
    const QString code = RequestCode();
    QVERIFY(!code.isEmpty());
    QSignalSpy first(Window(), &Tmain::syncFinished);
    QCOMPARE(Server().Admin({QStringLiteral("approve"), code}), 0);
    QVERIFY(first.wait(30000));
    Close();
    // the stored token signs the device in at once and syncs with Bearer
    const int before = Server().Log().count("GET /sync.htm");
    Open();
    QCOMPARE(CurrentPage(), QStringLiteral("statuspage"));
    QVERIFY(LogHas(QStringLiteral("Auto-login via device token.")));
    QVERIFY(WaitForSyncIdle());
    QVERIFY(Server().Log().count("GET /sync.htm") > before);
    Close();
    // revoked: the failed sync shows on the home page's account block, not the sign-in page
    QByteArray devices;
    // Revoking the code's device makes the stored token useless for the next start. The devices
    // buffer is filled but not checked.
    Server().Admin({QStringLiteral("revoke"), code}, &devices);
    Open();
    QCOMPARE(CurrentPage(), QStringLiteral("statuspage"));
    QVERIFY(WaitForSyncIdle());
    // The failed sync shows in the last-sync label, while the window stays on the home page rather
    // than returning to sign-in.
    QVERIFY(Text(QStringLiteral("lastsynclabel")).startsWith(QStringLiteral("Sync failed")));
    QVERIFY(LogHas(QStringLiteral("Sync failed (rc")));
    QCOMPARE(CurrentPage(), QStringLiteral("statuspage"));
  }

  // ---- factory reset ----

  void resetGesture_data()
  {
    QTest::addColumn<bool>("interrupted");
    QTest::newRow("five clicks") << false;
    QTest::newRow("four clicks, a key, one click") << true;
  }
  void resetGesture()
  {
    QFETCH(bool, interrupted);
    NewDataDir();
    Open();
    // A pre-answer lets the confirmation return without a user, and Asked records each question
    // that was shown. No means nothing is reset, even when the question is asked.
    TConfirmDialog::PreAnswer(QMessageBox::No);
    // The version label is tapped four times. Then comes either the fifth tap at once or a key
    // press in the password field followed by the fifth tap. Only five uninterrupted taps may ask
    // the reset question.
    for (int i = 0; i < 4; ++i)
      QVERIFY(Tap(QStringLiteral("ruvoversion")));
    if (interrupted)
      QTest::keyClick(W(QStringLiteral("loginpassword")), Qt::Key_A);
    QVERIFY(Tap(QStringLiteral("ruvoversion")));
    // A short wait lets any queued handling of the fifth tap run before the questions are counted.
    QTest::qWait(50);
    QCOMPARE(TConfirmDialog::Asked().size(), interrupted ? 0 : 1);
    // Leftover pre-answers are cleared so they cannot answer a question in a later test.
    TConfirmDialog::ClearPreAnswers();
  }

  void ctrlRAsksAndCountsWaitingAudits()
  {
    SignedIn();
    // Three saved, unsent audits should be counted in the reset question as "3 audits".
    for (int i = 1; i <= 3; ++i)
      SaveAudit(QStringLiteral("Waiting%1").arg(i), Now());
    // The reset key is pressed after logout, from the sign-in page.
    Tap(QStringLiteral("openMenu"));
    Tap(QStringLiteral("Logout"));
    TConfirmDialog::PreAnswer(QMessageBox::No);
    QTest::keyClick(Window(), Qt::Key_R, Qt::ControlModifier);
    QTest::qWait(50);
    QCOMPARE(TConfirmDialog::Asked().size(), 1);
    QVERIFY(TConfirmDialog::Asked().at(0).contains(QStringLiteral("3 audits have not been uploaded and will be deleted.")));
    // Answering No leaves the audits on disk.
    QVERIFY(QFile::exists(DataFile(QStringLiteral("Waiting1.ruvo"))));
    // Yes resets: the audits, sync files and pelmo.ini go, the autosave copies stay
    QFile::copy(DataFile(QStringLiteral("Waiting1.ruvo")), DataFile(QStringLiteral("Left.ruvoautosave")));
    TConfirmDialog::PreAnswer(QMessageBox::Yes);
    QTest::keyClick(Window(), Qt::Key_R, Qt::ControlModifier);
    // Deletion is polled for up to 2 s rather than checked at once.
    QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(DataFile(QStringLiteral("Waiting1.ruvo"))); }, 2000));
    // Either pelmo.ini is gone, or it exists again with no Audit Headers section.
    QVERIFY(!QFile::exists(DataFile(QStringLiteral("pelmo.ini"))) ||
            Ini()->ReadSection(QStringLiteral("Audit Headers")).isEmpty());
    QVERIFY(QFile::exists(DataFile(QStringLiteral("Left.ruvoautosave"))));
    QCOMPARE(Text(QStringLiteral("loginlabel")), QStringLiteral("pelmo has been reset to factory default."));
    // After a reset the server URL field is empty as well, as on a first start.
    QVERIFY(W<QLineEdit>(QStringLiteral("loginurl"))->text().isEmpty());
  }

  // ---- new audit ----

  void newAuditOnGridAndPhone_data()
  {
    QTest::addColumn<bool>("phone");
    QTest::newRow("grid") << false;
    QTest::newRow("phone") << true;
  }
  void newAuditOnGridAndPhone()
  {
    QFETCH(bool, phone);
    SignedIn();
    TAuditObj *audit = Window()->AuditObj();
    // On the phone row the account's device type is set to phone before the drawer opens. That
    // type decides which audit screen class the start button opens.
    if (phone) {
      TAccountRec account = audit->Account();
      account.AuditDeviceType = dtPhone;
      audit->SetAccount(account);
    }
    QVERIFY(Tap(QStringLiteral("quicknew")));
    QVERIFY(Window()->NewAuditDrawer()->IsOpen());
    QVERIFY(Tap(QStringLiteral("facilityitem")));
    auto *facilities = W<QListWidget>(QStringLiteral("facilitylist"));
    // At least two facilities are needed, because the click targets the second row.
    QVERIFY(facilities->count() >= 2);
    // Clicking the centre of the second row's rectangle selects index 1, which the audit object
    // then reports.
    QTest::mouseClick(facilities->viewport(), Qt::LeftButton, {}, facilities->visualItemRect(facilities->item(1)).center());
    QCOMPARE(audit->Facility(), 1);
    QVERIFY(Tap(QStringLiteral("pcaitem")));
    auto *units = W<QListWidget>(QStringLiteral("pcaselectlist"));
    QTest::mouseClick(units->viewport(), Qt::LeftButton, {}, units->visualItemRect(units->item(1)).center());
    QCOMPARE(audit->PatientCareArea(), 1);
    QVERIFY(Tap(QStringLiteral("auditoritem")));  // alice audits for others
    auto *auditors = W<QListWidget>(QStringLiteral("auditorselectlist"));
    QTest::mouseClick(auditors->viewport(), Qt::LeftButton, {}, auditors->visualItemRect(auditors->item(1)).center());
    QCOMPARE(audit->Auditor(), 1);
    // a time in the future is set back to now
    auto *date = W<QDateEdit>(QStringLiteral("DateEdit1"));
    // A date two days after the pinned Clock() is pulled back to today's date as soon as it is
    // set.
    date->setDate(Clock().date().addDays(2));
    QCOMPARE(date->date(), Clock().date());
    // The edited time of 23:59:59 is replaced on start: the session's date, time and start all
    // equal Now() taken just before the tap.
    W<QTimeEdit>(QStringLiteral("TimeEdit1"))->setTime(QTime(23, 59, 59));
    QSignalSpy opened(Window(), &Tmain::auditScreenOpened);
    const TDateTime before = Now();
    QVERIFY(Tap(QStringLiteral("startauditbutton")));
    // The signal arrives during the tap itself, so the count is read without waiting.
    QCOMPARE(opened.count(), 1);
    auto *screen = opened.at(0).at(0).value<QDialog *>();
    if (phone)
      QVERIFY(qobject_cast<Tsingleobservationauditscreen *>(screen));
    else
      QVERIFY(qobject_cast<Truvoauditscreen *>(screen));
    // The facility, care area and auditor chosen in the drawer are kept when the audit starts.
    QCOMPARE(audit->Facility(), 1);
    QCOMPARE(audit->PatientCareArea(), 1);
    QCOMPARE(audit->Auditor(), 1);
    // the pinned clock: the session starts exactly now
    QCOMPARE(audit->Date(), DateOf(before));
    QCOMPARE(audit->Time(), TimeOf(before));
    QCOMPARE(audit->StartTime(), before);
    QVERIFY(LogHas(phone ? QStringLiteral("New Phone Audit ") : QStringLiteral("New Tablet Audit ")));
    // Rejecting the dialog closes the screen without going through the stop-and-save questions.
    screen->done(QDialog::Rejected);
  }

  void momentMethodFromConfigurationLoad()
  {
    // A legacy file counts moments: 5 means the five-moment method at audit start.
    NewDataDir();
    // The configuration is written before Open, so the window reads it at start. It holds one
    // auditor named zoe, one care area, a legacy HCP type and a MomentMethod count of 5.
    QVERIFY(WriteConfiguration(testenv::TConfigBuilder()
                                   .Set("Audit Configuration", "MomentMethod", 5)
                                   .Auditor(1, "zoe")
                                   .Set("PCA", "1", "North | ICU")
                                   .LegacyHCPType(1, "Nurse")
                                   .Set("Auth", "LoginMode", 1)
                                   .Text()));
    Open();
    QVERIFY(Window()->AuditObj()->CanAudit());
    // No sign-in runs here, so the auditor is chosen directly on the audit object.
    Window()->AuditObj()->SetAuditor(0);
    Type(QStringLiteral("loginusername"), QStringLiteral("zoe"));
    // sign-in is not needed to see what the drawer starts
    QMetaObject::invokeMethod(Window()->HomePage()->quicknew, "setEnabled", Q_ARG(bool, true));
    Window()->NewAuditDrawer()->setEnabled(true);
    Window()->Pages()->setCurrentWidget(Window()->HomePage());
    QSignalSpy opened(Window(), &Tmain::auditScreenOpened);
    QVERIFY(Tap(QStringLiteral("quicknew")));
    QVERIFY(Tap(QStringLiteral("startauditbutton")));
    QCOMPARE(opened.count(), 1);
    // The count of 5 from the configuration must become the five-moment method once the audit
    // starts.
    QCOMPARE(Window()->AuditObj()->MomentMethod(), mmFive_Moments_Method);
    opened.at(0).at(0).value<QDialog *>()->done(QDialog::Rejected);
  }

  // ---- audits to sync ----

  void auditsToSyncList()
  {
    SignedIn();
    // This audit gets a fixed time long before the pinned clock, so its entry shows month and
    // year.
    SaveAudit(QStringLiteral("Older"), EncodeDateTime(2025, 11, 3, 9, 30, 0, 0));
    // an audit saved on the grid screen joins the list; the offer to sync is declined
    QSignalSpy opened(Window(), &Tmain::auditScreenOpened);
    QVERIFY(Tap(QStringLiteral("quicknew")));
    QVERIFY(Tap(QStringLiteral("startauditbutton")));
    QCOMPARE(opened.count(), 1);
    // A QPointer is used because the screen may be deleted once it closes. Below, either null or
    // hidden counts as closed.
    QPointer<QDialog> screen = opened.at(0).at(0).value<QDialog *>();
    Window()->AuditObj()->AutoFill();
    // The pre-answers are used in order: Yes to the stop question, then No to the offer to sync.
    // The wait below holds until both have been used.
    PreAnswer(QMessageBox::Yes);  // stop and save
    PreAnswer(QMessageBox::No);   // sync now?
    auto *stop = screen->findChild<QPushButton *>(QStringLiteral("stopButton"));
    QVERIFY(stop);
    stop->click();
    QVERIFY(QTest::qWaitFor([&] { return screen.isNull() || !screen->isVisible(); }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return PendingAnswers() == 0; }, 5000));
    QVERIFY(Asked().contains(QStringLiteral("Audit complete. Sync it to the server now?")));
    QVERIFY(Tap(QStringLiteral("Show")));
    auto *panel = Window()->findChild<TAuditsToSyncPanel *>();
    const auto entries = panel->Model()->Entries();
    // The older audit comes first, and the one just saved from the screen comes second.
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).SessionName, QStringLiteral("Older"));
    QCOMPARE(entries.at(0).date, QStringLiteral("11/2025"));
    QCOMPARE(entries.at(1).date, QStringLiteral("08:05 AM"));  // the pinned clock
    QVERIFY(entries.at(1).compliance.contains(QRegularExpression(QStringLiteral("^\\d+ of \\d+ \\([0-9.]+%\\)$"))));
    QVERIFY(entries.at(1).HospitalAndUnit.contains(QStringLiteral(" | ")));
    // ComplianceText rounds the percentage to one decimal: 200/3 = 66.666… shows as 66.7, while
    // 62.5 stays as it is.
    QCOMPARE(ComplianceText(5, 8, 62.5), QStringLiteral("5 of 8 (62.5%)"));
    QCOMPARE(ComplianceText(2, 3, 200.0 / 3), QStringLiteral("2 of 3 (66.7%)"));
    QVERIFY(W(QStringLiteral("auditstosynclist"))->isVisible());
    QVERIFY(Tap(QStringLiteral("syncButton")));
    QVERIFY(WaitForSync());
    // After a successful sync the model is empty, the list view is hidden and the empty-list label
    // shows. isVisibleTo(panel) judges this relative to the panel, whatever state the drawer is
    // in.
    QCOMPARE(panel->Model()->rowCount(), 0);
    QVERIFY(!W(QStringLiteral("auditstosynclist"))->isVisibleTo(panel));
    QVERIFY(W(QStringLiteral("notauditstosynclabel"))->isVisibleTo(panel));
  }

  // Restore and Delete act on the entry's own audit, also when the list skips
  // an unreadable file and when a name moved to a free suffix.
  void restoreAndDeleteTheRightAudit_data()
  {
    QTest::addColumn<bool>("viaDelete");
    QTest::newRow("Restore") << false;
    QTest::newRow("Delete key") << true;
  }
  void restoreAndDeleteTheRightAudit()
  {
    QFETCH(bool, viaDelete);
    SignedIn();
    const TDateTime now = Now();
    // Broken is saved first and then overwritten with plain text. It is therefore first on disk
    // but cannot be read, so the list skips it.
    SaveAudit(QStringLiteral("Broken"), IncSecond(now, -300));
    SaveAudit(QStringLiteral("Same"), IncSecond(now, -200));
    // A second save under a name already in use goes to the first free suffix, and SaveAudit
    // returns that name, Same-1.
    QCOMPARE(SaveAudit(QStringLiteral("Same"), IncSecond(now, -100)), QStringLiteral("Same-1"));
    QFile broken(DataFile(QStringLiteral("Broken.ruvo")));
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not an audit");
    broken.close();
    {
      // The ini object is scoped so that its handle is released after UpdateFile writes the
      // option, before the window restarts and reads it.
      auto ini = Ini();
      ini->WriteString(QStringLiteral("Options"), QStringLiteral("AllowDelete"), QStringLiteral("1"));
      ini->UpdateFile();
    }
    // a new start reads the option; the server is away, the cached password signs in
    Close();
    Open();
    // With the server away, the hash cached by SignedIn signs alice in off line.
    QVERIFY(SignIn(kUser, kPassword, ClosedUrl()));
    QVERIFY(Tap(QStringLiteral("Show")));
    auto *panel = Window()->findChild<TAuditsToSyncPanel *>();
    const auto entries = panel->Model()->Entries();
    // With Broken skipped, the rows are Same and Same-1. Acting on row 1 must therefore touch
    // Same-1 even though Broken comes before it on disk.
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(1).SessionName, QStringLiteral("Same-1"));
    auto *list = W<QListView>(QStringLiteral("auditstosynclist"));
    list->setCurrentIndex(panel->Model()->index(1));
    if (viaDelete) {
      TConfirmDialog::PreAnswer(QMessageBox::Yes);
      QTest::keyClick(list, Qt::Key_Delete);
      // The test waits until the Yes has been used, then waits briefly more for the deletion to
      // finish.
      QVERIFY(QTest::qWaitFor([&] { return TConfirmDialog::PendingPreAnswers() == 0; }, 2000));
      QTest::qWait(20);
      QCOMPARE(TConfirmDialog::Asked().size(), 1);
    } else {
      QVERIFY(Tap(QStringLiteral("restore")));
    }
    // Both paths rename Same-1.ruvo to Same-1.bak and drop its header key, while Same keeps its
    // file, its key and its row.
    QVERIFY(QFile::exists(DataFile(QStringLiteral("Same-1.bak"))));
    QVERIFY(!QFile::exists(DataFile(QStringLiteral("Same-1.ruvo"))));
    QVERIFY(QFile::exists(DataFile(QStringLiteral("Same.ruvo"))));
    const QStringList keys = Ini()->ReadSection(QStringLiteral("Audit Headers"));
    QVERIFY(!keys.contains(QStringLiteral("Same-1")));
    QVERIFY(keys.contains(QStringLiteral("Same")));
    QCOMPARE(panel->Model()->rowCount(), 1);
    QCOMPARE(panel->Model()->Entries().at(0).Key, QStringLiteral("Same"));
  }

  void deleteNeedsTheOptionAndAnAnswer()
  {
    SignedIn();
    SaveAudit(QStringLiteral("Kept"), Now());
    {
      auto ini = Ini();
      ini->WriteString(QStringLiteral("Options"), QStringLiteral("AllowDelete"), QStringLiteral("0"));
      ini->UpdateFile();
    }
    Close();
    Open();  // reads the option
    QVERIFY(SignIn(kUser, kPassword, ClosedUrl()));
    QVERIFY(Tap(QStringLiteral("Show")));
    auto *panel = Window()->findChild<TAuditsToSyncPanel *>();
    auto *list = W<QListView>(QStringLiteral("auditstosynclist"));
    list->setCurrentIndex(panel->Model()->index(0));
    // With AllowDelete at 0, the Delete key asks no question at all.
    QTest::keyClick(list, Qt::Key_Delete);
    QTest::qWait(20);
    QCOMPARE(TConfirmDialog::Asked().size(), 0);
    // The option is switched on directly on the panel. Delete now asks, and answering No keeps
    // both the file and its row.
    panel->SetAllowDelete(true);
    TConfirmDialog::PreAnswer(QMessageBox::No);
    QTest::keyClick(list, Qt::Key_Delete);
    QTest::qWait(20);
    QCOMPARE(TConfirmDialog::Asked().size(), 1);
    QVERIFY(QFile::exists(DataFile(QStringLiteral("Kept.ruvo"))));
    QCOMPARE(panel->Model()->rowCount(), 1);
  }

  void summaryOfTheRightAudit()
  {
    SignedIn();
    SaveAudit(QStringLiteral("Unreadable"), IncSecond(Now(), -300));
    SaveAudit(QStringLiteral("Wanted"), IncSecond(Now(), -200));
    // The truncated file drops out of the list, so Wanted is the only row, at index 0.
    QFile::resize(DataFile(QStringLiteral("Unreadable.ruvo")), 0);
    Close();
    Open();
    QVERIFY(SignIn(kUser, kPassword, ClosedUrl()));
    QVERIFY(Tap(QStringLiteral("Show")));
    auto *list = W<QListView>(QStringLiteral("auditstosynclist"));
    auto *panel = Window()->findChild<TAuditsToSyncPanel *>();
    QCOMPARE(panel->Model()->rowCount(), 1);
    list->setFocus();
    list->setCurrentIndex(panel->Model()->index(0));
    // Return on the current row opens the summary of that row's audit and writes a viewed line to
    // the log.
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(CurrentPage(), QStringLiteral("summarypage"));
    auto *browser = W<QTextBrowser>(QStringLiteral("summarybrowser"));
    QVERIFY(browser->toPlainText().contains(QStringLiteral("Wanted")));
    QVERIFY(LogHas(QStringLiteral("Audit Session Wanted viewed by alice")));
    QVERIFY(Tap(QStringLiteral("auditSummaryBackButton")));
    QCOMPARE(CurrentPage(), QStringLiteral("statuspage"));
    // Leaving the summary destroys its browser rather than keeping it hidden.
    QVERIFY(!Window()->findChild<QTextBrowser *>(QStringLiteral("summarybrowser")));
  }

  // ---- logs ----

  void logFilterAndCopy()
  {
    SignedIn();
    // One pair has no value, and one has SYNC in upper case in its value. This covers
    // case-insensitive matching on either column.
    Window()->AuditObj()->AddLogPair(QStringLiteral("Marker"), QString());
    Window()->AuditObj()->AddLogPair(QStringLiteral("Other"), QStringLiteral("a SYNC value"));
    QVERIFY(Tap(QStringLiteral("openMenu")));
    auto *grid = Window()->findChild<TLogGrid *>();
    // Opening the setup drawer builds the setup panel, and ShowPage then shows the log grid inside
    // it.
    Window()->findChild<TSetupPanel *>()->ShowPage(grid);
    auto *table = W<QTableWidget>(QStringLiteral("synclogmemo"));
    Type(QStringLiteral("filterlogedit"), QStringLiteral("sync"));
    // The expected count comes from the same LogRowMatches applied to the full log, so the grid
    // must show exactly that many rows.
    int expected = 0;
    for (const QString &line : Log())
      if (LogRowMatches(SplitLogLine(line), QStringLiteral("sync")))
        ++expected;
    QVERIFY(expected >= 2);
    QCOMPARE(table->rowCount(), expected);
    for (int i = 0; i < table->rowCount(); ++i)
      QVERIFY((table->item(i, 0)->text() + QLatin1Char('=') + table->item(i, 1)->text()).toLower().contains(QStringLiteral("sync")));
    // A filter of spaces only counts as no filter and shows every log line.
    Type(QStringLiteral("filterlogedit"), QStringLiteral("   "));
    QCOMPARE(table->rowCount(), Log().size());
    Type(QStringLiteral("filterlogedit"), QStringLiteral("marker"));
    QCOMPARE(table->rowCount(), 1);
    QVERIFY(Tap(QStringLiteral("copylogbutton")));
    // Copy puts the shown rows on the clipboard, one per line, with name and value separated by a
    // tab. A row with an empty value gives just the name.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Marker\n"));
    QCOMPARE(W<QPushButton>(QStringLiteral("copylogbutton"))->text(), QStringLiteral("Copied to Clipboard!"));
    // The "copied" label goes back to the normal text within 3 s.
    QVERIFY(QTest::qWaitFor([&] { return W<QPushButton>(QStringLiteral("copylogbutton"))->text() == QLatin1String("Copy to Clipboard"); }, 3000));
    Type(QStringLiteral("filterlogedit"), QStringLiteral("a sync value"));
    QVERIFY(Tap(QStringLiteral("copylogbutton")));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Other\ta SYNC value\n"));
  }

  void sendLogsToSupport()
  {
    SignedIn();
    loopback::SmtpSink sink;
    // A local SMTP sink receives the mail. The window is pointed at its port through the
    // PELMO_SMTP_PORT environment variable.
    QVERIFY(sink.Start(GetVariable(17), GetVariable(18)));
    qputenv("PELMO_SMTP_PORT", QByteArray::number(sink.Port()));
    QVERIFY(Tap(QStringLiteral("openMenu")));
    auto *grid = Window()->findChild<TLogGrid *>();
    Window()->findChild<TSetupPanel *>()->ShowPage(grid);
    // The filter is set before sending. The sent message must still contain the sign-in line and
    // must not contain the password.
    Type(QStringLiteral("filterlogedit"), QStringLiteral("logged in"));
    QVERIFY(Tap(QStringLiteral("sendtologbutton")));
    auto *send = W<QPushButton>(QStringLiteral("sendtologbutton"));
    QCOMPARE(send->text(), QStringLiteral("Sending Logs...."));
    // The button is disabled and relabelled while the mail is being sent. It is enabled again,
    // with its normal label, once sending ends.
    QVERIFY(!send->isEnabled());
    QVERIFY(QTest::qWaitFor([&] { return send->isEnabled(); }, 30000));
    QCOMPARE(send->text(), QStringLiteral("Tap to send logs to support."));
    const auto messages = sink.Messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.at(0).contains("User alice logged in."));
    QVERIFY(!messages.at(0).contains(kPassword.toUtf8()));
  }

  void systemLogBackReturnsWhereItCameFrom()
  {
    SignedIn();
    // Ctrl+L opens the system log from the home page, and Back returns there. After logout the
    // same key and Back return to the sign-in page instead.
    QTest::keyClick(Window(), Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(CurrentPage(), QStringLiteral("Logs"));
    QVERIFY(W<QPlainTextEdit>(QStringLiteral("systemlogs"))->toPlainText().contains(QStringLiteral("User alice logged in.")));
    QVERIFY(Tap(QStringLiteral("LogBackButton")));
    QCOMPARE(CurrentPage(), QStringLiteral("statuspage"));
    Tap(QStringLiteral("openMenu"));
    Tap(QStringLiteral("Logout"));
    QTest::keyClick(Window(), Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(CurrentPage(), QStringLiteral("Logs"));
    QVERIFY(Tap(QStringLiteral("LogBackButton")));
    QCOMPARE(CurrentPage(), QStringLiteral("Login"));
  }

  // ---- last sync ----

  void lastSyncColour_data()
  {
    QTest::addColumn<int>("minutesAgo");
    QTest::addColumn<QColor>("colour");
    // Exactly 2 × 1440 = 2880 minutes ago shows grey, and one minute more shows red, so the
    // two-day limit still counts as recent.
    QTest::newRow("exactly 2 days") << 2 * 1440 << QColor(0xA9, 0xA9, 0xA9);
    QTest::newRow("2 days and 1 minute") << 2 * 1440 + 1 << QColor(0xFF, 0x00, 0x00);
  }
  void lastSyncColour()
  {
    QFETCH(int, minutesAgo);
    QFETCH(QColor, colour);
    SignedIn();
    const QDateTime pinned = Clock();
    {
      auto ini = Ini();
      // The last sync is stored as a floating date-time value: the pinned clock minus the row's
      // minutes.
      ini->WriteFloat(QStringLiteral("Sync"), QStringLiteral("Last"),
                      QDateTimeToDateTime(pinned.addSecs(-60LL * minutesAgo)));
      ini->UpdateFile();
    }
    QVERIFY(Tap(QStringLiteral("openMenu")));
    auto *label = W<QLabel>(QStringLiteral("lastsynclabel"));
    QCOMPARE(label->property("textColor").value<QColor>(), colour);
    QVERIFY(label->text().startsWith(QStringLiteral("Thu Mar 12, 2026")));
    // A stored time of 0 shows as "Never".
    QCOMPARE(LastSyncText(0, Now()).Text, QStringLiteral("Never"));
  }

  // ---- keyboard and drawers ----

  void escapeClosesADrawer()
  {
    SignedIn();
    // Each drawer is opened with Click, then Escape goes to the focused widget, or to the window
    // when nothing has focus. After each round, none of the three drawers may be open.
    for (const QString &master : {QStringLiteral("openMenu"), QStringLiteral("quicknew"), QStringLiteral("Show")}) {
      QVERIFY(Click(master));
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : Window(), Qt::Key_Escape);
      QVERIFY(!Window()->SetupDrawer()->IsOpen());
      QVERIFY(!Window()->NewAuditDrawer()->IsOpen());
      QVERIFY(!Window()->AuditsDrawer()->IsOpen());
    }
  }

  void keyboardAlone()
  {
    NewDataDir();
    Open();
    auto *user = W<QLineEdit>(QStringLiteral("loginusername"));
    user->setFocus();
    QTest::keyClicks(user, kUser);
    // The tab order on the sign-in page runs from user name to password, then URL, then the
    // LoginButton.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("loginpassword"));
    QTest::keyClicks(QApplication::focusWidget(), kPassword);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("loginurl"));
    QTest::keyClicks(QApplication::focusWidget(), Server().Url());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("LoginButton"));
    QSignalSpy synced(Window(), &Tmain::syncFinished);
    // Space presses the focused LoginButton, which signs in and starts the first sync.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(synced.wait(30000));
    QCOMPARE(CurrentPage(), QStringLiteral("statuspage"));
    // F5 syncs from the home page
    QTest::keyClick(Window(), Qt::Key_F5);
    QVERIFY(synced.wait(30000));
    // Two syncs in total: the one from sign-in and the one from F5.
    QCOMPARE(Window()->SyncsStarted(), 2);
    // the new-audit drawer: its rows are reached by Tab and pressed with Space
    QVERIFY(Tap(QStringLiteral("quicknew")));
    QWidget *focus = QApplication::focusWidget();
    // Opening the drawer must move keyboard focus into it, so its rows can be reached without the
    // mouse.
    QVERIFY(focus && Window()->NewAuditDrawer()->isAncestorOf(focus));
  }

  void everyControlHasAName()
  {
    SignedIn();
    // Each drawer is opened and closed once, so its lazily built content exists before the widgets
    // are scanned.
    for (TDrawer *d : {Window()->NewAuditDrawer(), Window()->AuditsDrawer(), Window()->SetupDrawer()}) {
      d->Open();
      d->Close();
    }
    QStringList nameless;
    const auto widgets = Window()->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
      const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
                           qobject_cast<QAbstractItemView *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
                           qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w);
      QWidget *parent = w->parentWidget();
      // Widgets inside line edits, spin boxes, item views or an item view's viewport are internal
      // parts of those controls and are skipped, like the qt_-named ones.
      const bool part = w->objectName().startsWith(QStringLiteral("qt_")) || qobject_cast<QLineEdit *>(parent) ||
                        qobject_cast<QAbstractSpinBox *>(parent) || qobject_cast<QAbstractItemView *>(parent) ||
                        (parent && qobject_cast<QAbstractItemView *>(parent->parentWidget()));
      if (!control || part)
        continue;
      const auto *b = qobject_cast<QAbstractButton *>(w);
      // Nameless controls are collected with their class names, so the failure message lists every
      // one at once.
      if (w->accessibleName().isEmpty() && !(b && !b->text().isEmpty()))
        nameless << w->objectName() + QStringLiteral(" (") + QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(')');
    }
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(QStringLiteral(", "))));
  }

  // ---- sessions left by a crash ----

  void resumeAnAutosave()
  {
    SignedIn();
    {
      // A separate audit object writes the autosave without touching the window's own object, and
      // it is told not to save settings when destroyed.
      TAuditObj audit;
      audit.SetSaveSettingsOnDestroy(false);
      audit.ClearAll(true);
      audit.SetAuditor(0);
      audit.SetSessionName(QStringLiteral("Interrupted"));
      audit.AutoFill();
      // Saving with the autosave extension produces the kind of file a crashed session leaves
      // behind.
      audit.SaveAudit(QStringLiteral(".ruvoautosave"));
    }
    QVERIFY(QFile::exists(DataFile(QStringLiteral("Interrupted.ruvoautosave"))));
    Tap(QStringLiteral("openMenu"));
    Tap(QStringLiteral("Logout"));
    // The recovery panel appears on the sign-in that follows the logout.
    QVERIFY(SignIn(kUser, kPassword, Server().Url()));
    QVERIFY(W(QStringLiteral("recoverypanel"))->isVisible());
    QVERIFY(Text(QStringLiteral("recoverylabel1")).startsWith(QStringLiteral("Interrupted, started ")));
    // Later leaves it; nothing is deleted
    QVERIFY(Tap(QStringLiteral("later1")));
    QVERIFY(!W(QStringLiteral("recoverypanel"))->isVisible());
    QVERIFY(QFile::exists(DataFile(QStringLiteral("Interrupted.ruvoautosave"))));
    // the next sign-in offers it again: Discard answered No keeps it, Resume opens it
    Tap(QStringLiteral("openMenu"));
    Tap(QStringLiteral("Logout"));
    QVERIFY(SignIn(kUser, kPassword, Server().Url()));
    // Discard asks first. Answering No keeps the autosave file.
    TConfirmDialog::PreAnswer(QMessageBox::No);
    QVERIFY(Tap(QStringLiteral("discard1")));
    QTest::qWait(20);
    QVERIFY(QFile::exists(DataFile(QStringLiteral("Interrupted.ruvoautosave"))));
    QSignalSpy opened(Window(), &Tmain::auditScreenOpened);
    QVERIFY(Tap(QStringLiteral("resume1")));
    QCOMPARE(opened.count(), 1);
    // Resuming loads the session under its name without the extension, with the observations
    // AutoFill wrote.
    QCOMPARE(Window()->AuditObj()->Filename(), QStringLiteral("Interrupted"));
    QVERIFY(Window()->AuditObj()->CompletedObservations() > 0);
    opened.at(0).at(0).value<QDialog *>()->done(QDialog::Rejected);
  }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
