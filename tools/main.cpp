#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include "foundation/AppVersion.h"
#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "tools/toolcommands.h"

namespace {
QList<ToolCommand> &Registry()
{
  static QList<ToolCommand> commands;
  return commands;
}

const ToolCommand *FindCommand(const QString &name)
{
  for (const ToolCommand &c : Registry()) {
    if (c.name == name)
      return &c;
  }
  return nullptr;
}

void PrintHelp()
{
  OutLine(QStringLiteral("Usage: pelmo-tool COMMAND [OPTIONS] [ARGUMENTS]"));
  OutLine(QStringLiteral("       pelmo-tool COMMAND --help | --help | --version"));
  OutLine(QString());
  OutLine(QStringLiteral("The data directory is PELMO_DATA_DIR when set, else Documents/pelmo."));
  OutLine(QStringLiteral("Options take their value as \"--opt value\" or \"--opt=value\"."));
  OutLine(QStringLiteral("A usage error exits with code %1.").arg(kExitUsage));
  OutLine(QString());
  OutLine(QStringLiteral("Commands:"));
  for (const ToolCommand &c : Registry())
    OutLine(QStringLiteral("  %1\n      %2").arg(c.usage, c.help));
  OutLine(QStringLiteral("  --help\n      this text; COMMAND --help tells more about one command"));
  OutLine(QStringLiteral("  --version\n      the program's version"));
}

void SetUpParser(const ToolCommand &c, QCommandLineParser &parser)
{
  parser.setApplicationDescription(c.help);
  parser.addHelpOption();
  parser.addOptions(c.options);
  for (const ToolArgument &a : c.arguments)
    parser.addPositionalArgument(a.name, a.description);
}

void PrintCommandHelp(const ToolCommand &c, const QCommandLineParser &parser)
{
  // QCommandLineParser's text, with a first line that names the command.
  QString text = parser.helpText();
  const qsizetype firstLineEnd = text.indexOf(QLatin1Char('\n'));
  text.replace(0, firstLineEnd, QStringLiteral("Usage: pelmo-tool ") + c.usage);
  Out(text);
  if (!c.details.isEmpty())
    OutLine(QLatin1Char('\n') + c.details);
}
} // namespace

bool RegisterToolCommand(const ToolCommand &cmd)
{
  Registry().append(cmd);
  std::sort(Registry().begin(), Registry().end(),
            [](const ToolCommand &a, const ToolCommand &b) { return a.name < b.name; });
  return true;
}

const QList<ToolCommand> &ToolCommands() { return Registry(); }

void Out(const QString &text)
{
  const QByteArray b = text.toUtf8();
  fwrite(b.constData(), 1, static_cast<size_t>(b.size()), stdout);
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
  return kExitUsage;
}

bool IntOptionValue(const QCommandLineParser &parser, const QString &name, int min, int max, int &value,
                    QString &error)
{
  bool ok = false;
  const int v = parser.value(name).toInt(&ok, 10);
  if (!ok || v < min || v > max) {
    error = QStringLiteral("--%1 takes a number from %2 to %3").arg(name).arg(min).arg(max);
    return false;
  }
  value = v;
  return true;
}

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("pelmo-tool"));
  QCoreApplication::setApplicationVersion(GetAppVersion());
  const QStringList args = app.arguments();
  if (args.size() < 2)
    return UsageError(QStringLiteral("no command given"));
  const QString name = args.at(1);
  if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
    PrintHelp();
    return 0;
  }
  if (name == QLatin1String("--version")) {
    OutLine(QStringLiteral("pelmo-tool ") + QCoreApplication::applicationVersion());
    return 0;
  }
  const ToolCommand *command = FindCommand(name);
  if (!command)
    return UsageError(QStringLiteral("unknown command '%1'").arg(name));

  QCommandLineParser parser;
  SetUpParser(*command, parser);
  // The parser takes the first entry as the program's name.
  if (!parser.parse(QStringList{args.at(0)} + args.mid(2))) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
      const QString &option = unknown.first();
      return UsageError(QStringLiteral("%1: unknown option '%2%3'")
                            .arg(command->name, option.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), option));
    }
    return UsageError(command->name + QStringLiteral(": ") + parser.errorText());
  }
  if (parser.isSet(QStringLiteral("help"))) {
    PrintCommandHelp(*command, parser);
    return 0;
  }
  // A folder in place of pelmo.ini: every command works on the data directory, none can.
  if (const QString problem = ConfigurationFileProblem(ConfigurationFilePath()); !problem.isEmpty()) {
    ErrLine(QStringLiteral("pelmo-tool: ") + problem);
    return 1;
  }
  return command->run(parser);
}
