#pragma once
// Operating-system facts and the composite device identity text.
#include <QString>
#include "foundation/pelmoenums.h"

enum class TOSPlatform { Windows = 0, MacOS = 1, iOS = 2, Android = 3, WinRT = 4, Linux = 5 };
enum class TOSArchitecture { x86 = 0, x64 = 1, ARM32 = 2, ARM64 = 3 };

struct TOSVersion {
  TOSPlatform Platform = TOSPlatform::Linux;
  TOSArchitecture Architecture = TOSArchitecture::x64;
  int Major = 0;
  int Minor = 0;
  int Build = 0;
};

TOSVersion CurrentOSVersion();
QString PlatformName(int Platform);          // "" outside the six
QString ArchitectureName(int Architecture);  // "" outside the four
QString OSBitness();                         // "64"
QString OSVersionText();                     // Windows.Intel.64.10.0
QString TargetPlatformName();                // "Win64"
QString EmailUserPart(const QString &Text);
QString DefaultDeviceIdentity();              // "ca.pelmo.orvanta"
// "ca.pelmo.<os version>.<device type>.<device name>.<user part>", blanks as dots, lower case.
QString DeviceIdentity(TDeviceType DeviceType, const QString &User);
