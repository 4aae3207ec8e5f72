#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace norvex {

// A date-time value as a day number: whole days since 30.12.1899, the time of
// day as the fraction (39571.6 is 03.05.2008 14:24). 0 means "not filled".
// Day numbers are wall-clock values in local time; no time zone is applied.
using DateTimeValue = double;

namespace dates {

constexpr DateTimeValue NotFilled = 0.0;

// The calendar day 30.12.1899, day number 0.
QDate epoch();

DateTimeValue fromDate(const QDate& date);         // invalid date -> 0
DateTimeValue fromDateTime(const QDateTime& dt);   // invalid -> 0; local wall clock
DateTimeValue fromDateTime(const QDate& date, const QTime& time);
QDate toDate(DateTimeValue value);                 // the day of the value (time cut)
QDateTime toDateTime(DateTimeValue value);         // local time, millisecond precision
QTime toTime(DateTimeValue value);

// The value cut to its whole day (the time of day dropped).
DateTimeValue dayOf(DateTimeValue value);
// True when the value has no time of day (a whole day).
bool isWholeDay(DateTimeValue value);

DateTimeValue now();
DateTimeValue today();

// Text forms of the system. The format names follow the system's own
// pattern letters: "dd.mm.yyyy", "YYYYMMDD", "hhnn", "YYYYMMDDHHNNSS",
// "YYYYMMDD_HHNNSSZZZ".
QString formatDdMmYyyy(DateTimeValue value);        // 03.05.2008
QString formatYyyymmdd(DateTimeValue value);        // 20080503
QString formatHhnn(DateTimeValue value);            // 1424
QString formatYyyymmddhhnnss(DateTimeValue value);  // 20080503142400
QString formatHandleTime(DateTimeValue value);      // 20080503_142400000
// The German short form: the date, and " hh:nn:ss" only when the time of day
// is not midnight.
QString formatDateAndTime(DateTimeValue value);

// Parse "dd.mm.yyyy" (also d.m.yyyy); returns false on anything else.
bool parseDdMmYyyy(const QString& text, DateTimeValue* out);
// Parse "YYYYMMDD"; returns false on anything else.
bool parseYyyymmdd(const QString& text, DateTimeValue* out);

} // namespace dates
} // namespace norvex
