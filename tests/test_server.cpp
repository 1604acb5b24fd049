// pelmo-server's pages and administration commands, against a real server
// process on loopback.
#include <gtest/gtest.h>
#include <httplib.h>
#include <QFile>
#include <QRegularExpression>
#include <chrono>
#include <map>
#include <thread>
#include "foundation/inifile.h"
#include "model/ruvoobjectunit.h"
#include "model/ruvopasswordencryptionunit.h"
#include "server/orgconfig.h"
#include "server/serverstore.h"
#include "server/syncfileparser.h"
#include "support/configbuilder.h"
#include "support/testenv.h"
#include "test_server_client.h"

namespace {

class ServerPages : public ::testing::Test {
protected:
  // SetUpTestSuite runs once for the whole suite, so every test below talks to the same server
  // process and finds whatever earlier tests uploaded or approved. That is why tests compare
  // counts before and after rather than absolute totals. The one-second interval is the one Poll
  // below waits out between polls.
  static void SetUpTestSuite() { server = new TestServer({QStringLiteral("--interval"), QStringLiteral("1")}); }
  static void TearDownTestSuite()
  {
    // Deleting the shared server ends the suite's process; the pointer is reset so nothing later
    // in the run reaches a deleted object.
    delete server;
    server = nullptr;
  }
  // Checked in every test so a server that failed to start shows up as one clear failure per test,
  // not as a series of refused connections.
  void SetUp() override { ASSERT_GT(server->Port(), 0) << "pelmo-server did not start"; }
  static TestServer *server;
};
TestServer *ServerPages::server = nullptr;

TEST_F(ServerPages, LoginPageAnswersForTheConnectionCheck)
{
  const Answer a = Call(*server, "GET", "/auth.login.html", {{"Accept", "text/html;"}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(Call(*server, "GET", "/no-such-page.htm").status, 404);
  const Answer ip = Call(*server, "GET", "/ip.txt");
  EXPECT_EQ(ip.status, 200);
  EXPECT_EQ(ip.body, "127.0.0.1");
}

// The same header, or no header at all, is sent to the configuration page and to the upload page.
// Each must answer 401 with a Basic challenge, and the refused body must not carry the
// configuration.
TEST_F(ServerPages, ConfigurationIsRefusedWithoutValidCredentials)
{
  struct Case {
    const char *what;
    std::string authorization;
  };
  // The user name is compared as given, so a name that differs only in case is refused like an
  // unknown one. A header that does not decode, or has no colon between user and password, is
  // refused rather than read as an empty password.
  const Case cases[] = {
      {"no authorization", ""},
      {"wrong password", Basic("alice", "bob-demo")},
      {"unknown user", Basic("mallory", "alice-demo")},
      {"user name in other case", Basic("Alice", "alice-demo")},
      {"empty user and password", Basic("", "")},
      {"not Base64", "Basic ###"},
      {"no colon", "Basic " + QByteArray("alice").toBase64().toStdString()},
      {"unknown bearer token", "Bearer not-a-token"},
      {"unknown scheme", "Digest alice"},
  };
  for (const Case &c : cases) {
    httplib::Headers h;
    // An empty case sends no Authorization header at all, which is different from sending an empty
    // one.
    if (!c.authorization.empty())
      h.emplace("Authorization", c.authorization);
    const Answer a = Call(*server, "GET", "/sync.htm?type=ini&time=1", h);
    EXPECT_EQ(a.status, 401) << c.what;
    // The challenge must name Basic so that a client knows to retry with a user and password.
    EXPECT_NE(a.wwwAuthenticate.find("Basic"), std::string::npos) << c.what;
    EXPECT_EQ(a.body.find("[Auditors]"), std::string::npos) << c.what;
    // The upload body is a valid sync file, so a 401 here comes from the credentials alone and not
    // from the body.
    EXPECT_EQ(Call(*server, "POST", "/audit.htm", h, SyncFile()).status, 401) << c.what;
  }
  // nor does the log show a password, whether it was accepted or refused
  Call(*server, "GET", "/sync.htm?type=ini&", {{"Authorization", Basic("alice", "alice-demo")}});
  // The log is read after one accepted request, so it holds accepted and refused attempts alike.
  // The list scanned below holds plain passwords and one encoded string.
  const QByteArray log = server->Log();
  for (const char *secret : {"alice-demo", "bob-demo", "YWriS4H2RBwrE0XaRGHnsi"})
    EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST_F(ServerPages, EachDemoAuditorReceivesTheNewLayoutConfiguration)
{
  for (const TDemoAuditor &auditor : DemoAuditors()) {
    const Answer a = Call(*server, "GET", "/sync.htm?type=ini&time=1&username=" + auditor.UserName.toStdString(),
                          {{"Authorization", Basic(auditor.UserName.toStdString(), auditor.Password.toStdString())}});
    ASSERT_EQ(a.status, 200) << auditor.UserName.toStdString();
    // The body must not start with "result=", which is the form a refusal takes (see the unknown
    // type below).
    ASSERT_NE(a.body.rfind("result=", 0), 0u);
    const TIniDocument d = Ini(a.body);
    // every auditor's hash, for the off-line sign-in
    ASSERT_EQ(d.ReadSection(QStringLiteral("Auditors")).size(), 4);
    for (const TDemoAuditor &other : DemoAuditors())
      EXPECT_EQ(d.ReadString(QStringLiteral("AUD%1").arg(other.ID), QStringLiteral("Password"), QString()),
                EncryptPassword(other.Password));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$"))
                    .match(d.ReadString(QStringLiteral("Sync"), QStringLiteral("LatestHash"), QString()))
                    .hasMatch());
    // These two sections hold the keys of a single device and must never be handed out.
    EXPECT_FALSE(d.SectionExists(QStringLiteral("Auth")));
    EXPECT_FALSE(d.SectionExists(QStringLiteral("Audit Headers")));
  }
  // A request without time or username parameters still gets the full configuration.
  const TIniDocument d = Ini(Call(*server, "GET", "/sync.htm?type=ini&", {{"Authorization", Basic("bob", "bob-demo")}}).body);
  // the catalogs of the demo organisation, in the new layout
  EXPECT_EQ(d.ReadSection(QStringLiteral("FACILITIES")).size(), 2);
  const QStringList units = d.ReadSection(QStringLiteral("PCA"));
  EXPECT_EQ(units.size(), 5);
  // Each unit must name a facility that exists in FACILITIES and have a positive goal. A unit
  // without Target reads the default 0 and fails.
  for (const QString &id : units) {
    const QString fid = d.ReadString(QStringLiteral("PCA") + id, QStringLiteral("FID"), QString());
    EXPECT_TRUE(d.ValueExists(QStringLiteral("FACILITIES"), fid)) << id.toStdString();
    EXPECT_GT(d.ReadInteger(QStringLiteral("PCA") + id, QStringLiteral("Target"), 0), 0);
  }
  for (const QString &id : d.ReadSection(QStringLiteral("HCP")))
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^#[0-9A-F]{6}$"))
                    .match(d.ReadString(QStringLiteral("HCP") + id, QStringLiteral("Color"), QString()))
                    .hasMatch());
  EXPECT_EQ(d.ReadSection(QStringLiteral("MOMENTS")).size(), 5);
  EXPECT_FALSE(d.ReadSection(QStringLiteral("IndicatorActions")).isEmpty());
  EXPECT_FALSE(d.ReadSection(QStringLiteral("Notes")).isEmpty());
  EXPECT_TRUE(d.SectionExists(QStringLiteral("MissedRubWash")));
  EXPECT_TRUE(d.SectionExists(QStringLiteral("Options")));
  EXPECT_FALSE(d.ReadString(QStringLiteral("Appliance"), QStringLiteral("Company"), QString()).isEmpty());

  // an unknown configuration type is a refusal, not a configuration
  const Answer other = Call(*server, "GET", "/sync.htm?type=xml&", {{"Authorization", Basic("bob", "bob-demo")}});
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body.rfind("result=", 0), 0u);
}

TEST_F(ServerPages, AnUploadedAuditIsStoredOnceRawAndParsed)
{
  const httplib::Headers carol{{"Authorization", Basic("carol", "carol-demo")}};
  // Reads unit 101's Completed count as served. A missing key gives -1, which would make the
  // before-and-after comparison fail.
  const auto completedOf101 = [&] {
    return Ini(Call(*server, "GET", "/sync.htm?type=ini&", carol).body)
        .ReadInteger(QStringLiteral("PCA101"), QStringLiteral("Completed"), -1);
  };
  // Taken before the upload because the shared server may already hold audits from earlier tests.
  const int before = completedOf101();
  const std::string body = SyncFile("H0013-26C14080509-0", "13");
  const Answer first = Call(*server, "POST", "/audit.htm", carol, body);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "result=1");
  // the same audit again (the device did not see the first answer): acknowledged, not stored twice
  const Answer again = Call(*server, "POST", "/audit.htm", carol, SyncFile("H0013-26C14080509-0", "13"));
  EXPECT_EQ(again.body, "result=1");

  // Opens the running server's own store from its data folder to read what the upload left behind.
  TServerStore store(server->DataDir());
  int found = 0;
  for (const TStoredAudit &a : store.Audits()) {
    if (a.Name != QLatin1String("H0013-26C14080509-0"))
      continue;
    ++found;
    // The raw upload is kept byte for byte next to its parsed form.
    EXPECT_EQ(store.AuditRaw(a.Row).toStdString(), body);
    EXPECT_EQ(a.ObserverID, 13);
    EXPECT_EQ(a.PCA, 101);
    // With 1 of 2 observations passing, compliance is 1 / 2 × 100 = 50.
    EXPECT_DOUBLE_EQ(a.Compliance, 50);
    EXPECT_EQ(a.Pass, 1);
    EXPECT_EQ(a.Total, 2);
    // The submitter is recorded from the Basic user as "user <name>".
    EXPECT_EQ(a.SubmittedBy, QStringLiteral("user carol"));
    const auto obs = store.AuditObservations(a.Row);
    ASSERT_EQ(obs.size(), 2u);
    EXPECT_TRUE(obs[0].BefPat);
    EXPECT_TRUE(obs[0].Rub);
    EXPECT_DOUBLE_EQ(obs[0].TimerStart, 46095.34);
    EXPECT_EQ(obs[0].ScratchPad, QStringLiteral("pad"));
    EXPECT_TRUE(obs[1].AftPat);
    EXPECT_TRUE(obs[1].Missed);
    EXPECT_TRUE(obs[1].Gloves);
    EXPECT_TRUE(obs[1].Rings);
    EXPECT_FALSE(obs[1].Nails);
    // A note keeps its line break through parsing and storage.
    EXPECT_EQ(obs[1].Note, QStringLiteral("first line\nsecond line"));
    const auto tr = store.AuditTransactions(a.Row);
    ASSERT_EQ(tr.size(), 2u);
    EXPECT_EQ(tr[1].Action, 2);
    EXPECT_EQ(tr[1].Setting, QStringLiteral("1"));
  }
  EXPECT_EQ(found, 1);
  // the unit's completed count grows by the audit's observations
  EXPECT_EQ(completedOf101(), before + 2);

  QByteArray out;
  // The "audits" listing prints compliance with one decimal and a pass/total pair, here "50.0 %"
  // and "1/2".
  ASSERT_EQ(server->Admin({QStringLiteral("audits")}, &out), 0);
  const QString listing = QString::fromUtf8(out);
  EXPECT_TRUE(listing.contains(QStringLiteral("H0013-26C14080509-0")));
  EXPECT_TRUE(listing.contains(QStringLiteral("50.0 %")));
  EXPECT_TRUE(listing.contains(QStringLiteral("1/2")));
}

TEST_F(ServerPages, ABodyThatIsNotASyncFileGetsResultZero)
{
  const httplib::Headers dave{{"Authorization", Basic("dave", "dave-demo")}};
  // A complete data row: cell key "1=" and twenty pipe-terminated fields. row.substr(2) drops the
  // "1=" so the fields can follow another key, as in "41:1=" plus the fields.
  const std::string row = "1=1|1|1|0|0|0|0|0|0|0|0|1|0|0|0|0|0|0|0|0|";
  const struct {
    const char *what;
    std::string body;
  } cases[] = {
      {"plain text", "hello"},
      {"text before the sections", "hello\r\n[HCP Types]\r\n1=Nurse\r\n"},
      {"a section a sync file never has", "[HCP Types]\r\n1=Nurse\r\n\r\n[Auditors]\r\n11=alice\r\n"},
      {"a login page", "<html><body>Please sign in</body></html>"},
      {"a refusal", "result=0"},
      {"a configuration", "[Appliance]\r\nCompany=x\r\n"},
      {"header without session name", "[Header]\r\nOS=Win64\r\nObserverID=14\r\n"},
      {"header without observer", "[Header]\r\nName=H1\r\n"},
      {"observations without header", "[Data]\r\n1:1=1|1|1|0|0|0|0|0|0|0|0|1|0|0|0|0|0|0|0|0|\r\n"},
      {"a cell that does not exist", "[Header]\r\nName=H1\r\nObserverID=14\r\n[Data]\r\n41:1=" + row.substr(2) + "\r\n"},
      {"a cell given twice", "[Header]\r\nName=H1\r\nObserverID=14\r\n[Data]\r\n1:1=" + row.substr(2) +
                                 "\r\n01:1=" + row.substr(2) + "\r\n"},
      {"a short row", "[Header]\r\nName=H1\r\nObserverID=14\r\n[Data]\r\n1:1=1|1|1|\r\n"},
      {"a row with words", "[Header]\r\nName=H1\r\nObserverID=14\r\n[Data]\r\n1:1=a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|q|r|s|t|\r\n"},
      {"a broken transaction", "[Transaction]\r\n0=x\r\n"},
  };
  // The count is taken first because every refusal must leave the number of stored audits
  // unchanged.
  TServerStore store(server->DataDir());
  const size_t stored = store.Audits().size();
  for (const auto &c : cases) {
    const Answer a = Call(*server, "POST", "/audit.htm", dave, c.body);
    EXPECT_EQ(a.status, 200) << c.what;
    EXPECT_EQ(a.body, "result=0") << c.what;
  }
  EXPECT_EQ(store.Audits().size(), stored);
  // The upload page takes only POST; a GET is refused with 405, not with a result line.
  EXPECT_EQ(Call(*server, "GET", "/audit.htm", dave).status, 405);
}

// A session without a complete observation and without transactions leaves a
// sync file with no text, or with only the device's [HCP Types] (and [Sync] on
// a stand-alone device). Refusing it would keep it in the device's upload list
// for ever: it is acknowledged, and only the fact that it came is kept.
TEST_F(ServerPages, TheEmptySyncFileOfASessionWithoutObservationsIsAcknowledged)
{
  const httplib::Headers bob{{"Authorization", Basic("bob", "bob-demo")}};
  const std::string bodies[] = {
      "",
      "\r\n",
      "[HCP Types]\r\n1=Nurse\r\n2=Physician\r\n\r\n",
      "[HCP Types]\r\n1=Nurse\r\n\r\n[Sync]\r\nEmail=bob@demo-health.example\r\nFileFormat=0\r\n\r\n",
  };
  TServerStore store(server->DataDir());
  // Per-unit received counts are compared whole before and after, so an empty file may add nothing
  // to any unit.
  const auto completed = [&] { return store.ReceivedByUnit(); };
  const auto countsBefore = completed();
  for (const std::string &body : bodies) {
    const Answer a = Call(*server, "POST", "/audit.htm", bob, body);
    EXPECT_EQ(a.status, 200) << body;
    EXPECT_EQ(a.body, "result=1") << body;
    // A second post of the same empty body is acknowledged again. The count below shows it did not
    // add a second row.
    EXPECT_EQ(Call(*server, "POST", "/audit.htm", bob, body).body, "result=1") << body;
    int kept = 0;
    // A row counts only if its raw text equals this body and it has no session name, no total and
    // no observations.
    for (const TStoredAudit &s : store.Audits())
      if (store.AuditRaw(s.Row).toStdString() == body && s.Name.isEmpty() && s.Total == 0 && s.Observations == 0)
        ++kept;
    EXPECT_EQ(kept, 1) << body;
  }
  EXPECT_EQ(completed(), countsBefore);
}

TEST_F(ServerPages, CallHomeReportsAreRecorded)
{
  // All values travel in the query string with an empty form body. "bob%20b" must decode to a name
  // with a space, and the public IP field may hold an error text instead of an address.
  const Answer a = Call(*server, "POST",
                        "/ruvostate.htm?time=03142026080509&mac=00:11:22:33:44:55&device=ward-7-tablet&audits=3"
                        "&username=bob%20b&publicip=error:%20http%20503&version=1.0.0.1",
                        {}, "", "application/x-www-form-urlencoded");
  EXPECT_EQ(a.status, 200);
  const QString devices = server->AdminOut({QStringLiteral("devices")});
  // Takes the text after the device name up to the end of that line, that is, this device's row in
  // the devices listing.
  const QString line = devices.section(QStringLiteral("ward-7-tablet"), 1).section(QLatin1Char('\n'), 0, 0);
  EXPECT_TRUE(line.contains(QStringLiteral("bob b"))) << devices.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral("ruvostate"))) << devices.toStdString();
  // Spaces on both sides make the 3 match as the audit count on its own, not as a digit inside
  // another value.
  EXPECT_TRUE(line.contains(QStringLiteral(" 3 "))) << devices.toStdString();
}

// ---- device sign-in ----

struct DeviceCode {
  std::string code;
  std::string deviceId;
};

// Posts the sign-in request and checks the reply's DeviceAuth section: result=1, a positive poll
// interval and an expiry. A missing expires_in reads -1 and fails, while 0 passes; the
// zero-lifetime test below relies on that.
DeviceCode RequestCode(const TestServer &server, const std::string &form)
{
  const Answer a = Call(server, "POST", "/deviceauth.htm", {}, form, "application/x-www-form-urlencoded");
  EXPECT_EQ(a.status, 200);
  const TIniDocument d = Ini(a.body);
  EXPECT_EQ(d.ReadInteger(QStringLiteral("DeviceAuth"), QStringLiteral("result"), 0), 1);
  EXPECT_GT(d.ReadInteger(QStringLiteral("DeviceAuth"), QStringLiteral("interval"), 0), 0);
  EXPECT_GT(d.ReadInteger(QStringLiteral("DeviceAuth"), QStringLiteral("expires_in"), -1), -1);
  return {d.ReadString(QStringLiteral("DeviceAuth"), QStringLiteral("device_code"), QString()).toStdString(),
          d.ReadString(QStringLiteral("DeviceAuth"), QStringLiteral("device_id"), QString()).toStdString()};
}

// Polls as a device does: never sooner than the interval after its last poll
// (the test servers hand out one second; a sooner poll only hears "pending").
TIniDocument Poll(const TestServer &server, const std::string &deviceId)
{
  // Remembers the last poll per server port and device id for the whole run. Keying by port keeps
  // polls to different test servers from delaying each other.
  static std::map<std::pair<int, std::string>, std::chrono::steady_clock::time_point> last;
  const auto key = std::make_pair(server.Port(), deviceId);
  if (const auto it = last.find(key); it != last.end())
    std::this_thread::sleep_until(it->second + std::chrono::milliseconds(1050));
  // Stamped before the request is sent, so the wait counts from when the poll left, not from when
  // its answer came back.
  last[key] = std::chrono::steady_clock::now();
  const Answer a = Call(server, "GET", "/deviceauth.htm?action=poll&device_id=" + deviceId);
  EXPECT_EQ(a.status, 200);
  return Ini(a.body);
}

// Both readers return an empty string when the key is absent, so a missing token reads as empty.
QString Status(const TIniDocument &d) { return d.ReadString(QStringLiteral("DeviceAuth"), QStringLiteral("status"), QString()); }
std::string Field(const TIniDocument &d, const char *key)
{
  return d.ReadString(QStringLiteral("DeviceAuth"), QString::fromLatin1(key), QString()).toStdString();
}

// The refresh token travels as a Bearer token with grant_type=refresh_token. Another grant type is
// refused even with a valid token.
Answer Refresh(const TestServer &server, const std::string &refreshToken)
{
  return Call(server, "POST", "/deviceauth.htm?action=refresh", {{"Authorization", "Bearer " + refreshToken}},
              "grant_type=refresh_token", "application/x-www-form-urlencoded");
}

// Only the status matters here: 200 when the server accepts the access token, 401 when it does
// not.
int SyncWithBearer(const TestServer &server, const std::string &accessToken)
{
  return Call(server, "GET", "/sync.htm?type=ini&", {{"Authorization", "Bearer " + accessToken}}).status;
}

TEST_F(ServerPages, ADeviceIsApprovedRefreshedAndRevoked)
{
  // values arrive encoded twice, as the device sends them
  const DeviceCode dc =
      RequestCode(*server, "device_name=Ward%2B7%2Btablet&device_id=AA%253ABB%253ACC&device_type=tablet");
  ASSERT_FALSE(dc.code.empty());
  // An id of "0" would mean the server assigned none.
  ASSERT_NE(dc.deviceId, "0");
  EXPECT_EQ(Status(Poll(*server, dc.deviceId)), QStringLiteral("pending"));
  const QString devices = server->AdminOut({QStringLiteral("devices")});
  EXPECT_TRUE(devices.contains(QStringLiteral("Ward 7 tablet")));
  EXPECT_TRUE(devices.contains(QStringLiteral("AA:BB:CC")));

  // the administrator types the code in any case, with or without the dash
  QString typed = QString::fromStdString(dc.code).toLower().remove(QLatin1Char('-'));
  ASSERT_EQ(server->Admin({QStringLiteral("approve"), typed}), 0);
  const TIniDocument approved = Poll(*server, dc.deviceId);
  ASSERT_EQ(Status(approved), QStringLiteral("approved"));
  const std::string access = Field(approved, "access_token");
  const std::string refresh = Field(approved, "refresh_token");
  ASSERT_FALSE(access.empty());
  ASSERT_FALSE(refresh.empty());
  EXPECT_NE(access, refresh);
  EXPECT_EQ(Field(approved, "corporation"), "1");
  // the tokens go out once; the code is used up
  const TIniDocument later = Poll(*server, dc.deviceId);
  EXPECT_EQ(Status(later), QStringLiteral("expired"));
  EXPECT_TRUE(Field(later, "access_token").empty());
  // tokens are never shown by the administration commands
  const QString listing = server->AdminOut({QStringLiteral("devices")});
  EXPECT_FALSE(listing.contains(QString::fromStdString(access)));
  EXPECT_TRUE(listing.contains(QStringLiteral("active")));

  // The access token alone must let the device both fetch the configuration and upload an audit.
  EXPECT_EQ(SyncWithBearer(*server, access), 200);
  const Answer upload = Call(*server, "POST", "/audit.htm", {{"Authorization", "Bearer " + access}},
                             SyncFile("H0011-26C14090000-0", "11"));
  EXPECT_EQ(upload.body, "result=1");

  // a refresh replaces both tokens; the old ones stop working
  const Answer r = Refresh(*server, refresh);
  ASSERT_EQ(r.status, 200);
  const TIniDocument renewed = Ini(r.body);
  EXPECT_EQ(renewed.ReadInteger(QStringLiteral("DeviceAuth"), QStringLiteral("result"), 0), 1);
  const std::string access2 = Field(renewed, "access_token");
  const std::string refresh2 = Field(renewed, "refresh_token");
  ASSERT_FALSE(access2.empty());
  EXPECT_NE(access2, access);
  // After a refresh only the newest pair works. The old access token, the old refresh token, an
  // access token used as a refresh token, and a wrong grant type are each refused with 401.
  EXPECT_EQ(SyncWithBearer(*server, access), 401);
  EXPECT_EQ(SyncWithBearer(*server, access2), 200);
  EXPECT_EQ(Refresh(*server, refresh).status, 401);
  EXPECT_EQ(Refresh(*server, access2).status, 401) << "an access token is no refresh token";
  EXPECT_EQ(Call(*server, "POST", "/deviceauth.htm?action=refresh", {{"Authorization", "Bearer " + refresh2}},
                 "grant_type=password", "application/x-www-form-urlencoded")
                .status,
            401);

  // revoked: neither token works and the device hears so
  ASSERT_EQ(server->Admin({QStringLiteral("revoke"), QString::fromStdString(dc.deviceId)}), 0);
  EXPECT_EQ(SyncWithBearer(*server, access2), 401);
  EXPECT_EQ(Refresh(*server, refresh2).status, 401);
  EXPECT_EQ(Status(Poll(*server, dc.deviceId)), QStringLiteral("revoked"));
  // A device already revoked cannot be revoked again: the command fails.
  EXPECT_NE(server->Admin({QStringLiteral("revoke"), QString::fromStdString(dc.deviceId)}), 0);

  // the server's own log holds no token
  const QByteArray log = server->Log();
  // Guards the check below: an empty or unrelated log would pass the "no token" test for the wrong
  // reason.
  EXPECT_TRUE(log.contains("/deviceauth.htm")) << "the request log is where the test looks";
  for (const std::string &token : {access, refresh, access2, refresh2})
    EXPECT_FALSE(log.contains(QByteArray::fromStdString(token)));
}

TEST_F(ServerPages, ADeniedCodeEndsAndCannotBeApprovedLater)
{
  const DeviceCode dc = RequestCode(*server, "device_name=x&device_id=y&device_type=phone");
  ASSERT_EQ(server->Admin({QStringLiteral("deny"), QString::fromStdString(dc.code)}), 0);
  EXPECT_EQ(Status(Poll(*server, dc.deviceId)), QStringLiteral("denied"));
  QByteArray err;
  // With no place for standard output and a buffer for standard error, the refusal reason can be
  // read. A denied code stays denied and approve exits 1.
  EXPECT_EQ(server->Admin({QStringLiteral("approve"), QString::fromStdString(dc.code)}, nullptr, &err), 1);
  EXPECT_TRUE(err.contains("denied"));
  EXPECT_EQ(server->Admin({QStringLiteral("approve"), QStringLiteral("ZZZZ-ZZZZ")}), 1);
  // a request the server does not know has nothing left to wait for
  EXPECT_EQ(Status(Poll(*server, "12345")), QStringLiteral("expired"));
  EXPECT_EQ(Status(Poll(*server, "abc")), QStringLiteral("expired"));
  // An unknown action is a bad request (400), unlike polls for unknown ids, which answer 200.
  EXPECT_EQ(Call(*server, "GET", "/deviceauth.htm?action=unknown").status, 400);
}

TEST(ServerDeviceCodes, ACodePastItsLifetimeExpires)
{
  // A lifetime of 0 makes every code expire at once: the first poll already reads expired, and
  // approve fails.
  TestServer server({QStringLiteral("--code-lifetime"), QStringLiteral("0")});
  ASSERT_GT(server.Port(), 0);
  const DeviceCode dc = RequestCode(server, "device_name=x&device_id=y&device_type=tablet");
  EXPECT_EQ(Status(Poll(server, dc.deviceId)), QStringLiteral("expired"));
  EXPECT_EQ(server.Admin({QStringLiteral("approve"), QString::fromStdString(dc.code)}), 1);
}

// ---- configuration import ----

TEST(ServerConfiguration, ALegacyFileIsImportedInTheNewLayoutWithoutTheDevicesOwnKeys)
{
  TestServer server;
  ASSERT_GT(server.Port(), 0);
  // with the keys of the device it came from: its user and host, a token, its index, its last sync
  const QString legacy = testenv::TConfigBuilder()
                             .Set("Appliance", "Company", "Legacy Care")
                             .Set("Appliance", "RemoteURL", "http://old.example")
                             .Set("Appliance", "Current User", "zoe")
                             .Set("Appliance", "Last User", 0)
                             .Set("Audit Configuration", "MomentMethod", 2)
                             .Set("Audit Configuration", "EnableSyncLogs", 1)
                             .Auditor(7, "zoe", EncryptPassword(QStringLiteral("zoe-pass")).toLower())
                             .LegacyHCPType(3, "Nurse")
                             .Set("PCA", "21", " North | ICU ")
                             .Set("PCA", "22", "Lobby")
                             .Set("TARGET", "21", 90)
                             .Set("COMPLETED", "21", 4)
                             .Set("Auth", "AccessToken", "c2VjcmV0")
                             .Set("Auth", "AuthMethod", 1)
                             .Set("Audit Headers", "H0007-26C14080509-0", "C:/x.ruvo")
                             .Set("Sync", "Last", 46000)
                             .Set("Sync", "Hash", "abc")
                             .Set("Sync", "Method", 0)
                             .Text();
  const QString path = server.DataDir() + QStringLiteral("/legacy.ini");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Written as UTF-16, the encoding of a device's own file, so the import has to decode it.
  f.write(TIniDocument::EncodeUtf16(legacy));
  f.close();
  QByteArray out;
  ASSERT_EQ(server.Admin({QStringLiteral("import-config"), path}, &out), 0);
  // The import reports how many auditors it took.
  EXPECT_TRUE(out.contains("1 auditors"));

  // the stored hash is lower case: the comparison ignores case
  const Answer a = Call(server, "GET", "/sync.htm?type=ini&", {{"Authorization", Basic("zoe", "zoe-pass")}});
  ASSERT_EQ(a.status, 200);
  // The import replaces the auditors instead of merging them, so a demo auditor who is not in the
  // file is refused afterwards.
  EXPECT_EQ(Call(server, "GET", "/sync.htm?type=ini&", {{"Authorization", Basic("alice", "alice-demo")}}).status, 401);
  const TIniDocument d = Ini(a.body);
  EXPECT_EQ(d.ReadString(QStringLiteral("Appliance"), QStringLiteral("Company"), QString()), QStringLiteral("Legacy Care"));
  EXPECT_EQ(d.ReadInteger(QStringLiteral("Appliance"), QStringLiteral("MomentMethod"), -1), 2);
  // The legacy HCP Types list becomes one HCP section per type.
  EXPECT_FALSE(d.SectionExists(QStringLiteral("HCP Types")));
  EXPECT_EQ(d.ReadString(QStringLiteral("HCP3"), QStringLiteral("Name"), QString()), QStringLiteral("Nurse"));
  const QString north = d.ReadString(QStringLiteral("PCA21"), QStringLiteral("FID"), QString());
  // The part before the pipe becomes a facility and the trimmed part after it becomes the unit
  // name. A unit with no facility part is placed under "Unassigned".
  EXPECT_EQ(d.ReadString(QStringLiteral("FACILITIES"), north, QString()), QStringLiteral("North"));
  EXPECT_EQ(d.ReadString(QStringLiteral("PCA"), QStringLiteral("21"), QString()), QStringLiteral("ICU"));
  EXPECT_EQ(d.ReadInteger(QStringLiteral("PCA21"), QStringLiteral("Target"), 0), 90);
  EXPECT_EQ(d.ReadInteger(QStringLiteral("PCA21"), QStringLiteral("Completed"), 0), 4);
  const QString lobby = d.ReadString(QStringLiteral("PCA22"), QStringLiteral("FID"), QString());
  EXPECT_EQ(d.ReadString(QStringLiteral("FACILITIES"), lobby, QString()), QStringLiteral("Unassigned"));
  // Moments are served even though the legacy file listed none.
  EXPECT_EQ(d.ReadString(QStringLiteral("MOM1"), QStringLiteral("Name"), QString()), QStringLiteral("BEFORE"));
  // what belonged to the device the file came from is not handed to every device
  EXPECT_FALSE(d.SectionExists(QStringLiteral("Auth")));
  EXPECT_FALSE(d.SectionExists(QStringLiteral("Audit Headers")));
  EXPECT_FALSE(d.ValueExists(QStringLiteral("Appliance"), QStringLiteral("Current User")));
  EXPECT_FALSE(d.ValueExists(QStringLiteral("Appliance"), QStringLiteral("RemoteURL")));
  EXPECT_FALSE(d.ValueExists(QStringLiteral("Sync"), QStringLiteral("Last")));
  // Of the Sync keys only the device's own Last is dropped; Method is kept as given.
  EXPECT_EQ(d.ReadString(QStringLiteral("Sync"), QStringLiteral("Method"), QString()), QStringLiteral("0"));
}

TEST(ServerConfiguration, AFileThatIsNotAConfigurationChangesNothing)
{
  TestServer server;
  ASSERT_GT(server.Port(), 0);
  const auto configuration = [&] {
    return Call(server, "GET", "/sync.htm?type=ini&", {{"Authorization", Basic("alice", "alice-demo")}}).body;
  };
  const std::string before = configuration();
  // Three bodies that are not a configuration: a proxy page, an empty file, and a file whose only
  // section is unknown. Each must be refused with "nothing changed".
  for (const QByteArray &bytes : {QByteArray("<html><body>Proxy login</body></html>"), QByteArray(),
                                  QByteArray("[Something]\r\nelse=1\r\n")}) {
    const QString path = server.DataDir() + QStringLiteral("/bad.ini");
    QFile f(path);
    // Truncate, so each round replaces the previous round's bytes in the same file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    QByteArray err;
    EXPECT_EQ(server.Admin({QStringLiteral("import-config"), path}, nullptr, &err), 1) << bytes.toStdString();
    EXPECT_TRUE(err.contains("nothing changed"));
  }
  EXPECT_EQ(server.Admin({QStringLiteral("import-config"), server.DataDir() + QStringLiteral("/missing.ini")}), 1);
  // The configuration served after all the refused imports, including the one of a missing file,
  // must equal the one served before them.
  EXPECT_EQ(configuration(), before);
}

TEST(ServerConfiguration, TheLatestHashFollowsTheContent)
{
  const QString config = DemoConfiguration();
  // The served text depends only on its inputs: the same configuration and counts give the same
  // text and the same hash.
  const QString a = ServedConfiguration(config, {});
  EXPECT_EQ(a, ServedConfiguration(config, {}));
  const QString b = ServedConfiguration(config, {{101, 5}});
  const auto hash = [](const QString &text) {
    TIniDocument d;
    d.SetText(text);
    return d.ReadString(QStringLiteral("Sync"), QStringLiteral("LatestHash"), QString());
  };
  EXPECT_NE(hash(a), hash(b));
  TIniDocument d;
  d.SetText(b);
  // The extra count is added to the stored one: the demo's 34 for unit 101 plus the 5 passed in.
  EXPECT_EQ(d.ReadInteger(QStringLiteral("PCA101"), QStringLiteral("Completed"), 0), 34 + 5);
}

// ---- the sync file reader ----

TEST(ServerSyncFile, RealsWithEitherSeparatorAndEightBitTextAreRead)
{
  std::string body = SyncFile();
  // a device with a comma locale writes its reals with commas
  for (size_t p = body.find("46095."); p != std::string::npos; p = body.find("46095.", p))
    body[p + 5] = ',';
  // "night shift" is 11 bytes long, and its replacement bytes are not valid UTF-8.
  body.replace(body.find("night shift"), 11, "nuit \xE9t\xE9");  // Latin-1
  TReceivedAudit a;
  QString why;
  ASSERT_TRUE(ParseSyncFile(QByteArray::fromStdString(body), a, &why)) << why.toStdString();
  // Created and the timer read the same value with a comma as with a dot.
  EXPECT_DOUBLE_EQ(a.Created, 46095.3368);
  ASSERT_EQ(a.Observations.size(), 2u);
  EXPECT_DOUBLE_EQ(a.Observations[0].TimerEnd, 46095.3401);
  EXPECT_EQ(a.Comment, QStringLiteral("nuit \u00E9t\u00E9"));
  EXPECT_DOUBLE_EQ(a.Latitude, 53.4);
}

TEST(ServerSyncFile, TextIsReadAsWindows1252)
{
  std::string body = SyncFile();
  // euro sign, right single quote, en dash, e acute
  body.replace(body.find("night shift"), 11, "\x80 5 \x92n\x96\xE9");
  TReceivedAudit a;
  ASSERT_TRUE(ParseSyncFile(QByteArray::fromStdString(body), a));
  EXPECT_EQ(a.Comment, QStringLiteral("\u20AC 5 \u2019n\u2013\u00E9"));
}

TEST(ServerSyncFile, ASessionWithoutCompleteObservationsIsStillASyncFile)
{
  TReceivedAudit a;
  // A transaction with no header and no data rows is still accepted, with HasHeader left false.
  ASSERT_TRUE(ParseSyncFile("[Transaction]\r\n0=1|1|0||46095.3368|\r\n", a));
  EXPECT_FALSE(a.HasHeader);
  EXPECT_EQ(a.Transactions.size(), 1u);
}

// A grid group whose first row holds no observation: the device writes that
// row as a data row of its own, so the group's type and scratch pad arrive.
TEST(ServerSyncFile, AGroupWhoseFirstRowIsEmptyKeepsItsTypeAndScratchPad)
{
  // A fresh data folder with two HCP types and one facility, enough for the device's model to
  // build and convert a session.
  testenv::NewDataDir();
  testenv::TConfigBuilder().HCPType(1, "Nurse", 1).HCPType(2, "Physician", 2).Facility(1, "North").Write();
  TAuditObj session;
  session.SetSessionName(QStringLiteral("EmptyHead"));
  // The moment and the rub go to the second row and the scratch pad note to the first. The first
  // row therefore has a type and a note but no observation.
  session.SetHCP(1, 2);
  session.SetMomentState(2, 1, true);
  session.SetWashState(2, wtRub, true);
  session.SetScratchPadNote(1, QStringLiteral("night shift, bed 4"));
  // Converts the session the way the device does before an upload and writes the sync file to
  // converted.Path, which is then read back.
  const TOpResult converted = session.ConvertAuditToSync(smorvanta, QString(), mforvanta);
  ASSERT_TRUE(converted.Ok) << converted.Error.toStdString();
  QFile f(converted.Path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  TReceivedAudit a;
  QString why;
  ASSERT_TRUE(ParseSyncFile(f.readAll(), a, &why)) << why.toStdString();
  // Only the complete second row counts toward Total and Pass, although both rows arrive as
  // observations.
  EXPECT_EQ(a.Total, 1);
  EXPECT_EQ(a.Pass, 1);
  ASSERT_EQ(a.Observations.size(), 2u);
  EXPECT_EQ(a.Observations[0].Cell, QStringLiteral("1:1"));
  EXPECT_EQ(a.Observations[0].HCP, 2);
  EXPECT_FALSE(a.Observations[0].BefPat);
  EXPECT_FALSE(a.Observations[0].Missed);  // no moment, so no missed hand hygiene
  EXPECT_EQ(a.Observations[0].ScratchPad, QStringLiteral("night shift, bed 4"));
  EXPECT_EQ(a.Observations[1].Cell, QStringLiteral("1:2"));
  EXPECT_EQ(a.Observations[1].HCP, 2);
  EXPECT_TRUE(a.Observations[1].BefPat && a.Observations[1].Rub);
}

} // namespace
