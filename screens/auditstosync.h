#pragma once
// The audits waiting for upload, as the drawer "splitview" lists them: one
// entry per readable [Audit Headers] line, each keeping its own key and path
// (so the summary, Restore and Delete act on exactly that audit), shown with
// five text fields by TAuditsToSyncDelegate.
#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QVector>
#include <QWidget>
#include "foundation/datetimeunit.h"

class QLabel;
class QListView;
class QPushButton;
class QToolButton;

struct TAuditToSyncEntry {
  QString Key;              // the [Audit Headers] name (the name the audit was saved under)
  QString Path;             // the audit file
  QString SessionName;      // shown: the key
  QString HospitalAndUnit;  // "facility | unit"
  QString auditorName;
  QString date;             // "hh:mm AM/PM" within a day, else "mm/yyyy"
  QString compliance;       // "p of n (x%)" or "---/---"
};

// Reads [Audit Headers] and every audit file it names; unreadable or missing
// files give no entry. `now` decides between time of day and month/year.
QVector<TAuditToSyncEntry> LoadAuditsToSyncEntries(TDateTime now);
// The compliance text of an entry: "3 of 4 (75%)".
QString ComplianceText(int pass, int total, double percentage);

class TAuditsToSyncModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum Roles { KeyRole = Qt::UserRole + 1, PathRole, HospitalAndUnitRole, AuditorRole, DateRole, ComplianceRole };
  using QAbstractListModel::QAbstractListModel;
  void SetEntries(QVector<TAuditToSyncEntry> entries);
  const QVector<TAuditToSyncEntry> &Entries() const { return fEntries; }
  void RemoveEntry(int row);
  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role) const override;

private:
  QVector<TAuditToSyncEntry> fEntries;
};

// Draws an entry's five fields: session name (bold) top left, facility | unit
// below it, the auditor in blue on the third line; the date top right in blue,
// the compliance bottom right.
class TAuditsToSyncDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The content of the drawer: title bar with the sync button, the list (or
// "No Audits to Sync"), and Restore. Double click or Enter opens a summary;
// the Delete key and the context menu delete when allowed.
class TAuditsToSyncPanel : public QWidget {
  Q_OBJECT
public:
  explicit TAuditsToSyncPanel(QWidget *parent = nullptr);
  void SetEntries(QVector<TAuditToSyncEntry> entries);
  void RemoveEntry(const QString &key);
  void SetAllowDelete(bool allow) { fAllowDelete = allow; }
  bool AllowDelete() const { return fAllowDelete; }
  // The selected entry, nullptr when none.
  const TAuditToSyncEntry *Selected() const;
  TAuditsToSyncModel *Model() const { return fModel; }

  QWidget *auditstosyncheaderpanel = nullptr;
  QToolButton *syncButton = nullptr;
  QListView *auditstosynclist = nullptr;
  QLabel *notauditstosynclabel = nullptr;
  QWidget *itemstosynclistfooter = nullptr;
  QPushButton *restore = nullptr;

signals:
  void syncRequested();
  void summaryRequested(const TAuditToSyncEntry &entry);
  void restoreRequested(const TAuditToSyncEntry &entry);
  void deleteRequested(const TAuditToSyncEntry &entry);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void RequestDelete();
  TAuditsToSyncModel *fModel = nullptr;
  bool fAllowDelete = false;
};
