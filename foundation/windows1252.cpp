/*
 * Converts between Windows-1252 bytes and QString one unit at a time. Both directions share a
 * 32-entry table for bytes 0x80..0x9F, and every other byte value is its own code point. Decoding
 * is therefore a lookup, and encoding is a range test plus a reverse search of the table.
 */
#include "foundation/windows1252.h"

namespace {
// Windows-1252 bytes 0x80..0x9F.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

QString DecodeWindows1252(const QByteArray &bytes)
{
  QString out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // Bytes outside 0x80..0x9F pass through unchanged as their Latin-1 code point.
    out.append(QChar(b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : char16_t(b)));
  }
  return out;
}

QByteArray EncodeWindows1252(const QString &text)
{
  // One byte per UTF-16 unit is the most the output can need.
  QByteArray out(text.size(), Qt::Uninitialized);
  char *w = out.data();
  const auto *u16 = reinterpret_cast<const char16_t *>(text.constData());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = u16[i];
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      *w++ = static_cast<char>(u);
      continue;
    }
    // A valid surrogate pair yields a single '?'. A lone surrogate falls through to the table
    // search, matches nothing and also becomes '?'.
    if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(u16[i + 1])) {
      ++i;
      *w++ = '?';
      continue;
    }
    char encoded = '?';
    for (int k = 0; k < 32; ++k) {
      if (kCp1252High[k] == u) {
        encoded = static_cast<char>(0x80 + k);
        break;
      }
    }
    *w++ = encoded;
  }
  // Surrogate pairs wrote one byte for two units, so the unused tail is cut off.
  out.truncate(w - out.constData());
  return out;
}
