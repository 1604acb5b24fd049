/*
 * Runs blocking HTTP GET and POST exchanges through libcurl and returns the status, reason phrase,
 * headers, body and final URL after redirects. Perform builds one easy handle per call and points
 * the body, header and progress callbacks at a TTransfer on its stack. It turns a failed exchange
 * into a THttpClientError whose message names the cause the callbacks recorded. Each client owns a
 * share handle, so its exchanges reuse connections and name lookups. The encoding helpers build
 * form bodies, percent-encoded URLs and query values.
 */
#include "net/httpclient.h"

#include <QStringDecoder>
#include <curl/curl.h>
#include <chrono>
#include <mutex>

namespace {
using Clock = std::chrono::steady_clock;

// libcurl's global initialisation must run once per process before the first handle is made;
// call_once keeps concurrent constructors from running it twice.
void EnsureCurlGlobalInit()
{
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One exchange's state, shared with libcurl's callbacks.
struct TTransfer {
  CURL *handle = nullptr;
  QByteArray body;
  QStringList headers;
  QString statusText;
  int sendTimeout = 0;
  int responseTimeout = 0;
  // Milliseconds from the start for the whole exchange; 0 means no limit, as it does for the two
  // time-outs above.
  int deadline = 0;
  qint64 maxBody = 0;
  // Read on each progress call; when it reads true the exchange ends as cancelled, and null
  // disables this check.
  const std::atomic<bool> *abort = nullptr;
  Clock::time_point started = Clock::now();
  Clock::time_point lastActivity = Clock::now();
  // Starting at -1 makes the first progress report count as activity.
  curl_off_t lastUl = -1;
  curl_off_t lastDl = -1;
  // These flags record which limit ended the exchange, so Perform can word its error; sending
  // tells whether the upload was still under way.
  bool timedOut = false;
  bool pastDeadline = false;
  bool tooLarge = false;
  bool aborted = false;
  bool sending = false;
};

// Returning fewer bytes than were handed over makes libcurl fail the exchange. For example, with
// maxBody 1000 and 900 bytes held, a 200-byte chunk is refused and nothing of it is kept.
size_t WriteBody(char *ptr, size_t size, size_t nmemb, void *userdata)
{
  auto *t = static_cast<TTransfer *>(userdata);
  const size_t n = size * nmemb;
  if (t->maxBody > 0 && t->body.size() + static_cast<qint64>(n) > t->maxBody) {
    t->tooLarge = true;
    return 0;  // ends the exchange
  }
  t->body.append(ptr, static_cast<qsizetype>(n));
  return n;
}

// Called for every header line, including the status line and the blank line that ends the
// headers; the line endings are stripped and the blank line is skipped.
size_t WriteHeader(char *ptr, size_t size, size_t nmemb, void *userdata)
{
  auto *t = static_cast<TTransfer *>(userdata);
  const size_t n = size * nmemb;
  QString line = QString::fromLatin1(ptr, static_cast<qsizetype>(n));
  while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
    line.chop(1);
  if (line.startsWith(QLatin1String("HTTP/"), Qt::CaseInsensitive)) {
    // A new answer begins (after 100 Continue, a redirect or a challenge): only the last one counts.
    t->headers.clear();
    t->statusText.clear();
    // The reason phrase is what follows the second space: "HTTP/1.1 404 Not Found" gives "Not
    // Found", while "HTTP/1.1 404" leaves it empty.
    const int first = line.indexOf(QLatin1Char(' '));
    const int second = first < 0 ? -1 : line.indexOf(QLatin1Char(' '), first + 1);
    if (second > 0)
      t->statusText = line.mid(second + 1).trimmed();
  } else if (!line.isEmpty()) {
    t->headers.append(line);
  }
  return n;
}

// A non-zero return makes libcurl stop the exchange. The checks run in order (cancel, overall
// deadline, then idle time-out), and the first one that fires sets its flag.
int Progress(void *userdata, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
  auto *t = static_cast<TTransfer *>(userdata);
  if (t->abort && t->abort->load()) {
    t->aborted = true;
    return 1;
  }
  const Clock::time_point now = Clock::now();
  if (t->deadline > 0 && std::chrono::duration_cast<std::chrono::milliseconds>(now - t->started).count() > t->deadline) {
    t->pastDeadline = true;
    return 1;
  }
  curl_off_t connectTime = 0;
  curl_easy_getinfo(t->handle, CURLINFO_CONNECT_TIME_T, &connectTime);
  if (connectTime == 0 || ulnow != t->lastUl || dlnow != t->lastDl) {
    // Not connected yet (the connection time-out covers that), or data moved.
    t->lastActivity = now;
    t->lastUl = ulnow;
    t->lastDl = dlnow;
  }
  // While upload bytes remain, the send time-out applies, otherwise the response time-out. For
  // example, a 10000 ms response time-out fires once nothing has moved for more than 10 s after
  // the upload finished.
  t->sending = ultotal > 0 && ulnow < ultotal;
  const int limit = t->sending ? t->sendTimeout : t->responseTimeout;
  if (limit > 0 && std::chrono::duration_cast<std::chrono::milliseconds>(now - t->lastActivity).count() > limit) {
    t->timedOut = true;
    return 1;
  }
  return 0;
}

// A header value must not break the request: line breaks are dropped.
QByteArray HeaderLine(const QString &name, const QString &value)
{
  QString n = name;
  QString v = value;
  // A colon in the name would end the name early, so it is removed as well.
  n.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QLatin1Char(':'));
  v.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
  if (v.isEmpty())
    return n.toUtf8() + ';';  // libcurl's form for a header with an empty value
  return n.toUtf8() + ": " + v.toUtf8();
}
} // namespace

QString THttpResponse::ContentAsString() const
{
  // A byte-order mark names the encoding and is not part of the text.
  if (Body.startsWith("\xEF\xBB\xBF"))
    return QString::fromUtf8(Body.mid(3));
  if (Body.startsWith("\xFF\xFE") || Body.startsWith("\xFE\xFF")) {
    // The first byte gives the order: FF FE is little-endian, FE FF big-endian; without a mark the
    // body is read as UTF-8.
    const bool little = static_cast<unsigned char>(Body.at(0)) == 0xFF;
    QStringDecoder decode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return decode(Body.mid(2));
  }
  return QString::fromUtf8(Body);
}

// Returns the trimmed value of the first header whose name matches without regard to case, or
// empty when none does. Because WriteHeader clears the list, only the last answer's headers are
// searched.
QString THttpResponse::Header(const QString &name) const
{
  for (const QString &h : Headers) {
    const int colon = h.indexOf(QLatin1Char(':'));
    if (colon > 0 && h.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
      return h.mid(colon + 1).trimmed();
  }
  return {};
}

THttpClient::THttpClient()
{
  EnsureCurlGlobalInit();
  // If the share cannot be created, fShare stays null and exchanges run without sharing
  // connections or DNS results.
  CURLSH *share = curl_share_init();
  if (share) {
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  fShare = share;
}

THttpClient::~THttpClient()
{
  if (fShare)
    curl_share_cleanup(static_cast<CURLSH *>(fShare));
}

void THttpClient::SetCredentials(const QString &user, const QString &password)
{
  fUser = user;
  fPassword = password;
  // The flag, not a non-empty user, decides whether Perform offers credentials, so empty ones are
  // still sent.
  fHasCredentials = true;
}

THttpResponse THttpClient::Get(const QString &url, const THeaderList &headers)
{
  return Perform(QStringLiteral("GET"), url, nullptr, QString(), headers);
}

THttpResponse THttpClient::Post(const QString &url, const QByteArray &body, const QString &contentType,
                                const THeaderList &headers)
{
  return Perform(QStringLiteral("POST"), url, &body, contentType, headers);
}

THttpResponse THttpClient::PostForm(const QString &url, const QStringList &lines, const THeaderList &headers)
{
  const QByteArray body = FormBody(lines);
  return Perform(QStringLiteral("POST"), url, &body, QStringLiteral("application/x-www-form-urlencoded"), headers);
}

// Form encoding of the UTF-8 bytes: letters, digits and the kept punctuation pass unchanged, a
// space becomes '+', and everything else becomes upper-case %XX. For example, "a b&é" gives
// "a+b%26%C3%A9".
QString THttpClient::UrlEncode(const QString &text)
{
  static const QByteArray keep("!$'()*-.@_");
  const QByteArray bytes = text.toUtf8();
  QString out;
  out.reserve(bytes.size() * 3);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || keep.contains(ch))
      out.append(QLatin1Char(ch));
    else if (c == ' ')
      out.append(QLatin1Char('+'));
    else
      out.append(QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper());
  }
  return out;
}

// Each line is split at its first '=' and both sides are encoded; lines without '=' are dropped.
// For example, {"q=a=b", "x"} gives "q=a%3Db".
QByteArray THttpClient::FormBody(const QStringList &lines)
{
  QStringList pairs;
  for (const QString &line : lines) {
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
      continue;
    pairs.append(UrlEncode(line.left(eq)) + QLatin1Char('=') + UrlEncode(line.mid(eq + 1)));
  }
  return pairs.join(QLatin1Char('&')).toLatin1();
}

// Blocks until the exchange ends and throws only when no handle can be made or libcurl reports
// failure, so an HTTP error status such as 500 still comes back as a normal response.
THttpResponse THttpClient::Perform(const QString &method, const QString &url, const QByteArray *body,
                                   const QString &contentType, const THeaderList &headers)
{
  CURL *h = curl_easy_init();
  if (!h)
    throw THttpClientError("the HTTP client could not be created");

  // The callbacks receive t's address, so it must stay alive until curl_easy_perform returns.
  TTransfer t;
  t.handle = h;
  t.sendTimeout = fSendTimeout;
  t.responseTimeout = fResponseTimeout;
  t.deadline = fDeadline;
  t.maxBody = fMaxAnswerBytes;
  t.abort = fAbort;

  // Held in locals so the pointers given to libcurl below stay valid for the whole exchange.
  const QByteArray urlBytes = url.toUtf8();
  const QByteArray agent = fUserAgent.toUtf8();
  const QByteArray user = fUser.toUtf8();
  const QByteArray password = fPassword.toUtf8();
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_slist *list = nullptr;
  // A caller-supplied Authorization header takes the place of the stored credentials, so libcurl
  // adds none of its own.
  bool ownAuthorization = false;
  for (const auto &hd : headers) {
    if (hd.first.trimmed().compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0)
      ownAuthorization = true;
    list = curl_slist_append(list, HeaderLine(hd.first, hd.second).constData());
  }
  if (!contentType.isEmpty())
    list = curl_slist_append(list, HeaderLine(QStringLiteral("Content-Type"), contentType).constData());
  // An empty Expect header stops libcurl from sending "Expect: 100-continue" and waiting before it
  // posts the body.
  list = curl_slist_append(list, "Expect:");

  if (fShare)
    curl_easy_setopt(h, CURLOPT_SHARE, static_cast<CURLSH *>(fShare));
  curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
  // Only http and https are accepted, both for the first URL and for any redirect.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // A redirected POST stays a POST with its body (libcurl would turn it into
  // a bodiless GET on 301, 302 and 303).
  curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  // Keeps libcurl from using signals for its time-outs, which matters in a multi-threaded program.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // HTTP/1.1 throughout: its status line carries the reason phrase the callers report.
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, WriteHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  // Progress reports are off by default; without this line the cancel, deadline and idle checks
  // never run.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  if (!agent.isEmpty())
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.constData());
  if (fConnectionTimeout > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(fConnectionTimeout));
  if (fDeadline > 0) {
    // The progress callback ends the exchange at the deadline; libcurl's own
    // limit a little later is the backstop (name resolution does not report progress).
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(fDeadline) + 1000L);
  }
  if (fMaxAnswerBytes > 0)
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(fMaxAnswerBytes));
  if (fHasCredentials && !ownAuthorization) {
    // CURLAUTH_ANY lets libcurl choose whichever scheme the server's challenge offers.
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
  }
  if (method == QLatin1String("POST")) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // An explicit size sends a body that contains zero bytes whole; a missing body is posted as
    // empty.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body ? body->constData() : "");
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode rc = curl_easy_perform(h);
  long status = -1;
  // These are read before cleanup frees the handle; the final URL is reported only when at least
  // one redirect happened.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  long redirects = 0;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
  const char *effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  const QString redirectedTo = redirects > 0 && effective ? QString::fromUtf8(effective) : QString();
  curl_slist_free_all(list);
  curl_easy_cleanup(h);

  // The callback flags take precedence over rc, because a callback that stops the exchange only
  // yields libcurl's generic abort or write error. A libcurl time-out counts as the deadline only
  // if the idle limit did not fire and the whole time has passed; for example, fDeadline 30000
  // reads "took longer than 30 seconds".
  if (rc != CURLE_OK) {
    QString message;
    if (t.aborted)
      message = QStringLiteral("The request was cancelled");
    else if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
      message = QStringLiteral("The answer was larger than %1 bytes").arg(fMaxAnswerBytes);
    else if (t.pastDeadline || (rc == CURLE_OPERATION_TIMEDOUT && fDeadline > 0 && !t.timedOut &&
                                Clock::now() - t.started >= std::chrono::milliseconds(fDeadline)))
      message = QStringLiteral("The exchange took longer than %1 seconds").arg(fDeadline / 1000.0);
    else if (t.timedOut)
      message = t.sending ? QStringLiteral("Sending the request timed out") : QStringLiteral("The server did not answer in time");
    else
      message = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));
    throw THttpClientError(message.toStdString());
  }

  THttpResponse r;
  // A response code of 0, meaning no status was read, becomes -1.
  r.StatusCode = status > 0 ? static_cast<int>(status) : -1;
  r.StatusText = t.statusText;
  r.Body = std::move(t.body);
  r.Headers = std::move(t.headers);
  r.RedirectedTo = redirectedTo;
  return r;
}

namespace {
// Turns each UTF-8 byte that is a space, a control byte, above '~' or listed in special into
// upper-case %XX; '/', ':' and '?' stay as they are. For example, "a b" gives "a%20b".
QString PercentEncode(const QString &text, const QByteArray &special)
{
  const QByteArray bytes = text.toUtf8();
  QString out;
  out.reserve(bytes.size() * 3);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < '!' || c > '~' || special.contains(ch))
      out.append(QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper());
    else
      out.append(QLatin1Char(ch));
  }
  return out;
}
} // namespace

// Keeps the URL's structure; for example, "a b#c" gives "a%20b%23c".
QString PercentEncodeURL(const QString &url) { return PercentEncode(url, QByteArrayLiteral("\"#%'<>")); }

// Also encodes '&', '=' and '+', which would otherwise split or alter a query parameter; for
// example, "1+1=2" gives "1%2B1%3D2".
QString EncodeQueryValue(const QString &value) { return PercentEncode(value, QByteArrayLiteral("\"#%'<>&=+")); }
