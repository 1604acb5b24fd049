// The sync file: its text for a small session, the merge with an existing file,
// the Windows-1252 bytes, the regional decimal separator and the error line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <functional>
#include <memory>
#include <stdexcept>

#include "foundation/AppVersion.h"
#include "foundation/datetimeunit.h"
#include "model/ruvoobjectunit.h"
#include "support/initext.h"
#include "support/configbuilder.h"
#include "support/testenv.h"

namespace {

testenv::TConfigBuilder Config()
{
  // Two HCP types listed by name with matching legacy entries, one auditor at position 0 and one
  // facility with one unit.
  return testenv::TConfigBuilder()
      .Set("Appliance", "Company", "Test Clinic")
      .Set("Appliance", "Last User", 0)
      .Auditor(12, "alice")
      .HCPType(1, "Nurse", 1, testenv::TConfigBuilder::HCPListed::ByName)
      .HCPType(2, "Physician", 2, testenv::TConfigBuilder::HCPListed::ByName)
      .LegacyHCPType(1, "Nurse")
      .LegacyHCPType(2, "Physician")
      .Set("FACILITIES", "5", "North")
      .Unit(7, "ICU", 5);
}

// Splits on "\n" only, so each line keeps its "\r" and comparisons include it; a final "\n" gives
// one more empty element.
QList<QByteArray> Lines(const QByteArray &bytes) { return bytes.split('\n'); }

using testenv::SectionLines;

// Collects section names in file order: "[Notes1:1]\r" loses its "\r", then its first and last
// characters, giving "Notes1:1".
QList<QByteArray> SectionNames(const QByteArray &bytes)
{
  QList<QByteArray> out;
  // The line is taken by value so that chop can change it.
  for (QByteArray line : bytes.split('\n')) {
    if (line.endsWith('\r'))
      line.chop(1);
    if (line.startsWith('['))
      out << line.mid(1, line.size() - 2);
  }
  return out;
}

class SyncFile : public ::testing::Test {
protected:
  void SetUp() override
  {
    testenv::NewDataDir();
    Config().Write();
    PelmoClock::SetNowFunction([] { return QDateTime(QDate(2026, 1, 1), QTime(18, 0, 0)); });
  }
  void TearDown() override
  {
    PelmoClock::SetNowFunction({});
    // Restores the default locale that the decimal-separator test changes.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }

  static QString Path(const QString &name) { return testenv::DataDir() + QLatin1Char('/') + name; }

  // Two providers on page 1 (one of them without an HCP type) and one on page 2.
  static std::unique_ptr<TAuditObj> SmallSession()
  {
    // Page 1 holds a Nurse provider on items 1-4 with two completed items and an untyped provider
    // on items 5-8; page 2 holds a Physician provider on items 5-8.
    auto a = std::make_unique<TAuditObj>();
    a->ClearAll(true);
    a->SetAuditor(0);
    a->SetFacility(0);
    a->SetPatientCareArea(0);
    a->SetStartTime(EncodeDateTime(2026, 1, 1, 12, 0, 0, 0));
    a->SetID(42);
    a->SetPositionRec(TPositionRec{43.5, -79.25, true});
    a->SetSessionName(QStringLiteral("Ward 3.2"));
    // The "|" and the line break show up in the transaction line as "a/b c".
    a->SetComment(QStringLiteral("a|b\r\nc"));
    a->SetHCP(1, 1);
    a->SetHCPLetter(1, 'A');
    a->SetMomentState(1, 1, true);
    a->SetWashState(1, wtRub, true);
    a->SetTimeStart(1);
    // The item ends 30 s after it starts: 30 / 86400 of a day is 0.000347222, so in the data line
    // an end of 0.75 becomes 0.7503472222.
    a->SetTimeEnd(1, 30);
    a->SetNote(1, QStringLiteral("first\r\nsecond"));
    a->SetScratchPadNote(1, QStringLiteral("pad|x"));
    a->SetMomentState(2, 2, true);
    a->SetGloveState(2, true);
    a->SetNailsState(2, true);
    a->SetNote(2, QStringLiteral("n2"));
    a->SetMomentState(6, 4, true);  // completed, but its provider has no HCP type: not written
    a->SetWashState(6, wtWash, true);
    a->SetNote(6, QStringLiteral("hidden"));
    a->SetActivePage(2);
    a->SetHCP(5, 2);
    a->SetHCPLetter(5, 'B');
    a->SetMomentState(5, 5, true);
    a->SetWashState(5, wtWash, true);
    a->SetScratchPadNote(5, QStringLiteral("sp"));
    return a;
  }
};

TEST_F(SyncFile, SmallSessionGivesTheExpectedText)
{
  auto a = SmallSession();
  // The file is named after the session name and written in the data directory.
  const TOpResult converted = a->ConvertAuditToSync(smorvanta, QString(), mforvanta);
  EXPECT_TRUE(converted.Ok) << qPrintable(converted.Error);
  const QString path = converted.Path;
  EXPECT_EQ(path, Path(QStringLiteral("Ward 3.2.larkspen")));
  QByteArray expected = testenv::ReadFile(testenv::FixturePath(QStringLiteral("sync-small.larkspen")));
  ASSERT_FALSE(expected.isEmpty());
  // The fixture holds a placeholder for the application version, filled in here before comparing.
  expected.replace("<VERSION>", GetAppVersion().toLatin1());
  const QList<QByteArray> want = Lines(expected);
  const QList<QByteArray> got = Lines(testenv::ReadFile(path));
  // Comparing line by line reports the first differing line number; the counts are compared after
  // the loop.
  for (qsizetype i = 0; i < std::min(want.size(), got.size()); ++i)
    EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
  EXPECT_EQ(got.size(), want.size());
  // Nothing went to the log.
  for (const QString &line : a->Log())
    EXPECT_FALSE(line.startsWith(QStringLiteral("Error generating sync file")));
}

TEST_F(SyncFile, NameIsTheSessionNameWhateverDotsItHas)
{
  // Sessions that differ only after a "." keep sync files of their own.
  const struct {
    const char *session;
    const char *file;
  } cases[] = {
      {"Ward 3.1", "Ward 3.1.larkspen"},
      {"Ward 3.2", "Ward 3.2.larkspen"},
      {"Ward 3", "Ward 3.larkspen"},
      {"v2.0.final", "v2.0.final.larkspen"},
  };
  // Every file is written first and only then read, so a later session name could not have
  // overwritten an earlier file.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.session);
    auto a = SmallSession();
    a->SetSessionName(QString::fromUtf8(c.session));
    const TOpResult converted = a->ConvertAuditToSync(smorvanta, QString(), mforvanta);
    EXPECT_TRUE(converted.Ok) << qPrintable(converted.Error);
    EXPECT_EQ(converted.Path, Path(QString::fromUtf8(c.file)));
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.session);
    const QByteArray bytes = testenv::ReadFile(Path(QString::fromUtf8(c.file)));
    // The header records the full session name, dots included.
    EXPECT_TRUE(SectionLines(bytes, "Header").contains(QByteArray("Name=") + c.session));
  }
}

TEST_F(SyncFile, RealsUseTheRegionalDecimalSeparator)
{
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  auto a = SmallSession();
  const QByteArray bytes = testenv::ReadFile(a->ConvertAuditToSync(smorvanta, QString(), mforvanta).Path);
  const QList<QByteArray> header = SectionLines(bytes, "Header");
  // Created is the start time as a day number: .5 is the 12:00 start, and with the German locale
  // its separator is a comma.
  EXPECT_TRUE(header.contains("Created=46023,5"));
  EXPECT_TRUE(header.contains("Compliance=75"));
  EXPECT_EQ(SectionLines(bytes, "Position"), (QList<QByteArray>{"Latitude=43,5", "Longitude=-79,25"}));
  // The first data line has the start at .75 (the fixed 18:00 clock) and the end 30 s later, both
  // with comma separators, and the start time at .5.
  EXPECT_EQ(SectionLines(bytes, "Data").value(0),
            QByteArray("1:1=1|65|1|46023,75|46023,7503472222|0|0|0|0|0|0|1|0|0|0|0|0|0|46023,5|46023,75|"));
  EXPECT_EQ(SectionLines(bytes, "Transaction").value(0), QByteArray("0=1|0|19|a/b c|46023,75|"));
}

TEST_F(SyncFile, ExistingFileIsMergedAndKeepsItsBytes)
{
  // Windows-1252 text already on disk: é is E9, the euro sign 80.
  testenv::WriteDataFile(QStringLiteral("Ward 3.2.larkspen"),
                         "[Custom]\r\nKeep=caf\xE9 \x80\r\n\r\n"
                         "[Header]\r\nName=old name\r\nExtra=1\r\n\r\n"
                         "[Notes1:1]\r\n0=old0\r\n1=old1\r\n2=old2\r\n\r\n");
  auto a = SmallSession();
  const QByteArray bytes = testenv::ReadFile(a->ConvertAuditToSync(smorvanta, QString(), mforvanta).Path);
  // Sections already in the file keep their place, so the unknown Custom section stays first.
  EXPECT_EQ(SectionNames(bytes).value(0), QByteArray("Custom"));
  // Windows-1252 bytes from the old file come back unchanged.
  EXPECT_EQ(SectionLines(bytes, "Custom"), QList<QByteArray>{QByteArray("Keep=caf\xE9 \x80")});
  const QList<QByteArray> header = SectionLines(bytes, "Header");
  ASSERT_GE(header.size(), 3);
  // Existing keys are updated in place, keys the writer does not know stay, and new keys follow
  // them.
  EXPECT_EQ(header[0], QByteArray("Name=Ward 3.2"));
  EXPECT_EQ(header[1], QByteArray("Extra=1"));
  EXPECT_EQ(header[2], QByteArray("OS=Win64"));
  // The two-line note overwrites keys 0 and 1; key 2, from the old file, stays.
  EXPECT_EQ(SectionLines(bytes, "Notes1:1"), (QList<QByteArray>{"0=first", "1=second", "2=old2"}));

  // A second run with a shorter note: the line only the first run wrote stays.
  a->SetActivePage(1);
  a->SetNote(1, QStringLiteral("only"));
  const QByteArray again = testenv::ReadFile(a->ConvertAuditToSync(smorvanta, QString(), mforvanta).Path);
  // The one-line note only rewrites key 0, so key 1 from the first run stays with key 2.
  EXPECT_EQ(SectionLines(again, "Notes1:1"), (QList<QByteArray>{"0=only", "1=second", "2=old2"}));
  EXPECT_EQ(SectionNames(again), SectionNames(bytes));
}

// The text is made in one pass; an earlier file of the same sections and keys
// is simply replaced, which must give what merging into it gives: the text
// made with no earlier file at all.
TEST_F(SyncFile, AnEarlierFileOfTheSameLayoutGivesTheSameBytesAsNone)
{
  struct Case {
    const char *name;
    std::function<std::unique_ptr<TAuditObj>()> make;
  } cases[] = {
      {"small session", [] { return SmallSession(); }},
      {"full session",
       [] {
         auto a = SmallSession();
         a->SetSessionName(QStringLiteral("Full"));
         a->AutoFill();
         return a;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto a = c.make();
    // The clock is set again for each case because the second run below changes it.
    PelmoClock::SetNowFunction([] { return QDateTime(QDate(2026, 1, 1), QTime(18, 0, 0)); });
    const QString path = a->ConvertAuditToSync(smorvanta, QString(), mforvanta).Path;
    const QByteArray first = testenv::ReadFile(path);
    ASSERT_FALSE(first.isEmpty());

    // later: the clock's keys change, nothing else
    PelmoClock::SetNowFunction([] { return QDateTime(QDate(2026, 1, 2), QTime(9, 30, 0)); });
    // This overload also hands back the bytes it wrote.
    QByteArray written;
    ASSERT_TRUE(a->ConvertAuditToSync(smorvanta, QString(), mforvanta, written).Ok);
    const QByteArray over = testenv::ReadFile(path);
    EXPECT_EQ(written, over) << "the bytes handed back are the bytes written";
    // The clock-dependent keys differ between the two runs.
    EXPECT_NE(over, first);

    // With the file removed the same content is written from nothing, and it must equal the
    // overwrite.
    ASSERT_TRUE(QFile::remove(path));
    const QByteArray fresh = testenv::ReadFile(a->ConvertAuditToSync(smorvanta, QString(), mforvanta).Path);
    EXPECT_EQ(over, fresh);
  }
}

TEST_F(SyncFile, TextIsWindows1252WithQuestionMarksForTheRest)
{
  auto a = SmallSession();
  a->SetActivePage(1);
  // Characters that Windows-1252 can encode become their byte (é to E9, € to 80, Š to 8A, ™ to
  // 99); Ω and the emoji become one "?" each, U+0081 becomes the byte 81, and U+0080 becomes "?".
  a->SetNote(2, QStringLiteral("caf\u00E9 \u20AC \u0160 \u2122 \u03A9 \U0001F600 \u0081 \u0080"));
  const QByteArray bytes = testenv::ReadFile(a->ConvertAuditToSync(smorvanta, QString(), mforvanta).Path);
  EXPECT_EQ(SectionLines(bytes, "Notes1:2"), QList<QByteArray>{QByteArray("0=caf\xE9 \x80 \x8A \x99 ? ? \x81 ?")});
  // The file has no UTF-8 byte order mark.
  EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
}

TEST_F(SyncFile, SectionsDependOnQualifyingCellsAndSyncMethod)
{
  struct Case {
    const char *name;
    bool withCells;
    TSyncMethod method;
    TruvoOutputFileFormats format;
    QList<QByteArray> sections;
    QList<QByteArray> sync;
  } cases[] = {
      {"no qualifying cell", false, smorvanta, mforvanta, {"Transaction", "HCP Types"}, {}},
      {"e-mail", true, smEmail, mforvanta,
       {"Header", "Position", "Data", "Notes1:1", "ScratchPad1:1", "Notes1:2", "ScratchPad6:1", "Transaction",
        "HCP Types"},
       {}},
      {"standalone", false, smStandalone, mforvanta,
       {"Transaction", "Sync", "HCP Types"},
       {"Email=audits@clinic.example", "FileFormat=0"}},
      {"standalone, other format", false, smStandalone, mfjustCleanYourHands,
       {"Transaction", "Sync", "HCP Types"},
       {"Email=audits@clinic.example", "FileFormat=2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new data directory for each case, so no earlier file is merged into.
    testenv::NewDataDir();
    Config().Write();
    std::unique_ptr<TAuditObj> a;
    if (c.withCells) {
      a = SmallSession();
    } else {
      a = std::make_unique<TAuditObj>();
      a->SetSessionName(QStringLiteral("Plain"));
      a->SetMomentState(3, 1, true);  // completed, but no HCP type
      a->SetNote(3, QStringLiteral("not written"));
    }
    const TOpResult converted = a->ConvertAuditToSync(c.method, QStringLiteral("audits@clinic.example"), c.format);
    EXPECT_TRUE(converted.Ok) << qPrintable(converted.Error);
    const QString path = converted.Path;
    const QByteArray bytes = testenv::ReadFile(path);
    EXPECT_EQ(SectionNames(bytes), c.sections);
    EXPECT_EQ(SectionLines(bytes, "Sync"), c.sync);
    EXPECT_EQ(SectionLines(bytes, "HCP Types"), (QList<QByteArray>{"1=Nurse", "2=Physician"}));
    if (!c.withCells) {
      EXPECT_EQ(path, Path(QStringLiteral("Plain.larkspen")));
      // The Transaction section is expected to hold two lines here.
      EXPECT_EQ(SectionLines(bytes, "Transaction").size(), 2);
    }
  }
}

TEST_F(SyncFile, FailedWriteKeepsTheOldFileAndLogsTheStep)
{
  // The longest session name, in a data directory so deep that the sync file's
  // path is just within the system's limit (4095 bytes) and the temporary file
  // beside it, 7 bytes longer, cannot be named.
  const QString name = QString(TAuditObj::kMaxSessionNameLength, QLatin1Char('w'));
  const qsizetype fileLength = 1 + name.size() + 9;  // "/" name ".larkspen"
  QString deep = testenv::DataDir();
  // Adds 200-character directories while one more still leaves room for the file name within 4095.
  while (deep.size() + 201 + fileLength <= 4095)
    deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
  // Pads the last directory so the path is exactly 4092 long: "/" plus rest - 1 characters adds
  // rest; the temporary name, 7 longer at 4099, is then too long.
  if (const qsizetype rest = 4092 - fileLength - deep.size(); rest >= 2)
    deep += QLatin1Char('/') + QString(rest - 1, QLatin1Char('d'));
  ASSERT_TRUE(QDir().mkpath(deep));
  const QByteArray config = testenv::ReadFile(Path(QStringLiteral("pelmo.ini")));
  // Points the data directory at the deep path, and the configuration is copied there.
  qputenv("PELMO_DATA_DIR", QFile::encodeName(deep));
  {
    QFile ini(deep + QStringLiteral("/pelmo.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(config);
  }
  const QString path = deep + QLatin1Char('/') + name + QStringLiteral(".larkspen");
  ASSERT_GE(path.size(), 4089);
  ASSERT_LE(path.size(), 4095);
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("[Old]\r\nx=1\r\n\r\n");
  }
  auto a = SmallSession();
  a->SetSessionName(name);
  const QStringList before = a->Log();
  const TOpResult converted = a->ConvertAuditToSync(smorvanta, QString(), mforvanta);
  EXPECT_FALSE(converted.Ok);
  EXPECT_FALSE(converted.Error.isEmpty());
  EXPECT_EQ(converted.Path, path);
  // The failed write leaves the old file's bytes unchanged.
  EXPECT_EQ(testenv::ReadFile(path), QByteArray("[Old]\r\nx=1\r\n\r\n"));
  const QStringList added = a->Log().mid(before.size());
  ASSERT_EQ(added.size(), 1);
  // Exactly one log line is added, naming the path and the step UpdateFile.
  EXPECT_TRUE(added[0].startsWith(QStringLiteral("Error generating sync file ") + path +
                                  QStringLiteral(" [at: UpdateFile]=")));
}

TEST_F(SyncFile, UnreadableConfigurationIsLoggedAtItsStep)
{
  auto a = SmallSession();
  // pelmo.ini cannot be opened any more when its [HCP Types] are copied.
  const QString ini = Path(QStringLiteral("pelmo.ini"));
  ASSERT_TRUE(QFile::remove(ini));
  // A directory now stands in place of pelmo.ini, so it cannot be opened as a file.
  ASSERT_TRUE(QDir().mkpath(ini));
  const QStringList before = a->Log();
  const TOpResult converted = a->ConvertAuditToSync(smStandalone, QString(), mforvanta);
  EXPECT_FALSE(converted.Ok);
  const QString path = converted.Path;
  EXPECT_EQ(path, Path(QStringLiteral("Ward 3.2.larkspen")));
  // The failure comes before any file is written.
  EXPECT_FALSE(QFileInfo::exists(path));
  const QStringList added = a->Log().mid(before.size());
  ASSERT_EQ(added.size(), 1);
  EXPECT_TRUE(added[0].startsWith(QStringLiteral("Error generating sync file ") + path +
                                  QStringLiteral(" [at: hcptypes]=")))
      << qPrintable(added[0]);
}

TEST_F(SyncFile, UnreadableExistingFileReachesTheCaller)
{
  // A directory at the sync file's path makes the existing file unreadable, so the error comes at
  // the very first step.
  QDir().mkpath(Path(QStringLiteral("Ward 3.2.larkspen")));
  auto a = SmallSession();
  const QStringList before = a->Log();
  const TOpResult converted = a->ConvertAuditToSync(smorvanta, QString(), mforvanta);
  EXPECT_FALSE(converted.Ok);
  EXPECT_TRUE(converted.Error.startsWith(QStringLiteral("Cannot open ") + converted.Path)) << qPrintable(converted.Error);
  const QStringList added = a->Log().mid(before.size());
  ASSERT_EQ(added.size(), 1);
  EXPECT_TRUE(added[0].startsWith(QStringLiteral("Error generating sync file ") + converted.Path +
                                  QStringLiteral(" [at: start]=")))
      << qPrintable(added[0]);
}

} // namespace
