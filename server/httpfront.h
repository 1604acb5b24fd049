#pragma once
// The HTTP server under pelmo-server's pages: cpp-httplib's request handling
// on connections this class reads itself, so that every request has a total
// deadline for its header and body (not only a time-out per read), no request
// reads more than a fixed number of bytes whatever its framing (chunked
// bodies included), the worker pool is large enough for many idle
// connections, and the listening socket is never shared with another process.
#include <httplib.h>
#include <chrono>
#include <functional>
#include <string>

struct ssl_ctx_st;

struct THttpLimits {
  size_t MaxRequestBytes = 16 * 1024 * 1024 + 64 * 1024;  // header and body of one request
  std::chrono::milliseconds RequestDeadline{30000};        // header and body of one request
  size_t Workers = 128;                                     // connections served at once
  // Told when a request is cut off (deadline or size); never holds request data.
  std::function<void(const std::string &)> OnCut;
};

class THttpFront : public httplib::Server {
public:
  explicit THttpFront(THttpLimits limits);
  ~THttpFront() override;

  // Serves HTTPS (TLS 1.2 or later, OpenSSL) with a PEM certificate chain and
  // private key; the same limits apply inside the encrypted connection. False,
  // with the reason in *why, when the files cannot be used.
  bool UseTls(const std::string &certFile, const std::string &keyFile, std::string *why);

  // Binds host:port exclusively (port 0: a free port). Returns the port, or -1
  // with the reason in *why.
  int BindExclusive(const std::string &host, int port, std::string *why);

  // Called from a handler: the connection closes once the answer is written
  // (used when a body was refused without being read).
  static void CloseAfterAnswer();

private:
  bool process_and_close_socket(socket_t sock) override;
  bool WaitForNextRequest(socket_t sock, bool buffered);
  THttpLimits fLimits;
  ssl_ctx_st *fTls = nullptr;
};
