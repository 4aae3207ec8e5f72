// The tab "Kostenträger-Daten" on a started main window (a copy of the demo
// program directory, whose cost-bearer files are those of tests/fixtures/kt),
// offscreen: choosing and filtering tables, searching, the routing report and
// its menu, adding and deleting a cost bearer, the import of DAKOTA's
// acceptance offices and the health check. Pictures go into the screenshot
// directory.

#include "core/DataPacket.h"
#include "core/Table.h"
#include "main/costbearers/KTDaten.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/session/Settings.h"
#include "main/costbearers/ui/KTDatenPage.h"
#include "main/window/ui/MainWindow.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace norvex {
namespace {

// Each test runs a complete main window on a fresh copy of the demo directory in a temporary
// folder, with secrets kept in memory. Messages and questions are collected in lists, and the
// cost-bearer tab is shown before the test body begins.
class KTDatenPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_home = m_tmp.filePath(QStringLiteral("norvex"));
        // Working on a copy keeps saves away from the demo directory. rowsOfIK later reads the
        // saved files from this copy.
        testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR), m_home);
        m_form = std::make_unique<TfrmMain>(m_home, std::make_unique<TMemorySecretStore>());
        // Message boxes would block the offscreen run, so only their texts are kept in m_messages.
        m_form->SetMessageHandler([this](QMessageBox::Icon, const QString&, const QString& text) {
            m_messages << text;
        });
        m_form->resize(1280, 800);
        m_form->show();
        // Sending the posted startup event runs the window's start sequence right now instead of
        // at the next event loop pass, so Started() can be checked at once.
        QCoreApplication::sendPostedEvents(m_form.get(), TfrmMain::WM_STARTUP);
        ASSERT_TRUE(m_form->Session().Started());
        m_form->ShowTab(QStringLiteral("tsKTDaten"));
        page = m_form->findChild<TKTDatenPage*>(QStringLiteral("tsKTDaten"));
        ASSERT_NE(page, nullptr);
        // Questions are recorded and answered with m_answer, which is true unless a test changes
        // it.
        page->Ask = [this](const QString& q) {
            m_questions << q;
            return m_answer;
        };
    }

    template <typename T>
    T* control(const char* name)
    {
        T* c = m_form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    void action(const char* name) { m_form->findChild<QAction*>(QLatin1String(name))->trigger(); }

    // The table the page currently shows. It changes with the radio group and with the menu
    // entries.
    Table& shown() { return page->Daten()->GezeigteTabelle(); }
    QString memo() { return control<QPlainTextEdit>("memoIKResolve")->toPlainText(); }
    int gridRow() { return control<QTableView>("dbGridKT")->currentIndex().row(); }

    // Pending events are processed before grab(), so outstanding repaints reach the picture.
    void screenshot(const char* name)
    {
        const QString dir = QStringLiteral(NORVEX_SCREENSHOT_DIR);
        ASSERT_TRUE(QDir().mkpath(dir));
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_form->grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")));
    }

    // Counts the rows carrying the given K_IK in a file read from the master data folder on disk.
    // It checks what was saved rather than the page's tables, going through every physical row up
    // to totalRowCount.
    int rowsOfIK(const char* file, const QString& ik)
    {
        const auto t = datapacket::readFile(QDir(m_form->Session().Dirs().Stammdaten).filePath(QLatin1String(file)));
        int n = 0;
        for (int i = 0; i < t->totalRowCount(); ++i)
            n += t->physicalRow(i).text(QStringLiteral("K_IK")) == ik;
        return n;
    }

    QTemporaryDir m_tmp;
    QString m_home;
    std::unique_ptr<TfrmMain> m_form;
    TKTDatenPage* page = nullptr;
    QStringList m_messages;
    QStringList m_questions;
    bool m_answer = true;
};

TEST_F(KTDatenPageTest, FiltersSearchAndTheReport)
{
    // base stays bound to the cost-bearer table, while shown() follows the table on display later
    // in the test.
    Table& base = shown();
    EXPECT_EQ(page->Daten()->Gezeigt(), int(TKTDaten::Kostentraeger));
    EXPECT_TRUE(control<QWidget>("pnlKTDetail")->isVisible());
    EXPECT_TRUE(control<QWidget>("pnlAnDetail")->isVisible());
    EXPECT_FALSE(control<QWidget>("Button5")->isVisible());
    EXPECT_TRUE(control<QPushButton>("Button10")->isVisible());

    control<QCheckBox>("cbVerweisungen")->click();
    control<QCheckBox>("cbDatenEmpf")->click();
    // Each checkbox adds one condition to the filter text, joined with AND. The grid shows exactly
    // the rows the filter leaves.
    EXPECT_EQ(base.filterText(), QStringLiteral(" ISVERWEIS <> 'T' AND ISDATEN = 'T'"));
    EXPECT_EQ(control<QTableView>("dbGridKT")->model()->rowCount(), base.rowCount());
    control<QCheckBox>("cbDatenEmpf")->click();
    control<QCheckBox>("cbVerweisungen")->click();
    // Unchecking both boxes removes the filter altogether, not only its conditions.
    EXPECT_FALSE(base.isFiltered());

    // The short-name column selected, a lower-case search positions the grid.
    page->SelectColumn(2); // KT_KURZBEZ, the third field of the fixture's table
    ASSERT_EQ(base.schema().field(2).name, QStringLiteral("KT_KURZBEZ"));
    // Typing searches the selected column with each key, case-insensitively, after sorting by that
    // column. The grid row and the detail fields follow the row found.
    QTest::keyClicks(control<QLineEdit>("editSearch"), QStringLiteral("rechenzentrum z"));
    EXPECT_EQ(base.sortOrder(), QStringLiteral("KT_KURZBEZ"));
    EXPECT_EQ(base.text(QStringLiteral("K_IK")), QStringLiteral("663000022"));
    EXPECT_EQ(gridRow(), base.recNo());
    EXPECT_EQ(control<QLineEdit>("DBEditKTIK")->text(), QStringLiteral("663000022"));
    EXPECT_EQ(control<QLineEdit>("DBEditANS_ORT")->text(), QStringLiteral("Düsseldorf"));

    // F12: the report of the current row; the row stays.
    control<QLineEdit>("editSearch")->clear();
    // The search box is cleared first, otherwise the new text would be added to the old search.
    QTest::keyClicks(control<QLineEdit>("editSearch"), QStringLiteral("aok fiktiv nord k"));
    ASSERT_EQ(base.text(QStringLiteral("K_IK")), QStringLiteral("108000011"));
    EXPECT_TRUE(control<QLineEdit>("DBEditANS_ORT")->text().isEmpty()); // a card IK has no address
    action("actKTResolve");
    EXPECT_TRUE(memo().contains(QStringLiteral(" Kostenträger:   101000017")));
    EXPECT_EQ(base.text(QStringLiteral("K_IK")), QStringLiteral("108000011"));
    EXPECT_EQ(base.sortOrder(), QStringLiteral("KT_KURZBEZ"));
    screenshot("tsKTDaten");

    // The menu: the channel of the physical recipient, in the transfer table.
    control<QAction>("Popupy_3")->trigger();
    EXPECT_EQ(page->Daten()->Gezeigt(), int(TKTDaten::Transferdaten));
    EXPECT_TRUE(control<QWidget>("pnltransdetail")->isVisible());
    // The transfer table is positioned on the recipient's IK, and that IK is also written into the
    // search box.
    EXPECT_EQ(shown().text(QStringLiteral("K_IK")), QStringLiteral("663000011"));
    EXPECT_EQ(control<QLineEdit>("editSearch")->text(), QStringLiteral("663000011"));
    screenshot("tsKTDaten_Transferdaten");

    // The paper office's address, then the assignment table clears a filter.
    control<QAction>("Popupy_2")->trigger();
    EXPECT_EQ(page->Daten()->Gezeigt(), int(TKTDaten::Anschriften));
    EXPECT_EQ(shown().text(QStringLiteral("K_IK")), QStringLiteral("667000020"));
    EXPECT_TRUE(control<QWidget>("Button5")->isVisible());
    Table& z = page->Daten()->Tabelle(TKTDaten::Zuordnung);
    z.setFilterText(QStringLiteral("Z_ART = '03'"));
    z.setFiltered(true);
    // Showing the assignment table turns its filter off and hides the cost-bearer detail panel and
    // Button10.
    control<QRadioButton>("RadioGroup1_1")->click();
    EXPECT_FALSE(z.isFiltered());
    EXPECT_FALSE(control<QWidget>("pnlKTDetail")->isVisible());
    EXPECT_FALSE(control<QPushButton>("Button10")->isVisible());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(KTDatenPageTest, AddAndDeleteACostBearer)
{
    auto* search = control<QLineEdit>("editSearch");
    QAction* save = m_form->findChild<QAction*>(QStringLiteral("actKTSave"));
    // Saving stays disabled until a record is being added or edited.
    EXPECT_FALSE(save->isEnabled());

    search->setText(QStringLiteral("10900001"));
    // Eight digits make no valid IK, so adding only produces a message and asks nothing.
    action("actKTAdd");
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages.last(), QStringLiteral("Wert in der Sucheingabe \"10900001\" ist keine gültige IK"));

    search->setText(QStringLiteral("109000010"));
    QTest::keyClick(search, Qt::Key_Insert, Qt::ControlModifier); // save, then add
    // Exactly one question comes, and after the yes the page is inserting, with saving enabled.
    EXPECT_EQ(m_questions, QStringList{QStringLiteral("IK 109000010 hinzufügen?")});
    EXPECT_TRUE(save->isEnabled());
    // A new cost bearer starts with "neu" as its short name.
    EXPECT_EQ(control<QLineEdit>("DBEditKT_KURZBEZ")->text(), QStringLiteral("neu"));
    QTest::keyClicks(control<QLineEdit>("DBEditKT_NAME1"), QStringLiteral("Neue Kasse"));
    screenshot("tsKTDaten_Neu");
    action("actKTSave");
    EXPECT_FALSE(save->isEnabled());
    // One save writes a row for the new IK into each of the base, address and transfer files.
    EXPECT_EQ(rowsOfIK("KT_BASE.XML", QStringLiteral("109000010")), 1);
    EXPECT_EQ(rowsOfIK("KT_ANSCHRIFT.XML", QStringLiteral("109000010")), 1);
    EXPECT_EQ(rowsOfIK("KT_TRANSFER.XML", QStringLiteral("109000010")), 1);

    // Ctrl+Delete while the address table is shown does nothing.
    control<QRadioButton>("RadioGroup1_2")->click();
    QTest::keyClick(search, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(m_questions.size(), 1);

    control<QRadioButton>("RadioGroup1_0")->click();
    // Column 0 is selected so that the search positions the grid by IK.
    page->SelectColumn(0);
    search->setText(QStringLiteral("109000010"));
    ASSERT_EQ(shown().text(QStringLiteral("K_IK")), QStringLiteral("109000010"));
    QTest::keyClick(search, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(m_questions.last(), QStringLiteral("IK 109000010 löschen?"));
    // Deleting removes the IK from the base and transfer files. The only message is still the
    // earlier one about the invalid IK.
    EXPECT_EQ(rowsOfIK("KT_BASE.XML", QStringLiteral("109000010")), 0);
    EXPECT_EQ(rowsOfIK("KT_TRANSFER.XML", QStringLiteral("109000010")), 0);
    EXPECT_EQ(m_messages.size(), 1) << m_messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(KTDatenPageTest, CheckListJumpsToTheIK)
{
    // The check fills a list of findings, among them one that begins with IK 108000044.
    control<QPushButton>("btnKTPruefen")->click();
    auto* list = control<QListWidget>("lbKTPruefung");
    ASSERT_TRUE(list->isVisible());
    ASSERT_GT(list->count(), 0);
    QListWidgetItem* found = nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith(QStringLiteral("IK 108000044")))
            found = list->item(i);
    ASSERT_NE(found, nullptr);
    screenshot("tsKTDaten_Pruefen");
    // The double click is emitted as the list's signal, so no item position is needed.
    Q_EMIT list->itemDoubleClicked(found);
    EXPECT_EQ(page->Daten()->Gezeigt(), int(TKTDaten::Kostentraeger));
    EXPECT_EQ(shown().text(QStringLiteral("K_IK")), QStringLiteral("108000044"));
    EXPECT_EQ(control<QLineEdit>("editSearch")->text(), QStringLiteral("108000044"));
}

TEST_F(KTDatenPageTest, ImportOfTheAcceptanceOffices)
{
    const QString ini = m_tmp.filePath(QStringLiteral("annahme.ini"));
    // The import file has one section per office, written with CRLF line ends.
    testing::putFile(ini, "[1]\r\nIK=661000020\r\nEmail=zentral@das-fiktiv.example\r\nName=Zentral\r\n");
    TSettings values = m_form->Session().SettingsFile().Values();
    // The setting first points at a file that does not exist, which must give exactly one message.
    values.DAKOTA_ANN_FILE = m_tmp.filePath(QStringLiteral("fehlt.ini"));
    m_form->Session().SettingsFile().SaveSettings(values);
    // The action belongs to the DAKOTA group, enabled only with DAKOTA
    // activated; its button stands on the settings tab. The page's handler
    // is what it runs.
    auto* button = control<QToolButton>("btnDakotaReadAnnahme");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->defaultAction(), m_form->findChild<QAction*>(QStringLiteral("actDakotaReadAnnahme")));
    EXPECT_TRUE(control<QWidget>("tsEinstellungen")->isAncestorOf(button));
    // The page's handler takes the file name from the saved settings, which is why the values are
    // saved before each call.
    page->actDakotaReadAnnahmeExecute();
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages.last(), QStringLiteral("Datei ") + values.DAKOTA_ANN_FILE + QStringLiteral(" existiert nicht."));

    values.DAKOTA_ANN_FILE = ini;
    m_form->Session().SettingsFile().SaveSettings(values);
    page->actDakotaReadAnnahmeExecute();
    // A successful import adds no message; its end goes into the session log instead.
    EXPECT_EQ(m_messages.size(), 1) << m_messages.join(QLatin1Char('\n')).toStdString();
    const QStringList log = m_form->Session().LogLines();
    EXPECT_TRUE(log.last().endsWith(QStringLiteral(" Import Dakota-Annahmestellen: Import beendet.")));
    EXPECT_EQ(rowsOfIK("KT_TRANSFER.XML", QStringLiteral("663000011")), 2); // the "016" row is gone
}

} // namespace
} // namespace norvex
