/*
 * Gives typed access to pelmo.ini on top of the Key table. Each TSetting carries its section and
 * key as literals together with a default, and the helpers below turn these into names, type names
 * and default text. The Read and Write overloads choose the TIniDocument accessor by the setting's
 * type. Named readers come in pairs: one reads a document the caller holds, and the other opens
 * pelmo.ini read-only through WithConfiguration, so the settings lock is held only for that one
 * read.
 */
#include "foundation/pelmosettings.h"

#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "foundation/textfileunit.h"

namespace PelmoSettings {

namespace {

// Section and key names in the table are plain literals, so a Latin-1 conversion keeps them
// unchanged.
QString SectionOf(const char *section) { return QString::fromLatin1(section); }
QString KeyOf(const char *key) { return QString::fromLatin1(key); }

template <typename T>
QString SectionOf(const TSetting<T> &key)
{
  return SectionOf(key.Section);
}
template <typename T>
QString KeyOf(const TSetting<T> &key)
{
  return KeyOf(key.Key);
}

// Overload resolution on key.Default chooses the text: true becomes "1", and a double goes through
// FloatToStr.
QString DefaultText(QStringView v) { return v.toString(); }
QString DefaultText(int v) { return QString::number(v); }
QString DefaultText(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }
QString DefaultText(double v) { return FloatToStr(v); }

const char *TypeName(QStringView) { return "text"; }
const char *TypeName(int) { return "integer"; }
const char *TypeName(bool) { return "flag"; }
const char *TypeName(double) { return "real"; }

template <typename T>
TSettingInfo Info(const TSetting<T> &key)
{
  // For example, Info(Key::LastUser) gives {"Appliance", "Last User", "integer", "-1"}.
  return {SectionOf(key), KeyOf(key), QString::fromLatin1(TypeName(key.Default)), DefaultText(key.Default)};
}

// pelmo.ini opened for reading; the settings lock is held while it lives.
template <typename Fn>
auto WithConfiguration(Fn fn)
{
  // The constructor takes the settings lock and the destructor releases it after fn has returned
  // its result, so fn runs entirely under the lock. The const cast limits fn to the reading side
  // of the document.
  TMemIniFile ini(ConfigurationFilePath(), TMemIniFile::iaReadOnly);
  return fn(static_cast<const TIniDocument &>(ini));
}

}  // namespace

// Lists the keys in the order the Key namespace declares them; a key added there appears in
// listings only once it is added here as well.
std::vector<TSettingInfo> Table()
{
  namespace K = Key;
  return {Info(K::Company),         Info(K::RemoteURL),
          Info(K::ApplianceMomentMethod), Info(K::Facility),
          Info(K::PatientCareArea), Info(K::LastUser),
          Info(K::CurrentUser),     Info(K::ApplianceSyncMethod),
          Info(K::DeviceType),      Info(K::LegacyMomentMethod),
          Info(K::ShowTimer),       Info(K::Pages),
          Info(K::AutoStopTimer),   Info(K::LegacyEnableSyncLogs),
          Info(K::LegacyIndicatorActions), Info(K::EnableSyncLogs),
          Info(K::IndicatorActions), Info(K::AllowDelete),
          Info(K::SyncMethod),      Info(K::LastSync),
          Info(K::Hash),            Info(K::LatestHash),
          Info(K::ShowMissed),      Info(K::ShowRub),
          Info(K::ShowWash),        Info(K::LabelMissed),
          Info(K::LabelRub),        Info(K::LabelWash)};
}

QString Read(const TIniDocument &ini, const TSetting<QStringView> &key)
{
  // ReadString takes a QString default, so the view default is copied into one.
  return ini.ReadString(SectionOf(key), KeyOf(key), key.Default.toString());
}

int Read(const TIniDocument &ini, const TSetting<int> &key)
{
  return ini.ReadInteger(SectionOf(key), KeyOf(key), key.Default);
}

bool Read(const TIniDocument &ini, const TSetting<bool> &key)
{
  return ini.ReadBool(SectionOf(key), KeyOf(key), key.Default);
}

double Read(const TIniDocument &ini, const TSetting<double> &key)
{
  return ini.ReadFloat(SectionOf(key), KeyOf(key), key.Default);
}

// Defined in this file and explicitly instantiated below for the four supported types, so that
// callers elsewhere can link; any other T would fail at link time.
template <typename T>
bool Exists(const TIniDocument &ini, const TSetting<T> &key)
{
  return ini.ValueExists(SectionOf(key), KeyOf(key));
}
template bool Exists(const TIniDocument &, const TSetting<QStringView> &);
template bool Exists(const TIniDocument &, const TSetting<int> &);
template bool Exists(const TIniDocument &, const TSetting<bool> &);
template bool Exists(const TIniDocument &, const TSetting<double> &);

void Write(TIniDocument &ini, const TSetting<QStringView> &key, const QString &value)
{
  ini.WriteString(SectionOf(key), KeyOf(key), value);
}

void Write(TIniDocument &ini, const TSetting<int> &key, int value)
{
  ini.WriteInteger(SectionOf(key), KeyOf(key), value);
}

void Write(TIniDocument &ini, const TSetting<bool> &key, bool value)
{
  ini.WriteBool(SectionOf(key), KeyOf(key), value);
}

void Write(TIniDocument &ini, const TSetting<double> &key, double value)
{
  ini.WriteFloat(SectionOf(key), KeyOf(key), value);
}

// ---------------------------------------------------------------------------
// named readers

bool ShowTimer(const TIniDocument &ini) { return Read(ini, Key::ShowTimer); }
bool ShowTimer()
{
  return WithConfiguration([](const TIniDocument &ini) { return ShowTimer(ini); });
}

// The stored integer is taken as the ordinal: for example, 1 gives smEmail.
TSyncMethod SyncMethod(const TIniDocument &ini) { return static_cast<TSyncMethod>(Read(ini, Key::SyncMethod)); }
TSyncMethod SyncMethod()
{
  return WithConfiguration([](const TIniDocument &ini) { return SyncMethod(ini); });
}

int Pages(const TIniDocument &ini)
{
  const int pages = Read(ini, Key::Pages);
  // Out-of-range counts are clamped to the maximum: for example, 0 or -3 gives 10, 11 gives 10,
  // and 7 stays 7.
  return (pages <= 0 || pages > 10) ? 10 : pages;
}
int Pages()
{
  return WithConfiguration([](const TIniDocument &ini) { return Pages(ini); });
}

int AutoStopTimer(const TIniDocument &ini) { return Read(ini, Key::AutoStopTimer); }
int AutoStopTimer()
{
  return WithConfiguration([](const TIniDocument &ini) { return AutoStopTimer(ini); });
}

TMomentMethod MomentMethodFromCount(int moments)
{
  // A count of 2 gives Two and 5 gives Five; any other count, including 4, gives Four.
  return moments == 2 ? mmTwo_Moments_Method : moments == 5 ? mmFive_Moments_Method : mmFour_Moments_Method;
}

TMomentMethod AuditMomentMethod(const TIniDocument &ini, TConfigFormat format, TMomentMethod fallback)
{
  // An absent key returns fallback, so the table's default of 4 never applies here.
  if (!Exists(ini, Key::LegacyMomentMethod))
    return fallback;
  // Because the key is known to exist, a default of 0 is substituted; under either format, 0 ends
  // up as mmFour_Moments_Method.
  const int v = Read(ini, TSetting<int>{Key::LegacyMomentMethod.Section, Key::LegacyMomentMethod.Key, 0});
  if (format == cfLegacy)
    return MomentMethodFromCount(v);
  // In the new format the value is the ordinal: for example, 2 gives mmTwo_Moments_Method and 5
  // gives mmFour_Moments_Method.
  return (v >= 0 && v <= 2) ? static_cast<TMomentMethod>(v) : mmFour_Moments_Method;
}
TMomentMethod AuditMomentMethod(TConfigFormat format, TMomentMethod fallback)
{
  // Capturing by reference is sound because the lambda runs within this call.
  return WithConfiguration(
      [&](const TIniDocument &ini) { return AuditMomentMethod(ini, format, fallback); });
}

// ---------------------------------------------------------------------------
// writers

void WriteAppliance(TIniDocument &ini, const TApplianceValues &v)
{
  // Company is not part of the values, so it keeps whatever the file already holds; both method
  // keys are written only when WithMethods is set.
  Write(ini, Key::RemoteURL, v.RemoteURL);
  if (v.WithMethods)
    Write(ini, Key::ApplianceMomentMethod, v.MomentMethod);
  Write(ini, Key::Facility, v.Facility);
  Write(ini, Key::PatientCareArea, v.PatientCareArea);
  Write(ini, Key::LastUser, v.LastUser);
  Write(ini, Key::CurrentUser, v.CurrentUser);
  if (v.WithMethods)
    Write(ini, Key::ApplianceSyncMethod, v.SyncMethod);
  Write(ini, Key::DeviceType, v.DeviceType);
}

void WriteSyncDone(TIniDocument &ini, double now)
{
  Write(ini, Key::LastSync, now);
  // LatestHash is read from the same document before Hash is written, so Hash takes its current
  // value, or "" when the key is absent.
  Write(ini, Key::Hash, Read(ini, Key::LatestHash));
}

}  // namespace PelmoSettings
