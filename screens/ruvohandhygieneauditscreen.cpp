#include "screens/ruvohandhygieneauditscreen.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <exception>

#include "foundation/elapsedtimeunit.h"
#include "foundation/inifile.h"
#include "foundation/pelmosettings.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "screens/screenkit.h"

namespace {

const QString kSelectHCP = QStringLiteral("Select an HCP ...");
const QString kNoTimer = QStringLiteral("------");
constexpr int kBackupPeriod = 300000;
constexpr int kBackupRetry = 3000;
constexpr int kGroupHeight = 136;
constexpr int kGroupMargin = 2;
constexpr int kRowHeight = 34;
constexpr int kListItemHeight = 44;
constexpr int kSwatchRole = Qt::UserRole + 1;
// design widths of the row buttons; a longer caption (a configured moment
// abbreviation or label) widens its buttons so that it is not cut off
constexpr int kMomentWidth = 80;
constexpr int kMissWidth = 48;
constexpr int kRubWashWidth = 44;

// The width a row button needs to show its caption whole: the text, the style
// sheet's padding and border, and a little air.
int CaptionWidth(const QPushButton *b) { return b->fontMetrics().horizontalAdvance(b->text()) + 12; }

// Image list positions of the note and tag icons.
QString ImageName(int index)
{
  switch (index) {
  case 2: return QStringLiteral("incomplete");
  case 3: return QStringLiteral("passed");
  case 4: return QStringLiteral("failed");
  case 6: return QStringLiteral("noteempty");
  case 7: return QStringLiteral("note");
  case 8: return QStringLiteral("notefilled");
  default: return QString();
  }
}

// The first failed write of the session's files logged since the log held
// `logged` lines ("Error Saving Configuration <path>=<reason>", "Error generating
// sync file <path> [at: <step>]=<reason>"): the reason, or "" when none.
QString WriteErrorSince(const TAuditObj &audit, qsizetype logged)
{
  const QStringList log = audit.Log();
  for (qsizetype n = logged <= log.size() ? logged : 0; n < log.size(); ++n) {
    const QString &line = log[n];
    if (!line.startsWith(QLatin1String("Error Saving Configuration ")) &&
        !line.startsWith(QLatin1String("Error generating sync file ")))
      continue;
    const qsizetype eq = line.lastIndexOf(QLatin1Char('='));
    const QString reason = eq >= 0 ? line.mid(eq + 1).trimmed() : QString();
    return reason.isEmpty() ? line : reason;
  }
  return QString();
}

// What the picture of a note or tag button tells.
QString ImageMeaning(int index)
{
  switch (index) {
  case 2: return QStringLiteral("Incomplete");
  case 3: return QStringLiteral("Passed");
  case 4: return QStringLiteral("Failed");
  case 6: return QStringLiteral("No moment chosen");
  case 7: return QStringLiteral("No note");
  case 8: return QStringLiteral("Has a note");
  default: return QString();
  }
}

int TagOf(const QObject *o) { return o ? o->property("tag").toInt() : 0; }
void SetTag(QObject *o, int tag) { o->setProperty("tag", tag); }

// A borderless filled square: the colour swatch of an HCP type.
class TSwatch : public QWidget {
public:
  explicit TSwatch(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void SetColor(const QColor &c)
  {
    if (c != fColor) {
      fColor = c;
      update();
    }
  }
  QColor Color() const { return fColor; }

protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter p(this);
    p.fillRect(rect(), fColor);
  }

private:
  QColor fColor = Qt::red;
};

// The HCP type list: the name at the left, the type's colour square at the right.
class THCPListDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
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
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
  {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(kListItemHeight);
    return s;
  }
};

QPushButton *MakeButton(const QString &text, const QString &name, QWidget *parent, const QString &style,
                        bool checkable)
{
  auto *b = new TToggleButton(text, name, parent, style);
  b->setCheckable(checkable);
  b->setAutoDefault(false);
  b->setDefault(false);
  b->setAccessibleName(text);
  return b;
}

QFont FontOfSize(int pixels)
{
  QFont f;
  f.setPixelSize(pixels);
  return f;
}

}  // namespace

// ---------------------------------------------------------------------------
// construction (FormCreate)

Truvoauditscreen::Truvoauditscreen(QWidget *parent) : QDialog(parent)
{
  screenkit::InstallApplicationStyle();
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

  MasterGroupPanel = new QWidget(audittab);
  MasterGroupPanel->setObjectName(QStringLiteral("MasterGroupPanel"));
  MasterGroupPanel->setAttribute(Qt::WA_StyledBackground);
  MasterGroupPanel->setMinimumSize(0, 0);
  topgroupspacer = new QWidget(MasterGroupPanel);
  topgroupspacer->setObjectName(QStringLiteral("topgroupspacer"));
  topgroupspacer->setFocusPolicy(Qt::NoFocus);
  for (int g = 1; g <= 4; ++g)
    fGroup[g] = BuildGroup(g);
  bottomgroupspacer = new QWidget(MasterGroupPanel);
  bottomgroupspacer->setObjectName(QStringLiteral("bottomgroupspacer"));
  bottomgroupspacer->setFocusPolicy(Qt::NoFocus);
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

  BuildPopups();

  connect(comment, &QPlainTextEdit::textChanged, this, &Truvoauditscreen::commentChangeTracking);
  TabControl1->installEventFilter(this);
  MasterGroupPanel->installEventFilter(this);

  updaterunningtimers = new QTimer(this);
  updaterunningtimers->setObjectName(QStringLiteral("updaterunningtimers"));
  updaterunningtimers->setInterval(1000);
  connect(updaterunningtimers, &QTimer::timeout, this, &Truvoauditscreen::updaterunningtimersTimer);
  updaterunningtimers->start();

  backuptimer = new QTimer(this);
  backuptimer->setObjectName(QStringLiteral("backuptimer"));
  backuptimer->setInterval(1000);
  connect(backuptimer, &QTimer::timeout, this, &Truvoauditscreen::backuptimerTimer);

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
  for (int h : {1, 5, 9, 13})
    fScratchPad[h]->removeEventFilter(this);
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
    b->setFont(FontOfSize(14));
    l->addWidget(b);
  }
  stopButton->setToolTip(QStringLiteral("Stop and save this session (Ctrl+S)"));
  connect(stopButton, &QPushButton::clicked, this, &Truvoauditscreen::stopButtonClick);
  connect(cancelButton, &QPushButton::clicked, this, &Truvoauditscreen::cancelButtonClick);
  FACILITYANDPCANAME = new QLabel(bar);
  FACILITYANDPCANAME->setObjectName(QStringLiteral("FACILITYANDPCANAME"));
  FACILITYANDPCANAME->setAlignment(Qt::AlignCenter);
  FACILITYANDPCANAME->setFont(FontOfSize(14));
  l->addWidget(FACILITYANDPCANAME, 1);
  audittarget = new QLabel(bar);
  audittarget->setObjectName(QStringLiteral("audittarget"));
  audittarget->setFixedWidth(120);
  audittarget->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  audittarget->setFont(FontOfSize(14));
  l->addWidget(audittarget);
}

void Truvoauditscreen::BuildFooter(QWidget *bar)
{
  auto *l = new QHBoxLayout(bar);
  l->setContentsMargins(2, 0, 10, 0);
  l->setSpacing(0);
  commentToggle = MakeButton(QString(), QStringLiteral("commentToggle"), bar, QStringLiteral("arrowuptoolbutton"), false);
  commentToggle->setFixedSize(48, 44);
  commentToggle->setIcon(screenkit::Icon(QStringLiteral("arrowup")));
  commentToggle->setIconSize(QSize(24, 24));
  commentToggle->setAccessibleName(QStringLiteral("Comment"));
  commentToggle->setToolTip(QStringLiteral("Show or hide the session comment"));
  connect(commentToggle, &QPushButton::clicked, this, &Truvoauditscreen::commentToggleClick);
  l->addWidget(commentToggle);
  auto *group = new QButtonGroup(this);
  group->setExclusive(true);
  for (int k = 1; k <= 10; ++k) {
    QPushButton *b = MakeButton(QString::number(k), QStringLiteral("page%1").arg(k), bar,
                                QStringLiteral("buttonnotpressednoborder"), true);
    SetTag(b, k);
    b->setFixedSize(48, 40);
    b->setFont(FontOfSize(14));
    b->setAccessibleDescription(QStringLiteral("Page %1 (Ctrl+%2)").arg(k).arg(k % 10));
    group->addButton(b, k);
    connect(b, &QPushButton::clicked, this, &Truvoauditscreen::updatePageIcons);
    fPage[k] = b;
    l->addWidget(b);
  }
  auditruntime = new QLabel(bar);
  auditruntime->setObjectName(QStringLiteral("auditruntime"));
  auditruntime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auditruntime->setWordWrap(false);
  auditruntime->setFont(FontOfSize(14));
  l->addWidget(auditruntime, 1);
}

QFrame *Truvoauditscreen::BuildGroup(int g)
{
  const int h = (g - 1) * 4 + 1;
  auto *group = new QFrame(MasterGroupPanel);
  group->setObjectName(g == 3 ? QStringLiteral("group3") : QStringLiteral("Group%1").arg(g));
  screenkit::SetStyleName(group, QStringLiteral("grouppanel"));
  group->setFixedHeight(kGroupHeight);
  group->setAccessibleName(QStringLiteral("Provider %1").arg(g));
  auto *gl = new QHBoxLayout(group);
  gl->setContentsMargins(4, 0, 4, 0);
  gl->setSpacing(6);

  // left panel: HCP type and letter, scratch pad
  auto *left = new QWidget(group);
  left->setObjectName(QStringLiteral("leftpanel%1").arg(h));
  fLeftPanel[g] = left;
  auto *ll = new QVBoxLayout(left);
  ll->setContentsMargins(0, 2, 0, 4);
  ll->setSpacing(2);
  auto *strip = new QWidget(left);
  strip->setFixedHeight(kRowHeight);
  auto *sl = new QHBoxLayout(strip);
  sl->setContentsMargins(0, 0, 0, 0);
  sl->setSpacing(10);
  QPushButton *type = MakeButton(kSelectHCP, QStringLiteral("hcptype%1").arg(h), strip,
                                 QStringLiteral("buttonnotpressed"), false);
  type->setProperty("hcptypebutton", QStringLiteral("1"));
  type->setProperty("swatch", QStringLiteral("0"));
  type->setFont(FontOfSize(12));
  // the chosen type's name does not size the left panel: every group keeps its
  // rows at the same place whatever name its button shows
  type->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  type->setMinimumWidth(40);
  type->setAccessibleDescription(QStringLiteral("HCP type, provider %1").arg(g));
  SetTag(type, h);
  connect(type, &QPushButton::clicked, this, &Truvoauditscreen::hcptypeClick);
  fHCPType[h] = type;
  sl->addWidget(type, 1);
  QPushButton *letter =
      MakeButton(QStringLiteral("A"), QStringLiteral("hcp%1").arg(h), strip, QStringLiteral("buttonnotpressed"), false);
  letter->setFixedWidth(52);
  letter->setEnabled(false);
  letter->setAccessibleDescription(QStringLiteral("HCP letter, provider %1").arg(g));
  SetTag(letter, h);
  fHCPLetter[h] = letter;
  sl->addWidget(letter);
  ll->addWidget(strip);
  auto *pad = new QPlainTextEdit(left);
  pad->setObjectName(QStringLiteral("scratchpad%1").arg(h));
  pad->setPlaceholderText(QStringLiteral("Scratchpad Note"));
  pad->setAccessibleName(QStringLiteral("Scratchpad, provider %1").arg(g));
  pad->setTabChangesFocus(true);
  SetTag(pad, h);
  // The scratch pad is stored once per finished edit (when the memo loses
  // focus), not per keystroke: every store is a transaction in the register.
  connect(pad, &QPlainTextEdit::textChanged, this, [this, h] { fScratchPadEdited[h] = true; });
  pad->installEventFilter(this);
  fScratchPad[h] = pad;
  ll->addWidget(pad, 1);
  gl->addWidget(left, 1);

  // rows area: four observation rows
  auto *rows = new QWidget(group);
  rows->setObjectName(QStringLiteral("rowsarea%1").arg(h));
  auto *rl = new QVBoxLayout(rows);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(0);
  for (int i = h; i < h + 4; ++i) {
    auto *row = new QWidget(rows);
    row->setObjectName(QStringLiteral("row%1").arg(i));
    row->setFixedHeight(kRowHeight);
    auto *hl = new QHBoxLayout(row);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(0);
    auto add = [&](QPushButton *b, int width, int rightMargin) {
      SetTag(b, i);
      b->setFont(FontOfSize(11));
      if (width > 0)
        b->setFixedWidth(width);
      b->setFixedHeight(kRowHeight - 4);
      hl->addSpacing(2);
      hl->addWidget(b);
      hl->addSpacing(rightMargin);
    };
    for (int k = 1; k <= 5; ++k) {
      QPushButton *m = MakeButton(QString::number(k), QStringLiteral("m%1%2").arg(k).arg(i), row,
                                  QStringLiteral("buttonnotpressed"), true);
      m->setMinimumWidth(56);
      m->setMaximumWidth(kMomentWidth);
      m->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      add(m, 0, 2);
      fMoment[i][k] = m;
    }
    connect(fMoment[i][1], &QPushButton::clicked, this, &Truvoauditscreen::onClickMoment1);
    connect(fMoment[i][2], &QPushButton::clicked, this, &Truvoauditscreen::onClickMoment2);
    connect(fMoment[i][3], &QPushButton::clicked, this, &Truvoauditscreen::onClickMoment3);
    connect(fMoment[i][4], &QPushButton::clicked, this, &Truvoauditscreen::onClickMoment4);
    connect(fMoment[i][5], &QPushButton::clicked, this, &Truvoauditscreen::onClickMoment5);
    hl->addSpacing(6);
    fMiss[i] = MakeButton(QStringLiteral("Miss"), QStringLiteral("miss%1").arg(i), row,
                          QStringLiteral("missbuttonnotpressed"), true);
    add(fMiss[i], kMissWidth, 2);
    fRub[i] = MakeButton(QStringLiteral("Rub"), QStringLiteral("rub%1").arg(i), row,
                         QStringLiteral("washrubbuttonnotpressed"), true);
    add(fRub[i], kRubWashWidth, 2);
    fWash[i] = MakeButton(QStringLiteral("Wash"), QStringLiteral("wash%1").arg(i), row,
                          QStringLiteral("washrubbuttonnotpressed"), true);
    add(fWash[i], kRubWashWidth, 10);
    fAttr[i] = MakeButton(QStringLiteral("Attr"), QStringLiteral("attr%1").arg(i), row,
                          QStringLiteral("buttonnotpressed"), true);
    add(fAttr[i], 40, 2);
    fTimer[i] = MakeButton(kNoTimer, QStringLiteral("timer%1").arg(i), row, QStringLiteral("buttonnotpressed"), false);
    fTimer[i]->setAccessibleName(QStringLiteral("Timer, row %1").arg(i));
    add(fTimer[i], 64, 10);
    fNote[i] = MakeButton(QString(), QStringLiteral("note%1").arg(i), row, QStringLiteral("notenoframe"), false);
    fNote[i]->setAccessibleName(QStringLiteral("Note, row %1").arg(i));
    fNote[i]->setIconSize(QSize(22, 22));
    add(fNote[i], 30, 2);
    fTag[i] = MakeButton(QString(), QStringLiteral("tag%1").arg(i), row, QStringLiteral("notenoframe"), false);
    fTag[i]->setAccessibleName(QStringLiteral("Result, row %1").arg(i));
    fTag[i]->setIconSize(QSize(22, 22));
    fTag[i]->setEnabled(false);
    fTag[i]->setFocusPolicy(Qt::NoFocus);
    add(fTag[i], 30, 2);
    for (QPushButton *b : {fMiss[i], fRub[i], fWash[i], fTimer[i]})
      b->setEnabled(false);
    SetImage(fNote[i], 6);
    SetImage(fTag[i], 2);
    connect(fMiss[i], &QPushButton::clicked, this, &Truvoauditscreen::onMissed);
    connect(fRub[i], &QPushButton::clicked, this, &Truvoauditscreen::onRub);
    connect(fWash[i], &QPushButton::clicked, this, &Truvoauditscreen::onwash);
    connect(fAttr[i], &QPushButton::clicked, this, &Truvoauditscreen::attributeClick);
    connect(fTimer[i], &QPushButton::clicked, this, &Truvoauditscreen::onTimerStop);
    connect(fNote[i], &QPushButton::clicked, this, &Truvoauditscreen::NoteClick);
    rl->addWidget(row);
  }
  gl->addWidget(rows, 0);
  return group;
}

void Truvoauditscreen::BuildPopups()
{
  // HCP type list
  hcptypepopup = new QFrame(this);
  hcptypepopup->setObjectName(QStringLiteral("hcptypepopup"));
  hcptypepopup->setAccessibleName(QStringLiteral("HCP type list"));
  screenkit::SetStyleName(hcptypepopup, QStringLiteral("popuppanel"));
  auto *hl = new QVBoxLayout(hcptypepopup);
  hl->setContentsMargins(2, 2, 2, 2);
  hcplist = new QListWidget(hcptypepopup);
  hcplist->setObjectName(QStringLiteral("hcplist"));
  hcplist->setAccessibleName(QStringLiteral("HCP types"));
  hcplist->setItemDelegate(new THCPListDelegate(hcplist));
  hcplist->setUniformItemSizes(true);
  hl->addWidget(hcplist);
  connect(hcplist, &QListWidget::itemClicked, this, &Truvoauditscreen::hcplistItemClick);
  connect(hcplist, &QListWidget::itemActivated, this, &Truvoauditscreen::hcplistItemClick);
  hcptypepopup->hide();

  // attributes
  AttributePopup = new QFrame(this);
  AttributePopup->setObjectName(QStringLiteral("AttributePopup"));
  AttributePopup->setAccessibleName(QStringLiteral("Attributes"));
  screenkit::SetStyleName(AttributePopup, QStringLiteral("popuppanel"));
  auto *al = new QVBoxLayout(AttributePopup);
  al->setContentsMargins(8, 4, 8, 8);
  al->setSpacing(0);
  auto *attributelist = new QWidget(AttributePopup);
  attributelist->setObjectName(QStringLiteral("attributelist"));
  auto *atl = new QVBoxLayout(attributelist);
  atl->setContentsMargins(0, 0, 0, 0);
  atl->setSpacing(0);
  auto check = [&](const QString &name) {
    auto *c = new QCheckBox(name, attributelist);
    c->setObjectName(name);
    c->setAccessibleName(name);
    c->setFixedHeight(kListItemHeight);
    c->setFont(FontOfSize(14));
    atl->addWidget(c);
    return c;
  };
  Gloves = check(QStringLiteral("Gloves"));
  Nails = check(QStringLiteral("Nails"));
  Bracelets = check(QStringLiteral("Bracelets"));
  Rings = check(QStringLiteral("Rings"));
  connect(Gloves, &QCheckBox::clicked, this, &Truvoauditscreen::GlovesClick);
  connect(Nails, &QCheckBox::clicked, this, &Truvoauditscreen::NailsClick);
  connect(Bracelets, &QCheckBox::clicked, this, &Truvoauditscreen::BraceletsClick);
  connect(Rings, &QCheckBox::clicked, this, &Truvoauditscreen::RingsClick);
  al->addWidget(attributelist);
  Done = MakeButton(QStringLiteral("Done"), QStringLiteral("Done"), AttributePopup, QStringLiteral("buttonpressed"), false);
  Done->setFixedHeight(kListItemHeight);
  connect(Done, &QPushButton::clicked, this, &Truvoauditscreen::DoneClick);
  al->addWidget(Done);
  AttributePopup->resize(200, 4 * kListItemHeight + kListItemHeight + 14);
  AttributePopup->hide();

  // observation note
  ObservationNotePopup = new QFrame(this);
  ObservationNotePopup->setObjectName(QStringLiteral("ObservationNotePopup"));
  ObservationNotePopup->setAccessibleName(QStringLiteral("Observation Comment"));
  screenkit::SetStyleName(ObservationNotePopup, QStringLiteral("popuppanel"));
  auto *nl = new QVBoxLayout(ObservationNotePopup);
  nl->setContentsMargins(10, 6, 10, 8);
  auto *title = new QLabel(QStringLiteral("Observation Comment"), ObservationNotePopup);
  title->setFont(FontOfSize(14));
  nl->addWidget(title);
  predefinedobservationdropdown = new QComboBox(ObservationNotePopup);
  predefinedobservationdropdown->setObjectName(QStringLiteral("predefinedobservationdropdown"));
  predefinedobservationdropdown->setAccessibleName(QStringLiteral("Predefined notes"));
  connect(predefinedobservationdropdown, &QComboBox::currentIndexChanged, this,
          &Truvoauditscreen::predefinedobservationdropdownChange);
  nl->addWidget(predefinedobservationdropdown);
  observationnote = new QPlainTextEdit(ObservationNotePopup);
  observationnote->setObjectName(QStringLiteral("observationnote"));
  observationnote->setPlaceholderText(
      QStringLiteral("Enter your custom note or choose from one of the predefined notes."));
  observationnote->setAccessibleName(QStringLiteral("Observation note"));
  observationnote->setTabChangesFocus(true);
  nl->addWidget(observationnote, 1);
  auto *okrow = new QHBoxLayout;
  okrow->addStretch(1);
  observationnoteokbutton = MakeButton(QStringLiteral("OK"), QStringLiteral("observationnoteokbutton"),
                                       ObservationNotePopup, QStringLiteral("buttonpressed"), false);
  observationnoteokbutton->setFixedSize(80, 32);
  connect(observationnoteokbutton, &QPushButton::clicked, this, &Truvoauditscreen::observationnoteokbuttonClick);
  okrow->addWidget(observationnoteokbutton);
  nl->addLayout(okrow);
  ObservationNotePopup->resize(602, 217);
  ObservationNotePopup->hide();

  // indicator actions
  IndicatorActionPopUp = new QFrame(this);
  IndicatorActionPopUp->setObjectName(QStringLiteral("IndicatorActionPopUp"));
  IndicatorActionPopUp->setAccessibleName(QStringLiteral("Indicator actions"));
  screenkit::SetStyleName(IndicatorActionPopUp, QStringLiteral("popuppanel"));
  auto *il = new QVBoxLayout(IndicatorActionPopUp);
  il->setContentsMargins(2, 2, 2, 2);
  IndicatorActionsListBox = new QListWidget(IndicatorActionPopUp);
  IndicatorActionsListBox->setObjectName(QStringLiteral("IndicatorActionsListBox"));
  IndicatorActionsListBox->setAccessibleName(QStringLiteral("Indicator actions"));
  il->addWidget(IndicatorActionsListBox);
  connect(IndicatorActionsListBox, &QListWidget::itemClicked, this, &Truvoauditscreen::IndicatorActionsListBoxClick);
  connect(IndicatorActionsListBox, &QListWidget::itemActivated, this,
          &Truvoauditscreen::IndicatorActionsListBoxClick);
  IndicatorActionPopUp->hide();
}

// ---------------------------------------------------------------------------
// Init and show

void Truvoauditscreen::Init(TAuditObj *auditObj, int LastVisiblePage)
{
  fAuditObj = auditObj;
  if (!fAuditObj)
    return;
  fAuditObj->SetOnBackup([](TAuditObj *, const QString &) {});
  fLastVisiblePage = (LastVisiblePage < 1 || LastVisiblePage > 10) ? 10 : LastVisiblePage;
  fAuditObj->SetSingleObservationMode(false);
}

void Truvoauditscreen::showEvent(QShowEvent *e)
{
  QDialog::showEvent(e);
  if (!e->spontaneous())
    FormShow();
}

void Truvoauditscreen::FormShow()
{
  int syncMethod = 0;
  {
    TMemIniFile ini(ConfigurationFilePath());
    fShowTimer = PelmoSettings::ShowTimer(ini);
    syncMethod = PelmoSettings::SyncMethod(ini);
  }
  if (fAuditObj) {
    SetMemoText(comment, fAuditObj->Comment());
    for (int i = 1; i <= 16; ++i)
      RefreshRow(i);
    FillHCPList();
  }
  TopHeader->hide();
  for (int i = 1; i <= 16; ++i) {
    fAttr[i]->setChecked(false);
    screenkit::SetStyleName(fAttr[i], QStringLiteral("buttonnotpressed"));
  }
  if (fAuditObj)
    SelectPage(1);
  for (int k = 1; k <= 10; ++k)
    fPage[k]->setVisible(fLastVisiblePage >= k);
  SetCaption(fHCPLetter[1], QStringLiteral("A"));
  const bool notes = syncMethod == smorvanta;
  for (int i = 1; i <= 16; ++i)
    fNote[i]->setVisible(notes);
  for (int h : {1, 5, 9, 13})
    fScratchPad[h]->setVisible(notes);
  if (!fAuditObj)
    return;
  backuptimerTimer();
  for (int i = 1; i <= 16; ++i) {
    for (int k = 1; k <= 5; ++k) {
      QPushButton *m = fMoment[i][k];
      SetCaption(m, fAuditObj->GetMomentAbbreviation(k));
      if (m->text().isEmpty())
        m->setAccessibleName(QStringLiteral("Moment %1").arg(k));
      m->setToolTip(fAuditObj->GetMomentName(k));
      m->setAccessibleDescription(QStringLiteral("%1, row %2").arg(fAuditObj->GetMomentName(k)).arg(i));
      m->setVisible(fAuditObj->IsMomentVisible(k));
      m->setMaximumWidth(qMax(kMomentWidth, CaptionWidth(m)));
      RestyleButton(m);
    }
  }
  const TCustomLabels labels = fAuditObj->CustomLabels();
  for (int i = 1; i <= 16; ++i) {
    SetCaption(fMiss[i], labels.LabelMissed);
    fMiss[i]->setVisible(labels.ShowMissed);
    SetCaption(fRub[i], labels.LabelRub);
    fRub[i]->setVisible(labels.ShowRub);
    SetCaption(fWash[i], labels.LabelWash);
    fWash[i]->setVisible(labels.ShowWash);
    fMiss[i]->setFixedWidth(qMax(kMissWidth, CaptionWidth(fMiss[i])));
    fRub[i]->setFixedWidth(qMax(kRubWashWidth, CaptionWidth(fRub[i])));
    fWash[i]->setFixedWidth(qMax(kRubWashWidth, CaptionWidth(fWash[i])));
  }
  fAuditObj->SetActivePage(1);
  UpdateAuditTarget();
  TabControl1->setCurrentWidget(audittab);
  CommentTabControl->hide();
  screenkit::SetStyleName(commentToggle, QStringLiteral("arrowuptoolbutton"));
  commentToggle->setIcon(screenkit::Icon(QStringLiteral("arrowup")));
  LayoutGroups();
  updaterunningtimersTimer();
}

// ---------------------------------------------------------------------------
// drawing

void Truvoauditscreen::RestyleButton(QPushButton *button)
{
  if (!button)
    return;
  const QString name = button->objectName();
  const bool on = button->isChecked();
  if (name.startsWith(QLatin1String("miss")))
    screenkit::SetStyleName(button, on ? QStringLiteral("missbuttonpressed") : QStringLiteral("missbuttonnotpressed"));
  else if (name.startsWith(QLatin1String("rub")) || name.startsWith(QLatin1String("wash")))
    screenkit::SetStyleName(button,
                            on ? QStringLiteral("washrubbuttonpressed") : QStringLiteral("washrubbuttonnotpressed"));
  else
    screenkit::SetStyleName(button, on ? QStringLiteral("buttonpressed") : QStringLiteral("buttonnotpressed"));
}

void Truvoauditscreen::SetButtonPressed(QPushButton *button, bool state)
{
  if (!button || button->isHidden())
    return;
  button->setChecked(state);
  RestyleButton(button);
}

void Truvoauditscreen::SetImage(QPushButton *button, int index)
{
  if (button->property("imageIndex").toInt() == index)
    return;
  button->setProperty("imageIndex", index);
  button->setIcon(screenkit::Icon(ImageName(index)));
  // what the picture tells, for screen readers
  button->setAccessibleDescription(ImageMeaning(index));
}

int Truvoauditscreen::ImageIndex(const QWidget *button)
{
  return button ? button->property("imageIndex").toInt() : -1;
}

void Truvoauditscreen::SetCaption(QPushButton *button, const QString &text)
{
  if (button->text() != text)
    button->setText(text);
  button->setAccessibleName(text);
}

void Truvoauditscreen::SetMemoText(QPlainTextEdit *memo, const QString &text)
{
  for (int h : {1, 5, 9, 13}) {
    if (memo == fScratchPad[h])
      fScratchPadEdited[h] = false;
  }
  if (memo->toPlainText() == text)
    return;
  const QSignalBlocker block(memo);
  memo->setPlainText(text);
}

void Truvoauditscreen::RefreshRow(int i)
{
  if (!fAuditObj || i < 1 || i > 16)
    return;
  const int h = GroupHead(i);
  const bool hasHCP = fAuditObj->GetHCP(h) != 0;
  const bool moment = fAuditObj->MomentSelected(i);
  const TAuditRecord rec = fAuditObj->GetRecord(fAuditObj->ActivePage(), i);

  if (fScratchPad[i]) {
    scratchpadupdate(fScratchPad[i]);  // typing not yet stored is kept, not overwritten
    SetMemoText(fScratchPad[i], fAuditObj->GetScratchPadNote(i));
    fScratchPad[i]->setEnabled(hasHCP);
  }
  SetButtonPressed(fMiss[i], moment && fAuditObj->IsMissed(i));
  fMiss[i]->setEnabled(hasHCP && moment);
  // A row may hold both Rub and Wash; each button shows its own flag.
  SetButtonPressed(fRub[i], rec.RUB);
  SetButtonPressed(fWash[i], rec.WASH);
  fRub[i]->setEnabled(hasHCP && moment);
  fWash[i]->setEnabled(hasHCP && moment);
  for (int k = 1; k <= 5; ++k) {
    SetButtonPressed(fMoment[i][k], fAuditObj->GetMomentState(i, k));
    fMoment[i][k]->setEnabled(hasHCP);
  }
  if (fHCPType[i]) {
    const THCPTypeObj *type = fAuditObj->FindHCPTypeByProviderIndex(fAuditObj->GetHCP(i));
    SetCaption(fHCPType[i], type ? type->HCPName() : kSelectHCP);
    ShowHCPSwatch(fHCPType[i], type);
  }
  fAttr[i]->setEnabled(hasHCP);
  const bool attributes = fAuditObj->AnyAttributeSelected(i);
  fAttr[i]->setChecked(attributes);  // what a screen reader reports matches what the style shows
  screenkit::SetStyleName(fAttr[i], attributes ? QStringLiteral("buttonpressed") : QStringLiteral("buttonnotpressed"));
  QPushButton *timer = fTimer[i];
  timer->setVisible(true);
  const TDateTime start = fAuditObj->GetTimerStartTime(i);
  const TDateTime end = fAuditObj->GetTimerEndTime(i);
  if (start > 0 && end > 0) {
    timer->setText(ElapsedTimeText(fAuditObj->GetDuration(i), true));
    screenkit::SetStyleName(timer, QStringLiteral("buttonnotpressed"));
  } else if (start > 0) {
    timer->setText(ElapsedTimeText(Now() - start, true));
    screenkit::SetStyleName(timer, QStringLiteral("buttonpressed"));
  } else {
    timer->setText(kNoTimer);
    screenkit::SetStyleName(timer, QStringLiteral("buttonnotpressed"));
  }
  timer->setEnabled(hasHCP && moment);
  RefreshNoteIcon(i);
  RefreshTagIcon(i);
}

void Truvoauditscreen::RefreshNoteIcon(int i)
{
  if (!fAuditObj || i < 1 || i > 16)
    return;
  int image = 6;
  if (fAuditObj->MomentSelected(i))
    image = fAuditObj->HasNotes(i) ? 8 : 7;
  SetImage(fNote[i], image);
}

void Truvoauditscreen::RefreshTagIcon(int i)
{
  if (!fAuditObj || i < 1 || i > 16)
    return;
  switch (fAuditObj->GetPassFailState(i, iAll)) {
  case pfPass: SetImage(fTag[i], 3); break;
  case pfFail: SetImage(fTag[i], 4); break;
  default: SetImage(fTag[i], 2); break;
  }
}

void Truvoauditscreen::RefreshActions(int i)
{
  if (!fAuditObj || i < 1 || i > 16)
    return;
  const bool s = fAuditObj->MomentSelected(i);
  for (QPushButton *b : {fMiss[i], fRub[i], fWash[i]})
    b->setEnabled(s);
  if (!s) {
    SetButtonPressed(fMiss[i], false);
    SetButtonPressed(fRub[i], false);
    SetButtonPressed(fWash[i], false);
  } else {
    const TAuditRecord rec = fAuditObj->GetRecord(fAuditObj->ActivePage(), i);
    SetButtonPressed(fMiss[i], fAuditObj->IsMissed(i));
    SetButtonPressed(fRub[i], rec.RUB);
    SetButtonPressed(fWash[i], rec.WASH);
  }
  RestyleButton(fMiss[i]);
  RestyleButton(fRub[i]);
  RestyleButton(fWash[i]);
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

QColor Truvoauditscreen::ColorFromText(const QString &text)
{
  QString t = text.trimmed();
  if (t.startsWith(QLatin1Char('#')))
    t.remove(0, 1);
  if (t.size() == 6)
    t.prepend(QStringLiteral("FF"));
  bool ok = false;
  const uint argb = t.toUInt(&ok, 16);
  if (!ok || t.isEmpty())
    return QColor::fromRgba(0xFFFF0000u);
  return QColor::fromRgba(argb);
}

void Truvoauditscreen::ShowHCPSwatch(QPushButton *button, const THCPTypeObj *type)
{
  if (!button)
    return;
  QWidget *holder = button->findChild<QWidget *>(QStringLiteral("hcpswatchholder"), Qt::FindDirectChildrenOnly);
  const bool none = !type || type->ID() == 0 || type->HCPName().compare(kSelectHCP, Qt::CaseInsensitive) == 0;
  auto setPadding = [button](bool swatch) {
    const QString v = swatch ? QStringLiteral("1") : QStringLiteral("0");
    if (button->property("swatch").toString() != v) {
      button->setProperty("swatch", v);
      button->style()->unpolish(button);
      button->style()->polish(button);
    }
  };
  if (none) {
    if (holder)
      holder->hide();
    setPadding(false);
    return;
  }
  if (!holder) {
    auto *bl = new QHBoxLayout(button);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addStretch(1);
    holder = new QWidget(button);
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

void Truvoauditscreen::FillHCPList()
{
  if (!fAuditObj)
    return;
  hcplist->clear();
  const auto &types = fAuditObj->HCPTypeList();
  for (size_t n = 0; n < types.size(); ++n) {
    auto *item = new QListWidgetItem(types[n]->HCPName(), hcplist);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    item->setSizeHint(QSize(0, kListItemHeight));
    if (n > 0)
      item->setData(kSwatchRole, ColorFromText(types[n]->Color()));
  }
  hcplist->setCurrentRow(0);
}

// ---------------------------------------------------------------------------
// layout

void Truvoauditscreen::LayoutGroups()
{
  int available = TabControl1->height() - 2;  // the two group spacers are 1 high
  if (!CommentTabControl->isHidden() && fCommentBottom)
    available -= CommentTabControl->height();
  const int n = available / (kGroupHeight + 2 * kGroupMargin);
  topgroupspacer->resize(topgroupspacer->width(), 1);
  bottomgroupspacer->resize(bottomgroupspacer->width(), 1);
  for (int k = 1; k <= 4; ++k) {
    fGroup[k]->setVisible(n > k - 1);
    fGroup[k]->setEnabled(n > k - 1);
  }
  MasterGroupPanelResize();
}

void Truvoauditscreen::MasterGroupPanelResize()
{
  const int w = MasterGroupPanel->width();
  const int slot = kGroupHeight + 2 * kGroupMargin;
  int shown = 0;
  for (int k = 1; k <= 4; ++k)
    shown += fGroup[k]->isHidden() ? 0 : 1;
  const int top = qMax(1, (MasterGroupPanel->height() - shown * slot) / 2);
  topgroupspacer->setGeometry(0, 0, w, top);
  int y = top;
  for (int k = 1; k <= 4; ++k) {
    if (fGroup[k]->isHidden())
      continue;
    fGroup[k]->setGeometry(kGroupMargin, y + kGroupMargin, w - 2 * kGroupMargin, kGroupHeight);
    y += slot;
  }
  bottomgroupspacer->setGeometry(0, y, w, 1);
}

bool Truvoauditscreen::eventFilter(QObject *watched, QEvent *e)
{
  if (e->type() == QEvent::FocusOut) {
    if (auto *memo = qobject_cast<QPlainTextEdit *>(watched))
      scratchpadupdate(memo);
  }
  if (e->type() == QEvent::Resize) {
    if (watched == TabControl1)
      LayoutGroups();
    else if (watched == MasterGroupPanel)
      MasterGroupPanelResize();
  }
  return QDialog::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------
// handlers

int Truvoauditscreen::RowOf(QObject *sender, const char *prefix) const
{
  if (!sender || !sender->objectName().startsWith(QLatin1String(prefix)))
    return 0;
  const int i = TagOf(sender);
  return (i >= 1 && i <= 16) ? i : 0;
}

void Truvoauditscreen::onClickMoment1() { ClickMoment(sender(), 1); }
void Truvoauditscreen::onClickMoment2() { ClickMoment(sender(), 2); }
void Truvoauditscreen::onClickMoment3() { ClickMoment(sender(), 3); }
void Truvoauditscreen::onClickMoment4() { ClickMoment(sender(), 4); }
void Truvoauditscreen::onClickMoment5() { ClickMoment(sender(), 5); }

void Truvoauditscreen::ClickMoment(QObject *sender, int k)
{
  auto *button = qobject_cast<QPushButton *>(sender);
  if (!fAuditObj || !button || button->isHidden())
    return;
  const int i = RowOf(button, QStringLiteral("m%1").arg(k).toLatin1().constData());
  if (!i || button != fMoment[i][k])
    return;
  const bool pressed = button->isChecked();
  fAuditObj->SetMomentState(i, k, pressed);
  RestyleButton(button);
  RefreshTagIcon(i);
  RefreshNoteIcon(i);
  RefreshActions(i);
  ShowIndicatorActions(button, k);
  RestyleButton(button);
}

void Truvoauditscreen::onRub() { ClickWash(sender(), wtRub); }
void Truvoauditscreen::onwash() { ClickWash(sender(), wtWash); }

void Truvoauditscreen::ClickWash(QObject *sender, TWashType type)
{
  auto *button = qobject_cast<QPushButton *>(sender);
  if (!fAuditObj || !button)
    return;
  const int i = RowOf(button, type == wtRub ? "rub" : "wash");
  if (!i)
    return;
  const bool p = button->isChecked();
  SetButtonPressed(button, p);
  fAuditObj->SetWashState(i, type, p);
  SetButtonPressed(fMiss[i], false);
  if (fAuditObj->IsMissed(i)) {
    SetButtonPressed(fMiss[i], true);
    fAuditObj->SetWashState(i, wtMissed, true);
    fAuditObj->ResetTimer(i);
    fTimer[i]->setVisible(true);
    fTimer[i]->setText(kNoTimer);
    screenkit::SetStyleName(fTimer[i], QStringLiteral("buttonnotpressed"));
  }
  if (p && fAuditObj->IsTimerMomentSelected(i) && !fAuditObj->IsTimerRunning(i) && fShowTimer)
    StartRowTimer(i);
  RefreshTagIcon(i);
  UpdateAuditTarget();
}

void Truvoauditscreen::onMissed()
{
  auto *button = qobject_cast<QPushButton *>(sender());
  if (!fAuditObj || !button)
    return;
  const int i = RowOf(button, "miss");
  if (!i)
    return;
  SetButtonPressed(fMiss[i], true);
  SetButtonPressed(fRub[i], false);
  SetButtonPressed(fWash[i], false);
  fAuditObj->SetWashState(i, wtMissed, true);
  fAuditObj->ResetTimer(i);
  fTimer[i]->setEnabled(false);
  fTimer[i]->setVisible(true);
  fTimer[i]->setText(kNoTimer);
  screenkit::SetStyleName(fTimer[i], QStringLiteral("buttonnotpressed"));
  RefreshTagIcon(i);
  UpdateAuditTarget();
}

void Truvoauditscreen::StartRowTimer(int i)
{
  fTimer[i]->setVisible(true);
  fTimer[i]->setEnabled(true);
  fTimer[i]->setText(QStringLiteral("0 s"));
  screenkit::SetStyleName(fTimer[i], QStringLiteral("buttonpressed"));
  fAuditObj->SetTimeStart(i);
}

void Truvoauditscreen::onTimerStop()
{
  auto *button = qobject_cast<QPushButton *>(sender());
  if (!fAuditObj || !button)
    return;
  const int i = RowOf(button, "timer");
  // Only a running timer can be stopped: a timer never started has nothing to
  // measure, and a stopped one keeps the duration it recorded.
  if (!i || !fAuditObj->IsTimerRunning(i))
    return;
  fAuditObj->SetTimeEnd(i, 0);
  button->setEnabled(false);
  button->setText(ElapsedTimeText(fAuditObj->GetDuration(i), true));
  screenkit::SetStyleName(button, QStringLiteral("buttonnotpressed"));
}

void Truvoauditscreen::updaterunningtimersTimer()
{
  if (!fAuditObj)
    return;
  fAuditObj->KillAbandonedTimers();
  const TDateTime now = Now();
  for (int i = 1; i <= 16; ++i) {
    const TDateTime start = fAuditObj->GetTimerStartTime(i);
    const TDateTime end = fAuditObj->GetTimerEndTime(i);
    if (start > 0 && end == 0) {
      fTimer[i]->setText(ElapsedTimeText(start - now, true));
    } else if (start > 0 && end > 0) {
      fTimer[i]->setEnabled(false);
      // a timer ended by the auto-stop shows the duration it was given
      fTimer[i]->setText(ElapsedTimeText(fAuditObj->GetDuration(i), true));
      screenkit::SetStyleName(fTimer[i], QStringLiteral("buttonnotpressed"));
    }
  }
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

// ---- HCP type ----

void Truvoauditscreen::hcptypeClick()
{
  auto *button = qobject_cast<QPushButton *>(sender());
  if (!fAuditObj || !button)
    return;
  const int h = RowOf(button, "hcptype");
  if (!h || button != fHCPType[h])
    return;
  const QPoint below = button->mapTo(this, QPoint(0, button->height()));
  const int rows = qMax(1, hcplist->count());
  const int height = qMin(rows * kListItemHeight + 6, qMax(3 * kListItemHeight, this->height() - below.y() - 8));
  hcptypepopup->resize(button->width(), height);
  hcplist->setCurrentRow(-1);
  for (int n = 0; n < hcplist->count(); ++n) {
    if (hcplist->item(n)->text() == button->text()) {
      hcplist->setCurrentRow(n);
      break;
    }
  }
  SetTag(hcptypepopup, h);
  screenkit::ShowPopup(hcptypepopup, this, below);
  hcplist->setFocus(Qt::PopupFocusReason);
  screenkit::SetStyleName(button, QStringLiteral("buttonnotpressed"));
}

void Truvoauditscreen::hcplistItemClick(QListWidgetItem *item)
{
  if (!fAuditObj || !item || hcptypepopup->isHidden())
    return;
  hcptypepopup->hide();
  const int h = TagOf(hcptypepopup);
  if (h < 1 || h > 16 || !fHCPType[h])
    return;
  StoreScratchPads();
  const int chosen = hcplist->row(item);
  fAuditObj->SetHCP(h, chosen);
  if (chosen == 0) {
    for (int r = h; r < h + 4; ++r)
      fAuditObj->ResetObservation(r);
  }
  for (int r = h; r < h + 4; ++r)
    RefreshRow(r);
  fHCPType[h]->setFocus(Qt::OtherFocusReason);
}

// ---- attributes ----

void Truvoauditscreen::attributeClick()
{
  auto *button = qobject_cast<QPushButton *>(sender());
  if (!fAuditObj || !button)
    return;
  const int i = RowOf(button, "attr");
  if (!i)
    return;
  // the button shows the stored attributes, not the tap
  button->setChecked(fAuditObj->AnyAttributeSelected(i));
  const QPoint rowTop = button->parentWidget()->mapTo(this, QPoint(0, 0));
  const QPoint left = button->mapTo(this, QPoint(0, 0));
  Nails->setChecked(fAuditObj->NailSelected(i));
  Gloves->setChecked(fAuditObj->GloveSelected(i));
  Bracelets->setChecked(fAuditObj->BraceletSelected(i));
  Rings->setChecked(fAuditObj->RingSelected(i));
  SetTag(AttributePopup, i);
  screenkit::ShowPopup(AttributePopup, this, QPoint(left.x() - AttributePopup->width(), rowTop.y()));
  Gloves->setFocus(Qt::PopupFocusReason);
}

// A tap on an attribute only flips its check mark; Done stores them.
void Truvoauditscreen::GlovesClick() {}
void Truvoauditscreen::NailsClick() {}
void Truvoauditscreen::BraceletsClick() {}
void Truvoauditscreen::RingsClick() {}

void Truvoauditscreen::DoneClick()
{
  if (!fAuditObj)
    return;
  const int i = TagOf(AttributePopup);
  if (i < 1 || i > 16)
    return;
  fAuditObj->SetNailsState(i, Nails->isChecked());
  fAuditObj->SetGloveState(i, Gloves->isChecked());
  fAuditObj->SetBraceletState(i, Bracelets->isChecked());
  fAuditObj->SetRingState(i, Rings->isChecked());
  const bool any = fAuditObj->AnyAttributeSelected(i);
  fAttr[i]->setChecked(any);
  screenkit::SetStyleName(fAttr[i], any ? QStringLiteral("buttonpressed") : QStringLiteral("buttonnotpressed"));
  update();
  AttributePopup->hide();
  fAttr[i]->setFocus(Qt::OtherFocusReason);
}

// ---- observation notes ----

void Truvoauditscreen::NoteClick()
{
  auto *button = qobject_cast<QPushButton *>(sender());
  if (!fAuditObj || !button)
    return;
  const int i = RowOf(button, "note");
  if (!i)
    return;
  const QPoint rowTop = button->parentWidget()->mapTo(this, QPoint(0, 0));
  const QPoint left = button->mapTo(this, QPoint(0, 0));
  {
    const QSignalBlocker block(predefinedobservationdropdown);
    predefinedobservationdropdown->clear();
    const auto &notes = fAuditObj->ObservationNotesList();
    if (!notes.empty()) {
      predefinedobservationdropdown->addItem(QStringLiteral("Choose a Note..."));
      for (const auto &n : notes)
        predefinedobservationdropdown->addItem(n->Note());
      predefinedobservationdropdown->setCurrentIndex(0);
    }
  }
  observationnote->setPlainText(fAuditObj->GetNotes(i));
  SetTag(ObservationNotePopup, i);
  screenkit::ShowPopup(ObservationNotePopup, this,
                       QPoint(left.x() - ObservationNotePopup->width(), rowTop.y()));
  observationnote->setFocus(Qt::PopupFocusReason);
}

void Truvoauditscreen::predefinedobservationdropdownChange(int index)
{
  if (index <= 0 || index >= predefinedobservationdropdown->count())
    return;
  observationnote->appendPlainText(predefinedobservationdropdown->itemText(index));
}

void Truvoauditscreen::observationnoteokbuttonClick()
{
  if (!fAuditObj)
    return;
  const int i = TagOf(ObservationNotePopup);
  if (i < 1 || i > 16)
    return;
  fAuditObj->SetNote(i, observationnote->toPlainText());
  RefreshNoteIcon(i);
  ObservationNotePopup->hide();
  fNote[i]->setFocus(Qt::OtherFocusReason);
}

// ---- indicator actions ----

void Truvoauditscreen::ShowIndicatorActions(QPushButton *button, int k)
{
  if (!fAuditObj->IndicatorActions() || fAuditObj->IndicatorActionList().empty() || !button->isChecked())
    return;
  IndicatorActionsListBox->clear();
  auto add = [this](const QString &text, int tag) {
    auto *item = new QListWidgetItem(text, IndicatorActionsListBox);
    item->setData(Qt::UserRole, tag);
    item->setSizeHint(QSize(0, kListItemHeight));
  };
  add(QStringLiteral("n/a"), 0);
  for (const auto &a : fAuditObj->IndicatorActionList())
    if (a->AppliesToMoment(k))
      add(a->Name(), a->ID());
  const QPoint below = button->mapTo(this, QPoint(0, button->height()));
  IndicatorActionPopUp->resize(260, kListItemHeight * (static_cast<int>(fAuditObj->IndicatorActionList().size()) + 1) + 6);
  SetTag(IndicatorActionPopUp, TagOf(button));
  if (IndicatorActionsListBox->count() > 1) {
    screenkit::ShowPopup(IndicatorActionPopUp, this, below);
    IndicatorActionsListBox->setCurrentRow(0);
    IndicatorActionsListBox->setFocus(Qt::PopupFocusReason);
  } else {
    IndicatorActionPopUp->hide();
  }
}

void Truvoauditscreen::IndicatorActionsListBoxClick(QListWidgetItem *item)
{
  if (IndicatorActionPopUp->isHidden())
    return;
  IndicatorActionPopUp->hide();
  const int row = TagOf(IndicatorActionPopUp);
  if (row >= 1 && row <= 16)
    fAttr[row]->setFocus(Qt::OtherFocusReason);
}

// ---- scratch pads and comment ----

void Truvoauditscreen::scratchpadupdate(QPlainTextEdit *memo)
{
  if (!fAuditObj || !memo)
    return;
  const int h = RowOf(memo, "scratchpad");
  if (h < 1 || h > 16 || memo != fScratchPad[h] || !fScratchPadEdited[h])
    return;
  fScratchPadEdited[h] = false;
  const QString text = memo->toPlainText();
  if (text != fAuditObj->GetScratchPadNote(h))
    fAuditObj->SetScratchPadNote(h, text);
}

void Truvoauditscreen::StoreScratchPads()
{
  for (int h : {1, 5, 9, 13})
    scratchpadupdate(fScratchPad[h]);
}

void Truvoauditscreen::commentChangeTracking()
{
  if (!fAuditObj)
    return;
  fAuditObj->SetComment(comment->toPlainText());
}

void Truvoauditscreen::commentToggleClick()
{
  StoreScratchPads();
  const bool show = CommentTabControl->isHidden();
  if (show) {
    const QScreen *s = screen();
    const Qt::ScreenOrientation o = s ? s->orientation() : Qt::LandscapeOrientation;
    fCommentBottom = !(o == Qt::LandscapeOrientation || o == Qt::InvertedLandscapeOrientation);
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
    screenkit::SetStyleName(commentToggle, QStringLiteral("arrowdowntoolbutton"));
    commentToggle->setIcon(screenkit::Icon(QStringLiteral("arrowdown")));
    comment->setFocus(Qt::OtherFocusReason);
  } else {
    CommentTabControl->hide();
    CommentTabControl->setFixedHeight(55);
    screenkit::SetStyleName(commentToggle, QStringLiteral("arrowuptoolbutton"));
    commentToggle->setIcon(screenkit::Icon(QStringLiteral("arrowup")));
  }
  audittabLayout->activate();
  LayoutGroups();
}

// ---- pages ----

void Truvoauditscreen::updatePageIcons()
{
  auto *button = qobject_cast<QPushButton *>(sender());
  if (!button)
    return;
  const int n = RowOf(button, "page");
  if (n < 1 || n > 10 || button != fPage[n])
    return;
  SelectPage(n);
}

void Truvoauditscreen::SelectPage(int n)
{
  if (!fAuditObj || n < 1 || n > 10)
    return;
  StoreScratchPads();  // before the page it was typed on is left
  hcptypepopup->hide();
  AttributePopup->hide();
  // a note or an indicator choice belongs to a row of the page it was opened on
  ObservationNotePopup->hide();
  IndicatorActionPopUp->hide();
  fAuditObj->SetActivePage(n);
  for (int k = 1; k <= 10; ++k) {
    fPage[k]->setChecked(k == n);
    screenkit::SetStyleName(fPage[k], k == n ? QStringLiteral("buttonpressed")
                                             : QStringLiteral("buttonnotpressednoborder"));
  }
  SetMemoText(comment, fAuditObj->Comment());
  for (int i = 1; i <= 16; ++i)
    RefreshRow(i);
}

// ---- Save and Cancel ----

void Truvoauditscreen::stopButtonClick()
{
  if (!fAuditObj || fClosing)
    return;
  StoreScratchPads();
  QPointer<Truvoauditscreen> self(this);
  TConfirmDialog::Ask(this, QStringLiteral("Do you want to stop and save this session ?"),
                      [self](QMessageBox::StandardButton answer) {
                        if (!self || answer != QMessageBox::Yes || !self->fAuditObj || self->fClosing)
                          return;
                        self->StoreScratchPads();
                        TAuditObj *audit = self->fAuditObj;
                        // The session keeps a failed write in its log rather than raising it. Until both
                        // files are written the autosave copy stays and the screen stays open, so
                        // nothing entered is lost.
                        QString error;
                        try {
                          qsizetype logged = audit->Log().size();
                          audit->SaveAudit(QStringLiteral(".ruvo"));
                          error = WriteErrorSince(*audit, logged);
                          if (error.isEmpty()) {
                            logged = audit->Log().size();
                            audit->ConvertAuditToSync(smorvanta, QString(), mforvanta);
                            error = WriteErrorSince(*audit, logged);
                          }
                        } catch (const std::exception &e) {
                          error = QString::fromLocal8Bit(e.what());
                        }
                        if (!error.isEmpty()) {
                          TConfirmDialog::Inform(self, QStringLiteral("The session could not be saved: %1").arg(error));
                          return;
                        }
                        audit->DeleteAudit(QStringLiteral(".ruvoautosave"));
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
  fClosing = true;
  updaterunningtimers->stop();
  backuptimer->stop();
  done(result);
}

void Truvoauditscreen::reject()
{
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
  e->ignore();
  cancelButtonClick();
}
