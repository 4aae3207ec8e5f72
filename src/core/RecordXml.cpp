#include "core/RecordXml.h"

#include "core/AtomicFile.h"
#include "core/Dates.h"
#include "core/Error.h"
#include "core/Money.h"
#include "core/PlainXml.h"
#include "core/Table.h"
#include "core/XmlValues.h"

#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cctype>
#include <cmath>
#include <utility>
#include <vector>

namespace norvex::recordxml {

namespace {

using namespace xmlvalues;

// Value text of the record form:
//   numbers      plain decimals with "." as mark ("," accepted when reading);
//                money with two decimals, other numbers in the shortest text
//                that reads back to the same double
//   booleans     "true"/"false" (also T/F, 1/0 when reading)
//   dates        "YYYY-MM-DD"; a date-time with a time of day other than
//                midnight "YYYY-MM-DDTHH:MM:SS"; the day number 0 ("not
//                filled") as an empty element
//   times        "HH:MM:SS"
//   binary       hex digits
// An empty or absent element is null.

class RecordReader {
public:
    RecordReader(const QByteArray& xml, const QString& fileName)
        : m_bytes(xml), m_xml(xml), m_fileName(fileName), m_blank(xml.trimmed().isEmpty())
    {
    }

    // All rows of the document; nothing is stored before the whole document
    // has been read, so a faulty file leaves the table alone.
    std::vector<LoadedRow> read(const TableSchema& schema, const Layout& layout)
    {
        if (!readRootElement(m_xml, m_bytes, m_fileName)) {
            // Said plainly: an empty file is the most common broken one (a
            // copy that was cut off, a file created and never written).
            if (m_blank)
                fail(QStringLiteral("die Datei ist leer"));
            checkXml();
            fail(QStringLiteral("kein Wurzelelement"));
        }
        if (!sameName(m_xml.name(), layout.rootElement))
            fail(QStringLiteral("Wurzelelement %1 erwartet, gefunden: %2").arg(layout.rootElement, m_xml.name()));
        std::vector<LoadedRow> rows;
        if (layout.rowElement.isEmpty()) {
            rows.push_back(readRow(schema));
        } else {
            while (m_xml.readNextStartElement()) {
                if (sameName(m_xml.name(), layout.rowElement))
                    rows.push_back(readRow(schema));
                else
                    m_xml.skipCurrentElement();
            }
            checkXml();
        }
        while (!m_xml.atEnd())
            m_xml.readNext();
        checkXml();
        return rows;
    }

private:
    [[noreturn]] void failAt(qint64 line, const QString& what) const { xmlvalues::failAt(m_fileName, line, what); }
    [[noreturn]] void fail(const QString& what) const { failAt(m_xml.lineNumber(), what); }
    void checkXml() const { xmlvalues::checkXml(m_xml, m_fileName); }

    // Reads the children of the current row element: field elements and the
    // elements of nested rows, in any order; unknown elements are skipped.
    LoadedRow readRow(const TableSchema& schema)
    {
        LoadedRow row(schema.count());
        while (m_xml.readNextStartElement()) {
            const int field = schema.indexOf(m_xml.name());
            if (field < 0) {
                m_xml.skipCurrentElement();
                continue;
            }
            const FieldDef& def = schema.field(field);
            if (def.type == FieldType::Nested) {
                const TableSchema empty;
                row.childRows(field).push_back(readRow(def.nested ? *def.nested : empty));
                continue;
            }
            const qint64 line = m_xml.lineNumber();
            QString text = elementText();
            checkXml();
            // An empty element is null, for text fields too.
            if (text.isEmpty())
                row.values[field] = QVariant();
            else if (def.type == FieldType::String || def.type == FieldType::WideString)
                row.values[field] = std::move(text); // as parseFieldValue would, without a copy
            else
                row.values[field] = parseFieldValue(def, text, ValueForm::Record, m_fileName, line);
        }
        checkXml();
        return row;
    }

    // The text of the current element as readElementText with
    // SkipChildElements gives it, built in one string of its exact size.
    QString elementText()
    {
        QString text;
        for (;;) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                text += m_xml.text();
                break;
            case QXmlStreamReader::StartElement:
                m_xml.skipCurrentElement();
                break;
            case QXmlStreamReader::EndElement:
                return text;
            case QXmlStreamReader::Invalid:
            case QXmlStreamReader::EndDocument:
                return text; // the caller reports the error
            default:
                break; // comments, processing instructions
            }
        }
    }

    QByteArrayView m_bytes; // the caller's, alive while the reader is
    QXmlStreamReader m_xml;
    QString m_fileName;
    bool m_blank = false;
};

// The fast road (see PlainXml.h): the same rows from a pugixml document.
// False for content the stream reader must judge, and for a value that does
// not parse, whose message the stream reader gives with its line.
bool readPlainRow(const pugi::xml_node& element, plainxml::FieldNames& fields, plainxml::SchemaNames& levels,
                  LoadedRow& row)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue; // text between the fields, as readNextStartElement skips it
        const int field = fields.indexOf(child.name());
        if (field < 0)
            continue;
        const FieldDef& def = fields.schema().field(field);
        if (def.type == FieldType::Nested) {
            if (!def.nested)
                return false;
            std::vector<LoadedRow>& rows = row.childRows(field);
            rows.emplace_back(def.nested->count());
            if (!readPlainRow(child, levels.of(*def.nested), levels, rows.back()))
                return false;
            continue;
        }
        const char* text = nullptr;
        if (!plainxml::fieldText(child, &text))
            return false;
        if (!*text)
            row.values[field] = QVariant();
        else if (def.type == FieldType::String || def.type == FieldType::WideString)
            row.values[field] = plainxml::toQString(text);
        else if (!parsePlainValue(def, text, &row.values[field]))
            row.values[field] = parseFieldValue(def, plainxml::toQString(text), ValueForm::Record, QString(), 0);
    }
    return true;
}

bool readPlain(const TableSchema& schema, const Layout& layout, const QByteArray& xml, std::vector<LoadedRow>* rows)
{
    pugi::xml_document doc;
    if (!plainxml::parse(doc, xml))
        return false;
    const pugi::xml_node root = doc.document_element();
    if (!sameName(plainxml::toQString(root.name()), layout.rootElement))
        return false;
    plainxml::SchemaNames levels;
    try {
        if (layout.rowElement.isEmpty()) {
            rows->emplace_back(schema.count());
            return readPlainRow(root, levels.of(schema), levels, rows->back());
        }
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element || !sameName(plainxml::toQString(child.name()), layout.rowElement))
                continue;
            rows->emplace_back(schema.count());
            if (!readPlainRow(child, levels.of(schema), levels, rows->back()))
                return false;
        }
    } catch (const Error&) {
        return false;
    }
    return true;
}

QString moneyText(double euros)
{
    const qint64 cents = money::toCents(euros);
    const qint64 whole = cents < 0 ? -cents : cents;
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString(), QString::number(whole / 100),
             QStringLiteral("%1").arg(whole % 100, 2, 10, QLatin1Char('0')));
}

// The element text of a value; empty for null and for a date not filled.
QString recordText(const FieldDef& field, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (field.type) {
    case FieldType::String:
    case FieldType::WideString: return v.toString();
    case FieldType::Integer: return QString::number(v.toLongLong());
    case FieldType::Float:
    case FieldType::Fixed: // never in exponent form
        return QString::number(v.toDouble(), 'f', QLocale::FloatingPointShortest);
    case FieldType::Money: return moneyText(v.toDouble());
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case FieldType::Date:
    case FieldType::DateTime: {
        const DateTimeValue d = v.toDouble();
        if (d == dates::NotFilled)
            return {};
        QString text = dates::toDate(d).toString(QStringLiteral("yyyy-MM-dd"));
        if (field.type == FieldType::DateTime && !dates::isWholeDay(d))
            text += QLatin1Char('T') + dates::toTime(d).toString(QStringLiteral("hh:mm:ss"));
        return text;
    }
    case FieldType::Time: return dates::toTime(v.toDouble()).toString(QStringLiteral("hh:mm:ss"));
    case FieldType::Binary: return QString::fromLatin1(v.toByteArray().toHex().toUpper());
    case FieldType::Nested: break;
    }
    return {};
}

void writeRow(QXmlStreamWriter& w, const QString& element, const RecordRef& row, const TableSchema& schema)
{
    w.writeStartElement(element);
    for (int f = 0; f < schema.count(); ++f) {
        const FieldDef& field = schema.field(f);
        if (field.type == FieldType::Nested)
            continue;
        const QString text = recordText(field, row.value(f));
        if (text.isEmpty())
            w.writeEmptyElement(field.name);
        else
            w.writeTextElement(field.name, text);
    }
    for (int f = 0; f < schema.count(); ++f) {
        const Table* child = schema.field(f).type == FieldType::Nested ? row.child(f) : nullptr;
        if (!child)
            continue;
        for (int i = 0; i < child->totalRowCount(); ++i)
            writeRow(w, schema.field(f).name, child->physicalRow(i), child->schema());
    }
    w.writeEndElement();
}

} // namespace

void read(Table& table, const Layout& layout, const QByteArray& xml, const QString& fileName)
{
    std::vector<LoadedRow> rows;
    if (!readPlain(table.schema(), layout, xml, &rows))
        rows = RecordReader(xml, fileName).read(table.schema(), layout);
    if (!table.isOpen())
        table.open();
    table.emptyTable(); // also drops a pending edit
    table.beginBulkLoad();
    for (LoadedRow& row : rows)
        storeRow(table, row);
    table.endBulkLoad();
}

void readFile(Table& table, const Layout& layout, const QString& path)
{
    read(table, layout, norvex::readFile(path), path);
}

QByteArray write(const Table& table, const Layout& layout)
{
    if (layout.rowElement.isEmpty() && table.totalRowCount() != 1)
        throw Error(QStringLiteral("%1: genau eine Zeile erwartet, vorhanden: %2")
                        .arg(layout.rootElement, QString::number(table.totalRowCount())));
    QByteArray out;
    QXmlStreamWriter w(&out);
    // Auto-formatting puts every element on a line of its own and keeps a
    // text element such as <SaRechNr>…</SaRechNr> on one line, which the
    // renaming of invoices relies on.
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    if (layout.rowElement.isEmpty()) {
        writeRow(w, layout.rootElement, table.physicalRow(0), table.schema());
    } else {
        w.writeStartElement(layout.rootElement);
        for (int i = 0; i < table.totalRowCount(); ++i)
            writeRow(w, layout.rowElement, table.physicalRow(i), table.schema());
        w.writeEndElement();
    }
    w.writeEndDocument();
    if (w.hasError())
        throw Error(QStringLiteral("%1 kann nicht geschrieben werden").arg(layout.rootElement));
    return out;
}

void writeFile(const Table& table, const Layout& layout, const QString& path)
{
    writeFileAtomically(path, write(table, layout));
}

} // namespace norvex::recordxml
