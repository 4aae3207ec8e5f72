/*
 * Drives an archive view of invoices: it filters and searches the archived invoice table, sets a
 * status on marked rows, jumps between an invoice and its order, and shows, corrects or deletes
 * the current invoice. Invoices come from the session's archive store and orders from its order
 * store, while questions, messages and tab switches go through the host. m_ausgesetzt links
 * GeheZuRechnung to ApplyArchivFilter: while the invoice tab is being shown, filtering is skipped,
 * so the unfiltered table keeps the invoice just found. Korrigieren and Loeschen both delete
 * through aktuelleLoeschen and differ only in what happens to the file in the import directory.
 */
#include "main/archive/ArchivAnsicht.h"

#include "core/Error.h"
#include "core/Paths.h"
#include "core/Table.h"
#include "main/session/ProgramSession.h"
#include "main/session/RechnungEditor.h"
#include "store/AuftragStore.h"
#include "store/RechStore.h"

#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>

namespace norvex {

const QString TArchivAnsicht::kStatus = QStringLiteral("R_STATUS");
const QString TArchivAnsicht::kOffen = QStringLiteral("offen");
const QString TArchivAnsicht::kErledigt = QStringLiteral("erledigt");
const QString TArchivAnsicht::kTabRechnung = QStringLiteral("tsArchivRechnung");
const QString TArchivAnsicht::kTabAuftraege = QStringLiteral("tsArchivDtaus");

namespace {

const QString kContext = QStringLiteral("TArchivAnsicht");

} // namespace

TArchivAnsicht::TArchivAnsicht(TProgramSession& session, TArchivHost& host, TRechnungEditor* editor)
    : m_session(session)
    , m_host(host)
    , m_editor(editor)
{
}

Table& TArchivAnsicht::Rechnungen()
{
    return m_session.Archive().Rechnungen();
}

Table& TArchivAnsicht::Auftraege()
{
    return m_session.Orders().Auftraege();
}

// ---------------------------------------------------------------- filter and search

QString TArchivAnsicht::FilterText(const TArchivFilter& filter, bool status)
{
    // Both date bounds are inclusive and quoted in the formatDdMmYyyy form.
    QString text = QStringLiteral("r_datum >= '") + dates::formatDdMmYyyy(filter.Ab) + QStringLiteral("'")
        + QStringLiteral(" and r_datum <= ") + QStringLiteral("'") + dates::formatDdMmYyyy(filter.Bis)
        + QStringLiteral("'");
    // With status off, or a status filter other than NurOffen or NurErledigt, no status condition
    // is added.
    if (status) {
        if (filter.Status == TStatusFilter::NurOffen)
            text += QStringLiteral(" and r_status = 'offen' ");
        else if (filter.Status == TStatusFilter::NurErledigt)
            text += QStringLiteral(" and r_status = 'erledigt' ");
    }
    return text;
}

void TArchivAnsicht::ApplyArchivFilter(bool tabAktiv, const TArchivFilter& filter, bool status)
{
    // Set only while GeheZuRechnung switches tabs; the filter and current row stay as that jump
    // left them.
    if (m_ausgesetzt)
        return;
    Table& t = Rechnungen();
    // An inactive tab leaves the table unfiltered, whatever the filter says.
    if (!tabAktiv) {
        t.setFiltered(false);
        return;
    }
    if (filter.Filtern) {
        t.setFilterText(FilterText(filter, status));
        t.setFiltered(true);
    } else {
        t.setFiltered(false);
    }
    // Positions on an invoice whose number starts with the search text, ignoring case; this runs
    // whether or not the filter is on.
    if (!filter.Suchen.isEmpty())
        t.locate(TRechStore::kNummer, {filter.Suchen}, Table::CaseInsensitive | Table::PartialKey);
}

QString TArchivAnsicht::DruckTitel(const TArchivFilter& filter)
{
    if (!filter.Filtern)
        return QStringLiteral("Alle archivierten Rechnungen");
    return QStringLiteral("archivierte Rechnungen ") + dates::formatDdMmYyyy(filter.Ab) + QStringLiteral(" .. ")
        + dates::formatDdMmYyyy(filter.Bis);
}

// ---------------------------------------------------------------- status

int TArchivAnsicht::StatusSetzen(const QList<quint64>& markiert, const QString& status)
{
    if (markiert.isEmpty()) {
        m_host.Information(QStringLiteral("Sie haben keine Rechnungen markiert."));
        return 0;
    }
    const QString frage = QStringLiteral("Möchten Sie ") + QString::number(markiert.size())
        + QStringLiteral(" markierte Rechnungen") + QStringLiteral("\n") + QStringLiteral("auf Status <") + status
        + QStringLiteral("> setzen?") + QStringLiteral("\n") + QStringLiteral(" ");
    if (!m_host.FrageJaAbbruch(frage))
        return 0;
    Table& t = Rechnungen();
    // Without a status column nothing is set, even after the user said yes.
    if (!t.hasField(kStatus))
        return 0;
    // Remembered so the view can return to the row shown before the loop moved it.
    const quint64 current = t.bookmark();
    int gesetzt = 0;
    for (const quint64 mark : markiert) {
        // A row set leaves a view filtered by status; the others stay in it.
        if (!t.gotoBookmark(mark))
            continue;
        t.edit();
        t.setValue(kStatus, status);
        t.post();
        ++gesetzt;
    }
    // A zero bookmark is not restored, as elsewhere in these views.
    if (current)
        t.gotoBookmark(current);
    // Counts only the rows actually edited; marks whose row can no longer be reached are left out.
    return gesetzt;
}

// ---------------------------------------------------------------- jumps

bool TArchivAnsicht::auftragZeigen(const QString& handle)
{
    // An invoice archived by hand has no order.
    if (handle.isEmpty() || !m_session.Orders().LocateHandle(handle))
        return false;
    m_host.ZeigeTab(kTabAuftraege);
    return true;
}

bool TArchivAnsicht::GeheZuAuftrag(const QString& datei)
{
    Table& t = Rechnungen();
    // The case-insensitive match is checked exactly below, so a name that differs only in case is
    // reported as inconsistent.
    if (!t.locate(TRechStore::kFileName, {datei}, Table::CaseInsensitive)) {
        m_host.Information(QStringLiteral("Rechnung nicht im Rechnungsarchiv "));
        return false;
    }
    if (t.text(TRechStore::kFileName) != datei) {
        m_host.Information(QStringLiteral("inkonsistent"));
        return false;
    }
    return auftragZeigen(t.text(TRechStore::kHandle));
}

bool TArchivAnsicht::GeheZuAuftrag()
{
    Table& t = Rechnungen();
    if (!t.current().isValid())
        return false;
    return auftragZeigen(t.text(TRechStore::kHandle));
}

bool TArchivAnsicht::GeheZuRechnung(qint64 auftragId)
{
    TAuftragSTore& orders = m_session.Orders();
    if (!orders.LocateID(auftragId))
        return false;
    // The order's handle is the key that links it to its archived invoice.
    const QString handle = orders.Auftraege().text(QStringLiteral("A_HANDLE"));
    if (handle.isEmpty())
        return false;
    Table& t = Rechnungen();
    // The invoice found stays current: the archive is shown unfiltered.
    t.setFiltered(false);
    if (!t.locate(TRechStore::kHandle, {handle}))
        return false;
    // The rollback clears the flag again when this method returns, even if ZeigeTab throws.
    const QScopedValueRollback<bool> ausgesetzt(m_ausgesetzt, true);
    m_host.ZeigeTab(kTabRechnung);
    return true;
}

// ---------------------------------------------------------------- invoice operations on the grid

void TArchivAnsicht::Ansehen()
{
    Table& t = Rechnungen();
    if (!t.current().isValid())
        return;
    // A view built without an editor can list invoices but cannot open one.
    if (!m_editor)
        throw Error(QStringLiteral("Kein Rechnungseditor verfügbar."));
    const QString path = paths::join(m_session.Dirs().ArchivR, t.text(TRechStore::kFileName), kContext);
    m_editor->LoadRechnung(path);
    m_editor->ShowModal();
}

QString TArchivAnsicht::aktuelleLoeschen()
{
    Table& t = Rechnungen();
    if (!t.current().isValid())
        return {};
    const QString name = t.text(TRechStore::kFileName);
    // Reads the file name before remove(), because the current row changes afterwards.
    t.remove(); // the deletion rule returns the invoice to the incoming basket
    return name;
}

bool TArchivAnsicht::Korrigieren()
{
    // Succeeds when an invoice was deleted; its file stays in the import basket for correction.
    return !aktuelleLoeschen().isEmpty();
}

bool TArchivAnsicht::Loeschen()
{
    Table& t = Rechnungen();
    if (!t.current().isValid())
        return false;
    const QString name = t.text(TRechStore::kFileName);
    const QString imEingang = paths::join(m_session.Dirs().Import, name, kContext);
    // Checked before deleting, because the deletion rule may put the file into the import
    // directory.
    const bool lagDort = QFileInfo::exists(imEingang);
    if (aktuelleLoeschen().isEmpty())
        return false;
    // Only a file that the deletion just put there is removed, so a file that was already waiting
    // in the import directory survives.
    if (!lagDort)
        QFile::remove(imEingang);
    return true;
}

} // namespace norvex
