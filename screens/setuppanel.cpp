/*
 * Builds the content of the setup drawer: a title bar with Back and Done above a stacked widget
 * holding, in order, the settings list, the About page, the sync-method and device-type choice
 * lists and the log grid. Prepare fills the details, lists and log from an audit object each time
 * the drawer is about to show. Picking a row runs Chosen, which copies the row text into its
 * detail item and returns to the settings page. ChosenSyncMethod and ChosenDeviceType read the
 * result back from the lists' "tag" property. Done and Logout only emit signals, so the owner
 * decides what happens to the choices and the account.
 */
#include "screens/setuppanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include "foundation/AppVersion.h"
#include "foundation/inifile.h"
#include "foundation/pelmosettings.h"
#include "foundation/pelmo.device.detection.h"
#include "foundation/ruvogetvariableunit.h"
#include "foundation/textfileunit.h"
#include "model/ruvoobjectunit.h"
#include "screens/detailitem.h"
#include "screens/loggrid.h"

namespace {
// "orvanta", "Email", "Standalone"; "Desktop", "Phone", "Tablet".
template <typename E>
QString Caption(E value)
{
  // One helper serves both TSyncMethod and TDeviceType, so list rows and detail texts are built
  // the same way and always match.
  return EnumCaption(EnumName(value), QStringLiteral("_"), QStringLiteral(" "), 2);
}

// Builds one status row: a grey title and a selectable value label, added to the given layout.
// Only the value label is returned, because the caller sets its text later; the title label is
// owned by parent and never touched again.
QLabel *StatusLine(const QString &title, const QString &name, QWidget *parent, QVBoxLayout *into)
{
  auto *row = new QHBoxLayout;
  auto *t = new QLabel(title, parent);
  t->setStyleSheet(QStringLiteral("color: #8E8E93;"));
  auto *value = new QLabel(parent);
  value->setObjectName(name);
  value->setAccessibleName(title);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(t);
  // Stretch 1 lets the value take the rest of the row's width, so the titles keep their natural
  // size.
  row->addWidget(value, 1);
  into->addLayout(row);
  return value;
}
}  // namespace

TLastSyncText LastSyncText(TDateTime last, TDateTime now)
{
  // A stored time of 0 means no sync was ever recorded.
  if (last == 0)
    return {QObject::tr("Never"), QColor(0xA9, 0xA9, 0xA9)};
  const QString text = FormatDateTime(QStringLiteral("ddd mmm dd, yyyy hh:mm AM/PM"), last);
  // Compared in whole milliseconds, so exactly two days is not "more than".
  const bool stale = now > last && MilliSecondsBetween(now, last) > qint64(2) * 86400000;
  return {text, stale ? QColor(0xFF, 0x00, 0x00) : QColor(0xA9, 0xA9, 0xA9)};
}

// Pages are added to the stack in a fixed order: settings, about, mode, device type, log. The
// settings page, added first, is therefore the current page when construction ends.
TSetupPanel::TSetupPanel(QWidget *parent) : QWidget(parent)
{
  setObjectName(QStringLiteral("setuppopupContent"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  QHBoxLayout *bar = nullptr;
  // DrawerTitleBar hands back the bar's horizontal layout through bar. The lines below add to it
  // without a null check, so they rely on that call filling it in.
  setuppopupbanner = DrawerTitleBar(QStringLiteral("setuppopupbanner"), this, &bar);
  aboutbackbutton = new QToolButton(setuppopupbanner);
  aboutbackbutton->setObjectName(QStringLiteral("aboutbackbutton"));
  aboutbackbutton->setText(tr("Back"));
  aboutbackbutton->setAccessibleName(tr("Back"));
  aboutbackbutton->setFocusPolicy(Qt::StrongFocus);
  auto *title = new QLabel(tr("Setup"), setuppopupbanner);
  title->setObjectName(QStringLiteral("Setup"));
  title->setStyleSheet(QStringLiteral("font-weight: bold;"));
  doneButton = new QPushButton(tr("Done"), setuppopupbanner);
  doneButton->setObjectName(QStringLiteral("doneButton"));
  doneButton->setAccessibleName(tr("Done"));
  bar->addWidget(aboutbackbutton);
  // Equal stretches on both sides keep the title centred between Back and Done.
  bar->addStretch(1);
  bar->addWidget(title);
  bar->addStretch(1);
  bar->addWidget(doneButton);
  layout->addWidget(setuppopupbanner);

  setuptabcontroller = new QStackedWidget(this);
  setuptabcontroller->setObjectName(QStringLiteral("setuptabcontroller"));
  layout->addWidget(setuptabcontroller, 1);

  // settings
  settingstab = new QWidget(setuptabcontroller);
  settingstab->setObjectName(QStringLiteral("settingstab"));
  auto *settings = new QVBoxLayout(settingstab);
  settings->setContentsMargins(0, 8, 0, 8);
  settings->setSpacing(0);
  auto *list = new QWidget(settingstab);
  list->setObjectName(QStringLiteral("ListBox4"));
  auto *rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  aboutlistitem = new TDetailItem(QStringLiteral("aboutlistitem"), tr("About"), list);
  modelistitem = new TDetailItem(QStringLiteral("modelistitem"), tr("Mode"), list);
  SyncLogItem = new TDetailItem(QStringLiteral("SyncLogItem"), tr("System Log"), list);
  devicetypelistitem = new TDetailItem(QStringLiteral("devicetypelistitem"), tr("Device Type"), list);
  // The rows appear in the order of this list: About, Mode, System Log, Device Type.
  for (TDetailItem *item : {aboutlistitem, modelistitem, SyncLogItem, devicetypelistitem})
    rows->addWidget(item);
  settings->addWidget(list);
  Logout = new QPushButton(tr("Logout"), settingstab);
  Logout->setObjectName(QStringLiteral("Logout"));
  Logout->setAccessibleName(tr("Logout"));
  Logout->setMinimumHeight(40);
  auto *logoutRow = new QHBoxLayout;
  logoutRow->setContentsMargins(12, 12, 12, 12);
  logoutRow->addWidget(Logout);
  settings->addLayout(logoutRow);
  syncStatusPanel = new QWidget(settingstab);
  syncStatusPanel->setObjectName(QStringLiteral("syncStatusPanel"));
  auto *status = new QVBoxLayout(syncStatusPanel);
  licensedtoorganization = StatusLine(tr("Licensed To :"), QStringLiteral("licensedtoorganization"), syncStatusPanel, status);
  lastsynclabel = StatusLine(tr("Last Sync :"), QStringLiteral("lastsynclabel"), syncStatusPanel, status);
  // A long date may wrap here instead of widening the drawer.
  lastsynclabel->setWordWrap(true);
  larkspenurllabel = StatusLine(tr("orvanta URL :"), QStringLiteral("larkspenurllabel"), syncStatusPanel, status);
  settings->addWidget(syncStatusPanel);
  settings->addStretch(1);
  setuptabcontroller->addWidget(settingstab);

  // about
  abouttab = new QWidget(setuptabcontroller);
  abouttab->setObjectName(QStringLiteral("abouttab"));
  auto *about = new QVBoxLayout(abouttab);
  about->addStretch(1);
  labelSupportEmail = new QLabel(abouttab);
  labelSupportEmail->setObjectName(QStringLiteral("labelSupportEmail"));
  labelTelephone = new QLabel(abouttab);
  labelTelephone->setObjectName(QStringLiteral("labelTelephone"));
  labelVersion = new QLabel(abouttab);
  labelVersion->setObjectName(QStringLiteral("labelVersion"));
  for (QLabel *l : {labelSupportEmail, labelTelephone, labelVersion}) {
    l->setAlignment(Qt::AlignCenter);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    about->addWidget(l);
  }
  // These three labels are not kept as members. SetAboutTexts finds them by these object names, so
  // the names must stay in step with it.
  for (const char *name : {"labelAddress", "labelAttribution", "labelCopyright"}) {
    auto *l = new QLabel(abouttab);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    about->addWidget(l);
  }
  about->addStretch(1);
  setuptabcontroller->addWidget(abouttab);

  // sync method and device type
  auto choicePage = [this](const QString &pageName, const QString &listName, const QString &accessible,
                           QWidget *&page, QListWidget *&choices, TDetailItem *item) {
    page = new QWidget(setuptabcontroller);
    page->setObjectName(pageName);
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    choices = new QListWidget(page);
    choices->setObjectName(listName);
    choices->setAccessibleName(accessible);
    v->addWidget(choices);
    setuptabcontroller->addWidget(page);
    // The lambdas capture a copy of the list pointer, not the reference parameter, which refers to
    // a member and could be reassigned later.
    QListWidget *l = choices;
    connect(l, &QListWidget::itemClicked, this, [this, l, item](QListWidgetItem *it) { Chosen(l, item, l->row(it)); });
    connect(l, &QListWidget::itemActivated, this, [this, l, item](QListWidgetItem *it) { Chosen(l, item, l->row(it)); });
  };
  choicePage(QStringLiteral("modetab"), QStringLiteral("syncmodelistbox"), tr("Sync methods"), modetab, syncmodelistbox,
             modelistitem);
  choicePage(QStringLiteral("devicetypetab"), QStringLiteral("devicetype"), tr("Device types"), devicetypetab, devicetype,
             devicetypelistitem);

  SyncLog = new TLogGrid(setuptabcontroller);
  setuptabcontroller->addWidget(SyncLog);

  // Back is shown on every page except the settings page. Each page switch, including the one done
  // by Back itself, passes through here.
  connect(setuptabcontroller, &QStackedWidget::currentChanged, this,
          [this] { aboutbackbutton->setVisible(setuptabcontroller->currentWidget() != settingstab); });
  connect(aboutlistitem, &QPushButton::clicked, this, [this] { ShowPage(abouttab); });
  connect(modelistitem, &QPushButton::clicked, this, [this] { ShowPage(modetab); });
  connect(devicetypelistitem, &QPushButton::clicked, this, [this] { ShowPage(devicetypetab); });
  connect(SyncLogItem, &QPushButton::clicked, this, [this] { ShowPage(SyncLog); });
  connect(aboutbackbutton, &QToolButton::clicked, this, [this] { ShowPage(settingstab); });
  // Done and Logout are only forwarded as signals; the panel applies nothing itself.
  connect(doneButton, &QPushButton::clicked, this, &TSetupPanel::doneRequested);
  connect(Logout, &QPushButton::clicked, this, &TSetupPanel::logoutRequested);
  // currentChanged has not fired yet for the initial settings page, so Back has to be hidden by
  // hand here.
  aboutbackbutton->setVisible(false);
}

// Switches the stack to page, then gives keyboard focus to the next widget in the focus chain, but
// only if it lies inside that page. When the chain leads straight out of the page, focus stays
// where it was.
void TSetupPanel::ShowPage(QWidget *page)
{
  setuptabcontroller->setCurrentWidget(page);
  if (QWidget *first = page->nextInFocusChain(); first && page->isAncestorOf(first))
    first->setFocus(Qt::TabFocusReason);
}

void TSetupPanel::SetAboutTexts(const QString &email, const QString &telephone, const QString &version,
                                const QString &address, const QString &attribution, const QString &copyright)
{
  labelSupportEmail->setText(email);
  labelTelephone->setText(telephone);
  labelVersion->setText(version);
  // findChild looks the label up by the object name set in the constructor. A renamed label would
  // make this return null.
  abouttab->findChild<QLabel *>(QStringLiteral("labelAddress"))->setText(address);
  abouttab->findChild<QLabel *>(QStringLiteral("labelAttribution"))->setText(attribution);
  abouttab->findChild<QLabel *>(QStringLiteral("labelCopyright"))->setText(copyright);
}

// Does nothing for a null audit. Otherwise it resets the drawer to the settings page and refreshes
// every detail, both choice lists and the log from the audit. The Mode row is hidden, yet its list
// is still filled and checked.
void TSetupPanel::Prepare(TAuditObj *audit)
{
  if (!audit)
    return;
  modelistitem->hide();
  ShowPage(settingstab);
  aboutlistitem->SetDetail(GetAppVersion());
  const TAccountRec account = audit->Account();
  modelistitem->SetDetail(Caption(account.SyncMethod));
  QStringList methods;
  for (TSyncMethod m : {smorvanta, smEmail, smStandalone})
    methods << Caption(m);
  // The row to check is the enum's integer value. The rows therefore match the values only while
  // smorvanta, smEmail and smStandalone are 0, 1 and 2 in this order; ChosenSyncMethod relies on
  // the same mapping.
  FillChoiceList(syncmodelistbox, methods, static_cast<int>(account.SyncMethod));
  // The device type shown is the one detected.
  const TDeviceType detected = DetectDeviceType();
  devicetypelistitem->SetDetail(Caption(detected));
  // Disabling the row blocks its click, so the device-type page can't be opened from the list. The
  // detected type shown here cannot be changed.
  devicetypelistitem->setEnabled(false);
  QStringList types;
  for (TDeviceType t : {dtDesktop, dtPhone, dtTablet})
    types << Caption(t);
  FillChoiceList(devicetype, types, static_cast<int>(detected));
  // The System Log row is shown only when the audit reports SyncLogs. The log grid is loaded
  // either way.
  SyncLogItem->setVisible(audit->SyncLogs());
  SyncLog->LoadLogGrid(audit->Log());
  SyncLog->sendtologbutton->setVisible(true);
}

// Checks the picked row, copies its text into the detail item and returns to the settings page. An
// index with no item, such as -1, leaves the detail text unchanged.
void TSetupPanel::Chosen(QListWidget *list, TDetailItem *item, int index)
{
  CheckChoice(list, index);
  if (QListWidgetItem *it = list->item(index))
    item->SetDetail(it->text());
  ShowPage(settingstab);
}

TSyncMethod TSetupPanel::ChosenSyncMethod() const
{
  // A list with no "tag" property gives 0 here, which is smorvanta. Any value outside 0..2, for
  // example -1 or 5, also falls back to smorvanta.
  const int tag = syncmodelistbox->property("tag").toInt();
  return (tag >= 0 && tag <= 2) ? static_cast<TSyncMethod>(tag) : smorvanta;
}

TDeviceType TSetupPanel::ChosenDeviceType() const
{
  // Same rule as ChosenSyncMethod: a missing or out-of-range tag yields dtDesktop.
  const int tag = devicetype->property("tag").toInt();
  return (tag >= 0 && tag <= 2) ? static_cast<TDeviceType>(tag) : dtDesktop;
}

// Does nothing for a null audit. Otherwise it fills the server address from the account's HostName
// and the organisation from Company, then refreshes the last-sync line.
void TSetupPanel::ShowAccountInfo(TAuditObj *audit)
{
  if (!audit)
    return;
  larkspenurllabel->setText(audit->Account().HostName);
  licensedtoorganization->setText(audit->Company());
  ShowLastSync();
}

void TSetupPanel::ShowLastSync()
{
  try {
    double last = 0;
    {
      TMemIniFile ini(ConfigurationFilePath(), TMemIniFile::iaReadOnly);
      last = PelmoSettings::Read(ini, PelmoSettings::Key::LastSync);
    }
    const TLastSyncText t = LastSyncText(last, Now());
    lastsynclabel->setText(t.Text);
    // The colour goes into the style sheet for display and into a "textColor" property, so it can
    // be read back without parsing the style sheet.
    lastsynclabel->setStyleSheet(QStringLiteral("color: %1;").arg(t.Color.name()));
    lastsynclabel->setProperty("textColor", t.Color);
  } catch (...) {
    // the label stays as it was
  }
}
