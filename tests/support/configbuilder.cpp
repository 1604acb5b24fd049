#include "support/configbuilder.h"

#include "support/testenv.h"

namespace testenv {

TConfigBuilder::TSection &TConfigBuilder::Find(const QString &section)
{
  for (TSection &s : fSections)
    if (s.Name == section)
      return s;
  fSections.push_back(TSection{section, {}});
  return fSections.back();
}

TConfigBuilder &TConfigBuilder::Section(const QString &section)
{
  Find(section);
  return *this;
}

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

TConfigBuilder &TConfigBuilder::Set(const QString &section, const QString &key, const char *value)
{
  return Set(section, key, QString::fromUtf8(value));
}

TConfigBuilder &TConfigBuilder::Set(const QString &section, const QString &key, int value)
{
  return Set(section, key, QString::number(value));
}

TConfigBuilder &TConfigBuilder::Auditor(int id, const QString &name)
{
  return Set(QStringLiteral("Auditors"), QString::number(id), name);
}

TConfigBuilder &TConfigBuilder::HCPType(int id, const QString &name, int providerIndex)
{
  const QString section = QStringLiteral("HCP%1").arg(id);
  return Set(QStringLiteral("HCP"), QString::number(id), QString::number(id))
      .Set(section, QStringLiteral("Name"), name)
      .Set(section, QStringLiteral("ProviderIndex"), providerIndex);
}

TConfigBuilder &TConfigBuilder::Facility(int id, const QString &name)
{
  return Set(QStringLiteral("FACILITIES"), QString::number(id), name)
      .Set(QStringLiteral("FAC%1").arg(id), QStringLiteral("Name"), name);
}

TConfigBuilder &TConfigBuilder::Unit(int id, const QString &name, int facility)
{
  return Set(QStringLiteral("PCA"), QString::number(id), name).Set(QStringLiteral("PCA%1").arg(id), QStringLiteral("FID"), facility);
}

TConfigBuilder &TConfigBuilder::Moment(int id, const QString &abbreviation, const QString &name)
{
  const QString section = QStringLiteral("MOM%1").arg(id);
  return Set(QStringLiteral("MOMENTS"), QString::number(id), QString::number(id))
      .Set(section, QStringLiteral("Moment"), id)
      .Set(section, QStringLiteral("Abbreviation"), abbreviation)
      .Set(section, QStringLiteral("Name"), name);
}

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

}  // namespace testenv
