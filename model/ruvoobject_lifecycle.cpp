// Starting and finishing an audit session: the one sequence the new-audit
// drawer, the program, the tool, the screens and the tests all go through.
#include <exception>
#include <mutex>
#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;

const QString kAuditConfiguration = QStringLiteral("Audit Configuration");
const QString kFinalExt = QStringLiteral(".ruvo");
const QString kAutosaveExt = QStringLiteral(".ruvoautosave");

// [Audit Configuration] MomentMethod when present; otherwise the method the
// configuration load chose. A legacy file counts moments (2, 4, 5), a new one
// stores the ordinal.
TMomentMethod ReadMomentMethod(TMemIniFile &ini, TConfigFormat format, TMomentMethod loaded)
{
  if (!ini.ValueExists(kAuditConfiguration, QStringLiteral("MomentMethod")))
    return loaded;
  const int v = ini.ReadInteger(kAuditConfiguration, QStringLiteral("MomentMethod"), 0);
  if (format == cfLegacy)
    return v == 2 ? mmTwo_Moments_Method : v == 5 ? mmFive_Moments_Method : mmFour_Moments_Method;
  return (v >= 0 && v <= 2) ? static_cast<TMomentMethod>(v) : mmFour_Moments_Method;
}
} // namespace

TNewSession TAuditObj::NewSessionDefaults()
{
  Guard g(fLock);
  TNewSession s;
  s.Auditor = FAuditor >= 0 && FAuditor < static_cast<int>(fObserverList.size()) ? FAuditor : 0;
  s.Facility = FFacility;
  s.PatientCareArea = FPatientCareArea;
  const TDateTime now = Now();
  s.Date = DateOf(now);
  s.Time = TimeOf(now);
  s.StartTime = now;
  // The object's lock before pelmo.ini's, as everywhere. Any error gives the defaults.
  s.MomentMethod = fmomentmethod;
  try {
    TMemIniFile ini(ConfigurationFilePath());
    s.MomentMethod = ReadMomentMethod(ini, fConfigFormat, fmomentmethod);
    s.AutoStopDuration = ini.ReadInteger(kAuditConfiguration, QStringLiteral("AutoStopTimer"), 0);
  } catch (const std::exception &) {
  }
  return s;
}

void TAuditObj::StartSession(const TNewSession &Session)
{
  Guard g(fLock);
  ClearAll(true);
  FAuditor = Session.Auditor;
  FDate = Session.Date;
  FTime = Session.Time;
  fStartTime = Session.StartTime;
  FFacility = Session.Facility;
  FPatientCareArea = Session.PatientCareArea;
  fmomentmethod = Session.MomentMethod;
  fAutoStopDuration = Session.AutoStopDuration;
  SetSessionName(Session.SessionName);
}

TOpResult TAuditObj::FinishSession(TSyncMethod Method, const QString &Email, TSyncFileTime SyncFile)
{
  Guard g(fLock);
  TOpResult saved;
  try {
    StopAllTimers();
    saved = SaveAudit(kFinalExt);
    if (saved && SyncFile == TSyncFileTime::Now) {
      const TOpResult synced = ConvertAuditToSync(Method, Email, mforvanta);
      if (!synced)
        return synced;
    }
  } catch (const std::exception &e) {
    return TOpResult::Failure(QString::fromLocal8Bit(e.what()));
  }
  // Until the files are written the autosave copy stays, so nothing entered is lost.
  if (saved)
    DeleteAudit(kAutosaveExt);
  return saved;
}
