#pragma once

#include <QtGlobal>

namespace norvex::money {

// Rounds to the nearest whole number, ties to even (Delphi's Round).
qint64 roundHalfEven(double value);

// A euro amount as whole cents: value x 100 rounded, ties to even. Used for
// every money field copied into the billing records.
qint64 toCents(double euros);

// Commercial cent rounding: the decision digit is taken from the amount
// first rounded to three decimals, so 1.2449 gives 1.25 and 0.125 gives 0.13.
// One rule serves both the position amount of the billing records and the
// editor's cent rounding (RoundCent). Result in whole cents.
qint64 commercialCents(double euros);

// RoundCent: the same rule with the result as a euro amount with two decimals.
double RoundCent(double euros);

} // namespace norvex::money
