// The maintenance windows of the master data under the offscreen platform,
// on a copy of the demo's master data: their controls, editing through the
// grids, "markierte löschen", the template filter and what closing does;
// and the tab "Verwaltung" that opens them. Each window writes a picture of
// itself into the screenshot directory.

#include "core/Table.h"
#include "entry/Verwaltung.h"
#include "entry/ui/FrmAdressen.h"
#include "entry/ui/FrmTarife.h"
#include "entry/ui/FrmVersicherte.h"
#include "main/session/SecretStore.h"
#include "main/window/ui/MainWindow.h"
#include "main/maintenance/ui/VerwaltungPage.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace norvex {
namespace {

using testing::fileBytes;

using testing::screenshot;

// The header texts of a grid's columns, left to right, as the model reports them.
QStringList titles(QTableView* grid)
{
    QStringList list;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        list << grid->model()->headerData(c, Qt::Horizontal).toString();
    return list;
}

// The texts of a grid's column, top to bottom.
QStringList column(QTableView* grid, int c)
{
    QStringList list;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        list << grid->model()->index(r, c).data().toString();
    return list;
}

// Fixture on a temporary copy of the demo's master data. dm is declared after m_tmp, so it is
// built with the directory's path, but before SetUp copies the files; each test therefore opens
// its tables (OpenTarife, OpenAdressen, OpenVersicherte) first.
class VerwaltungWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR "/Stammdaten"), m_tmp.path());
    }

    // Finds a named child of type T. A missing child is a non-fatal failure that names it and
    // returns null; callers use the result directly.
    template <typename T>
    T* child(QWidget& w, const char* name)
    {
        T* c = w.findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // Answers every question of the window with `yes` and keeps it.
    void answer(TVerwaltungsFenster& w, bool yes)
    {
        // Each question is recorded and answered with `yes`; errors are recorded only, so tests
        // check them afterwards through m_errors.
        w.Ask = [this, yes](const QString& text) {
            m_questions << text;
            return yes;
        };
        w.ShowError = [this](const QString& text) { m_errors << text; };
    }

    // Path of a master data file inside the temporary copy.
    QString file(const char* name) const { return m_tmp.filePath(QLatin1String(name)); }

    QTemporaryDir m_tmp;
    TdmVerwaltung dm{m_tmp.path()};
    QStringList m_questions;
    QStringList m_errors;
};

TEST_F(VerwaltungWindowsTest, TarifeShowsTariffsAndPositionsAndWritesThemOnClosing)
{
    dm.OpenTarife();
    TfrmTarife w(dm);
    answer(w, true);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Verwaltung: Tarife"));
    auto* tarif = child<QTableView>(w, "dbgTarif");
    auto* details = child<QTableView>(w, "dbgTarifdetail");
    child<QWidget>(w, "navTarif");
    child<QWidget>(w, "navTarifdetail");
    EXPECT_EQ(titles(tarif), QStringList({QStringLiteral("Tarif")}));
    EXPECT_EQ(titles(details), QStringList({"Bezeichnung", "TarifNum", "PosNum", "EPreis", "Art", "Ust",
                                            "% Abschlag", "gilt ab Km"}));
    // Tariffs by name; the positions of the current one by kind, then number.
    EXPECT_EQ(column(tarif, 0), QStringList({"Krankenfahrt Taxi Land (ab 50 km)", "Krankenfahrt Taxi Stadt",
                                             "Mietwagen Rollstuhl"}));
    // The label follows the current tariff, the first by name.
    EXPECT_EQ(child<QLabel>(w, "lblTarifbez")->text(), QStringLiteral("Krankenfahrt Taxi Land (ab 50 km)"));
    // Column 4 is "Art": within a tariff, positions are ordered by kind first.
    EXPECT_EQ(column(details, 4), QStringList({"K", "K", "P", "T", "X"}));
    // Labels lblArt1 to lblArt5 show ArtErklaerung entries 0 to 4; for example, lblArt3 shows
    // entry 2.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(child<QLabel>(w, QStringLiteral("lblArt%1").arg(i).toLatin1().constData())->text(),
                  TdmVerwaltung::ArtErklaerung()[i - 1]);

    // Another tariff shows its positions.
    tarif->setCurrentIndex(tarif->model()->index(1, 0));
    // Selecting row 1 switches the label and the position grid, which then holds that tariff's 6
    // positions.
    EXPECT_EQ(child<QLabel>(w, "lblTarifbez")->text(), QStringLiteral("Krankenfahrt Taxi Stadt"));
    EXPECT_EQ(details->model()->rowCount(), 6);
    screenshot(w, QStringLiteral("frmTarife"));

    // A click on a title orders by that column.
    details->horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(column(details, 2), QStringList({"610001", "610002", "610005", "610007", "610009", "610099"}));

    // The price typed with a decimal comma is kept in cents.
    EXPECT_TRUE(details->model()->setData(details->model()->index(0, 3), QStringLiteral("12,50")));
    EXPECT_EQ(details->model()->index(0, 3).data().toString(), QStringLiteral("€ 12,50 "));
    // A second comma is rejected: setData returns false and exactly one error reaches ShowError.
    EXPECT_FALSE(details->model()->setData(details->model()->index(0, 3), QStringLiteral("12,5,0")));
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(m_errors[0].contains(QStringLiteral("ist kein gültiger Ausdruck für die Währung.")));

    // The kind is chosen from its list; the navigator's post takes it.
    QApplication::setActiveWindow(&w);
    details->setCurrentIndex(details->model()->index(1, 4));
    details->edit(details->currentIndex());
    auto* kinds = details->findChild<QComboBox*>(QStringLiteral("cbArt"));
    ASSERT_NE(kinds, nullptr);
    EXPECT_EQ(kinds->count(), 6);
    kinds->setFocus();
    kinds->setCurrentText(QStringLiteral("S"));
    // Posting through the navigator commits the kind chosen in the open editor to row 1.
    QTest::mouseClick(child<QWidget>(w, "navTarifdetail")->findChild<QToolButton*>(QStringLiteral("btnPost")),
                      Qt::LeftButton);
    EXPECT_EQ(details->model()->index(1, 4).data().toString(), QStringLiteral("S"));

    // Closing writes the tables: a fresh TdmVerwaltung on the same directory reads back the price
    // of 1250 cents.
    w.reject();
    EXPECT_FALSE(w.isVisible());
    TdmVerwaltung saved(m_tmp.path());
    saved.OpenTarife();
    ASSERT_TRUE(saved.cdsTarif().locate(stamm::Tarifbez, {QStringLiteral("Krankenfahrt Taxi Stadt")}));
    ASSERT_TRUE(saved.Tarifdetails()->locate(stamm::PosNum, {QStringLiteral("610001")}));
    EXPECT_EQ(saved.Tarifdetails()->asInt(stamm::EPreis), 1250);
}

// A tariff inserted and left without a name keeps the window open with the
// message; "Abbrechen" right after inserting takes the empty row away.
TEST_F(VerwaltungWindowsTest, TarifeNavigatorInsertCancelAndRequiredName)
{
    dm.OpenTarife();
    TfrmTarife w(dm);
    answer(w, true);
    w.show();
    auto* nav = child<QWidget>(w, "navTarif");
    auto* tarif = child<QTableView>(w, "dbgTarif");
    QTest::mouseClick(nav->findChild<QToolButton*>(QStringLiteral("btnInsert")), Qt::LeftButton);
    // Insert adds an empty fourth row; Cancel right after takes it away again.
    EXPECT_EQ(tarif->model()->rowCount(), 4);
    QTest::mouseClick(nav->findChild<QToolButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    EXPECT_EQ(tarif->model()->rowCount(), 3);

    QTest::mouseClick(nav->findChild<QToolButton*>(QStringLiteral("btnInsert")), Qt::LeftButton);
    // Posting a tariff without a name fails, and the window then refuses to close; the one error
    // names the required field.
    QTest::mouseClick(nav->findChild<QToolButton*>(QStringLiteral("btnPost")), Qt::LeftButton);
    w.reject();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(m_errors, QStringList({QStringLiteral("Feld 'Tarifbez' muss einen Wert haben.")}));

    // Deleting the unnamed row asks first (answered yes here), after which closing succeeds.
    QTest::mouseClick(nav->findChild<QToolButton*>(QStringLiteral("btnDelete")), Qt::LeftButton);
    EXPECT_EQ(m_questions.last(), QStringLiteral("Datensatz löschen?"));
    w.reject();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(VerwaltungWindowsTest, AdressenMarkierteLoeschenAndFilter)
{
    dm.OpenAdressen();
    TfrmAdressen w(dm);
    answer(w, true);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Adressen"));
    EXPECT_EQ(child<QLabel>(w, "lblAdressen")->text(), QStringLiteral("gespeicherte Adressen"));
    auto* grid = child<QTableView>(w, "dbgAdressen");
    EXPECT_EQ(titles(grid), QStringList({"plz", "ort", "strasse", "info"}));
    // The demo copy holds five addresses.
    EXPECT_EQ(child<QLabel>(w, "lblAnzahl")->text(), QStringLiteral("5 Adressen"));
    screenshot(w, QStringLiteral("frmAdressen"));

    // The filter ignores case: "MUSTER" matches the two rows with "Musterstadt".
    QTest::keyClicks(child<QLineEdit>(w, "editFilter"), QStringLiteral("MUSTER"));
    EXPECT_EQ(column(grid, 1), QStringList({"Musterstadt", "Musterstadt"}));
    EXPECT_EQ(child<QLabel>(w, "lblAnzahl")->text(), QStringLiteral("2 Adressen"));

    grid->selectAll();
    QTest::mouseClick(child<QPushButton>(w, "btnMarkierteLoeschen"), Qt::LeftButton);
    // The question states how many rows are selected and breaks the line before "wirklich".
    EXPECT_EQ(m_questions, QStringList({QStringLiteral("Sollen 2 markierte Adressen \nwirklich gelöscht werden?")}));
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_TRUE(grid->selectionModel()->selectedRows().isEmpty());
    // Written at once.
    EXPECT_FALSE(fileBytes(file("Adressen.xml")).contains("Musterstadt"));

    // Closing removes the filter: 5 − 2 = 3 addresses remain in the table.
    w.reject();
    EXPECT_FALSE(dm.cdsAdressen().isFiltered());
    EXPECT_EQ(dm.cdsAdressen().rowCount(), 3);
}

TEST_F(VerwaltungWindowsTest, VersichertePflegeFiltersBySurname)
{
    dm.OpenVersicherte();
    // With false the window is for maintenance: navigator and delete button shown, grid editable,
    // no OK or Abbruch.
    TfrmVersicherte w(dm, false);
    // Every question is answered No here.
    answer(w, false);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Vorlagen: Versicherte"));
    auto* grid = child<QTableView>(w, "dbgVersicherte");
    EXPECT_EQ(titles(grid).first(), QStringLiteral("Nachname"));
    EXPECT_EQ(titles(grid).last(), QStringLiteral("Info"));
    // 18 columns, "Nachname" first and "Info" last.
    EXPECT_EQ(titles(grid).size(), 18);
    EXPECT_TRUE(child<QWidget>(w, "navVersicherte")->isVisibleTo(&w));
    EXPECT_FALSE(child<QWidget>(w, "btnOK")->isVisibleTo(&w));
    EXPECT_FALSE(child<QWidget>(w, "btnAbbruch")->isVisibleTo(&w));
    EXPECT_NE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The count label stays hidden while no filter is set.
    EXPECT_FALSE(child<QLabel>(w, "lblAnzahl")->isVisibleTo(&w));

    // "mei" matches "Meier" and "MEISTER" regardless of case; the names are sorted before
    // comparing because the grid's order is not asserted.
    QTest::keyClicks(child<QLineEdit>(w, "editFilter"), QStringLiteral("mei"));
    QStringList names = column(grid, 0);
    names.sort(Qt::CaseInsensitive);
    EXPECT_EQ(names, QStringList({"Meier", "MEISTER"}));
    EXPECT_TRUE(child<QLabel>(w, "lblAnzahl")->isVisibleTo(&w));
    EXPECT_EQ(child<QLabel>(w, "lblAnzahl")->text(), QStringLiteral("2 gefunden"));
    screenshot(w, QStringLiteral("frmVersicherte"));

    grid->selectAll();
    QTest::mouseClick(child<QPushButton>(w, "btnMarkierteLoeschen"), Qt::LeftButton);
    EXPECT_EQ(m_questions,
              QStringList({QStringLiteral("Sollen 2 markierte Versichertenvorlagen \nwirklich gelöscht werden?")}));
    // With No as the answer, both filtered rows remain.
    EXPECT_EQ(grid->model()->rowCount(), 2); // answered No

    child<QLineEdit>(w, "editFilter")->clear();
    QTest::keyClick(child<QLineEdit>(w, "editFilter"), Qt::Key_Backspace);
    EXPECT_FALSE(child<QLabel>(w, "lblAnzahl")->isVisibleTo(&w));
    // With the filter empty again, all 5 templates show and the count label hides.
    EXPECT_EQ(grid->model()->rowCount(), 5);
}

// Selection mode: OK takes the current template and leaves it current; on
// an empty filtered view OK becomes abort.
TEST_F(VerwaltungWindowsTest, VersichertenAuswahl)
{
    dm.OpenVersicherte();
    {
        // With true the window selects: navigator and delete button hidden, grid read-only, OK
        // labelled for taking over the choice.
        TfrmVersicherte w(dm, true);
        answer(w, true);
        w.show();
        EXPECT_FALSE(child<QWidget>(w, "navVersicherte")->isVisibleTo(&w));
        EXPECT_FALSE(child<QWidget>(w, "btnMarkierteLoeschen")->isVisibleTo(&w));
        EXPECT_EQ(child<QPushButton>(w, "btnOK")->text(), QStringLiteral("Auswahl in Verordnung übernehmen"));
        EXPECT_EQ(child<QTableView>(w, "dbgVersicherte")->editTriggers(), QAbstractItemView::NoEditTriggers);
        // "schä" leaves "Schäfer"; after OK the filter is removed but Schäfer stays the current
        // row.
        w.SetFilter(QStringLiteral("schä"));
        screenshot(w, QStringLiteral("frmVersicherte_Auswahl"));
        QTest::mouseClick(child<QPushButton>(w, "btnOK"), Qt::LeftButton);
        EXPECT_EQ(w.result(), QDialog::Accepted);
        EXPECT_FALSE(dm.cdsVersicherte().isFiltered());
        EXPECT_EQ(dm.cdsVersicherte().text(stamm::Nachname), QStringLiteral("Schäfer"));
    }
    {
        // No answers are set here: "zz" matches nothing, so OK rejects instead of accepting.
        TfrmVersicherte w(dm, true);
        w.show();
        w.SetFilter(QStringLiteral("zz"));
        QTest::mouseClick(child<QPushButton>(w, "btnOK"), Qt::LeftButton);
        EXPECT_EQ(w.result(), QDialog::Rejected);
    }
}

// The tab "Verwaltung" opens each window modally and releases it; a broken
// file is reported by name and no window opens.
TEST(VerwaltungPageTest, ButtonsOpenTheWindowsModallyAndReleaseThem)
{
    QTemporaryDir tmp;
    const QString home = tmp.filePath(QStringLiteral("norvex"));
    testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR), home);
    TfrmMain main(home, std::make_unique<TMemorySecretStore>());
    QStringList messages;
    main.SetMessageHandler([&](QMessageBox::Icon, const QString&, const QString& text) { messages << text; });
    auto* page = main.findChild<TVerwaltungPage*>(QStringLiteral("tsverwaltung"));
    ASSERT_NE(page, nullptr);
    QStringList shown;
    // Each opened dialog is handed to this callback. The zero-delay timer fires only once the
    // dialog's own event loop runs, so the dialog is modal and visible there; reject() then ends
    // it.
    page->OnWindow = [&](QDialog& w) {
        QTimer::singleShot(0, [&] {
            shown << w.objectName() + QStringLiteral(" ") + QString::number(w.isModal() && w.isVisible());
            w.reject();
        });
    };
    for (const char* name : {"btnTarife", "btnAdressen", "btnVersicherte"})
        QTest::mouseClick(page->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    // "1" after each name means the dialog was both modal and visible when the timer fired.
    EXPECT_EQ(shown, QStringList({"frmTarife 1", "frmAdressen 1", "frmVersicherte 1"}));
    // After closing, no tariff or template window remains as a child of the main window.
    EXPECT_TRUE(main.findChildren<QDialog*>(QStringLiteral("frmTarife")).isEmpty());
    EXPECT_TRUE(main.findChildren<QDialog*>(QStringLiteral("frmVersicherte")).isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(main.findChild<QLabel*>(QStringLiteral("statusPanel3"))->text().startsWith(QStringLiteral("Vorlagen geladen: ")));
    main.show();
    main.ShowTab(QStringLiteral("tsverwaltung"));
    screenshot(main, QStringLiteral("tsverwaltung_buttons"));

    // A second window on the same home; the tariff file is overwritten with unfinished XML after
    // it is built, so the failure shows on the click.
    TfrmMain broken(home, std::make_unique<TMemorySecretStore>());
    broken.SetMessageHandler([&](QMessageBox::Icon, const QString&, const QString& text) { messages << text; });
    testing::putFile(home + QStringLiteral("/Stammdaten/tarife.xml"), "<Tarife><Tarif>");
    shown.clear();
    auto* brokenPage = broken.findChild<TVerwaltungPage*>(QStringLiteral("tsverwaltung"));
    // Reuses the first page's callback; since no window opens, it is never called and shown stays
    // empty.
    brokenPage->OnWindow = page->OnWindow;
    QTest::mouseClick(brokenPage->findChild<QPushButton*>(QStringLiteral("btnTarife")), Qt::LeftButton);
    EXPECT_TRUE(shown.isEmpty());
    ASSERT_EQ(messages.size(), 1);
    // The one message names the broken file.
    EXPECT_TRUE(messages[0].contains(QStringLiteral("tarife.xml"))) << messages[0].toStdString();
}

} // namespace
} // namespace norvex
