/*
 * Edits the organisation's configuration in the new layout, where a catalog section ([Auditors],
 * [FACILITIES], [PCA]) holds one "ID=name" line per entry and each entry's details sit in a
 * section named by a prefix and that ID (AUD3, FAC1, PCA12). The list functions join both kinds of
 * section into entries. Each add, rename, set and remove function checks all its conditions before
 * its first write, so a refusal leaves the document as it was. EditConfiguration loads the stored
 * text, runs one such edit inside a database transaction, and stores the text only when the edit
 * succeeds.
 */
#include "server/orgconfigedit.h"

#include <sqlite3.h>
#include "server/serverstore.h"

namespace {

const QString kAuditors = QStringLiteral("Auditors");
const QString kFacilities = QStringLiteral("FACILITIES");
// The units' catalog section and the prefix of each unit's detail section are both "PCA": catalog
// [PCA], details [PCA12].
const QString kUnits = QStringLiteral("PCA");

QString Num(qint64 v) { return QString::number(v); }

// The "ID=value" lines of a catalog section as (ID, value) pairs.
QList<std::pair<qint32, QString>> Lines(const TIniDocument &d, const QString &section)
{
  // The value keeps everything after the first "=", so "4=a=b" gives (4, "a=b"); a key that is not
  // a number gives ID 0.
  QList<std::pair<qint32, QString>> list;
  for (const QString &line : d.ReadSectionValues(section))
    list << std::make_pair(line.section(QLatin1Char('='), 0, 0).toInt(), line.section(QLatin1Char('='), 1));
  return list;
}

// One above the highest ID in the catalog, never reusing gaps: with IDs 3 and 7 and floor 0 this
// gives 8, and an empty catalog gives 1.
qint32 NextID(const TIniDocument &d, const QString &section, qint32 floor)
{
  qint32 highest = floor;
  for (const auto &l : Lines(d, section))
    highest = std::max(highest, l.first);
  return highest + 1;
}

bool Fail(QString *why, const QString &text)
{
  if (why)
    *why = text;
  return false;
}

// The [Auditors] key of the first auditor with exactly that user name; "" when none.
QString AuditorKey(const TIniDocument &d, const QString &userName)
{
  // The match is exact and case-sensitive, so "Anna" does not find "anna"; callers build the
  // detail section from this key's numeric value.
  for (const QString &line : d.ReadSectionValues(kAuditors))
    if (line.section(QLatin1Char('='), 1) == userName)
      return line.section(QLatin1Char('='), 0, 0);
  return QString();
}

bool ValidName(const QString &name, QString *why)
{
  // Blanks at either end are refused rather than trimmed: " Ward A" fails, "Ward A" passes.
  if (name.trimmed().isEmpty() || name != name.trimmed())
    return Fail(why, QStringLiteral("a name must not be empty or begin or end with a blank"));
  // A name becomes the value of a catalog line that Lines splits at "=", so these characters would
  // break that line or the section layout.
  if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('=')) ||
      name.contains(QLatin1Char('[')) || name.contains(QLatin1Char(']')))
    return Fail(why, QStringLiteral("a name must not hold a line break, \"=\", \"[\" or \"]\""));
  return true;
}

bool Exists(const TIniDocument &d, const QString &section, qint32 id)
{
  // Only the catalog line counts; a leftover detail section without one does not make an ID taken.
  return d.ValueExists(section, Num(id));
}

} // namespace

QList<TAuditorEntry> ListAuditors(const TIniDocument &d)
{
  QList<TAuditorEntry> list;
  for (const auto &[id, name] : Lines(d, kAuditors)) {
    const QString sec = QStringLiteral("AUD") + Num(id);
    TAuditorEntry a;
    a.ID = id;
    a.UserName = name;
    // A missing Fullname falls back to the user name; only whether a password hash is present is
    // reported, never the hash.
    a.FullName = d.ReadString(sec, QStringLiteral("Fullname"), name);
    a.Email = d.ReadString(sec, QStringLiteral("Email"), QString());
    a.HasPassword = !d.ReadString(sec, QStringLiteral("Password"), QString()).isEmpty();
    a.AuditForOthers = d.ReadBool(sec, QStringLiteral("AuditForOthers"), false);
    list << a;
  }
  return list;
}

bool AddAuditor(TIniDocument &d, TAuditorEntry &a, const QString &passwordHash, QString *why)
{
  if (!ValidName(a.UserName, why))
    return false;
  // Checked before any ID is chosen, so a duplicate name never uses up an ID.
  if (!AuditorKey(d, a.UserName).isEmpty())
    return Fail(why, QStringLiteral("an auditor named %1 exists already").arg(a.UserName));
  if (a.ID == 0)
    a.ID = NextID(d, kAuditors, 0);
  // Reached with a caller's negative ID; an ID picked by NextID with floor 0 is always at least 1.
  if (a.ID < 1)
    return Fail(why, QStringLiteral("an auditor ID is a number above 0"));
  if (Exists(d, kAuditors, a.ID))
    return Fail(why, QStringLiteral("auditor ID %1 is taken").arg(a.ID));
  const QString sec = QStringLiteral("AUD") + Num(a.ID);
  // Clears any detail keys left under this ID so they cannot attach to the new auditor.
  d.EraseSection(sec);
  d.WriteString(kAuditors, Num(a.ID), a.UserName);
  d.WriteString(sec, QStringLiteral("Fullname"), a.FullName.isEmpty() ? a.UserName : a.FullName);
  if (!a.Email.isEmpty())
    d.WriteString(sec, QStringLiteral("Email"), a.Email);
  // The hash is written as given; an empty one leaves the auditor with no password (HasPassword
  // false).
  d.WriteString(sec, QStringLiteral("Password"), passwordHash);
  d.WriteBool(sec, QStringLiteral("AuditForOthers"), a.AuditForOthers);
  return true;
}

bool RemoveAuditor(TIniDocument &d, const QString &userName, QString *why)
{
  const QString key = AuditorKey(d, userName);
  if (key.isEmpty())
    return Fail(why, QStringLiteral("no auditor named %1").arg(userName));
  // The catalog line and the detail section go together, so no orphaned AUD section is left
  // behind.
  d.DeleteKey(kAuditors, key);
  d.EraseSection(QStringLiteral("AUD") + Num(key.toInt()));
  return true;
}

bool SetAuditorPassword(TIniDocument &d, const QString &userName, const QString &passwordHash, QString *why)
{
  const QString key = AuditorKey(d, userName);
  if (key.isEmpty())
    return Fail(why, QStringLiteral("no auditor named %1").arg(userName));
  d.WriteString(QStringLiteral("AUD") + Num(key.toInt()), QStringLiteral("Password"), passwordHash);
  return true;
}

bool SetAuditForOthers(TIniDocument &d, const QString &userName, bool allowed, QString *why)
{
  const QString key = AuditorKey(d, userName);
  if (key.isEmpty())
    return Fail(why, QStringLiteral("no auditor named %1").arg(userName));
  d.WriteBool(QStringLiteral("AUD") + Num(key.toInt()), QStringLiteral("AuditForOthers"), allowed);
  return true;
}

QList<TFacilityEntry> ListFacilities(const TIniDocument &d)
{
  QList<TFacilityEntry> list;
  for (const auto &[id, name] : Lines(d, kFacilities)) {
    const QString sec = QStringLiteral("FAC") + Num(id);
    TFacilityEntry f;
    f.ID = id;
    f.Name = d.ReadString(sec, QStringLiteral("Name"), name);
    f.Latitude = d.ReadFloat(sec, QStringLiteral("Latitude"), 0);
    f.Longitude = d.ReadFloat(sec, QStringLiteral("Longitude"), 0);
    list << f;
  }
  // Second pass: each unit joins the facility named by its FID; a unit whose FID matches no listed
  // facility does not appear, and a missing Target reads as 60.
  for (const auto &[id, name] : Lines(d, kUnits)) {
    const QString sec = QStringLiteral("PCA") + Num(id);
    const qint32 fid = d.ReadInteger(sec, QStringLiteral("FID"), 0);
    for (TFacilityEntry &f : list)
      if (f.ID == fid) {
        f.Units << TUnitEntry{id, name, d.ReadInteger(sec, QStringLiteral("Target"), 60),
                              d.ReadInteger(sec, QStringLiteral("Completed"), 0)};
        break;
      }
  }
  return list;
}

bool AddFacility(TIniDocument &d, TFacilityEntry &f, QString *why)
{
  if (!ValidName(f.Name, why))
    return false;
  if (f.ID == 0)
    f.ID = NextID(d, kFacilities, 0);
  if (f.ID < 1)
    return Fail(why, QStringLiteral("a facility ID is a number above 0"));
  if (Exists(d, kFacilities, f.ID))
    return Fail(why, QStringLiteral("facility ID %1 is taken").arg(f.ID));
  const QString sec = QStringLiteral("FAC") + Num(f.ID);
  d.EraseSection(sec);
  d.WriteString(kFacilities, Num(f.ID), f.Name);
  d.WriteString(sec, QStringLiteral("Name"), f.Name);
  // Fifteen significant digits keep a coordinate such as 52.0907374 exactly instead of the six
  // digits of the default format.
  d.WriteString(sec, QStringLiteral("Latitude"), QString::number(f.Latitude, 'g', 15));
  d.WriteString(sec, QStringLiteral("Longitude"), QString::number(f.Longitude, 'g', 15));
  return true;
}

bool RenameFacility(TIniDocument &d, qint32 id, const QString &name, QString *why)
{
  if (!ValidName(name, why))
    return false;
  if (!Exists(d, kFacilities, id))
    return Fail(why, QStringLiteral("no facility with ID %1").arg(id));
  // The name is written to both places because ListFacilities takes the detail section's Name
  // before the catalog value.
  d.WriteString(kFacilities, Num(id), name);
  d.WriteString(QStringLiteral("FAC") + Num(id), QStringLiteral("Name"), name);
  return true;
}

bool RemoveFacility(TIniDocument &d, qint32 id, QString *why)
{
  // Units are counted through ListFacilities, so only units whose FID points at this facility
  // block the removal.
  for (const TFacilityEntry &f : ListFacilities(d)) {
    if (f.ID != id)
      continue;
    if (!f.Units.isEmpty())
      return Fail(why, QStringLiteral("facility %1 still has %2 unit(s); remove or move them first")
                           .arg(id)
                           .arg(f.Units.size()));
    d.DeleteKey(kFacilities, Num(id));
    d.EraseSection(QStringLiteral("FAC") + Num(id));
    return true;
  }
  return Fail(why, QStringLiteral("no facility with ID %1").arg(id));
}

bool AddUnit(TIniDocument &d, qint32 facilityID, TUnitEntry &u, QString *why)
{
  if (!ValidName(u.Name, why))
    return false;
  if (!Exists(d, kFacilities, facilityID))
    return Fail(why, QStringLiteral("no facility with ID %1").arg(facilityID));
  if (u.ID == 0)
    u.ID = NextID(d, kUnits, 0);
  if (u.ID < 1)
    return Fail(why, QStringLiteral("a unit ID is a number above 0"));
  if (Exists(d, kUnits, u.ID))
    return Fail(why, QStringLiteral("unit ID %1 is taken").arg(u.ID));
  // A goal of 0 is accepted; only negative goals are refused.
  if (u.Goal < 0)
    return Fail(why, QStringLiteral("a goal is a number of observations, 0 or more"));
  const QString sec = QStringLiteral("PCA") + Num(u.ID);
  d.EraseSection(sec);
  d.WriteString(kUnits, Num(u.ID), u.Name);
  d.WriteInteger(sec, QStringLiteral("Target"), u.Goal);
  d.WriteInteger(sec, QStringLiteral("Completed"), u.Completed);
  // FID is what ties the unit to its facility in ListFacilities and RemoveFacility.
  d.WriteInteger(sec, QStringLiteral("FID"), facilityID);
  return true;
}

bool RenameUnit(TIniDocument &d, qint32 id, const QString &name, QString *why)
{
  if (!ValidName(name, why))
    return false;
  if (!Exists(d, kUnits, id))
    return Fail(why, QStringLiteral("no unit with ID %1").arg(id));
  // A unit's name lives only in its catalog line; its detail section holds no name.
  d.WriteString(kUnits, Num(id), name);
  return true;
}

bool SetUnitGoal(TIniDocument &d, qint32 id, qint32 goal, QString *why)
{
  if (!Exists(d, kUnits, id))
    return Fail(why, QStringLiteral("no unit with ID %1").arg(id));
  if (goal < 0)
    return Fail(why, QStringLiteral("a goal is a number of observations, 0 or more"));
  d.WriteInteger(QStringLiteral("PCA") + Num(id), QStringLiteral("Target"), goal);
  return true;
}

bool RemoveUnit(TIniDocument &d, qint32 id, QString *why)
{
  if (!Exists(d, kUnits, id))
    return Fail(why, QStringLiteral("no unit with ID %1").arg(id));
  // The unit's Target and Completed counts go with its detail section.
  d.DeleteKey(kUnits, Num(id));
  d.EraseSection(QStringLiteral("PCA") + Num(id));
  return true;
}

bool EditConfiguration(TServerStore &store, const std::function<bool(TIniDocument &, QString *)> &edit,
                       QString *why)
{
  return store.WithDatabase([&](sqlite3 *db) {
    // IMMEDIATE takes the write lock before the configuration is read, so no other writer can
    // change it between the read and ReplaceConfiguration.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      throw TServerStoreError(std::string("database: ") + sqlite3_errmsg(db));
    try {
      TIniDocument d;
      d.SetText(store.Configuration());
      // A refusing edit has already set *why; its changes to d are dropped by the ROLLBACK below.
      const bool ok = edit(d, why);
      if (ok)
        store.ReplaceConfiguration(d.Text());
      if (sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw TServerStoreError(std::string("database: ") + sqlite3_errmsg(db));
      return ok;
    } catch (...) {
      // The rollback's own result is ignored so that the original exception reaches the caller.
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  });
}
