// A sync of 100 waiting audits to pelmo-server on loopback: every audit file
// loaded, converted to its sync file and posted, then the configuration taken.
// Its floor is posting the same 100 sync files with a plain libcurl loop on
// one handle. At the end both figures and their ratio are printed.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/atomicfile.h"
#include "foundation/datetimeunit.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "net/ruvosyncthreadunit.h"
#include "serverprocess.h"

namespace {

constexpr int kAudits = 100;
const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("alice-demo");  // the demo organisation's documented password

struct Fixture {
  QString url;                                   // the server's base address
  QByteArray config;                             // pelmo.ini with the 100 audits indexed
  std::vector<std::pair<QString, QByteArray>> audits;  // .ruvo path and bytes
  std::vector<QByteArray> syncFiles;             // the sync files those audits become
};
Fixture *gFixture = nullptr;

QByteArray ReadAll(const QString &path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Puts the data directory back to 100 waiting audits.
bool Restore(const Fixture &fx)
{
  if (!WriteFileAtomically(ConfigurationFilePath(), fx.config))
    return false;
  for (const auto &[path, bytes] : fx.audits) {
    QFile::remove(QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).completeBaseName() +
                  QStringLiteral(".bak"));
    if (!WriteFileAtomically(path, bytes))
      return false;
  }
  return true;
}

TResultCode SyncOnce(const Fixture &fx)
{
  TAuditObj audit;
  TAccountRec account = audit.Account();
  account.HostName = fx.url;
  audit.SetAccount(account);
  return SyncAudits(&audit, kUser, kPassword);
}

void BM_Sync100Audits(benchmark::State &state)
{
  const Fixture &fx = *gFixture;
  for (auto _ : state) {
    state.PauseTiming();
    if (!Restore(fx)) {
      state.SkipWithError("cannot restore the waiting audits");
      break;
    }
    auto audit = std::make_unique<TAuditObj>();
    TAccountRec account = audit->Account();
    account.HostName = fx.url;
    audit->SetAccount(account);
    state.ResumeTiming();
    const TResultCode rc = SyncAudits(audit.get(), kUser, kPassword);
    state.PauseTiming();
    audit.reset();
    if (rc != rcOK) {
      state.SkipWithError("the sync did not end with rcOK");
      break;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kAudits);
}
BENCHMARK(BM_Sync100Audits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

size_t Collect(char *data, size_t size, size_t n, void *target)
{
  static_cast<std::string *>(target)->append(data, size * n);
  return size * n;
}

void BM_Floor100PostsWithLibcurl(benchmark::State &state)
{
  const Fixture &fx = *gFixture;
  CURL *curl = curl_easy_init();
  const std::string url = (fx.url + QStringLiteral("/audit.htm")).toStdString();
  const std::string auth =
      "Authorization: Basic " + (kUser + QLatin1Char(':') + kPassword).toUtf8().toBase64().toStdString();
  curl_slist *headers = curl_slist_append(nullptr, "Content-Type: text/plain");
  headers = curl_slist_append(headers, auth.c_str());
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    for (const QByteArray &file : fx.syncFiles) {
      body.clear();
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, file.constData());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(file.size()));
      if (curl_easy_perform(curl) != CURLE_OK || body != "result=1") {
        state.SkipWithError("a post was not accepted");
        break;
      }
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  state.SetItemsProcessed(state.iterations() * kAudits);
}
BENCHMARK(BM_Floor100PostsWithLibcurl)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table, then each figure and the ratio of the sync to its floor.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration)
        fTimes[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void PrintRatio()
  {
    const auto sync = fTimes.find("BM_Sync100Audits/iterations:5/real_time");
    const auto floor = fTimes.find("BM_Floor100PostsWithLibcurl/real_time");
    if (sync == fTimes.end() || floor == fTimes.end() || floor->second <= 0) {
      std::printf("\nsync ratio: not available (a benchmark failed)\n");
      return;
    }
    std::printf("\nsync of %d audits:           %10.1f ms\n", kAudits, sync->second);
    std::printf("floor, %d libcurl posts:     %10.1f ms\n", kAudits, floor->second);
    std::printf("ratio sync / floor:           %10.2f\n", sync->second / floor->second);
    std::fflush(stdout);
  }

private:
  std::map<std::string, double> fTimes;
};


bool Prepare(Fixture &fx)
{
  // the device's first sign-in brings the demo organisation's configuration
  if (SyncOnce(fx) != rcOK) {
    std::fprintf(stderr, "bench_sync: the first sync failed\n");
    return false;
  }
  for (int i = 0; i < kAudits; ++i) {
    TAuditObj audit;
    TNewSession session = audit.NewSessionDefaults();
    session.Auditor = 0;
    session.SessionName = QStringLiteral("BENCH-%1").arg(i, 3, 10, QLatin1Char('0'));
    audit.StartSession(session);
    audit.AutoFill();
    if (!audit.FinishSession(smorvanta, QString(), TSyncFileTime::AtUpload)) {
      std::fprintf(stderr, "bench_sync: an audit file could not be written\n");
      return false;
    }
    const QString path = DataFilePath(audit.Filename() + QStringLiteral(".ruvo"));
    fx.audits.emplace_back(path, ReadAll(path));
    if (fx.audits.back().second.isEmpty()) {
      std::fprintf(stderr, "bench_sync: %s was not written\n", qPrintable(path));
      return false;
    }
  }
  fx.config = ReadAll(ConfigurationFilePath());
  // one untimed sync makes the sync files (and lets the server know the audits)
  if (SyncOnce(fx) != rcOK) {
    std::fprintf(stderr, "bench_sync: the preparing sync failed\n");
    return false;
  }
  for (const auto &[path, bytes] : fx.audits) {
    const QByteArray sync = ReadAll(DataFilePath(QFileInfo(path).completeBaseName() + QStringLiteral(".larkspen")));
    if (sync.isEmpty()) {
      std::fprintf(stderr, "bench_sync: no sync file for %s\n", qPrintable(path));
      return false;
    }
    fx.syncFiles.push_back(sync);
  }
  return Restore(fx);
}

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  NetBenchSetup setup(argc, argv);
  QTemporaryDir serverData;
  ServerProcess server;
  if (!server.Start(serverData.path())) {
    std::fprintf(stderr, "bench_sync: pelmo-server did not start\n");
    return 1;
  }
  // everything the device asks during a sync stays on loopback
  qputenv("PELMO_PUBLIC_IP_URL", (server.Url() + QStringLiteral("/ip.txt")).toUtf8());
  qputenv("PELMO_UPLOAD_URL", (server.Url() + QStringLiteral("/audit.htm")).toUtf8());

  Fixture fx;
  fx.url = server.Url();
  if (!Prepare(fx)) return 1;
  gFixture = &fx;

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  gFixture = nullptr;
  benchmark::Shutdown();
  return 0;
}
