/*
 * Lookups for the catalog classes: a facility's units by position (nullptr outside the range) or
 * by ID (first match, nullptr if none), the moment flag for numbers 1..5, and the HCP placeholder
 * test.
 */
#include "model/catalogs.h"

TPCAObj *TFacilityObj::GetPCAByIndex(int Index) const
{
  if (Index < 0 || Index >= PCACount())
    return nullptr;
  return PCAList[static_cast<size_t>(Index)].get();
}

TPCAObj *TFacilityObj::GetPCAbyID(qint32 ID) const
{
  for (const auto &pca : PCAList) {
    if (pca->ID() == ID)
      return pca.get();
  }
  return nullptr;
}

bool TIndicatorActions::AppliesToMoment(int n) const
{
  switch (n) {
  case 1: return FM1;
  case 2: return FM2;
  case 3: return FM3;
  case 4: return FM4;
  case 5: return FM5;
  default: return false;
  }
}

QString HCPPlaceholderName() { return QStringLiteral("Select an HCP ..."); }

bool IsHCPPlaceholder(const THCPTypeObj *type)
{
  // Null is checked first.
  return !type || type->ID() <= 0 || type->HCPName().compare(HCPPlaceholderName(), Qt::CaseInsensitive) == 0;
}
