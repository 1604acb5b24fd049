/*
 * Small string, number and file helpers that keep no state of their own. FloatToStr writes a
 * double as fixed or exponent text with up to 15 significant digits. It builds the text in an
 * ASCII buffer and swaps in the regional decimal separator last, and TryStrToFloat reads such text
 * back under the same QLocale. The other helpers pad text, trim enum names, spot URLs, replace '|'
 * and line breaks in field text, split lines, and delete files that match a mask.
 */
#include "foundation/textfileunit.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdio>

QString PadLeft(const QString &Text, int Width, QChar Pad)
{
  QString s = Text;
  // Text that is already Width long or longer comes back unchanged; nothing is cut.
  while (s.size() < Width)
    s.prepend(Pad);
  return s;
}

QString EnumCaption(const QString &EnumName, const QString &Find, const QString &Replace, int PrefixLength)
{
  // A negative PrefixLength counts as 0. An empty Find is skipped, because replacing an empty
  // string would insert Replace between every character.
  QString s = EnumName.mid(qMax(0, PrefixLength));
  if (Find != Replace && !Find.isEmpty())
    s.replace(Find, Replace);
  return s;
}

bool IsURL(const QString &Text)
{
  const QString lower = Text.toLower();
  // The scheme may appear anywhere in the text, not only at its start.
  return lower.contains(QLatin1String("http://")) || lower.contains(QLatin1String("https://"));
}

void DeleteMatchingFiles(const QString &Folder, const QString &Mask)
{
  QDir dir(Folder);
  const QStringList names = dir.entryList(QStringList{Mask}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString &name : names) {
    const QString path = dir.filePath(name);
    // Owner read and write are added first so that read-only files can still be removed; a failed
    // removal is ignored.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner | QFile::ReadOwner);
    QFile::remove(path);
  }
}

QString CleanFieldText(const QString &Text)
{
  QString s = Text;
  s.replace(QLatin1Char('|'), QLatin1Char('/'));
  // CR LF is replaced before a lone CR or LF, so a Windows line break becomes one blank rather
  // than two.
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
    // A CR directly followed by LF counts as one break, so i skips the LF; "a\r\nb\n" gives "a"
    // and "b".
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
  const char *p = sci.constData();
  const qsizetype ePos = sci.indexOf('e');
  char digits[16];
  int count = 0;
  for (qsizetype i = 0; i < ePos && count < 16; ++i)
    if (p[i] != '.')
      digits[count++] = p[i];
  int exponent = 0;
  {
    qsizetype i = ePos + 1;
    const bool negative = i < sci.size() && p[i] == '-';
    if (i < sci.size() && (p[i] == '-' || p[i] == '+'))
      ++i;
    for (; i < sci.size() && p[i] >= '0' && p[i] <= '9'; ++i)
      exponent = exponent * 10 + (p[i] - '0');
    if (negative)
      exponent = -exponent;
  }
  // Trailing zeros are dropped: 0.5 keeps the digit "5" alone, with count 1 and exponent -1.
  while (count > 1 && digits[count - 1] == '0')
    --count;

  // Written in ASCII with "." for the decimal point, which takes the regional
  // one at the end.
  char out[64];
  int n = 0;
  int point = -1;
  if (Value < 0)
    out[n++] = '-';
  // Exponent form below 0.00001 and from 15 integer digits on.
  if (exponent < -5 || exponent >= 14) {
    out[n++] = digits[0];
    if (count > 1) {
      point = n;
      out[n++] = '.';
      for (int k = 1; k < count; ++k)
        out[n++] = digits[k];
    }
    n += std::snprintf(out + n, sizeof out - static_cast<size_t>(n), "E%d", exponent);
  } else if (exponent >= 0) {
    // For 1200 the digits are "12", exponent 3, intDigits 4, so "12" is written and then two
    // padding zeros; 12.5 gives "12.5".
    const int intDigits = exponent + 1;
    for (int k = 0; k < std::min(count, intDigits); ++k)
      out[n++] = digits[k];
    for (int k = count; k < intDigits; ++k)
      out[n++] = '0';
    if (count > intDigits) {
      point = n;
      out[n++] = '.';
      for (int k = intDigits; k < count; ++k)
        out[n++] = digits[k];
    }
  } else {
    // For 0.5, exponent -1 writes "0." with no extra zeros and then "5"; for 0.00123, exponent -3
    // writes two zeros, giving "0.00123".
    out[n++] = '0';
    point = n;
    out[n++] = '.';
    for (int k = 0; k < -exponent - 1; ++k)
      out[n++] = '0';
    for (int k = 0; k < count; ++k)
      out[n++] = digits[k];
  }
  QString text = QString::fromLatin1(out, n);
  if (point >= 0) {
    // Only the recorded point position is replaced, so a minus sign or exponent is never touched
    // and a separator of any length fits.
    const QString decimalPoint = QLocale().decimalPoint();
    if (decimalPoint != QLatin1String("."))
      text.replace(point, 1, decimalPoint);
  }
  return text;
}

bool TryStrToFloat(const QString &Text, double &Value)
{
  QLocale locale;
  // Text with group separators fails rather than reads, matching FloatToStr, which never writes
  // them. On failure Value is left as it was.
  locale.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  const double v = locale.toDouble(Text.trimmed(), &ok);
  if (ok)
    Value = v;
  return ok;
}
