#pragma once
// Truvoauditscreen: the hand hygiene audit grid. One page of the session's
// observation grid at a time: four HCP groups (THCPGroupPanel) of four
// observation rows (TObservationRow); the screen keeps the page buttons, the
// pop-ups (HCP type list, attributes, observation note, indicator actions),
// the comment, the running counters, the timers, autosave and the final save.
//
// Every widget carries its component name as objectName ("m113" is moment 1 of
// row 13, "hcptype5" the HCP type button of group 2, "page3" ...). Every tap is
// at once a call on the session object; the widgets are redrawn from it.
#include <QColor>
#include <QDialog>
#include "foundation/datetimeunit.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class TAuditObj;
class THCPGroupPanel;
class TObservationRow;

class Truvoauditscreen : public QDialog {
  Q_OBJECT
public:
  explicit Truvoauditscreen(QWidget *parent = nullptr);
  ~Truvoauditscreen() override;

  // Hands the screen the session and the number of pages to offer (1..10).
  void Init(TAuditObj *auditObj, int LastVisiblePage);

  void SelectPage(int n);
  void UpdateAuditTarget();
  // The once-a-second tick: running timers, counters, abandoned timers.
  void updaterunningtimersTimer();
  // The autosave tick (300 s, then a 3 s pause).
  void backuptimerTimer();

  // "#RRGGBB", "RRGGBB" or "AARRGGBB"; anything else is opaque red.
  static QColor ColorFromText(const QString &text);
  // The icon index shown by a note or result button (property "imageIndex").
  static int ImageIndex(const QWidget *button);

  TDateTime LastSaved() const { return fLastSaved; }
  int LastVisiblePage() const { return fLastVisiblePage; }
  bool ShowTimer() const { return fShowTimer; }
  QTimer *BackupTimer() const { return backuptimer; }
  QTimer *RunningTimer() const { return updaterunningtimers; }

  // Escape closes an open pop-up; otherwise it and the window's close button
  // ask like Cancel does.
  void reject() override;

  void setVisible(bool visible) override;

protected:
  void closeEvent(QCloseEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *e) override;

private:
  void FormShow();
  void BuildHeader(QWidget *bar);
  void BuildFooter(QWidget *bar);
  TObservationRow *Row(int i) const;
  void RefreshPage();
  // Touch sizes (rows 44 high, buttons 40) on a tablet or a touch screen.
  bool TouchSized() const;
  void SetMinimumSize();

  // pop-ups, each built on first use
  QFrame *HCPTypePopup();
  QFrame *AttributesPopup();
  QFrame *NotePopup();
  QFrame *IndicatorPopup();
  void HideOpenPopups();
  // Hides the pop-up that is open and gives the focus back to what opened it;
  // false when none was open.
  bool CloseOpenPopup();
  void ChooseType(THCPGroupPanel *group);
  void TypeChosen(QListWidgetItem *item);
  void OpenAttributes(TObservationRow *row);
  void AttributesDone();
  void OpenNote(TObservationRow *row);
  void NoteDone();
  void MomentChanged(TObservationRow *row, int moment, bool set);

  void StoreComment();
  void commentToggleClick();
  void stopButtonClick();
  void cancelButtonClick();
  // Stores every scratch pad and the comment typed into and not yet stored;
  // called before anything that reads the session or leaves the page.
  void StoreScratchPads();
  void CloseWith(int result);

  TAuditObj *fAuditObj = nullptr;
  int fLastVisiblePage = 10;
  bool fShowTimer = true;
  TDateTime fLastSaved = 0;
  bool fClosing = false;       // a confirmed Save or Cancel is closing the screen
  bool fCommentEdited = false; // typed into since last loaded or stored
  // what the open pop-up is for
  THCPGroupPanel *fTypeGroup = nullptr;
  int fAttributeRow = 0;
  int fNoteRow = 0;
  int fIndicatorRow = 0;
  int fIndicatorMoment = 0;

  THCPGroupPanel *fGroup[5] = {};  // 1..4
  QPushButton *fPage[11] = {};     // 1..10

  QWidget *TopHeader = nullptr;
  QWidget *topspacer = nullptr;
  QWidget *bottomspacer = nullptr;
  QPushButton *stopButton = nullptr;
  QPushButton *cancelButton = nullptr;
  QLabel *FACILITYANDPCANAME = nullptr;
  QLabel *audittarget = nullptr;
  QLabel *auditruntime = nullptr;
  QPushButton *commentToggle = nullptr;
  QStackedWidget *TabControl1 = nullptr;
  QWidget *audittab = nullptr;
  QBoxLayout *audittabLayout = nullptr;
  QScrollArea *gridscroll = nullptr;
  QWidget *MasterGroupPanel = nullptr;
  QFrame *CommentTabControl = nullptr;
  QPlainTextEdit *comment = nullptr;

  QFrame *hcptypepopup = nullptr;
  QListWidget *hcplist = nullptr;
  QFrame *AttributePopup = nullptr;
  QCheckBox *Gloves = nullptr;
  QCheckBox *Nails = nullptr;
  QCheckBox *Bracelets = nullptr;
  QCheckBox *Rings = nullptr;
  QPushButton *Done = nullptr;
  QFrame *ObservationNotePopup = nullptr;
  QComboBox *predefinedobservationdropdown = nullptr;
  QPlainTextEdit *observationnote = nullptr;
  QPushButton *observationnoteokbutton = nullptr;
  QFrame *IndicatorActionPopUp = nullptr;
  QListWidget *IndicatorActionsListBox = nullptr;

  QTimer *updaterunningtimers = nullptr;
  QTimer *backuptimer = nullptr;
};
