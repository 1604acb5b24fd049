// The audit summary page: a small session against its expected page, and the
// rules that shape single parts of it (percentages, stripes, the placeholder
// row, empty moment abbreviations, note lines and labels, escaping, duration).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <memory>

#include "model/ruvoauditsummaryunit.h"
#include "model/ruvoobjectunit.h"
#include "support/configbuilder.h"
#include "support/testenv.h"

namespace {

// Auditor 12 at position 0 is the last user; HCP types Nurse (provider index 4),
// a doctor type with mark-up characters in its name (7) and Porter (9); one
// facility with one unit; five moments.
testenv::TConfigBuilder Config()
{
  return testenv::TConfigBuilder()
      .Selections(0, 0, 0)
      .Set("Options", "AllowDelete", 0)
      .Auditor(12, "alice")
      .HCPType(1, "Nurse", 4)
      .HCPType(2, "Doctor & \"Co\"", 7)
      .HCPType(3, "Porter", 9)
      .Set("FACILITIES", "1", "North")
      .Unit(7, "ICU", 1)
      .StandardMoments();
}

// SetHCP takes a type's position in the catalog (1 for Nurse, 2 for the doctor type), not the
// provider index (4, 7) that a TAuditRecord carries in its HCP field; the label tests further down
// set r.HCP = 4 directly for Nurse.
constexpr int kNurse = 1;   // catalog positions for SetHCP
constexpr int kDoctor = 2;

// A few fixed fragments of the page that the edge cases look for.
const QString kEmptyGroup = QStringLiteral("\t\t\t\t<td colspan=\"5\">\t\t\t\t</td>");
// The type rows sit between these two fragments, so Between(page, kRowsStart, kRowsEnd) gives
// exactly the rows, and an empty result means the page has no type row.
const QString kRowsStart = QStringLiteral("\t\t\t\t<tr><td colspan=\"30\" height=\"5\"></td></tr>");
const QString kRowsEnd = QStringLiteral("\t\t\t\t<tr>\t\t\t\t\t<td colspan=\"30\">&nbsp;</td>");
const QString kFootNote = QStringLiteral("Only Observed Health Care Providers are Shown.");

// Returns the text strictly between the first occurrence of from and the next occurrence of to
// after it, e.g. Between("a[x]b", "[", "]") gives "x"; a missing fragment gives a marker text
// instead of an empty string, so it can never pass for "no rows".
QString Between(const QString &text, const QString &from, const QString &to)
{
  const qsizetype a = text.indexOf(from);
  if (a < 0) return QStringLiteral("<missing start>");
  // The search for the end starts after the whole start fragment, so an end fragment that overlaps
  // or precedes the start is not matched.
  const qsizetype b = text.indexOf(to, a + from.size());
  if (b < 0) return QStringLiteral("<missing end>");
  return text.mid(a + from.size(), b - a - from.size());
}

// The cells of one moment group in a type row.
QString Group(const QString &percent, int pass, int total)
{
  // Five cells per moment group: a spacer, the percent text, a spacer, "pass of total" and a
  // narrow closing cell; Group("67 %", 2, 3) puts "67 %" in the second cell and "2 of 3&nbsp;" in
  // the fourth, the arguments filling %1, %2 and %3 in order.
  return QStringLiteral("<td align=\"right\" width=\"10\" bgcolor=\"#FFFFFF\">&nbsp;</td>"
                        "<td align=\"right\" width=\"70\"><font face=\"Arial\" size=\"1\">%1</font></td>"
                        "<td align=\"right\" width=\"3\">&nbsp;</td>"
                        "<td align=\"right\" width=\"60\"><font face=\"Arial\" size=\"1\">%2 of %3&nbsp;</font></td>"
                        "<td align=\"left\" width=\"1\"></td>")
      .arg(percent)
      .arg(pass)
      .arg(total);
}

// The grey 200-wide cell that opens the first row of a note with its label; the later rows of the
// same note carry the unlabelled variant built in the note-line test.
QString LabelCell(const QString &label)
{
  return QStringLiteral("\t  <td width=\"200\"><font face=\"Arial\" size=\"2\" color=\"#808080\">") + label +
         QStringLiteral("</font></td>");
}

class SummaryTest : public ::testing::Test {
protected:
  void SetUp() override { Start(Config()); }
  // The clock function captures this, so it is cleared here, before the fixture goes away, to keep
  // later code from reading a dead now_.
  void TearDown() override
  {
    audit_.reset();
    PelmoClock::SetNowFunction({});
  }

  // Resets the session before making a new data directory and writing the configuration, and
  // creates the TAuditObj only after both and after the clock is fixed; tests call it again to
  // restart with a changed configuration.
  void Start(const testenv::TConfigBuilder &config)
  {
    audit_.reset();
    testenv::NewDataDir();
    config.Write();
    now_ = QDateTime(QDate(2026, 3, 14), QTime(8, 5, 9));
    // The clock reads now_ on every call, so a test moves time by changing now_, as the addSecs
    // steps below do.
    PelmoClock::SetNowFunction([this] { return now_; });
    audit_ = std::make_unique<TAuditObj>();
    audit_->ClearAll(true);
    // Date, time of day and start time all match now_, so a session started here reads as starting
    // at 08:05:09.
    audit_->SetDate(EncodeDate(2026, 3, 14));
    audit_->SetTime(EncodeTime(8, 5, 9, 0));
    audit_->SetStartTime(Now());
  }

  TAuditObj &A() { return *audit_; }
  QString Page() { return BuildAuditSummary(audit_.get()); }

  // One observation on the active page.
  void Observe(int item, int moment, TWashType wash)
  {
    A().SetMomentState(item, moment, true);
    if (wash != wtMissed) A().SetWashState(item, wash, true);
  }

  // Shared with the clock function installed in Start.
  QDateTime now_;
  std::unique_ptr<TAuditObj> audit_;
};

TEST_F(SummaryTest, SmallSessionGivesTheExpectedPage)
{
  // Providers take the items in groups of four (1-4, 5-8, 9-12), and SetHCP and SetHCPLetter on an
  // item give the type and letter for its group.
  A().SetComment(QStringLiteral("Ward round <b>east</b>"));
  // Nurse B on items 1-4: three observations at moment 1, two of them passed.
  A().SetHCP(1, kNurse);
  A().SetHCPLetter(1, 'B');
  Observe(1, 1, wtRub);
  Observe(2, 1, wtMissed);
  Observe(3, 1, wtWash);
  A().SetScratchPadNote(1, QStringLiteral("temp < 38"));
  A().SetNote(2, QStringLiteral("first\r\nsecond\nthird"));
  // The doctor on items 5-8: moments 2 and 4 with rub, moment 4 with wash.
  now_ = now_.addSecs(1800);
  A().SetHCP(5, kDoctor);
  // Moment 2 is set without any wash state, so it counts like a missed observation.
  A().SetMomentState(5, 2, true);
  Observe(5, 4, wtRub);
  Observe(6, 4, wtWash);
  A().SetNote(5, QStringLiteral("gloves kept on"));
  // Items 9-12 without a type: one missed observation at moment 3.
  A().SetScratchPadNote(9, QStringLiteral("spare"));
  now_ = now_.addSecs(1923);  // the last change: 1 h 02 m 03 s after the start
  Observe(9, 3, wtMissed);

  QFile f(testenv::FixturePath(QStringLiteral("summary-small.html")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The expected page is kept with a line break before each fragment for reading;
  // the page itself has none.
  const QString expected = QString::fromUtf8(f.readAll()).remove(QLatin1Char('\n'));
  const QString page = Page();
  // Checks that the page itself has no line break, so stripping them from the fixture removes only
  // the layout breaks added for reading.
  EXPECT_FALSE(page.contains(QLatin1Char('\n')));
  EXPECT_EQ(page, expected);
}

TEST_F(SummaryTest, SessionWithoutCountedObservations)
{
  A().SetHCP(1, kNurse);
  // Sets a wash state with no moment, which does not count as an observation.
  A().SetWashState(1, wtRub, true);  // rub without a moment does not count
  A().SetNote(1, QStringLiteral("waiting"));

  const QString page = Page();
  // An empty string, not a marker, means both fragments were found with nothing between them.
  EXPECT_EQ(Between(page, kRowsStart, kRowsEnd), QString()) << "no type rows";
  // With nothing counted the compliance cell shows "0%", while a type group with nothing counted
  // shows "---".
  EXPECT_TRUE(page.contains(QStringLiteral(
      "&nbsp;Compliance :</font></td>\t\t\t\t<td height=\"18\" align=\"right\"><font face=\"Arial\" size=\"2\">0%</font></td>")));
  EXPECT_TRUE(page.contains(QStringLiteral(
      "&nbsp;Active :\t\t\t\t</font></td>\t\t\t\t<td height=\"18\" align=\"right\"><font face=\"Arial\" size=\"2\">0</td>")));
  EXPECT_TRUE(page.contains(QStringLiteral(
      "&nbsp;Complete Observations :\t\t\t\t</font></td>\t\t\t\t<td height=\"18\" align=\"right\"><font face=\"Arial\" size=\"2\">0</td>")));
  EXPECT_TRUE(page.contains(kFootNote));
  EXPECT_TRUE(page.contains(QStringLiteral("waiting"))) << "notes are listed whether or not the cell counts";
  EXPECT_FALSE(page.contains(QStringLiteral("\t<tr>\t  <td colspan=\"2\"><font face=\"Arial\" size=\"2\" color=\"#808080\">")))
      << "an empty comment gives no comment row";
}

TEST_F(SummaryTest, TypeRowWithTwoOfThreeAtMomentOne)
{
  A().SetHCP(1, kNurse);
  // Rub and wash both pass and the missed one fails: 2 of 3 is 66.67 %, which rounds to 67.
  Observe(1, 1, wtRub);
  Observe(2, 1, wtWash);
  Observe(3, 1, wtMissed);

  // The expected row is the label, four moment groups (only moment 1 counted), five empty cells in
  // place of moment 5 and the total group, which repeats moment 1's 2 of 3.
  const QString expected = QStringLiteral("<tr bgcolor=\"#F7F7F7\"><td height=\"18\"><font face=\"Arial\" size=\"2\"><b>Nurse</b></font></td>") +
                           Group(QStringLiteral("67 %"), 2, 3) + Group(QStringLiteral("---"), 0, 0) +
                           Group(QStringLiteral("---"), 0, 0) + Group(QStringLiteral("---"), 0, 0) +
                           QStringLiteral("<td align=\"right\"></td><td align=\"right\"></td><td align=\"right\"></td>"
                                          "<td align=\"right\"></td><td align=\"left\"></td>") +
                           Group(QStringLiteral("67 %"), 2, 3) + QStringLiteral("</tr>");
  EXPECT_EQ(BuildHCPTypeRows(audit_.get()), expected);
  // The page's compliance figure has no space before the percent sign, unlike the group text.
  EXPECT_TRUE(Page().contains(QStringLiteral("<font face=\"Arial\" size=\"2\">67%</font></td>")));
}

TEST_F(SummaryTest, HalfPercentagesGoToTheEvenNeighbour)
{
  // 5 of 8 is 62.5 %; 23 of 40 is 57.5 % (57.49999999999999 after the division).
  struct Case {
    int pass, total;
    const char *percent;
  } cases[] = {{5, 8, "62"}, {23, 40, "58"}};
  for (const Case &c : cases) {
    Start(Config());
    for (int i = 0; i < c.total; ++i) {
      // Each page holds kItems items, so observation i goes on page i / kItems + 1 at item i %
      // kItems + 1.
      A().SetActivePage(i / kItems + 1);
      if (i % kItems == 0) {
        // On the first observation of each page every group of four items gets the Nurse type, so
        // each observation counts under Nurse.
        for (int first = 1; first <= kItems; first += 4) A().SetHCP(first, kNurse);
      }
      // The first c.pass observations pass with rub and the rest are missed; for 23 of 40 that is
      // i = 0 to 22 passing.
      Observe(i % kItems + 1, 1, i < c.pass ? wtRub : wtMissed);
    }
    const QString page = Page();
    EXPECT_TRUE(page.contains(QStringLiteral("<font face=\"Arial\" size=\"2\">%1%</font></td>").arg(QLatin1String(c.percent))))
        << c.pass << " of " << c.total;
    EXPECT_TRUE(page.contains(Group(QLatin1String(c.percent) + QStringLiteral(" %"), c.pass, c.total)))
        << c.pass << " of " << c.total;
  }
}

TEST(SummaryText, PercentText)
{
  struct Case {
    qint32 pass, total;
    double percentage;
    const char *text;
  } cases[] = {
      {0, 0, 0.0, "---"},        {0, 0, 50.0, "---"},       {5, 8, 62.5, "62 %"},
      {0, 0, 63.5, "---"},       {127, 200, 63.5, "64 %"},  {1, 2, 50.0, "50 %"},
      {2, 3, 200.0 / 3, "67 %"}, {1, 3, 100.0 / 3, "33 %"}, {1, 200, 0.5, "0 %"},
      {3, 200, 1.5, "2 %"},      {0, 4, 0.0, "0 %"},        {4, 4, 100.0, "100 %"},
      // percentages as the division gives them, halves a hair off
      {23, 40, 23.0 / 40 * 100, "58 %"}, {11, 40, 11.0 / 40 * 100, "28 %"}, {13, 40, 13.0 / 40 * 100, "32 %"},
      {1, 8, 1.0 / 8 * 100, "12 %"},     {2, 3, 2.0 / 3 * 100, "67 %"},     {1, 6, 1.0 / 6 * 100, "17 %"},
  };
  for (const Case &c : cases) {
    ComplianceSubRecord sub;
    sub.Pass = c.pass;
    sub.total = c.total;
    sub.Percentage = c.percentage;
    EXPECT_EQ(PercentText(sub), QString::fromLatin1(c.text)) << c.pass << " of " << c.total << " at " << c.percentage;
  }
}

TEST(SummaryText, StripeAttribute)
{
  const QString tint = QStringLiteral("bgcolor=\"#F7F7F7\"");
  EXPECT_EQ(StripeAttribute(1, QStringLiteral("#F7F7F7")), tint);
  EXPECT_EQ(StripeAttribute(2, QStringLiteral("#F7F7F7")), QString());
  EXPECT_EQ(StripeAttribute(3, QStringLiteral("#F7F7F7")), tint);
  EXPECT_EQ(StripeAttribute(0, QStringLiteral("#F7F7F7")), QString());
  EXPECT_EQ(StripeAttribute(5, QStringLiteral("red")), QStringLiteral("bgcolor=\"red\""));
}

TEST(SummaryText, NoSessionGivesEmptyTexts)
{
  // Each builder returns an empty string for a null session.
  EXPECT_EQ(BuildAuditSummary(nullptr), QString());
  EXPECT_EQ(BuildHCPTypeRows(nullptr), QString());
  EXPECT_EQ(BuildNotesBlock(nullptr), QString());
  EXPECT_EQ(BuildScratchPadRows(nullptr), QString());
  EXPECT_EQ(BuildObservationNoteRows(nullptr), QString());
}

TEST_F(SummaryTest, RowsAreStripedAndThePlaceholderReportsUntypedGroups)
{
  A().SetHCP(1, kDoctor);
  Observe(1, 2, wtRub);
  A().SetHCP(5, kNurse);
  Observe(5, 2, wtRub);
  Observe(9, 2, wtMissed);  // group 9-12 has no type

  // Only types with counted observations get a row; the untyped group's observations appear under
  // the placeholder row.
  const QString rows = BuildHCPTypeRows(audit_.get());
  // Catalog order: the placeholder, Nurse, the doctor; Porter has nothing counted.
  const qsizetype placeholder = rows.indexOf(QStringLiteral("<tr bgcolor=\"#F7F7F7\"><td height=\"18\"><font face=\"Arial\" size=\"2\"><b>Select an HCP ...</b>"));
  const qsizetype nurse = rows.indexOf(QStringLiteral("<tr ><td height=\"18\"><font face=\"Arial\" size=\"2\"><b>Nurse</b>"));
  const qsizetype doctor = rows.indexOf(QStringLiteral("<tr bgcolor=\"#F7F7F7\"><td height=\"18\"><font face=\"Arial\" size=\"2\"><b>Doctor &amp; &quot;Co&quot;</b>"));
  EXPECT_EQ(placeholder, 0);
  EXPECT_GT(nurse, placeholder);
  EXPECT_GT(doctor, nurse);
  EXPECT_FALSE(rows.contains(QStringLiteral("Porter")));
  // Exactly three rows: the placeholder, Nurse and the doctor.
  EXPECT_EQ(rows.count(QStringLiteral("<tr ")), 3);
  // The untyped group's single missed observation gives 0 of 1, shown as "0 %".
  EXPECT_TRUE(rows.contains(Group(QStringLiteral("0 %"), 0, 1))) << "the untyped group's missed observation";
}

TEST_F(SummaryTest, EmptyMomentAbbreviationLeavesAnEmptyColumnGroup)
{
  // An empty abbreviation for moment 3 removes its heading text and turns its column group into
  // the empty cells of kEmptyGroup.
  Start(Config().Set("MOM3", "Abbreviation", ""));
  A().SetHCP(1, kNurse);
  Observe(1, 3, wtRub);
  A().SetHCP(5, kDoctor);
  Observe(5, 1, wtRub);

  const QString page = Page();
  EXPECT_FALSE(page.contains(QStringLiteral("AFT-BFL")));
  // The heading and each of the two rows carry the empty group once.
  EXPECT_EQ(page.count(kEmptyGroup), 3);
  // The empty group stands right after the moment-2 heading BEF-ASP, in moment 3's place.
  EXPECT_TRUE(page.contains(QStringLiteral("BEF-ASP</font>\t\t\t\t\t</td>") + kEmptyGroup +
                            QStringLiteral("\t\t\t\t\t<td align=\"left\" width=\"10\">")));
  // The moment-3 observation still counts in the total group.
  EXPECT_TRUE(page.contains(Group(QStringLiteral("---"), 0, 0) + kEmptyGroup + Group(QStringLiteral("---"), 0, 0)));
}

TEST_F(SummaryTest, EmptyFifthMomentAbbreviationLeavesOnlyTheHeadingEmpty)
{
  // Here the empty abbreviation is moment 5's, whose group in a type row is already the five plain
  // empty cells.
  Start(Config().Set("MOM5", "Abbreviation", ""));
  A().SetHCP(1, kNurse);
  Observe(1, 5, wtRub);

  const QString page = Page();
  EXPECT_FALSE(page.contains(QStringLiteral("AFT-ENV")));
  EXPECT_FALSE(page.contains(QStringLiteral("\t\t  \t<td align=\"left\" width=\"10\">")));
  // Only the heading: the fifth moment's group in a row is always the empty cells.
  EXPECT_EQ(page.count(kEmptyGroup), 1);
  // In the heading the empty group follows the moment-4 heading AFT-PAT/ENV.
  EXPECT_TRUE(page.contains(QStringLiteral("AFT-PAT/ENV</font>\t\t\t\t\t</td>") + kEmptyGroup +
                            QStringLiteral("\t\t\t\t\t<td align=\"left\" width=\"10\">       <td style=")));
  // The Nurse row keeps the five plain empty cells for moment 5, and the total group still counts
  // that moment's observation as 1 of 1, 100 %.
  EXPECT_TRUE(page.contains(QStringLiteral("<td align=\"right\"></td><td align=\"right\"></td><td align=\"right\"></td>"
                                           "<td align=\"right\"></td><td align=\"left\"></td>") +
                            Group(QStringLiteral("100 %"), 1, 1)));
}

TEST_F(SummaryTest, NoteLinesGiveOneRowEachWithTheLabelOnTheFirst)
{
  A().SetHCP(1, kNurse);
  // "\r\n", a lone "\r" and "\n" each end a line, and the trailing "\n" adds no empty row, so this
  // note gives the three rows one, two and three.
  A().SetNote(3, QStringLiteral("one\r\ntwo\rthree\n"));
  // An empty line inside a note keeps its own row: "a\n\nb" gives a, an empty row and b.
  A().SetNote(4, QStringLiteral("a\n\nb"));

  const QString cell = QStringLiteral("\t  <td><font face=\"Arial\" size=\"2\" color=\"#808080\">%1</font></td>\t</tr>");
  // Every row after a note's first carries this unlabelled cell in place of the label.
  const QString empty = QStringLiteral("\t  <td width=\"200\"><font face=\"Arial\" size=\"2\" color=\"#808080\"><font></td>");
  const QString expected = QStringLiteral("\t<tr>") + LabelCell(QStringLiteral("Nurse")) + cell.arg(QStringLiteral("one")) +
                           QStringLiteral("\t<tr>") + empty + cell.arg(QStringLiteral("two")) +
                           QStringLiteral("\t<tr>") + empty + cell.arg(QStringLiteral("three")) +
                           QStringLiteral("\t<tr>") + LabelCell(QStringLiteral("Nurse")) + cell.arg(QStringLiteral("a")) +
                           QStringLiteral("\t<tr>") + empty + cell.arg(QString()) +
                           QStringLiteral("\t<tr>") + empty + cell.arg(QStringLiteral("b"));
  EXPECT_EQ(BuildObservationNoteRows(audit_.get()), expected);
  // Notes alone produce no scratch-pad rows.
  EXPECT_EQ(BuildScratchPadRows(audit_.get()), QString());
}

TEST_F(SummaryTest, ScratchPadRowsComeBeforeNoteRowsInGridOrder)
{
  A().SetActivePage(2);
  A().SetNote(1, QStringLiteral("note p2"));
  A().SetScratchPadNote(13, QStringLiteral("pad p2"));
  A().SetActivePage(1);
  A().SetNote(16, QStringLiteral("note p1"));
  A().SetScratchPadNote(5, QStringLiteral("pad p1"));
  // Item 6 is not the first item of its group 5-8, so its scratch pad is not listed.
  A().SetScratchPadNote(6, QStringLiteral("pad on a second item is not listed"));

  const QString block = BuildNotesBlock(audit_.get());
  const qsizetype pad1 = block.indexOf(QStringLiteral("pad p1"));
  const qsizetype pad2 = block.indexOf(QStringLiteral("pad p2"));
  const qsizetype note1 = block.indexOf(QStringLiteral("note p1"));
  const qsizetype note2 = block.indexOf(QStringLiteral("note p2"));
  // Scratch pads come first, page 1 before page 2, then notes in the same page order, so the note
  // on page 1 item 16 precedes the note on page 2 item 1.
  EXPECT_GE(pad1, 0);
  EXPECT_LT(pad1, pad2);
  EXPECT_LT(pad2, note1);
  EXPECT_LT(note1, note2);
  EXPECT_FALSE(block.contains(QStringLiteral("second item")));
}

// The letter after the type's name in a note label.
TEST_F(SummaryTest, HCPLetterInLabels)
{
  struct Case {
    bool singleObservation;
    qint32 letter;
    const char *label;
  } cases[] = {
      {false, 65, "Nurse A"}, {false, 88, "Nurse X"}, {false, 66, "Nurse B"}, {false, 0, "Nurse"},
      {false, 1, "Nurse"},    {false, 89, "Nurse"},   {false, 97, "Nurse"},   {false, -1, "Nurse"},
      {true, 0, "Nurse A"},   {true, 1, "Nurse B"},   {true, 23, "Nurse X"},  {true, 24, "Nurse"},
      {true, 65, "Nurse"},    {true, -1, "Nurse"},
  };
  for (const Case &c : cases) {
    // Clearing before each case leaves only this case's note for the label check.
    A().ClearAll(true);
    A().SetSingleObservationMode(c.singleObservation);
    TAuditRecord r;
    r.HCP = 4;  // Nurse
    r.HCPLetter = c.letter;
    r.BEFPAT = true;
    r.Notes = QStringLiteral("n");
    // The record is added at item 1, so its note row is the first row built.
    A().AddSingleObservation(r, 1);
    EXPECT_TRUE(BuildObservationNoteRows(audit_.get()).startsWith(QStringLiteral("\t<tr>") + LabelCell(QString::fromLatin1(c.label))))
        << (c.singleObservation ? "single observation, " : "grid, ") << "letter value " << c.letter << ": "
        << BuildObservationNoteRows(audit_.get()).toStdString();
  }
  // Restores grid mode so the mode set by the last case does not carry over.
  A().SetSingleObservationMode(false);
}

TEST_F(SummaryTest, LabelIsEmptyWithoutAKnownType)
{
  TAuditRecord r;
  r.HCPLetter = 'A';
  r.Notes = QStringLiteral("no type");
  A().AddSingleObservation(r, 1);  // provider index 0: the placeholder, never a real type
  r.HCP = 99;                      // no type has this provider index
  r.Notes = QStringLiteral("unknown type");
  A().AddSingleObservation(r, 5);
  const QString rows = BuildObservationNoteRows(audit_.get());
  // Both the placeholder index and an unknown index give an empty label cell.
  EXPECT_EQ(rows.count(LabelCell(QString())), 2) << rows.toStdString();
}

TEST_F(SummaryTest, SessionTextsAreEscapedAndFixedTextsAreNot)
{
  // Configuration texts with mark-up characters, so escaping can be checked for the auditor,
  // facility, unit and a moment abbreviation.
  Start(Config()
            .Auditor(12, "al<i>ce")
            .Set("FACILITIES", "1", "North & \"East\"")
            .Unit(7, "<ICU>", 1)
            .Set("MOM2", "Abbreviation", "<i>BEF-ASP</i>"));
  A().SetComment(QStringLiteral("Ward <b>round</b>"));
  A().SetHCP(5, kDoctor);
  Observe(5, 1, wtRub);
  A().SetScratchPadNote(5, QStringLiteral("x > y"));
  A().SetNote(6, QStringLiteral("temp < 38 & \"rising\""));

  const QString page = Page();
  struct Case {
    const char *escaped;
    const char *raw;
  } cases[] = {
      {"al&lt;i&gt;ce</font></td>", "al<i>ce"},
      {"North &amp; &quot;East&quot;</font></td>", "North & \"East\""},
      {"&lt;ICU&gt;</font></td>", "<ICU>"},
      {"Ward &lt;b&gt;round&lt;/b&gt;</font></td>", "<b>round</b>"},
      {"x &gt; y</font></td>", "x > y"},
      {"temp &lt; 38 &amp; &quot;rising&quot;</font></td>", "temp < 38"},
      {"<b>Doctor &amp; &quot;Co&quot;</b>", "Doctor & \"Co\""},
      {"color=\"#808080\">Doctor &amp; &quot;Co&quot;</font></td>", "Doctor & \"Co\""},
  };
  // Each session text must appear escaped (& as &amp;, " as &quot;, < and > as &lt; and &gt;) and
  // its raw form must not appear; the doctor type's name is checked both in its type row and in
  // its note label.
  for (const Case &c : cases) {
    EXPECT_TRUE(page.contains(QString::fromUtf8(c.escaped))) << c.escaped;
    EXPECT_FALSE(page.contains(QString::fromUtf8(c.raw))) << c.raw;
  }
  EXPECT_TRUE(page.contains(QStringLiteral("color=\"#FFFFFF\"><i>BEF-ASP</i></font>")))
      << "moment abbreviations come from the catalogue as they are";
}

TEST_F(SummaryTest, DurationRow)
{
  const QString label = QStringLiteral(
      "\t\t\t\t<td width=\"157\" height=\"18\" align=\"left\">\t\t\t\t<font face=\"Arial\" size=\"2\" "
      "color=\"#808080\">&nbsp;Duration :\t\t\t\t</font></td>\t\t\t\t<td height=\"18\" align=\"right\">");
  // No change has been made yet, so the transaction register is empty.
  ASSERT_TRUE(A().Transactions().empty());
  // With no change to measure to, the page keeps the raw duration marker.
  EXPECT_TRUE(Page().contains(label + QStringLiteral("\t\t\t\t<SESSIONDURATION>\t\t\t\t</td>")))
      << "an empty register keeps the marker";

  // 3723 s is 1 h 02 m 03 s; the row shows hours and minutes with two digits each and drops the
  // seconds.
  now_ = now_.addSecs(3723);
  A().SetMomentState(1, 1, true);
  now_ = now_.addSecs(3600);  // later than the last change: not counted
  const QString page = Page();
  EXPECT_TRUE(page.contains(label + QStringLiteral("\t\t\t\t<font face=\"Arial\" size=\"2\">01 h 02 m</font>\t\t\t\t</td>")))
      << page.toStdString();
  // Once a duration is shown the marker is gone from the page.
  EXPECT_FALSE(page.contains(QStringLiteral("<SESSIONDURATION>")));
}

TEST_F(SummaryTest, DateRowTakesTheDateAndTheTimeOfDay)
{
  A().SetDate(EncodeDate(2025, 12, 1));
  A().SetTime(EncodeTime(17, 4, 3, 0));
  // The date from SetDate and the time from SetTime are joined in one cell: weekday, month,
  // two-digit day, year, then the time with seconds.
  EXPECT_TRUE(Page().contains(QStringLiteral(
      "&nbsp;Date :</font></td>\t\t\t\t<td height=\"18\"><font face=\"Arial\" size=\"2\">Mon Dec 01, 2025 17:04:03</font></td>")));
}

}  // namespace

TEST_F(SummaryTest, TitleShowsTheNameTheSessionWasSavedUnder)
{
  Observe(1, 1, wtRub);
  // The title uses whatever SessionName returns at the time the page is built.
  const QString defaultName = A().SessionName();
  EXPECT_TRUE(Page().contains(QStringLiteral("Audit Summary for ") + defaultName + QStringLiteral("</b>")));
  // A final save that found its name taken moved the session to "-1": the page says so.
  A().SetSessionName(QStringLiteral("H0012-26C14080509-1"));
  const QString page = Page();
  EXPECT_TRUE(page.contains(QStringLiteral("Audit Summary for H0012-26C14080509-1</b>")));
  // The name also appears in a body cell, not only in the title.
  EXPECT_TRUE(page.contains(QStringLiteral("<font face=\"Arial\" size=\"2\">H0012-26C14080509-1</font>")));
}
