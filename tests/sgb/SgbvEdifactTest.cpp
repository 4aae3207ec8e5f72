/*
 * Tests TSgbv's low-level EDIFACT output: escaping and number, amount, date and time formats, and
 * building elements into checked, Latin-1-only segments. They also cover Init, which checks its
 * arguments, derives the file name and invoice kind, and may draw a transfer reference from the
 * cost-bearer table's DTAREF column. The interchange frame is checked through the UNB, UNH, UNT
 * and UNZ builders and their counters. The last test covers SaveToFile, which writes the data
 * file, a .LOG and a .BGL file in ISO 8859-1 with CRLF line ends.
 */
#include "core/Error.h"
#include "core/Table.h"
#include "sgb/Sgbv.h"
#include "kt/SGBKTStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace norvex {
namespace {

using norvex::testing::fileBytes;

using testing::errorOf;

// Sender IK passed to every Init here; its digits "084567" reappear inside the derived file names
// checked below.
const QString kOwnIK = QStringLiteral("310845672");
// Logical recipient given to Init; the UNB carries it as the receiver after the sender IK.
const QString kRecipient = QStringLiteral("109876543");
TEST(SgbvEdifact, ValueFormats)
{
    TSgbv s;
    // Each case pairs raw text with its escaped form: '?' is put before '+', ':', ''' and '?'
    // itself, while commas and non-ASCII letters pass unchanged.
    struct EscapeCase {
        const char* in;
        const char* out;
    } escapes[] = {
        {"Hauptstr. 1, Hof", "Hauptstr. 1?, Hof"},
        {"O'Neil", "O?'Neil"},
        {"Wer?", "Wer??"},
        {"a+b:c", "a?+b?:c"},
        {"Müller-Lüdenscheidt", "Müller-Lüdenscheidt"},
    };
    for (const EscapeCase& c : escapes)
        EXPECT_EQ(s.Escape(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    // PadNumber keeps only the last five digits (654321 gives "54321"), trims a text argument and
    // pads it with leading zeros.
    EXPECT_EQ(TSgbv::PadNumber(654321, 5), QStringLiteral("54321"));
    EXPECT_EQ(TSgbv::PadNumber(QStringLiteral(" 17 "), 5), QStringLiteral("00017"));
    EXPECT_EQ(TSgbv::PadNumber(0, 5), QStringLiteral("00000"));

    // Amounts are whole cents, written with a comma and two decimals and at least one digit before
    // the comma, so -50 becomes "-0,50".
    struct AmountCase {
        qint64 cents;
        const char* text;
    } amounts[] = {{1234, "12,34"}, {5, "0,05"}, {-150, "-1,50"}, {-50, "-0,50"}, {0, "0,00"}, {100000, "1000,00"}};
    for (const AmountCase& c : amounts)
        EXPECT_EQ(s.FormatBetrag(c.cents), QString::fromLatin1(c.text)) << c.cents;

    EXPECT_EQ(s.FormatZahl(1.5), QStringLiteral("1,50"));
    EXPECT_EQ(s.FormatZahl(12), QStringLiteral("12,00"));
    EXPECT_EQ(s.FormatZahl(0.125), QStringLiteral("0,12")); // hundredths rounded, ties to even

    // The date is written as yyyyMMdd and the time as HHmm with seconds dropped; a null date gives
    // an empty string for both.
    const DateTimeValue when = dates::fromDateTime(QDate(2014, 11, 5), QTime(14, 32, 7));
    EXPECT_EQ(TSgbv::FormatDatum(when), QStringLiteral("20141105"));
    EXPECT_EQ(TSgbv::FormatZeit(when), QStringLiteral("1432"));
    EXPECT_EQ(TSgbv::FormatDatum(NullableDate()), QString());
    EXPECT_EQ(TSgbv::FormatZeit(NullableDate()), QString());
}

TEST(SgbvEdifact, ElementsAndSegments)
{
    TSgbv s;
    // Exactly 30 characters is accepted at a limit of 30, and one more is refused with the full
    // value in the message.
    const QString thirty(30, QLatin1Char('x'));
    s.AddElement(QStringLiteral("NAD.02"), thirty, 30); // exactly the maximum
    EXPECT_EQ(errorOf([&] { s.AddElement(QStringLiteral("NAD.02"), thirty + QLatin1Char('y'), 30); }),
              "TSGBV Wert zu lang. Len=30 Name=NAD.02 Value=" + thirty.toStdString() + "y");
    // The limit applies after escaping: 29 characters plus '+' is 30 raw but 31 escaped ("?+"), so
    // it is refused.
    const QString withPlus = QString(29, QLatin1Char('x')) + QLatin1Char('+');
    EXPECT_EQ(errorOf([&] { s.AddElement(QStringLiteral("NAD.03"), s.Escape(withPlus), 30); }),
              "TSGBV Wert zu lang. Len=30 Name=NAD.03 Value=" + QString(29, QLatin1Char('x')).toStdString() + "?+");

    // Each character is checked against ISO 8859-1; '€' is outside it, but German umlauts and 'ß'
    // pass.
    EXPECT_EQ(errorOf([&] { s.AddElement(QStringLiteral("TXT.02"), QStringLiteral("5 €"), 70); }),
              "TSGBV Zeichen '€' nicht in ISO 8859-1. Name=TXT.02 Value=5 €");
    s.AddElement(QStringLiteral("NAD.04"), QStringLiteral("Straße ÄÖÜ"), 30); // Latin-1 passes

    // With no elements collected there is no segment to build, and adding an empty segment is
    // refused as well.
    s.ClearElements();
    EXPECT_EQ(errorOf([&] { s.BuildSegment(); }), "TSGBV ungültiges Segment");
    s.AddElement(QStringLiteral("NAD.01"), QStringLiteral("NAD"), 3);
    s.AddElement(QStringLiteral("NAD.02"), QStringLiteral("A"), 3);
    s.AddElement(QStringLiteral("NAD.03"), QString(), 3);
    // The first element is the segment tag; with this builder's default version an empty last
    // element still leaves its '+' before the terminator.
    EXPECT_EQ(s.BuildSegment(), QStringLiteral("NAD+A+'"));
    EXPECT_EQ(errorOf([&] { s.AddSegment(QString()); }), "TSGBV Leeres Segment");
}

// Fixture with empty work and master directories; init() passes a fixed physical recipient,
// kRecipient as logical recipient and 5 Nov 2014 as the version date.
class SgbvInit : public ::testing::Test {
protected:
    QTemporaryDir work;
    QTemporaryDir master;

    void init(TSgbv& s, const QString& version = QStringLiteral("10"), int procedure = 2, qint64 transferNo = -1,
              bool centre = false, int month = 10)
    {
        s.Init(version, kOwnIK, master.path(), work.path(), procedure, centre, transferNo, month,
               QStringLiteral("109876501"), kRecipient, dates::fromDate(QDate(2014, 11, 5)));
    }
};

TEST_F(SgbvInit, InterchangeFrameAndCounters)
{
    TSgbv s;
    init(s);
    // File name "SL" + digits of the own IK + 'S' for a single provider + two-digit month (10).
    EXPECT_EQ(s.Dateiname, QStringLiteral("SL084567S10"));
    EXPECT_EQ(s.Rechnungsart, 1);
    // With transferNo -1 no reference is drawn, so the UNB's reference element below reads
    // "00000".
    EXPECT_EQ(s.Referenz, 0); // no transfer number: no reference drawn
    s.Erstellt = dates::fromDateTime(QDate(2014, 11, 5), QTime(14, 32, 7));

    // UNH(false) opens an SLGA and UNH(true) an SLLA; each UNT counts its message's segments
    // including UNH and UNT: 7 TST + 2 = 000009, and for the empty SLLA 000002.
    s.CreateUNB();
    s.CreateUNH(false);
    for (int i = 0; i < 7; ++i) {
        s.ClearElements();
        s.AddElement(QStringLiteral("TST.01"), QStringLiteral("TST"), 3);
        s.AddElement(QStringLiteral("TST.02"), QString::number(i), 3);
        s.AddSegment(s.BuildSegment());
    }
    s.CreateUNT();
    s.CreateUNH(true);
    s.CreateUNT();
    s.CreateUNZ();

    // The UNZ carries the message count (2) and the reference; the UNB's last element "2" is the
    // procedure value passed to Init.
    const QStringList expected{
        QStringLiteral("UNB+UNOC:3+310845672+109876543+20141105:1432+00000+E+SL084567S10+2'"),
        QStringLiteral("UNH+00001+SLGA:10:0:0'"),
        QStringLiteral("TST+0'"), QStringLiteral("TST+1'"), QStringLiteral("TST+2'"), QStringLiteral("TST+3'"),
        QStringLiteral("TST+4'"), QStringLiteral("TST+5'"), QStringLiteral("TST+6'"),
        QStringLiteral("UNT+000009+00001'"),
        QStringLiteral("UNH+00002+SLLA:10:0:0'"),
        QStringLiteral("UNT+000002+00002'"),
        QStringLiteral("UNZ+000002+00000'"),
    };
    EXPECT_EQ(s.Segmente, expected);

    TSgbv centre;
    // A version with extra characters is cut to two ("07x" becomes "07"); a centre run gives 'A'
    // in the file name, kind 3, and month 3 as "03".
    init(centre, QStringLiteral("07x"), 0, -1, true, 3);
    EXPECT_EQ(centre.Version, QStringLiteral("07"));
    EXPECT_EQ(centre.Dateiname, QStringLiteral("SL084567A03"));
    EXPECT_EQ(centre.Rechnungsart, 3);
}

// Init checks in a fixed order: the temp directory first (even with an empty physical recipient),
// then the procedure (3 is unknown), then the version.
TEST_F(SgbvInit, FailuresInTheirOrder)
{
    {
        TSgbv s;
        EXPECT_EQ(errorOf([&] {
                      s.Init(QStringLiteral("10"), kOwnIK, master.path(), work.filePath(QStringLiteral("fehlt")), 2,
                             false, -1, 1, QString(), kRecipient, 0);
                  }),
                  "TSGBV init TempDir existiert nicht.");
    }
    {
        TSgbv s;
        EXPECT_EQ(errorOf([&] { init(s, QStringLiteral("10"), 3); }), "TSGBV Testindikator unbekannt");
    }
    // Versions outside the accepted range or not two digits are refused; "22" and "06" below pass,
    // and the same object may be initialised twice.
    for (const char* version : {"05", "23", "1", "ab"}) {
        TSgbv s;
        EXPECT_EQ(errorOf([&] { init(s, QString::fromLatin1(version)); }),
                  std::string("TSGBV init. Fehler. Version ") + version + " unzulässig");
    }
    TSgbv s;
    init(s, QStringLiteral("22"));
    init(s, QStringLiteral("06"));
}

// A reference is drawn and written back to the table before the version check, so a later failure
// in Init does not give the number back.
TEST_F(SgbvInit, VersionFailureKeepsTheDrawnReference)
{
    QDir().mkpath(master.path());
    // The fixture with a DTAREF column is copied into the master directory under the name the
    // store is then loaded from.
    QFile::copy(QStringLiteral(NORVEX_FIXTURES_DIR "/kt/KT_BASE_DTAREF.XML"), master.filePath("KT_BASE.XML"));
    TSGBKTStore kt;
    kt.LoadKostentraeger(master.filePath(QStringLiteral("KT_BASE.XML")));
    ASSERT_TRUE(kt.Kostentraeger().hasField(QStringLiteral("DTAREF")));
    // Find a recipient row with a numeric counter.
    Table& base = kt.Kostentraeger();
    QString ik;
    qint64 before = 0;
    // Walks the cost-bearer rows and stops at the first whose DTAREF parses as a number; `before`
    // then holds that counter.
    for (base.first(); !base.eof(); base.next()) {
        bool ok = false;
        before = base.text(QStringLiteral("DTAREF")).toLongLong(&ok);
        if (ok) {
            ik = base.text(QStringLiteral("K_IK"));
            break;
        }
    }
    ASSERT_FALSE(ik.isEmpty());

    TSgbv s(&kt);
    // Version "23" is refused after the draw: Referenz is already before + 1 and the table row
    // holds the same value.
    EXPECT_THROW(s.Init(QStringLiteral("23"), kOwnIK, master.path(), work.path(), 2, false, 5, 1, QString(), ik, 0),
                 Error);
    EXPECT_EQ(s.Referenz, before + 1);
    ASSERT_TRUE(base.locate(QStringLiteral("K_IK"), {ik}));
    EXPECT_EQ(base.text(QStringLiteral("DTAREF")), QString::number(before + 1));

    // A second builder on the same store draws the next number, before + 2, and the UNB carries it
    // padded to five digits after the creation time.
    TSgbv next(&kt);
    next.Init(QStringLiteral("10"), kOwnIK, master.path(), work.path(), 2, false, 5, 1, QString(), ik, 0);
    EXPECT_EQ(next.Referenz, before + 2);
    next.Erstellt = dates::fromDateTime(QDate(2014, 11, 5), QTime(9, 5));
    next.CreateUNB();
    EXPECT_TRUE(next.Segmente.first().contains(QStringLiteral(":0905+") + TSgbv::PadNumber(before + 2, 5)
                                               + QStringLiteral("+E+")))
        << qPrintable(next.Segmente.first());
}

// The order store finds a data file by this text; it must be what the UNB
// carries, also for a reference of more than five digits, which the UNB
// cuts to its last five.
TEST_F(SgbvInit, UnbReferenzTextIsWhatTheUnbCarries)
{
    // References with fewer, four and six digits; for 654321 the UNB keeps only the last five
    // digits, which the assertion below spells out.
    for (const qint64 referenz : {qint64(0), qint64(1001), qint64(654321)}) {
        SCOPED_TRACE(referenz);
        TSgbv s;
        init(s);
        s.Referenz = referenz;
        s.CreateUNB();
        EXPECT_TRUE(s.Segmente.first().contains(TSgbv::UnbReferenzText(referenz))) << qPrintable(s.Segmente.first());
    }
    EXPECT_EQ(TSgbv::UnbReferenzText(654321), QStringLiteral("+54321+E+"));
}

// A logical recipient that the cost-bearer table does not hold has no
// counter: with a counter column the builder refuses it instead of writing
// the directory's -1 into the interchange header; without the column, or
// when no reference is asked for, nothing is drawn and nothing refused.
TEST_F(SgbvInit, RecipientWithoutCounterIsRefused)
{
    // An IK that the fixture tables do not contain; the first assertion in the loop guards that.
    const QString missing = QStringLiteral("669999998");
    struct Case {
        const char* label;
        const char* baseFile;
        qint64 transferNo;
        const char* error; // empty: Init passes
        qint64 reference;
    } cases[] = {
        {"Zählerspalte, Transfernummer", "KT_BASE_DTAREF.XML", 5,
         "TSGBV init Keine DTA-Referenz für IK=669999998, IK fehlt in der Kostenträgerdatei.", 0},
        {"Zählerspalte, Prüflauf", "KT_BASE_DTAREF.XML", 1,
         "TSGBV init Keine DTA-Referenz für IK=669999998, IK fehlt in der Kostenträgerdatei.", 0},
        {"Zählerspalte, keine Referenz", "KT_BASE_DTAREF.XML", -1, "", 0},
        {"ohne Zählerspalte", "KT_BASE.XML", 5, "", 5},
    };
    // Each case loads a fresh store, so the Changed() check shows that no case wrote a counter,
    // refused or not.
    for (const Case& c : cases) {
        TSGBKTStore kt;
        kt.LoadKostentraeger(QStringLiteral(NORVEX_FIXTURES_DIR "/kt/") + QString::fromLatin1(c.baseFile));
        ASSERT_FALSE(kt.Kostentraeger().locate(QStringLiteral("K_IK"), {missing})) << c.label;
        TSgbv s(&kt);
        auto init = [&] {
            s.Init(QStringLiteral("10"), kOwnIK, master.path(), work.path(), 2, false, c.transferNo, 1, QString(),
                   missing, 0);
        };
        if (*c.error)
            EXPECT_EQ(errorOf(init), c.error) << c.label;
        else
            EXPECT_NO_THROW(init()) << c.label;
        // Without a DTAREF column the given transfer number (5) becomes the reference; with the
        // column and a failing or skipped draw it stays 0.
        EXPECT_EQ(s.Referenz, c.reference) << c.label;
        EXPECT_FALSE(kt.Changed()) << c.label;
    }
}

// SetHandle refuses a name with a path part and can be set only once; the handle becomes the base
// file name in the work directory.
TEST_F(SgbvInit, SaveToFileWritesLatin1WithCrLfAndTheLog)
{
    const QString dir = QStringLiteral(NORVEX_FIXTURES_DIR "/kt/");
    TSGBKTStore kt;
    kt.LoadKostentraeger(dir + QStringLiteral("KT_BASE.XML"));
    kt.LoadZuordnung(dir + QStringLiteral("KT_ZUORDN.XML"));
    kt.LoadAnschriften(dir + QStringLiteral("KT_ANSCHRIFT.XML"));
    TSgbv s(&kt);
    init(s);
    EXPECT_EQ(errorOf([&] { s.SetHandle(QStringLiteral("../raus")); }),
              "TSGBV.SetHandle: ungültiger Dateiname '../raus'");
    s.SetHandle(QStringLiteral("109876543_20141105_143207000"));
    EXPECT_EQ(errorOf([&] { s.SetHandle(QStringLiteral("x")); }), "TSGBV.SetHandle Handle bereits gesetzt.");

    // Without an invoice there is no cover sheet, and nothing is written.
    EXPECT_EQ(errorOf([&] { s.SaveToFile(); }), "GetBegleitzettel: keine Rechnung vorhanden.");
    // The failed save above must not have created the data file.
    const QString path = work.filePath(QStringLiteral("109876543_20141105_143207000"));
    EXPECT_FALSE(QFile::exists(path));

    auto invoice = std::make_unique<TRechnung>();
    invoice->IKKT = QStringLiteral("101000017");
    s.Rechnungen.push_back(std::move(invoice));
    // Log lines are written with a five-digit running number from 00000 and a space; the second
    // entry starts with its own space, hence two spaces after 00001.
    s.Protokoll << QStringLiteral("Rechnung R1 Brutto=100 ZuZa=0 ") << QStringLiteral(" Fall Müller Brutto=100 ZuZa=0");
    s.AddSegment(QStringLiteral("NAD+Müller+Straße'"));
    s.AddSegment(QStringLiteral("UNZ+000000+00000'"));
    s.SaveToFile();

    // Segments are written one per line with CRLF, 'ü' and 'ß' as single Latin-1 bytes; the .LOG
    // holds the protocol followed by the same segments.
    EXPECT_EQ(fileBytes(path), QByteArray("NAD+M\xFCller+Stra\xDF" "e'\r\nUNZ+000000+00000'\r\n"));
    EXPECT_EQ(fileBytes(path + ".LOG"),
              QByteArray("00000 Rechnung R1 Brutto=100 ZuZa=0 \r\n00001  Fall M\xFCller Brutto=100 ZuZa=0\r\n"
                         "NAD+M\xFCller+Stra\xDF" "e'\r\nUNZ+000000+00000'\r\n"));
    EXPECT_EQ(fileBytes(path + ".BGL"), s.GetBegleitzettel().toLatin1());
    EXPECT_TRUE(fileBytes(path + ".BGL").contains("Begleitzettel"));

    // A character outside ISO 8859-1 is refused; the files written before stay.
    s.AddSegment(QStringLiteral("TXT+5 €'"));
    EXPECT_THROW(s.SaveToFile(), Error);
    EXPECT_EQ(fileBytes(path), QByteArray("NAD+M\xFCller+Stra\xDF" "e'\r\nUNZ+000000+00000'\r\n"));
}

} // namespace
} // namespace norvex
