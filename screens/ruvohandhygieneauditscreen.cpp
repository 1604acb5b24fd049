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
#include <QInputDevice>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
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

constexpr int kBackupPeriod = 300000;
constexpr int kBackupRetry = 3000;

}  // namespace

// ---------------------------------------------------------------------------
// construction

Truvoauditscreen::Truvoauditscreen(QWidget *parent) : QDialog(parent)
{
  InstallApplicationStyle();
  setObjectName(QStringLiteral("ruvoauditscreen"));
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

  // The groups keep their size: what does not fit (a short window, the open
  // comment panel) is scrolled to, never squeezed or left out.
  gridscroll = new QScrollArea(audittab);
  gridscroll->setObjectName(QStringLiteral("gridscroll"));
  gridscroll->setWidgetResizable(true);
  gridscroll->setFrameShape(QFrame::NoFrame);
  gridscroll->setFocusPolicy(Qt::NoFocus);
  MasterGroupPanel = new QWidget;
  MasterGroupPanel->setObjectName(QStringLiteral("MasterGroupPanel"));
  MasterGroupPanel->setAttribute(Qt::WA_StyledBackground);
  auto *groups = new QVBoxLayout(MasterGroupPanel);
  groups->setContentsMargins(grid::kGroupSpacing, grid::kGroupSpacing, grid::kGroupSpacing, grid::kGroupSpacing);
  groups->setSpacing(grid::kGroupSpacing);
  for (int g = 1; g <= 4; ++g) {
    fGroup[g] = new THCPGroupPanel(g, MasterGroupPanel);
    groups->addWidget(fGroup[g]);
    fGroup[g]->OnChooseType = [this](THCPGroupPanel *group) { ChooseType(group); };
    for (int n = 0; n < 4; ++n) {
      TObservationRow *row = fGroup[g]->Row(n);
      row->OnMoment = [this](TObservationRow *r, int k, bool set) { MomentChanged(r, k, set); };
      row->OnAttributes = [this](TObservationRow *r) { OpenAttributes(r); };
      row->OnNote = [this](TObservationRow *r) { OpenNote(r); };
      row->OnChanged = [this] { UpdateAuditTarget(); };
    }
  }
  groups->addStretch(1);
  gridscroll->setWidget(MasterGroupPanel);
  audittabLayout->addWidget(gridscroll, 1);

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

  // The comment is stored once per finished edit, as the scratch pads are:
  // every store is a transaction in the session's register.
  connect(comment, &QPlainTextEdit::textChanged, this, [this] { fCommentEdited = true; });
  comment->installEventFilter(this);

  updaterunningtimers = new QTimer(this);
  updaterunningtimers->setObjectName(QStringLiteral("updaterunningtimers"));
  updaterunningtimers->setInterval(1000);
  connect(updaterunningtimers, &QTimer::timeout, this, [this] { updaterunningtimersTimer(); });
  updaterunningtimers->start();

  backuptimer = new QTimer(this);
  backuptimer->setObjectName(QStringLiteral("backuptimer"));
  backuptimer->setInterval(1000);
  connect(backuptimer, &QTimer::timeout, this, [this] { backuptimerTimer(); });

  // keyboard: Ctrl+1 .. Ctrl+9, Ctrl+0 switch pages; Ctrl+S saves
  for (int k = 1; k <= 10; ++k) {
    const int key = k == 10 ? Qt::Key_0 : Qt::Key_0 + k;
    auto *sc = new QShortcut(QKeySequence(Qt::CTRL | key), this);
    connect(sc, &QShortcut::activated, this, [this, k] {
      if (fPage[k] && !fPage[k]->isHidden())
        fPage[k]->click();
    });
  }
  auto *save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  connect(save, &QShortcut::activated, this, [this] { stopButton->click(); });
}

Truvoauditscreen::~Truvoauditscreen()
{
  StoreScratchPads();
  comment->removeEventFilter(this);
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
  // room for the longest counters, so that the text never runs into the page buttons
  auditruntime->setMinimumWidth(
      auditruntime->fontMetrics().horizontalAdvance(QStringLiteral("Observations : 160 | Duration : 99 h 59 m")) + 8);
  l->addSpacing(8);
  l->addWidget(auditruntime, 1);
}

TObservationRow *Truvoauditscreen::Row(int i) const
{
  return (i >= 1 && i <= 16) ? fGroup[(i - 1) / 4 + 1]->Row((i - 1) % 4) : nullptr;
}

// ---------------------------------------------------------------------------
// Init and show

void Truvoauditscreen::Init(TAuditObj *auditObj, int LastVisiblePage)
{
  fAuditObj = auditObj;
  for (int g = 1; g <= 4; ++g)
    fGroup[g]->SetSession(auditObj);
  if (!fAuditObj)
    return;
  fAuditObj->SetOnBackup([](TAuditObj *, const QString &) {});
  fLastVisiblePage = (LastVisiblePage < 1 || LastVisiblePage > 10) ? 10 : LastVisiblePage;
  fAuditObj->SetSingleObservationMode(false);
}

void Truvoauditscreen::setVisible(bool visible)
{
  // The set-up runs before the widgets are shown and polished: every button
  // gets its style name before its first polish, not after it.
  if (visible && !isVisible())
    FormShow();
  QDialog::setVisible(visible);
}

void Truvoauditscreen::FormShow()
{
  int syncMethod = 0;
  {
    TMemIniFile ini(ConfigurationFilePath(), TMemIniFile::iaReadOnly);
    fShowTimer = PelmoSettings::ShowTimer(ini);
    syncMethod = PelmoSettings::SyncMethod(ini);
  }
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
  const int rowHeight = TouchSized() ? grid::kTouchRowHeight : grid::kRowHeight;
  for (int g = 1; g <= 4; ++g) {
    fGroup[g]->SetRowHeight(rowHeight);
    fGroup[g]->SetScratchPadShown(notes);
    for (int n = 0; n < 4; ++n) {
      fGroup[g]->Row(n)->SetShowTimer(fShowTimer);
      fGroup[g]->Row(n)->ApplyConfiguration(labels, notes);
    }
  }
  SelectPage(1);
  backuptimerTimer();
  UpdateAuditTarget();
  TabControl1->setCurrentWidget(audittab);
  CommentTabControl->hide();
  SetStyleName(commentToggle, QStringLiteral("arrowuptoolbutton"));
  commentToggle->setIcon(Icon(QStringLiteral("arrowup")));
  updaterunningtimersTimer();
  SetMinimumSize();
}

bool Truvoauditscreen::TouchSized() const
{
  if (fAuditObj && fAuditObj->Account().AuditDeviceType == dtTablet)
    return true;
  for (const QInputDevice *d : QInputDevice::devices())
    if (d->type() == QInputDevice::DeviceType::TouchScreen)
      return true;
  // a window on a screen no larger than a tablet's is used like one
  const QScreen *s = screen();
  return s && s->availableSize().width() <= 1366 && s->availableSize().height() <= 1024;
}

void Truvoauditscreen::SetMinimumSize()
{
  // Every control whole: the header and footer, and one group with its widest
  // row; below that the grid scrolls.
  MasterGroupPanel->layout()->activate();
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int width = qMax(MasterGroupPanel->minimumSizeHint().width() + scrollBar,
                         qMax(bottomspacer->minimumSizeHint().width(), topspacer->minimumSizeHint().width()));
  const int height = topspacer->height() + bottomspacer->height() + fGroup[1]->height() + 4 * grid::kGroupSpacing;
  setMinimumSize(width, height);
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

bool Truvoauditscreen::eventFilter(QObject *watched, QEvent *e)
{
  if (watched == comment && e->type() == QEvent::FocusOut)
    StoreComment();
  return QDialog::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------
// timers

void Truvoauditscreen::updaterunningtimersTimer()
{
  if (!fAuditObj)
    return;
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
  if (backuptimer->interval() == kBackupPeriod) {
    backuptimer->setInterval(kBackupRetry);
    StoreScratchPads();
    fAuditObj->SaveAudit(QStringLiteral(".ruvoautosave"));
    fLastSaved = Now();
  } else {
    backuptimer->setInterval(kBackupPeriod);
    backuptimer->start();
  }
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
  StoreComment();
}

void Truvoauditscreen::StoreComment()
{
  if (!fAuditObj || !fCommentEdited)
    return;
  fCommentEdited = false;
  const QString text = comment->toPlainText();
  if (text != fAuditObj->Comment())
    fAuditObj->SetComment(text);
}

void Truvoauditscreen::commentToggleClick()
{
  StoreScratchPads();
  const bool show = CommentTabControl->isHidden();
  if (show) {
    // below the grid, full width: the grid keeps its width and scrolls up and down
    CommentTabControl->setFixedHeight(130);
    CommentTabControl->show();
    SetStyleName(commentToggle, QStringLiteral("arrowdowntoolbutton"));
    commentToggle->setIcon(Icon(QStringLiteral("arrowdown")));
    comment->setFocus(Qt::OtherFocusReason);
  } else {
    CommentTabControl->hide();
    CommentTabControl->setFixedHeight(55);
    SetStyleName(commentToggle, QStringLiteral("arrowuptoolbutton"));
    commentToggle->setIcon(Icon(QStringLiteral("arrowup")));
  }
  audittabLayout->activate();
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
  if (comment->toPlainText() != fAuditObj->Comment()) {
    const QSignalBlocker block(comment);
    comment->setPlainText(fAuditObj->Comment());
  }
  fCommentEdited = false;
  RefreshPage();
}

// ---------------------------------------------------------------------------
// Save and Cancel

void Truvoauditscreen::stopButtonClick()
{
  if (!fAuditObj || fClosing)
    return;
  StoreScratchPads();
  QPointer<Truvoauditscreen> self(this);
  // A session without any observation gives an audit that cannot be shown or
  // counted: saved only when asked for.
  const bool empty = fAuditObj->CompletedObservations() == 0;
  TConfirmDialog::Ask(this,
                      empty ? EmptyAuditQuestion() : QStringLiteral("Do you want to stop and save this session ?"),
                      [self](QMessageBox::StandardButton answer) {
                        if (!self || answer != QMessageBox::Yes || !self->fAuditObj || self->fClosing)
                          return;
                        self->StoreScratchPads();
                        // Until both files are written the autosave copy stays and the screen stays
                        // open, so nothing entered is lost.
                        const TOpResult finished = self->fAuditObj->FinishSession(smorvanta, QString());
                        if (!finished) {
                          TConfirmDialog::Inform(self,
                                                 QStringLiteral("The session could not be saved: %1").arg(finished.Error));
                          return;
                        }
                        self->CloseWith(QDialog::Accepted);
                      },
                      QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                      empty ? QMessageBox::No : QMessageBox::Yes);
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
                      },
                      QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
}

void Truvoauditscreen::CloseWith(int result)
{
  StoreScratchPads();
  fClosing = true;
  updaterunningtimers->stop();
  backuptimer->stop();
  done(result);
}

void Truvoauditscreen::reject()
{
  if (fClosing)
    QDialog::reject();
  else if (!CloseOpenPopup())  // Escape closes an open pop-up first
    cancelButtonClick();
}

void Truvoauditscreen::closeEvent(QCloseEvent *e)
{
  if (fClosing) {
    QDialog::closeEvent(e);
    return;
  }
  e->ignore();
  cancelButtonClick();
}
