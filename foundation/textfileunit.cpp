#include "foundation/textfileunit.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <algorithm>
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

QStringList SplitTextLines(const QString &Text)
{
  QStringList lines;
  const qsizetype n = Text.size();
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = Text.at(i);
    if (c != u'\r' && c != u'\n')
      continue;
    lines.append(Text.mid(start, i - start));
    if (c == u'\r' && i + 1 < n && Text.at(i + 1) == u'\n')
      ++i;
    start = i + 1;
  }
  if (start < n)
    lines.append(Text.mid(start));
  return lines;
}

QString FloatToStr(double Value)
{
  if (std::isnan(Value))
    return QStringLiteral("NAN");
  if (std::isinf(Value))
    return Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  if (Value == 0)
    return QStringLiteral("0");
  // 15 significant digits, d.dddddddddddddde±x, whatever the regional settings.
  const QByteArray sci = QByteArray::number(std::fabs(Value), 'e', 14);
  const qsizetype ePos = sci.indexOf('e');
  char digits[16];
  int count = 0;
  for (qsizetype i = 0; i < ePos && count < 16; ++i)
    if (sci.at(i) != '.')
      digits[count++] = sci.at(i);
  const int exponent = sci.mid(ePos + 1).toInt();
  while (count > 1 && digits[count - 1] == '0')
    --count;

  QString out;
  out.reserve(32);
  if (Value < 0)
    out += QLatin1Char('-');
  auto decimalPoint = [] { return QLocale().decimalPoint(); };
  // Exponent form below 0.00001 and from 15 integer digits on.
  if (exponent < -5 || exponent >= 14) {
    out += QLatin1Char(digits[0]);
    if (count > 1)
      out += decimalPoint() + QLatin1String(digits + 1, count - 1);
    out += QLatin1Char('E') + QString::number(exponent);
    return out;
  }
  if (exponent >= 0) {
    const int intDigits = exponent + 1;
    out += QLatin1String(digits, std::min(count, intDigits));
    for (int k = count; k < intDigits; ++k)
      out += QLatin1Char('0');
    if (count > intDigits)
      out += decimalPoint() + QLatin1String(digits + intDigits, count - intDigits);
  } else {
    out += QLatin1Char('0') + decimalPoint() + QString(-exponent - 1, QLatin1Char('0')) +
           QLatin1String(digits, count);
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
