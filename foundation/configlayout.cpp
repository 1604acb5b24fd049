/*
 * Chooses the pelmo.ini layout from which sections are present. The new-layout markers are checked
 * first, so a document holding both kinds counts as new.
 */
#include "foundation/configlayout.h"

#include "foundation/inifile.h"

TConfigFormat ConfigFormatOf(const TIniDocument &ini)
{
  if (ini.SectionExists(QStringLiteral("FACILITIES")) || ini.SectionExists(QStringLiteral("Options")))
    return cfNew;
  if (ini.SectionExists(QStringLiteral("Audit Configuration")) || ini.SectionExists(QStringLiteral("HCP Types")))
    return cfLegacy;
  return cfNew;
}
