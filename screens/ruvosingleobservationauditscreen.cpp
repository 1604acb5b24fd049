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
#include "screens/screenkit.h"

namespace {

// Style names of the application style sheet (screens/pelmo.qss).
const QString kDodgerBlueStyle = QStringLiteral("togglebluepressed");
const QString kGreenStyle = QStringLiteral("togglegreenpressed");
const QString kRedStyle = QStringLiteral("toggleredpressed");
const QString kOffStyle = QStringLiteral("togglenotpressed");
const QString kSelectionStyle = QStringLiteral("hcpnotselected");
const QString kSelectedStyle = QStringLiteral("hcpselected");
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

// The abbreviation shown for a moment whose catalogue abbreviation is empty or a number.
QString DefaultMomentAbbreviation(int Moment)
{
  switch (Moment) {
  case 1: return QStringLiteral("BEFPAT");
  case 2: return QStringLiteral("BEFASP");
  case 3: return QStringLiteral("AFTBFL");
  case 4: return QStringLiteral("AFTPAT");
  case 5: return QStringLiteral("AFTTPS");
  default: return QString();
  }
}

// Removes every widget (and nested layout) from a layout.
void ClearLayout(QLayout *layout)
{
  if (!layout)
    return;
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (QWidget *w = item->widget())
      delete w;
    else if (QLayout *l = item->layout())
      ClearLayout(l);
    delete item;
  }
}

QWidget *FixedStrip(const QString &name, int height, QWidget *parent)
{
  auto *w = new QWidget(parent);
  w->setObjectName(name);
  w->setFixedHeight(height);
  return w;
}

}  // namespace

// ---- construction ----

Tsingleobservationauditscreen::Tsingleobservationauditscreen(QWidget *parent) : QDialog(parent)
{
  setObjectName(QStringLiteral("singleobservationauditscreen"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Form1"));
  setAccessibleName(QStringLiteral("Single observation audit"));
  setModal(true);
  screenkit::InstallApplicationStyle();
  setStyleSheet(QString::fromUtf8(kScreenStyle));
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
  singleobservationtabcontroller->addWidget(BuildSessionPage());
  singleobservationtabcontroller->addWidget(BuildHCPTypePage());
  singleobservationtabcontroller->addWidget(BuildObservationPage());
  singleobservationtabcontroller->addWidget(BuildCommentPage());
  connect(singleobservationtabcontroller, &QStackedWidget::currentChanged, this,
          [this](int) { singleobservationtabcontrollerChange(); });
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
  savebutton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  screenkit::SetStyleName(savebutton, QStringLiteral("bluebar"));
  connect(savebutton, &QPushButton::clicked, this, [this] { savebuttonClick(); });
  footer->addWidget(savebutton);
  root->addWidget(savebuttonlayout);

  UpdateNavigation();
  singleobservationtabcontrollerChange();
}

QWidget *Tsingleobservationauditscreen::BuildSessionPage()
{
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("Session"));
  page->setProperty("pagetext", QStringLiteral("Session"));
  auto *pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->setSpacing(0);

  ListBox2 = new QScrollArea(page);
  ListBox2->setObjectName(QStringLiteral("ListBox2"));
  ListBox2->setWidgetResizable(true);
  ListBox2->setFrameShape(QFrame::NoFrame);
  ListBox2->setAccessibleName(QStringLiteral("Session"));
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("ListBox2Content"));
  auto *list = new QVBoxLayout(content);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);

  const QStringList items = {QStringLiteral("Session Name"), QStringLiteral("Auditor"), QStringLiteral("Facility"),
                             QStringLiteral("Unit"),         QStringLiteral("Target"),  QStringLiteral("Completed")};
  for (const QString &text : items) {
    const QString key = QString(text).remove(QLatin1Char(' '));
    auto *row = new QWidget(content);
    row->setObjectName(key + QStringLiteral("Item"));
    row->setProperty("role", QStringLiteral("summaryrow"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setFixedHeight(44);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(12, 0, 12, 0);
    auto *caption = new QLabel(text, row);
    caption->setObjectName(key + QStringLiteral("Text"));
    auto *detail = new QLabel(row);
    detail->setObjectName(key + QStringLiteral("Detail"));
    detail->setProperty("role", QStringLiteral("detail"));
    detail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    detail->setAccessibleName(text);
    rowLayout->addWidget(caption);
    rowLayout->addWidget(detail, 1);
    list->addWidget(row);
    fDetails[text] = detail;
  }

  auto *noteItem = new QWidget(content);
  noteItem->setObjectName(QStringLiteral("SessionNoteItem"));
  noteItem->setFixedHeight(96);
  auto *noteLayout = new QVBoxLayout(noteItem);
  noteLayout->setContentsMargins(8, 4, 8, 4);
  SessionNoteMemo = new QPlainTextEdit(noteItem);
  SessionNoteMemo->setObjectName(QStringLiteral("SessionNoteMemo"));
  SessionNoteMemo->setPlaceholderText(QStringLiteral("Session Notes (Optional)"));
  SessionNoteMemo->setAccessibleName(QStringLiteral("Session Notes"));
  SessionNoteMemo->setTabChangesFocus(true);
  connect(SessionNoteMemo, &QPlainTextEdit::textChanged, this, [this] { SessionNoteMemoChangeTracking(); });
  noteLayout->addWidget(SessionNoteMemo);
  list->addWidget(noteItem);

  list->addWidget(FixedStrip(QStringLiteral("SessionSpacer"), 20, content));

  AddObservation = new QPushButton(QStringLiteral("Add Observation"), content);
  AddObservation->setObjectName(QStringLiteral("AddObservation"));
  AddObservation->setAccessibleName(QStringLiteral("Add Observation"));
  AddObservation->setFixedHeight(44);
  screenkit::SetStyleName(AddObservation, QStringLiteral("bluebar"));
  connect(AddObservation, &QPushButton::clicked, this, [this] { AddObservationClick(); });
  list->addWidget(AddObservation);
  list->addSpacing(8);

  CloseSession = new QPushButton(QStringLiteral("Close Session"), content);
  CloseSession->setObjectName(QStringLiteral("CloseSession"));
  CloseSession->setAccessibleName(QStringLiteral("Close Session"));
  CloseSession->setFixedHeight(44);
  screenkit::SetStyleName(CloseSession, QStringLiteral("redbar"));
  connect(CloseSession, &QPushButton::clicked, this, [this] { CloseSessionClick(); });
  list->addWidget(CloseSession);
  list->addStretch(1);

  ListBox2->setWidget(content);
  pageLayout->addWidget(ListBox2, 1);
  pageLayout->addWidget(FixedStrip(QStringLiteral("SessionBottomPanel"), 63, page));
  return page;
}

QWidget *Tsingleobservationauditscreen::BuildHCPTypePage()
{
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("HCPType"));
  page->setProperty("pagetext", QStringLiteral("HCP"));
  auto *pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);

  auto *scroll = new QScrollArea(page);
  scroll->setObjectName(QStringLiteral("hcptabscroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("hcptabcontent"));
  auto *v = new QVBoxLayout(content);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  auto *hcptitle = new QLabel(QStringLiteral("HCP Type"), content);
  hcptitle->setObjectName(QStringLiteral("hcptitle"));
  hcptitle->setProperty("role", QStringLiteral("sectiontitle"));
  hcptitle->setFixedHeight(28);
  v->addWidget(hcptitle);
  hcpgrid = new QWidget(content);
  hcpgrid->setObjectName(QStringLiteral("hcpgrid"));
  hcpgrid->setAccessibleName(QStringLiteral("HCP types"));
  hcpgridLayout = new QGridLayout(hcpgrid);
  hcpgridLayout->setContentsMargins(4, 4, 4, 8);
  hcpgridLayout->setHorizontalSpacing(4);
  hcpgridLayout->setVerticalSpacing(8);
  hcpgrid->setFixedHeight(1 * 48 + 8);
  v->addWidget(hcpgrid);

  auto *lettertitle = new QLabel(QStringLiteral("Letter"), content);
  lettertitle->setObjectName(QStringLiteral("lettertitle"));
  lettertitle->setProperty("role", QStringLiteral("sectiontitle"));
  lettertitle->setFixedHeight(28);
  v->addWidget(lettertitle);
  lettergrid = new QWidget(content);
  lettergrid->setObjectName(QStringLiteral("lettergrid"));
  lettergrid->setAccessibleName(QStringLiteral("Letters"));
  lettergridLayout = new QGridLayout(lettergrid);
  lettergridLayout->setContentsMargins(4, 3, 4, 8);
  lettergridLayout->setHorizontalSpacing(3);
  lettergridLayout->setVerticalSpacing(6);
  lettergrid->setFixedHeight(3 * 42 + 6);
  v->addWidget(lettergrid);
  v->addStretch(1);

  scroll->setWidget(content);
  pageLayout->addWidget(scroll);
  return page;
}

QWidget *Tsingleobservationauditscreen::BuildObservationPage()
{
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("Observation"));
  page->setProperty("pagetext", QStringLiteral("Indicators"));
  auto *pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);

  auto *scroll = new QScrollArea(page);
  scroll->setObjectName(QStringLiteral("momentslistbox"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("momentslistcontent"));
  auto *v = new QVBoxLayout(content);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  momentgriditem = new QWidget(content);
  momentgriditem->setObjectName(QStringLiteral("momentgriditem"));
  auto *mgi = new QVBoxLayout(momentgriditem);
  mgi->setContentsMargins(0, 0, 0, 0);
  momentgrid = new QWidget(momentgriditem);
  momentgrid->setObjectName(QStringLiteral("momentgrid"));
  momentgrid->setAccessibleName(QStringLiteral("Moments"));
  momentgridLayout = new QGridLayout(momentgrid);
  momentgridLayout->setContentsMargins(4, 4, 4, 4);
  momentgridLayout->setSpacing(0);
  mgi->addWidget(momentgrid);
  momentgriditem->setFixedHeight(80);
  v->addWidget(momentgriditem);

  v->addWidget(FixedStrip(QStringLiteral("actionheader"), 22, content));
  auto *actionrowitem = FixedStrip(QStringLiteral("actionrowitem"), 56, content);
  auto *ari = new QVBoxLayout(actionrowitem);
  ari->setContentsMargins(0, 0, 0, 0);
  actionrow = new QWidget(actionrowitem);
  actionrow->setObjectName(QStringLiteral("actionrow"));
  actionrow->setAccessibleName(QStringLiteral("Hand hygiene action"));
  auto *actionLayout = new QHBoxLayout(actionrow);
  actionLayout->setContentsMargins(0, 0, 0, 0);
  actionLayout->setSpacing(0);
  ari->addWidget(actionrow);
  v->addWidget(actionrowitem);

  v->addWidget(FixedStrip(QStringLiteral("attributeheader"), 22, content));
  auto *attributerowitem = FixedStrip(QStringLiteral("attributerowitem"), 56, content);
  auto *atri = new QVBoxLayout(attributerowitem);
  atri->setContentsMargins(0, 0, 0, 0);
  attributerow = new QWidget(attributerowitem);
  attributerow->setObjectName(QStringLiteral("attributerow"));
  attributerow->setAccessibleName(QStringLiteral("Attributes"));
  auto *attributeLayout = new QHBoxLayout(attributerow);
  attributeLayout->setContentsMargins(0, 0, 0, 0);
  attributeLayout->setSpacing(0);
  atri->addWidget(attributerow);
  v->addWidget(attributerowitem);

  v->addWidget(FixedStrip(QStringLiteral("memoheader"), 22, content));
  auto *memoitem = FixedStrip(QStringLiteral("memoitem"), 100, content);
  auto *mi = new QVBoxLayout(memoitem);
  mi->setContentsMargins(8, 4, 8, 4);
  Memo1 = new QPlainTextEdit(memoitem);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setPlaceholderText(QStringLiteral("Observation Comment (Optional)"));
  Memo1->setAccessibleName(QStringLiteral("Observation Comment"));
  Memo1->setTabChangesFocus(true);
  mi->addWidget(Memo1);
  v->addWidget(memoitem);

  // The way to the predefined notes: shown when the catalogue has notes.
  auto *notesitem = FixedStrip(QStringLiteral("predefinednotesitem"), 44, content);
  auto *ni = new QHBoxLayout(notesitem);
  ni->setContentsMargins(8, 2, 8, 2);
  predefinednotesbutton = new QPushButton(QStringLiteral("Predefined Notes"), notesitem);
  predefinednotesbutton->setObjectName(QStringLiteral("predefinednotesbutton"));
  predefinednotesbutton->setAccessibleName(QStringLiteral("Predefined Notes"));
  screenkit::SetStyleName(predefinednotesbutton, kSelectionStyle);
  connect(predefinednotesbutton, &QPushButton::clicked, this, [this] { predefinednotesbuttonClick(); });
  ni->addWidget(predefinednotesbutton);
  v->addWidget(notesitem);
  v->addStretch(1);

  scroll->setWidget(content);
  pageLayout->addWidget(scroll);
  return page;
}

QWidget *Tsingleobservationauditscreen::BuildCommentPage()
{
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("observationcommenttab"));
  page->setProperty("pagetext", QStringLiteral("Comment"));
  auto *pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->addStretch(1);

  Rectangle1 = new QFrame(page);
  Rectangle1->setObjectName(QStringLiteral("Rectangle1"));
  Rectangle1->setFixedHeight(kNotesPanelClosed);
  auto *panel = new QVBoxLayout(Rectangle1);
  panel->setContentsMargins(0, 0, 0, 0);
  panel->setSpacing(0);
  auto *strip = FixedStrip(QStringLiteral("observationnotetitle"), 48, Rectangle1);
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
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  stripLayout->addWidget(title, 1);
  stripLayout->addWidget(Button1);
  panel->addWidget(strip);

  observationnotelistbox = new QListWidget(Rectangle1);
  observationnotelistbox->setObjectName(QStringLiteral("observationnotelistbox"));
  observationnotelistbox->setAccessibleName(QStringLiteral("Predefined notes"));
  observationnotelistbox->installEventFilter(this);
  connect(observationnotelistbox, &QListWidget::itemClicked, this,
          [this](QListWidgetItem *item) { observationnotelistboxItemClick(item); });
  panel->addWidget(observationnotelistbox, 1);
  pageLayout->addWidget(Rectangle1);
  return page;
}

// ---- interface ----

void Tsingleobservationauditscreen::Init(TAuditObj *AuditObj)
{
  fAuditObj = AuditObj;
  if (fAuditObj)
    fAuditObj->SetSingleObservationMode(true);
  auditcount = 0;
  fCompleted = false;
}

void Tsingleobservationauditscreen::showEvent(QShowEvent *event)
{
  QDialog::showEvent(event);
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
        observationnotelistboxItemClick(item);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---- showing the screen ----

void Tsingleobservationauditscreen::FormShow()
{
  UpdateNavigation();
  SetNotesPanel(false);
  ShowPage(pgSession);
  TopHeader->hide();

  RefreshSessionSummary();
  if (fAuditObj) {
    SetDetail(QStringLiteral("Auditor"), fAuditObj->GetAuditorName(fAuditObj->Auditor()));
    TFacilityObj *facility = fAuditObj->GetCurrentFacility();
    SetDetail(QStringLiteral("Facility"), facility ? facility->Name() : QStringLiteral("n/a"));
    TPCAObj *unit = facility ? facility->GetPCAByIndex(fAuditObj->PatientCareArea()) : nullptr;
    SetDetail(QStringLiteral("Unit"), unit ? unit->Name() : QString());
    const QSignalBlocker block(SessionNoteMemo);  // loading the memo is not an edit
    SessionNoteMemo->setPlainText(fAuditObj->Comment());
  }

  BuildMomentSwitches();
  BuildActionButtons();
  BuildAttributeButtons();
  const TCustomLabels labels = fAuditObj ? fAuditObj->CustomLabels() : TCustomLabels();
  fRubBtn->setVisible(labels.ShowRub);
  fWashBtn->setVisible(labels.ShowWash);
  fMissedBtn->setVisible(labels.ShowMissed);
  FillPredefinedNotes();
}

void Tsingleobservationauditscreen::SetDetail(const QString &Item, const QString &Value)
{
  auto it = fDetails.find(Item);
  if (it == fDetails.end())
    return;
  it->second->setText(Value);
  it->second->setAccessibleName(Item + QStringLiteral(": ") + Value);
}

void Tsingleobservationauditscreen::RefreshSessionSummary()
{
  if (!fAuditObj)
    return;
  // The name the session is saved under; a name typed when the audit was set up
  // differs from the default name that SessionName makes afresh.
  const QString stored = fAuditObj->Filename();
  SetDetail(QStringLiteral("Session Name"), stored.isEmpty() ? fAuditObj->SessionName() : stored);
  const int completed = fAuditObj->CompletedObservations();
  SetDetail(QStringLiteral("Completed"), QString::number(completed));
  TPCAObj *area = fAuditObj->FindPCAObjByIndex(fAuditObj->Facility(), fAuditObj->PatientCareArea());
  if (area)
    SetDetail(QStringLiteral("Target"),
              QString::number(completed + area->Observed()) + QStringLiteral(" of ") + QString::number(area->Goal()));
  else
    SetDetail(QStringLiteral("Target"), QStringLiteral("n/a"));
}

// ---- navigation ----

void Tsingleobservationauditscreen::ShowPage(TPage Page)
{
  if (singleobservationtabcontroller->currentIndex() != Page)
    singleobservationtabcontroller->setCurrentIndex(Page);  // raises the change handler
  else
    singleobservationtabcontrollerChange();
}

void Tsingleobservationauditscreen::UpdateNavigation()
{
  const int page = singleobservationtabcontroller->currentIndex();
  backbutton->setVisible(page != pgSession);
  savebuttonlayout->setVisible(page == pgObservation);
}

void Tsingleobservationauditscreen::singleobservationtabcontrollerChange()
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
  if (page == pgComment)
    ShowPage(pgObservation);
  else if (page > pgSession)
    ShowPage(static_cast<TPage>(page - 1));
  UpdateNavigation();
}

void Tsingleobservationauditscreen::predefinednotesbuttonClick()
{
  ShowPage(pgComment);
  SetNotesPanel(true);  // the notes are what the user came for
}

// ---- starting an observation ----

void Tsingleobservationauditscreen::AddObservationClick()
{
  if (auditcount >= kCells) {
    TConfirmDialog::Inform(this, SessionFullMessage());
    return;
  }
  ShowPage(pgHCPType);
  UpdateNavigation();
  BuildHCPButtons();
  BuildLetterButtons();
}

void Tsingleobservationauditscreen::BuildHCPButtons()
{
  ClearLayout(hcpgridLayout);
  fHCPButtonTypes.clear();
  fSelectedHCPButton = nullptr;
  fSelectedHCPType = nullptr;
  int n = 0;
  if (fAuditObj) {
    std::lock_guard<std::recursive_mutex> lock(fAuditObj->Lock());  // the catalogue stays put while read
    const auto &types = fAuditObj->HCPTypeList();
    for (size_t i = 0; i < types.size(); ++i) {
      THCPTypeObj *type = types[i].get();
      if (!type || type->ID() <= 0)
        continue;  // the placeholder "Select an HCP ..."
      auto *button = new QPushButton(hcpgrid);
      button->setObjectName(QStringLiteral("hcpbutton%1").arg(i));
      button->setCheckable(true);
      button->setFixedHeight(40);
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      button->setAccessibleName(type->HCPName());
      button->setToolTip(type->HCPName());
      button->setProperty("tag", static_cast<int>(i));
      auto *inner = new QHBoxLayout(button);
      inner->setContentsMargins(8, 0, 0, 0);
      inner->setSpacing(0);
      auto *label = new QLabel(type->HCPName(), button);
      label->setObjectName(button->objectName() + QStringLiteral("label"));
      QFont f = label->font();
      f.setPointSize(11);
      label->setFont(f);
      label->setStyleSheet(QStringLiteral("color: black; background: transparent; border: none;"));
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      auto *holder = new QWidget(button);
      holder->setFixedWidth(28);
      holder->setAttribute(Qt::WA_TransparentForMouseEvents);
      auto *holderLayout = new QHBoxLayout(holder);
      holderLayout->setContentsMargins(0, 0, 0, 0);
      auto *swatch = new QFrame(holder);
      swatch->setObjectName(button->objectName() + QStringLiteral("swatch"));
      swatch->setFixedSize(14, 14);
      swatch->setStyleSheet(QStringLiteral("background: %1; border: none;")
                                .arg(ColorFromText(type->Color()).name(QColor::HexArgb)));
      swatch->setProperty("swatchColor", ColorFromText(type->Color()));
      holderLayout->addWidget(swatch, 0, Qt::AlignCenter);
      inner->addWidget(label, 1);
      inner->addWidget(holder);
      HighlightSelection(button, false);
      connect(button, &QPushButton::clicked, this, [this, button] { HCPButtonClick(button); });
      hcpgridLayout->addWidget(button, n / 2, n % 2);
      button->show();  // at once, not on the next pass of the event loop
      fHCPButtonTypes[button] = type;
      ++n;
    }
  }
  if (n > 0) {
    hcpgridLayout->setColumnStretch(0, 1);
    hcpgridLayout->setColumnStretch(1, 1);
  }
  const int rows = qMax(1, (n + 1) / 2);
  hcpgrid->setFixedHeight(rows * 48 + 8);
}

void Tsingleobservationauditscreen::BuildLetterButtons()
{
  ClearLayout(lettergridLayout);
  fSelectedLetterButton = nullptr;
  for (int k = 0; k < 24; ++k) {
    const QString letter = QString(QChar(65 + k));
    auto *button = new QPushButton(letter, lettergrid);
    button->setObjectName(QStringLiteral("letter") + letter);
    button->setCheckable(true);
    button->setFixedHeight(36);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumWidth(24);
    button->setProperty("tag", k);
    button->setAccessibleName(QStringLiteral("Letter ") + letter);
    HighlightSelection(button, false);
    connect(button, &QPushButton::clicked, this, [this, button] { HCPLetterButtonClick(button); });
    lettergridLayout->addWidget(button, k / 8, k % 8);
    button->show();
  }
  lettergrid->setFixedHeight(3 * 42 + 6);
}

void Tsingleobservationauditscreen::HighlightSelection(QPushButton *Button, bool Selected)
{
  if (!Button)
    return;
  Button->setChecked(Selected);
  screenkit::SetStyleName(Button, Selected ? kSelectedStyle : kSelectionStyle);
}

void Tsingleobservationauditscreen::HCPButtonClick(QPushButton *Button)
{
  if (fSelectedHCPButton && fSelectedHCPButton != Button)
    HighlightSelection(fSelectedHCPButton, false);
  fSelectedHCPButton = Button;
  HighlightSelection(Button, true);
  auto it = fHCPButtonTypes.find(Button);
  fSelectedHCPType = it != fHCPButtonTypes.end() ? it->second : nullptr;
  CheckSelectionComplete();
}

void Tsingleobservationauditscreen::HCPLetterButtonClick(QPushButton *Button)
{
  if (fSelectedLetterButton && fSelectedLetterButton != Button)
    HighlightSelection(fSelectedLetterButton, false);
  fSelectedLetterButton = Button;
  HighlightSelection(Button, true);
  AuditRecord.HCPLetter = Button->property("tag").toInt();
  CheckSelectionComplete();
}

void Tsingleobservationauditscreen::CheckSelectionComplete()
{
  if (fSelectedHCPType && fSelectedLetterButton)
    ShowPage(pgObservation);
}

// ---- the Indicators page ----

void Tsingleobservationauditscreen::BuildMomentSwitches()
{
  ClearLayout(momentgridLayout);
  fMomentSwitches.fill(nullptr);
  int n = 0;
  for (int k = 1; k <= 5; ++k) {
    if (!fAuditObj || !fAuditObj->IsMomentVisible(k))
      continue;
    QString abbreviation = fAuditObj->GetMomentAbbreviation(k);
    bool isNumber = false;
    const int number = abbreviation.trimmed().toInt(&isNumber);
    if (abbreviation.trimmed().isEmpty() || (isNumber && number >= 0))
      abbreviation = DefaultMomentAbbreviation(k);
    const QString text = QStringLiteral("(%1) - ").arg(k) + abbreviation;

    auto *cell = new QWidget(momentgrid);
    cell->setObjectName(QStringLiteral("momentcell%1").arg(k));
    auto *cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(4, 2, 4, 2);
    cellLayout->setSpacing(0);
    auto *label = new QLabel(text, cell);
    label->setObjectName(QStringLiteral("momentlabel%1").arg(k));
    QFont f = label->font();
    f.setPointSize(11);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: black;"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *sw = new TSwitch(QStringLiteral("momentswitch%1").arg(k), cell);
    sw->SetTag(k);
    sw->setFixedWidth(54);
    sw->setAccessibleName(text);
    const QString name = fAuditObj->GetMomentName(k);
    if (!name.isEmpty()) {
      sw->setAccessibleDescription(name);
      sw->setToolTip(name);
    }
    label->setBuddy(sw);
    cellLayout->addWidget(label, 1);
    cellLayout->addSpacing(6);
    cellLayout->addWidget(sw, 0, Qt::AlignRight | Qt::AlignVCenter);
    momentgridLayout->addWidget(cell, n / 2, n % 2);
    cell->show();
    fMomentSwitches[k] = sw;
    ++n;
  }
  momentgridLayout->setColumnStretch(0, 1);
  momentgridLayout->setColumnStretch(1, 1);
  momentgriditem->setFixedHeight(n <= 2 ? 80 : (n <= 4 ? 140 : 200));
}

void Tsingleobservationauditscreen::BuildActionButtons()
{
  ClearLayout(actionrow->layout());
  const TCustomLabels labels = fAuditObj ? fAuditObj->CustomLabels() : TCustomLabels();
  auto make = [this](const QString &text, const QString &name) {
    auto *button = new TToggleButton(text, name, actionrow);
    button->setAccessibleName(text);
    QFont f = button->font();
    f.setPointSize(13);
    button->setFont(f);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *cell = qobject_cast<QHBoxLayout *>(actionrow->layout());
    cell->addWidget(button, 1);
    button->show();
    return button;
  };
  fRubBtn = make(labels.LabelRub, QStringLiteral("RubButton"));
  fWashBtn = make(labels.LabelWash, QStringLiteral("WashButton"));
  fMissedBtn = make(labels.LabelMissed, QStringLiteral("MissedButton"));
  for (QPushButton *b : {static_cast<QPushButton *>(fRubBtn), static_cast<QPushButton *>(fWashBtn),
                         static_cast<QPushButton *>(fMissedBtn)})
    b->setContentsMargins(4, 2, 4, 2);
  actionrow->layout()->setContentsMargins(4, 2, 4, 2);
  actionrow->layout()->setSpacing(8);
  connect(fRubBtn, &QPushButton::clicked, this, [this] { rublistitemClick(); });
  connect(fWashBtn, &QPushButton::clicked, this, [this] { washlistitemClick(); });
  connect(fMissedBtn, &QPushButton::clicked, this, [this] { MissedClick(); });
  SetToggle(fRubBtn, false, kGreenStyle);
  SetToggle(fWashBtn, false, kGreenStyle);
  SetToggle(fMissedBtn, true, kRedStyle);
}

void Tsingleobservationauditscreen::BuildAttributeButtons()
{
  ClearLayout(attributerow->layout());
  auto *row = qobject_cast<QHBoxLayout *>(attributerow->layout());
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(8);
  auto make = [this, row](const QString &text) {
    auto *button = new TToggleButton(text, text + QStringLiteral("Button"), attributerow);
    button->setAccessibleName(text);
    QFont f = button->font();
    f.setPointSize(13);
    button->setFont(f);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(button, 1);
    button->show();
    SetToggle(button, false, kDodgerBlueStyle);
    connect(button, &QPushButton::clicked, this, [this, button] { AttributeClick(button); });
    return button;
  };
  fGlovesBtn = make(QStringLiteral("Gloves"));
  fNailsBtn = make(QStringLiteral("Nails"));
  fBraceletsBtn = make(QStringLiteral("Bracelets"));
  fRingsBtn = make(QStringLiteral("Rings"));
}

void Tsingleobservationauditscreen::SetToggle(QPushButton *Button, bool On, const QString &OnStyle)
{
  if (!Button)
    return;
  Button->setProperty("tag", On ? 1 : 0);
  Button->setChecked(On);
  screenkit::SetStyleName(Button, On ? OnStyle : kOffStyle);
}

bool Tsingleobservationauditscreen::IsToggleOn(const QPushButton *Button)
{
  return Button && Button->property("tag").toInt() != 0;
}

void Tsingleobservationauditscreen::rublistitemClick()
{
  if (IsToggleOn(fRubBtn)) {
    SetToggle(fRubBtn, true, kGreenStyle);  // a second tap leaves Rub on
    return;
  }
  SetToggle(fRubBtn, true, kGreenStyle);
  SetToggle(fMissedBtn, false, kRedStyle);
}

void Tsingleobservationauditscreen::washlistitemClick()
{
  if (IsToggleOn(fWashBtn)) {
    SetToggle(fWashBtn, true, kGreenStyle);
    return;
  }
  SetToggle(fWashBtn, true, kGreenStyle);
  SetToggle(fMissedBtn, false, kRedStyle);
}

void Tsingleobservationauditscreen::MissedClick()
{
  SetToggle(fRubBtn, false, kGreenStyle);
  SetToggle(fWashBtn, false, kGreenStyle);
  SetToggle(fMissedBtn, true, kRedStyle);
}

void Tsingleobservationauditscreen::AttributeClick(TToggleButton *Button)
{
  // The button has already flipped its checked state; the tag is the truth.
  SetToggle(Button, !IsToggleOn(Button), kDodgerBlueStyle);
}

// ---- saving an observation ----

void Tsingleobservationauditscreen::savebuttonClick()
{
  if (auditcount >= kCells) {  // never beyond the last cell of the grid
    TConfirmDialog::Inform(this, SessionFullMessage());
    ShowPage(pgSession);
    return;
  }
  ShowPage(pgSession);
  StoreObservation();
  ResetObservationForm();
  RefreshSessionSummary();
}

void Tsingleobservationauditscreen::StoreObservation()
{
  ++auditcount;
  auto moment = [this](int k) { return fMomentSwitches[k] != nullptr && fMomentSwitches[k]->isChecked(); };
  TAuditRecord record;
  record.HCP = fSelectedHCPType ? fSelectedHCPType->ProviderIndex() : 0;
  record.HCPLetter = AuditRecord.HCPLetter;
  record.BEFPAT = moment(1);
  record.BEFASP = moment(2);
  record.AFTBFL = moment(3);
  record.AFTPAT = moment(4);
  record.AFTTPS = moment(5);
  record.RUB = IsToggleOn(fRubBtn);
  record.WASH = IsToggleOn(fWashBtn);
  record.GLOVES = IsToggleOn(fGlovesBtn);
  record.NAILS = IsToggleOn(fNailsBtn);
  record.BRACELETS = IsToggleOn(fBraceletsBtn);
  record.RINGS = IsToggleOn(fRingsBtn);
  record.Notes = Memo1->toPlainText();
  record.TimerStart = 0;
  record.TimerEnd = 0;
  record.LastModified = Now();
  if (fAuditObj)
    fAuditObj->AddSingleObservation(record, auditcount);
}

void Tsingleobservationauditscreen::ResetObservationForm()
{
  AuditRecord = TAuditRecord();
  for (TSwitch *sw : fMomentSwitches)
    if (sw)
      sw->setChecked(false);
  SetToggle(fRubBtn, false, kGreenStyle);
  SetToggle(fWashBtn, false, kGreenStyle);
  SetToggle(fMissedBtn, true, kRedStyle);
  for (QPushButton *b : {static_cast<QPushButton *>(fGlovesBtn), static_cast<QPushButton *>(fNailsBtn),
                         static_cast<QPushButton *>(fBraceletsBtn), static_cast<QPushButton *>(fRingsBtn)})
    SetToggle(b, false, kDodgerBlueStyle);
  Memo1->clear();
  HighlightSelection(fSelectedHCPButton, false);
  HighlightSelection(fSelectedLetterButton, false);
  fSelectedHCPButton = nullptr;
  fSelectedHCPType = nullptr;
  fSelectedLetterButton = nullptr;
}

// ---- closing the session ----

void Tsingleobservationauditscreen::CloseSessionClick()
{
  if (!fAuditObj || fCompleted)
    return;
  ListBox2->setEnabled(false);
  // The upload file is made when the audit is synced.
  if (!fAuditObj->FinishSession(fAuditObj->Account().SyncMethod, QString(), TSyncFileTime::AtUpload)) {
    // Nothing is lost yet: the session stays open so the save can be tried again.
    ListBox2->setEnabled(true);
    TConfirmDialog::Inform(this, QStringLiteral("The session could not be saved. Please try again."));
    return;
  }
  ListBox2->setEnabled(true);
  fCompleted = true;
  setResult(QDialog::Accepted);
  QPointer<Tsingleobservationauditscreen> self(this);
  if (fOnCompletedAudit)
    fOnCompletedAudit(this);
  if (self)
    done(QDialog::Accepted);
}

// ---- session comment and predefined notes ----

void Tsingleobservationauditscreen::SessionNoteMemoChangeTracking()
{
  if (fAuditObj)
    fAuditObj->SetComment(SessionNoteMemo->toPlainText());
}

void Tsingleobservationauditscreen::FillPredefinedNotes()
{
  observationnotelistbox->clear();
  if (fAuditObj) {
    std::lock_guard<std::recursive_mutex> lock(fAuditObj->Lock());
    for (const auto &note : fAuditObj->ObservationNotesList())
      if (note)
        observationnotelistbox->addItem(note->Note());
  }
  predefinednotesbutton->parentWidget()->setVisible(observationnotelistbox->count() > 0);
}

void Tsingleobservationauditscreen::observationnotelistboxItemClick(QListWidgetItem *Item)
{
  if (!Item)
    return;
  QString text = Memo1->toPlainText();
  if (text.isEmpty())
    text = Item->text();
  else if (text.endsWith(QLatin1Char('\n')))
    text += Item->text();
  else
    text += QLatin1Char('\n') + Item->text();
  Memo1->setPlainText(text);
}

void Tsingleobservationauditscreen::Button1Click()
{
  // The height set last, not the laid-out one: the page may not have been laid out since.
  SetNotesPanel(Rectangle1->maximumHeight() == kNotesPanelClosed);
}

void Tsingleobservationauditscreen::SetNotesPanel(bool Open)
{
  if (Open) {
    Rectangle1->setFixedHeight(height() / 3);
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

// ---- pictures ----

bool StageSingleObservationDemo(Tsingleobservationauditscreen *Screen, int saved, int page)
{
  if (!Screen)
    return false;
  // Lets the layouts catch up with the taps, as the event loop would between them.
  auto Settle = [] {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return true;
  };
  auto click = [Screen](const QString &name) {
    if (auto *b = screenkit::Find<QAbstractButton>(Screen, name)) {
      b->click();
      return true;
    }
    return false;
  };
  auto firstHCP = [Screen](int offset) -> QString {
    const auto buttons = Screen->findChildren<QPushButton *>();
    QStringList names;
    for (QPushButton *b : buttons)
      if (b->objectName().startsWith(QLatin1String("hcpbutton")))
        names << b->objectName();
    names.sort();
    return names.isEmpty() ? QString() : names.at(offset % names.size());
  };
  for (int i = 0; i < saved; ++i) {
    click(QStringLiteral("AddObservation"));
    const QString hcp = firstHCP(i);
    if (hcp.isEmpty())
      return false;
    click(hcp);
    click(QStringLiteral("letter") + QChar(65 + i % 24));
    click(QStringLiteral("momentswitch%1").arg(i % 2 == 0 ? 1 : 4));
    if (i % 3 != 2)
      click(i % 2 == 0 ? QStringLiteral("RubButton") : QStringLiteral("WashButton"));
    click(QStringLiteral("savebutton"));
  }
  if (page == Tsingleobservationauditscreen::pgSession)
    return Settle();
  click(QStringLiteral("AddObservation"));
  const QString hcp = firstHCP(1);
  if (hcp.isEmpty())
    return false;
  click(hcp);
  if (page == Tsingleobservationauditscreen::pgHCPType)
    return Settle();
  click(QStringLiteral("letterC"));
  click(QStringLiteral("momentswitch1"));
  click(QStringLiteral("RubButton"));
  click(QStringLiteral("GlovesButton"));
  if (auto *memo = screenkit::Find<QPlainTextEdit>(Screen, QStringLiteral("Memo1")))
    memo->setPlainText(QStringLiteral("Rubbed before entering the room"));
  if (page == Tsingleobservationauditscreen::pgComment) {
    click(QStringLiteral("predefinednotesbutton"));
  }
  return Settle();
}
