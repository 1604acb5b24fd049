// The device side against pelmo-server, end to end, through pelmo-tool: a
// password sync that uploads an audit and refreshes pelmo.ini, and the
// device-code sign-in completed by the server's approve command.
#include <gtest/gtest.h>
#include <httplib.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <thread>
#include "foundation/datetimeunit.h"
#include "foundation/inifile.h"
#include "model/ruvoobjectunit.h"
#include "test_server_process.h"

namespace {

// The public-IP echo the device asks during every configuration update, on loopback.
class EchoServer {
public:
  // Registers the /ip handler before binding, binds an ephemeral loopback port and serves from its
  // own thread, so the port is known as soon as construction returns.
  EchoServer()
  {
    // Every GET /ip gets the same fixed address as plain text, so the device's configuration
    // update sees a predictable public IP without leaving the machine.
    fServer.Get("/ip", [](const httplib::Request &, httplib::Response &res) {
      res.set_content("203.0.113.7", "text/plain");
    });
    // The port returned here is the one SetUp writes into PELMO_PUBLIC_IP_URL.
    fPort = fServer.bind_to_any_port("127.0.0.1");
    // the socket listens from bind on; requests wait in its queue until the loop runs
    fThread = std::thread([this] { fServer.listen_after_bind(); });
  }
  // stop() makes listen_after_bind return; without it the join would wait for ever.
  ~EchoServer()
  {
    fServer.stop();
    fThread.join();
  }
  int Port() const { return fPort; }

private:
  // fServer is declared before fThread, so the server exists before the thread that serves it
  // starts.
  httplib::Server fServer;
  std::thread fThread;
  int fPort = 0;
};

// Each test gets its own echo server, its own pelmo-server started with an interval of one, and a
// fresh data directory.
class EndToEnd : public ::testing::Test {
protected:
  void SetUp() override
  {
    // A port that is not positive means the server process never came up, so the test stops here.
    ASSERT_GT(server.Port(), 0) << "pelmo-server did not start";
    // Config() reads pelmo.ini from this directory, and the test's session files are looked for
    // here too.
    dataDir = testenv::NewDataDir();
    // every endpoint the device might use stays on loopback
    qputenv("PELMO_PUBLIC_IP_URL", QStringLiteral("http://127.0.0.1:%1/ip").arg(echo.Port()).toUtf8());
    // Audits are uploaded to the test server's /audit.htm rather than to any outside endpoint.
    qputenv("PELMO_UPLOAD_URL", (server.Url() + QStringLiteral("/audit.htm")).toUtf8());
    qputenv("PELMO_SMTP_HOST", "127.0.0.1");
  }

  // Runs pelmo-tool and returns its trimmed stdout, for example "rcOK". Stderr is kept in lastErr
  // so that failed expectations can print it.
  QString Tool(const QStringList &args, int *exitCode = nullptr)
  {
    QByteArray out, err;
    const int rc = testenv::RunTool(args, &out, &err);
    if (exitCode)
      *exitCode = rc;
    lastErr = QString::fromUtf8(err);
    return QString::fromUtf8(out).trimmed();
  }

  // This is a password sync against the test server. The tests expect exit code 0 with "rcOK", and
  // 2 with "rcUnauthorized".
  QString Sync(const QString &user, const QString &password, int *exitCode = nullptr)
  {
    return Tool({QStringLiteral("sync"), QStringLiteral("--user"), user, QStringLiteral("--password"), password,
                 QStringLiteral("--host"), server.Url()},
                exitCode);
  }

  // Rereads pelmo.ini on each call, so a test always sees what the tool wrote last, not a cached
  // copy.
  TIniDocument Config() const
  {
    TIniDocument d;
    d.SetText(TIniDocument::DecodeBytes(testenv::ReadFile(dataDir + QStringLiteral("/pelmo.ini"))));
    return d;
  }

  EchoServer echo;
  // Constructed after echo, and passed --interval 1.
  TestServer server{{QStringLiteral("--interval"), QStringLiteral("1")}};
  QString dataDir;
  QString lastErr;
};

TEST_F(EndToEnd, APasswordSyncUploadsTheAuditAndRefreshesTheConfiguration)
{
  int rc = -1;
  // the first sign-in brings the organisation's configuration
  EXPECT_EQ(Sync(QStringLiteral("alice"), QStringLiteral("alice-demo"), &rc), QStringLiteral("rcOK")) << lastErr.toStdString();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Config().ReadString(QStringLiteral("Appliance"), QStringLiteral("Company"), QString()),
            QStringLiteral("Dunmark Demo Health"));

  // autofill prints the path of the .ruvo file it saved. That file's base name is the session
  // name, which is also its key under Audit Headers.
  const QString ruvo = Tool({QStringLiteral("autofill"), QStringLiteral("--auditor"), QStringLiteral("0")}, &rc);
  ASSERT_EQ(rc, 0) << lastErr.toStdString();
  ASSERT_TRUE(QFileInfo::exists(ruvo));
  const QString session = QFileInfo(ruvo).completeBaseName();
  ASSERT_TRUE(Config().ValueExists(QStringLiteral("Audit Headers"), session));

  // refused credentials upload nothing
  EXPECT_EQ(Sync(QStringLiteral("alice"), QStringLiteral("wrong"), &rc), QStringLiteral("rcUnauthorized"));
  EXPECT_EQ(rc, 2);
  EXPECT_TRUE(QFileInfo::exists(ruvo));
  // The refused sync must leave the session absent from the server's audit list.
  EXPECT_FALSE(server.AdminOut({QStringLiteral("audits")}).contains(session));

  EXPECT_EQ(Sync(QStringLiteral("alice"), QStringLiteral("alice-demo"), &rc), QStringLiteral("rcOK")) << lastErr.toStdString();
  EXPECT_EQ(rc, 0);
  // After a successful upload the .ruvo file is gone, and a .bak with the same base name sits in
  // the same directory.
  EXPECT_FALSE(QFileInfo::exists(ruvo));
  EXPECT_TRUE(QFileInfo::exists(QFileInfo(ruvo).absolutePath() + QLatin1Char('/') + session + QStringLiteral(".bak")));
  const TIniDocument after = Config();
  EXPECT_FALSE(after.ValueExists(QStringLiteral("Audit Headers"), session));
  // A successful sync stores a non-empty Sync/Hash.
  EXPECT_FALSE(after.ReadString(QStringLiteral("Sync"), QStringLiteral("Hash"), QString()).isEmpty());

  const QString audits = server.AdminOut({QStringLiteral("audits")});
  // Takes the text after the first occurrence of the session name, up to the end of that line,
  // which is the rest of this audit's row in the listing.
  const QString line = audits.section(session, 1).section(QLatin1Char('\n'), 0, 0);
  EXPECT_TRUE(line.contains(QStringLiteral("11 alice"))) << audits.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral(" %"))) << audits.toStdString();
  // Exactly one occurrence shows the audit was stored once, not once per sync.
  EXPECT_EQ(audits.count(session), 1);
}

// A session saved without a single complete observation loads as corrupted on
// the device, so its sync file holds nothing. The server acknowledges it, and
// the device's upload list does not keep it for ever.
TEST_F(EndToEnd, ASessionSavedWithoutObservationsLeavesTheUploadList)
{
  int rc = -1;
  ASSERT_EQ(Sync(QStringLiteral("bob"), QStringLiteral("bob-demo"), &rc), QStringLiteral("rcOK")) << lastErr.toStdString();

  QString ruvo;
  {
    // Saves a session directly, with an auditor, start time and name but no observations, so its
    // sync file carries no data.
    TAuditObj audit;
    audit.Reload();
    audit.ClearAll(true);
    audit.SetAuditor(1);
    audit.SetStartTime(Now());
    audit.SetSessionName(QStringLiteral("Empty round"));
    audit.SaveAudit(QStringLiteral(".ruvo"));
    // The same path the device uses: data directory, audit file name, .ruvo.
    ruvo = dataDir + QLatin1Char('/') + audit.Filename() + QStringLiteral(".ruvo");
  }
  ASSERT_TRUE(QFileInfo::exists(ruvo));
  const QString session = QFileInfo(ruvo).completeBaseName();
  ASSERT_TRUE(Config().ValueExists(QStringLiteral("Audit Headers"), session));

  EXPECT_EQ(Sync(QStringLiteral("bob"), QStringLiteral("bob-demo"), &rc), QStringLiteral("rcOK")) << lastErr.toStdString();
  EXPECT_FALSE(QFileInfo::exists(ruvo));
  EXPECT_TRUE(QFileInfo::exists(dataDir + QLatin1Char('/') + session + QStringLiteral(".bak")));
  EXPECT_FALSE(Config().ValueExists(QStringLiteral("Audit Headers"), session));
}

// Starts "pelmo-tool device-code" and returns the code it prints first.
QString StartDeviceCode(QProcess &tool, const QString &url)
{
  // A tool timeout of 60 s matches the 60000 ms the tests wait for it to finish.
  tool.start(QStringLiteral(PELMO_TOOL_PATH),
             {QStringLiteral("device-code"), QStringLiteral("--host"), url, QStringLiteral("--timeout"),
              QStringLiteral("60")});
  // An empty result makes the caller's ASSERT_FALSE(code.isEmpty()) fail.
  if (!tool.waitForStarted(10000))
    return QString();
  QByteArray out;
  // Output can arrive in pieces, so reading continues until a newline appears or 30 s pass with
  // nothing new.
  while (!out.contains('\n') && tool.waitForReadyRead(30000))
    out += tool.readAllStandardOutput();
  return QString::fromUtf8(out).section(QLatin1Char('\n'), 0, 0).trimmed();
}

TEST_F(EndToEnd, TheDeviceCodeSignInCompletesWithApprove)
{
  QProcess tool;
  const QString code = StartDeviceCode(tool, server.Url());
  ASSERT_FALSE(code.isEmpty());
  // The approve command is sent while the tool is still polling, and polling ends once the
  // approval is seen.
  ASSERT_EQ(server.Admin({QStringLiteral("approve"), code}), 0);
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 0);
  EXPECT_TRUE(tool.readAllStandardOutput().contains("dcsApproved"));
  // After approval the stored AuthMethod is 1.
  EXPECT_EQ(Config().ReadInteger(QStringLiteral("Auth"), QStringLiteral("AuthMethod"), 0), 1);

  // the stored token signs the device in: the bearer sync takes the configuration
  int rc = -1;
  // --bearer without a user or password signs in with the token stored by the device-code flow.
  EXPECT_EQ(Tool({QStringLiteral("sync"), QStringLiteral("--bearer"), QStringLiteral("--host"), server.Url()}, &rc),
            QStringLiteral("rcOK"))
      << lastErr.toStdString();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Config().ReadString(QStringLiteral("Appliance"), QStringLiteral("Company"), QString()),
            QStringLiteral("Dunmark Demo Health"));
  EXPECT_TRUE(server.AdminOut({QStringLiteral("devices")}).contains(QStringLiteral("active")));
}

TEST_F(EndToEnd, ADeniedDeviceCodeEndsTheSignIn)
{
  QProcess tool;
  const QString code = StartDeviceCode(tool, server.Url());
  ASSERT_FALSE(code.isEmpty());
  ASSERT_EQ(server.Admin({QStringLiteral("deny"), code}), 0);
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 1);
  EXPECT_TRUE(tool.readAllStandardOutput().contains("dcsDenied"));
  // A denied sign-in exits with 1 and writes no Auth section at all.
  EXPECT_FALSE(Config().SectionExists(QStringLiteral("Auth")));
}

} // namespace

// A sync of 30 waiting audits killed part-way: every audit is on the server once
// or still waiting, and the next sync uploads the rest and leaves no entry behind.
TEST_F(EndToEnd, AnUploadKilledPartWayLosesAndDoublesNothing)
{
  int rc = -1;
  ASSERT_EQ(Sync(QStringLiteral("alice"), QStringLiteral("alice-demo"), &rc), QStringLiteral("rcOK")) << lastErr.toStdString();
  QStringList sessions;
  for (int i = 1; i <= 30; ++i) {
    // The names run Kill-01 to Kill-30, zero-padded to two digits.
    const QString name = QStringLiteral("Kill-%1").arg(i, 2, 10, QLatin1Char('0'));
    Tool({QStringLiteral("autofill"), QStringLiteral("--auditor"), QStringLiteral("0"), QStringLiteral("--name"), name}, &rc);
    ASSERT_EQ(rc, 0) << lastErr.toStdString();
    sessions << name;
  }
  // Counts the Kill-*.bak files, that is, the sessions the interrupted sync has already archived.
  const auto archived = [&] { return QDir(dataDir).entryList({QStringLiteral("Kill-*.bak")}, QDir::Files).size(); };
  QProcess sync;
  sync.start(QStringLiteral(PELMO_TOOL_PATH), {QStringLiteral("sync"), QStringLiteral("--user"), QStringLiteral("alice"),
                                               QStringLiteral("--password"), QStringLiteral("alice-demo"),
                                               QStringLiteral("--host"), server.Url()});
  ASSERT_TRUE(sync.waitForStarted(10000));
  // Polls every 2 ms until seven sessions are archived, so the kill lands mid-upload. If the sync
  // ends first, the loop stops and the kill has nothing to do.
  while (sync.state() == QProcess::Running && archived() < 7)
    sync.waitForFinished(2);
  sync.kill();
  sync.waitForFinished(10000);
  // EXPECT_NE on the two existence checks demands exactly one of .ruvo and .bak for each session:
  // never both, never neither.
  for (const QString &s : sessions)
    EXPECT_NE(QFileInfo::exists(dataDir + QLatin1Char('/') + s + QStringLiteral(".ruvo")),
              QFileInfo::exists(dataDir + QLatin1Char('/') + s + QStringLiteral(".bak")))
        << s.toStdString();

  // The follow-up sync must archive all 30 sessions and empty Audit Headers.
  EXPECT_EQ(Sync(QStringLiteral("alice"), QStringLiteral("alice-demo"), &rc), QStringLiteral("rcOK")) << lastErr.toStdString();
  EXPECT_EQ(archived(), 30);
  EXPECT_TRUE(Config().ReadSection(QStringLiteral("Audit Headers")).isEmpty());
  const QString audits = server.AdminOut({QStringLiteral("audits")});
  for (const QString &s : sessions)
    EXPECT_EQ(audits.count(s + QLatin1Char(' ')), 1) << s.toStdString() << "\n" << audits.toStdString();
}
