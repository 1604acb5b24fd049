#pragma once
// THomePage: the home page "statuspage": the tool bar with Setup, New and Show
// (the masters of the three drawers), the legacy-server pill, the product
// logo (dimmed while a sync runs), the attribution line with the help button,
// and the offers to resume sessions left behind by a crash.
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QGraphicsOpacityEffect;
class QVBoxLayout;

// A session found as an autosave copy without its final audit file.
struct TRecoverableSession {
  QString Path;         // the .ruvoautosave file
  QString SessionName;
  QString StartText;    // start time as shown
  int Observations = 0; // completed observations so far
};

class THomePage : public QWidget {
  Q_OBJECT
public:
  explicit THomePage(QWidget *parent = nullptr);

  void SetLogoDimmed(bool dimmed);
  bool LogoDimmed() const;
  // One offer per session; an empty list hides the block.
  void ShowRecoverableSessions(const QList<TRecoverableSession> &sessions);

  QWidget *maintoolbar = nullptr;
  QToolButton *openMenu = nullptr;
  QToolButton *quicknew = nullptr;
  QToolButton *Show = nullptr;
  QWidget *toolbarspacer = nullptr;
  QLabel *configFormatPill = nullptr;
  QLabel *Image4 = nullptr;
  QLabel *dunmarkProduct = nullptr;
  QToolButton *helpButton = nullptr;
  QWidget *recoverypanel = nullptr;

signals:
  void resumeRequested(const QString &path);
  void discardRequested(const QString &path);
  void laterRequested(const QString &path);

private:
  QGraphicsOpacityEffect *fLogoOpacity = nullptr;
  QVBoxLayout *fRecoveryLayout = nullptr;
};
