#include "core/DataPacket.h"

#include "core/AtomicFile.h"
#include "core/Dates.h"
#include "core/Error.h"
#include "core/PlainXml.h"
#include "core/Table.h"
#include "core/XmlValues.h"

#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace norvex::datapacket {

namespace {

using namespace xmlvalues;

// Form of a stored table:
//
//   <DATAPACKET Version="2.0">
//     <METADATA>
//       <FIELDS>
//         <FIELD attrname="A_ID" fieldtype="i4"/>
//         <FIELD attrname="AbrFall" fieldtype="nested">
//           <FIELDS>…</FIELDS>
//         </FIELD>
//       </FIELDS>
//       <PARAMS/>
//     </METADATA>
//     <ROWDATA>
//       <ROW A_ID="1"><AbrFall><ROW …/><ROW …/></AbrFall></ROW>
//     </ROWDATA>
//   </DATAPACKET>
//
// The rows of a nested field are written inside an element named like the
// field. The reader also takes them as ROW (only when the level has exactly
// one nested field) or ROW<field name> elements directly inside the ROW.

const QString kRowState = QStringLiteral("RowState");

// Deepest nesting of nested fields a packet may define. The stored tables
// use three levels at most; the limit keeps the recursive reading (and
// everything that walks the schema later) within the stack for any file.
constexpr int kMaxNesting = 16;

// Change-log states of rows written by other programs (bit values).
enum RowStateBits : int {
    Unmodified = 0,
    Original = 1,
    Deleted = 2,
    Inserted = 4,
    Modified = 8,
    DetailUpdated = 64, // may be OR'ed into any of the others
};

QString shortestNumber(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// The type a stored type word stands for; unknown words are text.
FieldType typeOfWord(const QString& word, const QString& subtype)
{
    static const QStringList integers = {QStringLiteral("i1"),  QStringLiteral("i2"),
                                         QStringLiteral("i4"),  QStringLiteral("i8"),
                                         QStringLiteral("ui1"), QStringLiteral("ui2"),
                                         QStringLiteral("ui4"), QStringLiteral("ui8")};
    if (integers.contains(word, Qt::CaseInsensitive))
        return FieldType::Integer;
    if (sameName(word, u"r8") || sameName(word, u"r4"))
        return sameName(subtype, u"Money") ? FieldType::Money : FieldType::Float;
    if (sameName(word, u"string.uni"))
        return FieldType::WideString;
    if (sameName(word, u"fixed") || sameName(word, u"fixedFMT"))
        return FieldType::Fixed;
    if (sameName(word, u"boolean"))
        return FieldType::Boolean;
    if (sameName(word, u"date"))
        return FieldType::Date;
    if (sameName(word, u"time"))
        return FieldType::Time;
    if (sameName(word, u"dateTime") || sameName(word, u"SQLdateTime"))
        return FieldType::DateTime;
    if (sameName(word, u"bin.hex"))
        return FieldType::Binary;
    if (sameName(word, u"nested"))
        return FieldType::Nested;
    return FieldType::String;
}

QString defaultWord(FieldType type)
{
    switch (type) {
    case FieldType::String: return QStringLiteral("string");
    case FieldType::WideString: return QStringLiteral("string.uni");
    case FieldType::Integer: return QStringLiteral("i4");
    case FieldType::Float:
    case FieldType::Money: return QStringLiteral("r8");
    case FieldType::Fixed: return QStringLiteral("fixed");
    case FieldType::Boolean: return QStringLiteral("boolean");
    case FieldType::Date: return QStringLiteral("date");
    case FieldType::Time: return QStringLiteral("time");
    case FieldType::DateTime: return QStringLiteral("dateTime");
    case FieldType::Binary: return QStringLiteral("bin.hex");
    case FieldType::Nested: return QStringLiteral("nested");
    }
    return QStringLiteral("string");
}

// The word the field was read with, unless the field's type has changed since.
QString storageWord(const FieldDef& field)
{
    if (!field.storageType.isEmpty()
        && typeOfWord(field.storageType, field.attribute(QStringLiteral("SUBTYPE"))) == field.type)
        return field.storageType;
    return defaultWord(field.type);
}

// Whether the writer can use `name` as the name of an element and of an
// attribute: an XML name without a namespace prefix (the writer declares no
// namespaces). Asked of the stream reader, which must read it back.
bool isPlainXmlName(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char(':')))
        return false;
    QXmlStreamReader probe(QStringLiteral("<%1/>").arg(name));
    return probe.readNextStartElement() && probe.name() == name && probe.readNext() == QXmlStreamReader::EndElement;
}

// ---------------------------------------------------------------- reading

// The rows of one level in file order. An original row (RowState 1) waits
// here until the modified rows that follow it are laid over it.
struct RowSequence {
    std::function<void(LoadedRow&&)> sink;
    std::optional<LoadedRow> original;
    qint64 originalLine = 0;
    bool modified = false;
};

class PacketReader {
public:
    PacketReader(const QByteArray& xml, const QString& fileName) : m_bytes(xml), m_xml(xml), m_fileName(fileName)
    {
    }

    std::unique_ptr<Table> read()
    {
        readRoot();
        std::shared_ptr<TableSchema> schema;
        std::unique_ptr<Table> table;
        while (m_xml.readNextStartElement()) {
            if (sameName(m_xml.name(), u"METADATA")) {
                if (schema)
                    fail(QStringLiteral("METADATA doppelt"));
                schema = std::make_shared<TableSchema>();
                readMetadata(*schema);
            } else if (sameName(m_xml.name(), u"ROWDATA")) {
                if (table)
                    fail(QStringLiteral("ROWDATA doppelt"));
                if (!schema)
                    fail(QStringLiteral("ROWDATA vor METADATA"));
                table = std::make_unique<Table>(schema);
                table->beginBulkLoad();
                Table& target = *table;
                RowSequence rows{[&target](LoadedRow&& row) { storeRow(target, row); }, {}, 0, false};
                readRows(*schema, QString(), rows);
                table->endBulkLoad();
            } else {
                m_xml.skipCurrentElement();
            }
        }
        checkXml();
        if (!schema)
            fail(QStringLiteral("METADATA fehlt"));
        readToEnd();
        if (!table)
            table = std::make_unique<Table>(schema);
        return table;
    }

    // Only the columns of the top level; the rows are not looked at.
    std::shared_ptr<TableSchema> readSchema()
    {
        readRoot();
        while (m_xml.readNextStartElement()) {
            if (sameName(m_xml.name(), u"METADATA")) {
                auto schema = std::make_shared<TableSchema>();
                readMetadata(*schema);
                return schema;
            }
            m_xml.skipCurrentElement();
        }
        checkXml();
        fail(QStringLiteral("METADATA fehlt"));
    }

private:
    [[noreturn]] void failAt(qint64 line, const QString& what) const { xmlvalues::failAt(m_fileName, line, what); }
    [[noreturn]] void fail(const QString& what) const { failAt(m_xml.lineNumber(), what); }
    void checkXml() const { xmlvalues::checkXml(m_xml, m_fileName); }

    void readRoot()
    {
        if (!readRootElement(m_xml, m_bytes, m_fileName)) {
            checkXml();
            fail(QStringLiteral("kein Wurzelelement"));
        }
        if (!sameName(m_xml.name(), u"DATAPACKET"))
            fail(QStringLiteral("Wurzelelement DATAPACKET erwartet, gefunden: %1").arg(m_xml.name()));
    }

    // Whatever follows the root element must still be well-formed.
    void readToEnd()
    {
        while (!m_xml.atEnd())
            m_xml.readNext();
        checkXml();
    }

    void readMetadata(TableSchema& schema)
    {
        bool fields = false;
        while (m_xml.readNextStartElement()) {
            if (sameName(m_xml.name(), u"FIELDS") && !fields) {
                fields = true;
                readFields(schema);
            } else if (sameName(m_xml.name(), u"PARAMS")) {
                readParams(schema);
            } else {
                m_xml.skipCurrentElement();
            }
        }
        checkXml();
    }

    // The name of a FIELD or PARAMS attribute that is kept for writing. A
    // namespace prefix other than the predefined "xml" could not be read
    // again: the writer declares no namespaces.
    QString keptName(const QXmlStreamAttribute& a) const
    {
        if (!a.prefix().isEmpty() && a.prefix() != u"xml")
            fail(QStringLiteral("Attribut %1 mit Namensraum wird nicht unterstützt").arg(a.qualifiedName()));
        return a.qualifiedName().toString();
    }

    // A level may have several PARAMS elements; the writer joins them into
    // one, so a name may stand only once among all of them.
    void readParams(TableSchema& schema)
    {
        for (const QXmlStreamAttribute& a : m_xml.attributes()) {
            QString name = keptName(a);
            for (const auto& param : std::as_const(schema.params)) {
                if (param.first == name)
                    fail(QStringLiteral("PARAMS-Attribut %1 ist doppelt angegeben").arg(name));
            }
            schema.params.append({std::move(name), a.value().toString()});
        }
        m_xml.skipCurrentElement();
    }

    void readFields(TableSchema& schema)
    {
        while (m_xml.readNextStartElement()) {
            if (sameName(m_xml.name(), u"FIELD"))
                readField(schema);
            else
                m_xml.skipCurrentElement();
        }
        checkXml();
    }

    void readField(TableSchema& schema)
    {
        FieldDef def;
        bool named = false;
        QString width;
        for (const QXmlStreamAttribute& a : m_xml.attributes()) {
            const QStringView name = a.qualifiedName();
            if (sameName(name, u"attrname")) {
                def.name = a.value().toString();
                named = true;
            } else if (sameName(name, u"fieldtype")) {
                def.storageType = a.value().toString();
            } else if (sameName(name, u"WIDTH")) {
                width = a.value().toString();
            } else {
                def.attributes.append({keptName(a), a.value().toString()});
            }
        }
        if (!named || def.name.trimmed().isEmpty())
            fail(QStringLiteral("FIELD ohne attrname"));
        // The name becomes a ROW attribute and, for a nested field, the
        // element around its rows.
        if (!isPlainXmlName(def.name))
            fail(QStringLiteral("Feldname '%1' ist als XML-Name nicht zulässig").arg(def.name));
        if (schema.indexOf(def.name) >= 0)
            fail(QStringLiteral("Feld %1 ist doppelt definiert").arg(def.name));
        def.type = typeOfWord(def.storageType, def.attribute(QStringLiteral("SUBTYPE")));
        if (!width.isEmpty()) {
            bool ok = false;
            const int w = width.trimmed().toInt(&ok);
            if (!ok || w < 0)
                fail(QStringLiteral("ungültige Breite '%1' in Feld %2").arg(width, def.name));
            // string.uni counts bytes, two per character.
            def.width = def.type == FieldType::WideString ? w / 2 : w;
        }
        if (def.type == FieldType::Nested) {
            if (m_nesting == kMaxNesting)
                fail(QStringLiteral("verschachteltes Feld %1 liegt tiefer als %2 Ebenen")
                         .arg(def.name)
                         .arg(kMaxNesting));
            ++m_nesting;
            def.nested = std::make_shared<TableSchema>();
            bool fields = false;
            while (m_xml.readNextStartElement()) {
                if (sameName(m_xml.name(), u"FIELDS") && !fields) {
                    fields = true;
                    readFields(*def.nested);
                } else if (sameName(m_xml.name(), u"PARAMS")) {
                    readParams(*def.nested);
                } else {
                    m_xml.skipCurrentElement();
                }
            }
            checkXml();
            --m_nesting;
        } else {
            m_xml.skipCurrentElement();
        }
        schema.addField(std::move(def));
    }

    // Reads the row elements inside the current element: "ROW", or, when
    // `nestedName` is given, also "ROW" + nestedName.
    void readRows(const TableSchema& schema, const QString& nestedName, RowSequence& rows)
    {
        while (m_xml.readNextStartElement()) {
            const QStringView name = m_xml.name();
            if (sameName(name, u"ROW")
                || (!nestedName.isEmpty() && name.size() == 3 + nestedName.size()
                    && sameName(name.left(3), u"ROW") && sameName(name.mid(3), nestedName)))
                readRow(schema, rows);
            else
                m_xml.skipCurrentElement();
        }
        checkXml();
        finish(rows);
    }

    // Hands on a waiting original row; it must have had its modified row.
    void finish(RowSequence& rows)
    {
        if (!rows.original)
            return;
        if (!rows.modified)
            failAt(rows.originalLine,
                   QStringLiteral("Originalzeile (RowState 1) ohne folgende geänderte Zeile (RowState 8)"));
        rows.sink(std::move(*rows.original));
        rows.original.reset();
    }

    void readRow(const TableSchema& schema, RowSequence& rows)
    {
        const qint64 line = m_xml.lineNumber();
        int state = Unmodified;
        const QStringView stateText = m_xml.attributes().value(kRowState);
        if (!stateText.isEmpty()) {
            bool ok = false;
            state = stateText.trimmed().toInt(&ok);
            if (!ok || state < 0)
                fail(QStringLiteral("ungültiger RowState '%1'").arg(stateText));
        }
        switch (state & ~DetailUpdated) {
        case Unmodified:
        case Inserted: {
            finish(rows);
            LoadedRow row(schema.count());
            readRowContent(schema, row);
            rows.sink(std::move(row));
            break;
        }
        case Deleted:
            finish(rows);
            m_xml.skipCurrentElement();
            break;
        case Original:
            finish(rows);
            rows.original.emplace(schema.count());
            rows.originalLine = line;
            rows.modified = false;
            readRowContent(schema, *rows.original);
            break;
        case Modified:
            if (!rows.original)
                fail(QStringLiteral("geänderte Zeile (RowState 8) ohne vorangehende Originalzeile"));
            rows.modified = true;
            readRowContent(schema, *rows.original); // the changed values replace the original ones
            break;
        default:
            fail(QStringLiteral("RowState %1 wird nicht unterstützt").arg(state));
        }
    }

    // Reads the attributes of the current ROW into `row` (replacing values it
    // already has) and appends the nested rows inside it.
    void readRowContent(const TableSchema& schema, LoadedRow& row)
    {
        // A const copy: iterating a non-const one would copy the whole list.
        const QXmlStreamAttributes attributes = m_xml.attributes();
        for (const QXmlStreamAttribute& a : attributes) {
            const QStringView name = a.qualifiedName();
            if (sameName(name, kRowState))
                continue;
            // Columns this file does not define are ignored.
            const int field = schema.indexOf(name);
            if (field < 0 || schema.field(field).type == FieldType::Nested)
                continue;
            row.values[field] =
                parseFieldValue(schema.field(field), a.value(), ValueForm::DataPacket, m_fileName, m_xml.lineNumber());
        }

        // Nested rows standing directly in the ROW, per nested field.
        std::vector<std::pair<int, RowSequence>> direct;
        auto directSequence = [&](int field) -> RowSequence& {
            for (auto& entry : direct) {
                if (entry.first == field)
                    return entry.second;
            }
            LoadedRow* target = &row;
            direct.emplace_back(field, RowSequence{[target, field](LoadedRow&& r) {
                                           target->childRows(field).push_back(std::move(r));
                                       }, {}, 0, false});
            return direct.back().second;
        };

        while (m_xml.readNextStartElement()) {
            const QStringView name = m_xml.name();
            const int wrapped = nestedField(schema, name);
            if (wrapped >= 0) {
                LoadedRow* target = &row;
                RowSequence rows{[target, wrapped](LoadedRow&& r) {
                                     target->childRows(wrapped).push_back(std::move(r));
                                 }, {}, 0, false};
                readRows(*nestedSchema(schema, wrapped), schema.field(wrapped).name, rows);
                continue;
            }
            if (name.size() >= 3 && sameName(name.left(3), u"ROW")) {
                const int field = name.size() == 3 ? onlyNestedField(schema) : nestedField(schema, name.mid(3));
                if (field < 0)
                    fail(QStringLiteral("Element %1 gehört zu keinem verschachtelten Feld").arg(name));
                readRow(*nestedSchema(schema, field), directSequence(field));
                continue;
            }
            m_xml.skipCurrentElement();
        }
        checkXml();
        for (auto& entry : direct)
            finish(entry.second);
    }

    static int nestedField(const TableSchema& schema, QStringView name)
    {
        const int field = schema.indexOf(name);
        return field >= 0 && schema.field(field).type == FieldType::Nested ? field : -1;
    }

    // The nested field of a level that has exactly one; -1 otherwise.
    static int onlyNestedField(const TableSchema& schema)
    {
        int found = -1;
        for (int i = 0; i < schema.count(); ++i) {
            if (schema.field(i).type != FieldType::Nested)
                continue;
            if (found >= 0)
                return -1;
            found = i;
        }
        return found;
    }

    static std::shared_ptr<TableSchema> nestedSchema(const TableSchema& schema, int field)
    {
        std::shared_ptr<TableSchema> nested = schema.field(field).nested;
        return nested ? nested : std::make_shared<TableSchema>();
    }

    QByteArrayView m_bytes; // the caller's, alive while the reader is
    QXmlStreamReader m_xml;
    QString m_fileName;
    int m_nesting = 0; // nested field definitions open around the current FIELD
};

// The fast road (see PlainXml.h) for the common packet: METADATA, then
// ROWDATA of flat rows without a change log (RowState absent, 0 or 4), as
// the cost-bearer files are. The columns are read by the stream reader,
// which stops after METADATA. Null for any other packet and for a value
// that does not parse: the stream reader reads those.
std::unique_ptr<Table> readPlain(const QByteArray& xml, const QString& fileName)
{
    pugi::xml_document doc;
    if (!plainxml::parse(doc, xml, "ROW"))
        return nullptr;
    const pugi::xml_node root = doc.document_element();
    if (!plainxml::sameName(root.name(), "DATAPACKET"))
        return nullptr;
    pugi::xml_node metadata, rowdata;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (plainxml::sameName(child.name(), "METADATA")) {
            if (metadata || rowdata)
                return nullptr;
            metadata = child;
        } else if (plainxml::sameName(child.name(), "ROWDATA")) {
            if (!metadata || rowdata)
                return nullptr;
            rowdata = child;
        }
    }
    if (!metadata)
        return nullptr;
    // METADATA is the first element, so a fault in it is the first fault
    // the stream reader would meet: its error stands. The stream reader is
    // given the bytes before ROWDATA only; it stops after METADATA anyway,
    // but would convert the whole text first.
    const ptrdiff_t rowsAt = rowdata ? rowdata.offset_debug() : -1;
    const QByteArray head = rowsAt > 0 ? QByteArray::fromRawData(xml.constData(), rowsAt) : xml;
    std::shared_ptr<TableSchema> schema = PacketReader(head, fileName).readSchema();
    auto table = std::make_unique<Table>(schema);
    if (!rowdata)
        return table;
    plainxml::FieldNames names(*schema);
    std::vector<char> seen(size_t(schema->count()));
    table->beginBulkLoad();
    try {
        for (pugi::xml_node row = rowdata.first_child(); row; row = row.next_sibling()) {
            if (row.type() != pugi::node_element || !plainxml::sameName(row.name(), "ROW"))
                continue;
            for (pugi::xml_node inner = row.first_child(); inner; inner = inner.next_sibling()) {
                if (inner.type() == pugi::node_element)
                    return nullptr; // nested rows
            }
            QVector<QVariant> values(schema->count());
            std::fill(seen.begin(), seen.end(), 0);
            for (pugi::xml_attribute a = row.first_attribute(); a; a = a.next_attribute()) {
                const char* name = a.name();
                if (std::strcmp(name, "RowState") == 0) {
                    if (std::strcmp(a.value(), "0") != 0 && std::strcmp(a.value(), "4") != 0)
                        return nullptr;
                }
                const int field = names.indexOf(name);
                if (field < 0 || seen[size_t(field)]) {
                    // Unknown, or a column met before: judged on the row's
                    // attributes as a whole (a name twice, "<" in a value).
                    if (!plainxml::plainAttributes(row))
                        return nullptr;
                    if (field < 0)
                        continue;
                }
                seen[size_t(field)] = 1;
                if (std::strchr(a.value(), '<') || std::strchr(name, ':') || std::strncmp(name, "xmlns", 5) == 0)
                    return nullptr;
                const FieldDef& def = schema->field(field);
                if (def.type == FieldType::Nested || sameName(def.name, kRowState))
                    continue;
                if (def.type == FieldType::String || def.type == FieldType::WideString)
                    values[field] = plainxml::toQString(a.value());
                else if (!parsePlainValue(def, a.value(), &values[field]))
                    values[field] = parseFieldValue(def, plainxml::toQString(a.value()), ValueForm::DataPacket,
                                                    fileName, 0);
            }
            table->addLoadedRow(std::move(values));
        }
    } catch (const Error&) {
        return nullptr;
    }
    table->endBulkLoad();
    return table;
}

// ---------------------------------------------------------------- writing

QString packetText(const FieldDef& field, const QVariant& v)
{
    switch (field.type) {
    case FieldType::String:
    case FieldType::WideString: return v.toString();
    case FieldType::Integer: return QString::number(v.toLongLong());
    case FieldType::Float:
    case FieldType::Money:
    case FieldType::Fixed: return shortestNumber(v.toDouble());
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    // Built from day and clock apart: a local QDateTime would move a wall
    // clock that falls into a daylight-saving gap.
    case FieldType::Date: return dates::toDate(v.toDouble()).toString(QStringLiteral("yyyyMMdd"));
    case FieldType::Time: return dates::toTime(v.toDouble()).toString(QStringLiteral("hh:mm:sszzz"));
    case FieldType::DateTime:
        return dates::toDate(v.toDouble()).toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('T')
            + dates::toTime(v.toDouble()).toString(QStringLiteral("hh:mm:sszzz"));
    case FieldType::Binary: return QString::fromLatin1(v.toByteArray().toHex().toUpper());
    case FieldType::Nested: break;
    }
    return {};
}

void writeParams(QXmlStreamWriter& w, const TableSchema& schema)
{
    w.writeEmptyElement(QStringLiteral("PARAMS"));
    for (const auto& [name, value] : schema.params)
        w.writeAttribute(name, value);
}

void writeFields(QXmlStreamWriter& w, const TableSchema& schema);

void writeField(QXmlStreamWriter& w, const FieldDef& field)
{
    const bool nested = field.type == FieldType::Nested;
    if (nested)
        w.writeStartElement(QStringLiteral("FIELD"));
    else
        w.writeEmptyElement(QStringLiteral("FIELD"));
    w.writeAttribute(QStringLiteral("attrname"), field.name);
    w.writeAttribute(QStringLiteral("fieldtype"), storageWord(field));
    if (field.width > 0 && !nested)
        w.writeAttribute(QStringLiteral("WIDTH"),
                         QString::number(field.type == FieldType::WideString ? 2 * field.width : field.width));
    for (const auto& [name, value] : field.attributes) {
        if (sameName(name, u"attrname") || sameName(name, u"fieldtype") || sameName(name, u"WIDTH"))
            continue;
        w.writeAttribute(name, value);
    }
    if (field.type == FieldType::Money && field.attribute(QStringLiteral("SUBTYPE")).isEmpty())
        w.writeAttribute(QStringLiteral("SUBTYPE"), QStringLiteral("Money"));
    if (nested) {
        const TableSchema empty;
        const TableSchema& sub = field.nested ? *field.nested : empty;
        writeFields(w, sub);
        if (!sub.params.isEmpty())
            writeParams(w, sub);
        w.writeEndElement();
    }
}

void writeFields(QXmlStreamWriter& w, const TableSchema& schema)
{
    w.writeStartElement(QStringLiteral("FIELDS"));
    // An empty list must still end with the literal "</FIELDS>" (adding a
    // column edits the file text there), not "<FIELDS/>".
    if (schema.count() == 0)
        w.writeCharacters(QString());
    for (int i = 0; i < schema.count(); ++i)
        writeField(w, schema.field(i));
    w.writeEndElement();
}

bool hasChildRows(const RecordRef& row, const TableSchema& schema)
{
    for (int f = 0; f < schema.count(); ++f) {
        if (schema.field(f).type != FieldType::Nested)
            continue;
        const Table* child = row.child(f);
        if (child && child->totalRowCount() > 0)
            return true;
    }
    return false;
}

void writeRows(QXmlStreamWriter& w, const Table& table)
{
    const TableSchema& schema = table.schema();
    const int count = table.totalRowCount();
    for (int i = 0; i < count; ++i) {
        const RecordRef row = table.physicalRow(i);
        const bool nested = hasChildRows(row, schema);
        if (nested)
            w.writeStartElement(QStringLiteral("ROW"));
        else
            w.writeEmptyElement(QStringLiteral("ROW"));
        for (int f = 0; f < schema.count(); ++f) {
            const FieldDef& field = schema.field(f);
            if (field.type == FieldType::Nested)
                continue;
            const QVariant v = row.value(f);
            if (!v.isValid() || v.isNull())
                continue;
            w.writeAttribute(field.name, packetText(field, v));
        }
        if (!nested)
            continue;
        for (int f = 0; f < schema.count(); ++f) {
            const Table* child = schema.field(f).type == FieldType::Nested ? row.child(f) : nullptr;
            if (!child || child->totalRowCount() == 0)
                continue;
            w.writeStartElement(schema.field(f).name);
            writeRows(w, *child);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
}

} // namespace

std::unique_ptr<Table> read(const QByteArray& xml, const QString& fileName)
{
    if (std::unique_ptr<Table> table = readPlain(xml, fileName))
        return table;
    return PacketReader(xml, fileName).read();
}

std::unique_ptr<Table> readFile(const QString& path)
{
    return read(norvex::readFile(path), path);
}

void loadFile(Table& table, const QString& path)
{
    std::unique_ptr<Table> loaded = readFile(path);
    for (const QString& name : table.sortOrder().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!name.trimmed().isEmpty() && !loaded->hasField(name.trimmed()))
            throw Error(QStringLiteral("Datei %1: das Sortierfeld %2 fehlt").arg(path, name.trimmed()));
    }
    try {
        table.assignFrom(std::move(loaded));
    } catch (const Error& e) {
        throw Error(QStringLiteral("Datei %1: %2").arg(path, e.message()));
    }
}

QByteArray write(const Table& table)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("DATAPACKET"));
    w.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    w.writeStartElement(QStringLiteral("METADATA"));
    writeFields(w, table.schema());
    writeParams(w, table.schema());
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("ROWDATA"));
    writeRows(w, table);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    if (w.hasError())
        throw Error(QStringLiteral("Datenpaket kann nicht geschrieben werden"));
    return out;
}

void writeFile(const Table& table, const QString& path)
{
    writeFileAtomically(path, write(table));
}

bool AddDatapacketField(Table& table, const QString& fieldName, const QString& fileName,
                        const QString& fieldXml)
{
    if (table.hasField(fieldName))
        return false;
    table.close();
    QByteArray text = norvex::readFile(fileName);
    // A table loaded before an earlier call lacks the column although the
    // file has it already; adding it twice would make the file unreadable,
    // so nothing is changed.
    const std::shared_ptr<TableSchema> stored = PacketReader(text, fileName).readSchema();
    if (stored->indexOf(fieldName) >= 0)
        return false;
    // Edited as bytes so that everything else in the file stays as it is.
    text.replace(QByteArrayLiteral("</FIELDS>"), fieldXml.toUtf8() + QByteArrayLiteral("</FIELDS>"));
    writeFileAtomically(fileName, text);
    return true;
}

} // namespace norvex::datapacket
