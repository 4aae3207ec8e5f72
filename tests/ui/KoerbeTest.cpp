// The basket pages of the main window under the offscreen platform, on a
// copy of the demo program directory: the shared context menu and its
// category rule, the incoming basket's notifications and info tip, the input
// basket's menu, keys and double-click, "Rechnung löschen" by where it was
// invoked, and the whole road of an invoice from the template to billing.
// Questions are answered by a script; the invoice editor is a stand-in that
// records its calls and edits the file where the user would.

#include "core/Table.h"
#include "entry/ui/FrmInput.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/session/StoreEvents.h"
#include "main/baskets/ui/Koerbe.h"
#include "main/common/ui/KorbListe.h"
#include "main/window/ui/MainWindow.h"
#include "main/common/ui/PopupX.h"
#include "sgb/InvoiceDocument.h"
#include "store/RechStore.h"
#include "support/RecordingEditor.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace norvex {
namespace {

// The demo directory the tests copy and read reference files from.
const QString kDemo = QStringLiteral(NORVEX_DEMO_DIR);

// Saves a picture of a widget into the screenshot directory, creating the directory when needed.
// On failure, the file name is printed with the check.
void screenshot(QWidget& w, const QString& name)
{
    const QString dir = QStringLiteral(NORVEX_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(w.grab().save(file)) << file.toStdString();
}

// Each test gets a fresh copy of the demo directory with an empty "eingabe" folder. The window is
// built only on first use, so a test can place files before the window reads its baskets. Dialogs
// are answered from the fixture's fields, and the invoice editor records its calls.
class KoerbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_home = m_tmp.filePath(QStringLiteral("norvex"));
        testing::copyTree(kDemo, m_home);
        ASSERT_TRUE(QDir().mkpath(dir("eingabe")));
    }

    // Builds the window on the first call only. Its message boxes, questions and number input are
    // replaced by handlers that read the fixture's fields, and m_editor is set as the invoice
    // editor.
    TfrmMain& form()
    {
        if (!m_form) {
            m_form = std::make_unique<TfrmMain>(m_home, std::make_unique<TMemorySecretStore>());
            m_form->SetMessageHandler([this](QMessageBox::Icon icon, const QString&, const QString& text) {
                // A message is kept as its icon's number followed by its text, so a test can tell
                // a critical message apart.
                m_messages << QStringLiteral("%1 %2").arg(int(icon)).arg(text);
            });
            m_form->Koerbe().SetFrageHandler([this](const QString& text, QMessageBox::StandardButtons buttons) {
                m_questions << text;
                // A question with no scripted answer left fails the test and is answered with
                // Cancel.
                if (m_answers.empty()) {
                    ADD_FAILURE() << "unerwartete Frage: " << text.toStdString();
                    return QMessageBox::Cancel;
                }
                // Answers are used front to back. A "no" becomes Cancel when the question offers
                // Cancel, and No otherwise.
                const bool yes = m_answers.front();
                m_answers.pop_front();
                if (yes)
                    return QMessageBox::Yes;
                return (buttons & QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::No;
            });
            m_form->Koerbe().SetEingabeHandler([this](TfrmInput& dialog) {
                m_inputs << dialog.windowTitle();
                // With m_inputShot set, the input dialog is shown briefly for a picture before it
                // is answered.
                if (m_inputShot) {
                    dialog.show();
                    screenshot(dialog, QStringLiteral("frmInput_NeueRechnung"));
                    dialog.hide();
                }
                // Without m_input, the dialog counts as cancelled and the window gets false.
                if (!m_input)
                    return false;
                dialog.editEingabe->setText(*m_input);
                return true;
            });
            m_form->SetRechnungEditor(&m_editor);
        }
        return *m_form;
    }

    // Shows the window, makes it active so key events reach its controls, and runs its startup
    // event at once so the baskets are filled before the test goes on.
    TfrmMain& started()
    {
        TfrmMain& f = form();
        f.show();
        QApplication::setActiveWindow(&f);
        QCoreApplication::sendPostedEvents(&f, TfrmMain::WM_STARTUP);
        return f;
    }

    QString dir(const char* name) const { return m_home + QLatin1Char('/') + QLatin1String(name); }
    // Lists the files in a subfolder of the copy that match the pattern, sorted by name. It shows
    // what is on disk rather than what the views list.
    QStringList list(const char* d, const char* pattern = "*.xml") const
    {
        return QDir(dir(d)).entryList({QLatin1String(pattern)}, QDir::Files, QDir::Name);
    }

    template <typename T>
    T* child(const char* name)
    {
        T* c = form().findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    TKorbListe* eingabe() { return child<TKorbListe>("lvEingabekorb"); }
    TKorbListe* eingang() { return child<TKorbListe>("lvEingangskorb"); }
    QString currentTab() { return child<QTabWidget>("pcMain")->currentWidget()->objectName(); }

    // Opens the shared menu's rule on a control and triggers its entry for
    // the action, as a click in the menu would.
    void viaPopupX(QWidget* control, const char* actionName)
    {
        // Vorbereiten applies the menu's category rule to the control. Each entry's object name is
        // "popupX_" followed by the name of its window action.
        form().PopupX().Vorbereiten(control);
        QAction* entry = form().PopupX().findChild<QAction*>(QStringLiteral("popupX_") + QLatin1String(actionName));
        ASSERT_NE(entry, nullptr) << actionName;
        // A hidden or disabled entry stops the test here, since a click in the menu could not
        // reach it.
        ASSERT_TRUE(entry->isVisible() && entry->isEnabled()) << actionName;
        entry->trigger();
    }

    void select(TKorbListe* view, const QString& name)
    {
        // SelectOnly leaves only the named item selected and reports whether the name was found.
        ASSERT_TRUE(view->SelectOnly(name)) << name.toStdString();
    }

    void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        w->setFocus();
        QTest::keyClick(w, k, mods);
    }

    void clickStart()
    {
        // The button is found by its action rather than by its name, and a real mouse click on it
        // takes the same path a user's click does.
        for (QToolButton* b : form().findChildren<QToolButton*>())
            if (b->defaultAction() == child<QAction>("actProzessStart"))
                return QTest::mouseClick(b, Qt::LeftButton);
        ADD_FAILURE() << "kein Knopf für &Start";
    }

    QStringList logTexts()
    {
        QStringList texts;
        // Each log line loses its first nine characters, so tests compare only the text that
        // follows that prefix.
        for (const QString& l : form().Session().LogLines())
            texts << l.mid(9);
        return texts;
    }

    QTemporaryDir m_tmp;
    QString m_home;
    std::unique_ptr<TfrmMain> m_form;
    testing::RecordingEditor m_editor;
    QStringList m_messages, m_questions, m_inputs;
    // Answers for the questions to come, used front to back. Every test that expects a question
    // fills it first.
    std::deque<bool> m_answers;
    // The number typed into the new-invoice dialog. Leaving it unset cancels that dialog.
    std::optional<QString> m_input;
    bool m_inputShot = false;
};

// The visible entries of the shared menu, sub-entries in brackets.
QStringList visibleEntries(const QMenu& menu)
{
    QStringList shown;
    for (const QAction* e : menu.actions()) {
        if (!e->isVisible())
            continue;
        // The text after a tab holds the shortcut, so only the part before it is compared.
        QString text = e->text().section(QLatin1Char('\t'), 0, 0);
        if (e->menu()) {
            QStringList subs;
            for (const QAction* s : e->menu()->actions())
                if (s->isVisible())
                    subs << s->text();
            text += QStringLiteral(" [") + subs.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        shown << text;
    }
    return shown;
}

TEST_F(KoerbeTest, TheSharedMenuShowsTheEntriesOfTheCategoryOfItsControl)
{
    TfrmMain& f = started();
    TPopupX& menu = f.PopupX();
    const QString status = QStringLiteral("Rechnung-Status [auf <offen> setzen, auf <erledigt> setzen]");

    // A plain widget that takes the name of each listed control the window lacks, so the menu's
    // rule sees a control of that name.
    QWidget grid(&f);
    struct Case {
        const char* control;
        QStringList shown;
    };
    // The cases run in this order. The last one relies on the one before it having set the menu.
    const std::vector<Case> cases{
        {"lvEingangskorb",
         {"Rechnung ansehen", "Rechnung korrigieren", "Rechnung löschen", "Fehler-Markierung entfernen", status,
          "Gehe zu Auftrag", "Neu laden"}},
        // Nothing selected: the empty category.
        {"ausgangskorb", {"Rechnung in den Eingangskorb", status}},
        {"dbGridAuftraege",
         {status, "Löschen",
          "Email [Email ist versandt, Email nicht versandt, Alle Emails sind versandt, Email erzeugen, Alle Emails "
          "versenden, verschlüsselt, Nicht verschlüsselt]",
          // The print entry names the printer it prints on.
          QStringLiteral("Begleitzettel [Begleitzettel ansehen, %1, Alle Begleitzettel drucken, Alle "
                         "Begleitzettel drucken (Vorschau)]")
              .arg(f.Action(QStringLiteral("actBglDrucken"))->text()),
          "Daten ...  [Auftragsdatei anzeigen, Nutzdaten anzeigen]", "Gehe zu Rechnung"}},
        {"dbGridRechnungen",
         {"Rechnung ansehen", "Rechnung korrigieren", "Rechnung löschen", "Fehler-Markierung entfernen", status,
          "Gehe zu Auftrag", "Neu laden"}},
        {"dbGridKT", {status, "Daten anzeigen"}},
        // Any other control leaves the menu as the last one set it.
        {"lvEingabekorb", {status, "Daten anzeigen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        QWidget* control = f.findChild<QWidget*>(QLatin1String(c.control));
        if (!control) {
            grid.setObjectName(QLatin1String(c.control));
            control = &grid;
        }
        // PopupComponent has to report the control the menu was last prepared for.
        menu.Vorbereiten(control);
        EXPECT_EQ(visibleEntries(menu), c.shown);
        EXPECT_EQ(menu.PopupComponent(), control);
    }
    // The entries show the window's keys; hiding an entry leaves the
    // window's action and its buttons alone.
    EXPECT_EQ(menu.findChild<QAction*>(QStringLiteral("popupX_actEingangskorbReload"))->text(),
              QStringLiteral("Neu laden\tF5"));
    // Prepared for the incoming basket, the menu shows no Begleitzettel entries, unlike for
    // dbGridAuftraege above.
    menu.Vorbereiten(eingang());
    EXPECT_TRUE(child<QAction>("actBglDruckeAlle")->isVisible());
    EXPECT_FALSE(child<QWidget>("btnBglDruckeAlle")->isHidden());
    // An action the window disabled is disabled in the menu too.
    child<QAction>("actRechKorr")->setEnabled(false);
    EXPECT_FALSE(menu.findChild<QAction*>(QStringLiteral("popupX_actRechKorr"))->isEnabled());

    // The menu is opened over the basket only for the picture and is hidden again afterwards.
    menu.popup(eingang()->mapToGlobal(QPoint(40, 40)));
    screenshot(menu, QStringLiteral("popupX_Eingangskorb"));
    menu.hide();
}

TEST_F(KoerbeTest, TheIncomingBasketFollowsItsListingAndTheNotifications)
{
    // A FEHLER file and a text file are put into the import folder before the start. Only the XML
    // files appear, sorted by name.
    testing::putFile(dir("import") + QStringLiteral("/FEHLERalt.xml"), "x");
    testing::putFile(dir("import") + QStringLiteral("/notiz.txt"), "x");
    TfrmMain& f = started();
    TKorbListe* view = eingang();
    EXPECT_EQ(view->Captions(), (QStringList{"FEHLERalt.xml", "R2024-0001.xml", "R2024-0002.xml", "R2024-0003.xml",
                                             "R2024-0004.xml", "R2024-0005.xml"}));
    for (int i = 0; i < view->count(); ++i)
        EXPECT_EQ(view->item(i)->data(TKorbListe::kIconRole).toInt(), TKorbListe::kIconOffen);
    // The tip for a name that is not in the list is empty.
    EXPECT_EQ(view->TipFor(QStringLiteral("R2024-0001.xml")), QStringLiteral("R2024-0001.xml 1"));
    EXPECT_EQ(view->TipFor(QStringLiteral("FEHLERalt.xml")), QStringLiteral("FEHLERalt.xml 2"));
    EXPECT_EQ(view->TipFor(QStringLiteral("unbekannt.xml")), QString());
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(view->viewMode(), QListView::IconMode);

    TStoreEvents& events = f.StoreEvents();
    // The lower-case name still finds R2024-0001.xml, since names are matched ignoring case; no
    // entry is added for it.
    Q_EMIT events.EingangskorbNotify(QStringLiteral("bearbeitet"), 7, QStringLiteral("r2024-0001.XML"));
    Q_EMIT events.EingangskorbNotify(QStringLiteral("insert"), 8, QStringLiteral("R2024-0002.xml"));
    Q_EMIT events.EingangskorbNotify(QStringLiteral("fehler"), 0, QStringLiteral("R2024-0003.xml"));
    Q_EMIT events.EingangskorbNotify(QStringLiteral("delete"), 0, QStringLiteral("R2024-0005.xml"));
    Q_EMIT events.EingangskorbNotify(QStringLiteral("offen"), 9, QStringLiteral("Neu.xml"));
    Q_EMIT events.EingangskorbNotify(QStringLiteral("offen"), 0, QStringLiteral("R2024-0001.xml"));
    Q_EMIT events.EingangskorbNotify(QStringLiteral("bearbeitet"), 0, QStringLiteral("R2024-0004.xml"));
    // "fehler" gives the name a FEHLER prefix and "delete" removes the entry. "offen" for an
    // unknown name adds it at the end with 9 as its data, while "insert" on a listed name keeps
    // its data at 0.
    EXPECT_EQ(view->Captions(), (QStringList{"FEHLERalt.xml", "R2024-0001.xml", "R2024-0002.xml",
                                             "FEHLERR2024-0003.xml", "R2024-0004.xml", "Neu.xml"}));
    EXPECT_EQ(view->Find(QStringLiteral("R2024-0001.xml"))->data(TKorbListe::kIconRole).toInt(), 2);
    EXPECT_EQ(view->Find(QStringLiteral("R2024-0004.xml"))->data(TKorbListe::kIconRole).toInt(), 3);
    EXPECT_EQ(view->Find(QStringLiteral("R2024-0002.xml"))->data(TKorbListe::kDataRole).toLongLong(), 0);
    EXPECT_EQ(view->Find(QStringLiteral("Neu.xml"))->data(TKorbListe::kDataRole).toLongLong(), 9);

    // The number carries the position times 100000 plus the maximum: 3 × 100000 + 8 = 300008 gives
    // maximum 8 and value 3. "progressnolog" keeps the step out of the session log.
    Q_EMIT events.EingangskorbNotify(QStringLiteral("progressnolog"), 3 * 100000 + 8, QStringLiteral("Bereinige"));
    EXPECT_EQ(child<QProgressBar>("pbProzess")->maximum(), 8);
    EXPECT_EQ(child<QProgressBar>("pbProzess")->value(), 3);
    EXPECT_EQ(child<QLabel>("lblProzessProgress")->text(), QStringLiteral("Bereinige"));
    EXPECT_FALSE(logTexts().contains(QStringLiteral("Prozess: Bereinige")));

    // "Neu laden" rereads, when the menu was opened on the incoming basket.
    viaPopupX(view, "actEingangskorbReload");
    // The notifications changed only the view. Rereading the folder therefore gives six files
    // again, without Neu.xml.
    EXPECT_EQ(view->count(), 6);
    EXPECT_EQ(view->Find(QStringLiteral("Neu.xml")), nullptr);
    EXPECT_EQ(view->Find(QStringLiteral("R2024-0004.xml"))->data(TKorbListe::kIconRole).toInt(), 2);
    ASSERT_TRUE(f.isVisible());
    f.ShowTab(QStringLiteral("tsEingangskorb"));
    screenshot(f, QStringLiteral("Eingangskorb"));

    // A double-click shows the invoice, read-only.
    const QRect rect = view->visualItemRect(view->Find(QStringLiteral("R2024-0002.xml")));
    // A single click first selects the item, so the double click then acts on it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    // There is no SetEditierbar call, so an invoice opened from the incoming basket is only shown.
    EXPECT_EQ(m_editor.calls, (QStringList{"LoadRechnung " + dir("import") + "/R2024-0002.xml", "ShowModal"}));
}

TEST_F(KoerbeTest, TheInputBasketHasItsMenuKeysAndDoubleClick)
{
    // The input basket gets a copy of a demo invoice and a backup file. Backups are listed in
    // lv_sik, not in the input basket.
    testing::putFile(dir("eingabe") + QStringLiteral("/A.xml"),
                     testing::fileBytes(kDemo + QStringLiteral("/import/R2024-0001.xml")));
    testing::putFile(dir("eingabe") + QStringLiteral("/A.sik"), "Sicherung");
    TfrmMain& f = started();
    f.ShowTab(QStringLiteral("tsEingabe"));
    EXPECT_EQ(eingabe()->Captions(), QStringList{"A.xml"});
    EXPECT_EQ(child<TKorbListe>("lv_sik")->Captions(), QStringList{"A.sik"});

    QStringList entries;
    // Separators are written as "-" and other entries as text plus shortcut in portable form, so
    // both the order and the keys are compared.
    for (const QAction* a : child<QMenu>("PopupMenuEingabe")->actions())
        entries << (a->isSeparator() ? QStringLiteral("-")
                                     : a->text() + QLatin1Char('|') + a->shortcut().toString(QKeySequence::PortableText));
    EXPECT_EQ(entries, (QStringList{"Rechnung neu erstellen|F2", "Rechnung bearbeiten|F5", "Rechnung löschen|Ctrl+Del",
                                    "Rechnung in Eingangskorb ablegen|", "Rechnung in Archiv verschieben|", "-",
                                    "Rechnung kopieren|Ctrl+K", "Rechnung umbenennen|", "-", "Ansicht aktualisieren|F8"}));
    QStringList sik;
    for (const QAction* a : child<QMenu>("PopupMenuSik")->actions())
        sik << a->text();
    EXPECT_EQ(sik, (QStringList{"Wiederherstellen", "Löschen"}));
    EXPECT_EQ(child<QPushButton>("Button25")->text(), QStringLiteral("Eingaben sichern"));
    EXPECT_EQ(child<QPushButton>("Button28")->text(), QStringLiteral("Sicherungen wiederherstellen"));
    EXPECT_EQ(child<QPushButton>("Button27")->text(), QStringLiteral("Sicherungen löschen"));

    // F5 on the input basket edits (the window's F5 rereads the incoming
    // basket elsewhere); so do Enter and a double-click.
    select(eingabe(), QStringLiteral("A.xml"));
    const QString a = dir("eingabe") + QStringLiteral("/A.xml");
    // Editing loads the file, makes the editor editable and shows it modally, in this order.
    const QStringList edit{"LoadRechnung " + a, "SetEditierbar 1", "ShowModal"};
    key(eingabe(), Qt::Key_F5);
    EXPECT_EQ(m_editor.calls, edit);
    m_editor.calls.clear();
    key(eingabe(), Qt::Key_Return);
    EXPECT_EQ(m_editor.calls, edit);
    m_editor.calls.clear();
    const QRect rect = eingabe()->visualItemRect(eingabe()->item(0));
    QTest::mouseClick(eingabe()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(eingabe()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    EXPECT_EQ(m_editor.calls, edit);
    const QStringList log = logTexts();
    // The last three log lines trace the edit through its preparing steps.
    EXPECT_EQ(log.mid(log.size() - 3),
              (QStringList{"Rechnung bearbeiten-Prepare", "Rechnung bearbeiten-SetRechnungsFile",
                           "Rechnung bearbeiten-Prepared"}));

    // F2 asks for the number; Abbrechen leaves everything as it was.
    key(eingabe(), Qt::Key_F2);
    // m_input is unset, so the input handler cancels and no file is made.
    EXPECT_EQ(m_inputs, QStringList{"Neue Rechnung anlegen"});
    EXPECT_EQ(list("eingabe"), QStringList{"A.xml"});

    // Ctrl+K copies, Ctrl+Del deletes after the question.
    key(eingabe(), Qt::Key_K, Qt::ControlModifier);
    // The copy gets the prefix "SIK_" and is listed next to the original.
    EXPECT_EQ(eingabe()->Captions(), (QStringList{"A.xml", "SIK_A.xml"}));
    select(eingabe(), QStringLiteral("SIK_A.xml"));
    m_answers = {true};
    key(eingabe(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(m_questions, QStringList{"Rechnung SIK_A.xml endgültig löschen?"});
    EXPECT_EQ(eingabe()->Captions(), QStringList{"A.xml"});

    // Without an editor the window says so instead of showing nothing.
    f.SetRechnungEditor(nullptr);
    select(eingabe(), QStringLiteral("A.xml"));
    key(eingabe(), Qt::Key_Return);
    // Without an editor, a critical message is shown and the busy cursor is removed again.
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("%1 Rechnungseditor nicht verfügbar.").arg(int(QMessageBox::Critical))});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    child<QMenu>("PopupMenuEingabe")->popup(eingabe()->mapToGlobal(QPoint(30, 30)));
    screenshot(*child<QMenu>("PopupMenuEingabe"), QStringLiteral("PopupMenuEingabe"));
    child<QMenu>("PopupMenuEingabe")->hide();
}

TEST_F(KoerbeTest, RechnungLoeschenActsWhereItWasInvoked)
{
    // The input basket holds A.xml, so a delete in the wrong basket would show in the file lists
    // below.
    testing::putFile(dir("eingabe") + QStringLiteral("/A.xml"), "a");
    TfrmMain& f = started();
    QAction* del = child<QAction>("actRechDelete");

    // The incoming basket, through the shared menu.
    f.ShowTab(QStringLiteral("tsEingangskorb"));
    select(eingang(), QStringLiteral("R2024-0002.xml"));
    eingang()->setFocus();
    m_answers = {true};
    // With the menu prepared on the incoming basket, the delete removes the file only from the
    // import folder.
    viaPopupX(eingang(), "actRechDelete");
    EXPECT_EQ(m_questions, QStringList{"Rechnung R2024-0002.xml endgültig löschen?"});
    EXPECT_FALSE(list("import").contains(QStringLiteral("R2024-0002.xml")));
    EXPECT_EQ(list("eingabe"), QStringList{"A.xml"});
    EXPECT_EQ(eingang()->Find(QStringLiteral("R2024-0002.xml")), nullptr);

    // The input basket when it has the focus, whatever the menu last saw.
    f.ShowTab(QStringLiteral("tsEingabe"));
    select(eingabe(), QStringLiteral("A.xml"));
    eingabe()->setFocus();
    m_answers = {true};
    // The action is triggered directly. It follows the basket that has the focus, not the control
    // the menu was last prepared on.
    del->trigger();
    EXPECT_EQ(m_questions.last(), QStringLiteral("Rechnung A.xml endgültig löschen?"));
    EXPECT_TRUE(list("eingabe").isEmpty());
    // Five demo invoices less the deleted one leave four in the import folder.
    EXPECT_EQ(list("import").size(), 4);
}

// The road of an invoice, all through the window: a new invoice from the
// template, edited, saved aside, put into the incoming basket and billed by
// "&Start"; a faulty invoice corrected through the input basket and billed.
TEST_F(KoerbeTest, TheRoadOfAnInvoiceThroughTheWindow)
{
    TfrmMain& f = started();
    f.ShowTab(QStringLiteral("tsEingabe"));
    const QString demoInvoice = kDemo + QStringLiteral("/import/R2024-0001.xml");

    // 1. "Rechnung neu erstellen" (F2): the number, the copy of the template,
    // the editor where the user fills in the invoice (here: the cases and
    // trips of a demo invoice under the new number).
    m_input = QStringLiteral("R2024-0100");
    m_inputShot = true;
    // When the editor is shown, it first checks that it got an exact copy of the template. It then
    // writes the demo invoice's data under the new number into that file, as a user would.
    m_editor.onShow = [&](const QString& path) {
        EXPECT_EQ(testing::fileBytes(path), testing::fileBytes(dir("Stammdaten") + QStringLiteral("/eingabe_vorlage.xml")));
        std::unique_ptr<Table> doc = invoice::load(demoInvoice);
        doc->first();
        doc->edit();
        // SaRechNr is the number the window gave the editor when preparing the new invoice.
        doc->setValue(invoice::feld::SaRechNr, m_editor.werte.SaRechNr);
        doc->post();
        invoice::save(*doc, path);
    };
    key(eingabe(), Qt::Key_F2);
    m_inputShot = false;
    const QString neu = dir("eingabe") + QStringLiteral("/R2024-0100.xml");
    // A new invoice also gets NeueRechnungVorbereiten between making the editor editable and
    // showing it.
    EXPECT_EQ(m_editor.calls, (QStringList{"LoadRechnung " + neu, "SetEditierbar 1", "NeueRechnungVorbereiten", "ShowModal"}));
    EXPECT_EQ(m_editor.werte.Caption, QStringLiteral("Rechnung: R2024-0100"));
    EXPECT_EQ(eingabe()->Captions(), QStringList{"R2024-0100.xml"});
    // The new file is listed in the input basket and selected there.
    EXPECT_EQ(eingabe()->SelectedNames(), QStringList{"R2024-0100.xml"});

    // 2. "Rechnung bearbeiten" (Enter), and "Eingaben sichern".
    m_editor.calls.clear();
    // onShow is cleared, so this edit leaves the file unchanged.
    m_editor.onShow = nullptr;
    key(eingabe(), Qt::Key_Return);
    EXPECT_EQ(m_editor.calls, (QStringList{"LoadRechnung " + neu, "SetEditierbar 1", "ShowModal"}));
    // "Eingaben sichern" writes a backup of each input file with the extension ".sik", listed in
    // lv_sik.
    QTest::mouseClick(child<QPushButton>("Button25"), Qt::LeftButton);
    EXPECT_EQ(child<TKorbListe>("lv_sik")->Captions(), QStringList{"R2024-0100.sik"});
    screenshot(f, QStringLiteral("Eingabe"));

    // 3. "Rechnung in Eingangskorb ablegen".
    select(eingabe(), QStringLiteral("R2024-0100.xml"));
    m_answers = {true};
    child<QAction>("mnuRechEingangskorb")->trigger();
    // After the yes, the file leaves the input folder and the window switches to the incoming
    // basket.
    EXPECT_EQ(m_questions, QStringList{"Rechnung R2024-0100.xml in Eingangskorb ablegen?"});
    EXPECT_EQ(currentTab(), QStringLiteral("tsEingangskorb"));
    EXPECT_TRUE(eingang()->Captions().contains(QStringLiteral("R2024-0100.xml")));
    EXPECT_TRUE(list("eingabe").isEmpty());

    // 4. "&Start": the new invoice is billed, the faulty demo invoice marked.
    clickStart();
    // Billing switches to the outgoing basket and archives the new invoice. The import folder
    // keeps only the faulty demo invoice, under its FEHLER name.
    EXPECT_EQ(currentTab(), QStringLiteral("tsAusgangskorb"));
    EXPECT_TRUE(f.Session().Archive().IsArchivedFile(QStringLiteral("R2024-0100.xml")));
    EXPECT_EQ(list("import"), QStringList{"FEHLERR2024-0004.xml"});

    // 5. "Rechnung korrigieren" from the shared menu on the incoming basket.
    f.ShowTab(QStringLiteral("tsEingangskorb"));
    // Rereading shows the import folder as billing left it.
    viaPopupX(eingang(), "actEingangskorbReload");
    EXPECT_EQ(eingang()->Captions(), QStringList{"FEHLERR2024-0004.xml"});
    screenshot(f, QStringLiteral("Eingangskorb_Fehler"));
    select(eingang(), QStringLiteral("FEHLERR2024-0004.xml"));
    m_answers = {true};
    viaPopupX(eingang(), "actRechKorr");
    // The question names the file without its FEHLER prefix, and the file arrives in the input
    // folder under that name.
    EXPECT_EQ(m_questions.last(), QStringLiteral("Rechnung R2024-0004.xml zur Korrektur in Eingabebereich verschieben?"));
    EXPECT_EQ(currentTab(), QStringLiteral("tsEingabe"));
    EXPECT_EQ(eingabe()->Captions(), QStringList{"R2024-0004.xml"});
    EXPECT_TRUE(list("import").isEmpty());

    // 6. Edited: the first trip's price made to match its positions.
    const QString korr = dir("eingabe") + QStringLiteral("/R2024-0004.xml");
    // The first trip of the first case is priced at 29.90. Setting it to 29.80 is the change the
    // second billing run must accept without a fault.
    m_editor.onShow = [&](const QString& path) {
        std::unique_ptr<Table> doc = invoice::load(path);
        doc->first();
        Table* cases = doc->nested(invoice::feld::AbrFall);
        cases->first();
        Table* trips = cases->nested(invoice::feld::Leistung);
        trips->first();
        EXPECT_DOUBLE_EQ(trips->asFloat(invoice::feld::BruttoSum), 29.90);
        trips->edit();
        trips->setValue(invoice::feld::BruttoSum, 29.80);
        trips->post();
        invoice::save(*doc, path);
    };
    select(eingabe(), QStringLiteral("R2024-0004.xml"));
    m_editor.calls.clear();
    key(eingabe(), Qt::Key_Return);
    EXPECT_EQ(m_editor.calls, (QStringList{"LoadRechnung " + korr, "SetEditierbar 1", "ShowModal"}));

    // 7. Back into the incoming basket and billed.
    select(eingabe(), QStringLiteral("R2024-0004.xml"));
    m_answers = {true};
    child<QAction>("mnuRechEingangskorb")->trigger();
    EXPECT_EQ(eingang()->Captions(), QStringList{"R2024-0004.xml"});
    clickStart();
    EXPECT_TRUE(f.Session().Archive().IsArchivedFile(QStringLiteral("R2024-0004.xml")));
    EXPECT_TRUE(list("import").isEmpty());
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Prozess: Verarbeite Rechnung R2024-0004.xml")));
    // Only the first run found a fault.
    EXPECT_EQ(logTexts().count(QStringLiteral("Prozess: Prüfung beendet. FEHLER.")), 1);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
    // Every scripted answer was used, so each expected question was actually asked.
    EXPECT_TRUE(m_answers.empty());
    f.ShowTab(QStringLiteral("tsAusgangskorb"));
    screenshot(f, QStringLiteral("Ausgangskorb_nach_Korrektur"));
}

} // namespace
} // namespace norvex
