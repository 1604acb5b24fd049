// pelmo-tool config on a data directory holding a new-layout and then a
// legacy-layout pelmo.ini.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include "support/configbuilder.h"
#include "support/testenv.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Path of the configuration file in the current test data directory. Each test reads it after the
// tool has run to show that the bytes did not change, or that the file was never created.
QString IniPath() { return testenv::DataDir() + QStringLiteral("/pelmo.ini"); }

// Holds one run of the tool. The code starts at -1 rather than the 0 that the tests require, and
// both output streams are decoded from UTF-8.
struct ToolRun {
  int code = -1;
  QString out;
  QString err;
};

// Puts "config" in front of any extra arguments. For example, RunConfig({"--verbose"}) runs the
// tool as "config --verbose" and captures stdout and stderr separately.
ToolRun RunConfig(const QStringList &extra = {})
{
  QByteArray out, err;
  ToolRun r;
  r.code = testenv::RunTool(QStringList{QStringLiteral("config")} + extra, &out, &err);
  r.out = QString::fromUtf8(out);
  r.err = QString::fromUtf8(err);
  return r;
}

// Checks that each expected text ends some output line and that the texts appear in the given
// order, with any other lines allowed between them. A text may also be the tail of a longer line.
// A missing text is reported with the whole output and does not move the search start, so later
// texts are still looked for after the last one found.
void ExpectLinesInOrder(const QString &out, const QStringList &lines)
{
  qsizetype from = 0;
  for (const QString &line : lines) {
    const qsizetype at = out.indexOf(line + QLatin1Char('\n'), from);
    EXPECT_GE(at, 0) << "missing or out of order: " << line.toStdString() << "\n--- output ---\n"
                     << out.toStdString();
    // The search start moves to the newline just matched, so the next expected line has to come
    // after this one.
    if (at >= 0)
      from = at + line.size();
  }
}

// Runs the command twice in one data directory, first on the new-layout fixture and then on the
// legacy one. Each run must succeed, print the listed lines in order and leave the file byte for
// byte as it was written.
TEST(ConfigTool, ShowsBothLayoutsAndLeavesTheFileAlone)
{
  testenv::NewDataDir();

  // ---- new layout ----
  QByteArray bytes = testenv::ReadFile(testenv::FixturePath(QStringLiteral("config-new.ini")));
  // Stops the test if the fixture is missing, so that output is never compared against an empty
  // configuration.
  ASSERT_FALSE(bytes.isEmpty());
  testenv::WriteDataFile(QStringLiteral("pelmo.ini"), bytes);
  ToolRun r = RunConfig();
  // Stops here on a non-zero exit because the line checks would be meaningless; stderr is printed
  // to explain the failure.
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  // Only a subset of each section is listed. For example, "Auditors (3)" is followed by just its
  // first entry, so the other entries are checked separately.
  ExpectLinesInOrder(r.out, {
      QStringLiteral("Layout:             cfNew"),
      QStringLiteral("Company:            Dunmark General"),
      QStringLiteral("  Host:             https://audit.dunmark.example"),
      QStringLiteral("  Sync method:      Standalone (2)"),
      QStringLiteral("Moment method:      Five Moments Method (1)"),
      QStringLiteral("Facilities (3)"),
      QStringLiteral("  0. \"North General Hospital\"  ID 1  position 43.25, -79.5  units 2"),
      QStringLiteral("      0. \"ICU\"  ID 10  goal 80  observed 12"),
      QStringLiteral("      1. \"Ward 3\"  ID 11  goal 60  observed 0"),
      QStringLiteral("  1. \"South Clinic\"  ID 2  position 0, 0  units 1"),
      QStringLiteral("      0. \"Day Surgery\"  ID 13  goal 60  observed 5"),
      QStringLiteral("  2. \"Annex\"  ID 0  position 0, 0  units 1"),
      QStringLiteral("      0. \"Lobby\"  ID 14  goal 60  observed 0"),
      QStringLiteral("Auditors (3)"),
      QStringLiteral("  0. \"alice\"  ID 12  full name \"Alice Smith\"  e-mail alice@dunmark.example  password hash cached  audits for others yes"),
      QStringLiteral("HCP types (4, the first is the placeholder)"),
      QStringLiteral("  0. \"Select an HCP ...\"  ID 0  provider index 0  type Standard  colour -"),
      QStringLiteral("  1. \"Nurse\"  ID 1  provider index 5  type Standard  colour #00FF00  \"Registered nurse\""),
      QStringLiteral("  2. \"Physician\"  ID 2  provider index 6  type Group  colour #0000FF"),
      QStringLiteral("  3. \"17\"  ID 3  provider index 17  type Standard  colour #FF0000"),
      QStringLiteral("Moments (5)"),
      QStringLiteral("  2. moment 5  ID 2  visible  \"AFT-ENV\"  \"After surroundings\""),
      QStringLiteral("  5. moment 5  ID 5  hidden  \"\"  \"\""),
      QStringLiteral("  Missed: \"Missed\"  shown no"),
      QStringLiteral("  Rub:    \"Sanitise\"  shown yes"),
      QStringLiteral("Indicator actions (2, offered: yes)"),
      QStringLiteral("  0. \"Remind of moment\"  ID 1  active yes  moments 1,4"),
      QStringLiteral("Notes (2)"),
      QStringLiteral("  1. ID 2  \"Patient in isolation\""),
      QStringLiteral("  Allow delete:     yes"),
      QStringLiteral("Audits waiting for upload: 2"),
  });
  // This entry is checked on its own, outside the ordered list; its full name is shown as the same
  // text as its name.
  EXPECT_TRUE(r.out.contains(QStringLiteral("\"bob\"  ID 7  full name \"bob\"")));
  EXPECT_FALSE(r.out.contains(QStringLiteral("Orphan")));
  // The check ignores case, so the fragment may not appear in either upper or lower case.
  EXPECT_FALSE(r.out.contains(QStringLiteral("4279EF"), Qt::CaseInsensitive));  // never the hash itself
  // The command only reads the file: the bytes on disk must equal those the test wrote.
  EXPECT_EQ(testenv::ReadFile(IniPath()), bytes);

  // ---- legacy layout in the same data directory ----
  bytes = testenv::ReadFile(testenv::FixturePath(QStringLiteral("config-legacy.ini")));
  ASSERT_FALSE(bytes.isEmpty());
  // Overwrites the same pelmo.ini, so this second run also shows that nothing left over from the
  // first run affects the output.
  testenv::WriteDataFile(QStringLiteral("pelmo.ini"), bytes);
  r = RunConfig();
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  ExpectLinesInOrder(r.out, {
      QStringLiteral("Layout:             cfLegacy"),
      QStringLiteral("Company:            Legacy Care"),
      QStringLiteral("  Sync method:      Email (1)"),
      QStringLiteral("Moment method:      Five Moments Method (1)"),
      QStringLiteral("Last user:          0 (\"alice\")"),
      QStringLiteral("Facilities (4)"),
      QStringLiteral("  0. \"Unassigned\"  ID 900000  position 0, 0  units 1"),
      QStringLiteral("      0. \"Unit A\"  ID 7  goal 50  observed 0"),
      QStringLiteral("  1. \"North\"  ID 900001  position 0, 0  units 2"),
      QStringLiteral("      0. \"ICU\"  ID 8  goal 70  observed 3"),
      QStringLiteral("      1. \"Ward 2\"  ID 9  goal 60  observed 0"),
      QStringLiteral("  2. \"north\"  ID 900002  position 0, 0  units 1"),
      QStringLiteral("  3. \"South\"  ID 900003  position 0, 0  units 1"),
      QStringLiteral("Auditors (2)"),
      QStringLiteral("  0. \"alice\"  ID 3  full name \"alice\"  e-mail -  password hash cached  audits for others no"),
      QStringLiteral("  3. \"Porter\"  ID 4  provider index 4  type Standard  colour #FF0000"),
      QStringLiteral("  1. moment 1  ID 1  visible  \"BEF-PAT/ENV\"  \"Before Initial Patient / Patient Environment Contact\""),
      QStringLiteral("  5. moment 5  ID 5  visible  \"AFT-ENV\"  \"After Contact with Patient Surroundings\""),
      QStringLiteral("  Missed: \"Not done\"  shown yes"),
      QStringLiteral("Indicator actions (0, offered: no)"),
      QStringLiteral("  0. ID 5  \"Wore jewellery\""),
      QStringLiteral("  Allow delete:     no"),
      QStringLiteral("Audits waiting for upload: 0"),
  });
  // The legacy file must not be rewritten in the new layout; its bytes stay as written.
  EXPECT_EQ(testenv::ReadFile(IniPath()), bytes);
}

// The command reads pelmo.ini and never writes it, not even to put it back: a
// program writing the file at the same moment must not have its change undone.
TEST(ConfigTool, NeverWritesTheFile)
{
  // The file is built in code and has no fixture, so the unknown type number is under the test's
  // control.
  testenv::NewDataDir();
  // an HCP type without a provider index, of a type number the program does not know
  const QString path = testenv::TConfigBuilder()
                           .Set("Appliance", "DeviceType", 1)
                           .Section("Options")
                           .Set("HCP", "4", "4")
                           .Set("HCP4", "Name", "Volunteer")
                           .Set("HCP4", "Type", 7)
                           .Write();
  // Byte snapshot taken before the run, for comparison after it.
  const QByteArray bytes = testenv::ReadFile(path);
#ifdef Q_OS_UNIX
  // On Unix the inode and modification time are recorded as well, because an unchanged byte
  // content alone would not show that no write happened.
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
#endif
  const ToolRun r = RunConfig();
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("  Device type:      Phone (this device: Desktop)\n"))) << r.out.toStdString();
  // A type number the program does not know is shown as the number.
  EXPECT_TRUE(r.out.contains(QStringLiteral("  1. \"Volunteer\"  ID 4  provider index 4  type 7  colour #FF0000\n")))
      << r.out.toStdString();
  EXPECT_EQ(testenv::ReadFile(path), bytes);
#ifdef Q_OS_UNIX
  struct stat after {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
  // If the file were written and then restored, the modification time would change; if it were
  // replaced by renaming a new copy, the inode would change. Both must stay equal, down to the
  // nanosecond.
  EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced by a rewritten copy
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
#endif
}

// With no pelmo.ini, the command still exits 0, shows the file as missing, reports empty lists and
// creates no file.
TEST(ConfigTool, MissingFileIsShownAndNotCreated)
{
  testenv::NewDataDir();
  const ToolRun r = RunConfig();
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("pelmo.ini (missing)")));
  EXPECT_TRUE(r.out.contains(QStringLiteral("Facilities (0)\n")));
  EXPECT_TRUE(r.out.contains(QStringLiteral("  Can audit:        no\n")));
  EXPECT_FALSE(QFile::exists(IniPath()));
}

// An unknown argument gives exit code 64, prints nothing on stdout and prints exactly one stderr
// line that names the argument.
TEST(ConfigTool, UnknownArgumentIsAUsageError)
{
  testenv::NewDataDir();
  const ToolRun r = RunConfig({QStringLiteral("--verbose")});
  EXPECT_EQ(r.code, 64);
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("--verbose")));

  QByteArray help;
  // The help text is checked separately: it must list the config command on its own indented line.
  ASSERT_EQ(testenv::RunTool({QStringLiteral("--help")}, &help), 0);
  EXPECT_TRUE(QString::fromUtf8(help).contains(QStringLiteral("  config\n")));
}

} // namespace
