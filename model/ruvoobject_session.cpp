// The audit session: the 10 x 16 observation grid, the hand hygiene timers,
// the session reset, the test-data fill and the transaction register.
//
// Every page and item argument is checked: a value outside 1-10 / 1-16 never
// reaches the grid. A change is then dropped (no cell change, no transaction)
// and a reader answers its neutral value (0, false, "").
#include "model/ruvoobjectunit.h"

#include <QRandomGenerator>
#include <cmath>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

QString SetText(bool State) { return State ? QStringLiteral("Set") : QStringLiteral("Unset"); }

// The current local time as the register's "hh:mm:ss" setting text.
QString ClockText(TDateTime now) { return FormatDateTime(QStringLiteral("hh:nn:ss"), now); }

// The first item of the item's group of four (1, 5, 9 or 13).
int GroupFirstItem(int Item) { return ((Item - 1) / 4) * 4 + 1; }

// A timer counts as running once it has a start and no end yet; ResetTimer sets both back to 0,
// which reads as not running, and a finished timer has a nonzero end.
bool TimerRunning(const TAuditRecord &r) { return r.TimerStart > 0 && r.TimerEnd == 0; }

// The whole milliseconds from a to b (b later gives a positive value).
qint64 SignedMilliSeconds(TDateTime a, TDateTime b) { return std::llround((b - a) * MSecsPerDay); }

} // namespace

// ---- grid access ----

TAuditRecord *TAuditObj::Cell(int Page, int Item)
{
  // Page and Item are 1-based and checked here, so every caller gets null for anything outside the
  // grid. For example, page 3 item 16 maps to fAuditArray[2][15].
  if (!ValidPage(Page) || !ValidItem(Item)) {
    return nullptr;
  }
  return &fAuditArray[Page - 1][Item - 1];
}

const TAuditRecord *TAuditObj::Cell(int Page, int Item) const
{
  if (!ValidPage(Page) || !ValidItem(Item)) {
    return nullptr;
  }
  return &fAuditArray[Page - 1][Item - 1];
}

// Most setters call this after their change. SetHCPLetter, SetNote and SetScratchPadNote leave the
// stamp as it was.
void TAuditObj::Touch(TAuditRecord &r) { r.LastModified = Now(); }

// The record is copied under the lock, so the caller gets a snapshot. An invalid cell gives a
// default-constructed record.
TAuditRecord TAuditObj::GetRecord(int Page, int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(Page, Item);
  return r ? *r : TAuditRecord{};
}

// ---- the register ----

void TAuditObj::AddTransaction(int Item, int Page, TAuditAction AuditAction, const QString &Value)
{
  Guard g(fLock);
  // Entries are appended in call order. Item 0 marks an entry for the whole session: comments,
  // "All Timers Stopped" and saves.
  fTransactions.push_back(std::make_unique<TAuditTransactionObj>(AuditAction, Item, Page, Value, Now()));
}

void TAuditObj::SetComment(const QString &v)
{
  Guard g(fLock);
  // The register entry goes on the active page with item 0 and holds the new text, not the old
  // one.
  AddTransaction(0, FActivePage, aaComment, v);
  FComment = v;
}

// ---- changing a cell ----

void TAuditObj::SetHCP(int Item, int Setting)
{
  Guard g(fLock);
  // Every cell setter works on FActivePage; only the item is passed in.
  TAuditRecord *r = Cell(FActivePage, Item);
  if (!r) {
    return;
  }
  qint32 provider = 0;
  QString name;
  // Setting indexes fHCPTypeList. An index out of range or a null entry still records a
  // transaction with an empty name and stores provider 0. For example, Setting 3 with a list of
  // two types gives HCP 0.
  if (Setting >= 0 && Setting < static_cast<int>(fHCPTypeList.size()) && fHCPTypeList[Setting]) {
    provider = fHCPTypeList[Setting]->ProviderIndex();
    name = fHCPTypeList[Setting]->HCPName();
  }
  AddTransaction(Item, FActivePage, aaHCP, name);
  r->HCP = provider;
  Touch(*r);
}

void TAuditObj::SetHCPLetter(int Item, int Setting)
{
  Guard g(fLock);
  TAuditRecord *r = Cell(FActivePage, Item);
  if (!r) {
    return;
  }
  // Setting is stored as a number and recorded as the single UTF-16 character with that code.
  AddTransaction(Item, FActivePage, aaLetter, QString(QChar(static_cast<char16_t>(Setting))));
  r->HCPLetter = Setting;
}

void TAuditObj::SetMomentState(int Item, int Moment, bool State)
{
  Guard g(fLock);
  TAuditRecord *r = Cell(FActivePage, Item);
  if (!r) {
    return;
  }
  // Only moments 1 to 5 change a flag and add a transaction. Any other number changes nothing but
  // still stamps LastModified below.
  bool *flag = nullptr;
  TAuditAction action = aaBEFPAT;
  switch (Moment) {
  case 1: flag = &r->BEFPAT; action = aaBEFPAT; break;
  case 2: flag = &r->BEFASP; action = aaBEFASP; break;
  case 3: flag = &r->AFTBFL; action = aaAFTBFL; break;
  case 4: flag = &r->AFTPAT; action = aaAFTPAT; break;
  case 5: flag = &r->AFTTPS; action = aaAFTTPS; break;
  default: break;
  }
  if (flag) {
    AddTransaction(Item, FActivePage, action, SetText(State));
    *flag = State;
  }
  Touch(*r);
}

void TAuditObj::SetWashState(int Item, TWashType WashType, bool State)
{
  Guard g(fLock);
  TAuditRecord *r = Cell(FActivePage, Item);
  if (!r) {
    return;
  }
  // The missed case records two entries, wash then rub, both as Unset, and clears both flags.
  switch (WashType) {
  case wtRub:
    AddTransaction(Item, FActivePage, aaRub, SetText(State));
    r->RUB = State;
    break;
  case wtWash:
    AddTransaction(Item, FActivePage, aaWash, SetText(State));
    r->WASH = State;
    break;
  case wtMissed:
    AddTransaction(Item, FActivePage, aaWash, SetText(false));
    AddTransaction(Item, FActivePage, aaRub, SetText(false));
    r->WASH = false;
    r->RUB = false;
    break;
  }
  Touch(*r);
}

void TAuditObj::SetGloveState(int Item, bool State)
{
  Guard g(fLock);
  TAuditRecord *r = Cell(FActivePage, Item);
  if (!r) {
    return;
  }
  AddTransaction(Item, FActivePage, aaGloves, SetText(State));
  r->GLOVES = State;
  Touch(*r);
}

void TAuditObj::SetRingState(int Item, bool State)
{
  Guard g(fLock);
  TAuditRecord *r = Cell(FActivePage, Item);
  if (!r) {
    return;
  }
  AddTransaction(Item, FActivePage, aaRings, SetText(State));
  r->RINGS = State;
  Touch(*r);
}

void TAuditObj::SetNailsState(int Item, bool State)
{
  Guard g(fLock);
  TAuditRecord *r = Cell(FActivePage, Item);
  if (!r) {
    return;
  }
  AddTransaction(Item, FActivePage, aaNails, SetText(State));
  r->NAILS = State;
  Touch(*r);
}

void TAuditObj::SetBraceletState(int Item, bool State)
{
  Guard g(fLock);
  TAuditRecord *r = Cell(FActivePage, Item);
  if (!r) {
    return;
  }
  AddTransaction(Item, FActivePage, aaBracelets, SetText(State));
  r->BRACELETS = State;
  Touch(*r);
}

void TAuditObj::SetNote(int Item, const QString &Note)
{
  Guard g(fLock);
  TAuditRecord *r = Cell(FActivePage, Item);
  if (!r) {
    return;
  }
  AddTransaction(Item, FActivePage, aaNote, Note);
  r->Notes = Note;
}

void TAuditObj::SetScratchPadNote(int Item, const QString &ScratchPadNote)
{
  // The lock is taken inside the try, so any exception from locking, the register or the
  // assignment is swallowed here.
  try {
    Guard g(fLock);
    TAuditRecord *r = Cell(FActivePage, Item);
    if (!r) {
      return;
    }
    AddTransaction(Item, FActivePage, aaScratchpad, ScratchPadNote);
    r->ScratchPad = ScratchPadNote;
  } catch (...) {
    // a scratch pad is a convenience: a failure to keep it is not an error
  }
}

void TAuditObj::ResetObservation(int Item)
{
  Guard g(fLock);
  TAuditRecord *r = Cell(FActivePage, Item);
  if (!r) {
    return;
  }
  // The reset is registered under aaStartAudit. The whole record is then cleared, including notes,
  // scratch pad and timer, and only LastModified is set again.
  AddTransaction(Item, FActivePage, aaStartAudit, QStringLiteral("Reset Observation"));
  *r = TAuditRecord{};
  Touch(*r);
}

void TAuditObj::SetTimeStart(int Item)
{
  Guard g(fLock);
  TAuditRecord *r = Cell(FActivePage, Item);
  if (!r) {
    return;
  }
  const TDateTime now = Now();
  AddTransaction(Item, FActivePage, aaTimerStart, ClockText(now));
  // The start is cut to the whole second, so a duration measured to "now"
  // includes the fraction of the starting second.
  r->TimerStart = TruncToSecond(now);
  // Clearing the end makes the cell count as running again, even if it held a finished timer.
  r->TimerEnd = 0;
  r->LastModified = now;
}

void TAuditObj::SetTimeEnd(int Item, int Duration)
{
  Guard g(fLock);
  TAuditRecord *r = Cell(FActivePage, Item);
  if (!r) {
    return;
  }
  const TDateTime now = Now();
  AddTransaction(Item, FActivePage, aaTimerStop, ClockText(now));
  // A nonzero Duration places the end that many seconds after the stored start, regardless of now.
  // For example, start 10:00:05 and Duration 7 give 10:00:12. With 0 the end is now, and
  // LastModified is left as it was.
  if (Duration != 0) {
    r->TimerEnd = IncSecond(r->TimerStart, Duration);
    r->LastModified = now;
  } else {
    r->TimerEnd = now;
  }
}

void TAuditObj::ResetTimer(int Item)
{
  Guard g(fLock);
  TAuditRecord *r = Cell(FActivePage, Item);
  if (!r) {
    return;
  }
  AddTransaction(Item, FActivePage, aaTimerReset, QStringLiteral("Timer Reset"));
  r->TimerStart = 0;
  r->TimerEnd = 0;
  Touch(*r);
}

void TAuditObj::AddSingleObservation(const TAuditRecord &ARecord, int Count)
{
  Guard g(fLock);
  // Count walks the grid item by item within a page. With 16 items a page, Count 17 gives page 2
  // item 1 and Count 160 gives page 10 item 16. The record is copied in with no transaction and no
  // Touch.
  if (Count < 1 || Count > kCells) {
    return;
  }
  TAuditRecord *r = Cell((Count - 1) / kItems + 1, (Count - 1) % kItems + 1);
  if (r) {
    *r = ARecord;
  }
}

// ---- the session ----

void TAuditObj::ClearSession()
{
  Guard g(fLock);
  // Only the session's data is cleared here. Auditor, facility, unit, account and moment method
  // are left for ClearAll to decide.
  for (auto &page : fAuditArray) {
    for (auto &cell : page) {
      cell = TAuditRecord{};
    }
  }
  fTransactions.clear();

  FID = 0;
  FActivePage = 1;
  FFilename.clear();
  FComment.clear();

  const TDateTime now = Now();
  FTime = now;
  fStartTime = now;
  FDate = now;

  FPositionRec = TPositionRec{};
  fAutoStopDuration = 0;
  fBackupcount = 0;
  fBackupMessage.clear();
  fRestored = false;
  fLastModified = now;
  fInstancecount = 0;
}

void TAuditObj::ClearAll(bool KeepConfiguration)
{
  Guard g(fLock);
  ClearSession();
  // With KeepConfiguration true, unit, auditor, facility and account survive. The moment method
  // and custom labels are reset either way, before Reload reads them again.
  if (!KeepConfiguration) {
    FPatientCareArea = 0;
    FAuditor = -1;
    FFacility = 0;
    FAccountRec = TAccountRec{QString(), smorvanta, dtTablet};
  }
  fmomentmethod = mmFour_Moments_Method;
  FCustomLabels = TCustomLabels{};

  // The configuration is read again: moment method, labels, flags, auditor and
  // account come from pelmo.ini; facility and unit stay as they are now.
  Reload();
}

void TAuditObj::StopAllTimers()
{
  Guard g(fLock);
  const TDateTime now = Now();
  bool stopped = false;
  for (auto &page : fAuditArray) {
    for (auto &cell : page) {
      // Every running timer gets the same end time. The single register entry is added only if at
      // least one was stopped, so a second call in a row, as from FinishSession and then
      // SaveAudit, adds nothing.
      if (TimerRunning(cell)) {
        cell.TimerEnd = now;
        stopped = true;
      }
    }
  }
  if (stopped) {
    AddTransaction(0, FActivePage, aaTimerStop, QStringLiteral("All Timers Stopped"));
  }
}

void TAuditObj::KillAbandonedTimers()
{
  Guard g(fLock);
  // Now is cut to the whole second, like the start SetTimeStart stores, so the difference is whole
  // seconds. For example, a start at 10:00:00 with the default limit stays running at 10:00:25.9
  // (25000 ms is not over 25000) and is closed at 10:00:26.
  const TDateTime now = TruncToSecond(Now());
  // A positive fAutoStopDuration is the limit in seconds; otherwise 25 seconds is used.
  const qint64 limitSeconds = fAutoStopDuration > 0 ? fAutoStopDuration : 25;
  for (auto &page : fAuditArray) {
    for (auto &cell : page) {
      if (TimerRunning(cell) && SignedMilliSeconds(cell.TimerStart, now) > limitSeconds * 1000) {
        // A timer left running is closed with a plain 25 seconds, whatever the limit.
        cell.TimerEnd = IncMilliSecond(cell.TimerStart, 25000);
      }
    }
  }
}

void TAuditObj::AutoFill()
{
  Guard g(fLock);
  // The generator is seeded from the clock's milliseconds, so every fill differs. The grid is
  // overwritten cell by cell without clearing the session first. Only SetComment adds a
  // transaction.
  QRandomGenerator random(static_cast<quint32>(PelmoClock::CurrentDateTime().toMSecsSinceEpoch()));
  SetComment(QStringLiteral("This is an autofill audit, and does not contain any real data."));
  for (int i = 1; i <= kItems; ++i) {
    for (int p = 1; p <= kPages; ++p) {
      TAuditRecord rec;
      // bounded's upper end is exclusive: HCP runs from 1 to 14 and the letter code from 65 to 88.
      rec.HCP = random.bounded(1, 15);
      rec.HCPLetter = random.bounded(65, 89);
      // Items 1 to 15 cycle through moments 1 to 5; item 16 gets none. For example, item 7 gives
      // (6 % 5) + 1 = 2, BEFASP.
      const int moment = i < kItems ? (i - 1) % 5 + 1 : 0;
      rec.BEFPAT = moment == 1;
      rec.BEFASP = moment == 2;
      rec.AFTBFL = moment == 3;
      rec.AFTPAT = moment == 4;
      rec.AFTTPS = moment == 5;
      rec.RUB = i % 2 == 0;
      rec.WASH = i % 3 == 1;
      // With this rule gloves fall on items 2 and 12 (moment 2) and item 8 (moment 3).
      rec.GLOVES = i % 2 == 0 && (rec.BEFASP || rec.AFTBFL);
      rec.RINGS = i % 5 == 1;
      const TDateTime now = Now();
      // Only moments 1 and 4 get a timer, 0 to 14 seconds long and already ended, so none is left
      // running.
      if (rec.BEFPAT || rec.AFTPAT) {
        rec.TimerStart = now;
        rec.TimerEnd = IncSecond(now, random.bounded(0, 15));
      }
      rec.Notes = QStringLiteral("Note %1-%2").arg(i).arg(p);
      rec.LastModified = now;
      fAuditArray[p - 1][i - 1] = rec;
    }
  }
}

// ---- reading a cell ----

qint32 TAuditObj::GetHCP(int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(FActivePage, Item);
  return r ? r->HCP : 0;
}

qint32 TAuditObj::GetHCPType(int Page, int Item) const
{
  Guard g(fLock);
  // The item is checked before the group mapping, because item 0 would otherwise map to item 1 (-1
  // / 4 truncates to 0) and read a real cell.
  if (!ValidItem(Item)) {
    return 0;
  }
  // In group mode the HCP of the group's first item answers for all four. For example, item 7
  // reads item 5. Page is passed in, not taken from the active page.
  const TAuditRecord *r = Cell(Page, FSingleObservationMode ? Item : GroupFirstItem(Item));
  return r ? r->HCP : 0;
}

qint32 TAuditObj::GetHCPLetter(int Item) const
{
  // The lock is recursive, so the active-page overloads can call their Page overload while already
  // holding it.
  Guard g(fLock);
  return GetHCPLetter(FActivePage, Item);
}

qint32 TAuditObj::GetHCPLetter(int Page, int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(Page, Item);
  return r ? r->HCPLetter : 0;
}

qint32 TAuditObj::GetGroupHCPLetter(int Page, int Item) const
{
  Guard g(fLock);
  if (!ValidItem(Item)) {
    return 0;
  }
  const TAuditRecord *r = Cell(Page, FSingleObservationMode ? Item : GroupFirstItem(Item));
  return r ? r->HCPLetter : 0;
}

// This is the position within a group of four, using no state. For example, item 6 gives 2; an
// invalid item gives 0.
int TAuditObj::ObservationColumn(int Item)
{
  return ValidItem(Item) ? (Item - 1) % 4 + 1 : 0;
}

// Groups are numbered across pages. For example, page 2 item 5 gives (16 + 4) / 4 + 1 = 6.
int TAuditObj::HCPNumber(int Page, int Item)
{
  if (!ValidPage(Page) || !ValidItem(Item)) {
    return 0;
  }
  return ((Page - 1) * kItems + Item - 1) / 4 + 1;
}

bool TAuditObj::GetMomentState(int Item, int Moment) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(FActivePage, Item);
  if (!r) {
    return false;
  }
  // The moment numbers match SetMomentState's.
  switch (Moment) {
  case 1: return r->BEFPAT;
  case 2: return r->BEFASP;
  case 3: return r->AFTBFL;
  case 4: return r->AFTPAT;
  case 5: return r->AFTTPS;
  default: return false;
  }
}

bool TAuditObj::MomentSelected(int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(FActivePage, Item);
  return r && (r->BEFPAT || r->BEFASP || r->AFTBFL || r->AFTPAT || r->AFTTPS);
}

bool TAuditObj::IsTimerMomentSelected(int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(FActivePage, Item);
  // These are moments 1 and 4, the same pair AutoFill gives timers.
  return r && (r->BEFPAT || r->AFTPAT);
}

bool TAuditObj::GloveSelected(int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(FActivePage, Item);
  return r && r->GLOVES;
}

bool TAuditObj::RingSelected(int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(FActivePage, Item);
  return r && r->RINGS;
}

bool TAuditObj::NailSelected(int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(FActivePage, Item);
  return r && r->NAILS;
}

bool TAuditObj::BraceletSelected(int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(FActivePage, Item);
  return r && r->BRACELETS;
}

bool TAuditObj::AnyAttributeSelected(int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(FActivePage, Item);
  return r && (r->GLOVES || r->RINGS || r->NAILS || r->BRACELETS);
}

QString TAuditObj::GetNotes(int Item) const
{
  Guard g(fLock);
  return GetNotes(FActivePage, Item);
}

QString TAuditObj::GetNotes(int Page, int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(Page, Item);
  return r ? r->Notes : QString();
}

// This reads the active page; the lock is taken inside GetNotes.
bool TAuditObj::HasNotes(int Item) const { return !GetNotes(Item).isEmpty(); }

QString TAuditObj::GetScratchPadNote(int Item) const
{
  Guard g(fLock);
  return GetScratchPadNote(FActivePage, Item);
}

QString TAuditObj::GetScratchPadNote(int Page, int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(Page, Item);
  return r ? r->ScratchPad : QString();
}

TDateTime TAuditObj::GetTimerStartTime(int Item) const
{
  Guard g(fLock);
  return GetTimerStartTime(FActivePage, Item);
}

TDateTime TAuditObj::GetTimerStartTime(int Page, int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(Page, Item);
  return r ? r->TimerStart : 0;
}

TDateTime TAuditObj::GetTimerEndTime(int Item) const
{
  Guard g(fLock);
  return GetTimerEndTime(FActivePage, Item);
}

TDateTime TAuditObj::GetTimerEndTime(int Page, int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(Page, Item);
  return r ? r->TimerEnd : 0;
}

TDateTime TAuditObj::GetDuration(int Item) const
{
  Guard g(fLock);
  return GetDuration(FActivePage, Item);
}

TDateTime TAuditObj::GetDuration(int Page, int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(Page, Item);
  // The difference is in days, as TDateTime values are. While the timer runs, TimerEnd is 0, so
  // the result is minus the start.
  return r ? r->TimerEnd - r->TimerStart : 0;
}

bool TAuditObj::IsTimerRunning(int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(FActivePage, Item);
  return r && TimerRunning(*r);
}

// This returns true for every item, valid or not, without reading the grid.
bool TAuditObj::GetCommitState(int Item) const { return true; }
