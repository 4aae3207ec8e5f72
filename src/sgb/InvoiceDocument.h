#pragma once

#include "core/RecordXml.h"

#include <QString>

#include <memory>

namespace norvex {

class Table;
class TableSchema;

// The nested invoice dataset: level "Rechnung" (one row per file) holding the
// billing cases "AbrFall", each holding its trips "Leistung", each holding its
// priced positions "EF". Field names are matched without regard to case.
// Required fields carry the attribute required="true", key fields key="true".
namespace invoice {

// The four-level schema; one shared instance.
std::shared_ptr<TableSchema> schema();
// An empty invoice dataset.
std::unique_ptr<Table> create();
// The file layout: root element "Rechnung" is the invoice row.
recordxml::Layout layout();

// The order in which every reader of an invoice sees its rows: the cases by
// "AbrFallID", the trips of each case by "Datum", then "LeistID". Rows equal
// in these fields keep their order in the file; a row without a value in a
// sort field comes before the rows with one. Positions keep their file order.
// Sets these sort orders on every nested table and makes the first row of
// each current; the rows themselves and the file written from them keep their
// physical order.
void presentInOrder(Table& dataset);

// Loads an invoice file into a new dataset, its rows presented in order (see
// presentInOrder). Throws norvex::Error naming the file, the line and the
// field when the file does not parse.
std::unique_ptr<Table> load(const QString& path);
// Writes the dataset as an invoice file (atomic replace).
void save(const Table& dataset, const QString& path);

} // namespace invoice
} // namespace norvex
