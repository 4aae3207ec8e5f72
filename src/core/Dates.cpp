/*
 * Converts between day numbers and Qt dates and times, prints them in the system's fixed text
 * forms and parses two date forms back. Every reading of a day number goes through split and every
 * building of one goes through combine, so a value rounds to the same millisecond wherever it is
 * read. Parsing checks the text shape with an anchored pattern and then lets QDate reject
 * impossible days.
 */
#include "core/Dates.h"

#include <QRegularExpression>
#include <QTime>

#include <cmath>

namespace norvex::dates {

namespace {

// Milliseconds in one day, 86400000; the fraction of a day number is scaled by it.
constexpr qint64 MSecsPerDay = 24LL * 60 * 60 * 1000;

// A day number split into its calendar day and the time of day in whole
// milliseconds. Before 30.12.1899 the integer part counts backwards while the
// fraction still runs forward from midnight (-1.25 is 29.12.1899 06:00).
// A fraction that rounds up to a full day moves on to the next day.
struct DayAndTime {
    qint64 day = 0; // days since 30.12.1899
    int msecs = 0;  // milliseconds since midnight, 0 .. 86399999
};

// Non-finite input such as NaN or infinity yields day 0 at midnight. The integer part is cut
// toward zero and the absolute fraction is rounded to the nearest millisecond, so 39571.6 gives
// day 39571 with 51840000 ms (14:24), and -1.25 gives day -1 with 21600000 ms.
DayAndTime split(DateTimeValue value)
{
    if (!std::isfinite(value))
        return {};
    const double whole = std::trunc(value);
    qint64 day = static_cast<qint64>(whole);
    qint64 msecs = std::llround(std::fabs(value - whole) * MSecsPerDay);
    if (msecs >= MSecsPerDay) {
        ++day;
        msecs = 0;
    }
    return {day, static_cast<int>(msecs)};
}

// The inverse of split: for a negative day the fraction is subtracted so that it still counts
// forward from midnight, so day -1 with 21600000 ms gives -1.25.
DateTimeValue combine(qint64 day, int msecs)
{
    const double fraction = static_cast<double>(msecs) / MSecsPerDay;
    return day < 0 ? static_cast<double>(day) - fraction : static_cast<double>(day) + fraction;
}

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString fourDigits(int n)
{
    return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
}

QString yyyymmdd(const QDate& d)
{
    return fourDigits(d.year()) + twoDigits(d.month()) + twoDigits(d.day());
}

QString hhnnss(const QTime& t)
{
    return twoDigits(t.hour()) + twoDigits(t.minute()) + twoDigits(t.second());
}

} // namespace

QDate epoch()
{
    return QDate(1899, 12, 30);
}

DateTimeValue fromDate(const QDate& date)
{
    if (!date.isValid())
        return NotFilled;
    return static_cast<double>(epoch().daysTo(date));
}

DateTimeValue fromDateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return NotFilled;
    // A local value keeps its wall clock as it is; any other is first shown
    // in local time.
    const QDateTime local = dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime();
    return fromDateTime(local.date(), local.time());
}

// An invalid time counts as midnight; only an invalid date gives NotFilled.
DateTimeValue fromDateTime(const QDate& date, const QTime& time)
{
    if (!date.isValid())
        return NotFilled;
    const int msecs = time.isValid() ? time.msecsSinceStartOfDay() : 0;
    return combine(epoch().daysTo(date), msecs);
}

QDate toDate(DateTimeValue value)
{
    return epoch().addDays(split(value).day);
}

QDateTime toDateTime(DateTimeValue value)
{
    const DayAndTime parts = split(value);
    // Built in local time from the wall clock as it stands.
    return QDateTime(epoch().addDays(parts.day), QTime::fromMSecsSinceStartOfDay(parts.msecs));
}

// Only the fraction matters, read forward from midnight even for negative values, so -1.25 gives
// 06:00.
QTime toTime(DateTimeValue value)
{
    return QTime::fromMSecsSinceStartOfDay(split(value).msecs);
}

// Truncates toward zero like split, so -1.25 gives -1, the same day that toDate reports;
// non-finite input becomes NotFilled.
DateTimeValue dayOf(DateTimeValue value)
{
    return std::isfinite(value) ? std::trunc(value) : NotFilled;
}

bool isWholeDay(DateTimeValue value)
{
    return split(value).msecs == 0;
}

DateTimeValue now()
{
    return fromDateTime(QDateTime::currentDateTime());
}

DateTimeValue today()
{
    return fromDate(QDate::currentDate());
}

// A value of 0 or a non-finite one prints as 30.12.1899, since both map to the epoch.
QString formatDdMmYyyy(DateTimeValue value)
{
    const QDate d = toDate(value);
    return twoDigits(d.day()) + QLatin1Char('.') + twoDigits(d.month()) + QLatin1Char('.')
        + fourDigits(d.year());
}

QString formatYyyymmdd(DateTimeValue value)
{
    return yyyymmdd(toDate(value));
}

// Seconds and milliseconds are cut, not rounded: 14:24:59 gives 1424.
QString formatHhnn(DateTimeValue value)
{
    const QTime t = toTime(value);
    return twoDigits(t.hour()) + twoDigits(t.minute());
}

QString formatYyyymmddhhnnss(DateTimeValue value)
{
    const DayAndTime parts = split(value);
    return yyyymmdd(epoch().addDays(parts.day)) + hhnnss(QTime::fromMSecsSinceStartOfDay(parts.msecs));
}

// The milliseconds follow the seconds as three padded digits, so 39571.6 gives 20080503_142400000.
QString formatHandleTime(DateTimeValue value)
{
    const DayAndTime parts = split(value);
    const QTime t = QTime::fromMSecsSinceStartOfDay(parts.msecs);
    return yyyymmdd(epoch().addDays(parts.day)) + QLatin1Char('_') + hhnnss(t)
        + QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
}

// Milliseconds are never printed: 39571.6 gives 03.05.2008 14:24:00, while a whole day gives just
// 03.05.2008.
QString formatDateAndTime(DateTimeValue value)
{
    const DayAndTime parts = split(value);
    QString result = formatDdMmYyyy(value);
    if (parts.msecs != 0) {
        const QTime t = QTime::fromMSecsSinceStartOfDay(parts.msecs);
        result += QLatin1Char(' ') + twoDigits(t.hour()) + QLatin1Char(':') + twoDigits(t.minute())
            + QLatin1Char(':') + twoDigits(t.second());
    }
    return result;
}

// The anchored pattern rejects surrounding spaces and other separators, and QDate rejects
// impossible days such as 31.02.2008. out may be null when only the text is to be checked.
bool parseDdMmYyyy(const QString& text, DateTimeValue* out)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{4})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!date.isValid())
        return false;
    if (out)
        *out = fromDate(date);
    return true;
}

// Exactly eight digits are required; 20080231 fits the pattern but fails the QDate check.
bool parseYyyymmdd(const QString& text, DateTimeValue* out)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{4})([0-9]{2})([0-9]{2})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return false;
    if (out)
        *out = fromDate(date);
    return true;
}

} // namespace norvex::dates
