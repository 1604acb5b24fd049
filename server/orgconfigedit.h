#pragma once
// Changes to the organisation's configuration (new layout) made by the
// administration commands: auditors, facilities and units. Each change works
// on a parsed document and either succeeds or leaves it as it was, with the
// reason in *why.
#include <QList>
#include <QString>
#include <functional>
#include "foundation/inifile.h"

class TServerStore;

struct TAuditorEntry {
  qint32 ID = 0;
  QString UserName, FullName, Email;
  bool HasPassword = false;
  bool AuditForOthers = false;
};
QList<TAuditorEntry> ListAuditors(const TIniDocument &d);
// ID 0 picks one above the highest (set in a); an empty full name is the user name; an
// empty e-mail is left out (devices then make one from the user name).
bool AddAuditor(TIniDocument &d, TAuditorEntry &a, const QString &passwordHash, QString *why);
bool RemoveAuditor(TIniDocument &d, const QString &userName, QString *why);
bool SetAuditorPassword(TIniDocument &d, const QString &userName, const QString &passwordHash, QString *why);
bool SetAuditForOthers(TIniDocument &d, const QString &userName, bool allowed, QString *why);

struct TUnitEntry {
  qint32 ID = 0;
  QString Name;
  qint32 Goal = 60;
  qint32 Completed = 0;
};
struct TFacilityEntry {
  qint32 ID = 0;
  QString Name;
  double Latitude = 0, Longitude = 0;
  QList<TUnitEntry> Units;
};
QList<TFacilityEntry> ListFacilities(const TIniDocument &d);
bool AddFacility(TIniDocument &d, TFacilityEntry &f, QString *why);  // ID 0: one above the highest (set in f)
bool RenameFacility(TIniDocument &d, qint32 id, const QString &name, QString *why);
bool RemoveFacility(TIniDocument &d, qint32 id, QString *why);      // refused while it has units
bool AddUnit(TIniDocument &d, qint32 facilityID, TUnitEntry &u, QString *why);  // ID 0: one above the highest (set in u)
bool RenameUnit(TIniDocument &d, qint32 id, const QString &name, QString *why);
bool SetUnitGoal(TIniDocument &d, qint32 id, qint32 goal, QString *why);
bool RemoveUnit(TIniDocument &d, qint32 id, QString *why);

// Runs edit on the stored configuration inside one database transaction and
// stores the result when edit succeeds.
bool EditConfiguration(TServerStore &store, const std::function<bool(TIniDocument &, QString *)> &edit,
                       QString *why);
