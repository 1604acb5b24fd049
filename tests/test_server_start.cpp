// How pelmo-server starts on a data folder: which organisation a new folder
// gets, and that the administration commands never create one.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "foundation/inifile.h"
#include "server/orgconfig.h"
#include "test_server_client.h"

namespace {

// Asks for the device configuration with the auditor's name and password as Basic credentials and
// returns only the HTTP status. A 200 shows the organisation knows the auditor, and a 401 shows it
// does not.
int SignIn(const TestServer &server, const TDemoAuditor &auditor)
{
  return Call(server, "GET", "/sync.htm?type=ini&",
              {{"Authorization", Basic(auditor.UserName.toStdString(), auditor.Password.toStdString())}})
      .status;
}

TEST(ServerStart, OnlyDemoCreatesTheDemoOrganisation)
{
  // Each case pairs how the folder is started with the status every demo auditor must get and the
  // phrase the server log must hold for that start.
  const struct {
    TestServer::Organisation organisation;
    int status;
    const char *told;
  } cases[] = {
      {TestServer::Demo, 200, "with the demo organisation"},
      {TestServer::Empty, 401, "with an empty organisation"},
  };
  for (const auto &c : cases) {
    TestServer server(c.organisation);
    // Without a listening port every sign-in below would fail for a reason unrelated to the
    // organisation, so the case stops here.
    ASSERT_GT(server.Port(), 0);
    for (const TDemoAuditor &auditor : DemoAuditors())
      EXPECT_EQ(SignIn(server, auditor), c.status) << c.told << " " << auditor.UserName.toStdString();
    EXPECT_TRUE(server.Log().contains(c.told)) << server.Log().toStdString();
  }
}

TEST(ServerStart, AnEmptyOrganisationSaysHowToImportOneAndKeepsItOnALaterDemoStart)
{
  TestServer server(TestServer::Empty);
  ASSERT_GT(server.Port(), 0);
  // The log is taken before the restart, so the import and --demo hints checked here come from the
  // empty start alone.
  const QByteArray told = server.Log();
  EXPECT_TRUE(told.contains("import-config FILE")) << told.toStdString();
  EXPECT_TRUE(told.contains("--demo")) << told.toStdString();
  EXPECT_EQ(server.AdminOut({QStringLiteral("audits")}).trimmed(), QStringLiteral("No audits received."));

  // --demo never replaces an organisation the folder already holds
  server.Stop();
  server.Start({QStringLiteral("--demo")});
  ASSERT_GT(server.Port(), 0);
  EXPECT_EQ(SignIn(server, DemoAuditors().first()), 401);
  EXPECT_TRUE(server.Log().contains("--demo ignored"));

  // the way the message shows: import a configuration, then its auditors sign in
  const QString path = server.DataDir() + QStringLiteral("/organisation.ini");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(TIniDocument::EncodeUtf16(DemoConfiguration()));
  f.close();
  // Exit code 0 means the import succeeded. The sign-in right after runs against the same server
  // process, without a restart.
  ASSERT_EQ(server.Admin({QStringLiteral("import-config"), path}), 0);
  EXPECT_EQ(SignIn(server, DemoAuditors().first()), 200);
}

TEST(ServerStart, CommandsRefuseAFolderWithoutAnOrganisation)
{
  // The parent holds an existing but empty folder, a mistyped folder that is never created, and
  // the configuration file beside them, so import-config has a readable file it still must refuse.
  QTemporaryDir parent;
  ASSERT_TRUE(parent.isValid());
  const QString emptyFolder = parent.path() + QStringLiteral("/empty");
  ASSERT_TRUE(QDir().mkpath(emptyFolder));
  const QString config = parent.path() + QStringLiteral("/organisation.ini");
  QFile f(config);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(TIniDocument::EncodeUtf16(DemoConfiguration()));
  f.close();

  const QStringList commands[] = {
      {QStringLiteral("audits")},
      {QStringLiteral("devices")},
      {QStringLiteral("approve"), QStringLiteral("BCDF-GHJK")},
      {QStringLiteral("deny"), QStringLiteral("BCDF-GHJK")},
      {QStringLiteral("revoke"), QStringLiteral("1234567")},
      {QStringLiteral("import-config"), config},
  };
  // Every command runs against both folders and must end with exit code 1, the reason on stderr
  // and nothing on stdout.
  for (const QString &folder : {parent.path() + QStringLiteral("/mistyped"), emptyFolder}) {
    for (const QStringList &command : commands) {
      QByteArray out, err;
      const int rc = testenv::RunProgram(QStringLiteral(PELMO_SERVER_PATH),
                                         QStringList{QStringLiteral("--data"), folder} + command, &out, &err);
      EXPECT_EQ(rc, 1) << command.join(QLatin1Char(' ')).toStdString();
      EXPECT_TRUE(err.contains("no organisation in")) << err.toStdString();
      EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    }
    // nothing was created on the way
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/pelmo-server.sqlite")));
  }
  // The mistyped path must not have been made into a directory either.
  EXPECT_FALSE(QDir(parent.path() + QStringLiteral("/mistyped")).exists());
}

} // namespace
