#pragma once

#include "core/Dates.h"

#include <QDate>
#include <QString>

namespace norvex {

// Reads a date as users type it: "1.2.08", "01.02.2008", "5.3." or "5.3"
// (no year: the next such day from `today` on), "0102" (day and month of the
// current year), "010208", "01022008". Two-digit years fall into 2000–2099.
// Returns the whole day; throws norvex::Error with the message for the user
// ("\"<input>\" kann nicht in ein Datum konvertiert werden.").
DateTimeValue StrToBrevikDate(const QString& text, const QDate& today = QDate::currentDate());

// "dd.mm.yyyy" of the value's day; empty when the value is not above 1.
QString DatumToStr(DateTimeValue value);

} // namespace norvex
