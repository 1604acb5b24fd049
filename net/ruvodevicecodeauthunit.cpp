/*
 * Runs the device-code sign-in against <host>/deviceauth.htm and keeps the resulting tokens.
 * RequestDeviceCode posts the device details and stores the code record, whose DeviceID
 * StartPolling needs. StartPolling then runs PollLoop on the global thread pool, which polls until
 * the server reports a final status and passes it to the owner thread through ReportStatus. fMutex
 * guards the records, status and host. fTaskMutex and fTaskCond cover the task count, generation,
 * destroy flag, poll sleep and hand-off wait. RefreshAccessToken renews the pair in memory, and
 * SaveToken, LoadToken and ClearToken keep it in an INI file's [Auth] section.
 */
#include "net/ruvodevicecodeauthunit.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include "foundation/inifile.h"

namespace {
constexpr int kTimeoutMs = 10000;
const QString kSection = QStringLiteral("DeviceAuth");

void Configure(THttpClient &client)
{
  // Only the send and response time-outs drop to 10 s; connecting and the overall deadline keep
  // the client's defaults.
  client.SetResponseTimeout(kTimeoutMs);
  client.SetSendTimeout(kTimeoutMs);
}

// An answer counts when its status is 200 and its INI text has [DeviceAuth] result=1.
bool ReadAnswer(const THttpResponse &r, TIniDocument &doc)
{
  if (r.StatusCode != 200 || r.Body.isEmpty())
    return false;
  doc.SetText(r.ContentAsString());
  return doc.ReadInteger(kSection, QStringLiteral("result"), 0) == 1;
}

// Encodes via the UTF-8 bytes: "é" is C3 A9 and is stored as "w6k=". Latin-1 suffices for the
// reverse, since Base64 text is plain ASCII.
QString Base64Text(const QString &text) { return QString::fromLatin1(text.toUtf8().toBase64()); }
QString FromBase64Text(const QString &text) { return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1())); }
} // namespace

// The context object is created on the constructing thread, which makes that thread the one that
// runs the hand-offs.
TDeviceCodeAuth::TDeviceCodeAuth() : fContext(new QObject) {}

TDeviceCodeAuth::~TDeviceCodeAuth()
{
  StopPolling();
  // Abandons a poll GET in flight, since the poll client watches this flag.
  fAbortRequests = true;
  {
    std::lock_guard<std::mutex> tl(fTaskMutex);
    // Set under the task mutex, so the poll loop's checks and the hand-off wait, whose predicates
    // read it, see it when woken below.
    fDestroying = true;
  }
  fTaskCond.notify_all();
  // Drops a hand-off that was posted but has not run yet.
  delete fContext;
  fContext = nullptr;
  std::unique_lock<std::mutex> tl(fTaskMutex);
  // Blocks until every counted poll task has ended, including one counted in StartPolling that has
  // not started running yet.
  fTaskCond.wait(tl, [this] { return fTasksRunning == 0; });
}

QString TDeviceCodeAuth::ServiceURL() const
{
  std::lock_guard<std::mutex> g(fMutex);
  QString url = fHostName;
  if (!url.isEmpty() && !url.endsWith(QLatin1Char('/')))
    url += QLatin1Char('/');
  return url + QStringLiteral("deviceauth.htm");
}

QString TDeviceCodeAuth::HostName() const
{
  std::lock_guard<std::mutex> g(fMutex);
  return fHostName;
}

TDeviceCodeRecord TDeviceCodeAuth::DeviceCode() const
{
  std::lock_guard<std::mutex> g(fMutex);
  return fDeviceCode;
}

TTokenRecord TDeviceCodeAuth::Token() const
{
  std::lock_guard<std::mutex> g(fMutex);
  return fToken;
}

TDeviceCodeStatus TDeviceCodeAuth::Status() const
{
  std::lock_guard<std::mutex> g(fMutex);
  return fStatus;
}

void TDeviceCodeAuth::RaiseError(const QString &msg)
{
  if (fOnError)
    fOnError(this, msg);
}

bool TDeviceCodeAuth::RequestDeviceCode(const QString &HostName, const QString &DeviceName,
                                        const QString &DeviceMAC, const QString &DeviceType)
{
  {
    std::lock_guard<std::mutex> g(fMutex);
    fHostName = HostName;
    // Host and idle status are set before the exchange, so a failed request still leaves the new
    // host and an idle status.
    fStatus = dcsIdle;
  }
  // The values are encoded here and once more by the form post: servers expect both.
  const QStringList form{QStringLiteral("device_name=") + THttpClient::UrlEncode(DeviceName),
                         QStringLiteral("device_id=") + THttpClient::UrlEncode(DeviceMAC),
                         QStringLiteral("device_type=") + THttpClient::UrlEncode(DeviceType)};
  THttpResponse r;
  try {
    THttpClient client;
    Configure(client);
    r = client.PostForm(ServiceURL(), form);
  } catch (const std::exception &e) {
    RaiseError(QStringLiteral("Connection failed: ") + QString::fromUtf8(e.what()));
    return false;
  }
  // Checked before ReadAnswer, so a non-200 answer gets its own message. A 200 with an empty body,
  // or with result other than 1, becomes "Invalid response".
  if (r.StatusCode != 200) {
    RaiseError(QStringLiteral("Server returned status ") + QString::number(r.StatusCode));
    return false;
  }
  TIniDocument doc;
  if (!ReadAnswer(r, doc)) {
    RaiseError(QStringLiteral("Invalid response from server"));
    return false;
  }
  TDeviceCodeRecord rec;
  rec.DeviceCode = doc.ReadString(kSection, QStringLiteral("device_code"), QString());
  rec.ExpiresIn = doc.ReadInteger(kSection, QStringLiteral("expires_in"), 900);
  rec.PollInterval = doc.ReadInteger(kSection, QStringLiteral("interval"), 5);
  rec.DeviceID = doc.ReadInteger(kSection, QStringLiteral("device_id"), 0);
  {
    std::lock_guard<std::mutex> g(fMutex);
    // The record is stored even when its code is empty, replacing the previous one and its
    // DeviceID. Only a non-empty code moves the status to waiting.
    fDeviceCode = rec;
    if (!rec.DeviceCode.isEmpty())
      fStatus = dcsWaitingForAdmin;
  }
  if (rec.DeviceCode.isEmpty()) {
    RaiseError(QStringLiteral("No device code received"));
    return false;
  }
  // Called after fMutex is released, so the handler may call the getters, which take that
  // non-recursive mutex.
  if (fOnCodeReceived)
    fOnCodeReceived(this, rec);
  return true;
}

void TDeviceCodeAuth::StartPolling()
{
  if (fPollingActive.load() || DeviceCode().DeviceID == 0)
    return;
  int generation;
  {
    std::lock_guard<std::mutex> tl(fTaskMutex);
    if (fDestroying)
      return;
    // Each start takes a new generation. After Stop then Start, a generation-1 task that is still
    // sleeping wakes, sees generation 2 and ends, leaving a single task.
    generation = ++fGeneration;
    // Counted before the task is queued, so the destructor waits for it even before it runs.
    ++fTasksRunning;
  }
  fPollingActive = true;
  QThreadPool::globalInstance()->start([this, generation] { PollLoop(generation); });
}

void TDeviceCodeAuth::StopPolling()
{
  fPollingActive = false;
  fTaskCond.notify_all();
}

void TDeviceCodeAuth::PollLoop(int generation)
{
  const auto current = [this, generation] { return fGeneration == generation && !fDestroying; };
  for (;;) {
    {
      std::unique_lock<std::mutex> tl(fTaskMutex);
      if (!fPollingActive.load() || !current())
        break;
      int interval = DeviceCode().PollInterval;
      // A PollInterval of 0 or below would end the wait at once, so it is raised to 1 s.
      if (interval < 1)
        interval = 1;
      // The predicate ends the sleep early on stop, a newer generation or destruction. The
      // re-check below is needed because a plain time-out also returns here.
      fTaskCond.wait_for(tl, std::chrono::seconds(interval),
                         [&] { return !fPollingActive.load() || !current(); });
      if (!fPollingActive.load() || !current())
        break;
    }
    const qint32 deviceID = DeviceCode().DeviceID;
    const QString url = ServiceURL() + QStringLiteral("?action=poll&device_id=") + QString::number(deviceID);
    THttpResponse r;
    try {
      THttpClient client;
      Configure(client);
      client.SetAbortFlag(&fAbortRequests);
      r = client.Get(url);
    } catch (const std::exception &) {
      continue;  // tried again after the next interval
    }
    TIniDocument doc;
    if (!ReadAnswer(r, doc))
      continue;
    const QString status = doc.ReadString(kSection, QStringLiteral("status"), QString());
    TDeviceCodeStatus newStatus;
    TTokenRecord token;
    if (status == QLatin1String("approved")) {
      newStatus = dcsApproved;
      token.AccessToken = doc.ReadString(kSection, QStringLiteral("access_token"), QString());
      token.RefreshToken = doc.ReadString(kSection, QStringLiteral("refresh_token"), QString());
      bool ok = false;
      // Parsed as a 64-bit number: "3600" gives 3600, and a missing or non-numeric value gives 0.
      token.ExpiresIn = doc.ReadString(kSection, QStringLiteral("expires_in"), QString()).toLongLong(&ok);
      if (!ok)
        token.ExpiresIn = 0;
      token.DeviceID = deviceID;
      token.CorporationID = doc.ReadInteger(kSection, QStringLiteral("corporation"), 0);
    } else if (status == QLatin1String("expired")) {
      newStatus = dcsExpired;
    } else if (status == QLatin1String("revoked")) {
      newStatus = dcsRevoked;
    } else if (status == QLatin1String("denied")) {
      newStatus = dcsDenied;
    } else {
      continue;  // still waiting
    }
    // Cleared before reporting, so the loop ends at its next check after the hand-off.
    fPollingActive = false;
    TTokenRecord reported;
    {
      std::lock_guard<std::mutex> g(fMutex);
      fStatus = newStatus;
      if (newStatus == dcsApproved)
        fToken = token;
      // Only approval replaces the token. Expired, revoked and denied report whatever token was
      // held before, such as one from LoadToken.
      reported = fToken;
    }
    ReportStatus(newStatus, reported);
  }
  // Notified under the lock: once it is released the destructor may return,
  // and the task must not touch the object any more.
  std::lock_guard<std::mutex> tl(fTaskMutex);
  --fTasksRunning;
  fTaskCond.notify_all();
}

void TDeviceCodeAuth::ReportStatus(TDeviceCodeStatus status, const TTokenRecord &token)
{
  if (!fOnStatusChanged)
    return;
  // The task mutex is held while posting and released inside wait, so the hand-off cannot set done
  // and notify before this thread is waiting.
  std::unique_lock<std::mutex> tl(fTaskMutex);
  if (fDestroying || !fContext)
    return;
  // Shared with the queued call, so the flag stays valid even if this function has already
  // returned.
  auto done = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(
      fContext,
      [this, status, token, done] {
        if (fOnStatusChanged)
          fOnStatusChanged(this, status, token);
        {
          std::lock_guard<std::mutex> g(fTaskMutex);
          *done = true;
        }
        fTaskCond.notify_all();
      },
      Qt::QueuedConnection);
  // fDestroying ends the wait without the handler. The destructor sets it, then deletes fContext,
  // which drops the queued call.
  fTaskCond.wait(tl, [&] { return *done || fDestroying; });
}

bool TDeviceCodeAuth::RefreshAccessToken()
{
  const QString refreshToken = Token().RefreshToken;
  if (refreshToken.isEmpty())
    return false;
  THttpResponse r;
  try {
    THttpClient client;
    Configure(client);
    r = client.Post(ServiceURL() + QStringLiteral("?action=refresh"), QByteArrayLiteral("grant_type=refresh_token"),
                    QStringLiteral("application/x-www-form-urlencoded"),
                    {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + refreshToken}});
  } catch (const std::exception &) {
    return false;
  }
  TIniDocument doc;
  if (!ReadAnswer(r, doc))
    return false;
  const QString refresh = doc.ReadString(kSection, QStringLiteral("refresh_token"), QString());
  std::lock_guard<std::mutex> g(fMutex);
  // Replaced even when the answer carries no access token; that empties the stored one and makes
  // the result false.
  fToken.AccessToken = doc.ReadString(kSection, QStringLiteral("access_token"), QString());
  // A server that hands out no new refresh token keeps the old one valid.
  if (!refresh.isEmpty())
    fToken.RefreshToken = refresh;
  bool ok = false;
  fToken.ExpiresIn = doc.ReadString(kSection, QStringLiteral("expires_in"), QString()).toLongLong(&ok);
  if (!ok)
    fToken.ExpiresIn = 0;
  // The current value is the default, so an answer without corporation keeps it. Status and
  // DeviceID are not touched.
  fToken.CorporationID = doc.ReadInteger(kSection, QStringLiteral("corporation"), fToken.CorporationID);
  return !fToken.AccessToken.isEmpty();
}

bool TDeviceCodeAuth::IsTokenValid() const
{
  std::lock_guard<std::mutex> g(fMutex);
  // ExpiresIn plays no part: a non-empty token with approved status counts until it is cleared.
  return !fToken.AccessToken.isEmpty() && fStatus == dcsApproved;
}

THeaderList TDeviceCodeAuth::GetAuthHeader() const
{
  return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + Token().AccessToken}};
}

void TDeviceCodeAuth::SaveToken(const QString &IniPath)
{
  const TTokenRecord token = Token();
  const QString host = HostName();
  TMemIniFile ini(IniPath);
  const QString auth = QStringLiteral("Auth");
  ini.WriteString(auth, QStringLiteral("AccessToken"), Base64Text(token.AccessToken));
  ini.WriteString(auth, QStringLiteral("RefreshToken"), Base64Text(token.RefreshToken));
  ini.WriteInteger(auth, QStringLiteral("DeviceID"), token.DeviceID);
  ini.WriteInteger(auth, QStringLiteral("CorporationID"), token.CorporationID);
  ini.WriteString(auth, QStringLiteral("HostName"), host);
  // LoadToken reads none of these keys unless AuthMethod is 1. ExpiresIn and the status are not
  // stored.
  ini.WriteInteger(auth, QStringLiteral("AuthMethod"), 1);
  ini.UpdateFile();
}

void TDeviceCodeAuth::LoadToken(const QString &IniPath)
{
  if (!QFileInfo::exists(IniPath))
    return;
  TMemIniFile ini(IniPath, TMemIniFile::iaReadOnly);
  const QString auth = QStringLiteral("Auth");
  if (ini.ReadInteger(auth, QStringLiteral("AuthMethod"), 0) != 1)
    return;
  std::lock_guard<std::mutex> g(fMutex);
  fToken.AccessToken = FromBase64Text(ini.ReadString(auth, QStringLiteral("AccessToken"), QString()));
  fToken.RefreshToken = FromBase64Text(ini.ReadString(auth, QStringLiteral("RefreshToken"), QString()));
  fToken.DeviceID = ini.ReadInteger(auth, QStringLiteral("DeviceID"), 0);
  fToken.CorporationID = ini.ReadInteger(auth, QStringLiteral("CorporationID"), 0);
  fHostName = ini.ReadString(auth, QStringLiteral("HostName"), QString());
  fStatus = fToken.AccessToken.isEmpty() ? dcsIdle : dcsApproved;
}

void TDeviceCodeAuth::ClearToken(const QString &IniPath)
{
  {
    std::lock_guard<std::mutex> g(fMutex);
    fToken.AccessToken.clear();
    fToken.RefreshToken.clear();
    // CorporationID, ExpiresIn and the host stay in memory, and memory is cleared even when no
    // file exists.
    fToken.DeviceID = 0;
    fStatus = dcsIdle;
  }
  if (!QFileInfo::exists(IniPath))
    return;
  TMemIniFile ini(IniPath);
  // Drops the whole [Auth] section, HostName and AuthMethod included.
  ini.EraseSection(QStringLiteral("Auth"));
  ini.UpdateFile();
}
