// The sync file (name.larkspen): the INI text that is posted to the server as
// the body of an audit upload. The text is 8-bit Windows-1252 on every platform,
// as the server receives it from the Windows devices.
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <charconv>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include "foundation/AppVersion.h"
#include "foundation/atomicfile.h"
#include "foundation/elapsedtimeunit.h"
#include "foundation/inifile.h"
#include "foundation/ruvodeviceunit.h"
#include "foundation/ruvogetvariableunit.h"
#include "foundation/textfileunit.h"
#include "foundation/windows1252.h"
#include "model/ruvoobjectunit.h"

namespace {
// The sync file of a session: the audit file's name (session + ".ruvo") with
// ".larkspen" in place of ".ruvo". A "." in the session's name is part of it:
// "Ward 3.1" and "Ward 3.2" keep sync files of their own.
QString SyncFileName(const QString &session) { return session + QStringLiteral(".larkspen"); }

// Whole numbers as QString::number writes them, appended without a temporary.
void AppendNumber(QString &to, qint64 value)
{
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  to.append(QLatin1StringView(digits, r.ptr - digits));
}

QString NumberText(qint64 value)
{
  QString s;
  AppendNumber(s, value);
  return s;
}

// The sync file's text while it is made: sections in the order they are first
// named, keys in the order they are first set, as an INI document would keep
// them. Apart from the header's clock keys every key is set once, so nothing
// needs looking up and the text is made in one pass.
class TSyncText {
public:
  // A new section; its index for Set.
  size_t Add(const QString &name)
  {
    fSections.push_back(TSection{name, {}});
    fSafe = fSafe && SafeName(name);
    return fSections.size() - 1;
  }
  // Appends a key that the section does not hold yet; its index for Replace.
  size_t Set(size_t section, const QString &key, const QString &value)
  {
    auto &items = fSections[section].Items;
    items.emplace_back(key, value);
    fSafe = fSafe && SafeName(key) && !key.contains(QLatin1Char('=')) && !HasLineBreak(value);
    return items.size() - 1;
  }
  void Replace(size_t section, size_t item, const QString &value)
  {
    fSections[section].Items[item].second = value;
    fSafe = fSafe && !HasLineBreak(value);
  }
  bool Empty() const { return fSections.empty(); }

  // The text an INI document holding the same would give.
  QString Text() const
  {
    qsizetype size = 0;
    for (const TSection &s : fSections) {
      size += s.Name.size() + 6;
      for (const auto &kv : s.Items)
        size += kv.first.size() + kv.second.size() + 3;
    }
    QString out;
    out.reserve(size);
    for (const TSection &s : fSections) {
      out += QLatin1Char('[') + s.Name + QStringLiteral("]\r\n");
      for (const auto &kv : s.Items) {
        out += kv.first;
        out += QLatin1Char('=');
        out += kv.second;
        out += QStringLiteral("\r\n");
      }
      out += QStringLiteral("\r\n");
    }
    return out;
  }

  // Sets every key into an existing document, section by section.
  void ApplyTo(TIniDocument &ini) const
  {
    for (const TSection &s : fSections)
      for (const auto &kv : s.Items)
        ini.WriteString(s.Name, kv.first, kv.second);
  }

  // Whether text (an earlier sync file) holds exactly these sections and
  // keys in this order, written as Text() writes them: then merging this one
  // into it gives Text() itself.
  bool SameLayoutAs(const QString &text) const
  {
    if (!fSafe)
      return false;
    const QStringView all(text);
    qsizetype pos = 0;
    bool ok = true;
    auto next = [&]() -> QStringView {
      const qsizetype end = all.indexOf(QLatin1String("\r\n"), pos);
      if (end < 0) {
        ok = false;
        return {};
      }
      const QStringView line = all.mid(pos, end - pos);
      pos = end + 2;
      if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
        ok = false;
      return line;
    };
    for (const TSection &s : fSections) {
      const QStringView head = next();
      if (!ok || head.size() != s.Name.size() + 2 || !head.startsWith(QLatin1Char('[')) ||
          !head.endsWith(QLatin1Char(']')) || head.mid(1, s.Name.size()) != s.Name)
        return false;
      for (const auto &kv : s.Items) {
        const QStringView line = next();
        if (!ok || line.size() <= kv.first.size() || !line.startsWith(kv.first) || line.at(kv.first.size()) != QLatin1Char('='))
          return false;
      }
      if (!next().isEmpty() || !ok)
        return false;
    }
    return pos == all.size();
  }

private:
  struct TSection {
    QString Name;
    std::vector<std::pair<QString, QString>> Items;
  };
  // A name the INI reader gives back as it is: no blank at either end, no
  // comment or section mark in front, no line break.
  static bool SafeName(const QString &name)
  {
    return !name.isEmpty() && name.at(0) != QLatin1Char(';') && name.at(0) != QLatin1Char('[') &&
           !name.at(0).isSpace() && !name.back().isSpace() && !HasLineBreak(name);
  }
  static bool HasLineBreak(const QString &v) { return v.contains(QLatin1Char('\r')) || v.contains(QLatin1Char('\n')); }

  std::vector<TSection> fSections;
  bool fSafe = true;
};

void AddLinesSection(TSyncText &text, const QString &section, const QString &lines)
{
  const QStringList split = SplitTextLines(lines);
  if (split.isEmpty())
    return;
  const size_t s = text.Add(section);
  for (qsizetype k = 0; k < split.size(); ++k)
    text.Set(s, NumberText(k), split.at(k));
}
} // namespace

TOpResult TAuditObj::ConvertAuditToSync(TSyncMethod SyncMethod, const QString &Email, TruvoOutputFileFormats FileFormat)
{
  QByteArray written;
  return ConvertAuditToSync(SyncMethod, Email, FileFormat, written);
}

TOpResult TAuditObj::ConvertAuditToSync(TSyncMethod SyncMethod, const QString &Email, TruvoOutputFileFormats FileFormat,
                                        QByteArray &Written)
{
  std::lock_guard<std::recursive_mutex> lock(fLock);
  Written.clear();
  const QString path = GetVariable(7) + QLatin1Char('/') + SyncFileName(FFilename);
  TSyncText ini;

  // The step the conversion is at, quoted in the error line. Only its parts are
  // kept while the conversion runs; the text is made when a step fails.
  const char *step = "start";
  int page = 0, item = 0;  // the cell being visited; 0 outside the cell loop
  size_t transaction = 0;
  auto markerText = [&]() {
    QString m;
    if (std::strcmp(step, "header.PCA") == 0)
      m = QStringLiteral("header.PCA(FFacility=%1,FPCA=%2)").arg(FFacility).arg(FPatientCareArea);
    else if (std::strcmp(step, "header.Observer") == 0)
      m = QStringLiteral("header.Observer(FAuditor=%1)").arg(FAuditor);
    else if (std::strcmp(step, "transaction") == 0)
      m = QStringLiteral("transaction[%1]").arg(transaction);
    else
      m = QString::fromLatin1(step);
    if (page > 0)
      m += QStringLiteral(" P%1:I%2").arg(page).arg(item);
    return m;
  };
  try {
    // An existing file keeps the keys this run does not write.
    QFile existing(path);
    bool merge = false;
    QString earlier;
    if (existing.exists()) {
      if (!existing.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open %1: %2").arg(path, existing.errorString()).toStdString());
      earlier = DecodeWindows1252(existing.readAll());
      merge = true;
    }

    step = "GetCompliance";
    const TComplianceObj compliance = GetCompliance(-1);

    const QString header = QStringLiteral("Header");
    const QString data = QStringLiteral("Data");
    const QString position = QStringLiteral("Position");
    const QString startTime = FloatToStr(fStartTime);
    // The header and position keys are written with the first qualifying cell,
    // which fixes the order of the keys; the three that follow the clock get
    // their values once the cells are done.
    bool headerWritten = false;
    size_t headerSection = 0, dataSection = 0, completedKey = 0, syncTimeKey = 0, elapsedKey = 0;
    for (page = 1; page <= kPages; ++page) {
      for (item = 1; item <= kItems; ++item) {
        step = "GetPassFailState";
        // the first row of a group goes with any row of the group that counts:
        // it carries the group's scratch pad
        if (!IsRecordWritten(page, item))
          continue;
        step = "GetHCPType";
        const qint32 provider = GetHCPType(page, item);
        if (provider <= 0)
          continue;
        const TAuditRecord &cell = fAuditArray[page - 1][item - 1];
        const int h = 4 * (page - 1) + (item - 1) / 4 + 1;
        const int s = (item - 1) % 4 + 1;
        QString cellKey;
        AppendNumber(cellKey, h);
        cellKey += QLatin1Char(':');
        AppendNumber(cellKey, s);

        // the header and position sections, with the first qualifying cell
        if (!headerWritten) {
          step = "header.OS";
          const size_t h0 = ini.Add(header);
          headerSection = h0;
          ini.Set(h0, QStringLiteral("OS"), TargetPlatformName());
          step = "header.Version";
          ini.Set(h0, QStringLiteral("Version"), GetAppVersion());
          step = "header.ID";
          ini.Set(h0, QStringLiteral("ID"), QString::number(FID));
          step = "header.Name";
          ini.Set(h0, QStringLiteral("Name"), FFilename);
          step = "header.Comment";
          ini.Set(h0, QStringLiteral("Comment"), CleanFieldText(FComment));
          step = "header.PCA";
          ini.Set(h0, QStringLiteral("PCA"), QString::number(FindPCAIDByIndex(FFacility, FPatientCareArea)));
          step = "header.Observer";
          const TObserverObj *observer = GetAuditorByIndex(FAuditor);
          ini.Set(h0, QStringLiteral("ObserverID"), QString::number(observer ? observer->ID() : 0));
          step = "header.Created";
          ini.Set(h0, QStringLiteral("Created"), startTime);
          step = "header.Completed";
          completedKey = ini.Set(h0, QStringLiteral("Completed"), QString());
          step = "header.PCAName";
          ini.Set(h0, QStringLiteral("PCAName"), GetPatientCareAreaName());
          step = "header.Facility";
          ini.Set(h0, QStringLiteral("Facility"), GetFacilityName());
          step = "header.Compliance";
          ini.Set(h0, QStringLiteral("Compliance"), FloatToStr(compliance.total.Percentage));
          ini.Set(h0, QStringLiteral("Pass"), QString::number(compliance.total.Pass));
          syncTimeKey = ini.Set(h0, QStringLiteral("Sync Time"), QString());
          ini.Set(h0, QStringLiteral("Total"), QString::number(compliance.total.total));
          step = "header.ElapsedTime";
          elapsedKey = ini.Set(h0, QStringLiteral("Elapsed Time"), QString());

          step = "header.Position";
          const size_t p0 = ini.Add(position);
          ini.Set(p0, QStringLiteral("Latitude"), FloatToStr(FPositionRec.Latitude));
          ini.Set(p0, QStringLiteral("Longitude"), FloatToStr(FPositionRec.Longitude));
          dataSection = ini.Add(data);
        }
        headerWritten = true;

        step = "data-row";
        QString row;
        row.reserve(160);
        // each field and its bar, appended in place
        const auto field = [&row](const QString &value) {
          row += value;
          row += QLatin1Char('|');
        };
        AppendNumber(row, provider);
        row += QLatin1Char('|');
        AppendNumber(row, GetGroupHCPLetter(page, item));
        row += QLatin1Char('|');
        field(BoolText(cell.BEFPAT));
        field(FloatToStr(cell.TimerStart));
        field(FloatToStr(cell.TimerEnd));
        field(BoolText(cell.BEFASP));
        field(BoolText(cell.AFTPAT));
        row += QLatin1String("0|0|");
        field(BoolText(cell.AFTBFL));
        field(BoolText(cell.AFTTPS));
        field(BoolText(cell.RUB));
        field(BoolText(cell.WASH));
        // a head row without a moment records no missed hand hygiene
        const bool moment = cell.BEFPAT || cell.BEFASP || cell.AFTBFL || cell.AFTPAT || cell.AFTTPS;
        field(BoolText(moment && !cell.RUB && !cell.WASH));
        field(BoolText(cell.GLOVES));
        field(BoolText(cell.NAILS));
        field(BoolText(cell.BRACELETS));
        field(BoolText(cell.RINGS));
        field(startTime);
        field(FloatToStr(cell.LastModified));
        ini.Set(dataSection, cellKey, row);

        step = "notes";
        AddLinesSection(ini, QStringLiteral("Notes") + cellKey, cell.Notes);

        if (item == 1 || item == 5 || item == 9 || item == 13) {
          step = "scratchpad";
          AddLinesSection(ini, QStringLiteral("ScratchPad") + cellKey, cell.ScratchPad);
        }
      }
    }
    page = item = 0;
    // the clock's keys, once for all cells: the time of the conversion
    if (headerWritten) {
      step = "header.Completed";
      const TDateTime now = Now();
      const QString nowText = FloatToStr(now);
      ini.Replace(headerSection, completedKey, nowText);
      ini.Replace(headerSection, syncTimeKey, nowText);
      step = "header.ElapsedTime";
      ini.Replace(headerSection, elapsedKey, ElapsedTimeText(now - fStartTime, false));
    }

    step = "transactions";
    const size_t transactionSection = fTransactions.empty() ? 0 : ini.Add(QStringLiteral("Transaction"));
    for (size_t k = 0; k < fTransactions.size(); ++k) {
      step = "transaction";
      transaction = k;
      const TAuditTransactionObj &t = fTransactions[k];
      const QLatin1Char bar('|');
      QString line;
      line.reserve(48 + t.Setting().size());
      AppendNumber(line, t.Page());
      line += bar;
      AppendNumber(line, t.Item());
      line += bar;
      AppendNumber(line, static_cast<int>(t.Action()));
      line += bar;
      line += CleanFieldText(t.Setting());
      line += bar;
      line += FloatToStr(t.Time());
      line += bar;
      ini.Set(transactionSection, NumberText(static_cast<qint64>(k)), line);
    }

    if (SyncMethod == smStandalone) {
      const size_t sync = ini.Add(QStringLiteral("Sync"));
      ini.Set(sync, QStringLiteral("Email"), Email);
      ini.Set(sync, QStringLiteral("FileFormat"), QString::number(static_cast<int>(FileFormat)));
    }

    step = "hcptypes";
    {
      // The configuration's lines as an INI document takes them: a key named
      // twice (in any case) keeps its first place and its last value.
      auto config = OpenConfigurationFileForReading();
      const QStringList lines = config->ReadSectionValues(QStringLiteral("HCP Types"));
      TIniDocument types;
      for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        types.WriteString(QStringLiteral("HCP Types"), line.left(eq), line.mid(eq + 1));
      }
      if (!lines.isEmpty()) {
        const size_t s = ini.Add(QStringLiteral("HCP Types"));
        for (const QString &line : types.ReadSectionValues(QStringLiteral("HCP Types"))) {
          const qsizetype eq = line.indexOf(QLatin1Char('='));
          ini.Set(s, line.left(eq), line.mid(eq + 1));
        }
      }
    }

    step = "UpdateFile";
    QString text;
    if (merge && !ini.SameLayoutAs(earlier)) {
      TIniDocument merged;
      merged.SetText(earlier);
      ini.ApplyTo(merged);
      text = merged.Text();
    } else {
      text = ini.Text();
    }
    // Made again from the audit file whenever it is needed: written atomically,
    // without waiting for the disk.
    QString error;
    QByteArray bytes = EncodeWindows1252(text);
    if (!WriteFileAtomicallyNoSync(path, bytes, &error))
      throw std::runtime_error(error.toStdString());
    Written = std::move(bytes);
  } catch (const std::exception &e) {
    const QString reason = QString::fromStdString(e.what());
    AddLogPair(QStringLiteral("Error generating sync file ") + path + QStringLiteral(" [at: ") + markerText() +
                   QLatin1Char(']'),
               reason);
    TOpResult failed = TOpResult::Failure(reason.isEmpty() ? QStringLiteral("%1 could not be written").arg(path) : reason);
    failed.Path = path;
    return failed;
  }
  return TOpResult::Success(path);
}
