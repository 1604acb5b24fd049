#pragma once
// The value encoding of the audit file: little-endian, no padding. The fixed-size
// values are read and written inline: a full session has thousands of them.
#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <cstring>

class TStreamWriter {
public:
  void WriteBoolean(bool v) { WriteInteger(v ? 1 : 0); }
  void WriteInteger(qint32 v) { qToLittleEndian<qint32>(v, Extend(4)); }
  void WriteByte(quint8 v) { *Extend(1) = static_cast<char>(v); }
  void WriteDouble(double v)
  {
    quint64 bits;
    static_assert(sizeof(bits) == sizeof(v));
    std::memcpy(&bits, &v, sizeof(bits));
    qToLittleEndian<quint64>(bits, Extend(8));
  }
  void WriteString(const QString &v);
  void Reserve(qsizetype bytes);  // room for what is to come
  const QByteArray &Data();       // what was written

private:
  // Room for n more bytes at the end; values are copied straight into it.
  char *Extend(qsizetype n)
  {
    if (fCapacity - fSize < n)
      Grow(n);
    char *at = fBuffer + fSize;
    fSize += n;
    return at;
  }
  void Grow(qsizetype n);
  QByteArray fData;          // the buffer: its first fSize bytes are written
  char *fBuffer = nullptr;   // fData's bytes, kept while it does not grow
  qsizetype fSize = 0;
  qsizetype fCapacity = 0;
};

// Reads values from a byte buffer; a read past the end yields the neutral value.
class TStreamReader {
public:
  // data must outlive the reader
  explicit TStreamReader(const QByteArray &data) : fBytes(data.constData()), fSize(data.size()) {}
  bool ReadBoolean() { return ReadInteger() == 1; }
  qint32 ReadInteger() { return ReadFixed<qint32>(); }
  quint8 ReadByte() { return fPos < fSize ? static_cast<quint8>(fBytes[fPos++]) : 0; }
  double ReadDouble()
  {
    const quint64 bits = ReadFixed<quint64>();
    double v;
    static_assert(sizeof(bits) == sizeof(v));
    std::memcpy(&v, &bits, sizeof(v));
    return v;
  }
  QString ReadString();
  qsizetype Position() const { return fPos; }
  bool AtEnd() const { return fPos >= fSize; }

private:
  template <typename T>
  T ReadFixed()
  {
    if (fSize - fPos < static_cast<qsizetype>(sizeof(T))) {
      fPos = fSize;
      return T{};
    }
    const T v = qFromLittleEndian<T>(fBytes + fPos);
    fPos += static_cast<qsizetype>(sizeof(T));
    return v;
  }
  const char *fBytes;
  qsizetype fSize;
  qsizetype fPos = 0;
  // Short texts seen before (the register repeats "True", "False" and type
  // names hundreds of times): handed out again as shared copies, not made anew.
  static constexpr int kRecentTexts = 64;
  static constexpr qint32 kRecentLength = 24;
  QString fRecent[kRecentTexts];
};
