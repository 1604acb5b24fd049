// The INI document and the serialised, atomic access to pelmo.ini.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <thread>
#include <vector>
#include "foundation/inifile.h"
#include "support/testenv.h"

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
  EXPECT_EQ(ini.ReadInteger("Appliance", "Bad", -1), -1);
  EXPECT_EQ(ini.ReadInteger("Appliance", "Missing", 60), 60);
  EXPECT_TRUE(ini.ReadBool("Appliance", "Facility", false));
  EXPECT_FALSE(ini.ReadBool("Appliance", "Missing", false));
  EXPECT_TRUE(ini.ReadBool("Appliance", "Bad", true));
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Appliance", "Ratio", 0), 0.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Appliance", "Bad", 7), 7);
  EXPECT_EQ(ini.ReadSection("auditors"), (QStringList{"12", "7"}));
  EXPECT_EQ(ini.ReadSectionValues("Auditors"), (QStringList{"12=alice", "7=bob"}));
  EXPECT_TRUE(ini.SectionExists("empty"));
  EXPECT_FALSE(ini.ValueExists("Auditors", "alice"));
}

TEST(IniDocument, WritingRegeneratesWholeText)
{
  TIniDocument ini;
  ini.SetText("[B]\nx=1\n[A]\ny=2\n");
  ini.WriteString("b", "X", "3");  // replaced in place, original spelling kept
  ini.WriteInteger("A", "z", -4);
  ini.WriteBool("New", "Flag", true);
  ini.WriteFloat("New", "F", 46021.25);
  ini.DeleteKey("A", "y");
  EXPECT_EQ(ini.Text(), "[B]\r\nx=3\r\n\r\n[A]\r\nz=-4\r\n\r\n[New]\r\nFlag=1\r\nF=46021.25\r\n\r\n");
  ini.EraseSection("b");
  EXPECT_FALSE(ini.SectionExists("B"));
}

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
