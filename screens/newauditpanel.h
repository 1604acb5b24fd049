#pragma once
// TNewAuditPanel: the content of the new-audit drawer "newAuditPopup": the
// session, date, time, facility, unit/area and auditor rows, their choice
// pages and "Start Audit". The choices go straight into the session object,
// so the drawer shows the previous session's choices again.
#include <QWidget>

class QDateEdit;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class QTimeEdit;
class QToolButton;
class TAuditObj;
class TDetailItem;

class TNewAuditPanel : public QWidget {
  Q_OBJECT
public:
  explicit TNewAuditPanel(QWidget *parent = nullptr);

  // Rebuilds every row and list from the session object (newAuditPopupShown).
  // `signedInUser` is the user name of the sign-in page.
  void Prepare(TAuditObj *audit, const QString &signedInUser);
  void ShowStartPage();

  QWidget *Panel5 = nullptr;
  QToolButton *pcaback = nullptr;
  QStackedWidget *newaudittab = nullptr;
  TDetailItem *sessionitem = nullptr;
  QDateEdit *DateEdit1 = nullptr;
  QTimeEdit *TimeEdit1 = nullptr;
  TDetailItem *facilityitem = nullptr;
  TDetailItem *pcaitem = nullptr;
  TDetailItem *auditoritem = nullptr;
  QPushButton *startauditbutton = nullptr;
  QListWidget *facilitylist = nullptr;
  QListWidget *pcaselectlist = nullptr;
  QListWidget *auditorselectlist = nullptr;

signals:
  void startRequested();
  void closeRequested();

private:
  void FillFacilityList();
  void FillUnitList();
  void FillAuditorList(const QString &signedInUser);
  void ShowSessionName();
  void DateChanged();
  void TimeChanged();
  void FacilityChosen(int index);
  void UnitChosen(int index);
  void AuditorChosen(int index);
  void BackClick();
  QListWidget *ChoiceList(const QString &name, const QString &accessible, void (TNewAuditPanel::*chosen)(int));

  TAuditObj *fAudit = nullptr;
  bool fFilling = false;
};
