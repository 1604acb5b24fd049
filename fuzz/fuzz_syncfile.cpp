// Fuzz target: the server's reader of uploaded sync files (the body of an
// audit.htm post). What it accepts must have the shape the store relies on.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include "foundation/windows1252.h"
#include "fuzz_common.h"
#include "server/syncfileparser.h"

namespace {

// Any broken rule prints its text to stderr and aborts, which the fuzzer records as a crash
// together with the input that caused it.
void Check(bool ok, const char *what)
{
  if (!ok) {
    std::fprintf(stderr, "sync file reader broken: %s\n", what);
    std::abort();
  }
}

void ParseOne(const QByteArray &bytes)
{
  // Windows-1252 maps every byte to one character, so the decoded text is as long as the input,
  // the empty input included.
  Check(DecodeWindows1252(bytes).size() == bytes.size(), "one character per byte");
  TReceivedAudit audit;
  QString why;
  if (!ParseSyncFile(bytes, audit, &why)) {
    Check(!why.isEmpty(), "a refusal names its reason");
    return;
  }
  // An accepted file may have no header; one that has a header needs a non-empty session name, and
  // observations need a header.
  Check(!audit.HasHeader || !audit.Name.isEmpty(), "a header has a session name");
  Check(audit.Observations.empty() || audit.HasHeader, "observations come with a header");
  QSet<QString> cells;
  for (const TReceivedObservation &o : audit.Observations) {
    // Provider 1..40 and slot 1..4 give the cell name, e.g. provider 6, slot 1 gives "6:1"; the
    // set catches a cell reported twice.
    Check(o.Provider >= 1 && o.Provider <= 40 && o.Slot >= 1 && o.Slot <= 4, "cell in range");
    Check(o.Cell == QStringLiteral("%1:%2").arg(o.Provider).arg(o.Slot), "cell name");
    Check(!cells.contains(o.Cell), "each cell once");
    cells.insert(o.Cell);
  }
}

void WriteSeeds(const QString &dir)
{
  QDir().mkpath(dir);
  // Seeds: no bytes at all, and a file with only the HCP Types and Sync sections.
  fuzzsupport::WriteBytes(dir + QStringLiteral("/empty.larkspen"), QByteArray());
  fuzzsupport::WriteBytes(dir + QStringLiteral("/hcp-only.larkspen"), QByteArray("[HCP Types]\r\n1=Nurse\r\n\r\n[Sync]\r\nEmail=a@b.example\r\n"));
  // A full session, whose comment holds a byte above 0x7F and whose Created value uses a decimal
  // comma.
  fuzzsupport::WriteBytes(
      dir + QStringLiteral("/small.larkspen"),
      QByteArray("[Header]\r\nOS=Win64\r\nVersion=1.0\r\nID=42\r\nName=Ward 3.2\r\nComment=a/b \x80 c\r\nPCA=7\r\n"
                 "ObserverID=12\r\nCreated=46023,5\r\nCompleted=46023.75\r\nPCAName=ICU\r\nFacility=North\r\n"
                 "Compliance=75\r\nPass=3\r\nSync Time=46023.75\r\nTotal=4\r\nElapsed Time=06 h \r\n\r\n"
                 "[Position]\r\nLatitude=43.5\r\nLongitude=-79.25\r\n\r\n"
                 "[Data]\r\n1:1=1|65|1|46023.75|46023.7503472222|0|0|0|0|0|0|1|0|0|0|0|0|0|46023.5|46023.75|\r\n"
                 "6:1=2|66|0|0|0|0|0|0|0|0|1|0|1|0|0|0|0|0|46023.5|46023.75|\r\n\r\n"
                 "[Notes1:1]\r\n0=first\r\n1=second\r\n\r\n[ScratchPad1:1]\r\n0=pad|x\r\n\r\n"
                 "[Transaction]\r\n0=1|1|3|BEFPAT|46023.6|0|\r\n1=0|0|21|Ward 3.2.ruvo|46023.7|0|\r\n\r\n"
                 "[HCP Types]\r\n1=Nurse\r\n2=Physician\r\n"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
  // Hands over the seed writer, the checker and a minimal header text with a name and an observer
  // ID.
  fuzzsupport::StartTarget(argc, argv, nullptr, WriteSeeds, ParseOne, QByteArray("[Header]\r\nName=x\r\nObserverID=1\r\n"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  ParseOne(fuzzsupport::Input(data, size));
  return 0;
}
