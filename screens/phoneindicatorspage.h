#pragma once
// TPhoneIndicatorsPage: the Indicators page of the single-observation screen:
// a switch per moment of the session's moment method, Rub / Wash / Missed,
// Gloves / Nails / Bracelets / Rings, the observation comment and the way to
// the predefined notes. Holds the observation being recorded until it is
// saved (FillRecord) or dropped (Reset).
#include <QWidget>
#include <array>
#include <functional>

class QAbstractButton;
class QPlainTextEdit;
class QPushButton;
class TAuditObj;
class TSwitch;
struct TAuditRecord;

class TPhoneIndicatorsPage : public QWidget {
public:
  explicit TPhoneIndicatorsPage(QWidget *parent = nullptr);

  // Builds the switches and buttons for the session's configuration, all off.
  void Configure(TAuditObj *audit, bool hasPredefinedNotes);
  // Every switch, button and the comment back to a new observation's state.
  void Reset();
  // The moments, actions, attributes and comment chosen on the page.
  void FillRecord(TAuditRecord &record) const;
  // Adds a predefined note as a new line of the comment.
  void AppendNote(const QString &note);

  std::function<void()> OnPredefinedNotes;

private:
  enum TAttribute { atGloves, atNails, atBracelets, atRings };
  void BuildMomentSwitches(TAuditObj *audit);
  void BuildActionButtons(TAuditObj *audit);
  void BuildAttributeButtons();
  void SetActions(bool rub, bool wash, bool missed);

  QWidget *fMomentGridItem = nullptr;
  QWidget *fMomentGrid = nullptr;
  QWidget *fActionRow = nullptr;
  QWidget *fAttributeRow = nullptr;
  QPlainTextEdit *fMemo = nullptr;
  QWidget *fNotesStrip = nullptr;
  std::array<TSwitch *, 6> fMoments{};  // [1..5]; nullptr for a hidden moment
  QPushButton *fRubButton = nullptr;
  QPushButton *fWashButton = nullptr;
  QPushButton *fMissedButton = nullptr;
  std::array<QPushButton *, 4> fAttributeButtons{};
  bool fRub = false;
  bool fWash = false;
  bool fMissed = true;  // until Rub or Wash is chosen
  std::array<bool, 4> fAttributes{};
};
