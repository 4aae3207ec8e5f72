// The main window under the offscreen platform: its frame, start-up on a copy
// of the demo program directory, the processing run from "&Start", and the
// shutdown on a close request. The posted start-up and shutdown messages are
// delivered explicitly, so nothing waits for a clock.

#include "main/session/ProgramSession.h"
#include "support/TestSupport.h"
#include "main/session/SecretStore.h"
#include "print/ui/BGLForm.h"
#include "main/session/Settings.h"
#include "main/session/StoreEvents.h"
#include "main/window/ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>

namespace norvex {
namespace {

// The demo program directory, set at build time; every home a test uses is a copy of it, so runs
// that archive, rename or write files never touch this tree.
const QString kDemo = QStringLiteral(NORVEX_DEMO_DIR);

// One box the window asked to show, as recorded by the handler installed in form(); tests count
// these and compare icon and text.
struct Message {
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};

// Each test gets a fresh temporary directory holding a copy of the demo tree, and a window that is
// built only when first asked for. The posted start-up and shutdown messages are delivered by
// hand, so every check runs right after the call that caused it.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works on a path inside
        // a directory that does not exist.
        ASSERT_TRUE(m_tmp.isValid());
        // The home is a subdirectory of the temporary directory, so the broken-data cases can
        // place further homes beside it and have all of them removed together.
        m_home = m_tmp.filePath(QStringLiteral("norvex"));
        testing::copyTree(kDemo, m_home);
    }

    // Builds the window on first use, after SetUp and after any change a test makes to m_home or
    // to the files, so the window starts on that state.
    TfrmMain& form()
    {
        if (!m_form) {
            // The home path is read only here: a later change to m_home has no effect until m_form
            // is reset, which is why the broken-data cases reset it first.
            m_form = std::make_unique<TfrmMain>(m_home, std::make_unique<TMemorySecretStore>());
            // Every box the window reports through this handler is appended to m_messages, which
            // the tests then check for count, icon and text.
            m_form->SetMessageHandler([this](QMessageBox::Icon icon, const QString& caption, const QString& text) {
                m_messages.push_back({icon, caption, text});
            });
        }
        return *m_form;
    }

    // Shows the window and delivers the start-up message it posts.
    TfrmMain& started()
    {
        // Goes through form(), so a timer a test set up with whenLogged before this call already
        // belongs to the window when the start-up runs.
        TfrmMain& f = form();
        f.show();
        // Only the posted events of type WM_STARTUP for this window are delivered; the start-up
        // runs inside this call, so on return its log is complete.
        QCoreApplication::sendPostedEvents(&f, TfrmMain::WM_STARTUP);
        return f;
    }

    template <typename T>
    T* child(const char* name)
    {
        // A missing child records a nonfatal failure naming it and yields nullptr.
        T* c = form().findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    QAction* action(const char* name) { return child<QAction>(name); }

    // The memo's text split at line breaks; an empty memo gives one empty string rather than an
    // empty list.
    QStringList logLines() { return child<QPlainTextEdit>("memoLog")->toPlainText().split(QLatin1Char('\n')); }

    // The log lines without their time, after checking that each has one.
    QStringList logTexts()
    {
        // Matches a line that starts with a time and a space, such as "12:03:45 Startup beendet.",
        // whose group 4 is "Startup beendet.". The pattern is static, so it is compiled once.
        static const QRegularExpression line(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d) (.*)$"));
        QStringList texts;
        for (const QString& l : logLines()) {
            const auto m = line.match(l);
            // A line without a time still adds captured(4), an empty string, so the result keeps
            // one entry per log line.
            EXPECT_TRUE(m.hasMatch()) << l.toStdString();
            // Appends the text after the time for this line.
            texts << m.captured(4);
        }
        return texts;
    }

    QStringList files(const QString& dir, const QString& pattern)
    {
        // Plain files of one subdirectory of the home matching the pattern, sorted by name; a
        // missing subdirectory gives an empty list.
        return QDir(m_home + QLatin1Char('/') + dir).entryList({pattern}, QDir::Files, QDir::Name);
    }

    void clickStart()
    {
        // Clicks the tool button that carries actProzessStart rather than triggering the action,
        // so the run starts the way a user's click starts it.
        QToolButton* button = nullptr;
        for (QToolButton* b : form().findChildren<QToolButton*>())
            if (b->defaultAction() == action("actProzessStart"))
                button = b;
        // This assertion returns only from this helper; the test goes on and its later checks
        // report what did not happen.
        ASSERT_NE(button, nullptr);
        // The run happens inside this click: every test checks its results right after clickStart
        // returns.
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The one log file the shutdown wrote, as text; empty when there is not
    // exactly one.
    QString writtenLog()
    {
        const QStringList logs = files(QStringLiteral("Logs"), QStringLiteral("*.log"));
        // Exactly one log file is expected: two files would mean the shutdown wrote its log more
        // than once.
        EXPECT_EQ(logs.size(), 1) << logs.join(' ').toStdString();
        if (logs.size() != 1)
            return {};
        // The file is read as UTF-8 text.
        return QString::fromUtf8(testing::fileBytes(m_home + QStringLiteral("/Logs/") + logs.first()));
    }

    // Runs `fn` once, the first time the window lets events through after
    // `text` was logged (a long operation does after each progress report).
    void whenLogged(const QString& text, std::function<void()> fn)
    {
        // Parented to the window, so a timer whose text never appears is destroyed together with
        // the window.
        auto* timer = new QTimer(&form());
        // Interval 0 makes the timer fire each time the event loop runs, here whenever the
        // start-up or the run lets events through.
        timer->setInterval(0);
        // The timer is the connection's context, so the connection ends when deleteLater removes
        // the timer.
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, text, fn] {
            // Reads the session's lines, not the memo, and cuts the first nine characters:
            // "HH:MM:SS " is eight digits and colons plus a space.
            const QStringList& lines = form().Session().LogLines();
            if (std::none_of(lines.begin(), lines.end(), [&](const QString& l) { return l.mid(9) == text; }))
                return;
            // Stopping and scheduling deletion before fn runs keeps the callback from firing again
            // when fn itself lets events through, as a click or a close inside it may.
            timer->stop();
            timer->deleteLater();
            fn();
        });
        timer->start();
    }

    // Removed with the fixture, taking every home a test made inside it.
    QTemporaryDir m_tmp;
    QString m_home;
    std::unique_ptr<TfrmMain> m_form;
    // Boxes reported by the window, in order; the broken-data cases clear it for each case.
    std::vector<Message> m_messages;
};

TEST_F(MainWindowTest, FrameHasItsTabsPanelsMenusAndStatusBar)
{
    TfrmMain& f = form();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Norvex"));

    auto* pc = child<QTabWidget>("pcMain");
    ASSERT_NE(pc, nullptr);
    // Object names and captions are paired by index, in tab order.
    const QStringList names{"tsEingabe",        "tsEingangskorb",  "tsProzess",     "tsLog",
                            "tsAusgangskorb",   "tsArchivRechnung", "tsArchivDtaus", "tsKTDaten",
                            "tsEinstellungen",  "tsverwaltung"};
    const QStringList captions{"&Eingabe",        "Eingangs&korb",   "&Verarbeitung",      "&Protokoll",
                               "&Ausgangskorb",   "Archiv Rechnung", "Archiv Aufträge", "Kostenträger-Daten",
                               "Einstellungen", "Verwaltung"};
    // The assertion stops the loop below from reading past either list.
    ASSERT_EQ(pc->count(), 10);
    for (int i = 0; i < pc->count(); ++i) {
        EXPECT_EQ(pc->widget(i)->objectName(), names.at(i));
        EXPECT_EQ(pc->tabText(i), captions.at(i));
    }
    // Before any start-up the incoming basket tab is the current one.
    EXPECT_EQ(pc->currentWidget()->objectName(), QStringLiteral("tsEingangskorb"));

    for (const char* name : {"pnlLoad", "lblProgress", "lblProzessProgress", "memoLog", "ausgangskorb",
                             "cbShutdownAutomatically", "pbMain", "pbProzess", "statusBar"})
        EXPECT_NE(f.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    // Both bars start with a maximum of 100; after the start-up the main bar reports 10 steps
    // instead.
    EXPECT_EQ(child<QProgressBar>("pbMain")->maximum(), 100);
    EXPECT_EQ(child<QProgressBar>("pbProzess")->maximum(), 100);
    EXPECT_EQ(child<QCheckBox>("cbShutdownAutomatically")->text(), QStringLiteral("Programm beenden"));
    EXPECT_TRUE(child<QPlainTextEdit>("memoLog")->font().fixedPitch());
    EXPECT_EQ(child<QPlainTextEdit>("memoLog")->font().family(), QStringLiteral("Courier"));
    // The outgoing basket view lies on the tab "&Verarbeitung" with the
    // progress line and the three step groups.
    EXPECT_EQ(child<QWidget>("ausgangskorb")->parentWidget()->objectName(), QStringLiteral("tsProzess"));
    // The step labels' texts are a digit with a space on each side, and they must match exactly.
    for (const char* step : {" 1 ", " 2 ", " 3 "}) {
        bool found = false;
        for (QLabel* l : child<QWidget>("tsProzess")->findChildren<QLabel*>())
            found = found || l->text() == QLatin1String(step);
        EXPECT_TRUE(found) << step;
    }

    QList<int> widths;
    // Only the labels that are direct children of the status bar count, in the order they were
    // added, so labels nested deeper do not shift the widths.
    for (QLabel* panel : child<QStatusBar>("statusBar")->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        widths << panel->width();
    EXPECT_EQ(widths, (QList<int>{200, 50, 250, 50}));

    QStringList menus;
    for (QAction* a : f.menuBar()->actions())
        menus << a->text() + (a->isVisible() ? QString() : QStringLiteral(" (hidden)"));
    EXPECT_EQ(menus, (QStringList{"Datei", "Register (hidden)", "Über"}));
    QStringList datei;
    for (QAction* a : child<QMenu>("mnuDatei")->actions())
        datei << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(datei, (QStringList{"Einstellungen speichern", "Datensicherung erstellen", "Druckereinstellung", "-",
                                  "Beenden"}));
    QStringList ueber;
    for (QAction* a : child<QMenu>("mnuUeber")->actions())
        ueber << a->text() + (a->isVisible() ? QString() : QStringLiteral(" (hidden)"));
    EXPECT_EQ(ueber,
              (QStringList{"Hilfe", "Programm", "Update [Daten] (hidden)", "Update [Programm] (hidden)"}));
}

TEST_F(MainWindowTest, ActionsCarryTheirCategoriesCaptionsAndKeys)
{
    struct Expected {
        const char* name;
        const char* caption;
        const char* category;
    };
    // Each row gives an action's object name, caption and category property; an empty category
    // means the property is unset or empty, because toString() of an empty property gives an empty
    // string.
    const Expected expected[] = {
        {"actProzessStart", "&Start", ""},
        {"actBeenden", "Beenden", ""},
        {"actEinstellungenSave", "Einstellungen speichern", ""},
        {"actHelp", "Hilfe", "About"},
        {"actAbout", "Programm", "About"},
        {"actRechUndoFehler", "Fehler-Markierung entfernen", "Rechnung"},
        {"actGotoAuftrag", "Gehe zu Auftrag", "Rechnung"},
        {"actBglDruckeAlle", "Alle Begleitzettel drucken (Vorschau)", "Auftrag"},
        {"actAuftragNotEncoded", "Nicht verschlüsselt", "Auftrag"},
        {"actExportToDakota", "Daten zu Dakota exportieren", "Dakota"},
        {"actDakotaReadAnnahme", "Annahmestellen lesen", "Dakota"},
        {"actKTDel", "IK löschen", "Kostentraeger"},
    };
    for (const Expected& e : expected) {
        QAction* a = action(e.name);
        ASSERT_NE(a, nullptr) << e.name;
        EXPECT_EQ(a->text(), QString::fromUtf8(e.caption)) << e.name;
        EXPECT_EQ(a->property("category").toString(), QString::fromUtf8(e.category)) << e.name;
    }
    // The table covers twelve actions; the count of 48 and the eight "Dakota" ones check all the
    // others by number only.
    EXPECT_EQ(form().Actions().size(), 48);
    int dakota = 0;
    for (QAction* a : form().Actions())
        dakota += a->property("category").toString() == QLatin1String("Dakota");
    EXPECT_EQ(dakota, 8);
    // F1, F5 and F12 are bound to help, reloading the incoming basket and the resolve action.
    EXPECT_EQ(action("actHelp")->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(action("actEingangskorbReload")->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(action("actKTResolve")->shortcut(), QKeySequence(Qt::Key_F12));
}

TEST_F(MainWindowTest, StartupOnTheDemoLoadsEverythingAndEnablesTheActions)
{
    TfrmMain& f = started();
    const QStringList texts = logTexts();
    // The start-up steps in the order they must appear; other lines may lie between them.
    const QStringList steps{
        "Init Start...",
        "Init Lade Prüfe Verzeichnisse...",
        "Init Lade Einstellungen...",
        "Init Lade Stammdaten Kostenträger Base...",
        "Init Lade Stammdaten Kostenträger Zuordnungen...",
        "Init Lade Stammdaten Kostenträger Anschriften...",
        "Init Lade Stammdaten Kostenträger Übermittlungsdaten...",
        "Init Lade Stammdaten Schlüssel...",
        "Init Lade Stammdaten Rechnungen...",
        "Init Lade Stammdaten Aufträge ...",
        "Init Import Verzeichnis lesen...",
        "Init Import Verzeichnis lesen...fertig",
        "Init Dakota nicht aktiviert.",
        "Init Eingabe Verzeichnis lesen...",
        "Init Eingabe Verzeichnis lesen...fertig",
    };
    // Each search begins after the last step found: if a step is at index 5, the next is looked
    // for from index 6.
    qsizetype at = 0;
    for (const QString& step : steps) {
        const qsizetype found = texts.indexOf(step, at);
        // A missing step gives -1, which fails this check while at stays as it was, so the steps
        // after it are still checked.
        EXPECT_GE(found, at) << step.toStdString();
        if (found >= 0)
            at = found + 1;
    }
    EXPECT_EQ(texts.last(), QStringLiteral("Startup beendet."));
    // The memo shows exactly the session's log lines, with nothing added or left out.
    EXPECT_EQ(f.Session().LogLines(), logLines());
    EXPECT_TRUE(f.Session().Started());

    EXPECT_EQ(f.ViewMode(), TfrmMain::TViewMode::Normal);
    EXPECT_TRUE(child<QWidget>("pnlLoad")->isHidden());
    EXPECT_TRUE(child<QWidget>("pcMain")->isVisible());
    EXPECT_EQ(child<QLabel>("lblProgress")->text(), QStringLiteral("Eingabe Verzeichnis lesen...fertig"));
    // The load progress reports the start-up's ten steps, so the bar ends full at 10 of 10.
    EXPECT_EQ(child<QProgressBar>("pbMain")->maximum(), 10);
    EXPECT_EQ(child<QProgressBar>("pbMain")->value(), 10);

    EXPECT_TRUE(action("actProzessStart")->isEnabled());
    EXPECT_EQ(action("actProzessStart")->toolTip(), QStringLiteral("Verarbeitung starten."));
    EXPECT_TRUE(action("actKTResolve")->isEnabled());
    // DAKOTA is not activated in the demo: its actions stay off.
    EXPECT_FALSE(action("actDakotaRun")->isEnabled());
    EXPECT_FALSE(action("actDakotaExpNutzfiles")->isVisible());
    // The hidden export button and the disabled but shown run button check two different ways the
    // inactive parts are kept from use.
    EXPECT_TRUE(child<QWidget>("btnDakotaExpNutzfiles")->isHidden());
    EXPECT_FALSE(child<QWidget>("btnDakotaRun")->isHidden());
    // The busy cursor set for the start-up has been taken back.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(m_messages.empty());
}

// A start-up that cannot load its data stops at the failing step with
// "ABBRUCH " and the reason, and leaves the window usable.
TEST_F(MainWindowTest, BrokenDataStopsTheStartupWithAbbruchAndLeavesTheWindowUsable)
{
    // One way of spoiling the copied data: spoil gets the home's "Stammdaten" directory,
    // failingStep is the last step logged before the abort, and reasonFragment must appear in the
    // abort line.
    struct Case {
        const char* name;
        std::function<void(const QString& master)> spoil;
        QString failingStep;
        QString reasonFragment;
    };
    const std::vector<Case> cases{
        {"no settings file",
         [](const QString& master) { ASSERT_TRUE(QFile::remove(master + QStringLiteral("/norvex.XML"))); },
         QStringLiteral("Init Lade Einstellungen..."), QStringLiteral("norvex.XML")},
        {"assignment file not a data packet",
         [](const QString& master) { testing::putFile(master + QStringLiteral("/KT_ZUORDN.XML"), "<html>kaputt</html>"); },
         QStringLiteral("Init Lade Stammdaten Kostenträger Zuordnungen..."), QStringLiteral("KT_ZUORDN.XML")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's window, so started() builds a new one on the new home.
        m_form.reset();
        m_messages.clear();
        // Each case gets its own home named after it, such as "no_settings_file", beside the one
        // SetUp made.
        m_home = m_tmp.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        testing::copyTree(kDemo, m_home);
        c.spoil(m_home + QStringLiteral("/Stammdaten"));
        TfrmMain& f = started();
        const QStringList texts = logTexts();
        const qsizetype step = texts.indexOf(c.failingStep);
        ASSERT_GE(step, 0);
        ASSERT_GT(texts.size(), step + 1);
        // The abort line must follow the failing step immediately.
        const QString abort = texts.at(step + 1);
        EXPECT_TRUE(abort.startsWith(QStringLiteral("Init ABBRUCH "))) << abort.toStdString();
        EXPECT_TRUE(abort.contains(c.reasonFragment)) << abort.toStdString();
        // No later step ran.
        EXPECT_FALSE(texts.contains(QStringLiteral("Init Lade Stammdaten Rechnungen...")));
        EXPECT_EQ(texts.last(), QStringLiteral("Startup beendet."));
        // The progress label shows the abort, without the "Init " prefix the log line carries.
        EXPECT_TRUE(child<QLabel>("lblProgress")->text().startsWith(QStringLiteral("ABBRUCH ")));
        // Session().Started() stays false after an aborted start-up, while the window itself stays
        // usable.
        EXPECT_FALSE(f.Session().Started());

        EXPECT_EQ(f.ViewMode(), TfrmMain::TViewMode::Normal);
        EXPECT_TRUE(child<QWidget>("pnlLoad")->isHidden());
        EXPECT_TRUE(action("actProzessStart")->isEnabled());
        EXPECT_TRUE(action("actHelp")->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);

        // "&Start" without loaded data refuses instead of running.
        clickStart();
        // The refusal is one critical box and nothing else.
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages.front().icon, QMessageBox::Critical);
        // The five demo invoices are still in the import directory, unprocessed.
        EXPECT_EQ(files(QStringLiteral("import"), QStringLiteral("*.xml")).size(), 5);
        EXPECT_TRUE(action("actProzessStart")->isEnabled());
    }
}

// An unreachable backup directory is pointed out in a box; the start-up goes on.
TEST_F(MainWindowTest, UnreachableBackupDirectoryWarnsAndTheStartupGoesOn)
{
    // The settings file lives in the home's "Stammdaten" directory.
    const QString master = m_home + QStringLiteral("/Stammdaten");
    // A directory below a plain file cannot be created, not even by root.
    testing::putFile(m_home + QStringLiteral("/kein-ordner"), "x");
    const QString backup = m_home + QStringLiteral("/kein-ordner/sicherung");
    {
        TMemorySecretStore secrets;
        TSettingsFile settings(master, secrets);
        settings.LoadSettings();
        TSettings edited = settings.Values();
        // Points the backup directory at a path below a plain file.
        edited.SIK_DIR = backup;
        settings.SaveSettings(edited);
    }
    TfrmMain& f = started();
    EXPECT_TRUE(f.Session().Started());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages.front().icon, QMessageBox::Warning);
    // The text must match exactly, including the trailing line break and space.
    EXPECT_EQ(m_messages.front().text,
              QStringLiteral("Achtung: Datensicherung kann nicht erstellt werden!\n\nOrdner: ") + backup
                  + QStringLiteral(" ist nicht erreichbar\n\nKorrigieren Sie das Verzeichnis für die "
                                   "Datensicherung unter Einstellungen.\n "));
    // The warning is given during the start-up, and the start-up still reaches its last line.
    EXPECT_TRUE(logLines().last().endsWith(QStringLiteral(" Startup beendet.")));
}

TEST_F(MainWindowTest, StartRunsTheProcessingRunAndShowsTheOutgoingBasket)
{
    TfrmMain& f = started();
    // The stores' and the run's notices reach whoever listens to the signals.
    QStringList eingang, ausgang;
    // Connected before the click so every notice sent during the run is captured; incoming notices
    // are kept as the action and text joined by a space.
    QObject::connect(&f.StoreEvents(), &TStoreEvents::EingangskorbNotify,
                     [&](const QString& action, qint64, const QString& text) { eingang << action + ' ' + text; });
    QObject::connect(&f.StoreEvents(), &TStoreEvents::AusgangskorbNotify,
                     [&](const QString& action, qint64, const QString&) { ausgang << action; });
    clickStart();
    // The faulty invoice is reported with the action "fehler"; the good ones are inserted or
    // marked "bearbeitet".
    EXPECT_TRUE(eingang.contains(QStringLiteral("fehler R2024-0004.xml"))) << eingang.join('|').toStdString();
    for (const char* archived : {"insert R2024-0001.xml", "bearbeitet R2024-0001.xml", "bearbeitet R2024-0005.xml"})
        EXPECT_TRUE(eingang.contains(QLatin1String(archived))) << archived;
    // Each new order as the job adds it, then both again as the outgoing
    // basket is rebuilt at the end of the run: two items.
    EXPECT_EQ(ausgang, (QStringList{"insert", "insert", "insert", "insert"}));
    // Although four inserts were sent, the rebuilt basket lists two items.
    EXPECT_EQ(child<QListWidget>("ausgangskorb")->count(), 2);

    // One data file and one order file per recipient, in the order archive.
    const QStringList orders = files(QStringLiteral("ArchivA"), QStringLiteral("*.AUF"));
    ASSERT_EQ(orders.size(), 2) << orders.join(' ').toStdString();
    // Each order file named like "X.AUF" has a data file named "X" beside it.
    for (const QString& order : orders)
        EXPECT_TRUE(QFileInfo::exists(m_home + QStringLiteral("/ArchivA/") + QFileInfo(order).completeBaseName()))
            << order.toStdString();
    // Four invoices are archived; the one that failed the sum check is not.
    EXPECT_EQ(files(QStringLiteral("ArchivR"), QStringLiteral("*.xml")).size(), 4);
    // The faulty invoice stays in the import directory, renamed with the prefix "FEHLER".
    EXPECT_EQ(files(QStringLiteral("import"), QStringLiteral("*.xml")), QStringList{"FEHLERR2024-0004.xml"});

    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Prozess: Prüfe Rechnung R2024-0001.xml")));
    bool faulty = false;
    for (const QString& t : texts)
        faulty = faulty || t.startsWith(QStringLiteral("Prozess: FEHLER Rechnung R2024-0004.xml Summenprüfung"));
    EXPECT_TRUE(faulty);
    EXPECT_TRUE(texts.contains(QStringLiteral("Prozess: Prüfung beendet. FEHLER.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Prozess: Verarbeite Rechnung R2024-0005.xml")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Prozess: Schreibe Dateien... ")));
    // Only the run's own lines, in order, so the last one must be the run's closing line.
    QStringList run;
    for (const QString& t : texts)
        if (t.startsWith(QStringLiteral("Prozess: ")))
            run << t;
    ASSERT_FALSE(run.isEmpty());
    EXPECT_EQ(run.last(), QStringLiteral("Prozess: Fertig,"));
    // The run saves the stores at its end.
    EXPECT_EQ(texts.last(), QStringLiteral("Init KT-Daten speichern ... "));

    // The closing text is shown on the step label and in the fourth status panel alike.
    EXPECT_EQ(child<QLabel>("lblProzessProgress")->text(), QStringLiteral("Fertig,"));
    EXPECT_EQ(child<QLabel>("statusPanel4")->text(), QStringLiteral("Fertig,"));
    EXPECT_EQ(child<QProgressBar>("pbProzess")->value(), child<QProgressBar>("pbProzess")->maximum());
    // At the end of the run the window switches to the outgoing basket tab and moves the basket
    // view there.
    EXPECT_EQ(child<QTabWidget>("pcMain")->currentWidget()->objectName(), QStringLiteral("tsAusgangskorb"));
    EXPECT_EQ(child<QWidget>("ausgangskorb")->parentWidget()->objectName(), QStringLiteral("tsAusgangskorb"));
    EXPECT_TRUE(action("actProzessStart")->isEnabled());
    EXPECT_TRUE(m_messages.empty());
    // After a run the window still refuses to close until a shutdown has run.
    EXPECT_FALSE(form().CanClose());
}

TEST_F(MainWindowTest, AbortedCombinedPassShowsItsErrorAndReenablesStart)
{
    started();
    // Without the temp directory the combined pass aborts before it writes any order.
    ASSERT_TRUE(QDir(m_home + QStringLiteral("/temp")).removeRecursively());
    clickStart();

    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages.front().icon, QMessageBox::Critical);
    // The box shows the job's error text as it is.
    EXPECT_EQ(m_messages.front().text, QStringLiteral("TSGBJob TempDir existiert nicht."));
    EXPECT_TRUE(logTexts().contains(
        QStringLiteral("Prozess: Abgebrochen mit Fehler bei Datei  TSGBJob TempDir existiert nicht.")));
    EXPECT_TRUE(files(QStringLiteral("ArchivA"), QStringLiteral("*.AUF")).isEmpty());
    EXPECT_TRUE(action("actProzessStart")->isEnabled());
    // An aborted run does not start a shutdown.
    EXPECT_FALSE(form().Closing());
}

TEST_F(MainWindowTest, ProgrammBeendenShutsDownAfterTheRun)
{
    TfrmMain& f = started();
    // With "Programm beenden" checked, the end of the run posts the shutdown message instead of
    // running the shutdown at once.
    child<QCheckBox>("cbShutdownAutomatically")->setChecked(true);
    clickStart();
    // Still visible: the shutdown is posted, not yet delivered.
    EXPECT_TRUE(f.isVisible());
    // Delivering the posted shutdown runs it and hides the window.
    QCoreApplication::sendPostedEvents(&f, TfrmMain::WM_SHUTDOWN);
    EXPECT_TRUE(f.CanClose());
    EXPECT_FALSE(f.isVisible());
    // The shutdown writes one log file.
    EXPECT_EQ(files(QStringLiteral("Logs"), QStringLiteral("*.log")).size(), 1);
}

TEST_F(MainWindowTest, CloseRequestRunsTheShutdownOnceThenCloses)
{
    TfrmMain& f = started();
    // Both requests are refused; each posts the shutdown message.
    EXPECT_FALSE(f.close());
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    // Both posted messages are delivered; the counts below show the shutdown ran once.
    QCoreApplication::sendPostedEvents(&f, TfrmMain::WM_SHUTDOWN);

    EXPECT_TRUE(f.CanClose());
    // The shutdown has finished, so the window no longer counts as closing.
    EXPECT_FALSE(f.Closing());
    EXPECT_FALSE(f.isVisible());
    const QStringList texts = logTexts();
    EXPECT_EQ(texts.count(QStringLiteral("Init Daten speichern ...")), 1);
    EXPECT_EQ(texts.count(QStringLiteral("Init Rechnungen speichern ... ")), 1);
    EXPECT_EQ(texts.count(QStringLiteral("Init Protkoll schreiben ...")), 1);
    EXPECT_EQ(texts.count(QStringLiteral("Init Programm wird beendet.")), 1);
    const QString written = writtenLog();
    // The log file ends its lines with CRLF and holds the start-up's lines as well as the
    // shutdown's own.
    EXPECT_TRUE(written.contains(QStringLiteral(" Startup beendet.\r\n")));
    EXPECT_TRUE(written.contains(QStringLiteral(" Init Protkoll schreiben ...\r\n")));
    EXPECT_TRUE(f.close()); // once done, the window closes at once
}

// While the run goes on the window is busy: every action is off, the
// settings cannot be edited, and a second "&Start" (the button, or a click
// that was already queued) starts nothing.
TEST_F(MainWindowTest, StartPressedTwiceRunsOnce)
{
    TfrmMain& f = started();
    // Filled inside the run by the callback below; the starting values make each check fail if the
    // callback never ran.
    QStringList enabledDuringRun;
    bool settingsEditable = true;
    bool busy = false;
    // Fires within the run, the first time events get through after the second invoice's check was
    // logged.
    whenLogged(QStringLiteral("Prozess: Prüfe Rechnung R2024-0002.xml"), [&] {
        busy = f.Busy();
        for (QAction* a : f.Actions())
            if (a->isEnabled())
                enabledDuringRun << a->objectName();
        settingsEditable = child<QWidget>("tsEinstellungen")->isEnabled();
        // A second start through the button, while the first run still goes on.
        clickStart();
        // And a second start through the slot called by name, the way a click already queued would
        // arrive.
        QMetaObject::invokeMethod(child<QWidget>("tsProzess"), "actProzessStartExecute", Qt::DirectConnection);
    });
    clickStart();

    EXPECT_TRUE(busy);
    EXPECT_TRUE(enabledDuringRun.isEmpty()) << enabledDuringRun.join(' ').toStdString();
    EXPECT_FALSE(settingsEditable);
    const QStringList texts = logTexts();
    // The first invoice was checked only once, so neither second start began a run.
    EXPECT_EQ(texts.count(QStringLiteral("Prozess: Prüfe Rechnung R2024-0001.xml")), 1);
    EXPECT_EQ(texts.count(QStringLiteral("Prozess: Schreibe Dateien... ")), 1);
    // One run made the same two orders as a normal run.
    EXPECT_EQ(files(QStringLiteral("ArchivA"), QStringLiteral("*.AUF")).size(), 2);
    EXPECT_FALSE(f.Busy());
    EXPECT_TRUE(action("actProzessStart")->isEnabled());
    // Once the run is over, the actions and the settings tab are on again.
    EXPECT_TRUE(action("actEinstellungenSave")->isEnabled());
    EXPECT_TRUE(child<QWidget>("tsEinstellungen")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A close request while the run goes on waits for the run: the program shuts
// down once, after the run, with every line of the run in the log file and
// the stores saved after the run's last change.
TEST_F(MainWindowTest, CloseRequestDuringTheRunWaitsForTheRun)
{
    TfrmMain& f = started();
    bool refused = false;
    QString lastLineAtClose;
    // Fires within the run, after the line for processing the first invoice.
    whenLogged(QStringLiteral("Prozess: Verarbeite Rechnung R2024-0001.xml"), [&] {
        // Recording the last line proves the close request came in the middle of the run.
        lastLineAtClose = logTexts().last();
        refused = !f.close();
        // A second request must not add a second shutdown.
        f.close(); // asked twice: still one shutdown
    });
    clickStart();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(lastLineAtClose.startsWith(QStringLiteral("Prozess: "))) << lastLineAtClose.toStdString();
    // Nothing of the shutdown ran inside the run.
    QStringList texts = logTexts();
    // Nothing of the shutdown ran during the run, nor after it before its message was delivered.
    EXPECT_FALSE(texts.contains(QStringLiteral("Init Daten speichern ...")));
    EXPECT_TRUE(f.isVisible());

    QCoreApplication::sendPostedEvents(&f, TfrmMain::WM_SHUTDOWN);
    EXPECT_TRUE(f.CanClose());
    EXPECT_FALSE(f.isVisible());
    texts = logTexts();
    EXPECT_EQ(texts.count(QStringLiteral("Init Daten speichern ...")), 1);
    // The data was saved after the run's closing line.
    EXPECT_GT(texts.indexOf(QStringLiteral("Init Daten speichern ...")), texts.indexOf(QStringLiteral("Prozess: Fertig,")));

    const QString written = writtenLog();
    // The written log holds the run's closing line and the shutdown's own line.
    EXPECT_TRUE(written.contains(QStringLiteral(" Prozess: Fertig,\r\n")));
    EXPECT_TRUE(written.contains(QStringLiteral(" Init Protkoll schreiben ...\r\n")));

    // The stores on disk hold what the run made: the four archived invoices
    // and the two new orders.
    const QByteArray archived = testing::fileBytes(m_home + QStringLiteral("/Stammdaten/Rechnungen.xml"));
    for (const char* number : {"R2024-0001", "R2024-0002", "R2024-0003", "R2024-0005"})
        EXPECT_TRUE(archived.contains(number)) << number;
    const QByteArray stored = testing::fileBytes(m_home + QStringLiteral("/Stammdaten/Auftraege.xml"));
    // Each order's base name, as in the archive, must appear in the saved order store.
    for (const QString& order : files(QStringLiteral("ArchivA"), QStringLiteral("*.AUF")))
        EXPECT_TRUE(stored.contains(QFileInfo(order).completeBaseName().toUtf8())) << order.toStdString();
}

// The start-up lets window messages through as well: a close request among
// its steps waits for its end, so the stores are never saved half loaded.
TEST_F(MainWindowTest, CloseRequestDuringTheStartupWaitsForItsEnd)
{
    // The window is built but not yet started, so the timer below is in place before the start-up
    // runs.
    TfrmMain& f = form();
    bool refused = false;
    // Fires during the start-up, after the first master data step was logged.
    whenLogged(QStringLiteral("Init Lade Stammdaten Kostenträger Base..."), [&] { refused = !f.close(); });
    started();
    EXPECT_TRUE(refused);
    QStringList texts = logTexts();
    // The start-up ran to its end despite the close request.
    EXPECT_EQ(texts.last(), QStringLiteral("Startup beendet."));
    EXPECT_FALSE(texts.contains(QStringLiteral("Init Daten speichern ...")));
    EXPECT_TRUE(f.Session().Started());

    QCoreApplication::sendPostedEvents(&f, TfrmMain::WM_SHUTDOWN);
    EXPECT_TRUE(f.CanClose());
    texts = logTexts();
    // Saving runs once, only after delivery.
    EXPECT_EQ(texts.count(QStringLiteral("Init Rechnungen speichern ... ")), 1);
    EXPECT_TRUE(writtenLog().contains(QStringLiteral(" Startup beendet.\r\n")));
}

TEST_F(MainWindowTest, ProgressReportsSetBarLabelStatusAndLog)
{
    TfrmMain& f = form();
    auto* bar = child<QProgressBar>("pbProzess");
    // A maximum of 0 leaves the bar at 100 and shows 5; with true the text is also logged with the
    // "Prozess: " prefix.
    f.ProzessProgress(5, 0, true, QStringLiteral("Schritt"));
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 5);
    EXPECT_EQ(child<QLabel>("lblProzessProgress")->text(), QStringLiteral("Schritt"));
    EXPECT_EQ(child<QLabel>("statusPanel4")->text(), QStringLiteral("Schritt"));
    EXPECT_EQ(logTexts().last(), QStringLiteral("Prozess: Schritt"));

    // A value of 7 against a maximum of 3 fills the bar; false leaves the log as it was.
    f.ProzessProgress(7, 3, false, QStringLiteral("ohne Log"));
    EXPECT_EQ(bar->maximum(), 3);
    EXPECT_EQ(bar->value(), 3); // outside the range: a full bar
    EXPECT_EQ(logTexts().last(), QStringLiteral("Prozess: Schritt"));

    // The count form writes "2/5 Mails" to the label and, with true, to the log.
    f.ProzessProgressCount(2, 5, true, QStringLiteral("Mails"));
    EXPECT_EQ(child<QLabel>("lblProzessProgress")->text(), QStringLiteral("2/5 Mails"));
    EXPECT_EQ(logTexts().last(), QStringLiteral("Prozess: 2/5 Mails"));

    // Load progress uses the main bar and label, and logs its text without the "Prozess: " prefix.
    f.LoadProgress(1, 4, true, QStringLiteral("Laden"));
    EXPECT_EQ(child<QProgressBar>("pbMain")->maximum(), 4);
    EXPECT_EQ(child<QProgressBar>("pbMain")->value(), 1);
    EXPECT_EQ(child<QLabel>("lblProgress")->text(), QStringLiteral("Laden"));
    EXPECT_EQ(logTexts().last(), QStringLiteral("Laden"));

    // Splash and Busy both show the load panel and hide the tabs; Normal does the reverse.
    f.SetViewMode(TfrmMain::TViewMode::Splash);
    EXPECT_FALSE(child<QWidget>("pnlLoad")->isHidden());
    EXPECT_TRUE(child<QWidget>("pcMain")->isHidden());
    f.SetViewMode(TfrmMain::TViewMode::Busy);
    EXPECT_FALSE(child<QWidget>("pnlLoad")->isHidden());
    EXPECT_TRUE(child<QWidget>("pcMain")->isHidden());
    f.SetViewMode(TfrmMain::TViewMode::Normal);
    EXPECT_TRUE(child<QWidget>("pnlLoad")->isHidden());
    EXPECT_FALSE(child<QWidget>("pcMain")->isHidden());
}

TEST_F(MainWindowTest, HelpShowsItsText)
{
    // No start-up is needed for help: the box is reported through the handler.
    action("actHelp")->trigger();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages.front().icon, QMessageBox::Information);
    EXPECT_EQ(m_messages.front().text,
              QStringLiteral("Abrechnung im Datenträgeraustauschverfahren (nach §302 SGB V)\n\nFunktionsumfang: \n"
                             "* Eingabe und Prüfung der erforderlichen Daten\n"
                             "* Aufbereitung der Daten (inkl. Verschlüsselung)\n"
                             "* Versand der Daten an die Annahmestellen\n "));
}

// "Programm" shows the information window modally with the load panel's
// picture, and gives the picture back afterwards.
TEST_F(MainWindowTest, AboutShowsNameAndVersionUnderThePicture)
{
    TfrmMain& f = started();
    // The load panel's picture and its parent, compared after the dialog closes.
    QWidget* picture = child<QWidget>("imgLoad");
    QWidget* home = picture->parentWidget();
    QString caption, name, version;
    bool lent = false;
    QSize client;
    // Fires inside the modal dialog's event loop, after trigger has opened it; with no modal
    // widget it returns, leaving the values empty so the checks below fail.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        caption = modal->windowTitle();
        name = modal->findChild<QLabel*>(QStringLiteral("lblProgName"))->text();
        version = modal->findChild<QLabel*>(QStringLiteral("lblVersion"))->text();
        lent = modal->isAncestorOf(picture);
        client = modal->size();
        // Accepting ends the dialog's loop, so trigger returns.
        static_cast<QDialog*>(modal)->accept();
    });
    action("actAbout")->trigger();
    EXPECT_EQ(caption, QStringLiteral("Norvex"));
    EXPECT_EQ(name, QStringLiteral("Norvex"));
    EXPECT_EQ(version, QStringLiteral("Version: 1.30.00 - 03.12.25"));
    EXPECT_TRUE(lent);
    // The dialog is as wide as the picture and 150 pixels taller.
    EXPECT_EQ(client, QSize(picture->width(), picture->height() + 150));
    // The picture is back on its original parent after the dialog.
    EXPECT_EQ(picture->parentWidget(), home);
    EXPECT_TRUE(f.isAncestorOf(picture));
}

// Not a check of looks: writes a picture of every tab into the build
// directory for people to look at.
TEST_F(MainWindowTest, PrinterNameInTheMenuCaptions)
{
    TfrmMain& f = form();
    EXPECT_EQ(action("actBglDrucken")->text(),
              QStringLiteral("Begleitzettel drucken.. auf: ") + TqrBGLForm::DefaultPrinterName());
    // Changing the printer updates both the menu entry and the action's caption.
    f.PrinterChanged(QStringLiteral("Laser 2"));
    QAction* entry = f.findChild<QAction*>(QStringLiteral("mnuDruckereinstellung"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Druckereinstellung (aktiv: Laser 2)"));
    EXPECT_EQ(action("actBglDrucken")->text(), QStringLiteral("Begleitzettel drucken.. auf: Laser 2"));
    // The cover sheet report is made once and keeps its printer.
    EXPECT_EQ(&f.BGLForm(), &f.BGLForm());
}

TEST_F(MainWindowTest, WritesAScreenshotOfEveryTab)
{
    TfrmMain& f = started();
    // The target directory is set at build time and made if needed.
    const QString dir = QStringLiteral(NORVEX_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    auto* pc = child<QTabWidget>("pcMain");
    for (int i = 0; i < pc->count(); ++i) {
        // Makes each tab current before grabbing, so each picture shows that tab.
        pc->setCurrentIndex(i);
        const QString file = dir + QLatin1Char('/') + pc->widget(i)->objectName() + QStringLiteral(".png");
        EXPECT_TRUE(f.grab().save(file)) << file.toStdString();
        // A saved file must not be empty.
        EXPECT_TRUE(QFileInfo(file).size() > 0);
    }
}

} // namespace
} // namespace norvex
