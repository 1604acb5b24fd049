#pragma once
// The value encoding of the audit file: little-endian, no padding.
#include <QByteArray>
#include <QString>

class TStreamWriter {
public:
  void WriteBoolean(bool v);
  void WriteInteger(qint32 v);
  void WriteByte(quint8 v);
  void WriteDouble(double v);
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
  explicit TStreamReader(const QByteArray &data) : fData(data) {}
  bool ReadBoolean();
  qint32 ReadInteger();
  quint8 ReadByte();
  double ReadDouble();
  QString ReadString();
  qsizetype Position() const { return fPos; }
  bool AtEnd() const { return fPos >= fData.size(); }

private:
  const QByteArray &fData;
  qsizetype fPos = 0;
};
