/*
 * Converts between QDateTime and day-count doubles, splits and rebuilds their parts, does
 * millisecond arithmetic and renders the date-time patterns. Every decoding goes through
 * SplitDateTime, which rounds the fraction to whole milliseconds and carries a full day into the
 * day count. The clock is a replaceable function guarded by a mutex, and Now and Today read it
 * through CurrentDateTime. FormatDateTime decodes its value once, then walks the pattern token by
 * token.
 */
#include "foundation/datetimeunit.h"

#include <QLocale>
#include <QMutex>
#include <cmath>

namespace {
// Day 0: 1899-12-31 is day 1, 1900-01-01 is day 2, and 2.5 is noon on 1900-01-01.
const QDate kEpoch(1899, 12, 30);
QMutex gClockMutex;
std::function<QDateTime()> gNowFn;
} // namespace

namespace PelmoClock {
void SetNowFunction(std::function<QDateTime()> fn)
{
  QMutexLocker lock(&gClockMutex);
  gNowFn = std::move(fn);
}

QDateTime CurrentDateTime()
{
  // The function is copied under the lock and called outside it. A clock function may then call
  // SetNowFunction without deadlocking, and a replacement made meanwhile does not destroy the
  // function that is running.
  std::function<QDateTime()> fn;
  {
    QMutexLocker lock(&gClockMutex);
    fn = gNowFn;
  }
  return fn ? fn() : QDateTime::currentDateTime();
}
} // namespace PelmoClock

TDateTime Now() { return QDateTimeToDateTime(PelmoClock::CurrentDateTime()); }
TDateTime Today() { return DateOf(Now()); }

TDateTime QDateTimeToDateTime(const QDateTime &dt)
{
  // Converting to local time first makes both the day count and the fraction describe local wall
  // time, whatever the time spec of dt.
  const QDateTime local = dt.toLocalTime();
  const qint64 days = kEpoch.daysTo(local.date());
  const int ms = local.time().msecsSinceStartOfDay();
  // Example: 1900-01-01 06:00 gives 2 + 21600000 / 86400000 = 2.25.
  return static_cast<double>(days) + ms / MSecsPerDay;
}

static void SplitDateTime(TDateTime value, qint64 &days, qint64 &ms)
{
  // 1.0e9 days times MSecsPerDay is about 8.6e16, well inside qint64 for the millisecond sums
  // below.
  if (!std::isfinite(value) || std::fabs(value) >= 1.0e9) value = 0;  // no day count fits: take day 0
  // floor rather than truncation: -0.25 gives day -1 with fraction 0.75, which is 18:00 on
  // 1899-12-29.
  double whole = std::floor(value);
  double frac = value - whole;
  days = static_cast<qint64>(whole);
  ms = std::llround(frac * MSecsPerDay);
  // Rounding can reach a whole day. For example, a fraction just under 1 rounds to 86400000 ms,
  // which becomes the next day at 0 ms, so ms always stays below 86400000.
  if (ms >= static_cast<qint64>(MSecsPerDay)) {
    ++days;
    ms -= static_cast<qint64>(MSecsPerDay);
  }
}

QDateTime DateTimeToQDateTime(TDateTime value)
{
  qint64 days, ms;
  SplitDateTime(value, days, ms);
  return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

TDateTime EncodeDate(int year, int month, int day)
{
  return static_cast<double>(kEpoch.daysTo(QDate(year, month, day)));
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
  // Example: EncodeTime(6, 0, 0, 0) = 21600000 / 86400000 = 0.25.
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / MSecsPerDay;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
  return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, msec);
}

void DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &minute, int &second, int &msec)
{
  qint64 days, ms;
  SplitDateTime(value, days, ms);
  const QDate d = kEpoch.addDays(days);
  year = d.year();
  month = d.month();
  day = d.day();
  // ms is below 86400000, so the hour is 0 to 23.
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>((ms / 60000) % 60);
  second = static_cast<int>((ms / 1000) % 60);
  msec = static_cast<int>(ms % 1000);
}

TDateTime DateOf(TDateTime value)
{
  qint64 days, ms;
  SplitDateTime(value, days, ms);
  return static_cast<double>(days);
}

TDateTime TimeOf(TDateTime value)
{
  qint64 days, ms;
  SplitDateTime(value, days, ms);
  return ms / MSecsPerDay;
}

TDateTime TruncToSecond(TDateTime value)
{
  qint64 days, ms;
  SplitDateTime(value, days, ms);
  // Drops the milliseconds of the rounded time: 3723456 ms becomes 3723000 ms (01:02:03).
  return static_cast<double>(days) + (ms - ms % 1000) / MSecsPerDay;
}

TDateTime IncMilliSecond(TDateTime value, qint64 msecs)
{
  qint64 days, ms;
  SplitDateTime(value, days, ms);
  // Adding in whole milliseconds keeps repeated steps free of floating-point drift.
  qint64 total = days * static_cast<qint64>(MSecsPerDay) + ms + msecs;
  qint64 d = total / static_cast<qint64>(MSecsPerDay);
  qint64 r = total % static_cast<qint64>(MSecsPerDay);
  // C++ division truncates toward zero. A total of -1 gives d 0 and r -1, which becomes d -1 and r
  // 86399999: one millisecond before midnight on day 0.
  if (r < 0) {
    r += static_cast<qint64>(MSecsPerDay);
    --d;
  }
  return static_cast<double>(d) + r / MSecsPerDay;
}

TDateTime IncSecond(TDateTime value, qint64 seconds) { return IncMilliSecond(value, seconds * 1000); }

qint64 MilliSecondsBetween(TDateTime a, TDateTime b)
{
  // Adding 0.5 before floor rounds halves up, so 1.5 ms reads as 2.
  return static_cast<qint64>(std::floor(std::fabs(a - b) * MSecsPerDay + 0.5));
}

// Skips quoted literal text and returns the first character that is neither a letter nor a space.
// For "dd.MM.yyyy" that is '.'.
static QChar FirstSeparator(const QString &fmt, QChar fallback)
{
  bool inQuote = false;
  for (QChar c : fmt) {
    if (c == u'\'') {
      inQuote = !inQuote;
      continue;
    }
    if (!inQuote && !c.isLetter() && !c.isSpace())
      return c;
  }
  return fallback;
}

QChar DateSeparator(const QLocale &locale)
{
  // The C locale always gives '/' for dates and ':' for times.
  if (locale.language() == QLocale::C)
    return u'/';
  return FirstSeparator(locale.dateFormat(QLocale::ShortFormat), u'/');
}

QChar TimeSeparator(const QLocale &locale)
{
  if (locale.language() == QLocale::C)
    return u':';
  return FirstSeparator(locale.timeFormat(QLocale::ShortFormat), u':');
}

QString FormatDateTime(const QString &pattern, TDateTime value)
{
  return FormatDateTime(pattern, value, QLocale());
}

QString FormatDateTime(const QString &pattern, TDateTime value, const QLocale &locale)
{
  int year, month, day, hour, minute, second, msec;
  DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  const QDate date(year, month, day);
  // Decided once for the whole pattern, so an am/pm anywhere makes every h token use the 12-hour
  // clock.
  const bool twelveHour = pattern.contains(QLatin1String("am/pm"), Qt::CaseInsensitive);
  // Day and month names for the C locale come from US English.
  const QLocale names = locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;

  QString out;
  bool lastWasHour = false;
  const int n = pattern.size();
  int i = 0;
  // Counts how many characters from i match c, ignoring case. c must be lowercase.
  auto runLength = [&](QChar c) {
    int j = i;
    while (j < n && pattern[j].toLower() == c)
      ++j;
    return j - i;
  };
  auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
  while (i < n) {
    const QChar ch = pattern[i];
    const QChar lc = ch.toLower();
    // Copies text up to the matching quote. With no closing quote, the rest of the pattern is
    // copied and the loop ends.
    if (ch == u'"' || ch == u'\'') {
      int j = i + 1;
      while (j < n && pattern[j] != ch)
        out += pattern[j++];
      i = j + 1;
      continue;
    }
    // Matches am/pm in any case but always writes "AM" or "PM".
    if (lc == u'a' && pattern.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
      out += hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
      i += 5;
      continue;
    }
    if (ch == u'/') {
      out += DateSeparator(locale);
      ++i;
      continue;
    }
    if (ch == u':') {
      out += TimeSeparator(locale);
      ++i;
      continue;
    }
    if (lc == u'd') {
      int len = runLength(u'd');
      if (len == 1)
        out += QString::number(day);
      else if (len == 2)
        out += two(day);
      else if (len == 3)
        out += names.dayName(date.dayOfWeek(), QLocale::ShortFormat);
      else
        out += names.dayName(date.dayOfWeek(), QLocale::LongFormat);
      i += len;
      lastWasHour = false;
      continue;
    }
    if (lc == u'm') {
      int len = runLength(u'm');
      // After an hour token, m and mm are minutes; mmm and mmmm stay month names. ':', quoted text
      // and other plain characters leave lastWasHour set, so "hh:mm" prints minutes.
      if (lastWasHour && len <= 2)
        out += len == 1 ? QString::number(minute) : two(minute);
      else if (len == 1)
        out += QString::number(month);
      else if (len == 2)
        out += two(month);
      else if (len == 3)
        out += names.monthName(month, QLocale::ShortFormat);
      else
        out += names.monthName(month, QLocale::LongFormat);
      i += len;
      lastWasHour = false;
      continue;
    }
    if (lc == u'y') {
      int len = runLength(u'y');
      // One or two y's print year % 100 in two digits; three or more print at least four digits,
      // so "yyy" behaves like "yyyy".
      out += len <= 2 ? two(year % 100) : QString::number(year).rightJustified(4, u'0');
      i += len;
      lastWasHour = false;
      continue;
    }
    if (lc == u'h') {
      int len = runLength(u'h');
      int h = hour;
      if (twelveHour) {
        // In 12-hour mode, hour 0 prints as 12 and hour 13 as 1.
        h = hour % 12;
        if (h == 0)
          h = 12;
      }
      out += len == 1 ? QString::number(h) : two(h);
      i += len;
      lastWasHour = true;
      continue;
    }
    if (lc == u'n') {
      int len = runLength(u'n');
      out += len == 1 ? QString::number(minute) : two(minute);
      i += len;
      lastWasHour = false;
      continue;
    }
    if (lc == u's') {
      int len = runLength(u's');
      out += len == 1 ? QString::number(second) : two(second);
      i += len;
      lastWasHour = false;
      continue;
    }
    if (lc == u'z') {
      int len = runLength(u'z');
      // A single z prints the milliseconds unpadded; two or more z's pad them to three digits.
      out += len == 1 ? QString::number(msec) : QString::number(msec).rightJustified(3, u'0');
      i += len;
      lastWasHour = false;
      continue;
    }
    // Any other character is copied unchanged.
    out += ch;
    ++i;
  }
  return out;
}
