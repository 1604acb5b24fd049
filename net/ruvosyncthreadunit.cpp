#include "net/ruvosyncthreadunit.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include "foundation/inifile.h"
#include "foundation/pelmosettings.h"
#include "foundation/ruvogetvariableunit.h"
#include "foundation/textfileunit.h"
#include "model/ruvoobjectunit.h"
#include "net/ruvocallhomeunit.h"
#include "net/ruvodevicecodeauthunit.h"

namespace {
constexpr int kSyncTimeoutMs = 5000;
constexpr int kCheckTimeoutMs = 1000;
const QString kPlaceholderHost = QStringLiteral("http://127.0.0.1");

QString SyncUserAgent()
{
  return QStringLiteral("Mozilla/3.0 (compatible; ") + GetVariable(2) + QStringLiteral(" Library)");
}

QString ErrorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// At most one sync in the process.
std::atomic<bool> gSyncRunning{false};

class TSyncGuard {
public:
  TSyncGuard() : fAcquired(!gSyncRunning.exchange(true)) {}
  ~TSyncGuard()
  {
    if (fAcquired)
      gSyncRunning = false;
  }
  bool Acquired() const { return fAcquired; }

private:
  bool fAcquired;
};

TAccountRec AccountOf(TAuditObj *audit)
{
  std::lock_guard<std::recursive_mutex> lock(audit->Lock());
  return audit->Account();
}

// A sync ends with the account it began with, written to pelmo.ini once more.
void RestoreAccount(TAuditObj *audit, const TAccountRec &account)
{
  try {
    std::lock_guard<std::recursive_mutex> lock(audit->Lock());
    audit->SetAccount(account);
  } catch (const std::exception &e) {
    AddSyncLog(audit, QStringLiteral("Sync error: ") + ErrorText(e));
  }
}

// Writes the downloaded configuration as the new pelmo.ini in one atomic write.
// [Auth] (the device token) and [Audit Headers] (the audits waiting for upload)
// belong to the device: they keep exactly what the device had, whatever the
// server's text carries. The six [Appliance] keys come from the session in memory.
// The caller holds the audit object's lock.
void ReplaceConfiguration(TAuditObj *audit, const QStringList &lines)
{
  TMemIniFile ini(ConfigurationFilePath());
  const QStringList deviceSections{QStringLiteral("Auth"), QStringLiteral("Audit Headers")};
  std::vector<QStringList> kept;
  for (const QString &section : deviceSections)
    kept.push_back(ini.ReadSectionValues(section));
  ini.SetText(lines.join(QStringLiteral("\r\n")));
  for (size_t i = 0; i < kept.size(); ++i) {
    const QString &section = deviceSections.at(static_cast<qsizetype>(i));
    ini.EraseSection(section);
    for (const QString &line : kept[i]) {
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      if (eq > 0)
        ini.WriteString(section, line.left(eq), line.mid(eq + 1));
    }
  }
  PelmoSettings::WriteAppliance(ini, audit->ApplianceValues());
  ini.UpdateFile();
}
} // namespace

// ---------------------------------------------------------------------------

void AddSyncLog(TAuditObj *audit, const QString &text)
{
  if (!audit || text.isEmpty())
    return;
  audit->AddLogPair(FormatDateTime(QStringLiteral("mm/dd/yyyy hh:mm:ss AM/PM"), Now()), text);
}

bool LooksLikeConfiguration(const QString &text)
{
  TIniDocument doc;
  doc.SetText(text);
  static const QStringList known{QStringLiteral("Appliance"), QStringLiteral("Auditors"),
                                 QStringLiteral("FACILITIES"), QStringLiteral("PCA"),
                                 QStringLiteral("HCP"),       QStringLiteral("HCP Types")};
  for (const QString &section : known)
    if (doc.SectionExists(section))
      return true;
  return false;
}

QString SyncLogLine(const QString &line)
{
  if (line.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
      line.contains(QLatin1String("token"), Qt::CaseInsensitive))
    return QStringLiteral("Password=<REDACTED>");
  return line;
}

void SetLastSyncTime(TAuditObj *audit)
{
  try {
    TMemIniFile ini(ConfigurationFilePath());
    PelmoSettings::WriteSyncDone(ini, Now());
    ini.UpdateFile();
  } catch (...) {
    AddSyncLog(audit, QStringLiteral("Error Setting Last Sync Time."));
  }
}

TResultCode UploadAudits(TAuditObj *audit, THttpClient &client, const THeaderList &header)
{
  TResultCode result = rcOK;
  QStringList entries;
  LoadAuditHeaders(entries);
  const TAccountRec account = AccountOf(audit);
  for (const QString &entry : entries) {
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    const QString name = eq < 0 ? entry : entry.left(eq);
    const QString path = eq < 0 ? QString() : entry.mid(eq + 1);
    if (path.isEmpty() || !QFileInfo(path).isFile())
      continue;

    bool posted = false;
    THttpResponse response;
    {
      auto loaded = std::make_unique<TAuditObj>();
      loaded->Reload();
      loaded->LoadFromStream(path);
      TObserverObj *auditor = loaded->GetCurrentAuditor(QString());
      if (!auditor) {
        AddSyncLog(audit, QStringLiteral("Unable to determine Observer. Audit not Sync'd"));
      } else {
        AddSyncLog(audit, QStringLiteral("Sync'ing Audit Session ") + QFileInfo(path).completeBaseName());
        const TSyncMethod method = loaded->Account().SyncMethod;
        const TOpResult converted = loaded->ConvertAuditToSync(method, auditor->Email(), mforvanta);
        const QString syncFile = converted.Path;
        // A failed conversion never posts what an earlier run left in the file.
        if (!converted || !QFileInfo(syncFile).isFile()) {
          AddSyncLog(audit, QStringLiteral("Unable to Sync ") + path + QStringLiteral(" converted file ") + syncFile +
                                QStringLiteral(" not found."));
        } else {
          QString url;
          if (method == smorvanta) {
            QString host = account.HostName;
            if (!host.contains(QLatin1String("https:"), Qt::CaseInsensitive) &&
                !host.contains(QLatin1String("http:"), Qt::CaseInsensitive))
              host = QStringLiteral("http://") + host;
            url = (host + QStringLiteral("/audit.htm")).toLower();
          } else {
            url = DefaultUploadURL().toLower();
          }
          QFile f(syncFile);
          QByteArray body;
          if (f.open(QIODevice::ReadOnly))
            body = f.readAll();
          response = client.Post(url, body, QStringLiteral("text/plain"), header);
          posted = true;
        }
      }
    }

    if (posted && response.ContentAsString() == QLatin1String("result=1")) {
      QFile::rename(path, QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).completeBaseName() +
                              QStringLiteral(".bak"));
      DeleteAuditHeader(name);
    } else if (posted && response.StatusCode == 401) {
      result = rcUnauthorized;
    } else if (!posted || response.StatusCode == -1) {
      result = rcNetworkError;
    } else {
      result = rcError;
    }
  }
  return result;
}

TResultCode UpdateConfiguration(TAuditObj *audit, THttpClient &client, const THeaderList &header,
                                qint32 corporation)
{
  TResultCode result = rcError;
  int status = 401;
  bool networkFailure = false;
  QString company;
  TAccountRec account;
  if (audit) {
    std::lock_guard<std::recursive_mutex> lock(audit->Lock());
    company = audit->Company();
    account = audit->Account();
  }
  AddSyncLog(audit, QStringLiteral("Updating Sync Configuration from ") + company + QLatin1Char('.'));

  QString url = account.HostName.toLower() + QStringLiteral("/sync.htm?type=ini&") + BuildDeviceQuery(audit, corporation);
  AddSyncLog(audit, url);
  url = PercentEncodeURL(url);

  bool responded = false;
  THttpResponse response;
  QStringList lines;
  try {
    response = client.Get(url, header);
    responded = true;
    lines = SplitTextLines(response.ContentAsString());
  } catch (const std::exception &e) {
    AddSyncLog(audit, QStringLiteral("Updating Sync Configuration : ") + ErrorText(e));
    networkFailure = true;
  }

  if (!lines.isEmpty() && responded && response.StatusCode == 200) {
    const QString text = response.ContentAsString();
    if (text.startsWith(QLatin1String("result=")) || !LooksLikeConfiguration(text)) {
      // A refusal, or a page that is not a configuration file (a proxy's
      // login page, an error page): the device keeps its configuration.
      AddSyncLog(audit, lines.first());
    } else if (audit) {
      status = 200;
      result = rcOK;
      std::lock_guard<std::recursive_mutex> lock(audit->Lock());
      try {
        ReplaceConfiguration(audit, lines);
      } catch (const std::exception &e) {
        AddSyncLog(audit, QStringLiteral("Error Saving Configuration file : ") + ErrorText(e));
      }
      for (const QString &line : lines)
        AddSyncLog(audit, SyncLogLine(line));
      try {
        audit->Reload();
      } catch (...) {
        // Swallowed: the new file is in place; the next start reads it.
      }
      SetLastSyncTime(audit);
    }
  } else if (!responded) {
    AddSyncLog(audit, QStringLiteral("No Response from ") + GetVariable(8) + QStringLiteral(" Server."));
    networkFailure = true;
  } else if (response.StatusCode == -1) {
    AddSyncLog(audit, QStringLiteral("Unable to contact ") + GetVariable(8) + QStringLiteral(" Server."));
    networkFailure = true;
  } else {
    AddSyncLog(audit, response.StatusText + QStringLiteral(" (") + QString::number(response.StatusCode) +
                          QLatin1Char(')'));
  }

  if (result != rcOK) {
    if (responded && response.StatusCode == 401)
      result = rcUnauthorized;
    else if (networkFailure)
      result = rcNetworkError;
  }
  AddSyncLog(audit, status == 200 ? QStringLiteral("Sync Successful.") : QStringLiteral("Sync Failed."));
  return result;
}

namespace {
// The frame every sync shares: one sync at a time, the HTTP client set up for the
// sync server, and the account the sync began with written back at the end.
// exchange runs only for an account that syncs with the server; without it the
// result is rcError.
template <typename Exchange>
TResultCode RunSync(TAuditObj *audit, const QString &startLine, Exchange exchange)
{
  TSyncGuard guard;
  if (!guard.Acquired()) {
    AddSyncLog(audit, QStringLiteral("Sync already in progress."));
    return rcError;
  }
  TResultCode result = rcError;
  const TAccountRec account = AccountOf(audit);
  AddSyncLog(audit, startLine);
  {
    THttpClient client;
    client.SetSendTimeout(kSyncTimeoutMs);
    client.SetResponseTimeout(kSyncTimeoutMs);
    if (account.SyncMethod == smorvanta) {
      client.SetUserAgent(SyncUserAgent());
      result = exchange(client);
    }
  }
  RestoreAccount(audit, account);
  return result;
}
} // namespace

TResultCode SyncAudits(TAuditObj *audit, const QString &user, const QString &password)
{
  if (!audit)
    return rcError;
  return RunSync(audit, QStringLiteral("Sync Started."), [&](THttpClient &client) {
    client.SetCredentials(user, password);
    const THeaderList header{
        {QStringLiteral("Authorization"),
         QStringLiteral("Basic ") + QString::fromLatin1((user + QLatin1Char(':') + password).toUtf8().toBase64())}};
    try {
      const TResultCode r = UploadAudits(audit, client, header);
      return r == rcOK ? UpdateConfiguration(audit, client, header, 0) : r;
    } catch (const std::exception &e) {
      AddSyncLog(audit, QStringLiteral("Sync error: ") + ErrorText(e));
      return rcNetworkError;
    }
  });
}

TResultCode SyncAuditsBearer(TAuditObj *audit, TDeviceCodeAuth *auth)
{
  if (!audit || !auth || !auth->IsTokenValid())
    return rcError;
  return RunSync(audit, QStringLiteral("Sync Started (Bearer)."), [&](THttpClient &client) {
    TResultCode result = rcError;
    THeaderList header = auth->GetAuthHeader();
    try {
      TResultCode r = UploadAudits(audit, client, header);
      if (r == rcOK) {
        result = UpdateConfiguration(audit, client, header, auth->Token().CorporationID);
      } else if (r == rcError && auth->RefreshAccessToken()) {
        // One refresh per sync, then the uploads once more.
        header = auth->GetAuthHeader();
        r = UploadAudits(audit, client, header);
        if (r == rcOK)
          result = UpdateConfiguration(audit, client, header, auth->Token().CorporationID);
      }
    } catch (const std::exception &e) {
      AddSyncLog(audit, QStringLiteral("Sync error: ") + ErrorText(e));
    }
    return result;
  });
}

// ---------------------------------------------------------------------------

TSyncObj::TSyncObj() : fContext(new QObject) {}

TSyncObj::~TSyncObj()
{
  JoinFinishedChecks(true);
  delete fContext;  // drops reports that have not been delivered
}

void TSyncObj::JoinFinishedChecks(bool all)
{
  for (auto it = fChecks.begin(); it != fChecks.end();) {
    if (all || it->done->load()) {
      if (it->thread.joinable())
        it->thread.join();
      it = fChecks.erase(it);
    } else {
      ++it;
    }
  }
}

void TSyncObj::Execute(TAuditObj *AuditObj, const QString &UserName, const QString &Password)
{
  SyncAudits(AuditObj, UserName, Password);
}

void TSyncObj::DoOnComplete()
{
  if (fOnCompleteHandler)
    fOnCompleteHandler(this, frc);
}

void TSyncObj::DoOnConnectionCheckComplete()
{
  if (fOnConnectionCheckCompleteHandler)
    fOnConnectionCheckCompleteHandler(this, fConnectionStatus);
}

void TSyncObj::SetConnectionStatus(const QString &text, qint32 code, const QString &host)
{
  fConnectionStatus.ConnectedStatus = code == 200 ? csOK : csNot_Responding;
  fConnectionStatus.Account = TAccountRec();
  fConnectionStatus.Account.HostName = host;
  fConnectionStatus.response = code;
  fConnectionStatus.ErrorMessage = text;
  DoOnConnectionCheckComplete();
}

void TSyncObj::CheckLarkspenConnection(const QString &HostName)
{
  fHostName = HostName;
  if (HostName == kPlaceholderHost) {
    fConnectionStatus = TConnectionStatus();
    fConnectionStatus.ConnectedStatus = csNot_Configured;
    fConnectionStatus.ErrorMessage = QStringLiteral("Not Configured");
    fConnectionStatus.Account.HostName = HostName;
    fConnectionStatus.response = 0;
    DoOnConnectionCheckComplete();
    return;
  }
  JoinFinishedChecks(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  QObject *context = fContext;
  std::thread worker([this, context, HostName, done] {
    QString text;
    qint32 code;
    try {
      THttpClient client;
      const QString name = GetVariable(2);
      client.SetUserAgent(name + QStringLiteral(" / ") + name + QStringLiteral(" (compatible;)"));
      client.SetConnectionTimeout(kCheckTimeoutMs);
      client.SetSendTimeout(kCheckTimeoutMs);
      client.SetResponseTimeout(kCheckTimeoutMs);
      const THttpResponse r = client.Get(HostName + QStringLiteral("/auth.login.html"),
                                         {{QStringLiteral("Content-Type"), QStringLiteral("text/html;")},
                                          {QStringLiteral("Accept"), QStringLiteral("text/html;")}});
      text = r.StatusText;
      code = r.StatusCode;
    } catch (...) {
      text = QStringLiteral("No Response");
      code = 401;
    }
    QMetaObject::invokeMethod(
        context, [this, text, code, HostName] { SetConnectionStatus(text, code, HostName); }, Qt::QueuedConnection);
    *done = true;
  });
  fChecks.push_back(TCheckThread{std::move(worker), done});
}
