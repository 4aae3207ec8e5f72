/*
 * Keeps the rows of one table in memory, with a cursor over a filtered, sorted view, an edit
 * buffer and a per-row change log. m_rows owns the rows in physical order; m_view holds pointers
 * to the rows that pass the filter, in sort order, and m_cursor indexes m_view. append, insert and
 * edit open a buffer, setValue converts input into it, post moves it into the rows and the view,
 * and cancel drops it; navigation posts a pending buffer first. Changed rows keep their first
 * values and deleted rows wait in m_deleted until mergeChangeLog accepts or cancelUpdates undoes
 * them. Bulk loading adds rows with no view upkeep and builds the view once at endBulkLoad.
 */
#include "core/Table.h"

#include "core/Error.h"
#include "core/FilterExpression.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <optional>

namespace norvex {

// One row. Rows are owned by their table (or by its change log once deleted)
// and never move in memory, so views, bookmarks and records may point at them.
struct TableRow {
    // bookmark() returns 0 when there is no row and gotoBookmark refuses 0, so 0 stands for no
    // row.
    quint64 id = 0;  // bookmark; unique within the table
    // renumber sets 0..n-1 along m_rows; an appended row takes the last value plus one, which
    // keeps the order without renumbering. compareRows ends on it, so rows equal in every sort
    // field stay in physical order.
    quint64 seq = 0; // physical position at the last renumbering; sort tie-break
    QVector<QVariant> values;
    // Sized to the field count on first use, so it may be empty or shorter than the schema;
    // entries stay null until a nested table is created.
    std::vector<std::unique_ptr<Table>> children; // per field index; only nested fields
    // Base after loading or merging; an Inserted row that is deleted is destroyed rather than
    // logged; a Modified row also fills `original`.
    enum class Log { Base, Inserted, Modified } log = Log::Base;
    // Set only when a Base row first changes, so later edits keep the values from before the first
    // one. cancelUpdates restores it, and remove restores it before the row is logged as deleted.
    std::optional<QVector<QVariant>> original; // values before the first pending change
    // cancelUpdates uses this to put the row back at its old place.
    int deletedAt = -1;                        // physical index when deleted
};

namespace {

Error tableError(const QString& text)
{
    return Error(QStringLiteral("Tabelle: ") + text);
}

bool isTextType(FieldType t)
{
    return t == FieldType::String || t == FieldType::WideString;
}

// Returns the variant's own string when it holds one, with no copy; otherwise converts into
// `scratch`, which must outlive the returned reference.
const QString& asStringRef(const QVariant& v, QString& scratch)
{
    if (v.typeId() == QMetaType::QString)
        return *static_cast<const QString*>(v.constData());
    scratch = v.toString();
    return scratch;
}

// QVariant::isNull without its call for the value types a table holds,
// which are never null once set; sorting asks this for every comparison.
bool isNullValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return false;
    // Other kinds, including the invalid variant that a fresh row holds, go to isNull, so an unset
    // field counts as null.
    default:
        return v.isNull();
    }
}

// Orders two values of one field type: null first, text by character code.
int compareValues(const QVariant& a, const QVariant& b, FieldType type)
{
    const bool an = isNullValue(a);
    const bool bn = isNullValue(b);
    // Two nulls are equal and a null sorts before any value: null against 5 gives -1.
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    switch (type) {
    case FieldType::String:
    case FieldType::WideString: {
        QString sa, sb;
        // Case-sensitive comparison by UTF-16 code, so "Z" sorts before "a".
        return QString::compare(asStringRef(a, sa), asStringRef(b, sb), Qt::CaseSensitive);
    }
    case FieldType::Integer: {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Boolean: {
        // false is 0 and true is 1, so false sorts first.
        const int x = a.toBool(), y = b.toBool();
        return x - y;
    }
    case FieldType::Binary: {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    case FieldType::Nested:
        // Nested fields have no order; equal here, so the physical sequence decides.
        return 0;
    default: {
        // The remaining types (Float, Money, Fixed, Date, Time, DateTime) compare as doubles.
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    }
}

// Tries the accepted forms in a fixed order and returns the first that parses: dd.mm.yyyy,
// yyyymmdd, dd.mm.yyyy followed by a time, ISO date with time, then ISO date alone; nullopt when
// none fits.
std::optional<DateTimeValue> parseDateText(const QString& text)
{
    const QString t = text.trimmed();
    DateTimeValue v = 0;
    if (dates::parseDdMmYyyy(t, &v))
        return v;
    if (dates::parseYyyymmdd(t, &v))
        return v;
    // "dd.mm.yyyy hh:nn[:ss]"
    const int blank = t.indexOf(QLatin1Char(' '));
    // blank > 0 demands a date before the blank; the time part may have seconds or not.
    if (blank > 0 && dates::parseDdMmYyyy(t.left(blank), &v)) {
        const QString timeText = t.mid(blank + 1).trimmed();
        QTime time = QTime::fromString(timeText, QStringLiteral("H:mm:ss"));
        if (!time.isValid())
            time = QTime::fromString(timeText, QStringLiteral("H:mm"));
        if (time.isValid())
            return v + time.msecsSinceStartOfDay() / 86400000.0;
    }
    const QDateTime iso = QDateTime::fromString(t, Qt::ISODate);
    if (iso.isValid())
        return dates::fromDateTime(iso);
    const QDate isoDate = QDate::fromString(t, Qt::ISODate);
    if (isoDate.isValid())
        return dates::fromDate(isoDate);
    return std::nullopt;
}

// Up to 15 significant digits, then the decimal point becomes a comma: 1234.5 gives "1234,5".
QString germanNumber(double v)
{
    QString s = QString::number(v, 'g', 15);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

std::vector<int> parseFieldList(const TableSchema& schema, const QString& fields)
{
    std::vector<int> result;
    // Names are separated by ';', trimmed, empty ones skipped, the order kept: "Name; Ort;" gives
    // two indices. An unknown or nested field throws, so the caller gets a list it can sort or
    // search by.
    const QStringList names = fields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& raw : names) {
        const QString name = raw.trimmed();
        if (name.isEmpty())
            continue;
        const int idx = schema.indexOf(name);
        if (idx < 0)
            throw tableError(QStringLiteral("Feld '%1' nicht gefunden").arg(name));
        if (schema.field(idx).type == FieldType::Nested)
            throw tableError(QStringLiteral("Feld '%1' ist eine Untertabelle").arg(name));
        result.push_back(idx);
    }
    return result;
}

} // namespace

// ---------------------------------------------------------------- FieldDef

QString FieldDef::attribute(const QString& name) const
{
    // First attribute whose key matches regardless of case; an empty string when there is none.
    for (const auto& [key, value] : attributes) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// ---------------------------------------------------------------- TableSchema

int TableSchema::addField(FieldDef field)
{
    // The index key is the upper-cased name, so "Ort" and "ORT" count as the same field and the
    // second is refused.
    const QString key = field.name.toUpper();
    if (field.name.isEmpty())
        throw tableError(QStringLiteral("Feld ohne Namen"));
    if (m_index.contains(key))
        throw tableError(QStringLiteral("Feld '%1' doppelt").arg(field.name));
    // A nested field always gets a schema, so nested tables made from it never lack one.
    if (field.type == FieldType::Nested && !field.nested)
        field.nested = std::make_shared<TableSchema>();
    m_fields.push_back(std::move(field));
    const int idx = int(m_fields.size()) - 1;
    m_index.insert(key, idx);
    return idx;
}

int TableSchema::indexOf(QStringView name) const
{
    // Names nearly always come as they were defined (readers, the code's own
    // column names): try them as they are first, which needs no copy of the
    // name, and fold case only when that finds nothing.
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name == name)
            return int(i);
    }
    // Fallback through the upper-cased key, which finds names in any case; -1 when no field has
    // the name.
    return m_index.value(name.toString().toUpper(), -1);
}

// ---------------------------------------------------------------- RecordRef

QVariant RecordRef::value(int field) const
{
    // A default RecordRef (no current row) has no values and throws on every read.
    if (!m_values)
        throw tableError(QStringLiteral("kein aktueller Datensatz"));
    if (field < 0 || field >= m_values->size())
        throw tableError(QStringLiteral("Feldindex %1 ungültig").arg(field));
    return (*m_values)[field];
}

QVariant RecordRef::value(const QString& name) const
{
    // With no table no name can be resolved, so the lookup reports the field as not found.
    const int idx = m_table ? m_table->fieldIndex(name) : -1;
    if (idx < 0)
        throw tableError(QStringLiteral("Feld '%1' nicht gefunden").arg(name));
    return value(idx);
}

bool RecordRef::isNull(const QString& name) const
{
    return value(name).isNull();
}

// Formats a value by its field type: numbers with a decimal comma, dates and times in fixed forms,
// booleans as "True"/"False"; null gives an empty string.
QString RecordRef::text(const QString& name) const
{
    const int idx = m_table ? m_table->fieldIndex(name) : -1;
    const QVariant v = value(name);
    if (v.isNull())
        return {};
    // idx is valid here: value(name) above would have thrown otherwise.
    switch (m_table->schema().field(idx).type) {
    case FieldType::Float:
    case FieldType::Money:
    case FieldType::Fixed:
        return germanNumber(v.toDouble());
    case FieldType::Date:
        return dates::formatDdMmYyyy(v.toDouble());
    case FieldType::DateTime:
        return dates::formatDateAndTime(v.toDouble());
    case FieldType::Time:
        return dates::toTime(v.toDouble()).toString(QStringLiteral("HH:mm:ss"));
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return v.toString();
    }
}

// null gives 0; a double is rounded half away from zero (2.5 gives 3, -2.5 gives -3); text that is
// not a whole number gives 0.
qint64 RecordRef::asInt(const QString& name) const
{
    const QVariant v = value(name);
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::Double)
        return qint64(std::llround(v.toDouble()));
    bool ok = false;
    const qint64 r = v.toLongLong(&ok);
    return ok ? r : 0;
}

double RecordRef::asFloat(const QString& name) const
{
    const QVariant v = value(name);
    if (v.isNull())
        return 0.0;
    // Text accepts a decimal comma: "1,5" gives 1.5; text that does not parse gives 0.
    if (v.typeId() == QMetaType::QString) {
        QString s = v.toString().trimmed();
        s.replace(QLatin1Char(','), QLatin1Char('.'));
        return QLocale::c().toDouble(s);
    }
    return v.toDouble();
}

bool RecordRef::asBool(const QString& name) const
{
    const QVariant v = value(name);
    if (v.isNull())
        return false;
    // Only "T", "TRUE" and "1", in any case and with blanks trimmed, count as true; other text is
    // false.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toUpper();
        return s == QLatin1String("T") || s == QLatin1String("TRUE") || s == QLatin1String("1");
    }
    return v.toBool();
}

DateTimeValue RecordRef::asDateTime(const QString& name) const
{
    const QVariant v = value(name);
    return v.isNull() ? 0.0 : v.toDouble();
}

const Table* RecordRef::child(int field) const
{
    // nullptr when there is no row, the index is out of range, or the nested table has not been
    // created yet.
    if (!m_row || field < 0 || size_t(field) >= m_row->children.size())
        return nullptr;
    return m_row->children[size_t(field)].get();
}

const Table* RecordRef::child(const QString& name) const
{
    return child(m_table ? m_table->fieldIndex(name) : -1);
}

// ---------------------------------------------------------------- Table

Table::Table(std::shared_ptr<TableSchema> schema)
    : m_schema(schema ? std::move(schema) : std::make_shared<TableSchema>())
{
}

// Defined here, where TableRow is complete, so the unique_ptr members can destroy their rows.
Table::~Table() = default;

std::unique_ptr<TableRow> Table::makeRow() const
{
    // Each value starts as an invalid variant, which reads as null.
    auto row = std::make_unique<TableRow>();
    row->values.resize(m_schema->count());
    return row;
}

// Deep copy of the current rows and their nested tables, sharing the schema. The copy is built
// through bulk loading, so every row arrives as base data with fresh ids; the change log, deleted
// rows, sort order and filter are not taken over.
std::unique_ptr<Table> Table::clone() const
{
    auto copy = std::make_unique<Table>(m_schema);
    copy->beginBulkLoad();
    for (const auto& row : m_rows) {
        copy->addLoadedRow(row->values);
        for (size_t f = 0; f < row->children.size(); ++f) {
            if (row->children[f]) {
                std::unique_ptr<Table> sub = row->children[f]->clone();
                TableRow& last = *copy->m_rows.back();
                // addLoadedRow leaves children empty, so they are sized before the nested copy is
                // stored.
                if (last.children.size() <= f)
                    last.children.resize(size_t(m_schema->count()));
                last.children[f] = std::move(sub);
            }
        }
    }
    copy->endBulkLoad();
    return copy;
}

int Table::addField(FieldDef field)
{
    ++m_revision;
    // Copy-on-write: when clones or other tables share the schema, this table takes its own copy
    // so they keep their columns.
    if (m_schema.use_count() > 1)
        m_schema = std::make_shared<TableSchema>(*m_schema);
    const int idx = m_schema->addField(std::move(field));
    // Every row, the deleted ones and a pending buffer get a null value for the new field, so
    // values stay index-aligned with the schema.
    for (auto& row : m_rows)
        row->values.resize(m_schema->count());
    for (auto& row : m_deleted)
        row->values.resize(m_schema->count());
    if (m_buffer)
        m_buffer->values.resize(m_schema->count());
    return idx;
}

void Table::open()
{
    m_open = true;
}

// Drops a pending buffer, all rows and the change log; sort and filter settings stay for the next
// load.
void Table::close()
{
    ++m_revision;
    if (m_state != State::Browse)
        cancel();
    m_rows.clear();
    m_view.clear();
    m_deleted.clear();
    m_cursor = -1;
    m_eof = m_bof = false;
    m_open = false;
}

void Table::checkOpen() const
{
    if (!m_open)
        throw tableError(QStringLiteral("Tabelle ist geschlossen"));
}

void Table::checkBrowse(const char*)
{
    checkOpen();
    // A pending insert or edit is posted, not refused, so moving the cursor commits the buffer.
    if (m_state != State::Browse)
        post();
}

int Table::rowCount() const
{
    // Rows in the view, after the filter; totalRowCount counts every live row.
    return int(m_view.size());
}

int Table::totalRowCount() const
{
    return int(m_rows.size());
}

TableRow* Table::currentRow() const
{
    if (m_cursor < 0 || m_cursor >= int(m_view.size()))
        return nullptr;
    return m_view[size_t(m_cursor)];
}

bool Table::setRecNo(int position)
{
    checkBrowse("setRecNo");
    // An out-of-range position returns false and leaves the cursor where it was.
    if (position < 0 || position >= rowCount())
        return false;
    m_cursor = position;
    m_eof = m_bof = false;
    return true;
}

bool Table::first()
{
    checkBrowse("first");
    m_bof = true;
    // On an empty view both flags are set and the cursor is -1.
    m_eof = m_view.empty();
    m_cursor = m_view.empty() ? -1 : 0;
    return !m_view.empty();
}

bool Table::last()
{
    checkBrowse("last");
    m_eof = true;
    m_bof = m_view.empty();
    // On an empty view this gives -1, no row.
    m_cursor = int(m_view.size()) - 1;
    return !m_view.empty();
}

bool Table::next()
{
    checkBrowse("next");
    m_bof = false;
    // At the last row the cursor stays, eof is set and the result is false.
    if (m_cursor + 1 < int(m_view.size())) {
        ++m_cursor;
        m_eof = false;
        return true;
    }
    m_eof = true;
    return false;
}

bool Table::prior()
{
    checkBrowse("prior");
    m_eof = false;
    // At the first row the cursor stays, bof is set and the result is false.
    if (m_cursor > 0) {
        --m_cursor;
        m_bof = false;
        return true;
    }
    m_bof = true;
    return false;
}

RecordRef Table::current() const
{
    // While inserting or editing, readers see the buffer's unposted values; in Edit the row is the
    // edit target, so child() reaches the target's nested tables.
    if (m_state == State::Insert)
        return RecordRef(this, m_buffer.get(), &m_buffer->values);
    if (m_state == State::Edit)
        return RecordRef(this, m_editTarget, &m_buffer->values);
    const TableRow* row = currentRow();
    return row ? RecordRef(this, row, &row->values) : RecordRef();
}

RecordRef Table::viewRow(int position) const
{
    // Reads a row by view position without moving the cursor; an invalid position gives an empty
    // RecordRef.
    if (position < 0 || position >= int(m_view.size()))
        return {};
    const TableRow* row = m_view[size_t(position)];
    return RecordRef(this, row, &row->values);
}

RecordRef Table::physicalRow(int index) const
{
    if (index < 0 || index >= int(m_rows.size()))
        return {};
    const TableRow* row = m_rows[size_t(index)].get();
    return RecordRef(this, row, &row->values);
}

// Turns input into the stored form of a field's type; invalid or null input gives null, and input
// of the wrong kind throws via bad(). For text, blank input gives null for numbers, booleans and
// dates.
QVariant Table::convert(const FieldDef& field, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    auto bad = [&]() {
        return tableError(QStringLiteral("ungültiger Wert '%1' für Feld %2").arg(value.toString(), field.name));
    };
    const int tid = value.typeId();
    const bool isText = tid == QMetaType::QString;
    const QString trimmed = isText ? value.toString().trimmed() : QString();
    switch (field.type) {
    case FieldType::String:
    case FieldType::WideString: {
        // Doubles become text with 15 significant digits. Text longer than a positive width is
        // cut: width 3 turns "Hallo" into "Hal".
        QString s = isText ? value.toString()
                           : (tid == QMetaType::Double ? QString::number(value.toDouble(), 'g', 15)
                                                       : value.toString());
        if (field.width > 0 && s.size() > field.width)
            s.truncate(field.width);
        return s;
    }
    case FieldType::Integer: {
        if (isText) {
            if (trimmed.isEmpty())
                return {};
            bool ok = false;
            const qint64 v = trimmed.toLongLong(&ok);
            if (!ok)
                throw bad();
            return v;
        }
        if (tid == QMetaType::Double || tid == QMetaType::Float)
            return qint64(std::llround(value.toDouble()));
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        if (!ok)
            throw bad();
        return v;
    }
    case FieldType::Float:
    case FieldType::Money:
    case FieldType::Fixed: {
        if (isText) {
            if (trimmed.isEmpty())
                return {};
            QString s = trimmed;
            // Every comma becomes a point, so "1,5" gives 1.5 while "1.234,5" becomes "1.234.5"
            // and throws.
            s.replace(QLatin1Char(','), QLatin1Char('.'));
            bool ok = false;
            const double v = QLocale::c().toDouble(s, &ok);
            if (!ok)
                throw bad();
            return v;
        }
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok)
            throw bad();
        return v;
    }
    case FieldType::Boolean: {
        if (isText) {
            const QString u = trimmed.toUpper();
            if (u.isEmpty())
                return {};
            if (u == QLatin1String("T") || u == QLatin1String("TRUE") || u == QLatin1String("1"))
                return true;
            if (u == QLatin1String("F") || u == QLatin1String("FALSE") || u == QLatin1String("0"))
                return false;
            throw bad();
        }
        return value.toBool();
    }
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: {
        double v = 0;
        if (tid == QMetaType::QDate) {
            v = dates::fromDate(value.toDate());
        } else if (tid == QMetaType::QDateTime) {
            v = dates::fromDateTime(value.toDateTime());
        } else if (tid == QMetaType::QTime) {
            // A time is a fraction of a day: 6:00 gives 0.25.
            v = value.toTime().msecsSinceStartOfDay() / 86400000.0;
        } else if (isText) {
            if (trimmed.isEmpty())
                return {};
            const auto parsed = parseDateText(trimmed);
            if (!parsed)
                throw bad();
            v = *parsed;
        } else {
            bool ok = false;
            v = value.toDouble(&ok);
            if (!ok)
                throw bad();
        }
        // Date keeps dayOf(v), Time keeps v minus dayOf(v), DateTime keeps v whole.
        if (field.type == FieldType::Date)
            v = dates::dayOf(v);
        else if (field.type == FieldType::Time)
            v = v - dates::dayOf(v);
        return v;
    }
    case FieldType::Binary:
        return value.toByteArray();
    case FieldType::Nested:
        throw tableError(QStringLiteral("Feld %1 ist eine Untertabelle").arg(field.name));
    }
    return {};
}

void Table::setValue(int field, const QVariant& value)
{
    checkOpen();
    // Writes go to the buffer only; the rows change at post.
    if (m_state == State::Browse)
        throw tableError(QStringLiteral("Datensatz nicht im Bearbeitungsmodus"));
    if (field < 0 || field >= m_schema->count())
        throw tableError(QStringLiteral("Feldindex %1 ungültig").arg(field));
    m_buffer->values[field] = convert(m_schema->field(field), value);
}

void Table::setValue(const QString& name, const QVariant& value)
{
    const int idx = fieldIndex(name);
    if (idx < 0)
        throw tableError(QStringLiteral("Feld '%1' nicht gefunden").arg(name));
    setValue(idx, value);
}

QString Table::displayText(const RecordRef& row, int field) const
{
    const FieldDef& f = m_schema->field(field);
    // A field's text handler takes over display; otherwise RecordRef::text formats the value.
    if (f.textHandler)
        return f.textHandler->GetText(row, field);
    return row.text(f.name);
}

void Table::setFieldText(int field, const QString& text)
{
    if (field < 0 || field >= m_schema->count())
        throw tableError(QStringLiteral("Feldindex %1 ungültig").arg(field));
    const FieldDef& f = m_schema->field(field);
    if (f.textHandler) {
        // The handler may be replaced while it runs; keep it alive.
        const std::shared_ptr<const FieldText> handler = f.textHandler;
        handler->SetText(*this, field, text);
        return;
    }
    // Empty text clears the field to null instead of storing "".
    setValue(field, text.isEmpty() ? QVariant() : QVariant(text));
}

QString Table::editMask(int field) const
{
    const FieldDef& f = m_schema->field(field);
    return f.textHandler ? f.textHandler->GetEditMask() : QString();
}

Table* Table::nested(const QString& name)
{
    checkOpen();
    const int idx = fieldIndex(name);
    if (idx < 0 || m_schema->field(idx).type != FieldType::Nested)
        throw tableError(QStringLiteral("Untertabelle '%1' nicht gefunden").arg(name));
    // The row is chosen by state: the buffer while inserting, the edit target while editing, else
    // the cursor row.
    TableRow* row = m_state == State::Insert ? m_buffer.get()
        : m_state == State::Edit             ? m_editTarget
                                             : currentRow();
    if (!row)
        throw tableError(QStringLiteral("kein aktueller Datensatz"));
    if (row->children.size() <= size_t(idx))
        row->children.resize(size_t(m_schema->count()));
    auto& child = row->children[size_t(idx)];
    // Created on first access with the nested field's schema; the row owns it, so the pointer
    // lives as long as that row.
    if (!child)
        child = std::make_unique<Table>(m_schema->field(idx).nested);
    return child.get();
}

void Table::append()
{
    checkBrowse("append");
    // The id is taken now and stays used even if the insert is cancelled.
    m_buffer = makeRow();
    m_buffer->id = m_nextId++;
    // No insert point: post appends the row at the physical end.
    m_insertBefore = nullptr;
    m_state = State::Insert;
}

void Table::insert()
{
    checkBrowse("insert");
    m_buffer = makeRow();
    m_buffer->id = m_nextId++;
    // Only the physical place follows the cursor; the view position still comes from the sort
    // order.
    m_insertBefore = currentRow();
    m_state = State::Insert;
}

void Table::edit()
{
    checkOpen();
    // Already inserting or editing: nothing to do, the current buffer stays.
    if (m_state != State::Browse)
        return;
    TableRow* row = currentRow();
    if (!row)
        throw tableError(QStringLiteral("kein aktueller Datensatz zum Bearbeiten"));
    m_buffer = makeRow();
    // The buffer holds a copy; the row itself stays unchanged until post.
    m_buffer->values = row->values;
    m_editTarget = row;
    m_state = State::Edit;
}

void Table::renumber()
{
    quint64 seq = 0;
    for (auto& row : m_rows)
        row->seq = seq++;
}

// Sort fields first, then seq; since renumber makes seq distinct, no two rows compare equal and
// sorting is deterministic.
int Table::compareRows(const TableRow& a, const TableRow& b) const
{
    for (int f : m_sortFields) {
        const int c = compareValues(a.values[f], b.values[f], m_schema->field(f).type);
        if (c != 0)
            return c;
    }
    return a.seq < b.seq ? -1 : (a.seq > b.seq ? 1 : 0);
}

bool Table::passesFilter(const TableRow& row) const
{
    // With filtering off every row passes; with it on, both the expression and the record filter
    // must accept.
    if (!m_filtered)
        return true;
    if (m_filterExpr && !m_filterExpr->matches(row.values, m_filterCaseInsensitive))
        return false;
    if (m_recordFilter && !m_recordFilter(RecordRef(this, &row, &row.values)))
        return false;
    return true;
}

void Table::placeInView(TableRow* row)
{
    // During bulk loading the view is left alone, since endBulkLoad rebuilds it.
    if (m_bulk || !passesFilter(*row))
        return;
    // Binary insertion by compareRows keeps the view sorted without a full sort.
    auto pos = std::lower_bound(m_view.begin(), m_view.end(), row,
                                [this](const TableRow* a, const TableRow* b) { return compareRows(*a, *b) < 0; });
    m_view.insert(pos, row);
}

void Table::removeFromView(TableRow* row)
{
    // The binary search finds the row only while its values still match its place in the view;
    // otherwise a linear search removes it.
    auto pos = std::lower_bound(m_view.begin(), m_view.end(), row,
                                [this](const TableRow* a, const TableRow* b) { return compareRows(*a, *b) < 0; });
    if (pos != m_view.end() && *pos == row) {
        m_view.erase(pos);
        return;
    }
    auto it = std::find(m_view.begin(), m_view.end(), row);
    if (it != m_view.end())
        m_view.erase(it);
}

void Table::setCursorTo(TableRow* row)
{
    m_eof = m_bof = false;
    if (!row) {
        // No row to follow: the old position is clamped into the view, so cursor 5 over 3 rows
        // becomes 2 and -1 over rows becomes 0.
        m_cursor = m_view.empty() ? -1 : std::min(std::max(m_cursor, 0), int(m_view.size()) - 1);
        return;
    }
    auto pos = std::lower_bound(m_view.begin(), m_view.end(), row,
                                [this](const TableRow* a, const TableRow* b) { return compareRows(*a, *b) < 0; });
    if (pos != m_view.end() && *pos == row) {
        m_cursor = int(pos - m_view.begin());
        return;
    }
    auto it = std::find(m_view.begin(), m_view.end(), row);
    if (it != m_view.end()) {
        m_cursor = int(it - m_view.begin());
        return;
    }
    // The row left the view (filtered out): stay near the old position.
    m_cursor = m_view.empty() ? -1 : std::min(std::max(m_cursor, 0), int(m_view.size()) - 1);
}

// Commits the buffer. An inserted row is logged Inserted, placed physically and in the view; an
// edit replaces the target's values only when they differ. The cursor then follows the row.
void Table::post()
{
    ++m_revision;
    checkOpen();
    if (m_state == State::Insert) {
        std::unique_ptr<TableRow> row = std::move(m_buffer);
        row->log = TableRow::Log::Inserted;
        TableRow* raw = row.get();
        if (m_insertBefore) {
            // An insert point no longer in m_rows makes find_if return end, so the row goes to the
            // physical end.
            auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                   [&](const auto& r) { return r.get() == m_insertBefore; });
            m_rows.insert(it, std::move(row));
            // A row placed in the middle breaks the seq sequence, so all rows are renumbered.
            renumber();
        } else {
            raw->seq = m_rows.empty() ? 0 : m_rows.back()->seq + 1;
            m_rows.push_back(std::move(row));
        }
        m_insertBefore = nullptr;
        m_state = State::Browse;
        placeInView(raw);
        setCursorTo(raw);
        return;
    }
    if (m_state == State::Edit) {
        TableRow* row = m_editTarget;
        std::unique_ptr<TableRow> buffer = std::move(m_buffer);
        m_editTarget = nullptr;
        m_state = State::Browse;
        // Unchanged values log nothing and leave the view as it was.
        if (buffer->values != row->values) {
            // Removed while its values still match its place, so the binary search finds it;
            // placed again after the new values are in.
            removeFromView(row);
            // Only a Base row records its original; Inserted rows stay Inserted and Modified rows
            // keep their first original.
            if (row->log == TableRow::Log::Base) {
                row->original = row->values;
                row->log = TableRow::Log::Modified;
            }
            row->values = std::move(buffer->values);
            placeInView(row);
        }
        setCursorTo(row);
    }
}

void Table::cancel()
{
    // Drops the buffer without touching any row; an id taken by append or insert is not given
    // back.
    m_buffer.reset();
    m_editTarget = nullptr;
    m_insertBefore = nullptr;
    m_state = State::Browse;
}

void Table::remove()
{
    ++m_revision;
    checkOpen();
    // During an insert, deleting only discards the unposted buffer.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit)
        cancel();
    TableRow* row = currentRow();
    if (!row)
        throw tableError(QStringLiteral("kein Datensatz zum Löschen"));
    // The hook may start an edit; that is cancelled so the deletion works on rows, not a buffer.
    if (m_beforeDelete) {
        m_beforeDelete(*this);
        if (m_state != State::Browse)
            cancel();
    }
    const int oldCursor = m_cursor;
    removeFromView(row);
    auto it = std::find_if(m_rows.begin(), m_rows.end(), [&](const auto& r) { return r.get() == row; });
    if (it != m_rows.end()) {
        std::unique_ptr<TableRow> owned = std::move(*it);
        owned->deletedAt = int(it - m_rows.begin());
        m_rows.erase(it);
        // An Inserted row is destroyed here; any other row is logged as deleted with its original
        // values, so the log holds it as loaded.
        if (owned->log != TableRow::Log::Inserted) {
            if (owned->original) {
                owned->values = *owned->original;
                owned->original.reset();
            }
            m_deleted.push_back(std::move(owned));
        }
    }
    m_eof = m_bof = false;
    // The cursor keeps its position and so shows the next row; deleting the last of 5 rows at
    // cursor 4 leaves cursor 3.
    m_cursor = m_view.empty() ? -1 : std::min(oldCursor, int(m_view.size()) - 1);
    ++m_revision; // again: the deletion hook may have read the table meanwhile
}

void Table::emptyTable()
{
    // Also drops the change log, so cancelUpdates cannot bring these rows back.
    ++m_revision;
    checkOpen();
    cancel();
    m_rows.clear();
    m_view.clear();
    m_deleted.clear();
    m_cursor = -1;
    m_eof = m_bof = false;
}

// Filters the rows into the view in physical order, then sorts them, using sortByKeys when it can
// and compareRows otherwise.
void Table::rebuildView()
{
    m_view.clear();
    m_view.reserve(m_rows.size());
    for (auto& row : m_rows) {
        if (passesFilter(*row))
            m_view.push_back(row.get());
    }
    // compareRows is a total order (the physical sequence breaks ties), so a
    // plain sort keeps rows equal in every sort field in physical order.
    if (!m_sortFields.empty() && !sortByKeys()) {
        std::sort(m_view.begin(), m_view.end(),
                  [this](const TableRow* a, const TableRow* b) { return compareRows(*a, *b) < 0; });
    }
}

// The sort of rebuildView in the order of compareRows, with each row's sort
// values taken out of their variants once instead of at every comparison.
// False (nothing done) when a sort field holds a kind of value this does
// not cover; compareRows then sorts.
bool Table::sortByKeys()
{
    // Sort values taken out of one row's field, one Key per row and sort field.
    struct Key {
        const QString* text = nullptr; // text fields
        // The first eight UTF-16 units of a text, four to a number, the
        // first in the highest bits and zero beyond the end: when these
        // differ they order the texts as the whole texts would, without
        // reaching the texts' characters.
        quint64 head[2] = {0, 0};
        qint64 whole = 0;              // integer and boolean fields
        double number = 0;             // the other fields
        bool null = false;
    };
    enum class Kind { Text, Whole, Number };
    const size_t nFields = m_sortFields.size();
    std::vector<Kind> kinds;
    for (int f : m_sortFields) {
        switch (m_schema->field(f).type) {
        case FieldType::String:
        case FieldType::WideString: kinds.push_back(Kind::Text); break;
        case FieldType::Integer:
        case FieldType::Boolean: kinds.push_back(Kind::Whole); break;
        case FieldType::Binary:
        // Binary and nested fields are not covered; the caller falls back to compareRows.
        case FieldType::Nested: return false;
        default: kinds.push_back(Kind::Number); break;
        }
    }
    const size_t n = m_view.size();
    std::vector<Key> keys(n * nFields);
    for (size_t r = 0; r < n; ++r) {
        const TableRow& row = *m_view[r];
        for (size_t i = 0; i < nFields; ++i) {
            const QVariant& v = row.values[m_sortFields[i]];
            Key& k = keys[r * nFields + i];
            const int type = v.typeId();
            // Null keys skip extraction; compare puts them first.
            if (type == QMetaType::UnknownType || isNullValue(v)) {
                k.null = true;
                continue;
            }
            switch (kinds[i]) {
            case Kind::Text:
                // A text field holding anything but a QString stops the fast path before the view
                // is touched.
                if (type != QMetaType::QString)
                    return false;
                k.text = static_cast<const QString*>(v.constData());
                // A text shorter than eight units is padded with zero, so "AB" sorts before "ABC"
                // on the head alone.
                for (qsizetype u = 0; u < std::min<qsizetype>(8, k.text->size()); ++u)
                    k.head[u / 4] |= quint64(k.text->at(u).unicode()) << (16 * (3 - u % 4));
                break;
            case Kind::Whole:
                // Only Bool and LongLong values are taken; any other kind stops the fast path.
                if (type == QMetaType::Bool)
                    k.whole = v.toBool();
                else if (type == QMetaType::LongLong)
                    k.whole = v.toLongLong();
                else
                    return false;
                break;
            case Kind::Number:
                // Only Double values are taken; any other kind stops the fast path.
                if (type != QMetaType::Double)
                    return false;
                k.number = v.toDouble();
                break;
            }
        }
    }
    std::vector<size_t> order(n);
    // Copied here so comparisons need not read the rows.
    std::vector<quint64> seq(n); // the tie-break, apart from the rows
    for (size_t r = 0; r < n; ++r) {
        order[r] = r;
        seq[r] = m_view[r]->seq;
    }
    auto compare = [&](size_t a, size_t b) {
        const Key* ka = &keys[a * nFields];
        const Key* kb = &keys[b * nFields];
        for (size_t i = 0; i < nFields; ++i) {
            // A null sorts before a value: when only `a` is null the result is true.
            if (ka[i].null || kb[i].null) {
                if (ka[i].null != kb[i].null)
                    return ka[i].null;
                continue;
            }
            int c = 0;
            switch (kinds[i]) {
            case Kind::Text:
                if (ka[i].head[0] != kb[i].head[0])
                    c = ka[i].head[0] < kb[i].head[0] ? -1 : 1;
                else if (ka[i].head[1] != kb[i].head[1])
                    c = ka[i].head[1] < kb[i].head[1] ? -1 : 1;
                else
                    c = QtPrivate::compareStrings(*ka[i].text, *kb[i].text, Qt::CaseSensitive);
                break;
            case Kind::Whole: c = ka[i].whole < kb[i].whole ? -1 : (ka[i].whole > kb[i].whole ? 1 : 0); break;
            case Kind::Number: c = ka[i].number < kb[i].number ? -1 : (ka[i].number > kb[i].number ? 1 : 0); break;
            }
            if (c != 0)
                return c < 0;
        }
        return seq[a] < seq[b];
    };
    // Sorts row indices, not rows, then builds the view from them.
    std::sort(order.begin(), order.end(), compare);
    std::vector<TableRow*> sorted(n);
    for (size_t r = 0; r < n; ++r)
        sorted[r] = m_view[order[r]];
    m_view = std::move(sorted);
    return true;
}

void Table::setSortOrder(const QString& fields)
{
    checkBrowse("setSortOrder");
    // Parsed before anything changes, so an unknown or nested field throws and leaves order and
    // view as they were.
    std::vector<int> parsed = parseFieldList(*m_schema, fields);
    m_sortText = fields;
    // The view is kept in its order by every change, so the same order
    // again (a view reset, a reload that keeps the order) needs no sort.
    if (parsed == m_sortFields && !m_bulk) {
        setCursorTo(currentRow()); // the cursor as a rebuild would leave it
        return;
    }
    TableRow* cur = currentRow();
    m_sortFields = std::move(parsed);
    rebuildView();
    // The cursor stays on the same row at its new position.
    setCursorTo(cur);
}

void Table::setFilterText(const QString& expression)
{
    checkBrowse("setFilterText");
    std::unique_ptr<FilterExpression> expr;
    // A blank expression clears the filter; a bad one throws before the old one is replaced.
    if (!expression.trimmed().isEmpty())
        expr = FilterExpression::parse(expression, *m_schema);
    m_filterExpr = std::move(expr);
    m_filterText = expression;
    // The expression is stored even with filtering off and takes effect when setFiltered turns it
    // on.
    if (m_filtered) {
        TableRow* cur = currentRow();
        rebuildView();
        setCursorTo(cur);
        // With no row before, the cursor goes to the first row.
        if (!m_view.empty() && !cur)
            m_cursor = 0;
    }
}

void Table::setFilterCaseInsensitive(bool on)
{
    m_filterCaseInsensitive = on;
    // Any change of these settings moves the cursor to the first row.
    if (m_filtered)
        rebuildView(), first();
}

void Table::setRecordFilter(RecordFilter filter)
{
    checkBrowse("setRecordFilter");
    m_recordFilter = std::move(filter);
    if (m_filtered)
        rebuildView(), first();
}

void Table::setFiltered(bool on)
{
    checkBrowse("setFiltered");
    if (on == m_filtered)
        return;
    m_filtered = on;
    TableRow* cur = currentRow();
    rebuildView();
    setCursorTo(cur);
    // Turning the filter on when the old row no longer passes puts the cursor on the first row.
    if (on && !m_view.empty() && (m_cursor < 0 || m_view[size_t(m_cursor)] != cur))
        m_cursor = 0;
}

// Finds the first view row whose key fields equal the values and moves the cursor there; false
// leaves the cursor. Fields and values must match in count.
bool Table::locate(const QString& fields, const QVariantList& values, int options)
{
    checkBrowse("locate");
    const std::vector<int> keys = parseFieldList(*m_schema, fields);
    if (keys.empty() || int(keys.size()) != values.size())
        throw tableError(QStringLiteral("Locate: %1 Felder, %2 Werte").arg(keys.size()).arg(values.size()));
    const bool caseInsensitive = options & CaseInsensitive;
    const bool partial = options & PartialKey;

    QVector<QVariant> wanted;
    wanted.reserve(values.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const FieldDef& f = m_schema->field(keys[i]);
        // Text keys are compared as strings unconverted; other keys go through convert, which
        // throws on values the field cannot hold.
        QVariant v = isTextType(f.type) ? (values[int(i)].isNull() ? QVariant() : QVariant(values[int(i)].toString()))
                                        : convert(f, values[int(i)]);
        wanted.push_back(v);
    }
    const size_t lastKey = keys.size() - 1;
    auto fieldMatches = [&](const TableRow& row, size_t i) {
        const FieldDef& f = m_schema->field(keys[i]);
        const QVariant& have = row.values[keys[i]];
        const QVariant& want = wanted[int(i)];
        if (isTextType(f.type)) {
            const QString h = have.toString();
            const QString w = want.toString();
            const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
            // PartialKey applies only to the last key and only for text: "Ab" matches "Abel".
            if (partial && i == lastKey)
                return h.startsWith(w, cs);
            return h.compare(w, cs) == 0;
        }
        return compareValues(have, want, f.type) == 0;
    };
    auto rowMatches = [&](const TableRow& row) {
        for (size_t i = 0; i < keys.size(); ++i) {
            if (!fieldMatches(row, i))
                return false;
        }
        return true;
    };

    // Binary search when the key fields lead the sort order: the matching rows
    // then form one run of the view that starts at the lower bound of the key.
    bool indexed = !caseInsensitive && keys.size() <= m_sortFields.size()
        && std::equal(keys.begin(), keys.end(), m_sortFields.begin());
    if (indexed) {
        for (size_t i = 0; i < keys.size(); ++i) {
            // A null text key matches "" too; keep those lookups on the linear path.
            if (isTextType(m_schema->field(keys[i]).type) && wanted[int(i)].isNull())
                indexed = false;
        }
    }
    if (indexed) {
        auto pos = std::lower_bound(m_view.begin(), m_view.end(), 0, [&](const TableRow* row, int) {
            for (size_t i = 0; i < keys.size(); ++i) {
                const int c = compareValues(row->values[keys[i]], wanted[int(i)], m_schema->field(keys[i]).type);
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
        // A prefix sorts before its extensions, so partial "Ab" lands on the first row at or above
        // it, such as "Abel". Only the bound row needs checking: if it does not match, no row
        // does.
        if (pos != m_view.end() && rowMatches(**pos)) {
            m_cursor = int(pos - m_view.begin());
            m_eof = m_bof = false;
            return true;
        }
        return false;
    }
    // Linear path: the first match in view order.
    for (size_t i = 0; i < m_view.size(); ++i) {
        if (rowMatches(*m_view[i])) {
            m_cursor = int(i);
            m_eof = m_bof = false;
            return true;
        }
    }
    return false;
}

quint64 Table::bookmark() const
{
    // During an edit the target's id; otherwise the cursor row's, or 0 without one.
    const TableRow* row = m_state == State::Edit ? m_editTarget : currentRow();
    return row ? row->id : 0;
}

bool Table::gotoBookmark(quint64 bookmark)
{
    checkBrowse("gotoBookmark");
    if (bookmark == 0)
        return false;
    // Searches only the view, so a row hidden by the filter is not found.
    for (size_t i = 0; i < m_view.size(); ++i) {
        if (m_view[i]->id == bookmark) {
            m_cursor = int(i);
            m_eof = m_bof = false;
            return true;
        }
    }
    return false;
}

// Deleted rows, plus every live row not in Base, plus the changes of their nested tables: 1
// deleted, 2 modified and a nested table with 1 inserted give 4.
int Table::changeCount() const
{
    int count = int(m_deleted.size());
    for (const auto& row : m_rows) {
        if (row->log != TableRow::Log::Base)
            ++count;
        for (const auto& child : row->children) {
            if (child)
                count += child->changeCount();
        }
    }
    return count;
}

void Table::mergeChangeLog()
{
    // A pending buffer is posted first, so it counts as part of the accepted changes.
    if (m_state != State::Browse)
        post();
    // Deleted rows are forgotten and every live row, nested ones included, becomes base data.
    m_deleted.clear();
    for (auto& row : m_rows) {
        row->log = TableRow::Log::Base;
        row->original.reset();
        for (auto& child : row->children) {
            if (child)
                child->mergeChangeLog();
        }
    }
}

void Table::cancelUpdates()
{
    ++m_revision;
    cancel();
    TableRow* cur = currentRow();
    std::vector<std::unique_ptr<TableRow>> kept;
    kept.reserve(m_rows.size() + m_deleted.size());
    // Inserted rows are dropped; if the cursor was on one, it falls back to a clamped position.
    for (auto& row : m_rows) {
        if (row->log == TableRow::Log::Inserted) {
            if (row.get() == cur)
                cur = nullptr;
            continue;
        }
        // Modified rows get their first values back and nested tables roll back too.
        if (row->original) {
            row->values = *row->original;
            row->original.reset();
        }
        row->log = TableRow::Log::Base;
        for (auto& child : row->children) {
            if (child)
                child->cancelUpdates();
        }
        kept.push_back(std::move(row));
    }
    // Deleted rows go back to where they stood, the last deleted first.
    for (auto it = m_deleted.rbegin(); it != m_deleted.rend(); ++it) {
        auto& row = *it;
        // Each deletedAt was taken among the rows of its own moment; undoing the deletions in
        // reverse restores them. Rows A B C, delete B (at 1), then C (at 1): C goes back to 1
        // giving A C, then B to 1 giving A B C. The index is clamped when dropped inserted rows
        // leave fewer rows.
        const size_t at = std::min(size_t(std::max(row->deletedAt, 0)), kept.size());
        row->deletedAt = -1;
        row->log = TableRow::Log::Base;
        kept.insert(kept.begin() + qsizetype(at), std::move(row));
    }
    m_deleted.clear();
    m_rows = std::move(kept);
    // Restored rows take consecutive seq values again before the view is sorted.
    renumber();
    rebuildView();
    setCursorTo(cur);
}

void Table::beginBulkLoad()
{
    // Until endBulkLoad, rows go straight into m_rows: the view, cursor and seq values are stale.
    checkBrowse("beginBulkLoad");
    m_bulk = true;
}

void Table::addLoadedRow(QVector<QVariant> values)
{
    auto row = std::make_unique<TableRow>();
    row->id = m_nextId++;
    // The values are resized to the field count, padded with null or cut off.
    values.resize(m_schema->count());
    row->values = std::move(values);
    m_rows.push_back(std::move(row));
}

// Returns a nested table of the row loaded last, creating it on first call; call it after
// addLoadedRow for that row.
Table* Table::loadedChild(int field)
{
    if (m_rows.empty() || field < 0 || field >= m_schema->count()
        || m_schema->field(field).type != FieldType::Nested)
        throw tableError(QStringLiteral("Untertabelle %1 ungültig").arg(field));
    TableRow& row = *m_rows.back();
    if (row.children.size() <= size_t(field))
        row.children.resize(size_t(m_schema->count()));
    auto& child = row.children[size_t(field)];
    if (!child)
        child = std::make_unique<Table>(m_schema->field(field).nested);
    return child.get();
}

void Table::endBulkLoad()
{
    ++m_revision;
    m_bulk = false;
    // Gives the loaded rows their seq values and builds the view once; the cursor goes to the
    // first row.
    renumber();
    rebuildView();
    m_cursor = m_view.empty() ? -1 : 0;
    m_eof = m_bof = false;
}

// Takes over the schema and rows of `other`, keeping this table's sort text, filter text and
// filter setting. `other`'s pending buffer is posted and its change log merged, so the rows arrive
// as base data; this table's own change log is discarded.
void Table::assignFrom(std::unique_ptr<Table> other)
{
    ++m_revision;
    cancel();
    if (other->m_state != State::Browse)
        other->post();
    other->mergeChangeLog();
    // Check the sort order and filter against the new columns before
    // anything is replaced, so that a failure leaves this table as it was.
    std::vector<int> sortFields = parseFieldList(*other->m_schema, m_sortText);
    std::unique_ptr<FilterExpression> expr;
    if (!m_filterText.trimmed().isEmpty())
        expr = FilterExpression::parse(m_filterText, *other->m_schema);

    m_schema = other->m_schema;
    m_rows = std::move(other->m_rows);
    // `other` no longer owns the rows its view points at, so its view and cursor are cleared.
    other->m_view.clear();
    other->m_cursor = -1;
    m_deleted.clear();
    // New ids start beyond those of both tables, so bookmarks of the taken rows stay distinct from
    // later ones.
    m_nextId = std::max(m_nextId, other->m_nextId);
    m_sortFields = std::move(sortFields);
    m_filterExpr = std::move(expr);
    m_open = true;
    renumber();
    rebuildView();
    // The cursor goes to the first row of the new view.
    m_cursor = m_view.empty() ? -1 : 0;
    m_eof = m_bof = false;
}

} // namespace norvex
