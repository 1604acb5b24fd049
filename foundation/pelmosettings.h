#pragma once
// The keys of pelmo.ini that the device reads and writes by name: one typed
// table (section, key, default; the type is the key's C++ type) and named
// readers and writers on top of it. A new fixed key of pelmo.ini is added here,
// never written as a section/key literal at the call site. The per-entry catalog
// sections (AUD{ID}, HCP{ID}, FAC{ID}, ...) are read by the configuration loader.
//
// The named readers without a document argument read pelmo.ini afresh each
// time (under the settings lock); the overloads that take a document read the
// one the caller already holds open.
#include <QString>
#include <QStringView>
#include <vector>
#include "foundation/pelmoenums.h"

class TIniDocument;

namespace PelmoSettings {

// One key of pelmo.ini. T is int, bool, double or QStringView (text).
template <typename T>
struct TSetting {
  const char *Section;
  const char *Key;
  T Default;
};

// The table. Names are section + key where a key name exists in two sections.
namespace Key {
// [Appliance]: the device's own selections
inline constexpr TSetting<QStringView> Company{"Appliance", "Company", u""};
inline constexpr TSetting<QStringView> RemoteURL{"Appliance", "RemoteURL", u""};
inline constexpr TSetting<int> ApplianceMomentMethod{"Appliance", "MomentMethod", 0};
inline constexpr TSetting<int> Facility{"Appliance", "Facility", 0};
inline constexpr TSetting<int> PatientCareArea{"Appliance", "PatientCareArea", 0};
inline constexpr TSetting<int> LastUser{"Appliance", "Last User", -1};
inline constexpr TSetting<QStringView> CurrentUser{"Appliance", "Current User", u""};
inline constexpr TSetting<int> ApplianceSyncMethod{"Appliance", "SyncMethod", 0};
inline constexpr TSetting<int> DeviceType{"Appliance", "DeviceType", 2};
// [Audit Configuration]: the legacy layout's options and the audit screens' settings
inline constexpr TSetting<int> LegacyMomentMethod{"Audit Configuration", "MomentMethod", 4};
inline constexpr TSetting<bool> ShowTimer{"Audit Configuration", "ShowTimer", true};
inline constexpr TSetting<int> Pages{"Audit Configuration", "Pages", 10};
inline constexpr TSetting<int> AutoStopTimer{"Audit Configuration", "AutoStopTimer", 0};
inline constexpr TSetting<bool> LegacyEnableSyncLogs{"Audit Configuration", "EnableSyncLogs", false};
inline constexpr TSetting<bool> LegacyIndicatorActions{"Audit Configuration", "IndicatorActions", false};
// [Options]: the new layout's options
inline constexpr TSetting<bool> EnableSyncLogs{"Options", "EnableSyncLogs", false};
inline constexpr TSetting<bool> IndicatorActions{"Options", "IndicatorActions", false};
inline constexpr TSetting<bool> AllowDelete{"Options", "AllowDelete", false};
// [Sync]
inline constexpr TSetting<int> SyncMethod{"Sync", "Method", 0};
inline constexpr TSetting<double> LastSync{"Sync", "Last", 0};
inline constexpr TSetting<QStringView> Hash{"Sync", "Hash", u""};
inline constexpr TSetting<QStringView> LatestHash{"Sync", "LatestHash", u""};
// [MissedRubWash]
inline constexpr TSetting<bool> ShowMissed{"MissedRubWash", "ShowMissed", true};
inline constexpr TSetting<bool> ShowRub{"MissedRubWash", "ShowRub", true};
inline constexpr TSetting<bool> ShowWash{"MissedRubWash", "ShowWash", true};
inline constexpr TSetting<QStringView> LabelMissed{"MissedRubWash", "LabelMissed", u"Missed"};
inline constexpr TSetting<QStringView> LabelRub{"MissedRubWash", "LabelRub", u"Rub"};
inline constexpr TSetting<QStringView> LabelWash{"MissedRubWash", "LabelWash", u"Wash"};
}  // namespace Key

// Every key of the table, for listings and checks: section, key, type name
// ("text", "integer", "flag", "real") and the default as the file would hold it.
struct TSettingInfo {
  QString Section;
  QString Key;
  QString Type;
  QString Default;
};
std::vector<TSettingInfo> Table();

// Typed access to a document the caller holds open.
QString Read(const TIniDocument &ini, const TSetting<QStringView> &key);
int Read(const TIniDocument &ini, const TSetting<int> &key);
bool Read(const TIniDocument &ini, const TSetting<bool> &key);
double Read(const TIniDocument &ini, const TSetting<double> &key);
template <typename T>
bool Exists(const TIniDocument &ini, const TSetting<T> &key);
void Write(TIniDocument &ini, const TSetting<QStringView> &key, const QString &value);
void Write(TIniDocument &ini, const TSetting<int> &key, int value);
void Write(TIniDocument &ini, const TSetting<bool> &key, bool value);
void Write(TIniDocument &ini, const TSetting<double> &key, double value);

// Named readers. Without a document they read pelmo.ini afresh.
bool ShowTimer();
bool ShowTimer(const TIniDocument &ini);
TSyncMethod SyncMethod();  // [Sync] Method: the audit screens hide notes unless it is upload
TSyncMethod SyncMethod(const TIniDocument &ini);
int Pages();  // [Audit Configuration] Pages, 1..10 (10 outside that range)
int Pages(const TIniDocument &ini);
int AutoStopTimer();  // seconds, 0 = off
int AutoStopTimer(const TIniDocument &ini);
// The moment method [Audit Configuration] MomentMethod asks for: a legacy file
// counts moments (2, 4, 5), a new one stores the ordinal (0..2; others give four
// moments). fallback when the key is absent.
TMomentMethod AuditMomentMethod(TConfigFormat format, TMomentMethod fallback);
TMomentMethod AuditMomentMethod(const TIniDocument &ini, TConfigFormat format, TMomentMethod fallback);
// The legacy MomentMethod value (2, 4, 5) as a method.
TMomentMethod MomentMethodFromCount(int moments);

// The device's selections in [Appliance]. The configuration update writes the
// six selections only; saving the device settings also writes the moment and
// sync methods.
struct TApplianceValues {
  QString RemoteURL;
  int DeviceType = 2;
  int LastUser = -1;
  QString CurrentUser;
  int Facility = 0;
  int PatientCareArea = 0;
  bool WithMethods = false;  // also MomentMethod and SyncMethod
  int MomentMethod = 0;
  int SyncMethod = 0;
};
void WriteAppliance(TIniDocument &ini, const TApplianceValues &values);

// [Sync] Last := now, Hash := LatestHash: the record of a finished configuration update.
void WriteSyncDone(TIniDocument &ini, double now);

}  // namespace PelmoSettings
