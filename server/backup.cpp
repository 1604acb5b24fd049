// backup FILE and restore FILE: SQLite's online backup, so a copy taken while
// the server serves is one consistent state of the database.
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <sqlite3.h>
#include <thread>
#include "server/admincli.h"
#include "server/admincommandtable.h"
#include "server/serverstore.h"

namespace {

int Refused(const TAdminOutput &out, const QString &why)
{
  out.Err(QStringLiteral("pelmo-server: ") + why);
  return 1;
}

// Copies every page of from's main database into to's; waits while another
// connection holds a lock. Returns the SQLite result code.
int CopyDatabase(sqlite3 *from, sqlite3 *to)
{
  sqlite3_backup *b = sqlite3_backup_init(to, "main", from, "main");
  if (!b)
    return sqlite3_errcode(to);
  int rc = SQLITE_OK;
  for (int tries = 0; tries < 200; ++tries) {
    rc = sqlite3_backup_step(b, -1);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const int finish = sqlite3_backup_finish(b);
  return rc == SQLITE_DONE ? finish : rc;
}

// One number from a query; -1 when the query fails.
qint64 Count(sqlite3 *db, const char *sql)
{
  sqlite3_stmt *s = nullptr;
  qint64 n = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return n;
}

bool QuickCheckPasses(sqlite3 *db)
{
  sqlite3_stmt *s = nullptr;
  bool ok = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
            qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)), "ok") == 0;
  sqlite3_finalize(s);
  return ok;
}

struct TOpenDb {
  sqlite3 *Db = nullptr;
  ~TOpenDb() { sqlite3_close(Db); }
};

// Writes the database file path with copy(sqlite3 *target) (a CopyDatabase into
// it): beside it first, renamed over it when whole, so a failed copy leaves
// whatever was there. Returns an empty text, or why it failed.
template <typename F>
QString WriteDatabaseFile(const QString &path, F &&copy)
{
  const QString partial = path + QStringLiteral(".partial");
  QFile::remove(partial);
  int rc = SQLITE_OK;
  {
    TOpenDb target;
    rc = sqlite3_open_v2(partial.toUtf8().constData(), &target.Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                         nullptr);
    if (rc == SQLITE_OK)
      rc = copy(target.Db);
    if (rc == SQLITE_OK)
      rc = sqlite3_exec(target.Db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  }
  QString why;
  if (rc != SQLITE_OK)
    why = QString::fromUtf8(sqlite3_errstr(rc));
  else if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
    why = QStringLiteral("cannot rename the finished copy");
  if (!why.isEmpty())
    QFile::remove(partial);
  return why;
}

} // namespace

int BackupCommand(TServerStore &store, const QStringList &args, const TAdminOutput &out)
{
  QCommandLineParser p;
  int code = 0;
  if (!ParseCommandLine(p, QStringLiteral("backup"), args, out, 1, 1, &code))
    return code;
  const QString path = QFileInfo(p.positionalArguments().constFirst()).absoluteFilePath();
  if (path == QFileInfo(store.DatabasePath()).absoluteFilePath())
    return Refused(out, QStringLiteral("the backup cannot replace the database itself"));
  // a failed backup leaves the old file
  const QString why = WriteDatabaseFile(
      path, [&](sqlite3 *target) { return store.WithDatabase([&](sqlite3 *db) { return CopyDatabase(db, target); }); });
  if (!why.isEmpty())
    return Refused(out, QStringLiteral("backup to %1 failed: %2").arg(path, why));
  out.Out(QStringLiteral("Backup written to %1").arg(path));
  return 0;
}

namespace {

// Copies the backup into a new database DIR/pelmo-server.sqlite (written beside
// it and renamed into place when whole), then opens it once so it is brought up
// to date. Whatever fails, the folder is left as it was (a folder this made is
// removed again). Returns an empty text, or why it failed.
QString RestoreIntoNewFolder(sqlite3 *source, const QString &dataDir)
{
  const QDir dir(dataDir);
  const bool madeFolder = !dir.exists();
  if (madeFolder && !QDir().mkpath(dataDir))
    return QStringLiteral("cannot create the data folder %1").arg(dataDir);
  const QString database = dir.absoluteFilePath(QStringLiteral("pelmo-server.sqlite"));
  QString why = WriteDatabaseFile(database, [&](sqlite3 *target) { return CopyDatabase(source, target); });
  if (why.isEmpty()) {
    try {
      TServerStore store(dataDir);
    } catch (const std::exception &e) {
      why = QString::fromUtf8(e.what());
    }
  }
  if (!why.isEmpty()) {
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
      QFile::remove(database + QLatin1String(suffix));
    if (madeFolder)
      QDir().rmdir(dataDir);
  }
  return why;
}

} // namespace

int RestoreCommand(const QString &dataDir, const QStringList &args, const TAdminOutput &out)
{
  QCommandLineParser p;
  int code = 0;
  if (!ParseCommandLine(p, QStringLiteral("restore"), args, out, 1, 1, &code))
    return code;
  const QString path = p.positionalArguments().constFirst();
  if (!QFileInfo(path).isFile())
    return Refused(out, QStringLiteral("no backup file %1").arg(path));
  TOpenDb source;
  if (sqlite3_open_v2(path.toUtf8().constData(), &source.Db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return Refused(out, QStringLiteral("cannot open %1").arg(path));
  // a backup of this server holds the organisation's configuration and the audit
  // tables; it is checked before the data folder is touched
  const qint64 configured = Count(source.Db, "SELECT COUNT(*) FROM organisation WHERE name='configuration'");
  const qint64 audits = Count(source.Db, "SELECT COUNT(*) FROM audits");
  const qint64 devices = Count(source.Db, "SELECT COUNT(*) FROM device_requests");
  if (configured != 1 || audits < 0 || devices < 0 || !QuickCheckPasses(source.Db))
    return Refused(out, QStringLiteral("%1 is not a pelmo-server backup; nothing changed").arg(path));
  const QString database = QDir(dataDir).absoluteFilePath(QStringLiteral("pelmo-server.sqlite"));
  if (!QFile::exists(database)) {
    // a lost server comes back in a new folder
    const QString why = RestoreIntoNewFolder(source.Db, dataDir);
    if (!why.isEmpty())
      return Refused(out, QStringLiteral("restore from %1 failed: %2; nothing changed").arg(path, why));
  } else {
    // the organisation's own database, in one transaction: a running server
    // serves the restored state at once, and a failed copy changes nothing
    TServerStore store(dataDir);
    const int rc = store.WithDatabase([&](sqlite3 *db) { return CopyDatabase(source.Db, db); });
    if (rc != SQLITE_OK)
      return Refused(out, QStringLiteral("restore from %1 failed: %2").arg(path, QString::fromUtf8(sqlite3_errstr(rc))));
  }
  out.Out(QStringLiteral("Restored %1: %2 audits, %3 device sign-ins").arg(path).arg(audits).arg(devices));
  return 0;
}
