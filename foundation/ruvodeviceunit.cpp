/*
 * Describes the running device as text. CurrentOSVersion picks the platform from the build target
 * and reads the architecture and version from Qt. PlatformName and ArchitectureName turn ordinals
 * into names, and OSVersionText joins them into one dotted string. DeviceIdentity combines that
 * string with the device type, the device name and the user part of an e-mail address into a
 * dotted, lower-case identifier.
 */
#include "foundation/ruvodeviceunit.h"

#include <QOperatingSystemVersion>
#include <QSysInfo>
#include "foundation/pelmo.device.name.h"
#include "foundation/pelmoenums.h"
#include "foundation/ruvogetvariableunit.h"
#include "foundation/textfileunit.h"

TOSVersion CurrentOSVersion()
{
  TOSVersion v;
#if defined(Q_OS_WIN)
  v.Platform = TOSPlatform::Windows;
#elif defined(Q_OS_IOS)
  v.Platform = TOSPlatform::iOS;
#elif defined(Q_OS_MACOS)
  v.Platform = TOSPlatform::MacOS;
#elif defined(Q_OS_ANDROID)
  v.Platform = TOSPlatform::Android;
#else
  v.Platform = TOSPlatform::Linux;
#endif
  const QString arch = QSysInfo::currentCpuArchitecture();
  // Only "i386", "arm" and "arm64" are matched; any other string, "x86_64" included, becomes x64.
  if (arch == QLatin1String("i386"))
    v.Architecture = TOSArchitecture::x86;
  else if (arch == QLatin1String("arm"))
    v.Architecture = TOSArchitecture::ARM32;
  else if (arch == QLatin1String("arm64"))
    v.Architecture = TOSArchitecture::ARM64;
  else
    v.Architecture = TOSArchitecture::x64;
  const QOperatingSystemVersion os = QOperatingSystemVersion::current();
  if (os.majorVersion() > 0) {
    v.Major = os.majorVersion();
    // Qt reports -1 for a version segment it does not know, so each segment is clamped at 0.
    v.Minor = qMax(0, os.minorVersion());
    v.Build = qMax(0, os.microVersion());
  } else {
    // When Qt reports no major version, the product version gives major and minor, and the build
    // number is the third dotted part of the kernel version, cut at its first '-': kernel
    // "5.15.153-1-generic" gives 153.
    const QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
    v.Major = parts.value(0).toInt();
    v.Minor = parts.value(1).toInt();
    const QStringList kernel = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    v.Build = kernel.value(2).section(QLatin1Char('-'), 0, 0).toInt();
  }
  return v;
}

QString PlatformName(int Platform)
{
  switch (Platform) {
  case 0: return QStringLiteral("Windows");
  case 1: return QStringLiteral("macOS");
  case 2: return QStringLiteral("IOS");
  case 3: return QStringLiteral("Android");
  case 4: return QStringLiteral("winrt");
  case 5: return QStringLiteral("Linux");
  default: return QString();
  }
}

QString ArchitectureName(int Architecture)
{
  switch (Architecture) {
  case 0:
  // Ordinals 0 and 1 share the name "Intel", and 2 and 3 share "ARM"; any other ordinal gives "".
  case 1: return QStringLiteral("Intel");
  case 2:
  case 3: return QStringLiteral("ARM");
  default: return QString();
  }
}

QString OSBitness() { return QStringLiteral("64"); }

QString OSVersionText()
{
  const TOSVersion v = CurrentOSVersion();
  // The text has the form "<platform>.<architecture>.64.<major>.<minor>"; the build number is left
  // out.
  return PlatformName(static_cast<int>(v.Platform)) + QLatin1Char('.') +
         ArchitectureName(static_cast<int>(v.Architecture)) + QLatin1Char('.') + OSBitness() + QLatin1Char('.') +
         QString::number(v.Major) + QLatin1Char('.') + QString::number(v.Minor);
}

QString TargetPlatformName() { return QStringLiteral("Win64"); }

QString EmailUserPart(const QString &Text)
{
  const qsizetype at = Text.indexOf(QLatin1Char('@'));
  // Cuts at the first '@': "user@example" gives "user", and text without '@' is returned whole.
  return at >= 0 ? Text.left(at) : Text;
}

QString DefaultDeviceIdentity() { return QStringLiteral("ca.") + GetVariable(2) + QLatin1Char('.') + GetVariable(15); }

QString DeviceIdentity(TDeviceType DeviceType, const QString &User)
{
  // The device type's declared name from EnumName is passed through EnumCaption with "_", "." and
  // 2.
  const QString deviceType = EnumCaption(EnumName(DeviceType), QStringLiteral("_"), QStringLiteral("."), 2);
  QString text = QStringList{QStringLiteral("ca"), GetVariable(2), OSVersionText(), deviceType, GetDeviceName(),
                             EmailUserPart(User)}
                     .join(QLatin1Char('.'));
  // Spaces become dots before lower-casing; an empty part, such as an unset device name, leaves
  // two dots side by side.
  text.replace(QLatin1Char(' '), QLatin1Char('.'));
  return text.toLower();
}
