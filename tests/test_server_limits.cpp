// pelmo-server under clients that misbehave, against a real server process on
// loopback: bodies without credentials or without end, slow clients, a second
// server on the same port or the same data folder.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>
#include "server/serverstore.h"
#include "test_server_client.h"

namespace {

using namespace std::chrono_literals;

// A client on a plain socket, so a test can send exactly what it wants, as
// slowly as it wants.
class RawClient {
public:
  // Connects a blocking TCP socket to the given loopback port. When connect fails, the socket is
  // closed and fSock is set to -1, which Connected reports.
  explicit RawClient(int port)
  {
    fSock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fSock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
      ::close(fSock);
      fSock = -1;
    }
  }
  ~RawClient()
  {
    // Closes only a socket that is still open, so a failed connect is not closed twice.
    if (fSock >= 0)
      ::close(fSock);
  }
  // Copying is removed so that only one object ever closes a given descriptor.
  RawClient(const RawClient &) = delete;
  RawClient &operator=(const RawClient &) = delete;

  bool Connected() const { return fSock >= 0; }
  // Loops because send may take only part of the bytes. MSG_NOSIGNAL makes writing to a connection
  // the server has closed return an error instead of raising SIGPIPE, which would end the test
  // process. Returns false on any error or zero-byte write.
  bool Send(const std::string &bytes)
  {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fSock, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // poll also reports readable when the server has closed the connection, so a following recv
  // returns 0. A timeout of 0 checks without waiting.
  bool Readable(int timeoutMs) const
  {
    pollfd p{fSock, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
  }
  // What the server wrote before it closed, or within the time.
  std::string Receive(int timeoutMs)
  {
    std::string text;
    char buf[4096];
    // Each wait for more data lasts up to timeoutMs, so the loop ends once the server has been
    // quiet that long or has closed. A recv of 0 or an error sets fClosed, and Receive(0) just
    // drains what has already arrived.
    while (Readable(timeoutMs)) {
      const ssize_t n = ::recv(fSock, buf, sizeof(buf), 0);
      if (n <= 0) {
        fClosed = true;
        break;
      }
      text.append(buf, static_cast<size_t>(n));
    }
    return text;
  }
  // Only Receive learns of a close, so this stays false until Receive has been called after the
  // server hung up.
  bool Closed() const { return fClosed; }

private:
  int fSock = -1;
  bool fClosed = false;
};

// Reads the status code that starts at offset 9 of the status line; atoi stops at the following
// space, so "HTTP/1.1 413 ..." gives 413. An answer not starting with "HTTP/1.", or 12 characters
// or shorter (an empty one included), gives -1.
int StatusOf(const std::string &answer)
{
  // "HTTP/1.1 401 Unauthorized"
  return answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12 ? std::atoi(answer.c_str() + 9) : -1;
}

// Builds a complete request header with no body. framing is one or more header lines without their
// final CRLF (the Expect case carries its own inner CRLF), Authorization is left out when empty,
// and the closing blank line tells the server the header is over.
std::string Head(const std::string &requestLine, const std::string &authorization, const std::string &framing)
{
  std::string h = requestLine + "\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n" + framing + "\r\n";
  if (!authorization.empty())
    h += "Authorization: " + authorization + "\r\n";
  return h + "\r\n";
}

const std::string kChunked = "Transfer-Encoding: chunked";

// One request to try; in the body-limit test a status of 0 means no particular answer is expected.
struct RequestCase {
  const char *what;
  std::string requestLine;
  std::string authorization;
  int status;  // the answer expected
};

// ---- bodies ----

TEST(ServerLimits, RefusedCredentialsAreAnsweredBeforeTheBodyIsRead)
{
  TestServer server;
  ASSERT_GT(server.Port(), 0);
  const RequestCase cases[] = {
      {"upload without credentials", "POST /audit.htm HTTP/1.1", "", 401},
      {"upload with a wrong password", "POST /audit.htm HTTP/1.1", Basic("alice", "bob-demo"), 401},
      {"upload with an unknown token", "POST /audit.htm HTTP/1.1", "Bearer not-a-token", 401},
      {"refresh without a token", "POST /deviceauth.htm?action=refresh HTTP/1.1", "", 401},
  };
  for (const auto &c : cases) {
    // Every case is tried with three ways of announcing a body: chunked, a Content-Length of
    // 400000000 bytes, and a smaller length that asks for 100-continue. In each, the server must
    // answer from the header alone.
    for (const std::string &framing : {kChunked, std::string("Content-Length: 400000000"),
                                       std::string("Content-Length: 4000\r\nExpect: 100-continue")}) {
      // A fresh connection is opened for each case and framing, since the server is expected to
      // close every one of them.
      RawClient client(server.Port());
      ASSERT_TRUE(client.Connected());
      // the header only: the body never comes, yet the answer does
      ASSERT_TRUE(client.Send(Head(c.requestLine, c.authorization, framing)));
      // Receive returns when the server closes or after 2 s of silence, so a server that waits for
      // the body leaves the answer empty and StatusOf gives -1.
      const std::string answer = client.Receive(2000);
      EXPECT_EQ(StatusOf(answer), c.status) << c.what << ", " << framing << ": " << answer;
      // and the connection ends there: the unread body is never taken for a request
      EXPECT_TRUE(client.Closed()) << c.what << ", " << framing;
    }
  }
}

TEST(ServerLimits, EveryBodyIsLimitedWhileItIsRead)
{
  TestServer server;
  ASSERT_GT(server.Port(), 0);
  // the answer, when the server gives one before closing (0: none expected)
  const RequestCase cases[] = {
      {"a signed-in upload", "POST /audit.htm HTTP/1.1", Basic("alice", "alice-demo"), 413},
      {"a device-code request", "POST /deviceauth.htm HTTP/1.1", "", 413},
      {"a call-home report", "POST /ruvostate.htm?device=x HTTP/1.1", "", 200},
      {"a connection check with a body", "GET /auth.login.html HTTP/1.1", "", 0},
  };
  // One chunk in chunked encoding: the hex size line, 64 KiB of data and the closing CRLF. 65536
  // bytes give the size line "10000\r\n".
  const std::string chunk = [] {
    const std::string data(64 * 1024, 'x');
    char size[16];
    std::snprintf(size, sizeof(size), "%zx\r\n", data.size());
    return size + data + "\r\n";
  }();
  // 256 MiB is offered in all, 4096 of those chunks.
  constexpr size_t kOffered = 256u * 1024 * 1024;
  for (const auto &c : cases) {
    RawClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(Head(c.requestLine, c.authorization, kChunked)));
    size_t sent = 0;
    std::string answer;
    // Sending stops when a send fails, which happens once the server has closed the connection, or
    // as soon as the server has written something back, checked without waiting after each chunk.
    while (sent < kOffered && client.Send(chunk)) {
      sent += chunk.size();
      if (client.Readable(0)) {
        answer = client.Receive(1000);
        break;
      }
    }
    // the server stopped taking the body near its limit, far before its end
    EXPECT_LT(sent, 40u * 1024 * 1024) << c.what;
    // Closing without an answer is allowed, so the status is checked only when one is expected and
    // something arrived. The table expects 200 for the call-home report and 413 for the two
    // others.
    if (c.status != 0 && !answer.empty()) {
      EXPECT_EQ(StatusOf(answer), c.status) << c.what << ": " << answer.substr(0, 200);
    }
  }
  // a body announced too large is refused before any of it is read
  RawClient client(server.Port());
  // A Content-Length of 400000000 bytes alone is enough for a 413 before any body byte is sent.
  ASSERT_TRUE(client.Send(Head("POST /audit.htm HTTP/1.1", Basic("alice", "alice-demo"),
                               "Content-Length: 400000000")));
  EXPECT_EQ(StatusOf(client.Receive(2000)), 413);
  // and the server still answers
  EXPECT_EQ(Call(server, "GET", "/auth.login.html").status, 200);
}

// ---- slow clients ----

// Connections that send their header a byte at a time, never finishing it.
class SlowClients {
public:
  // Opens count connections and sends each a request line and Host header, but not the blank line
  // that would end the header. A background thread then adds one "X" to every open connection
  // after each pace, so none ever completes or goes quiet for long.
  SlowClients(int port, int count, std::chrono::milliseconds pace)
  {
    for (int i = 0; i < count; ++i) {
      fClients.push_back(std::make_unique<RawClient>(port));
      fClients.back()->Send("POST /audit.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    // The thread only reads fClients, which is filled before the thread starts. When a send fails,
    // it calls Receive(0) so that connection is marked closed and skipped from then on.
    fThread = std::thread([this, pace] {
      while (!fStop) {
        for (auto &c : fClients)
          if (!c->Closed() && !c->Send("X"))
            c->Receive(0);
        std::this_thread::sleep_for(pace);
      }
    });
  }
  // The thread must be stopped and joined here, before fClients and its sockets are destroyed.
  ~SlowClients()
  {
    fStop = true;
    fThread.join();
  }
  // Drains each connection without waiting, so a close by the server is noticed, and counts those
  // not seen closed.
  int Open()
  {
    int n = 0;
    for (auto &c : fClients) {
      c->Receive(0);
      n += c->Closed() ? 0 : 1;
    }
    return n;
  }

private:
  std::vector<std::unique_ptr<RawClient>> fClients;
  // Atomic because the destructor sets it on the test's thread while the worker thread reads it.
  std::atomic<bool> fStop{false};
  std::thread fThread;
};

TEST(ServerLimits, SixtyFourSlowConnectionsDoNotDelayOtherRequests)
{
  TestServer server;
  ASSERT_GT(server.Port(), 0);
  // 64 connections, each fed a byte every 200 ms.
  SlowClients slow(server.Port(), 64, 200ms);
  std::this_thread::sleep_for(500ms);  // every slow connection is taken by the server by now
  const struct {
    const char *target;
    std::string authorization;
  } requests[] = {{"/auth.login.html", ""}, {"/sync.htm?type=ini&", Basic("alice", "alice-demo")}};
  for (const auto &r : requests) {
    QElapsedTimer timer;
    timer.start();
    httplib::Headers h;
    if (!r.authorization.empty())
      h.emplace("Authorization", r.authorization);
    const Answer a = Call(server, "GET", r.target, h);
    EXPECT_EQ(a.status, 200) << r.target;
    // Each request must complete within one second while the slow connections are still being fed.
    EXPECT_LT(timer.elapsed(), 1000) << r.target;
  }
  // All 64 still being open shows that the server served the other requests alongside them rather
  // than by dropping them.
  EXPECT_EQ(slow.Open(), 64) << "the slow connections were still open while the others were served";
}

TEST(ServerLimits, ARequestThatKeepsTricklingIsCutAtItsDeadline)
{
  // A request deadline of 2 is passed; the loop below waits up to 8 s for the trickling
  // connections to be closed.
  TestServer server({QStringLiteral("--request-timeout"), QStringLiteral("2")});
  ASSERT_GT(server.Port(), 0);
  SlowClients slow(server.Port(), 4, 100ms);  // a byte every 100 ms: never idle long enough for a read time-out
  QElapsedTimer timer;
  timer.start();
  // Checks every 100 ms until every slow connection is closed or 8 s have gone by.
  while (slow.Open() > 0 && timer.elapsed() < 8000)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(slow.Open(), 0) << "the trickling requests were not cut";
  // The server's stderr log, read from its file, must report that a request was cut off.
  EXPECT_TRUE(server.Log().contains("cut off")) << server.Log().toStdString();
  // The server goes on answering after cutting them.
  EXPECT_EQ(Call(server, "GET", "/auth.login.html").status, 200);
}

// ---- unauthenticated writes ----

std::string PollStatus(const TestServer &server, const std::string &deviceId)
{
  // The status field of the DeviceAuth section from a poll for that device id, or an empty string
  // if the answer has none.
  return Ini(Call(server, "GET", "/deviceauth.htm?action=poll&device_id=" + deviceId).body)
      .ReadString(QStringLiteral("DeviceAuth"), QStringLiteral("status"), QString())
      .toStdString();
}

TEST(ServerLimits, PollsSoonerThanTheIntervalHearPendingAndAFastPollerIsSlowed)
{
  // A poll interval of 1 is passed; the polls below are timed against it.
  TestServer server({QStringLiteral("--interval"), QStringLiteral("1")});
  ASSERT_GT(server.Port(), 0);
  // A form-encoded device-code request returns an INI with the device id to poll and the device
  // code that an administrator approves.
  const TIniDocument code = Ini(Call(server, "POST", "/deviceauth.htm", {}, "device_name=x&device_id=y&device_type=tablet",
                                     "application/x-www-form-urlencoded")
                                    .body);
  const std::string id = code.ReadString(QStringLiteral("DeviceAuth"), QStringLiteral("device_id"), QString()).toStdString();
  const QString shown = code.ReadString(QStringLiteral("DeviceAuth"), QStringLiteral("device_code"), QString());
  // Times are taken from just before the first poll, and sleep_until aims at fixed points after
  // it, so the time the polls themselves take does not shift the checks.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(PollStatus(server, id), "pending");
  // The approval goes through the administration command on the same data folder while the server
  // runs.
  ASSERT_EQ(server.Admin({QStringLiteral("approve"), shown}), 0);
  // polls within the interval are answered without looking: the approval is not seen
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(PollStatus(server, id), "pending") << i;
  // five of them in a row doubled this device's interval: one interval later it still waits
  std::this_thread::sleep_until(start + 1100ms);
  EXPECT_EQ(PollStatus(server, id), "pending");
  // At 1.8 s after the start, the approval is finally reported.
  std::this_thread::sleep_until(start + 1800ms);
  EXPECT_EQ(PollStatus(server, id), "approved");
  // another device is not held back by this one
  const std::string other = Ini(Call(server, "POST", "/deviceauth.htm", {}, "device_name=z&device_id=w&device_type=phone",
                                     "application/x-www-form-urlencoded")
                                    .body)
                                .ReadString(QStringLiteral("DeviceAuth"), QStringLiteral("device_id"), QString())
                                .toStdString();
  EXPECT_EQ(PollStatus(server, other), "pending");
}

TEST(ServerLimits, CallHomeReportsAreCutAndKeptPerDevice)
{
  TestServer server;
  ASSERT_GT(server.Port(), 0);
  // 30 reports from one device, carrying audits 0 to 29, are all answered with 200.
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(Call(server, "POST", "/ruvostate.htm?device=Ward-7&audits=" + std::to_string(i), {}, "",
                   "application/x-www-form-urlencoded")
                  .status,
              200);
  const std::string huge(6000, 'w');
  // A device name of 6000 characters and an OS of 1500 are accepted too; the checks below expect
  // the store to keep them cut.
  ASSERT_EQ(Call(server, "POST", "/ruvostate.htm?device=" + huge + "&os=" + huge.substr(0, 1500), {}, "",
                 "application/x-www-form-urlencoded")
                .status,
            200);
  // The store is opened on the running server's data folder to read what it kept.
  TServerStore store(server.DataDir());
  // The reports are looked up as "ward-7", though they were sent as "Ward-7".
  const auto ward = store.DeviceReports(QStringLiteral("ward-7"));
  ASSERT_EQ(ward.size(), 20u) << "a device keeps its latest reports only";
  // The first of the 20 kept has audits 29, the last one sent, so the list starts with the newest
  // and the ten earliest were dropped.
  EXPECT_EQ(ward.front().Audits, 29);
  const auto latest = store.LatestReports();
  // LatestReports gives one report per device here: Ward-7 and the long-named device, the latter
  // last.
  ASSERT_EQ(latest.size(), 2u);
  EXPECT_EQ(latest.back().Device.size(), TServerStore::kReportTextLength);
  EXPECT_EQ(latest.back().OS.size(), TServerStore::kReportTextLength);

  // however many devices report, the oldest reports go beyond the total
  store.SetReportLimits(20, 50);
  for (int i = 0; i < 120; ++i) {
    TDeviceReport r;
    r.Device = QStringLiteral("device-%1").arg(i);
    // Only the device name is filled in; the second argument is an empty string.
    store.RecordReport(r, QString());
  }
  const auto all = store.LatestReports();
  EXPECT_LE(all.size(), 50u);
  // The last report recorded, device-119, is kept and comes last.
  EXPECT_EQ(all.back().Device, QStringLiteral("device-119"));
}

TEST(ServerLimits, OneAddressHoldsAtMostAHundredWaitingCodes)
{
  TestServer server;
  ASSERT_GT(server.Port(), 0);
  // Every request uses device_id y and comes from loopback; only the device name changes.
  const auto request = [&](const std::string &name) {
    return Call(server, "POST", "/deviceauth.htm", {}, "device_name=" + name + "&device_id=y&device_type=tablet",
                "application/x-www-form-urlencoded");
  };
  std::string firstCode;
  for (int i = 0; i < 100; ++i) {
    // The first name is 3000 characters long; the check at the end expects it to be stored cut.
    const Answer a = request(i == 0 ? std::string(3000, 'n') : "tablet-" + std::to_string(i));
    ASSERT_EQ(a.status, 200) << i;
    if (i == 0)
      firstCode = Ini(a.body).ReadString(QStringLiteral("DeviceAuth"), QStringLiteral("device_code"), QString()).toStdString();
  }
  // The 101st waiting code is refused with 429 and result=0 in its INI answer.
  const Answer refused = request("one-too-many");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(Ini(refused.body).ReadInteger(QStringLiteral("DeviceAuth"), QStringLiteral("result"), -1), 0);
  // a decided code no longer counts
  ASSERT_EQ(server.Admin({QStringLiteral("deny"), QString::fromStdString(firstCode)}), 0);
  EXPECT_EQ(request("next").status, 200);

  TServerStore store(server.DataDir());
  // Every stored device name, the 3000-character one included, is at most kReportTextLength.
  for (const TDeviceRequest &r : store.DeviceRequests())
    EXPECT_LE(r.DeviceName.size(), TServerStore::kReportTextLength);
}

// ---- one server per port and per data folder ----

TEST(ServerLimits, ASecondServerOnTheSamePortRefusesToStart)
{
  TestServer first;
  ASSERT_GT(first.Port(), 0);
  // The second TestServer only provides a separate data folder. The program started below uses a
  // subfolder of it, so the data-folder check cannot be what refuses it.
  TestServer other;  // a folder of its own
  QByteArray out, err;
  // Started directly, not through TestServer, so that its exit code and output can be checked;
  // 5000 is passed as the wait.
  const int rc = testenv::RunProgram(
      QStringLiteral(PELMO_SERVER_PATH),
      {QStringLiteral("--data"), other.DataDir() + QStringLiteral("/second"), QStringLiteral("--listen"),
       QStringLiteral("127.0.0.1:%1").arg(first.Port())},
      &out, &err, 5000);
  // The expected outcome is exit code 1 with "already in use" on stderr, and the first server must
  // still answer afterwards.
  EXPECT_EQ(rc, 1) << out.toStdString() << err.toStdString();
  EXPECT_TRUE(err.contains("already in use")) << err.toStdString();
  EXPECT_EQ(Call(first, "GET", "/auth.login.html").status, 200);
}

TEST(ServerLimits, ASecondServerOnTheSameDataFolderRefusesToStart)
{
  TestServer first;
  ASSERT_GT(first.Port(), 0);
  QByteArray out, err;
  // The same data folder as the running server, on a port of its own choosing, so only the
  // data-folder check can refuse it.
  const int rc = testenv::RunProgram(
      QStringLiteral(PELMO_SERVER_PATH),
      {QStringLiteral("--data"), first.DataDir(), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}, &out,
      &err, 5000);
  EXPECT_EQ(rc, 1) << out.toStdString() << err.toStdString();
  EXPECT_TRUE(err.contains("another pelmo-server (process")) << err.toStdString();
  // It must stop before it announces a listening address.
  EXPECT_FALSE(out.contains("listening")) << out.toStdString();
  // the commands still work beside the running server
  EXPECT_EQ(first.Admin({QStringLiteral("audits")}), 0);
  EXPECT_EQ(Call(first, "GET", "/auth.login.html").status, 200);
}

} // namespace
