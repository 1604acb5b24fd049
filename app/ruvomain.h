#pragma once
// Tmain: the main window. It owns the four long-lived objects (the session
// object, the sync engine, the device-code sign-in and the call-home thread),
// switches between its pages (sign-in, home, summary, help, system log) and
// opens the three drawers (new audit, audits to sync, setup). The pages and
// drawers are widgets of their own (screens/); Tmain decides what their
// buttons do. The implementation is split by concern:
//   ruvomain.cpp          creation, start-up, shutdown, pages and drawers
//   ruvomain_signin.cpp   sign-in, threaded sync, device code, logout, factory reset
//   ruvomain_audits.cpp   new audit, audit screens, audits to sync, summary, crash recovery
//   ruvomain_setup.cpp    setup drawer, log grid, system log, help
#include <QMainWindow>
#include <QPointer>
#include <QThreadPool>
#include <memory>
#include "foundation/pelmoenums.h"

class QAction;
class QProgressBar;
class QStackedWidget;
class QTimer;
class TAuditObj;
struct TAuditToSyncEntry;
class TAuditsToSyncPanel;
class TCallHomeThread;
class TDeviceCodeAuth;
class TDrawer;
class THelpPage;
class THomePage;
class TNewAuditPanel;
class TSetupPanel;
class TSignInPage;
class TSummaryPage;
class TSyncObj;
class TSystemLogPage;
struct TConnectionStatus;
struct TDeviceCodeRecord;
struct TTokenRecord;

class Tmain : public QMainWindow {
  Q_OBJECT
public:
  explicit Tmain(QWidget *parent = nullptr);  // FormCreate
  ~Tmain() override;                          // FormDestroy

  TAuditObj *AuditObj() const { return fAuditObj.get(); }
  TDeviceCodeAuth *DeviceCodeAuth() const { return fDeviceCodeAuth.get(); }
  bool SyncRunning() const { return fSyncRunning; }
  TLoginMode LoginMode() const { return fLoginMode; }
  // How many threaded syncs this window has started (one at a time).
  int SyncsStarted() const { return fSyncsStarted; }

  // The pages and drawers (also found by object name).
  QStackedWidget *Pages() const { return ruvostatus; }  // the summary, help and log pages join on first use
  TSignInPage *SignInPage() const { return fLogin; }
  THomePage *HomePage() const { return fHome; }
  TDrawer *NewAuditDrawer() const { return newAuditPopup; }
  TDrawer *AuditsDrawer() const { return splitview; }
  TDrawer *SetupDrawer() const { return setuppopup; }

  // The session log line "mm/dd/yyyy hh:mm:ss AM/PM" = message.
  void AddLogLine(const QString &message);

signals:
  // After every threaded sync's result was handled.
  void syncFinished(TResultCode result);
  // An audit screen was opened (tests close it).
  void auditScreenOpened(QDialog *screen);

protected:
  void showEvent(QShowEvent *event) override;

private:
  // ---- frame (ruvomain.cpp) ----
  void BuildWindow();
  void BuildActions();
  void FormShow();
  void ShowPage(QWidget *page);
  void PageChanged();
  void ShowStatusPage();
  void EnableDrawers();
  void DisableDrawers();
  void OpenDrawer(TDrawer *drawer);
  void ShowConfigFormat();
  void SetAuditDeviceType();
  int DrawerWidth(int minimum) const;
  void NoteConfiguredMomentMethod();
  // The summary, help and log pages and the contents of the three drawers are
  // built on first use (a drawer's when it opens): the sign-in page shows sooner.
  TSummaryPage *SummaryPage();
  THelpPage *HelpPage();
  TSystemLogPage *LogsPage();
  TNewAuditPanel *NewAuditPanel();
  TAuditsToSyncPanel *AuditsToSyncPanel();
  TSetupPanel *SetupPanel();
  void SetSyncButtonEnabled(bool enabled);

  // ---- sign-in (ruvomain_signin.cpp) ----
  void ApplicationInitialization();
  TLoginMode LoadLoginMode() const;
  // A start-up stores the mode only when it differs from what pelmo.ini says
  // (no key means password); logout and the mode toggle also store the default.
  void SaveLoginMode(bool storeDefault);
  void ApplyLoginMode(TLoginMode mode, bool storeDefault = true);
  void LoginDetailsUpdated();
  void CompleteLoginURL();
  void loginurlDblClick();
  void viewPasswordClick();
  void initalSyncButtonClick();
  void ExecuteThreadedSync();
  void SyncResult(TResultCode result);
  void RefreshAfterSync();
  bool OfflineLogin(const QString &name, const QString &password);
  void StartConnectionCheck();
  void ConnectionTimerTick();
  void ConnectionCheckComplete(const TConnectionStatus &status);
  void RequestDeviceCodeClick();
  void CancelDeviceCodeClick();
  void OnDeviceCodeReceived(const TDeviceCodeRecord &code);
  void OnDeviceCodeError(const QString &message);
  void OnDeviceCodeStatusChanged(TDeviceCodeStatus status, const TTokenRecord &token);
  void ShowDeviceCodeWaiting();
  void ResetDeviceCodeUI();
  void DeviceApproved();
  void LogoutClick();
  void ruvoversionClick();
  void AskFactoryReset();
  void FactoryReset();

  // ---- audits (ruvomain_audits.cpp) ----
  void newAuditPopupShown();
  void startAuditClick();
  void OpenAuditScreen(bool phone, bool resumed);
  void AuditScreenFinished(bool phone, bool accepted, const QString &sessionName);
  void OfferImmediateSync();
  void syncButtonClick();
  void LoadAuditsToSync();
  void ShowAuditSummary(const TAuditToSyncEntry &entry);
  void auditSummaryBackButtonClick();
  void RestoreAudit(const TAuditToSyncEntry &entry);
  void DeleteAudit(const TAuditToSyncEntry &entry);
  void ShowRecoverableSessions();
  void ResumeSession(const QString &path);
  void DiscardSession(const QString &path);

  // ---- setup and logs (ruvomain_setup.cpp) ----
  void setuppopupStartShowing();
  void doneButtonClick();
  void sendtologbuttonClick(const QStringList &lines);
  void actionssystemlogExecute();
  void LogBackButtonClick();
  void ClearLogButtonClick();
  void helpButtonClick();
  void ShowAccountInfo();

  // the four long-lived objects
  std::unique_ptr<TAuditObj> fAuditObj;
  std::unique_ptr<TSyncObj> fSyncObj;
  std::unique_ptr<TDeviceCodeAuth> fDeviceCodeAuth;
  std::unique_ptr<TCallHomeThread> fCallHomeThread;

  QString fUsername;
  QString fPassword;
  TLoginMode fLoginMode = lmPassword;
  bool fIsStartup = true;
  bool fConnectionCheckRunning = false;
  bool fSyncRunning = false;
  bool fMailSending = false;
  int fSyncsStarted = 0;
  int resetcount = 0;
  int fAuditType = 0;
  TMomentMethod fConfiguredMomentMethod = mmFour_Moments_Method;
  QWidget *fLogsReturnPage = nullptr;
  QStringList fDeferredRecoveries;  // autosave files the user put off this session
  // what the audits-to-sync panel shows once it is built
  bool fSyncButtonEnabled = true;
  bool fAllowDelete = false;
  bool fRestoreHidden = false;

  QThreadPool fPool;  // the sync, the device-code request and the log mail
  QStackedWidget *ruvostatus = nullptr;
  QProgressBar *syncinprogress = nullptr;
  TSignInPage *fLogin = nullptr;
  THomePage *fHome = nullptr;
  TSummaryPage *fSummary = nullptr;
  THelpPage *fHelp = nullptr;
  TSystemLogPage *fLogs = nullptr;
  TDrawer *setuppopup = nullptr;
  TDrawer *newAuditPopup = nullptr;
  TDrawer *splitview = nullptr;
  TNewAuditPanel *fNewAudit = nullptr;
  TSetupPanel *fSetup = nullptr;
  TAuditsToSyncPanel *fAuditsToSync = nullptr;
  QTimer *orvantaServerConnectionTimer = nullptr;
  QPointer<QTimer> fDeviceApprovedTimer;
  QPointer<QDialog> fAuditScreen;
  QAction *resetapplication = nullptr;
  QAction *actionssystemlog = nullptr;
  QAction *syncaction = nullptr;
};
