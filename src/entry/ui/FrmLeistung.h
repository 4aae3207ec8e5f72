#pragma once

#include "entry/LeistungEingabe.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QCalendarWidget;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace norvex {

class TDbGrid;
class TdmVerwaltung;
class TformXMLRechnung6;

// The trip dialog: new trips of the invoice editor's current case for any
// number of dates (with return trips), or the change of its current trip.
// Created once, owned by the editor and reused. The dialog shows and edits
// the values of TLeistungEingabe, which prices, checks and writes.
//
// Results: Accepted ("Speichern", F10), Rueckfahrt ("Hin-&& Zurück
// Speichern", F11; trips and return trips), Rejected ("Abbrechen").
class TfrmLeistung : public QDialog {
    Q_OBJECT

public:
    enum { Rueckfahrt = 2 };

    TfrmLeistung(TformXMLRechnung6& editor, TdmVerwaltung& dm);
    ~TfrmLeistung() override;

    // Creates the dialog as the editor's own and lets the editor's trip
    // commands and the shared ride use it.
    static TfrmLeistung* Anbinden(TformXMLRechnung6& editor, TdmVerwaltung& dm);

    // Messages: a warning with OK; the question for an address's remark
    // (false: cancelled). Replaceable (tests).
    std::function<void(const QString& text)> ShowWarning;
    std::function<bool(const QStringList& zeilen, QString& bem)> FrageBemerkung;

    TLeistungEingabe& Eingabe() { return m_eingabe; }

    void ResetEingabe();
    void NeueLeistung();
    void AendereLeistung();
    void Vorgabe(const TLeistungVorgabe& vorgabe);
    void tarifbezSelect(const QString& name);
    void CalcPositionen();
    void LoadAdressen();
    // Shows the dialog modally; true when it ended with OK or Yes.
    bool Ausfuehren();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    struct AdressBlock {
        QLineEdit* land = nullptr;
        QComboBox* strasse = nullptr;
        QLineEdit* plz = nullptr;
        QLineEdit* ort = nullptr;
        QLabel* info = nullptr;
        QPushButton* speichern = nullptr;
    };

    void baueOberflaeche();
    void baueAktionen();
    QWidget* baueAdresse(AdressBlock& b, const QString& titel, const char* name, const QString& was);
    void zeigeAlles();
    void zeigeDaten();
    void zeigePreis();
    void zeigeAdressen();
    void zeigeZuzahlung();
    void uebernehmeEingaben();
    void adresseVerlassen(AdressBlock& b);
    void adresseSpeichern(bool ziel);
    void setzeOrdnung(TAdressOrdnung ordnung, bool melden);
    void datumHinzufuegen(const QDate& datum);
    void kmVerlassen();
    void zuzahlungBetreten();
    void zuzahlungVerlassen();
    void positionenBetreten();
    void datumPanelFokus();
    void tauschen();
    void schliessen(int result);
    void warnung(const QString& text);

    TformXMLRechnung6& m_editor;
    TdmVerwaltung& m_dm;
    TLeistungEingabe m_eingabe;
    TAdressOrdnung m_ordnung = TAdressOrdnung::Strasse;
    bool m_zeige = false;

    QWidget* pnlDatum = nullptr;
    QDateEdit* dtpDatum = nullptr;
    QCalendarWidget* calDatum = nullptr;
    QListWidget* lbDaten = nullptr;
    QLabel* lblAnzahl = nullptr;
    QPushButton* btnAlleLoeschen = nullptr;
    QLineEdit* editWagen = nullptr;
    AdressBlock m_von;
    AdressBlock m_nach;
    QLineEdit* editZeit1 = nullptr;
    QLineEdit* editZeit2 = nullptr;
    QLineEdit* editKm = nullptr;
    QComboBox* cbTarif = nullptr;
    TDbGrid* dbgPositionen = nullptr;
    QButtonGroup* rgZuzahlung = nullptr;
    QLineEdit* editZuzahlung = nullptr;
    QLabel* lblSumme = nullptr;
    QLabel* lblRechnungsbetrag = nullptr;
    QPlainTextEdit* memoInfo = nullptr;
    QButtonGroup* rgAdressen = nullptr;
    QLabel* lblAbholort = nullptr;
    QPushButton* btnSpeichern = nullptr;
    QPushButton* btnHinZurueck = nullptr;
    QPushButton* btnAbbrechen = nullptr;
    QPushButton* btnZuruecksetzen = nullptr;
    QPushButton* btnTauschen = nullptr;
};

} // namespace norvex
