#pragma once
// TObservationRow: one observation row of the hand hygiene grid (row 1..16 of
// the active page): the moment buttons, Miss / Rub / Wash, Attr, the hand
// hygiene timer, the note and the result icon.
//
// A tap on a moment, Miss, Rub, Wash or the timer is at once a call on the
// session; the row then redraws itself from the session's record. The
// attribute and note panels and the indicator action list belong to the
// screen: the row asks for them through its callbacks.
#include <QPushButton>
#include <functional>
#include "foundation/datetimeunit.h"
#include "foundation/pelmoenums.h"

class TAuditObj;
struct TCustomLabels;

class TObservationRow : public QWidget {
public:
  TObservationRow(int row, QWidget *parent);

  int Row() const { return fRow; }
  void SetSession(TAuditObj *audit) { fAudit = audit; }
  void SetShowTimer(bool on) { fShowTimer = on; }
  // The row's height (grid::kRowHeight or grid::kTouchRowHeight); its buttons are 4 less.
  void SetRowHeight(int height);

  // Captions, tool tips and visibility from the configuration: moment
  // abbreviations and names, the Missed/Rub/Wash labels, notes shown or not.
  void ApplyConfiguration(const TCustomLabels &labels, bool showNotes);

  // Redraws every button from the session's record of the active page.
  void Refresh();
  void RefreshNoteIcon();
  void RefreshResultIcon();
  // The running timer shows the time since its start, an ended one its duration.
  void RefreshTimer(TDateTime now);

  QPushButton *Moment(int k) const { return fMoment[k]; }
  QPushButton *Attr() const { return fAttr; }
  QPushButton *Note() const { return fNote; }
  QPushButton *Timer() const { return fTimer; }

  // A moment was set or cleared (after the session took it).
  std::function<void(TObservationRow *, int moment, bool set)> OnMoment;
  // Attr or the note was tapped: the screen opens its panel for this row.
  std::function<void(TObservationRow *)> OnAttributes;
  std::function<void(TObservationRow *)> OnNote;
  // The row's counts may have changed (the screen updates the target).
  std::function<void()> OnChanged;

  // The icon index shown by a note or result button (property "imageIndex").
  static int ImageIndex(const QWidget *button);

private:
  void ClickMoment(int k);
  void ClickWash(TWashType type);
  void ClickMissed();
  void ClickTimer();
  void RefreshActions();
  void StartTimer();
  void ShowNoTimer();
  enum TTimerState { tsNone, tsRunning, tsRecorded };
  void SetTimerText(const QString &text, TTimerState state);
  void SetPressed(QPushButton *button, bool state);
  void Restyle(QPushButton *button);
  bool GroupHasType() const;

  int fRow;
  TAuditObj *fAudit = nullptr;
  bool fShowTimer = true;
  QPushButton *fMoment[6] = {};
  QPushButton *fMiss = nullptr;
  QPushButton *fRub = nullptr;
  QPushButton *fWash = nullptr;
  QPushButton *fAttr = nullptr;
  QPushButton *fTimer = nullptr;
  QPushButton *fNote = nullptr;
  QPushButton *fTag = nullptr;
  QList<QPushButton *> fButtons;  // every button of the row, left to right
};
