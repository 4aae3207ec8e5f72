#pragma once

#include "core/Dates.h"

#include <QList>
#include <QString>

namespace norvex {

class Table;
class TProgramSession;
class TRechnungEditor;

// The status filter of the invoice archive: the radio buttons "nur offen",
// "nur erledigt" and "alle".
enum class TStatusFilter { NurOffen, NurErledigt, Alle };

// The filter controls above the invoice archive grid.
struct TArchivFilter {
    bool Filtern = false;       // "Filtern"
    DateTimeValue Ab = 0;       // rarchiv_ab
    DateTimeValue Bis = 0;      // rarchiv_bis
    TStatusFilter Status = TStatusFilter::NurOffen;
    QString Suchen;             // the search field
};

// What the archive views ask of whoever shows them.
class TArchivHost {
public:
    virtual ~TArchivHost() = default;
    virtual void Information(const QString& text) = 0;
    // Question with the buttons Yes and Abort; true for Yes.
    virtual bool FrageJaAbbruch(const QString& text) = 0;
    // Makes the tab with this object name current (the window's tab change
    // handling runs).
    virtual void ZeigeTab(const QString& tabName) = 0;
};

// The rules of the tabs "Archiv Rechnung" and "Archiv Aufträge", GUI-free:
// the invoice archive's filter and search, the status marks, the list
// title, the jumps between invoices and orders, and what the invoice
// operations do on the archive grid. The pages call it with what their
// controls hold; tests call it without a window.
//
// The invoice archive's filter is in force only while its tab is active
// and "Filtern" is checked; leaving the tab removes it, so that the
// processing run, the duplicate checks and the number proposal always see
// the whole archive. "Gehe zu Rechnung" shows the tab without rebuilding
// the filter, so that the invoice found stays current, until a filter
// control is used or the user changes the tab.
class TArchivAnsicht {
public:
    static const QString kStatus;   // R_STATUS
    static const QString kOffen;    // "offen"
    static const QString kErledigt; // "erledigt"
    // The status functions exist exactly when the invoice archive grid has
    // this many columns (an archive file without R_STATUS has six).
    static constexpr int kSpaltenMitStatus = 7;
    static const QString kTabRechnung; // "tsArchivRechnung"
    static const QString kTabAuftraege; // "tsArchivDtaus"

    // `editor` may be null until the window connects one; "Rechnung
    // ansehen" then throws.
    TArchivAnsicht(TProgramSession& session, TArchivHost& host, TRechnungEditor* editor = nullptr);

    void SetEditor(TRechnungEditor* editor) { m_editor = editor; }

    // The tables the grids show (after a complete start-up).
    Table& Rechnungen();
    Table& Auftraege();

    // True for a grid of kSpaltenMitStatus columns.
    static bool StatusUnterstuetzt(int spalten) { return spalten == kSpaltenMitStatus; }

    // "r_datum >= 'DD.MM.YYYY' and r_datum <= 'DD.MM.YYYY'", with status
    // support followed by " and r_status = 'offen' " resp.
    // " and r_status = 'erledigt' " (nothing for "alle").
    static QString FilterText(const TArchivFilter& filter, bool status);

    // ApplyArchivFilter: with the tab not active the filter is removed;
    // otherwise it is set from the controls ("Filtern") or removed, and a
    // search text moves to the first row whose R_NUMMER begins with it,
    // case ignored (none: the current row stays). Does nothing while "Gehe
    // zu Rechnung" shows the tab.
    void ApplyArchivFilter(bool tabAktiv, const TArchivFilter& filter, bool status);

    // The list's title: "archivierte Rechnungen " + from + " .. " + to with
    // "Filtern", otherwise "Alle archivierten Rechnungen".
    static QString DruckTitel(const TArchivFilter& filter);

    // "auf <offen> setzen" / "auf <erledigt> setzen" for the marked rows
    // (bookmarks of the invoice archive): without any, the information "Sie
    // haben keine Rechnungen markiert."; otherwise, unless the question is
    // answered with Abort, R_STATUS of each is set and posted. Returns the
    // number of rows set.
    int StatusSetzen(const QList<quint64>& markiert, const QString& status);

    // "Gehe zu Auftrag" on the incoming basket's invoice `datei`: its
    // archive row by R_FILENAME (case ignored; "Rechnung nicht im
    // Rechnungsarchiv " when none, "inkonsistent" when the case differs),
    // then the order with its R_HANDLE, shown on "Archiv Aufträge". True
    // when the order was shown.
    bool GeheZuAuftrag(const QString& datei);
    // "Gehe zu Auftrag" on the invoice archive grid: the current row's order.
    bool GeheZuAuftrag();
    // "Gehe zu Rechnung" for the order `auftragId` (-1: none): its handle's
    // invoice becomes the archive's current row and "Archiv Rechnung" is
    // shown, the archive unfiltered. True when the invoice was shown.
    bool GeheZuRechnung(qint64 auftragId);

    // "Rechnung ansehen" on the archive grid: the current row's file in the
    // archive directory, shown read-only, without conversion.
    void Ansehen();
    // "Rechnung korrigieren" on the archive grid: the current row is
    // deleted, which returns the invoice to the incoming basket. True when
    // a row was deleted.
    bool Korrigieren();
    // "Rechnung löschen" on the archive grid: the current row is deleted
    // and the copy that this put into the incoming basket is deleted again
    // (a file that lay there before stays). The archived file stays. True
    // when a row was deleted.
    bool Loeschen();

private:
    bool auftragZeigen(const QString& handle);
    // Deletes the current row of the invoice archive through the deletion
    // rule; returns its file name, empty when there was no row.
    QString aktuelleLoeschen();

    TProgramSession& m_session;
    TArchivHost& m_host;
    TRechnungEditor* m_editor = nullptr;
    bool m_ausgesetzt = false; // while "Gehe zu Rechnung" shows the tab
};

} // namespace norvex
