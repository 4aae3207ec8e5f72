/*
 * Turns a date typed by the user into a day value, and a day value back into text. StrToBrevikDate
 * splits the trimmed input either at dots or, without dots, by its length of four, six or eight
 * characters. It reads each part with readNumber, fills in a missing year from today, and leaves
 * impossible days to QDate. Every refusal throws the same localized error that names the input.
 */
#include "platform/Conversions.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/LocText.h"

namespace norvex {

namespace {

// A decimal number of digits only; false for anything else.
bool readNumber(const QString& text, int* out)
{
    // Nine digits at most keep toInt within int range: 999999999 fits, while a tenth digit could
    // overflow.
    if (text.size() > 9 || !text::isDigits(text))
        return false;
    *out = text.toInt();
    return true;
}

} // namespace

DateTimeValue StrToBrevikDate(const QString& text, const QDate& today)
{
    const QString input = text.trimmed();
    auto fail = [&]() {
        return Error(GetLocText(QStringLiteral("us004"),
                                QLatin1Char('"') + input + QStringLiteral("\" kann nicht in ein Datum konvertiert werden."),
                                QStringLiteral("StrToBrevikDate")));
    };

    QString dayText, monthText, yearText;
    bool hasYear = false;
    // With a dot, "5.3.08" gives day 5, month 3 and year "08". Both "5.3." and "5.3" have no year,
    // because the text after the second dot is empty or there is no second dot.
    const qsizetype a = input.indexOf(QLatin1Char('.'));
    if (a >= 0) {
        dayText = input.left(a);
        const qsizetype b = input.indexOf(QLatin1Char('.'), a + 1);
        if (b >= 0) {
            monthText = input.mid(a + 1, b - a - 1);
            yearText = input.mid(b + 1);
            hasYear = !yearText.isEmpty();
        } else {
            monthText = input.mid(a + 1);
            if (monthText.isEmpty())
                throw fail();
        }
    } else if (input.size() == 4) {
        dayText = input.left(2);
        monthText = input.mid(2, 2);
        // Four digits take today's year modulo 100, which the two-digit rule below turns back into
        // the full year.
        yearText = QString::number(today.year() % 100);
        hasYear = true;
    } else if (input.size() == 6) {
        dayText = input.left(2);
        monthText = input.mid(2, 2);
        yearText = input.mid(4, 2);
        hasYear = true;
    } else if (input.size() == 8) {
        dayText = input.left(2);
        monthText = input.mid(2, 2);
        yearText = input.mid(4, 4);
        hasYear = true;
    } else {
        throw fail();
    }

    int day = 0, month = 0, year = 0;
    if (!readNumber(dayText, &day) || !readNumber(monthText, &month) || (hasYear && !readNumber(yearText, &year)))
        throw fail();
    if (!hasYear) {
        // Today or the next such day ahead.
        year = today.year();
        // Without a year, a day before today moves to next year. With today on 10 June, "5.3" goes
        // to next year while "10.6" stays in this one.
        if (month < today.month() || (month == today.month() && day < today.day()))
            ++year;
    } else if (year <= 99) {
        // Any year up to 99 lands in 2000–2099, including an eight-character input whose year
        // reads "0050", which gives 2050.
        year += 2000;
    }
    const QDate date(year, month, day);
    // Range checks happen only here: QDate rejects day 0, month 13 or 31 April.
    if (!date.isValid())
        throw fail();
    return dates::fromDate(date);
}

QString DatumToStr(DateTimeValue value)
{
    // Written as a negated comparison, so any value that does not compare above 1 yields empty
    // text.
    if (!(value > 1))
        return {};
    return dates::formatDdMmYyyy(value);
}

} // namespace norvex
