#pragma once
// Device-code sign-in: the device asks the organisation's server for a short
// code, an administrator approves it on the server, and a poll task on the
// shared thread pool picks up the access and refresh tokens. All exchanges go
// to <host>/deviceauth.htm.
//
// The object belongs to the thread that creates it (the owner thread), which
// must run a Qt event loop: the poll task hands OnStatusChanged to that thread
// and waits until the handler has returned. The destructor stops polling and
// waits for the poll task; a task still waiting for its hand-off then gives up
// without calling the handler.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include "foundation/pelmoenums.h"
#include "net/httpclient.h"

class QObject;
class TDeviceCodeAuth;

struct TDeviceCodeRecord {
  QString DeviceCode;
  qint32 ExpiresIn = 0;     // seconds, as sent (900 when the server sends none)
  qint32 PollInterval = 0;  // seconds between polls (5 when the server sends none)
  qint32 DeviceID = 0;      // the server's number of this request
};

struct TTokenRecord {
  QString AccessToken;
  QString RefreshToken;
  qint64 ExpiresIn = 0;
  qint32 DeviceID = 0;
  qint32 CorporationID = 0;
};

using TOnDeviceCodeReceived = std::function<void(TDeviceCodeAuth *Sender, const TDeviceCodeRecord &CodeRec)>;
using TOnDeviceCodeStatusChanged =
    std::function<void(TDeviceCodeAuth *Sender, TDeviceCodeStatus Status, const TTokenRecord &Token)>;
using TOnDeviceCodeError = std::function<void(TDeviceCodeAuth *Sender, const QString &ErrorMsg)>;

class TDeviceCodeAuth {
public:
  TDeviceCodeAuth();
  ~TDeviceCodeAuth();
  TDeviceCodeAuth(const TDeviceCodeAuth &) = delete;
  TDeviceCodeAuth &operator=(const TDeviceCodeAuth &) = delete;

  // One POST of the device's name, id and type; raises OnCodeReceived or
  // OnError on the calling thread before it returns. Does not start polling.
  bool RequestDeviceCode(const QString &HostName, const QString &DeviceName, const QString &DeviceMAC,
                         const QString &DeviceType);
  void StartPolling();
  void StopPolling();
  // One POST with the refresh token; true when a new, non-empty access token
  // came. An answer without a refresh token keeps the old one. The new pair
  // lives in memory: the caller stores it (SaveToken) at once, since the
  // server retires the old pair.
  bool RefreshAccessToken();
  bool IsTokenValid() const;
  THeaderList GetAuthHeader() const;
  // Writes the [Auth] keys in one atomic open-change-write of pelmo.ini.
  void SaveToken(const QString &IniPath);
  void LoadToken(const QString &IniPath);
  void ClearToken(const QString &IniPath);

  QString HostName() const;
  TDeviceCodeRecord DeviceCode() const;
  TTokenRecord Token() const;
  TDeviceCodeStatus Status() const;
  bool PollingActive() const { return fPollingActive.load(); }

  TOnDeviceCodeReceived OnCodeReceived() const { return fOnCodeReceived; }
  void SetOnCodeReceived(TOnDeviceCodeReceived v) { fOnCodeReceived = std::move(v); }
  TOnDeviceCodeStatusChanged OnStatusChanged() const { return fOnStatusChanged; }
  void SetOnStatusChanged(TOnDeviceCodeStatusChanged v) { fOnStatusChanged = std::move(v); }
  TOnDeviceCodeError OnError() const { return fOnError; }
  void SetOnError(TOnDeviceCodeError v) { fOnError = std::move(v); }

  // <host>/deviceauth.htm ("/" added unless the host is empty or ends with one).
  QString ServiceURL() const;

private:
  void PollLoop(int generation);
  void ReportStatus(TDeviceCodeStatus status, const TTokenRecord &token);
  void RaiseError(const QString &msg);

  mutable std::mutex fMutex;  // guards the records, the status and the host
  QString fHostName;
  TDeviceCodeRecord fDeviceCode;
  TTokenRecord fToken;
  TDeviceCodeStatus fStatus = dcsIdle;
  std::atomic<bool> fPollingActive{false};
  // The poll task: running flag, hand-off state and the wake-up for its sleep.
  std::mutex fTaskMutex;
  std::condition_variable fTaskCond;
  int fTasksRunning = 0;  // poll tasks not yet ended
  int fGeneration = 0;    // a task ends when StartPolling has begun a newer one
  bool fDestroying = false;
  std::atomic<bool> fAbortRequests{false};
  QObject *fContext = nullptr;  // lives in the owner thread; receives the hand-offs
  TOnDeviceCodeReceived fOnCodeReceived;
  TOnDeviceCodeStatusChanged fOnStatusChanged;
  TOnDeviceCodeError fOnError;
};
