// The sync engine against small HTTP servers on loopback: audit upload,
// configuration update, Bearer refresh, the single-sync guard, the connection
// check and the pelmo-tool sync and check commands.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <condition_variable>
#include "foundation/datetimeunit.h"
#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "net/ruvodevicecodeauthunit.h"
#include "net/ruvosyncthreadunit.h"
#include "support/configbuilder.h"
#include "support/loopback.h"
#include "support/testenv.h"

namespace {

using testenv::TConfigBuilder;

// The device's pelmo.ini: two auditors, sync logs on, one HCP type.
TConfigBuilder Config(const QString &host)
{
  // The host passed in is where every sync request of the test goes, so each test writes this with
  // its own server's URL or with a closed one.
  return testenv::TestOrganisation(host)
      .Set("Appliance", "SyncMethod", 0)
      .Set("Appliance", "DeviceType", 2)
      .Set("Options", "EnableSyncLogs", 1)
      .Auditor(1, "alice")
      .Auditor(2, "bob")
      .Set("AUD1", "Fullname", "Alice A")
      .Set("AUD1", "Email", "alice@org.example")
      .Set("AUD2", "Fullname", "Bob B")
      .Set("AUD2", "Email", "bob@org.example")
      .Set("FAC10", "Name", "North")
      .Set("PCA20", "Target", 50)
      .HCPType(1, "Nurse", 1)
      .Set("HCP", "2", "2");
}

// ... with a device-code token for the host.
TConfigBuilder TokenConfig(const QString &host)
{
  // The first Bearer requests must carry "old-access", and a refresh must send "old-refresh".
  return Config(host).StoredToken("old-access", "old-refresh", host);
}

// The configuration the test server hands out: with keys of its own in the
// sections that belong to the device ([Options] ApiToken, [Auth], [Audit Headers]).
TConfigBuilder ServerConfig()
{
  // The server's copy differs from the device's in Company, RemoteURL and DeviceType, and adds
  // auditor 3 "carol". Tests check that Company and carol are taken but the device's RemoteURL and
  // DeviceType stay. LatestHash comes back as [Sync] Hash.
  return TConfigBuilder()
      .Set("Appliance", "Company", "New Org")
      .Set("Appliance", "RemoteURL", "http://elsewhere.example")
      .Set("Appliance", "DeviceType", 1)
      .Auditor(1, "alice", "0123456789ABCDEF0123456789ABCDEF")
      .Auditor(2, "bob")
      .Auditor(3, "carol")
      .Set("AUD3", "Fullname", "Carol C")
      .Set("FACILITIES", "10", "North")
      .Unit(20, "ICU", 10)
      .Set("Options", "ApiToken", "secret-token-value")
      .Set("Auth", "AccessToken", "server-junk")
      .Set("Audit Headers", "server-entry", "C:\\nowhere.ruvo")
      .Set("Sync", "LatestHash", "abc123");
}

// A saved audit of the auditor at the given catalog position; returns its session name.
QString MakeAudit(const QString &name, int auditor)
{
  // The file name returned is the stem of the .ruvo, .bak and .larkspen files and the key of the
  // audit's [Audit Headers] entry, which SaveAudit adds.
  TAuditObj a;
  a.SetAuditor(auditor);
  a.SetFacility(0);
  a.SetPatientCareArea(0);
  a.SetSessionName(name);
  a.SetStartTime(Now());
  a.AutoFill();
  a.SaveAudit(QStringLiteral(".ruvo"));
  return a.Filename();
}

// Keys of [Audit Headers] in file order. Each line is "name=path", and only the part before the
// first "=" is kept.
QStringList IndexedNames()
{
  QStringList lines;
  LoadAuditHeaders(lines);
  QStringList names;
  for (const QString &l : lines)
    names << l.section(QLatin1Char('='), 0, 0);
  return names;
}

// The texts of the log lines (the part after the time stamp).
QStringList LogTexts(const TAuditObj &audit)
{
  QStringList out;
  // Text after the first "=" stays whole, even if it contains more "=" signs. A line without "="
  // gives -1+1 = 0, so it is kept entire.
  for (const QString &line : audit.Log())
    out << line.mid(line.indexOf(QLatin1Char('=')) + 1);
  return out;
}

bool FileExists(const QString &name) { return QFileInfo::exists(testenv::DataDir() + QLatin1Char('/') + name); }

TIniDocument ReadConfigFile()
{
  TIniDocument doc;
  // Reads the file as stored on disk and decodes its bytes before parsing, so the test sees
  // exactly what the sync wrote.
  doc.SetText(TIniDocument::DecodeBytes(testenv::ReadFile(ConfigurationFilePath())));
  return doc;
}

// Runs two loopback servers: "echo" answers the public IP lookup, and "server" plays the sync host
// with upload, configuration and login-page endpoints. Answers come from mutex-guarded fields that
// tests change between runs; subclasses override UploadAnswer and ConfigAnswer to vary them per
// request.
class SyncTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    testenv::NewDataDir();
    echo.svr.Get("/ip", [](const httplib::Request &, httplib::Response &res) {
      // Spaces and CRLF around the address; the configuration request must carry it trimmed as
      // publicip.
      res.set_content("  203.0.113.7\r\n", "text/plain");
    });
    echo.Start();
    qputenv("PELMO_PUBLIC_IP_URL", (echo.Url() + QStringLiteral("/ip")).toUtf8());
    // The vendor endpoint points at a closed port, so an upload sent there instead of to the
    // account host fails. UploadURLRules points it at the server.
    qputenv("PELMO_UPLOAD_URL", loopback::ClosedUrl().toUtf8() + "/audit.htm");

    // The handlers run on server threads and ask the virtual answer methods on every request.
    server.svr.Post("/audit.htm", [this](const httplib::Request &req, httplib::Response &res) {
      const auto answer = UploadAnswer(req);
      res.status = answer.first;
      res.set_content(answer.second, "text/plain");
    });
    server.svr.Get("/sync.htm", [this](const httplib::Request &req, httplib::Response &res) {
      const auto answer = ConfigAnswer(req);
      res.status = answer.first;
      res.set_content(answer.second, "text/plain");
    });
    server.svr.Get("/auth.login.html", [](const httplib::Request &, httplib::Response &res) {
      res.set_content("<html></html>", "text/html");
    });
    // Started before the configuration is written, because its URL carries the port chosen at
    // start.
    server.Start();
    Config(server.Url()).Write();
  }

  virtual std::pair<int, std::string> UploadAnswer(const httplib::Request &)
  {
    // Tests change these fields from the test thread while handler threads read them.
    std::lock_guard<std::mutex> g(mutex);
    return {uploadStatus, uploadBody};
  }
  virtual std::pair<int, std::string> ConfigAnswer(const httplib::Request &)
  {
    std::lock_guard<std::mutex> g(mutex);
    return {syncStatus, syncBody};
  }

  std::mutex mutex;
  int uploadStatus = 200;
  // Only exactly "result=1" counts as accepted; a trailing CRLF already makes it a refusal.
  std::string uploadBody = "result=1";
  int syncStatus = 200;
  // By default the configuration request receives ServerConfig's text.
  std::string syncBody = ServerConfig().Text().toStdString();
  loopback::Server echo;
  loopback::Server server;
};

TEST_F(SyncTest, AcceptedAuditIsArchivedWhileOneWithoutKnownAuditorStays)
{
  const QString first = MakeAudit(QStringLiteral("H-FIRST"), 0);
  const QString second = MakeAudit(QStringLiteral("H-SECOND"), 1);
  {
    // The second audit's auditor leaves the catalog.
    TMemIniFile ini(ConfigurationFilePath());
    // Leaves the second audit's observer unknown.
    ini.DeleteKey(QStringLiteral("Auditors"), QStringLiteral("2"));
    ini.UpdateFile();
  }
  // The index holds both audits in the order they were saved.
  ASSERT_EQ(IndexedNames(), (QStringList{first, second}));

  TAuditObj main;
  // An audit skipped for a reason on the device makes the sync an error but
  // does not keep the configuration from being downloaded.
  EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw:1")), rcError);

  // The accepted audit's .ruvo becomes .bak and its entry leaves the index; the skipped one keeps
  // both.
  EXPECT_TRUE(FileExists(first + QStringLiteral(".bak")));
  EXPECT_FALSE(FileExists(first + QStringLiteral(".ruvo")));
  EXPECT_TRUE(FileExists(second + QStringLiteral(".ruvo")));
  EXPECT_EQ(IndexedNames(), QStringList{second});
  EXPECT_EQ(server.Requests("/sync.htm").size(), 1u) << "the configuration is downloaded all the same";
  EXPECT_EQ(ReadConfigFile().ReadString(QStringLiteral("Appliance"), QStringLiteral("Company"), QString()),
            QStringLiteral("New Org"));

  const QStringList log = LogTexts(main);
  EXPECT_TRUE(log.contains(QStringLiteral("Sync Started.")));
  EXPECT_TRUE(log.contains(QStringLiteral("Sync'ing Audit Session ") + first));
  EXPECT_TRUE(log.contains(QStringLiteral("Unable to determine Observer. Audit not Sync'd")));

  const auto posts = server.Requests("/audit.htm");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].Header("Content-Type"), "text/plain");
  // Basic credentials are "user:password" joined at the first colon. The colon inside "pw:1" is
  // sent as is.
  EXPECT_EQ(posts[0].Header("Authorization"), "Basic " + QByteArray("alice:pw:1").toBase64().toStdString());
  EXPECT_EQ(posts[0].Header("User-Agent"), "Mozilla/3.0 (compatible; pelmo Library)");
  // The posted body is byte for byte the .larkspen file written beside the audit.
  const QByteArray syncFile = testenv::ReadFile(testenv::DataDir() + QLatin1Char('/') + first + QStringLiteral(".larkspen"));
  EXPECT_FALSE(syncFile.isEmpty());
  EXPECT_EQ(QByteArray::fromStdString(posts[0].body), syncFile);
}

// One reader object serves the whole upload and one connection carries every
// request: each audit is still posted exactly as it reads on its own, a small
// one after a full one included.
TEST_F(SyncTest, EachAuditIsPostedAsItReadsAloneOverOneConnection)
{
  // A fixed clock makes every time read during the sync and during the reconversion below the
  // same. The empty function at the end restores the real clock.
  PelmoClock::SetNowFunction([] { return QDateTime(QDate(2026, 3, 4), QTime(10, 0, 0)); });
  const QString full = MakeAudit(QStringLiteral("H-FULL"), 0);
  QString small;
  {
    // Built by hand with a single observation, so it is much smaller than the AutoFilled audits
    // before and after it.
    TAuditObj a;
    a.SetAuditor(1);
    a.SetFacility(0);
    a.SetPatientCareArea(0);
    a.SetSessionName(QStringLiteral("H-SMALL"));
    a.SetStartTime(Now());
    a.SetHCP(1, 1);
    a.SetMomentState(1, 1, true);
    a.SetWashState(1, wtRub, true);
    a.SetNote(1, QStringLiteral("only note"));
    ASSERT_TRUE(a.SaveAudit(QStringLiteral(".ruvo")).Ok);
    small = a.Filename();
  }
  const QString second = MakeAudit(QStringLiteral("H-SECOND"), 1);
  ASSERT_EQ(IndexedNames(), (QStringList{full, small, second}));

  TAuditObj main;
  EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw:1")), rcOK);
  EXPECT_TRUE(IndexedNames().isEmpty());

  const auto posts = server.Requests("/audit.htm");
  ASSERT_EQ(posts.size(), 3u);
  const QStringList names{full, small, second};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i].toStdString());
    const QString stem = testenv::DataDir() + QLatin1Char('/') + names[i];
    // The sync's .larkspen is removed, then the expected body is rebuilt from the archived .bak by
    // a reader that has read only this audit.
    ASSERT_TRUE(QFile::remove(stem + QStringLiteral(".larkspen")));
    TAuditObj alone(TAuditObjRole::AuditReader);
    ASSERT_TRUE(alone.LoadFromStream(stem + QStringLiteral(".bak")).Loaded);
    QByteArray expected;
    ASSERT_TRUE(alone.ConvertAuditToSync(smorvanta, alone.GetCurrentAuditor(QString())->Email(), mforvanta, expected).Ok);
    EXPECT_EQ(QByteArray::fromStdString(posts[static_cast<size_t>(i)].body), expected);
  }

  // Three uploads and one configuration GET. All share one client port, so they travelled over a
  // single connection.
  const auto all = server.Requests();
  ASSERT_EQ(all.size(), 4u) << "three uploads and the configuration";
  for (const auto &r : all)
    EXPECT_EQ(r.remotePort, all.front().remotePort) << r.path << ": a new connection";
  PelmoClock::SetNowFunction({});
}

TEST_F(SyncTest, RefusedUploadKeepsTheAuditAndSkipsTheConfiguration)
{
  struct Case {
    int status;
    std::string body;
    TResultCode expected;
    QString refusal;  // what the log says of the answer
  };
  // A 401 maps to rcUnauthorized, and any other refusal maps to rcError. The log quotes the first
  // line of the body, or "Unauthorized (401)" for a 401; the 503 case logs its body "busy".
  const Case cases[] = {
      {401, "", rcUnauthorized, QStringLiteral("Unauthorized (401)")},
      {200, "result=1\r\n", rcError, QStringLiteral("result=1")},  // not exactly "result=1"
      {200, "result=0\r\nduplicate session", rcError, QStringLiteral("result=0")},
      {503, "busy", rcError, QStringLiteral("busy")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    SCOPED_TRACE(c.body);
    // Each case starts from a fresh directory holding only its own audit.
    testenv::NewDataDir();
    Config(server.Url()).Write();
    {
      std::lock_guard<std::mutex> g(mutex);
      uploadStatus = c.status;
      uploadBody = c.body;
    }
    const QString name = MakeAudit(QStringLiteral("H-REFUSED"), 0);
    // A refused upload must not lead to a configuration download, so the count must stay equal.
    const size_t syncRequests = server.Requests("/sync.htm").size();
    TAuditObj main;
    EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), c.expected);
    // The refused audit stays a .ruvo in the index, with no .bak.
    EXPECT_TRUE(FileExists(name + QStringLiteral(".ruvo")));
    EXPECT_FALSE(FileExists(name + QStringLiteral(".bak")));
    EXPECT_EQ(IndexedNames(), QStringList{name});
    EXPECT_EQ(server.Requests("/sync.htm").size(), syncRequests);
    EXPECT_TRUE(LogTexts(main).contains(QStringLiteral("Audit ") + name + QStringLiteral(" refused by the server: ") +
                                        c.refusal))
        << LogTexts(main).join(QLatin1Char('\n')).toStdString();
  }
}

TEST_F(SyncTest, ClosedPortIsANetworkError)
{
  const QString closed = loopback::ClosedUrl();
  Config(closed).Write();
  const QString name = MakeAudit(QStringLiteral("H-CLOSED"), 0);
  TAuditObj main;
  EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), rcNetworkError);
  EXPECT_EQ(IndexedNames(), QStringList{name});
  const QStringList log = LogTexts(main);
  // The failed upload is logged with a "Sync error: " prefix.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) { return l.startsWith(QLatin1String("Sync error: ")); }));

  // Without audits the configuration request itself meets the closed port.
  testenv::NewDataDir();
  Config(closed).Write();
  TAuditObj empty;
  EXPECT_EQ(SyncAudits(&empty, QStringLiteral("alice"), QStringLiteral("pw")), rcNetworkError);
  const QStringList log2 = LogTexts(empty);
  // With nothing to upload, the failure shows as no response followed by "Sync Failed.".
  EXPECT_TRUE(log2.contains(QStringLiteral("No Response from ") + GetVariable(8) + QStringLiteral(" Server.")));
  EXPECT_TRUE(log2.contains(QStringLiteral("Sync Failed.")));
}

TEST_F(SyncTest, ConfigurationRefusalsLeaveTheFileAlone)
{
  struct Case {
    int status;
    std::string body;
    TResultCode expected;
    QString logged;
  };
  // Refusals include a result=0 answer, an HTML page (whose second line even looks like a key),
  // INI text without the expected content, and HTTP errors. The log shows the body's first line,
  // or the status text for 401 and 503.
  const Case cases[] = {
      {200, "result=0\r\nAccount suspended", rcError, QStringLiteral("result=0")},
      {200, "<html><body>Please sign in to the proxy</body></html>\n<p>x=1</p>", rcError,
       QStringLiteral("<html><body>Please sign in to the proxy</body></html>")},
      {200, "[Unrelated]\r\nkey=value", rcError, QStringLiteral("[Unrelated]")},
      {401, "no", rcUnauthorized, QStringLiteral("Unauthorized (401)")},
      {503, "later", rcError, QStringLiteral("Service Unavailable (503)")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    testenv::NewDataDir();
    Config(server.Url()).Write();
    {
      std::lock_guard<std::mutex> g(mutex);
      syncStatus = c.status;
      syncBody = c.body;
    }
    TAuditObj main;
    EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), c.expected);
    // Nothing from the refused answer reaches the file: bob, the old company and the absence of
    // [Sync] Last all remain.
    const TIniDocument doc = ReadConfigFile();
    EXPECT_EQ(doc.ReadString(QStringLiteral("Auditors"), QStringLiteral("2"), QString()), QStringLiteral("bob"));
    EXPECT_EQ(doc.ReadString(QStringLiteral("Appliance"), QStringLiteral("Company"), QString()), QStringLiteral("Test Org"));
    EXPECT_FALSE(doc.SectionExists(QStringLiteral("Unrelated")));
    EXPECT_FALSE(doc.ValueExists(QStringLiteral("Sync"), QStringLiteral("Last")));
    const QStringList log = LogTexts(main);
    EXPECT_TRUE(log.contains(c.logged)) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Sync Failed.")));
    // The session's catalog is untouched too.
    EXPECT_EQ(main.GetAuditorByIndex(1) ? main.GetAuditorByIndex(1)->Name() : QString(), QStringLiteral("bob"));
  }
}

TEST_F(SyncTest, UpdateWritesSessionKeysAndKeepsTheDevicesOwnSections)
{
  // The device's own [Auth] section, which the server's [Auth] junk must not overwrite.
  Config(server.Url())
      .Set("Auth", "AccessToken", "ZGV2aWNl")
      .Set("Auth", "RefreshToken", "cmVm")
      .Set("Auth", "DeviceID", 4)
      .Set("Auth", "AuthMethod", 1)
      .Set("Auth", "LoginMode", 0)
      .Write();
  // An audit whose observer is not in the catalog waits in the index.
  const QString waiting = MakeAudit(QStringLiteral("H-WAITING"), 7);
  // The index entry's format is "name=full path of the .ruvo".
  const QString waitingEntry = waiting + QLatin1Char('=') + testenv::DataDir() + QLatin1Char('/') + waiting + QStringLiteral(".ruvo");
  TAuditObj main;
  // The session's auditor, facility, area and logged-in user are written back as Last User,
  // Facility, PatientCareArea and Current User.
  main.SetAuditor(1);
  main.SetFacility(0);
  main.SetPatientCareArea(0);
  main.SetCurrentLoggedInUser(QStringLiteral("bob"));
  // Kept to check that DeviceType and HostName survive the update.
  const TAccountRec before = main.Account();

  // A skipped audit makes the result rcError, but the configuration is still applied.
  EXPECT_EQ(SyncAudits(&main, QStringLiteral("bob"), QStringLiteral("pw")), rcError) << "one audit was skipped";

  const TIniDocument doc = ReadConfigFile();
  const QString app = QStringLiteral("Appliance");
  EXPECT_EQ(doc.ReadString(app, QStringLiteral("Company"), QString()), QStringLiteral("New Org"));
  // RemoteURL stays the device's own, not the server's elsewhere.example.
  EXPECT_EQ(doc.ReadString(app, QStringLiteral("RemoteURL"), QString()), server.Url());
  EXPECT_EQ(doc.ReadInteger(app, QStringLiteral("DeviceType"), -1), static_cast<int>(before.AuditDeviceType));
  EXPECT_EQ(doc.ReadInteger(app, QStringLiteral("Last User"), -9), 1);
  EXPECT_EQ(doc.ReadString(app, QStringLiteral("Current User"), QString()), QStringLiteral("bob"));
  EXPECT_EQ(doc.ReadInteger(app, QStringLiteral("Facility"), -9), 0);
  EXPECT_EQ(doc.ReadInteger(app, QStringLiteral("PatientCareArea"), -9), 0);
  EXPECT_EQ(doc.ReadString(QStringLiteral("Auditors"), QStringLiteral("3"), QString()), QStringLiteral("carol"));
  EXPECT_GT(doc.ReadFloat(QStringLiteral("Sync"), QStringLiteral("Last"), 0), 0);
  // The server's [Sync] LatestHash is stored as Hash.
  EXPECT_EQ(doc.ReadString(QStringLiteral("Sync"), QStringLiteral("Hash"), QString()), QStringLiteral("abc123"));
  // [Auth] and [Audit Headers] hold exactly what the device had.
  EXPECT_EQ(doc.ReadSectionValues(QStringLiteral("Auth")),
            (QStringList{QStringLiteral("AccessToken=ZGV2aWNl"), QStringLiteral("RefreshToken=cmVm"),
                         QStringLiteral("DeviceID=4"), QStringLiteral("AuthMethod=1"), QStringLiteral("LoginMode=0")}));
  // The server's own "server-entry" is dropped; only the waiting audit's entry remains.
  EXPECT_EQ(doc.ReadSectionValues(QStringLiteral("Audit Headers")), QStringList{waitingEntry});

  // The session took the new catalogs and kept its account.
  EXPECT_EQ(main.Company(), QStringLiteral("New Org"));
  EXPECT_EQ(main.Account().HostName, before.HostName);
  ASSERT_NE(main.GetAuditorByIndex(2), nullptr);
  EXPECT_EQ(main.GetAuditorByIndex(2)->Name(), QStringLiteral("carol"));

  const QStringList log = LogTexts(main);
  // The update log names the company as it was before the update.
  EXPECT_TRUE(log.contains(QStringLiteral("Updating Sync Configuration from Test Org.")));
  EXPECT_TRUE(log.contains(QStringLiteral("Sync Successful.")));
  // The sync log shows "<REDACTED>", while the hash and tokens appear nowhere in the log.
  EXPECT_TRUE(log.contains(QStringLiteral("Password=<REDACTED>")));
  EXPECT_TRUE(log.contains(QStringLiteral("[Auditors]")));
  const QString all = main.Log().join(QLatin1Char('\n'));
  EXPECT_FALSE(all.contains(QLatin1String("0123456789ABCDEF"))) << "password hash in the log";
  EXPECT_FALSE(all.contains(QLatin1String("secret-token-value"))) << "token in the log";
  EXPECT_FALSE(all.contains(QLatin1String("server-junk"))) << "token in the log";
  // The request URL, with type=ini and time first, is logged.
  const QString urlPrefix = server.Url() + QStringLiteral("/sync.htm?type=ini&time=");
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString &l) { return l.startsWith(urlPrefix); }));

  const auto gets = server.Requests("/sync.htm");
  ASSERT_EQ(gets.size(), 1u);
  // Under Basic auth the configuration GET carries the sign-in credentials, the trimmed public IP
  // and the session's logged-in user. It carries no corporation parameter; only the Bearer sync
  // adds one.
  EXPECT_EQ(gets[0].Header("Authorization"), "Basic " + QByteArray("bob:pw").toBase64().toStdString());
  EXPECT_EQ(gets[0].params.at("type"), "ini");
  EXPECT_EQ(gets[0].params.at("publicip"), "203.0.113.7");
  EXPECT_EQ(gets[0].params.at("username"), "bob");
  EXPECT_EQ(gets[0].params.count("corporation"), 0u);
}

TEST_F(SyncTest, OtherSyncMethodsPostNothing)
{
  MakeAudit(QStringLiteral("H-EMAIL"), 0);
  // Both methods end in rcError, keep the method as set, and send no request at all.
  for (TSyncMethod method : {smEmail, smStandalone}) {
    SCOPED_TRACE(EnumName(method).toStdString());
    TAuditObj main;
    TAccountRec account = main.Account();
    account.SyncMethod = method;
    main.SetAccount(account);
    EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), rcError);
    EXPECT_EQ(main.Account().SyncMethod, method);
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(SyncTest, UploadURLRules)
{
  // Both targets are registered lower-case; the requests must arrive there even though the hosts
  // and the vendor URL are mixed-case.
  for (const char *path : {"/org/audit.htm", "/vendor/audit.htm"})
    server.svr.Post(path, [](const httplib::Request &, httplib::Response &res) { res.set_content("result=1", "text/plain"); });
  qputenv("PELMO_UPLOAD_URL", (server.Url() + QStringLiteral("/Vendor/Audit.htm")).toUtf8());
  struct Case {
    QString host;         // the session's host, as it is in memory
    int storedMethod;     // the sync method of pelmo.ini, which the stored audit is loaded with
    std::string path;     // where the audit arrives
  };
  const Case cases[] = {
      {QStringLiteral("127.0.0.1:%1/Org").arg(server.Port()), 0, "/org/audit.htm"},  // http:// put in front
      {server.Url() + QStringLiteral("/ORG"), 0, "/org/audit.htm"},                  // lower-cased
      {server.Url(), 1, "/vendor/audit.htm"},  // another method: the vendor's endpoint, lower-cased
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host.toStdString());
    testenv::NewDataDir();
    Config(server.Url()).Set("Appliance", "SyncMethod", c.storedMethod).Write();
    const QString name = MakeAudit(QStringLiteral("H-URL"), 0);
    const size_t before = server.Requests(c.path).size();
    TAuditObj main;
    TAccountRec account = main.Account();
    account.HostName = c.host;
    account.SyncMethod = smorvanta;
    // Changes the session only, so pelmo.ini keeps server.Url() and the stored method.
    main.SetAccountNoSave(account);
    // Only where the post arrived and that the audit was archived are checked, not the result
    // code.
    SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw"));
    EXPECT_EQ(server.Requests(c.path).size(), before + 1);
    EXPECT_TRUE(FileExists(name + QStringLiteral(".bak")));
  }
}

TEST_F(SyncTest, ConfigurationRequestIsEncodedButKeepsItsCase)
{
  server.svr.Get("/org/sync.htm", [this](const httplib::Request &, httplib::Response &res) {
    std::lock_guard<std::mutex> g(mutex);
    res.set_content(syncBody, "text/plain");
  });
  TAuditObj main;
  TAccountRec account = main.Account();
  // The "/Org" path is lower-cased to /org/sync.htm. The username keeps its capitals, and its
  // space is sent as %20 but logged plain.
  account.HostName = server.Url() + QStringLiteral("/Org");
  main.SetAccountNoSave(account);
  main.SetCurrentLoggedInUser(QStringLiteral("Nurse Ann"));
  EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), rcOK);
  const auto gets = server.Requests("/org/sync.htm");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_NE(gets[0].target.find("&username=Nurse%20Ann&"), std::string::npos) << gets[0].target;
  const QStringList log = LogTexts(main);
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString &l) {
    return l.startsWith(server.Url() + QStringLiteral("/org/sync.htm?type=ini&time=")) &&
           l.contains(QLatin1String("&username=Nurse Ann&"));
  })) << "the URL is logged before it is encoded";
}

TEST_F(SyncTest, AnswersWithAByteOrderMarkAreReadAsText)
{
  // A server that hands out pelmo.ini as it is stored (UTF-16LE with BOM),
  // and acknowledges uploads with a UTF-8 BOM in front.
  const QByteArray utf16 = TIniDocument::EncodeUtf16(ServerConfig().Text());
  {
    std::lock_guard<std::mutex> g(mutex);
    // assign with an explicit size copies the UTF-16 zero bytes that a C-string copy would stop
    // at.
    syncBody.assign(utf16.constData(), static_cast<size_t>(utf16.size()));
    // The three bytes of a UTF-8 BOM come before "result=1", and the answer must still count as
    // exactly "result=1".
    uploadBody = "\xEF\xBB\xBFresult=1";
  }
  const QString name = MakeAudit(QStringLiteral("H-BOM"), 0);
  TAuditObj main;
  EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), rcOK);
  EXPECT_TRUE(FileExists(name + QStringLiteral(".bak")));
  EXPECT_EQ(ReadConfigFile().ReadString(QStringLiteral("Appliance"), QStringLiteral("Company"), QString()),
            QStringLiteral("New Org"));
}

// ---- the index: unreadable files and dead entries ----

TEST_F(SyncTest, AnUnreadableAuditIsNeverPostedAndItsFileIsKept)
{
  struct Case {
    const char *what;
    QByteArray bytes;
  };
  // Each part is a 4-byte length in code units followed by that many UTF-16 units. "pelmo" gives
  // 4+10 bytes and "one.one" gives 4+14, 32 bytes in all.
  QByteArray notANumber;  // the magic, then a version that is no number
  for (const QString &text : {QStringLiteral("pelmo"), QStringLiteral("one.one")}) {
    const qint32 n = static_cast<qint32>(text.size());
    notANumber.append(reinterpret_cast<const char *>(&n), 4);
    notANumber.append(reinterpret_cast<const char *>(text.utf16()), n * 2);
  }
  const Case cases[] = {
      {"empty file", QByteArray()},
      {"random bytes", QByteArray::fromHex("8f3a0011c2d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6")},
      {"text", QByteArray("[Audit]\r\nName=x\r\n")},
      {"version text", notANumber},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testenv::NewDataDir();
    Config(server.Url()).Write();
    const QString good = MakeAudit(QStringLiteral("H-GOOD"), 0);
    const QString bad = MakeAudit(QStringLiteral("H-BAD"), 0);
    const QString badPath = testenv::DataDir() + QLatin1Char('/') + bad + QStringLiteral(".ruvo");
    // Overwrites the saved file after MakeAudit has already put it in the index.
    testenv::WriteDataFile(bad + QStringLiteral(".ruvo"), c.bytes);
    const size_t posts = server.Requests("/audit.htm").size();
    const size_t configs = server.Requests("/sync.htm").size();

    TAuditObj main;
    // rcError because one audit could not be read. The good one is still posted and archived, the
    // bad file is kept byte for byte, and both entries leave the index.
    EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), rcError);
    EXPECT_EQ(server.Requests("/audit.htm").size(), posts + 1) << "only the good audit is posted";
    EXPECT_TRUE(FileExists(good + QStringLiteral(".bak")));
    EXPECT_EQ(testenv::ReadFile(badPath), c.bytes) << "the file stays as it was";
    EXPECT_FALSE(FileExists(bad + QStringLiteral(".bak")));
    EXPECT_FALSE(FileExists(bad + QStringLiteral(".larkspen")));
    EXPECT_TRUE(IndexedNames().isEmpty());
    EXPECT_TRUE(LogTexts(main).contains(QStringLiteral("Audit ") + bad +
                                        QStringLiteral(" could not be read and was not uploaded; the file is kept.")));
    EXPECT_EQ(server.Requests("/sync.htm").size(), configs + 1) << "the configuration download is not blocked";
  }
}

TEST_F(SyncTest, ASessionWithoutObservationsIsStillUploaded)
{
  // Only an auditor, a name and a start time, with no facility, area or AutoFill, yet it uploads
  // with rcOK.
  TAuditObj empty;
  empty.SetAuditor(0);
  empty.SetSessionName(QStringLiteral("H-EMPTY"));
  empty.SetStartTime(Now());
  empty.SaveAudit(QStringLiteral(".ruvo"));
  TAuditObj main;
  EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), rcOK);
  EXPECT_EQ(server.Requests("/audit.htm").size(), 1u);
  EXPECT_TRUE(FileExists(empty.Filename() + QStringLiteral(".bak")));
}

TEST_F(SyncTest, EntriesWithoutAFileLeaveTheIndexDuringTheSync)
{
  const QString live = MakeAudit(QStringLiteral("H-LIVE"), 0);
  const QString archived = MakeAudit(QStringLiteral("H-ARCHIVED"), 0);
  {
    // One entry whose file was never written, one whose file became .bak
    // before the entry was removed.
    TMemIniFile ini(ConfigurationFilePath());
    // An entry whose file was never written.
    ini.WriteString(QStringLiteral("Audit Headers"), QStringLiteral("H-NEVER"),
                    testenv::DataDir() + QStringLiteral("/H-NEVER.ruvo"));
    ini.UpdateFile();
  }
  const QString archivedPath = testenv::DataDir() + QLatin1Char('/') + archived;
  // The file is already archived while its entry is still in the index.
  ASSERT_TRUE(QFile::rename(archivedPath + QStringLiteral(".ruvo"), archivedPath + QStringLiteral(".bak")));

  TAuditObj main;
  // Dead entries are dropped and logged without making the sync an error.
  EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), rcOK);
  EXPECT_TRUE(IndexedNames().isEmpty());
  EXPECT_EQ(server.Requests("/audit.htm").size(), 1u);
  EXPECT_TRUE(FileExists(live + QStringLiteral(".bak")));
  const QStringList log = LogTexts(main);
  for (const QString &name : {QStringLiteral("H-NEVER"), archived}) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString &l) {
      return l.startsWith(QStringLiteral("Audit ") + name + QStringLiteral(" removed from the upload list"));
    })) << log.join(QLatin1Char('\n')).toStdString();
  }
  EXPECT_EQ(ReadConfigFile().ReadString(QStringLiteral("Appliance"), QStringLiteral("Company"), QString()),
            QStringLiteral("New Org"));
}

// The next audit is read while one is posted: the posts and the log still
// follow the index, and a second entry naming the file just posted finds it
// archived instead of posting it again.
TEST_F(SyncTest, PostsAndLogFollowTheIndexWhenTwoEntriesNameOneFile)
{
  const QString first = MakeAudit(QStringLiteral("H-FIRST"), 0);
  {
    TMemIniFile ini(ConfigurationFilePath());
    // A second entry, H-AGAIN, names the first audit's .ruvo.
    ini.WriteString(QStringLiteral("Audit Headers"), QStringLiteral("H-AGAIN"),
                    testenv::DataDir() + QLatin1Char('/') + first + QStringLiteral(".ruvo"));
    ini.UpdateFile();
  }
  const QString last = MakeAudit(QStringLiteral("H-LAST"), 0);
  ASSERT_EQ(IndexedNames(), (QStringList{first, QStringLiteral("H-AGAIN"), last}));

  TAuditObj main;
  EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), rcOK);
  EXPECT_TRUE(IndexedNames().isEmpty());
  const auto posts = server.Requests("/audit.htm");
  ASSERT_EQ(posts.size(), 2u) << "the file named twice is posted once";
  for (size_t i = 0; i < 2; ++i) {
    const QString stem = testenv::DataDir() + QLatin1Char('/') + (i == 0 ? first : last);
    // Bodies follow index order, each matching its own .larkspen.
    EXPECT_EQ(QByteArray::fromStdString(posts[i].body), testenv::ReadFile(stem + QStringLiteral(".larkspen")));
  }

  QStringList steps;
  for (const QString &line : LogTexts(main))
    if (line.startsWith(QStringLiteral("Sync'ing Audit Session ")) || line.startsWith(QStringLiteral("Audit ")))
      steps << line.section(QLatin1Char(' '), 0, 3);
  EXPECT_EQ(steps, (QStringList{QStringLiteral("Sync'ing Audit Session ") + first,
                                QStringLiteral("Audit H-AGAIN removed from"),
                                QStringLiteral("Sync'ing Audit Session ") + last}));
}

// ---- redirects, deadlines and answer caps ----

TEST_F(SyncTest, ARedirectedPostKeepsItsMethodAndBody)
{
  for (int status : {301, 302, 303, 307}) {
    SCOPED_TRACE(status);
    const std::string from = "/moved" + std::to_string(status);
    // The Redirect path answers with the status and a Location pointing at the real endpoint.
    server.Redirect("POST", from + "/audit.htm", status, server.Url().toStdString() + "/audit.htm");
    server.Redirect("GET", from + "/sync.htm", status, server.Url().toStdString() + "/sync.htm");
    testenv::NewDataDir();
    // The host path /movedNNN makes both the upload and the configuration request meet the
    // redirect first.
    Config(server.Url() + QString::fromStdString(from)).Write();
    const QString name = MakeAudit(QStringLiteral("H-MOVED"), 0);
    const size_t posts = server.Requests("/audit.htm").size();

    TAuditObj main;
    EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), rcOK);
    EXPECT_TRUE(FileExists(name + QStringLiteral(".bak")));
    const auto arrived = server.Requests("/audit.htm");
    ASSERT_EQ(arrived.size(), posts + 1);
    // Even after 301, 302 and 303 the follow-up is a POST carrying the same body.
    EXPECT_EQ(arrived.back().method, "POST");
    EXPECT_EQ(QByteArray::fromStdString(arrived.back().body),
              testenv::ReadFile(testenv::DataDir() + QLatin1Char('/') + name + QStringLiteral(".larkspen")));
    const QStringList log = LogTexts(main);
    // The log names each redirect target; for the configuration request that includes the query.
    EXPECT_TRUE(log.contains(QStringLiteral("Redirected to ") + server.Url() + QStringLiteral("/audit.htm")))
        << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString &l) {
      return l.startsWith(QStringLiteral("Redirected to ") + server.Url() + QStringLiteral("/sync.htm?"));
    }));
  }
}

TEST_F(SyncTest, EndlessAnswersEndAsNetworkErrors)
{
  // Both paths stream an answer that never ends.
  server.Endless("POST", "/endless/audit.htm");
  server.Endless("GET", "/endless/sync.htm");
  struct Case {
    bool withAudit;  // the upload meets the endless answer, else the configuration request
    QString logged;
  };
  const Case cases[] = {
      {true, QStringLiteral("Sync error: The answer was larger than 65536 bytes")},
      {false, QStringLiteral("Updating Sync Configuration : The answer was larger than 16777216 bytes")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.logged.toStdString());
    testenv::NewDataDir();
    Config(server.Url() + QStringLiteral("/endless")).Write();
    // Without an audit no upload happens, so the configuration request is the one that meets the
    // endless answer.
    const QString name = c.withAudit ? MakeAudit(QStringLiteral("H-ENDLESS"), 0) : QString();
    TAuditObj main;
    EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), rcNetworkError);
    EXPECT_TRUE(LogTexts(main).contains(c.logged)) << LogTexts(main).join(QLatin1Char('\n')).toStdString();
    if (c.withAudit) {
      EXPECT_EQ(IndexedNames(), QStringList{name});
    }
    // The company stays as it was in every case.
    EXPECT_EQ(ReadConfigFile().ReadString(QStringLiteral("Appliance"), QStringLiteral("Company"), QString()),
              QStringLiteral("Test Org"));
  }
}

TEST_F(SyncTest, AConfigurationAboveTheOtherAnswersCapIsTaken)
{
  TConfigBuilder config = ServerConfig();
  // 5000 notes push the answer past 300 KiB, well above the 65536-byte upload cap but far below
  // the configuration cap.
  for (int i = 0; i < 5000; ++i)
    config.Append("Notes", QString::number(i), "A predefined note long enough to make the configuration large");
  const std::string big = config.Text().toStdString();
  ASSERT_GT(big.size(), 300u * 1024);
  {
    std::lock_guard<std::mutex> g(mutex);
    syncBody = big;
  }
  TAuditObj main;
  EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), rcOK);
  EXPECT_EQ(ReadConfigFile().ReadString(QStringLiteral("Appliance"), QStringLiteral("Company"), QString()),
            QStringLiteral("New Org"));
}

// A server that answers one byte every 2 s never falls silent long enough for
// the send and response time-outs; the overall deadline ends the exchange.
TEST_F(SyncTest, ATrickledUploadAnswerEndsAtTheDeadline)
{
  // 48 bytes at one per 2000 ms would take about 96 s, past the 60-second overall deadline.
  server.Trickle("POST", "/trickle/audit.htm", "result=1" + std::string(40, ' '), 2000);
  Config(server.Url() + QStringLiteral("/trickle")).Write();
  const QString name = MakeAudit(QStringLiteral("H-TRICKLE"), 0);
  TAuditObj main;
  EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), rcNetworkError);
  EXPECT_TRUE(LogTexts(main).contains(QStringLiteral("Sync error: The exchange took longer than 60 seconds")))
      << LogTexts(main).join(QLatin1Char('\n')).toStdString();
  // The audit stays in the index after the timeout.
  EXPECT_EQ(IndexedNames(), QStringList{name});
}

TEST_F(SyncTest, QueryValuesCannotSplitTheConfigurationRequest)
{
  TAuditObj main;
  // The &, = and + characters would split or change the query if sent raw.
  main.SetCurrentLoggedInUser(QStringLiteral("Ann&type=x=1+2"));
  EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), rcOK);
  const auto gets = server.Requests("/sync.htm");
  ASSERT_EQ(gets.size(), 1u);
  // The server decodes the original name back, type stays "ini", and the wire shows %26, %3D and
  // %2B.
  EXPECT_EQ(gets[0].params.at("username"), "Ann&type=x=1+2") << gets[0].target;
  EXPECT_EQ(gets[0].params.at("type"), "ini");
  EXPECT_NE(gets[0].target.find("&username=Ann%26type%3Dx%3D1%2B2&"), std::string::npos) << gets[0].target;
}

// ---- Bearer sync ----

class BearerSyncTest : public SyncTest {
protected:
  void SetUp() override
  {
    SyncTest::SetUp();
    // The refresh endpoint answers with refreshStatus and refreshBody, read under the fixture
    // mutex.
    server.svr.Post("/deviceauth.htm", [this](const httplib::Request &req, httplib::Response &res) {
      std::lock_guard<std::mutex> g(mutex);
      res.status = refreshStatus;
      res.set_content(refreshBody, "text/plain");
    });
    // DeviceID 3 and CorporationID 7 are stored. A refresh answer's corporation=42 must replace
    // the 7 in later requests.
    TokenConfig(server.Url()).Set("Auth", "DeviceID", 3).Set("Auth", "CorporationID", 7).Write();
    auth.LoadToken(ConfigurationFilePath());
    ASSERT_TRUE(auth.IsTokenValid());
  }

  std::pair<int, std::string> UploadAnswer(const httplib::Request &req) override
  {
    std::lock_guard<std::mutex> g(mutex);
    // Any post with the refreshed token is accepted, so the retry after a refresh succeeds
    // whatever uploadStatus says.
    if (req.get_header_value("Authorization") == "Bearer new-access")
      return {200, "result=1"};
    return {uploadStatus, uploadBody};
  }
  std::pair<int, std::string> ConfigAnswer(const httplib::Request &req) override
  {
    // Read by the handler thread, hence the atomic flag.
    if (configRefusesOldToken && req.get_header_value("Authorization") != "Bearer new-access")
      return {401, ""};
    return SyncTest::ConfigAnswer(req);
  }

  // The pair the next run of the program or the tool would sign in with.
  TTokenRecord StoredToken()
  {
    // Reads the token from the file again, so the test sees what was stored, not what is in
    // memory.
    TDeviceCodeAuth stored;
    stored.LoadToken(ConfigurationFilePath());
    return stored.Token();
  }

  int refreshStatus = 200;
  // An INI answer under [DeviceAuth] with result=1, both new tokens and a corporation.
  std::string refreshBody =
      "[DeviceAuth]\r\nresult=1\r\naccess_token=new-access\r\nrefresh_token=new-refresh\r\ncorporation=42\r\n";
  std::atomic<bool> configRefusesOldToken{false};
  TDeviceCodeAuth auth;
};

TEST_F(BearerSyncTest, AnErrorAnswerRefreshesOnceAndRetries)
{
  // A result=0 answer, not only a 401, triggers the refresh.
  uploadBody = "result=0";
  const QString name = MakeAudit(QStringLiteral("H-BEARER"), 0);
  TAuditObj main;
  EXPECT_EQ(SyncAuditsBearer(&main, &auth), rcOK);

  const auto refreshes = server.Requests("/deviceauth.htm");
  ASSERT_EQ(refreshes.size(), 1u);
  // The refresh is a POST to ?action=refresh, carrying the refresh token as Bearer and
  // "grant_type=refresh_token" as its body.
  EXPECT_EQ(refreshes[0].target, "/deviceauth.htm?action=refresh");
  EXPECT_EQ(refreshes[0].Header("Authorization"), "Bearer old-refresh");
  EXPECT_EQ(refreshes[0].body, "grant_type=refresh_token");
  const auto posts = server.Requests("/audit.htm");
  // The first post uses the old token and the retry uses the new one.
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].Header("Authorization"), "Bearer old-access");
  EXPECT_EQ(posts[1].Header("Authorization"), "Bearer new-access");
  EXPECT_TRUE(FileExists(name + QStringLiteral(".bak")));
  const auto gets = server.Requests("/sync.htm");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].Header("Authorization"), "Bearer new-access");
  // The corporation from the refresh answer replaces the configured one in the query.
  EXPECT_TRUE(QString::fromStdString(gets[0].target).endsWith(QLatin1String("&corporation=42")));
  EXPECT_TRUE(LogTexts(main).contains(QStringLiteral("Sync Started (Bearer).")));
  // The server has retired the old pair: the new one is stored at once, and
  // survives the configuration update.
  const TTokenRecord stored = StoredToken();
  EXPECT_EQ(stored.AccessToken, QStringLiteral("new-access"));
  EXPECT_EQ(stored.RefreshToken, QStringLiteral("new-refresh"));
  EXPECT_EQ(stored.CorporationID, 42);
  // The stored token stays bound to the server's URL.
  EXPECT_EQ(ReadConfigFile().ReadString(QStringLiteral("Auth"), QStringLiteral("HostName"), QString()), server.Url());
}

TEST_F(BearerSyncTest, A401OfTheUploadOrTheConfigurationRequestRefreshesOnce)
{
  struct Case {
    const char *what;
    bool withAudit;     // an audit waits, and the upload meets the 401
    bool configRefuses; // the configuration request refuses the old token
    std::string refresh;
  };
  const Case cases[] = {
      {"upload", true, false,
       "[DeviceAuth]\r\nresult=1\r\naccess_token=new-access\r\nrefresh_token=new-refresh\r\n"},
      {"configuration", false, true,
       "[DeviceAuth]\r\nresult=1\r\naccess_token=new-access\r\nrefresh_token=new-refresh\r\n"},
      // an answer without a refresh token keeps the old one, in memory and stored
      {"configuration, no new refresh token", false, true, "[DeviceAuth]\r\nresult=1\r\naccess_token=new-access\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testenv::NewDataDir();
    TokenConfig(server.Url()).Write();
    // A local object is used because the fixture's auth was loaded from the data directory this
    // case has just replaced.
    TDeviceCodeAuth device;
    device.LoadToken(ConfigurationFilePath());
    {
      std::lock_guard<std::mutex> g(mutex);
      // Every post with the old token gets a 401; the override accepts the new one.
      uploadStatus = 401;
      uploadBody = "";
      refreshBody = c.refresh;
    }
    configRefusesOldToken = c.configRefuses;
    const QString name = c.withAudit ? MakeAudit(QStringLiteral("H-401"), 0) : QString();
    // Exactly one refresh per sync, whether the upload or the configuration request met the 401.
    const size_t refreshesBefore = server.Requests("/deviceauth.htm").size();

    TAuditObj main;
    EXPECT_EQ(SyncAuditsBearer(&main, &device), rcOK) << LogTexts(main).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(server.Requests("/deviceauth.htm").size() - refreshesBefore, 1u);
    if (c.withAudit) {
      EXPECT_TRUE(FileExists(name + QStringLiteral(".bak")));
    }
    const TTokenRecord stored = StoredToken();
    EXPECT_EQ(stored.AccessToken, QStringLiteral("new-access"));
    // An answer without refresh_token keeps "old-refresh", both stored and in memory.
    const QString refreshToken = c.refresh.find("refresh_token") != std::string::npos ? QStringLiteral("new-refresh")
                                                                                      : QStringLiteral("old-refresh");
    EXPECT_EQ(stored.RefreshToken, refreshToken);
    EXPECT_EQ(device.Token().RefreshToken, refreshToken);
  }
}

TEST_F(BearerSyncTest, UnauthorizedOrFailedRefreshEndsWithError)
{
  struct Case {
    int uploadStatus;
    std::string uploadBody;
    int refreshStatus;
    size_t refreshes;
  };
  // When the refresh itself is refused, no retry follows and no configuration is requested.
  const Case cases[] = {
      {401, "", 401, 1},           // the refresh is refused: no retry
      {200, "result=0", 401, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.uploadStatus);
    const size_t refreshesBefore = server.Requests("/deviceauth.htm").size();
    const size_t postsBefore = server.Requests("/audit.htm").size();
    {
      std::lock_guard<std::mutex> g(mutex);
      uploadStatus = c.uploadStatus;
      uploadBody = c.uploadBody;
      refreshStatus = c.refreshStatus;
    }
    // The data directory is not reset between cases, so earlier audits still wait. That is why at
    // least one post is expected rather than exactly one.
    const QString name = MakeAudit(QStringLiteral("H-BEARER-%1").arg(c.uploadStatus), 0);
    TAuditObj main;
    EXPECT_EQ(SyncAuditsBearer(&main, &auth), rcError);
    EXPECT_EQ(server.Requests("/deviceauth.htm").size() - refreshesBefore, c.refreshes);
    EXPECT_GE(server.Requests("/audit.htm").size() - postsBefore, 1u);
    EXPECT_TRUE(FileExists(name + QStringLiteral(".ruvo")));
    // Counts the whole run: no configuration GET happened in either case.
    EXPECT_TRUE(server.Requests("/sync.htm").empty());
  }
}

// ---- one sync at a time ----

class BlockingUploadTest : public SyncTest {
protected:
  std::pair<int, std::string> UploadAnswer(const httplib::Request &) override
  {
    // Holds each upload answer until the test sets released, keeping the first sync mid-upload.
    std::unique_lock<std::mutex> g(gate);
    opened.wait(g, [this] { return released; });
    return {200, "result=1"};
  }
  std::mutex gate;
  std::condition_variable opened;
  bool released = false;
};

TEST_F(BlockingUploadTest, ASecondSyncIsRefusedWhileOneRuns)
{
  MakeAudit(QStringLiteral("H-SLOW"), 0);
  TAuditObj main;
  TDeviceCodeAuth noToken;
  std::atomic<int> first{-1};
  // The first sync runs on a worker thread and blocks inside its upload.
  std::thread worker([&] { first = SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")); });
  // Makes sure the upload has reached the server, so the first sync is in progress.
  ASSERT_TRUE(server.WaitFor("/audit.htm"));

  // The second call on the same session returns rcError at once and logs why.
  EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), rcError);
  EXPECT_TRUE(LogTexts(main).contains(QStringLiteral("Sync already in progress.")));
  {
    std::lock_guard<std::mutex> g(gate);
    // Set under the lock before notifying, so the waiting handler's predicate sees it.
    released = true;
  }
  opened.notify_all();
  worker.join();
  EXPECT_EQ(first.load(), rcOK);
  // The refused sync posted nothing.
  EXPECT_EQ(server.Requests("/audit.htm").size(), 1u);
  // Once it has ended, the next sync runs.
  EXPECT_EQ(SyncAudits(&main, QStringLiteral("alice"), QStringLiteral("pw")), rcOK);
}

// ---- connection check ----

TEST_F(SyncTest, ConnectionCheckReportsOnTheOwnerThread)
{
  server.svr.Get("/missing/auth.login.html", [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
  // A page that trickles in, never silent for a second, ends at the check's 5 s deadline.
  server.Trickle("GET", "/trickle/auth.login.html", std::string(40, 'x'), 400);
  struct Case {
    QString host;
    TConnectedStatus status;
    qint32 response;
    QString message;
  };
  // A failure with no HTTP answer reports 401 and "No Response"; a 404 reports its own code and
  // text.
  const Case cases[] = {
      {server.Url(), csOK, 200, QStringLiteral("OK")},
      {server.Url() + QStringLiteral("/missing"), csNot_Responding, 404, QStringLiteral("Not Found")},
      {loopback::ClosedUrl(), csNot_Responding, 401, QStringLiteral("No Response")},
      {server.Url() + QStringLiteral("/trickle"), csNot_Responding, 401, QStringLiteral("No Response")},
  };
  // One engine serves every case, and each case installs a fresh handler.
  TSyncObj sync;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host.toStdString());
    int reports = 0;
    TConnectionStatus got;
    bool onOwnerThread = false;
    sync.SetOnConnectionCheckCompleteHandler([&](TSyncObj *, const TConnectionStatus &s) {
      ++reports;
      got = s;
      // The report must arrive on the application's main thread.
      onOwnerThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    sync.CheckLarkspenConnection(c.host);
    // Polls for up to 3000 × 5 ms = 15 s, processing events so the queued report can be delivered.
    for (int i = 0; i < 3000 && reports == 0; ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(5);
    }
    ASSERT_EQ(reports, 1);
    EXPECT_TRUE(onOwnerThread);
    EXPECT_EQ(got.ConnectedStatus, c.status);
    EXPECT_EQ(got.response, c.response);
    EXPECT_EQ(got.ErrorMessage, c.message);
    EXPECT_EQ(got.Account.HostName, c.host);
  }
  const auto checks = server.Requests("/auth.login.html");
  ASSERT_FALSE(checks.empty());
  // The check sends its own User-Agent and Accept headers.
  EXPECT_EQ(checks[0].Header("User-Agent"), "pelmo / pelmo (compatible;)");
  EXPECT_EQ(checks[0].Header("Accept"), "text/html;");
}

TEST_F(SyncTest, ConnectionCheckOfThePlaceholderHostSendsNothing)
{
  TSyncObj sync;
  int reports = 0;
  TConnectionStatus got;
  sync.SetOnConnectionCheckCompleteHandler([&](TSyncObj *, const TConnectionStatus &s) {
    ++reports;
    got = s;
  });
  sync.CheckLarkspenConnection(QStringLiteral("http://127.0.0.1"));
  EXPECT_EQ(reports, 1) << "reported at once, on the calling thread";
  EXPECT_EQ(got.ConnectedStatus, csNot_Configured);
  EXPECT_EQ(got.Account.HostName, QStringLiteral("http://127.0.0.1"));
}

TEST_F(SyncTest, DestroyingTheEngineWithACheckInFlightDropsTheReport)
{
  int reports = 0;
  {
    TSyncObj sync;
    sync.SetOnConnectionCheckCompleteHandler([&](TSyncObj *, const TConnectionStatus &) { ++reports; });
    // The engine is destroyed at the end of this block while its request is still running.
    sync.CheckLarkspenConnection(server.Url());
  }
  // Any queued report would be delivered here, and none must arrive.
  QCoreApplication::processEvents();
  EXPECT_EQ(reports, 0);
}

// ---- pelmo-tool ----

TEST_F(SyncTest, ToolSyncPrintsTheResultAndExitsWithItsOrdinal)
{
  MakeAudit(QStringLiteral("H-TOOL"), 0);
  {
    std::lock_guard<std::mutex> g(mutex);
    // Every upload is refused with a 401.
    uploadStatus = 401;
    uploadBody = "";
  }
  QByteArray out, err;
  // The exit code is rcUnauthorized's numeric value, stdout prints the enum name, and -v puts the
  // sync log on stderr.
  EXPECT_EQ(testenv::RunTool({QStringLiteral("sync"), QStringLiteral("--user"), QStringLiteral("alice"),
                              QStringLiteral("--password"), QStringLiteral("pw"), QStringLiteral("--host"), server.Url(),
                              QStringLiteral("-v")},
                             &out, &err),
            static_cast<int>(rcUnauthorized));
  EXPECT_EQ(out.trimmed(), "rcUnauthorized");
  EXPECT_TRUE(err.contains("Sync Started.")) << err.toStdString();

  {
    std::lock_guard<std::mutex> g(mutex);
    uploadStatus = 200;
    uploadBody = "result=1";
  }
  // Without --host the tool uses the host stored in pelmo.ini.
  EXPECT_EQ(testenv::RunTool({QStringLiteral("sync"), QStringLiteral("--user"), QStringLiteral("alice"),
                              QStringLiteral("--password"), QStringLiteral("pw")},
                             &out, &err),
            0);
  EXPECT_EQ(out.trimmed(), "rcOK");
  EXPECT_TRUE(IndexedNames().isEmpty());

  // check prints "status response message" and exits 0 only for csOK.
  EXPECT_EQ(testenv::RunTool({QStringLiteral("check"), server.Url()}, &out, &err), 0);
  EXPECT_EQ(out.trimmed(), "csOK 200 OK");
  EXPECT_EQ(testenv::RunTool({QStringLiteral("check"), loopback::ClosedUrl()}, &out, &err), 1);
  EXPECT_EQ(out.trimmed(), "csNot_Responding 401 No Response");
}

} // namespace
