/*
 * Three pages share two helpers: BarButton makes a named button with an accessible caption, and
 * TitleBar lays out the title between a left and an optional right button. The log page holds a
 * read-only text area. The summary page creates its QTextBrowser on the first ShowSummary and
 * destroys it in ReleaseBrowser. The help page shows its address as an escaped rich-text link that
 * opens outside the application.
 */
#include "screens/infopages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
QPushButton *BarButton(const QString &name, const QString &text, QWidget *parent)
{
  auto *b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setAccessibleName(text);
  return b;
}

// The title is centred between the buttons.
QHBoxLayout *TitleBar(const QString &title, QPushButton *left, QPushButton *right, QVBoxLayout *into, QWidget *parent)
{
  auto *bar = new QHBoxLayout;
  auto *label = new QLabel(title, parent);
  label->setStyleSheet(QStringLiteral("font-weight: bold;"));
  bar->addWidget(left);
  bar->addStretch(1);
  bar->addWidget(label);
  bar->addStretch(1);
  if (right)
    bar->addWidget(right);
  else
    bar->addSpacing(left->sizeHint().width());
  into->addLayout(bar);
  return bar;
}
}  // namespace

TSystemLogPage::TSystemLogPage(QWidget *parent) : QWidget(parent)
{
  setObjectName(QStringLiteral("Logs"));
  auto *layout = new QVBoxLayout(this);
  LogBackButton = BarButton(QStringLiteral("LogBackButton"), tr("Back"), this);
  ClearLogButton = BarButton(QStringLiteral("ClearLogButton"), tr("Clear"), this);
  TitleBar(tr("System Log"), LogBackButton, ClearLogButton, layout, this);
  systemlogs = new QPlainTextEdit(this);
  systemlogs->setObjectName(QStringLiteral("systemlogs"));
  systemlogs->setAccessibleName(tr("System log"));
  systemlogs->setReadOnly(true);
  layout->addWidget(systemlogs, 1);
}

TSummaryPage::TSummaryPage(QWidget *parent) : QWidget(parent)
{
  setObjectName(QStringLiteral("summarypage"));
  auto *layout = new QVBoxLayout(this);
  auditSummaryBackButton = BarButton(QStringLiteral("auditSummaryBackButton"), tr("Back"), this);
  TitleBar(tr("Audit Summary"), auditSummaryBackButton, nullptr, layout, this);
}

void TSummaryPage::ShowSummary(const QString &html)
{
  // The browser is created on the first ShowSummary, or on the first one after ReleaseBrowser, and
  // goes below the title bar with stretch 1.
  if (!summarybrowser) {
    summarybrowser = new QTextBrowser(this);
    summarybrowser->setObjectName(QStringLiteral("summarybrowser"));
    summarybrowser->setAccessibleName(tr("Audit summary"));
    // Clicked links do not make the browser navigate by itself.
    summarybrowser->setOpenLinks(false);
    // layout() is the QVBoxLayout built in the constructor.
    static_cast<QVBoxLayout *>(layout())->addWidget(summarybrowser, 1);
  }
  summarybrowser->setHtml(html);
  summarybrowser->show();
}

void TSummaryPage::ReleaseBrowser()
{
  // Deleting the browser also removes it from the layout. Resetting the pointer to null makes the
  // next ShowSummary build a new one, and a second release deletes null, which does nothing.
  delete summarybrowser;
  summarybrowser = nullptr;
}

THelpPage::THelpPage(QWidget *parent) : QWidget(parent)
{
  setObjectName(QStringLiteral("helpitem"));
  auto *layout = new QVBoxLayout(this);
  helpBackButton = BarButton(QStringLiteral("helpBackButton"), tr("Back"), this);
  TitleBar(tr("pelmo Help"), helpBackButton, nullptr, layout, this);
  layout->addStretch(1);
  helpBrowser = new QLabel(this);
  helpBrowser->setObjectName(QStringLiteral("helpBrowser"));
  helpBrowser->setAlignment(Qt::AlignCenter);
  helpBrowser->setWordWrap(true);
  helpBrowser->setTextFormat(Qt::RichText);
  helpBrowser->setOpenExternalLinks(true);  // the system browser, through QDesktopServices
  helpBrowser->setTextInteractionFlags(Qt::TextBrowserInteraction);
  helpBrowser->setAccessibleName(tr("Help address"));
  layout->addWidget(helpBrowser);
  layout->addStretch(2);
}

void THelpPage::SetAddress(const QString &url)
{
  // The address is HTML-escaped before it fills both %1 places, so characters such as & or <
  // cannot break the link markup.
  helpBrowser->setText(tr("The help for pelmo is on the web:<br><a href=\"%1\">%1</a>").arg(url.toHtmlEscaped()));
}
