/*
 * Tests TSgbv's message generation end to end. Helper structs describe invoices, cases, trips and
 * positions with defaults, and append() writes them into the nested AbrFall, Leistung and EF
 * tables of an invoice document, summing the totals from the positions. The SgbvMessages fixture
 * loads the cost-bearer fixture, and read() runs Init, AddRechnung for each document and CheckData
 * the way the generation job does. Each test then calls CreateSGBV and compares the whole
 * interchange with an expected file from the test data. Unit tests build single segments (GES,
 * SKZ, FKT) and check status groups and statistics on a bare builder.
 */
#include "core/Error.h"
#include "core/Table.h"
#include "sgb/InvoiceDocument.h"
#include "sgb/Sgbv.h"
#include "kt/SGBKTStore.h"
#include "support/KtFixture.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace norvex {
namespace {

using testing::errorOf;

// Own IK; it is also the default IKLE of every invoice and the billing centre's IK in
// sammelRechnung().
const QString kOwnIK = QStringLiteral("310845672");
// Cost bearer and insurer of every invoice here; its fixed routing columns
// name the logical and the physical data recipient of the builder.
const char* const kKasse = "104000014";
// Given to Init in read() as the logical data recipient, after kDatenIKPhys as the physical one.
const QString kDatenIKLog = QStringLiteral("665000012");
const QString kDatenIKPhys = QStringLiteral("663000022");

// Date value at midnight of the given day.
DateTimeValue day(int y, int m, int d)
{
    return dates::fromDate(QDate(y, m, d));
}

// ---- invoices as the editor would save them; the totals are filled in from
// the positions so that every invoice passes the checks

struct Pos {
    // Defaults give a trip of 1 × 4.00 = 400 cents under tariff "46AB123".
    const char* tarif = "46AB123";
    const char* posNum = "6100001";
    double menge = 1;
    double preis = 4.0;
    const char* text = "";
};

struct Fahrt {
    // A datum of 0 leaves the Datum field unset through setDate().
    DateTimeValue datum = 0;
    const char* ikle = ""; // read only for a billing centre
    int einzelReNr = 1;
    const char* zuzaArt = "";
    double zuza = 0;
    double km = 0;
    const char* zeit1 = "";
    const char* zeit2 = "";
    int dauer = 0;
    // Default route is from the case's home address to "Klinikallee 1"; other trips override it.
    const char* vonStrasse = "Lindenweg 3";
    const char* vonPlz = "12345";
    const char* vonOrt = "Musterstadt";
    const char* vonLand = "";
    const char* nachStrasse = "Klinikallee 1";
    const char* nachPlz = "12347";
    const char* nachOrt = "Kurort";
    std::vector<Pos> positionen = {Pos{}};
};

struct Fall {
    // Empty strings are not written at all by setText(), so the field stays unset rather than
    // empty.
    const char* voNum = "";
    const char* nachname = "";
    const char* vorname = "";
    DateTimeValue geb = 0;
    const char* versNum = "";
    const char* status = "";
    const char* strasse = "Lindenweg 3";
    const char* plz = "12345";
    const char* ort = "Musterstadt";
    const char* arztN = "";
    const char* bsn = "";
    DateTimeValue voDatum = 0; // 0: none
    const char* zuzaKennz = "0";
    const char* genZeich = "";
    DateTimeValue genDatum = 0; // 0: none
    const char* genArt = "E1";
    double pausch = 0;
    const char* ikle = "";
    std::vector<Fahrt> fahrten;
};

struct Rechnung {
    const char* saRechNr = "";
    const char* einzelRechNr = "1";
    DateTimeValue datum = 0;
    // Defaults to the own IK, so a single-provider invoice names the file's sender as provider.
    const char* ikle = "310845672";
    const char* name1 = "";
    const char* name2 = "";
    const char* name3 = "";
    const char* name4 = "";
    std::vector<Fall> faelle;
};

// The unit price is rounded to cents before it is multiplied: 2.15 × 12 gives 215 × 12 = 2580;
// 0.35 × 1.5 gives 52.5, which llround takes away from zero to 53.
qint64 centsOf(const Pos& p)
{
    return std::llround(double(std::llround(p.preis * 100)) * p.menge);
}

qint64 centsOf(double euros)
{
    return std::llround(euros * 100);
}

// An empty value leaves the field unset, which keeps a segment's element empty instead of writing
// "".
void setText(Table& t, const char* field, const char* value)
{
    if (*value)
        t.setValue(QString::fromLatin1(field), QString::fromUtf8(value));
}

void setDate(Table& t, const char* field, DateTimeValue value)
{
    if (value != 0)
        t.setValue(QString::fromLatin1(field), value);
}

// Cents are stored as euros in a double, e.g. 2980 becomes 29.80.
void setMoney(Table& t, const char* field, qint64 cents)
{
    t.setValue(QString::fromLatin1(field), double(cents) / 100.0);
}

// Appends the invoice as one row of the dataset. Ids count up from 1 (cases),
// 101 (trips) and 1001 (positions) per dataset.
void append(Table& doc, const Rechnung& r)
{
    int fallId = 0;
    int leistId = 100;
    int posId = 1000;
    qint64 brutto = 0;
    qint64 zuza = 0;
    // The invoice row is posted before its nested tables are filled; its totals are set in a
    // second edit once all cases are summed.
    doc.append();
    doc.setValue(QStringLiteral("RechID"), 1);
    setText(doc, "SaRechNr", r.saRechNr);
    setText(doc, "EinzelRechNr", r.einzelRechNr);
    setDate(doc, "RechDatum", r.datum);
    setText(doc, "IKLE", r.ikle);
    setText(doc, "IKKT", kKasse);
    setText(doc, "IKPat", kKasse);
    setText(doc, "Name1", r.name1);
    setText(doc, "Name2", r.name2);
    setText(doc, "Name3", r.name3);
    setText(doc, "Name4", r.name4);
    doc.post();
    Table* cases = doc.nested(QStringLiteral("AbrFall"));
    for (const Fall& f : r.faelle) {
        cases->append();
        cases->setValue(QStringLiteral("AbrFallID"), ++fallId);
        setText(*cases, "IKPat", kKasse);
        setText(*cases, "IKLE", f.ikle);
        setText(*cases, "VersNum", f.versNum);
        setText(*cases, "Status", f.status);
        setText(*cases, "VONum", f.voNum);
        setText(*cases, "Nachname", f.nachname);
        setText(*cases, "Vorname", f.vorname);
        setDate(*cases, "Geb", f.geb);
        setText(*cases, "Strasse", f.strasse);
        setText(*cases, "Plz", f.plz);
        setText(*cases, "Ort", f.ort);
        setText(*cases, "ArztN", f.arztN);
        setText(*cases, "BSN", f.bsn);
        setDate(*cases, "VODatum", f.voDatum);
        setText(*cases, "ZuzaKennz", f.zuzaKennz);
        setText(*cases, "GenZeich", f.genZeich);
        setDate(*cases, "GenDatum", f.genDatum);
        setText(*cases, "GenArt", f.genArt);
        cases->post();
        qint64 fallBrutto = 0;
        // Case co-payment starts with the flat amount and adds each trip's: for case 4711001, 250
        // + 500 + 500 = 1250 cents.
        qint64 fallZuza = centsOf(f.pausch);
        Table* trips = cases->nested(QStringLiteral("Leistung"));
        for (const Fahrt& t : f.fahrten) {
            trips->append();
            const int id = ++leistId;
            // A trip is tied to its case by LAbrFallID, and each position to both by EFAbrFallID
            // and EFLeistID.
            trips->setValue(QStringLiteral("LAbrFallID"), fallId);
            trips->setValue(QStringLiteral("LeistID"), id);
            setDate(*trips, "Datum", t.datum);
            setText(*trips, "ZuZaArt", t.zuzaArt);
            setMoney(*trips, "ZuZaBetrag", centsOf(t.zuza));
            trips->setValue(QStringLiteral("KM"), t.km);
            setText(*trips, "ZEIT1", t.zeit1);
            setText(*trips, "ZEIT2", t.zeit2);
            trips->setValue(QStringLiteral("DAUER"), t.dauer);
            setText(*trips, "VON_LAND", t.vonLand);
            setText(*trips, "VON_PLZ", t.vonPlz);
            setText(*trips, "VON_ORT", t.vonOrt);
            setText(*trips, "VON_STRASSE", t.vonStrasse);
            setText(*trips, "NACH_PLZ", t.nachPlz);
            setText(*trips, "NACH_ORT", t.nachOrt);
            setText(*trips, "NACH_STRASSE", t.nachStrasse);
            setText(*trips, "IKLE", t.ikle);
            trips->setValue(QStringLiteral("EinzelReNr"), t.einzelReNr);
            qint64 tripBrutto = 0;
            // Trip gross is the sum of its rounded positions: 400 + 2580 = 2980 cents for the
            // first trip of case 4711001.
            for (const Pos& p : t.positionen)
                tripBrutto += centsOf(p);
            setMoney(*trips, "BruttoSum", tripBrutto);
            trips->post();
            Table* ef = trips->nested(QStringLiteral("EF"));
            for (const Pos& p : t.positionen) {
                ef->append();
                ef->setValue(QStringLiteral("EFAbrFallID"), fallId);
                ef->setValue(QStringLiteral("EFLeistID"), id);
                ef->setValue(QStringLiteral("MEINEID"), ++posId);
                setText(*ef, "Tarif", p.tarif);
                setText(*ef, "PosNum", p.posNum);
                ef->setValue(QStringLiteral("Menge"), p.menge);
                ef->setValue(QStringLiteral("EPreis"), p.preis);
                setText(*ef, "Text", p.text);
                ef->post();
            }
            fallBrutto += tripBrutto;
            fallZuza += centsOf(t.zuza);
        }
        // The case row is edited again so its gross and co-payment match its trips.
        cases->edit();
        setMoney(*cases, "BetragBrutto", fallBrutto);
        setMoney(*cases, "BetragZuZaSum", fallZuza);
        setMoney(*cases, "BetragZuZaPausch", centsOf(f.pausch));
        cases->post();
        brutto += fallBrutto;
        zuza += fallZuza;
    }
    // Net is gross minus all co-payments: for einzelRechnung1, 5960 + 453 = 6413 gross, 1250
    // co-payment, 5163 net.
    doc.edit();
    setMoney(doc, "RBetragBrutto", brutto);
    setMoney(doc, "RBetragZuZa", zuza);
    setMoney(doc, "RBetragNetto", brutto - zuza);
    doc.post();
}

// ---- the invoices of the expected interchanges

// Case 4711001: two trips with co-payment, a flat co-payment (not part of
// GES or BES), an approval, positions with and without text. Case 4711002:
// no co-payment (no ZUK), no approval (no SKZ), a town with country code,
// escaped name and text, no doctor numbers (999999999), status "1" written
// as 10000. Statuses 30000 before 10000 put GES 31 before 11.
Rechnung einzelRechnung1()
{
    // Case 4711001 sums to 2 × 2980 = 5960 cents; case 4711002 to 400 + 53 = 453, the 53 from 1.5
    // × 0.35 rounded as in centsOf.
    return Rechnung{
        .saRechNr = "R2014-0815",
        .einzelRechNr = "1",
        .datum = day(2014, 11, 5),
        .name1 = "Taxi Muster GmbH",
        .name2 = "Hauptstr. 1, Hof",
        .name3 = "12345 Musterstadt",
        .faelle =
            {
                Fall{.voNum = "4711001",
                     .nachname = "Müller",
                     .vorname = "Anna",
                     .geb = day(1941, 3, 7),
                     .versNum = "A123456789",
                     .status = "30000",
                     .arztN = "123456789",
                     .bsn = "987654321",
                     .voDatum = day(2014, 11, 3),
                     .zuzaKennz = "3",
                     .genZeich = "G-77/14",
                     .genDatum = day(2014, 11, 1),
                     .genArt = "E1",
                     .pausch = 2.50,
                     .fahrten =
                         {
                             Fahrt{.datum = day(2014, 11, 3),
                                   .zuzaArt = "02",
                                   .zuza = 5.00,
                                   .km = 12,
                                   .zeit1 = "0900",
                                   .zeit2 = "0933",
                                   .dauer = 33,
                                   // a tariff without billing code is billed under "46"
                                   .positionen = {Pos{.text = "Grundpauschale"},
                                                  Pos{.tarif = "AB123",
                                                      .posNum = "6100002",
                                                      .menge = 12,
                                                      .preis = 2.15}}},
                             Fahrt{.datum = day(2014, 11, 4),
                                   .zuzaArt = "02",
                                   .zuza = 5.00,
                                   .km = 12,
                                   .vonStrasse = "Klinikallee 1",
                                   .vonPlz = "12347",
                                   .vonOrt = "Kurort",
                                   .nachStrasse = "Lindenweg 3",
                                   .nachPlz = "12345",
                                   .nachOrt = "Musterstadt",
                                   .positionen = {Pos{.text = "Grundpauschale"},
                                                  Pos{.posNum = "6100002", .menge = 12, .preis = 2.15}}},
                         }},
                Fall{.voNum = "4711002",
                     .nachname = "O'Neil",
                     .vorname = "Sean",
                     .geb = day(1950, 12, 24),
                     .versNum = "B987654321",
                     .status = "1",
                     .strasse = "Rue du Lac 5",
                     .plz = "4051",
                     .ort = "Basel [CH]",
                     .zuzaKennz = "1",
                     .fahrten =
                         {
                             Fahrt{.datum = day(2014, 11, 5),
                                   .km = 8,
                                   .zeit1 = "1415",
                                   .zeit2 = "1440",
                                   .dauer = 25,
                                   .vonStrasse = "Rue du Lac 5",
                                   .vonPlz = "4051",
                                   .vonOrt = "Basel",
                                   .vonLand = "CH",
                                   .positionen = {Pos{},
                                                  Pos{.posNum = "6100007",
                                                      .menge = 1.5,
                                                      .preis = 0.35,
                                                      .text = "Wartezeit 1,5 Std. + Tragehilfe"}}},
                         }},
            },
    };
}

Rechnung einzelRechnung2()
{
    // One case with one default position of 400 cents; without GenZeich and with co-payment mark
    // "0" it adds no approval and no co-payment.
    return Rechnung{
        .saRechNr = "R2014-0816",
        .einzelRechNr = "2",
        .datum = day(2014, 11, 6),
        .name1 = "Taxi Muster",
        .name2 = "Zweigstelle Kurort",
        .name3 = "12347 Kurort",
        .name4 = "Tel. 0123-456",
        .faelle =
            {
                // An approval date without reference: no SKZ.
                Fall{.voNum = "4711003",
                     .nachname = "Schulz",
                     .vorname = "Peter",
                     .geb = day(1938, 5, 1),
                     .versNum = "C555",
                     .status = "50000",
                     .strasse = "Am Markt 7",
                     .arztN = "123456789",
                     .bsn = "987654321",
                     .voDatum = day(2014, 11, 4),
                     .genDatum = day(2014, 11, 2),
                     .fahrten =
                         {
                             Fahrt{.datum = day(2014, 11, 6),
                                   .km = 3.5,
                                   .zeit1 = "0800",
                                   .zeit2 = "0810",
                                   .dauer = 10,
                                   .vonStrasse = "Am Markt 7",
                                   .nachStrasse = "Bahnhofstr. 2",
                                   .nachPlz = "12345",
                                   .nachOrt = "Musterstadt",
                                   .positionen = {Pos{.text = "Grundpauschale"}}},
                         }},
            },
    };
}

// A collective invoice of the centre 310845672 for the providers 320000011
// (single invoice 1) and 330000012 (single invoice 2). Case 5001 has trips of
// both, case 5002 only of 330000012 and is left out of the first SLLA.
Rechnung sammelRechnung()
{
    // Both positions of a centre trip: 400 + 20 × 150 = 3400 cents.
    const std::vector<Pos> hinUndZurueck = {Pos{}, Pos{.posNum = "6100002", .menge = 20, .preis = 1.50}};
    // Every trip built here carries co-payment type "01" of 5.00 and 20 km; only date, provider,
    // single invoice number and times vary.
    auto fahrt = [&](DateTimeValue datum, const char* ikle, int nr, const char* zeit1, const char* zeit2, int dauer) {
        return Fahrt{.datum = datum,
                     .ikle = ikle,
                     .einzelReNr = nr,
                     .zuzaArt = "01",
                     .zuza = 5.00,
                     .km = 20,
                     .zeit1 = zeit1,
                     .zeit2 = zeit2,
                     .dauer = dauer,
                     .vonStrasse = "Seeweg 1",
                     .vonPlz = "24105",
                     .vonOrt = "Kiel",
                     .nachStrasse = "Brunswiker Str. 10",
                     .nachPlz = "24105",
                     .nachOrt = "Kiel",
                     .positionen = hinUndZurueck};
    };
    // Return trip without times or duration; only the street pointers are swapped, because
    // postcode and town are the same at both ends.
    Fahrt zurueck = fahrt(day(2014, 11, 5), "320000011", 1, "", "", 0);
    std::swap(zurueck.vonStrasse, zurueck.nachStrasse);
    return Rechnung{
        .saRechNr = "Z2014-0042",
        .einzelRechNr = "1",
        .datum = day(2014, 11, 7),
        .ikle = "310845672",
        .name1 = "Abrechnungszentrum Nord",
        .name2 = "Postfach 12 34",
        .name3 = "24103 Kiel",
        .faelle =
            {
                Fall{.voNum = "5001",
                     .nachname = "Meier",
                     .vorname = "Eva",
                     .geb = day(1945, 2, 28),
                     .versNum = "D100200300",
                     .status = "10000",
                     .strasse = "Seeweg 1",
                     .plz = "24105",
                     .ort = "Kiel",
                     .arztN = "111111111",
                     .bsn = "222222222",
                     .voDatum = day(2014, 11, 1),
                     .zuzaKennz = "3",
                     .genZeich = "KT-2014-9",
                     .genDatum = day(2014, 10, 30),
                     .genArt = "E2",
                     .ikle = "320000011",
                     .fahrten =
                         {
                             fahrt(day(2014, 11, 3), "320000011", 1, "0700", "0740", 40),
                             fahrt(day(2014, 11, 4), "330000012", 2, "0700", "0745", 45),
                             zurueck,
                         }},
                Fall{.voNum = "5002",
                     .nachname = "Hansen",
                     .vorname = "Ole",
                     .geb = day(1939, 7, 15),
                     .versNum = "E400500600",
                     .status = "30000",
                     .strasse = "Hafenstr. 3",
                     .plz = "24103",
                     .ort = "Kiel",
                     .arztN = "111111111",
                     .bsn = "222222222",
                     .voDatum = day(2014, 11, 2),
                     .zuzaKennz = "2",
                     .ikle = "330000012",
                     .fahrten =
                         {
                             Fahrt{.datum = day(2014, 11, 4),
                                   .ikle = "330000012",
                                   .einzelReNr = 2,
                                   .km = 5,
                                   .zeit1 = "1000",
                                   .zeit2 = "1015",
                                   .dauer = 15,
                                   .vonStrasse = "Hafenstr. 3",
                                   .vonPlz = "24103",
                                   .vonOrt = "Kiel",
                                   .nachStrasse = "Brunswiker Str. 10",
                                   .nachPlz = "24105",
                                   .nachOrt = "Kiel",
                                   .positionen = {Pos{.text = "Grundpauschale"},
                                                  Pos{.posNum = "6100002", .menge = 5, .preis = 1.50}}},
                         }},
            },
    };
}

// One case with the given number of trips, one position each.
Rechnung vieleFahrten(int count)
{
    // The case totals 100 cents × 4 … per trip one default position of 400 cents, all on the same
    // day under single invoice number 1.
    Fall fall{.voNum = "4711009",
              .nachname = "Lang",
              .vorname = "Otto",
              .geb = day(1940, 1, 1),
              .versNum = "F1",
              .status = "10000",
              .genArt = "E2"};
    for (int i = 0; i < count; ++i)
        fall.fahrten.push_back(Fahrt{.datum = day(2014, 11, 3)});
    return Rechnung{.saRechNr = "R-LANG", .datum = day(2014, 11, 5), .name1 = "Taxi Muster GmbH", .faelle = {fall}};
}

// The interchange as the data file holds it, one segment per line.
std::string interchange(const TSgbv& s)
{
    // Joins the builder's segments with '\n' in their stored order, matching
    // expectedInterchange(), which drops '\r'.
    QString text;
    for (const QString& segment : s.Segmente)
        text += segment + QLatin1Char('\n');
    return text.toStdString();
}

// An expected interchange of the test data (ISO 8859-1, one segment per line).
std::string expectedInterchange(const char* name)
{
    // A missing file yields a marker string instead of an exception, so the comparison fails
    // showing the file name.
    QFile f(QStringLiteral(NORVEX_TESTDATA_DIR "/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        return std::string("<fehlt: ") + name + ">";
    // The file is decoded as Latin-1 and CRs are removed, so files with CRLF or LF line ends
    // compare alike.
    return QString::fromLatin1(f.readAll()).remove(QLatin1Char('\r')).toStdString();
}

// Builders share this fixture's cost-bearer store, so routing of kKasse comes from the loaded
// fixture tables.
class SgbvMessages : public ::testing::Test {
protected:
    TSGBKTStore kt;
    QTemporaryDir work;

    void SetUp() override
    {
        testing::loadKtFixture(kt);
    }

    // Init and reading as the generation job does it; the creation time is
    // fixed so that the UNB is stable.
    std::unique_ptr<TSgbv> read(const std::vector<Rechnung>& invoices, bool centre = false,
                                const QString& version = QStringLiteral("10"), const TAbsenderKontakt& kontakt = {})
    {
        // The contact is set before Init and reading, since version 21 checks its e-mail while
        // reading (see the e-mail test below).
        auto s = std::make_unique<TSgbv>(&kt);
        s->Kontakt = kontakt;
        // The work directory serves as both master and temp directory; procedure 2, transfer
        // number -1 (no reference drawn), month 10, version date 5 Nov 2014.
        s->Init(version, kOwnIK, work.path(), work.path(), 2, centre, -1, 10, kDatenIKPhys, kDatenIKLog,
                day(2014, 11, 5));
        // Creation time fixed at 14:32 so the UNB's date and time elements stay stable.
        s->Erstellt = dates::fromDateTime(QDate(2014, 11, 5), QTime(14, 32));
        for (const Rechnung& r : invoices) {
            // Each invoice gets its own document, read by AddRechnung; CheckData runs once after
            // all invoices are added.
            auto doc = invoice::create();
            append(*doc, r);
            s->AddRechnung(*doc);
        }
        s->CheckData();
        return s;
    }
};

TEST_F(SgbvMessages, SingleProviderWritesOnePairPerInvoice)
{
    auto s = read({einzelRechnung1(), einzelRechnung2()});
    s->CreateSGBV();
    EXPECT_EQ(interchange(*s), expectedInterchange("single-two-invoices.edi"));

    // The sender names are those of the first invoice.
    EXPECT_EQ(s->AbsenderName1, QStringLiteral("Taxi Muster GmbH"));
    EXPECT_EQ(s->AbsenderName2, QStringLiteral("Hauptstr. 1, Hof"));
    EXPECT_EQ(s->AbsenderName3, QStringLiteral("12345 Musterstadt"));
    EXPECT_EQ(s->AbsenderName4, QString());
}

TEST_F(SgbvMessages, BillingCentreWritesTheCollectiveAndOnePairPerProvider)
{
    // Centre mode: the single collective invoice is written once as a whole and once per provider
    // named in its trips.
    auto s = read({sammelRechnung()}, true);
    s->CreateSGBV();
    EXPECT_EQ(interchange(*s), expectedInterchange("centre-two-providers.edi"));
    EXPECT_EQ(s->AbsenderName1, QStringLiteral("Abrechnungszentrum Nord"));

    // The invoice names each single invoice only while its messages are written.
    const TRechnung& r = *s->Rechnungen[0];
    // After CreateSGBV the invoice again names the centre's own IK and single invoice "1", not the
    // last provider it was switched to.
    EXPECT_EQ(r.IKLE, kOwnIK);
    EXPECT_EQ(r.EinzelRechNr, QStringLiteral("1"));

    // A second run gives the same interchange, not a second one behind it.
    s->CreateSGBV();
    // CreateSGBV starts its segment list over, so the second run's output equals the first.
    EXPECT_EQ(interchange(*s), expectedInterchange("centre-two-providers.edi"));
}

// The invoices above as version 21 bills them: six-digit position numbers.
Rechnung version21(Rechnung r)
{
    // at() throws for any number not in the map, so every position in the fixtures must use one of
    // these three numbers.
    static const std::map<std::string, const char*> sechsstellig = {
        {"6100001", "610001"}, {"6100002", "610002"}, {"6100007", "610007"}};
    for (Fall& f : r.faelle) {
        for (Fahrt& t : f.fahrten) {
            for (Pos& p : t.positionen)
                p.posNum = sechsstellig.at(p.posNum);
        }
    }
    return r;
}

// Sender contact written into NAM in version 21: name, phone and e-mail.
const TAbsenderKontakt kKontakt{QStringLiteral("Erika Muster"), QStringLiteral("0123 4567-89"),
                                QStringLiteral("abrechnung@taxi-muster.example")};

// Version 21: no empty element at a segment's end, NAM with the contact,
// no duration for a trip without times, the file's sender in every FKT of
// an SLGA; everything else as before.
TEST_F(SgbvMessages, Version21LeavesEmptyEndsOutAndNamesTheContact)
{
    auto single = read({version21(einzelRechnung1()), version21(einzelRechnung2())}, false, QStringLiteral("21"),
                       kKontakt);
    single->CreateSGBV();
    EXPECT_EQ(interchange(*single), expectedInterchange("single-two-invoices-v21.edi"));

    // The centre invoice converted to six-digit position numbers, with the same contact.
    auto centre = read({version21(sammelRechnung())}, true, QStringLiteral("21"), kKontakt);
    centre->CreateSGBV();
    EXPECT_EQ(interchange(*centre), expectedInterchange("centre-two-providers-v21.edi"));

    // Without a contact NAM ends after the name; "22" is written like "21".
    auto ohneKontakt = read({version21(einzelRechnung2())}, false, QStringLiteral("22"));
    ohneKontakt->CreateSGBV();
    EXPECT_TRUE(ohneKontakt->Segmente.contains(QStringLiteral("NAM+Taxi Muster'")));
    EXPECT_TRUE(ohneKontakt->Segmente.contains(QStringLiteral("UNH+00001+SLGA:22:0:0'")));
}

TEST_F(SgbvMessages, Version21RefusesAContactEMailItCannotCarry)
{
    // Refused in turn: an umlaut in the domain, a space, and no '@'.
    for (const char* email : {"abrechnung@taxi-müster.example", "ab rechnung@x.example", "abrechnung"}) {
        TAbsenderKontakt kontakt = kKontakt;
        kontakt.Email = QString::fromUtf8(email);
        EXPECT_EQ(errorOf([&] { read({version21(einzelRechnung2())}, false, QStringLiteral("21"), kontakt); }),
                  std::string("TSGBV E-Mail-Adresse des Absenders ungültig (nur Buchstaben ohne Umlaute, Ziffern, . - "
                              "_ und ein @): ")
                      + email);
    }
}

// Amounts have at most ten digits before the decimal mark in version 21.
// A single amount in whole cents of 32 bits cannot reach that; the sums of
// GES over the trips of an invoice can.
TEST(SgbvMessagesUnit, Version21RefusesAmountsOfMoreThanTenDigits)
{
    // Same data for both versions; only version 21 limits amounts to ten digits before the comma.
    for (const char* version : {"10", "21"}) {
        TSgbv s;
        s.Version = QString::fromLatin1(version);
        s.VersionDatum = day(2014, 11, 5);
        TRechnung invoice;
        invoice.SaRechNr = QStringLiteral("R1");
        TAbrechFall fall;
        fall.Rechnung = &invoice;
        fall.Status = QStringLiteral("10000");
        // 500 trips at the largest Cents value sum to 2147483647 × 500 = 1073741823500 cents, i.e.
        // "10737418235,00", eleven digits before the comma.
        for (int i = 0; i < 500; ++i) {
            auto trip = std::make_unique<TLeistung>();
            // Each trip points to the same case and invoice, so CreateGES sums all 500 for this
            // invoice.
            trip->BruttoSum = std::numeric_limits<Cents>::max();
            trip->Fall = &fall;
            trip->Rechnung = &invoice;
            s.Leistungen.push_back(std::move(trip));
        }
        if (s.Version == QLatin1String("10")) {
            s.CreateGES(invoice, std::nullopt);
            EXPECT_EQ(s.Segmente.first(), QStringLiteral("GES+00+10737418235,00+10737418235,00+0,00'"));
        } else {
            EXPECT_EQ(errorOf([&] { s.CreateGES(invoice, std::nullopt); }),
                      "TSGBV Betrag zu groß (höchstens 10 Stellen vor dem Komma) Rechnung=R1 Name=GES.03 "
                      "Value=10737418235,00");
        }
    }
}

TEST_F(SgbvMessages, TripNumbersHaveTwoDigitsInVersion06)
{
    // The trip number element has two digits in version 06 and more from 07 on: 99 fits, 100 is
    // refused in 06 and accepted in 07.
    struct Case {
        const char* version;
        int trips;
        const char* error; // empty: the interchange is built
        const char* lastKtl;
    } cases[] = {
        {"06", 99, "", "KTL+99+Lindenweg 3+12345++Musterstadt+Klinikallee 1+12347++Kurort'"},
        {"06", 100, "TSGBV Wert zu lang. Len=2 Name=KTL.02 Value=100", ""},
        {"07", 100, "", "KTL+100+Lindenweg 3+12345++Musterstadt+Klinikallee 1+12347++Kurort'"},
    };
    for (const Case& c : cases) {
        auto s = read({vieleFahrten(c.trips)}, false, QString::fromLatin1(c.version));
        if (*c.error) {
            EXPECT_EQ(errorOf([&] { s->CreateSGBV(); }), c.error) << c.version << " " << c.trips;
            // Nothing of the interchange remains.
            EXPECT_TRUE(s->Segmente.isEmpty()) << c.version << " " << c.trips;
            EXPECT_EQ(s->NachrichtenZaehler, 0) << c.version << " " << c.trips;
            // After the failure the trips keep the ids they were read with, 101 up to 100 + trips.
            EXPECT_EQ(s->Leistungen.back()->LeistID, 100 + c.trips) << c.version << " " << c.trips;
            continue;
        }
        s->CreateSGBV();
        // Collects only KTL segments, one per trip, and checks the last one carries the trip count
        // as its number.
        const QStringList ktl = s->Segmente.filter(QRegularExpression(QStringLiteral("^KTL\\+")));
        ASSERT_EQ(ktl.size(), c.trips) << c.version;
        EXPECT_EQ(ktl.last(), QString::fromLatin1(c.lastKtl)) << c.version;
        // One invoice gives an SLGA and an SLLA, hence the message count 000002 in the UNZ.
        EXPECT_EQ(s->Segmente.last(), QStringLiteral("UNZ+000002+00000'")) << c.version;
    }
}

TEST_F(SgbvMessages, ATooLongValueLeavesNoInterchangeAndNoSwitchedRecord)
{
    // spoil() breaks one value of the read data after reading and repair() restores it, so the
    // same builder is run twice.
    struct Case {
        const char* label;
        std::function<void(TSgbv&)> spoil;
        std::function<void(TSgbv&)> repair;
        const char* error;
    } cases[] = {
        // Both fail in the second SLLA, while the invoice names provider 330000012.
        {"text of 70 characters with '+'",
         [](TSgbv& s) { s.Positionen[6]->Text = QString(69, QLatin1Char('x')) + QLatin1Char('+'); },
         [](TSgbv& s) { s.Positionen[6]->Text = QStringLiteral("Grundpauschale"); },
         "TSGBV Wert zu lang. Len=70 Name=TXT.02 Value="
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx?+"},
        {"surname of 47 characters with an apostrophe",
         [](TSgbv& s) { s.Faelle[1]->Nachname = QStringLiteral("O'") + QString(45, QLatin1Char('n')); },
         [](TSgbv& s) { s.Faelle[1]->Nachname = QStringLiteral("Hansen"); },
         "TSGBV Wert zu lang. Len=47 Name=NAD.02 Value=O?'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
    };
    for (const Case& c : cases) {
        auto s = read({sammelRechnung()}, true);
        // Guards that the indices above still hit the intended position and case.
        ASSERT_EQ(s->Positionen[6]->Text, QStringLiteral("Grundpauschale"));
        ASSERT_EQ(s->Faelle[1]->Nachname, QStringLiteral("Hansen"));
        c.spoil(*s);
        EXPECT_EQ(errorOf([&] { s->CreateSGBV(); }), c.error) << c.label;

        // A failed run leaves no segments, a message counter of 0, no sender name, the invoice on
        // the centre's own IK and single invoice, and trip ids 101 to 104.
        EXPECT_TRUE(s->Segmente.isEmpty()) << c.label;
        EXPECT_EQ(s->NachrichtenZaehler, 0) << c.label;
        EXPECT_EQ(s->AbsenderName1, QString()) << c.label;
        EXPECT_EQ(s->Rechnungen[0]->IKLE, kOwnIK) << c.label;
        EXPECT_EQ(s->Rechnungen[0]->EinzelRechNr, QStringLiteral("1")) << c.label;
        std::vector<qint32> ids;
        for (const auto& trip : s->Leistungen)
            ids.push_back(trip->LeistID);
        EXPECT_EQ(ids, (std::vector<qint32>{101, 102, 103, 104})) << c.label;

        // Corrected, the same builder writes the whole interchange.
        c.repair(*s);
        // With the value repaired the same builder writes the full expected interchange.
        s->CreateSGBV();
        EXPECT_EQ(interchange(*s), expectedInterchange("centre-two-providers.edi")) << c.label;
    }
}

TEST(SgbvMessagesUnit, UnknownInvoiceKindOrMessageTypeWritesNothing)
{
    TSgbv s;
    // Init only sets kinds 1 and 3; kind 2 is refused before any segment is written.
    s.Rechnungsart = 2;
    EXPECT_EQ(errorOf([&] { s.CreateSGBV(); }), "CreateSGBV: Rechnungsart 2 ungültig.");
    EXPECT_TRUE(s.Segmente.isEmpty());

    TRechnung r;
    // SammelKz "J" marks a collective invoice; message type 7 is outside the enum's known values.
    r.SammelKz = QStringLiteral("J");
    EXPECT_EQ(errorOf([&] { s.CreateFKT(r, static_cast<TSgbv::TNachrichtenTyp>(7), false); }),
              "CreateFKT: Nachrichtentyp 7 unbekannt.");
    r.SammelKz = QStringLiteral("N");
    // CreateSLGASR accepts only a collective invoice and, when refused, writes nothing.
    EXPECT_EQ(errorOf([&] { s.CreateSLGASR(r); }), "CreateSLGASR: Rechnung ist keine Sammelrechnung");
    EXPECT_TRUE(s.Segmente.isEmpty());
}

TEST(SgbvMessagesUnit, ApprovalSegment)
{
    struct Case {
        const char* version;
        const char* genZeich;
        NullableDate genDatum;
        // An empty text means CreateSKZ must add no segment.
        const char* segment; // empty: no SKZ
    } cases[] = {
        {"10", "G-77/14", day(2014, 11, 1), "SKZ+G-77/14+20141101+E2'"},
        {"08", "G-77/14", day(2014, 11, 1), "SKZ+G-77/14+20141101+E2'"},
        {"07", "G-77/14", day(2014, 11, 1), "SKZ+G-77/14+20141101'"},
        {"10", "G:1+2", day(2014, 11, 1), "SKZ+G?:1?+2+20141101+E2'"},
        {"10", "", day(2014, 11, 1), ""},
        {"10", "G-77/14", std::nullopt, ""},
        {"10", "G-77/14", 0.0, ""}, // day 0 of the date scale
    };
    for (const Case& c : cases) {
        TSgbv s;
        s.Version = QString::fromLatin1(c.version);
        TAbrechFall f;
        f.GenZeich = QString::fromLatin1(c.genZeich);
        f.GenDatum = c.genDatum;
        f.GenArt = QStringLiteral("E2");
        s.CreateSKZ(f);
        const QStringList expected = *c.segment ? QStringList{QString::fromLatin1(c.segment)} : QStringList{};
        EXPECT_EQ(s.Segmente, expected) << c.version << " " << c.genZeich;
    }
}

TEST(SgbvMessagesUnit, StatusGroups)
{
    // Day before and first day from which the status groups change; the version date decides which
    // rules apply.
    const DateTimeValue before = day(2014, 9, 30);
    const DateTimeValue from = day(2014, 10, 1);
    struct Case {
        DateTimeValue versionDatum;
        const char* status;
        const char* group;
    } cases[] = {
        {before, "1000A", "11"}, {from, "10000", "11"},  {from, "30000", "31"}, {from, "50000", "51"},
        {from, "90000", "99"},   {from, "", "99"},       {from, "   ", "99"},   {before, "", "99"},
        {before, "10007", "07"}, {before, "30008", "07"}, {before, "10004", "99"}, {before, "50006", "99"},
        {before, "1000M", "11"}, {before, "3000S", "31"}, {before, "50009", "59"}, {before, "3000X", "39"},
        {before, "1000P", "19"}, {before, "1000Z", "99"}, {before, "100", "99"},
    };
    for (const Case& c : cases) {
        TSgbv s;
        s.VersionDatum = c.versionDatum;
        EXPECT_EQ(s.StatusGruppe(QString::fromLatin1(c.status)), QString::fromLatin1(c.group))
            << dates::formatDdMmYyyy(c.versionDatum).toStdString() << " '" << c.status << "'";
    }
}

TEST(SgbvMessagesUnit, StatisticsKeepAllFirstThenTheGroupsAsTheyOccur)
{
    TSgbv s;
    s.VersionDatum = day(2014, 11, 5);
    // Arguments are status, net, gross and co-payment; 2480, 2980 and 500 are case 4711001 as
    // read, and 453 is case 4711002.
    s.AddStatistik(QStringLiteral("30000"), 2480, 2980, 500);
    s.AddStatistik(QStringLiteral("10000"), 453, 453, 0);
    s.AddStatistik(QStringLiteral("30000"), -100, -100, 0);
    using List = QList<std::pair<QString, qint64>>;
    // "00" sums every status first: 2480 + 453 − 100 = 2833 net; the groups follow in order of
    // first occurrence, 31 before 11, with negative amounts subtracted.
    EXPECT_EQ(s.StatistikNetto, (List{{"00", 2833}, {"31", 2380}, {"11", 453}}));
    EXPECT_EQ(s.StatistikBrutto, (List{{"00", 3333}, {"31", 2880}, {"11", 453}}));
    EXPECT_EQ(s.StatistikZuZa, (List{{"00", 500}, {"31", 500}, {"11", 0}}));
    // ClearStatistik empties all three lists, including the "00" total.
    s.ClearStatistik();
    EXPECT_TRUE(s.StatistikNetto.isEmpty() && s.StatistikBrutto.isEmpty() && s.StatistikZuZa.isEmpty());
}

} // namespace
} // namespace norvex
