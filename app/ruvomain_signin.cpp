// Tmain: sign-in by password (on line or off line) or device code, the
// threaded sync, the connection check, logout and the factory reset.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include "app/ruvomain.h"
#include "foundation/inifile.h"
#include "foundation/pelmosettings.h"
#include "foundation/ruvodeviceunit.h"
#include "foundation/ruvogetvariableunit.h"
#include "foundation/textfileunit.h"
#include "model/ruvoobjectunit.h"
#include "model/ruvopasswordencryptionunit.h"
#include "net/ruvocallhomeunit.h"
#include "net/ruvodevicecodeauthunit.h"
#include "net/ruvosyncthreadunit.h"
#include "screens/auditstosync.h"
#include "screens/drawer.h"
#include "screens/homepage.h"
#include "screens/loggrid.h"
#include "screens/screenkit.h"
#include "screens/setuppanel.h"
#include "screens/signinpage.h"

namespace {
// Indicator colours: red after a failed check or a reset, green when the server answered, and
// orange when no host is configured.
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kGreen(0x72, 0xB6, 0x54);
const QColor kOrange(0xFF, 0xA5, 0x00);

QString NormalizeServerURL(const QString &text)
{
  if (text.isEmpty() || text.contains(QStringLiteral("://")))
    return text;
  return QStringLiteral("https://") + text;
}
}  // namespace

void Tmain::ApplicationInitialization()
{
  try {
    if (fDeviceCodeAuth) {
      fDeviceCodeAuth->LoadToken(ConfigurationFilePath());
      // A valid stored token skips the sign-in page. The token's host replaces the account's host
      // only when it is non-empty and different, so an unchanged host triggers no account save.
      if (fDeviceCodeAuth->IsTokenValid() && fAuditObj) {
        TAccountRec account = fAuditObj->Account();
        const QString host = fDeviceCodeAuth->HostName();
        if (!host.isEmpty() && host != account.HostName) {
          account.HostName = host;
          fAuditObj->SetAccount(account);
        }
        if (fCallHomeThread)
          fCallHomeThread->SetCorporationID(fDeviceCodeAuth->Token().CorporationID);
        ShowStatusPage();
        AddLogLine(QStringLiteral("Auto-login via device token."));
        // The token is valid here, so ExecuteThreadedSync chooses the bearer sync.
        ExecuteThreadedSync();
        return;
      }
    }
    ShowPage(fLogin);
  } catch (const std::exception &e) {
    WriteStartupLog(QStringLiteral("Tmain.ApplicationInitialization: std::exception: ") + QString::fromLocal8Bit(e.what()));
    ShowPage(fLogin);
  }
}

// ---- login mode ----

TLoginMode Tmain::LoadLoginMode() const
{
  const QString path = ConfigurationFilePath();
  // A missing file or a missing key reads as password mode. Only a stored 0 selects device code,
  // and any other number means password.
  if (!QFile::exists(path))
    return lmPassword;
  TMemIniFile ini(path, TMemIniFile::iaReadOnly);
  if (!PelmoSettings::Exists(ini, PelmoSettings::Key::LoginMode))
    return lmPassword;
  return PelmoSettings::Read(ini, PelmoSettings::Key::LoginMode) == 0 ? lmDeviceCode : lmPassword;
}

void Tmain::SaveLoginMode(bool storeDefault)
{
  // Written only when it changes: a start-up neither rewrites pelmo.ini nor
  // takes its lock file.
  const auto &key = PelmoSettings::Key::LoginMode;
  {
    // The read-only instance lives only in this scope, so it is destroyed before the writable one
    // is created. It decides whether a write is needed at all.
    TMemIniFile ini(ConfigurationFilePath(), TMemIniFile::iaReadOnly);
    if (PelmoSettings::Exists(ini, key) && PelmoSettings::Read(ini, key) == static_cast<int>(fLoginMode))
      return;
    if (!ini.FileExisted() && fLoginMode == lmPassword)
      return;  // no file yet and the default mode: nothing to keep
    // For example, a file without the key in password mode returns here on start-up, but with
    // storeDefault set it falls through and writes the mode explicitly.
    if (!storeDefault && !PelmoSettings::Exists(ini, key) && fLoginMode == lmPassword)
      return;  // no key reads as the default mode: a start-up has nothing to write
  }
  TMemIniFile ini(ConfigurationFilePath());
  PelmoSettings::Write(ini, key, static_cast<int>(fLoginMode));
  ini.UpdateFile();
}

void Tmain::ApplyLoginMode(TLoginMode mode, bool storeDefault)
{
  fLoginMode = mode;
  const bool password = mode == lmPassword;
  // Username, password and LoginButton are visible only in password mode, and registerdevice only
  // in device-code mode. initalSyncButton is hidden for device code but never shown again here.
  for (QWidget *w : std::initializer_list<QWidget *>{fLogin->loginusername, fLogin->loginpassword, fLogin->LoginButton})
    w->setVisible(password);
  if (!password)
    fLogin->initalSyncButton->hide();
  fLogin->registerdevice->setVisible(!password);
  // Any device code still on display is dropped, along with its cancel button, whichever mode is
  // chosen.
  fLogin->cancelbutton->hide();
  fLogin->authcodelabel->hide();
  fLogin->authcodelabel->clear();
  fLogin->usepasswordbutton->show();
  fLogin->usepasswordbutton->setText(password ? tr("Use Device Code Instead") : tr("Use Password Instead"));
  fLogin->usepasswordbutton->setAccessibleName(fLogin->usepasswordbutton->text());
  fLogin->loginurl->show();
  fLogin->loginlabel->clear();
  // A failure to store the mode is swallowed, so switching modes still updates the page.
  try {
    SaveLoginMode(storeDefault);
  } catch (...) {
  }
}

// ---- the sign-in fields ----

void Tmain::LoginDetailsUpdated()
{
  const bool complete = fLogin->LoginDetailsComplete();
  // Both sign-in buttons need complete details and no running sync. Zeroing resetcount means
  // typing breaks the five-click reset gesture.
  fLogin->LoginButton->setEnabled(complete && !fSyncRunning);
  fLogin->initalSyncButton->setEnabled(complete && !fSyncRunning);
  resetcount = 0;
}

void Tmain::CompleteLoginURL()
{
  const QString text = fLogin->loginurl->text();
  // Only text that IsURL rejects is rewritten.
  if (!IsURL(text))
    fLogin->loginurl->setText(NormalizeServerURL(text));
}

void Tmain::loginurlDblClick()
{
  const QString text = fLogin->loginurl->text();
  if (!text.isEmpty() && !text.contains(QStringLiteral("http")))
    fLogin->loginurl->setText(QStringLiteral("https://") + text.trimmed() + QLatin1Char('.') + GetVariable(21));
}

void Tmain::viewPasswordClick()
{
  // Passes false while the field is masked and true otherwise, so each click toggles the masking.
  fLogin->SetPasswordMasked(fLogin->loginpassword->echoMode() != QLineEdit::Password);
  resetcount = 0;
}

// ---- password sign-in and the threaded sync ----

void Tmain::initalSyncButtonClick()
{
  if (!fAuditObj)
    return;
  if (fSyncRunning)
    return;  // one sign-in at a time; the buttons already say a sync runs
  CompleteLoginURL();
  // The URL is normalized again whatever IsURL decided, so the host stored below carries a scheme
  // unless it is empty.
  fLogin->loginurl->setText(NormalizeServerURL(fLogin->loginurl->text()));
  TAccountRec account = fAuditObj->Account();
  account.HostName = fLogin->loginurl->text();
  fUsername = fLogin->loginusername->text();
  fPassword = fLogin->loginpassword->text();
  // Host and user are saved before the empty-field check, so they persist even when no sync
  // starts. A save failure is only logged and the sync still proceeds.
  try {
    fAuditObj->SetAccountNoSave(account);
    fAuditObj->SetCurrentLoggedInUser(fUsername);
    fAuditObj->SaveConfigurationSettings();
  } catch (const std::exception &e) {
    AddLogLine(QStringLiteral("Settings not saved: ") + QString::fromLocal8Bit(e.what()));
  }
  if (account.HostName.isEmpty() || fUsername.isEmpty() || fPassword.isEmpty())
    return;
  fHome->SetLogoDimmed(true);
  syncinprogress->show();
  // The wait text is written only while no device code is shown, so a visible code keeps its
  // instructions.
  if (!fLogin->authcodelabel->isVisible())
    fLogin->loginlabel->setText(QStringLiteral("Please Wait... Sync'ing with ") + GetVariable(15));
  fLogin->LoginButton->setEnabled(false);
  ExecuteThreadedSync();
}

void Tmain::ExecuteThreadedSync()
{
  if (!fAuditObj)
    return;
  // Never two syncs at once: a request while one runs is refused quietly.
  if (fSyncRunning)
    return;
  // Set on the GUI thread before the worker starts and cleared only in SyncResult, so a second
  // request cannot slip in between.
  fSyncRunning = true;
  ++fSyncsStarted;
  fLogin->LoginButton->setEnabled(false);
  fLogin->initalSyncButton->setEnabled(false);
  SetSyncButtonEnabled(false);
  fHome->quicknew->setEnabled(false);
  TAuditObj *audit = fAuditObj.get();
  TDeviceCodeAuth *auth = fDeviceCodeAuth.get();
  // The credentials are chosen now: a valid token means a bearer sync, otherwise the user and
  // password copied here are used. Later edits to the fields do not affect a running sync.
  const bool bearer = auth && auth->IsTokenValid();
  const QString user = fUsername, password = fPassword;
  QPointer<Tmain> self(this);
  fPool.start([self, audit, auth, bearer, user, password] {
    const TResultCode rc = bearer ? SyncAuditsBearer(audit, auth) : SyncAudits(audit, user, password);
    // The result is handed back to the GUI thread through a queued call. If the window is gone,
    // the result is dropped.
    if (self)
      QMetaObject::invokeMethod(self, [self, rc] { if (self) self->SyncResult(rc); }, Qt::QueuedConnection);
  });
}

void Tmain::SyncResult(TResultCode result)
{
  // Clearing the flag and refreshing first re-enables the buttons whatever the outcome.
  fSyncRunning = false;
  RefreshAfterSync();
  if (ruvostatus->currentWidget() == fLogin) {
    const QString name = fLogin->loginusername->text();
    const QString typed = fLogin->loginpassword->text();
    // On success the typed password is cached in encrypted form, and OfflineLogin later compares
    // against it.
    if (result == rcOK) {
      fAuditObj->SetAuditor(fAuditObj->FindAuditorIndexByUsername(name));
      fAuditObj->SetCurrentLoggedInUser(name);
      fAuditObj->CacheAuditorPassword(name, EncryptPassword(typed));
      try {
        fAuditObj->SaveConfigurationSettings();
      } catch (...) {
      }
      AddLogLine(QStringLiteral("User ") + name + QStringLiteral(" logged in."));
      fLogin->loginlabel->clear();
      ShowStatusPage();
    } else if (result == rcUnauthorized) {
      // A server rejection never falls back to offline login.
      DisableDrawers();
      fLogin->loginlabel->show();
      fLogin->loginlabel->setText(QStringLiteral("Login Failed. Check username and/or password."));
      AddLogLine(QStringLiteral("User ") + name + QStringLiteral(" login attempt failed (unauthorized)."));
    } else if (OfflineLogin(name, typed)) {
      AddLogLine(QStringLiteral("User ") + name + QStringLiteral(" logged in offline."));
      fLogin->loginlabel->clear();
      ShowStatusPage();
    } else {
      DisableDrawers();
      fLogin->loginlabel->show();
      fLogin->loginlabel->setText(result == rcNetworkError ? QStringLiteral("Unable to reach server. Offline login failed.")
                                                           : QStringLiteral("Login Failed. Check username and/or password."));
      AddLogLine(QStringLiteral("User ") + name + QStringLiteral(" login attempt failed."));
    }
  } else if (result != rcOK) {
    // Away from the sign-in page, only failures are reported: in lastsynclabel and the log. A
    // success changes neither.
    QString text;
    switch (result) {
    case rcUnauthorized:
      text = QStringLiteral("Sync failed: login no longer valid. Please sign in again.");
      break;
    case rcNetworkError:
      text = QStringLiteral("Sync failed: unable to reach ") + GetVariable(15) + QStringLiteral(". Audit saved and will retry.");
      break;
    default:
      text = QStringLiteral("Sync failed. Audit saved and will retry on next sync.");
      break;
    }
    SetupPanel()->lastsynclabel->setText(text);
    AddLogLine(QStringLiteral("Sync failed (") + EnumName(result) + QStringLiteral(")."));
  }
  // Emitted for every result, on any page, after the UI has been updated.
  emit syncFinished(result);
}

void Tmain::RefreshAfterSync()
{
  fHome->SetLogoDimmed(false);
  syncinprogress->hide();
  NoteConfiguredMomentMethod();
  LoadAuditsToSync();
  ShowConfigFormat();
  ShowAccountInfo();
  // New audits stay disabled unless the audit object reports it can audit.
  fHome->quicknew->setEnabled(fAuditObj && fAuditObj->CanAudit());
  SetSyncButtonEnabled(true);
  // Re-evaluates the sign-in buttons now that fSyncRunning is false, and zeroes resetcount.
  LoginDetailsUpdated();
  try {
    if (fSetup)  // a panel built later loads the log when it opens
      fSetup->SyncLog->LoadLogGrid(fAuditObj->Log());
  } catch (...) {
  }
}

bool Tmain::OfflineLogin(const QString &name, const QString &password)
{
  // Empty name or password, an unknown auditor or an auditor without a cached password all refuse
  // offline sign-in.
  if (!fAuditObj || name.isEmpty() || password.isEmpty())
    return false;
  TObserverObj *auditor = fAuditObj->GetAuditorByName(name);
  if (!auditor || auditor->Password().isEmpty())
    return false;
  // The comparison ignores letter case, so hashes differing only in case match.
  if (EncryptPassword(password).toUpper() != auditor->Password().toUpper())
    return false;
  fAuditObj->SetAuditor(fAuditObj->FindAuditorIndexByUsername(name));
  fAuditObj->SetCurrentLoggedInUser(name);
  try {
    fAuditObj->SaveConfigurationSettings();
  } catch (...) {
  }
  return true;
}

// ---- connection check ----

void Tmain::StartConnectionCheck()
{
  fLogin->loginurl->show();
  // The URL field is shown even when no check starts. A check already running, a missing sync
  // object or an empty URL start nothing.
  if (fLogin->loginurl->text().isEmpty() || !fSyncObj || fConnectionCheckRunning)
    return;
  fConnectionCheckRunning = true;
  // The handler is installed again before every check, so ConnectionCheckComplete runs for
  // whichever call started it.
  fSyncObj->SetOnConnectionCheckCompleteHandler(
      [this](TSyncObj *, const TConnectionStatus &status) { ConnectionCheckComplete(status); });
  fLogin->loginurl->setText(NormalizeServerURL(fLogin->loginurl->text()));
  fSyncObj->CheckLarkspenConnection(fLogin->loginurl->text());
}

void Tmain::ConnectionTimerTick()
{
  // The periodic check also needs the sign-in page to be current. Unlike StartConnectionCheck, it
  // sends the normalized URL without rewriting the field.
  if (fLogin->loginurl->text().isEmpty() || !fSyncObj || fConnectionCheckRunning ||
      ruvostatus->currentWidget() != fLogin)
    return;
  fConnectionCheckRunning = true;
  fSyncObj->SetOnConnectionCheckCompleteHandler(
      [this](TSyncObj *, const TConnectionStatus &status) { ConnectionCheckComplete(status); });
  fSyncObj->CheckLarkspenConnection(NormalizeServerURL(fLogin->loginurl->text()));
}

void Tmain::ConnectionCheckComplete(const TConnectionStatus &status)
{
  const QString host = status.Account.HostName;
  fLogin->loginurl->show();
  // The colour depends on the host in the returned status: empty gives orange, otherwise green or
  // red by status.
  if (host.isEmpty())
    fLogin->SetIndicatorColor(kOrange);
  else
    fLogin->SetIndicatorColor(status.ConnectedStatus == csOK ? kGreen : kRed);
  const bool complete = fLogin->LoginDetailsComplete();
  fLogin->LoginButton->setEnabled(complete && !fSyncRunning);
  // Initial sync additionally needs a successful connection, while LoginButton does not.
  fLogin->initalSyncButton->setEnabled(status.ConnectedStatus == csOK && complete && !fSyncRunning);
  QString message;
  // The loopback address is reported as not configured, although its colour follows the connection
  // status.
  if (host.isEmpty() || host == QStringLiteral("http://127.0.0.1"))
    message = GetVariable(2) + QStringLiteral(" Not Configured. Required URL/IP for ") + GetVariable(8);
  else if (status.ConnectedStatus == csOK)
    message = GetVariable(15) + QStringLiteral(" Server Connection Established.");
  else
    message = GetVariable(15) + QStringLiteral(" not responding, or the URL (") + host + QStringLiteral(") is incorrect.");
  // A sign-in in progress keeps its own text.
  if ((fLoginMode == lmPassword || !fLogin->authcodelabel->isVisible()) && !fSyncRunning &&
      fLogin->loginlabel->text() != message)
    fLogin->loginlabel->setText(message);
  // Cleared last, so the next timer tick can start another check.
  fConnectionCheckRunning = false;
}

// ---- device code ----

void Tmain::RequestDeviceCodeClick()
{
  if (!fAuditObj || !fDeviceCodeAuth)
    return;
  CompleteLoginURL();
  // Stops any polling from an earlier request before asking again.
  fDeviceCodeAuth->StopPolling();
  fLogin->loginlabel->show();
  fLogin->loginlabel->setText(QStringLiteral("Requesting device code..."));
  ShowDeviceCodeWaiting();
  const QString host = fLogin->loginurl->text();
  const QString name = DeviceIdentity(fAuditObj.get());
  TDeviceCodeAuth *auth = fDeviceCodeAuth.get();
  // The request runs on a pool thread, and polling starts only when it succeeds. Code, error and
  // status reach the OnDeviceCode handlers.
  fPool.start([auth, host, name] {
    if (auth->RequestDeviceCode(host, name, QStringLiteral("Windows"), QStringLiteral("tablet")))
      auth->StartPolling();
  });
}

void Tmain::CancelDeviceCodeClick()
{
  if (fDeviceCodeAuth)
    fDeviceCodeAuth->StopPolling();
  ResetDeviceCodeUI();
  fLogin->loginlabel->clear();
}

void Tmain::OnDeviceCodeReceived(const TDeviceCodeRecord &code)
{
  // The code is also set as the accessible name, so screen readers announce it.
  fLogin->authcodelabel->setText(code.DeviceCode);
  fLogin->authcodelabel->setAccessibleName(tr("Device code %1").arg(code.DeviceCode));
  fLogin->authcodelabel->show();
  fLogin->loginlabel->show();
  fLogin->loginlabel->setText(QStringLiteral("Give this code to your administrator to approve this device."));
}

void Tmain::OnDeviceCodeError(const QString &message)
{
  ResetDeviceCodeUI();
  fLogin->loginlabel->show();
  fLogin->loginlabel->setText(message);
}

void Tmain::OnDeviceCodeStatusChanged(TDeviceCodeStatus status, const TTokenRecord &token)
{
  switch (status) {
  case dcsApproved: {
    // The token is saved first, so a restart signs in through ApplicationInitialization even if
    // the sync below fails.
    fDeviceCodeAuth->SaveToken(ConfigurationFilePath());
    fLogin->authcodelabel->hide();
    fLogin->authcodelabel->clear();
    fLogin->loginlabel->setText(QStringLiteral("Device approved!"));
    AddLogLine(QStringLiteral("Device authorized via device code flow."));
    TAccountRec account = fAuditObj->Account();
    account.HostName = fDeviceCodeAuth->HostName();
    fAuditObj->SetAccount(account);
    if (fCallHomeThread)
      fCallHomeThread->SetCorporationID(token.CorporationID);
    // Deleting a null pointer does nothing. Any earlier pending timer is removed, so only one
    // DeviceApproved runs per approval.
    delete fDeviceApprovedTimer.data();
    fDeviceApprovedTimer = new QTimer(this);
    fDeviceApprovedTimer->setSingleShot(true);
    // The sync starts 100 ms later from the event loop, after this status callback has returned.
    fDeviceApprovedTimer->setInterval(100);
    connect(fDeviceApprovedTimer, &QTimer::timeout, this, &Tmain::DeviceApproved);
    fDeviceApprovedTimer->start();
    break;
  }
  case dcsExpired:
    ResetDeviceCodeUI();
    fLogin->loginlabel->setText(QStringLiteral("Code expired. Tap Register Device to try again."));
    break;
  case dcsRevoked:
    ResetDeviceCodeUI();
    fLogin->loginlabel->setText(QStringLiteral("Device access was revoked by administrator."));
    break;
  case dcsDenied:
    ResetDeviceCodeUI();
    fLogin->loginlabel->setText(QStringLiteral("Device authorization was denied."));
    break;
  // Any other status leaves the page as it is.
  default:
    break;
  }
}

void Tmain::DeviceApproved()
{
  // The timer is the sender of the running timeout, so it is released with deleteLater rather than
  // deleted here.
  if (fDeviceApprovedTimer)
    fDeviceApprovedTimer->deleteLater();
  fDeviceApprovedTimer = nullptr;
  ShowStatusPage();
  ExecuteThreadedSync();
}

void Tmain::ShowDeviceCodeWaiting()
{
  fLogin->registerdevice->hide();
  fLogin->cancelbutton->show();
  fLogin->authcodelabel->show();
  fLogin->usepasswordbutton->hide();
  fLogin->cancelbutton->setFocus();
}

void Tmain::ResetDeviceCodeUI()
{
  fLogin->cancelbutton->hide();
  fLogin->authcodelabel->hide();
  fLogin->authcodelabel->clear();
  fLogin->registerdevice->show();
  fLogin->usepasswordbutton->show();
}

// ---- logout and factory reset ----

void Tmain::LogoutClick()
{
  setuppopup->Close();
  fDeferredRecoveries.clear();  // the next sign-in offers them again
  ShowPage(fLogin);
  // Fields disabled elsewhere are enabled again. The password is cleared, while username and URL
  // are kept for the next sign-in.
  for (QLineEdit *e : {fLogin->loginusername, fLogin->loginpassword, fLogin->loginurl})
    e->setEnabled(true);
  fLogin->loginpassword->clear();
  fLogin->loginlabel->clear();
  fLogin->authcodelabel->clear();
  if (fDeviceCodeAuth)
    fDeviceCodeAuth->ClearToken(ConfigurationFilePath());
  DisableDrawers();
  // The mode is reloaded from the file, discarding an unsaved switch.
  ApplyLoginMode(LoadLoginMode());
  fLogin->loginusername->setFocus();
}

void Tmain::ruvoversionClick()
{
  ++resetcount;
  // Counting from 0, the fifth consecutive click triggers the reset. Typing or toggling the
  // password view in between sets the count back to 0.
  if (resetcount > 4) {
    resetcount = 0;
    AskFactoryReset();
  }
}

// The five-click gesture and Ctrl+R ask the same question; with audits
// waiting it also says how many will be lost.
void Tmain::AskFactoryReset()
{
  if (fSyncRunning)
    return;  // the sync works on the files the reset deletes
  QString text = QStringLiteral("Are you sure you want to proceed with the factory reset?");
  int waiting = 0;
  try {
    // If counting fails, the count is treated as 0, and the question is still asked without a
    // number.
    waiting = fAuditObj ? fAuditObj->AuditsToSync() : 0;
  } catch (...) {
  }
  if (waiting == 1)
    text += QLatin1Char('\n') + tr("1 audit has not been uploaded and will be deleted.");
  else if (waiting > 1)
    text += QLatin1Char('\n') + tr("%1 audits have not been uploaded and will be deleted.").arg(waiting);
  // The answer arrives asynchronously, so the QPointer guards against a destroyed window.
  QPointer<Tmain> self(this);
  TConfirmDialog::Ask(this, text, [self](QMessageBox::StandardButton answer) {
    if (!self)
      return;
    if (answer == QMessageBox::Yes) {
      // The red indicator and reset text appear only after a confirmed reset. A refusal just
      // clears the label.
      self->FactoryReset();
      self->fLogin->SetIndicatorColor(kRed);
      self->fLogin->loginlabel->setText(GetVariable(2) + QStringLiteral(" has been reset to factory default."));
    } else {
      self->fLogin->loginlabel->clear();
    }
  });
}

void Tmain::FactoryReset()
{
  if (!fAuditObj)
    return;
  TAccountRec account = fAuditObj->Account();
  account.HostName.clear();
  fUsername.clear();
  fPassword.clear();
  // Every field is cleared and enabled. The URL stays visible in both modes, while username and
  // password are visible only in password mode.
  for (QLineEdit *e : {fLogin->loginusername, fLogin->loginpassword, fLogin->loginurl}) {
    e->clear();
    e->setEnabled(true);
    e->setVisible(fLoginMode == lmPassword || e == fLogin->loginurl);
  }
  LoginDetailsUpdated();
  // The emptied host is stored without saving, then ClearAll runs, and only afterwards are the
  // settings saved once.
  fAuditObj->SetAccountNoSave(account);
  fAuditObj->ClearAll(true);
  try {
    fAuditObj->SaveConfigurationSettings();
  } catch (...) {
  }
  // After the configuration file is removed, backups, audit files and the summary page in the
  // GetVariable(7) directory are deleted.
  const QString dir = GetVariable(7);
  QFile::remove(ConfigurationFilePath());
  for (const char *mask : {"*.bak", "*.ruvo", "*.larkspen"})
    DeleteMatchingFiles(dir, QString::fromLatin1(mask));
  QFile::remove(dir + QStringLiteral("/auditsummary.htm"));
  // Reloading and refreshing afterwards make the page and the audit list reflect the emptied
  // state.
  fAuditObj->Reload();
  NoteConfiguredMomentMethod();
  ShowConfigFormat();
  LoadAuditsToSync();
}
