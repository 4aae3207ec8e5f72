/*
 * Collects the order archive grid's selection as order ids by moving the table to each bookmark in
 * turn and back again.
 */
#include "main/session/AuftragAuswahl.h"

#include "core/Table.h"
#include "store/AuftragColumns.h"

namespace norvex {

TAuftragAuswahl ArchivAuswahl(Table& auftraege, const QList<quint64>& markiert)
{
    TAuftragAuswahl auswahl;
    auswahl.Ort = TAuftragOrt::Archiv;
    // A bookmark of 0 means no current row: Aktuell stays empty and the table is not moved back.
    const quint64 current = auftraege.bookmark();
    if (current != 0)
        auswahl.Aktuell = auftraege.current().asInt(auftragspalte::A_ID);
    for (const quint64 mark : markiert) {
        // A bookmark that no longer resolves is skipped.
        if (auftraege.gotoBookmark(mark))
            auswahl.Ausgewaehlt << auftraege.current().asInt(auftragspalte::A_ID);
    }
    if (current != 0)
        auftraege.gotoBookmark(current);
    return auswahl;
}

} // namespace norvex
