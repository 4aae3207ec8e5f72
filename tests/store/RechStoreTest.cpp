/*
 * Tests the invoice archive store TRechStore against real directories in a temporary program
 * directory. Each test gets an import basket, an archive directory and an input basket, and the
 * store is configured on them with a callback that records every notification as a Note. Tests
 * then check rows, file bytes and the recorded notes. Store files are written as DATAPACKET XML
 * through archivePacket, invoice tables come from invoiceWith, and disk failures are injected
 * through setWriteFailureHook, which TearDown clears. The groups cover archiving by copy and by
 * move, the rule that deleting a row returns its invoice to the import basket, look-ups, cleaning
 * and listing the archive directory, deletion by age under a view filter, and loading and saving.
 */
#include "store/RechStore.h"

#include "core/AtomicFile.h"
#include "core/DataPacket.h"
#include "core/Dates.h"
#include "core/Error.h"
#include "core/Notification.h"
#include "core/Table.h"
#include "sgb/InvoiceDocument.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

namespace norvex {
namespace {

using norvex::testing::putFile;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using norvex::testing::errorMessage;

// Fixture invoice whose values the first test expects: number R2014-0815, date 05.11.2014 and
// gross amount 59.60. The path is joined at compile time from the NORVEX_FIXTURES_DIR macro.
const QString kExample = QStringLiteral(NORVEX_FIXTURES_DIR "/invoices/invoice-example.xml");

// One recorded notification: its action, its number argument and its text. Equality over all three
// lets ElementsAre compare whole sequences of notes.
struct Note {
    QString action;
    qint64 number = 0;
    QString text;
    bool operator==(const Note& o) const
    {
        return action == o.action && number == o.number && text == o.text;
    }
};

// Lets gtest print a Note readably in failure messages. It is found by argument-dependent lookup
// because it sits in the same namespace as Note.
void PrintTo(const Note& n, std::ostream* os)
{
    *os << '{' << n.action.toStdString() << ", " << n.number << ", " << n.text.toStdString() << '}';
}

// Builds the note a progress step is expected to produce. The action is ProgressNoLog, and
// position and total are packed into the single number through notify::packProgress, so tests
// compare the packed value.
Note progress(qint64 position, qint64 total, const QString& text)
{
    return {notify::ProgressNoLog, notify::packProgress(position, total), text};
}

// A file that cannot be opened yields the marker <fehlt>. A missing file therefore differs from
// any real content, and tests assert absence by comparing with that marker.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<fehlt>");
    return f.readAll();
}
// ASSERT inside a void helper only returns from the helper, so a failure here is recorded but the
// calling test goes on.
void setModified(const QString& path, const QDateTime& when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// Lists plain files sorted by name, case-sensitively, so expected lists must follow that order:
// Rechnung2.XML comes before notiz.txt because uppercase sorts first.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// An invoice dataset with the three values the archive takes from it.
std::unique_ptr<Table> invoiceWith(const QString& number, const QDate& date, double brutto)
{
    // Fills exactly one record. Net is gross minus 10, so 70 gross gives 60 net, which lets tests
    // see that the store keeps the gross value.
    std::unique_ptr<Table> inv = invoice::create();
    inv->append();
    inv->setValue(QStringLiteral("SaRechNr"), number);
    inv->setValue(QStringLiteral("RechDatum"), date);
    inv->setValue(QStringLiteral("RBetragBrutto"), brutto);
    inv->setValue(QStringLiteral("RBetragNetto"), brutto - 10);
    inv->post();
    return inv;
}

// "Rechnungen.xml" with the store's columns and the optional R_STATUS; each
// row is the attribute text of one ROW.
QByteArray archivePacket(const QStringList& rows)
{
    // Every packet declares all seven columns, so a store loaded from it has the full schema,
    // R_STATUS included.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                     "<FIELD attrname=\"R_ID\" fieldtype=\"i4\"/>"
                     "<FIELD attrname=\"R_NUMMER\" fieldtype=\"string\" WIDTH=\"14\"/>"
                     "<FIELD attrname=\"R_DATUM\" fieldtype=\"date\"/>"
                     "<FIELD attrname=\"R_BETRAG\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>"
                     "<FIELD attrname=\"R_FILENAME\" fieldtype=\"string\" WIDTH=\"255\"/>"
                     "<FIELD attrname=\"R_HANDLE\" fieldtype=\"string\" WIDTH=\"40\"/>"
                     "<FIELD attrname=\"R_STATUS\" fieldtype=\"string\" WIDTH=\"10\"/>"
                     "</FIELDS><PARAMS/></METADATA><ROWDATA>";
    // Each row string is inserted verbatim as attributes, so a row may leave columns out, as the
    // tests do with R_DATUM and R_BETRAG.
    for (const QString& row : rows)
        xml += "<ROW " + row.toUtf8() + "/>";
    return xml + "</ROWDATA></DATAPACKET>\n";
}

// A program directory in a temporary directory: incoming basket, archive,
// input basket and the store file; the store configured on it, recording
// every notification.
class RechStoreTest : public ::testing::Test {
protected:
    // The three subdirectories are created before Configure so the store's paths exist. The
    // callback checks that the sender is this store, appends a Note and then runs onNote, so a
    // test can inspect disk and rows at the moment a notification fires.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* sub : {"import", "ArchivR", "eingabe"})
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(QString::fromLatin1(sub)));
        store.Configure(incoming(), archive(), [this](const void* sender, const QString& action, qint64 number,
                                                      const QString& text) {
            EXPECT_EQ(sender, &store);
            notes.push_back({action, number, text});
            if (onNote)
                onNote();
        });
    }
    // Clears any write-failure hook so a failing disk set by one test never reaches the next, even
    // when that test stops early on a failed ASSERT.
    void TearDown() override { setWriteFailureHook({}); }

    QString incoming() const { return m_dir.filePath(QStringLiteral("import")); }
    QString archive() const { return m_dir.filePath(QStringLiteral("ArchivR")); }
    QString eingabe() const { return m_dir.filePath(QStringLiteral("eingabe")); }
    QString storeFile() const { return m_dir.filePath(QStringLiteral("Rechnungen.xml")); }
    // Joins directory and name and normalises the result, so paths compare as plain strings in the
    // write-failure hooks and in expected messages.
    static QString in(const QString& dir, const QString& name) { return QDir::cleanPath(dir + QLatin1Char('/') + name); }

    // Archives a file of the input basket by hand (number, date, amount).
    void archiveByHand(const QString& name, const QString& number, const QDate& date, const QByteArray& bytes)
    {
        putFile(in(eingabe(), name), bytes);
        // Always archives with amount 12.5, the value the tests of hand-archived rows check.
        store.ArchiveExternalFile(in(eingabe(), name), number, 12.5, dates::fromDate(date));
    }

    // Makes the row with this R_ID current.
    void gotoId(qint64 id)
    {
        // locate moves the current row to the match. ASSERT returns from gotoId only, so on
        // failure the id is reported and the caller continues on whatever row is current.
        ASSERT_TRUE(store.Rechnungen().locate(TRechStore::kId, {id})) << id;
    }

    // Removed with its contents when the fixture is destroyed, so every test starts from empty
    // directories.
    QTemporaryDir m_dir;
    TRechStore store;
    std::vector<Note> notes;
    // Optional hook run after each note is recorded; empty unless a test sets it.
    std::function<void()> onNote;
};

// ---------------------------------------------------------------- archiving

TEST_F(RechStoreTest, ArchiveInvoiceTakesTheLoadedInvoiceAndCopiesItsFile)
{
    // Ids 3, 12 and 7 are out of order. LastId must be the maximum, 12, not the last row's 7, and
    // the next archived invoice gets 13.
    putFile(storeFile(), archivePacket({QStringLiteral("R_ID=\"3\" R_NUMMER=\"A\" R_FILENAME=\"a.xml\""),
                                        QStringLiteral("R_ID=\"12\" R_NUMMER=\"B\" R_FILENAME=\"b.xml\""),
                                        QStringLiteral("R_ID=\"7\" R_NUMMER=\"C\" R_FILENAME=\"c.xml\"")}));
    store.Load(storeFile());
    EXPECT_EQ(store.LastId(), 12);

    const QString source = in(incoming(), QStringLiteral("RE1.xml"));
    // The fixture is copied into the import basket so the archive copy can be compared byte for
    // byte with it.
    ASSERT_TRUE(QFile::copy(kExample, source));
    const std::unique_ptr<Table> inv = invoice::load(source);
    const QString handle = QStringLiteral("109876543_20141105_143207000");
    store.ArchiveInvoice(*inv, source, handle);

    const Table& t = store.Rechnungen();
    const RecordRef row = t.current();
    EXPECT_EQ(row.asInt(TRechStore::kId), 13);
    EXPECT_EQ(row.text(TRechStore::kNummer), QStringLiteral("R2014-0815"));
    // The date column reads back as text in dd.mm.yyyy form.
    EXPECT_EQ(row.text(TRechStore::kDatum), QStringLiteral("05.11.2014"));
    EXPECT_DOUBLE_EQ(row.asFloat(TRechStore::kBetrag), 59.60); // gross
    // Only the bare file name is stored, not the import path.
    EXPECT_EQ(row.text(TRechStore::kFileName), QStringLiteral("RE1.xml"));
    EXPECT_EQ(row.text(TRechStore::kHandle), handle);
    EXPECT_EQ(bytesOf(in(archive(), QStringLiteral("RE1.xml"))), bytesOf(kExample));
    EXPECT_TRUE(QFile::exists(source)) << "the caller deletes the invoice file";
    // Archiving sends exactly two notes, Insert then Bearbeitet, both with the new id and the file
    // name.
    EXPECT_THAT(notes, ElementsAre(Note{notify::Insert, 13, QStringLiteral("RE1.xml")},
                                   Note{notify::Bearbeitet, 13, QStringLiteral("RE1.xml")}));

    // A bare file name is taken from the incoming basket.
    putFile(in(incoming(), QStringLiteral("RE2.xml")), "zwei");
    // A bare name instead of a path is resolved in the import basket, and the id continues at 14.
    store.ArchiveInvoice(*invoiceWith(QStringLiteral("R-2"), QDate(2024, 3, 1), 20), QStringLiteral("RE2.xml"),
                         handle);
    EXPECT_EQ(bytesOf(in(archive(), QStringLiteral("RE2.xml"))), QByteArray("zwei"));
    EXPECT_EQ(store.LastId(), 14);

    // Saved and loaded again: the same rows, R_STATUS kept, and the last id.
    ASSERT_TRUE(store.Save());
    TRechStore again;
    again.Load(storeFile());
    // An empty string from diffTables means both tables hold the same rows and values.
    EXPECT_EQ(norvex::testing::diffTables(store.Rechnungen(), again.Rechnungen()), "");
    EXPECT_EQ(again.LastId(), 14);
    // All seven declared columns survive the save and reload.
    EXPECT_EQ(again.Rechnungen().schema().count(), 7);
}

TEST_F(RechStoreTest, AddArchivedInvoiceAddsTheRowOnly)
{
    // The file already lies in the archive: AddArchivedInvoice only records a row, copies nothing
    // and sends no note.
    putFile(in(archive(), QStringLiteral("RE7.xml")), "sieben");
    const auto inv = invoiceWith(QStringLiteral("R-7"), QDate(2024, 5, 2), 70);
    store.AddArchivedInvoice(*inv, QStringLiteral("RE7.xml"), QString());

    const RecordRef row = store.Rechnungen().current();
    EXPECT_EQ(row.asInt(TRechStore::kId), 1);
    EXPECT_EQ(row.text(TRechStore::kNummer), QStringLiteral("R-7"));
    EXPECT_DOUBLE_EQ(row.asFloat(TRechStore::kBetrag), 70.0);
    EXPECT_EQ(row.text(TRechStore::kHandle), QString());
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(filesIn(archive()), QStringList{QStringLiteral("RE7.xml")});
    EXPECT_TRUE(filesIn(incoming()).isEmpty());

    // A second row with the same invoice number is refused whatever the file name. The expected
    // message ends in a space.
    EXPECT_EQ(errorMessage([&] { store.AddArchivedInvoice(*inv, QStringLiteral("RE8.xml"), QString()); }),
              QStringLiteral("TRechStore Rechnung bereits vorhanden "));
    const auto other = invoiceWith(QStringLiteral("R-8"), QDate(2024, 5, 2), 80);
    // A name with a path component is refused before any row is added, so the row count stays 1
    // after both failures.
    EXPECT_THAT(errorMessage([&] { store.AddArchivedInvoice(*other, QStringLiteral("../RE8.xml"), QString()); })
                    .toStdString(),
                HasSubstr("ungültiger Dateiname"));
    EXPECT_EQ(store.Rechnungen().totalRowCount(), 1);
}

TEST_F(RechStoreTest, ArchivingRefusesBeforeAnyFileIsCopied)
{
    // Archived already: number "R-1" in "RE1.xml".
    archiveByHand(QStringLiteral("RE1.xml"), QStringLiteral("R-1"), QDate(2024, 1, 10), "alt");

    // Each case runs once through ArchiveInvoice from the import basket and once through
    // ArchiveExternalFile from the input basket. Each must leave archive, rows, id counter, notes
    // and source file as they were.
    struct Case {
        const char* label;
        QString number;
        QString name;
        bool diskRefuses;
        QString message; // "%src" and "%dst" stand for the source and target paths
    };
    const QString copyFailed = QStringLiteral("Datei %src konnte nicht nach %dst kopiert werden");
    // Refusal reasons in turn: a number already archived, an archive file of the same name
    // (matched regardless of case), and the copy itself failing through the hook.
    const Case cases[] = {
        {"invoice number already archived", QStringLiteral("R-1"), QStringLiteral("RE9.xml"), false,
         QStringLiteral("TRechStore Rechnung bereits vorhanden ")},
        {"older archive file of the same name is kept", QStringLiteral("R-2"), QStringLiteral("RE1.xml"), false,
         QStringLiteral("TRechStore Datei bereits archiviert RE1.xml")},
        {"same name in other case is kept too", QStringLiteral("R-2"), QStringLiteral("re1.XML"), false,
         QStringLiteral("TRechStore Datei bereits archiviert re1.XML")},
        {"copy into the archive fails", QStringLiteral("R-2"), QStringLiteral("RE2.xml"), true, copyFailed},
    };
    for (const Case& c : cases) {
        for (const bool byHand : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (byHand ? " / ArchiveExternalFile" : " / ArchiveInvoice"));
            const QString source = in(byHand ? eingabe() : incoming(), c.name);
            putFile(source, "neu");
            const QString target = in(archive(), c.name);
            // Refuses writes only to the target path, and only in the disk case. The lambda
            // captures c and target by reference, and both outlive the call.
            setWriteFailureHook([&](const QString& path) { return c.diskRefuses && path == target; });
            notes.clear();

            const QString message = errorMessage([&] {
                if (byHand)
                    store.ArchiveExternalFile(source, c.number, 1.0, dates::fromDate(QDate(2024, 2, 1)));
                else
                    store.ArchiveInvoice(*invoiceWith(c.number, QDate(2024, 2, 1), 1.0), source, QString());
            });
            // The expected message has its placeholders filled with the actual source and target
            // paths.
            EXPECT_EQ(message, QString(c.message).replace(QLatin1String("%src"), source)
                                   .replace(QLatin1String("%dst"), target));
            // Only the older RE1.xml with its original bytes remains, so no partial copy is left,
            // and LastId stays 1.
            EXPECT_EQ(filesIn(archive()), QStringList{QStringLiteral("RE1.xml")});
            EXPECT_EQ(bytesOf(in(archive(), QStringLiteral("RE1.xml"))), QByteArray("alt"));
            EXPECT_EQ(store.Rechnungen().totalRowCount(), 1);
            EXPECT_EQ(store.LastId(), 1);
            EXPECT_TRUE(notes.empty());
            EXPECT_EQ(bytesOf(source), QByteArray("neu")) << "the invoice file stays where it was";
            // Cleared within the loop so the next case writes normally. The source is removed so
            // the next run writes it afresh.
            setWriteFailureHook({});
            QFile::remove(source);
        }
    }
}

TEST_F(RechStoreTest, ArchiveExternalFileAddsARowWithoutHandleOrNotification)
{
    // Hand-archived rows get no handle and send no notification, unlike ArchiveInvoice.
    archiveByHand(QStringLiteral("Hand.xml"), QStringLiteral("H-1"), QDate(2024, 4, 30), "von Hand");
    const RecordRef row = store.Rechnungen().current();
    EXPECT_EQ(row.asInt(TRechStore::kId), 1);
    EXPECT_EQ(row.text(TRechStore::kNummer), QStringLiteral("H-1"));
    EXPECT_EQ(row.text(TRechStore::kDatum), QStringLiteral("30.04.2024"));
    EXPECT_DOUBLE_EQ(row.asFloat(TRechStore::kBetrag), 12.5);
    EXPECT_EQ(row.text(TRechStore::kFileName), QStringLiteral("Hand.xml"));
    EXPECT_EQ(row.text(TRechStore::kHandle), QString());
    EXPECT_EQ(bytesOf(in(archive(), QStringLiteral("Hand.xml"))), QByteArray("von Hand"));
    EXPECT_TRUE(notes.empty());
}

// ---------------------------------------------------------------- the deletion rule

TEST_F(RechStoreTest, DeletingARowPutsItsInvoiceBackIntoTheIncomingBasketAfterOffen)
{
    archiveByHand(QStringLiteral("RE5.xml"), QStringLiteral("R-5"), QDate(2024, 1, 5), "fünf");
    archiveByHand(QStringLiteral("RE6.xml"), QStringLiteral("R-6"), QDate(2024, 1, 6), "sechs");
    const QString returned = in(incoming(), QStringLiteral("RE5.xml"));
    bool fileThereAtOffen = true;
    bool rowThereAtOffen = false;
    // Runs at the Offen note. It records whether the file is already back in the import basket and
    // whether the row still exists at that moment.
    onNote = [&] {
        fileThereAtOffen = QFile::exists(returned);
        rowThereAtOffen = store.IsArchivedFile(QStringLiteral("RE5.xml"));
    };

    // Row 1 is RE5.xml. Removing it through the table alone sets off the deletion rule.
    gotoId(1);
    store.Rechnungen().remove();

    EXPECT_THAT(notes, ElementsAre(Note{notify::Offen, 1, QStringLiteral("RE5.xml")}));
    // At the Offen note the file is not yet back and the row still exists. So the note comes
    // first, then the copy back, then the removal of the row.
    EXPECT_FALSE(fileThereAtOffen);
    EXPECT_TRUE(rowThereAtOffen);
    EXPECT_EQ(bytesOf(returned), QByteArray("fünf"));
    EXPECT_EQ(bytesOf(in(archive(), QStringLiteral("RE5.xml"))), QByteArray("fünf")) << "the archived file stays";
    EXPECT_FALSE(store.IsArchivedFile(QStringLiteral("RE5.xml")));
    EXPECT_EQ(store.Rechnungen().totalRowCount(), 1);
    // Only RE5.xml is returned; RE6.xml stays archived.
    EXPECT_EQ(filesIn(incoming()), QStringList{QStringLiteral("RE5.xml")});
}

TEST_F(RechStoreTest, DeletionRuleNeverOverwritesTheIncomingBasket)
{
    // Each case uses a fresh store on the shared directories with its own note list, and removes
    // the files it created at its end.
    struct Case {
        const char* label;
        QByteArray incomingBytes; // empty: no file of that name in the incoming basket
        bool archivedFileMissing;
        bool diskRefuses;
        bool deleted;
    };
    // A file with identical bytes already in the import basket counts as returned and the row
    // goes. Different bytes under that name refuse the deletion. A failing copy keeps the row. A
    // missing archive file lets the row go with nothing copied.
    const Case cases[] = {
        {"the same file is already in the incoming basket", "rechnung", false, false, true},
        {"another invoice of that name is in the incoming basket", "andere", false, false, false},
        {"the copy back fails: the row stays", "", false, true, false},
        {"the archived file is gone: the row goes, nothing to give back", "", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TRechStore s;
        std::vector<Note> seen;
        s.Configure(incoming(), archive(),
                    [&](const void*, const QString& a, qint64 n, const QString& t) { seen.push_back({a, n, t}); });
        putFile(in(eingabe(), QStringLiteral("RE3.xml")), "rechnung");
        s.ArchiveExternalFile(in(eingabe(), QStringLiteral("RE3.xml")), QStringLiteral("R-3"), 1, 0);
        if (c.archivedFileMissing)
            QFile::remove(in(archive(), QStringLiteral("RE3.xml")));
        const QString target = in(incoming(), QStringLiteral("RE3.xml"));
        if (!c.incomingBytes.isEmpty())
            putFile(target, c.incomingBytes);
        setWriteFailureHook([&](const QString& path) { return c.diskRefuses && path == target; });

        if (c.deleted) {
            // remove acts on the current row, the single row just archived with id 1.
            s.Rechnungen().remove();
            EXPECT_THAT(seen, ElementsAre(Note{notify::Offen, 1, QStringLiteral("RE3.xml")}));
            EXPECT_EQ(s.Rechnungen().totalRowCount(), 0);
        } else {
            // Both refusals report the same copy message, from the archive path to the import
            // path.
            EXPECT_EQ(errorMessage([&] { s.Rechnungen().remove(); }),
                      QStringLiteral("Datei %1 konnte nicht nach %2 kopiert werden")
                          .arg(in(archive(), QStringLiteral("RE3.xml")), target));
            // A name conflict is found before "offen"; a failing disk only
            // while copying, after it.
            EXPECT_EQ(seen.size(), c.diskRefuses ? 1u : 0u);
            EXPECT_TRUE(s.IsArchivedFile(QStringLiteral("RE3.xml")));
        }
        setWriteFailureHook({});
        // The import file must be unchanged: absent when none was put there, otherwise its
        // original bytes. A conflict therefore never overwrites it.
        EXPECT_EQ(bytesOf(target), c.incomingBytes.isEmpty() ? QByteArray("<fehlt>") : c.incomingBytes);
        QFile::remove(target);
        QFile::remove(in(archive(), QStringLiteral("RE3.xml")));
    }
}

TEST_F(RechStoreTest, DeletionRuleRefusesAFileNameThatLeavesItsDirectory)
{
    // The stored file name leads out of the archive directory, and a real file lies where that
    // name would reach.
    putFile(storeFile(), archivePacket({QStringLiteral("R_ID=\"1\" R_NUMMER=\"X\" R_FILENAME=\"../boese.xml\"")}));
    putFile(m_dir.filePath(QStringLiteral("boese.xml")), "liegt daneben");
    store.Load(storeFile());

    // Deletion refuses with the invalid-name message. It keeps the row, copies nothing and sends
    // no Offen note.
    EXPECT_THAT(errorMessage([&] { store.Rechnungen().remove(); }).toStdString(),
                HasSubstr("ungültiger Dateiname '../boese.xml'"));
    EXPECT_EQ(store.Rechnungen().totalRowCount(), 1);
    EXPECT_TRUE(filesIn(incoming()).isEmpty());
    EXPECT_TRUE(notes.empty());
}

TEST_F(RechStoreTest, ACorrectedInvoiceIsArchivedAgainUnderItsName)
{
    const QString source = in(incoming(), QStringLiteral("RE4.xml"));
    putFile(source, "erste Fassung");
    const auto inv = invoiceWith(QStringLiteral("R-4"), QDate(2024, 2, 4), 40);
    store.ArchiveInvoice(*inv, source, QStringLiteral("h1"));
    QFile::remove(source); // as the job does
    store.Rechnungen().remove(); // "Rechnung korrigieren": back into the incoming basket
    // The deletion rule put the first version back into the import basket.
    ASSERT_EQ(bytesOf(source), QByteArray("erste Fassung"));

    putFile(source, "korrigiert");
    // With its row gone, the same number can be archived again, and the archive file of that name
    // now has no row, so the corrected bytes replace it.
    store.ArchiveInvoice(*inv, source, QStringLiteral("h2"));
    EXPECT_EQ(bytesOf(in(archive(), QStringLiteral("RE4.xml"))), QByteArray("korrigiert"));
    EXPECT_EQ(store.Rechnungen().current().text(TRechStore::kHandle), QStringLiteral("h2"));
}

// Moving instead of copying: the same row and notes, the file renamed into
// the archive (an older orphan of its name replaced), kept times; a number
// already archived moves nothing. The rows saved afterwards name it.
TEST_F(RechStoreTest, ArchiveInvoiceByMoveRenamesTheFileIntoTheArchive)
{
    // An empty packet is loaded so the file saved later holds exactly the moved row.
    putFile(storeFile(), archivePacket({}));
    store.Load(storeFile());
    const QString source = in(incoming(), QStringLiteral("RE5.xml"));
    putFile(source, "fünf");
    // Taken before the move. The archive file must keep this modification time, as a rename does.
    const QDateTime written = QFileInfo(source).lastModified();
    // An orphan of the same name with no row, which the move replaces.
    putFile(in(archive(), QStringLiteral("RE5.xml")), "Waise ohne Zeile");
    const auto inv = invoiceWith(QStringLiteral("R-5"), QDate(2024, 2, 5), 50);

    store.ArchiveInvoice(*inv, source, QStringLiteral("h5"), TRechStore::FileTransfer::Move);

    EXPECT_FALSE(QFile::exists(source));
    const QString target = in(archive(), QStringLiteral("RE5.xml"));
    EXPECT_EQ(bytesOf(target), QByteArray("fünf"));
    EXPECT_EQ(QFileInfo(target).lastModified(), written);
    EXPECT_EQ(store.Rechnungen().current().text(TRechStore::kFileName), QStringLiteral("RE5.xml"));
    EXPECT_EQ(store.Rechnungen().current().text(TRechStore::kHandle), QStringLiteral("h5"));
    EXPECT_THAT(notes, ElementsAre(Note{notify::Insert, 1, QStringLiteral("RE5.xml")},
                                   Note{notify::Bearbeitet, 1, QStringLiteral("RE5.xml")}));

    const QString again = in(incoming(), QStringLiteral("RE6.xml"));
    putFile(again, "sechs");
    // R-5 is archived already, so the second move throws. The source stays in place and RE6.xml is
    // never created.
    EXPECT_THROW(store.ArchiveInvoice(*inv, again, QStringLiteral("h6"), TRechStore::FileTransfer::Move), Error);
    EXPECT_EQ(bytesOf(again), QByteArray("sechs"));
    EXPECT_FALSE(QFile::exists(in(archive(), QStringLiteral("RE6.xml"))));

    ASSERT_TRUE(store.Save());
    TRechStore loaded;
    loaded.Load(storeFile());
    ASSERT_EQ(loaded.Rechnungen().totalRowCount(), 1);
    // physicalRow reads storage order, independent of filter and current row.
    EXPECT_EQ(loaded.Rechnungen().physicalRow(0).text(TRechStore::kFileName), QStringLiteral("RE5.xml"));
}

// ---------------------------------------------------------------- look-ups

TEST_F(RechStoreTest, LookUpsSeeRowsHiddenByTheViewFilterAndIgnoreCaseOnlyForIsArchivedFile)
{
    archiveByHand(QStringLiteral("Rechnung1.XML"), QStringLiteral("R-1"), QDate(2024, 1, 1), "1");
    archiveByHand(QStringLiteral("Rechnung2.XML"), QStringLiteral("R-2"), QDate(2024, 1, 2), "2");
    Table& t = store.Rechnungen();
    // The filter leaves only R-2 visible, yet the look-ups must still find R-1.
    t.setFilterText(QStringLiteral("R_NUMMER = 'R-2'"));
    t.setFiltered(true);
    ASSERT_EQ(t.rowCount(), 1);
    // Remembered to check that the look-ups do not move the current row.
    const quint64 current = t.bookmark();

    EXPECT_EQ(errorMessage([&] { store.CheckNotArchived(QStringLiteral("R-1")); }),
              QStringLiteral("TRechStore Rechnung bereits vorhanden "));
    store.CheckNotArchived(QStringLiteral("r-1")); // numbers compare exactly: no exception

    // Names compare regardless of case but otherwise exactly, so the prefix Rechnung1.XM is not
    // archived.
    const std::pair<const char*, bool> names[] = {
        {"Rechnung1.XML", true}, {"rechnung1.xml", true}, {"RECHNUNG2.xml", true},
        {"Rechnung3.XML", false}, {"Rechnung1.XM", false},
    };
    for (const auto& [name, archived] : names)
        EXPECT_EQ(store.IsArchivedFile(QString::fromUtf8(name)), archived) << name;
    EXPECT_EQ(t.bookmark(), current);
}

// ---------------------------------------------------------------- archive directory

TEST_F(RechStoreTest, CleanupArchiveFilesDeletesFilesNoRowNamesExactly)
{
    archiveByHand(QStringLiteral("Rechnung2.XML"), QStringLiteral("R-2"), QDate(2024, 1, 2), "2");
    // A row "Rechnung1.XML" whose file lies as "rechnung1.xml".
    const auto inv = invoiceWith(QStringLiteral("R-1"), QDate(2024, 1, 1), 1);
    store.AddArchivedInvoice(*inv, QStringLiteral("Rechnung1.XML"), QString());
    // The row names Rechnung1.XML but the file lies as rechnung1.xml. Cleanup matches names
    // exactly, so this file counts as rowless and is deleted.
    putFile(in(archive(), QStringLiteral("rechnung1.xml")), "1");
    putFile(in(archive(), QStringLiteral("Waise.xml")), "ohne Zeile");
    // Not an XML file, so cleanup leaves it alone.
    putFile(in(archive(), QStringLiteral("notiz.txt")), "kein XML");
    notes.clear();

    // Two files are deleted, Waise.xml and rechnung1.xml. The expected notes visit the three XML
    // files in case-sensitive name order (R, then W, then r), with positions 0 to 2 over a total
    // of 2. A kept file is reported as bearbeiten, a deleted one as löschen OK.
    EXPECT_EQ(store.CleanupArchiveFiles(), 2);
    EXPECT_EQ(filesIn(archive()), (QStringList{QStringLiteral("Rechnung2.XML"), QStringLiteral("notiz.txt")}));
    EXPECT_THAT(notes, ElementsAre(progress(0, 2, QStringLiteral("0/2, Rechnung bearbeiten Rechnung2.XML")),
                                   progress(1, 2, QStringLiteral("1/2, Rechnung löschen OK Waise.xml")),
                                   progress(2, 2, QStringLiteral("2/2, Rechnung löschen OK rechnung1.xml"))));
    EXPECT_EQ(store.Rechnungen().totalRowCount(), 2);
}

TEST_F(RechStoreTest, ListUnarchivedFilesGivesRecentXmlFilesWithoutRow)
{
    archiveByHand(QStringLiteral("archiviert.xml"), QStringLiteral("R-1"), QDate(2024, 1, 1), "1");
    const QDateTime now = QDateTime::currentDateTime();
    // Days back from now, against a limit of 20. alt.xml at 25 days is too old, neu.txt is not
    // XML, and archiviert.xml has its row. ARCHIVIERT.xml is listed because names compare exactly
    // here.
    const std::pair<const char*, int> files[] = {
        {"archiviert.xml", 1}, {"ARCHIVIERT.xml", 1}, {"neu.XML", 5}, {"alt.xml", 25}, {"neu.txt", 1}};
    for (const auto& [name, daysAgo] : files) {
        const QString path = in(archive(), QString::fromUtf8(name));
        putFile(path, "x");
        setModified(path, now.addDays(-daysAgo));
    }
    notes.clear();

    EXPECT_EQ(store.ListUnarchivedFiles(20), (QStringList{QStringLiteral("ARCHIVIERT.xml"), QStringLiteral("neu.XML")}));
    // Four progress notes, positions 0 to 3 over a total of 3, with no file names in their text.
    EXPECT_THAT(notes, ElementsAre(progress(0, 3, QStringLiteral("0/3, Rechnung bearbeiten")),
                                   progress(1, 3, QStringLiteral("1/3, Rechnung bearbeiten")),
                                   progress(2, 3, QStringLiteral("2/3, Rechnung bearbeiten")),
                                   progress(3, 3, QStringLiteral("3/3, Rechnung bearbeiten"))));
}

TEST_F(RechStoreTest, AnEmptyArchiveDirectoryGivesNothingToCleanOrList)
{
    archiveByHand(QStringLiteral("RE1.xml"), QStringLiteral("R-1"), QDate(2024, 1, 1), "1");
    // The row stays but its file is gone, leaving the archive directory empty.
    ASSERT_TRUE(QFile::remove(in(archive(), QStringLiteral("RE1.xml"))));
    // Neither cleanup nor listing sends a note on an empty directory, and cleanup keeps the row
    // whose file is missing.
    EXPECT_EQ(store.CleanupArchiveFiles(), 0);
    EXPECT_TRUE(store.ListUnarchivedFiles(20).isEmpty());
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(store.Rechnungen().totalRowCount(), 1);
}

TEST_F(RechStoreTest, DeleteOlderThanRemovesOldRowsWithoutGivingTheirInvoicesBack)
{
    const QDate today = QDate::currentDate();
    // Rows are archived out of date order: 199, 400 and 201 days back. With a limit of 200 days,
    // the 400- and 201-day rows go, hence 2.
    archiveByHand(QStringLiteral("neu.xml"), QStringLiteral("R-199"), today.addDays(-199), "199");
    archiveByHand(QStringLiteral("uralt.xml"), QStringLiteral("R-400"), today.addDays(-400), "400");
    archiveByHand(QStringLiteral("alt.xml"), QStringLiteral("R-201"), today.addDays(-201), "201");
    notes.clear();

    EXPECT_EQ(store.DeleteOlderThan(200), 2);

    const Table& t = store.Rechnungen();
    ASSERT_EQ(t.totalRowCount(), 1);
    EXPECT_EQ(t.physicalRow(0).text(TRechStore::kNummer), QStringLiteral("R-199"));
    // DeleteOlderThan leaves the table sorted by R_DATUM.
    EXPECT_EQ(t.sortOrder(), QStringLiteral("R_DATUM"));
    // One note per row, three in all, each with the running count of deletions: 1, 2, 2. By date
    // the 400-day row comes first, then the 201-day row, then the kept one.
    EXPECT_THAT(notes, ElementsAre(progress(1, 3, QStringLiteral("1/3, Rechnung gelöscht 1")),
                                   progress(2, 3, QStringLiteral("2/3, Rechnung gelöscht 2")),
                                   progress(3, 3, QStringLiteral("3/3, Rechnung gelöscht 2"))));
    // The deleted rows' invoices are not returned, and all their archive files stay.
    EXPECT_TRUE(filesIn(incoming()).isEmpty());
    EXPECT_EQ(filesIn(archive()),
              (QStringList{QStringLiteral("alt.xml"), QStringLiteral("neu.xml"), QStringLiteral("uralt.xml")}));

    // Afterwards a deletion of a row gives its invoice back again.
    notes.clear();
    // The one remaining row, neu.xml, is current, and a plain remove returns its invoice again.
    store.Rechnungen().remove();
    EXPECT_THAT(notes, ElementsAre(Note{notify::Offen, 1, QStringLiteral("neu.xml")}));
    EXPECT_EQ(filesIn(incoming()), QStringList{QStringLiteral("neu.xml")});
}

// An archive view's filter (the date filter of its tab) hides rows; the
// store's own removals and changes must see and act on the row they name,
// and leave the filter in force.
TEST_F(RechStoreTest, RemovalsAndHandlesActOnRowsTheViewFilterHides)
{
    const QDate today = QDate::currentDate();
    archiveByHand(QStringLiteral("alt.xml"), QStringLiteral("R-1"), today.addDays(-300), "1");
    archiveByHand(QStringLiteral("sichtbar.xml"), QStringLiteral("R-2"), today, "2");
    archiveByHand(QStringLiteral("auch-alt.xml"), QStringLiteral("R-3"), today.addDays(-250), "3");
    // A row of the same order whose name differs only in case (as an
    // older archive may hold).
    store.AddArchivedInvoice(*invoiceWith(QStringLiteral("R-4"), today.addDays(-5), 4), QStringLiteral("Alt.XML"),
                             QStringLiteral("H1"));
    Table& t = store.Rechnungen();
    // Only are shown; "alt.xml" is hidden, "Alt.XML" shown.
    const auto showRecent = [&] {
        // Shows only rows dated within the last 10 days: R-2 and R-4.
        t.setFilterText(QStringLiteral("R_DATUM >= '") + dates::formatDdMmYyyy(dates::fromDate(today.addDays(-10)))
                        + QStringLiteral("'"));
        t.setFiltered(true);
    };
    showRecent();
    ASSERT_EQ(t.rowCount(), 2);

    // The handle of a hidden row is set; the current row stays.
    gotoId(2);
    // R-1 is hidden, yet SetHandle finds it by number and returns true.
    EXPECT_TRUE(store.SetHandle(QStringLiteral("R-1"), QStringLiteral("H1")));
    EXPECT_EQ(t.asInt(TRechStore::kId), 2);

    // RemoveRow removes the hidden row it names first, not the shown one
    // whose name differs only in case; a row of another order stays.
    EXPECT_TRUE(store.RemoveRow(QStringLiteral("alt.xml"), QStringLiteral("H1")));
    EXPECT_TRUE(t.isFiltered());
    QStringList left;
    for (int i = 0; i < t.totalRowCount(); ++i)
        left << t.physicalRow(i).text(TRechStore::kNummer);
    EXPECT_EQ(left, (QStringList{QStringLiteral("R-2"), QStringLiteral("R-3"), QStringLiteral("R-4")}));
    // auch-alt.xml has an empty handle, not H1, so nothing is removed and RemoveRow returns false.
    EXPECT_FALSE(store.RemoveRow(QStringLiteral("auch-alt.xml"), QStringLiteral("H1")));

    // DeleteOlderThan removes the old rows the filter hides as well.
    notes.clear();
    // With alt.xml gone, only auch-alt.xml at 250 days is older than 200. The filter stays on and
    // still shows 2 rows.
    EXPECT_EQ(store.DeleteOlderThan(200), 1);
    ASSERT_EQ(t.totalRowCount(), 2);
    EXPECT_TRUE(t.isFiltered());
    EXPECT_EQ(t.rowCount(), 2);
    EXPECT_EQ(notes.size(), 3u); // one step per row of the whole archive
    EXPECT_TRUE(filesIn(incoming()).isEmpty());
}

// ---------------------------------------------------------------- loading and saving

TEST_F(RechStoreTest, SaveReplacesTheFileAtomically)
{
    putFile(storeFile(), archivePacket({QStringLiteral("R_ID=\"1\" R_NUMMER=\"A\" R_FILENAME=\"a.xml\"")}));
    store.Load(storeFile());
    const QByteArray before = bytesOf(storeFile());
    archiveByHand(QStringLiteral("RE2.xml"), QStringLiteral("R-2"), QDate(2024, 1, 2), "2");
    // Every write to the store file now fails. The save must throw and leave the earlier bytes in
    // place rather than a truncated file.
    setWriteFailureHook([&](const QString& path) { return path == storeFile(); });

    EXPECT_THAT(errorMessage([&] { store.Save(); }).toStdString(), HasSubstr("kann nicht geschrieben werden"));
    EXPECT_EQ(bytesOf(storeFile()), before);
}

TEST_F(RechStoreTest, AFailedLoadNeverLetsSaveReplaceAnUnreadableFile)
{
    // Each case loads a missing or unreadable file, archives one row anyway, then saves. Only a
    // missing file may be created. A file that exists but failed to load is left byte for byte as
    // it was.
    struct Case {
        const char* label;
        QByteArray content; // empty: no file
        const char* error;
        bool saveCreatesFile;
    };
    // The error text must contain the file name for a broken packet, and the column name when a
    // column is missing.
    const Case cases[] = {
        {"missing file: the first start, Save creates it", "", "kann nicht gelesen werden", true},
        {"broken file", "<DATAPACKET><METADATA>", "Rechnungen.xml", false},
        {"a column is missing", "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                                "<FIELD attrname=\"R_ID\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA>"
                                "<ROWDATA/></DATAPACKET>",
         "R_NUMMER", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(storeFile());
        if (!c.content.isEmpty())
            putFile(storeFile(), c.content);
        TRechStore s;
        s.Configure(incoming(), archive(), {});

        EXPECT_THAT(errorMessage([&] { s.Load(storeFile()); }).toStdString(), HasSubstr(c.error));
        putFile(in(eingabe(), QStringLiteral("RE1.xml")), "1");
        s.ArchiveExternalFile(in(eingabe(), QStringLiteral("RE1.xml")), QStringLiteral("R-1"), 1, 0);
        // Removes the archived copy so the next case can archive RE1.xml again.
        QFile::remove(in(archive(), QStringLiteral("RE1.xml")));

        // Save returns false, not an exception, when it declines to replace a file that failed to
        // load.
        EXPECT_EQ(s.Save(), c.saveCreatesFile);
        if (c.saveCreatesFile) {
            TRechStore again;
            again.Load(storeFile());
            EXPECT_EQ(norvex::testing::diffTables(s.Rechnungen(), again.Rechnungen()), "");
        } else {
            // The unreadable content is kept rather than replaced by the new row.
            EXPECT_EQ(bytesOf(storeFile()), c.content);
        }
    }
}

} // namespace
} // namespace norvex
