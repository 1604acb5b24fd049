#pragma once
// pelmo-tool's command registry. Each command lives in its own tools/cmd_*.cpp
// and registers itself with a static PELMO_TOOL_COMMAND(...) line. main.cpp
// parses the command's arguments with QCommandLineParser (options as "--opt value"
// or "--opt=value", "--help" on every command) before the command runs.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// A positional argument, for the command's --help.
struct ToolArgument {
  QString name;         // e.g. "FILE"
  QString description;
};

struct ToolCommand {
  QString name = {};
  QString usage = {};  // the synopsis after "pelmo-tool ", e.g. "summary FILE"
  QString help = {};   // one line description
  QList<QCommandLineOption> options = {};
  QList<ToolArgument> arguments = {};
  // The parsed command line. Returns the exit code; UsageError(...) for usage errors.
  std::function<int(const QCommandLineParser &parser)> run = {};
  QString details = {};  // further text for the command's --help (exit codes, sources of values)
};

bool RegisterToolCommand(const ToolCommand &cmd);
const QList<ToolCommand> &ToolCommands();

// The exit code of a usage error (EX_USAGE of sysexits.h): apart from the sync
// results 0-3 and from 1, "failed".
constexpr int kExitUsage = 64;

// UTF-8 output helpers.
void Out(const QString &text);      // stdout, no newline added
void OutLine(const QString &text);  // stdout + "\n"
void ErrLine(const QString &text);  // stderr + "\n"
// A usage error: prints "pelmo-tool: <message> (see pelmo-tool --help)" on stderr
// and returns kExitUsage.
int UsageError(const QString &message);
// The integer value of an option that is set; false (with a usage error's
// message in error) when it is not a decimal number in [min, max].
bool IntOptionValue(const QCommandLineParser &parser, const QString &name, int min, int max, int &value,
                    QString &error);

#define PELMO_TOOL_CONCAT2(a, b) a##b
#define PELMO_TOOL_CONCAT(a, b) PELMO_TOOL_CONCAT2(a, b)
#define PELMO_TOOL_COMMAND(...) \
  static const bool PELMO_TOOL_CONCAT(pelmoToolCmd_, __LINE__) = RegisterToolCommand(ToolCommand{__VA_ARGS__})
