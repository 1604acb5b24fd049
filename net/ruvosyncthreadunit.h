#pragma once
// The sync engine: uploads the audits waiting in [Audit Headers] to
// <host>/audit.htm, then replaces pelmo.ini with the configuration that
// <host>/sync.htm hands out; and the connection check against
// <host>/auth.login.html.
//
// The syncs run on the calling thread (a pool task in the window). They hold
// the audit object's lock around each group of reads or changes of the shared
// object (account, selections, Reload), never across a network exchange. At
// most one sync runs in the process at a time: another one started meanwhile
// returns rcError at once and logs "Sync already in progress.".
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "foundation/pelmoenums.h"
#include "model/catalogs.h"
#include "net/httpclient.h"

class QObject;
class TAuditObj;
class TDeviceCodeAuth;
class TSyncObj;

struct TConnectionStatus {
  TConnectedStatus ConnectedStatus = csNot_Responding;
  QString ErrorMessage;
  TAccountRec Account;  // only HostName is filled: the host that was checked
  qint32 response = 0;  // the HTTP status; 401 when no response arrived
};

using TOnCompleteHandler = std::function<void(TSyncObj *Sender, TResultCode resultcode)>;
using TOnConnectionCheckCompleteHandler =
    std::function<void(TSyncObj *Sender, const TConnectionStatus &connectionStatus)>;

// The object belongs to the thread that creates it, which must run a Qt event
// loop: the connection check reports there. The destructor waits for checks
// still running; their reports are then dropped.
class TSyncObj {
public:
  TSyncObj();
  ~TSyncObj();
  TSyncObj(const TSyncObj &) = delete;
  TSyncObj &operator=(const TSyncObj &) = delete;

  // Runs SyncAudits on the calling thread and drops its result.
  void Execute(TAuditObj *AuditObj, const QString &UserName, const QString &Password);
  // Starts the connection check; the outcome arrives through
  // OnConnectionCheckCompleteHandler on the owner thread (at once for the
  // placeholder host "http://127.0.0.1").
  void CheckLarkspenConnection(const QString &HostName);
  // Fills the connection status and raises OnConnectionCheckCompleteHandler.
  void SetConnectionStatus(const QString &text, qint32 code, const QString &host);

  TOnCompleteHandler OnCompleteEvent() const { return fOnCompleteHandler; }
  void SetOnCompleteEvent(TOnCompleteHandler v) { fOnCompleteHandler = std::move(v); }
  TOnConnectionCheckCompleteHandler OnConnectionCheckCompleteHandler() const
  {
    return fOnConnectionCheckCompleteHandler;
  }
  void SetOnConnectionCheckCompleteHandler(TOnConnectionCheckCompleteHandler v)
  {
    fOnConnectionCheckCompleteHandler = std::move(v);
  }
  QString Result() const { return fResult; }
  TConnectionStatus ConnectionStatus() const { return fConnectionStatus; }

protected:
  void DoOnComplete();
  void DoOnConnectionCheckComplete();

private:
  struct TCheckThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void JoinFinishedChecks(bool all);

  TResultCode frc = rcError;
  TConnectionStatus fConnectionStatus;
  TruvoOutputFileFormats ffileformat = mforvanta;
  TAuditObj *fAuditObj = nullptr;
  THttpResponse fResponse;
  QString fResult;
  QString fHostName;
  TOnCompleteHandler fOnCompleteHandler;
  TOnConnectionCheckCompleteHandler fOnConnectionCheckCompleteHandler;
  QObject *fContext = nullptr;  // lives in the owner thread; receives the check reports
  std::vector<TCheckThread> fChecks;
};

// What one pass of the upload loop came to. An audit that cannot be posted for
// a reason on the device (its file does not read, its observer is not in the
// catalog, no sync file came out) is skipped: the sync ends in rcError, but the
// configuration is still downloaded. An audit the server did not accept blocks
// the configuration download.
struct TUploadOutcome {
  TResultCode Result = rcOK;  // what UploadAudits returns
  bool Refused = false;       // a posted audit was not accepted (a 401 included)
  bool Skipped = false;       // an audit was skipped for a reason on the device
};

// The overall deadline of every sync exchange and the size caps of the answers.
constexpr int kSyncDeadlineMs = 60000;
constexpr qint64 kConfigurationMaxBytes = 16 * 1024 * 1024;
constexpr int kCheckDeadlineMs = 5000;

TResultCode SyncAudits(TAuditObj *audit, const QString &user, const QString &password);
TResultCode SyncAuditsBearer(TAuditObj *audit, TDeviceCodeAuth *auth);
TResultCode UploadAudits(TAuditObj *audit, THttpClient &client, const THeaderList &header,
                         TUploadOutcome *outcome = nullptr);
TResultCode UpdateConfiguration(TAuditObj *audit, THttpClient &client, const THeaderList &header,
                                qint32 corporation);
void SetLastSyncTime(TAuditObj *audit);
// Adds "mm/dd/yyyy hh:mm:ss AM/PM" = text to the audit object's log; nothing
// when audit is missing or text is empty.
void AddSyncLog(TAuditObj *audit, const QString &text);

// True when the text is a configuration file: it has at least one of the
// sections [Appliance], [Auditors], [FACILITIES], [PCA], [HCP], [HCP Types].
bool LooksLikeConfiguration(const QString &text);
// The form in which a line of a downloaded configuration enters the sync log:
// a line holding "password" or "token" (any case) as "Password=<REDACTED>".
QString SyncLogLine(const QString &line);
