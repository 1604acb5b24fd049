// The hand hygiene audit grid driven by object name against a real session.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <QAccessibleActionInterface>
#include <memory>

#include "foundation/datetimeunit.h"
#include "foundation/elapsedtimeunit.h"
#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoauditsummaryunit.h"
#include "model/ruvoobjectunit.h"
#include "screens/ruvohandhygieneauditscreen.h"
#include "screens/screenkit.h"
#include "support/configbuilder.h"
#include "widgets/widgettestbase.h"

namespace {

// One auditor, two HCP types, one facility with one unit (goal 50, 10 observed
// before), the five standard moments, one indicator action, two notes.
testenv::TConfigBuilder BaseConfig()
{
  // Each call adds one Section/Key value to the configuration that WriteConfig turns into text.
  // The tests depend on several of these values. PCA10's Completed 10 makes auditTarget expect "12
  // of 50" after two moments are tapped. The two Notes entries fill the note drop-down after its
  // first item. IA1's M1 makes only moment 1 open the indicator list. HCP2's name is the one
  // everyCaptionIsWhole replaces with a long one.
  return testenv::TConfigBuilder()
      .Selections(0, 0, 0)
      .Set("Appliance", "MomentMethod", 0)
      .Set("Appliance", "SyncMethod", 0)
      .Set("Appliance", "DeviceType", 2)
      .Set("Options", "IndicatorActions", 1)
      .Auditor(12, "alice")
      .Set("AUD12", "Fullname", "Alice Example")
      .HCPType(1, "Nurse", 1)
      .Set("HCP1", "Color", "#3366CC")
      .HCPType(2, "Physician", 2)
      .Set("HCP2", "Color", "#CC3366")
      .Facility(1, "General Hospital")
      .Unit(10, "Ward 3", 1)
      .Set("PCA10", "Target", 50)
      .Set("PCA10", "Completed", 10)
      .StandardMoments()
      .Set("IndicatorActions", "1", "Patient identified")
      .Set("IA1", "Name", "Patient identified")
      .Set("IA1", "Active", 1)
      .Set("IA1", "M1", 1)
      .Set("Notes", "1", "Gloves not changed")
      .Set("Notes", "2", "Interrupted by a call")
      .Set("Audit Configuration", "ShowTimer", 1)
      .Set("Audit Configuration", "AutoStopTimer", 0)
      .Set("Sync", "Method", 0);
}

// "Section/Key" -> value
using Overrides = QList<QPair<QString, QString>>;

}  // namespace

// Runs each private slot on a fresh fixture from init and cleanup. Open makes the session in
// fAudit and the screen in fScreen. The tests then act by object name and compare what the screen
// shows with what the session holds.
class TestHandHygieneAuditScreen : public TWidgetTestBase {
  Q_OBJECT

  std::unique_ptr<TAuditObj> fAudit;
  // A QPointer, so it reads null once the dialog is deleted. Tests that save or cancel wait with
  // QTRY_VERIFY(!fScreen) for the screen to go.
  QPointer<Truvoauditscreen> fScreen;
  // Stays -1 until the screen emits finished. init resets it, so -1 after a save attempt shows
  // that the dialog did not finish.
  int fResult = -1;

  // Starts from BaseConfig and sets each override after the base values. Its name is split at '/',
  // so "PCA10/Target" with "0" sets Target in section PCA10. A QVERIFY failure here returns only
  // from this helper, but the test is still marked failed.
  void WriteConfig(const Overrides &overrides)
  {
    testenv::TConfigBuilder config = BaseConfig();
    for (const auto &o : overrides) {
      const QStringList parts = o.first.split(QLatin1Char('/'));
      config.Set(parts[0], parts[1], o.second);
    }
    QVERIFY(WriteConfiguration(config.Text()));
  }

  // Starts a session like the new-audit drawer and shows the grid.
  void Open(const Overrides &overrides = {}, int pages = 10, TMomentMethod method = mmFour_Moments_Method,
            QSize size = QSize(1047, 808))
  {
    // The configuration file is written before the session and the screen below are created.
    WriteConfig(overrides);
    fAudit = std::make_unique<TAuditObj>();
    // Starts from the audit's own session defaults and changes only these four fields. The time
    // comes from the pinned Now(), so later Advance calls give exact elapsed seconds.
    TNewSession session = fAudit->NewSessionDefaults();
    session.Auditor = 0;
    session.Time = Now();
    session.MomentMethod = method;
    session.AutoStopDuration = 0;
    fAudit->StartSession(session);
    fScreen = new Truvoauditscreen;
    // Connected before Init, so a finish from any later step is recorded in fResult.
    connect(fScreen, &QDialog::finished, this, [this](int r) { fResult = r; });
    // The page count is passed through unchanged; pagesOffered shows that 0 and 11 both end up as
    // ten page buttons.
    fScreen->Init(fAudit.get(), pages);
    QVERIFY(ShowWindow(fScreen, size));
  }

  // Hides the base template and defaults the type to QPushButton, so W("m11") yields a button and
  // W<QLabel>(...) any other kind.
  template <typename T = QPushButton>
  T *W(const QString &name)
  {
    return TWidgetTestBase::W<T>(name);
  }

  // Fails the test with the widget's name whenever Click reports that the widget could not be
  // tapped.
  void Tap(const QString &name) { QVERIFY2(Click(name), qPrintable(name + QStringLiteral(" cannot be tapped"))); }

  // head is the number of a group's first row (1, 5, 9 or 13 in these tests). index is the row in
  // the type list: 0 is the placeholder, which clears the group, and 1 and 2 are Nurse and
  // Physician in configuration order. The item is chosen by emitting itemClicked directly, not by
  // a mouse click, and the pop-up must then be hidden.
  void ChooseHCP(int head, int index)
  {
    Tap(QStringLiteral("hcptype%1").arg(head));
    auto *popup = W<QWidget>(QStringLiteral("hcptypepopup"));
    QVERIFY(popup && popup->isVisible());
    auto *list = W<QListWidget>(QStringLiteral("hcplist"));
    QVERIFY(list && index < list->count());
    emit list->itemClicked(list->item(index));
    QVERIFY(popup->isHidden());
  }

  // Gives the memo the keyboard and types into it like the auditor does.
  void TypeInto(const QString &name, const QString &text)
  {
    // Focus is set and then polled with QTRY_VERIFY because it only arrives once the window is
    // active. That is why callers first wait with qWaitForWindowActive.
    auto *memo = W<QPlainTextEdit>(name);
    QVERIFY(memo && memo->isEnabled());
    memo->setFocus();
    QTRY_VERIFY(memo->hasFocus());
    QTest::keyClicks(memo, text);
  }

  // Keeps only the scratch pad transactions, in the audit's order. The pointers point into
  // fAudit's own transaction list and are only good while fAudit lives.
  QList<const TAuditTransactionObj *> ScratchPadTransactions() const
  {
    QList<const TAuditTransactionObj *> list;
    for (const auto &t : fAudit->Transactions()) {
      if (t->Action() == aaScratchpad)
        list.append(t.get());
    }
    return list;
  }

  // Returns the image index the screen reports for a button. Tests compare it with fixed values,
  // for example tag1 reads 4 while its row is missed and 3 once rubbed.
  int Image(const QString &name) { return Truvoauditscreen::ImageIndex(W(name)); }
  // Joins the audit's file name and an extension in the data directory, e.g. ".ruvo" for the saved
  // audit, ".larkspen" for the sync file and ".ruvoautosave" for the backup.
  QString DataFile(const QString &ext) { return DataFilePath(fAudit->Filename() + ext); }

private slots:
  // Each test gets its own fixture. fResult is reset so that a finish from an earlier test cannot
  // leak in.
  void init()
  {
    StartFixture();
    fResult = -1;
  }

  // The audit is released only after EndFixture, because Open handed the screen a raw pointer to
  // it.
  void cleanup()
  {
    EndFixture();
    fAudit.reset();
  }

  // Names follow m<moment><row>, and rows 1 to 4 form group 1. Until the group has a type, every
  // moment, result, attribute and timer button of all four rows is disabled.
  void groupWithoutHCPTypeIsDisabled()
  {
    Open();
    for (int i = 1; i <= 4; ++i) {
      for (int k = 1; k <= 4; ++k)
        QVERIFY(!W(QStringLiteral("m%1%2").arg(k).arg(i))->isEnabled());
      for (const char *p : {"miss", "rub", "wash", "attr", "timer"})
        QVERIFY2(!W(QStringLiteral("%1%2").arg(QLatin1String(p)).arg(i))->isEnabled(), p);
    }
    // The group's scratch pad is disabled too, and the type button shows its placeholder caption.
    QVERIFY(!W<QPlainTextEdit>("scratchpad1")->isEnabled());
    QCOMPARE(W("hcptype1")->text(), QStringLiteral("Select an HCP ..."));

    // Choosing Nurse (index 1) enables moment 1 and the attribute button on every row of the
    // group. Rub stays disabled until the row has a moment.
    ChooseHCP(1, 1);
    QCOMPARE(fAudit->GetHCP(1), 1);
    QCOMPARE(W("hcptype1")->text(), QStringLiteral("Nurse"));
    auto *swatch = W("hcptype1")->findChild<QWidget *>(QStringLiteral("hcpswatchholder"));
    QVERIFY(swatch && !swatch->isHidden());
    for (int i = 1; i <= 4; ++i) {
      QVERIFY(W(QStringLiteral("m1%1").arg(i))->isEnabled());
      QVERIFY(W(QStringLiteral("attr%1").arg(i))->isEnabled());
      QVERIFY(!W(QStringLiteral("rub%1").arg(i))->isEnabled());  // no moment yet
    }
    QVERIFY(W<QPlainTextEdit>("scratchpad1")->isEnabled());
    // Row 5 is in group 2, which still has no type, so its moment button stays disabled.
    QVERIFY(!W("m15")->isEnabled());  // group 2 still has no type
    // the letter is told, not chosen: a label, not a button that is never enabled
    QCOMPARE(W<QLabel>("hcp1")->text(), QStringLiteral("A"));
    QVERIFY(!W<QPushButton>("hcp1"));
  }

  // Choosing the placeholder must wipe the whole group: its rows, its type and its scratch pad.
  // The neighbouring group must be left alone.
  void placeholderClearsTheGroup()
  {
    Open();
    ChooseHCP(1, 2);
    ChooseHCP(5, 1);
    Tap("m11");
    Tap("rub1");
    Tap("m23");
    // Typing only reaches the memo once the window is active and the memo holds the focus.
    QVERIFY(QTest::qWaitForWindowActive(fScreen));
    TypeInto("scratchpad1", "tall, blue scrubs");
    // Focus leaves the scratch pad before the tap. That finishes the edit, so the note is stored
    // by the time GetScratchPadNote reads it.
    W("m15")->setFocus();
    Tap("m15");
    QCOMPARE(fAudit->GetScratchPadNote(1), QStringLiteral("tall, blue scrubs"));

    ChooseHCP(1, 0);
    // LastModified is zeroed before the compare because clearing may stamp a time. Every other
    // field must equal a default TAuditRecord, and each tag must show index 2.
    for (int i = 1; i <= 4; ++i) {
      TAuditRecord empty;
      TAuditRecord cell = fAudit->GetRecord(1, i);
      cell.LastModified = 0;
      QCOMPARE(cell, empty);
      QCOMPARE(Image(QStringLiteral("tag%1").arg(i)), 2);
    }
    QVERIFY(!W("m11")->isChecked());
    QVERIFY(!W("rub1")->isChecked());
    QVERIFY(!W("miss1")->isChecked());
    QCOMPARE(W<QPlainTextEdit>("scratchpad1")->toPlainText(), QString());
    QVERIFY(!W<QPlainTextEdit>("scratchpad1")->isEnabled());
    QCOMPARE(W("hcptype1")->text(), QStringLiteral("Select an HCP ..."));
    QVERIFY(W("hcptype1")->findChild<QWidget *>(QStringLiteral("hcpswatchholder"))->isHidden());
    // the neighbouring group keeps its data
    QVERIFY(fAudit->GetMomentState(5, 1));
    QVERIFY(W("m15")->isChecked());
  }

  // Before any moment, note1 shows index 6. A moment presses Miss at once and the row reads as
  // missed (tag 4, note 7). Rub releases Miss (tag 3).
  void firstMomentShowsMissedUntilRub()
  {
    Open();
    ChooseHCP(1, 1);
    QCOMPARE(Image("note1"), 6);
    Tap("m11");
    QVERIFY(W("m11")->isChecked());
    QCOMPARE(Style("m11"), QStringLiteral("buttonpressed"));
    QVERIFY(W("miss1")->isChecked());
    QCOMPARE(Style("miss1"), QStringLiteral("missbuttonpressed"));
    QCOMPARE(Image("tag1"), 4);
    QCOMPARE(Image("note1"), 7);
    QVERIFY(W("rub1")->isEnabled() && W("wash1")->isEnabled());

    Tap("rub1");
    QVERIFY(!W("miss1")->isChecked());
    QCOMPARE(Style("miss1"), QStringLiteral("missbuttonnotpressed"));
    QCOMPARE(Style("rub1"), QStringLiteral("washrubbuttonpressed"));
    QCOMPARE(Image("tag1"), 3);

    // a second tap on Miss leaves it pressed
    Tap("miss1");
    // The first tap on Miss presses it and releases Rub. The second tap leaves it pressed, so Miss
    // cannot be toggled off by tapping it.
    Tap("miss1");
    QVERIFY(W("miss1")->isChecked());
    QVERIFY(!W("rub1")->isChecked());
    QVERIFY(fAudit->IsMissed(1));
    QCOMPARE(Image("tag1"), 4);
  }

  // Rub starts the row's timer at "0 s". Wash five seconds later keeps the same start time.
  // Releasing Rub leaves Wash holding the row, and the timer keeps running.
  void rubWashMissAndTheTimer()
  {
    Open();
    ChooseHCP(1, 1);
    Tap("m11");
    Tap("rub1");
    QVERIFY(fAudit->IsTimerRunning(1));
    QCOMPARE(W("timer1")->text(), QStringLiteral("0 s"));
    const TDateTime started = fAudit->GetTimerStartTime(1);

    Advance(5);
    Tap("wash1");
    QCOMPARE(fAudit->GetTimerStartTime(1), started);  // not restarted
    QVERIFY(W("rub1")->isChecked() && W("wash1")->isChecked());

    Tap("rub1");  // off: Wash still holds the row
    QVERIFY(!W("miss1")->isChecked());
    QVERIFY(!fAudit->IsMissed(1));
    QVERIFY(fAudit->IsTimerRunning(1));

    // With neither action left, the row goes back to missed. Both timer times return to 0 and the
    // caption shows the dashes again.
    Tap("wash1");  // off: nothing left, the row is missed
    QVERIFY(W("miss1")->isChecked());
    QVERIFY(fAudit->IsMissed(1));
    QCOMPARE(fAudit->GetTimerStartTime(1), 0.0);
    QCOMPARE(fAudit->GetTimerEndTime(1), 0.0);
    QCOMPARE(W("timer1")->text(), QStringLiteral("------"));
    QCOMPARE(Image("tag1"), 4);
  }

  // Moment 4 followed by Rub starts a timer. Times are TDateTime day fractions, so 7 seconds are 7
  // / SecsPerDay. One tick of the running timer then shows that value.
  void timerCountsAndFreezes()
  {
    Open();
    ChooseHCP(1, 1);
    Tap("m41");
    Tap("rub1");
    Advance(7);
    fScreen->updaterunningtimersTimer();
    QCOMPARE(W("timer1")->text(), ElapsedTimeText(7 / SecsPerDay, true));
    // Tapping the timer stops it and disables it. The duration rounds to 7 s, and a tick five
    // seconds later keeps the frozen caption.
    Tap("timer1");
    QVERIFY(!W("timer1")->isEnabled());
    const QString frozen = W("timer1")->text();
    QCOMPARE(frozen, ElapsedTimeText(fAudit->GetDuration(1), true));
    QCOMPARE(qRound(fAudit->GetDuration(1) * SecsPerDay), 7);
    Advance(5);
    fScreen->updaterunningtimersTimer();
    QCOMPARE(W("timer1")->text(), frozen);

    // moment 2 starts no timer; a tap on a timer never started records nothing
    Tap("m22");
    Tap("rub2");
    QVERIFY(!fAudit->IsTimerRunning(2));
    fScreen->SelectPage(1);
    QVERIFY(W("timer2")->isEnabled());
    const size_t before = fAudit->Transactions().size();
    Tap("timer2");
    QCOMPARE(fAudit->GetTimerEndTime(2), 0.0);
    QCOMPARE(fAudit->Transactions().size(), before);
  }

  // With ShowTimer 0, neither Rub nor Wash starts a timer. The timer button stays visible and
  // shows the dashes.
  void showTimerOffStartsNoTimer()
  {
    Open({{"Audit Configuration/ShowTimer", "0"}});
    ChooseHCP(1, 1);
    Tap("m11");
    Tap("rub1");
    Tap("wash1");
    QVERIFY(!fAudit->IsTimerRunning(1));
    QCOMPARE(W("timer1")->text(), QStringLiteral("------"));
    QVERIFY(!W("timer1")->isHidden());
  }

  // Page 2 is shown with its own empty row 1, so timer1 shows dashes there.
  void abandonedTimerStopsOnAnotherPage()
  {
    Open();
    ChooseHCP(1, 1);
    Tap("m11");
    Tap("rub1");
    const TDateTime started = fAudit->GetTimerStartTime(1);
    Tap("page2");
    QCOMPARE(fAudit->ActivePage(), 2);
    QCOMPARE(W("timer1")->text(), QStringLiteral("------"));
    // After 26 s and one tick, the page-1 timer has an end time. It lies 25 s after the start, and
    // page 1 later shows that duration with the button disabled.
    Advance(26);
    fScreen->updaterunningtimersTimer();
    QVERIFY(fAudit->GetTimerEndTime(1, 1) > 0);
    QCOMPARE(qRound((fAudit->GetTimerEndTime(1, 1) - started) * SecsPerDay), 25);
    Tap("page1");
    QCOMPARE(W("timer1")->text(), ElapsedTimeText(25 / SecsPerDay, true));
    fScreen->updaterunningtimersTimer();
    QVERIFY(!W("timer1")->isEnabled());
  }

  // Each page keeps its own group types and row states. Page 1 keeps Nurse with Rub, and page 2
  // keeps Physician with both Rub and Wash.
  void pageSwitchShowsEachPage()
  {
    Open();
    ChooseHCP(1, 1);
    Tap("m11");
    Tap("rub1");
    Tap("page2");
    QVERIFY(!W("m11")->isChecked());
    QCOMPARE(Style("page2"), QStringLiteral("buttonpressed"));
    QCOMPARE(Style("page1"), QStringLiteral("buttonnotpressednoborder"));
    QCOMPARE(W("hcptype1")->text(), QStringLiteral("Select an HCP ..."));
    ChooseHCP(1, 2);
    Tap("m21");
    Tap("rub1");
    Tap("wash1");
    Tap("page1");
    QVERIFY(W("m11")->isChecked() && W("rub1")->isChecked() && !W("wash1")->isChecked());
    QCOMPARE(W("hcptype1")->text(), QStringLiteral("Nurse"));
    Tap("page2");
    // both hand hygiene actions show on a row that has both
    QVERIFY(W("rub1")->isChecked() && W("wash1")->isChecked() && !W("miss1")->isChecked());
    QCOMPARE(Image("tag1"), 3);
    QCOMPARE(W("hcptype1")->text(), QStringLiteral("Physician"));
  }

  // Each row gives the page count passed to Init and the number of page buttons expected to show.
  // Counts outside 1 to 10 show ten buttons.
  void pagesOffered_data()
  {
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("shown");
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("10") << 10 << 10;
    QTest::newRow("0 means 10") << 0 << 10;
    QTest::newRow("11 means 10") << 11 << 10;
  }
  // Ctrl+3 always reaches page 3. Ctrl+0 goes to page 10 only when ten pages show. With three
  // pages it leaves page 3 active.
  void pagesOffered()
  {
    QFETCH(int, pages);
    QFETCH(int, shown);
    Open({}, pages);
    for (int k = 1; k <= 10; ++k)
      QCOMPARE(!W(QStringLiteral("page%1").arg(k))->isHidden(), k <= shown);
    // Ctrl+n switches only to an offered page
    QTest::keyClick(fScreen, Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(fAudit->ActivePage(), 3);
    QTest::keyClick(fScreen, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(fAudit->ActivePage(), shown == 10 ? 10 : 3);
  }

  // Sync method 0 shows the notes and scratch pads; methods 1 and 2 hide them.
  void syncMethodHidesNotesAndScratchPads_data()
  {
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("shown");
    QTest::newRow("server") << "0" << true;
    QTest::newRow("email") << "1" << false;
    QTest::newRow("standalone") << "2" << false;
  }
  // Sixteen rows each have a note button. Only the groups' first rows 1, 5, 9 and 13 carry a
  // scratch pad.
  void syncMethodHidesNotesAndScratchPads()
  {
    QFETCH(QString, method);
    QFETCH(bool, shown);
    Open({{"Sync/Method", method}});
    for (int i = 1; i <= 16; ++i)
      QCOMPARE(!W(QStringLiteral("note%1").arg(i))->isHidden(), shown);
    for (int h : {1, 5, 9, 13})
      QCOMPARE(!W<QPlainTextEdit>(QStringLiteral("scratchpad%1").arg(h))->isHidden(), shown);
  }

  // Lists the moment columns visible under each method. The two-moment method keeps only columns 1
  // and 4.
  void momentMethods_data()
  {
    QTest::addColumn<int>("method");
    QTest::addColumn<QList<int>>("visible");
    QTest::newRow("two") << int(mmTwo_Moments_Method) << QList<int>{1, 4};
    QTest::newRow("four") << int(mmFour_Moments_Method) << QList<int>{1, 2, 3, 4};
    QTest::newRow("five") << int(mmFive_Moments_Method) << QList<int>{1, 2, 3, 4, 5};
  }
  // Rows 1 and 13 stand for the first and last groups. Whatever the method, moment 1 of row 13
  // keeps its short caption and full tooltip.
  void momentMethods()
  {
    QFETCH(int, method);
    QFETCH(QList<int>, visible);
    Open({}, 10, TMomentMethod(method));
    for (int i : {1, 13})
      for (int k = 1; k <= 5; ++k)
        QCOMPARE(!W(QStringLiteral("m%1%2").arg(k).arg(i))->isHidden(), visible.contains(k));
    QCOMPARE(W("m113")->text(), QStringLiteral("BEF-PAT/ENV"));
    QCOMPARE(W("m113")->toolTip(), QStringLiteral("Before Initial Patient / Patient Environment Contact"));
  }

  // ShowMissed 0 hides all sixteen Miss buttons, and LabelRub renames the Rub caption. The tag
  // still goes to 4 for a moment without an action, but Miss is never pressed.
  void showMissedFalse()
  {
    Open({{"MissedRubWash/ShowMissed", "0"}, {"MissedRubWash/LabelRub", "Alcohol"}});
    for (int i = 1; i <= 16; ++i)
      QVERIFY(W(QStringLiteral("miss%1").arg(i))->isHidden());
    QCOMPARE(W("rub1")->text(), QStringLiteral("Alcohol"));
    ChooseHCP(1, 1);
    Tap("m11");
    QCOMPARE(Image("tag1"), 4);
    Tap("rub1");
    QCOMPARE(Image("tag1"), 3);
    QVERIFY(fAudit->GetWashState(1, wtRub));
    Tap("rub1");
    QCOMPARE(Image("tag1"), 4);
    QVERIFY(!W("miss1")->isChecked());
  }

  // For goal 50 with 10 completed in the configuration, the two moments tapped give 10 + 2 = 12,
  // so "12 of 50". Goal 0 hides the label.
  void auditTarget_data()
  {
    QTest::addColumn<QString>("goal");
    QTest::addColumn<QString>("text");
    QTest::newRow("goal 50") << "50" << "12 of 50";
    QTest::newRow("goal 0") << "0" << "";
  }
  // One tick of the running timer is run before the labels are read. Only the first 18 characters
  // of the counters label are compared, "Observations : 2 |", because the rest follows the clock.
  void auditTarget()
  {
    QFETCH(QString, goal);
    QFETCH(QString, text);
    Open({{"PCA10/Target", goal}});
    ChooseHCP(1, 1);
    Tap("m11");
    Tap("m12");
    fScreen->updaterunningtimersTimer();
    auto *target = W<QLabel>("audittarget");
    QCOMPARE(target->isHidden(), text.isEmpty());
    if (!text.isEmpty())
      QCOMPARE(target->text(), text);
    QCOMPARE(W<QLabel>("auditruntime")->text().left(18), QStringLiteral("Observations : 2 |"));
    QCOMPARE(W<QLabel>("FACILITYANDPCANAME")->text(), QStringLiteral("Audit (General Hospital | Ward 3)"));
  }

  // Check boxes in the pop-up store nothing until Done. After Done, the pressed style and checked
  // state of attr3 follow the stored attributes. Clearing both check boxes returns the button to
  // not pressed.
  void attributesAreStoredOnDone()
  {
    Open();
    ChooseHCP(1, 1);
    Tap("attr3");
    auto *popup = W<QWidget>("AttributePopup");
    QVERIFY(popup->isVisible());
    W<QCheckBox>("Gloves")->click();
    W<QCheckBox>("Rings")->click();
    QVERIFY(!fAudit->GloveSelected(3));  // nothing stored before Done
    Tap("Done");
    QVERIFY(popup->isHidden());
    QVERIFY(fAudit->GloveSelected(3) && fAudit->RingSelected(3));
    QVERIFY(!fAudit->NailSelected(3) && !fAudit->BraceletSelected(3));
    QCOMPARE(Style("attr3"), QStringLiteral("buttonpressed"));
    Tap("attr3");
    QVERIFY(W<QCheckBox>("Gloves")->isChecked() && !W<QCheckBox>("Nails")->isChecked());
    W<QCheckBox>("Gloves")->click();
    W<QCheckBox>("Rings")->click();
    Tap("Done");
    QCOMPARE(Style("attr3"), QStringLiteral("buttonnotpressed"));

    // the pressed state (what a screen reader reports) follows each page's attributes
    Tap("attr3");
    W<QCheckBox>("Nails")->click();
    Tap("Done");
    QVERIFY(W("attr3")->isChecked());
    Tap("page2");
    QVERIFY(!W("attr3")->isChecked());
    QCOMPARE(Style("attr3"), QStringLiteral("buttonnotpressed"));
    Tap("page1");
    QVERIFY(W("attr3")->isChecked());
    QCOMPARE(Style("attr3"), QStringLiteral("buttonpressed"));
  }

  // The drop-down holds its placeholder and the two configured notes, three items in all. With
  // typed text "Seen at bed 4", choosing item 2 stores the text, a newline and then "Interrupted
  // by a call". The note button then shows 8.
  void notesWithPredefinedNotes()
  {
    Open();
    ChooseHCP(1, 1);
    Tap("m12");
    QCOMPARE(Image("note2"), 7);
    Tap("note2");
    auto *popup = W<QWidget>("ObservationNotePopup");
    QVERIFY(popup->isVisible());
    auto *drop = W<QComboBox>("predefinedobservationdropdown");
    QCOMPARE(drop->count(), 3);
    QCOMPARE(drop->itemText(0), QStringLiteral("Choose a Note..."));
    W<QPlainTextEdit>("observationnote")->setPlainText("Seen at bed 4");
    drop->setCurrentIndex(2);
    Tap("observationnoteokbutton");
    QVERIFY(popup->isHidden());
    QCOMPARE(fAudit->GetNotes(2), QStringLiteral("Seen at bed 4\nInterrupted by a call"));
    QCOMPARE(Image("note2"), 8);

    // a predefined note chosen for an empty note is its first line
    Tap("m13");
    Tap("note3");
    QCOMPARE(W<QPlainTextEdit>("observationnote")->toPlainText(), QString());
    QCOMPARE(drop->currentIndex(), 0);
    drop->setCurrentIndex(1);
    Tap("observationnoteokbutton");
    QCOMPARE(fAudit->GetNotes(3), QStringLiteral("Gloves not changed"));

    // a page switch closes an open note panel, so the note cannot land on another page
    Tap("note2");
    QVERIFY(popup->isVisible());
    Tap("page2");
    QVERIFY(popup->isHidden());
  }

  // Only moment 1 has an action in the configuration, so its list holds "n/a" and that one action.
  // A moment-2 tap opens no list.
  void indicatorActionsAfterAMoment()
  {
    Open();
    ChooseHCP(1, 1);
    Tap("m11");
    auto *popup = W<QWidget>("IndicatorActionPopUp");
    QVERIFY(popup->isVisible());
    auto *list = W<QListWidget>("IndicatorActionsListBox");
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("n/a"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("Patient identified"));
    emit list->itemClicked(list->item(1));
    QVERIFY(popup->isHidden());
    Tap("m21");  // no action applies to moment 2
    QVERIFY(popup->isHidden());
  }

  // The comment panel toggles with the arrow style. The typed comment is stored when page 2 is
  // chosen. Moving to page 3 reloads the memo without adding a transaction.
  void commentAndScratchPadAreStored()
  {
    Open();
    Tap("commentToggle");
    QVERIFY(W<QWidget>("CommentTabControl")->isVisible());
    QCOMPARE(Style("commentToggle"), QStringLiteral("arrowdowntoolbutton"));
    W<QPlainTextEdit>("comment")->setPlainText("Busy morning");
    Tap("page2");  // the edit is stored before the page is left
    QCOMPARE(fAudit->Comment(), QStringLiteral("Busy morning"));
    const size_t before = fAudit->Transactions().size();
    Tap("page3");  // reloading the memo records nothing
    QCOMPARE(fAudit->Transactions().size(), before);
    QCOMPARE(W<QPlainTextEdit>("comment")->toPlainText(), QStringLiteral("Busy morning"));
    Tap("commentToggle");
    QVERIFY(W<QWidget>("CommentTabControl")->isHidden());
    QCOMPARE(Style("commentToggle"), QStringLiteral("arrowuptoolbutton"));
  }

  // Typing in a scratch pad is stored once, when the edit is finished, and
  // never lost: everything that reads or leaves the page stores it first.
  void scratchPadIsStoredOncePerFinishedEdit()
  {
    // Typing alone stores nothing. The first focus-out adds one scratch pad transaction whose
    // setting, item and page are the text, row 5 and page 1.
    Open();
    ChooseHCP(5, 1);
    QVERIFY(QTest::qWaitForWindowActive(fScreen));
    TypeInto("scratchpad5", "abc");
    QCOMPARE(W<QPlainTextEdit>("scratchpad5")->toPlainText(), QStringLiteral("abc"));
    QVERIFY(ScratchPadTransactions().isEmpty());
    QCOMPARE(fAudit->GetScratchPadNote(5), QString());

    W("m15")->setFocus();  // focus leaves the memo
    QTRY_VERIFY(!W<QPlainTextEdit>("scratchpad5")->hasFocus());
    auto stored = ScratchPadTransactions();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0]->Setting(), QStringLiteral("abc"));
    QCOMPARE(stored[0]->Item(), 5);
    QCOMPARE(stored[0]->Page(), 1);
    QCOMPARE(fAudit->GetScratchPadNote(5), QStringLiteral("abc"));

    // an edit that ends with the text it started from stores nothing
    TypeInto("scratchpad5", "d");
    QTest::keyClick(W<QPlainTextEdit>("scratchpad5"), Qt::Key_Backspace);
    W("m15")->setFocus();
    QTRY_VERIFY(!W<QPlainTextEdit>("scratchpad5")->hasFocus());
    QCOMPARE(ScratchPadTransactions().size(), 1);
  }

  // Each row names one way of leaving the pad with unfinished typing: a page shortcut, a page
  // button, the backup tick, the comment toggle, or Escape answered Yes.
  void scratchPadTypingIsStoredBeforeLeaving_data()
  {
    QTest::addColumn<QString>("action");
    for (const char *a : {"Ctrl+2", "page button", "autosave", "comment toggle", "Cancel"})
      QTest::newRow(a) << QString::fromLatin1(a);
  }

  // Whatever the way out, the typed text must be in the session exactly once, as a single
  // transaction.
  void scratchPadTypingIsStoredBeforeLeaving()
  {
    QFETCH(QString, action);
    Open();
    ChooseHCP(5, 1);
    Tap("m25");  // only rows with a result go into the audit file
    Tap("rub5");
    QVERIFY(QTest::qWaitForWindowActive(fScreen));
    TypeInto("scratchpad5", "abc");
    auto *pad = W<QPlainTextEdit>("scratchpad5");
    QVERIFY(pad->hasFocus());
    if (action == QLatin1String("Ctrl+2")) {
      QTest::keyClick(pad, Qt::Key_2, Qt::ControlModifier);
    } else if (action == QLatin1String("page button")) {
      Tap("page3");
    } else if (action == QLatin1String("autosave")) {
      // The backup copy is read into a separate audit object to show that the typing reached the
      // file.
      fScreen->backuptimerTimer();  // the tick after 300 s
      TAuditObj copy;
      copy.LoadFromStream(DataFile(".ruvoautosave"));
      QCOMPARE(copy.GetRecord(1, 5).ScratchPad, QStringLiteral("abc"));
    } else if (action == QLatin1String("comment toggle")) {
      Tap("commentToggle");
    } else {
      // Escape in the pad, answered Yes, closes the screen. fScreen becomes null, so the later
      // focus step is skipped.
      PreAnswer(QMessageBox::Yes);
      QTest::keyClick(pad, Qt::Key_Escape);
      QTRY_VERIFY(!fScreen);
    }
    QCOMPARE(fAudit->GetRecord(1, 5).ScratchPad, QStringLiteral("abc"));
    QCOMPARE(ScratchPadTransactions().size(), 1);
    // After a page change, the same memo shows the new page's empty pad. Coming back to page 1
    // brings "abc" back.
    if (action == QLatin1String("Ctrl+2") || action == QLatin1String("page button")) {
      QVERIFY(fAudit->ActivePage() != 1);
      QCOMPARE(pad->toPlainText(), QString());  // the new page's own scratch pad
      W("m15")->setFocus();
      Tap("page1");
      QCOMPARE(pad->toPlainText(), QStringLiteral("abc"));
    }
    if (fScreen) {
      W("m15")->setFocus();  // the edit ends later: nothing new to store
      QTRY_VERIFY(!pad->hasFocus());
    }
    QCOMPARE(ScratchPadTransactions().size(), 1);
  }

  // Ctrl+S with the question answered Yes accepts the dialog. The .ruvo file, read back, holds the
  // typed text with just one transaction.
  void scratchPadTypingIsInTheSavedFile()
  {
    Open();
    ChooseHCP(5, 1);
    Tap("m25");
    Tap("rub5");
    QVERIFY(QTest::qWaitForWindowActive(fScreen));
    TypeInto("scratchpad5", "abc");
    PreAnswer(QMessageBox::Yes);
    QTest::keyClick(W<QPlainTextEdit>("scratchpad5"), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(!fScreen);
    QCOMPARE(fResult, int(QDialog::Accepted));
    TAuditObj saved;
    saved.LoadFromStream(DataFile(".ruvo"));
    QCOMPARE(saved.GetRecord(1, 5).ScratchPad, QStringLiteral("abc"));
    QCOMPARE(ScratchPadTransactions().size(), 1);
  }

  // A short window keeps every group: the grid scrolls instead of leaving groups out.
  void shortWindowScrollsTheGroups()
  {
    // At 420 px high all four groups stay shown and the grid gets a scroll range. Scrolling to
    // moment 1 of row 16 puts its centre inside the viewport. At the design height of 808 the
    // range drops back to 0.
    Open({}, 10, mmFour_Moments_Method, QSize(1047, 420));
    for (const char *g : {"Group1", "Group2", "group3", "Group4"})
      QVERIFY2(!W<QWidget>(g)->isHidden(), g);
    auto *scroll = W<QScrollArea>("gridscroll");
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    scroll->ensureWidgetVisible(W("m116"));
    const QRect shown = scroll->viewport()->rect();
    QVERIFY(shown.contains(W("m116")->mapTo(scroll->viewport(), W("m116")->rect().center())));
    fScreen->resize(1047, 808);
    QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);  // the design size holds all four
  }

  // At the design size with the comment panel open and at the window's minimum
  // size every caption is whole, long HCP names are cut with "…", and the
  // footer's counters stay clear of the page buttons.
  void everyCaptionIsWhole_data()
  {
    // Each row gives a window size and whether the comment panel is open. 200×200 is smaller than
    // any minimum, so the window ends at its minimum size.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("comment");
    QTest::newRow("design size, comment open") << QSize(1047, 808) << true;
    QTest::newRow("minimum size") << QSize(200, 200) << false;
    QTest::newRow("minimum size, comment open") << QSize(200, 200) << true;
  }
  // HCP2 is renamed so that group 2's type button has to cut a long name.
  void everyCaptionIsWhole()
  {
    QFETCH(QSize, size);
    QFETCH(bool, comment);
    const QString longName = QStringLiteral("Registered Nurse Practitioner, Intensive Care Unit");
    Open({{"HCP2/Name", longName}}, 10, mmFive_Moments_Method, size);
    ChooseHCP(1, 1);
    ChooseHCP(5, 2);
    if (comment)
      Tap("commentToggle");
    QApplication::processEvents();
    QVERIFY(fScreen->width() >= fScreen->minimumWidth() && fScreen->height() >= fScreen->minimumHeight());
    if (size.width() < 400)
      QCOMPARE(fScreen->size(), fScreen->minimumSize());
    // A caption is whole when the button has its text width plus 6: 2 px of padding and 1 px of
    // border on each side, 2·2 + 2·1.
    auto whole = [](QAbstractButton *b) {
      return b->width() >= b->fontMetrics().horizontalAdvance(b->text()) + 6;
    };
    // Checks ten controls on each of sixteen rows, 160 buttons in all, and names any that is too
    // narrow.
    for (int i = 1; i <= 16; ++i) {
      for (const QString &n : {QStringLiteral("m1%1"), QStringLiteral("m2%1"), QStringLiteral("m3%1"),
                               QStringLiteral("m4%1"), QStringLiteral("m5%1"), QStringLiteral("miss%1"),
                               QStringLiteral("rub%1"), QStringLiteral("wash%1"), QStringLiteral("attr%1"),
                               QStringLiteral("timer%1")}) {
        QPushButton *b = W(n.arg(i));
        QVERIFY2(whole(b), qPrintable(QStringLiteral("%1 \"%2\" is %3 wide").arg(b->objectName(), b->text()).arg(b->width())));
      }
    }
    // Every group must stay shown and be as tall as Group1.
    for (const char *g : {"Group1", "Group2", "group3", "Group4"}) {
      QVERIFY2(!W<QWidget>(g)->isHidden(), g);
      QCOMPARE(W<QWidget>(g)->height(), W<QWidget>("Group1")->height());
    }
    QCOMPARE(W("hcptype1")->text(), QStringLiteral("Nurse"));
    // The accessible name always keeps the full type name. The caption is either that name or ends
    // in "…" (U+2026), and it must fit its button.
    QPushButton *type = W("hcptype5");
    QCOMPARE(type->accessibleName(), longName);
    QVERIFY(type->text() == longName || type->text().endsWith(QChar(0x2026)));
    QVERIFY(type->fontMetrics().horizontalAdvance(type->text()) <= type->width());
    // The counters label must start right of page10's right edge, and its text must fit its own
    // width.
    auto *counters = W<QLabel>("auditruntime");
    QVERIFY(counters->geometry().left() > W("page10")->geometry().right());
    QVERIFY(counters->fontMetrics().horizontalAdvance(counters->text()) <= counters->width());
  }

  // On a tablet the row controls are touch targets; the letter is a label;
  // disabled controls are plainly grey; no empty band sits above the groups.
  void touchTargetsAndGreyedControls()
  {
    // Every listed row control must be at least 40 px high, and the letter must be a label.
    Open();  // the configuration's device is a tablet
    for (const char *n : {"m11", "miss1", "rub1", "wash1", "attr1", "timer1", "note1", "hcptype1"})
      QVERIFY2(W(n)->height() >= 40, n);
    QVERIFY(W<QLabel>("hcp1"));
    ChooseHCP(1, 1);
    // Samples one pixel at the horizontal middle, 3 px below the top edge. The enabled moment must
    // be white there. The disabled one must be grey: lightness under 240 and saturation under 40.
    auto face = [](QWidget *w) { return w->grab().toImage().pixelColor(w->width() / 2, 3); };
    const QColor enabled = face(W("m11"));
    const QColor disabled = face(W("m15"));
    QCOMPARE(enabled, QColor(Qt::white));
    QVERIFY2(disabled.lightness() < 240 && disabled.hslSaturation() < 40, qPrintable(disabled.name()));
    // The disabled caption colour must differ from this fixed colour, and Group1 may start at most
    // 4 px from the top.
    QVERIFY(W("m15")->palette().color(QPalette::Disabled, QPalette::ButtonText) != QColor(0x00, 0x7A, 0xFF));
    QVERIFY(W<QWidget>("Group1")->y() <= 4);
  }

  // The screen runs a 1000 ms refresh timer and a 300000 ms (300 s) backup timer.
  void autosaveCycle()
  {
    Open();
    QVERIFY(fScreen->RunningTimer()->isActive());
    QCOMPARE(fScreen->RunningTimer()->interval(), 1000);
    QTimer *backup = fScreen->BackupTimer();
    QVERIFY(backup->isActive());
    QCOMPARE(backup->interval(), 300000);
    QVERIFY(!QFile::exists(DataFile(".ruvoautosave")));
    // The first backup tick writes the .ruvoautosave copy, stamps LastSaved with the pinned clock
    // and shortens the period to 3000 ms. The next tick goes back to 300000 ms without writing.
    fScreen->backuptimerTimer();  // the tick after 300 s
    QVERIFY(QFile::exists(DataFile(".ruvoautosave")));
    QCOMPARE(backup->interval(), 3000);
    QCOMPARE(fScreen->LastSaved(), Now());
    QFile::remove(DataFile(".ruvoautosave"));
    fScreen->backuptimerTimer();  // 3 s later: back to the long period, no save
    QCOMPARE(backup->interval(), 300000);
    QVERIFY(!QFile::exists(DataFile(".ruvoautosave")));
  }

  // Answering No to the stop question leaves the screen open and writes no .ruvo. qWait(10) lets
  // pending events run before the check.
  void saveWritesAuditAndSyncFileAndRemovesAutosave()
  {
    Open();
    ChooseHCP(1, 1);
    Tap("m11");
    Tap("rub1");
    fScreen->backuptimerTimer();
    QVERIFY(QFile::exists(DataFile(".ruvoautosave")));

    PreAnswer(QMessageBox::No);
    Tap("stopButton");
    QTest::qWait(10);
    QVERIFY(fScreen);
    QVERIFY(!QFile::exists(DataFile(".ruvo")));

    // Ctrl+S answered Yes accepts the dialog. It writes the audit and the .larkspen sync file and
    // removes the backup. One audit is then waiting to sync, and the row timer is stopped.
    PreAnswer(QMessageBox::Yes);
    QTest::keyClick(fScreen, Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(!fScreen);
    QCOMPARE(fResult, int(QDialog::Accepted));
    QCOMPARE(Asked().last(), QStringLiteral("Do you want to stop and save this session ?"));
    QVERIFY(QFile::exists(DataFile(".ruvo")));
    QVERIFY(QFile::exists(DataFile(".larkspen")));
    QVERIFY(!QFile::exists(DataFile(".ruvoautosave")));
    QCOMPARE(fAudit->GetAuditsToSync(), 1);
    QVERIFY(!fAudit->IsTimerRunning(1));
  }

  // A final save whose sync file cannot be made keeps the screen open and the
  // autosave copy; once the fault is gone the next Save goes through.
  void failedSyncFileKeepsTheScreenOpen()
  {
    // A directory made at the sync file's path makes that write fail.
    Open();
    ChooseHCP(1, 1);
    Tap("m11");
    fScreen->backuptimerTimer();
    QVERIFY(QFile::exists(DataFile(".ruvoautosave")));
    QVERIFY(QDir().mkpath(DataFile(".larkspen")));  // a folder where the sync file goes

    // Two answers are queued: Yes to the stop question and Ok to the error. Waiting for
    // PendingAnswers to reach 0 shows both were used. The screen stays open with fResult still -1
    // and the backup kept.
    PreAnswer(QMessageBox::Yes);
    PreAnswer(QMessageBox::Ok);
    Tap("stopButton");
    QTRY_COMPARE(PendingAnswers(), 0);
    QTest::qWait(10);
    QVERIFY(fScreen);
    QCOMPARE(fResult, -1);
    QVERIFY(Asked().last().startsWith(QStringLiteral("The session could not be saved: ")));
    QVERIFY(QFile::exists(DataFile(".ruvoautosave")));

    // With the directory removed, a second Stop writes the audit and sync file and removes the
    // backup.
    QVERIFY(QDir(DataFile(".larkspen")).removeRecursively());
    PreAnswer(QMessageBox::Yes);
    Tap("stopButton");
    QTRY_VERIFY(!fScreen);
    QCOMPARE(fResult, int(QDialog::Accepted));
    QVERIFY(QFile::exists(DataFile(".ruvo")));
    QVERIFY(QFile::exists(DataFile(".larkspen")));
    QVERIFY(!QFile::exists(DataFile(".ruvoautosave")));
  }

  // An audit file that cannot be written: no sync file is made and the screen stays open.
  void failedAuditFileKeepsTheScreenOpen()
  {
    // PELMO_DATA_DIR points at a plain file, so the audit file cannot be written. The variable is
    // set back once both answers are used.
    Open();
    ChooseHCP(1, 1);
    Tap("m11");
    // A data directory that is a plain file: the audit file cannot be written.
    QFile blocker(DataPath(QStringLiteral("not-a-folder")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("PELMO_DATA_DIR", QFile::encodeName(blocker.fileName()));
    PreAnswer(QMessageBox::Yes);
    PreAnswer(QMessageBox::Ok);
    Tap("stopButton");
    QTRY_COMPARE(PendingAnswers(), 0);
    QTest::qWait(10);
    qputenv("PELMO_DATA_DIR", QFile::encodeName(DataDir()));
    QVERIFY(fScreen);
    QCOMPARE(fResult, -1);
    QVERIFY(Asked().last().startsWith(QStringLiteral("The session could not be saved: ")));
    // No log line about the sync file shows that a failed audit write stops before the sync file
    // is tried.
    for (const QString &line : fAudit->Log())
      QVERIFY2(!line.startsWith(QStringLiteral("Error generating sync file")), qPrintable(line));
  }

  // Captions longer than the design widths widen their buttons instead of being cut off.
  void rowButtonsShowTheirWholeCaption()
  {
    // A long Wash label and all five moment columns are checked on the first and last rows, 1 and
    // 16.
    Open({{"MissedRubWash/LabelWash", "Soap and water"}}, 10, mmFive_Moments_Method);
    for (int i : {1, 16}) {
      QStringList names;
      for (int k = 1; k <= 5; ++k)
        names << QStringLiteral("m%1%2").arg(k).arg(i);
      names << QStringLiteral("miss%1").arg(i) << QStringLiteral("rub%1").arg(i) << QStringLiteral("wash%1").arg(i);
      for (const QString &n : names) {
        QPushButton *b = W(n);
        // the text, the style's padding (2 each side) and border (1 each side)
        QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()) + 6,
                 qPrintable(QStringLiteral("%1 \"%2\" is %3 wide").arg(n, b->text()).arg(b->width())));
      }
    }
    QCOMPARE(W("wash1")->text(), QStringLiteral("Soap and water"));
  }

  // A group's type and scratch pad go with any row of the group that counts,
  // also when the group's first row holds no observation.
  void groupDataIsSavedWhenItsFirstRowIsEmpty()
  {
    // Group 1 gets Physician, but only row 2 holds moment 1 and Rub, so row 1 has no observation.
    Open();
    ChooseHCP(1, 2);  // Physician
    Tap("m12");
    Tap("rub2");
    QVERIFY(QTest::qWaitForWindowActive(fScreen));
    TypeInto("scratchpad1", "night shift, bed 4");
    PreAnswer(QMessageBox::Yes);
    QTest::keyClick(W<QPlainTextEdit>("scratchpad1"), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(WindowGone());
    QCOMPARE(fResult, int(QDialog::Accepted));

    // the audit file: the group's first row as a record of its own
    TAuditObj saved;
    // Row 1 is saved as a record with the group's type 2 and the scratch pad. Row 2 holds the
    // moment and Rub, and it is the one completed observation.
    QVERIFY(saved.LoadFromStream(DataFile(".ruvo")).Loaded);
    QCOMPARE(saved.GetRecord(1, 1).HCP, 2);
    QCOMPARE(saved.GetHCPType(1, 2), 2);
    QCOMPARE(saved.GetScratchPadNote(1, 1), QStringLiteral("night shift, bed 4"));
    QVERIFY(saved.GetRecord(1, 2).AFTPAT == false && saved.GetRecord(1, 2).BEFPAT);
    QVERIFY(saved.GetRecord(1, 2).RUB);
    QCOMPARE(saved.CompletedObservations(), 1);

    // the sync file: the first row's data row carries the type, its scratch pad section the text
    QFile sync(DataFile(".larkspen"));
    QVERIFY(sync.open(QIODevice::ReadOnly));
    TIniDocument doc;
    doc.SetText(QString::fromLatin1(sync.readAll()));
    // provider | letter | moment 1 | ...
    const QRegularExpression head(QStringLiteral("^2\\|\\d+\\|0\\|")), observed(QStringLiteral("^2\\|\\d+\\|1\\|"));
    QVERIFY(head.match(doc.ReadString("Data", "1:1", "")).hasMatch());
    QVERIFY(observed.match(doc.ReadString("Data", "1:2", "")).hasMatch());
    // The scratch pad section of page 1, row 1 holds one value, the typed text under key 0. The
    // header counts one observation.
    QCOMPARE(doc.ReadSectionValues("ScratchPad1:1"), QStringList{QStringLiteral("0=night shift, bed 4")});
    QCOMPARE(doc.ReadString("Header", "Total", ""), QStringLiteral("1"));

    // the summary of the saved file names the type and shows the scratch pad
    const QString summary = BuildAuditSummary(&saved);
    QVERIFY(summary.contains(QStringLiteral("Physician")));
    QVERIFY(summary.contains(QStringLiteral("night shift, bed 4")));
    QVERIFY(!summary.contains(QStringLiteral("Select an HCP")));
  }

  void cancelChangesNoFile()
  {
    // The first Escape only closes the indicator list that moment 1 opened. The second, answered
    // Yes, rejects the dialog without adding any file to the data directory, and the backup
    // written before stays.
    Open();
    ChooseHCP(1, 1);
    Tap("m11");
    fScreen->backuptimerTimer();
    const QStringList before = QDir(DataDirectoryPath()).entryList(QDir::Files);
    QTest::keyClick(fScreen, Qt::Key_Escape);  // closes the indicator list the moment opened
    QVERIFY(W<QWidget>("IndicatorActionPopUp")->isHidden());
    PreAnswer(QMessageBox::Yes);
    QTest::keyClick(fScreen, Qt::Key_Escape);  // asks like Cancel does
    QTRY_VERIFY(!fScreen);
    QCOMPARE(fResult, int(QDialog::Rejected));
    QCOMPARE(Asked().last(), QStringLiteral("Are You sure ? All Observation Data will be lost."));
    QCOMPARE(QDir(DataDirectoryPath()).entryList(QDir::Files), before);
    QVERIFY(QFile::exists(DataFile(".ruvoautosave")));
  }

  // Every push button and memo must have an accessible name. Every named button whose name starts
  // with neither "tag" nor "hcp" must take Tab focus. This also skips the type buttons, which are
  // checked one by one below.
  void everyControlIsNamedAndReachable()
  {
    Open();
    ChooseHCP(1, 1);
    for (QPushButton *b : fScreen->findChildren<QPushButton *>()) {
      QVERIFY2(!b->accessibleName().isEmpty(), qPrintable(b->objectName()));
      const QString n = b->objectName();
      if (!n.startsWith(QLatin1String("tag")) && !n.startsWith(QLatin1String("hcp")) && !n.isEmpty())
        QVERIFY2(b->focusPolicy() & Qt::TabFocus, qPrintable(n));
    }
    for (QPlainTextEdit *e : fScreen->findChildren<QPlainTextEdit *>()) {
      QVERIFY2(!e->accessibleName().isEmpty(), qPrintable(e->objectName()));
      QVERIFY(e->tabChangesFocus());
    }
    QCOMPARE(W("note3")->accessibleName(), QStringLiteral("Note, row 3"));
    Tap("m13");
    QCOMPARE(W("tag3")->accessibleName(), QStringLiteral("Result, row 3"));
    QCOMPARE(W("tag3")->accessibleDescription(), QStringLiteral("Failed"));
    QCOMPARE(W("note3")->accessibleDescription(), QStringLiteral("No note"));

    // Tab runs header, groups (type, scratch pad, rows), comment, footer
    W<QWidget>("CommentTabControl")->show();
    const QStringList order = {"stopButton", "cancelButton", "hcptype1", "scratchpad1", "m11", "note1", "m12",
                               "hcptype5", "m113", "note16", "comment", "commentToggle", "page1", "page10"};
    QList<QWidget *> chain;
    for (QWidget *w = fScreen->nextInFocusChain(); w != fScreen; w = w->nextInFocusChain())
      chain << w;
    for (int n = 0; n < order.size(); ++n) {
      QVERIFY2(chain.contains(W<QWidget>(order[n])), qPrintable(order[n]));
      if (n > 0)
        QVERIFY2(chain.indexOf(W<QWidget>(order[n - 1])) < chain.indexOf(W<QWidget>(order[n])), qPrintable(order[n]));
    }
    W<QWidget>("CommentTabControl")->hide();
    QCOMPARE(W<QPlainTextEdit>("scratchpad5")->accessibleName(), QStringLiteral("Scratchpad, provider 2"));
    QCOMPARE(W("hcptype1")->accessibleName(), QStringLiteral("Nurse"));
    QVERIFY(W("hcptype1")->focusPolicy() & Qt::TabFocus);

    // the HCP type of a group chosen with the keyboard alone
    W("hcptype5")->setFocus();
    QTest::keyClick(W("hcptype5"), Qt::Key_Space);
    auto *list = W<QListWidget>("hcplist");
    QVERIFY(list->isVisible() && list->hasFocus());
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(W<QWidget>("hcptypepopup")->isHidden());
    QCOMPARE(fAudit->GetHCP(5), 2);
    QVERIFY(W("hcptype5")->hasFocus());
  }

  // Counts the session's transactions of one action. It takes an argument, so QTest does not run
  // it as a test.
  int Transactions(TAuditAction action) const
  {
    int n = 0;
    for (const auto &t : fAudit->Transactions())
      n += t->Action() == action ? 1 : 0;
    return n;
  }

  // The session comment is one transaction per finished edit, not one per keystroke.
  void commentIsStoredOncePerFinishedEdit()
  {
    // Typing the comment adds no transaction until focus leaves the memo. Then one is stored.
    Open();
    QVERIFY(QTest::qWaitForWindowActive(fScreen));
    Tap("commentToggle");
    const QString text = QStringLiteral("Busy morning, two admissions and a transfer");
    TypeInto("comment", text);
    QCOMPARE(Transactions(aaComment), 0);
    W("page1")->setFocus();  // focus leaves the memo
    QTRY_VERIFY(!W<QPlainTextEdit>("comment")->hasFocus());
    QCOMPARE(fAudit->Comment(), text);
    QCOMPARE(Transactions(aaComment), 1);
    // typing still going on when the session is saved is stored first
    ChooseHCP(1, 1);
    Tap("m11");
    TypeInto("comment", "!");
    PreAnswer(QMessageBox::Yes);
    QTest::keyClick(W<QPlainTextEdit>("comment"), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(WindowGone());
    TAuditObj saved;
    QVERIFY(saved.LoadFromStream(DataFile(".ruvo")).Loaded);
    QCOMPARE(saved.Comment(), text + QStringLiteral("!"));
    QCOMPARE(Transactions(aaComment), 2);
  }

  // A note is for an observation of a provider: the button waits for the group's type.
  void noteWaitsForTheGroupsType()
  {
    // Note buttons stay disabled in every group without a type. Nurse for group 1 enables rows 1
    // to 4 but not row 5, and the placeholder disables them again.
    Open();
    for (int i : {1, 4, 5, 16})
      QVERIFY(!W(QStringLiteral("note%1").arg(i))->isEnabled());
    ChooseHCP(1, 1);
    for (int i = 1; i <= 4; ++i)
      QVERIFY(W(QStringLiteral("note%1").arg(i))->isEnabled());
    QVERIFY(!W("note5")->isEnabled());
    ChooseHCP(1, 0);  // the placeholder takes the type away again
    QVERIFY(!W("note1")->isEnabled());
  }

  // A screen reader's press and toggle actions do what a tap does: the session
  // changes with the button, pages switch, pop-ups open.
  void screenReaderActionsActLikeATap()
  {
    // Screen reader press and toggle actions must change the session as a tap does. Rub after the
    // moment gives tag 3, and Miss then releases Rub.
    const QString toggle = QAccessibleActionInterface::toggleAction();
    const QString press = QAccessibleActionInterface::pressAction();
    Open();
    QVERIFY(AccessibleAction("hcptype1", press));
    QVERIFY(W<QWidget>("hcptypepopup")->isVisible());
    emit W<QListWidget>("hcplist")->itemClicked(W<QListWidget>("hcplist")->item(1));
    QVERIFY(AccessibleAction("m11", toggle));
    QVERIFY(fAudit->GetMomentState(1, 1));
    QVERIFY(W("m11")->isChecked());
    QCOMPARE(Image("tag1"), 4);
    QVERIFY(AccessibleAction("rub1", toggle));
    QVERIFY(fAudit->GetWashState(1, wtRub));
    QCOMPARE(Image("tag1"), 3);
    QVERIFY(AccessibleAction("miss1", toggle));
    QVERIFY(fAudit->IsMissed(1));
    QVERIFY(!W("rub1")->isChecked());
    // A press on moment 1 of row 2 sets it, and the next tap clears it again.
    QVERIFY(AccessibleAction("m21", press));
    QVERIFY(fAudit->GetMomentState(1, 2));
    // the next tap clears what was set
    Tap("m21");
    QVERIFY(!fAudit->GetMomentState(1, 2));
    QVERIFY(!W("m21")->isChecked());
    // The toggle opens the attribute pop-up, but the button stays unchecked because no attributes
    // are stored.
    QVERIFY(AccessibleAction("attr1", toggle));
    QVERIFY(W<QWidget>("AttributePopup")->isVisible());
    QVERIFY(!W("attr1")->isChecked());  // shows the stored attributes
    // On page 2, group 1 has no type, so m11 is disabled and offers no toggle action.
    QVERIFY(AccessibleAction("page2", toggle));
    QCOMPARE(fAudit->ActivePage(), 2);
    QVERIFY(W("page2")->isChecked() && !W("page1")->isChecked());
    QVERIFY(!W("m11")->isChecked());
    // a disabled button offers no action
    QVERIFY(!AccessibleActions("m11").contains(toggle));
  }

  // Escape closes the open pop-up first; the discard question defaults to No.
  void escapeClosesAnOpenPopupFirst_data()
  {
    // Each row names one pop-up, opened by the tap below that matches it.
    QTest::addColumn<QString>("popup");
    for (const char *p : {"hcptypepopup", "IndicatorActionPopUp", "ObservationNotePopup", "AttributePopup"})
      QTest::newRow(p) << QString::fromLatin1(p);
  }
  void escapeClosesAnOpenPopupFirst()
  {
    QFETCH(QString, popup);
    Open();
    ChooseHCP(1, 1);
    if (popup == QLatin1String("hcptypepopup"))
      Tap("hcptype1");
    else if (popup == QLatin1String("IndicatorActionPopUp"))
      Tap("m11");
    else if (popup == QLatin1String("ObservationNotePopup"))
      Tap("note2");
    else
      Tap("attr3");
    QVERIFY(W<QWidget>(popup)->isVisible());
    // Escape goes to the focused widget, or to the screen when nothing has focus. It must close
    // the pop-up without asking anything.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : fScreen.data(), Qt::Key_Escape);
    QVERIFY(W<QWidget>(popup)->isHidden());
    QVERIFY(Asked().isEmpty());
    QVERIFY(fScreen->isVisible());

    // With no pop-up open, Escape asks the discard question. Answering No keeps the screen and
    // leaves fResult at -1.
    QTest::keyClick(fScreen, Qt::Key_Escape);
    QCOMPARE(Asked().value(0), QStringLiteral("Are You sure ? All Observation Data will be lost."));
    QVERIFY(AnswerOpenQuestion(QStringLiteral("Are You sure ? All Observation Data will be lost."), QMessageBox::No, QMessageBox::No));
    QVERIFY(fScreen);
    QCOMPARE(fResult, -1);
  }

  // Saving a session without any observation is asked about first, default No.
  void savingAnEmptySessionAsksFirst()
  {
    // Stop with no observation asks first. No writes nothing, and Yes saves an empty .ruvo and
    // closes the screen.
    Open();
    Tap("stopButton");
    QCOMPARE(Asked().value(0), QStringLiteral("No observation has been recorded. Save an empty audit?"));
    QVERIFY(AnswerOpenQuestion(QStringLiteral("No observation has been recorded. Save an empty audit?"), QMessageBox::No, QMessageBox::No));
    QVERIFY(fScreen);
    QVERIFY(!QFile::exists(DataFile(".ruvo")));
    PreAnswer(QMessageBox::Yes);
    Tap("stopButton");
    QTRY_VERIFY(WindowGone());
    QVERIFY(QFile::exists(DataFile(".ruvo")));
  }

  // A second tap on a moment closes the indicator list it opened.
  void clearingAMomentClosesItsIndicatorList()
  {
    // The second tap clears moment 1 of row 1 and hides the list that the first tap opened.
    Open();
    ChooseHCP(1, 1);
    Tap("m11");
    QVERIFY(W<QWidget>("IndicatorActionPopUp")->isVisible());
    Tap("m11");
    QVERIFY(W<QWidget>("IndicatorActionPopUp")->isHidden());
    QVERIFY(!fAudit->GetMomentState(1, 1));
  }

  // The timer tells screen readers what it shows.
  void timerTellsItsTime()
  {
    // The description moves from no time to "Running:" with 7 s after a tick, then to "Recorded:"
    // once tapped. A page round trip keeps it.
    Open();
    ChooseHCP(1, 1);
    QCOMPARE(W("timer1")->accessibleDescription(), QStringLiteral("No hand hygiene time"));
    Tap("m41");
    Tap("rub1");
    Advance(7);
    fScreen->updaterunningtimersTimer();
    const QString seven = ElapsedTimeText(7 / SecsPerDay, true);
    QCOMPARE(W("timer1")->accessibleDescription(), QStringLiteral("Running: ") + seven);
    Tap("timer1");
    QCOMPARE(W("timer1")->accessibleDescription(), QStringLiteral("Recorded: ") + seven);
    Tap("page2");
    Tap("page1");
    QCOMPARE(W("timer1")->accessibleDescription(), QStringLiteral("Recorded: ") + seven);
  }

  // Each row gives a text and the ARGB the screen must read from it. Blanks and lower case are
  // accepted, and eight digits are read with alpha first. Anything else gives opaque red
  // 0xFFFF0000.
  void colorFromText_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("argb");
    QTest::newRow("#rrggbb") << "#3366CC" << 0xFF3366CCu;
    QTest::newRow("blanks, lower case") << "  #00ff00 " << 0xFF00FF00u;
    QTest::newRow("aarrggbb") << "80FF0000" << 0x80FF0000u;
    QTest::newRow("not hex") << "blue" << 0xFFFF0000u;
    QTest::newRow("empty") << "" << 0xFFFF0000u;
    QTest::newRow("too long") << "#1234567890" << 0xFFFF0000u;
  }
  // Compares the full rgba value, so alpha counts too: "80FF0000" must keep alpha 0x80.
  void colorFromText()
  {
    QFETCH(QString, text);
    QFETCH(uint, argb);
    QCOMPARE(Truvoauditscreen::ColorFromText(text).rgba(), argb);
  }
};

// Creates the application and runs every private slot without arguments in turn. The moc include
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestHandHygieneAuditScreen)
#include "tst_handhygieneauditscreen.moc"
