// Fuzz target: pelmo.ini loaded into the catalogs. The bytes are parsed in memory
// (TIniDocument::SetBytes) and loaded by TAuditObj::LoadConfiguration, the code
// behind Reload; the lookups the screens use then run on what was loaded.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include "foundation/inifile.h"
#include "fuzz_common.h"
#include "model/ruvoobjectunit.h"

namespace {

// Created once in SetUp and reused by every input with no reset in between.
TAuditObj *gObj = nullptr;

// Aborts so that libFuzzer records the input as a crash, with the broken property named on stderr.
void Check(bool ok, const char *what)
{
  if (!ok) {
    std::fprintf(stderr, "configuration load broken: %s\n", what);
    std::abort();
  }
}

void LoadOne(const QByteArray &bytes)
{
  TIniDocument ini;
  ini.SetBytes(bytes);
  // Clearing the log first lets the check below count only the lines this load wrote.
  gObj->ClearLog();
  gObj->LoadConfiguration(ini);
  Check(gObj->Log().size() == 1, "one layout line per load");

  // The HCP catalog starts with the placeholder; there are at least five moments.
  Check(!gObj->HCPTypeList().empty() && gObj->HCPTypeList().front()->ProviderIndex() == 0, "placeholder");
  Check(gObj->MomentList().size() >= 5, "five moments");
  // Runs from 0 to 6, which covers index 0 and index 6, one past the five moments the check above
  // requires.
  for (int m = 0; m <= 6; ++m) {
    (void)gObj->GetMomentAbbreviation(m);
    (void)gObj->GetMomentName(m);
  }
  for (const auto &hcp : gObj->HCPTypeList()) {
    const THCPTypeObj *found = gObj->FindHCPTypeByProviderIndex(hcp->ProviderIndex());
    // Entries with a ProviderIndex of 0 or below, such as the placeholder, are exempt; each other
    // entry must be found again by its own index.
    Check(hcp->ProviderIndex() <= 0 || (found && found->ProviderIndex() == hcp->ProviderIndex()), "HCP lookup");
  }
  // f runs from -1 to one past the last facility, so FindPCAIDByIndex also gets invalid facility
  // indices; for those, facility is null and u runs only from -1 to 0.
  for (int f = -1; f <= static_cast<int>(gObj->FacilityList().size()); ++f) {
    const TFacilityObj *facility = f >= 0 && f < static_cast<int>(gObj->FacilityList().size())
                                       ? gObj->FacilityList()[static_cast<size_t>(f)].get()
                                       : nullptr;
    for (int u = -1; u <= (facility ? facility->PCACount() : 0); ++u)
      (void)gObj->FindPCAIDByIndex(f, u);
  }
  for (int a = -1; a <= static_cast<int>(gObj->ObserverList().size()); ++a) {
    (void)gObj->GetAuditorName(a);
    // The check accepts any index up to a, not only a itself, so an earlier auditor found by the
    // same ID still passes. Values of a outside the list are exempt.
    Check(gObj->GetAuditorIndex(gObj->GetAuditorID(a)) <= a || a < 0 ||
              a >= static_cast<int>(gObj->ObserverList().size()),
          "auditor index by ID");
  }
  (void)gObj->GetFacilityName();
  (void)gObj->GetPatientCareAreaName();
  (void)gObj->GetCurrentAuditor(QString());
  (void)gObj->CanAudit();
  // Whatever the input, the load must leave a non-empty session name.
  Check(!gObj->SessionName().isEmpty(), "session name");
}

void WriteSeeds(const QString &dir)
{
  QDir().mkpath(dir);
  // Seed in the current section layout, touching the appliance, options, auditor, HCP, facility,
  // PCA, moment and note sections.
  const QString current = QStringLiteral(
      "[Appliance]\r\nCompany=Clinic\r\nRemoteURL=http://audits.example\r\nLast User=1\r\nFacility=1\r\n"
      "PatientCareArea=0\r\nMomentMethod=1\r\nDeviceType=1\r\n[Options]\r\nEnableSyncLogs=1\r\nIndicatorActions=1\r\n"
      "[Auditors]\r\n12=alice\r\n13=bob\r\n[AUD12]\r\nFullname=Alice A\r\nPassword=ABC\r\nAuditForOthers=1\r\n"
      "[HCP]\r\n1=Nurse\r\n3=17\r\n[HCP1]\r\nName=Nurse\r\nProviderIndex=1\r\nColor=#00FF00\r\n"
      "[FACILITIES]\r\n1=North\r\n2=South\r\n[FAC2]\r\nLatitude=51.5\r\n"
      "[PCA]\r\n7=ICU\r\n8=Ward\r\n[PCA7]\r\nFID=1\r\nTarget=40\r\n[PCA8]\r\nFID=2\r\n"
      "[MOMENTS]\r\n1=1\r\n2=2\r\n5=5\r\n[MOM5]\r\nMoment=5\r\nAbbreviation=AFT-ENV\r\n"
      "[MissedRubWash]\r\nShowWash=0\r\nLabelMissed=Not done\r\n"
      "[IndicatorActions]\r\n1=Gown\r\n[IA1]\r\nActive=1\r\nM1=1\r\n[Notes]\r\n1=Wore jewellery\r\n");
  // Seed in the older layout, with [Audit Configuration], [HCP Types], [TARGET] and [COMPLETED],
  // and a padded PCA name that contains '|'.
  const QString legacy = QStringLiteral(
      "[Appliance]\r\nLast User=0\r\n[Audit Configuration]\r\nMomentMethod=2\r\n"
      "[Auditors]\r\n3=alice\r\n[AUD3]\r\nPassword=ABCDEF\r\n[HCP Types]\r\n1=Nurse\r\n"
      "[PCA]\r\n7=Unit A\r\n8= North | ICU \r\n[TARGET]\r\n7=50\r\n[COMPLETED]\r\n8=3\r\n");
  fuzzsupport::WriteBytes(dir + QStringLiteral("/current.ini"), TIniDocument::EncodeUtf16(current));
  fuzzsupport::WriteBytes(dir + QStringLiteral("/legacy.ini"), TIniDocument::EncodeUtf16(legacy));
  // The same legacy text as UTF-8, so the non-UTF-16 decoding path is seeded too.
  fuzzsupport::WriteBytes(dir + QStringLiteral("/legacy-utf8.ini"), legacy.toUtf8());
}

void SetUp()
{
  gObj = new TAuditObj(TAuditObjRole::AuditReader);  // lives for the whole run
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
  // The warm-up input runs LoadOne once before fuzzing, so one-time allocations are made outside
  // the leak check.
  fuzzsupport::StartTarget(argc, argv, SetUp, WriteSeeds, LoadOne, QByteArray("[Options]\r\n"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  LoadOne(fuzzsupport::Input(data, size));
  return 0;
}
