/*
 * Parses, edits and writes INI text with case-insensitive section and key lookup, and loads files
 * through a per-process cache keyed by path. TIniDocument keeps sections and items in file order,
 * each list with a hash index from a case-folded name to the first position holding that name.
 * TMemIniFile is a TIniDocument that holds the settings lock for its whole lifetime. It reuses a
 * cached parse when the file's stamp and bytes allow. UpdateFile writes UTF-16 text back
 * atomically, moving an unreadable file aside first and skipping the write when the same bytes are
 * already there.
 */
#include "foundation/inifile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <sys/stat.h>
#include <ctime>
#include <QFileInfo>
#include <QStringDecoder>
#include <stdexcept>
#include "foundation/atomicfile.h"
#include "foundation/ruvogetvariableunit.h"
#include "foundation/textfileunit.h"

namespace {

// The code points of a name as QString::toCaseFolded gives them: ASCII
// directly, the rest through QChar (a surrogate pair is one code point). A lone
// surrogate stays as it is before the first code point that folding changes
// and becomes U+FFFD after it, as toCaseFolded has it.
class TFoldedCodePoints {
public:
  // Keeps pointers into text, so the string must outlive this object.
  explicit TFoldedCodePoints(QStringView text) : fAt(text.begin()), fEnd(text.end()) {}
  bool AtEnd() const { return fAt == fEnd; }
  char32_t Next()
  {
    const char16_t u = fAt->unicode();
    ++fAt;
    // ASCII fast path: only 'A' to 'Z' change when folded, each by adding 32.
    if (u < 0x80) {
      if (u < u'A' || u > u'Z')
        return u;
      fChanged = true;
      return char32_t(u + 32);
    }
    // A valid surrogate pair is joined into one code point before folding.
    if (QChar::isHighSurrogate(u) && fAt != fEnd && fAt->isLowSurrogate()) {
      const char32_t c = QChar::surrogateToUcs4(u, fAt->unicode());
      ++fAt;
      return Folded(c);
    }
    if (QChar::isSurrogate(u))
      return fChanged ? char32_t(QChar::ReplacementCharacter) : char32_t(u);
    return Folded(u);
  }

private:
  char32_t Folded(char32_t c)
  {
    const char32_t f = QChar::toCaseFolded(c);
    // fChanged stays true once any code point has changed, which decides how later lone surrogates
    // come out.
    fChanged = fChanged || f != c;
    return f;
  }
  const QChar *fAt;
  const QChar *fEnd;
  bool fChanged = false;
};

} // namespace

TIniDocument::FoldedName::FoldedName(const QString &text) : name(text)
{
  // FNV-1a over the folded code points.
  quint64 h = 14695981039346656037ULL;
  for (TFoldedCodePoints c(name); !c.AtEnd();) {
    h ^= c.Next();
    h *= 1099511628211ULL;
  }
  // Names that differ only in case fold to the same code points and so get the same hash.
  hash = static_cast<size_t>(h);
}

bool TIniDocument::FoldedName::operator==(const FoldedName &other) const
{
  // A different hash rejects quickly. Otherwise the folded code points are compared one by one,
  // and the names are equal only if both end together, so "ab" does not equal "abc".
  if (hash != other.hash)
    return false;
  TFoldedCodePoints a(name), b(other.name);
  while (!a.AtEnd() && !b.AtEnd())
    if (a.Next() != b.Next())
      return false;
  return a.AtEnd() && b.AtEnd();
}

// Needed after an item is erased, because every later item has moved down one position.
void TIniDocument::Section::Reindex()
{
  index.clear();
  // Backwards, so that the first occurrence of a repeated key is the one found.
  for (qsizetype i = static_cast<qsizetype>(items.size()) - 1; i >= 0; --i)
    index.insert(FoldedName(items[static_cast<size_t>(i)].first), i);
}

TIniDocument::Section &TIniDocument::AddSection(const QString &name)
{
  // Does not check for an existing section with this name; SetText and WriteString call it only
  // after find has failed.
  fSections.push_back(Section{name, {}, {}});
  fSectionIndex.insert(FoldedName(name), static_cast<qsizetype>(fSections.size()) - 1);
  return fSections.back();
}

void TIniDocument::AddItem(Section &s, const QString &key, const QString &value)
{
  s.items.emplace_back(key, value);
  const FoldedName folded(key);
  // A repeated key is still stored in items, but the index keeps pointing at its first occurrence,
  // as Reindex does.
  if (!s.index.contains(folded))
    s.index.insert(folded, static_cast<qsizetype>(s.items.size()) - 1);
}

void TIniDocument::Clear()
{
  // Clearing an already empty document does not mark it modified.
  if (!fSections.empty())
    fModified = true;
  fSections.clear();
  fSectionIndex.clear();
}

void TIniDocument::SetText(const QString &text)
{
  fSections.clear();
  fSectionIndex.clear();
  // Freshly loaded text counts as unmodified.
  fModified = false;
  Section *current = nullptr;
  bool skipping = false;  // inside a repeated header of a section already seen
  // Lines end at CR LF, CR or LF; each is looked at in place, and only the
  // names and values that are kept are copied out of the text.
  const QStringView all(text);
  const qsizetype size = all.size();
  // "<=" lets a last line with no line ending still be read.
  for (qsizetype start = 0; start <= size;) {
    qsizetype end = start;
    while (end < size && all[end] != u'\n' && all[end] != u'\r')
      ++end;
    const QStringView line = all.sliced(start, end - start).trimmed();
    // CR LF counts as one line end. Example: in "a\r\nb", end is 1 and the next line starts at 3.
    start = (end + 1 < size && all[end] == u'\r' && all[end + 1] == u'\n') ? end + 2 : end + 1;
    if (line.isEmpty() || line.startsWith(u';'))
      continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      const QString name = line.sliced(1, line.size() - 2).trimmed().toString();
      // A repeated header, matched case-insensitively, has its items ignored. After "[A] x=1" then
      // "[a] x=2", reading A/x gives 1.
      if (find(name)) {
        skipping = true;
        current = nullptr;
      } else {
        skipping = false;
        current = &AddSection(name);
      }
      continue;
    }
    // Lines before the first header are dropped.
    if (skipping || !current)
      continue;
    // The first '=' splits key from value, so a value may contain '='. A line without '=' is
    // dropped.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
      continue;
    AddItem(*current, line.first(eq).trimmed().toString(), line.sliced(eq + 1).trimmed().toString());
  }
}

QString TIniDocument::Text() const
{
  // Presizes the output: 6 characters per section for the brackets and two CR LFs, and 3 per item
  // for '=' and CR LF.
  qsizetype size = 0;
  for (const Section &s : fSections) {
    size += s.name.size() + 6;
    for (const auto &kv : s.items)
      size += kv.first.size() + kv.second.size() + 3;
  }
  QString out;
  out.reserve(size);
  for (const Section &s : fSections) {
    out += u'[';
    out += s.name;
    out += u"]\r\n";
    for (const auto &kv : s.items) {
      out += kv.first;
      out += u'=';
      out += kv.second;
      out += u"\r\n";
    }
    out += u"\r\n";
  }
  return out;
}

QString TIniDocument::DecodeBytes(const QByteArray &bytes)
{
  // A UTF-16 byte order mark selects that encoding, a UTF-8 one is dropped, and anything else is
  // read as UTF-8.
  if (bytes.startsWith("\xFF\xFE")) {
    QStringDecoder dec(QStringConverter::Utf16LE);
    return dec(bytes.mid(2));
  }
  if (bytes.startsWith("\xFE\xFF")) {
    QStringDecoder dec(QStringConverter::Utf16BE);
    return dec(bytes.mid(2));
  }
  if (bytes.startsWith("\xEF\xBB\xBF"))
    return QString::fromUtf8(bytes.mid(3));
  return QString::fromUtf8(bytes);
}

QByteArray TIniDocument::EncodeUtf16(const QString &text)
{
  // Always little-endian UTF-16 with a byte order mark, written one code unit at a time, so
  // surrogate pairs come out as their two units.
  QByteArray out("\xFF\xFE", 2);
  out.reserve(2 + text.size() * 2);
  for (QChar c : text) {
    const char16_t u = c.unicode();
    out.append(static_cast<char>(u & 0xFF));
    out.append(static_cast<char>(u >> 8));
  }
  return out;
}

TIniDocument::Section *TIniDocument::find(const QString &section)
{
  // -1 stands for absent; the index holds only valid positions.
  const qsizetype i = fSectionIndex.value(FoldedName(section), -1);
  return i < 0 ? nullptr : &fSections[static_cast<size_t>(i)];
}

const TIniDocument::Section *TIniDocument::find(const QString &section) const
{
  const qsizetype i = fSectionIndex.value(FoldedName(section), -1);
  return i < 0 ? nullptr : &fSections[static_cast<size_t>(i)];
}

bool TIniDocument::SectionExists(const QString &section) const { return find(section) != nullptr; }

bool TIniDocument::ValueExists(const QString &section, const QString &key) const
{
  const Section *s = find(section);
  return s && s->Find(key) >= 0;
}

QStringList TIniDocument::ReadSections() const
{
  QStringList out;
  for (const Section &s : fSections)
    out << s.name;
  return out;
}

QStringList TIniDocument::ReadSection(const QString &section) const
{
  QStringList out;
  if (const Section *s = find(section))
    for (const auto &kv : s->items)
      out << kv.first;
  return out;
}

QStringList TIniDocument::ReadSectionValues(const QString &section) const
{
  QStringList out;
  if (const Section *s = find(section))
    for (const auto &kv : s->items)
      out << kv.first + QLatin1Char('=') + kv.second;
  return out;
}

void TIniDocument::EraseSection(const QString &section)
{
  const qsizetype i = fSectionIndex.value(FoldedName(section), -1);
  if (i < 0)
    return;
  // Erasing moves later sections down, so the whole index is rebuilt.
  fSections.erase(fSections.begin() + i);
  fSectionIndex.clear();
  for (qsizetype k = 0; k < static_cast<qsizetype>(fSections.size()); ++k)
    fSectionIndex.insert(FoldedName(fSections[static_cast<size_t>(k)].name), k);
  fModified = true;
}

void TIniDocument::DeleteKey(const QString &section, const QString &key)
{
  Section *s = find(section);
  if (!s)
    return;
  const qsizetype i = s->Find(key);
  if (i < 0)
    return;
  s->items.erase(s->items.begin() + i);
  s->Reindex();
  fModified = true;
}

QString TIniDocument::ReadString(const QString &section, const QString &key, const QString &def) const
{
  if (const Section *s = find(section)) {
    const qsizetype i = s->Find(key);
    if (i >= 0)
      return s->items[static_cast<size_t>(i)].second;
  }
  return def;
}

void TIniDocument::WriteString(const QString &section, const QString &key, const QString &value)
{
  Section *s = find(section);
  if (!s)
    s = &AddSection(section);
  // Marked modified even when the new value equals the old one.
  fModified = true;
  const qsizetype i = s->Find(key);
  if (i >= 0)
    s->items[static_cast<size_t>(i)].second = value;
  else
    AddItem(*s, key, value);
}

int TIniDocument::ReadInteger(const QString &section, const QString &key, int def) const
{
  // Trimmed and read as base 10, so "0x10", an empty value or a missing key all give def.
  const QString v = ReadString(section, key, QString()).trimmed();
  bool ok = false;
  const int n = v.toInt(&ok, 10);
  return ok ? n : def;
}

void TIniDocument::WriteInteger(const QString &section, const QString &key, int value)
{
  WriteString(section, key, QString::number(value));
}

bool TIniDocument::ReadBool(const QString &section, const QString &key, bool def) const
{
  // Any nonzero integer reads as true; text that is not an integer gives def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniDocument::WriteBool(const QString &section, const QString &key, bool value)
{
  WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TIniDocument::ReadFloat(const QString &section, const QString &key, double def) const
{
  const QString v = ReadString(section, key, QString());
  double d = 0;
  return TryStrToFloat(v, d) ? d : def;
}

void TIniDocument::WriteFloat(const QString &section, const QString &key, double value)
{
  WriteString(section, key, FloatToStr(value));
}

TDateTime TIniDocument::ReadDateTime(const QString &section, const QString &key, TDateTime def) const
{
  // A date-time is stored as its day-count number.
  return ReadFloat(section, key, def);
}

void TIniDocument::WriteDateTime(const QString &section, const QString &key, TDateTime value)
{
  WriteFloat(section, key, value);
}

// ---------------------------------------------------------------------------

namespace {

// What identifies one version of a file on disk: every write replaces the file
// by a rename (a new inode), and a write in place changes its times.
struct FileStamp {
  bool exists = false;
  bool isDir = false;
  qint64 size = 0;
  qint64 mtimeNs = 0;
  qint64 ctimeNs = 0;
  quint64 inode = 0;
  quint64 device = 0;
  // Compares every field, so any difference, such as a new inode after a rename, counts as another
  // version.
  bool operator==(const FileStamp &) const = default;
};

FileStamp StampOf(const QString &path)
{
  FileStamp s;
  struct stat st {};
  // A path that cannot be stat'ed gives exists false and every other field zero.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return s;
  s.exists = true;
  s.isDir = S_ISDIR(st.st_mode);
  s.size = st.st_size;
  s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  s.inode = st.st_ino;
  s.device = st.st_dev;
  return s;
}

qint64 NowNs()
{
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// File times advance in steps of a clock tick: a file changed within the tick in
// which it was read can show the same stamp before and after the change.
constexpr qint64 kRacyNs = 50LL * 1000 * 1000;

} // namespace

// The parsed files of this process, guarded by the settings lock. An entry is
// used again without reading the file while its stamp is unchanged and the file
// was last changed well before the stamp was taken; otherwise the file is read
// and its bytes compared.
struct TCachedIniFile {
  FileStamp stamp;
  qint64 stampedAtNs = 0;
  TIniDocument document;
  QByteArray bytes;
  bool unreadable = false;
  // An entry is racy when the file changed within kRacyNs of being stamped. Example: an mtime 30
  // ms before the stamp is racy, one 80 ms before is not.
  bool Racy() const { return stamp.mtimeNs + kRacyNs >= stampedAtNs || stamp.ctimeNs + kRacyNs >= stampedAtNs; }
};

namespace {
QHash<QString, TCachedIniFile> &Cache()
{
  static QHash<QString, TCachedIniFile> cache;
  return cache;
}

bool IsUnreadable(const QByteArray &bytes, const QString &text, const TIniDocument &doc)
{
  // Unreadable means non-empty bytes and non-blank text that still produced no section, such as
  // text with no header line.
  return !bytes.isEmpty() && !text.trimmed().isEmpty() && doc.ReadSections().isEmpty();
}

// Moves an unreadable file aside; false when that failed (then nothing may be written over it).
bool KeepUnreadable(const QString &path, QString *kept)
{
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
  QString target = path + QStringLiteral(".unreadable-") + stamp;
  // Appends -2, -3 and so on until the name is free.
  for (int n = 2; QFileInfo::exists(target); ++n)
    target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
  if (!QFile::rename(path, target))
    return false;
  *kept = target;
  return true;
}

} // namespace

QString ConfigurationFileProblem(const QString &path)
{
  if (QFileInfo(path).isDir())
    return QStringLiteral("%1 is a folder, not a configuration file; move it away and start again.")
        .arg(QDir::toNativeSeparators(path));
  return QString();
}

TSettingsLock &TMemIniFile::SettingsLock() { return TSettingsLock::Instance(); }

TMemIniFile::TMemIniFile(const QString &fileName, TAccess access) : fFileName(fileName), fAccess(access)
{
  // The lock is taken before the try block. Any exception unlocks it before being rethrown, and
  // otherwise the destructor unlocks it.
  SettingsLock().Lock(fileName, access == iaReadWrite);
  try {
    const FileStamp stamp = StampOf(fileName);
    if (stamp.isDir)
      throw std::runtime_error(ConfigurationFileProblem(fileName).toStdString());
    // A missing file leaves an empty document with fExisted false.
    if (!stamp.exists)
      return;
    fExisted = true;
    auto it = Cache().find(fileName);
    // Fast path: the stamp is unchanged and not racy, so the file is not read.
    if (it != Cache().end() && it->stamp == stamp && !it->Racy()) {
      UseCached(*it);
      return;
    }
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
      throw std::runtime_error(QStringLiteral("Cannot open %1: %2").arg(fileName, f.errorString()).toStdString());
    // Timed before the read, so stampedAtNs is never later than the bytes it stands for.
    const qint64 readAt = NowNs();
    fBytes = f.readAll();
    f.close();
    // The stamp changed or was racy, but identical bytes mean the cached parse still applies.
    if (it != Cache().end() && it->bytes == fBytes) {
      // Touched, or too new for its times to tell: the same bytes, the same document.
      it->stamp = stamp;
      it->stampedAtNs = readAt;
      UseCached(*it);
      return;
    }
    const QString text = DecodeBytes(fBytes);
    SetText(text);
    fUnreadable = IsUnreadable(fBytes, text, *this);
    // The cache keeps its own copy of the parsed document part of this object.
    Cache().insert(fileName, TCachedIniFile{stamp, readAt, *this, fBytes, fUnreadable});
  } catch (...) {
    SettingsLock().unlock();
    throw;
  }
}

TMemIniFile::~TMemIniFile() { SettingsLock().unlock(); }

void TMemIniFile::UseCached(const TCachedIniFile &entry)
{
  // Assigns only the TIniDocument part; fFileName and fAccess keep their values.
  static_cast<TIniDocument &>(*this) = entry.document;
  fBytes = entry.bytes;
  fUnreadable = entry.unreadable;
  fModified = false;
}

void TMemIniFile::UpdateFile()
{
  if (fAccess != iaReadWrite)
    throw std::logic_error("pelmo.ini opened for reading only");
  const QByteArray bytes = EncodeUtf16(Text());
  // When the encoded text equals the bytes that were read and the file still exists, nothing is
  // written, but the document counts as saved.
  if (fExisted && !fUnreadable && bytes == fBytes && StampOf(fFileName).exists) {
    fModified = false;
    return;  // the same bytes are there already
  }
  // The unreadable file is moved aside before anything replaces it; if that fails, the method
  // throws before writing.
  if (fUnreadable && QFileInfo::exists(fFileName)) {
    QString kept;
    if (!KeepUnreadable(fFileName, &kept))
      throw std::runtime_error(
          QStringLiteral("Cannot write %1: it is not readable configuration and could not be kept aside")
              .arg(fFileName)
              .toStdString());
    WriteStartupLog(QStringLiteral("TMemIniFile.UpdateFile: %1 was not readable configuration; kept as %2")
                        .arg(QFileInfo(fFileName).fileName(), QFileInfo(kept).fileName()));
    fUnreadable = false;
  }
  QString error;
  // Removed before writing, so a failed write leaves no stale entry.
  Cache().remove(fFileName);
  if (!WriteFileAtomically(fFileName, bytes, &error))
    throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(fFileName, error).toStdString());
  fModified = false;
  fExisted = true;
  fBytes = bytes;
  // Stamped just after the write, so the mtime is within kRacyNs of stampedAtNs and the entry is
  // racy: the next open reads the file and compares bytes.
  Cache().insert(fFileName, TCachedIniFile{StampOf(fFileName), NowNs(), *this, fBytes, false});
}

void TMemIniFile::Update(const QString &fileName, const std::function<void(TIniDocument &)> &edit)
{
  {
    // A read-only open first: when the edit leaves the bytes unchanged, no write access is ever
    // taken. The lock is released between the two opens, so edit runs again on a fresh read and
    // must give the same result when repeated.
    TMemIniFile current(fileName, iaReadOnly);
    if (current.fExisted && !current.fUnreadable) {
      edit(current);
      if (EncodeUtf16(current.Text()) == current.fBytes)
        return;  // the same bytes are there already
    }
  }
  TMemIniFile ini(fileName);
  edit(ini);
  ini.UpdateFile();
}

int TMemIniFile::RemoveLeftoverTemporaryFiles(const QString &folder)
{
  // Matches only pelmo.ini plus a six-character suffix, the names left by the temporary-file
  // write.
  static const QRegularExpression temporary(QStringLiteral("^pelmo\\.ini\\.[A-Za-z0-9]{6}$"));
  // Files changed within the last minute are kept, since a write may still be using them.
  const QDateTime limit = QDateTime::currentDateTime().addSecs(-60);
  int removed = 0;
  const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("pelmo.ini.*")}, QDir::Files | QDir::Hidden);
  for (const QFileInfo &fi : files) {
    if (temporary.match(fi.fileName()).hasMatch() && fi.lastModified() < limit && QFile::remove(fi.filePath()))
      ++removed;
  }
  return removed;
}
