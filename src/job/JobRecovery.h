#pragma once

#include <QString>

#include <functional>

namespace norvex {

class TAuftragSTore;
class TRechStore;
class TSGBKTStore;

// Brings a program directory back to a job boundary after a program run
// that ended inside a generation job (a crash, a power cut, a store that
// could not be saved). It reads the journal of the working directory
// (TJobJournal) and, job by job:
//   - keeps a job whose orders all have their rows and files and whose
//     invoices all have their rows and archived files: it was complete;
//   - undoes any other: its order rows and its invoices' archive rows
//     leave the stores, the files of its orders are deleted from the
//     working directory and the order archive, and each of its invoices is
//     moved back into the incoming basket under its own name;
// and raises the transfer counter and the recipients' interchange
// references to the numbers the journal names, so that none is handed out
// again. A journal that cannot be read completely is taken as far as it
// can be: its invoices still go back, but the files and rows of an order
// that the order store lists are kept; and every archived invoice file
// without row that reached the archive since the journal was begun, and
// is not in the incoming basket, goes back too.
//
// Every step can be repeated: a crash during recovery is recovered by the
// next start, since the journal is removed only by the caller, after the
// stores and counters are saved. Each action is logged with a line
// beginning "Wiederherstellung: ".
class TJobRecovery {
public:
    using Log = std::function<void(const QString& text)>;

    TJobRecovery(const QString& workDir, const QString& orderArchiveDir, TRechStore& archive,
                 TAuftragSTore& orders, TSGBKTStore& kt, int& transferCounter);

    // True when a journal was found and worked through; the caller then
    // saves the stores, the cost-bearer table and the transfer counter and
    // removes the journal (TJobJournal::Finish).
    bool Run(const Log& log);

private:
    void returnUnlisted(const QString& journal, const std::function<void(const QString&)>& say);

    QString m_workDir;
    QString m_orderArchiveDir;
    TRechStore& m_archive;
    TAuftragSTore& m_orders;
    TSGBKTStore& m_kt;
    int& m_transferCounter;
};

} // namespace norvex
