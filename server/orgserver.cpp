#include "server/orgserver.h"

#include <httplib.h>
#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <chrono>
#include "server/httpfront.h"
#include "server/orgconfig.h"
#include "server/serverstore.h"
#include "server/syncfileparser.h"

namespace {

QString Q(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString &s) { return s.toUtf8().toStdString(); }

// The page a request asks for: the last segment of its path, in lower case, so
// that the pages work under any base path of the configured host.
QString PageOf(const httplib::Request &req)
{
  const QString path = Q(req.path).toLower();
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::string DeviceAuthText(const QList<std::pair<QString, QString>> &pairs)
{
  QString text = QStringLiteral("[DeviceAuth]\r\n");
  for (const auto &p : pairs)
    text += p.first + QLatin1Char('=') + p.second + QStringLiteral("\r\n");
  return S(text);
}

void Plain(httplib::Response &res, int status, const std::string &body)
{
  res.status = status;
  res.set_content(body, "text/plain; charset=utf-8");
}

// The largest body a page takes: a sync file is far below it. Bodies that need
// no sync file (device-code form, refresh grant) get far less.
constexpr size_t kMaxBody = 16 * 1024 * 1024;
constexpr size_t kMaxFormBody = 64 * 1024;
// Codes waiting for approval that one address may hold (a ward's tablets behind
// one router request theirs at about the same time).
constexpr int kMaxPendingCodesPerAddress = 100;

bool AnnouncesBody(const httplib::Request &req)
{
  return req.has_header("Transfer-Encoding") ||
         std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > 0;
}

// The body of a request, read only when a page asks for it: a POST's body is
// still on the connection until then, so refused credentials never cost its
// reading, and it is limited while it is read (whatever its framing). A body
// left unread closes the connection after the answer.
class TBody {
public:
  TBody(const httplib::Request &req, const httplib::ContentReader *reader) : fReq(req), fReader(reader) {}
  ~TBody()
  {
    if (fReader && !fRead && AnnouncesBody(fReq))
      THttpFront::CloseAfterAnswer();
  }

  // False, with the answer set, when the body is larger than limit or breaks off.
  bool Read(size_t limit, QByteArray &body, httplib::Response &res)
  {
    body.clear();
    if (!fReader) {  // a GET: nothing to read
      body = QByteArray(fReq.body.data(), static_cast<qsizetype>(std::min(fReq.body.size(), limit)));
      return true;
    }
    fRead = true;
    bool tooLarge = std::strtoull(fReq.get_header_value("Content-Length").c_str(), nullptr, 10) > limit;
    const bool ok = !tooLarge && (*fReader)([&](const char *data, size_t n) {
      if (static_cast<size_t>(body.size()) + n > limit) {
        tooLarge = true;
        return false;
      }
      body.append(data, static_cast<qsizetype>(n));
      return true;
    });
    if (ok)
      return true;
    THttpFront::CloseAfterAnswer();
    body.clear();
    Plain(res, tooLarge ? 413 : 400, "result=0");
    return false;
  }

private:
  const httplib::Request &fReq;
  const httplib::ContentReader *fReader;
  bool fRead = false;
};

} // namespace

struct TOrgServer::Impl {
  TServerStore &store;
  TOrgServerOptions opt;
  THttpFront http;

  // The configuration parsed once, and the last configuration answer, kept
  // until the configuration or the received counts change.
  std::mutex cacheMutex;
  std::pair<qint64, qint64> snapshotStamp{-1, -1};
  std::shared_ptr<const TOrgSnapshot> snapshot;
  std::shared_ptr<const TOrgSnapshot> servedFor;
  QMap<qint32, qint64> servedCounts;
  QString served;

  std::shared_ptr<const TOrgSnapshot> Snapshot()
  {
    std::lock_guard lock(cacheMutex);
    const auto stamp = store.ChangeStamp();
    if (!snapshot || stamp != snapshotStamp) {
      const QString text = store.Configuration();
      if (!snapshot || text != snapshot->Text)
        snapshot = std::make_shared<const TOrgSnapshot>(text);
      snapshotStamp = stamp;
    }
    return snapshot;
  }

  QString Served()
  {
    const auto current = Snapshot();
    const QMap<qint32, qint64> counts = store.ReceivedByUnit();
    std::lock_guard lock(cacheMutex);
    if (servedFor != current || servedCounts != counts) {
      served = ServedConfiguration(current->Text, counts);
      servedFor = current;
      servedCounts = counts;
    }
    return served;
  }

  Impl(TServerStore &s, TOrgServerOptions o) : store(s), opt(std::move(o)), http(Limits(opt)) {}

  static THttpLimits Limits(const TOrgServerOptions &o)
  {
    THttpLimits l;
    l.MaxRequestBytes = kMaxBody + 64 * 1024;
    l.RequestDeadline = std::chrono::seconds(std::max(1, o.RequestTimeout));
    l.Workers = static_cast<size_t>(std::max(1, o.Workers));
    l.OnCut = [log = o.Log](const std::string &line) {
      if (log)
        log(QString::fromStdString(line));
    };
    return l;
  }

  void Log(const QString &line) const
  {
    if (opt.Log)
      opt.Log(line);
  }

  // Who the request speaks for: "user NAME" or "device N"; empty when refused.
  QString Authorize(const httplib::Request &req)
  {
    const QString header = Q(req.get_header_value("Authorization")).trimmed();
    const int blank = header.indexOf(QLatin1Char(' '));
    if (blank < 0)
      return QString();
    const QString scheme = header.left(blank).toLower();
    const QString credential = header.mid(blank + 1).trimmed();
    if (scheme == QLatin1String("basic")) {
      const QByteArray decoded = QByteArray::fromBase64(credential.toLatin1());
      const int colon = decoded.indexOf(':');
      if (colon < 0)
        return QString();
      const QString user = QString::fromUtf8(decoded.left(colon));
      const QString password = QString::fromUtf8(decoded.mid(colon + 1));
      if (Snapshot()->SignIn(user, password))
        return QStringLiteral("user ") + user;
      return QString();
    }
    if (scheme == QLatin1String("bearer")) {
      if (const auto device = store.DeviceForAccessToken(credential))
        return QStringLiteral("device %1").arg(*device);
    }
    return QString();
  }

  void Unauthorized(httplib::Response &res)
  {
    res.set_header("WWW-Authenticate", "Basic realm=\"orvanta\", charset=\"UTF-8\"");
    Plain(res, 401, "Unauthorized");
  }

  void Dispatch(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader *reader)
  {
    const QString page = PageOf(req);
    TBody body(req, reader);
    try {
      if (page == QLatin1String("auth.login.html"))
        LoginPage(req, res);
      else if (page == QLatin1String("sync.htm"))
        SyncPage(req, res);
      else if (page == QLatin1String("audit.htm"))
        AuditPage(req, res, body);
      else if (page == QLatin1String("deviceauth.htm"))
        DeviceAuthPage(req, res, body);
      else if (page == QLatin1String("ruvostate.htm"))
        StatePage(req, res);
      else if (page == QLatin1String("ip.txt"))
        Plain(res, 200, req.remote_addr);  // the caller's address as this server sees it
      else
        Plain(res, 404, "Not Found");
    } catch (const std::exception &e) {
      Log(QStringLiteral("error on %1: %2").arg(page, QString::fromUtf8(e.what())));
      Plain(res, 500, "result=0");
    }
  }

  void LoginPage(const httplib::Request &, httplib::Response &res)
  {
    res.status = 200;
    res.set_content("<!DOCTYPE html>\n<html><head><title>orvanta organisation server</title></head>"
                    "<body><p>orvanta organisation server</p></body></html>\n",
                    "text/html; charset=utf-8");
  }

  void Record(const httplib::Request &req, const QString &page)
  {
    TDeviceReport r;
    r.Page = page;
    r.Remote = Q(req.remote_addr);
    r.Device = Q(req.get_param_value("device"));
    r.Mac = Q(req.get_param_value("mac"));
    r.UserName = Q(req.get_param_value("username"));
    r.Audits = Q(req.get_param_value("audits")).toInt();
    r.Version = Q(req.get_param_value("version"));
    r.OS = Q(req.get_param_value("os"));
    r.PublicIP = Q(req.get_param_value("publicip"));
    r.Corporation = Q(req.get_param_value("corporation"));
    const QString target = Q(req.target);
    const int q = target.indexOf(QLatin1Char('?'));
    store.RecordReport(r, q < 0 ? QString() : target.mid(q + 1));
  }

  void SyncPage(const httplib::Request &req, httplib::Response &res)
  {
    const QString who = Authorize(req);
    if (who.isEmpty())
      return Unauthorized(res);
    if (Q(req.get_param_value("type")).toLower() != QLatin1String("ini"))
      return Plain(res, 200, "result=0 unknown configuration type");
    Record(req, QStringLiteral("sync"));
    Plain(res, 200, S(Served()));
    Log(QStringLiteral("configuration sent to %1").arg(who));
  }

  void AuditPage(const httplib::Request &req, httplib::Response &res, TBody &content)
  {
    if (req.method != "POST")
      return Plain(res, 405, "result=0");
    const QString who = Authorize(req);
    if (who.isEmpty())
      return Unauthorized(res);
    QByteArray body;
    if (!content.Read(kMaxBody, body, res)) {
      Log(QStringLiteral("upload from %1 refused: the body is larger than %2 bytes or broke off").arg(who).arg(kMaxBody));
      return;
    }
    // a repeat of a stored upload is answered before any parsing
    const TSyncFingerprint fingerprint = FingerprintSyncFile(body);
    if (store.HasUpload(fingerprint.Identity())) {
      Log(QStringLiteral("already had audit '%1' from %2").arg(fingerprint.Name, who));
      return Plain(res, 200, "result=1");
    }
    TReceivedAudit audit;
    QString why;
    if (!ParseSyncFile(body, audit, &why)) {
      Log(QStringLiteral("upload from %1 refused: not a sync file (%2)").arg(who, why));
      return Plain(res, 200, "result=0");
    }
    // kept whoever the observer is (nothing a device sends is lost), but marked
    // when a signed-in auditor who may not audit for others names another one
    bool mismatch = false;
    if (audit.HasHeader && who.startsWith(QLatin1String("user "))) {
      const TAuditorCredential *sender = Snapshot()->Auditor(who.mid(5));
      mismatch = sender && sender->ID != audit.ObserverID && !sender->AuditForOthers;
    }
    const int version = store.StoreUpload(audit, fingerprint, body, who, mismatch);
    QString note;
    if (version > 1)
      note += QStringLiteral(" as version %1 (another upload of this audit differs)").arg(version);
    if (mismatch)
      note += QStringLiteral("; observer %1 is not the sender, who may not audit for others").arg(audit.ObserverID);
    Log(QStringLiteral("%1 audit '%2' from %3%4")
            .arg(version > 0 ? QStringLiteral("stored") : QStringLiteral("already had"), audit.Name, who, note));
    Plain(res, 200, "result=1");
  }

  // Device-code form values arrive encoded twice: once by the device, once more
  // by its form post. The form parser undoes the second; this undoes the first.
  static QString FormValue(const httplib::Params &form, const char *name)
  {
    const auto it = form.find(name);
    if (it == form.end())
      return QString();
    return Q(httplib::detail::decode_url(it->second, true));
  }

  void DeviceAuthPage(const httplib::Request &req, httplib::Response &res, TBody &content)
  {
    const QString action = Q(req.get_param_value("action")).toLower();
    httplib::Params form;
    if (req.method == "POST") {
      // a refresh names its token in the header: without one the body is not read
      if (action == QLatin1String("refresh") && BearerToken(req).isEmpty())
        return RefreshRefused(res);
      QByteArray body;
      if (!content.Read(kMaxFormBody, body, res))
        return;
      httplib::detail::parse_query_text(body.toStdString(), form);
    }

    if (action.isEmpty() && req.method == "POST") {
      // one address cannot fill the store with codes nobody will approve
      if (store.PendingRequestsFrom(Q(req.remote_addr)) >= kMaxPendingCodesPerAddress) {
        Log(QStringLiteral("device code refused: %1 codes from %2 are waiting already")
                .arg(kMaxPendingCodesPerAddress)
                .arg(Q(req.remote_addr)));
        return Plain(res, 429,
                     DeviceAuthText({{QStringLiteral("result"), QStringLiteral("0")},
                                     {QStringLiteral("error"), QStringLiteral("too many waiting codes from this address")}}));
      }
      const TDeviceRequest r =
          store.CreateDeviceRequest(FormValue(form, "device_name"), FormValue(form, "device_id"),
                                    FormValue(form, "device_type"), Q(req.remote_addr), opt.CodeLifetime);
      Log(QStringLiteral("device code requested by '%1' (device %2)").arg(r.DeviceName, QString::number(r.DeviceID)));
      return Plain(res, 200,
                   DeviceAuthText({{QStringLiteral("result"), QStringLiteral("1")},
                                   {QStringLiteral("device_code"), r.Code},
                                   {QStringLiteral("expires_in"), QString::number(opt.CodeLifetime)},
                                   {QStringLiteral("interval"), QString::number(opt.PollInterval)},
                                   {QStringLiteral("device_id"), QString::number(r.DeviceID)}}));
    }

    if (action == QLatin1String("poll"))
      return Poll(req, res);

    if (action == QLatin1String("refresh") && req.method == "POST") {
      const auto grant = form.find("grant_type");
      std::optional<std::pair<qint32, TIssuedTokens>> issued;
      if (grant != form.end() && grant->second == "refresh_token")
        issued = store.RefreshTokens(BearerToken(req));
      if (!issued)
        return RefreshRefused(res);
      Log(QStringLiteral("tokens refreshed for device %1").arg(issued->first));
      return Plain(res, 200, TokenAnswer(issued->second, {}));
    }

    Plain(res, 400,
          DeviceAuthText({{QStringLiteral("result"), QStringLiteral("0")},
                          {QStringLiteral("error"), QStringLiteral("unknown request")}}));
  }

  static QString BearerToken(const httplib::Request &req)
  {
    const QString header = Q(req.get_header_value("Authorization")).trimmed();
    if (header.left(7).compare(QLatin1String("Bearer "), Qt::CaseInsensitive) == 0)
      return header.mid(7).trimmed();
    return QString();
  }

  void RefreshRefused(httplib::Response &res)
  {
    Log(QStringLiteral("token refresh refused"));
    res.set_header("WWW-Authenticate", "Bearer error=\"invalid_grant\"");
    Plain(res, 401,
          DeviceAuthText({{QStringLiteral("result"), QStringLiteral("0")}, {QStringLiteral("error"), QStringLiteral("invalid_grant")}}));
  }

  std::string TokenAnswer(const TIssuedTokens &t, QList<std::pair<QString, QString>> before)
  {
    before << std::make_pair(QStringLiteral("access_token"), t.AccessToken)
           << std::make_pair(QStringLiteral("refresh_token"), t.RefreshToken)
           // no fixed lifetime: a token holds until it is refreshed or the device is revoked
           << std::make_pair(QStringLiteral("expires_in"), QStringLiteral("0"))
           << std::make_pair(QStringLiteral("corporation"), QString::number(store.Corporation()));
    QList<std::pair<QString, QString>> all{{QStringLiteral("result"), QStringLiteral("1")}};
    all << before;
    return DeviceAuthText(all);
  }

  // The pace of each device's polls. A poll sooner than the device's interval
  // is answered "pending" without looking anything up; a device that keeps
  // polling too fast has its interval doubled (up to 16 times), and gets it
  // back once it keeps a pace.
  struct TPollPace {
    std::chrono::steady_clock::time_point Last;
    int Early = 0;   // too-early polls in a row
    int Factor = 1;  // times the interval this device must wait
  };
  std::mutex pollMutex;
  std::unordered_map<qint32, TPollPace> pollPace;

  bool PollTooSoon(qint32 id)
  {
    if (opt.PollInterval <= 0)
      return false;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(pollMutex);
    if (pollPace.size() > 10000) {  // forget devices that stopped polling
      for (auto it = pollPace.begin(); it != pollPace.end();)
        it = now - it->second.Last > std::chrono::minutes(30) ? pollPace.erase(it) : std::next(it);
    }
    const auto found = pollPace.find(id);
    if (found == pollPace.end()) {
      if (pollPace.size() <= 20000)
        pollPace.emplace(id, TPollPace{now, 0, 1});
      return false;
    }
    TPollPace &p = found->second;
    // a little slack for a device whose clock or network jitters
    const auto interval = std::chrono::milliseconds(800 * opt.PollInterval);
    const auto since = now - p.Last;
    if (since < interval * p.Factor) {
      if (++p.Early >= 5) {
        p.Factor = std::min(p.Factor * 2, 16);
        p.Early = 0;
      }
      return true;
    }
    if (since >= 2 * interval * p.Factor)
      p.Factor = std::max(1, p.Factor / 2);
    p.Early = 0;
    p.Last = now;
    return false;
  }

  void Poll(const httplib::Request &req, httplib::Response &res)
  {
    bool ok = false;
    const qint32 id = Q(req.get_param_value("device_id")).toInt(&ok);
    auto status = [&](const QString &word) {
      Plain(res, 200,
            DeviceAuthText({{QStringLiteral("result"), QStringLiteral("1")}, {QStringLiteral("status"), word}}));
    };
    if (ok && PollTooSoon(id))
      return status(QStringLiteral("pending"));
    if (!ok || !store.DeviceRequest(id))
      return status(QStringLiteral("expired"));  // no such request: nothing left to wait for
    switch (store.Refresh(id)) {
    case TDeviceState::Pending:
      return status(QStringLiteral("pending"));
    case TDeviceState::Approved:
      if (const auto tokens = store.DeliverTokens(id)) {
        Log(QStringLiteral("tokens delivered to device %1").arg(id));
        return Plain(res, 200, TokenAnswer(*tokens, {{QStringLiteral("status"), QStringLiteral("approved")}}));
      }
      return status(QStringLiteral("expired"));
    case TDeviceState::Active:
      // the tokens went out once; the code cannot be used again
      return status(QStringLiteral("expired"));
    case TDeviceState::Denied:
      return status(QStringLiteral("denied"));
    case TDeviceState::Revoked:
      return status(QStringLiteral("revoked"));
    case TDeviceState::Expired:
      return status(QStringLiteral("expired"));
    }
  }

  void StatePage(const httplib::Request &req, httplib::Response &res)
  {
    Record(req, QStringLiteral("ruvostate"));
    Plain(res, 200, "");
  }
};

TOrgServer::TOrgServer(TServerStore &store, TOrgServerOptions options)
    : d(std::make_unique<Impl>(store, std::move(options)))
{
  d->http.set_payload_max_length(kMaxBody);
  // answers go out at once, not held back waiting for the peer's acknowledgement
  d->http.set_tcp_nodelay(true);
  d->http.Get(".*", [this](const httplib::Request &req, httplib::Response &res) { d->Dispatch(req, res, nullptr); });
  // a POST's body is read by the page that takes it, after its credentials are checked
  d->http.Post(".*", [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
    d->Dispatch(req, res, &reader);
  });
  // a client that waits for "100 Continue" before sending its body hears a
  // refusal of its credentials instead, and keeps the body
  d->http.set_expect_100_continue_handler([this](const httplib::Request &req, httplib::Response &res) {
    const QString page = PageOf(req);
    if (page == QLatin1String("audit.htm") && d->Authorize(req).isEmpty())
      d->Unauthorized(res);
    else if (page == QLatin1String("deviceauth.htm") &&
             Q(req.get_param_value("action")).toLower() == QLatin1String("refresh") && Impl::BearerToken(req).isEmpty())
      d->RefreshRefused(res);
    else
      return 100;
    THttpFront::CloseAfterAnswer();
    return res.status;
  });
  d->http.set_logger([this](const httplib::Request &req, const httplib::Response &res) {
    // the path only: no query, no header
    d->Log(QStringLiteral("%1 %2 %3").arg(Q(req.method), Q(req.path)).arg(res.status));
  });
}

TOrgServer::~TOrgServer() { Stop(); }

int TOrgServer::Bind(const std::string &host, int port, QString *why)
{
  std::string reason;
  const int bound = d->http.BindExclusive(host, port, &reason);
  if (bound < 0 && why)
    *why = QString::fromStdString(reason);
  return bound;
}

bool TOrgServer::Run() { return d->http.listen_after_bind(); }

void TOrgServer::Stop() { d->http.stop(); }
