// Starting and finishing an audit session: the one sequence the new-audit
// drawer, the program, the tool, the screens and the tests all go through.
#include <exception>
#include <mutex>
#include "foundation/inifile.h"
#include "foundation/pelmosettings.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;

const QString kFinalExt = QStringLiteral(".ruvo");
const QString kAutosaveExt = QStringLiteral(".ruvoautosave");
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
    TMemIniFile ini(ConfigurationFilePath(), TMemIniFile::iaReadOnly);
    s.MomentMethod = PelmoSettings::AuditMomentMethod(ini, fConfigFormat, fmomentmethod);
    s.AutoStopDuration = PelmoSettings::AutoStopTimer(ini);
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
