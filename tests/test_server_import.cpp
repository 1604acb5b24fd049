// pelmo-server import-config: what it refuses, what --force and --dry-run do,
// against a real server process on loopback.
#include <gtest/gtest.h>
#include <QFile>
#include "foundation/inifile.h"
#include "model/ruvopasswordencryptionunit.h"
#include "server/orgconfig.h"
#include "support/configbuilder.h"
#include "test_server_client.h"

namespace {

using testenv::TConfigBuilder;

// Each test constructs its own TestServer, so every test starts from a fresh demo organisation in
// a fresh data folder, and the helpers below all act on that one process and folder.
class ServerImport : public ::testing::Test {
protected:
  // A port of zero means the server never announced where it listens, so every later request would
  // fail for an unrelated reason.
  void SetUp() override { ASSERT_GT(server.Port(), 0) << "pelmo-server did not start"; }

  // Writes the bytes into the server's data folder under a new name on each call (import-1.ini,
  // import-2.ini, ...), so an earlier file is never overwritten. The path is returned even when
  // opening fails, and the failed expectation marks the test.
  QString Write(const QByteArray &bytes)
  {
    const QString path = server.DataDir() + QStringLiteral("/import-%1.ini").arg(++files);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Runs the "import-config" administration command on the server's data folder and returns its
  // exit code; stdout and stderr land in out and err.
  int Import(const QStringList &args, QByteArray *out, QByteArray *err)
  {
    return server.Admin(QStringList{QStringLiteral("import-config")} + args, out, err);
  }
  // Status of a signed-in sync request: 200 when the organisation still accepts that user and
  // password, 401 when it does not. This is how these tests see whether an import took effect.
  int SignIn(const char *user, const char *password)
  {
    return Call(server, "GET", "/sync.htm?type=ini&", {{"Authorization", Basic(user, password)}}).status;
  }

  TestServer server;
  int files = 0;
};

TEST_F(ServerImport, AFileWithoutAuditorsOrFacilitiesIsRefusedUnlessForced)
{
  // The demo organisation in UTF-16 is the base for the truncated case. The search for
  // "[Auditors]" leaves out the first two bytes of its encoding, and the cut seven bytes (an odd
  // count) past where it is found ends the file partway through that heading.
  const QByteArray demo = TIniDocument::EncodeUtf16(DemoConfiguration());
  // a UTF-16 file cut off before its auditors, in the middle of a character
  const QByteArray truncated = demo.left(demo.indexOf(TIniDocument::EncodeUtf16(QStringLiteral("[Auditors]")).mid(2)) + 7);
  // Each case names the input, its bytes and the words stderr must contain. All cases run against
  // the same server, so each refusal must also leave the demo organisation as the next case finds
  // it.
  const struct {
    const char *what;
    QByteArray bytes;
    const char *reason;
  } cases[] = {
      {"a truncated UTF-16 file", truncated, "no auditors"},
      {"only [Appliance]", TConfigBuilder().Set("Appliance", "Company", "Cut short").Text().toUtf8(), "no auditors"},
      {"auditors without facilities",
       TConfigBuilder()
           .Set("Appliance", "Company", "x")
           .Auditor(7, "zoe", EncryptPassword(QStringLiteral("zoe-pass")))
           .Text()
           .toUtf8(),
       "no facilities"},
      {"facilities without auditors", TConfigBuilder().Facility(1, "North").Text().toUtf8(), "no auditors"},
  };
  for (const auto &c : cases) {
    const QString path = Write(c.bytes);
    QByteArray out, err;
    // Exit code 1 is a refused import; the message must name the reason, say that nothing changed
    // and point at --force.
    EXPECT_EQ(Import({path}, &out, &err), 1) << c.what;
    EXPECT_TRUE(err.contains(c.reason)) << c.what << ": " << err.toStdString();
    EXPECT_TRUE(err.contains("nothing changed")) << c.what;
    EXPECT_TRUE(err.contains("--force")) << c.what;
    // alice still signing in with her demo password is the proof that the refused file was not
    // applied.
    EXPECT_EQ(SignIn("alice", "alice-demo"), 200) << c.what << ": the organisation must be unchanged";
  }
  // forced, the administrator gets what was asked for
  QByteArray out, err;
  // The only-[Appliance] file, written again under a new name and forced, replaces the
  // organisation; it has no auditors, so alice is refused afterwards.
  ASSERT_EQ(Import({Write(cases[1].bytes), QStringLiteral("--force")}, &out, &err), 0) << err.toStdString();
  EXPECT_EQ(SignIn("alice", "alice-demo"), 401);
}

TEST_F(ServerImport, ADryRunShowsWhatWouldChangeAndChangesNothing)
{
  // The file is the demo organisation with four kinds of edit: auditor 12 removed from the list
  // and its section erased, a new password hash for AUD13, PCA101's Target changed and a note
  // added.
  TIniDocument d;
  d.SetText(DemoConfiguration());
  d.DeleteKey(QStringLiteral("Auditors"), QStringLiteral("12"));
  d.EraseSection(QStringLiteral("AUD12"));
  const QString carolsHash = EncryptPassword(QStringLiteral("carol-new"));
  d.WriteString(QStringLiteral("AUD13"), QStringLiteral("Password"), carolsHash);
  d.WriteString(QStringLiteral("PCA101"), QStringLiteral("Target"), QStringLiteral("90"));
  d.WriteString(QStringLiteral("Notes"), QStringLiteral("5"), QStringLiteral("Sink blocked"));
  const QString path = Write(TIniDocument::EncodeUtf16(d.Text()));

  QByteArray out, err;
  ASSERT_EQ(Import({path, QStringLiteral("--dry-run")}, &out, &err), 0) << err.toStdString();
  const QString shown = QString::fromUtf8(out);
  // Each expected line is one edit: "-" for a removed key or section, "~" for a changed value and
  // "+" for an added one. The demo's Target of 80 appears as the old value.
  for (const char *line : {"- [Auditors] 12", "- [AUD12]", "~ [AUD13] Password changes", "~ [PCA101] Target: 80 -> 90",
                           "+ [Notes] 5=Sink blocked", "Dry run: nothing changed."})
    EXPECT_TRUE(shown.contains(QLatin1String(line))) << line << "\n" << shown.toStdString();
  // A changed password is reported only as "Password changes", never with the hash itself.
  EXPECT_FALSE(shown.contains(carolsHash)) << "a password hash is never shown";
  EXPECT_FALSE(shown.contains(QStringLiteral("[AUD11]"))) << "only what changes is shown";
  // After the dry run the old organisation still holds: bob, whose auditor entry the file drops,
  // can sign in, and carol's new password is refused.
  EXPECT_EQ(SignIn("bob", "bob-demo"), 200);
  EXPECT_EQ(SignIn("carol", "carol-new"), 401);

  // the import itself then does what the dry run showed
  ASSERT_EQ(Import({path}, &out, &err), 0) << err.toStdString();
  EXPECT_EQ(SignIn("bob", "bob-demo"), 401);
  EXPECT_EQ(SignIn("carol", "carol-new"), 200);
  // PCA101's Target is read back from the sync file that the server now hands alice; 0 is the
  // default if the key were missing.
  EXPECT_EQ(Ini(Call(server, "GET", "/sync.htm?type=ini&", {{"Authorization", Basic("alice", "alice-demo")}}).body)
                .ReadInteger(QStringLiteral("PCA101"), QStringLiteral("Target"), 0),
            90);
  // nothing left to change
  ASSERT_EQ(Import({path, QStringLiteral("--dry-run")}, &out, &err), 0);
  // The file now matches the organisation, so the dry run lists no change.
  EXPECT_TRUE(out.contains("  nothing")) << out.toStdString();
}

} // namespace
