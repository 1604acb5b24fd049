// The main window: a cold start of pelmo until its sign-in page is painted,
// against an empty Qt Widgets window started the same way (both as fresh
// processes on the offscreen platform, a fresh data directory each time); and
// filling the audits-to-sync list with 100 waiting audits, against the floor
// of loading the same 100 audit files into one session object. Ends with the
// ratios.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>
#include "foundation/datetimeunit.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "screens/auditstosync.h"

namespace {
constexpr int kAudits = 100;

void StartUntilShown(benchmark::State &state, const QString &program)
{
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELMO_DATA_DIR"), data.path());
    env.insert(QStringLiteral("PELMO_QUIT_WHEN_SHOWN"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // nothing leaves the machine: the public-IP echo is a closed loopback port
    env.insert(QStringLiteral("PELMO_PUBLIC_IP_URL"), QStringLiteral("http://127.0.0.1:9/ip.txt"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    state.ResumeTiming();
    p.start(program, {});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
      state.SkipWithError("the program did not start and quit");
      break;
    }
  }
}

void BM_ColdStartPelmoToSignIn(benchmark::State &state) { StartUntilShown(state, QStringLiteral(PELMO_PATH)); }
BENCHMARK(BM_ColdStartPelmoToSignIn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_ColdStartEmptyWindow(benchmark::State &state) { StartUntilShown(state, QStringLiteral(PELMO_EMPTY_WINDOW_PATH)); }
BENCHMARK(BM_ColdStartEmptyWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// 100 finished audits waiting in [Audit Headers] of the current data directory.
QStringList gAuditFiles;
void PrepareAudits()
{
  for (int i = 0; i < kAudits; ++i) {
    TAuditObj audit;
    audit.SetSaveSettingsOnDestroy(false);
    TNewSession s = audit.NewSessionDefaults();
    s.Auditor = 0;
    s.StartTime = IncSecond(Now(), -60 * i);
    s.SessionName = QStringLiteral("Waiting%1").arg(i, 3, 10, QLatin1Char('0'));
    audit.StartSession(s);
    audit.AutoFill();
    const TOpResult r = audit.FinishSession(smorvanta, QString());
    gAuditFiles << r.Path;
  }
}

void BM_FillAuditsToSyncList100(benchmark::State &state)
{
  TAuditsToSyncPanel panel;
  for (auto _ : state) {
    panel.SetEntries(LoadAuditsToSyncEntries(Now()));
    benchmark::DoNotOptimize(panel.Model()->rowCount());
  }
  if (panel.Model()->rowCount() != kAudits)
    state.SkipWithError("the list does not hold the 100 audits");
  state.SetItemsProcessed(state.iterations() * kAudits);
}
BENCHMARK(BM_FillAuditsToSyncList100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FloorLoad100AuditFiles(benchmark::State &state)
{
  TAuditObj audit;
  audit.SetSaveSettingsOnDestroy(false);
  for (auto _ : state) {
    for (const QString &path : gAuditFiles)
      benchmark::DoNotOptimize(audit.LoadFromStream(path).Loaded);
  }
  state.SetItemsProcessed(state.iterations() * kAudits);
}
BENCHMARK(BM_FloorLoad100AuditFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override
  {
    for (const Run &r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration)
        fTimes[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char *label, const std::string &a, const std::string &b)
  {
    const auto x = Find(a), y = Find(b);
    if (x < 0 || y <= 0)
      std::printf("%s: not available (a benchmark failed)\n", label);
    else
      std::printf("%-44s %8.2f ms / %8.2f ms = %6.2f\n", label, x, y, x / y);
  }

private:
  double Find(const std::string &prefix) const
  {
    for (const auto &[name, time] : fTimes)
      if (name.rfind(prefix, 0) == 0)
        return time;
    return -1;
  }
  std::map<std::string, double> fTimes;
};
}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  QApplication app(argc, argv);
  QTemporaryDir fallback;
  if (qEnvironmentVariableIsEmpty("PELMO_DATA_DIR"))
    qputenv("PELMO_DATA_DIR", QFile::encodeName(fallback.path()));
  PrepareAudits();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.PrintRatio("ratio pelmo start / empty window start:", "BM_ColdStartPelmoToSignIn", "BM_ColdStartEmptyWindow");
  reporter.PrintRatio("ratio list of 100 / loading 100 files:", "BM_FillAuditsToSyncList100", "BM_FloorLoad100AuditFiles");
  benchmark::Shutdown();
  return 0;
}
