// Data maintenance from the main window under the offscreen platform: the
// backup from the menu and at shutdown, the clean-up buttons of the settings
// tab, and the template clean-up on the tab "Verwaltung", each with a
// picture of what the user sees.

#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/session/Settings.h"
#include "main/window/ui/MainWindow.h"
#include "main/maintenance/ui/VorlagenPanel.h"
#include "main/maintenance/ui/WartungMenue.h"
#include "store/RechStore.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace norvex {
namespace {

class WartungTest : public ::testing::Test {
protected:
    // Each test starts from its own copy of the demo data, so tests can delete and rewrite files
    // freely and the demo tree stays as it is for later byte comparisons.
    void SetUp() override
    {
        // Without a valid temporary directory every path below would point nowhere, so the test
        // stops here instead of failing later in confusing ways.
        ASSERT_TRUE(m_tmp.isValid());
        home = m_tmp.filePath(QStringLiteral("norvex"));
        testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR), home);
        // The memory secret store keeps secrets inside the process for the length of the test.
        form = std::make_unique<TfrmMain>(home, std::make_unique<TMemorySecretStore>());
        // Message boxes are not shown; their texts are collected in messages, so tests can check
        // what the user would have read, and an empty list means no message appeared.
        form->SetMessageHandler(
            [this](QMessageBox::Icon, const QString&, const QString& text) { messages << text; });
        form->show();
        // Startup is delivered as a posted event; sending the posted events of that type runs it
        // at once, so the session is started before the assertion below and before any test body.
        QCoreApplication::sendPostedEvents(form.get(), TfrmMain::WM_STARTUP);
        ASSERT_TRUE(form->Session().Started());
        wartung = form->findChild<TWartungMenue*>(QStringLiteral("Wartung"));
        ASSERT_NE(wartung, nullptr);
        // Every question from the maintenance menu is recorded and answered yes; a test that needs
        // a refusal replaces this handler (see DatenBereinigenDeclinedChangesNothing).
        wartung->OnFrage = [this](const QString& text) {
            questions << text;
            return true;
        };
    }

    QString path(const QString& rel) const { return QDir(home).filePath(rel); }

    // A missing child is reported with its name as a non-fatal failure and null is returned;
    // EXPECT is used because ASSERT cannot return a value from a non-void function.
    template <typename T>
    T* child(const char* name)
    {
        T* c = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // Returns the item texts in list order; a missing widget yields an empty list instead of a
    // crash, because the loop checks l first.
    QStringList items(const char* list)
    {
        QStringList texts;
        auto* l = child<QListWidget>(list);
        for (int i = 0; l && i < l->count(); ++i)
            texts << l->item(i)->text();
        return texts;
    }

    // Drops the first nine characters of each log line so the remaining text can be compared
    // exactly with the expected messages.
    QStringList logTexts()
    {
        QStringList texts;
        for (const QString& line : form->Session().LogLines())
            texts << line.mid(9);
        return texts;
    }

    // Members are destroyed in reverse order, so form goes before m_tmp and the window is gone
    // before the temporary directory is removed.
    QTemporaryDir m_tmp;
    QString home;
    std::unique_ptr<TfrmMain> form;
    // Found through findChild, so it belongs to form; the fixture does not delete it.
    TWartungMenue* wartung = nullptr;
    QStringList messages;
    QStringList questions;
};

TEST_F(WartungTest, DatensicherungErstellenFromTheMenu)
{
    // A picture of the load panel while the files are being packed (the
    // backup lets window messages through after each progress report).
    QStringList seen;
    // With interval 0 the timer fires whenever the event loop runs, which during the backup
    // happens only when it lets window messages through, so each firing sees the label partway
    // through the run.
    QTimer watch;
    watch.setInterval(0);
    // form is the context object, so the connection ends if the window is destroyed first.
    QObject::connect(&watch, &QTimer::timeout, form.get(), [&] {
        const QString text = child<QLabel>("lblProgress")->text();
        if (text.startsWith(QStringLiteral("Datensicherung Dateien: 0001")) && seen.isEmpty()) {
            seen << text;
            EXPECT_EQ(form->ViewMode(), TfrmMain::TViewMode::Busy);
            EXPECT_TRUE(form->Busy());
            testing::screenshot(*form, QStringLiteral("Datensicherung_laeuft"));
        }
    });
    watch.start();
    // trigger runs the whole backup before returning, so the timer can be stopped and the results
    // checked right afterwards.
    form->Action(QStringLiteral("actDatensicherungCreate"))->trigger();
    watch.stop();
    EXPECT_EQ(seen.size(), 1);
    const QStringList zips = QDir(path(QStringLiteral("Datensicherung"))).entryList({QStringLiteral("*.zip")});
    ASSERT_EQ(zips.size(), 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    const QStringList log = logTexts();
    EXPECT_TRUE(log.contains(QStringLiteral("Init Rechnungen speichern ... ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Datensicherung fertig.")));
    // The finish line names the archive by its absolute path, built here from the single zip found
    // above.
    EXPECT_TRUE(log.contains(QStringLiteral("Datensicherung beendet ")
                             + QFileInfo(path(QStringLiteral("Datensicherung/")) + zips[0]).absoluteFilePath()));
    EXPECT_EQ(form->ViewMode(), TfrmMain::TViewMode::Normal);
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(form->Action(QStringLiteral("actDatensicherungCreate"))->isEnabled());
    EXPECT_EQ(child<QLabel>("lblProgress")->text(), QStringLiteral("Datensicherung fertig."));
}

TEST_F(WartungTest, AFailingBackupIsShownAndTheWindowReturnsToNormal)
{
    // A plain file where the backup directory should be stops the directory from being created;
    // the failure must arrive as exactly one message and leave the window normal and not busy.
    testing::putFile(path(QStringLiteral("Datensicherung")), "eine Datei, kein Ordner");
    form->Action(QStringLiteral("actDatensicherungCreate"))->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Datensicherung: Verzeichnis %1 kann nicht angelegt werden.")
                               .arg(path(QStringLiteral("Datensicherung"))));
    EXPECT_EQ(form->ViewMode(), TfrmMain::TViewMode::Normal);
    EXPECT_FALSE(form->Busy());
}

TEST_F(WartungTest, ShutdownWithSikAutoWritesABackupBeforeTheLogFile)
{
    TSettings edited = form->Session().Settings();
    edited.SIK_AUTO = true;
    form->Session().SettingsFile().SaveSettings(edited);
    form->close();
    // close only posts the shutdown; sending the WM_SHUTDOWN events runs it synchronously here.
    QCoreApplication::sendPostedEvents(form.get(), TfrmMain::WM_SHUTDOWN);
    EXPECT_TRUE(form->CanClose());
    EXPECT_EQ(QDir(path(QStringLiteral("Datensicherung"))).entryList({QStringLiteral("*.zip")}).size(), 1);
    const QStringList log = logTexts();
    // The order checks need the backup line to exist; the backup must come after saving the data
    // and before writing the protocol (the log text is spelled as the code writes it).
    const qsizetype backup = log.indexOf(QStringLiteral("Init Datensicherung ..."));
    ASSERT_GE(backup, 0);
    EXPECT_GT(log.indexOf(QStringLiteral("Init Protkoll schreiben ...")), backup);
    EXPECT_GT(backup, log.indexOf(QStringLiteral("Init Daten speichern ...")));
}

TEST_F(WartungTest, ArchivBereinigenFromTheSettingsTab)
{
    // An archive file that no invoice row refers to, so the clean-up treats it as a file to
    // delete.
    testing::putFile(path(QStringLiteral("ArchivR/OHNE-ZEILE.XML")), "<r/>");
    auto* button = child<QToolButton>("btnDatenCleanup2");
    ASSERT_NE(button, nullptr);
    // The settings tab is shown only for the screenshot; the button is clicked directly.
    form->ShowTab(QStringLiteral("tsEinstellungen"));
    testing::screenshot(*form, QStringLiteral("Einstellungen_Datensicherung"));
    QTest::mouseClick(button, Qt::LeftButton);
    // One file to delete while the demo's invoice table is empty: more files
    // than rows, so the clean-up asks once more before it deletes.
    ASSERT_EQ(questions.size(), 2);
    EXPECT_TRUE(questions.at(1).startsWith(QStringLiteral("Achtung: Es würden mehr Dateien gelöscht"))) << questions.at(1).toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("ArchivR/OHNE-ZEILE.XML"))));
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Prozess: 1 Rechnungs-Dateien gelöscht")));
    // After the clean-up the window has switched to the process tab and shows the result there.
    EXPECT_EQ(child<QTabWidget>("pcMain")->currentWidget()->objectName(), QStringLiteral("tsProzess"));
    EXPECT_EQ(child<QLabel>("lblProzessProgress")->text(), QStringLiteral("Dateien-Bereinigung beendet."));
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(button->isEnabled());
    testing::screenshot(*form, QStringLiteral("Verarbeitung_Archiv_bereinigt"));
}

TEST_F(WartungTest, DatenBereinigenDeclinedChangesNothing)
{
    // Refusing the first question must end the clean-up: no further question, no tab change, not
    // busy.
    wartung->OnFrage = [this](const QString& text) {
        questions << text;
        return false;
    };
    form->ShowTab(QStringLiteral("tsEinstellungen"));
    QTest::mouseClick(child<QToolButton>("btnDatenCleanup"), Qt::LeftButton);
    EXPECT_EQ(questions, QStringList{QStringLiteral("Daten (Rechnungen und Aufträge) älter als 200 Tage löschen?")});
    EXPECT_EQ(child<QTabWidget>("pcMain")->currentWidget()->objectName(), QStringLiteral("tsEinstellungen"));
    EXPECT_FALSE(form->Busy());
}

TEST_F(WartungTest, VorlagenBereinigungOnTheVerwaltungTab)
{
    // One invoice of ten days ago, whose file then goes missing, and one of
    // today.
    TRechStore& archive = form->Session().Archive();
    archive.ArchiveExternalFile(path(QStringLiteral("import/R2024-0001.xml")), QStringLiteral("R2024-0001"), 1.0,
                                dates::today());
    archive.ArchiveExternalFile(path(QStringLiteral("import/R2024-0002.xml")), QStringLiteral("R2024-0002"), 1.0,
                                dates::today() - 10);
    // Deleting the archived copy of the older invoice is what produces the "Fehler" line checked
    // below.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("ArchivR/R2024-0002.xml"))));

    form->ShowTab(QStringLiteral("tsverwaltung"));
    auto* panel = form->findChild<TVorlagenPanel*>();
    ASSERT_NE(panel, nullptr);
    QStringList asked;
    // The template panel asks its own questions through its own handler, separate from the menu
    // handler set in SetUp.
    panel->OnFrage = [&](const QString& text) {
        asked << text;
        return true;
    };
    auto* durchfuehren = child<QPushButton>("btnAdressenBereinigen");
    // The button that carries out the clean-up stays hidden until a preparation has run.
    EXPECT_TRUE(durchfuehren->isHidden());
    testing::screenshot(*form, QStringLiteral("Verwaltung_Bereinigung_leer"));

    child<QSpinBox>("SpinEdit1")->setValue(30);
    QTest::mouseClick(child<QPushButton>("btnBereinigungVorbereiten"), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(items("zubereinigen").size(), 2);
    EXPECT_TRUE(items("vorlagen").contains(QStringLiteral("-> Fehler: ")
                                           + QDir::toNativeSeparators(QStringLiteral("ArchivR/R2024-0002.xml"))));
    EXPECT_EQ(items("adressen").last(), QStringLiteral("-> durchsucht: 4 eindeutig: 2"));
    EXPECT_FALSE(durchfuehren->isHidden());
    EXPECT_FALSE(child<QPushButton>("btnVorlagenBereinigen")->isHidden());

    // Carrying out the clean-up first saves the addresses, which is reported as the only message,
    // and then shows the list of deleted addresses.
    QTest::mouseClick(durchfuehren, Qt::LeftButton);
    EXPECT_FALSE(child<QListWidget>("deladr")->isHidden());
    EXPECT_EQ(items("deladr").last(), QStringLiteral("-> gelöscht: 3 von: 5 Bestand:2"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Adressen erfolgreich gesichert!")});
    testing::screenshot(*form, QStringLiteral("Verwaltung_Bereinigung_durchgefuehrt"));

    // Restoring from that saved copy must bring Adressen.xml back byte for byte to the demo
    // version, since the fixture copied it unchanged.
    QTest::mouseClick(child<QPushButton>("btnAdressenZurueck"), Qt::LeftButton);
    EXPECT_EQ(messages.last(), QStringLiteral("Adressen erfolgreich restauriert!"));
    EXPECT_EQ(testing::fileBytes(path(QStringLiteral("Stammdaten/Adressen.xml"))),
              testing::fileBytes(QStringLiteral(NORVEX_DEMO_DIR "/Stammdaten/Adressen.xml")));
}

} // namespace
} // namespace norvex
