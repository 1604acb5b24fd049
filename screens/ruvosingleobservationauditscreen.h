#pragma once
// Tsingleobservationauditscreen: the phone audit screen. One observation at a
// time: HCP type and letter (TPhoneHCPPage), moments, rub / wash / missed,
// attributes and a comment (TPhoneIndicatorsPage), then "Save Observation"
// appends it to the session's grid through TAuditObj::AddSingleObservation.
// "Close Session" (TPhoneSessionPage) saves the session and ends the screen.
// A modal QDialog that deletes itself when closed; every widget carries its
// component name as objectName.
#include <QColor>
#include <QDialog>
#include <functional>
#include "model/ruvoobjectunit.h"

class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class TPhoneHCPPage;
class TPhoneIndicatorsPage;
class TPhoneSessionPage;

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
  QWidget *BuildCommentPage();

  void FormShow();
  void ShowPage(TPage Page);
  void PageChanged();
  void UpdateNavigation();
  void backbuttonClick();
  void AddObservationClick();
  void savebuttonClick();
  void CloseSessionClick();
  void FillPredefinedNotes();
  void PredefinedNoteChosen(QListWidgetItem *Item);
  void SetNotesPanel(bool Open);  // Rectangle1 a third of the window high, or only its title strip

  TAuditObj *fAuditObj = nullptr;  // not owned
  int auditcount = 0;
  TOnCompletedAudit fOnCompletedAudit;
  bool fCompleted = false;

  QFrame *TopHeader = nullptr;
  QFrame *Rectangle3 = nullptr;
  QLabel *pagename = nullptr;
  QPushButton *backbutton = nullptr;
  QWidget *savebuttonlayout = nullptr;
  QPushButton *savebutton = nullptr;
  QStackedWidget *singleobservationtabcontroller = nullptr;
  TPhoneSessionPage *fSessionPage = nullptr;
  TPhoneHCPPage *fHCPPage = nullptr;
  TPhoneIndicatorsPage *fIndicatorsPage = nullptr;
  QFrame *Rectangle1 = nullptr;
  QPushButton *Button1 = nullptr;
  QListWidget *observationnotelistbox = nullptr;
};
