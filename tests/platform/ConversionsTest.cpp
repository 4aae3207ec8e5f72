/*
 * Checks that StrToBrevikDate turns day-first text into a whole-day value that depends on a given
 * "today", and otherwise throws a message quoting the trimmed input. It also checks that
 * DatumToStr turns a day value into dd.MM.yyyy text, or into empty text. Results are compared
 * through dates::toDate, and errors are captured with errorOf.
 */
#include "platform/Conversions.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

using testing::errorOf;

// Every case fixes "today" in March 2026, so the year rule never depends on the real clock.
QDate march(int day)
{
    return QDate(2026, 3, day);
}

TEST(StrToBrevikDate, ShortFormsAndTheYearRule)
{
    // Each case holds the input, the day taken as today, and the expected date; an invalid QDate
    // marks an input that must be refused.
    const struct {
        const char* input;
        QDate today;
        QDate expected;
    } cases[] = {
        {"1.2.08", march(4), QDate(2008, 2, 1)},
        {"01.02.2008", march(4), QDate(2008, 2, 1)},
        {" 01022008 ", march(4), QDate(2008, 2, 1)},
        {"010208", march(4), QDate(2008, 2, 1)},
        {"0102", march(4), QDate(2026, 2, 1)}, // the current year, even when past
        {"1.2.1999", march(4), QDate(1999, 2, 1)},
        {"1.2.99", march(4), QDate(2099, 2, 1)},
        // Without a year: today or the next such day ahead.
        {"5.3.", march(4), QDate(2026, 3, 5)},
        {"5.3", march(4), QDate(2026, 3, 5)},
        {"5.3.", march(5), QDate(2026, 3, 5)},
        {"5.3.", march(6), QDate(2027, 3, 5)},
        {"5.3", march(6), QDate(2027, 3, 5)},
        {"1.2.", march(6), QDate(2027, 2, 1)},
        {"29.2.", march(6), QDate()}, // 2027 has no 29 February
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " on " + c.today.toString(Qt::ISODate).toStdString());
        if (c.expected.isValid()) {
            EXPECT_EQ(dates::toDate(StrToBrevikDate(QString::fromLatin1(c.input), c.today)), c.expected);
            EXPECT_TRUE(dates::isWholeDay(StrToBrevikDate(QString::fromLatin1(c.input), c.today)));
        } else {
            EXPECT_EQ(errorOf([&] { StrToBrevikDate(QString::fromLatin1(c.input), c.today); }),
                      std::string("\"") + c.input + "\" kann nicht in ein Datum konvertiert werden.");
        }
    }
}

TEST(StrToBrevikDate, RefusesWithTheMessageNamingTheTrimmedInput)
{
    // Two spaces are put before each input, yet the message must quote it without them.
    for (const char* input : {"12345", "1.x.2008", "31.2.2008", "1.", "", "ab12", "1.2.x", "-1.2.08"}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(errorOf([&] { StrToBrevikDate(QStringLiteral("  ") + QString::fromLatin1(input), march(4)); }),
                  std::string("\"") + input + "\" kann nicht in ein Datum konvertiert werden.");
    }
}

TEST(DatumToStr, DayOfTheValueOrEmpty)
{
    // 0, 1 and negative values give empty text, while 1.5 still gives a day; 39571.6 drops its
    // fraction and gives 03.05.2008.
    EXPECT_EQ(DatumToStr(0), QString());
    EXPECT_EQ(DatumToStr(1), QString());
    EXPECT_EQ(DatumToStr(-5), QString());
    EXPECT_EQ(DatumToStr(39571.6), QStringLiteral("03.05.2008"));
    EXPECT_EQ(DatumToStr(1.5), QStringLiteral("31.12.1899"));
}

} // namespace
} // namespace norvex
