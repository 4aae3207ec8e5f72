/*
 * Checks how TSgbv::ReadDataset turns an invoice dataset into four lists (Rechnungen, Faelle,
 * Leistungen, Positionen), where each entry points back to its parent entry. The first test reads
 * an XML fixture. The other tests use Builder to make a one-case invoice in memory, change one
 * field or add trips, and read it with a fixed sender IK and version date. Between them they cover
 * the default approval kind, splitting town and tariff text, rounding of amounts, IKs when the
 * Zentrum flag is set, and refusal of amounts too large for 32 bits.
 */
#include "core/Error.h"
#include "core/Table.h"
#include "sgb/InvoiceDocument.h"
#include "sgb/Sgbv.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

// NORVEX_FIXTURES_DIR is joined to the relative path by literal concatenation at compile time.
const QString kExample = QStringLiteral(NORVEX_FIXTURES_DIR "/invoices/invoice-example.xml");
// Sender IK given to every reader; when Zentrum is false the tests expect it in every IKLE.
const QString kOwnIK = QStringLiteral("310845672");

// Builds expected dates the same way the stored ones are built, through dates::fromDate, so the
// two compare equal.
DateTimeValue day(int y, int m, int d)
{
    return dates::fromDate(QDate(y, m, d));
}

TEST(SgbvRead, ExampleInvoiceFillsTheFourLists)
{
    auto doc = invoice::load(kExample);
    TSgbv sgbv;
    sgbv.IKAbsender = kOwnIK;
    sgbv.VersionDatum = day(2014, 11, 5);
    // IKAbsender and VersionDatum are set before the read, because the values the read produces
    // depend on them.
    sgbv.ReadDataset(*doc);

    ASSERT_EQ(sgbv.Rechnungen.size(), 1u);
    const TRechnung& r = *sgbv.Rechnungen[0];
    EXPECT_EQ(r.RechID, 17);
    EXPECT_EQ(r.SammelKz, QStringLiteral("J"));
    EXPECT_EQ(r.IKLE, kOwnIK);
    EXPECT_EQ(r.IKAbsender, kOwnIK);
    EXPECT_EQ(r.IKKT, QStringLiteral("109876543"));
    EXPECT_EQ(r.SaRechNr, QStringLiteral("R2014-0815"));
    EXPECT_EQ(r.RechDatum, day(2014, 11, 5));
    // Amounts are in cents: gross 5960 equals net 4960 plus the co-payment 1000.
    EXPECT_EQ(r.BetragBrutto, 5960);
    EXPECT_EQ(r.BetragNetto, 4960);
    EXPECT_EQ(r.BetragZuZa, 1000);
    EXPECT_EQ(r.Name2, QStringLiteral("Hauptstr. 1"));

    ASSERT_EQ(sgbv.Faelle.size(), 1u);
    const TAbrechFall& f = *sgbv.Faelle[0];
    // Pointer identity: the case refers to the very invoice object owned by Rechnungen.
    EXPECT_EQ(f.Rechnung, &r);
    EXPECT_EQ(f.RechID, 17); // the invoice's id, not the case's own counter
    EXPECT_EQ(f.AbrFallID, 5);
    EXPECT_EQ(f.Nachname, QStringLiteral("Müller"));
    EXPECT_EQ(f.Geb, day(1941, 3, 7));
    ASSERT_TRUE(f.VODatum.has_value());
    EXPECT_EQ(*f.VODatum, day(2014, 11, 3));
    EXPECT_FALSE(f.GenDatum.has_value());
    EXPECT_EQ(f.GenArt, QStringLiteral("E1")); // two trips on consecutive days
    EXPECT_EQ(f.BetragZuZaSum, 1000);
    EXPECT_TRUE(f.Land.isEmpty());

    // The defaulted approval kind is written back into the dataset.
    doc->first();
    // nested returns the AbrFall rows of the current invoice row, so first() positions the invoice
    // row before that.
    Table* cases = doc->nested(QStringLiteral("AbrFall"));
    cases->first();
    EXPECT_EQ(cases->text(QStringLiteral("GenArt")), QStringLiteral("E1"));

    ASSERT_EQ(sgbv.Leistungen.size(), 2u);
    EXPECT_EQ(sgbv.Leistungen[0]->Fall, &f);
    EXPECT_EQ(sgbv.Leistungen[0]->Rechnung, &r);
    EXPECT_EQ(sgbv.Leistungen[0]->Zeit1, QStringLiteral("0900"));
    EXPECT_EQ(sgbv.Leistungen[0]->KM, 12);
    EXPECT_EQ(sgbv.Leistungen[0]->ZuZaBetrag, 500);
    EXPECT_EQ(sgbv.Leistungen[1]->Dauer, 0);

    // Two trips produce four positions; index 1 belongs to the first trip, and 2580 = 12 × 215
    // cents.
    ASSERT_EQ(sgbv.Positionen.size(), 4u);
    const TLeistungPosition& p = *sgbv.Positionen[1];
    EXPECT_EQ(p.Leistung, sgbv.Leistungen[0].get());
    EXPECT_EQ(p.LeistID, 9);
    EXPECT_EQ(p.Abrechnungscode, QStringLiteral("46"));
    EXPECT_EQ(p.Tarifkennzeichen, QStringLiteral("AB123"));
    EXPECT_DOUBLE_EQ(p.Menge, 12.0);
    EXPECT_EQ(p.EPreis, 215);
    EXPECT_EQ(p.Betrag, 2580);
    EXPECT_EQ(p.Datum, day(2014, 11, 3));
    EXPECT_EQ(sgbv.Positionen[3]->Tarifkennzeichen, QStringLiteral("AB123"));

    // Protokoll gets one line per invoice and one per case; the leading and trailing spaces are
    // part of the expected text.
    EXPECT_EQ(sgbv.Protokoll, (QStringList{QStringLiteral("Rechnung R2014-0815 Brutto=5960 ZuZa=1000 "),
                                           QStringLiteral(" Fall Müller Brutto=5960 ZuZa=1000")}));
}

// A one-case invoice built in memory; each trip gets one position.
struct Builder {
    // The table starts empty; the constructor fills exactly one invoice row and one case row.
    std::unique_ptr<Table> doc = invoice::create();
    // Owned by doc, so it stays usable only while doc lives.
    Table* cases = nullptr;

    Builder()
    {
        doc->append();
        doc->setValue(QStringLiteral("SaRechNr"), QStringLiteral("R1"));
        doc->setValue(QStringLiteral("IKLE"), QStringLiteral("300000001"));
        doc->setValue(QStringLiteral("IKKT"), QStringLiteral("101000017"));
        doc->setValue(QStringLiteral("IKPat"), QStringLiteral("101000017"));
        // The invoice row is posted before its nested AbrFall table is opened and filled.
        doc->post();
        cases = doc->nested(QStringLiteral("AbrFall"));
        cases->append();
        const std::pair<const char*, const char*> caseValues[] = {
            {"IKPat", "101000017"}, {"VersNum", "A123456789"}, {"Status", "10000"}, {"VONum", "1"},
            {"Nachname", "Kurz"}, {"Vorname", "Karl"}, {"ZuzaKennz", "0"}};
        for (const auto& [field, value] : caseValues)
            cases->setValue(QString::fromLatin1(field), QString::fromLatin1(value));
        cases->post();
    }
    // Reopens the single case row, changes one field and posts it again; the tests call it before
    // adding any trip.
    void setCase(const char* field, const QVariant& v)
    {
        cases->edit();
        cases->setValue(QString::fromLatin1(field), v);
        cases->post();
    }
    // The default tariff "46AB123" splits into code 46 and mark AB123; quantity 1, price 1 and km
    // 0 keep the amounts trivial.
    void trip(DateTimeValue datum, const QString& tarif = QStringLiteral("46AB123"), double menge = 1,
              double preis = 1, double km = 0)
    {
        Table* trips = cases->nested(QStringLiteral("Leistung"));
        trips->append();
        trips->setValue(QStringLiteral("Datum"), datum);
        trips->setValue(QStringLiteral("KM"), km);
        for (const char* field : {"VON_PLZ", "VON_ORT", "VON_STRASSE", "NACH_PLZ", "NACH_ORT", "NACH_STRASSE"})
            trips->setValue(QString::fromLatin1(field), QStringLiteral("x"));
        trips->setValue(QStringLiteral("EinzelReNr"), 1);
        trips->post();
        // Each trip gets exactly one EF row, so the trips list and the positions list have the
        // same length.
        Table* ef = trips->nested(QStringLiteral("EF"));
        ef->append();
        ef->setValue(QStringLiteral("Tarif"), tarif);
        ef->setValue(QStringLiteral("Menge"), menge);
        ef->setValue(QStringLiteral("EPreis"), preis);
        ef->setValue(QStringLiteral("PosNum"), QStringLiteral("6100001"));
        ef->post();
    }
    // A new TSgbv on each call, so one Builder can be read several times with different Zentrum
    // values.
    std::unique_ptr<TSgbv> read(bool zentrum = false)
    {
        auto s = std::make_unique<TSgbv>();
        s->IKAbsender = kOwnIK;
        s->Zentrum = zentrum;
        s->VersionDatum = day(2024, 1, 1);
        s->ReadDataset(*doc);
        return s;
    }
};

TEST(SgbvRead, ApprovalKindDefault)
{
    // In these cases a gap of two days keeps E1 and four days gives E2, whatever the trip order;
    // four trips on one day give E2 and three give E1; a blank value is treated as absent, a given
    // value is kept, and a single character is padded with a space.
    struct Case {
        const char* label;
        std::vector<DateTimeValue> trips;
        QVariant given;
        const char* expected;
    } cases[] = {
        {"1 and 3 March", {day(2024, 3, 1), day(2024, 3, 3)}, {}, "E1"},
        {"1 and 5 March", {day(2024, 3, 5), day(2024, 3, 1)}, {}, "E2"},
        {"four trips on one day", std::vector<DateTimeValue>(4, day(2024, 3, 1)), {}, "E2"},
        {"three trips on one day", std::vector<DateTimeValue>(3, day(2024, 3, 1)), {}, "E1"},
        {"no trips", {}, {}, "E1"},
        {"blank counts as empty", {day(2024, 3, 1), day(2024, 3, 9)}, QStringLiteral(" "), "E2"},
        {"given value kept", {day(2024, 3, 1), day(2024, 3, 9)}, QStringLiteral("E1"), "E1"},
        {"one character padded", {}, QStringLiteral("X"), "X "},
    };
    for (const Case& c : cases) {
        Builder b;
        // An empty QVariant means no value is given, so the field is left unset.
        if (c.given.isValid())
            b.setCase("GenArt", c.given);
        for (DateTimeValue d : c.trips)
            b.trip(d);
        auto s = b.read();
        ASSERT_EQ(s->Faelle.size(), 1u) << c.label;
        EXPECT_EQ(s->Faelle[0]->GenArt, QString::fromLatin1(c.expected)) << c.label;
    }
}

// A trailing bracket with non-blank content is trimmed and moved to Land; empty brackets or a
// missing ']' leave Ort unchanged.
TEST(SgbvRead, TownCountryAndTariffSplits)
{
    struct OrtCase {
        const char* ort;
        const char* expOrt;
        const char* expLand;
    } orte[] = {
        {"Basel [CH]", "Basel", "CH"},
        {"Basel []", "Basel []", ""},
        {"Wien [ AUT ]", "Wien", "AUT"},
        {"Musterstadt", "Musterstadt", ""},
        {"Basel [CH", "Basel [CH", ""},
    };
    for (const OrtCase& c : orte) {
        Builder b;
        b.setCase("Ort", QString::fromUtf8(c.ort));
        auto s = b.read();
        EXPECT_EQ(s->Faelle[0]->Ort, QString::fromUtf8(c.expOrt)) << c.ort;
        EXPECT_EQ(s->Faelle[0]->Land, QString::fromUtf8(c.expLand)) << c.ort;
    }

    // After trimming, five characters are taken as the mark with code 46, and seven as a
    // two-character code plus the mark; the mark is upper-cased.
    struct TarifCase {
        const char* tarif;
        const char* code;
        const char* kennzeichen;
    } tarife[] = {
        {" ab123 ", "46", "AB123"},
        {"12xy987", "12", "XY987"},
    };
    for (const TarifCase& c : tarife) {
        Builder b;
        b.trip(day(2024, 3, 1), QString::fromLatin1(c.tarif));
        auto s = b.read();
        ASSERT_EQ(s->Positionen.size(), 1u);
        EXPECT_EQ(s->Positionen[0]->Abrechnungscode, QString::fromLatin1(c.code)) << c.tarif;
        EXPECT_EQ(s->Positionen[0]->Tarifkennzeichen, QString::fromLatin1(c.kennzeichen)) << c.tarif;
    }
    // Any other length leaves both parts empty, which the position check refuses.
    for (const char* tarif : {"ABCDEF", "", "4AB123"}) {
        Builder b;
        b.trip(day(2024, 3, 1), QString::fromLatin1(tarif));
        // errorOf runs the lambda and returns the message of the error it throws.
        EXPECT_EQ(testing::errorOf([&] { b.read(); }), "Abrechnungscode ungültig.") << tarif;
    }
}

TEST(SgbvRead, Rounding)
{
    struct Case {
        double menge;
        double preis;
        double km;
        double expMenge;
        Cents expPreis;
        Cents expBetrag;
        qint32 expKm;
    } cases[] = {
        {1.5, 0.35, 12.5, 1.5, 35, 53, 12},  // 0.525 rounds up; KM ties to even
        {2.0, 1.125, 13.5, 2.0, 112, 224, 14}, // the price is rounded to cents first, ties to even
        {1.005, 1.0, 0.4, 1.0, 100, 100, 0},   // quantity to two decimals
        {-1.0, 0.625, 0, -1.0, 62, -62, 0},
    };
    // 0.625 rounds to 62 (ties to even); a negative quantity gives a negative amount; 1.005
    // becomes 1.0 after rounding the quantity.
    for (const Case& c : cases) {
        Builder b;
        b.trip(day(2024, 3, 1), QStringLiteral("46AB123"), c.menge, c.preis, c.km);
        auto s = b.read();
        const TLeistungPosition& p = *s->Positionen[0];
        EXPECT_DOUBLE_EQ(p.Menge, c.expMenge) << c.menge << " x " << c.preis;
        EXPECT_EQ(p.EPreis, c.expPreis) << c.menge << " x " << c.preis;
        EXPECT_EQ(p.Betrag, c.expBetrag) << c.menge << " x " << c.preis;
        EXPECT_EQ(s->Leistungen[0]->KM, c.expKm) << c.km;
    }
}

// Zentrum decides whether the sender's own IK replaces the IKs given in the invoice.
TEST(SgbvRead, ProviderIKOfABillingCentre)
{
    Builder b;
    b.trip(day(2024, 3, 1));
    // A single provider puts its own IK everywhere.
    auto single = b.read(false);
    EXPECT_EQ(single->Rechnungen[0]->IKLE, kOwnIK);
    EXPECT_EQ(single->Faelle[0]->IKLE, kOwnIK);
    EXPECT_EQ(single->Leistungen[0]->IKLE, kOwnIK);

    // A centre keeps the invoice's IKs; an empty case IK takes the invoice's.
    auto centre = b.read(true);
    EXPECT_EQ(centre->Rechnungen[0]->IKLE, QStringLiteral("300000001"));
    EXPECT_EQ(centre->Rechnungen[0]->IKAbsender, QStringLiteral("300000001"));
    EXPECT_EQ(centre->Faelle[0]->IKLE, QStringLiteral("300000001"));
    // When the read is for a centre, the trip's IKLE is left empty rather than copied from the
    // invoice.
    EXPECT_TRUE(centre->Leistungen[0]->IKLE.isEmpty());
    // The filled-in case IK is logged with the value it received.
    EXPECT_TRUE(centre->Protokoll.contains(QStringLiteral(" Fall Kurz IKLE war leer. gesetzt auf 300000001")));
}

TEST(SgbvRead, AmountOutsideThirtyTwoBitsIsRefused)
{
    Builder b;
    // The invoice row was already posted, so it has to be reopened with first and edit.
    b.doc->first();
    b.doc->edit();
    // 30,000,000 euros is 3,000,000,000 cents, which is more than the qint32 maximum of
    // 2,147,483,647, so the read throws Error.
    b.doc->setValue(QStringLiteral("RBetragBrutto"), 30000000.0); // 3e9 cents
    b.doc->post();
    EXPECT_THROW(b.read(), Error);
}

} // namespace
} // namespace norvex
