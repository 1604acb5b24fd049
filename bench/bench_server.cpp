// pelmo-server on loopback with 1,000 and with 10,000 stored audits: how many
// first uploads (parsed and stored) and repeat uploads (recognised and
// acknowledged) it takes per second, and how much CPU time the server itself
// spends on each. Both should stay flat as the store grows.
//
// The timed audits are full autofilled sessions (160 observations, a register
// of 1,000 transactions), posted by one libcurl handle with keep-alive, as a
// device does. Two servers run side by side, one filled with 1,000 audits and
// one with 10,000: the same sessions without their registers, to keep the
// set-up short, except 200 full sessions spread over the store, which the
// repeats send again. The runs of both sizes take turns in random order,
// several rounds each: a busy machine slows both sizes alike instead of
// whichever ran last. The figures are the medians over the rounds.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "server/orgconfig.h"
#include "serverprocess.h"

namespace {

const char *kAuthorization = "Authorization: Basic YWxpY2U6YWxpY2UtZGVtbw==";  // alice:alice-demo, the demo's own
constexpr int kFirstBatch = 100;   // first uploads timed per round (they grow the store)
constexpr int kRepeatBatch = 200;  // repeat uploads timed per round
constexpr int kRounds = 5;         // rounds of each benchmark, in random order with the others

size_t Collect(char *data, size_t size, size_t n, void *target)
{
  static_cast<std::string *>(target)->append(data, size * n);
  return size * n;
}

// The server, its data folder, and a device's sync file to post under many names.
class ServerFixture {
public:
  bool Start()
  {
    if (!fServer.Start(fData.path()))
      return false;
    fUrl = fServer.Url().toStdString() + "/audit.htm";
    fCurl = curl_easy_init();
    fHeaders = curl_slist_append(nullptr, "Content-Type: text/plain");
    fHeaders = curl_slist_append(fHeaders, kAuthorization);
    curl_easy_setopt(fCurl, CURLOPT_URL, fUrl.c_str());
    curl_easy_setopt(fCurl, CURLOPT_HTTPHEADER, fHeaders);
    curl_easy_setopt(fCurl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(fCurl, CURLOPT_WRITEDATA, &fAnswer);
    return MakeTemplate();
  }
  ~ServerFixture()
  {
    if (fCurl)
      curl_easy_cleanup(fCurl);
    curl_slist_free_all(fHeaders);
  }

  QString DataDir() const { return fData.path(); }
  double ServerCpuSeconds() const { return fServer.CpuSeconds(); }

  // The sync file of audit number n: the template under its own session name.
  // A short one leaves out the transaction register (quicker to store, for
  // filling the store).
  QByteArray Audit(int n, bool shortRegister = false) const
  {
    QByteArray body = shortRegister ? fShortTemplate : fTemplate;
    return body.replace(fName, QStringLiteral("BENCH-%1").arg(n, 6, 10, QLatin1Char('0')).toLatin1());
  }
  bool Post(const QByteArray &body)
  {
    fAnswer.clear();
    curl_easy_setopt(fCurl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(fCurl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    return curl_easy_perform(fCurl) == CURLE_OK && fAnswer == "result=1";
  }
  // Uploads new audits until the server holds count of them; kRepeatBatch of
  // them, spread evenly, are full sessions, to be sent again by the repeats.
  bool Fill(int count)
  {
    const int fullEvery = std::max(1, count / kRepeatBatch);
    for (; fStored < count; ++fStored) {
      const bool full = fStored % fullEvery == fullEvery - 1;
      if (!Post(Audit(fStored, !full)))
        return false;
      if (full)
        fFull.push_back(fStored);
    }
    return true;
  }
  // Takes the next audit number for a first upload of a full session.
  int Next()
  {
    fFull.push_back(fStored);
    return fStored++;
  }
  // Full sessions stored so far (their numbers), for repeating them.
  const std::vector<int> &FullSessions() const { return fFull; }

private:
  // One full session of the demo organisation, converted as the device does.
  bool MakeTemplate()
  {
    if (!QFile(ConfigurationFilePath()).exists()) {
      QFile f(ConfigurationFilePath());
      if (!f.open(QIODevice::WriteOnly))
        return false;
      f.write(TIniDocument::EncodeUtf16(DemoConfiguration()));
    }
    TAuditObj audit;
    TNewSession session = audit.NewSessionDefaults();
    session.Auditor = 0;
    session.SessionName = QStringLiteral("TEMPLATE-AUDIT");
    audit.StartSession(session);
    audit.AutoFill();
    const TOpResult converted = audit.ConvertAuditToSync(smorvanta, QString(), mforvanta);
    QFile f(converted.Path);
    if (!converted || !f.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "bench_server: no sync file: %s\n", qPrintable(converted.Error));
      return false;
    }
    // autofill records one transaction: a full session's register has about
    // 1,000, in the register's own shape, and the timed uploads carry them
    fShortTemplate = f.readAll();
    if (!fShortTemplate.contains("[Transaction]")) {
      std::fprintf(stderr, "bench_server: the sync file has no transaction register\n");
      return false;
    }
    // the register is the file's last section: its entries go on at the end
    fTemplate = fShortTemplate.trimmed() + "\r\n";
    for (int i = 1; i <= 1000; ++i)
      fTemplate += QStringLiteral("%1=%2|%3|%4|1|46095.%5|\r\n")
                       .arg(i)
                       .arg(i % 10 + 1)
                       .arg(i % 16 + 1)
                       .arg(i % 22)
                       .arg(3368 + i)
                       .toLatin1();
    fName = "TEMPLATE-AUDIT";
    return fTemplate.contains(fName);
  }

  QTemporaryDir fData;
  ServerProcess fServer;
  std::string fUrl;
  CURL *fCurl = nullptr;
  curl_slist *fHeaders = nullptr;
  std::string fAnswer;
  QByteArray fTemplate, fShortTemplate, fName;
  int fStored = 0;
  std::vector<int> fFull;
};
// The two servers: 1,000 and 10,000 stored audits.
std::map<int, ServerFixture *> gServers;

// The server a benchmark's argument names.
ServerFixture &Server(const benchmark::State &state) { return *gServers.at(static_cast<int>(state.range(0))); }

// The server's own CPU time per upload since before (the server's CPU seconds
// then), as the counter "server_ms".
void SetServerCpu(benchmark::State &state, const ServerFixture &server, double before, int uploads)
{
  const double after = server.ServerCpuSeconds();
  if (before >= 0 && after >= 0)
    state.counters["server_ms"] = (after - before) * 1000.0 / double(state.iterations() * uploads);
}

void BM_FirstUploads(benchmark::State &state)
{
  ServerFixture &server = Server(state);
  const double cpu = server.ServerCpuSeconds();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<QByteArray> batch;
    for (int i = 0; i < kFirstBatch; ++i)
      batch.push_back(server.Audit(server.Next()));
    state.ResumeTiming();
    for (const QByteArray &body : batch)
      if (!server.Post(body)) {
        state.SkipWithError("a first upload was not accepted");
        return;
      }
  }
  state.SetItemsProcessed(state.iterations() * kFirstBatch);
  SetServerCpu(state, server, cpu, kFirstBatch);
}

void BM_RepeatUploads(benchmark::State &state)
{
  ServerFixture &server = Server(state);
  // full sessions the server has, spread over the whole store
  const std::vector<int> &full = server.FullSessions();
  if (full.size() < static_cast<size_t>(kRepeatBatch)) {
    state.SkipWithError("too few full sessions stored to repeat");
    return;
  }
  std::vector<QByteArray> batch;
  for (int i = 0; i < kRepeatBatch; ++i)
    batch.push_back(server.Audit(full[i * full.size() / kRepeatBatch]));
  const double cpu = server.ServerCpuSeconds();
  for (auto _ : state)
    for (const QByteArray &body : batch)
      if (!server.Post(body)) {
        state.SkipWithError("a repeat upload was not acknowledged");
        return;
      }
  state.SetItemsProcessed(state.iterations() * kRepeatBatch);
  SetServerCpu(state, server, cpu, kRepeatBatch);
}

BENCHMARK(BM_FirstUploads)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(1)->Repetitions(kRounds)->ReportAggregatesOnly(true);
BENCHMARK(BM_RepeatUploads)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(1)->Repetitions(kRounds)->ReportAggregatesOnly(true);

// Prints the usual table, then the median uploads per second at each store
// size with the ratio of 10,000 to 1,000 (1.0 is flat), and the server's CPU
// time per upload.
class UploadRateReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Aggregate || r.aggregate_name != "median" ||
          r.GetAdjustedRealTime() <= 0)
        continue;
      TFigures &f = fFigures[r.run_name.function_name][r.run_name.args];
      const int batch = r.run_name.function_name == "BM_FirstUploads" ? kFirstBatch : kRepeatBatch;
      f.Rate = batch * 1000.0 / r.GetAdjustedRealTime();
      const auto cpu = r.counters.find("server_ms");
      f.ServerMs = cpu == r.counters.end() ? 0 : double(cpu->second);
    }
  }
  void PrintRates()
  {
    std::printf("\nserver uploads per second (full sessions; medians of %d rounds taken in turns), and the server's\n"
                "own CPU time per upload:\n",
                kRounds);
    std::printf("  %-14s %14s %14s %8s   %14s %14s\n", "upload", "1,000 stored", "10,000 stored", "ratio",
                "CPU ms 1,000", "CPU ms 10,000");
    for (const char *name : {"BM_FirstUploads", "BM_RepeatUploads"}) {
      const auto &r = fFigures[name];
      const TFigures small = r.count("1000") ? r.at("1000") : TFigures();
      const TFigures large = r.count("10000") ? r.at("10000") : TFigures();
      std::printf("  %-14s %14.0f %14.0f %8.2f   %14.2f %14.2f\n", std::string(name).substr(3).c_str(), small.Rate,
                  large.Rate, small.Rate > 0 ? large.Rate / small.Rate : 0.0, small.ServerMs, large.ServerMs);
    }
    std::fflush(stdout);
  }

private:
  struct TFigures {
    double Rate = 0;      // uploads per second
    double ServerMs = 0;  // the server's CPU milliseconds per upload
  };
  std::map<std::string, std::map<std::string, TFigures>> fFigures;
};

}  // namespace

int main(int argc, char **argv)
{
  // the rounds of both store sizes take turns, unless the command line says otherwise
  std::vector<char *> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  for (int i = 1; i < argc; ++i)
    given = given || std::string(argv[i]).rfind("--benchmark_enable_random_interleaving", 0) == 0;
  if (!given)
    args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  NetBenchSetup setup(argc, argv);
  int rc = 0;
  {
    ServerFixture small, large;
    if (!small.Start() || !large.Start()) {
      std::fprintf(stderr, "bench_server: pelmo-server did not start or no sync file could be made\n");
      rc = 1;
    } else if (!small.Fill(1000) || !large.Fill(10000)) {
      std::fprintf(stderr, "bench_server: the servers did not take the audits of the fill\n");
      rc = 1;
    } else {
      gServers = {{1000, &small}, {10000, &large}};
      UploadRateReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      reporter.PrintRates();
      gServers.clear();
    }
  }
  benchmark::Shutdown();
  return rc;
}
