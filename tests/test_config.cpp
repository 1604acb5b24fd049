// pelmo.ini and the catalogs of TAuditObj: both layouts, layout detection, the
// device settings, auditor lookups in the file, password hashes, the default
// session name, the system log and access from several threads.
#include <gtest/gtest.h>

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/inifile.h"
#include "foundation/pelmo.device.detection.h"
#include "foundation/ruvodeviceunit.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "model/ruvopasswordencryptionunit.h"
#include "support/configbuilder.h"
#include "support/testenv.h"

namespace {

using testenv::TConfigBuilder;

// Every test that reads back, breaks or backdates the configuration goes through this path. It
// sits inside the data directory that SetUp renews before each test.
QString IniPath() { return testenv::DataDir() + QStringLiteral("/pelmo.ini"); }

// The new layout with auditors 12 alice and 7 bob, nothing else.
TConfigBuilder AliceAndBob()
{
  // The Options section is one of the markers that makes detection choose cfNew (see the "options"
  // case in DetectConfigFormat). Auditor 12 is entry 0 of the catalog and auditor 7 is entry 1, so
  // tests below can use index 1 and ID 7 for the same user.
  return TConfigBuilder().Section("Options").Auditor(12, "alice").Auditor(7, "bob");
}

// Copies a fixture byte for byte into the data directory as pelmo.ini, before any TAuditObj is
// built. The object reads the file on construction, so the order matters.
void UseFixture(const QString &name)
{
  const QByteArray bytes = testenv::ReadFile(testenv::FixturePath(name));
  // An ASSERT inside a void helper returns only from the helper. The test then goes on against
  // whatever pelmo.ini holds, but the failure is still recorded.
  ASSERT_FALSE(bytes.isEmpty()) << name.toStdString();
  testenv::WriteDataFile(QStringLiteral("pelmo.ini"), bytes);
}

// Every catalog as text, one line per entry, to compare whole loads at once.
QStringList Describe(TAuditObj &obj)
{
  // The line order follows the catalog order. Facilities come with their units nested under them.
  // Because the tests compare whole lists with EXPECT_EQ, reordering any catalog fails them.
  QStringList out;
  // The three-string arg fills %1 to %3 in one pass. Each later arg(int) fills the lowest %n still
  // open, so SyncLogs lands in %4 and IndicatorActions in %5, both printed as 0 or 1.
  out << QStringLiteral("format %1 company %2 moments %3 synclogs %4 actions %5")
             .arg(EnumName(obj.ConfigFormat()), obj.Company(), EnumName(obj.MomentMethod()))
             .arg(obj.SyncLogs())
             .arg(obj.IndicatorActions());
  for (const auto &f : obj.FacilityList()) {
    // Latitude and longitude print as plain numbers, so a facility without a position shows "0 0".
    out << QStringLiteral("FAC %1 %2 %3 %4").arg(f->ID()).arg(f->Name()).arg(f->Position().Latitude).arg(f->Position().Longitude);
    for (const auto &u : f->PCAList)
      out << QStringLiteral("  PCA %1 %2 goal %3 observed %4").arg(u->ID()).arg(u->Name()).arg(u->Goal()).arg(u->Observed());
  }
  // The four-string arg fills %2 to %5 (name, full name, email, password). The last arg puts
  // AuditForOthers into %6 as 0 or 1.
  for (const auto &a : obj.ObserverList())
    out << QStringLiteral("AUD %1 %2|%3|%4|%5|%6")
               .arg(a->ID())
               .arg(a->Name(), a->FullName(), a->Email(), a->Password())
               .arg(a->AuditForOthers());
  for (const auto &h : obj.HCPTypeList())
    out << QStringLiteral("HCP %1 %2 pi %3 %4 %5 %6")
               .arg(h->ID())
               .arg(h->HCPName())
               .arg(h->ProviderIndex())
               .arg(h->Description(), EnumName(h->ProviderType()), h->Color());
  for (const auto &m : obj.MomentList())
    out << QStringLiteral("MOM %1 n%2 %3|%4 %5").arg(m->ID()).arg(m->Number()).arg(m->Abbreviation(), m->FullName()).arg(m->Visible());
  // CustomLabels is taken as a value; the three Show flags print as 0 or 1 before the three label
  // texts.
  const TCustomLabels l = obj.CustomLabels();
  out << QStringLiteral("LABELS %1 %2 %3 %4|%5|%6").arg(l.ShowMissed).arg(l.ShowRub).arg(l.ShowWash).arg(l.LabelMissed, l.LabelRub, l.LabelWash);
  // M1 to M5 print as one digit each, so "m10010" means M1 and M4 are set.
  for (const auto &ia : obj.IndicatorActionList())
    out << QStringLiteral("IA %1 %2 active %3 m%4%5%6%7%8")
               .arg(ia->ID())
               .arg(ia->Name())
               .arg(ia->Active())
               .arg(ia->M1()).arg(ia->M2()).arg(ia->M3()).arg(ia->M4()).arg(ia->M5());
  for (const auto &n : obj.ObservationNotesList())
    out << QStringLiteral("NOTE %1 %2").arg(n->ID()).arg(n->Note());
  return out;
}

// SetUp calls NewDataDir before each test. MissingFileGivesDefaults depends on pelmo.ini not being
// present unless the test writes it.
class ConfigTest : public ::testing::Test {
protected:
  void SetUp() override { testenv::NewDataDir(); }
};

// ---------------------------------------------------------------------------
// the two layouts

TEST_F(ConfigTest, NewLayoutLoadsEveryCatalog)
{
  UseFixture(QStringLiteral("config-new.ini"));
  // No load call is needed: constructing the object reads pelmo.ini, detects the layout and fills
  // every catalog.
  TAuditObj obj;

  // Facility 0 comes third because file order is kept, not ID order. The HCP placeholder with ID 0
  // is always first. The moment catalog is padded to five entries, the padding empty and hidden.
  EXPECT_EQ(Describe(obj),
            (QStringList{
                QStringLiteral("format cfNew company Dunmark General moments mmFive_Moments_Method synclogs 1 actions 1"),
                QStringLiteral("FAC 1 North General Hospital 43.25 -79.5"),
                QStringLiteral("  PCA 10 ICU goal 80 observed 12"),
                QStringLiteral("  PCA 11 Ward 3 goal 60 observed 0"),
                QStringLiteral("FAC 2 South Clinic 0 0"),
                QStringLiteral("  PCA 13 Day Surgery goal 60 observed 5"),
                QStringLiteral("FAC 0 Annex 0 0"),
                QStringLiteral("  PCA 14 Lobby goal 60 observed 0"),  // no [PCA14]: default goal
                QStringLiteral("AUD 12 alice|Alice Smith|alice@dunmark.example|42618F6A2D743151F5F953E6FF8DE498|1"),
                QStringLiteral("AUD 7 bob|bob|bob@%1||0").arg(GetVariable(21)),
                QStringLiteral("AUD 0 Carol|Carol|Carol@%1||0").arg(GetVariable(21)),
                QStringLiteral("HCP 0 Select an HCP ... pi 0  ptStandard "),
                QStringLiteral("HCP 1 Nurse pi 5 Registered nurse ptStandard #00FF00"),
                QStringLiteral("HCP 2 Physician pi 6  ptGroup #0000FF"),
                QStringLiteral("HCP 3 17 pi 17  ptStandard #FF0000"),  // [HCP] line without its section
                QStringLiteral("MOM 1 n1 BEF-PAT|Before patient contact 1"),
                QStringLiteral("MOM 2 n5 AFT-ENV|After surroundings 1"),
                QStringLiteral("MOM 3 n3 3|3 1"),
                QStringLiteral("MOM 4 n4 | 0"),  // padded to five
                QStringLiteral("MOM 5 n5 | 0"),
                QStringLiteral("LABELS 0 1 1 Missed|Sanitise|Wash"),
                QStringLiteral("IA 1 Remind of moment active 1 m10010"),
                QStringLiteral("IA 2 Coach active 0 m00000"),
                QStringLiteral("NOTE 1 Glove change"),
                QStringLiteral("NOTE 2 Patient in isolation"),
            }));

  const TAccountRec account = obj.Account();
  EXPECT_EQ(account.HostName, QStringLiteral("https://audit.dunmark.example"));
  EXPECT_EQ(account.SyncMethod, smStandalone);
  // Auditor() is a position in the auditor catalog, not an auditor ID. Here 1 is the second entry,
  // whose name matches CurrentLoggedInUser.
  EXPECT_EQ(obj.Auditor(), 1);
  EXPECT_EQ(obj.CurrentLoggedInUser(), QStringLiteral("bob"));
  EXPECT_TRUE(obj.GetOptions().AllowDelete);
  EXPECT_TRUE(obj.CanAudit());
  EXPECT_TRUE(obj.Log().contains(QStringLiteral("Config format detected=cfNew")));
  // Moment lookups go by catalog position, not by the moment's number.
  EXPECT_EQ(obj.GetMomentAbbreviation(2), QStringLiteral("AFT-ENV"));
  // Position 3 holds the moment numbered 3, whose abbreviation and name are both "3".
  EXPECT_EQ(obj.GetMomentName(3), QStringLiteral("3"));
  // Position 4 is padding, so its name is empty. Position 6 is past the end and also yields an
  // empty string rather than failing.
  EXPECT_EQ(obj.GetMomentName(4), QString());
  EXPECT_EQ(obj.GetMomentName(6), QString());
}

TEST_F(ConfigTest, LegacyLayoutLoadsEveryCatalog)
{
  UseFixture(QStringLiteral("config-legacy.ini"));
  TAuditObj obj;

  // In this layout facilities get IDs from 900000 upward in order of first appearance. "North" and
  // "north" become separate facilities. HCP types get provider index equal to ID and color
  // #FF0000. The five moment names are the built-in ones.
  EXPECT_EQ(Describe(obj),
            (QStringList{
                QStringLiteral("format cfLegacy company Legacy Care moments mmFive_Moments_Method synclogs 1 actions 0"),
                QStringLiteral("FAC 900000 Unassigned 0 0"),
                QStringLiteral("  PCA 7 Unit A goal 50 observed 0"),
                QStringLiteral("FAC 900001 North 0 0"),
                QStringLiteral("  PCA 8 ICU goal 70 observed 3"),
                QStringLiteral("  PCA 9 Ward 2 goal 60 observed 0"),
                QStringLiteral("FAC 900002 north 0 0"),  // facility names are case-sensitive
                QStringLiteral("  PCA 10 Ward 9 goal 60 observed 0"),
                QStringLiteral("FAC 900003 South 0 0"),
                QStringLiteral("  PCA 11  goal 60 observed 0"),
                // Of [AUD3] only the password hash a sign-in cached is read in this layout.
                QStringLiteral("AUD 3 alice|alice||ABCDEF|0"),
                QStringLiteral("AUD 4 carol|carol|||0"),
                QStringLiteral("HCP 0 Select an HCP ... pi 0  ptStandard "),
                QStringLiteral("HCP 1 Nurse pi 1  ptStandard #FF0000"),
                QStringLiteral("HCP 2 Physician pi 2  ptStandard #FF0000"),
                QStringLiteral("HCP 4 Porter pi 4  ptStandard #FF0000"),
                QStringLiteral("MOM 1 n1 BEF-PAT/ENV|Before Initial Patient / Patient Environment Contact 1"),
                QStringLiteral("MOM 2 n2 BEF-ASP|Before Aseptic Procedure 1"),
                QStringLiteral("MOM 3 n3 AFT-BFL|After Body Fluid Exposure Risk 1"),
                QStringLiteral("MOM 4 n4 AFT-PAT/ENV|After Patient / Patient Environment Contact 1"),
                QStringLiteral("MOM 5 n5 AFT-ENV|After Contact with Patient Surroundings 1"),
                QStringLiteral("LABELS 1 1 1 Not done|Rub|Wash"),
                QStringLiteral("NOTE 5 Wore jewellery"),
            }));
  // The legacy fixture's sync setting loads as smEmail, and AllowDelete stays false.
  EXPECT_EQ(obj.Account().SyncMethod, smEmail);
  EXPECT_FALSE(obj.GetOptions().AllowDelete);
  EXPECT_TRUE(obj.Log().contains(QStringLiteral("Config format detected=cfLegacy")));
  // The selection starts at facility 0 and unit 0, so the names are those of the first facility
  // and its first unit.
  EXPECT_EQ(obj.GetFacilityName(), QStringLiteral("Unassigned"));
  EXPECT_EQ(obj.GetPatientCareAreaName(), QStringLiteral("Unit A"));
}

// For the legacy MomentMethod, "2" gives two moments and "5" gives five. Any other value, a
// non-number, or no key at all gives four.
TEST_F(ConfigTest, LegacyMomentMethodMapping)
{
  struct Case {
    const char *value;  // [Audit Configuration] MomentMethod, nullptr: absent
    TMomentMethod method;
    QStringList names;  // GetMomentName(1..5)
  };
  // In the four-moment list the fifth name is empty. The two-moment case has names only at
  // positions 1 and 4 ("BEFORE" and "AFTER").
  const QStringList four{QStringLiteral("Before Initial Patient / Patient Environment Contact"),
                         QStringLiteral("Before Aseptic Procedure"), QStringLiteral("After Body Fluid Exposure Risk"),
                         QStringLiteral("After Patient / Patient Environment Contact"), QString()};
  QStringList five = four;
  five[4] = QStringLiteral("After Contact with Patient Surroundings");
  const Case cases[] = {
      {"2", mmTwo_Moments_Method, {QStringLiteral("BEFORE"), QString(), QString(), QStringLiteral("AFTER"), QString()}},
      {"5", mmFive_Moments_Method, five},
      {"3", mmFour_Moments_Method, four},
      {"1", mmFour_Moments_Method, four},
      {"x", mmFour_Moments_Method, four},
      {nullptr, mmFour_Moments_Method, four},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "absent");
    // The legacy HCP type and the Audit Configuration section make the file detect as cfLegacy.
    // Write replaces pelmo.ini on every pass, and a new object then reads it.
    TConfigBuilder config = TConfigBuilder().LegacyHCPType(1, "Nurse").Set("Audit Configuration", "Pages", 4);
    if (c.value)
      config.Set("Audit Configuration", "MomentMethod", c.value);
    config.Write();
    TAuditObj obj;
    EXPECT_EQ(obj.ConfigFormat(), cfLegacy);
    EXPECT_EQ(obj.MomentMethod(), c.method);
    QStringList names;
    for (int m = 1; m <= 5; ++m)
      names << obj.GetMomentName(m);
    EXPECT_EQ(names, c.names);
    // ASSERT here ends the whole test, not just this case, if the catalog is not padded to five.
    ASSERT_EQ(obj.MomentList().size(), 5u);
  }
  // With two moments the catalog still holds five entries, the empty ones hidden.
  TConfigBuilder().Set("Audit Configuration", "MomentMethod", 2).Write();
  TAuditObj two;
  EXPECT_EQ(two.MomentList()[0]->Abbreviation(), QStringLiteral("BEFORE"));
  EXPECT_EQ(two.MomentList()[3]->Abbreviation(), QStringLiteral("AFTER"));
  // Position 1 is padding in the two-moment layout, hence hidden; position 3 (fourth entry) is
  // "AFTER" and visible.
  EXPECT_FALSE(two.MomentList()[1]->Visible());
  EXPECT_TRUE(two.MomentList()[3]->Visible());
}

TEST_F(ConfigTest, MissingFileGivesDefaults)
{
  // With no pelmo.ini, no detection line is logged. ConfigFormat still reports cfNew.
  TAuditObj obj;
  EXPECT_EQ(obj.ConfigFormat(), cfNew);
  for (const QString &line : obj.Log())
    EXPECT_FALSE(line.startsWith(QStringLiteral("Config format detected"))) << line.toStdString();
  // The placeholder HCP type exists even without a file. So the HCP catalog never starts empty,
  // while facilities and auditors do.
  ASSERT_EQ(obj.HCPTypeList().size(), 1u);
  EXPECT_EQ(obj.HCPTypeList()[0]->HCPName(), QStringLiteral("Select an HCP ..."));
  ASSERT_EQ(obj.MomentList().size(), 5u);
  for (const auto &m : obj.MomentList()) {
    EXPECT_FALSE(m->Visible());
    EXPECT_TRUE(m->Abbreviation().isEmpty());
  }
  EXPECT_TRUE(obj.FacilityList().empty());
  EXPECT_TRUE(obj.ObserverList().empty());
  EXPECT_FALSE(obj.CanAudit());
  // Auditor() of -1 means no auditor is selected. CanAudit is false in that state.
  EXPECT_EQ(obj.Auditor(), -1);
  EXPECT_EQ(obj.GetFacilityName(), QString());
  EXPECT_EQ(obj.GetPatientCareAreaName(), QString());
  EXPECT_EQ(obj.GetOptions().AllowDelete, false);
}

TEST_F(ConfigTest, DetectConfigFormat)
{
  struct Case {
    const char *what;
    // The builder is held by value in the case table. Write is called on a const object, so it
    // must not change the builder.
    TConfigBuilder config;
    TConfigFormat format;
  };
  // FACILITIES or Options outweigh an Audit Configuration section. Legacy HCP types or a
  // lower-case section name mark the legacy layout. A file with only Appliance, or an empty file,
  // is new.
  const Case cases[] = {
      {"facilities", TConfigBuilder().Set("FACILITIES", "1", "A").Set("Audit Configuration", "Pages", 4), cfNew},
      {"options", TConfigBuilder().Set("Audit Configuration", "Pages", 4).Set("Options", "AllowDelete", 1), cfNew},
      {"HCP types", TConfigBuilder().LegacyHCPType(1, "Nurse"), cfLegacy},
      {"lower case", TConfigBuilder().Set("audit configuration", "Pages", 4), cfLegacy},  // names ignore case
      {"appliance only", TConfigBuilder().Set("Appliance", "Company", "X"), cfNew},
      {"empty", TConfigBuilder(), cfNew},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.config.Write();
    TAuditObj obj;
    // The construction entries are cleared first, so exactly one line proves DetectConfigFormat
    // logs once per call.
    obj.ClearLog();
    EXPECT_EQ(obj.DetectConfigFormat(), c.format);
    EXPECT_EQ(obj.Log(), QStringList{QStringLiteral("Config format detected=") + EnumName(c.format)});
  }
}

// ---------------------------------------------------------------------------
// device settings

TEST_F(ConfigTest, SaveConfigurationSettingsWritesTheDeviceKeys)
{
  {
    TAuditObj obj;
    obj.SetFacility(2);
    obj.SetPatientCareArea(3);
    obj.SetAuditor(1);
    obj.SetCurrentLoggedInUser(QStringLiteral("bob"));
    obj.SetMomentMethod(mmTwo_Moments_Method);
    // SetAccount writes the file itself, so no SaveConfigurationSettings call is needed before
    // reading it back.
    obj.SetAccount(TAccountRec{QStringLiteral("https://host.example"), smEmail, dtPhone});  // saves
    TMemIniFile ini(IniPath());
    // ReadSection returns key names in file order. This pins the order SaveConfigurationSettings
    // writes them in.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Appliance")),
              (QStringList{QStringLiteral("RemoteURL"), QStringLiteral("MomentMethod"), QStringLiteral("Facility"),
                           QStringLiteral("PatientCareArea"), QStringLiteral("Last User"),
                           QStringLiteral("Current User"), QStringLiteral("SyncMethod"),
                           QStringLiteral("DeviceType")}));
    // Enumerations are stored as integers: smEmail is written as 1 and dtPhone as 1 in this test's
    // expectations.
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("Appliance")),
              (QStringList{QStringLiteral("RemoteURL=https://host.example"), QStringLiteral("MomentMethod=2"),
                           QStringLiteral("Facility=2"), QStringLiteral("PatientCareArea=3"),
                           QStringLiteral("Last User=1"), QStringLiteral("Current User=bob"),
                           QStringLiteral("SyncMethod=1"), QStringLiteral("DeviceType=1")}));
  }
  // A second object built after the first is gone reads every saved selection back. This shows the
  // write reached the file, not just memory.
  TAuditObj again;
  EXPECT_EQ(again.Account().HostName, QStringLiteral("https://host.example"));
  EXPECT_EQ(again.Account().SyncMethod, smEmail);
  EXPECT_EQ(again.Auditor(), 1);
  EXPECT_EQ(again.CurrentLoggedInUser(), QStringLiteral("bob"));
  EXPECT_EQ(again.MomentMethod(), mmTwo_Moments_Method);
}

TEST_F(ConfigTest, FileWrittenByTheProgramReadsBackUnchanged)
{
  UseFixture(QStringLiteral("config-new.ini"));
  QStringList original;
  {
    // The first object loads the fixture and then rewrites it in the program's own form.
    TAuditObj first;  // saves the device settings on construction and destruction
    original = Describe(first);
  }
  const QByteArray written = testenv::ReadFile(IniPath());
  // The rewritten file begins with the bytes FF FE, the UTF-16 little-endian byte-order mark.
  // DecodeBytes is used instead of reading it as UTF-8.
  ASSERT_TRUE(written.startsWith(QByteArray("\xFF\xFE", 2)));
  const QString text = TIniDocument::DecodeBytes(written);
  // Sections are written with CRLF line ends and a blank line after each section, and keys keep
  // their file order (1, 2, 0).
  EXPECT_TRUE(text.contains(QStringLiteral("[FACILITIES]\r\n1=North Hospital\r\n2=South Clinic\r\n0=Annex\r\n\r\n")));
  EXPECT_FALSE(text.contains(QLatin1Char(';')));  // comments are not kept
  {
    TAuditObj second;
    EXPECT_EQ(Describe(second), original);
  }
  // Loading and saving a file the program wrote yields the same bytes. A second save changes
  // nothing.
  EXPECT_EQ(testenv::ReadFile(IniPath()), written);
}

TEST_F(ConfigTest, SaveConfigurationSettingsRaisesWhenTheFileCannotBeWritten)
{
  TAuditObj obj;
  // A directory where pelmo.ini should be: the file cannot be replaced.
  QFile::remove(IniPath());
  // A directory at the file's path makes the replacement fail, so the save has to report an error
  // instead of silently keeping old data.
  ASSERT_TRUE(QDir().mkpath(IniPath()));
  EXPECT_THROW(obj.SaveConfigurationSettings(), std::runtime_error);
  // SetAccount saves as part of its work, so it throws the same runtime_error as
  // SaveConfigurationSettings.
  EXPECT_THROW(obj.SetAccount(TAccountRec{}), std::runtime_error);
  // The directory is removed so nothing else in the data directory sees it.
  QDir(IniPath()).removeRecursively();
}

TEST_F(ConfigTest, ReloadKeepsFacilityAndUnitInMemory)
{
  UseFixture(QStringLiteral("config-new.ini"));
  TAuditObj obj;
  // Whatever the fixture holds, construction starts with facility 0 selected.
  EXPECT_EQ(obj.Facility(), 0);  // construction resets the selection
  obj.SetFacility(1);
  obj.SetPatientCareArea(0);
  obj.SetAuditor(0);
  // Reload rereads the file but keeps the facility and unit chosen in memory. Facility 1, unit 0
  // gives the second facility's first unit.
  obj.Reload();
  EXPECT_EQ(obj.Facility(), 1);
  EXPECT_EQ(obj.PatientCareArea(), 0);
  EXPECT_EQ(obj.GetPatientCareAreaName(), QStringLiteral("Day Surgery"));
  // The auditor is not kept: it goes back to the Last User value read from the file, overriding
  // the SetAuditor(0) above.
  EXPECT_EQ(obj.Auditor(), 1);  // Last User from the file
}

TEST_F(ConfigTest, ConstructionLogsDeviceFactsAndAppliesTheDetectedDeviceType)
{
  struct Case {
    // Captions by value: absent is logged as Tablet, 1 as Phone, 0 as Desktop.
    int deviceType;  // [Appliance] DeviceType, -1: absent
    const char *caption;
  };
  const Case cases[] = {{-1, "Tablet"}, {1, "Phone"}, {0, "Desktop"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.caption);
    // An empty Appliance section is written even when DeviceType is absent, so the file exists and
    // is read.
    TConfigBuilder config = TConfigBuilder().Section("Appliance");
    if (c.deviceType >= 0)
      config.Set("Appliance", "DeviceType", c.deviceType);
    config.Write();
    TAuditObj obj;
    QStringList names;
    QString deviceType;
    for (const QString &line : obj.Log()) {
      // section(0, 0) keeps the text before the first '='. section(1) keeps everything after it,
      // so values containing '=' stay whole.
      const QString name = line.section(QLatin1Char('='), 0, 0);
      names << name;
      if (name == QStringLiteral("Device Type"))
        deviceType = line.section(QLatin1Char('='), 1);
    }
    // The log order is fixed: detection first, then the device facts, and OS last.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Config format detected"), QStringLiteral("App Version"),
                                  QStringLiteral("Architecture"), QStringLiteral("Platform"),
                                  QStringLiteral("OS Version Major"), QStringLiteral("OS Version Minor"),
                                  QStringLiteral("OS Build"), QStringLiteral("MAC"), QStringLiteral("Device Name"),
                                  QStringLiteral("Device Type"), QStringLiteral("OS")}));
    // The logged Device Type is the one configured in the file, not the detected one. Detection is
    // applied only after logging.
    EXPECT_EQ(deviceType, QLatin1String(c.caption));
    // Only a 64-bit build logs "OS=64 bit".
    EXPECT_TRUE(obj.Log().contains(QStringLiteral("OS=64 bit")));
    EXPECT_EQ(obj.Account().AuditDeviceType, DetectDeviceType());
    TMemIniFile ini(IniPath());
    // After construction the file holds the detected type, whatever DeviceType it had before.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Appliance"), QStringLiteral("DeviceType"), -1),
              static_cast<int>(DetectDeviceType()));
  }
}

// ---------------------------------------------------------------------------
// auditors and passwords

TEST_F(ConfigTest, AuditorLookupInTheFileIsCaseSensitive)
{
  // a key that is not a number, a line given twice
  TConfigBuilder()
      .Section("Options")
      .Auditor(12, "alice")
      .Set("Auditors", "abc", "Bob")
      .Auditor(5, "carol")
      .Append("Auditors", "5", "carol")
      .Write();
  // Catalog order is alice (0), the "abc" entry (1), carol (2). The appended duplicate line does
  // not add a fourth lookup result.
  TAuditObj obj;
  struct Case {
    const char *user;
    int index;
    int id;
  };
  // File lookups compare names exactly, with no case folding and no trimming. A key that is not a
  // number still has an index but gives ID -1. A duplicate resolves to its first position, 2.
  const Case cases[] = {
      {"alice", 0, 12}, {"Alice", -1, -1}, {" alice", -1, -1}, {"Bob", 1, -1},  // key not a number
      {"carol", 2, 5},  {"", -1, -1},      {"dave", -1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(obj.FindAuditorIndexByUsername(QLatin1String(c.user)), c.index);
    EXPECT_EQ(obj.FindAuditorIDByUsername(QLatin1String(c.user)), c.id);
  }
  // The catalog lookup ignores case.
  ASSERT_NE(obj.GetAuditorByName(QStringLiteral("Alice")), nullptr);
  // Unlike the file lookups, GetAuditorByName ignores letter case, so "ALICE" finds ID 12.
  EXPECT_EQ(obj.GetAuditorByName(QStringLiteral("ALICE"))->ID(), 12);
  EXPECT_EQ(obj.GetAuditorByName(QStringLiteral("dave")), nullptr);
  // Catalog IDs of a non-numeric key are 0.
  EXPECT_EQ(obj.GetAuditorID(1), 0);
  // GetAuditorIndex maps an ID to a catalog position; ID 5 is the third entry.
  EXPECT_EQ(obj.GetAuditorIndex(5), 2);
  EXPECT_EQ(obj.GetAuditorNameByID(12), QStringLiteral("alice"));
  EXPECT_EQ(obj.GetAuditorNameByID(99), QString());
  EXPECT_EQ(obj.GetAuditorIndex(99), -1);
  // Out-of-range positions give an empty name, ID 0 or nullptr, never an exception.
  EXPECT_EQ(obj.GetAuditorName(4), QString());
  EXPECT_EQ(obj.GetAuditorID(-1), 0);
  EXPECT_EQ(obj.GetAuditorByIndex(4), nullptr);
}

TEST_F(ConfigTest, GetCurrentAuditorSelectsByUserName)
{
  AliceAndBob().Write();
  TAuditObj obj;
  // With no auditor selected, an empty user name selects nothing.
  EXPECT_EQ(obj.GetCurrentAuditor(QString()), nullptr);
  ASSERT_NE(obj.GetCurrentAuditor(QStringLiteral("bob")), nullptr);
  // Giving a name that exists selects that auditor, and Auditor() becomes its catalog position.
  EXPECT_EQ(obj.Auditor(), 1);
  // Once selected, the user name does not change the selection.
  EXPECT_EQ(obj.GetCurrentAuditor(QStringLiteral("alice"))->Name(), QStringLiteral("bob"));
  obj.SetAuditor(5);
  // A selected position past the end of the catalog yields nullptr, whatever name is passed.
  EXPECT_EQ(obj.GetCurrentAuditor(QStringLiteral("alice")), nullptr);
}

TEST_F(ConfigTest, CacheAuditorPassword)
{
  AliceAndBob().Write();
  TAuditObj obj;
  const QString hash = EncryptPassword(QStringLiteral("secret"));

  // The hash is stored in the catalog entry and written to the section named AUD plus the
  // auditor's ID (AUD7). No section is written for other auditors.
  obj.CacheAuditorPassword(QStringLiteral("bob"), hash);
  EXPECT_EQ(obj.GetAuditorByIndex(1)->Password(), hash);
  EXPECT_EQ(obj.GetAuditorByIndex(0)->Password(), QString());
  {
    TMemIniFile ini(IniPath());
    EXPECT_EQ(ini.ReadString(QStringLiteral("AUD7"), QStringLiteral("Password"), QString()), hash);
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("AUD12")));
  }

  // Nothing changes for an empty hash, an empty user or an unknown user.
  const QByteArray before = testenv::ReadFile(IniPath());
  obj.CacheAuditorPassword(QStringLiteral("alice"), QString());
  obj.CacheAuditorPassword(QString(), hash);
  // The user name must match case exactly here, unlike GetAuditorByName, so "Alice" is ignored.
  obj.CacheAuditorPassword(QStringLiteral("Alice"), hash);
  EXPECT_EQ(testenv::ReadFile(IniPath()), before);
  EXPECT_EQ(obj.GetAuditorByIndex(0)->Password(), QString());

  // A reload of the new layout reads the cached hash back.
  TAuditObj fresh;
  // A new object reads the cached hash from [AUD7] back into the catalog.
  EXPECT_EQ(fresh.GetAuditorByName(QStringLiteral("bob"))->Password(), hash);
}

// Off-line sign-in on a legacy device: the hash a sign-in cached survives every reload.
TEST_F(ConfigTest, LegacyLayoutKeepsTheCachedPasswordHash)
{
  UseFixture(QStringLiteral("config-legacy.ini"));
  const QString hash = EncryptPassword(QStringLiteral("carol-secret"));
  {
    TAuditObj obj;
    EXPECT_EQ(obj.GetAuditorByName(QStringLiteral("carol"))->Password(), QString());
    obj.CacheAuditorPassword(QStringLiteral("carol"), hash);
    EXPECT_EQ(obj.GetAuditorByName(QStringLiteral("carol"))->Password(), hash);
    // Reload rereads the legacy file, which keeps the hash just written. The in-memory value
    // therefore survives.
    obj.Reload();
    EXPECT_EQ(obj.GetAuditorByName(QStringLiteral("carol"))->Password(), hash);
  }
  TAuditObj restarted;
  EXPECT_EQ(restarted.ConfigFormat(), cfLegacy);
  // The restarted object must still detect the legacy layout. Caching a password must not add
  // markers that switch it to cfNew. The hash is compared ignoring letter case.
  EXPECT_EQ(restarted.GetAuditorByName(QStringLiteral("carol"))->Password().toUpper(),
            EncryptPassword(QStringLiteral("carol-secret")).toUpper());
  // Other auditors' hashes from the fixture are left as they were.
  EXPECT_EQ(restarted.GetAuditorByName(QStringLiteral("alice"))->Password(), QStringLiteral("ABCDEF"));
}

// Only the device's own object writes its settings into pelmo.ini; an object
// made to read an audit leaves the file alone, bytes and time, from creation
// to release, whatever the audit it reads holds.
TEST_F(ConfigTest, AuditReaderNeverWritesTheConfiguration)
{
  UseFixture(QStringLiteral("config-new.ini"));
  // An audit whose selections differ from the device's.
  QString audit;
  {
    // The writer also uses the reader role, so saving its audit cannot touch pelmo.ini before the
    // bytes are captured.
    TAuditObj writer(TAuditObjRole::AuditReader);
    writer.SetAuditor(1);
    writer.SetFacility(1);
    writer.SetPatientCareArea(0);
    writer.SetMomentMethod(mmTwo_Moments_Method);
    writer.SetMomentState(1, 1, true);
    audit = testenv::DataDir() + QStringLiteral("/other.ruvo");
    writer.SavetoStream(audit);
  }
  const QByteArray before = testenv::ReadFile(IniPath());
  // The modification time is set an hour back. Any rewrite, even with the same bytes, would move
  // it forward.
  const QDateTime stamp = QDateTime::currentDateTime().addSecs(-3600);
  auto backdate = [&] {
    QFile f(IniPath());
    // These ASSERTs return only from the lambda. A failure is still recorded for the test.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
  };
  backdate();
  {
    TAuditObj reader(TAuditObjRole::AuditReader);
    EXPECT_EQ(reader.Role(), TAuditObjRole::AuditReader);
    // The reader still detects the device type, but only in memory.
    EXPECT_EQ(reader.Account().AuditDeviceType, DetectDeviceType()) << "detected, in memory only";
    EXPECT_TRUE(reader.LoadFromStream(audit).Loaded);
    EXPECT_EQ(reader.Auditor(), 1);
    (void)reader.GetCurrentAuditor(QString());
    (void)reader.GetAuditsToSync();
  }
  EXPECT_EQ(testenv::ReadFile(IniPath()), before);
  // Both the bytes and the time must be unchanged after the reader is destroyed.
  EXPECT_EQ(QFileInfo(IniPath()).lastModified(), stamp);

  // The device's own object stores its settings (when they changed).
  {
    TAuditObj device;
    EXPECT_EQ(device.Role(), TAuditObjRole::Device);
    // The device-role object saves on destruction because its selection changed. The new Last User
    // value confirms the write.
    device.SetAuditor(1);
  }
  EXPECT_NE(QFileInfo(IniPath()).lastModified(), stamp);
  TMemIniFile ini(IniPath());
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Appliance"), QStringLiteral("Last User"), -1), 1);
}

// EncryptPassword returns uppercase hex, as MD5Hex does for "abc" below.
TEST(PasswordHash, MD5OfPasswordAndSalt)
{
  // Reference values computed independently with md5sum.
  EXPECT_EQ(EncryptPassword(QStringLiteral("secret")), QStringLiteral("42618F6A2D743151F5F953E6FF8DE498"));
  EXPECT_EQ(EncryptPassword(QString()), QStringLiteral("ADF70FEDE399BCCE1FB75659FB273968"));
  // A character outside ASCII is hashed as '?'.
  EXPECT_EQ(EncryptPassword(QStringLiteral("p\u00e4ss")), QStringLiteral("98C989B2729109EC5EED2B04CDFA60DF"));
  EXPECT_EQ(MD5Hex(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
}

// ---------------------------------------------------------------------------
// facilities, units, HCP types

TEST_F(ConfigTest, FacilityUnitAndHCPLookups)
{
  UseFixture(QStringLiteral("config-new.ini"));
  TAuditObj obj;

  // A negative facility leaves the selection at 0, so the first facility's name is returned.
  obj.SetFacility(-1);
  EXPECT_EQ(obj.GetFacilityName(), QStringLiteral("North General Hospital"));
  EXPECT_EQ(obj.Facility(), 0);
  // An out-of-range facility is accepted but gives an empty name and no current facility.
  obj.SetFacility(3);
  EXPECT_EQ(obj.GetFacilityName(), QString());
  EXPECT_EQ(obj.GetCurrentFacility(), nullptr);
  obj.SetFacility(2);
  EXPECT_EQ(obj.GetCurrentFacility()->Name(), QStringLiteral("Annex"));

  struct PCACase {
    int facility, index;
    qint32 id;
  };
  // Each case is (facility position, unit position, expected unit ID). -1 stands for "none", and
  // FindPCAObjByIndex must agree with it.
  const PCACase pcas[] = {{0, 0, 10}, {0, 1, 11}, {0, 2, -1}, {1, 0, 13}, {-1, 0, -1}, {3, 0, -1}, {0, -1, -1}};
  for (const PCACase &c : pcas) {
    SCOPED_TRACE(testing::Message() << c.facility << "/" << c.index);
    EXPECT_EQ(obj.FindPCAIDByIndex(c.facility, c.index), c.id);
    EXPECT_EQ(obj.FindPCAObjByIndex(c.facility, c.index) != nullptr, c.id != -1);
  }
  // GetPCAbyID searches only that facility's units: 14 is in the Annex, 10 belongs to another
  // facility.
  EXPECT_EQ(obj.GetCurrentFacility()->GetPCAbyID(14)->Name(), QStringLiteral("Lobby"));
  EXPECT_EQ(obj.GetCurrentFacility()->GetPCAbyID(10), nullptr);

  struct HCPCase {
    int index;
    qint32 id, provider;
  };
  // Position 0 is the placeholder, with ID and provider index 0. Past-the-end and negative
  // positions give -1 for both.
  const HCPCase hcps[] = {{0, 0, 0}, {1, 1, 5}, {3, 3, 17}, {4, -1, -1}, {-1, -1, -1}};
  for (const HCPCase &c : hcps) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(obj.FindHCPByIndex(c.index), c.id);
    EXPECT_EQ(obj.FindHCPProviderByIndex(c.index), c.provider);
  }
  EXPECT_EQ(obj.IndexOfHCPByProviderIndex(6), 2);
  EXPECT_EQ(obj.FindHCPTypeByProviderIndex(6)->HCPName(), QStringLiteral("Physician"));
  // The provider-index search skips the placeholder, so 0 is never found. Provider index 1 is not
  // in the fixture.
  EXPECT_EQ(obj.IndexOfHCPByProviderIndex(0), -1);  // never the placeholder
  EXPECT_EQ(obj.FindHCPTypeByProviderIndex(0), nullptr);
  EXPECT_EQ(obj.FindHCPTypeByProviderIndex(1), nullptr);
}

TEST_F(ConfigTest, IsMomentVisible)
{
  TAuditObj obj;
  struct Case {
    TMomentMethod method;
    const char *visible;  // moments 0..6
  };
  // Each digit is IsMomentVisible(0..6). Four shows moments 1 to 4, five shows 1 to 5, two shows 1
  // and 4. An unknown method shows none, and 0 and 6 are never visible.
  const Case cases[] = {{mmFour_Moments_Method, "0111100"},
                        {mmFive_Moments_Method, "0111110"},
                        {mmTwo_Moments_Method, "0100100"},
                        {static_cast<TMomentMethod>(7), "0000000"}};
  for (const Case &c : cases) {
    obj.SetMomentMethod(c.method);
    QString got;
    for (int m = 0; m <= 6; ++m)
      got += obj.IsMomentVisible(m) ? QLatin1Char('1') : QLatin1Char('0');
    EXPECT_EQ(got, QLatin1String(c.visible)) << int(c.method);
  }
}

TEST_F(ConfigTest, SetActivePageKeepsWithinTheGrid)
{
  TAuditObj obj;
  // 7 is accepted. 0, 11 and -1 are each ignored, so the page stays at 7.
  obj.SetActivePage(7);
  for (int bad : {0, 11, -1})
    obj.SetActivePage(bad);
  EXPECT_EQ(obj.ActivePage(), 7);
}

// ---------------------------------------------------------------------------
// session name

TEST_F(ConfigTest, DefaultSessionName)
{
  // Last User 0 selects the only auditor, whose ID 12 appears in the name.
  TConfigBuilder().Set("Appliance", "Last User", 0).Section("Options").Auditor(12, "alice").Write();
  TAuditObj obj;
  obj.SetDate(EncodeDate(2026, 3, 14));
  obj.SetTime(EncodeTime(8, 5, 9, 0));
  // H, the auditor ID padded to four digits (0012), then a dash. Next come the two-digit year (26)
  // and the month as a letter from A for January (C is March), the day (14), and hhmmss (080509).
  // Then a dash and the instance (0).
  EXPECT_EQ(obj.SessionName(), QStringLiteral("H0012-26C14080509-0"));

  obj.SetDate(EncodeDate(2031, 12, 1));
  obj.SetTime(EncodeTime(23, 59, 0, 0));
  // December is the twelfth letter, L. Below, January is A.
  EXPECT_EQ(obj.SessionName(), QStringLiteral("H0012-31L01235900-0"));
  obj.SetDate(EncodeDate(2030, 1, 9));
  EXPECT_EQ(obj.SessionName(), QStringLiteral("H0012-30A09235900-0"));

  // An empty session name makes Filename fall back to the generated one.
  obj.SetSessionName(QString());
  EXPECT_EQ(obj.Filename(), QStringLiteral("H0012-30A09235900-0"));
  obj.SetSessionName(QStringLiteral("my audit"));
  EXPECT_EQ(obj.Filename(), QStringLiteral("my audit"));
  // A name set by hand is returned by Filename, but SessionName keeps generating from date, time
  // and auditor.
  EXPECT_EQ(obj.SessionName(), QStringLiteral("H0012-30A09235900-0"));  // reading makes a fresh one

  obj.SetAuditor(-1);
  // With no auditor, the ID part becomes 0000.
  EXPECT_TRUE(obj.SessionName().startsWith(QStringLiteral("H0000-"))) << obj.SessionName().toStdString();
  EXPECT_EQ(obj.Instance(), 0);
}

// ---------------------------------------------------------------------------
// several threads on one object

TEST_F(ConfigTest, SharedObjectFromSeveralThreads)
{
  // Two facilities, so t % 2 selects A or B. One auditor per thread, user1 to user6, with IDs 1 to
  // 6.
  TConfigBuilder config = TConfigBuilder().Section("Options").Set("FACILITIES", "1", "A").Set("FACILITIES", "2", "B");
  constexpr int kThreads = 6;
  for (int t = 0; t < kThreads; ++t)
    config.Auditor(t + 1, QStringLiteral("user%1").arg(t + 1));
  config.Write();
  TAuditObj obj;
  // The log is cleared so only the threads' entries are counted below.
  obj.ClearLog();

  constexpr int kRounds = 40;
  std::atomic<int> badReads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&obj, &badReads, t] {
      for (int r = 0; r < kRounds; ++r) {
        // AddLogPair is called without holding the lock, so each call must be atomic by itself for
        // every entry to arrive whole.
        obj.AddLogPair(QStringLiteral("thread%1").arg(t), QString::number(r));
        {
          // Lock() is a recursive mutex. Holding it here keeps SetFacility and the name check
          // together, and methods that lock it again inside do not block.
          std::lock_guard<std::recursive_mutex> g(obj.Lock());
          obj.SetFacility(t % 2);
          if (obj.GetFacilityName() != (t % 2 ? QStringLiteral("B") : QStringLiteral("A")))
            ++badReads;
        }
        if (r % 10 == 0) {
          std::lock_guard<std::recursive_mutex> g(obj.Lock());
          // Reload is done under the same lock, so the facility count is checked before any other
          // thread can reload.
          obj.Reload();
          if (obj.FacilityList().size() != 2)
            ++badReads;
        }
        (void)obj.Log();
        (void)obj.Account();
      }
      // Each thread caches a different user's hash. All six must end up in the file, so one save
      // must not lose another's.
      obj.CacheAuditorPassword(QStringLiteral("user%1").arg(t + 1), EncryptPassword(QString::number(t)));
    });
  }
  for (auto &th : threads)
    th.join();

  EXPECT_EQ(badReads.load(), 0);
  // Every entry is there, each thread's in its own order.
  std::vector<int> next(kThreads, 0);
  for (const QString &line : obj.Log()) {
    if (!line.startsWith(QStringLiteral("thread")))
      continue;
    // "thread" is six characters, so the thread number lies between position 6 and the '='.
    const int t = line.mid(6, line.indexOf(QLatin1Char('=')) - 6).toInt();
    ASSERT_TRUE(t >= 0 && t < kThreads) << line.toStdString();
    // The values must run 0, 1, 2… per thread, so entries of one thread are never reordered or
    // dropped.
    EXPECT_EQ(line.section(QLatin1Char('='), 1).toInt(), next[t]++) << line.toStdString();
  }
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(next[t], kRounds) << t;
  TMemIniFile ini(IniPath());
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(ini.ReadString(QStringLiteral("AUD%1").arg(t + 1), QStringLiteral("Password"), QString()),
              EncryptPassword(QString::number(t)))
        << t;
}


// Detecting the layout while another thread reloads: the object's lock is always
// taken before pelmo.ini, so the two never wait for each other.
TEST_F(ConfigTest, DetectConfigFormatAlongsideReload)
{
  // The HCP type and the PCA line make the file legacy. Both threads should always see cfLegacy.
  TConfigBuilder().LegacyHCPType(1, "Nurse").Set("PCA", "7", "North|ICU").Write();
  TAuditObj obj;
  constexpr int kRounds = 300;
  std::atomic<int> wrong{0};
  // If detection and reload took the object lock and the file in opposite orders, these loops
  // could deadlock and the test would hang.
  std::thread detector([&obj, &wrong] {
    for (int r = 0; r < kRounds; ++r)
      if (obj.DetectConfigFormat() != cfLegacy)
        ++wrong;
  });
  std::thread reloader([&obj, &wrong] {
    for (int r = 0; r < kRounds; ++r) {
      obj.Reload();
      if (obj.ConfigFormat() != cfLegacy)
        ++wrong;
    }
  });
  detector.join();
  reloader.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A catalog handed out by a reader keeps the object's lock while the caller reads
// it: another thread cannot reload (and so free) the entries under the reader.
TEST_F(ConfigTest, CatalogReadersHoldTheLockWhileTheyAreRead)
{
  TConfigBuilder().Section("Options").Auditor(1, "alice").Auditor(2, "bob").Write();
  TAuditObj obj;
  // try_lock is made from a second thread. On the owning thread a recursive mutex would just lock
  // again and prove nothing.
  auto lockedElsewhere = [&obj] {
    bool locked = false;
    std::thread other([&obj, &locked] {
      // On success the lock is released at once, so the probe itself leaves it free.
      locked = !obj.Lock().try_lock();
      if (!locked)
        obj.Lock().unlock();
    });
    other.join();
    return locked;
  };
  {
    // The object returned by ObserverList holds the lock for as long as it lives.
    const auto auditors = obj.ObserverList();
    ASSERT_EQ(auditors.size(), 2u);
    EXPECT_TRUE(lockedElsewhere());
    EXPECT_EQ(auditors[1]->Name(), QStringLiteral("bob"));
  }
  // Once that object leaves scope, the lock is free again.
  EXPECT_FALSE(lockedElsewhere());
  // The temporary from HCPTypeList lives for the whole range-for, so the lock is held inside the
  // loop body.
  for (const auto &type : obj.HCPTypeList()) {
    EXPECT_TRUE(lockedElsewhere()) << type->HCPName().toStdString();
  }
  EXPECT_FALSE(lockedElsewhere());
}

// ---------------------------------------------------------------------------
// device identity and the system log

TEST_F(ConfigTest, DeviceIdentityOfTheObject)
{
  // Spaces in the computer name become dots and the name is lower-cased: "LAB PC01" becomes
  // "lab.pc01".
  qputenv("COMPUTERNAME", "LAB PC01");
  TConfigBuilder()
      .Set("Appliance", "Last User", 0)
      .Set("Appliance", "DeviceType", 1)
      .Section("Options")
      .Auditor(12, "Nurse Seven@Ward.example")
      .Write();
  TAuditObj obj;
  // The identity starts with a fixed prefix and the lower-cased OS text. The device type, computer
  // name and user part follow.
  const QString base = QStringLiteral("ca.pelmo.") + OSVersionText().toLower();
  // The log names the device as configured (phone); the detected type is applied afterwards.
  QString logged;
  for (const QString &line : obj.Log())
    if (line.startsWith(QStringLiteral("Device Name=")))
      logged = line.section(QLatin1Char('='), 1);
  // The auditor name is cut at '@', lower-cased, and its space turned into a dot.
  EXPECT_EQ(logged, base + QStringLiteral(".phone.lab.pc01.nurse.seven"));

  TAccountRec account = obj.Account();
  account.AuditDeviceType = dtTablet;
  // SetAccountNoSave changes the type in memory only, and DeviceIdentity reads it from there.
  obj.SetAccountNoSave(account);
  EXPECT_EQ(DeviceIdentity(&obj), base + QStringLiteral(".tablet.lab.pc01.nurse.seven"));

  // Without an auditor the session ID stands in for the user.
  obj.SetAuditor(-1);
  // Without an auditor, "auditor." plus the session ID replaces the user part.
  EXPECT_EQ(DeviceIdentity(&obj), base + QStringLiteral(".tablet.lab.pc01.auditor.0"));
  obj.SetID(42);
  EXPECT_EQ(DeviceIdentity(&obj), base + QStringLiteral(".tablet.lab.pc01.auditor.42"));

  // No COMPUTERNAME: an empty part, two dots in a row.
  qunsetenv("COMPUTERNAME");
  // COMPUTERNAME is removed so later tests do not see it; its part becomes empty.
  EXPECT_EQ(DeviceIdentity(&obj), base + QStringLiteral(".tablet..auditor.42"));
  // With no object, DeviceIdentity returns a fixed string with no device or user parts.
  EXPECT_EQ(DeviceIdentity(nullptr), QStringLiteral("ca.pelmo.orvanta"));
}

} // namespace
