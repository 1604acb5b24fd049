// Fuzz target: the INI reader of pelmo.ini and of the sync file. The bytes are
// decoded and parsed; every value is read in each typed form; the regenerated
// text must parse back to itself, also after the UTF-16 round trip used when
// pelmo.ini is written.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include "foundation/inifile.h"
#include "fuzz_common.h"

namespace {

void Check(bool ok, const char *what)
{
  if (!ok) {
    std::fprintf(stderr, "INI round trip broken: %s\n", what);
    std::abort();
  }
}

void ParseOne(const QByteArray &bytes)
{
  const QString text = TIniDocument::DecodeBytes(bytes);
  TIniDocument doc;
  doc.SetText(text);
  for (const QString &section : doc.ReadSections()) {
    Check(doc.SectionExists(section), "a listed section is not found");
    (void)doc.ReadSectionValues(section);
    for (const QString &key : doc.ReadSection(section)) {
      Check(doc.ValueExists(section, key), "a listed key is not found");
      // ReadBool and ReadDateTime are ReadInteger and ReadFloat under other names.
      (void)doc.ReadString(section, key, QString());
      (void)doc.ReadInteger(section, key, -1);
      (void)doc.ReadFloat(section, key, 0.0);
    }
  }
  const QString out = doc.Text();
  TIniDocument again;
  again.SetText(out);
  Check(again.Text() == out, "the regenerated text parses to a different document");
  Check(TIniDocument::DecodeBytes(TIniDocument::EncodeUtf16(out)) == out, "UTF-16 encoding does not decode back");
}

void WriteSeeds(const QString &dir)
{
  QDir().mkpath(dir);
  const QString config = QStringLiteral(
      "[Appliance]\r\nCompany=Clinic\r\nRemoteURL=http://audits.example\r\nLast User=0\r\n\r\n"
      "; a comment\r\n[Auditors]\r\n12=alice\r\n13 = bob \r\n\r\n[AUD12]\r\nFullname=Alice A\r\n"
      "[HCP]\r\n3=17\r\n[HCP3]\r\nName=Nurse\r\nColor=#00FF00\r\n[Sync]\r\nLast=46095.5\r\n"
      "[auditors]\r\n99=repeated\r\n[Audit Headers]\r\nH0012-26C14080509-0=C:\\data\\x.ruvo\r\n");
  fuzzsupport::WriteBytes(dir + QStringLiteral("/utf16.ini"), TIniDocument::EncodeUtf16(config));
  fuzzsupport::WriteBytes(dir + QStringLiteral("/utf8.ini"), config.toUtf8());
  fuzzsupport::WriteBytes(dir + QStringLiteral("/bom-utf8.ini"), QByteArray("\xEF\xBB\xBF") + config.toUtf8());
  fuzzsupport::WriteBytes(dir + QStringLiteral("/crlf-mix.ini"),
                          QByteArray("[A]\rk=v\n[B]\r\n x = 1,5 \n=\n[C]]\nv=\xC3\xA9\xE2\x82\xAC\n"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
  fuzzsupport::StartTarget(argc, argv, nullptr, WriteSeeds, ParseOne, QByteArray("[A]\r\nk=1\r\n"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  ParseOne(fuzzsupport::Input(data, size));
  return 0;
}
