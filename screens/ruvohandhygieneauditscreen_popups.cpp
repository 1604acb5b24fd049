// The grid screen's pop-ups: the HCP type list, the attribute panel, the
// observation note and the indicator action list. Each is built the first time
// it is needed and remembers the group or row it was opened for.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "model/ruvoobjectunit.h"
#include "screens/gridmetrics.h"
#include "screens/hcpgrouppanel.h"
#include "screens/observationrow.h"
#include "screens/ruvohandhygieneauditscreen.h"
#include "screens/screenkit.h"

using namespace screenkit;

namespace {

// Items that carry a value under this role get a colour square; items without it are drawn as
// plain text. The indicator list keeps its ids under Qt::UserRole, so the two roles never meet.
constexpr int kSwatchRole = Qt::UserRole + 1;

// The HCP type list: the name at the left, the type's colour square at the right.
class THCPListDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // When there is a swatch, the text is painted in a rect 22 px narrower, so the name never runs
  // under the square. The 10x10 square then sits about centred in a 20 px strip at the right edge
  // of the original rect: for a rect ending at x=199, the strip is 179..198 and the square starts
  // at x=184.
  void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
  {
    QStyleOptionViewItem opt(option);
    const QVariant swatch = index.data(kSwatchRole);
    if (swatch.isValid())
      opt.rect.setRight(opt.rect.right() - 22);
    QStyledItemDelegate::paint(p, opt, index);
    if (swatch.isValid()) {
      const QRect holder(option.rect.right() - 20, option.rect.top(), 20, option.rect.height());
      const QRect square(holder.center().x() - 4, holder.center().y() - 4, 10, 10);
      p->fillRect(square, swatch.value<QColor>());
    }
  }
  // The height is fixed so that every row is exactly kListItemHeight tall. ChooseType's height
  // formula depends on that.
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
  {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(grid::kListItemHeight);
    return s;
  }
};

// Pop-ups are plain child frames of the screen, not separate windows. They start hidden and only
// appear through ShowPopup at a point the caller works out.
QFrame *NewPopup(QWidget *parent, const QString &name, const QString &accessibleName)
{
  auto *popup = new QFrame(parent);
  popup->setObjectName(name);
  popup->setAccessibleName(accessibleName);
  SetStyleName(popup, QStringLiteral("popuppanel"));
  popup->hide();
  return popup;
}

// Each pop-up is built on first use, so its pointer stays null until it has been opened once.
void HideIfBuilt(QWidget *popup)
{
  if (popup)
    popup->hide();
}

}  // namespace

// This hides every pop-up without moving the focus, unlike CloseOpenPopup.
void Truvoauditscreen::HideOpenPopups()
{
  HideIfBuilt(hcptypepopup);
  HideIfBuilt(AttributePopup);
  HideIfBuilt(ObservationNotePopup);
  HideIfBuilt(IndicatorActionPopUp);
}

bool Truvoauditscreen::CloseOpenPopup()
{
  struct TOpen {
    QWidget *popup;
    QWidget *opener;
  };
  // Rows are kept as indices and turned into widgets here. Row can give null, so every opener
  // below is checked before use.
  TObservationRow *attributeRow = Row(fAttributeRow);
  TObservationRow *noteRow = Row(fNoteRow);
  TObservationRow *indicatorRow = Row(fIndicatorRow);
  const TOpen open[] = {
      {hcptypepopup, fTypeGroup ? fTypeGroup->TypeButton() : nullptr},
      {AttributePopup, attributeRow ? attributeRow->Attr() : nullptr},
      {ObservationNotePopup, noteRow ? noteRow->Note() : nullptr},
      {IndicatorActionPopUp, indicatorRow ? indicatorRow->Moment(fIndicatorMoment) : nullptr},
  };
  // Only the first visible pop-up, in this order, is closed. The true result lets Escape close
  // just that pop-up and leave the screen open.
  for (const TOpen &o : open) {
    if (o.popup && o.popup->isVisible()) {
      o.popup->hide();
      if (o.opener)
        o.opener->setFocus(Qt::OtherFocusReason);
      return true;
    }
  }
  return false;
}

// ---- HCP type ----

QFrame *Truvoauditscreen::HCPTypePopup()
{
  // The list is filled only on this first build, from whatever session is set at that moment. If
  // no session was set, the list stays empty.
  if (hcptypepopup)
    return hcptypepopup;
  hcptypepopup = NewPopup(this, QStringLiteral("hcptypepopup"), QStringLiteral("HCP type list"));
  auto *hl = new QVBoxLayout(hcptypepopup);
  hl->setContentsMargins(2, 2, 2, 2);
  hcplist = new QListWidget(hcptypepopup);
  hcplist->setObjectName(QStringLiteral("hcplist"));
  hcplist->setAccessibleName(QStringLiteral("HCP types"));
  hcplist->setItemDelegate(new THCPListDelegate(hcplist));
  hcplist->setUniformItemSizes(true);
  hl->addWidget(hcplist);
  connect(hcplist, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { TypeChosen(item); });
  connect(hcplist, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { TypeChosen(item); });
  if (fAuditObj) {
    const auto &types = fAuditObj->HCPTypeList();
    for (size_t n = 0; n < types.size(); ++n) {
      auto *item = new QListWidgetItem(types[n]->HCPName(), hcplist);
      item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      item->setSizeHint(QSize(0, grid::kListItemHeight));
      // Row 0 is the choice that TypeChosen treats as clearing the group, so it gets no colour
      // square.
      if (n > 0)
        item->setData(kSwatchRole, ColorFromText(types[n]->Color()));
    }
    hcplist->setCurrentRow(0);
  }
  return hcptypepopup;
}

void Truvoauditscreen::ChooseType(THCPGroupPanel *group)
{
  QFrame *popup = HCPTypePopup();
  QPushButton *button = group->TypeButton();
  const QPoint below = button->mapTo(this, QPoint(0, button->height()));
  const int rows = qMax(1, hcplist->count());
  // The height is enough for all rows plus 6, capped by the room below the button less 8, but
  // never less than three rows. With an item height of 30, eight types and 150 px free, it is
  // min(246, max(90, 142)) = 142, so the list scrolls.
  const int height = qMin(rows * grid::kListItemHeight + 6, qMax(3 * grid::kListItemHeight, this->height() - below.y() - 8));
  popup->resize(button->width(), height);
  // The selection is cleared first. If no name matches, no row stays highlighted from the group
  // opened last time.
  hcplist->setCurrentRow(-1);
  for (int n = 0; n < hcplist->count(); ++n) {
    if (hcplist->item(n)->text() == button->accessibleName()) {  // the whole name, not the cut one
      hcplist->setCurrentRow(n);
      break;
    }
  }
  // The group is remembered so that TypeChosen and CloseOpenPopup know which group the open list
  // belongs to.
  fTypeGroup = group;
  ShowPopup(popup, this, below);
  hcplist->setFocus(Qt::PopupFocusReason);
  SetStyleName(button, QStringLiteral("buttonnotpressed"));
}

void Truvoauditscreen::TypeChosen(QListWidgetItem *item)
{
  // A single tap can send both itemClicked and itemActivated. The first one hides the pop-up, so
  // the isHidden check turns the second into a no-op.
  if (!fAuditObj || !item || hcptypepopup->isHidden() || !fTypeGroup)
    return;
  hcptypepopup->hide();
  THCPGroupPanel *group = fTypeGroup;
  const int h = group->Head();
  // Typed scratch text is stored before the session changes, so the group refresh that follows
  // does not lose it.
  StoreScratchPads();
  const int chosen = hcplist->row(item);
  fAuditObj->SetHCP(h, chosen);
  // Choosing row 0 resets all four observation rows of the group. With Head 5, that is rows 5, 6,
  // 7 and 8.
  if (chosen == 0) {
    for (int r = h; r < h + 4; ++r)
      fAuditObj->ResetObservation(r);
  }
  group->Refresh();
  group->TypeButton()->setFocus(Qt::OtherFocusReason);
}

// ---- attributes ----

QFrame *Truvoauditscreen::AttributesPopup()
{
  if (AttributePopup)
    return AttributePopup;
  AttributePopup = NewPopup(this, QStringLiteral("AttributePopup"), QStringLiteral("Attributes"));
  auto *al = new QVBoxLayout(AttributePopup);
  al->setContentsMargins(8, 4, 8, 8);
  al->setSpacing(0);
  auto *attributelist = new QWidget(AttributePopup);
  attributelist->setObjectName(QStringLiteral("attributelist"));
  auto *atl = new QVBoxLayout(attributelist);
  atl->setContentsMargins(0, 0, 0, 0);
  atl->setSpacing(0);
  // a tap on an attribute only flips its check mark; Done stores them
  auto check = [&](const QString &name) {
    auto *c = new QCheckBox(name, attributelist);
    c->setObjectName(name);
    c->setAccessibleName(name);
    c->setFixedHeight(grid::kListItemHeight);
    c->setFont(PixelFont(14));
    atl->addWidget(c);
    return c;
  };
  Gloves = check(QStringLiteral("Gloves"));
  Nails = check(QStringLiteral("Nails"));
  Bracelets = check(QStringLiteral("Bracelets"));
  Rings = check(QStringLiteral("Rings"));
  al->addWidget(attributelist);
  Done = MakeButton(QStringLiteral("Done"), QStringLiteral("Done"), AttributePopup, QStringLiteral("buttonpressed"), false);
  Done->setFixedHeight(grid::kListItemHeight);
  connect(Done, &QPushButton::clicked, this, [this] { AttributesDone(); });
  al->addWidget(Done);
  // The height is four checkbox rows, one Done row, and 14 px for the layout's margins.
  AttributePopup->resize(200, 4 * grid::kListItemHeight + grid::kListItemHeight + 14);
  return AttributePopup;
}

void Truvoauditscreen::OpenAttributes(TObservationRow *row)
{
  QFrame *popup = AttributesPopup();
  const int i = row->Row();
  QPushButton *button = row->Attr();
  const QPoint rowTop = row->mapTo(this, QPoint(0, 0));
  const QPoint left = button->mapTo(this, QPoint(0, 0));
  // The boxes are reloaded from the session each time. Flips left by a pop-up dismissed without
  // Done are therefore thrown away.
  Nails->setChecked(fAuditObj->NailSelected(i));
  Gloves->setChecked(fAuditObj->GloveSelected(i));
  Bracelets->setChecked(fAuditObj->BraceletSelected(i));
  Rings->setChecked(fAuditObj->RingSelected(i));
  // Only the row index is kept. AttributesDone looks the widget up again and does nothing if that
  // row is no longer shown.
  fAttributeRow = i;
  // The pop-up's right edge meets the attribute button's left edge, and its top lines up with the
  // row's top.
  ShowPopup(popup, this, QPoint(left.x() - popup->width(), rowTop.y()));
  Gloves->setFocus(Qt::PopupFocusReason);
}

void Truvoauditscreen::AttributesDone()
{
  TObservationRow *row = Row(fAttributeRow);
  if (!fAuditObj || !row)
    return;
  const int i = row->Row();
  fAuditObj->SetNailsState(i, Nails->isChecked());
  fAuditObj->SetGloveState(i, Gloves->isChecked());
  fAuditObj->SetBraceletState(i, Bracelets->isChecked());
  fAuditObj->SetRingState(i, Rings->isChecked());
  // The button's checked state and style come back from the session's AnyAttributeSelected, not
  // straight from the check boxes.
  const bool any = fAuditObj->AnyAttributeSelected(i);
  row->Attr()->setChecked(any);
  SetStyleName(row->Attr(), any ? QStringLiteral("buttonpressed") : QStringLiteral("buttonnotpressed"));
  update();
  AttributePopup->hide();
  row->Attr()->setFocus(Qt::OtherFocusReason);
}

// ---- observation notes ----

QFrame *Truvoauditscreen::NotePopup()
{
  if (ObservationNotePopup)
    return ObservationNotePopup;
  ObservationNotePopup = NewPopup(this, QStringLiteral("ObservationNotePopup"), QStringLiteral("Observation Comment"));
  auto *nl = new QVBoxLayout(ObservationNotePopup);
  nl->setContentsMargins(10, 6, 10, 8);
  auto *title = new QLabel(QStringLiteral("Observation Comment"), ObservationNotePopup);
  title->setFont(PixelFont(14));
  nl->addWidget(title);
  predefinedobservationdropdown = new QComboBox(ObservationNotePopup);
  predefinedobservationdropdown->setObjectName(QStringLiteral("predefinedobservationdropdown"));
  predefinedobservationdropdown->setAccessibleName(QStringLiteral("Predefined notes"));
  // Index 0 is the "Choose a Note..." prompt and adds nothing. Picking any other entry appends its
  // text as a new paragraph and keeps what was already typed.
  connect(predefinedobservationdropdown, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index > 0 && index < predefinedobservationdropdown->count())
      observationnote->appendPlainText(predefinedobservationdropdown->itemText(index));
  });
  nl->addWidget(predefinedobservationdropdown);
  observationnote = new QPlainTextEdit(ObservationNotePopup);
  observationnote->setObjectName(QStringLiteral("observationnote"));
  observationnote->setPlaceholderText(
      QStringLiteral("Enter your custom note or choose from one of the predefined notes."));
  observationnote->setAccessibleName(QStringLiteral("Observation note"));
  // Tab moves on to the OK button instead of putting a tab character into the note.
  observationnote->setTabChangesFocus(true);
  nl->addWidget(observationnote, 1);
  auto *okrow = new QHBoxLayout;
  okrow->addStretch(1);
  observationnoteokbutton = MakeButton(QStringLiteral("OK"), QStringLiteral("observationnoteokbutton"),
                                       ObservationNotePopup, QStringLiteral("buttonpressed"), false);
  observationnoteokbutton->setFixedSize(80, 32);
  connect(observationnoteokbutton, &QPushButton::clicked, this, [this] { NoteDone(); });
  okrow->addWidget(observationnoteokbutton);
  nl->addLayout(okrow);
  ObservationNotePopup->resize(602, 217);
  return ObservationNotePopup;
}

void Truvoauditscreen::OpenNote(TObservationRow *row)
{
  QFrame *popup = NotePopup();
  const int i = row->Row();
  QPushButton *button = row->Note();
  const QPoint rowTop = row->mapTo(this, QPoint(0, 0));
  const QPoint left = button->mapTo(this, QPoint(0, 0));
  {
    // With signals blocked, clearing and refilling the dropdown cannot fire the handler above and
    // append text to the note.
    const QSignalBlocker block(predefinedobservationdropdown);
    predefinedobservationdropdown->clear();
    const auto &notes = fAuditObj->ObservationNotesList();
    // With no predefined notes, the dropdown is left empty, with no prompt item.
    if (!notes.empty()) {
      predefinedobservationdropdown->addItem(QStringLiteral("Choose a Note..."));
      for (const auto &n : notes)
        predefinedobservationdropdown->addItem(n->Note());
      predefinedobservationdropdown->setCurrentIndex(0);
    }
  }
  // The note is loaded fresh from the session, so text typed before closing without OK is
  // discarded.
  observationnote->setPlainText(fAuditObj->GetNotes(i));
  fNoteRow = i;
  ShowPopup(popup, this, QPoint(left.x() - popup->width(), rowTop.y()));
  observationnote->setFocus(Qt::PopupFocusReason);
}

void Truvoauditscreen::NoteDone()
{
  TObservationRow *row = Row(fNoteRow);
  if (!fAuditObj || !row)
    return;
  // The stored text replaces the row's whole note. RefreshNoteIcon then redraws the row's note
  // button from it.
  fAuditObj->SetNote(row->Row(), observationnote->toPlainText());
  row->RefreshNoteIcon();
  ObservationNotePopup->hide();
  row->Note()->setFocus(Qt::OtherFocusReason);
}

// ---- indicator actions ----

QFrame *Truvoauditscreen::IndicatorPopup()
{
  if (IndicatorActionPopUp)
    return IndicatorActionPopUp;
  IndicatorActionPopUp = NewPopup(this, QStringLiteral("IndicatorActionPopUp"), QStringLiteral("Indicator actions"));
  auto *il = new QVBoxLayout(IndicatorActionPopUp);
  il->setContentsMargins(2, 2, 2, 2);
  IndicatorActionsListBox = new QListWidget(IndicatorActionPopUp);
  IndicatorActionsListBox->setObjectName(QStringLiteral("IndicatorActionsListBox"));
  IndicatorActionsListBox->setAccessibleName(QStringLiteral("Indicator actions"));
  il->addWidget(IndicatorActionsListBox);
  // The lambda reads nothing from the chosen item. It only hides the list and moves the focus to
  // the row's attribute button; the isHidden check absorbs the second signal a single tap can
  // send.
  auto chosen = [this](QListWidgetItem *) {
    if (IndicatorActionPopUp->isHidden())
      return;
    IndicatorActionPopUp->hide();
    // The remembered row may no longer be on the page, so the focus moves only when Row finds it.
    if (TObservationRow *row = Row(fIndicatorRow))
      row->Attr()->setFocus(Qt::OtherFocusReason);
  };
  connect(IndicatorActionsListBox, &QListWidget::itemClicked, this, chosen);
  connect(IndicatorActionsListBox, &QListWidget::itemActivated, this, chosen);
  return IndicatorActionPopUp;
}

void Truvoauditscreen::MomentChanged(TObservationRow *row, int k, bool set)
{
  if (!set) {
    // the list belongs to the moment just cleared: it goes with it
    if (IndicatorActionPopUp && fIndicatorRow == row->Row() && fIndicatorMoment == k)
      IndicatorActionPopUp->hide();
    return;
  }
  // No list is built when indicator actions are off or the session has none.
  if (!fAuditObj->IndicatorActions() || fAuditObj->IndicatorActionList().empty())
    return;
  QFrame *popup = IndicatorPopup();
  IndicatorActionsListBox->clear();
  auto add = [this](const QString &text, int id) {
    auto *item = new QListWidgetItem(text, IndicatorActionsListBox);
    item->setData(Qt::UserRole, id);
    item->setSizeHint(QSize(0, grid::kListItemHeight));
  };
  // "n/a" with id 0 always comes first. After it come only the actions that apply to moment k.
  add(QStringLiteral("n/a"), 0);
  for (const auto &a : fAuditObj->IndicatorActionList())
    if (a->AppliesToMoment(k))
      add(a->Name(), a->ID());
  QPushButton *button = row->Moment(k);
  const QPoint below = button->mapTo(this, QPoint(0, button->height()));
  // The height counts every action in the session's list plus the n/a row, whether or not the
  // action was added above.
  popup->resize(260, grid::kListItemHeight * (static_cast<int>(fAuditObj->IndicatorActionList().size()) + 1) + 6);
  fIndicatorRow = row->Row();
  fIndicatorMoment = k;
  // A count above 1 means at least one action applies. With only "n/a" the pop-up stays hidden,
  // though the row and moment are still recorded.
  if (IndicatorActionsListBox->count() > 1) {
    ShowPopup(popup, this, below);
    IndicatorActionsListBox->setCurrentRow(0);
    IndicatorActionsListBox->setFocus(Qt::PopupFocusReason);
  } else {
    popup->hide();
  }
}
