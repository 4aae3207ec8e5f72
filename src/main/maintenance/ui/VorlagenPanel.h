#pragma once

#include "main/maintenance/Datenpflege.h"
#include "main/maintenance/VorlagenBereinigung.h"

#include <QGroupBox>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace norvex {

class TFrameHost;
class TdmVerwaltung;

// The clean-up of unused insured persons and addresses on the tab
// "Verwaltung": the day count, "Bereinigung vorbereiten" with the list of
// invoices searched and the two lists of keys in use, and per list
// "Bereinigung durchführen", "Sicherung" and "zurück". The rules are
// TVorlagenBereinigung's.
class TVorlagenPanel : public QGroupBox, private TWartungHost {
    Q_OBJECT

public:
    TVorlagenPanel(TFrameHost& host, TdmVerwaltung& dm, QWidget* parent = nullptr);

    // Answers the questions instead of a message box (tests); empty: a box.
    std::function<bool(const QString& text)> OnFrage;

    void SetBusy(bool busy);

    void btnVorbereitenClick();
    void btnDurchfuehrenClick(TVorlagenBereinigung::Art art);
    void btnSicherungClick(TVorlagenBereinigung::Art art);
    void btnZurueckClick(TVorlagenBereinigung::Art art);

private:
    struct Spalte {
        QListWidget* liste = nullptr;    // keys in use: vorlagen / adressen
        QListWidget* ergebnis = nullptr; // delvor / deladr
        QPushButton* durchfuehren = nullptr;
        QPushButton* sicherung = nullptr;
        QPushButton* zurueck = nullptr;
    };
    Spalte& spalte(TVorlagenBereinigung::Art art);
    QWidget* makeSpalte(TVorlagenBereinigung::Art art, const char* list, const char* result, const char* title);
    void fehler(const QString& text);
    TVorlagenBereinigung& bereinigung();

    bool Frage(const QString& text, Knoepfe knoepfe) override;
    void Meldung(const QString& text) override;
    void Beginnt() override;

    TFrameHost& m_host;
    TdmVerwaltung& m_dm;
    std::unique_ptr<TVorlagenBereinigung> m_bereinigung;
    QSpinBox* SpinEdit1 = nullptr;
    QPushButton* btnVorbereiten = nullptr;
    QListWidget* zubereinigen = nullptr;
    QLabel* lblHinweis = nullptr;
    Spalte m_vorlagen;
    Spalte m_adressen;
};

} // namespace norvex
