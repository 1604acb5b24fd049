// pelmo-server's administration commands: auditors, facilities and units, the
// configuration export, backup and restore, the administrator password and
// every command's --help, against a real server process on loopback.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <sqlite3.h>
#include <thread>
#include "model/ruvopasswordencryptionunit.h"
#include "server/adminpassword.h"
#include "server/orgconfigedit.h"
#include "server/serverstore.h"
#include "test_server_client.h"

namespace {

// code stays -1 when the process did not start, did not finish in time, or did not exit normally.
struct CommandRun {
  int code = -1;
  QString out, err;
};

// "pelmo-server --data DIR args...", with input on its standard input.
CommandRun Admin(const TestServer &server, const QStringList &args, const QByteArray &input = {})
{
  QProcess p;
  p.start(QStringLiteral(PELMO_SERVER_PATH), QStringList{QStringLiteral("--data"), server.DataDir()} + args);
  CommandRun r;
  // Waits up to 10 s for the process to start and up to 60 s for it to finish. A hung command is
  // killed and reported as -1.
  if (!p.waitForStarted(10000))
    return r;
  p.write(input);
  // Closing standard input after the input gives a command that reads a password an end of input,
  // instead of leaving it waiting. An empty input is how "no password" is tested.
  p.closeWriteChannel();
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  // A crash gives -1 rather than whatever exit code Qt reports for it.
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// Reads the stored configuration text straight from the store, so two calls can be compared to
// prove a refused command changed nothing.
QString Configuration(const TestServer &server)
{
  TServerStore store(server.DataDir());
  return store.Configuration();
}

// The configuration a signed-in auditor receives; status 401 leaves it empty.
Answer SignIn(const TestServer &server, const std::string &user, const std::string &password)
{
  return Call(server, "GET", "/sync.htm?type=ini&", {{"Authorization", Basic(user, password)}});
}

// Each test gets its own server and data folder, since TestServer is an instance member. Changes
// made by one test never reach the next, unlike in ServerPages.
class ServerAdmin : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_GT(server.Port(), 0) << "pelmo-server did not start"; }
  TestServer server;
};

TEST_F(ServerAdmin, ANewAuditorSignsADeviceInAndAChangedPasswordTakesEffect)
{
  // The password comes on standard input, not as an argument. The output names the assigned ID,
  // 15, which the rest of the test uses as AUD15, and must not echo the password.
  const CommandRun add = Admin(server, {QStringLiteral("auditor"), QStringLiteral("add"), QStringLiteral("erin"),
                                 QStringLiteral("--fullname"), QStringLiteral("Erin Evans"), QStringLiteral("--email"),
                                 QStringLiteral("erin@ward.example")},
                        "erin-first\n");
  ASSERT_EQ(add.code, 0) << add.err.toStdString();
  EXPECT_TRUE(add.out.contains(QStringLiteral("ID 15"))) << add.out.toStdString();
  EXPECT_FALSE(add.out.contains(QStringLiteral("erin-first")));

  // the device receives the new auditor with the hash it checks off-line
  const Answer first = SignIn(server, "erin", "erin-first");
  ASSERT_EQ(first.status, 200);
  const TIniDocument served = Ini(first.body);
  EXPECT_EQ(served.ReadString(QStringLiteral("Auditors"), QStringLiteral("15"), QString()), QStringLiteral("erin"));
  EXPECT_EQ(served.ReadString(QStringLiteral("AUD15"), QStringLiteral("Password"), QString()),
            EncryptPassword(QStringLiteral("erin-first")));
  EXPECT_EQ(served.ReadString(QStringLiteral("AUD15"), QStringLiteral("Fullname"), QString()), QStringLiteral("Erin Evans"));
  EXPECT_EQ(served.ReadString(QStringLiteral("AUD15"), QStringLiteral("Email"), QString()),
            QStringLiteral("erin@ward.example"));
  // Read with a default of true, so a missing key fails as surely as a true value: a new auditor
  // does not audit for others unless set.
  EXPECT_FALSE(served.ReadBool(QStringLiteral("AUD15"), QStringLiteral("AuditForOthers"), true));

  // a device signs in with the new auditor through the real sync
  QByteArray out;
  // The device-side tool runs a real sync with the new auditor against this server's address.
  EXPECT_EQ(testenv::RunTool({QStringLiteral("sync"), QStringLiteral("--user"), QStringLiteral("erin"),
                              QStringLiteral("--password"), QStringLiteral("erin-first"), QStringLiteral("--host"),
                              server.Url()},
                             &out),
            0)
      << out.toStdString();

  ASSERT_EQ(Admin(server, {QStringLiteral("auditor"), QStringLiteral("set-password"), QStringLiteral("erin")},
                  "erin-second\n")
                .code,
            0);
  EXPECT_EQ(SignIn(server, "erin", "erin-first").status, 401);
  EXPECT_EQ(SignIn(server, "erin", "erin-second").status, 200);

  ASSERT_EQ(Admin(server, {QStringLiteral("auditor"), QStringLiteral("set-others"), QStringLiteral("erin"),
                           QStringLiteral("on")})
                .code,
            0);
  // Read with a default of false this time, so only a present, true value passes.
  EXPECT_TRUE(Ini(SignIn(server, "erin", "erin-second").body)
                  .ReadBool(QStringLiteral("AUD15"), QStringLiteral("AuditForOthers"), false));

  const CommandRun list = Admin(server, {QStringLiteral("auditor"), QStringLiteral("list")});
  EXPECT_EQ(list.code, 0);
  EXPECT_TRUE(list.out.contains(QStringLiteral("Erin Evans")));
  EXPECT_FALSE(list.out.contains(EncryptPassword(QStringLiteral("erin-second")))) << "hashes are never listed";

  ASSERT_EQ(Admin(server, {QStringLiteral("auditor"), QStringLiteral("remove"), QStringLiteral("erin")}).code, 0);
  EXPECT_EQ(SignIn(server, "erin", "erin-second").status, 401);
  // A removed auditor disappears from what every other auditor receives as well.
  EXPECT_FALSE(Ini(SignIn(server, "alice", "alice-demo").body).SectionExists(QStringLiteral("AUD15")));
}

// Exit code 1 marks a request that is well formed but refused, and 2 a usage error: a missing
// argument, an unknown action or an unknown option. Every refusal must explain itself on standard
// error.
TEST_F(ServerAdmin, RefusedAuditorChangesLeaveTheConfigurationAsItWas)
{
  const QString before = Configuration(server);
  struct Case {
    const char *what;
    QStringList args;
    QByteArray input;
    int code;
  } cases[] = {
      {"a user name that exists", {QStringLiteral("add"), QStringLiteral("bob")}, "pw\n", 1},
      {"an ID that is taken", {QStringLiteral("add"), QStringLiteral("zoe"), QStringLiteral("--id"), QStringLiteral("11")}, "pw\n", 1},
      {"no password on standard input", {QStringLiteral("add"), QStringLiteral("zoe")}, "", 1},
      {"an empty password", {QStringLiteral("add"), QStringLiteral("zoe")}, "\n", 1},
      {"a name with a line break", {QStringLiteral("add"), QStringLiteral("zo\ne")}, "pw\n", 1},
      {"an unknown auditor's password", {QStringLiteral("set-password"), QStringLiteral("nobody")}, "pw\n", 1},
      {"an unknown auditor removed", {QStringLiteral("remove"), QStringLiteral("nobody")}, "", 1},
      {"set-others with another word", {QStringLiteral("set-others"), QStringLiteral("bob"), QStringLiteral("maybe")}, "", 1},
      {"a missing user name", {QStringLiteral("add")}, "pw\n", 2},
      {"an unknown action", {QStringLiteral("rename"), QStringLiteral("bob")}, "", 2},
      {"an unknown option", {QStringLiteral("list"), QStringLiteral("--colour")}, "", 2},
  };
  for (const Case &c : cases) {
    const CommandRun r = Admin(server, QStringList{QStringLiteral("auditor")} + c.args, c.input);
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err.toStdString();
    EXPECT_FALSE(r.err.isEmpty()) << c.what;
  }
  // Whatever the refusal, the stored configuration is unchanged and an existing auditor still
  // signs in.
  EXPECT_EQ(Configuration(server), before);
  EXPECT_EQ(SignIn(server, "bob", "bob-demo").status, 200);
}

TEST_F(ServerAdmin, FacilityAndUnitCommandsChangeWhatDevicesReceive)
{
  // The steps run in order and depend on each other. Facility 300 must exist before a unit is
  // added to it, and that unit makes facility 300's removal fail further down.
  struct Step {
    QStringList args;
    int code;
  } steps[] = {
      {{QStringLiteral("facility"), QStringLiteral("add"), QStringLiteral("Hillside Hospice"), QStringLiteral("--id"),
        QStringLiteral("300"), QStringLiteral("--latitude"), QStringLiteral("51.5")}, 0},
      {{QStringLiteral("unit"), QStringLiteral("add"), QStringLiteral("300"), QStringLiteral("Palliative Care"),
        QStringLiteral("--goal"), QStringLiteral("45")}, 0},
      {{QStringLiteral("unit"), QStringLiteral("add"), QStringLiteral("999"), QStringLiteral("Nowhere")}, 1},
      {{QStringLiteral("unit"), QStringLiteral("add"), QStringLiteral("300"), QStringLiteral("Twice"), QStringLiteral("--id"),
        QStringLiteral("101")}, 1},
      {{QStringLiteral("unit"), QStringLiteral("goal"), QStringLiteral("101"), QStringLiteral("120")}, 0},
      {{QStringLiteral("unit"), QStringLiteral("goal"), QStringLiteral("101"), QStringLiteral("--"), QStringLiteral("-3")}, 1},
      {{QStringLiteral("unit"), QStringLiteral("goal"), QStringLiteral("101"), QStringLiteral("-3")}, 2},
      {{QStringLiteral("unit"), QStringLiteral("rename"), QStringLiteral("102"), QStringLiteral("A&E")}, 0},
      {{QStringLiteral("facility"), QStringLiteral("rename"), QStringLiteral("200"), QStringLiteral("Riverside Clinic")}, 0},
      {{QStringLiteral("facility"), QStringLiteral("remove"), QStringLiteral("300")}, 1},  // it has a unit
      {{QStringLiteral("unit"), QStringLiteral("remove"), QStringLiteral("202")}, 0},
      {{QStringLiteral("unit"), QStringLiteral("remove"), QStringLiteral("202")}, 1},
      {{QStringLiteral("facility"), QStringLiteral("add"), QStringLiteral("Empty Wing")}, 0},
      {{QStringLiteral("facility"), QStringLiteral("remove"), QStringLiteral("301")}, 0},
      {{QStringLiteral("unit"), QStringLiteral("goal"), QStringLiteral("x"), QStringLiteral("1")}, 2},
  };
  // A failing step prints its arguments and the command's error text, so the step at fault can be
  // found.
  for (const Step &s : steps) {
    const CommandRun r = Admin(server, s.args);
    EXPECT_EQ(r.code, s.code) << s.args.join(QLatin1Char(' ')).toStdString() << ": " << r.err.toStdString();
  }
  // The new unit was given no ID and appears as 203. A goal of 120 is accepted, and "A&E" is
  // served unchanged.
  const TIniDocument d = Ini(SignIn(server, "alice", "alice-demo").body);
  EXPECT_EQ(d.ReadString(QStringLiteral("FACILITIES"), QStringLiteral("300"), QString()), QStringLiteral("Hillside Hospice"));
  EXPECT_DOUBLE_EQ(d.ReadFloat(QStringLiteral("FAC300"), QStringLiteral("Latitude"), 0), 51.5);
  // "-3" after "--" is read as a value and refused with 1; without "--" it reads as an unknown
  // option and gives 2. The second removal of unit 202 fails because it is already gone.
  EXPECT_EQ(d.ReadString(QStringLiteral("PCA"), QStringLiteral("203"), QString()), QStringLiteral("Palliative Care"));
  EXPECT_EQ(d.ReadInteger(QStringLiteral("PCA203"), QStringLiteral("Target"), 0), 45);
  EXPECT_EQ(d.ReadInteger(QStringLiteral("PCA203"), QStringLiteral("FID"), 0), 300);
  EXPECT_EQ(d.ReadInteger(QStringLiteral("PCA101"), QStringLiteral("Target"), 0), 120);
  EXPECT_EQ(d.ReadString(QStringLiteral("PCA"), QStringLiteral("102"), QString()), QStringLiteral("A&E"));
  EXPECT_EQ(d.ReadString(QStringLiteral("FAC200"), QStringLiteral("Name"), QString()), QStringLiteral("Riverside Clinic"));
  EXPECT_FALSE(d.ValueExists(QStringLiteral("PCA"), QStringLiteral("202")));
  EXPECT_FALSE(d.SectionExists(QStringLiteral("PCA202")));
  // The facility added without an ID got 301, which the remove step used.
  EXPECT_FALSE(d.ValueExists(QStringLiteral("FACILITIES"), QStringLiteral("301")));

  const CommandRun units = Admin(server, {QStringLiteral("unit"), QStringLiteral("list")});
  EXPECT_TRUE(units.out.contains(QStringLiteral("Palliative Care")));
  EXPECT_TRUE(units.out.contains(QStringLiteral("300 Hillside Hospice")));
}

TEST_F(ServerAdmin, AnExportedConfigurationImportsBackUnchanged)
{
  // A unit name with "=" or brackets is refused, while one with non-ASCII letters is accepted.
  ASSERT_EQ(Admin(server, {QStringLiteral("unit"), QStringLiteral("add"), QStringLiteral("100"),
                           QStringLiteral("Ward = 5 [east]")}).code,
            1);  // "=" and brackets would break the file
  ASSERT_EQ(Admin(server, {QStringLiteral("unit"), QStringLiteral("add"), QStringLiteral("100"),
                           QStringLiteral("Station Zürich-Ost")}).code,
            0);
  // A non-ASCII user name and password, to check that both survive an export, an import and a
  // sign-in.
  ASSERT_EQ(Admin(server, {QStringLiteral("auditor"), QStringLiteral("add"), QStringLiteral("jörg")}, "pässword\n").code, 0);
  const QString before = Configuration(server);
  const QString file = server.DataDir() + QStringLiteral("/exported.ini");
  const CommandRun exported = Admin(server, {QStringLiteral("export-config"), file});
  ASSERT_EQ(exported.code, 0) << exported.err.toStdString();
  const QByteArray bytes = testenv::ReadFile(file);
  ASSERT_GE(bytes.size(), 2);
  // The export starts with the bytes FF FE, and decoding it gives back exactly the stored text.
  EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2)) << "UTF-16LE with BOM, like a device's pelmo.ini";
  EXPECT_EQ(TIniDocument::DecodeBytes(bytes), before);

  // change something, then take the export back
  ASSERT_EQ(Admin(server, {QStringLiteral("facility"), QStringLiteral("add"), QStringLiteral("Later")}).code, 0);
  // Importing the export undoes the facility added after it.
  const CommandRun imported = Admin(server, {QStringLiteral("import-config"), file});
  ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
  EXPECT_EQ(Configuration(server), before);

  // and a second round trip changes nothing either
  ASSERT_EQ(Admin(server, {QStringLiteral("export-config"), file}).code, 0);
  ASSERT_EQ(Admin(server, {QStringLiteral("import-config"), file}).code, 0);
  EXPECT_EQ(Configuration(server), before);
  EXPECT_EQ(SignIn(server, "jörg", "pässword").status, 200);
}

// Counts the audits that have exactly two observations, as every upload in these tests does. A
// copy torn between writing an audit and its observations would count fewer. Returns -1 if the
// file cannot be opened or the query fails.
int AuditCount(const QString &databaseFile, QString *check = nullptr)
{
  sqlite3 *db = nullptr;
  int n = -1;
  if (sqlite3_open_v2(databaseFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt *s = nullptr;
    // every stored audit has its observations: a torn copy would show audits without them
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM audits a WHERE (SELECT COUNT(*) FROM observations o "
                               "WHERE o.audit=a.id)=2", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      n = sqlite3_column_int(s, 0);
    // sqlite3_finalize and sqlite3_close do nothing when given a null pointer, so the failure
    // paths need no separate cleanup.
    sqlite3_finalize(s);
    s = nullptr;
    // When asked, also fetches the first row of SQLite's integrity check, which reads "ok" for a
    // sound file.
    if (check && sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      *check = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return n;
}

TEST_F(ServerAdmin, ABackupTakenWhileUploadsArriveIsConsistentAndRestores)
{
  const httplib::Headers alice{{"Authorization", Basic("alice", "alice-demo")}};
  // One audit is stored before any backup, so even the first backup must count at least 1.
  ASSERT_EQ(Call(server, "POST", "/audit.htm", alice, SyncFile("H0011-26C01080000-0", "11")).body, "result=1");

  // uploads keep arriving while backups are taken
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  // Uploads up to 200 audits while backups run, and stops early once stop is set.
  std::thread uploader([&] {
    for (int i = 0; i < 200 && !stop; ++i)
      if (Call(server, "POST", "/audit.htm", alice, SyncFile("H0011-LOAD-" + std::to_string(i), "11")).body ==
          "result=1")
        ++sent;
  });
  const QString backup = server.DataDir() + QStringLiteral("/backup.sqlite");
  int lastCount = 0;
  for (int i = 0; i < 3; ++i) {
    const CommandRun b = Admin(server, {QStringLiteral("backup"), backup});
    ASSERT_EQ(b.code, 0) << b.err.toStdString();
    QString check;
    const int count = AuditCount(backup, &check);
    EXPECT_EQ(check, QStringLiteral("ok"));
    // Each backup must pass the integrity check and hold at least as many complete audits as the
    // one before: max(1, lastCount) is 1 for the first backup.
    EXPECT_GE(count, std::max(1, lastCount));
    lastCount = count;
  }
  stop = true;
  uploader.join();
  // At least one load upload must have succeeded, or the backups did not run under load at all.
  ASSERT_GT(sent.load(), 0);

  // a known state: one backup, then one more audit that the restore takes away
  ASSERT_EQ(Admin(server, {QStringLiteral("backup"), backup}).code, 0);
  // inBackup is the count the restore must return to. The audit uploaded and the auditor removed
  // after this backup are both undone by it.
  const int inBackup = AuditCount(backup);
  ASSERT_EQ(Call(server, "POST", "/audit.htm", alice, SyncFile("H0011-AFTER-0", "11")).body, "result=1");
  ASSERT_EQ(Admin(server, {QStringLiteral("auditor"), QStringLiteral("remove"), QStringLiteral("bob")}).code, 0);

  // something that is not a backup changes nothing
  const QString notABackup = testenv::WriteDataFile(QStringLiteral("not-a-backup.sqlite"), "hello");
  const CommandRun refused = Admin(server, {QStringLiteral("restore"), notABackup});
  EXPECT_EQ(refused.code, 1);
  // The live database still has inBackup + 1 audits, so the refused restore touched nothing.
  EXPECT_EQ(AuditCount(server.DataDir() + QStringLiteral("/pelmo-server.sqlite")), inBackup + 1);

  const CommandRun restored = Admin(server, {QStringLiteral("restore"), backup});
  ASSERT_EQ(restored.code, 0) << restored.err.toStdString();
  // the running server serves the restored state at once
  EXPECT_EQ(SignIn(server, "bob", "bob-demo").status, 200);
  EXPECT_EQ(AuditCount(server.DataDir() + QStringLiteral("/pelmo-server.sqlite")), inBackup);
  // and keeps taking uploads
  EXPECT_EQ(Call(server, "POST", "/audit.htm", alice, SyncFile("H0011-AFTER-1", "11")).body, "result=1");

  // a lost server comes back in a new folder from its backup
  TestServer fresh(TestServer::Empty);
  // The server is stopped before the restore into its empty folder and started afterwards on the
  // restored database.
  fresh.Stop();
  ASSERT_EQ(Admin(fresh, {QStringLiteral("restore"), backup}).code, 0);
  fresh.Start();
  ASSERT_GT(fresh.Port(), 0);
  EXPECT_EQ(SignIn(fresh, "bob", "bob-demo").status, 200);
}

TEST(ServerAdminRestore, AFailedRestoreLeavesTheTargetFolderAsItWas)
{
  // a real backup, and files that only look like one
  const QString org = testenv::DataDir() + QStringLiteral("/org");
  { TServerStore store(org, TStoreOpening::CreateDemo); }
  const QString backup = testenv::DataDir() + QStringLiteral("/backup.sqlite");
  QByteArray out;
  ASSERT_EQ(testenv::RunProgram(QStringLiteral(PELMO_SERVER_PATH),
                                {QStringLiteral("--data"), org, QStringLiteral("backup"), backup}, &out),
            0)
      << out.toStdString();
  QFile whole(backup);
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  const QString otherDatabase = testenv::DataDir() + QStringLiteral("/other.sqlite");
  {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(otherDatabase.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('hello')", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const struct {
    const char *what;
    QString file;
  } bad[] = {
      {"no such file", testenv::DataDir() + QStringLiteral("/missing.sqlite")},
      {"not a database", testenv::WriteDataFile(QStringLiteral("text.sqlite"), "hello")},
      {"another program's database", otherDatabase},
      {"a cut-off backup", testenv::WriteDataFile(QStringLiteral("cut.sqlite"), bytes.left(bytes.size() / 2))},
  };
  for (const auto &b : bad) {
    // Each bad file is restored once into a folder that does not exist yet and once into an empty
    // existing folder.
    for (const bool folderExists : {false, true}) {
      const QString target = QDir(testenv::NewDataDir()).filePath(QStringLiteral("restored"));
      if (folderExists) {
        ASSERT_TRUE(QDir().mkpath(target));
      }
      const QString where = QStringLiteral("%1 into %2 folder").arg(QLatin1String(b.what),
                                                                    folderExists ? QStringLiteral("an empty") : QStringLiteral("a new"));
      EXPECT_EQ(testenv::RunProgram(QStringLiteral(PELMO_SERVER_PATH),
                                    {QStringLiteral("--data"), target, QStringLiteral("restore"), b.file}, &out),
                1)
          << where.toStdString();
      // A refused restore leaves the target as it found it: a new folder is not created and an
      // empty folder stays empty, hidden files included.
      EXPECT_EQ(QDir(target).exists(), folderExists) << where.toStdString();
      if (folderExists) {
        EXPECT_TRUE(QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) << where.toStdString();
      }
      // still no organisation there
      QByteArray err;
      // The "audits" command then still finds no organisation in the target.
      EXPECT_EQ(testenv::RunProgram(QStringLiteral(PELMO_SERVER_PATH),
                                    {QStringLiteral("--data"), target, QStringLiteral("audits")}, &out, &err),
                1)
          << where.toStdString();
      EXPECT_TRUE(err.contains("no organisation")) << where.toStdString() << ": " << err.toStdString();
    }
  }
  // the whole backup does make an organisation in a new folder
  const QString target = QDir(testenv::NewDataDir()).filePath(QStringLiteral("restored"));
  ASSERT_EQ(testenv::RunProgram(QStringLiteral(PELMO_SERVER_PATH),
                                {QStringLiteral("--data"), target, QStringLiteral("restore"), backup}, &out),
            0)
      << out.toStdString();
  EXPECT_EQ(testenv::RunProgram(QStringLiteral(PELMO_SERVER_PATH),
                                {QStringLiteral("--data"), target, QStringLiteral("audits")}, &out),
            0)
      << out.toStdString();
  // A successful restore leaves no ".partial" file next to the database.
  EXPECT_FALSE(QFile::exists(target + QStringLiteral("/pelmo-server.sqlite.partial")));
}

TEST_F(ServerAdmin, TheAdministratorPasswordIsKeptAsASaltedSlowHash)
{
  // The password comes on standard input and may contain a space.
  const CommandRun r = Admin(server, {QStringLiteral("admin"), QStringLiteral("set-password")}, "Reports-Pass 1\n");
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  TServerStore store(server.DataDir());
  const QString stored = StoredAdminPassword(store);
  EXPECT_TRUE(stored.startsWith(QStringLiteral("pbkdf2-sha256$"))) << stored.toStdString();
  EXPECT_FALSE(stored.contains(QStringLiteral("Reports-Pass")));
  EXPECT_TRUE(CheckAdminPassword(stored, QStringLiteral("Reports-Pass 1")));
  // The check is case-sensitive, an empty stored value matches nothing, and a made-up value that
  // only has the hash prefix does not match an empty password.
  EXPECT_FALSE(CheckAdminPassword(stored, QStringLiteral("reports-pass 1")));
  EXPECT_FALSE(CheckAdminPassword(QString(), QString()));
  EXPECT_FALSE(CheckAdminPassword(QStringLiteral("pbkdf2-sha256$1$zz$zz"), QString()));
  // the same password twice gives two different hashes (a fresh salt each time)
  EXPECT_NE(HashAdminPassword(QStringLiteral("same")), HashAdminPassword(QStringLiteral("same")));
  // Empty input is refused with exit code 1, and the stored hash stays the one set before.
  EXPECT_EQ(Admin(server, {QStringLiteral("admin"), QStringLiteral("set-password")}, "").code, 1);
  EXPECT_EQ(StoredAdminPassword(store), stored);
}

TEST(ServerAdminHelp, EveryCommandDescribesItselfWithoutADataFolder)
{
  // The test checks each of these commands in two places: its own --help, and the program's
  // overall --help.
  const QStringList commands{QStringLiteral("devices"),       QStringLiteral("approve"), QStringLiteral("deny"),
                             QStringLiteral("revoke"),        QStringLiteral("audits"),  QStringLiteral("audit"),
                             QStringLiteral("import-config"), QStringLiteral("export-config"),
                             QStringLiteral("auditor"),       QStringLiteral("facility"), QStringLiteral("unit"),
                             QStringLiteral("admin"),         QStringLiteral("backup"),  QStringLiteral("restore"),
                             QStringLiteral("report")};
  // --data points at a folder that does not exist; none of the help requests may create it, as the
  // last check shows.
  const QString missing = testenv::DataDir() + QStringLiteral("/no-such-folder");
  QByteArray all;
  ASSERT_EQ(testenv::RunProgram(QStringLiteral(PELMO_SERVER_PATH), {QStringLiteral("--help")}, &all), 0);
  for (const QString &c : commands) {
    QByteArray out;
    EXPECT_EQ(testenv::RunProgram(QStringLiteral(PELMO_SERVER_PATH),
                                  {QStringLiteral("--data"), missing, c, QStringLiteral("--help")}, &out),
              0)
        << c.toStdString();
    // Each usage line starts with the program, the optional --data and the command's own name.
    EXPECT_TRUE(out.startsWith("Usage: pelmo-server [--data DIR] " + c.toUtf8())) << out.toStdString();
    // The overall --help lists each command indented by two spaces and followed by a space, so a
    // name that only appears inside another word does not count.
    EXPECT_TRUE(all.contains("  " + c.toUtf8() + " ")) << c.toStdString() << " is missing from --help";
  }
  EXPECT_FALSE(QFile::exists(missing));
}

} // namespace
