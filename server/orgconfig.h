#pragma once
// The organisation's configuration: the pelmo.ini text the server hands to every
// device on sync.htm, kept in the new layout (one section per catalog entry).
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct TDemoAuditor {
  qint32 ID;
  QString UserName;
  QString FullName;
  QString Password;  // the documented demo password
  bool AuditForOthers;
};

// The four auditors of the demo organisation.
QList<TDemoAuditor> DemoAuditors();
// The demo organisation in the new layout: two facilities with units, targets
// and completed counts, the demo auditors with their password hashes, HCP types
// with colours, moments, labels, indicator actions, notes and options.
QString DemoConfiguration();

// Turns the text of a pelmo.ini-layout file into the organisation's stored
// configuration: a legacy-layout file is converted to the new layout, and what
// belongs to one device only (its tokens, its upload index, its instance
// registry, its selections and address, its last-sync keys) is left out.
// False, with the reason in *why, when the text is not a configuration file.
bool PrepareOrganisationConfiguration(const QString &text, QString &configuration, QString *why = nullptr,
                                      QStringList *warnings = nullptr);

// The text answered on sync.htm: the stored configuration, each unit's
// completed count raised by the observations received for it, and
// [Sync] LatestHash, the digest of everything else in the answer.
QString ServedConfiguration(const QString &configuration, const QMap<qint32, qint64> &receivedByUnit);

struct TAuditorCredential {
  qint32 ID = 0;
  QString UserName;
  QString FullName;
  QString PasswordHash;
  bool AuditForOthers = false;  // may upload audits under another observer
};
QList<TAuditorCredential> ConfiguredAuditors(const QString &configuration);

// The configuration read once for the requests that need it, until it changes.
struct TOrgSnapshot {
  QString Text;
  QHash<QString, TAuditorCredential> Auditors;  // by user name; the first auditor of a name
  explicit TOrgSnapshot(const QString &text);
  // The auditor whose user name and password these are; nullptr when none.
  const TAuditorCredential *SignIn(const QString &userName, const QString &password) const;
  const TAuditorCredential *Auditor(const QString &userName) const;
};

// Whether user name and password match an auditor of the configuration: the
// user name exactly, the password's hash against the stored one without regard
// to case. An auditor without a stored hash never matches.
bool CheckAuditorPassword(const QString &configuration, const QString &userName, const QString &password);

// Facility and unit names by unit ID, for listings.
QMap<qint32, QString> UnitNames(const QString &configuration);
