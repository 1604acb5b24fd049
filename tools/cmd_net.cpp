// pelmo-tool commands that talk to servers: sync, device-code, call-home,
// check, send-logs. stdout carries the results; stderr the session-log lines
// added during the command, then diagnostics.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
#include <limits>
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

// With --verbose, prints the log lines the object gained since 'from' on stderr.
void PrintNewLog(TAuditObj &audit, qsizetype from, bool verbose)
{
  if (!verbose)
    return;
  const QStringList log = audit.Log();
  for (qsizetype i = from; i < log.size(); ++i)
    ErrLine(log.at(i));
}

// "--verbose": the session-log lines the command added go to stderr.
const QCommandLineOption kVerbose({QStringLiteral("v"), QStringLiteral("verbose")},
                                  QStringLiteral("print the session log of the command on stderr"));

// A usage error for positional arguments, "" when there are none.
QString UnexpectedArguments(const QCommandLineParser &parser)
{
  const QStringList pos = parser.positionalArguments();
  return pos.isEmpty() ? QString() : QStringLiteral("unexpected argument '%1'").arg(pos.first());
}

// The password of a sync: --password P, "--password -" for one line of standard
// input, else the environment variable PELMO_PASSWORD. false when none is given.
bool SyncPassword(const QCommandLineParser &parser, QString &password, QString &error)
{
  if (parser.isSet(QStringLiteral("password"))) {
    password = parser.value(QStringLiteral("password"));
    if (password != QLatin1String("-"))
      return true;
    QTextStream in(stdin);
    QString line;
    if (!in.readLineInto(&line) || line.isEmpty()) {
      error = QStringLiteral("--password -: no password on standard input");
      return false;
    }
    password = line;
    return true;
  }
  if (qEnvironmentVariableIsSet("PELMO_PASSWORD")) {
    password = qEnvironmentVariable("PELMO_PASSWORD");
    return true;
  }
  error = QStringLiteral("sync needs --user and a password (--password P, --password - or PELMO_PASSWORD), "
                         "or --bearer");
  return false;
}

// Runs the event loop until done() holds or timeoutMs passed (0: no limit).
void WaitFor(const std::function<bool()> &done, int timeoutMs)
{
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

int RunSync(const QCommandLineParser &parser)
{
  if (const QString unexpected = UnexpectedArguments(parser); !unexpected.isEmpty())
    return UsageError(unexpected);
  const bool bearer = parser.isSet(QStringLiteral("bearer"));
  QString user, password;
  if (!bearer) {
    QString error;
    if (!parser.isSet(QStringLiteral("user")))
      return UsageError(QStringLiteral("sync needs --user and a password, or --bearer"));
    user = parser.value(QStringLiteral("user"));
    if (!SyncPassword(parser, password, error))
      return UsageError(error);
  }
  const bool verbose = parser.isSet(kVerbose);

  TAuditObj audit;
  const qsizetype logStart = audit.Log().size();
  if (parser.isSet(QStringLiteral("host"))) {
    TAccountRec account = audit.Account();
    account.HostName = NormalizeServerURL(parser.value(QStringLiteral("host")));
    try {
      audit.SetAccount(account);
    } catch (const std::exception &e) {
      ErrLine(QStringLiteral("pelmo-tool: ") + QString::fromUtf8(e.what()));
      return 1;
    }
  }
  TResultCode rc;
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
    rc = SyncAudits(&audit, user, password);
  }
  OutLine(EnumName(rc));
  PrintNewLog(audit, logStart, verbose);
  if (!verbose && rc != rcOK)
    ErrLine(QStringLiteral("pelmo-tool: the sync did not succeed; -v shows its log"));
  return static_cast<int>(rc);
}

int RunDeviceCode(const QCommandLineParser &parser)
{
  if (const QString unexpected = UnexpectedArguments(parser); !unexpected.isEmpty())
    return UsageError(unexpected);
  if (parser.value(QStringLiteral("host")).isEmpty())
    return UsageError(QStringLiteral("device-code needs --host URL"));
  int timeoutSec = 900;
  QString error;
  if (parser.isSet(QStringLiteral("timeout")) &&
      !IntOptionValue(parser, QStringLiteral("timeout"), 1, 24 * 3600, timeoutSec, error))
    return UsageError(error);
  const bool verbose = parser.isSet(kVerbose);

  TAuditObj audit;
  const qsizetype logStart = audit.Log().size();
  TDeviceCodeAuth auth;
  QStringList errors;
  bool finished = false;
  TDeviceCodeStatus finalStatus = dcsIdle;
  auth.SetOnError([&](TDeviceCodeAuth *, const QString &msg) { errors.append(msg); });
  auth.SetOnStatusChanged([&](TDeviceCodeAuth *, TDeviceCodeStatus status, const TTokenRecord &) {
    finalStatus = status;
    finished = true;
  });
  if (!auth.RequestDeviceCode(parser.value(QStringLiteral("host")), DeviceIdentity(&audit), GetDeviceModel(),
                              QStringLiteral("tablet"))) {
    PrintNewLog(audit, logStart, verbose);
    for (const QString &e : errors)
      ErrLine(QStringLiteral("pelmo-tool: ") + e);
    return 1;
  }
  OutLine(auth.DeviceCode().DeviceCode);
  auth.StartPolling();
  if (!auth.PollingActive()) {
    PrintNewLog(audit, logStart, verbose);
    ErrLine(QStringLiteral("pelmo-tool: the server sent no device_id to poll with"));
    return 1;
  }
  WaitFor([&] { return finished; }, timeoutSec * 1000);
  auth.StopPolling();
  const TDeviceCodeStatus status = finished ? finalStatus : auth.Status();
  OutLine(EnumName(status));
  int exitCode = 1;
  if (status == dcsApproved) {
    try {
      auth.SaveToken(ConfigurationFilePath());
      // The approving server becomes the device's server, as in the window.
      TAccountRec account = audit.Account();
      account.HostName = auth.HostName();
      audit.SetAccount(account);
      exitCode = 0;
    } catch (const std::exception &e) {
      ErrLine(QStringLiteral("pelmo-tool: the token could not be saved: ") + QString::fromUtf8(e.what()));
    }
  }
  PrintNewLog(audit, logStart, verbose);
  if (!finished)
    ErrLine(QStringLiteral("pelmo-tool: no decision within %1 seconds").arg(timeoutSec));
  return exitCode;
}

int RunCallHome(const QCommandLineParser &parser)
{
  if (const QString unexpected = UnexpectedArguments(parser); !unexpected.isEmpty())
    return UsageError(unexpected);
  int corporation = 0;
  QString error;
  if (parser.isSet(QStringLiteral("corporation")) &&
      !IntOptionValue(parser, QStringLiteral("corporation"), std::numeric_limits<int>::min(),
                      std::numeric_limits<int>::max(), corporation, error))
    return UsageError(error);
  const bool verbose = parser.isSet(kVerbose);
  TAuditObj audit(TAuditObjRole::AuditReader);
  const qsizetype logStart = audit.Log().size();
  TCallHomeThread reporter(&audit, false);
  reporter.SetCorporationID(corporation);
  reporter.CallHome();
  PrintNewLog(audit, logStart, verbose);
  return 0;
}

int RunCheck(const QCommandLineParser &parser)
{
  const QStringList args = parser.positionalArguments();
  if (args.size() != 1)
    return UsageError(QStringLiteral("check needs exactly one URL"));
  const bool verbose = parser.isSet(kVerbose);
  TAuditObj audit(TAuditObjRole::AuditReader);
  const qsizetype logStart = audit.Log().size();
  TSyncObj sync;
  bool reported = false;
  TConnectionStatus status;
  sync.SetOnConnectionCheckCompleteHandler([&](TSyncObj *, const TConnectionStatus &s) {
    status = s;
    reported = true;
  });
  sync.CheckLarkspenConnection(args.first());
  WaitFor([&] { return reported; }, 0);
  OutLine(EnumName(status.ConnectedStatus) + QLatin1Char(' ') + QString::number(status.response) +
          QLatin1Char(' ') + status.ErrorMessage);
  PrintNewLog(audit, logStart, verbose);
  return status.ConnectedStatus == csOK ? 0 : 1;
}

int RunSendLogs(const QCommandLineParser &parser)
{
  if (const QString unexpected = UnexpectedArguments(parser); !unexpected.isEmpty())
    return UsageError(unexpected);
  if (!parser.isSet(QStringLiteral("user")))
    return UsageError(QStringLiteral("send-logs needs --user U"));
  const bool verbose = parser.isSet(kVerbose);
  TAuditObj audit(TAuditObjRole::AuditReader);
  const qsizetype logStart = audit.Log().size();
  QString mailError;
  const bool sent = DeliverLogMail(&audit, parser.value(QStringLiteral("user")), nullptr, &mailError);
  OutLine(sent ? QStringLiteral("sent") : QStringLiteral("not sent"));
  PrintNewLog(audit, logStart, verbose);
  if (!sent)
    ErrLine(QStringLiteral("pelmo-tool: the log mail was not sent: ") + mailError);
  return sent ? 0 : 1;
}
} // namespace

PELMO_TOOL_COMMAND(
    .name = QStringLiteral("sync"),
    .usage = QStringLiteral("sync --user U [--password P | --password -] [--host URL] [-v] | "
                            "sync --bearer [--host URL] [-v]"),
    .help = QStringLiteral("upload the waiting audits and refresh pelmo.ini; prints and exits with the result "
                           "(0 rcOK, 1 rcError, 2 rcUnauthorized, 3 rcNetworkError)"),
    .options = {QCommandLineOption(QStringLiteral("user"), QStringLiteral("the auditor's user name"),
                                   QStringLiteral("U")),
                QCommandLineOption(QStringLiteral("password"),
                                   QStringLiteral("the password; \"-\" reads it from one line of standard input "
                                                  "(default: the environment variable PELMO_PASSWORD)"),
                                   QStringLiteral("P")),
                QCommandLineOption(QStringLiteral("bearer"),
                                   QStringLiteral("authorize with the device token stored by device-code")),
                QCommandLineOption(QStringLiteral("host"),
                                   QStringLiteral("store this server address first (https:// when no scheme is "
                                                  "given)"),
                                   QStringLiteral("URL")),
                kVerbose},
    .run = RunSync,
    .details = QStringLiteral(
        "Standard output holds the result line only. The sync's log goes to standard error\n"
        "with -v. Exit codes: 0 rcOK, 1 rcError, 2 rcUnauthorized, 3 rcNetworkError,\n"
        "64 usage error. Give the password by PELMO_PASSWORD or \"--password -\" to keep it out\n"
        "of the process list and the shell history."));
PELMO_TOOL_COMMAND(
    .name = QStringLiteral("device-code"), .usage = QStringLiteral("device-code --host URL [--timeout SECONDS] [-v]"),
    .help = QStringLiteral("request a device code, print it, wait for the decision (default 900 s); "
                           "on approval save the token to pelmo.ini and exit 0"),
    .options = {QCommandLineOption(QStringLiteral("host"), QStringLiteral("the server"), QStringLiteral("URL")),
                QCommandLineOption(QStringLiteral("timeout"),
                                   QStringLiteral("seconds to wait for the decision (default 900)"),
                                   QStringLiteral("SECONDS")),
                kVerbose},
    .run = RunDeviceCode,
    .details = QStringLiteral("Line 1 is the code, line 2 the final status. Exit code 0 only when approved."));
PELMO_TOOL_COMMAND(.name = QStringLiteral("call-home"), .usage = QStringLiteral("call-home [--corporation N] [-v]"),
                   .help = QStringLiteral("send one device state report to the configured server"),
                   .options = {QCommandLineOption(QStringLiteral("corporation"),
                                                  QStringLiteral("the corporation ID of the report (default 0)"),
                                                  QStringLiteral("N")),
                               kVerbose},
                   .run = RunCallHome);
PELMO_TOOL_COMMAND(.name = QStringLiteral("check"), .usage = QStringLiteral("check URL [-v]"),
                   .help = QStringLiteral("check whether the server answers; prints status, code and message, "
                                          "exit 0 when csOK"),
                   .options = {kVerbose}, .arguments = {{QStringLiteral("URL"), QStringLiteral("the server")}},
                   .run = RunCheck);
PELMO_TOOL_COMMAND(.name = QStringLiteral("send-logs"), .usage = QStringLiteral("send-logs --user U [-v]"),
                   .help = QStringLiteral("mail the session log and pelmo.ini (without passwords or tokens) to "
                                          "support"),
                   .options = {QCommandLineOption(QStringLiteral("user"), QStringLiteral("the user name in the mail"),
                                                  QStringLiteral("U")),
                               kVerbose},
                   .run = RunSendLogs);
