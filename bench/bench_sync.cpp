// The device's upload against its floors, from paired, interleaved runs in one
// process:
//  - a sync of 10, 100 and 1,000 waiting audits to pelmo-server on loopback
//    (every audit file loaded, converted to its sync file and posted, then the
//    configuration taken) against a bare libcurl loop posting the same sync
//    files over one handle to a server of its own. First uploads (a fresh
//    server stores each audit) and repeat uploads (the same audits again,
//    recognised by the server) are reported separately;
//  - the final save of 1,000 audits in a row (audit file, index entry, sync
//    file) against writing the same audit files crash-safe (temporary file,
//    fsync, rename, fsync of the folder), with the time per save of the first
//    and the last 100 to show that it stays linear.
// Every figure is the median of its runs (min in brackets); the ratio is
// pelmo's median over the floor's; "pelmo CPU" is the device's own CPU time
// during its sync. PELMO_BENCH_QUICK=1 leaves out the 1,000.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/atomicfile.h"
#include "foundation/datetimeunit.h"
#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "net/ruvosyncthreadunit.h"
#include "serverprocess.h"

namespace {

const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("alice-demo");  // the demo organisation's documented password

struct TAudit {
  QString Name;
  QString Path;
  QByteArray Bytes;     // the audit file
  QByteArray SyncFile;  // what it is posted as
};

// The device: its audits and pelmo.ini with all of them waiting.
struct TDevice {
  QByteArray Config;
  std::vector<TAudit> Audits;
};

QByteArray ReadAll(const QString &path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Min(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// A fresh pelmo-server with the demo organisation in a folder of its own; the
// device's outside addresses (public-IP echo, upload endpoint) point at it.
struct TServer {
  QTemporaryDir Data;
  ServerProcess Process;
  bool Start()
  {
    if (!Data.isValid() || !Process.Start(Data.path()))
      return false;
    qputenv("PELMO_PUBLIC_IP_URL", (Process.Url() + QStringLiteral("/ip.txt")).toUtf8());
    qputenv("PELMO_UPLOAD_URL", (Process.Url() + QStringLiteral("/audit.htm")).toUtf8());
    return true;
  }
  QString Url() const { return Process.Url(); }
};

// Puts the data directory back to the first count audits waiting, with the
// server at url as the device's host.
bool Restore(const TDevice &device, size_t count, const QString &url)
{
  TIniDocument ini;
  ini.SetText(TIniDocument::DecodeBytes(device.Config));
  ini.EraseSection(QStringLiteral("Audit Headers"));
  for (size_t i = 0; i < count; ++i)
    ini.WriteString(QStringLiteral("Audit Headers"), device.Audits[i].Name, device.Audits[i].Path);
  ini.WriteString(QStringLiteral("Appliance"), QStringLiteral("RemoteURL"), url);
  if (!WriteFileAtomically(ConfigurationFilePath(), TIniDocument::EncodeUtf16(ini.Text())))
    return false;
  for (size_t i = 0; i < device.Audits.size(); ++i) {
    const TAudit &a = device.Audits[i];
    const QString stem = QFileInfo(a.Path).path() + QLatin1Char('/') + QFileInfo(a.Path).completeBaseName();
    QFile::remove(stem + QStringLiteral(".bak"));
    if (i < count) {
      if (!WriteFileAtomically(a.Path, a.Bytes))
        return false;
    } else {
      QFile::remove(a.Path);
    }
  }
  return true;
}

// The CPU time this process has used, in seconds.
double CpuSeconds()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One timed sync of everything waiting; seconds, or -1 when it did not end
// with rcOK. cpu gets the device's own CPU time.
double TimedSync(std::vector<double> &cpu)
{
  TAuditObj device;
  const double cpuBefore = CpuSeconds();
  QElapsedTimer t;
  t.start();
  const TResultCode rc = SyncAudits(&device, kUser, kPassword);
  const double s = t.nsecsElapsed() / 1e9;
  cpu.push_back(CpuSeconds() - cpuBefore);
  return rc == rcOK ? s : -1;
}

size_t Collect(char *data, size_t size, size_t n, void *target)
{
  static_cast<std::string *>(target)->append(data, size * n);
  return size * n;
}

// The floor: the same sync files posted by a bare libcurl loop on one handle.
double TimedPosts(const TDevice &device, size_t count, const QString &url)
{
  CURL *curl = curl_easy_init();
  const std::string target = (url + QStringLiteral("/audit.htm")).toStdString();
  const std::string auth =
      "Authorization: Basic " + (kUser + QLatin1Char(':') + kPassword).toUtf8().toBase64().toStdString();
  curl_slist *headers = curl_slist_append(nullptr, "Content-Type: text/plain");
  headers = curl_slist_append(headers, auth.c_str());
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  bool ok = true;
  QElapsedTimer t;
  t.start();
  for (size_t i = 0; i < count && ok; ++i) {
    const QByteArray &file = device.Audits[i].SyncFile;
    body.clear();
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, file.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(file.size()));
    ok = curl_easy_perform(curl) == CURLE_OK && body == "result=1";
  }
  const double s = t.nsecsElapsed() / 1e9;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return ok ? s : -1;
}

void PrintRow(const char *job, const std::vector<double> &pelmo, const std::vector<double> &floor,
              const std::vector<double> &cpu = {})
{
  const double p = Median(pelmo), f = Median(floor);
  std::printf("%-30s %8.3f s (%7.3f) %8.3f s (%7.3f) %6.2f", job, p, Min(pelmo), f, Min(floor), f > 0 ? p / f : 0.0);
  if (!cpu.empty())
    std::printf("   %7.3f s", Median(cpu));
  std::printf("\n");
  std::fflush(stdout);
}

// The final save of count audits in a row, as the audit screen's Done does it
// (audit file, index entry, sync file), into the data directory; each save's
// time goes to times.
bool MakeAudits(TDevice &device, size_t count, std::vector<double> &times)
{
  for (size_t i = 0; i < count; ++i) {
    TAuditObj audit;
    TNewSession session = audit.NewSessionDefaults();
    session.Auditor = 0;
    session.SessionName = QStringLiteral("BENCH-%1").arg(i, 4, 10, QLatin1Char('0'));
    audit.StartSession(session);
    audit.AutoFill();
    QElapsedTimer t;
    t.start();
    const TOpResult saved = audit.FinishSession(smorvanta, QString());
    times.push_back(t.nsecsElapsed() / 1e9);
    if (!saved) {
      std::fprintf(stderr, "bench_sync: an audit could not be saved: %s\n", qPrintable(saved.Error));
      return false;
    }
    TAudit a;
    a.Name = audit.Filename();
    a.Path = DataFilePath(a.Name + QStringLiteral(".ruvo"));
    a.Bytes = ReadAll(a.Path);
    a.SyncFile = ReadAll(DataFilePath(a.Name + QStringLiteral(".larkspen")));
    if (a.Bytes.isEmpty() || a.SyncFile.isEmpty()) {
      std::fprintf(stderr, "bench_sync: %s was not written\n", qPrintable(a.Path));
      return false;
    }
    device.Audits.push_back(std::move(a));
  }
  device.Config = ReadAll(ConfigurationFilePath());
  return true;
}

// The crash-safe floor of those saves: the same audit files written durably.
double DurableWrites(const TDevice &device)
{
  QTemporaryDir dir(DataDirectoryPath() + QStringLiteral("/floor.XXXXXX"));
  QElapsedTimer t;
  t.start();
  for (const TAudit &a : device.Audits)
    if (!WriteFileDurably(dir.path() + QLatin1Char('/') + QFileInfo(a.Path).fileName(), a.Bytes))
      return -1;
  return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);  // takes the options scripts/bench hands every program
  NetBenchSetup setup(argc, argv);
  const bool quick = qEnvironmentVariableIntValue("PELMO_BENCH_QUICK") == 1;
  const size_t most = quick ? 100 : 1000;

  // The device signs in once: the demo organisation's configuration.
  TDevice device;
  {
    TServer first;
    if (!first.Start()) {
      std::fprintf(stderr, "bench_sync: pelmo-server did not start\n");
      return 1;
    }
    TAuditObj audit;
    TAccountRec account = audit.Account();
    account.HostName = first.Url();
    audit.SetAccount(account);
    if (SyncAudits(&audit, kUser, kPassword) != rcOK) {
      std::fprintf(stderr, "bench_sync: the first sync failed\n");
      return 1;
    }
  }

  std::printf("%d cores; median (min) of paired, interleaved runs\n\n", QThread::idealThreadCount());
  std::printf("%-30s %20s %20s %6s   %9s\n", "job", "pelmo", "floor", "ratio", "pelmo CPU");

  std::vector<double> saves;
  if (!MakeAudits(device, most, saves))
    return 1;
  {
    std::vector<double> floor;
    for (int k = 0; k < 3; ++k)
      floor.push_back(DurableWrites(device));
    double total = 0;
    for (double s : saves)
      total += s;
    char job[64];
    std::snprintf(job, sizeof job, "final save of %zu audits", most);
    PrintRow(job, {total}, floor);
    const size_t n = std::min<size_t>(100, saves.size());
    double head = 0, tail = 0;
    for (size_t i = 0; i < n; ++i) {
      head += saves[i];
      tail += saves[saves.size() - 1 - i];
    }
    std::printf("%-34s first %zu: %.2f ms, last %zu: %.2f ms (equal when linear)\n", "  time per save", n,
                head / n * 1e3, n, tail / n * 1e3);
  }

  struct TSize {
    size_t Count;
    int Runs;
  };
  std::vector<TSize> sizes{{10, 5}, {100, 5}};
  if (!quick)
    sizes.push_back({1000, 2});
  for (const TSize &size : sizes) {
    std::vector<double> pelmoFirst, pelmoRepeat, floorFirst, floorRepeat, cpuFirst, cpuRepeat;
    for (int run = 0; run < size.Runs; ++run) {
      TServer forPelmo, forFloor;
      if (!forPelmo.Start() || !forFloor.Start()) {
        std::fprintf(stderr, "bench_sync: pelmo-server did not start\n");
        return 1;
      }
      // pelmo and its floor take turns going first
      auto pelmo = [&](std::vector<double> &into, std::vector<double> &cpu) {
        if (!Restore(device, size.Count, forPelmo.Url()))
          return false;
        qputenv("PELMO_PUBLIC_IP_URL", (forPelmo.Url() + QStringLiteral("/ip.txt")).toUtf8());
        qputenv("PELMO_UPLOAD_URL", (forPelmo.Url() + QStringLiteral("/audit.htm")).toUtf8());
        const double s = TimedSync(cpu);
        into.push_back(s);
        return s >= 0;
      };
      auto floor = [&](std::vector<double> &into) {
        const double s = TimedPosts(device, size.Count, forFloor.Url());
        into.push_back(s);
        return s >= 0;
      };
      const bool ok = run % 2 == 0 ? pelmo(pelmoFirst, cpuFirst) && floor(floorFirst) && pelmo(pelmoRepeat, cpuRepeat) &&
                                         floor(floorRepeat)
                                   : floor(floorFirst) && pelmo(pelmoFirst, cpuFirst) && floor(floorRepeat) &&
                                         pelmo(pelmoRepeat, cpuRepeat);
      if (!ok) {
        std::fprintf(stderr, "bench_sync: a sync or a post failed at %zu audits\n", size.Count);
        return 1;
      }
    }
    char job[64];
    std::snprintf(job, sizeof job, "sync of %zu audits, first", size.Count);
    PrintRow(job, pelmoFirst, floorFirst, cpuFirst);
    std::snprintf(job, sizeof job, "sync of %zu audits, repeat", size.Count);
    PrintRow(job, pelmoRepeat, floorRepeat, cpuRepeat);
  }
  benchmark::Shutdown();
  return 0;
}
