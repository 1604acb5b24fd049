// pelmo: starts an audit session from the configuration in the data directory
// and opens the audit screen (the grid, or the single-observation screen when
// the account's audit device type is phone or with --phone).
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <memory>

#include "foundation/inifile.h"
#include "foundation/pelmosettings.h"
#include "foundation/ruvogetvariableunit.h"
#include "model/ruvoobjectunit.h"
#include "screens/ruvohandhygieneauditscreen.h"
#include "screens/ruvosingleobservationauditscreen.h"
#include "screens/screenkit.h"

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pelmo"));
  screenkit::InstallApplicationStyle();

  if (const QString problem = ConfigurationFileProblem(ConfigurationFilePath()); !problem.isEmpty()) {
    QMessageBox::critical(nullptr, QStringLiteral("pelmo"), problem);
    return 1;
  }
  auto audit = std::make_unique<TAuditObj>();
  if (!audit->CanAudit()) {
    QMessageBox::information(nullptr, QStringLiteral("pelmo"),
                             QStringLiteral("pelmo needs a configuration to start an audit: a pelmo.ini with "
                                            "facilities and auditors in the data directory\n%1")
                                 .arg(DataDirectoryPath()));
    return 1;
  }

  // Start a session the way the new-audit drawer does.
  audit->StartSession(audit->NewSessionDefaults());
  const int pages = PelmoSettings::Pages();

  QPointer<QDialog> screen;
  // The account's device type is the detected one; --phone shows the phone screen anywhere.
  const bool phoneLayout =
      audit->Account().AuditDeviceType == dtPhone || QApplication::arguments().contains(QStringLiteral("--phone"));
  if (phoneLayout) {
    audit->SetSingleObservationMode(true);
    auto *phone = new Tsingleobservationauditscreen;
    phone->Init(audit.get());
    screen = phone;
  } else {
    auto *grid = new Truvoauditscreen;
    grid->Init(audit.get(), pages);
    grid->setWindowState(Qt::WindowMaximized);
    screen = grid;
  }
  QObject::connect(screen, &QDialog::finished, &app, &QApplication::quit, Qt::QueuedConnection);
  screen->show();
  const int rc = app.exec();
  delete screen.data();  // before the session it works on
  return rc;
}
