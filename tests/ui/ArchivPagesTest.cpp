// The tabs "Archiv Rechnung" and "Archiv Aufträge" in the main window under
// the offscreen platform, on a copy of the demo program directory with an
// invoice archive and an order store of its own: the column set-up, the
// filter controls, marking and the status change, the list print as PDF,
// the jumps between invoices and orders through the shared menu, and an
// archive without R_STATUS. Screenshots of both tabs.

#include "core/Table.h"
#include "entry/ui/DbGrid.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/archive/ui/ArchivAuftraegePage.h"
#include "main/archive/ui/ArchivRechnungPage.h"
#include "main/common/ui/KorbListe.h"
#include "main/window/ui/MainWindow.h"
#include "main/common/ui/PopupX.h"
#include "store/RechStore.h"
#include "support/ArchivFixture.h"
#include "support/RecordingEditor.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace norvex {
namespace {

// Drives the invoice and order archive tabs of the main window through their own widgets, as a
// user would, on a per-test copy of the demo directory. SetUp copies the demo tree, and started()
// then writes the archives, builds the window and gives it its start-up event. The helpers find
// widgets by object name, read grid titles and R_IDs, mark rows, set the March filter and trigger
// entries of the shared popup menu. Every helper goes through m_form, so started() must run before
// any of them.
const QString kDemo = QStringLiteral(NORVEX_DEMO_DIR);

class ArchivPagesTest : public ::testing::Test {
protected:
    // Each test works on its own copy of the demo tree, so status changes and written files never
    // reach the shared demo directory.
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_home = m_tmp.filePath(QStringLiteral("norvex"));
        testing::copyTree(kDemo, m_home);
    }

    // mitStatus goes to schreibeArchive; false writes an invoice archive without R_STATUS, which
    // the last test needs.
    TfrmMain& started(bool mitStatus = true)
    {
        testing::schreibeArchive(m_home, mitStatus);
        m_form = std::make_unique<TfrmMain>(m_home, std::make_unique<TMemorySecretStore>());
        // Messages are collected instead of shown, so a test can compare their exact text.
        m_form->SetMessageHandler([this](QMessageBox::Icon, const QString&, const QString& text) {
            m_messages << text;
        });
        m_form->SetRechnungEditor(&m_editor);
        // Every question is answered Yes, so a status change goes through and its question can be
        // compared afterwards.
        m_form->ArchivRechnung().SetFrageHandler([this](const QString& text) {
            m_questions << text;
            return QMessageBox::Yes;
        });
        m_form->show();
        QApplication::setActiveWindow(m_form.get());
        // Delivers the posted start-up event at once rather than waiting for an event loop, so the
        // tabs are set up before the test touches them.
        QCoreApplication::sendPostedEvents(m_form.get(), TfrmMain::WM_STARTUP);
        return *m_form;
    }

    // A widget missing under that object name fails the test with its name and yields nullptr.
    template <typename T>
    T* child(const char* name)
    {
        T* c = m_form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // The current page is identified by its object name, such as "tsArchivDtaus".
    QString currentTab() { return child<QTabWidget>("pcMain")->currentWidget()->objectName(); }
    TDbGrid* rechnungen() { return child<TDbGrid>("dbGridRechnungen"); }
    TDbGrid* auftraege() { return child<TDbGrid>("dbGridAuftraege"); }

    QStringList titles(TDbGrid* grid)
    {
        QStringList t;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            t << grid->model()->headerData(c, Qt::Horizontal).toString();
        return t;
    }
    // The R_IDs the grid shows, top to bottom.
    QList<qint64> ids(TDbGrid* grid)
    {
        QList<qint64> out;
        // The R_ID column is looked up by field name, so this works whatever the column order and
        // whatever the visible title ("lfdNr.").
        const int c = FindColumn(*grid, QStringLiteral("R_ID"));
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out << grid->model()->index(r, c).data().toLongLong();
        return out;
    }
    void mark(TDbGrid* grid, const QList<int>& rows)
    {
        // The old selection is cleared first so that only the given rows end up marked; selecting
        // column 0 with the Rows flag marks the whole row.
        grid->selectionModel()->clearSelection();
        for (int r : rows)
            grid->selectionModel()->select(grid->model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void viaPopupX(QWidget* control, const char* actionName)
    {
        // The menu is prepared for the given control before its entry is looked up, so the entry's
        // visibility and enabled state are those that control would show.
        m_form->PopupX().Vorbereiten(control);
        QAction* entry = m_form->PopupX().findChild<QAction*>(QStringLiteral("popupX_") + QLatin1String(actionName));
        ASSERT_NE(entry, nullptr) << actionName;
        // A hidden or disabled entry stops the test here, because trigger() would otherwise still
        // run its action.
        ASSERT_TRUE(entry->isVisible() && entry->isEnabled()) << actionName;
        entry->trigger();
    }
    void filterMaerz(const char* radio)
    {
        // Checking "Filtern" first shows the filter panel; the range is 1 to 31 March 2024, and
        // the radio button chooses the status filter.
        child<QCheckBox>("cbFiltern")->setChecked(true);
        child<QDateEdit>("rarchiv_ab")->setDate(QDate(2024, 3, 1));
        child<QDateEdit>("rarchiv_bis")->setDate(QDate(2024, 3, 31));
        child<QRadioButton>(radio)->setChecked(true);
    }

    QTemporaryDir m_tmp;
    QString m_home;
    std::unique_ptr<TfrmMain> m_form;
    testing::RecordingEditor m_editor;
    QStringList m_messages, m_questions;
};

TEST_F(ArchivPagesTest, InvoiceArchiveFiltersSearchesMarksAndSetsTheStatus)
{
    TfrmMain& f = started();
    f.ShowTab(QStringLiteral("tsArchivRechnung"));
    TDbGrid* grid = rechnungen();
    EXPECT_EQ(titles(grid), (QStringList{QStringLiteral("lfdNr."), QStringLiteral("Nummer"), QStringLiteral("Datum"),
                                         QStringLiteral("Betrag"), QStringLiteral("Datei"), QStringLiteral("ID"),
                                         QStringLiteral("Status")}));
    // The widths, widened for the grid's font; no title is cut.
    const QFontMetrics fm = grid->horizontalHeader()->fontMetrics();
    const auto width = [&](const char* field) { return grid->columnWidth(FindColumn(*grid, QLatin1String(field))); };
    // Both widths come from their design widths 200 and 98 scaled by the same factor for the font,
    // so their ratio must stay within 3 percent of 200/98.
    EXPECT_NEAR(double(width("R_FILENAME")) / width("R_NUMMER"), 200.0 / 98, 0.03);
    EXPECT_EQ(width("R_FILENAME"), width("R_HANDLE"));
    EXPECT_GT(width("R_ID"), fm.horizontalAdvance(QStringLiteral("lfdNr.")));
    EXPECT_GT(width("R_DATUM"), fm.horizontalAdvance(QStringLiteral("01.03.2024")));
    const int betrag = FindColumn(*grid, QStringLiteral("R_BETRAG"));
    EXPECT_EQ(grid->model()->index(2, betrag).data().toString(), QStringLiteral("1234,50"));
    // With the "#.00" format, 0.50 has no leading zero and shows as ",50".
    EXPECT_EQ(grid->model()->index(3, betrag).data().toString(), QStringLiteral(",50")); // "#.00"
    EXPECT_EQ(grid->model()->index(3, betrag).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
              int(Qt::AlignRight));
    EXPECT_EQ(grid->model()->headerData(betrag, Qt::Horizontal, Qt::TextAlignmentRole).toInt()
                  & Qt::AlignHorizontal_Mask,
              int(Qt::AlignRight));
    EXPECT_TRUE(f.PopupX().RechnungStatus()->isEnabled());
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);

    // The filter panel shows with "Filtern"; March with "nur offen".
    EXPECT_FALSE(child<QWidget>("pnlFilter")->isVisible());
    filterMaerz("rbNurOffen");
    EXPECT_TRUE(child<QWidget>("pnlFilter")->isVisible());
    // Open invoices of March only; the done ones and those outside March are left out.
    EXPECT_EQ(ids(grid), (QList<qint64>{2, 3, 5}));

    // Every key release in the search field searches.
    QTest::keyClicks(child<QLineEdit>("editSuchen"), QStringLiteral("re-"));
    // Typing "re-" moves the current row to row 2 of the filtered list, which is re-5's row.
    EXPECT_EQ(grid->currentIndex().row(), 2);
    child<QLineEdit>("editSuchen")->clear();

    // A click on a column title orders by that column.
    Table& table = f.Session().Archive().Rechnungen();
    Q_EMIT grid->horizontalHeader()->sectionClicked(FindColumn(*grid, QStringLiteral("R_DATUM")));
    EXPECT_EQ(table.sortOrder(), QStringLiteral("R_DATUM"));
    Q_EMIT grid->horizontalHeader()->sectionClicked(FindColumn(*grid, QStringLiteral("R_BETRAG")));
    // Ordered by amount: 59,60 (ID 2), 77,00 (ID 5), 1234,50 (ID 3).
    EXPECT_EQ(ids(grid), (QList<qint64>{2, 5, 3})); // 59,60 77,00 1234,50
    // Going back to R_ID order lets the later ID lists be compared in ascending order.
    Q_EMIT grid->horizontalHeader()->sectionClicked(FindColumn(*grid, QStringLiteral("R_ID")));

    // All of March, two marked: the screenshot shows the done row in grey.
    child<QRadioButton>("rbAlle")->setChecked(true);
    EXPECT_EQ(ids(grid), (QList<qint64>{2, 3, 4, 5, 7}));
    // Rows 0 and 3 of the list 2, 3, 4, 5, 7 are IDs 2 and 5.
    mark(grid, {0, 3});
    QCoreApplication::processEvents();
    testing::screenshot(f, QStringLiteral("archiv-rechnung"));

    // "auf <erledigt> setzen" for the two marked rows.
    f.PopupX().findChild<QAction*>(QStringLiteral("mnuStatusErledigt"))->trigger();
    // The question names the count of marked rows. Once it is answered Yes, IDs 2 and 5 are done
    // as well as 4, which gives the next list.
    EXPECT_EQ(m_questions, QStringList{QStringLiteral("Möchten Sie 2 markierte Rechnungen\nauf Status <erledigt> setzen?\n ")});
    child<QRadioButton>("rbNurErledigt")->setChecked(true);
    EXPECT_EQ(ids(grid), (QList<qint64>{2, 4, 5}));

    // Leaving the tab removes the filter; showing it again rebuilds it.
    f.ShowTab(QStringLiteral("tsEingangskorb"));
    // Outside the tab the table has all 7 rows again, and the status entry of the shared menu is
    // disabled.
    EXPECT_EQ(f.Session().Archive().Rechnungen().rowCount(), 7);
    EXPECT_FALSE(f.PopupX().RechnungStatus()->isEnabled());
    f.ShowTab(QStringLiteral("tsArchivRechnung"));
    // On return the filter is built again from the controls, which kept their state.
    EXPECT_EQ(ids(grid), (QList<qint64>{2, 4, 5}));
}

TEST_F(ArchivPagesTest, DruckenPrintsTheListAsShownUnderItsTitle)
{
    TfrmMain& f = started();
    f.ShowTab(QStringLiteral("tsArchivRechnung"));
    filterMaerz("rbNurOffen");
    const QString pdf = m_tmp.filePath(QStringLiteral("liste.pdf"));
    // The preview handler writes the report as a PDF instead of showing it, so pdftotext can read
    // the list back.
    f.ArchivRechnung().SetVorschauHandler([&](TQRListForm& report) { report.WritePdf(pdf, dates::now()); });
    child<QPushButton>("btnDrucken")->click();

    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // The title carries the filter's date range; only the three open March invoices may appear in
    // the text.
    EXPECT_TRUE(text.contains(QStringLiteral("archivierte Rechnungen 01.03.2024 .. 31.03.2024"))) << text.toStdString();
    for (const char* nummer : {"rE2024-7", "RE2024-1", "re-5"})
        EXPECT_TRUE(text.contains(QLatin1String(nummer))) << nummer;
    for (const char* nummer : {"X-100", "A-4", "B-6", "C-7"})
        EXPECT_FALSE(text.contains(QLatin1String(nummer))) << nummer;

    child<QCheckBox>("cbFiltern")->setChecked(false);
    child<QPushButton>("btnDrucken")->click();
    // Without the filter the title has no date range.
    EXPECT_EQ(f.ArchivRechnung().ListForm().Title(), QStringLiteral("Alle archivierten Rechnungen"));
}

TEST_F(ArchivPagesTest, JumpsBetweenInvoicesAndOrders)
{
    TfrmMain& f = started();
    f.ShowTab(QStringLiteral("tsArchivRechnung"));
    filterMaerz("rbNurOffen");

    // "Gehe zu Auftrag" on the row of re-5: its order 3.
    rechnungen()->setCurrentIndex(rechnungen()->model()->index(2, 0));
    // Row 2 is re-5, and its order 3 is row 2 of the order grid.
    viaPopupX(rechnungen(), "actGotoAuftrag");
    EXPECT_EQ(currentTab(), QStringLiteral("tsArchivDtaus"));
    EXPECT_EQ(auftraege()->currentIndex().row(), 2);
    EXPECT_EQ(titles(auftraege()).mid(0, 3),
              (QStringList{QStringLiteral("lfdNr."), QStringLiteral("ID"), QStringLiteral("erzeugt")}));
    testing::screenshot(f, QStringLiteral("archiv-auftraege"));

    // "Gehe zu Rechnung" on order 1: X-100 of February, shown although the
    // filter would hide it, until a filter control is used.
    auftraege()->setCurrentIndex(auftraege()->model()->index(0, 0));
    viaPopupX(auftraege(), "actGotoRechnung");
    EXPECT_EQ(currentTab(), QStringLiteral("tsArchivRechnung"));
    // The jump shows all 7 invoices, so X-100 of February (R_ID 1) can become current, even though
    // the filter controls are still set to March.
    EXPECT_EQ(ids(rechnungen()).size(), 7);
    EXPECT_EQ(f.Session().Archive().Rechnungen().asInt(QStringLiteral("R_ID")), 1);
    EXPECT_EQ(rechnungen()->currentIndex().row(), 0);
    // Using a filter control applies the filter again, which leaves March's invoices in ID order.
    child<QRadioButton>("rbAlle")->setChecked(true);
    EXPECT_EQ(ids(rechnungen()), (QList<qint64>{2, 3, 4, 5, 7}));

    // "Gehe zu Auftrag" on an incoming-basket invoice that is not archived.
    f.ShowTab(QStringLiteral("tsEingangskorb"));
    auto* eingang = child<TKorbListe>("lvEingangskorb");
    ASSERT_GT(eingang->count(), 0);
    eingang->SelectOnly(eingang->item(0)->text());
    m_messages.clear();
    viaPopupX(eingang, "actGotoAuftrag");
    // An invoice of the incoming basket has no archive entry, so the jump ends in this message and
    // the tab stays unchanged.
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("Rechnung nicht im Rechnungsarchiv ")});
    EXPECT_EQ(currentTab(), QStringLiteral("tsEingangskorb"));
}

TEST_F(ArchivPagesTest, AnArchiveWithoutStatusHasSixColumnsAndNoStatusFunctions)
{
    TfrmMain& f = started(false);
    f.ShowTab(QStringLiteral("tsArchivRechnung"));
    // Without R_STATUS the grid has no Status column: six columns instead of seven.
    EXPECT_EQ(rechnungen()->model()->columnCount(), 6);
    EXPECT_FALSE(f.ArchivRechnung().StatusUnterstuetzt());
    EXPECT_FALSE(f.PopupX().RechnungStatus()->isEnabled());
    child<QCheckBox>("cbFiltern")->setChecked(true);
    // The status radio buttons stay hidden even with the filter panel shown.
    for (const char* rb : {"rbNurOffen", "rbNurErledigt", "rbAlle"})
        EXPECT_FALSE(child<QRadioButton>(rb)->isVisible()) << rb;
    filterMaerz("rbNurOffen");
    // No status filter: every invoice of March.
    EXPECT_EQ(ids(rechnungen()), (QList<qint64>{2, 3, 4, 5, 7}));
    testing::screenshot(f, QStringLiteral("archiv-rechnung-ohne-status"));
}

} // namespace
} // namespace norvex
