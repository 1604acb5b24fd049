#pragma once
// Call-home reporting: a thread that reports the device's state to the
// organisation's server (<host>/ruvostate.htm) every 15 minutes, and the
// device query string that also rides on the configuration request.
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include "foundation/datetimeunit.h"

class TAuditObj;
class TCallHomeThread;

using TOnCallHomeHandler = std::function<void(TCallHomeThread *Sender)>;

// The device query string ("time=...&mac=...&...&publicip=..." and
// "&corporation=N" only when corporation > 0), as plain text for the log and
// with each value percent-encoded (EncodeQueryValue) for the wire. The audit
// object is read under its lock as one snapshot; the public IP lookup runs
// afterwards, unlocked.
struct TDeviceQuery {
  QString Text;
  QString Encoded;
};
TDeviceQuery DeviceQuery(TAuditObj *audit, qint32 corporation, const std::atomic<bool> *abort = nullptr);
QString BuildDeviceQuery(TAuditObj *audit, qint32 corporation);  // the plain text
// One GET to the public-IP echo service, 5 seconds at most: the trimmed body
// on 200, "Error: HTTP <status>" on another status, "Error: <message>" on no answer.
QString GetPublicIP(const std::atomic<bool> *abort = nullptr);
constexpr int kPublicIPDeadlineMs = 5000;

class TCallHomeThread : public QThread {
  Q_OBJECT
public:
  static constexpr int kReportPeriodMinutes = 15;
  static constexpr int kTickMs = 1000;

  // Starts the reporting loop at once unless StartNow is false.
  explicit TCallHomeThread(TAuditObj *AuditObj, bool StartNow = true);
  // Tells the loop to end, abandons a report in progress and waits for the thread.
  ~TCallHomeThread() override;

  qint32 CorporationID() const { return fCorporationID.load(); }
  void SetCorporationID(qint32 v) { fCorporationID = v; }
  TOnCallHomeHandler OnCallHomeEvent() const { return fOnCallHomeHandler; }
  void SetOnCallHomeEvent(TOnCallHomeHandler v) { fOnCallHomeHandler = std::move(v); }
  TDateTime LastUpdate() const { return fLastUpdate.load(); }

  // Tells the loop to end; returns at once.
  void Terminate();
  // One report, on the calling thread.
  void CallHome();

protected:
  void run() override;  // the reporting loop
  void DoCallHome();    // raises OnCallHomeEvent when assigned

private:
  std::atomic<TDateTime> fLastUpdate{0};
  TAuditObj *fAuditObj = nullptr;
  std::atomic<qint32> fCorporationID{0};
  TOnCallHomeHandler fOnCallHomeHandler;
  std::atomic<bool> fTerminated{false};
  QMutex fSleepMutex;
  QWaitCondition fSleep;
};
