#include "net/ruvosyncthreadunit.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <future>
#include <memory>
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
// server's text carries. The six [Appliance] keys come from the session in memory;
// the time of this sync goes into the same write. The caller holds the audit
// object's lock.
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
  PelmoSettings::WriteSyncDone(ini, Now());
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

namespace {
// An index entry whose audit file is gone (a save cut short between the index
// write and the file write, or an upload between the .bak rename and the entry
// removal) leaves the index. Checked again under the session's lock and the
// settings lock, so that a save of this process that has written the entry
// but not yet the file is never mistaken for one.
bool RemoveDeadEntry(TAuditObj *audit, const QString &name, const QString &path, QStringList &log)
{
  if (!path.isEmpty() && QFileInfo(path).isFile())
    return false;
  {
    std::lock_guard<std::recursive_mutex> lock(audit->Lock());
    QMutexLocker settings(&TMemIniFile::SettingsLock());
    if (!path.isEmpty() && QFileInfo(path).isFile())
      return false;
    DeleteAuditHeader(name);
  }
  log << QStringLiteral("Audit ") + name + QStringLiteral(" removed from the upload list: its file ") + path +
             QStringLiteral(" is missing.");
  return true;
}

// A load that stands for an audit the device can hand on: a complete load, or
// the file of a session saved without observations (which loads as corrupted
// but is an audit all the same).
bool LoadedForUpload(const TComplianceObj &load, const QString &path)
{
  return load.Loaded || (load.total.total == 0 && IsAuditFile(path));
}

// The text of a refusal: the first line of the answer, or its status line when the body is empty.
QString RefusalText(const THttpResponse &response)
{
  const QString first = SplitTextLines(response.ContentAsString()).value(0);
  if (!first.isEmpty())
    return first;
  return response.StatusText + QStringLiteral(" (") + QString::number(response.StatusCode) + QLatin1Char(')');
}

void LogRedirect(TAuditObj *audit, const THttpResponse &response)
{
  if (!response.RedirectedTo.isEmpty())
    AddSyncLog(audit, QStringLiteral("Redirected to ") + response.RedirectedTo);
}

QString UploadURL(const TAccountRec &account, TSyncMethod method)
{
  if (method != smorvanta)
    return DefaultUploadURL().toLower();
  QString host = account.HostName;
  if (!host.contains(QLatin1String("https:"), Qt::CaseInsensitive) &&
      !host.contains(QLatin1String("http:"), Qt::CaseInsensitive))
    host = QStringLiteral("http://") + host;
  return (host + QStringLiteral("/audit.htm")).toLower();
}
} // namespace

namespace {
// Uploaded audits leave the index in batches: one write of pelmo.ini per
// kIndexBatch audits and one at the end, not one per audit. An audit archived
// just before a crash keeps its entry until the next sync removes it as an
// entry without a file; a repeat post is recognised by the server.
class TIndexBatch {
public:
  static constexpr int kIndexBatch = 25;
  ~TIndexBatch() { Flush(); }
  void Add(const QString &name)
  {
    fNames << name;
    if (fNames.size() >= kIndexBatch)
      Flush();
  }
  void Flush()
  {
    DeleteAuditHeaders(fNames);
    fNames.clear();
  }

private:
  QStringList fNames;
};
} // namespace

namespace {
// One audit of the upload index made ready for its post: its file loaded into
// the upload's reader, checked and converted to the sync file. What it logs is
// kept and written when the audit's turn comes, so the log reads as before.
struct TPreparedAudit {
  QString Name;
  QString Path;
  QStringList Log;
  QByteArray Body;  // the sync file to post, when Ready
  TSyncMethod Method = smorvanta;
  bool Ready = false;
  bool Skipped = false;  // left out for a reason of the device's own
};

// An [Audit Headers] line: name=path.
QString EntryName(const QString &entry)
{
  const qsizetype eq = entry.indexOf(QLatin1Char('='));
  return eq < 0 ? entry : entry.left(eq);
}

QString EntryPath(const QString &entry)
{
  const qsizetype eq = entry.indexOf(QLatin1Char('='));
  return eq < 0 ? QString() : entry.mid(eq + 1);
}

TPreparedAudit PrepareAudit(TAuditObj *audit, std::unique_ptr<TAuditObj> &reader, const QString &entry)
{
  TPreparedAudit p;
  p.Name = EntryName(entry);
  p.Path = EntryPath(entry);
  if (RemoveDeadEntry(audit, p.Name, p.Path, p.Log))
    return p;
  // One reader for the whole upload: the configuration and its catalogs are
  // loaded once, the session is cleared before each audit.
  if (!reader)
    reader = std::make_unique<TAuditObj>(TAuditObjRole::AuditReader);
  reader->ClearSession();
  reader->ClearLog();  // nobody reads the reader's log; it stays small
  TObserverObj *auditor = nullptr;
  if (!LoadedForUpload(reader->LoadFromStream(p.Path), p.Path)) {
    // Never posted: the file stays for inspection, the entry goes.
    DeleteAuditHeader(p.Name);
    p.Log << QStringLiteral("Audit ") + p.Name +
                 QStringLiteral(" could not be read and was not uploaded; the file is kept.");
    p.Skipped = true;
  } else if (!(auditor = reader->GetCurrentAuditor(QString()))) {
    p.Log << QStringLiteral("Unable to determine Observer. Audit not Sync'd");
    p.Skipped = true;
  } else {
    p.Log << QStringLiteral("Sync'ing Audit Session ") + QFileInfo(p.Path).completeBaseName();
    p.Method = reader->Account().SyncMethod;
    const TOpResult converted = reader->ConvertAuditToSync(p.Method, auditor->Email(), mforvanta, p.Body);
    // A failed conversion never posts what an earlier run left in the file.
    if (!converted) {
      p.Log << QStringLiteral("Unable to Sync ") + p.Path + QStringLiteral(" converted file ") + converted.Path +
                   QStringLiteral(" not found.");
      p.Skipped = true;
    } else {
      p.Ready = true;
    }
  }
  return p;
}
} // namespace

TResultCode UploadAudits(TAuditObj *audit, THttpClient &client, const THeaderList &header, TUploadOutcome *outcome)
{
  TUploadOutcome out;
  TIndexBatch uploaded;
  QStringList entries;
  LoadAuditHeaders(entries);
  const TAccountRec account = AccountOf(audit);
  std::unique_ptr<TAuditObj> reader;
  const auto prepare = [&](qsizetype i) { return PrepareAudit(audit, reader, entries.at(i)); };
  // The next audit is read and converted on a worker thread while this one is
  // posted; the posts keep the order of the index. (An entry naming the same
  // file as the one before waits until that one is archived.)
  std::future<TPreparedAudit> next;
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const TPreparedAudit current = next.valid() ? next.get() : prepare(i);
    if (i + 1 < entries.size() && EntryPath(entries.at(i + 1)) != current.Path)
      next = std::async(std::launch::async, prepare, i + 1);
    for (const QString &line : current.Log)
      AddSyncLog(audit, line);
    if (current.Skipped)
      out.Skipped = true;
    if (!current.Ready)
      continue;
    const QString &name = current.Name;
    const QString &path = current.Path;
    // posted as written, without reading the file back
    const THttpResponse response =
        client.Post(UploadURL(account, current.Method), current.Body, QStringLiteral("text/plain"), header);

    LogRedirect(audit, response);
    if (response.ContentAsString() == QLatin1String("result=1")) {
      QFile::rename(path, QFileInfo(path).path() + QLatin1Char('/') + QFileInfo(path).completeBaseName() +
                              QStringLiteral(".bak"));
      uploaded.Add(name);
      continue;
    }
    AddSyncLog(audit, QStringLiteral("Audit ") + name + QStringLiteral(" refused by the server: ") + RefusalText(response));
    out.Refused = true;
    if (response.StatusCode == 401)
      out.Result = rcUnauthorized;
    else if (response.StatusCode == -1)
      out.Result = rcNetworkError;
    else
      out.Result = rcError;
  }
  uploaded.Flush();
  if (!out.Refused && out.Skipped)
    out.Result = rcError;
  if (outcome)
    *outcome = out;
  return out.Result;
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

  // Each value of the device query is encoded on its own, so that "&", "="
  // or "+" in a name cannot split or change the query; the log shows it plain.
  const QString base = account.HostName.toLower() + QStringLiteral("/sync.htm?type=ini&");
  const TDeviceQuery query = DeviceQuery(audit, corporation);
  AddSyncLog(audit, base + query.Text);
  const QString url = PercentEncodeURL(base) + query.Encoded;

  bool responded = false;
  THttpResponse response;
  QStringList lines;
  try {
    client.SetMaxAnswerBytes(kConfigurationMaxBytes);
    response = client.Get(url, header);
    responded = true;
    LogRedirect(audit, response);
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
    client.SetDeadline(kSyncDeadlineMs);
    if (account.SyncMethod == smorvanta) {
      client.SetUserAgent(SyncUserAgent());
      result = exchange(client);
    }
  }
  RestoreAccount(audit, account);
  return result;
}
} // namespace

namespace {
// The sync's result once the uploads let the configuration download run: the
// download's, or rcError when it succeeded but an audit was skipped.
TResultCode CombinedResult(const TUploadOutcome &upload, TResultCode configuration)
{
  return configuration == rcOK && upload.Skipped ? rcError : configuration;
}

// A refresh retires the old pair on the server at once: the new pair is stored
// in [Auth] straight away, so that the next run of the program or the tool
// signs in with it.
bool RefreshAndStoreToken(TAuditObj *audit, TDeviceCodeAuth *auth)
{
  if (!auth->RefreshAccessToken())
    return false;
  try {
    auth->SaveToken(ConfigurationFilePath());
  } catch (const std::exception &e) {
    AddSyncLog(audit, QStringLiteral("The refreshed device token could not be stored: ") + ErrorText(e));
  }
  return true;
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
      TUploadOutcome upload;
      UploadAudits(audit, client, header, &upload);
      if (upload.Refused)
        return upload.Result;
      return CombinedResult(upload, UpdateConfiguration(audit, client, header, 0));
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
    // At most one refresh per sync: after a refused upload (an error answer
    // or a 401) or a 401 of the configuration request, followed by one retry.
    bool refreshed = false;
    const auto refresh = [&] {
      if (refreshed)
        return false;
      refreshed = true;
      if (!RefreshAndStoreToken(audit, auth))
        return false;
      header = auth->GetAuthHeader();
      return true;
    };
    try {
      TUploadOutcome upload;
      UploadAudits(audit, client, header, &upload);
      if (upload.Refused && (upload.Result == rcError || upload.Result == rcUnauthorized) && refresh())
        UploadAudits(audit, client, header, &upload);
      if (!upload.Refused) {
        TResultCode configuration = UpdateConfiguration(audit, client, header, auth->Token().CorporationID);
        if (configuration == rcUnauthorized && refresh())
          configuration = UpdateConfiguration(audit, client, header, auth->Token().CorporationID);
        result = CombinedResult(upload, configuration);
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
      client.SetDeadline(kCheckDeadlineMs);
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
