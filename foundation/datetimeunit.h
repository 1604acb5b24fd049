#pragma once
// Date-times are doubles counting days since 1899-12-30, the fraction the local
// time of day. This unit is the only place that converts to and from QDateTime
// and formats the date-time patterns; nothing else does date arithmetic by hand.
#include <QDateTime>
#include <QString>
#include <functional>

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;

// The clock. Everything that asks for "now" goes through Now(), so tests can
// pin or advance the time without sleeping.
namespace PelmoClock {
// Replaces the clock; an empty function restores the system clock.
void SetNowFunction(std::function<QDateTime()> fn);
QDateTime CurrentDateTime(); // local time
}

TDateTime Now();      // local now as a date-time
TDateTime Today();    // local date, time 0

TDateTime QDateTimeToDateTime(const QDateTime &dt); // local time, whole milliseconds
QDateTime DateTimeToQDateTime(TDateTime value);      // local time
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
void DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &minute, int &second, int &msec);
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
TDateTime TruncToSecond(TDateTime value); // milliseconds dropped
TDateTime IncSecond(TDateTime value, qint64 seconds);
TDateTime IncMilliSecond(TDateTime value, qint64 msecs);
qint64 MilliSecondsBetween(TDateTime a, TDateTime b); // |a - b| in whole ms

// Formats a date-time by a pattern: d dd ddd dddd, m mm mmm mmmm
// (minutes after an hour), yy yyyy, h hh, n nn, s ss, z zzz, AM/PM, "/" and ":"
// the regional separators, text in double quotes literal. Letters are matched
// without regard to case; names come from the given locale (default: QLocale()).
QString FormatDateTime(const QString &pattern, TDateTime value);
QString FormatDateTime(const QString &pattern, TDateTime value, const QLocale &locale);

// The regional date and time separators of a locale.
QChar DateSeparator(const QLocale &locale);
QChar TimeSeparator(const QLocale &locale);
