// The rules of the paper invoice, checked on the report as data (no painting).

#include "print/RechnungDruck.h"

#include "core/Table.h"
#include "kt/SGBKTStore.h"
#include "print/InvoiceXml.h"
#include "sgb/InvoiceDocument.h"
#include "support/KtFixture.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex {
namespace {

using namespace rechnungdruck;
using testing::FahrtSpec;
using testing::FallSpec;
using testing::PosSpec;
using testing::errorMessage;
using testing::fahrt;

// ---------------------------------------------------------------- footer keyword

TEST(BriefFuss, TextAndHeight)
{
    // Each case gives the raw BRIEFFUSS setting, the text expected once the height keyword is cut
    // out, and the expected height, or nullopt when the setting carries no keyword.
    struct Case {
        const char* setting;
        const char* text;
        std::optional<int> hoehe;
    };
    // The keyword is matched regardless of case and may hold blanks around the number ("{hoehe 80
    // }" gives 80). Zero is a valid height, not the same as no keyword. An empty setting gives
    // empty text and no height.
    const Case cases[] = {
        {"Taxi Muster GmbH{HOEHE120}", "Taxi Muster GmbH", 120},
        {"Fuß {hoehe 80 }", "Fuß ", 80},
        {"Fuß{HOEHE0}", "Fuß", 0},
        {"ohne Schlüsselwort", "ohne Schlüsselwort", std::nullopt},
        // A "{" that does not begin the keyword is ordinary text.
        {"Preise {brutto} inkl. USt.", "Preise {brutto} inkl. USt.", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Each setting is parsed on its own, so a result never depends on an earlier case.
        const TBriefFuss f = parseBriefFuss(QString::fromUtf8(c.setting));
        EXPECT_EQ(f.text, QString::fromUtf8(c.text));
        EXPECT_EQ(f.hoehe, c.hoehe);
    }
}

TEST(BriefFuss, AMalformedHeightNamesTheSettingAndWhatWasExpected)
{
    // Four ways to get it wrong: letters only, no number at all, digits followed by letters, and
    // 9999, which is above the allowed upper bound of 400.
    for (const char* setting : {"Fuß {HOEHEabc}", "Fuß {HOEHE}", "Fuß {HOEHE12a}", "Fuß {HOEHE9999}"}) {
        SCOPED_TRACE(setting);
        // errorMessage runs the lambda and hands back the message of the error it raises; the
        // assertions need both the setting's name and the allowed range in that message.
        const QString message = errorMessage([&] { parseBriefFuss(QString::fromUtf8(setting)); });
        EXPECT_TRUE(message.contains(QStringLiteral("BRIEFFUSS"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("ganze Zahl von 0 bis 400"))) << message.toStdString();
    }
}

// ---------------------------------------------------------------- layout

// Two millimetres a character: widths that need no fonts.
double breite(const report::TFont&, const QString& text)
{
    // Each character counts as 2 mm, so a 20 mm column holds 10 characters. The test can then know
    // where wrap must break without loading any font.
    return 2.0 * text.size();
}

TEST(Wrap, LongTextsBreakAtBlanksAndPushWhatIsBelow)
{
    // Four items on one band: a 14-character text in a 20 mm column, a short text beside it at x
    // 30, a rule under the first line, and a 16-character word with no blank below the rule.
    report::TBand b;
    const report::TFont f;
    const double lh = report::lineHeight(f);
    b.text(0, 0, 20, QStringLiteral("eins zwei drei"), f);          // 14 characters in 10
    b.text(30, 0, 20, QStringLiteral("rechts"), f);                  // beside it, stays
    b.rule(0, lh, 50);                                               // under the first line
    b.text(0, lh + 1, 20, QStringLiteral("Donaudampfschiff"), f);    // one word of 16 characters
    b.height = 2 * lh + 2;
    // "eins zwei drei" needs 28 mm. It breaks at the last blank that keeps the line within 20 mm:
    // "eins zwei" is 18 mm. "Donaudampfschiff" has no blank, so it is cut after 10 characters.
    // Each of the two texts gains one line of height lh.
    report::wrap(b, &breite);
    EXPECT_EQ(b.items[0].text, QStringLiteral("eins zwei\ndrei"));
    EXPECT_DOUBLE_EQ(b.items[0].rect.height(), 2 * lh);
    EXPECT_EQ(b.items[1].text, QStringLiteral("rechts"));
    EXPECT_DOUBLE_EQ(b.items[1].rect.top(), 0);
    // The rule lay at lh and moves down by the one extra line of the first text, to 2 * lh. The
    // item at x 30 does not overlap that text vertically below it, so it stays at top 0.
    EXPECT_DOUBLE_EQ(b.items[2].line.y1(), 2 * lh);
    EXPECT_EQ(b.items[3].text, QStringLiteral("Donaudampf\nschiff"));
    EXPECT_DOUBLE_EQ(b.items[3].rect.top(), 2 * lh + 1);
    // The band grows by both added lines: lh from the first text pushing what is below, and lh
    // from the long word's own second line.
    EXPECT_DOUBLE_EQ(b.height, 2 * lh + 2 + 2 * lh);

    // Lines that fit stay as they are.
    report::TBand kurz;
    // "kurz" is 8 mm and "auch kurz" 18 mm, so both lines already fit. Neither the text nor the
    // band height may change, even though 3 is smaller than the text's own line height.
    kurz.text(0, 0, 20, QStringLiteral("kurz\nauch kurz"), f);
    kurz.height = 3;
    report::wrap(kurz, &breite);
    EXPECT_EQ(kurz.items[0].text, QStringLiteral("kurz\nauch kurz"));
    EXPECT_DOUBLE_EQ(kurz.height, 3);
}

// keep sets keepWithNext, which ties the band to the one after it. header is the index of the band
// to repeat at the top of a continuation page, with -1 for none.
report::TBand band(const char* name, double height, bool keep = false, int header = -1)
{
    report::TBand b;
    b.name = QLatin1String(name);
    b.height = height;
    b.keepWithNext = keep;
    b.repeatHeader = header;
    return b;
}

// With both margins at 0, a page holds 100 mm. The 10 mm heading plus three 30 mm trips fill page
// 1 exactly. A fourth trip would need 130 mm.
TEST(Paginate, ChainsMoveTogetherAndHeadingsComeAgain)
{
    report::TReport r;
    r.marginTop = r.marginBottom = 0;
    r.pageHeight = 100;
    // 0 heading; then trips of a trip line and a footer, 30 mm each.
    r.bands.push_back(band("Kopf", 10, true));
    for (int i = 0; i < 5; ++i) {
        r.bands.push_back(band("Fahrt", 15, true, 0));
        r.bands.push_back(band("Summe", 15, false, 0));
    }
    // Every trip band names band 0 as its repeatHeader, so page 2 starts with index 0 again before
    // the remaining bands 7 to 10.
    const std::vector<report::TPage> pages = report::paginate(r);
    ASSERT_EQ(pages.size(), 2u);
    // Page 1: the heading and three trips (100 mm); page 2: the heading again, two trips.
    std::vector<size_t> first, second;
    for (const auto& [index, top] : pages[0].bands)
        first.push_back(index);
    for (const auto& [index, top] : pages[1].bands)
        second.push_back(index);
    EXPECT_EQ(first, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(second, (std::vector<size_t>{0, 7, 8, 9, 10}));

    // A trip line never stays behind without its footer.
    r.bands[0].height = 20;
    const std::vector<report::TPage> moved = report::paginate(r);
    ASSERT_GE(moved.size(), 2u);
    EXPECT_EQ(r.bands[moved[0].bands.back().first].name, QStringLiteral("Summe"));
    EXPECT_EQ(r.bands[moved[1].bands[1].first].name, QStringLiteral("Fahrt"));
}

// ---------------------------------------------------------------- VAT table

TEST(UStTabelle, StartsTaxFreeAndKeepsRatesInTheOrderMet)
{
    // The table holds a tax-free entry from the start, so the three trips produce only two
    // entries. In the lines, the tax-free amount comes first and then 19 %. The 19 % line holds
    // 23,80 + 11,90 = 35,70 gross, and its VAT is 35,70 − 35,70 / 1,19 = 5,70.
    TUStTabelle t;
    t.addFahrt({{19, 23.80}}, 23.80, 0);
    t.addFahrt({{0, 10.00}}, 10.00, 0);
    t.addFahrt({{19, 11.90}}, 11.90, 0);
    ASSERT_EQ(t.entries().size(), 2u);
    EXPECT_EQ(t.lines(), (QStringList{
                             QStringLiteral("Betrag 10,00 € steuerbefreiter Transport §14 Nr.17 Buchst. B UStG."),
                             QStringLiteral("Brutto 35,70 € zu 19,00% USt. = USt.-Betrag: 5,70 €"),
                         }));
}

TEST(UStTabelle, OneRateTripIsTakenWholeAfterTheCopayment)
{
    TUStTabelle t;
    // Both positions are at 7 %, so the trip goes in whole at that rate after the copayment: 29,80
    // − 5,00 = 24,80.
    t.addFahrt({{7, 4.00}, {7, 25.80}}, 29.80, 5.00);
    // 24,80 € at 7 %: 24,80 - 24,80 / 1,07 = 1,6224...
    EXPECT_EQ(t.lines(), QStringList{QStringLiteral("Brutto 24,80 € zu 7,00% USt. = USt.-Betrag: 1,62 €")});
}

// A trip with a taxed and a tax-free position: each rate gets its share. Taken
// at the rate of its last position, the trip was printed as tax-free and its
// VAT was missing from the paper invoice.
// The VAT is the nearest cent of the exact value: 49,60 at 7 % hold
// 3,2449, which a two-step rounding (3,245, then 3,25) would print a cent high.
TEST(UStTabelle, VatIsTheNearestCentOfTheExactValue)
{
    // Worked values: 49,60 / 1,07 = 46,3551, so the VAT is 3,2449 and prints as 3,24. The value
    // 107,00 at 7 % gives exactly 7,00. The value 11,90 at 19 % gives exactly 1,90.
    struct Case {
        double brutto, rate;
        const char* line;
    } cases[] = {
        {49.60, 7, "Brutto 49,60 € zu 7,00% USt. = USt.-Betrag: 3,24 €"},
        {24.80, 7, "Brutto 24,80 € zu 7,00% USt. = USt.-Betrag: 1,62 €"},
        {107.00, 7, "Brutto 107,00 € zu 7,00% USt. = USt.-Betrag: 7,00 €"},
        {11.90, 19, "Brutto 11,90 € zu 19,00% USt. = USt.-Betrag: 1,90 €"},
    };
    for (const Case& c : cases) {
        TUStTabelle t;
        // A fresh table for each case, so the sums of one case never carry into the next.
        t.addFahrt({{c.rate, c.brutto}}, c.brutto, 0);
        EXPECT_EQ(t.lines(), QStringList{QString::fromUtf8(c.line)}) << c.brutto;
    }
}

TEST(UStTabelle, MixedTripIsSplitPerPosition)
{
    TUStTabelle t;
    // The 23,80 at 19 % and the 10,00 at 0 % are booked to their own rates, not to the trip's last
    // position.
    t.addFahrt({{19, 23.80}, {0, 10.00}}, 33.80, 0);
    EXPECT_EQ(t.lines(), (QStringList{
                             QStringLiteral("Betrag 10,00 € steuerbefreiter Transport §14 Nr.17 Buchst. B UStG."),
                             QStringLiteral("Brutto 23,80 € zu 19,00% USt. = USt.-Betrag: 3,80 €"),
                         }));
    // The copayment is shared in proportion; the parts add up to the amount.
    TUStTabelle z;
    // The amount after the copayment is 30 − 10 = 20, shared in the ratio of the positions: 20 ×
    // 20 / 30 = 13,333 becomes 13,33, and 20 × 10 / 30 = 6,667 becomes 6,67. The two parts add up
    // to 20,00. Entry 0 is the initial tax-free one.
    z.addFahrt({{19, 20.00}, {7, 10.00}}, 30.00, 10.00);
    ASSERT_EQ(z.entries().size(), 3u);
    EXPECT_DOUBLE_EQ(z.entries()[1].brutto, 13.33);
    EXPECT_DOUBLE_EQ(z.entries()[2].brutto, 6.67);
}

TEST(UStTabelle, PositionsWithoutAmountLeaveTheTripAtItsLastRate)
{
    TUStTabelle t;
    // When every position amount is 0, the trip's gross of 11,90 goes whole to the rate of its
    // last position, 19 %. That gives 11,90 − 10,00 = 1,90 of VAT.
    t.addFahrt({{7, 0}, {19, 0}}, 11.90, 0);
    EXPECT_EQ(t.lines(), QStringList{QStringLiteral("Brutto 11,90 € zu 19,00% USt. = USt.-Betrag: 1,90 €")});
}

TEST(UStTabelle, AtMostFourLines)
{
    // Four trips at four rates, plus the initial tax-free entry, make five entries. Only the first
    // four entries are printed: the empty tax-free one (which prints no line), 5 %, 7 % and 16 %.
    // The 19 % entry is dropped.
    TUStTabelle t;
    for (double rate : {5.0, 7.0, 16.0, 19.0})
        t.addFahrt({{rate, 10.0}}, 10.0, 0);
    // The tax-free entry without amount prints nothing and still counts as one of four.
    EXPECT_EQ(t.entries().size(), 5u);
    const QStringList lines = t.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("zu 5,00% USt.")));
    EXPECT_TRUE(lines.last().contains(QStringLiteral("zu 16,00% USt.")));
}

// ---------------------------------------------------------------- case summary

TEST(FallSumme, Text)
{
    // Adding 0.5 to a DateTimeValue below keeps it on the same calendar date, so "same day" prints
    // a single date.
    const DateTimeValue d3 = dates::fromDate(QDate(2024, 11, 3));
    const DateTimeValue d4 = dates::fromDate(QDate(2024, 11, 4));
    struct Case {
        const char* name;
        std::vector<std::tuple<DateTimeValue, double, double>> trips; // day, copayment, gross
        const char* text;
    };
    // The copayment is printed as its own sum, 2 × 5 = 10,00. The total stays the gross 59,60.
    // Trips added with the later day first still print earliest..latest. With no trip the date
    // part is empty and the text starts with ", ".
    const Case cases[] = {
        {"same day", {{d3, 0, 29.80}, {d3 + 0.5, 0, 29.80}}, "03.11.2024, 2 Fahrten: 59,60 €"},
        {"copayment", {{d3, 5, 29.80}, {d3, 5, 29.80}}, "03.11.2024, 2 Fahrten  (inkl. Zuzahlung: 10,00 €): 59,60 €"},
        {"two days", {{d4, 0, 10}, {d3, 0, 10}}, "03.11.2024..04.11.2024, 2 Fahrten: 20,00 €"},
        {"no trip", {}, ", 0 Fahrten: 0,00 €"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFallSumme s;
        for (const auto& [day, zuza, brutto] : c.trips)
            s.addFahrt(day, zuza, brutto);
        EXPECT_EQ(s.text(), QString::fromUtf8(c.text));
    }
}

// ---------------------------------------------------------------- address block

class Anschrift : public ::testing::Test {
protected:
    // Each test gets its own store filled from the shared cost-bearer fixture.
    void SetUp() override { testing::loadKtFixture(kt); }

    // Writes an invoice with number R1 and no cases for the given cost-bearer IK, loads it, and
    // builds the address block for the loaded current row. EINR_LAND and EINR_BEZIRK select which
    // paper office applies, and BRIEFKOPF may carry the sender keyword.
    TAnschriftBlock block(const QString& ikkt, const QString& land = QStringLiteral("09"),
                          const QString& kopf = QString())
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("r.xml"));
        testing::putFile(file, testing::invoiceXml(QStringLiteral("R1"), ikkt, {}));
        std::unique_ptr<Table> dataset = invoice::load(file);
        TRechnungDruckEinstellungen s;
        s.BRIEFKOPF = kopf;
        s.EINR_LAND = land;
        s.EINR_BEZIRK = QStringLiteral("05");
        return anschriftBlock(kt, dataset->current(), s, dates::today());
    }

    TSGBKTStore kt;
};

// The paper office's own address is of kind "3"; only "2" and "1" were
// looked at, and the office was addressed without street and town.
TEST_F(Anschrift, PaperOfficeWithItsOwnAddressKind)
{
    // Even with an empty BRIEFKOPF, the sender line is still expected to be filled here.
    const TAnschriftBlock b = block(QStringLiteral("101000017"));
    EXPECT_EQ(b.papierIK, QStringLiteral("667000020"));
    EXPECT_EQ(b.zeile1, QStringLiteral("Belegannahme Zwei"));
    EXPECT_EQ(b.zeile2, QString());
    EXPECT_EQ(b.strasse, QStringLiteral("Postfach 2020"));
    EXPECT_EQ(b.ort, QStringLiteral("01067 Dresden"));
    EXPECT_EQ(b.ikZeile, QStringLiteral("Datenannahme IK 667000020"));
    EXPECT_EQ(b.absender, QStringLiteral("Taxi Muster GmbH Hauptstr. 1 12345 Musterstadt"));
    EXPECT_EQ(b.ktIKZeile, QStringLiteral("Kostenträger IK: 101000017"));
    EXPECT_EQ(b.ktZeile, QStringLiteral("AOK Fiktiv Nord, Postfach Postfach 1200 24100 Kiel"));
}

TEST_F(Anschrift, AddressKindsTwoAndOne)
{
    // 103000015 without a paper office for state 01: the IK itself, which has
    // a post-office box only.
    const TAnschriftBlock box = block(QStringLiteral("103000015"), QStringLiteral("01"));
    EXPECT_EQ(box.papierIK, QStringLiteral("103000015"));
    EXPECT_EQ(box.strasse, QStringLiteral("Postfach Postfach 330011"));
    EXPECT_EQ(box.ort, QStringLiteral("80331 München"));
    EXPECT_EQ(box.ktZeile, QStringLiteral("IKK Fiktiv Süd, Postfach Postfach 330011 80331 München"));
    // For state 09 its paper office 667000019 has a street address.
    const TAnschriftBlock street = block(QStringLiteral("103000015"), QStringLiteral("09"));
    EXPECT_EQ(street.papierIK, QStringLiteral("667000019"));
    EXPECT_EQ(street.strasse, QStringLiteral("Papiergasse 19"));
    EXPECT_EQ(street.ort, QStringLiteral("99084 Erfurt"));
}

// The invoice to a card IK goes to the office its cover sheet names (over
// the referral to the cost bearer), not to the card IK's own paper office.
TEST_F(Anschrift, CardIKGoesToTheCoverSheetsOffice)
{
    const QString card = QStringLiteral("108000011");
    // This precondition confirms that the plain paper-office lookup would send the invoice back to
    // the card IK itself. The block must instead follow GetBelegPapierIK.
    ASSERT_EQ(kt.GetPapierIK(card, QStringLiteral("09"), QStringLiteral("05"), dates::today()), card);
    const TAnschriftBlock b = block(card);
    EXPECT_EQ(b.papierIK, kt.GetBelegPapierIK(card, QStringLiteral("09"), QStringLiteral("05"), dates::today()));
    EXPECT_EQ(b.papierIK, QStringLiteral("667000020"));
    EXPECT_EQ(b.zeile1, QStringLiteral("Belegannahme Zwei"));
}

TEST_F(Anschrift, PrivateInvoiceAndNoSender)
{
    // The "{ohne Absender}" keyword in BRIEFKOPF clears the sender line. With this IK, the
    // addressee and every cost-bearer line also stay empty.
    const TAnschriftBlock b = block(QStringLiteral("000000000"), QStringLiteral("09"),
                                    QStringLiteral("Taxi Muster{ohne Absender}"));
    EXPECT_EQ(b.absender, QString());
    EXPECT_EQ(b.zeile1, QString());
    EXPECT_EQ(b.ikZeile, QString());
    EXPECT_EQ(b.ktIKZeile, QString());
    EXPECT_EQ(b.ktZeile, QString());
}

// ---------------------------------------------------------------- the whole report

class Report : public ::testing::Test {
protected:
    // The letterhead, footer, tax number and region are set for every report test. A test may
    // change s before calling build.
    void SetUp() override
    {
        testing::loadKtFixture(kt);
        s.BRIEFKOPF = QStringLiteral("Taxi Muster GmbH\nHauptstr. 1");
        s.BRIEFFUSS = QStringLiteral("Geschäftsführer: M. Muster");
        s.STEUERNR = QStringLiteral("12/345/67890");
        s.EINR_LAND = QStringLiteral("09");
        s.EINR_BEZIRK = QStringLiteral("05");
    }

    // Each call overwrites r.xml in the fixture's directory, which lives as long as the test. kurz
    // selects the short form without trip lines and positions.
    report::TReport build(const std::vector<FallSpec>& faelle, bool kurz = false,
                          const QString& ikkt = QStringLiteral("101000017"))
    {
        const QString file = dir.filePath(QStringLiteral("r.xml"));
        testing::putFile(file, testing::invoiceXml(QStringLiteral("R2024-0815"), ikkt, faelle));
        std::unique_ptr<Table> dataset = invoice::load(file);
        return BuildRechnungReport(*dataset, kt, s, kurz, dates::today());
    }

    // Paginates first, so the text follows page order and includes page headers and footers.
    static QString text(const report::TReport& r) { return report::plainText(r, report::paginate(r)); }

    TSGBKTStore kt;
    TRechnungDruckEinstellungen s;
    QTemporaryDir dir;
};

TEST_F(Report, LongFormShowsTripsAndPositionsShortFormDoesNot)
{
    // The extra position has quantity 0 and 5,00 at 7 %. The expected case total of 30 + 20 =
    // 50,00 shows that it adds nothing.
    FahrtSpec zero = fahrt(QStringLiteral("2024-11-04"), 20.00);
    zero.positionen.push_back(PosSpec{QStringLiteral("6109999"), QStringLiteral("Wartezeit"), 0, 5.00, 7});
    const std::vector<FallSpec> faelle{{QStringLiteral("Müller"), QStringLiteral("Anna"),
                                        {fahrt(QStringLiteral("2024-11-03"), 30.00), zero}}};
    const QString lang = text(build(faelle));
    for (const char* expected : {"Fahrstrecke", "von: Lindenweg 3 12345 Musterstadt / nach: Klinikallee 1 12347 Kurort = 12 Km",
                                 "Grundpauschale", "Summe:",
                                 "03.11.2024..04.11.2024, 2 Fahrten: 50,00 €", "Versicherte(r): Müller, Anna, Geb.: "
                                 "07.03.1941, Vers.-Nr.: A123456789", "Verordnung: 4711001 v. 03.11.2024",
                                 "IK des Leistungserbringers: 310845672", "Steuernr.: 12/345/67890"}) {
        EXPECT_TRUE(lang.contains(QString::fromUtf8(expected))) << expected;
    }
    // The position of quantity 0 is not printed; its trip is counted.
    EXPECT_FALSE(lang.contains(QStringLiteral("Wartezeit")));

    // The short form still prints the case summary but drops every per-trip detail.
    const QString kurz = text(build(faelle, true));
    EXPECT_TRUE(kurz.contains(QStringLiteral("03.11.2024..04.11.2024, 2 Fahrten: 50,00 €")));
    for (const char* absent : {"Fahrstrecke", "Grundpauschale", "von: ", "Summe:"})
        EXPECT_FALSE(kurz.contains(QString::fromUtf8(absent))) << absent;
}

TEST_F(Report, NextCaseHeaderShowsThePreviousSummary)
{
    // Two cases in short form, so the Fallkopf bands can be picked out directly from r.bands.
    const report::TReport r = build({{QStringLiteral("Erster"), QStringLiteral("A"), {fahrt(QStringLiteral("2024-11-03"), 12.00)}},
                                     {QStringLiteral("Zweiter"), QStringLiteral("B"), {fahrt(QStringLiteral("2024-11-05"), 8.00)}}},
                                    true);
    std::vector<QString> kopf;
    for (const report::TBand& b : r.bands) {
        if (b.name == QLatin1String("Fallkopf"))
            kopf.push_back(b.plainText());
    }
    ASSERT_EQ(kopf.size(), 2u);
    // The first case header has no previous case, so it holds no summary. The second one carries
    // the first case's summary.
    EXPECT_FALSE(kopf[0].contains(QStringLiteral("Fahrten")));
    EXPECT_TRUE(kopf[1].contains(QStringLiteral("03.11.2024, 1 Fahrten: 12,00 €")));
}

TEST_F(Report, PagesNeverSplitABandAndNumberFromPageTwo)
{
    // Thirty cases with two trips each force more than two pages.
    std::vector<FallSpec> faelle;
    for (int i = 0; i < 30; ++i)
        faelle.push_back({QStringLiteral("Fall%1").arg(i), QStringLiteral("X"),
                          {fahrt(QStringLiteral("2024-11-03"), 10.00), fahrt(QStringLiteral("2024-11-04"), 12.00, 19, 5)}});
    const report::TReport r = build(faelle);
    const std::vector<report::TPage> pages = report::paginate(r);
    ASSERT_GT(pages.size(), 2u);
    for (const report::TPage& page : pages) {
        SCOPED_TRACE(page.number);
        // "Seite:" appears in the header only when the page number is above 1, and it then follows
        // the invoice number.
        EXPECT_EQ(page.header.plainText().contains(QStringLiteral("Seite:")), page.number > 1);
        if (page.number > 1) {
            EXPECT_TRUE(page.header.plainText().contains(
                QStringLiteral("Rechnung-Nr.: R2024-0815, Seite: %1").arg(page.number)));
        }
        ASSERT_FALSE(page.bands.empty());
        // The first band starts no higher than the bottom of the page header. The last band ends
        // by footerTop, with 1e-9 allowed for floating-point sums.
        EXPECT_GE(page.bands.front().second, page.headerTop + page.header.height);
        const auto& [last, top] = page.bands.back();
        EXPECT_LE(top + r.bands[last].height, page.footerTop + 1e-9);
    }
    // Every band stands on exactly one page, in order; the column headings
    // come again at the top of a page that continues a case.
    size_t next = 0;
    for (const report::TPage& page : pages) {
        for (const auto& [index, top] : page.bands) {
            if (index < next) {
                EXPECT_EQ(r.bands[index].name, QStringLiteral("Spaltenkopf"));
                EXPECT_EQ(top, page.bands.front().second);
                EXPECT_EQ(r.bands[next].repeatHeader, int(index));
                continue;
            }
            EXPECT_EQ(index, next++);
        }
    }
    // Every band was placed once, in order.
    EXPECT_EQ(next, r.bands.size());
}

TEST_F(Report, FooterHeightFromTheKeyword)
{
    // A height of 120 in the keyword must give a footer 31,75 mm high, and the keyword itself must
    // not show in the printed text.
    s.BRIEFFUSS = QStringLiteral("Fußtext{HOEHE120}");
    const report::TReport r = build({});
    const std::vector<report::TPage> pages = report::paginate(r);
    EXPECT_NEAR(pages.front().footer.height, 31.75, 1e-9);
    EXPECT_TRUE(pages.front().footer.plainText().startsWith(QStringLiteral("Fußtext\n")));
    EXPECT_FALSE(text(r).contains(QStringLiteral("HOEHE")));

    s.BRIEFFUSS = QStringLiteral("Fußtext{HOEHEzwölf}");
    // A malformed height stops the whole build, and the error names the setting.
    const QString message = errorMessage([&] { build({}); });
    EXPECT_TRUE(message.contains(QStringLiteral("BRIEFFUSS"))) << message.toStdString();
}

TEST_F(Report, PrivateInvoice)
{
    // With this IK, the patient is printed as the service recipient. No insurance, IK or
    // gross/copayment lines appear, but the invoice amount line stays.
    const QString t = text(build({{QStringLiteral("Weber"), QStringLiteral("Paul"), {fahrt(QStringLiteral("2024-11-03"), 30.00, 0)}}},
                                 false, QStringLiteral("000000000")));
    EXPECT_TRUE(t.contains(QStringLiteral("Leistungsempfänger: Weber, Paul")));
    for (const char* absent : {"Versicherte(r)", "Kostenträger IK", "Gesamt Brutto:", "abgzügl. Zuzahlung:",
                               "IK des Leistungserbringers", "Datenannahme IK"})
        EXPECT_FALSE(t.contains(QString::fromUtf8(absent))) << absent;
    EXPECT_TRUE(t.contains(QStringLiteral("Rechnungsbetrag:")));
}

} // namespace
} // namespace norvex
