// The floor of the start-up benchmark: an empty Qt Widgets window, started and
// shown the same way as pelmo (with PELMO_QUIT_WHEN_SHOWN it quits once painted).
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  QMainWindow window;
  window.resize(1024, 768);
  window.show();
  if (qEnvironmentVariableIsSet("PELMO_QUIT_WHEN_SHOWN"))
    QTimer::singleShot(0, &app, [&] {
      window.repaint();
      app.quit();
    });
  return app.exec();
}
