/*
 * Formats values into text with a printf-like directive scanner and provides a few small string
 * helpers. format walks the pattern once and copies plain characters. For each directive it reads
 * the flag, width and precision, takes the next argument in order, and turns it into text through
 * the integer, float or general helpers before padding it to the width. Number output passes
 * through withDecimalComma, so every point becomes a comma. Pattern and argument errors leave
 * through invalidFormat as a norvex::Error that carries the whole pattern.
 */
#include "core/Text.h"

#include "core/Error.h"

#include <QStringDecoder>

#include <cmath>

namespace norvex::text {

namespace {

[[noreturn]] void invalidFormat(const QString& pattern)
{
    throw Error(QStringLiteral("Format: ungültiges Format '%1'").arg(pattern));
}

// Decimal comma, no thousands separator; a value that rounds to zero loses
// its minus sign ("-0,00" never appears in a record).
QString withDecimalComma(QString number)
{
    // Only a leading minus is examined; the rest counts as zero when it holds nothing but '0' and
    // '.'. For example, "-0.00" becomes "0,00" while "-0.01" keeps its sign.
    if (number.startsWith(QLatin1Char('-'))) {
        bool allZero = true;
        for (qsizetype i = 1; i < number.size(); ++i) {
            const QChar c = number.at(i);
            if (c != QLatin1Char('0') && c != QLatin1Char('.')) {
                allZero = false;
                break;
            }
        }
        if (allZero)
            number.remove(0, 1);
    }
    number.replace(QLatin1Char('.'), QLatin1Char(','));
    return number;
}

// Minimum number of digits, the sign in front of the leading zeros.
QString withMinDigits(QString digits, bool negative, int precision)
{
    // The digits alone are padded before the sign is put in front, so 7, negative, at precision 5
    // gives "-00007". A precision of -1 (none given) or one shorter than the digits leaves them
    // unchanged.
    if (precision > digits.size())
        digits = digits.rightJustified(precision, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + digits : digits;
}

QString stripTrailingZeros(QString mantissa)
{
    // Without a point a trailing zero is a significant integer digit ("100"), so only texts with a
    // fraction are trimmed: "2.500" becomes "2.5" and "3.000" becomes "3".
    if (!mantissa.contains(QLatin1Char('.')))
        return mantissa;
    while (mantissa.endsWith(QLatin1Char('0')))
        mantissa.chop(1);
    if (mantissa.endsWith(QLatin1Char('.')))
        mantissa.chop(1);
    return mantissa;
}

// %g: the shortest form with the given significant digits; fixed notation as
// long as the integer digits fit into the precision and the value is at
// least 0.00001, otherwise "1,5E20" / "1E-7".
QString general(double value, int precision)
{
    // Precision 0, no precision (-1) or more than 15 all fall back to 15 significant digits.
    if (precision <= 0 || precision > 15)
        precision = 15;
    // Zero, infinities and NaN take Qt's own 'g' form; passing 0.0 for any zero turns a negative
    // zero into "0".
    if (value == 0.0 || !std::isfinite(value))
        return withDecimalComma(QString::number(value == 0.0 ? 0.0 : value, 'g', precision));
    // The exponent is read from the scientific form already rounded to the wanted digits, so a
    // rounding carry is counted: 9.99 at two digits is "1.0e+01", exponent 1.
    const QString scientific = QString::number(value, 'e', precision - 1);
    const qsizetype ePos = scientific.indexOf(QLatin1Char('e'));
    const int exponent = scientific.mid(ePos + 1).toInt();
    // For example, 1234.5 at precision 6 has exponent 3, so 6-1-3 = 2 decimals give "1234.50",
    // trimmed to "1234,5". 1.5e20 at precision 15 has exponent 20, which is not below 15, so it
    // becomes "1,5E20".
    if (exponent < precision && std::fabs(value) >= 0.00001) {
        const int decimals = std::max(0, precision - 1 - exponent);
        return withDecimalComma(stripTrailingZeros(QString::number(value, 'f', decimals)));
    }
    return withDecimalComma(stripTrailingZeros(scientific.left(ePos))) + QLatin1Char('E')
        + QString::number(exponent);
}

// A variant that does not convert to the number is reported as a pattern error, as in
// floatArgument.
qint64 integerArgument(const QVariant& arg, const QString& pattern)
{
    bool ok = false;
    const qint64 value = arg.toLongLong(&ok);
    if (!ok)
        invalidFormat(pattern);
    return value;
}

double floatArgument(const QVariant& arg, const QString& pattern)
{
    bool ok = false;
    const double value = arg.toDouble(&ok);
    if (!ok)
        invalidFormat(pattern);
    return value;
}

} // namespace

QString format(const QString& pattern, const QVariantList& args)
{
    QString result;
    result.reserve(pattern.size());
    qsizetype argIndex = 0;
    const qsizetype n = pattern.size();

    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%')) {
            result += c;
            continue;
        }
        // A '%' as the last character has no directive after it.
        if (++i >= n)
            invalidFormat(pattern);
        if (pattern.at(i) == QLatin1Char('%')) {
            result += QLatin1Char('%');
            continue;
        }

        // The parts are read in a fixed order ('-', width digits, '.', precision digits, type
        // letter); no other flag is known.
        bool leftJustify = false;
        if (pattern.at(i) == QLatin1Char('-')) {
            leftJustify = true;
            ++i;
        }
        int width = 0;
        while (i < n && pattern.at(i).unicode() >= '0' && pattern.at(i).unicode() <= '9')
            width = width * 10 + (pattern.at(i++).unicode() - '0');
        int precision = -1;
        if (i < n && pattern.at(i) == QLatin1Char('.')) {
            // A '.' without digits after it means precision 0.
            precision = 0;
            ++i;
            while (i < n && pattern.at(i).unicode() >= '0' && pattern.at(i).unicode() <= '9')
                precision = precision * 10 + (pattern.at(i++).unicode() - '0');
        }
        if (i >= n)
            invalidFormat(pattern);

        // Type letters are case-insensitive, so "%D" acts as "%d".
        const char16_t type = pattern.at(i).toLower().unicode();
        if (type != u'd' && type != u'u' && type != u'x' && type != u's' && type != u'f'
            && type != u'g')
            invalidFormat(pattern);
        // Arguments are used strictly in order, one per directive; surplus arguments are ignored.
        if (argIndex >= args.size())
            invalidFormat(pattern);
        const QVariant& arg = args.at(argIndex++);

        QString text;
        switch (type) {
        case u'd': {
            const qint64 v = integerArgument(arg, pattern);
            // Negating through the unsigned type gives the magnitude even of the smallest qint64,
            // whose negation does not fit the signed type.
            const quint64 magnitude = v < 0 ? 0 - static_cast<quint64>(v) : static_cast<quint64>(v);
            text = withMinDigits(QString::number(magnitude), v < 0, precision);
            break;
        }
        case u'u':
            // A negative argument is reinterpreted as its unsigned two's-complement value; -1
            // under %x gives "FFFFFFFFFFFFFFFF".
            text = withMinDigits(QString::number(static_cast<quint64>(integerArgument(arg, pattern))),
                                 false, precision);
            break;
        case u'x':
            text = withMinDigits(
                QString::number(static_cast<quint64>(integerArgument(arg, pattern)), 16).toUpper(),
                false, precision);
            break;
        case u's':
            text = arg.toString();
            if (precision >= 0)
                text.truncate(precision);
            break;
        case u'f':
            text = withDecimalComma(
                QString::number(floatArgument(arg, pattern), 'f', precision < 0 ? 2 : precision));
            break;
        case u'g':
            text = general(floatArgument(arg, pattern), precision);
            break;
        }

        // The width only pads; a longer text is never cut.
        if (text.size() < width)
            text = leftJustify ? text.leftJustified(width, QLatin1Char(' '))
                               : text.rightJustified(width, QLatin1Char(' '));
        result += text;
    }
    return result;
}

bool occursIn(const QString& value, const QString& listText)
{
    return !value.isEmpty() && listText.contains(value);
}

QString zeroPad(const QString& value, int width)
{
    return value.rightJustified(width, QLatin1Char('0'));
}

QString zeroPad(qint64 value, int width)
{
    // The sign counts towards the width and stays in front: -7 at width 4 is "-007".
    if (value >= 0)
        return zeroPad(QString::number(value), width);
    // Same unsigned negation as in %d, so the smallest qint64 keeps its digits; the width shrinks
    // by one for the sign.
    const quint64 magnitude = 0 - static_cast<quint64>(value);
    return QLatin1Char('-') + zeroPad(QString::number(magnitude), width - 1);
}

QString cut(const QString& value, int width)
{
    // The guard is needed because QString::left returns the whole text for a negative count.
    return width <= 0 ? QString() : value.left(width);
}

bool isDigits(const QString& value)
{
    if (value.isEmpty())
        return false;
    for (const QChar c : value) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    }
    return true;
}

QString fileText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // The Latin-1 fallback maps each byte to one character, so it accepts any bytes.
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

} // namespace norvex::text
