#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace norvex {

class Table;
class TableSchema;

// The record-XML form of invoices and entry master data: rows as elements,
// fields as child elements named like the fields, nested tables as repeated
// child elements named like the nested field.
namespace recordxml {

struct Layout {
    // Name of the document's root element.
    QString rootElement;
    // Empty: the root element is itself the one row of the top level (an
    // invoice). Otherwise the root holds one child element of this name per row
    // (master data: "Tarife" holding "Tarif" rows).
    QString rowElement;
};

// Reads a document into the rows of `table` (which brings the schema; its
// rows are replaced and become base data). Tolerant: field names without
// regard to case, unknown elements ignored, "," accepted as decimal mark,
// empty or absent elements null. Throws norvex::Error naming the file, the
// line and what was wrong (wrong root, truncated XML, a value that does not
// parse). `fileName` is used in messages only.
void read(Table& table, const Layout& layout, const QByteArray& xml, const QString& fileName);
void readFile(Table& table, const Layout& layout, const QString& path);

// Writes every field of every row (empty ones as <Name/>), UTF-8, indented,
// rows in the table's physical order, nested rows in theirs.
QByteArray write(const Table& table, const Layout& layout);
void writeFile(const Table& table, const Layout& layout, const QString& path); // atomic

} // namespace recordxml
} // namespace norvex
