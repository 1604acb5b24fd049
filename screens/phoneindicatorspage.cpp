/*
 * Builds and runs the Indicators page: a scrolling column holding a two-column grid of moment
 * switches, a row of action toggles, a row of attribute toggles, an observation comment and a
 * predefined-notes button. Configure rebuilds the switches and both rows from the session's
 * configuration and then calls Reset, so every rebuilt control starts in a new observation's
 * state. The chosen state lives in the fields fRub, fWash, fMissed and fAttributes, in the
 * switches and in the memo. The click handlers change those fields and restyle the buttons through
 * phone::ShowToggle, and FillRecord copies the state into a TAuditRecord.
 */
#include "screens/phoneindicatorspage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/ruvoobjectunit.h"
#include "screens/phoneparts.h"
#include "screens/screenkit.h"

namespace {

// The abbreviation shown for a moment whose catalogue abbreviation is empty or a number.
QString DefaultMomentAbbreviation(int Moment)
{
  // Moments are numbered 1 to 5; any other number gets an empty abbreviation.
  switch (Moment) {
  case 1: return QStringLiteral("BEFPAT");
  case 2: return QStringLiteral("BEFASP");
  case 3: return QStringLiteral("AFTBFL");
  case 4: return QStringLiteral("AFTPAT");
  case 5: return QStringLiteral("AFTTPS");
  default: return QString();
  }
}

// A row of the page holding one horizontal line of buttons.
QWidget *ButtonRow(const QString &itemName, const QString &rowName, const QString &accessibleName, QWidget *content,
                   QVBoxLayout *v)
{
  // The strip is 56 high, and the row inside it gets a horizontal layout, which RowToggle relies
  // on when it adds buttons.
  auto *item = phone::FixedStrip(itemName, 56, content);
  auto *l = new QVBoxLayout(item);
  l->setContentsMargins(0, 0, 0, 0);
  auto *row = new QWidget(item);
  row->setObjectName(rowName);
  row->setAccessibleName(accessibleName);
  auto *rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(4, 2, 4, 2);
  rowLayout->setSpacing(8);
  l->addWidget(row);
  v->addWidget(item);
  return row;
}

// Makes a 13-point toggle that grows with the row. The row's layout is cast to QHBoxLayout without
// a check, so it must already be one. Each button gets stretch 1, so the visible buttons share the
// width evenly.
QPushButton *RowToggle(const QString &text, const QString &name, QWidget *row)
{
  auto *button = new TToggleButton(text, name, row);
  button->setAccessibleName(text);
  QFont f = button->font();
  f.setPointSize(13);
  button->setFont(f);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  static_cast<QHBoxLayout *>(row->layout())->addWidget(button, 1);
  button->show();
  return button;
}

}  // namespace

TPhoneIndicatorsPage::TPhoneIndicatorsPage(QWidget *parent) : QWidget(parent)
{
  QVBoxLayout *v = phone::ScrollingPage(this, QStringLiteral("Observation"), QStringLiteral("Indicators"), QStringLiteral("momentslistbox"),
                                         QStringLiteral("momentslistcontent"));
  // ScrollingPage set the returned layout on the scrolled content widget, so its parent widget is
  // that content and every part below is created inside it.
  QWidget *content = v->parentWidget();

  fMomentGridItem = new QWidget(content);
  fMomentGridItem->setObjectName(QStringLiteral("momentgriditem"));
  auto *mgi = new QVBoxLayout(fMomentGridItem);
  mgi->setContentsMargins(0, 0, 0, 0);
  fMomentGrid = new QWidget(fMomentGridItem);
  fMomentGrid->setObjectName(QStringLiteral("momentgrid"));
  fMomentGrid->setAccessibleName(QStringLiteral("Moments"));
  auto *momentLayout = new QGridLayout(fMomentGrid);
  momentLayout->setContentsMargins(4, 4, 4, 4);
  momentLayout->setSpacing(0);
  mgi->addWidget(fMomentGrid);
  // 80 is the height for one row of switches; BuildMomentSwitches sets it again from the number of
  // visible moments.
  fMomentGridItem->setFixedHeight(80);
  v->addWidget(fMomentGridItem);

  v->addWidget(phone::FixedStrip(QStringLiteral("actionheader"), 22, content));
  fActionRow = ButtonRow(QStringLiteral("actionrowitem"), QStringLiteral("actionrow"),
                         QStringLiteral("Hand hygiene action"), content, v);
  v->addWidget(phone::FixedStrip(QStringLiteral("attributeheader"), 22, content));
  fAttributeRow = ButtonRow(QStringLiteral("attributerowitem"), QStringLiteral("attributerow"),
                            QStringLiteral("Attributes"), content, v);

  v->addWidget(phone::FixedStrip(QStringLiteral("memoheader"), 22, content));
  auto *memoitem = phone::FixedStrip(QStringLiteral("memoitem"), 100, content);
  auto *mi = new QVBoxLayout(memoitem);
  mi->setContentsMargins(8, 4, 8, 4);
  fMemo = new QPlainTextEdit(memoitem);
  fMemo->setObjectName(QStringLiteral("Memo1"));
  fMemo->setPlaceholderText(QStringLiteral("Observation Comment (Optional)"));
  fMemo->setAccessibleName(QStringLiteral("Observation Comment"));
  fMemo->setTabChangesFocus(true);
  mi->addWidget(fMemo);
  v->addWidget(memoitem);

  // The way to the predefined notes: shown when the catalogue has notes.
  fNotesStrip = phone::FixedStrip(QStringLiteral("predefinednotesitem"), 44, content);
  auto *ni = new QHBoxLayout(fNotesStrip);
  ni->setContentsMargins(8, 2, 8, 2);
  auto *notes = new QPushButton(QStringLiteral("Predefined Notes"), fNotesStrip);
  notes->setObjectName(QStringLiteral("predefinednotesbutton"));
  notes->setAccessibleName(QStringLiteral("Predefined Notes"));
  screenkit::SetStyleName(notes, QStringLiteral("hcpnotselected"));
  // OnPredefinedNotes is read at click time, so it may be assigned after construction; while it is
  // unset the click does nothing.
  connect(notes, &QPushButton::clicked, this, [this] {
    if (OnPredefinedNotes)
      OnPredefinedNotes();
  });
  ni->addWidget(notes);
  v->addWidget(fNotesStrip);
  // The stretch takes the spare height, so the fixed strips stay packed at the top of the page.
  v->addStretch(1);

}

void TPhoneIndicatorsPage::Configure(TAuditObj *audit, bool hasPredefinedNotes)
{
  // Reset must come after the three builds: it is what unchecks the new switches, sets Missed on,
  // styles the newly made buttons and clears the memo.
  BuildMomentSwitches(audit);
  BuildActionButtons(audit);
  BuildAttributeButtons();
  fNotesStrip->setVisible(hasPredefinedNotes);
  Reset();
}

void TPhoneIndicatorsPage::BuildMomentSwitches(TAuditObj *audit)
{
  auto *layout = static_cast<QGridLayout *>(fMomentGrid->layout());
  phone::ClearLayout(layout);
  // Slots of moments that end up hidden stay nullptr, and FillRecord reads them as not chosen.
  fMoments.fill(nullptr);
  int n = 0;
  for (int k = 1; k <= 5; ++k) {
    // Without a session no moment is shown, and the grid is left empty at the smallest height.
    if (!audit || !audit->IsMomentVisible(k))
      continue;
    QString abbreviation = audit->GetMomentAbbreviation(k);
    bool isNumber = false;
    const int number = abbreviation.trimmed().toInt(&isNumber);
    // The catalogue text is kept unless it is blank or parses as a whole number of 0 or more. For
    // moment 2 with the abbreviation "7", the label becomes "(2) - BEFASP".
    if (abbreviation.trimmed().isEmpty() || (isNumber && number >= 0))
      abbreviation = DefaultMomentAbbreviation(k);
    const QString text = QStringLiteral("(%1) - ").arg(k) + abbreviation;

    auto *cell = new QWidget(fMomentGrid);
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
    sw->setFixedWidth(54);
    sw->setAccessibleName(text);
    const QString name = audit->GetMomentName(k);
    if (!name.isEmpty()) {
      sw->setAccessibleDescription(name);
      sw->setToolTip(name);
    }
    // The label is the switch's buddy and matches its accessible name; the moment's name, when
    // there is one, becomes the switch's description and tool tip.
    label->setBuddy(sw);
    cellLayout->addWidget(label, 1);
    cellLayout->addSpacing(6);
    cellLayout->addWidget(sw, 0, Qt::AlignRight | Qt::AlignVCenter);
    // Visible moments fill the grid two per row in order, whatever their numbers: the third
    // visible one (n = 2) goes to row 1, column 0.
    layout->addWidget(cell, n / 2, n % 2);
    cell->show();
    fMoments[k] = sw;
    ++n;
  }
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(1, 1);
  // One or two moments need one row (80), three or four need two rows (140), and five need three
  // rows (200).
  fMomentGridItem->setFixedHeight(n <= 2 ? 80 : (n <= 4 ? 140 : 200));
}

void TPhoneIndicatorsPage::BuildActionButtons(TAuditObj *audit)
{
  // Clearing the layout deletes the previous buttons, so the three button fields are reassigned
  // below and the old connections go away with the old buttons.
  phone::ClearLayout(fActionRow->layout());
  // Without a session, default-constructed labels are used.
  const TCustomLabels labels = audit ? audit->CustomLabels() : TCustomLabels();
  fRubButton = RowToggle(labels.LabelRub, QStringLiteral("RubButton"), fActionRow);
  fWashButton = RowToggle(labels.LabelWash, QStringLiteral("WashButton"), fActionRow);
  fMissedButton = RowToggle(labels.LabelMissed, QStringLiteral("MissedButton"), fActionRow);
  for (QPushButton *b : {fRubButton, fWashButton, fMissedButton})
    b->setContentsMargins(4, 2, 4, 2);
  // Rub and Wash may both be on and a second tap leaves them on; Missed clears them.
  connect(fRubButton, &QPushButton::clicked, this, [this] { SetActions(true, fWash, false); });
  connect(fWashButton, &QPushButton::clicked, this, [this] { SetActions(fRub, true, false); });
  connect(fMissedButton, &QPushButton::clicked, this, [this] { SetActions(false, false, true); });
  // Only visibility follows the configuration; SetActions still sets and styles a hidden button.
  fRubButton->setVisible(labels.ShowRub);
  fWashButton->setVisible(labels.ShowWash);
  fMissedButton->setVisible(labels.ShowMissed);
}

void TPhoneIndicatorsPage::BuildAttributeButtons()
{
  // The enum values atGloves to atRings serve directly as indices 0 to 3 into names,
  // fAttributeButtons and fAttributes.
  phone::ClearLayout(fAttributeRow->layout());
  const QString names[] = {QStringLiteral("Gloves"), QStringLiteral("Nails"), QStringLiteral("Bracelets"),
                           QStringLiteral("Rings")};
  for (int a = atGloves; a <= atRings; ++a) {
    // The object name adds "Button" to the text; for example, "Gloves" gives "GlovesButton".
    QPushButton *button = RowToggle(names[a], names[a] + QStringLiteral("Button"), fAttributeRow);
    fAttributeButtons[a] = button;
    connect(button, &QPushButton::clicked, this, [this, a] {
      // Each tap flips only its own attribute; the attributes are independent of each other and of
      // the actions.
      fAttributes[a] = !fAttributes[a];
      phone::ShowToggle(fAttributeButtons[a], fAttributes[a], phone::BlueStyle());
    });
  }
}

// The one place where the three action flags change. It keeps each button's checked state and
// colour in step with its flag: green for Rub and Wash, red for Missed.
void TPhoneIndicatorsPage::SetActions(bool rub, bool wash, bool missed)
{
  fRub = rub;
  fWash = wash;
  fMissed = missed;
  phone::ShowToggle(fRubButton, fRub, phone::GreenStyle());
  phone::ShowToggle(fWashButton, fWash, phone::GreenStyle());
  phone::ShowToggle(fMissedButton, fMissed, phone::RedStyle());
}

void TPhoneIndicatorsPage::Reset()
{
  for (TSwitch *sw : fMoments)
    if (sw)
      sw->setChecked(false);
  // A new observation starts with Missed on and Rub and Wash off, the same as the fields' initial
  // values.
  SetActions(false, false, true);
  for (int a = atGloves; a <= atRings; ++a) {
    fAttributes[a] = false;
    phone::ShowToggle(fAttributeButtons[a], false, phone::BlueStyle());
  }
  fMemo->clear();
}

void TPhoneIndicatorsPage::FillRecord(TAuditRecord &record) const
{
  // A moment with no switch, whether hidden or never built, counts as not observed.
  auto moment = [this](int k) { return fMoments[k] != nullptr && fMoments[k]->isChecked(); };
  record.BEFPAT = moment(1);
  record.BEFASP = moment(2);
  record.AFTBFL = moment(3);
  record.AFTPAT = moment(4);
  record.AFTTPS = moment(5);
  record.RUB = fRub;
  record.WASH = fWash;
  record.GLOVES = fAttributes[atGloves];
  record.NAILS = fAttributes[atNails];
  record.BRACELETS = fAttributes[atBracelets];
  record.RINGS = fAttributes[atRings];
  record.Notes = fMemo->toPlainText();
}

void TPhoneIndicatorsPage::AppendNote(const QString &note)
{
  // A note goes on a line of its own. In an empty memo it becomes the whole text; after a trailing
  // newline it is added directly; otherwise a newline comes first. So "a" plus "b" gives "a\nb",
  // and "a\n" plus "b" also gives "a\nb".
  QString text = fMemo->toPlainText();
  if (text.isEmpty())
    text = note;
  else if (text.endsWith(QLatin1Char('\n')))
    text += note;
  else
    text += QLatin1Char('\n') + note;
  fMemo->setPlainText(text);
}
