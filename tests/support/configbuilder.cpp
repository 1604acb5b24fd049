/*
 * Builds a test's pelmo.ini in memory as an ordered list of sections, each an ordered list of
 * key/value pairs, and turns it into INI text. Every setter goes through Find, which returns the
 * named section or appends an empty one, so a section's place is fixed by the first call that
 * names it. Set replaces an existing key's value in place, while Append always adds a line. The
 * catalog helpers are chains of Set that fill a list section and the matching per-entry section.
 * Text renders the list and Write passes it to WriteConfig.
 */
#include "support/configbuilder.h"

#include "support/testenv.h"

namespace testenv {

// Linear search by exact, case-sensitive name; a missing section is appended with no keys. The
// returned reference points into fSections and is only valid until the next append, so callers use
// it before calling Find again.
TConfigBuilder::TSection &TConfigBuilder::Find(const QString &section)
{
  for (TSection &s : fSections)
    if (s.Name == section)
      return s;
  fSections.push_back(TSection{section, {}});
  return fSections.back();
}

// Calls Find only for its side effect: the section exists, and so Text prints its header, even if
// no key is ever set in it.
TConfigBuilder &TConfigBuilder::Section(const QString &section)
{
  Find(section);
  return *this;
}

// A repeated key keeps its first position and only its value changes: Set("A","k","1") then
// Set("A","k","2") leaves one line k=2.
TConfigBuilder &TConfigBuilder::Set(const QString &section, const QString &key, const QString &value)
{
  TSection &s = Find(section);
  for (auto &kv : s.Keys) {
    if (kv.first == key) {
      kv.second = value;
      return *this;
    }
  }
  s.Keys.emplace_back(key, value);
  return *this;
}

// Never looks for an existing key, so two Append calls with the same key give two lines in Text,
// in call order.
TConfigBuilder &TConfigBuilder::Append(const QString &section, const QString &key, const QString &value)
{
  Find(section).Keys.emplace_back(key, value);
  return *this;
}

// String literals are decoded as UTF-8 before the QString overload stores them.
TConfigBuilder &TConfigBuilder::Set(const QString &section, const QString &key, const char *value)
{
  return Set(section, key, QString::fromUtf8(value));
}

// The number is written in decimal, e.g. 12 becomes "12".
TConfigBuilder &TConfigBuilder::Set(const QString &section, const QString &key, int value)
{
  return Set(section, key, QString::number(value));
}

// If [Appliance] already holds one of these keys, as TestClinic's Last User=0 does, its value is
// replaced in place rather than repeated.
TConfigBuilder &TConfigBuilder::Selections(int lastUser, int facility, int patientCareArea)
{
  const QString appliance = QStringLiteral("Appliance");
  return Set(appliance, QStringLiteral("Last User"), lastUser)
      .Set(appliance, QStringLiteral("Facility"), facility)
      .Set(appliance, QStringLiteral("PatientCareArea"), patientCareArea);
}

TConfigBuilder &TConfigBuilder::Auditor(int id, const QString &name)
{
  return Set(QStringLiteral("Auditors"), QString::number(id), name);
}

// The [Auditors] entry comes first, then the per-auditor section, e.g. id 12 writes [AUD12]
// Password.
TConfigBuilder &TConfigBuilder::Auditor(int id, const QString &name, const QString &passwordHash)
{
  return Auditor(id, name).Set(QStringLiteral("AUD%1").arg(id), QStringLiteral("Password"), passwordHash);
}

// With ById the [HCP] line is id=id (3=3), with ByName it is id=name (3=Nurse); the [HCP<id>]
// section carries Name and ProviderIndex either way.
TConfigBuilder &TConfigBuilder::HCPType(int id, const QString &name, int providerIndex, HCPListed listed)
{
  const QString section = QStringLiteral("HCP%1").arg(id);
  return Set(QStringLiteral("HCP"), QString::number(id), listed == HCPListed::ByName ? name : QString::number(id))
      .Set(section, QStringLiteral("Name"), name)
      .Set(section, QStringLiteral("ProviderIndex"), providerIndex);
}

// The same name goes both into the [FACILITIES] list and into [FAC<id>] Name.
TConfigBuilder &TConfigBuilder::Facility(int id, const QString &name)
{
  return Set(QStringLiteral("FACILITIES"), QString::number(id), name)
      .Set(QStringLiteral("FAC%1").arg(id), QStringLiteral("Name"), name);
}

// The unit's name sits only in the [PCA] list; [PCA<id>] holds just FID, the id of its facility.
TConfigBuilder &TConfigBuilder::Unit(int id, const QString &name, int facility)
{
  return Set(QStringLiteral("PCA"), QString::number(id), name).Set(QStringLiteral("PCA%1").arg(id), QStringLiteral("FID"), facility);
}

// The [MOMENTS] list maps the id to itself, e.g. 2=2, and [MOM<id>] repeats the id as Moment.
TConfigBuilder &TConfigBuilder::Moment(int id, const QString &abbreviation)
{
  const QString section = QStringLiteral("MOM%1").arg(id);
  return Set(QStringLiteral("MOMENTS"), QString::number(id), QString::number(id))
      .Set(section, QStringLiteral("Moment"), id)
      .Set(section, QStringLiteral("Abbreviation"), abbreviation);
}

TConfigBuilder &TConfigBuilder::Moment(int id, const QString &abbreviation, const QString &name)
{
  return Moment(id, abbreviation).Set(QStringLiteral("MOM%1").arg(id), QStringLiteral("Name"), name);
}

TConfigBuilder &TConfigBuilder::StandardMoments()
{
  return Moment(1, QStringLiteral("BEF-PAT/ENV"), QStringLiteral("Before Initial Patient / Patient Environment Contact"))
      .Moment(2, QStringLiteral("BEF-ASP"), QStringLiteral("Before Aseptic Procedure"))
      .Moment(3, QStringLiteral("AFT-BFL"), QStringLiteral("After Body Fluid Exposure Risk"))
      .Moment(4, QStringLiteral("AFT-PAT/ENV"), QStringLiteral("After Patient / Patient Environment Contact"))
      .Moment(5, QStringLiteral("AFT-ENV"), QStringLiteral("After Contact with Patient Surroundings"));
}

TConfigBuilder &TConfigBuilder::LegacyHCPType(int id, const QString &name)
{
  return Set(QStringLiteral("HCP Types"), QString::number(id), name);
}

// The raw token bytes are base64-encoded before storing. An empty host leaves HostName out rather
// than writing an empty value, and AuthMethod is set last, so it follows HostName when present.
TConfigBuilder &TConfigBuilder::StoredToken(const QByteArray &access, const QByteArray &refresh, const QString &host)
{
  const QString auth = QStringLiteral("Auth");
  Set(auth, QStringLiteral("AccessToken"), QString::fromLatin1(access.toBase64()))
      .Set(auth, QStringLiteral("RefreshToken"), QString::fromLatin1(refresh.toBase64()));
  if (!host.isEmpty())
    Set(auth, QStringLiteral("HostName"), host);
  return Set(auth, QStringLiteral("AuthMethod"), 1);
}

// Sections appear in first-named order with CR LF line ends; a section without keys still gets its
// header and the blank separator line.
QString TConfigBuilder::Text() const
{
  QString text;
  for (const TSection &s : fSections) {
    text += QLatin1Char('[') + s.Name + QStringLiteral("]\r\n");
    for (const auto &kv : s.Keys)
      text += kv.first + QLatin1Char('=') + kv.second + QStringLiteral("\r\n");
    text += QStringLiteral("\r\n");
  }
  return text;
}

QString TConfigBuilder::Write() const { return WriteConfig(Text()); }

// The plain entries use the const char* Set overloads. [FACILITIES] 5=North is set directly, so
// unlike Facility() no [FAC5] section is written.
TConfigBuilder TestClinic()
{
  return TConfigBuilder()
      .Set("Appliance", "Company", "Test Clinic")
      .Set("Appliance", "Last User", 0)
      .Auditor(12, QStringLiteral("alice"))
      .Auditor(13, QStringLiteral("bob"))
      .Set("FACILITIES", "5", "North")
      .Unit(7, QStringLiteral("ICU"), 5);
}

// RemoteURL is written as given, even when host is empty; as in TestClinic there is no [FAC10]
// section.
TConfigBuilder TestOrganisation(const QString &host)
{
  return TConfigBuilder()
      .Set("Appliance", "Company", "Test Org")
      .Set("Appliance", "RemoteURL", host)
      .Set("FACILITIES", "10", "North")
      .Unit(20, QStringLiteral("ICU"), 10);
}

}  // namespace testenv
