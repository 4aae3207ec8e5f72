// TdmDakota against real peers: a protocol table "tblProtokoll" in SQLite
// reached through an ODBC data source (odbcinst.ini and odbc.ini of the
// test, ODBCSYSINI pointed at them), and protocols written by the DAKOTA
// substitute on "-x". Both roads answer GetResult for the orders of a run;
// the database road deletes rows; bad sources give the error text, never a
// crash.

#include "core/Table.h"
#include "store/DmDakota.h"
#include "support/DakotaSim.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex {
namespace {

using testing::DakotaSim;

// The name of the data source that SetUp writes into odbc.ini next to protokoll.db.
const QString kDsn = QStringLiteral("DakotaProt");

// ---------------------------------------------------------------- connection settings as logic

TEST(AccessConnectionTest, ConnectionStringsOfBothForms)
{
    // The fixed options that follow the DSN or DRIVER part when no options are given.
    const QString tail = QStringLiteral("DriverId=25;FIL=MS Access;MaxBufferSize=2048;PageTimeout=17;coSafeMode=1;"
                                        "coBlobFragmntns=1;coEnableUnicode=0;");
    EXPECT_EQ(AccessConnection(QStringLiteral("C:\\Dakota\\prot.mdb"), {}, {}).ConnectionString,
              QStringLiteral("DRIVER={Microsoft Access Driver (*.mdb)};DBQ=C:\\Dakota\\prot.mdb;") + tail);
    EXPECT_EQ(AccessConnection({}, QStringLiteral("DakotaProt"), {}).ConnectionString, QStringLiteral("DSN=DakotaProt;") + tail);
    // The name wins over a file.
    EXPECT_EQ(AccessConnection(QStringLiteral("x.mdb"), QStringLiteral("N"), {}).ConnectionString, QStringLiteral("DSN=N;") + tail);

    TAccessOptions o;
    o.user = QStringLiteral("admin");
    o.password = QStringLiteral("geheim");
    o.extraOptions = QStringLiteral("  X=1  ");
    o.wideDriver = true;
    // With these options only DriverId and FIL come before the trimmed extra text, and the string
    // has no closing semicolon; user and password stay out without a login prompt.
    EXPECT_EQ(AccessConnection({}, QStringLiteral("N"), o).ConnectionString,
              QStringLiteral("DSN=N;DriverId=25;FIL=MS Access;X=1")); // no prompt: no UID; wide: no coEnableUnicode
    o.loginPrompt = true;
    o.noUnicode = true;
    // With a login prompt, UID and PWD follow the DSN, and noUnicode adds coEnableUnicode=0 even
    // for a wide driver.
    EXPECT_EQ(AccessConnection({}, QStringLiteral("N"), o).ConnectionString,
              QStringLiteral("DSN=N;UID=admin;PWD=geheim;DriverId=25;FIL=MS Access;X=1;coEnableUnicode=0;"));
    EXPECT_TRUE(AccessConnection({}, QStringLiteral("N"), o).LoginPrompt);
    o.user = QStringLiteral("  ");
    // A user of only spaces switches the login prompt off even though loginPrompt is set.
    EXPECT_FALSE(AccessConnection({}, QStringLiteral("N"), o).LoginPrompt);

    // A 300-character name makes the string longer than 255 characters; it is cut to exactly 255
    // at the end, with no regard to where an option ends.
    const QString longName(300, QLatin1Char('D'));
    const QString cut = AccessConnection({}, longName, {}).ConnectionString;
    EXPECT_EQ(cut.size(), 255);
    EXPECT_EQ(cut, (QStringLiteral("DSN=") + longName).left(255));
}

TEST(AccessConnectionTest, DriverEntryPointAndOdbcLibrary)
{
    // The entry point name depends on both wide flags; driver and library names stay the same in
    // all four cases.
    const struct {
        bool wide, variant;
        const char* func;
    } funcs[] = {{true, true, "getSQLDriverODBCW"},
                 {true, false, "getSQLDriverODBCWA"},
                 {false, true, "getSQLDriverODBCAW"},
                 {false, false, "getSQLDriverODBC"}};
    for (const auto& f : funcs) {
        TAccessOptions o;
        o.wideDriver = f.wide;
        o.wideVariant = f.variant;
        const TAccessConnection c = AccessConnection(QStringLiteral("a.mdb"), {}, o);
        EXPECT_EQ(c.GetDriverFunc, QLatin1String(f.func));
        EXPECT_EQ(c.DriverName, QStringLiteral("@MyDriver"));
        EXPECT_EQ(c.LibraryName, QStringLiteral("dbxoodbc.dll"));
    }

    // Four registry readers: no key, a failing read, an empty value and a found path.
    const AccessDriverRegistry missing = [] { return std::optional<QString>(); };
    const AccessDriverRegistry failing = []() -> std::optional<QString> { throw std::runtime_error("Zugriff verweigert"); };
    const AccessDriverRegistry empty = [] { return std::optional<QString>(QString()); };
    const AccessDriverRegistry found = [] { return std::optional<QString>(QStringLiteral("C:\\Windows\\odbcjt32.dll")); };
    TAccessOptions noRegistry;
    noRegistry.vendorFromRegistry = false;
    const struct {
        const char* name;
        QString file, dsn;
        TAccessOptions options;
        AccessDriverRegistry registry;
        const char* lib;
    } libs[] = {
        {"this platform", QStringLiteral("a.mdb"), {}, {}, NoRegistry, "odbc32.dll"},
        {"data source name", {}, QStringLiteral("N"), {}, found, "odbc32.dll"},
        {"registry not asked", QStringLiteral("a.mdb"), {}, noRegistry, found, "odbc32.dll"},
        {"key missing", QStringLiteral("a.mdb"), {}, {}, missing, "odbc32.dll"},
        {"reading fails", QStringLiteral("a.mdb"), {}, {}, failing, "odbcjt32.dll"},
        {"value empty", QStringLiteral("a.mdb"), {}, {}, empty, "odbc32.dll"},
        {"value found", QStringLiteral("a.mdb"), {}, {}, found, "C:\\Windows\\odbcjt32.dll"},
    };
    for (const auto& l : libs)
        EXPECT_EQ(AccessConnection(l.file, l.dsn, l.options, l.registry).VendorLib, QLatin1String(l.lib)) << l.name;
}

// ---------------------------------------------------------------- real peers

class DmDakotaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_db = m_tmp.filePath(QStringLiteral("protokoll.db"));
        m_master = m_tmp.filePath(QStringLiteral("Stammdaten"));
        QDir().mkpath(m_master);
        // The XML road reads this transformation file from the master data folder; the last test
        // removes it to provoke the matching error.
        ASSERT_TRUE(QFile::copy(QStringLiteral(NORVEX_DEMO_DIR "/Stammdaten/DakotaProtokollV01_ToDp.xtr"),
                                m_master + QStringLiteral("/DakotaProtokollV01_ToDp.xtr")));
        const QString odbc = m_tmp.filePath(QStringLiteral("odbc"));
        QDir().mkpath(odbc);
        // Registers the SQLite ODBC driver by its library path under the name SQLite3, which both
        // data sources refer to.
        testing::putFile(odbc + QStringLiteral("/odbcinst.ini"),
                         "[SQLite3]\nDescription=SQLite3 ODBC\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
        // Both data sources at once: the driver manager keeps what it read.
        testing::putFile(odbc + QStringLiteral("/odbc.ini"),
                         QStringLiteral("[%1]\nDriver=SQLite3\nDatabase=%2\nTimeout=200\n"
                                        "[DakotaKaputt]\nDriver=SQLite3\nDatabase=%3\nTimeout=200\n")
                             .arg(kDsn, m_db, m_tmp.filePath(QStringLiteral("kaputt.db")))
                             .toUtf8());
        // These variables point the ODBC driver manager at the test's own ini files instead of the
        // system ones; they must be set before any ODBC connection opens.
        qputenv("ODBCSYSINI", odbc.toLocal8Bit());
        qputenv("ODBCINI", (odbc + QStringLiteral("/odbc.ini")).toLocal8Bit());
    }

    // Direct access to the table for the test's own rows and checks.
    QSqlDatabase direct()
    {
        // Reuses the connection named "test" if one exists, so repeated calls do not add it twice;
        // TearDown removes it.
        QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("test"))
            ? QSqlDatabase::database(QStringLiteral("test"))
            : QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("test"));
        db.setDatabaseName(kDsn);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        return db;
    }
    void exec(const QString& sql)
    {
        QSqlQuery q(direct());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    void createTable()
    {
        // INDEX is quoted because it is an SQL keyword; WEITERE is never filled by the row helper
        // and stays null.
        exec(QStringLiteral("CREATE TABLE tblProtokoll (\"INDEX\" VARCHAR(60), PNR INTEGER, DATUM TIMESTAMP, "
                            "ERGEBNIS BOOLEAN, Versenden VARCHAR(30), AKTION VARCHAR(5), WEITERE VARCHAR(10))"));
    }
    // Adds one protocol row: DATUM is bound as "yyyy-MM-dd HH:mm:ss" text, ERGEBNIS as 1 or 0, and
    // AKTION defaults to "V".
    void row(const QString& index, int pnr, const QDateTime& datum, bool ok, const QString& versenden,
             const QString& aktion = QStringLiteral("V"))
    {
        QSqlQuery q(direct());
        q.prepare(QStringLiteral("INSERT INTO tblProtokoll (\"INDEX\", PNR, DATUM, ERGEBNIS, Versenden, AKTION) VALUES (?,?,?,?,?,?)"));
        q.addBindValue(index);
        q.addBindValue(pnr);
        q.addBindValue(datum.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        q.addBindValue(ok ? 1 : 0);
        q.addBindValue(versenden);
        q.addBindValue(aktion);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    int rowsInDatabase()
    {
        QSqlQuery q(direct());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM tblProtokoll")));
        // -1 marks a count query that returned no row.
        return q.next() ? q.value(0).toInt() : -1;
    }
    void TearDown() override
    {
        if (QSqlDatabase::contains(QStringLiteral("test"))) {
            // database(name, false) fetches the connection without opening it, and closing first
            // lets the name be removed.
            QSqlDatabase::database(QStringLiteral("test"), false).close();
            QSqlDatabase::removeDatabase(QStringLiteral("test"));
        }
    }

    QTemporaryDir m_tmp;
    QString m_db, m_master;
};

// The substitute's "-x" over ESOL0001 to ESOL0003 for 109876543, with
// DAKOTA below `dir`, the list of failing transfers as the configuration
// file holds it, and the protocol table too when `odbc`. The path of the
// XML protocol.
QString runThreeOrders(const QString& dir, const QString& failing, bool odbc)
{
    // The run works over three transfers under data/10987654, each a data file plus an ".AUF"
    // order file, and the XML protocol is written below the DAKOTA folder.
    const QString data = dir + QStringLiteral("/daten");
    const QString xml = dir + QStringLiteral("/Dakota/protokoll.xml");
    DakotaSim sim(dir + QStringLiteral("/Dakota"));
    EXPECT_TRUE(QDir().mkpath(data + QStringLiteral("/10987654")));
    for (const char* transfer : {"ESOL0001", "ESOL0002", "ESOL0003"}) {
        const QString file = data + QStringLiteral("/10987654/") + QLatin1String(transfer);
        testing::putFile(file, "daten");
        testing::putFile(file + QStringLiteral(".AUF"), "auftrag");
    }
    QList<QPair<QString, QString>> config{{QStringLiteral("Pfade/DataDir"), data},
                                          {QStringLiteral("Pfade/ExpDir"), dir + QStringLiteral("/ausgang")},
                                          {QStringLiteral("Pfade/ProtXml"), xml},
                                          {QStringLiteral("Ergebnis/Fehlgeschlagen"), failing}};
    // Only with odbc does the substitute also write the protocol table through the data source.
    if (odbc)
        config.append({QStringLiteral("Pfade/ProtOdbc"), kDsn});
    sim.configure(config);
    // The substitute must finish with exit code 0 for the protocol to be there.
    EXPECT_EQ(QProcess::execute(sim.program(), {QStringLiteral("-x")}), 0);
    return xml;
}

TEST_F(DmDakotaTest, BothRoadsAnswerForTheOrdersOfARunOfTheSubstitute)
{
    // Day numbers count days, so 1.0/24 is one hour.
    const DateTimeValue created = dates::now() - 1.0 / 24; // an hour before the run
    const QString xml = runThreeOrders(m_tmp.path(), QStringLiteral("ESOL0002"), true);
    const DateTimeValue after = dates::now();

    const struct {
        const char* name;
        int database;
        int xml;
    } cases[] = {{"ESOL0001", 1, 1}, {"ESOL0002", 2, 2}, {"ESOL0003", 1, 1}, {"ESOL0009", 0, 2}};
    TdmDakota dm(m_master);
    // Mode 1 opens the data source name, mode 2 the XML protocol.
    for (int mode : {1, 2}) {
        QString error;
        ASSERT_TRUE(dm.Open(mode == 1 ? kDsn : xml, mode, error)) << error.toStdString();
        EXPECT_EQ(dm.Mode(), mode);
        for (const auto& c : cases) {
            DateTimeValue sent = 0;
            EXPECT_EQ(dm.GetResult(QLatin1String(c.name), sent, created), mode == 1 ? c.database : c.xml)
                << c.name << " mode " << mode;
            if ((mode == 1 ? c.database : c.xml) == 1) {
                // 1.0/86400 is one second, a tolerance for the whole seconds in the protocol.
                EXPECT_GT(sent, created - 1.0 / 86400) << c.name;
                EXPECT_LE(sent, after + 1.0 / 86400) << c.name;
            }
        }
        dm.Close();
    }
    // The order files of the run are not data files: never in the XML table.
    QString error;
    ASSERT_TRUE(dm.Open(xml, 2, error));
    // The three ".AUF" order files are left out, so only the three data files give rows.
    EXPECT_EQ(dm.ProtocolTable()->rowCount(), 3);
    dm.Close();
    // Close releases the protocol table, and the pointer becomes null.
    EXPECT_EQ(dm.ProtocolTable(), nullptr);
    // An order created after the transmission is not marked by it.
    ASSERT_TRUE(dm.Open(xml, 2, error));
    DateTimeValue sent = 0;
    // With the creation set one minute (1/1440 day) after the run, the earlier transmission does
    // not count and the result is 2.
    EXPECT_EQ(dm.GetResult(QStringLiteral("ESOL0001"), sent, after + 1.0 / 1440), 2);
}

// The substitute's list of failing transfers, written plainly (which the
// settings file reads as a list) or in quotes (one text): the same names.
TEST_F(DmDakotaTest, TheSubstituteTakesTheFailingListInBothForms)
{
    // ESOL0001 and ESOL0003 must fail and ESOL0002 succeed in both forms, even with the space
    // after the comma in the quoted form.
    for (const char* form : {"ESOL0001,ESOL0003", "\"ESOL0001, ESOL0003\""}) {
        SCOPED_TRACE(form);
        // Each form runs in its own directory, so the second run does not find the first run's
        // protocol.
        QTemporaryDir tmp;
        const DateTimeValue created = dates::now() - 1.0 / 24;
        const QString xml = runThreeOrders(tmp.path(), QString::fromLatin1(form), false);

        TdmDakota dm(m_master);
        QString error;
        ASSERT_TRUE(dm.Open(xml, 2, error)) << error.toStdString();
        for (const auto& [name, result] : {std::pair{"ESOL0001", 2}, {"ESOL0002", 1}, {"ESOL0003", 2}}) {
            DateTimeValue sent = 0;
            EXPECT_EQ(dm.GetResult(QLatin1String(name), sent, created), result) << name;
        }
        dm.Close();
    }
}

TEST_F(DmDakotaTest, TheTwoDayWindowAndTheFirstRowThatDecides)
{
    // The window reaches less than two days either side of the creation on 10.12 at 12:00; the
    // sending time comes from the Versenden text, not from DATUM.
    createTable();
    const QDateTime created(QDate(2026, 12, 10), QTime(12, 0));
    // Rows are found by a name such as ESOL0005 even though INDEX carries a suffix like "_a".
    row(QStringLiteral("ESOL0005_a"), 1, created.addDays(-3), true, QStringLiteral("07.12.2026 12:00:00"));
    row(QStringLiteral("ESOL0005_b"), 2, created.addDays(1), true, QStringLiteral("11.12.2026 08:15:00"));
    // For ESOL0006 the failed row comes first in the table, an hour after creation, and it decides
    // before the later successful row.
    row(QStringLiteral("ESOL0006_a"), 1, created.addSecs(3600), false, QString());
    row(QStringLiteral("ESOL0006_b"), 2, created.addSecs(7200), true, QStringLiteral("10.12.2026 14:00:00"));
    row(QStringLiteral("ESOL0007"), 1, created, true, QStringLiteral("gestern"));
    // Five days after and exactly two days before both lie outside the window, so ESOL0008 is not
    // found.
    row(QStringLiteral("ESOL0008"), 1, created.addDays(5), true, QStringLiteral("15.12.2026 12:00:00"));
    row(QStringLiteral("ESOL0008"), 2, created.addDays(-2), true, QStringLiteral("08.12.2026 12:00:00"));
    // A Versenden text without seconds ("11.12.2026 11:59") is still read.
    row(QStringLiteral("ESOL0009"), 1, created.addDays(1).addSecs(-60), true, QStringLiteral("11.12.2026 11:59"));

    TdmDakota dm(m_master);
    QString error;
    ASSERT_TRUE(dm.Open(kDsn, 1, error)) << error.toStdString();
    // Opening loads every row of the table, old ones included.
    EXPECT_EQ(dm.cds().rowCount(), 8);
    const struct {
        const char* name;
        int result;
        QDateTime sent;
    } cases[] = {
        {"ESOL0005", 1, QDateTime(QDate(2026, 12, 11), QTime(8, 15))}, // 3 days back skipped
        {"ESOL0006", 2, {}},  // the first row within two days failed
        {"ESOL0007", 2, {}},  // "Versenden" unreadable
        {"ESOL0008", 0, {}},  // 5 days and exactly 2 days away
        {"ESOL0009", 1, QDateTime(QDate(2026, 12, 11), QTime(11, 59))},
        {"ESOL0010", 0, {}},
    };
    for (const auto& c : cases) {
        DateTimeValue sent = -1;
        EXPECT_EQ(dm.GetResult(QLatin1String(c.name), sent, dates::fromDateTime(created)), c.result) << c.name;
        if (c.sent.isValid())
            EXPECT_EQ(dates::toDateTime(sent), c.sent) << c.name;
    }
}

TEST_F(DmDakotaTest, ShorteningDeletesOldRowsInTheDatabaseUpToTheFirstYoungOne)
{
    createTable();
    const QDateTime now = QDateTime::currentDateTime();
    row(QStringLiteral("ESOL0001"), 1, now.addDays(-300), true, {});
    row(QStringLiteral("ESOL0002"), 2, now.addDays(-250), true, {});
    row(QStringLiteral("ESOL0003"), 3, now.addDays(-10), true, {});
    row(QStringLiteral("ESOL0004"), 4, now.addDays(-400), true, {});
    row(QStringLiteral("ESOL0005"), 5, now.addDays(-400), true, {}, QStringLiteral("U"));

    TdmDakota dm(m_master);
    QString error;
    ASSERT_TRUE(dm.Open(kDsn, 1, error)) << error.toStdString();
    QList<int> counted;
    // With a limit of 200 days, rows are deleted in table order until the first younger row,
    // ESOL0003 at 10 days. The 400-day rows after it stay, and the callback gets the running count
    // after each deletion.
    EXPECT_EQ(KuerzeProtokoll(dm, dates::now(), 200, [&](int n) { counted << n; }), 2);
    EXPECT_EQ(counted, (QList<int>{1, 2}));
    // The count is taken through the test's own connection after closing, so it sees what was
    // really deleted.
    dm.Close();
    EXPECT_EQ(rowsInDatabase(), 3);

    ASSERT_TRUE(dm.Open(kDsn, 1, error));
    dm.cds().first();
    EXPECT_EQ(dm.cds().text(QStringLiteral("INDEX")), QStringLiteral("ESOL0003"));
    // The first row is now young, so a second run deletes nothing.
    EXPECT_EQ(KuerzeProtokoll(dm, dates::now(), 200), 0);
    dm.Close();
    EXPECT_EQ(rowsInDatabase(), 3);
}

TEST_F(DmDakotaTest, SourcesThatCannotBeReadGiveTheirErrorText)
{
    TdmDakota dm(m_master);
    QString error;
    EXPECT_FALSE(dm.Open(QStringLiteral("   "), 1, error));
    // A source of only spaces fails before anything is tried; the error text ends with a space.
    EXPECT_EQ(error, QStringLiteral("Keine Zugriffs-Information verfügbar. "));

    const QString missing = m_tmp.filePath(QStringLiteral("fehlt/Protokoll.MDB"));
    // A path with "MDB" in upper case counts as a database file; if it is missing, the error names
    // it and no connection string is built.
    EXPECT_FALSE(dm.Open(missing, 1, error));
    EXPECT_EQ(error, QStringLiteral("Datei %1 nicht gefunden.").arg(missing));
    EXPECT_TRUE(dm.ConnectionString().isEmpty()); // no connection attempted

    // A file path without "MDB" is taken as a data source name.
    error.clear();
    // A path without "MDB" is used as a data source name, which the driver manager does not know.
    EXPECT_FALSE(dm.Open(m_db, 1, error));
    EXPECT_EQ(dm.ConnectionString().left(4 + m_db.size() + 1), QStringLiteral("DSN=") + m_db + QLatin1Char(';'));
    EXPECT_FALSE(error.isEmpty());

    // An existing database file: here there is no Access driver.
    const QString mdb = m_tmp.filePath(QStringLiteral("Protokoll.mdb"));
    testing::putFile(mdb, "Standard Jet DB");
    // Cleared so that the check below sees only this call's text.
    error.clear();
    EXPECT_FALSE(dm.Open(mdb, 1, error));
    // An existing file gives the DRIVER=...;DBQ= form, which fails because no Access driver is
    // registered here.
    EXPECT_TRUE(dm.ConnectionString().startsWith(QStringLiteral("DRIVER={Microsoft Access Driver (*.mdb)};DBQ=") + mdb));
    EXPECT_FALSE(error.isEmpty());

    EXPECT_FALSE(dm.Open(QStringLiteral("NichtDa"), 1, error)); // unknown data source
    EXPECT_FALSE(error.isEmpty());

    error.clear();
    // The data source opens, but its database lacks the table, and the error names it.
    EXPECT_FALSE(dm.Open(kDsn, 1, error)); // no table "tblProtokoll"
    EXPECT_TRUE(error.contains(QStringLiteral("tblProtokoll"))) << error.toStdString();

    // Mode 3 is refused; after that, GetResult gives 0 for any name.
    EXPECT_FALSE(dm.Open(kDsn, 3, error));
    DateTimeValue sent = 0;
    EXPECT_EQ(dm.GetResult(QStringLiteral("ESOL0001"), sent, dates::now()), 0);
}

TEST_F(DmDakotaTest, ALockedOrMalformedDatabaseIsReported)
{
    createTable();
    row(QStringLiteral("ESOL0001"), 1, QDateTime::currentDateTime(), true, {});
    {
        // Another program holds the database exclusively.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("other"));
        // A second connection, given as a driver string rather than the DSN, takes an exclusive
        // SQLite lock; the 200 ms timeout makes the open below fail quickly with a "locked"
        // message instead of waiting.
        other.setDatabaseName(QStringLiteral("DRIVER={SQLite3};Database=%1;Timeout=200").arg(m_db));
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        TdmDakota dm(m_master);
        QString error;
        EXPECT_FALSE(dm.Open(kDsn, 1, error));
        EXPECT_TRUE(error.contains(QStringLiteral("locked"))) << error.toStdString();
        lock.exec(QStringLiteral("ROLLBACK"));
        other.close();
    }
    // The connection objects of the block are gone by now, so the name can be removed without Qt
    // reporting a connection still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("other"));

    // 4096 bytes of "x" are not an SQLite database, so opening the second data source fails with
    // an error.
    testing::putFile(m_tmp.filePath(QStringLiteral("kaputt.db")), QByteArray(4096, 'x'));
    TdmDakota dm(m_master);
    QString error;
    EXPECT_FALSE(dm.Open(QStringLiteral("DakotaKaputt"), 1, error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(DmDakotaTest, XmlProtocolsThatCannotBeReadGiveTheStepThatFailed)
{
    TdmDakota dm(m_master);
    // The XML road writes its rewritten copy into the master data folder under this name, and read
    // errors name this copy.
    const QString temp = QDir(m_master).filePath(QStringLiteral("DakotaProtokollTmp.xml"));
    const QString xml = m_tmp.filePath(QStringLiteral("protokoll.xml"));
    QString error;

    EXPECT_FALSE(dm.Open(m_tmp.filePath(QStringLiteral("fehlt.xml")), 2, error));
    // Errors start with the method name and end with the step that failed: "Rewrite/start" for the
    // rewrite, "CreateCDS start" for reading the copy.
    EXPECT_TRUE(error.startsWith(QStringLiteral("TdmDakota.OpenXML "))) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QStringLiteral(" Rewrite/start"))) << error.toStdString();

    testing::putFile(xml, "Dies ist kein XML.\n<Eintrag>\n");
    EXPECT_FALSE(dm.Open(xml, 2, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("TdmDakota.OpenXML Datei %1 Zeile").arg(temp))) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QStringLiteral(" CreateCDS start"))) << error.toStdString();
    // A failed read leaves no protocol table, and GetResult then gives 2 for the name.
    EXPECT_EQ(dm.ProtocolTable(), nullptr);
    DateTimeValue sent = 0;
    EXPECT_EQ(dm.GetResult(QStringLiteral("ESOL0001"), sent, dates::now()), 2);

    testing::putFile(xml, "<P>\n<Eintrag>\n<A Zeitpunkt=\"2026-13-45T10:00:00+01:00\"/>\n</Eintrag>\n</P>\n");
    EXPECT_FALSE(dm.Open(xml, 2, error));
    // An impossible date in a Zeitpunkt already stops the rewrite, and the message quotes only the
    // date part.
    EXPECT_EQ(error, QStringLiteral("TdmDakota.OpenXML '2026-13-45' ist kein gültiges Datum Rewrite/start"));

    const QString transformation = QDir(m_master).filePath(QStringLiteral("DakotaProtokollV01_ToDp.xtr"));
    ASSERT_TRUE(QFile::remove(transformation));
    testing::putFile(xml, "<P/>\n");
    EXPECT_FALSE(dm.Open(xml, 2, error));
    // Without the transformation file in the master data folder, opening fails with its path in
    // brackets and a closing space.
    EXPECT_EQ(error, QStringLiteral("TdmDakota.OpenXML Datei [%1] nicht gefunden. ").arg(transformation));
}

} // namespace
} // namespace norvex
