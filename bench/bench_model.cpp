// The audit model on a full session: the whole grid filled by AutoFill and a
// register of 1,000 transactions. Saving and loading the audit file, converting
// it to the sync file, building the summary page and computing compliance; for
// each file operation also its floor, the same bytes written or read with a
// plain QFile, and at the end the ratio of each operation to its floor.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "foundation/datetimeunit.h"
#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoauditsummaryunit.h"
#include "foundation/atomicfile.h"
#include "model/ruvoobjectunit.h"

namespace {

constexpr int kTransactions = 1000;

// One auditor, one facility with one unit, five moments and the 14 HCP types
// (provider indexes 1-14) that AutoFill chooses from.
QString Config()
{
  QString text = QStringLiteral(
      "[Appliance]\r\nCompany=Bench Clinic\r\nLast User=0\r\nFacility=0\r\nPatientCareArea=0\r\n"
      "[Options]\r\nAllowDelete=0\r\n"
      "[Auditors]\r\n12=alice\r\n"
      "[FACILITIES]\r\n1=North\r\n[PCA]\r\n7=ICU\r\n[PCA7]\r\nFID=1\r\n"
      "[MOMENTS]\r\n1=1\r\n2=2\r\n3=3\r\n4=4\r\n5=5\r\n"
      "[MOM1]\r\nAbbreviation=BEF-PAT/ENV\r\n[MOM2]\r\nAbbreviation=BEF-ASP\r\n"
      "[MOM3]\r\nAbbreviation=AFT-BFL\r\n[MOM4]\r\nAbbreviation=AFT-PAT/ENV\r\n[MOM5]\r\nAbbreviation=AFT-ENV\r\n"
      "[HCP]\r\n");
  for (int i = 1; i <= 14; ++i) text += QStringLiteral("%1=%1\r\n").arg(i);
  for (int i = 1; i <= 14; ++i)
    text += QStringLiteral("[HCP%1]\r\nName=Provider type %1\r\nProviderIndex=%1\r\n").arg(i);
  return text;
}

struct Session {
  std::unique_ptr<TAuditObj> audit;   // the full session
  std::unique_ptr<TAuditObj> reader;  // loads the audit file back
  QString auditPath;
  QByteArray auditBytes;
  QString syncPath;
  QByteArray syncBytes;
  QString floorPath;
};

Session *gSession = nullptr;

QByteArray ReadAll(const QString &path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool MakeSession(Session &s)
{
  TAuditObj &a = *s.audit;
  TNewSession session = a.NewSessionDefaults();
  session.Auditor = 0;
  a.StartSession(session);
  a.AutoFill();
  static const TAuditAction actions[] = {aaHCP,  aaBEFPAT, aaAFTPAT, aaRub,   aaWash,      aaTimerStart,
                                         aaTimerStop, aaGloves, aaRings, aaNote, aaScratchpad, aaLetter};
  int k = 0;
  while (static_cast<int>(a.Transactions().size()) < kTransactions) {
    const TAuditAction action = actions[k % (sizeof(actions) / sizeof(actions[0]))];
    const int item = k % kItems + 1;
    const int page = (k / kItems) % kPages + 1;
    const QString value = action == aaNote ? QStringLiteral("Note %1-%2").arg(item).arg(page) : QStringLiteral("Set");
    a.AddTransaction(item, page, action, value);
    ++k;
  }

  const QString dir = DataDirectoryPath();
  s.auditPath = dir + QStringLiteral("/bench-session.ruvo");
  s.floorPath = dir + QStringLiteral("/bench-floor.bin");
  a.SavetoStream(s.auditPath);
  s.auditBytes = ReadAll(s.auditPath);
  s.syncPath = a.ConvertAuditToSync(smorvanta, QString(), mforvanta).Path;
  s.syncBytes = ReadAll(s.syncPath);
  const TComplianceObj loaded = s.reader->LoadFromStream(s.auditPath);
  if (s.auditBytes.isEmpty() || s.syncBytes.isEmpty() || !loaded.Loaded ||
      static_cast<int>(s.reader->Transactions().size()) != kTransactions) {
    std::fprintf(stderr, "bench_model: the session could not be saved, converted or loaded back\n");
    return false;
  }
  return true;
}

void WriteFloor(const QString &path, const QByteArray &bytes)
{
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) std::abort();
  f.close();
}

QByteArray ReadFloor(const QString &path)
{
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) std::abort();
  return f.readAll();
}

void BM_SaveAudit(benchmark::State &state)
{
  for (auto _ : state) gSession->audit->SavetoStream(gSession->auditPath);
  state.SetBytesProcessed(state.iterations() * gSession->auditBytes.size());
}
BENCHMARK(BM_SaveAudit)->Unit(benchmark::kMicrosecond);

void BM_SaveAuditFloor(benchmark::State &state)
{
  for (auto _ : state) WriteFloor(gSession->floorPath, gSession->auditBytes);
  state.SetBytesProcessed(state.iterations() * gSession->auditBytes.size());
}
BENCHMARK(BM_SaveAuditFloor)->Unit(benchmark::kMicrosecond);

void BM_LoadAudit(benchmark::State &state)
{
  for (auto _ : state) {
    const TComplianceObj c = gSession->reader->LoadFromStream(gSession->auditPath);
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(state.iterations() * gSession->auditBytes.size());
}
BENCHMARK(BM_LoadAudit)->Unit(benchmark::kMicrosecond);

void BM_LoadAuditFloor(benchmark::State &state)
{
  WriteFloor(gSession->floorPath, gSession->auditBytes);
  for (auto _ : state) {
    const QByteArray bytes = ReadFloor(gSession->floorPath);
    benchmark::DoNotOptimize(bytes.constData());
  }
  state.SetBytesProcessed(state.iterations() * gSession->auditBytes.size());
}
BENCHMARK(BM_LoadAuditFloor)->Unit(benchmark::kMicrosecond);

void SaveAndLoadOnce()
{
  gSession->audit->SavetoStream(gSession->auditPath);
  const TComplianceObj c = gSession->reader->LoadFromStream(gSession->auditPath);
  benchmark::DoNotOptimize(c);
}

void BM_SaveAndLoadAudit(benchmark::State &state)
{
  for (auto _ : state) SaveAndLoadOnce();
}
BENCHMARK(BM_SaveAndLoadAudit)->Unit(benchmark::kMicrosecond);

void BM_SaveAndLoadAuditFloor(benchmark::State &state)
{
  for (auto _ : state) {
    WriteFloor(gSession->floorPath, gSession->auditBytes);
    const QByteArray bytes = ReadFloor(gSession->floorPath);
    benchmark::DoNotOptimize(bytes.constData());
  }
}
BENCHMARK(BM_SaveAndLoadAuditFloor)->Unit(benchmark::kMicrosecond);

// The crash-safe floor: the same bytes to a temporary file, fsync, rename over
// the file, fsync of the folder, then read back.
void CrashSafeFloorOnce()
{
  if (!WriteFileDurably(gSession->floorPath, gSession->auditBytes)) std::abort();
  const QByteArray bytes = ReadFloor(gSession->floorPath);
  benchmark::DoNotOptimize(bytes.constData());
}

void BM_SaveAndLoadAuditCrashSafeFloor(benchmark::State &state)
{
  for (auto _ : state) CrashSafeFloorOnce();
}
BENCHMARK(BM_SaveAndLoadAuditCrashSafeFloor)->Unit(benchmark::kMicrosecond);

// Each conversion writes a new sync file: the one of the previous round is removed
// first, so the merge with an existing file is not part of the figure.
void BM_ConvertAuditToSync(benchmark::State &state)
{
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(gSession->syncPath);
    state.ResumeTiming();
    const QString path = gSession->audit->ConvertAuditToSync(smorvanta, QString(), mforvanta).Path;
    benchmark::DoNotOptimize(path.constData());
  }
  state.SetBytesProcessed(state.iterations() * gSession->syncBytes.size());
}
BENCHMARK(BM_ConvertAuditToSync)->Unit(benchmark::kMicrosecond);

void BM_ConvertAuditToSyncFloor(benchmark::State &state)
{
  for (auto _ : state) {
    state.PauseTiming();
    QFile::remove(gSession->floorPath);
    state.ResumeTiming();
    WriteFloor(gSession->floorPath, gSession->syncBytes);
  }
  state.SetBytesProcessed(state.iterations() * gSession->syncBytes.size());
}
BENCHMARK(BM_ConvertAuditToSyncFloor)->Unit(benchmark::kMicrosecond);

void BM_BuildAuditSummary(benchmark::State &state)
{
  qsizetype size = 0;
  for (auto _ : state) {
    const QString page = BuildAuditSummary(gSession->audit.get());
    size = page.size();
    benchmark::DoNotOptimize(page.constData());
  }
  state.counters["chars"] = static_cast<double>(size);
}
BENCHMARK(BM_BuildAuditSummary)->Unit(benchmark::kMicrosecond);

void BM_GetCompliance(benchmark::State &state)
{
  for (auto _ : state) {
    const TComplianceObj c = gSession->audit->GetCompliance(-1);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_GetCompliance)->Unit(benchmark::kMicrosecond);

// The console report, plus the real time of every benchmark kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  // Colours only on a terminal, like the library's own console report.
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &reports) override
  {
    for (const Run &run : reports)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(reports);
  }

  void PrintRatios() const
  {
    static const char *const pairs[][3] = {
        {"save", "BM_SaveAudit", "BM_SaveAuditFloor"},
        {"load", "BM_LoadAudit", "BM_LoadAuditFloor"},
        {"save + load", "BM_SaveAndLoadAudit", "BM_SaveAndLoadAuditFloor"},
        {"save + load, crash-safe", "BM_SaveAndLoadAudit", "BM_SaveAndLoadAuditCrashSafeFloor"},
        {"ConvertAuditToSync", "BM_ConvertAuditToSync", "BM_ConvertAuditToSyncFloor"},
    };
    std::printf("\nFull session, %d transactions: time of each file operation against its floor (plain QFile;\n"
                "crash-safe: temporary file, fsync, rename, fsync of the folder)\n",
                kTransactions);
    for (const auto &p : pairs) {
      const auto op = times_.find(p[1]);
      const auto floor = times_.find(p[2]);
      if (op == times_.end() || floor == times_.end()) continue;
      std::printf("  %-24s %10.1f us   floor %10.1f us   ratio %6.2f\n", p[0], op->second, floor->second,
                  floor->second > 0 ? op->second / floor->second : 0.0);
    }
    for (const char *name : {"BM_BuildAuditSummary", "BM_GetCompliance"}) {
      const auto t = times_.find(name);
      if (t != times_.end()) std::printf("  %-20s %10.1f us\n", name + 3, t->second);
    }
    std::fflush(stdout);
  }

  bool Ran(const std::string &name) const { return times_.count(name) > 0; }

private:
  std::map<std::string, double> times_;
};

// Save + load against the crash-safe floor once more, as pairs taken in turns
// (which goes first alternates), so that both see the same disk: the fsyncs
// vary more from one moment to the next than the program's own work.
void PrintInterleavedCrashSafe(int pairs)
{
  std::vector<double> pelmo, floor;
  const auto timed = [](void (*once)(), std::vector<double> &into) {
    QElapsedTimer timer;
    timer.start();
    once();
    into.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);
  };
  for (int i = 0; i < pairs; ++i) {
    if (i % 2 == 0) {
      timed(SaveAndLoadOnce, pelmo);
      timed(CrashSafeFloorOnce, floor);
    } else {
      timed(CrashSafeFloorOnce, floor);
      timed(SaveAndLoadOnce, pelmo);
    }
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double p = median(pelmo), f = median(floor);
  std::printf("  %-24s %10.1f us   floor %10.1f us   ratio %6.2f   (medians of %d interleaved pairs)\n",
              "save + load, crash-safe", p, f, f > 0 ? p / f : 0.0, pairs);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  QCoreApplication app(argc, argv);

  // The data directory: PELMO_DATA_DIR (scripts/bench makes a fresh one), else a temporary one.
  QTemporaryDir fallback;
  if (qEnvironmentVariableIsEmpty("PELMO_DATA_DIR")) qputenv("PELMO_DATA_DIR", QFile::encodeName(fallback.path()));
  {
    QFile f(ConfigurationFilePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(TIniDocument::EncodeUtf16(Config())) < 0) {
      std::fprintf(stderr, "bench_model: cannot write %s\n", qPrintable(f.fileName()));
      return 1;
    }
  }

  Session session;
  session.audit = std::make_unique<TAuditObj>();
  session.reader = std::make_unique<TAuditObj>(TAuditObjRole::AuditReader);
  if (!MakeSession(session)) return 1;
  gSession = &session;

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  if (reporter.Ran("BM_SaveAndLoadAudit")) PrintInterleavedCrashSafe(400);
  gSession = nullptr;
  benchmark::Shutdown();
  return 0;
}
