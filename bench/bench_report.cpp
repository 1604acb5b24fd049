// The organisation's compliance report over 10,000 stored audits (about
// 130,000 observations): loading and grouping by unit per week, the grouping
// alone, and the whole /reports page. Its floor is the plain SQL scan of the
// same observation rows. At the end the figures and their ratios are printed.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <string>

#include "foundation/datetimeunit.h"
#include "server/report.h"
#include "server/serverstore.h"
#include "server/syncfileparser.h"
#include "server/webreports.h"

namespace {

constexpr int kAudits = 10000;

struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<TServerStore> store;
};
Fixture *gFixture = nullptr;
std::map<std::string, double> gMedians;  // benchmark name -> ms per run

// A sync file of n observations spread over the units, HCP types and moments
// of the demo organisation, a week apart per 200 audits.
QByteArray SyncFile(int index, unsigned &seed)
{
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  static const int units[] = {101, 102, 103, 201, 202};
  const double start = EncodeDate(2025, 1, 6) + index / 200 * 7 + index % 5 + 0.4;
  const QString s = QString::number(start, 'g', 15);
  const int n = 8 + static_cast<int>(next(10));
  QString data;
  for (int i = 0; i < n; ++i) {
    const unsigned moment = next(5);
    const bool pass = next(100) < 70;
    QString flags[5] = {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                        QStringLiteral("0")};
    flags[moment] = QStringLiteral("1");
    data += QStringLiteral("%1:%2=%3|65|%4|0|0|%5|%6|0|0|%7|%8|%9|0|%10|0|0|0|0|%11|%11|\r\n")
                .arg(i / 4 + 1)
                .arg(i % 4 + 1)
                .arg(1 + next(5))
                .arg(flags[0], flags[1], flags[3], flags[2], flags[4], pass ? QStringLiteral("1") : QStringLiteral("0"),
                     pass ? QStringLiteral("0") : QStringLiteral("1"), s);
  }
  return QStringLiteral("[Header]\r\nOS=Win64\r\nVersion=1.0.0.1\r\nID=0\r\nName=H0011-BENCH-%1\r\nComment=\r\n"
                        "PCA=%2\r\nObserverID=%3\r\nCreated=%4\r\nCompleted=%4\r\nPCAName=\r\nFacility=\r\n"
                        "Compliance=0\r\nPass=0\r\nSync Time=%4\r\nTotal=%5\r\nElapsed Time=\r\n\r\n[Data]\r\n%6\r\n"
                        "[Transaction]\r\n0=1|1|0||%4|\r\n\r\n")
      .arg(index)
      .arg(units[index % 5])
      .arg(11 + index % 4)
      .arg(s)
      .arg(n)
      .arg(data)
      .toLatin1();
}

Fixture *Setup()
{
  auto *fx = new Fixture;
  fx->store = std::make_unique<TServerStore>(fx->dir.path(), TStoreOpening::CreateDemo);
  // the fixture is written without waiting for the disk: only reading is timed
  fx->store->WithDatabase([](sqlite3 *db) { return sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr); });
  unsigned seed = 20260105u;
  for (int i = 0; i < kAudits; ++i) {
    const QByteArray body = SyncFile(i, seed);
    TReceivedAudit audit;
    QString why;
    if (!ParseSyncFile(body, audit, &why) || !fx->store->StoreAudit(audit, body, QStringLiteral("user alice"))) {
      std::fprintf(stderr, "fixture audit %d not stored: %s\n", i, qPrintable(why));
      std::exit(1);
    }
  }
  return fx;
}

void BM_ScanFloor(benchmark::State &state)
{
  for (auto _ : state) {
    qint64 rows = gFixture->store->WithDatabase([](sqlite3 *db) {
      sqlite3_stmt *s = nullptr;
      sqlite3_prepare_v2(db,
                         "SELECT a.id, a.created, a.pca_id, a.observer_id, a.facility, a.pca_name, o.hcp, o.bef_pat, "
                         "o.bef_asp, o.aft_bfl, o.aft_pat, o.aft_tps, o.rub, o.wash FROM audits a JOIN observations o "
                         "ON o.audit=a.id WHERE a.has_header=1",
                         -1, &s, nullptr);
      qint64 n = 0, sum = 0;
      while (sqlite3_step(s) == SQLITE_ROW) {
        sum += sqlite3_column_int(s, 12);
        ++n;
      }
      sqlite3_finalize(s);
      return n + (sum & 0);
    });
    benchmark::DoNotOptimize(rows);
  }
}

void BM_ReportByUnitPerWeek(benchmark::State &state)
{
  for (auto _ : state) {
    const TReportData data = LoadReportData(*gFixture->store);
    auto rows = ComplianceReport(data, TReportDimension::Unit, TReportPeriod::Week);
    benchmark::DoNotOptimize(rows);
  }
}

void BM_GroupingOnly(benchmark::State &state)
{
  const TReportData data = LoadReportData(*gFixture->store);
  state.counters["observations"] = static_cast<double>(data.Observations.size());
  for (auto _ : state) {
    auto rows = ComplianceReport(data, TReportDimension::Moment, TReportPeriod::Month);
    benchmark::DoNotOptimize(rows);
  }
}

void BM_ReportsPage(benchmark::State &state)
{
  for (auto _ : state) {
    const TReportData data = LoadReportData(*gFixture->store);
    TReportsQuery q;
    q.Per = TReportPeriod::Week;
    QString html = ReportsPageHtml(QStringLiteral("Bench"), data, LatestAudits(*gFixture->store, data, 20), q);
    benchmark::DoNotOptimize(html);
  }
}

// Keeps each benchmark's median for the summary.
class Summary : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs)
      if (r.aggregate_name == "median")
        gMedians[r.run_name.function_name] = r.GetAdjustedRealTime();
  }
};

} // namespace

BENCHMARK(BM_ScanFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReportByUnitPerWeek)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_GroupingOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReportsPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  gFixture = Setup();
  Summary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double floor = gMedians["BM_ScanFloor"];
  std::printf("\nreport over %d audits (medians)\n", kAudits);
  for (const char *name : {"BM_ScanFloor", "BM_ReportByUnitPerWeek", "BM_GroupingOnly", "BM_ReportsPage"})
    if (gMedians.count(name))
      std::printf("  %-24s %9.1f ms   %5.2f x the SQL scan\n", name, gMedians[name], floor > 0 ? gMedians[name] / floor : 0);
  delete gFixture;
  benchmark::Shutdown();
  return 0;
}
