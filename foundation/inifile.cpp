#include "foundation/inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <stdexcept>
#include "foundation/atomicfile.h"
#include "foundation/textfileunit.h"

void TIniDocument::Section::Reindex()
{
  index.clear();
  // Backwards, so that the first occurrence of a repeated key is the one found.
  for (qsizetype i = static_cast<qsizetype>(items.size()) - 1; i >= 0; --i)
    index.insert(items[static_cast<size_t>(i)].first.toCaseFolded(), i);
}

TIniDocument::Section &TIniDocument::AddSection(const QString &name)
{
  fSections.push_back(Section{name, {}, {}});
  fSectionIndex.insert(name.toCaseFolded(), static_cast<qsizetype>(fSections.size()) - 1);
  return fSections.back();
}

void TIniDocument::AddItem(Section &s, const QString &key, const QString &value)
{
  s.items.emplace_back(key, value);
  const QString folded = key.toCaseFolded();
  if (!s.index.contains(folded))
    s.index.insert(folded, static_cast<qsizetype>(s.items.size()) - 1);
}

void TIniDocument::Clear()
{
  if (!fSections.empty())
    fModified = true;
  fSections.clear();
  fSectionIndex.clear();
}

void TIniDocument::SetText(const QString &text)
{
  fSections.clear();
  fSectionIndex.clear();
  fModified = false;
  Section *current = nullptr;
  bool skipping = false;  // inside a repeated header of a section already seen
  const QStringList lines = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"))
                                .replace(QLatin1Char('\r'), QLatin1Char('\n'))
                                .split(QLatin1Char('\n'));
  for (const QString &raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
      continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      const QString name = line.mid(1, line.size() - 2).trimmed();
      if (find(name)) {
        skipping = true;
        current = nullptr;
      } else {
        skipping = false;
        current = &AddSection(name);
      }
      continue;
    }
    if (skipping || !current)
      continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
      continue;
    AddItem(*current, line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
  }
}

QString TIniDocument::Text() const
{
  QString out;
  for (const Section &s : fSections) {
    out += QLatin1Char('[') + s.name + QStringLiteral("]\r\n");
    for (const auto &kv : s.items)
      out += kv.first + QLatin1Char('=') + kv.second + QStringLiteral("\r\n");
    out += QStringLiteral("\r\n");
  }
  return out;
}

QString TIniDocument::DecodeBytes(const QByteArray &bytes)
{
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
  const qsizetype i = fSectionIndex.value(section.toCaseFolded(), -1);
  return i < 0 ? nullptr : &fSections[static_cast<size_t>(i)];
}

const TIniDocument::Section *TIniDocument::find(const QString &section) const
{
  const qsizetype i = fSectionIndex.value(section.toCaseFolded(), -1);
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
  const qsizetype i = fSectionIndex.value(section.toCaseFolded(), -1);
  if (i < 0)
    return;
  fSections.erase(fSections.begin() + i);
  fSectionIndex.clear();
  for (qsizetype k = 0; k < static_cast<qsizetype>(fSections.size()); ++k)
    fSectionIndex.insert(fSections[static_cast<size_t>(k)].name.toCaseFolded(), k);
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
  fModified = true;
  const qsizetype i = s->Find(key);
  if (i >= 0)
    s->items[static_cast<size_t>(i)].second = value;
  else
    AddItem(*s, key, value);
}

int TIniDocument::ReadInteger(const QString &section, const QString &key, int def) const
{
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
  return ReadFloat(section, key, def);
}

void TIniDocument::WriteDateTime(const QString &section, const QString &key, TDateTime value)
{
  WriteFloat(section, key, value);
}

// ---------------------------------------------------------------------------

QRecursiveMutex &TMemIniFile::SettingsLock()
{
  static QRecursiveMutex mutex;
  return mutex;
}

TMemIniFile::TMemIniFile(const QString &fileName) : fFileName(fileName)
{
  SettingsLock().lock();
  QFile f(fileName);
  if (f.exists()) {
    fExisted = true;
    if (!f.open(QIODevice::ReadOnly)) {
      const QString error = f.errorString();
      SettingsLock().unlock();
      throw std::runtime_error(QStringLiteral("Cannot open %1: %2").arg(fileName, error).toStdString());
    }
    SetBytes(f.readAll());
  }
}

TMemIniFile::~TMemIniFile() { SettingsLock().unlock(); }

void TMemIniFile::UpdateFile()
{
  QString error;
  if (!WriteFileAtomically(fFileName, EncodeUtf16(Text()), &error))
    throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(fFileName, error).toStdString());
  fModified = false;
  fExisted = true;
}
