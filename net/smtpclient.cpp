/*
 * Builds a plain-text mail message and delivers it over SMTP with a libcurl easy handle.
 * TMailMessage::Text assembles the headers and body: header values are flattened to one line, a
 * non-ASCII subject becomes a base64 encoded word, addresses are bracketed, and the body switches
 * to quoted-printable only when one of its lines is too long. TSmtpClient::Send uploads that text
 * through ReadPayload, which reads from a TReader. WatchServer runs on libcurl's debug callback
 * and sets fLoginOffered while the session runs.
 */
#include "net/smtpclient.h"

#include <QDateTime>
#include <QLocale>
#include <QUuid>
#include <curl/curl.h>
#include <mutex>

namespace {
// curl_global_init is not thread safe, so call_once makes sure it runs exactly once even when
// several threads call Send at the same time.
void EnsureCurlGlobalInit()
{
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header values never carry line breaks.
QString OneLine(const QString &text)
{
  // The "\r\n" pair is replaced first so that it turns into one space rather than two, for example
  // "a\r\nb" becomes "a b".
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String(" "));
  t.replace(QLatin1Char('\r'), QLatin1Char(' '));
  t.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return t;
}

// Only code points up to 126 count as plain, so "Café" fails on é (233).
bool IsAscii(const QString &text)
{
  for (const QChar c : text)
    if (c.unicode() > 126)
      return false;
  return true;
}

// RFC 2047 encoded word when the text is not plain ASCII.
QByteArray HeaderText(const QString &text)
{
  // Non-ASCII text goes out as a single base64 encoded word over its UTF-8 bytes.
  const QString t = OneLine(text);
  if (IsAscii(t))
    return t.toLatin1();
  return "=?UTF-8?B?" + t.toUtf8().toBase64() + "?=";
}

QByteArray AngleAddress(const QString &address)
{
  // Any brackets the caller supplied are removed first, so "<a@b>" and "a@b" both become "<a@b>"
  // and brackets are never doubled.
  QString a = OneLine(address).trimmed();
  a.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
  return "<" + a.toUtf8() + ">";
}

constexpr qsizetype kMaxLineBytes = 998;

// One line in quoted-printable form, with soft line breaks after at most 76 characters.
QByteArray QuotedPrintable(const QByteArray &line)
{
  QByteArray out;
  qsizetype column = 0;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line.at(i));
    // A space or tab at the end of a line is escaped, because decoders may drop trailing
    // whitespace: "a " becomes "a=20".
    const bool last = i == line.size() - 1;
    QByteArray piece;
    // Printable bytes other than '=' pass through unchanged; every other byte becomes "=" plus two
    // upper-case hex digits, so '=' becomes "=3D" and 0xC3 becomes "=C3".
    if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
      piece = QByteArray(1, static_cast<char>(c));
    else
      piece = "=" + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
    // A line is broken before column 75 is exceeded, which leaves room for the soft-break "="
    // within 76 characters. A whole escape moves to the next line, so "=XX" is never split.
    if (column + piece.size() > 75) {
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  }
  return out;
}

// Holds the payload and the read offset, which advances as ReadPayload is called repeatedly.
struct TReader {
  QByteArray data;
  qsizetype pos = 0;
};

// Watches the server's EHLO answer for the AUTH extension.
int WatchServer(CURL *, curl_infotype type, char *data, size_t size, void *userdata)
{
  // Server reply lines arrive as CURLINFO_HEADER_IN. All other traffic is ignored, and the
  // callback must return 0.
  if (type != CURLINFO_HEADER_IN)
    return 0;
  const QByteArray line = QByteArray(data, static_cast<qsizetype>(size)).trimmed().toUpper();
  // Both the continuation form "250-AUTH" and the final form "250 AUTH" count; the earlier toUpper
  // also lets lower-case replies match.
  if (line.startsWith("250-AUTH") || line.startsWith("250 AUTH"))
    *static_cast<bool *>(userdata) = true;
  return 0;
}

size_t ReadPayload(char *buffer, size_t size, size_t nitems, void *userdata)
{
  auto *r = static_cast<TReader *>(userdata);
  const qsizetype room = static_cast<qsizetype>(size * nitems);
  // Copies no more than the buffer can hold. For example, 70000 bytes read with 65536 bytes of
  // room go out as 65536, then 4464, and then a 0 that ends the upload.
  const qsizetype n = std::min(room, r->data.size() - r->pos);
  if (n <= 0)
    return 0;
  memcpy(buffer, r->data.constData() + r->pos, static_cast<size_t>(n));
  r->pos += n;
  return static_cast<size_t>(n);
}
} // namespace

QByteArray TMailMessage::Text() const
{
  QByteArray out;
  const QLocale c = QLocale::c();
  const QDateTime now = QDateTime::currentDateTime();
  // The offset is in seconds, so -16200 seconds becomes -270 minutes, which formats as "-0430".
  const int offsetMin = now.offsetFromUtc() / 60;
  const QString zone = QStringLiteral("%1%2%3")
                           .arg(offsetMin < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                           .arg(qAbs(offsetMin) / 60, 2, 10, QLatin1Char('0'))
                           .arg(qAbs(offsetMin) % 60, 2, 10, QLatin1Char('0'));
  // The C locale keeps day and month names in English whatever the user's locale is.
  out += "Date: " + c.toString(now, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1() + zone.toLatin1() + "\r\n";
  out += "From: " + AngleAddress(From) + "\r\n";
  if (!Sender.isEmpty())
    out += "Sender: " + AngleAddress(Sender) + "\r\n";
  QByteArrayList to;
  for (const QString &r : Recipients)
    to.append(AngleAddress(r));
  out += "To: " + to.join(", ") + "\r\n";
  out += "Subject: " + HeaderText(Subject) + "\r\n";
  // The domain is taken from after the first '@'. Without an '@', indexOf returns -1 and mid(0)
  // yields the whole From. A From ending in '@' yields an empty domain, which becomes localhost.
  QString domain = From.mid(From.indexOf(QLatin1Char('@')) + 1).trimmed();
  if (domain.isEmpty())
    domain = QStringLiteral("localhost");
  out += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" +
         OneLine(domain).toUtf8() + ">\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/plain; charset=utf-8\r\n";
  QByteArrayList lines;
  bool tooLong = false;
  // A Body entry may itself contain breaks. These are normalised to '\n' and split, so "a\r\nb"
  // becomes two lines, each later ended with CR LF.
  for (const QString &line : Body) {
    QString l = line;
    l.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    l.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QByteArray &physical : l.toUtf8().split('\n')) {
      // tooLong is decided over the whole body before anything is written, because the encoding
      // header must come before the body.
      tooLong = tooLong || physical.size() > kMaxLineBytes;
      lines.append(physical);
    }
  }
  // Mail servers may refuse lines longer than 998 bytes: a body that has one
  // travels quoted-printable, any other as it is.
  out += tooLong ? "Content-Transfer-Encoding: quoted-printable\r\n" : "Content-Transfer-Encoding: 8bit\r\n";
  out += "\r\n";
  for (const QByteArray &line : lines)
    out += (tooLong ? QuotedPrintable(line) : line) + "\r\n";
  return out;
}

bool TSmtpClient::Send(const TMailMessage &message, QString *error)
{
  EnsureCurlGlobalInit();
  // Each Send uses a fresh handle that is cleaned up before returning, so no connection outlives
  // one message.
  CURL *h = curl_easy_init();
  if (!h) {
    if (error)
      *error = QStringLiteral("the mail client could not be created");
    return false;
  }
  QString host = OneLine(fHost).trimmed();
  if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
    host = QLatin1Char('[') + host + QLatin1Char(']');  // an IPv6 address
  const QByteArray url = QStringLiteral("smtp://%1:%2").arg(host).arg(fPort).toUtf8();
  const QByteArray user = fUserName.toUtf8();
  const QByteArray password = fPassword.toUtf8();
  const QByteArray from = AngleAddress(message.From);
  curl_slist *rcpt = nullptr;
  for (const QString &r : message.Recipients)
    rcpt = curl_slist_append(rcpt, AngleAddress(r).constData());
  TReader reader;
  reader.data = message.Text();
  // The buffer is zeroed so that errbuf[0] shows whether libcurl wrote a message.
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  // Only SMTP is allowed for this URL.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp");
  // Keeps libcurl from using signals, which matters when Send runs outside the main thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // STARTTLS is used when the server offers it; otherwise the session continues without
  // encryption.
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  // An empty user name sends no credentials at all.
  if (!user.isEmpty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    // libcurl would pick PLAIN when the server offers both.
    curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  }
  // The flag is reset per session. VERBOSE must be on, or the debug callback never runs.
  fLoginOffered = false;
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, WatchServer);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &fLoginOffered);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadPayload);
  curl_easy_setopt(h, CURLOPT_READDATA, &reader);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(reader.data.size()));
  // A zero or negative value keeps libcurl's default.
  if (fConnectTimeout > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(fConnectTimeout));
  if (fTimeout > 0)
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(fTimeout));

  // This call blocks. rcpt, reader and errbuf are used through pointers, so they must stay alive
  // until it returns.
  const CURLcode rc = curl_easy_perform(h);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) {
    if (error)
      *error = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));
    return false;
  }
  return true;
}
