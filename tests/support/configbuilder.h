#pragma once
// pelmo.ini for a test, built entry by entry instead of written out as INI text.
// Sections keep the order in which they were first named, keys the order in
// which they were first set (setting a key again replaces its value).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace testenv {

class TConfigBuilder {
public:
  TConfigBuilder &Set(const QString &section, const QString &key, const QString &value);
  TConfigBuilder &Set(const QString &section, const QString &key, const char *value);
  TConfigBuilder &Set(const QString &section, const QString &key, int value);
  TConfigBuilder &Section(const QString &section);  // present, even without keys
  // One more key=value line, even when the section has the key already (as a
  // file edited by hand may repeat a line).
  TConfigBuilder &Append(const QString &section, const QString &key, const QString &value);

  // The device's stored selections, [Appliance] Last User, Facility and
  // PatientCareArea (catalog positions).
  TConfigBuilder &Selections(int lastUser, int facility, int patientCareArea);

  // Catalog entries of the new layout.
  TConfigBuilder &Auditor(int id, const QString &name);  // [Auditors] id=name
  // ... and the password hash a sign-in cached, [AUD<id>] Password.
  TConfigBuilder &Auditor(int id, const QString &name, const QString &passwordHash);
  // How the [HCP] list names an entry: by its ID (id=id) or by its name (id=Name).
  enum class HCPListed { ById, ByName };
  // [HCP] id=..., [HCP<id>] Name and ProviderIndex.
  TConfigBuilder &HCPType(int id, const QString &name, int providerIndex, HCPListed listed = HCPListed::ById);
  TConfigBuilder &Facility(int id, const QString &name);                    // [FACILITIES], [FAC<id>] Name
  TConfigBuilder &Unit(int id, const QString &name, int facility);          // [PCA], [PCA<id>] FID
  // Moments 1..5 of [MOMENTS] with their [MOM<n>] sections.
  TConfigBuilder &Moment(int id, const QString &abbreviation, const QString &name);
  // ... without a Name key: the program then names the moment by its position.
  TConfigBuilder &Moment(int id, const QString &abbreviation);
  // The five moments of hand hygiene in their usual order, abbreviations and names.
  TConfigBuilder &StandardMoments();

  // The legacy layout's HCP catalog: [HCP Types] id=name.
  TConfigBuilder &LegacyHCPType(int id, const QString &name);
  // A device-code token as the program stores it: [Auth] AccessToken and
  // RefreshToken in base64, HostName (when given), AuthMethod=1.
  TConfigBuilder &StoredToken(const QByteArray &access, const QByteArray &refresh, const QString &host = QString());

  // "[Section]" then "key=value" lines, CR LF, an empty line after each section.
  QString Text() const;
  // Writes Text() as pelmo.ini (UTF-16LE with BOM) into DataDir(); the path.
  QString Write() const;

private:
  struct TSection {
    QString Name;
    std::vector<std::pair<QString, QString>> Keys;
  };
  TSection &Find(const QString &section);
  std::vector<TSection> fSections;
};

// The clinic of the pelmo-tool tests: company "Test Clinic", auditors 12 alice
// and 13 bob (alice the last user), facility 5 North with unit 7 ICU.
TConfigBuilder TestClinic();
// The organisation of the network tests, served at `host`: company "Test Org",
// facility 10 North with unit 20 ICU.
TConfigBuilder TestOrganisation(const QString &host);

}  // namespace testenv
