/*
 * Implements the growing writer buffer and the string encoding: a 32-bit count of UTF-16 units,
 * then two little-endian bytes per unit. The reader rejects counts outside 1..1048576 and reuses
 * recent short strings through a 64-slot table.
 */
#include "model/mystreamobjectunit.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {
// The longest string the reader accepts, in UTF-16 code units.
constexpr qint32 kMaxStringLength = 1048576;
} // namespace

void TStreamWriter::Reserve(qsizetype bytes)
{
  if (fCapacity - fSize < bytes) {
    fData.resize(fSize + bytes);
    fBuffer = fData.data();
    fCapacity = fData.size();
  }
}

// Grows by at least the current capacity: with 100 bytes held and the buffer full, a 4-byte write
// resizes it to 200.
void TStreamWriter::Grow(qsizetype n) { Reserve(std::max<qsizetype>(n, fCapacity)); }

const QByteArray &TStreamWriter::Data()
{
  // Capacity drops to fSize, so the next write grows the buffer again.
  fData.resize(fSize);  // shrinking keeps the buffer
  fCapacity = fSize;
  return fData;
}

void TStreamWriter::WriteString(const QString &v)
{
  const qint32 n = static_cast<qint32>(v.size());
  WriteInteger(n);
  char *out = Extend(static_cast<qsizetype>(n) * 2);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  std::memcpy(out, v.constData(), static_cast<size_t>(n) * 2);  // constData: no copy of a literal
#else
  for (qint32 i = 0; i < n; ++i)
    qToLittleEndian<quint16>(v.at(i).unicode(), out + 2 * i);
#endif
}

QString TStreamReader::ReadString()
{
  const qint32 n = ReadInteger();
  // An implausible count yields the empty text; the characters are left unread.
  if (n < 1 || n > kMaxStringLength)
    return QString();
  const qsizetype bytes = static_cast<qsizetype>(n) * 2;
  if (fSize - fPos < bytes) {
    fPos = fSize;
    return QString();
  }
  const char *in = fBytes + fPos;
  QString *recent = nullptr;
  if (Q_BYTE_ORDER == Q_LITTLE_ENDIAN && n <= kRecentLength) {
    const auto first = static_cast<unsigned char>(in[0]);
    const auto last = static_cast<unsigned char>(in[bytes - 2]);
    // The slot comes from the count and the first and last low bytes: "True" gives (4*31+84*7+101)
    // % 64 = 45; a slot holds one text, so a different text landing there replaces it.
    recent = &fRecent[(static_cast<unsigned>(n) * 31u + first * 7u + last) % kRecentTexts];
    if (recent->size() == n && std::memcmp(recent->constData(), in, static_cast<size_t>(bytes)) == 0) {
      fPos += bytes;
      return *recent;
    }
  }
  QString s(n, Qt::Uninitialized);
  QChar *out = s.data();
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  std::memcpy(static_cast<void *>(out), in, static_cast<size_t>(bytes));
#else
  for (qint32 i = 0; i < n; ++i)
    out[i] = QChar(qFromLittleEndian<quint16>(in + 2 * i));
#endif
  fPos += bytes;
  if (recent)
    *recent = s;
  return s;
}
