/*
 * Gives each test program temporary data directories, helpers that write files into them, and
 * runners for pelmo-tool and other programs. NewDataDir keeps every QTemporaryDir alive in a
 * process-wide list and points PELMO_DATA_DIR at the newest one. DataDir, WriteDataFile and
 * WriteConfig all work in that newest folder. Run is the single process runner behind RunProgram,
 * RunTool, Tool and ToolWithInput.
 */
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace testenv {
namespace {
// A function-local static, so the list exists on first use; the folders are removed only when
// their QTemporaryDir objects are destroyed at program exit, so earlier folders stay on disk.
std::vector<std::unique_ptr<QTemporaryDir>> &Dirs()
{
  static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
  return dirs;
}
} // namespace

QString NewDataDir()
{
  auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pelmo-test-XXXXXX"));
  const QString path = dir->path();
  Dirs().push_back(std::move(dir));
  // Programs started after this inherit the variable, so pelmo-tool runs see the newest folder.
  qputenv("PELMO_DATA_DIR", QFile::encodeName(path));
  return path;
}

// Creates the first directory if none exists yet.
QString DataDir() { return Dirs().empty() ? NewDataDir() : Dirs().back()->path(); }

QString WriteDataFile(const QString &name, const QByteArray &bytes)
{
  const QString path = DataDir() + QLatin1Char('/') + name;
  QFile f(path);
  // A file that cannot be opened is skipped without notice; the path is returned anyway.
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(bytes);
  return path;
}

QString WriteConfig(const QString &text)
{
  // FF FE is the UTF-16LE byte order mark. The string's UTF-16 code units follow as raw bytes, two
  // per unit, in host byte order, which is UTF-16LE on a little-endian host.
  QByteArray bytes("\xFF\xFE", 2);
  bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  return WriteDataFile(QStringLiteral("pelmo.ini"), bytes);
}

QByteArray ReadFile(const QString &path)
{
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll();
}

QString FixturePath(const QString &name) { return QStringLiteral(PELMO_TEST_DATA_DIR "/") + name; }

namespace {
int Run(const QString &program, const QStringList &args, const QByteArray *input, QByteArray *out, QByteArray *err,
        int timeoutMs)
{
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000))
    return -1;
  // Standard input is closed only when input is given.
  if (input) {
    p.write(*input);
    p.closeWriteChannel();
  }
  // A timed-out process is killed and waited for before -1 is returned, so -1 covers both a failed
  // start and a timeout.
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  if (out)
    *out = p.readAllStandardOutput();
  if (err)
    *err = p.readAllStandardError();
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
} // namespace

int RunProgram(const QString &program, const QStringList &args, QByteArray *out, QByteArray *err, int timeoutMs)
{
  return Run(program, args, nullptr, out, err, timeoutMs);
}

int RunTool(const QStringList &args, QByteArray *out, QByteArray *err, int timeoutMs)
{
  return RunProgram(QStringLiteral(PELMO_TOOL_PATH), args, out, err, timeoutMs);
}

ToolRun Tool(const QStringList &args)
{
  ToolRun r;
  r.rc = RunTool(args, &r.out, &r.err);
  return r;
}

ToolRun ToolWithInput(const QStringList &args, const QByteArray &input)
{
  ToolRun r;
  r.rc = Run(QStringLiteral(PELMO_TOOL_PATH), args, &input, &r.out, &r.err, 60000);
  return r;
}
} // namespace testenv
