#pragma once
// Mail delivery over SMTP on libcurl: one session per message, blocking on the
// calling thread. Logs in with user name and password by the LOGIN mechanism
// when the server offers authentication (a server that offers it without LOGIN
// refuses the login), sends without a login when it offers none, and switches
// to TLS (STARTTLS) whenever the server offers it; certificates are verified.
#include <QByteArray>
#include <QString>
#include <QStringList>

struct TMailMessage {
  QString From;
  QString Sender;
  QStringList Recipients;
  QString Subject;
  QStringList Body;  // plain-text lines
  // The whole message as sent: headers, an empty line, the body; CR LF line ends.
  QByteArray Text() const;
};

class TSmtpClient {
public:
  void SetHost(const QString &v) { fHost = v; }
  void SetPort(int v) { fPort = v; }
  void SetUserName(const QString &v) { fUserName = v; }
  void SetPassword(const QString &v) { fPassword = v; }
  void SetConnectTimeout(int ms) { fConnectTimeout = ms; }
  void SetTimeout(int ms) { fTimeout = ms; }

  // Sends one message; false with *error filled when the server could not be
  // reached or refused it. The password never appears in the error text.
  bool Send(const TMailMessage &message, QString *error = nullptr);
  // Whether the server of the last Send offered authentication (AUTH in its
  // EHLO answer); false when the message went without a login.
  bool LoginOffered() const { return fLoginOffered; }

private:
  QString fHost;
  int fPort = 25;
  QString fUserName;
  QString fPassword;
  int fConnectTimeout = 30000;
  int fTimeout = 120000;
  bool fLoginOffered = false;
};
