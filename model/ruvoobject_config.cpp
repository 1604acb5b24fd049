// TAuditObj, configuration side: construction and destruction, loading the
// catalogs from pelmo.ini, saving the device settings, the catalog lookups, the
// auditor lookup in the file, the default session name and the system log.
//
// The object is shared by the user-interface thread, the sync task and the
// call-home thread: every accessor here that touches the log, the account, the
// selections or the catalogs holds fLock (recursive). pelmo.ini itself is
// serialised process-wide by TMemIniFile.
#include "model/ruvoobjectunit.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QSet>
#include <cxxabi.h>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "foundation/AppVersion.h"
#include "foundation/configlayout.h"
#include "foundation/inifile.h"
#include "foundation/pelmo.device.detection.h"
#include "foundation/pelmo.device.name.h"
#include "foundation/pelmosettings.h"
#include "foundation/ruvodeviceunit.h"
#include "foundation/ruvogetvariableunit.h"
#include "foundation/textfileunit.h"
#include "model/standardmoments.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

const QString kAuditConfiguration = QStringLiteral("Audit Configuration");
const QString kOptions = QStringLiteral("Options");

// The class name of an exception for the start-up log ("std::runtime_error").
QString ExceptionClassName(const std::exception &e)
{
  const char *mangled = typeid(e).name();
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so the result is released with std::free.
  // When status is not 0, the raw typeid name is used instead, and freeing a null pointer does
  // nothing.
  char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
  std::free(plain);
  return name;
}

// Produces "operation: class: message", for example "TAuditObj.Destroy: std::runtime_error: …".
QString FailureText(const QString &operation, const std::exception &e)
{
  return operation + QStringLiteral(": ") + ExceptionClassName(e) + QStringLiteral(": ") +
         QString::fromLocal8Bit(e.what());
}

// One "key=value" line of a catalog section.
struct IniLine {
  QString key;
  QString value;
};

QList<IniLine> SectionLines(const TIniDocument &ini, const QString &section)
{
  QList<IniLine> lines;
  for (const QString &line : ini.ReadSectionValues(section)) {
    // The line is split at the first '=' only, so "3=a=b" gives key "3" and value "a=b". A line
    // without '=' becomes a key with an empty value.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
      lines.append({line, QString()});
    else
      lines.append({line.left(eq), line.mid(eq + 1)});
  }
  return lines;
}

// The key (or value) as an integer; def when it is not one.
qint32 ToIntDef(const QString &text, qint32 def)
{
  bool ok = false;
  // Blanks are trimmed first, so " 7 " gives 7. Text that is not a number, such as "x" or "",
  // gives def.
  const int v = text.trimmed().toInt(&ok);
  return ok ? v : def;
}

// The caption of an enumeration value: its name without the two-letter prefix,
// "_" turned into a blank (dtTablet gives Tablet).
template <typename E>
QString Caption(E value)
{
  return EnumCaption(EnumName(value), QStringLiteral("_"), QStringLiteral(" "), 2);
}

template <typename T>
T *At(const TObjectList<T> &list, int index)
{
  // A negative or past-the-end index gives nullptr rather than failing. This lets the lookups
  // below take -1 to mean "nothing selected".
  if (index < 0 || index >= static_cast<int>(list.size()))
    return nullptr;
  return list[static_cast<size_t>(index)].get();
}

} // namespace

// ---------------------------------------------------------------------------
// construction and destruction

TAuditObj::TAuditObj(TAuditObjRole Role, std::optional<TDeviceType> deviceType) : fRole(Role)
{
  // The data directory must exist before ClearAll's Reload opens pelmo.ini inside it.
  DoesDefaultConfigurationDirectoryExist();
  {
    // The log and every grid cell are reset under the lock, because other threads may already hold
    // a pointer to this object.
    Guard g(fLock);
    FLog.clear();
    for (auto &page : fAuditArray)
      for (auto &cell : page)
        cell = TAuditRecord{};
  }
  ClearAll(false);  // resets the session and ends with Reload
  // With single-observation mode off, IsRecordWritten applies its groups-of-four rule to head
  // rows.
  FSingleObservationMode = false;
  // This runs before SetAccountType, so the "Device Type" entry is the one Reload read from
  // pelmo.ini, not the type passed to the constructor.
  AddSystemLogEntries();
  // An explicit deviceType overrides detection. For the Device role, SetAccountType also writes it
  // to pelmo.ini.
  SetAccountType(deviceType.value_or(DetectDeviceType()));
}

TAuditObj::~TAuditObj()
{
  // Only a Device object with fSaveSettingsOnDestroy set writes settings on destruction. Every
  // exception is caught because a destructor must not throw.
  if (fRole != TAuditObjRole::Device || !fSaveSettingsOnDestroy)
    return;
  try {
    SaveConfigurationSettings();
  } catch (const std::exception &e) {
    WriteStartupLog(FailureText(QStringLiteral("TAuditObj.Destroy"), e));
  } catch (...) {
  }
}

void TAuditObj::DoesDefaultConfigurationDirectoryExist()
{
  try {
    const QString dir = DataDirectoryPath();
    // mkpath also creates missing parent directories. If it fails, the exception is only written
    // to the start-up log and construction carries on.
    if (!QDir(dir).exists() && !QDir().mkpath(dir))
      throw std::runtime_error(QStringLiteral("Unable to create directory \"%1\"").arg(dir).toStdString());
    // Once per data directory and process: what interrupted atomic writes of
    // pelmo.ini left behind goes when it is older than a minute.
    static QMutex cleanedLock;
    // The set is static, so it is shared by every TAuditObj in the process. A second object using
    // the same directory skips the cleanup.
    static QSet<QString> cleaned;
    QMutexLocker locker(&cleanedLock);
    if (!cleaned.contains(dir)) {
      cleaned.insert(dir);
      TMemIniFile::RemoveLeftoverTemporaryFiles(dir);
    }
  } catch (const std::exception &e) {
    WriteStartupLog(FailureText(QStringLiteral("TAuditObj.DoesDefaultConfigurationDirectoryExist"), e));
  }
}

void TAuditObj::AddSystemLogEntries()
{
  // The entries are added one by one. An exception ends the list at that point, and the entries
  // already added stay.
  try {
    const TOSVersion os = CurrentOSVersion();
    AddLogPair(QStringLiteral("App Version"), GetAppVersion());
    AddLogPair(QStringLiteral("Architecture"), ArchitectureName(static_cast<int>(os.Architecture)));
    AddLogPair(QStringLiteral("Platform"), PlatformName(static_cast<int>(os.Platform)));
    AddLogPair(QStringLiteral("OS Version Major"), QString::number(os.Major));
    AddLogPair(QStringLiteral("OS Version Minor"), QString::number(os.Minor));
    AddLogPair(QStringLiteral("OS Build"), QString::number(os.Build));
    AddLogPair(QStringLiteral("MAC"), GetMACAddress());
    AddLogPair(QStringLiteral("Device Name"), DeviceIdentity(this));
    AddLogPair(QStringLiteral("Device Type"), Caption(Account().AuditDeviceType));
    AddLogPair(QStringLiteral("OS"), OSBitness() + QStringLiteral(" bit"));
  } catch (const std::exception &e) {
    WriteStartupLog(FailureText(QStringLiteral("TAuditObj.AddSystemLogEntries"), e));
  }
}

void TAuditObj::SetAccountType(TDeviceType deviceType)
{
  try {
    Guard g(fLock);
    TAccountRec account = Account();
    account.AuditDeviceType = deviceType;
    // Only the Device role writes the account to pelmo.ini, through SetAccount. Other roles keep
    // it in memory only.
    if (fRole == TAuditObjRole::Device)
      SetAccount(account);
    else
      SetAccountNoSave(account);
  } catch (const std::exception &e) {
    WriteStartupLog(FailureText(QStringLiteral("TAuditObj.SetAccountType"), e));
  }
}

// ---------------------------------------------------------------------------
// loading

void TAuditObj::Reload()
{
  Guard g(fLock);
  // One read of the file (under the settings lock): the layout and the catalogs
  // come from one and the same version of it.
  TMemIniFile ini(ConfigurationFilePath(), TMemIniFile::iaReadOnly);
  // FileExisted tells DetectConfigFormat whether the file was missing, which makes it report
  // cfNew.
  LoadConfiguration(ini, ini.FileExisted());
}

void TAuditObj::LoadConfiguration(const TIniDocument &ini, bool FileExisted)
{
  Guard g(fLock);
  // LoadApplianceSettings overwrites the facility and unit with the file's values. Saving them
  // here and restoring them at the end lets a reload keep the current selection.
  const qint32 facility = FFacility;
  const qint32 patientCareArea = FPatientCareArea;
  // The format must be known first, because every loader below branches on fConfigFormat.
  fConfigFormat = DetectConfigFormat(ini, FileExisted);
  // This must run before LoadAuditors and LoadMoments. It resets FAccountRec, which LoadAuditors
  // then fills with host, sync method and device type. It also sets fmomentmethod, which
  // LoadMoments reads.
  LoadApplianceSettings(ini);
  LoadAuditors(ini);
  LoadHCPTypes(ini);
  LoadFacilities(ini);
  LoadMoments(ini);
  LoadCustomLabels(ini);
  LoadIndicatorActions(ini);
  LoadObservationNotes(ini);
  FFacility = facility;
  FPatientCareArea = patientCareArea;
}

TConfigFormat TAuditObj::DetectConfigFormat()
{
  // The object's lock before pelmo.ini: the log entry below is made while the
  // file is open, and another thread may be in Reload (object, then file).
  Guard g(fLock);
  TMemIniFile ini(ConfigurationFilePath(), TMemIniFile::iaReadOnly);
  return DetectConfigFormat(ini, ini.FileExisted());
}

TConfigFormat TAuditObj::DetectConfigFormat(const TIniDocument &ini, bool FileExisted)
{
  Guard g(fLock);
  // A missing file is treated as a new configuration and adds no log entry.
  if (!FileExisted)
    return cfNew;
  const TConfigFormat format = ConfigFormatOf(ini);
  AddLogPair(QStringLiteral("Config format detected"), EnumName(format));
  return format;
}

void TAuditObj::LoadApplianceSettings(const TIniDocument &ini)
{
  namespace Key = PelmoSettings::Key;
  using PelmoSettings::Read;
  // The record is cleared here, and LoadAuditors fills in host name, sync method and device type
  // afterwards.
  FAccountRec = TAccountRec{};
  FAccountRec.HostName.clear();
  FAccountRec.SyncMethod = static_cast<TSyncMethod>(0);
  FAccountRec.AuditDeviceType = static_cast<TDeviceType>(0);
  FCompany = Read(ini, Key::Company);
  // Legacy files store a moment count, which is converted to a method. Newer files store the
  // method value directly.
  if (fConfigFormat == cfLegacy)
    fmomentmethod = PelmoSettings::MomentMethodFromCount(Read(ini, Key::LegacyMomentMethod));
  else
    fmomentmethod = static_cast<TMomentMethod>(Read(ini, Key::ApplianceMomentMethod));
  FFacility = Read(ini, Key::Facility);
  FPatientCareArea = Read(ini, Key::PatientCareArea);
  FAuditor = Read(ini, Key::LastUser);
  FCurrentLoggedInUser = Read(ini, Key::CurrentUser);
  const bool legacy = fConfigFormat == cfLegacy;
  // Legacy files and newer files keep these two switches under different keys.
  FSyncLogs = Read(ini, legacy ? Key::LegacyEnableSyncLogs : Key::EnableSyncLogs);
  FIndicatorActions = Read(ini, legacy ? Key::LegacyIndicatorActions : Key::IndicatorActions);
}

void TAuditObj::LoadAuditors(const TIniDocument &ini)
{
  try {
    // The list is rebuilt from scratch. If reading throws partway, the catch below keeps the
    // auditors already added.
    fObserverList.clear();
    FAccountRec.HostName = PelmoSettings::Read(ini, PelmoSettings::Key::RemoteURL);
    FAccountRec.SyncMethod = static_cast<TSyncMethod>(PelmoSettings::Read(ini, PelmoSettings::Key::ApplianceSyncMethod));
    FAccountRec.AuditDeviceType = static_cast<TDeviceType>(PelmoSettings::Read(ini, PelmoSettings::Key::DeviceType));
    for (const IniLine &line : SectionLines(ini, QStringLiteral("Auditors"))) {
      auto auditor = std::make_unique<TObserverObj>();
      auditor->SetName(line.value);
      auditor->SetID(ToIntDef(line.key, 0));
      // Each auditor's details live in a section named after its ID; for example, ID 12 reads
      // section AUD12. A key that is not a number gives ID 0 and section AUD0.
      const QString section = QStringLiteral("AUD") + QString::number(auditor->ID());
      if (fConfigFormat == cfLegacy) {
        auditor->SetFullName(auditor->Name());
        auditor->SetEmail(QString());
        // The hash cached by a sign-in on this device (CacheAuditorPassword), so
        // that the off-line sign-in works on a legacy configuration too.
        auditor->SetPassword(ini.ReadString(section, QStringLiteral("Password"), QString()));
        auditor->SetAuditForOthers(false);
      } else {
        auditor->SetFullName(ini.ReadString(section, QStringLiteral("Fullname"), auditor->Name()));
        auditor->SetEmail(ini.ReadString(section, QStringLiteral("Email"),
                                         auditor->Name() + QLatin1Char('@') + GetVariable(21)));
        auditor->SetPassword(ini.ReadString(section, QStringLiteral("Password"), QString()));
        auditor->SetAuditForOthers(ini.ReadBool(section, QStringLiteral("AuditForOthers"), false));
      }
      fObserverList.push_back(std::move(auditor));
    }
  } catch (...) {
    // what was loaded so far stays
  }
}

void TAuditObj::LoadHCPTypes(const TIniDocument &ini)
{
  fHCPTypeList.clear();
  // The placeholder sits at index 0 with ID 0 and provider index 0, so real types start at index
  // 1. IndexOfHCPByProviderIndex rejects provider index 0 and so never returns the placeholder.
  auto placeholder = std::make_unique<THCPTypeObj>();
  placeholder->SetHCPName(HCPPlaceholderName());
  placeholder->SetID(0);
  placeholder->SetProviderIndex(0);
  fHCPTypeList.push_back(std::move(placeholder));

  if (fConfigFormat == cfLegacy) {
    for (const IniLine &line : SectionLines(ini, QStringLiteral("HCP Types"))) {
      auto hcp = std::make_unique<THCPTypeObj>();
      hcp->SetID(ToIntDef(line.key, 0));
      hcp->SetHCPName(line.value);
      // Legacy types take their provider index from their ID, with a fixed red colour and the
      // standard type.
      hcp->SetProviderIndex(hcp->ID());
      hcp->SetDescription(QString());
      hcp->SetProviderType(ptStandard);
      hcp->SetColor(QStringLiteral("#FF0000"));
      fHCPTypeList.push_back(std::move(hcp));
    }
  } else {
    for (const IniLine &line : SectionLines(ini, QStringLiteral("HCP"))) {
      auto hcp = std::make_unique<THCPTypeObj>();
      hcp->SetID(ToIntDef(line.key, 0));
      const QString section = QStringLiteral("HCP") + QString::number(hcp->ID());
      hcp->SetHCPName(ini.ReadString(section, QStringLiteral("Name"), line.value));
      // Without a ProviderIndex entry, the line's value read as a number is used. For example,
      // "5=7" gives 7, and a value that is not a number gives 0.
      hcp->SetProviderIndex(ini.ReadInteger(section, QStringLiteral("ProviderIndex"), ToIntDef(line.value, 0)));
      hcp->SetDescription(ini.ReadString(section, QStringLiteral("Description"), QString()));
      hcp->SetProviderType(static_cast<TProviderType>(ini.ReadInteger(section, QStringLiteral("Type"), 0)));
      hcp->SetColor(ini.ReadString(section, QStringLiteral("Color"), QStringLiteral("#FF0000")));
      fHCPTypeList.push_back(std::move(hcp));
    }
  }
}

void TAuditObj::LoadFacilities(const TIniDocument &ini)
{
  fFacilityList.clear();
  if (fConfigFormat == cfLegacy) {
    // Legacy files name the facility inside the unit line ("North | ICU");
    // facilities get generated IDs in order of first appearance.
    qint32 nextID = 900000;
    for (const IniLine &line : SectionLines(ini, QStringLiteral("PCA"))) {
      // A unit line without '|' is filed under a facility named "Unassigned".
      QString facilityName = QStringLiteral("Unassigned");
      QString unitName = line.value;
      const qsizetype bar = line.value.indexOf(QLatin1Char('|'));
      if (bar >= 0) {
        facilityName = line.value.left(bar).trimmed();
        unitName = line.value.mid(bar + 1).trimmed();
      }
      TFacilityObj *facility = nullptr;
      // Facilities are matched by exact name, so names that differ only in case become separate
      // facilities.
      for (const auto &f : fFacilityList) {
        if (f->Name() == facilityName) {
          facility = f.get();
          break;
        }
      }
      if (!facility) {
        auto created = std::make_unique<TFacilityObj>();
        created->SetName(facilityName);
        created->SetID(nextID++);
        created->SetPosition(TPositionRec{});
        facility = created.get();
        fFacilityList.push_back(std::move(created));
      }
      auto unit = std::make_unique<TPCAObj>();
      unit->SetName(unitName);
      unit->SetID(ToIntDef(line.key, 0));
      const QString key = QString::number(unit->ID());
      // Legacy goals and counts sit in sections TARGET and COMPLETED, keyed by unit ID. The goal
      // defaults to 60 and the count to 0.
      unit->SetGoal(ini.ReadInteger(QStringLiteral("TARGET"), key, 60));
      unit->SetObserved(ini.ReadInteger(QStringLiteral("COMPLETED"), key, 0));
      facility->Add(std::move(unit));
    }
    return;
  }

  for (const IniLine &line : SectionLines(ini, QStringLiteral("FACILITIES"))) {
    auto facility = std::make_unique<TFacilityObj>();
    facility->SetID(ToIntDef(line.key, 0));
    const QString section = QStringLiteral("FAC") + QString::number(facility->ID());
    facility->SetName(ini.ReadString(section, QStringLiteral("Name"), line.value));
    TPositionRec position;
    position.Latitude = ini.ReadFloat(section, QStringLiteral("Latitude"), 0);
    position.Longitude = ini.ReadFloat(section, QStringLiteral("Longitude"), 0);
    position.Fix = false;
    facility->SetPosition(position);
    fFacilityList.push_back(std::move(facility));
  }
  for (const IniLine &line : SectionLines(ini, QStringLiteral("PCA"))) {
    auto unit = std::make_unique<TPCAObj>();
    unit->SetName(line.value);
    unit->SetID(ToIntDef(line.key, 0));
    const QString section = QStringLiteral("PCA") + QString::number(unit->ID());
    unit->SetGoal(ini.ReadInteger(section, QStringLiteral("Target"), 60));
    unit->SetObserved(ini.ReadInteger(section, QStringLiteral("Completed"), 0));
    // FID defaults to 0. The unit joins the first facility with that ID.
    const qint32 fid = ini.ReadInteger(section, QStringLiteral("FID"), 0);
    for (const auto &f : fFacilityList) {
      if (f->ID() == fid) {
        f->Add(std::move(unit));
        break;
      }
    }
    // a unit whose facility is unknown is dropped
  }
}

void TAuditObj::LoadMoments(const TIniDocument &ini)
{
  fMomentList.clear();
  if (fConfigFormat == cfLegacy) {
    // Legacy files always get the five standard moments of the current method, numbered 1 to 5.
    for (int n = 1; n <= 5; ++n) {
      auto moment = std::make_unique<TMomentObj>();
      moment->SetID(n);
      moment->SetNumber(n);
      const TStandardMoment standard = StandardMoment(fmomentmethod, n);
      moment->SetAbbreviation(standard.Abbreviation);
      moment->SetFullName(standard.Name);
      fMomentList.push_back(std::move(moment));
    }
  } else {
    // position is 1-based and supplies the defaults. For example, the third line with no MOM
    // section gets number 3 and abbreviation and name "3".
    int position = 0;
    for (const IniLine &line : SectionLines(ini, QStringLiteral("MOMENTS"))) {
      ++position;
      auto moment = std::make_unique<TMomentObj>();
      moment->SetID(ToIntDef(line.key, 0));
      const QString section = QStringLiteral("MOM") + QString::number(moment->ID());
      moment->SetNumber(ini.ReadInteger(section, QStringLiteral("Moment"), position));
      moment->SetAbbreviation(ini.ReadString(section, QStringLiteral("Abbreviation"), QString::number(position)));
      moment->SetFullName(ini.ReadString(section, QStringLiteral("Name"), QString::number(position)));
      fMomentList.push_back(std::move(moment));
    }
  }
  // Visibility is decided by moment number under the current method, so with the two-moments
  // method only numbers 1 and 4 are visible.
  for (const auto &moment : fMomentList)
    moment->SetVisible(IsMomentVisible(moment->Number()));
  // Padding to five entries lets GetMomentAbbreviation and GetMomentName index numbers 1 to 5.
  // With three loaded, hidden moments 4 and 5 are appended. A list of more than five is left as it
  // is.
  while (fMomentList.size() < 5) {
    auto moment = std::make_unique<TMomentObj>();
    const qint32 n = static_cast<qint32>(fMomentList.size()) + 1;
    moment->SetID(n);
    moment->SetNumber(n);
    moment->SetVisible(false);
    fMomentList.push_back(std::move(moment));
  }
}

void TAuditObj::LoadCustomLabels(const TIniDocument &ini)
{
  namespace Key = PelmoSettings::Key;
  using PelmoSettings::Read;
  // These six values are read from the same keys for every config format.
  FCustomLabels.ShowMissed = Read(ini, Key::ShowMissed);
  FCustomLabels.ShowRub = Read(ini, Key::ShowRub);
  FCustomLabels.ShowWash = Read(ini, Key::ShowWash);
  FCustomLabels.LabelMissed = Read(ini, Key::LabelMissed);
  FCustomLabels.LabelRub = Read(ini, Key::LabelRub);
  FCustomLabels.LabelWash = Read(ini, Key::LabelWash);
}

void TAuditObj::LoadIndicatorActions(const TIniDocument &ini)
{
  fIndicatorActionList.clear();
  for (const IniLine &line : SectionLines(ini, QStringLiteral("IndicatorActions"))) {
    auto action = std::make_unique<TIndicatorActions>();
    action->SetID(ToIntDef(line.key, 0));
    // Each action's settings live in section "IA" plus its ID. Every flag defaults to false.
    const QString section = QStringLiteral("IA") + QString::number(action->ID());
    action->SetName(ini.ReadString(section, QStringLiteral("Name"), line.value));
    action->SetActive(ini.ReadBool(section, QStringLiteral("Active"), false));
    action->SetM1(ini.ReadBool(section, QStringLiteral("M1"), false));
    action->SetM2(ini.ReadBool(section, QStringLiteral("M2"), false));
    action->SetM3(ini.ReadBool(section, QStringLiteral("M3"), false));
    action->SetM4(ini.ReadBool(section, QStringLiteral("M4"), false));
    action->SetM5(ini.ReadBool(section, QStringLiteral("M5"), false));
    fIndicatorActionList.push_back(std::move(action));
  }
}

void TAuditObj::LoadObservationNotes(const TIniDocument &ini)
{
  fObservationNotesList.clear();
  for (const IniLine &line : SectionLines(ini, QStringLiteral("Notes"))) {
    auto note = std::make_unique<TObservationNote>();
    note->SetID(ToIntDef(line.key, 0));
    // Note lines map a numeric key to the note text. A key that is not a number gives ID 0.
    note->SetNote(line.value);
    fObservationNotesList.push_back(std::move(note));
  }
}

// ---------------------------------------------------------------------------
// device settings and options

void TAuditObj::SaveConfigurationSettings()
{
  Guard g(fLock);
  // A snapshot of the in-memory selections is taken under the lock, and the two method values are
  // added to it.
  PelmoSettings::TApplianceValues values = ApplianceValues();
  values.WithMethods = true;
  values.MomentMethod = static_cast<int>(fmomentmethod);
  values.SyncMethod = static_cast<int>(FAccountRec.SyncMethod);
  // settings that are stored already leave pelmo.ini alone (no lock file, no write)
  TMemIniFile::Update(ConfigurationFilePath(), [&](TIniDocument &ini) { PelmoSettings::WriteAppliance(ini, values); });
}

PelmoSettings::TApplianceValues TAuditObj::ApplianceValues() const
{
  Guard g(fLock);
  PelmoSettings::TApplianceValues values;
  values.RemoteURL = FAccountRec.HostName;
  values.DeviceType = static_cast<int>(FAccountRec.AuditDeviceType);
  values.LastUser = FAuditor;
  values.CurrentUser = FCurrentLoggedInUser;
  values.Facility = FFacility;
  values.PatientCareArea = FPatientCareArea;
  return values;
}

TOptions TAuditObj::GetOptions()
{
  // Only AllowDelete is read from the file. Any failure gives default options with AllowDelete
  // false.
  TOptions options;
  try {
    TMemIniFile ini(ConfigurationFilePath(), TMemIniFile::iaReadOnly);
    options.AllowDelete = PelmoSettings::Read(ini, PelmoSettings::Key::AllowDelete);
  } catch (...) {
    options = TOptions{};
    options.AllowDelete = false;
  }
  // These two are forced to false and 0 whatever the file holds.
  options.AllowRestore = false;
  options.AuditsTokeep = 0;
  return options;
}

bool TAuditObj::CanAudit() const
{
  Guard g(fLock);
  // The HCP list is not checked here, because it always holds at least the placeholder.
  return !fFacilityList.empty() && !fObserverList.empty();
}

// ---------------------------------------------------------------------------
// auditors

TObserverObj *TAuditObj::GetAuditorByIndex(int Index) const
{
  Guard g(fLock);
  return At(fObserverList, Index);
}

QString TAuditObj::GetAuditorName(int Index) const
{
  Guard g(fLock);
  const TObserverObj *a = At(fObserverList, Index);
  return a ? a->Name() : QString();
}

qint32 TAuditObj::GetAuditorID(int Index) const
{
  Guard g(fLock);
  const TObserverObj *a = At(fObserverList, Index);
  return a ? a->ID() : 0;
}

int TAuditObj::GetAuditorIndex(qint32 ID) const
{
  Guard g(fLock);
  // The search is linear and returns the first match, so a duplicate ID gives the earlier auditor.
  for (size_t i = 0; i < fObserverList.size(); ++i) {
    if (fObserverList[i]->ID() == ID)
      return static_cast<int>(i);
  }
  return -1;
}

QString TAuditObj::GetAuditorNameByID(qint32 ID) const
{
  Guard g(fLock);
  const TObserverObj *a = At(fObserverList, GetAuditorIndex(ID));
  return a ? a->Name() : QString();
}

TObserverObj *TAuditObj::GetAuditorByName(const QString &Name) const
{
  Guard g(fLock);
  for (const auto &a : fObserverList) {
    // This comparison ignores case, unlike LookupAuditorInFile, which matches case exactly.
    if (a->Name().compare(Name, Qt::CaseInsensitive) == 0)
      return a.get();
  }
  return nullptr;
}

TObserverObj *TAuditObj::GetCurrentAuditor(const QString &Username)
{
  Guard g(fLock);
  // -1 means no auditor is chosen yet. The position in the file's Auditors section is used as an
  // index into fObserverList, which was loaded from the same section at the last Reload.
  if (!Username.isEmpty() && FAuditor == -1)
    FAuditor = FindAuditorIndexByUsername(Username);
  return At(fObserverList, FAuditor);
}

void TAuditObj::LookupAuditorInFile(const QString &UserName, int &Position, int &ID)
{
  // Both outputs stay -1 when the user is not listed. ID is also -1 when the matching key is not a
  // number.
  Position = -1;
  ID = -1;
  TMemIniFile ini(ConfigurationFilePath());
  const QList<IniLine> lines = SectionLines(ini, QStringLiteral("Auditors"));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].value == UserName) {  // exact, case included
      Position = static_cast<int>(i);
      ID = ToIntDef(lines[i].key, -1);
      break;
    }
  }
  // The lookup writes the document back; a failure to do so does not change
  // what was found.
  try {
    ini.UpdateFile();
  } catch (const std::exception &) {
  }
}

int TAuditObj::FindAuditorIndexByUsername(const QString &UserName)
{
  int position = -1, id = -1;
  // Each call reads pelmo.ini and then writes it back.
  LookupAuditorInFile(UserName, position, id);
  return position;
}

int TAuditObj::FindAuditorIDByUsername(const QString &UserName)
{
  int position = -1, id = -1;
  LookupAuditorInFile(UserName, position, id);
  return id;
}

void TAuditObj::CacheAuditorPassword(const QString &UserName, const QString &EncryptedPassword)
{
  if (UserName.isEmpty() || EncryptedPassword.isEmpty())
    return;
  try {
    Guard g(fLock);
    // Lookup and write as one step: nobody else may change pelmo.ini in between.
    QMutexLocker settings(&TMemIniFile::SettingsLock());
    int position = -1, id = -1;
    LookupAuditorInFile(UserName, position, id);
    // An unknown user leaves both memory and the file unchanged.
    if (position == -1)
      return;
    // The in-memory auditor is found by its file position, while the file entry is found by its
    // ID; for example, ID 12 writes Password in section AUD12.
    if (TObserverObj *auditor = At(fObserverList, position))
      auditor->SetPassword(EncryptedPassword);
    TMemIniFile ini(ConfigurationFilePath());
    ini.WriteString(QStringLiteral("AUD") + QString::number(id), QStringLiteral("Password"), EncryptedPassword);
    ini.UpdateFile();
  } catch (...) {
    // file errors are swallowed
  }
}

// ---------------------------------------------------------------------------
// facilities, units, HCP types

TFacilityObj *TAuditObj::GetCurrentFacility() const
{
  Guard g(fLock);
  // No facility is selected when FFacility is -1 or beyond the list, and this returns nullptr.
  return At(fFacilityList, FFacility);
}

QString TAuditObj::GetFacilityName()
{
  Guard g(fLock);
  // This getter also clamps a negative selection to the first facility as a side effect.
  if (FFacility < 0)
    FFacility = 0;
  const TFacilityObj *f = At(fFacilityList, FFacility);
  return f ? f->Name() : QString();
}

TPCAObj *TAuditObj::FindPCAObjByIndex(int FacilityIndex, int Index) const
{
  Guard g(fLock);
  const TFacilityObj *f = At(fFacilityList, FacilityIndex);
  return f ? f->GetPCAByIndex(Index) : nullptr;
}

qint32 TAuditObj::FindPCAIDByIndex(int FacilityIndex, int Index) const
{
  Guard g(fLock);
  // -1 is returned when either the facility index or the unit index is out of range.
  const TPCAObj *pca = FindPCAObjByIndex(FacilityIndex, Index);
  return pca ? pca->ID() : -1;
}

QString TAuditObj::GetPatientCareAreaName() const
{
  Guard g(fLock);
  const TPCAObj *pca = FindPCAObjByIndex(FFacility, FPatientCareArea);
  return pca ? pca->Name() : QString();
}

qint32 TAuditObj::FindHCPByIndex(int Index) const
{
  Guard g(fLock);
  const THCPTypeObj *h = At(fHCPTypeList, Index);
  return h ? h->ID() : -1;
}

qint32 TAuditObj::FindHCPProviderByIndex(int Index) const
{
  Guard g(fLock);
  const THCPTypeObj *h = At(fHCPTypeList, Index);
  return h ? h->ProviderIndex() : -1;
}

THCPTypeObj *TAuditObj::FindHCPTypeByProviderIndex(qint32 ProviderIndex) const
{
  Guard g(fLock);
  return At(fHCPTypeList, IndexOfHCPByProviderIndex(ProviderIndex));
}

int TAuditObj::IndexOfHCPByProviderIndex(qint32 ProviderIndex) const
{
  Guard g(fLock);
  // Provider index 0 and negative values are rejected, so the placeholder is never found.
  if (ProviderIndex <= 0)
    return -1;
  for (size_t i = 0; i < fHCPTypeList.size(); ++i) {
    if (fHCPTypeList[i]->ProviderIndex() == ProviderIndex)
      return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// moments

bool TAuditObj::IsMomentVisible(int Moment) const
{
  Guard g(fLock);
  // The two-moments method shows moments 1 and 4 only. An unknown method shows none.
  switch (fmomentmethod) {
  case mmFour_Moments_Method: return Moment >= 1 && Moment <= 4;
  case mmFive_Moments_Method: return Moment >= 1 && Moment <= 5;
  case mmTwo_Moments_Method: return Moment == 1 || Moment == 4;
  default: return false;
  }
}

QString TAuditObj::GetMomentAbbreviation(int Moment) const
{
  Guard g(fLock);
  if (!IsMomentVisible(Moment))
    return QString();
  // Moment n is stored at list index n-1. LoadMoments pads the list so that numbers 1 to 5 always
  // exist.
  const TMomentObj *m = At(fMomentList, Moment - 1);
  return m ? m->Abbreviation() : QString();
}

QString TAuditObj::GetMomentName(int Moment) const
{
  Guard g(fLock);
  if (!IsMomentVisible(Moment))
    return QString();
  const TMomentObj *m = At(fMomentList, Moment - 1);
  return m ? m->FullName() : QString();
}

// ---------------------------------------------------------------------------
// session name

QString TAuditObj::MakeDefaultSessionName()
{
  try {
    Guard g(fLock);
    // This call may set FAuditor from pelmo.ini when no auditor is chosen yet.
    const TObserverObj *auditor = GetCurrentAuditor(QString());
    const qint32 auditorID = auditor ? auditor->ID() : 0;
    int year, month, day, hour, minute, second, msec;
    int h, n, s, ms, y2, mo2, d2;
    // The date fields are taken from FDate and the time fields from FTime. The other halves of
    // each decode are discarded.
    DecodeDateTime(FDate, year, month, day, h, n, s, ms);
    DecodeDateTime(FTime, y2, mo2, d2, hour, minute, second, msec);
    // The month must be 1 to 12 because it is written as the letter 64+month: 1 gives 'A' and 12
    // gives 'L'.
    if (month < 1 || month > 12)
      throw std::runtime_error("invalid date");
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // The layout is "H", the auditor ID padded to four digits, "-", then two-digit year, month
    // letter, two-digit day, hour, minute and second, then "-" and the instance count. For
    // example, auditor ID 7 starts "H0007-".
    return QStringLiteral("H") + PadLeft(QString::number(auditorID), 4, QLatin1Char('0')) + QLatin1Char('-') +
           two(year % 100) + QChar(64 + month) + two(day) + two(hour) + two(minute) + two(second) +
           QLatin1Char('-') + QString::number(fInstancecount);
  } catch (...) {
    // Any failure, including an invalid date, gives this fixed name.
    return QStringLiteral("Default Session Name");
  }
}

// Each call builds a fresh default name from the current state. It does not return FFilename.
QString TAuditObj::SessionName() { return MakeDefaultSessionName(); }

void TAuditObj::SetSessionName(const QString &v)
{
  Guard g(fLock);
  if (v.isEmpty()) {
    FFilename = MakeDefaultSessionName();
  } else if (!IsSafeSessionName(v)) {
    FFilename = MakeDefaultSessionName();
    AddLogPair(QStringLiteral("Session Name"),
               QStringLiteral("\"%1\" is not a safe file name; the session is saved as %2")
                   .arg(SafeSessionName(v), FFilename));
  } else {
    FFilename = v;
  }
}

namespace {
bool IsUnsafeSessionNameChar(QChar c)
{
  // Control characters, DEL and Unicode line and paragraph separators are unsafe.
  if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Separator_Line ||
      c.category() == QChar::Separator_Paragraph)
    return true;
  // These characters would break an INI section or key, or a file path.
  static const QString unsafe = QStringLiteral("=[];/\\<>:\"|?*");
  return unsafe.contains(c);
}
} // namespace

bool TAuditObj::IsSafeSessionName(const QString &Name)
{
  // A name is safe only when sanitising changes nothing, so a name longer than
  // kMaxSessionNameLength also counts as unsafe.
  return !Name.isEmpty() && SafeSessionName(Name) == Name;
}

QString TAuditObj::SafeSessionName(const QString &Name)
{
  // The name is truncated before the character checks, so the checks see only the kept part.
  QString safe = Name.left(kMaxSessionNameLength);
  for (QChar &c : safe) {
    if (IsUnsafeSessionNameChar(c))
      c = QLatin1Char('_');
  }
  // No ".." (a path step); blanks at either end would be lost as an INI key.
  for (qsizetype at = safe.indexOf(QLatin1String("..")); at >= 0; at = safe.indexOf(QLatin1String(".."), at))
    safe[at] = QLatin1Char('_');
  // Leading blanks are replaced up to the first non-blank, and the next loop does the same from
  // the end. For example, "  a " becomes "__a_".
  for (qsizetype i = 0; i < safe.size() && safe.at(i).isSpace(); ++i)
    safe[i] = QLatin1Char('_');
  for (qsizetype i = safe.size() - 1; i >= 0 && safe.at(i).isSpace(); --i)
    safe[i] = QLatin1Char('_');
  return safe;
}

// ---------------------------------------------------------------------------
// the system log

QStringList TAuditObj::Log() const
{
  Guard g(fLock);
  // The caller gets a copy taken under the lock, so later appends do not change it.
  return FLog;
}

void TAuditObj::AddLogPair(const QString &Name, const QString &Value)
{
  Guard g(fLock);
  // Each entry is stored as "Name=Value".
  FLog.append(Name + QLatin1Char('=') + Value);
}

void TAuditObj::ClearLog()
{
  Guard g(fLock);
  FLog.clear();
}

// ---------------------------------------------------------------------------
// properties

void TAuditObj::SetActivePage(int v)
{
  Guard g(fLock);
  if (ValidPage(v))  // the grid has pages 1..10 only
    FActivePage = v;
}

QString TAuditObj::CurrentLoggedInUser() const
{
  Guard g(fLock);
  return FCurrentLoggedInUser;
}

void TAuditObj::SetCurrentLoggedInUser(const QString &v)
{
  Guard g(fLock);
  FCurrentLoggedInUser = v;
}

int TAuditObj::Auditor() const
{
  Guard g(fLock);
  return FAuditor;
}

void TAuditObj::SetAuditor(int v)
{
  Guard g(fLock);
  FAuditor = v;
}

QString TAuditObj::Company() const
{
  Guard g(fLock);
  return FCompany;
}

void TAuditObj::SetCompany(const QString &v)
{
  Guard g(fLock);
  FCompany = v;
}

int TAuditObj::Facility() const
{
  Guard g(fLock);
  return FFacility;
}

void TAuditObj::SetFacility(int v)
{
  Guard g(fLock);
  // There is no range check here. Lookups through At return nullptr for an index out of range.
  FFacility = v;
}

int TAuditObj::PatientCareArea() const
{
  Guard g(fLock);
  return FPatientCareArea;
}

void TAuditObj::SetPatientCareArea(int v)
{
  Guard g(fLock);
  FPatientCareArea = v;
}

TMomentMethod TAuditObj::MomentMethod() const
{
  Guard g(fLock);
  return fmomentmethod;
}

void TAuditObj::SetMomentMethod(TMomentMethod v)
{
  Guard g(fLock);
  fmomentmethod = v;
}

TConfigFormat TAuditObj::ConfigFormat() const
{
  Guard g(fLock);
  return fConfigFormat;
}

TAccountRec TAuditObj::Account() const
{
  Guard g(fLock);
  return FAccountRec;
}

void TAuditObj::SetAccount(const TAccountRec &v)
{
  Guard g(fLock);
  FAccountRec = v;
  // Unlike SetAccountNoSave, this writes the appliance settings to pelmo.ini immediately.
  SaveConfigurationSettings();
}

void TAuditObj::SetAccountNoSave(const TAccountRec &v)
{
  Guard g(fLock);
  FAccountRec = v;
}

bool TAuditObj::IndicatorActions() const
{
  Guard g(fLock);
  return FIndicatorActions;
}

void TAuditObj::SetIndicatorActions(bool v)
{
  Guard g(fLock);
  FIndicatorActions = v;
}

TCustomLabels TAuditObj::CustomLabels() const
{
  Guard g(fLock);
  return FCustomLabels;
}

void TAuditObj::SetCustomLabels(const TCustomLabels &v)
{
  Guard g(fLock);
  FCustomLabels = v;
}

bool TAuditObj::SyncLogs() const
{
  Guard g(fLock);
  return FSyncLogs;
}

void TAuditObj::SetSyncLogs(bool v)
{
  Guard g(fLock);
  FSyncLogs = v;
}

// ---------------------------------------------------------------------------
// device identity

QString DeviceIdentity(TAuditObj *AuditObj)
{
  // Without an object, the default identity is used.
  if (!AuditObj)
    return DefaultDeviceIdentity();
  QString user;
  TDeviceType deviceType;
  {
    // The auditor and the account are read under one lock, so both come from the same state. The
    // identity is then built after the lock is released.
    std::lock_guard<std::recursive_mutex> lock(AuditObj->Lock());
    TObserverObj *auditor = AuditObj->GetCurrentAuditor(QString());
    // With no current auditor, the name is "auditor." followed by the object's ID.
    user = auditor ? auditor->Name() : QStringLiteral("auditor.") + QString::number(AuditObj->ID());
    deviceType = AuditObj->Account().AuditDeviceType;
  }
  return DeviceIdentity(deviceType, user);
}
