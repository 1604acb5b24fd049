// Which uploads pelmo-server takes for the same audit, which for another one,
// and how it marks an audit sent under another observer: against a real
// server process on loopback.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QTemporaryDir>
#include "server/serverstore.h"
#include "server/syncfileparser.h"
#include "test_server_client.h"

namespace {

// Replaces only the first occurrence of from. A missing pattern fails the test through EXPECT_NE,
// but the text still comes back unchanged, so the test goes on and reports what followed.
std::string Replaced(std::string text, const std::string &from, const std::string &to)
{
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

class ServerUploads : public ::testing::Test {
protected:
  // Every test gets a fresh server member. The assertion stops the test before any upload when the
  // process did not start.
  void SetUp() override { ASSERT_GT(server.Port(), 0) << "pelmo-server did not start"; }

  // Returns the response body only; the tests expect "result=1" for every upload the server takes,
  // repeats included.
  std::string Upload(const std::string &user, const std::string &password, const std::string &body)
  {
    return Call(server, "POST", "/audit.htm", {{"Authorization", Basic(user, password)}}, body).body;
  }
  // Opens a store of its own on the running server's data folder and keeps the audits whose
  // session name matches. Every version of one audit shares that name.
  std::vector<TStoredAudit> Stored(const std::string &name)
  {
    TServerStore store(server.DataDir());
    std::vector<TStoredAudit> found;
    for (const TStoredAudit &a : store.Audits())
      if (a.Name == QString::fromStdString(name))
        found.push_back(a);
    return found;
  }
  QString Listing() { return server.AdminOut({QStringLiteral("audits")}); }
  // Two uploads by bob, both accepted; what is stored under the session name.
  std::vector<TStoredAudit> UploadBoth(const std::string &name, const std::string &first, const std::string &second)
  {
    EXPECT_EQ(Upload("bob", "bob-demo", first), "result=1");
    EXPECT_EQ(Upload("bob", "bob-demo", second), "result=1");
    return Stored(name);
  }

  TestServer server;
};

TEST_F(ServerUploads, TwoDevicesSavingInTheSameSecondKeepBothAudits)
{
  // one auditor, two devices: same session name, observer and start time, other observations
  const std::string first = SyncFile("H0012-26C14080509-0", "12");
  const std::string second = Replaced(first, "1:2=1|1|0|", "1:2=2|3|1|");
  const auto stored = UploadBoth("H0012-26C14080509-0", first, second);
  ASSERT_EQ(stored.size(), 2u) << "the second device's audit was dropped";
  TServerStore store(server.DataDir());
  EXPECT_EQ(store.AuditRaw(stored[0].Row).toStdString(), first);
  EXPECT_EQ(store.AuditRaw(stored[1].Row).toStdString(), second);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(stored[i].Version, i + 1);
    EXPECT_EQ(stored[i].Versions, 2);
  }
  const QString listing = Listing();
  EXPECT_TRUE(listing.contains(QStringLiteral("version 1 of 2"))) << listing.toStdString();
  EXPECT_TRUE(listing.contains(QStringLiteral("version 2 of 2"))) << listing.toStdString();
  // each version sent again is still a repeat
  EXPECT_EQ(Upload("bob", "bob-demo", second), "result=1");
  EXPECT_EQ(Stored("H0012-26C14080509-0").size(), 2u);
}

TEST_F(ServerUploads, ASessionNameWithAnotherStartTimeIsAnotherAudit)
{
  // a colleague's predictable name, or the same name on another day's session
  const std::string first = SyncFile("H0012-26C14080510-0", "12");
  // Only Created differs, so the two bodies are two separate audits, each version 1 of 1, though
  // they share the session name.
  const std::string other = Replaced(first, "Created=46095.3368", "Created=46096.5");
  const auto stored = UploadBoth("H0012-26C14080510-0", first, other);
  ASSERT_EQ(stored.size(), 2u);
  for (const TStoredAudit &a : stored) {
    EXPECT_EQ(a.Version, 1);
    EXPECT_EQ(a.Versions, 1);
  }
}

TEST_F(ServerUploads, AnAuditConvertedAgainIsARepeat)
{
  const std::string name = "H0012-26C14080511-0";
  const std::string body = SyncFile(name, "12");
  ASSERT_EQ(Upload("bob", "bob-demo", body), "result=1");
  std::string lf = body;
  // Turns every CRLF into LF. Erasing the '\r' at p leaves the '\n' there, and the next search
  // from p cannot match at it, so it moves on.
  for (size_t p = lf.find("\r\n"); p != std::string::npos; p = lf.find("\r\n", p))
    lf.erase(p, 1);
  const struct {
    const char *what;
    std::string body;
  } resent[] = {
      {"the same bytes", body},
      {"a later Completed", Replaced(body, "Completed=46095.35", "Completed=46101.2")},
      {"a later Sync Time", Replaced(body, "Sync Time=46095.35", "Sync Time=46101.2")},
      {"a longer Elapsed Time", Replaced(body, "Elapsed Time=20 minutes", "Elapsed Time=6 days")},
      {"keys in another letter case", Replaced(body, "Sync Time=46095.35", "sync time=46101.2")},
      {"other line endings", lf},
  };
  for (const auto &r : resent) {
    EXPECT_EQ(Upload("bob", "bob-demo", r.body), "result=1") << r.what;
    EXPECT_EQ(Stored(name).size(), 1u) << r.what;
  }
  // what the audit holds is not a conversion time: another comment is another version
  EXPECT_EQ(Upload("bob", "bob-demo", Replaced(body, "Comment=night shift", "Comment=day shift")), "result=1");
  EXPECT_EQ(Stored(name).size(), 2u);
}

TEST_F(ServerUploads, EachAuditCountsOnceInItsUnitsReceivedObservations)
{
  // what a device hears as a unit's Completed count
  const auto completed = [&](const char *unit) {
    return Ini(Call(server, "GET", "/sync.htm?type=ini&", {{"Authorization", Basic("bob", "bob-demo")}}).body)
        .ReadInteger(QStringLiteral("PCA%1").arg(QLatin1String(unit)), QStringLiteral("Completed"), -1);
  };
  // The demo configuration carries its own counts, so each step is checked against these starting
  // values.
  const int base101 = completed("101"), base102 = completed("102");
  const std::string first = SyncFile("H0012-26C14080520-0", "12");  // two observations on unit 101
  // a corrected audit: three observations now, then moved to unit 102
  const std::string corrected = Replaced(Replaced(first, "Total=2", "Total=3"), "1:2=1|1|0|",
                                         "1:3=1|1|0|0|0|0|1|0|0|0|0|0|0|1|1|0|0|1|46095.3368|46095.341|\r\n1:2=1|1|0|");
  const std::string moved = Replaced(corrected, "PCA=101", "PCA=102");
  const struct {
    const char *what;
    std::string body;
    int versions;
    // These are counts beyond the baseline after each step, and only the newest version counts.
    // After the corrected version unit 101 shows 3, not 2 + 3. Sending the first version again
    // leaves 3. Moving the newest version to 102 drops 101 back to 0 and gives 102 three.
    int on101, on102;  // received beyond the configuration's own count
  } steps[] = {
      {"the first upload", first, 1, 2, 0},
      {"the same again", first, 1, 2, 0},
      {"a corrected version", corrected, 2, 3, 0},
      {"the first version sent once more", first, 2, 3, 0},
      {"a version on another unit", moved, 3, 0, 3},
  };
  for (const auto &step : steps) {
    ASSERT_EQ(Upload("bob", "bob-demo", step.body), "result=1") << step.what;
    EXPECT_EQ(Stored("H0012-26C14080520-0").size(), size_t(step.versions)) << step.what;
    EXPECT_EQ(completed("101"), base101 + step.on101) << step.what;
    EXPECT_EQ(completed("102"), base102 + step.on102) << step.what;
  }
}

TEST_F(ServerUploads, AnAuditUnderAnotherObserverIsKeptAndMarked)
{
  // marked is whether the listing flags the observer as not the sender; the audit is kept in every
  // case.
  const struct {
    const char *user;
    const char *password;
    const char *observer;
    bool marked;
  } cases[] = {
      {"bob", "bob-demo", "13", true},      // bob may not audit for others
      {"bob", "bob-demo", "12", false},     // his own
      {"carol", "carol-demo", "12", true},  // nor may carol
      {"alice", "alice-demo", "13", false}, // alice may
      {"dave", "dave-demo", "99", false},   // dave may, even for an observer the organisation does not know
  };
  int n = 0;
  for (const auto &c : cases) {
    // A counter in the name makes each case a distinct audit: observer "13" with n at 0 gives
    // "H0013-26C14080600-0".
    const std::string name = "H00" + std::string(c.observer) + "-26C1408060" + std::to_string(n++) + "-0";
    ASSERT_EQ(Upload(c.user, c.password, SyncFile(name, c.observer)), "result=1") << c.user;
    const auto stored = Stored(name);
    ASSERT_EQ(stored.size(), 1u) << c.user << ": the audit must be kept";
    EXPECT_EQ(stored[0].ObserverMismatch, c.marked) << c.user << " for " << c.observer;
    // SubmittedBy records the user who sent the upload, not the observer written in the file.
    EXPECT_EQ(stored[0].SubmittedBy, QStringLiteral("user ") + QLatin1String(c.user));
    const QString listing = Listing();
    // The text after the session name, up to the end of that line, is this audit's listing line.
    const QString line = listing.section(QString::fromStdString(name), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_EQ(line.contains(QStringLiteral("observer is not the sender")), c.marked) << line.toStdString();
  }
}

TEST(ServerSyncFile, TheFingerprintNamesTheAuditAndIgnoresConversionTimes)
{
  const QByteArray body = QByteArray::fromStdString(SyncFile("H0012-26C14080509-0", "12"));
  // Name, Observer and Created are read from the [Header] section of the body.
  const TSyncFingerprint f = FingerprintSyncFile(body);
  EXPECT_TRUE(f.HasHeader);
  EXPECT_EQ(f.Name, QStringLiteral("H0012-26C14080509-0"));
  EXPECT_EQ(f.Observer, QStringLiteral("12"));
  EXPECT_EQ(f.Created, QStringLiteral("46095.3368"));
  QByteArray later = body;
  later.replace("Sync Time=46095.35", "Sync Time=46099.1");
  // A later Sync Time keeps the Identity. A different Total changes the Identity but keeps the
  // AuditKey, which is what ties the versions of one audit together.
  EXPECT_EQ(FingerprintSyncFile(later).Identity(), f.Identity());
  QByteArray other = body;
  other.replace("Total=2", "Total=3");
  EXPECT_NE(FingerprintSyncFile(other).Identity(), f.Identity());
  EXPECT_EQ(FingerprintSyncFile(other).AuditKey(), f.AuditKey());
  // a file without [Header] is known by its digest alone
  const TSyncFingerprint empty = FingerprintSyncFile("[HCP Types]\r\n1=Nurse\r\n");
  EXPECT_FALSE(empty.HasHeader);
  EXPECT_TRUE(empty.AuditKey().isEmpty());
  EXPECT_NE(empty.Identity(), FingerprintSyncFile("").Identity());
}

} // namespace

namespace {

// A data folder written before audits had versions: identity by session name
// and observer only, the received counts summed from the audits.
TEST(ServerStoreUpgrade, AnEarlierDatabaseGetsIdentitiesVersionsAndCounts)
{
  // The database is built by hand in the earlier layout. It has no version columns, an identity
  // 'session:12:<name>' made from observer and session name, and no table of received counts.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string raw = SyncFile("H0012-26C14080509-0", "12");
  {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() + QStringLiteral("/pelmo-server.sqlite")).toUtf8().constData(), &db), SQLITE_OK);
    const std::string sql =
        "CREATE TABLE organisation(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "INSERT INTO organisation VALUES('configuration', ''), ('corporation', '1');"
        "CREATE TABLE audits(id INTEGER PRIMARY KEY, identity TEXT NOT NULL UNIQUE, received TEXT NOT NULL,"
        " submitted_by TEXT NOT NULL, has_header INTEGER NOT NULL, session_name TEXT NOT NULL,"
        " observer_id INTEGER NOT NULL, os TEXT, version TEXT, audit_id INTEGER, comment TEXT, pca_id INTEGER,"
        " pca_name TEXT, facility TEXT, created REAL, completed REAL, sync_time REAL, elapsed TEXT,"
        " compliance REAL, pass INTEGER, total INTEGER, latitude REAL, longitude REAL, raw BLOB NOT NULL);"
        "CREATE TABLE observations(audit INTEGER NOT NULL REFERENCES audits(id) ON DELETE CASCADE,"
        " cell TEXT NOT NULL, provider INTEGER, slot INTEGER, hcp INTEGER, letter INTEGER, bef_pat INTEGER,"
        " bef_asp INTEGER, aft_pat INTEGER, aft_bfl INTEGER, aft_tps INTEGER, timer_start REAL, timer_end REAL,"
        " rub INTEGER, wash INTEGER, missed INTEGER, gloves INTEGER, nails INTEGER, bracelets INTEGER,"
        " rings INTEGER, session_start REAL, last_modified REAL, note TEXT, scratch_pad TEXT,"
        " PRIMARY KEY(audit, cell));"
        "INSERT INTO audits(id, identity, received, submitted_by, has_header, session_name, observer_id, pca_id,"
        " total, raw) VALUES(7, 'session:12:H0012-26C14080509-0', '2026-03-14T08:00:00Z', 'user bob', 1,"
        " 'H0012-26C14080509-0', 12, 101, 2, '" + raw + "');"
        "INSERT INTO observations(audit, cell) VALUES(7, '1:1'), (7, '1:2');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  // Opening the store on this folder upgrades it. The result must be 2 observations from the rows,
  // version 1 of 1, and 2 received on unit 101.
  TServerStore store(dir.path());
  const auto audits = store.Audits();
  ASSERT_EQ(audits.size(), 1u);
  EXPECT_EQ(audits[0].Observations, 2);
  EXPECT_EQ(audits[0].Version, 1);
  EXPECT_EQ(audits[0].Versions, 1);
  EXPECT_EQ(store.AuditRaw(audits[0].Row).toStdString(), raw);
  EXPECT_EQ(store.ReceivedByUnit().value(101), 2);
  // the stored audit is recognised when it comes again, and another one under its name is kept
  const QByteArray again = QByteArray::fromStdString(raw).replace("Sync Time=46095.35", "Sync Time=46100");
  EXPECT_TRUE(store.HasUpload(FingerprintSyncFile(again).Identity()));
  TReceivedAudit other;
  const QByteArray otherRaw = QByteArray::fromStdString(raw).replace("Comment=night shift", "Comment=day");
  ASSERT_TRUE(ParseSyncFile(otherRaw, other));
  // A second audit under the name, differing only in its comment, is stored. Its observations take
  // the place of the first's in the unit count, so 101 stays at 2.
  EXPECT_EQ(store.StoreUpload(other, FingerprintSyncFile(otherRaw), otherRaw, QStringLiteral("user bob"), false), 2);
  EXPECT_EQ(store.ReceivedByUnit().value(101), 2) << "the newer version takes the place of the first";
}

// A data folder whose received counts took every version of an audit.
TEST(ServerStoreUpgrade, ReceivedCountsThatTookEveryVersionAreCountedAgain)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray first = QByteArray::fromStdString(SyncFile("H0012-26C14080530-0", "12"));
  const QByteArray second = QByteArray(first).replace("Comment=night shift", "Comment=day");
  {
    // CreateDemo opens a new store holding the demo organisation.
    TServerStore store(dir.path(), TStoreOpening::CreateDemo);
    for (const QByteArray &raw : {first, second}) {
      TReceivedAudit audit;
      ASSERT_TRUE(ParseSyncFile(raw, audit));
      ASSERT_GT(store.StoreUpload(audit, FingerprintSyncFile(raw), raw, QStringLiteral("user bob"), false), 0);
    }
    // Two versions of two observations each are counted once, giving 2.
    ASSERT_EQ(store.ReceivedByUnit().value(101), 2);
    // as the earlier version left it
    store.WithDatabase([](sqlite3 *db) {
      ASSERT_EQ(sqlite3_exec(db, "UPDATE unit_received SET observations=4 WHERE pca_id=101; PRAGMA user_version=3",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
    });
  }
  // Reopened without CreateDemo on the existing folder, the count for 101 must come back to 2.
  TServerStore store(dir.path());
  EXPECT_EQ(store.ReceivedByUnit().value(101), 2);
}

} // namespace
