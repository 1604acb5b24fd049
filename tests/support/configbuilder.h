#pragma once
// pelmo.ini for a test, built entry by entry instead of written out as INI text.
// Sections keep the order in which they were first named, keys the order in
// which they were first set (setting a key again replaces its value).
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

  // Catalog entries of the new layout.
  TConfigBuilder &Auditor(int id, const QString &name);  // [Auditors] id=name
  TConfigBuilder &HCPType(int id, const QString &name, int providerIndex);  // [HCP] id=id, [HCP<id>]
  TConfigBuilder &Facility(int id, const QString &name);                    // [FACILITIES], [FAC<id>] Name
  TConfigBuilder &Unit(int id, const QString &name, int facility);          // [PCA], [PCA<id>] FID
  // Moments 1..5 of [MOMENTS] with their [MOM<n>] sections.
  TConfigBuilder &Moment(int id, const QString &abbreviation, const QString &name);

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

}  // namespace testenv
