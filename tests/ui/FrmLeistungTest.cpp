// The trip dialog under the offscreen platform, driven from the invoice
// editor on a copy of the demo's master data and its first invoice: new
// trips for three dates with return trips, the closing checks, changing a
// trip, the address order in "norvex.ini", saving an address and the shared
// ride's preset. The filled dialog is written into the screenshot directory.

#include "core/Table.h"
#include "entry/Verwaltung.h"
#include "entry/ui/DbGrid.h"
#include "entry/ui/FormXMLRechnung6.h"
#include "entry/ui/FrmLeistung.h"
#include "kt/SGBKTStore.h"
#include "sgb/InvoiceDocument.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"
#include "EditorFixture.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace norvex {
namespace {

namespace feld = invoice::feld;
using testing::fileBytes;

class FrmLeistungTest : public testing::EditorFixture {
protected:
    void SetUp() override
    {
        testing::EditorFixture::SetUp();
        // The base SetUp stops on its first failed ASSERT, and that only returns from the base
        // function. Without this check the steps below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // The log hook is set before Anbinden so that the dialog's own creation lines are caught.
        // The first test expects "FRM_LEISTUNG-Create" and "FRM_LEISTUNG-Created" as the first two
        // entries of the log.
        w->Log = [this](const QString& t) { log << t; };
        d = TfrmLeistung::Anbinden(*w, dm);
        // Warnings go into a list instead of a message box, which would block the offscreen run. A
        // test can then pass only while the list stays empty, or compare it entry by entry.
        d->ShowWarning = [this](const QString& t) { warnungen << t; };
        w->LoadRechnung(datei());
        w->SetEditierbar(true);
        w->show();
    }
    void TearDown() override
    {
        // A dialog still open after a failed step is rejected here. This ends its modal loop, so
        // the next test starts with the dialog closed.
        if (d->isVisible())
            d->reject();
    }


    // Finds a named widget inside the dialog. A missing name is reported with EXPECT rather than
    // ASSERT, because gtest's ASSERT works only in functions returning void; null is returned in
    // that case and the name is printed with the failure.
    template <typename T>
    T* child(const char* name)
    {
        T* c = d->findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QString label(const char* name) { return child<QLabel>(name)->text(); }
    QString text(const char* name) { return child<QLineEdit>(name)->text(); }
    // The dialog's Return handling follows the focused control, so the widget gets the focus
    // before the key is sent.
    void enter(QWidget* widget)
    {
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Return);
    }
    // Types into a field and presses Enter, as a user does.
    void tippe(const char* name, const QString& value)
    {
        QLineEdit* e = child<QLineEdit>(name);
        e->setFocus();
        // selectAll makes the typed text replace the field's old content instead of being added to
        // it.
        e->selectAll();
        QTest::keyClicks(e, value);
        QTest::keyClick(e, Qt::Key_Return);
    }
    QWidget* fokus() { return d->focusWidget(); }
    // Runs `schritte` while the dialog shows modally after `befehl`.
    void imDialog(const char* befehl, const std::function<void()>& schritte)
    {
        // The timer is queued before the action fires because trigger() returns only after the
        // modal dialog has closed. The zero-delay timer then runs inside the dialog's own event
        // loop. If the dialog never became the active modal widget, the steps are skipped and the
        // EXPECT below fails with the action's name.
        bool gezeigt = false;
        QTimer::singleShot(0, [&] {
            gezeigt = QApplication::activeModalWidget() == d;
            // Making the dialog the active window lets simulated keys and focus checks behave as
            // they would for a user under the offscreen platform.
            QApplication::setActiveWindow(d);
            if (gezeigt)
                schritte();
            // Rejecting whatever is still open ends the modal loop. That way trigger() returns
            // even when the steps did not close the dialog themselves.
            if (d->isVisible())
                d->reject();
        });
        w->findChild<QAction*>(QLatin1String(befehl))->trigger();
        EXPECT_TRUE(gezeigt) << befehl;
    }
    // Counts the trip rows of the invoice the editor holds. Tests read it before and after a
    // dialog run, since the editor reloads the invoice after a save.
    int fahrten() { return w->Rechnung().xLeistung()->rowCount(); }

    TfrmLeistung* d = nullptr;
    QStringList log;
};

TEST_F(FrmLeistungTest, NewTripsForThreeDatesWithReturnTrips)
{
    EXPECT_EQ(log.mid(0, 2), QStringList({"FRM_LEISTUNG-Create", "FRM_LEISTUNG-Created"}));
    // Anbinden makes the editor window the dialog's parent.
    EXPECT_EQ(d->parent(), w.get());
    ASSERT_TRUE(w->findChild<QAction*>(QStringLiteral("actLeistungHinzufuegen"))->isEnabled());
    const int vorher = fahrten();
    imDialog("actLeistungHinzufuegen", [&] {
        EXPECT_TRUE(d->windowTitle().startsWith(QStringLiteral("Leistung(en) eingeben, Verordnung-Nr.: ")));
        EXPECT_EQ(fokus(), child<QDateEdit>("dtpDatum"));
        // The patient's street is the pick-up.
        EXPECT_EQ(child<QComboBox>("cbVonStrasse")->currentText(), QStringLiteral("Lindenweg 3"));
        EXPECT_EQ(text("editVonPlz"), QStringLiteral("12345"));
        auto* picker = child<QDateEdit>("dtpDatum");
        // The fourth date repeats the 5th of November, so the list keeps three entries.
        for (const QDate& tag : {QDate(2024, 11, 12), QDate(2024, 11, 5), QDate(2024, 11, 7), QDate(2024, 11, 5)}) {
            picker->setDate(tag);
            enter(picker);
        }
        // After the last date, Return moves the focus on to the car number.
        EXPECT_EQ(fokus(), child<QLineEdit>("editWagen"));
        auto* daten = child<QListWidget>("lbDaten");
        ASSERT_EQ(daten->count(), 3);
        // The list is sorted by date: item 0 is the earliest date, 05.11., even though it was
        // entered second.
        EXPECT_EQ(daten->item(0)->text(), QStringLiteral("Di, 05.11.2024"));
        EXPECT_EQ(label("lblAnzahl"), QStringLiteral("    Leistungsdatum: 3 Termine"));
        tippe("editWagen", QStringLiteral("77"));
        // A list entry of the destination is split; Enter moves on to the km.
        auto* nach = child<QComboBox>("cbNachStrasse");
        const int i = nach->findText(QStringLiteral("Klinikallee 1"), Qt::MatchStartsWith);
        ASSERT_GE(i, 0);
        nach->lineEdit()->setFocus();
        // The full list text is put into the edit, and Return then makes the combo split it into
        // street, postcode, town and info, as the checks below show.
        nach->setEditText(nach->itemText(i));
        QTest::keyClick(nach->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(nach->currentText(), QStringLiteral("Klinikallee 1"));
        EXPECT_EQ(text("editNachPlz"), QStringLiteral("12347"));
        EXPECT_EQ(text("editNachOrt"), QStringLiteral("Kurort"));
        EXPECT_EQ(label("lblNachInfo"), QStringLiteral("Dialyse, Eingang Ost"));
        EXPECT_EQ(fokus(), child<QLineEdit>("editKm"));
        tippe("editKm", QStringLiteral("12"));
        auto* tarif = child<QComboBox>("cbTarif");
        EXPECT_EQ(fokus(), tarif);
        tarif->setCurrentText(QStringLiteral("Krankenfahrt Taxi Stadt"));
        QTest::keyClick(tarif, Qt::Key_Return);
        // 4.00 + 12 × 2.10
        EXPECT_EQ(label("lblSumme"), QStringLiteral("€ 29,20"));
        auto* grid = child<TDbGrid>("dbgPositionen");
        EXPECT_EQ(fokus(), grid);
        // The chosen tariff fills the grid with six positions.
        EXPECT_EQ(grid->model()->rowCount(), 6);
        // The contract discount on: 5 % of 29.20.
        Table& p = d->Eingabe().Positionen();
        ASSERT_TRUE(p.locate(QStringLiteral("PosNum"), {QStringLiteral("610099")}));
        // The discount row is found with locate. Its column 4 gets 1 through the grid's model, the
        // same way an edit in the grid would set it.
        ASSERT_TRUE(grid->model()->setData(grid->model()->index(p.recNo(), 4), QStringLiteral("1")));
        // 29.20 × 0.05 = 1.46, and 29.20 − 1.46 = 27.74.
        EXPECT_EQ(label("lblSumme"), QStringLiteral("€ 27,74"));
        QTest::keyClick(grid, Qt::Key_Return);
        // The co-payment field proposes: 2.77 is below 5.
        EXPECT_EQ(fokus(), child<QLineEdit>("editZuzahlung"));
        EXPECT_EQ(text("editZuzahlung"), QStringLiteral("5,00"));
        EXPECT_TRUE(child<QRadioButton>("rbGrenzbetrag")->isChecked());
        // The invoice amount is the sum less the proposed co-payment: 27.74 − 5.00 = 22.74.
        EXPECT_EQ(label("lblRechnungsbetrag"), QStringLiteral("€ 22,74"));
        QTest::keyClick(child<QLineEdit>("editZuzahlung"), Qt::Key_Return);
        EXPECT_EQ(fokus(), child<QPushButton>("btnHinZurueck"));
        // A single ampersand would mark a mnemonic, so the text holds "&&" to show one "&" on the
        // button.
        EXPECT_EQ(child<QPushButton>("btnHinZurueck")->text(), QStringLiteral("Hin-&& Zurück Speichern"));
        // The positions table goes back to its first row and the grid is redrawn, so the
        // screenshot shows the top of the list.
        p.first();
        grid->Refresh();
        QCoreApplication::processEvents();
        testing::screenshot(*d, QStringLiteral("FrmLeistung_neu"));
        // Saving with return trips stores a trip and a return trip for each of the three dates.
        child<QPushButton>("btnHinZurueck")->click();
    });
    EXPECT_TRUE(warnungen.isEmpty()) << warnungen.join(QLatin1Char('|')).toStdString();
    // The editor reloaded (saving the file) and shows the six trips, priced.
    ASSERT_EQ(fahrten(), vorher + 6);
    Table& t = *w->Rechnung().xLeistung();
    // Only the new trips carry car number 77. Among them, the return trips start at the former
    // destination, so three dates give three return trips.
    int rueck = 0;
    for (bool more = t.first(); more; more = t.next()) {
        if (t.asInt(feld::WagenNr) != 77)
            continue;
        EXPECT_DOUBLE_EQ(t.asFloat(feld::BruttoSum), 27.74);
        EXPECT_DOUBLE_EQ(t.asFloat(feld::ZuZaBetrag), 5.00);
        EXPECT_EQ(t.nested(feld::EF)->rowCount(), 4); // P, K, the taxi meter at 0.00 and the discount
        rueck += t.text(feld::VON_STRASSE) == QLatin1String("Klinikallee 1");
    }
    EXPECT_EQ(rueck, 3);
    // Finding the 12.11. date in the file's bytes shows the trips reached the disk, not only the
    // table.
    EXPECT_TRUE(fileBytes(datei()).contains("2024-11-12"));
    testing::screenshot(*w, QStringLiteral("FrmLeistung_Editor"));
}

TEST_F(FrmLeistungTest, WeekdayButtonsDeleteAndTheGridsFocusColumn)
{
    imDialog("actLeistungHinzufuegen", [&] {
        auto* daten = child<QListWidget>("lbDaten");
        // With the focus on the date list, the calendar is shown, as the check below expects.
        daten->setFocus();
        auto* kalender = child<QCalendarWidget>("calDatum");
        EXPECT_TRUE(kalender->isVisible()); // the date panel has the focus
        kalender->setSelectedDate(QDate(2024, 11, 15));
        // With 15.11.2024 selected, the Monday button adds the four Mondays of November 2024: the
        // 4th, 11th, 18th and 25th.
        child<QPushButton>("btnMO")->click();
        EXPECT_EQ(daten->count(), 4);
        // The workdays button brings the list to the 21 weekdays of that month. The Mondays
        // already in the list are not counted twice.
        child<QPushButton>("btnWerktage")->click();
        EXPECT_EQ(daten->count(), 21);
        EXPECT_EQ(label("lblAnzahl"), QStringLiteral("    Leistungsdatum: 21 Termine"));
        daten->setCurrentRow(0);
        // Row 0 is Friday 01.11. Delete removes it, so Monday 04.11. becomes the first entry.
        QTest::keyClick(daten, Qt::Key_Delete);
        ASSERT_EQ(daten->count(), 20);
        EXPECT_EQ(daten->item(0)->text(), QStringLiteral("Mo, 04.11.2024"));
        child<QPushButton>("btnAlleLoeschen")->click();
        EXPECT_EQ(daten->count(), 0);

        // Entering the grid on the taxi meter position selects its unit price.
        d->tarifbezSelect(QStringLiteral("Krankenfahrt Taxi Stadt"));
        Table& p = d->Eingabe().Positionen();
        auto* grid = child<TDbGrid>("dbgPositionen");
        for (const auto& [posNum, spalte] : {std::pair{"610009", 3}, std::pair{"610001", 4}}) {
            ASSERT_TRUE(p.locate(QStringLiteral("PosNum"), {QLatin1String(posNum)}));
            // The focus moves away and then back, so the grid chooses its entry column anew for
            // the current position each time.
            child<QLineEdit>("editKm")->setFocus();
            grid->setFocus();
            EXPECT_EQ(grid->currentIndex().column(), spalte) << posNum;
        }
        EXPECT_FALSE(kalender->isVisible()); // the focus left the date panel
    });
}

TEST_F(FrmLeistungTest, ClosingChecksKeepTheDialogOpen)
{
    const int vorher = fahrten();
    imDialog("actLeistungHinzufuegen", [&] {
        // The pick-up is cleared and no dates, fare or positions are entered, so every closing
        // check fails at once.
        child<QComboBox>("cbVonStrasse")->setEditText(QString());
        child<QPushButton>("btnSpeichern")->click();
        EXPECT_TRUE(d->isVisible());
        // One click gives all four warnings in this order, and the dialog stays open.
        EXPECT_EQ(warnungen, QStringList({"Leistungsdatum bitte angeben!", "Abhol- und Zielort bitte angeben!",
                                          "Preis oder Fahrstrecke bitte angeben!",
                                          "Leistungspositionen bitte angeben!"}));
        child<QPushButton>("btnAbbrechen")->click();
    });
    EXPECT_EQ(fahrten(), vorher);
    // Cancelling adds no row and leaves the trip table in browse state, with no edit left pending
    // from the dialog.
    EXPECT_EQ(w->Rechnung().xLeistung()->state(), Table::State::Browse);
}

TEST_F(FrmLeistungTest, ChangingATripShowsItsValuesAndSavesIt)
{
    Table& t = *w->Rechnung().xLeistung();
    t.first();
    // The trip's id and price are kept because saving reloads the invoice in the editor. The
    // changed row is found again by its id.
    const qint64 leistId = t.asInt(feld::LeistID);
    const double preis = t.asFloat(feld::BruttoSum);
    imDialog("actLeistungAendern", [&] {
        // The title names the first trip's date, Sunday 03.11.2024.
        EXPECT_TRUE(d->windowTitle().startsWith(QStringLiteral("Leistung v. So, 03.11.2024 ändern, Verordnung-Nr.: ")))
            << d->windowTitle().toStdString();
        // When a single trip is changed, the date panel and the return-trip button are hidden.
        EXPECT_FALSE(child<QWidget>("pnlDatum")->isVisible());
        EXPECT_FALSE(child<QPushButton>("btnHinZurueck")->isVisible());
        EXPECT_EQ(d->Eingabe().Preis, preis);
        EXPECT_EQ(child<TDbGrid>("dbgPositionen")->model()->rowCount(), t.nested(feld::EF)->rowCount());
        QCoreApplication::processEvents();
        testing::screenshot(*d, QStringLiteral("FrmLeistung_aendern"));
        // Swapping pick-up and destination, then saving.
        const QString von = child<QComboBox>("cbVonStrasse")->currentText();
        child<QPushButton>("btnTauschen")->click();
        EXPECT_EQ(child<QComboBox>("cbNachStrasse")->currentText(), von);
        // F10 saves the dialog.
        QTest::keyClick(d, Qt::Key_F10);
    });
    EXPECT_TRUE(warnungen.isEmpty()) << warnungen.join(QLatin1Char('|')).toStdString();
    // The editor read the saved file again.
    Table& neu = *w->Rechnung().xLeistung();
    ASSERT_TRUE(neu.locate(feld::LeistID, {leistId}));
    // After the swap, the destination is the former pick-up, the patient's street. The price stays
    // as it was.
    EXPECT_EQ(neu.text(feld::NACH_STRASSE), QStringLiteral("Lindenweg 3"));
    EXPECT_DOUBLE_EQ(neu.asFloat(feld::BruttoSum), preis);
}

TEST_F(FrmLeistungTest, AddressOrderAndSavingAnAddress)
{
    QStringList gefragt;
    // The remark question is replaced by a function that records the lines shown and answers
    // "Hausarzt", so no box opens.
    d->FrageBemerkung = [&](const QStringList& zeilen, QString& bem) {
        gefragt << zeilen;
        bem = QStringLiteral("Hausarzt");
        return true;
    };
    imDialog("actLeistungHinzufuegen", [&] {
        // The chosen address order is written to the ini settings as soon as the radio button is
        // clicked.
        child<QRadioButton>("rbNachInfo")->click();
        EXPECT_EQ(ini.value(QStringLiteral("Auswahl_Adresse")), QStringLiteral("nach Info"));
        auto* nach = child<QComboBox>("cbNachStrasse");
        // In info order, each entry reads info, »street«, postcode, " |" and town. The patient's
        // address has no info, so its entry begins with ».
        EXPECT_EQ(nach->itemText(0), QStringLiteral("»Lindenweg 3«12345 |Musterstadt"));
        // An entry in info order is split by that order.
        nach->setEditText(QStringLiteral("Reha-Zentrum»Rosenstr. 8«12349 |Neudorf"));
        enter(nach->lineEdit());
        EXPECT_EQ(text("editNachOrt"), QStringLiteral("Neudorf"));
        EXPECT_EQ(nach->currentText(), QStringLiteral("Rosenstr. 8"));

        // Known in another letter case: nothing is asked or saved.
        nach->setEditText(QStringLiteral("ROSENSTR. 8"));
        child<QLineEdit>("editNachOrt")->setText(QStringLiteral("neudorf"));
        // Postcode 12349 is still set from the split above. The street and town differ from a
        // stored address only in letter case, so saving neither asks nor adds an address.
        child<QPushButton>("btnNachSpeichern")->click();
        EXPECT_TRUE(gefragt.isEmpty());
        // A new one is asked for its remark and saved.
        nach->setEditText(QStringLiteral("Gartenweg 9"));
        // "Gartenweg 9" is new. The question's lines show the street, the remaining postcode and
        // the town as typed in lower case.
        child<QPushButton>("btnNachSpeichern")->click();
        EXPECT_EQ(gefragt, QStringList({"Strasse: \"Gartenweg 9\"", "Plz....: \"12349\"", "Ort....: \"neudorf\""}));
        // The new address enters the list in info order, with the answered remark in front.
        EXPECT_GE(nach->findText(QStringLiteral("Hausarzt»Gartenweg 9«12349 |neudorf")), 0);
        child<QRadioButton>("rbNachStrasse")->click();
        EXPECT_EQ(ini.value(QStringLiteral("Auswahl_Adresse")), QStringLiteral("nach Strasse"));
    });
    // Written when the dialog closed.
    EXPECT_TRUE(fileBytes(dm.AdressenFile()).contains("Gartenweg 9"));
    // The address table holds six rows after the save.
    EXPECT_EQ(dm.cdsAdressen().totalRowCount(), 6);
}

TEST_F(FrmLeistungTest, TheSharedRidePresetFillsTheDialog)
{
    // The preset carries two dates, a destination, a distance and one position with its tariff
    // number, so the dialog opens already filled.
    TLeistungVorgabe v;
    v.Daten = {QDate(2024, 11, 5), QDate(2024, 11, 6)};
    v.NachStrasse = QStringLiteral("Klinikallee 1");
    v.NachPlz = QStringLiteral("12347");
    v.NachOrt = QStringLiteral("Kurort");
    v.Km = 12.0;
    v.Tarif = QStringLiteral("46AB124");
    v.PosNum = QStringLiteral("610001");
    v.Menge = 1.0;
    v.EPreis = 4.50;
    v.USt = 7.0;
    v.Text = QStringLiteral("Grundpauschale");
    bool gezeigt = false;
    // This timer is set before LeistungVorbereitet, which shows the dialog modally, so the checks
    // run inside the dialog's loop. The click on btnSpeichern then closes it.
    QTimer::singleShot(0, [&] {
        gezeigt = QApplication::activeModalWidget() == d;
        QApplication::setActiveWindow(d);
        EXPECT_EQ(child<QListWidget>("lbDaten")->count(), 2);
        EXPECT_EQ(text("editNachOrt"), QStringLiteral("Kurort"));
        EXPECT_EQ(text("editKm"), QStringLiteral("12"));
        // The tariff whose number the position carries.
        EXPECT_EQ(child<QComboBox>("cbTarif")->currentText(), QStringLiteral("Krankenfahrt Taxi Land (ab 50 km)"));
        // Taking the tariff from the preset leaves the remembered tariff empty.
        EXPECT_TRUE(d->Eingabe().GemerkterTarif().isEmpty());
        child<QPushButton>("btnSpeichern")->click();
    });
    const int vorher = fahrten();
    ASSERT_TRUE(w->LeistungVorbereitet(v));
    EXPECT_TRUE(gezeigt);
    EXPECT_TRUE(warnungen.isEmpty()) << warnungen.join(QLatin1Char('|')).toStdString();
    // Two dates and no return trips give exactly two new rows.
    EXPECT_EQ(w->Rechnung().xLeistung()->rowCount(), vorher + 2);
}

} // namespace
} // namespace norvex
