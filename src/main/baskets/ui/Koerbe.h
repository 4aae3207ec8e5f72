#pragma once

#include "main/baskets/KorbAktionen.h"

#include <QMessageBox>
#include <QObject>

#include <functional>

namespace norvex {

class TEingabePage;
class TEingangskorbPage;
class TKorbListe;
class TFrameHost;
class TPopupX;
class TRechnungEditor;
class TfrmInput;

// The baskets in the window: runs the basket operations (TKorbAktionen) for
// the two basket pages and for the window's actions of the category
// "Rechnung", asks their questions in message boxes and the input dialog,
// rereads the pages' views and shows any failure in the error box.
class TKoerbe : public QObject, public TKorbHost {
    Q_OBJECT

public:
    // How a question is answered: the buttons offered, the button chosen.
    using FrageHandler = std::function<QMessageBox::StandardButton(const QString& text, QMessageBox::StandardButtons)>;
    // How the input dialog is run: true when confirmed with OK.
    using EingabeHandler = std::function<bool(TfrmInput& dialog)>;

    TKoerbe(TFrameHost& host, QWidget* window, TPopupX& popupX);
    ~TKoerbe() override;

    void SetPages(TEingabePage* eingabe, TEingangskorbPage* eingangskorb);
    // The invoice editor (null: not available; the operations that show an
    // invoice then say so).
    void SetEditor(TRechnungEditor* editor);
    // Replace the modal boxes, e.g. in tests.
    void SetFrageHandler(FrageHandler handler) { m_frage = std::move(handler); }
    void SetEingabeHandler(EingabeHandler handler) { m_eingabe = std::move(handler); }

    // The file names of a basket, as its listing reads them.
    QStringList Dateien(TKorb korb) const;

    // The operations, on the selected items of the page they belong to.
    void RechnungNeu();
    void RechnungBearbeiten();
    void EingabeLoeschen();
    void InEingangskorb();
    void InArchiv();
    void Kopieren();
    void Umbenennen();
    void Aktualisieren();
    void Sichern();
    void Wiederherstellen();
    void SicherungenLoeschen();
    void Ansehen();
    void Korrigieren();
    void FehlerEntfernen();
    void EingangskorbLoeschen();
    void EingangskorbNeuLaden();

    // TKorbHost
    bool FrageJaAbbrechen(const QString& text) override;
    bool FrageJaNein(const QString& text) override;
    void Information(const QString& text) override;
    void Warnung(const QString& text) override;
    bool Eingabe(const TEingabeFrage& frage, QString& value) override;
    void Log(const QString& text) override;
    void Neu(TKorb korb) override;
    bool EingabeAuswaehlen(const QString& name) override;
    void ZeigeTab(const QString& tabName) override;
    void Sanduhr(bool on) override;

private:
    // Runs an operation unless a long one is under way or the program's
    // data are not loaded; a failure goes to the error box.
    void ausfuehren(const std::function<void(TKorbAktionen&)>& op);
    // Runs `op` on the first selected item of `view`, when there is one.
    void mitErster(const TKorbListe* view, const std::function<void(TKorbAktionen&, const QString&)>& op);
    bool aufEingangskorb() const;
    bool eingabeFokus() const;
    void connectAction(const char* name, void (TKoerbe::*handler)());
    TKorbAktionen& aktionen();

    TFrameHost& m_host;
    QWidget* m_window;
    TPopupX& m_popupX;
    TEingabePage* m_seiteEingabe = nullptr;
    TEingangskorbPage* m_seiteEingang = nullptr;
    TRechnungEditor* m_editor = nullptr;
    std::unique_ptr<TKorbAktionen> m_aktionen;
    FrageHandler m_frage;
    EingabeHandler m_eingabe;
    int m_sanduhr = 0;
};

} // namespace norvex
