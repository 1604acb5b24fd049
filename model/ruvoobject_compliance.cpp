// Pass/fail rules and compliance: everything is computed from the grid on
// demand; nothing is stored or cached.
#include "model/ruvoobjectunit.h"

#include <exception>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// True when at least one of the five moment flags is set. Counts uses it for iAll, and
// GetCompliance uses it to skip cells that hold no observation.
bool AnyMoment(const TAuditRecord &r) { return r.BEFPAT || r.BEFASP || r.AFTBFL || r.AFTPAT || r.AFTTPS; }

// Whether the observation counts for the indicator.
bool Counts(const TAuditRecord &r, TIndicator Moment)
{
  // Each single indicator maps to exactly one moment flag. iAll accepts an observation that has
  // any moment.
  switch (Moment) {
  case iAll: return AnyMoment(r);
  case iOne: return r.BEFPAT;
  case iTwo: return r.BEFASP;
  case iThree: return r.AFTBFL;
  case iFour: return r.AFTPAT;
  case iFive: return r.AFTTPS;
  }
  // An indicator value outside the six cases counts nothing, so ObservationState reports it as
  // incomplete.
  return false;
}

TPassFailState StateOf(const TAuditRecord &r, TIndicator Moment) { return ObservationState(r, Moment); }

// Only pass and fail are finished observations; pfIncomplete never enters a count.
bool Completed(TPassFailState s) { return s == pfFail || s == pfPass; }

// total counts finished observations and Pass counts passes. For example, a pass and then a fail
// leave total 2 and Pass 1.
void Tally(ComplianceSubRecord &sub, TPassFailState s)
{
  if (Completed(s)) {
    ++sub.total;
  }
  if (s == pfPass) {
    ++sub.Pass;
  }
}

void SetPercentage(ComplianceSubRecord &sub)
{
  // When nothing was finished or nothing passed, Percentage is not written and keeps the value the
  // record started with. For example, 3 passes out of 4 gives 3 / 4 * 100 = 75.0.
  if (sub.total > 0 && sub.Pass > 0) {
    sub.Percentage = static_cast<double>(sub.Pass) / static_cast<double>(sub.total) * 100.0;
  }
}

} // namespace

TPassFailState ObservationState(const TAuditRecord &r, TIndicator Moment)
{
  if (!Counts(r, Moment)) {
    return pfIncomplete;
  }
  // The pass rule ignores the moment: once the moment counts, a rub or a wash passes and neither
  // fails.
  return (r.RUB || r.WASH) ? pfPass : pfFail;
}

bool TAuditObj::IsRecordWritten(int Page, int Item) const
{
  Guard g(fLock);
  if (!ValidPage(Page) || !ValidItem(Item))
    return false;
  // An item counts as written when its cell has at least one moment, whether it passed or failed.
  auto counts = [this, Page](int item) { return GetPassFailState(Page, item, iAll) != pfIncomplete; };
  if (counts(Item))
    return true;
  // In group mode, rows come in groups of four whose head rows are items 1, 5, 9 and so on. For
  // Item 5, (5-1)%4 is 0, so items 6 to 8 are checked next. Rows that are not heads stop here.
  if (FSingleObservationMode || (Item - 1) % 4 != 0)
    return false;
  // a head row that carries nothing for its group stays out
  const TAuditRecord *head = Cell(Page, Item);
  if (!head || (head->HCP == 0 && head->HCPLetter == 0 && head->ScratchPad.isEmpty()))
    return false;
  // A head row counts as written when any of the three rows after it holds a moment.
  for (int item = Item + 1; item < Item + 4; ++item)
    if (counts(item))
      return true;
  return false;
}

TPassFailState TAuditObj::GetPassFailState(int Page, int Item, TIndicator Moment) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(Page, Item);
  // A page or item out of range gives no cell and reads as incomplete.
  return r ? StateOf(*r, Moment) : pfIncomplete;
}

TPassFailState TAuditObj::GetPassFailState(int Item, TIndicator Moment) const
{
  Guard g(fLock);
  return GetPassFailState(FActivePage, Item, Moment);
}

TComplianceObj TAuditObj::GetCompliance(qint32 ProviderIndex)
{
  Guard g(fLock);
  TComplianceObj result;
  try {
    for (int page = 1; page <= kPages; ++page) {
      for (int item = 1; item <= kItems; ++item) {
        // Pages and items are numbered from 1, but the array is indexed from 0.
        const TAuditRecord &cell = fAuditArray[page - 1][item - 1];
        // A cell without a moment is incomplete for every indicator: it adds to no count.
        if (!AnyMoment(cell))
          continue;
        // ProviderIndex -1 includes every cell. Any other value keeps only cells whose HCP type
        // has that provider index.
        if (ProviderIndex != -1 && ProviderIndex != GetHCPType(page, item))
          continue;
        // The state is worked out once and added to every moment flag the cell carries. A cell
        // marked for two moments adds to both of those counts but to total only once.
        const TPassFailState state = StateOf(cell, iAll);
        Tally(result.total, state);
        if (cell.BEFPAT) Tally(result.M1, state);
        if (cell.BEFASP) Tally(result.M2, state);
        if (cell.AFTBFL) Tally(result.M3, state);
        if (cell.AFTPAT) Tally(result.M4, state);
        if (cell.AFTTPS) Tally(result.M5, state);
      }
    }
    // Percentages are set only after every cell has been tallied, so each one uses its final
    // counts.
    for (ComplianceSubRecord *sub : {&result.total, &result.M1, &result.M2, &result.M3, &result.M4, &result.M5})
      SetPercentage(*sub);
  } catch (const std::exception &e) {
    // After a failure the counts gathered so far are still returned.
    AddLogPair(QStringLiteral("Error in GetCompliance"), QString::fromLocal8Bit(e.what()));
  }
  // Loaded is true only when at least one finished observation matched the filter.
  result.Loaded = result.total.total > 0;
  return result;
}

int TAuditObj::CompletedObservations() const
{
  Guard g(fLock);
  int count = 0;
  for (const auto &page : fAuditArray) {
    for (const auto &cell : page) {
      // This counts cells with any moment on every page, with no provider filter.
      if (Completed(StateOf(cell, iAll))) {
        ++count;
      }
    }
  }
  return count;
}

bool TAuditObj::DataOnPage(int Page) const
{
  Guard g(fLock);
  if (!ValidPage(Page)) {
    return false;
  }
  for (const auto &cell : fAuditArray[Page - 1]) {
    if (Completed(StateOf(cell, iAll))) {
      return true;
    }
  }
  return false;
}

bool TAuditObj::IsMissed(int Item) const
{
  Guard g(fLock);
  return IsMissed(FActivePage, Item);
}

bool TAuditObj::IsMissed(int Page, int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(Page, Item);
  // Missed means neither rub nor wash, whatever the moments. A cell out of range is not missed.
  return r && !r->RUB && !r->WASH;
}

bool TAuditObj::GetWashState(int Item, TWashType WashType) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(FActivePage, Item);
  if (!r) {
    return false;
  }
  switch (WashType) {
  // A cell marked with both rub and wash matches none of the three wash types.
  case wtMissed: return !r->RUB && !r->WASH;
  case wtRub: return r->RUB && !r->WASH;
  case wtWash: return r->WASH && !r->RUB;
  }
  return false;
}

TNoteState TAuditObj::GetNoteState(int Item) const
{
  Guard g(fLock);
  const TAuditRecord *r = Cell(FActivePage, Item);
  // Notes are disabled when the cell is out of range or has no HCP assigned (HCP 0).
  if (!r || r->HCP == 0) {
    return nsDisabled;
  }
  return r->Notes.isEmpty() ? nsNone : nsAssigned;
}

// Writes a boolean as "1" or "0".
QString BoolText(bool Value) { return Value ? QStringLiteral("1") : QStringLiteral("0"); }
