// pelmo-server with --tls-cert/--tls-key: HTTPS on loopback with a self-signed
// certificate made by the test, the devices' pages behind it, and clear
// refusals of unusable certificate files.
#include <gtest/gtest.h>
#include <httplib.h>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <cstdio>
#include <memory>
#include "support/testenv.h"

namespace {

// A self-signed certificate for 127.0.0.1 and localhost (EC P-256, one day),
// written as PEM files into dir.
bool MakeCertificate(const QString &dir, QString &certFile, QString &keyFile)
{
  // The P-256 key and the empty certificate may each come back null. ok carries that through every
  // later step, and both are freed at the end on each path.
  EVP_PKEY *key = EVP_EC_gen("P-256");
  X509 *cert = X509_new();
  bool ok = key && cert;
  if (ok) {
    // Version value 2 is X.509 v3, which the alternative name and basic constraints extensions
    // below require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Validity starts a minute in the past, so a small clock difference cannot make the fresh
    // certificate not yet valid, and ends one day later.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject and the certificate is signed with its own key, which makes it
    // self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // The alternative names let a client that checks the host accept 127.0.0.1. CA:TRUE lets the
    // certificate file itself serve as the client's trusted authority.
    X509_EXTENSION *san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    X509_EXTENSION *ca = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    ok = san && ca && X509_add_ext(cert, san, -1) && X509_add_ext(cert, ca, -1) && X509_sign(cert, key, EVP_sha256());
    X509_EXTENSION_free(san);
    X509_EXTENSION_free(ca);
  }
  // The paths are filled in even when building failed, so callers always get file names inside
  // dir.
  certFile = dir + QStringLiteral("/cert.pem");
  keyFile = dir + QStringLiteral("/key.pem");
  if (ok) {
    FILE *c = std::fopen(certFile.toLocal8Bit().constData(), "w");
    FILE *k = std::fopen(keyFile.toLocal8Bit().constData(), "w");
    // The key is written without a cipher or passphrase, so the server can read it with no prompt.
    ok = c && k && PEM_write_X509(c, cert) && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (c)
      std::fclose(c);
    if (k)
      std::fclose(k);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

// pelmo-server --demo on a free loopback port with extra arguments; the port
// from its "listening on" line, 0 when it did not start.
struct TlsServer {
  // The destructor body stops the process before the members are destroyed, so dir and the data
  // folder in it are removed only after the server has exited.
  QTemporaryDir dir;
  QProcess process;
  int port = 0;
  QString scheme;

  int Start(const QStringList &extra)
  {
    // Listening on port 0 lets the system pick a free port; the real one is read from the server's
    // output.
    process.start(QStringLiteral(PELMO_SERVER_PATH), QStringList{QStringLiteral("--data"), dir.path() + "/org",
                                                                 QStringLiteral("--demo"), QStringLiteral("--listen"),
                                                                 QStringLiteral("127.0.0.1:0")} + extra);
    if (!process.waitForStarted(10000))
      return 0;
    static const QRegularExpression re(QStringLiteral("listening on (https?)://127\\.0\\.0\\.1:(\\d+)"));
    QByteArray out;
    // Up to 300 waits of 100 ms, about 30 s. Output is gathered across reads because the line may
    // arrive in pieces, and the loop ends early when nothing came and the process has stopped.
    for (int i = 0; i < 300 && port == 0; ++i) {
      if (!process.waitForReadyRead(100) && process.state() != QProcess::Running)
        break;
      out += process.readAllStandardOutput();
      const auto m = re.match(QString::fromUtf8(out));
      if (m.hasMatch()) {
        // The captured scheme tells whether the server came up with TLS or with plain HTTP.
        scheme = m.captured(1);
        port = m.captured(2).toInt();
      }
    }
    return port;
  }
  ~TlsServer()
  {
    if (process.state() != QProcess::NotRunning) {
      process.terminate();
      // After terminate the process gets ten seconds to exit before kill. The last wait then reaps
      // the killed process.
      if (!process.waitForFinished(10000))
        process.kill();
      process.waitForFinished();
    }
  }
};

std::string Basic(const std::string &user, const std::string &password)
{
  // Basic credentials are the base64 of "user:password"; alice with alice-demo encodes
  // "alice:alice-demo".
  return "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

TEST(ServerTls, DevicesTalkHttpsToAServerWithACertificate)
{
  TlsServer server;
  QString cert, key;
  ASSERT_TRUE(MakeCertificate(server.dir.path(), cert, key));
  ASSERT_GT(server.Start({QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key}), 0);
  EXPECT_EQ(server.scheme, QStringLiteral("https"));

  httplib::SSLClient client("127.0.0.1", server.port);
  // This client trusts only the test certificate, so a successful request shows the server
  // presented it.
  client.set_ca_cert_path(cert.toStdString().c_str());
  client.enable_server_certificate_verification(true);
  auto login = client.Get("/auth.login.html");
  ASSERT_TRUE(login) << httplib::to_string(login.error());
  EXPECT_EQ(login->status, 200);
  // Without credentials the configuration is refused with 401 over TLS.
  auto refused = client.Get("/sync.htm?type=ini&");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  auto config = client.Get("/sync.htm?type=ini&", {{"Authorization", Basic("alice", "alice-demo")}});
  ASSERT_TRUE(config);
  EXPECT_EQ(config->status, 200);
  EXPECT_NE(config->body.find("[Auditors]"), std::string::npos);
  // several requests on one kept-alive connection
  for (int i = 0; i < 3; ++i) {
    auto again = client.Get("/auth.login.html");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
  }

  // a client that does not trust the certificate gets no answer
  httplib::SSLClient stranger("127.0.0.1", server.port);
  stranger.enable_server_certificate_verification(true);
  // A CA path that does not exist leaves the stranger nothing to verify against, so the request
  // fails and Get yields no result.
  stranger.set_ca_cert_path("/nonexistent-ca.pem");
  EXPECT_FALSE(stranger.Get("/auth.login.html"));

  // plain HTTP on the TLS port is not served
  httplib::Client plain("127.0.0.1", server.port);
  // The five-second read timeout keeps the test from hanging if the server waits for a handshake.
  // Either no answer or any status but 200 passes.
  plain.set_read_timeout(5, 0);
  auto p = plain.Get("/auth.login.html");
  EXPECT_TRUE(!p || p->status != 200);
  // and the server still serves TLS after that
  auto after = client.Get("/auth.login.html");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

TEST(ServerTls, UnusableCertificateFilesStopTheStartWithTheReason)
{
  QTemporaryDir dir;
  QString cert, key;
  ASSERT_TRUE(MakeCertificate(dir.path(), cert, key));
  QString otherCert, otherKey;
  QTemporaryDir other;
  ASSERT_TRUE(MakeCertificate(other.path(), otherCert, otherKey));
  // Each case names the arguments, the exit code and a phrase stderr must contain. Unusable files
  // end with 1, and a certificate given without a key ends with 2.
  struct Case {
    const char *what;
    QStringList args;
    int code;
    const char *reason;
  } cases[] = {
      {"a missing certificate", {QStringLiteral("--tls-cert"), dir.path() + "/none.pem", QStringLiteral("--tls-key"), key}, 1,
       "cannot use the certificate"},
      {"a key that is not a key", {QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), cert}, 1,
       "cannot use the private key"},
      {"a key of another certificate", {QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), otherKey}, 1,
       "key values mismatch"},
      {"a certificate without a key", {QStringLiteral("--tls-cert"), cert}, 2, "go together"},
  };
  for (const Case &c : cases) {
    QByteArray out, err;
    const int code = testenv::RunProgram(QStringLiteral(PELMO_SERVER_PATH),
                                         QStringList{QStringLiteral("--data"), dir.path() + "/org", QStringLiteral("--demo"),
                                                     QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                                             c.args,
                                         &out, &err, 20000);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_NE(err.indexOf(c.reason), -1) << c.what << ": " << err.toStdString();
  }
}

} // namespace
