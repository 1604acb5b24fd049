// Tmain: the setup drawer, the log grid and the support mail, the system log
// page and the help page.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include "app/ruvomain.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "net/ruvosendlogs.h"
#include "screens/auditstosync.h"
#include "screens/drawer.h"
#include "screens/homepage.h"
#include "screens/infopages.h"
#include "screens/loggrid.h"
#include "screens/setuppanel.h"
#include "screens/signinpage.h"

void Tmain::setuppopupStartShowing()
{
  SetupPanel()->Prepare(fAuditObj.get());
  // Restore is hidden from now on (also in a panel built later)
  fRestoreHidden = true;
  if (fAuditsToSync)
    fAuditsToSync->restore->hide();
  ShowAccountInfo();
}

void Tmain::doneButtonClick()
{
  setuppopup->Close();
  if (!fAuditObj)
    return;
  TAccountRec account = fAuditObj->Account();
  const TSyncMethod method = fSetup->ChosenSyncMethod();
  const TDeviceType type = fSetup->ChosenDeviceType();
  if (account.SyncMethod != method || account.AuditDeviceType != type) {
    account.SyncMethod = method;
    account.AuditDeviceType = type;
    fAuditObj->SetAccount(account);
  }
  ShowAccountInfo();
}

void Tmain::ShowAccountInfo()
{
  // a panel not built yet shows them when it is
  if (fSetup)
    fSetup->ShowAccountInfo(fAuditObj.get());
}

void Tmain::sendtologbuttonClick(const QStringList &lines)
{
  // A missing audit object or a mail already on its way makes the click do nothing. fMailSending
  // stays true until the queued callback below clears it, so repeated clicks send only one mail.
  if (!fAuditObj || fMailSending)
    return;
  fMailSending = true;
  fSetup->SyncLog->SetSending(true);
  TAuditObj *audit = fAuditObj.get();
  const QString user = fUsername;
  QPointer<Tmain> self(this);
  // The mail goes out on a pool thread with the audit pointer, the user name and the lines
  // captured by value. The QPointer lets both the worker and the queued call notice that the
  // window has been destroyed and return early.
  fPool.start([self, audit, user, lines] {
    QString error;
    const bool sent = DeliverLogMail(audit, user, &lines, &error);
    if (!self)
      return;
    // The outcome is posted back to the GUI thread, where the flag and the grid's sending state
    // are reset and one log line gives either success or the error text.
    QMetaObject::invokeMethod(self, [self, sent, error] {
      if (!self)
        return;
      self->fMailSending = false;
      self->fSetup->SyncLog->SetSending(false);
      self->AddLogLine(sent ? QStringLiteral("Logs sent to support.") : QStringLiteral("Logs not sent: ") + error);
    }, Qt::QueuedConnection);
  });
}

void Tmain::actionssystemlogExecute()
{
  if (!fAuditObj) {
    ShowPage(fLogin);
    return;
  }
  const QStringList log = fAuditObj->Log();
  // An empty log opens nothing, so after ClearLogButtonClick the action stays silent until new
  // lines arrive.
  if (log.isEmpty())
    return;
  // The return page is recorded only when the log page is not already current, so reopening the
  // log never makes Back lead to the log itself.
  if (ruvostatus->currentWidget() != fLogs)
    fLogsReturnPage = ruvostatus->currentWidget();
  for (TDrawer *d : {setuppopup, newAuditPopup, splitview})
    d->Close();
  LogsPage()->systemlogs->setPlainText(log.join(QLatin1Char('\n')));
  ShowPage(fLogs);
  fLogs->LogBackButton->setFocus();
}

// Falls back to the sign-in page when no return page was ever stored.
void Tmain::LogBackButtonClick()
{
  // Back to the page the log was opened from.
  ShowPage(fLogsReturnPage ? fLogsReturnPage : fLogin);
}

void Tmain::ClearLogButtonClick()
{
  // Clears both the shown text and the audit object's stored log.
  fLogs->systemlogs->clear();
  if (fAuditObj)
    fAuditObj->ClearLog();
}

void Tmain::helpButtonClick()
{
  HelpPage()->SetAddress(HelpSiteURL());
  ShowPage(fHelp);
  fHelp->helpBackButton->setFocus();
}
