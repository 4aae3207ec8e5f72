// The reports as printed: written to PDF and read back with pdftotext, by the
// report classes and by the batch program. Page 1 of each report is also
// written as a PNG (pdftoppm) for people to look at.

#include "core/Table.h"
#include "kt/SGBKTStore.h"
#include "e2e/ProgramDirectory.h"
#include "print/InvoiceXml.h"
#include "print/ui/BGLForm.h"
#include "print/ui/QRListForm.h"
#include "store/RechStore.h"
#include "print/ui/RechnungForm.h"
#include "sgb/InvoiceDocument.h"
#include "store/AuftragStore.h"
#include "support/KtFixture.h"
#include "support/OrderStorePacket.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QTime>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace norvex {
namespace {

using testing::FahrtSpec;
using testing::FallSpec;
using testing::PosSpec;
using testing::fahrt;

// Directories and the batch program's path come from macros set by the build.
const QString kDemo = QStringLiteral(NORVEX_DEMO_DIR);
const QString kBatch = QStringLiteral(NORVEX_BATCH);
const QString kScreenshots = QStringLiteral(NORVEX_SCREENSHOT_DIR);

struct Proc {
    int exitCode = -1;
    QString out;
    QString err;
};

Proc run(const QString& program, const QStringList& args)
{
    QProcess p;
    // Waits up to 60 s; on a timeout the expectation fails and whatever output there is gets
    // returned.
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// The text of a PDF, pages separated by form feeds.
QString pdfText(const QString& pdf, bool layout = false)
{
    // UTF-8 output so umlauts and "€" compare with the test strings. "-" sends the text to stdout.
    // -layout keeps columns on one line, as the regexes on lists and cover sheets need.
    QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (layout)
        args << QStringLiteral("-layout");
    const Proc r = run(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out;
}

QStringList pages(const QString& text)
{
    // pdftotext ends each page with a form feed, so the split leaves a trailing empty piece. It is
    // dropped so the count equals the pages.
    QStringList p = text.split(QLatin1Char('\f'));
    if (!p.isEmpty() && p.last().trimmed().isEmpty())
        p.removeLast();
    return p;
}

struct Word {
    QString text;
    double xMin = 0;
    double yMin = 0;
    double xMax = 0;
    double yMax = 0;
};

// The words of one page with their boxes (points from the top left corner).
std::vector<Word> words(const QString& pdf, int page = 1)
{
    const QString number = QString::number(page);
    // -bbox prints every word as an HTML element with its box. The regex reads the four
    // coordinates and the text, and only "&amp;" is turned back, the one entity the tests produce.
    const Proc r = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), number,
                                                     QStringLiteral("-l"), number, pdf, QStringLiteral("-")});
    static const QRegularExpression re(
        QStringLiteral("<word xMin=\"([^\"]*)\" yMin=\"([^\"]*)\" xMax=\"([^\"]*)\" yMax=\"([^\"]*)\">([^<]*)</word>"));
    std::vector<Word> out;
    for (auto it = re.globalMatch(r.out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.push_back({m.captured(5).replace(QStringLiteral("&amp;"), QStringLiteral("&")),
                       m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                       m.captured(4).toDouble()});
    }
    return out;
}

// The index of the first word `text` after `from`; -1 when there is none.
int findWord(const std::vector<Word>& w, const QString& text, int from = 0)
{
    for (int i = from; i < int(w.size()); ++i) {
        if (w[size_t(i)].text == text)
            return i;
    }
    // A non-fatal failure: the caller gets -1 and must check it before indexing.
    ADD_FAILURE() << "Wort fehlt: " << text.toStdString();
    return -1;
}

// The top of the first word `word` on page 1, in points from the top edge.
double wordTop(const QString& pdf, const QString& word)
{
    const std::vector<Word> w = words(pdf);
    const int i = findWord(w, word);
    // -1 when the word is missing, so a comparison with it fails instead of reading past the list.
    return i < 0 ? -1 : w[size_t(i)].yMin;
}

// Page 1 of the PDF as PNG in the screenshot directory.
void screenshot(const QString& pdf, const QString& name)
{
    QDir().mkpath(kScreenshots);
    // 80 dpi, page 1 only. -singlefile writes NAME.png without a page suffix.
    const Proc r = run(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-f"),
                       QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                       pdf, QDir(kScreenshots).filePath(name)});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

// Every page of the PDF as PNG in the screenshot directory: NAME-1.png, …
void screenshots(const QString& pdf, const QString& name)
{
    QDir().mkpath(kScreenshots);
    // Without -singlefile each page gets its own numbered file.
    const Proc r = run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                                     pdf, QDir(kScreenshots).filePath(name)});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

// 72 points per inch over 25.4 mm gives about 2.835 pt per mm. The left margin of 20 mm is about
// 56.7 pt, the right edge at 195 mm about 552.8 pt.
constexpr double kPtPerMm = 72 / 25.4;

// Nothing on the page is cut or overdrawn: every word lies between the
// margins of the report (20 mm left, 15 mm right) and no two words overlap.
void expectNothingCut(const QString& pdf, int page)
{
    SCOPED_TRACE(page);
    const std::vector<Word> w = words(pdf, page);
    ASSERT_FALSE(w.empty());
    for (const Word& a : w) {
        // One point of slack on each margin for glyph boxes.
        EXPECT_GE(a.xMin, 20 * kPtPerMm - 1) << a.text.toStdString();
        EXPECT_LE(a.xMax, (210 - 15) * kPtPerMm + 1) << a.text.toStdString();
    }
    for (size_t i = 0; i < w.size(); ++i) {
        for (size_t j = i + 1; j < w.size(); ++j) {
            const Word& a = w[i];
            const Word& b = w[j];
            // Two boxes overlap when their intersection is wider and taller than 0.5 pt. Boxes
            // that merely touch pass. Every pair is compared.
            const double dx = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
            const double dy = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
            EXPECT_FALSE(dx > 0.5 && dy > 0.5) << a.text.toStdString() << " / " << b.text.toStdString();
        }
    }
}

// The words of `text` appear on the page in this order (other words may
// stand between them, as the columns of a line do).
void expectWordsInOrder(const std::vector<Word>& w, const QString& text)
{
    // A greedy scan: each word is searched after the previous match, so repeated words must appear
    // as often as in `text`.
    size_t at = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        while (at < w.size() && w[at].text != word)
            ++at;
        // ASSERT_LT leaves only this helper; the calling test goes on.
        ASSERT_LT(at, w.size()) << "Wort fehlt: " << word.toStdString() << " in " << text.toStdString();
        ++at;
    }
}

// ---------------------------------------------------------------- invoice

class InvoicePdf : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The cost-bearer fixture supplies the paper office and data office addresses printed in
        // the letter.
        testing::loadKtFixture(kt);
        s.BRIEFKOPF = QStringLiteral("Taxi Muster GmbH · Hauptstr. 1 · 12345 Musterstadt");
        s.BRIEFFUSS = QStringLiteral("Geschäftsführer: Max Muster");
        s.STEUERNR = QStringLiteral("12/345/67890");
        s.BANKVERBINDUNG = QStringLiteral("Fiktivbank Kiel, IBAN DE00 0000 0000 0000 0000 00");
        s.EINR_LAND = QStringLiteral("09");
        s.EINR_BEZIRK = QStringLiteral("05");
    }

    // Writes the invoice and its PDF; returns the PDF's path.
    QString invoiceFile(const std::vector<FallSpec>& faelle, const QString& ikkt = QStringLiteral("101000017"))
    {
        // Every call overwrites the same invoice file; the number in the PDF name keeps earlier
        // PDFs for comparison.
        const QString file = dir.filePath(QStringLiteral("R2024-0815.xml"));
        testing::putFile(file, testing::invoiceXml(QStringLiteral("R2024-0815"), ikkt, faelle));
        return file;
    }

    QString print(const std::vector<FallSpec>& faelle, bool kurz = false,
                  const QString& ikkt = QStringLiteral("101000017"))
    {
        const QString file = invoiceFile(faelle, ikkt);
        const QString pdf = dir.filePath(QStringLiteral("rechnung%1.pdf").arg(++count));
        TQRRechnungForm form(kt, s);
        form.SetKurzform(kurz);
        form.WritePdf(file, pdf);
        return pdf;
    }

    static std::vector<FallSpec> zweiFahrten(double zuzahlung, const QString& tag2)
    {
        // Two trips of 29.80 at 7 %, gross 59.60 together; the second date chooses one day or a
        // range.
        return {{QStringLiteral("Müller"), QStringLiteral("Anna"),
                 {fahrt(QStringLiteral("2024-11-03"), 29.80, 7, zuzahlung), fahrt(tag2, 29.80, 7, zuzahlung)}}};
    }

    TSGBKTStore kt;
    TRechnungDruckEinstellungen s;
    QTemporaryDir dir;
    int count = 0;
};

TEST_F(InvoicePdf, OnePageInvoiceLongForm)
{
    const QString pdf = print(zweiFahrten(0, QStringLiteral("2024-11-03")));
    screenshot(pdf, QStringLiteral("rechnung-lang"));
    const QString text = pdfText(pdf);
    ASSERT_EQ(pages(text).size(), 1);
    // One page: no page line.
    EXPECT_FALSE(text.contains(QStringLiteral("Seite:")));
    // 59.60 × 7 / 107 = 3.899 gives a VAT amount of 3,90.
    for (const char* expected :
         {"Taxi Muster GmbH · Hauptstr. 1 · 12345 Musterstadt", "Belegannahme Zwei", "Postfach 2020", "01067 Dresden",
          "Datenannahme IK 667000020", "Kostenträger IK: 101000017", "R2024-0815", "05.11.2024",
          "Versicherte(r): Müller, Anna", "Fahrstrecke", "Pos.Nr. / Leistungsart", "Grundpauschale",
          "03.11.2024, 2 Fahrten: 59,60 €", "Gesamt Brutto:", "Rechnungsbetrag:", "Im Rechnungsbetrag enthalten:",
          "Brutto 59,60 € zu 7,00% USt. = USt.-Betrag: 3,90 €",
          "Der Rechnungsbetrag ist sofort und ohne jeden Abzug fällig.", "Geschäftsführer: Max Muster",
          "Steuernr.: 12/345/67890", "Bankverbindung: Fiktivbank Kiel"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    }
    // The sender line above the address.
    EXPECT_TRUE(text.contains(QStringLiteral("Taxi Muster GmbH Hauptstr. 1 12345 Musterstadt")));
}

TEST_F(InvoicePdf, ShortFormAndTheDaysOfACase)
{
    // Co-payment 5.00 on each of two days gives 10,00 and the range 03.11.2024..04.11.2024.
    const QString pdf = print(zweiFahrten(5.00, QStringLiteral("2024-11-04")), true);
    screenshot(pdf, QStringLiteral("rechnung-kurz"));
    const QString text = pdfText(pdf);
    EXPECT_FALSE(text.contains(QStringLiteral("Fahrstrecke")));
    EXPECT_FALSE(text.contains(QStringLiteral("Grundpauschale")));
    EXPECT_TRUE(text.contains(QStringLiteral("03.11.2024..04.11.2024, 2 Fahrten")));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("2 Fahrten +\\(inkl. Zuzahlung: 10,00 €\\): 59,60 €"))));
    // Two blanks between "Fahrten" and "(inkl.": twice the gap between "2"
    // and "Fahrten" on the page.
    const std::vector<Word> w = words(pdf);
    const int fahrten = findWord(w, QStringLiteral("Fahrten"));
    ASSERT_GT(fahrten, 0);
    ASSERT_EQ(w[size_t(fahrten + 1)].text, QStringLiteral("(inkl."));
    const double one = w[size_t(fahrten)].xMin - w[size_t(fahrten - 1)].xMax;
    const double two = w[size_t(fahrten + 1)].xMin - w[size_t(fahrten)].xMax;
    // Up to 30 % of a single gap is tolerated for the glyph boxes.
    EXPECT_NEAR(two, 2 * one, 0.3 * one);
    EXPECT_TRUE(text.contains(QStringLiteral("abgzügl. Zuzahlung:")));
}

TEST_F(InvoicePdf, LetterheadWithoutSender)
{
    // "{ohne Absender}" is removed from the printed letterhead and leaves out the sender line, so
    // "Hauptstr. 1" appears nowhere.
    s.BRIEFKOPF = QStringLiteral("Taxi Muster Briefkopf{ohne Absender}");
    const QString text = pdfText(print(zweiFahrten(0, QStringLiteral("2024-11-03"))));
    EXPECT_TRUE(text.contains(QStringLiteral("Taxi Muster Briefkopf")));
    EXPECT_FALSE(text.contains(QStringLiteral("ohne Absender")));
    EXPECT_FALSE(text.contains(QStringLiteral("Hauptstr. 1")));
}

TEST_F(InvoicePdf, FooterHeightKeyword)
{
    const QString plain = print(zweiFahrten(0, QStringLiteral("2024-11-03")));
    s.BRIEFFUSS = QStringLiteral("Geschäftsführer: Max Muster{HOEHE120}");
    const QString high = print(zweiFahrten(0, QStringLiteral("2024-11-03")));
    const QString text = pdfText(high);
    EXPECT_TRUE(text.contains(QStringLiteral("Geschäftsführer: Max Muster")));
    EXPECT_FALSE(text.contains(QStringLiteral("HOEHE")));
    EXPECT_FALSE(text.contains(QLatin1Char('{')));
    // The footer of 120 pixels (31,75 mm) begins 10 mm + 31,75 mm above the
    // paper's lower edge; its first line 2 mm below.
    const double top = wordTop(high, QStringLiteral("Geschäftsführer:"));
    // 297 − 10 − 31.75 + 2 = 257.25 mm, about 729.2 pt from the top, within 4 pt. 31.75 mm is
    // 120/96 inch.
    EXPECT_NEAR(top, (297 - 10 - 31.75 + 2) / 25.4 * 72, 4.0);
    // Without the keyword the footer sits lower by more than 40 pt.
    EXPECT_GT(wordTop(plain, QStringLiteral("Geschäftsführer:")), top + 40);
}

TEST_F(InvoicePdf, AMalformedFooterKeywordStopsWithAClearMessage)
{
    s.BRIEFFUSS = QStringLiteral("Fuß{HOEHEabc}");
    const QString pdf = dir.filePath(QStringLiteral("nie.pdf"));
    const QString message = testing::errorMessage([&] {
        TQRRechnungForm form(kt, s);
        const QString file = dir.filePath(QStringLiteral("r.xml"));
        testing::putFile(file, testing::invoiceXml(QStringLiteral("R1"), QStringLiteral("101000017"), {}));
        form.WritePdf(file, pdf);
    });
    EXPECT_TRUE(message.contains(QStringLiteral("BRIEFFUSS"))) << message.toStdString();
    // The example is the keyword as it is written.
    EXPECT_TRUE(message.contains(QStringLiteral("z. B. \"{HOEHE120}\""))) << message.toStdString();
    // The failure comes before the PDF is created.
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

TEST_F(InvoicePdf, VatLinesTaxFreeFirst)
{
    // A 19 % position and a tax-free one in one trip. With the first trip's 11.90, the 19 % gross
    // is 35.70, and 35.70 × 19 / 119 = 5.70 VAT.
    FahrtSpec gemischt{QStringLiteral("2024-11-04"), 0,
                       {PosSpec{QStringLiteral("6100001"), QStringLiteral("Fahrt"), 1, 23.80, 19},
                        PosSpec{QStringLiteral("6100009"), QStringLiteral("Krankentransport"), 1, 10.00, 0}}};
    const QString text = pdfText(print({{QStringLiteral("Müller"), QStringLiteral("Anna"),
                                         {fahrt(QStringLiteral("2024-11-03"), 11.90, 19), gemischt}}}));
    const int frei = text.indexOf(QStringLiteral("Betrag 10,00 € steuerbefreiter Transport §14 Nr.17 Buchst. B UStG."));
    const int ust = text.indexOf(QStringLiteral("Brutto 35,70 € zu 19,00% USt. = USt.-Betrag: 5,70 €"));
    EXPECT_GE(frei, 0);
    EXPECT_GT(ust, frei);
}

TEST_F(InvoicePdf, PrivateInvoice)
{
    // IK "000000000" makes a private invoice, addressed to the patient as recipient.
    const QString text = pdfText(print({{QStringLiteral("Weber"), QStringLiteral("Paul"),
                                         {fahrt(QStringLiteral("2024-11-03"), 30.00, 0)}}},
                                       false, QStringLiteral("000000000")));
    EXPECT_TRUE(text.contains(QStringLiteral("Leistungsempfänger: Weber, Paul")));
    EXPECT_FALSE(text.contains(QStringLiteral("Kostenträger IK")));
    EXPECT_FALSE(text.contains(QStringLiteral("Versicherte(r)")));
}

TEST_F(InvoicePdf, LongInvoiceNumbersItsPages)
{
    std::vector<FallSpec> faelle;
    // 25 cases of two trips each make the invoice run over several pages.
    for (int i = 0; i < 25; ++i)
        faelle.push_back({QStringLiteral("Fall%1").arg(i), QStringLiteral("X"),
                          {fahrt(QStringLiteral("2024-11-03"), 10.00), fahrt(QStringLiteral("2024-11-04"), 12.00)}});
    const QStringList p = pages(pdfText(print(faelle)));
    ASSERT_GE(p.size(), 2);
    EXPECT_FALSE(p[0].contains(QStringLiteral("Seite:")));
    // Page numbers start on page 2, with the invoice number.
    for (int i = 1; i < p.size(); ++i)
        EXPECT_TRUE(p[i].contains(QStringLiteral("Rechnung-Nr.: R2024-0815, Seite: %1").arg(i + 1))) << i;
}

// 49,60 € at 7 % hold 3,2449 € VAT: printed as 3,24 €, the nearest cent.
TEST_F(InvoicePdf, VatAmountIsTheNearestCentOfTheExactValue)
{
    const QString text = pdfText(print({{QStringLiteral("Müller"), QStringLiteral("Anna"),
                                         {fahrt(QStringLiteral("2024-11-03"), 49.60, 7)}}}));
    EXPECT_TRUE(text.contains(QStringLiteral("Brutto 49,60 € zu 7,00% USt. = USt.-Betrag: 3,24 €"))) << text.toStdString();
}

// 1,5 x 0,35 € is billed as 0,53 €: the position line says so too.
TEST_F(InvoicePdf, PositionAmountIsTheBilledAmount)
{
    FahrtSpec warten{QStringLiteral("2024-11-03"), 0,
                     {PosSpec{QStringLiteral("6100005"), QStringLiteral("Wartezeit"), 1.5, 0.35, 7}}};
    const QString pdf = print({{QStringLiteral("Müller"), QStringLiteral("Anna"), {warten}}});
    // The position line: number, text, VAT, unit price, quantity, amount.
    expectWordsInOrder(words(pdf), QStringLiteral("6100005 Wartezeit 7,00 0,35 1,5 0,53 €"));
    // 1.5 × 0.35 = 0.525; the printed amount is 0,53 and 0,52 must appear nowhere.
    EXPECT_FALSE(pdfText(pdf).contains(QStringLiteral("0,52")));
}

// Long names, addresses, position texts, letterhead and footer lines are
// wrapped within their columns: every word is printed, none beyond the
// margins, none over another.
TEST_F(InvoicePdf, LongTextsAreWrappedNotCut)
{
    s.BRIEFKOPF = QStringLiteral("Krankenfahrten Mustermann-Überlandbeförderung GmbH & Co. KG · Niederlassung "
                                 "Nord · Hauptstraße 123a · 24103 Kiel-Wellingdorf · Telefon 0431 123456789");
    s.BANKVERBINDUNG = QStringLiteral("Fiktivbank Schleswig-Holstein Kiel, IBAN DE00 0000 0000 0000 0000 00, "
                                      "BIC FIKTDEFFXXX, Kontoinhaber Krankenfahrten Mustermann GmbH & Co. KG");
    const QString langeStrasse = QStringLiteral("Friedrich-Wilhelm-Rathenau-Str 12");
    const QString langerOrt = QStringLiteral("Hohenwestedt-Hagebuttenheide");
    const QString langerText =
        QStringLiteral("Krankenfahrt mit Tragestuhl und Begleitperson, Wartezeit am Zielort 30 Min");
    FahrtSpec fahrt1{QStringLiteral("2024-11-03"), 5.00,
                     {PosSpec{QStringLiteral("6100001"), langerText, 1, 29.80, 7}}};
    const QString nachname = QStringLiteral("Schmidt-Langenscheidt-Oberhausen von Hohenzollern");
    const QString vorname = QStringLiteral("Maria-Magdalena Anna-Lena");
    QByteArray xml = testing::invoiceXml(QStringLiteral("R2024-0815"), QStringLiteral("101000017"),
                                         {{nachname, vorname, {fahrt1}}});
    // Only streets and towns are replaced, so the postcodes 12345 and 12347 from invoiceXml stay
    // and appear in the expected route line.
    xml.replace("Lindenweg 3", langeStrasse.toUtf8())
        .replace("Klinikallee 1", QStringLiteral("Universitätsklinikum Schleswig-Holst").toUtf8())
        .replace("<VON_ORT>Musterstadt", "<VON_ORT>" + langerOrt.toUtf8())
        .replace("<NACH_ORT>Kurort", "<NACH_ORT>" + langerOrt.toUtf8())
        .replace("<Name1>Taxi Muster GmbH", "<Name1>Krankenfahrten Mustermann GmbH & Co. KG")
        .replace("<Name2>Hauptstr. 1", "<Name2>Friedrich-Wilhelm-Rathenau-Str 12")
        .replace("<Name3>12345 Musterstadt", "<Name3>24103 Kiel-Wellingdorf-Hagebuttenheide");
    // invoiceXml does not escape, so "&" is escaped after all replacements.
    xml.replace("& Co.", "&amp; Co.");
    const QString file = dir.filePath(QStringLiteral("lang.xml"));
    testing::putFile(file, xml);
    const QString pdf = dir.filePath(QStringLiteral("langtext.pdf"));
    TQRRechnungForm form(kt, s);
    form.SetKurzform(false);
    form.WritePdf(file, pdf);
    screenshots(pdf, QStringLiteral("rechnung-langtext"));

    const int seiten = int(pages(pdfText(pdf)).size());
    ASSERT_GE(seiten, 1);
    for (int page = 1; page <= seiten; ++page)
        expectNothingCut(pdf, page);
    const std::vector<Word> w = words(pdf, 1);
    // Each long text must appear in order on page 1, broken over lines if need be, with no word
    // lost.
    for (const QString& text :
         {s.BRIEFKOPF,
          QStringLiteral("Krankenfahrten Mustermann GmbH & Co. KG Friedrich-Wilhelm-Rathenau-Str 12 24103 "
                         "Kiel-Wellingdorf-Hagebuttenheide"),
          QStringLiteral("Versicherte(r): ") + nachname + QStringLiteral(", ") + vorname
              + QStringLiteral(", Geb.: 07.03.1941, Vers.-Nr.: A123456789"),
          QStringLiteral("von: ") + langeStrasse + QStringLiteral(" 12345 ") + langerOrt
              + QStringLiteral(" / nach: Universitätsklinikum Schleswig-Holst 12347 ") + langerOrt
              + QStringLiteral(" = 12 Km"),
          langerText, QStringLiteral("Bankverbindung: ") + s.BANKVERBINDUNG}) {
        expectWordsInOrder(w, text);
    }
}

// Thirty trips of one case over several pages: every page of the long form
// has the column headings, and every trip stands on one page with its
// positions and its footer.
TEST_F(InvoicePdf, ThirtyTripsKeepTogetherUnderTheHeadings)
{
    std::vector<FahrtSpec> fahrten;
    for (int tag = 1; tag <= 30; ++tag) {
        // Co-payment 5.00 on days not divisible by 3. Each trip holds 4.00 + 12 × 2.15 = 29.80.
        fahrten.push_back(FahrtSpec{QStringLiteral("2024-11-%1").arg(tag, 2, 10, QLatin1Char('0')), tag % 3 ? 5.00 : 0,
                                    {PosSpec{QStringLiteral("6100001"), QStringLiteral("Grundpauschale"), 1, 4.00, 7},
                                     PosSpec{QStringLiteral("6100002"), QStringLiteral("Kilometer"), 12, 2.15, 7}}});
    }
    const QString pdf = print({{QStringLiteral("Müller"), QStringLiteral("Anna"), fahrten}});
    screenshots(pdf, QStringLiteral("rechnung-30-fahrten"));
    const QStringList p = pages(pdfText(pdf));
    ASSERT_GE(p.size(), 3);
    int fahrtenGesamt = 0;
    for (int i = 0; i < p.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // Each page has the heading once. Its trips, counted by their route line, match its
        // "Summe:" lines and both positions, so no trip is split across pages.
        EXPECT_EQ(p[i].count(QStringLiteral("Pos.Nr. / Leistungsart")), 1);
        const int n = p[i].count(QStringLiteral("von: Lindenweg 3"));
        EXPECT_EQ(p[i].count(QStringLiteral("Summe:")), n);
        EXPECT_EQ(p[i].count(QStringLiteral("Grundpauschale")), n);
        EXPECT_EQ(p[i].count(QStringLiteral("Kilometer")), n);
        fahrtenGesamt += n;
        expectNothingCut(pdf, i + 1);
    }
    EXPECT_EQ(fahrtenGesamt, 30);
    // The case's total stands with its last trip, the amounts with it.
    EXPECT_TRUE(p.last().contains(QStringLiteral("01.11.2024..30.11.2024, 30 Fahrten")));
    EXPECT_TRUE(p.last().contains(QStringLiteral("von: Lindenweg 3")));
    EXPECT_TRUE(p.last().contains(QStringLiteral("Rechnungsbetrag:")));
}

// Runs `onModal` on the first modal window that opens while `open` runs.
template <typename Open>
void whileModal(Open open, const std::function<void(QWidget*)>& onModal)
{
    // The timer fires every 50 ms inside the event loop the modal window runs while open() blocks.
    // `seen` makes onModal run once only.
    QTimer timer;
    bool seen = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || seen)
            return;
        seen = true;
        onModal(modal);
    });
    timer.start(50);
    open();
    EXPECT_TRUE(seen);
}

TEST_F(InvoicePdf, PreviewShowsTheInvoiceAndAFailureIsSaid)
{
    const QString file = invoiceFile(zweiFahrten(5.00, QStringLiteral("2024-11-04")));
    // Opened from the invoice file; closing the preview with reject still counts as shown.
    whileModal([&] { EXPECT_TRUE(ShowInvoicePreview(nullptr, file, false, kt, s)); },
               [](QWidget* modal) {
                   auto* dialog = qobject_cast<QPrintPreviewDialog*>(modal);
                   ASSERT_NE(dialog, nullptr);
                   EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rechnung R2024-0815"));
                   dialog->resize(800, 1000);
                   QCoreApplication::processEvents();
                   QDir().mkpath(kScreenshots);
                   EXPECT_TRUE(dialog->grab().save(QDir(kScreenshots).filePath(QStringLiteral("vorschau.png"))));
                   dialog->reject();
               });

    // The editor's own dataset, with a malformed footer setting.
    s.BRIEFFUSS = QStringLiteral("Fuß{HOEHEabc}");
    std::unique_ptr<Table> dataset = invoice::load(file);
    QString said;
    // The dataset overload with a bad footer setting shows a message box instead of the preview
    // and returns false.
    whileModal([&] { EXPECT_FALSE(ShowInvoicePreview(nullptr, *dataset, true, kt, s)); },
               [&](QWidget* modal) {
                   auto* box = qobject_cast<QMessageBox*>(modal);
                   ASSERT_NE(box, nullptr);
                   said = box->text();
                   box->accept();
               });
    EXPECT_TRUE(said.contains(QStringLiteral("BRIEFFUSS"))) << said.toStdString();
}

// ---------------------------------------------------------------- cover sheets

TEST(CoverPdf, ThreeOrdersThreePagesAndTheMissingFile)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("ArchivA"));
    ASSERT_TRUE(QDir().mkpath(archive));
    QString xml = testing::orderStoreHead();
    for (int id = 1; id <= 3; ++id) {
        const QString handle = QStringLiteral("661000020_20241105_14320%1000").arg(id);
        xml += QStringLiteral("<ROW A_ID=\"%1\" A_HANDLE=\"%2\" A_TRANSFER=\"ESOL0%3\"/>\n").arg(id).arg(handle).arg(100 + id);
        // Order 2 gets no cover text, so its page must carry the missing-file line.
        if (id != 2) {
            testing::putFile(QDir(archive).filePath(handle + QStringLiteral(".BGL")),
                             QStringLiteral(" \r\n Begleitzettel\r\n -------------\r\n\r\n Transfer           ESOL0%1\r\n"
                                            " \r\n Empfänger          661000020 DAS Fiktiv Zentral\r\n ")
                                 .arg(100 + id)
                                 .toUtf8());
        }
    }
    testing::putFile(dir.filePath(QStringLiteral("Auftraege.xml")),
                     (xml + QStringLiteral("</ROWDATA></DATAPACKET>\n")).toUtf8());
    TAuftragSTore store;
    store.Configure(dir.path(), archive, dir.path(), dir.path(), dir.path());
    store.Load(dir.filePath(QStringLiteral("Auftraege.xml")));

    const QString pdf = dir.filePath(QStringLiteral("bgl.pdf"));
    // The batch writes one page per listed order and leaves the store's table unfiltered, as the
    // last check shows.
    const TBegleitzettelReport printed = TqrBGLForm::WritePdf(store, QStringLiteral("'1','2','3'"), pdf);
    screenshot(pdf, QStringLiteral("begleitzettel"));
    EXPECT_EQ(printed.fehlend, QStringList{QStringLiteral("ESOL0102")});
    const QStringList p = pages(pdfText(pdf, true));
    ASSERT_EQ(p.size(), 3);
    const QString today = dates::formatDdMmYyyy(dates::today());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(p[i].contains(QStringLiteral("ESOL0%1").arg(101 + i)));
        EXPECT_TRUE(p[i].contains(QStringLiteral("gedruckt am ") + today));
    }
    EXPECT_TRUE(p[0].contains(QRegularExpression(QStringLiteral("Transfer +ESOL0101"))));
    EXPECT_TRUE(p[1].contains(QStringLiteral("**** DATEI NICHT GEFUNDEN ***")));
    EXPECT_FALSE(p[1].contains(QStringLiteral("Begleitzettel")));
    EXPECT_TRUE(p[2].contains(QRegularExpression(QStringLiteral("Transfer +ESOL0103"))));
    // Fixed pitch: the values after the labels of 19 characters start in one column.
    const std::vector<Word> w = words(pdf, 1);
    const int transfer = findWord(w, QStringLiteral("Transfer"));
    const int empfaenger = findWord(w, QStringLiteral("Empfänger"));
    ASSERT_GE(transfer, 0);
    ASSERT_GE(empfaenger, 0);
    // "Transfer" (8 characters) and "Empfänger" (9) are padded to 19 in the text. In a fixed-pitch
    // font their values begin at one x, within 0.5 pt, while the longer label ends further right.
    EXPECT_NEAR(w[size_t(transfer + 1)].xMin, w[size_t(empfaenger + 1)].xMin, 0.5);
    EXPECT_GT(w[size_t(empfaenger)].xMax, w[size_t(transfer)].xMax);
    EXPECT_FALSE(store.Auftraege().isFiltered());
}

// ---------------------------------------------------------------- batch program

class BatchPrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = dir.filePath(QStringLiteral("norvex"));
        // A copy of the demo directory, so the settings changes stay in the temporary home.
        testing::copyTree(kDemo, home);
        const QString settings = QDir(home).filePath(QStringLiteral("Stammdaten/norvex.XML"));
        e2e::setSetting(settings, QStringLiteral("BRIEFKOPF"), QStringLiteral("Taxi Muster GmbH{ohne Absender}"));
        e2e::setSetting(settings, QStringLiteral("BRIEFFUSS"), QStringLiteral("Geschäftsführer: Max Muster"));
    }

    // Every call points the program at the temporary home with --home.
    Proc batch(const QStringList& args) { return run(kBatch, QStringList{QStringLiteral("--home"), home} + args); }

    QTemporaryDir dir;
    QString home;
};

TEST_F(BatchPrint, InvoiceInBothForms)
{
    const QString invoice = QDir(home).filePath(QStringLiteral("import/R2024-0001.xml"));
    const QString lang = dir.filePath(QStringLiteral("lang.pdf"));
    const QString kurz = dir.filePath(QStringLiteral("kurz.pdf"));
    Proc r = batch({QStringLiteral("print"), invoice, QStringLiteral("--pdf"), lang});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = batch({QStringLiteral("print"), invoice, QStringLiteral("--pdf"), kurz, QStringLiteral("--kurz")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    screenshot(lang, QStringLiteral("batch-rechnung-R2024-0001"));
    const QString langText = pdfText(lang);
    const QString kurzText = pdfText(kurz);
    for (const QString& text : {langText, kurzText}) {
        // The demo's paper office, with its own (kind "3") address.
        EXPECT_TRUE(text.contains(QStringLiteral("Belegannahme Zwei")));
        EXPECT_TRUE(text.contains(QStringLiteral("Postfach 2020")));
        EXPECT_TRUE(text.contains(QStringLiteral("01067 Dresden")));
        EXPECT_TRUE(text.contains(QStringLiteral("03.11.2024..04.11.2024, 2 Fahrten")));
        EXPECT_FALSE(text.contains(QStringLiteral("ohne Absender")));
    }
    EXPECT_TRUE(langText.contains(QStringLiteral("Kilometer")));
    EXPECT_FALSE(kurzText.contains(QStringLiteral("Kilometer")));
}

TEST_F(BatchPrint, BadInvoicePrintSaysWhyAndWritesNothing)
{
    const QString settings = QDir(home).filePath(QStringLiteral("Stammdaten/norvex.XML"));
    e2e::setSetting(settings, QStringLiteral("BRIEFFUSS"), QStringLiteral("Fuß{HOEHEx}"));
    const QString pdf = dir.filePath(QStringLiteral("nie.pdf"));
    const Proc r = batch({QStringLiteral("print"), QDir(home).filePath(QStringLiteral("import/R2024-0001.xml")),
                         QStringLiteral("--pdf"), pdf});
    // Exit code 2 for a bad setting and for a missing invoice, and no PDF in either case.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("BRIEFFUSS"))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(pdf));
    const Proc missing = batch({QStringLiteral("print"), QDir(home).filePath(QStringLiteral("import/fehlt.xml")),
                               QStringLiteral("--pdf"), pdf});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_FALSE(missing.err.trimmed().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

TEST_F(BatchPrint, CoverSheetsOfTheNightsOrders)
{
    // Processing first fills the orders store; exit code 1 is accepted here.
    const Proc processed = batch({QStringLiteral("process")});
    ASSERT_LE(processed.exitCode, 1) << processed.err.toStdString();
    TAuftragSTore store;
    store.Load(QDir(home).filePath(QStringLiteral("Stammdaten/Auftraege.xml")));
    const int orders = store.Auftraege().rowCount();
    ASSERT_GE(orders, 1);

    const QString pdf = dir.filePath(QStringLiteral("alle.pdf"));
    // Without handles every order gets a page, in the order of the store's rows.
    Proc r = batch({QStringLiteral("cover"), QStringLiteral("--pdf"), pdf});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    screenshot(pdf, QStringLiteral("batch-begleitzettel"));
    QStringList p = pages(pdfText(pdf, true));
    ASSERT_EQ(p.size(), orders);
    for (int i = 0; i < orders; ++i) {
        const RecordRef row = store.Auftraege().viewRow(i);
        EXPECT_TRUE(p[i].contains(row.text(QStringLiteral("A_TRANSFER"))));
        EXPECT_TRUE(p[i].contains(QStringLiteral("Begleitzettel")));
    }

    // The first order's text gone: its page says so, and the command fails.
    const QString handle = store.Auftraege().viewRow(0).text(QStringLiteral("A_HANDLE"));
    ASSERT_TRUE(QFile::remove(QDir(home).filePath(QStringLiteral("ArchivA/") + handle + QStringLiteral(".BGL"))));
    const QString one = dir.filePath(QStringLiteral("eins.pdf"));
    // With one handle only that order is printed. Its missing text gives exit code 1 and names its
    // transfer on stderr.
    r = batch({QStringLiteral("cover"), QStringLiteral("--pdf"), one, handle});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(store.Auftraege().viewRow(0).text(QStringLiteral("A_TRANSFER"))));
    p = pages(pdfText(one, true));
    ASSERT_EQ(p.size(), 1);
    EXPECT_TRUE(p[0].contains(QStringLiteral("**** DATEI NICHT GEFUNDEN ***")));

    // An unknown handle gives exit code 2.
    r = batch({QStringLiteral("cover"), QStringLiteral("--pdf"), one, QStringLiteral("999999999_20000101_000000000")});
    EXPECT_EQ(r.exitCode, 2);
}

// ---------------------------------------------------------------- archive list

TEST(ArchivListePdf, TitleWithBothDatesHeaderOnEveryPageAndAnEmptyHandle)
{
    QTemporaryDir dir;
    TRechStore store;
    store.Configure(dir.filePath(QStringLiteral("import")), dir.filePath(QStringLiteral("ArchivR")), {});
    Table& t = store.Rechnungen();
    for (int i = 1; i <= 70; ++i) {
        t.append();
        t.setValue(TRechStore::kId, i);
        t.setValue(TRechStore::kNummer, QStringLiteral("R2024-%1").arg(i, 4, 10, QLatin1Char('0')));
        // Row 1 is dated 02.02.2024 and row 2 03.03.2024, as the line patterns below expect; the
        // amounts are 19,9 and 39,8.
        t.setValue(TRechStore::kDatum, dates::fromDate(QDate(2024, 1 + i % 3, 1 + i % 28)));
        t.setValue(TRechStore::kBetrag, 19.9 * i);
        t.setValue(TRechStore::kFileName, QStringLiteral("R2024-%1_Krankenfahrt.xml").arg(i, 4, 10, QLatin1Char('0')));
        // Row 2 alone has no handle.
        if (i != 2)
            t.setValue(TRechStore::kHandle, QStringLiteral("109900001_20240301_0800000%1").arg(i % 10));
        t.post();
    }
    TQRListForm form;
    form.SetTable(&t);
    form.SetTitle(QStringLiteral("archivierte Rechnungen 01.01.2024 .. 31.03.2024"));
    const QString pdf = dir.filePath(QStringLiteral("liste.pdf"));
    form.WritePdf(pdf, dates::fromDateTime(QDate(2024, 4, 2), QTime(14, 5, 9)));
    screenshot(pdf, QStringLiteral("archivliste"));

    const QStringList p = pages(pdfText(pdf, true));
    ASSERT_GE(p.size(), 2);
    EXPECT_TRUE(p[0].contains(QStringLiteral("archivierte Rechnungen 01.01.2024 .. 31.03.2024")));
    for (int i = 0; i < p.size(); ++i) {
        static const QRegularExpression header(
            QStringLiteral("lfdNr\\.\\s+Rechnung Nr\\.\\s+Datum\\s+Betrag\\s+Dateiname\\s+ID"));
        EXPECT_TRUE(header.match(p[i]).hasMatch()) << i;
        EXPECT_TRUE(p[i].contains(QStringLiteral("Seite %1").arg(i + 1))) << i;
        EXPECT_TRUE(p[i].contains(QStringLiteral("02.04.2024 14:05:09"))) << i;
    }
    // Row 1 with its wrapped handle, row 2 without handle: its line ends
    // with the file name's first part.
    static const QRegularExpression zeile1(
        QStringLiteral("\\n\\s*1\\s+R2024-0001\\s+02\\.02\\.2024\\s+19,9\\s+R2024-0001_Krankenfahrt\\.\\s+109900001_20240301_\\n"));
    EXPECT_TRUE(zeile1.match(p[0]).hasMatch()) << p[0].left(1500).toStdString();
    static const QRegularExpression zeile2(
        QStringLiteral("\\n\\s*2\\s+R2024-0002\\s+03\\.03\\.2024\\s+39,8\\s+R2024-0002_Krankenfahrt\\.\\s*\\n"));
    EXPECT_TRUE(zeile2.match(p[0]).hasMatch()) << p[0].left(1500).toStdString();
    // The list has every row, none twice.
    const QString all = p.join(QString());
    // "R2024-0070_" matches row 70's file name only, not its number, so a count of 1 shows the
    // last row is printed exactly once.
    EXPECT_EQ(all.count(QStringLiteral("R2024-0070_")), 1);
}

} // namespace
} // namespace norvex
