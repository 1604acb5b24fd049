/*
 * Defines the audit grid of ten pages of sixteen items, 160 cells in all; the per-cell record of
 * provider, flags, timers, texts and change time; and the register entry of action, cell, setting
 * and time.
 */
#pragma once
// One observation cell and one entry of the transaction register.
#include <QString>
#include "foundation/datetimeunit.h"
#include "foundation/pelmoenums.h"

constexpr int kPages = 10;
constexpr int kItems = 16;
constexpr int kCells = kPages * kItems;

struct TAuditRecord {
  qint32 HCP = 0;
  qint32 HCPLetter = 0;
  bool BEFPAT = false;
  bool BEFASP = false;
  bool AFTBFL = false;
  bool AFTPAT = false;
  bool AFTTPS = false;
  bool RUB = false;
  bool WASH = false;
  bool GLOVES = false;
  bool BRACELETS = false;
  bool NAILS = false;
  bool RINGS = false;
  TDateTime TimerStart = 0;
  TDateTime TimerEnd = 0;
  QString Notes;
  QString ScratchPad;
  TDateTime LastModified = 0;

  // Defaulted comparison: two records are equal only when every field matches, notes and
  // timestamps included.
  bool operator==(const TAuditRecord &) const = default;
};

class TAuditTransactionObj {
public:
  TAuditTransactionObj() = default;
  TAuditTransactionObj(TAuditAction action, qint32 item, qint32 page, const QString &setting, TDateTime time)
      : FAction(action), FItem(item), FPage(page), FSetting(setting), FTime(time) {}
  TAuditAction Action() const { return FAction; }
  void SetAction(TAuditAction v) { FAction = v; }
  qint32 Item() const { return FItem; }
  void SetItem(qint32 v) { FItem = v; }
  qint32 Page() const { return FPage; }
  void SetPage(qint32 v) { FPage = v; }
  QString Setting() const { return FSetting; }
  void SetSetting(const QString &v) { FSetting = v; }
  TDateTime Time() const { return FTime; }
  void SetTime(TDateTime v) { FTime = v; }

private:
  // A default-built entry reads as aaStartAudit on item 0, page 0, with an empty setting and time
  // 0.
  TAuditAction FAction = aaStartAudit;
  qint32 FItem = 0;
  qint32 FPage = 0;
  QString FSetting;
  TDateTime FTime = 0;
};
