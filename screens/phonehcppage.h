#pragma once
// TPhoneHCPPage: the HCP page of the single-observation screen: one button per
// HCP type of the configuration (with its colour swatch) and the letters A-X.
// As soon as both a type and a letter are chosen, in either order, OnChosen is
// raised.
#include <QWidget>
#include <functional>
#include <vector>

class QGridLayout;
class QPushButton;
class TAuditObj;
class THCPTypeObj;

class TPhoneHCPPage : public QWidget {
public:
  explicit TPhoneHCPPage(QWidget *parent = nullptr);

  // Builds the buttons afresh from the session's catalogue; nothing chosen.
  void Rebuild(TAuditObj *audit);
  // Forgets both choices (the buttons show nothing chosen).
  void ClearChoice();

  // The provider index of the chosen type (0 when none) and the chosen
  // letter's position (0 = A), or -1 when none.
  int ChosenProvider() const;
  int ChosenLetter() const { return fLetter; }

  std::function<void()> OnChosen;

private:
  void ChooseType(int n);
  void ChooseLetter(int k);
  void CheckComplete();

  QWidget *fHCPGrid = nullptr;
  QGridLayout *fHCPLayout = nullptr;
  QWidget *fLetterGrid = nullptr;
  QGridLayout *fLetterLayout = nullptr;
  std::vector<QPushButton *> fTypeButtons;
  std::vector<int> fProviders;  // the provider index of each type button
  std::vector<QPushButton *> fLetterButtons;
  int fType = -1;    // index into fTypeButtons
  int fLetter = -1;  // 0..23
};
