// pelmo.ini as the settings store: the lock between processes, files that are
// not configuration, leftovers of interrupted writes, and the parsed copy kept
// per process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <functional>
#include <vector>
#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "foundation/settingslock.h"
#include "model/ruvoobjectunit.h"
#include "support/configbuilder.h"
#include "support/testenv.h"

namespace {
constexpr int kChildWrites = 60;
const char *kChildDirVar = "PELMO_TEST_STORE_CHILD_DIR";
const char *kChildPrefixVar = "PELMO_TEST_STORE_CHILD_PREFIX";

// The configuration the store tests start from: [Options] AllowDelete=0.
testenv::TConfigBuilder NoDelete() { return testenv::TConfigBuilder().Set("Options", "AllowDelete", 0); }

QFileInfoList Matching(const QString &dir, const QString &pattern)
{
  return QDir(dir).entryInfoList({pattern}, QDir::Files | QDir::Hidden);
}
} // namespace

// Run only as a child of TwoProcessesSavingInParallelLoseNoEntry: enters
// kChildWrites audits into [Audit Headers], one open-change-write each.
TEST(SettingsStoreChild, EnterAudits)
{
  const QByteArray dir = qgetenv(kChildDirVar);
  if (dir.isEmpty())
    GTEST_SKIP() << "runs as a child process only";
  qputenv("PELMO_DATA_DIR", dir);
  const QString prefix = QString::fromUtf8(qgetenv(kChildPrefixVar));
  for (int k = 0; k < kChildWrites; ++k) {
    TMemIniFile ini(ConfigurationFilePath());
    ini.WriteString(QStringLiteral("Audit Headers"), prefix + QString::number(k), prefix + QString::number(k) + ".ruvo");
    ini.UpdateFile();
  }
}

// Run only as a child of IndexEntryNeverSeenWithoutItsFile: final saves of
// kChildWrites sessions, each entering [Audit Headers] and writing its file.
TEST(SettingsStoreChild, SaveAudits)
{
  const QByteArray dir = qgetenv(kChildDirVar);
  if (dir.isEmpty())
    GTEST_SKIP() << "runs as a child process only";
  qputenv("PELMO_DATA_DIR", dir);
  for (int k = 0; k < kChildWrites; ++k) {
    TAuditObj a;
    a.SetSessionName(QStringLiteral("Saved-%1").arg(k));
    a.SetMomentState(1, 1, true);
    ASSERT_TRUE(a.SaveAudit(QStringLiteral(".ruvo")));
  }
}

TEST(SettingsStore, TwoProcessesSavingInParallelLoseNoEntry)
{
  const QString dir = testenv::NewDataDir();
  NoDelete().Write();
  std::vector<std::unique_ptr<QProcess>> children;
  for (const char *prefix : {"A", "B"}) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildDirVar, dir);
    env.insert(kChildPrefixVar, prefix);
    p->setProcessEnvironment(env);
    p->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SettingsStoreChild.EnterAudits"});
    children.push_back(std::move(p));
  }
  for (auto &p : children) {
    ASSERT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardOutput().toStdString();
  }
  TMemIniFile ini(dir + "/pelmo.ini", TMemIniFile::iaReadOnly);
  EXPECT_EQ(ini.ReadSection("Audit Headers").size(), 2 * kChildWrites);
  EXPECT_TRUE(ini.ReadBool("Options", "AllowDelete", true) == false);
  EXPECT_TRUE(Matching(dir, ".pelmo.ini.lock").isEmpty());
}

TEST(SettingsStore, LockFileOfADeadProcessIsTakenOver)
{
  const QString dir = testenv::NewDataDir();
  NoDelete().Write();
  // QLockFile's layout: process id, application name, host name. No process has
  // an id above the kernel's limit, so the owner is gone.
  testenv::WriteDataFile(".pelmo.ini.lock",
                         "99999999\npelmo-tool\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  {
    TMemIniFile ini(ConfigurationFilePath());
    ini.WriteBool("Options", "AllowDelete", true);
    ini.UpdateFile();
  }
  TMemIniFile ini(ConfigurationFilePath(), TMemIniFile::iaReadOnly);
  EXPECT_TRUE(ini.ReadBool("Options", "AllowDelete", false));
  // Taken over and released: a lock that was only waited out would still be there.
  EXPECT_FALSE(QFileInfo::exists(dir + "/.pelmo.ini.lock"));
}

TEST(SettingsStore, UnreadableFileIsKeptBeforeAnythingWritesOverIt)
{
  QByteArray utf16NoBom;
  for (char c : QByteArray("[FACILITIES]\r\n1=North\r\n[Auditors]\r\n12=alice\r\n"))
    utf16NoBom.append(c).append('\0');
  QByteArray random;
  for (int i = 0; i < 512; ++i)
    random.append(static_cast<char>((i * 131 + 17) % 251));
  const struct {
    const char *what;
    QByteArray bytes;
    bool kept;
  } cases[] = {
      {"random bytes", random, true},
      {"UTF-16 that lost its byte-order mark", utf16NoBom, true},
      {"a text without a section", "just a line\r\n", true},
      {"an empty file", "", false},
      {"blank lines only", "\r\n\r\n", false},
      {"configuration", "[Options]\r\nAllowDelete=1\r\n", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const QString dir = testenv::NewDataDir();
    testenv::WriteDataFile("pelmo.ini", c.bytes);
    {
      TAuditObj device;  // saves the device settings into pelmo.ini
    }
    const QFileInfoList kept = Matching(dir, "pelmo.ini.unreadable-*");
    ASSERT_EQ(kept.size(), c.kept ? 1 : 0);
    TMemIniFile ini(ConfigurationFilePath(), TMemIniFile::iaReadOnly);
    EXPECT_TRUE(ini.SectionExists("Appliance"));
    if (c.kept) {
      EXPECT_EQ(testenv::ReadFile(kept.first().filePath()), c.bytes);
      EXPECT_TRUE(QRegularExpression("^pelmo\\.ini\\.unreadable-\\d{8}-\\d{6}$").match(kept.first().fileName()).hasMatch());
      EXPECT_TRUE(testenv::ReadFile(dir + "/startup.log").contains(kept.first().fileName().toUtf8()));
    }
  }
}

TEST(SettingsStore, FolderInPlaceOfTheFileIsAClearError)
{
  const QString dir = testenv::NewDataDir();
  QDir().mkpath(dir + "/pelmo.ini");
  try {
    TMemIniFile ini(dir + "/pelmo.ini");
    FAIL() << "opened a folder";
  } catch (const std::runtime_error &e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains("is a folder")) << e.what();
  }
  QByteArray out, err;
  const int rc = testenv::RunTool({"config"}, &out, &err);
  EXPECT_EQ(rc, 1) << err.toStdString();
  EXPECT_TRUE(err.contains("is a folder")) << err.toStdString();
  EXPECT_TRUE(QFileInfo(dir + "/pelmo.ini").isDir());
}

TEST(SettingsStore, LeftoverTemporaryFilesOlderThanAMinuteGoAtStart)
{
  const QString dir = testenv::NewDataDir();
  NoDelete().Write();
  const QDateTime old = QDateTime::currentDateTime().addSecs(-120);
  for (const char *name : {"pelmo.ini.aB3xYz", "pelmo.ini.Q9w8E7", "pelmo.ini.fresh1", "pelmo.ini.unreadable-20260101-101010",
                           "pelmo.ini.bak", "other.ini.aB3xYz"}) {
    const QString path = testenv::WriteDataFile(name, "x");
    if (QByteArray(name) != "pelmo.ini.fresh1") {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
  }
  {
    TAuditObj device;
  }
  QStringList left;
  for (const QFileInfo &fi : Matching(dir, "*.ini.*"))
    left << fi.fileName();
  left.sort();
  EXPECT_EQ(left, (QStringList{"other.ini.aB3xYz", "pelmo.ini.bak", "pelmo.ini.fresh1",
                               "pelmo.ini.unreadable-20260101-101010"}));
}

TEST(SettingsStore, IdenticalBytesAreNotWrittenAgain)
{
  const QString dir = testenv::NewDataDir();
  const QString path = NoDelete().Write();
  const QFileInfo before(path);
  const QDateTime written = before.lastModified();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(written.addSecs(-3600), QFileDevice::FileModificationTime));
  f.close();
  {
    TMemIniFile ini(path);
    ini.WriteBool("Options", "AllowDelete", false);  // the value it has
    ini.UpdateFile();
  }
  EXPECT_EQ(QFileInfo(path).lastModified(), written.addSecs(-3600));
  {
    TMemIniFile ini(path);
    ini.WriteBool("Options", "AllowDelete", true);
    ini.UpdateFile();
  }
  EXPECT_NE(QFileInfo(path).lastModified(), written.addSecs(-3600));
}

// Settings that are stored already cost neither the lock file nor a write: the
// lock file of a process that is gone, which any open for change takes over
// and removes, stays where it is until something changes.
TEST(SettingsStore, UnchangedSettingsTakeNoLockFile)
{
  struct Case {
    const char *name;
    std::function<void()> start;  // creates and releases the device's object
  };
  const std::vector<Case> cases{
      {"detected device type", [] { TAuditObj device; }},
      {"the window's device type", [] { TAuditObj device(TAuditObjRole::Device, dtTablet); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString dir = testenv::NewDataDir();
    c.start();  // the first start writes pelmo.ini
    const QString path = ConfigurationFilePath();
    const QByteArray before = testenv::ReadFile(path);
    const QString lock = testenv::WriteDataFile(".pelmo.ini.lock",
                                                "99999999\npelmo-tool\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    c.start();  // the next one changes nothing
    const QString url = TMemIniFile(path, TMemIniFile::iaReadOnly).ReadString("Appliance", "RemoteURL", "?");
    TMemIniFile::Update(path, [&](TIniDocument &ini) { ini.WriteString("Appliance", "RemoteURL", url); });
    EXPECT_TRUE(QFileInfo::exists(lock));
    EXPECT_EQ(testenv::ReadFile(path), before);
    // a change takes the lock (over) and is written
    TMemIniFile::Update(path, [](TIniDocument &ini) { ini.WriteBool("Options", "AllowDelete", true); });
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_TRUE(TMemIniFile(path, TMemIniFile::iaReadOnly).ReadBool("Options", "AllowDelete", false));
  }
}

TEST(SettingsStore, ParsedCopySeesEveryChangeOnDisk)
{
  // Writes in place (as another program might), of the same size and within one
  // clock tick, and atomic writes of this process: each is read back at once.
  const QString dir = testenv::NewDataDir();
  const QString path = dir + "/pelmo.ini";
  for (int round = 0; round < 20; ++round) {
    const QString value = QString::number(round % 10);
    testenv::TConfigBuilder().Set("Options", "Value", value).Write();
    {
      TMemIniFile ini(path, TMemIniFile::iaReadOnly);
      ASSERT_EQ(ini.ReadString("Options", "Value", "?"), value) << round;
    }
    {
      TMemIniFile ini(path);
      ini.WriteString("Options", "Value", "w" + value);
      ini.UpdateFile();
    }
    TMemIniFile ini(path, TMemIniFile::iaReadOnly);
    ASSERT_EQ(ini.ReadString("Options", "Value", "?"), "w" + value) << round;
  }
}

TEST(SettingsStore, IndexEntryNeverSeenWithoutItsFile)
{
  // A sync in another process takes the settings lock and drops every entry
  // whose file is missing as dead: holding the same lock, this process must
  // never find an entry of the saving child without its file.
  const QString dir = testenv::NewDataDir();
  testenv::TConfigBuilder().Set("Appliance", "Company", "Test Clinic").Auditor(1, "alice").Write();
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kChildDirVar, dir);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SettingsStoreChild.SaveAudits"});
  ASSERT_TRUE(child.waitForStarted(10000));
  // Each time pelmo.ini changes, this process takes the lock file as the other
  // process's sync would (at once, or not at all while the child holds it) and
  // looks at every entry.
  const QString ini = dir + "/pelmo.ini";
  QLockFile lock(TSettingsLock::LockFilePath(ini));
  QByteArray seen = testenv::ReadFile(ini);
  QStringList withoutFile;
  int looks = 0;
  while (!child.waitForFinished(0)) {
    const QByteArray now = testenv::ReadFile(ini);
    if (now == seen) {
      QThread::usleep(100);
      continue;
    }
    if (!lock.tryLock(0))
      continue;  // the change is looked at as soon as the child lets go
    seen = testenv::ReadFile(ini);
    QStringList entries;
    LoadAuditHeaders(entries);
    for (const QString &entry : entries) {
      const QString path = entry.section(QLatin1Char('='), 1);
      if (!QFileInfo(path).isFile() && !withoutFile.contains(entry))
        withoutFile << entry;
    }
    lock.unlock();
    ++looks;
  }
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
  EXPECT_TRUE(withoutFile.isEmpty()) << withoutFile.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(TMemIniFile(ini, TMemIniFile::iaReadOnly).ReadSection("Audit Headers").size(), kChildWrites);
  EXPECT_GT(looks, 0);
}
