#include "model/ruvopasswordencryptionunit.h"
#include <QCryptographicHash>
#include <QList>

namespace {
// The fixed salt appended to every password before hashing; the organisation
// server stores and compares the same hash, so it must never change.
const QString kPasswordSalt = QStringLiteral("TbNx#$Lpwkzo");
}

QString EncryptPassword(const QString &Password)
{
  return MD5Hex(Password + kPasswordSalt);
}

QString MD5Hex(const QString &Text)
{
  // One byte per character: ASCII as is, anything else becomes '?'.
  QByteArray bytes;
  bytes.reserve(Text.size());
  for (const char32_t cp : Text.toUcs4())
    bytes.append(cp < 0x80 ? static_cast<char>(cp) : '?');
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()).toUpper();
}
