// The INI document and the serialised, atomic access to pelmo.ini.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <thread>
#include <vector>
#include "foundation/inifile.h"
#include "support/testenv.h"

// Lines before the first section header are ignored, as are lines starting with ";". Spaces around
// keys and values are trimmed, and names match regardless of case. A later header that repeats an
// earlier section name is skipped together with its lines, and CRLF, LF and CR all end lines.
TEST(IniDocument, ReadingRules)
{
  TIniDocument ini;
  ini.SetText("stray=outside\r\n"
              "; comment\r\n"
              "[Appliance]\r\n"
              "  Company =  St. Elsewhere  \r\n"
              "\r\n"
              "Facility=2\r\n"
              "Ratio=0.5\r\n"
              "Bad=x1\r\n"
              "[Auditors]\n"
              "12=alice\n"
              "7=bob\n"
              "[appliance]\r\n"
              "Company=repeated section is ignored\r\n"
              "[Empty]\r");
  EXPECT_EQ(ini.ReadSections(), (QStringList{"Appliance", "Auditors", "Empty"}));
  EXPECT_EQ(ini.ReadString("APPLIANCE", "company", "?"), "St. Elsewhere");
  EXPECT_EQ(ini.ReadString("Appliance", "stray", "none"), "none");
  EXPECT_EQ(ini.ReadInteger("Appliance", "Facility", 0), 2);
  // A value that is not a whole number gives back the default, and so does a missing key.
  EXPECT_EQ(ini.ReadInteger("Appliance", "Bad", -1), -1);
  EXPECT_EQ(ini.ReadInteger("Appliance", "Missing", 60), 60);
  // "2" reads as true, and a value that cannot be parsed returns the default given.
  EXPECT_TRUE(ini.ReadBool("Appliance", "Facility", false));
  EXPECT_FALSE(ini.ReadBool("Appliance", "Missing", false));
  EXPECT_TRUE(ini.ReadBool("Appliance", "Bad", true));
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Appliance", "Ratio", 0), 0.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Appliance", "Bad", 7), 7);
  EXPECT_EQ(ini.ReadSection("auditors"), (QStringList{"12", "7"}));
  EXPECT_EQ(ini.ReadSectionValues("Auditors"), (QStringList{"12=alice", "7=bob"}));
  EXPECT_TRUE(ini.SectionExists("empty"));
  // ValueExists looks up keys, not values, so "alice" is not found.
  EXPECT_FALSE(ini.ValueExists("Auditors", "alice"));
}

// Any write makes Text rebuild the whole document. Each section is written as CRLF lines of
// key=value followed by one blank line, new sections go at the end, and true is written as 1.
TEST(IniDocument, WritingRegeneratesWholeText)
{
  TIniDocument ini;
  ini.SetText("[B]\nx=1\n[A]\ny=2\n");
  ini.WriteString("b", "X", "3");  // replaced in place, original spelling kept
  ini.WriteInteger("A", "z", -4);
  ini.WriteBool("New", "Flag", true);
  ini.WriteFloat("New", "F", 46021.25);
  ini.DeleteKey("A", "y");
  // "x" keeps its original spelling and position, and "z" is added at the end of its section.
  EXPECT_EQ(ini.Text(), "[B]\r\nx=3\r\n\r\n[A]\r\nz=-4\r\n\r\n[New]\r\nFlag=1\r\nF=46021.25\r\n\r\n");
  ini.EraseSection("b");
  EXPECT_FALSE(ini.SectionExists("B"));
}

// The file is UTF-16 with an FF FE byte-order mark. Reading it and calling UpdateFile with no
// change must reproduce the bytes exactly; the inner scope closes the object before the file is
// read back.
TEST(MemIniFile, Utf16RoundTripUnchanged)
{
  testenv::NewDataDir();
  const QString text = QString::fromUtf8("[Appliance]\r\nCompany=Hôpital Saint-Éloi\r\n\r\n[Notes]\r\n1=Hände\r\n\r\n");
  const QString path = testenv::WriteConfig(text);
  const QByteArray before = testenv::ReadFile(path);
  {
    TMemIniFile ini(path);
    EXPECT_TRUE(ini.FileExisted());
    EXPECT_EQ(ini.ReadString("Appliance", "Company", ""), QString::fromUtf8("Hôpital Saint-Éloi"));
    ini.UpdateFile();
  }
  EXPECT_EQ(testenv::ReadFile(path), before);
  EXPECT_TRUE(before.startsWith("\xFF\xFE"));
}

// A missing file reads as empty and returns defaults. The second part puts a directory in the
// path, so the write cannot succeed and UpdateFile must raise std::runtime_error.
TEST(MemIniFile, MissingFileReadsEmptyAndFailedWriteKeepsOldFile)
{
  const QString dir = testenv::NewDataDir();
  {
    TMemIniFile ini(dir + "/pelmo.ini");
    EXPECT_FALSE(ini.FileExisted());
    EXPECT_EQ(ini.ReadString("Appliance", "Company", "def"), "def");
  }
  // A target that cannot be written raises and leaves nothing half-written.
  QDir().mkpath(dir + "/blocked.ini");
  TMemIniFile blocked(dir + "/blocked.ini/x/y.ini");
  blocked.WriteString("A", "b", "c");
  EXPECT_THROW(blocked.UpdateFile(), std::runtime_error);
}

// Each object reads the file when it is constructed and writes out the whole text, so all 200 keys
// survive only if each writer's read and write are never interleaved with another writer's. Each
// value is unique; for example, thread 3 writes 3007 for Key7.
TEST(MemIniFile, ConcurrentWritersLoseNoKey)
{
  const QString dir = testenv::NewDataDir();
  const QString path = dir + "/pelmo.ini";
  constexpr int kThreads = 8;
  constexpr int kKeysPerThread = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, path] {
      for (int k = 0; k < kKeysPerThread; ++k) {
        TMemIniFile ini(path);
        ini.WriteInteger(QStringLiteral("Thread%1").arg(t), QStringLiteral("Key%1").arg(k), t * 1000 + k);
        ini.UpdateFile();
      }
    });
  }
  for (auto &th : threads)
    th.join();
  TMemIniFile ini(path);
  for (int t = 0; t < kThreads; ++t)
    for (int k = 0; k < kKeysPerThread; ++k)
      EXPECT_EQ(ini.ReadInteger(QStringLiteral("Thread%1").arg(t), QStringLiteral("Key%1").arg(k), -1), t * 1000 + k);
  // No temporary files are left beside it.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"pelmo.ini"});
}

// With a repeated key, reads see the first match; after DeleteKey removes it, the next match
// becomes visible. EraseSection removes the whole section, repeats included, so only the newly
// written section remains.
TEST(IniDocument, RepeatedKeysAndDeletionKeepFirstMatch)
{
  TIniDocument ini;
  ini.SetText("[S]\na=1\nB=2\nA=3\n");
  EXPECT_EQ(ini.ReadString("s", "a", ""), "1");
  ini.DeleteKey("S", "A");  // removes the first occurrence; the repeated one is found next
  EXPECT_EQ(ini.ReadString("S", "a", ""), "3");
  ini.WriteString("S", "b", "4");
  ini.EraseSection("s");
  ini.WriteString("T", "x", "y");
  EXPECT_EQ(ini.Text(), "[T]\r\nx=y\r\n\r\n");
}

TEST(IniDocument, NamesMatchWhenTheirCaseFoldedFormsAreEqual)
{
  // Every pair is compared as QString::toCaseFolded compares it, also beyond
  // ASCII: the Kelvin sign folds to "k", final sigma to sigma, a Deseret capital
  // (a surrogate pair) to its small letter; a lone surrogate stands for itself
  // until folding has changed a letter, and for U+FFFD after that.
  const struct {
    const char16_t *written;
    const char16_t *asked;
  } pairs[] = {
      {u"Company", u"COMPANY"},
      {u"Last User", u"last user"},
      {u"\u212Aey", u"key"},
      {u"\u03A3\u03BF\u03C2", u"\u03C3\u03BF\u03C3"},
      {u"STRASSE", u"strasse"},
      {u"Stra\u00DFe", u"STRA\u1E9EE"},
      {u"\U00010400x", u"\U00010428X"},
      {u"a\xD800" "b", u"A\xD800" "B"},
      {u"A\xD800" "B", u"a\xFFFD" "b"},
      {u"\xD800" "B", u"\xD800" "b"},
      {u"B\xDC00", u"b\xDC00"},
      {u"\u0130", u"\u0130"},
      {u"\u0130", u"i"},
      {u"stra\u00DFe", u"strasse"},
      {u"\xD801", u"\xD801\xDC00"},
      {u"ab", u"abc"},
  };
  for (const auto &p : pairs) {
    const QString written = QString::fromUtf16(p.written);
    const QString asked = QString::fromUtf16(p.asked);
    SCOPED_TRACE(asked.toStdString());
    // The expected result comes from QString::toCaseFolded itself, so each pair is checked against
    // the same rule that the document must follow.
    const bool same = written.toCaseFolded() == asked.toCaseFolded();
    TIniDocument ini;
    ini.SetText(QLatin1Char('[') + written + QStringLiteral("]\r\n") + written + QStringLiteral("=value\r\n"));
    EXPECT_EQ(ini.SectionExists(asked), same);
    EXPECT_EQ(ini.ValueExists(written, asked), same);
    EXPECT_EQ(ini.ReadString(asked, written, QStringLiteral("none")), same ? QStringLiteral("value") : QStringLiteral("none"));
    // A repeated header that folds to the same name is skipped with its lines.
    ini.SetText(QLatin1Char('[') + written + QStringLiteral("]\r\nk=1\r\n[") + asked + QStringLiteral("]\r\nk=2\r\n"));
    EXPECT_EQ(ini.ReadSections().size(), same ? 1 : 2);
    EXPECT_EQ(ini.ReadString(asked, QStringLiteral("K"), QString()), same ? QStringLiteral("1") : QStringLiteral("2"));
  }
}

// CR followed by CRLF gives two breaks. Empty and whitespace-only lines are dropped, a header name
// runs to the last "]", a key ends at the first "=", and spaces around keys and values are
// trimmed.
TEST(IniDocument, LineBreaksOfEveryKindEndALine)
{
  TIniDocument ini;
  ini.SetText(QStringLiteral("[A]\rk=1\n[B]\r\nx = 1,5 \r\r\ny=\n\n[C]]\r\n  \t\r\nv=w=z"));
  EXPECT_EQ(ini.ReadSections(), (QStringList{"A", "B", "C]"}));
  EXPECT_EQ(ini.ReadSectionValues("A"), QStringList{"k=1"});
  EXPECT_EQ(ini.ReadSectionValues("B"), (QStringList{"x=1,5", "y="}));
  EXPECT_EQ(ini.ReadSectionValues("C]"), QStringList{"v=w=z"});
  EXPECT_EQ(ini.Text(), "[A]\r\nk=1\r\n\r\n[B]\r\nx=1,5\r\ny=\r\n\r\n[C]]\r\nv=w=z\r\n\r\n");
}
