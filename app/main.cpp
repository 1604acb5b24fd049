// pelmo: the application and its main window.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include "app/ruvomain.h"
#include "foundation/inifile.h"
#include "foundation/ruvogetvariableunit.h"

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pelmo"));
  // A pelmo.ini that cannot be read is reported, never overwritten.
  if (const QString problem = ConfigurationFileProblem(ConfigurationFilePath()); !problem.isEmpty()) {
    QMessageBox::critical(nullptr, QStringLiteral("pelmo"), problem);
    return 1;
  }
  Tmain window;
  window.showMaximized();
  // For the start-up benchmark: quit as soon as the first page is painted.
  if (qEnvironmentVariableIsSet("PELMO_QUIT_WHEN_SHOWN"))
    QTimer::singleShot(0, &app, [&] {
      window.repaint();
      app.quit();
    });
  return app.exec();
}
