/*
 * Tests the transfer order that announces one data file to a data recipient. Init checks the
 * sender and recipient identifiers, the procedure flag and the two folders. It then takes the next
 * number from a caller's counter and derives the transfer name, the handle and the recipient's
 * name and e-mail from the cost-bearer store. SetDatei measures the data file named after the
 * handle and copies it. WriteAuftrag lays out the fixed 348-character order record and a token log
 * from the fields set so far. ReadRecord reads such a record back by position, and PutToken is the
 * single-field writer under the record.
 */
#include "core/Error.h"
#include "sgb/SGBAuftrag.h"
#include "kt/SGBKTStore.h"
#include "support/KtFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <tuple>

namespace norvex {
namespace {

using norvex::testing::fileBytes;

using testing::errorOf;

// Own IK, passed as both the sender owner and the physical sender.
const QString kOwn = QStringLiteral("310845672");
// Logical recipient; Init resolves its name from the store, and the handle starts with it.
const QString kLog = QStringLiteral("661000010");  // "DAS Fiktiv Nord"
// Physical recipient; Init takes the recipient e-mail from the store for this IK.
const QString kPhys = QStringLiteral("663000011"); // e-mail daten@rz-eins.example
class SGBAuftragTest : public ::testing::Test {
protected:
    // Fills the store before any order is built, and creates both folders because Init refuses an
    // in or out path that does not exist.
    void SetUp() override
    {
        testing::loadKtFixture(kt);
        QDir(dir.path()).mkdir(QStringLiteral("temp"));
        QDir(dir.path()).mkdir(QStringLiteral("export"));
    }
    QString in() const { return dir.filePath(QStringLiteral("temp")); }
    QString out() const { return dir.filePath(QStringLiteral("export")); }
    // Procedure 2 gives transfer names starting with "E" and procedure 1 gives "T". The counter is
    // taken by reference because Init advances it.
    void init(TSGBAuftrag& a, int& counter, int procedure = 2)
    {
        a.Init(kOwn, kOwn, kLog, kPhys, procedure, in(), out(), counter, false);
    }
    // A data file of `size` bytes named after the order's handle.
    QString dataFile(const TSGBAuftrag& a, int size)
    {
        // SetDatei refuses a file whose name is not the handle, so the data file is created under
        // that name in the input folder.
        const QString path = QDir(in()).filePath(a.Handle);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Writes `size` bytes so the test can check the measured original and transferred sizes.
        f.write(QByteArray(size, 'x'));
        return path;
    }

    QTemporaryDir dir;
    TSGBKTStore kt;
};

// Each case breaks one argument and keeps the earlier ones valid, so the expected message shows
// which check Init runs first. Trailing blanks are part of the messages: the two recipient-owner
// cases differ only in one blank.
TEST_F(SGBAuftragTest, InitRefusesInItsOrder)
{
    // Never created, so Init's check of the input or output path fails on it.
    const QString missing = dir.filePath(QStringLiteral("fehlt"));
    struct Case {
        QString abs, absPhys, empf, empfPhys;
        int procedure;
        QString inPath, outPath;
        const char* message;
    } cases[] = {
        {"31084567", kOwn, kLog, kPhys, 2, in(), out(), "TSGBAuftrag Init absEignerIK "},
        {kOwn, "31084567a", kLog, kPhys, 2, in(), out(), "TSGBAuftrag Init absPhysIK "},
        {kOwn, kOwn, "66100001", kPhys, 2, in(), out(), "TSGBAuftrag Init EmpfEignerIK "},
        {kOwn, kOwn, "66100001X", kPhys, 2, in(), out(), "TSGBAuftrag Init EmpfEignerIK  "},
        {kOwn, kOwn, kLog, "", 2, in(), out(), "TSGBAuftrag Init EmpfPhys "},
        {kOwn, kOwn, kLog, kPhys, 2, missing, out(), "TSGBAuftrag Init InPath "},
        {kOwn, kOwn, kLog, kPhys, 2, in(), missing, "TSGBAuftrag Init OutPath "},
        {kOwn, kOwn, kLog, kPhys, 3, in(), out(), "TSGBAuftrag Init Testindikator unbekannt"},
    };
    for (const Case& c : cases) {
        TSGBAuftrag a(&kt);
        int counter = 5;
        EXPECT_EQ(errorOf([&] { a.Init(c.abs, c.absPhys, c.empf, c.empfPhys, c.procedure, c.inPath, c.outPath,
                                       counter, false); }),
                  c.message);
        // A refused Init leaves the caller's counter untouched and the order uninitialised.
        EXPECT_EQ(counter, 5) << c.message;
        EXPECT_FALSE(a.Initialisiert);
    }
    // The physical recipient's e-mail look-up runs with the raise flag on.
    TSGBAuftrag a(&kt);
    int counter = 1;
    // An IK other than kPhys as physical recipient makes Init throw Error instead of returning
    // empty recipient data.
    EXPECT_THROW(a.Init(kOwn, kOwn, kLog, QStringLiteral("664000013"), 2, in(), out(), counter, false), Error);
}

TEST_F(SGBAuftragTest, TransferNumbersAndNames)
{
    // The counter 998 is advanced to 999 and written as four digits after "ESOL". The second order
    // below shows that 999 wraps to 1.
    int counter = 998;
    TSGBAuftrag a(&kt);
    init(a, counter);
    EXPECT_EQ(counter, 999);
    EXPECT_EQ(a.Transfernummer, 999);
    EXPECT_EQ(a.Transfer, QStringLiteral("ESOL0999"));
    EXPECT_EQ(a.EmpfName, QStringLiteral("DAS Fiktiv Nord"));
    EXPECT_EQ(a.EmpfEmail, QStringLiteral("daten@rz-eins.example"));
    // Handle: the logical recipient IK, then an 8-digit and a 9-digit group separated by
    // underscores.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^661000010_\\d{8}_\\d{9}$")).match(a.Handle).hasMatch())
        << qPrintable(a.Handle);

    TSGBAuftrag b(&kt);
    // Procedure 1 with the counter at 999 gives 1, "TSOL0001" and procedure letter "T".
    init(b, counter, 1);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(b.Transfer, QStringLiteral("TSOL0001"));
    EXPECT_EQ(b.Verfahren, QStringLiteral("T"));
}

TEST_F(SGBAuftragTest, SetDateiMeasuresAndCopies)
{
    TSGBAuftrag a(&kt);
    // SetDatei refuses to run before Init.
    EXPECT_EQ(errorOf([&] { a.SetDatei(QStringLiteral("x"), QStringLiteral("SL084567S03")); }),
              "TSGBAuftrag nicht initialisiert ");
    int counter = 7;
    init(a, counter);
    EXPECT_EQ(errorOf([&] { a.SetDatei(QDir(in()).filePath(QStringLiteral("anders")), QStringLiteral("x")); }),
              "TSGBAuftrag Dateiname und Handle passen nicht zusammen.");
    EXPECT_EQ(errorOf([&] { a.SetDatei(QDir(in()).filePath(a.Handle), QStringLiteral("x")); }),
              "TSGBAuftrag Datei existiert nicht.");

    const QString path = dataFile(a, 1234);
    // Two seconds earlier, because the stored creation time is cut to whole seconds.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    a.SetDatei(path, QStringLiteral("SL84567S3"));
    EXPECT_EQ(a.DateigroesseOrig, 1234);
    EXPECT_EQ(a.DateigroesseTransf, 1234);
    EXPECT_EQ(fileBytes(a.EncPfad), fileBytes(path));
    // The file name is right-justified to 11 characters: the 9-character "SL84567S3" gets two
    // leading blanks.
    EXPECT_EQ(a.Dateiname, QStringLiteral("  SL84567S3"));
    const QDateTime parsed = QDateTime::fromString(a.Datumerstellung, QStringLiteral("yyyyMMddHHmmss"));
    ASSERT_TRUE(parsed.isValid()) << qPrintable(a.Datumerstellung);
    // The string carries no zone, so it is read back as UTC to compare with UTC clocks.
    const QDateTime created(parsed.date(), parsed.time(), Qt::UTC); // written in UTC
    EXPECT_GE(created, before) << qPrintable(a.Datumerstellung);
    EXPECT_LE(created, QDateTime::currentDateTimeUtc()) << qPrintable(a.Datumerstellung);
}

TEST_F(SGBAuftragTest, RecordIsExactly348CharactersAsLaidOut)
{
    int counter = 998;
    TSGBAuftrag a(&kt);
    init(a, counter);
    a.SetDatei(dataFile(a, 1234), QStringLiteral("SL084567S03"));
    // Both dates are fixed after SetDatei so the expected record is independent of the clock.
    a.Datumerstellung = QStringLiteral("20141105143207");
    a.DatumTXStart = QStringLiteral("201411051433");
    a.WriteAuftrag();

    // Worked layout: the counter 998 becomes 999 in "ESOL0" + "999". The 12-character DatumTXStart
    // gets "00" seconds. The 1234-byte size appears twice as 12 digits, and "I7" is the character
    // set for the default version.
    const QByteArray expected = QByteArray("500000") + "01" + "00000348" + "000" + "ESOL0" + "999" + "     "
        + "310845672      " + "310845672      " + "661000010      " + "663000011      " + "000000" + "000000"
        + "SL084567S03" + "20141105143207" + "20141105143300" + QByteArray(14, '0') + QByteArray(14, '0')
        + "000000" + "0" + "000000001234" + "000000001234" + "I7" + "00" + "00" + "00" + "   " + "00000"
        + "00000000" + "0" + "00" + "00" + "000000000" + "000000" + QByteArray(28, ' ') + QByteArray(44, ' ')
        + QByteArray(30, ' ');
    ASSERT_EQ(expected.size(), 348);
    EXPECT_EQ(a.AufPfad, a.DatenPfad + QStringLiteral(".AUF"));
    const QByteArray written = fileBytes(a.AufPfad);
    EXPECT_EQ(written, expected);
    // Field positions in the log are 1-based, so position 241 is index 240.
    EXPECT_EQ(written.at(240), '0'); // position 241: "Fehler"

    // Log lines end in "\r\n"; splitting on '\n' leaves the '\r' on each line.
    const QList<QByteArray> log = fileBytes(a.AufPfad + QStringLiteral(".LOG")).split('\n');
    EXPECT_EQ(log.first(), QByteArray("001 Identifikator                  *500000*\r"));
    EXPECT_TRUE(fileBytes(a.AufPfad + QStringLiteral(".LOG"))
                    .contains("232 VersandDelay                   *0000000000*\r\n241 Fehler"));
}

// From message version 21 on the order says ISO 8859-1 ("I1"), the
// character set of the data file, and leaves the status blank as the
// billing system delivers it; before, "I7" and "0" as always.
TEST_F(SGBAuftragTest, CharacterSetAndStatusFollowTheVersion)
{
    // Versions 10 and 20 keep the old fields and 21 and 22 the new ones, so the switch is checked
    // on both sides.
    for (const auto& [version, zeichensatz, status] :
         {std::tuple{"10", "I7", "0"}, std::tuple{"20", "I7", "0"}, std::tuple{"21", "I1", " "},
          std::tuple{"22", "I1", " "}}) {
        int counter = 1;
        TSGBAuftrag a(&kt);
        a.SetVersion(QString::fromLatin1(version));
        init(a, counter);
        a.SetDatei(dataFile(a, 10), QStringLiteral("SL084567S03"));
        a.WriteAuftrag();
        const QByteArray record = fileBytes(a.AufPfad);
        ASSERT_EQ(record.size(), 348) << version;
        // Index 202 is position 203, the character-set field; index 226 is position 227, the
        // status.
        EXPECT_EQ(record.mid(202, 2), QByteArray(zeichensatz)) << version;
        EXPECT_EQ(record.mid(226, 1), QByteArray(status)) << version;
        EXPECT_EQ(record.mid(227, 19), QByteArray(19, '0')) << version; // 228 to 246 stay zeros
    }
}

TEST_F(SGBAuftragTest, ReadRecordTakesTheFieldsTheWriterPlaced)
{
    // The counter at 6 gives transfer number 7.
    int counter = 6;
    TSGBAuftrag a(&kt);
    init(a, counter);
    a.SetDatei(dataFile(a, 10), QStringLiteral("SL084567S03"));
    a.Datumerstellung = QStringLiteral("20141105143207");
    a.WriteAuftrag();

    const TAuftragKopf kopf = TSGBAuftrag::ReadRecord(fileBytes(a.AufPfad));
    EXPECT_EQ(kopf.Transfer, QStringLiteral("ESOL0007"));
    EXPECT_EQ(kopf.AbsEignerIK, QStringLiteral("310845672"));
    EXPECT_EQ(kopf.EmpfPhysIK, QStringLiteral("663000011"));
    EXPECT_EQ(kopf.Datumerstellung, QStringLiteral("20141105143207"));

    // A record with no blank and a double quote before the fields (another
    // writer's) is read by position all the same, and a short one reads as
    // far as it goes.
    QByteArray foreign = fileBytes(a.AufPfad);
    // Replacing every blank means trimming cannot recover the fields, so the values must come from
    // fixed offsets.
    foreign.replace(' ', '_');
    // Index 17 lies in the zero field before the transfer name, so a quote there changes no field
    // read afterwards.
    foreign[17] = '"';
    const TAuftragKopf other = TSGBAuftrag::ReadRecord(foreign);
    EXPECT_EQ(other.Transfer, QStringLiteral("ESOL0007"));
    // By position, the 15-character IK field keeps its padding, now underscores.
    EXPECT_EQ(other.AbsEignerIK, QStringLiteral("310845672______"));
    EXPECT_EQ(other.Datumerstellung, QStringLiteral("20141105143207"));
    // The sender IK starts at index 32, so 40 bytes hold only its first 8 digits, and the later
    // creation date reads as empty.
    const TAuftragKopf shortOne = TSGBAuftrag::ReadRecord(foreign.left(40));
    EXPECT_EQ(shortOne.Transfer, QStringLiteral("ESOL0007"));
    EXPECT_EQ(shortOne.AbsEignerIK, QStringLiteral("31084567"));
    EXPECT_EQ(shortOne.Datumerstellung, QString());
}

TEST_F(SGBAuftragTest, PutTokenRefusesWrongLengths)
{
    TSGBAuftrag a(&kt);
    // Ten characters, shorter than a full record.
    QString record(10, QLatin1Char(' '));
    // The value length must equal the declared length; 3 against 4 is refused, with the field name
    // appended.
    EXPECT_EQ(errorOf([&] { a.PutToken(record, 1, QStringLiteral("123"), QStringLiteral("Feld"), 4); }),
              "TSGBAuftrag Tokenlänge stimmt nicht.Feld");
    // Position 9 plus 5 characters runs past the 10-character record and is refused.
    EXPECT_EQ(errorOf([&] { a.PutToken(record, 9, QStringLiteral("12345"), QStringLiteral("Feld"), 5); }),
              "TSGBAuftrag wird zu lang bei Feld");
    a.PutToken(record, 2, QStringLiteral("ab"), QStringLiteral("Feld"), 2);
    // A write that fits puts "ab" at 1-based position 2 and leaves the record widened to 348
    // characters.
    EXPECT_EQ(record, QStringLiteral(" ab").leftJustified(348));
    // Each written token adds a log line with its 3-digit position, the padded field name and the
    // value between asterisks.
    EXPECT_EQ(a.TokenLog, QStringLiteral("002 Feld                           *ab*\r\n"));
}

} // namespace
} // namespace norvex
