#pragma once
// The organisation server's pages: auth.login.html, sync.htm, audit.htm,
// deviceauth.htm and ruvostate.htm, under any base path; and ip.txt, which
// answers the caller's address as plain text (an address echo for devices on
// networks without a public one).
#include <QString>
#include <functional>
#include <memory>
#include <string>

class TServerStore;

struct TOrgServerOptions {
  int PollInterval = 5;            // seconds, handed to devices with a new code
  qint64 CodeLifetime = 900;       // seconds a device code may wait for approval
  int RequestTimeout = 30;         // seconds one request may take to arrive (header and body)
  int Workers = 128;               // connections served at once
  std::function<void(const QString &)> Log;  // one line per request; never holds a secret
  QString TlsCert, TlsKey;         // PEM files: with both the server speaks HTTPS
};

class TOrgServer {
public:
  TOrgServer(TServerStore &store, TOrgServerOptions options);
  ~TOrgServer();
  TOrgServer(const TOrgServer &) = delete;
  TOrgServer &operator=(const TOrgServer &) = delete;

  // Binds host:port exclusively (port 0: a free port); returns the port, or -1
  // with the reason in *why.
  int Bind(const std::string &host, int port, QString *why = nullptr);
  // Serves until Stop; returns false when it could not serve.
  bool Run();
  void Stop();

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
