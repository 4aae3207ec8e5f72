/*
 * Writes and reads the job journal. Each note becomes one tab-separated line of percent-encoded
 * fields ending in a four-digit hex check sum, collected in m_buffer. Sync appends the buffer to
 * the file, writing a header line first when it creates the file, then syncs the file and, for a
 * new file, its directory. Finish drops the buffer and deletes the file. Read parses a file
 * without any object, grouping notes into jobs and recording every line it skips, so a torn or
 * corrupted tail yields a damaged Content instead of an exception.
 */
#include "job/JobJournal.h"

#include "core/AtomicFile.h"
#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace norvex {

namespace {

const QString kFileName = QStringLiteral("Verarbeitung.journal");
const QByteArray kHeader = "NORVEX-JOURNAL";
const QByteArray kVersion = "1";
const QByteArray kJob = "JOB";
const QByteArray kInvoice = "RECHNUNG";
const QByteArray kOrder = "AUFTRAG";
const QByteArray kReturned = "ZURUECK";

QByteArray checkSum(const QByteArray& body)
{
    // qChecksum gives a 16-bit value, written in hex and padded to four digits, e.g. 0xa3 becomes
    // "00a3". Every valid line therefore ends in exactly four characters after its last tab.
    return QByteArray::number(qChecksum(body), 16).rightJustified(4, '0');
}

QByteArray line(const QList<QByteArray>& fields)
{
    QByteArray body;
    for (const QByteArray& f : fields) {
        if (!body.isEmpty())
            body += '\t';
        // Percent-encoding turns tabs and line ends inside a field into %09 and %0A, so only the
        // separators remain raw and Read can split on them.
        body += f.toPercentEncoding();
    }
    return body + '\t' + checkSum(body) + '\n';
}

[[noreturn]] void cannotWrite(const QString& path, const QString& reason)
{
    throw Error(QStringLiteral("Datei %1 kann nicht geschrieben werden: %2").arg(path, reason));
}

} // namespace

QString TJobJournal::FileIn(const QString& workDir)
{
    return QDir(workDir).filePath(kFileName);
}

TJobJournal::TJobJournal(const QString& workDir)
    : m_path(FileIn(workDir))
    , m_dir(workDir)
{
}

TJobJournal::~TJobJournal() = default;

bool TJobJournal::Pending() const
{
    return !m_buffer.isEmpty() || QFileInfo::exists(m_path);
}

void TJobJournal::append(const QStringList& fields)
{
    QList<QByteArray> bytes;
    for (const QString& f : fields)
        bytes << f.toUtf8();
    m_buffer += line(bytes);
}

void TJobJournal::BeginJob()
{
    append({QString::fromLatin1(kJob)});
}

void TJobJournal::Invoices(const QStringList& fileNames)
{
    for (const QString& name : fileNames)
        append({QString::fromLatin1(kInvoice), name});
    Sync();
}

void TJobJournal::Order(const QString& handle, int transferNumber, const QString& recipientIK, qint64 dtaRef)
{
    append({QString::fromLatin1(kOrder), handle, QString::number(transferNumber), recipientIK,
            QString::number(dtaRef)});
}

void TJobJournal::Returned(const QStringList& fileNames)
{
    for (const QString& name : fileNames)
        append({QString::fromLatin1(kReturned), name});
    Sync();
}

void TJobJournal::Sync()
{
    if (m_buffer.isEmpty())
        return;
    const bool isNew = !QFileInfo::exists(m_path);
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        cannotWrite(m_path, file.errorString());
    // The header goes only at the start of a file this call creates. Appends to an existing file
    // carry just the buffered lines.
    const QByteArray bytes = isNew ? line({kHeader, kVersion}) + m_buffer : m_buffer;
    if (file.write(bytes) != bytes.size() || !file.flush())
        cannotWrite(m_path, file.errorString());
    file.close();
    syncFile(m_path);
    // A new file's name must be as durable as its lines.
    if (isNew)
        syncDirectory(m_dir);
    // The buffer is cleared only after every step succeeded; when writing throws, the lines stay
    // buffered for the next Sync.
    m_buffer.clear();
}

void TJobJournal::Finish()
{
    m_buffer.clear();
    if (!QFileInfo::exists(m_path))
        return;
    if (!QFile::remove(m_path))
        throw Error(QStringLiteral("Datei %1 kann nicht gelöscht werden.").arg(m_path));
    // Makes the removal durable, so a crash after Finish cannot bring the journal back.
    syncDirectory(m_dir);
}

TJobJournal::Content TJobJournal::Read(const QString& path)
{
    Content content;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        content.damaged = true;
        content.problems << QStringLiteral("nicht lesbar: %1").arg(file.errorString());
        return content;
    }
    const QByteArray bytes = file.readAll();
    // split('\n') yields one more piece than there are line ends: "a\nb\n" gives "a", "b" and an
    // empty piece, and an empty file gives one empty piece, so removeLast never meets an empty
    // list.
    QList<QByteArray> lines = bytes.split('\n');
    // The part after the last line end is a line cut off while it was
    // written: it never counted.
    lines.removeLast();

    // Notes before any JOB line go into an implicit first job.
    auto currentJob = [&]() -> Job& {
        if (content.jobs.empty())
            content.jobs.emplace_back();
        return content.jobs.back();
    };
    bool header = false;
    for (int n = 0; n < lines.size(); ++n) {
        const QByteArray& raw = lines[n];
        const int tab = raw.lastIndexOf('\t');
        const QByteArray body = tab < 0 ? QByteArray() : raw.left(tab);
        // The sum is checked against the text before the last tab. A line without a tab or with a
        // wrong sum is skipped as unreadable, and the lines after it are still read.
        if (tab < 0 || raw.mid(tab + 1) != checkSum(body)) {
            content.damaged = true;
            content.problems << QStringLiteral("Zeile %1 unlesbar").arg(n + 1);
            continue;
        }
        QStringList fields;
        for (const QByteArray& f : body.split('\t'))
            fields << QString::fromUtf8(QByteArray::fromPercentEncoding(f));
        const QByteArray kind = fields.value(0).toLatin1();
        bool ok = true;
        // The header is recognised only as the first line; the same kind on a later line counts as
        // unknown.
        if (n == 0 && kind == kHeader) {
            header = true;
            if (fields.value(1).toLatin1() != kVersion) {
                content.damaged = true;
                content.problems << QStringLiteral("unbekannte Fassung %1").arg(fields.value(1));
            }
        } else if (kind == kJob && fields.size() == 1) {
            content.jobs.emplace_back();
        } else if (kind == kInvoice && fields.size() == 2) {
            Job& job = currentJob();
            // An invoice noted twice is listed once, and ZURUECK removes every copy, but only from
            // the current job.
            if (!job.invoices.contains(fields[1]))
                job.invoices << fields[1];
        } else if (kind == kReturned && fields.size() == 2) {
            currentJob().invoices.removeAll(fields[1]);
        } else if (kind == kOrder && fields.size() == 5) {
            OrderNote order;
            order.handle = fields[1];
            order.transferNumber = fields[2].toInt(&ok);
            order.recipientIK = fields[3];
            bool refOk = false;
            order.dtaRef = fields[4].toLongLong(&refOk);
            // An order counts only with a numeric transfer number and reference and a non-empty
            // handle.
            ok = ok && refOk && !order.handle.isEmpty();
            if (ok)
                currentJob().orders.push_back(order);
        } else {
            ok = false;
        }
        if (!ok) {
            content.damaged = true;
            content.problems << QStringLiteral("Zeile %1 unbekannt").arg(n + 1);
        }
    }
    // An empty file has no lines and therefore no missing-header problem.
    if (!header && !lines.isEmpty()) {
        content.damaged = true;
        content.problems << QStringLiteral("Kopfzeile fehlt");
    }
    return content;
}

} // namespace norvex
