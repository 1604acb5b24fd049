// The hand hygiene audit grid: a tap on a moment button until every widget of
// the row that depends on it is updated and painted, against the floor of one
// repaint of the whole screen. Prints the ratio at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>

#include "foundation/datetimeunit.h"
#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "screens/ruvohandhygieneauditscreen.h"

namespace {

const char *kConfig = R"([Appliance]
Facility=0
PatientCareArea=0
Last User=0
[Auditors]
12=bench
[HCP]
1=1
[HCP1]
Name=Registered Nurse
ProviderIndex=1
Color=#2F6FD0
[FACILITIES]
1=Bench Hospital
[PCA]
10=Ward
[PCA10]
Target=60
FID=1
[MOMENTS]
1=1
2=2
3=3
4=4
5=5
[MOM1]
Abbreviation=BEF-PAT/ENV
[MOM2]
Abbreviation=BEF-ASP
[MOM3]
Abbreviation=AFT-BFL
[MOM4]
Abbreviation=AFT-PAT/ENV
[MOM5]
Abbreviation=AFT-ENV
[Sync]
Method=0
)";

struct Fixture {
  std::unique_ptr<TAuditObj> audit;
  Truvoauditscreen *screen = nullptr;
  QPushButton *moment = nullptr;
  QWidget *row = nullptr;
};

Fixture *gFixture = nullptr;
double gTapNs = 0;
double gRepaintNs = 0;

void Setup(Fixture &f)
{
  QFile cfg(ConfigurationFilePath());
  if (cfg.open(QIODevice::WriteOnly | QIODevice::Truncate))
    cfg.write(TIniDocument::EncodeUtf16(QString::fromUtf8(kConfig)));
  cfg.close();
  f.audit = std::make_unique<TAuditObj>();
  TNewSession session = f.audit->NewSessionDefaults();
  session.Auditor = 0;
  f.audit->StartSession(session);
  f.screen = new Truvoauditscreen;
  f.screen->Init(f.audit.get(), 10);
  f.screen->resize(1047, 808);
  f.screen->show();
  QCoreApplication::processEvents();
  // group 1 gets its HCP type, so the row's buttons are live
  f.screen->findChild<QPushButton *>(QStringLiteral("hcptype1"))->click();
  auto *list = f.screen->findChild<QListWidget *>(QStringLiteral("hcplist"));
  emit list->itemClicked(list->item(1));
  f.moment = f.screen->findChild<QPushButton *>(QStringLiteral("m12"));
  f.row = f.screen->findChild<QWidget *>(QStringLiteral("row2"));
  f.screen->repaint();
  QCoreApplication::processEvents();
}

double NsPerIteration(std::chrono::steady_clock::duration d, benchmark::IterationCount n)
{
  return n ? std::chrono::duration<double, std::nano>(d).count() / double(n) : 0;
}

// Tap: the moment flips, the model records it, Miss/Rub/Wash, the result and
// note icons of the row are restyled, and the row is painted.
void BM_MomentTapUntilRowUpdated(benchmark::State &state)
{
  Fixture &f = *gFixture;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    f.moment->click();
    f.row->repaint();
  }
  gTapNs = NsPerIteration(std::chrono::steady_clock::now() - start, state.iterations());
  state.counters["transactions"] = double(f.audit->Transactions().size());
}
BENCHMARK(BM_MomentTapUntilRowUpdated)->Unit(benchmark::kMicrosecond);

// The floor: one repaint of the whole screen, nothing changed.
void BM_ScreenRepaint(benchmark::State &state)
{
  Fixture &f = *gFixture;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    f.screen->repaint();
  gRepaintNs = NsPerIteration(std::chrono::steady_clock::now() - start, state.iterations());
}
BENCHMARK(BM_ScreenRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir data;
  if (qEnvironmentVariableIsEmpty("PELMO_DATA_DIR"))
    qputenv("PELMO_DATA_DIR", data.path().toLocal8Bit());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  Fixture f;
  Setup(f);
  gFixture = &f;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gTapNs > 0 && gRepaintNs > 0)
    std::printf("moment tap until the row is updated: %.1f us; one repaint of the screen: %.1f us; ratio %.2f\n",
                gTapNs / 1000.0, gRepaintNs / 1000.0, gTapNs / gRepaintNs);
  gFixture = nullptr;
  delete f.screen;
  return 0;
}
