#pragma once

#include "main/common/ui/FrameHost.h"

class QAction;
class QMenu;
class QPushButton;

namespace norvex {

class TKoerbe;
class TKorbListe;

// The tab "&Eingabe": the input basket `lvEingabekorb` with its menu
// `PopupMenuEingabe` and keys, and below it the panel "Zwischensicherungen"
// with its three buttons and the list of saves `lv_sik` with its menu.
// Double-click or Enter on an invoice runs "Rechnung bearbeiten".
class TEingabePage : public TPage {
    Q_OBJECT

public:
    TEingabePage(TFrameHost& host, TKoerbe& koerbe, QWidget* parent = nullptr);

    TKorbListe* Eingabekorb() const { return lvEingabekorb; }
    TKorbListe* Sicherungen() const { return lv_sik; }
    QMenu* PopupMenuEingabe() const { return m_menuEingabe; }
    QMenu* PopupMenuSik() const { return m_menuSik; }

    // ReadEingabekorb and ReadSicherungen (at start-up a step of the
    // session's, "Eingabe Verzeichnis lesen...").
    void ReadEingabekorb();
    void ReadSicherungen();

    void SetBusy(bool busy) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* menuEntry(const char* name, const QString& caption, const QKeySequence& key,
                       void (TKoerbe::*handler)());

    TFrameHost& m_host;
    TKoerbe& m_koerbe;
    TKorbListe* lvEingabekorb = nullptr;
    TKorbListe* lv_sik = nullptr;
    QPushButton* Button25 = nullptr; // "Eingaben sichern"
    QPushButton* Button28 = nullptr; // "Sicherungen wiederherstellen"
    QPushButton* Button27 = nullptr; // "Sicherungen löschen"
    QMenu* m_menuEingabe = nullptr;
    QMenu* m_menuSik = nullptr;
};

} // namespace norvex
