// The grid screen: construction, paging, comment, timers, autosave, Save and
// Cancel. The pop-ups are in ruvohandhygieneauditscreen_popups.cpp.
#include "screens/ruvohandhygieneauditscreen.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <exception>

#include "foundation/elapsedtimeunit.h"
#include "foundation/inifile.h"
#include "foundation/pelmosettings.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "screens/gridmetrics.h"
#include "screens/hcpgrouppanel.h"
#include "screens/observationrow.h"
#include "screens/screenkit.h"

using namespace screenkit;

namespace {

// The autosave cycle in milliseconds: the timer waits kBackupPeriod before each autosave, then
// runs once at kBackupRetry, after which backuptimerTimer switches back to the long period.
constexpr int kBackupPeriod = 300000;
constexpr int kBackupRetry = 3000;

}  // namespace

// ---------------------------------------------------------------------------
// construction

Truvoauditscreen::Truvoauditscreen(QWidget *parent) : QDialog(parent)
{
  InstallApplicationStyle();
  setObjectName(QStringLiteral("ruvoauditscreen"));
  // The dialog deletes itself once closed, which is why the confirmation callbacks hold a QPointer
  // to it.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("pelmo"));
  setAccessibleName(QStringLiteral("Hand hygiene audit"));
  setModal(true);
  resize(1047, 808);

  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->setSizeConstraint(QLayout::SetNoConstraint);

  TopHeader = new QWidget(this);
  TopHeader->setObjectName(QStringLiteral("TopHeader"));
  TopHeader->setFixedHeight(33);
  TopHeader->setAttribute(Qt::WA_StyledBackground);
  root->addWidget(TopHeader);

  topspacer = new QWidget(this);
  topspacer->setObjectName(QStringLiteral("topspacer"));
  topspacer->setFixedHeight(44);
  topspacer->setAttribute(Qt::WA_StyledBackground);
  BuildHeader(topspacer);
  root->addWidget(topspacer);

  TabControl1 = new QStackedWidget(this);
  TabControl1->setObjectName(QStringLiteral("TabControl1"));
  audittab = new QWidget;
  audittab->setObjectName(QStringLiteral("audittab"));
  audittab->setAttribute(Qt::WA_StyledBackground);
  audittabLayout = new QBoxLayout(QBoxLayout::TopToBottom, audittab);
  audittabLayout->setContentsMargins(0, 0, 0, 0);
  audittabLayout->setSpacing(0);

  MasterGroupPanel = new QWidget(audittab);
  MasterGroupPanel->setObjectName(QStringLiteral("MasterGroupPanel"));
  MasterGroupPanel->setAttribute(Qt::WA_StyledBackground);
  MasterGroupPanel->setMinimumSize(0, 0);
  // fGroup is indexed from 1 to 4, and each group has rows 0 to 3, giving the 16 rows that
  // Row(1..16) maps onto.
  for (int g = 1; g <= 4; ++g) {
    fGroup[g] = new THCPGroupPanel(g, MasterGroupPanel);
    fGroup[g]->OnChooseType = [this](THCPGroupPanel *group) { ChooseType(group); };
    for (int n = 0; n < 4; ++n) {
      TObservationRow *row = fGroup[g]->Row(n);
      row->OnMoment = [this](TObservationRow *r, int k, bool set) { MomentChanged(r, k, set); };
      row->OnAttributes = [this](TObservationRow *r) { OpenAttributes(r); };
      row->OnNote = [this](TObservationRow *r) { OpenNote(r); };
      // Any change on a row refreshes the target count in the header.
      row->OnChanged = [this] { UpdateAuditTarget(); };
    }
  }
  audittabLayout->addWidget(MasterGroupPanel, 1);

  CommentTabControl = new QFrame(audittab);
  CommentTabControl->setObjectName(QStringLiteral("CommentTabControl"));
  CommentTabControl->setAccessibleName(QStringLiteral("Comment panel"));
  auto *cl = new QVBoxLayout(CommentTabControl);
  cl->setContentsMargins(6, 6, 6, 6);
  comment = new QPlainTextEdit(CommentTabControl);
  comment->setObjectName(QStringLiteral("comment"));
  comment->setPlaceholderText(QStringLiteral("Audit Session Comment"));
  comment->setAccessibleName(QStringLiteral("Audit Session Comment"));
  comment->setTabChangesFocus(true);
  cl->addWidget(comment);
  CommentTabControl->setFixedHeight(56);
  // The comment panel starts hidden; commentToggleClick shows it and decides where it goes.
  CommentTabControl->hide();
  audittabLayout->addWidget(CommentTabControl);
  TabControl1->addWidget(audittab);
  root->addWidget(TabControl1, 1);

  bottomspacer = new QWidget(this);
  bottomspacer->setObjectName(QStringLiteral("bottomspacer"));
  bottomspacer->setFixedHeight(44);
  bottomspacer->setAttribute(Qt::WA_StyledBackground);
  BuildFooter(bottomspacer);
  root->addWidget(bottomspacer);

  connect(comment, &QPlainTextEdit::textChanged, this, [this] { commentChangeTracking(); });
  // Resizes of these two widgets are caught in eventFilter to rerun the group layout.
  TabControl1->installEventFilter(this);
  MasterGroupPanel->installEventFilter(this);

  updaterunningtimers = new QTimer(this);
  updaterunningtimers->setObjectName(QStringLiteral("updaterunningtimers"));
  updaterunningtimers->setInterval(1000);
  connect(updaterunningtimers, &QTimer::timeout, this, [this] { updaterunningtimersTimer(); });
  // Ticks every second from construction; until Init sets a session, each tick returns at once.
  updaterunningtimers->start();

  backuptimer = new QTimer(this);
  backuptimer->setObjectName(QStringLiteral("backuptimer"));
  backuptimer->setInterval(1000);
  // Not started here: FormShow's call to backuptimerTimer finds the initial 1000 ms interval,
  // switches to kBackupPeriod and starts the timer.
  connect(backuptimer, &QTimer::timeout, this, [this] { backuptimerTimer(); });

  // keyboard: Ctrl+1 .. Ctrl+9, Ctrl+0 switch pages; Ctrl+S saves
  for (int k = 1; k <= 10; ++k) {
    // Qt::Key_1 to Key_9 follow Key_0 in value, so k = 1 to 9 map to Ctrl+1 to Ctrl+9 and k = 10
    // maps to Ctrl+0, matching the page buttons' numbers.
    const int key = k == 10 ? Qt::Key_0 : Qt::Key_0 + k;
    auto *sc = new QShortcut(QKeySequence(Qt::CTRL | key), this);
    connect(sc, &QShortcut::activated, this, [this, k] {
      // A shortcut clicks the button, so it takes the same path as a tap; pages hidden by FormShow
      // cannot be reached by key.
      if (fPage[k] && !fPage[k]->isHidden())
        fPage[k]->click();
    });
  }
  auto *save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  // Ctrl+S goes through stopButtonClick and its confirmation, not straight to saving.
  connect(save, &QShortcut::activated, this, [this] { stopButton->click(); });
}

Truvoauditscreen::~Truvoauditscreen()
{
  // Unsaved scratch pad text is stored, and the backup handler installed by Init is replaced with
  // an empty one.
  StoreScratchPads();
  if (fAuditObj)
    fAuditObj->SetOnBackup({});
}

void Truvoauditscreen::BuildHeader(QWidget *bar)
{
  auto *l = new QHBoxLayout(bar);
  l->setContentsMargins(4, 0, 5, 0);
  l->setSpacing(4);
  stopButton = MakeButton(QStringLiteral("Save"), QStringLiteral("stopButton"), bar, QStringLiteral("toolbutton"), false);
  cancelButton =
      MakeButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), bar, QStringLiteral("toolbutton"), false);
  for (QPushButton *b : {stopButton, cancelButton}) {
    b->setFixedWidth(60);
    b->setFont(PixelFont(14));
    l->addWidget(b);
  }
  stopButton->setToolTip(QStringLiteral("Stop and save this session (Ctrl+S)"));
  connect(stopButton, &QPushButton::clicked, this, [this] { stopButtonClick(); });
  connect(cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClick(); });
  FACILITYANDPCANAME = new QLabel(bar);
  FACILITYANDPCANAME->setObjectName(QStringLiteral("FACILITYANDPCANAME"));
  FACILITYANDPCANAME->setAlignment(Qt::AlignCenter);
  FACILITYANDPCANAME->setFont(PixelFont(14));
  l->addWidget(FACILITYANDPCANAME, 1);
  audittarget = new QLabel(bar);
  audittarget->setObjectName(QStringLiteral("audittarget"));
  audittarget->setFixedWidth(120);
  audittarget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  audittarget->setFont(PixelFont(14));
  l->addWidget(audittarget);
}

void Truvoauditscreen::BuildFooter(QWidget *bar)
{
  auto *l = new QHBoxLayout(bar);
  l->setContentsMargins(2, 0, 10, 0);
  l->setSpacing(0);
  commentToggle = MakeButton(QString(), QStringLiteral("commentToggle"), bar, QStringLiteral("arrowuptoolbutton"), false);
  commentToggle->setFixedSize(48, 44);
  commentToggle->setIcon(Icon(QStringLiteral("arrowup")));
  commentToggle->setIconSize(QSize(24, 24));
  commentToggle->setAccessibleName(QStringLiteral("Comment"));
  commentToggle->setToolTip(QStringLiteral("Show or hide the session comment"));
  connect(commentToggle, &QPushButton::clicked, this, [this] { commentToggleClick(); });
  l->addWidget(commentToggle);
  auto *group = new QButtonGroup(this);
  group->setExclusive(true);
  for (int k = 1; k <= 10; ++k) {
    QPushButton *b = MakeButton(QString::number(k), QStringLiteral("page%1").arg(k), bar,
                                QStringLiteral("buttonnotpressednoborder"), true);
    b->setFixedSize(48, 40);
    b->setFont(PixelFont(14));
    b->setAccessibleDescription(QStringLiteral("Page %1 (Ctrl+%2)").arg(k).arg(k % 10));
    group->addButton(b, k);
    connect(b, &QPushButton::clicked, this, [this, k] { SelectPage(k); });
    fPage[k] = b;
    l->addWidget(b);
  }
  auditruntime = new QLabel(bar);
  auditruntime->setObjectName(QStringLiteral("auditruntime"));
  auditruntime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auditruntime->setWordWrap(false);
  auditruntime->setFont(PixelFont(14));
  l->addWidget(auditruntime, 1);
}

TObservationRow *Truvoauditscreen::Row(int i) const
{
  // Rows are numbered 1 to 16 across the groups: i = 6 gives group (5 / 4) + 1 = 2 and row 5 % 4 =
  // 1. Anything outside 1 to 16 gives nullptr.
  return (i >= 1 && i <= 16) ? fGroup[(i - 1) / 4 + 1]->Row((i - 1) % 4) : nullptr;
}

// ---------------------------------------------------------------------------
// Init and show

void Truvoauditscreen::Init(TAuditObj *auditObj, int LastVisiblePage)
{
  fAuditObj = auditObj;
  // The groups get the session before the early return, even when it is null.
  for (int g = 1; g <= 4; ++g)
    fGroup[g]->SetSession(auditObj);
  if (!fAuditObj)
    return;
  // Installs a handler that ignores every backup notification while this screen holds the session.
  fAuditObj->SetOnBackup([](TAuditObj *, const QString &) {});
  // An out-of-range page count falls back to all 10 pages.
  fLastVisiblePage = (LastVisiblePage < 1 || LastVisiblePage > 10) ? 10 : LastVisiblePage;
  fAuditObj->SetSingleObservationMode(false);
}

void Truvoauditscreen::showEvent(QShowEvent *e)
{
  QDialog::showEvent(e);
  // Spontaneous show events come from the window system, for example when the window is restored,
  // so FormShow runs only when the application itself shows the dialog.
  if (!e->spontaneous())
    FormShow();
}

void Truvoauditscreen::FormShow()
{
  int syncMethod = 0;
  {
    // The read-only ini object lives only inside this block, for the two settings read from it.
    TMemIniFile ini(ConfigurationFilePath(), TMemIniFile::iaReadOnly);
    fShowTimer = PelmoSettings::ShowTimer(ini);
    syncMethod = PelmoSettings::SyncMethod(ini);
  }
  // Scratch pads and row notes are shown only when the configured sync method equals smorvanta.
  const bool notes = syncMethod == smorvanta;
  TopHeader->hide();
  for (int k = 1; k <= 10; ++k)
    fPage[k]->setVisible(fLastVisiblePage >= k);
  if (!fAuditObj) {
    for (int g = 1; g <= 4; ++g)
      fGroup[g]->SetScratchPadShown(notes);
    return;
  }
  const TCustomLabels labels = fAuditObj->CustomLabels();
  for (int g = 1; g <= 4; ++g) {
    fGroup[g]->SetScratchPadShown(notes);
    for (int n = 0; n < 4; ++n) {
      fGroup[g]->Row(n)->SetShowTimer(fShowTimer);
      fGroup[g]->Row(n)->ApplyConfiguration(labels, notes);
    }
  }
  // SelectPage(1) marks page 1 and loads the comment. backuptimerTimer then starts the autosave
  // timer and fills the facility header. LayoutGroups runs after the comment panel is hidden, so
  // the panel's height is not subtracted.
  SelectPage(1);
  backuptimerTimer();
  UpdateAuditTarget();
  TabControl1->setCurrentWidget(audittab);
  CommentTabControl->hide();
  SetStyleName(commentToggle, QStringLiteral("arrowuptoolbutton"));
  commentToggle->setIcon(Icon(QStringLiteral("arrowup")));
  LayoutGroups();
  updaterunningtimersTimer();
}

// ---------------------------------------------------------------------------
// drawing and layout

void Truvoauditscreen::RefreshPage()
{
  for (int g = 1; g <= 4; ++g)
    fGroup[g]->Refresh();
}

void Truvoauditscreen::UpdateAuditTarget()
{
  if (!fAuditObj)
    return;
  const TPCAObj *area = fAuditObj->FindPCAObjByIndex(fAuditObj->Facility(), fAuditObj->PatientCareArea());
  // With no area, or a goal of 0, the label is hidden. Otherwise 3 completed, 7 observed and a
  // goal of 20 show "10 of 20".
  if (area && area->Goal() > 0) {
    audittarget->setText(QStringLiteral("%1 of %2")
                             .arg(fAuditObj->CompletedObservations() + area->Observed())
                             .arg(area->Goal()));
    audittarget->setAccessibleName(audittarget->text());
    audittarget->setVisible(true);
  } else {
    audittarget->setVisible(false);
  }
}

QColor Truvoauditscreen::ColorFromText(const QString &text) { return screenkit::ColorFromText(text); }

int Truvoauditscreen::ImageIndex(const QWidget *button) { return TObservationRow::ImageIndex(button); }

void Truvoauditscreen::LayoutGroups()
{
  // Two pixels are kept free. A comment panel at the bottom takes its height from the groups'
  // space; a panel at the side does not.
  int available = TabControl1->height() - 2;
  if (!CommentTabControl->isHidden() && fCommentBottom)
    available -= CommentTabControl->height();
  // Each group needs one slot of kGroupHeight plus a margin above and below, and groups 1 to n are
  // shown and enabled. With room for 2.7 slots, n = 2 and groups 3 and 4 are hidden; n of 4 or
  // more shows all four.
  const int n = available / (grid::kGroupHeight + 2 * grid::kGroupMargin);
  for (int k = 1; k <= 4; ++k) {
    fGroup[k]->setVisible(n > k - 1);
    fGroup[k]->setEnabled(n > k - 1);
  }
  PlaceGroups();
}

void Truvoauditscreen::PlaceGroups()
{
  const int w = MasterGroupPanel->width();
  const int slot = grid::kGroupHeight + 2 * grid::kGroupMargin;
  int shown = 0;
  for (int k = 1; k <= 4; ++k)
    shown += fGroup[k]->isHidden() ? 0 : 1;
  // The shown groups are centred vertically as a block, never starting above y = 1, and each is
  // inset by kGroupMargin on all sides of its slot.
  int y = qMax(1, (MasterGroupPanel->height() - shown * slot) / 2);
  for (int k = 1; k <= 4; ++k) {
    if (fGroup[k]->isHidden())
      continue;
    fGroup[k]->setGeometry(grid::kGroupMargin, y + grid::kGroupMargin, w - 2 * grid::kGroupMargin, grid::kGroupHeight);
    y += slot;
  }
}

bool Truvoauditscreen::eventFilter(QObject *watched, QEvent *e)
{
  // A resize of the tab area can change how many groups fit; a resize of the group panel only
  // moves and widens them.
  if (e->type() == QEvent::Resize) {
    if (watched == TabControl1)
      LayoutGroups();
    else if (watched == MasterGroupPanel)
      PlaceGroups();
  }
  return QDialog::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------
// timers

void Truvoauditscreen::updaterunningtimersTimer()
{
  if (!fAuditObj)
    return;
  // Abandoned timers are dropped before the rows refresh, and every row uses the same now, so
  // their timers tick together.
  fAuditObj->KillAbandonedTimers();
  const TDateTime now = Now();
  for (int i = 1; i <= 16; ++i)
    Row(i)->RefreshTimer(now);
  auditruntime->setText(QStringLiteral("Observations : %1 | Duration : %2")
                            .arg(fAuditObj->CompletedObservations())
                            .arg(ElapsedTimeText(now - fAuditObj->StartTime(), false)));
  auditruntime->setAccessibleName(auditruntime->text());
  UpdateAuditTarget();
}

void Truvoauditscreen::backuptimerTimer()
{
  if (!fAuditObj)
    return;
  // The interval tells which half of the cycle fired. After the long wait, the code autosaves and
  // switches to the short interval; after the short one, it switches back and restarts. FormShow's
  // first call finds the initial 1000 and starts the first long wait, so an autosave happens at
  // 300 s, 603 s, 906 s and so on.
  if (backuptimer->interval() == kBackupPeriod) {
    backuptimer->setInterval(kBackupRetry);
    // Scratch pads are stored first, so the autosave file includes their text.
    StoreScratchPads();
    fAuditObj->SaveAudit(QStringLiteral(".ruvoautosave"));
    fLastSaved = Now();
  } else {
    backuptimer->setInterval(kBackupPeriod);
    backuptimer->start();
  }
  // The facility and unit header is refreshed on both halves of the cycle.
  FACILITYANDPCANAME->setText(QStringLiteral("Audit (%1 | %2)")
                                  .arg(fAuditObj->GetFacilityName(), fAuditObj->GetPatientCareAreaName()));
  FACILITYANDPCANAME->setAccessibleName(FACILITYANDPCANAME->text());
}

// ---------------------------------------------------------------------------
// scratch pads and comment

void Truvoauditscreen::StoreScratchPads()
{
  for (int g = 1; g <= 4; ++g)
    fGroup[g]->StoreScratchPad();
}

void Truvoauditscreen::commentChangeTracking()
{
  if (!fAuditObj)
    return;
  // Every text change writes the whole comment to the session; SelectPage blocks this signal when
  // it loads the comment back in.
  fAuditObj->SetComment(comment->toPlainText());
}

void Truvoauditscreen::commentToggleClick()
{
  // Scratch pad text is stored before the panel moves or hides.
  StoreScratchPads();
  const bool show = CommentTabControl->isHidden();
  if (show) {
    const QScreen *s = screen();
    const Qt::ScreenOrientation o = s ? s->orientation() : Qt::LandscapeOrientation;
    // In portrait, the panel goes below the groups with a height of 130. In landscape, or with no
    // screen, the layout runs right to left with the panel 300 wide beside the groups.
    fCommentBottom = !(o == Qt::LandscapeOrientation || o == Qt::InvertedLandscapeOrientation);
    // Clears the fixed width or height left by an earlier showing, since a fixed size stays until
    // it is changed.
    CommentTabControl->setMinimumSize(0, 0);
    CommentTabControl->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (fCommentBottom) {
      audittabLayout->setDirection(QBoxLayout::TopToBottom);
      CommentTabControl->setFixedHeight(130);
    } else {
      audittabLayout->setDirection(QBoxLayout::RightToLeft);
      CommentTabControl->setFixedWidth(300);
    }
    CommentTabControl->show();
    SetStyleName(commentToggle, QStringLiteral("arrowdowntoolbutton"));
    commentToggle->setIcon(Icon(QStringLiteral("arrowdown")));
    comment->setFocus(Qt::OtherFocusReason);
  } else {
    CommentTabControl->hide();
    // Hiding restores a fixed height. fCommentBottom keeps its last value, but LayoutGroups
    // ignores it while the panel is hidden.
    CommentTabControl->setFixedHeight(55);
    SetStyleName(commentToggle, QStringLiteral("arrowuptoolbutton"));
    commentToggle->setIcon(Icon(QStringLiteral("arrowup")));
  }
  // The layout is applied at once, so the sizes LayoutGroups reads reflect the new panel.
  audittabLayout->activate();
  LayoutGroups();
}

// ---------------------------------------------------------------------------
// pages

void Truvoauditscreen::SelectPage(int n)
{
  if (!fAuditObj || n < 1 || n > 10)
    return;
  StoreScratchPads();  // before the page it was typed on is left
  // a note or an indicator choice belongs to a row of the page it was opened on
  HideOpenPopups();
  fAuditObj->SetActivePage(n);
  for (int k = 1; k <= 10; ++k) {
    fPage[k]->setChecked(k == n);
    SetStyleName(fPage[k], k == n ? QStringLiteral("buttonpressed") : QStringLiteral("buttonnotpressednoborder"));
  }
  // The comment is reloaded only when it differs from the session's, with signals blocked so
  // commentChangeTracking does not write it straight back.
  if (comment->toPlainText() != fAuditObj->Comment()) {
    const QSignalBlocker block(comment);
    comment->setPlainText(fAuditObj->Comment());
  }
  RefreshPage();
}

// ---------------------------------------------------------------------------
// Save and Cancel

void Truvoauditscreen::stopButtonClick()
{
  // Ignored without a session or once closing has begun, so a second Save during the close does
  // nothing.
  if (!fAuditObj || fClosing)
    return;
  StoreScratchPads();
  // The answer arrives in a callback, by which time the self-deleting dialog may be gone; the
  // pointer is then null, and the callback returns.
  QPointer<Truvoauditscreen> self(this);
  TConfirmDialog::Ask(this, QStringLiteral("Do you want to stop and save this session ?"),
                      [self](QMessageBox::StandardButton answer) {
                        // Each condition is checked again, because the state may have changed
                        // while the question was open.
                        if (!self || answer != QMessageBox::Yes || !self->fAuditObj || self->fClosing)
                          return;
                        self->StoreScratchPads();
                        // Until both files are written the autosave copy stays and the screen stays
                        // open, so nothing entered is lost.
                        const TOpResult finished = self->fAuditObj->FinishSession(smorvanta, QString());
                        // A failed finish leaves the dialog open and shows the error text carried
                        // in the result.
                        if (!finished) {
                          TConfirmDialog::Inform(self,
                                                 QStringLiteral("The session could not be saved: %1").arg(finished.Error));
                          return;
                        }
                        self->CloseWith(QDialog::Accepted);
                      });
}

void Truvoauditscreen::cancelButtonClick()
{
  if (fClosing)
    return;
  StoreScratchPads();
  QPointer<Truvoauditscreen> self(this);
  TConfirmDialog::Ask(this, QStringLiteral("Are You sure ? All Observation Data will be lost."),
                      [self](QMessageBox::StandardButton answer) {
                        if (self && answer == QMessageBox::Yes && !self->fClosing)
                          self->CloseWith(QDialog::Rejected);
                      });
}

void Truvoauditscreen::CloseWith(int result)
{
  StoreScratchPads();
  // fClosing is set before done, so reject and closeEvent let the dialog close instead of asking
  // again. The timers stop, so no autosave or tick runs during the close.
  fClosing = true;
  updaterunningtimers->stop();
  backuptimer->stop();
  done(result);
}

void Truvoauditscreen::reject()
{
  // Escape, or any other reject before closing has begun, asks the cancel question instead.
  if (fClosing)
    QDialog::reject();
  else
    cancelButtonClick();
}

void Truvoauditscreen::closeEvent(QCloseEvent *e)
{
  if (fClosing) {
    QDialog::closeEvent(e);
    return;
  }
  // A window close is refused and turned into the cancel question; the dialog closes only through
  // CloseWith.
  e->ignore();
  cancelButtonClick();
}
