/*
 * Draws one observation row of the hand hygiene grid and turns its taps into calls on the session
 * object set with SetSession. Refresh redraws every button from the session's record of the active
 * page, while each tap handler writes to the session first and then updates only the buttons the
 * change touches. The icons of the note and result buttons are tracked through an "imageIndex"
 * property, so an unchanged picture is not loaded again. Work for the whole screen goes out
 * through the OnMoment, OnAttributes, OnNote and OnChanged callbacks, each called only when it is
 * set. Refresh and the tap handlers return early while no session is set.
 */
#include "screens/observationrow.h"

#include <QHBoxLayout>

#include "foundation/elapsedtimeunit.h"
#include "model/ruvoobjectunit.h"
#include "screens/gridmetrics.h"
#include "screens/screenkit.h"

using namespace screenkit;

namespace {

// Caption of the timer while no hand hygiene time is measured.
const QString kNoTimer = QStringLiteral("------");

// The width a row button needs to show its caption whole: the text, the style
// sheet's padding and border, and a little air.
int CaptionWidth(const QPushButton *b) { return b->fontMetrics().horizontalAdvance(b->text()) + 12; }

// Image list positions of the note and result icons.
enum TImage { imIncomplete = 2, imPassed = 3, imFailed = 4, imNoMoment = 6, imNoNote = 7, imNote = 8 };

// Maps an image position to its icon name; any other position gives an empty name.
QString ImageName(int index)
{
  switch (index) {
  case imIncomplete: return QStringLiteral("incomplete");
  case imPassed: return QStringLiteral("passed");
  case imFailed: return QStringLiteral("failed");
  case imNoMoment: return QStringLiteral("noteempty");
  case imNoNote: return QStringLiteral("note");
  case imNote: return QStringLiteral("notefilled");
  default: return QString();
  }
}

// What the picture of a note or result button tells.
QString ImageMeaning(int index)
{
  switch (index) {
  case imIncomplete: return QStringLiteral("Incomplete");
  case imPassed: return QStringLiteral("Passed");
  case imFailed: return QStringLiteral("Failed");
  case imNoMoment: return QStringLiteral("No moment chosen");
  case imNoNote: return QStringLiteral("No note");
  case imNote: return QStringLiteral("Has a note");
  default: return QString();
  }
}

// Skips the update when the button already shows this index. A button never set reads 0 from the
// missing property, which matches none of the image positions, so its first call always applies.
void SetImage(QPushButton *button, int index)
{
  if (button->property("imageIndex").toInt() == index)
    return;
  button->setProperty("imageIndex", index);
  button->setIcon(Icon(ImageName(index)));
  // what the picture tells, for screen readers
  button->setAccessibleDescription(ImageMeaning(index));
}

// First row of the four-row group that holds row i: rows 1 to 4 give 1 and rows 5 to 8 give 5,
// e.g. row 7 gives (6/4)*4+1 = 5.
int GroupHead(int i) { return ((i - 1) / 4) * 4 + 1; }

}  // namespace

TObservationRow::TObservationRow(int row, QWidget *parent) : QWidget(parent), fRow(row)
{
  const int i = row;
  setObjectName(QStringLiteral("row%1").arg(i));
  setFixedHeight(grid::kRowHeight);
  auto *hl = new QHBoxLayout(this);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(0);
  // Adds a button with 2 pixels before it and the given margin after it; a width of 0 leaves the
  // width to the button's own limits, which lets the moment buttons stretch. Every button is also
  // collected in fButtons for SetRowHeight.
  auto add = [&](QPushButton *b, int width, int rightMargin) {
    b->setFont(PixelFont(11));
    if (width > 0)
      b->setFixedWidth(width);
    b->setFixedHeight(grid::kRowHeight - 4);
    fButtons << b;
    hl->addSpacing(2);
    hl->addWidget(b);
    hl->addSpacing(rightMargin);
  };
  // fMoment is filled at 1 to 5, matching the moment numbers, so slot 0 stays null. Object names
  // join moment and row, e.g. moment 3 of row 12 becomes "m312".
  for (int k = 1; k <= 5; ++k) {
    QPushButton *m = MakeButton(QString::number(k), QStringLiteral("m%1%2").arg(k).arg(i), this,
                                QStringLiteral("buttonnotpressed"), true);
    m->setMinimumWidth(56);
    m->setMaximumWidth(grid::kMomentWidth);
    m->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    add(m, 0, 2);
    fMoment[k] = m;
    connect(m, &QPushButton::clicked, this, [this, k] { ClickMoment(k); });
  }
  hl->addSpacing(6);
  fMiss = MakeButton(QStringLiteral("Miss"), QStringLiteral("miss%1").arg(i), this,
                     QStringLiteral("missbuttonnotpressed"), true);
  add(fMiss, grid::kMissWidth, 2);
  fRub = MakeButton(QStringLiteral("Rub"), QStringLiteral("rub%1").arg(i), this,
                    QStringLiteral("washrubbuttonnotpressed"), true);
  add(fRub, grid::kRubWashWidth, 2);
  fWash = MakeButton(QStringLiteral("Wash"), QStringLiteral("wash%1").arg(i), this,
                     QStringLiteral("washrubbuttonnotpressed"), true);
  add(fWash, grid::kRubWashWidth, 10);
  fAttr = MakeButton(QStringLiteral("Attr"), QStringLiteral("attr%1").arg(i), this,
                     QStringLiteral("buttonnotpressed"), true);
  add(fAttr, 40, 2);
  fTimer = MakeButton(kNoTimer, QStringLiteral("timer%1").arg(i), this, QStringLiteral("buttonnotpressed"), false);
  fTimer->setAccessibleName(QStringLiteral("Timer, row %1").arg(i));
  SetTimerText(kNoTimer, tsNone);
  add(fTimer, 64, 10);
  fNote = MakeButton(QString(), QStringLiteral("note%1").arg(i), this, QStringLiteral("notenoframe"), false);
  fNote->setAccessibleName(QStringLiteral("Note, row %1").arg(i));
  fNote->setIconSize(QSize(22, 22));
  add(fNote, 30, 2);
  fTag = MakeButton(QString(), QStringLiteral("tag%1").arg(i), this, QStringLiteral("notenoframe"), false);
  fTag->setAccessibleName(QStringLiteral("Result, row %1").arg(i));
  fTag->setIconSize(QSize(22, 22));
  fTag->setEnabled(false);
  fTag->setFocusPolicy(Qt::NoFocus);
  add(fTag, 30, 2);
  // Refresh later enables buttons from the session: moments, Attr and the note need a provider
  // type for the group, and Miss, Rub, Wash and the timer also need a chosen moment.
  for (QPushButton *b : {fMiss, fRub, fWash, fTimer})
    b->setEnabled(false);
  fNote->setEnabled(false);
  SetImage(fNote, imNoMoment);
  SetImage(fTag, imIncomplete);
  connect(fMiss, &QPushButton::clicked, this, [this] { ClickMissed(); });
  connect(fRub, &QPushButton::clicked, this, [this] { ClickWash(wtRub); });
  connect(fWash, &QPushButton::clicked, this, [this] { ClickWash(wtWash); });
  connect(fTimer, &QPushButton::clicked, this, [this] { ClickTimer(); });
  connect(fAttr, &QPushButton::clicked, this, [this] {
    if (!fAudit)
      return;
    // the button shows the stored attributes, not the tap
    fAttr->setChecked(fAudit->AnyAttributeSelected(fRow));
    if (OnAttributes)
      OnAttributes(this);
  });
  connect(fNote, &QPushButton::clicked, this, [this] {
    if (fAudit && OnNote)
      OnNote(this);
  });
}

void TObservationRow::SetRowHeight(int height)
{
  setFixedHeight(height);
  for (QPushButton *b : fButtons)
    b->setFixedHeight(height - 4);
}

int TObservationRow::ImageIndex(const QWidget *button)
{
  return button ? button->property("imageIndex").toInt() : -1;
}

void TObservationRow::ApplyConfiguration(const TCustomLabels &labels, bool showNotes)
{
  // The note button's visibility is set before the session check, so it applies even while no
  // session is set.
  fNote->setVisible(showNotes);
  if (!fAudit)
    return;
  for (int k = 1; k <= 5; ++k) {
    QPushButton *m = fMoment[k];
    SetCaption(m, fAudit->GetMomentAbbreviation(k));
    if (m->text().isEmpty())
      m->setAccessibleName(QStringLiteral("Moment %1").arg(k));
    m->setToolTip(fAudit->GetMomentName(k));
    m->setAccessibleDescription(QStringLiteral("%1, row %2").arg(fAudit->GetMomentName(k)).arg(fRow));
    m->setVisible(fAudit->IsMomentVisible(k));
    // never narrower than its caption: the window's minimum size keeps it whole
    m->setMinimumWidth(qMax(56, CaptionWidth(m)));
    m->setMaximumWidth(qMax(grid::kMomentWidth, CaptionWidth(m)));
    Restyle(m);
  }
  SetCaption(fMiss, labels.LabelMissed);
  fMiss->setVisible(labels.ShowMissed);
  SetCaption(fRub, labels.LabelRub);
  fRub->setVisible(labels.ShowRub);
  SetCaption(fWash, labels.LabelWash);
  fWash->setVisible(labels.ShowWash);
  // Each of Miss, Rub and Wash takes its default width or its caption's width, whichever is
  // larger.
  fMiss->setFixedWidth(qMax(grid::kMissWidth, CaptionWidth(fMiss)));
  fRub->setFixedWidth(qMax(grid::kRubWashWidth, CaptionWidth(fRub)));
  fWash->setFixedWidth(qMax(grid::kRubWashWidth, CaptionWidth(fWash)));
}

// A group's rows are usable only once the group's head row holds a provider type other than 0; see
// GroupHead.
bool TObservationRow::GroupHasType() const { return fAudit && fAudit->GetHCP(GroupHead(fRow)) != 0; }

// ---- drawing ----

void TObservationRow::Restyle(QPushButton *button)
{
  // Picks the style name from the checked state; Miss, Rub and Wash together, and every other
  // button each have their own pressed and not-pressed pair.
  const bool on = button->isChecked();
  if (button == fMiss)
    SetStyleName(button, on ? QStringLiteral("missbuttonpressed") : QStringLiteral("missbuttonnotpressed"));
  else if (button == fRub || button == fWash)
    SetStyleName(button, on ? QStringLiteral("washrubbuttonpressed") : QStringLiteral("washrubbuttonnotpressed"));
  else
    SetStyleName(button, on ? QStringLiteral("buttonpressed") : QStringLiteral("buttonnotpressed"));
}

void TObservationRow::SetPressed(QPushButton *button, bool state)
{
  // A hidden button is neither checked nor unchecked here, so a refresh changes only what is
  // shown.
  if (!button || button->isHidden())
    return;
  button->setChecked(state);
  Restyle(button);
}

void TObservationRow::Refresh()
{
  if (!fAudit)
    return;
  const int i = fRow;
  const bool hasHCP = GroupHasType();
  const bool moment = fAudit->MomentSelected(i);
  // The record comes from the session's active page, so the row shows whichever page the screen
  // has selected.
  const TAuditRecord rec = fAudit->GetRecord(fAudit->ActivePage(), i);

  // Miss shows pressed only while a moment is chosen, even if the session still marks the row
  // missed.
  SetPressed(fMiss, moment && fAudit->IsMissed(i));
  fMiss->setEnabled(hasHCP && moment);
  // A row may hold both Rub and Wash; each button shows its own flag.
  SetPressed(fRub, rec.RUB);
  SetPressed(fWash, rec.WASH);
  fRub->setEnabled(hasHCP && moment);
  fWash->setEnabled(hasHCP && moment);
  for (int k = 1; k <= 5; ++k) {
    SetPressed(fMoment[k], fAudit->GetMomentState(i, k));
    fMoment[k]->setEnabled(hasHCP);
  }
  fAttr->setEnabled(hasHCP);
  const bool attributes = fAudit->AnyAttributeSelected(i);
  fAttr->setChecked(attributes);  // what a screen reader reports matches what the style shows
  SetStyleName(fAttr, attributes ? QStringLiteral("buttonpressed") : QStringLiteral("buttonnotpressed"));
  fTimer->setVisible(true);
  const TDateTime start = fAudit->GetTimerStartTime(i);
  const TDateTime end = fAudit->GetTimerEndTime(i);
  // Both times set means a recorded duration; a start alone means a running timer showing the time
  // since it started; neither shows kNoTimer.
  if (start > 0 && end > 0) {
    SetTimerText(ElapsedTimeText(fAudit->GetDuration(i), true), tsRecorded);
    SetStyleName(fTimer, QStringLiteral("buttonnotpressed"));
  } else if (start > 0) {
    SetTimerText(ElapsedTimeText(Now() - start, true), tsRunning);
    SetStyleName(fTimer, QStringLiteral("buttonpressed"));
  } else {
    SetTimerText(kNoTimer, tsNone);
    SetStyleName(fTimer, QStringLiteral("buttonnotpressed"));
  }
  fTimer->setEnabled(hasHCP && moment);
  // a note belongs to an observation of a provider: none before the group has a type
  fNote->setEnabled(hasHCP);
  RefreshNoteIcon();
  RefreshResultIcon();
}

void TObservationRow::RefreshNoteIcon()
{
  if (!fAudit)
    return;
  int image = imNoMoment;
  if (fAudit->MomentSelected(fRow))
    image = fAudit->HasNotes(fRow) ? imNote : imNoNote;
  SetImage(fNote, image);
}

void TObservationRow::RefreshResultIcon()
{
  if (!fAudit)
    return;
  switch (fAudit->GetPassFailState(fRow, iAll)) {
  case pfPass: SetImage(fTag, imPassed); break;
  case pfFail: SetImage(fTag, imFailed); break;
  default: SetImage(fTag, imIncomplete); break;
  }
}

void TObservationRow::RefreshActions()
{
  const bool s = fAudit->MomentSelected(fRow);
  for (QPushButton *b : {fMiss, fRub, fWash})
    b->setEnabled(s);
  // Without a moment the three actions are unpressed; with one they show the session's record.
  if (!s) {
    SetPressed(fMiss, false);
    SetPressed(fRub, false);
    SetPressed(fWash, false);
  } else {
    const TAuditRecord rec = fAudit->GetRecord(fAudit->ActivePage(), fRow);
    SetPressed(fMiss, fAudit->IsMissed(fRow));
    SetPressed(fRub, rec.RUB);
    SetPressed(fWash, rec.WASH);
  }
  // Restyle also reaches hidden buttons, which SetPressed skipped, so their style still follows
  // their checked state.
  Restyle(fMiss);
  Restyle(fRub);
  Restyle(fWash);
}

void TObservationRow::RefreshTimer(TDateTime now)
{
  if (!fAudit)
    return;
  const TDateTime start = fAudit->GetTimerStartTime(fRow);
  const TDateTime end = fAudit->GetTimerEndTime(fRow);
  // A running timer has a start time but no end time.
  if (start > 0 && end == 0) {
    SetTimerText(ElapsedTimeText(start - now, true), tsRunning);
  } else if (start > 0 && end > 0) {
    // An ended timer can no longer be tapped.
    fTimer->setEnabled(false);
    // a timer ended by the auto-stop shows the duration it was given
    SetTimerText(ElapsedTimeText(fAudit->GetDuration(fRow), true), tsRecorded);
    SetStyleName(fTimer, QStringLiteral("buttonnotpressed"));
  }
}

// ---- taps ----

void TObservationRow::ClickMoment(int k)
{
  QPushButton *button = fMoment[k];
  if (!fAudit || button->isHidden())
    return;
  // every tap flips what the session holds, whatever the button showed
  const bool pressed = !fAudit->GetMomentState(fRow, k);
  fAudit->SetMomentState(fRow, k, pressed);
  SetPressed(button, pressed);
  // The result, note and action buttons follow the new moment state, and OnMoment is called last,
  // once the session holds the change.
  RefreshResultIcon();
  RefreshNoteIcon();
  RefreshActions();
  if (OnMoment)
    OnMoment(this, k, pressed);
}

void TObservationRow::SetTimerText(const QString &text, TTimerState state)
{
  // The text and the description are set only when they differ, so a repeated refresh causes no
  // unchanged updates.
  if (fTimer->text() != text)
    fTimer->setText(text);
  // what the timer shows, told to screen readers
  QString meaning;
  switch (state) {
  case tsNone: meaning = QStringLiteral("No hand hygiene time"); break;
  case tsRunning: meaning = QStringLiteral("Running: %1").arg(text); break;
  case tsRecorded: meaning = QStringLiteral("Recorded: %1").arg(text); break;
  }
  if (fTimer->accessibleDescription() != meaning)
    fTimer->setAccessibleDescription(meaning);
}

void TObservationRow::ShowNoTimer()
{
  fTimer->setVisible(true);
  SetTimerText(kNoTimer, tsNone);
  SetStyleName(fTimer, QStringLiteral("buttonnotpressed"));
}

// Called only from ClickWash after its session check; it shows "0 s" and then records the start in
// the session.
void TObservationRow::StartTimer()
{
  fTimer->setVisible(true);
  fTimer->setEnabled(true);
  SetTimerText(QStringLiteral("0 s"), tsRunning);
  SetStyleName(fTimer, QStringLiteral("buttonpressed"));
  fAudit->SetTimeStart(fRow);
}

void TObservationRow::ClickWash(TWashType type)
{
  if (!fAudit)
    return;
  QPushButton *button = type == wtRub ? fRub : fWash;
  const TAuditRecord rec = fAudit->GetRecord(fAudit->ActivePage(), fRow);
  // The new state is the opposite of the stored flag, not of the button: with RUB stored as true,
  // this tap clears Rub.
  const bool p = !(type == wtRub ? rec.RUB : rec.WASH);
  SetPressed(button, p);
  fAudit->SetWashState(fRow, type, p);
  // Miss is cleared, then pressed again if the session still counts the row as missed after the
  // wash change; in that case the missed state is stored again and the timer is reset.
  SetPressed(fMiss, false);
  if (fAudit->IsMissed(fRow)) {
    SetPressed(fMiss, true);
    fAudit->SetWashState(fRow, wtMissed, true);
    fAudit->ResetTimer(fRow);
    ShowNoTimer();
  }
  // A timer starts only when the wash was switched on, a timer moment is selected for the row, no
  // timer runs yet and timers are shown.
  if (p && fAudit->IsTimerMomentSelected(fRow) && !fAudit->IsTimerRunning(fRow) && fShowTimer)
    StartTimer();
  RefreshResultIcon();
  if (OnChanged)
    OnChanged();
}

void TObservationRow::ClickMissed()
{
  if (!fAudit)
    return;
  // Miss always sets the missed state, so tapping it again keeps it pressed; Rub and Wash are
  // shown cleared.
  SetPressed(fMiss, true);
  SetPressed(fRub, false);
  SetPressed(fWash, false);
  fAudit->SetWashState(fRow, wtMissed, true);
  fAudit->ResetTimer(fRow);
  fTimer->setEnabled(false);
  ShowNoTimer();
  RefreshResultIcon();
  if (OnChanged)
    OnChanged();
}

void TObservationRow::ClickTimer()
{
  // Only a running timer can be stopped: a timer never started has nothing to
  // measure, and a stopped one keeps the duration it recorded.
  if (!fAudit || !fAudit->IsTimerRunning(fRow))
    return;
  // Once the end is stored, the timer is disabled and shows the recorded duration.
  fAudit->SetTimeEnd(fRow, 0);
  fTimer->setEnabled(false);
  SetTimerText(ElapsedTimeText(fAudit->GetDuration(fRow), true), tsRecorded);
  SetStyleName(fTimer, QStringLiteral("buttonnotpressed"));
}
