// The audit session: grid operations, the transaction register, timers,
// the session reset, single observations and argument checking.
#include <gtest/gtest.h>

#include <QDateTime>
#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "model/ruvoobjectunit.h"
#include "support/configbuilder.h"
#include "support/testenv.h"

namespace {

// pelmo.ini with three HCP types (catalog positions 1-3 after the placeholder)
// and auditor position 1 as the last user.
testenv::TConfigBuilder Config()
{
  // Catalogue position 1 is Nurse with value 4, so SetHCP(item, 1) stores HCP 4. Last User 1 is
  // the auditor a reset brings back.
  return testenv::TConfigBuilder()
      .Set("Appliance", "Last User", 1)
      .Set("Options", "AllowDelete", 0)
      .Auditor(5, "alice")
      .Auditor(6, "bob")
      .HCPType(1, "Nurse", 4)
      .HCPType(2, "Physician", 7)
      .HCPType(3, "Therapist", 9);
}

class SessionTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The data folder and pelmo.ini exist before the session object is made.
    testenv::NewDataDir();
    Config().Write();
    // The clock stands at 08:05:09.400 and moves only through Advance, so every Now() in a test is
    // exact. The .400 makes truncation to whole seconds visible.
    now_ = QDateTime(QDate(2026, 3, 14), QTime(8, 5, 9, 400));
    PelmoClock::SetNowFunction([this] { return now_; });
    audit_ = std::make_unique<TAuditObj>();
  }
  void TearDown() override
  {
    // The session goes before the clock hook, so it is destroyed while the test clock still
    // answers. The empty function gives back the normal clock.
    audit_.reset();
    PelmoClock::SetNowFunction({});
  }

  // Moves the test clock forward by whole milliseconds; nothing else changes the time a test sees.
  void Advance(qint64 ms) { now_ = now_.addMSecs(ms); }
  TAuditObj &A() { return *audit_; }
  // Counts the entries in the session's transaction register.
  int Entries() const { return static_cast<int>(audit_->Transactions().size()); }
  const TAuditTransactionObj &Entry(int i) const { return *audit_->Transactions().at(i); }
  // Reads an item on the active page; pages and items are counted from 1.
  TAuditRecord Cell(int item) const { return audit_->GetRecord(audit_->ActivePage(), item); }

  bool GridEmpty() const
  {
    // Compares all kPages × kItems cells with a default record; any field set in any cell makes
    // the grid not empty.
    for (int p = 1; p <= kPages; ++p)
      for (int i = 1; i <= kItems; ++i)
        if (!(audit_->GetRecord(p, i) == TAuditRecord{}))
          return false;
    return true;
  }

  // Starts the timer of (page, item) and goes back to the page that was active.
  void StartTimer(int page, int item)
  {
    // Timer operations act on the active page, so the page is switched to reach the cell and then
    // restored. The start is still recorded in the register.
    const int keep = A().ActivePage();
    A().SetActivePage(page);
    A().SetTimeStart(item);
    A().SetActivePage(keep);
  }

  QDateTime now_;
  std::unique_ptr<TAuditObj> audit_;
};

TEST_F(SessionTest, ClearAllResetsTheSession)
{
  // Every part of the session state is changed first. The checks after the reset then show which
  // parts go back to defaults and which come back from the configuration.
  A().SetActivePage(3);
  A().SetHCP(1, 2);
  A().SetHCPLetter(1, 'B');
  A().SetMomentState(2, 4, true);
  A().SetTimeStart(3);
  A().SetComment(QStringLiteral("busy ward"));
  A().SetID(77);
  A().SetAutoStopDuration(45);
  A().SetRestored(true);
  A().SetMomentMethod(mmFive_Moments_Method);
  A().SetPositionRec(TPositionRec{1.5, 2.5, true});
  A().SetSessionName(QStringLiteral("named"));
  A().SetAuditor(0);
  A().SetFacility(2);
  A().SetPatientCareArea(3);
  A().SetSingleObservationMode(true);
  TCustomLabels labels;
  labels.ShowRub = false;
  labels.LabelWash = QStringLiteral("Soap");
  A().SetCustomLabels(labels);
  ASSERT_GT(Entries(), 0);

  // One minute later, the reset times can be told apart from the setup time.
  Advance(60000);
  A().ClearAll(true);
  // Date, Time, StartTime and LastModified must all take this reset moment.
  const TDateTime now = Now();

  EXPECT_TRUE(GridEmpty());
  EXPECT_EQ(Entries(), 0);
  EXPECT_EQ(A().ActivePage(), 1);
  EXPECT_EQ(A().ID(), 0);
  EXPECT_EQ(A().Comment(), QString());
  EXPECT_EQ(A().Filename(), QString());
  EXPECT_EQ(A().AutoStopDuration(), 0);
  EXPECT_FALSE(A().Restored());
  EXPECT_EQ(A().MomentMethod(), mmFour_Moments_Method);
  EXPECT_EQ(A().PositionRec().Latitude, 0);
  EXPECT_EQ(A().PositionRec().Longitude, 0);
  EXPECT_FALSE(A().PositionRec().Fix);
  EXPECT_EQ(A().Instance(), 0);
  EXPECT_EQ(A().Date(), now);
  EXPECT_EQ(A().Time(), now);
  EXPECT_EQ(A().StartTime(), now);
  EXPECT_EQ(A().LastModified(), now);
  EXPECT_EQ(A().Auditor(), 1) << "the auditor comes back from [Appliance] Last User";
  EXPECT_EQ(A().Facility(), 2) << "a kept configuration keeps facility and unit";
  EXPECT_EQ(A().PatientCareArea(), 3);
  EXPECT_TRUE(A().SingleObservationMode()) << "the reset leaves the mode to the screen";
  EXPECT_TRUE(A().CustomLabels().ShowRub) << "labels come back from the file";
  EXPECT_EQ(A().CustomLabels().LabelWash, QStringLiteral("Wash"));

  // Auditor 0 before the second reset shows the auditor is set back to 1 again, not kept from
  // before. ClearAll(false) also sets facility and unit to 0.
  A().SetAuditor(0);
  A().ClearAll(false);
  EXPECT_EQ(A().Facility(), 0);
  EXPECT_EQ(A().PatientCareArea(), 0);
  EXPECT_EQ(A().Auditor(), 1);
  EXPECT_TRUE(GridEmpty());
}

// One operation, the one register entry it records, and whether it touches the cell.
struct OperationCase {
  // item 0 marks a session-wide change, the comment. touches says whether the cell's LastModified
  // takes the current time, and changed checks the cell afterwards.
  const char *name;
  std::function<void(TAuditObj &)> op;
  int item;
  TAuditAction action;
  QString setting;
  bool touches;
  std::function<bool(const TAuditRecord &)> changed;
};

TEST_F(SessionTest, EveryOperationRecordsOneEntryOnTheActivePage)
{
  // HCP positions map through the catalogue: 1 gives value 4 and setting "Nurse", and 0 gives the
  // placeholder text. 4, past the three types, and -1 give HCP 0 and an empty setting. The letter
  // 'C' is stored as 67. Letter, note, scratch pad and comment leave LastModified alone.
  const std::vector<OperationCase> cases = {
      {"hcp", [](TAuditObj &a) { a.SetHCP(2, 1); }, 2, aaHCP, "Nurse", true,
       [](const TAuditRecord &r) { return r.HCP == 4; }},
      {"hcp placeholder", [](TAuditObj &a) { a.SetHCP(2, 0); }, 2, aaHCP, "Select an HCP ...", true,
       [](const TAuditRecord &r) { return r.HCP == 0; }},
      {"hcp beyond catalog", [](TAuditObj &a) { a.SetHCP(2, 4); }, 2, aaHCP, "", true,
       [](const TAuditRecord &r) { return r.HCP == 0; }},
      {"hcp negative position", [](TAuditObj &a) { a.SetHCP(2, -1); }, 2, aaHCP, "", true,
       [](const TAuditRecord &r) { return r.HCP == 0; }},
      {"letter", [](TAuditObj &a) { a.SetHCPLetter(3, 'C'); }, 3, aaLetter, "C", false,
       [](const TAuditRecord &r) { return r.HCPLetter == 67; }},
      {"moment 1", [](TAuditObj &a) { a.SetMomentState(5, 1, true); }, 5, aaBEFPAT, "Set", true,
       [](const TAuditRecord &r) { return r.BEFPAT; }},
      {"moment 2", [](TAuditObj &a) { a.SetMomentState(5, 2, true); }, 5, aaBEFASP, "Set", true,
       [](const TAuditRecord &r) { return r.BEFASP; }},
      {"moment 3", [](TAuditObj &a) { a.SetMomentState(5, 3, true); }, 5, aaAFTBFL, "Set", true,
       [](const TAuditRecord &r) { return r.AFTBFL; }},
      {"moment 4", [](TAuditObj &a) { a.SetMomentState(5, 4, true); }, 5, aaAFTPAT, "Set", true,
       [](const TAuditRecord &r) { return r.AFTPAT; }},
      {"moment 5", [](TAuditObj &a) { a.SetMomentState(5, 5, true); }, 5, aaAFTTPS, "Set", true,
       [](const TAuditRecord &r) { return r.AFTTPS; }},
      {"moment unset", [](TAuditObj &a) { a.SetMomentState(5, 3, false); }, 5, aaAFTBFL, "Unset", true,
       [](const TAuditRecord &r) { return !r.AFTBFL; }},
      {"rub", [](TAuditObj &a) { a.SetWashState(6, wtRub, true); }, 6, aaRub, "Set", true,
       [](const TAuditRecord &r) { return r.RUB && !r.WASH; }},
      {"wash", [](TAuditObj &a) { a.SetWashState(6, wtWash, true); }, 6, aaWash, "Set", true,
       [](const TAuditRecord &r) { return r.WASH && !r.RUB; }},
      {"gloves", [](TAuditObj &a) { a.SetGloveState(7, true); }, 7, aaGloves, "Set", true,
       [](const TAuditRecord &r) { return r.GLOVES; }},
      {"rings", [](TAuditObj &a) { a.SetRingState(7, true); }, 7, aaRings, "Set", true,
       [](const TAuditRecord &r) { return r.RINGS; }},
      {"nails", [](TAuditObj &a) { a.SetNailsState(7, true); }, 7, aaNails, "Set", true,
       [](const TAuditRecord &r) { return r.NAILS; }},
      {"bracelets", [](TAuditObj &a) { a.SetBraceletState(7, true); }, 7, aaBracelets, "Set", true,
       [](const TAuditRecord &r) { return r.BRACELETS; }},
      {"note", [](TAuditObj &a) { a.SetNote(8, QStringLiteral("temp < 38")); }, 8, aaNote, "temp < 38", false,
       [](const TAuditRecord &r) { return r.Notes == QStringLiteral("temp < 38"); }},
      {"scratch pad", [](TAuditObj &a) { a.SetScratchPadNote(9, QStringLiteral("pad")); }, 9, aaScratchpad, "pad",
       false, [](const TAuditRecord &r) { return r.ScratchPad == QStringLiteral("pad"); }},
      {"timer reset", [](TAuditObj &a) { a.ResetTimer(10); }, 10, aaTimerReset, "Timer Reset", true,
       [](const TAuditRecord &r) { return r.TimerStart == 0 && r.TimerEnd == 0; }},
      {"reset observation", [](TAuditObj &a) { a.ResetObservation(11); }, 11, aaStartAudit, "Reset Observation",
       true, [](const TAuditRecord &r) { return r.HCP == 0 && r.Notes.isEmpty() && r.TimerStart == 0; }},
      {"comment", [](TAuditObj &a) { a.SetComment(QStringLiteral("night shift")); }, 0, aaComment, "night shift",
       false, [](const TAuditRecord &) { return true; }},
  };

  for (const OperationCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a reset session on page 4.
    A().ClearAll(true);
    A().SetActivePage(4);
    // A cell with something in it, so the reset cases have work to do.
    TAuditRecord filled;
    filled.HCP = 9;
    filled.Notes = QStringLiteral("old");
    filled.TimerStart = Now();
    filled.LastModified = Now();
    // A count runs page by page in steps of 16: 3*16+11 = 59 is page 4 item 11 and 58 is page 4
    // item 10, the cells the two reset cases clear. These fills record no entry.
    A().AddSingleObservation(filled, 3 * 16 + 11);
    A().AddSingleObservation(filled, 3 * 16 + 10);
    // before is taken after the fill, so its LastModified is the time before Advance.
    const TAuditRecord before = c.item ? Cell(c.item) : TAuditRecord{};
    ASSERT_EQ(Entries(), 0);

    // One second later, a touched cell's LastModified can be told apart from before.
    Advance(1000);
    c.op(A());

    ASSERT_EQ(Entries(), 1);
    EXPECT_EQ(Entry(0).Action(), c.action);
    EXPECT_EQ(Entry(0).Item(), c.item);
    EXPECT_EQ(Entry(0).Page(), 4);
    EXPECT_EQ(Entry(0).Setting(), c.setting);
    EXPECT_EQ(Entry(0).Time(), Now());
    if (c.item) {
      const TAuditRecord after = Cell(c.item);
      EXPECT_TRUE(c.changed(after));
      EXPECT_EQ(after.LastModified, c.touches ? Now() : before.LastModified);
    } else {
      EXPECT_EQ(A().Comment(), c.setting);
    }
  }
}

TEST_F(SessionTest, MissedRecordsWashThenRubAndClearsBoth)
{
  A().SetWashState(2, wtRub, true);
  A().SetWashState(2, wtWash, true);
  EXPECT_TRUE(Cell(2).RUB) << "setting wash does not clear rub";
  EXPECT_TRUE(Cell(2).WASH);
  const int before = Entries();

  Advance(1000);
  // Missed unsets wash first and rub second, recording two entries, and stamps the cell with
  // Now().
  A().SetWashState(2, wtMissed, true);

  ASSERT_EQ(Entries(), before + 2);
  EXPECT_EQ(Entry(before).Action(), aaWash);
  EXPECT_EQ(Entry(before).Setting(), QStringLiteral("Unset"));
  EXPECT_EQ(Entry(before + 1).Action(), aaRub);
  EXPECT_EQ(Entry(before + 1).Setting(), QStringLiteral("Unset"));
  EXPECT_FALSE(Cell(2).RUB);
  EXPECT_FALSE(Cell(2).WASH);
  EXPECT_EQ(Cell(2).LastModified, Now());

  // Rub and wash are independent of each other in both directions.
  A().SetWashState(2, wtWash, true);
  A().SetWashState(2, wtRub, true);
  A().SetWashState(2, wtRub, false);
  EXPECT_TRUE(Cell(2).WASH) << "unsetting rub leaves wash";
  A().SetWashState(2, wtRub, true);
  A().SetWashState(2, wtWash, false);
  EXPECT_TRUE(Cell(2).RUB) << "unsetting wash leaves rub";
}

TEST_F(SessionTest, MomentOutsideOneToFiveRecordsNothingButTouches)
{
  // A moment outside 1..5 records nothing and sets no flag. The cell's LastModified still becomes
  // the current time, so the cell equals a default record apart from that.
  for (int moment : {0, 6, -1}) {
    SCOPED_TRACE(moment);
    A().ClearAll(true);
    Advance(1000);
    A().SetMomentState(3, moment, true);
    TAuditRecord expected;
    expected.LastModified = Now();
    EXPECT_EQ(Cell(3), expected);
    EXPECT_EQ(Entries(), 0);
    EXPECT_FALSE(A().GetMomentState(3, moment));
  }
}

TEST_F(SessionTest, TimerStartsOnTheWholeSecond)
{
  A().SetTimeStart(4);  // 08:05:09.400
  const TAuditRecord r = Cell(4);
  // The start is cut to 08:05:09.000, and the register's setting shows that time as text.
  EXPECT_EQ(r.TimerStart, TruncToSecond(Now()));
  EXPECT_NE(r.TimerStart, Now());
  EXPECT_EQ(r.TimerEnd, 0);
  EXPECT_EQ(r.LastModified, Now());
  EXPECT_TRUE(A().IsTimerRunning(4));
  ASSERT_EQ(Entries(), 1);
  EXPECT_EQ(Entry(0).Action(), aaTimerStart);
  EXPECT_EQ(Entry(0).Setting(), QStringLiteral("08:05:09"));
}

TEST_F(SessionTest, TimerEndWithDurationOrNow)
{
  struct Case {
    int duration;
    qint64 expectedMs;  // the timer runs 12.3 s after a start at .400
    bool touches;
  };
  // With 30 the end is the start plus 30 s, 30000 ms, and the cell is touched. With 0 the end is
  // Now(): 08:05:21.700 minus the truncated start 08:05:09.000 gives 12700 ms, and LastModified
  // stays at the start. Both settings show the stop time 08:05:21.
  for (const Case &c : {Case{30, 30000, true}, Case{0, 12700, false}}) {
    SCOPED_TRACE(c.duration);
    // The clock goes back to .400 because the previous case advanced it.
    now_ = QDateTime(QDate(2026, 3, 14), QTime(8, 5, 9, 400));
    A().ClearAll(true);
    A().SetTimeStart(6);
    const TDateTime started = Now();
    Advance(12300);
    A().SetTimeEnd(6, c.duration);

    const TAuditRecord r = Cell(6);
    EXPECT_EQ(MilliSecondsBetween(r.TimerStart, r.TimerEnd), c.expectedMs);
    // GetDuration returns a TDateTime span, so it is measured here from 0.
    EXPECT_EQ(MilliSecondsBetween(0, A().GetDuration(6)), c.expectedMs);
    EXPECT_GT(A().GetDuration(6), 0);
    EXPECT_FALSE(A().IsTimerRunning(6));
    EXPECT_EQ(r.LastModified, c.touches ? Now() : started);
    ASSERT_EQ(Entries(), 2);
    EXPECT_EQ(Entry(1).Action(), aaTimerStop);
    EXPECT_EQ(Entry(1).Item(), 6);
    EXPECT_EQ(Entry(1).Setting(), QStringLiteral("08:05:21"));
  }
}

TEST_F(SessionTest, KillAbandonedTimersClosesWithTwentyFiveSeconds)
{
  struct Case {
    int autoStop;
    int elapsedSeconds;
    bool closed;
  };
  // The limit is the auto stop duration when above 0, otherwise 25 s. A timer closes only once
  // elapsed exceeds the limit: 25 of 25 stays open and 26 closes, 60 of 60 stays and 61 closes. A
  // closed timer always ends 25 s after its start, even with a 10 s or 60 s auto stop.
  const Case cases[] = {
      {0, 25, false}, {0, 26, true}, {-5, 26, true},  {60, 26, false},
      {60, 60, false}, {60, 61, true}, {10, 11, true}, {10, 10, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "auto stop " << c.autoStop << ", elapsed " << c.elapsedSeconds);
    A().ClearAll(true);
    A().SetAutoStopDuration(c.autoStop);
    // The timer is on page 9 while page 1 is active, so closing it shows every page is scanned.
    StartTimer(9, 14);  // not the active page
    const TDateTime touched = A().GetRecord(9, 14).LastModified;
    const int entries = Entries();
    Advance(c.elapsedSeconds * 1000);

    A().KillAbandonedTimers();

    const TAuditRecord r = A().GetRecord(9, 14);
    if (c.closed) {
      EXPECT_EQ(MilliSecondsBetween(r.TimerStart, r.TimerEnd), 25000);
      EXPECT_GT(r.TimerEnd, r.TimerStart);
    } else {
      EXPECT_EQ(r.TimerEnd, 0);
    }
    // Closing an abandoned timer neither touches the cell nor records an entry.
    EXPECT_EQ(r.LastModified, touched);
    EXPECT_EQ(Entries(), entries);
  }
}

TEST_F(SessionTest, StopAllTimersStopsEveryPageAndRecordsOnce)
{
  StartTimer(2, 3);
  StartTimer(7, 16);
  StartTimer(3, 1);
  A().SetActivePage(3);
  // The timer on page 3 item 1 is stopped with a 5 s duration before StopAllTimers, so it must
  // keep that end.
  A().SetTimeEnd(1, 5);  // already stopped: stays as it is
  const TDateTime stoppedBefore = A().GetRecord(3, 1).TimerEnd;
  const TDateTime touched = A().GetRecord(2, 3).LastModified;
  A().SetActivePage(5);
  const int entries = Entries();

  Advance(8000);
  // Running timers on every page end at Now() without touching their cells. One entry with item 0
  // goes on the active page 5.
  A().StopAllTimers();

  EXPECT_EQ(A().GetRecord(2, 3).TimerEnd, Now());
  EXPECT_EQ(A().GetRecord(7, 16).TimerEnd, Now());
  EXPECT_EQ(A().GetRecord(3, 1).TimerEnd, stoppedBefore);
  EXPECT_EQ(A().GetRecord(2, 3).LastModified, touched);
  ASSERT_EQ(Entries(), entries + 1);
  const TAuditTransactionObj &e = Entry(entries);
  EXPECT_EQ(e.Action(), aaTimerStop);
  EXPECT_EQ(e.Item(), 0);
  EXPECT_EQ(e.Page(), 5);
  EXPECT_EQ(e.Setting(), QStringLiteral("All Timers Stopped"));

  A().StopAllTimers();
  EXPECT_EQ(Entries(), entries + 1) << "nothing running, nothing recorded";
}

TEST_F(SessionTest, AddSingleObservationFillsInOrder)
{
  struct Case {
    int count;
    int page;
    int item;
  };
  // A count c lands on page (c-1)/16+1, item (c-1)%16+1: 17 is page 2 item 1, 100 is page 7 item
  // 4, and 160 is page 10 item 16.
  for (const Case &c : {Case{1, 1, 1}, Case{16, 1, 16}, Case{17, 2, 1}, Case{100, 7, 4}, Case{160, 10, 16}}) {
    SCOPED_TRACE(c.count);
    A().ClearAll(true);
    TAuditRecord rec;
    rec.HCP = 7;
    rec.HCPLetter = 3;
    rec.AFTPAT = true;
    rec.WASH = true;
    rec.Notes = QStringLiteral("n");
    rec.LastModified = 46000.5;
    A().AddSingleObservation(rec, c.count);
    // The record is stored exactly as given, LastModified included.
    EXPECT_EQ(A().GetRecord(c.page, c.item), rec);
    EXPECT_EQ(Entries(), 0);
    int filled = 0;
    for (int p = 1; p <= kPages; ++p)
      for (int i = 1; i <= kItems; ++i)
        filled += A().GetRecord(p, i) == TAuditRecord{} ? 0 : 1;
    EXPECT_EQ(filled, 1);
  }
}

TEST_F(SessionTest, HCPTypeAndGroupLetterFollowTheMode)
{
  TAuditRecord first;
  first.HCP = 4;
  first.HCPLetter = 'A';
  TAuditRecord own;
  own.HCP = 7;
  own.HCPLetter = 5;
  // Items 5 to 8 of a page belong to one provider, since ColumnAndProviderNumber puts item 5 in
  // column 1 of provider 2.
  A().AddSingleObservation(first, 2 * 16 + 5);  // page 3, item 5
  A().AddSingleObservation(own, 2 * 16 + 7);    // page 3, item 7

  // Outside single observation mode, type and group letter come from the group's first item, item
  // 5. Items 7 and 8 read 4, and item 9, in the next group, reads 0. GetHCPLetter reads the item's
  // own letter, 5.
  EXPECT_EQ(A().GetHCPType(3, 7), 4);
  EXPECT_EQ(A().GetGroupHCPLetter(3, 7), 'A');
  EXPECT_EQ(A().GetHCPType(3, 8), 4);
  EXPECT_EQ(A().GetHCPType(3, 9), 0);
  EXPECT_EQ(A().GetHCPLetter(3, 7), 5);

  // In single observation mode each item answers with its own type and letter.
  A().SetSingleObservationMode(true);
  EXPECT_EQ(A().GetHCPType(3, 7), 7);
  EXPECT_EQ(A().GetGroupHCPLetter(3, 7), 5);
  EXPECT_EQ(A().GetHCPType(3, 8), 0);

  A().SetActivePage(3);
  EXPECT_EQ(A().GetHCP(7), 7);
  EXPECT_EQ(A().GetHCP(8), 0) << "GetHCP reads the item itself";
  EXPECT_EQ(A().GetHCPLetter(5), 'A');
}

TEST_F(SessionTest, ItemReadersUseTheActivePage)
{
  TAuditRecord rec;
  rec.HCP = 7;
  rec.HCPLetter = 'D';
  rec.Notes = QStringLiteral("note");
  rec.ScratchPad = QStringLiteral("pad");
  rec.TimerStart = 46000.25;
  rec.TimerEnd = 46000.5;
  A().AddSingleObservation(rec, 5 * 16 + 3);  // page 6, item 3

  A().SetActivePage(6);
  EXPECT_EQ(A().GetHCP(3), 7);
  EXPECT_EQ(A().GetHCPLetter(3), 'D');
  EXPECT_EQ(A().GetNotes(3), QStringLiteral("note"));
  EXPECT_TRUE(A().HasNotes(3));
  EXPECT_EQ(A().GetScratchPadNote(3), QStringLiteral("pad"));
  EXPECT_EQ(A().GetTimerStartTime(3), 46000.25);
  EXPECT_EQ(A().GetTimerEndTime(3), 46000.5);
  // The duration is end minus start in days: 0.5 − 0.25 = 0.25.
  EXPECT_EQ(A().GetDuration(3), 0.25);

  // Page 5 holds nothing, so the same readers give empty values there.
  A().SetActivePage(5);
  EXPECT_EQ(A().GetHCP(3), 0);
  EXPECT_EQ(A().GetHCPLetter(3), 0);
  EXPECT_EQ(A().GetNotes(3), QString());
  EXPECT_FALSE(A().HasNotes(3));
  EXPECT_EQ(A().GetScratchPadNote(3), QString());
  EXPECT_EQ(A().GetTimerStartTime(3), 0);
  EXPECT_EQ(A().GetTimerEndTime(3), 0);
  EXPECT_EQ(A().GetDuration(3), 0);
}

TEST_F(SessionTest, ColumnAndProviderNumber)
{
  struct Case {
    int page;
    int item;
    int column;
    int number;
  };
  // The column is (item−1)%4+1 and the number is (page−1)*4 + (item−1)/4 + 1, so page 3 item 10
  // gives column 2, provider 11. Items 0 and 17 give 0 for both.
  const Case cases[] = {
      {1, 1, 1, 1},  {1, 4, 4, 1},   {1, 5, 1, 2},  {1, 13, 1, 4},  {1, 16, 4, 4},
      {2, 1, 1, 5},  {3, 10, 2, 11}, {10, 16, 4, 40}, {1, 0, 0, 0}, {1, 17, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << "/" << c.item);
    EXPECT_EQ(TAuditObj::ObservationColumn(c.item), c.column);
    EXPECT_EQ(TAuditObj::HCPNumber(c.page, c.item), c.number);
  }
}

TEST_F(SessionTest, AttributeAndMomentReaders)
{
  struct Attr {
    const char *name;
    std::function<void(TAuditObj &)> set;
    std::function<bool(const TAuditObj &)> read;
  };
  const Attr attrs[] = {
      {"gloves", [](TAuditObj &a) { a.SetGloveState(1, true); }, [](const TAuditObj &a) { return a.GloveSelected(1); }},
      {"rings", [](TAuditObj &a) { a.SetRingState(1, true); }, [](const TAuditObj &a) { return a.RingSelected(1); }},
      {"nails", [](TAuditObj &a) { a.SetNailsState(1, true); }, [](const TAuditObj &a) { return a.NailSelected(1); }},
      {"bracelets", [](TAuditObj &a) { a.SetBraceletState(1, true); },
       [](const TAuditObj &a) { return a.BraceletSelected(1); }},
  };
  for (const Attr &c : attrs) {
    SCOPED_TRACE(c.name);
    A().ClearAll(true);
    // Each attribute alone is enough for AnyAttributeSelected.
    EXPECT_FALSE(A().AnyAttributeSelected(1));
    c.set(A());
    EXPECT_TRUE(c.read(A()));
    EXPECT_TRUE(A().AnyAttributeSelected(1));
  }

  for (int moment = 1; moment <= 5; ++moment) {
    SCOPED_TRACE(moment);
    A().ClearAll(true);
    EXPECT_FALSE(A().MomentSelected(2));
    A().SetMomentState(2, moment, true);
    EXPECT_TRUE(A().MomentSelected(2));
    EXPECT_TRUE(A().GetMomentState(2, moment));
    // Only moments 1 and 4 count as timer moments.
    EXPECT_EQ(A().IsTimerMomentSelected(2), moment == 1 || moment == 4);
  }

  A().SetNote(3, QStringLiteral("x"));
  A().SetScratchPadNote(1, QStringLiteral("pad"));
  EXPECT_TRUE(A().HasNotes(3));
  EXPECT_FALSE(A().HasNotes(4));
  EXPECT_EQ(A().GetNotes(1, 3), QStringLiteral("x"));
  EXPECT_EQ(A().GetScratchPadNote(1), QStringLiteral("pad"));
  EXPECT_EQ(A().GetScratchPadNote(2, 1), QString()) << "another page";
  // Item 3 holds a note here, and GetCommitState reports true for it.
  EXPECT_TRUE(A().GetCommitState(3));
}

TEST_F(SessionTest, ArgumentsOutsideTheGridAreRejected)
{
  TAuditRecord some;
  some.HCP = 4;
  some.RUB = true;
  some.Notes = QStringLiteral("n");
  some.TimerStart = 1;
  const std::vector<std::function<void(TAuditObj &, int)>> changes = {
      [](TAuditObj &a, int i) { a.SetHCP(i, 1); },
      [](TAuditObj &a, int i) { a.SetHCPLetter(i, 'A'); },
      [](TAuditObj &a, int i) { a.SetMomentState(i, 1, true); },
      [](TAuditObj &a, int i) { a.SetMomentState(i, 7, true); },
      [](TAuditObj &a, int i) { a.SetWashState(i, wtRub, true); },
      [](TAuditObj &a, int i) { a.SetWashState(i, wtMissed, true); },
      [](TAuditObj &a, int i) { a.SetGloveState(i, true); },
      [](TAuditObj &a, int i) { a.SetRingState(i, true); },
      [](TAuditObj &a, int i) { a.SetNailsState(i, true); },
      [](TAuditObj &a, int i) { a.SetBraceletState(i, true); },
      [](TAuditObj &a, int i) { a.SetNote(i, QStringLiteral("n")); },
      [](TAuditObj &a, int i) { a.SetScratchPadNote(i, QStringLiteral("s")); },
      [](TAuditObj &a, int i) { a.ResetObservation(i); },
      [](TAuditObj &a, int i) { a.SetTimeStart(i); },
      [](TAuditObj &a, int i) { a.SetTimeEnd(i, 30); },
      [](TAuditObj &a, int i) { a.SetTimeEnd(i, 0); },
      [](TAuditObj &a, int i) { a.ResetTimer(i); },
  };
  // Each bad value is used as an item, and none may change a cell or record an entry.
  for (int bad : {0, -1, 17, 161, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(bad);
    for (const auto &change : changes)
      change(A(), bad);
    if (bad != 17)  // a count runs over all 160 cells
      A().AddSingleObservation(some, bad);
    EXPECT_TRUE(GridEmpty());
    EXPECT_EQ(Entries(), 0);

    // Data at page 1 item 1 shows that the readers return zeros for a bad page or item rather than
    // reaching this cell.
    A().AddSingleObservation(some, 1);  // page 1, item 1 holds data for the readers to miss
    {
      A().SetActivePage(1);
      EXPECT_EQ(A().GetHCP(bad), 0);
      EXPECT_EQ(A().GetHCPType(1, bad), 0);
      EXPECT_EQ(A().GetHCPType(bad, 1), 0);
      EXPECT_EQ(A().GetHCPLetter(bad), 0);
      EXPECT_EQ(A().GetGroupHCPLetter(1, bad), 0);
      EXPECT_EQ(A().GetGroupHCPLetter(bad, 1), 0);
      EXPECT_FALSE(A().GetMomentState(bad, 1));
      EXPECT_FALSE(A().MomentSelected(bad));
      EXPECT_FALSE(A().AnyAttributeSelected(bad));
      EXPECT_EQ(A().GetNotes(bad, 1), QString());
      EXPECT_EQ(A().GetNotes(1, bad), QString());
      EXPECT_EQ(A().GetTimerStartTime(bad, 1), 0);
      EXPECT_EQ(A().GetTimerStartTime(bad), 0);
      EXPECT_EQ(A().GetDuration(1, bad), 0);
      EXPECT_FALSE(A().IsTimerRunning(bad));
      EXPECT_EQ(A().GetRecord(bad, 1), TAuditRecord{});
      EXPECT_EQ(A().GetRecord(1, bad), TAuditRecord{});
    }
    // The reset removes the cell before the next bad value is tried.
    A().ClearAll(true);
  }

  // The active page stays inside the grid, so the item operations always meet a real page.
  for (int page : {0, 11, -3}) {
    // Pages 0, 11 and -3 are ignored, and the page set just before stays active.
    A().SetActivePage(4);
    A().SetActivePage(page);
    EXPECT_EQ(A().ActivePage(), 4) << page;
  }
}

TEST_F(SessionTest, AutoFillPattern)
{
  // AutoFill fills every cell of every page, but records only the comment, on page 1.
  A().AutoFill();

  EXPECT_EQ(A().Comment(), QStringLiteral("This is an autofill audit, and does not contain any real data."));
  ASSERT_EQ(Entries(), 1) << "only the comment is recorded";
  EXPECT_EQ(Entry(0).Action(), aaComment);
  EXPECT_EQ(Entry(0).Item(), 0);
  EXPECT_EQ(Entry(0).Page(), 1);
  EXPECT_EQ(Entry(0).Setting(), A().Comment());

  for (int p = 1; p <= kPages; ++p) {
    for (int i = 1; i <= kItems; ++i) {
      SCOPED_TRACE(testing::Message() << p << "/" << i);
      const TAuditRecord r = A().GetRecord(p, i);
      // Moments repeat 1..5 along the items, and item 16 gets none; item 7 gets (7−1)%5+1 = 2,
      // which is BEFASP.
      const int moment = i == 16 ? 0 : (i - 1) % 5 + 1;
      EXPECT_GE(r.HCP, 1);
      EXPECT_LE(r.HCP, 14);
      EXPECT_GE(r.HCPLetter, 'A');
      EXPECT_LE(r.HCPLetter, 'X');
      EXPECT_EQ(r.BEFPAT, moment == 1);
      EXPECT_EQ(r.BEFASP, moment == 2);
      EXPECT_EQ(r.AFTBFL, moment == 3);
      EXPECT_EQ(r.AFTPAT, moment == 4);
      EXPECT_EQ(r.AFTTPS, moment == 5);
      EXPECT_EQ(r.RUB, i % 2 == 0);
      EXPECT_EQ(r.WASH, i % 3 == 1);
      EXPECT_EQ(r.GLOVES, i == 2 || i == 8 || i == 12);
      EXPECT_EQ(r.RINGS, i == 1 || i == 6 || i == 11 || i == 16);
      EXPECT_FALSE(r.NAILS);
      EXPECT_FALSE(r.BRACELETS);
      // Moments 1 and 4 carry a timer started now and stopped within 14 s. Every other cell has no
      // timer.
      if (moment == 1 || moment == 4) {
        EXPECT_EQ(r.TimerStart, Now());
        EXPECT_LE(MilliSecondsBetween(r.TimerStart, r.TimerEnd), 14000);
        EXPECT_GE(r.TimerEnd, r.TimerStart);
      } else {
        EXPECT_EQ(r.TimerStart, 0);
        EXPECT_EQ(r.TimerEnd, 0);
      }
      // Notes read "Note item-page", so page 2 item 3 holds "Note 3-2".
      EXPECT_EQ(r.Notes, QStringLiteral("Note %1-%2").arg(i).arg(p));
      EXPECT_EQ(r.ScratchPad, QString());
      EXPECT_EQ(r.LastModified, Now());
    }
  }
}

} // namespace
