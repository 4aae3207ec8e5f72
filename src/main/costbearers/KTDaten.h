#pragma once

#include "core/Dates.h"

#include <QString>

#include <functional>
#include <vector>

namespace norvex {

class Table;
class TSGBKTStore;
class TProgramSession;

// The rules of the cost-bearer data view ("Kostenträger-Daten") on the four
// tables of the one cost-bearer directory: which table is shown and how it
// is filtered, searching and sorting, the routing report, saving, adding and
// deleting a cost bearer, the import of DAKOTA's acceptance offices and the
// health check. The window shows what these give; tests drive them without
// one. Failures are norvex::Error with the message for the user.
class TKTDaten {
public:
    enum Auswahl { Kostentraeger = 0, Zuordnung = 1, Anschriften = 2, Transferdaten = 3 };

    // A grid column: the field, its title, its width (0: hidden), right-aligned.
    struct TSpalte {
        QString field;
        QString title;
        int width = 64;
        bool right = false;
    };

    using Frage = std::function<bool(const QString& question)>; // Yes/No
    using LogFn = std::function<void(const QString& text)>;

    // `land` and `bezirk`: the provider's state and district for routing;
    // `annFile`: DAKOTA's acceptance-office file.
    TKTDaten(TSGBKTStore& kt, QString land, QString bezirk, QString annFile);
    // On the loaded data of a session: state, district and acceptance-office
    // file from its settings (read when used, so a saved change counts).
    explicit TKTDaten(TProgramSession& session);

    Table& Tabelle(int auswahl);
    int Gezeigt() const { return m_gezeigt; }
    Table& GezeigteTabelle() { return Tabelle(m_gezeigt); }

    // The filter of the cost-bearer table for the two check boxes; empty
    // when neither is ticked.
    static QString FilterText(bool ohneVerweisungen, bool datenEmpfaenger);
    // Shows table `auswahl`: the cost-bearer table gets the filter of the
    // check boxes (switched on), any other shown table loses its filter.
    void Waehle(int auswahl, bool ohneVerweisungen, bool datenEmpfaenger);

    // The grid columns for a table: its fields in the table's order (nested
    // ones left out) with title, width and alignment of the view's list;
    // fields the list does not name keep their name and a default width.
    static std::vector<TSpalte> Spalten(const Table& table);

    // Search text changed: with a field, the shown table is sorted by it and
    // the first row whose field begins with the text (case ignored) becomes
    // current; without one K_IK is searched in the current order. True when
    // a row was found.
    bool Suche(const QString& field, const QString& text);
    // Column title clicked: the shown table sorted by the field. False (and
    // the order unchanged) when the field cannot be sorted.
    bool Sortiere(const QString& field);

    // "Speichern" enabled: the shown table (with the cost-bearer table also
    // the address and transfer-data tables, which a new cost bearer fills)
    // is being edited or holds changes not yet accepted.
    bool SpeichernMoeglich();

    // The routing report of an IK for the configured state and district and
    // today.
    QString Report(const QString& ik);
    // actKTResolve: the report of the shown table's current K_IK; empty when
    // the table has no K_IK or the row none.
    QString Aufloesen();
    // The IK after a report label (" Kostenträger:   " etc.), trimmed.
    static QString IKAusReport(const QString& report, const QString& label);
    // Labels of the report as the menu finds them.
    static const QString kLabelKostentraeger;
    static const QString kLabelVersKarte;
    static const QString kLabelPapier;
    static const QString kLabelDatenPhysisch;

    // The address table on the first address row of the IK (its current
    // order); false when it has none.
    bool PositioniereAnschrift(const QString& ik);
    // "Versandkanal anzeigen": from the current transfer-data row forward
    // over rows with an empty DFU_KANAL, at most 11 steps.
    void UeberspringeLeereKanaele();

    // actKTSave: posts pending edits of the cost-bearer, transfer-data and
    // address tables and writes the three files as one batch; only when all
    // three are written are their changes accepted. A failure writes none of
    // them and keeps the changes pending.
    void Speichern();

    // actKTAdd: the search text must be nine digits and not yet in the
    // cost-bearer table (filter ignored); then, when `frage` answers yes, a
    // cost-bearer, an address and a transfer-data row are appended with
    // their defaults and left for the user to complete (not posted). False
    // when the user said no.
    bool Neu(const QString& suchText, const Frage& frage);
    // The channel the new transfer-data row of a cost bearer gets.
    static QString PlatzhalterEmail(const QString& ik);
    // actKTDel: the current cost-bearer row's IK; when `frage` answers yes,
    // its address and transfer-data rows and then the row go, and the tables
    // are saved. False when there is no row or the user said no.
    bool Loeschen(const Frage& frage);

    // actDakotaReadAnnahme: DAKOTA's acceptance offices into the
    // transfer-data table, which is then written. The lines go to `log`.
    void ImportAnnahme(const LogFn& log);

    // The health check for the configured state and district and today:
    // per finding the IK it is about and its line.
    struct TBefundZeile {
        QString IK;
        QString Zeile;
    };
    std::vector<TBefundZeile> Pruefen();

private:
    QString land() const;
    QString bezirk() const;
    QString annFile() const;

    TSGBKTStore& m_kt;
    TProgramSession* m_session = nullptr;
    QString m_land;
    QString m_bezirk;
    QString m_annFile;
    int m_gezeigt = Kostentraeger;
};

} // namespace norvex
