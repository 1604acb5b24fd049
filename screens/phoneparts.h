#pragma once
// Small pieces shared by the pages of the single-observation screen.
#include <QString>

class QAbstractButton;
class QLabel;
class QLayout;
class QVBoxLayout;
class QWidget;

namespace phone {

// Style names of the application style sheet (screens/pelmo.qss).
QString BlueStyle();   // an attribute that is on
QString GreenStyle();  // Rub or Wash on
QString RedStyle();    // Missed on
QString OffStyle();    // a toggle that is off

// Makes `page` a page of the screen (its object name and title) holding one
// vertical scroll area; returns the column layout of the scrolled content.
QVBoxLayout *ScrollingPage(QWidget *page, const QString &name, const QString &title, const QString &scrollName,
                           const QString &contentName);
// Removes every widget (and nested layout) from a layout.
void ClearLayout(QLayout *layout);
// An empty strip of a fixed height.
QWidget *FixedStrip(const QString &name, int height, QWidget *parent);
// A section title ("HCP Type", "Letter") of a page.
QLabel *SectionTitle(const QString &text, const QString &name, QWidget *parent);
// Shows a choice button chosen (blue frame, checked) or not.
void ShowSelected(QAbstractButton *button, bool selected);
// Shows a toggle on (checked, in the colour of `onStyle`) or off.
void ShowToggle(QAbstractButton *button, bool on, const QString &onStyle);

}  // namespace phone
