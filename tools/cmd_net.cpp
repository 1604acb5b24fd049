// pelmo-tool commands that talk to servers: sync, device-code, call-home,
// check, send-logs. stdout carries the results; stderr the session-log lines
// added during the command, then diagnostics.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <memory>
#include "foundation/pelmo.device.name.h"
#include "foundation/ruvodeviceunit.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "net/ruvocallhomeunit.h"
#include "net/ruvodevicecodeauthunit.h"
#include "net/ruvosendlogs.h"
#include "net/ruvosyncthreadunit.h"
#include "tools/toolcommands.h"

namespace {
// An address without a scheme is taken as https.
QString NormalizeServerURL(const QString &text)
{
  if (text.isEmpty() || text.contains(QLatin1String("://")))
    return text;
  return QStringLiteral("https://") + text;
}

// Prints the log lines the object gained since 'from' on stderr.
void PrintNewLog(TAuditObj &audit, qsizetype from)
{
  // from is the log size taken before the command's work, so only the lines this command added are
  // printed.
  const QStringList log = audit.Log();
  for (qsizetype i = from; i < log.size(); ++i)
    ErrLine(log.at(i));
}

// Reads "--name value" options; flags listed in 'flags' take no value.
bool ParseOptions(const QStringList &args, const QStringList &withValue, const QStringList &flags,
                  QMap<QString, QString> &options, QStringList &positional, QString &error)
{
  // Flags are matched first, and a repeated option keeps its last value. The value is taken
  // blindly, so "--user --password" makes "--password" the user. A word not beginning with "--" is
  // positional.
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &a = args.at(i);
    if (flags.contains(a)) {
      options.insert(a, QString());
    } else if (withValue.contains(a)) {
      if (i + 1 >= args.size()) {
        error = QStringLiteral("%1 needs a value").arg(a);
        return false;
      }
      options.insert(a, args.at(++i));
    } else if (a.startsWith(QLatin1String("--"))) {
      error = QStringLiteral("unknown option '%1'").arg(a);
      return false;
    } else {
      positional.append(a);
    }
  }
  return true;
}

// Runs the event loop until done() holds or timeoutMs passed (0: no limit).
void WaitFor(const std::function<bool()> &done, int timeoutMs)
{
  // done() is polled every 50 ms. The check before exec returns at once when it already holds, and
  // with timeoutMs 0 only done() ends the loop.
  QElapsedTimer timer;
  timer.start();
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (done() || (timeoutMs > 0 && timer.elapsed() >= timeoutMs))
      loop.quit();
  });
  tick.start(50);
  if (!done())
    loop.exec();
}

int RunSync(const QStringList &args)
{
  QMap<QString, QString> opt;
  QStringList pos;
  QString error;
  if (!ParseOptions(args, {QStringLiteral("--user"), QStringLiteral("--password"), QStringLiteral("--host")},
                    {QStringLiteral("--bearer")}, opt, pos, error))
    return UsageError(error);
  if (!pos.isEmpty())
    return UsageError(QStringLiteral("unexpected argument '%1'").arg(pos.first()));
  // --bearer replaces --user and --password; without it both are required.
  const bool bearer = opt.contains(QStringLiteral("--bearer"));
  if (!bearer && (!opt.contains(QStringLiteral("--user")) || !opt.contains(QStringLiteral("--password"))))
    return UsageError(QStringLiteral("sync needs --user and --password, or --bearer"));

  // A default-role object, since a sync changes the audits and pelmo.ini.
  TAuditObj audit;
  const qsizetype logStart = audit.Log().size();
  // --host changes the account before any upload. If SetAccount throws, the command ends with 1
  // and nothing is synced.
  if (opt.contains(QStringLiteral("--host"))) {
    TAccountRec account = audit.Account();
    account.HostName = NormalizeServerURL(opt.value(QStringLiteral("--host")));
    try {
      audit.SetAccount(account);
    } catch (const std::exception &e) {
      ErrLine(QStringLiteral("pelmo-tool: ") + QString::fromUtf8(e.what()));
      return 1;
    }
  }
  TResultCode rc;
  // A token that fails to load is reported but the bearer sync is still tried. "no valid device
  // token" is added only when that sync then returns rcError.
  if (bearer) {
    TDeviceCodeAuth auth;
    try {
      auth.LoadToken(ConfigurationFilePath());
    } catch (const std::exception &e) {
      ErrLine(QStringLiteral("pelmo-tool: ") + QString::fromUtf8(e.what()));
    }
    rc = SyncAuditsBearer(&audit, &auth);
    if (!auth.IsTokenValid() && rc == rcError)
      ErrLine(QStringLiteral("pelmo-tool: no valid device token in pelmo.ini"));
  } else {
    rc = SyncAudits(&audit, opt.value(QStringLiteral("--user")), opt.value(QStringLiteral("--password")));
  }
  // The result's name goes to stdout and its number is the exit code, as the help text lists.
  OutLine(EnumName(rc));
  PrintNewLog(audit, logStart);
  return static_cast<int>(rc);
}

int RunDeviceCode(const QStringList &args)
{
  QMap<QString, QString> opt;
  QStringList pos;
  QString error;
  if (!ParseOptions(args, {QStringLiteral("--host"), QStringLiteral("--timeout")}, {}, opt, pos, error))
    return UsageError(error);
  if (!pos.isEmpty())
    return UsageError(QStringLiteral("unexpected argument '%1'").arg(pos.first()));
  // A --host that is given but empty is refused as well.
  if (opt.value(QStringLiteral("--host")).isEmpty())
    return UsageError(QStringLiteral("device-code needs --host URL"));
  // The default is 900 seconds. "0", "-5" or "abc" are usage errors.
  int timeoutSec = 900;
  if (opt.contains(QStringLiteral("--timeout"))) {
    bool ok = false;
    timeoutSec = opt.value(QStringLiteral("--timeout")).toInt(&ok);
    if (!ok || timeoutSec <= 0)
      return UsageError(QStringLiteral("--timeout needs a number of seconds above 0"));
  }

  TAuditObj audit;
  const qsizetype logStart = audit.Log().size();
  TDeviceCodeAuth auth;
  QStringList errors;
  bool finished = false;
  TDeviceCodeStatus finalStatus = dcsIdle;
  // Both callbacks only record state: errors for the message lines, and the first status change
  // ends the wait below.
  auth.SetOnError([&](TDeviceCodeAuth *, const QString &msg) { errors.append(msg); });
  auth.SetOnStatusChanged([&](TDeviceCodeAuth *, TDeviceCodeStatus status, const TTokenRecord &) {
    finalStatus = status;
    finished = true;
  });
  if (!auth.RequestDeviceCode(opt.value(QStringLiteral("--host")), DeviceIdentity(&audit), GetDeviceModel(),
                              QStringLiteral("tablet"))) {
    PrintNewLog(audit, logStart);
    for (const QString &e : errors)
      ErrLine(QStringLiteral("pelmo-tool: ") + e);
    return 1;
  }
  // The code is printed before polling starts, so it can be entered while the command waits.
  OutLine(auth.DeviceCode().DeviceCode);
  auth.StartPolling();
  // The server may have sent no device_id, in which case polling never starts.
  if (!auth.PollingActive()) {
    PrintNewLog(audit, logStart);
    ErrLine(QStringLiteral("pelmo-tool: the server sent no device_id to poll with"));
    return 1;
  }
  // The timeout is in milliseconds: 900 s waits at most 900000 ms.
  WaitFor([&] { return finished; }, timeoutSec * 1000);
  auth.StopPolling();
  // After a timeout the object's own status is printed in place of a reported one.
  const TDeviceCodeStatus status = finished ? finalStatus : auth.Status();
  OutLine(EnumName(status));
  // Exit code 1 unless the request was approved and both the token and the account were saved.
  int exitCode = 1;
  if (status == dcsApproved) {
    try {
      auth.SaveToken(ConfigurationFilePath());
      // The approving server becomes the device's server, as in the window.
      TAccountRec account = audit.Account();
      // The account is saved only after the token is, inside the same try block.
      account.HostName = auth.HostName();
      audit.SetAccount(account);
      exitCode = 0;
    } catch (const std::exception &e) {
      ErrLine(QStringLiteral("pelmo-tool: the token could not be saved: ") + QString::fromUtf8(e.what()));
    }
  }
  PrintNewLog(audit, logStart);
  // The timeout message comes after the log lines, as the last diagnostic.
  if (!finished)
    ErrLine(QStringLiteral("pelmo-tool: no decision within %1 seconds").arg(timeoutSec));
  return exitCode;
}

int RunCallHome(const QStringList &args)
{
  QMap<QString, QString> opt;
  QStringList pos;
  QString error;
  if (!ParseOptions(args, {QStringLiteral("--corporation")}, {}, opt, pos, error))
    return UsageError(error);
  if (!pos.isEmpty())
    return UsageError(QStringLiteral("unexpected argument '%1'").arg(pos.first()));
  // Without --corporation the ID stays 0; a value that is not a number is a usage error.
  qint32 corporation = 0;
  if (opt.contains(QStringLiteral("--corporation"))) {
    bool ok = false;
    corporation = opt.value(QStringLiteral("--corporation")).toInt(&ok);
    if (!ok)
      return UsageError(QStringLiteral("--corporation needs a number"));
  }
  TAuditObj audit;
  const qsizetype logStart = audit.Log().size();
  TCallHomeThread reporter(&audit, false);
  reporter.SetCorporationID(corporation);
  reporter.CallHome();
  PrintNewLog(audit, logStart);
  // Exit code 0 whatever the report's outcome; only the log lines on stderr tell.
  return 0;
}

int RunCheck(const QStringList &args)
{
  // Exactly one argument, and not an option: "check --x" is refused.
  if (args.size() != 1 || args.first().startsWith(QLatin1String("--")))
    return UsageError(QStringLiteral("check needs exactly one URL"));
  TAuditObj audit;
  const qsizetype logStart = audit.Log().size();
  TSyncObj sync;
  bool reported = false;
  TConnectionStatus status;
  sync.SetOnConnectionCheckCompleteHandler([&](TSyncObj *, const TConnectionStatus &s) {
    status = s;
    reported = true;
  });
  sync.CheckLarkspenConnection(args.first());
  // No time limit: the command waits until the connection check reports.
  WaitFor([&] { return reported; }, 0);
  // Status name, response code and message on one line; the message may be empty, leaving a
  // trailing blank.
  OutLine(EnumName(status.ConnectedStatus) + QLatin1Char(' ') + QString::number(status.response) +
          QLatin1Char(' ') + status.ErrorMessage);
  PrintNewLog(audit, logStart);
  return status.ConnectedStatus == csOK ? 0 : 1;
}

int RunSendLogs(const QStringList &args)
{
  QMap<QString, QString> opt;
  QStringList pos;
  QString error;
  if (!ParseOptions(args, {QStringLiteral("--user")}, {}, opt, pos, error))
    return UsageError(error);
  if (!pos.isEmpty())
    return UsageError(QStringLiteral("unexpected argument '%1'").arg(pos.first()));
  if (!opt.contains(QStringLiteral("--user")))
    return UsageError(QStringLiteral("send-logs needs --user U"));
  TAuditObj audit;
  const qsizetype logStart = audit.Log().size();
  QString mailError;
  const bool sent = DeliverLogMail(&audit, opt.value(QStringLiteral("--user")), nullptr, &mailError);
  OutLine(sent ? QStringLiteral("sent") : QStringLiteral("not sent"));
  PrintNewLog(audit, logStart);
  // The reason given by DeliverLogMail follows the log lines on stderr.
  if (!sent)
    ErrLine(QStringLiteral("pelmo-tool: the log mail was not sent: ") + mailError);
  return sent ? 0 : 1;
}
} // namespace

// These commands register in positional form and read their raw arguments themselves through
// ParseOptions.
PELMO_TOOL_COMMAND(QStringLiteral("sync"),
                   QStringLiteral("sync --user U --password P [--host URL] | sync --bearer [--host URL]"),
                   QStringLiteral("upload the waiting audits and refresh pelmo.ini; prints and exits with the result "
                                  "(0 rcOK, 1 rcError, 2 rcUnauthorized, 3 rcNetworkError)"),
                   RunSync);
PELMO_TOOL_COMMAND(QStringLiteral("device-code"), QStringLiteral("device-code --host URL [--timeout SECONDS]"),
                   QStringLiteral("request a device code, print it, wait for the decision (default 900 s); "
                                  "on approval save the token to pelmo.ini and exit 0"),
                   RunDeviceCode);
PELMO_TOOL_COMMAND(QStringLiteral("call-home"), QStringLiteral("call-home [--corporation N]"),
                   QStringLiteral("send one device state report to the configured server"), RunCallHome);
PELMO_TOOL_COMMAND(QStringLiteral("check"), QStringLiteral("check URL"),
                   QStringLiteral("check whether the server answers; prints status, code and message, exit 0 when csOK"),
                   RunCheck);
PELMO_TOOL_COMMAND(QStringLiteral("send-logs"), QStringLiteral("send-logs --user U"),
                   QStringLiteral("mail the session log and pelmo.ini (without passwords or tokens) to support"),
                   RunSendLogs);
