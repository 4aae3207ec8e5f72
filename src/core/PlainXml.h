#pragma once

// The fast road of the two XML codecs; not part of the core's interface.
//
// pugixml builds a document many times faster than QXmlStreamReader reads
// one, but it checks less: it takes undeclared entities, duplicate
// attributes, "<" in attribute values, control characters and broken UTF-8
// without a word. `parse` therefore takes only documents in the plain form
// the writers produce (UTF-8, no DOCTYPE, comment, CDATA section or
// processing instruction, no namespace prefix, every reference one of the
// five predefined entities or a character reference to an XML character)
// and refuses every other one. A codec reads a refused document, and one
// whose values do not parse, with its stream reader, which gives the same
// values or the error with its file, line and text.

#include <QByteArrayView>
#include <QString>

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <vector>

namespace norvex {
class TableSchema;
}

namespace norvex::plainxml {

// Parses `bytes` into `doc`; false when the document is not plain (see
// above) or not well-formed. The attributes of elements named `rowElement`
// (may be null) are left to the caller to check with `plainAttributes`.
bool parse(pugi::xml_document& doc, QByteArrayView bytes, const char* rowElement = nullptr);

// Whether the attributes of `element` are plain: names without a prefix,
// none named twice, no "<" in a value.
bool plainAttributes(const pugi::xml_node& element);

// Names compared without regard to case (ASCII; a plain document has no
// other names).
bool sameName(const char* a, const char* b);

// The element text of a field: empty for an element without content, the
// text for one holding a single piece of text; false for any other content
// (child elements, mixed text), which the stream reader reads.
bool fieldText(const pugi::xml_node& element, const char** text);

// Field names of a schema as they stand in a file, looked up without regard
// to case once per spelling; the next name is first sought after the last
// one found, as files keep the schema's order.
class FieldNames {
public:
    explicit FieldNames(const TableSchema& schema) : m_schema(&schema) {}
    const TableSchema& schema() const { return *m_schema; }
    int indexOf(const char* name); // -1 when the schema has no such field

private:
    const TableSchema* m_schema;
    std::vector<std::pair<std::string, int>> m_seen;
    size_t m_last = 0;
};

// A FieldNames per schema, for the nested levels met while reading.
class SchemaNames {
public:
    FieldNames& of(const TableSchema& schema);

private:
    std::vector<std::unique_ptr<FieldNames>> m_levels;
};

inline QString toQString(const char* utf8)
{
    return QString::fromUtf8(utf8, qsizetype(std::char_traits<char>::length(utf8)));
}

} // namespace norvex::plainxml
