// Renders the audit screens with a realistic session into PNG files.
// Usage: pelmo-screenshots <output folder>
// Everything happens in a temporary data directory with a pinned clock, so the
// pictures come out the same on every run.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <memory>

#include "docs/phonedemo.h"
#include "foundation/datetimeunit.h"
#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "screens/ruvohandhygieneauditscreen.h"
#include "screens/ruvosingleobservationauditscreen.h"
#include "screens/screenkit.h"

namespace {

// The demo organisation's configuration, written UTF-16 encoded as the configuration file before
// any screen is built: one auditor (section AUD12), five HCP types, one facility with two patient
// care areas, five moments and three predefined notes.
const char *kConfig = R"([Appliance]
Company=Example Health Region
Facility=0
PatientCareArea=0
Last User=0
MomentMethod=0
SyncMethod=0
DeviceType=2

[Options]
IndicatorActions=0

[Auditors]
12=mreyes

[AUD12]
Fullname=Maria Reyes

[HCP]
1=1
2=2
3=3
4=4
5=5

[HCP1]
Name=Registered Nurse
ProviderIndex=1
Color=#2F6FD0

[HCP2]
Name=Physician
ProviderIndex=2
Color=#C8365A

[HCP3]
Name=Physiotherapist
ProviderIndex=3
Color=#2E9E5B

[HCP4]
Name=Care Aide
ProviderIndex=4
Color=#E09A20

[HCP5]
Name=Student
ProviderIndex=5
Color=#7E57C2

[FACILITIES]
1=St. Example General

[PCA]
10=4 West Medicine
11=ICU

[PCA10]
Target=60
Completed=18
FID=1

[PCA11]
Target=40
Completed=5
FID=1

[MOMENTS]
1=1
2=2
3=3
4=4
5=5

[MOM1]
Moment=1
Abbreviation=BEF-PAT/ENV
Name=Before Initial Patient / Patient Environment Contact

[MOM2]
Moment=2
Abbreviation=BEF-ASP
Name=Before Aseptic Procedure

[MOM3]
Moment=3
Abbreviation=AFT-BFL
Name=After Body Fluid Exposure Risk

[MOM4]
Moment=4
Abbreviation=AFT-PAT/ENV
Name=After Patient / Patient Environment Contact

[MOM5]
Moment=5
Abbreviation=AFT-ENV
Name=After Contact with Patient Surroundings

[Notes]
1=Gloves not changed between patients
2=Hand hygiene interrupted
3=Sink not accessible

[Audit Configuration]
ShowTimer=1
AutoStopTimer=120
Pages=10

[Sync]
Method=0
)";

// The pinned clock that main installs as PelmoClock's now function; a fixed start keeps the timers
// and time stamps in the pictures the same on every run.
QDateTime gNow(QDate(2026, 3, 14), QTime(9, 12, 0));

// Time passes only through this call: Advance(22) between two taps puts them 22 seconds apart on
// the pinned clock.
void Advance(int seconds) { gNow = gNow.addSecs(seconds); }

void Settle()
{
  // Several passes, so that events posted while earlier ones were being handled are also handled
  // before a grab.
  for (int n = 0; n < 5; ++n)
    QCoreApplication::processEvents();
}

// Settles first so the grab shows the last taps, then writes the widget's rendering as PNG and
// reports the path on stdout whether or not that worked.
bool Save(QWidget *w, const QString &path)
{
  Settle();
  const bool ok = w->grab().save(path, "PNG");
  QTextStream(stdout) << (ok ? "wrote " : "could not write ") << path << "\n";
  return ok;
}

// The caller owns the audit; both render functions delete their screen before this audit is
// destroyed.
std::unique_ptr<TAuditObj> StartSession()
{
  auto audit = std::make_unique<TAuditObj>();
  TNewSession session = audit->NewSessionDefaults();
  session.Auditor = 0;
  session.Time = Now();
  session.MomentMethod = mmFour_Moments_Method;
  session.AutoStopDuration = 120;
  audit->StartSession(session);
  return audit;
}

// Taps the grid screen's controls by object name; a name that matches no control is silently
// skipped.
class GridDriver {
public:
  explicit GridDriver(Truvoauditscreen *s) : fScreen(s) {}
  void Tap(const QString &name)
  {
    if (auto *b = screenkit::Find<QPushButton>(fScreen, name))
      b->click();
  }
  // Clicks the hcptype button with number head to open the type list, then picks list row index by
  // emitting itemClicked, as a tap on that row would.
  void HCP(int head, int index)
  {
    Tap(QStringLiteral("hcptype%1").arg(head));
    if (auto *list = screenkit::Find<QListWidget>(fScreen, QStringLiteral("hcplist")))
      emit list->itemClicked(list->item(index));
  }
  void Text(const QString &name, const QString &text)
  {
    if (auto *e = screenkit::Find<QPlainTextEdit>(fScreen, name))
      e->setPlainText(text);
  }

private:
  Truvoauditscreen *fScreen;
};

bool RenderGrid(const QString &out)
{
  auto audit = StartSession();
  auto *screen = new Truvoauditscreen;
  screen->Init(audit.get(), 10);
  screen->resize(1047, 808);
  screen->show();
  Settle();
  GridDriver d(screen);

  // page 2 already holds a few observations
  d.Tap(QStringLiteral("page2"));
  d.HCP(1, 5);
  d.Tap(QStringLiteral("m41"));
  d.Tap(QStringLiteral("wash1"));
  d.Tap(QStringLiteral("m12"));
  d.Tap(QStringLiteral("rub2"));
  d.Tap(QStringLiteral("timer1"));
  d.Tap(QStringLiteral("page1"));

  // provider 1: a nurse, three opportunities
  d.HCP(1, 1);
  d.Text(QStringLiteral("scratchpad1"), QStringLiteral("Green scrubs, rooms 412-416"));
  d.Tap(QStringLiteral("m11"));
  d.Tap(QStringLiteral("rub1"));
  // The Advance calls set the gaps the screen sees between taps: 22 seconds here, then 40 and 35
  // for the nurse's later entries.
  Advance(22);
  d.Tap(QStringLiteral("timer1"));
  Advance(40);
  d.Tap(QStringLiteral("m42"));
  d.Tap(QStringLiteral("wash2"));
  Advance(35);
  d.Tap(QStringLiteral("timer2"));
  d.Tap(QStringLiteral("m23"));
  // provider 2: a physician
  d.HCP(5, 2);
  d.Text(QStringLiteral("scratchpad5"), QStringLiteral("Attending, round at 9:00"));
  d.Tap(QStringLiteral("m15"));
  d.Tap(QStringLiteral("m45"));
  d.Tap(QStringLiteral("rub5"));
  Advance(18);
  d.Tap(QStringLiteral("timer5"));
  d.Tap(QStringLiteral("m36"));
  d.Tap(QStringLiteral("attr6"));
  if (auto *gloves = screenkit::Find<QCheckBox>(screen, QStringLiteral("Gloves")))
    gloves->click();
  d.Tap(QStringLiteral("Done"));
  audit->SetNote(6, QStringLiteral("Gloves not changed between patients"));
  // Fourteen minutes separate the physician's time stamps from the physiotherapist's.
  Advance(14 * 60);
  // provider 3: a physiotherapist, hand hygiene timer still running
  d.HCP(9, 3);
  d.Tap(QStringLiteral("m29"));
  d.Tap(QStringLiteral("wash9"));
  d.Tap(QStringLiteral("m110"));
  d.Tap(QStringLiteral("rub10"));
  Advance(9);
  // provider 4: not chosen yet
  screen->SelectPage(1);
  screen->updaterunningtimersTimer();
  screen->setFocus();
  screen->backuptimerTimer();

  // Each later Save comes before && ok, so every picture is attempted even after one fails.
  bool ok = Save(screen, out + QStringLiteral("/grid.png"));

  // Opens the type list of hcptype13 for its own picture, then picks entry 4 before the note
  // picture.
  d.Tap(QStringLiteral("hcptype13"));
  ok = Save(screen, out + QStringLiteral("/grid-hcptype.png")) && ok;
  if (auto *list = screenkit::Find<QListWidget>(screen, QStringLiteral("hcplist")))
    emit list->itemClicked(list->item(4));

  d.Tap(QStringLiteral("note3"));
  if (auto *e = screenkit::Find<QPlainTextEdit>(screen, QStringLiteral("observationnote")))
    e->setPlainText(QStringLiteral("Entered isolation room without hand hygiene"));
  ok = Save(screen, out + QStringLiteral("/grid-note.png")) && ok;

  delete screen;
  return ok;
}

bool RenderPhone(const QString &out)
{
  bool ok = true;
  const struct {
    int page;
    const char *file;
  } shots[] = {
      {Tsingleobservationauditscreen::pgObservation, "phone.png"},
      {Tsingleobservationauditscreen::pgSession, "phone-session.png"},
  };
  // Each shot gets a fresh audit and screen, so both pictures start from the same new session.
  for (const auto &shot : shots) {
    auto audit = StartSession();
    audit->SetSingleObservationMode(true);
    auto *screen = new Tsingleobservationauditscreen;
    screen->Init(audit.get());
    screen->resize(381, 610);
    screen->show();
    Settle();
    // A staging failure marks the run as failed, but the picture is still saved.
    if (!StageSingleObservationDemo(screen, 5, shot.page))
      ok = false;
    ok = Save(screen, out + QLatin1Char('/') + QLatin1String(shot.file)) && ok;
    delete screen;
  }
  return ok;
}

}  // namespace

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  // A fixed locale keeps the number and date formats in the pictures the same on every machine.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
  QDir().mkpath(out);

  // PELMO_DATA_DIR is set before any configuration path is asked for; the temporary folder is
  // removed when main returns.
  QTemporaryDir data;
  qputenv("PELMO_DATA_DIR", data.path().toLocal8Bit());
  PelmoClock::SetNowFunction([] { return gNow; });
  {
    QFile f(ConfigurationFilePath());
    if (!f.open(QIODevice::WriteOnly))
      return 1;
    f.write(TIniDocument::EncodeUtf16(QString::fromUtf8(kConfig)));
  }
  screenkit::InstallApplicationStyle();
  // The bitwise & runs both renderers even when the first one fails; the exit code is 1 if either
  // fails.
  const bool ok = RenderGrid(out) & RenderPhone(out);
  return ok ? 0 : 1;
}
