#pragma once
// The three read-only pages of the main window:
//  - TSystemLogPage "Logs": the session log as name=value lines, Back and Clear;
//  - TSummaryPage "summarypage": one stored audit's HTML summary, Back;
//  - THelpPage "helpitem": the help address as a link (opened in the system
//    browser when followed), Back.
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;

class TSystemLogPage : public QWidget {
  Q_OBJECT
public:
  explicit TSystemLogPage(QWidget *parent = nullptr);
  QPlainTextEdit *systemlogs = nullptr;
  QPushButton *LogBackButton = nullptr;
  QPushButton *ClearLogButton = nullptr;
};

class TSummaryPage : public QWidget {
  Q_OBJECT
public:
  explicit TSummaryPage(QWidget *parent = nullptr);
  // Creates the browser (CreateSummaryBrowser) and shows the HTML in it.
  void ShowSummary(const QString &html);
  // Destroys the browser (ReleaseSummaryBrowser).
  void ReleaseBrowser();
  QTextBrowser *Browser() const { return summarybrowser; }
  QPushButton *auditSummaryBackButton = nullptr;

private:
  QTextBrowser *summarybrowser = nullptr;
};

class THelpPage : public QWidget {
  Q_OBJECT
public:
  explicit THelpPage(QWidget *parent = nullptr);
  void SetAddress(const QString &url);
  QLabel *helpBrowser = nullptr;
  QPushButton *helpBackButton = nullptr;
};
