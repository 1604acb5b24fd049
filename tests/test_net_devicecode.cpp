// Device-code sign-in against a small deviceauth.htm on loopback: the code
// request and its refusals, polling to approval, expiry and denial, token
// refresh, the [Auth] keys and the pelmo-tool device-code command.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <functional>
#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "net/ruvodevicecodeauthunit.h"
#include "support/configbuilder.h"
#include "support/loopback.h"
#include "support/testenv.h"

namespace {

// Each canned answer is a [DeviceAuth] section with CRLF-separated key=value lines, the form the
// client parses.
std::string Answer(const std::string &lines) { return "[DeviceAuth]\r\n" + lines; }

class DeviceCodeTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    testenv::NewDataDir();
    server.svr.Post("/deviceauth.htm", [this](const httplib::Request &req, httplib::Response &res) {
      std::lock_guard<std::mutex> g(mutex);
      // Both the code request and the refresh are POSTs to the same page. Only action=refresh in
      // the form selects the refresh answer.
      if (req.get_param_value("action") == "refresh") {
        res.status = refreshStatus;
        res.set_content(refreshBody, "text/plain");
      } else {
        res.status = codeStatus;
        res.set_content(codeBody, "text/plain");
      }
    });
    server.svr.Get("/deviceauth.htm", [this](const httplib::Request &, httplib::Response &res) {
      // beforePoll runs before the mutex is taken, so a poll held in it does not block SetPolls or
      // the POST handler.
      if (beforePoll)
        beforePoll();
      std::lock_guard<std::mutex> g(mutex);
      // With no queued answers every poll is pending. The last queued answer is never popped, so
      // later polls keep getting it.
      std::string body = polls.empty() ? Answer("result=1\r\nstatus=pending\r\n") : polls.front();
      if (polls.size() > 1)
        polls.pop_front();
      res.set_content(body, "text/plain");
    });
    server.Start();
  }

  void SetPolls(std::deque<std::string> answers)
  {
    // The deque is also read by the server's thread, so it is replaced under the same mutex.
    std::lock_guard<std::mutex> g(mutex);
    polls = std::move(answers);
  }

  // Runs the event loop until the object reported a status (the test's own limit).
  static bool WaitForStatus(const int &reports)
  {
    // 6000 rounds of about 5 ms give a limit of roughly 30 s. Status callbacks are delivered
    // through the event loop, so events must be processed for reports to change. It is read
    // through a const reference so the callback's increments are seen.
    for (int i = 0; i < 6000 && reports == 0; ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(5);
    }
    return reports > 0;
  }

  std::mutex mutex;
  int codeStatus = 200;
  std::string codeBody = Answer("result=1\r\ndevice_code=ABCD-1234\r\nexpires_in=600\r\ninterval=1\r\ndevice_id=77\r\n");
  int refreshStatus = 200;
  std::string refreshBody = Answer("result=1\r\naccess_token=fresh\r\nrefresh_token=fresh-refresh\r\nexpires_in=3600\r\n");
  std::deque<std::string> polls;
  // It runs before the poll handler takes the mutex.
  std::function<void()> beforePoll;  // runs on the server's thread before each poll is answered
  loopback::Server server;
};

TEST_F(DeviceCodeTest, RequestSendsTheDoublyEncodedFormAndReportsTheCode)
{
  // The host is tried with and without a trailing slash; both must yield the same ServiceURL, with
  // no doubled slash.
  for (const QString &host : {server.Url(), server.Url() + QLatin1Char('/')}) {
    SCOPED_TRACE(host.toStdString());
    TDeviceCodeAuth auth;
    int received = 0;
    TDeviceCodeRecord got;
    auth.SetOnCodeReceived([&](TDeviceCodeAuth *, const TDeviceCodeRecord &rec) {
      ++received;
      got = rec;
    });
    EXPECT_TRUE(auth.RequestDeviceCode(host, QStringLiteral("ca.pelmo.a b:c"), QStringLiteral("Windows"),
                                       QStringLiteral("tablet")));
    EXPECT_EQ(received, 1);
    EXPECT_EQ(got.DeviceCode, QStringLiteral("ABCD-1234"));
    EXPECT_EQ(got.ExpiresIn, 600);
    EXPECT_EQ(got.PollInterval, 1);
    EXPECT_EQ(got.DeviceID, 77);
    EXPECT_EQ(auth.Status(), dcsWaitingForAdmin);
    EXPECT_EQ(auth.ServiceURL(), server.Url() + QStringLiteral("/deviceauth.htm"));
  }
  const auto posts = server.Requests("/deviceauth.htm");
  ASSERT_EQ(posts.size(), 2u);
  // The device name is form-encoded twice. "a b:c" first becomes a+b%3Ac, then '+' becomes %2B and
  // '%' becomes %25, giving a%2Bb%253Ac. The second argument travels as device_id.
  EXPECT_EQ(posts[0].body, "device_name=ca.pelmo.a%2Bb%253Ac&device_id=Windows&device_type=tablet");
  EXPECT_EQ(posts[0].Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(DeviceCodeTest, MissingIntervalAndExpiryTakeTheirDefaults)
{
  codeBody = Answer("result=1\r\ndevice_code=XY\r\n");
  TDeviceCodeAuth auth;
  EXPECT_TRUE(auth.RequestDeviceCode(server.Url(), QStringLiteral("d"), QStringLiteral("m"), QStringLiteral("tablet")));
  // Without interval or expires_in in the answer, 5 and 900 are used, and a missing device_id
  // leaves 0.
  EXPECT_EQ(auth.DeviceCode().PollInterval, 5);
  EXPECT_EQ(auth.DeviceCode().ExpiresIn, 900);
  EXPECT_EQ(auth.DeviceCode().DeviceID, 0);
  // StartPolling with device ID 0 starts nothing.
  auth.StartPolling();
  EXPECT_FALSE(auth.PollingActive()) << "nothing to poll without a device_id";
}

TEST_F(DeviceCodeTest, RefusedRequestsRaiseTheirErrors)
{
  struct Case {
    int status;
    std::string body;
    QString error;
  };
  // A non-200 status, result=0, a missing result line, an empty body and a missing device_code are
  // each refused, with one error reported and the status left at dcsIdle.
  const Case cases[] = {
      {500, "oops", QStringLiteral("Server returned status 500")},
      {200, Answer("result=0\r\ndevice_code=X\r\n"), QStringLiteral("Invalid response from server")},
      {200, Answer("device_code=X\r\n"), QStringLiteral("Invalid response from server")},
      {200, "", QStringLiteral("Invalid response from server")},
      {200, Answer("result=1\r\ninterval=1\r\n"), QStringLiteral("No device code received")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    {
      std::lock_guard<std::mutex> g(mutex);
      codeStatus = c.status;
      codeBody = c.body;
    }
    TDeviceCodeAuth auth;
    QStringList errors;
    int received = 0;
    auth.SetOnError([&](TDeviceCodeAuth *, const QString &msg) { errors << msg; });
    auth.SetOnCodeReceived([&](TDeviceCodeAuth *, const TDeviceCodeRecord &) { ++received; });
    EXPECT_FALSE(auth.RequestDeviceCode(server.Url(), QStringLiteral("d"), QStringLiteral("m"), QStringLiteral("tablet")));
    EXPECT_EQ(errors, QStringList{c.error});
    EXPECT_EQ(received, 0);
    EXPECT_EQ(auth.Status(), dcsIdle);
  }

  TDeviceCodeAuth auth;
  QStringList errors;
  auth.SetOnError([&](TDeviceCodeAuth *, const QString &msg) { errors << msg; });
  // A closed port raises no exception; it is reported through the error callback with a
  // "Connection failed: " prefix.
  EXPECT_FALSE(auth.RequestDeviceCode(loopback::ClosedUrl(), QStringLiteral("d"), QStringLiteral("m"),
                                      QStringLiteral("tablet")));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(QLatin1String("Connection failed: "))) << errors[0].toStdString();
}

TEST_F(DeviceCodeTest, PollingEndsOnEachFinalAnswer)
{
  struct Case {
    std::string final;
    TDeviceCodeStatus status;
  };
  const Case cases[] = {
      {Answer("result=1\r\nstatus=approved\r\naccess_token=acc\r\nrefresh_token=ref\r\nexpires_in=3600\r\ncorporation=42\r\n"),
       dcsApproved},
      {Answer("result=1\r\nstatus=expired\r\n"), dcsExpired},
      {Answer("result=1\r\nstatus=denied\r\n"), dcsDenied},
      {Answer("result=1\r\nstatus=revoked\r\n"), dcsRevoked},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.final);
    // A refused poll, a word in another case and an empty status keep the loop polling.
    SetPolls({"not an answer", Answer("result=1\r\nstatus=Approved\r\n"), Answer("result=1\r\nstatus=\r\n"), c.final});
    const size_t pollsBefore = server.Requests().size();
    TDeviceCodeAuth auth;
    int reports = 0;
    TDeviceCodeStatus reported = dcsIdle;
    TTokenRecord token;
    bool onOwnerThread = false;
    auth.SetOnStatusChanged([&](TDeviceCodeAuth *, TDeviceCodeStatus s, const TTokenRecord &t) {
      ++reports;
      reported = s;
      token = t;
      // The status callback runs on the thread that owns the application object, not on the
      // polling task's thread.
      onOwnerThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    codeBody = Answer("result=1\r\ndevice_code=C\r\ninterval=0\r\ndevice_id=77\r\n");  // below 1: every second
    ASSERT_TRUE(auth.RequestDeviceCode(server.Url(), QStringLiteral("d"), QStringLiteral("m"), QStringLiteral("tablet")));
    auth.StartPolling();
    EXPECT_TRUE(auth.PollingActive());
    ASSERT_TRUE(WaitForStatus(reports));
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(onOwnerThread);
    EXPECT_EQ(reported, c.status);
    EXPECT_EQ(auth.Status(), c.status);
    EXPECT_FALSE(auth.PollingActive());
    const auto seen = server.Requests();
    // At least five requests follow the earlier count: the code POST and the four polls.
    ASSERT_GE(seen.size(), pollsBefore + 5);
    // A poll is a GET naming action=poll and the device ID taken from the code answer.
    EXPECT_EQ(seen.back().target, "/deviceauth.htm?action=poll&device_id=77");
    if (c.status == dcsApproved) {
      EXPECT_EQ(token.AccessToken, QStringLiteral("acc"));
      EXPECT_EQ(token.RefreshToken, QStringLiteral("ref"));
      EXPECT_EQ(token.ExpiresIn, 3600);
      EXPECT_EQ(token.DeviceID, 77);
      // The token takes the device ID from the code answer and the corporation from the approval.
      EXPECT_EQ(token.CorporationID, 42);
      EXPECT_TRUE(auth.IsTokenValid());
      EXPECT_EQ(auth.GetAuthHeader(),
                (THeaderList{{QStringLiteral("Authorization"), QStringLiteral("Bearer acc")}}));
    } else {
      // Expired, denied and revoked leave no valid token.
      EXPECT_FALSE(auth.IsTokenValid());
    }
  }
}

TEST_F(DeviceCodeTest, StopPollingDuringARequestStillAppliesItsAnswer)
{
  // The first poll is held on the server until the test lets it go (at the
  // latest when the test ends, so that a failure cannot hang the server).
  struct Gate {
    std::mutex mutex;
    std::condition_variable cond;
    bool released = false;
    void Release()
    {
      {
        std::lock_guard<std::mutex> g(mutex);
        released = true;
      }
      cond.notify_all();
    }
  };
  // The gate is shared, so the server-thread lambda keeps it alive even after this test's frame is
  // gone.
  auto gate = std::make_shared<Gate>();
  struct ReleaseAtEnd {
    std::shared_ptr<Gate> gate;
    ~ReleaseAtEnd() { gate->Release(); }
  } releaseAtEnd{gate};
  beforePoll = [gate] {
    std::unique_lock<std::mutex> g(gate->mutex);
    gate->cond.wait(g, [&] { return gate->released; });
  };
  SetPolls({Answer("result=1\r\nstatus=approved\r\naccess_token=late\r\n")});
  codeBody = Answer("result=1\r\ndevice_code=C\r\ninterval=1\r\ndevice_id=77\r\n");
  TDeviceCodeAuth auth;
  int reports = 0;
  TDeviceCodeStatus reported = dcsIdle;
  auth.SetOnStatusChanged([&](TDeviceCodeAuth *, TDeviceCodeStatus s, const TTokenRecord &) {
    ++reports;
    reported = s;
  });
  ASSERT_TRUE(auth.RequestDeviceCode(server.Url(), QStringLiteral("d"), QStringLiteral("m"), QStringLiteral("tablet")));
  auth.StartPolling();
  // Two requests are the code POST and the first poll, which is now held in beforePoll.
  ASSERT_TRUE(server.WaitFor("/deviceauth.htm", 2));  // the code request and the first poll
  // Polling is stopped while that poll is still waiting for its answer.
  auth.StopPolling();
  gate->Release();
  // The held poll's approval is still applied and reported after StopPolling.
  ASSERT_TRUE(WaitForStatus(reports));
  EXPECT_EQ(reported, dcsApproved);
  EXPECT_TRUE(auth.IsTokenValid());
  EXPECT_EQ(auth.Token().AccessToken, QStringLiteral("late"));
  // No second poll is sent after StopPolling.
  EXPECT_EQ(server.Requests("/deviceauth.htm").size(), 2u) << "no poll after StopPolling";
}

TEST_F(DeviceCodeTest, DestructionWaitsForThePollTaskAndDropsItsReport)
{
  // Still waiting: the task sleeps or polls when the object goes.
  {
    TDeviceCodeAuth auth;
    ASSERT_TRUE(auth.RequestDeviceCode(server.Url(), QStringLiteral("d"), QStringLiteral("m"), QStringLiteral("tablet")));
    auth.StartPolling();
    // The object is destroyed while its task is sleeping or polling; the destructor must wait for
    // that task to end.
    ASSERT_TRUE(server.WaitFor("/deviceauth.htm", 2));
  }
  // Approved, but the owner thread never runs its event loop before the object goes.
  SetPolls({Answer("result=1\r\nstatus=approved\r\naccess_token=a\r\n")});
  int reports = 0;
  {
    TDeviceCodeAuth auth;
    auth.SetOnStatusChanged([&](TDeviceCodeAuth *, TDeviceCodeStatus, const TTokenRecord &) { ++reports; });
    ASSERT_TRUE(auth.RequestDeviceCode(server.Url(), QStringLiteral("d"), QStringLiteral("m"), QStringLiteral("tablet")));
    auth.StartPolling();
    // The loop waits for the status without processing events, so the approval's report is still
    // queued when the object is destroyed.
    while (auth.Status() != dcsApproved)
      QThread::msleep(5);
  }
  // Processing events after destruction must not deliver that queued report to the callback.
  QCoreApplication::processEvents();
  EXPECT_EQ(reports, 0);
}

TEST_F(DeviceCodeTest, RefreshReplacesTheTokenInMemoryOnly)
{
  const QString ini = ConfigurationFilePath();
  testenv::TConfigBuilder()
      .StoredToken("old", "old-refresh", server.Url())
      .Set("Auth", "DeviceID", 5)
      .Set("Auth", "CorporationID", 9)
      .Write();
  TDeviceCodeAuth auth;
  // LoadToken reads the token, host, device ID and corporation from the [Auth] keys written above.
  auth.LoadToken(ini);
  ASSERT_TRUE(auth.IsTokenValid());
  EXPECT_EQ(auth.HostName(), server.Url());
  EXPECT_EQ(auth.Token().DeviceID, 5);

  EXPECT_TRUE(auth.RefreshAccessToken());
  EXPECT_EQ(auth.Token().AccessToken, QStringLiteral("fresh"));
  EXPECT_EQ(auth.Token().RefreshToken, QStringLiteral("fresh-refresh"));
  EXPECT_EQ(auth.Token().CorporationID, 9) << "kept when the answer names none";
  const auto refreshes = server.Requests("/deviceauth.htm");
  ASSERT_EQ(refreshes.size(), 1u);
  // The refresh request sends the stored refresh token as a Bearer header.
  EXPECT_EQ(refreshes[0].Header("Authorization"), "Bearer old-refresh");
  TDeviceCodeAuth reloaded;
  reloaded.LoadToken(ini);
  // A freshly loaded object still sees "old", so the refresh changed only memory and not
  // pelmo.ini.
  EXPECT_EQ(reloaded.Token().AccessToken, QStringLiteral("old"));

  // An accepted answer with an empty access token leaves the device without a valid token.
  refreshBody = Answer("result=1\r\nrefresh_token=r2\r\n");
  // The answer is accepted, but with no access_token the refresh returns false and the token
  // becomes invalid.
  EXPECT_FALSE(auth.RefreshAccessToken());
  EXPECT_FALSE(auth.IsTokenValid());
  // A refused refresh changes nothing.
  refreshStatus = 401;
  // The 401 is sent through the untouched reloaded object, which keeps its old access token.
  EXPECT_FALSE(reloaded.RefreshAccessToken());
  EXPECT_EQ(reloaded.Token().AccessToken, QStringLiteral("old"));
}

TEST_F(DeviceCodeTest, ARefreshWithoutANewRefreshTokenKeepsTheOldOne)
{
  testenv::TConfigBuilder().StoredToken("old", "old-refresh", server.Url()).Write();
  TDeviceCodeAuth auth;
  auth.LoadToken(ConfigurationFilePath());
  refreshBody = Answer("result=1\r\naccess_token=fresh\r\n");
  EXPECT_TRUE(auth.RefreshAccessToken());
  EXPECT_EQ(auth.Token().AccessToken, QStringLiteral("fresh"));
  // A refresh answer without refresh_token leaves the stored one in place.
  EXPECT_EQ(auth.Token().RefreshToken, QStringLiteral("old-refresh"));
  // The next refresh goes out with it.
  EXPECT_TRUE(auth.RefreshAccessToken());
  const auto refreshes = server.Requests("/deviceauth.htm");
  ASSERT_EQ(refreshes.size(), 2u);
  // The second refresh still authorises with the kept refresh token.
  EXPECT_EQ(refreshes[1].Header("Authorization"), "Bearer old-refresh");
}

TEST_F(DeviceCodeTest, TokenKeysInPelmoIni)
{
  const QString ini = ConfigurationFilePath();
  {
    TDeviceCodeAuth auth;
    // Clearing with no file present creates none.
    auth.ClearToken(ini);
    EXPECT_FALSE(QFileInfo::exists(ini)) << "clearing creates no file";
    EXPECT_FALSE(auth.RefreshAccessToken()) << "no refresh token, no request";
    EXPECT_TRUE(server.Requests().empty());
  }
  testenv::TConfigBuilder()
      .Set("Appliance", "Company", "X")
      .Set("Auth", "AccessToken", "YQ==")
      .Set("Auth", "LoginMode", 0)
      .Write();
  TDeviceCodeAuth notStored;
  notStored.LoadToken(ini);
  // An access token alone does not make a valid token; the AuthMethod key must also be present.
  EXPECT_FALSE(notStored.IsTokenValid()) << "AuthMethod missing";

  SetPolls({Answer("result=1\r\nstatus=approved\r\naccess_token=tök:1\r\nrefresh_token=r\r\ncorporation=3\r\n")});
  TDeviceCodeAuth auth;
  int reports = 0;
  auth.SetOnStatusChanged([&](TDeviceCodeAuth *, TDeviceCodeStatus, const TTokenRecord &) { ++reports; });
  ASSERT_TRUE(auth.RequestDeviceCode(server.Url(), QStringLiteral("d"), QStringLiteral("m"), QStringLiteral("tablet")));
  auth.StartPolling();
  ASSERT_TRUE(WaitForStatus(reports));
  // The approval supplies the access token, refresh token and corporation; device ID 77 comes from
  // the default code answer.
  auth.SaveToken(ini);

  TIniDocument doc;
  doc.SetText(TIniDocument::DecodeBytes(testenv::ReadFile(ini)));
  // The access token is stored as Base64 of its UTF-8 bytes, so non-ASCII text and ':' survive the
  // round trip.
  EXPECT_EQ(doc.ReadString(QStringLiteral("Auth"), QStringLiteral("AccessToken"), QString()),
            QString::fromLatin1(QStringLiteral("tök:1").toUtf8().toBase64()));
  EXPECT_EQ(doc.ReadInteger(QStringLiteral("Auth"), QStringLiteral("AuthMethod"), 0), 1);
  EXPECT_EQ(doc.ReadInteger(QStringLiteral("Auth"), QStringLiteral("DeviceID"), 0), 77);
  EXPECT_EQ(doc.ReadInteger(QStringLiteral("Auth"), QStringLiteral("CorporationID"), 0), 3);
  EXPECT_EQ(doc.ReadString(QStringLiteral("Auth"), QStringLiteral("HostName"), QString()), server.Url());

  TDeviceCodeAuth loaded;
  loaded.LoadToken(ini);
  EXPECT_TRUE(loaded.IsTokenValid());
  EXPECT_EQ(loaded.Token().AccessToken, QStringLiteral("tök:1"));
  EXPECT_EQ(loaded.Token().CorporationID, 3);

  // ClearToken removes the whole [Auth] section and keeps other sections such as [Appliance]. The
  // corporation ID already in memory is kept.
  loaded.ClearToken(ini);
  EXPECT_FALSE(loaded.IsTokenValid());
  EXPECT_EQ(loaded.Token().CorporationID, 3) << "the corporation stays";
  doc.SetText(TIniDocument::DecodeBytes(testenv::ReadFile(ini)));
  EXPECT_FALSE(doc.SectionExists(QStringLiteral("Auth")));
  EXPECT_EQ(doc.ReadString(QStringLiteral("Appliance"), QStringLiteral("Company"), QString()), QStringLiteral("X"));
}

TEST_F(DeviceCodeTest, ToolWaitsForTheDecision)
{
  struct Case {
    std::string final;
    QByteArray status;
    int exitCode;
  };
  const Case cases[] = {
      {Answer("result=1\r\nstatus=approved\r\naccess_token=tool-token\r\nrefresh_token=r\r\n"), "dcsApproved", 0},
      {Answer("result=1\r\nstatus=denied\r\n"), "dcsDenied", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status.toStdString());
    testenv::NewDataDir();
    SetPolls({Answer("result=1\r\nstatus=pending\r\n"), c.final});
    QByteArray out, err;
    // The tool prints two lines: the device code, then the name of the final status. It exits with
    // 0 on approval and 1 on denial.
    EXPECT_EQ(testenv::RunTool({QStringLiteral("device-code"), QStringLiteral("--host"), server.Url(),
                                QStringLiteral("--timeout"), QStringLiteral("60")},
                               &out, &err),
              c.exitCode);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << out.toStdString() << err.toStdString();
    EXPECT_EQ(lines[0].trimmed(), "ABCD-1234");
    EXPECT_EQ(lines[1].trimmed(), c.status);
    TDeviceCodeAuth loaded;
    loaded.LoadToken(ConfigurationFilePath());
    // Only the approved run leaves a loadable valid token in pelmo.ini.
    EXPECT_EQ(loaded.IsTokenValid(), c.exitCode == 0);
    // On approval the device's server is the one that approved it, so that a
    // following "sync --bearer" knows where to go.
    TIniDocument doc;
    doc.SetText(TIniDocument::DecodeBytes(testenv::ReadFile(ConfigurationFilePath())));
    EXPECT_EQ(doc.ReadString(QStringLiteral("Appliance"), QStringLiteral("RemoteURL"), QString()) == server.Url(),
              c.exitCode == 0);
  }
  // Both runs posted to the same server; the first post checks the device_type and device_id the
  // tool sends.
  const auto posts = server.Requests("/deviceauth.htm");
  ASSERT_FALSE(posts.empty());
  EXPECT_NE(posts[0].body.find("device_type=tablet"), std::string::npos);
  EXPECT_NE(posts[0].body.find("device_id=Windows"), std::string::npos);
}

} // namespace
