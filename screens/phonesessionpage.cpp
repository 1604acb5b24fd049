/*
 * Builds the Session page: a scrolling list of caption and detail rows, a session-notes memo, the
 * Add Observation and Close Session buttons, and a fixed bottom panel. SetSession must come before
 * Load or RefreshSummary, both of which return without doing anything while no session is set.
 * Details are written through SetDetail, keyed by the row's caption text. The memo marks itself
 * edited on each text change, and StoreNotes writes the notes into the session comment only after
 * an edit and only when they differ, on focus loss and on destruction.
 */
#include "screens/phonesessionpage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/ruvoobjectunit.h"
#include "screens/screenkit.h"

TPhoneSessionPage::TPhoneSessionPage(QWidget *parent) : QWidget(parent)
{
  setObjectName(QStringLiteral("Session"));
  setProperty("pagetext", QStringLiteral("Session"));
  auto *pageLayout = new QVBoxLayout(this);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->setSpacing(0);

  fList = new QScrollArea(this);
  fList->setObjectName(QStringLiteral("ListBox2"));
  fList->setWidgetResizable(true);
  fList->setFrameShape(QFrame::NoFrame);
  fList->setAccessibleName(QStringLiteral("Session"));
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("ListBox2Content"));
  auto *list = new QVBoxLayout(content);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(0);

  const QStringList items = {QStringLiteral("Session Name"), QStringLiteral("Auditor"), QStringLiteral("Facility"),
                             QStringLiteral("Unit"),         QStringLiteral("Target"),  QStringLiteral("Completed")};
  for (const QString &text : items) {
    // The caption without spaces names the row's widgets; for example, "Session Name" gives
    // SessionNameItem, SessionNameText and SessionNameDetail. fDetails is keyed by the caption
    // with its spaces.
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
  fNotes = new QPlainTextEdit(noteItem);
  fNotes->setObjectName(QStringLiteral("SessionNoteMemo"));
  fNotes->setPlaceholderText(QStringLiteral("Session Notes (Optional)"));
  fNotes->setAccessibleName(QStringLiteral("Session Notes"));
  fNotes->setTabChangesFocus(true);
  // Every change, typed or set in code, marks the notes edited; Load blocks this signal while it
  // fills the memo.
  connect(fNotes, &QPlainTextEdit::textChanged, this, [this] { fNotesEdited = true; });
  // The filter lets eventFilter store the notes when the memo loses focus.
  fNotes->installEventFilter(this);
  noteLayout->addWidget(fNotes);
  list->addWidget(noteItem);

  auto *spacer = new QWidget(content);
  spacer->setObjectName(QStringLiteral("SessionSpacer"));
  spacer->setFixedHeight(20);
  list->addWidget(spacer);

  // Each handler is passed as a pointer to the member std::function and read at click time.
  // OnAddObservation and OnCloseSession may therefore be assigned after construction, and while
  // one is empty its click does nothing.
  auto bar = [&](const QString &text, const QString &name, const QString &style, std::function<void()> *handler) {
    auto *b = new QPushButton(text, content);
    b->setObjectName(name);
    b->setAccessibleName(text);
    b->setFixedHeight(44);
    screenkit::SetStyleName(b, style);
    connect(b, &QPushButton::clicked, this, [handler] {
      if (*handler)
        (*handler)();
    });
    list->addWidget(b);
  };
  bar(QStringLiteral("Add Observation"), QStringLiteral("AddObservation"), QStringLiteral("bluebar"), &OnAddObservation);
  list->addSpacing(8);
  bar(QStringLiteral("Close Session"), QStringLiteral("CloseSession"), QStringLiteral("redbar"), &OnCloseSession);
  list->addStretch(1);

  fList->setWidget(content);
  pageLayout->addWidget(fList, 1);
  auto *bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("SessionBottomPanel"));
  bottom->setFixedHeight(63);
  pageLayout->addWidget(bottom);
}

TPhoneSessionPage::~TPhoneSessionPage()
{
  // Pending notes are stored while the memo still exists; removing the filter keeps further memo
  // events away from eventFilter.
  StoreNotes();
  fNotes->removeEventFilter(this);
}

bool TPhoneSessionPage::eventFilter(QObject *watched, QEvent *e)
{
  if (watched == fNotes && e->type() == QEvent::FocusOut)
    StoreNotes();
  return QWidget::eventFilter(watched, e);
}

void TPhoneSessionPage::StoreNotes()
{
  // There is nothing to store without a session or without an edit since the last store or Load.
  // The flag is cleared before the comparison, so notes equal to the comment are not compared
  // again until the next edit.
  if (!fAudit || !fNotesEdited)
    return;
  fNotesEdited = false;
  const QString text = fNotes->toPlainText();
  if (text != fAudit->Comment())
    fAudit->SetComment(text);
}

// Disabling the scroll area disables everything inside it, including the memo and both buttons;
// the bottom panel is outside it.
void TPhoneSessionPage::SetBusy(bool busy) { fList->setEnabled(!busy); }

void TPhoneSessionPage::SetDetail(const QString &item, const QString &value)
{
  auto it = fDetails.find(item);
  // Any item that is not one of the six captions is ignored.
  if (it == fDetails.end())
    return;
  it->second->setText(value);
  // The accessible name joins caption and value, for example "Auditor: " followed by the name.
  it->second->setAccessibleName(item + QStringLiteral(": ") + value);
}

void TPhoneSessionPage::Load()
{
  RefreshSummary();
  if (!fAudit)
    return;
  SetDetail(QStringLiteral("Auditor"), fAudit->GetAuditorName(fAudit->Auditor()));
  TFacilityObj *facility = fAudit->GetCurrentFacility();
  // With no facility the detail shows n/a; when no unit is found it shows empty text.
  SetDetail(QStringLiteral("Facility"), facility ? facility->Name() : QStringLiteral("n/a"));
  TPCAObj *unit = facility ? facility->GetPCAByIndex(fAudit->PatientCareArea()) : nullptr;
  SetDetail(QStringLiteral("Unit"), unit ? unit->Name() : QString());
  const QSignalBlocker block(fNotes);  // loading the memo is not an edit
  fNotes->setPlainText(fAudit->Comment());
  // The flag is cleared after filling, so the loaded text counts as unedited.
  fNotesEdited = false;
}

void TPhoneSessionPage::RefreshSummary()
{
  if (!fAudit)
    return;
  // The name the session is saved under; a name typed when the audit was set up
  // differs from the default name that SessionName makes afresh.
  const QString stored = fAudit->Filename();
  SetDetail(QStringLiteral("Session Name"), stored.isEmpty() ? fAudit->SessionName() : stored);
  const int completed = fAudit->CompletedObservations();
  SetDetail(QStringLiteral("Completed"), QString::number(completed));
  // The target adds this session's completed count to the area's Observed count: 3 completed, 7
  // observed and a goal of 20 show "10 of 20". Without a matching area it shows n/a.
  TPCAObj *area = fAudit->FindPCAObjByIndex(fAudit->Facility(), fAudit->PatientCareArea());
  if (area)
    SetDetail(QStringLiteral("Target"),
              QString::number(completed + area->Observed()) + QStringLiteral(" of ") + QString::number(area->Goal()));
  else
    SetDetail(QStringLiteral("Target"), QStringLiteral("n/a"));
}
