// The invoice editor's rules without a window, on the example invoice and a
// copy of the demo's master data (counters, tariffs): loading, defaults on
// insert, the checks before post, the trip grid's rules, recalculation,
// saving and reloading, closing.

#include "core/AtomicFile.h"
#include "core/Table.h"
#include "entry/RechnungBearbeitung.h"
#include "entry/Verwaltung.h"
#include "sgb/InvoiceDocument.h"
#include "BillingSums.h"
#include "sgb/Sgbv.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex {
namespace {

namespace feld = invoice::feld;
using testing::errorMessage;
using testing::fileBytes;

// Checks the invoice editor TRechnungBearbeitung without a window, through a fixture that gives
// each test its own temporary directory. The directory holds a copy of the demo master data and a
// patched copy of the example invoice. A test loads that invoice, usually makes it editable, and
// changes rows directly in the editor's tables. It then goes through the editor's insert, post,
// recalculate, save and close methods, and checks the table values, the collected warnings and
// status texts, and the bytes or billing sums of the saved file. Counters advanced by a test live
// only in its own copy of the master data.
const QString kExample = QStringLiteral(NORVEX_FIXTURES_DIR "/invoices/invoice-example.xml");

// The fixture shares one editor and one data module per test. The warning and status lists record
// everything the editor would have shown in dialogs or the status bar.
class RechnungBearbeitungTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both the master data copy and the invoice are written below m_tmp, so without a valid
        // directory every later path would be useless; ASSERT stops SetUp, and gtest then skips
        // the test body.
        ASSERT_TRUE(m_tmp.isValid());
        // Tests draw numbers from the counters in this copy (VONum, RechID, IDs), so each test
        // starts again from the demo's values, for example VONum 4711010.
        testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR "/Stammdaten"), stamm());
        // The example invoice with the six-digit position numbers of the
        // demo's tariffs, which price its trips here.
        QByteArray beispiel = fileBytes(kExample);
        // The trailing '<' makes each replacement match only the whole element value, so a longer
        // number that merely starts with 6100001 is not changed.
        beispiel.replace("<PosNum>6100001<", "<PosNum>610001<").replace("<PosNum>6100002<", "<PosNum>610002<");
        testing::putFile(datei(), beispiel);
        // The editor reports through these callbacks instead of dialogs, so a test can count
        // warnings and compare their exact text.
        ed.Warnung = [this](const QString& t) { warnungen << t; };
        ed.Status = [this](const QString& t) { status << t; };
    }
    // The write-failure hook is set through a free function, not on the editor, so it is cleared
    // after every test; a hook left from RefusedSaveWarnsAndKeepsTheChanges would otherwise make
    // later saves fail.
    void TearDown() override { setWriteFailureHook({}); }

    QString stamm() const { return m_tmp.filePath(QStringLiteral("Stammdaten")); }
    // The editor loads from and saves to this path, and the sum-check helpers read the saved file
    // back from it.
    QString datei() const { return m_tmp.filePath(QStringLiteral("R2014-0815.xml")); }

    // LoadRechnung leaves the invoice read-only (see LoadsReadOnlyAndCounts), so SetEditierbar
    // must come after the load; the other order would be undone by the load.
    void ladenEditierbar()
    {
        ed.LoadRechnung(datei());
        ed.SetEditierbar(true);
    }
    // Sets fields of the current trip's position with this number and posts it.
    void setzePosition(const char* posNum, std::initializer_list<std::pair<QString, QVariant>> werte)
    {
        // The positions table belongs to the current trip, so the lookup only finds positions of
        // that trip.
        Table& ef = *ed.xPosition();
        // An ASSERT in a helper only returns from the helper; the calling test goes on, with the
        // failure recorded.
        ASSERT_TRUE(ef.locate(feld::PosNum, {QLatin1String(posNum)})) << posNum;
        setze(ef, werte);
        ef.post();
    }
    // Sets fields of the current row of `t`, putting it into edit state.
    static void setze(Table& t, std::initializer_list<std::pair<QString, QVariant>> werte)
    {
        // A row already in Insert or Edit state is left as it is, so the helper can fill a freshly
        // inserted row or add to pending edits without losing them.
        if (t.state() == Table::State::Browse)
            t.edit();
        for (const auto& [name, wert] : werte)
            t.setValue(name, wert);
    }

    QTemporaryDir m_tmp;
    // Members are built in declaration order, so m_tmp exists before dm takes its path; the master
    // data only arrives in that folder later, in SetUp.
    TdmVerwaltung dm{m_tmp.filePath(QStringLiteral("Stammdaten"))};
    // The editor holds the data module, which must therefore be declared before it.
    TRechnungBearbeitung ed{dm};
    QStringList warnungen;
    QStringList status;
};

TEST_F(RechnungBearbeitungTest, LoadsReadOnlyAndCounts)
{
    // The message carries the full path that was asked for, and the failed load leaves nothing
    // loaded.
    EXPECT_EQ(errorMessage([&] { ed.LoadRechnung(m_tmp.filePath(QStringLiteral("fehlt.xml"))); }),
              QStringLiteral("Datei %1 nicht gefunden.").arg(m_tmp.filePath(QStringLiteral("fehlt.xml"))));
    EXPECT_FALSE(ed.Geladen());

    ed.LoadRechnung(datei());
    EXPECT_FALSE(ed.Editierbar());
    EXPECT_EQ(ed.AnzahlVerordnungen(), 1);
    // One prescription (Verordnung) with two trips in the example.
    EXPECT_EQ(ed.AnzahlText(), QStringLiteral("1 Verord. mit 2 Fahrten"));
    EXPECT_EQ(ed.xAbrFall()->text(feld::Nachname), QStringLiteral("Müller"));
    EXPECT_EQ(ed.xLeistung()->asInt(feld::LeistID), 9);
    EXPECT_EQ(ed.xPosition()->rowCount(), 2);
    EXPECT_FALSE(ed.HatAenderungen());
    // Inserting a case needs an editable invoice; on a read-only one it throws, and errorMessage
    // returns its text.
    EXPECT_FALSE(errorMessage([&] { ed.FallEinfuegen(); }).isEmpty());

    // Read-only: recalculation counts but changes nothing, even a wrong price.
    Table& trips = *ed.xLeistung();
    // The price is changed on the table directly, bypassing FahrtPosten, so the wrong value of 1.0
    // is really stored before the recalculation runs.
    trips.edit();
    trips.setValue(feld::BruttoSum, 1.0);
    trips.post();
    // The change count taken here shows that Neuberechnen wrote nothing at all, not only that the
    // price stayed.
    const int changes = ed.xRechnung()->changeCount();
    ed.Neuberechnen();
    EXPECT_EQ(ed.xRechnung()->changeCount(), changes);
    EXPECT_DOUBLE_EQ(ed.xLeistung()->asFloat(feld::BruttoSum), 1.0);

    // An empty path unloads the invoice instead of throwing like a missing file.
    ed.LoadRechnung(QString());
    EXPECT_FALSE(ed.Geladen());
}

TEST_F(RechnungBearbeitungTest, NewCaseGetsItsDefaultsAndEmptyCasesGo)
{
    ladenEditierbar();
    Table& cases = *ed.xAbrFall();
    // A case left without provider IK is removed by the next insert.
    setze(cases, {{feld::IKLE, QVariant()}});
    cases.post();
    ed.FallEinfuegen();
    EXPECT_EQ(cases.state(), Table::State::Insert);
    // IKLE, ZuzaKennz and IKPat come as defaults from the copied master data.
    EXPECT_EQ(cases.text(feld::IKLE), QStringLiteral("310845672"));
    EXPECT_EQ(cases.text(feld::ZuzaKennz), QStringLiteral("3"));
    EXPECT_EQ(cases.text(feld::VONum), QStringLiteral("4711011")); // counters of the demo: VONum 4711010
    // Case and invoice-reference IDs of the new row are both 11.
    EXPECT_EQ(cases.asInt(feld::AbrFallID), 11);
    EXPECT_EQ(cases.asInt(feld::ARechID), 11);
    EXPECT_EQ(cases.text(feld::IKPat), QStringLiteral("109876543"));
    // The counter in the master data is advanced too, not only the field, so the next case would
    // get 4711012.
    EXPECT_EQ(dm.cdsSEQ().asInt(QStringLiteral("VONum")), 4711011);
    cases.cancel();
    // The emptied case is gone and the cancelled insert adds nothing, leaving no case at all.
    EXPECT_EQ(cases.rowCount(), 0);
}

TEST_F(RechnungBearbeitungTest, CasePostNamesTheMissingFieldsInOrder)
{
    ladenEditierbar();
    ed.FallEinfuegen();
    TPostErgebnis e = ed.FallPosten();
    EXPECT_FALSE(e.Ok);
    // The missing fields come in a fixed order, and the focus goes to the first of them.
    EXPECT_EQ(e.Fehlend, QStringList({"Verordnungsdatum", "Nachname", "Vorname", "Geb", "VersNum", "Status"}));
    EXPECT_EQ(e.FokusFeld, feld::VODatum);
    ASSERT_EQ(warnungen.size(), 1);
    EXPECT_EQ(warnungen[0], QStringLiteral("Folgende Pflichtfelder sind nicht ausgefüllt: \n\n<Verordnungsdatum, "
                                           "Nachname, Vorname, Geb, VersNum, Status>\n\nBitte korrigieren\n "));
    // The failed post leaves the row in Insert state, so the user can complete it without losing
    // what was typed.
    EXPECT_EQ(ed.xAbrFall()->state(), Table::State::Insert);

    // A street is enough instead of the insurance number.
    Table& cases = *ed.xAbrFall();
    // No VersNum is set, and the list below no longer names it: a street stands in for the
    // insurance number.
    setze(cases, {{feld::VODatum, dates::fromDate(QDate(2014, 11, 1))},
                  {feld::Nachname, QStringLiteral("Schulz")},
                  {feld::Strasse, QStringLiteral("Am Hang 2")}});
    e = ed.FallPosten();
    EXPECT_EQ(e.Fehlend, QStringList({"Vorname", "Geb", "Status"}));
    EXPECT_EQ(e.FokusFeld, feld::Vorname);
    setze(cases, {{feld::Vorname, QStringLiteral("Erna")},
                  {feld::Geb, dates::fromDate(QDate(1940, 1, 2))},
                  {feld::Status, QStringLiteral("10000")},
                  {feld::GenDatum, 0.0}});
    EXPECT_TRUE(ed.FallPosten().Ok);
    EXPECT_EQ(cases.state(), Table::State::Browse);
    EXPECT_EQ(cases.rowCount(), 2);
    EXPECT_TRUE(cases.isNull(feld::GenDatum)); // a date of 0 is cleared
}

TEST_F(RechnungBearbeitungTest, InvoicePostChecksAndNumbers)
{
    ladenEditierbar();
    Table& r = *ed.xRechnung();
    // RechID 99999 is set to show that posting replaces the typed ID with a number from the
    // counter.
    setze(r, {{feld::RechID, 99999}, {feld::RechDatum, 0.0}, {feld::IKKT, QString()}, {feld::SaRechNr, QString()}});
    const TPostErgebnis e = ed.RechnungPosten();
    EXPECT_EQ(e.Fehlend, QStringList({"Rechnungsdatum", "IK-Kostenträger", "Rechnungsnummer"}));
    EXPECT_EQ(e.FokusFeld, feld::RechDatum);
    // The counter (20) gives 21 even though the checks failed, and the row stays in Edit for
    // correction.
    EXPECT_EQ(r.asInt(feld::RechID), 21); // demo counter RechID 20
    EXPECT_EQ(r.state(), Table::State::Edit);

    // The processing run posts without checks and without numbering.
    ed.ProzessModus = true;
    setze(r, {{feld::RechID, QVariant()}});
    EXPECT_TRUE(ed.RechnungPosten().Ok);
    EXPECT_TRUE(r.isNull(feld::RechID));
}

TEST_F(RechnungBearbeitungTest, CasePostRemovesBlanksAndLetterBFromTheInvoiceNumber)
{
    struct Case {
        const char* vorher;
        const char* nachher;
    } cases[] = {{"B 2014-0815", "2014-0815"}, {"R2014 B0815", "R20140815"}, {"b2014", "b2014"}};
    for (const Case& c : cases) {
        ladenEditierbar();
        setze(*ed.xRechnung(), {{feld::SaRechNr, QString::fromLatin1(c.vorher)}});
        // The result is ignored: this post only stores the number on the invoice row, and the
        // clean-up is tested on the case post.
        ed.RechnungPosten();
        // Any case change is enough to trigger the case post that rewrites the invoice number.
        setze(*ed.xAbrFall(), {{feld::FallInfo, QStringLiteral("x")}});
        ASSERT_TRUE(ed.FallPosten().Ok) << c.vorher;
        EXPECT_EQ(ed.xRechnung()->text(feld::SaRechNr), QLatin1String(c.nachher)) << c.vorher;
    }
}

TEST_F(RechnungBearbeitungTest, ApprovalKindIsE1OrE2)
{
    // An empty or blank approval kind passes; the check is case-sensitive, so "e1" fails below.
    for (const char* gut : {"", "E1", "E2", " "})
        EXPECT_NO_THROW(TRechnungBearbeitung::PruefeGenArt(QLatin1String(gut))) << gut;
    for (const char* schlecht : {"E3", "e1", "X1"})
        EXPECT_EQ(errorMessage([&] { TRechnungBearbeitung::PruefeGenArt(QLatin1String(schlecht)); }),
                  QStringLiteral("Gültig: E1 oder E2"))
            << schlecht;
}

TEST_F(RechnungBearbeitungTest, NewTripAndPositionTakeTheirParentsIds)
{
    ladenEditierbar();
    ed.FahrtEinfuegen();
    Table& trips = *ed.xLeistung();
    // A new trip gets co-payment kind "02", the current case (5) and invoice (3), and LeistID 21
    // from the counter.
    EXPECT_EQ(trips.text(feld::ZuZaArt), QStringLiteral("02"));
    EXPECT_EQ(trips.asInt(feld::LAbrFallID), 5);
    EXPECT_EQ(trips.asInt(feld::LRechID), 3);
    EXPECT_EQ(trips.asInt(feld::LeistID), 21);
    // Without a date the trip is dropped instead of posted.
    ed.FahrtPosten(true);
    EXPECT_EQ(trips.rowCount(), 2);

    ed.PositionEinfuegen();
    Table& ef = *ed.xPosition();
    // The new position's IDs come from the counter (31) and from the current invoice, case and
    // trip (3, 5, 9); trip 9 is current again after the drop.
    EXPECT_EQ(ef.asInt(feld::MEINEID), 31);
    EXPECT_EQ(ef.asInt(feld::EFRechID), 3);
    EXPECT_EQ(ef.asInt(feld::EFAbrFallID), 5);
    EXPECT_EQ(ef.asInt(feld::EFLeistID), 9);
}

TEST_F(RechnungBearbeitungTest, GridCoPaymentOnTheTrip)
{
    struct Case {
        const char* kennz;
        double betrag;
        QVariant danach;
        const char* art;
        int warnungen;
    } cases[] = {
        {"3", 3.20, 5.0, "02", 1}, {"3", 12, 10.0, "02", 1}, {"3", 7.50, 7.5, "01", 0},
        {"3", 5, 5.0, "02", 0},    {"1", 7.50, QVariant(), "", 0},
    };
    for (const Case& c : cases) {
        ladenEditierbar();
        warnungen.clear();
        setze(*ed.xAbrFall(), {{feld::ZuzaKennz, QLatin1String(c.kennz)}});
        // The co-payment rule is read from the posted case, so the case must be posted before the
        // trip.
        ASSERT_TRUE(ed.FallPosten().Ok);
        Table& trips = *ed.xLeistung();
        // ZuZaArt is cleared so the grid post has to derive it again from the amount.
        setze(trips, {{feld::ZuZaBetrag, c.betrag}, {feld::ZuZaArt, QVariant()}});
        ed.FahrtPosten(true);
        EXPECT_EQ(trips.value(feld::ZuZaBetrag), c.danach) << c.kennz << " " << c.betrag;
        EXPECT_EQ(trips.text(feld::ZuZaArt), QLatin1String(c.art)) << c.kennz << " " << c.betrag;
        EXPECT_EQ(warnungen.size(), c.warnungen) << c.kennz << " " << c.betrag;
    }
}

TEST_F(RechnungBearbeitungTest, GridPriceChangeRedistributesToTheKilometres)
{
    ladenEditierbar();
    // The demo tariff: 610001 flat rate, 610002 kilometres from the first.
    setzePosition("610001", {{feld::EPreis, 10.00}});
    setzePosition("610002", {{feld::EPreis, 1.50}});
    Table& ef = *ed.xPosition();
    Table& trips = *ed.xLeistung();
    // MerkeFahrt records the trip before the grid edit, so FahrtPosten(true) can tell which column
    // the user changed.
    ed.MerkeFahrt();
    setze(trips, {{feld::BruttoSum, 25.00}});
    ed.FahrtPosten(true);
    ASSERT_TRUE(ef.locate(feld::PosNum, {QStringLiteral("610002")}));
    // 25.00 minus the 10.00 flat rate leaves 15.00 at 1.50 per km: 10 km, written to both the
    // position and the trip.
    EXPECT_DOUBLE_EQ(ef.asFloat(feld::Menge), 10);
    EXPECT_DOUBLE_EQ(trips.asFloat(feld::KM), 10);
    EXPECT_DOUBLE_EQ(trips.asFloat(feld::BruttoSum), 25.00);
    // A trip posted by anything but the grid keeps its positions.
    setze(trips, {{feld::BruttoSum, 40.00}});
    // Posting with false, as anything but the grid does, keeps the positions at 10 km although the
    // price is now 40.00.
    ed.FahrtPosten(false);
    EXPECT_DOUBLE_EQ(ef.asFloat(feld::Menge), 10);
}

TEST_F(RechnungBearbeitungTest, GridKmChangeBillsFromTheTariffsFirstKilometre)
{
    ladenEditierbar();
    // "Mietwagen Rollstuhl": 620001 flat 18.50, 620002 1.20 per km from km 11.
    Table& ef = *ed.xPosition();
    for (const auto& [alt, neu, menge, ePreis] :
         {std::tuple{"610001", "620001", 1.0, 18.50}, std::tuple{"610002", "620002", 2.0, 1.20}}) {
        ASSERT_TRUE(ef.locate(feld::PosNum, {QLatin1String(alt)}));
        setze(ef, {{feld::Tarif, QStringLiteral("AB123")},
                   {feld::PosNum, QLatin1String(neu)},
                   {feld::Menge, menge},
                   {feld::EPreis, ePreis}});
        ef.post();
    }
    Table& trips = *ed.xLeistung();
    ed.MerkeFahrt();
    setze(trips, {{feld::KM, 20}});
    ed.FahrtPosten(true);
    ASSERT_TRUE(ef.locate(feld::PosNum, {QStringLiteral("620002")}));
    // Of 20 km, billing starts at km 11, so km 11 to 20 make 10 billed km: 18.50 + 10 × 1.20 =
    // 30.50. The trip itself keeps all 20 km.
    EXPECT_DOUBLE_EQ(ef.asFloat(feld::Menge), 10);
    EXPECT_DOUBLE_EQ(trips.asFloat(feld::BruttoSum), 30.50);
    EXPECT_DOUBLE_EQ(trips.asFloat(feld::KM), 20);
}

// A kilometre position of unit price 0 cannot take a typed price: the
// quantities stay and the trip keeps the price of its positions, so the
// saved invoice passes the billing's sum checks.
TEST_F(RechnungBearbeitungTest, GridPriceThatNoPositionCanTakeKeepsThePositionsSum)
{
    ladenEditierbar();
    // P 10,00 x 1 and K 0,00 x 5 at 10,00.
    setzePosition("610001", {{feld::EPreis, 10.00}});
    setzePosition("610002", {{feld::Menge, 5}, {feld::EPreis, 0.0}});
    Table& ef = *ed.xPosition();
    Table& trips = *ed.xLeistung();
    // The trip is first posted outside the grid at 10.00, the sum of its positions (10.00 × 1 +
    // 0.00 × 5), so the later grid change starts from a consistent trip.
    setze(trips, {{feld::BruttoSum, 10.00}});
    ed.FahrtPosten(false);
    ed.MerkeFahrt();
    setze(trips, {{feld::BruttoSum, 12.00}});
    ed.FahrtPosten(true);
    // The extra 2.00 cannot be spread over a kilometre price of 0, so only this status message is
    // given.
    EXPECT_EQ(status, QStringList{QStringLiteral("Einzelpreis der Position 610002 ist 0: Menge nicht neu berechnet.")});
    ASSERT_TRUE(ef.locate(feld::PosNum, {QStringLiteral("610002")}));
    EXPECT_DOUBLE_EQ(ef.asFloat(feld::Menge), 5);
    // The typed 12.00 is replaced by the positions' 10.00.
    EXPECT_DOUBLE_EQ(trips.asFloat(feld::BruttoSum), 10.00);
    ASSERT_TRUE(ed.Speichern());
    testing::expectSumChecksPass(datei());
}

// Every change of a trip brings its case's and the invoice's amounts up to
// date at once, so that "Speichern" (which does not recalculate) writes what
// the billing's sum checks accept.
TEST_F(RechnungBearbeitungTest, EveryChangeOfATripKeepsTheCaseAndInvoiceSums)
{
    ladenEditierbar();
    Table& trips = *ed.xLeistung();
    // The grid: 40,00 for P 4,00 and K 2,15 per km from the first km: the
    // kilometres take 36,00, 16,74 km at 35,99; the trip costs 39,99.
    ed.MerkeFahrt();
    // 40.00 - 4.00 = 36.00 over 2.15 per km gives 16.74 km; 16.74 × 2.15 = 35.99, so the trip
    // costs 39.99, not the typed 40.00.
    setze(trips, {{feld::BruttoSum, 40.00}});
    ed.FahrtPosten(true);
    EXPECT_DOUBLE_EQ(trips.asFloat(feld::BruttoSum), 39.99);
    // The case and the invoice are updated by the trip post itself; the other trip adds 29.80, and
    // 10.00 of co-payment is deducted from the net amount.
    EXPECT_DOUBLE_EQ(ed.xAbrFall()->asFloat(feld::BetragBrutto), 39.99 + 29.80);
    EXPECT_DOUBLE_EQ(ed.xRechnung()->asFloat(feld::RBetragBrutto), 39.99 + 29.80);
    EXPECT_DOUBLE_EQ(ed.xRechnung()->asFloat(feld::RBetragNetto), 39.99 + 29.80 - 10.00);
    ASSERT_TRUE(ed.Speichern());
    testing::expectSumChecksPass(datei());

    // A co-payment typed in the grid.
    ASSERT_TRUE(ed.xLeistung()->locate(feld::LeistID, {10}));
    // Trip 10's co-payment is set to 7.50, which raises the total co-payment from 10.00 to 12.50.
    setze(*ed.xLeistung(), {{feld::ZuZaBetrag, 7.50}, {feld::ZuZaArt, QVariant()}});
    ed.FahrtPosten(true);
    EXPECT_DOUBLE_EQ(ed.xAbrFall()->asFloat(feld::BetragZuZaSum), 12.50);
    EXPECT_DOUBLE_EQ(ed.xRechnung()->asFloat(feld::RBetragZuZa), 12.50);
    ASSERT_TRUE(ed.Speichern());
    testing::expectSumChecksPass(datei());

    // A deleted trip.
    ASSERT_TRUE(ed.xLeistung()->locate(feld::LeistID, {10}));
    ed.FahrtLoeschen();
    // Trip 10 is gone with its 29.80 and its 7.50 co-payment; 5.00 co-payment remains, so the net
    // amount is 39.99 - 5.00.
    EXPECT_DOUBLE_EQ(ed.xAbrFall()->asFloat(feld::BetragBrutto), 39.99);
    EXPECT_DOUBLE_EQ(ed.xRechnung()->asFloat(feld::RBetragNetto), 34.99);
    ASSERT_TRUE(ed.Speichern());
    testing::expectSumChecksPass(datei());

    // A trip emptied of its date in the grid goes, and so do its amounts.
    setze(*ed.xLeistung(), {{feld::Datum, 0}});
    ed.FahrtPosten(true);
    EXPECT_EQ(ed.xLeistung()->rowCount(), 0);
    EXPECT_DOUBLE_EQ(ed.xRechnung()->asFloat(feld::RBetragBrutto), 0);
    ASSERT_TRUE(ed.Speichern());
    testing::expectSumChecksPass(datei());
}

TEST_F(RechnungBearbeitungTest, RecalculationSumsPositionsCasesAndInvoice)
{
    ladenEditierbar();
    Table& ef = *ed.xPosition();
    // Two positions of 0.525 each: 1.06, as the billing counts them.
    for (bool more = ef.first(); more; more = ef.next()) {
        setze(ef, {{feld::Menge, 1.5}, {feld::EPreis, 0.35}});
        ef.post();
    }
    ASSERT_TRUE(ed.Neuberechnen());
    Table& trips = *ed.xLeistung();
    EXPECT_EQ(trips.asInt(feld::LeistID), 9); // the current trip stays
    // Each position counts as 0.53, so the trip gets 1.06. The case adds the other trip's 29.80 to
    // make 30.86, and the net amount is 30.86 - 10.00 = 20.86.
    EXPECT_DOUBLE_EQ(trips.asFloat(feld::BruttoSum), 1.06);
    EXPECT_DOUBLE_EQ(ed.xAbrFall()->asFloat(feld::BetragBrutto), 30.86);
    EXPECT_DOUBLE_EQ(ed.xAbrFall()->asFloat(feld::BetragZuZaSum), 10.00);
    EXPECT_DOUBLE_EQ(ed.xRechnung()->asFloat(feld::RBetragBrutto), 30.86);
    EXPECT_DOUBLE_EQ(ed.xRechnung()->asFloat(feld::RBetragZuZa), 10.00);
    EXPECT_DOUBLE_EQ(ed.xRechnung()->asFloat(feld::RBetragNetto), 20.86);
    EXPECT_EQ(ed.AnzahlText(), QStringLiteral("1 Verord. mit 2 Fahrten"));

    // While a case is being edited nothing is recalculated.
    setze(*ed.xAbrFall(), {{feld::FallInfo, QStringLiteral("x")}});
    // An open edit on the case blocks the recalculation, which reports this with false.
    EXPECT_FALSE(ed.Neuberechnen());
}

TEST_F(RechnungBearbeitungTest, SavedInvoiceIsWhatTheBillingReads)
{
    ladenEditierbar();
    Table& ef = *ed.xPosition();
    for (bool more = ef.first(); more; more = ef.next()) {
        setze(ef, {{feld::Menge, 1.5}, {feld::EPreis, 0.35}});
        ef.post();
    }
    // Saving and exiting completes without a warning and leaves no pending changes, so the file
    // holds the state that is checked below.
    ASSERT_TRUE(ed.SpeichernUndExit());
    EXPECT_TRUE(warnungen.isEmpty());
    EXPECT_FALSE(ed.HatAenderungen());

    const auto sgbv = testing::expectTripsSumTheirPositions(datei(), 2);
    // The billing reads amounts in cents: 1.06 + 29.80 is 106 + 2980, less 1000 of co-payment for
    // the net amount.
    EXPECT_EQ(sgbv->Faelle[0]->BetragBrutto, 106 + 2980);
    EXPECT_EQ(sgbv->Rechnungen[0]->BetragBrutto, 106 + 2980);
    EXPECT_EQ(sgbv->Rechnungen[0]->BetragNetto, 106 + 2980 - 1000);
}

TEST_F(RechnungBearbeitungTest, SpeichernKeepsThePlace)
{
    ladenEditierbar();
    Table& trips = *ed.xLeistung();
    // Both cursors are moved off the first row so the check after saving shows the position is
    // restored, not reset.
    trips.last();
    ed.xPosition()->last();
    setze(trips, {{feld::WagenNr, 7}});
    ed.FahrtPosten(false);
    ASSERT_TRUE(ed.Speichern());
    EXPECT_FALSE(ed.HatAenderungen());
    EXPECT_EQ(ed.xLeistung()->asInt(feld::LeistID), 10);
    // After saving, trip 10 and position 24 are current again, and the trip's change is in both
    // the table and the file.
    EXPECT_EQ(ed.xPosition()->asInt(feld::MEINEID), 24);
    EXPECT_EQ(ed.xLeistung()->asInt(feld::WagenNr), 7);
    EXPECT_TRUE(fileBytes(datei()).contains("<WagenNr>7</WagenNr>"));
}

TEST_F(RechnungBearbeitungTest, ApprovalWarningDoesNotStopTheSave)
{
    struct Case {
        QVariant datum;
        const char* zeichen;
        const char* art;
        bool warnt;
    } cases[] = {
        {QVariant(), "", "", false},
        {dates::fromDate(QDate(2014, 11, 2)), "G-17", "E2", false},
        {QVariant(), "G-17", "", true},
        {dates::fromDate(QDate(2014, 11, 2)), "", "E1", true},
    };
    for (const Case& c : cases) {
        ladenEditierbar();
        warnungen.clear();
        setze(*ed.xAbrFall(),
              {{feld::GenDatum, c.datum}, {feld::GenZeich, QLatin1String(c.zeichen)}, {feld::GenArt, QLatin1String(c.art)},
               {feld::FallInfo, QStringLiteral("geändert")}});
        ASSERT_TRUE(ed.FallPosten().Ok);
        EXPECT_TRUE(ed.SaveRechnung()) << c.zeichen;
        EXPECT_EQ(warnungen.size(), c.warnt ? 1 : 0) << c.zeichen;
        if (c.warnt) {
            EXPECT_EQ(warnungen[0], QStringLiteral("Pflichtfelder sind nicht ausgefüllt: \n\n<Wenn eine Genehmigung "
                                                   "vorliegt, bitte alle Felder (Datum, Zeichen und Art) ausfüllen>"
                                                   "\n\nBitte korrigieren\n "));
        }
        EXPECT_TRUE(fileBytes(datei()).contains("geändert"));
    }
}

TEST_F(RechnungBearbeitungTest, RefusedSaveWarnsAndKeepsTheChanges)
{
    ladenEditierbar();
    const QByteArray vorher = fileBytes(datei());
    setze(*ed.xAbrFall(), {{feld::FallInfo, QStringLiteral("neu")}});
    ASSERT_TRUE(ed.FallPosten().Ok);
    // The hook returning true makes every write fail, so both SaveRechnung and Speichern fail and
    // each warns once.
    setWriteFailureHook([](const QString&) { return true; });
    EXPECT_FALSE(ed.SaveRechnung());
    EXPECT_FALSE(ed.Speichern());
    ASSERT_EQ(warnungen.size(), 2);
    EXPECT_EQ(warnungen[0], QStringLiteral("Beim Speichern der Änderungen ist ein Fehler aufgetreten.\n\nBitte "
                                           "überprüfen Sie die Eingaben.\n\nWenn das Problem weiterhin auftritt, "
                                           "geben Sie eine neue Rechnung ein.\n"));
    EXPECT_FALSE(status.isEmpty());
    // The file on disk is byte for byte the one from before, while the edit stays in memory and is
    // still flagged as a change.
    EXPECT_EQ(fileBytes(datei()), vorher);
    EXPECT_TRUE(ed.HatAenderungen());
    EXPECT_EQ(ed.xAbrFall()->text(feld::FallInfo), QStringLiteral("neu"));

    setWriteFailureHook({});
    // With the hook cleared, the same pending change saves normally.
    EXPECT_TRUE(ed.SaveRechnung());
    EXPECT_TRUE(fileBytes(datei()).contains("<FallInfo>neu</FallInfo>"));
}

TEST_F(RechnungBearbeitungTest, DeletingACaseTakesItsTripsAlong)
{
    ladenEditierbar();
    // Deleting the only case removes its trips too; the recalculation then counts zero
    // prescriptions and trips and a gross of 0.
    ed.FallLoeschen();
    EXPECT_EQ(ed.xAbrFall()->rowCount(), 0);
    ed.Neuberechnen();
    EXPECT_EQ(ed.AnzahlText(), QStringLiteral("0 Verord. mit 0 Fahrten"));
    EXPECT_DOUBLE_EQ(ed.xRechnung()->asFloat(feld::RBetragBrutto), 0);
    ASSERT_TRUE(ed.SaveRechnung());
    // No trip element is written at all for a case-less invoice.
    EXPECT_FALSE(fileBytes(datei()).contains("<Leistung>"));

    // Without a case there is no trip to delete.
    ladenEditierbar();
    // After reloading the invoice without cases there is no trip table; deleting a trip then does
    // nothing and does not throw.
    EXPECT_EQ(ed.xLeistung(), nullptr);
    EXPECT_NO_THROW(ed.FahrtLoeschen());
}

TEST_F(RechnungBearbeitungTest, RepairRoundsTripPricesToCents)
{
    ladenEditierbar();
    setze(*ed.xLeistung(), {{feld::BruttoSum, 29.8049}});
    ed.FahrtPosten(false);
    // Reparieren rounds to the cent and writes the file itself, no separate save is needed; either
    // number format in the XML is accepted.
    ASSERT_TRUE(ed.Reparieren());
    EXPECT_DOUBLE_EQ(ed.xLeistung()->asFloat(feld::BruttoSum), 29.80);
    EXPECT_TRUE(fileBytes(datei()).contains("<BruttoSum>29.8</BruttoSum>")
                || fileBytes(datei()).contains("<BruttoSum>29.80</BruttoSum>"));
}

TEST_F(RechnungBearbeitungTest, UntouchedEmptyInvoiceIsDeletedOnClose)
{
    const QString neu = m_tmp.filePath(QStringLiteral("neu.xml"));
    ASSERT_TRUE(QFile::copy(stamm() + QStringLiteral("/eingabe_vorlage.xml"), neu));
    ed.LoadRechnung(neu);
    ed.SetEditierbar(true);
    // The template copy, loaded and left untouched, is deleted on close; Schliessen returns true
    // for that and unloads.
    EXPECT_TRUE(ed.Schliessen());
    EXPECT_FALSE(ed.Geladen());

    // Numbered and dated by the main window: kept.
    ed.LoadRechnung(neu);
    ed.SetEditierbar(true);
    // Once the invoice has a number and data from NeueRechnung, including EinzelRechNr "1",
    // closing keeps the file and returns false, as it does for the example invoice.
    ed.NeueRechnung({QStringLiteral("R-77"), QStringLiteral("310845672"), QStringLiteral("Taxi"), QString(),
                     QString(), QStringLiteral("101000017"), dates::fromDate(QDate(2026, 12, 13))});
    EXPECT_EQ(ed.xRechnung()->text(feld::EinzelRechNr), QStringLiteral("1"));
    EXPECT_FALSE(ed.Schliessen());

    ed.LoadRechnung(datei());
    EXPECT_FALSE(ed.Schliessen());
}

TEST(KostentraegerListen, IksSortedAndNamesByShortName)
{
    auto schema = std::make_shared<TableSchema>();
    for (const char* f : {"K_IK", "KT_KURZBEZ", "ISKT"})
        schema->addField({QLatin1String(f), FieldType::String, 40});
    // The table is built by hand with the three fields KostentraegerListen reads.
    Table kt(schema);
    for (const auto& [ik, kurz, iskt] : {std::tuple{"300000003", "BKK Nord", "T"}, std::tuple{"100000001", "AOK", "T"},
                                         std::tuple{"200000002", "Annahme", "F"}, std::tuple{"150000000", "DAK", "T"}}) {
        kt.append();
        kt.setValue(QStringLiteral("K_IK"), QLatin1String(ik));
        kt.setValue(QStringLiteral("KT_KURZBEZ"), QLatin1String(kurz));
        kt.setValue(QStringLiteral("ISKT"), QLatin1String(iskt));
        kt.post();
    }
    kt.setRecNo(1);
    // Only rows with ISKT "T" are listed: the IKs sorted, and the names sorted by short name with
    // the IK in braces.
    const TKostentraegerListen l = KostentraegerListen(kt);
    EXPECT_EQ(l.IKs, QStringList({"100000001", "150000000", "300000003"}));
    EXPECT_EQ(l.Namen, QStringList({"AOK {100000001}", "BKK Nord {300000003}", "DAK {150000000}"}));
    // The cursor set before the call is back on the same record afterwards.
    EXPECT_EQ(kt.recNo(), 1);
    EXPECT_EQ(IkAusKtName(QStringLiteral("AOK {100000001}")), QStringLiteral("100000001"));
    // The IK is taken only from braces; a name without them gives an empty string.
    EXPECT_EQ(IkAusKtName(QStringLiteral("AOK 100000001")), QString());
}

} // namespace
} // namespace norvex
