#pragma once
// Small text and file helpers shared by every layer.
#include <QString>
#include <QStringList>

QString PadLeft(const QString &Text, int Width, QChar Pad);
QString EnumCaption(const QString &EnumName, const QString &Find, const QString &Replace, int PrefixLength);
bool IsURL(const QString &Text);
void DeleteMatchingFiles(const QString &Folder, const QString &Mask);
QString CleanFieldText(const QString &Text);
// The lines of a text, broken at CR LF, CR or LF. Empty lines inside are kept; a
// final line break ends the last line without starting an empty one, and the
// empty text has no line.
QStringList SplitTextLines(const QString &Text);

// Floating-point text in the general form with 15 significant digits, trailing
// zeros and separator dropped, exponent only below 0.00001 or from 15 integer
// digits, with the decimal separator of QLocale() (the device's regional setting).
QString FloatToStr(double Value);
// Reads a number written by FloatToStr under QLocale(); false when it is not one.
bool TryStrToFloat(const QString &Text, double &Value);
