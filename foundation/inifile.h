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
#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>
#include "foundation/datetimeunit.h"

class TIniDocument {
public:
  TIniDocument() = default;
  virtual ~TIniDocument() = default;

  void Clear();
  void SetText(const QString &text);  // parses, replacing the content
  // Parses the bytes of a file (DecodeBytes, then SetText): the in-memory entry
  // point of the reader, used for pelmo.ini and by the fuzz targets.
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
  // Sections and keys keep their file order; the hashes (case-folded name ->
  // position of the first occurrence) keep lookups constant-time for large
  // sections such as a sync file's [Transaction].
  struct Section {
    QString name;
    std::vector<std::pair<QString, QString>> items;
    QHash<QString, qsizetype> index;
    void Reindex();
    qsizetype Find(const QString &key) const { return index.value(key.toCaseFolded(), -1); }
  };
  Section *find(const QString &section);
  const Section *find(const QString &section) const;
  Section &AddSection(const QString &name);
  static void AddItem(Section &s, const QString &key, const QString &value);
  std::vector<Section> fSections;
  QHash<QString, qsizetype> fSectionIndex;

protected:
  bool fModified = false;
};

// pelmo.ini opened as an in-memory document. Every open-change-write of
// pelmo.ini in the process is serialised: the object holds the settings lock
// (recursive, so nested opens on one thread are fine) from construction to
// destruction. UpdateFile writes the whole document back atomically as UTF-16LE
// with BOM; a failure raises std::runtime_error and leaves the file as it was.
class TMemIniFile : public TIniDocument {
public:
  explicit TMemIniFile(const QString &fileName);
  ~TMemIniFile() override;
  TMemIniFile(const TMemIniFile &) = delete;
  TMemIniFile &operator=(const TMemIniFile &) = delete;

  QString FileName() const { return fFileName; }
  bool FileExisted() const { return fExisted; }
  void UpdateFile();

  // The process-wide lock that serialises every access to pelmo.ini.
  static QRecursiveMutex &SettingsLock();

private:
  QString fFileName;
  bool fExisted = false;
};
