/*
 * Builds the device query and sends the call-home report. DeviceQuery reads the audit object under
 * its recursive lock, then asks the public-IP echo service through GetPublicIP, and returns the
 * query both as plain text and with its values encoded. TCallHomeThread::run wakes once a tick and
 * calls CallHome when a report period has passed. CallHome copies the account under the lock,
 * skips devices without a usable server, and sends the encoded query to <host>/ruvostate.htm. The
 * terminate flag is also the abort flag of both exchanges CallHome starts, so Terminate cuts a
 * lookup or report in progress.
 */
#include "net/ruvocallhomeunit.h"

#include <mutex>
#include "foundation/AppVersion.h"
#include "foundation/pelmo.device.detection.h"
#include "foundation/pelmo.device.name.h"
#include "foundation/ruvodeviceunit.h"
#include "foundation/ruvogetvariableunit.h"
#include "foundation/textfileunit.h"
#include "model/ruvoobjectunit.h"
#include "net/httpclient.h"

namespace {
constexpr int kTimeoutMs = 5000;
const QString kPlaceholderHost = QStringLiteral("http://127.0.0.1");

QString SyncUserAgent()
{
  return QStringLiteral("Mozilla/3.0 (compatible; ") + GetVariable(2) + QStringLiteral(" Library)");
}

// The operating system as the platform names it: name, version and build.
QString OSDescriptionForQuery()
{
  const TOSVersion v = CurrentOSVersion();
  return PlatformName(static_cast<int>(v.Platform)) + QLatin1Char(' ') + QString::number(v.Major) +
         QLatin1Char('.') + QString::number(v.Minor) + QStringLiteral(" (") + QString::number(v.Build) +
         QLatin1Char(')');
}
} // namespace

QString GetPublicIP(const std::atomic<bool> *abort)
{
  try {
    THttpClient client;
    client.SetAbortFlag(abort);
    client.SetConnectionTimeout(kPublicIPDeadlineMs);
    client.SetDeadline(kPublicIPDeadlineMs);
    const THttpResponse r = client.Get(PublicIPEchoURL());
    if (r.StatusCode == 200) {
      QString text = r.ContentAsString();
      qsizetype b = 0;
      qsizetype e = text.size();
      while (b < e && text.at(b).unicode() <= 32)
        ++b;
      while (e > b && text.at(e - 1).unicode() <= 32)
        --e;
      return text.mid(b, e - b);
    }
    // A non-200 answer, like a thrown error below, still yields text, so the caller's query always
    // carries a publicip value such as "Error: HTTP 404".
    return QStringLiteral("Error: HTTP ") + QString::number(r.StatusCode);
  } catch (const std::exception &e) {
    return QStringLiteral("Error: ") + QString::fromUtf8(e.what());
  }
}

TDeviceQuery DeviceQuery(TAuditObj *audit, qint32 corporation, const std::atomic<bool> *abort)
{
  QList<QPair<QString, QString>> params;
  if (audit) {
    // One consistent snapshot of the session while nobody else changes it.
    std::lock_guard<std::recursive_mutex> lock(audit->Lock());
    const TPositionRec pos = audit->PositionRec();
    const TOSVersion os = CurrentOSVersion();
    params = {
        {QStringLiteral("time"), FormatDateTime(QStringLiteral("mmddyyyyhhnnss"), NowUTC())},
        {QStringLiteral("mac"), GetMACAddress().toLower()},
        {QStringLiteral("device"), DeviceIdentity(audit)},
        {QStringLiteral("audits"), QString::number(audit->GetAuditsToSync())},
        {QStringLiteral("lastauditor"), QString::number(audit->GetAuditorID(audit->Auditor()))},
        {QStringLiteral("lastpcid"), QString::number(audit->FindPCAIDByIndex(audit->Facility(), audit->PatientCareArea()))},
        {QStringLiteral("version"), GetAppVersion()},
        {QStringLiteral("os"), OSDescriptionForQuery()},
        {QStringLiteral("lat"), FloatToStr(pos.Latitude)},
        {QStringLiteral("long"), FloatToStr(pos.Longitude)},
        {QStringLiteral("platform"), QString::number(static_cast<int>(os.Platform))},
        {QStringLiteral("username"), audit->CurrentLoggedInUser()},
        {QStringLiteral("machinename"), GetDeviceName()},
        {QStringLiteral("arch"), QString::number(static_cast<int>(os.Architecture))},
        {QStringLiteral("fileformat"), QStringLiteral("2")},
        {QStringLiteral("auditinterface"), QString::number(static_cast<int>(DetectDeviceType()))},
    };
  }
  params.append({QStringLiteral("publicip"), GetPublicIP(abort)});
  if (corporation > 0)
    params.append({QStringLiteral("corporation"), QString::number(corporation)});

  TDeviceQuery q;
  for (qsizetype i = 0; i < params.size(); ++i) {
    // "time=" opens the query; without a session it begins with "&publicip=".
    const QString name = (i == 0 && audit ? QString() : QStringLiteral("&")) + params[i].first + QLatin1Char('=');
    q.Text += name + params[i].second;
    // Names and the "&" and "=" separators go in as they are; only the values pass through
    // EncodeQueryValue, so a value holding "&" or "=" cannot split the wire query.
    q.Encoded += name + EncodeQueryValue(params[i].second);
  }
  return q;
}

QString BuildDeviceQuery(TAuditObj *audit, qint32 corporation) { return DeviceQuery(audit, corporation).Text; }

TCallHomeThread::TCallHomeThread(TAuditObj *AuditObj, bool StartNow) : fAuditObj(AuditObj)
{
  if (StartNow)
    start();
}

TCallHomeThread::~TCallHomeThread()
{
  // Setting the flag also abandons a lookup or report in flight, since their clients watch it.
  // wait then returns only once run has ended, before the members it reads are destroyed.
  Terminate();
  wait();
}

void TCallHomeThread::Terminate()
{
  fTerminated = true;
  requestInterruption();
  // The flag is set before the sleep mutex is taken. run checks the flag under this mutex before
  // each sleep, so this wake-up cannot fall between its check and its wait.
  QMutexLocker lock(&fSleepMutex);
  fSleep.wakeAll();
}

void TCallHomeThread::run()
{
  // The period expressed in days, 15/1440 ≈ 0.0104, the unit Now() is compared in here.
  // fLastUpdate starts at 0, so the first pass reports at once.
  const double period = kReportPeriodMinutes / 1440.0;
  while (!fTerminated.load()) {
    if (Now() > fLastUpdate.load() + period) {
      CallHome();
      // Set after every attempt, failed or not, so the next report comes a full period later.
      fLastUpdate = Now();
    }
    QMutexLocker lock(&fSleepMutex);
    if (fTerminated.load())
      break;
    fSleep.wait(&fSleepMutex, kTickMs);
  }
}

void TCallHomeThread::DoCallHome()
{
  if (fOnCallHomeHandler)
    fOnCallHomeHandler(this);
}

void TCallHomeThread::CallHome()
{
  if (!fAuditObj)
    return;
  TAccountRec account;
  {
    std::lock_guard<std::recursive_mutex> lock(fAuditObj->Lock());
    // The lock is released before the checks and the network exchange, so other users of the audit
    // object are not held up during the report.
    account = fAuditObj->Account();
  }
  // A device without a server (no address yet, or the placeholder) reports
  // nothing and asks nobody for its public address.
  if (account.HostName.trimmed().isEmpty() || account.HostName == kPlaceholderHost || account.SyncMethod != smorvanta)
    return;
  try {
    const TDeviceQuery query = DeviceQuery(fAuditObj, fCorporationID.load(), &fTerminated);
    // The whole address is lower-cased, the escapes of the query included.
    const QString url = (account.HostName + QStringLiteral("/ruvostate.htm?") + query.Encoded).toLower();
    THttpClient client;
    // Only the send and response time-outs drop to 5 s; connecting and the overall deadline keep
    // the client's 60 s defaults.
    client.SetSendTimeout(kTimeoutMs);
    client.SetResponseTimeout(kTimeoutMs);
    client.SetUserAgent(SyncUserAgent());
    client.SetAbortFlag(&fTerminated);
    // The single line has no "=", so PostForm adds no field from it and the body is empty; the
    // report travels in the query. The answer is not read.
    client.PostForm(url, {QStringLiteral("<HTML></HTML>")});
  } catch (...) {
    // A failed report changes nothing; the next one follows a period later.
  }
}
