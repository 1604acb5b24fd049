#pragma once
// Tsingleobservationauditscreen: the phone audit screen. One observation at a
// time: HCP type and letter, moments, rub / wash / missed, attributes and a
// comment, then "Save Observation" appends it to the session's grid through
// TAuditObj::AddSingleObservation. "Close Session" saves the session and ends
// the screen. A modal QDialog that deletes itself when closed; every widget
// carries its component name as objectName.
#include <QColor>
#include <QDialog>
#include <array>
#include <functional>
#include <map>
#include "model/ruvoobjectunit.h"

class QFrame;
class QGridLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class TSwitch;
class TToggleButton;

// Raised once after a successful "Close Session", with the screen as sender.
using TOnCompletedAudit = std::function<void(QObject *Sender)>;

class Tsingleobservationauditscreen : public QDialog {
  Q_OBJECT
public:
  // Page indices of singleobservationtabcontroller.
  enum TPage { pgSession = 0, pgHCPType = 1, pgObservation = 2, pgComment = 3 };

  explicit Tsingleobservationauditscreen(QWidget *parent = nullptr);
  ~Tsingleobservationauditscreen() override;

  // Stores the session, puts it into single observation mode and starts the
  // count of observations at 0. Call before showing the screen.
  void Init(TAuditObj *AuditObj);

  // The event raised after "Close Session" (property onCompletedAudit).
  TOnCompletedAudit onCompletedAudit() const { return fOnCompletedAudit; }
  void SetOnCompletedAudit(TOnCompletedAudit v) { fOnCompletedAudit = std::move(v); }

  // Observations saved by this screen since Init.
  int AuditCount() const { return auditcount; }
  // The message shown when the grid is full and another observation is asked for.
  static QString SessionFullMessage();
  // "#RRGGBB" / "RRGGBB" / "AARRGGBB" to a colour; opaque red for anything else.
  static QColor ColorFromText(const QString &Text);

protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildWidgets();
  QWidget *BuildSessionPage();
  QWidget *BuildHCPTypePage();
  QWidget *BuildObservationPage();
  QWidget *BuildCommentPage();

  // handlers
  void FormShow();
  void singleobservationtabcontrollerChange();
  void backbuttonClick();
  void AddObservationClick();
  void CloseSessionClick();
  void HCPButtonClick(QPushButton *Button);
  void HCPLetterButtonClick(QPushButton *Button);
  void rublistitemClick();
  void washlistitemClick();
  void MissedClick();
  void AttributeClick(TToggleButton *Button);
  void savebuttonClick();
  void SessionNoteMemoChangeTracking();
  void observationnotelistboxItemClick(QListWidgetItem *Item);
  void Button1Click();
  void predefinednotesbuttonClick();

  // helpers
  void ShowPage(TPage Page);
  void UpdateNavigation();
  void RefreshSessionSummary();
  void SetDetail(const QString &Item, const QString &Value);
  void BuildHCPButtons();
  void BuildLetterButtons();
  void BuildMomentSwitches();
  void BuildActionButtons();
  void BuildAttributeButtons();
  void FillPredefinedNotes();
  void CheckSelectionComplete();
  void StoreObservation();
  void ResetObservationForm();
  void SetNotesPanel(bool Open);  // Rectangle1 a third of the window high, or only its title strip
  static void SetToggle(QPushButton *Button, bool On, const QString &OnStyle);
  static bool IsToggleOn(const QPushButton *Button);
  static void HighlightSelection(QPushButton *Button, bool Selected);

  TAuditObj *fAuditObj = nullptr;  // not owned
  int auditcount = 0;
  TAuditRecord AuditRecord;  // only HCPLetter is used: the chosen letter's position
  QPushButton *fSelectedHCPButton = nullptr;
  THCPTypeObj *fSelectedHCPType = nullptr;
  QPushButton *fSelectedLetterButton = nullptr;
  std::map<QPushButton *, THCPTypeObj *> fHCPButtonTypes;
  std::array<TSwitch *, 6> fMomentSwitches{};  // [1..5]; nullptr for a hidden moment
  TToggleButton *fRubBtn = nullptr;
  TToggleButton *fWashBtn = nullptr;
  TToggleButton *fMissedBtn = nullptr;
  TToggleButton *fGlovesBtn = nullptr;
  TToggleButton *fNailsBtn = nullptr;
  TToggleButton *fBraceletsBtn = nullptr;
  TToggleButton *fRingsBtn = nullptr;
  TOnCompletedAudit fOnCompletedAudit;
  bool fCompleted = false;

  // widgets
  QFrame *TopHeader = nullptr;
  QFrame *Rectangle3 = nullptr;
  QLabel *pagename = nullptr;
  QPushButton *backbutton = nullptr;
  QWidget *savebuttonlayout = nullptr;
  QPushButton *savebutton = nullptr;
  QStackedWidget *singleobservationtabcontroller = nullptr;
  QScrollArea *ListBox2 = nullptr;
  QPlainTextEdit *SessionNoteMemo = nullptr;
  QPushButton *AddObservation = nullptr;
  QPushButton *CloseSession = nullptr;
  std::map<QString, QLabel *> fDetails;
  QWidget *hcpgrid = nullptr;
  QGridLayout *hcpgridLayout = nullptr;
  QWidget *lettergrid = nullptr;
  QGridLayout *lettergridLayout = nullptr;
  QWidget *momentgriditem = nullptr;
  QWidget *momentgrid = nullptr;
  QGridLayout *momentgridLayout = nullptr;
  QWidget *actionrow = nullptr;
  QWidget *attributerow = nullptr;
  QPlainTextEdit *Memo1 = nullptr;
  QPushButton *predefinednotesbutton = nullptr;
  QFrame *Rectangle1 = nullptr;
  QPushButton *Button1 = nullptr;
  QListWidget *observationnotelistbox = nullptr;
};

// Puts a shown screen into a realistic state for pictures: `saved` observations
// recorded through the screen's own buttons, then `page` (a TPage) active with
// an observation in progress. Returns false when the session has no HCP type.
bool StageSingleObservationDemo(Tsingleobservationauditscreen *Screen, int saved, int page);
