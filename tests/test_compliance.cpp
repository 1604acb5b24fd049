// Pass/fail rules, compliance totals and the small state queries.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "model/ruvoobjectunit.h"
#include "support/configbuilder.h"
#include "support/testenv.h"

namespace {

// Two HCP types: catalog position 1 is provider index 4, position 2 provider index 7.
testenv::TConfigBuilder Config()
{
  // AllowDelete=0 goes into [Options]; the HCP types use the ById list form, so [HCP] reads 1=1
  // and 2=2.
  return testenv::TConfigBuilder()
      .Set("Options", "AllowDelete", 0)
      .HCPType(1, "Nurse", 4)
      .HCPType(2, "Physician", 7);
}

// Single bits, so moments combine with OR, e.g. M1 | M4 is 9.
constexpr int M1 = 1, M2 = 2, M3 = 4, M4 = 8, M5 = 16;

// A cell by its moments (bit set of M1..M5) and action.
struct Obs {
  int page;
  int item;
  int moments;
  bool rub;
  bool wash;
  qint32 hcp = 0;
};

// Each flag is a bit test converted to bool: moments 9 set BEFPAT and AFTPAT only, and M5 maps to
// AFTTPS.
TAuditRecord Record(const Obs &o)
{
  TAuditRecord r;
  r.BEFPAT = o.moments & M1;
  r.BEFASP = o.moments & M2;
  r.AFTBFL = o.moments & M3;
  r.AFTPAT = o.moments & M4;
  r.AFTTPS = o.moments & M5;
  r.RUB = o.rub;
  r.WASH = o.wash;
  r.HCP = o.hcp;
  return r;
}

class ComplianceTest : public ::testing::Test {
protected:
  // The config is written into the new folder before the audit object is created.
  void SetUp() override
  {
    testenv::NewDataDir();
    Config().Write();
    audit_ = std::make_unique<TAuditObj>();
  }
  TAuditObj &A() { return *audit_; }
  // Page and item are 1-based; the cell index is (page-1)*kItems + item, so page 2 item 3 is
  // kItems + 3.
  void Put(const Obs &o) { A().AddSingleObservation(Record(o), (o.page - 1) * kItems + o.item); }

  std::unique_ptr<TAuditObj> audit_;
};

struct Sub {
  int pass;
  int total;
  double pct;
};

void ExpectSub(const ComplianceSubRecord &got, const Sub &want, const char *which)
{
  SCOPED_TRACE(which);
  EXPECT_EQ(got.Pass, want.pass);
  EXPECT_EQ(got.total, want.total);
  EXPECT_DOUBLE_EQ(got.Percentage, want.pct);
}

void ExpectCompliance(const TComplianceObj &c, const std::array<Sub, 6> &want, bool loaded)
{
  ExpectSub(c.total, want[0], "total");
  ExpectSub(c.M1, want[1], "M1");
  ExpectSub(c.M2, want[2], "M2");
  ExpectSub(c.M3, want[3], "M3");
  ExpectSub(c.M4, want[4], "M4");
  ExpectSub(c.M5, want[5], "M5");
  EXPECT_EQ(c.Loaded, loaded);
}

TEST_F(ComplianceTest, PassFailStatePerIndicator)
{
  constexpr auto I = pfIncomplete, F = pfFail, P = pfPass;
  struct Case {
    const char *name;
    int moments;
    bool rub;
    bool wash;
    std::array<TPassFailState, 6> want;  // iAll, iOne .. iFive
  };
  const Case cases[] = {
      {"empty", 0, false, false, {I, I, I, I, I, I}},
      {"moment 2 missed", M2, false, false, {F, I, F, I, I, I}},
      {"moments 1 and 4 rub", M1 | M4, true, false, {P, P, I, I, P, I}},
      {"moment 3 rub and wash", M3, true, true, {P, I, I, P, I, I}},
      {"moment 5 wash", M5, false, true, {P, I, I, I, I, P}},
      {"rub without moment", 0, true, false, {I, I, I, I, I, I}},
      {"all moments missed", M1 | M2 | M3 | M4 | M5, false, false, {F, F, F, F, F, F}},
  };
  // The same cell, page 6 item 11, is used for each case, and the grid is cleared first so no case
  // sees another's data.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    A().ClearAll(true);
    Put({6, 11, c.moments, c.rub, c.wash});
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(A().GetPassFailState(6, 11, TIndicator(k)), c.want[k]) << "indicator " << k;
    }
    // The two-argument form reads the active page, so after switching to page 5 the empty cell
    // there must be incomplete.
    A().SetActivePage(6);
    EXPECT_EQ(A().GetPassFailState(11, iAll), c.want[0]) << "the active page form";
    A().SetActivePage(5);
    EXPECT_EQ(A().GetPassFailState(11, iAll), pfIncomplete) << "another page is empty";
  }
}

TEST_F(ComplianceTest, AttributesTimerHCPAndNoteDoNotJudge)
{
  // A missed moment 2 must stay a fail even with gloves, rings, nails, bracelets, a timer, an HCP
  // type and a note set.
  TAuditRecord r = Record({1, 1, M2, false, false});
  r.GLOVES = r.RINGS = r.NAILS = r.BRACELETS = true;
  r.TimerStart = 46000.25;
  r.TimerEnd = 46000.2501;
  r.HCP = 4;
  r.Notes = QStringLiteral("note");
  A().AddSingleObservation(r, 1);
  EXPECT_EQ(A().GetPassFailState(1, 1, iAll), pfFail);
  EXPECT_EQ(A().CompletedObservations(), 1);
}

TEST_F(ComplianceTest, ComplianceTotals)
{
  const double twoThirds = 2.0 / 3.0 * 100.0;
  struct Case {
    const char *name;
    std::vector<Obs> cells;
    std::array<Sub, 6> want;  // total, M1 .. M5
    bool loaded;
    int completed;
  };
  // For the mixed case: cells with rub or wash pass (1/2, 9/7, 10/1) and the others fail, 3/5 =
  // 60; moment 3 is passed on 1/2 and 10/1 and failed on 2/5, 2/3; moment 5 is failed on 3/16 and
  // passed on 9/7 and 10/1, 2/3.
  const Case cases[] = {
      {"empty grid", {}, {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, false, 0},
      {"one missed moment 2",
       {{1, 1, M2, false, false}},
       {{{0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
       true,
       1},
      {"moments 1 and 4 with rub count once overall",
       {{1, 1, M1 | M4, true, false}},
       {{{1, 1, 100}, {1, 1, 100}, {0, 0, 0}, {0, 0, 0}, {1, 1, 100}, {0, 0, 0}}},
       true,
       1},
      {"rub without a moment is not counted",
       {{1, 1, 0, true, false}},
       {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
       false,
       0},
      {"two of three passed, not rounded",
       {{1, 1, M1, true, false}, {4, 9, M1, false, true}, {10, 16, M1, false, false}},
       {{{2, 3, twoThirds}, {2, 3, twoThirds}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
       true,
       3},
      {"mixed moments over several pages",
       {{1, 2, M2 | M3, true, true},
        {2, 5, M3, false, false},
        {3, 16, M5, false, false},
        {9, 7, M5, true, false},
        {10, 1, M1 | M2 | M3 | M4 | M5, false, true}},
       {{{3, 5, 60}, {1, 1, 100}, {2, 2, 100}, {2, 3, twoThirds}, {1, 1, 100}, {2, 3, twoThirds}}},
       true,
       5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    A().ClearAll(true);
    for (const Obs &o : c.cells)
      Put(o);
    ExpectCompliance(A().GetCompliance(-1), c.want, c.loaded);
    EXPECT_EQ(A().CompletedObservations(), c.completed);
  }

  // Two passes out of three must lie between 66.666 and 66.667, so a percentage rounded to a whole
  // or one decimal would fail here.
  A().ClearAll(true);
  Put({1, 1, M1, true, false});
  Put({2, 1, M1, true, false});
  Put({3, 1, M1, false, false});
  const double p = A().GetCompliance(-1).total.Percentage;
  EXPECT_GT(p, 66.666);
  EXPECT_LT(p, 66.667);
}

TEST_F(ComplianceTest, ComplianceByProviderIndexFollowsTheGroup)
{
  // Page 1: HCP type set on item 1 only; items 1-4 are its observations.
  A().SetActivePage(1);
  A().SetHCP(1, 1);  // provider index 4
  for (int item = 1; item <= 4; ++item) {
    A().SetMomentState(item, 1, true);
  }
  A().SetWashState(1, wtRub, true);
  A().SetWashState(3, wtWash, true);
  // Page 1, item 5: counts, but no HCP type.
  A().SetMomentState(5, 2, true);
  // Page 2, group of item 9: the other type.
  A().SetActivePage(2);
  A().SetHCP(9, 2);  // provider index 7
  A().SetMomentState(10, 4, true);
  A().SetWashState(10, wtRub, true);

  const Sub none{0, 0, 0};
  // Provider index 4: items 1 to 4 each with moment 1, with rub on 1 and wash on 3 passing, 2/4 =
  // 50. Index 7: item 10's rub, 1/1. All cells: those plus item 5's missed moment 2, 3/6 = 50.
  ExpectCompliance(A().GetCompliance(4), {{{2, 4, 50}, {2, 4, 50}, none, none, none, none}}, true);
  ExpectCompliance(A().GetCompliance(7), {{{1, 1, 100}, none, none, none, {1, 1, 100}, none}}, true);
  ExpectCompliance(A().GetCompliance(-1), {{{3, 6, 50}, {2, 4, 50}, {0, 1, 0}, none, {1, 1, 100}, none}}, true);
  // An index no group has gives all zeros and Loaded false.
  ExpectCompliance(A().GetCompliance(99), {{none, none, none, none, none, none}}, false);
  // Provider index 0 is a value like any other: the groups without an HCP type.
  ExpectCompliance(A().GetCompliance(0), {{{0, 1, 0}, none, {0, 1, 0}, none, none, none}}, true);

  // One observation per HCP type: the type is the item's own.
  A().SetSingleObservationMode(true);
  // Now only item 1 itself carries index 4, so just its rub counts, 1/1; item 10 has no type of
  // its own, so index 7 finds nothing.
  ExpectCompliance(A().GetCompliance(4), {{{1, 1, 100}, {1, 1, 100}, none, none, none, none}}, true);
  ExpectCompliance(A().GetCompliance(7), {{none, none, none, none, none, none}}, false);
}

TEST_F(ComplianceTest, DataOnPage)
{
  Put({3, 16, M4, false, false});
  Put({5, 1, 0, true, true});  // no moment: no data
  // Pages 0 and 11 lie outside the grid; only page 3 has a cell with a moment, since page 5's cell
  // has none.
  for (int page = 0; page <= 11; ++page) {
    EXPECT_EQ(A().DataOnPage(page), page == 3) << page;
  }
}

TEST_F(ComplianceTest, WashStateAndMissed)
{
  struct Case {
    bool rub;
    bool wash;
    bool missed;
    bool rubOnly;
    bool washOnly;
  };
  // Neither action means missed; rub alone or wash alone sets only its own flag; both together set
  // neither rub-only nor wash-only.
  const Case cases[] = {
      {false, false, true, false, false},
      {true, false, false, true, false},
      {false, true, false, false, true},
      {true, true, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "rub " << c.rub << " wash " << c.wash);
    A().ClearAll(true);
    // The active page matches the cell's page, so the one-argument forms read page 2 item 6.
    A().SetActivePage(2);
    Put({2, 6, M1, c.rub, c.wash});
    EXPECT_EQ(A().IsMissed(6), c.missed);
    EXPECT_EQ(A().IsMissed(2, 6), c.missed);
    EXPECT_EQ(A().GetWashState(6, wtMissed), c.missed);
    EXPECT_EQ(A().GetWashState(6, wtRub), c.rubOnly);
    EXPECT_EQ(A().GetWashState(6, wtWash), c.washOnly);
  }
}

TEST_F(ComplianceTest, NoteStateLooksAtTheCellItself)
{
  // The type is set on item 1 only; item 2 gets a note though it has no type of its own.
  A().SetHCP(1, 1);
  A().SetNote(2, QStringLiteral("gown"));
  EXPECT_EQ(A().GetNoteState(1), nsNone);
  EXPECT_EQ(A().GetNoteState(2), nsDisabled) << "the HCP type lives on item 1 only";
  A().SetNote(1, QStringLiteral("gown"));
  EXPECT_EQ(A().GetNoteState(1), nsAssigned);
  A().SetHCP(1, 0);  // the placeholder: no type
  EXPECT_EQ(A().GetNoteState(1), nsDisabled);
}

TEST_F(ComplianceTest, ArgumentsOutsideTheGridGiveNeutralAnswers)
{
  // Every cell counts and is missed, so a reader that strays into the grid answers otherwise.
  for (int p = 1; p <= kPages; ++p)
    for (int i = 1; i <= kItems; ++i)
      Put({p, i, M1, false, false, 4});
  // 0 and -1 lie before the first page and 11 past the last.
  for (int page : {0, -1, 11}) {
    SCOPED_TRACE(testing::Message() << "page " << page);
    EXPECT_EQ(A().GetPassFailState(page, 1, iAll), pfIncomplete);
    EXPECT_FALSE(A().IsMissed(page, 1));
    EXPECT_FALSE(A().DataOnPage(page));
  }
  // 0 and -1 lie before the first item and 17 past the last.
  for (int item : {0, -1, 17}) {
    SCOPED_TRACE(testing::Message() << "item " << item);
    EXPECT_EQ(A().GetPassFailState(1, item, iAll), pfIncomplete);
    EXPECT_EQ(A().GetPassFailState(item, iOne), pfIncomplete);
    EXPECT_FALSE(A().IsMissed(item));
    EXPECT_FALSE(A().IsMissed(1, item));
    EXPECT_FALSE(A().GetWashState(item, wtMissed));
    EXPECT_EQ(A().GetNoteState(item), nsDisabled);
  }
  // Indicator 6 is one past iFive.
  EXPECT_EQ(A().GetPassFailState(1, 1, TIndicator(6)), pfIncomplete);
  // The in-grid totals still count every cell, which shows the grid was filled.
  EXPECT_EQ(A().CompletedObservations(), kCells);
  EXPECT_EQ(A().GetCompliance(-1).total.total, kCells);
}

TEST(BoolTextTest, OneOrZero)
{
  // BoolText gives "1" for true and "0" for false.
  EXPECT_EQ(BoolText(true), QStringLiteral("1"));
  EXPECT_EQ(BoolText(false), QStringLiteral("0"));
}

} // namespace
