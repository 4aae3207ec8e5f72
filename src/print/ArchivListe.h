#pragma once

#include "core/Dates.h"
#include "print/Report.h"

#include <QString>

namespace norvex {

class Table;

// The list of archived invoices ("TQRListForm") as data: one line per row
// of the invoice archive table as it is shown (its filter and sort order
// apply), each field as the column's text.
namespace archivliste {

// The column titles of the list, left to right.
QStringList Spaltentitel();

// The title centred and large on the first page; the column header
// "lfdNr.", "Rechnung Nr.", "Datum", "Betrag" (right-aligned), "Dateiname",
// "ID" with a rule below on every page; per row R_ID, R_NUMMER, R_DATUM,
// R_BETRAG (right-aligned), R_FILENAME and R_HANDLE, file name and handle
// wrapped to their columns; the page footer with a rule above, "Seite " and
// the page number at the left, `gedruckt` (date and time) at the right.
// The table's current row stays.
report::TReport Build(Table& table, const QString& title, DateTimeValue gedruckt);

} // namespace archivliste
} // namespace norvex
