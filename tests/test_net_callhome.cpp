// Call-home reporting and the device query string against loopback servers
// (the report page and the public-IP echo), and the HTTP client underneath.
#include <gtest/gtest.h>

#include <QUrlQuery>
#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "net/httpclient.h"
#include "net/ruvocallhomeunit.h"
#include "support/configbuilder.h"
#include "support/loopback.h"
#include "support/testenv.h"

namespace {

// Two auditors and two audits waiting for upload.
testenv::TConfigBuilder Config(const QString &host, int syncMethod = 0)
{
  // The two [Audit Headers] entries are the audits waiting for upload that the query reports as
  // audits=2. Auditor position 1 holds ID 12.
  return testenv::TestOrganisation(host)
      .Set("Appliance", "SyncMethod", syncMethod)
      .Auditor(1, "alice")
      .Auditor(12, "bob")
      .Set("Audit Headers", "H-1", "/x/H-1.ruvo")
      .Set("Audit Headers", "H-2", "/x/H-2.ruvo");
}

// name=value pairs of a query in their order.
QList<QPair<QString, QString>> Pairs(const QString &query)
{
  QList<QPair<QString, QString>> out;
  // Each pair is split at its first '=' only, so a value containing '=' stays whole. An empty
  // query yields one pair of two empty strings.
  for (const QString &p : query.split(QLatin1Char('&')))
    out.append({p.section(QLatin1Char('='), 0, 0), p.section(QLatin1Char('='), 1)});
  return out;
}

class CallHomeTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    testenv::NewDataDir();
    // The echo answer is padded with spaces, a tab and CRLF, so the expected publicip shows that
    // the address is trimmed. The status is read from an atomic because the handler runs on the
    // server's thread.
    echo.svr.Get("/ip", [this](const httplib::Request &, httplib::Response &res) {
      res.status = echoStatus;
      res.set_content(" \t203.0.113.7\r\n", "text/plain");
    });
    echo.Start();
    // The public-IP lookup is pointed at the loopback echo; later tests change this variable to a
    // closed port or a slow path.
    qputenv("PELMO_PUBLIC_IP_URL", (echo.Url() + QStringLiteral("/ip")).toUtf8());
    // The report endpoint is registered in lower case, while the sessions use "/Org". A report
    // arrives here only if its whole URL is lowered.
    server.svr.Post("/org/ruvostate.htm", [](const httplib::Request &, httplib::Response &res) {
      res.set_content("ignored", "text/plain");
    });
    server.Start();
  }

  std::unique_ptr<TAuditObj> Session(const QString &host, int syncMethod = 0)
  {
    Config(host, syncMethod).Write();
    auto audit = std::make_unique<TAuditObj>();
    // Position 1 in the configured auditors is ID 12, the lastauditor the query test expects.
    audit->SetAuditor(1);
    audit->SetFacility(0);
    audit->SetPatientCareArea(0);
    audit->SetCurrentLoggedInUser(QStringLiteral("Nurse Ann"));
    audit->SetPositionRec(TPositionRec{45.5, -73.25, true});
    TAccountRec account = audit->Account();
    account.HostName = host;
    // The account's host and sync method are set to match the configuration written above, so both
    // sources agree for each case.
    account.SyncMethod = static_cast<TSyncMethod>(syncMethod);
    audit->SetAccountNoSave(account);
    return audit;
  }

  // Written by the test thread and read by the echo handler on the server's thread, hence atomic.
  std::atomic<int> echoStatus{200};
  loopback::Server echo;
  loopback::Server server;
};

TEST_F(CallHomeTest, DeviceQueryCarriesTheSessionInOrder)
{
  auto audit = Session(server.Url());
  const auto pairs = Pairs(BuildDeviceQuery(audit.get(), 0));
  QStringList names;
  for (const auto &p : pairs)
    names << p.first;
  // The order of the names is checked as well as their presence, since the report is compared as a
  // query string.
  EXPECT_EQ(names, (QStringList{"time", "mac", "device", "audits", "lastauditor", "lastpcid", "version", "os", "lat",
                                "long", "platform", "username", "machinename", "arch", "fileformat", "auditinterface",
                                "publicip"}));
  QMap<QString, QString> v;
  for (const auto &p : pairs)
    v.insert(p.first, p.second);
  // The time value always has 14 characters.
  EXPECT_EQ(v["time"].size(), 14);
  EXPECT_EQ(v["mac"], v["mac"].toLower());
  EXPECT_EQ(v["audits"], QStringLiteral("2"));
  EXPECT_EQ(v["lastauditor"], QStringLiteral("12"));
  EXPECT_EQ(v["lastpcid"], QStringLiteral("20"));
  EXPECT_EQ(v["lat"], QStringLiteral("45.5"));
  EXPECT_EQ(v["long"], QStringLiteral("-73.25"));
  EXPECT_EQ(v["username"], QStringLiteral("Nurse Ann"));
  EXPECT_EQ(v["fileformat"], QStringLiteral("2"));
  EXPECT_EQ(v["auditinterface"], QStringLiteral("0"));
  EXPECT_EQ(v["publicip"], QStringLiteral("203.0.113.7"));

  struct Case {
    qint32 corporation;
    QString tail;
  };
  // The corporation is appended after publicip only when it is positive: 0 and -3 leave the query
  // ending at publicip, while 42 adds &corporation=42.
  for (const Case &c : {Case{0, QStringLiteral("&publicip=203.0.113.7")}, Case{-3, QStringLiteral("&publicip=203.0.113.7")},
                        Case{42, QStringLiteral("&publicip=203.0.113.7&corporation=42")}}) {
    SCOPED_TRACE(c.corporation);
    EXPECT_TRUE(BuildDeviceQuery(audit.get(), c.corporation).endsWith(c.tail));
  }
}

TEST_F(CallHomeTest, PublicIPFailuresTravelAsText)
{
  echoStatus = 503;
  // A failed lookup is not thrown but returned as text starting with "Error: ", here carrying the
  // HTTP status.
  EXPECT_EQ(GetPublicIP(), QStringLiteral("Error: HTTP 503"));
  qputenv("PELMO_PUBLIC_IP_URL", loopback::ClosedUrl().toUtf8());
  EXPECT_TRUE(GetPublicIP().startsWith(QLatin1String("Error: ")));
}

// A slow echo service gets 5 seconds for the whole lookup, whether it keeps
// silent or trickles its answer.
TEST_F(CallHomeTest, ASlowPublicIPEchoIsGivenUp)
{
  // The silent path answers after 8 s, while the trickle path sends its answer slowly. Both cases
  // expect the same 5-second message, so the limit covers the whole lookup and not only the gaps
  // between bytes.
  echo.Slow("GET", "/silent", "203.0.113.9", 8000);
  echo.Trickle("GET", "/trickle", "203.0.113.9", 1000);
  for (const char *path : {"/silent", "/trickle"}) {
    SCOPED_TRACE(path);
    qputenv("PELMO_PUBLIC_IP_URL", (echo.Url() + QLatin1String(path)).toUtf8());
    EXPECT_EQ(GetPublicIP(), QStringLiteral("Error: The exchange took longer than 5 seconds"));
  }
}

TEST_F(CallHomeTest, QueryValuesCannotSplitTheReport)
{
  auto audit = Session(server.Url() + QStringLiteral("/Org"));
  // The user name holds '&', '=' and '+', each of which would start a new pair or change meaning
  // if left unencoded in a query.
  audit->SetCurrentLoggedInUser(QStringLiteral("Ann&Co=1+2"));
  TCallHomeThread reporter(audit.get(), false);
  reporter.CallHome();
  const auto reports = server.Requests("/org/ruvostate.htm");
  ASSERT_EQ(reports.size(), 1u);
  // The server's parsed parameter is the lowered text with its specials intact. The raw target
  // shows %26, %3d and %2b, lowered along with the rest of the URL.
  EXPECT_EQ(reports[0].params.at("username"), "ann&co=1+2") << reports[0].target;
  EXPECT_NE(reports[0].target.find("&username=ann%26co%3d1%2b2&"), std::string::npos) << reports[0].target;
  // No parameter named co appears, so the '&' inside the value did not split it.
  EXPECT_EQ(reports[0].params.count("co"), 0u);
  // The log and the tests see the plain text.
  const TDeviceQuery query = DeviceQuery(audit.get(), 0);
  // DeviceQuery keeps two forms: Text with values as typed, for the log, and Encoded with each
  // value percent-encoded.
  EXPECT_TRUE(query.Text.contains(QLatin1String("&username=Ann&Co=1+2&")));
  EXPECT_TRUE(query.Encoded.contains(QLatin1String("&username=Ann%26Co%3D1%2B2&")));
}

TEST_F(CallHomeTest, ReportIsOnePostToTheLowerCasedURL)
{
  auto audit = Session(server.Url() + QStringLiteral("/Org"));
  // With the echo answering 503, the publicip value is the error text, which is then encoded and
  // lowered like any other value.
  echoStatus = 503;
  TCallHomeThread reporter(audit.get(), false);
  for (qint32 corporation : {0, 42}) {
    SCOPED_TRACE(corporation);
    reporter.SetCorporationID(corporation);
    reporter.CallHome();
  }
  const auto reports = server.Requests("/org/ruvostate.htm");
  ASSERT_EQ(reports.size(), 2u);
  for (const auto &r : reports) {
    const QString target = QString::fromStdString(r.target);
    EXPECT_EQ(target, target.toLower());
    EXPECT_TRUE(target.contains(QLatin1String("&username=nurse%20ann&"))) << r.target;
    EXPECT_TRUE(target.contains(QLatin1String("&publicip=error:%20http%20503"))) << r.target;
    EXPECT_EQ(r.method, "POST");
    // The report is a POST whose data travels only in the URL; the body is empty even though a
    // form content type is sent.
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/3.0 (compatible; pelmo Library)");
  }
  // Only the report sent with corporation 42 carries the corporation parameter, at the end.
  EXPECT_EQ(reports[0].target.find("corporation"), std::string::npos);
  EXPECT_TRUE(QString::fromStdString(reports[1].target).endsWith(QLatin1String("&corporation=42")));
}

TEST_F(CallHomeTest, NoServerOrNoUploadMethodSendsNothing)
{
  struct Case {
    QString host;
    int syncMethod;
  };
  // Four cases: a host with nothing on the echo or report server, an empty host, and the real
  // server with sync methods 1 and 2. Only sync method 0 with a usable host reports, as the other
  // tests show.
  for (const Case &c : {Case{QStringLiteral("http://127.0.0.1"), 0}, Case{QString(), 0},
                        Case{server.Url() + QStringLiteral("/Org"), 1}, Case{server.Url() + QStringLiteral("/Org"), 2}}) {
    SCOPED_TRACE(c.syncMethod);
    auto audit = Session(c.host, c.syncMethod);
    TCallHomeThread reporter(audit.get(), false);
    reporter.CallHome();
  }
  EXPECT_TRUE(server.Requests().empty());
  // The lookup is skipped too, so the check on whether to report comes before any network traffic.
  EXPECT_TRUE(echo.Requests().empty()) << "not even the public IP lookup";
}

TEST_F(CallHomeTest, ThreadReportsAtOnceAndEndsCleanly)
{
  auto audit = Session(server.Url() + QStringLiteral("/Org"));
  {
    // Built without the false argument, the reporter sends its report on its own thread straight
    // away. Leaving the scope ends that thread.
    TCallHomeThread reporter(audit.get());
    ASSERT_TRUE(server.WaitFor("/org/ruvostate.htm"));
  }
  // A thread whose report cannot get through ends as well.
  audit = Session(loopback::ClosedUrl());
  { TCallHomeThread reporter(audit.get()); }
  // The one report is the one from the first thread; the closed URL added none.
  EXPECT_EQ(server.Requests("/org/ruvostate.htm").size(), 1u);
}

// ---- the HTTP client ----

TEST(HttpClientTest, EncodingsOfUrlsAndForms)
{
  struct Case {
    QString in, url, form;
  };
  // PercentEncodeURL keeps URL syntax such as '=', '&', '/', '?' and ':' and writes a space as
  // %20. UrlEncode (form encoding) writes a space as '+', encodes those reserved marks, keeps the
  // apostrophe and encodes '~' as %7E. Both encode non-ASCII as UTF-8 bytes.
  const Case cases[] = {
      {QStringLiteral("a b"), QStringLiteral("a%20b"), QStringLiteral("a+b")},
      {QStringLiteral("x=1&y=/?:"), QStringLiteral("x=1&y=/?:"), QStringLiteral("x%3D1%26y%3D%2F%3F%3A")},
      {QStringLiteral("\"#%'<>"), QStringLiteral("%22%23%25%27%3C%3E"), QStringLiteral("%22%23%25'%3C%3E")},
      {QStringLiteral("!$()*-.@_~"), QStringLiteral("!$()*-.@_~"), QStringLiteral("!$()*-.@_%7E")},
      {QStringLiteral("é"), QStringLiteral("%C3%A9"), QStringLiteral("%C3%A9")},
      {QStringLiteral("tab\tend"), QStringLiteral("tab%09end"), QStringLiteral("tab%09end")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    EXPECT_EQ(PercentEncodeURL(c.in), c.url);
    EXPECT_EQ(THttpClient::UrlEncode(c.in), c.form);
  }
  // An entry without '=' is dropped, so a list holding only such an entry gives an empty body.
  EXPECT_EQ(THttpClient::FormBody({QStringLiteral("<HTML></HTML>")}), QByteArray());
  // Name and value are form-encoded separately, split at the first '='. "a b=c=d" becomes
  // a+b=c%3Dd, "x=" keeps its empty value, and "no field" is dropped.
  EXPECT_EQ(THttpClient::FormBody({QStringLiteral("a b=c=d"), QStringLiteral("x="), QStringLiteral("no field")}),
            QByteArray("a+b=c%3Dd&x="));
}

TEST(HttpClientTest, QueryValuesAreEncodedOnTheirOwn)
{
  struct Case {
    QString in, value;
  };
  // EncodeQueryValue keeps '/', '?', ':' and the marks in the third case. Unlike PercentEncodeURL,
  // it encodes '&', '=' and '+', so a value can no longer end its own pair.
  const Case cases[] = {
      {QStringLiteral("Nurse Ann"), QStringLiteral("Nurse%20Ann")},  // as the whole-URL encoding had it
      {QStringLiteral("a&b=c+d"), QStringLiteral("a%26b%3Dc%2Bd")},
      {QStringLiteral("/?:!$()*-.@_~"), QStringLiteral("/?:!$()*-.@_~")},
      {QStringLiteral("\"#%'<>"), QStringLiteral("%22%23%25%27%3C%3E")},
      {QStringLiteral("é"), QStringLiteral("%C3%A9")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    EXPECT_EQ(EncodeQueryValue(c.in), c.value);
  }
}

TEST(HttpClientTest, DeadlinesCapsAndRedirects)
{
  loopback::Server server;
  // 20 bytes, one every 200 ms, take about 4 s. No single gap reaches the 1 s response timeout,
  // but the whole answer exceeds the 1.5 s deadline.
  server.Trickle("GET", "/trickle", std::string(20, 'x'), 200);
  server.Endless("GET", "/endless");
  server.svr.Get("/sized", [](const httplib::Request &req, httplib::Response &res) {
    res.set_content(std::string(static_cast<size_t>(std::stoi(req.get_param_value("n"))), 'y'), "text/plain");
  });
  server.svr.Post("/target", [](const httplib::Request &req, httplib::Response &res) {
    res.set_content(req.method + " " + req.body, "text/plain");
  });
  for (int status : {301, 302, 303, 307, 308})
    server.Redirect("POST", "/moved" + std::to_string(status), status, "/target");  // relative: the port is not known yet
  server.Start();

  // The overall deadline ends an answer that never falls silent.
  THttpClient client;
  client.SetResponseTimeout(1000);
  client.SetDeadline(1500);
  try {
    client.Get(server.Url() + QStringLiteral("/trickle"));
    ADD_FAILURE() << "the trickled answer was taken";
  } catch (const THttpClientError &e) {
    // The message states the millisecond deadline in seconds: 1500 becomes 1.5.
    EXPECT_STREQ(e.what(), "The exchange took longer than 1.5 seconds");
  }

  // The answer cap: exactly the cap is taken, one byte more is not, nor an endless body.
  client.SetDeadline(THttpClient::kDefaultDeadlineMs);
  // The default cap is 64 * 1024 = 65536 bytes. A body of exactly that size is taken, while 65537
  // bytes or an endless body raise an error.
  EXPECT_EQ(client.MaxAnswerBytes(), 64 * 1024);
  EXPECT_EQ(client.Get(server.Url() + QStringLiteral("/sized?n=65536")).Body.size(), 65536);
  for (const char *path : {"/sized?n=65537", "/endless"}) {
    SCOPED_TRACE(path);
    try {
      client.Get(server.Url() + QLatin1String(path));
      ADD_FAILURE() << "the answer above the cap was taken";
    } catch (const THttpClientError &e) {
      EXPECT_STREQ(e.what(), "The answer was larger than 65536 bytes");
    }
  }
  // A raised cap lets a 100000-byte body through that the default would refuse.
  client.SetMaxAnswerBytes(200 * 1024);
  EXPECT_EQ(client.Get(server.Url() + QStringLiteral("/sized?n=100000")).Body.size(), 100000);

  // A redirected POST stays a POST with its body; the answer names where it came from.
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    const THttpResponse r = client.Post(server.Url() + QStringLiteral("/moved%1").arg(status), "the body",
                                        QStringLiteral("text/plain"));
    EXPECT_EQ(r.ContentAsString(), QStringLiteral("POST the body"));
    EXPECT_EQ(r.RedirectedTo, server.Url() + QStringLiteral("/target"));
  }
  // RedirectedTo stays empty when no redirect happened.
  EXPECT_EQ(client.Post(server.Url() + QStringLiteral("/target"), "direct", QStringLiteral("text/plain")).RedirectedTo,
            QString());
}

TEST(HttpClientTest, BodyAsTextFollowsItsByteOrderMark)
{
  struct Case {
    QByteArray body;
    QString text;
  };
  // Without a byte order mark the body is read as UTF-8. EF BB BF is dropped before decoding. FF
  // FE and FE FF select little- and big-endian UTF-16. The length 8 is passed because these bodies
  // contain NUL bytes, at which the const char* constructor would stop. The literal is split after
  // each \0 so that \0 followed by 1 is not read as one octal escape.
  const Case cases[] = {
      {QByteArray("r\xC3\xA9sult=1"), QStringLiteral("résult=1")},
      {QByteArray("\xEF\xBB\xBFresult=1"), QStringLiteral("result=1")},
      {QByteArray("\xFF\xFEr\0=\0" "1\0", 8), QStringLiteral("r=1")},
      {QByteArray("\xFE\xFF\0r\0=\0" "1", 8), QStringLiteral("r=1")},
      {QByteArray(), QString()},
  };
  for (const Case &c : cases) {
    THttpResponse r;
    r.Body = c.body;
    EXPECT_EQ(r.ContentAsString(), c.text) << c.body.toHex().toStdString();
  }
}

TEST(HttpClientTest, ExchangesWithALoopbackServer)
{
  loopback::Server server;
  server.svr.Get("/private", [](const httplib::Request &req, httplib::Response &res) {
    // The handler accepts only Basic credentials built from the user "u" and the password "p w",
    // joined by a colon and Base64-encoded.
    if (req.get_header_value("Authorization") == "Basic " + QByteArray("u:p w").toBase64().toStdString()) {
      res.set_content("secret", "text/plain");
    } else {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
    }
  });
  server.svr.Post("/echo", [](const httplib::Request &req, httplib::Response &res) {
    res.status = 201;
    res.set_content(req.body + "|" + req.get_header_value("Content-Type") + "|" + req.get_header_value("X-Extra") +
                        "|" + req.get_header_value("User-Agent"),
                    "text/plain");
  });
  server.svr.Get("/slow", [](const httplib::Request &, httplib::Response &res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    res.set_content("late", "text/plain");
  });
  server.Start();

  THttpClient client;
  client.SetUserAgent(QStringLiteral("agent/1"));
  // The extra header value contains CR LF. The echo below shows it arriving as one value with the
  // CR and LF removed, not as a second header.
  THttpResponse r = client.Post(server.Url() + QStringLiteral("/echo"), "body", QStringLiteral("text/plain"),
                                {{QStringLiteral("X-Extra"), QStringLiteral("one\r\nInjected: two")}});
  EXPECT_EQ(r.StatusCode, 201);
  // StatusText carries the server's reason phrase for the code.
  EXPECT_EQ(r.StatusText, QStringLiteral("Created"));
  EXPECT_EQ(r.ContentAsString(), QStringLiteral("body|text/plain|oneInjected: two|agent/1"));

  // Credentials answer a challenge; without them the 401 is the answer.
  r = client.Get(server.Url() + QStringLiteral("/private"));
  EXPECT_EQ(r.StatusCode, 401);
  EXPECT_EQ(r.StatusText, QStringLiteral("Unauthorized"));
  client.SetCredentials(QStringLiteral("u"), QStringLiteral("p w"));
  r = client.Get(server.Url() + QStringLiteral("/private"));
  EXPECT_EQ(r.StatusCode, 200);
  EXPECT_EQ(r.ContentAsString(), QStringLiteral("secret"));

  // No answer at all raises.
  EXPECT_THROW(client.Get(loopback::ClosedUrl()), THttpClientError);
  THttpClient impatient;
  // 300 ms is far below the 3 s the slow handler sleeps, so the response timeout fires first.
  impatient.SetResponseTimeout(300);
  EXPECT_THROW(impatient.Get(server.Url() + QStringLiteral("/slow")), THttpClientError);
  // Only http and https.
  EXPECT_THROW(client.Get(QStringLiteral("file:///etc/hostname")), THttpClientError);
}

} // namespace
