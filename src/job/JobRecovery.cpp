/*
 * Undoes the generation jobs that a leftover journal names as not fully saved. Run reads the
 * journal, deletes staged leftovers, then judges each job. A job stays when all its orders are in
 * the order store with their files and each of its invoices is archived under a row of one of
 * those orders. Any other job loses its order rows and files, and its invoices lose their archive
 * rows and move back into the incoming basket. Afterwards the directories are synced and the
 * transfer counter and interchange references are set from the noted numbers.
 */
#include "job/JobRecovery.h"

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Table.h"
#include "job/JobJournal.h"
#include "kt/SGBKTStore.h"
#include "sgb/InvoiceDocument.h"
#include "sgb/OrderFiles.h"
#include "store/AuftragStore.h"
#include "store/RechStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <filesystem>
#include <optional>

namespace norvex {

namespace {

const QString kPrefix = QStringLiteral("Wiederherstellung: ");

// The handle of the archive row that names `fileName` (case ignored).
std::optional<QString> archiveRowHandle(const TRechStore& archive, const QString& fileName)
{
    const Table& t = archive.Rechnungen();
    const int file = t.fieldIndex(TRechStore::kFileName);
    const int handle = t.fieldIndex(TRechStore::kHandle);
    for (int i = 0; i < t.totalRowCount(); ++i) {
        const RecordRef row = t.physicalRow(i);
        if (row.value(file).toString().compare(fileName, Qt::CaseInsensitive) == 0)
            return row.value(handle).toString();
    }
    return std::nullopt;
}

// True for an empty list.
bool allExist(const QString& dir, const QStringList& names)
{
    for (const QString& name : names) {
        if (!QFileInfo::exists(QDir(dir).filePath(name)))
            return false;
    }
    return true;
}

} // namespace

TJobRecovery::TJobRecovery(const QString& workDir, const QString& orderArchiveDir, TRechStore& archive,
                           TAuftragSTore& orders, TSGBKTStore& kt, int& transferCounter)
    : m_workDir(workDir)
    , m_orderArchiveDir(orderArchiveDir)
    , m_archive(archive)
    , m_orders(orders)
    , m_kt(kt)
    , m_transferCounter(transferCounter)
{
}

void TJobRecovery::returnUnlisted(const QString& journal, const std::function<void(const QString&)>& say)
{
    // Files moved into the archive before the journal existed are left alone. Without a birth time
    // on this file system there is no such bound, so the user is asked to check instead.
    const QDateTime begun = QFileInfo(journal).birthTime();
    if (!begun.isValid()) {
        say(QStringLiteral("Beginn des Journals unbekannt: Rechnungsarchiv %1 bitte prüfen").arg(m_archive.ArchiveDir()));
        return;
    }
    const QDir invoiceArchive(m_archive.ArchiveDir());
    const QDir incoming(m_archive.IncomingDir());
    const QStringList waiting = incoming.entryList(QDir::Files);
    for (const QString& name : invoiceArchive.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
        if (m_archive.IsArchivedFile(name))
            continue;
        // A move into the archive changes the file's status time.
        if (QFileInfo(invoiceArchive.filePath(name)).metadataChangeTime() < begun)
            continue;
        // An invoice counts as waiting when the basket holds its exact name, or a name marked
        // faulty that ends with it.
        bool there = false;
        for (const QString& w : waiting)
            there = there || w == name || (invoice::isMarkedFaulty(w) && w.endsWith(name));
        if (there)
            continue;
        std::error_code ec;
        std::filesystem::rename(invoiceArchive.filePath(name).toStdU16String(),
                                incoming.filePath(name).toStdU16String(), ec);
        // A failed move gets no message; the file stays archived.
        if (!ec)
            say(QStringLiteral("Rechnung %1 in den Eingangskorb zurückgegeben (ohne Archivzeile)").arg(name));
    }
}

bool TJobRecovery::Run(const Log& log)
{
    const QString path = TJobJournal::FileIn(m_workDir);
    if (!QFileInfo::exists(path))
        return false;
    // Every message goes to `log` prefixed with kPrefix.
    auto say = [&](const QString& text) { log(kPrefix + text); };

    const TJobJournal::Content content = TJobJournal::Read(path);
    say(QStringLiteral("Journal %1 eines unterbrochenen Laufs gefunden").arg(path));
    const bool damaged = content.damaged;
    if (damaged)
        say(QStringLiteral("Journal unvollständig (%1): Rechnungen werden zurückgegeben, Dateien von Aufträgen "
                           "der Auftragsliste bleiben")
                .arg(content.problems.join(QStringLiteral(", "))));

    // Hidden files of a write batch that never got their names.
    for (const QString& dir : {m_workDir, m_orderArchiveDir}) {
        if (const int n = removeStagedLeftovers(dir))
            say(QStringLiteral("%1 unfertige Datei(en) in %2 gelöscht").arg(n).arg(dir));
    }

    const QDir work(m_workDir);
    const QDir orderArchive(m_orderArchiveDir);
    const QDir invoiceArchive(m_archive.ArchiveDir());
    const QDir incoming(m_archive.IncomingDir());

    for (const TJobJournal::Job& job : content.jobs) {
        QSet<QString> handles;
        // A job without orders is never complete, so its invoices always go back. Example: invoice
        // x.xml archived under order B, while the job noted only A, makes the job incomplete.
        bool complete = !job.orders.empty();
        for (const TJobJournal::OrderNote& order : job.orders) {
            handles.insert(order.handle);
            complete = complete && m_orders.LocateHandle(order.handle)
                && allExist(m_workDir, orderfiles::all(order.handle))
                && allExist(m_orderArchiveDir, orderfiles::archived(order.handle));
        }
        for (const QString& name : job.invoices) {
            const std::optional<QString> owner = archiveRowHandle(m_archive, name);
            complete = complete && owner && handles.contains(*owner) && QFileInfo(invoiceArchive.filePath(name)).isFile();
        }
        // A complete job's results are all in place, so nothing of it is undone.
        if (complete) {
            QStringList names;
            for (const TJobJournal::OrderNote& order : job.orders)
                names << order.handle;
            say(QStringLiteral("Auftrag %1 ist vollständig und bleibt").arg(names.join(QStringLiteral(", "))));
            continue;
        }

        // The orders: rows out of the store, files deleted. With a damaged
        // journal an order the store lists keeps its row and its files.
        for (const TJobJournal::OrderNote& order : job.orders) {
            if (m_orders.LocateHandle(order.handle)) {
                if (damaged) {
                    say(QStringLiteral("Auftrag %1 steht in der Auftragsliste und bleibt mit seinen Dateien")
                            .arg(order.handle));
                    continue;
                }
                m_orders.Auftraege().remove();
                say(QStringLiteral("Auftrag %1 aus der Auftragsliste entfernt").arg(order.handle));
            }
            // Each name of orderfiles::all is tried in both the working and the order archive
            // directory. A file that exists but cannot be deleted stops the recovery with an
            // Error.
            for (const QDir& dir : {work, orderArchive}) {
                for (const QString& name : orderfiles::all(order.handle)) {
                    const QString file = dir.filePath(name);
                    if (QFileInfo::exists(file)) {
                        if (!QFile::remove(file))
                            throw Error(QStringLiteral("Datei %1 kann nicht gelöscht werden.").arg(file));
                        say(QStringLiteral("Datei %1 gelöscht").arg(file));
                    }
                }
            }
        }

        // The invoices: rows out of the archive, files back into the
        // incoming basket under their own names.
        for (const QString& name : job.invoices) {
            const std::optional<QString> owner = archiveRowHandle(m_archive, name);
            if (owner) {
                // This decides which archive rows may go. With an intact journal, only rows of
                // this job's orders are removed. With a damaged one, only rows whose order is not
                // in the order store, because the journal may not name all the job's orders.
                // Example: damaged journal, row owned by C, and C listed: the invoice stays
                // archived.
                const bool ours = damaged ? !m_orders.LocateHandle(*owner) : handles.contains(*owner);
                if (!ours) {
                    say(QStringLiteral("Rechnung %1 bleibt archiviert (Auftrag %2)").arg(name, *owner));
                    continue;
                }
                m_archive.RemoveRow(name, *owner);
                say(QStringLiteral("Rechnung %1 aus dem Rechnungsarchiv entfernt").arg(name));
            }
            const QString archived = invoiceArchive.filePath(name);
            const QString back = incoming.filePath(name);
            if (QFileInfo::exists(back))
                continue; // it never left, or it is back already
            if (!QFileInfo(archived).isFile()) {
                say(QStringLiteral("Rechnung %1 weder im Eingangskorb noch im Archiv").arg(name));
                continue;
            }
            std::error_code ec;
            std::filesystem::rename(archived.toStdU16String(), back.toStdU16String(), ec);
            // When the rename fails, the file is copied atomically and the archived copy removed.
            // A failed copy throws and leaves the archived file in place.
            if (ec) {
                try {
                    writeFileAtomically(back, readFile(archived));
                } catch (const Error&) {
                    throw Error(QStringLiteral("Datei %1 konnte nicht nach %2 kopiert werden").arg(archived, back));
                }
                QFile::remove(archived);
            }
            say(QStringLiteral("Rechnung %1 in den Eingangskorb zurückgegeben").arg(name));
        }
    }

    // A journal that lost lines may not name every invoice its jobs moved:
    // an archived file without row that got there since the journal was
    // begun, and whose invoice is nowhere in the incoming basket, goes back
    // as well.
    if (damaged)
        returnUnlisted(path, say);

    // What was given back or removed is durable before the caller removes
    // the journal.
    for (const QString& dir : {m_archive.IncomingDir(), m_archive.ArchiveDir(), m_workDir, m_orderArchiveDir}) {
        if (QFileInfo(dir).isDir())
            syncDirectory(dir);
    }

    // No number drawn before the crash is drawn again: its file may have
    // reached the disk, or an insurer.
    std::optional<int> lastTransfer;
    QMap<QString, qint64> references;
    for (const TJobJournal::Job& job : content.jobs) {
        for (const TJobJournal::OrderNote& order : job.orders) {
            // The counter takes the number of the last order noted, in journal order, and is
            // written only when it differs. Example: orders with 17 then 18 and a counter of 16
            // give 18.
            lastTransfer = order.transferNumber;
            // The largest reference is kept per recipient IK, e.g. IK X noted with 5 and 7 gives
            // 7. A message follows only when RaiseDtaRef returns true.
            if (order.dtaRef > references.value(order.recipientIK, 0))
                references.insert(order.recipientIK, order.dtaRef);
        }
    }
    if (lastTransfer && *lastTransfer != m_transferCounter) {
        m_transferCounter = *lastTransfer;
        say(QStringLiteral("Transfernummer auf %1 gesetzt").arg(*lastTransfer));
    }
    for (auto it = references.cbegin(); it != references.cend(); ++it) {
        if (m_kt.RaiseDtaRef(it.key(), it.value()))
            say(QStringLiteral("DTAREF für %1 auf %2 gesetzt").arg(it.key()).arg(it.value()));
    }
    return true;
}

} // namespace norvex
