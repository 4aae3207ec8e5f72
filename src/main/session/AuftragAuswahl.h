#pragma once

#include <QList>

#include <optional>

namespace norvex {

class Table;

// The seam between the views that list orders (the outgoing basket, the
// order archive grid) and the order actions that work on them.

// Where an order action was invoked.
enum class TAuftragOrt {
    Ausgangskorb, // the outgoing basket view
    Archiv,       // the order archive grid
    Andere,       // anywhere else (a button, another control)
};

// The orders an action works on, as the view it was invoked on has them.
struct TAuftragAuswahl {
    TAuftragOrt Ort = TAuftragOrt::Andere;
    // Outgoing basket: the order ids of the selected items in display order.
    // Order archive grid: the ids of the marked rows.
    QList<qint64> Ausgewaehlt;
    // Outgoing basket: the order ids of all items in display order.
    QList<qint64> Alle;
    // Order archive grid: the id of the current row.
    std::optional<qint64> Aktuell;
    // True while the outgoing basket view is on screen (the cover-sheet
    // preview of all orders is offered then, wherever it was invoked).
    bool AusgangskorbSichtbar = false;
};

// The orders of the order archive grid over the order table: the current
// row and the rows with the given bookmarks (the marked rows); the table's
// current row is kept.
TAuftragAuswahl ArchivAuswahl(Table& auftraege, const QList<quint64>& markiert);

} // namespace norvex
