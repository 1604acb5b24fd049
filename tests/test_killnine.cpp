// A device whose process dies at any moment (kill -9) while it saves audits and
// syncs them with a loopback pelmo-server loses nothing and uploads nothing
// twice. pelmo-tool autofill and sync are started and killed at random moments,
// many times; after each kill every audit file loads and pelmo.ini parses, and
// after one last complete sync the upload list holds no entry without its file,
// every audit is archived on the device and held once by the server.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>

#include "foundation/inifile.h"
#include "model/ruvoobjectunit.h"
#include "support/testenv.h"

#ifdef PELMO_SERVER_PATH
#include "test_server_process.h"

namespace {

constexpr int kMaxRounds = 100;
constexpr qint64 kTimeBudgetMs = 30000;

class KillNine : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_GT(server.Port(), 0) << "pelmo-server did not start";
    dataDir = testenv::NewDataDir();
    // every endpoint the device uses stays on loopback
    qputenv("PELMO_PUBLIC_IP_URL", (server.Url() + QStringLiteral("/ip.txt")).toUtf8());
    qputenv("PELMO_UPLOAD_URL", (server.Url() + QStringLiteral("/audit.htm")).toUtf8());
    qputenv("PELMO_PASSWORD", "alice-demo");
  }
  void TearDown() override { qunsetenv("PELMO_PASSWORD"); }

  QStringList SyncArgs() const
  {
    return {QStringLiteral("sync"), QStringLiteral("--user"), QStringLiteral("alice"), QStringLiteral("--host"),
            server.Url()};
  }
  static QStringList AutofillArgs(const QString &name)
  {
    return {QStringLiteral("autofill"), QStringLiteral("--name"), name, QStringLiteral("--auditor"),
            QStringLiteral("0")};
  }

  // Runs the tool and kills it (SIGKILL) after killAfterMs unless it ended by then.
  // Returns the time it ran; *killed tells whether it was killed.
  static qint64 RunAndKill(const QStringList &args, qint64 killAfterMs, bool *killed)
  {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral(PELMO_TOOL_PATH), args);
    p.waitForStarted(10000);
    *killed = !p.waitForFinished(static_cast<int>(std::max<qint64>(killAfterMs, 1)));
    if (*killed) {
      p.kill();
      p.waitForFinished(10000);
    }
    return timer.elapsed();
  }

  TIniDocument Config() const
  {
    TIniDocument d;
    d.SetBytes(testenv::ReadFile(dataDir + QStringLiteral("/pelmo.ini")));
    return d;
  }

  // What must hold after any kill: pelmo.ini is a whole configuration, and every
  // audit file (waiting or archived) loads completely.
  void ExpectConsistent(const char *when) const
  {
    SCOPED_TRACE(when);
    const QByteArray ini = testenv::ReadFile(dataDir + QStringLiteral("/pelmo.ini"));
    EXPECT_TRUE(ini.startsWith(QByteArray("\xFF\xFE", 2)));
    const TIniDocument doc = Config();
    EXPECT_TRUE(doc.SectionExists(QStringLiteral("Auditors")) && doc.SectionExists(QStringLiteral("Appliance")))
        << "pelmo.ini does not parse as the configuration";
    const QStringList audits =
        QDir(dataDir).entryList({QStringLiteral("*.ruvo"), QStringLiteral("*.bak")}, QDir::Files);
    for (const QString &file : audits) {
      TAuditObj reader(TAuditObjRole::AuditReader);
      const TComplianceObj result = reader.LoadFromStream(dataDir + QLatin1Char('/') + file);
      EXPECT_TRUE(result.Loaded) << file.toStdString();
      EXPECT_EQ(result.total.total, 150) << file.toStdString();
    }
  }

  TestServer server;
  QString dataDir;
};

TEST_F(KillNine, AuditsSurviveKillsWhileSavingAndSyncing)
{
  // The configuration arrives first, and gives the clean run times.
  bool killed = false;
  const qint64 syncMs = RunAndKill(SyncArgs(), 60000, &killed);
  ASSERT_FALSE(killed);
  ASSERT_TRUE(Config().SectionExists(QStringLiteral("Auditors"))) << "the first sync brought no configuration";
  const qint64 fillMs = RunAndKill(AutofillArgs(QStringLiteral("Kill-000")), 60000, &killed);
  ASSERT_FALSE(killed);

  const quint32 seed = QRandomGenerator::global()->generate();
  SCOPED_TRACE(testing::Message() << "random seed " << seed);
  QRandomGenerator random(seed);
  QElapsedTimer budget;
  budget.start();
  int kills = 0, rounds = 0;
  for (; rounds < kMaxRounds && budget.elapsed() < kTimeBudgetMs; ++rounds) {
    // Mostly saves, every third round a sync, each killed somewhere within its
    // clean run time (or let finish when it is quicker than the draw).
    const bool sync = rounds % 3 == 2;
    const qint64 clean = sync ? syncMs : fillMs;
    const qint64 killAfter = static_cast<qint64>(random.bounded(static_cast<quint32>(clean * 12 / 10 + 1)));
    const QString name = QStringLiteral("Kill-%1").arg(rounds + 1, 3, 10, QLatin1Char('0'));
    RunAndKill(sync ? SyncArgs() : AutofillArgs(name), killAfter, &killed);
    kills += killed ? 1 : 0;
    ExpectConsistent(qPrintable(QStringLiteral("after round %1 (%2 after %3 ms)")
                                    .arg(rounds + 1)
                                    .arg(sync ? QStringLiteral("sync") : name)
                                    .arg(killAfter)));
    if (HasFailure())
      break;
  }
  std::printf("[ killnine ] %d rounds, %d killed, seed %u\n", rounds, kills, seed);
  EXPECT_GE(kills, rounds / 3) << "too few runs were killed to mean anything";

  // One complete sync: everything waiting goes up, dead entries go away.
  RunAndKill(SyncArgs(), 60000, &killed);
  ASSERT_FALSE(killed);
  ExpectConsistent("after the last sync");
  const TIniDocument doc = Config();
  for (const QString &line : doc.ReadSectionValues(QStringLiteral("Audit Headers")))
    ADD_FAILURE() << "still waiting after a complete sync: " << line.toStdString();

  const QStringList waiting = QDir(dataDir).entryList({QStringLiteral("*.ruvo")}, QDir::Files);
  EXPECT_TRUE(waiting.isEmpty()) << waiting.join(QLatin1Char(' ')).toStdString();
  const QString held = server.AdminOut({QStringLiteral("audits")});
  const QStringList archived = QDir(dataDir).entryList({QStringLiteral("*.bak")}, QDir::Files);
  EXPECT_FALSE(archived.isEmpty());
  for (const QString &file : archived) {
    const QString session = QFileInfo(file).completeBaseName();
    EXPECT_EQ(held.count(session + QLatin1Char(' ')), 1) << session.toStdString() << "\n" << held.toStdString();
  }
  // Nothing reached the server that the device did not save.
  for (const QString &line : held.split(QLatin1Char('\n'))) {
    const qsizetype at = line.indexOf(QStringLiteral("Kill-"));
    if (at >= 0)
      EXPECT_TRUE(archived.contains(line.mid(at, 8) + QStringLiteral(".bak"))) << line.toStdString();
  }
}

} // namespace
#endif
