#pragma once
// TSetupPanel: the content of the setup drawer "setuppopup": the settings list
// (About, Mode, System Log, Device Type), Logout, the account status block
// (organisation, last sync, server address), the About page, the sync-method
// and device-type choices, and the log page. Choices reach the account only
// through "Done".
#include <QColor>
#include <QWidget>
#include "foundation/datetimeunit.h"
#include "foundation/pelmoenums.h"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;
class TAuditObj;
class TDetailItem;
class TLogGrid;

// The last-sync text and colour: "Never" for 0, else the date-time, red when
// now is more than two days after it, dark grey otherwise.
struct TLastSyncText {
  QString Text;
  QColor Color;
};
TLastSyncText LastSyncText(TDateTime last, TDateTime now);

class TSetupPanel : public QWidget {
  Q_OBJECT
public:
  explicit TSetupPanel(QWidget *parent = nullptr);

  // setuppopupStartShowing: settings page, details, choice lists, the log.
  void Prepare(TAuditObj *audit);
  // The account texts: server address, organisation, last sync.
  void ShowAccountInfo(TAuditObj *audit);
  void ShowLastSync();
  void SetAboutTexts(const QString &email, const QString &telephone, const QString &version,
                     const QString &address, const QString &attribution, const QString &copyright);
  void ShowPage(QWidget *page);

  // The choices made in the drawer.
  TSyncMethod ChosenSyncMethod() const;
  TDeviceType ChosenDeviceType() const;

  QWidget *setuppopupbanner = nullptr;
  QPushButton *doneButton = nullptr;
  QToolButton *aboutbackbutton = nullptr;
  QStackedWidget *setuptabcontroller = nullptr;
  QWidget *settingstab = nullptr;
  QWidget *abouttab = nullptr;
  QWidget *modetab = nullptr;
  QWidget *devicetypetab = nullptr;
  TLogGrid *SyncLog = nullptr;
  TDetailItem *aboutlistitem = nullptr;
  TDetailItem *modelistitem = nullptr;
  TDetailItem *SyncLogItem = nullptr;
  TDetailItem *devicetypelistitem = nullptr;
  QPushButton *Logout = nullptr;
  QWidget *syncStatusPanel = nullptr;
  QLabel *licensedtoorganization = nullptr;
  QLabel *lastsynclabel = nullptr;
  QLabel *larkspenurllabel = nullptr;
  QListWidget *syncmodelistbox = nullptr;
  QListWidget *devicetype = nullptr;
  QLabel *labelSupportEmail = nullptr;
  QLabel *labelTelephone = nullptr;
  QLabel *labelVersion = nullptr;

signals:
  void doneRequested();
  void logoutRequested();

private:
  void Chosen(QListWidget *list, TDetailItem *item, int index);
};
