/*
 * Formats a field's value through a number or date-time pattern and turns typed text back into a
 * stored value. GetText chooses by the field's type: numeric fields go through FormatFloat, date
 * and time fields through FormatDateTime, and any other type, or any field when the display
 * pattern is empty, uses the row's own text. SetText stores through table.setValue and throws
 * norvex::Error with a German message when the text does not parse.
 */
#include "core/DisplayFormat.h"

#include "core/Error.h"

#include <QLocale>

#include <cmath>

namespace norvex {

TDisplayFormat::TDisplayFormat(QString displayFormat, QString editFormat)
    : m_display(std::move(displayFormat))
    , m_edit(std::move(editFormat))
{
}

// Traced for "#,##0.00" and 1234.5: two '0' decimals and no '#', one whole '0', thousands on; the
// digits "1234.50" split into "1234" and "50", the grouping makes "1.234", and the result is
// "1.234,50".
QString TDisplayFormat::FormatFloat(const QString& pattern, double value)
{
    // Only the first section counts (positive;negative;zero).
    const QString p = pattern.section(QLatin1Char(';'), 0, 0);
    const int point = int(p.indexOf(QLatin1Char('.')));
    const QString whole = point < 0 ? p : p.left(point);
    const QString frac = point < 0 ? QString() : p.mid(point + 1);
    const int minDecimals = int(frac.count(QLatin1Char('0')));
    const int maxDecimals = minDecimals + int(frac.count(QLatin1Char('#')));
    const int minWhole = int(whole.count(QLatin1Char('0')));
    const bool thousands = whole.contains(QLatin1Char(','));

    // Rounding the absolute value here makes halves go away from zero before QString::number
    // prints the fixed digits; the sign is added back at the end.
    const double scale = std::pow(10.0, maxDecimals);
    const double rounded = std::round(std::fabs(value) * scale) / scale;
    QString digits = QString::number(rounded, 'f', maxDecimals);
    QString intPart = digits.section(QLatin1Char('.'), 0, 0);
    QString fracPart = maxDecimals > 0 ? digits.section(QLatin1Char('.'), 1, 1) : QString();
    // Trailing zeros beyond the '0' places belong to optional '#' places and are dropped.
    while (fracPart.size() > minDecimals && fracPart.endsWith(QLatin1Char('0')))
        fracPart.chop(1);
    // With no '0' before the point a zero whole part vanishes; if nothing at all remains, the
    // result falls back to "0".
    if (intPart == QLatin1String("0") && minWhole == 0)
        intPart.clear();
    while (intPart.size() < minWhole)
        intPart.prepend(QLatin1Char('0'));
    if (thousands) {
        for (int i = int(intPart.size()) - 3; i > 0; i -= 3)
            intPart.insert(i, QLatin1Char('.'));
    }
    QString out = intPart;
    if (!fracPart.isEmpty())
        out += QLatin1Char(',') + fracPart;
    if (out.isEmpty())
        out = QStringLiteral("0");
    // A value that rounds to zero gets no sign: -0.001 through "0.00" gives "0,00", not "-0,00".
    const bool negative = value < 0 && rounded != 0.0;
    return negative ? QLatin1Char('-') + out : out;
}

QString TDisplayFormat::FormatDateTime(const QString& pattern, DateTimeValue value)
{
    const QDateTime dt = dates::toDateTime(value);
    // Tokens are matched on the lowercased pattern, so "MM" and "mm" mean the same, while literal
    // characters are copied from the original pattern. Longer tokens are tried first, so "yyyy" is
    // not read as two "yy".
    const QString lower = pattern.toLower();
    QString out;
    bool afterHour = false;
    int i = 0;
    auto take = [&](const char* token) {
        const QLatin1String t(token);
        if (lower.mid(i, t.size()) != t)
            return false;
        i += int(t.size());
        return true;
    };
    while (i < lower.size()) {
        if (take("yyyy")) {
            out += dt.toString(QStringLiteral("yyyy"));
        } else if (take("yy")) {
            out += dt.toString(QStringLiteral("yy"));
        } else if (take("mm")) {
            out += dt.toString(afterHour ? QStringLiteral("mm") : QStringLiteral("MM"));
            afterHour = false;
        } else if (take("dd")) {
            out += dt.toString(QStringLiteral("dd"));
        } else if (take("hh")) {
            out += dt.toString(QStringLiteral("HH"));
            afterHour = true;
            // Leaves afterHour set for the next token, unlike the other branches, which clear it
            // after the if chain.
            continue;
        } else if (take("nn")) {
            out += dt.toString(QStringLiteral("mm"));
        } else if (take("ss")) {
            out += dt.toString(QStringLiteral("ss"));
        } else if (take("zzz")) {
            out += dt.toString(QStringLiteral("zzz"));
        } else {
            out += pattern.at(i++);
            continue; // a separator right after hh keeps "mm" the minutes
        }
        afterHour = false;
    }
    return out;
}

QString TDisplayFormat::GetText(const RecordRef& row, int field) const
{
    const QVariant v = row.value(field);
    // A null value shows as empty text whatever the field's type.
    if (v.isNull())
        return {};
    const FieldDef& def = row.table()->schema().field(field);
    switch (def.type) {
    case FieldType::Float:
    case FieldType::Money:
    case FieldType::Fixed:
        return m_display.isEmpty() ? row.text(def.name) : FormatFloat(m_display, v.toDouble());
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        return m_display.isEmpty() ? row.text(def.name) : FormatDateTime(m_display, v.toDouble());
    default:
        return row.text(def.name);
    }
}

void TDisplayFormat::SetText(Table& table, int field, const QString& text) const
{
    // Empty or whitespace-only text stores null; any other text is parsed in its trimmed form.
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        table.setValue(field, QVariant());
        return;
    }
    const FieldDef& def = table.schema().field(field);
    switch (def.type) {
    case FieldType::Float:
    case FieldType::Money:
    case FieldType::Fixed: {
        bool ok = false;
        // The German locale reads "1.234,5" as 1234.5.
        const double v = QLocale(QLocale::German, QLocale::Germany).toDouble(t, &ok);
        if (!ok)
            throw Error(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text));
        table.setValue(field, v);
        return;
    }
    case FieldType::Date:
    case FieldType::DateTime: {
        DateTimeValue v = 0;
        if (!dates::parseDdMmYyyy(t, &v))
            throw Error(QStringLiteral("'%1' ist kein gültiges Datum").arg(text));
        table.setValue(field, v);
        return;
    }
    default:
        // Other types, Time among them, store the text as typed, untrimmed.
        table.setValue(field, text);
    }
}

} // namespace norvex
