// Fuzz target: the audit file reader. Every input is loaded from memory
// (LoadFromBytes, the reader behind LoadFromStream) into one session object
// (reset before each input); the session is then judged and, when it loaded,
// rendered as the summary page, as the main window does.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "foundation/inifile.h"
#include "fuzz_common.h"
#include "model/ruvoauditsummaryunit.h"
#include "model/ruvoobjectunit.h"

namespace {

TAuditObj *gObj = nullptr;
TIniDocument *gConfig = nullptr;  // the configuration, parsed once

const char *const kConfig =
    "[Appliance]\r\nCompany=Fuzz Clinic\r\nFacility=0\r\nPatientCareArea=0\r\nLast User=0\r\n"
    "[Options]\r\nAllowDelete=1\r\n"
    "[Auditors]\r\n12=alice\r\n13=bob\r\n"
    "[HCP]\r\n1=1\r\n2=2\r\n3=3\r\n"
    "[HCP1]\r\nName=Nurse\r\nProviderIndex=1\r\n"
    "[HCP2]\r\nName=Doctor <ward>\r\nProviderIndex=2\r\n"
    "[HCP3]\r\nName=Porter\r\nProviderIndex=3\r\n"
    "[FACILITIES]\r\n1=North\r\n"
    "[PCA]\r\n7=ICU\r\n[PCA7]\r\nFID=1\r\n"
    "[MOMENTS]\r\n1=1\r\n2=2\r\n3=3\r\n4=4\r\n5=5\r\n"
    "[MOM1]\r\nAbbreviation=BEF-PAT/ENV\r\n[MOM2]\r\nAbbreviation=BEF-ASP\r\n"
    "[MOM3]\r\nAbbreviation=AFT-BFL\r\n[MOM4]\r\nAbbreviation=AFT-PAT/ENV\r\n[MOM5]\r\nAbbreviation=\r\n";

// No pelmo.ini on disk: the reset reads nothing, the catalogs come from memory.
void Reset()
{
  gObj->ClearAll(true);
  gObj->LoadConfiguration(*gConfig);
  gObj->ClearLog();
}

void LoadAndCheck(const QByteArray &bytes);

// Each input leaves the object as it found it (reset, with the catalogs), so
// that every run frees what it allocated and libFuzzer's leak check need not
// run the input again.
void LoadOne(const QByteArray &bytes)
{
  LoadAndCheck(bytes);
  Reset();
}

void LoadAndCheck(const QByteArray &bytes)
{
  const TComplianceObj result = gObj->LoadFromBytes(bytes);
  if (result.total.Pass > 160 || result.total.total > 160) {
    std::fprintf(stderr, "load result out of range: %d of %d\n", result.total.Pass, result.total.total);
    std::abort();
  }
  if (gObj->Transactions().size() > 1000) {
    std::fprintf(stderr, "register of %zu entries kept\n", gObj->Transactions().size());
    std::abort();
  }
  const TComplianceObj c = gObj->GetCompliance(-1);
  if (c.total.total > kCells || c.total.Pass > c.total.total) {
    std::fprintf(stderr, "compliance out of range: %d of %d\n", c.total.Pass, c.total.total);
    std::abort();
  }
  (void)gObj->CompletedObservations();
  // The summary page is shown for audits that load (as pelmo-tool summary does).
  if (!result.Loaded)
    return;
  const QString page = BuildAuditSummary(gObj);
  if (!page.startsWith(QStringLiteral("<div align=\"center\">")) || !page.endsWith(QStringLiteral("</div>"))) {
    std::fprintf(stderr, "summary page malformed\n");
    std::abort();
  }
}

// Seeds: audit files written by the program itself, plus variants of them.
void WriteSeeds(const QString &dir)
{
  QDir().mkpath(dir);
  const QString small = dir + QStringLiteral("/small.ruvo");
  Reset();
  gObj->SetSessionName(QString());
  gObj->SetComment(QStringLiteral("Ward round <b>east</b> & \"west\""));
  gObj->SetHCP(1, 1);
  gObj->SetHCPLetter(1, 'B');
  gObj->SetMomentState(1, 1, true);
  gObj->SetWashState(1, wtRub, true);
  gObj->SetMomentState(2, 4, true);
  gObj->SetNote(2, QStringLiteral("line one\r\nline two\nline three"));
  gObj->SetScratchPadNote(1, QStringLiteral("temp < 38"));
  gObj->SetHCP(5, 2);
  gObj->SetMomentState(5, 2, true);
  gObj->SetWashState(5, wtWash, true);
  gObj->SetTimeStart(5);
  gObj->SetTimeEnd(5, 12);
  gObj->SavetoStream(small);

  QByteArray bytes;
  {
    QFile f(small);
    if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
  }
  // The same file with version text 1.0 (the register is then not read).
  QByteArray v10 = bytes;
  const QByteArray v11("1\0.\0" "1\0", 6);
  const qsizetype at = v10.indexOf(v11);
  if (at >= 0) v10.replace(at, v11.size(), QByteArray("1\0.\0" "0\0", 6));
  fuzzsupport::WriteBytes(dir + QStringLiteral("/version10.ruvo"), v10);
  // Cut short in the middle of the observation records.
  fuzzsupport::WriteBytes(dir + QStringLiteral("/truncated.ruvo"), bytes.left(bytes.size() / 2));

  Reset();
  gObj->SavetoStream(dir + QStringLiteral("/empty-session.ruvo"));

  Reset();
  gObj->AutoFill();
  gObj->SetSingleObservationMode(true);
  gObj->SavetoStream(dir + QStringLiteral("/autofill.ruvo"));
  gObj->SetSingleObservationMode(false);
}

void SetUp()
{
  gConfig = new TIniDocument();
  gConfig->SetBytes(TIniDocument::EncodeUtf16(QString::fromUtf8(kConfig)));
  gObj = new TAuditObj(TAuditObjRole::AuditReader);  // lives for the whole run
  Reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
  fuzzsupport::StartTarget(argc, argv, SetUp, WriteSeeds, LoadOne, QByteArray());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  LoadOne(fuzzsupport::Input(data, size));
  return 0;
}
