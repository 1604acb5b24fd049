// Application variables, start-up log, text helpers, date-times and device facts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include "foundation/AppVersion.h"
#include "foundation/datetimeunit.h"
#include "foundation/elapsedtimeunit.h"
#include "foundation/pelmo.device.name.h"
#include "foundation/ruvodeviceunit.h"
#include "foundation/ruvogetvariableunit.h"
#include "foundation/textfileunit.h"
#include "support/testenv.h"

namespace {
// Builds a span as whole days plus the day fraction from EncodeTime. For example, Span(1, 2, 3, 0)
// is one day plus 2 h 3 min.
TDateTime Span(int d, int h, int m, int s, int ms = 0)
{
  return d + EncodeTime(h, m, s, ms);
}

// The member initialiser stores the current default locale before the constructor body replaces
// it. The destructor puts the stored locale back, so the change lasts only for the enclosing
// scope.
struct LocaleGuard {
  QLocale saved;
  explicit LocaleGuard(const QLocale &l) { QLocale::setDefault(l); }
  ~LocaleGuard() { QLocale::setDefault(saved); }
};
} // namespace

// The indexes are checked only for the values below. Index 10 must equal index 11, then ", ", then
// index 12, and the indexes outside the fixed set that are tried here (23 and 255) give an empty
// string.
TEST(GetVariable, FixedValuesAndDataDirectory)
{
  EXPECT_EQ(GetVariable(0), "");
  EXPECT_EQ(GetVariable(2), "pelmo");
  EXPECT_EQ(GetVariable(1), GetVariable(2));
  EXPECT_EQ(GetVariable(6), "pelmo.ini");
  EXPECT_EQ(GetVariable(15), "orvanta");
  EXPECT_EQ(GetVariable(18).size(), 15);
  EXPECT_EQ(GetVariable(10), GetVariable(11) + ", " + GetVariable(12));
  EXPECT_EQ(GetVariable(23), "");
  EXPECT_EQ(GetVariable(255), "");
  EXPECT_TRUE(GetVariable(3).contains(".example"));
  EXPECT_TRUE(GetVariable(16).endsWith(".example"));

  // Index 7 creates a missing data directory and returns it without a trailing delimiter.
  const QString dir = testenv::NewDataDir() + "/nested/pelmo";
  // Points the data directory at a nested path that does not exist yet, so index 7 has to create
  // both levels.
  qputenv("PELMO_DATA_DIR", QFile::encodeName(dir));
  ASSERT_FALSE(QDir(dir).exists());
  EXPECT_EQ(GetVariable(7), dir);
  EXPECT_TRUE(QDir(dir).exists());
  EXPECT_FALSE(GetVariable(7).endsWith('/'));
}

// The defaults are checked first. Each environment variable then replaces one endpoint, and the
// port is parsed from text, for example "2525" gives 2525.
TEST(GetVariable, EndpointsAreOverridable)
{
  EXPECT_TRUE(PublicIPEchoURL().contains(".example"));
  EXPECT_TRUE(DefaultUploadURL().contains(".example"));
  EXPECT_EQ(SmtpPort(), 26);
  qputenv("PELMO_PUBLIC_IP_URL", "http://127.0.0.1:1/ip");
  qputenv("PELMO_UPLOAD_URL", "http://127.0.0.1:1/audit.htm");
  qputenv("PELMO_SMTP_HOST", "127.0.0.1");
  qputenv("PELMO_SMTP_PORT", "2525");
  EXPECT_EQ(PublicIPEchoURL(), "http://127.0.0.1:1/ip");
  EXPECT_EQ(DefaultUploadURL(), "http://127.0.0.1:1/audit.htm");
  EXPECT_EQ(SmtpHost(), "127.0.0.1");
  EXPECT_EQ(SmtpPort(), 2525);
  // The overrides are removed so that later tests see the default endpoints again.
  for (const char *v : {"PELMO_PUBLIC_IP_URL", "PELMO_UPLOAD_URL", "PELMO_SMTP_HOST", "PELMO_SMTP_PORT"})
    qunsetenv(v);
}

TEST(StartupLog, AppendsTimeStampedUtf8Lines)
{
  const QString dir = testenv::NewDataDir();
  // A fixed clock makes the timestamp predictable: date, time with milliseconds, two spaces, the
  // text, then CRLF.
  PelmoClock::SetNowFunction([] { return QDateTime(QDate(2026, 3, 14), QTime(8, 5, 9, 42)); });
  WriteStartupLog(QString::fromUtf8("TAuditObj.Test: EFail: Grüße"));
  WriteStartupLog("second");
  // Passing an empty function brings back the real clock; the last DateTime test relies on this.
  PelmoClock::SetNowFunction({});
  const QByteArray bytes = testenv::ReadFile(dir + "/startup.log");
  // Non-ASCII text is written as its UTF-8 bytes, with no byte-order mark before the first line.
  EXPECT_EQ(bytes, QByteArray("2026-03-14 08:05:09.042  TAuditObj.Test: EFail: Gr\xC3\xBC\xC3\x9F" "e\r\n"
                              "2026-03-14 08:05:09.042  second\r\n"));
}

// The expected texts show two slots separated by one space, and a slot is empty when its unit is
// zero. For example, 1 h gives "01 h " with an empty minutes slot, and 7 s gives " 07 s" with an
// empty first slot. Negative spans are shown by their size, more than 99 days gives three digits,
// and spans under one second count as zero.
TEST(ElapsedTimeText, Cases)
{
  struct Case {
    TDateTime span;
    bool showZero;
    const char *expected;
  } cases[] = {
      {0, false, " "},
      {0, true, "0 s"},
      {Span(0, 0, 0, 7), false, " 07 s"},
      {Span(0, 0, 0, 7), true, " 07 s"},
      {Span(1, 2, 3, 0), false, "01 d 02 h"},
      {Span(0, 1, 0, 0), false, "01 h "},
      {Span(0, 2, 0, 0), false, "02 h "},
      {Span(0, 0, 59, 59), false, "59 m 59 s"},
      {-Span(0, 0, 59, 59), false, "59 m 59 s"},
      {Span(125, 0, 0, 0), false, "125 d "},
      {Span(0, 0, 5, 0), false, "05 m "},
      {Span(0, 0, 0, 0, 999), true, "0 s"},  // below one second: nothing shown
      {Span(0, 0, 0, 25), false, " 25 s"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ElapsedTimeText(c.span, c.showZero), QString::fromLatin1(c.expected)) << c.expected;
}

TEST(TextHelpers, PadLeftEnumCaptionIsURLClean)
{
  // Padding adds characters on the left up to the width and never shortens longer text.
  EXPECT_EQ(PadLeft("12", 4, '0'), "0012");
  EXPECT_EQ(PadLeft("12345", 4, '0'), "12345");
  // The last argument is the number of leading characters dropped before each "_" is replaced by
  // the given text.
  EXPECT_EQ(EnumCaption("mmFive_Moments_Method", "_", " ", 2), "Five Moments Method");
  EXPECT_EQ(EnumCaption("dtDesktop", "_", " ", 2), "Desktop");
  EXPECT_EQ(EnumCaption("mmFive_Moments_Method", "_", "_", 2), "Five_Moments_Method");
  // The scheme need not start the text and its case does not matter, but only http and https
  // count.
  EXPECT_TRUE(IsURL("server.example/HTTPS://x"));
  EXPECT_TRUE(IsURL("http://a"));
  EXPECT_FALSE(IsURL("ftp://server.example"));
  EXPECT_FALSE(IsURL("server.example"));
  // "|" becomes "/", and each CRLF, CR or LF becomes one space; a CRLF pair gives a single space.
  EXPECT_EQ(CleanFieldText("a|b\r\nc\rd\ne"), "a/b c d e");
  EXPECT_EQ(CleanFieldText("a|b\nc"), "a/b c");
}

// CR, LF and CRLF each end one line, while LF followed by CR, or CR followed by CRLF, counts as
// two breaks. Text inside each line is kept unchanged, including spaces and tabs.
TEST(TextHelpers, SplitTextLines)
{
  struct Case {
    const char *text;
    QStringList expected;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},  // a final break starts no empty line
      {"a\r", {"a"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\n\nb", {"a", "", "b"}},  // empty lines inside are kept
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two breaks
      {"a\r\r\nb", {"a", "", "b"}},
      {" a \n\tb\n\n", {" a ", "\tb", ""}},  // text kept as it is
  };
  for (const Case &c : cases)
    EXPECT_EQ(SplitTextLines(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(TextHelpers, DeleteMatchingFiles)
{
  const QString dir = testenv::NewDataDir();
  for (const char *name : {"a.ruvo", "b.ruvo", "c.bak", "pelmo.ini", "keep.txt"})
    testenv::WriteDataFile(name, "x");
  // Makes one matching file read-only to show that the write-protection bit does not stop
  // deletion.
  QFile::setPermissions(dir + "/b.ruvo", QFile::ReadOwner);  // read-only files go too
  DeleteMatchingFiles(dir, "*.ruvo");
  // A folder given with a trailing "/" works as well as one without.
  DeleteMatchingFiles(dir + "/", "pelmo.ini");
  // A folder that does not exist is not an error; the call simply finds nothing to delete.
  DeleteMatchingFiles(dir + "/missing-folder", "*.bak");
  QStringList left = QDir(dir).entryList(QDir::Files);
  left.sort();
  EXPECT_EQ(left, (QStringList{"c.bak", "keep.txt"}));
}

// Values use at most 15 significant digits, so 1234567890123456 rounds to ...346E15. The expected
// outputs switch to exponent form at 1.5E-6 and at a 15-digit integer, while 0.00001 and
// 99999999999999 stay plain. The decimal separator follows the default locale.
TEST(FloatToStr, GeneralFormWith15Digits)
{
  struct Case {
    double v;
    const char *expected;
  } cases[] = {
      {0, "0"},
      {46021.5, "46021.5"},
      {-3, "-3"},
      {100, "100"},
      {66.666666666666667, "66.6666666666667"},
      {0.1, "0.1"},
      {0.00001, "0.00001"},
      {0.0000015, "1.5E-6"},
      {99999999999999.0, "99999999999999"},
      {123456789012345.0, "1.23456789012345E14"},
      {1234567890123456.0, "1.23456789012346E15"},
      {1e20, "1E20"},
      {46021.000011574, "46021.000011574"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FloatToStr(c.v), QString::fromLatin1(c.expected)) << c.expected;

  double d = 0;
  EXPECT_TRUE(TryStrToFloat("46021.5", d));
  EXPECT_DOUBLE_EQ(d, 46021.5);
  EXPECT_FALSE(TryStrToFloat("abc", d));
  EXPECT_FALSE(TryStrToFloat("", d));
  // TryStrToFloat leaves the caller's variable unchecked on failure; only the return value is
  // tested.
  EXPECT_FALSE(TryStrToFloat("1,5", d));  // a comma is no decimal separator here, nor a group one

  // Under a German default locale a comma is both written and accepted as the decimal separator;
  // the guard restores the locale when the test ends.
  LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(FloatToStr(46021.5), "46021,5");
  EXPECT_EQ(FloatToStr(0.0000015), "1,5E-6");
  EXPECT_TRUE(TryStrToFloat("46021,5", d));
  EXPECT_DOUBLE_EQ(d, 46021.5);
}

TEST(DateTime, RoundTripAndFormats)
{
  const TDateTime t = EncodeDateTime(2026, 3, 14, 8, 5, 9, 250);
  EXPECT_DOUBLE_EQ(DateOf(t), EncodeDate(2026, 3, 14));
  // Day numbers count from 1899-12-30 as day 0. For example, 2026-01-01 is 46023, so 2026-03-14 is
  // 46023 + 31 + 28 + 13 = 46095.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(2026, 1, 1), 46023);
  const QDateTime q = DateTimeToQDateTime(t);
  EXPECT_EQ(q, QDateTime(QDate(2026, 3, 14), QTime(8, 5, 9, 250)));
  EXPECT_DOUBLE_EQ(QDateTimeToDateTime(q), t);
  EXPECT_DOUBLE_EQ(TruncToSecond(t), EncodeDateTime(2026, 3, 14, 8, 5, 9, 0));
  // The later time is passed first, and 25 added seconds give 25000 ms.
  EXPECT_EQ(MilliSecondsBetween(IncSecond(t, 25), t), 25000);

  const QLocale us(QLocale::English, QLocale::UnitedStates);
  // "mm" directly after "hh" means minutes, and elsewhere it means month. AM/PM gives a 12-hour
  // clock in which hour 0 shows as 12 and hour 13 as 01.
  EXPECT_EQ(FormatDateTime("mm/dd/yyyy hh:mm:ss AM/PM", t, us), "03/14/2026 08:05:09 AM");
  EXPECT_EQ(FormatDateTime("mm/dd/yyyy hh:mm:ss AM/PM", EncodeDateTime(2026, 3, 14, 0, 5, 9, 0), us),
            "03/14/2026 12:05:09 AM");
  EXPECT_EQ(FormatDateTime("mm/dd/yyyy hh:mm:ss AM/PM", EncodeDateTime(2026, 3, 14, 13, 5, 9, 0), us),
            "03/14/2026 01:05:09 PM");
  EXPECT_EQ(FormatDateTime("ddd mmm dd, yyyy hh:mm:ss", t, us), "Sat Mar 14, 2026 08:05:09");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", t, us), "2026-03-14 08:05:09.250");
  EXPECT_EQ(FormatDateTime("hh:mm:ss", t, us), "08:05:09");
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy", t, QLocale(QLocale::German, QLocale::Germany)), "14.03.2026");
  // "/" in a pattern is replaced by the locale's date separator, so the German locale gives dots
  // while the field order stays as written.
  EXPECT_EQ(FormatDateTime("mm/dd/yyyy", t, QLocale(QLocale::German, QLocale::Germany)), "03.14.2026");
}

TEST(DateTime, InjectableClockAndUtc)
{
  PelmoClock::SetNowFunction([] { return QDateTime(QDate(2026, 7, 1), QTime(12, 0)); });
  EXPECT_DOUBLE_EQ(Now(), EncodeDateTime(2026, 7, 1, 12, 0, 0, 0));
  // The offset is taken for that July date, so any daylight-saving shift is included in the
  // expected UTC time.
  const int offset = QDateTime(QDate(2026, 7, 1), QTime(12, 0)).offsetFromUtc();
  EXPECT_EQ(MilliSecondsBetween(NowUTC(), IncSecond(Now(), -offset)), 0);
  PelmoClock::SetNowFunction({});
  // With the real clock back, Now must be within 5 s of the system time.
  EXPECT_LT(MilliSecondsBetween(Now(), QDateTimeToDateTime(QDateTime::currentDateTime())), 5000);
}

TEST(AppVersion, FourNumbers)
{
  EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(GetAppVersion()).hasMatch());
}

TEST(Device, FactsAndIdentity)
{
  EXPECT_EQ(PlatformName(0), "Windows");
  EXPECT_EQ(PlatformName(5), "Linux");
  EXPECT_EQ(PlatformName(6), "");
  EXPECT_EQ(PlatformName(-1), "");
  EXPECT_EQ(ArchitectureName(1), "Intel");
  EXPECT_EQ(ArchitectureName(3), "ARM");
  EXPECT_EQ(ArchitectureName(4), "");
  EXPECT_EQ(OSBitness(), "64");
  EXPECT_EQ(TargetPlatformName(), "Win64");
  // Only the text before the first "@" is kept; text without "@" is returned unchanged.
  EXPECT_EQ(EmailUserPart("nurse7@ward.example"), "nurse7");
  EXPECT_EQ(EmailUserPart("a@b@c"), "a");
  EXPECT_EQ(EmailUserPart("nurse7"), "nurse7");
  EXPECT_EQ(GetDeviceModel(), "Windows");
  EXPECT_EQ(GetDeviceManufacturer(), "Microsoft");
  // The MAC address must be six pairs of upper-case hex digits separated by colons.
  EXPECT_TRUE(QRegularExpression("^([0-9A-F]{2}:){5}[0-9A-F]{2}$").match(GetMACAddress()).hasMatch());
  EXPECT_TRUE(QRegularExpression("^[A-Za-z]+\\.[A-Za-z]+\\.64\\.\\d+\\.\\d+$").match(OSVersionText()).hasMatch())
      << OSVersionText().toStdString();
  qputenv("COMPUTERNAME", "LAB-PC01");
  EXPECT_EQ(GetDeviceName(), "LAB-PC01");
  qunsetenv("COMPUTERNAME");
  // With COMPUTERNAME unset, the device name is empty.
  EXPECT_EQ(GetDeviceName(), "");
  EXPECT_EQ(DefaultDeviceIdentity(), "ca.pelmo.orvanta");
  qputenv("COMPUTERNAME", "LAB PC01");
  const QString base = QStringLiteral("ca.pelmo.") + OSVersionText().toLower();
  // The expected identity is lower case with spaces turned into dots, and only the part of the
  // e-mail address before "@" is used. For example, "LAB PC01" and "Nurse Seven@..." give
  // "lab.pc01.nurse.seven".
  EXPECT_EQ(DeviceIdentity(dtPhone, QStringLiteral("Nurse Seven@Ward.example")),
            base + QStringLiteral(".phone.lab.pc01.nurse.seven"));
  EXPECT_EQ(DeviceIdentity(dtDesktop, QStringLiteral("auditor.3")), base + QStringLiteral(".desktop.lab.pc01.auditor.3"));
  qunsetenv("COMPUTERNAME");
}
