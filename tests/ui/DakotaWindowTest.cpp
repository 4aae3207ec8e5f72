// The main window with DAKOTA activated, against the substitute installed
// as "dakota30.exe": the readiness check of the start-up, the state in the
// third status panel, the busy window while a threaded run works, and the
// stop of an attached run at shutdown.

#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/session/Settings.h"
#include "main/window/ui/MainWindow.h"
#include "entry/ui/FormBusy.h"
#include "support/DakotaSim.h"
#include "support/TestSupport.h"
#include "transfer/DakotaControl.h"
#include "transfer/ExtProcess.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace norvex {
namespace {

using testing::DakotaSim;

// Each test gets its own temporary directory. It holds a copy of the demo program home, a
// DakotaSim installation under "Dakota", and a data directory with one input set. m_form is built
// by started() and replaced or reset, so every start-up runs in a fresh window.
class DakotaWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every path below lives inside m_tmp, so a temporary directory that could not be made
        // must stop the test before anything is copied.
        ASSERT_TRUE(m_tmp.isValid());
        m_home = m_tmp.filePath(QStringLiteral("norvex"));
        // The window works on this copy, so settings saved by activate() or by the window never
        // reach the demo directory itself.
        testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR), m_home);
        m_sim = std::make_unique<DakotaSim>(m_tmp.filePath(QStringLiteral("Dakota")));
        m_data = m_tmp.filePath(QStringLiteral("Dakota/daten"));
        m_out = m_tmp.filePath(QStringLiteral("Dakota/ausgang"));
        // One input subdirectory with its two files; the expected panel texts count it as
        // "[Eingang: 1]".
        QDir().mkpath(m_data + QStringLiteral("/10987654"));
        testing::putFile(m_data + QStringLiteral("/10987654/ESOL0001"), "x");
        testing::putFile(m_data + QStringLiteral("/10987654/ESOL0001.AUF"), "x");
    }

    // Turns DAKOTA on in the copy's settings, installed in `instDir`.
    void activate(const QString& instDir)
    {
        // The file is loaded first so saving keeps every other demo value and changes only the
        // four DAKOTA fields; tests call this before started(), so the start-up reads the
        // activated settings.
        TMemorySecretStore secrets;
        TSettingsFile file(m_home + QStringLiteral("/Stammdaten"), secrets);
        file.LoadSettings();
        TSettings values = file.Values();
        values.DAKOTA_AKTIV = true;
        values.DAKOTA_INSTDIR = instDir;
        values.DAKOTA_DATADIR = m_data;
        values.DAKOTA_EXPDIR = m_out;
        file.SaveSettings(values);
    }

    // The empty message handler keeps message boxes from blocking the test.
    TfrmMain& started()
    {
        m_form = std::make_unique<TfrmMain>(m_home, std::make_unique<TMemorySecretStore>());
        m_form->SetMessageHandler([](QMessageBox::Icon, const QString&, const QString&) {});
        m_form->show();
        // Delivers only the posted start-up event, and delivers it now, so the start-up has
        // finished when this returns.
        QCoreApplication::sendPostedEvents(m_form.get(), TfrmMain::WM_STARTUP);
        return *m_form;
    }

    // The third status panel is where the window shows the DAKOTA state.
    QString panel() { return m_form->findChild<QLabel*>(QStringLiteral("statusPanel3"))->text(); }

    QStringList logTexts()
    {
        QStringList texts;
        // The first nine characters of each log line are dropped, so expectations compare the
        // message text alone.
        for (const QString& line : m_form->Session().LogLines())
            texts << line.mid(9);
        return texts;
    }

    // Declared first, so it is destroyed last, after m_form and m_sim, whose files live inside it.
    QTemporaryDir m_tmp;
    QString m_home, m_data, m_out;
    std::unique_ptr<DakotaSim> m_sim;
    std::unique_ptr<TfrmMain> m_form;
};

TEST_F(DakotaWindowTest, StartUpChecksDakotaAndShowsItsState)
{
    // install picks what the settings point to: "sim" uses the simulator's directory, "missing" a
    // directory never created, "plain" a directory holding a text file named like the program.
    // exitCode is what the simulator returns for "-s".
    const struct {
        const char* name;
        const char* install; // "sim", "missing", "plain" (not executable)
        const char* exitCode;
        const char* step;
        const char* panel;
    } cases[] = {
        {"ready", "sim", "0", "Dakota installiert und bereit", "Dakota [Eingang: 1] [Ausgang: 0] "},
        {"no update server", "sim", "40",
         "Dakota installiert aber nicht bereit (Dakota: 40 - Keine Verbindung zum Stammdaten-Update-Server)",
         "Dakota [Eingang: 1] [Ausgang: 0] "},
        {"error", "sim", "4",
         "Dakota installiert aber nicht bereit (Dakota: 4 - Fehler bei Verarbeitung. Siehe Protokoll)",
         "Dakota meldet Fehler."},
        {"missing installation", "missing", "0", "Dakota nicht installiert.", "Dakota meldet Fehler."},
        {"not executable", "plain", "0", "Dakota installiert aber nicht bereit (Process could not be started)",
         "Dakota meldet Fehler."},
    };
    // All cases share one simulator and one temporary directory; each case rewrites the settings
    // before starting a new window.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString instDir = m_sim->dir();
        if (QLatin1String(c.install) == QLatin1String("missing")) {
            instDir = m_tmp.filePath(QStringLiteral("nirgends"));
        } else if (QLatin1String(c.install) == QLatin1String("plain")) {
            instDir = m_tmp.filePath(QStringLiteral("plain"));
            QDir().mkpath(instDir);
            testing::putFile(instDir + QStringLiteral("/dakota30.exe"), "kein Programm");
        }
        // "Exit/s" sets the exit code of the "-s" call that the start-up check makes.
        m_sim->configure({{"Exit/s", QLatin1String(c.exitCode)}});
        activate(instDir);
        TfrmMain& f = started();

        const QStringList texts = logTexts();
        // The check must come after the import directory has been read, and the very next log line
        // must carry its outcome.
        const qsizetype check = texts.indexOf(QStringLiteral("Init Dakota prüfen..."));
        EXPECT_GT(check, texts.indexOf(QStringLiteral("Init Import Verzeichnis lesen...fertig")));
        EXPECT_EQ(texts.value(check + 1), QStringLiteral("Init Dakota prüfen...fertig: ") + QString::fromUtf8(c.step));
        EXPECT_FALSE(texts.contains(QStringLiteral("Init Dakota nicht aktiviert.")));
        // The start-up must reach its end whatever the check reports.
        EXPECT_EQ(texts.last(), QStringLiteral("Startup beendet."));
        EXPECT_TRUE(f.Session().Started());
        EXPECT_EQ(panel(), QString::fromUtf8(c.panel));
        // Destroying the window lets the next case start a fresh one, which checks again.
        m_form.reset();
    }
    // Only the three "sim" cases reach the simulator, so it sees exactly three "-s" calls; the
    // missing and unstartable installations never run it.
    EXPECT_EQ(m_sim->calls(), QStringList(3, QStringLiteral("[-s]")));
}

TEST_F(DakotaWindowTest, StatusPanelWithoutDakotaAndAfterSavingTheSettings)
{
    m_sim->configure({{"Exit/s", "0"}});
    // With DAKOTA off, the start-up skips the check, the simulator is never called and the panel
    // stays empty.
    TfrmMain& f = started(); // the demo has DAKOTA off
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Init Dakota nicht aktiviert.")));
    EXPECT_TRUE(m_sim->calls().isEmpty());
    EXPECT_EQ(panel(), QString());

    // Saving the settings shows the new state: activated, never checked.
    f.findChild<QCheckBox*>(QStringLiteral("cbDakotaAktiv"))->setChecked(true);
    f.findChild<QLineEdit*>(QStringLiteral("editDakotaInstDir"))->setText(m_sim->dir());
    // Saving updates the panel at once: activated but never checked shows the error text.
    f.findChild<QAction*>(QStringLiteral("actEinstellungenSave"))->trigger();
    EXPECT_EQ(panel(), QStringLiteral("Dakota meldet Fehler."));
    // The control's program path follows the saved installation directory without a restart.
    EXPECT_EQ(f.Session().Dakota().ProgramPath(), m_sim->program());
    f.findChild<QCheckBox*>(QStringLiteral("cbDakotaAktiv"))->setChecked(false);
    f.findChild<QAction*>(QStringLiteral("actEinstellungenSave"))->trigger();
    EXPECT_EQ(panel(), QStringLiteral("Dakota nicht aktiviert"));
}

TEST_F(DakotaWindowTest, BusyWindowShowsWhileARunWorksAndClosesAtItsEnd)
{
    // The one-second delay on "-x" keeps the run alive long enough for the watch timer to see the
    // busy window. The simulator's paths point at the data and output directories, so the run
    // moves the one input set into the output.
    m_sim->configure({{"Delay/x", "1000"}, {"Pfade/DataDir", m_data}, {"Pfade/ExpDir", m_out}});
    activate(m_sim->dir());
    TfrmMain& f = started();
    // With no run attached, ShowBusy returns 0 and shows nothing.
    EXPECT_EQ(f.ShowBusy(), 0); // nothing attached: not shown
    EXPECT_FALSE(f.FormBusy().isVisible());

    TDakotaControl& dakota = f.Session().Dakota();
    bool running = false;
    QString panelWhileBusy;
    // The second callback clears the running flag before updating the panel, so "[AKTIV]" goes
    // away; it closes the busy window last, so everything is final when ShowBusy returns. The
    // fourth callback sets the flag before updating, which adds "[AKTIV]".
    dakota.SetDakotaCallbacks(
        {},
        [&] {
            running = false;
            dakota.DakotaLauf.Running = false;
            f.UpdateDakotaStatus();
            dakota.ForgetDakotaProcess();
            f.CloseBusy();
        },
        [&] {
            if (panelWhileBusy.isEmpty()) // the first tick: DAKOTA has not begun its work
                panelWhileBusy = panel();
        },
        [&] {
            running = true;
            dakota.DakotaLauf.Running = true;
            f.UpdateDakotaStatus();
        });
    QString text;
    int before = 0;
    // before receives 1, the input set made in SetUp.
    dakota.DakotaProcess(text, before);
    EXPECT_EQ(before, 1);

    bool shown = false;
    // ShowBusy does not return until the busy window closes, so a 10 ms timer is what observes the
    // window while it is open.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &f, [&] {
        // Only the first tick that finds the window visible takes the pictures and checks.
        if (shown || !f.FormBusy().isVisible())
            return;
        shown = true;
        const QString dir = QStringLiteral(NORVEX_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        f.FormBusy().grab().save(dir + QStringLiteral("/FormBusy-Dakota.png"));
        f.grab().save(dir + QStringLiteral("/MainWindow-DakotaAktiv.png"));
        // A second ShowBusy while the window is already showing returns 0 instead of opening it
        // again.
        EXPECT_EQ(f.ShowBusy(), 0); // already showing
    });
    watch.start(10);
    // Returns Accepted once the end callback's CloseBusy has closed the window.
    EXPECT_EQ(f.ShowBusy(QStringLiteral("Dakota"), QStringLiteral("Dakota verarbeitet 1 Datei ...")), QDialog::Accepted);
    EXPECT_TRUE(shown);
    EXPECT_EQ(f.FormBusy().windowTitle(), QStringLiteral("Dakota"));
    EXPECT_EQ(panelWhileBusy, QStringLiteral("Dakota [Eingang: 1] [Ausgang: 0] [AKTIV]"));
    EXPECT_FALSE(f.FormBusy().isVisible());
    EXPECT_FALSE(running);
    // After the run the input set sits in the output: Eingang 0, Ausgang 1, and no "[AKTIV]"
    // suffix.
    EXPECT_EQ(panel(), QStringLiteral("Dakota [Eingang: 0] [Ausgang: 1] "));
    // One "-s" call from the start-up check and one "-x" call for the run.
    EXPECT_EQ(m_sim->calls(), (QStringList{QStringLiteral("[-s]"), QStringLiteral("[-x]")}));
}

TEST_F(DakotaWindowTest, ShutdownStopsAnAttachedRun)
{
    // The long delay, with the quit request ignored, means only the shutdown's stop can end this
    // run within the test.
    m_sim->configure({{"Delay/k", "30000"}, {"Verhalten/IgnoreQuit", "true"}});
    activate(m_sim->dir());
    TfrmMain& f = started();
    TDakotaControl& dakota = f.Session().Dakota();
    int ended = 0;
    int code = 0;
    // The end callback counts its calls and keeps the run's result code, so the test can check it
    // ran exactly once.
    dakota.SetDakotaCallbacks({}, [&] {
        ++ended;
        QString text;
        code = dakota.DakotaResult(text);
    }, {}, {});
    QString text;
    dakota.DakotaProtocol(text);
    // The QPointer turns null when the runner object is deleted, which is how the test sees that
    // the shutdown disposed of it.
    QPointer<TExtProcess> runner(dakota.DakotaRunner());
    // Waits up to ten seconds for the simulator to record its call, so the run is really working
    // before the shutdown starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_sim->calls().isEmpty(); }, 10000)); // quit ignored from now on
    ASSERT_FALSE(runner.isNull());

    f.RequestShutdown();
    // RequestShutdown posts WM_SHUTDOWN; delivering it here runs the whole shutdown before the
    // checks below.
    QCoreApplication::sendPostedEvents(&f, TfrmMain::WM_SHUTDOWN);
    EXPECT_TRUE(f.CanClose());
    EXPECT_TRUE(runner.isNull());
    // The stopped run ends through the callback exactly once, with result 99.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(code, 99);
    const QStringList texts = logTexts();
    // In the log, stopping DAKOTA comes after the data have been saved.
    EXPECT_GT(texts.indexOf(QStringLiteral("Init Dakota ...")), texts.indexOf(QStringLiteral("Init Daten speichern ...")));
}

} // namespace
} // namespace norvex
