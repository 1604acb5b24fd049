#pragma once
// Truvoauditscreen: the hand hygiene audit grid. One page of the session's
// observation grid at a time: four HCP groups of four observation rows, each
// row with its moment, Miss/Rub/Wash, attribute, timer, note and result
// widgets; page buttons, comment, running counters, autosave and the final save.
//
// Every widget carries its component name as objectName ("m113" is moment 1 of
// row 13, "hcptype5" the HCP type button of group 2, "page3" ...). Every tap is
// at once a call on the session object; the widgets are redrawn from it.
#include <QColor>
#include <QDialog>
#include <QPointer>
#include "foundation/datetimeunit.h"
#include "foundation/pelmoenums.h"

class QComboBox;
class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QBoxLayout;
class TAuditObj;
class THCPTypeObj;

class Truvoauditscreen : public QDialog {
  Q_OBJECT
public:
  explicit Truvoauditscreen(QWidget *parent = nullptr);  // FormCreate
  ~Truvoauditscreen() override;

  // Hands the screen the session and the number of pages to offer (1..10).
  void Init(TAuditObj *auditObj, int LastVisiblePage);

  // Redraws every widget of row i (1..16) from the session, for the active page.
  void RefreshRow(int i);
  void SelectPage(int n);
  void UpdateAuditTarget();
  void LayoutGroups();
  void FillHCPList();
  void RefreshNoteIcon(int i);
  void RefreshTagIcon(int i);
  void RefreshActions(int i);

  // "#RRGGBB", "RRGGBB" or "AARRGGBB"; anything else is opaque red.
  static QColor ColorFromText(const QString &text);

  // The icon index shown by a note or tag button (property "imageIndex").
  static int ImageIndex(const QWidget *button);

  TDateTime LastSaved() const { return fLastSaved; }
  int LastVisiblePage() const { return fLastVisiblePage; }
  bool ShowTimer() const { return fShowTimer; }
  QTimer *BackupTimer() const { return backuptimer; }
  QTimer *RunningTimer() const { return updaterunningtimers; }

public slots:
  void onClickMoment1();
  void onClickMoment2();
  void onClickMoment3();
  void onClickMoment4();
  void onClickMoment5();
  void onMissed();
  void onRub();
  void onwash();
  void onTimerStop();
  void attributeClick();
  void GlovesClick();
  void NailsClick();
  void BraceletsClick();
  void RingsClick();
  void DoneClick();
  void NoteClick();
  void predefinedobservationdropdownChange(int index);
  void observationnoteokbuttonClick();
  void hcptypeClick();
  void hcplistItemClick(QListWidgetItem *item);
  // A finished edit of a scratch pad (the memo lost focus): stores the group's
  // scratch pad once, when its text differs from the session's.
  void scratchpadupdate(QPlainTextEdit *memo);
  void commentChangeTracking();
  void commentToggleClick();
  void updatePageIcons();
  void IndicatorActionsListBoxClick(QListWidgetItem *item);
  void stopButtonClick();
  void cancelButtonClick();
  void updaterunningtimersTimer();
  void backuptimerTimer();
  void MasterGroupPanelResize();

  // Escape and the window's close button ask like Cancel does.
  void reject() override;

protected:
  void showEvent(QShowEvent *e) override;
  void closeEvent(QCloseEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *e) override;

private:
  void FormShow();
  void BuildHeader(QWidget *bar);
  void BuildFooter(QWidget *bar);
  QFrame *BuildGroup(int g);
  void BuildPopups();
  void ClickMoment(QObject *sender, int k);
  void ClickWash(QObject *sender, TWashType type);
  void RestyleButton(QPushButton *button);
  void SetButtonPressed(QPushButton *button, bool state);
  void ShowIndicatorActions(QPushButton *button, int k);
  void ShowHCPSwatch(QPushButton *button, const THCPTypeObj *type);
  void StartRowTimer(int i);
  void SetImage(QPushButton *button, int index);
  void SetCaption(QPushButton *button, const QString &text);
  void SetMemoText(QPlainTextEdit *memo, const QString &text);
  // Stores every scratch pad typed into and not yet stored; called before
  // anything that reads the session or leaves the page.
  void StoreScratchPads();
  void CloseWith(int result);
  int RowOf(QObject *sender, const char *prefix) const;
  static int GroupHead(int i) { return ((i - 1) / 4) * 4 + 1; }

  TAuditObj *fAuditObj = nullptr;
  int fLastVisiblePage = 10;
  bool fShowTimer = true;
  TDateTime fLastSaved = 0;
  bool fClosing = false;       // a confirmed Save or Cancel is closing the screen
  bool fCommentBottom = true;  // where the comment panel is docked

  // widgets, indexed by row (1..16), moment (1..5), group (1..4), page (1..10)
  QPushButton *fMoment[17][6] = {};
  QPushButton *fMiss[17] = {};
  QPushButton *fRub[17] = {};
  QPushButton *fWash[17] = {};
  QPushButton *fAttr[17] = {};
  QPushButton *fTimer[17] = {};
  QPushButton *fNote[17] = {};
  QPushButton *fTag[17] = {};
  QPushButton *fHCPType[17] = {};
  QPushButton *fHCPLetter[17] = {};
  QPlainTextEdit *fScratchPad[17] = {};
  bool fScratchPadEdited[17] = {};  // typed into since last loaded or stored
  QFrame *fGroup[5] = {};
  QWidget *fLeftPanel[5] = {};
  QPushButton *fPage[11] = {};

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
  QWidget *MasterGroupPanel = nullptr;
  QWidget *topgroupspacer = nullptr;
  QWidget *bottomgroupspacer = nullptr;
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
