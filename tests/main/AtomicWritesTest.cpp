// The program replaces its own files only through the atomic write: a write
// that fails leaves the old file as it was and no half-written file behind.

#include "core/AtomicFile.h"
#include "core/DataPacket.h"
#include "core/Error.h"
#include "core/Table.h"
#include "main/processing/ProcessingRun.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace norvex {
namespace {

using Tree = QMap<QString, QByteArray>; // path -> hash of the content

class QuietHost : public TProzessHost {
public:
    void ProzessProgress(qint64, qint64, const QString&) override {}
};

class AtomicWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        home = QDir(scratch.filePath(QStringLiteral("norvex")));
        const QDir demo(QStringLiteral(NORVEX_DEMO_DIR));
        QDirIterator it(demo.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString target = home.filePath(demo.relativeFilePath(path));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
            ASSERT_TRUE(QFile::copy(path, target)) << path.toStdString();
        }
    }

    void TearDown() override
    {
        setWriteFailureHook({});
        QFile::setPermissions(master(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString master() const { return home.filePath(QStringLiteral("Stammdaten")); }
    QString masterFile(const QString& name) const { return QDir(master()).filePath(name); }

    Tree tree() const
    {
        Tree t;
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            t.insert(path, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
        }
        return t;
    }

    static QByteArray bytesOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
    }

    QTemporaryDir scratch;
    QDir home;
    QuietHost host;
};

// Every file that a processing run and the shutdown after it create or
// change is written through the atomic write (the failure hook is asked for
// it), apart from the invoice that is marked faulty by renaming it. The
// cost-bearer file carries transfer counters and a server directory is set,
// so the counters and the transfer-number snapshots are written too.
TEST_F(AtomicWrites, EveryFileARunWritesGoesThroughTheAtomicWrite)
{
    const QString base = masterFile(QStringLiteral("KT_BASE.XML"));
    ASSERT_TRUE(QFile::remove(base));
    ASSERT_TRUE(QFile::copy(QStringLiteral(NORVEX_FIXTURES_DIR "/kt/KT_BASE_DTAREF.XML"), base));
    const QString srv = home.filePath(QStringLiteral("srv"));
    ASSERT_TRUE(QDir().mkpath(srv));
    {
        std::unique_ptr<Table> settings = datapacket::readFile(masterFile(QStringLiteral("norvex.XML")));
        settings->append();
        settings->setValue(QStringLiteral("Key"), QStringLiteral("SRVDIR"));
        settings->setValue(QStringLiteral("Value"), srv);
        settings->post();
        datapacket::writeFile(*settings, masterFile(QStringLiteral("norvex.XML")));
    }
    TProgramSession session(home.path(), std::make_unique<TMemorySecretStore>());
    session.Startup();
    const Tree before = tree();
    QSet<QString> asked;
    setWriteFailureHook([&](const QString& path) {
        asked.insert(QFileInfo(path).absoluteFilePath());
        return false;
    });

    TProzessLauf run(session, host);
    EXPECT_EQ(run.Run().faulty, 1); // the demo's R2024-0004
    session.Shutdown();
    setWriteFailureHook({});

    const Tree after = tree();
    const QSet<QByteArray> removedContents = [&] {
        QSet<QByteArray> s;
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (!after.contains(it.key()))
                s.insert(it.value());
        }
        return s;
    }();
    QStringList written;
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (before.value(it.key()) == it.value())
            continue;
        const QString path = QFileInfo(it.key()).absoluteFilePath();
        // A file renamed whole (an invoice marked faulty, or moved into the
        // invoice archive) was not written.
        const QString name = QFileInfo(path).fileName();
        const bool renamed = removedContents.contains(it.value())
            && (name.startsWith(QStringLiteral("FEHLER")) || home.relativeFilePath(path).startsWith(QStringLiteral("ArchivR/")));
        written << home.relativeFilePath(path);
        if (renamed)
            continue;
        EXPECT_TRUE(asked.contains(path)) << "nicht atomar geschrieben: " << path.toStdString();
    }
    // Stores, transfer counters, settings, billing and order files with logs
    // and cover sheets in "temp" and in the order archive, archived invoices,
    // the log file and the closing transfer-number snapshot.
    for (const QString& expected : {QStringLiteral("Stammdaten/Rechnungen.xml"), QStringLiteral("Stammdaten/Auftraege.xml"),
                                    QStringLiteral("Stammdaten/KT_BASE.XML"), QStringLiteral("Stammdaten/norvex.XML"),
                                    QStringLiteral("ArchivR/R2024-0001.xml")})
        EXPECT_TRUE(written.contains(expected)) << expected.toStdString();
    for (const QString& pattern : {QStringLiteral("ArchivA/*.AUF"), QStringLiteral("ArchivA/*.BGL"),
                                   QStringLiteral("temp/*.AUF.LOG"), QStringLiteral("Logs/*.log"),
                                   QStringLiteral("srv/*_DTAREF_CLOSE.log")}) {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
        EXPECT_FALSE(written.filter(re).isEmpty()) << pattern.toStdString() << " nicht geschrieben";
    }
}

// A store save that fails part way keeps the old file, names the file, and
// fails the run; the other store is saved all the same.
TEST_F(AtomicWrites, ARefusedStoreSaveKeepsTheOldStoreAndFailsTheRun)
{
    TProgramSession session(home.path(), std::make_unique<TMemorySecretStore>());
    session.Startup();
    const QString orders = masterFile(QStringLiteral("Auftraege.xml"));
    const QByteArray ordersBefore = bytesOf(orders);
    const QByteArray archiveBefore = bytesOf(masterFile(QStringLiteral("Rechnungen.xml")));
    setWriteFailureHook([&](const QString& path) { return QFileInfo(path).fileName() == QLatin1String("Auftraege.xml"); });

    TProzessLauf run(session, host);
    try {
        run.Run();
        ADD_FAILURE() << "der Lauf meldet Erfolg, obwohl Auftraege.xml nicht gespeichert wurde";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Auftraege.xml kann nicht geschrieben werden")))
            << e.message().toStdString();
    }
    EXPECT_EQ(bytesOf(orders), ordersBefore);
    EXPECT_NE(bytesOf(masterFile(QStringLiteral("Rechnungen.xml"))), archiveBefore);
    EXPECT_EQ(QDir(master()).entryList(QDir::Files | QDir::Hidden).size(),
              QDir(QStringLiteral(NORVEX_DEMO_DIR "/Stammdaten")).entryList(QDir::Files).size());
}

// A write refused half way through the generation (the copy of an order
// file into the order archive) withdraws the whole job: no order row stays
// without its files, and every invoice is back in the incoming basket with
// no archive row left.
TEST_F(AtomicWrites, AnArchiveCopyRefusedHalfWayWithdrawsTheJob)
{
    TProgramSession session(home.path(), std::make_unique<TMemorySecretStore>());
    session.Startup();
    const QString archive = home.filePath(QStringLiteral("ArchivA"));
    setWriteFailureHook([&](const QString& path) {
        return QFileInfo(path).absolutePath() == archive && path.endsWith(QLatin1String(".AUF"));
    });

    TProzessLauf run(session, host);
    try {
        run.Run();
        ADD_FAILURE() << "der Lauf meldet Erfolg, obwohl der Auftrag nicht archiviert wurde";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("TSGBJob Datei "))) << e.message().toStdString();
    }
    setWriteFailureHook({});
    session.Shutdown();

    EXPECT_EQ(datapacket::readFile(masterFile(QStringLiteral("Auftraege.xml")))->totalRowCount(), 0);
    EXPECT_EQ(datapacket::readFile(masterFile(QStringLiteral("Rechnungen.xml")))->totalRowCount(), 0);
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("import"))).entryList(QDir::Files, QDir::Name),
              (QStringList{"FEHLERR2024-0004.xml", "R2024-0001.xml", "R2024-0002.xml", "R2024-0003.xml",
                           "R2024-0005.xml"}));
    EXPECT_TRUE(QDir(archive).entryList({QStringLiteral("*.AUF")}, QDir::Files).isEmpty());
}

// The same with a real refusal: the master data directory is read-only when
// the run saves the settings and the stores. (Permissions do not bind the
// superuser.)
TEST_F(AtomicWrites, SavesIntoAReadOnlyDirectoryKeepTheOldFiles)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "als root greifen Dateirechte nicht";
    TProgramSession session(home.path(), std::make_unique<TMemorySecretStore>());
    session.Startup();
    QMap<QString, QByteArray> before;
    for (const QString& name : QDir(master()).entryList(QDir::Files | QDir::Hidden))
        before.insert(name, bytesOf(masterFile(name)));
    ASSERT_TRUE(QFile::setPermissions(master(), QFile::ReadOwner | QFile::ExeOwner));

    TProzessLauf run(session, host);
    try {
        run.Run();
        ADD_FAILURE() << "der Lauf meldet Erfolg, obwohl nichts gespeichert werden konnte";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("kann nicht geschrieben werden"))) << e.message().toStdString();
    }
    QMap<QString, QByteArray> after;
    for (const QString& name : QDir(master()).entryList(QDir::Files | QDir::Hidden))
        after.insert(name, bytesOf(masterFile(name)));
    EXPECT_EQ(after, before);
}

} // namespace
} // namespace norvex
