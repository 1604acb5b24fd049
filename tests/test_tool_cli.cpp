// pelmo-tool's command line: help on every command, the version, "--opt=value",
// usage errors (exit 64, apart from the sync results 0-3), where a sync's
// password comes from and how much a sync prints. Run as a separate program on
// the test's data directory; syncs go to a loopback server started here.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcessEnvironment>
#include <mutex>

#include "support/configbuilder.h"
#include "support/initext.h"
#include "support/loopback.h"
#include "support/testenv.h"

namespace {

// The exit code for usage errors; the sync commands use 0 to 3 for their own results.
constexpr int kUsage = 64;

using testenv::Tool;
using testenv::ToolRun;

// Sets an environment variable for the tool runs of one scope.
class ScopedEnv {
public:
  // Only the pointer to the name is kept, so the name must outlive the object; string literals are
  // used here.
  ScopedEnv(const char *name, const QByteArray &value) : fName(name) { qputenv(name, value); }
  // Unsetting the variable on destruction means later tool runs in the test see it absent.
  ~ScopedEnv() { qunsetenv(fName); }

private:
  const char *fName;
};

// A loopback organisation server that takes alice with password "s3cret=&+ x"
// (Basic authorization) and answers every sync.htm with a configuration.
class SyncServer {
public:
  // The password contains '=', '&', '+' and a space, so the check would fail if any of them were
  // altered on the way to the header.
  static constexpr const char *kPassword = "s3cret=&+ x";
  SyncServer()
  {
    // Each route checks authorization first, and a wrong password gets a 401 with no body.
    server.svr.Get("/sync.htm", [this](const httplib::Request &req, httplib::Response &res) {
      if (!Authorized(req)) {
        res.status = 401;
        return;
      }
      // A sync gets back the test clinic's configuration text.
      res.set_content(testenv::TestClinic().Text().toStdString(), "text/plain");
    });
    server.svr.Post("/audit.htm", [this](const httplib::Request &req, httplib::Response &res) {
      if (!Authorized(req)) {
        res.status = 401;
        return;
      }
      res.set_content("result=1", "text/plain");
    });
    // The server is started only after both routes are registered, so no request can arrive before
    // they exist.
    server.Start();
  }
  QString Url() const { return server.Url(); }
  loopback::Server server;

private:
  static bool Authorized(const httplib::Request &req)
  {
    // The expected header is "Basic " followed by the base64 of "user:password" for the one user
    // accepted, and the header must match it exactly.
    const std::string expected =
        "Basic " + QByteArray(QByteArray("alice:") + kPassword).toBase64().toStdString();
    return req.get_header_value("Authorization") == expected;
  }
};

class ToolCli : public ::testing::Test {
protected:
  void SetUp() override
  {
    testenv::NewDataDir();
    testenv::TestClinic().Write();
  }
};

TEST_F(ToolCli, HelpOnEveryCommandAndVersion)
{
  const ToolRun overview = Tool({QStringLiteral("--help")});
  ASSERT_EQ(overview.rc, 0);
  EXPECT_TRUE(overview.out.contains("--version"));
  // The overview must mention the usage exit code 64.
  EXPECT_TRUE(overview.out.contains("64")) << "the usage exit code is documented";

  const char *commands[] = {"autofill", "call-home", "check", "config", "convert",
                            "device-code", "inspect", "send-logs", "summary", "sync"};
  for (const char *command : commands) {
    SCOPED_TRACE(command);
    // Both help spellings must exit 0, print usage starting with that command's name, and leave
    // stderr empty.
    for (const char *help : {"--help", "-h"}) {
      const ToolRun r = Tool({QString::fromLatin1(command), QString::fromLatin1(help)});
      EXPECT_EQ(r.rc, 0) << r.err.constData();
      EXPECT_TRUE(r.out.startsWith(QByteArray("Usage: pelmo-tool ") + command)) << r.out.constData();
      EXPECT_TRUE(r.out.contains("--help")) << r.out.constData();
      EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    }
    // The overview lists each command indented by two spaces.
    EXPECT_TRUE(overview.out.contains(QByteArray("  ") + command)) << "listed in the overview";
  }
  const ToolRun syncHelp = Tool({QStringLiteral("sync"), QStringLiteral("--help")});
  EXPECT_TRUE(syncHelp.out.contains("PELMO_PASSWORD"));
  EXPECT_TRUE(syncHelp.out.contains("--verbose"));
  EXPECT_TRUE(syncHelp.out.contains("3 rcNetworkError"));

  const ToolRun version = Tool({QStringLiteral("--version")});
  EXPECT_EQ(version.rc, 0);
  EXPECT_TRUE(version.out.startsWith("pelmo-tool ")) << version.out.constData();
  // The version output is a single line.
  EXPECT_EQ(version.out.count('\n'), 1);
}

TEST_F(ToolCli, UsageErrorsExit64WithOneLine)
{
  const QString audit = testenv::WriteDataFile(QStringLiteral("x.ruvo"), QByteArray("not an audit"));
  // Each of these argument lists must be refused before any work is done; the name cases refuse a
  // path leaving the data directory, a name containing '=', and a 101-character name.
  const QStringList cases[] = {
      {},
      {QStringLiteral("frobnicate")},
      {QStringLiteral("config"), QStringLiteral("--verbose")},
      {QStringLiteral("config"), QStringLiteral("extra")},
      {QStringLiteral("summary")},
      {QStringLiteral("summary"), audit, audit},
      {QStringLiteral("inspect")},
      {QStringLiteral("convert")},
      {QStringLiteral("convert"), audit, QStringLiteral("--method")},
      {QStringLiteral("convert"), audit, QStringLiteral("--method=7")},
      {QStringLiteral("convert"), audit, QStringLiteral("--method"), QStringLiteral("x")},
      {QStringLiteral("autofill"), QStringLiteral("extra")},
      {QStringLiteral("autofill"), QStringLiteral("--auditor"), QStringLiteral("x")},
      {QStringLiteral("autofill"), QStringLiteral("--auditor=2")},   // two auditors: 0 and 1
      {QStringLiteral("autofill"), QStringLiteral("--auditor"), QStringLiteral("-1")},
      {QStringLiteral("autofill"), QStringLiteral("--name=../outside")},
      {QStringLiteral("autofill"), QStringLiteral("--name"), QStringLiteral("Ward=3B")},
      {QStringLiteral("autofill"), QStringLiteral("--name"), QString(101, QLatin1Char('n'))},
      {QStringLiteral("sync")},
      {QStringLiteral("sync"), QStringLiteral("--user"), QStringLiteral("alice")},
      {QStringLiteral("sync"), QStringLiteral("--bearer"), QStringLiteral("extra")},
      {QStringLiteral("sync"), QStringLiteral("--bogus")},
      {QStringLiteral("device-code")},
      {QStringLiteral("device-code"), QStringLiteral("--host=http://127.0.0.1:1"), QStringLiteral("--timeout=0")},
      {QStringLiteral("call-home"), QStringLiteral("--corporation"), QStringLiteral("x")},
      {QStringLiteral("check")},
      {QStringLiteral("send-logs")},
  };
  // Taken before the loop, so a rewrite by any of the cases shows up in the final comparison.
  const QByteArray iniBefore = testenv::ReadFile(testenv::DataDir() + QStringLiteral("/pelmo.ini"));
  for (const QStringList &args : cases) {
    SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
    const ToolRun r = Tool(args);
    // Every usage error exits 64, leaves stdout empty and writes exactly one stderr line, prefixed
    // with the tool's name.
    EXPECT_EQ(r.rc, kUsage) << r.err.constData();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
    EXPECT_TRUE(r.err.startsWith("pelmo-tool: ")) << r.err.constData();
  }
  // Nothing was written: no audit, no file outside, the configuration as it was.
  EXPECT_EQ(QDir(testenv::DataDir()).entryList(QDir::Files | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("pelmo.ini"), QStringLiteral("x.ruvo")}));
  EXPECT_FALSE(QFileInfo::exists(testenv::DataDir() + QStringLiteral("/../outside.ruvo")));
  EXPECT_EQ(testenv::ReadFile(testenv::DataDir() + QStringLiteral("/pelmo.ini")), iniBefore);
}

TEST_F(ToolCli, OptionsTakeTheirValueEitherWay)
{
  // The joined form "--opt=value" must work the same as the split form on the next run.
  const ToolRun joined = Tool({QStringLiteral("autofill"), QStringLiteral("--name=Ward 3B"), QStringLiteral("--auditor=1")});
  ASSERT_EQ(joined.rc, 0) << joined.err.constData();
  EXPECT_EQ(QFileInfo(QString::fromUtf8(joined.out.trimmed())).fileName(), QStringLiteral("Ward 3B.ruvo"));
  const ToolRun split = Tool({QStringLiteral("autofill"), QStringLiteral("--name"), QStringLiteral("Ward 4C"),
                              QStringLiteral("--auditor"), QStringLiteral("1")});
  ASSERT_EQ(split.rc, 0) << split.err.constData();
  EXPECT_EQ(QFileInfo(QString::fromUtf8(split.out.trimmed())).fileName(), QStringLiteral("Ward 4C.ruvo"));

  const QString path = QString::fromUtf8(joined.out.trimmed());
  // Options may come before the positional audit path.
  const ToolRun convert = Tool({QStringLiteral("convert"), QStringLiteral("--email=desk@clinic.example"),
                                QStringLiteral("--method=2"), path});
  ASSERT_EQ(convert.rc, 0) << convert.err.constData();
  const QByteArray sync = testenv::ReadFile(QString::fromUtf8(convert.out.trimmed()));
  EXPECT_TRUE(sync.contains("Email=desk@clinic.example")) << sync.constData();
}

// The sync's password: --password P, "--password -" (one line of standard input)
// or PELMO_PASSWORD; each reaches the server as the same Basic authorization.
TEST_F(ToolCli, SyncPasswordFromArgumentStandardInputOrEnvironment)
{
  SyncServer server;
  const QString password = QString::fromLatin1(SyncServer::kPassword);
  // The user and host are fixed, and each case only adds the password source.
  const QStringList base{QStringLiteral("sync"), QStringLiteral("--user"), QStringLiteral("alice"),
                         QStringLiteral("--host=") + server.Url()};
  struct Case {
    const char *what;
    QStringList extra;
    QByteArray input;
    // An empty value means the variable is not set for that case.
    QByteArray env;  // PELMO_PASSWORD, when not empty
    // 0 is a successful sync, 2 is a sync the server refused (see the refused run below), and
    // kUsage is a usage error.
    int rc;
  } cases[] = {
      {"argument", {QStringLiteral("--password"), password}, {}, {}, 0},
      {"argument joined", {QStringLiteral("--password=") + password}, {}, {}, 0},
      {"standard input", {QStringLiteral("--password"), QStringLiteral("-")}, QByteArray(SyncServer::kPassword) + "\n", {}, 0},
      {"standard input, CR LF", {QStringLiteral("--password"), QStringLiteral("-")}, QByteArray(SyncServer::kPassword) + "\r\n", {}, 0},
      {"environment", {}, {}, SyncServer::kPassword, 0},
      {"argument before environment", {QStringLiteral("--password"), QStringLiteral("wrong")}, {}, SyncServer::kPassword, 2},
      {"empty standard input", {QStringLiteral("--password"), QStringLiteral("-")}, QByteArray(), {}, kUsage},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The variable is created inside the loop, so it is unset again at the end of each case.
    std::unique_ptr<ScopedEnv> env;
    if (!c.env.isEmpty())
      env = std::make_unique<ScopedEnv>("PELMO_PASSWORD", c.env);
    // The case's bytes are fed to the tool on standard input; a trailing CR LF or LF must be
    // removed from the password.
    const ToolRun r = testenv::ToolWithInput(base + c.extra, c.input);
    EXPECT_EQ(r.rc, c.rc) << r.out.constData() << r.err.constData();
  }
}

// A sync prints its result line; its log reaches stderr only with -v.
TEST_F(ToolCli, SyncIsQuietUnlessVerbose)
{
  SyncServer server;
  const QStringList sync{QStringLiteral("sync"), QStringLiteral("--user"), QStringLiteral("alice"),
                         QStringLiteral("--password"), QString::fromLatin1(SyncServer::kPassword),
                         QStringLiteral("--host"), server.Url()};
  const ToolRun quiet = Tool(sync);
  EXPECT_EQ(quiet.rc, 0);
  // A successful sync prints only its result name on stdout.
  EXPECT_EQ(quiet.out, "rcOK\n");
  EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.constData();

  for (const QString &flag : {QStringLiteral("-v"), QStringLiteral("--verbose")}) {
    const ToolRun verbose = Tool(sync + QStringList{flag});
    EXPECT_EQ(verbose.rc, 0);
    EXPECT_EQ(verbose.out, "rcOK\n");
    // With -v or --verbose, the sync log goes to stderr while stdout stays the same.
    EXPECT_TRUE(verbose.err.contains("Sync Started.")) << verbose.err.constData();
    // The verbose log must not echo the password.
    EXPECT_FALSE(verbose.err.contains(SyncServer::kPassword));
  }

  // A failed sync keeps the result on stdout and says on stderr where the log is.
  const ToolRun refused = Tool({QStringLiteral("sync"), QStringLiteral("--user"), QStringLiteral("alice"),
                                QStringLiteral("--password"), QStringLiteral("wrong")});
  EXPECT_EQ(refused.rc, 2);
  EXPECT_EQ(refused.out, "rcUnauthorized\n");
  // Without -v, the failed sync writes a single stderr line, not the log.
  EXPECT_EQ(refused.err.count('\n'), 1) << refused.err.constData();
  EXPECT_FALSE(refused.err.contains("Sync Started."));
}

} // namespace
