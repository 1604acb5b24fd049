/*
 * Answers numbered application variables from one switch: most are fixed texts, and a few come
 * from the build date, the clock or the data directory. The data directory comes from
 * PELMO_DATA_DIR or the documents folder. Index 7, and the path helpers built on it, create that
 * folder on demand and report a failure through WriteStartupLog, which appends lines under a
 * process-wide mutex. Each endpoint function prefers its environment variable and falls back to a
 * built-in default.
 */
#include "foundation/ruvogetvariableunit.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <cmath>
#include "foundation/datetimeunit.h"

namespace {
// Build date from __DATE__ ("Mmm dd yyyy") as last digit of the year, month and day joined by ".".
QString BuildDateText()
{
  static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QString d = QString::fromLatin1(__DATE__);
  // __DATE__ pads a one-digit day with a blank, which leaves two blanks in a row; simplified()
  // folds them so the split gives exactly three parts.
  const QStringList parts = d.simplified().split(QLatin1Char(' '));
  if (parts.size() != 3)
    return QString();
  int month = 0;
  // A month name that matches none of the twelve leaves month at 0.
  for (int i = 0; i < 12; ++i)
    if (parts[0] == QLatin1String(months[i]))
      month = i + 1;
  const QString year = parts[2];
  // A year ending in 7, month 11 and day 4 give "7.11.4"; toInt drops any padding around the day.
  return QStringLiteral("%1.%2.%3").arg(year.right(1)).arg(month).arg(parts[1].toInt());
}

QMutex gStartupLogMutex;

QString EnvOr(const char *name, const QString &fallback)
{
  const QString v = qEnvironmentVariable(name);
  // An empty variable counts as unset, the same as one that is absent.
  return v.isEmpty() ? fallback : v;
}
} // namespace

QString DataDirectoryPath()
{
  const QString env = qEnvironmentVariable("PELMO_DATA_DIR");
  if (!env.isEmpty())
    return QDir::cleanPath(env);
  // When the platform reports no documents folder, the home folder stands in.
  QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (docs.isEmpty())
    docs = QDir::homePath();
  return QDir::cleanPath(docs + QLatin1Char('/') + QStringLiteral("pelmo"));
}

// Goes through GetVariable(7), so the data directory is created, when it can be, before the path
// is returned.
QString DataFilePath(const QString &name) { return GetVariable(7) + QLatin1Char('/') + name; }

QString ConfigurationFilePath() { return DataFilePath(GetVariable(6)); }

QString GetVariable(quint8 Index)
{
  switch (Index) {
  case 0:
    return QString();
  case 1:
  case 2:
    return QStringLiteral("pelmo");
  case 3:
    return QStringLiteral("https://www.dunmark.example");
  case 4:
    return BuildDateText();
  case 5:
    // Now() times 100, truncated to a whole number; for example 45000.1234 gives "4500012".
    return QString::number(static_cast<qint64>(std::trunc(Now() * 100.0)));
  case 6:
    // Index 2 in lower case plus ".ini", so with index 2 returning "pelmo" this is "pelmo.ini".
    return GetVariable(2).toLower() + QStringLiteral(".ini");
  case 7: {
    const QString path = DataDirectoryPath();
    QDir dir(path);
    // mkpath is tried only when the folder is missing. On failure the path is still returned, and
    // the report goes through WriteStartupLog, which needs that same folder.
    if (!dir.exists() && !QDir().mkpath(path))
      WriteStartupLog(QStringLiteral("GetVariable: failed to create default directory: EInOutError: cannot create ") + path);
    return path;
  }
  case 8:
    return QStringLiteral("Dunmark Ltd.");
  case 9:
    return QStringLiteral("12 Harbour Street");
  case 10:
    // Joins indices 11 and 12 with a comma and a blank.
    return GetVariable(11) + QStringLiteral(", ") + GetVariable(12);
  case 11:
    return QStringLiteral("Port Elling");
  case 12:
    return QStringLiteral("Westshire");
  case 13:
    return QStringLiteral("WE1 2DM");
  case 14:
    return QStringLiteral("United Kingdom");
  case 15:
    return QStringLiteral("orvanta");
  case 16:
    return QStringLiteral("mail.dunmark.example");
  case 17:
    return QStringLiteral("support@dunmark.example");
  case 18:
    return QStringLiteral(PELMO_MAIL_PASSWORD);
  case 19:
    return QStringLiteral("+44 1632 960100");
  case 20:
    return QStringLiteral("Copyright (c) 2026 Dunmark Ltd. All rights reserved.");
  case 21:
    return QStringLiteral("dunmark.example");
  case 22:
    return QStringLiteral("orvanta hand hygiene auditing by Dunmark");
  default:
    return QString();
  }
}

void WriteStartupLog(const QString &Message)
{
  try {
    // The mutex keeps lines from concurrent threads from interleaving in the file, and the
    // catch-all lets no exception leave, so any caller may log.
    QMutexLocker lock(&gStartupLogMutex);
    // Uses DataDirectoryPath rather than GetVariable(7), because a failing mkpath under index 7
    // would call back into this function.
    const QString dir = DataDirectoryPath();
    if (!QDir(dir).exists() && !QDir().mkpath(dir))
      return;
    QFile f(dir + QStringLiteral("/startup.log"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
      return;
    // Each entry is one timestamped line ending in CR LF, appended as UTF-8.
    const QString line = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), Now()) + QStringLiteral("  ") +
                         Message + QStringLiteral("\r\n");
    f.write(line.toUtf8());
  } catch (...) {
  }
}

TDateTime NowUTC()
{
  const QDateTime local = PelmoClock::CurrentDateTime().toLocalTime();
  // offsetFromUtc is in seconds, positive east of UTC. Subtracting it in milliseconds turns local
  // time into UTC: an offset of 3600 moves the value back 3 600 000 ms.
  const int offset = local.offsetFromUtc();
  return IncMilliSecond(QDateTimeToDateTime(local), -static_cast<qint64>(offset) * 1000);
}

QString PublicIPEchoURL() { return EnvOr("PELMO_PUBLIC_IP_URL", QStringLiteral("https://ip.dunmark.example/")); }
QString DefaultUploadURL() { return EnvOr("PELMO_UPLOAD_URL", QStringLiteral("https://upload.dunmark.example/audit.htm")); }
QString SmtpHost() { return EnvOr("PELMO_SMTP_HOST", GetVariable(16)); }

int SmtpPort()
{
  bool ok = false;
  const int port = qEnvironmentVariable("PELMO_SMTP_PORT").toInt(&ok);
  // Text that is not a number, or lies outside 1..65535, falls back to 26.
  return ok && port > 0 && port < 65536 ? port : 26;
}

QString HelpSiteURL() { return EnvOr("PELMO_HELP_URL", QStringLiteral("https://help.dunmark.example/pelmo")); }
