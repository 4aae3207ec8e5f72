// DAKOTA control against the substitute installed as "dakota30.exe": the
// readiness check, every switch threaded or synchronous through the runner,
// the exit-code texts, the certificate IK check, the attached run and its
// stop, the file counts and the status text.

#include "support/DakotaSim.h"
#include "support/TestSupport.h"
#include "transfer/DakotaControl.h"
#include "transfer/ExtProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>

namespace norvex {
namespace {

using testing::DakotaSim;

// Each listed code must map to exactly its text. Codes 8, 11, 12, 13, 15 and 17 are in the table
// with "N/A". Codes outside the table fall back to "Unbekannt Code=N": 19, which lies between
// listed codes, and the negative and large values.
TEST(DakotaResultTextTest, EveryCodeOfTheTableAndTheUnknownOnes)
{
    // The texts are compared character for character, spelling and closing punctuation included,
    // so a change to any message in DakotaResultText has to be made here too.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "Daten verarbeitet."},
        {1, "Daten verarbeitet. Warnung: Zertifikat läuft bald ab."},
        {2, "Keine Daten zur Verarbeitung."},
        {3, "Keine Daten zur Verarbeitung. Warnung: Zertifikat läuft bald ab"},
        {4, "Fehler bei Verarbeitung. Siehe Protokoll"},
        {5, "Fehler bei Verabreitung. Siehe Protokoll. Warnung: Zertifikat läuft bald ab"},
        {6, "Aktion abgebrochen"},
        {7, "Aktion abgebrochen. Warnung: Zertifikat läuft bald ab"},
        {8, "N/A"},
        {9, "Kein Zertifikat. (Antwort auf Antrag noch nicht eingelesen)"},
        {10, "Konfiguration nicht vollständig"},
        {11, "N/A"},
        {12, "N/A"},
        {13, "N/A"},
        {14, "Falscher Programmaufruf"},
        {15, "N/A"},
        {16, "Interner Fehler."},
        {17, "N/A"},
        {18, "Programm bereits geladen"},
        {19, "Unbekannt Code=19"},
        {20, "Standard-Zertifikat konnte nicht gesetzt werden."},
        {40, "Keine Verbindung zum Stammdaten-Update-Server"},
        {41, "Keine Verbindung zum Stammpdaten-Update-Server (wiederholt)"},
        {90, "Nachfolgezertifikat beantragt"},
        {91, "Nachfolgezertifikat beantragt, aktives Zertifikat läuft bald ab"},
        {100, "Stammdatenupdate ist überfällig"},
        {101, "Stammdatenupdate ist überfallig, aktives Zertifikat läuft bald ab"},
        {200, "Schlüsselsicherung wurde länger nicht durchgeführt."},
        {300, "Stammdaten-Update und Schlüsselsicherung länger nicht durchgeführt"},
        {301, "Stammdaten-Update und Schlüsselsicherung länger nicht durchgeführt. Zertifikat läuft bald ab."},
        {-1, "Unbekannt Code=-1"},
        {400, "Unbekannt Code=400"},
    };
    // The literals hold umlauts, so they are read as UTF-8. The code is streamed as context so
    // that a mismatch names the code that failed.
    for (const auto& c : cases)
        EXPECT_EQ(DakotaResultText(c.code), QString::fromUtf8(c.text)) << c.code;
}

// CountFiles takes a directory, whether to descend into subdirectories, and a name pattern, and
// counts only plain files whose whole name matches the pattern regardless of case.
TEST(CountFilesTest, MissingDirectorySubDirectoriesAndCaseOfTheExtension)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // A directory that does not exist and an empty path both give zero instead of an error.
    EXPECT_EQ(CountFiles(tmp.filePath(QStringLiteral("fehlt")), true, QStringLiteral("*.AUF")), 0);
    EXPECT_EQ(CountFiles(QString(), true, QStringLiteral("*.AUF")), 0);

    const QDir root(tmp.path());
    // The tree holds a matching file and a bare transfer file at the top, and more in "10987654"
    // and its subdirectory "tief". Their extensions are spelt in different cases, and one ends in
    // ".AUFX".
    root.mkpath(QStringLiteral("10987654/tief"));
    root.mkpath(QStringLiteral("ORDNER.AUF")); // a directory never counts
    for (const char* name : {"ESOL0001.AUF", "ESOL0001", "10987654/ESOL0002.auf", "10987654/ESOL0002",
                             "10987654/tief/ESOL0003.Auf", "10987654/ESOL0004.AUFX"})
        testing::putFile(root.filePath(QLatin1String(name)), "x");

    // Descending gives 3: ESOL0001.AUF, 10987654/ESOL0002.auf and 10987654/tief/ESOL0003.Auf.
    // ESOL0004.AUFX is left out because the pattern has to match the whole name, and the
    // ORDNER.AUF directory is left out because it is not a file.
    EXPECT_EQ(CountFiles(tmp.path(), true, QStringLiteral("*.AUF")), 3);
    // Without descending, only the top-level ESOL0001.AUF is counted.
    EXPECT_EQ(CountFiles(tmp.path(), false, QStringLiteral("*.AUF")), 1);
    // A lower-case pattern started in the subdirectory still finds ESOL0002.auf and
    // tief/ESOL0003.Auf.
    EXPECT_EQ(CountFiles(root.filePath(QStringLiteral("10987654")), true, QStringLiteral("*.auf")), 2);
}

// Every test gets a fresh temporary directory with the DakotaSim program installed under "Dakota",
// and a control whose install, data and export directories point into that directory.
class DakotaControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_sim = std::make_unique<DakotaSim>(m_tmp.filePath(QStringLiteral("Dakota")));
        m_dakota.DakotaInfo.InstDir = m_sim->dir();
        m_dakota.DakotaInfo.DataDir = m_tmp.filePath(QStringLiteral("daten"));
        m_dakota.DakotaInfo.ExpDir = m_tmp.filePath(QStringLiteral("ausgang"));
        // Only the data directory is created; the export directory is left absent at the start.
        QDir().mkpath(m_dakota.DakotaInfo.DataDir);
    }

    // One order for `recipient` is a transfer file plus a companion ".AUF" file with the same base
    // name. The ".AUF" files are what the file counts see, so every call adds one to the input
    // count.
    void order(const QString& recipient, const QString& transfer)
    {
        const QDir dir(QDir(m_dakota.DakotaInfo.DataDir).filePath(recipient));
        QDir().mkpath(dir.path());
        testing::putFile(dir.filePath(transfer), "UNA:+.? '");
        testing::putFile(dir.filePath(transfer + QStringLiteral(".AUF")), QByteArray(348, ' '));
    }

    // The four callbacks of a threaded run, recording what arrives.
    struct Events {
        // One counter for each callback, so a test can tell whether a callback fired more than
        // once or not at all.
        int started = 0, ended = 0, startErrors = 0, ticks = 0;
        // The value -2 stays until an end or a start error is reported. It differs from the -1
        // that DakotaResult gives when no run is attached.
        int code = -2;
        QString text;
        QString statusAtFirstTick; // the process runs and has not begun its work
    };
    // The handlers are passed in this order: start error, end, tick, started. Both ending handlers
    // read DakotaResult before they clear Running and forget the process. After
    // ForgetDakotaProcess nothing is attached, so the same call would give -1 (compare the check
    // before the start in the threaded test).
    void setCallbacks(Events& events)
    {
        m_dakota.SetDakotaCallbacks(
            [this, &events] {
                ++events.startErrors;
                events.code = m_dakota.DakotaResult(events.text);
                m_dakota.DakotaLauf.Running = false;
                m_dakota.ForgetDakotaProcess();
            },
            [this, &events] {
                ++events.ended;
                events.code = m_dakota.DakotaResult(events.text);
                m_dakota.DakotaLauf.Running = false;
                m_dakota.ForgetDakotaProcess();
            },
            [this, &events] {
                // Only the first tick stores the status. Later ticks just count, so the stored
                // text shows the run's state before any work was done.
                if (++events.ticks == 1)
                    events.statusAtFirstTick = m_dakota.StatusText(true);
            },
            [this, &events] {
                ++events.started;
                // Running has to be set here, because StatusText adds "[AKTIV]" only while the run
                // is marked running.
                m_dakota.DakotaLauf.Running = true;
            });
    }

    QTemporaryDir m_tmp;
    std::unique_ptr<DakotaSim> m_sim;
    TDakotaControl m_dakota;
};

// DakotaCheck runs the program with "-s" and returns true only for exit 0. Ready is true for 0 and
// 40 but false for 4 and 19. Installed stays true in every round, because the program is found.
TEST_F(DakotaControlTest, ReadinessCheckByTheStatusCode)
{
    const struct {
        const char* exit;
        bool check;
        bool ready;
        const char* text;
    } cases[] = {
        {"0", true, true, "Dakota installiert und bereit"},
        {"40", false, true, "Dakota installiert aber nicht bereit (Dakota: 40 - Keine Verbindung zum Stammdaten-Update-Server)"},
        {"4", false, false, "Dakota installiert aber nicht bereit (Dakota: 4 - Fehler bei Verarbeitung. Siehe Protokoll)"},
        {"19", false, false, "Dakota installiert aber nicht bereit (Dakota: 19 - Unbekannt Code=19)"},
    };
    for (const auto& c : cases) {
        // Each round sets the exit code that the next "-s" call returns.
        m_sim->configure({{"Exit/s", QLatin1String(c.exit)}});
        QString text;
        EXPECT_EQ(m_dakota.DakotaCheck(text), c.check) << c.exit;
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.exit;
        EXPECT_TRUE(m_dakota.DakotaInfo.Installed);
        EXPECT_EQ(m_dakota.DakotaInfo.Ready, c.ready) << c.exit;
    }
    // Every check makes exactly one call with "-s", four calls in all. The program records the
    // arguments of each call in brackets.
    EXPECT_EQ(m_sim->calls(), QStringList(4, QStringLiteral("[-s]")));
}

// Without the program, DakotaCheck fails without starting anything and leaves Ready as it was.
// DakotaStatus instead throws the runner's start failure.
TEST_F(DakotaControlTest, MissingInstallationRunsNothingAndKeepsReady)
{
    m_dakota.DakotaInfo.InstDir = m_tmp.filePath(QStringLiteral("nirgends"));
    m_dakota.DakotaInfo.Ready = true;
    QString text;
    EXPECT_FALSE(m_dakota.DakotaCheck(text));
    EXPECT_EQ(text, QStringLiteral("Dakota nicht installiert."));
    EXPECT_FALSE(m_dakota.DakotaInfo.Installed);
    EXPECT_TRUE(m_dakota.DakotaInfo.Ready);
    EXPECT_EQ(testing::errorMessage([&] { m_dakota.DakotaStatus(); }), QStringLiteral("Process could not be started"));
    EXPECT_TRUE(m_sim->calls().isEmpty());

    // An empty setting looks in the root directory.
    m_dakota.DakotaInfo.InstDir.clear();
    // ProgramPath joins InstDir and "dakota30.exe". An empty InstDir gives the root directory, for
    // example "/dakota30.exe" on Unix.
    EXPECT_EQ(m_dakota.ProgramPath(), QDir::rootPath() + QStringLiteral("dakota30.exe"));
}

// RunDakota with false waits for the exit, returns the code and sets the text to "Dakota: (code -
// text)". DakotaSetCertificate sends "-z" and "IK" plus the number as two separate arguments, and
// succeeds only on exit 0.
TEST_F(DakotaControlTest, SynchronousSwitchesGiveCodeAndText)
{
    m_sim->configure({{"Exit/s", "3"}, {"Exit/z", "20"}});
    QString text;
    EXPECT_EQ(m_dakota.RunDakota({QStringLiteral("-s")}, text, false), 3);
    EXPECT_EQ(text, QStringLiteral("Dakota: (3 - Keine Daten zur Verarbeitung. Warnung: Zertifikat läuft bald ab)"));

    EXPECT_FALSE(m_dakota.DakotaSetCertificate(text, QStringLiteral("109876543")));
    EXPECT_EQ(text, QStringLiteral("Dakota: (20 - Standard-Zertifikat konnte nicht gesetzt werden.)"));
    // An empty configuration drops the 20 for "-z", so the second attempt exits with 0.
    m_sim->configure({});
    EXPECT_TRUE(m_dakota.DakotaSetCertificate(text, QStringLiteral("109876543")));
    EXPECT_EQ(text, QStringLiteral("Dakota: (0 - Daten verarbeitet.)"));
    EXPECT_EQ(m_sim->calls(), (QStringList{QStringLiteral("[-s]"), QStringLiteral("[-z][IK109876543]"),
                                           QStringLiteral("[-z][IK109876543]")}));
}

// The IK has to be exactly nine ASCII digits. Empty, eight digits, ten digits, a letter, an
// appended option and full-width digits are all refused before any process starts. The refusal
// text repeats the IK in brackets.
TEST_F(DakotaControlTest, ACertificateIkThatIsNotNineDigitsNeverReachesACommandLine)
{
    for (const char* ik : {"", "10987654", "1098765432", "10987654x", "109876543 -x", "１０９８７６５４３"}) {
        QString text;
        EXPECT_FALSE(m_dakota.DakotaSetCertificate(text, QString::fromUtf8(ik))) << ik;
        EXPECT_EQ(text, QStringLiteral("Dakota: Zertifikat nicht gesetzt, IK [%1] ist nicht neunstellig.")
                            .arg(QString::fromUtf8(ik)));
    }
    EXPECT_TRUE(m_sim->calls().isEmpty());
}

TEST_F(DakotaControlTest, ThreadedProcessingMovesTheOrdersAndReportsTheEnd)
{
    order(QStringLiteral("10987654"), QStringLiteral("ESOL0001"));
    order(QStringLiteral("10987654"), QStringLiteral("ESOL0002"));
    order(QStringLiteral("20987654"), QStringLiteral("ESOL0003"));
    // The 300 ms delay on "-x" keeps the run going long enough for ticks. The program is given the
    // data and export directories so that it moves the orders from one to the other.
    m_sim->configure({{"Exit/x", "2"},
                      {"Delay/x", "300"},
                      {"Pfade/DataDir", m_dakota.DakotaInfo.DataDir},
                      {"Pfade/ExpDir", m_dakota.DakotaInfo.ExpDir}});
    // StatusText shows the file counts only when Ready is set; otherwise it gives "Dakota meldet
    // Fehler.".
    m_dakota.DakotaInfo.Ready = true;
    Events events;
    setCallbacks(events);

    QString text;
    int before = -1;
    EXPECT_EQ(m_dakota.DakotaResult(text), -1); // nothing attached yet
    // The threaded start returns true at once with " started ". `before` and DakotaFilesBefore
    // both get the input count: three ".AUF" files across two recipient directories.
    EXPECT_TRUE(m_dakota.DakotaProcess(text, before));
    EXPECT_EQ(text, QStringLiteral(" started "));
    EXPECT_EQ(before, 3);
    EXPECT_EQ(m_dakota.DakotaFilesBefore, 3);
    ASSERT_NE(m_dakota.DakotaRunner(), nullptr);
    EXPECT_TRUE(m_dakota.DakotaRunner()->Threaded());

    // A run counts as pending while a runner is attached.
    EXPECT_TRUE(m_dakota.RunPending());
    // qWaitFor runs the event loop, and the runner delivers its callbacks through that loop.
    // Without it the end would never be seen; the wait is capped at 10 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.ended == 1; }, 10000));
    EXPECT_EQ(events.started, 1);
    // The first tick sees all three orders still waiting, none exported, and "[AKTIV]" from the
    // started handler.
    EXPECT_EQ(events.statusAtFirstTick, QStringLiteral("Dakota [Eingang: 3] [Ausgang: 0] [AKTIV]"));
    EXPECT_EQ(events.code, 2);
    EXPECT_EQ(events.text, QStringLiteral("Keine Daten zur Verarbeitung."));
    EXPECT_EQ(events.startErrors, 0);
    EXPECT_GE(events.ticks, 1);
    // The end handler forgot the process, so no runner is left and nothing is pending.
    EXPECT_EQ(m_dakota.DakotaRunner(), nullptr);
    EXPECT_FALSE(m_dakota.RunPending());
    // After the run, Running is false, so no "[AKTIV]" is shown, though the trailing space stays.
    // All three orders are now counted as exported.
    EXPECT_EQ(m_dakota.StatusText(true), QStringLiteral("Dakota [Eingang: 0] [Ausgang: 3] "));
    // Both the transfer file and its ".AUF" companion arrive under the recipient's directory in
    // the export directory.
    EXPECT_TRUE(QFileInfo::exists(QDir(m_dakota.DakotaInfo.ExpDir).filePath(QStringLiteral("10987654/ESOL0002"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(m_dakota.DakotaInfo.ExpDir).filePath(QStringLiteral("20987654/ESOL0003.AUF"))));
}

TEST_F(DakotaControlTest, ThreadedProgramAndProtocolSwitches)
{
    m_sim->configure({{"Exit/none", "18"}, {"Exit/k", "0"}});
    // Each round gets its own Events and registers callbacks bound to them before the run, so
    // every round counts from zero.
    for (int round = 0; round < 2; ++round) {
        Events events;
        setCallbacks(events);
        QString text;
        EXPECT_TRUE(round == 0 ? m_dakota.DakotaStartProgram(text) : m_dakota.DakotaProtocol(text));
        EXPECT_EQ(text, QStringLiteral(" started "));
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.ended == 1; }, 10000));
        EXPECT_EQ(events.code, round == 0 ? 18 : 0);
        EXPECT_EQ(events.text, round == 0 ? QStringLiteral("Programm bereits geladen") : QStringLiteral("Daten verarbeitet."));
    }
    // The program start passes no arguments, which is recorded as an empty string. The protocol
    // passes "-k".
    EXPECT_EQ(m_sim->calls(), (QStringList{QStringLiteral(""), QStringLiteral("[-k]")}));
}

// With no program, the threaded protocol start still returns true. The failure arrives only
// through the start-error callback, where DakotaResult gives the system code ENOENT and the text
// "Startfehler". Neither the started nor the end handler runs.
TEST_F(DakotaControlTest, AThreadedStartErrorReportsTheSystemCode)
{
    m_dakota.DakotaInfo.InstDir = m_tmp.filePath(QStringLiteral("nirgends"));
    Events events;
    setCallbacks(events);
    QString text;
    EXPECT_TRUE(m_dakota.DakotaProtocol(text));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.startErrors == 1; }, 10000));
    EXPECT_EQ(events.code, ENOENT);
    EXPECT_EQ(events.text, QStringLiteral("Startfehler"));
    EXPECT_EQ(events.ended, 0);
    EXPECT_EQ(events.started, 0);
}

TEST_F(DakotaControlTest, StopDakotaKillsTheAttachedRunAndReleasesIt)
{
    // The program ignores the quit request and stays 30 s in "-x", so the run can only be ended by
    // killing it.
    m_sim->configure({{"Verhalten/IgnoreQuit", "true"}, {"Delay/x", "30000"}});
    Events events;
    // An end handler that does not forget the run: StopDakota releases it.
    m_dakota.SetDakotaCallbacks(
        {},
        [this, &events] {
            ++events.ended;
            events.code = m_dakota.DakotaResult(events.text);
        },
        [&events] { ++events.ticks; }, [&events] { ++events.started; });
    QString text;
    int before = 0;
    m_dakota.DakotaProcess(text, before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_sim->calls().isEmpty(); }, 10000)); // quit ignored from now on
    // The QPointer turns null as soon as the runner object is destroyed, which shows when
    // StopDakota releases it.
    QPointer<TExtProcess> runner(m_dakota.DakotaRunner());
    ASSERT_FALSE(runner.isNull());
    int destroyed = 0;
    QObject::connect(runner.data(), &QObject::destroyed, [&destroyed] { ++destroyed; });

    m_dakota.StopDakota();
    EXPECT_TRUE(runner.isNull()); // released at once, exactly once
    EXPECT_EQ(m_dakota.DakotaRunner(), nullptr);
    // The end handler runs inside StopDakota. The result it reads is 99, the exit code that the
    // stop gives the killed run.
    EXPECT_EQ(events.ended, 1);
    EXPECT_EQ(events.code, 99);
    // Delivering all posted and deferred-delete events afterwards leaves the count at one.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(destroyed, 1);
    m_dakota.StopDakota(); // nothing attached: nothing happens
}

// Destroying a control while a run is attached has to end and release the runner without calling
// the end handler.
TEST_F(DakotaControlTest, AControlThatEndsStopsItsRunWithoutCallingTheHandlers)
{
    m_sim->configure({{"Verhalten/IgnoreQuit", "true"}, {"Delay/k", "30000"}});
    // A separate control is used so that it can be destroyed in the middle of a run. Only its
    // install directory is set.
    auto dakota = std::make_unique<TDakotaControl>();
    dakota->DakotaInfo.InstDir = m_sim->dir();
    int ticks = 0;
    int ended = 0;
    dakota->SetDakotaCallbacks({}, [&ended] { ++ended; }, [&ticks] { ++ticks; }, {});
    QString text;
    dakota->DakotaProtocol(text);
    QPointer<TExtProcess> runner(dakota->DakotaRunner());
    // The wait lasts until the program has been called and at least one tick has arrived, so the
    // run is really under way when the control goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_sim->calls().isEmpty() && ticks > 0; }, 10000));
    dakota.reset();
    EXPECT_TRUE(runner.isNull());
    EXPECT_EQ(ended, 0);
}

TEST_F(DakotaControlTest, StatusTextByActivationAndReadiness)
{
    // With false the text is "nicht aktiviert" whatever Ready holds.
    EXPECT_EQ(m_dakota.StatusText(false), QStringLiteral("Dakota nicht aktiviert"));
    m_dakota.DakotaInfo.Ready = false;
    EXPECT_EQ(m_dakota.StatusText(true), QStringLiteral("Dakota meldet Fehler."));
    m_dakota.DakotaInfo.Ready = true;
    order(QStringLiteral("10987654"), QStringLiteral("ESOL0001"));
    EXPECT_EQ(m_dakota.StatusText(true), QStringLiteral("Dakota [Eingang: 1] [Ausgang: 0] "));
    // StatusText also stores the counts it shows in DakotaLauf.
    EXPECT_EQ(m_dakota.DakotaLauf.EingangCount, 1);
    EXPECT_EQ(m_dakota.DakotaLauf.AusgangCount, 0);
}

} // namespace
} // namespace norvex
