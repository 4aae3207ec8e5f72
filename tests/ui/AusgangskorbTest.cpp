// The outgoing basket in the main window under the offscreen platform, on a
// copy of the demo program directory with orders of its own: the view
// shared by "&Verarbeitung" and "&Ausgangskorb", the store's notifications,
// the order actions through the shared menu (deleting, the text window,
// printing cover sheets, marks) and e-mailing through a real SMTP server on
// loopback, what it received decrypted with the recipient's key.

#include "core/Table.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/session/Settings.h"
#include "entry/ui/DbGrid.h"
#include "main/orders/ui/AusgangskorbPage.h"
#include "main/common/ui/FormModal.h"
#include "main/window/ui/MainWindow.h"
#include "main/common/ui/PopupX.h"
#include "print/ui/BGLForm.h"
#include "store/AuftragColumns.h"
#include "store/AuftragStore.h"
#include "support/Ausgangsauftraege.h"
#include "support/ScriptedAnswers.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "transfer/MailTestSupport.h"

namespace norvex {
namespace {

using testing::TestAuftrag;
using testing::testHandle;

// Writes the pixmap as a PNG named after `name` into NORVEX_SCREENSHOT_DIR and creates the
// directory first; if mkpath fails, the ASSERT returns from this helper only, so the test goes on
// without the picture but is marked failed.
void saveShot(const QPixmap& pixmap, const QString& name)
{
    const QString dir = QStringLiteral(NORVEX_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(pixmap.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Each test works on its own copy of the demo program directory and builds the main window itself
// through started(). Message boxes and yes/no questions are caught in m_messages and m_script
// instead of being shown.
class AusgangskorbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // copyTree puts the demo directory under "norvex" in the temporary directory, so the
        // orders and settings the tests write never touch the demo copy.
        ASSERT_TRUE(m_tmp.isValid());
        m_home = m_tmp.filePath(QStringLiteral("norvex"));
        testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR), m_home);
    }

    // Loads the settings file under "Stammdaten" with a throwaway in-memory secret store, lets
    // `change` edit the values and saves them back; the mail test calls it before started().
    void settings(const std::function<void(TSettings&)>& change)
    {
        TMemorySecretStore secrets;
        TSettingsFile file(m_home + QStringLiteral("/Stammdaten"), secrets);
        file.LoadSettings();
        TSettings values = file.Values();
        change(values);
        file.SaveSettings(values);
    }

    TfrmMain& started()
    {
        // Each call builds a new window on m_home with a fresh in-memory secret store, replacing
        // any earlier one.
        m_form = std::make_unique<TfrmMain>(m_home, std::make_unique<TMemorySecretStore>());
        m_form->SetMessageHandler([this](QMessageBox::Icon icon, const QString& caption, const QString& text) {
            // Messages are recorded as "icon [caption] text", with the QMessageBox::Icon as its
            // number: 1 is Information and 2 is Warning, so "1 [Norvex] …" is an information box.
            m_messages << QStringLiteral("%1 [%2] %3").arg(int(icon)).arg(caption, text);
        });
        m_form->Ausgangskorb().SetFrageHandler([this](QMessageBox::Icon, const QString& caption, const QString& text) {
            // Each question the basket page asks is answered by m_script, keyed as "[caption]
            // text"; the last test compares exactly that form.
            return m_script.answer(QStringLiteral("[%1] %2").arg(caption, text));
        });
        m_form->show();
        QApplication::setActiveWindow(m_form.get());
        // Delivers the window's posted WM_STARTUP events now, so whatever start-up work runs on
        // them has finished before started() returns and the test inspects the basket.
        QCoreApplication::sendPostedEvents(m_form.get(), TfrmMain::WM_STARTUP);
        return *m_form;
    }

    // The one basket list that both the "&Verarbeitung" and "&Ausgangskorb" tabs show.
    TAusgangsListe* korb() { return m_form->Ausgangskorb().Ausgangskorb(); }
    QStringList captions()
    {
        QStringList c;
        for (int i = 0; i < korb()->count(); ++i)
            c << korb()->item(i)->text();
        return c;
    }
    QList<int> icons()
    {
        QList<int> c;
        for (int i = 0; i < korb()->count(); ++i)
            c << korb()->item(i)->data(TAusgangsListe::kIconRole).toInt();
        return c;
    }
    void select(const QList<qint64>& ids)
    {
        // Replaces the selection rather than adding to it, so each action sees exactly the listed
        // ids.
        korb()->clearSelection();
        for (const qint64 id : ids)
            korb()->FindId(id)->setSelected(true);
    }
    // Triggers the shared menu's entry for the action, opened on `control`.
    void viaPopupX(QWidget* control, const char* actionName)
    {
        // Vorbereiten prepares the shared menu for `control` before the entry is looked up by its
        // object name "popupX_" plus the action's name.
        m_form->PopupX().Vorbereiten(control);
        QAction* entry = m_form->PopupX().findChild<QAction*>(QStringLiteral("popupX_") + QLatin1String(actionName));
        ASSERT_NE(entry, nullptr) << actionName;
        // A hidden or disabled entry fails the test instead of being triggered, so each step also
        // checks that the menu offers it on this control.
        ASSERT_TRUE(entry->isVisible() && entry->isEnabled()) << actionName;
        entry->trigger();
    }
    bool sent(qint64 id)
    {
        TAuftragSTore& orders = m_form->Session().Orders();
        // LocateID makes the order the store's current row, and only then does current() read that
        // order's A_VERSANDT mark; an unknown id yields false without reading the mark.
        return orders.LocateID(id) && !TAuftragSTore::IsMarkEmpty(orders.Auftraege().current(), auftragspalte::A_VERSANDT);
    }
    // The log lines with their time removed, so they can be compared as plain texts.
    QStringList logTexts() { return testing::withoutTime(m_form->Session().LogLines()); }

    QTemporaryDir m_tmp;
    QString m_home;
    std::unique_ptr<TfrmMain> m_form;
    QStringList m_messages;
    testing::ScriptedAnswers m_script;
};

TEST_F(AusgangskorbTest, TheBasketShowsTheOpenOrdersAndFollowsTheStore)
{
    // Order 3 is written already sent, so the basket lists only 1, 2 and 12, with ids padded to
    // four digits ("ESOL0012").
    testing::writeAusgangsauftraege(m_home, {{.id = 1, .name = QStringLiteral("AOK Nord")},
                                             {.id = 2, .name = QStringLiteral("BKK Süd")},
                                             {.id = 3, .name = QStringLiteral("IKK Mitte"), .versandt = true},
                                             {.id = 12, .name = QStringLiteral("DAK West")}});
    TfrmMain& f = started();
    ASSERT_TRUE(f.Session().Started());
    EXPECT_EQ(captions(), (QStringList{"ESOL0001 AOK Nord", "ESOL0002 BKK Süd", "ESOL0012 DAK West"}));
    EXPECT_EQ(icons(), (QList<int>{-1, -1, -1}));
    // The list of basket ids, each one quoted and separated by commas.
    EXPECT_EQ(f.BuildIdList(), QStringLiteral("'1','2','12'"));

    // One view for both tabs.
    f.ShowTab(QStringLiteral("tsAusgangskorb"));
    // Showing either tab moves the same list widget into it, which its parent's object name
    // proves.
    EXPECT_EQ(korb()->parentWidget()->objectName(), QStringLiteral("tsAusgangskorb"));
    f.ShowTab(QStringLiteral("tsProzess"));
    EXPECT_EQ(korb()->parentWidget()->objectName(), QStringLiteral("tsProzess"));
    f.ShowTab(QStringLiteral("tsAusgangskorb"));

    // Marked sent: the icon changes, the item stays until the next rebuild.
    select({2});
    viaPopupX(korb(), "actAuftragVersandt");
    EXPECT_TRUE(sent(2));
    EXPECT_EQ(icons(), (QList<int>{-1, 1, -1}));
    select({2});
    viaPopupX(korb(), "actAuftragEmailNichtversandt");
    EXPECT_FALSE(sent(2));
    // Marking it unsent again gives 0 rather than -1, so the item still differs from one that was
    // never marked.
    EXPECT_EQ(icons(), (QList<int>{-1, 0, -1}));
    select({2});
    viaPopupX(korb(), "actAuftragVersandt");
    // Only this rebuild removes order 2, which is now marked sent again.
    f.ReadAusgangskorb();
    EXPECT_EQ(captions(), (QStringList{"ESOL0001 AOK Nord", "ESOL0012 DAK West"}));

    // "Löschen" takes the item out at once; the files stay in "ArchivA".
    select({12});
    viaPopupX(korb(), "actAuftragDelete");
    EXPECT_EQ(captions(), QStringList{"ESOL0001 AOK Nord"});
    EXPECT_FALSE(f.Session().Orders().LocateID(12));
    EXPECT_TRUE(QFileInfo::exists(m_home + QStringLiteral("/ArchivA/") + testHandle(12)));

    // The processing tab's progress line follows the store's reports.
    f.AusgangskorbNotify(nullptr, QStringLiteral("progress"), 200003, QStringLiteral("Schritt zwei"));
    EXPECT_EQ(f.findChild<QLabel*>(QStringLiteral("lblProzessProgress"))->text(), QStringLiteral("Schritt zwei"));
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Prozess: Schritt zwei")));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

TEST_F(AusgangskorbTest, CoverSheetsAreShownAndPrintedForTheBasketOnly)
{
    // Order 4 is written without its files, for the missing-file case below.
    testing::writeAusgangsauftraege(m_home, {{.id = 1}, {.id = 2}, {.id = 12}, {.id = 4, .dateien = false}});
    TfrmMain& f = started();
    f.ShowTab(QStringLiteral("tsAusgangskorb"));

    // The text window with the cover sheet, closed by the user.
    QString shown, caption;
    // The zero-delay timer runs inside the modal window's event loop once the text window is open;
    // if no modal is active it returns and leaves `shown` empty, so the expectation below fails.
    QTimer::singleShot(0, [&] {
        auto* modal = qobject_cast<TformModal*>(QApplication::activeModalWidget());
        if (!modal)
            return;
        shown = modal->findChild<QPlainTextEdit*>(QStringLiteral("memoFile"))->toPlainText();
        saveShot(modal->grab(), QStringLiteral("Ausgangskorb_Begleitzettel_ansehen"));
        // Closing it by reject stands for the user closing the window; the action call returns
        // only after that.
        modal->reject();
    });
    select({12});
    viaPopupX(korb(), "actAuftragViewBGL");
    EXPECT_EQ(shown.trimmed(), QStringLiteral("Begleitzettel ESOL0012"));

    // A missing file: the error box names it, no window.
    select({4});
    viaPopupX(korb(), "actShowAFile");
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages.first().contains(testHandle(4) + QStringLiteral(".AUF.LOG"))) << m_messages.first().toStdString();
    m_messages.clear();

    // All cover sheets of the basket into a PDF.
    const QString pdf = m_tmp.filePath(QStringLiteral("bgl.pdf"));
    // Printing goes into a PDF file in the temporary directory, so no printer is needed and the
    // output can be checked by its size.
    f.BGLForm().Printer().setOutputFormat(QPrinter::PdfFormat);
    f.BGLForm().Printer().setOutputFileName(pdf);
    // Only order 1 is selected, yet the action prints the cover sheets of the whole basket.
    select({1});
    viaPopupX(korb(), "actBGLPrint");
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
    // The order table is shown unfiltered again.
    EXPECT_EQ(f.Session().Orders().Auftraege().rowCount(), 4);

    // Invoked elsewhere: only the message.
    QFile::remove(pdf);
    // The menu is prepared for the incoming basket instead, and the action is triggered directly,
    // because the menu would not offer it there.
    f.PopupX().Vorbereiten(f.findChild<QWidget*>(QStringLiteral("lvEingangskorb")));
    f.Action(QStringLiteral("actBGLPrint"))->trigger();
    EXPECT_EQ(m_messages, QStringList{"1 [Norvex] Diese Funktion ist nur im Ausgangskorb verfügbar."});
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

// The basket with its menu open, as the user sees it.
TEST_F(AusgangskorbTest, Screenshot)
{
    testing::writeAusgangsauftraege(m_home, {{.id = 1, .name = QStringLiteral("AOK Nord")},
                                             {.id = 2, .name = QStringLiteral("BKK Süd")},
                                             {.id = 3, .name = QStringLiteral("IKK Mitte")},
                                             {.id = 12, .name = QStringLiteral("DAK West")}});
    TfrmMain& f = started();
    f.ShowTab(QStringLiteral("tsAusgangskorb"));
    select({3});
    // Two e-mail notifications, for orders 1 and 2, are fed in before the picture is taken.
    f.AusgangskorbNotify(nullptr, QStringLiteral("emailversandt"), 1, QStringLiteral("null"));
    f.AusgangskorbNotify(nullptr, QStringLiteral("emailnichtversandt"), 2, QStringLiteral("BKK Süd"));
    TPopupX& menu = f.PopupX();
    // The menu opens over order 3's row, whose centre is mapped from viewport to global
    // coordinates.
    const QPoint at = korb()->visualItemRect(korb()->FindId(3)).center();
    menu.Oeffnen(korb(), korb()->viewport()->mapToGlobal(at));
    QAction* bgl = menu.findChild<QAction*>(QStringLiteral("mnuBegleitzettelEntry"));
    ASSERT_NE(bgl, nullptr);
    EXPECT_TRUE(bgl->isVisible());
    // With its submenu "Email" open.
    QMenu* email = menu.findChild<QMenu*>(QStringLiteral("mnuEmail"));
    ASSERT_NE(email, nullptr);
    const QRect entry = menu.actionGeometry(menu.findChild<QAction*>(QStringLiteral("mnuEmailEntry")));
    // Highlights the "Email" entry and opens its submenu at the entry's top-right corner, as
    // hovering would.
    menu.setActiveAction(email->menuAction());
    email->popup(menu.mapToGlobal(entry.topRight()));
    // Lets the two popups lay themselves out before they are grabbed.
    QCoreApplication::processEvents();
    // Menus are top-level windows of their own, so grabbing the main window leaves them out; they
    // are painted over it at their positions mapped into window coordinates.
    QPixmap shot = f.grab();
    QPainter p(&shot);
    p.drawPixmap(f.mapFromGlobal(menu.pos()), menu.grab());
    p.drawPixmap(f.mapFromGlobal(email->pos()), email->grab());
    p.end();
    email->close();
    menu.close();
    saveShot(shot, QStringLiteral("Ausgangskorb_Menue"));
    // The same list seen under the processing tab.
    f.ShowTab(QStringLiteral("tsProzess"));
    saveShot(f.grab(), QStringLiteral("Verarbeitung_Ausgangskorb"));
}

// E-mail from the basket through a real SMTP server on loopback.
TEST_F(AusgangskorbTest, MailsLeaveEncryptedAndRefusedOrdersStayInTheBasket)
{
    const test::Pki pki;
    // The recipient's certificate is issued for "IK" plus the test recipient number and written as
    // PEM to the key list file that the settings name.
    const test::Issued recipient = pki.issue(QStringLiteral("IK") + testing::kTestEmpfaenger, -1, 365);
    test::SmtpServer server;
    ASSERT_TRUE(server.start({}));
    const QString keys = m_tmp.filePath(QStringLiteral("schluessel.pem"));
    test::writeBytes(keys, recipient.pem);
    settings([&](TSettings& s) {
        s.EMAIL_SMTP = true;
        s.EMAIL_SERVER = QStringLiteral("127.0.0.1");
        s.EMAIL_PORT = QString::number(server.port());
        s.EMAIL_SENDER = QStringLiteral("abrechnung@taxi.example");
        s.EMAIL_KEYLIST = keys;
        s.EMAIL_TLS = QStringLiteral("wenn angeboten"); // the test's server offers no TLS
    });
    // Order 2 gets an address under ".invalid", which the mailing refuses.
    testing::writeAusgangsauftraege(m_home, {{.id = 1}, {.id = 2, .email = QStringLiteral("keine-adresse@norvex.invalid")}, {.id = 3}, {.id = 4}});
    TfrmMain& f = started();
    f.ShowTab(QStringLiteral("tsAusgangskorb"));

    // One order.
    select({3});
    viaPopupX(korb(), "actAuftragCreateEmail");
    EXPECT_TRUE(sent(3));
    // The item of order 3 stays in the list, showing 1, until the next rebuild.
    EXPECT_EQ(icons(), (QList<int>{-1, -1, 1, -1}));
    ASSERT_EQ(server.received(1).size(), 1);

    // All of them: the placeholder's order is refused by name and stays.
    select({1});
    // The selection does not limit this action: orders 1 and 4 go out, 2 is refused, and 3 was
    // sent before.
    viaPopupX(korb(), "actAuftragCreateEmailAll");
    EXPECT_TRUE(sent(1));
    EXPECT_FALSE(sent(2));
    EXPECT_TRUE(sent(4));
    // After the rebuild only the refused order is left, under the name "Testkasse".
    EXPECT_EQ(captions(), QStringList{"ESOL0002 Testkasse"});
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages.first().startsWith(QStringLiteral("2 [Email] Auftrag ESOL0002 ") + testHandle(2)
                                              + QStringLiteral(" nicht versandt: keine zustellbare Email-Adresse")))
        << m_messages.first().toStdString();
    // The total is the basket's count at the start: the order mailed before
    // still stands there (marked) until the rebuild at the end.
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Prozess: 2/4 Email: gesendet."))) << logTexts().join('\n').toStdString();

    // Three mails in all: order 3's from before, then 1 and 4 in basket order. The second
    // attachment of each is named after the order's transfer file and, decrypted with the
    // recipient's key, equals its payload.
    const QList<test::Received> got = server.received(3);
    ASSERT_EQ(got.size(), 3);
    const qint64 order[] = {3, 1, 4};
    for (int i = 0; i < 3; ++i) {
        const auto files = got.at(i).attachments();
        ASSERT_EQ(files.size(), 2);
        EXPECT_EQ(files.at(1).first, testing::testTransfer(order[i]));
        EXPECT_EQ(test::decrypt(files.at(1).second, recipient), testing::testNutzdaten(order[i]));
    }
    // The mailing asked no questions, so no scripted answer was needed.
    EXPECT_TRUE(m_script.asked.isEmpty()) << m_script.asked.join('\n').toStdString();
}

TEST_F(AusgangskorbTest, OrderActionsOnTheArchiveGridWorkOnItsMarkedRows)
{
    // All three orders are already sent, so the basket starts empty and the orders appear only in
    // the archive grid.
    testing::writeAusgangsauftraege(m_home, {{.id = 1, .versandt = true},
                                             {.id = 2, .versandt = true},
                                             {.id = 3, .versandt = true}});
    TfrmMain& f = started();
    ASSERT_TRUE(f.Session().Started());
    EXPECT_EQ(korb()->count(), 0);
    f.ShowTab(QStringLiteral("tsArchivDtaus"));
    auto* grid = f.findChild<TDbGrid*>(QStringLiteral("dbGridAuftraege"));
    ASSERT_NE(grid, nullptr);
    Table* table = grid->DataTable();
    ASSERT_NE(table, nullptr);
    grid->clearSelection();
    // Rows are chosen by their A_ID, read in the grid's view order, so the choice does not depend
    // on how the grid sorts.
    for (int row = 0; row < table->rowCount(); ++row) {
        const qint64 id = table->viewRow(row).asInt(auftragspalte::A_ID);
        if (id == 1 || id == 3)
            grid->selectionModel()->select(grid->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Yes to the confirmation that a list of several orders is about to be processed.
    m_script.answers = {true};
    viaPopupX(grid, "actAuftragEmailNichtversandt");
    EXPECT_EQ(m_script.asked, QStringList{QStringLiteral("[Norvex] Liste mit 2 Einträgen bearbeiten?")});
    EXPECT_FALSE(sent(1));
    EXPECT_TRUE(sent(2));
    EXPECT_FALSE(sent(3));
    // The orders marked unsent are back in the outgoing basket.
    EXPECT_EQ(korb()->Ids(), (QList<qint64>{1, 3}));
}

} // namespace
} // namespace norvex
