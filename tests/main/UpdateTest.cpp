// The update download against a real FTP server on loopback (pyftpdlib),
// with archives signed at run time: what is refused and why, a complete
// download, "Abbruch" in the middle of a transfer; the data and the program
// update over a started session; and the installation rule.

#include "core/Error.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/update/Update.h"
#include "main/update/UpdateDownload.h"
#include "support/Ed25519Key.h"
#include "support/FtpServer.h"
#include "support/TestSupport.h"
#include "support/UpdateFixture.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace norvex {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::copyTree;
using testing::Ed25519Key;
using testing::fileBytes;
using testing::FtpServer;
using testing::publishSigned;
using Stand = std::pair<QByteArray, QByteArray>;
// Returns one archive entry as path and content; the tests list it among an archive's files, and
// the cases with a hand-written norvex-update.txt entry put that in its place.
Stand stand(const char* art, const char* datum)
{
    return testing::updateStand(art, datum);
}
using testing::putFile;
using testing::writeUpdateSettings;

const QString kDemo = QStringLiteral(NORVEX_DEMO_DIR);

// Creates the parent directories first, so callers can name nested paths such as the ftp-pub files
// or TempDownload/rest.txt in a fresh tree.
void put(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    putFile(path, bytes);
}

// Some kilobytes that do not compress away.
QByteArray payload(int bytes, char seed = 'a')
{
    // Each byte is the top eight bits of a linear congruential step, so the data has no short
    // repeats for a zip to squeeze; different seeds give different bytes of the same length, which
    // the refusal cases use for an altered archive and a same-size local file.
    QByteArray data;
    data.reserve(bytes);
    quint32 x = quint32(seed) * 2654435761u;
    while (data.size() < bytes) {
        x = x * 1664525u + 1013904223u;
        data.append(char(x >> 24));
    }
    return data;
}

// A port on loopback where nothing listens.
int closedPort()
{
    // Listening without a port picks a free one; the server closes when probe is destroyed on
    // return, leaving a loopback port with no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Runs a download as the dialog would, until it ends or shows its result
// (step 5); the texts the label showed are kept.
struct Lauf {
    // Stays Laeuft when the loop ends at the result step or on the timeout rather than through
    // Beendet.
    TUpdateDownload::Ergebnis result = TUpdateDownload::Ergebnis::Laeuft;
    QStringList labels;
    QString status;
    QString knopf;
    int signalsOk = 0;
    int signalsCancel = 0;
};

// Drives one download in a local event loop. Each Geaendert records the label, calls onChange and
// ends the loop once the button reads " Schliessen ", which marks the result step; Beendet ends it
// too and counts ok or cancel. The final result, label and button text are then copied out.
Lauf laufen(TUpdateDownload& download, const std::function<void(TUpdateDownload&)>& onChange = {})
{
    Lauf lauf;
    QEventLoop loop;
    QObject::connect(&download, &TUpdateDownload::Geaendert, &loop, [&] {
        // Consecutive notices with the same text add nothing, so three ticks showing "Login..."
        // leave one entry.
        if (lauf.labels.isEmpty() || lauf.labels.last() != download.Status())
            lauf.labels << download.Status();
        if (onChange)
            onChange(download);
        if (download.Knopf() == QLatin1String(" Schliessen "))
            loop.quit();
    });
    QObject::connect(&download, &TUpdateDownload::Beendet, &loop, [&](bool ok) {
        ++(ok ? lauf.signalsOk : lauf.signalsCancel);
        loop.quit();
    });
    // Bounds the wait at 60 seconds so a download that never reaches an end cannot hang the suite;
    // the checks then fail on whatever state is found.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // Taken before Start, so the first entry is what the label shows before any change.
    lauf.labels << download.Status();
    download.Start();
    loop.exec();
    lauf.result = download.Result();
    lauf.status = download.Status();
    lauf.knopf = download.Knopf();
    return lauf;
}

class UpdateDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(key.valid());
        // The FTP server serves server(); archives go under its ftp-pub folder, which the remote
        // path in configure names.
        ASSERT_TRUE(QDir().mkpath(server() + QStringLiteral("/ftp-pub")));
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("Downloads"))));
    }
    QString server() const { return m_dir.filePath(QStringLiteral("server")); }
    QString remote(const QString& name) const { return server() + QStringLiteral("/ftp-pub/") + name; }
    // The local target the download writes and compares the server's size with.
    QString local() const { return m_dir.filePath(QStringLiteral("Downloads/updateKT.zip")); }

    // The archive on the server with its signature beside it.
    void publish(const QByteArray& archive, const QByteArray& signature)
    {
        put(remote(QStringLiteral("updateData.zip")), archive);
        // A null signature leaves the .sig file out entirely, for the missing-signature case; an
        // empty but non-null one would still be written.
        if (!signature.isNull())
            put(remote(QStringLiteral("updateData.zip.sig")), signature);
    }

    void configure(TUpdateDownload& d, int port, const QString& publicKey)
    {
        // The remote path is taken relative to the FTP root at server().
        d.StartDownload(QStringLiteral("127.0.0.1"), port, local(), QStringLiteral("ftp-pub/updateData.zip"));
        d.SetPublicKey(publicKey);
        // Small SetTaktMs and SetTimeoutMs values keep each case short even when the server cuts a
        // transfer or nothing answers.
        d.SetTaktMs(20);
        d.SetTimeoutMs(5000);
    }

    QTemporaryDir m_dir;
    Ed25519Key key;
};

TEST_F(UpdateDownloadTest, RefusalsEndInTheResultStepAndWriteNothing)
{
    const QByteArray archive = payload(40000);
    Ed25519Key other;
    // Differs in size from the 40000-byte archive, so the size comparison does not stop the cases
    // that test signature, key and transfer.
    const QByteArray before = "ein älterer Download";
    struct Case {
        const char* name;
        std::function<void()> serve; // puts what the server holds
        QByteArray localBefore;      // the local file before (null: none)
        QString publicKey;
        // In the truncated case 10000 of the 40000 bytes arrive; 0 leaves transfers whole.
        int truncate;                // the server ends each transfer after so many bytes
        bool unreachable;
        std::string expected;        // the label at the end (prefix)
    };
    // The 'z' payload has the archive's size but other bytes, so equal size alone is taken as
    // nothing newer.
    const Case cases[] = {
        {"kein Archiv auf dem Server", [] {}, {}, key.publicKey(), 0, false, "Kein Update verfügbar."},
        {"Größe wie die lokale Datei", [&] { publish(archive, key.sign(archive)); }, payload(40000, 'z'),
         key.publicKey(), 0, false, "Kein neueres Update verfügbar."},
        {"keine Signatur", [&] { publish(archive, QByteArray()); }, before, key.publicKey(), 0, false,
         "Update abgelehnt: keine Signatur auf dem Server"},
        {"verändertes Archiv", [&] { publish(payload(40000, 'b'), key.sign(archive)); }, before, key.publicKey(),
         0, false, "Update abgelehnt: Signatur passt nicht zum Archiv"},
        {"fremder Schlüssel", [&] { publish(archive, other.sign(archive)); }, before, key.publicKey(), 0, false,
         "Update abgelehnt: Signatur passt nicht zum Archiv"},
        {"kein Schlüssel eingestellt", [&] { publish(archive, key.sign(archive)); }, before, QString(), 0, false,
         "Update abgelehnt: kein öffentlicher Schlüssel für Updates eingestellt"},
        {"abgebrochene Übertragung", [&] { publish(archive, key.sign(archive)); }, before, key.publicKey(), 10000,
         false, "Fehler bei der Dateiübertragung "},
        {"Server nicht erreichbar", [] {}, before, key.publicKey(), 0, true, "Keine Verbindung"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server tree is rebuilt for each case so a file published by one case cannot answer
        // the next.
        QDir(server()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(server() + QStringLiteral("/ftp-pub")));
        c.serve();
        // The previous case's local file is removed; the one this case names is then written.
        QFile::remove(local());
        if (!c.localBefore.isNull())
            putFile(local(), c.localBefore);
        // Constructed in every case but started only for reachable ones; the unreachable case gets
        // a port from closedPort instead.
        FtpServer ftp;
        if (!c.unreachable) {
            ASSERT_TRUE(ftp.start(server(), 0, c.truncate));
        }

        TUpdateDownload download;
        configure(download, c.unreachable ? closedPort() : ftp.port(), c.publicKey);
        const Lauf lauf = laufen(download);

        EXPECT_THAT(lauf.status.toStdString(), StartsWith(c.expected));
        // Step 5 is the result step every refusal ends in, with the close button, no animation and
        // nothing finished.
        EXPECT_EQ(download.Schritt(), 5);
        EXPECT_EQ(lauf.knopf, QStringLiteral(" Schliessen "));
        EXPECT_FALSE(download.Animation());
        EXPECT_FALSE(download.Fertig());
        EXPECT_EQ(lauf.result, TUpdateDownload::Ergebnis::Laeuft); // the user closes it
        // Refusals leave the local file as it was: absent when there was none, otherwise byte for
        // byte the same, so a refused archive never replaces a kept download.
        EXPECT_EQ(QFileInfo::exists(local()), !c.localBefore.isNull());
        if (!c.localBefore.isNull()) {
            EXPECT_EQ(fileBytes(local()), c.localBefore);
        }

        download.Abbruch(); // " Schliessen "
        // Pressing the button in the result step closes the dialog and turns the result to Cancel.
        EXPECT_EQ(download.Result(), TUpdateDownload::Ergebnis::Cancel);
    }
}

TEST_F(UpdateDownloadTest, ACompleteDownloadIsWrittenAndEndsWithOk)
{
    // 307217 bytes: the labels show whole kilobytes, 307217 / 1024 = 300.016, so the total and the
    // final position both read 300kB.
    const QByteArray archive = payload(300 * 1024 + 17);
    publish(archive, key.sign(archive));
    FtpServer ftp;
    ASSERT_TRUE(ftp.start(server()));

    TUpdateDownload download;
    configure(download, ftp.port(), key.publicKey());
    const Lauf lauf = laufen(download);

    EXPECT_EQ(lauf.result, TUpdateDownload::Ergebnis::OK);
    EXPECT_EQ(lauf.signalsOk, 1);
    EXPECT_TRUE(download.Fertig());
    EXPECT_EQ(fileBytes(local()), archive);
    EXPECT_EQ(download.Maximum(), archive.size());
    EXPECT_EQ(download.Position(), archive.size());
    // Connect, login and the first progress label come before the end.
    ASSERT_GE(lauf.labels.size(), 3);
    EXPECT_EQ(lauf.labels.at(0), QStringLiteral("Verbinden..."));
    EXPECT_EQ(lauf.labels.at(1), QStringLiteral("Login..."));
    EXPECT_EQ(lauf.labels.at(2), QStringLiteral("0kB von 300kB"));
    EXPECT_EQ(lauf.labels.last(), QStringLiteral("300kB von 300kB"));
}

TEST_F(UpdateDownloadTest, AbbruchDuringTheTransferEndsWithCancelAndWritesNothing)
{
    // 2097152 bytes at the 64 KiB per second set below take about 32 seconds, within laufen's
    // 60-second bound, leaving time to cancel while data is still arriving.
    const QByteArray archive = payload(2 * 1024 * 1024);
    publish(archive, key.sign(archive));
    FtpServer ftp;
    ASSERT_TRUE(ftp.start(server(), 64 * 1024)); // some 30 seconds for the whole file

    TUpdateDownload download;
    configure(download, ftp.port(), key.publicKey());
    qint64 seen = 0;
    const Lauf lauf = laufen(download, [&](TUpdateDownload& d) {
        // Step 4 with a nonzero position means bytes have arrived; seen then stays nonzero, so
        // Abbruch is queued once. The zero-delay timer runs it after this Geaendert handler
        // returns instead of inside the download's own notice.
        if (d.Schritt() == 4 && d.Position() > 0 && seen == 0) {
            seen = d.Position();
            QTimer::singleShot(0, &d, [&d] { d.Abbruch(); });
        }
    });

    EXPECT_GT(seen, 0);
    // A position below the full size shows the cancel came mid-transfer.
    EXPECT_LT(seen, archive.size());
    EXPECT_EQ(lauf.result, TUpdateDownload::Ergebnis::Cancel);
    EXPECT_EQ(lauf.signalsCancel, 1);
    EXPECT_EQ(lauf.signalsOk, 0);
    EXPECT_FALSE(download.Fertig());
    // The partly written file is not left behind.
    EXPECT_FALSE(QFileInfo::exists(local()));
}

// ---- the updates over a started session

class RecordingHost : public TUpdateHost {
public:
    // How the dialog ends: run to its end and closed, or "Abbruch" once the
    // transfer is under way.
    bool abbruchImTransfer = false;
    // One entry per report, e.g. "3/8 Update...Download: OK".
    QStringList progress;  // "position/total text"
    QStringList messages;
    QStringList calls;
    int unzipEvents = 0;
    QString downloadStatus;

    void ZeigeHauptseite() override { calls << QStringLiteral("Hauptseite"); }
    void SaveStores() override { calls << QStringLiteral("SaveStores"); }
    void CreateBackup() override { calls << QStringLiteral("Datensicherung"); }
    // Plays the dialog through laufen with short timings and records the final label; a download
    // that stopped in the result step is closed, so only a completed download returns true.
    bool Download(TUpdateDownload& download) override
    {
        calls << QStringLiteral("Download");
        download.SetTaktMs(20);
        download.SetTimeoutMs(5000);
        const Lauf lauf = laufen(download, [this](TUpdateDownload& d) {
            // Abbruch is queued from a change that shows received bytes, so the update sees a
            // cancelled download.
            if (abbruchImTransfer && d.Schritt() == 4 && d.Position() > 0)
                QTimer::singleShot(0, &d, [&d] { d.Abbruch(); });
        });
        downloadStatus = lauf.status;
        if (lauf.result == TUpdateDownload::Ergebnis::Laeuft)
            download.Abbruch(); // " Schliessen "
        return download.Result() == TUpdateDownload::Ergebnis::OK;
    }
    void ProzessProgress(qint64 position, qint64 total, bool, const QString& text) override
    {
        progress << QStringLiteral("%1/%2 %3").arg(position).arg(total).arg(text);
    }
    void UnzipProgress(int, qint64) override { ++unzipEvents; }
    void Meldung(const QString& text) override { messages << text; }
    void Warten(int) override { calls << QStringLiteral("Warten"); }
    void Beenden() override { calls << QStringLiteral("Beenden"); }
};

class UpdateSessionTest : public ::testing::Test {
protected:
    // Order matters: the FTP server starts first because its port is only known then, the settings
    // with that port and the public key go into the home copy, and only then is the session
    // created on that home.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(key.valid());
        home = m_dir.filePath(QStringLiteral("home"));
        copyTree(kDemo, home);
        ASSERT_TRUE(QDir().mkpath(server() + QStringLiteral("/ftp-pub")));
        ASSERT_TRUE(ftp.start(server(), rate()));
        writeUpdateSettings(home, ftp.port(), key.publicKey());
        session = std::make_unique<TProgramSession>(home, std::make_unique<TMemorySecretStore>());
        session->Startup();
    }
    // Zero runs the server without a rate limit; the slow fixture overrides it, and SetUp reads it
    // when starting the server.
    virtual int rate() const { return 0; }
    QString server() const { return m_dir.filePath(QStringLiteral("server")); }
    // Data update files land under Stammdaten in the session's home.
    QString stammdaten(const QString& name) const { return home + QStringLiteral("/Stammdaten/") + name; }

    // A zip of the files (relative path -> content), signed, on the server.
    void publish(const char* remoteName, const std::vector<std::pair<QByteArray, QByteArray>>& files,
                 const std::map<QByteArray, zip_uint32_t>& unixModes = {})
    {
        // unixModes maps archive paths to the mode recorded for them; paths it leaves out get no
        // recorded mode, as bin/alt.sh below.
        publishSigned(server() + QStringLiteral("/ftp-pub/") + QLatin1String(remoteName), files, key, unixModes);
    }

    QTemporaryDir m_dir;
    Ed25519Key key;
    FtpServer ftp;
    QString home;
    std::unique_ptr<TProgramSession> session;
    RecordingHost host;
};

TEST_F(UpdateSessionTest, ADataUpdateUnpacksIntoTheMasterDataAndEndsTheProgram)
{
    // A manifest, a file at the top and one in a subfolder that does not exist yet.
    publish("updateData.zip", {stand("Daten", "2026-12-01"), {"KT_BASE.XML", "<neu/>"}, {"Tarife/2027.xml", "<Tarife/>"}});
    // Kept to show after Shutdown that the released stores did not write their data back.
    const QByteArray archiveBefore = fileBytes(stammdaten(QStringLiteral("Rechnungen.xml")));

    TUpdate update(*session, host);
    EXPECT_TRUE(update.UpdateDaten());

    // Warten and Beenden follow the download only after unpacking succeeded; the refused and
    // cancelled cases below stop earlier.
    EXPECT_EQ(host.calls, (QStringList{"Hauptseite", "SaveStores", "Download", "Warten", "Beenden"}));
    EXPECT_EQ(fileBytes(stammdaten(QStringLiteral("KT_BASE.XML"))), "<neu/>");
    EXPECT_EQ(fileBytes(stammdaten(QStringLiteral("Tarife/2027.xml"))), "<Tarife/>");
    EXPECT_GT(host.unzipEvents, 0);
    // A successful data update reports only its final step.
    EXPECT_EQ(host.progress, QStringList{"10/10 Programm wird beendet. Bitte neu starten"});
    EXPECT_TRUE(host.messages.isEmpty());

    // The stores of this run never go over the new files again.
    EXPECT_TRUE(session->StoresReleased());
    session->Shutdown();
    EXPECT_EQ(fileBytes(stammdaten(QStringLiteral("KT_BASE.XML"))), "<neu/>");
    EXPECT_EQ(fileBytes(stammdaten(QStringLiteral("Rechnungen.xml"))), archiveBefore);
    // Once released, the session refuses to commit jobs and throws Error.
    EXPECT_THROW(session->CommitJobs(), Error);
}

TEST_F(UpdateSessionTest, ADataArchiveLeavingTheMasterDataUnpacksNothing)
{
    // One entry climbs out of Stammdaten; the whole archive is refused, the harmless KT_BASE.XML
    // included.
    publish("updateData.zip", {stand("Daten", "2026-12-01"), {"KT_BASE.XML", "<neu/>"}, {"../boese.txt", "x"}});
    const QByteArray ktBefore = fileBytes(stammdaten(QStringLiteral("KT_BASE.XML")));

    TUpdate update(*session, host);
    EXPECT_FALSE(update.UpdateDaten());

    EXPECT_EQ(fileBytes(stammdaten(QStringLiteral("KT_BASE.XML"))), ktBefore);
    // The escaping entry would resolve to home/boese.txt.
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/boese.txt")));
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_THAT(host.messages.at(0).toStdString(), HasSubstr("außerhalb des Zielverzeichnisses"));
    EXPECT_FALSE(session->StoresReleased());
    EXPECT_FALSE(host.calls.contains(QStringLiteral("Beenden")));
    // The next try fetches the archive again.
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/Downloads/updateKT.zip")));
}

class UpdateSessionSlowTest : public UpdateSessionTest {
protected:
    // 64 KiB per second makes a 2 MiB transfer last long enough to be cancelled midway.
    int rate() const override { return 64 * 1024; }
};

TEST_F(UpdateSessionSlowTest, AbbruchOfADataUpdateChangesNothingElse)
{
    // The payload does not compress away, so the archive stays near 2 MiB and the transfer slow.
    publish("updateData.zip", {stand("Daten", "2026-12-01"), {"KT_BASE.XML", payload(2 * 1024 * 1024)}});
    const QByteArray ktBefore = fileBytes(stammdaten(QStringLiteral("KT_BASE.XML")));
    host.abbruchImTransfer = true;

    TUpdate update(*session, host);
    EXPECT_FALSE(update.UpdateDaten());

    // Nothing after the download runs: no waiting, no end of program, no progress reports.
    EXPECT_EQ(host.calls, (QStringList{"Hauptseite", "SaveStores", "Download"}));
    EXPECT_EQ(host.unzipEvents, 0);
    EXPECT_TRUE(host.progress.isEmpty());
    EXPECT_FALSE(session->StoresReleased());
    EXPECT_EQ(fileBytes(stammdaten(QStringLiteral("KT_BASE.XML"))), ktBefore);
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/Downloads/updateKT.zip")));
}

TEST_F(UpdateSessionTest, AProgramUpdateInstallsAndASecondOneFindsNothingNewer)
{
    // Installed: an older program file; a file newer than the update's.
    put(home + QStringLiteral("/norvex-prog"), "alt");
    // Thirty days back makes the installed program older than the unpacked one, so it is replaced.
    QFile old(home + QStringLiteral("/norvex-prog"));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime));
    old.close();
    put(home + QStringLiteral("/hilfe.txt"), "neuer als das Update");
    QFile newer(home + QStringLiteral("/hilfe.txt"));
    ASSERT_TRUE(newer.open(QIODevice::ReadWrite));
    // Thirty days ahead makes the installed help text newer than the update's, so it is kept.
    ASSERT_TRUE(newer.setFileTime(QDateTime::currentDateTime().addDays(30), QFileDevice::FileModificationTime));
    newer.close();
    // A leftover in the unpack folder must be gone after the update.
    put(home + QStringLiteral("/TempDownload/rest.txt"), "von früher");
    publish("updateProg.zip", {stand("Programm", "2026-12-01"), {"norvex-prog", "neu"}, {"hilfe.txt", "aus dem Update"},
                               {"doc/neu.txt", "neu"}});

    TUpdate update(*session, host);
    EXPECT_TRUE(update.UpdateProgramm());

    EXPECT_EQ(host.calls, (QStringList{"Hauptseite", "SaveStores", "Datensicherung", "Download", "Warten"}));
    // Steps 1 to 7 of 8 trace download, unpacking and installing; the last report switches to
    // 10/10 to ask for a restart.
    EXPECT_EQ(host.progress, (QStringList{"1/8 Update...", "2/8 Update...Download", "3/8 Update...Download: OK",
                                          "4/8 Update...Dateien entpacken", "5/8 Update...Dateien entpacken: OK",
                                          "6/8 Update...Dateien installieren",
                                          "7/8 Update...Dateien installieren:OK",
                                          "10/10 Bitte Programm beenden und neu starten ... "}));
    EXPECT_EQ(fileBytes(home + QStringLiteral("/norvex-prog")), "neu");
    // Replaced files keep their former content in .OLD; kept files get a .OLD copy of themselves;
    // newly added files get none.
    EXPECT_EQ(fileBytes(home + QStringLiteral("/norvex-prog.OLD")), "alt");
    EXPECT_EQ(fileBytes(home + QStringLiteral("/hilfe.txt")), "neuer als das Update");
    EXPECT_EQ(fileBytes(home + QStringLiteral("/hilfe.txt.OLD")), "neuer als das Update");
    EXPECT_EQ(fileBytes(home + QStringLiteral("/doc/neu.txt")), "neu");
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/doc/neu.txt.OLD")));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/TempDownload/rest.txt")));
    EXPECT_TRUE(session->StoresReleased());
    EXPECT_FALSE(host.calls.contains(QStringLiteral("Beenden"))); // the user restarts

    // The archive kept from this update has the server's size.
    RecordingHost again;
    // A second host on the same session: the archive left in Downloads has the server's size, so
    // the download stops at once and the update reports that nothing was installed.
    TUpdate second(*session, again);
    EXPECT_FALSE(second.UpdateProgramm());
    EXPECT_EQ(again.downloadStatus, QStringLiteral("Kein neueres Update verfügbar."));
    EXPECT_EQ(again.progress.last(), QStringLiteral("8/8 Update...beendet: Kein Update installiert."));
}

// A validly signed archive is installed only when its manifest says it is
// this kind of update and not older than the one installed: an old archive
// replayed from the server cannot roll the cost-bearer files back.
TEST_F(UpdateSessionTest, OldUnmarkedOrOtherArchivesAreRefusedAndANewerOneInstalled)
{
    // The installed record names a data update and its Stand; each case below must be refused
    // against it.
    put(stammdaten(QStringLiteral("norvex-update.txt")), "Art=Daten\nStand=2026-12-01\n");
    const QByteArray ktBefore = fileBytes(stammdaten(QStringLiteral("KT_BASE.XML")));
    struct Case {
        const char* what;
        std::vector<std::pair<QByteArray, QByteArray>> files;
        std::string message;
    };
    // The cases cover an older Stand, one only a second earlier, no manifest, the wrong kind of
    // update and a Stand that is no date.
    const Case cases[] = {
        {"older than installed",
         {stand("Daten", "2024-03-01"), {"KT_BASE.XML", "<alt/>"}},
         "Update abgelehnt: das Archiv (Stand 01.03.2024) ist älter als das installierte Update (Stand 01.12.2026)."},
        {"one second older",
         {{"norvex-update.txt", "Art=Daten\nStand=2026-11-30T23:59:59\n"}, {"KT_BASE.XML", "<alt/>"}},
         "ist älter als das installierte Update"},
        {"without manifest", {{"KT_BASE.XML", "<alt/>"}}, "Update abgelehnt: das Archiv enthält keinen Stand"},
        {"a program archive", {stand("Programm", "2027-01-01"), {"KT_BASE.XML", "<alt/>"}},
         "Update abgelehnt: das Archiv ist ein Update [Programm], erwartet: Update [Daten]."},
        {"a date that is none", {{"norvex-update.txt", "Art=Daten\nStand=gestern\n"}, {"KT_BASE.XML", "<alt/>"}},
         "der Stand des Archivs ist ungültig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces the archive on the server under the same name.
        publish("updateData.zip", c.files);
        RecordingHost refused;
        TUpdate update(*session, refused);
        EXPECT_FALSE(update.UpdateDaten());
        ASSERT_EQ(refused.messages.size(), 1);
        EXPECT_THAT(refused.messages.at(0).toStdString(), HasSubstr(c.message));
        EXPECT_EQ(fileBytes(stammdaten(QStringLiteral("KT_BASE.XML"))), ktBefore);
        EXPECT_EQ(refused.unzipEvents, 0);
        EXPECT_FALSE(session->StoresReleased());
        EXPECT_FALSE(refused.calls.contains(QStringLiteral("Beenden")));
        // The refused archive is removed, so the next attempt fetches again instead of finding a
        // same-size file.
        EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/Downloads/updateKT.zip")));
    }

    // The same date installs again; the record is the archive's manifest.
    publish("updateData.zip", {stand("Daten", "2026-12-01"), {"KT_BASE.XML", "<neu/>"}});
    // An equal Stand is accepted: only an older one is refused.
    TUpdate update(*session, host);
    EXPECT_TRUE(update.UpdateDaten()) << host.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(fileBytes(stammdaten(QStringLiteral("KT_BASE.XML"))), "<neu/>");
    // After installing, the record holds the archive's manifest content.
    EXPECT_EQ(fileBytes(stammdaten(QStringLiteral("norvex-update.txt"))), "Art=Daten\nStand=2026-12-01\n");
}

// Program files keep the permissions the archive records: a program stays
// executable, a text file does not become one, and no link is made.
TEST_F(UpdateSessionTest, AProgramUpdateKeepsThePermissionsTheArchiveRecords)
{
    // A fixed umask of 022 makes created file modes predictable; the guard restores the caller's
    // mask however the test ends.
    const mode_t mask = ::umask(022);
    const auto restore = qScopeGuard([mask] { ::umask(mask); });
    // Installed long ago: a program and a script (executable).
    for (const char* name : {"/bin/norvex", "/bin/alt.sh"}) {
        const QString path = home + QLatin1String(name);
        put(path, "alt");
        ASSERT_TRUE(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser
                                                    | QFile::ExeGroup | QFile::ExeOther));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime));
    }
    // 0100755 is a regular file with rwxr-xr-x and 0100644 one with rw-r--r--; bin/alt.sh gets no
    // mode.
    publish("updateProg.zip",
            {stand("Programm", "2026-12-01"), {"bin/norvex", "neu"}, {"bin/norvex-batch", "neu"},
             {"doc/liesmich.txt", "text"}, {"bin/alt.sh", "neu, ohne Rechte im Archiv"}},
            {{"bin/norvex", 0100755}, {"bin/norvex-batch", 0100755}, {"doc/liesmich.txt", 0100644}});

    TUpdate update(*session, host);
    ASSERT_TRUE(update.UpdateProgramm()) << host.messages.join(QLatin1Char('\n')).toStdString();

    const auto exe = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    const auto perms = [&](const char* name) { return QFile::permissions(home + QLatin1String(name)); };
    EXPECT_EQ(fileBytes(home + QStringLiteral("/bin/norvex")), "neu");
    EXPECT_EQ(perms("/bin/norvex") & exe, exe) << "ersetzt";
    EXPECT_EQ(perms("/bin/norvex-batch") & exe, exe) << "neu";
    EXPECT_FALSE(perms("/doc/liesmich.txt") & exe);
    EXPECT_EQ(fileBytes(home + QStringLiteral("/bin/alt.sh")), "neu, ohne Rechte im Archiv");
    EXPECT_EQ(perms("/bin/alt.sh") & exe, exe) << "das Archiv nennt keine Rechte: die Datei bleibt ausführbar";
    EXPECT_EQ(fileBytes(home + QStringLiteral("/norvex-update.txt")), "Art=Programm\nStand=2026-12-01\n");
    // Walks the whole home, hidden and system entries included, to check that installing made no
    // symbolic link.
    QDirIterator it(home, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        EXPECT_FALSE(QFileInfo(it.next()).isSymLink()) << it.filePath().toStdString();
}

// ---- the installation rule

TEST(InstalliereDateien, NewerFilesReplaceNewFilesAreAddedEveryInstalledFileGetsItsOldCopy)
{
    QTemporaryDir dir;
    const QString unpack = dir.filePath(QStringLiteral("TempDownload"));
    const QString program = dir.filePath(QStringLiteral("prog"));
    const QDateTime now = QDateTime::currentDateTime();
    // Each case gives installed and unpacked content and age in days; expectedOld is what .OLD
    // holds afterwards.
    struct Case {
        const char* path;
        const char* installed; // null: not installed
        int installedAge;      // days before now
        const char* unpacked;
        int unpackedAge;
        const char* expected;
        const char* expectedOld; // null: no ".OLD"
    };
    // a.bin: installed 10 days old, unpacked 1 day, so the unpacked one is newer and replaces it.
    // sub/b.txt: installed is newer, kept. sub/gleich.txt: equal ages, kept, so a tie does not
    // replace. neu/c.txt: not installed, added without .OLD.
    const Case cases[] = {
        {"a.bin", "alt", 10, "neu", 1, "neu", "alt"},
        {"sub/b.txt", "installiert", 1, "entpackt", 10, "installiert", "installiert"},
        {"sub/gleich.txt", "installiert", 5, "entpackt", 5, "installiert", "installiert"},
        {"neu/c.txt", nullptr, 0, "neu", 3, "neu", nullptr},
    };
    auto stamp = [](const QString& path, const QDateTime& when) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    };
    for (const Case& c : cases) {
        put(unpack + QLatin1Char('/') + QLatin1String(c.path), c.unpacked);
        stamp(unpack + QLatin1Char('/') + QLatin1String(c.path), now.addDays(-c.unpackedAge));
        if (c.installed) {
            put(program + QLatin1Char('/') + QLatin1String(c.path), c.installed);
            stamp(program + QLatin1Char('/') + QLatin1String(c.path), now.addDays(-c.installedAge));
            // A stale .OLD exists for each installed file, so the expectations show it is
            // overwritten with the content installed at the time.
            put(program + QLatin1Char('/') + QLatin1String(c.path) + QStringLiteral(".OLD"), "noch älter");
        }
    }

    // The result sorts each path into one list: ersetzt, neu or behalten.
    const TInstallation result = InstalliereDateien(unpack, program);

    EXPECT_EQ(result.ersetzt, QStringList{"a.bin"});
    EXPECT_EQ(result.neu, QStringList{"neu/c.txt"});
    EXPECT_EQ(result.behalten, (QStringList{"sub/b.txt", "sub/gleich.txt"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString target = program + QLatin1Char('/') + QLatin1String(c.path);
        // Kept files keep their installed content; each .OLD holds what was installed before,
        // never the stale copy.
        EXPECT_EQ(fileBytes(target), QByteArray(c.expected));
        if (c.expectedOld) {
            EXPECT_EQ(fileBytes(target + QStringLiteral(".OLD")), QByteArray(c.expectedOld));
        } else {
            EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".OLD")));
        }
    }
    // A replaced file takes the unpacked file's time, so the next update compares with it.
    EXPECT_EQ(QFileInfo(program + QStringLiteral("/a.bin")).lastModified().toSecsSinceEpoch(),
              now.addDays(-1).toSecsSinceEpoch());
}

} // namespace
} // namespace norvex
