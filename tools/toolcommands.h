#pragma once
// pelmo-tool's command registry. Each command lives in its own tools/cmd_*.cpp
// and registers itself with a static PELMO_TOOL_COMMAND(...) line.
#include <QString>
#include <QStringList>
#include <functional>

struct ToolCommand {
  QString name;
  QString usage;  // one line, e.g. "summary FILE"
  QString help;   // one line description
  // args excludes the command name. Returns the exit code; 2 for usage errors.
  std::function<int(const QStringList &args)> run;
};

bool RegisterToolCommand(const ToolCommand &cmd);
const QList<ToolCommand> &ToolCommands();

// UTF-8 output helpers.
void Out(const QString &text);      // stdout, no newline added
void OutLine(const QString &text);  // stdout + "\n"
void ErrLine(const QString &text);  // stderr + "\n"
// A usage error: prints "pelmo-tool: <message>" on stderr and returns 2.
int UsageError(const QString &message);

#define PELMO_TOOL_CONCAT2(a, b) a##b
#define PELMO_TOOL_CONCAT(a, b) PELMO_TOOL_CONCAT2(a, b)
#define PELMO_TOOL_COMMAND(...) \
  static const bool PELMO_TOOL_CONCAT(pelmoToolCmd_, __LINE__) = RegisterToolCommand(ToolCommand{__VA_ARGS__})
