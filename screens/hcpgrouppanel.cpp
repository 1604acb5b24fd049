/*
 * THCPGroupPanel builds one provider block of the grid. On the left are the type button, the
 * letter label and the scratch pad; on the right are the four TObservationRow rows, numbered from
 * Head(). SetSession hands the audit to the panel and to every row, and Refresh redraws all of
 * them from that audit. Scratch pad text goes back to the audit only through StoreScratchPad. That
 * happens on focus-out, at the start of Refresh and in the destructor, and only when the text was
 * typed into and differs. The panel filters events on its type button so that the button's name is
 * cut again whenever the button's width changes.
 */
#include "screens/hcpgrouppanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "model/ruvoobjectunit.h"
#include "screens/gridmetrics.h"
#include "screens/observationrow.h"
#include "screens/screenkit.h"

using namespace screenkit;

namespace {


// A borderless filled square: the colour swatch of an HCP type.
class TSwatch : public QWidget {
public:
  // Mouse events pass through the swatch to the type button beneath it.
  explicit TSwatch(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void SetColor(const QColor &c)
  {
    // A repaint is requested only when the colour really changes.
    if (c != fColor) {
      fColor = c;
      update();
    }
  }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    p.fillRect(rect(), fColor);
  }

private:
  QColor fColor = Qt::red;
};

}  // namespace

THCPGroupPanel::THCPGroupPanel(int group, QWidget *parent) : QFrame(parent), fGroup(group)
{
  const int g = group;
  // Head is (group - 1) * 4 + 1, so group 2 gives 5; the child names and the row numbers 5 to 8
  // are built from it.
  const int h = Head();
  setObjectName(g == 3 ? QStringLiteral("group3") : QStringLiteral("Group%1").arg(g));
  SetStyleName(this, QStringLiteral("grouppanel"));
  // At the compact height of 34, the group starts out 136 high; SetRowHeight can change this
  // later.
  setFixedHeight(4 * grid::kRowHeight);
  setAccessibleName(QStringLiteral("Provider %1").arg(g));
  auto *gl = new QHBoxLayout(this);
  gl->setContentsMargins(4, 0, 4, 0);
  gl->setSpacing(6);

  // left panel: HCP type and letter, scratch pad
  fLeft = new QWidget(this);
  fLeft->setObjectName(QStringLiteral("leftpanel%1").arg(h));
  auto *ll = new QVBoxLayout(fLeft);
  ll->setContentsMargins(0, 2, 0, 4);
  ll->setSpacing(2);
  fLeft->setMinimumWidth(grid::kLeftPanelMinimum);
  auto *strip = new QWidget(fLeft);
  fStrip = strip;
  strip->setFixedHeight(grid::kRowHeight);
  auto *sl = new QHBoxLayout(strip);
  sl->setContentsMargins(0, 0, 0, 0);
  sl->setSpacing(10);
  fType = MakeButton(HCPPlaceholderName(), QStringLiteral("hcptype%1").arg(h), strip, QStringLiteral("buttonnotpressed"), false);
  fType->setProperty("hcptypebutton", QStringLiteral("1"));
  // The value "0" selects the narrower right padding, which ShowTypeName mirrors.
  fType->setProperty("swatch", QStringLiteral("0"));
  fType->setFont(PixelFont(12));
  // the chosen type's name does not size the left panel: every group keeps its
  // rows at the same place whatever name its button shows
  fType->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  fType->setMinimumWidth(40);
  fType->setAccessibleDescription(QStringLiteral("HCP type, provider %1").arg(g));
  // Taps do nothing until a session is set and OnChooseType is assigned.
  connect(fType, &QPushButton::clicked, this, [this] {
    if (fAudit && OnChooseType)
      OnChooseType(this);
  });
  fType->installEventFilter(this);  // a new width cuts the name anew
  sl->addWidget(fType, 1);
  // the provider's letter: told, not chosen
  fLetter = new QLabel(QStringLiteral("A"), strip);
  fLetter->setObjectName(QStringLiteral("hcp%1").arg(h));
  fLetter->setAlignment(Qt::AlignCenter);
  fLetter->setFixedWidth(32);
  fLetter->setFont(PixelFont(14));
  fLetter->setAccessibleName(QStringLiteral("Letter A"));
  fLetter->setAccessibleDescription(QStringLiteral("HCP letter, provider %1").arg(g));
  SetStyleName(fLetter, QStringLiteral("hcpletter"));
  sl->addWidget(fLetter);
  ll->addWidget(strip);
  fScratchPad = new QPlainTextEdit(fLeft);
  fScratchPad->setObjectName(QStringLiteral("scratchpad%1").arg(h));
  fScratchPad->setPlaceholderText(QStringLiteral("Scratchpad Note"));
  fScratchPad->setAccessibleName(QStringLiteral("Scratchpad, provider %1").arg(g));
  fScratchPad->setTabChangesFocus(true);
  // Refresh loads the text with signals blocked, so only other changes, such as typing, set this
  // flag.
  connect(fScratchPad, &QPlainTextEdit::textChanged, this, [this] { fScratchPadEdited = true; });
  fScratchPad->installEventFilter(this);
  ll->addWidget(fScratchPad, 1);
  gl->addWidget(fLeft, 1);

  // rows area: four observation rows
  auto *rows = new QWidget(this);
  rows->setObjectName(QStringLiteral("rowsarea%1").arg(h));
  auto *rl = new QVBoxLayout(rows);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(0);
  for (int n = 0; n < 4; ++n) {
    // Each row's number is Head plus its index.
    fRows[n] = new TObservationRow(h + n, rows);
    rl->addWidget(fRows[n]);
  }
  // With stretch 0, the rows keep their width and the left panel takes any extra space.
  gl->addWidget(rows, 0);
}

THCPGroupPanel::~THCPGroupPanel()
{
  // Pending typing is stored first. The filters are then removed before the base class destroys
  // the children.
  StoreScratchPad();
  fScratchPad->removeEventFilter(this);
  fType->removeEventFilter(this);
}

void THCPGroupPanel::SetSession(TAuditObj *audit)
{
  fAudit = audit;
  for (TObservationRow *r : fRows)
    r->SetSession(audit);
}

void THCPGroupPanel::SetScratchPadShown(bool shown) { fScratchPad->setVisible(shown); }

void THCPGroupPanel::StoreScratchPad()
{
  // The flag is cleared before the comparison, so an edit is stored at most once; text equal to
  // the session's writes nothing.
  if (!fAudit || !fScratchPadEdited)
    return;
  fScratchPadEdited = false;
  const QString text = fScratchPad->toPlainText();
  if (text != fAudit->GetScratchPadNote(Head()))
    fAudit->SetScratchPadNote(Head(), text);
}

void THCPGroupPanel::SetRowHeight(int height)
{
  // At the touch height of 44, the group is 176 high and the type button is 40 high.
  setFixedHeight(4 * height);
  fStrip->setFixedHeight(height);
  fType->setFixedHeight(height - 4);
  for (TObservationRow *r : fRows)
    r->SetRowHeight(height);
}

bool THCPGroupPanel::eventFilter(QObject *watched, QEvent *e)
{
  if (watched == fScratchPad && e->type() == QEvent::FocusOut)
    StoreScratchPad();
  if (watched == fType && e->type() == QEvent::Resize)
    ShowTypeName();
  return QFrame::eventFilter(watched, e);
}

void THCPGroupPanel::Refresh()
{
  if (!fAudit)
    return;
  const int h = Head();
  // A provider index of 0 is treated as no HCP, which disables the scratch pad.
  const bool hasHCP = fAudit->GetHCP(h) != 0;
  // The store comes before the reload, so unsaved typing reaches the session instead of being
  // replaced.
  StoreScratchPad();  // typing not yet stored is kept, not overwritten
  fScratchPadEdited = false;
  const QString pad = fAudit->GetScratchPadNote(h);
  if (fScratchPad->toPlainText() != pad) {
    const QSignalBlocker block(fScratchPad);
    fScratchPad->setPlainText(pad);
  }
  fScratchPad->setEnabled(hasHCP);
  // If no type is found, the button shows the placeholder name.
  const THCPTypeObj *type = fAudit->FindHCPTypeByProviderIndex(fAudit->GetHCP(h));
  fTypeName = type ? type->HCPName() : HCPPlaceholderName();
  fType->setAccessibleName(fTypeName);
  // The swatch is set first because it updates the "swatch" property that ShowTypeName reads for
  // its padding.
  ShowSwatch(type);
  ShowTypeName();
  for (TObservationRow *r : fRows)
    r->Refresh();
}

void THCPGroupPanel::ShowTypeName()
{
  // The name stays empty until the first Refresh, so resize events before that point change
  // nothing.
  if (fTypeName.isEmpty())
    return;
  // the style sheet's padding: 8 at the left, 4 or (with the swatch) 20 at the right
  const int padding = 8 + (fType->property("swatch").toString() == QLatin1String("1") ? 20 : 4) + 4;
  const QString shown = fType->fontMetrics().elidedText(fTypeName, Qt::ElideRight, qMax(0, fType->width() - padding));
  if (fType->text() != shown)
    fType->setText(shown);
  // The tooltip holds the full name only when the shown text was cut.
  fType->setToolTip(shown == fTypeName ? QString() : fTypeName);
}

void THCPGroupPanel::ShowSwatch(const THCPTypeObj *type)
{
  // The holder is built the first time a real type is shown, and reused after that.
  QWidget *holder = fType->findChild<QWidget *>(QStringLiteral("hcpswatchholder"), Qt::FindDirectChildrenOnly);
  const bool none = IsHCPPlaceholder(type);
  auto setPadding = [this](bool swatch) {
    const QString v = swatch ? QStringLiteral("1") : QStringLiteral("0");
    if (fType->property("swatch").toString() != v) {
      fType->setProperty("swatch", v);
      // Unpolishing and polishing again makes the style sheet re-read the changed property; a
      // button not yet polished picks it up when it is first polished.
      if (fType->testAttribute(Qt::WA_WState_Polished)) {
        fType->style()->unpolish(fType);
        fType->style()->polish(fType);
      }
    }
  };
  if (none) {
    if (holder)
      holder->hide();
    setPadding(false);
    return;
  }
  if (!holder) {
    // The stretch pushes the 20-wide holder to the button's right edge, into the 20-pixel padding
    // the swatch reserves.
    auto *bl = new QHBoxLayout(fType);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addStretch(1);
    holder = new QWidget(fType);
    holder->setObjectName(QStringLiteral("hcpswatchholder"));
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    holder->setFixedWidth(20);
    auto *hl = new QHBoxLayout(holder);
    hl->setContentsMargins(0, 0, 0, 0);
    auto *square = new TSwatch(holder);
    square->setObjectName(QStringLiteral("hcpswatch"));
    square->setFixedSize(12, 12);
    hl->addWidget(square, 0, Qt::AlignCenter);
    bl->addWidget(holder);
  }
  holder->show();
  if (auto *square = static_cast<TSwatch *>(holder->findChild<QWidget *>(QStringLiteral("hcpswatch"))))
    square->SetColor(ColorFromText(type->Color()));
  setPadding(true);
}
