#pragma once

#include "core/Dates.h"
#include "core/Notification.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace norvex {

class Table;

// The invoice archive: one row per billed invoice (number, date, amount, the
// file's name in the archive directory "ArchivR" and the handle of the order
// whose data file carried it), stored as "Rechnungen.xml" in the data-packet
// form. It guards against billing an invoice number twice, feeds the archive
// view, and gives an invoice back to the incoming basket when its row is
// deleted.
//
// Deletion rule: every deletion of a row through the table (the archive
// grid's "Rechnung löschen" and "Rechnung korrigieren") first notifies
// "offen" and then copies the archived file back into the incoming basket.
// A file of that name already in the incoming basket is never overwritten:
// an identical one counts as returned, a different one refuses the deletion
// (the row stays). When the copy fails the deletion is refused as well, so
// that a row never goes while its invoice is neither back in the incoming
// basket nor listed in the archive. The archived file stays in the archive
// directory. DeleteOlderThan does not apply the rule.
//
// Copies into the archive never replace the file of an archived invoice:
// a file name that a row already names (case ignored) is refused. A file
// without a row (left behind by a deleted row) is replaced, so that a
// corrected invoice can be archived again under its name. A failed copy
// fails the operation before any row is added.
//
// The look-ups (CheckNotArchived, IsArchivedFile, the file reconciliations)
// see every row, whatever filter the archive view has set, and leave the
// current row alone. RemoveRow, SetHandle and DeleteOlderThan too see and
// change every row; the view's filter is in force again afterwards.
class TRechStore {
public:
    TRechStore();
    ~TRechStore();
    TRechStore(const TRechStore&) = delete;
    TRechStore& operator=(const TRechStore&) = delete;

    // The columns of the store.
    static const QString kId;       // R_ID, running number, unique
    static const QString kNummer;   // R_NUMMER, the invoice's "SaRechNr"
    static const QString kDatum;    // R_DATUM, the invoice's "RechDatum"
    static const QString kBetrag;   // R_BETRAG, gross (processing, import) or net (by hand)
    static const QString kFileName; // R_FILENAME, name and extension in the archive directory
    static const QString kHandle;   // R_HANDLE, the order's handle; empty when archived by hand

    // Remembers the incoming-basket directory ("import"), the archive
    // directory ("ArchivR") and the callback that receives "insert",
    // "bearbeitet", "offen" and "progressnolog" (sender: this store).
    void Configure(const QString& incomingDir, const QString& archiveDir, NotifyCallback callback);

    // The table (the archive grid binds to it and deletes through it). The
    // Table object lives as long as the store; loading replaces its content.
    Table& Rechnungen();
    const Table& Rechnungen() const;

    const QString& IncomingDir() const { return m_incomingDir; }
    const QString& ArchiveDir() const { return m_archiveDir; }
    // The file Save writes; empty while there is none (see Load).
    const QString& FileName() const { return m_fileName; }
    // The highest R_ID handed out or loaded.
    qint64 LastId() const { return m_lastId; }

    // Replaces the table's content with the file's; last id := largest R_ID.
    // Throws the storage layer's error when the file is missing or
    // unreadable, or when a column of the store is missing; the table keeps
    // its content then. A missing file still becomes the file Save writes
    // (the first start creates it); an existing file that could not be read
    // does not, so that Save never replaces it with what happens to be in
    // memory.
    void Load(const QString& fileName);
    // Accepts pending changes and writes the file atomically. False, and
    // nothing written, when there is no file to write (see Load).
    bool Save();

    // Throws "TRechStore Rechnung bereits vorhanden " when a row has this R_NUMMER.
    void CheckNotArchived(const QString& number) const;

    // Archives an invoice of the incoming basket: `invoice` is the loaded
    // invoice dataset (its current row, else its first, is the invoice),
    // `filePath` the invoice file (a bare name is taken from the incoming
    // basket), `handle` the order's handle. Refuses an archived number, then
    // a file name a row already names ("TRechStore Datei bereits archiviert "
    // + name); copies the file into the archive under its name ("Datei %s
    // konnte nicht nach %s kopiert werden" on failure); only then appends the
    // row (R_BETRAG := "RBetragBrutto") and notifies "insert" and
    // "bearbeitet" with the new R_ID and the file name. The source file
    // stays; the caller deletes it once this returned.
    //
    // With `Move` the file is renamed into the archive instead where the
    // file system allows it (the source is then gone; the caller's deletion
    // finds nothing), else copied as above. A rename neither reads nor
    // rewrites the invoice, and never leaves a partial file under its name;
    // Save makes the moves durable before the rows naming them are written.
    enum class FileTransfer { Copy, Move };
    void ArchiveInvoice(const Table& invoice, const QString& filePath, const QString& handle,
                        FileTransfer transfer = FileTransfer::Copy);
    // The same checks and row as ArchiveInvoice, without copy and notification.
    void AddArchivedInvoice(const Table& invoice, const QString& fileName, const QString& handle);
    // Moves an invoice into the archive by hand: copies `path` into the
    // archive under its file name and adds a row with an empty handle; no
    // notification. Refusals and failure as in ArchiveInvoice.
    void ArchiveExternalFile(const QString& path, const QString& number, double amount, DateTimeValue date);

    // Removes the row of the archived file `fileName` (case ignored) that
    // the order `handle` carried, without the deletion rule: no
    // notification, no copy. True when there was such a row.
    bool RemoveRow(const QString& fileName, const QString& handle);

    // Sets R_HANDLE of the row with this R_NUMMER to `handle` and posts it;
    // false when no row has the number.
    bool SetHandle(const QString& number, const QString& handle);

    // True when a row has this R_FILENAME, case ignored.
    bool IsArchivedFile(const QString& fileName) const;

    // Deletes the "*.XML" files of the archive directory that no row names
    // (exact case) and returns how many were deleted. Progress per file as
    // "progressnolog". Where the file system ignores case, a file that is
    // the very file a row names in other case is kept.
    int CleanupArchiveFiles();
    // How many files CleanupArchiveFiles would delete.
    int CountOrphanArchiveFiles() const;
    // The "*.XML" names of the archive directory changed within the last
    // `days` days that no row names (exact case).
    QStringList ListUnarchivedFiles(int days);
    // Removes the rows dated before now minus `days` (sort order R_DATUM,
    // which stays) and returns how many. The rows leave the table without
    // the deletion rule: the invoices are not given back and the archived
    // files stay.
    int DeleteOlderThan(int days);

private:
    void beforeDelete(Table& table);
    void notify(const QString& action, qint64 number, const QString& text) const;
    QString archivePath(const QString& fileName) const;
    QString incomingPath(const QString& fileName) const;
    void checkFileNameFree(const QString& fileName) const;
    void copyIntoArchive(const QString& source, const QString& fileName);
    // Renames `source` into the archive under `fileName`; false (nothing
    // changed) when the file system refuses, e.g. across devices.
    bool moveIntoArchive(const QString& source, const QString& fileName);
    void appendRow(const QString& number, const QVariant& date, const QVariant& amount,
                   const QString& fileName, const QString& handle);
    QStringList archiveXmlFiles() const;
    bool hasExactFileName(const QString& fileName) const;
    bool namedByRow(const QString& name, const QStringList& names) const;
    // Sets of the archived numbers and file names, rebuilt when the table
    // changed, so that a batch of invoices does not scan the archive for
    // every one of them.
    void ensureIndex() const;
    mutable const Table* m_indexedTable = nullptr;
    mutable quint64 m_indexedRevision = 0;
    mutable QSet<QString> m_numbers;
    mutable QSet<QString> m_fileNames;       // exact case
    mutable QSet<QString> m_fileNamesFolded; // case folded

    std::unique_ptr<Table> m_table;
    QString m_incomingDir;
    QString m_archiveDir;
    QString m_fileName;
    NotifyCallback m_callback;
    qint64 m_lastId = 0;
    bool m_ruleOff = false; // set while DeleteOlderThan removes rows
    bool m_movedSinceSave = false; // files renamed into the archive whose entries are not synced yet
};

} // namespace norvex
