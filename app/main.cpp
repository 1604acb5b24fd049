// pelmo: the application and its main window.
#include <QApplication>
#include "app/ruvomain.h"

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pelmo"));
  Tmain window;
  window.showMaximized();
  return app.exec();
}
