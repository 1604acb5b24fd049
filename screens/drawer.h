#pragma once
// TDrawer: a side drawer that slides over its window from the left or the
// right edge. A click on the shaded rest of the window or Escape closes it.
// The drawer's content is one widget handed to SetContent.
#include <QPointer>
#include <QWidget>

class QPropertyAnimation;
class QShortcut;

class TDrawer : public QWidget {
  Q_OBJECT
public:
  enum TSide { dsLeft, dsRight };
  // The drawer lives over `host` (normally the window's central widget).
  TDrawer(const QString &objectName, TSide side, QWidget *host);

  void SetContent(QWidget *content);
  QWidget *Content() const { return fContent; }
  void SetDrawerWidth(int width);
  int DrawerWidth() const { return fWidth; }
  bool IsOpen() const { return fOpen; }

public slots:
  void Open();   // emits aboutToOpen, then shows and slides in; nothing when disabled
  void Close();  // hides at once; emits closed when it was open

signals:
  void aboutToOpen();
  void opened();
  void closed();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  void EnsurePanel();
  void Place();
  QRect PanelRect() const;

  TSide fSide;
  int fWidth = 300;
  bool fOpen = false;
  QWidget *fPanel = nullptr;
  QPointer<QWidget> fContent;
  QPropertyAnimation *fSlide = nullptr;
  QShortcut *fEscape = nullptr;
};
