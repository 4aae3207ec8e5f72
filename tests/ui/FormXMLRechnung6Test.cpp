// The invoice editor window under the offscreen platform, on a copy of the
// demo's master data and its first invoice: read-only and editable modes,
// a new case through the navigator, the missing-fields message and its
// focus, refused input, the trip grid's co-payment, the commands and their
// keys, the print signal, saving, closing. Each mode writes a picture into
// the screenshot directory.

#include "core/Table.h"
#include "entry/Verwaltung.h"
#include "entry/ui/DbGrid.h"
#include "entry/ui/FormXMLRechnung6.h"
#include "entry/ui/RezeptBild.h"
#include "kt/SGBKTStore.h"
#include "sgb/InvoiceDocument.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"
#include "EditorFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace norvex {
namespace {

namespace feld = invoice::feld;
using testing::fileBytes;

using testing::screenshot;

// Adds lookups by object name to the editor fixture, plus helpers that type, trigger commands and
// test visibility the way a user's actions would.
class FormXMLRechnung6Test : public testing::EditorFixture {
protected:
    void SetUp() override
    {
        testing::EditorFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it is checked
        // here to stop before any later setup.
        if (HasFatalFailure())
            return;
    }

    // A copy of the empty invoice, as the main window makes a new one; empty when the copy fails.
    QString leereRechnung(const QString& name) const
    {
        const QString path = m_tmp.filePath(name);
        // Returns an empty string when the target already exists or the template cannot be copied,
        // so each test uses a name only once.
        if (!QFile::copy(stamm() + QStringLiteral("/eingabe_vorlage.xml"), path))
            return {};
        // Owner read and write are set, whatever the template's permissions, so the editor can
        // save the copy.
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    template <typename T>
    T* child(const char* name)
    {
        T* c = w->findChild<T*>(QLatin1String(name));
        // A missing name is recorded as a non-fatal failure that shows the name, and nullptr is
        // returned.
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QString text(const char* name) { return child<QLineEdit>(name)->text(); }
    // Types into a field and leaves it, as a user does.
    void tippe(const char* name, const QString& value)
    {
        QLineEdit* e = child<QLineEdit>(name);
        e->setFocus();
        e->clear();
        // keyClicks types character by character through the field's own input handling.
        QTest::keyClicks(e, value);
        // Typing alone does not leave the field, so editingFinished is emitted to run the editor's
        // checks on the value.
        Q_EMIT e->editingFinished();
    }
    void ausloesen(const char* action) { child<QAction>(action)->trigger(); }
    // isVisible is true only once the window is shown, so tests call this after show().
    bool sichtbar(const char* name) { return child<QWidget>(name)->isVisible(); }

};

TEST_F(FormXMLRechnung6Test, ReadOnlyShowsTheInvoiceAndThePicture)
{
    // Loading without SetEditierbar leaves the editor read-only.
    w->LoadRechnung(datei());
    w->show();
    EXPECT_FALSE(w->Editierbar());
    EXPECT_EQ(text("editSaRechNr"), QStringLiteral("R2024-0001"));
    EXPECT_EQ(text("editRechDatum"), QStringLiteral("05.11.2024"));
    EXPECT_EQ(text("editNachname"), QStringLiteral("Müller"));
    EXPECT_EQ(text("editGeb"), QStringLiteral("07.03.1941"));
    EXPECT_EQ(text("editRBetragBrutto"), QStringLiteral("59,60"));
    EXPECT_EQ(text("editIKKTAnzeige"), QStringLiteral("101000017"));
    EXPECT_EQ(child<QLabel>("lblAnzahl")->text(), QStringLiteral("1 Verord. mit 2 Fahrten"));
    EXPECT_TRUE(child<QRadioButton>("rbZuzaKennz3")->isChecked());
    EXPECT_TRUE(child<QLineEdit>("editNachname")->isReadOnly());
    // Read-only fields use a light yellow base colour.
    EXPECT_EQ(child<QLineEdit>("editNachname")->palette().color(QPalette::Base), QColor(255, 255, 160));

    // Navigator prior/next only, no trip buttons, no IK list, no recalculation.
    EXPECT_TRUE(sichtbar("btnRechnungVorige"));
    // In read-only mode, every control for changing the invoice is hidden or disabled.
    EXPECT_FALSE(sichtbar("btnRechnungLoeschen"));
    EXPECT_FALSE(sichtbar("btnFallNeu"));
    EXPECT_FALSE(sichtbar("btnLeistungPlus"));
    EXPECT_FALSE(sichtbar("cbIKKT"));
    EXPECT_FALSE(sichtbar("btnBerechnen"));
    EXPECT_FALSE(child<QAction>("actSpeichern")->isEnabled());

    auto* grid = child<TDbGrid>("dbgLeistung");
    // Two trips: column 0 is the date, column 2 the amount, column 4 the co-payment, shown with a
    // leading "€".
    ASSERT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("03.11.2024"));
    EXPECT_EQ(grid->model()->index(0, 2).data().toString(), QStringLiteral("29,80"));
    EXPECT_EQ(grid->model()->index(0, 4).data().toString(), QStringLiteral("€ 5,00"));
    EXPECT_EQ(child<TDbGrid>("dbgPosition")->model()->rowCount(), 2);
    screenshot(*w, QStringLiteral("rechnung_lesend"));

    // The tab "Bild": the case on the prescription form.
    auto* tabs = child<QTabWidget>("pcRechnung");
    // The picture tab is visible only in read-only mode; the editable test finds it hidden.
    EXPECT_TRUE(tabs->isTabVisible(1));
    tabs->setCurrentIndex(1);
    const TRezeptBild::Felder f = child<TRezeptBild>("imgRezept")->GetFelder();
    // The picture joins surname and first name as "Müller, Anna".
    EXPECT_EQ(f.Name, QStringLiteral("Müller, Anna"));
    EXPECT_EQ(f.VersNum, QStringLiteral("A123456789"));
    EXPECT_EQ(f.VODatum, QStringLiteral("03.11.2024"));
    screenshot(*w, QStringLiteral("rechnung_bild"));
}

TEST_F(FormXMLRechnung6Test, EditableModeNewCaseAndTheMissingFields)
{
    w->LoadRechnung(datei());
    w->SetEditierbar(true);
    w->show();
    auto* tabs = child<QTabWidget>("pcRechnung");
    // In editable mode the picture tab is hidden and the first tab is current.
    EXPECT_FALSE(tabs->isTabVisible(1));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(sichtbar("btnFallNeu"));
    EXPECT_TRUE(sichtbar("btnLeistungPlus"));
    EXPECT_TRUE(sichtbar("cbIKKT"));
    EXPECT_FALSE(sichtbar("btnRechnungVorige"));
    EXPECT_TRUE(child<QAction>("actSpeichern")->isEnabled());
    // Trip entry is not there yet: its commands are present but disabled.
    EXPECT_FALSE(child<QAction>("actLeistungHinzufuegen")->isEnabled());
    EXPECT_FALSE(child<QAction>("actLeistungAendern")->isEnabled());
    // Deleting a trip stays enabled even though adding and changing are not.
    EXPECT_TRUE(child<QAction>("actLeistungLoeschen")->isEnabled());
    EXPECT_FALSE(child<QAction>("actReparieren")->isVisible());
    // F10 saves, Ctrl+B recalculates, F3 discards and Ctrl+D prints the short form.
    EXPECT_EQ(child<QAction>("actSpeichern")->shortcut(), QKeySequence(Qt::Key_F10));
    EXPECT_EQ(child<QAction>("actNeuBerechnen")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
    EXPECT_EQ(child<QAction>("actVerwerfen")->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_EQ(child<QAction>("actDruckKurz")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    EXPECT_GT(child<QComboBox>("cbIKKT")->count(), 0);
    // Each name entry carries the cost bearer's IK in braces.
    EXPECT_TRUE(child<QComboBox>("cbKTName")->currentText().contains(QStringLiteral("{101000017}")));
    screenshot(*w, QStringLiteral("rechnung_editierbar"));

    // The new case starts with a number and the invoice's cost bearer IK filled in and co-payment
    // mark 3 checked; focus goes to its number.
    child<QToolButton>("btnFallNeu")->click();
    EXPECT_EQ(text("editVONum"), QStringLiteral("4711011"));
    EXPECT_EQ(text("editIKPat"), QStringLiteral("101000017"));
    EXPECT_TRUE(child<QRadioButton>("rbZuzaKennz3")->isChecked());
    EXPECT_EQ(w->focusWidget(), child<QWidget>("editVONum"));
    tippe("editNachname", QStringLiteral("Schulz"));
    // Accepting with required fields empty gives one warning that lists them, and moves focus to
    // the first one, the prescription date.
    ausloesen("actFallUebernehmen");
    ASSERT_EQ(warnungen.size(), 1);
    EXPECT_EQ(warnungen[0], QStringLiteral("Folgende Pflichtfelder sind nicht ausgefüllt: \n\n<Verordnungsdatum, "
                                           "Vorname, Geb, VersNum, Status>\n\nBitte korrigieren\n "));
    EXPECT_EQ(w->focusWidget(), child<QWidget>("editVODatum"));

    // An impossible date keeps the old value and shows the optimiser's message.
    tippe("editVODatum", QStringLiteral("31.02.2024"));
    ASSERT_EQ(warnungen.size(), 2);
    // The old value was empty, so the refused date leaves the field empty.
    EXPECT_EQ(text("editVODatum"), QString());
    tippe("editVODatum", QStringLiteral("1.12.24"));
    // A short date is expanded: "1.12.24" becomes "01.12.2024".
    EXPECT_EQ(text("editVODatum"), QStringLiteral("01.12.2024"));
    tippe("editVorname", QStringLiteral("Erna"));
    tippe("editGeb", QStringLiteral("2.1.1940"));
    tippe("editStrasse", QStringLiteral("Am Hang 2"));
    tippe("editStatus", QStringLiteral("10000"));
    // The approval type accepts E1 and E2 only.
    tippe("editGenArt", QStringLiteral("E3"));
    EXPECT_EQ(warnungen.last(), QStringLiteral("Gültig: E1 oder E2"));
    // All required fields are filled now, so the case is accepted without a new warning.
    ausloesen("actFallUebernehmen");
    EXPECT_EQ(warnungen.size(), 3);
    screenshot(*w, QStringLiteral("rechnung_neue_verordnung"));

    ausloesen("actSpeichern");
    EXPECT_EQ(warnungen.size(), 3);
    EXPECT_EQ(text("editNachname"), QStringLiteral("Schulz")); // the place is kept
    EXPECT_TRUE(fileBytes(datei()).contains("<Nachname>Schulz</Nachname>"));
    // The new case has no trips, so the count gains a prescription but not a trip.
    EXPECT_EQ(child<QLabel>("lblAnzahl")->text(), QStringLiteral("2 Verord. mit 2 Fahrten"));
}

TEST_F(FormXMLRechnung6Test, TripGridCoPaymentAndRefusedAmount)
{
    w->LoadRechnung(datei());
    w->SetEditierbar(true);
    w->show();
    auto* grid = child<TDbGrid>("dbgLeistung");
    QAbstractItemModel* m = grid->model();
    // The date column cannot be edited in the grid; the co-payment column can.
    EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable); // the date
    ASSERT_TRUE(m->flags(m->index(0, 4)) & Qt::ItemIsEditable);
    // A co-payment below the minimum is still accepted, but it is raised to 5,00 and a warning is
    // shown.
    EXPECT_TRUE(m->setData(m->index(0, 4), QStringLiteral("3,20")));
    ASSERT_EQ(warnungen.size(), 1);
    EXPECT_EQ(warnungen[0], QStringLiteral("Zuzahlung mindestens 5 €!\n\n "));
    EXPECT_EQ(m->index(0, 4).data().toString(), QStringLiteral("€ 5,00"));
    // A changed amount shows the recalculation button.
    EXPECT_TRUE(sichtbar("btnBerechnen"));

    // A value that is not a currency is refused: setData returns false and the old 29,80 stays.
    EXPECT_FALSE(m->setData(m->index(0, 2), QStringLiteral("zwölf")));
    ASSERT_EQ(warnungen.size(), 2);
    EXPECT_TRUE(warnungen[1].startsWith(QStringLiteral("\"zwölf\" ist kein gültiger Ausdruck für die Währung.")));
    EXPECT_EQ(m->index(0, 2).data().toString(), QStringLiteral("29,80"));

    // Deleting a trip; recalculation with its key.
    ausloesen("actLeistungLoeschen");
    EXPECT_EQ(grid->model()->rowCount(), 1);
    // Recalculation leaves one trip of 29,80 as the gross amount and hides the button again.
    ausloesen("actNeuBerechnen");
    EXPECT_EQ(child<QLabel>("lblAnzahl")->text(), QStringLiteral("1 Verord. mit 1 Fahrten"));
    EXPECT_EQ(text("editRBetragBrutto"), QStringLiteral("29,80"));
    EXPECT_FALSE(sichtbar("btnBerechnen"));
}

TEST_F(FormXMLRechnung6Test, PrintCommandsSaveAndAskForTheReport)
{
    w->LoadRechnung(datei());
    w->SetEditierbar(true);
    w->show();
    // DruckAngefordert carries the invoice file and a flag; the button sends true, the detail
    // command sends false.
    QSignalSpy spy(w.get(), &TformXMLRechnung6::DruckAngefordert);
    child<QPushButton>("btnDrucken")->click();
    ausloesen("actDruckDetail");
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0][0].toString(), datei());
    EXPECT_TRUE(spy[0][1].toBool());
    EXPECT_FALSE(spy[1][1].toBool());

    // A refused check stops printing.
    tippe("editRechDatum", QString());
    ausloesen("actDruckKurz");
    EXPECT_EQ(spy.size(), 2);
    ASSERT_FALSE(warnungen.isEmpty());
    EXPECT_TRUE(warnungen.last().contains(QStringLiteral("<Rechnungsdatum>")));
}

TEST_F(FormXMLRechnung6Test, NewInvoiceAndDeleteOnClose)
{
    const QString neu = leereRechnung(QStringLiteral("R-77.xml"));
    ASSERT_FALSE(neu.isEmpty());

    // The untouched empty invoice goes when the editor closes.
    w->LoadRechnung(neu);
    w->SetEditierbar(true);
    w->show();
    // An empty invoice closed without changes is marked for deletion.
    w->close();
    EXPECT_TRUE(w->DeleteOnClose());

    // The remembered cost bearer IK is what NeueRechnung puts into the new header.
    ini[QStringLiteral("Letzte_KT_IK")] = QStringLiteral("101000017");
    w->LoadRechnung(neu);
    // Loading again clears the deletion mark.
    EXPECT_FALSE(w->DeleteOnClose());
    w->SetEditierbar(true);
    // Fills the header with the number and today's date, and puts focus on the date.
    w->NeueRechnung(QStringLiteral("R-77"), QStringLiteral("310845672"), QStringLiteral("Taxi Muster GmbH"),
                    QStringLiteral("Hauptstr. 1"), QStringLiteral("12345 Musterstadt"));
    w->show();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Rechnung: R-77"));
    EXPECT_EQ(text("editSaRechNr"), QStringLiteral("R-77"));
    EXPECT_EQ(text("editRechDatum"), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    EXPECT_EQ(text("editIKKTAnzeige"), QStringLiteral("101000017"));
    EXPECT_EQ(w->focusWidget(), child<QWidget>("editRechDatum"));
    // The header fields being edited use the window's normal base colour, not the read-only
    // yellow.
    EXPECT_EQ(child<QLineEdit>("editSaRechNr")->palette().color(QPalette::Base),
              w->palette().color(QPalette::Base)); // the header is being edited
    screenshot(*w, QStringLiteral("rechnung_neu"));
    // Save-and-exit closes the editor, keeps the file and writes the number into it.
    ausloesen("actSpeichernExit");
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->DeleteOnClose());
    EXPECT_TRUE(fileBytes(neu).contains("<SaRechNr>R-77</SaRechNr>"));

    // "Rechnung löschen" asks the caller to delete the file.
    w->LoadRechnung(datei());
    w->SetEditierbar(true);
    w->show();
    child<QToolButton>("btnRechnungLoeschen")->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->DeleteOnClose());
    // The editor only marks the invoice; the file itself stays on disk.
    EXPECT_TRUE(QFile::exists(datei()));
}

TEST_F(FormXMLRechnung6Test, KeyboardFlowAndTheCostBearerChoice)
{
    const QString neu = leereRechnung(QStringLiteral("R-78.xml"));
    ASSERT_FALSE(neu.isEmpty());
    w->LoadRechnung(neu);
    w->SetEditierbar(true);
    w->show();
    // Key events are delivered only to the active window, so it is set active before typing.
    QApplication::setActiveWindow(w.get());

    // Enter moves on along the header.
    child<QWidget>("editRechDatum")->setFocus();
    QTest::keyClicks(child<QLineEdit>("editRechDatum"), QStringLiteral("5.11.24"));
    QTest::keyClick(child<QWidget>("editRechDatum"), Qt::Key_Return);
    EXPECT_EQ(w->focusWidget(), child<QWidget>("editName1"));
    // Enter leaves the date field normalised, "5.11.24" becoming "05.11.2024".
    EXPECT_EQ(text("editRechDatum"), QStringLiteral("05.11.2024"));

    // A name chosen from the list sets the cost bearer and is remembered.
    auto* name = child<QComboBox>("cbKTName");
    const int at = name->findText(QStringLiteral("{101000017}"), Qt::MatchContains);
    ASSERT_GE(at, 0);
    name->setCurrentIndex(at);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so it is
    // emitted here to run the editor's handler.
    Q_EMIT name->activated(at);
    EXPECT_EQ(ini.value(QStringLiteral("Letzte_KT_IK")), QStringLiteral("101000017"));
    EXPECT_EQ(child<QComboBox>("cbIKKT")->currentText(), QStringLiteral("101000017"));
    EXPECT_EQ(child<QLabel>("lblKTName")->text(), QStringLiteral("AOK Fiktiv Nord"));

    // Enter in the name inserts the first case and goes to its number.
    name->lineEdit()->setFocus();
    QTest::keyClick(name->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(text("editVONum"), QStringLiteral("4711011"));
    EXPECT_EQ(text("editIKPat"), QStringLiteral("101000017"));
    EXPECT_EQ(w->focusWidget(), child<QWidget>("editVONum"));
    QTest::keyClick(child<QWidget>("editVONum"), Qt::Key_Return);
    EXPECT_EQ(w->focusWidget(), child<QWidget>("editVODatum"));

    // The approval type takes one letter and one digit, upper case.
    auto* genArt = child<QLineEdit>("editGenArt");
    // In the mask, ">" turns letters to upper case, "a" takes a letter and "9" a digit, so "e2"
    // shows as "E2".
    EXPECT_EQ(genArt->inputMask(), QStringLiteral(">a9"));
    genArt->setFocus();
    QTest::keyClicks(genArt, QStringLiteral("e2"));
    EXPECT_EQ(genArt->text(), QStringLiteral("E2"));
    EXPECT_EQ(genArt->toolTip(), QStringLiteral("GenehmigungsArt:\r\nE1=Einzelfall\r\nE2=Langfristig"));
}

TEST_F(FormXMLRechnung6Test, TripCommandsOpenTheTripDialogWhenThereIsOne)
{
    QList<bool> aufrufe;
    // Once LeistungBearbeiten is set, the trip commands are enabled. The lambda records each
    // call's flag and, for a new trip, inserts and dates a row. It returns true only for a new
    // trip, and true is treated as OK.
    w->LeistungBearbeiten = [&](bool neu) {
        aufrufe << neu;
        // What trip entry does: a new trip with its defaults, dated.
        if (neu) {
            w->Rechnung().FahrtEinfuegen();
            Table* t = w->Rechnung().xLeistung();
            t->setValue(feld::Datum, dates::fromDate(QDate(2024, 11, 6)));
            t->setValue(feld::BruttoSum, 0.0);
        }
        return neu;
    };
    w->LoadRechnung(datei());
    w->SetEditierbar(true);
    w->show();
    ASSERT_TRUE(child<QAction>("actLeistungHinzufuegen")->isEnabled());
    ausloesen("actLeistungHinzufuegen");
    // OK: the editor reloads, which saved the new trip.
    EXPECT_EQ(child<TDbGrid>("dbgLeistung")->model()->rowCount(), 3);
    EXPECT_TRUE(fileBytes(datei()).contains("2024-11-06"));
    ausloesen("actLeistungAendern");
    EXPECT_EQ(aufrufe, QList<bool>({true, false}));
    // Changing returned false, so nothing was added and three rows remain.
    EXPECT_EQ(child<TDbGrid>("dbgLeistung")->model()->rowCount(), 3);
}

// A co-payment typed in the trip grid shows in the invoice's amounts as
// soon as the trip is posted, and is saved with them.
TEST_F(FormXMLRechnung6Test, AmountsFollowATripPostedInTheGrid)
{
    w->LoadRechnung(datei());
    w->SetEditierbar(true);
    w->show();
    QAbstractItemModel* m = child<TDbGrid>("dbgLeistung")->model();
    EXPECT_TRUE(m->setData(m->index(0, 4), QStringLiteral("7,50")));
    // 7,50 plus the second trip's 5,00 gives 12,50 co-payment; the net amount is 59,60 − 12,50 =
    // 47,10.
    EXPECT_EQ(text("editRBetragZuZa"), QStringLiteral("12,50"));
    EXPECT_EQ(text("editRBetragNetto"), QStringLiteral("47,10"));
    ausloesen("actSpeichern");
    // The file stores the amount with a decimal point, while the field shows a comma.
    EXPECT_TRUE(fileBytes(datei()).contains("<RBetragZuZa>12.50</RBetragZuZa>"));
}

} // namespace
} // namespace norvex
