#pragma once
// TPhoneSessionPage: the Session page of the single-observation screen: the
// session's name, auditor, facility, unit, target and completed count, the
// session notes, "Add Observation" and "Close Session".
//
// The session notes are stored into the session's comment once per finished
// edit (focus leaves, or StoreNotes before anything reads the session or the
// page changes), never per keystroke: every store is a transaction.
#include <QWidget>
#include <functional>
#include <map>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class TAuditObj;

class TPhoneSessionPage : public QWidget {
public:
  explicit TPhoneSessionPage(QWidget *parent = nullptr);
  ~TPhoneSessionPage() override;

  void SetSession(TAuditObj *audit) { fAudit = audit; }
  // Every detail and the notes from the session (loading the notes is no edit).
  void Load();
  // Name, completed count and target from the session.
  void RefreshSummary();
  // Stores the notes when they were typed into and differ from the session's comment.
  void StoreNotes();
  // The page's controls take no input while the session is being saved.
  void SetBusy(bool busy);

  std::function<void()> OnAddObservation;
  std::function<void()> OnCloseSession;

protected:
  bool eventFilter(QObject *watched, QEvent *e) override;

private:
  void SetDetail(const QString &item, const QString &value);

  TAuditObj *fAudit = nullptr;
  QScrollArea *fList = nullptr;
  std::map<QString, QLabel *> fDetails;
  QPlainTextEdit *fNotes = nullptr;
  bool fNotesEdited = false;
};
