// The main window: a cold start of pelmo until its sign-in page is painted,
// against an empty Qt Widgets window started the same way (fresh processes, a
// fresh data directory each time, the two run in turn so both see the same
// machine), on Qt's offscreen platform and, when $DISPLAY is set, on the
// display; pelmo starts once on a fresh data directory (the first start, which
// writes pelmo.ini) and once on the pelmo.ini an earlier start left. And
// filling the audits-to-sync list with 100 waiting audits, against the floor
// of loading the same 100 audit files into one session object. Ends with the
// rows pelmo / floor / ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include "foundation/datetimeunit.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "screens/auditstosync.h"

namespace {
constexpr int kAudits = 100;
constexpr int kStarts = 20;

// One start of `program` until it has painted its window and quit; the time
// in ms, or -1 when it failed. `iniFrom` is a pelmo.ini copied into the fresh
// data directory first (empty: none).
double TimedStart(const QString &program, const QString &platform, const QString &iniFrom = QString())
{
  QTemporaryDir data;
  if (!iniFrom.isEmpty())
    QFile::copy(iniFrom, data.filePath(QStringLiteral("pelmo.ini")));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("PELMO_DATA_DIR"), data.path());
  env.insert(QStringLiteral("PELMO_QUIT_WHEN_SHOWN"), QStringLiteral("1"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  // nothing leaves the machine: the public-IP echo is a closed loopback port
  env.insert(QStringLiteral("PELMO_PUBLIC_IP_URL"), QStringLiteral("http://127.0.0.1:9/ip.txt"));
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  QElapsedTimer timer;
  timer.start();
  p.start(program, {});
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return -1;
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double Median(std::vector<double> v)
{
  if (v.empty())
    return -1;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The rows printed at the end: label -> (pelmo, floor) medians in ms.
std::vector<std::pair<std::string, std::pair<double, double>>> gRows;

// Paired runs: pelmo and the empty window in turn (which one goes first
// alternates); the benchmark's time is pelmo's, the counters hold both medians.
void ColdStart(benchmark::State &state, const QString &platform, bool earlierIni, const std::string &label)
{
  QString ini;
  QTemporaryDir earlier;
  if (earlierIni) {
    // the pelmo.ini a first start leaves behind
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess p;
    env.insert(QStringLiteral("PELMO_DATA_DIR"), earlier.path());
    env.insert(QStringLiteral("PELMO_QUIT_WHEN_SHOWN"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("PELMO_PUBLIC_IP_URL"), QStringLiteral("http://127.0.0.1:9/ip.txt"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PELMO_PATH), {});
    p.waitForFinished(30000);
    ini = earlier.filePath(QStringLiteral("pelmo.ini"));
    if (!QFile::exists(ini)) {
      state.SkipWithError("the first start left no pelmo.ini");
      return;
    }
  }
  std::vector<double> pelmo, floor;
  bool pelmoFirst = true;
  for (auto _ : state) {
    double a = 0, b = 0;
    if (pelmoFirst) {
      a = TimedStart(QStringLiteral(PELMO_PATH), platform, ini);
      b = TimedStart(QStringLiteral(PELMO_EMPTY_WINDOW_PATH), platform);
    } else {
      b = TimedStart(QStringLiteral(PELMO_EMPTY_WINDOW_PATH), platform);
      a = TimedStart(QStringLiteral(PELMO_PATH), platform, ini);
    }
    pelmoFirst = !pelmoFirst;
    if (a < 0 || b < 0) {
      state.SkipWithError("a program did not start and quit");
      return;
    }
    pelmo.push_back(a);
    floor.push_back(b);
    state.SetIterationTime(a / 1000.0);
  }
  const double mp = Median(pelmo), mf = Median(floor);
  state.counters["pelmo_ms"] = mp;
  state.counters["floor_ms"] = mf;
  state.counters["ratio"] = mf > 0 ? mp / mf : 0;
  gRows.push_back({label, {mp, mf}});
}

void RegisterColdStarts()
{
  struct Platform {
    const char *name;
    QString qpa;
  };
  std::vector<Platform> platforms{{"offscreen", QStringLiteral("offscreen")}};
  if (!qEnvironmentVariableIsEmpty("DISPLAY"))
    platforms.push_back({"display", QStringLiteral("xcb")});
  for (const Platform &p : platforms) {
    for (bool earlier : {false, true}) {
      const std::string label = std::string("cold start, ") + (earlier ? "pelmo.ini of an earlier start" : "first start") +
                                " (" + p.name + ")";
      const std::string name = std::string("BM_ColdStartToSignIn/") + p.name + (earlier ? "/earlier_ini" : "/first");
      const QString qpa = p.qpa;
      benchmark::RegisterBenchmark(name.c_str(), [qpa, earlier, label](benchmark::State &state) {
        ColdStart(state, qpa, earlier, label);
      })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kStarts);
    }
  }
}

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
  double Find(const std::string &prefix) const
  {
    for (const auto &[name, time] : fTimes)
      if (name.rfind(prefix, 0) == 0)
        return time;
    return -1;
  }

private:
  std::map<std::string, double> fTimes;
};

void PrintRow(const std::string &label, double pelmo, double floor, const char *unit)
{
  if (pelmo < 0 || floor <= 0)
    std::printf("%-58s not available (a benchmark failed)\n", label.c_str());
  else
    std::printf("%-58s %8.2f %s / %8.2f %s = %6.2f\n", label.c_str(), pelmo, unit, floor, unit, pelmo / floor);
}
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
  RegisterColdStarts();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-58s %11s / %11s = %6s\n", "median (ms)", "pelmo", "floor", "ratio");
  for (const auto &[label, times] : gRows)
    PrintRow(label, times.first, times.second, "ms");
  if (const double list = reporter.Find("BM_FillAuditsToSyncList100"), load = reporter.Find("BM_FloorLoad100AuditFiles");
      list >= 0 || load >= 0)
    PrintRow("audits-to-sync list of 100 / loading the 100 files", list, load, "ms");
  benchmark::Shutdown();
  return 0;
}
