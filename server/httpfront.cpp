#include "server/httpfront.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

using Clock = std::chrono::steady_clock;

thread_local bool tCloseAfterAnswer = false;

enum class TCut { None, Deadline, Size };

int PollOnce(socket_t sock, short events, int timeoutMs)
{
  pollfd p{sock, events, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  return r;
}

void Address(socket_t sock, bool peer, std::string &ip, int &port)
{
  sockaddr_storage addr{};
  socklen_t len = sizeof(addr);
  const int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr *>(&addr), &len)
                      : ::getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &len);
  if (rc != 0)
    return;
  char host[NI_MAXHOST] = {};
  char service[NI_MAXSERV] = {};
  if (::getnameinfo(reinterpret_cast<sockaddr *>(&addr), len, host, sizeof(host), service, sizeof(service),
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(service);
  }
}

// One connection's socket, read through a small buffer. Each request gets a
// budget of bytes and a deadline; a read past either fails, so cpp-httplib
// ends the request whatever it was reading (request line, header or body).
class TBoundedStream : public httplib::Stream {
public:
  TBoundedStream(socket_t sock, int readTimeoutMs, int writeTimeoutMs)
      : fSock(sock), fReadTimeoutMs(readTimeoutMs), fWriteTimeoutMs(writeTimeoutMs)
  {
  }

  void BeginRequest(Clock::time_point deadline, size_t budget)
  {
    fDeadline = deadline;
    fLeft = budget;
    fCut = TCut::None;
  }
  // An encrypted connection: reads and writes go through TLS.
  void SetTls(SSL *ssl) { fSsl = ssl; }
  bool Buffered() const { return fOff < fLen || (fSsl && SSL_pending(fSsl) > 0); }
  TCut Cut() const { return fCut; }

  bool is_readable() const override { return Buffered() || WaitReadable(); }
  bool is_writable() const override { return PollOnce(fSock, POLLOUT, fWriteTimeoutMs) > 0; }

  ssize_t read(char *ptr, size_t size) override
  {
    if (fLeft == 0) {
      fCut = TCut::Size;
      return -1;
    }
    if (!Buffered()) {
      if (!WaitReadable())
        return -1;
      ssize_t n;
      do {
        n = fSsl ? TlsResult(SSL_read(fSsl, fBuf, static_cast<int>(sizeof(fBuf))))
                 : ::recv(fSock, fBuf, sizeof(fBuf), 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0)
        return n;
      fOff = 0;
      fLen = static_cast<size_t>(n);
    }
    const size_t n = std::min({size, fLen - fOff, fLeft});
    std::memcpy(ptr, fBuf + fOff, n);
    fOff += n;
    fLeft -= n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char *ptr, size_t size) override
  {
    if (!is_writable())
      return -1;
    ssize_t n;
    do {
      n = fSsl ? TlsResult(SSL_write(fSsl, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30))))
               : ::send(fSock, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string &ip, int &port) const override { Address(fSock, true, ip, port); }
  void get_local_ip_and_port(std::string &ip, int &port) const override { Address(fSock, false, ip, port); }
  socket_t socket() const override { return fSock; }

private:
  // An SSL_read or SSL_write result as recv and send give theirs: bytes, 0 at
  // the end of the connection, -1 on a failure.
  ssize_t TlsResult(int r) const
  {
    if (r > 0)
      return r;
    const int e = SSL_get_error(fSsl, r);
    ERR_clear_error();
    if (e == SSL_ERROR_ZERO_RETURN)
      return 0;
    if (e != SSL_ERROR_SYSCALL || errno != EINTR)
      errno = EIO;
    return -1;
  }

  // Waits for data, at most the read time-out and never past the deadline.
  bool WaitReadable() const
  {
    // rounded up: a wait cut short by the rounding would end the request
    // without its cut being told
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(fDeadline - Clock::now()).count();
    if (left <= 0) {
      fCut = TCut::Deadline;
      return false;
    }
    const bool untilDeadline = left <= fReadTimeoutMs;
    const int r = PollOnce(fSock, POLLIN, static_cast<int>(untilDeadline ? left : fReadTimeoutMs));
    if (r == 0 && (untilDeadline || Clock::now() >= fDeadline))
      fCut = TCut::Deadline;
    return r > 0;
  }

  socket_t fSock;
  SSL *fSsl = nullptr;
  int fReadTimeoutMs;
  int fWriteTimeoutMs;
  Clock::time_point fDeadline;
  size_t fLeft = 0;
  mutable TCut fCut = TCut::None;
  char fBuf[16 * 1024];
  size_t fOff = 0;
  size_t fLen = 0;
};

} // namespace

THttpFront::THttpFront(THttpLimits limits) : fLimits(std::move(limits))
{
  const size_t workers = std::max<size_t>(fLimits.Workers, 1);
  new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  // A device's sync sends one request per waiting audit over one connection:
  // keep it open for many of them rather than a new connection every few.
  set_keep_alive_max_count(1000);
  // SO_REUSEADDR only: a restart may bind while old connections linger, but a
  // second process can never listen on the same port (no SO_REUSEPORT)
  set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
}

THttpFront::~THttpFront() { SSL_CTX_free(fTls); }

bool THttpFront::UseTls(const std::string &certFile, const std::string &keyFile, std::string *why)
{
  auto fail = [why](const std::string &what) {
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    ERR_clear_error();
    if (why)
      *why = what + (text[0] ? std::string(" (") + text + ")" : std::string());
    return false;
  };
  SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx)
    return fail("OpenSSL cannot make a TLS context");
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
    SSL_CTX_free(ctx);
    return fail("cannot use the certificate " + certFile);
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(ctx);
    return fail("cannot use the private key " + keyFile);
  }
  if (SSL_CTX_check_private_key(ctx) != 1) {
    SSL_CTX_free(ctx);
    return fail("the private key " + keyFile + " does not belong to the certificate " + certFile);
  }
  SSL_CTX_free(fTls);
  fTls = ctx;
  return true;
}

int THttpFront::BindExclusive(const std::string &host, int port, std::string *why)
{
  errno = 0;
  const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  const int error = errno;
  if (bound < 0) {
    if (why)
      *why = error == EADDRINUSE      ? "the address is already in use (another pelmo-server or another program "
                                        "listens on it)"
             : error == EACCES        ? "permission denied (ports below 1024 need privileges)"
             : error == EADDRNOTAVAIL ? "this machine has no such address"
             : error != 0             ? std::string(std::strerror(error))
                                      : std::string("the address cannot be used");
    return -1;
  }
  // room for bursts of new connections while the accept loop hands them out
  ::listen(svr_sock_, 128);
  return bound;
}

void THttpFront::CloseAfterAnswer() { tCloseAfterAnswer = true; }

bool THttpFront::WaitForNextRequest(socket_t sock, bool buffered)
{
  if (buffered)
    return true;
  const auto end = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
  while (svr_sock_ != INVALID_SOCKET) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0)
      return false;
    const int r = PollOnce(sock, POLLIN, static_cast<int>(std::min<long long>(left, 100)));
    if (r != 0)
      return r > 0;
  }
  return false;
}

bool THttpFront::process_and_close_socket(socket_t sock)
{
  const int readMs = static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
  const int writeMs = static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
  TBoundedStream stream(sock, readMs, writeMs);
  // TLS: the handshake reads with the socket's own time-outs, then every
  // request inside the connection has the same deadline and size budget
  SSL *ssl = nullptr;
  if (fTls) {
    ssl = SSL_new(fTls);
    if (!ssl || SSL_set_fd(ssl, static_cast<int>(sock)) != 1 || SSL_accept(ssl) != 1) {
      ERR_clear_error();
      SSL_free(ssl);
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
      return false;
    }
    stream.SetTls(ssl);
  }
  bool ok = true;
  for (size_t count = keep_alive_max_count_; count > 0; --count) {
    if (!WaitForNextRequest(sock, stream.Buffered()))
      break;
    stream.BeginRequest(Clock::now() + fLimits.RequestDeadline, fLimits.MaxRequestBytes);
    tCloseAfterAnswer = false;
    bool closed = false;
    ok = process_request(stream, count == 1 || svr_sock_ == INVALID_SOCKET, closed, nullptr);
    if (stream.Cut() != TCut::None && fLimits.OnCut) {
      std::string ip;
      int port = 0;
      stream.get_remote_ip_and_port(ip, port);
      fLimits.OnCut(stream.Cut() == TCut::Deadline
                        ? "request from " + ip + " cut off: not complete within " +
                              std::to_string(fLimits.RequestDeadline.count()) + " ms"
                        : "request from " + ip + " cut off: larger than " +
                              std::to_string(fLimits.MaxRequestBytes) + " bytes");
    }
    if (!ok || closed || tCloseAfterAnswer || stream.Cut() != TCut::None)
      break;
  }
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}
