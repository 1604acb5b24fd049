/*
 * Builds and mails the support log: a header about the user and device, the session log, an OS
 * line, and each line of the settings file at DataFilePath(GetVariable(6)) after redaction.
 * DeliverLogMail builds the message with BuildLogMail and sends it in one SMTP session, using the
 * SMTP host and port and variables 17 and 18 as login. It returns whether the send succeeded and
 * turns a std::exception into the error text. SendLogMail drops that result.
 */
#include "net/ruvosendlogs.h"

#include <QFile>
#include <QSysInfo>
#include <mutex>
#include "foundation/inifile.h"
#include "foundation/pelmo.device.detection.h"
#include "foundation/pelmo.device.name.h"
#include "foundation/ruvogetvariableunit.h"
#include "foundation/textfileunit.h"
#include "model/ruvoobjectunit.h"
#include "net/ruvosyncthreadunit.h"

QString RedactConfigurationLine(const QString &line)
{
  const QString lower = line.toLower();
  if (!lower.contains(QLatin1String("password")) && !lower.contains(QLatin1String("token")))
    return line;
  // Only the first "=" counts, so "token=a=b" becomes "token= [redacted]" and the key stays
  // readable.
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  if (eq < 0)
    return QStringLiteral(" [redacted]");
  return line.left(eq + 1) + QStringLiteral(" [redacted]");
}

namespace {
QStringList ConfigurationLines()
{
  QByteArray bytes;
  {
    // The lock covers only the file read; decoding and splitting run after it is released.
    QMutexLocker lock(&TMemIniFile::SettingsLock());
    QFile f(DataFilePath(GetVariable(6)));
    // An unreadable file gives an empty list, so the mail ends after the blank separator line.
    if (!f.open(QIODevice::ReadOnly))
      return {};
    bytes = f.readAll();
  }
  return SplitTextLines(TIniDocument::DecodeBytes(bytes));
}

QString OSDescription()
{
  return QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() + QLatin1Char(' ') +
         QSysInfo::kernelVersion() + QLatin1Char(')');
}
} // namespace

TMailMessage BuildLogMail(TAuditObj *AuditObj, const QString &UserName, const QStringList *Lines)
{
  const QString shortName = GetVariable(2);
  const QString support = GetVariable(17);
  QString company;
  QString host;
  QStringList log;
  if (AuditObj) {
    // Company, host and log are read under one lock, so they come from the same state of the
    // shared object.
    std::lock_guard<std::recursive_mutex> lock(AuditObj->Lock());
    company = AuditObj->Company();
    host = AuditObj->Account().HostName;
    if (!Lines)
      log = AuditObj->Log();
  }
  // Lines given by the caller replace the object's log; with both pointers null, the log section
  // and the company and host are empty.
  if (Lines)
    log = *Lines;

  TMailMessage m;
  m.Subject = shortName + QStringLiteral(" Logs from ") + company + QStringLiteral(" on ") + GetDeviceModel() +
              QStringLiteral(" device for ") + UserName;
  m.From = support;
  m.Body << QLatin1Char('[') + shortName + QStringLiteral(" User]") << QStringLiteral("UserName : ") + UserName
         << QStringLiteral("Password : [redacted]") << QStringLiteral("URL : ") + host
         << QStringLiteral("Date : ") + FormatDateTime(QStringLiteral("mm/dd/yyyy hh:mm:ss AM/PM"), Now())
         << QStringLiteral("Auditing Mode : ") +
                EnumCaption(EnumName(DetectDeviceType()), QStringLiteral("_"), QStringLiteral(" "), 2)
         << QStringLiteral("Device Model  : ") + GetDeviceModel()
         << QStringLiteral("Device Manufacturer : ") + GetDeviceManufacturer() << QString()
         << QLatin1Char('[') + shortName + QStringLiteral(" Logs]");
  m.Body << log;
  m.Body << QString() << QStringLiteral("[OS Version]") << OSDescription();
  m.Sender = support;
  m.Recipients = QStringList{support};
  m.Body << QString();
  for (const QString &line : ConfigurationLines())
    m.Body << RedactConfigurationLine(line);
  return m;
}

bool DeliverLogMail(TAuditObj *AuditObj, const QString &UserName, const QStringList *Lines, QString *error)
{
  try {
    // Building happens inside the try, so a failure while reading the log or the file also ends as
    // false.
    const TMailMessage message = BuildLogMail(AuditObj, UserName, Lines);
    TSmtpClient client;
    client.SetHost(SmtpHost());
    client.SetPort(SmtpPort());
    client.SetUserName(GetVariable(17));
    client.SetPassword(GetVariable(18));
    const bool sent = client.Send(message, error);
    // AddSyncLog ignores a null AuditObj, so this note is lost when no audit object was given.
    if (sent && !client.LoginOffered())
      AddSyncLog(AuditObj, QStringLiteral("Log mail sent without a login: the mail server offers none."));
    return sent;
  } catch (const std::exception &e) {
    // error may be null; the caller then learns only the false result.
    if (error)
      *error = QString::fromUtf8(e.what());
    return false;
  }
}

void SendLogMail(TAuditObj *AuditObj, const QString &UserName, const QString &Password, const QStringList *Lines)
{
  Q_UNUSED(Password);
  DeliverLogMail(AuditObj, UserName, Lines, nullptr);
}
