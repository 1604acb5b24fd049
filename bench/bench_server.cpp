// pelmo-server on loopback with 1,000 and then 10,000 stored audits: how many
// first uploads (parsed and stored) and repeat uploads (recognised and
// acknowledged) it takes per second. Both should stay flat as the store grows.
// The timed audits are full autofilled sessions (160 observations, their
// transactions), posted by one libcurl handle with keep-alive, as a device does;
// the store is filled with the same sessions without their transaction
// registers, to keep the set-up short.
//
// Other server benchmarks work on the same data folder: ServerFixture() holds
// the running server and StoredAudits() how many audits it has.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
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
constexpr int kBatch = 200;  // uploads timed per iteration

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
  int StoredAudits() const { return fStored; }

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
  // Uploads new audits until the server holds count of them.
  bool Fill(int count)
  {
    for (; fStored < count; ++fStored)
      if (!Post(Audit(fStored, true)))
        return false;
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
ServerFixture *gServer = nullptr;

void BM_FirstUploads(benchmark::State &state)
{
  if (!gServer->Fill(static_cast<int>(state.range(0)))) {
    state.SkipWithError("the server did not take the audits");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<QByteArray> batch;
    for (int i = 0; i < kBatch; ++i)
      batch.push_back(gServer->Audit(gServer->Next()));
    state.ResumeTiming();
    for (const QByteArray &body : batch)
      if (!gServer->Post(body)) {
        state.SkipWithError("a first upload was not accepted");
        return;
      }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_RepeatUploads(benchmark::State &state)
{
  if (!gServer->Fill(static_cast<int>(state.range(0)))) {
    state.SkipWithError("the server did not take the audits");
    return;
  }
  // full sessions the server has, spread over the whole store
  const std::vector<int> &full = gServer->FullSessions();
  if (full.size() < static_cast<size_t>(kBatch)) {
    state.SkipWithError("first uploads must run before repeats");
    return;
  }
  std::vector<QByteArray> batch;
  for (int i = 0; i < kBatch; ++i)
    batch.push_back(gServer->Audit(full[i * full.size() / kBatch]));
  for (auto _ : state)
    for (const QByteArray &body : batch)
      if (!gServer->Post(body)) {
        state.SkipWithError("a repeat upload was not acknowledged");
        return;
      }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// 1,000 stored audits first, then 10,000: the store only grows.
BENCHMARK(BM_FirstUploads)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RepeatUploads)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FirstUploads)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RepeatUploads)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Prints the usual table, then uploads per second at each store size and the
// ratio of 10,000 to 1,000 (1.0 is flat).
class UploadRateReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration && r.GetAdjustedRealTime() > 0)
        fRates[r.run_name.function_name][r.run_name.args] = kBatch * 1000.0 / r.GetAdjustedRealTime();
  }
  void PrintRates()
  {
    std::printf("\nserver uploads per second (%d per run, full sessions):\n", kBatch);
    std::printf("  %-10s %12s %12s %8s\n", "upload", "1,000 stored", "10,000 stored", "ratio");
    for (const char *name : {"BM_FirstUploads", "BM_RepeatUploads"}) {
      const auto &r = fRates[name];
      const double small = r.count("1000") ? r.at("1000") : 0, large = r.count("10000") ? r.at("10000") : 0;
      std::printf("  %-10s %12.0f %12.0f %8.2f\n", std::string(name).substr(3).c_str(), small, large,
                  small > 0 ? large / small : 0.0);
    }
    std::fflush(stdout);
  }

private:
  std::map<std::string, std::map<std::string, double>> fRates;
};

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  NetBenchSetup setup(argc, argv);
  int rc = 0;
  {
    ServerFixture server;
    if (!server.Start()) {
      std::fprintf(stderr, "bench_server: pelmo-server did not start or no sync file could be made\n");
      rc = 1;
    } else {
      gServer = &server;
      UploadRateReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      reporter.PrintRates();
      gServer = nullptr;
    }
  }
  benchmark::Shutdown();
  return rc;
}
