#pragma once
// The standard hand hygiene moments: what a configuration without its own
// moment texts (a legacy pelmo.ini, a converted one) shows for moments 1..5.
#include <QString>
#include "foundation/pelmoenums.h"

struct TStandardMoment {
  QString Abbreviation;
  QString Name;
};

// Moment n (1..5) under the method: the five standard moments, or with two
// moments "BEFORE" for moment 1, "AFTER" for moment 4 and nothing for the
// others. Empty outside 1..5.
TStandardMoment StandardMoment(TMomentMethod method, int n);
