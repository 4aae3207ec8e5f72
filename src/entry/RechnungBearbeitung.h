#pragma once

#include "core/Dates.h"
#include "entry/Preisregeln.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace norvex {

class Table;
class TdmVerwaltung;
class TSGBKTStore;

// The cost-bearer choice of the invoice header: the IKs of every cost bearer
// ("ISKT" "T"), sorted, and their names as "<KT_KURZBEZ> {<IK>}" in the order
// of "KT_KURZBEZ". The table is read without moving its current row or
// changing its order, which the routing relies on.
struct TKostentraegerListen {
    QStringList IKs;
    QStringList Namen;
};
TKostentraegerListen KostentraegerListen(const Table& kostentraeger);
// The IK between "{" and "}" of a name entry; empty when the text has none.
QString IkAusKtName(const QString& text);
// "KTName" of the header: the cost bearer's name from the directory, "???"
// when the look-up fails.
QString KTName(TSGBKTStore& kt, const QString& ik);

// The result of a check before a record is posted.
struct TPostErgebnis {
    bool Ok = true;
    QStringList Fehlend; // names of the missing fields, in the order of the check
    QString FokusFeld;   // the dataset field of the first missing one

    // Notes the field `name` (dataset field `feldName`) as missing when `fehlt`.
    void Pruefe(bool fehlt, const QString& name, const QString& feldName);
};

// The invoice editor's data and rules without a window: the nested invoice
// dataset of one invoice file (xRechnung holding xAbrFall, xLeistung,
// xPosition), identifiers and defaults on insert, the checks before a
// record is posted, the trip grid's rules, recalculation, saving and
// reloading. The window shows the datasets and calls these operations;
// messages for the user go through the sinks.
//
// The nested tables navigate like the editor's datasets: xAbrFall holds the
// cases of the invoice, xLeistung the trips of the current case, xPosition
// the positions of the current trip. Moving in a table posts a pending edit
// of it unchecked, so callers post through the operations here first.
class TRechnungBearbeitung {
public:
    using Meldung = std::function<void(const QString& text)>;

    explicit TRechnungBearbeitung(TdmVerwaltung& dm);
    ~TRechnungBearbeitung();
    TRechnungBearbeitung(const TRechnungBearbeitung&) = delete;
    TRechnungBearbeitung& operator=(const TRechnungBearbeitung&) = delete;

    // A warning with an OK button; the text of the status line.
    Meldung Warnung;
    Meldung Status;

    // ---- the datasets; null when nothing is loaded (resp. no current parent)
    Table* xRechnung() const;
    Table* xAbrFall() const;
    Table* xLeistung() const;
    Table* xPosition() const;
    const QString& Datei() const { return m_datei; }
    bool Geladen() const { return m_daten != nullptr; }

    // Loads an invoice file; an empty path closes. Throws norvex::Error
    // "Datei %s nicht gefunden." for a missing file (nothing loaded then)
    // and the reader's error for a file that does not parse.
    void LoadRechnung(const QString& path);
    // Reads the file again (pending changes are dropped).
    void NeuOeffnen();

    // ---- modes
    bool Editierbar() const { return m_editierbar; }
    void SetEditierbar(bool value) { m_editierbar = value; }
    // Set by the processing run: no checks before post and no numbering of
    // the invoice and case records.
    bool ProzessModus = false;

    // ---- inserts with their defaults (the new row stays in Insert state)
    void RechnungEinfuegen();
    // Deletes the cases without "IKLE" first.
    void FallEinfuegen();
    void FahrtEinfuegen();
    void PositionEinfuegen();

    // ---- deletes, each of the rows below first
    void FallLoeschen();
    void FahrtLoeschen();
    void PositionLoeschen();

    // ---- posts with their checks. A failed check warns with the message
    // of MeldungPflichtfelder and leaves the record in its edit state.
    TPostErgebnis RechnungPosten();
    TPostErgebnis FallPosten();
    // The trip being posted; `grid` marks a trip edited in the trip grid,
    // which alone gets the co-payment and redistribution rules. A trip
    // without a date is deleted instead.
    void FahrtPosten(bool grid);
    void PositionPosten();
    // Posts the pending edits of all four levels, from the bottom; false
    // when a check stopped it.
    bool AllesPosten();
    // Whether a record of any level is being edited or inserted.
    bool InBearbeitung() const;
    bool RechnungInBearbeitung() const;

    // "Gültig: E1 oder E2" for any other non-empty approval type.
    static void PruefeGenArt(const QString& value);
    static QString GenArtMaske() { return QStringLiteral(">l9;1;"); }
    static QString MeldungPflichtfelder(const QStringList& fehlend);

    // KM and price of the current trip as last read; the grid rules compare
    // against them. Read after open, scroll and post of the trips.
    void MerkeFahrt();
    double AltKM() const { return m_altKM; }
    double AltBrutto() const { return m_altBrutto; }

    // ---- recalculation: in editable mode the amounts of trips, cases and
    // invoice from their positions; in both modes the counts. The current
    // case and trip stay current, the positions go to their first row.
    // False (nothing done) while a record is being edited.
    bool Neuberechnen();
    // The amounts of the current case (its trips' prices and co-payments)
    // and of the invoice (its cases' amounts), without re-pricing any trip.
    // Run after every change of a trip, so that what is saved passes the
    // billing's sum checks.
    void SummenNachfuehren();
    int AnzahlVerordnungen() const { return m_anzahlVerordnungen; }
    int AnzahlFahrten() const { return m_anzahlFahrten; }
    QString AnzahlText() const; // "<n> Verord. mit <m> Fahrten"

    // ---- saving: true at once without pending changes; the approval
    // warning does not stop the save; a refused write warns and returns
    // false with the changes kept in memory.
    bool HatAenderungen() const;
    bool SaveRechnung();

    // ---- the commands of the editor. Each posts a pending invoice edit
    // first and stops when its check fails.
    // "Speichern": save, read the file again and go back to the case, trip
    // and position by their identifiers.
    bool Speichern();
    // "Speichern und Exit": recalculate and save; true when the editor may close.
    bool SpeichernUndExit();
    // "Änderungen verwerfen": drops the pending invoice edit.
    void Verwerfen();
    // "Neu laden": save, then read the file again in any case.
    void NeuLaden();
    // The print commands: true when the report may be shown. The short
    // form recalculates first, the detailed one does not.
    bool DruckVorbereiten(bool kurzform);
    // "Rechnung reparieren": trips whose price is not whole cents are
    // rounded to cents, then saved.
    bool Reparieren();

    // ---- the main window's new invoice
    struct TNeueRechnung {
        QString SaRechNr;
        QString IKLE;
        QString Name1, Name2, Name3;
        QString IKKT; // "Letzte_KT_IK"
        DateTimeValue Datum = 0; // today
    };
    void NeueRechnung(const TNeueRechnung& werte);

    // ---- closing: the untouched empty invoice ("99999", no date) is to be
    // deleted by the caller; the dataset is closed; the addresses and
    // templates of the master data are written.
    bool Schliessen();

    // Moves to the case, trip, position with these identifiers (each only when above 0).
    void GeheZu(qint64 abrFallId, qint64 leistId, qint64 meineId);

    // ---- the last template applied to the current case: its usual
    // destination (new trips go there) and its remark. Both belong to the
    // case they were applied to: empty once another case is current, after
    // a case is inserted and after loading.
    struct TVorlageZiel {
        QString Strasse, Plz, Ort;
    };
    void SetVorlage(const TVorlageZiel& ziel, const QString& info);
    void VorlageVergessen();
    TVorlageZiel VorlageZiel() const;
    QString VorlageInfo() const;

    TdmVerwaltung& Verwaltung() { return m_dm; }
    // The tariff classification of positions (read from the tariffs when
    // first needed after a load).
    const TTarifKatalog& Katalog();

private:
    void zaehlen();
    void fallSummen(Table& cases);
    void rechnungSummen();
    void checkEditierbar(const char* what) const;
    void warnung(const QString& text) const;
    qint64 nextId(const char* name);
    void ensureOrder(Table* trips) const;
    void deleteChildren(Table& table, const QString& nested);
    bool vorlageGilt() const;

    TdmVerwaltung& m_dm;
    std::unique_ptr<Table> m_daten;
    QString m_datei;
    bool m_editierbar = false;
    double m_altKM = 0;
    double m_altBrutto = 0;
    int m_anzahlVerordnungen = 0;
    int m_anzahlFahrten = 0;
    std::unique_ptr<TTarifKatalog> m_katalog;
    TVorlageZiel m_vorlageZiel;
    QString m_vorlageInfo;
    qint64 m_vorlageFall = 0; // AbrFallID of the case the template was applied to; 0: none
};

} // namespace norvex
