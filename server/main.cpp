// pelmo-server: the reference organisation server and its administration commands.
#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <csignal>
#include <memory>
#include <cstdio>
#include <pthread.h>
#include <thread>
#include "server/admincli.h"
#include "server/admincommands.h"
#include "server/folderlock.h"
#include "server/orgserver.h"
#include "server/serverstore.h"

namespace {

// Appends the newline before converting to UTF-8 and flushes after each line, so every message
// appears at once even when stdout or stderr goes to a pipe or file.
void Print(FILE *f, const QString &line)
{
  const QByteArray b = (line + QLatin1Char('\n')).toUtf8();
  fwrite(b.constData(), 1, static_cast<size_t>(b.size()), f);
  fflush(f);
}

void Usage(FILE *f)
{
  Print(f, QStringLiteral(
      "Usage: pelmo-server [--listen HOST:PORT] [--data DIR] [--demo] [--interval SECONDS] [--code-lifetime SECONDS]\n"
      "                    [--request-timeout SECONDS] [--tls-cert FILE --tls-key FILE]\n"
      "       pelmo-server [--data DIR] COMMAND [ARGUMENT]\n"
      "\n"
      "Serves the organisation's pages (default 127.0.0.1:8080; port 0 picks a free port).\n"
      "The data folder (default $PELMO_SERVER_DATA, else ./pelmo-server-data) holds pelmo-server.sqlite.\n"
      "A new folder starts with an empty organisation, or with the demo organisation when --demo is given.\n"
      "Commands work only on a folder that holds an organisation. One server serves a folder at a time.\n"
      "--request-timeout: seconds a request may take to arrive, header and body (default 30).\n"
      "--tls-cert, --tls-key: serve HTTPS with this PEM certificate (chain) and private key.\n"
      "\n"
      "Commands:\n"
      "  devices              device sign-ins and reporting devices\n"
      "  approve CODE         approve the device showing CODE\n"
      "  deny CODE            deny the device showing CODE\n"
      "  revoke DEVICE        revoke an approved device (its number, or its code); its tokens stop working\n"
      "  audits [--csv]       received audits with their compliance\n"
      "  audit show ID        one received audit in full (--json)\n"
      "  report               compliance with its 95 % interval by unit, facility, moment, HCP type or auditor\n"
      "  import-config FILE [--dry-run] [--force]\n"
      "                       replace the organisation's configuration with a pelmo.ini-layout file;\n"
      "                       --dry-run shows what would change, --force takes a file without auditors or facilities\n"
      "  export-config FILE   write the organisation's configuration as a pelmo.ini\n"
      "  auditor ...          list, add, remove auditors; set their password and audits for others\n"
      "  facility ...         list, add, rename, remove facilities\n"
      "  unit ...             list, add, rename, remove units; set their goal\n"
      "  admin set-password   the administrator password of the /reports page\n"
      "  backup FILE          a consistent copy of the database, also while serving\n"
      "  restore FILE         replace the database with a backup\n"
      "\n"
      "'pelmo-server COMMAND --help' describes each command."));
}

bool ParseListen(const QString &text, std::string &host, int &port)
{
  const int colon = text.lastIndexOf(QLatin1Char(':'));
  QString h = colon < 0 ? QStringLiteral("127.0.0.1") : text.left(colon);
  const QString p = colon < 0 ? text : text.mid(colon + 1);
  if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
    h = h.mid(1, h.size() - 2);
  if (h.isEmpty())
    h = QStringLiteral("127.0.0.1");
  bool ok = false;
  port = p.toInt(&ok);
  host = h.toStdString();
  return ok && port >= 0 && port <= 65535;
}

// Blocks both signals before the server and the waiter thread exist, because threads started
// afterwards inherit this mask. The signals then stay pending until the waiter's sigwait takes
// them, instead of ending the process in whichever thread receives them.
int Serve(TServerStore &store, const std::string &host, int port, const TOrgServerOptions &options)
{
  // SIGINT and SIGTERM end the server; they are taken by one waiting thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  TOrgServer server(store, options);
  QString why;
  // The result is the port actually bound (the chosen one when port is 0), or negative with the
  // reason in why.
  const int bound = server.Bind(host, port, &why);
  if (bound < 0) {
    Print(stderr, QStringLiteral("pelmo-server: cannot listen on %1:%2: %3").arg(QString::fromStdString(host)).arg(port).arg(why));
    return 1;
  }
  // Captures the server by reference; this is sound only because the thread is joined below before
  // Serve returns and the server goes out of scope.
  std::thread waiter([&server, stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.Stop();
  });
  // An IPv6 host is shown in brackets so the port stays readable: "::1" with port 8080 prints as
  // [::1]:8080.
  const QString shownHost = host.find(':') != std::string::npos ? QStringLiteral("[%1]").arg(QString::fromStdString(host))
                                                                 : QString::fromStdString(host);
  Print(stdout, QStringLiteral("pelmo-server listening on %1://%2:%3 (data %4)")
                    .arg(options.TlsCert.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"), shownHost)
                    .arg(bound)
                    .arg(store.DatabasePath()));
  // Blocks until Stop is called from the waiter or the server ends on its own; the result decides
  // the exit status.
  const bool ok = server.Run();
  // wake the waiter when the server ended by itself
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  Print(stderr, QStringLiteral("pelmo-server stopped"));
  return ok ? 0 : 1;
}

} // namespace

// Exit status 0 means success, 1 a failure while running (lock, listen, exception), 2 a malformed
// command line.
int main(int argc, char **argv)
{
  // Anything formatted or parsed through the default QLocale then follows C conventions, whatever
  // the system locale.
  QLocale::setDefault(QLocale::c());
  QStringList args;
  for (int i = 1; i < argc; ++i)
    args << QString::fromLocal8Bit(argv[i]);

  QString dataDir = qEnvironmentVariable("PELMO_SERVER_DATA", QStringLiteral("pelmo-server-data"));
  QString listen = QStringLiteral("127.0.0.1:8080");
  TOrgServerOptions options;
  // Each server log line goes to stderr with a UTC ISO-8601 timestamp in front.
  options.Log = [](const QString &line) {
    Print(stderr, QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char(' ') + line);
  };
  bool demo = false;
  QStringList rest;
  // Options are read until the first word that is not an option; that word is the command and
  // everything after it is the command's, except --data.
  for (int i = 0; i < args.size(); ++i) {
    const QString a = args[i];
    // Consumes the next argument as the option's value and advances i past it; returns false when
    // the option is the last argument, which leads to usage on stderr and exit 2.
    auto value = [&](QString &target) {
      if (i + 1 >= args.size())
        return false;
      target = args[++i];
      return true;
    };
    QString v;
    if (!rest.isEmpty() && a != QLatin1String("--data")) {
      rest << a;  // after the command word everything but --data belongs to the command
    } else if (a == QLatin1String("--help") || a == QLatin1String("-h") || a == QLatin1String("help")) {
      Usage(stdout);
      return 0;
    } else if (a == QLatin1String("--data")) {
      if (!value(dataDir))
        return Usage(stderr), 2;
    } else if (a == QLatin1String("--demo")) {
      demo = true;
    } else if (a == QLatin1String("--listen")) {
      if (!value(listen))
        return Usage(stderr), 2;
    } else if (a == QLatin1String("--tls-cert") || a == QLatin1String("--tls-key")) {
      // One branch serves both flags; the flag name picks which option field receives the value.
      if (!value(a == QLatin1String("--tls-cert") ? options.TlsCert : options.TlsKey))
        return Usage(stderr), 2;
    } else if (a == QLatin1String("--interval") || a == QLatin1String("--code-lifetime") ||
               a == QLatin1String("--request-timeout")) {
      bool ok = false;
      // A missing value gives -1 and ok false, so it is refused like "abc". Zero is allowed for
      // --interval and --code-lifetime but not for --request-timeout: "--request-timeout 0" exits
      // 2.
      const int n = value(v) ? v.toInt(&ok) : -1;
      if (!ok || n < 0 || (n == 0 && a == QLatin1String("--request-timeout")))
        return Usage(stderr), 2;
      if (a == QLatin1String("--interval"))
        options.PollInterval = n;
      else if (a == QLatin1String("--code-lifetime"))
        options.CodeLifetime = n;
      else
        options.RequestTimeout = n;
    } else if (a.startsWith(QLatin1String("--"))) {
      // Only reached before the command word; after it, unknown options are passed on to the
      // command.
      Print(stderr, QStringLiteral("pelmo-server: unknown option %1").arg(a));
      return 2;
    } else {
      // The first plain word starts the command list.
      rest << a;
    }
  }

  // The command name is checked before the data folder is touched, so a typo never opens or locks
  // anything.
  if (!rest.isEmpty() && !IsAdminCommand(rest.first())) {
    Print(stderr, QStringLiteral("pelmo-server: unknown command '%1' (see pelmo-server --help)").arg(rest.first()));
    return 2;
  }
  // The two TLS flags must both be given or both be left out.
  if (options.TlsCert.isEmpty() != options.TlsKey.isEmpty()) {
    Print(stderr, QStringLiteral("pelmo-server: --tls-cert and --tls-key go together"));
    return 2;
  }
  std::string host;
  int port = 0;
  // --listen is parsed only when serving; commands ignore it, even a malformed one.
  if (rest.isEmpty() && !ParseListen(listen, host, port)) {
    Print(stderr, QStringLiteral("pelmo-server: --listen wants HOST:PORT, not %1").arg(listen));
    return 2;
  }

  // Per-command help is answered before any folder is opened, so it works without a data folder.
  if (!rest.isEmpty() && (rest.contains(QStringLiteral("--help")) || rest.contains(QStringLiteral("-h")))) {
    Print(stdout, CommandHelp(rest.first()));
    return 0;
  }

  // Any std::exception from the lock, the store, a command or the server ends in the message below
  // with exit status 1.
  try {
    // one server per folder: a second one would split the uploads between two processes
    std::unique_ptr<TDataFolderLock> lock;
    // Only serving takes the folder lock; commands run without it, so they also work while a
    // server holds the folder.
    if (rest.isEmpty()) {
      lock = std::make_unique<TDataFolderLock>(dataDir);
      if (!lock->Held()) {
        Print(stderr, QStringLiteral("pelmo-server: ") + lock->Error());
        return 1;
      }
    }
    // Command results go to stdout and command errors to stderr.
    const TAdminOutput out{[](const QString &l) { Print(stdout, l); }, [](const QString &l) { Print(stderr, l); }};
    // restore works on the folder: it may bring a lost server back in a new one
    if (!rest.isEmpty() && rest.first() == QLatin1String("restore"))
      return RestoreCommand(dataDir, rest.mid(1), out);
    // a command never creates an organisation: a mistyped --data is refused
    const TStoreOpening opening = !rest.isEmpty() ? TStoreOpening::Existing
                                  : demo          ? TStoreOpening::CreateDemo
                                                  : TStoreOpening::CreateEmpty;
    // Commands open only an existing organisation; serving creates an empty or demo one when the
    // folder holds none.
    TServerStore store(dataDir, opening);
    if (store.WasCreated() && demo)
      Print(stderr, QStringLiteral("pelmo-server: created %1 with the demo organisation (published demo passwords: "
                                   "for trials only)")
                        .arg(store.DatabasePath()));
    else if (store.WasCreated() && rest.isEmpty())
      Print(stderr, QStringLiteral("pelmo-server: created %1 with an empty organisation: no auditor can sign in yet.\n"
                                   "  Import a configuration (a pelmo.ini) with: pelmo-server --data %2 import-config FILE\n"
                                   "  or build one with the facility add, unit add and auditor add commands,\n"
                                   "  or start a new folder with --demo for the demo organisation.")
                        .arg(store.DatabasePath(), dataDir));
    else if (demo && rest.isEmpty())
      Print(stderr, QStringLiteral("pelmo-server: --demo ignored: %1 already holds an organisation").arg(dataDir));
    if (!rest.isEmpty()) {
      // The command word is removed; the rest are its arguments.
      const QString name = rest.takeFirst();
      return RunAdminCommand(store, name, rest, out);
    }
    return Serve(store, host, port, options);
  } catch (const std::exception &e) {
    // The exception text is read as UTF-8.
    Print(stderr, QStringLiteral("pelmo-server: ") + QString::fromUtf8(e.what()));
    return 1;
  }
}
