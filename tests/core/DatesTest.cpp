/*
 * Checks the dates conversions between day numbers and calendar values against fixed cases. One
 * shared table drives round trips through QDate, QTime and QDateTime, and smaller tables cover
 * cutting a value to its day, the local clock, the text formats and the parsers. Day numbers count
 * whole days from 30.12.1899 and keep the time of day in the fraction, so 39571.6 is 03.05.2008
 * 14:24. The tests share only the table and helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "core/Dates.h"

#include <QTime>

using namespace norvex;

namespace {

// Less than a millisecond expressed in days.
constexpr double Tolerance = 1e-9;

// Turns a clock reading into milliseconds, e.g. msecs(14, 24, 0, 123) is (864 * 60) * 1000 + 123 =
// 51840123; dividing by MSecsPerDay gives the day fraction.
constexpr double msecs(int h, int m, int s, int ms = 0)
{
    // Starting from 60.0 makes the whole expression double, so the division by MSecsPerDay keeps
    // its fractional part.
    return ((h * 60.0 + m) * 60.0 + s) * 1000.0 + ms;
}

constexpr double MSecsPerDay = 86400000.0;

struct Conversion {
    const char* label;
    DateTimeValue value;
    QDate date;
    QTime time;
    // Rows marked false are left out of the reverse checks because rounding changes the day or
    // millisecond, so converting back cannot give the table value.
    bool fromCalendar; // false: the value only maps one way (rounding carry)
};

// The -1.25 row shows that days before the epoch keep the truncated day (-1, 29.12.1899) and count
// the 0.25 fraction forward as 06:00. In the carry row the value is 0.4 ms before midnight and
// rounds to 04.05 00:00. In the last row 1 ms plus 0.6 ms rounds to 2 ms.
const Conversion Conversions[] = {
    {"Beispielwert", 39571.6, QDate(2008, 5, 3), QTime(14, 24), true},
    {"nicht gefüllt ist der 30.12.1899", 0.0, QDate(1899, 12, 30), QTime(0, 0), true},
    {"Anfang 1900", 3.0, QDate(1900, 1, 2), QTime(0, 0), true},
    {"Jahrtausendwechsel", 36526.0, QDate(2000, 1, 1), QTime(0, 0), true},
    {"Schalttag", 45351.0, QDate(2024, 2, 29), QTime(0, 0), true},
    {"Millisekunden", 39571.0 + msecs(14, 24, 0, 123) / MSecsPerDay, QDate(2008, 5, 3),
     QTime(14, 24, 0, 123), true},
    {"letzte Millisekunde des Tages", 39571.0 + msecs(23, 59, 59, 999) / MSecsPerDay,
     QDate(2008, 5, 3), QTime(23, 59, 59, 999), true},
    {"vor dem 30.12.1899 läuft die Uhrzeit vorwärts", -1.25, QDate(1899, 12, 29), QTime(6, 0), true},
    {"Rundung trägt in den nächsten Tag", 39571.0 + (MSecsPerDay - 0.4) / MSecsPerDay,
     QDate(2008, 5, 4), QTime(0, 0), false},
    {"Rundung auf die nächste Millisekunde", 39571.0 + msecs(8, 0, 0, 1) / MSecsPerDay + 0.6 / MSecsPerDay,
     QDate(2008, 5, 3), QTime(8, 0, 0, 2), false},
};

} // namespace

TEST(Dates, ConvertsBetweenDayNumbersAndCalendar)
{
    for (const Conversion& c : Conversions) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(dates::toDate(c.value), c.date);
        EXPECT_EQ(dates::toTime(c.value), c.time);
        const QDateTime dt = dates::toDateTime(c.value);
        EXPECT_EQ(dt.date(), c.date);
        EXPECT_EQ(dt.time(), c.time);
        // The value is read as local time, not UTC.
        EXPECT_EQ(dt.timeSpec(), Qt::LocalTime);
        if (c.fromCalendar) {
            EXPECT_NEAR(dates::fromDateTime(c.date, c.time), c.value, Tolerance);
            EXPECT_NEAR(dates::fromDateTime(QDateTime(c.date, c.time)), c.value, Tolerance);
            // fromDate is only compared for rows at midnight, where the value is a whole day and
            // exact equality holds.
            if (c.time == QTime(0, 0)) {
                EXPECT_EQ(dates::fromDate(c.date), c.value);
            }
        }
    }
}

// A null date or date-time gives NotFilled instead of a day number, and epoch() is the calendar
// day that day zero maps to.
TEST(Dates, InvalidInputGivesNotFilled)
{
    EXPECT_EQ(dates::fromDate(QDate()), dates::NotFilled);
    EXPECT_EQ(dates::fromDateTime(QDateTime()), dates::NotFilled);
    EXPECT_EQ(dates::fromDateTime(QDate(), QTime(12, 0)), dates::NotFilled);
    EXPECT_EQ(dates::epoch(), QDate(1899, 12, 30));
}

// dayOf truncates toward zero, so -1.25 becomes -1.0 rather than -2.0. isWholeDay is false for
// even 1 ms past midnight.
TEST(Dates, DayOfDropsTheTimeOfDay)
{
    struct Case {
        const char* label;
        DateTimeValue value;
        DateTimeValue day;
        bool wholeDay;
    };
    const Case cases[] = {
        {"Nachmittag", 39571.6, 39571.0, false},
        {"Mitternacht", 39571.0, 39571.0, true},
        {"eine Millisekunde nach Mitternacht", 39571.0 + 1.0 / MSecsPerDay, 39571.0, false},
        {"nicht gefüllt", 0.0, 0.0, true},
        {"vor 1899", -1.25, -1.0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dates::dayOf(c.value), c.day) << c.label;
        EXPECT_EQ(dates::isWholeDay(c.value), c.wholeDay) << c.label;
    }
}

// Reading the date before and after the calls lets the test pass even if midnight passes in
// between. now is never earlier than today's midnight value.
TEST(Dates, NowAndTodayFollowTheLocalClock)
{
    const QDate before = QDate::currentDate();
    const DateTimeValue today = dates::today();
    const DateTimeValue now = dates::now();
    const QDate after = QDate::currentDate();

    EXPECT_TRUE(dates::isWholeDay(today));
    EXPECT_TRUE(dates::toDate(today) == before || dates::toDate(today) == after);
    EXPECT_TRUE(dates::toDate(now) == before || dates::toDate(now) == after);
    EXPECT_GE(now, today);
}

TEST(Dates, FormatsTheTextForms)
{
    // 0.6 of a day is 14.4 hours, i.e. 14:24:00.
    const DateTimeValue afternoon = 39571.6;
    const DateTimeValue withMsecs = 39571.0 + msecs(9, 5, 7, 42) / MSecsPerDay;
    const DateTimeValue midnight = 39571.0;
    // Day 2 plus one second is 01.01.1900 00:00:01. It shows that formatDateAndTime leaves out the
    // time only at exact midnight.
    const DateTimeValue early = 2.0 + msecs(0, 0, 1) / MSecsPerDay;

    struct Case {
        const char* label;
        QString (*format)(DateTimeValue);
        DateTimeValue value;
        const char* expected;
    };
    const Case cases[] = {
        {"dd.mm.yyyy", dates::formatDdMmYyyy, afternoon, "03.05.2008"},
        {"dd.mm.yyyy nicht gefüllt", dates::formatDdMmYyyy, 0.0, "30.12.1899"},
        {"YYYYMMDD", dates::formatYyyymmdd, afternoon, "20080503"},
        {"hhnn", dates::formatHhnn, afternoon, "1424"},
        {"hhnn einstellig", dates::formatHhnn, withMsecs, "0905"},
        {"YYYYMMDDHHNNSS", dates::formatYyyymmddhhnnss, afternoon, "20080503142400"},
        {"YYYYMMDDHHNNSS Sekunden", dates::formatYyyymmddhhnnss, withMsecs, "20080503090507"},
        {"Handle-Zeit", dates::formatHandleTime, afternoon, "20080503_142400000"},
        {"Handle-Zeit Millisekunden", dates::formatHandleTime, withMsecs, "20080503_090507042"},
        {"Datum und Zeit", dates::formatDateAndTime, afternoon, "03.05.2008 14:24:00"},
        {"Datum um Mitternacht ohne Zeit", dates::formatDateAndTime, midnight, "03.05.2008"},
        {"Datum eine Sekunde nach Mitternacht", dates::formatDateAndTime, early, "01.01.1900 00:00:01"},
    };
    // Expected texts go through fromUtf8 so they compare as QString.
    for (const Case& c : cases)
        EXPECT_EQ(c.format(c.value), QString::fromUtf8(c.expected)) << c.label;
}

TEST(Dates, ParsesOnlyValidDates)
{
    struct Case {
        bool (*parse)(const QString&, DateTimeValue*);
        const char* text;
        bool ok;
        DateTimeValue value;
    };
    const Case cases[] = {
        {dates::parseDdMmYyyy, "03.05.2008", true, 39571.0},
        {dates::parseDdMmYyyy, "3.5.2008", true, 39571.0},
        {dates::parseDdMmYyyy, "29.02.2024", true, 45351.0},
        {dates::parseDdMmYyyy, "30.12.1899", true, 0.0},
        {dates::parseDdMmYyyy, "31.02.2024", false, 0},
        {dates::parseDdMmYyyy, "29.02.2023", false, 0},
        {dates::parseDdMmYyyy, "00.05.2008", false, 0},
        {dates::parseDdMmYyyy, "03.13.2008", false, 0},
        {dates::parseDdMmYyyy, "03.05.08", false, 0},
        {dates::parseDdMmYyyy, "003.05.2008", false, 0},
        {dates::parseDdMmYyyy, "03-05-2008", false, 0},
        {dates::parseDdMmYyyy, " 03.05.2008", false, 0},
        {dates::parseDdMmYyyy, "03.05.2008 ", false, 0},
        {dates::parseDdMmYyyy, "03.05.2008 14:24", false, 0},
        {dates::parseDdMmYyyy, "20080503", false, 0},
        {dates::parseDdMmYyyy, "", false, 0},
        {dates::parseDdMmYyyy, "０3.05.2008", false, 0},
        {dates::parseYyyymmdd, "20080503", true, 39571.0},
        {dates::parseYyyymmdd, "20240229", true, 45351.0},
        {dates::parseYyyymmdd, "20230229", false, 0},
        {dates::parseYyyymmdd, "20081301", false, 0},
        {dates::parseYyyymmdd, "2008053", false, 0},
        {dates::parseYyyymmdd, "200805031", false, 0},
        {dates::parseYyyymmdd, "2008-05-03", false, 0},
        {dates::parseYyyymmdd, "2008O503", false, 0},
        {dates::parseYyyymmdd, "03.05.2008", false, 0},
        {dates::parseYyyymmdd, "", false, 0},
    };
    // Any other value written into out on failure would differ from this one and be caught.
    const DateTimeValue untouched = 12345.5;
    for (const Case& c : cases) {
        DateTimeValue out = untouched;
        const QString text = QString::fromUtf8(c.text);
        // ASSERT stops at the first wrong result flag, because then the value check would be
        // meaningless.
        ASSERT_EQ(c.parse(text, &out), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(out, c.ok ? c.value : untouched) << "'" << c.text << "'";
    }
}
