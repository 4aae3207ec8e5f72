/*
 * Runs the three maintenance jobs on the invoice archive and the order store: deleting old rows,
 * deleting archive files no row names, and rebuilding rows from archive files. Each job asks the
 * host first and returns a default result (lief false, all counts zero) when the answer is no;
 * after a yes it calls Beginnt and then does the work. DatenCleanup and DatenImport run their work
 * through savingStores, so the session saves its stores whether the work returns or throws;
 * ArchivCleanup does not go through it. After adding order rows, the import calls
 * sendeStatusKlaeren, which asks DAKOTA's protocols about rebuilt orders and reports those still
 * unknown.
 */
#include "main/maintenance/Datenpflege.h"

#include "core/Error.h"
#include "core/Table.h"
#include "core/Text.h"
#include "main/session/RechnungDatei.h"
#include "main/session/ProgramSession.h"
#include "main/session/Settings.h"
#include "store/AuftragColumns.h"
#include "store/AuftragStore.h"
#include "store/DmDakota.h"
#include "store/RechStore.h"

#include <QDir>
#include <QScopeGuard>

namespace norvex {

namespace {

const QString kZeile = QStringLiteral("\n");

} // namespace

// The day count is written into the text; it agrees with CleanupTage (200) only as long as both
// are changed together.
QString TDatenpflege::CleanupHinweis()
{
    return QStringLiteral("Rechnungen und Aufträge älter als 200 Tage werden ") + kZeile
        + QStringLiteral("aus den Tabellen gelöscht. Die Dateien bleiben ") + kZeile + QStringLiteral("erhalten.");
}

QString TDatenpflege::Cleanup2Hinweis()
{
    return QStringLiteral("Dateien zu allen Rechnungen und Aufträgen, die in den ") + kZeile
        + QStringLiteral("Tabellen nicht (mehr) enthalten sind, werden gelöscht.");
}

QString TDatenpflege::ImportHinweis()
{
    return QStringLiteral("Fehlende Tabellen-Einträge zu Rechnungen und Aufträgen werden ") + kZeile
        + QStringLiteral("aus den vorhandenen Dateien rekonstruiert.");
}

TDatenpflege::TDatenpflege(TProgramSession& session, TWartungHost& host)
    : m_session(session)
    , m_host(host)
{
}

namespace {

// Runs `work` and saves the stores on every exit. A failed save after a
// failed run is logged; the run's error is the one passed on.
template <typename Work>
auto savingStores(TProgramSession& session, Work&& work)
{
    // The result is returned only after a successful save; if that save throws, its error goes to
    // the caller and the result is lost.
    try {
        auto result = work();
        session.SaveStores();
        return result;
    } catch (...) {
        // A save error while another error is in flight is logged instead of passed on, so the
        // caller sees why the work failed. Only norvex::Error is caught here.
        try {
            session.SaveStores();
        } catch (const Error& e) {
            session.Log(e.message(), TProgramSession::LogLevel::Error);
        }
        // A bare throw rethrows the work's exception, not the save's.
        throw;
    }
}

} // namespace

TDatenpflege::Bereinigt TDatenpflege::DatenCleanup()
{
    // A "no" returns a default Bereinigt, so lief stays false and nothing is deleted or saved.
    if (!m_host.Frage(text::format(QStringLiteral("Daten (Rechnungen und Aufträge) älter als %d Tage löschen?"),
                                   {CleanupTage})))
        return {};
    // Called only after consent, so the window disables its actions before any row is touched.
    m_host.Beginnt();
    return savingStores(m_session, [this] {
        Bereinigt b;
        b.lief = true;
        // The order store walks its table's view: rows a view hides are old
        // all the same. (The invoice archive sees every row itself.)
        const AllRows orders(m_session.Orders().Auftraege());
        // Orders are deleted before invoices; each store returns its own count into b.
        b.auftraege = m_session.Orders().DeleteOlderThan(CleanupTage);
        b.rechnungen = m_session.Archive().DeleteOlderThan(CleanupTage);
        return b;
    });
}

// Example: Cleanup2Frage(3, 2, 5) gives the hint, a newline, "Es werden 3 Rechnungs-Dateien und 2
// Aufträge (5 Dateien) gelöscht.", a newline and "Fortfahren?".
QString TDatenpflege::Cleanup2Frage(int rechnungsDateien, int auftraege, int auftragsDateien)
{
    return Cleanup2Hinweis() + kZeile
        + text::format(QStringLiteral("Es werden %d Rechnungs-Dateien und %d Aufträge (%d Dateien) gelöscht."),
                       {rechnungsDateien, auftraege, auftragsDateien})
        + kZeile + QStringLiteral("Fortfahren?");
}

QString TDatenpflege::Cleanup2Warnung(int rechnungsDateien, int rechnungen, int auftraege, int auftragsZeilen)
{
    return text::format(QStringLiteral("Achtung: Es würden mehr Dateien gelöscht, als die Tabellen Einträge haben "
                                       "(%d Rechnungs-Dateien bei %d Rechnungen, %d Aufträge bei %d Auftrags-Zeilen)."),
                        {rechnungsDateien, rechnungen, auftraege, auftragsZeilen})
        + kZeile
        + QStringLiteral("Sind die Tabellen unvollständig, gehen damit Rechnungen und Aufträge verloren, die noch "
                         "gebraucht werden.")
        + kZeile + QStringLiteral("Wirklich löschen?");
}

TDatenpflege::Bereinigt TDatenpflege::ArchivCleanup()
{
    // Files are only counted here, so the question can show the numbers before anything is
    // deleted.
    const int rechnungsDateien = m_session.Archive().CountOrphanArchiveFiles();
    const TAuftragSTore::Verwaist auftraege = m_session.Orders().CountOrphans();
    if (!m_host.Frage(Cleanup2Frage(rechnungsDateien, auftraege.auftraege, auftraege.dateien)))
        return {};
    const int rechnungen = m_session.Archive().Rechnungen().totalRowCount();
    const int auftragsZeilen = m_session.Orders().Auftraege().totalRowCount();
    // Example: 500 orphaned invoice files against 120 archive rows gives 500 > 120, so the warning
    // must also be answered "Ja". The order file count is not part of this test; only the order
    // count is.
    if ((rechnungsDateien > rechnungen || auftraege.auftraege > auftragsZeilen)
        && !m_host.Frage(Cleanup2Warnung(rechnungsDateien, rechnungen, auftraege.auftraege, auftragsZeilen)))
        return {};
    m_host.Beginnt();
    Bereinigt b;
    b.lief = true;
    // Six fixed steps with log set, so every step also lands in the log.
    m_host.Progress(1, 6, true, QStringLiteral("Dateien-Bereinigung startet..."));
    m_host.Progress(2, 6, true, QStringLiteral("Rechnungen"));
    b.rechnungen = m_session.Archive().CleanupArchiveFiles();
    m_host.Progress(3, 6, true, text::format(QStringLiteral("%d Rechnungs-Dateien gelöscht"), {b.rechnungen}));
    m_host.Progress(4, 6, true, QStringLiteral("Aufträge"));
    b.auftraege = m_session.Orders().CleanupArchiveFiles();
    m_host.Progress(5, 6, true, text::format(QStringLiteral("%d Auftags-Dateien gelöscht."), {b.auftraege}));
    m_host.Progress(6, 6, true, QStringLiteral("Dateien-Bereinigung beendet."));
    return b;
}

TDatenpflege::Importiert TDatenpflege::DatenImport()
{
    if (!m_host.Frage(ImportHinweis() + kZeile + QStringLiteral("Fortfahren?")))
        return {};
    m_host.Beginnt();
    return savingStores(m_session, [this] {
        Importiert r;
        r.lief = true;
        TRechStore& archive = m_session.Archive();
        // The fixed 5 of 10 only places the bar while the directory is read; the loop below sets
        // its own scale.
        m_host.Progress(5, 10, false, QStringLiteral("Lese Verzeichnis Rechnungs-Archiv ") + archive.ArchiveDir());
        const QStringList files = archive.ListUnarchivedFiles(ImportTage);
        // The bar runs from 0 to size - 1: with 4 files, last is 3 and the final line reads "3/3
        // Rechnungen bearbeitet".
        const qint64 last = files.size() - 1;
        for (qint64 i = 0; i < files.size(); ++i) {
            m_host.Progress(i, last, false, text::format(QStringLiteral("%d/%d Rechnungen bearbeitet"), {i, last}));
            const std::unique_ptr<Table> doc = LoadRechnung(QDir(archive.ArchiveDir()).filePath(files[i]));
            // A throw here ends the loop; the rows added before it are still saved by
            // savingStores.
            archive.AddArchivedInvoice(*doc, files[i], QString());
            ++r.rechnungen;
        }

        TAuftragSTore& orders = m_session.Orders();
        m_host.Progress(5, 10, false, QStringLiteral("Lese Verzeichnis Auftrags-Archiv ") + orders.ArchiveDir());
        QStringList pairs;
        // ImportFromArchive fills pairs with "number=handle" entries that link invoices to their
        // rebuilt orders below.
        r.auftraege = orders.ImportFromArchive(ImportTage, pairs);
        // Runs after the order rows exist, so rebuilt orders can be settled from the protocols
        // before the linking pass.
        r.unklar = sendeStatusKlaeren();
        const qint64 lastPair = pairs.size() - 1;
        for (qint64 i = 0; i < pairs.size(); ++i) {
            // The split is at the first '=': "4711=A9" gives number "4711" and handle "A9".
            const int eq = pairs[i].indexOf(QLatin1Char('='));
            const QString number = pairs[i].left(eq);
            const QString handle = pairs[i].mid(eq + 1);
            QString text;
            // SetHandle returning false is counted as not linked, and its message names a missing
            // order as the reason.
            if (archive.SetHandle(number, handle)) {
                ++r.verknuepft;
                text = text::format(QStringLiteral("%d/%d Rechnungen verknüpft OK"), {i, lastPair});
            } else {
                ++r.nichtVerknuepft;
                text = text::format(QStringLiteral("%d/%d Rechnungen verknüpft nicht OK: Auftrag nicht gefunden"),
                                    {i, lastPair});
            }
            // The same text goes to the window title and to the progress line, so the title shows
            // the latest count.
            m_host.Titel(text);
            m_host.Progress(i, lastPair, true, text);
        }
        return r;
    });
}

// DAKOTA's protocols settle what they show as sent; every order still
// unknown is named once, so that the user can mark it.
int TDatenpflege::sendeStatusKlaeren()
{
    TAuftragSTore& orders = m_session.Orders();
    Table& t = orders.Auftraege();
    // Kept alive for the whole method, so every walk of viewRow below sees all rows.
    const AllRows all(t);
    // Re-run after every protocol, because each order marked sent drops out of the rebuilt set.
    auto unknownIds = [&t] {
        QList<qint64> ids;
        for (int i = 0; i < t.rowCount(); ++i) {
            if (TAuftragSTore::IsRebuilt(t.viewRow(i)))
                ids << t.viewRow(i).asInt(auftragspalte::A_ID);
        }
        return ids;
    };
    // Nothing rebuilt: no protocol is opened and the count stays zero.
    if (unknownIds().isEmpty())
        return 0;
    const QStringList quellen = DakotaProtokollQuellen(m_session.Settings().DAKOTA_PROTFILE);
    if (!quellen.isEmpty()) {
        TdmDakota& dm = m_session.DmDakota();
        for (const QString& quelle : quellen) {
            QString error;
            // A protocol that cannot be opened is logged as a warning and the next source is
            // tried.
            if (!dm.Open(quelle, DakotaProtokollArt(quelle), error)) {
                m_session.Log(QStringLiteral("Kein Zugriff auf Dakota-Protokoll. ") + error,
                              TProgramSession::LogLevel::Warning);
                continue;
            }
            // Closes the protocol at the end of each pass, also when marking throws.
            const auto close = qScopeGuard([&dm] { dm.Close(); });
            int marked = 0;
            // Because of &&, the protocol is asked only for an id the store could locate.
            for (const qint64 id : unknownIds()) {
                if (orders.LocateID(id) && MarkSentFromProtocol(dm, orders))
                    ++marked;
            }
            // One line per protocol source, with how many orders it marked sent.
            m_host.Progress(1, 1, true,
                            text::format(QStringLiteral("%d wiederhergestellte Aufträge laut Dakota-Protokoll %s "
                                                        "versandt"),
                                         {marked, quelle}));
        }
    }
    // What no protocol settled; these are named one by one and counted as unclear.
    const QList<qint64> left = unknownIds();
    for (const qint64 id : left) {
        // The text below is read from the row LocateID has just found.
        if (!orders.LocateID(id))
            continue;
        m_host.Progress(1, 1, true,
                        text::format(QStringLiteral("Auftrag %s (%s, %s): %s"),
                                     {t.text(auftragspalte::A_ID), t.text(auftragspalte::A_TRANSFER),
                                      t.text(auftragspalte::A_HANDLE), TAuftragSTore::RebuiltReason}));
    }
    // A single message covers all of them, with the count.
    if (!left.isEmpty())
        m_host.Meldung(text::format(QStringLiteral("%d aus dem Archiv wiederhergestellte Aufträge haben einen "
                                                   "unbekannten Versandstatus (siehe Protokoll). Sie werden weder zu "
                                                   "Dakota exportiert noch per Email versandt, bis sie als versandt "
                                                   "oder nicht versandt markiert sind."),
                                    {left.size()}));
    return int(left.size());
}

} // namespace norvex
