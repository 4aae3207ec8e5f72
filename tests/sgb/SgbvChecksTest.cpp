/*
 * Tests the invoice checker that turns an invoice table into invoice, case, trip and position
 * records. The table holds cases, each case holds trips, and each trip holds positions.
 * ReadDataset walks the nested tables, checks each field against version-dependent rules and
 * appends records as it goes. CalcSums totals them in cents. AddRechnung also checks the totals
 * against the given amounts and confirms the data recipients through the cost-bearer store.
 * PrepareLEListForRechnung gives each provider of an invoice its single-invoice number. Every case
 * starts from one consistent invoice, spoils one thing and expects the exact error message, or
 * none.
 */
#include "core/Error.h"
#include "core/Table.h"
#include "sgb/InvoiceDocument.h"
#include "sgb/Sgbv.h"
#include "kt/SGBKTStore.h"
#include "support/KtFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace norvex {
namespace {

using testing::errorOf;

const QString kOwnIK = QStringLiteral("310845672");
// Cost bearer used as invoice recipient and insurer throughout.
const QString kKT = QStringLiteral("101000017"); // routes per state, see the fixture's README

DateTimeValue day(int y, int m, int d)
{
    return dates::fromDate(QDate(y, m, d));
}

// Writes into whichever record the table's cursor is on, so callers first place the cursor with
// cases(), trip() or position().
void set(Table* t, const char* field, const QVariant& value)
{
    t->edit();
    t->setValue(QString::fromLatin1(field), value);
    t->post();
}

// A good invoice of the own provider: one case, two trips of 29,80 with one
// position each (1 x 29,80), a co-payment of 5,00 on each trip.
struct GoodInvoice {
    // Invoice table with its nested case, trip and position tables.
    std::unique_ptr<Table> doc = invoice::create();

    // Header totals match the trips: gross 59.60 = 2 × 29.80, co-payment 10.00 = 2 × 5.00, net
    // 49.60 = 59.60 − 10.00.
    GoodInvoice()
    {
        doc->append();
        const std::pair<const char*, QVariant> head[] = {
            {"RechID", 1}, {"SaRechNr", "R1"}, {"EinzelRechNr", "1"}, {"RechDatum", day(2024, 3, 10)},
            {"IKLE", kOwnIK}, {"IKKT", kKT}, {"IKPat", kKT}, {"RBetragBrutto", 59.60}, {"RBetragNetto", 49.60},
            {"RBetragZuZa", 10.00}, {"Name1", "Taxi Muster"}};
        for (const auto& [field, value] : head)
            doc->setValue(QString::fromLatin1(field), value);
        doc->post();
        Table* c = cases();
        c->append();
        const std::pair<const char*, QVariant> fall[] = {
            {"AbrFallID", 5}, {"IKPat", kKT}, {"VersNum", "A123456789"}, {"Status", "10000"}, {"VONum", "1"},
            {"Nachname", "Müller"}, {"Vorname", "Anna"}, {"Geb", day(1941, 3, 7)}, {"Strasse", "Lindenweg 3"},
            {"Plz", "24103"}, {"Ort", "Kiel"}, {"ZuzaKennz", "3"}, {"GenArt", "E1"}, {"BetragBrutto", 59.60},
            {"BetragZuZaSum", 10.00}, {"BetragZuZaPausch", 0.0}};
        for (const auto& [field, value] : fall)
            c->setValue(QString::fromLatin1(field), value);
        c->post();
        // Two trips on different days, so messages naming a trip's date show which trip failed.
        addTrip(day(2024, 3, 1), 9);
        addTrip(day(2024, 3, 2), 10);
    }
    // By default a trip carries single-invoice number 1 and the own IK as provider.
    void addTrip(DateTimeValue datum, int leistId, int einzelReNr = 1, const QString& ikle = kOwnIK)
    {
        Table* t = cases()->nested(QStringLiteral("Leistung"));
        t->append();
        const std::pair<const char*, QVariant> trip[] = {
            {"LeistID", leistId}, {"Datum", datum}, {"ZuZaArt", "02"}, {"ZuZaBetrag", 5.0}, {"BruttoSum", 29.80},
            {"KM", 12}, {"VON_PLZ", "24103"}, {"VON_ORT", "Kiel"}, {"VON_STRASSE", "Lindenweg 3"},
            {"NACH_PLZ", "24105"}, {"NACH_ORT", "Kiel"}, {"NACH_STRASSE", "Klinikweg 1"}, {"IKLE", ikle},
            {"EinzelReNr", einzelReNr}};
        for (const auto& [field, value] : trip)
            t->setValue(QString::fromLatin1(field), value);
        t->post();
        // One position of 1 × 29.80 per trip, so the positions add up to each trip's BruttoSum.
        Table* ef = t->nested(QStringLiteral("EF"));
        ef->append();
        ef->setValue(QStringLiteral("Tarif"), QStringLiteral("46AB123"));
        ef->setValue(QStringLiteral("PosNum"), QStringLiteral("6100001"));
        ef->setValue(QStringLiteral("Menge"), 1);
        ef->setValue(QStringLiteral("EPreis"), 29.80);
        ef->post();
    }
    // Moves the invoice and case cursors to their first records on each call, so a spoil always
    // edits the one case.
    Table* cases()
    {
        doc->first();
        Table* c = doc->nested(QStringLiteral("AbrFall"));
        c->first();
        return c;
    }
    // The index is 0-based: trip(0) is the trip of 01.03.2024 and trip(1) the one of 02.03.2024.
    Table* trip(int n)
    {
        Table* t = cases()->nested(QStringLiteral("Leistung"));
        t->setRecNo(n);
        return t;
    }
    Table* position(int tripNo)
    {
        Table* ef = trip(tripNo)->nested(QStringLiteral("EF"));
        ef->first();
        return ef;
    }
};

// Builds a checker for the own IK at version 10 dated 10.03.2024; the store is optional and only
// the fixture tests pass one.
std::unique_ptr<TSgbv> builder(TSGBKTStore* kt = nullptr)
{
    auto s = std::make_unique<TSgbv>(kt);
    s->IKAbsender = kOwnIK;
    s->Version = QStringLiteral("10");
    s->VersionDatum = day(2024, 3, 10);
    return s;
}

TEST(SgbvChecks, ValidateValue)
{
    using K = TSgbv::ValueKind;
    struct Case {
        K kind;
        bool optional;
        const char* value;
        int max;
        bool ok;
    } cases[] = {
        {K::Ziffern, false, "123456789", 9, true},  {K::Ziffern, false, "", 9, false},
        {K::Ziffern, false, "  ", 9, false},        {K::Ziffern, true, "", 9, true},
        {K::Ziffern, true, " ", 9, true},           {K::Ziffern, true, "12 ", 9, false}, // blanks are no digits
        {K::Ziffern, false, "12a", 9, false},       {K::Ziffern, false, "1234567890", 9, false},
        {K::Text, false, "x", 1, true},             {K::Text, true, "  ", 1, false}, // length of the untrimmed value
    };
    for (const Case& c : cases)
        EXPECT_EQ(TSgbv::ValidateValue(c.kind, c.optional, QString::fromLatin1(c.value), c.max), c.ok)
            << "'" << c.value << "'";
}

TEST(SgbvChecks, RecordChecksRefuseWithTheirMessage)
{
    struct Case {
        const char* label;
        std::function<void(GoodInvoice&, TSgbv&)> spoil;
        const char* message; // nullptr: passes
    } cases[] = {
        {"good invoice", [](GoodInvoice&, TSgbv&) {}, nullptr},
        {"own IK not digits", [](GoodInvoice&, TSgbv& s) { s.IKAbsender = QStringLiteral("31084567X"); },
         "TSGBV IKLeistungsE ungültig Rechnung=R1"},
        {"cost bearer IK with a letter", [](GoodInvoice& g, TSgbv&) { set(g.doc.get(), "IKKT", "10100001X"); },
         "TSGBV IKKostenträger ungültig Rechnung=R1"},
        {"insurer IK missing", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "IKPat", ""); },
         "AbrechFall 1 Vers.IK ungültig."},
        {"prescription number missing", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "VONum", " "); },
         "AbrechFall   VONummer ungültig."},
        {"surname missing", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "Nachname", ""); },
         "AbrechFall 1 Vers.Nachname ungültig."},
        {"doctor number with a letter", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "ArztN", "12345678a"); },
         "AbrechFall 1 ArztNummer ungültig."},
        {"co-payment mark empty", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "ZuzaKennz", ""); },
         "AbrechFall 1 Zuzahlungskennzeichen fehlt."},
        {"co-payment mark 4", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "ZuzaKennz", "4"); },
         "AbrechFall 1 Zuzahlungskennzeichen ungültig."},
        {"status ' 1 ' from 01.10.2014", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "Status", " 1 "); },
         nullptr},
        {"status ' 1 ' before 01.10.2014",
         [](GoodInvoice& g, TSgbv& s) {
             set(g.cases(), "Status", " 1 ");
             // A version date before 01.10.2014 switches the insurance-status rules, so " 1 " is
             // refused only then.
             s.VersionDatum = day(2014, 9, 30);
         },
         "AbrechFall 1 VersStatus Stelle 5 ungültig"},
        {"status 2 before 01.10.2014",
         [](GoodInvoice& g, TSgbv& s) {
             set(g.cases(), "Status", "20001");
             s.VersionDatum = day(2014, 9, 30);
         },
         "AbrechFall 1 VersStatus Stelle 1 ungültig"},
        {"approval kind X1 from version 08", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "GenArt", "X1"); },
         "AbrechFall 1 GenArt nicht E1 oder E2"},
        {"approval kind X1 in version 07",
         [](GoodInvoice& g, TSgbv& s) {
             set(g.cases(), "GenArt", "X1");
             // Version 07 still accepts approval kind X1, which version 08 and later refuse.
             s.Version = QStringLiteral("07");
         },
         nullptr},
        {"no insurance number, full address", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "VersNum", ""); },
         nullptr},
        {"no insurance number, no street",
         [](GoodInvoice& g, TSgbv&) {
             set(g.cases(), "VersNum", "");
             set(g.cases(), "Strasse", " ");
         },
         "AbrechFall 1 Ersatzverfahren. Adresse fehlt oder nicht vollständig."},
        {"case insurer differs", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "IKPat", "102000016"); },
         "AbrechFall 1 Fall.PatIK <> Rechnung.IKKrankenkasse"},
        {"exempt with co-payment", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "ZuzaKennz", "1"); },
         "AddLeistung: Zuzahlungsbetrag<>0 trotz Zuzahlungskennzeichen befreit ua AbrFall=1"},
        {"co-payment kind 01 passes", [](GoodInvoice& g, TSgbv&) { set(g.trip(0), "ZuZaArt", "01"); }, nullptr},
        {"co-payment kind 06", [](GoodInvoice& g, TSgbv&) { set(g.trip(0), "ZuZaArt", "06"); },
         "AddLeistung: ZuZaArt ungültig. AbrFall=1"},
        {"co-payment kind blank", [](GoodInvoice& g, TSgbv&) { set(g.trip(0), "ZuZaArt", " "); }, nullptr},
        {"start postcode missing", [](GoodInvoice& g, TSgbv&) { set(g.trip(1), "VON_PLZ", " "); },
         "AddLeistung: VO=1 Von-PLZ fehlt"},
        {"destination street missing", [](GoodInvoice& g, TSgbv&) { set(g.trip(0), "NACH_STRASSE", ""); },
         "AddLeistung: VO=1 Nach-Strasse fehlt"},
        {"times are not checked", [](GoodInvoice& g, TSgbv&) { set(g.trip(0), "ZEIT1", "99x"); }, nullptr},
        {"billing code not digits", [](GoodInvoice& g, TSgbv&) { set(g.position(0), "Tarif", "4AAB123"); },
         "Abrechnungscode ungültig."},
        {"tariff with a blank", [](GoodInvoice& g, TSgbv&) { set(g.position(0), "Tarif", "46 AB 1"); },
         "TarifKennzeichen ungültig. (Länge)"},
        {"position number missing", [](GoodInvoice& g, TSgbv&) { set(g.position(1), "PosNum", ""); },
         "PosNummer ungültig."},
        {"character outside ISO 8859-1", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "Vorname", "Łucja"); },
         "TSGBV Zeichensatz: Rechnung=R1 Feld Vorname: Zeichen 'Ł' ist in ISO 8859-1 nicht darstellbar."},
        {"euro sign in a position text", [](GoodInvoice& g, TSgbv&) { set(g.position(0), "Text", "5 €"); },
         "TSGBV Zeichensatz: Rechnung=R1 Feld Text: Zeichen '€' ist in ISO 8859-1 nicht darstellbar."},
        // "<SaRechNr>R2024&#10;0001&#13;</SaRechNr>" in the invoice file: a
        // line break would split the REC segment; the number is shown on
        // one line.
        {"line breaks in the invoice number",
         [](GoodInvoice& g, TSgbv&) { set(g.doc.get(), "SaRechNr", "R2024\n0001\r"); },
         "TSGBV Steuerzeichen: Rechnung=R2024\\n0001\\r Feld SaRechNr: Steuerzeichen U+000A ist nicht erlaubt."},
        {"DEL in a surname", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "Nachname", "Mey\x7f" "er"); },
         "TSGBV Steuerzeichen: Rechnung=R1 Feld Nachname: Steuerzeichen U+007F ist nicht erlaubt."},
        {"tab in a trip's street", [](GoodInvoice& g, TSgbv&) { set(g.trip(1), "VON_STRASSE", "Linden\tweg 3"); },
         "TSGBV Steuerzeichen: Rechnung=R1 Feld VON_STRASSE: Steuerzeichen U+0009 ist nicht erlaubt."},
        {"unit separator in a position number",
         [](GoodInvoice& g, TSgbv&) { set(g.position(0), "PosNum", "61\x1f" "00001"); },
         "TSGBV Steuerzeichen: Rechnung=R1 Feld PosNum: Steuerzeichen U+001F ist nicht erlaubt."},
    };
    // Each case gets a fresh invoice and checker, so no spoil carries into the next case.
    for (const Case& c : cases) {
        GoodInvoice g;
        auto s = builder();
        c.spoil(g, *s);
        if (!c.message) {
            EXPECT_NO_THROW(s->ReadDataset(*g.doc)) << c.label;
            continue;
        }
        EXPECT_EQ(errorOf([&] { s->ReadDataset(*g.doc); }), c.message) << c.label;
    }
}

// Version 21: the code lists of its key tables and the field rules, each
// refusal naming invoice, case and trip. The good invoice of these cases
// carries six-digit position numbers.
TEST(SgbvChecks, Version21CodeListsAndFieldRules)
{
    // Suffix naming the invoice, the case and the trip by its date; version 21 messages end with
    // it.
    const std::string trip0 = " Rechnung=R1  Fall=1 Leistung=01.03.2024";
    struct Case {
        const char* label;
        std::function<void(GoodInvoice&, TSgbv&)> spoil;
        std::string message; // empty: passes
    } cases[] = {
        {"good invoice", [](GoodInvoice&, TSgbv&) {}, ""},
        {"seven-digit position number", [](GoodInvoice& g, TSgbv&) { set(g.position(0), "PosNum", "6100001"); },
         "TSGBV Positionsnummer nicht 6 Ziffern" + trip0 + " PosNum=6100001"},
        {"position number with a letter", [](GoodInvoice& g, TSgbv&) { set(g.position(0), "PosNum", "61000A"); },
         "TSGBV Positionsnummer nicht 6 Ziffern" + trip0 + " PosNum=61000A"},
        {"quantity 9999.99", [](GoodInvoice& g, TSgbv&) { set(g.position(0), "Menge", 9999.99); }, ""},
        {"quantity 10000", [](GoodInvoice& g, TSgbv&) { set(g.position(0), "Menge", 10000); },
         "TSGBV Menge zu groß (höchstens 4 Stellen vor dem Komma)" + trip0 + " PosNum=610001 Menge=10000"},
        {"9999 km", [](GoodInvoice& g, TSgbv&) { set(g.trip(0), "KM", 9999); }, ""},
        {"10000 km", [](GoodInvoice& g, TSgbv&) { set(g.trip(0), "KM", 10000); },
         "TSGBV Kilometer zu groß (höchstens 4 Stellen vor dem Komma)" + trip0 + " KM=10000"},
        {"co-payment mark 4 with co-payment", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "ZuzaKennz", "4"); }, ""},
        {"co-payment mark 5 with co-payment", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "ZuzaKennz", "5"); }, ""},
        {"co-payment mark 6", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "ZuzaKennz", "6"); },
         "AbrechFall 1 Zuzahlungskennzeichen ungültig."},
        {"exempt with co-payment", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "ZuzaKennz", "1"); },
         "AddLeistung: Zuzahlungsbetrag<>0 trotz Zuzahlungskennzeichen befreit ua AbrFall=1"},
        {"co-payment kind 04", [](GoodInvoice& g, TSgbv&) { set(g.trip(0), "ZuZaArt", "04"); }, ""},
        {"co-payment kind 05", [](GoodInvoice& g, TSgbv&) { set(g.trip(0), "ZuZaArt", "05"); },
         "AddLeistung: ZuZaArt ungültig. AbrFall=1"},
        {"status ' 1 ' before 01.10.2014",
         [](GoodInvoice& g, TSgbv& s) {
             set(g.cases(), "Status", " 1 ");
             s.VersionDatum = day(2014, 9, 30);
         },
         ""},
        {"approval kind X1", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "GenArt", "X1"); },
         "AbrechFall 1 GenArt nicht E1 oder E2"},
        {"no date of birth", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "Geb", QVariant()); },
         "TSGBV Geburtsdatum fehlt oder ungültig Rechnung=R1  Fall=1"},
        {"pickup without postcode and place",
         [](GoodInvoice& g, TSgbv&) {
             set(g.trip(0), "VON_PLZ", "");
             set(g.trip(0), "VON_ORT", "");
             set(g.trip(0), "VON_STRASSE", "A45, Kilometer 7");
         },
         ""},
        {"pickup without street", [](GoodInvoice& g, TSgbv&) { set(g.trip(0), "VON_STRASSE", ""); },
         "AddLeistung: VO=1 Von-Strasse fehlt"},
        {"destination without postcode", [](GoodInvoice& g, TSgbv&) { set(g.trip(0), "NACH_PLZ", ""); },
         "AddLeistung: VO=1 Nach-PLZ fehlt"},
        {"no name of the biller", [](GoodInvoice& g, TSgbv&) { set(g.doc.get(), "Name1", " "); },
         "TSGBV Name des Rechnungsstellers (Name1) fehlt Rechnung=R1"},
    };
    // Second column empty: the number is accepted; otherwise it is refused and the message shows
    // this text.
    const char* nummern[][2] = {
        {"R2024-0001", ""}, {"R/2024-1", ""}, {"2024", ""}, {"R 1", "R 1"}, {"-R1", "-R1"}, {"R1/", "R1/"},
        {"R--1", "R--1"}, {"R-/1", "R-/1"}, {"Rä1", "Rä1"}, {"R_1", "R_1"},
    };
    // Sets both positions to six digits first, because under version 21 the base invoice's
    // seven-digit 6100001 is itself refused.
    auto run = [](const char* label, const std::function<void(GoodInvoice&, TSgbv&)>& spoil,
                  const std::string& message) {
        GoodInvoice g;
        set(g.position(0), "PosNum", "610001");
        set(g.position(1), "PosNum", "610001");
        auto s = builder();
        s->Version = QStringLiteral("21");
        spoil(g, *s);
        if (message.empty())
            EXPECT_NO_THROW(s->ReadDataset(*g.doc)) << label;
        else
            EXPECT_EQ(errorOf([&] { s->ReadDataset(*g.doc); }), message) << label;
    };
    for (const Case& c : cases)
        run(c.label, c.spoil, c.message);
    // Invoice numbers: letters and digits, single "-" or "/" between them.
    for (const auto& [nummer, refused] : nummern) {
        const QString n = QString::fromUtf8(nummer);
        run(nummer, [n](GoodInvoice& g, TSgbv&) { set(g.doc.get(), "SaRechNr", n); },
            *refused ? "TSGBV Rechnungsnummer ungültig (nur Buchstaben und Ziffern, einzelne - oder / zwischen ihnen) "
                       "Rechnung=" + std::string(refused)
                     : std::string());
    }
}

TEST(SgbvChecks, RecordsBeforeTheFailureStay)
{
    // The second trip lacks its destination place, so reading fails only after the first trip and
    // its position are stored.
    GoodInvoice g;
    set(g.trip(1), "NACH_ORT", "");
    auto s = builder();
    // The checker keeps what it read before the error: one invoice, one case, one trip and one
    // position.
    EXPECT_THROW(s->ReadDataset(*g.doc), Error);
    EXPECT_EQ(s->Rechnungen.size(), 1u);
    EXPECT_EQ(s->Faelle.size(), 1u);
    EXPECT_EQ(s->Leistungen.size(), 1u);
    EXPECT_EQ(s->Positionen.size(), 1u);
    // The normalised values are what is stored.
    EXPECT_EQ(s->Faelle[0]->BSN, QStringLiteral("999999999"));
}

TEST(SgbvChecks, SumsAndSingleInvoiceNumbers)
{
    auto s = builder();
    GoodInvoice g;
    s->ReadDataset(*g.doc);
    // Sums are in cents: each trip 29.80 gives 2980. The case has gross 5960, co-payment 1000 and
    // net 4960, and the invoice net is the same.
    s->CalcSums();
    EXPECT_EQ(s->Leistungen[0]->SummePositionen, 2980);
    EXPECT_EQ(s->Faelle[0]->SummeBrutto, 5960);
    EXPECT_EQ(s->Faelle[0]->SummeZuZa, 1000);
    EXPECT_EQ(s->Faelle[0]->SummeNetto, 4960);
    EXPECT_EQ(s->Rechnungen[0]->SummeNetto, 4960);
    EXPECT_EQ(s->KostentraegerListe, QStringList{kKT});
    EXPECT_EQ(s->KassenListe, QStringList{kKT});

    // Single-invoice numbers in a centre invoice must start at 1, run without gaps and belong one
    // to one to the provider IKs, in any trip order.
    struct Case {
        const char* label;
        std::vector<std::pair<int, const char*>> trips; // EinzelReNr, IKLE
        const char* message;
    } cases[] = {
        {"two providers 1 and 2", {{2, "300000002"}, {1, "300000001"}, {2, "300000002"}}, nullptr},
        {"numbers 1 and 3", {{1, "300000001"}, {3, "300000003"}}, "PrepareLEListForREchnung: Einzelrechnungsnummern nicht fortlaufend."},
        {"numbers 2 and 3", {{2, "300000002"}, {3, "300000003"}}, "PrepareLEListForREchnung: Erste EinzelReNr ist nicht 1"},
        {"two providers, one number", {{1, "300000001"}, {1, "300000002"}}, "PrepareLEListForRechnung: EinzelReNr und IKLE nicht konsistent(1)"},
        // The second number is new, so the first test already fails.
        {"one provider, two numbers", {{1, "300000001"}, {2, "300000001"}}, "PrepareLEListForRechnung: EinzelReNr und IKLE nicht konsistent(1)"},
        {"no trips", {}, "PrepareLEListForREchnung: Rechnung ohne Leistungen"},
    };
    for (const Case& c : cases) {
        TSgbv centre;
        centre.Zentrum = true;
        centre.Rechnungen.push_back(std::make_unique<TRechnung>());
        TRechnung* inv = centre.Rechnungen.back().get();
        // The case lives on the stack for one iteration; the trips point to it and to the invoice
        // only while that iteration runs.
        TAbrechFall fall;
        fall.Rechnung = inv;
        for (const auto& [nr, ik] : c.trips) {
            auto trip = std::make_unique<TLeistung>();
            trip->EinzelReNr = nr;
            trip->IKLE = QString::fromLatin1(ik);
            trip->Fall = &fall;
            trip->Rechnung = inv;
            centre.Leistungen.push_back(std::move(trip));
        }
        if (!c.message) {
            EXPECT_NO_THROW(centre.PrepareLEListForRechnung(inv)) << c.label;
            // The numbers are keyed as four digits: "0001" to "0002", with the reverse map from
            // provider IK to number.
            EXPECT_EQ(centre.EinzelReNrZuIK.keys(), (QStringList{"0001", "0002"})) << c.label;
            EXPECT_EQ(centre.IKZuEinzelReNr.value(QStringLiteral("300000002")), QStringLiteral("0002")) << c.label;
        } else {
            EXPECT_EQ(errorOf([&] { centre.PrepareLEListForRechnung(inv); }), c.message) << c.label;
        }
    }
}


// Loads the store, so AddRechnung can confirm insurers and data recipients.
class SgbvCheckData : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::loadKtFixture(kt);
    }
    // A builder for the recipients of 101000017 without a state.
    std::unique_ptr<TSgbv> checker()
    {
        auto s = builder(&kt);
        s->DatenIKLog = QStringLiteral("661000030");
        s->DatenIKPhys = QStringLiteral("663000011");
        return s;
    }
    TSGBKTStore kt;
};

TEST_F(SgbvCheckData, GoodInvoicePassesWithItsSums)
{
    GoodInvoice g;
    auto s = checker();
    // AddRechnung reads, checks the sums and assigns single-invoice number 0001 to the own
    // provider.
    s->AddRechnung(*g.doc);
    EXPECT_EQ(s->Rechnungen[0]->SummeBrutto, 5960);
    EXPECT_EQ(s->Rechnungen[0]->SummeNetto, 4960);
    EXPECT_EQ(s->Faelle[0]->SummeZuZa, 1000);
    EXPECT_EQ(s->EinzelReNrZuIK.value(QStringLiteral("0001")), kOwnIK);
}

TEST_F(SgbvCheckData, RefusesWithTheirMessage)
{
    struct Case {
        const char* label;
        std::function<void(GoodInvoice&, TSgbv&)> spoil;
        const char* message;
    } cases[] = {
        {"trip one cent off", [](GoodInvoice& g, TSgbv&) { set(g.trip(1), "BruttoSum", 29.81); },
         "Summenprüfung Leistungen Rechnung=R1  Fall=1 Leistung=02.03.2024b1=2981 b2=2980"},
        // "ZUK+1+7,16+02+10,00": the patient would pay more than the trip costs.
        {"co-payment above the price",
         [](GoodInvoice& g, TSgbv&) {
             set(g.position(1), "EPreis", 7.16);
             set(g.trip(1), "BruttoSum", 7.16);
             set(g.trip(1), "ZuZaBetrag", 10.00);
         },
         "Zuzahlung höher als der Preis der Leistung Rechnung=R1  Fall=1 Leistung=02.03.2024 Zuzahlung=1000 "
         "Preis=716"},
        {"case gross", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "BetragBrutto", 59.61); },
         "Summenprüfung Fälle Rechnungsbetrag"},
        {"case co-payment", [](GoodInvoice& g, TSgbv&) { set(g.cases(), "BetragZuZaSum", 9.99); },
         "Summenprüfung Fälle Zuzabetrag"},
        {"invoice net", [](GoodInvoice& g, TSgbv&) { set(g.doc.get(), "RBetragNetto", 49.61); },
         "Summenprüfung Rechnung Netto: 4960 <> 4961"},
        {"invoice gross", [](GoodInvoice& g, TSgbv&) { set(g.doc.get(), "RBetragBrutto", 59.00); },
         "Summenprüfung Rechnung Brutto: 5960 <> 5900"},
        {"invoice co-payment", [](GoodInvoice& g, TSgbv&) { set(g.doc.get(), "RBetragZuZa", 10.01); },
         "Summenprüfung Rechnung ZuZa"},
        {"unknown insurer",
         [](GoodInvoice& g, TSgbv&) {
             set(g.doc.get(), "IKPat", "109999999");
             set(g.cases(), "IKPat", "109999999");
         },
         "TSGBKTStore IK nicht validiert 109999999 IKPatient"},
        {"other logical recipient", [](GoodInvoice&, TSgbv& s) { s.DatenIKLog = QStringLiteral("661000010"); },
         "TSGBV Rechnung: Daten-Empfaenger kann nicht bestätigt werden. Angegeben=661000010 gefunden=661000030"},
        {"other physical recipient", [](GoodInvoice&, TSgbv& s) { s.DatenIKPhys = QStringLiteral("663000022"); },
         "TSGBV Rechnung: abweichende phys. Datenempfänger"},
        {"single invoice number 2", [](GoodInvoice& g, TSgbv&) {
             set(g.trip(0), "EinzelReNr", 2);
             set(g.trip(1), "EinzelReNr", 2);
         },
         "PrepareLEListForREchnung: Erste EinzelReNr ist nicht 1"},
    };
    for (const Case& c : cases) {
        GoodInvoice g;
        auto s = checker();
        c.spoil(g, *s);
        EXPECT_EQ(errorOf([&] { s->AddRechnung(*g.doc); }), c.message) << c.label;
    }
}

// A builder that collects several invoices checks each further one's own
// records as it comes, with the same messages.
TEST_F(SgbvCheckData, FurtherInvoicesAreCheckedAsTheyCome)
{
    auto s = checker();
    GoodInvoice first;
    // A good first invoice, so the failure below comes from the second invoice alone.
    s->AddRechnung(*first.doc);

    GoodInvoice faulty;
    set(faulty.doc.get(), "SaRechNr", "R2");
    set(faulty.trip(0), "BruttoSum", 29.81);
    // The message names the second invoice, R2, and its first trip.
    EXPECT_EQ(errorOf([&] { s->AddRechnung(*faulty.doc); }),
              "Summenprüfung Leistungen Rechnung=R2  Fall=1 Leistung=01.03.2024b1=2981 b2=2980");

    auto clean = checker();
    clean->AddRechnung(*first.doc);
    GoodInvoice second;
    set(second.doc.get(), "SaRechNr", "R3");
    set(second.trip(1), "EinzelReNr", 2); // numbers must run 1, 2, … per invoice
    // Trips of one provider with numbers 1 and 2 are refused, because each provider keeps a single
    // number per invoice.
    EXPECT_EQ(errorOf([&] { clean->AddRechnung(*second.doc); }),
              "PrepareLEListForRechnung: EinzelReNr und IKLE nicht konsistent(1)");

    auto two = checker();
    two->AddRechnung(*first.doc);
    GoodInvoice third;
    set(third.doc.get(), "SaRechNr", "R4");
    // Two good invoices collect side by side, and CheckData accepts them again as a whole.
    two->AddRechnung(*third.doc);
    ASSERT_EQ(two->Rechnungen.size(), 2u);
    EXPECT_EQ(two->Rechnungen[1]->SummeBrutto, 5960);
    EXPECT_EQ(two->Faelle[1]->SummeZuZa, 1000);
    EXPECT_NO_THROW(two->CheckData());
    EXPECT_EQ(two->Rechnungen[0]->SummeNetto + two->Rechnungen[1]->SummeNetto, 2 * 4960);
}

// A cost bearer that routes per state: a provider in state 01 sends to
// 661000020 / 663000022, while the first state's rows lead elsewhere.
TEST_F(SgbvCheckData, RecipientsAreConfirmedWithTheProvidersState)
{
    GoodInvoice g;
    auto s = builder(&kt);
    s->Land = QStringLiteral("01");
    // The state "01" makes the store return recipients other than the stateless look-up; both are
    // asserted before the invoice is added.
    s->DatenIKLog = kt.GetDatenIKLog(kKT, s->Land, s->Bezirk, dates::now());
    s->DatenIKPhys = kt.GetDatenIKPhys(kKT, s->Land, s->Bezirk, dates::now());
    ASSERT_EQ(s->DatenIKLog, QStringLiteral("661000020"));
    ASSERT_NE(s->DatenIKLog, kt.GetDatenIKLog(kKT, QString(), QString(), dates::now()));
    EXPECT_NO_THROW(s->AddRechnung(*g.doc));

    GoodInvoice other;
    // Without a state the checker finds the stateless recipient 661000030, so the state's
    // recipients are refused.
    auto withoutState = builder(&kt);
    withoutState->DatenIKLog = s->DatenIKLog;
    withoutState->DatenIKPhys = s->DatenIKPhys;
    EXPECT_EQ(errorOf([&] { withoutState->AddRechnung(*other.doc); }),
              "TSGBV Rechnung: Daten-Empfaenger kann nicht bestätigt werden. Angegeben=661000020 gefunden=661000030");
}

} // namespace
} // namespace norvex
