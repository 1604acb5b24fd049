#pragma once
// Small HTTP servers on 127.0.0.1 for the network tests, each on a free port
// chosen when it starts, plus a real SMTP server (Debian's aiosmtpd) that
// stores what it receives. Header-only: only the tests that use them pay for
// cpp-httplib.
#include <httplib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <strings.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

// One request as the server saw it.
struct Seen {
  std::string method;
  std::string path;
  std::string target;  // path and query as sent
  std::map<std::string, std::string> params;
  std::multimap<std::string, std::string> headers;
  std::string body;
  std::uintptr_t key = 0;
  int remotePort = 0;  // the client's end of the connection
  bool complete = false;
  std::string Header(const std::string &name) const
  {
    for (const auto &h : headers)
      if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
        return h.second;
    return {};
  }
};

class Server {
public:
  Server()
  {
    // Every request is recorded before its handler runs.
    svr.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &) {
      Seen s;
      s.method = req.method;
      s.path = req.path;
      s.target = req.target;
      for (const auto &p : req.params)
        s.params[p.first] = p.second;
      s.headers = std::multimap<std::string, std::string>(req.headers.begin(), req.headers.end());
      s.key = reinterpret_cast<std::uintptr_t>(&req);
      s.remotePort = req.remote_port;
      std::lock_guard<std::mutex> g(fMutex);
      fSeen.push_back(std::move(s));
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // The body is read after routing: it joins its record once the handler ran.
    svr.set_post_routing_handler([this](const httplib::Request &req, httplib::Response &) {
      std::lock_guard<std::mutex> g(fMutex);
      for (auto it = fSeen.rbegin(); it != fSeen.rend(); ++it) {
        if (it->key == reinterpret_cast<std::uintptr_t>(&req) && !it->complete) {
          it->body = req.body;
          it->complete = true;
          break;
        }
      }
    });
  }
  ~Server() { Stop(); }
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  void Start()
  {
    fPort = svr.bind_to_any_port("127.0.0.1");
    fThread = std::thread([this] { svr.listen_after_bind(); });
    while (!svr.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void Stop()
  {
    fStopping = true;
    if (fThread.joinable()) {
      svr.stop();
      fThread.join();
    }
  }
  int Port() const { return fPort; }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(fPort); }

  std::vector<Seen> Requests() const
  {
    std::lock_guard<std::mutex> g(fMutex);
    return fSeen;
  }
  std::vector<Seen> Requests(const std::string &path) const
  {
    std::vector<Seen> out;
    for (const Seen &s : Requests())
      if (s.path == path)
        out.push_back(s);
    return out;
  }
  // Waits (without a limit the test relies on) until a request for path arrived.
  bool WaitFor(const std::string &path, size_t count = 1, int limitMs = 30000) const
  {
    for (int waited = 0; waited < limitMs; waited += 10) {
      if (Requests(path).size() >= count)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // ---- answers with faulty behaviour ----
  // The answer's body trickles in: one byte of body every intervalMs, until
  // the whole body went out (or the client gave up).
  void Trickle(const std::string &method, const std::string &path, const std::string &body, int intervalMs)
  {
    Route(method, path, [this, body, intervalMs](const httplib::Request &, httplib::Response &res) {
      res.set_chunked_content_provider("text/plain", [this, body, intervalMs](size_t offset, httplib::DataSink &sink) {
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        if (!Pause(intervalMs))
          return false;
        return sink.write(body.data() + offset, 1);
      });
    });
  }
  // An endless answer: chunks of 64 KiB until the client hangs up.
  void Endless(const std::string &method, const std::string &path)
  {
    Route(method, path, [this](const httplib::Request &, httplib::Response &res) {
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink &sink) {
        static const std::string chunk(64 * 1024, 'x');
        return !fStopping && sink.write(chunk.data(), chunk.size());
      });
    });
  }
  // The answer comes after delayMs.
  void Slow(const std::string &method, const std::string &path, const std::string &body, int delayMs)
  {
    Route(method, path, [this, body, delayMs](const httplib::Request &, httplib::Response &res) {
      if (Pause(delayMs))
        res.set_content(body, "text/plain");
    });
  }
  // A redirect with the given status to another address; the query goes along.
  void Redirect(const std::string &method, const std::string &path, int status, const std::string &location)
  {
    Route(method, path, [status, location](const httplib::Request &req, httplib::Response &res) {
      const size_t query = req.target.find('?');
      res.status = status;
      res.set_header("Location", location + (query == std::string::npos ? std::string() : req.target.substr(query)));
    });
  }
  void Route(const std::string &method, const std::string &path, httplib::Server::Handler handler)
  {
    if (method == "GET")
      svr.Get(path, std::move(handler));
    else
      svr.Post(path, std::move(handler));
  }

  httplib::Server svr;

private:
  // Sleeps ms in small steps; false when the server is stopping.
  bool Pause(int ms)
  {
    for (int waited = 0; waited < ms && !fStopping; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !fStopping;
  }

  std::atomic<bool> fStopping{false};
  int fPort = 0;
  std::thread fThread;
  mutable std::mutex fMutex;
  std::vector<Seen> fSeen;
};

// A loopback port with nobody listening on it.
inline int ClosedPort()
{
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const int port = probe.serverPort();
  probe.close();
  return port;
}

inline QString ClosedUrl() { return QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort()); }

// A real SMTP server on loopback: Debian's aiosmtpd run by Debian's own
// interpreter, with tests/support/smtp_sink.py as handler. It offers the login
// mechanisms named in 'mechanisms' ("none": no login at all), asks for a
// login (user and password given here) and stores each message as
// messageN.eml in its folder.
class SmtpSink {
public:
  bool Start(const QString &user, const QString &password, const QString &mechanisms = QStringLiteral("LOGIN PLAIN"))
  {
    fPort = ClosedPort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PYTHONPATH"));
    env.remove(QStringLiteral("PYTHONHOME"));
    env.insert(QStringLiteral("SMTP_SINK_USER"), user);
    env.insert(QStringLiteral("SMTP_SINK_PASSWORD"), password);
    env.insert(QStringLiteral("SMTP_SINK_AUTH"), mechanisms);
    fProcess.setProcessEnvironment(env);
    fProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fProcess.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(PELMO_TEST_DATA_DIR "/../support/smtp_sink.py"), QStringLiteral("127.0.0.1"),
                    QString::number(fPort), fDir.path()});
    if (!fProcess.waitForStarted(10000))
      return false;
    // The script prints "ready" once it accepts connections.
    while (fProcess.state() == QProcess::Running) {
      if (fProcess.waitForReadyRead(30000) && fProcess.readAll().contains("ready"))
        return true;
    }
    return false;
  }
  ~SmtpSink()
  {
    if (fProcess.state() == QProcess::Running) {
      fProcess.closeWriteChannel();
      if (!fProcess.waitForFinished(5000)) {
        fProcess.kill();
        fProcess.waitForFinished();
      }
    }
  }
  int Port() const { return fPort; }
  QString Folder() const { return fDir.path(); }
  // The stored messages, in arrival order.
  QList<QByteArray> Messages() const
  {
    QList<QByteArray> out;
    for (int i = 1;; ++i) {
      QFile f(fDir.path() + QStringLiteral("/message%1.eml").arg(i));
      if (!f.open(QIODevice::ReadOnly))
        return out;
      out.append(f.readAll());
    }
  }
  // The logins the server accepted ("user mechanism" lines).
  QByteArray Logins() const
  {
    QFile f(fDir.path() + QStringLiteral("/logins.txt"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

private:
  QTemporaryDir fDir;
  QProcess fProcess;
  int fPort = 0;
};

} // namespace loopback
