/*
 * Runs the pelmo-tool command line. Commands register themselves into a name-sorted list before
 * main runs. Main takes the first argument as the command name, answers help itself, then checks
 * the configuration file. It hands the remaining arguments to the matching command's run. Output
 * goes through UTF-8 helpers that flush after each write.
 */
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "tools/toolcommands.h"

namespace {
QList<ToolCommand> &Registry()
{
  // A function-local static is built on first use, so RegisterToolCommand calls made from other
  // files' static initializers find it ready, whatever their initialization order.
  static QList<ToolCommand> commands;
  return commands;
}

void PrintHelp()
{
  OutLine(QStringLiteral("Usage: pelmo-tool COMMAND [ARGUMENTS]"));
  OutLine(QString());
  OutLine(QStringLiteral("The data directory is PELMO_DATA_DIR when set, else Documents/pelmo."));
  OutLine(QString());
  OutLine(QStringLiteral("Commands:"));
  for (const ToolCommand &c : Registry())
    OutLine(QStringLiteral("  %1\n      %2").arg(c.usage, c.help));
  OutLine(QStringLiteral("  --help\n      this text"));
}
} // namespace

bool RegisterToolCommand(const ToolCommand &cmd)
{
  Registry().append(cmd);
  // Sorting after every append keeps the help listing and lookup in name order; with duplicate
  // names, std::sort does not fix which one main finds first.
  std::sort(Registry().begin(), Registry().end(),
            [](const ToolCommand &a, const ToolCommand &b) { return a.name < b.name; });
  return true;
}

const QList<ToolCommand> &ToolCommands() { return Registry(); }

void Out(const QString &text)
{
  const QByteArray b = text.toUtf8();
  fwrite(b.constData(), 1, static_cast<size_t>(b.size()), stdout);
  // Flushing each write keeps stdout and stderr text in the order it was produced.
  fflush(stdout);
}

void OutLine(const QString &text) { Out(text + QLatin1Char('\n')); }

void ErrLine(const QString &text)
{
  const QByteArray b = (text + QLatin1Char('\n')).toUtf8();
  fwrite(b.constData(), 1, static_cast<size_t>(b.size()), stderr);
  fflush(stderr);
}

int UsageError(const QString &message)
{
  ErrLine(QStringLiteral("pelmo-tool: ") + message + QStringLiteral(" (see pelmo-tool --help)"));
  return 2;
}

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("pelmo-tool"));
  // Drops the program name: for "pelmo-tool summary x", name becomes "summary" and the command
  // receives ["x"].
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty())
    return UsageError(QStringLiteral("no command given"));
  const QString name = args.takeFirst();
  // Help is answered before the configuration check, so it still works when that check fails.
  if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
    PrintHelp();
    return 0;
  }
  // A folder in place of pelmo.ini: every command works on the data directory, none can.
  if (const QString problem = ConfigurationFileProblem(ConfigurationFilePath()); !problem.isEmpty()) {
    ErrLine(QStringLiteral("pelmo-tool: ") + problem);
    return 1;
  }
  // The first command whose name matches exactly runs, and its return value becomes the exit code.
  for (const ToolCommand &c : Registry()) {
    if (c.name == name)
      return c.run(args);
  }
  return UsageError(QStringLiteral("unknown command '%1'").arg(name));
}
