#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace norvex {

class Table;

// The XML data-packet form of a stored table (cost-bearer files, stores,
// settings): METADATA/FIELDS with one FIELD per column, ROWDATA with one ROW
// per row carrying the values as attributes, nested tables as child rows.
namespace datapacket {

// Reads a data packet into a new table (schema from the file's FIELDS, rows
// as base data). Throws norvex::Error naming the file, the line and what was
// wrong. `fileName` is used in messages only.
std::unique_ptr<Table> read(const QByteArray& xml, const QString& fileName);
std::unique_ptr<Table> readFile(const QString& path);

// Replaces the content (schema and rows) of an existing table with the file's.
// The table's sort order and filter stay in force on the new rows.
void loadFile(Table& table, const QString& path);

// Writes the merged data (pending changes included, no change log), UTF-8.
QByteArray write(const Table& table);
void writeFile(const Table& table, const QString& path); // atomic replace

// Adds a column to a stored file by editing its text: every "</FIELDS>" is
// replaced by `fieldXml` followed by "</FIELDS>". Does nothing and returns
// false when the table already has the column; otherwise closes the table,
// edits the file and returns true (the column appears on the next load).
bool AddDatapacketField(Table& table, const QString& fieldName, const QString& fileName,
                        const QString& fieldXml);

} // namespace datapacket
} // namespace norvex
