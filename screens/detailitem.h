#pragma once
// TDetailItem: one row of a settings or set-up list: a title on the left, a
// detail text on the right, a chevron when it leads to a page. A push button,
// so Tab reaches it and Space or Enter presses it; its accessible name is
// "title: detail".
//
// Choice lists (facility, unit, auditor, sync method, device type) are plain
// QListWidgets filled by FillChoiceList: one entry per text, the chosen one
// with a check mark (its check state), the entry's index as its data.
#include <QPushButton>
#include <QStringList>

class QHBoxLayout;
class QListWidget;

class TDetailItem : public QPushButton {
  Q_OBJECT
public:
  TDetailItem(const QString &objectName, const QString &title, QWidget *parent = nullptr);
  QString Title() const { return fTitle; }
  QString Detail() const { return fDetail; }
  void SetDetail(const QString &detail);
  // Whether the row leads somewhere (chevron drawn).
  void SetLeads(bool leads);
  bool Leads() const { return fLeads; }
  int Tag() const { return fTag; }
  void SetTag(int tag) { fTag = tag; }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *) override;

private:
  void UpdateAccessibleName();
  QString fTitle;
  QString fDetail;
  bool fLeads = true;
  int fTag = 0;
};

// Fills `list` with one entry per text; the entry at `checked` gets the check
// mark and the selection (none when out of range). Returns nothing; the list's
// "tag" property becomes `checked`.
void FillChoiceList(QListWidget *list, const QStringList &texts, int checked);
// Moves the check mark (and the tag) to `index`.
void CheckChoice(QListWidget *list, int index);
// The index of the checked entry, -1 when none.
int CheckedChoice(const QListWidget *list);

// The title bar at the top of a drawer: a light strip with its own layout
// (returned in *bar), styled by its object name.
QWidget *DrawerTitleBar(const QString &objectName, QWidget *parent, QHBoxLayout **bar);
