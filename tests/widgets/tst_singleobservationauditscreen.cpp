// The phone audit screen driven by object name against a real TAuditObj.
#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include "docs/phonedemo.h"
#include "foundation/datetimeunit.h"
#include "model/ruvoobjectunit.h"
#include "screens/ruvosingleobservationauditscreen.h"
#include "screens/screenkit.h"
#include "support/configbuilder.h"
#include "widgets/widgettestbase.h"

namespace {

// A new-layout configuration: three HCP types (the third with a colour that is
// not one), one facility with one unit (goal 50, 10 observed before), moment 2
// without and moment 3 with a numeric abbreviation, two predefined notes.
testenv::TConfigBuilder Config(int momentMethod, bool showMissed, bool withHCPTypes = true)
{
  // Builds the configuration text that Open writes before the audit object is created. Every test
  // that reads the session page or the observation record relies on these values. Auditor 12 is
  // both the selected and the stored auditor, and the session page is expected to show its short
  // name rather than the full name.
  testenv::TConfigBuilder config;
  config.Selections(0, 0, 0)
      .Set("Appliance", "MomentMethod", momentMethod)
      .Set("Appliance", "DeviceType", 1)
      .Set("Options", "AllowDelete", 0)
      .Auditor(12, "alice")
      .Set("AUD12", "Fullname", "Alice Example");
  // When withHCPTypes is false, the audit's HCP type list holds only its placeholder entry, and
  // the HCP grid on the screen stays empty. Provider indices 11, 12 and 13 are the values stored
  // in a record's HCP field, so a saved record names Nurse as 11 and Physician as 12.
  if (withHCPTypes)
    config.HCPType(1, "Nurse", 11)
        .Set("HCP1", "Color", "#00AA00")
        .HCPType(2, "Physician", 12)
        .Set("HCP2", "Color", "#0000FF")
        .HCPType(3, "Therapist", 13)
        .Set("HCP3", "Color", "teal");
  // Facility 5 holds unit 7. The unit's Target and Completed appear on the session page as "10 of
  // 50", and the completed part grows by one for each observation that counts. Moment 2 has an
  // empty abbreviation and moment 3 has a numeric one, so the screen falls back to its default
  // abbreviations for both. The notes are listed in key order.
  return config.Set("FACILITIES", "5", "North")
      .Unit(7, "ICU", 5)
      .Set("PCA7", "Target", 50)
      .Set("PCA7", "Completed", 10)
      .Moment(1, "BEF-PAT", "Before patient contact")
      .Moment(2, "")
      .Moment(3, "3")
      .Moment(4, "AFT-PAT")
      .Moment(5, "AFT-ENV")
      .Set("MissedRubWash", "ShowMissed", showMissed ? 1 : 0)
      .Set("MissedRubWash", "LabelRub", "Hand Rub")
      .Set("Notes", "1", "Wore gloves")
      .Set("Notes", "2", "Jewellery seen");
}

// the pinned clock of the fixture as a TDateTime (made when asked: the date unit is ready by then)
TDateTime PinnedTime() { return EncodeDateTime(2026, 3, 14, 8, 5, 9, 0); }

}  // namespace

// Drives the single-observation screen only through object names, taps, keys and accessibility
// actions. Each check is made against the TAuditObj the screen writes to and the files that
// closing the session leaves in the fixture's data directory.
class TestSingleObservationScreen : public TWidgetTestBase {
  Q_OBJECT

private:
  // Owned here and handed to the screen as a raw pointer, so the audit must outlive the screen.
  // cleanup releases it only after the screen is confirmed gone.
  std::unique_ptr<TAuditObj> fAudit;
  // QPointer becomes null when the screen deletes itself. closeSessionSavesAndEnds and cleanup use
  // this to observe the deletion.
  QPointer<Tsingleobservationauditscreen> fScreen;
  // Counts calls of the completed-audit callback. Open resets it, so each test sees only the calls
  // from its own session.
  int fCompletedCalls = 0;
  // Never reset, so each Open in a run gets a new session name and file name.
  // showFillsTheSessionPage expects "PhoneSession1" because it is the first test slot that calls
  // Open.
  int fSessionNo = 0;

  // A fresh data directory and session, as the main window prepares it, and the screen shown on it.
  void Open(int momentMethod = mmFour_Moments_Method, bool showMissed = true, bool withHCPTypes = true)
  {
    // The configuration must be written before the TAuditObj is made, because the audit takes its
    // HCP types, moments and unit from it.
    StartFixture();
    QVERIFY(WriteConfiguration(Config(momentMethod, showMissed, withHCPTypes).Text()));
    fAudit = std::make_unique<TAuditObj>();
    TNewSession session = fAudit->NewSessionDefaults();
    session.Auditor = fAudit->Auditor();  // the stored one, none included
    // Overrides the default so the session's method matches the configuration's MomentMethod.
    // momentSwitches depends on this match to see two, four or five switches.
    session.MomentMethod = static_cast<TMomentMethod>(momentMethod);
    // Zero is the session's auto-stop duration. attributesCommentAndReset later expects a saved
    // record's TimerStart to be 0.
    session.AutoStopDuration = 0;
    session.SessionName = QStringLiteral("PhoneSession%1").arg(++fSessionNo);
    fAudit->StartSession(session);
    fCompletedCalls = 0;
    // The screen is created without a parent. It is reached only through fScreen, and it must be
    // destroyed by the fixture or by its own close.
    fScreen = new Tsingleobservationauditscreen;
    fScreen->Init(fAudit.get());
    // The callback checks that the screen reports itself as sender, then counts the call. Tests
    // compare fCompletedCalls to see whether a close really completed the audit.
    fScreen->SetOnCompletedAudit([this](QObject *sender) {
      QCOMPARE(sender, static_cast<QObject *>(fScreen.data()));
      ++fCompletedCalls;
    });
    // Inside a void helper, a failing QVERIFY only returns from Open, so a test calling Open keeps
    // running after such a failure.
    QVERIFY(ShowWindow(fScreen));
  }

  // Forwards to the base's lookup by object name, with QWidget as the default type, so helpers and
  // tests in this class can write W(name) or W<T>(name).
  template <typename T = QWidget>
  T *W(const QString &name)
  {
    return TWidgetTestBase::W<T>(name);
  }

  // Returns the object name of the stacked widget's current page. The tests use the names
  // "Session", "HCPType", "Observation" and "observationcommenttab".
  QString Page() const
  {
    return fScreen->findChild<QStackedWidget *>(QStringLiteral("singleobservationtabcontroller"))
        ->currentWidget()
        ->objectName();
  }

  // Each session-page value sits in a label named after its item with "Detail" appended, for
  // example "TargetDetail".
  QString Detail(const QString &item) { return W<QLabel>(item + QStringLiteral("Detail"))->text(); }
  // Reports the checked state of a toggle. The tests use it for Rub, Wash, Missed and the
  // attribute buttons.
  bool On(const QString &name) { return W<QAbstractButton>(name)->isChecked(); }

  // One observation from "Add Observation" to "Save Observation".
  bool Record(const QString &hcp, QChar letter, const QList<int> &moments, const QStringList &taps)
  {
    // Any failed step returns false at once, so QVERIFY(Record(...)) fails at the first tap that
    // did not land. The HCP is chosen before the letter here, but selectionOrderAndReselection
    // shows that either order reaches the Indicators page.
    if (!Tap(QStringLiteral("AddObservation")) || !Tap(hcp) || !Tap(QStringLiteral("letter") + letter))
      return false;
    // Both selections are made, so the screen must now show the Indicators page. Otherwise the
    // switch and toggle object names below would not be reachable.
    if (Page() != QStringLiteral("Observation"))
      return false;
    for (int k : moments)
      if (!Tap(QStringLiteral("momentswitch%1").arg(k)))
        return false;
    for (const QString &t : taps)
      if (!Tap(t))
        return false;
    // A save counts as done only when the screen is back on the session page, which is where the
    // next Record starts.
    return Tap(QStringLiteral("savebutton")) && Page() == QStringLiteral("Session");
  }

private slots:
  // Fixes the default locale, so number and text formats compare the same on every machine.
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  void cleanup()
  {
    // Clears the callback before teardown. Its lambda captures this and holds a QCOMPARE, so a
    // completion reported while the fixture is torn down must not run it.
    if (fScreen)
      fScreen->SetOnCompletedAudit({});
    EndFixture();
    // EndFixture is expected to have destroyed any screen still open. Only after that check is the
    // audit it points to released.
    QVERIFY(fScreen.isNull());
    fAudit.reset();
  }

  void showFillsTheSessionPage()
  {
    Open();
    fAudit->SetComment(QStringLiteral("Ward round"));
    // The count is taken before the re-show, so the later comparison proves that filling the memo
    // from the stored comment adds no transaction.
    const int transactions = static_cast<int>(fAudit->Transactions().size());
    fScreen->hide();
    fScreen->show();  // the set-up runs on every show
    // The window title stays the form's default.
    QCOMPARE(fScreen->windowTitle(), QStringLiteral("Form1"));
    QVERIFY(fAudit->SingleObservationMode());
    QCOMPARE(Page(), QStringLiteral("Session"));
    QCOMPARE(W<QLabel>(QStringLiteral("pagename"))->text(), QStringLiteral("Session"));
    QVERIFY(!W(QStringLiteral("backbutton"))->isVisible());
    QVERIFY(!W(QStringLiteral("savebuttonlayout"))->isVisible());
    QVERIFY(!W(QStringLiteral("TopHeader"))->isVisible());
    // The session page is read straight from the audit. The name comes from Open's counter, the
    // auditor from the stored auditor's short name, and facility, unit and target from the
    // configuration.
    QCOMPARE(Detail(QStringLiteral("SessionName")), QStringLiteral("PhoneSession1"));
    QCOMPARE(Detail(QStringLiteral("Auditor")), QStringLiteral("alice"));
    QCOMPARE(Detail(QStringLiteral("Facility")), QStringLiteral("North"));
    QCOMPARE(Detail(QStringLiteral("Unit")), QStringLiteral("ICU"));
    QCOMPARE(Detail(QStringLiteral("Target")), QStringLiteral("10 of 50"));
    QCOMPARE(Detail(QStringLiteral("Completed")), QStringLiteral("0"));
    QCOMPARE(W<QPlainTextEdit>(QStringLiteral("SessionNoteMemo"))->toPlainText(), QStringLiteral("Ward round"));
    // loading the memo is not an edit: no comment transaction
    QCOMPARE(static_cast<int>(fAudit->Transactions().size()), transactions);
    QCOMPARE(W<QPlainTextEdit>(QStringLiteral("SessionNoteMemo"))->placeholderText(),
             QStringLiteral("Session Notes (Optional)"));
    // Rectangle1 is the notes panel. At 48 pixels it is closed, and notesPanelOpensAndCloses shows
    // it opens to a third of the screen's height.
    QCOMPARE(W(QStringLiteral("Rectangle1"))->height(), 48);
    auto *notes = W<QListWidget>(QStringLiteral("observationnotelistbox"));
    QCOMPARE(notes->count(), 2);
    QCOMPARE(notes->item(0)->text(), QStringLiteral("Wore gloves"));
  }

  void unitWithoutAreaShowsNotAvailable()
  {
    Open();
    // Facility 3 is not in the configuration. Facility and Target then read "n/a", while the unit
    // label is left empty rather than marked.
    fAudit->SetFacility(3);  // no such facility
    fScreen->hide();
    fScreen->show();
    QCOMPARE(Detail(QStringLiteral("Facility")), QStringLiteral("n/a"));
    QCOMPARE(Detail(QStringLiteral("Unit")), QString());
    QCOMPARE(Detail(QStringLiteral("Target")), QStringLiteral("n/a"));
  }

  // Counts only comment transactions in the audit's log. sessionNoteWritesTheComment uses it to
  // tell one stored edit from one per keystroke.
  int CommentTransactions() const
  {
    int n = 0;
    for (const auto &t : fAudit->Transactions())
      n += t->Action() == aaComment ? 1 : 0;
    return n;
  }

  // The session notes become the session's comment once per finished edit (one
  // transaction), never per keystroke; typing not yet stored is stored before
  // the page changes or the session is closed.
  void sessionNoteWritesTheComment_data()
  {
    // The three rows finish the edit in three ways: the memo loses focus, "Add Observation" is
    // clicked while the memo still has focus, or the session is closed.
    QTest::addColumn<QString>("finish");
    for (const char *f : {"focus leaves", "Add Observation", "Close Session"})
      QTest::newRow(f) << QString::fromLatin1(f);
  }
  void sessionNoteWritesTheComment()
  {
    QFETCH(QString, finish);
    Open();
    // Records one observation first. This keeps the "Close Session" row from stopping at the
    // question closingAnEmptySessionAsksFirst shows for an empty session.
    QVERIFY(Record(QStringLiteral("hcpbutton1"), QLatin1Char('A'), {1}, {QStringLiteral("RubButton")}));
    // Focus changes work only in the active window. Without this, hasFocus would never become true
    // and the "focus leaves" row would not finish the edit.
    fScreen->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fScreen));
    auto *memo = W<QPlainTextEdit>(QStringLiteral("SessionNoteMemo"));
    memo->setFocus();
    QTRY_VERIFY(memo->hasFocus());
    QTest::keyClicks(memo, QStringLiteral("Busy ward, two admissions"));
    // Typing alone has not stored anything yet. This is the per-keystroke case the test rules out.
    QCOMPARE(CommentTransactions(), 0);
    if (finish == QLatin1String("focus leaves")) {
      W(QStringLiteral("AddObservation"))->setFocus();
      QTRY_VERIFY(!memo->hasFocus());
    } else if (finish == QLatin1String("Add Observation")) {
      // Ctrl+Return keeps the focus in the memo. The following click() does not move focus either,
      // so only the page change itself can store the text. The stored text may carry the extra
      // line, hence the startsWith checks below.
      QTest::keyClick(memo, Qt::Key_Return, Qt::ControlModifier);  // still typing
      W<QAbstractButton>(QStringLiteral("AddObservation"))->click();
    } else {
      // Closing saves the session, and the comment is read back from the saved file. This proves
      // the pending text was stored before the save, not merely in memory afterward.
      W<QAbstractButton>(QStringLiteral("CloseSession"))->click();
      TAuditObj saved;
      QVERIFY(saved.LoadFromStream(DataPath(fAudit->Filename() + QStringLiteral(".ruvo"))).Loaded);
      QVERIFY(saved.Comment().startsWith(QStringLiteral("Busy ward, two admissions")));
    }
    QVERIFY(fAudit->Comment().startsWith(QStringLiteral("Busy ward, two admissions")));
    // Exactly one comment transaction, whichever way the edit ended.
    QCOMPARE(CommentTransactions(), 1);
  }

  void hcpGridLeavesOutThePlaceholder()
  {
    Open();
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QCOMPARE(Page(), QStringLiteral("HCPType"));
    QCOMPARE(W<QLabel>(QStringLiteral("pagename"))->text(), QStringLiteral("HCP"));
    QVERIFY(W(QStringLiteral("backbutton"))->isVisible());
    QVERIFY(!W(QStringLiteral("savebuttonlayout"))->isVisible());
    QStringList names;
    // Collects the accessible names of the grid's buttons in child order. The audit's placeholder
    // HCP type is expected to have no button.
    for (auto *b : W(QStringLiteral("hcpgrid"))->findChildren<QPushButton *>())
      names << b->accessibleName();
    QCOMPARE(names, (QStringList{QStringLiteral("Nurse"), QStringLiteral("Physician"), QStringLiteral("Therapist")}));
    // The grid's height is expected to grow in 48-pixel rows plus 8. Three types give two rows,
    // and withoutHCPTypesNoObservationStarts shows an empty grid still keeps one row.
    QCOMPARE(W(QStringLiteral("hcpgrid"))->height(), 2 * 48 + 8);
    // There are 24 letter buttons, A through X. A saved HCPLetter is the letter's offset from A,
    // so D is 3 and X is 23.
    QCOMPARE(W(QStringLiteral("lettergrid"))->findChildren<QPushButton *>().size(), 24);
    QCOMPARE(W<QPushButton>(QStringLiteral("letterX"))->text(), QStringLiteral("X"));
    QCOMPARE(W(QStringLiteral("hcpbutton1swatch"))->property("swatchColor").value<QColor>(), QColor(0x00, 0xAA, 0x00));
    // a colour text that is not one gives opaque red
    QCOMPARE(W(QStringLiteral("hcpbutton3swatch"))->property("swatchColor").value<QColor>(), QColor(0xFF, 0, 0));
  }

  void withoutHCPTypesNoObservationStarts()
  {
    Open(mmFour_Moments_Method, true, false);
    // With no HCP types configured, the list still holds the placeholder entry. The screen leaves
    // that entry out of the grid.
    QCOMPARE(fAudit->HCPTypeList().size(), size_t(1));  // the placeholder only
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QVERIFY(W(QStringLiteral("hcpgrid"))->findChildren<QPushButton *>().isEmpty());
    QCOMPARE(W(QStringLiteral("hcpgrid"))->height(), 1 * 48 + 8);
    // A letter alone cannot start an observation, so the screen stays on the HCP page.
    QVERIFY(Tap(QStringLiteral("letterA")));
    QCOMPARE(Page(), QStringLiteral("HCPType"));
  }

  void colorFromText_data()
  {
    // The expected values are ARGB. Six hex digits get full alpha, and eight digits carry their
    // own alpha first. Blanks and a missing "#" are accepted. Names, empty text and nine digits
    // all give opaque red.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRgb>("argb");
    QTest::newRow("hash six") << QStringLiteral("#1E90FF") << QRgb(0xFF1E90FF);
    QTest::newRow("blanks, no hash") << QStringLiteral("  008000 ") << QRgb(0xFF008000);
    QTest::newRow("eight digits keep alpha") << QStringLiteral("#80FF0000") << QRgb(0x80FF0000);
    QTest::newRow("name") << QStringLiteral("teal") << QRgb(0xFFFF0000);
    QTest::newRow("empty") << QString() << QRgb(0xFFFF0000);
    QTest::newRow("too long") << QStringLiteral("#123456789") << QRgb(0xFFFF0000);
  }
  void colorFromText()
  {
    QFETCH(QString, text);
    QFETCH(QRgb, argb);
    QCOMPARE(Tsingleobservationauditscreen::ColorFromText(text).rgba(), argb);
  }

  void selectionOrderAndReselection()
  {
    // Open leaves the screen on the session page, so every scenario below begins with "Add
    // Observation".
    Open();
    // letter first, then the HCP type: the second tap moves on
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    // A selected letter takes the "hcpselected" style even before an HCP type is chosen. The page
    // stays on HCPType until both are set.
    QVERIFY(Tap(QStringLiteral("letterD")));
    QCOMPARE(Page(), QStringLiteral("HCPType"));
    QCOMPARE(Style(QStringLiteral("letterD")), QStringLiteral("hcpselected"));
    QVERIFY(Tap(QStringLiteral("hcpbutton2")));
    QCOMPARE(Page(), QStringLiteral("Observation"));
    QCOMPARE(W<QLabel>(QStringLiteral("pagename"))->text(), QStringLiteral("Indicators"));
    QVERIFY(W(QStringLiteral("savebuttonlayout"))->isVisible());

    // entries survive going back; a new choice with both selections set returns at once
    QVERIFY(Tap(QStringLiteral("momentswitch1")));
    QVERIFY(Tap(QStringLiteral("WashButton")));
    QVERIFY(Tap(QStringLiteral("backbutton")));
    QCOMPARE(Page(), QStringLiteral("HCPType"));
    QCOMPARE(Style(QStringLiteral("hcpbutton2")), QStringLiteral("hcpselected"));
    QVERIFY(Tap(QStringLiteral("hcpbutton1")));
    QCOMPARE(Page(), QStringLiteral("Observation"));
    QCOMPARE(Style(QStringLiteral("hcpbutton2")), QStringLiteral("hcpnotselected"));
    QVERIFY(!W<QAbstractButton>(QStringLiteral("hcpbutton2"))->isChecked());
    QVERIFY(W<QAbstractButton>(QStringLiteral("momentswitch1"))->isChecked());
    QVERIFY(On(QStringLiteral("WashButton")));

    QVERIFY(Tap(QStringLiteral("savebutton")));
    // The first observation saved on this screen lands in page 1, item 1. Its HCP is the last
    // chosen type, so the earlier choice of Physician is not saved.
    const TAuditRecord r = fAudit->GetRecord(1, 1);
    QCOMPARE(r.HCP, 11);       // Nurse's provider index
    QCOMPARE(r.HCPLetter, 3);  // "D" is position 3
    QVERIFY(r.BEFPAT);
    QVERIFY(r.WASH && !r.RUB);
  }

  void backWalksOnePageAtATime()
  {
    Open();
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QVERIFY(Tap(QStringLiteral("hcpbutton1")));
    QVERIFY(Tap(QStringLiteral("letterA")));
    QVERIFY(Tap(QStringLiteral("predefinednotesbutton")));
    QCOMPARE(Page(), QStringLiteral("observationcommenttab"));
    QCOMPARE(W<QLabel>(QStringLiteral("pagename"))->text(), QStringLiteral("Comment"));
    QVERIFY(!W(QStringLiteral("savebuttonlayout"))->isVisible());
    QVERIFY(Tap(QStringLiteral("backbutton")));
    QCOMPARE(Page(), QStringLiteral("Observation"));
    QVERIFY(Tap(QStringLiteral("backbutton")));
    QCOMPARE(Page(), QStringLiteral("HCPType"));
    QVERIFY(Tap(QStringLiteral("backbutton")));
    QCOMPARE(Page(), QStringLiteral("Session"));
    QVERIFY(!W(QStringLiteral("backbutton"))->isVisible());
    // "Add Observation" rebuilds the grids: the selections are gone
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QCOMPARE(Style(QStringLiteral("hcpbutton1")), QStringLiteral("hcpnotselected"));
    QCOMPARE(Style(QStringLiteral("letterA")), QStringLiteral("hcpnotselected"));
  }

  void momentSwitches_data()
  {
    // Each method shows only its own moments. Hidden moments have no switch object at all, so
    // findChild returns null for them. The grid item's height is expected to depend on the method.
    QTest::addColumn<int>("method");
    QTest::addColumn<QList<int>>("visible");
    QTest::addColumn<int>("itemHeight");
    QTest::newRow("four") << int(mmFour_Moments_Method) << QList<int>{1, 2, 3, 4} << 140;
    QTest::newRow("five") << int(mmFive_Moments_Method) << QList<int>{1, 2, 3, 4, 5} << 200;
    QTest::newRow("two") << int(mmTwo_Moments_Method) << QList<int>{1, 4} << 80;
  }
  void momentSwitches()
  {
    QFETCH(int, method);
    QFETCH(QList<int>, visible);
    QFETCH(int, itemHeight);
    Open(method);
    for (int k = 1; k <= 5; ++k)
      QCOMPARE(fScreen->findChild<QAbstractButton *>(QStringLiteral("momentswitch%1").arg(k)) != nullptr,
               visible.contains(k));
    QCOMPARE(W(QStringLiteral("momentgriditem"))->height(), itemHeight);
    // A label reads "(k) - abbreviation". Moments 1 and 4 use their configured abbreviations, and
    // moments 2 and 3 are checked only when the method shows moment 3, as with the four and five
    // methods.
    QCOMPARE(W<QLabel>(QStringLiteral("momentlabel1"))->text(), QStringLiteral("(1) - BEF-PAT"));
    QCOMPARE(W<QLabel>(QStringLiteral("momentlabel4"))->text(), QStringLiteral("(4) - AFT-PAT"));
    if (visible.contains(3)) {
      // an empty or numeric catalogue abbreviation gives the default one
      QCOMPARE(W<QLabel>(QStringLiteral("momentlabel2"))->text(), QStringLiteral("(2) - BEFASP"));
      QCOMPARE(W<QLabel>(QStringLiteral("momentlabel3"))->text(), QStringLiteral("(3) - AFTBFL"));
    }

    // the stored moment flags follow the switches; a hidden moment is false
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QVERIFY(Tap(QStringLiteral("hcpbutton1")));
    QVERIFY(Tap(QStringLiteral("letterB")));
    // Turns on every switch this method shows. The saved flags must then be true for exactly those
    // moments.
    for (int k : visible)
      QVERIFY(Tap(QStringLiteral("momentswitch%1").arg(k)));
    QVERIFY(Tap(QStringLiteral("savebutton")));
    const TAuditRecord r = fAudit->GetRecord(1, 1);
    // The record's flags in moment order, 1 to 5. Index k-1 is moment k, so with the two method
    // only BEFPAT and AFTPAT are true.
    const bool flags[] = {r.BEFPAT, r.BEFASP, r.AFTBFL, r.AFTPAT, r.AFTTPS};
    for (int k = 1; k <= 5; ++k)
      QCOMPARE(flags[k - 1], visible.contains(k));
  }

  void savingTheDefaultsStoresAnIncompleteObservation()
  {
    Open();
    // Missed starts on, in its red pressed style, before any observation is opened.
    QVERIFY(On(QStringLiteral("MissedButton")));
    QCOMPARE(Style(QStringLiteral("MissedButton")), QStringLiteral("toggleredpressed"));
    // Saves with no moment and no extra taps: Physician, letter X. The save still fills a cell,
    // but the observation stays incomplete, so Completed stays 0 and the target stays "10 of 50".
    QVERIFY(Record(QStringLiteral("hcpbutton2"), QLatin1Char('X'), {}, {}));
    QCOMPARE(fScreen->AuditCount(), 1);
    QCOMPARE(Detail(QStringLiteral("Completed")), QStringLiteral("0"));
    QCOMPARE(Detail(QStringLiteral("Target")), QStringLiteral("10 of 50"));
    // The whole stored record must equal a default record with only HCP 12, letter 23 and the
    // pinned time set. This proves the default Missed state adds no flag to the record.
    TAuditRecord expected;
    expected.HCP = 12;
    expected.HCPLetter = 23;
    expected.LastModified = PinnedTime();
    QCOMPARE(fAudit->GetRecord(1, 1), expected);
    QCOMPARE(fAudit->GetPassFailState(1, 1, iAll), pfIncomplete);
  }

  void savingMomentAndRubCompletesAnObservation()
  {
    Open();
    // the first observation of the screen is cell 1, whatever the session held there
    TAuditRecord old;
    old.Notes = QStringLiteral("from before");
    old.GLOVES = true;
    fAudit->AddSingleObservation(old, 1);
    QVERIFY(Record(QStringLiteral("hcpbutton1"), QLatin1Char('A'), {1}, {QStringLiteral("RubButton")}));
    // A moment with Rub makes a passing observation. Completed becomes 1, and the target adds it
    // to the 10 done before: "11 of 50".
    QCOMPARE(Detail(QStringLiteral("Completed")), QStringLiteral("1"));
    QCOMPARE(Detail(QStringLiteral("Target")), QStringLiteral("11 of 50"));
    const TAuditRecord r = fAudit->GetRecord(1, 1);
    QVERIFY(r.BEFPAT && r.RUB);
    QVERIFY(!r.GLOVES && r.Notes.isEmpty());
    QCOMPARE(fAudit->GetPassFailState(1, 1, iAll), pfPass);
    // The Rub button's caption comes from LabelRub in the configuration.
    QCOMPARE(W<QAbstractButton>(QStringLiteral("RubButton"))->text(), QStringLiteral("Hand Rub"));
  }

  void rubWashAndMissed()
  {
    Open();
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QVERIFY(Tap(QStringLiteral("hcpbutton1")));
    QVERIFY(Tap(QStringLiteral("letterA")));
    // Rub turns Missed off. Rub and Wash can both be on, and tapping either one again leaves it
    // on.
    QVERIFY(Tap(QStringLiteral("RubButton")));
    QVERIFY(On(QStringLiteral("RubButton")) && !On(QStringLiteral("MissedButton")));
    QCOMPARE(Style(QStringLiteral("RubButton")), QStringLiteral("togglegreenpressed"));
    QCOMPARE(Style(QStringLiteral("MissedButton")), QStringLiteral("togglenotpressed"));
    QVERIFY(Tap(QStringLiteral("WashButton")));
    QVERIFY(Tap(QStringLiteral("RubButton")));  // a second tap changes nothing
    QVERIFY(On(QStringLiteral("RubButton")) && On(QStringLiteral("WashButton")));
    QVERIFY(W<QAbstractButton>(QStringLiteral("RubButton"))->isChecked());
    // Missed turns Rub and Wash off, and a second tap on Missed does not turn it off again.
    QVERIFY(Tap(QStringLiteral("MissedButton")));
    QVERIFY(!On(QStringLiteral("RubButton")) && !On(QStringLiteral("WashButton")) && On(QStringLiteral("MissedButton")));
    QVERIFY(!W<QAbstractButton>(QStringLiteral("WashButton"))->isChecked());
    QVERIFY(Tap(QStringLiteral("MissedButton")));  // stays on
    QVERIFY(On(QStringLiteral("MissedButton")));
    // Turning Rub and Wash back on ends the Missed state. With moment 2 set, the saved observation
    // passes with both flags.
    QVERIFY(Tap(QStringLiteral("RubButton")));
    QVERIFY(Tap(QStringLiteral("WashButton")));
    QVERIFY(Tap(QStringLiteral("momentswitch2")));
    QVERIFY(Tap(QStringLiteral("savebutton")));
    const TAuditRecord r = fAudit->GetRecord(1, 1);
    QVERIFY(r.RUB && r.WASH && r.BEFASP);
    QCOMPARE(fAudit->GetPassFailState(1, 1, iAll), pfPass);
  }

  void attributesCommentAndReset()
  {
    Open();
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QVERIFY(Tap(QStringLiteral("hcpbutton3")));
    QVERIFY(Tap(QStringLiteral("letterF")));
    QVERIFY(Tap(QStringLiteral("momentswitch4")));
    // The attribute toggles are independent, and each tap flips one. Nails tapped twice ends off,
    // while Gloves and Rings stay on.
    QVERIFY(Tap(QStringLiteral("GlovesButton")));
    QVERIFY(Tap(QStringLiteral("RingsButton")));
    QVERIFY(Tap(QStringLiteral("NailsButton")));
    QVERIFY(Tap(QStringLiteral("NailsButton")));  // flips back
    QCOMPARE(Style(QStringLiteral("GlovesButton")), QStringLiteral("togglebluepressed"));
    QCOMPARE(Style(QStringLiteral("NailsButton")), QStringLiteral("togglenotpressed"));
    auto *memo = W<QPlainTextEdit>(QStringLiteral("Memo1"));
    QCOMPARE(memo->placeholderText(), QStringLiteral("Observation Comment (Optional)"));
    memo->setPlainText(QStringLiteral("Left quickly"));
    // predefined notes are appended as new lines
    QVERIFY(Tap(QStringLiteral("predefinednotesbutton")));
    auto *notes = W<QListWidget>(QStringLiteral("observationnotelistbox"));
    QVERIFY(notes->isVisible());  // the panel opens with the page
    QTest::mouseClick(notes->viewport(), Qt::LeftButton, {}, notes->visualItemRect(notes->item(1)).center());
    QCOMPARE(memo->toPlainText(), QStringLiteral("Left quickly\nJewellery seen"));
    QVERIFY(Tap(QStringLiteral("backbutton")));
    QVERIFY(Tap(QStringLiteral("savebutton")));

    // Therapist is 13 and letter F is 5. Neither Rub nor Wash was tapped, so both are false, and
    // the moment is AFTPAT from switch 4.
    const TAuditRecord r = fAudit->GetRecord(1, 1);
    QCOMPARE(r.HCP, 13);
    QCOMPARE(r.HCPLetter, 5);
    QVERIFY(r.AFTPAT && r.GLOVES && r.RINGS && !r.NAILS && !r.BRACELETS);
    QVERIFY(!r.RUB && !r.WASH);
    QCOMPARE(r.Notes, QStringLiteral("Left quickly\nJewellery seen"));
    // TimerStart and ScratchPad stay at their defaults. Open set AutoStopDuration to 0.
    QCOMPARE(r.TimerStart, 0.0);
    QCOMPARE(r.ScratchPad, QString());

    // the form is reset for the next observation
    for (const QString &name : {QStringLiteral("GlovesButton"), QStringLiteral("RingsButton"), QStringLiteral("RubButton"),
                                QStringLiteral("WashButton")})
      QVERIFY2(!On(name), qPrintable(name));
    QVERIFY(On(QStringLiteral("MissedButton")));
    QVERIFY(!W<QAbstractButton>(QStringLiteral("momentswitch4"))->isChecked());
    QVERIFY(memo->toPlainText().isEmpty());
    QCOMPARE(Style(QStringLiteral("hcpbutton3")), QStringLiteral("hcpnotselected"));
    QCOMPARE(Style(QStringLiteral("letterF")), QStringLiteral("hcpnotselected"));
    // with the selections cleared, one tap is not enough to reach the Indicators page
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QVERIFY(Tap(QStringLiteral("hcpbutton1")));
    QCOMPARE(Page(), QStringLiteral("HCPType"));
  }

  void notesPanelOpensAndCloses()
  {
    Open();
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QVERIFY(Tap(QStringLiteral("hcpbutton1")));
    QVERIFY(Tap(QStringLiteral("letterA")));
    QVERIFY(Tap(QStringLiteral("predefinednotesbutton")));
    // The open panel is a third of the screen's height, using integer division, and Button1 shows
    // a down arrow. Closed, the panel is 48 pixels high with an up arrow, and its accessible name
    // offers to show the notes.
    QCOMPARE(W(QStringLiteral("Rectangle1"))->height(), fScreen->height() / 3);
    QCOMPARE(Style(QStringLiteral("Button1")), QStringLiteral("arrowdowntoolbutton"));
    QVERIFY(Tap(QStringLiteral("Button1")));
    QCOMPARE(W(QStringLiteral("Rectangle1"))->height(), 48);
    QCOMPARE(Style(QStringLiteral("Button1")), QStringLiteral("arrowuptoolbutton"));
    QCOMPARE(W(QStringLiteral("Button1"))->accessibleName(), QStringLiteral("Show observation notes"));
    QVERIFY(Tap(QStringLiteral("Button1")));
    QCOMPARE(W(QStringLiteral("Rectangle1"))->height(), fScreen->height() / 3);
    // a new show closes the panel again
    fScreen->hide();
    fScreen->show();
    QCOMPARE(W(QStringLiteral("Rectangle1"))->height(), 48);
    QCOMPARE(Style(QStringLiteral("Button1")), QStringLiteral("arrowuptoolbutton"));
  }

  void showMissedFalseHidesMissed()
  {
    // ShowMissed is 0, so the Missed button is hidden. A moment saved without Rub or Wash is then
    // stored as missed and fails.
    Open(mmFour_Moments_Method, false);
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QVERIFY(Tap(QStringLiteral("hcpbutton1")));
    QVERIFY(Tap(QStringLiteral("letterA")));
    QVERIFY(!W(QStringLiteral("MissedButton"))->isVisible());
    QVERIFY(W(QStringLiteral("RubButton"))->isVisible());
    QVERIFY(Tap(QStringLiteral("momentswitch1")));
    QVERIFY(Tap(QStringLiteral("savebutton")));
    // The failed and the passed observation both count in Completed, which becomes 2.
    QVERIFY(Record(QStringLiteral("hcpbutton1"), QLatin1Char('B'), {1}, {QStringLiteral("WashButton")}));
    QVERIFY(fAudit->IsMissed(1, 1));
    QCOMPARE(fAudit->GetPassFailState(1, 1, iAll), pfFail);
    QVERIFY(!fAudit->IsMissed(1, 2));
    QCOMPARE(Detail(QStringLiteral("Completed")), QStringLiteral("2"));
  }

  void observationsFillTheGridInOrder()
  {
    Open();
    // HCP button 1 + n % 3 cycles through types 2, 3, 1. The letters run A, B, C and so on,
    // wrapping after X, so observation n gets letter offset (n-1) % 24.
    for (int n = 1; n <= 17; ++n)
      QVERIFY(Record(QStringLiteral("hcpbutton%1").arg(1 + n % 3), QChar(u'A' + (n - 1) % 24), {1}, {QStringLiteral("RubButton")}));
    QCOMPARE(fScreen->AuditCount(), 17);
    // the 17th lands on page 2, item 1
    const TAuditRecord seventeenth = fAudit->GetRecord(2, 1);
    QCOMPARE(seventeenth.HCP, 13);  // 17 % 3 = 2: the third type
    QCOMPARE(seventeenth.HCPLetter, 16);
    QVERIFY(seventeenth.BEFPAT && seventeenth.RUB);
    // Observation 16 ends page 1 with letter offset 15. Cell 2 of page 2 is still a default
    // record.
    QCOMPARE(fAudit->GetRecord(1, 16).HCPLetter, 15);
    QCOMPARE(fAudit->GetRecord(2, 2), TAuditRecord());
    QCOMPARE(Detail(QStringLiteral("Completed")), QStringLiteral("17"));
    // Seventeen passing observations: "27 of 50" is the 10 done before plus 17.
    QCOMPARE(Detail(QStringLiteral("Target")), QStringLiteral("27 of 50"));
  }

  void theHundredSixtyFirstIsRefused()
  {
    Open();
    // Fills every cell. AuditCount must reach 160, and the last record must sit at page 10, item
    // 16, which means 16 cells on each of 10 pages.
    for (int n = 1; n <= kCells; ++n)
      QVERIFY(Record(QStringLiteral("hcpbutton1"), QLatin1Char('A'), {4}, {QStringLiteral("WashButton")}));
    QCOMPARE(fScreen->AuditCount(), 160);
    QVERIFY(fAudit->GetRecord(10, 16).AFTPAT);
    QCOMPARE(fAudit->CompletedObservations(), 160);

    // Answers the coming message box in advance, because the screen asks its question while the
    // tap is still being processed.
    PreAnswer(QMessageBox::Ok);
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QCOMPARE(Asked().value(0),
             QStringLiteral("This session is full. Close the session to save it."));
    // A full session stays on the session page and adds nothing.
    QCOMPARE(Page(), QStringLiteral("Session"));
    QCOMPARE(fScreen->AuditCount(), 160);
    // Lets the event loop deliver the queued answer before the next tap.
    QTest::qWait(0);  // the answer arrives through the event loop
    // the session can still be closed and saved
    QVERIFY(Tap(QStringLiteral("CloseSession")));
    QCOMPARE(fCompletedCalls, 1);
  }

  void closeSessionSavesAndEnds()
  {
    Open();
    QVERIFY(Record(QStringLiteral("hcpbutton1"), QLatin1Char('A'), {1}, {QStringLiteral("RubButton")}));
    const QString name = fAudit->Filename();
    // Plants an autosave file before closing. Its absence afterward shows that a successful close
    // deletes it.
    QFile autosave(DataPath(name + QStringLiteral(".ruvoautosave")));
    QVERIFY(autosave.open(QIODevice::WriteOnly));
    autosave.write("old");
    autosave.close();

    // The screen is a QDialog. A successful close must end it with Accepted exactly once, in step
    // with a single completion callback.
    QSignalSpy finished(fScreen.data(), &QDialog::finished);
    QVERIFY(Tap(QStringLiteral("CloseSession")));
    QCOMPARE(fCompletedCalls, 1);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    QVERIFY(QFile::exists(DataPath(name + QStringLiteral(".ruvo"))));
    QVERIFY(!QFile::exists(DataPath(name + QStringLiteral(".ruvoautosave"))));
    QVERIFY(!QFile::exists(DataPath(name + QStringLiteral(".larkspen"))));  // written at upload time
    // One audit waits to sync. The save is the last logged transaction, and its setting is the
    // file name with ".ruvo".
    QCOMPARE(fAudit->AuditsToSync(), 1);
    QCOMPARE(fAudit->Transactions().back()->Action(), aaSaveAudit);
    QCOMPARE(fAudit->Transactions().back()->Setting(), name + QStringLiteral(".ruvo"));

    // the saved file holds the observation
    TAuditObj loaded;
    // Reloads the written file into a separate audit. This proves the session was saved in
    // single-observation mode with its record.
    const TComplianceObj c = loaded.LoadFromStream(DataPath(name + QStringLiteral(".ruvo")));
    QVERIFY(c.Loaded);
    QVERIFY(loaded.SingleObservationMode());
    QVERIFY(loaded.GetRecord(1, 1).BEFPAT);

    // the screen deletes itself
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(fScreen.isNull());
  }

  void aFailedSaveKeepsTheScreenOpen()
  {
    Open();
    QVERIFY(Record(QStringLiteral("hcpbutton1"), QLatin1Char('A'), {1}, {QStringLiteral("RubButton")}));
    // Gives the session a name whose file did not exist before. The later retry uses yet another
    // name.
    fAudit->SetSessionName(QStringLiteral("PhoneSession"));
    // A data directory that is a plain file: the audit file cannot be written.
    QFile blocker(DataPath(QStringLiteral("not-a-folder")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Points the data directory at a plain file, so writing the audit file fails. The variable is
    // restored right after the tap, before any check, so a failed check cannot leave the bad
    // directory in place for later tests.
    qputenv("PELMO_DATA_DIR", QFile::encodeName(blocker.fileName()));
    PreAnswer(QMessageBox::Ok);
    const bool tapped = Tap(QStringLiteral("CloseSession"));
    qputenv("PELMO_DATA_DIR", QFile::encodeName(DataDir()));
    QVERIFY(tapped);
    // A failed save keeps the session open. The callback is not called, the screen stays visible,
    // ListBox2 stays enabled, and one message is shown.
    QCOMPARE(fCompletedCalls, 0);
    QVERIFY(fScreen->isVisible());
    QVERIFY(W(QStringLiteral("ListBox2"))->isEnabled());
    QCOMPARE(Asked().size(), 1);
    QTest::qWait(0);
    // with a writable name the same session closes
    fAudit->SetSessionName(QStringLiteral("PhoneSessionRetry"));
    // With the directory restored and a new session name, the same screen closes. The file is
    // named after the session.
    QVERIFY(Tap(QStringLiteral("CloseSession")));
    QCOMPARE(fCompletedCalls, 1);
    QVERIFY(QFile::exists(DataPath(QStringLiteral("PhoneSessionRetry.ruvo"))));
  }

  void everyControlHasAnAccessibleName()
  {
    // The five-moment method is used so that all moment switches exist.
    Open(mmFive_Moments_Method);
    QVERIFY(Tap(QStringLiteral("AddObservation")));  // builds the HCP and letter buttons
    const auto buttons = fScreen->findChildren<QAbstractButton *>();
    // The lower bound is the 24 letters, 3 HCP types and 5 moment switches plus other controls. A
    // build that failed to create the grids would fall below it.
    QVERIFY(buttons.size() > 24 + 3 + 5 + 3 + 4);
    for (QAbstractButton *b : buttons)
      QVERIFY2(!b->accessibleName().isEmpty(), qPrintable(b->objectName()));
    for (QWidget *w : {W(QStringLiteral("SessionNoteMemo")), W(QStringLiteral("Memo1")),
                       W(QStringLiteral("observationnotelistbox"))})
      QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    // Accessible names state what a sighted user reads: "Letter Q", the moment label, and a detail
    // label combined with its value.
    QCOMPARE(W(QStringLiteral("letterQ"))->accessibleName(), QStringLiteral("Letter Q"));
    QCOMPARE(W(QStringLiteral("momentswitch3"))->accessibleName(), QStringLiteral("(3) - AFTBFL"));
    QCOMPARE(W(QStringLiteral("CompletedDetail"))->accessibleName(), QStringLiteral("Completed: 0"));
  }

  void keyboardReachesEveryTapTarget()
  {
    Open();
    fScreen->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fScreen));
    // Tab from the first focusable widget round the chain; collect what gets the focus
    auto tabRound = [this]() {
      QSet<QWidget *> seen;
      W(QStringLiteral("SessionNoteMemo"))->setFocus(Qt::TabFocusReason);
      for (int i = 0; i < 80; ++i) {
        seen.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      }
      return seen;
    };
    auto visibleButtons = [this]() {
      QList<QWidget *> out;
      for (QAbstractButton *b : fScreen->findChildren<QAbstractButton *>())
        if (b->isVisible() && b->isEnabled())
          out << b;
      return out;
    };
    QSet<QWidget *> seen = tabRound();
    for (QWidget *b : visibleButtons())
      QVERIFY2(seen.contains(b), qPrintable(b->objectName()));

    // Space on the focused "Add Observation" opens the HCP page; Escape walks back
    W(QStringLiteral("AddObservation"))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(W(QStringLiteral("AddObservation")), Qt::Key_Space);
    QCOMPARE(Page(), QStringLiteral("HCPType"));
    seen = tabRound();
    for (QWidget *b : visibleButtons())
      QVERIFY2(seen.contains(b), qPrintable(b->objectName()));
    // Space on a letter, then on an HCP button, selects both, just as taps do, and reaches the
    // Indicators page.
    QTest::keyClick(W(QStringLiteral("letterB")), Qt::Key_Space);
    QTest::keyClick(W(QStringLiteral("hcpbutton2")), Qt::Key_Space);
    QCOMPARE(Page(), QStringLiteral("Observation"));
    seen = tabRound();
    for (QWidget *b : visibleButtons())
      QVERIFY2(seen.contains(b), qPrintable(b->objectName()));
    QTest::keyClick(W(QStringLiteral("momentswitch1")), Qt::Key_Space);
    QVERIFY(W<QAbstractButton>(QStringLiteral("momentswitch1"))->isChecked());

    // Escape and Alt+Left each go back one page. On the session page Escape does nothing. The
    // visibility check shows that the dialog did not treat Escape as a reject and close.
    QTest::keyClick(fScreen, Qt::Key_Escape);
    QCOMPARE(Page(), QStringLiteral("HCPType"));
    QTest::keyClick(fScreen, Qt::Key_Left, Qt::AltModifier);  // Alt+Left walks back too
    QCOMPARE(Page(), QStringLiteral("Session"));
    QTest::keyClick(fScreen, Qt::Key_Escape);  // on the first page Escape does nothing
    QCOMPARE(Page(), QStringLiteral("Session"));
    QVERIFY(fScreen->isVisible());

    // Ctrl+S saves the observation on the Indicators page
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QVERIFY(Tap(QStringLiteral("hcpbutton1")));
    QVERIFY(Tap(QStringLiteral("letterC")));
    // Ctrl+S saves from the Indicators page even while the memo has focus. Letter C is stored as
    // offset 2.
    QTest::keyClick(W(QStringLiteral("Memo1")), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(fScreen->AuditCount(), 1);
    QCOMPARE(fAudit->GetRecord(1, 1).HCPLetter, 2);
  }

  void enterPressesTheFocusedControl()
  {
    Open();
    fScreen->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fScreen));
    // Gives a control tab focus, then presses Return on it. The checks below show that Return acts
    // on the focused control only.
    auto enterOn = [this](const QString &name) {
      QWidget *w = W(name);
      w->setFocus(Qt::TabFocusReason);
      QTest::keyClick(w, Qt::Key_Return);
    };
    enterOn(QStringLiteral("AddObservation"));
    QCOMPARE(Page(), QStringLiteral("HCPType"));
    enterOn(QStringLiteral("backbutton"));
    QCOMPARE(Page(), QStringLiteral("Session"));
    enterOn(QStringLiteral("AddObservation"));
    enterOn(QStringLiteral("letterE"));
    enterOn(QStringLiteral("hcpbutton1"));
    QCOMPARE(Page(), QStringLiteral("Observation"));
    // Enter on a switch or a toggle flips that control only: no observation is saved
    enterOn(QStringLiteral("momentswitch4"));
    QVERIFY(W<QAbstractButton>(QStringLiteral("momentswitch4"))->isChecked());
    enterOn(QStringLiteral("WashButton"));
    QVERIFY(On(QStringLiteral("WashButton")));
    QCOMPARE(Page(), QStringLiteral("Observation"));
    QCOMPARE(fScreen->AuditCount(), 0);
    enterOn(QStringLiteral("predefinednotesbutton"));
    QCOMPARE(Page(), QStringLiteral("observationcommenttab"));
    // Return on Button1 closes the open notes panel, back to a maximum height of 48.
    enterOn(QStringLiteral("Button1"));
    QCOMPARE(W(QStringLiteral("Rectangle1"))->maximumHeight(), 48);
    auto *notes = W<QListWidget>(QStringLiteral("observationnotelistbox"));
    // Return on the notes list adds its current row's note to the empty memo.
    notes->setCurrentRow(0);
    enterOn(QStringLiteral("observationnotelistbox"));
    QCOMPARE(W<QPlainTextEdit>(QStringLiteral("Memo1"))->toPlainText(), QStringLiteral("Wore gloves"));
    enterOn(QStringLiteral("backbutton"));
    QCOMPARE(Page(), QStringLiteral("Observation"));
    enterOn(QStringLiteral("savebutton"));
    QCOMPARE(fScreen->AuditCount(), 1);
    const TAuditRecord r = fAudit->GetRecord(1, 1);
    QVERIFY(r.AFTPAT && r.WASH);
    // Letter E is offset 4. The record joins the switch, the toggle and the note entered by
    // keyboard.
    QCOMPARE(r.HCPLetter, 4);
    QCOMPARE(r.Notes, QStringLiteral("Wore gloves"));
  }

  // A screen reader's toggle on the HCP and letter buttons, Rub / Wash /
  // Missed and the attributes records what a tap records.
  void screenReaderActionsActLikeATap()
  {
    // Uses the accessibility framework's standard toggle action name. AccessibleAction triggers it
    // on a named control.
    const QString toggle = QAccessibleActionInterface::toggleAction();
    Open();
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    // A toggle on an HCP button selects it, and a toggle on a letter then moves to the Indicators
    // page, just as taps do.
    QVERIFY(AccessibleAction(QStringLiteral("hcpbutton2"), toggle));
    QCOMPARE(Style(QStringLiteral("hcpbutton2")), QStringLiteral("hcpselected"));
    QVERIFY(AccessibleAction(QStringLiteral("letterC"), toggle));
    QCOMPARE(Page(), QStringLiteral("Observation"));
    QVERIFY(AccessibleAction(QStringLiteral("momentswitch1"), toggle));
    QVERIFY(AccessibleAction(QStringLiteral("WashButton"), toggle));
    QVERIFY(On(QStringLiteral("WashButton")) && !On(QStringLiteral("MissedButton")));
    QVERIFY(AccessibleAction(QStringLiteral("WashButton"), toggle));  // a second one leaves Wash on
    QVERIFY(On(QStringLiteral("WashButton")));
    QVERIFY(AccessibleAction(QStringLiteral("RingsButton"), toggle));
    QVERIFY(AccessibleAction(QStringLiteral("NailsButton"), toggle));
    QVERIFY(AccessibleAction(QStringLiteral("NailsButton"), toggle));
    QCOMPARE(Style(QStringLiteral("RingsButton")), QStringLiteral("togglebluepressed"));
    QVERIFY(Tap(QStringLiteral("savebutton")));
    const TAuditRecord r = fAudit->GetRecord(1, 1);
    // Physician is 12 and letter C is 2. Rings is on and Nails is back off after two toggles.
    QCOMPARE(r.HCP, 12);
    QCOMPARE(r.HCPLetter, 2);
    QVERIFY(r.BEFPAT && r.WASH && !r.RUB);
    QVERIFY(r.RINGS && !r.NAILS);

    // Missed through the screen reader clears Rub and Wash
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QVERIFY(Tap(QStringLiteral("hcpbutton1")));
    QVERIFY(Tap(QStringLiteral("letterA")));
    // A toggle on Missed clears Rub, just as a tap does.
    QVERIFY(AccessibleAction(QStringLiteral("RubButton"), toggle));
    QVERIFY(AccessibleAction(QStringLiteral("MissedButton"), toggle));
    QVERIFY(!On(QStringLiteral("RubButton")) && On(QStringLiteral("MissedButton")));
  }

  // An observation left unsaved leaves nothing on the Indicators page for the next one.
  void eachObservationStartsClean()
  {
    Open();
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QVERIFY(Tap(QStringLiteral("hcpbutton1")));
    QVERIFY(Tap(QStringLiteral("letterA")));
    QVERIFY(Tap(QStringLiteral("momentswitch1")));
    QVERIFY(Tap(QStringLiteral("RubButton")));
    QVERIFY(Tap(QStringLiteral("GlovesButton")));
    // Leaves moment 1, Rub, Gloves and memo text unsaved, then goes back to the session page. None
    // of it may carry into the next observation.
    W<QPlainTextEdit>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("left behind"));
    QVERIFY(Tap(QStringLiteral("backbutton")));
    QVERIFY(Tap(QStringLiteral("backbutton")));
    QCOMPARE(Page(), QStringLiteral("Session"));

    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QVERIFY(Tap(QStringLiteral("hcpbutton2")));
    QVERIFY(Tap(QStringLiteral("letterB")));
    // The new observation starts with no switches, Missed on and an empty memo. The saved record
    // holds none of the abandoned entries.
    QVERIFY(!W<QAbstractButton>(QStringLiteral("momentswitch1"))->isChecked());
    QVERIFY(!On(QStringLiteral("RubButton")) && On(QStringLiteral("MissedButton")));
    QVERIFY(!On(QStringLiteral("GlovesButton")));
    QCOMPARE(W<QPlainTextEdit>(QStringLiteral("Memo1"))->toPlainText(), QString());
    QVERIFY(Tap(QStringLiteral("savebutton")));
    const TAuditRecord r = fAudit->GetRecord(1, 1);
    QVERIFY(!r.BEFPAT && !r.RUB && !r.GLOVES);
    QVERIFY(r.Notes.isEmpty());
  }

  // The notes panel covers the comment: a tapped note shows that it was added.
  void aTappedNoteShowsItWasAdded()
  {
    Open();
    QVERIFY(Tap(QStringLiteral("AddObservation")));
    QVERIFY(Tap(QStringLiteral("hcpbutton1")));
    QVERIFY(Tap(QStringLiteral("letterA")));
    QVERIFY(Tap(QStringLiteral("predefinednotesbutton")));
    auto *notes = W<QListWidget>(QStringLiteral("observationnotelistbox"));
    // Tapping a note marks that item with an icon and an accessible description. The label names
    // the added note, and only the tapped item is marked.
    QTest::mouseClick(notes->viewport(), Qt::LeftButton, {}, notes->visualItemRect(notes->item(1)).center());
    QVERIFY(!notes->item(1)->icon().isNull());
    QCOMPARE(notes->item(1)->data(Qt::AccessibleDescriptionRole).toString(),
             QStringLiteral("Added to the observation comment"));
    QVERIFY(notes->item(0)->icon().isNull());
    QCOMPARE(W<QLabel>(QStringLiteral("observationnotelabel"))->text(), QStringLiteral("Added: Jewellery seen"));
    QVERIFY(Tap(QStringLiteral("backbutton")));
    QVERIFY(Tap(QStringLiteral("savebutton")));
    // the next observation starts with no note marked
    QVERIFY(notes->item(1)->icon().isNull());
    QCOMPARE(W<QLabel>(QStringLiteral("observationnotelabel"))->text(), QStringLiteral("Observation Notes"));
  }

  // Closing a session without any observation is asked about first, default No.
  void closingAnEmptySessionAsksFirst()
  {
    Open();
    QVERIFY(Tap(QStringLiteral("CloseSession")));
    // Closing with no observation asks this question. Answering No keeps the screen open and does
    // not complete the audit.
    QCOMPARE(Asked().value(0), QStringLiteral("No observation has been recorded. Save an empty audit?"));
    QVERIFY(AnswerOpenQuestion(QStringLiteral("No observation has been recorded. Save an empty audit?"), QMessageBox::No, QMessageBox::No));
    QCOMPARE(fCompletedCalls, 0);
    QVERIFY(fScreen->isVisible());
    PreAnswer(QMessageBox::Yes);
    QVERIFY(Tap(QStringLiteral("CloseSession")));
    // After a Yes, completion is awaited with QTRY, because the callback may be called after the
    // tap returns.
    QTRY_COMPARE(fCompletedCalls, 1);
  }

  void demoStaging()
  {
    Open();
    // Stages five observations and the Indicators page on the open screen. The grab shows the
    // staged screen can be painted.
    QVERIFY(StageSingleObservationDemo(fScreen, 5, Tsingleobservationauditscreen::pgObservation));
    QCOMPARE(fScreen->AuditCount(), 5);
    QCOMPARE(Page(), QStringLiteral("Observation"));
    QVERIFY(!fScreen->grab().isNull());
  }
};

QTEST_MAIN(TestSingleObservationScreen)
#include "tst_singleobservationauditscreen.moc"
