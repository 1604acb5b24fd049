#include "foundation/textfileunit.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <cmath>

QString PadLeft(const QString &Text, int Width, QChar Pad)
{
  QString s = Text;
  while (s.size() < Width)
    s.prepend(Pad);
  return s;
}

QString EnumCaption(const QString &EnumName, const QString &Find, const QString &Replace, int PrefixLength)
{
  QString s = EnumName.mid(qMax(0, PrefixLength));
  if (Find != Replace && !Find.isEmpty())
    s.replace(Find, Replace);
  return s;
}

bool IsURL(const QString &Text)
{
  const QString lower = Text.toLower();
  return lower.contains(QLatin1String("http://")) || lower.contains(QLatin1String("https://"));
}

void DeleteMatchingFiles(const QString &Folder, const QString &Mask)
{
  QDir dir(Folder);
  const QStringList names = dir.entryList(QStringList{Mask}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString &name : names) {
    const QString path = dir.filePath(name);
    QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner | QFile::ReadOwner);
    QFile::remove(path);
  }
}

QString CleanFieldText(const QString &Text)
{
  QString s = Text;
  s.replace(QLatin1Char('|'), QLatin1Char('/'));
  s.replace(QLatin1String("\r\n"), QLatin1String(" "));
  s.replace(QLatin1Char('\r'), QLatin1Char(' '));
  s.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return s;
}

QString FloatToStr(double Value)
{
  if (std::isnan(Value))
    return QStringLiteral("NAN");
  if (std::isinf(Value))
    return Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  if (Value == 0)
    return QStringLiteral("0");
  const QString decimalPoint = QLocale().decimalPoint();
  // 15 significant digits: d.dddddddddddddde±x
  const QString sci = QString::number(std::fabs(Value), 'e', 14);
  const qsizetype ePos = sci.indexOf(QLatin1Char('e'));
  QString digits = sci.left(ePos);
  digits.remove(QLatin1Char('.'));
  const int exponent = sci.mid(ePos + 1).toInt();
  while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
    digits.chop(1);
  QString out = Value < 0 ? QStringLiteral("-") : QString();
  if (exponent < -5 || exponent >= 15) {
    out += digits.left(1);
    if (digits.size() > 1)
      out += decimalPoint + digits.mid(1);
    out += QLatin1Char('E') + QString::number(exponent);
    return out;
  }
  if (exponent >= 0) {
    QString intPart = digits.left(exponent + 1);
    while (intPart.size() < exponent + 1)
      intPart += QLatin1Char('0');
    out += intPart;
    const QString frac = digits.mid(exponent + 1);
    if (!frac.isEmpty())
      out += decimalPoint + frac;
  } else {
    out += QLatin1Char('0') + decimalPoint + QString(-exponent - 1, QLatin1Char('0')) + digits;
  }
  return out;
}

bool TryStrToFloat(const QString &Text, double &Value)
{
  QLocale locale;
  locale.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  const double v = locale.toDouble(Text.trimmed(), &ok);
  if (ok)
    Value = v;
  return ok;
}
