// Compliance reports of pelmo-server over a fixture of uploaded audits with
// known figures: grouping by unit, facility, moment, HCP type and auditor,
// weeks and months, date ranges, the Wilson interval, the CSV forms and
// "audit show".
#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include "foundation/datetimeunit.h"
#include "server/report.h"
#include "server/serverstore.h"
#include "test_server_client.h"

namespace {

// One observation cell of a fixture audit.
struct Cell {
  // Fields in order: the HCP type code, moments 1 to 5, and whether hands were rubbed or washed. A
  // cell with neither set is written out as missed.
  int hcp;
  bool m1, m2, m3, m4, m5;
  bool rub, wash;
};

// A cell at the single moment m. A pass becomes a rub, or a wash when wash is set; a fail sets
// neither. Moment(1, 1, false) is therefore a missed moment 1 for HCP type 1.
Cell Moment(int hcp, int m, bool pass, bool wash = false)
{
  return Cell{hcp, m == 1, m == 2, m == 3, m == 4, m == 5, pass && !wash, pass && wash};
}

std::string Flag(bool b) { return b ? "1" : "0"; }

// A sync file of the given cells, started at 09:00 of the day.
std::string Audit(const std::string &name, int observer, int unit, const QDate &day, const std::vector<Cell> &cells)
{
  // The start is the encoded day plus 0.375 of a day, 9 of 24 hours, so 09:00. Fifteen significant
  // digits keep that fraction through the text form.
  const std::string start = QString::number(EncodeDate(day.year(), day.month(), day.day()) + 0.375, 'g', 15).toStdString();
  std::string data;
  // Cell i goes to key row:column with four columns per row, so the fifth cell (i = 4) is "2:1".
  // Each line is pipe-separated: the HCP code, 65, then the moment flags in the order m1, two
  // zeros, m2, m4, two zeros, m3, m5, then rub, wash, a missed flag set when neither, four zeros
  // and the start time twice.
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell &c = cells[i];
    data += std::to_string(i / 4 + 1) + ":" + std::to_string(i % 4 + 1) + "=" + std::to_string(c.hcp) + "|65|" +
            Flag(c.m1) + "|0|0|" + Flag(c.m2) + "|" + Flag(c.m4) + "|0|0|" + Flag(c.m3) + "|" + Flag(c.m5) + "|" +
            Flag(c.rub) + "|" + Flag(c.wash) + "|" + Flag(!c.rub && !c.wash) + "|0|0|0|0|" + start + "|" + start +
            "|\r\n";
  }
  // The header carries zero totals and "as sent" names. The reports below expect names and figures
  // from the organisation and the cells, while the audit list shows the header as sent. The
  // comment with a comma and quotes exercises the CSV and JSON output, and each audit has one note
  // on cell 1:1 and two transactions.
  return "[Header]\r\nOS=Win64\r\nVersion=1.0.0.1\r\nID=0\r\nName=" + name + "\r\nComment=a, \"quoted\" note\r\nPCA=" +
         std::to_string(unit) + "\r\nObserverID=" + std::to_string(observer) + "\r\nCreated=" + start +
         "\r\nCompleted=" + start + "\r\nPCAName=as sent\r\nFacility=as sent\r\nCompliance=0\r\nPass=0\r\nSync Time=" +
         start + "\r\nTotal=0\r\nElapsed Time=1 hour\r\n\r\n[Data]\r\n" + data +
         "\r\n[Notes1:1]\r\n0=first note\r\n\r\n[Transaction]\r\n0=1|1|0||" + start + "|\r\n1=1|1|2|1|" + start +
         "|\r\n\r\n";
}

std::vector<Cell> Repeat(int n, const Cell &c) { return std::vector<Cell>(static_cast<size_t>(n), c); }

std::vector<Cell> Join(std::initializer_list<std::vector<Cell>> parts)
{
  std::vector<Cell> all;
  for (const auto &p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The fixture, with figures worked out by hand:
//   A  alice, Intensive Care (101), Mon 2 March 2026: 10 nurses at moment 1, 7 rubbed
//   B  bob, Emergency Department (102), 10 March: 5 physicians at moment 4 missed, and one
//      at moments 1 and 4 who washed
//   C  alice, Intensive Care, 15 April: 30 nurses at moment 2, all rubbed
//   D  carol, Outpatients (201), 20 February: 2 allied health at moment 5, one rubbed, and a
//      rub without any moment (does not count)
class ServerReport : public ::testing::Test {
protected:
  // One server serves the whole suite. The four audits are uploaded once, signed in as alice, and
  // each must be answered "result=1". The reports below show observers 11, 12 and 13 as alice, bob
  // and carol.
  static void SetUpTestSuite()
  {
    server = new TestServer();
    const httplib::Headers alice{{"Authorization", Basic("alice", "alice-demo")}};
    // In B, the Cell literal is a physician at moments 1 and 4 who washed. In D, the third cell is
    // a rub with no moment set.
    const std::pair<std::string, std::string> audits[] = {
        {"A", Audit("A", 11, 101, QDate(2026, 3, 2),
                    Join({Repeat(7, Moment(1, 1, true)), Repeat(3, Moment(1, 1, false))}))},
        {"B", Audit("B", 12, 102, QDate(2026, 3, 10),
                    Join({Repeat(5, Moment(2, 4, false)), {Cell{2, true, false, false, true, false, false, true}}}))},
        {"C", Audit("C", 11, 101, QDate(2026, 4, 15), Repeat(30, Moment(1, 2, true)))},
        {"D", Audit("D", 13, 201, QDate(2026, 2, 20),
                    {Moment(3, 5, true), Moment(3, 5, false), Cell{3, false, false, false, false, false, true, false}})},
    };
    for (const auto &[name, body] : audits)
      ASSERT_EQ(Call(*server, "POST", "/audit.htm", alice, body).body, "result=1") << name;
  }
  static void TearDownTestSuite()
  {
    delete server;
    server = nullptr;
  }
  void SetUp() override { ASSERT_GT(server->Port(), 0) << "pelmo-server did not start"; }

  // Reads the stored audits directly from the data folder, limited to from..to, and groups them by
  // one dimension and optionally per period. A null date leaves that end open, as "from April"
  // below relies on.
  static std::vector<TReportRow> Report(TReportDimension by, TReportPeriod per = TReportPeriod::None,
                                        const QDate &from = {}, const QDate &to = {})
  {
    TServerStore store(server->DataDir());
    return ComplianceReport(LoadReportData(store, from, to), by, per);
  }
  // A raw pointer, so it can be created and deleted in the suite's static set-up and tear-down.
  static TestServer *server;
};
TestServer *ServerReport::server = nullptr;

struct Expected {
  const char *group;
  const char *period;
  qint64 passes, opportunities;
};

// Rows are compared in order, so the expected lists also fix the order the report returns. A size
// mismatch stops the check before any row is read.
void ExpectRows(const std::vector<TReportRow> &rows, std::initializer_list<Expected> expected, const char *what)
{
  ASSERT_EQ(rows.size(), expected.size()) << what;
  size_t i = 0;
  for (const Expected &e : expected) {
    const TReportRow &r = rows[i++];
    EXPECT_EQ(r.Group, QString::fromUtf8(e.group)) << what;
    EXPECT_EQ(r.Period, QString::fromUtf8(e.period)) << what << " " << e.group;
    EXPECT_EQ(r.Figure.Passes, e.passes) << what << " " << e.group << " " << e.period;
    EXPECT_EQ(r.Figure.Opportunities, e.opportunities) << what << " " << e.group << " " << e.period;
  }
}

TEST_F(ServerReport, FiguresByEachDimensionFollowTheDevicesRules)
{
  // Emergency has B's six observations, one washed: 1 of 6. Intensive Care adds A's 7 of 10 and
  // C's 30 of 30: 37 of 40. Outpatients has D's 1 of 2, because the rub with no moment is not an
  // opportunity.
  ExpectRows(Report(TReportDimension::Unit),
             {{"Northside General Hospital / Emergency Department", "", 1, 6},
              {"Northside General Hospital / Intensive Care", "", 37, 40},
              {"Riverside Community Clinic / Outpatients", "", 1, 2}},
             "by unit");
  // Northside is the sum of its two units: 38 of 46.
  ExpectRows(Report(TReportDimension::Facility),
             {{"Northside General Hospital", "", 38, 46}, {"Riverside Community Clinic", "", 1, 2}}, "by facility");
  // an observation with moments 1 and 4 counts once for each moment; moment 3 has none
  ExpectRows(Report(TReportDimension::Moment),
             {{"Before Initial Patient / Patient Environment Contact", "", 8, 11},
              {"Before Aseptic Procedure", "", 30, 30},
              {"After Patient / Patient Environment Contact", "", 1, 6},
              {"After Contact with Patient Surroundings", "", 1, 2}},
             "by moment");
  // Here each audit maps to one type and one auditor, so the figures repeat per audit: Nurse and
  // alice 37 of 40, Physician and bob 1 of 6, Allied Health and carol 1 of 2.
  ExpectRows(Report(TReportDimension::HCPType),
             {{"Allied Health", "", 1, 2}, {"Nurse", "", 37, 40}, {"Physician", "", 1, 6}}, "by HCP type");
  ExpectRows(Report(TReportDimension::Auditor), {{"alice", "", 37, 40}, {"bob", "", 1, 6}, {"carol", "", 1, 2}},
             "by auditor");
}

TEST_F(ServerReport, WeeksMonthsAndDateRanges)
{
  // March at Northside joins A and B, 8 of 16; April is C alone.
  ExpectRows(Report(TReportDimension::Facility, TReportPeriod::Month),
             {{"Northside General Hospital", "2026-03", 8, 16},
              {"Northside General Hospital", "2026-04", 30, 30},
              {"Riverside Community Clinic", "2026-02", 1, 2}},
             "per month");
  const std::vector<TReportRow> weeks = Report(TReportDimension::Auditor, TReportPeriod::Week);
  // 2 March 2026 is a Monday and starts ISO week 10. 10 March falls in week 11, 15 April in week
  // 16 (which starts on 13 April), and 20 February in week 8.
  ExpectRows(weeks,
             {{"alice", "2026-W10", 7, 10}, {"alice", "2026-W16", 30, 30}, {"bob", "2026-W11", 1, 6},
              {"carol", "2026-W08", 1, 2}},
             "per week");
  EXPECT_EQ(weeks[0].PeriodStart, QDate(2026, 3, 2));  // ISO weeks start on Monday
  EXPECT_EQ(weeks[1].PeriodStart, QDate(2026, 4, 13));
  // both days of the range count
  ExpectRows(Report(TReportDimension::Facility, TReportPeriod::None, QDate(2026, 3, 2), QDate(2026, 3, 10)),
             {{"Northside General Hospital", "", 8, 16}}, "2 to 10 March");
  // 3 to 9 March leaves out A on the 2nd and B on the 10th, so no rows at all.
  ExpectRows(Report(TReportDimension::Facility, TReportPeriod::None, QDate(2026, 3, 3), QDate(2026, 3, 9)), {},
             "3 to 9 March");
  // With only a start date, C on 15 April is the one audit from then on.
  ExpectRows(Report(TReportDimension::Facility, TReportPeriod::None, QDate(2026, 4, 1)),
             {{"Northside General Hospital", "", 30, 30}}, "from April");
}

TEST(ReportVersions, AnAuditSentAgainWithOtherContentCountsOnceInItsLatestVersion)
{
  TestServer server;
  ASSERT_GT(server.Port(), 0);
  const httplib::Headers bob{{"Authorization", Basic("bob", "bob-demo")}};
  const QDate day(2026, 5, 4);
  // Both uploads share session name, observer, unit and day; the first has 1 of 2 passes and the
  // second 3 of 3. The report must show 3 of 3, not 4 of 5.
  ASSERT_EQ(Call(server, "POST", "/audit.htm", bob,
                 Audit("V", 12, 103, day, {Moment(1, 1, true), Moment(1, 1, false)})).body, "result=1");
  ASSERT_EQ(Call(server, "POST", "/audit.htm", bob,
                 Audit("V", 12, 103, day, {Moment(1, 1, true), Moment(1, 1, true), Moment(1, 1, true)})).body,
            "result=1");
  TServerStore store(server.DataDir());
  ASSERT_EQ(store.Audits().size(), 2u) << "both versions are kept";
  ExpectRows(ComplianceReport(LoadReportData(store), TReportDimension::Unit),
             {{"Northside General Hospital / Ward 3B Surgical", "", 3, 3}}, "latest version only");
}

TEST(ReportFigures, WilsonIntervalMatchesPublishedValues)
{
  // Newcombe (1998), score method without continuity correction, and hand-worked values
  struct Case {
    qint64 passes, n;
    double low, high;  // percent
  } cases[] = {
      {81, 263, 25.53, 36.62}, {15, 148, 6.24, 16.05}, {0, 20, 0.0, 16.11}, {1, 29, 0.61, 17.18},
      {7, 10, 39.68, 89.22},   {30, 30, 88.65, 100.0}, {0, 5, 0.0, 43.45},
  };
  for (const Case &c : cases) {
    // 7 of 10 is audit A's figure, and 30 of 30 is audit C's.
    const TWilsonInterval w = WilsonInterval(c.passes, c.n);
    EXPECT_NEAR(w.Low, c.low, 0.01) << c.passes << "/" << c.n;
    EXPECT_NEAR(w.High, c.high, 0.01) << c.passes << "/" << c.n;
  }
  // With no opportunities, the interval spans the whole range from 0 to 100.
  const TWilsonInterval none = WilsonInterval(0, 0);
  EXPECT_EQ(none.Low, 0);
  EXPECT_EQ(none.High, 100);
  // {29, 29} is not reliable while {0, 30} is, so a perfect score alone does not make a figure
  // reliable.
  EXPECT_FALSE((TComplianceFigure{29, 29}).Reliable());
  EXPECT_TRUE((TComplianceFigure{0, 30}).Reliable());
}

// Output and error are joined into one string; the exit code goes to code when a pointer is given.
QString Command(const TestServer &server, const QStringList &args, int *code = nullptr)
{
  QByteArray out, err;
  const int rc = server.Admin(args, &out, &err);
  if (code)
    *code = rc;
  return QString::fromUtf8(out) + QString::fromUtf8(err);
}

TEST_F(ServerReport, TheReportCommandShowsIntervalsAndMarksSmallFigures)
{
  int code = -1;
  // The default text table, grouped by unit.
  const QString table = Command(*server, {QStringLiteral("report"), QStringLiteral("--by"), QStringLiteral("unit")}, &code);
  ASSERT_EQ(code, 0) << table.toStdString();
  const QStringList lines = table.split(QLatin1Char('\n'));
  auto line = [&](const QString &start) {
    for (const QString &l : lines)
      if (l.startsWith(start))
        return l;
    return QString();
  };
  // Intensive Care at 37 of 40 is 92.5 % with a Wilson interval of 80.1 to 97.4 % and is not
  // marked. Emergency at 1 of 6 is 16.7 %, 3.0 to 56.4 %, and is marked not reliable.
  const QString icu = line(QStringLiteral("Northside General Hospital / Intensive Care"));
  EXPECT_TRUE(icu.contains(QStringLiteral("92.5 %"))) << icu.toStdString();
  EXPECT_TRUE(icu.contains(QStringLiteral("80.1 - 97.4 %"))) << icu.toStdString();
  EXPECT_FALSE(icu.contains(QStringLiteral("not reliable")));
  const QString ed = line(QStringLiteral("Northside General Hospital / Emergency Department"));
  EXPECT_TRUE(ed.contains(QStringLiteral("16.7 %"))) << ed.toStdString();
  EXPECT_TRUE(ed.contains(QStringLiteral("3.0 - 56.4 %"))) << ed.toStdString();
  EXPECT_TRUE(ed.contains(QStringLiteral("not reliable"))) << ed.toStdString();
  // The total row adds every unit: 39 passes of 48.
  const QString all = line(QStringLiteral("All"));
  EXPECT_TRUE(all.contains(QStringLiteral("39 ")) && all.contains(QStringLiteral("48"))) << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("68.1 - 89.8 %"))) << all.toStdString();

  // Moments per month, March only: moment 1's 8 of 11 (72.7 %) and moment 4's 1 of 6. Moments 2
  // and 5 fall in April and February, and both March rows are marked "no".
  const QString csv = Command(*server, {QStringLiteral("report"), QStringLiteral("--by"), QStringLiteral("moment"),
                                        QStringLiteral("--per"), QStringLiteral("month"), QStringLiteral("--from"),
                                        QStringLiteral("2026-03-01"), QStringLiteral("--to"), QStringLiteral("2026-03-31"),
                                        QStringLiteral("--csv")},
                              &code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(csv, QStringLiteral("moment,period,passes,opportunities,percentage,wilson_low,wilson_high,reliable\n"
                                "Before Initial Patient / Patient Environment Contact,2026-03,8,11,72.7,43.4,90.3,no\n"
                                "After Patient / Patient Environment Contact,2026-03,1,6,16.7,3.0,56.4,no\n"));

  // An unknown dimension, an unknown period, an impossible month and an extra argument must each
  // end with exit code 2.
  struct Bad {
    QStringList args;
  } bad[] = {{{QStringLiteral("--by"), QStringLiteral("ward")}},
             {{QStringLiteral("--per"), QStringLiteral("year")}},
             {{QStringLiteral("--from"), QStringLiteral("2026-13-01")}},
             {{QStringLiteral("extra")}}};
  for (const Bad &b : bad) {
    Command(*server, QStringList{QStringLiteral("report")} + b.args, &code);
    EXPECT_EQ(code, 2) << b.args.join(QLatin1Char(' ')).toStdString();
  }
}

TEST_F(ServerReport, AuditsAsCsvAndOneAuditInFull)
{
  int code = -1;
  // One header line plus one line per audit gives 5 lines for the four audits.
  const QString csv = Command(*server, {QStringLiteral("audits"), QStringLiteral("--csv")}, &code);
  ASSERT_EQ(code, 0);
  const QStringList lines = csv.trimmed().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 5) << csv.toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("id,received_utc,submitted_by,session,observer_id,observer,")));
  // Audit A's line carries its session name, observer id and name, and the header's "as sent"
  // names around unit 101; it ends with 10 observations and 2 transactions.
  EXPECT_TRUE(lines[1].contains(QStringLiteral(",A,11,alice,as sent,101,as sent,"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",10,2"))) << "observations and transactions";

  TServerStore store(server->DataDir());
  // Audit B's row id is looked up in the store so that the command can be given it.
  qint64 idOfB = 0;
  for (const TStoredAudit &a : store.Audits())
    if (a.Name == QLatin1String("B"))
      idOfB = a.Row;
  ASSERT_GT(idOfB, 0);
  const QString json = Command(*server, {QStringLiteral("audit"), QStringLiteral("show"), QString::number(idOfB),
                                         QStringLiteral("--json")},
                               &code);
  ASSERT_EQ(code, 0) << json.toStdString();
  const QJsonObject doc = QJsonDocument::fromJson(json.toUtf8()).object();
  EXPECT_EQ(doc.value(QStringLiteral("header")).toObject().value(QStringLiteral("session_name")).toString(),
            QStringLiteral("B"));
  EXPECT_EQ(doc.value(QStringLiteral("header")).toObject().value(QStringLiteral("comment")).toString(),
            QStringLiteral("a, \"quoted\" note"));
  const QJsonArray obs = doc.value(QStringLiteral("observations")).toArray();
  // B has six observations. The first carries the note from [Notes1:1], and the sixth is the
  // washed cell at moments 1 and 4, shown with wash and befPat set.
  ASSERT_EQ(obs.size(), 6);
  EXPECT_EQ(obs[0].toObject().value(QStringLiteral("note")).toString(), QStringLiteral("first note"));
  EXPECT_TRUE(obs[5].toObject().value(QStringLiteral("wash")).toBool());
  EXPECT_TRUE(obs[5].toObject().value(QStringLiteral("befPat")).toBool());
  EXPECT_EQ(doc.value(QStringLiteral("transactions")).toArray().size(), 2);

  const QString text = Command(*server, {QStringLiteral("audit"), QStringLiteral("show"), QString::number(idOfB)}, &code);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(text.contains(QStringLiteral("Observations (6):")));
  EXPECT_TRUE(text.contains(QStringLiteral("BEFPAT AFTPAT WASH")));
  EXPECT_TRUE(text.contains(QStringLiteral("Transactions (2):")));
  // The 09:00 comes from the 0.375 day fraction the fixture writes.
  EXPECT_TRUE(text.contains(QStringLiteral("Started: 2026-03-10 09:00:00"))) << text.toStdString();

  // An id with no audit exits with 1, and a subcommand that does not exist exits with 2.
  Command(*server, {QStringLiteral("audit"), QStringLiteral("show"), QStringLiteral("99999")}, &code);
  EXPECT_EQ(code, 1);
  Command(*server, {QStringLiteral("audit"), QStringLiteral("list")}, &code);
  EXPECT_EQ(code, 2);
}

} // namespace
