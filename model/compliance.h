#pragma once
#include <QtGlobal>
#include "foundation/pelmoenums.h"

struct TAuditRecord;

struct ComplianceSubRecord {
  qint32 Pass = 0;
  qint32 total = 0;
  double Percentage = 0;
};

struct TComplianceObj {
  ComplianceSubRecord total;
  ComplianceSubRecord M1, M2, M3, M4, M5;
  bool Loaded = false;
};

// The state of one observation for a moment (iAll: any moment): it counts when
// the moment is set and passes with rub or wash. Every compliance figure of the
// device, and the organisation server's reports, use this one rule.
TPassFailState ObservationState(const TAuditRecord &r, TIndicator Moment);
