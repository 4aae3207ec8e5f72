// Trip entry without a window, on the example invoice and the demo's master
// data with small tariffs of its own: the tariff's positions and the price,
// the discount, the co-payment, km with free kilometres and more than two
// decimals, dates, addresses, the closing checks, writing trips with return
// trips, changing a trip of one of two tariffs sharing position numbers and
// the shared ride's preset.

#include "BillingSums.h"
#include "core/Dates.h"
#include "core/Table.h"
#include "entry/LeistungEingabe.h"
#include "entry/RechnungBearbeitung.h"
#include "entry/Verwaltung.h"
#include "sgb/InvoiceDocument.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex {
namespace {

namespace feld = invoice::feld;
using testing::fileBytes;

const QString kExample = QStringLiteral(NORVEX_FIXTURES_DIR "/invoices/invoice-example.xml");

// "Stadt": P 4.00, K 1.20 from km 5, a 10 % discount, W; "AOK" and "BKK"
// share position numbers (one tariff per insurer); "Rabatt": K 1.00 with a
// discount of 0,4 %; "Uhr": the taxi meter.
const char* const kTarife = R"(<Tarife>
  <Tarif><Tarifbez>Stadt</Tarifbez>
    <Tarifdetail><Tarif>46ST001</Tarif><PosNum>2000</PosNum><EPreis>400</EPreis><Detailbez>Pauschale</Detailbez><Art>P</Art><Ust>7</Ust></Tarifdetail>
    <Tarifdetail><Tarif>46ST001</Tarif><PosNum>2001</PosNum><EPreis>120</EPreis><Detailbez>Kilometer</Detailbez><Art>K</Art><Ust>7</Ust><freikm>5</freikm></Tarifdetail>
    <Tarifdetail><Tarif>46ST001</Tarif><PosNum>2005</PosNum><EPreis>3000</EPreis><Detailbez>Wartezeit</Detailbez><Art>W</Art><Ust>7</Ust></Tarifdetail>
    <Tarifdetail><Tarif>46ST001</Tarif><PosNum>2009</PosNum><EPreis>0</EPreis><Detailbez>Abschlag</Detailbez><Art>X</Art><Ust>7</Ust><PCT_Abschlag>10</PCT_Abschlag></Tarifdetail>
  </Tarif>
  <Tarif><Tarifbez>AOK</Tarifbez>
    <Tarifdetail><Tarif>46AOK01</Tarif><PosNum>1001</PosNum><EPreis>120</EPreis><Detailbez>Kilometer ab 5</Detailbez><Art>K</Art><freikm>5</freikm></Tarifdetail>
  </Tarif>
  <Tarif><Tarifbez>BKK</Tarifbez>
    <Tarifdetail><Tarif>46BKK01</Tarif><PosNum>1000</PosNum><EPreis>400</EPreis><Detailbez>Pauschale</Detailbez><Art>P</Art></Tarifdetail>
    <Tarifdetail><Tarif>46BKK01</Tarif><PosNum>1001</PosNum><EPreis>110</EPreis><Detailbez>Kilometer</Detailbez><Art>K</Art></Tarifdetail>
  </Tarif>
  <Tarif><Tarifbez>Rabatt</Tarifbez>
    <Tarifdetail><Tarif>46RB001</Tarif><PosNum>4001</PosNum><EPreis>100</EPreis><Detailbez>Kilometer</Detailbez><Art>K</Art></Tarifdetail>
    <Tarifdetail><Tarif>46RB001</Tarif><PosNum>4009</PosNum><EPreis>0</EPreis><Detailbez>Abschlag</Detailbez><Art>X</Art><PCT_Abschlag>0.4</PCT_Abschlag></Tarifdetail>
  </Tarif>
  <Tarif><Tarifbez>Uhr</Tarifbez>
    <Tarifdetail><Tarif>46UHR01</Tarif><PosNum>3009</PosNum><EPreis>0</EPreis><Detailbez>Taxameter</Detailbez><Art>T</Art></Tarifdetail>
  </Tarif>
</Tarife>)";

class LeistungEingabeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp ends the test before any member is used on a missing directory.
        ASSERT_TRUE(m_tmp.isValid());
        // The demo tree is copied first and tarife.xml is written afterwards, so the small tariffs
        // replace the demo's own.
        testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR "/Stammdaten"), stamm());
        testing::putFile(stamm() + QStringLiteral("/tarife.xml"), kTarife);
        ASSERT_TRUE(QFile::copy(kExample, datei()));
        // The copy is made owner-writable so that writing trips and saving can rewrite it,
        // whatever permissions the fixture file carries.
        QFile(datei()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // Collects every warning the editor raises into warnungen.
        ed.Warnung = [this](const QString& t) { warnungen << t; };
        ed.LoadRechnung(datei());
        // Schreiben writes trips into ed, so the editor has to accept edits before any test
        // writes.
        ed.SetEditierbar(true);
    }

    QString stamm() const { return m_tmp.filePath(QStringLiteral("Stammdaten")); }
    QString datei() const { return m_tmp.filePath(QStringLiteral("R2014-0815.xml")); }

    // Quantity and unit price of the scratch position with this number.
    std::pair<double, double> pos(const char* posNum)
    {
        // locate moves the table's cursor onto the matching row. A miss only fails the
        // expectation, and the pair then comes from whatever row is current.
        Table& p = e.Positionen();
        EXPECT_TRUE(p.locate(rowef::PosNum, {QLatin1String(posNum)})) << posNum;
        return {p.asFloat(rowef::Menge), p.asFloat(rowef::EPreis)};
    }
    void setzeMenge(const char* posNum, double menge)
    {
        Table& p = e.Positionen();
        // An ASSERT in a void helper returns only from the helper; the calling test keeps running.
        ASSERT_TRUE(p.locate(rowef::PosNum, {QLatin1String(posNum)})) << posNum;
        p.edit();
        p.setValue(rowef::Menge, menge);
        p.post();
        // Without CalcPositionen the new quantity would not reach Preis, Fahrstrecke or the
        // discount row.
        e.CalcPositionen();
    }
    void neu()
    {
        // Clears the previous entry before NeueLeistung starts a new trip for the editor's current
        // case.
        e.ResetEingabe();
        e.NeueLeistung(ed);
    }
    void adressen()
    {
        e.Von = TAdresse{{}, QStringLiteral("12345"), QStringLiteral("Musterstadt"), QStringLiteral("Lindenweg 3")};
        e.Nach = TAdresse{{}, QStringLiteral("12347"), QStringLiteral("Kurort"), QStringLiteral("Klinikallee 1")};
    }
    // The editor's trip table of the current case; written trips appear here.
    Table& fahrten() { return *ed.xLeistung(); }
    // New trips on these dates over `km` with this tariff, between the two addresses.
    void neueFahrten(std::initializer_list<QDate> daten, double km, const char* tarif)
    {
        neu();
        adressen();
        for (const QDate& d : daten)
            e.DatumHinzufuegen(d);
        e.Fahrstrecke = km;
        // Selecting the tariff after the km are set fills its positions from Fahrstrecke.
        ASSERT_TRUE(e.tarifbezSelect(QLatin1String(tarif)));
    }

    QTemporaryDir m_tmp;
    TdmVerwaltung dm{m_tmp.filePath(QStringLiteral("Stammdaten"))};
    TRechnungBearbeitung ed{dm};
    TLeistungEingabe e{dm};
    QStringList warnungen;
};

TEST_F(LeistungEingabeTest, TariffPositionsQuantitiesAndPrice)
{
    struct Case {
        double km;
        bool kmVorher; // km typed before the tariff is chosen
        // For 12 km with the first 4 km free, K is 12 − 4 = 8, and the price is 4.00 + 8 × 1.20 =
        // 13.60.
        double mengeK, preis, kmDanach;
    } cases[] = {
        {12, true, 8, 13.60, 12}, {12, false, 8, 13.60, 12}, // 4.00 + 8 × 1.20
        {3, true, 0, 4.00, 3},    {3, false, 0, 4.00, 3},    // within the free km
        {0, true, 0, 4.00, 0},
    };
    for (const Case& c : cases) {
        neu();
        if (c.kmVorher)
            e.Fahrstrecke = c.km;
        ASSERT_TRUE(e.tarifbezSelect(QStringLiteral("Stadt")));
        if (!c.kmVorher)
            e.KmGeaendert(c.km);
        const std::string label = std::to_string(c.km) + (c.kmVorher ? " vorher" : " danach");
        // Stadt has four details: P, K, W and the discount. All four are listed even when their
        // quantity is 0.
        EXPECT_EQ(e.Positionen().rowCount(), 4) << label;
        EXPECT_EQ(pos("2000"), std::make_pair(1.0, 4.00)) << label;
        EXPECT_EQ(pos("2001"), std::make_pair(c.mengeK, 1.20)) << label;
        EXPECT_EQ(pos("2005").first, 0) << label;
        EXPECT_DOUBLE_EQ(e.Preis, c.preis) << label;
        // Km typed before or after the tariff is chosen must come back unchanged, including 0.
        EXPECT_DOUBLE_EQ(e.Fahrstrecke, c.kmDanach) << label;
    }
    // The last case is 0 km, so only the flat rate of 4,00 remains.
    EXPECT_EQ(e.SummeText(), QStringLiteral("€ 4,00"));
    EXPECT_FALSE(e.tarifbezSelect(QStringLiteral("gibt es nicht")));
    // The names come back sorted, not in the order of tarife.xml.
    EXPECT_EQ(e.TarifNamen(), QStringList({"AOK", "BKK", "Rabatt", "Stadt", "Uhr"}));
}

TEST_F(LeistungEingabeTest, ATypedKilometreQuantityFollowsTheKm)
{
    neu();
    ASSERT_TRUE(e.tarifbezSelect(QStringLiteral("Stadt")));
    // 20 billed km stand for 24 driven: the km follow the quantity.
    setzeMenge("2001", 20);
    EXPECT_DOUBLE_EQ(e.Fahrstrecke, 24);
    // 4.00 + 20 × 1.20 = 28.00. The 24 km are the 20 billed plus the 4 free ones.
    EXPECT_DOUBLE_EQ(e.Preis, 28.00);
}

TEST_F(LeistungEingabeTest, DiscountPosition)
{
    neu();
    ASSERT_TRUE(e.tarifbezSelect(QStringLiteral("Stadt")));
    // 5 × 4.00 of the flat rate.
    setzeMenge("2000", 5); // 20.00
    EXPECT_DOUBLE_EQ(e.Preis, 20.00);
    EXPECT_EQ(pos("2009"), std::make_pair(0.0, 0.0)); // off until its quantity is 1
    setzeMenge("2009", 1);
    // The 10 % discount of 20.00 is written into the row as a unit price of −2.00.
    EXPECT_EQ(pos("2009"), std::make_pair(1.0, -2.00));
    EXPECT_DOUBLE_EQ(e.Preis, 18.00);
    EXPECT_EQ(e.SummeText(), QStringLiteral("€ 18,00"));
    // Back to quantity 0, the row's price is reset to 0 as well.
    setzeMenge("2009", 0);
    EXPECT_EQ(pos("2009"), std::make_pair(0.0, 0.0));
    EXPECT_DOUBLE_EQ(e.Preis, 20.00);
}

TEST_F(LeistungEingabeTest, CoPaymentProposalAndTheCaseWithoutCoPayment)
{
    struct Case {
        const char* kennz;
        double preis;
        TZuzahlungsArt wahl;
        double zuzahlung;
        TZuzahlungsArt art;
        const char* rechnungsbetrag;
    } cases[] = {
        {"3", 30, TZuzahlungsArt::Prozentual, 5, TZuzahlungsArt::Grenzbetrag, "€ 25,00"},
        {"3", 75, TZuzahlungsArt::Grenzbetrag, 7.5, TZuzahlungsArt::Prozentual, "€ 67,50"},
        {"3", 140, TZuzahlungsArt::Prozentual, 10, TZuzahlungsArt::Grenzbetrag, "€ 130,00"},
        {"3", 1140.5, TZuzahlungsArt::Prozentual, 10, TZuzahlungsArt::Grenzbetrag, "€ 1.130,50"},
        {"3", 75, TZuzahlungsArt::Keine, 0, TZuzahlungsArt::Keine, "€ 75,00"},
        // never more than the price
        {"3", 4, TZuzahlungsArt::Prozentual, 4, TZuzahlungsArt::Grenzbetrag, "€ 0,00"},
        // a case without co-payment offers none
        {"1", 75, TZuzahlungsArt::Prozentual, 0, TZuzahlungsArt::Keine, "€ 75,00"},
        {"0", 30, TZuzahlungsArt::Grenzbetrag, 0, TZuzahlungsArt::Keine, "€ 30,00"},
    };
    for (const Case& c : cases) {
        Table& fall = *ed.xAbrFall();
        // The case's flag is changed on the case record and posted through FallPosten before
        // neu(), so the new entry reads the flag that was set.
        fall.edit();
        fall.setValue(feld::ZuzaKennz, QLatin1String(c.kennz));
        ASSERT_TRUE(ed.FallPosten().Ok);
        neu();
        EXPECT_EQ(e.ZuzahlungErlaubt(), c.kennz == std::string("3"));
        // When co-payment is allowed, a new entry starts on Grenzbetrag; otherwise on Keine.
        EXPECT_EQ(e.ZuzahlungsArt, c.kennz == std::string("3") ? TZuzahlungsArt::Grenzbetrag : TZuzahlungsArt::Keine);
        // Uhr has a single T position. Its unit price is set to the case's price and recalculated,
        // so Preis equals c.preis.
        ASSERT_TRUE(e.tarifbezSelect(QStringLiteral("Uhr")));
        Table& p = e.Positionen();
        p.first();
        p.edit();
        p.setValue(rowef::EPreis, c.preis);
        p.post();
        e.CalcPositionen();
        // Choosing a type proposes the amount from the current price.
        e.ZuzahlungWaehlen(c.wahl);
        const std::string label = std::string(c.kennz) + " " + std::to_string(c.preis);
        EXPECT_DOUBLE_EQ(e.Zuzahlung, c.zuzahlung) << label;
        EXPECT_EQ(e.ZuzahlungsArt, c.art) << label;
        EXPECT_EQ(e.RechnungsbetragText(), QString::fromUtf8(c.rechnungsbetrag)) << label;
    }
    // A price lowered below the co-payment takes the co-payment with it.
    e.Zuzahlung = 10;
    e.ZuzahlungsArt = TZuzahlungsArt::Grenzbetrag;
    // Edits the current row, the only position of the Uhr tariff.
    e.Positionen().edit();
    e.Positionen().setValue(rowef::EPreis, 6.0);
    e.CalcPositionen();
    // Clamped from 10 to the new price of 6, which leaves 0,00 to invoice.
    EXPECT_DOUBLE_EQ(e.Zuzahlung, 6);
    EXPECT_EQ(e.RechnungsbetragText(), QStringLiteral("€ 0,00"));
}

// A co-payment typed while the choice is "KEINE" is a co-payment all the
// same: it is saved with the type of its amount. With a choice, a
// co-payment of 0 is saved with that choice's type.
TEST_F(LeistungEingabeTest, ATypedCoPaymentIsSavedWithItsType)
{
    struct Case {
        TZuzahlungsArt wahl;
        double getippt;
        double betrag;
        const char* art;
    } cases[] = {
        {TZuzahlungsArt::Keine, 7.50, 7.50, "01"},
        {TZuzahlungsArt::Keine, 5.00, 5.00, "02"},
        {TZuzahlungsArt::Keine, 0, 0, ""},
        {TZuzahlungsArt::Grenzbetrag, 0, 0, "02"},
        {TZuzahlungsArt::Prozentual, 0, 0, "01"},
        {TZuzahlungsArt::Prozentual, 6.00, 6.00, "01"},
    };
    int tag = 1;
    for (const Case& c : cases) {
        const std::string label = std::to_string(int(c.wahl)) + " " + std::to_string(c.getippt);
        // Each case writes on its own day (2 to 7 November), so locating by date finds that case's
        // trip.
        const QDate datum(2024, 11, ++tag);
        neueFahrten({datum}, 12, "Stadt"); // 13,60
        e.ZuzahlungsArt = c.wahl;
        e.Zuzahlung = c.getippt; // as typed, no proposal
        // Without return trips, one date writes exactly one trip.
        ASSERT_EQ(e.Schreiben(ed, false), 1) << label;
        Table& t = fahrten();
        ASSERT_TRUE(t.locate(feld::Datum, {dates::fromDate(datum)})) << label;
        EXPECT_DOUBLE_EQ(t.asFloat(feld::ZuZaBetrag), c.betrag) << label;
        EXPECT_EQ(t.text(feld::ZuZaArt), QLatin1String(c.art)) << label;
    }
    // Opened again, the typed co-payment is there with its type.
    ASSERT_TRUE(fahrten().locate(feld::Datum, {dates::fromDate(QDate(2024, 11, 2))}));
    e.AendereLeistung(ed);
    EXPECT_EQ(e.ZuzahlungsArt, TZuzahlungsArt::Prozentual);
    EXPECT_DOUBLE_EQ(e.Zuzahlung, 7.50);

    // The dialog's field: typed while "KEINE" is chosen, the choice shows its type.
    e.ZuzahlungWaehlen(TZuzahlungsArt::Keine);
    e.ZuzahlungEingeben(5.00);
    EXPECT_EQ(e.ZuzahlungsArt, TZuzahlungsArt::Grenzbetrag);
    // 13.60 − 5.00 = 8.60.
    EXPECT_EQ(e.RechnungsbetragText(), QStringLiteral("€ 8,60"));
    e.ZuzahlungEingeben(20.00); // never more than the price
    EXPECT_DOUBLE_EQ(e.Zuzahlung, 13.60);
}

// A discount below 0,5 % is a discount too: a trip opened for change keeps
// its percent, and a changed km gives the discount of the new amount.
TEST_F(LeistungEingabeTest, ASmallDiscountFollowsTheChangedTrip)
{
    // 100 km × 1.00 = 100.00, with no free km in this tariff.
    neueFahrten({QDate(2024, 11, 4)}, 100, "Rabatt");
    setzeMenge("4009", 1);
    // 0.4 % of 100.00 is 0.40, so 99.60.
    EXPECT_DOUBLE_EQ(e.Preis, 99.60);
    ASSERT_EQ(e.Schreiben(ed, false), 1);
    Table& t = fahrten();
    ASSERT_TRUE(t.locate(feld::Datum, {dates::fromDate(QDate(2024, 11, 4))}));

    // Opens the trip that t's cursor was moved to above. t keeps pointing at the editor's trip
    // table.
    e.AendereLeistung(ed);
    EXPECT_DOUBLE_EQ(e.Preis, 99.60);
    e.KmGeaendert(50);
    // 0.4 % of the new 50.00 is 0.20.
    EXPECT_EQ(pos("4009"), std::make_pair(1.0, -0.20));
    EXPECT_DOUBLE_EQ(e.Preis, 49.80);
    ASSERT_EQ(e.Schreiben(ed, false), 1);
    // No relocate is needed: the changed trip is still t's current row after Schreiben.
    EXPECT_DOUBLE_EQ(t.asFloat(feld::BruttoSum), 49.80);
}

// The dialog writes its trips and the editor reloads ("Neu laden"): the
// case's and the invoice's amounts include them, and what is saved passes
// the billing's sum checks without "Neu berechnen".
TEST_F(LeistungEingabeTest, WrittenTripsAreInTheSavedSums)
{
    // Two dates with return trips make four trips at 13.60 each. The co-payment of 10 % is 1.36,
    // raised to the minimum of 5.00.
    neueFahrten({QDate(2024, 11, 4), QDate(2024, 11, 5)}, 12, "Stadt"); // 13,60
    e.ZuzahlungWaehlen(TZuzahlungsArt::Grenzbetrag);        // 5,00
    const qint64 fall = ed.xAbrFall()->asInt(feld::AbrFallID);
    ASSERT_EQ(e.Schreiben(ed, true), 4);
    ed.NeuLaden();
    // GeheZu makes the same case current again, so its sums can be read after the reload.
    ed.GeheZu(fall, 0, 0);
    // The example case already had 59.60 gross and 10.00 of co-payment; the four trips add 4 ×
    // 13.60 and 4 × 5.00.
    EXPECT_DOUBLE_EQ(ed.xAbrFall()->asFloat(feld::BetragBrutto), 59.60 + 4 * 13.60);
    EXPECT_DOUBLE_EQ(ed.xAbrFall()->asFloat(feld::BetragZuZaSum), 10.00 + 4 * 5.00);
    // The 30.00 taken off is the case's co-payment sum, 10.00 + 4 × 5.00.
    EXPECT_DOUBLE_EQ(ed.xRechnung()->asFloat(feld::RBetragNetto), 59.60 + 4 * 13.60 - 30.00);
    testing::expectSumChecksPass(datei());

    // Changed through the dialog: 20 km instead of 12.
    ASSERT_TRUE(fahrten().locate(feld::Datum, {dates::fromDate(QDate(2024, 11, 4))}));
    e.AendereLeistung(ed);
    e.KmGeaendert(20); // 4,00 + 16 x 1,20
    ASSERT_EQ(e.Schreiben(ed, false), 1);
    ASSERT_TRUE(ed.Speichern());
    // One trip at 13.60 becomes 4.00 + 16 × 1.20 = 23.20; the other three stay. Speichern writes
    // the file before the sum check reads it.
    EXPECT_DOUBLE_EQ(ed.xAbrFall()->asFloat(feld::BetragBrutto), 59.60 + 3 * 13.60 + 23.20);
    testing::expectSumChecksPass(datei());
}

TEST_F(LeistungEingabeTest, DatesChronologicalWithoutDuplicates)
{
    // The weekday names come out in German.
    EXPECT_EQ(TLeistungEingabe::DatumText(QDate(2024, 11, 6)), QStringLiteral("Mi, 06.11.2024"));
    neu();
    EXPECT_TRUE(e.DatumHinzufuegen(QDate(2024, 11, 8)));
    EXPECT_TRUE(e.DatumHinzufuegen(QDate(2024, 11, 4)));
    // A date already in the list is refused, and the list stays sorted whatever the order of
    // entry.
    EXPECT_FALSE(e.DatumHinzufuegen(QDate(2024, 11, 8)));
    EXPECT_EQ(e.DatumTexte(), QStringList({"Mo, 04.11.2024", "Fr, 08.11.2024"}));
    EXPECT_EQ(e.AnzahlText(), QStringLiteral("    Leistungsdatum: 2 Termine"));
    // November 2024: 21 working days, two of them there already.
    EXPECT_EQ(e.Werktage(QDate(2024, 11, 20)), 19);
    EXPECT_EQ(e.Daten().size(), 21);
    // The second argument is a weekday with Monday as 1. The return value counts only the dates
    // added: the Saturdays 2, 9, 16, 23 and 30 November.
    EXPECT_EQ(e.Wochentag(QDate(2024, 11, 1), 6), 5); // five Saturdays
    // The four Mondays were added by Werktage, so none is new.
    EXPECT_EQ(e.Wochentag(QDate(2024, 11, 1), 1), 0); // the Mondays are there
    EXPECT_TRUE(std::is_sorted(e.Daten().begin(), e.Daten().end()));
    e.DatumEntfernen(0); // Friday the first
    // After the Friday is removed, the first date is Saturday the 2nd, added by Wochentag.
    EXPECT_EQ(e.Daten().first(), QDate(2024, 11, 2));
    e.DatenLoeschen();
    EXPECT_TRUE(e.Daten().isEmpty());
}

TEST_F(LeistungEingabeTest, AddressEntriesAndTheirSplitting)
{
    // Arguments are street, postcode, town and remark. The two orders put the remark last after "
    // |" (Strasse), or first before "»" (Info), and AdresseZerlegen reverses either form.
    const TAdressTeile a{QStringLiteral("Klinikallee 1"), QStringLiteral("12347"), QStringLiteral("Kurort"),
                         QStringLiteral("Dialyse")};
    struct Case {
        TAdressOrdnung ordnung;
        const char* eintrag;
    } cases[] = {{TAdressOrdnung::Strasse, "Klinikallee 1»12347«Kurort |Dialyse"},
                 {TAdressOrdnung::Info, "Dialyse»Klinikallee 1«12347 |Kurort"}};
    for (const Case& c : cases) {
        EXPECT_EQ(TLeistungEingabe::AdressEintrag(a, c.ordnung), QString::fromUtf8(c.eintrag));
        const auto t = TLeistungEingabe::AdresseZerlegen(QString::fromUtf8(c.eintrag), c.ordnung);
        ASSERT_TRUE(t.has_value()) << c.eintrag;
        EXPECT_EQ(t->Strasse, a.Strasse);
        EXPECT_EQ(t->Plz, a.Plz);
        EXPECT_EQ(t->Ort, a.Ort);
        EXPECT_EQ(t->Bem, a.Bem);
    }
    // Typed text: without both guillemets (in order) it is not split.
    for (const char* typed : {"Hauptstr. 5", "Hauptstr. »5", "Hauptstr. «5»"})
        EXPECT_FALSE(TLeistungEingabe::AdresseZerlegen(QString::fromUtf8(typed), TAdressOrdnung::Strasse)) << typed;

    EXPECT_EQ(TLeistungEingabe::OrdnungAus(QStringLiteral("nach Info")), TAdressOrdnung::Info);
    // An unknown or empty order name falls back to Strasse.
    EXPECT_EQ(TLeistungEingabe::OrdnungAus(QString()), TAdressOrdnung::Strasse);
    const QStringList strasse = e.AdressListe(TAdressOrdnung::Strasse);
    // The demo master data holds five addresses.
    ASSERT_EQ(strasse.size(), 5);
    EXPECT_EQ(strasse.first(), QStringLiteral("Am Kreiskrankenhaus 4»12350«Beispielheim |Strahlentherapie, Anmeldung Haus B"));
    const QStringList info = e.AdressListe(TAdressOrdnung::Info);
    // In Info order an address without a remark starts with the "»" separator.
    EXPECT_EQ(info.first(), QStringLiteral("»Lindenweg 3«12345 |Musterstadt")); // the empty remark first
}

TEST_F(LeistungEingabeTest, AnAddressIsSavedOnlyWhenNewInAnyLetterCase)
{
    const TAdresse vorhanden{{}, QStringLiteral("12347"), QStringLiteral("KURORT"), QStringLiteral("klinikallee 1")};
    // The comparison ignores letter case, so this matches the stored "Kurort / Klinikallee 1".
    EXPECT_TRUE(e.AdresseVorhanden(vorhanden));
    EXPECT_FALSE(e.AdresseSpeicherbar(vorhanden));
    // Saving an address that is already there adds no row.
    e.AdresseSpeichern(vorhanden, QStringLiteral("doppelt"));
    EXPECT_EQ(dm.cdsAdressen().totalRowCount(), 5);

    // Without a postcode the address is not storable.
    EXPECT_FALSE(e.AdresseSpeicherbar(TAdresse{{}, {}, QStringLiteral("Kurort"), QStringLiteral("Neuweg 2")}));
    const TAdresse neu{{}, QStringLiteral("12347"), QStringLiteral("Kurort"), QStringLiteral("Neuweg 2")};
    EXPECT_EQ(TLeistungEingabe::AdresseFrageZeilen(neu),
              QStringList({"Strasse: \"Neuweg 2\"", "Plz....: \"12347\"", "Ort....: \"Kurort\""}));
    ASSERT_TRUE(e.AdresseSpeicherbar(neu));
    e.AdresseSpeichern(neu, QStringLiteral("Praxis"));
    EXPECT_EQ(dm.cdsAdressen().totalRowCount(), 6);
    EXPECT_TRUE(e.AdressListe(TAdressOrdnung::Strasse).contains(QStringLiteral("Neuweg 2»12347«Kurort |Praxis")));
    e.AdressenSchreiben();
    // AdressenSchreiben writes the address store to its file; before that, only the in-memory
    // table held the new entry.
    EXPECT_TRUE(fileBytes(dm.AdressenFile()).contains("Neuweg 2"));
}

TEST_F(LeistungEingabeTest, ClosingChecks)
{
    neu();
    // An empty entry yields all four messages, in this order.
    EXPECT_EQ(e.Pruefen(), QStringList({"Leistungsdatum bitte angeben!", "Abhol- und Zielort bitte angeben!",
                                        "Preis oder Fahrstrecke bitte angeben!",
                                        "Leistungspositionen bitte angeben!"}));
    const int vorher = fahrten().rowCount();
    // With failing checks Schreiben returns 0 and adds no trip.
    EXPECT_EQ(e.Schreiben(ed, false), 0);
    EXPECT_EQ(fahrten().rowCount(), vorher);
    // The patient's street is the pick-up of a new trip; a destination only.
    EXPECT_EQ(e.Von.Strasse, QStringLiteral("Lindenweg 3"));
    e.Nach.Strasse = QStringLiteral("Klinikallee 1");
    e.Nach.Plz = QStringLiteral("12347");
    e.DatumHinzufuegen(QDate(2024, 11, 4));
    ASSERT_TRUE(e.tarifbezSelect(QStringLiteral("Stadt")));
    // Street and postcode without a town still fail the address check.
    EXPECT_EQ(e.Pruefen(), QStringList({"Abhol- und Zielort bitte angeben!"}));
    e.Nach.Ort = QStringLiteral("Kurort");
    EXPECT_TRUE(e.Pruefen().isEmpty());
}

TEST_F(LeistungEingabeTest, ThreeDatesWithReturnTripsWriteSixTrips)
{
    neu();
    adressen();
    e.WagenNummer = 7;
    e.Zeit1 = QStringLiteral("0900");
    // Dates entered out of order; the written trips still carry each date once.
    for (int tag : {6, 4, 5})
        e.DatumHinzufuegen(QDate(2024, 11, tag));
    e.Fahrstrecke = 12;
    ASSERT_TRUE(e.tarifbezSelect(QStringLiteral("Stadt")));
    // 10 % of 13.60 is 1.36, raised to 5.00 and saved as "02".
    e.ZuzahlungWaehlen(TZuzahlungsArt::Prozentual); // 13.60: at least 5
    const int vorher = fahrten().rowCount();
    const qint64 fall = ed.xAbrFall()->asInt(feld::AbrFallID);
    EXPECT_EQ(e.Schreiben(ed, true), 6);
    ed.NeuLaden();
    ed.GeheZu(fall, 0, 0);
    Table& t = fahrten();
    ASSERT_EQ(t.rowCount(), vorher + 6);
    int hin = 0, rueck = 0;
    for (bool more = t.first(); more; more = t.next()) {
        // The year filter keeps only the six trips written here.
        if (dates::toDate(t.asDateTime(feld::Datum)).year() != 2024)
            continue;
        // A return trip is recognised by its pick-up being the outward destination.
        const bool zurueck = t.text(feld::VON_STRASSE) == QLatin1String("Klinikallee 1");
        (zurueck ? rueck : hin)++;
        EXPECT_EQ(t.text(feld::NACH_STRASSE), zurueck ? QStringLiteral("Lindenweg 3") : QStringLiteral("Klinikallee 1"));
        EXPECT_EQ(t.text(feld::NACH_ORT), zurueck ? QStringLiteral("Musterstadt") : QStringLiteral("Kurort"));
        EXPECT_DOUBLE_EQ(t.asFloat(feld::BruttoSum), 13.60);
        EXPECT_DOUBLE_EQ(t.asFloat(feld::ZuZaBetrag), 5.00);
        EXPECT_EQ(t.text(feld::ZuZaArt), QStringLiteral("02"));
        EXPECT_DOUBLE_EQ(t.asFloat(feld::KM), 12);
        EXPECT_EQ(t.asInt(feld::WagenNr), 7);
        EXPECT_EQ(t.asInt(feld::EinzelReNr), 1);
        EXPECT_EQ(t.text(feld::IKLE), ed.xRechnung()->text(feld::IKLE));
        // The pick-up time goes only onto the outward trips.
        EXPECT_EQ(t.text(feld::ZEIT1), zurueck ? QString() : QStringLiteral("0900"));
        // P and K; W and the discount have quantity 0 and are not written.
        Table& ef = *t.nested(feld::EF);
        ASSERT_EQ(ef.rowCount(), 2);
        EXPECT_TRUE(ef.locate(feld::PosNum, {QStringLiteral("2001")}));
        EXPECT_DOUBLE_EQ(ef.asFloat(feld::Menge), 8);
        EXPECT_EQ(ef.text(feld::Tarif), QStringLiteral("46ST001"));
        // Each position row points back to its trip through the trip's LeistID.
        EXPECT_EQ(ef.asInt(feld::EFLeistID), t.asInt(feld::LeistID));
    }
    EXPECT_EQ(hin, 3);
    EXPECT_EQ(rueck, 3);
    // The file holds the date in ISO form, showing the written trips reached disk.
    EXPECT_TRUE(fileBytes(datei()).contains("2024-11-05"));
}

TEST_F(LeistungEingabeTest, WithinTheFreeKilometresTheKilometrePositionIsNotWritten)
{
    neueFahrten({QDate(2024, 11, 4)}, 3, "Stadt");
    ASSERT_EQ(e.Schreiben(ed, false), 1);
    Table& t = fahrten();
    ASSERT_TRUE(t.locate(feld::Datum, {dates::fromDate(QDate(2024, 11, 4))}));
    // 3 km lies within the first four free km, so K has quantity 0 and is left out.
    EXPECT_DOUBLE_EQ(t.asFloat(feld::KM), 3);
    EXPECT_DOUBLE_EQ(t.asFloat(feld::BruttoSum), 4.00);
    Table& ef = *t.nested(feld::EF);
    ASSERT_EQ(ef.rowCount(), 1);
    EXPECT_EQ(ef.text(feld::PosNum), QStringLiteral("2000"));
}

// With a tariff per insurer the position numbers repeat: the trip of "BKK"
// (K 1001 from the first km) must not take "AOK"'s free kilometres.
TEST_F(LeistungEingabeTest, ChangingATripUsesItsOwnTariff)
{
    neu();
    adressen();
    e.DatumHinzufuegen(QDate(2024, 11, 4));
    e.Fahrstrecke = 12;
    ASSERT_TRUE(e.tarifbezSelect(QStringLiteral("BKK")));
    // BKK has no free km: 4.00 + 12 × 1.10 = 17.20.
    EXPECT_DOUBLE_EQ(e.Preis, 17.20);
    ASSERT_EQ(e.Schreiben(ed, false), 1);
    Table& t = fahrten();
    ASSERT_TRUE(t.locate(feld::Datum, {dates::fromDate(QDate(2024, 11, 4))}));
    const qint64 leistId = t.asInt(feld::LeistID);

    e.AendereLeistung(ed);
    // Opening a trip for change turns off new-trip mode and puts the editor's trip row into Edit
    // state.
    EXPECT_FALSE(e.NeueFahrten());
    EXPECT_EQ(t.state(), Table::State::Edit);
    // Changing a trip clears the remembered tariff.
    EXPECT_TRUE(e.GemerkterTarif().isEmpty());
    EXPECT_DOUBLE_EQ(e.Fahrstrecke, 12);
    EXPECT_DOUBLE_EQ(e.Preis, 17.20);
    EXPECT_EQ(e.Daten(), QList<QDate>({QDate(2024, 11, 4)}));
    EXPECT_EQ(e.Von.Strasse, QStringLiteral("Lindenweg 3"));
    // The K quantity equals all 12 km, and BKK's price 1.10 is read from its own tariff.
    EXPECT_EQ(pos("1001"), std::make_pair(12.0, 1.10));
    // Saved unchanged, the trip keeps its 12 km.
    ASSERT_EQ(e.Schreiben(ed, false), 1);
    // Relocated by LeistID, since the same trip is rewritten in place.
    ASSERT_TRUE(t.locate(feld::LeistID, {leistId}));
    EXPECT_DOUBLE_EQ(t.asFloat(feld::KM), 12);
    EXPECT_DOUBLE_EQ(t.asFloat(feld::BruttoSum), 17.20);
    // P and K are both kept.
    EXPECT_EQ(t.nested(feld::EF)->rowCount(), 2);
}

// A km of 10.125 bills 10.12 km, the quantity the billing reads, so the
// trip's price is the sum of its positions when the invoice is built.
TEST_F(LeistungEingabeTest, QuantitiesArePricedWithTwoDecimals)
{
    neu();
    adressen();
    e.DatumHinzufuegen(QDate(2024, 11, 4));
    ASSERT_TRUE(e.tarifbezSelect(QStringLiteral("BKK")));
    e.KmGeaendert(10.125);
    // The quantity is cut to two decimals, 10.12.
    EXPECT_DOUBLE_EQ(pos("1001").first, 10.12);
    // 11.132 is rounded to whole cents, 11.13.
    EXPECT_DOUBLE_EQ(e.Preis, 4.00 + 11.13); // 10.12 × 1.10 = 11.132
    // A typed fractional quantity is rounded as well.
    setzeMenge("1001", 10.125);
    EXPECT_DOUBLE_EQ(pos("1001").first, 10.12);
    ASSERT_EQ(e.Schreiben(ed, false), 1);
    // Saves to the file that the final check reads.
    ASSERT_TRUE(ed.SpeichernUndExit());

    testing::expectTripsSumTheirPositions(datei(), 3);
}

TEST_F(LeistungEingabeTest, TheSharedRidePresetChoosesThePositionsOwnTariff)
{
    neu();
    ASSERT_TRUE(e.tarifbezSelect(QStringLiteral("Stadt")));
    // Choosing a tariff remembers its name, and neu() selects it again.
    EXPECT_EQ(e.GemerkterTarif(), QStringLiteral("Stadt"));
    neu();
    EXPECT_EQ(e.Tarif(), QStringLiteral("Stadt")); // chosen again
    TLeistungVorgabe v;
    // The preset's dates are deduplicated and sorted on the way in.
    v.Daten = {QDate(2024, 11, 6), QDate(2024, 11, 4), QDate(2024, 11, 6)};
    v.NachStrasse = QStringLiteral("Klinikallee 1");
    v.NachPlz = QStringLiteral("12347");
    v.NachOrt = QStringLiteral("Kurort");
    v.Zeit1 = QStringLiteral("0800");
    v.Km = 12.0;
    // The preset's tariff code picks the BKK tariff in place of the remembered Stadt, and the
    // remembered name is cleared.
    v.Tarif = QStringLiteral("46BKK01");
    v.PosNum = QStringLiteral("1001");
    v.Menge = 12.0;
    v.EPreis = 1.05;
    v.USt = 7.0;
    v.Text = QStringLiteral("Kilometer (vereinbart)");
    e.Vorgabe(v);
    EXPECT_EQ(e.Tarif(), QStringLiteral("BKK"));
    EXPECT_TRUE(e.GemerkterTarif().isEmpty());
    EXPECT_EQ(e.Daten(), QList<QDate>({QDate(2024, 11, 4), QDate(2024, 11, 6)}));
    EXPECT_EQ(e.Nach.Ort, QStringLiteral("Kurort"));
    EXPECT_EQ(e.Zeit1, QVariant(QStringLiteral("0800")));
    // The K position takes the preset's quantity and price: 12 × 1.05 = 12.60.
    EXPECT_EQ(pos("1001"), std::make_pair(12.0, 1.05));
    EXPECT_EQ(pos("1000"), std::make_pair(1.0, 4.00)); // the other position stays
    EXPECT_DOUBLE_EQ(e.Preis, 4.00 + 12.60);
}

} // namespace
} // namespace norvex
