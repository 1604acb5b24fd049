/*
 * Turns a span of days into text in its two largest relevant units: minutes and seconds under an
 * hour, hours and minutes under a day, otherwise days and hours. A zero unit becomes empty, but
 * the space between units stays.
 */
#include "foundation/elapsedtimeunit.h"

#include <cmath>

namespace {
QString Piece(qint64 value, const QString &unit)
{
  if (value <= 0)
    return QString();
  // Padded to two digits, so 7 gives "07 s"; 120 keeps all three digits.
  return QString::number(value).rightJustified(2, QLatin1Char('0')) + QLatin1Char(' ') + unit;
}
} // namespace

QString ElapsedTimeText(TDateTime Span, bool ShowZero)
{
  // Whole milliseconds first, so that 7 s never reads as 6.999… s.
  const qint64 ms = std::llround(std::fabs(Span) * MSecsPerDay);
  const qint64 days = ms / 86400000;
  // Example: 1.5 days is 129600000 ms, giving days 1, t 43200 and hours 12, so "01 d 12 h".
  const qint64 t = (ms % 86400000) / 1000;
  const qint64 hours = t / 3600;
  const qint64 minutes = (t % 3600) / 60;
  const qint64 seconds = t % 60;

  QString text;
  if (days == 0 && hours == 0)
    text = Piece(minutes, QStringLiteral("m")) + QLatin1Char(' ') + Piece(seconds, QStringLiteral("s"));
  else if (days == 0)
    text = Piece(hours, QStringLiteral("h")) + QLatin1Char(' ') + Piece(minutes, QStringLiteral("m"));
  else
    text = Piece(days, QStringLiteral("d")) + QLatin1Char(' ') + Piece(hours, QStringLiteral("h"));
  if (ShowZero && text.trimmed().isEmpty())
    return QStringLiteral("0 s");
  return text;
}
