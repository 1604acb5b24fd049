#pragma once
// The administrator password of the /reports page: kept as
// "pbkdf2-sha256$ITERATIONS$SALT$HASH" (salt and hash in hexadecimal), a
// PBKDF2-HMAC-SHA256 hash from OpenSSL with a random 16-byte salt.
#include <QString>

class TServerStore;

QString HashAdminPassword(const QString &password);
// Whether password matches a stored hash (compared in constant time); an empty
// or unreadable stored value never matches.
bool CheckAdminPassword(const QString &stored, const QString &password);

// The stored hash ("" when no administrator password was set) and its update.
QString StoredAdminPassword(TServerStore &store);
void SetStoredAdminPassword(TServerStore &store, const QString &hash);
