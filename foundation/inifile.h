#pragma once
// The INI document of pelmo.ini and of the sync file.
//
// Reading: blank lines, lines beginning with ";", lines outside any section and a
// repeated header of a section already seen (with all its lines) are ignored;
// keys and values are trimmed; names are matched without regard to case.
// Writing regenerates the whole text: per section its header line, its key=value
// lines and one empty line, lines ending in CR LF.
#include <QByteArray>
#include <QHash>
#include <QMutex>  // QMutexLocker works with the settings lock
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>
#include "foundation/datetimeunit.h"
#include "foundation/settingslock.h"

class TIniDocument {
public:
  TIniDocument() = default;
  virtual ~TIniDocument() = default;

  void Clear();
  void SetText(const QString &text);  // parses, replacing the content
  // Parses the bytes of a file (DecodeBytes, then SetText, as TMemIniFile does
  // with pelmo.ini): the reader's in-memory entry point for the fuzz targets.
  void SetBytes(const QByteArray &bytes) { SetText(DecodeBytes(bytes)); }
  QString Text() const;               // regenerates the whole text
  // UTF-16LE with byte-order mark; text without a BOM is read as UTF-8.
  static QString DecodeBytes(const QByteArray &bytes);
  static QByteArray EncodeUtf16(const QString &text);  // with BOM

  bool SectionExists(const QString &section) const;
  bool ValueExists(const QString &section, const QString &key) const;
  QStringList ReadSections() const;                       // section names in order
  QStringList ReadSection(const QString &section) const;  // key names in order
  QStringList ReadSectionValues(const QString &section) const;  // "key=value" lines in order
  void EraseSection(const QString &section);
  void DeleteKey(const QString &section, const QString &key);

  QString ReadString(const QString &section, const QString &key, const QString &def) const;
  void WriteString(const QString &section, const QString &key, const QString &value);
  int ReadInteger(const QString &section, const QString &key, int def) const;
  void WriteInteger(const QString &section, const QString &key, int value);
  bool ReadBool(const QString &section, const QString &key, bool def) const;
  void WriteBool(const QString &section, const QString &key, bool value);
  double ReadFloat(const QString &section, const QString &key, double def) const;
  void WriteFloat(const QString &section, const QString &key, double value);
  TDateTime ReadDateTime(const QString &section, const QString &key, TDateTime def) const;
  void WriteDateTime(const QString &section, const QString &key, TDateTime value);

  bool Modified() const { return fModified; }

private:
  // A section or key name as the indexes hold it: two names are the same when
  // their case-folded forms are. The name is compared and hashed code point by
  // code point, so that a lookup makes no folded copy of it.
  struct FoldedName {
    explicit FoldedName(const QString &text);
    QString name;
    size_t hash;
    bool operator==(const FoldedName &other) const;
    friend size_t qHash(const FoldedName &key, size_t seed) { return qHash(key.hash, seed); }
  };
  // Sections and keys keep their file order; the hashes (name -> position of
  // the first occurrence) keep lookups constant-time for large sections such
  // as a sync file's [Transaction].
  struct Section {
    QString name;
    std::vector<std::pair<QString, QString>> items;
    QHash<FoldedName, qsizetype> index;
    void Reindex();
    qsizetype Find(const QString &key) const { return index.value(FoldedName(key), -1); }
  };
  Section *find(const QString &section);
  const Section *find(const QString &section) const;
  Section &AddSection(const QString &name);
  static void AddItem(Section &s, const QString &key, const QString &value);
  std::vector<Section> fSections;
  QHash<FoldedName, qsizetype> fSectionIndex;

protected:
  bool fModified = false;
};

// pelmo.ini opened as an in-memory document. Every open of pelmo.ini in the
// process holds the settings lock (TSettingsLock) from construction to
// destruction; an open for change also holds the lock file, so processes on one
// data directory serialise as threads do. UpdateFile writes the whole document
// back atomically as UTF-16LE with BOM, and writes nothing when the bytes would
// be the ones already there; a failure raises std::runtime_error and leaves the
// file as it was.
//
// The parsed file is kept once per process (under the settings lock) and used
// again while the file's size, times and identity on disk are unchanged; a write
// from this process replaces it, a write from another one is seen by its stamp.
//
// A non-empty file that gives no section is not configuration (random bytes, a
// truncated file): before anything is written over it, it is kept beside as
// "pelmo.ini.unreadable-<yyyyMMdd-hhmmss>" and the start-up log says so. A folder
// in place of the file raises std::runtime_error with a clear message.
struct TCachedIniFile;

class TMemIniFile : public TIniDocument {
public:
  enum TAccess { iaReadWrite, iaReadOnly };
  explicit TMemIniFile(const QString &fileName, TAccess access = iaReadWrite);
  ~TMemIniFile() override;
  TMemIniFile(const TMemIniFile &) = delete;
  TMemIniFile &operator=(const TMemIniFile &) = delete;

  QString FileName() const { return fFileName; }
  bool FileExisted() const { return fExisted; }
  bool Unreadable() const { return fUnreadable; }  // non-empty, yet no section
  void UpdateFile();
  // Opens the file for change, applies `edit` and writes it back, as an open,
  // a change and UpdateFile do; an edit that leaves the bytes as they are is
  // found out on the parsed copy first and costs neither the lock file nor a write.
  static void Update(const QString &fileName, const std::function<void(TIniDocument &)> &edit);

  // The process-wide settings lock (QMutexLocker works with it: lock() also
  // takes the lock file of pelmo.ini in the data directory in use).
  static TSettingsLock &SettingsLock();

  // Removes "pelmo.ini.XXXXXX" files older than a minute from folder: what an
  // atomic write interrupted by a crash or power cut leaves behind.
  static int RemoveLeftoverTemporaryFiles(const QString &folder);

private:
  void UseCached(const TCachedIniFile &entry);
  QString fFileName;
  TAccess fAccess;
  bool fExisted = false;
  bool fUnreadable = false;
  QByteArray fBytes;  // the file as read; compared before a write
};

// A message when pelmo.ini at path cannot serve as the settings store at all (a
// folder in its place); empty otherwise.
QString ConfigurationFileProblem(const QString &path);
