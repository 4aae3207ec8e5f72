/*
 * Checks the money helpers. roundHalfEven rounds a double to a whole qint64 with ties to even.
 * toCents converts euros to cents with the same tie rule. commercialCents and RoundCent round ties
 * up, judged on three decimals. Every conversion saturates at the qint64 limits instead of
 * overflowing.
 */
#include <gtest/gtest.h>

#include "core/Money.h"

#include <limits>

using namespace norvex;

TEST(Money, RoundHalfEvenSendsTiesToTheEvenNeighbour)
{
    struct Case {
        double value;
        qint64 expected;
    };
    // Only exact halves are ties: 2.5 goes to 2, 3.5 to 4, -2.5 to -2, while 2.4999 and 2.5001
    // round normally. 1e12 + 0.5 is exactly representable as a double, so it is a real tie and
    // goes to the even 1000000000000.
    const Case cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-2.5, -2}, {-3.5, -4},
        {2.4999, 2}, {2.5001, 3}, {-2.6, -3}, {0.0, 0}, {1e12 + 0.5, 1000000000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(money::roundHalfEven(c.value), c.expected) << "Wert " << c.value;
}

TEST(Money, RoundHalfEvenStopsAtTheEndsOfTheRange)
{
    // An amount such as 1e308 read from a file must not wrap round to a
    // number of the other sign.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    EXPECT_EQ(money::roundHalfEven(1e308), max);
    // 9.3e18 lies above the qint64 maximum of about 9.223e18, so it saturates.
    EXPECT_EQ(money::roundHalfEven(9.3e18), max);
    EXPECT_EQ(money::roundHalfEven(-1e308), min);
    EXPECT_EQ(money::toCents(1e300), max);
    EXPECT_EQ(money::toCents(-1e300), min);
    // 9.2e18 lies just inside the range and must convert to the same value a plain cast gives.
    EXPECT_EQ(money::roundHalfEven(9.2e18), qint64(9.2e18));
    EXPECT_EQ(money::commercialCents(1e300), max);
    EXPECT_EQ(money::commercialCents(-1e300), min);
}

TEST(Money, ToCentsRoundsTiesToEven)
{
    // Amounts whose hundredfold is an exact tie in binary.
    struct Case {
        double euros;
        qint64 cents;
    };
    // These hundredfolds are exact halves: 0.125 gives 12.5, which becomes 12, and 0.375 gives
    // 37.5, which becomes 38. 12.34 is not exact in binary but must still give 1234.
    const Case cases[] = {
        {0.125, 12}, {0.375, 38}, {0.625, 62}, {0.875, 88}, {-0.125, -12}, {-0.375, -38},
        {12.34, 1234}, {-7.5, -750}, {0.0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(money::toCents(c.euros), c.cents) << "Betrag " << c.euros;
}

TEST(Money, CommercialRoundingDecidesOnTheThirdDecimal)
{
    struct Case {
        const char* label;
        double euros;
        qint64 cents;
    };
    // The expectations fit rounding to three decimals first and then rounding ties away from zero.
    // 1.2449 becomes 1.245 and then 125. 2.005, stored slightly below, becomes 2.005 and then 201.
    // -2.345 becomes -235, while 1.244 stays at 124.
    const Case cases[] = {
        {"0,35 x 1,5 liegt knapp unter 0,525", 0.35 * 1.5, 53},
        {"1,2449 ergibt auf drei Stellen 1,245", 1.2449, 125},
        {"0,125 exakt", 0.125, 13},
        {"0,375 exakt", 0.375, 38},
        {"1,234 abrunden", 1.234, 123},
        {"-2,345 negativ", -2.345, -235},
        {"2,005 liegt knapp unter", 2.005, 201},
        {"1,244 abrunden", 1.244, 124},
        {"-1,244 negativ abrunden", -1.244, -124},
        {"0 bleibt 0", 0.0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(money::commercialCents(c.euros), c.cents) << c.label;
        // RoundCent must give the same cents as commercialCents, only as a double in euros.
        EXPECT_EQ(money::RoundCent(c.euros), static_cast<double>(c.cents) / 100.0) << c.label;
    }
}

TEST(Money, CommercialAndBankersRoundingDifferOnTies)
{
    // The same amounts, two rules: the billing field rounds ties to even,
    // the position amount rounds them up.
    EXPECT_EQ(money::toCents(0.125), 12);
    // The same 0.125 yields 12 cents with ties to even and 13 cents with commercial rounding.
    EXPECT_EQ(money::commercialCents(0.125), 13);
    EXPECT_EQ(money::toCents(0.625), 62);
    EXPECT_EQ(money::commercialCents(0.625), 63);
}
