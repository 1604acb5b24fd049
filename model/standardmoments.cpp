/*
 * Maps a moment number 1..5 and a moment method to the abbreviation and name shown for that
 * moment, from a fixed table of five standard moments or the two-moment BEFORE/AFTER labels.
 */
#include "model/standardmoments.h"

namespace {
struct Moment {
  const char *abbreviation;
  const char *name;
};
constexpr Moment kStandardMoments[5] = {
    {"BEF-PAT/ENV", "Before Initial Patient / Patient Environment Contact"},
    {"BEF-ASP", "Before Aseptic Procedure"},
    {"AFT-BFL", "After Body Fluid Exposure Risk"},
    {"AFT-PAT/ENV", "After Patient / Patient Environment Contact"},
    {"AFT-ENV", "After Contact with Patient Surroundings"},
};
} // namespace

TStandardMoment StandardMoment(TMomentMethod method, int n)
{
  if (n < 1 || n > 5)
    return {};
  if (method == mmTwo_Moments_Method) {
    const QString text = n == 1 ? QStringLiteral("BEFORE") : n == 4 ? QStringLiteral("AFTER") : QString();
    return {text, text};
  }
  // The table is zero-based, so moment n reads entry n-1; for example, n = 3 gives AFT-BFL.
  return {QString::fromLatin1(kStandardMoments[n - 1].abbreviation), QString::fromLatin1(kStandardMoments[n - 1].name)};
}
