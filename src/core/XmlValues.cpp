/*
 * Turns the texts of XML files into typed field values and stores the rows read into tables.
 * readRootElement goes first on a fresh reader and refuses unsupported character sets.
 * parseFieldValue is the general text path, and parsePlainValue is a byte-level path for the
 * writers' own forms; both accept the same two day layouts. Rows are gathered in LoadedRow with
 * their nested rows, then storeRow adds them depth-first, opening a bulk load on each child table.
 * Every failure is thrown through failAt with the file name and line.
 */
#include "core/XmlValues.h"

#include "core/Error.h"

#include <QStringConverter>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cctype>
#include <cmath>
#include <optional>

namespace norvex::xmlvalues {

void failAt(const QString& fileName, qint64 line, const QString& what)
{
    throw Error(QStringLiteral("Datei %1, Zeile %2: %3").arg(fileName, QString::number(line), what));
}

void checkXml(const QXmlStreamReader& xml, const QString& fileName)
{
    if (!xml.hasError())
        return;
    // A truncated document gets its own message; failAt never returns, so the second call runs
    // only for other errors.
    if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        failAt(fileName, xml.lineNumber(), QStringLiteral("unvollständiges XML (%1)").arg(xml.errorString()));
    failAt(fileName, xml.lineNumber(), QStringLiteral("fehlerhaftes XML (%1)").arg(xml.errorString()));
}

bool readRootElement(QXmlStreamReader& xml, QByteArrayView bytes, const QString& fileName)
{
    // Line 1 also for a byte order mark, before the reader has counted any.
    auto refuse = [&](const QString& name) {
        failAt(fileName, std::max<qint64>(1, xml.lineNumber()),
               QStringLiteral("Zeichensatz '%1' wird nicht unterstützt (nur UTF-8 oder ISO-8859-1)").arg(name));
    };
    // A byte order mark or the zero bytes around the first "<" tell UTF-16
    // and UTF-32 before any declaration; the stream reader decodes by them.
    const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes, u'<');
    // Only a detected encoding other than UTF-8 is refused here; when nothing is detected the
    // declaration decides.
    if (marked && *marked != QStringConverter::Utf8)
        refuse(QString::fromLatin1(QStringConverter::nameForEncoding(*marked)));
    // The declaration's name can be read only while the reader stands on it.
    if (xml.readNext() == QXmlStreamReader::StartDocument) {
        const QStringView declared = xml.documentEncoding();
        if (!declared.isEmpty()) {
            const std::optional<QStringConverter::Encoding> encoding =
                QStringConverter::encodingForName(declared.toString().toLatin1().constData());
            if (encoding != QStringConverter::Utf8 && encoding != QStringConverter::Latin1)
                refuse(declared.toString());
        }
    } else if (xml.isStartElement()) {
        return true;
    }
    // From the declaration, or any other leading token such as a comment, the reader moves on to
    // the first start element; this is false at the end of the document or on an error.
    return xml.readNextStartElement();
}

bool sameName(QStringView a, QStringView b)
{
    // Case is folded character by character, so names of different length
    // never match; most names compared differ in length.
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isDigits(QStringView s)
{
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return !s.isEmpty();
}

QDate parseDay(QStringView s)
{
    // Range checks are left to QDate: "20141305" yields an invalid date.
    if (s.size() == 8 && isDigits(s))
        return QDate(s.mid(0, 4).toInt(), s.mid(4, 2).toInt(), s.mid(6, 2).toInt());
    if (s.size() == 10 && s[4] == QLatin1Char('-') && s[7] == QLatin1Char('-') && isDigits(s.mid(0, 4))
        && isDigits(s.mid(5, 2)) && isDigits(s.mid(8, 2)))
        return QDate(s.mid(0, 4).toInt(), s.mid(5, 2).toInt(), s.mid(8, 2).toInt());
    return {};
}

QTime parseClock(QStringView s)
{
    // The first five characters must be "HH:MM"; hours above 23 or minutes above 59 make the final
    // QTime invalid.
    if (s.size() < 5 || s[2] != QLatin1Char(':') || !isDigits(s.mid(0, 2)) || !isDigits(s.mid(3, 2)))
        return {};
    int seconds = 0;
    int msecs = 0;
    QStringView rest = s.mid(5);
    if (!rest.isEmpty()) {
        if (rest.size() < 3 || rest[0] != QLatin1Char(':') || !isDigits(rest.mid(1, 2)))
            return {};
        seconds = rest.mid(1, 2).toInt();
        rest = rest.mid(3);
        if (!rest.isEmpty()) {
            // The point is optional, so "12:30:05123" gives 123 ms just as "12:30:05.123" does; at
            // least one fraction digit must follow.
            if (rest[0] == QLatin1Char('.'))
                rest = rest.mid(1);
            if (!isDigits(rest))
                return {};
            // Digits of a decimal fraction: "5" is 500 ms, "123456" is 123 ms.
            const QString three = rest.left(3).toString().leftJustified(3, QLatin1Char('0'));
            msecs = three.toInt();
        }
    }
    return QTime(s.mid(0, 2).toInt(), s.mid(3, 2).toInt(), seconds, msecs);
}

bool parseDateValue(FieldType type, QStringView text, DateTimeValue* out)
{
    if (type == FieldType::Time) {
        const QTime t = parseClock(text);
        if (!t.isValid())
            return false;
        *out = dates::fromDateTime(dates::epoch(), t);
        return true;
    }
    // The first 'T' splits day from clock; without a 'T' the whole text must be a day and the
    // clock is midnight.
    const qsizetype sep = text.indexOf(QLatin1Char('T'));
    const QDate day = parseDay(sep < 0 ? text : text.left(sep));
    if (!day.isValid())
        return false;
    QTime clock(0, 0);
    if (sep >= 0) {
        clock = parseClock(text.mid(sep + 1));
        if (!clock.isValid())
            return false;
    }
    *out = type == FieldType::Date ? dates::fromDate(day) : dates::fromDateTime(day, clock);
    return true;
}

QVariant parseFieldValue(const FieldDef& field, QStringView raw, ValueForm form, const QString& fileName,
                         qint64 line)
{
    // Text fields keep surrounding blanks, and an empty text stays an empty string rather than
    // null.
    if (field.type == FieldType::String || field.type == FieldType::WideString)
        return raw.toString();
    const QStringView text = raw.trimmed();
    if (text.isEmpty())
        return {};
    // The message fills %1 with the untrimmed text and %2 with the field name.
    auto fail = [&](const QString& what) { failAt(fileName, line, what.arg(raw, field.name)); };
    bool ok = false;
    switch (field.type) {
    case FieldType::Integer: {
        const qint64 v = text.toLongLong(&ok);
        if (!ok)
            fail(QStringLiteral("ungültige Zahl '%1' in Feld %2"));
        return v;
    }
    case FieldType::Float:
    case FieldType::Money:
    case FieldType::Fixed: {
        // A decimal comma (files converted for other readers); a text with
        // both marks is ambiguous.
        double v = 0;
        // For example, "12,50" in a record reads as 12.5, while "1.234,50" keeps its comma and
        // fails to parse.
        if (form == ValueForm::Record && text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('.'))) {
            QString number = text.toString();
            number.replace(QLatin1Char(','), QLatin1Char('.'));
            v = number.toDouble(&ok);
        } else {
            v = text.toDouble(&ok);
        }
        if (!ok || !std::isfinite(v))
            fail(QStringLiteral("ungültige Zahl '%1' in Feld %2"));
        return v;
    }
    case FieldType::Boolean: {
        const bool record = form == ValueForm::Record;
        // "1" and "0" are accepted in both forms, and case does not matter.
        if (sameName(text, u"TRUE") || text == u"1" || (record && sameName(text, u"T")))
            return true;
        if (sameName(text, u"FALSE") || text == u"0" || (record && sameName(text, u"F")))
            return false;
        fail(QStringLiteral("ungültiger Wahrheitswert '%1' in Feld %2"));
        // fail always throws; this return only satisfies the compiler.
        return {};
    }
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: {
        DateTimeValue v = 0;
        if (!parseDateValue(field.type, text, &v))
            fail(field.type == FieldType::Time ? QStringLiteral("ungültige Uhrzeit '%1' in Feld %2")
                                               : QStringLiteral("ungültiges Datum '%1' in Feld %2"));
        return v;
    }
    case FieldType::Binary: {
        const QByteArray hex = text.toLatin1();
        // Each byte takes two hex digits, so an odd length or any non-hex character refuses the
        // whole value.
        bool valid = hex.size() % 2 == 0;
        for (char c : hex)
            valid = valid && std::isxdigit(static_cast<unsigned char>(c));
        if (!valid)
            failAt(fileName, line, QStringLiteral("ungültige Hexadezimaldaten in Feld %1").arg(field.name));
        return QByteArray::fromHex(hex);
    }
    case FieldType::String:
    case FieldType::WideString:
    case FieldType::Nested:
        break;
    }
    // Nested fields yield null.
    return {};
}

namespace {

// Digits only, at least one.
bool digitsOnly(const char* s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
    }
    return n > 0;
}

int number(const char* s, size_t n)
{
    int v = 0;
    for (size_t i = 0; i < n; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

} // namespace

bool parsePlainValue(const FieldDef& field, const char* text, QVariant* out)
{
    const size_t n = std::strlen(text);
    // Only a single leading '-' is split off; a '+' makes every type fail here.
    const char* digits = text[0] == '-' ? text + 1 : text;
    const size_t nDigits = n - size_t(digits - text);
    switch (field.type) {
    case FieldType::Integer: {
        // Eighteen digits at most keeps the accumulation below the qint64 limit; longer texts are
        // left to parseFieldValue.
        if (nDigits > 18 || !digitsOnly(digits, nDigits))
            return false;
        qint64 v = 0;
        for (size_t i = 0; i < nDigits; ++i)
            v = v * 10 + (digits[i] - '0');
        *out = digits == text ? v : -v;
        return true;
    }
    case FieldType::Float:
    case FieldType::Money:
    case FieldType::Fixed: {
        // Digits with at most one point between digits; both readers round
        // the decimal text correctly to the nearest double.
        const char* point = static_cast<const char*>(std::memchr(digits, '.', nDigits));
        const size_t whole = point ? size_t(point - digits) : nDigits;
        if (nDigits > 30 || !digitsOnly(digits, whole)
            || (point && !digitsOnly(point + 1, nDigits - whole - 1)))
            return false;
        double v = 0;
        // from_chars reads the sign as well and must consume every byte.
        const auto r = std::from_chars(text, text + n, v);
        if (r.ec != std::errc() || r.ptr != text + n)
            return false;
        *out = v;
        return true;
    }
    // Same two layouts as parseDay; Time fields fall through to the default case and return false.
    case FieldType::Date:
    case FieldType::DateTime: {
        QDate day;
        if (n == 8 && digitsOnly(text, 8))
            day = QDate(number(text, 4), number(text + 4, 2), number(text + 6, 2));
        else if (n == 10 && text[4] == '-' && text[7] == '-' && digitsOnly(text, 4) && digitsOnly(text + 5, 2)
                 && digitsOnly(text + 8, 2))
            day = QDate(number(text, 4), number(text + 5, 2), number(text + 8, 2));
        if (!day.isValid())
            return false;
        *out = field.type == FieldType::Date ? dates::fromDate(day) : dates::fromDateTime(day, QTime(0, 0));
        return true;
    }
    default:
        return false;
    }
}

std::vector<LoadedRow>& LoadedRow::childRows(int field)
{
    // A linear search; the first request creates the entry, so children keep the order in which
    // their fields first appear.
    for (auto& entry : children) {
        if (entry.first == field)
            return entry.second;
    }
    children.emplace_back(field, std::vector<LoadedRow>());
    return children.back().second;
}

void storeRow(Table& table, LoadedRow& row)
{
    // The values are moved out, so a row can be stored only once.
    table.addLoadedRow(std::move(row.values));
    for (auto& [field, rows] : row.children) {
        // Each nested field's rows go into its own child table inside that table's bulk load, one
        // level at a time.
        Table* child = table.loadedChild(field);
        child->beginBulkLoad();
        for (LoadedRow& childRow : rows)
            storeRow(*child, childRow);
        child->endBulkLoad();
    }
}

} // namespace norvex::xmlvalues
