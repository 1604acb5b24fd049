// Tmain: the new-audit drawer, the audit screens, the audits-to-sync list,
// the audit summary and the recovery of sessions left behind by a crash.
#include <QDateEdit>
#include <QDir>
#include <QTimeEdit>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolButton>
#include "app/ruvomain.h"
#include "foundation/pelmosettings.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoauditsummaryunit.h"
#include "model/ruvoobjectunit.h"
#include "screens/auditstosync.h"
#include "screens/detailitem.h"
#include "screens/drawer.h"
#include "screens/homepage.h"
#include "screens/infopages.h"
#include "screens/newauditpanel.h"
#include "screens/ruvohandhygieneauditscreen.h"
#include "screens/ruvosingleobservationauditscreen.h"
#include "screens/screenkit.h"
#include "screens/setuppanel.h"
#include "screens/signinpage.h"

namespace {
// The suffix of autosave copies. ShowRecoverableSessions strips it to find the session's base
// name.
const QString kAutosaveExt = QStringLiteral(".ruvoautosave");
}  // namespace

// ---- new audit ----

void Tmain::newAuditPopupShown()
{
  // Prepare runs on every opening, so the panel reflects the current session object and the typed
  // user name each time.
  NewAuditPanel()->Prepare(fAuditObj.get(), fLogin->loginusername->text());
}

void Tmain::startAuditClick()
{
  // The drawer closes first, whether or not an audit then starts.
  newAuditPopup->Close();
  if (!fAuditObj)
    return;
  // The panel's auditor is taken only when the session has none yet (-1) and the panel's tag is
  // non-negative.
  if (fAuditObj->Auditor() == -1 && fNewAudit->auditoritem->Tag() >= 0)
    fAuditObj->SetAuditor(fNewAudit->auditoritem->Tag());
  if (fAuditObj->Auditor() < 0) {
    TConfirmDialog::Inform(this, QStringLiteral("Select an auditor, before starting the audit."));
    return;
  }
  // Any audit type other than 0 returns here without starting a session or giving a message.
  // FormShow sets it to 0.
  if (fAuditType != 0)
    return;
  TNewSession session = fAuditObj->NewSessionDefaults();
  session.Auditor = fAuditObj->Auditor();
  session.Facility = fAuditObj->Facility();
  session.PatientCareArea = fAuditObj->PatientCareArea();
  // A start later than now starts now.
  const QDateTime chosen(fNewAudit->DateEdit1->date(), fNewAudit->TimeEdit1->time());
  const TDateTime now = Now();
  if (QDateTimeToDateTime(chosen) > now) {
    session.Date = DateOf(now);
    session.Time = TimeOf(now);
  } else {
    session.Date = QDateTimeToDateTime(QDateTime(chosen.date(), QTime(0, 0)));
    session.Time = TimeOf(QDateTimeToDateTime(chosen));
  }
  // The moment method the configuration load derived (a legacy file's count of
  // moments already turned into the method).
  session.MomentMethod = fConfiguredMomentMethod;
  // StartTime is always the moment of the click, even for a back-dated session.
  session.StartTime = now;
  session.SessionName = fNewAudit->sessionitem->Detail();
  fAuditObj->StartSession(session);
  // The account's device type, not the window's, picks the phone or grid screen for a new audit.
  const bool phone = fAuditObj->Account().AuditDeviceType == dtPhone;
  AddLogLine((phone ? QStringLiteral("New Phone Audit ") : QStringLiteral("New Tablet Audit ")) +
             fAuditObj->Filename() + QStringLiteral(" Started"));
  OpenAuditScreen(phone, false);
}

void Tmain::OpenAuditScreen(bool phone, bool resumed)
{
  // The callbacks hold a QPointer, so they do nothing once the window is gone.
  QPointer<Tmain> self(this);
  const QString name = fAuditObj->Filename();
  QDialog *screen = nullptr;
  if (phone) {
    fAuditObj->SetSingleObservationMode(true);
    auto *s = new Tsingleobservationauditscreen;
    s->Init(fAuditObj.get());
    // Shared by both callbacks so that AuditScreenFinished runs once per phone screen. A
    // completion report followed by an accepted close counts once as accepted; a close without a
    // completion report counts as not accepted.
    auto completed = std::make_shared<bool>(false);
    s->SetOnCompletedAudit([self, completed, name](QObject *) {
      if (!self || *completed)
        return;
      *completed = true;
      self->AuditScreenFinished(true, true, name);
    });
    connect(s, &QDialog::finished, this, [self, completed, name](int result) {
      if (!self)
        return;
      if (result == QDialog::Accepted && !*completed) {
        *completed = true;
        self->AuditScreenFinished(true, true, name);
      } else if (!*completed) {
        self->AuditScreenFinished(true, false, name);
      }
    });
    screen = s;
  } else {
    auto *s = new Truvoauditscreen;
    s->Init(fAuditObj.get(), PelmoSettings::Pages());
    // The grid screen has only the finished signal: Accepted means completed, and any other result
    // means cancelled.
    connect(s, &QDialog::finished, this, [self, name](int result) {
      if (self)
        self->AuditScreenFinished(false, result == QDialog::Accepted, name);
    });
    screen = s;
  }
  Q_UNUSED(resumed);
  // The screen deletes itself when closed, which clears fAuditScreen. ResumeSession relies on that
  // to allow another screen.
  screen->setAttribute(Qt::WA_DeleteOnClose);
  screen->setWindowModality(Qt::ApplicationModal);
  // The screen takes the window's state or size, so it covers the window it blocks.
  if (isMaximized() || isFullScreen())
    screen->setWindowState(Qt::WindowMaximized);
  else
    screen->resize(size());
  fAuditScreen = screen;
  // open() returns at once; the result arrives through the finished connections above.
  screen->open();
  emit auditScreenOpened(screen);
}

void Tmain::AuditScreenFinished(bool phone, bool accepted, const QString &sessionName)
{
  if (!fAuditObj)
    return;
  // Falls back to the name captured when the screen opened, in case the session's file name is
  // empty by now.
  const QString name = fAuditObj->Filename().isEmpty() ? sessionName : fAuditObj->Filename();
  if (accepted) {
    LoadAuditsToSync();
    AddLogLine((phone ? QStringLiteral("New Phone Audit ") : QStringLiteral("New Tablet Audit ")) + name +
               QStringLiteral(" completed."));
  }
  // Only a cancelled grid screen deletes its autosave copy; a phone screen that was not accepted
  // skips this step.
  if (!accepted && !phone) {
    // Cancel was confirmed ("All Observation Data will be lost"): its autosave
    // copy is not offered for recovery later.
    fAuditObj->DeleteAudit(QStringLiteral(".ruvoautosave"));
  }
  // Settings are saved after any phone screen and after an accepted grid screen; a cancelled grid
  // screen saves nothing. A failure is swallowed so the cleanup below still runs.
  if (phone || accepted) {
    try {
      fAuditObj->SaveConfigurationSettings();
    } catch (...) {
    }
  }
  // Clearing the session and restoring the configured moment method means the next new or resumed
  // audit starts from the configuration, not from this session.
  fAuditObj->ClearAll(true);
  fAuditObj->SetMomentMethod(fConfiguredMomentMethod);
  ShowRecoverableSessions();
  if (accepted)
    OfferImmediateSync();
}

void Tmain::OfferImmediateSync()
{
  // Asks only when the account syncs by orvanta, a user is signed in, at least one audit is
  // waiting and the sync button is enabled.
  if (!fAuditObj || fAuditObj->Account().SyncMethod != smorvanta || fAuditObj->CurrentLoggedInUser().isEmpty() ||
      fAuditObj->AuditsToSync() <= 0 || !fSyncButtonEnabled)
    return;
  QPointer<Tmain> self(this);
  TConfirmDialog::Ask(this, QStringLiteral("Audit complete. Sync it to the server now?"),
                      [self](QMessageBox::StandardButton answer) {
                        if (self && answer == QMessageBox::Yes)
                          self->syncButtonClick();
                      });
}

// ---- audits to sync ----

void Tmain::syncButtonClick()
{
  if (fSyncRunning)
    return;  // never two syncs at once; the button already says one runs
  // Turning the button off also blocks F5, which checks the same flag.
  SetSyncButtonEnabled(false);
  fHome->SetLogoDimmed(true);
  syncinprogress->show();
  // The sign-in label is left alone while the device-code prompt is visible.
  if (!fLogin->authcodelabel->isVisible())
    fLogin->loginlabel->setText(QStringLiteral("Sync In Progress. Please Wait...."));
  // SetupPanel() builds the setup panel if needed, so its last-sync label can show the progress
  // text.
  SetupPanel()->lastsynclabel->setText(QStringLiteral("Sync in Progress. Please Wait...."));
  fHome->quicknew->setEnabled(false);
  ShowPage(fHome);
  splitview->Close();
  ExecuteThreadedSync();
}

void Tmain::LoadAuditsToSync()
{
  // a panel not built yet reads the list when it is
  if (fAuditsToSync)
    fAuditsToSync->SetEntries(LoadAuditsToSyncEntries(Now()));
}

void Tmain::ShowAuditSummary(const TAuditToSyncEntry &entry)
{
  splitview->Close();
  ShowPage(SummaryPage());
  // The summary page is shown first. A missing or unreadable file leaves it without a new summary.
  if (!QFileInfo::exists(entry.Path))
    return;
  TAuditObj audit;
  // A temporary object separate from fAuditObj, so viewing a summary leaves the running session
  // untouched.
  audit.SetSaveSettingsOnDestroy(false);
  if (!audit.LoadFromStream(entry.Path).Loaded)
    return;
  AddLogLine(QStringLiteral("Audit Session ") + audit.Filename() + QStringLiteral(" viewed by ") + fUsername);
  fSummary->ShowSummary(BuildAuditSummary(&audit));
  fSummary->auditSummaryBackButton->setFocus();
}

void Tmain::auditSummaryBackButtonClick()
{
  // The summary's browser is released before the page is left; the help page's back button also
  // comes here.
  if (fSummary)
    fSummary->ReleaseBrowser();
  ShowPage(fHome);
}

void Tmain::RestoreAudit(const TAuditToSyncEntry &entry)
{
  // The entry leaves the list only if ArchiveAudit succeeds. The panel is then reset from its
  // model's remaining entries.
  if (ArchiveAudit(entry.Key)) {
    ShowPage(fHome);
    // No null check: this is reached only from the panel's own signal or from DeleteAudit, both of
    // which need the panel to exist.
    fAuditsToSync->RemoveEntry(entry.Key);
    fAuditsToSync->SetEntries(fAuditsToSync->Model()->Entries());
  }
}

void Tmain::DeleteAudit(const TAuditToSyncEntry &entry)
{
  if (!fAuditsToSync->AllowDelete())
    return;
  // Copied because the answer callback runs after the dialog closes, when the passed reference may
  // no longer be valid.
  const TAuditToSyncEntry kept = entry;
  QPointer<Tmain> self(this);
  // A warning with No as the default button, so pressing Enter keeps the audit.
  TConfirmDialog::Ask(this,
                      tr("Delete the audit %1? It will not be uploaded.").arg(kept.Key),
                      [self, kept](QMessageBox::StandardButton answer) {
                        if (self && answer == QMessageBox::Yes)
                          self->RestoreAudit(kept);
                      },
                      QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
}

// ---- sessions left behind ----

void Tmain::ShowRecoverableSessions()
{
  QList<TRecoverableSession> sessions;
  const QDir dir(DataDirectoryPath());
  // Autosave files are read in name order.
  const QStringList files = dir.entryList({QStringLiteral("*") + kAutosaveExt}, QDir::Files, QDir::Name);
  for (const QString &file : files) {
    const QString path = dir.filePath(file);
    if (fDeferredRecoveries.contains(path))
      continue;
    // Example: "a.ruvoautosave" gives the base "a"; if "a.ruvo" exists, the copy is skipped.
    const QString base = file.left(file.size() - kAutosaveExt.size());
    if (QFileInfo::exists(dir.filePath(base + QStringLiteral(".ruvo"))))
      continue;  // the session was finished; its copy is only left over
    TAuditObj audit;
    audit.SetSaveSettingsOnDestroy(false);
    // An unreadable copy is skipped without a message.
    if (!audit.LoadFromStream(path).Loaded)
      continue;
    sessions.append({path, audit.Filename(),
                     FormatDateTime(QStringLiteral("ddd mmm dd, yyyy hh:mm AM/PM"), audit.StartTime()),
                     audit.CompletedObservations()});
  }
  fHome->ShowRecoverableSessions(sessions);
}

void Tmain::ResumeSession(const QString &path)
{
  // Only one audit screen at a time: fAuditScreen stays set until the open screen deletes itself.
  if (!fAuditObj || fAuditScreen)
    return;
  if (!fAuditObj->LoadFromStream(path).Loaded) {
    TConfirmDialog::Inform(this, tr("The session could not be read: %1").arg(QFileInfo(path).fileName()));
    // Clears whatever the failed load left in the session.
    fAuditObj->ClearAll(true);
    return;
  }
  fAuditObj->SetRestored(true);
  // A resumed session picks its screen from its own saved single-observation mode, not from the
  // account's device type.
  const bool phone = fAuditObj->SingleObservationMode();
  AddLogLine(QStringLiteral("Audit Session ") + fAuditObj->Filename() + QStringLiteral(" resumed."));
  // The list is emptied while the screen is open; AuditScreenFinished fills it again afterwards.
  fHome->ShowRecoverableSessions({});
  OpenAuditScreen(phone, true);
}

void Tmain::DiscardSession(const QString &path)
{
  // completeBaseName drops only the last suffix, so "x.ruvoautosave" becomes "x".
  const QString name = QFileInfo(path).completeBaseName();
  QPointer<Tmain> self(this);
  TConfirmDialog::Ask(this, tr("Discard the unfinished session %1? Its observations will be lost.").arg(name),
                      [self, path, name](QMessageBox::StandardButton answer) {
                        if (!self || answer != QMessageBox::Yes)
                          return;
                        // The removal's result is not checked. The list is re-read from disk, so a
                        // file that could not be removed shows up again.
                        QFile::remove(path);
                        self->AddLogLine(QStringLiteral("Audit Session ") + name + QStringLiteral(" discarded."));
                        self->ShowRecoverableSessions();
                      },
                      QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
}
