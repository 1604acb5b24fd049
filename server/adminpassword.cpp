/*
 * Hashes, checks and stores the administrator password. HashAdminPassword draws a random salt,
 * derives the hash with PBKDF2 through Derive, and joins scheme, iteration count, salt and hash
 * with "$". CheckAdminPassword splits such a value, derives again with the stored salt and count,
 * and compares the results. The two store functions read and write the value as the admin_password
 * row of the organisation table through WithDatabase.
 */
#include "server/adminpassword.h"

#include <QByteArray>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <stdexcept>
#include "server/serverstore.h"

namespace {

constexpr int kIterations = 210000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
const char *const kScheme = "pbkdf2-sha256";

// Always yields kHashBytes bytes. An OpenSSL failure throws instead of returning an incomplete
// hash.
QByteArray Derive(const QByteArray &password, const QByteArray &salt, int iterations)
{
  QByteArray out(kHashBytes, Qt::Uninitialized);
  if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char *>(salt.constData()), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), kHashBytes, reinterpret_cast<unsigned char *>(out.data())) != 1)
    throw std::runtime_error("PBKDF2 failed");
  return out;
}

} // namespace

QString HashAdminPassword(const QString &password)
{
  QByteArray salt(kSaltBytes, Qt::Uninitialized);
  if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
    throw std::runtime_error("no random bytes for the salt");
  const QByteArray hash = Derive(password.toUtf8(), salt, kIterations);
  return QStringLiteral("%1$%2$%3$%4")
      .arg(QLatin1String(kScheme))
      .arg(kIterations)
      .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(hash.toHex()));
}

bool CheckAdminPassword(const QString &stored, const QString &password)
{
  // The value must have exactly four "$"-separated parts and the expected scheme name; anything
  // else, including an empty string, never matches.
  const QStringList parts = stored.split(QLatin1Char('$'));
  if (parts.size() != 4 || parts[0] != QLatin1String(kScheme))
    return false;
  bool ok = false;
  // The iteration count comes from the stored value, not from kIterations, so a value stored with
  // a different count still checks.
  const int iterations = parts[1].toInt(&ok);
  const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
  const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
  if (!ok || iterations < 1 || salt.isEmpty() || expected.size() != kHashBytes)
    return false;
  const QByteArray got = Derive(password.toUtf8(), salt, iterations);
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  return CRYPTO_memcmp(got.constData(), expected.constData(), kHashBytes) == 0;
}

QString StoredAdminPassword(TServerStore &store)
{
  // A missing row or a failed query leaves the value empty, and CheckAdminPassword never matches
  // an empty value.
  return store.WithDatabase([](sqlite3 *db) {
    sqlite3_stmt *s = nullptr;
    QString value;
    if (sqlite3_prepare_v2(db, "SELECT value FROM organisation WHERE name='admin_password'", -1, &s, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return value;
  });
}

void SetStoredAdminPassword(TServerStore &store, const QString &hash)
{
  store.WithDatabase([&hash](sqlite3 *db) {
    sqlite3_stmt *s = nullptr;
    const QByteArray v = hash.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bound bytes, so the statement does not rely on v's
    // buffer.
    int rc = sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO organisation(name, value) VALUES('admin_password', ?)",
                                -1, &s, nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_bind_text(s, 1, v.constData(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK)
      rc = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    // The error text is taken before sqlite3_finalize, so a thrown error describes the step that
    // failed.
    const std::string msg = sqlite3_errmsg(db);
    sqlite3_finalize(s);
    if (rc != SQLITE_OK)
      throw TServerStoreError("database: " + msg);
  });
}
