#pragma once

#include "core/Dates.h"
#include "core/Notification.h"
#include "store/EmailData.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QDir;

namespace norvex {

class RecordRef;

class Table;
class TSGBAuftrag;

// The order store: one row per transmission order (a billing data file with
// its order file, cover note and logs in the order archive directory, all
// named by the order's handle), kept in "Auftraege.xml" in the data-packet
// form, standard sort order "A_ID". It feeds the outgoing basket, the order
// archive view and the hand-over to DAKOTA and to e-mail.
//
// Columns: A_ID, A_HANDLE, A_ERZEUGT, A_ENC, A_VERSANDT, A_ABS_EIGN_IK,
// A_EMPF_IK, A_EMPF_NAME, A_EMPF_EMAIL, A_TRANSFER and, in newer files,
// DTAREF and A_REKONSTRUIERT (added by the first rebuild from the archive).
// An order is open while A_ENC and A_VERSANDT are both empty; it is sent
// once A_VERSANDT is set. A row rebuilt from the archive without proof of
// its transmission carries A_REKONSTRUIERT: its send state is unknown, so
// neither the DAKOTA export nor e-mail takes it until one of the marks
// below settles it.
//
// The store reports through the notification callback (sender = the store):
//   "insert"             A_ID, A_TRANSFER + " " + A_EMPF_NAME
//   "delete"             A_ID, "null"  (every row deletion, before the row goes)
//   "emailversandt"      A_ID, "null"
//   "emailnichtversandt" A_ID, A_EMPF_NAME
//   "progress" / "progressnolog"  position x 100000 + total, progress text
//
// Names taken from a row (handle, transfer name, IK) become file names only
// when they hold nothing but the characters such names consist of; a row
// that fails is reported ("progress") and none of its files is copied.
//
// Changes stay in memory until Save.
class TAuftragSTore {
public:
    // The address every order created by the program gets in A_EMPF_EMAIL.
    // It lies under the reserved domain ".invalid" and can never be delivered.
    static const QString PlaceholderEmail;
    // A_EMPF_NAME and A_EMPF_EMAIL of rows rebuilt by ImportFromArchive.
    static const QString ImportedMark;
    // True when a mark column of the row (A_ENC, A_VERSANDT) is empty: null
    // or blank. An order whose two marks are empty is open.
    static bool IsMarkEmpty(const RecordRef& row, const QString& field);
    // True when the row was rebuilt from the archive and its send state is
    // not known yet (A_REKONSTRUIERT set).
    static bool IsRebuilt(const RecordRef& row);
    // Why a rebuilt order is not handed over, for the lines naming it.
    static const QString RebuiltReason;

    TAuftragSTore();
    ~TAuftragSTore();
    TAuftragSTore(const TAuftragSTore&) = delete;
    TAuftragSTore& operator=(const TAuftragSTore&) = delete;

    // ---- set-up
    void Configure(const QString& importDir, const QString& archiveDir, const QString& emailDir,
                   const QString& dakotaDataDir, const QString& dakotaOutDir);
    // The extra export directory of CopyToCopyDir (setting "DAKOTA_COPYDIR");
    // empty switches the copy off.
    void SetCopyDir(const QString& copyDir);
    void SetCallback(NotifyCallback callback);
    const NotifyCallback& Callback() const { return m_callback; }

    // Reads the file; the table then holds its rows in the order "A_ID" and
    // the last id is the largest A_ID (0 for an empty store). A missing or
    // broken file, or one without the order columns, throws norvex::Error
    // naming the file and leaves the store as it was.
    void Load(const QString& fileName);
    // Needs the callback. Recomputes the last id and notifies "insert" for
    // every row whose A_VERSANDT is empty, in the current order.
    void AnnounceOpenOrders();
    // Accepts the pending changes and writes the file atomically. Does
    // nothing while no file was loaded or the table is closed.
    void Save();
    // Adds the column DTAREF (text, 9) to the file where it is missing: saves
    // the pending changes, edits the file and reads it back. True when the
    // file was changed.
    bool AddDtaRefField();
    qint64 GetLastID() const { return m_lastId; }

    // ---- rows
    // Appends the order's row with the next id; notifies "insert" when a
    // callback is set.
    void AddOrder(const TSGBAuftrag& order);
    // Deletes the row with the order's handle; the order's files stay.
    // Throws "Cannot delete Auftrag handle=<handle>" when there is none.
    void DeleteOrder(const TSGBAuftrag& order);

    bool LocateID(qint64 id);
    bool LocateHandle(const QString& handle);
    // The current row's data file in the order archive directory; empty when
    // there is no current row or its handle is not a valid file name.
    QString GetOrderPath() const;
    // LocateID, then GetOrderPath; empty when the id is absent.
    QString GetOrderPathByID(qint64 id);

    // ---- marks on the current row. MarkSent and MarkNotSent need the
    // callback; without one the mark is made and then the error is raised.
    // Every mark settles the send state of a rebuilt row (clears
    // A_REKONSTRUIERT).
    void MarkSent(DateTimeValue sentAt);
    void MarkSentNow();
    void MarkNotSent();
    void MarkEncrypted();
    void ClearEncrypted();

    // ---- hand-over. The copy operations never throw; false means not done.
    // The sender IKs of the open rows whose send state is known, sorted,
    // each once.
    void GetPendingSenderIKs(QStringList& list) const;
    // Copies the current row's data file and order file into the DAKOTA data
    // directory's sub-directory named by the first 8 digits of A_EMPF_IK, as
    // A_TRANSFER and A_TRANSFER + ".AUF". True only when both were copied.
    bool ExportToDakota();
    // ExportToDakota for every open row (of that sender); the number
    // exported. A rebuilt row is left out with a logged progress line
    // naming it.
    int ExportPending();
    int ExportPendingForIK(const QString& ik);
    // Copies the current row's data file as A_TRANSFER into the copy directory.
    bool CopyToCopyDir();
    // For an unsent current row: copies its order file and the ".ENC" form of
    // its data file into the e-mail directory's sub-directory A_EMPF_IK and
    // fills the mail record.
    bool PrepareMail(TEmailData& data);

    // ---- maintenance
    // Deletes the rows created more than `days` days ago; the table stays
    // sorted by "A_ERZEUGT". Returns the number deleted.
    int DeleteOlderThan(int days);
    // Deletes the files of every order in the archive whose handle has no
    // row; the number of files deleted.
    int CleanupArchiveFiles();
    // What CleanupArchiveFiles would delete: the orders (handles) without a
    // row, and their files.
    struct Verwaist {
        int auftraege = 0;
        int dateien = 0;
    };
    Verwaist CountOrphans() const;
    // The data files of the archive whose first line carries the interchange
    // reference `number`, described one after the other; empty when none.
    QString FindByDtaRef(qint64 number) const;
    // Adds a row for every order file of the archive changed within `days`
    // days whose handle has no row, and fills `list` (sorted, each once) with
    // "invoice number=handle" for the invoices in their data files. Whether
    // such an order went out is not in its files: a row whose ".ENC" lies
    // in the archive (written only for the e-mail road) is marked sent and
    // encrypted at that file's time; every other row is marked rebuilt
    // (A_REKONSTRUIERT, the column added to the table when missing).
    // Returns the number of rows added.
    int ImportFromArchive(int days, QStringList& list);

    // Sub-element `subelement` of data element `element` of an EDIFACT
    // segment ("+" between elements, ":" between sub-elements, from 0).
    static QString GetSGBDataelement(const QString& segment, int element, int subelement);

    // ---- access
    bool IsLoaded() const { return m_table != nullptr; }
    // The order table (grids and reports bind to it); throws before Load.
    Table& Auftraege();
    const QString& FileName() const { return m_fileName; }
    const QString& ImportDir() const { return m_importDir; }
    const QString& ArchiveDir() const { return m_archiveDir; }
    const QString& EmailDir() const { return m_emailDir; }
    const QString& DakotaDataDir() const { return m_dakotaDataDir; }
    const QString& DakotaOutDir() const { return m_dakotaOutDir; }
    const QString& CopyDir() const { return m_copyDir; }

private:
    Table& table() const;
    void notify(const QString& action, qint64 number, const QString& text) const;
    void progress(const QString& action, qint64 position, qint64 total, const QString& text) const;
    void requireCallback() const;
    void setMark(const QString& field, const QVariant& value);
    int exportOpen(const QString* ik);
    QStringList orphanHandles() const;
    enum class Names { HandleTransfer, HandleTransferIK };
    bool namesUsable(Names names) const;
    QString archivePath(const QString& name) const;
    bool unsentRowTarget(const QString& base, const QString& subDir, QDir* target);

    std::unique_ptr<Table> m_table;
    qint64 m_lastId = -1;
    QString m_fileName;
    QString m_importDir, m_archiveDir, m_emailDir, m_dakotaDataDir, m_dakotaOutDir, m_copyDir;
    NotifyCallback m_callback;
};

} // namespace norvex
