// pelmo: the application and its main window.
#include <QApplication>
#include <QTimer>
#include "app/ruvomain.h"

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pelmo"));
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
