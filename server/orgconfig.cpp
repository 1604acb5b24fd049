/*
 * Builds, converts and reads the organisation's configuration, an INI text handled through
 * TIniDocument. DemoConfiguration writes a fixed demo organisation;
 * PrepareOrganisationConfiguration checks an imported text, turns a legacy layout into the new one
 * with ConvertLegacy and strips per-device sections and keys; ServedConfiguration adds the audits
 * received per unit to each unit's Completed count and stamps a content hash. ConfiguredAuditors,
 * TOrgSnapshot and UnitNames read auditors and unit names back out of the text. Functions that
 * take configuration text parse it into their own document, so nothing is kept between calls
 * except inside a TOrgSnapshot.
 */
#include "server/orgconfig.h"

#include <QCryptographicHash>
#include "foundation/configlayout.h"
#include "foundation/inifile.h"
#include "foundation/pelmosettings.h"
#include "model/standardmoments.h"
#include "model/ruvopasswordencryptionunit.h"

namespace {

const QString kAppliance = QStringLiteral("Appliance");
const QString kAuditors = QStringLiteral("Auditors");

QString Num(qint64 v) { return QString::number(v); }

void W(TIniDocument &d, const QString &s, const QString &k, const QString &v) { d.WriteString(s, k, v); }

// Always writes five moment sections, MOM1 to MOM5, each listed in [MOMENTS] as m=m, with name and
// abbreviation taken from the standard two-moment or four-moment method; false selects four
// moments.
void WriteMoments(TIniDocument &d, bool twoMoments)
{
  for (int m = 1; m <= 5; ++m) {
    const QString sec = QStringLiteral("MOM%1").arg(m);
    W(d, QStringLiteral("MOMENTS"), Num(m), Num(m));
    W(d, sec, QStringLiteral("Moment"), Num(m));
    const TStandardMoment standard = StandardMoment(twoMoments ? mmTwo_Moments_Method : mmFour_Moments_Method, m);
    W(d, sec, QStringLiteral("Abbreviation"), standard.Abbreviation);
    W(d, sec, QStringLiteral("Name"), standard.Name);
  }
}

// A key that is not a number gives 0, so an entry "x=ann" in [Auditors] maps to section AUD0, and
// several such keys share it.
int KeyAsInt(const QString &key)
{
  bool ok = false;
  const int v = key.toInt(&ok);
  return ok ? v : 0;
}

// Order matters here: the moment count is read before [MOMENTS] is erased and rewritten, and
// TARGET and COMPLETED are read inside the unit loop before they are erased.
void ConvertLegacy(TIniDocument &d)
{
  const QString ac = QStringLiteral("Audit Configuration");
  // the legacy file counts moments; the new layout stores the method
  const TMomentMethod method =
      PelmoSettings::MomentMethodFromCount(PelmoSettings::Read(d, PelmoSettings::Key::LegacyMomentMethod));
  W(d, kAppliance, QStringLiteral("MomentMethod"), Num(method));
  W(d, QStringLiteral("Options"), QStringLiteral("EnableSyncLogs"),
    d.ReadBool(ac, QStringLiteral("EnableSyncLogs"), false) ? QStringLiteral("1") : QStringLiteral("0"));
  W(d, QStringLiteral("Options"), QStringLiteral("IndicatorActions"),
    d.ReadBool(ac, QStringLiteral("IndicatorActions"), false) ? QStringLiteral("1") : QStringLiteral("0"));

  // auditors keep their lines; each gets its own section (a cached hash stays)
  for (const QString &line : d.ReadSectionValues(kAuditors)) {
    const QString key = line.section(QLatin1Char('='), 0, 0);
    const QString name = line.section(QLatin1Char('='), 1);
    // The user name stays in [Auditors]; only Fullname is added, and only when the AUDn section
    // lacks it, so an existing Fullname survives.
    const QString sec = QStringLiteral("AUD") + Num(KeyAsInt(key));
    if (!d.ValueExists(sec, QStringLiteral("Fullname")))
      W(d, sec, QStringLiteral("Fullname"), name);
  }

  // HCP types: provider index = ID, standard type, red swatch
  for (const QString &line : d.ReadSectionValues(QStringLiteral("HCP Types"))) {
    const int id = KeyAsInt(line.section(QLatin1Char('='), 0, 0));
    const QString name = line.section(QLatin1Char('='), 1);
    const QString sec = QStringLiteral("HCP") + Num(id);
    W(d, QStringLiteral("HCP"), Num(id), Num(id));
    W(d, sec, QStringLiteral("Name"), name);
    W(d, sec, QStringLiteral("ProviderIndex"), Num(id));
    W(d, sec, QStringLiteral("Type"), QStringLiteral("0"));
    W(d, sec, QStringLiteral("Color"), QStringLiteral("#FF0000"));
  }
  // Erased after the loop, so only the new [HCP] index and HCPn sections remain.
  d.EraseSection(QStringLiteral("HCP Types"));

  // units named "Facility | Unit" (or "Unassigned"); facility IDs from 900000
  const QStringList pca = d.ReadSectionValues(QStringLiteral("PCA"));
  // The old entries are copied out and the section erased first, because the new [PCA] uses the
  // same name and keys; without this, old "Facility | Unit" values would remain beside the
  // rewritten ones.
  d.EraseSection(QStringLiteral("PCA"));
  QStringList facilities;
  for (const QString &line : pca) {
    const QString key = line.section(QLatin1Char('='), 0, 0);
    const QString value = line.section(QLatin1Char('='), 1);
    QString facility = QStringLiteral("Unassigned");
    QString unit = value;
    // Splits at the first bar with both sides trimmed: "Northside | ICU" gives facility
    // "Northside" and unit "ICU"; "ICU" alone lands in "Unassigned".
    const int bar = value.indexOf(QLatin1Char('|'));
    if (bar >= 0) {
      facility = value.left(bar).trimmed();
      unit = value.mid(bar + 1).trimmed();
    }
    // Facilities are numbered in order of first appearance: the first name gets 900000, the second
    // 900001, and later units naming the same facility reuse its ID.
    int fi = facilities.indexOf(facility);
    if (fi < 0) {
      facilities << facility;
      fi = facilities.size() - 1;
      W(d, QStringLiteral("FACILITIES"), Num(900000 + fi), facility);
      W(d, QStringLiteral("FAC") + Num(900000 + fi), QStringLiteral("Name"), facility);
    }
    const int id = KeyAsInt(key);
    const QString sec = QStringLiteral("PCA") + Num(id);
    W(d, QStringLiteral("PCA"), Num(id), unit);
    // A unit missing from the legacy TARGET or COMPLETED section gets a target of 60 and a
    // completed count of 0.
    W(d, sec, QStringLiteral("Target"), Num(d.ReadInteger(QStringLiteral("TARGET"), Num(id), 60)));
    W(d, sec, QStringLiteral("Completed"), Num(d.ReadInteger(QStringLiteral("COMPLETED"), Num(id), 0)));
    W(d, sec, QStringLiteral("FID"), Num(900000 + fi));
  }
  d.EraseSection(QStringLiteral("TARGET"));
  d.EraseSection(QStringLiteral("COMPLETED"));

  // Erased before rewriting so that no legacy moment key survives beside the five new ones.
  d.EraseSection(QStringLiteral("MOMENTS"));
  WriteMoments(d, method == mmTwo_Moments_Method);
}

} // namespace

// Four fixed demo auditors; Password holds clear text, which DemoConfiguration stores only through
// EncryptPassword.
QList<TDemoAuditor> DemoAuditors()
{
  return {
      {11, QStringLiteral("alice"), QStringLiteral("Alice Archer"), QStringLiteral("alice-demo"), true},
      {12, QStringLiteral("bob"), QStringLiteral("Bob Brennan"), QStringLiteral("bob-demo"), false},
      {13, QStringLiteral("carol"), QStringLiteral("Carol Chen"), QStringLiteral("carol-demo"), false},
      {14, QStringLiteral("dave"), QStringLiteral("Dave Duarte"), QStringLiteral("dave-demo"), true},
  };
}

// Writes the new layout directly: each index section lists IDs and a per-item section carries the
// details, e.g. [Auditors] 11=alice with [AUD11]. Each unit's FID points at a facility ID: units
// 101 to 103 belong to 100 and units 201 and 202 to 200.
QString DemoConfiguration()
{
  TIniDocument d;
  W(d, kAppliance, QStringLiteral("Company"), QStringLiteral("Dunmark Demo Health"));
  W(d, kAppliance, QStringLiteral("SyncMethod"), QStringLiteral("0"));
  W(d, kAppliance, QStringLiteral("MomentMethod"), QStringLiteral("1"));

  const QString ac = QStringLiteral("Audit Configuration");
  W(d, ac, QStringLiteral("AutoStopTimer"), QStringLiteral("0"));
  W(d, ac, QStringLiteral("Pages"), QStringLiteral("10"));
  W(d, ac, QStringLiteral("ShowTimer"), QStringLiteral("1"));

  W(d, QStringLiteral("Options"), QStringLiteral("EnableSyncLogs"), QStringLiteral("1"));
  W(d, QStringLiteral("Options"), QStringLiteral("IndicatorActions"), QStringLiteral("1"));
  W(d, QStringLiteral("Options"), QStringLiteral("AllowDelete"), QStringLiteral("1"));

  for (const TDemoAuditor &a : DemoAuditors()) {
    const QString sec = QStringLiteral("AUD") + Num(a.ID);
    W(d, kAuditors, Num(a.ID), a.UserName);
    W(d, sec, QStringLiteral("Fullname"), a.FullName);
    W(d, sec, QStringLiteral("Email"), a.UserName + QStringLiteral("@demo-health.example"));
    W(d, sec, QStringLiteral("Password"), EncryptPassword(a.Password));
    W(d, sec, QStringLiteral("AuditForOthers"), a.AuditForOthers ? QStringLiteral("1") : QStringLiteral("0"));
  }

  struct Hcp { int id; const char *name; const char *description; int type; const char *color; };
  const Hcp hcps[] = {
      {1, "Nurse", "Registered and enrolled nurses", 0, "#1E88E5"},
      {2, "Physician", "Doctors, residents and consultants", 0, "#43A047"},
      {3, "Allied Health", "Physiotherapy, radiography, pharmacy", 0, "#FB8C00"},
      {4, "Support Staff", "Porters, cleaners and patient care assistants", 0, "#8E24AA"},
      {5, "Student", "Students of every discipline", 1, "#00897B"},
  };
  for (const Hcp &h : hcps) {
    const QString sec = QStringLiteral("HCP") + Num(h.id);
    W(d, QStringLiteral("HCP"), Num(h.id), Num(h.id));
    W(d, sec, QStringLiteral("Name"), QString::fromLatin1(h.name));
    W(d, sec, QStringLiteral("ProviderIndex"), Num(h.id));
    W(d, sec, QStringLiteral("Description"), QString::fromLatin1(h.description));
    W(d, sec, QStringLiteral("Type"), Num(h.type));
    W(d, sec, QStringLiteral("Color"), QString::fromLatin1(h.color));
  }

  struct Fac { int id; const char *name; const char *lat; const char *lon; };
  const Fac facs[] = {{100, "Northside General Hospital", "53.4084", "-2.9916"},
                      {200, "Riverside Community Clinic", "53.3811", "-2.9540"}};
  for (const Fac &f : facs) {
    W(d, QStringLiteral("FACILITIES"), Num(f.id), QString::fromLatin1(f.name));
    const QString sec = QStringLiteral("FAC") + Num(f.id);
    W(d, sec, QStringLiteral("Name"), QString::fromLatin1(f.name));
    W(d, sec, QStringLiteral("Latitude"), QString::fromLatin1(f.lat));
    W(d, sec, QStringLiteral("Longitude"), QString::fromLatin1(f.lon));
  }

  struct Unit { int id; const char *name; int target; int completed; int fid; };
  const Unit units[] = {{101, "Intensive Care", 80, 34, 100}, {102, "Emergency Department", 100, 57, 100},
                        {103, "Ward 3B Surgical", 60, 12, 100}, {201, "Outpatients", 40, 9, 200},
                        {202, "Day Surgery", 50, 21, 200}};
  for (const Unit &u : units) {
    W(d, QStringLiteral("PCA"), Num(u.id), QString::fromLatin1(u.name));
    const QString sec = QStringLiteral("PCA") + Num(u.id);
    W(d, sec, QStringLiteral("Target"), Num(u.target));
    W(d, sec, QStringLiteral("Completed"), Num(u.completed));
    W(d, sec, QStringLiteral("FID"), Num(u.fid));
  }

  WriteMoments(d, false);

  const QString mrw = QStringLiteral("MissedRubWash");
  W(d, mrw, QStringLiteral("ShowMissed"), QStringLiteral("1"));
  W(d, mrw, QStringLiteral("ShowRub"), QStringLiteral("1"));
  W(d, mrw, QStringLiteral("ShowWash"), QStringLiteral("1"));
  W(d, mrw, QStringLiteral("LabelMissed"), QStringLiteral("Missed"));
  W(d, mrw, QStringLiteral("LabelRub"), QStringLiteral("Rub"));
  W(d, mrw, QStringLiteral("LabelWash"), QStringLiteral("Wash"));

  struct Ia { int id; const char *name; bool m[5]; };
  const Ia ias[] = {{1, "Verbal reminder given", {true, true, true, true, true}},
                    {2, "Glove use discussed", {false, true, true, false, false}},
                    {3, "Dispenser refilled", {true, false, false, true, true}}};
  // Each indicator action gets flags M1 to M5, one per moment, from its m array.
  for (const Ia &ia : ias) {
    W(d, QStringLiteral("IndicatorActions"), Num(ia.id), QString::fromLatin1(ia.name));
    const QString sec = QStringLiteral("IA") + Num(ia.id);
    W(d, sec, QStringLiteral("Name"), QString::fromLatin1(ia.name));
    W(d, sec, QStringLiteral("Active"), QStringLiteral("1"));
    for (int m = 0; m < 5; ++m)
      W(d, sec, QStringLiteral("M%1").arg(m + 1), ia.m[m] ? QStringLiteral("1") : QStringLiteral("0"));
  }

  const char *notes[] = {"Gloves not changed between patients", "Hand rub dispenser empty",
                         "Jewellery or long nails seen", "Observed during an emergency"};
  for (int i = 0; i < 4; ++i)
    W(d, QStringLiteral("Notes"), Num(i + 1), QString::fromLatin1(notes[i]));

  W(d, QStringLiteral("Sync"), QStringLiteral("Method"), QStringLiteral("0"));
  return d.Text();
}

bool PrepareOrganisationConfiguration(const QString &text, QString &configuration, QString *why,
                                      QStringList *warnings)
{
  TIniDocument d;
  d.SetText(text);
  // The text is accepted only if at least one known section is present; otherwise why tells an
  // empty text from one that lacks all of these sections.
  static const char *markers[] = {"Appliance", "Auditors", "FACILITIES", "PCA", "HCP", "HCP Types"};
  bool marked = false;
  for (const char *m : markers)
    marked = marked || d.SectionExists(QString::fromLatin1(m));
  if (!marked) {
    if (why)
      *why = d.ReadSections().isEmpty()
                 ? QStringLiteral("no section at all")
                 : QStringLiteral("none of [Appliance], [Auditors], [FACILITIES], [PCA], [HCP], [HCP Types]");
    return false;
  }
  // Conversion comes before the stripping below, so the converted document is stripped as well.
  if (ConfigFormatOf(d) == cfLegacy) {
    ConvertLegacy(d);
    if (warnings)
      *warnings << QStringLiteral("legacy layout converted to the new layout");
  }
  // what belongs to a single device
  d.EraseSection(QStringLiteral("Auth"));
  d.EraseSection(QStringLiteral("Audit Headers"));
  d.EraseSection(QStringLiteral("Instance"));
  for (const char *k : {"RemoteURL", "DeviceType", "Facility", "PatientCareArea", "Last User", "Current User"})
    d.DeleteKey(kAppliance, QString::fromLatin1(k));
  for (const char *k : {"Last", "Hash", "LatestHash"})
    d.DeleteKey(QStringLiteral("Sync"), QString::fromLatin1(k));
  // Removes sections left empty by the deletions above, as well as sections that were already
  // empty in the input.
  for (const QString &s : d.ReadSections())
    if (d.ReadSection(s).isEmpty())
      d.EraseSection(s);

  configuration = d.Text();
  // Warnings are computed from the final text and never fail the import: no auditor at all, or
  // auditors without a password hash, whom SignIn always refuses.
  if (warnings) {
    const QList<TAuditorCredential> auditors = ConfiguredAuditors(configuration);
    if (auditors.isEmpty())
      *warnings << QStringLiteral("the configuration has no auditor");
    for (const TAuditorCredential &a : auditors)
      if (a.PasswordHash.isEmpty())
        *warnings << QStringLiteral("auditor %1 has no password hash and cannot sign in").arg(a.UserName);
  }
  return true;
}

// Adds each unit's received count to its Completed value: Completed 34 with 5 received becomes 39.
// Units with no entry or a count of 0 or less keep their value, and counts for units missing from
// [PCA] are ignored.
QString ServedConfiguration(const QString &configuration, const QMap<qint32, qint64> &receivedByUnit)
{
  TIniDocument d;
  d.SetText(configuration);
  for (const QString &line : d.ReadSectionValues(QStringLiteral("PCA"))) {
    const int id = KeyAsInt(line.section(QLatin1Char('='), 0, 0));
    const qint64 received = receivedByUnit.value(id, 0);
    if (received <= 0)
      continue;
    const QString sec = QStringLiteral("PCA") + Num(id);
    const qint64 base = d.ReadInteger(sec, QStringLiteral("Completed"), 0);
    W(d, sec, QStringLiteral("Completed"), Num(base + received));
  }
  // The old LatestHash is removed before hashing, so the digest covers only the rest of the text
  // and the same content always gives the same hash; it is stored as upper-case hex MD5 of the
  // UTF-8 text.
  d.DeleteKey(QStringLiteral("Sync"), QStringLiteral("LatestHash"));
  const QByteArray digest =
      QCryptographicHash::hash(d.Text().toUtf8(), QCryptographicHash::Md5).toHex().toUpper();
  W(d, QStringLiteral("Sync"), QStringLiteral("LatestHash"), QString::fromLatin1(digest));
  return d.Text();
}

// Returns one entry per line of [Auditors] in file order, duplicate names included. FullName falls
// back to the user name, and a missing Password gives an empty hash.
QList<TAuditorCredential> ConfiguredAuditors(const QString &configuration)
{
  TIniDocument d;
  d.SetText(configuration);
  QList<TAuditorCredential> list;
  for (const QString &line : d.ReadSectionValues(kAuditors)) {
    TAuditorCredential a;
    a.ID = KeyAsInt(line.section(QLatin1Char('='), 0, 0));
    a.UserName = line.section(QLatin1Char('='), 1);
    const QString sec = QStringLiteral("AUD") + Num(a.ID);
    a.FullName = d.ReadString(sec, QStringLiteral("Fullname"), a.UserName);
    a.PasswordHash = d.ReadString(sec, QStringLiteral("Password"), QString());
    a.AuditForOthers = d.ReadBool(sec, QStringLiteral("AuditForOthers"), false);
    list << a;
  }
  return list;
}

bool CheckAuditorPassword(const QString &configuration, const QString &userName, const QString &password)
{
  // Builds a new snapshot, and so parses the configuration again, on each call.
  return TOrgSnapshot(configuration).SignIn(userName, password) != nullptr;
}

TOrgSnapshot::TOrgSnapshot(const QString &text) : Text(text)
{
  // the first auditor of a name decides, as on the device
  for (const TAuditorCredential &a : ConfiguredAuditors(text))
    if (!Auditors.contains(a.UserName))
      Auditors.insert(a.UserName, a);
}

// Null when no auditor has exactly this user name.
const TAuditorCredential *TOrgSnapshot::Auditor(const QString &userName) const
{
  const auto it = Auditors.constFind(userName);
  return it == Auditors.constEnd() ? nullptr : &it.value();
}

// An empty user name or an empty stored hash never signs in. Otherwise the stored hash is compared
// with EncryptPassword of the given password ignoring letter case, so hashes that differ only in
// case still match.
const TAuditorCredential *TOrgSnapshot::SignIn(const QString &userName, const QString &password) const
{
  const TAuditorCredential *a = userName.isEmpty() ? nullptr : Auditor(userName);
  if (!a || a->PasswordHash.isEmpty())
    return nullptr;
  return a->PasswordHash.compare(EncryptPassword(password), Qt::CaseInsensitive) == 0 ? a : nullptr;
}

// Maps unit ID to "Facility / Unit": unit 101 with FID 100 becomes "Northside General Hospital /
// Intensive Care". The facility name comes from [FACn] Name, else from the [FACILITIES] index;
// with neither, or with no FID (which looks up FAC0), the bare unit name is used.
QMap<qint32, QString> UnitNames(const QString &configuration)
{
  TIniDocument d;
  d.SetText(configuration);
  QMap<qint32, QString> names;
  for (const QString &line : d.ReadSectionValues(QStringLiteral("PCA"))) {
    const int id = KeyAsInt(line.section(QLatin1Char('='), 0, 0));
    const QString unit = line.section(QLatin1Char('='), 1);
    const int fid = d.ReadInteger(QStringLiteral("PCA") + Num(id), QStringLiteral("FID"), 0);
    const QString facility = d.ReadString(QStringLiteral("FAC") + Num(fid), QStringLiteral("Name"),
                                          d.ReadString(QStringLiteral("FACILITIES"), Num(fid), QString()));
    names.insert(id, facility.isEmpty() ? unit : facility + QStringLiteral(" / ") + unit);
  }
  return names;
}
