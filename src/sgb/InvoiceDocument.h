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

// Loads an invoice file into a new dataset. Throws norvex::Error naming the
// file, the line and the field when the file does not parse.
std::unique_ptr<Table> load(const QString& path);
// Writes the dataset as an invoice file (atomic replace).
void save(const Table& dataset, const QString& path);

// An invoice file that failed its checks is marked by the prefix "FEHLER"
// before its name (compared with regard to case) and is never processed.
bool isMarkedFaulty(const QString& fileName);
// The marked name of `fileName`; `attempt` 2, 3, … gives "FEHLER(2)…", … for
// when the plain marked name is taken.
QString faultyName(const QString& fileName, int attempt = 1);

} // namespace invoice
} // namespace norvex
