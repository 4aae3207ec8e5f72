/*
 * Text handlers for date and currency fields, attached to a schema field by its name. A handler
 * shows a record's value through GetText and writes typed input into the table's current row
 * through SetText. TWaehrungFieldOptimiser::Parse turns currency text into whole cents.
 * TEuroFieldOptimiser keeps the value as a double amount, reads input with its m_parser member and
 * stores the cents divided by 100. A blank input stores null in currency fields and 0 in date
 * fields.
 */
#include "entry/FieldOptimiser.h"

#include "core/Error.h"
#include "core/Text.h"
#include "platform/Conversions.h"

#include <QLocale>

#include <cmath>
#include <limits>
#include <optional>

namespace norvex {

namespace {

// Finds the field `name` in `schema` or in any schema nested in it.
FieldDef* findField(TableSchema& schema, const QString& name)
{
    // The schema's own fields are searched first, then the nested schemas depth-first in field
    // order; the first match wins.
    const int idx = schema.indexOf(name);
    if (idx >= 0)
        return &schema.field(idx);
    for (int i = 0; i < schema.count(); ++i) {
        FieldDef& f = schema.field(i);
        if (f.type == FieldType::Nested && f.nested) {
            if (FieldDef* found = findField(*f.nested, name))
                return found;
        }
    }
    return nullptr;
}

// A decimal integer of ASCII digits with an optional sign in front, within
// the range of a cents field; false for anything else.
bool readInteger(const QString& text, qint64* out)
{
    const bool signed_ = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'));
    const QString digits = signed_ ? text.mid(1) : text;
    // At most ten digits keeps toLongLong from overflowing before the qint32 limit is checked; a
    // '+' is dropped.
    if (digits.size() > 10 || !text::isDigits(digits))
        return false;
    const qint64 value = digits.toLongLong();
    if (value > std::numeric_limits<qint32>::max())
        return false;
    *out = text.startsWith(QLatin1Char('-')) ? -value : value;
    return true;
}

} // namespace

void TFieldOptimiser::Attach(TableSchema& schema, const QString& name, std::shared_ptr<const TFieldOptimiser> optimiser)
{
    FieldDef* f = findField(schema, name);
    if (!f)
        throw Error(QStringLiteral("Feld '%1' nicht gefunden").arg(name));
    // Replaces any handler the field had before.
    f->textHandler = std::move(optimiser);
}

// ---- dates

QString TDatumFieldOptimiser::GetText(const RecordRef& row, int field) const
{
    const QVariant v = row.value(field);
    if (v.isNull())
        return {};
    return DatumToStr(v.toDouble());
}

void TDatumFieldOptimiser::SetText(Table& table, int field, const QString& text) const
{
    const QString input = text.trimmed();
    DateTimeValue value = 0;
    if (!input.isEmpty()) {
        value = StrToBrevikDate(input);
        const QVariant old = table.current().value(field);
        if (!old.isNull()) {
            const double before = old.toDouble();
            // When a day is retyped, adding back the old value's fractional part keeps its clock.
            value += std::fabs(before - std::trunc(before)); // the time of day stays
        }
    }
    table.setValue(field, value);
}

// ---- currency

TWaehrungFieldOptimiser::TWaehrungFieldOptimiser(const QString& separators, const QString& currencyWords,
                                                 const QString& centWords)
    : m_separators(separators)
    , m_currencyWords(currencyWords.split(QLatin1Char(','), Qt::SkipEmptyParts))
    , m_centWords(centWords.split(QLatin1Char(','), Qt::SkipEmptyParts))
{
}

QString TWaehrungFieldOptimiser::Format(qint64 cents) const
{
    // German separators whatever the machine's locale: the same input must
    // show the same everywhere.
    static const QLocale german(QLocale::German, QLocale::Germany);
    // The first currency word is the symbol; with no words the text starts with a blank. For
    // example, 123456 cents with "EUR" show as "EUR 1.234,56 " with a trailing blank.
    const QString symbol = m_currencyWords.isEmpty() ? QString() : m_currencyWords.first();
    return symbol + QLatin1Char(' ') + german.toString(double(cents) / 100.0, 'f', 2) + QLatin1Char(' ');
}

QString TWaehrungFieldOptimiser::GetText(const RecordRef& row, int field) const
{
    const QVariant v = row.value(field);
    if (v.isNull())
        return {};
    return Format(v.toLongLong());
}

std::optional<qint64> TWaehrungFieldOptimiser::Parse(const QString& text) const
{
    auto fail = [&]() {
        return Error(QLatin1Char('"') + text + QStringLiteral("\" ist kein gültiger Ausdruck für die Währung.")
                     + QLatin1Char('\r') + QStringLiteral("Beispiele: €10.15 10EUR 123ct 10,34 eur"));
    };
    // Words are matched on upper-cased text, so case in the input does not matter.
    QString u = text.trimmed().toUpper();
    if (u.isEmpty())
        return std::nullopt;

    // A cent word makes the rest a whole count of cents ("123ct" gives 123); only the first cent
    // word found is removed.
    for (const QString& word : m_centWords) {
        const qsizetype at = u.indexOf(word.toUpper());
        if (at < 0)
            continue;
        u.remove(at, word.size());
        qint64 cents = 0;
        if (!readInteger(u.trimmed(), &cents))
            throw fail();
        return cents;
    }

    // Only the first currency word found is removed, wherever it stands, so "€10.15" and "10EUR"
    // both leave just the number.
    for (const QString& word : m_currencyWords) {
        const qsizetype at = u.indexOf(word.toUpper());
        if (at >= 0) {
            u.remove(at, word.size());
            break;
        }
    }
    u = u.trimmed();

    QString euroPart = u;
    QString centPart;
    bool hasCents = false;
    // The first separator of the list that occurs in the text is the decimal one. With ",." for
    // example, "1.234,5" splits at the comma and drops the point, giving 1234 and "5".
    for (qsizetype i = 0; i < m_separators.size(); ++i) {
        const qsizetype at = u.indexOf(m_separators.at(i));
        if (at < 0)
            continue;
        euroPart = u.left(at);
        centPart = u.mid(at + 1, 255);
        hasCents = true;
        // Later separators of the list are thousands separators here.
        for (qsizetype j = i + 1; j < m_separators.size(); ++j)
            euroPart.remove(m_separators.at(j));
        break;
    }

    qint64 euros = 0;
    if (!readInteger(euroPart.trimmed(), &euros))
        throw fail();
    // Beyond this the cents do not fit the field.
    if (std::llabs(euros) > std::numeric_limits<qint32>::max() / 100)
        throw fail();
    if (!hasCents)
        return euros * 100;
    // One cent digit means tenths, so "10,5" is 1050 cents.
    if (centPart.size() == 1)
        centPart += QLatin1Char('0');
    qint64 cents = 0;
    if (centPart.size() != 2 || !text::isDigits(centPart) || !readInteger(centPart, &cents))
        throw fail();
    // The sign is taken from the text, so "-0,50" also gives -50. For "-10,34" the result is -1000
    // - 34 = -1034.
    const qint64 value = euroPart.trimmed().startsWith(QLatin1Char('-')) ? euros * 100 - cents : euros * 100 + cents;
    if (std::llabs(value) > std::numeric_limits<qint32>::max())
        throw fail();
    return value;
}

void TWaehrungFieldOptimiser::SetText(Table& table, int field, const QString& text) const
{
    const std::optional<qint64> cents = Parse(text);
    table.setValue(field, cents ? QVariant(*cents) : QVariant());
}

// ---- euro amounts

TEuroFieldOptimiser::TEuroFieldOptimiser(bool mitSymbol)
    : m_mitSymbol(mitSymbol)
{
}

QString TEuroFieldOptimiser::GetText(const RecordRef& row, int field) const
{
    // Unlike Format, there is no group separator, so 1234.5 shows as "1234,50".
    static const QLocale german = [] {
        QLocale l(QLocale::German, QLocale::Germany);
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        return l;
    }();
    const QVariant v = row.value(field);
    if (v.isNull())
        return {};
    const QString amount = german.toString(v.toDouble(), 'f', 2);
    return m_mitSymbol ? QStringLiteral("€ ") + amount : amount;
}

void TEuroFieldOptimiser::SetText(Table& table, int field, const QString& text) const
{
    // Parse throws on invalid input before setValue runs, so the field keeps its old value.
    const std::optional<qint64> cents = m_parser.Parse(text);
    table.setValue(field, cents ? QVariant(double(*cents) / 100.0) : QVariant());
}

} // namespace norvex
