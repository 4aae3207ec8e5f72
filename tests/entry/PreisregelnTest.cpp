// The money rules of invoice entry on small position tables: amounts per
// position as the billing counts them, free kilometres, the discount
// position, the trip grid's co-payment and its redistribution of a changed
// KM or price.

#include "core/Money.h"
#include "core/Table.h"
#include "entry/Preisregeln.h"
#include "entry/Verwaltung.h"
#include "sgb/InvoiceDocument.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex {
namespace {

namespace feld = invoice::feld;

struct Pos {
    const char* posNum;
    double menge;
    double ePreis;
};

// Kinds by position number for the tables below.
TPositionsTarif art(const RecordRef& p)
{
    const QString n = p.text(feld::PosNum);
    if (n == QLatin1String("P"))
        return {QLatin1Char('P'), 0, 0};
    if (n == QLatin1String("K"))
        return {QLatin1Char('K'), 0, 0};
    if (n == QLatin1String("K5")) // kilometres billed from the fifth
        return {QLatin1Char('K'), 0, 5};
    if (n == QLatin1String("T"))
        return {QLatin1Char('T'), 0, 0};
    if (n == QLatin1String("S"))
        return {QLatin1Char('S'), 0, 0};
    if (n == QLatin1String("X5"))
        return {QLatin1Char('X'), 5, 0};
    return {};
}

// One trip in Edit state, as the grid posts it, with its positions.
class Fahrt {
public:
    Fahrt(std::initializer_list<Pos> positions, double km, double brutto)
    {
        auto caseSchema = invoice::schema()->field(invoice::schema()->indexOf(feld::AbrFall)).nested;
        trips = std::make_unique<Table>(caseSchema->field(caseSchema->indexOf(feld::Leistung)).nested);
        trips->append();
        trips->setValue(feld::LeistID, 1);
        trips->setValue(feld::KM, km);
        trips->setValue(feld::BruttoSum, brutto);
        trips->post();
        Table* ef = trips->nested(feld::EF);
        for (const Pos& p : positions) {
            ef->append();
            ef->setValue(feld::PosNum, QLatin1String(p.posNum));
            ef->setValue(feld::Menge, p.menge);
            ef->setValue(feld::EPreis, p.ePreis);
            ef->post();
        }
        trips->edit();
    }
    Table& positions() { return *trips->nested(feld::EF); }
    // Quantity and unit price of the position with this number.
    std::pair<double, double> pos(const char* posNum)
    {
        Table& ef = positions();
        EXPECT_TRUE(ef.locate(feld::PosNum, {QLatin1String(posNum)})) << posNum;
        return {ef.asFloat(feld::Menge), ef.asFloat(feld::EPreis)};
    }
    std::unique_ptr<Table> trips;
};

TEST(Preisregeln, PositionAmountsAsTheBillingCountsThem)
{
    struct Case {
        double menge, ePreis;
        qint64 cents;
    } cases[] = {
        {1.5, 0.35, 53},    // 0.525 rounds up
        {12, 2.15, 2580},
        {1.004, 10.00, 1000}, // the quantity is read with two decimals
        {1.006, 10.00, 1010},
        {3, 0.333, 99},     // the unit price is whole cents first
        {-1, 1.49, -149},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preis::PositionCents(c.menge, c.ePreis), c.cents) << c.menge << " x " << c.ePreis;
        EXPECT_EQ(preis::PositionCents(c.menge, c.ePreis), invoice::positionCents(c.menge, money::toCents(c.ePreis)));
    }
}

TEST(Preisregeln, FreeKilometres)
{
    struct Case {
        double km, abKm, menge;
    } cases[] = {{12, 5, 8}, {3, 5, 0}, {4, 5, 0}, {12, 0, 12}, {12, 1, 12}, {60, 51, 10},
                 // the billed quantity has two decimals, as the billing reads it
                 {10.125, 0, 10.12}, {12, 5.505, 7.5}, {12.337, 5, 8.34}};
    for (const Case& c : cases) {
        EXPECT_EQ(preis::KmMenge(c.km, c.abKm), c.menge) << c.km << " ab " << c.abKm;
        if (c.menge > 0 && c.menge + preis::FreiKm(c.abKm) == c.km) {
            EXPECT_DOUBLE_EQ(preis::KmAusMenge(c.menge, c.abKm), c.km) << c.km << " ab " << c.abKm;
        }
    }
}

TEST(Preisregeln, SumAddsRoundedPositionsNotTheRoundedTotal)
{
    // 0.525 + 0.525: the rounded total would be 1.05, the billing counts 1.06.
    Fahrt f({{"P", 1.5, 0.35}, {"S", 1.5, 0.35}}, 0, 0);
    f.trips->post();
    EXPECT_EQ(preis::SumPositionen(f.positions(), art), 106);
    EXPECT_EQ(preis::SumPositionen(f.positions(), art, preis::OhneS), 53);
}

TEST(Preisregeln, DiscountPositionIsComputedAndNormalised)
{
    struct Case {
        const char* label;
        double abschlagMenge, abschlagPreis;
        int ausschluss;
        qint64 summe;
        double mengeDanach, preisDanach;
    } cases[] = {
        // 5 % of 4.00 + 25.80 = 29.80: −1.49
        {"Anzahl 1", 1, 0, preis::OhneAusschluss, 2831, 1, -1.49},
        {"Anzahl 2 wird 1", 2, -3, preis::OhneAusschluss, 2831, 1, -1.49},
        {"Anzahl 0: kein Abschlag, Preis 0", 0, -1.49, preis::OhneAusschluss, 2980, 0, 0},
        {"ohne K: 5 % von 4.00", 1, 0, preis::OhneK, 380, 1, -0.20},
    };
    for (const Case& c : cases) {
        Fahrt f({{"P", 1, 4.00}, {"K", 12, 2.15}, {"X5", c.abschlagMenge, c.abschlagPreis}}, 12, 0);
        f.trips->post();
        EXPECT_EQ(preis::SumPositionen(f.positions(), art, c.ausschluss), c.summe) << c.label;
        const auto [menge, ePreis] = f.pos("X5");
        EXPECT_EQ(menge, c.mengeDanach) << c.label;
        EXPECT_DOUBLE_EQ(ePreis, c.preisDanach) << c.label;
    }
}

TEST(Preisregeln, GridCoPayment)
{
    struct Case {
        const char* kennz;
        QVariant betrag;
        const char* art;
        double preis;
        QVariant betragDanach;
        const char* artDanach;
        const char* warnung;
    } cases[] = {
        {"3", 3.20, "", 50, 5.0, "02", "Zuzahlung mindestens 5 €!\n\n "},
        {"3", 12.0, "", 50, 10.0, "02", "Zuzahlung höchstens 10 €!\n\n "},
        {"3", 7.50, "", 50, 7.50, "01", ""},
        {"3", 5.0, "", 50, 5.0, "02", ""},
        {"3", 10.0, "", 50, 10.0, "02", ""},
        {"3", 7.50, "02", 50, 7.50, "02", ""}, // a type given stays
        {"3", 0.0, "02", 50, QVariant(), "", ""},
        {"3", QVariant(), "01", 50, QVariant(), "", ""},
        {"1", 7.50, "01", 50, QVariant(), "", ""},
        {"0", 3.20, "", 50, QVariant(), "", ""},
        // never more than the price: the lower limit gives way to it
        {"3", 5.0, "", 4.00, 4.0, "02", "Zuzahlung höchstens in Höhe des Preises (4,00 €)!\n\n "},
        {"3", 3.20, "01", 4.00, 4.0, "01", "Zuzahlung höchstens in Höhe des Preises (4,00 €)!\n\n "},
        {"3", 3.20, "", 3.20, 3.20, "02", "Zuzahlung höchstens in Höhe des Preises (3,20 €)!\n\n "},
        {"3", 5.0, "02", 0, QVariant(), "", ""},
    };
    for (const Case& c : cases) {
        const preis::TZuzahlung z =
            preis::ZuzahlungNormalisieren(QLatin1String(c.kennz), c.betrag, QLatin1String(c.art), c.preis);
        const std::string label =
            std::string(c.kennz) + " " + c.betrag.toString().toStdString() + " " + c.art + " @" + std::to_string(c.preis);
        EXPECT_EQ(z.Betrag, c.betragDanach) << label;
        EXPECT_EQ(z.Art, QLatin1String(c.artDanach)) << label;
        EXPECT_EQ(z.Warnung, QString::fromUtf8(c.warnung)) << label;
    }
}

TEST(Preisregeln, CoPaymentProposal)
{
    struct Case {
        double preis, betrag;
        const char* art;
    } cases[] = {{30, 5, "02"},    {75, 7.5, "01"},    {140, 10, "02"}, {50, 5, "01"},
                 {100, 10, "01"},  {75.55, 7.56, "01"}, // a tenth in whole cents
                 // the tenth is compared unrounded: 4,995 is below 5, 10,001 above 10
                 {49.95, 5, "02"}, {49.99, 5, "02"},   {100.01, 10, "02"}, {100.04, 10, "02"},
                 {4, 4, "02"},     {0.5, 0.5, "02"},   // never more than the price
                 {0, 0, ""}};
    for (const Case& c : cases) {
        const preis::TZuzahlung z = preis::ZuzahlungVorschlag(c.preis);
        EXPECT_DOUBLE_EQ(z.Betrag.toDouble(), c.betrag) << c.preis;
        EXPECT_EQ(z.Art, QLatin1String(c.art)) << c.preis;
    }
}

TEST(Preisregeln, Redistribution)
{
    struct Case {
        const char* label;
        std::initializer_list<Pos> positions;
        double altKm, altBrutto; // as read
        double km, brutto;       // as typed
        const char* pos;         // the position looked at
        double menge, ePreis;    // afterwards
        double kmDanach, bruttoDanach;
        bool status;
    } cases[] = {
        {"Preis, ein K zu 1,50", {{"P", 1, 10.00}, {"K", 3, 1.50}}, 3, 14.50, 3, 25.00, "K", 10, 1.50, 10, 25.00, false},
        // KM 12 -> 20 with kilometres billed from the fifth: 16 billed, 4.00 + 19.20
        {"KM, ab Km 5", {{"P", 1, 4.00}, {"K5", 8, 1.20}}, 12, 13.60, 20, 13.60, "K5", 16, 1.20, 20, 23.20, false},
        // 23.20 − 4.00 = 19.20 are 16 billed km, driven 20
        {"Preis, ab Km 5", {{"P", 1, 4.00}, {"K5", 8, 1.20}}, 12, 13.60, 12, 23.20, "K5", 16, 1.20, 20, 23.20, false},
        // not exactly divisible: the quantity has two decimals, the price follows the positions
        {"Preis, Rest", {{"P", 1, 4.00}, {"K", 1, 2.10}}, 1, 6.10, 1, 10.00, "K", 2.86, 2.10, 2.86, 10.01, false},
        {"Preis, Taxameter", {{"P", 1, 4.00}, {"T", 2, 5.00}}, 0, 14.00, 0, 30.00, "T", 1, 26.00, 0, 30.00, false},
        {"Preis, Sonstiges", {{"P", 1, 4.00}, {"S", 1, 5.00}}, 0, 9.00, 0, 19.00, "S", 3, 5.00, 0, 19.00, false},
        // a unit price of 0 cannot carry the rest: the quantities stay, the
        // status says why, and the price is what the positions add up to
        {"Preis, K zu 0", {{"P", 1, 4.00}, {"K", 3, 0}}, 3, 4.00, 3, 25.00, "K", 3, 0, 3, 4.00, true},
        {"Preis, S zu 0", {{"P", 1, 4.00}, {"S", 1, 0}}, 0, 4.00, 0, 9.00, "S", 1, 0, 0, 4.00, true},
        {"Preis 10 -> 12, K zu 0", {{"P", 1, 10.00}, {"K", 5, 0}}, 5, 10.00, 5, 12.00, "K", 5, 0, 5, 10.00, true},
        // no single K, T or S position to take the price: the same
        {"Preis, nur P", {{"P", 1, 10.00}}, 0, 10.00, 0, 12.00, "P", 1, 10.00, 0, 10.00, true},
        // two K positions: no rule applies
        {"KM, zwei K", {{"K", 50, 2.10}, {"K5", 10, 1.50}}, 60, 120.0, 70, 120.0, "K", 50, 2.10, 70, 120.0, false},
    };
    for (const Case& c : cases) {
        Fahrt f(c.positions, c.altKm, c.altBrutto);
        f.trips->setValue(feld::KM, c.km);
        f.trips->setValue(feld::BruttoSum, c.brutto);
        const preis::TUmverteilung u = preis::Umverteilen(*f.trips, art, c.altKm, c.altBrutto);
        EXPECT_EQ(u.Status.isEmpty(), !c.status) << c.label << ": " << u.Status.toStdString();
        const auto [menge, ePreis] = f.pos(c.pos);
        EXPECT_DOUBLE_EQ(menge, c.menge) << c.label;
        EXPECT_DOUBLE_EQ(ePreis, c.ePreis) << c.label;
        EXPECT_DOUBLE_EQ(f.trips->asFloat(feld::KM), c.kmDanach) << c.label;
        EXPECT_DOUBLE_EQ(f.trips->asFloat(feld::BruttoSum), c.bruttoDanach) << c.label;
    }
}

TEST(Preisregeln, StatusNamesThePositionWithoutPrice)
{
    Fahrt f({{"P", 1, 4.00}, {"K", 3, 0}}, 3, 4.00);
    f.trips->setValue(feld::BruttoSum, 25.00);
    EXPECT_EQ(preis::Umverteilen(*f.trips, art, 3, 4.00).Status,
              QStringLiteral("Einzelpreis der Position K ist 0: Menge nicht neu berechnet."));
}

// Two tariffs with the same position numbers, as with one tariff per
// insurer: "AOK" bills K 1001 from the fifth km, "BKK" from the first.
TEST(Preisregeln, CatalogueLooksUpWithinThePositionsOwnTariff)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    testing::putFile(tmp.filePath(QStringLiteral("tarife.xml")), R"(<Tarife>
  <Tarif><Tarifbez>AOK</Tarifbez>
    <Tarifdetail><Tarif>AOK1</Tarif><PosNum>1001</PosNum><EPreis>120</EPreis><Art>K</Art><freikm>5</freikm></Tarifdetail>
    <Tarifdetail><Tarif>AOK1</Tarif><PosNum>1009</PosNum><EPreis>0</EPreis><Art>X</Art><PCT_Abschlag>10</PCT_Abschlag></Tarifdetail>
  </Tarif>
  <Tarif><Tarifbez>BKK</Tarifbez>
    <Tarifdetail><Tarif>BKK1</Tarif><PosNum>1001</PosNum><EPreis>110</EPreis><Art>K</Art></Tarifdetail>
    <Tarifdetail><Tarif>BKK1</Tarif><PosNum>1009</PosNum><EPreis>400</EPreis><Art>P</Art></Tarifdetail>
  </Tarif>
</Tarife>)");
    TdmVerwaltung dm(tmp.path());
    const TTarifKatalog k = TTarifKatalog::Aus(dm);
    struct Case {
        const char* tarif;
        const char* posNum;
        char art; // 0: not found
        double pct, abKm;
        const char* tarifbez;
    } cases[] = {
        {"BKK1", "1001", 'K', 0, 0, "BKK"}, {"AOK1", "1001", 'K', 0, 5, "AOK"},
        {"BKK1", "1009", 'P', 0, 0, "BKK"}, {"AOK1", "1009", 'X', 10, 0, "AOK"},
        {"", "1001", 'K', 0, 5, "AOK"}, // no tariff: the first tariff that has it
        {"DAK1", "1001", 0, 0, 0, ""},  // another tariff's detail is not this position's
    };
    for (const Case& c : cases) {
        const QString label = QStringLiteral("%1/%2").arg(QLatin1String(c.tarif), QLatin1String(c.posNum));
        const auto found = k.FindPosNum(QLatin1String(c.tarif), QLatin1String(c.posNum));
        ASSERT_EQ(found.has_value(), c.art != 0) << label.toStdString();
        EXPECT_EQ(k.GetFreiKm(QLatin1String(c.tarif), QLatin1String(c.posNum)), c.abKm) << label.toStdString();
        EXPECT_EQ(k.GetPctAbschlag(QLatin1String(c.tarif), QLatin1String(c.posNum)), c.pct) << label.toStdString();
        if (found) {
            EXPECT_EQ(found->Art, QLatin1Char(c.art)) << label.toStdString();
            EXPECT_EQ(found->Tarifbez, QLatin1String(c.tarifbez)) << label.toStdString();
        }
    }
    // The trip grid's rules classify a position by its own tariff: a
    // "BKK" trip changed to 20 km bills 20 km, not 16.
    Fahrt f({{"1001", 12, 1.10}}, 12, 13.20);
    f.positions().first();
    f.positions().edit();
    f.positions().setValue(feld::Tarif, QStringLiteral("BKK1"));
    f.positions().post();
    f.trips->setValue(feld::KM, 20.0);
    preis::Umverteilen(*f.trips, [&k](const RecordRef& p) { return k.Info(p); }, 12, 13.20);
    EXPECT_DOUBLE_EQ(f.pos("1001").first, 20);
    EXPECT_DOUBLE_EQ(f.trips->asFloat(feld::BruttoSum), 22.00);
}

} // namespace
} // namespace norvex
