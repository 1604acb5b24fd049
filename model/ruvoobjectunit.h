#pragma once
// TAuditObj: the configuration catalogs and device settings, the audit session
// with its observation grid and transaction register, compliance, the audit
// file, the sync file. One header; the implementation is split by concern:
//   ruvoobject_config.cpp     construction, Reload, catalogs, lookups, session name
//   ruvoobject_session.cpp    grid operations, timers, ClearAll, AutoFill, register
//   ruvoobject_compliance.cpp pass/fail rules and compliance
//   ruvoobject_storage.cpp    SaveAudit, SavetoStream, LoadFromStream, index of audits
//   ruvoobject_syncfile.cpp   ConvertAuditToSync
//   ruvoobject_lifecycle.cpp  StartSession, FinishSession
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>
#include "foundation/datetimeunit.h"
#include "foundation/pelmoenums.h"
#include "model/auditrecord.h"
#include "model/catalogs.h"
#include "model/compliance.h"
#include "model/opresult.h"

class TIniDocument;
class TMemIniFile;
namespace PelmoSettings {
struct TApplianceValues;
}
class TAuditObj;

using TOnBackup = std::function<void(TAuditObj *Sender, const QString &Msg)>;

// What an object is made for. The device's own long-lived object (the program's,
// and the tool's commands that change device state) keeps the device settings
// in [Appliance] of pelmo.ini: it writes them when created and when released.
// An object made to read a stored audit (an upload, a list preview, the tool's
// inspect, summary and convert) loads the configuration the same way but never
// writes pelmo.ini on creation or release.
enum class TAuditObjRole : quint8 { Device, AuditReader };

// What a new session starts with (TAuditObj::NewSessionDefaults fills it).
struct TNewSession {
  int Auditor = -1;
  int Facility = 0;
  int PatientCareArea = 0;
  TDateTime Date = 0;
  TDateTime Time = 0;
  TDateTime StartTime = 0;
  TMomentMethod MomentMethod = mmFour_Moments_Method;
  qint32 AutoStopDuration = 0;
  QString SessionName;  // "" gives the default session name
};

// When the sync file of a finished session is written: at once (the grid
// screen), or only when the audit is uploaded (the single-observation screen).
enum class TSyncFileTime { Now, AtUpload };

class TAuditObj {
public:
  // create: loads pelmo.ini and logs the device facts; a Device object also
  // stores the device type: the detected one, or `deviceType` when the owner
  // lays the audits out by a rule of its own (the main window: phone or
  // tablet), so a start that changes nothing does not write pelmo.ini.
  explicit TAuditObj(TAuditObjRole Role = TAuditObjRole::Device,
                     std::optional<TDeviceType> deviceType = std::nullopt);
  ~TAuditObj();  // Destroy: a Device object saves the device settings
  TAuditObjRole Role() const { return fRole; }
  // An object that only reads a stored audit (a list entry, a summary) must not
  // write the audit's selections into pelmo.ini when it goes.
  void SetSaveSettingsOnDestroy(bool v) { fSaveSettingsOnDestroy = v; }
  TAuditObj(const TAuditObj &) = delete;
  TAuditObj &operator=(const TAuditObj &) = delete;

  // ---- configuration and catalogs ----
  void Reload();  // opens pelmo.ini, then LoadConfiguration
  // Loads every catalog and setting from a parsed configuration (the in-memory
  // side of Reload; FileExisted false reads as a missing file).
  void LoadConfiguration(const TIniDocument &ini, bool FileExisted = true);
  void SaveConfigurationSettings();  // raises std::runtime_error when the file cannot be written
  // The six [Appliance] selections as held in memory (what a configuration update writes).
  PelmoSettings::TApplianceValues ApplianceValues() const;
  TOptions GetOptions();
  bool CanAudit() const;
  TConfigFormat DetectConfigFormat();

  TObserverObj *GetAuditorByIndex(int Index) const;
  QString GetAuditorName(int Index) const;
  qint32 GetAuditorID(int Index) const;
  int GetAuditorIndex(qint32 ID) const;
  QString GetAuditorNameByID(qint32 ID) const;
  TObserverObj *GetAuditorByName(const QString &Name) const;
  TObserverObj *GetCurrentAuditor(const QString &Username);
  int FindAuditorIndexByUsername(const QString &UserName);
  int FindAuditorIDByUsername(const QString &UserName);
  void CacheAuditorPassword(const QString &UserName, const QString &EncryptedPassword);

  TFacilityObj *GetCurrentFacility() const;
  QString GetFacilityName();
  TPCAObj *FindPCAObjByIndex(int FacilityIndex, int Index) const;
  qint32 FindPCAIDByIndex(int FacilityIndex, int Index) const;
  QString GetPatientCareAreaName() const;
  qint32 FindHCPByIndex(int Index) const;
  qint32 FindHCPProviderByIndex(int Index) const;
  THCPTypeObj *FindHCPTypeByProviderIndex(qint32 ProviderIndex) const;
  int IndexOfHCPByProviderIndex(qint32 ProviderIndex) const;

  bool IsMomentVisible(int Moment) const;
  QString GetMomentAbbreviation(int Moment) const;
  QString GetMomentName(int Moment) const;

  // ---- session grid (page 1..10, item 1..16; out-of-range arguments are rejected) ----
  void SetHCP(int Item, int Setting);
  void SetHCPLetter(int Item, int Setting);
  void SetMomentState(int Item, int Moment, bool State);
  void SetWashState(int Item, TWashType WashType, bool State);
  void SetGloveState(int Item, bool State);
  void SetRingState(int Item, bool State);
  void SetNailsState(int Item, bool State);
  void SetBraceletState(int Item, bool State);
  void SetNote(int Item, const QString &Note);
  void SetScratchPadNote(int Item, const QString &ScratchPadNote);
  void ResetObservation(int Item);
  void SetTimeStart(int Item);
  void SetTimeEnd(int Item, int Duration);
  void ResetTimer(int Item);
  void AddSingleObservation(const TAuditRecord &ARecord, int Count);

  void ClearAll(bool KeepConfiguration);
  // The session alone (grid, register, name, times) back to empty; the
  // catalogs and everything else read from pelmo.ini stay as they are, so that
  // one object can read audit after audit without loading them again.
  void ClearSession();
  void StopAllTimers();
  void KillAbandonedTimers();
  void AutoFill();
  void AddTransaction(int Item, int Page, TAuditAction AuditAction, const QString &Value);

  qint32 GetHCP(int Item) const;
  qint32 GetHCPType(int Page, int Item) const;
  qint32 GetHCPLetter(int Item) const;
  qint32 GetHCPLetter(int Page, int Item) const;
  qint32 GetGroupHCPLetter(int Page, int Item) const;
  static int ObservationColumn(int Item);
  static int HCPNumber(int Page, int Item);
  bool GetMomentState(int Item, int Moment) const;
  bool MomentSelected(int Item) const;
  bool IsTimerMomentSelected(int Item) const;
  bool GloveSelected(int Item) const;
  bool RingSelected(int Item) const;
  bool NailSelected(int Item) const;
  bool BraceletSelected(int Item) const;
  bool AnyAttributeSelected(int Item) const;
  QString GetNotes(int Item) const;
  QString GetNotes(int Page, int Item) const;
  bool HasNotes(int Item) const;
  QString GetScratchPadNote(int Item) const;
  QString GetScratchPadNote(int Page, int Item) const;
  TDateTime GetTimerStartTime(int Item) const;
  TDateTime GetTimerStartTime(int Page, int Item) const;
  TDateTime GetTimerEndTime(int Item) const;
  TDateTime GetTimerEndTime(int Page, int Item) const;
  TDateTime GetDuration(int Item) const;
  TDateTime GetDuration(int Page, int Item) const;
  bool IsTimerRunning(int Item) const;
  bool GetCommitState(int Item) const;
  // The whole cell (a copy); an empty record outside the grid.
  TAuditRecord GetRecord(int Page, int Item) const;

  // ---- compliance ----
  TPassFailState GetPassFailState(int Page, int Item, TIndicator Moment) const;
  TPassFailState GetPassFailState(int Item, TIndicator Moment) const;
  // Whether the cell goes into the audit and sync files: an observation that
  // counts (passed or failed), and in a grid session also the first row of a
  // group of which any row counts when that row holds the group's HCP type,
  // letter or scratch pad.
  bool IsRecordWritten(int Page, int Item) const;
  TComplianceObj GetCompliance(qint32 ProviderIndex);
  int CompletedObservations() const;
  bool DataOnPage(int Page) const;
  bool IsMissed(int Item) const;
  bool IsMissed(int Page, int Item) const;
  bool GetWashState(int Item, TWashType WashType) const;
  TNoteState GetNoteState(int Item) const;

  // ---- starting and finishing a session ----
  // The stored auditor (the first one when none is stored), facility and unit,
  // date, time and start time now, moment method and auto-stop from pelmo.ini.
  TNewSession NewSessionDefaults();
  // Clears the session (the configuration kept) and starts a new one.
  void StartSession(const TNewSession &Session);
  // The one way to finish a session: stops the timers, writes the final audit
  // file and (with TSyncFileTime::Now) the sync file, and removes the autosave
  // copy only when both worked. Path is the audit file.
  TOpResult FinishSession(TSyncMethod Method, const QString &Email, TSyncFileTime SyncFile = TSyncFileTime::Now);

  // ---- audit file and index of audits to sync ----
  // Failures are also logged ("Error Saving Configuration <path>=<reason>"). Path is the file written.
  TOpResult SaveAudit(const QString &ext);
  void DeleteAudit(const QString &ext);
  TOpResult SavetoStream(const QString &Filename);
  TComplianceObj LoadFromStream(const QString &Filename);  // reads the file, then LoadFromBytes
  TComplianceObj LoadFromBytes(const QByteArray &Data);     // the audit file's bytes, in memory
  int GetAuditsToSync();
  int AuditsToSync() { return GetAuditsToSync(); }

  // ---- sync file ----
  // Path is the sync file, also on failure; failures are logged ("Error generating sync file ...").
  TOpResult ConvertAuditToSync(TSyncMethod SyncMethod, const QString &Email, TruvoOutputFileFormats FileFormat);
  // The same; Written gets the bytes of the file (empty on failure), so that an
  // upload posts them without reading the file back.
  TOpResult ConvertAuditToSync(TSyncMethod SyncMethod, const QString &Email, TruvoOutputFileFormats FileFormat,
                               QByteArray &Written);

  // ---- the system log (name=value lines) ----
  QStringList Log() const;                 // a snapshot
  void AddLogPair(const QString &Name, const QString &Value);
  void ClearLog();

  // ---- properties ----
  int ActivePage() const { auto g = ScopedLock(); return FActivePage; }
  void SetActivePage(int v);
  QString CurrentLoggedInUser() const;
  void SetCurrentLoggedInUser(const QString &v);
  QString SessionName();                     // a freshly made default session name
  // "" stores the default name; so does a name that is not a safe session name
  // (see IsSafeSessionName), which is refused with a log line.
  void SetSessionName(const QString &v);
  // A session name names the audit's files in the data directory and is the key
  // of its [Audit Headers] entry: it may hold no INI syntax ("=", "[", "]", ";"),
  // no line break or other control character, no path ("/", "\\", ".."), none of
  // the characters Windows forbids in file names (< > : " | ? *), no leading or
  // trailing blank, and at most kMaxSessionNameLength characters.
  static constexpr qsizetype kMaxSessionNameLength = 100;
  static bool IsSafeSessionName(const QString &Name);
  // The safe form of a name: each unsafe character becomes "_", the text is cut
  // to kMaxSessionNameLength characters; "" stays "".
  static QString SafeSessionName(const QString &Name);
  QString Filename() const { auto g = ScopedLock(); return FFilename; }  // the stored session name
  TDateTime Time() const { auto g = ScopedLock(); return FTime; }
  void SetTime(TDateTime v) { auto g = ScopedLock(); FTime = v; }
  TDateTime Date() const { auto g = ScopedLock(); return FDate; }
  void SetDate(TDateTime v) { auto g = ScopedLock(); FDate = v; }
  int Auditor() const;
  void SetAuditor(int v);
  QString Company() const;
  void SetCompany(const QString &v);
  int Facility() const;
  void SetFacility(int v);
  int PatientCareArea() const;
  void SetPatientCareArea(int v);
  QString Comment() const { auto g = ScopedLock(); return FComment; }
  void SetComment(const QString &v);         // records aaComment
  TDateTime LastModified() const { auto g = ScopedLock(); return fLastModified; }
  TDateTime StartTime() const { auto g = ScopedLock(); return fStartTime; }
  void SetStartTime(TDateTime v) { auto g = ScopedLock(); fStartTime = v; }
  TMomentMethod MomentMethod() const;
  void SetMomentMethod(TMomentMethod v);
  qint32 AutoStopDuration() const { auto g = ScopedLock(); return fAutoStopDuration; }
  void SetAutoStopDuration(qint32 v) { auto g = ScopedLock(); fAutoStopDuration = v; }
  bool Restored() const { auto g = ScopedLock(); return fRestored; }
  void SetRestored(bool v) { auto g = ScopedLock(); fRestored = v; }
  TConfigFormat ConfigFormat() const;
  TOnBackup OnBackup() const { auto g = ScopedLock(); return fOnBackupStatusEvent; }
  void SetOnBackup(TOnBackup v) { auto g = ScopedLock(); fOnBackupStatusEvent = std::move(v); }
  qint32 ID() const { auto g = ScopedLock(); return FID; }
  void SetID(qint32 v) { auto g = ScopedLock(); FID = v; }
  qint32 Instance() const { auto g = ScopedLock(); return fInstancecount; }
  TAccountRec Account() const;
  void SetAccount(const TAccountRec &v);     // also SaveConfigurationSettings
  void SetAccountNoSave(const TAccountRec &v);
  bool IndicatorActions() const;
  void SetIndicatorActions(bool v);
  TCustomLabels CustomLabels() const;
  void SetCustomLabels(const TCustomLabels &v);
  TPositionRec PositionRec() const { auto g = ScopedLock(); return FPositionRec; }
  void SetPositionRec(const TPositionRec &v) { auto g = ScopedLock(); FPositionRec = v; }
  bool SyncLogs() const;
  void SetSyncLogs(bool v);
  bool SingleObservationMode() const { auto g = ScopedLock(); return FSingleObservationMode; }
  void SetSingleObservationMode(bool v) { auto g = ScopedLock(); FSingleObservationMode = v; }

  // The catalogs and the register, read under the object's lock (see TLockedList).
  TLockedList<TObserverObj> ObserverList() const { return {fLock, fObserverList}; }
  TLockedList<THCPTypeObj> HCPTypeList() const { return {fLock, fHCPTypeList}; }
  TLockedValueList<TAuditTransactionObj> Transactions() const { return {fLock, fTransactions}; }
  TLockedList<TFacilityObj> FacilityList() const { return {fLock, fFacilityList}; }
  TLockedList<TMomentObj> MomentList() const { return {fLock, fMomentList}; }
  TLockedList<TObservationNote> ObservationNotesList() const { return {fLock, fObservationNotesList}; }
  TLockedList<TIndicatorActions> IndicatorActionList() const { return {fLock, fIndicatorActionList}; }

  // The object's lock. The main window's object is shared by the user-interface
  // thread, the sync task and the call-home thread: each of them holds this lock
  // around a group of calls that must see one consistent state (a Reload, a read
  // of account and selections). Recursive: every public method may take it too.
  std::recursive_mutex &Lock() const { return fLock; }
  std::lock_guard<std::recursive_mutex> ScopedLock() const { return std::lock_guard<std::recursive_mutex>(fLock); }

  static bool ValidPage(int Page) { return Page >= 1 && Page <= kPages; }
  static bool ValidItem(int Item) { return Item >= 1 && Item <= kItems; }

private:
  // configuration helpers (ruvoobject_config.cpp)
  void DoesDefaultConfigurationDirectoryExist();
  TConfigFormat DetectConfigFormat(const TIniDocument &ini, bool FileExisted);
  void AddSystemLogEntries();
  void SetAccountType(TDeviceType deviceType);
  void LoadApplianceSettings(const TIniDocument &ini);
  void LoadAuditors(const TIniDocument &ini);
  void LoadHCPTypes(const TIniDocument &ini);
  void LoadFacilities(const TIniDocument &ini);
  void LoadMoments(const TIniDocument &ini);
  void LoadCustomLabels(const TIniDocument &ini);
  void LoadIndicatorActions(const TIniDocument &ini);
  void LoadObservationNotes(const TIniDocument &ini);
  // The shared [Auditors] lookup: position and ID of the first line whose value is UserName.
  void LookupAuditorInFile(const QString &UserName, int &Position, int &ID);
  QString MakeDefaultSessionName();
  // storage helpers (ruvoobject_storage.cpp)
  void WriteAuditHeader(const QString &name, const QString &path);
  // grid access (nullptr when out of range)
  TAuditRecord *Cell(int Page, int Item);
  const TAuditRecord *Cell(int Page, int Item) const;
  void Touch(TAuditRecord &r);

  TAuditRecord fAuditArray[kPages][kItems];  // [page-1][item-1]
  bool fRestored = false;
  QString FFilename;
  qint32 FActivePage = 1;
  QString FComment;
  TDateTime fLastModified = 0;
  qint32 FPatientCareArea = 0;
  TDateTime FDate = 0;
  qint32 FAuditor = -1;
  TDateTime fStartTime = 0;
  TDateTime FTime = 0;
  qint32 FFacility = 0;
  TMomentMethod fmomentmethod = mmFour_Moments_Method;
  qint32 fAutoStopDuration = 0;
  qint32 fBackupcount = 0;
  TOnBackup fOnBackupStatusEvent;
  QString fBackupMessage;
  qint32 FID = 0;
  qint32 fInstancecount = 0;
  QString FCompany;
  TCustomLabels FCustomLabels;
  QStringList FLog;
  bool FSyncLogs = false;
  TPositionRec FPositionRec;
  TAccountRec FAccountRec;
  bool FIndicatorActions = false;
  bool FSingleObservationMode = false;
  QString FCurrentLoggedInUser;
  TConfigFormat fConfigFormat = cfNew;
  TObjectList<TObserverObj> fObserverList;
  TObjectList<THCPTypeObj> fHCPTypeList;
  std::vector<TAuditTransactionObj> fTransactions;  // the register, by value
  TObjectList<TFacilityObj> fFacilityList;
  TObjectList<TMomentObj> fMomentList;
  TObjectList<TObservationNote> fObservationNotesList;
  TObjectList<TIndicatorActions> fIndicatorActionList;

  bool fSaveSettingsOnDestroy = true;
  const TAuditObjRole fRole;
  mutable std::recursive_mutex fLock;
};

// True when the file begins like an audit file: the magic and a version number.
bool IsAuditFile(const QString &path);

// ---- index of audits waiting for upload ([Audit Headers] of pelmo.ini) ----
std::unique_ptr<TMemIniFile> OpenConfigurationFile();
// pelmo.ini opened for reading only (no lock file; UpdateFile is refused).
std::unique_ptr<TMemIniFile> OpenConfigurationFileForReading();
void DeleteAuditHeader(const QString &name);
// Several entries in one write of pelmo.ini.
void DeleteAuditHeaders(const QStringList &names);
void LoadAuditHeaders(QStringList &list);
bool ArchiveAudit(const QString &name);

// "1" / "0"
QString BoolText(bool Value);

// The device identity of the session's auditor (the session ID when there is
// none) and account device type; nullptr gives DefaultDeviceIdentity().
QString DeviceIdentity(TAuditObj *AuditObj);
