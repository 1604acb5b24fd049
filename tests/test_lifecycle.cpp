// Starting and finishing an audit session: the defaults a new session takes
// from pelmo.ini, what StartSession sets and clears, and the final save with
// its sync file and the autosave copy.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "foundation/datetimeunit.h"
#include "model/ruvoobjectunit.h"
#include "support/configbuilder.h"
#include "support/testenv.h"

namespace {

// The new layout: two auditors, one HCP type, five moments stored in [Appliance].
testenv::TConfigBuilder NewLayout(int lastUser)
{
  // Only two auditors are configured, with IDs 5 at position 0 and 6 at position 1. So a lastUser
  // of 1 selects ID 6, 7 is out of range, and -1 stores no selection. The [Appliance] MomentMethod
  // of 1 is what the defaults cases expect back as mmFive_Moments_Method.
  return testenv::TConfigBuilder()
      .Selections(lastUser, 1, 2)
      .Set("Appliance", "MomentMethod", 1)
      .Set("Options", "AllowDelete", 0)
      .Auditor(5, "alice")
      .Auditor(6, "bob")
      .HCPType(1, "Nurse", 1);
}

// The data directory is read on every call rather than cached, so a path built after NewDataDir()
// points into that case's fresh directory.
QString Path(const QString &name) { return testenv::DataDir() + QLatin1Char('/') + name; }

class Lifecycle : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Every test starts in an empty data directory, so files from an earlier test cannot satisfy
    // an existence check here.
    testenv::NewDataDir();
    now_ = QDateTime(QDate(2026, 3, 14), QTime(8, 5, 9));
    // The lambda captures this and reads now_ on each call, so every Now() in the test returns the
    // same instant. That is what lets NewSessionDefaults' Date, Time and StartTime be compared
    // with DateOf(Now()), TimeOf(Now()) and Now().
    PelmoClock::SetNowFunction([this] { return now_; });
  }
  // The clock is reset to an empty function, so no later test calls back into this destroyed
  // fixture.
  void TearDown() override { PelmoClock::SetNowFunction({}); }

  std::unique_ptr<TAuditObj> Open(const testenv::TConfigBuilder &config)
  {
    // The configuration is written before the object is built, because the checks read the
    // configured auditors from a freshly constructed object.
    config.Write();
    return std::make_unique<TAuditObj>();
  }

  // A session "Finish" with one completed observation and its autosave copy.
  std::unique_ptr<TAuditObj> SessionWithAutosave()
  {
    // With a stored selection of 0 the session starts with the first auditor.
    auto a = Open(NewLayout(0));
    TNewSession s = a->NewSessionDefaults();
    s.SessionName = QStringLiteral("Finish");
    a->StartSession(s);
    a->SetHCP(1, 1);
    a->SetMomentState(1, 1, true);
    a->SetWashState(1, wtRub, true);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return void and cannot be used in a
    // function that returns a pointer. The saved copy takes the session name plus the given
    // extension, as the next check shows.
    EXPECT_TRUE(a->SaveAudit(QStringLiteral(".ruvoautosave")));
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("Finish.ruvoautosave"))));
    return a;
  }

  QDateTime now_;
};

TEST_F(Lifecycle, NewSessionDefaultsComeFromTheConfiguration)
{
  struct Case {
    const char *name;
    testenv::TConfigBuilder config;
    int auditor;
    TMomentMethod method;
    qint32 autoStop;
  } cases[] = {
      {"stored auditor, moment method of the load", NewLayout(1), 1, mmFive_Moments_Method, 0},
      {"stored auditor out of range gives the first", NewLayout(7), 0, mmFive_Moments_Method, 0},
      {"no stored auditor gives the first", NewLayout(-1), 0, mmFive_Moments_Method, 0},
      {"[Audit Configuration] is the ordinal in the new layout",
       NewLayout(1).Set("Audit Configuration", "MomentMethod", 2).Set("Audit Configuration", "AutoStopTimer", 45), 1,
       mmTwo_Moments_Method, 45},
      {"an ordinal outside the methods gives four moments", NewLayout(1).Set("Audit Configuration", "MomentMethod", 7),
       1, mmFour_Moments_Method, 0},
      {"a legacy file counts moments",
       testenv::TConfigBuilder()
           .Set("Audit Configuration", "MomentMethod", 5)
           .Set("Audit Configuration", "AutoStopTimer", 30)
           .Auditor(1, "alice")
           .Set("HCP Types", "1", "Nurse"),
       0, mmFive_Moments_Method, 30},
      {"a legacy count of two",
       testenv::TConfigBuilder().Set("Audit Configuration", "MomentMethod", 2).Auditor(1, "alice"), 0,
       mmTwo_Moments_Method, 0},
  };
  // Each case gets its own data directory, so one case's pelmo.ini never feeds the next case's
  // defaults.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testenv::NewDataDir();
    auto a = Open(c.config);
    // The defaults are only read here; no session is started.
    const TNewSession s = a->NewSessionDefaults();
    EXPECT_EQ(s.Auditor, c.auditor);
    EXPECT_EQ(s.MomentMethod, c.method);
    EXPECT_EQ(s.AutoStopDuration, c.autoStop);
    EXPECT_EQ(s.Facility, a->Facility());
    EXPECT_EQ(s.PatientCareArea, a->PatientCareArea());
    EXPECT_EQ(s.Date, DateOf(Now()));
    EXPECT_EQ(s.Time, TimeOf(Now()));
    EXPECT_EQ(s.StartTime, Now());
    EXPECT_TRUE(s.SessionName.isEmpty());
  }
}

TEST_F(Lifecycle, StartSessionClearsTheOldSessionAndTakesEveryValue)
{
  auto a = Open(NewLayout(0));
  // The object is put into a non-default state first (page 3, a moment set, a comment, at least
  // one transaction), so that each reset below is shown by StartSession and not by construction.
  a->SetActivePage(3);
  a->SetMomentState(2, 1, true);
  a->SetComment(QStringLiteral("old session"));
  ASSERT_FALSE(a->Transactions().empty());

  TNewSession s = a->NewSessionDefaults();
  s.Auditor = 1;
  s.Facility = 4;
  s.PatientCareArea = 6;
  s.Date = EncodeDateTime(2026, 2, 1, 0, 0, 0, 0);
  s.Time = EncodeDateTime(1899, 12, 30, 7, 30, 0, 0);
  s.StartTime = EncodeDateTime(2026, 2, 1, 7, 31, 0, 0);
  s.MomentMethod = mmTwo_Moments_Method;
  s.AutoStopDuration = 90;
  s.SessionName = QStringLiteral("Ward 3");
  a->StartSession(s);

  EXPECT_EQ(a->Auditor(), 1);
  EXPECT_EQ(a->Facility(), 4);
  EXPECT_EQ(a->PatientCareArea(), 6);
  EXPECT_EQ(a->Date(), s.Date);
  EXPECT_EQ(a->Time(), s.Time);
  EXPECT_EQ(a->StartTime(), s.StartTime);
  EXPECT_EQ(a->MomentMethod(), mmTwo_Moments_Method);
  EXPECT_EQ(a->AutoStopDuration(), 90);
  EXPECT_EQ(a->Filename(), QStringLiteral("Ward 3"));
  // The active page returns to 1 from the 3 set above.
  EXPECT_EQ(a->ActivePage(), 1);
  EXPECT_TRUE(a->Comment().isEmpty());
  EXPECT_TRUE(a->Transactions().empty());
  // The record compares equal to a default-constructed one.
  EXPECT_TRUE(a->GetRecord(3, 2) == TAuditRecord{});
  // The configuration stays loaded.
  EXPECT_EQ(a->ObserverList().size(), 2u);

  // No name: the default session name of the auditor (ID 6), date and time.
  s.SessionName.clear();
  // With an empty SessionName the filename is generated. Auditor 1 is the second configured
  // auditor, ID 6, which is where the 0006 in the expected name comes from.
  a->StartSession(s);
  EXPECT_EQ(a->Filename(), QStringLiteral("H0006-26B01073000-0"));
}

TEST_F(Lifecycle, FinishSessionWritesBothFilesAndThenDropsTheAutosave)
{
  struct Case {
    const char *name;
    TSyncFileTime syncFile;
    bool syncFileWritten;
  } cases[] = {
      {"grid: the sync file at once", TSyncFileTime::Now, true},
      {"phone: the sync file at upload", TSyncFileTime::AtUpload, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testenv::NewDataDir();
    auto a = SessionWithAutosave();
    // Timer 1 is started so that finishing can be shown to stop it.
    a->SetTimeStart(1);

    // The third argument chooses whether the sync file is written now or left for upload; the
    // other two cases rely on its default.
    const TOpResult finished = a->FinishSession(smorvanta, QString(), c.syncFile);
    EXPECT_TRUE(finished.Ok) << qPrintable(finished.Error);
    EXPECT_EQ(finished.Path, Path(QStringLiteral("Finish.ruvo")));
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("Finish.ruvo"))));
    // The .larkspen file exists only in the TSyncFileTime::Now case.
    EXPECT_EQ(QFileInfo::exists(Path(QStringLiteral("Finish.larkspen"))), c.syncFileWritten);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("Finish.ruvoautosave"))));
    EXPECT_FALSE(a->IsTimerRunning(1));
    // The finished audit is counted once as waiting for sync.
    EXPECT_EQ(a->AuditsToSync(), 1);
  }
}

TEST_F(Lifecycle, FailedFinishKeepsTheAutosaveAndSaysWhy)
{
  struct Case {
    const char *name;
    QString blockedPath;  // made a folder, so that this file cannot be written
    QString logStart;
  } cases[] = {
      // "": the data directory is a plain file while the session finishes
      {"the audit file", QString(), QStringLiteral("Error Saving Configuration ")},
      {"the sync file", QStringLiteral("Finish.larkspen"), QStringLiteral("Error generating sync file ")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString dataDir = testenv::NewDataDir();
    auto a = SessionWithAutosave();
    // The session name is set again before the failing finish, so both cases look for files named
    // Finish.
    a->SetSessionName(QStringLiteral("Finish"));
    // A folder at the sync file's path blocks that one write. With no path, PELMO_DATA_DIR is
    // pointed at a plain file, so the audit file itself cannot be written.
    if (!c.blockedPath.isEmpty())
      ASSERT_TRUE(QDir().mkpath(Path(c.blockedPath)));
    else
      qputenv("PELMO_DATA_DIR", QFile::encodeName(testenv::WriteDataFile(QStringLiteral("not-a-folder"), "x")));

    // The log length is taken before the call, so only lines added by this FinishSession are
    // searched for the failure text.
    const qsizetype logged = a->Log().size();
    const TOpResult finished = a->FinishSession(smorvanta, QString());
    // The real data directory is restored at once, before the checks below and the next case read
    // it.
    qputenv("PELMO_DATA_DIR", QFile::encodeName(dataDir));
    EXPECT_FALSE(finished.Ok);
    EXPECT_FALSE(finished.Error.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("Finish.ruvoautosave"))));
    // The log still records the failure.
    const QStringList added = a->Log().mid(logged);
    bool found = false;
    // A match anywhere among the added lines is enough; the prefix is followed by the error
    // detail.
    for (const QString &line : added)
      found = found || line.startsWith(c.logStart);
    EXPECT_TRUE(found) << qPrintable(added.join(QLatin1Char('\n')));
  }
}

} // namespace
