// Tmain: creation, start-up, shutdown, pages and drawers.
#include "app/ruvomain.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <typeinfo>
#include "foundation/AppVersion.h"
#include "foundation/datetimeunit.h"
#include "foundation/pelmo.device.detection.h"
#include "foundation/ruvogetvariableunit.h"
#include "foundation/textfileunit.h"
#include "model/ruvoobjectunit.h"
#include "net/ruvocallhomeunit.h"
#include "net/ruvodevicecodeauthunit.h"
#include "net/ruvosyncthreadunit.h"
#include "screens/auditstosync.h"
#include "screens/drawer.h"
#include "screens/homepage.h"
#include "screens/infopages.h"
#include "screens/loggrid.h"
#include "screens/newauditpanel.h"
#include "screens/screenkit.h"
#include "screens/setuppanel.h"
#include "screens/signinpage.h"

namespace {
// "Operation: ErrorClass: message" for the start-up log.
QString StartupError(const QString &operation, const std::exception &e)
{
  // The class part is whatever typeid reports for the thrown type, which depends on the compiler
  // and may be a mangled name, so the log reads e.g. "Tmain.FormCreate: TSyncObj.Create: <type
  // name>: <what()>". The message is decoded as local 8-bit.
  QString cls = QString::fromLatin1(typeid(e).name());
  return operation + QStringLiteral(": ") + cls + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
}

// The device type the window lays audits out for: phone on a phone (or with
// --phone), tablet on any other device.
TDeviceType WindowDeviceType()
{
  // Only the detected device and the command-line flag decide; the type stored in the account
  // plays no part, so SetAuditDeviceType can compare the stored value against this one.
  const bool phone = DetectDeviceType() == dtPhone || QApplication::arguments().contains(QStringLiteral("--phone"));
  return phone ? dtPhone : dtTablet;
}

// Runs one start-up step and writes any exception to the start-up log instead of letting it leave
// the constructor. A failed step leaves its unique_ptr empty while the window is still built,
// which is why later code checks fAuditObj and fDeviceCodeAuth for null.
template <typename F>
void Guarded(const QString &operation, F &&step)
{
  try {
    step();
  } catch (const std::exception &e) {
    WriteStartupLog(StartupError(operation, e));
  } catch (...) {
    WriteStartupLog(operation + QStringLiteral(": unknown: unknown error"));
  }
}
}  // namespace

Tmain::Tmain(QWidget *parent) : QMainWindow(parent)
{
  setObjectName(QStringLiteral("main"));
  setWindowTitle(GetVariable(15));
  screenkit::InstallApplicationStyle();
  fPool.setMaxThreadCount(3);

  // The steps run in this order because the call-home step below hands over fAuditObj.get(), which
  // is null if this step failed.
  Guarded(QStringLiteral("Tmain.FormCreate: TAuditObj.Create"), [this] {
    // created with the window's device type, which FormShow stores anyway: a
    // start that changes nothing does not write pelmo.ini
    fAuditObj = std::make_unique<TAuditObj>(TAuditObjRole::Device, WindowDeviceType());
  });
  Guarded(QStringLiteral("Tmain.FormCreate: TSyncObj.Create"), [this] { fSyncObj = std::make_unique<TSyncObj>(); });
  Guarded(QStringLiteral("Tmain.FormCreate: TDeviceCodeAuth.Create"), [this] {
    fDeviceCodeAuth = std::make_unique<TDeviceCodeAuth>();
    // The request runs on a pool task: its two events are handed to this thread.
    fDeviceCodeAuth->SetOnCodeReceived([this](TDeviceCodeAuth *, const TDeviceCodeRecord &rec) {
      // The record is captured by value so it outlives the callback. The queued call runs on the
      // window's thread, and with this as its context it is dropped if the window is destroyed
      // first.
      QMetaObject::invokeMethod(this, [this, rec] { OnDeviceCodeReceived(rec); }, Qt::QueuedConnection);
    });
    fDeviceCodeAuth->SetOnError([this](TDeviceCodeAuth *, const QString &msg) {
      // The message is copied into the queued lambda, just as the code record is above.
      QMetaObject::invokeMethod(this, [this, msg] { OnDeviceCodeError(msg); }, Qt::QueuedConnection);
    });
    // The poll loop already hands its status to this thread.
    fDeviceCodeAuth->SetOnStatusChanged([this](TDeviceCodeAuth *, TDeviceCodeStatus status, const TTokenRecord &token) {
      // Called directly: no queued hop here, unlike the two callbacks above.
      OnDeviceCodeStatusChanged(status, token);
    });
  });
  Guarded(QStringLiteral("Tmain.FormCreate: TCallHomeThread.Create"),
          [this] { fCallHomeThread = std::make_unique<TCallHomeThread>(fAuditObj.get()); });
  // This must follow the creation of fAuditObj. If that failed, the field keeps its default
  // mmFour_Moments_Method.
  NoteConfiguredMomentMethod();
  BuildWindow();
  BuildActions();
}

Tmain::~Tmain()
{
  // Stopped first so that no connection tick fires while the members below are being torn down.
  orvantaServerConnectionTimer->stop();
  if (fAuditScreen)
    delete fAuditScreen.data();  // before the session it works on
  // The call-home thread was given fAuditObj's pointer, so it goes before fAuditObj is reset.
  fCallHomeThread.reset();
  if (fDeviceCodeAuth)
    fDeviceCodeAuth->StopPolling();
  fPool.waitForDone();  // a sync or a mail still running ends first
  fDeviceCodeAuth.reset();
  // This line logs through fAuditObj, so it has to come before fAuditObj.reset().
  AddLogLine(GetVariable(2) + QStringLiteral(" Shutdown"));
  fAuditObj.reset();
  fSyncObj.reset();
}

void Tmain::BuildWindow()
{
  auto *central = new QWidget(this);
  central->setObjectName(QStringLiteral("central"));
  auto *layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  syncinprogress = new QProgressBar(central);
  syncinprogress->setObjectName(QStringLiteral("syncinprogress"));
  // Minimum and maximum both 0 make QProgressBar show an indeterminate busy animation instead of a
  // percentage.
  syncinprogress->setRange(0, 0);  // a busy indicator
  syncinprogress->setTextVisible(false);
  syncinprogress->setFixedHeight(4);
  syncinprogress->setAccessibleName(tr("Sync in progress"));
  syncinprogress->hide();
  layout->addWidget(syncinprogress);
  ruvostatus = new QStackedWidget(central);
  ruvostatus->setObjectName(QStringLiteral("ruvostatus"));
  // A stretch of 1 gives the page stack all the height left over after the 4-pixel progress bar.
  layout->addWidget(ruvostatus, 1);
  setCentralWidget(central);

  // The sign-in and home pages now; the other pages and the drawers' contents on first use.
  fLogin = new TSignInPage(ruvostatus);
  fHome = new THomePage(ruvostatus);
  ruvostatus->addWidget(fLogin);
  ruvostatus->addWidget(fHome);

  // The three drawers are children of the central widget, not pages of the stack, so they open
  // over whichever page is showing.
  newAuditPopup = new TDrawer(QStringLiteral("newAuditPopup"), TDrawer::dsLeft, central);
  splitview = new TDrawer(QStringLiteral("splitview"), TDrawer::dsLeft, central);
  setuppopup = new TDrawer(QStringLiteral("setuppopup"), TDrawer::dsRight, central);

  orvantaServerConnectionTimer = new QTimer(this);
  orvantaServerConnectionTimer->setObjectName(QStringLiteral("orvantaServerConnectionTimer"));
  // Every 5 seconds. PageChanged starts and stops the timer; nothing here starts it.
  orvantaServerConnectionTimer->setInterval(5000);

  // sign-in page
  connect(fLogin, &TSignInPage::loginDetailsUpdated, this, &Tmain::LoginDetailsUpdated);
  connect(fLogin, &TSignInPage::passwordKey, this, [this] { resetcount = 0; });
  // Enter in the password field and the login button both zero resetcount before they run the same
  // sign-in as the initial-sync button.
  connect(fLogin, &TSignInPage::passwordEnter, this, [this] {
    resetcount = 0;
    initalSyncButtonClick();
  });
  connect(fLogin, &TSignInPage::urlDoubleClicked, this, &Tmain::loginurlDblClick);
  connect(fLogin->viewPassword, &QAction::triggered, this, &Tmain::viewPasswordClick);
  connect(fLogin->LoginButton, &QPushButton::clicked, this, [this] {
    resetcount = 0;
    initalSyncButtonClick();
  });
  connect(fLogin->initalSyncButton, &QToolButton::clicked, this, &Tmain::initalSyncButtonClick);
  connect(fLogin->registerdevice, &QPushButton::clicked, this, &Tmain::RequestDeviceCodeClick);
  connect(fLogin->cancelbutton, &QPushButton::clicked, this, &Tmain::CancelDeviceCodeClick);
  // Each press flips between the two modes. ApplyLoginMode's default storeDefault of true means
  // the toggle also stores the password default.
  connect(fLogin->usepasswordbutton, &QPushButton::clicked, this,
          [this] { ApplyLoginMode(fLoginMode == lmPassword ? lmDeviceCode : lmPassword); });
  connect(fLogin->ruvoversion, &QPushButton::clicked, this, &Tmain::ruvoversionClick);
  connect(orvantaServerConnectionTimer, &QTimer::timeout, this, &Tmain::ConnectionTimerTick);
  // Every page switch goes through PageChanged, which keeps the connection timer tied to the
  // sign-in page.
  connect(ruvostatus, &QStackedWidget::currentChanged, this, &Tmain::PageChanged);

  // home page and drawers
  connect(fHome->openMenu, &QToolButton::clicked, this, [this] { OpenDrawer(setuppopup); });
  connect(fHome->quicknew, &QToolButton::clicked, this, [this] { OpenDrawer(newAuditPopup); });
  connect(fHome->Show, &QToolButton::clicked, this, [this] { OpenDrawer(splitview); });
  connect(fHome->helpButton, &QToolButton::clicked, this, &Tmain::helpButtonClick);
  connect(fHome, &THomePage::resumeRequested, this, &Tmain::ResumeSession);
  connect(fHome, &THomePage::discardRequested, this, &Tmain::DiscardSession);
  // A deferred path stays in fDeferredRecoveries for the life of the window, so the refreshed list
  // skips it until the next start.
  connect(fHome, &THomePage::laterRequested, this, [this](const QString &path) {
    fDeferredRecoveries << path;
    ShowRecoverableSessions();
  });
  // a drawer's content is built as it opens for the first time
  connect(newAuditPopup, &TDrawer::aboutToOpen, this, &Tmain::newAuditPopupShown);
  // Calling AuditsToSyncPanel() here builds the panel and loads its list the first time the drawer
  // opens. Any earlier selection is cleared on each opening.
  connect(splitview, &TDrawer::aboutToOpen, this, [this] {
    fHome->toolbarspacer->setVisible(fHome->Show->isVisible());
    AuditsToSyncPanel()->auditstosynclist->clearSelection();
  });
  connect(setuppopup, &TDrawer::aboutToOpen, this, &Tmain::setuppopupStartShowing);

  setMinimumSize(420, 560);
}

// ---- pages and drawer contents built on first use ----

TSummaryPage *Tmain::SummaryPage()
{
  // Built on the first call and appended to the stack; every later call returns the same page.
  if (!fSummary) {
    fSummary = new TSummaryPage(ruvostatus);
    ruvostatus->addWidget(fSummary);
    connect(fSummary->auditSummaryBackButton, &QPushButton::clicked, this, &Tmain::auditSummaryBackButtonClick);
  }
  return fSummary;
}

THelpPage *Tmain::HelpPage()
{
  if (!fHelp) {
    fHelp = new THelpPage(ruvostatus);
    ruvostatus->addWidget(fHelp);
    // The help page reuses the summary's back handler, which releases the summary's browser only
    // when the summary exists and then shows the home page.
    connect(fHelp->helpBackButton, &QPushButton::clicked, this, &Tmain::auditSummaryBackButtonClick);
  }
  return fHelp;
}

TSystemLogPage *Tmain::LogsPage()
{
  if (!fLogs) {
    fLogs = new TSystemLogPage(ruvostatus);
    ruvostatus->addWidget(fLogs);
    connect(fLogs->LogBackButton, &QPushButton::clicked, this, &Tmain::LogBackButtonClick);
    connect(fLogs->ClearLogButton, &QPushButton::clicked, this, &Tmain::ClearLogButtonClick);
  }
  return fLogs;
}

TNewAuditPanel *Tmain::NewAuditPanel()
{
  if (!fNewAudit) {
    // Created without a parent and handed to the drawer with SetContent. Its close request closes
    // the drawer, and its start request starts the audit.
    fNewAudit = new TNewAuditPanel;
    newAuditPopup->SetContent(fNewAudit);
    connect(fNewAudit, &TNewAuditPanel::closeRequested, newAuditPopup, &TDrawer::Close);
    connect(fNewAudit, &TNewAuditPanel::startRequested, this, &Tmain::startAuditClick);
  }
  return fNewAudit;
}

TAuditsToSyncPanel *Tmain::AuditsToSyncPanel()
{
  if (!fAuditsToSync) {
    fAuditsToSync = new TAuditsToSyncPanel;
    splitview->SetContent(fAuditsToSync);
    connect(fAuditsToSync, &TAuditsToSyncPanel::syncRequested, this, &Tmain::syncButtonClick);
    connect(fAuditsToSync, &TAuditsToSyncPanel::summaryRequested, this, &Tmain::ShowAuditSummary);
    connect(fAuditsToSync, &TAuditsToSyncPanel::restoreRequested, this, &Tmain::RestoreAudit);
    connect(fAuditsToSync, &TAuditsToSyncPanel::deleteRequested, this, &Tmain::DeleteAudit);
    // Settings recorded before the panel existed are applied now, so a panel built late matches
    // the current state.
    fAuditsToSync->syncButton->setEnabled(fSyncButtonEnabled);
    fAuditsToSync->SetAllowDelete(fAllowDelete);
    if (fRestoreHidden)
      fAuditsToSync->restore->hide();
    // This comes after fAuditsToSync is assigned; otherwise LoadAuditsToSync would see no panel
    // and leave the new list empty.
    LoadAuditsToSync();
  }
  return fAuditsToSync;
}

TSetupPanel *Tmain::SetupPanel()
{
  if (!fSetup) {
    fSetup = new TSetupPanel;
    setuppopup->SetContent(fSetup);
    connect(fSetup, &TSetupPanel::doneRequested, this, &Tmain::doneButtonClick);
    connect(fSetup, &TSetupPanel::logoutRequested, this, &Tmain::LogoutClick);
    connect(fSetup->SyncLog, &TLogGrid::sendRequested, this, &Tmain::sendtologbuttonClick);
    fSetup->SetAboutTexts(GetVariable(17), QStringLiteral("tel : ") + GetVariable(19),
                          QStringLiteral("Version ") + GetAppVersion(),
                          GetVariable(8) + QLatin1Char('\n') + GetVariable(9) + QLatin1Char('\n') + GetVariable(10) +
                              QLatin1Char(' ') + GetVariable(13) + QLatin1Char('\n') + GetVariable(14),
                          GetVariable(22), GetVariable(20));
    // Fills the account details into the newly built panel.
    ShowAccountInfo();
  }
  return fSetup;
}

// The sync button of the audits-to-sync panel (kept for the panel until it is built).
void Tmain::SetSyncButtonEnabled(bool enabled)
{
  // Stored even while the panel does not exist yet, because the F5 action and OfferImmediateSync
  // read this field rather than the button.
  fSyncButtonEnabled = enabled;
  if (fAuditsToSync)
    fAuditsToSync->syncButton->setEnabled(enabled);
}

void Tmain::BuildActions()
{
  resetapplication = new QAction(tr("Factory Reset"), this);
  resetapplication->setObjectName(QStringLiteral("resetapplication"));
  resetapplication->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  // The reset belongs to the sign-in page, like the five-click gesture.
  connect(resetapplication, &QAction::triggered, this, [this] {
    // The shortcut does nothing on any page other than sign-in.
    if (ruvostatus->currentWidget() == fLogin)
      AskFactoryReset();
  });
  actionssystemlog = new QAction(tr("System Log"), this);
  actionssystemlog->setObjectName(QStringLiteral("actionssystemlog"));
  actionssystemlog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  connect(actionssystemlog, &QAction::triggered, this, &Tmain::actionssystemlogExecute);
  syncaction = new QAction(tr("Sync"), this);
  syncaction->setObjectName(QStringLiteral("syncaction"));
  syncaction->setShortcut(QKeySequence(Qt::Key_F5));
  connect(syncaction, &QAction::triggered, this, [this] {
    // F5 is the sync button: only where and when the button could be pressed.
    if (ruvostatus->currentWidget() == fHome && fSyncButtonEnabled && splitview->isEnabled())
      syncButtonClick();
  });
  addActions({resetapplication, actionssystemlog, syncaction});
}

void Tmain::showEvent(QShowEvent *event)
{
  QMainWindow::showEvent(event);
  // Spontaneous show events come from the window system, for example on a restore after
  // minimizing. Only a program-driven show while fIsStartup is still set runs FormShow.
  if (!event->spontaneous() && fIsStartup)
    FormShow();
}

void Tmain::FormShow()
{
  try {
    if (fIsStartup) {
      ApplicationInitialization();
      // Disabled first, so the button stays off if CanAudit throws; the empty catch swallows that.
      fHome->quicknew->setEnabled(false);
      try {
        fHome->quicknew->setEnabled(fAuditObj && fAuditObj->CanAudit());
      } catch (...) {
      }
      // fIsStartup is cleared only after initialization returns. If ApplicationInitialization
      // throws a std::exception, the outer catch logs it, fIsStartup stays true, and the next
      // non-spontaneous show tries again.
      fAuditType = 0;
      fIsStartup = false;
    }
    // false: at start-up the mode is stored only when it differs from the one already saved.
    ApplyLoginMode(LoadLoginMode(), false);
    ShowConfigFormat();
    fConnectionCheckRunning = false;
    syncinprogress->hide();
    fLogin->loginlabel->show();
    const bool tokenValid = fDeviceCodeAuth && fDeviceCodeAuth->IsTokenValid();
    // With a valid token the drawers keep their state and the sign-in page is not forced.
    if (!tokenValid)
      DisableDrawers();
    fLogin->slogan->setText(GetVariable(22));
    fHome->dunmarkProduct->setText(GetVariable(22));
    fLogin->appversion->setText(QStringLiteral("Version ") + GetAppVersion());
    SetAuditDeviceType();
    if (!tokenValid)
      ShowPage(fLogin);
    splitview->SetDrawerWidth(300);
    // The setup and new-audit drawers get at least 375 pixels or a third of the window width. The
    // audits drawer stays at a fixed 300.
    setuppopup->SetDrawerWidth(DrawerWidth(375));
    newAuditPopup->SetDrawerWidth(DrawerWidth(375));
    LoadAuditsToSync();
    ShowAccountInfo();
    // The initial-sync button shows only while no company is set, or never if the session object
    // failed to build.
    fLogin->initalSyncButton->setVisible(fAuditObj && fAuditObj->Company().isEmpty());
    if (fAuditObj) {
      fLogin->loginurl->setText(fAuditObj->Account().HostName);
      // The auditor is looked up from the typed user name. The field then shows that auditor's
      // name, or is cleared when there is none.
      TObserverObj *auditor = fAuditObj->GetCurrentAuditor(fLogin->loginusername->text());
      fLogin->loginusername->setText(auditor ? auditor->Name() : QString());
    }
    fLogin->ruvoversion->setText(QStringLiteral("dunmark ") + GetVariable(20));
    LoginDetailsUpdated();
    // Red until the connection check reports otherwise.
    fLogin->SetIndicatorColor(QColor(0xFF, 0x00, 0x00));
    try {
      fAllowDelete = fAuditObj && fAuditObj->GetOptions().AllowDelete;
      if (fAuditsToSync)
        fAuditsToSync->SetAllowDelete(fAllowDelete);
    } catch (...) {
    }
    AddLogLine(GetVariable(15) + QStringLiteral(" Startup"));
    StartConnectionCheck();
    // Starts the connection timer when the sign-in page is current and stops it otherwise.
    PageChanged();  // the connection timer runs while the sign-in page shows
  } catch (const std::exception &e) {
    WriteStartupLog(StartupError(QStringLiteral("Tmain.FormShow"), e));
  }
}

void Tmain::ShowPage(QWidget *page)
{
  ruvostatus->setCurrentWidget(page);
  PageChanged();
}

void Tmain::PageChanged()
{
  // The connection check runs exactly while the sign-in page is shown.
  if (ruvostatus->currentWidget() == fLogin) {
    // The isActive test keeps a repeated call from restarting the timer, which would push the next
    // 5-second tick back each time.
    if (!orvantaServerConnectionTimer->isActive())
      orvantaServerConnectionTimer->start();
  } else {
    orvantaServerConnectionTimer->stop();
  }
}

void Tmain::ShowStatusPage()
{
  ShowPage(fHome);
  EnableDrawers();
  ShowRecoverableSessions();
  fHome->quicknew->setFocus();
}

void Tmain::EnableDrawers()
{
  for (TDrawer *d : {setuppopup, newAuditPopup, splitview})
    d->setEnabled(true);
  for (QToolButton *b : {fHome->openMenu, fHome->Show})
    b->setEnabled(true);
}

void Tmain::DisableDrawers()
{
  // Disabling also closes each drawer, so none stays open over the sign-in page.
  for (TDrawer *d : {setuppopup, newAuditPopup, splitview}) {
    d->setEnabled(false);
    d->Close();
  }
  for (QToolButton *b : {fHome->openMenu, fHome->Show})
    b->setEnabled(false);
}

void Tmain::OpenDrawer(TDrawer *drawer)
{
  // Opening one drawer closes the other two, so at most one is open at a time.
  for (TDrawer *d : {setuppopup, newAuditPopup, splitview})
    if (d != drawer)
      d->Close();
  drawer->Open();
}

void Tmain::ShowConfigFormat()
{
  if (!fAuditObj)
    return;
  const TConfigFormat format = fAuditObj->ConfigFormat();
  // The pill shows only for the legacy configuration format.
  fHome->configFormatPill->setVisible(format == cfLegacy);
  // The format's caption is also written to the session log as a pair named Sync.
  fAuditObj->AddLogPair(QStringLiteral("Sync"), EnumCaption(EnumName(format), QStringLiteral("_"), QStringLiteral(" "), 2));
}

void Tmain::SetAuditDeviceType()
{
  if (!fAuditObj)
    return;
  TAccountRec account = fAuditObj->Account();
  const TDeviceType type = WindowDeviceType();
  // Comparing first means a start on the same kind of device leaves the account unchanged.
  if (account.AuditDeviceType == type)
    return;  // nothing changed: pelmo.ini is not written again
  account.AuditDeviceType = type;
  // When pelmo.ini already exists the account is stored with SetAccount; otherwise
  // SetAccountNoSave updates it without creating the file.
  if (QFile::exists(ConfigurationFilePath()))
    fAuditObj->SetAccount(account);
  else
    fAuditObj->SetAccountNoSave(account);  // a first start writes no pelmo.ini
}

int Tmain::DrawerWidth(int minimum) const
{
  // Example: a 1500-pixel-wide window gives 500, while a 900-pixel one gives 300, so the minimum
  // of 375 wins.
  return qMax(minimum, width() / 3);
}

void Tmain::NoteConfiguredMomentMethod()
{
  // The moment method the configuration load derived; every new audit starts with it.
  if (fAuditObj)
    fConfiguredMomentMethod = fAuditObj->MomentMethod();
}

void Tmain::AddLogLine(const QString &message)
{
  // The line goes through AddSyncLog together with the session object, which may be null if its
  // creation failed.
  AddSyncLog(fAuditObj.get(), message);
}
