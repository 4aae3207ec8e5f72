/*
 * Tests that TSgbv::GetBegleitzettel builds the accompanying-slip text from a KT store loaded with
 * fixture data, the sender fields, the invoices and their cases, and free texts read from
 * Texte.ini in the master directory. The fixture owns the temporary master directory, the KT store
 * and the TSgbv under test. SetUp fills the store and the sender. The helpers invoice and fall
 * append rows to s, and each test reads the finished text. TSgbv::SplitAnschrift, which cuts an
 * address into postcode, town and street, is tested on its own without the fixture.
 */
#include "core/Error.h"
#include "sgb/Sgbv.h"
#include "kt/SGBKTStore.h"
#include "support/KtFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace norvex {
namespace {

const QString kKT = QStringLiteral("101000017"); // paper office 667000020, logical recipient 661000030

class Begleitzettel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store must be filled before any slip is built, because the recipient name and
        // address lines in the expected text come from this fixture.
        testing::loadKtFixture(kt);
        s.IKAbsender = QStringLiteral("310845672");
        s.DatenIKLog = QStringLiteral("661000030");
        // The second test writes Texte.ini into this temporary directory, so the free texts are
        // looked up here.
        s.StammVerzeichnis = master.path();
        s.AbsenderName1 = QStringLiteral("Taxi Muster GmbH");
        s.AbsenderName2 = QStringLiteral("Hauptstr. 1");
    }
    // The returned pointer is owned by s.Rechnungen and stays valid while s lives. IKPat equals
    // IKKT, so the "Krankenkasse" line shows the cost bearer again. BetragNetto is in cents: 12340
    // prints as "123,40 Eur" and 5 as " 0,05 Eur".
    TRechnung* invoice(const char* nr, const QString& ikkt, qint32 netto)
    {
        auto r = std::make_unique<TRechnung>();
        r->SaRechNr = QString::fromLatin1(nr);
        r->IKLE = s.IKAbsender;
        r->IKKT = ikkt;
        r->IKPat = ikkt;
        r->RechDatum = dates::fromDate(QDate(2014, 11, 5));
        r->BetragNetto = netto;
        s.Rechnungen.push_back(std::move(r));
        return s.Rechnungen.back().get();
    }
    // A case belongs to an invoice only through this pointer. Each case becomes one numbered
    // "Beleg/Verord." line under that invoice.
    void fall(TRechnung* r, const char* vo, NullableDate voDatum, const char* name)
    {
        auto f = std::make_unique<TAbrechFall>();
        f->Rechnung = r;
        f->VONum = QString::fromLatin1(vo);
        f->VODatum = voDatum;
        f->Nachname = QString::fromLatin1(name);
        s.Faelle.push_back(std::move(f));
    }

    QTemporaryDir master;
    TSGBKTStore kt;
    // Declared after kt, so kt is constructed before s, which keeps its address, and is destroyed
    // after it.
    TSgbv s{&kt};
};

TEST_F(Begleitzettel, SingleProviderText)
{
    s.Transfer = QStringLiteral("ESOL0007");
    TRechnung* r = invoice("R2014-0815", kKT, 12340);
    fall(r, "4711001", dates::fromDate(QDate(2014, 11, 3)), "Muster");
    fall(r, "123456789012", std::nullopt, "Beispiel"); // cut to ten characters
    TRechnung* r2 = invoice("R2014-0816", kKT, 5); // same cost bearer: no second "Kostenträger" line
    fall(r2, "1", std::nullopt, "Kurz");

    // Each line end is CRLF followed by a space, so every slip line after the first starts with
    // one blank column.
    const QString lineEnd = QStringLiteral("\r\n ");
    QStringList lines{QString()};
    for (int i = 0; i < 10; ++i)
        lines << QString();
    // The recipient address block, indented four columns, comes from the KT fixture.
    lines << QStringLiteral("    Belegannahme Zwei") << QStringLiteral("    Papierannahme")
          << QStringLiteral("    Postfach 2020") << QStringLiteral("    01067 Dresden");
    for (int i = 0; i < 6; ++i)
        lines << QString();
    // In the "Beleg/Verord." lines the number is right-aligned in ten columns, a missing date is
    // blank-filled to the date's width, and "123456789012" keeps its first ten characters.
    lines << QStringLiteral("Begleitzettel") << QStringLiteral("-------------") << QString()
          << QStringLiteral("Transfer           ESOL0007") << QString()
          << QStringLiteral("Empfänger          661000030 DAS Fiktiv Bezirk") << QString() << QString()
          << QStringLiteral("Leistungserbringer 310845672") << QStringLiteral("                   Taxi Muster GmbH")
          << QStringLiteral("                   Hauptstr. 1") << QString()
          << QStringLiteral("     Kostenträger  101000017 AOK Fiktiv Nord")
          << QStringLiteral("     Rechnung      R2014-0815") << QStringLiteral("     Rechnungdatum 05.11.2014")
          << QStringLiteral("     Forderung     123,40 Eur")
          << QStringLiteral("     Krankenkasse  101000017 AOK Fiktiv Nord")
          << QStringLiteral("     Beleg/Verord. 01    4711001 03.11.2014 Muster")
          << QStringLiteral("     Beleg/Verord. 02 1234567890            Beispiel") << QString()
          << QStringLiteral("     Anzahl Belege    2")
          << QStringLiteral("     Rechnung      R2014-0816") << QStringLiteral("     Rechnungdatum 05.11.2014")
          << QStringLiteral("     Forderung      0,05 Eur")
          << QStringLiteral("     Krankenkasse  101000017 AOK Fiktiv Nord")
          << QStringLiteral("     Beleg/Verord. 01          1            Kurz") << QString()
          << QStringLiteral("     Anzahl Belege    1");
    // " " then 11 line ends, then every line followed by the line end.
    QString expected = QStringLiteral(" ");
    for (int i = 0; i < 11; ++i)
        expected += lineEnd;
    // Entries 0 to 10 are the eleven blank lines already added by the loop above, so starting at
    // 11 keeps them from being added twice.
    for (int i = 11; i < lines.size(); ++i)
        expected += lines[i] + lineEnd;
    EXPECT_EQ(s.GetBegleitzettel(), expected);
}

TEST_F(Begleitzettel, CentreTextsAndNoTransfer)
{
    // With 3 the sender heading becomes "Abrechnungszentrum" and AbsenderName3 is printed as a
    // third name line. With 2 the call throws (see the end of this test).
    s.Rechnungsart = 3;
    s.AbsenderName3 = QStringLiteral("24103 Kiel");
    // The invoice has no cases, so its count prints as 0.
    invoice("Z1", kKT, 100);
    QFile ini(master.filePath(QStringLiteral("Texte.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Only the section named after the cost bearer 101000017 supplies text. Its keys Z and A are
    // both printed, in file order.
    ini.write("[999999999]\r\nA=nicht diese\r\n[101000017]\r\nZ=Bitte Belege beilegen\r\nA=Zweite Zeile\r\n");
    ini.close();

    const QString text = s.GetBegleitzettel();
    EXPECT_FALSE(text.contains(QStringLiteral("Transfer")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n Abrechnungszentrum 310845672\r\n                    Taxi Muster GmbH"
                                             "\r\n                    Hauptstr. 1\r\n                    24103 Kiel\r\n \r\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("Leistungserbringer")));
    // Free texts in file order at the end, after two line ends.
    EXPECT_TRUE(text.endsWith(QStringLiteral("Anzahl Belege    0\r\n \r\n \r\n Bitte Belege beilegen\r\n Zweite Zeile\r\n \r\n ")))
        << qPrintable(text.right(120));
    // An unknown section yields an empty string, not an error.
    EXPECT_EQ(s.GetTexte(QStringLiteral("fehlt")), QString());

    s.Rechnungsart = 2;
    EXPECT_EQ(testing::errorOf([&] { s.GetBegleitzettel(); }), "GetBegleitzettel: Rechnungsart ungültig.");
}

// The cases show the rule. Up to the first blank is the postcode and up to the second blank is the
// town, with the rest as the street. With one blank, the second word is the street. The postcode
// is not checked for digits.
TEST(BegleitzettelAnschrift, SplitsPostcodeTownAndStreet)
{
    struct Case {
        const char* address;
        const char* plz;
        const char* ort;
        const char* strasse;
    } cases[] = {
        {"24103 Kiel Erste Straße 1", "24103", "Kiel", "Erste Straße 1"},
        {"Postfach", "", "", "Postfach"},       // no blank: all street
        {"24103 Postfach", "24103", "", "Postfach"}, // one blank: the second word is the street
        {"*** keine Anschrift ***", "***", "keine", "Anschrift ***"},
    };
    for (const Case& c : cases) {
        const TSgbv::TAnschriftTeile t = TSgbv::SplitAnschrift(QString::fromUtf8(c.address));
        EXPECT_EQ(t.Plz, QString::fromUtf8(c.plz)) << c.address;
        EXPECT_EQ(t.Ort, QString::fromUtf8(c.ort)) << c.address;
        EXPECT_EQ(t.Strasse, QString::fromUtf8(c.strasse)) << c.address;
    }
}

} // namespace
} // namespace norvex
