/*
 * Builds the new-audit drawer: a title bar with Back, and a stacked widget. Page 0 holds the
 * session, date, time, facility, unit and auditor rows with Start Audit, pages 1 to 3 hold the
 * facility, unit and auditor choice lists, and two more pages follow. Prepare must be given the
 * session before any row is tapped: it sets the date and time from the clock and fills every list
 * and row from the session. A row tap switches to its list page, and a choice writes to the
 * session, refreshes its row and returns to page 0.
 */
#include "screens/newauditpanel.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include "foundation/datetimeunit.h"
#include "model/ruvoobjectunit.h"
#include "screens/detailitem.h"

namespace {
// Wraps an editor in a 44-pixel row with its title label on the left and the editor pushed to the
// right. The label is the editor's buddy and the editor takes the title as its accessible name.
// The editor is reparented into the row, so the caller may create it without a parent.
QWidget *EditorRow(const QString &name, const QString &title, QWidget *editor, QWidget *parent)
{
  auto *row = new QWidget(parent);
  row->setObjectName(name);
  row->setMinimumHeight(44);
  auto *h = new QHBoxLayout(row);
  h->setContentsMargins(12, 0, 12, 0);
  auto *label = new QLabel(title, row);
  label->setBuddy(editor);
  h->addWidget(label);
  h->addStretch(1);
  editor->setParent(row);
  editor->setAccessibleName(title);
  h->addWidget(editor);
  return row;
}
}  // namespace

TNewAuditPanel::TNewAuditPanel(QWidget *parent) : QWidget(parent)
{
  setObjectName(QStringLiteral("newAuditPopupContent"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // DrawerTitleBar hands back the bar's horizontal layout through this pointer; the back button
  // and the title are added to it below.
  QHBoxLayout *bar = nullptr;
  Panel5 = DrawerTitleBar(QStringLiteral("Panel5"), this, &bar);
  pcaback = new QToolButton(Panel5);
  pcaback->setObjectName(QStringLiteral("pcaback"));
  pcaback->setText(tr("Back"));
  pcaback->setAccessibleName(tr("Back"));
  pcaback->setFocusPolicy(Qt::StrongFocus);
  auto *title = new QLabel(tr("New Audit"), Panel5);
  title->setStyleSheet(QStringLiteral("font-weight: bold;"));
  bar->addWidget(pcaback);
  bar->addStretch(1);
  bar->addWidget(title);
  bar->addStretch(1);
  // Spacing on the right as wide as the Back button balances the button on the left, so the title
  // sits at the centre of the bar.
  bar->addSpacing(pcaback->sizeHint().width());
  layout->addWidget(Panel5);

  newaudittab = new QStackedWidget(this);
  newaudittab->setObjectName(QStringLiteral("newaudittab"));
  layout->addWidget(newaudittab, 1);

  auto *start = new QWidget(newaudittab);
  start->setObjectName(QStringLiteral("newAuditStarttab"));
  auto *startLayout = new QVBoxLayout(start);
  startLayout->setContentsMargins(0, 8, 0, 8);
  startLayout->setSpacing(0);
  auto *list = new QWidget(start);
  list->setObjectName(QStringLiteral("ListBox1"));
  auto *rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  sessionitem = new TDetailItem(QStringLiteral("sessionitem"), tr("Session"), list);
  sessionitem->SetLeads(false);
  sessionitem->setFocusPolicy(Qt::NoFocus);
  // Created without a parent; EditorRow reparents it into its row, as it does TimeEdit1 below.
  DateEdit1 = new QDateEdit;
  DateEdit1->setObjectName(QStringLiteral("DateEdit1"));
  DateEdit1->setCalendarPopup(true);
  TimeEdit1 = new QTimeEdit;
  TimeEdit1->setObjectName(QStringLiteral("TimeEdit1"));
  facilityitem = new TDetailItem(QStringLiteral("facilityitem"), tr("Facility"), list);
  pcaitem = new TDetailItem(QStringLiteral("pcaitem"), tr("Unit / Area"), list);
  auditoritem = new TDetailItem(QStringLiteral("auditoritem"), tr("Auditor"), list);
  // Tag -1 until FillAuditorList sets the chosen auditor's index.
  auditoritem->SetTag(-1);
  rows->addWidget(sessionitem);
  rows->addWidget(EditorRow(QStringLiteral("ListBoxItem2"), tr("Date"), DateEdit1, list));
  rows->addWidget(EditorRow(QStringLiteral("ListBoxItem1"), tr("Time"), TimeEdit1, list));
  rows->addWidget(facilityitem);
  rows->addWidget(pcaitem);
  rows->addWidget(auditoritem);
  startLayout->addWidget(list);
  startLayout->addStretch(1);
  startauditbutton = new QPushButton(tr("Start Audit"), start);
  startauditbutton->setObjectName(QStringLiteral("startauditbutton"));
  startauditbutton->setAccessibleName(tr("Start Audit"));
  startauditbutton->setMinimumHeight(40);
  // As the default button, Enter on the start page presses Start Audit.
  startauditbutton->setDefault(true);
  auto *buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(12, 0, 12, 0);
  buttonRow->addWidget(startauditbutton);
  startLayout->addLayout(buttonRow);
  newaudittab->addWidget(start);

  // The order in which these three pages are added after the start page gives them stack indices
  // 1, 2 and 3, which the row handlers below switch to.
  facilitylist = ChoiceList(QStringLiteral("facilitylist"), tr("Facilities"), &TNewAuditPanel::FacilityChosen);
  pcaselectlist = ChoiceList(QStringLiteral("pcaselectlist"), tr("Units and areas"), &TNewAuditPanel::UnitChosen);
  auditorselectlist = ChoiceList(QStringLiteral("auditorselectlist"), tr("Auditors"), &TNewAuditPanel::AuditorChosen);
  const char *pages[] = {"facilitytab", "pcatab", "auditortab"};
  QListWidget *lists[] = {facilitylist, pcaselectlist, auditorselectlist};
  for (int i = 0; i < 3; ++i) {
    auto *page = new QWidget(newaudittab);
    page->setObjectName(QString::fromLatin1(pages[i]));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    lists[i]->setParent(page);
    v->addWidget(lists[i]);
    newaudittab->addWidget(page);
  }
  // Two more pages follow at indices 4 and 5; only the audit-type page gets a list.
  for (const char *name : {"audittypetab", "datetimetab"}) {
    auto *page = new QWidget(newaudittab);
    page->setObjectName(QString::fromLatin1(name));
    if (QString::fromLatin1(name) == QLatin1String("audittypetab")) {
      auto *v = new QVBoxLayout(page);
      auto *types = new QListWidget(page);
      types->setObjectName(QStringLiteral("audittypelist"));
      types->setAccessibleName(tr("Audit types"));
      v->addWidget(types);
    }
    newaudittab->addWidget(page);
  }

  connect(pcaback, &QToolButton::clicked, this, &TNewAuditPanel::BackClick);
  connect(facilityitem, &QPushButton::clicked, this, [this] { newaudittab->setCurrentIndex(1); facilitylist->setFocus(); ShowSessionName(); });
  connect(pcaitem, &QPushButton::clicked, this, [this] { newaudittab->setCurrentIndex(2); pcaselectlist->setFocus(); ShowSessionName(); });
  // The auditor page opens only when the row leads somewhere, that is when FillAuditorList let the
  // user choose; otherwise the tap only refreshes the session name.
  connect(auditoritem, &QPushButton::clicked, this, [this] {
    if (auditoritem->Leads()) {
      newaudittab->setCurrentIndex(3);
      auditorselectlist->setFocus();
    }
    ShowSessionName();
  });
  connect(DateEdit1, &QDateEdit::dateChanged, this, &TNewAuditPanel::DateChanged);
  connect(TimeEdit1, &QTimeEdit::timeChanged, this, &TNewAuditPanel::TimeChanged);
  // Start Audit is passed straight on as a signal; the session already holds every choice made on
  // this panel.
  connect(startauditbutton, &QPushButton::clicked, this, &TNewAuditPanel::startRequested);
}

// Builds one choice list whose click and activation both call chosen with the item's Qt::UserRole
// value. The index a handler receives is therefore the one stored on the item, not its row
// position in the list.
QListWidget *TNewAuditPanel::ChoiceList(const QString &name, const QString &accessible,
                                        void (TNewAuditPanel::*chosen)(int))
{
  auto *list = new QListWidget(this);
  list->setObjectName(name);
  list->setAccessibleName(accessible);
  // A click, a tap, Enter or a screen reader's activation: one handler.
  connect(list, &QListWidget::itemClicked, this, [this, chosen](QListWidgetItem *item) {
    (this->*chosen)(item->data(Qt::UserRole).toInt());
  });
  connect(list, &QListWidget::itemActivated, this, [this, chosen](QListWidgetItem *item) {
    (this->*chosen)(item->data(Qt::UserRole).toInt());
  });
  return list;
}

void TNewAuditPanel::ShowStartPage()
{
  newaudittab->setCurrentIndex(0);
}

// Stores the session pointer; a null session returns at once and leaves every row as it was.
void TNewAuditPanel::Prepare(TAuditObj *audit, const QString &signedInUser)
{
  fAudit = audit;
  if (!fAudit)
    return;
  // fFilling makes DateChanged and TimeChanged return while the editors are set from the clock, so
  // opening the drawer does not write the session's date and time.
  fFilling = true;
  const QDateTime now = PelmoClock::CurrentDateTime();
  DateEdit1->setDate(now.date());
  TimeEdit1->setTime(now.time());
  fFilling = false;
  sessionitem->SetDetail(fAudit->SessionName());
  ShowStartPage();
  // Facilities are filled before units, because FillUnitList reads the session's current facility.
  FillFacilityList();
  FillUnitList();
  FillAuditorList(signedInUser);
}

void TNewAuditPanel::FillFacilityList()
{
  const auto &facilities = fAudit->FacilityList();
  QStringList names;
  for (const auto &f : facilities)
    names << f->Name();
  // With no facilities the list gets -1, so nothing is marked chosen, and the row asks for a
  // choice and is tagged -1.
  FillChoiceList(facilitylist, names, facilities.empty() ? -1 : fAudit->Facility());
  if (!facilities.empty()) {
    facilityitem->SetDetail(fAudit->GetFacilityName());
    facilityitem->SetTag(fAudit->Facility());
    facilityitem->setEnabled(true);
  } else {
    facilityitem->SetDetail(tr("Select a Facility"));
    facilityitem->SetTag(-1);
  }
}

void TNewAuditPanel::FillUnitList()
{
  // Cleared first, so a facility without units leaves no units of the previous facility behind.
  pcaselectlist->clear();
  // A negative facility index means none is chosen, and the row then shows an empty detail; a
  // facility without units shows "(none)". In both cases the row is disabled.
  TFacilityObj *facility = fAudit->Facility() >= 0 ? fAudit->GetCurrentFacility() : nullptr;
  if (facility && !facility->PCAList.empty()) {
    QStringList names;
    for (const auto &u : facility->PCAList)
      names << u->Name();
    FillChoiceList(pcaselectlist, names, fAudit->PatientCareArea());
    pcaitem->SetDetail(fAudit->GetPatientCareAreaName());
    pcaitem->setEnabled(true);
  } else {
    pcaitem->SetDetail(facility ? tr("(none)") : QString());
    pcaitem->setEnabled(false);
  }
}

void TNewAuditPanel::FillAuditorList(const QString &signedInUser)
{
  TObserverObj *auditor = fAudit->GetCurrentAuditor(signedInUser);
  // With no auditor found for the signed-in user, or one who audits for others, the row leads to
  // the full observer list. Example: session auditor 2 with 5 observers shows the third name and
  // tag 2; auditor -1 or 7 shows "n/a" and tag -1.
  if (!auditor || auditor->AuditForOthers()) {
    auditoritem->SetLeads(true);
    auditoritem->setFocusPolicy(Qt::StrongFocus);
    QStringList names;
    for (const auto &o : fAudit->ObserverList())
      names << o->Name();
    const int selected = fAudit->Auditor();
    FillChoiceList(auditorselectlist, names, selected);
    if (selected >= 0 && selected < names.size()) {
      auditoritem->SetDetail(names.at(selected));
      auditoritem->SetTag(selected);
    } else {
      auditoritem->SetDetail(tr("n/a"));
      auditoritem->SetTag(-1);
    }
  } else {
    // A signed-in auditor who does not audit for others always audits as himself.
    auditoritem->SetLeads(false);
    auditoritem->setFocusPolicy(Qt::NoFocus);
    auditoritem->SetDetail(auditor->Name());
    // The user's own index is looked up by name; a result of -1 leaves the session's auditor
    // unchanged and tags the row -1.
    const int own = fAudit->FindAuditorIndexByUsername(auditor->Name());
    auditoritem->SetTag(own);
    if (own >= 0)
      fAudit->SetAuditor(own);
  }
}

void TNewAuditPanel::ShowSessionName()
{
  if (fAudit)
    sessionitem->SetDetail(fAudit->SessionName());
}

void TNewAuditPanel::DateChanged()
{
  if (fFilling || !fAudit)
    return;
  const QDate today = PelmoClock::CurrentDateTime().date();
  // Example: with today the 10th, picking the 12th puts the 10th back in the editor.
  if (DateEdit1->date() > today) {
    // A date later than now is set back to now.
    DateEdit1->setDate(today);
    return;  // setDate raised this handler again with today
  }
  // The date is stored at midnight; the time of day is set separately by TimeChanged.
  fAudit->SetDate(QDateTimeToDateTime(QDateTime(DateEdit1->date(), QTime(0, 0))));
  ShowSessionName();
}

void TNewAuditPanel::TimeChanged()
{
  if (fFilling || !fAudit)
    return;
  // Only the time editor's value reaches the session here, so a time change never alters the
  // stored date.
  fAudit->SetTime(TimeOf(QDateTimeToDateTime(QDateTime(QDate(2000, 1, 1), TimeEdit1->time()))));
  ShowSessionName();
}

void TNewAuditPanel::FacilityChosen(int index)
{
  CheckChoice(facilitylist, index);
  fAudit->SetFacility(index);
  // The unit goes back to index 0 before the unit list refills, so the chosen unit never points
  // into the previous facility's units.
  fAudit->SetPatientCareArea(0);
  facilityitem->SetDetail(fAudit->GetFacilityName());
  facilityitem->SetTag(index);
  FillUnitList();
  // Each choice returns to the start page and puts focus back on its row, so a keyboard user
  // continues where they started.
  ShowStartPage();
  facilityitem->setFocus();
}

void TNewAuditPanel::UnitChosen(int index)
{
  CheckChoice(pcaselectlist, index);
  fAudit->SetPatientCareArea(index);
  pcaitem->SetDetail(fAudit->GetPatientCareAreaName());
  pcaitem->SetTag(index);
  ShowStartPage();
  pcaitem->setFocus();
}

void TNewAuditPanel::AuditorChosen(int index)
{
  CheckChoice(auditorselectlist, index);
  fAudit->SetAuditor(index);
  auditoritem->SetTag(index);
  // The row's detail takes the list item's text; an index with no item leaves the old detail in
  // place.
  if (QListWidgetItem *item = auditorselectlist->item(index))
    auditoritem->SetDetail(item->text());
  ShowSessionName();
  ShowStartPage();
  auditoritem->setFocus();
}

void TNewAuditPanel::BackClick()
{
  // On the start page Back asks the owner to close the drawer; on any choice page it returns to
  // the start page.
  if (newaudittab->currentIndex() == 0)
    emit closeRequested();
  else
    ShowStartPage();
}
