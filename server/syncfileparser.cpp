/*
 * Turns the bytes of an uploaded sync file into a TReceivedAudit, and fingerprints them so that a
 * repeat upload is recognised. FingerprintSyncFile scans the raw bytes line by line without the
 * INI reader. It hashes every line with any trailing carriage return removed, and takes the first
 * Name, ObserverID and Created from the header, so AuditKey names the audit and Identity adds the
 * content digest. ParseSyncFile decodes Windows-1252 text into an INI document and checks which
 * sections exist. It then reads the header, each [Data] row and each [Transaction] row, and
 * reports the first failure through the optional why text.
 */
#include "server/syncfileparser.h"

#include <QCryptographicHash>
#include <QStringList>
#include "foundation/inifile.h"
#include "foundation/windows1252.h"

// Leaves value untouched on failure, so callers that ignore the result keep their field's default.
// Example: "3,5" becomes "3.5" and gives 3.5, while "1.234,5" keeps its comma and fails.
bool ParseSyncReal(const QString &text, double &value)
{
  QString t = text.trimmed();
  if (t.isEmpty())
    return false;
  // The device writes its own regional separator and never a group separator.
  if (!t.contains(QLatin1Char('.')))
    t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (ok)
    value = v;
  return ok;
}

QString TSyncFingerprint::AuditKey() const
{
  // A headerless file has an empty key, so its Identity is "|" followed by the digest alone.
  if (!HasHeader)
    return QString();
  return QStringLiteral("session:%1:%2:%3").arg(Observer, Created, Name);
}

QString TSyncFingerprint::Identity() const { return AuditKey() + QLatin1Char('|') + Digest; }

TSyncFingerprint FingerprintSyncFile(const QByteArray &body)
{
  TSyncFingerprint f;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  bool inHeader = false;
  qsizetype start = 0;
  // Using <= makes the last piece count even when it is empty: for "a\n" the loop hashes "a\n" and
  // then "\n", so every piece gets a newline appended.
  while (start <= body.size()) {
    qsizetype end = body.indexOf('\n', start);
    if (end < 0)
      end = body.size();
    const QByteArray line = body.mid(start, end - start);
    start = end + 1;
    const QByteArray t = line.trimmed();
    if (t.startsWith('[') && t.endsWith(']')) {
      // Section names are compared trimmed and in any case; any other section ends the header.
      inHeader = t.mid(1, t.size() - 2).trimmed().toLower() == "header";
      f.HasHeader = f.HasHeader || inHeader;
    } else if (inHeader) {
      const qsizetype eq = t.indexOf('=');
      const QByteArray key = eq < 0 ? QByteArray() : t.left(eq).trimmed().toLower();
      // The continue also skips the hashing below, so these lines never change the digest.
      if (key == "completed" || key == "sync time" || key == "elapsed time")
        continue;  // when it was converted, not what it holds
      // A line without '=' has an empty key and matches none of the fields.
      const QString value = eq < 0 ? QString() : DecodeWindows1252(t.mid(eq + 1).trimmed());
      // the first of each, as the INI reader takes it
      if (key == "name" && f.Name.isNull())
        f.Name = value;
      else if (key == "observerid" && f.Observer.isNull())
        f.Observer = value;
      else if (key == "created" && f.Created.isNull())
        f.Created = value;
    }
    // line endings do not count: the same audit is the same digest from any device
    hash.addData(line.endsWith('\r') ? line.left(line.size() - 1) : line);
    hash.addData("\n");
  }
  f.Digest = QString::fromLatin1(hash.result().toHex());
  return f;
}

namespace {

// Always returns false, so a caller can write return Fail(...).
bool Fail(QString *why, const QString &reason)
{
  if (why)
    *why = reason;
  return false;
}

// Leaves value unchanged when the text is not an integer.
bool ReadInt(const QString &text, int &value)
{
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (ok)
    value = v;
  return ok;
}

// Any non-zero integer is true, for example "2".
bool ReadFlag(const QString &text, bool &value)
{
  int v = 0;
  if (!ReadInt(text, v))
    return false;
  value = v != 0;
  return true;
}

// Lines of a note or scratch-pad section, keys 0, 1, 2 ... in key order.
QString ReadLines(const TIniDocument &doc, const QString &section)
{
  QStringList lines;
  // Stops at the first missing key, so lines after a gap in the numbering are not read.
  for (int k = 0; doc.ValueExists(section, QString::number(k)); ++k)
    lines << doc.ReadString(section, QString::number(k), QString());
  return lines.join(QLatin1Char('\n'));
}

// Only Name and ObserverID are required; other fields keep their defaults on unreadable text, for
// example PCA stays -1 and ID 0. The [Position] coordinates are read here too.
bool ReadHeader(const TIniDocument &doc, TReceivedAudit &a, QString *why)
{
  const QString h = QStringLiteral("Header");
  a.HasHeader = true;
  a.Name = doc.ReadString(h, QStringLiteral("Name"), QString());
  if (a.Name.isEmpty())
    return Fail(why, QStringLiteral("the header has no session name"));
  int observer = 0;
  if (!ReadInt(doc.ReadString(h, QStringLiteral("ObserverID"), QString()), observer))
    return Fail(why, QStringLiteral("the header has no observer"));
  a.ObserverID = observer;
  a.OS = doc.ReadString(h, QStringLiteral("OS"), QString());
  a.Version = doc.ReadString(h, QStringLiteral("Version"), QString());
  int id = 0;
  ReadInt(doc.ReadString(h, QStringLiteral("ID"), QString()), id);
  a.AuditID = id;
  a.Comment = doc.ReadString(h, QStringLiteral("Comment"), QString());
  int pca = -1;
  ReadInt(doc.ReadString(h, QStringLiteral("PCA"), QString()), pca);
  a.PCA = pca;
  ParseSyncReal(doc.ReadString(h, QStringLiteral("Created"), QString()), a.Created);
  ParseSyncReal(doc.ReadString(h, QStringLiteral("Completed"), QString()), a.Completed);
  a.PCAName = doc.ReadString(h, QStringLiteral("PCAName"), QString());
  a.Facility = doc.ReadString(h, QStringLiteral("Facility"), QString());
  ParseSyncReal(doc.ReadString(h, QStringLiteral("Compliance"), QString()), a.Compliance);
  ReadInt(doc.ReadString(h, QStringLiteral("Pass"), QString()), a.Pass);
  ParseSyncReal(doc.ReadString(h, QStringLiteral("Sync Time"), QString()), a.SyncTime);
  ReadInt(doc.ReadString(h, QStringLiteral("Total"), QString()), a.Total);
  a.ElapsedTime = doc.ReadString(h, QStringLiteral("Elapsed Time"), QString());
  ParseSyncReal(doc.ReadString(QStringLiteral("Position"), QStringLiteral("Latitude"), QString()), a.Latitude);
  ParseSyncReal(doc.ReadString(QStringLiteral("Position"), QStringLiteral("Longitude"), QString()), a.Longitude);
  return true;
}

bool ReadObservation(const TIniDocument &doc, const QString &key, const QString &value,
                     TReceivedObservation &o, QString *why)
{
  // The key must be "provider:slot" with provider 1 to 40 and slot 1 to 4; Cell is rebuilt from
  // the numbers, so "01:1" becomes "1:1".
  const QStringList cell = key.split(QLatin1Char(':'));
  if (cell.size() != 2 || !ReadInt(cell[0], o.Provider) || !ReadInt(cell[1], o.Slot) ||
      o.Provider < 1 || o.Provider > 40 || o.Slot < 1 || o.Slot > 4)
    return Fail(why, QStringLiteral("data row '%1' does not name a cell").arg(key));
  o.Cell = QStringLiteral("%1:%2").arg(o.Provider).arg(o.Slot);
  // Example: 20 fields each followed by "|" split into 21 parts, the last one empty; extra parts
  // beyond these are not checked.
  QStringList f = value.split(QLatin1Char('|'));
  // Every field is followed by "|", so a complete row splits into 21 parts.
  if (f.size() < 21)
    return Fail(why, QStringLiteral("data row %1 has %2 fields, not 20").arg(o.Cell).arg(f.size() - 1));
  bool ok = ReadInt(f[0], o.HCP) && ReadInt(f[1], o.Letter) && ReadFlag(f[2], o.BefPat) &&
            ParseSyncReal(f[3], o.TimerStart) && ParseSyncReal(f[4], o.TimerEnd) && ReadFlag(f[5], o.BefAsp) &&
            ReadFlag(f[6], o.AftPat) && ReadFlag(f[9], o.AftBfl) && ReadFlag(f[10], o.AftTps) &&
            ReadFlag(f[11], o.Rub) && ReadFlag(f[12], o.Wash) && ReadFlag(f[13], o.Missed) &&
            ReadFlag(f[14], o.Gloves) && ReadFlag(f[15], o.Nails) && ReadFlag(f[16], o.Bracelets) &&
            ReadFlag(f[17], o.Rings) && ParseSyncReal(f[18], o.SessionStart) &&
            ParseSyncReal(f[19], o.LastModified);
  if (!ok)
    return Fail(why, QStringLiteral("data row %1 holds a value that is not a number").arg(o.Cell));
  o.Note = ReadLines(doc, QStringLiteral("Notes") + o.Cell);
  // Only a provider's slot 1 reads a scratch-pad section.
  if (o.Slot == 1)
    o.ScratchPad = ReadLines(doc, QStringLiteral("ScratchPad") + o.Cell);
  return true;
}

bool ReadTransaction(const QString &key, const QString &value, TReceivedTransaction &t, QString *why)
{
  const QStringList f = value.split(QLatin1Char('|'));
  // The key itself is the transaction index; at least six parts are required, and part 3 is kept
  // as text without being checked.
  bool ok = ReadInt(key, t.Index) && f.size() >= 6 && ReadInt(f[0], t.Page) && ReadInt(f[1], t.Item) &&
            ReadInt(f[2], t.Action) && ParseSyncReal(f[4], t.Time);
  if (!ok)
    return Fail(why, QStringLiteral("transaction '%1' does not have the register's shape").arg(key));
  t.Setting = f[3];
  return true;
}

// A session without a complete observation and without transactions gives a
// sync file with nothing in it but the [HCP Types] copied from the device's
// configuration (and [Sync] for a stand-alone device), or no text at all when
// the configuration has no [HCP Types]. It is still a sync file: nothing in it
// to keep, and refusing it would leave it waiting on the device for ever. Text
// outside a section, or any other section, makes it something else.
bool IsEmptySyncFile(const TIniDocument &doc, const QByteArray &body)
{
  // Any section other than these two means the file holds something else.
  for (const QString &section : doc.ReadSections())
    if (section.compare(QLatin1String("HCP Types"), Qt::CaseInsensitive) != 0 &&
        section.compare(QLatin1String("Sync"), Qt::CaseInsensitive) != 0)
      return false;
  // the first line with any text must open a section
  for (const QByteArray &line : body.split('\n')) {
    const QByteArray t = line.trimmed();
    // Only the first line with any text decides the result.
    if (!t.isEmpty())
      return t.startsWith('[') && t.endsWith(']');
  }
  // A body with no text at all counts as an empty sync file.
  return true;
}

} // namespace

bool ParseSyncFile(const QByteArray &body, TReceivedAudit &audit, QString *why)
{
  // Reset first so nothing from an earlier parse survives; after a failure the audit may still
  // hold what was read before the error.
  audit = TReceivedAudit();
  TIniDocument doc;
  doc.SetText(DecodeWindows1252(body));
  const bool hasHeader = doc.SectionExists(QStringLiteral("Header"));
  const bool hasData = doc.SectionExists(QStringLiteral("Data"));
  const bool hasTransactions = doc.SectionExists(QStringLiteral("Transaction"));
  // An empty sync file passes on to return true with no header, observations or transactions.
  if (!hasHeader && !hasData && !hasTransactions && !IsEmptySyncFile(doc, body))
    return Fail(why, QStringLiteral("no [Header], [Data] or [Transaction] section"));
  // Transactions without a header are accepted, but observations are not.
  if (hasData && !hasHeader)
    return Fail(why, QStringLiteral("observations without a [Header] section"));
  // ReadHeader has already set why on failure.
  if (hasHeader && !ReadHeader(doc, audit, why))
    return false;

  QStringList cells;
  for (const QString &key : doc.ReadSection(QStringLiteral("Data"))) {
    TReceivedObservation o;
    if (!ReadObservation(doc, key, doc.ReadString(QStringLiteral("Data"), key, QString()), o, why))
      return false;
    // Duplicates are found by the rebuilt cell, so differently written keys for the same cell
    // clash.
    if (cells.contains(o.Cell))  // "01:1" after "1:1"
      return Fail(why, QStringLiteral("data row %1 given twice").arg(o.Cell));
    cells << o.Cell;
    audit.Observations.push_back(o);
  }
  // The transactions are read only after every data row has parsed.
  for (const QString &key : doc.ReadSection(QStringLiteral("Transaction"))) {
    TReceivedTransaction t;
    if (!ReadTransaction(key, doc.ReadString(QStringLiteral("Transaction"), key, QString()), t, why))
      return false;
    audit.Transactions.push_back(t);
  }
  return true;
}
