#pragma once

#include "entry/LeistungVorgabe.h"
#include "entry/RechnungBearbeitung.h"
#include "entry/Vorlagen.h"

#include <QDialog>

#include <functional>
#include <vector>

class QAction;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QWidget;

namespace norvex {

class TDbGrid;
class TRezeptBild;
class TSGBKTStore;
class TdmVerwaltung;

// The invoice editor: one invoice file with its header, its cases
// ("Verordnung"), the trips of the current case and the positions of the
// current trip. One instance lives for the program run; the main window
// loads a file, makes it editable and shows it modally (exec()), then
// deletes the file when DeleteOnClose() says so. The processing run uses
// the same instance read-only with ProzessModus set.
//
// The window shows and edits; every rule lives in TRechnungBearbeitung.
class TformXMLRechnung6 : public QDialog {
    Q_OBJECT

public:
    // `kt` may be null (no cost-bearer lists, names "???").
    TformXMLRechnung6(TdmVerwaltung& dm, TSGBKTStore* kt, QWidget* parent = nullptr);
    ~TformXMLRechnung6() override;

    // ---- what the main window hands over
    // "norvex.ini": "Letzte_KT_IK" is read for a new invoice and written
    // whenever the cost bearer is chosen.
    std::function<QString(const QString& name)> ReadIniValue;
    std::function<void(const QString& name, const QString& value)> WriteIniValue;
    // The main window's log.
    std::function<void(const QString& text)> Log;
    // Trip entry: shows the trip dialog for new trips (`neu`) or for the
    // current trip; true when it ended with OK (or Yes). While unset the
    // trip commands "Hinzufügen" and "Ändern" are present but disabled.
    std::function<bool(bool neu)> LeistungBearbeiten;
    // Trip entry prepared for new trips from another case's trips (the
    // shared ride); true when it ended with OK (or Yes).
    std::function<bool(const TLeistungVorgabe& vorgabe)> LeistungVorbereitet;
    // Messages for the user: a warning with OK. Replaceable (tests).
    std::function<void(const QString& text)> ShowWarning;
    // A Yes/No question (true for Yes) and an information message, both
    // replaceable (tests).
    std::function<bool(const QString& text)> Ask;
    std::function<void(const QString& text)> ShowInfo;
    // Called with the template window before it is shown modally.
    std::function<void(QDialog& window)> OnWindow;

    // Loads an invoice file (empty: closes); always ends read-only. Throws
    // norvex::Error "Datei %s nicht gefunden.".
    void LoadRechnung(const QString& path);
    void SetEditierbar(bool value);
    bool Editierbar() const;
    // The main window's new invoice: the header in edit state with the
    // number, "1", today, the provider's IK and name lines and the last
    // cost bearer; caption "Rechnung: <number>"; focus on the invoice date.
    void NeueRechnung(const QString& saRechNr, const QString& ikle, const QString& name1, const QString& name2,
                      const QString& name3);
    void Neuberechnen();
    bool SaveRechnung();
    // Read after the dialog closed: the caller deletes the invoice file.
    bool DeleteOnClose() const { return m_deleteOnClose; }
    void SetProzessModus(bool on) { m_rechnung.ProzessModus = on; }
    bool ProzessModus() const { return m_rechnung.ProzessModus; }

    // The rules and the datasets (the processing run reads xRechnung()).
    TRechnungBearbeitung& Rechnung() { return m_rechnung; }

Q_SIGNALS:
    // A print command: the invoice file, saved, is to be shown in the
    // print preview of the invoice report, short or detailed.
    void DruckAngefordert(const QString& fileName, bool kurzform);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    struct Bindung {
        QWidget* widget;
        int ebene; // 0 invoice, 1 case
        QString feld;
    };

    void baueOberflaeche();
    void baueAktionen();
    QLineEdit* feldEdit(const char* name, int ebene, const QString& feld, const QString& hint, int width = 0);
    Table* tabelleVon(int ebene) const;
    void zeigeAlles();
    void zeigeFelder();
    void zeigeFahrten();
    void zeigePositionen();
    void zeigeBild();
    void zeigeBetraege();
    void faerben();
    void zeigeBerechnen(bool sichtbar);
    void fuelleKostentraeger();
    bool uebernehme(const Bindung& b);
    bool uebernehmeAlle();
    void beginneBearbeitung(int ebene);
    void fokusAuf(const QString& feld);
    bool fallPosten();
    void fallBewegen(bool vor);
    void fallEinfuegen();
    void fallLoeschen();
    void fahrtLoeschen();
    void fahrtDialog(bool neu);
    void drucken(bool kurzform);
    void warnung(const QString& text);
    void alsVorlageSpeichern();
    void ausVorlage(bool zumNachnamen);
    void nachnameHinweis();
    void mehrpersonentransport();
    void ktNameVerlassen();
    void setzeIKKT(const QString& ik);

    TRechnungBearbeitung m_rechnung;
    TVorlagen m_vorlagen;
    TdmVerwaltung& m_dm;
    TSGBKTStore* m_kt;
    bool m_deleteOnClose = false;
    bool m_ktNameGeaendert = false;
    bool m_zeige = false; // while fields are filled from the data
    bool m_nachnameInVorlagen = false; // the surname typed begins a template's

    std::vector<Bindung> m_bindungen;
    std::vector<QWidget*> m_nurEditierbar;
    std::vector<QWidget*> m_nurLesend;

    QTabWidget* pcRechnung = nullptr;
    QComboBox* cbIKKT = nullptr;
    QLineEdit* editIKKTAnzeige = nullptr;
    QComboBox* cbKTName = nullptr;
    QLabel* lblKTName = nullptr;
    QLabel* lblAnzahl = nullptr;
    QLabel* lblIKPatName = nullptr;
    QPushButton* btnBerechnen = nullptr;
    QButtonGroup* rgZuzaKennz = nullptr;
    QPlainTextEdit* memoFallInfo = nullptr;
    TDbGrid* dbgLeistung = nullptr;
    TDbGrid* dbgPosition = nullptr;
    TRezeptBild* imgRezept = nullptr;
    QStatusBar* sbStatus = nullptr;
    QMenu* pmRechnung = nullptr;
    QWidget* navRechnung = nullptr;
    QWidget* navAbrFall = nullptr;
    QToolButton* btnLeistungPlus = nullptr;
    QToolButton* btnLeistungMinus = nullptr;
    QToolButton* btnLeistungAendern = nullptr;
    QPushButton* btnSaveVorlage = nullptr;
    QPushButton* btnAusVorlage = nullptr;
    QLineEdit* editNachname = nullptr;
    QToolButton* btnNachnameVorlage = nullptr;

    QAction* actLeistungHinzufuegen = nullptr;
    QAction* actLeistungAendern = nullptr;
    QAction* actMehrpersonentransport = nullptr;
    std::vector<QAction*> m_aktionen; // active only in editable mode
};

} // namespace norvex
