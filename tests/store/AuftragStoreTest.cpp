/*
 * Tests the order store TAuftragSTore against a temporary program directory. Each test writes a
 * store file built from Row values with packet() and loads it. It then drives the store's add,
 * mark, delete, export, copy, mail, cleanup and archive-import methods and checks the table, the
 * files left on disk and the notifications the recording callback collected. SetUp configures the
 * store on five subdirectories and installs that callback. load() clears the recorded events, so
 * each check sees only what the step under test announced. Several tests remove the callback with
 * SetCallback({}) to show which methods refuse to work without it, then call listen() to restore
 * recording.
 */
#include "store/AuftragStore.h"

#include "core/Dates.h"
#include "core/Notification.h"
#include "core/Table.h"
#include "sgb/SGBAuftrag.h"
#include "support/OrderRecord.h"
#include "support/OrderStorePacket.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace norvex {
namespace {

using testing::orderRecord;

using norvex::testing::fileBytes;
using norvex::testing::putFile;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using norvex::testing::errorMessage;

// One notification of the store.
struct Event {
    // The kind of notification as the store passes it to the callback; the tests compare it
    // against strings such as "insert", "delete", "progress" and "progressnolog".
    QString action;
    // Holds a row id for row notifications, or the value notify::packProgress made from a position
    // and total for progress notifications.
    qint64 number = 0;
    QString text;
    // All three fields take part, so ElementsAre, contains and list equality match whole
    // notifications, not just their kind.
    bool operator==(const Event& o) const { return action == o.action && number == o.number && text == o.text; }
};

// gtest finds this overload by argument-dependent lookup in the same namespace and uses it to
// print Events when an expectation fails, so a mismatch shows action, number and quoted text
// instead of raw bytes.
void PrintTo(const Event& e, std::ostream* os)
{
    *os << '{' << e.action.toStdString() << ", " << e.number << ", \"" << e.text.toStdString() << "\"}";
}

// Builds the Event a progress notification is expected to equal, letting notify::packProgress
// combine position and total, so the tests never depend on how the two are packed into one number.
Event progressEvent(const QString& action, qint64 position, qint64 total, const QString& text)
{
    return {action, notify::packProgress(position, total), text};
}

// Realistic names: the recipient IK, "_" and the creation time.
const QString H1 = QStringLiteral("661000010_20240105_101500001");
const QString H2 = QStringLiteral("661000010_20240105_101500002");
const QString H3 = QStringLiteral("661000010_20240105_101500003");
// No fourth name is defined; H5 serves where a handle is needed that none of the loaded rows uses,
// such as the order added after loading in the sort test.
const QString H5 = QStringLiteral("661000010_20240105_101500005");

// A row of a stored Auftraege.xml. Dates of 0 are left out (null).
struct Row {
    // Written as text into A_ID, so the same Row also fills a file whose A_ID field is declared as
    // a string.
    QString id;
    QString handle;
    // Tests initialise Row positionally as {id, handle, erzeugt, versandt, enc}, so reordering
    // these fields would silently swap the sent and encrypted dates in every test.
    DateTimeValue erzeugt = 0;
    DateTimeValue versandt = 0;
    DateTimeValue enc = 0;
    // Defaults give every row a sender, recipient, name, mail target and transfer name, so a test
    // sets only the fields it checks.
    QString absIK = QStringLiteral("123456789");
    QString empfIK = QStringLiteral("661000019");
    QString name = QStringLiteral("BKK Fiktiv");
    QString email = QStringLiteral("daten@kasse.invalid");
    QString transfer = QStringLiteral("ESOL0001");
};

// Formats a date value the way the packet stores it: date, a literal T, then time with three
// millisecond digits. For example, a time of 10:15 with no seconds ends in "T10:15:00000".
QString packetDate(DateTimeValue v)
{
    return dates::toDateTime(v).toString(QStringLiteral("yyyyMMdd'T'HH:mm:sszzz"));
}

// The two A_ID declarations a store file may carry; the text form makes the table sort ids as
// strings, which the sort test uses to show the next id still follows the numerically largest.
const char* const kIdField = "<FIELD attrname=\"A_ID\" fieldtype=\"i4\"/>";
const char* const kIdTextField = "<FIELD attrname=\"A_ID\" fieldtype=\"string\" WIDTH=\"10\"/>";

// withDtaRef and idField are passed on to testing::orderStoreHead, which gives the tests files
// with or without a DTAREF column and with either A_ID form.
QByteArray packet(const QList<Row>& rows, bool withDtaRef = true, const char* idField = kIdField)
{
    QString xml = testing::orderStoreHead(withDtaRef, idField);
    // Each Row becomes one self-closing ROW element. Values are inserted by arg() without XML
    // escaping, so Row fields used here must not contain quotes, ampersands or angle brackets.
    for (const Row& r : rows) {
        xml += QStringLiteral("<ROW A_ID=\"%1\" A_HANDLE=\"%2\" A_ERZEUGT=\"%3\"")
                   .arg(r.id, r.handle, packetDate(r.erzeugt));
        // A zero date leaves the attribute out entirely, so the loaded field is null rather than a
        // zero date.
        if (r.versandt != 0)
            xml += QStringLiteral(" A_VERSANDT=\"%1\"").arg(packetDate(r.versandt));
        if (r.enc != 0)
            xml += QStringLiteral(" A_ENC=\"%1\"").arg(packetDate(r.enc));
        xml += QStringLiteral(" A_ABS_EIGN_IK=\"%1\" A_EMPF_IK=\"%2\" A_EMPF_NAME=\"%3\" A_EMPF_EMAIL=\"%4\""
                              " A_TRANSFER=\"%5\"/>\n")
                   .arg(r.absIK, r.empfIK, r.name, r.email, r.transfer);
    }
    // Closes the ROWDATA and DATAPACKET elements the head opens; without them Load reports a
    // malformed file, as the truncated case in the failed-load test shows.
    xml += QStringLiteral("</ROWDATA></DATAPACKET>\n");
    return xml.toUtf8();
}
using testing::filesBelow;

// The sender's owner and physical IK are the same, but the recipient's differ, so tests can tell
// which one the store copies into A_EMPF_IK; AddOrder is expected to store the physical one.
TSGBAuftrag makeOrder(const QString& handle, const QString& transfer, qint64 dtaRef = 1001)
{
    TSGBAuftrag order(nullptr);
    order.Handle = handle;
    order.Transfer = transfer;
    order.AbsEignerIK = QStringLiteral("123456789");
    order.AbsPhysIK = QStringLiteral("123456789");
    order.EmpfEignerIK = QStringLiteral("661000010");
    order.EmpfPhysIK = QStringLiteral("661000029");
    order.EmpfName = QStringLiteral("BKK Fiktiv");
    // Ends up in the DTAREF column only when the loaded file has one; 1001 is the default the
    // AddOrder test reads back as "1001".
    order.DtaRef = dtaRef;
    return order;
}

// A program directory in a temporary directory: the store file, the order
// archive, the outgoing basket, DAKOTA's data directory; a store configured
// on it whose notifications are recorded.
class AuftragStoreTest : public ::testing::Test {
protected:
    // ASSERT macros inside SetUp abort the rest of SetUp and the test body when the temporary
    // directory or a subdirectory cannot be made.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* d : {"import", "ArchivA", "export", "dakota", "dakota_out"})
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(QString::fromLatin1(d)));
        // Configure takes the paths in this order; the tests rely on ArchivA as the order archive,
        // dakota as the target of ExportToDakota and export as the directory PrepareMail fills.
        store.Configure(path("import"), path("ArchivA"), path("export"), path("dakota"), path("dakota_out"));
        listen();
    }

    // Paths are built under the temporary directory, so nothing a test writes escapes it except
    // through a deliberately bad handle, which the copy test checks does not happen.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString path(const char* name) const { return path(QString::fromLatin1(name)); }
    QString archive(const QString& name) const { return path("ArchivA") + QLatin1Char('/') + name; }
    // The store file sits in the temporary directory's root, beside the five configured
    // subdirectories rather than inside any of them.
    QString storeFile() const { return path("Auftraege.xml"); }

    void listen()
    {
        // The lambda captures this; the fixture owns both store and events, so the callback never
        // outlives what it writes to. EXPECT_EQ on sender checks that the store passes itself as
        // the sender.
        store.SetCallback([this](const void* sender, const QString& action, qint64 number, const QString& text) {
            EXPECT_EQ(sender, &store);
            events.push_back({action, number, text});
        });
    }

    // Writes the file, loads it and then drops whatever Load announced, so a test's expectations
    // start from an empty event list.
    void load(const QList<Row>& rows, bool withDtaRef = true, const char* idField = kIdField)
    {
        putFile(storeFile(), packet(rows, withDtaRef, idField));
        store.Load(storeFile());
        events.clear();
    }

    // The order's data file, order file and ".ENC" form in the archive.
    void putOrderFiles(const QString& handle, const QByteArray& tag)
    {
        // The tag in each file's content shows which archive file was copied, for example "DATEN
        // 1" versus "ENC 1" tells whether the data file or its encrypted form reached the mail
        // directory.
        putFile(archive(handle), "DATEN " + tag);
        putFile(archive(handle + QStringLiteral(".AUF")), "AUF " + tag);
        putFile(archive(handle + QStringLiteral(".ENC")), "ENC " + tag);
    }

    // Collects only the text of each event, for tests that check messages in order but not action
    // or number.
    QList<QString> texts() const
    {
        QList<QString> result;
        for (const Event& e : events)
            result << e.text;
        return result;
    }

    // Declared before store, so it is constructed first and destroyed last: the store is gone
    // before the temporary directory and its files are removed.
    QTemporaryDir m_dir;
    TAuftragSTore store;
    QList<Event> events;
};

TEST_F(AuftragStoreTest, LoadSortsByIdAndTheNextIdFollowsTheLargest)
{
    const DateTimeValue day = dates::fromDate(QDate(2024, 1, 5));
    auto row = [&](const char* id, const QString& handle) { return Row{QString::fromLatin1(id), handle, day}; };
    struct Case {
        const char* label;
        QList<Row> rows;
        const char* idField;
        QString firstInView;
        qint64 largest;
    };
    // An empty store's largest id is 0, so the first added order gets id 1; with ids 3, 1, 2 the
    // next id is 4.
    const Case cases[] = {
        {"leerer Speicher", {}, kIdField, {}, 0},
        {"Zahlen außer der Reihe", {row("3", H3), row("1", H1), row("2", H2)}, kIdField, QStringLiteral("1"), 3},
        // Sorted as text "10" comes before "9": the last row is not the largest.
        {"A_ID als Text", {row("9", H1), row("10", H2)}, kIdTextField, QStringLiteral("10"), 10},
    };
    // The same store is reloaded for every case; each load replaces the previous contents, so row
    // counts and ids do not carry over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        load(c.rows, true, c.idField);
        Table& t = store.Auftraege();
        EXPECT_EQ(t.sortOrder(), QStringLiteral("A_ID"));
        if (!c.rows.isEmpty()) {
            EXPECT_EQ(t.viewRow(0).text(QStringLiteral("A_ID")), c.firstInView);
        }
        EXPECT_EQ(store.GetLastID(), c.largest);
        // Announcing the open orders only notifies; the largest id must be the same before and
        // after.
        store.AnnounceOpenOrders();
        EXPECT_EQ(store.GetLastID(), c.largest);

        store.AddOrder(makeOrder(H5, QStringLiteral("ESOL0005")));
        EXPECT_EQ(store.GetLastID(), c.largest + 1);
        ASSERT_TRUE(store.LocateHandle(H5));
        EXPECT_EQ(t.asInt(QStringLiteral("A_ID")), c.largest + 1);
        // Exactly one row is added; the loaded rows stay alongside it.
        EXPECT_EQ(t.rowCount(), c.rows.size() + 1);
    }
}

TEST_F(AuftragStoreTest, AddOrderRecordsTheOrderAndSaveWritesIt)
{
    struct Case {
        const char* label;
        bool withDtaRef;
        bool withCallback;
    };
    // The second case covers both an older file without DTAREF and a store with no callback:
    // AddOrder still records the row then, unlike DeleteOrder and the mark methods, which throw
    // without one.
    const Case cases[] = {
        {"mit DTAREF", true, true},
        {"ältere Datei ohne DTAREF, ohne Callback", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        load({}, c.withDtaRef);
        if (!c.withCallback)
            store.SetCallback({});
        // The creation time is checked against the clock read just before and after AddOrder,
        // widened by one millisecond on each side for rounding.
        const DateTimeValue before = dates::now();
        store.AddOrder(makeOrder(H1, QStringLiteral("ESOL0007"), 1001));
        const DateTimeValue after = dates::now();
        if (c.withCallback) {
            EXPECT_THAT(events, ElementsAre(Event{QStringLiteral("insert"), 1, QStringLiteral("ESOL0007 BKK Fiktiv")}));
        } else {
            EXPECT_TRUE(events.isEmpty());
        }
        store.Save();

        // A second store reads the file back, so the checks see what Save wrote, not the first
        // store's memory.
        TAuftragSTore reread;
        reread.Load(storeFile());
        const Table& t = reread.Auftraege();
        ASSERT_EQ(t.rowCount(), 1);
        const RecordRef r = t.viewRow(0);
        EXPECT_EQ(r.asInt(QStringLiteral("A_ID")), 1);
        EXPECT_EQ(r.text(QStringLiteral("A_HANDLE")), H1);
        EXPECT_EQ(r.text(QStringLiteral("A_ABS_EIGN_IK")), QStringLiteral("123456789"));
        EXPECT_EQ(r.text(QStringLiteral("A_EMPF_IK")), QStringLiteral("661000029")); // the physical recipient
        EXPECT_EQ(r.text(QStringLiteral("A_EMPF_NAME")), QStringLiteral("BKK Fiktiv"));
        // The row stores the placeholder mail address, and the test requires it to end in
        // ".invalid".
        EXPECT_EQ(r.text(QStringLiteral("A_EMPF_EMAIL")), TAuftragSTore::PlaceholderEmail);
        EXPECT_TRUE(TAuftragSTore::PlaceholderEmail.endsWith(QStringLiteral(".invalid")));
        EXPECT_EQ(r.text(QStringLiteral("A_TRANSFER")), QStringLiteral("ESOL0007"));
        EXPECT_TRUE(r.isNull(QStringLiteral("A_VERSANDT")));
        EXPECT_TRUE(r.isNull(QStringLiteral("A_ENC")));
        // Stored with millisecond precision.
        EXPECT_GE(r.asDateTime(QStringLiteral("A_ERZEUGT")), before - 1.0 / 86400000);
        EXPECT_LE(r.asDateTime(QStringLiteral("A_ERZEUGT")), after + 1.0 / 86400000);
        // Whether DTAREF exists follows the loaded file; AddOrder does not add the column by
        // itself.
        EXPECT_EQ(t.hasField(QStringLiteral("DTAREF")), c.withDtaRef);
        if (c.withDtaRef) {
            EXPECT_EQ(r.text(QStringLiteral("DTAREF")), QStringLiteral("1001"));
        }
        // Restores recording, since the second case removed the callback and later cases or checks
        // expect one.
        listen();
    }
}

// The column is added to the file's text; the orders of this session are
// saved first, and a closed table is never written over the file.
TEST_F(AuftragStoreTest, AddDtaRefFieldAddsTheColumnAndKeepsTheOrders)
{
    // The file has no DTAREF column, so AddDtaRefField has something to add.
    load({Row{QStringLiteral("1"), H1, dates::fromDate(QDate(2024, 1, 5))}}, false);
    // Added in this session and not yet saved; the column must be added without losing it.
    store.AddOrder(makeOrder(H2, QStringLiteral("ESOL0002")));

    // Returns true when it added the column; the check on the file's text proves the declaration
    // reached the store file itself, not only the table in memory.
    EXPECT_TRUE(store.AddDtaRefField());
    EXPECT_TRUE(QString::fromUtf8(fileBytes(storeFile())).contains(QStringLiteral("attrname=\"DTAREF\"")));
    Table& t = store.Auftraege();
    EXPECT_TRUE(t.hasField(QStringLiteral("DTAREF")));
    // Both the loaded row and the unsaved one survive the rewrite.
    EXPECT_EQ(t.rowCount(), 2);
    // Now that the column exists, the new order's dtaRef 1234 is stored; id 3 follows ids 1 and 2.
    store.AddOrder(makeOrder(H3, QStringLiteral("ESOL0003"), 1234));
    ASSERT_TRUE(store.LocateID(3));
    EXPECT_EQ(t.text(QStringLiteral("DTAREF")), QStringLiteral("1234"));
    // A second call finds the column present and returns false, adding no rows.
    EXPECT_FALSE(store.AddDtaRefField());
    EXPECT_EQ(t.rowCount(), 3);

    store.Save();
    // After the table is closed, Save must leave the file alone; the reread shows all three rows
    // kept.
    t.close();
    store.Save();
    TAuftragSTore reread;
    reread.Load(storeFile());
    EXPECT_EQ(reread.Auftraege().rowCount(), 3);
}

TEST_F(AuftragStoreTest, AFailedLoadNamesTheFileAndKeepsTheStore)
{
    load({Row{QStringLiteral("1"), H1, dates::fromDate(QDate(2024, 1, 5))}});
    store.AddOrder(makeOrder(H2, QStringLiteral("ESOL0002"))); // not saved yet
    const QByteArray good = packet({});
    QByteArray noHandle = good;
    // Removing the A_HANDLE declaration gives a file without that field; the ASSERT_NE below
    // guards that the declaration text matched what orderStoreHead writes, otherwise the case
    // would load fine and prove nothing.
    noHandle.replace("<FIELD attrname=\"A_HANDLE\" fieldtype=\"string\" WIDTH=\"40\"/>", "");
    ASSERT_NE(noHandle, good);

    const struct {
        const char* label;
        QString file;
        QByteArray bytes; // empty: no such file
        const char* cause;
    } cases[] = {
        {"fehlt", path("fehlt.xml"), {}, "kann nicht gelesen werden"},
        {"abgeschnitten", path("halb.xml"), good.left(good.size() / 2), "Zeile"},
        {"ohne A_HANDLE", path("ohne.xml"), noHandle, "A_HANDLE"},
    };
    // Each failed Load must name the file and the cause, and leave the store as it was: its file
    // name, last id 2 and both rows, including the unsaved one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The missing-file case has no bytes, so no file is created.
        if (!c.bytes.isEmpty())
            putFile(c.file, c.bytes);
        // errorMessage runs the call and returns the text of the error it raises.
        const std::string message = errorMessage([&] { store.Load(c.file); }).toStdString();
        EXPECT_THAT(message, HasSubstr(c.file.toStdString()));
        EXPECT_THAT(message, HasSubstr(c.cause));
        EXPECT_EQ(store.FileName(), storeFile());
        EXPECT_EQ(store.GetLastID(), 2);
        EXPECT_EQ(store.Auftraege().rowCount(), 2);
    }
    // After the failed loads, Save still writes to the original store file, keeping the unsaved
    // row.
    store.Save();
    TAuftragSTore reread;
    reread.Load(storeFile());
    EXPECT_EQ(reread.Auftraege().rowCount(), 2);

    // A store that never loaded a file writes none.
    TAuftragSTore unloaded;
    unloaded.Save();
    EXPECT_FALSE(unloaded.IsLoaded());
    EXPECT_EQ(errorMessage([&] { unloaded.AddOrder(makeOrder(H3, QStringLiteral("ESOL0003"))); }),
              QStringLiteral("TAuftragSTore Auftragsliste nicht geladen."));
}

TEST_F(AuftragStoreTest, EveryDeletionIsAnnouncedFirstAndNeedsTheCallback)
{
    const DateTimeValue day = dates::fromDate(QDate(2024, 1, 5));
    load({Row{QStringLiteral("1"), H1, day}, Row{QStringLiteral("2"), H2, day}});

    // Without a callback DeleteOrder raises an error before deleting anything; both rows remain.
    store.SetCallback({});
    EXPECT_EQ(errorMessage([&] { store.DeleteOrder(makeOrder(H1, QStringLiteral("ESOL0001"))); }),
              QStringLiteral("Callback muss gesetzt sein."));
    EXPECT_EQ(store.Auftraege().rowCount(), 2);

    listen();
    store.DeleteOrder(makeOrder(H1, QStringLiteral("ESOL0001")));
    EXPECT_FALSE(store.LocateHandle(H1));
    // A row deleted through the table (the grids do so) is announced too.
    ASSERT_TRUE(store.LocateID(2));
    // Removing the current row through the table also triggers a delete notification with the
    // row's id, so every deletion is announced whichever path performs it.
    store.Auftraege().remove();
    // Delete notifications carry the row id and the text "null".
    EXPECT_THAT(events, ElementsAre(Event{QStringLiteral("delete"), 1, QStringLiteral("null")},
                                    Event{QStringLiteral("delete"), 2, QStringLiteral("null")}));
    EXPECT_EQ(store.Auftraege().rowCount(), 0);

    // Deleting an order whose handle has no row raises an error that names the handle.
    EXPECT_EQ(errorMessage([&] { store.DeleteOrder(makeOrder(H3, QStringLiteral("ESOL0003"))); }),
              QStringLiteral("Cannot delete Auftrag handle=") + H3);
}

TEST_F(AuftragStoreTest, MarksChangeTheCurrentRowAndNotify)
{
    Row r{QStringLiteral("4"), H1, dates::fromDate(QDate(2024, 1, 5))};
    r.name = QStringLiteral("AOK Test");
    load({r});
    Table& t = store.Auftraege();
    ASSERT_TRUE(store.LocateID(4));
    // A fixed time lets the stored value be compared exactly with EXPECT_DOUBLE_EQ.
    const DateTimeValue sentAt = dates::fromDateTime(QDate(2024, 1, 6), QTime(9, 30));

    // Each method works on the current row located above; only MarkSent, MarkNotSent and
    // MarkSentNow notify, as the event list at the end shows, while MarkEncrypted and
    // ClearEncrypted do not.
    store.MarkSent(sentAt);
    EXPECT_DOUBLE_EQ(t.asDateTime(QStringLiteral("A_VERSANDT")), sentAt);
    store.MarkNotSent();
    EXPECT_TRUE(t.isNull(QStringLiteral("A_VERSANDT")));
    const DateTimeValue before = dates::now();
    store.MarkSentNow();
    store.MarkEncrypted();
    const DateTimeValue after = dates::now();
    // MarkSentNow and MarkEncrypted both take the clock's time, which must lie between the
    // readings around them.
    for (const char* field : {"A_VERSANDT", "A_ENC"}) {
        EXPECT_GE(t.asDateTime(QString::fromLatin1(field)), before) << field;
        EXPECT_LE(t.asDateTime(QString::fromLatin1(field)), after) << field;
    }
    store.ClearEncrypted();
    EXPECT_TRUE(t.isNull(QStringLiteral("A_ENC")));
    // "Sent" notifications carry the text "null"; "not sent" carries the recipient name.
    EXPECT_THAT(events, ElementsAre(Event{QStringLiteral("emailversandt"), 4, QStringLiteral("null")},
                                    Event{QStringLiteral("emailnichtversandt"), 4, QStringLiteral("AOK Test")},
                                    Event{QStringLiteral("emailversandt"), 4, QStringLiteral("null")}));

    // Without a callback the mark is made, then the error is raised.
    store.SetCallback({});
    // The field is already null, and stays null after the failed call.
    EXPECT_EQ(errorMessage([&] { store.MarkNotSent(); }), QStringLiteral("Callback muss gesetzt sein."));
    EXPECT_TRUE(t.isNull(QStringLiteral("A_VERSANDT")));
    EXPECT_EQ(errorMessage([&] { store.MarkSent(sentAt); }), QStringLiteral("Callback muss gesetzt sein."));
    // The sent time is stored even though the call raises an error, because the mark is made
    // before the missing callback is noticed.
    EXPECT_DOUBLE_EQ(t.asDateTime(QStringLiteral("A_VERSANDT")), sentAt);
}

TEST_F(AuftragStoreTest, AnnounceOpenOrdersReportsEveryUnsentRow)
{
    const DateTimeValue day = dates::fromDate(QDate(2024, 1, 5));
    Row open{QStringLiteral("1"), H1, day};
    open.name = QStringLiteral("Kasse Eins");
    Row sent{QStringLiteral("2"), H2, day, day};
    sent.transfer = QStringLiteral("ESOL0002");
    // Encrypted but not sent; AnnounceOpenOrders still reports it, so only A_VERSANDT decides
    // whether a row is open.
    Row encrypted{QStringLiteral("3"), H3, day, 0, day};
    encrypted.transfer = QStringLiteral("TSOL0003");
    encrypted.name = QStringLiteral("Kasse Drei");
    // Loaded in reverse order; the announcements still come by id, 1 then 3, because the view is
    // sorted by A_ID.
    load({encrypted, sent, open});

    store.SetCallback({});
    // Without a callback the announcement raises an error instead of silently reporting nothing.
    EXPECT_EQ(errorMessage([&] { store.AnnounceOpenOrders(); }), QStringLiteral("Callback muss gesetzt sein."));
    listen();
    store.AnnounceOpenOrders();
    EXPECT_THAT(events, ElementsAre(Event{QStringLiteral("insert"), 1, QStringLiteral("ESOL0001 Kasse Eins")},
                                    Event{QStringLiteral("insert"), 3, QStringLiteral("TSOL0003 Kasse Drei")}));
}

TEST_F(AuftragStoreTest, OrderPathsLocateTheOrderFirst)
{
    const DateTimeValue day = dates::fromDate(QDate(2024, 1, 5));
    load({Row{QStringLiteral("1"), H1, day}, Row{QStringLiteral("2"), QStringLiteral("../geheim"), day},
          Row{QStringLiteral("3"), H3, day}});
    Table& t = store.Auftraege();

    // The path is built from the archive and the row's handle and normalised with QDir::cleanPath,
    // and locating id 3 makes it the current row.
    EXPECT_EQ(store.GetOrderPathByID(3), QDir::cleanPath(archive(H3)));
    EXPECT_EQ(t.asInt(QStringLiteral("A_ID")), 3);
    // An unknown id yields an empty path and leaves the current row on id 3.
    EXPECT_EQ(store.GetOrderPathByID(9), QString());
    EXPECT_EQ(t.asInt(QStringLiteral("A_ID")), 3);
    EXPECT_EQ(store.GetOrderPathByID(2), QString()); // a handle that is no file name
    ASSERT_TRUE(store.LocateHandle(H1));
    EXPECT_EQ(store.GetOrderPath(), QDir::cleanPath(archive(H1)));
    // LocateHandle matches the whole handle; a prefix of H1 finds nothing.
    EXPECT_FALSE(store.LocateHandle(QStringLiteral("661000010")));
}

TEST_F(AuftragStoreTest, PendingSenderIKsAreTheSortedDistinctSendersOfOpenRows)
{
    const DateTimeValue day = dates::fromDate(QDate(2024, 1, 5));
    auto row = [&](const char* id, const char* ik, DateTimeValue sent, DateTimeValue enc) {
        Row r{QString::fromLatin1(id), H1 + QString::fromLatin1(id), day, sent, enc};
        r.absIK = QString::fromLatin1(ik);
        return r;
    };
    // Open rows are those with neither A_VERSANDT nor A_ENC: ids 1, 2 and 3. Their senders
    // 222222222, 111111111 and 222222222 reduce to two distinct values, sorted.
    load({row("1", "222222222", 0, 0), row("2", "111111111", 0, 0), row("3", "222222222", 0, 0),
          row("4", "333333333", day, 0), row("5", "444444444", 0, day)});
    // The list is replaced, not appended to; "alt" must not remain.
    QStringList list = {QStringLiteral("alt")};
    store.GetPendingSenderIKs(list);
    EXPECT_EQ(list, QStringList({QStringLiteral("111111111"), QStringLiteral("222222222")}));
}

TEST_F(AuftragStoreTest, ExportToDakotaCopiesIntoTheDirectoryOfTheFirstEightDigits)
{
    const DateTimeValue day = dates::fromDate(QDate(2024, 1, 5));
    Row open{QStringLiteral("1"), H1, day};
    open.transfer = QStringLiteral("ESOL0007");
    Row sent{QStringLiteral("2"), H2, day, day};
    sent.empfIK = QStringLiteral("109000008");
    load({open, sent});
    putOrderFiles(H1, "1");
    putOrderFiles(H2, "2");
    // The target directory is the first eight digits of the recipient IK: the default 661000019
    // gives 66100001.
    const QString target = path("dakota/66100001");
    ASSERT_TRUE(QDir().mkpath(target));
    // An existing file of the same name is overwritten with the archived data file.
    putFile(target + QStringLiteral("/ESOL0007"), "alt");

    ASSERT_TRUE(store.LocateID(1));
    EXPECT_TRUE(store.ExportToDakota());
    EXPECT_EQ(fileBytes(target + QStringLiteral("/ESOL0007")), QByteArray("DATEN 1"));
    // Only the data file, under the transfer name, and the order file with ".AUF" are copied; the
    // ".ENC" form is not.
    EXPECT_EQ(fileBytes(target + QStringLiteral("/ESOL0007.AUF")), QByteArray("AUF 1"));

    ASSERT_TRUE(store.LocateID(2));
    // A row already sent is not exported, so the dakota directory still holds only the two files
    // from id 1.
    EXPECT_FALSE(store.ExportToDakota());
    EXPECT_THAT(filesBelow(path("dakota")), ElementsAre(QStringLiteral("66100001/ESOL0007"),
                                                        QStringLiteral("66100001/ESOL0007.AUF")));
}

// An export that copied nothing is no success: the order file never lies in
// DAKOTA's directory without its data file.
TEST_F(AuftragStoreTest, ExportToDakotaFailsWhenAFileOfTheOrderIsMissing)
{
    const struct {
        const char* label;
        const char* missing;
    } cases[] = {{"Nutzdaten fehlen", ""}, {"Auftragsdatei fehlt", ".AUF"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        load({Row{QStringLiteral("1"), H1, dates::fromDate(QDate(2024, 1, 5))}});
        putOrderFiles(H1, "1");
        // An empty suffix removes the data file itself, otherwise the ".AUF" file; in both cases
        // the other file must not be copied alone.
        ASSERT_TRUE(QFile::remove(archive(H1 + QString::fromLatin1(c.missing))));
        ASSERT_TRUE(store.LocateID(1));
        EXPECT_FALSE(store.ExportToDakota());
        EXPECT_THAT(filesBelow(path("dakota")), ::testing::IsEmpty());
    }
}

TEST_F(AuftragStoreTest, RowsWithNamesThatAreNoFileNamesAreNeverCopied)
{
    // Files where a path leaving the archive would find something to copy.
    for (const char* name : {"geheim", "geheim.AUF", "geheim.ENC"})
        putFile(path(name), "geheim");
    store.SetCopyDir(path("copy"));
    const struct {
        const char* label;
        QString handle;
        QString transfer;
        QString ik;
        QString badName;
    } cases[] = {
        {"Handle verlässt das Archiv", QStringLiteral("../geheim"), QStringLiteral("ESOL0001"), QStringLiteral("661000019"),
         QStringLiteral("../geheim")},
        {"Handle mit Leerzeichen", QStringLiteral("661000010 x"), QStringLiteral("ESOL0001"), QStringLiteral("661000019"),
         QStringLiteral("661000010 x")},
        {"Transfer mit Trenner", H1, QStringLiteral("E/SOL001"), QStringLiteral("661000019"), QStringLiteral("E/SOL001")},
        {"Transfer ..", H1, QStringLiteral(".."), QStringLiteral("661000019"), QStringLiteral("..")},
        {"IK verlässt das Verzeichnis", H1, QStringLiteral("ESOL0001"), QStringLiteral("../dk"), QStringLiteral("../dk")},
    };
    // Each case has one bad value in handle, transfer or recipient IK. Export, copy and mail must
    // refuse it, and a progress line must name the rejected value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Row r{QStringLiteral("1"), c.handle, dates::fromDate(QDate(2024, 1, 5))};
        r.transfer = c.transfer;
        r.empfIK = c.ik;
        load({r});
        // The archive holds H1's files, so rows whose handle is H1 have real data behind them and
        // fail only because of their bad transfer name or IK.
        putOrderFiles(H1, "1");
        ASSERT_TRUE(store.LocateID(1));
        TEmailData mail;
        const bool ikOnly = c.ik == QStringLiteral("../dk"); // the copy directory needs no IK
        EXPECT_FALSE(store.ExportToDakota());
        // Only the bad-IK case copies successfully, since CopyToCopyDir uses handle and transfer
        // but no IK.
        EXPECT_EQ(store.CopyToCopyDir(), ikOnly);
        EXPECT_FALSE(store.PrepareMail(mail));
        // The mail record stays untouched on failure; its recipient field remains empty.
        EXPECT_EQ(mail.Empfaenger, QString());
        EXPECT_THAT(filesBelow(path("dakota")), ::testing::IsEmpty());
        EXPECT_THAT(filesBelow(path("export")), ::testing::IsEmpty());
        // "dk" in the temporary root is where "../dk" would land relative to the dakota directory.
        EXPECT_FALSE(QFileInfo::exists(path("dk")));
        // The skip notice is a progress event of position 1 out of 1 naming the order's id and the
        // rejected value.
        const Event skipped = progressEvent(QStringLiteral("progress"), 1, 1,
                                            QStringLiteral("Auftrag 1 übersprungen: ungültiger Dateiname '")
                                                + c.badName + QStringLiteral("'"));
        EXPECT_TRUE(events.contains(skipped)) << ::testing::PrintToString(events);
        if (!ikOnly) {
            EXPECT_THAT(filesBelow(path("copy")), ::testing::IsEmpty());
        }
        // Emptying the copy directory keeps the bad-IK case's file from affecting later cases.
        QDir(path("copy")).removeRecursively();
    }
}

TEST_F(AuftragStoreTest, ExportPendingExportsTheOpenRowsAndReportsEach)
{
    const DateTimeValue day = dates::fromDate(QDate(2024, 1, 5));
    auto row = [&](const char* id, const char* ik, DateTimeValue sent, DateTimeValue enc) {
        // Handles end in the row's id, so row 3's files are H1 with its last digit replaced by 3,
        // and transfer names are ESOL0001 to ESOL0005.
        Row r{QString::fromLatin1(id), H1.chopped(1) + QString::fromLatin1(id), day, sent, enc};
        r.absIK = QString::fromLatin1(ik);
        r.transfer = QStringLiteral("ESOL000") + QString::fromLatin1(id);
        return r;
    };
    load({row("1", "111111111", 0, 0), row("2", "222222222", 0, 0), row("3", "111111111", day, 0),
          row("4", "111111111", 0, day), row("5", "111111111", 0, 0)});
    // Row 5 stays without archive files, so its export fails and is reported as not exported.
    for (const char* id : {"1", "2", "3", "4"})
        putOrderFiles(H1.chopped(1) + QString::fromLatin1(id), id); // row 5 has no files

    const QString nolog = QStringLiteral("progressnolog");
    const QString log = QStringLiteral("progress");
    // Before exporting, one search progress event is sent per loaded row, positions 1 to 5 of 5,
    // whether or not the row qualifies.
    auto searching = [&](const QString& text) {
        QList<Event> list;
        for (int i = 1; i <= 5; ++i)
            list << progressEvent(nolog, i, 5, text);
        return list;
    };
    // For sender 111111111, rows 1, 3, 4 and 5 match; 3 is sent and 4 encrypted, leaving 1 and 5.
    // That gives "2 Datei(en)"; row 1 is exported and row 5 fails, each reported at its position
    // among the 5 rows.
    const QList<Event> forIK = searching(QStringLiteral("Suche Dateien [IK=111111111]"))
        << Event{log, 100001, QStringLiteral("2 Datei(en) stehen für 111111111 zum Export an.")}
        << progressEvent(log, 1, 5, QStringLiteral("Auftrag 1 (ESOL0001) zu Dakota exportiert."))
        << progressEvent(log, 5, 5, QStringLiteral("Auftrag 5 NICHT zu Dakota exportiert."));
    // Without the sender filter the open rows are 1, 2 and 5, so three are announced and two
    // exported.
    const QList<Event> all = searching(QStringLiteral("Suche Dateien"))
        << Event{log, 100001, QStringLiteral("3 Datei(en) stehen zum Export an.")}
        << progressEvent(log, 1, 5, QStringLiteral("Auftrag 1 (ESOL0001) zu Dakota exportiert."))
        << progressEvent(log, 2, 5, QStringLiteral("Auftrag 2 (ESOL0002) zu Dakota exportiert."))
        << progressEvent(log, 5, 5, QStringLiteral("Auftrag 5 NICHT zu Dakota exportiert."));

    // The return value counts only the successful exports: one.
    EXPECT_EQ(store.ExportPendingForIK(QStringLiteral("111111111")), 1);
    EXPECT_EQ(events, forIK);
    EXPECT_THAT(filesBelow(path("dakota")), ElementsAre(QStringLiteral("66100001/ESOL0001"),
                                                        QStringLiteral("66100001/ESOL0001.AUF")));
    events.clear();
    EXPECT_EQ(store.ExportPending(), 2);
    EXPECT_EQ(events, all);
    // Row 1 is exported a second time, overwriting its two files; row 2 adds two, giving four
    // files.
    EXPECT_EQ(filesBelow(path("dakota")).size(), 4);
}

TEST_F(AuftragStoreTest, CopyToCopyDirCopiesTheDataFileUnderTheTransferName)
{
    const DateTimeValue day = dates::fromDate(QDate(2024, 1, 5));
    Row withFiles{QStringLiteral("1"), H1, day};
    withFiles.transfer = QStringLiteral("ESOL0007");
    Row withoutFiles{QStringLiteral("2"), H2, day};
    load({withFiles, withoutFiles});
    putOrderFiles(H1, "1");
    const QString copyDir = path("kopie/neu");

    ASSERT_TRUE(store.LocateID(1));
    // An empty or blank copy directory means no copy and a false result.
    for (const char* blank : {"", "   "}) {
        store.SetCopyDir(QString::fromLatin1(blank));
        EXPECT_FALSE(store.CopyToCopyDir()) << '"' << blank << '"';
    }
    // Surrounding spaces are trimmed, and the missing nested directory "kopie/neu" is created.
    store.SetCopyDir(QStringLiteral("  ") + copyDir + QStringLiteral(" "));
    EXPECT_TRUE(store.CopyToCopyDir());
    // Only the data file is copied, under the transfer name; neither ".AUF" nor ".ENC" follows.
    EXPECT_THAT(filesBelow(copyDir), ElementsAre(QStringLiteral("ESOL0007")));
    putFile(copyDir + QStringLiteral("/ESOL0007"), "alt");
    EXPECT_TRUE(store.CopyToCopyDir());
    EXPECT_EQ(fileBytes(copyDir + QStringLiteral("/ESOL0007")), QByteArray("DATEN 1"));

    ASSERT_TRUE(store.LocateID(2));
    // Row 2 has no archive files, so the copy fails.
    EXPECT_FALSE(store.CopyToCopyDir());
}

TEST_F(AuftragStoreTest, PrepareMailCopiesTheSentFormAndFillsTheRecord)
{
    const DateTimeValue day = dates::fromDate(QDate(2024, 1, 5));
    Row open{QStringLiteral("1"), H1, day};
    open.transfer = QStringLiteral("ESOL0007");
    Row noEnc{QStringLiteral("2"), H2, day};
    noEnc.transfer = QStringLiteral("ESOL0008");
    Row sent{QStringLiteral("3"), H3, day, day};
    load({open, noEnc, sent});
    putOrderFiles(H1, "1");
    putOrderFiles(H2, "2");
    putOrderFiles(H3, "3");
    ASSERT_TRUE(QFile::remove(archive(H2 + QStringLiteral(".ENC"))));
    // The mail files go into a directory named after the recipient IK, the default 661000019.
    const QString dir = path("export/661000019");
    ASSERT_TRUE(QDir().mkpath(dir));
    // A stale ".AUF" is overwritten, and a leftover data file of the same transfer name as row 2
    // must be removed rather than sent with row 2.
    putFile(dir + QStringLiteral("/ESOL0007.AUF"), "alt");
    putFile(dir + QStringLiteral("/ESOL0008"), "Datei eines anderen Auftrags");

    TEmailData mail;
    mail.Zusatz = QStringLiteral("bleibt");
    ASSERT_TRUE(store.LocateID(1));
    ASSERT_TRUE(store.PrepareMail(mail));
    // Recipient comes from the row's mail field, subject from the sender IK, and Zusatz is not
    // touched.
    EXPECT_EQ(mail.Empfaenger, QStringLiteral("daten@kasse.invalid"));
    EXPECT_EQ(mail.Zusatz, QStringLiteral("bleibt"));
    EXPECT_EQ(mail.Betreff, QStringLiteral("123456789"));
    EXPECT_EQ(mail.DatenDatei, dir + QStringLiteral("/ESOL0007"));
    EXPECT_EQ(mail.AuftragDatei, dir + QStringLiteral("/ESOL0007.AUF"));
    // The data file sent is the archived ".ENC" form, stored under the plain transfer name.
    EXPECT_EQ(fileBytes(mail.DatenDatei), QByteArray("ENC 1"));
    EXPECT_EQ(fileBytes(mail.AuftragDatei), QByteArray("AUF 1"));

    // No ".ENC" in the archive: the order file goes alone, and no older file
    // of the same transfer name is left to be sent instead.
    ASSERT_TRUE(store.LocateID(2));
    // Without ".ENC" PrepareMail still succeeds, writing only the order file and deleting the
    // stale data file it would otherwise send.
    ASSERT_TRUE(store.PrepareMail(mail));
    EXPECT_EQ(fileBytes(dir + QStringLiteral("/ESOL0008.AUF")), QByteArray("AUF 2"));
    EXPECT_FALSE(QFileInfo::exists(mail.DatenDatei));

    const TEmailData before = mail;
    ASSERT_TRUE(store.LocateID(3));
    // A sent row is refused, the record keeps its previous file names, and the export directory
    // keeps its three files: ESOL0007, ESOL0007.AUF and ESOL0008.AUF.
    EXPECT_FALSE(store.PrepareMail(mail));
    EXPECT_EQ(mail.DatenDatei, before.DatenDatei);
    EXPECT_EQ(filesBelow(path("export")).size(), 3);
}

TEST_F(AuftragStoreTest, DeleteOlderThanDeletesOldRowsAndLeavesTheTableSortedByCreation)
{
    const DateTimeValue now = dates::now();
    // Ages in days are 10, 201, 199 and 300. With a limit of 200, ids 4 and 2 are older and
    // deleted; ids 3 and 1 remain.
    load({Row{QStringLiteral("1"), H1, now - 10}, Row{QStringLiteral("2"), H2, now - 201},
          Row{QStringLiteral("3"), H3, now - 199}, Row{QStringLiteral("4"), H5, now - 300}});

    // Returns the number of rows deleted.
    EXPECT_EQ(store.DeleteOlderThan(200), 2);

    const QString nolog = QStringLiteral("progressnolog");
    // Rows are walked oldest first: 4, 2, 3, 1. Each deletion is announced before its progress
    // line, and every line carries the running count of deletions.
    EXPECT_THAT(events, ElementsAre(Event{QStringLiteral("delete"), 4, QStringLiteral("null")},
                                    progressEvent(nolog, 1, 4, QStringLiteral("1/4, Auftrag gelöscht (gelöscht 1)")),
                                    Event{QStringLiteral("delete"), 2, QStringLiteral("null")},
                                    progressEvent(nolog, 2, 4, QStringLiteral("2/4, Auftrag gelöscht (gelöscht 2)")),
                                    progressEvent(nolog, 3, 4, QStringLiteral("3/4, Auftrag ignoriert (gelöscht 2)")),
                                    progressEvent(nolog, 4, 4, QStringLiteral("4/4, Auftrag ignoriert (gelöscht 2)"))));
    const Table& t = store.Auftraege();
    // After the deletion the table remains sorted by A_ERZEUGT instead of A_ID, so the view shows
    // id 3, then id 1.
    EXPECT_EQ(t.sortOrder(), QStringLiteral("A_ERZEUGT"));
    ASSERT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.viewRow(0).asInt(QStringLiteral("A_ID")), 3);
    EXPECT_EQ(t.viewRow(1).asInt(QStringLiteral("A_ID")), 1);
}

TEST_F(AuftragStoreTest, CleanupArchiveFilesDeletesTheFilesOfOrdersWithoutRow)
{
    load({Row{QStringLiteral("1"), H1, dates::fromDate(QDate(2024, 1, 5))}});
    // With no archive files nothing is deleted.
    EXPECT_EQ(store.CleanupArchiveFiles(), 0);

    const QStringList all = {QString(), QStringLiteral(".LOG"), QStringLiteral(".ENC"), QStringLiteral(".BGL"),
                             QStringLiteral(".AUF"), QStringLiteral(".AUF.LOG")};
    for (const QString& suffix : all) {
        putFile(archive(H1 + suffix), "1");
        putFile(archive(H3 + suffix), "3");
    }
    // H2 has no row and three files, H3 has no row and six, and H1 has a row, so 3 + 6 = 9 files
    // are deleted.
    for (const char* suffix : {"", ".AUF", ".BGL"})
        putFile(archive(H2 + QString::fromLatin1(suffix)), "2");
    // A file that does not follow the order naming is left alone and not counted among the
    // handles.
    putFile(archive(QStringLiteral("notiz.txt")), "bleibt");

    EXPECT_EQ(store.CleanupArchiveFiles(), 9);
    QStringList kept;
    for (const QString& suffix : all)
        kept << H1 + suffix;
    kept << QStringLiteral("notiz.txt");
    kept.sort();
    EXPECT_EQ(filesBelow(path("ArchivA")), kept);
    // The three handles found are reported in turn, "bearbeiten" for one with a row and
    // "Löschmarke" for those without, followed by a per-handle count of deleted files.
    EXPECT_THAT(texts(), ElementsAre(QStringLiteral("1/3, Auftrag bearbeiten ") + H1,
                                     QStringLiteral("2/3, Auftrag Löschmarke ") + H2,
                                     QStringLiteral("3/3, Auftrag Löschmarke ") + H3,
                                     QStringLiteral("Auftrag ") + H2 + QStringLiteral(" 3 Dateien gelöscht"),
                                     QStringLiteral("Auftrag ") + H3 + QStringLiteral(" 6 Dateien gelöscht")));
    // Every cleanup notification uses "progressnolog".
    for (const Event& e : events)
        EXPECT_EQ(e.action, QStringLiteral("progressnolog"));
}

TEST_F(AuftragStoreTest, FindByDtaRefDescribesTheDataFilesWithTheReference)
{
    Row known{QStringLiteral("1"), H1, dates::fromDate(QDate(2024, 1, 5)),
              dates::fromDateTime(QDate(2024, 1, 6), QTime(10, 15))};
    known.transfer = QStringLiteral("ESOL0007");
    load({known});
    // The reference 1001 appears zero-padded in the UNB lines of H1 and H3, and 1002 in H2's. The
    // ".LOG" file contains the same text but is not a data file and is not reported.
    putFile(archive(H1), "UNB+UNOC:3+123456789+661000010+240105:1015+01001+E+SOL0007'\r\n"
                         "UNH+00001+SLGA:16:0:0'\r\nFKT+01'\r\nREC+R-1:0+20240105+1'\r\nUNT+5+00001'\r\n");
    putFile(archive(H3), "UNB+UNOC:3+123456789+661000010+240105:1016+01001+E+SOL0009'\n"
                         "UNH+00001+SLGA:16:0:0'\n");
    putFile(archive(H2), "UNB+UNOC:3+123456789+661000010+240105:1015+01002+E+SOL0008'\nA\nB\nREC+R-2:0'\n");
    putFile(archive(H5 + QStringLiteral(".LOG")), "+01001+E+ im Protokoll\n2\n3\n4\n");

    // Entries are concatenated without separators. The known order gives transfer, sent time and
    // handle, the unknown one "nicht in Auftragsliste". Each entry is followed by "   +++ " and
    // the file's first REC line, if it has one; H3 has none.
    EXPECT_EQ(store.FindByDtaRef(1001),
              QStringLiteral("ESOL0007 06.01.2024 10:15:00 ") + H1 + QStringLiteral("   +++ REC+R-1:0+20240105+1'") + H3
                  + QStringLiteral(" nicht in Auftragsliste   +++ "));
    // The REC line is found even after unrelated lines.
    EXPECT_EQ(store.FindByDtaRef(1002), H2 + QStringLiteral(" nicht in Auftragsliste   +++ REC+R-2:0'"));
    // An unknown reference gives an empty string.
    EXPECT_EQ(store.FindByDtaRef(1003), QString());
}

TEST_F(AuftragStoreTest, ImportFromArchiveAddsRowsForRecentOrderFilesWithoutRow)
{
    Row known{QStringLiteral("5"), H5, dates::fromDate(QDate(2024, 1, 5))};
    load({known});
    // All three order files share one record; only their age and whether a row exists decide which
    // are imported.
    const QByteArray record = orderRecord(QStringLiteral("20240105101530"));
    putFile(archive(H1 + QStringLiteral(".AUF")), record);
    putFile(archive(H1), "UNB+UNOC:3+123456789+661000010+240105:1015+01001+E+SOL0007'\r\n"
                         "REC+R-2:0+20240105+1'\r\nUNH+00002+SLGA:16:0:0'\r\nREC+R-1:0+20240105+1'\r\n"
                         "REC+R-1:0+20240105+1'\r\n");
    putFile(archive(H5 + QStringLiteral(".AUF")), record);
    putFile(archive(H5), "REC+R-5:0+20240105+1'\n");
    putFile(archive(H2 + QStringLiteral(".AUF")), record);
    putFile(archive(H2), "REC+R-9:0+20240105+1'\n");
    QFile old(archive(H2 + QStringLiteral(".AUF")));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    // Setting H2's order file back 21 days puts it outside the 20-day window, so it is skipped.
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addDays(-21), QFileDevice::FileModificationTime));
    old.close();

    QStringList list = {QStringLiteral("alt")};
    store.ImportFromArchive(20, list);
    // The list is replaced with one entry per distinct REC number of each imported order, sorted.
    // R-2 appears first in the file and R-1 twice, yet each appears once, in order.
    EXPECT_EQ(list, QStringList({QStringLiteral("R-1=") + H1, QStringLiteral("R-2=") + H1}));
    // The new row takes id 6, after the largest loaded id 5.
    EXPECT_EQ(store.GetLastID(), 6);
    Table& t = store.Auftraege();
    EXPECT_EQ(t.rowCount(), 2);
    EXPECT_FALSE(store.LocateHandle(H2));
    ASSERT_TRUE(store.LocateHandle(H1));
    EXPECT_EQ(t.asInt(QStringLiteral("A_ID")), 6);
    EXPECT_EQ(t.text(QStringLiteral("A_TRANSFER")), QStringLiteral("ESOL0007"));
    EXPECT_EQ(t.text(QStringLiteral("A_ABS_EIGN_IK")), QStringLiteral("123456789"));
    EXPECT_EQ(t.text(QStringLiteral("A_EMPF_IK")), QStringLiteral("661000029"));
    EXPECT_EQ(t.text(QStringLiteral("A_ERZEUGT")), QStringLiteral("05.01.2024 10:15:30"));
    // Rebuilt rows get "?importiert" as recipient name and mail address, since the archive files
    // carry neither.
    EXPECT_EQ(t.text(QStringLiteral("A_EMPF_NAME")), QStringLiteral("?importiert"));
    EXPECT_EQ(t.text(QStringLiteral("A_EMPF_EMAIL")), QStringLiteral("?importiert"));
    EXPECT_TRUE(t.isNull(QStringLiteral("A_VERSANDT")));

    // A second import finds H1 already in the table, adds nothing and leaves the list empty.
    store.ImportFromArchive(20, list);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(t.rowCount(), 2);
}

// Whether a rebuilt order went out is not in its files. The ".ENC" the
// e-mail road leaves behind proves a mail; every other rebuilt row is
// marked, passed over by the DAKOTA export with a line naming it, and
// handed over again only once the user has marked it.
TEST_F(AuftragStoreTest, RebuiltOrdersWaitForTheUserUnlessTheirEncShowsTheMail)
{
    load({});
    putFile(archive(H1 + QStringLiteral(".AUF")), orderRecord(QStringLiteral("20240105101530")));
    putFile(archive(H1), "REC+R-1:0+20240105+1'\n");
    putFile(archive(H2 + QStringLiteral(".AUF")), orderRecord(QStringLiteral("20240105101531")));
    putFile(archive(H2), "REC+R-2:0+20240105+1'\n");
    putFile(archive(H2 + QStringLiteral(".ENC")), "verschlüsselt");
    // Three days back with the current millisecond subtracted, so the stored sent time compares
    // cleanly at second precision.
    const QDateTime mailed = QDateTime::currentDateTime().addDays(-3).addMSecs(-QTime::currentTime().msec());
    {
        QFile enc(archive(H2 + QStringLiteral(".ENC")));
        ASSERT_TRUE(enc.open(QIODevice::ReadWrite));
        ASSERT_TRUE(enc.setFileTime(mailed, QFileDevice::FileModificationTime));
    }

    QStringList list;
    // Both recent orders are imported; the return value counts them.
    EXPECT_EQ(store.ImportFromArchive(20, list), 2);
    Table& t = store.Auftraege();
    ASSERT_TRUE(store.LocateHandle(H1));
    // H1 has no ".ENC", so it is marked as rebuilt and left unsent.
    EXPECT_TRUE(TAuftragSTore::IsRebuilt(t.current()));
    EXPECT_TRUE(t.isNull(QStringLiteral("A_VERSANDT")));
    const qint64 rebuiltId = t.asInt(QStringLiteral("A_ID"));
    ASSERT_TRUE(store.LocateHandle(H2));
    // H2's ".ENC" counts as proof of a mail: the row is not marked, and both A_VERSANDT and A_ENC
    // take the file's modification time.
    EXPECT_FALSE(TAuftragSTore::IsRebuilt(t.current()));
    EXPECT_EQ(dates::toDateTime(t.asDateTime(QStringLiteral("A_VERSANDT"))).toSecsSinceEpoch(),
              mailed.toSecsSinceEpoch());
    EXPECT_EQ(t.asDateTime(QStringLiteral("A_ENC")), t.asDateTime(QStringLiteral("A_VERSANDT")));

    // The mark survives a save and a load.
    store.Save();
    store.Load(storeFile());
    ASSERT_TRUE(store.LocateID(rebuiltId));
    EXPECT_TRUE(TAuftragSTore::IsRebuilt(t.current()));

    QStringList senders;
    store.GetPendingSenderIKs(senders);
    // A rebuilt row is not open for GetPendingSenderIKs, even though A_VERSANDT is null.
    EXPECT_TRUE(senders.isEmpty());
    events.clear();
    // The export skips the rebuilt row, writes one line saying why, and announces zero files.
    EXPECT_EQ(store.ExportPending(), 0);
    EXPECT_TRUE(filesBelow(path("dakota")).isEmpty());
    EXPECT_EQ(texts().filter(QStringLiteral("NICHT zu Dakota exportiert: aus dem Archiv wiederhergestellt, "
                                            "Versandstatus unbekannt")).size(),
              1)
        << texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts().contains(QStringLiteral("0 Datei(en) stehen zum Export an.")));

    // "Email nicht versandt" (or any other mark) settles it.
    ASSERT_TRUE(store.LocateID(rebuiltId));
    // Any mark settles the row; after MarkNotSent it is an ordinary open row again.
    store.MarkNotSent();
    EXPECT_FALSE(TAuftragSTore::IsRebuilt(t.current()));
    store.GetPendingSenderIKs(senders);
    EXPECT_EQ(senders, QStringList{QStringLiteral("123456789")});
    EXPECT_EQ(store.ExportPending(), 1);
    // The export directory 66100002 is the first eight digits of the rebuilt row's recipient IK
    // 661000029.
    EXPECT_EQ(filesBelow(path("dakota")),
              (QStringList{QStringLiteral("66100002/ESOL0007"), QStringLiteral("66100002/ESOL0007.AUF")}));
}

TEST_F(AuftragStoreTest, ImportFromArchiveReadsTheCreationTime)
{
    const struct {
        const char* label;
        const char* created;
        const char* expected; // empty: the import fails and adds nothing
    } cases[] = {
        {"vollständig", "20240105101530", "05.01.2024 10:15:30"},
        {"Stunde keine Zahl", "20240105xx1530", "05.01.2024 00:15:30"},
        {"ohne Uhrzeit", "20240105", "05.01.2024"},
        {"Monat keine Zahl", "2024xx05101530", ""},
        {"kein Kalendertag", "20240231101530", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        load({});
        // The archive is emptied for each case, so files from an earlier case are not imported
        // again.
        QDir(path("ArchivA")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(path("ArchivA")));
        putFile(archive(H1 + QStringLiteral(".AUF")), orderRecord(QString::fromLatin1(c.created)));
        putFile(archive(H1), "REC+R-1:0+20240105+1'\n");
        QStringList list;
        // An empty expected string marks the failing cases.
        if (*c.expected) {
            store.ImportFromArchive(20, list);
            ASSERT_TRUE(store.LocateHandle(H1));
            EXPECT_EQ(store.Auftraege().text(QStringLiteral("A_ERZEUGT")), QString::fromLatin1(c.expected));
        } else {
            EXPECT_THAT(errorMessage([&] { store.ImportFromArchive(20, list); }).toStdString(),
                        HasSubstr("Erstellungszeit"));
            EXPECT_EQ(store.Auftraege().rowCount(), 0);
            EXPECT_EQ(store.GetLastID(), 0);
        }
    }
}

TEST(AuftragStoreDataelementTest, GetSGBDataelementSplitsElementsAndSubelements)
{
    // "+" separates elements and ":" subelements; element 0 is the segment tag.
    const QString segment = QStringLiteral("REC+R-1:0+20240105+1'");
    const struct {
        const char* label;
        int element;
        int sub;
        QString expected; // or the error
        bool fails;
    } cases[] = {
        {"Rechnungsnummer", 1, 0, QStringLiteral("R-1"), false},
        {"Unterelement 1", 1, 1, QStringLiteral("0"), false},
        {"letztes Element", 3, 0, QStringLiteral("1'"), false},
        {"Element zu groß", 4, 0, QStringLiteral("GetSGBDataelement: ElementIndex out of bound"), true},
        {"Unterelement zu groß", 2, 1, QStringLiteral("GetSGBDataelement: SubelementIndex out of bound"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.fails) {
            EXPECT_EQ(errorMessage([&] { TAuftragSTore::GetSGBDataelement(segment, c.element, c.sub); }), c.expected);
        } else {
            EXPECT_EQ(TAuftragSTore::GetSGBDataelement(segment, c.element, c.sub), c.expected);
        }
    }
}

} // namespace
} // namespace norvex
