#pragma once

#include "main/session/ProgramSession.h"
#include "main/common/ui/FrameHost.h"

#include <vector>

namespace norvex {

class TKoerbe;
class TKorbListe;
class TPopupX;

// The tab "Eingangs&korb": the incoming basket `lvEingangskorb`, which
// follows the invoice archive's and the processing run's notifications,
// opens the shared context menu and shows an invoice on double-click. Its
// info tip is the file name and its marker (1, or 2 for a faulty one) of
// the last listing. The window rereads it when its watcher saw a change.
class TEingangskorbPage : public TPage {
    Q_OBJECT

public:
    TEingangskorbPage(TFrameHost& host, TKoerbe& koerbe, TPopupX& popupX, QWidget* parent = nullptr);

    TKorbListe* Eingangskorb() const { return lvEingangskorb; }

    // ReadEingangskorb: the listing, and the view filled from it.
    void ReadEingangskorb();
    // The info tip for an item's caption; empty when the last listing did
    // not have it.
    QString Tip(const QString& caption) const;

    void Started() override;

private:
    void notify(const QString& action, qint64 number, const QString& text);

    TFrameHost& m_host;
    TKoerbe& m_koerbe;
    TPopupX& m_popupX;
    TKorbListe* lvEingangskorb = nullptr;
    std::vector<TEingangsDatei> m_dateien; // FEingangsDateien of the last listing
};

} // namespace norvex
