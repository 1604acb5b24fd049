#pragma once
// Test environment: every test program runs with QLocale en_US and its own fresh
// data directory (PELMO_DATA_DIR), made by testmain.cpp before any test starts.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testenv {
QString DataDir();                              // the current test's data directory
QString NewDataDir();                           // a further fresh folder, made PELMO_DATA_DIR
QString WriteDataFile(const QString &name, const QByteArray &bytes);  // into DataDir()
// Writes text as pelmo.ini (UTF-16LE with BOM) into DataDir(); returns the path.
QString WriteConfig(const QString &text);
QByteArray ReadFile(const QString &path);
QString FixturePath(const QString &name);       // tests/data/<name>
// Runs a program and waits (timeoutMs); returns the exit code, -1 on failure to run.
int RunProgram(const QString &program, const QStringList &args, QByteArray *out = nullptr,
               QByteArray *err = nullptr, int timeoutMs = 60000);
int RunTool(const QStringList &args, QByteArray *out = nullptr, QByteArray *err = nullptr,
            int timeoutMs = 60000);
// One pelmo-tool run: exit code, stdout and stderr; input (when given) is its
// standard input, closed after it.
struct ToolRun {
  int rc = -1;
  QByteArray out, err;
};
ToolRun Tool(const QStringList &args);
ToolRun ToolWithInput(const QStringList &args, const QByteArray &input);
}
