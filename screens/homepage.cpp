/*
 * THomePage builds the home page from top to bottom: a tool bar with three buttons and a hidden
 * pill, a recovery panel that is hidden at first, a centred logo with an opacity effect, and a
 * bottom line with a caption and a help button. The widgets are public members, so the owner
 * connects to them and fills them in. ShowRecoverableSessions clears the recovery panel and
 * rebuilds it on each call. Each of its row buttons emits one of three signals carrying that
 * session's file path. SetLogoDimmed and LogoDimmed both go through the same opacity effect.
 */
#include "screens/homepage.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Every tool bar button uses its text as its accessible name and takes strong focus so the
// keyboard can reach it. It is at least 64 by 36, and its style gives it a flat look with a border
// only while it has focus.
QToolButton *ToolButton(const QString &name, const QString &text, QWidget *parent)
{
  auto *b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setAccessibleName(text);
  b->setFocusPolicy(Qt::StrongFocus);
  b->setMinimumSize(64, 36);
  b->setStyleSheet(QStringLiteral("QToolButton { color: #007AFF; font-size: 12pt; border: none; }"
                                  "QToolButton:disabled { color: #A8CCF5; }"
                                  "QToolButton:focus { border: 1px solid #007AFF; border-radius: 4px; }"));
  return b;
}
}  // namespace

THomePage::THomePage(QWidget *parent) : QWidget(parent)
{
  setObjectName(QStringLiteral("statuspage"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  maintoolbar = new QWidget(this);
  maintoolbar->setObjectName(QStringLiteral("maintoolbar"));
  maintoolbar->setAttribute(Qt::WA_StyledBackground, true);
  maintoolbar->setStyleSheet(QStringLiteral("QWidget#maintoolbar { background: #F7F7F7; border-bottom: 1px solid #D8D8DE; }"));
  auto *bar = new QHBoxLayout(maintoolbar);
  bar->setContentsMargins(8, 4, 8, 4);
  quicknew = ToolButton(QStringLiteral("quicknew"), tr("New"), maintoolbar);
  // New starts out disabled.
  quicknew->setEnabled(false);
  Show = ToolButton(QStringLiteral("Show"), tr("Show"), maintoolbar);
  toolbarspacer = new QWidget(maintoolbar);
  toolbarspacer->setObjectName(QStringLiteral("toolbarspacer"));
  // A fixed 8-pixel gap follows Show.
  toolbarspacer->setFixedWidth(8);
  configFormatPill = new QLabel(tr("Legacy Server"), maintoolbar);
  configFormatPill->setObjectName(QStringLiteral("configFormatPill"));
  configFormatPill->setStyleSheet(QStringLiteral("background: #FFD60A; border-radius: 9px; padding: 2px 10px;"));
  configFormatPill->hide();
  openMenu = ToolButton(QStringLiteral("openMenu"), tr("Setup"), maintoolbar);
  bar->addWidget(quicknew);
  bar->addWidget(Show);
  bar->addWidget(toolbarspacer);
  // Equal stretches on both sides centre the pill between the left buttons and Setup.
  bar->addStretch(1);
  bar->addWidget(configFormatPill);
  bar->addStretch(1);
  bar->addWidget(openMenu);
  layout->addWidget(maintoolbar);

  recoverypanel = new QWidget(this);
  recoverypanel->setObjectName(QStringLiteral("recoverypanel"));
  recoverypanel->setAccessibleName(tr("Unfinished sessions"));
  // The layout is kept so that ShowRecoverableSessions can clear it and refill it.
  fRecoveryLayout = new QVBoxLayout(recoverypanel);
  recoverypanel->hide();
  layout->addWidget(recoverypanel);

  layout->addStretch(1);
  Image4 = new QLabel(tr("orvanta"), this);
  Image4->setObjectName(QStringLiteral("Image4"));
  Image4->setAlignment(Qt::AlignCenter);
  Image4->setAccessibleName(tr("orvanta logo"));
  Image4->setStyleSheet(QStringLiteral("font-size: 40pt; font-weight: bold; color: #2187C6;"));
  // The effect belongs to the logo label, and its opacity is the only state behind LogoDimmed.
  fLogoOpacity = new QGraphicsOpacityEffect(Image4);
  fLogoOpacity->setOpacity(1.0);
  Image4->setGraphicsEffect(fLogoOpacity);
  layout->addWidget(Image4);
  layout->addStretch(1);

  // Stretches on both ends centre the caption and the help button.
  auto *bottom = new QHBoxLayout;
  dunmarkProduct = new QLabel(this);
  dunmarkProduct->setObjectName(QStringLiteral("dunmarkProduct"));
  dunmarkProduct->setStyleSheet(QStringLiteral("color: #8E8E93;"));
  helpButton = ToolButton(QStringLiteral("helpButton"), tr("Help"), this);
  helpButton->setToolTip(tr("Help"));
  helpButton->setAccessibleName(tr("Help"));
  bottom->addStretch(1);
  bottom->addWidget(dunmarkProduct);
  bottom->addWidget(helpButton);
  bottom->addStretch(1);
  layout->addLayout(bottom);
}

void THomePage::SetLogoDimmed(bool dimmed)
{
  fLogoOpacity->setOpacity(dimmed ? 0.5 : 1.0);
  Image4->update();
}

// Any opacity below 1 counts as dimmed.
bool THomePage::LogoDimmed() const { return fLogoOpacity->opacity() < 1.0; }

void THomePage::ShowRecoverableSessions(const QList<TRecoverableSession> &sessions)
{
  // Items are taken from the front until the layout is empty. Both the widget and the item are
  // deleted; an item without a widget gives a null pointer, and deleting that does nothing.
  while (QLayoutItem *item = fRecoveryLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // Hidden while it is rebuilt: showing it shows the new rows with it.
  recoverypanel->hide();
  if (sessions.isEmpty())
    return;
  auto *title = new QLabel(tr("Unfinished sessions were found on this device:"), recoverypanel);
  title->setStyleSheet(QStringLiteral("font-weight: bold;"));
  fRecoveryLayout->addWidget(title);
  int n = 0;
  for (const TRecoverableSession &s : sessions) {
    ++n;
    auto *row = new QWidget(recoverypanel);
    row->setObjectName(QStringLiteral("recovery%1").arg(n));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // A session named "Ward 3" that started at "09:12" with 5 observations reads "Ward 3, started
    // 09:12, 5 observations".
    const QString text = tr("%1, started %2, %3 observations").arg(s.SessionName, s.StartText).arg(s.Observations);
    auto *label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("recoverylabel%1").arg(n));
    h->addWidget(label, 1);
    // Each button's slot captures its own copy of the path, which outlives the loop variable.
    const QString path = s.Path;
    auto add = [&](const QString &name, const QString &caption, void (THomePage::*signal)(const QString &)) {
      auto *b = new QPushButton(caption, row);
      // The first row's buttons are named resume1, discard1 and later1.
      b->setObjectName(name + QString::number(n));
      b->setAccessibleName(caption + QStringLiteral(" ") + s.SessionName);
      // A pointer to the signal lets one helper serve all three buttons.
      connect(b, &QPushButton::clicked, this, [this, signal, path] { emit(this->*signal)(path); });
      h->addWidget(b);
    };
    add(QStringLiteral("resume"), tr("Resume"), &THomePage::resumeRequested);
    add(QStringLiteral("discard"), tr("Discard"), &THomePage::discardRequested);
    add(QStringLiteral("later"), tr("Later"), &THomePage::laterRequested);
    fRecoveryLayout->addWidget(row);
  }
  // The panel is shown only when at least one session was listed.
  recoverypanel->show();
}
