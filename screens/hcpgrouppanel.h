#pragma once
// THCPGroupPanel: one provider (HCP group) of the hand hygiene grid: the HCP
// type button with its colour swatch, the provider's letter, the scratch pad
// and the group's four observation rows.
//
// The scratch pad is stored once per finished edit (focus leaves, or
// StoreScratchPad before anything reads the session or leaves the page), never
// per keystroke: every store is a transaction in the session's register.
#include <QFrame>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TAuditObj;
class THCPTypeObj;
class TObservationRow;

class THCPGroupPanel : public QFrame {
public:
  // Group 1..4 of the page; its rows are Head() .. Head() + 3.
  THCPGroupPanel(int group, QWidget *parent);
  ~THCPGroupPanel() override;

  int Group() const { return fGroup; }
  int Head() const { return (fGroup - 1) * 4 + 1; }
  void SetSession(TAuditObj *audit);

  TObservationRow *Row(int n) const { return fRows[n]; }  // n = 0..3
  QPushButton *TypeButton() const { return fType; }
  QPlainTextEdit *ScratchPad() const { return fScratchPad; }

  // Redraws the type button, the scratch pad and every row from the session.
  void Refresh();
  void SetScratchPadShown(bool shown);
  // The rows' height (grid::kRowHeight or grid::kTouchRowHeight); the group is four rows high.
  void SetRowHeight(int height);
  // Stores the scratch pad when it was typed into and differs from the session's.
  void StoreScratchPad();

  // The type button was tapped: the screen opens the HCP type list for the group.
  std::function<void(THCPGroupPanel *)> OnChooseType;

protected:
  bool eventFilter(QObject *watched, QEvent *e) override;

private:
  void ShowSwatch(const THCPTypeObj *type);
  // The type's name on its button, cut with "…" when the button is too narrow.
  void ShowTypeName();

  int fGroup;
  TAuditObj *fAudit = nullptr;
  QWidget *fLeft = nullptr;
  QPushButton *fType = nullptr;
  QLabel *fLetter = nullptr;
  QWidget *fStrip = nullptr;
  QString fTypeName;
  QPlainTextEdit *fScratchPad = nullptr;
  bool fScratchPadEdited = false;  // typed into since last loaded or stored
  TObservationRow *fRows[4] = {};
};
