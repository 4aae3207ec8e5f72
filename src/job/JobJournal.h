#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace norvex {

// The write-ahead journal of the generation jobs, one file in the working
// directory. A job notes in it, before the effect reaches the disk, every
// invoice it may move out of the incoming basket and every order it makes
// (handle, transfer number, interchange reference); it notes the invoices it
// gave back when it is withdrawn. Once the stores and the counters that
// name the jobs' results are saved, the journal is removed. A journal found
// at start-up therefore names the jobs whose results are not all durable:
// recovery undoes them (TJobRecovery).
//
// Lines: a kind and its fields, separated by tabs, each field
// percent-encoded, and a check sum of the line; a line only counts with its
// line end. Appends are buffered until Sync, which makes them durable.
class TJobJournal {
public:
    // The journal file of the working directory `workDir`.
    static QString FileIn(const QString& workDir);

    explicit TJobJournal(const QString& workDir);
    ~TJobJournal();
    TJobJournal(const TJobJournal&) = delete;
    TJobJournal& operator=(const TJobJournal&) = delete;

    const QString& Path() const { return m_path; }
    // True while the journal file exists: jobs since the last Finish (or
    // left by an earlier program run) are not all saved.
    bool Pending() const;

    // Starts the notes of a new job.
    void BeginJob();
    // The invoice files (names in the incoming basket) the job may take;
    // durable when this returns.
    void Invoices(const QStringList& fileNames);
    // An order of the job: its handle names its files; the transfer number
    // and the logical recipient's interchange reference it drew. Durable
    // with the next Sync.
    void Order(const QString& handle, int transferNumber, const QString& recipientIK, qint64 dtaRef);
    // Invoices the job gave back to the incoming basket (or never took);
    // durable when this returns.
    void Returned(const QStringList& fileNames);
    // Makes every line written so far durable.
    void Sync();
    // Removes the journal: the caller saved everything it names.
    void Finish();

    // What a journal file holds, job by job.
    struct OrderNote {
        QString handle;
        int transferNumber = 0;
        QString recipientIK;
        qint64 dtaRef = 0;
    };
    struct Job {
        QStringList invoices; // taken or announced, not given back; in order
        std::vector<OrderNote> orders;
    };
    struct Content {
        std::vector<Job> jobs;
        // Lines that could not be read (bad check sum or form), the header
        // missing, or the file unreadable: what the journal holds may be
        // incomplete.
        bool damaged = false;
        QStringList problems;
    };
    static Content Read(const QString& path);

private:
    void append(const QStringList& fields);
    void ensureOpen();

    QString m_path;
    QString m_dir;
    QByteArray m_buffer;
    bool m_created = false; // this object created the file and synced its directory
};

} // namespace norvex
