// The audit file (.ruvo / .ruvoautosave), its save and load, and the index of
// audits waiting for upload: [Audit Headers] of pelmo.ini.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <exception>
#include <mutex>
#include "foundation/atomicfile.h"
#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/mystreamobjectunit.h"
#include "model/ruvoobjectunit.h"

namespace {
const QString kMagic = QStringLiteral("pelmo");
const QString kVersion = QStringLiteral("1.1");
const QString kAuditHeaders = QStringLiteral("Audit Headers");
const QString kFinalExt = QStringLiteral(".ruvo");
const QString kArchiveExt = QStringLiteral(".bak");
constexpr qint32 kMaxStoredCount = 160;
constexpr qint32 kMaxTransactions = 1000;

QString AuditFilePath(const QString &name) { return GetVariable(7) + QLatin1Char('/') + name; }

// The same path with everything from the last "." of the file name on replaced by ext.
QString ChangeFileExt(const QString &path, const QString &ext)
{
  const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot > slash)
    return path.left(dot) + ext;
  return path + ext;
}

bool ReadWholeFile(const QString &path, QByteArray &data)
{
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  data = f.readAll();
  return f.error() == QFileDevice::NoError;
}

// The version is a decimal number with "." as separator and nothing else: no
// group separators, whatever the regional settings.
bool ParseAuditVersion(const QString &text, double &version)
{
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  version = c.toDouble(text.trimmed(), &ok);
  return ok;
}

// The start time stored in an audit file's header; false when the file is not an audit file.
bool ReadStoredStartTime(const QString &path, TDateTime &startTime)
{
  QByteArray data;
  if (!ReadWholeFile(path, data) || data.isEmpty())
    return false;
  TStreamReader r(data);
  if (r.ReadString() != kMagic)
    return false;
  r.ReadString();   // version
  r.ReadBoolean();  // restored
  r.ReadString();   // file name
  r.ReadString();   // comment
  r.ReadInteger();  // facility
  r.ReadString();   // unit name
  r.ReadInteger();  // unit
  r.ReadInteger();  // auditor
  r.ReadDouble();   // latitude
  r.ReadDouble();   // longitude
  r.ReadDouble();   // date
  r.ReadDouble();   // time
  r.ReadDouble();   // last modified
  startTime = r.ReadDouble();
  return true;
}
} // namespace

// ---------------------------------------------------------------------------
// save and delete

TOpResult TAuditObj::SaveAudit(const QString &ext)
{
  std::lock_guard<std::recursive_mutex> lock(fLock);
  QString path = AuditFilePath(FFilename + ext);
  // The final save chooses the name, writes the upload index entry and the audit
  // file as one step under the settings lock (the lock file too): a sync in this
  // or another process never sees the entry without its file and drops it as dead.
  std::unique_lock<TSettingsLock> settings(TMemIniFile::SettingsLock(), std::defer_lock);
  if (ext == kFinalExt) {
    settings.lock();
    StopAllTimers();
    // Two sessions can be given the same name (same auditor, date and time). The
    // final save never replaces another session's audit, waiting for upload or
    // archived: it moves to the next free instance suffix instead.
    auto ownedByOther = [this](const QString &file) {
      if (!QFileInfo::exists(file))
        return false;
      TDateTime stored = 0;
      return !ReadStoredStartTime(file, stored) || stored != fStartTime;
    };
    auto nameTaken = [&](const QString &name) {
      const QString target = AuditFilePath(name + kFinalExt);
      if (ownedByOther(target) || ownedByOther(AuditFilePath(name + kArchiveExt)))
        return true;
      QString indexed;
      try {
        indexed = OpenConfigurationFileForReading()->ReadString(kAuditHeaders, name, QString());
      } catch (const std::exception &) {
      }
      return !indexed.isEmpty() && QFileInfo(indexed) != QFileInfo(target) && ownedByOther(indexed);
    };
    if (nameTaken(FFilename)) {
      static const QRegularExpression suffix(QStringLiteral("^(.*)-(\\d+)$"));
      const QRegularExpressionMatch m = suffix.match(FFilename);
      const QString base = m.hasMatch() ? m.captured(1) : FFilename;
      qint64 n = m.hasMatch() ? m.captured(2).toLongLong() + 1 : 1;
      for (const qint64 last = n + 100000; n < last; ++n) {
        const QString candidate = base + QLatin1Char('-') + QString::number(n);
        if (!nameTaken(candidate)) {
          AddLogPair(QStringLiteral("Audit Session"),
                     QStringLiteral("%1 is already in use, saved as %2").arg(FFilename, candidate));
          // The session's own autosave moves with it, so that the screen's
          // DeleteAudit(".ruvoautosave") after the final save still finds it.
          const QString oldAutosave = AuditFilePath(FFilename + QStringLiteral(".ruvoautosave"));
          if (QFileInfo::exists(oldAutosave) && !ownedByOther(oldAutosave))
            QFile::rename(oldAutosave, AuditFilePath(candidate + QStringLiteral(".ruvoautosave")));
          FFilename = candidate;
          path = AuditFilePath(FFilename + ext);
          break;
        }
      }
    }
    WriteAuditHeader(FFilename, path);
  }
  AddTransaction(0, FActivePage, aaSaveAudit, QFileInfo(path).fileName());
  return SavetoStream(path);
}

void TAuditObj::DeleteAudit(const QString &ext)
{
  std::lock_guard<std::recursive_mutex> lock(fLock);
  QFile::remove(AuditFilePath(FFilename + ext));
}

// ---------------------------------------------------------------------------
// the audit file

TOpResult TAuditObj::SavetoStream(const QString &Filename)
{
  std::lock_guard<std::recursive_mutex> lock(fLock);
  const TComplianceObj compliance = GetCompliance(-1);

  TStreamWriter w;
  w.Reserve(4096 + kPages * kItems * 128 + static_cast<qsizetype>(fTransactions.size()) * 64);
  w.WriteString(kMagic);
  w.WriteString(kVersion);
  w.WriteBoolean(fRestored);
  w.WriteString(FFilename);
  w.WriteString(FComment);
  w.WriteInteger(FFacility);
  w.WriteString(GetPatientCareAreaName());
  w.WriteInteger(FPatientCareArea);
  w.WriteInteger(FAuditor);
  w.WriteDouble(FPositionRec.Latitude);
  w.WriteDouble(FPositionRec.Longitude);
  w.WriteDouble(FDate);
  w.WriteDouble(FTime);
  w.WriteDouble(fLastModified);
  w.WriteDouble(fStartTime);
  w.WriteByte(static_cast<quint8>(fmomentmethod));
  w.WriteBoolean(FSingleObservationMode);
  w.WriteInteger(compliance.total.Pass);
  w.WriteInteger(compliance.total.total);

  // N counts the records written: the observations that count and the head
  // rows of their groups.
  qint32 n = 0;
  bool written[kPages][kItems];
  for (int page = 1; page <= kPages; ++page)
    for (int item = 1; item <= kItems; ++item)
      if ((written[page - 1][item - 1] = IsRecordWritten(page, item)))
        ++n;
  w.WriteInteger(n);
  for (int page = 1; page <= kPages; ++page) {
    for (int item = 1; item <= kItems; ++item) {
      if (!written[page - 1][item - 1])
        continue;
      const TAuditRecord &r = fAuditArray[page - 1][item - 1];
      w.WriteInteger(page);
      w.WriteInteger(item);
      w.WriteInteger(r.HCP);
      w.WriteInteger(r.HCPLetter);
      w.WriteBoolean(r.BEFPAT);
      w.WriteBoolean(r.BEFASP);
      w.WriteBoolean(r.AFTBFL);
      w.WriteBoolean(r.AFTPAT);
      w.WriteBoolean(r.AFTTPS);
      w.WriteBoolean(r.RUB);
      w.WriteBoolean(r.WASH);
      w.WriteBoolean(r.GLOVES);
      w.WriteBoolean(r.BRACELETS);
      w.WriteBoolean(r.NAILS);
      w.WriteBoolean(r.RINGS);
      w.WriteDouble(r.TimerStart);
      w.WriteDouble(r.TimerEnd);
      w.WriteString(r.Notes);
      w.WriteString(r.ScratchPad);
      w.WriteDouble(r.LastModified);
    }
  }

  w.WriteInteger(static_cast<qint32>(fTransactions.size()));
  for (const TAuditTransactionObj &t : fTransactions) {
    w.WriteInteger(static_cast<qint32>(t.Action()));
    w.WriteString(t.Setting());
    w.WriteDouble(t.Time());
    w.WriteInteger(t.Page());
    w.WriteInteger(t.Item());
  }

  // Written beside the target and renamed over it: a failed save keeps the old file.
  QString error;
  if (!WriteFileDurably(Filename, w.Data(), &error)) {
    AddLogPair(QStringLiteral("Error Saving Configuration ") + Filename, error);
    TOpResult failed = TOpResult::Failure(error.isEmpty() ? QStringLiteral("%1 could not be written").arg(Filename) : error);
    failed.Path = Filename;
    return failed;
  }
  return TOpResult::Success(Filename);
}

TComplianceObj TAuditObj::LoadFromStream(const QString &Filename)
{
  std::lock_guard<std::recursive_mutex> lock(fLock);
  QByteArray data;
  if (!ReadWholeFile(Filename, data)) {
    ClearAll(true);
    return TComplianceObj{};
  }
  return LoadFromBytes(data);
}

TComplianceObj TAuditObj::LoadFromBytes(const QByteArray &data)
{
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TComplianceObj result;
  result.Loaded = true;
  if (data.isEmpty()) {
    result.Loaded = false;
    return result;
  }
  TStreamReader r(data);
  if (r.ReadString() != kMagic) {
    result.Loaded = false;
    return result;
  }

  const QString version = r.ReadString();
  fRestored = r.ReadBoolean();
  // A file made elsewhere may carry a name that is no safe file name or INI key:
  // the session is saved, indexed and uploaded under its safe form.
  const QString storedName = r.ReadString();
  FFilename = SafeSessionName(storedName);
  if (FFilename != storedName)
    AddLogPair(QStringLiteral("Audit Session"), QStringLiteral("the stored name is not a safe file name, taken as %1").arg(FFilename));
  FComment = r.ReadString();
  FFacility = r.ReadInteger();
  r.ReadString();  // the unit's name, informative only
  FPatientCareArea = r.ReadInteger();
  FAuditor = r.ReadInteger();
  TPositionRec position;
  position.Latitude = r.ReadDouble();
  position.Longitude = r.ReadDouble();
  position.Fix = false;
  SetPositionRec(position);
  FDate = r.ReadDouble();
  FTime = r.ReadDouble();
  fLastModified = r.ReadDouble();
  fStartTime = r.ReadDouble();
  fmomentmethod = static_cast<TMomentMethod>(r.ReadByte());
  FSingleObservationMode = r.ReadBoolean();

  result.total.Pass = r.ReadInteger();
  result.total.total = r.ReadInteger();
  if (result.total.Pass > kMaxStoredCount)
    result.total.Pass = 0;
  if (result.total.total > kMaxStoredCount)
    result.total.total = 0;
  if (result.total.Pass > 0 && result.total.total > 0)
    result.total.Percentage = static_cast<double>(result.total.Pass) / result.total.total * 100.0;

  const qint32 n = r.ReadInteger();
  if (n <= 0 || n > kMaxStoredCount || result.total.total <= 0) {
    AddLogPair(QStringLiteral("Audit Session"), QStringLiteral("Corrupted"));
    result.Loaded = false;
  } else {
    for (qint32 k = 0; k < n; ++k) {
      qint32 page = r.ReadInteger();
      qint32 item = r.ReadInteger();
      TAuditRecord rec;
      rec.HCP = r.ReadInteger();
      rec.HCPLetter = r.ReadInteger();
      rec.BEFPAT = r.ReadBoolean();
      rec.BEFASP = r.ReadBoolean();
      rec.AFTBFL = r.ReadBoolean();
      rec.AFTPAT = r.ReadBoolean();
      rec.AFTTPS = r.ReadBoolean();
      rec.RUB = r.ReadBoolean();
      rec.WASH = r.ReadBoolean();
      rec.GLOVES = r.ReadBoolean();
      rec.BRACELETS = r.ReadBoolean();
      rec.NAILS = r.ReadBoolean();
      rec.RINGS = r.ReadBoolean();
      rec.TimerStart = r.ReadDouble();
      rec.TimerEnd = r.ReadDouble();
      rec.Notes = r.ReadString();
      rec.ScratchPad = r.ReadString();
      rec.LastModified = r.ReadDouble();
      if (page > kPages)
        page = 1;
      if (item > kItems)
        item = 1;
      // A record naming no cell of the grid (page or item below 1) is skipped.
      if (page < 1 || item < 1)
        continue;
      fAuditArray[page - 1][item - 1] = rec;
    }
  }

  double versionNumber = 0;
  if (!ParseAuditVersion(version, versionNumber)) {
    // A version text that is no number: the file cannot be taken at all.
    ClearAll(true);
    return TComplianceObj{};
  }
  if (versionNumber >= 1.1 && result.total.total > 0) {
    const qint32 t = r.ReadInteger();
    fTransactions.clear();
    if (t <= 0 || t > kMaxTransactions) {
      AddLogPair(QStringLiteral("Transaction"),
                 QStringLiteral("There is an error in the transaction register. Dropping Transactions."));
    } else {
      fTransactions.reserve(static_cast<size_t>(t));
      for (qint32 k = 0; k < t; ++k) {
        TAuditTransactionObj &entry = fTransactions.emplace_back();
        entry.SetAction(static_cast<TAuditAction>(static_cast<quint8>(r.ReadInteger())));
        entry.SetSetting(r.ReadString());
        entry.SetTime(r.ReadDouble());
        entry.SetPage(r.ReadInteger());
        entry.SetItem(r.ReadInteger());
      }
    }
  } else {
    result.Loaded = false;
  }
  return result;
}

bool IsAuditFile(const QString &path)
{
  QByteArray data;
  if (!ReadWholeFile(path, data) || data.isEmpty())
    return false;
  TStreamReader r(data);
  double version = 0;
  return r.ReadString() == kMagic && ParseAuditVersion(r.ReadString(), version);
}

// ---------------------------------------------------------------------------
// the index of audits to sync

std::unique_ptr<TMemIniFile> OpenConfigurationFile()
{
  return std::make_unique<TMemIniFile>(ConfigurationFilePath());
}

std::unique_ptr<TMemIniFile> OpenConfigurationFileForReading()
{
  return std::make_unique<TMemIniFile>(ConfigurationFilePath(), TMemIniFile::iaReadOnly);
}

int TAuditObj::GetAuditsToSync()
{
  return static_cast<int>(OpenConfigurationFileForReading()->ReadSection(kAuditHeaders).size());
}

void TAuditObj::WriteAuditHeader(const QString &name, const QString &path)
{
  try {
    auto ini = OpenConfigurationFile();
    ini->WriteString(kAuditHeaders, name, path);
    ini->UpdateFile();
  } catch (const std::exception &) {
  }
}

void DeleteAuditHeader(const QString &name)
{
  try {
    auto ini = OpenConfigurationFile();
    ini->DeleteKey(kAuditHeaders, name);
    ini->UpdateFile();
  } catch (const std::exception &) {
  }
}

void DeleteAuditHeaders(const QStringList &names)
{
  if (names.isEmpty())
    return;
  try {
    auto ini = OpenConfigurationFile();
    for (const QString &name : names)
      ini->DeleteKey(kAuditHeaders, name);
    ini->UpdateFile();
  } catch (const std::exception &) {
  }
}

void LoadAuditHeaders(QStringList &list)
{
  list.clear();
  try {
    auto ini = OpenConfigurationFileForReading();
    const QStringList lines = ini->ReadSectionValues(kAuditHeaders);
    for (const QString &line : lines)
      list.append(line);
  } catch (const std::exception &) {
  }
}

bool ArchiveAudit(const QString &name)
{
  try {
    QString path;
    {
      auto ini = OpenConfigurationFileForReading();
      path = ini->ReadString(kAuditHeaders, name, QString());
    }
    if (path.isEmpty())
      return false;
    QFile::rename(path, ChangeFileExt(path, kArchiveExt));
    DeleteAuditHeader(name);
    return !QFileInfo::exists(path);
  } catch (const std::exception &) {
    return false;
  }
}
