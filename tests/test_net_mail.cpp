// The log mail, received by a real SMTP server on loopback (aiosmtpd).
#include <gtest/gtest.h>

#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "net/ruvosendlogs.h"
#include "support/configbuilder.h"
#include "support/loopback.h"
#include "support/testenv.h"

namespace {

// Secrets the mail must not carry: a password hash and a stored token.
testenv::TConfigBuilder Config()
{
  // Each secret below must reach the mail only as " [redacted]". The note's key holds neither
  // "password" nor "token", but its value contains "PASSWORD", so redaction must look at the whole
  // line and not just the key. Company and RemoteURL are echoed in the subject and the body.
  return testenv::TConfigBuilder()
      .Set("Appliance", "Company", "Test Org")
      .Set("Appliance", "RemoteURL", "https://audit.org.example")
      .Auditor(1, "alice", "5F9706BFAF87B74CDA08AE7B830DC6D0")
      .StoredToken("secret-access", "secret-refresh")
      .Set("Notes", "1", "The PASSWORD rules are on the wall");
}

// Gives every test a fresh data directory holding the configuration above, plus a loopback SMTP
// sink that the mailer is pointed at through environment variables.
class MailTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    testenv::NewDataDir();
    Config().Write();
    // The sink accepts the credential pair GetVariable(17)/GetVariable(18). ASSERT ends the test
    // here if it cannot listen, because every later step needs it.
    ASSERT_TRUE(sink.Start(GetVariable(17), GetVariable(18)));
    // The port is only known once the sink has started, so it is set afterwards. Tests that use
    // another server override PELMO_SMTP_PORT themselves.
    qputenv("PELMO_SMTP_HOST", "127.0.0.1");
    qputenv("PELMO_SMTP_PORT", QByteArray::number(sink.Port()));
  }
  // Keeps every received message and every login so that tests can inspect them after the send
  // returns.
  loopback::SmtpSink sink;
};

TEST_F(MailTest, LogMailArrivesWithoutSecrets)
{
  TAuditObj audit;
  // One session log line; the body must show it as "time=text".
  audit.AddLogPair(QStringLiteral("03/14/2026 08:05:09 AM"), QStringLiteral("Sync Started."));
  // The user's own password is passed in and must appear nowhere in the message; the body shows
  // "[redacted]" in its place.
  SendLogMail(&audit, QStringLiteral("alice"), QStringLiteral("hunter2-user-password"));

  const QList<QByteArray> messages = sink.Messages();
  ASSERT_EQ(messages.size(), 1);
  const QString mail = QString::fromUtf8(messages[0]);
  // Each Logins() record is "name mechanism", so the mailer signed in as the account the sink was
  // started with.
  EXPECT_TRUE(sink.Logins().startsWith(GetVariable(17).toUtf8() + ' ')) << sink.Logins().toStdString();

  // The subject joins the configured company with the user name passed in, and every header line
  // ends in CRLF.
  EXPECT_TRUE(mail.contains(QStringLiteral("Subject: pelmo Logs from Test Org on Windows device for alice\r\n")));
  EXPECT_TRUE(mail.contains(QStringLiteral("From: <") + GetVariable(17) + QLatin1Char('>')));
  EXPECT_TRUE(mail.contains(QStringLiteral("To: <") + GetVariable(17) + QLatin1Char('>')));
  // The header ends at the first empty line. indexOf finds the CRLF CRLF, and +4 skips those four
  // bytes, so body starts at the first body line.
  const QString body = mail.mid(mail.indexOf(QLatin1String("\r\n\r\n")) + 4);
  const QStringList lines = body.split(QStringLiteral("\r\n"));
  ASSERT_GT(lines.size(), 10);
  // The [pelmo User] block: the user name passed in, the password always replaced, and RemoteURL
  // taken from the configuration.
  EXPECT_EQ(lines.mid(0, 4), (QStringList{QStringLiteral("[pelmo User]"), QStringLiteral("UserName : alice"),
                                          QStringLiteral("Password : [redacted]"),
                                          QStringLiteral("URL : https://audit.org.example")}));
  // The date varies with the clock, so only the prefix is checked.
  EXPECT_TRUE(lines[4].startsWith(QLatin1String("Date : ")));
  EXPECT_EQ(lines[5], QStringLiteral("Auditing Mode : Desktop"));
  // The two spaces before the colon are part of the expected text.
  EXPECT_EQ(lines[6], QStringLiteral("Device Model  : Windows"));
  EXPECT_EQ(lines[7], QStringLiteral("Device Manufacturer : Microsoft"));
  // An empty line separates the user block from the log section.
  EXPECT_EQ(lines[8], QString());
  EXPECT_EQ(lines[9], QStringLiteral("[pelmo Logs]"));
  EXPECT_TRUE(lines.contains(QStringLiteral("03/14/2026 08:05:09 AM=Sync Started.")));
  EXPECT_TRUE(lines.contains(QStringLiteral("[OS Version]")));

  // The configuration, with passwords and tokens cut after the "=".
  EXPECT_TRUE(lines.contains(QStringLiteral("[Auditors]")));
  // From [AUD1]: the value after "=" is cut and " [redacted]" is appended.
  EXPECT_TRUE(lines.contains(QStringLiteral("Password= [redacted]")));
  EXPECT_TRUE(lines.contains(QStringLiteral("AccessToken= [redacted]")));
  EXPECT_TRUE(lines.contains(QStringLiteral("RefreshToken= [redacted]")));
  // The note line: its key "1" is harmless, but the value mentions PASSWORD, so the whole value
  // goes.
  EXPECT_TRUE(lines.contains(QStringLiteral("1= [redacted]")));
  // A line with neither keyword passes through unchanged.
  EXPECT_TRUE(lines.contains(QStringLiteral("AuthMethod=1")));
  // GetVariable(18) is the mail account's password.
  for (const QString &secret : {QStringLiteral("5F9706BFAF87B74CDA08AE7B830DC6D0"), QStringLiteral("c2TnysY4GELrU6Nghc"),
                                QStringLiteral("c2ZynyB9WKFcVmFuy1b"), QStringLiteral("hunter2-user-password"),
                                GetVariable(18)})
    EXPECT_FALSE(mail.contains(secret)) << qPrintable(secret);
}

TEST_F(MailTest, LogsInByTheLoginMechanismOrSendsWithoutWhenNoneIsOffered)
{
  // One row per server setup: what it offers, whether the mail must arrive, which mechanism the
  // server must see, and whether the session log records a login-free send.
  struct Case {
    QString offered;   // the server's login mechanisms
    bool sent;
    QByteArray login;  // the mechanism the server saw, "" for none
    bool logged;       // the session log tells of a mail without login
  };
  // The client logs in only with LOGIN. If no mechanism is offered it sends without logging in and
  // logs that. If only PLAIN is offered it sends nothing at all.
  const Case cases[] = {
      {QStringLiteral("LOGIN PLAIN"), true, "LOGIN", false},
      {QStringLiteral("LOGIN"), true, "LOGIN", false},
      {QStringLiteral("none"), true, "", true},
      {QStringLiteral("PLAIN"), false, "", false},  // the login is LOGIN or nothing
  };
  // Log lines are "timestamp=text", so the check below matches this text after an "=".
  const QString noLogin = QStringLiteral("Log mail sent without a login: the mail server offers none.");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offered.toStdString());
    // A server per case keeps Messages and Logins limited to this case; the fixture's sink
    // receives nothing here.
    loopback::SmtpSink server;
    ASSERT_TRUE(server.Start(GetVariable(17), GetVariable(18), c.offered));
    qputenv("PELMO_SMTP_PORT", QByteArray::number(server.Port()));
    TAuditObj audit;
    QString error;
    // Success comes back as the return value, and failure text goes into error. That text must
    // never contain the mail password, which is checked next.
    EXPECT_EQ(DeliverLogMail(&audit, QStringLiteral("alice"), nullptr, &error), c.sent) << error.toStdString();
    EXPECT_FALSE(error.contains(GetVariable(18)));
    EXPECT_EQ(server.Messages().size(), c.sent ? 1 : 0);
    // One "name mechanism\n" record when a login took place, empty when none did.
    EXPECT_EQ(server.Logins(), c.login.isEmpty() ? QByteArray() : GetVariable(17).toUtf8() + ' ' + c.login + '\n');
    const QStringList log = audit.Log();
    EXPECT_EQ(std::any_of(log.begin(), log.end(), [&](const QString &l) { return l.endsWith(QLatin1Char('=') + noLogin); }),
              c.logged);
  }
}

TEST_F(MailTest, GivenLinesReplaceTheSessionLog)
{
  TAuditObj audit;
  audit.AddLogPair(QStringLiteral("session"), QStringLiteral("own line"));
  const QStringList given{QStringLiteral("collected=line one"), QStringLiteral("collected=line two")};
  const QStringList none;
  // The fourth argument replaces the session's own log in [pelmo Logs]. An empty list gives an
  // empty section, not a fallback to the session log.
  SendLogMail(&audit, QStringLiteral("alice"), QString(), &given);
  SendLogMail(&audit, QStringLiteral("alice"), QString(), &none);
  const QList<QByteArray> messages = sink.Messages();
  ASSERT_EQ(messages.size(), 2);
  // The given lines appear in order, followed by an empty line and then [OS Version].
  EXPECT_TRUE(messages[0].contains("\r\n[pelmo Logs]\r\ncollected=line one\r\ncollected=line two\r\n\r\n[OS Version]"));
  EXPECT_FALSE(messages[0].contains("own line"));
  EXPECT_TRUE(messages[1].contains("\r\n[pelmo Logs]\r\n\r\n[OS Version]"));
}

TEST_F(MailTest, UnreachableServerIsSilent)
{
  // ClosedPort yields a port that nothing listens on.
  qputenv("PELMO_SMTP_PORT", QByteArray::number(loopback::ClosedPort()));
  TAuditObj audit;
  // Recorded so the test can check that neither call below adds a log line.
  const qsizetype logSize = audit.Log().size();
  // SendLogMail gives the caller no result; it must simply return without logging or sending.
  SendLogMail(&audit, QStringLiteral("alice"), QString());
  QString error;
  // DeliverLogMail reports the same failure as false plus a non-empty error text.
  EXPECT_FALSE(DeliverLogMail(&audit, QStringLiteral("alice"), nullptr, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(audit.Log().size(), logSize);
  EXPECT_TRUE(sink.Messages().isEmpty());

  QByteArray out, err;
  // The send-logs command exits with 1 and prints "not sent" when the server cannot be reached.
  EXPECT_EQ(testenv::RunTool({QStringLiteral("send-logs"), QStringLiteral("--user"), QStringLiteral("alice")}, &out, &err), 1);
  EXPECT_EQ(out.trimmed(), "not sent");
}

TEST_F(MailTest, ToolMailsTheSessionLog)
{
  QByteArray out, err;
  // Exit 0 and "sent" on success.
  EXPECT_EQ(testenv::RunTool({QStringLiteral("send-logs"), QStringLiteral("--user"), QStringLiteral("alice")}, &out, &err), 0)
      << err.toStdString();
  EXPECT_EQ(out.trimmed(), "sent");
  const QList<QByteArray> messages = sink.Messages();
  ASSERT_EQ(messages.size(), 1);
  // The tool mails the log of the session it starts itself, which is why that session's "App
  // Version=" line appears.
  EXPECT_TRUE(messages[0].contains("App Version=")) << "the new session's own log";
}

// The body of a received message with quoted-printable decoded.
QByteArray DecodedBody(const QByteArray &message)
{
  // Everything after the first CRLF CRLF. A message without the quoted-printable header is
  // returned as is.
  const QByteArray body = message.mid(message.indexOf("\r\n\r\n") + 4);
  if (!message.contains("Content-Transfer-Encoding: quoted-printable"))
    return body;
  QByteArray out;
  // "=" followed by CRLF is a soft line break and is dropped. Otherwise the two hex digits give
  // one byte, so "=3D" gives "=" and "=C3=A9" gives the two UTF-8 bytes of "é".
  for (qsizetype i = 0; i < body.size(); ++i) {
    if (body.at(i) != '=') {
      out += body.at(i);
    } else if (body.mid(i + 1, 2) == "\r\n") {
      i += 2;  // soft line break
    } else {
      out += static_cast<char>(body.mid(i + 1, 2).toInt(nullptr, 16));
      i += 2;
    }
  }
  return out;
}

TEST_F(MailTest, LongLinesReachAStrictServerWhole)
{
  // Servers may refuse lines above 998 bytes; this one does.
  const QString longNote = QStringLiteral("1=") + QString(1500, QLatin1Char('n')) + QStringLiteral(" é = end ");
  // mid(2) drops the leading "1=", so the stored note is [Notes] 2 with the rest as its value.
  Config().Set("Notes", "2", longNote.mid(2)).Write();
  TAuditObj audit;
  const QStringList given{QStringLiteral(".")};  // a lone dot does not end the message
  SendLogMail(&audit, QStringLiteral("alice"), QString(), &given);
  const QList<QByteArray> messages = sink.Messages();
  ASSERT_EQ(messages.size(), 1);
  // Splitting at '\n' leaves the '\r' on each piece, so 999 means at most 998 bytes plus CR.
  for (const QByteArray &line : messages[0].split('\n'))
    EXPECT_LE(line.size(), 999);
  // Decoding gives back the text the server would show, so the whole long value can be compared.
  const QString body = QString::fromUtf8(DecodedBody(messages[0]));
  EXPECT_TRUE(body.contains(QStringLiteral("\r\n[pelmo Logs]\r\n.\r\n\r\n[OS Version]")));
  // The INI reader trims the trailing blank when the file is written back.
  EXPECT_TRUE(body.contains(QStringLiteral("\r\n2=") + longNote.mid(2).trimmed() + QStringLiteral("\r\n")))
      << body.right(200).toStdString();
  // Redaction still holds when the body is encoded.
  EXPECT_TRUE(body.contains(QStringLiteral("Password= [redacted]")));
}

TEST(MailRedaction, ConfigurationLines)
{
  struct Case {
    QString in, out;
  };
  // A line containing "password" or "token" in any case is cut after its first "=", and "
  // [redacted]" is appended. "ABC=DEF" goes whole. Without any "=", the whole line becomes "
  // [redacted]". "Pass word" with a space does not match, and an empty line stays empty.
  const Case cases[] = {
      {QStringLiteral("Password=ABC=DEF"), QStringLiteral("Password= [redacted]")},
      {QStringLiteral("my PassWord is here"), QStringLiteral(" [redacted]")},
      {QStringLiteral("AccessToken=xyz"), QStringLiteral("AccessToken= [redacted]")},
      {QStringLiteral("TOKEN"), QStringLiteral(" [redacted]")},
      {QStringLiteral("Company=Pass word"), QStringLiteral("Company=Pass word")},
      {QString(), QString()},
  };
  for (const Case &c : cases)
    EXPECT_EQ(RedactConfigurationLine(c.in), c.out) << c.in.toStdString();
}

} // namespace
