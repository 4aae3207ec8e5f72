/*
 * Exercises TSGBKTStore against copies of the XML fixture files. Each test starts from a store
 * that SetUp has loaded in the start-up order, and some build a second store from files they
 * rewrite first. The checks cover loading and failed loading, load warnings, IK look-ups with
 * their defaults and error texts, address fallback between kinds, routing views, saving, and the
 * transfer reference counters. Most tests are table-driven: a local array of cases, with
 * SCOPED_TRACE naming the case that fails. Because look-ups must put each table's current row
 * back, tests may position rows before calling the store and check them afterwards.
 */
#include "kt/SGBKTStore.h"

#include "core/DataPacket.h"
#include "core/Error.h"
#include "core/Table.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace norvex {
namespace {

using norvex::testing::fileBytes;
using norvex::testing::putFile;

using ::testing::HasSubstr;
using norvex::testing::errorMessage;

// NORVEX_FIXTURES_DIR is a string-literal macro, so the "/kt" suffix is joined to it at compile
// time.
const QString kFixtures = QStringLiteral(NORVEX_FIXTURES_DIR "/kt");

// The first five names are the files loadAll reads. KT_BASE_DTAREF.XML is a cost-bearer file that
// already carries the DTAREF column; tests load it explicitly when they need the reference
// counters.
const QStringList kFiles = {QStringLiteral("KT_BASE.XML"), QStringLiteral("KT_ZUORDN.XML"),
                            QStringLiteral("KT_ANSCHRIFT.XML"), QStringLiteral("KT_TRANSFER.XML"),
                            QStringLiteral("KT_KEY.XML"), QStringLiteral("KT_BASE_DTAREF.XML")};// The fixture files copied into a temporary directory (tests may change
// them), and a store loaded from there in the start-up order.
class SGBKTStoreTest : public ::testing::Test {
protected:
    // An ASSERT here ends the test before the body runs, so no test works on a half-copied
    // directory. The temporary directory is new and empty, so QFile::copy never finds an existing
    // target.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const QString& name : kFiles)
            ASSERT_TRUE(QFile::copy(kFixtures + QLatin1Char('/') + name, path(name))) << name.toStdString();
        loadAll(store);
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Takes the store as a parameter so that tests can load a second, independent store from the
    // same (possibly rewritten) files. Only the five start-up files are read; the DTAREF variant
    // is not.
    void loadAll(TSGBKTStore& s) const
    {
        s.LoadKostentraeger(path(QStringLiteral("KT_BASE.XML")));
        s.LoadZuordnung(path(QStringLiteral("KT_ZUORDN.XML")));
        s.LoadAnschriften(path(QStringLiteral("KT_ANSCHRIFT.XML")));
        s.LoadTransferdaten(path(QStringLiteral("KT_TRANSFER.XML")));
        s.LoadSchluessel(path(QStringLiteral("KT_KEY.XML")));
    }

    // The IK_PARTNER of the first row of the IK with the given link kind in
    // the assignment table's current order.
    QString firstPartner(const QString& ik, const QString& art)
    {
        // locate moves the assignment table's current row onto the match, so the text read next
        // comes from that row. The search uses the key pair in whatever sort order the table has
        // at that moment.
        Table& z = store.Zuordnung();
        if (!z.locate(QStringLiteral("K_IK;Z_ART"), {ik, art}))
            return QStringLiteral("<keine Zeile>");
        return z.text(QStringLiteral("IK_PARTNER"));
    }

    // Declared before the store, so the store is destroyed first and the directory with its files
    // is removed last.
    QTemporaryDir m_dir;
    TSGBKTStore store;
};

TEST_F(SGBKTStoreTest, LoadsTheFiveTablesInTheirStandardOrder)
{
    // Table is held by reference, so each case checks the store's live table object rather than a
    // copy.
    struct Case {
        const char* label;
        Table& table;
        int rows;
        QString order;
        QString firstKey; // first row of the view, in the standard order
        QString keyField;
    };
    const Case cases[] = {
        {"Kostenträger", store.Kostentraeger(), 23, QStringLiteral("K_IK"), QStringLiteral("101000017"),
         QStringLiteral("K_IK")},
        {"Zuordnung", store.Zuordnung(), 27,
         QStringLiteral("K_IK;Z_ART;ISDATEN;Z_LESTANDORTLAND;Z_LESTANDORTBEZIRK;Z_VALIDFROM"),
         QStringLiteral("101000017"), QStringLiteral("K_IK")},
        {"Anschriften", store.Anschriften(), 12, QStringLiteral("K_IK"), QStringLiteral("101000017"),
         QStringLiteral("K_IK")},
        {"Transferdaten", store.Transferdaten(), 8, QStringLiteral("K_IK"), QStringLiteral("661000010"),
         QStringLiteral("K_IK")},
        {"Schlüssel", store.Schluessel(), 13, QStringLiteral("KTS_SNAME;KTS_KEY"), QStringLiteral("01"),
         QStringLiteral("KTS_KEY")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.table.rowCount(), c.rows);
        EXPECT_EQ(c.table.sortOrder(), c.order);
        // viewRow(0) is the first row of the sorted view. Comparing its key checks that the sort
        // order named in the case was actually applied.
        EXPECT_EQ(c.table.viewRow(0).text(c.keyField), c.firstKey);
        // Each loader is expected to leave the current row on the first view row.
        EXPECT_EQ(c.table.recNo(), 0);
    }
    // With the order KTS_SNAME;KTS_KEY, key "01" comes first; its text confirms that the row
    // content loaded, not just the key.
    EXPECT_EQ(store.Schluessel().viewRow(0).text(QStringLiteral("KTS_TEXT")), QStringLiteral("Schleswig-Holstein"));
    // Written out of order in the file: the card IKs (last in the file) before
    // the recipients, the 03 rows of one IK in location order.
    EXPECT_EQ(store.Kostentraeger().viewRow(22).text(QStringLiteral("K_IK")), QStringLiteral("667000020"));
    // The assignment table's load order sorts by location after Z_ART, so the first "03" row of
    // this IK is the one whose partner is 661000030.
    EXPECT_EQ(firstPartner(QStringLiteral("101000017"), QStringLiteral("03")), QStringLiteral("661000030"));

    // The loaders remember the path they read; failed loads must leave this unchanged (see the
    // failure test).
    EXPECT_EQ(store.KostentraegerFileName(), path(QStringLiteral("KT_BASE.XML")));
    EXPECT_EQ(store.AnschriftenFileName(), path(QStringLiteral("KT_ANSCHRIFT.XML")));
    EXPECT_EQ(store.TransferdatenFileName(), path(QStringLiteral("KT_TRANSFER.XML")));
    EXPECT_EQ(store.SchluesselFileName(), path(QStringLiteral("KT_KEY.XML")));
}

TEST_F(SGBKTStoreTest, LoadingTheCostBearerFileClearsTheChangedFlagAndKeepsTheTableObject)
{
    // Holds the address of the table object to prove that reloading refills the same object.
    // References to it that other code holds therefore stay valid.
    Table* before = &store.Kostentraeger();
    // A non-standard order and a set changed flag, both of which the reload is expected to reset.
    store.Kostentraeger().setSortOrder(QStringLiteral("KT_KURZBEZ"));
    store.SetChanged(true);

    store.LoadKostentraeger(path(QStringLiteral("KT_BASE_DTAREF.XML")));

    EXPECT_FALSE(store.Changed());
    EXPECT_EQ(&store.Kostentraeger(), before);
    // The new file's extra column appears in the reused table, so loading replaces the schema as
    // well as the rows.
    EXPECT_TRUE(store.Kostentraeger().hasField(QStringLiteral("DTAREF")));
    // The user's order KT_KURZBEZ is dropped and the standard K_IK order restored.
    EXPECT_EQ(store.Kostentraeger().sortOrder(), QStringLiteral("K_IK"));
    EXPECT_EQ(store.KostentraegerFileName(), path(QStringLiteral("KT_BASE_DTAREF.XML")));
}

// Each loader, given a missing file, a broken one, or one without the columns
// of its sort order: the error names the file, and the table, its order, the
// remembered file name and the changed flag stay as they were.
TEST_F(SGBKTStoreTest, AFailedLoadNamesTheFileAndKeepsWhatTheStoreHad)
{
    using Loader = void (TSGBKTStore::*)(const QString&);
    using Accessor = Table& (TSGBKTStore::*)();
    // Pairs each loader with the accessor for the table it fills, as member-function pointers, so
    // one loop can drive all five tables.
    struct Case {
        const char* label;
        QString file;
        Loader load;
        Accessor table;
    };
    const Case cases[] = {
        {"Kostenträger", QStringLiteral("KT_BASE.XML"), &TSGBKTStore::LoadKostentraeger, &TSGBKTStore::Kostentraeger},
        {"Zuordnung", QStringLiteral("KT_ZUORDN.XML"), &TSGBKTStore::LoadZuordnung, &TSGBKTStore::Zuordnung},
        {"Anschriften", QStringLiteral("KT_ANSCHRIFT.XML"), &TSGBKTStore::LoadAnschriften, &TSGBKTStore::Anschriften},
        {"Transferdaten", QStringLiteral("KT_TRANSFER.XML"), &TSGBKTStore::LoadTransferdaten,
         &TSGBKTStore::Transferdaten},
        {"Schlüssel", QStringLiteral("KT_KEY.XML"), &TSGBKTStore::LoadSchluessel, &TSGBKTStore::Schluessel},
    };
    // A well-formed data packet whose only column is X. Parsing succeeds, so the failure must come
    // from the sort-order columns being absent, hence the "nicht gefunden" cause.
    const QByteArray noKeyColumns = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\">"
                                    "<METADATA><FIELDS><FIELD attrname=\"X\" fieldtype=\"string\" WIDTH=\"1\"/>"
                                    "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW X=\"a\"/></ROWDATA></DATAPACKET>";
    // Set once before every variant, so the final check shows that none of the fifteen failed
    // loads cleared it.
    store.SetChanged(true);
    for (const Case& c : cases) {
        // The current bytes of the loaded file, used to build the truncated variant.
        const QByteArray good = fileBytes(path(c.file));
        const struct {
            const char* label;
            QString file;
            QByteArray bytes; // empty: no such file
            const char* cause;
        } variants[] = {
            {"fehlt", path(QStringLiteral("FEHLT_") + c.file), {}, "kann nicht gelesen werden"},
            {"abgeschnitten", path(QStringLiteral("HALB_") + c.file), good.left(good.size() / 2), "Zeile"},
            {"ohne Schlüsselspalten", path(QStringLiteral("OHNE_") + c.file), noKeyColumns, "nicht gefunden"},
        };
        // State captured before the failing loads: table identity, sort order, total rows and the
        // first view row by the first schema column.
        Table& table = (store.*c.table)();
        const QString order = table.sortOrder();
        const int rows = table.totalRowCount();
        const QString first = table.viewRow(0).text(table.schema().field(0).name);
        for (const auto& v : variants) {
            SCOPED_TRACE(std::string(c.label) + " / " + v.label);
            // The missing-file variant has no bytes and writes nothing, so the loader is pointed
            // at a path that does not exist.
            if (!v.bytes.isEmpty())
                putFile(v.file, v.bytes);
            // The load is expected to fail; the message must contain both the full path and the
            // cause text.
            const QString message = errorMessage([&] { (store.*c.load)(v.file); });
            EXPECT_THAT(message.toStdString(), HasSubstr(v.file.toStdString()));
            EXPECT_THAT(message.toStdString(), HasSubstr(v.cause));
            EXPECT_EQ(&(store.*c.table)(), &table);
            // totalRowCount ignores filters, so this compares the whole content, not only the
            // visible rows.
            EXPECT_EQ(table.totalRowCount(), rows);
            EXPECT_EQ(table.sortOrder(), order);
            EXPECT_EQ(table.viewRow(0).text(table.schema().field(0).name), first);
        }
    }
    // After all fifteen failures the changed flag, the remembered file name and the data behind a
    // look-up are still the ones from SetUp.
    EXPECT_TRUE(store.Changed());
    EXPECT_EQ(store.KostentraegerFileName(), path(QStringLiteral("KT_BASE.XML")));
    EXPECT_EQ(store.GetIKPretty(QStringLiteral("102000016"), true), QStringLiteral("BKK Fiktiv Metall"));
}

// Rows that no look-up can use, and IKs of the cost-bearer table that stand
// more than once, are loaded and named in warnings; the first row of an IK
// in file order is the one the look-ups find.
TEST_F(SGBKTStoreTest, LoadingNamesRowsWithoutIKAndRepeatedIKs)
{
    // The fixtures yield no warnings; the streamed text names the fixture files if that ever stops
    // being true.
    EXPECT_EQ(store.TakeLoadWarnings(), QStringList{}) << "die Fixture-Dateien sind sauber";

    QByteArray base = fileBytes(path(QStringLiteral("KT_BASE.XML")));
    // Appends five rows: one without K_IK, one whose K_IK is a single blank (also counted as
    // having no IK), and three more rows for IKs that already exist, 101000017 twice and 102000016
    // once.
    base.replace("</ROWDATA>", "<ROW KT_KURZBEZ=\"Ohne IK\" ISKT=\"T\"/><ROW K_IK=\" \" KT_KURZBEZ=\"Leer\"/>"
                               "<ROW K_IK=\"101000017\" KT_KURZBEZ=\"Doppel 1\" ISKT=\"T\"/>"
                               "<ROW K_IK=\"102000016\" KT_KURZBEZ=\"Doppel\" ISKT=\"T\"/>"
                               "<ROW K_IK=\"101000017\" KT_KURZBEZ=\"Doppel 2\" ISKT=\"T\"/></ROWDATA>");
    putFile(path(QStringLiteral("KT_BASE.XML")), base);
    QByteArray links = fileBytes(path(QStringLiteral("KT_ZUORDN.XML")));
    // One assignment row without K_IK, which must be reported under the assignment file's own
    // name.
    links.replace("</ROWDATA>", "<ROW Z_ART=\"01\" IK_PARTNER=\"101000017\"/></ROWDATA>");
    putFile(path(QStringLiteral("KT_ZUORDN.XML")), links);

    // A fresh store reads the rewritten files; the SetUp store was loaded from the originals and
    // is left out of this test.
    TSGBKTStore loaded;
    loadAll(loaded);
    const QStringList warnings = loaded.TakeLoadWarnings();
    // ASSERT stops before indexing warnings[0..2] when the count is wrong, and prints every
    // warning for diagnosis.
    ASSERT_EQ(warnings.size(), 3) << warnings.join(QLatin1Char('\n')).toStdString();
    // The wording follows the count: "2 Zeilen ... werden" here, "1 Zeile ... wird" for the
    // assignment file.
    EXPECT_EQ(warnings[0], QStringLiteral("Warnung: Datei %1: 2 Zeilen ohne K_IK werden nicht verwendet.")
                               .arg(path(QStringLiteral("KT_BASE.XML"))));
    // Each repeated IK is named once, even though 101000017 appears three times in all.
    EXPECT_EQ(warnings[1], QStringLiteral("Warnung: Datei %1: IK mehrfach vorhanden, es gilt jeweils die erste Zeile: "
                                          "101000017, 102000016")
                               .arg(path(QStringLiteral("KT_BASE.XML"))));
    EXPECT_EQ(warnings[2], QStringLiteral("Warnung: Datei %1: 1 Zeile ohne K_IK wird nicht verwendet.")
                               .arg(path(QStringLiteral("KT_ZUORDN.XML"))));
    // TakeLoadWarnings hands the list over; a second call returns it empty.
    EXPECT_EQ(loaded.TakeLoadWarnings(), QStringList{});
    // The fixture row for 101000017 comes first in the file, so its short name wins over the
    // appended "Doppel 1" and "Doppel 2".
    EXPECT_EQ(loaded.GetIKPretty(QStringLiteral("101000017"), true), QStringLiteral("AOK Fiktiv Nord"));
    // The card IK 108000011 still resolves to its cost bearer even though an assignment row
    // without K_IK was added.
    EXPECT_EQ(loaded.GetKTIK(QStringLiteral("108000011")), QStringLiteral("101000017"));
}

TEST_F(SGBKTStoreTest, ValidateIKChecksTheLengthBeforeTheTable)
{
    // Keys of 8 and 10 characters exist, so only the length test can refuse them.
    QByteArray base = fileBytes(path(QStringLiteral("KT_BASE.XML")));
    // "10100001" is the first eight characters of 101000017, and "1010000170" is 101000017 with a
    // zero appended.
    base.replace("</ROWDATA>", "<ROW K_IK=\"10100001\" KT_KURZBEZ=\"Acht\" ISKT=\"T\"/>"
                               "<ROW K_IK=\"1010000170\" KT_KURZBEZ=\"Zehn\" ISKT=\"T\"/></ROWDATA>");
    putFile(path(QStringLiteral("KT_BASE.XML")), base);
    // Reload so that both new rows are in the table; the ASSERT then proves the ten-character key
    // can be found.
    store.LoadKostentraeger(path(QStringLiteral("KT_BASE.XML")));
    ASSERT_TRUE(store.Kostentraeger().locate(QStringLiteral("K_IK"), {QStringLiteral("1010000170")}));

    const struct {
        const char* label;
        QString ik;
        QString context;
        QString error; // empty: passes
    } cases[] = {
        {"Kostenträger", QStringLiteral("101000017"), QStringLiteral("IKPatient"), {}},
        {"Kartenverweis", QStringLiteral("108000011"), QStringLiteral("IKPatient"), {}},
        {"8 Zeichen", QStringLiteral("10100001"), QStringLiteral("IKPatient"),
         QStringLiteral("TSGBKTStore ValidateIK IK nicht Laenge 9 ")},
        {"10 Zeichen", QStringLiteral("1010000170"), QStringLiteral("IKPatient"),
         QStringLiteral("TSGBKTStore ValidateIK IK nicht Laenge 9 ")},
        {"leer", QString(), QStringLiteral("IKPatient"), QStringLiteral("TSGBKTStore ValidateIK IK nicht Laenge 9 ")},
        {"unbekannt", QStringLiteral("109999990"), QStringLiteral("IKPatient"),
         QStringLiteral("TSGBKTStore IK nicht validiert 109999990 IKPatient")},
        {"unbekannt, Kontext mit Blank", QStringLiteral("109999990"), QStringLiteral("IKKostenträger "),
         QStringLiteral("TSGBKTStore IK nicht validiert 109999990 IKKostenträger ")},
    };
    // Empty expected error means the call must not throw; otherwise the exact message is compared,
    // trailing blank included.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.error.isEmpty())
            EXPECT_NO_THROW(store.ValidateIK(c.ik, c.context));
        else
            EXPECT_EQ(errorMessage([&] { store.ValidateIK(c.ik, c.context); }), c.error);
    }
}

TEST_F(SGBKTStoreTest, NameLookupsReturnTheColumnOrTheDefaultOrFail)
{
    using Lookup = QString (TSGBKTStore::*)(const QString&, bool);
    // The three look-ups share one signature, so one member-function pointer type covers them all
    // in the case table.
    const Lookup pretty = &TSGBKTStore::GetIKPretty;
    const Lookup name1 = &TSGBKTStore::GetIKName1;
    const Lookup name2 = &TSGBKTStore::GetIKName2;
    // The same text, naming GetIKPretty, is expected from GetIKName1 too (see the last case).
    const QString length = QStringLiteral("TSGBKTStore GetIKPretty IK nicht Laenge 9 ");
    const struct {
        const char* label;
        Lookup lookup;
        QString ik;
        bool raise;
        QString result;
        QString error; // non-empty: the call fails with it
    } cases[] = {
        {"Kurzname", pretty, QStringLiteral("108000011"), true, QStringLiteral("AOK Fiktiv Nord Karte"), {}},
        {"Name 1", name1, QStringLiteral("108000011"), true, QStringLiteral("AOK Fiktiv Nord"), {}},
        {"Name 2", name2, QStringLiteral("108000011"), false, QStringLiteral("Versichertenkarte"), {}},
        {"Umlaut", pretty, QStringLiteral("103000015"), true, QStringLiteral("IKK Fiktiv Süd"), {}},
        {"leerer Kurzname", pretty, QStringLiteral("106000012"), true, QString(), {}},
        {"fehlender Kurzname", pretty, QStringLiteral("107000011"), true, QString(), {}},
        {"unbekannt ohne Fehler", pretty, QStringLiteral("109999990"), false,
         QStringLiteral("*** keine Angaben ***"), {}},
        {"zu kurz ohne Fehler", pretty, QStringLiteral("1010"), false, QStringLiteral("*** keine Angaben ***"), {}},
        {"Name 1 unbekannt ohne Fehler", name1, QStringLiteral("109999990"), false,
         QStringLiteral("*** keine Angaben ***"), {}},
        {"unbekannt mit Fehler", pretty, QStringLiteral("109999990"), true, {},
         QStringLiteral("TSGBKTStore IK nicht vorhanden IK=109999990")},
        {"Name 2 unbekannt mit Fehler", name2, QStringLiteral("109999990"), true, {},
         QStringLiteral("TSGBKTStore IK nicht vorhanden IK=109999990")},
        {"zu kurz mit Fehler", pretty, QStringLiteral("10100001"), true, {}, length},
        {"Name 1 zu lang mit Fehler", name1, QStringLiteral("1010000170"), true, {}, length},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.error.isEmpty())
            EXPECT_EQ((store.*c.lookup)(c.ik, c.raise), c.result);
        else
            EXPECT_EQ(errorMessage([&] { (store.*c.lookup)(c.ik, c.raise); }), c.error);
    }
}

// GetKurzBez gives "***" both for a row whose short name is absent and for an unknown IK, but
// keeps a present, empty short name empty. IsKT is true only for rows marked as cost bearers, not
// for card referrals, data offices or unknown IKs.
TEST_F(SGBKTStoreTest, KurzBezAndIsKT)
{
    const struct {
        const char* label;
        QString ik;
        QString kurzBez;
        bool isKT;
    } cases[] = {
        {"Kostenträger", QStringLiteral("101000017"), QStringLiteral("AOK Fiktiv Nord"), true},
        {"leerer Kurzname", QStringLiteral("106000012"), QString(), true},
        {"fehlender Kurzname", QStringLiteral("107000011"), QStringLiteral("***"), true},
        {"Kartenverweis", QStringLiteral("108000011"), QStringLiteral("AOK Fiktiv Nord Karte"), false},
        {"Datenannahmestelle", QStringLiteral("661000020"), QStringLiteral("DAS Fiktiv Zentral"), false},
        {"unbekannt", QStringLiteral("109999990"), QStringLiteral("***"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(store.GetKurzBez(c.ik), c.kurzBez);
        EXPECT_EQ(store.IsKT(c.ik), c.isKT);
    }
}

TEST_F(SGBKTStoreTest, GetAnschriftFallsBackFromThreeToTwoToOne)
{
    // The text for any kind that finds no row, including an unknown IK.
    const QString none = QStringLiteral("*** keine Anschrift ***");
    const struct {
        const char* label;
        QString ik;
        QString kind;
        // The result is postal code, town and street joined by single blanks. Kind 3 falls back to
        // 2 and then to 1, kind 2 falls back only to 1, and kind 1 has no fallback.
        QString result;
    } cases[] = {
        {"alle Arten, 3", QStringLiteral("101000017"), QStringLiteral("3"),
         QStringLiteral("24099 Kiel Belegannahme Postfach 9900")},
        {"alle Arten, 2", QStringLiteral("101000017"), QStringLiteral("2"), QStringLiteral("24100 Kiel Postfach 1200")},
        {"alle Arten, 1: erste Zeile gewinnt", QStringLiteral("101000017"), QStringLiteral("1"),
         QStringLiteral("24103 Kiel Zweite Straße 2")},
        {"nur 1, 3 fällt auf 1", QStringLiteral("102000016"), QStringLiteral("3"),
         QStringLiteral("23552 Lübeck Hüxstraße 10")},
        {"nur 1, 2 fällt auf 1", QStringLiteral("102000016"), QStringLiteral("2"),
         QStringLiteral("23552 Lübeck Hüxstraße 10")},
        {"nur 2, 3 fällt auf 2", QStringLiteral("103000015"), QStringLiteral("3"),
         QStringLiteral("80331 München Postfach 330011")},
        {"nur 2, 1 ohne Rückfall", QStringLiteral("103000015"), QStringLiteral("1"), none},
        {"nur 3, 3", QStringLiteral("667000020"), QStringLiteral("3"), QStringLiteral("01067 Dresden Postfach 2020")},
        {"nur 3, 2 sucht nicht nach 3", QStringLiteral("667000020"), QStringLiteral("2"), none},
        {"nur 3, 1 ohne Rückfall", QStringLiteral("667000020"), QStringLiteral("1"), none},
        {"keine Anschrift", QStringLiteral("104000014"), QStringLiteral("3"), none},
        {"unbekannt", QStringLiteral("109999990"), QStringLiteral("1"), none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(store.GetAnschrift(c.ik, c.kind), c.result);
    }
}

// The row behind the text, with the kind it was found under.
TEST_F(SGBKTStoreTest, FindAnschriftNamesTheKindFound)
{
    const struct {
        const char* ik;
        const char* kind;
        const char* art; // "" = none
        const char* strasse;
    } cases[] = {
        {"101000017", "3", "3", "Belegannahme Postfach 9900"},
        {"102000016", "3", "1", "Hüxstraße 10"},
        {"103000015", "3", "2", "Postfach 330011"},
        {"103000015", "2", "2", "Postfach 330011"},
        {"103000015", "1", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ik) + "/" + c.kind);
        // Filled in only when the call returns true. Art reports the kind actually found after the
        // fallback, not the kind asked for.
        TSGBKTStore::TAnschrift a;
        const bool found = store.FindAnschrift(QString::fromUtf8(c.ik), QString::fromUtf8(c.kind), &a);
        // An empty art string marks the case in which nothing may be found.
        EXPECT_EQ(found, *c.art != 0);
        if (found) {
            EXPECT_EQ(a.Art, QString::fromUtf8(c.art));
            EXPECT_EQ(a.Strasse, QString::fromUtf8(c.strasse));
        }
    }
}

// The paper office of an invoice's papers follows the referral of a card IK
// to its cost bearer; the plain look-up on the card IK finds none.
TEST_F(SGBKTStoreTest, BelegPapierIKFollowsTheReferral)
{
    // Both look-ups receive the same location and date, so any difference between them comes from
    // following the referral.
    const DateTimeValue day = dates::today();
    const QString land = QStringLiteral("09");
    const QString bezirk = QStringLiteral("05");
    // For the card IK, GetBelegPapierIK follows its referral to the cost bearer, while GetPapierIK
    // returns the card IK unchanged.
    EXPECT_EQ(store.GetBelegPapierIK(QStringLiteral("108000011"), land, bezirk, day), QStringLiteral("667000020"));
    EXPECT_EQ(store.GetPapierIK(QStringLiteral("108000011"), land, bezirk, day), QStringLiteral("108000011"));
    EXPECT_EQ(store.GetBelegPapierIK(QStringLiteral("104000014"), land, bezirk, day), QStringLiteral("667000020"));
    // The referral leads nowhere: no office.
    EXPECT_EQ(store.GetBelegPapierIK(QStringLiteral("108000044"), land, bezirk, day), QString());
    // HasIK is a plain existence test on an IK.
    EXPECT_TRUE(store.HasIK(QStringLiteral("108000011")));
    EXPECT_FALSE(store.HasIK(QStringLiteral("109999990")));
}

TEST_F(SGBKTStoreTest, GetAnschriftTakesTheFirstRowInTheCurrentOrder)
{
    Table& a = store.Anschriften();
    // Two orders, one starting with K_IK and one not. In both, the first matching row in the
    // current order wins, and "Erste" sorts before "Zweite" by street.
    for (const QString& order : {QStringLiteral("K_IK;ANS_STRASSE"), QStringLiteral("ANS_STRASSE")}) {
        SCOPED_TRACE(order.toStdString());
        a.setSortOrder(order);
        EXPECT_EQ(store.GetAnschrift(QStringLiteral("101000017"), QStringLiteral("1")),
                  QStringLiteral("24103 Kiel Erste Straße 1"));
        // The fallback from 3 to 2 works the same under either order.
        EXPECT_EQ(store.GetAnschrift(QStringLiteral("103000015"), QStringLiteral("3")),
                  QStringLiteral("80331 München Postfach 330011"));
    }
}

// Look-ups find their row with locate() but put the current row back, on
// every table they search, also at the end of the view.
TEST_F(SGBKTStoreTest, LookupsLeaveTheCurrentRowAlone)
{
    Table& kt = store.Kostentraeger();
    Table& a = store.Anschriften();
    // setRecNo reports success. The cost-bearer table is parked on row 5, and the address table
    // past its end, to test both positions.
    ASSERT_TRUE(kt.setRecNo(5));
    a.last();
    a.next(); // past the end: eof
    // Bookmarks identify the exact row; comparing them after the look-ups catches a move to
    // another row that merely has the same number.
    const quint64 ktMark = kt.bookmark();
    const quint64 aMark = a.bookmark();

    EXPECT_EQ(store.GetIKPretty(QStringLiteral("101000017"), true), QStringLiteral("AOK Fiktiv Nord"));
    EXPECT_TRUE(store.IsKT(QStringLiteral("102000016")));
    // A card IK that validates; it searches the same tables as the other calls.
    EXPECT_NO_THROW(store.ValidateIK(QStringLiteral("108000055"), QStringLiteral("IKPatient")));
    EXPECT_EQ(store.GetKurzBez(QStringLiteral("661000010")), QStringLiteral("DAS Fiktiv Nord"));
    EXPECT_EQ(store.GetAnschrift(QStringLiteral("101000017"), QStringLiteral("3")),
              QStringLiteral("24099 Kiel Belegannahme Postfach 9900"));

    EXPECT_EQ(kt.recNo(), 5);
    EXPECT_EQ(kt.bookmark(), ktMark);
    EXPECT_EQ(a.bookmark(), aMark);
    // A look-up must also leave the eof state in place, not just the bookmark.
    EXPECT_TRUE(a.eof());

    // An order that does not start with K_IK: the search goes row by row.
    a.setSortOrder(QStringLiteral("ANS_ORT"));
    // The mid-table position set here is checked again after the row-by-row search.
    ASSERT_TRUE(a.setRecNo(3));
    const quint64 aMark3 = a.bookmark();
    EXPECT_EQ(store.GetAnschrift(QStringLiteral("102000016"), QStringLiteral("1")),
              QStringLiteral("23552 Lübeck Hüxstraße 10"));
    EXPECT_EQ(a.recNo(), 3);
    EXPECT_EQ(a.bookmark(), aMark3);
}

TEST_F(SGBKTStoreTest, ResetViewsRestoresTheRoutingOrdersAndRemovesFilters)
{
    // What the user may have done in the view.
    store.Kostentraeger().setFilterText(QStringLiteral("ISKT = 'T'"));
    store.Kostentraeger().setFiltered(true);
    store.Kostentraeger().setSortOrder(QStringLiteral("KT_KURZBEZ"));
    store.Zuordnung().setSortOrder(QStringLiteral("IK_PARTNER"));
    store.Zuordnung().setFilterText(QStringLiteral("Z_ART = '01'"));
    store.Zuordnung().setFiltered(true);
    store.Anschriften().setSortOrder(QStringLiteral("ANS_ORT"));
    store.Transferdaten().setFilterText(QStringLiteral("DFU_PROTOKOLL = '016'"));
    store.Transferdaten().setFiltered(true);
    store.Schluessel().setFilterText(QStringLiteral("KTS_SNAME = 'KT804'"));
    store.Schluessel().setFiltered(true);
    ASSERT_EQ(store.Kostentraeger().rowCount(), 7);

    // ResetViews puts the routing tables back into their routing orders and drops filters; these
    // differ from the load orders.
    store.ResetViews();

    const struct {
        const char* label;
        Table& table;
        QString order;
    } cases[] = {
        {"Kostenträger", store.Kostentraeger(), QStringLiteral("K_IK")},
        {"Zuordnung", store.Zuordnung(),
         QStringLiteral("K_IK;Z_ART;Z_LEART;ISDATEN;Z_LESTANDORTLAND;Z_LESTANDORTBEZIRK;Z_VALIDFROM")},
        {"Anschriften", store.Anschriften(), QStringLiteral("K_IK")},
        {"Transferdaten", store.Transferdaten(), QStringLiteral("K_IK")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(c.table.isFiltered());
        // After unfiltering, the view shows every row again.
        EXPECT_EQ(c.table.rowCount(), c.table.totalRowCount());
        EXPECT_EQ(c.table.sortOrder(), c.order);
    }
    // The key table is not a routing table: left as the user set it.
    EXPECT_TRUE(store.Schluessel().isFiltered());
    // The 03 rows are visible again, and Z_LEART decides before the state.
    EXPECT_EQ(firstPartner(QStringLiteral("105000013"), QStringLiteral("03")), QStringLiteral("661000010"));
}

TEST_F(SGBKTStoreTest, LoadOrderAndRoutingOrderDifferInZLeart)
{
    // Immediately after loading, the load order applies.
    EXPECT_EQ(firstPartner(QStringLiteral("105000013"), QStringLiteral("03")), QStringLiteral("661000020"));
    store.ResetViews();
    EXPECT_EQ(firstPartner(QStringLiteral("105000013"), QStringLiteral("03")), QStringLiteral("661000010"));
}

// Whether SaveKostentraeger writes: only when forced or after a counter
// change. The file is replaced by a marker first so that any write shows.
TEST_F(SGBKTStoreTest, SaveKostentraegerWritesOnlyWhenForcedOrChanged)
{
    // Each case restores this file, loads a fresh store, makes an unsaved edit and then replaces
    // the file with a marker, so only the save under test can change it.
    const QString file = path(QStringLiteral("KT_BASE.XML"));
    const QByteArray original = fileBytes(file);
    const struct {
        const char* label;
        bool force;
        bool changed;
        bool written;
    } cases[] = {
        {"nicht erzwungen, unverändert", false, false, false},
        {"nicht erzwungen, Zähler geändert", false, true, true},
        {"erzwungen", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        putFile(file, original);
        TSGBKTStore s;
        loadAll(s);
        // A user edit in the view, not yet saved.
        Table& kt = s.Kostentraeger();
        ASSERT_TRUE(kt.locate(QStringLiteral("K_IK"), {QStringLiteral("102000016")}));
        // edit, setValue and post leave a pending change in the table; the check on changeCount
        // below shows whether saving accepted it.
        kt.edit();
        kt.setValue(QStringLiteral("KT_NAME3"), QStringLiteral("geändert"));
        kt.post();
        putFile(file, "marker");
        // Only the changed flag is varied; the pending edit is there in every case, so the edit
        // alone does not force a write.
        s.SetChanged(c.changed);

        s.SaveKostentraeger(c.force);

        EXPECT_EQ(fileBytes(file) != "marker", c.written);
        // A write clears the changed flag; a skipped save leaves it as it was.
        EXPECT_EQ(s.Changed(), c.changed && !c.written);
        // Writing accepts the pending edits, so changeCount drops to zero exactly when the file
        // was written.
        EXPECT_EQ(kt.changeCount() == 0, c.written);
        if (!c.written)
            continue;
        TSGBKTStore reloaded;
        reloaded.LoadKostentraeger(file);
        // The reloaded packet must match the in-memory table serialized the same way, so nothing
        // is lost or reordered on saving.
        EXPECT_EQ(datapacket::write(reloaded.Kostentraeger()), datapacket::write(kt));
        ASSERT_TRUE(reloaded.Kostentraeger().locate(QStringLiteral("K_IK"), {QStringLiteral("102000016")}));
        EXPECT_EQ(reloaded.Kostentraeger().text(QStringLiteral("KT_NAME3")), QStringLiteral("geändert"));
        // Null and empty short names survive the round trip apart.
        EXPECT_EQ(reloaded.GetKurzBez(QStringLiteral("107000011")), QStringLiteral("***"));
        EXPECT_EQ(reloaded.GetKurzBez(QStringLiteral("106000012")), QString());
    }
}

TEST_F(SGBKTStoreTest, AddKostentraegerFieldChangesTheFileOnce)
{
    const QString file = path(QStringLiteral("KT_BASE.XML"));
    // The exact field element the call must insert, also used to build the expected bytes.
    const QString fieldXml = QStringLiteral("<FIELD attrname=\"DTAREF\" fieldtype=\"string\" WIDTH=\"9\"/>");
    const QByteArray original = fileBytes(file);
    // Set so the test can show that a successful add clears it.
    store.SetChanged(true);

    EXPECT_TRUE(store.AddKostentraegerField(QStringLiteral("DTAREF"), fieldXml));
    const QByteArray once = fileBytes(file);
    EXPECT_FALSE(store.Changed());
    // After the add, the table is closed, since its columns no longer match the file.
    EXPECT_FALSE(store.Kostentraeger().isOpen());
    QByteArray expected = original;
    // The only change expected is the field element placed right before </FIELDS>; every other
    // byte stays the same.
    expected.replace("</FIELDS>", fieldXml.toUtf8() + "</FIELDS>");
    EXPECT_EQ(once, expected);

    // The closed table still lacks the column; the file has it already.
    store.AddKostentraegerField(QStringLiteral("DTAREF"), fieldXml);
    // The call's result is not checked here, only that the file, which already has the column, is
    // not rewritten.
    EXPECT_EQ(fileBytes(file), once);

    // Reloading gives the table the new column while all 23 rows are kept.
    store.LoadKostentraeger(file);
    EXPECT_TRUE(store.Kostentraeger().hasField(QStringLiteral("DTAREF")));
    EXPECT_EQ(store.Kostentraeger().totalRowCount(), 23);
    store.SetChanged(true);
    // With the column already in the table, the call returns false, writes nothing, keeps the
    // changed flag set and leaves the table open.
    EXPECT_FALSE(store.AddKostentraegerField(QStringLiteral("DTAREF"), fieldXml));
    EXPECT_EQ(fileBytes(file), once);
    EXPECT_TRUE(store.Changed());
    EXPECT_TRUE(store.Kostentraeger().isOpen());
}

TEST_F(SGBKTStoreTest, AddKostentraegerFieldLeavesAFileWithTheColumnUntouched)
{
    const QString file = path(QStringLiteral("KT_BASE_DTAREF.XML"));
    const QByteArray before = fileBytes(file);
    store.LoadKostentraeger(file);
    // A file that already has the column is not touched even when its table is loaded.
    EXPECT_FALSE(store.AddKostentraegerField(
        QStringLiteral("DTAREF"), QStringLiteral("<FIELD attrname=\"DTAREF\" fieldtype=\"string\" WIDTH=\"9\"/>")));
    EXPECT_EQ(fileBytes(file), before);
}


// ---- transfer numbers

TEST_F(SGBKTStoreTest, NextReferenceWithoutTheColumnIsTheFallback)
{
    // The SetUp store holds KT_BASE.XML, which has no DTAREF column.
    const QByteArray before = fileBytes(path(QStringLiteral("KT_BASE.XML")));
    // Without the column, the fallback passed in is returned unchanged, and nothing is marked
    // changed or written.
    EXPECT_EQ(store.GetNextDtaRef(QStringLiteral("661000010"), 17), 17);
    EXPECT_FALSE(store.Changed());
    EXPECT_EQ(store.GetMaxDtaRef(), 0);
    EXPECT_EQ(fileBytes(path(QStringLiteral("KT_BASE.XML"))), before);
}

TEST_F(SGBKTStoreTest, NextReferenceAdvancesTheRecipientCounter)
{
    // The file with the DTAREF column; the counters below start from its values, for example 1200
    // for 661000010 and "abc" for 661000030.
    store.LoadKostentraeger(path(QStringLiteral("KT_BASE_DTAREF.XML")));
    Table& base = store.Kostentraeger();
    // The current row is parked on row 3. The loop below moves it with locate and puts it back,
    // and the final check confirms that GetNextDtaRef itself does not move it.
    base.setRecNo(3);
    const QString currentIK = base.text(QStringLiteral("K_IK"));
    struct Case {
        const char* label;
        const char* ik;
        qint64 expected;
    } cases[] = {
        {"empty counter starts at the minimum", "662000026", 1001},
        {"and goes on", "662000026", 1002},
        {"numeric counter", "661000010", 1201},
        {"non-numeric counter counts as the minimum", "661000030", 1001},
        {"row without counter", "101000017", 1001},
        {"unknown IK", "999999999", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store.GetNextDtaRef(QString::fromLatin1(c.ik), 5), c.expected) << c.label;
        // Each successful advance is written into the row at once, as the decimal text of the
        // returned number.
        if (c.expected > 0) {
            ASSERT_TRUE(base.locate(QStringLiteral("K_IK"), {QString::fromLatin1(c.ik)}));
            EXPECT_EQ(base.text(QStringLiteral("DTAREF")), QString::number(c.expected)) << c.label;
            base.setRecNo(3);
        }
    }
    EXPECT_TRUE(store.Changed());
    EXPECT_EQ(base.changeCount(), 0); // every advance is accepted at once
    EXPECT_EQ(base.text(QStringLiteral("K_IK")), currentIK);

    // The changed flag makes the shut-down save write the counters.
    store.SaveKostentraeger(false);
    EXPECT_FALSE(store.Changed());
    TSGBKTStore reloaded;
    reloaded.LoadKostentraeger(path(QStringLiteral("KT_BASE_DTAREF.XML")));
    // 662000026 was advanced to 1002 before saving, so the reloaded store continues with 1003.
    EXPECT_EQ(reloaded.GetNextDtaRef(QStringLiteral("662000026"), 5), 1003);
}

TEST_F(SGBKTStoreTest, SnapshotMaximumNormAndReset)
{
    store.LoadKostentraeger(path(QStringLiteral("KT_BASE_DTAREF.XML")));
    // The name only has to be a path in the temporary directory; the content checked is the file's
    // bytes.
    const QString snapshot = path(QStringLiteral("20241231_235959000_DTAREF_NONE.log"));
    store.SaveDtaRefList(snapshot, 42);
    // A "Transfer=" line with the number passed in comes first, then one IK=counter line per row
    // with a non-empty counter, in K_IK order, with CRLF line ends. The non-numeric "abc" is
    // copied verbatim.
    EXPECT_EQ(fileBytes(snapshot), QByteArray("Transfer=42\r\n661000010=1200\r\n661000020=7000\r\n661000030=abc\r\n"));
    // The maximum over the numeric counters is 7000; "abc" does not take part.
    EXPECT_EQ(store.GetMaxDtaRef(), 7000);

    // A filter the user set in the view applies.
    Table& base = store.Kostentraeger();
    base.setFilterText(QStringLiteral("K_IK <> '661000020'"));
    base.setFiltered(true);
    // With 661000020 filtered out, the maximum drops to the next counter, 1200.
    EXPECT_EQ(store.GetMaxDtaRef(), 1200);
    // Unfiltered again, so normalisation and the checks below see every row.
    base.setFiltered(false);

    store.SetDtaRefMin(5000);
    // Every numeric counter below the minimum 5000 is raised to it, 7000 stays, a non-numeric one
    // counts as 0 and so becomes 5000, and an empty one stays empty.
    store.NormDtaRef();
    // locate moves the current row onto the IK, so the DTAREF text read next belongs to that row.
    auto counter = [&](const char* ik) {
        EXPECT_TRUE(base.locate(QStringLiteral("K_IK"), {QString::fromLatin1(ik)})) << ik;
        return base.text(QStringLiteral("DTAREF"));
    };
    EXPECT_EQ(counter("661000010"), QStringLiteral("5000"));
    EXPECT_EQ(counter("661000020"), QStringLiteral("7000"));
    EXPECT_EQ(counter("661000030"), QStringLiteral("5000")); // non-numeric counts as 0
    EXPECT_EQ(counter("662000026"), QString());
    // Normalising neither sets the changed flag nor leaves pending edits in the table.
    EXPECT_FALSE(store.Changed());
    EXPECT_EQ(base.changeCount(), 0);

    // Empties every counter, so the maximum becomes 0; this too leaves the changed flag unset.
    store.ResetDtaRef();
    EXPECT_EQ(store.GetMaxDtaRef(), 0);
    EXPECT_EQ(counter("661000020"), QString());
    EXPECT_FALSE(store.Changed());
}

TEST_F(SGBKTStoreTest, AddingTheReferenceColumnChangesTheFileOnce)
{
    store.SetChanged(true);
    // Adds a nine-character string column DTAREF right before </FIELDS> and clears the changed
    // flag.
    EXPECT_TRUE(store.AddDtaRefField());
    EXPECT_FALSE(store.Changed());
    const QByteArray once = fileBytes(path(QStringLiteral("KT_BASE.XML")));
    EXPECT_TRUE(once.contains("<FIELD attrname=\"DTAREF\" fieldtype=\"string\" WIDTH=\"9\"/></FIELDS>"));
    // The file already has the column, so the second call returns false and the bytes stay the
    // same.
    EXPECT_FALSE(store.AddDtaRefField());
    EXPECT_EQ(fileBytes(path(QStringLiteral("KT_BASE.XML"))), once);

    // After reloading, the new column is empty in every row, so the first advance for 661000010
    // starts at the minimum, 1001.
    store.LoadKostentraeger(path(QStringLiteral("KT_BASE.XML")));
    EXPECT_EQ(store.GetNextDtaRef(QStringLiteral("661000010"), 5), 1001);
    EXPECT_FALSE(store.AddDtaRefField());
}

} // namespace
} // namespace norvex
