#pragma once
// The HTTP(S) client of every server exchange: one libcurl easy handle per
// exchange, blocking on the calling thread. TLS certificates are always
// verified. A request that gets no response at all raises THttpClientError;
// any response, whatever its status, is returned. Every exchange has an
// overall deadline and a cap on the size of the answer; past either it raises
// THttpClientError as well. Redirects (at most 5) are followed, a POST keeps
// its method and body on 301, 302 and 303.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <atomic>
#include <stdexcept>

// Extra request headers, name and value.
using THeaderList = QList<QPair<QString, QString>>;

// No response arrived (refused connection, unknown host, time-out, TLS failure).
class THttpClientError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct THttpResponse {
  int StatusCode = -1;    // -1 while no status line was read
  QString StatusText;     // the reason phrase of the status line ("OK", "Unauthorized")
  QByteArray Body;
  QStringList Headers;    // response header lines of the final answer, "Name: value"
  QString RedirectedTo;   // the address of the final answer after redirects; "" when none was followed
  QString ContentAsString() const;  // the body as text: UTF-8, or as its byte-order mark says
  QString Header(const QString &name) const;  // first header of that name, "" when none
};

class THttpClient {
public:
  static constexpr int kDefaultDeadlineMs = 60000;
  static constexpr qint64 kDefaultMaxAnswerBytes = 64 * 1024;

  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient &) = delete;
  THttpClient &operator=(const THttpClient &) = delete;

  void SetUserAgent(const QString &v) { fUserAgent = v; }
  QString UserAgent() const { return fUserAgent; }
  // Time-outs in milliseconds: connecting, sending the request, waiting for
  // and reading the answer (no progress for that long aborts the exchange).
  void SetConnectionTimeout(int ms) { fConnectionTimeout = ms; }
  void SetSendTimeout(int ms) { fSendTimeout = ms; }
  void SetResponseTimeout(int ms) { fResponseTimeout = ms; }
  int ConnectionTimeout() const { return fConnectionTimeout; }
  int SendTimeout() const { return fSendTimeout; }
  int ResponseTimeout() const { return fResponseTimeout; }
  // The whole exchange, from connecting to the last byte of the answer, in
  // milliseconds (default kDefaultDeadlineMs).
  void SetDeadline(int ms) { fDeadline = ms; }
  int Deadline() const { return fDeadline; }
  // The largest answer body taken, in bytes (default kDefaultMaxAnswerBytes).
  void SetMaxAnswerBytes(qint64 bytes) { fMaxAnswerBytes = bytes; }
  qint64 MaxAnswerBytes() const { return fMaxAnswerBytes; }
  // Server credentials, given only when the server challenges (401 with
  // WWW-Authenticate) and the request carries no Authorization header of its own.
  void SetCredentials(const QString &user, const QString &password);
  // When set and true, a running exchange is abandoned (raises THttpClientError).
  void SetAbortFlag(const std::atomic<bool> *flag) { fAbort = flag; }

  THttpResponse Get(const QString &url, const THeaderList &headers = {});
  THttpResponse Post(const QString &url, const QByteArray &body, const QString &contentType,
                     const THeaderList &headers = {});
  // A form post: each line is split at its first "=", name and value are
  // encoded with UrlEncode and the pairs joined by "&"; lines without "=" add
  // no field. Sent as application/x-www-form-urlencoded.
  THttpResponse PostForm(const QString &url, const QStringList &lines, const THeaderList &headers = {});

  // URL encoding of form values: ASCII letters, digits and ! $ ' ( ) * - . @ _
  // stay, a space becomes "+", everything else is "%" and two upper-case hex
  // digits per UTF-8 byte.
  static QString UrlEncode(const QString &text);
  static QByteArray FormBody(const QStringList &lines);

private:
  THttpResponse Perform(const QString &method, const QString &url, const QByteArray *body,
                        const QString &contentType, const THeaderList &headers);

  // Each exchange has a libcurl handle of its own; the connections live in
  // this client's share, so the next exchange with the same server goes over
  // the same connection (keep-alive). A client serves one thread at a time.
  void *fShare = nullptr;
  QString fUserAgent;
  int fConnectionTimeout = 60000;
  int fSendTimeout = 60000;
  int fResponseTimeout = 60000;
  int fDeadline = kDefaultDeadlineMs;
  qint64 fMaxAnswerBytes = kDefaultMaxAnswerBytes;
  QString fUser;
  QString fPassword;
  bool fHasCredentials = false;
  const std::atomic<bool> *fAbort = nullptr;
};

// Percent-encoding of a whole URL: UTF-8; every byte outside "!".."~" and each
// of " # % ' < > becomes "%" and two upper-case hex digits; everything else
// ("/", "?", "&", "=", ":" included) stays.
QString PercentEncodeURL(const QString &url);
// Percent-encoding of one value of a query: as PercentEncodeURL, and "&", "="
// and "+" as well, so that the value cannot split or change the query.
QString EncodeQueryValue(const QString &value);
