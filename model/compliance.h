#pragma once
#include <QtGlobal>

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
