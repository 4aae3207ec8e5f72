#include "core/Money.h"

#include <cmath>
#include <limits>

namespace norvex::money {

qint64 roundHalfEven(double value)
{
    // nearbyint follows the current rounding mode, which is round to
    // nearest, ties to even, unless someone changed it on purpose.
    const double rounded = std::nearbyint(value);
    // Beyond the range of qint64 the conversion is undefined; a value out
    // there (an amount of 1e308 in an invoice file) becomes the nearest end
    // of the range, which every caller's range check refuses.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (rounded >= limit)
        return std::numeric_limits<qint64>::max();
    if (!(rounded > -limit)) // also NaN
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(rounded);
}

qint64 toCents(double euros)
{
    return roundHalfEven(euros * 100.0);
}

qint64 commercialCents(double euros)
{
    const double magnitude = std::fabs(euros);
    // Far beyond any real amount the third decimal no longer exists in a
    // double, and the steps below would leave the range of qint64.
    if (!(magnitude < 1e15))
        return toCents(euros);
    // The third decimal of the amount rounded to three places decides; a
    // stored 2.005 (slightly below) thereby still counts as ...5.
    const qint64 decisionDigit = roundHalfEven(magnitude * 1000.0) - 10 * roundHalfEven(magnitude * 100.0);
    if (decisionDigit < 5)
        return roundHalfEven(euros * 100.0);
    const qint64 cents = static_cast<qint64>(std::trunc(magnitude * 100.0)) + 1;
    return euros < 0 ? -cents : cents;
}

double RoundCent(double euros)
{
    return static_cast<double>(commercialCents(euros)) / 100.0;
}

} // namespace norvex::money
