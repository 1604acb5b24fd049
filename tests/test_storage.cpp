// The audit file: value encoding, save and load, the reader's tolerance of odd
// files, the index of audits to sync, atomic saves and the duplicate-name rule.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <functional>
#include <memory>
#include <unistd.h>

#include "foundation/datetimeunit.h"
#include "foundation/inifile.h"
#include "model/mystreamobjectunit.h"
#include "model/ruvoobjectunit.h"
#include "support/configbuilder.h"
#include "support/testenv.h"

namespace {

// Builds the configuration each test starts from: the shared test clinic plus an email for the key
// AUD12 and two HCP types, each listed by name.
testenv::TConfigBuilder Config()
{
  using Listed = testenv::TConfigBuilder::HCPListed;
  return testenv::TestClinic()
      .Set("AUD12", "Email", "alice@clinic.example")
      .HCPType(1, "Nurse", 1, Listed::ByName)
      .HCPType(2, "Physician", 2, Listed::ByName);
}

// Little-endian bytes written by hand, independent of the stream unit.
struct Bytes {
  // Bytes collected so far; every appender returns *this so calls chain, as in Bytes().I(2).I(1).
  QByteArray b;
  // Writes the 32-bit value low byte first; casting to quint32 keeps the shift defined for
  // negatives, so -2 becomes fe ff ff ff.
  Bytes &I(qint32 v)
  {
    for (int k = 0; k < 4; ++k)
      b.append(static_cast<char>((static_cast<quint32>(v) >> (8 * k)) & 0xFF));
    return *this;
  }
  Bytes &B(quint8 v)
  {
    // A single byte, with no padding to four.
    b.append(static_cast<char>(v));
    return *this;
  }
  Bytes &D(double v)
  {
    // memcpy takes the raw IEEE-754 bits without a conversion, which are then written low byte
    // first: 1.5 becomes 00 00 00 00 00 00 f8 3f.
    quint64 u;
    std::memcpy(&u, &v, 8);
    for (int k = 0; k < 8; ++k)
      b.append(static_cast<char>((u >> (8 * k)) & 0xFF));
    return *this;
  }
  Bytes &S(const QString &s)
  {
    // A 32-bit count of UTF-16 code units, then each unit low byte first: "é" writes count 1, then
    // e9 00; an empty text writes only the count 0.
    I(static_cast<qint32>(s.size()));
    for (QChar c : s) {
      b.append(static_cast<char>(c.unicode() & 0xFF));
      b.append(static_cast<char>(c.unicode() >> 8));
    }
    return *this;
  }
};

// The fields of a hand-written audit file header that the reader checks: the
// magic text, the version, the stored pass and observed counts and the number
// of cell records that follow.
struct AuditFileHeaderFields {
  // With the defaults, the header is one the reader accepts: one pass out of one observation, and
  // exactly one record to follow.
  QString magic = QStringLiteral("pelmo");
  QString version = QStringLiteral("1.1");
  qint32 pass = 1;
  qint32 total = 1;
  qint32 n = 1;
};

Bytes Header(const AuditFileHeaderFields &h = {})
{
  // Field order follows the layout that FileLayoutIsByteExact checks byte for byte: magic,
  // version, an integer, session name "Fixture-0", comment, facility 0 with unit ICU, two
  // integers, latitude, longitude and four doubles.
  Bytes x;
  x.S(h.magic).S(h.version).I(1).S(QStringLiteral("Fixture-0")).S(QStringLiteral("from a fixture"));
  x.I(0).S(QStringLiteral("ICU")).I(0).I(1).D(43.5).D(-79.25).D(46023).D(0.5).D(46023.6).D(46023.5);
  // The pass and observed counts and N close the header; the cell records must follow directly,
  // because the reader takes N from here.
  x.B(1).I(0).I(h.pass).I(h.total).I(h.n);
  return x;
}

// One observation record: moment 1 set; rub stored as the raw 32-bit value given.
void Record(Bytes &x, qint32 page, qint32 item, qint32 hcp, qint32 rubRaw = 1,
            const std::function<void(Bytes &)> &notes = {})
{
  // Page, item and HCP come first; the reader clamps or skips the page and item, which
  // ReaderEdgeCases tests.
  x.I(page).I(item).I(hcp).I(65);
  x.I(1).I(0).I(0).I(0).I(0);           // moments
  x.I(rubRaw).I(0);                     // rub, wash
  x.I(0).I(0).I(0).I(0);                // gloves, bracelets, nails, rings
  x.D(0).D(0);                          // timer
  // The hook lets a test put arbitrary bytes where the note goes, such as a bare oversized count.
  // By default the note "note page/item" shows which record landed in which cell, e.g. "note 11/5"
  // ending up in cell 1/5.
  if (notes)
    notes(x);
  else
    x.S(QStringLiteral("note %1/%2").arg(page).arg(item));
  x.S(QString());                       // scratch pad
  x.D(46023.6);
}

void Register(Bytes &x, qint32 count, int entries)
{
  // The count and the number of entries written are separate, so a test can claim more entries
  // than follow. Register(x, 2, 2) writes two aaNote entries, with settings "t0" and "t1".
  x.I(count);
  for (int k = 0; k < entries; ++k)
    x.I(aaNote).S(QStringLiteral("t%1").arg(k)).D(46023.5 + k).I(1).I(k + 1);
}

QStringList NewLogLines(const QStringList &before, const QStringList &after)
{
  // Relies on the log only growing: the size of the earlier snapshot marks where the new lines
  // begin.
  return after.mid(before.size());
}

// Each test gets a new data directory with the standard configuration written into it, so files
// and index entries from one test never reach another.
class Storage : public ::testing::Test {
protected:
  void SetUp() override
  {
    testenv::NewDataDir();
    Config().Write();
  }
  // Clears any fixed clock a test installed, so it cannot carry over into the next test.
  void TearDown() override { PelmoClock::SetNowFunction({}); }

  static QString Path(const QString &name) { return testenv::DataDir() + QLatin1Char('/') + name; }

  // Loads bytes written as a file into a fresh object; returns the log lines the load added.
  static QStringList LoadBytes(TAuditObj &obj, const QByteArray &bytes, TComplianceObj &result)
  {
    // Every call writes to the same fixture.ruvo, replacing the previous bytes; the log snapshot
    // is taken before the load, so only the load's lines are returned.
    const QString path = testenv::WriteDataFile(QStringLiteral("fixture.ruvo"), bytes);
    const QStringList before = obj.Log();
    result = obj.LoadFromStream(path);
    return NewLogLines(before, obj.Log());
  }

  // A session with observations on pages 1 and 3, a comment, a position and a running timer.
  static void FillSession(TAuditObj &a)
  {
    // Items 1–3 get moments before the page switch and items 9–10 after it: five completed
    // observations, the total the round-trip test expects. Item 4 carries only an attribute.
    a.ClearAll(true);
    a.SetAuditor(0);
    a.SetFacility(0);
    a.SetPatientCareArea(0);
    a.SetDate(EncodeDate(2026, 1, 1));
    a.SetTime(EncodeTime(8, 30, 0, 0));
    a.SetStartTime(EncodeDateTime(2026, 1, 1, 8, 31, 0, 0));
    a.SetMomentMethod(mmFive_Moments_Method);
    a.SetPositionRec(TPositionRec{43.5, -79.25, true});
    a.SetSessionName(QStringLiteral("Round trip-0"));
    // A CR LF and a bar check that text with line breaks and separators survives the file
    // unchanged.
    a.SetComment(QStringLiteral("two\r\nlines | and a bar"));
    a.SetHCP(1, 1);
    a.SetHCPLetter(1, 'B');
    a.SetMomentState(1, 1, true);
    a.SetWashState(1, wtRub, true);
    a.SetScratchPadNote(1, QStringLiteral("pad text"));
    a.SetMomentState(2, 3, true);
    a.SetGloveState(2, true);
    a.SetRingState(2, true);
    // Characters beyond Latin-1 check that notes are stored as full UTF-16 code units.
    a.SetNote(2, QStringLiteral("Ünïcode note ✓"));
    a.SetMomentState(3, 2, true);
    a.SetWashState(3, wtWash, true);
    // Started and then given an end, so this item holds a finished timer, unlike the one left
    // running on item 10.
    a.SetTimeStart(3);
    a.SetTimeEnd(3, 12);
    a.SetNailsState(4, true);  // no moment: not a completed observation
    a.SetActivePage(3);
    a.SetHCP(9, 2);
    a.SetMomentState(9, 5, true);
    a.SetMomentState(10, 4, true);
    a.SetBraceletState(10, true);
    a.SetTimeStart(10);        // left running: the final save stops it
  }
};

// ---------------------------------------------------------------------------
// value encoding

TEST(StreamEncoding, WritesEachKindLittleEndianWithoutPadding)
{
  // One value of every kind, so padding or byte order in any writer shows in the hex comparison
  // below.
  TStreamWriter w;
  w.WriteBoolean(true);
  w.WriteBoolean(false);
  w.WriteInteger(-2);
  w.WriteByte(0xAB);
  w.WriteDouble(1.5);
  w.WriteString(QString());
  w.WriteString(QStringLiteral("A\u00E9\u20AC"));
  // Booleans take four bytes (01000000, 00000000), the byte takes one (ab), and the empty text is
  // its bare count. "Aé€" is count 3 followed by the units 4100 e900 ac20.
  const QByteArray expected = QByteArray::fromHex(
      "01000000" "00000000" "feffffff" "ab" "000000000000f83f" "00000000" "03000000" "4100" "e900" "ac20");
  EXPECT_EQ(w.Data().toHex(), expected.toHex());
}

TEST(StreamEncoding, ReaderGivesNeutralValuesForOddData)
{
  // Boolean 2 is false; only exactly 1 is true.
  {
    // The stored values 2, 1 and -1 read as false, true and false.
    const QByteArray d = Bytes().I(2).I(1).I(-1).b;
    TStreamReader r(d);
    EXPECT_FALSE(r.ReadBoolean());
    EXPECT_TRUE(r.ReadBoolean());
    EXPECT_FALSE(r.ReadBoolean());
  }
  // Past the end every kind reads as its neutral value.
  {
    // Two bytes cannot hold a four-byte integer. Every later read also yields its neutral value,
    // and the reader then reports the end.
    const QByteArray d = QByteArray::fromHex("0102");
    TStreamReader r(d);
    EXPECT_EQ(r.ReadInteger(), 0);
    EXPECT_EQ(r.ReadByte(), 0);
    EXPECT_EQ(r.ReadDouble(), 0.0);
    EXPECT_FALSE(r.ReadBoolean());
    EXPECT_EQ(r.ReadString(), QString());
    EXPECT_TRUE(r.AtEnd());
  }
  // Counts outside 1..1,048,576 give the empty text and leave the characters unread.
  struct Case {
    qint32 count;
    bool taken;
  } cases[] = {{0, false}, {-1, false}, {1048577, false}, {1048576, true}, {1, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    Bytes x;
    x.I(c.count);
    const QByteArray d = x.I(0x00420041).I(7).b;  // "AB" as two code units, then 7
    TStreamReader r(d);
    const QString s = r.ReadString();
    // A count of 1 reads one code unit: 4 count bytes plus 2 bytes of data leave the position at
    // 6.
    if (c.count == 1) {
      EXPECT_EQ(s, QStringLiteral("A"));
      EXPECT_EQ(r.Position(), 6);
    } else if (!c.taken) {
      EXPECT_TRUE(s.isEmpty());
      // A refused count consumes only its own 4 bytes, so the code units and the 7 are still read
      // as integers.
      EXPECT_EQ(r.Position(), 4);
      EXPECT_EQ(r.ReadInteger(), 0x00420041);
      EXPECT_EQ(r.ReadInteger(), 7);
    } else {
      // A plausible count that runs past the end reads as empty.
      EXPECT_TRUE(s.isEmpty());
      EXPECT_TRUE(r.AtEnd());
    }
  }
}

// ---------------------------------------------------------------------------
// save and load

TEST_F(Storage, SavedSessionReadsBackWithSameCellsHeaderAndRegister)
{
  // A fixed clock makes every timestamp written by the save repeat exactly, so the last-modified
  // and register times can be compared after the reload.
  PelmoClock::SetNowFunction([] { return QDateTime(QDate(2026, 1, 1), QTime(9, 15, 30, 250)); });
  TAuditObj a;
  FillSession(a);
  // The file is named from the session name plus the extension, which gives "Round trip-0.ruvo".
  a.SaveAudit(QStringLiteral(".ruvo"));
  const QString path = Path(QStringLiteral("Round trip-0.ruvo"));
  ASSERT_TRUE(QFileInfo::exists(path));
  // The running timer was stopped by the final save.
  EXPECT_GT(a.GetTimerEndTime(3, 10), 0.0);

  TAuditObj b;
  const TComplianceObj result = b.LoadFromStream(path);
  ASSERT_TRUE(result.Loaded);
  // The totals stored in the file header must match those the saved object computes itself.
  const TComplianceObj expected = a.GetCompliance(-1);
  EXPECT_EQ(result.total.Pass, expected.total.Pass);
  EXPECT_EQ(result.total.total, expected.total.total);
  EXPECT_EQ(result.total.total, 5);
  EXPECT_DOUBLE_EQ(result.total.Percentage, expected.total.Percentage);
  EXPECT_EQ(result.M1.total, 0);

  EXPECT_EQ(b.Restored(), a.Restored());
  EXPECT_EQ(b.Filename(), a.Filename());
  EXPECT_EQ(b.Comment(), a.Comment());
  EXPECT_EQ(b.Facility(), a.Facility());
  EXPECT_EQ(b.PatientCareArea(), a.PatientCareArea());
  EXPECT_EQ(b.Auditor(), a.Auditor());
  EXPECT_EQ(b.PositionRec().Latitude, 43.5);
  EXPECT_EQ(b.PositionRec().Longitude, -79.25);
  // The fix flag was set to true before the save but reads back false; only latitude and longitude
  // come back.
  EXPECT_FALSE(b.PositionRec().Fix);
  EXPECT_EQ(b.Date(), a.Date());
  EXPECT_EQ(b.Time(), a.Time());
  EXPECT_EQ(b.LastModified(), a.LastModified());
  EXPECT_EQ(b.StartTime(), a.StartTime());
  EXPECT_EQ(b.MomentMethod(), mmFive_Moments_Method);
  EXPECT_EQ(b.SingleObservationMode(), a.SingleObservationMode());

  for (int page = 1; page <= kPages; ++page) {
    for (int item = 1; item <= kItems; ++item) {
      SCOPED_TRACE(QStringLiteral("P%1:I%2").arg(page).arg(item).toStdString());
      // A cell counts as completed when its overall pass/fail state is anything but pfIncomplete;
      // only completed cells are expected in the file.
      const bool completed = a.GetPassFailState(page, item, iAll) != pfIncomplete;
      // Incomplete cells must come back fully default, not partly filled.
      EXPECT_EQ(b.GetRecord(page, item) == (completed ? a.GetRecord(page, item) : TAuditRecord{}), true);
    }
  }
  // The cell with only an attribute is not stored.
  EXPECT_FALSE(b.GetRecord(1, 4).NAILS);

  // The register is compared entry by entry in order, including each entry's time, which the fixed
  // clock makes repeatable.
  ASSERT_EQ(b.Transactions().size(), a.Transactions().size());
  for (size_t k = 0; k < a.Transactions().size(); ++k) {
    const auto &x = *a.Transactions()[k];
    const auto &y = *b.Transactions()[k];
    EXPECT_EQ(y.Action(), x.Action());
    EXPECT_EQ(y.Setting(), x.Setting());
    EXPECT_EQ(y.Time(), x.Time());
    EXPECT_EQ(y.Page(), x.Page());
    EXPECT_EQ(y.Item(), x.Item());
  }
  // The final entry is the save itself. Its page 3 matches the active page FillSession leaves.
  const auto &last = *b.Transactions().back();
  EXPECT_EQ(last.Action(), aaSaveAudit);
  EXPECT_EQ(last.Setting(), QStringLiteral("Round trip-0.ruvo"));
  EXPECT_EQ(last.Item(), 0);
  EXPECT_EQ(last.Page(), 3);
}

// A single completed cell and a fixed clock leave nothing in the file to chance, so any change to
// the field order, the widths or the padding fails this test.
TEST_F(Storage, FileLayoutIsByteExact)
{
  // One completed cell; everything else known: the file must be exactly these bytes.
  PelmoClock::SetNowFunction([] { return QDateTime(QDate(2026, 1, 1), QTime(12, 0, 0)); });
  TAuditObj a;
  // The position and session name are set after this, so their values are the ones written.
  a.ClearAll(false);
  a.SetSessionName(QStringLiteral("Exact-0"));
  a.SetMomentState(2, 1, true);  // records aaBEFPAT "Set" at noon
  a.SetPositionRec(TPositionRec{1.25, -2.5, false});
  const QString path = Path(QStringLiteral("exact.ruvo"));
  // Saves to an explicit path, so the file name "exact.ruvo" differs from the stored session name
  // "Exact-0".
  a.SavetoStream(path);

  Bytes x;
  x.S(QStringLiteral("pelmo")).S(QStringLiteral("1.1")).I(0).S(QStringLiteral("Exact-0")).S(QString());
  x.I(0).S(QStringLiteral("ICU")).I(0).I(0);  // facility 0 with its unit ICU; auditor 0 from Last User
  // The last-modified value is taken from the object rather than written as a literal.
  x.D(1.25).D(-2.5).D(46023.5).D(46023.5).D(a.LastModified()).D(46023.5);
  // Pass count 0, observed count 1, and N = 1 record follows.
  x.B(0).I(0).I(0).I(1).I(1);
  // The record's page 1, item 2, then HCP 0; the next line holds the moment flags with moment 1
  // set, then rub, wash and the four attributes.
  x.I(1).I(2).I(0).I(0);
  x.I(1).I(0).I(0).I(0).I(0).I(0).I(0).I(0).I(0).I(0).I(0);
  x.D(0).D(0).S(QString()).S(QString()).D(46023.5);
  // A register of one entry: the aaBEFPAT "Set" made by SetMomentState.
  x.I(1).I(aaBEFPAT).S(QStringLiteral("Set")).D(46023.5).I(1).I(2);
  EXPECT_EQ(testenv::ReadFile(path).toHex(), x.b.toHex());
}

TEST_F(Storage, ReaderEdgeCases)
{
  // Appends a two-entry register after the records, so each case shows whether the reader still
  // reached it.
  auto withRegister = [](Bytes x) {
    Register(x, 2, 2);
    return x.b;
  };
  struct Case {
    const char *name;
    QByteArray bytes;
    bool loaded;
    QStringList log;
    std::function<void(TAuditObj &, const TComplianceObj &)> check;
  };
  const QString corrupted = QStringLiteral("Audit Session=Corrupted");
  const QString dropped =
      QStringLiteral("Transaction=There is an error in the transaction register. Dropping Transactions.");

  std::vector<Case> cases;
  // An empty file is refused without a log line and leaves no session name.
  cases.push_back({"empty file", QByteArray(), false, {}, [](TAuditObj &o, const TComplianceObj &) {
                     EXPECT_TRUE(o.Filename().isEmpty());
                   }});
  {
    AuditFileHeaderFields h;
    // The magic is compared with its case, so "Pelmo" is refused silently and no cell is read.
    h.magic = QStringLiteral("Pelmo");
    Bytes x = Header(h);
    Record(x, 1, 1, 1);
    cases.push_back({"wrong magic", withRegister(x), false, {}, [](TAuditObj &o, const TComplianceObj &) {
                       EXPECT_TRUE(o.Filename().isEmpty());
                       EXPECT_EQ(o.GetRecord(1, 1), TAuditRecord{});
                     }});
  }
  {
    AuditFileHeaderFields h;
    // Version 1.0 reads the header and the cell but no register, and reports Loaded false without
    // a log line.
    h.version = QStringLiteral("1.0");
    Bytes x = Header(h);
    Record(x, 2, 3, 1);
    cases.push_back({"version 1.0", withRegister(x), false, {}, [](TAuditObj &o, const TComplianceObj &r) {
                       EXPECT_EQ(o.Filename(), QStringLiteral("Fixture-0"));
                       EXPECT_EQ(o.GetRecord(2, 3).Notes, QStringLiteral("note 2/3"));
                       EXPECT_TRUE(o.Transactions().empty());
                       EXPECT_EQ(r.total.total, 1);
                     }});
  }
  {
    AuditFileHeaderFields h;
    // With N = 0 the load is logged as corrupted, but the header and the register that follows N
    // are still read.
    h.n = 0;
    cases.push_back({"N = 0", withRegister(Header(h)), false, {corrupted},
                     [](TAuditObj &o, const TComplianceObj &) {
                       // The header is read all the same; the register follows N directly.
                       EXPECT_EQ(o.Filename(), QStringLiteral("Fixture-0"));
                       EXPECT_EQ(o.Transactions().size(), 2u);
                     }});
  }
  {
    AuditFileHeaderFields h;
    // An N above 160 (10 pages × 16 items) reads no records. The next integer, page 5000, is then
    // taken as the register count, which is above 1000, so both messages appear.
    h.n = 161;
    Bytes x = Header(h);
    Record(x, 5000, 1, 1);  // read as the register's count: above 1000
    cases.push_back({"N above 160", x.b, false, {corrupted, dropped}, [](TAuditObj &o, const TComplianceObj &) {
                       EXPECT_EQ(o.GetRecord(1, 1), TAuditRecord{});
                     }});
  }
  {
    AuditFileHeaderFields h;
    // A pass count above 160 still loads; pass is taken as 0, so the percentage is 0 while total
    // stays 2.
    h.pass = 161;
    h.total = 2;
    Bytes x = Header(h);
    Record(x, 1, 1, 1);
    cases.push_back({"pass above 160", withRegister(x), true, {}, [](TAuditObj &, const TComplianceObj &r) {
                       EXPECT_EQ(r.total.Pass, 0);
                       EXPECT_EQ(r.total.total, 2);
                       EXPECT_EQ(r.total.Percentage, 0.0);
                     }});
  }
  {
    AuditFileHeaderFields h;
    // An observed count above 160 is logged as corrupted; the totals read as zero and no register
    // is kept.
    h.total = 161;
    Bytes x = Header(h);
    Record(x, 1, 1, 1);
    cases.push_back({"observed above 160", withRegister(x), false, {corrupted},
                     [](TAuditObj &o, const TComplianceObj &r) {
                       EXPECT_EQ(r.total.total, 0);
                       EXPECT_EQ(r.total.Percentage, 0.0);
                       EXPECT_TRUE(o.Transactions().empty());
                     }});
  }
  {
    AuditFileHeaderFields h;
    h.pass = 2;
    h.total = 3;
    // Seven records are written: two are clamped, three are skipped, and two share cell 3/3. That
    // leaves 3 filled cells, and the percentage comes from the header: 2 of 3 gives 200/3.
    h.n = 7;
    Bytes x = Header(h);
    Record(x, 11, 5, 1);   // page above 10: page 1
    Record(x, 4, 17, 2);   // item above 16: item 1
    Record(x, 0, 3, 3);    // page 0: skipped
    Record(x, 2, 0, 4);    // item 0: skipped
    Record(x, -5, -5, 5);  // skipped
    Record(x, 3, 3, 6);
    Record(x, 3, 3, 7);    // the later record for a cell wins
    cases.push_back({"page and item out of range", withRegister(x), true, {},
                     [](TAuditObj &o, const TComplianceObj &r) {
                       EXPECT_EQ(o.GetRecord(1, 5).HCP, 1);
                       EXPECT_EQ(o.GetRecord(1, 5).Notes, QStringLiteral("note 11/5"));
                       EXPECT_EQ(o.GetRecord(4, 1).HCP, 2);
                       EXPECT_EQ(o.GetRecord(3, 3).HCP, 7);
                       int filled = 0;
                       for (int p = 1; p <= kPages; ++p)
                         for (int i = 1; i <= kItems; ++i)
                           filled += o.GetRecord(p, i) == TAuditRecord{} ? 0 : 1;
                       EXPECT_EQ(filled, 3);
                       EXPECT_NEAR(r.total.Percentage, 200.0 / 3.0, 1e-9);
                       EXPECT_EQ(o.Transactions().size(), 2u);
                     }});
  }
  {
    Bytes x = Header();
    Record(x, 1, 1, 1, 2);  // rub stored as 2
    // Only exactly 1 is true, so rub stored as 2 reads false while moment 1 stays set.
    cases.push_back({"Boolean 2", withRegister(x), true, {}, [](TAuditObj &o, const TComplianceObj &) {
                       EXPECT_FALSE(o.GetRecord(1, 1).RUB);
                       EXPECT_TRUE(o.GetRecord(1, 1).BEFPAT);
                     }});
  }
  {
    Bytes x = Header();
    // A note count above 1,048,576: the note is empty and nothing else is consumed,
    // so the scratch pad and the rest follow straight after the count.
    Record(x, 1, 2, 1, 1, [](Bytes &b) { b.I(1048577); });
    // The next fields are still read in step after the refused count: the cell's last-modified
    // time and both register entries come through.
    cases.push_back({"string count above 1,048,576", withRegister(x), true, {},
                     [](TAuditObj &o, const TComplianceObj &) {
                       EXPECT_TRUE(o.GetRecord(1, 2).Notes.isEmpty());
                       EXPECT_EQ(o.GetRecord(1, 2).LastModified, 46023.6);
                       ASSERT_EQ(o.Transactions().size(), 2u);
                       EXPECT_EQ(o.Transactions()[1]->Setting(), QStringLiteral("t1"));
                     }});
  }
  // A count of 1001 is written with all 1001 entries; 0 and -3 are written with none. Each case
  // drops the register and logs the same message.
  for (const qint32 t : {1001, 0, -3}) {
    Bytes x = Header();
    Record(x, 1, 1, 1);
    Register(x, t, t > 0 ? t : 0);
    cases.push_back({t > 0 ? "more than 1000 transactions" : "no transactions", x.b, true, {dropped},
                     [](TAuditObj &o, const TComplianceObj &) { EXPECT_TRUE(o.Transactions().empty()); }});
  }
  {
    Bytes x = Header();
    Record(x, 1, 1, 1);
    Bytes reg;
    // The action 0x1234 reads back as 0x34; only its low byte is kept.
    reg.I(1).I(0x1234).S(QStringLiteral("x")).D(1).I(1).I(1);  // the action keeps the low byte
    x.b.append(reg.b);
    cases.push_back({"action low byte", x.b, true, {}, [](TAuditObj &o, const TComplianceObj &) {
                       ASSERT_EQ(o.Transactions().size(), 1u);
                       EXPECT_EQ(static_cast<int>(o.Transactions()[0]->Action()), 0x34);
                     }});
  }
  {
    Bytes x = Header();
    Record(x, 1, 1, 1);
    QByteArray truncated = withRegister(x);
    // The register takes 4 + 2 × 28 = 60 bytes, so cutting 40 ends the file inside the first
    // entry. The cell before it still loads, with no log line.
    truncated.chop(40);
    cases.push_back({"truncated", truncated, true, {}, [](TAuditObj &o, const TComplianceObj &) {
                       EXPECT_EQ(o.GetRecord(1, 1).HCP, 1);
                     }});
  }

  // Each case uses a new object, and the whole log is compared, so any unexpected extra line fails
  // the case.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TAuditObj o;
    TComplianceObj result;
    const QStringList log = LoadBytes(o, c.bytes, result);
    EXPECT_EQ(result.Loaded, c.loaded);
    EXPECT_EQ(log, c.log);
    c.check(o, result);
  }
}

TEST_F(Storage, UnreadableFileOrVersionResetsTheSession)
{
  // Each case returns a path the load must reject, so the session is reset instead of being
  // filled.
  struct Case {
    const char *name;
    std::function<QString()> make;
  } cases[] = {
      {"missing file", [] { return Path(QStringLiteral("nothing-here.ruvo")); }},
      {"a directory", [] {
         // A directory with the audit extension cannot be read as a file.
         QDir().mkpath(Path(QStringLiteral("dir.ruvo")));
         return Path(QStringLiteral("dir.ruvo"));
       }},
      {"version not a number", [] {
         AuditFileHeaderFields h;
         h.version = QStringLiteral("one");
         Bytes x = Header(h);
         Record(x, 1, 1, 1);
         Register(x, 1, 1);
         return testenv::WriteDataFile(QStringLiteral("badversion.ruvo"), x.b);
       }},
      {"version with a group separator", [] {
         AuditFileHeaderFields h;
         // A version containing a group separator is refused like any other text that is not a
         // number.
         h.version = QStringLiteral("1,100");
         Bytes x = Header(h);
         Record(x, 1, 1, 1);
         Register(x, 1, 1);
         return testenv::WriteDataFile(QStringLiteral("groupversion.ruvo"), x.b);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TAuditObj o;
    // State set before the load shows the reset clearing it.
    o.SetComment(QStringLiteral("before"));
    o.SetMomentState(1, 1, true);
    const TComplianceObj r = o.LoadFromStream(c.make());
    EXPECT_FALSE(r.Loaded);
    EXPECT_TRUE(o.Comment().isEmpty());
    EXPECT_EQ(o.GetRecord(1, 1), TAuditRecord{});
    EXPECT_TRUE(o.Transactions().empty());
    // The auditor comes back as 0 after the reset.
    EXPECT_EQ(o.Auditor(), 0);  // kept by the reset: Last User of pelmo.ini
  }
}

// An audit with no completed cell is written with N = 0, so the reload logs it as corrupted.
TEST_F(Storage, SessionWithoutObservationIsSavedButLoadsAsCorrupted)
{
  TAuditObj a;
  a.SetSessionName(QStringLiteral("Empty-0"));
  a.SaveAudit(QStringLiteral(".ruvo"));
  TAuditObj b;
  const QStringList before = b.Log();
  EXPECT_FALSE(b.LoadFromStream(Path(QStringLiteral("Empty-0.ruvo"))).Loaded);
  EXPECT_EQ(NewLogLines(before, b.Log()), QStringList{QStringLiteral("Audit Session=Corrupted")});
}

TEST_F(Storage, LongRegisterIsWrittenInFullButDroppedOnReading)
{
  TAuditObj a;
  a.SetSessionName(QStringLiteral("Long-0"));
  a.SetMomentState(1, 1, true);
  // The loop stops at 1001 entries. SetMomentState has already added entries, so the loop adds
  // fewer than 1001 itself.
  for (int k = 0; a.Transactions().size() < 1001; ++k)
    a.AddTransaction(1, 1, aaNote, QStringLiteral("entry %1;").arg(k));
  a.SaveAudit(QStringLiteral(".ruvo"));
  const QByteArray bytes = testenv::ReadFile(Path(QStringLiteral("Long-0.ruvo")));
  const QString lastSetting = a.Transactions()[1000]->Setting();
  // The UTF-16 bytes of the 1001st entry's setting; finding them in the file shows the writer
  // keeps every entry.
  const QByteArray lastUtf16(reinterpret_cast<const char *>(lastSetting.utf16()), lastSetting.size() * 2);
  EXPECT_TRUE(bytes.contains(lastUtf16));

  TAuditObj b;
  const QStringList before = b.Log();
  // The load still reports success; only the register is dropped.
  EXPECT_TRUE(b.LoadFromStream(Path(QStringLiteral("Long-0.ruvo"))).Loaded);
  EXPECT_TRUE(b.Transactions().empty());
  EXPECT_EQ(NewLogLines(before, b.Log()),
            QStringList{QStringLiteral(
                "Transaction=There is an error in the transaction register. Dropping Transactions.")});
}

// ---------------------------------------------------------------------------
// the index of audits to sync

// ---------------------------------------------------------------------------
// session names: safe file names and INI keys

TEST(SessionNames, SafeFormReplacesEachUnsafeCharacter)
{
  struct Case {
    QString name;
    QString safe;
  } cases[] = {
      {QStringLiteral("H0012-26C14080509-0"), QStringLiteral("H0012-26C14080509-0")},
      {QStringLiteral("Ward 3B, east (night)"), QStringLiteral("Ward 3B, east (night)")},
      {QStringLiteral("Station \u00e9t\u00e9 \u4e2d"), QStringLiteral("Station \u00e9t\u00e9 \u4e2d")},
      {QStringLiteral("a.b"), QStringLiteral("a.b")},
      {QStringLiteral("Ward=3B"), QStringLiteral("Ward_3B")},
      {QStringLiteral("[Auth]"), QStringLiteral("_Auth_")},
      {QStringLiteral(";comment"), QStringLiteral("_comment")},
      {QStringLiteral("two\r\nlines\n"), QStringLiteral("two__lines_")},
      {QStringLiteral("tab\there"), QStringLiteral("tab_here")},
      {QStringLiteral("../x"), QStringLiteral("_._x")},
      {QStringLiteral("a..b"), QStringLiteral("a_.b")},
      {QStringLiteral("..."), QStringLiteral("__.")},
      {QStringLiteral("dir/file"), QStringLiteral("dir_file")},
      {QStringLiteral("C:\\x"), QStringLiteral("C__x")},
      {QStringLiteral("<>\"|?*"), QStringLiteral("______")},
      {QStringLiteral(" padded "), QStringLiteral("_padded_")},
      {QString(101, QLatin1Char('n')), QString(100, QLatin1Char('n'))},
      {QString(), QString()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(TAuditObj::SafeSessionName(c.name), c.safe);
    // A name is safe only when it is non-empty and its safe form leaves it unchanged.
    EXPECT_EQ(TAuditObj::IsSafeSessionName(c.name), !c.name.isEmpty() && c.safe == c.name);
    if (!c.safe.isEmpty()) {
      // The safe form must itself be safe, so applying it twice changes nothing more.
      EXPECT_TRUE(TAuditObj::IsSafeSessionName(c.safe));
    }
  }
  // Exactly 100 characters is still within the limit.
  EXPECT_TRUE(TAuditObj::IsSafeSessionName(QString(100, QLatin1Char('n'))));
}

// An unsafe name is refused where it enters: the default name is kept, and the
// log says so; no file lands outside the data directory.
TEST_F(Storage, UnsafeSessionNameKeepsTheDefaultName)
{
  TAuditObj a;
  a.SetDate(EncodeDate(2026, 3, 14));
  a.SetTime(EncodeTime(8, 5, 9, 0));
  // The default name is derived from the date and time set just above.
  const QString defaultName = a.SessionName();
  for (const QString &name : {QStringLiteral("../outside"), QStringLiteral("Ward=3B"), QStringLiteral("x\ny")}) {
    SCOPED_TRACE(name.toStdString());
    // A safe name is set first, so the check shows an unsafe name returning to the default rather
    // than to the previous name.
    a.SetSessionName(QStringLiteral("Ward 3B"));
    const QStringList before = a.Log();
    a.SetSessionName(name);
    EXPECT_EQ(a.Filename(), defaultName);
    const QStringList added = NewLogLines(before, a.Log());
    ASSERT_EQ(added.size(), 1);
    // The log line quotes the safe form, and the next check shows no line break gets through, so
    // the log line stays on one line.
    EXPECT_TRUE(added.first().startsWith(QStringLiteral("Session Name=\"") + TAuditObj::SafeSessionName(name)))
        << added.first().toStdString();
    EXPECT_FALSE(added.first().contains(QLatin1Char('\n')));
  }
  a.SetMomentState(1, 1, true);
  a.SaveAudit(QStringLiteral(".ruvo"));
  EXPECT_TRUE(QFileInfo::exists(Path(defaultName + QStringLiteral(".ruvo"))));
  // Neither the refused name nor the save can place a file above the data directory.
  EXPECT_FALSE(QFileInfo::exists(testenv::DataDir() + QStringLiteral("/../outside.ruvo")));
}

// An audit file made elsewhere with an unsafe name is saved, indexed and
// converted under the name's safe form.
TEST_F(Storage, AuditFileWithUnsafeNameIsStoredUnderItsSafeForm)
{
  struct Case {
    QString stored;  // same length as the placeholder, so the file can be patched
    QString safe;
  } cases[] = {
      {QStringLiteral("Ward=3B"), QStringLiteral("Ward_3B")},
      {QStringLiteral("../evil"), QStringLiteral("_._evil")},
      {QStringLiteral("[Auth]x"), QStringLiteral("_Auth_x")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored.toStdString());
    QByteArray bytes;
    {
      TAuditObj writer;
      // Seven characters, the same length as each stored name, so the swap below leaves the
      // string's count prefix correct.
      writer.SetSessionName(QStringLiteral("PLACEHO"));
      writer.SetMomentState(1, 1, true);
      writer.SavetoStream(Path(QStringLiteral("source.tmp")));
      bytes = testenv::ReadFile(Path(QStringLiteral("source.tmp")));
    }
    // Seven UTF-16 code units take 14 bytes.
    const QByteArray placeholder(reinterpret_cast<const char *>(QStringLiteral("PLACEHO").utf16()), 14);
    const QByteArray unsafe(reinterpret_cast<const char *>(c.stored.utf16()), 14);
    ASSERT_GE(bytes.indexOf(placeholder), 0);
    // The bytes are patched in place, keeping every later offset as the reader expects.
    bytes.replace(bytes.indexOf(placeholder), 14, unsafe);

    TAuditObj loaded(TAuditObjRole::AuditReader);
    TComplianceObj result;
    const QStringList log = LoadBytes(loaded, bytes, result);
    EXPECT_TRUE(result.Loaded);
    EXPECT_EQ(loaded.Filename(), c.safe);
    // The load succeeds, taking the safe form as the name, with a single log line that says so.
    EXPECT_EQ(log, QStringList{QStringLiteral("Audit Session=the stored name is not a safe file name, taken as ") + c.safe});
    EXPECT_TRUE(loaded.SaveAudit(QStringLiteral(".ruvo")).Ok);
    EXPECT_TRUE(QFileInfo::exists(Path(c.safe + QStringLiteral(".ruvo"))));
    QStringList lines;
    // The index entry pairs the safe name with the path of its .ruvo file.
    LoadAuditHeaders(lines);
    EXPECT_TRUE(lines.contains(c.safe + QLatin1Char('=') + Path(c.safe + QStringLiteral(".ruvo"))))
        << lines.join(QLatin1Char('|')).toStdString();
    const QString sync = loaded.ConvertAuditToSync(smorvanta, QStringLiteral("a@clinic.example"), mforvanta).Path;
    // The sync file lands in the data directory, named from the safe form and not from the stored
    // name.
    EXPECT_EQ(QFileInfo(sync).absolutePath(), QFileInfo(testenv::DataDir()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(sync).fileName().startsWith(c.safe.left(2))) << sync.toStdString();
    EXPECT_TRUE(QFileInfo::exists(sync));
  }
  EXPECT_FALSE(QFileInfo::exists(testenv::DataDir() + QStringLiteral("/../evil.ruvo")));
}

TEST_F(Storage, AutosaveLeavesTheIndexAloneAndFinalSaveEntersIt)
{
  TAuditObj a;
  a.SetSessionName(QStringLiteral("Indexed-0"));
  a.SetMomentState(1, 1, true);
  a.SetTimeStart(1);
  // An autosave writes the file but makes no entry in the index of audits to sync.
  a.SaveAudit(QStringLiteral(".ruvoautosave"));
  EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("Indexed-0.ruvoautosave"))));
  EXPECT_EQ(a.AuditsToSync(), 0);
  EXPECT_TRUE(a.IsTimerRunning(1));  // an autosave stops no timer
  // The autosave is recorded in the register under its file name.
  EXPECT_EQ(a.Transactions().back()->Setting(), QStringLiteral("Indexed-0.ruvoautosave"));

  a.SaveAudit(QStringLiteral(".ruvo"));
  EXPECT_EQ(a.AuditsToSync(), 1);
  EXPECT_FALSE(a.IsTimerRunning(1));
  // The stale line shows LoadAuditHeaders replacing the list rather than appending to it.
  QStringList lines{QStringLiteral("stale")};
  LoadAuditHeaders(lines);
  EXPECT_EQ(lines, QStringList{QStringLiteral("Indexed-0=") + Path(QStringLiteral("Indexed-0.ruvo"))});
  // The rest of pelmo.ini is kept.
  TMemIniFile ini(testenv::DataDir() + QStringLiteral("/pelmo.ini"));
  // Writing the index keeps the other sections of pelmo.ini.
  EXPECT_EQ(ini.ReadString(QStringLiteral("Appliance"), QStringLiteral("Company"), QString()),
            QStringLiteral("Test Clinic"));

  // Deleting the autosave and the index entry leaves the final .ruvo file in place.
  a.DeleteAudit(QStringLiteral(".ruvoautosave"));
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("Indexed-0.ruvoautosave"))));
  DeleteAuditHeader(QStringLiteral("Indexed-0"));
  EXPECT_EQ(a.AuditsToSync(), 0);
  EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("Indexed-0.ruvo"))));
}

TEST_F(Storage, IndexListsItsEntriesInFileOrder)
{
  // Entries are written B before A; the index must keep file order, not sort.
  Config()
      .Set("Audit Headers", "Ward B-0", "/data/Ward B-0.ruvo")
      .Set("Audit Headers", "Ward A-0", "/data/Ward A-0.ruvo")
      .Write();
  TAuditObj a;
  EXPECT_EQ(a.AuditsToSync(), 2);
  QStringList lines;
  LoadAuditHeaders(lines);
  EXPECT_EQ(lines, (QStringList{QStringLiteral("Ward B-0=/data/Ward B-0.ruvo"),
                                QStringLiteral("Ward A-0=/data/Ward A-0.ruvo")}));
  // Deleting an absent entry changes nothing and adds no error.
  DeleteAuditHeader(QStringLiteral("Ward C-0"));  // not there: nothing changes
  DeleteAuditHeader(QStringLiteral("Ward B-0"));
  LoadAuditHeaders(lines);
  EXPECT_EQ(lines, QStringList{QStringLiteral("Ward A-0=/data/Ward A-0.ruvo")});
  EXPECT_EQ(a.AuditsToSync(), 1);
}

TEST_F(Storage, ArchiveAudit)
{
  // Each case states what ArchiveAudit returns and whether the index entry and the .ruvo file
  // remain afterwards.
  struct Case {
    const char *name;
    bool indexed;
    bool fileExists;
    bool bakExists;
    bool result;
    bool entryRemains;
    bool ruvoRemains;
  } cases[] = {
      {"not in the index", false, true, false, false, false, true},
      {"indexed", true, true, false, true, false, false},
      {".bak already there", true, true, true, false, false, true},
      {"file missing", true, false, false, true, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new directory and configuration, because an earlier case may have
    // moved or deleted the file.
    testenv::NewDataDir();
    Config().Write();
    const QString name = QStringLiteral("Arch-0");
    const QString ruvo = Path(name + QStringLiteral(".ruvo"));
    const QString bak = Path(name + QStringLiteral(".bak"));
    {
      TAuditObj a;
      a.SetSessionName(name);
      a.SetMomentState(1, 1, true);
      a.SaveAudit(QStringLiteral(".ruvo"));
    }
    // The final save indexed the audit, so "not indexed" is made by removing the entry.
    if (!c.indexed)
      DeleteAuditHeader(name);
    if (!c.fileExists)
      QFile::remove(ruvo);
    if (c.bakExists)
      testenv::WriteDataFile(name + QStringLiteral(".bak"), "older");
    const QByteArray ruvoBytes = testenv::ReadFile(ruvo);

    EXPECT_EQ(ArchiveAudit(name), c.result);
    QStringList lines;
    LoadAuditHeaders(lines);
    EXPECT_EQ(!lines.isEmpty(), c.entryRemains);
    EXPECT_EQ(QFileInfo::exists(ruvo), c.ruvoRemains);
    // A successful archive moves the .ruvo bytes unchanged into the .bak file.
    if (c.indexed && c.fileExists && !c.bakExists) {
      EXPECT_EQ(testenv::ReadFile(bak), ruvoBytes);
    }
    if (c.bakExists) {
      // An existing .bak is never overwritten; in that case ArchiveAudit returns false and the
      // .ruvo stays.
      EXPECT_EQ(testenv::ReadFile(bak), QByteArray("older"));
    }
  }
}

// ---------------------------------------------------------------------------
// atomic save

TEST_F(Storage, FailedSaveKeepsTheOldFileAndLogs)
{
  // A name as long as the file system allows: the temporary file beside it cannot be named.
  const QString longName = QString(250, QLatin1Char('x'));
  struct Case {
    const char *name;
    std::function<QString()> prepare;  // returns the target path
  } cases[] = {
      {"target is a directory", [] {
         // A directory at the target path cannot be replaced by a file.
         const QString p = Path(QStringLiteral("dir.ruvo"));
         QDir().mkpath(p);
         return p;
       }},
      {"no room for the temporary name", [&] {
         // 250 characters plus ".ruvo" fill the 255-character name, so a longer temporary name
         // beside it cannot be created.
         const QString p = Path(longName + QStringLiteral(".ruvo"));
         QFile f(p);
         if (f.open(QIODevice::WriteOnly))
           f.write("old content");
         return p;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = c.prepare();
    // A directory target has no bytes to keep; the check later only asks that it is still a
    // directory.
    const QByteArray before = QFileInfo(path).isFile() ? testenv::ReadFile(path) : QByteArray();
    TAuditObj a;
    a.SetMomentState(1, 1, true);
    const QStringList logBefore = a.Log();
    const TOpResult saved = a.SavetoStream(path);
    EXPECT_FALSE(saved.Ok);
    EXPECT_FALSE(saved.Error.isEmpty());
    const QStringList added = NewLogLines(logBefore, a.Log());
    ASSERT_EQ(added.size(), 1);
    // The single log line names the target path before the "=".
    EXPECT_TRUE(added[0].startsWith(QStringLiteral("Error Saving Configuration ") + path + QLatin1Char('=')));
    if (QFileInfo(path).isFile()) {
      EXPECT_EQ(testenv::ReadFile(path), before);
    }
    else
      EXPECT_TRUE(QFileInfo(path).isDir());
  }
}

TEST_F(Storage, FailedSaveInReadOnlyDataDirectoryKeepsTheOldFile)
{
  // The superuser ignores the directory permissions, so the save would succeed and the test would
  // mean nothing.
  if (geteuid() == 0)
    GTEST_SKIP() << "permissions do not bind the superuser";
  TAuditObj a;
  a.SetSessionName(QStringLiteral("ReadOnly-0"));
  a.SetMomentState(1, 1, true);
  a.SaveAudit(QStringLiteral(".ruvoautosave"));
  const QString path = Path(QStringLiteral("ReadOnly-0.ruvoautosave"));
  const QByteArray before = testenv::ReadFile(path);
  // Without write permission on the directory, no temporary file can be created beside the
  // autosave.
  QFile::setPermissions(testenv::DataDir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  a.SetMomentState(2, 1, true);
  const QStringList logBefore = a.Log();
  const TOpResult saved = a.SaveAudit(QStringLiteral(".ruvoautosave"));
  EXPECT_FALSE(saved.Ok);
  EXPECT_FALSE(saved.Error.isEmpty());
  // The permissions are restored before any assertion that could return early, so the directory
  // can still be cleaned up.
  QFile::setPermissions(testenv::DataDir(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(testenv::ReadFile(path), before);
  const QStringList added = NewLogLines(logBefore, a.Log());
  ASSERT_EQ(added.size(), 1);
  EXPECT_TRUE(added[0].startsWith(QStringLiteral("Error Saving Configuration ") + path + QLatin1Char('=')));
}

// ---------------------------------------------------------------------------
// two sessions with one name

TEST_F(Storage, FinalSaveMovesToTheNextFreeInstanceSuffix)
{
  const QString name = QStringLiteral("H0012-26A01083000-0");
  // Sessions differ only in start time, so the rule tested is the name clash alone.
  auto session = [&](int minute) {
    auto s = std::make_unique<TAuditObj>();
    s->SetSessionName(name);
    s->SetStartTime(EncodeDateTime(2026, 1, 1, 8, minute, 0, 0));
    s->SetMomentState(1, 1, true);
    return s;
  };

  auto first = session(31);
  const TOpResult saved = first->SaveAudit(QStringLiteral(".ruvo"));
  EXPECT_TRUE(saved.Ok);
  EXPECT_EQ(saved.Path, Path(name + QStringLiteral(".ruvo")));
  // The same session saved again keeps its name.
  first->SaveAudit(QStringLiteral(".ruvo"));
  EXPECT_EQ(first->Filename(), name);
  EXPECT_EQ(first->AuditsToSync(), 1);
  const QByteArray firstBytes = testenv::ReadFile(Path(name + QStringLiteral(".ruvo")));

  // Another session with the same name goes to -1 and leaves the first one alone.
  auto second = session(40);
  // The autosave keeps the clashing name; only the final save moves to a free suffix.
  second->SaveAudit(QStringLiteral(".ruvoautosave"));  // the autosave is never moved
  EXPECT_EQ(second->Filename(), name);
  const QStringList logBefore = second->Log();
  second->SaveAudit(QStringLiteral(".ruvo"));
  const QString moved = QStringLiteral("H0012-26A01083000-1");
  EXPECT_EQ(second->Filename(), moved);
  EXPECT_EQ(second->Transactions().back()->Setting(), moved + QStringLiteral(".ruvo"));
  const QStringList added = NewLogLines(logBefore, second->Log());
  ASSERT_EQ(added.size(), 1);
  EXPECT_TRUE(added[0].contains(moved));
  EXPECT_EQ(testenv::ReadFile(Path(QStringLiteral("H0012-26A01083000-0.ruvo"))), firstBytes);
  // Both sessions' files are now in the index.
  EXPECT_EQ(second->AuditsToSync(), 2);
  // Its autosave moved along; the first session's files are untouched.
  second->DeleteAudit(QStringLiteral(".ruvoautosave"));
  EXPECT_FALSE(QFileInfo::exists(Path(name + QStringLiteral(".ruvoautosave"))));
  EXPECT_FALSE(QFileInfo::exists(Path(moved + QStringLiteral(".ruvoautosave"))));
  TAuditObj reread;
  ASSERT_TRUE(reread.LoadFromStream(Path(moved + QStringLiteral(".ruvo"))).Loaded);
  EXPECT_EQ(reread.Filename(), moved);

  // An archived .bak of another session counts as taken as well: -0 archived, -1 waiting.
  ASSERT_TRUE(ArchiveAudit(name));
  auto third = session(50);
  third->SaveAudit(QStringLiteral(".ruvo"));
  EXPECT_EQ(third->Filename(), QStringLiteral("H0012-26A01083000-2"));
  EXPECT_EQ(third->AuditsToSync(), 2);

  // A name without an instance suffix gets one.
  auto plain = [&](int minute) {
    auto s = session(minute);
    s->SetSessionName(QStringLiteral("Ward"));
    s->SaveAudit(QStringLiteral(".ruvo"));
    return s->Filename();
  };
  EXPECT_EQ(plain(1), QStringLiteral("Ward"));
  EXPECT_EQ(plain(2), QStringLiteral("Ward-1"));
}

} // namespace
