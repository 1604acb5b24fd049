/*
 * Runs a dialog in which observations are entered one at a time and appended to a session. A
 * QStackedWidget holds four pages in TPage order. Page switches go through ShowPage, which stores
 * the session notes and ends in PageChanged to reset the title, back button and save footer.
 * Callbacks on the session page start an observation or close the session. savebuttonClick builds
 * a TAuditRecord from the HCP and indicators pages and hands it to the TAuditObj with a running
 * count. Init must set the audit object before the screen is shown, because showEvent reloads the
 * pages from it.
 */
#include "screens/ruvosingleobservationauditscreen.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>
#include <exception>
#include <mutex>
#include "screens/phonehcppage.h"
#include "screens/phoneindicatorspage.h"
#include "screens/phoneparts.h"
#include "screens/phonesessionpage.h"
#include "screens/screenkit.h"

namespace {

// Height of the collapsed notes panel, equal to its title strip. Button1 compares the panel's
// maximum height with this value to tell whether the panel is open or closed.
constexpr int kNotesPanelClosed = 48;

// What the application style sheet leaves open: the parts of this screen
// found by their object names.
const char *const kScreenStyle = R"(
QFrame#TopHeader { background: black; }
QFrame#Rectangle3 { background: white; border-bottom: 1px solid #D3D3D3; }
QLabel#pagename { color: #222222; font-size: 13pt; font-weight: bold; }
QLabel[role="sectiontitle"] { color: #6D6D72; padding-left: 8px; }
QWidget[role="summaryrow"] { background: white; border-bottom: 1px solid #E5E5EA; }
QLabel[role="detail"] { color: #8E8E93; }
QPushButton#AddObservation:disabled, QPushButton#CloseSession:disabled { background: #B0B0B0; }
QFrame#Rectangle1 { background: white; border-top: 1px solid #D3D3D3; }
QListWidget#observationnotelistbox::item { padding: 8px; }
)";

}  // namespace

// ---- construction ----

Tsingleobservationauditscreen::Tsingleobservationauditscreen(QWidget *parent) : QDialog(parent)
{
  setObjectName(QStringLiteral("singleobservationauditscreen"));
  // The dialog is deleted once it closes. For that reason CloseSessionClick checks that the dialog
  // still exists before it calls done().
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Form1"));
  setAccessibleName(QStringLiteral("Single observation audit"));
  setModal(true);
  // The shared sheet is installed on the application only once. The local sheet set next styles
  // only this dialog's named parts, on top of the shared sheet.
  screenkit::InstallApplicationStyle();
  setStyleSheet(QString::fromUtf8(kScreenStyle));
  // BuildWidgets creates every child widget and ends with PageChanged, so the header and footer
  // already match the session page before the first show.
  BuildWidgets();
  resize(381, 610);
}

Tsingleobservationauditscreen::~Tsingleobservationauditscreen() = default;

QString Tsingleobservationauditscreen::SessionFullMessage()
{
  return QStringLiteral("This session is full. Close the session to save it.");
}

QColor Tsingleobservationauditscreen::ColorFromText(const QString &Text) { return screenkit::ColorFromText(Text); }

void Tsingleobservationauditscreen::BuildWidgets()
{
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  TopHeader = new QFrame(this);
  TopHeader->setObjectName(QStringLiteral("TopHeader"));
  TopHeader->setFixedHeight(41);
  root->addWidget(TopHeader);

  // header: back button and page title
  Rectangle3 = new QFrame(this);
  Rectangle3->setObjectName(QStringLiteral("Rectangle3"));
  Rectangle3->setFixedHeight(50);
  auto *header = new QHBoxLayout(Rectangle3);
  header->setContentsMargins(0, 3, 0, 3);
  header->setSpacing(0);
  backbutton = new QPushButton(Rectangle3);
  backbutton->setObjectName(QStringLiteral("backbutton"));
  backbutton->setFixedSize(48, 44);
  backbutton->setIcon(screenkit::Icon(QStringLiteral("back")));
  backbutton->setIconSize(QSize(24, 24));
  backbutton->setAccessibleName(QStringLiteral("Back"));
  backbutton->setToolTip(QStringLiteral("Back"));
  backbutton->setAutoDefault(false);
  QSizePolicy keepPlace = backbutton->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);  // the title stays centred on the first page
  backbutton->setSizePolicy(keepPlace);
  screenkit::SetStyleName(backbutton, QStringLiteral("backtoolbutton"));
  connect(backbutton, &QPushButton::clicked, this, [this] { backbuttonClick(); });
  pagename = new QLabel(Rectangle3);
  pagename->setObjectName(QStringLiteral("pagename"));
  pagename->setAlignment(Qt::AlignCenter);
  header->addWidget(backbutton);
  header->addWidget(pagename, 1);
  header->addSpacing(48);  // keeps the title centred
  root->addWidget(Rectangle3);

  singleobservationtabcontroller = new QStackedWidget(this);
  singleobservationtabcontroller->setObjectName(QStringLiteral("singleobservationtabcontroller"));
  // The pages are created without a parent. addWidget reparents each one to the stacked widget,
  // which then owns it.
  fSessionPage = new TPhoneSessionPage;
  fSessionPage->OnAddObservation = [this] { AddObservationClick(); };
  fSessionPage->OnCloseSession = [this] { CloseSessionClick(); };
  fHCPPage = new TPhoneHCPPage;
  // Choosing an HCP moves straight on to the indicators page.
  fHCPPage->OnChosen = [this] { ShowPage(pgObservation); };
  fIndicatorsPage = new TPhoneIndicatorsPage;
  fIndicatorsPage->OnPredefinedNotes = [this] {
    ShowPage(pgComment);
    SetNotesPanel(true);  // the notes are what the user came for
  };
  // The pages are added in TPage order, so a TPage value is used directly as a stacked-widget
  // index by ShowPage, UpdateNavigation and backbuttonClick.
  singleobservationtabcontroller->addWidget(fSessionPage);
  singleobservationtabcontroller->addWidget(fHCPPage);
  singleobservationtabcontroller->addWidget(fIndicatorsPage);
  singleobservationtabcontroller->addWidget(BuildCommentPage());
  // Every index change refreshes the title and navigation. ShowPage raises this only when the
  // index actually changes.
  connect(singleobservationtabcontroller, &QStackedWidget::currentChanged, this, [this](int) { PageChanged(); });
  root->addWidget(singleobservationtabcontroller, 1);

  // footer: "Save Observation"
  savebuttonlayout = new QWidget(this);
  savebuttonlayout->setObjectName(QStringLiteral("savebuttonlayout"));
  savebuttonlayout->setFixedHeight(56);
  auto *footer = new QVBoxLayout(savebuttonlayout);
  footer->setContentsMargins(2, 2, 2, 2);
  savebutton = new QPushButton(QStringLiteral("Save Observation"), savebuttonlayout);
  savebutton->setObjectName(QStringLiteral("savebutton"));
  savebutton->setAccessibleName(QStringLiteral("Save Observation"));
  // With an expanding policy the button fills the fixed 56-pixel footer, less its 2-pixel margins.
  savebutton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  screenkit::SetStyleName(savebutton, QStringLiteral("bluebar"));
  connect(savebutton, &QPushButton::clicked, this, [this] { savebuttonClick(); });
  footer->addWidget(savebutton);
  root->addWidget(savebuttonlayout);

  // The connection above was made after the first page had already become current, so the initial
  // state is applied here by hand.
  PageChanged();
}

QWidget *Tsingleobservationauditscreen::BuildCommentPage()
{
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("observationcommenttab"));
  // PageChanged shows this property as the header title. A page without it leaves the title empty.
  page->setProperty("pagetext", QStringLiteral("Comment"));
  auto *pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  // The stretch pushes the notes panel to the bottom of the page, so opening the panel makes it
  // grow upward.
  pageLayout->addStretch(1);

  Rectangle1 = new QFrame(page);
  Rectangle1->setObjectName(QStringLiteral("Rectangle1"));
  // The panel starts collapsed: only its 48-pixel title strip fits, and the list below gets no
  // room.
  Rectangle1->setFixedHeight(kNotesPanelClosed);
  auto *panel = new QVBoxLayout(Rectangle1);
  panel->setContentsMargins(0, 0, 0, 0);
  panel->setSpacing(0);
  auto *strip = phone::FixedStrip(QStringLiteral("observationnotetitle"), 48, Rectangle1);
  auto *stripLayout = new QHBoxLayout(strip);
  stripLayout->setContentsMargins(12, 2, 2, 2);
  auto *title = new QLabel(QStringLiteral("Observation Notes"), strip);
  title->setObjectName(QStringLiteral("observationnotelabel"));
  Button1 = new QPushButton(strip);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setFixedSize(44, 44);
  Button1->setIcon(screenkit::Icon(QStringLiteral("arrowup")));
  Button1->setIconSize(QSize(22, 22));
  Button1->setAccessibleName(QStringLiteral("Show observation notes"));
  Button1->setAutoDefault(false);
  screenkit::SetStyleName(Button1, QStringLiteral("arrowuptoolbutton"));
  // the height set last, not the laid-out one: the page may not have been laid out since
  connect(Button1, &QPushButton::clicked, this, [this] { SetNotesPanel(Rectangle1->maximumHeight() == kNotesPanelClosed); });
  stripLayout->addWidget(title, 1);
  stripLayout->addWidget(Button1);
  panel->addWidget(strip);

  observationnotelistbox = new QListWidget(Rectangle1);
  observationnotelistbox->setObjectName(QStringLiteral("observationnotelistbox"));
  observationnotelistbox->setAccessibleName(QStringLiteral("Predefined notes"));
  // The filter lets Enter and Space pick the current note; the itemClicked connection below
  // handles mouse clicks.
  observationnotelistbox->installEventFilter(this);
  connect(observationnotelistbox, &QListWidget::itemClicked, this,
          [this](QListWidgetItem *item) { PredefinedNoteChosen(item); });
  panel->addWidget(observationnotelistbox, 1);
  pageLayout->addWidget(Rectangle1);
  return page;
}

// ---- interface ----

void Tsingleobservationauditscreen::Init(TAuditObj *AuditObj)
{
  // AuditObj may be null. The session page still receives it, and the members here check fAuditObj
  // before calling into it.
  fAuditObj = AuditObj;
  fSessionPage->SetSession(AuditObj);
  if (fAuditObj)
    fAuditObj->SetSingleObservationMode(true);
  // A repeated Init numbers observations from 1 again and lets Close Session run again.
  auditcount = 0;
  fCompleted = false;
}

void Tsingleobservationauditscreen::showEvent(QShowEvent *event)
{
  QDialog::showEvent(event);
  // Only a show requested by the program resets the screen. Spontaneous shows from the window
  // system keep the current page and the user's entries.
  if (!event->spontaneous())
    FormShow();
}

void Tsingleobservationauditscreen::keyPressEvent(QKeyEvent *event)
{
  // Escape walks back like the back button; it never ends the session unsaved.
  const bool back = (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) ||
                    (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier) ||
                    event->key() == Qt::Key_Back;
  if (back) {
    // On the session page the back button is hidden, but the key is still consumed. That way
    // Escape never reaches QDialog::keyPressEvent, which would reject and close the dialog.
    if (backbutton->isVisible())
      backbuttonClick();
    event->accept();
    return;
  }
  // Enter presses the focused control. The push buttons of the bars and grids
  // take it themselves; the switches, the back button and the notes arrow land here.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    auto *button = qobject_cast<QAbstractButton *>(focusWidget());
    if (button && button->isVisible() && button->isEnabled()) {
      button->click();
      event->accept();
      return;
    }
  }
  // The save shortcut works only while the footer is shown, which is on the observation page only.
  // On the other pages it is consumed without effect.
  if (event->matches(QKeySequence::Save)) {
    if (savebuttonlayout->isVisible() && savebutton->isEnabled())
      savebuttonClick();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool Tsingleobservationauditscreen::eventFilter(QObject *watched, QEvent *event)
{
  // A predefined note is chosen from the keyboard with Enter or Space.
  if (watched == observationnotelistbox && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
      if (QListWidgetItem *item = observationnotelistbox->currentItem())
        PredefinedNoteChosen(item);
      // The keys are consumed even when no item is current, so they do nothing then.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---- showing the screen ----

void Tsingleobservationauditscreen::FormShow()
{
  // Every program show resets the screen: notes collapsed, session page shown, top header hidden,
  // and the pages reloaded from the audit object.
  SetNotesPanel(false);
  ShowPage(pgSession);
  TopHeader->hide();
  fSessionPage->Load();
  FillPredefinedNotes();
  // The indicators page learns whether any predefined notes exist. The list is counted after
  // FillPredefinedNotes has filled it, so this call must stay after that one.
  fIndicatorsPage->Configure(fAuditObj, observationnotelistbox->count() > 0);
}

void Tsingleobservationauditscreen::FillPredefinedNotes()
{
  // The list is cleared first, so repeated shows do not duplicate notes. With no audit object the
  // list stays empty.
  observationnotelistbox->clear();
  if (!fAuditObj)
    return;
  // The audit's recursive mutex is held while its notes list is read. Null entries are skipped.
  std::lock_guard<std::recursive_mutex> lock(fAuditObj->Lock());
  for (const auto &note : fAuditObj->ObservationNotesList())
    if (note)
      observationnotelistbox->addItem(note->Note());
}

// ---- navigation ----

void Tsingleobservationauditscreen::ShowPage(TPage Page)
{
  // This runs even when the page does not change.
  fSessionPage->StoreNotes();  // a finished edit of the session notes
  // setCurrentIndex with the current index emits nothing, so the else branch refreshes the header
  // directly.
  if (singleobservationtabcontroller->currentIndex() != Page)
    singleobservationtabcontroller->setCurrentIndex(Page);  // raises PageChanged
  else
    PageChanged();
}

void Tsingleobservationauditscreen::UpdateNavigation()
{
  const int page = singleobservationtabcontroller->currentIndex();
  // For example, on pgObservation (2) both the back button and the save footer show; on pgComment
  // (3) only the back button shows.
  backbutton->setVisible(page != pgSession);
  savebuttonlayout->setVisible(page == pgObservation);
}

void Tsingleobservationauditscreen::PageChanged()
{
  UpdateNavigation();
  QWidget *page = singleobservationtabcontroller->currentWidget();
  const QString text = page ? page->property("pagetext").toString() : QString();
  pagename->setText(text);
  pagename->setAccessibleName(text);
}

void Tsingleobservationauditscreen::backbuttonClick()
{
  const int page = singleobservationtabcontroller->currentIndex();
  // Each step goes one page down: comment 3 to observation 2, observation 2 to HCP 1, HCP 1 to
  // session 0. The session page has nothing behind it.
  if (page == pgComment)
    ShowPage(pgObservation);
  else if (page > pgSession)
    ShowPage(static_cast<TPage>(page - 1));
}

// ---- one observation ----

void Tsingleobservationauditscreen::AddObservationClick()
{
  // Once kCells observations are saved, the user is told the session is full and the page stays as
  // it is.
  if (auditcount >= kCells) {
    TConfirmDialog::Inform(this, SessionFullMessage());
    return;
  }
  ShowPage(pgHCPType);
  // The HCP page is rebuilt from the audit object each time an observation starts.
  fHCPPage->Rebuild(fAuditObj);
}

void Tsingleobservationauditscreen::savebuttonClick()
{
  if (auditcount >= kCells) {  // never beyond the last cell of the grid
    TConfirmDialog::Inform(this, SessionFullMessage());
    ShowPage(pgSession);
    return;
  }
  // The count rises before the record is added, so the first record goes out with number 1 and the
  // Nth with N.
  ShowPage(pgSession);
  ++auditcount;
  TAuditRecord record;
  record.HCP = fHCPPage->ChosenProvider();
  // A negative letter index is stored as 0.
  record.HCPLetter = qMax(0, fHCPPage->ChosenLetter());
  fIndicatorsPage->FillRecord(record);
  record.TimerStart = 0;
  record.TimerEnd = 0;
  record.LastModified = Now();
  if (fAuditObj)
    fAuditObj->AddSingleObservation(record, auditcount);
  // The pages are cleared only after the record has been filled from them. Clearing first would
  // save empty entries.
  fIndicatorsPage->Reset();
  fHCPPage->ClearChoice();
  fSessionPage->RefreshSummary();
}

// ---- closing the session ----

void Tsingleobservationauditscreen::CloseSessionClick()
{
  // fCompleted stops a second close after a successful one, for example a repeated tap while the
  // dialog is finishing.
  if (!fAuditObj || fCompleted)
    return;
  fSessionPage->StoreNotes();
  fSessionPage->SetBusy(true);
  // The upload file is made when the audit is synced.
  if (!fAuditObj->FinishSession(fAuditObj->Account().SyncMethod, QString(), TSyncFileTime::AtUpload)) {
    // Nothing is lost yet: the session stays open so the save can be tried again.
    fSessionPage->SetBusy(false);
    TConfirmDialog::Inform(this, QStringLiteral("The session could not be saved. Please try again."));
    return;
  }
  fSessionPage->SetBusy(false);
  fCompleted = true;
  // The result is set before the callback, so the handler already sees Accepted.
  setResult(QDialog::Accepted);
  // The callback may delete the dialog. The QPointer turns null in that case, so done() is not
  // called on a freed object.
  QPointer<Tsingleobservationauditscreen> self(this);
  if (fOnCompletedAudit)
    fOnCompletedAudit(this);
  if (self)
    done(QDialog::Accepted);
}

// ---- predefined notes ----

void Tsingleobservationauditscreen::PredefinedNoteChosen(QListWidgetItem *Item)
{
  // A null item does nothing. Otherwise the note text is appended through the indicators page.
  if (Item)
    fIndicatorsPage->AppendNote(Item->text());
}

void Tsingleobservationauditscreen::SetNotesPanel(bool Open)
{
  if (Open) {
    // The open height is recomputed at each opening from the current dialog height. For example,
    // the initial 610-pixel window gives 203 pixels.
    Rectangle1->setFixedHeight(height() / 3);
    // The style name, icon and accessible name change together, so the arrow points the way the
    // panel will move next.
    screenkit::SetStyleName(Button1, QStringLiteral("arrowdowntoolbutton"));
    Button1->setIcon(screenkit::Icon(QStringLiteral("arrowdown")));
    Button1->setAccessibleName(QStringLiteral("Hide observation notes"));
  } else {
    Rectangle1->setFixedHeight(kNotesPanelClosed);
    screenkit::SetStyleName(Button1, QStringLiteral("arrowuptoolbutton"));
    Button1->setIcon(screenkit::Icon(QStringLiteral("arrowup")));
    Button1->setAccessibleName(QStringLiteral("Show observation notes"));
  }
}
