// The table of pelmo.ini keys and its named readers and writers.
#include <gtest/gtest.h>

#include <QSet>
#include "foundation/inifile.h"
#include "foundation/pelmosettings.h"
#include "foundation/ruvogetvariableunit.h"
#include "support/configbuilder.h"
#include "support/testenv.h"

namespace Key = PelmoSettings::Key;
using testenv::TConfigBuilder;

// Each key in the table must appear once, with section and key compared case-insensitively, and
// its default must parse as its declared type.
TEST(SettingsTable, EveryKeyOnceWithADefaultOfItsType)
{
  QSet<QString> seen;
  for (const PelmoSettings::TSettingInfo &k : PelmoSettings::Table()) {
    // Case folding makes "Appliance/Last User" and "appliance/last user" the same id, which is why
    // the checks after the loop use the folded form.
    const QString id = (k.Section + QLatin1Char('/') + k.Key).toCaseFolded();
    EXPECT_FALSE(seen.contains(id)) << id.toStdString();
    seen.insert(id);
    bool ok = true;
    // Flag defaults must parse as integers too. Any type other than integer, flag or real must be
    // text, and a text default passes as it stands because ok stays true.
    if (k.Type == "integer" || k.Type == "flag")
      k.Default.toInt(&ok);
    else if (k.Type == "real")
      k.Default.toDouble(&ok);
    else
      EXPECT_EQ(k.Type, "text");
    EXPECT_TRUE(ok) << id.toStdString() << " default " << k.Default.toStdString();
  }
  EXPECT_TRUE(seen.contains(QStringLiteral("appliance/last user")));
  EXPECT_TRUE(seen.contains(QStringLiteral("sync/method")));
}

// Malformed values fall back to the table's defaults: "x" for Pages gives 10, an empty ShowTimer
// gives true, and "abc" for Last User gives -1. Keys missing from the file give theirs as well.
TEST(SettingsTable, DefaultsWhenAbsentOrMalformed)
{
  TIniDocument ini;
  ini.SetText(TConfigBuilder()
                  .Set("Audit Configuration", "Pages", "x")
                  .Set("Audit Configuration", "ShowTimer", "")
                  .Set("Appliance", "Last User", "abc")
                  .Text());
  EXPECT_EQ(PelmoSettings::Pages(ini), 10);
  EXPECT_TRUE(PelmoSettings::ShowTimer(ini));
  EXPECT_EQ(PelmoSettings::Read(ini, Key::LastUser), -1);
  EXPECT_EQ(PelmoSettings::Read(ini, Key::DeviceType), 2);
  EXPECT_EQ(PelmoSettings::Read(ini, Key::LabelRub), "Rub");
  EXPECT_EQ(PelmoSettings::SyncMethod(ini), smorvanta);
  EXPECT_EQ(PelmoSettings::AutoStopTimer(ini), 0);
}

TEST(SettingsTable, PagesOutsideOneToTenMeanTen)
{
  const struct {
    const char *value;
    int pages;
  } cases[] = {{"1", 1}, {"4", 4}, {"10", 10}, {"0", 10}, {"-3", 10}, {"11", 10}};
  for (const auto &c : cases) {
    TIniDocument ini;
    ini.SetText(TConfigBuilder().Set("Audit Configuration", "Pages", c.value).Text());
    EXPECT_EQ(PelmoSettings::Pages(ini), c.pages) << c.value;
  }
}

TEST(SettingsTable, AuditMomentMethodByLayout)
{
  const struct {
    const char *value;  // nullptr: key absent
    TConfigFormat format;
    TMomentMethod expected;
  } cases[] = {
      {nullptr, cfNew, mmFive_Moments_Method},  // the fallback
      {"2", cfLegacy, mmTwo_Moments_Method},   {"5", cfLegacy, mmFive_Moments_Method},
      {"4", cfLegacy, mmFour_Moments_Method},  {"3", cfLegacy, mmFour_Moments_Method},
      {"1", cfNew, mmFive_Moments_Method},     {"2", cfNew, mmTwo_Moments_Method},
      {"7", cfNew, mmFour_Moments_Method},
  };
  for (const auto &c : cases) {
    TIniDocument ini;
    if (c.value)
      ini.SetText(TConfigBuilder().Set("Audit Configuration", "MomentMethod", c.value).Text());
    // The last argument is the result when MomentMethod is absent, as the nullptr case shows.
    EXPECT_EQ(PelmoSettings::AuditMomentMethod(ini, c.format, mmFive_Moments_Method), c.expected)
        << (c.value ? c.value : "absent");
  }
}

TEST(SettingsTable, NamedReadersReadTheFileAfresh)
{
  // NewDataDir points the argument-less readers at a fresh folder, so each of them reads that
  // pelmo.ini on every call.
  testenv::NewDataDir();
  TConfigBuilder()
      .Set("Audit Configuration", "ShowTimer", 0)
      .Set("Audit Configuration", "Pages", 3)
      .Set("Audit Configuration", "AutoStopTimer", 90)
      .Set("Sync", "Method", 2)
      .Write();
  EXPECT_FALSE(PelmoSettings::ShowTimer());
  EXPECT_EQ(PelmoSettings::Pages(), 3);
  EXPECT_EQ(PelmoSettings::AutoStopTimer(), 90);
  EXPECT_EQ(PelmoSettings::SyncMethod(), smStandalone);
  // This Write replaces the whole file rather than merging into it, so Sync/Method is gone and
  // SyncMethod falls back to smorvanta.
  TConfigBuilder().Set("Audit Configuration", "ShowTimer", 1).Set("Audit Configuration", "Pages", 7).Write();
  EXPECT_TRUE(PelmoSettings::ShowTimer());
  EXPECT_EQ(PelmoSettings::Pages(), 7);
  EXPECT_EQ(PelmoSettings::SyncMethod(), smorvanta);
}

TEST(SettingsTable, ApplianceWriteWithAndWithoutMethods)
{
  PelmoSettings::TApplianceValues v;
  v.RemoteURL = "http://127.0.0.1:9";
  v.DeviceType = 1;
  v.LastUser = 3;
  v.CurrentUser = "alice";
  v.Facility = 1;
  v.PatientCareArea = 2;
  TIniDocument selections;
  PelmoSettings::WriteAppliance(selections, v);
  // Without WithMethods, MomentMethod and SyncMethod are left out of [Appliance], and the keys
  // come out in this fixed order.
  EXPECT_EQ(selections.ReadSection("Appliance"),
            (QStringList{"RemoteURL", "Facility", "PatientCareArea", "Last User", "Current User", "DeviceType"}));
  v.WithMethods = true;
  v.MomentMethod = 1;
  v.SyncMethod = 2;
  TIniDocument all;
  PelmoSettings::WriteAppliance(all, v);
  EXPECT_EQ(all.ReadSection("Appliance"), (QStringList{"RemoteURL", "MomentMethod", "Facility", "PatientCareArea",
                                                       "Last User", "Current User", "SyncMethod", "DeviceType"}));
  EXPECT_EQ(PelmoSettings::Read(all, Key::CurrentUser), "alice");
  // Key::ApplianceSyncMethod reads the SyncMethod that WriteAppliance put under [Appliance].
  EXPECT_EQ(PelmoSettings::Read(all, Key::ApplianceSyncMethod), 2);
}

TEST(SettingsTable, SyncDoneCopiesLatestHash)
{
  TIniDocument ini;
  ini.SetText(TConfigBuilder().Set("Sync", "LatestHash", "abc123").Text());
  // WriteSyncDone copies Sync/LatestHash into Key::Hash and stores the given number unchanged as
  // LastSync.
  PelmoSettings::WriteSyncDone(ini, 46021.5);
  EXPECT_EQ(PelmoSettings::Read(ini, Key::Hash), "abc123");
  EXPECT_DOUBLE_EQ(PelmoSettings::Read(ini, Key::LastSync), 46021.5);
}
