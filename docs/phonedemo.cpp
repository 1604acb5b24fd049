/*
 * Drives a shown single-observation screen only by clicking its named buttons. It first records
 * `saved` observations, each with its HCP type, letter, moment and action varied by index. It then
 * opens one more observation and stops at the requested page. A lookup that finds nothing is
 * ignored, except an empty HCP type list, which ends the staging with false.
 */
#include "docs/phonedemo.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include "screens/ruvosingleobservationauditscreen.h"
#include "screens/screenkit.h"

bool StageSingleObservationDemo(Tsingleobservationauditscreen *Screen, int saved, int page)
{
  if (!Screen)
    return false;
  // Lets the layouts catch up with the taps, as the event loop would between them.
  auto Settle = [] {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return true;
  };
  auto click = [Screen](const QString &name) {
    if (auto *b = screenkit::Find<QAbstractButton>(Screen, name)) {
      b->click();
      return true;
    }
    return false;
  };
  // Collects the hcpbutton* names and sorts them so the pick is stable, then wraps offset around
  // their count: with 3 types, offset 4 picks the second.
  auto firstHCP = [Screen](int offset) -> QString {
    const auto buttons = Screen->findChildren<QPushButton *>();
    QStringList names;
    for (QPushButton *b : buttons)
      if (b->objectName().startsWith(QLatin1String("hcpbutton")))
        names << b->objectName();
    names.sort();
    return names.isEmpty() ? QString() : names.at(offset % names.size());
  };
  for (int i = 0; i < saved; ++i) {
    click(QStringLiteral("AddObservation"));
    const QString hcp = firstHCP(i);
    if (hcp.isEmpty())
      return false;
    click(hcp);
    click(QStringLiteral("letter") + QChar(65 + i % 24));
    click(QStringLiteral("momentswitch%1").arg(i % 2 == 0 ? 1 : 4));
    // Every third observation (i = 2, 5, …) is saved with no hand action.
    if (i % 3 != 2)
      click(i % 2 == 0 ? QStringLiteral("RubButton") : QStringLiteral("WashButton"));
    click(QStringLiteral("savebutton"));
  }
  // pgSession stops after the saved observations and pgHCPType right after the HCP is chosen;
  // every other page gets the full observation.
  if (page == Tsingleobservationauditscreen::pgSession)
    return Settle();
  click(QStringLiteral("AddObservation"));
  const QString hcp = firstHCP(1);
  if (hcp.isEmpty())
    return false;
  click(hcp);
  if (page == Tsingleobservationauditscreen::pgHCPType)
    return Settle();
  click(QStringLiteral("letterC"));
  click(QStringLiteral("momentswitch1"));
  click(QStringLiteral("RubButton"));
  click(QStringLiteral("GlovesButton"));
  if (auto *memo = screenkit::Find<QPlainTextEdit>(Screen, QStringLiteral("Memo1")))
    memo->setPlainText(QStringLiteral("Rubbed before entering the room"));
  if (page == Tsingleobservationauditscreen::pgComment) {
    click(QStringLiteral("predefinednotesbutton"));
  }
  return Settle();
}

