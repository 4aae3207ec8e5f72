#include "core/Money.h"

#include <cmath>

namespace norvex::money {

qint64 roundHalfEven(double value)
{
    // nearbyint follows the current rounding mode, which is round to
    // nearest, ties to even, unless someone changed it on purpose.
    return static_cast<qint64>(std::nearbyint(value));
}

qint64 toCents(double euros)
{
    return roundHalfEven(euros * 100.0);
}

qint64 commercialCents(double euros)
{
    const double magnitude = std::fabs(euros);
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
