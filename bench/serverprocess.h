#pragma once
// A benchmark's pelmo-server: the demo organisation in a data folder of the
// benchmark's own, on a free loopback port.
#include <curl/curl.h>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <unistd.h>

// What a benchmark that talks to pelmo-server sets up before its first run: a Qt
// application, libcurl, and a data directory of its own unless PELMO_DATA_DIR
// names one.
class NetBenchSetup {
public:
  NetBenchSetup(int &argc, char **argv) : fApp(argc, argv)
  {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (qEnvironmentVariableIsEmpty("PELMO_DATA_DIR"))
      qputenv("PELMO_DATA_DIR", QFile::encodeName(fFallback.path()));
  }
  ~NetBenchSetup() { curl_global_cleanup(); }

private:
  QCoreApplication fApp;
  QTemporaryDir fFallback;
};

// pelmo-server on a free loopback port with its own data folder.
class ServerProcess {
public:
  bool Start(const QString &dataDir)
  {
    fProcess.setStandardErrorFile(QProcess::nullDevice());  // its request log
    fProcess.start(QStringLiteral(PELMO_SERVER_PATH),
                   {QStringLiteral("--data"), dataDir, QStringLiteral("--demo"), QStringLiteral("--listen"),
                    QStringLiteral("127.0.0.1:0")});
    if (!fProcess.waitForStarted(10000))
      return false;
    static const QRegularExpression re(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
    QByteArray out;
    while (fProcess.waitForReadyRead(10000)) {
      out += fProcess.readAllStandardOutput();
      const auto m = re.match(QString::fromUtf8(out));
      if (m.hasMatch()) {
        fUrl = m.captured(1);
        return true;
      }
    }
    return false;
  }
  ~ServerProcess()
  {
    if (fProcess.state() == QProcess::NotRunning)
      return;
    fProcess.terminate();
    if (!fProcess.waitForFinished(10000))
      fProcess.kill();
    fProcess.waitForFinished();
  }
  QString Url() const { return fUrl; }
  // The CPU time (user and system) the server process has used so far, in
  // seconds, from /proc: what a request costs the server itself, apart from
  // the time it waits for a core on a busy machine. -1 when it cannot be read.
  double CpuSeconds() const
  {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(fProcess.processId()));
    if (!stat.open(QIODevice::ReadOnly))
      return -1;
    // the fields after the command name (which may hold blanks) in parentheses
    const QByteArray line = stat.readAll();
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
      return -1;
    static const long ticks = sysconf(_SC_CLK_TCK);
    return double(f[11].toLongLong() + f[12].toLongLong()) / double(ticks);
  }

private:
  QProcess fProcess;
  QString fUrl;
};
