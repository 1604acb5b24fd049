/*
 * Builds "major.minor.patch.tweak" from four build-time macros, or returns "?" when any one of
 * them is undefined.
 */
#include "foundation/AppVersion.h"

QString GetAppVersion()
{
#if defined(PELMO_VERSION_MAJOR) && defined(PELMO_VERSION_MINOR) && defined(PELMO_VERSION_PATCH) && defined(PELMO_VERSION_TWEAK)
  return QStringLiteral("%1.%2.%3.%4")
      .arg(PELMO_VERSION_MAJOR + 0)
      .arg(PELMO_VERSION_MINOR + 0)
      .arg(PELMO_VERSION_PATCH + 0)
      .arg(PELMO_VERSION_TWEAK + 0);
#else
  return QStringLiteral("?");
#endif
}
