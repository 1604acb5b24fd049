#pragma once
// A pelmo-server started by a test on a free loopback port with its own data
// folder, and its administration commands on that folder.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include "support/testenv.h"

class TestServer {
public:
  // What a new data folder starts with.
  enum Organisation { Demo, Empty };

  explicit TestServer(const QStringList &extraArgs = {}) : TestServer(Demo, extraArgs) {}
  explicit TestServer(Organisation organisation, const QStringList &extraArgs = {})
      : fDir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pelmo-server-test-XXXXXX"))),
        fOrganisation(organisation)
  {
    Start(extraArgs);
  }
  ~TestServer() { Stop(); }
  TestServer(const TestServer &) = delete;
  TestServer &operator=(const TestServer &) = delete;

  // Port 0 lets the server pick a free port; it prints the one it took.
  void Start(const QStringList &extraArgs = {})
  {
    fProcess = std::make_unique<QProcess>();
    // the request log goes to a file beside the data folder, so no pipe fills up
    // and a test can read what the server wrote
    fProcess->setStandardErrorFile(LogPath(), QIODevice::Append);
    QStringList args{QStringLiteral("--data"), DataDir(), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")};
    if (fOrganisation == Demo)
      args << QStringLiteral("--demo");
    args << extraArgs;
    fProcess->start(QStringLiteral(PELMO_SERVER_PATH), args);
    if (!fProcess->waitForStarted(10000))
      return;
    QByteArray out;
    static const QRegularExpression re(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    for (int i = 0; i < 300 && fPort == 0; ++i) {
      if (!fProcess->waitForReadyRead(100) && fProcess->state() != QProcess::Running)
        break;
      out += fProcess->readAllStandardOutput();
      const auto m = re.match(QString::fromUtf8(out));
      if (m.hasMatch())
        fPort = m.captured(1).toInt();
    }
  }

  void Stop()
  {
    if (!fProcess)
      return;
    fProcess->terminate();
    if (!fProcess->waitForFinished(10000)) {
      fProcess->kill();
      fProcess->waitForFinished();
    }
    fProcess.reset();
    fPort = 0;
  }

  int Port() const { return fPort; }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(fPort); }
  QString DataDir() const { return fDir->path(); }
  QString LogPath() const { return fDir->path() + QStringLiteral("/server-stderr.log"); }
  // Everything the server wrote on stderr so far.
  QByteArray Log() const
  {
    QFile f(LogPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // Runs "pelmo-server --data DIR args..."; returns the exit code.
  int Admin(const QStringList &args, QByteArray *out = nullptr, QByteArray *err = nullptr) const
  {
    return testenv::RunProgram(QStringLiteral(PELMO_SERVER_PATH), QStringList{QStringLiteral("--data"), DataDir()} + args,
                               out, err);
  }
  QString AdminOut(const QStringList &args) const
  {
    QByteArray out;
    Admin(args, &out);
    return QString::fromUtf8(out);
  }

private:
  std::unique_ptr<QTemporaryDir> fDir;
  Organisation fOrganisation = Demo;
  std::unique_ptr<QProcess> fProcess;
  int fPort = 0;
};
