/*
 * Keeps an organisation's data in one SQLite database: its configuration, received audits with
 * their observations and transactions, per-unit received counts, device authorisation requests
 * with their tokens, and device reports. The constructor opens or creates the file, then
 * CreateSchema and Migrate bring the tables up to date in one transaction keyed on user_version.
 * The public methods serialise on fMutex and go through the Stmt and Transaction helpers, so an
 * SQLite error becomes a TServerStoreError and an unfinished transaction rolls back. Devices move
 * from pending to approved to active, and tokens work only for active devices. Tokens are stored
 * as SHA-256 digests.
 */
#include "server/serverstore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>
#include <algorithm>
#include <sqlite3.h>
#include "server/orgconfig.h"

namespace {

// One prepared statement; finalised on destruction.
class Stmt {
public:
  Stmt(sqlite3 *db, const char *sql) : fDb(db)
  {
    // A failed preparation throws, so a constructed Stmt always holds a prepared statement.
    if (sqlite3_prepare_v2(db, sql, -1, &fStmt, nullptr) != SQLITE_OK)
      throw TServerStoreError(std::string("database: ") + sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(fStmt); }
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;

  Stmt &Bind(int i, qint64 v) { Check(sqlite3_bind_int64(fStmt, i, v)); return *this; }
  Stmt &Bind(int i, int v) { return Bind(i, static_cast<qint64>(v)); }
  // Booleans are stored as 0 and 1.
  Stmt &Bind(int i, bool v) { return Bind(i, static_cast<qint64>(v ? 1 : 0)); }
  Stmt &Bind(int i, double v) { Check(sqlite3_bind_double(fStmt, i, v)); return *this; }
  Stmt &Bind(int i, const QString &v)
  {
    const QByteArray b = v.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes. This is needed because b is destroyed when the
    // method returns.
    Check(sqlite3_bind_text(fStmt, i, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Stmt &BindBlob(int i, const QByteArray &v)
  {
    Check(sqlite3_bind_blob(fStmt, i, v.constData(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True while a row is available.
  bool Step()
  {
    // Any result other than a row or done, such as a constraint failure, throws with the
    // connection's message.
    const int rc = sqlite3_step(fStmt);
    if (rc == SQLITE_ROW)
      return true;
    if (rc == SQLITE_DONE)
      return false;
    throw TServerStoreError(std::string("database: ") + sqlite3_errmsg(fDb));
  }
  // Steps to the end, for statements whose rows are not read.
  void Run() { while (Step()) {} }
  // Ready for the next run with new bindings.
  Stmt &Reset()
  {
    // Clearing the bindings as well means a parameter left unbound in the next run is NULL rather
    // than the previous value.
    sqlite3_reset(fStmt);
    sqlite3_clear_bindings(fStmt);
    return *this;
  }
  qint64 Int(int c) const { return sqlite3_column_int64(fStmt, c); }
  double Real(int c) const { return sqlite3_column_double(fStmt, c); }
  QString Text(int c) const
  {
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(fStmt, c));
    // A NULL column gives a null QString; Blob likewise gives an empty array.
    return t ? QString::fromUtf8(t, sqlite3_column_bytes(fStmt, c)) : QString();
  }
  // Binds the values to the parameters 1, 2, 3 ... in order.
  template <typename... Args>
  Stmt &Values(const Args &...args)
  {
    // The comma fold runs left to right, so the first argument goes to parameter 1. Each argument
    // picks the Bind overload for its own type.
    int i = 0;
    (Bind(++i, args), ...);
    return *this;
  }
  QByteArray Blob(int c) const
  {
    const auto *b = static_cast<const char *>(sqlite3_column_blob(fStmt, c));
    return b ? QByteArray(b, sqlite3_column_bytes(fStmt, c)) : QByteArray();
  }

private:
  void Check(int rc)
  {
    if (rc != SQLITE_OK)
      throw TServerStoreError(std::string("database: ") + sqlite3_errmsg(fDb));
  }
  sqlite3 *fDb;
  sqlite3_stmt *fStmt = nullptr;
};

// Epoch seconds are used for device request times. NowIso gives UTC ISO text for the received
// columns.
qint64 NowSecs() { return QDateTime::currentSecsSinceEpoch(); }
QString NowIso() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

QString TokenDigest(const QString &token)
{
  // Tokens are kept only as their SHA-256 hex digest, and every lookup hashes the presented token
  // the same way before comparing.
  return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString NewToken()
{
  // 32 random bytes from the system generator, filled as eight 32-bit words and encoded as
  // unpadded base64url, give 43 characters.
  QByteArray bytes(32, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 8);
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString NewCode()
{
  static const char alphabet[] = "BCDFGHJKLMNPQRSTVWXZ23456789";
  // n excludes the terminating null, so bounded(n) picks only real characters. A code has eight of
  // them, with a dash after the fourth; NormaliseCode drops the dash for lookups.
  const int n = static_cast<int>(sizeof(alphabet)) - 1;
  QString code;
  for (int i = 0; i < 8; ++i) {
    if (i == 4)
      code += QLatin1Char('-');
    code += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(n)]);
  }
  return code;
}

TDeviceState StateFromText(const QString &s)
{
  // Unknown or empty text reads as Expired.
  for (TDeviceState st : {TDeviceState::Pending, TDeviceState::Approved, TDeviceState::Active,
                          TDeviceState::Denied, TDeviceState::Expired, TDeviceState::Revoked})
    if (DeviceStateName(st) == s)
      return st;
  return TDeviceState::Expired;
}

// The column order must match the indexes ReadRequest uses.
const char *kRequestColumns =
    "device_id, code, device_name, device_mac, device_type, state, requested, expires, decided, remote";

TDeviceRequest ReadRequest(const Stmt &s)
{
  TDeviceRequest r;
  r.DeviceID = static_cast<qint32>(s.Int(0));
  r.Code = s.Text(1);
  r.DeviceName = s.Text(2);
  r.DeviceMAC = s.Text(3);
  r.DeviceType = s.Text(4);
  r.State = StateFromText(s.Text(5));
  r.Requested = s.Int(6);
  r.Expires = s.Int(7);
  r.Decided = s.Int(8);
  r.Remote = s.Text(9);
  return r;
}

TDeviceReport ReadReport(const Stmt &s)
{
  TDeviceReport r;
  // Reads the eleven columns in the order of the SELECT lists in DeviceReports and LatestReports.
  r.Received = s.Text(0);
  r.Page = s.Text(1);
  r.Remote = s.Text(2);
  r.Device = s.Text(3);
  r.Mac = s.Text(4);
  r.UserName = s.Text(5);
  r.Audits = static_cast<int>(s.Int(6));
  r.Version = s.Text(7);
  r.OS = s.Text(8);
  r.PublicIP = s.Text(9);
  r.Corporation = s.Text(10);
  return r;
}

// A transaction that rolls back unless committed.
class Transaction {
public:
  explicit Transaction(sqlite3 *db) : fDb(db)
  {
    // BEGIN IMMEDIATE takes the write lock at once, so a conflicting writer waits here under the
    // busy timeout instead of failing halfway through.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      throw TServerStoreError(std::string("database: ") + sqlite3_errmsg(db));
  }
  ~Transaction()
  {
    // Any exit before Commit, whether an early return or an exception, rolls back. The ROLLBACK
    // result is ignored so the destructor never throws.
    if (!fDone)
      sqlite3_exec(fDb, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit()
  {
    if (sqlite3_exec(fDb, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      throw TServerStoreError(std::string("database: ") + sqlite3_errmsg(fDb));
    // Set only after a successful COMMIT, so a failed commit is still rolled back on destruction.
    fDone = true;
  }

private:
  sqlite3 *fDb;
  bool fDone = false;
};

} // namespace

QString DeviceStateName(TDeviceState s)
{
  // These names are both the state column's values and the literals in the SQL below;
  // StateFromText maps them back.
  switch (s) {
  case TDeviceState::Pending: return QStringLiteral("pending");
  case TDeviceState::Approved: return QStringLiteral("approved");
  case TDeviceState::Active: return QStringLiteral("active");
  case TDeviceState::Denied: return QStringLiteral("denied");
  case TDeviceState::Expired: return QStringLiteral("expired");
  case TDeviceState::Revoked: return QStringLiteral("revoked");
  }
  return QString();
}

TServerStore::TServerStore(const QString &dataDir, TStoreOpening opening)
{
  fPath = QDir(dataDir).absoluteFilePath(QStringLiteral("pelmo-server.sqlite"));
  // Whether the file exists decides the opening. Existing refuses a folder without it and opens
  // without SQLITE_OPEN_CREATE; the other openings create the folder and file when missing.
  fCreated = !QFile::exists(fPath);
  if (fCreated && opening == TStoreOpening::Existing)
    throw TServerStoreError("no organisation in " + QDir(dataDir).absolutePath().toStdString() +
                            " (it holds no pelmo-server.sqlite): check --data, or start the server on a new "
                            "folder first");
  if (fCreated && !QDir().mkpath(dataDir))
    throw TServerStoreError("cannot create the data folder " + dataDir.toStdString());
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX |
                    (opening == TStoreOpening::Existing ? 0 : SQLITE_OPEN_CREATE);
  if (sqlite3_open_v2(fPath.toUtf8().constData(), &fDb, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even on failure, which must be closed after its
    // message is read. A null handle means none could be allocated.
    const std::string msg = fDb ? sqlite3_errmsg(fDb) : "out of memory";
    sqlite3_close(fDb);
    fDb = nullptr;
    throw TServerStoreError("cannot open " + fPath.toStdString() + ": " + msg);
  }
  // Waits up to 10 s for another connection's lock before a statement reports busy.
  sqlite3_busy_timeout(fDb, 10000);
  try {
    // WAL lets readers on other connections go on while one writes. foreign_keys turns on the ON
    // DELETE CASCADE of observations and transactions.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA foreign_keys=ON");
    CreateSchema(opening);
  } catch (...) {
    // A destructor does not run when a constructor throws, so the handle is closed here.
    sqlite3_close(fDb);
    fDb = nullptr;
    throw;
  }
}

TServerStore::~TServerStore()
{
  if (fDb)
    sqlite3_close(fDb);
}

void TServerStore::Exec(const char *sql)
{
  char *err = nullptr;
  if (sqlite3_exec(fDb, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string msg = err ? err : "error";
    sqlite3_free(err);
    throw TServerStoreError("database: " + msg);
  }
}

void TServerStore::CreateSchema(TStoreOpening opening)
{
  // Table creation, seeding and migration run in one transaction, so a failure leaves the file as
  // it was.
  std::lock_guard lock(fMutex);
  Transaction tx(fDb);
  Exec(R"(
CREATE TABLE IF NOT EXISTS organisation(name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS audits(
  id INTEGER PRIMARY KEY,
  identity TEXT NOT NULL UNIQUE,
  received TEXT NOT NULL, submitted_by TEXT NOT NULL,
  has_header INTEGER NOT NULL,
  session_name TEXT NOT NULL, observer_id INTEGER NOT NULL,
  os TEXT, version TEXT, audit_id INTEGER, comment TEXT,
  pca_id INTEGER, pca_name TEXT, facility TEXT,
  created REAL, completed REAL, sync_time REAL, elapsed TEXT,
  compliance REAL, pass INTEGER, total INTEGER,
  latitude REAL, longitude REAL,
  raw BLOB NOT NULL,
  audit_key TEXT, digest TEXT, upload_version INTEGER NOT NULL DEFAULT 1,
  observer_mismatch INTEGER NOT NULL DEFAULT 0,
  cells INTEGER NOT NULL DEFAULT 0, transaction_count INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS observations(
  audit INTEGER NOT NULL REFERENCES audits(id) ON DELETE CASCADE,
  cell TEXT NOT NULL, provider INTEGER, slot INTEGER, hcp INTEGER, letter INTEGER,
  bef_pat INTEGER, bef_asp INTEGER, aft_pat INTEGER, aft_bfl INTEGER, aft_tps INTEGER,
  timer_start REAL, timer_end REAL,
  rub INTEGER, wash INTEGER, missed INTEGER,
  gloves INTEGER, nails INTEGER, bracelets INTEGER, rings INTEGER,
  session_start REAL, last_modified REAL, note TEXT, scratch_pad TEXT,
  PRIMARY KEY(audit, cell));
CREATE TABLE IF NOT EXISTS transactions(
  audit INTEGER NOT NULL REFERENCES audits(id) ON DELETE CASCADE,
  idx INTEGER NOT NULL, page INTEGER, item INTEGER, action INTEGER, setting TEXT, time REAL,
  PRIMARY KEY(audit, idx));
CREATE TABLE IF NOT EXISTS device_requests(
  device_id INTEGER PRIMARY KEY,
  code TEXT NOT NULL, code_key TEXT NOT NULL,
  device_name TEXT, device_mac TEXT, device_type TEXT,
  state TEXT NOT NULL, requested INTEGER NOT NULL, expires INTEGER NOT NULL,
  decided INTEGER NOT NULL DEFAULT 0, remote TEXT);
CREATE INDEX IF NOT EXISTS device_requests_code ON device_requests(code_key);
CREATE TABLE IF NOT EXISTS tokens(
  digest TEXT PRIMARY KEY,
  device_id INTEGER NOT NULL REFERENCES device_requests(device_id),
  kind TEXT NOT NULL, issued INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS unit_received(pca_id INTEGER PRIMARY KEY, observations INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS reports(
  id INTEGER PRIMARY KEY, received TEXT NOT NULL, page TEXT NOT NULL, remote TEXT,
  device TEXT, mac TEXT, username TEXT, audits INTEGER, version TEXT, os TEXT,
  publicip TEXT, corporation TEXT, query TEXT, device_key TEXT);
)");
  bool seeded = false;
  {
    Stmt s(fDb, "SELECT 1 FROM organisation WHERE name='configuration'");
    seeded = s.Step();
  }
  // Seeding happens only when there is no configuration row. The configuration is empty, or the
  // demo one for CreateDemo, and corporation starts at 1.
  if (!seeded) {
    // a new organisation is empty unless the demo one was asked for
    const QString configuration = opening == TStoreOpening::CreateDemo ? DemoConfiguration() : QString();
    Stmt(fDb, "INSERT INTO organisation(name, value) VALUES('configuration', ?)").Bind(1, configuration).Run();
    Stmt(fDb, "INSERT OR IGNORE INTO organisation(name, value) VALUES('corporation', '1')").Run();
  }
  Migrate();
  tx.Commit();
}

// Brings a database written by an earlier version up to date (inside the
// schema transaction): the audits get their identity, digest, version and
// counts from their raw bytes, and the per-unit received counts their table
// (each audit counted once).
void TServerStore::Migrate()
{
  // A new database reads user_version 0 and runs every step. Its CREATE statements already hold
  // the newer columns, so those steps only fill values and add indexes.
  qint64 version = 0;
  {
    Stmt s(fDb, "PRAGMA user_version");
    if (s.Step())
      version = s.Int(0);
  }
  if (version < 2)
    MigrateAudits();
  if (version < 3) {
    // reports are kept per device
    bool keyed = false;
    {
      Stmt s(fDb, "PRAGMA table_info(reports)");
      while (s.Step())
        keyed = keyed || s.Text(1) == QLatin1String("device_key");
    }
    if (!keyed)
      Exec("ALTER TABLE reports ADD COLUMN device_key TEXT");
    // Existing reports get their device name in lower case as the key, or an empty key for none,
    // matching what RecordReport writes.
    Exec("UPDATE reports SET device_key=lower(COALESCE(device, '')) WHERE device_key IS NULL");
    Exec("CREATE INDEX IF NOT EXISTS reports_device ON reports(device_key, id)");
  }
  if (version < 4) {
    CountReceived();
    // Versions 2 and 3 are never written on their own; once all steps have run, the database is
    // marked 4.
    Exec("PRAGMA user_version=4");
  }
}

void TServerStore::MigrateAudits()
{
  QStringList columns;
  {
    Stmt s(fDb, "PRAGMA table_info(audits)");
    while (s.Step())
      columns << s.Text(1);
  }
  for (const char *column : {"audit_key TEXT", "digest TEXT", "upload_version INTEGER NOT NULL DEFAULT 1",
                             "observer_mismatch INTEGER NOT NULL DEFAULT 0", "cells INTEGER NOT NULL DEFAULT 0",
                             "transaction_count INTEGER NOT NULL DEFAULT 0"}) {
    // Compares by the first word of each definition, the column name, so a rerun adds only the
    // columns still missing.
    const QString name = QString::fromLatin1(column).section(QLatin1Char(' '), 0, 0);
    if (!columns.contains(name))
      Exec((std::string("ALTER TABLE audits ADD COLUMN ") + column).c_str());
  }
  std::vector<qint64> rows;
  {
    // Audits without a digest get their fingerprint recomputed from the raw bytes. If the row is
    // gone, an empty array is fingerprinted.
    Stmt s(fDb, "SELECT id FROM audits WHERE digest IS NULL");
    while (s.Step())
      rows.push_back(s.Int(0));
  }
  Stmt raw(fDb, "SELECT raw FROM audits WHERE id=?");
  // ?4 appears three times, so one binding sets both the row and its two counts.
  Stmt update(fDb, "UPDATE audits SET identity=?1, audit_key=?2, digest=?3, "
                   "cells=(SELECT COUNT(*) FROM observations WHERE audit=?4), "
                   "transaction_count=(SELECT COUNT(*) FROM transactions WHERE audit=?4) WHERE id=?4");
  for (const qint64 row : rows) {
    raw.Reset().Bind(1, row);
    const TSyncFingerprint f = FingerprintSyncFile(raw.Step() ? raw.Blob(0) : QByteArray());
    update.Reset().Bind(1, f.Identity()).Bind(2, f.AuditKey()).Bind(3, f.Digest).Bind(4, row).Run();
  }
  Exec("CREATE INDEX IF NOT EXISTS audits_key ON audits(audit_key)");
}

// The observations received per unit, counted afresh: each audit once, with its
// newest version (earlier versions of the store counted every version).
void TServerStore::CountReceived()
{
  // Recomputed from scratch: each unit gets the sum of total over the newest headered version of
  // each audit key.
  Exec("DELETE FROM unit_received");
  Exec("INSERT INTO unit_received(pca_id, observations) "
       "SELECT pca_id, SUM(total) FROM audits a WHERE has_header=1 AND NOT EXISTS "
       "(SELECT 1 FROM audits b WHERE b.audit_key=a.audit_key AND b.has_header=1 "
       "AND b.upload_version>a.upload_version) GROUP BY pca_id");
}

QString TServerStore::Configuration()
{
  std::lock_guard lock(fMutex);
  Stmt s(fDb, "SELECT value FROM organisation WHERE name='configuration'");
  return s.Step() ? s.Text(0) : QString();
}

void TServerStore::ReplaceConfiguration(const QString &configuration)
{
  std::lock_guard lock(fMutex);
  Stmt(fDb, "INSERT OR REPLACE INTO organisation(name, value) VALUES('configuration', ?)")
      .Bind(1, configuration)
      .Run();
  // Counts writes made through this connection, which data_version does not reflect.
  ++fConfigurationWrites;
}

std::pair<qint64, qint64> TServerStore::ChangeStamp()
{
  std::lock_guard lock(fMutex);
  Stmt s(fDb, "PRAGMA data_version");  // moves with every commit of another connection
  // A caller compares stamps: the pair changes when another connection commits or this one
  // replaces the configuration.
  return {s.Step() ? s.Int(0) : 0, fConfigurationWrites};
}

qint32 TServerStore::Corporation()
{
  std::lock_guard lock(fMutex);
  Stmt s(fDb, "SELECT value FROM organisation WHERE name='corporation'");
  // Stored as text, so a missing or non-numeric value gives 0.
  return s.Step() ? s.Text(0).toInt() : 0;
}

QMap<qint32, qint64> TServerStore::ReceivedByUnit()
{
  std::lock_guard lock(fMutex);
  QMap<qint32, qint64> map;
  Stmt s(fDb, "SELECT pca_id, observations FROM unit_received");
  while (s.Step())
    map.insert(static_cast<qint32>(s.Int(0)), s.Int(1));
  return map;
}

bool TServerStore::HasUpload(const QString &identity)
{
  std::lock_guard lock(fMutex);
  // An exact match on the fingerprint identity, the same check StoreUpload makes before storing.
  Stmt s(fDb, "SELECT 1 FROM audits WHERE identity=?");
  s.Bind(1, identity);
  return s.Step();
}

bool TServerStore::StoreAudit(const TReceivedAudit &audit, const QByteArray &raw, const QString &submittedBy)
{
  // True only when the upload was new; a repeated identity gives 0.
  return StoreUpload(audit, FingerprintSyncFile(raw), raw, submittedBy, false) > 0;
}

int TServerStore::StoreUpload(const TReceivedAudit &a, const TSyncFingerprint &f, const QByteArray &raw,
                              const QString &submittedBy, bool observerMismatch)
{
  // Returns 0 when the identity is already stored, writing nothing; otherwise it returns the
  // version given to this upload.
  const QString identity = f.Identity();
  std::lock_guard lock(fMutex);
  Transaction tx(fDb);
  {
    Stmt s(fDb, "SELECT 1 FROM audits WHERE identity=?");
    s.Bind(1, identity);
    // The early return leaves tx uncommitted, so its destructor rolls back.
    if (s.Step())
      return 0;
  }
  // the newest version so far: a new one takes its place in the received counts
  int version = 1;
  std::optional<std::pair<qint32, qint64>> replaced;  // its unit and observations
  // Only headered uploads are versioned by audit key; every other upload is stored as version 1.
  if (f.HasHeader) {
    // (SQLite takes the bare columns from the row holding the maximum)
    Stmt s(fDb, "SELECT MAX(upload_version), pca_id, total FROM audits WHERE audit_key=? AND has_header=1");
    s.Bind(1, f.AuditKey());
    if (s.Step() && s.Int(0) > 0) {
      version = static_cast<int>(s.Int(0)) + 1;
      replaced = std::make_pair(static_cast<qint32>(s.Int(1)), s.Int(2));
    }
  }
  Stmt ins(fDb, "INSERT INTO audits(identity, received, submitted_by, has_header, session_name, observer_id, os, "
                "version, audit_id, comment, pca_id, pca_name, facility, created, completed, sync_time, elapsed, "
                "compliance, pass, total, latitude, longitude, raw, audit_key, digest, upload_version, "
                "observer_mismatch, cells, transaction_count) "
                "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  // Binds parameters 1 to 22 in column order; the remaining seven are bound by number afterwards.
  ins.Values(identity, NowIso(), submittedBy, a.HasHeader, a.Name, a.ObserverID, a.OS, a.Version, a.AuditID,
             a.Comment, a.PCA, a.PCAName, a.Facility, a.Created, a.Completed, a.SyncTime, a.ElapsedTime,
             a.Compliance, a.Pass, a.Total, a.Latitude, a.Longitude);
  ins.BindBlob(23, raw);
  ins.Bind(24, f.AuditKey()).Bind(25, f.Digest).Bind(26, version).Bind(27, observerMismatch);
  ins.Bind(28, static_cast<qint64>(a.Observations.size())).Bind(29, static_cast<qint64>(a.Transactions.size()));
  ins.Run();
  // Read straight after the audit insert, before any other insert can change it. This row id links
  // the observations and transactions.
  const qint64 row = sqlite3_last_insert_rowid(fDb);
  if (a.HasHeader) {
    // each audit counts once, with its newest version
    Stmt add(fDb, "INSERT INTO unit_received(pca_id, observations) VALUES(?, ?) "
                  "ON CONFLICT(pca_id) DO UPDATE SET observations = observations + excluded.observations");
    // The previous newest version's total is taken from its unit, and the new total is added to
    // a.PCA. Example: version 2 on unit 7 with total 12, then an upload with total 15 on unit 7,
    // becomes version 3 and changes unit 7 by a net +3.
    if (replaced)
      add.Bind(1, replaced->first).Bind(2, -replaced->second).Run();
    add.Reset().Bind(1, a.PCA).Bind(2, static_cast<qint64>(a.Total)).Run();
  }

  Stmt obs(fDb, "INSERT INTO observations(audit, cell, provider, slot, hcp, letter, bef_pat, bef_asp, aft_pat, "
                "aft_bfl, aft_tps, timer_start, timer_end, rub, wash, missed, gloves, nails, bracelets, rings, "
                "session_start, last_modified, note, scratch_pad) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  // A plain INSERT: a repeated cell within one audit violates the primary key, throws and rolls
  // back the whole upload.
  for (const TReceivedObservation &o : a.Observations) {
    Stmt &s = obs.Reset();
    s.Values(row, o.Cell, o.Provider, o.Slot, o.HCP, o.Letter, o.BefPat, o.BefAsp, o.AftPat, o.AftBfl, o.AftTps,
             o.TimerStart, o.TimerEnd, o.Rub, o.Wash, o.Missed, o.Gloves, o.Nails, o.Bracelets, o.Rings,
             o.SessionStart, o.LastModified, o.Note, o.ScratchPad)
        .Run();
  }
  Stmt trans(fDb, "INSERT OR REPLACE INTO transactions(audit, idx, page, item, action, setting, time) "
                  "VALUES(?,?,?,?,?,?,?)");
  // Uses INSERT OR REPLACE, so a repeated transaction index keeps the later entry.
  for (const TReceivedTransaction &t : a.Transactions) {
    Stmt &s = trans.Reset();
    s.Bind(1, row).Bind(2, t.Index).Bind(3, t.Page).Bind(4, t.Item).Bind(5, t.Action).Bind(6, t.Setting);
    s.Bind(7, t.Time).Run();
  }
  tx.Commit();
  return version;
}

std::vector<TStoredAudit> TServerStore::Audits()
{
  std::lock_guard lock(fMutex);
  std::vector<TStoredAudit> list;
  // The window count gives each headered row the number of stored versions of its audit key; a row
  // without a header counts 1.
  Stmt s(fDb, "SELECT id, received, submitted_by, session_name, observer_id, pca_id, pca_name, facility, "
              "compliance, pass, total, cells, transaction_count, upload_version, observer_mismatch, "
              "CASE WHEN has_header=1 THEN COUNT(*) OVER (PARTITION BY has_header, audit_key) ELSE 1 END "
              "FROM audits ORDER BY id");
  while (s.Step()) {
    TStoredAudit a;
    a.Row = s.Int(0);
    a.Received = s.Text(1);
    a.SubmittedBy = s.Text(2);
    a.Name = s.Text(3);
    a.ObserverID = static_cast<qint32>(s.Int(4));
    a.PCA = static_cast<qint32>(s.Int(5));
    a.PCAName = s.Text(6);
    a.Facility = s.Text(7);
    a.Compliance = s.Real(8);
    a.Pass = static_cast<int>(s.Int(9));
    a.Total = static_cast<int>(s.Int(10));
    a.Observations = static_cast<int>(s.Int(11));
    a.Transactions = static_cast<int>(s.Int(12));
    a.Version = static_cast<int>(s.Int(13));
    a.ObserverMismatch = s.Int(14) != 0;
    a.Versions = static_cast<int>(s.Int(15));
    list.push_back(a);
  }
  return list;
}

QByteArray TServerStore::AuditRaw(qint64 row)
{
  std::lock_guard lock(fMutex);
  Stmt s(fDb, "SELECT raw FROM audits WHERE id=?");
  s.Bind(1, row);
  return s.Step() ? s.Blob(0) : QByteArray();
}

std::vector<TReceivedObservation> TServerStore::AuditObservations(qint64 row)
{
  std::lock_guard lock(fMutex);
  std::vector<TReceivedObservation> list;
  Stmt s(fDb, "SELECT cell, provider, slot, hcp, letter, bef_pat, bef_asp, aft_pat, aft_bfl, aft_tps, timer_start, "
              "timer_end, rub, wash, missed, gloves, nails, bracelets, rings, session_start, last_modified, note, "
              "scratch_pad FROM observations WHERE audit=? ORDER BY provider, slot");
  s.Bind(1, row);
  while (s.Step()) {
    TReceivedObservation o;
    // c advances with each read, so the fields must stay in the SELECT's order.
    int c = 0;
    o.Cell = s.Text(c++);
    o.Provider = static_cast<int>(s.Int(c++));
    o.Slot = static_cast<int>(s.Int(c++));
    o.HCP = static_cast<int>(s.Int(c++));
    o.Letter = static_cast<int>(s.Int(c++));
    o.BefPat = s.Int(c++);
    o.BefAsp = s.Int(c++);
    o.AftPat = s.Int(c++);
    o.AftBfl = s.Int(c++);
    o.AftTps = s.Int(c++);
    o.TimerStart = s.Real(c++);
    o.TimerEnd = s.Real(c++);
    o.Rub = s.Int(c++);
    o.Wash = s.Int(c++);
    o.Missed = s.Int(c++);
    o.Gloves = s.Int(c++);
    o.Nails = s.Int(c++);
    o.Bracelets = s.Int(c++);
    o.Rings = s.Int(c++);
    o.SessionStart = s.Real(c++);
    o.LastModified = s.Real(c++);
    o.Note = s.Text(c++);
    o.ScratchPad = s.Text(c++);
    list.push_back(o);
  }
  return list;
}

std::vector<TReceivedTransaction> TServerStore::AuditTransactions(qint64 row)
{
  std::lock_guard lock(fMutex);
  std::vector<TReceivedTransaction> list;
  Stmt s(fDb, "SELECT idx, page, item, action, setting, time FROM transactions WHERE audit=? ORDER BY idx");
  s.Bind(1, row);
  while (s.Step()) {
    TReceivedTransaction t;
    t.Index = static_cast<int>(s.Int(0));
    t.Page = static_cast<int>(s.Int(1));
    t.Item = static_cast<int>(s.Int(2));
    t.Action = static_cast<int>(s.Int(3));
    t.Setting = s.Text(4);
    t.Time = s.Real(5);
    list.push_back(t);
  }
  return list;
}

QString TServerStore::NormaliseCode(const QString &code)
{
  QString key;
  // Keeps only letters and digits, in upper case, so "bcdf-2345" and "BCDF 2345" give the same
  // key.
  for (QChar c : code)
    if (c.isLetterOrNumber())
      key += c.toUpper();
  return key;
}

TDeviceRequest TServerStore::CreateDeviceRequest(const QString &name, const QString &mac, const QString &type,
                                                 const QString &remote, qint64 lifetimeSeconds)
{
  std::lock_guard lock(fMutex);
  Transaction tx(fDb);
  TDeviceRequest r;
  // Texts are cut to kReportTextLength before they are stored.
  r.DeviceName = name.left(kReportTextLength);
  r.DeviceMAC = mac.left(kReportTextLength);
  r.DeviceType = type.left(kReportTextLength);
  r.Remote = remote.left(kReportTextLength);
  r.Requested = NowSecs();
  // Purges pending or expired requests whose expiry is more than a day past, so their codes and
  // IDs can be drawn again.
  Stmt(fDb, "DELETE FROM device_requests WHERE state IN ('pending', 'expired') AND expires < ?")
      .Bind(1, r.Requested - 86400)
      .Run();
  r.Expires = r.Requested + lifetimeSeconds;
  // Retries until the ID is used by no request and the code by no pending one. IDs are drawn from
  // 1000000 up to, but not including, 2147483647.
  for (;;) {
    // a number that cannot be guessed from the previous one, and an unused code
    r.DeviceID = static_cast<qint32>(QRandomGenerator::system()->bounded(1000000, 2147483647));
    r.Code = NewCode();
    Stmt s(fDb, "SELECT 1 FROM device_requests WHERE device_id=? OR (code_key=? AND state='pending')");
    s.Bind(1, r.DeviceID).Bind(2, NormaliseCode(r.Code));
    if (!s.Step())
      break;
  }
  Stmt ins(fDb, "INSERT INTO device_requests(device_id, code, code_key, device_name, device_mac, device_type, "
                "state, requested, expires, remote) VALUES(?,?,?,?,?,?,'pending',?,?,?)");
  ins.Values(r.DeviceID, r.Code, NormaliseCode(r.Code), r.DeviceName, r.DeviceMAC, r.DeviceType, r.Requested,
             r.Expires, r.Remote)
      .Run();
  tx.Commit();
  return r;
}

int TServerStore::PendingRequestsFrom(const QString &remote)
{
  std::lock_guard lock(fMutex);
  Stmt s(fDb, "SELECT COUNT(*) FROM device_requests WHERE remote=? AND state='pending' AND expires>?");
  // remote is cut as CreateDeviceRequest cuts it, so it matches the stored value. Only requests
  // still within their lifetime count.
  s.Bind(1, remote.left(kReportTextLength)).Bind(2, NowSecs());
  return s.Step() ? static_cast<int>(s.Int(0)) : 0;
}

std::optional<TDeviceRequest> TServerStore::DeviceRequest(qint32 deviceID)
{
  std::lock_guard lock(fMutex);
  Stmt s(fDb, (std::string("SELECT ") + kRequestColumns + " FROM device_requests WHERE device_id=?").c_str());
  s.Bind(1, deviceID);
  if (!s.Step())
    return std::nullopt;
  return ReadRequest(s);
}

std::optional<TDeviceRequest> TServerStore::DeviceRequestByCode(const QString &code)
{
  std::lock_guard lock(fMutex);
  // the newest request with that code (an old one may have ended long ago)
  Stmt s(fDb, (std::string("SELECT ") + kRequestColumns +
               " FROM device_requests WHERE code_key=? ORDER BY requested DESC, rowid DESC LIMIT 1")
                  .c_str());
  // Ties on requested are broken by rowid.
  s.Bind(1, NormaliseCode(code));
  if (!s.Step())
    return std::nullopt;
  return ReadRequest(s);
}

std::vector<TDeviceRequest> TServerStore::DeviceRequests()
{
  std::lock_guard lock(fMutex);
  // show pending requests past their lifetime as expired
  Stmt(fDb, "UPDATE device_requests SET state='expired' WHERE state='pending' AND expires<=?").Bind(1, NowSecs()).Run();
  std::vector<TDeviceRequest> list;
  // Ordered by request time, with rowid breaking ties.
  Stmt s(fDb, (std::string("SELECT ") + kRequestColumns + " FROM device_requests ORDER BY requested, rowid").c_str());
  while (s.Step())
    list.push_back(ReadRequest(s));
  return list;
}

TDeviceState TServerStore::Refresh(qint32 deviceID)
{
  std::lock_guard lock(fMutex);
  // Expires a pending request whose time has passed, then returns the stored state. An unknown ID
  // reads as Expired.
  Stmt(fDb, "UPDATE device_requests SET state='expired' WHERE device_id=? AND state='pending' AND expires<=?")
      .Bind(1, deviceID)
      .Bind(2, NowSecs())
      .Run();
  Stmt s(fDb, "SELECT state FROM device_requests WHERE device_id=?");
  s.Bind(1, deviceID);
  return s.Step() ? StateFromText(s.Text(0)) : TDeviceState::Expired;
}

bool TServerStore::Approve(qint32 deviceID)
{
  std::lock_guard lock(fMutex);
  // Only a pending request within its lifetime is approved. The state condition in the UPDATE and
  // the changes check make the result reflect the row actually changed.
  if (Refresh(deviceID) != TDeviceState::Pending)
    return false;
  Stmt(fDb, "UPDATE device_requests SET state='approved', decided=? WHERE device_id=? AND state='pending'")
      .Bind(1, NowSecs())
      .Bind(2, deviceID)
      .Run();
  return sqlite3_changes(fDb) == 1;
}

bool TServerStore::Deny(qint32 deviceID)
{
  std::lock_guard lock(fMutex);
  // Follows the same rule as Approve, ending in denied.
  if (Refresh(deviceID) != TDeviceState::Pending)
    return false;
  Stmt(fDb, "UPDATE device_requests SET state='denied', decided=? WHERE device_id=? AND state='pending'")
      .Bind(1, NowSecs())
      .Bind(2, deviceID)
      .Run();
  return sqlite3_changes(fDb) == 1;
}

bool TServerStore::Revoke(qint32 deviceID)
{
  std::lock_guard lock(fMutex);
  Transaction tx(fDb);
  // Only approved or active requests become revoked, but the device's tokens are deleted in every
  // case. The result tells whether the state changed.
  Stmt(fDb, "UPDATE device_requests SET state='revoked', decided=? WHERE device_id=? AND state IN "
            "('approved','active')")
      .Bind(1, NowSecs())
      .Bind(2, deviceID)
      .Run();
  const bool changed = sqlite3_changes(fDb) == 1;
  Stmt(fDb, "DELETE FROM tokens WHERE device_id=?").Bind(1, deviceID).Run();
  tx.Commit();
  return changed;
}

TIssuedTokens TServerStore::IssueTokens(qint32 deviceID)
{
  // Relies on its caller for fMutex and the transaction, as DeliverTokens and RefreshTokens
  // provide. Deleting the device's earlier tokens first leaves one access and one refresh token
  // per device, and the previous pair stops working.
  Stmt(fDb, "DELETE FROM tokens WHERE device_id=?").Bind(1, deviceID).Run();
  TIssuedTokens t;
  t.AccessToken = NewToken();
  t.RefreshToken = NewToken();
  const qint64 now = NowSecs();
  // Only the digests are stored; the plain tokens exist only in the returned value.
  Stmt(fDb, "INSERT INTO tokens(digest, device_id, kind, issued) VALUES(?,?,'access',?)")
      .Bind(1, TokenDigest(t.AccessToken)).Bind(2, deviceID).Bind(3, now).Run();
  Stmt(fDb, "INSERT INTO tokens(digest, device_id, kind, issued) VALUES(?,?,'refresh',?)")
      .Bind(1, TokenDigest(t.RefreshToken)).Bind(2, deviceID).Bind(3, now).Run();
  return t;
}

std::optional<TIssuedTokens> TServerStore::DeliverTokens(qint32 deviceID)
{
  std::lock_guard lock(fMutex);
  Transaction tx(fDb);
  // The step from approved to active succeeds once per approval, so a second call gets no tokens
  // and the transaction rolls back.
  Stmt(fDb, "UPDATE device_requests SET state='active' WHERE device_id=? AND state='approved'").Bind(1, deviceID).Run();
  if (sqlite3_changes(fDb) != 1)
    return std::nullopt;
  TIssuedTokens t = IssueTokens(deviceID);
  tx.Commit();
  return t;
}

std::optional<std::pair<qint32, TIssuedTokens>> TServerStore::RefreshTokens(const QString &refreshToken)
{
  // An empty token is refused before hashing.
  if (refreshToken.isEmpty())
    return std::nullopt;
  std::lock_guard lock(fMutex);
  Transaction tx(fDb);
  // Accepts only a refresh token whose device is still active.
  Stmt s(fDb, "SELECT t.device_id FROM tokens t JOIN device_requests d ON d.device_id=t.device_id "
              "WHERE t.digest=? AND t.kind='refresh' AND d.state='active'");
  s.Bind(1, TokenDigest(refreshToken));
  if (!s.Step())
    return std::nullopt;
  const qint32 device = static_cast<qint32>(s.Int(0));
  // Issuing deletes the presented refresh token along with the access token, so each refresh token
  // works once.
  TIssuedTokens t = IssueTokens(device);
  tx.Commit();
  return std::make_pair(device, t);
}

std::optional<qint32> TServerStore::DeviceForAccessToken(const QString &accessToken)
{
  if (accessToken.isEmpty())
    return std::nullopt;
  std::lock_guard lock(fMutex);
  // Only access tokens of active devices identify a device.
  Stmt s(fDb, "SELECT t.device_id FROM tokens t JOIN device_requests d ON d.device_id=t.device_id "
              "WHERE t.digest=? AND t.kind='access' AND d.state='active'");
  s.Bind(1, TokenDigest(accessToken));
  if (!s.Step())
    return std::nullopt;
  return static_cast<qint32>(s.Int(0));
}

void TServerStore::SetReportLimits(int perDevice, int total)
{
  std::lock_guard lock(fMutex);
  // Keeps at least one report per device and in total.
  fReportsPerDevice = std::max(1, perDevice);
  fReportsTotal = std::max(1, total);
}

void TServerStore::RecordReport(const TDeviceReport &r, const QString &query)
{
  const auto cut = [](const QString &text) { return text.left(kReportTextLength); };
  // The key is the cut device name in lower case, so names differing only in case share one
  // history.
  const QString device = cut(r.Device);
  std::lock_guard lock(fMutex);
  Transaction tx(fDb);
  Stmt s(fDb, "INSERT INTO reports(received, page, remote, device, mac, username, audits, version, os, publicip, "
              "corporation, query, device_key) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
  s.Values(NowIso(), cut(r.Page), cut(r.Remote), device, cut(r.Mac), cut(r.UserName), r.Audits, cut(r.Version),
           cut(r.OS), cut(r.PublicIP), cut(r.Corporation), query.left(kReportQueryLength), device.toLower());
  s.Run();
  // the device's latest reports, and no more than the total of all
  Stmt(fDb, "DELETE FROM reports WHERE device_key=?1 AND id NOT IN "
            "(SELECT id FROM reports WHERE device_key=?1 ORDER BY id DESC LIMIT ?2)")
      .Bind(1, device.toLower())
      .Bind(2, fReportsPerDevice)
      .Run();
  // Keeps only ids within fReportsTotal of the highest. With 1000 and a highest id of 5000, ids up
  // to 4000 are deleted, leaving at most 1000 rows.
  Stmt(fDb, "DELETE FROM reports WHERE id <= (SELECT MAX(id) FROM reports) - ?").Bind(1, fReportsTotal).Run();
  tx.Commit();
}

std::vector<TDeviceReport> TServerStore::DeviceReports(const QString &device)
{
  std::lock_guard lock(fMutex);
  Stmt s(fDb, "SELECT received, page, remote, device, mac, username, audits, version, os, publicip, corporation "
              "FROM reports WHERE device_key=? ORDER BY id DESC");
  // The device name is normalised as RecordReport does; results come newest first.
  s.Bind(1, device.left(kReportTextLength).toLower());
  std::vector<TDeviceReport> list;
  while (s.Step())
    list.push_back(ReadReport(s));
  return list;
}

std::vector<TDeviceReport> TServerStore::LatestReports()
{
  std::lock_guard lock(fMutex);
  std::vector<TDeviceReport> list;
  Stmt s(fDb, "SELECT received, page, remote, device, mac, username, audits, version, os, publicip, corporation "
              "FROM reports WHERE id IN (SELECT MAX(id) FROM reports GROUP BY device_key) ORDER BY id");
  while (s.Step())
    list.push_back(ReadReport(s));
  return list;
}
