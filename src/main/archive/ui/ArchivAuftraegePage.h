#pragma once

#include "main/session/AuftragAuswahl.h"
#include "main/common/ui/FrameHost.h"

#include <optional>

namespace norvex {

class TArchivRechnungPage;
class TDbGrid;
class TPopupX;

// The tab "Archiv Aufträge": the order store as the grid `dbGridAuftraege`
// (several rows markable, sorted by a click on a column title) with the
// shared context menu's order actions, among them "Gehe zu Rechnung" (also
// for the outgoing basket), which the invoice archive tab's rules carry out.
class TArchivAuftraegePage : public TPage {
    Q_OBJECT

public:
    TArchivAuftraegePage(TFrameHost& host, TPopupX& popupX, TArchivRechnungPage& rechnungen,
                         QWidget* parent = nullptr);

    TDbGrid* Grid() const { return dbGridAuftraege; }

    // The orders the shared menu's order actions work on when it was opened
    // on the grid (`control`): the current row and the marked rows; none
    // for any other control.
    std::optional<TAuftragAuswahl> Auswahl(const QWidget* control) const;

    // The window's active tab changed: on this tab the grid shows the table again.
    void TabGewechselt();
    // "Gehe zu Rechnung" for the order `auftragId` (-1: none).
    void GeheZuRechnung(qint64 auftragId);

    void Started() override;

private:
    void setupColumns();
    void gotoRechnung();

    TFrameHost& m_host;
    TPopupX& m_popupX;
    TArchivRechnungPage& m_rechnungen;
    TDbGrid* dbGridAuftraege = nullptr;
    bool m_gebunden = false;
};

} // namespace norvex
