#pragma once

#include <QString>

#include <memory>

namespace norvex {

class Table;

// Invoice files as the baskets, the processing run and the maintenance
// steps handle them.

// The invoice file loaded into a new invoice dataset; "Datei %s nicht
// gefunden." when it does not exist.
std::unique_ptr<Table> LoadRechnung(const QString& fileName);

// Rewrites an invoice file in place: the lines joined into one, and from
// the 20th character on a "." between two digits becomes "," (toComma) or
// a "," between two digits becomes ".".
void ConvertXmlFile(const QString& fileName, bool toComma);

} // namespace norvex
