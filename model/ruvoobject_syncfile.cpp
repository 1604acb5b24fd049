// The sync file (name.larkspen): the INI text that is posted to the server as
// the body of an audit upload. The text is 8-bit Windows-1252 on every platform,
// as the server receives it from the Windows devices.
#include <QFile>
#include <QFileInfo>
#include <QStringList>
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

void WriteLinesSection(TIniDocument &ini, const QString &section, const QString &text)
{
  const QStringList lines = SplitTextLines(text);
  for (qsizetype k = 0; k < lines.size(); ++k)
    ini.WriteString(section, QString::number(k), lines.at(k));
}
} // namespace

TOpResult TAuditObj::ConvertAuditToSync(TSyncMethod SyncMethod, const QString &Email, TruvoOutputFileFormats FileFormat)
{
  std::lock_guard<std::recursive_mutex> lock(fLock);
  const QString path = GetVariable(7) + QLatin1Char('/') + SyncFileName(FFilename);
  TIniDocument ini;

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
    if (existing.exists()) {
      if (!existing.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open %1: %2").arg(path, existing.errorString()).toStdString());
      ini.SetText(DecodeWindows1252(existing.readAll()));
    }

    step = "GetCompliance";
    const TComplianceObj compliance = GetCompliance(-1);

    const QString header = QStringLiteral("Header");
    const QString data = QStringLiteral("Data");
    const QString position = QStringLiteral("Position");
    const QString startTime = FloatToStr(fStartTime);
    // The header and position keys hold the same values for every cell, apart
    // from the three that follow the clock: they are written with the first
    // qualifying cell, which also fixes the order of the keys, and the clock's
    // keys again for every later one, so that the last cell's values stand.
    bool headerWritten = false;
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
        const QString cellKey = QString::number(h) + QLatin1Char(':') + QString::number(s);
        const TDateTime now = Now();

        step = "header.OS";
        if (!headerWritten)
          ini.WriteString(header, QStringLiteral("OS"), TargetPlatformName());
        step = "header.Version";
        if (!headerWritten)
          ini.WriteString(header, QStringLiteral("Version"), GetAppVersion());
        step = "header.ID";
        if (!headerWritten)
          ini.WriteString(header, QStringLiteral("ID"), QString::number(FID));
        step = "header.Name";
        if (!headerWritten)
          ini.WriteString(header, QStringLiteral("Name"), FFilename);
        step = "header.Comment";
        if (!headerWritten)
          ini.WriteString(header, QStringLiteral("Comment"), CleanFieldText(FComment));
        step = "header.PCA";
        if (!headerWritten)
          ini.WriteString(header, QStringLiteral("PCA"), QString::number(FindPCAIDByIndex(FFacility, FPatientCareArea)));
        step = "header.Observer";
        if (!headerWritten) {
          const TObserverObj *observer = GetAuditorByIndex(FAuditor);
          ini.WriteString(header, QStringLiteral("ObserverID"), QString::number(observer ? observer->ID() : 0));
        }
        step = "header.Created";
        if (!headerWritten)
          ini.WriteString(header, QStringLiteral("Created"), startTime);
        step = "header.Completed";
        const QString nowText = FloatToStr(now);
        ini.WriteString(header, QStringLiteral("Completed"), nowText);
        step = "header.PCAName";
        if (!headerWritten)
          ini.WriteString(header, QStringLiteral("PCAName"), GetPatientCareAreaName());
        step = "header.Facility";
        if (!headerWritten)
          ini.WriteString(header, QStringLiteral("Facility"), GetFacilityName());
        step = "header.Compliance";
        if (!headerWritten) {
          ini.WriteString(header, QStringLiteral("Compliance"), FloatToStr(compliance.total.Percentage));
          ini.WriteString(header, QStringLiteral("Pass"), QString::number(compliance.total.Pass));
        }
        ini.WriteString(header, QStringLiteral("Sync Time"), nowText);
        if (!headerWritten)
          ini.WriteString(header, QStringLiteral("Total"), QString::number(compliance.total.total));
        step = "header.ElapsedTime";
        ini.WriteString(header, QStringLiteral("Elapsed Time"), ElapsedTimeText(now - fStartTime, false));

        step = "header.Position";
        if (!headerWritten) {
          ini.WriteString(position, QStringLiteral("Latitude"), FloatToStr(FPositionRec.Latitude));
          ini.WriteString(position, QStringLiteral("Longitude"), FloatToStr(FPositionRec.Longitude));
        }
        headerWritten = true;

        step = "data-row";
        const QLatin1Char bar('|');
        QString row;
        row.reserve(160);
        row += QString::number(provider) + bar;
        row += QString::number(GetGroupHCPLetter(page, item)) + bar;
        row += BoolText(cell.BEFPAT) + bar;
        row += FloatToStr(cell.TimerStart) + bar;
        row += FloatToStr(cell.TimerEnd) + bar;
        row += BoolText(cell.BEFASP) + bar;
        row += BoolText(cell.AFTPAT) + bar;
        row += QLatin1String("0|0|");
        row += BoolText(cell.AFTBFL) + bar;
        row += BoolText(cell.AFTTPS) + bar;
        row += BoolText(cell.RUB) + bar;
        row += BoolText(cell.WASH) + bar;
        // a head row without a moment records no missed hand hygiene
        const bool moment = cell.BEFPAT || cell.BEFASP || cell.AFTBFL || cell.AFTPAT || cell.AFTTPS;
        row += BoolText(moment && !cell.RUB && !cell.WASH) + bar;
        row += BoolText(cell.GLOVES) + bar;
        row += BoolText(cell.NAILS) + bar;
        row += BoolText(cell.BRACELETS) + bar;
        row += BoolText(cell.RINGS) + bar;
        row += startTime + bar;
        row += FloatToStr(cell.LastModified) + bar;
        ini.WriteString(data, cellKey, row);

        step = "notes";
        WriteLinesSection(ini, QStringLiteral("Notes") + cellKey, cell.Notes);

        if (item == 1 || item == 5 || item == 9 || item == 13) {
          step = "scratchpad";
          WriteLinesSection(ini, QStringLiteral("ScratchPad") + cellKey, cell.ScratchPad);
        }
      }
    }
    page = item = 0;

    step = "transactions";
    const QString transactionSection = QStringLiteral("Transaction");
    for (size_t k = 0; k < fTransactions.size(); ++k) {
      step = "transaction";
      transaction = k;
      const TAuditTransactionObj &t = *fTransactions[k];
      const QLatin1Char bar('|');
      ini.WriteString(transactionSection, QString::number(k),
                      QString::number(t.Page()) + bar + QString::number(t.Item()) + bar +
                          QString::number(static_cast<int>(t.Action())) + bar + CleanFieldText(t.Setting()) + bar +
                          FloatToStr(t.Time()) + bar);
    }

    if (SyncMethod == smStandalone) {
      ini.WriteString(QStringLiteral("Sync"), QStringLiteral("Email"), Email);
      ini.WriteString(QStringLiteral("Sync"), QStringLiteral("FileFormat"), QString::number(static_cast<int>(FileFormat)));
    }

    step = "hcptypes";
    {
      auto config = OpenConfigurationFileForReading();
      const QStringList lines = config->ReadSectionValues(QStringLiteral("HCP Types"));
      for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        ini.WriteString(QStringLiteral("HCP Types"), line.left(eq), line.mid(eq + 1));
      }
    }

    step = "UpdateFile";
    QString error;
    if (!WriteFileAtomically(path, EncodeWindows1252(ini.Text()), &error))
      throw std::runtime_error(error.toStdString());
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
