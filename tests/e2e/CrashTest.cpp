// A processing run killed with SIGKILL at moments spread over the whole run,
// in combined and in single mode: the next starts recover, a last run
// finishes, and the program directory then holds every invoice exactly
// once, every order with its files and every billing file with its order,
// with no number handed out twice and nothing half-written left.

#include "core/DataPacket.h"
#include "core/Table.h"
#include "job/JobJournal.h"
#include "sgb/OrderFiles.h"
#include "support/TestSupport.h"
#include "e2e/ProgramDirectory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace norvex {
namespace {

// Single mode waits for the disk once per invoice and takes several times
// as long; the sanitizer build runs several times slower: fewer invoices and
// kills there, still spread over the whole run.
#ifdef NORVEX_CRASH_SMALL
constexpr int kInvoices[] = {60, 120};
constexpr int kKills = 6;
#else
constexpr int kInvoices[] = {120, 300};
constexpr int kKills = 12;
#endif

QString program() { return QStringLiteral(NORVEX_BATCH); }

struct RunResult {
    int exitCode = -1;
    bool killed = false;
    QByteArray out;
};

// Starts `norvex-batch process` on `home`; with a delay, kills it with
// SIGKILL (by its pid) after that many milliseconds unless it ended before.
RunResult runBatch(const QString& home, qint64 killAfterMs = -1)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program(), {QStringLiteral("--home"), home, QStringLiteral("process")});
    EXPECT_TRUE(p.waitForStarted(10000));
    RunResult r;
    if (killAfterMs >= 0 && !p.waitForFinished(int(killAfterMs)) && p.state() != QProcess::NotRunning) {
        ::kill(pid_t(p.processId()), SIGKILL);
        r.killed = true;
    }
    if (p.state() != QProcess::NotRunning) {
        EXPECT_TRUE(p.waitForFinished(300000));
    }
    r.out = p.readAll();
    if (!r.killed)
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

std::unique_ptr<Table> readStore(const QString& home, const char* name)
{
    return datapacket::readFile(QDir(home).filePath(QStringLiteral("Stammdaten/") + QLatin1String(name)));
}

QStringList names(const QString& dir, QDir::Filters extra = {})
{
    return QDir(dir).entryList(QDir::Files | extra, QDir::Name);
}

// The order numbers of a journal left by a kill: transfer numbers and
// (recipient, reference) pairs drawn by jobs that may be undone.
struct Drawn {
    QMap<QString, int> transfer;           // handle -> transfer number
    QMap<QString, QString> reference;      // handle -> "IK/DTAREF"
};

Drawn drawnIn(const QString& home)
{
    Drawn d;
    const QString path = TJobJournal::FileIn(QDir(home).filePath(QStringLiteral("temp")));
    if (!QFileInfo::exists(path))
        return d;
    const TJobJournal::Content c = TJobJournal::Read(path);
    EXPECT_FALSE(c.damaged) << c.problems.join(QStringLiteral(", ")).toStdString();
    for (const TJobJournal::Job& job : c.jobs) {
        for (const TJobJournal::OrderNote& o : job.orders) {
            d.transfer.insert(o.handle, o.transferNumber);
            d.reference.insert(o.handle, o.recipientIK + QLatin1Char('/') + QString::number(o.dtaRef));
        }
    }
    return d;
}

class CrashTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        const QString python = QStringLiteral(NORVEX_PYTHON);
        pristine = work.filePath(QStringLiteral("pristine"));
        QProcess gen;
        gen.start(python, {QStringLiteral(NORVEX_GEN_DATA), QStringLiteral("--out"), pristine,
                           QStringLiteral("--iks"), QStringLiteral("300"), QStringLiteral("--invoices"),
                           QString::number(invoiceCount()), QStringLiteral("--cases"), QStringLiteral("1"),
                           QStringLiteral("--trips"), QStringLiteral("1"), QStringLiteral("--positions"),
                           QStringLiteral("1"), QStringLiteral("--seed"), QStringLiteral("7")});
        ASSERT_TRUE(gen.waitForFinished(120000));
        ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
        e2e::setSetting(QDir(pristine).filePath(QStringLiteral("Stammdaten/norvex.XML")), QStringLiteral("SYST_ZUSF"),
                        GetParam() ? QStringLiteral("T") : QStringLiteral("F"));
        originals = names(QDir(pristine).filePath(QStringLiteral("import")));
        ASSERT_EQ(originals.size(), invoiceCount());
        static const QRegularExpression number(QStringLiteral("<SaRechNr>([^<]*)</SaRechNr>"));
        for (const QString& f : std::as_const(originals)) {
            const QString text = QString::fromUtf8(testing::fileBytes(QDir(pristine).filePath(QStringLiteral("import/") + f)));
            numberOf.insert(f, number.match(text).captured(1));
        }
        masterFiles = names(QDir(pristine).filePath(QStringLiteral("Stammdaten")), QDir::Hidden);
    }

    static int invoiceCount() { return kInvoices[GetParam() ? 1 : 0]; }

    QString copy(const QString& name)
    {
        const QString home = work.filePath(name);
        testing::copyTree(pristine, home);
        return home;
    }

    void checkInvariants(const QString& home, const std::vector<Drawn>& undone, const std::string& where);

    QTemporaryDir work;
    QString pristine;
    QStringList originals;
    QMap<QString, QString> numberOf;
    QStringList masterFiles;
};

void CrashTest::checkInvariants(const QString& home, const std::vector<Drawn>& undone, const std::string& where)
{
    SCOPED_TRACE(where);
    const QDir dir(home);
    const QString import = dir.filePath(QStringLiteral("import"));
    const QString archivR = dir.filePath(QStringLiteral("ArchivR"));
    const QString archivA = dir.filePath(QStringLiteral("ArchivA"));
    const QString temp = dir.filePath(QStringLiteral("temp"));

    // The stores.
    QMap<QString, QString> invoiceHandle; // archived file -> order handle
    std::unique_ptr<Table> invoices = readStore(home, "Rechnungen.xml");
    for (int i = 0; i < invoices->totalRowCount(); ++i) {
        const RecordRef r = invoices->physicalRow(i);
        const QString file = r.value(QStringLiteral("R_FILENAME")).toString();
        EXPECT_FALSE(invoiceHandle.contains(file)) << "zwei Archivzeilen für " << file.toStdString();
        invoiceHandle.insert(file, r.value(QStringLiteral("R_HANDLE")).toString());
    }
    QMap<QString, int> orderTransfer; // handle -> transfer number
    QSet<QString> references;
    std::unique_ptr<Table> orders = readStore(home, "Auftraege.xml");
    QSet<int> transfers;
    for (int i = 0; i < orders->totalRowCount(); ++i) {
        const RecordRef r = orders->physicalRow(i);
        const QString handle = r.value(QStringLiteral("A_HANDLE")).toString();
        const int transfer = r.value(QStringLiteral("A_TRANSFER")).toString().right(3).toInt();
        EXPECT_FALSE(transfers.contains(transfer)) << "Transfernummer doppelt: " << transfer;
        transfers.insert(transfer);
        orderTransfer.insert(handle, transfer);
        // The handle begins with the logical recipient, whose counter it is.
        const QString ref =
            handle.section(QLatin1Char('_'), 0, 0) + QLatin1Char('/') + r.value(QStringLiteral("DTAREF")).toString();
        EXPECT_FALSE(references.contains(ref)) << "Referenz doppelt: " << ref.toStdString();
        references.insert(ref);
        for (const QString& name : orderfiles::archived(handle))
            EXPECT_TRUE(QFileInfo::exists(QDir(archivA).filePath(name))) << "fehlt: ArchivA/" << name.toStdString();
        for (const QString& name : orderfiles::all(handle))
            EXPECT_TRUE(QFileInfo::exists(QDir(temp).filePath(name))) << "fehlt: temp/" << name.toStdString();
    }

    // Every file of ArchivA and temp belongs to an order with a row.
    QMap<QString, QByteArray> dataFiles; // handle -> content
    for (const QString& d : {archivA, temp}) {
        for (const QString& name : names(d)) {
            const QString handle = name.section(QLatin1Char('.'), 0, 0);
            EXPECT_TRUE(orderTransfer.contains(handle)) << "ohne Auftrag: " << name.toStdString();
            if (d == archivA && !name.contains(QLatin1Char('.')))
                dataFiles.insert(handle, testing::fileBytes(QDir(d).filePath(name)));
        }
    }

    // Every invoice exactly once: in the incoming basket, or archived with
    // its row, its file and its number in the data file of its order.
    const QStringList incoming = names(import);
    for (const QString& f : std::as_const(originals)) {
        const bool waiting = incoming.contains(f);
        int faulty = 0;
        for (const QString& n : incoming)
            faulty += n.startsWith(QLatin1String("FEHLER")) && n.endsWith(f) ? 1 : 0;
        const bool archived = invoiceHandle.contains(f);
        EXPECT_EQ(int(waiting) + faulty + int(archived), 1) << f.toStdString() << " im Eingangskorb " << waiting
                                                             << ", als FEHLER " << faulty << ", archiviert " << archived;
        EXPECT_EQ(faulty, 0) << f.toStdString() << " wurde als fehlerhaft markiert";
        if (!archived)
            continue;
        EXPECT_TRUE(QFileInfo::exists(QDir(archivR).filePath(f))) << "fehlt: ArchivR/" << f.toStdString();
        const QString handle = invoiceHandle.value(f);
        EXPECT_TRUE(orderTransfer.contains(handle)) << f.toStdString() << ": Auftrag " << handle.toStdString();
        const QByteArray key = "REC+" + numberOf.value(f).toUtf8() + ':';
        QStringList carriers;
        for (auto it = dataFiles.cbegin(); it != dataFiles.cend(); ++it) {
            if (it.value().contains(key))
                carriers << it.key();
        }
        EXPECT_EQ(carriers, QStringList{handle}) << f.toStdString();
    }
    EXPECT_EQ(incoming.size() + invoiceHandle.size(), originals.size());

    // Nothing staged, temporary or half-written is left.
    for (const QString& d : {import, archivR, archivA, temp, dir.filePath(QStringLiteral("Stammdaten"))}) {
        for (const QString& name : names(d, QDir::Hidden)) {
            EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << "versteckt: " << name.toStdString();
            EXPECT_FALSE(name.endsWith(QLatin1String("$$$"))) << name.toStdString();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(TJobJournal::FileIn(temp)));
    EXPECT_EQ(names(dir.filePath(QStringLiteral("Stammdaten")), QDir::Hidden), masterFiles);

    // The counters are past every number a file carries, and no number
    // drawn by a job that was undone came back in a later one.
    std::unique_ptr<Table> settings = readStore(home, "norvex.XML");
    ASSERT_TRUE(settings->locate(QStringLiteral("Key"), {QStringLiteral("MAXTRANSFER")}));
    const int maxTransfer = settings->text(QStringLiteral("Value")).toInt();
    for (int t : std::as_const(transfers))
        EXPECT_LE(t, maxTransfer);
    for (const Drawn& d : undone) {
        for (auto it = d.transfer.cbegin(); it != d.transfer.cend(); ++it) {
            if (orderTransfer.contains(it.key()))
                continue; // the job stayed
            EXPECT_FALSE(transfers.contains(it.value())) << "Transfernummer wieder vergeben: " << it.value();
            EXPECT_FALSE(references.contains(d.reference.value(it.key())))
                << "Referenz wieder vergeben: " << d.reference.value(it.key()).toStdString();
        }
    }
}

TEST_P(CrashTest, EveryKillIsRecoveredAtTheNextStart)
{
    // The length of a whole run without a kill gives the kill moments.
    const QString reference = copy(QStringLiteral("reference"));
    QElapsedTimer clock;
    clock.start();
    const RunResult clean = runBatch(reference);
    const qint64 length = clock.elapsed();
    ASSERT_EQ(clean.exitCode, 0) << clean.out.toStdString();
    checkInvariants(reference, {}, "ohne Abbruch");

    int recovered = 0;
    int returned = 0;
    for (int k = 0; k < kKills; ++k) {
        const QString home = copy(QStringLiteral("kill-%1").arg(k));
        std::vector<Drawn> undone;
        // The first kill falls at a point spread evenly over the run; the
        // second hits the next start early, in its recovery or its check
        // pass.
        const qint64 first = length * (2 * k + 1) / (2 * kKills);
        const RunResult a = runBatch(home, first);
        undone.push_back(drawnIn(home));
        const RunResult b = runBatch(home, (length / 10) * (k % 3));
        undone.push_back(drawnIn(home));
        const RunResult done = runBatch(home);
        const std::string where = "Abbruch nach " + std::to_string(first) + " ms";
        ASSERT_EQ(done.exitCode, 0) << where << "\n" << done.out.toStdString();
        for (const QByteArray& out : {b.out, done.out}) {
            recovered += out.contains("Wiederherstellung: abgeschlossen") ? 1 : 0;
            returned += int(out.count("in den Eingangskorb zurückgegeben"));
        }
        checkInvariants(home, undone, where);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << where << "\n--- 1:\n"
                          << a.out.right(2000).toStdString() << "\n--- 2:\n"
                          << b.out.toStdString() << "\n--- 3:\n"
                          << done.out.left(6000).toStdString();
            return;
        }
    }
    // The kills did land inside jobs, and recovery gave invoices back.
    EXPECT_GT(recovered, 0);
    EXPECT_GT(returned, 0);
}

INSTANTIATE_TEST_SUITE_P(Modus, CrashTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Zusammengefasst") : std::string("Einzeln");
                         });

} // namespace
} // namespace norvex
