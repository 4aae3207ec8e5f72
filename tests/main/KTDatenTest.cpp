// The rules of the cost-bearer data view on copies of the fixture
// cost-bearer files (tests/fixtures/kt, README.md there lists the IKs).

#include "main/costbearers/KTDaten.h"

#include "core/AtomicFile.h"
#include "core/DataPacket.h"
#include "core/Table.h"
#include "kt/SGBKTStore.h"
#include "support/KtFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex {
namespace {

using testing::errorMessage;
using testing::fileBytes;

// Five fixture files are copied for each test. The failed-save test expects exactly this many
// files in the directory afterwards, so a save must leave no extra file behind.
const char* const kFiles[] = {"KT_BASE.XML", "KT_ZUORDN.XML", "KT_ANSCHRIFT.XML", "KT_TRANSFER.XML", "KT_KEY.XML"};

// Each test gets fresh copies of the fixture files, loaded into one store, and a view over that
// store whose three path arguments are empty. The import subclass builds its own view with the ini
// path as the fourth argument.
class KTDatenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The ASSERT inside the loop stops SetUp at the first copy that fails, so a missing
        // fixture file fails the test before anything loads.
        for (const char* name : kFiles)
            ASSERT_TRUE(QFile::copy(testing::ktFixtureDir() + QLatin1String(name), path(name)));
        // Owner read and write are set on every copy so that the view's saves can replace them,
        // whatever permissions the fixture files have.
        for (const char* name : kFiles)
            QFile(path(name)).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Each table is loaded from its own copy. After a save the tests read these same paths
        // back, which shows the view writes to the files it loaded from.
        kt.LoadKostentraeger(path("KT_BASE.XML"));
        kt.LoadZuordnung(path("KT_ZUORDN.XML"));
        kt.LoadAnschriften(path("KT_ANSCHRIFT.XML"));
        kt.LoadTransferdaten(path("KT_TRANSFER.XML"));
        kt.LoadSchluessel(path("KT_KEY.XML"));
    }
    // The write failure hook is global. Clearing it here keeps a test that stops midway from
    // making the writes of later tests fail.
    void TearDown() override { setWriteFailureHook({}); }

    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    // The rows of a file as written: "K_IK column=value" for one column.
    QStringList rowsOf(const char* file, const QString& column)
    {
        // The file is read back from disk, not from the in-memory table, so the check covers what
        // was written. physicalRow over totalRowCount ignores any filter.
        const std::unique_ptr<Table> t = datapacket::readFile(path(file));
        QStringList rows;
        for (int i = 0; i < t->totalRowCount(); ++i)
            rows << t->physicalRow(i).text(QStringLiteral("K_IK")) + QLatin1Char(' ') + t->physicalRow(i).text(column);
        return rows;
    }
    // Counts the rows in a file whose K_IK equals ik. Each comparison adds 1 or 0.
    int rowsOfIK(const char* file, const QString& ik)
    {
        const std::unique_ptr<Table> t = datapacket::readFile(path(file));
        int n = 0;
        for (int i = 0; i < t->totalRowCount(); ++i)
            n += t->physicalRow(i).text(QStringLiteral("K_IK")) == ik;
        return n;
    }

    QTemporaryDir dir;
    TSGBKTStore kt;
    // kt is declared before view, so it is already constructed when view is initialised with it.
    TKTDaten view{kt, QString(), QString(), QString()};
};

// Confirmation callbacks that answer every question with yes or with no.
const auto yes = [](const QString&) { return true; };
const auto no = [](const QString&) { return false; };

TEST_F(KTDatenTest, FilterOfTheCheckBoxes)
{
    struct Case {
        bool ohneVerweisungen, datenEmpfaenger;
        const char* filter;
    };
    // Each checked box adds one condition with a leading space, and the two are joined by AND.
    // With neither box checked the filter text is empty.
    const Case cases[] = {
        {false, false, ""},
        {true, false, " ISVERWEIS <> 'T'"},
        {false, true, " ISDATEN = 'T'"},
        {true, true, " ISVERWEIS <> 'T' AND ISDATEN = 'T'"},
    };
    Table& base = kt.Kostentraeger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(TKTDaten::FilterText(c.ohneVerweisungen, c.datenEmpfaenger), QLatin1String(c.filter));
        // Waehle sets this filter on the cost-bearer table itself; the following lines read it
        // back from the table.
        view.Waehle(TKTDaten::Kostentraeger, c.ohneVerweisungen, c.datenEmpfaenger);
        EXPECT_EQ(base.filterText(), QLatin1String(c.filter));
        // The table counts as filtered only when the filter text is non-empty.
        EXPECT_EQ(base.isFiltered(), *c.filter != 0);
        // The expected row count is worked out from the physical rows with the same two
        // conditions, independently of the view.
        int expected = 0;
        for (int i = 0; i < base.totalRowCount(); ++i) {
            const RecordRef row = base.physicalRow(i);
            expected += (!c.ohneVerweisungen || row.text(QStringLiteral("ISVERWEIS")) != QLatin1String("T"))
                && (!c.datenEmpfaenger || row.text(QStringLiteral("ISDATEN")) == QLatin1String("T"));
        }
        EXPECT_EQ(base.rowCount(), expected);
    }
    // Unchecking both boxes takes the filter off again and makes every row visible.
    view.Waehle(TKTDaten::Kostentraeger, false, false);
    EXPECT_FALSE(base.isFiltered());
    EXPECT_EQ(base.rowCount(), base.totalRowCount());
}

TEST_F(KTDatenTest, AnotherTableShownLosesItsFilter)
{
    Table& z = kt.Zuordnung();
    // The filter is set straight on the assignment table, not through the view.
    z.setFilterText(QStringLiteral("Z_ART = '03'"));
    z.setFiltered(true);
    // This makes sure the filter really hid rows, so the equality checked later shows that it was
    // removed.
    ASSERT_LT(z.rowCount(), z.totalRowCount());
    // Both boxes are checked, yet the assignment table ends up unfiltered with an empty filter
    // text.
    view.Waehle(TKTDaten::Zuordnung, true, true);
    // Gezeigt reports the shown table as the int value of the enum.
    EXPECT_EQ(view.Gezeigt(), int(TKTDaten::Zuordnung));
    EXPECT_FALSE(z.isFiltered());
    EXPECT_TRUE(z.filterText().isEmpty());
    EXPECT_EQ(z.rowCount(), z.totalRowCount());
}

TEST_F(KTDatenTest, SearchSortsByTheColumnAndIgnoresCase)
{
    view.Waehle(TKTDaten::Kostentraeger, false, false);
    Table& base = kt.Kostentraeger();
    // Searching by a column sorts the table by that column and moves to the first match, ignoring
    // case. Both hits in this test begin with the entry.
    EXPECT_TRUE(view.Suche(QStringLiteral("KT_KURZBEZ"), QStringLiteral("das fiktiv z")));
    EXPECT_EQ(base.sortOrder(), QStringLiteral("KT_KURZBEZ"));
    // "DAS Fiktiv Zentral" comes before "DAS Fiktiv Zwischen" by name.
    EXPECT_EQ(base.text(QStringLiteral("K_IK")), QStringLiteral("661000020"));
    EXPECT_TRUE(view.Suche(QStringLiteral("KT_KURZBEZ"), QStringLiteral("rechenZ")));
    EXPECT_EQ(base.text(QStringLiteral("KT_KURZBEZ")), QStringLiteral("Rechenzentrum Eins"));
    // A miss returns false and leaves the current row where it was.
    EXPECT_FALSE(view.Suche(QStringLiteral("KT_KURZBEZ"), QStringLiteral("gibt es nicht")));
    EXPECT_EQ(base.text(QStringLiteral("KT_KURZBEZ")), QStringLiteral("Rechenzentrum Eins"));

    // Without a column K_IK is searched in the current order.
    EXPECT_TRUE(view.Suche(QString(), QStringLiteral("6630")));
    EXPECT_EQ(base.text(QStringLiteral("K_IK")), QStringLiteral("663000011"));
    EXPECT_EQ(base.sortOrder(), QStringLiteral("KT_KURZBEZ"));
}

TEST_F(KTDatenTest, ColumnsOfEachTable)
{
    const std::vector<TKTDaten::TSpalte> z = TKTDaten::Spalten(kt.Zuordnung());
    const std::vector<TKTDaten::TSpalte> b = TKTDaten::Spalten(kt.Kostentraeger());
    // A field that is absent comes back as a default TSpalte with an empty field name.
    auto find = [](const std::vector<TKTDaten::TSpalte>& cols, const char* field) {
        for (const auto& c : cols)
            if (c.field == QLatin1String(field))
                return c;
        return TKTDaten::TSpalte{};
    };
    EXPECT_EQ(find(z, "IK_PARTNER").title, QStringLiteral("VerweisIK"));
    EXPECT_EQ(find(z, "ISDATEN").title, QStringLiteral("Daten"));
    EXPECT_EQ(find(z, "ISDATEN").width, 40);
    // Spalten gives KT_NAME4 a width of 0.
    EXPECT_EQ(find(b, "KT_NAME4").width, 0);
    EXPECT_EQ(find(b, "KT_KURZBEZ").title, QStringLiteral("Bezeichnung"));
    EXPECT_TRUE(find(z, "KT_KURZBEZ").field.isEmpty()); // a field the table lacks is skipped
    ASSERT_EQ(int(b.size()), kt.Kostentraeger().schema().count());
    EXPECT_EQ(b.front().field, kt.Kostentraeger().schema().field(0).name);
}

// The report names the IKs the menu jumps to; resolving leaves the shown
// table where the user had it.
TEST_F(KTDatenTest, ReportAndItsLabels)
{
    // The sort order and current row are set by hand so the test can check that resolving leaves
    // both as they were.
    view.Waehle(TKTDaten::Kostentraeger, false, false);
    Table& base = kt.Kostentraeger();
    base.setSortOrder(QStringLiteral("KT_KURZBEZ"));
    ASSERT_TRUE(base.locate(QStringLiteral("K_IK"), {QStringLiteral("108000011")}));
    // Aufloesen builds the report for the current K_IK. IKAusReport then extracts the IK that
    // follows each label.
    const QString report = view.Aufloesen();
    EXPECT_EQ(TKTDaten::IKAusReport(report, TKTDaten::kLabelVersKarte), QStringLiteral("108000011"));
    EXPECT_EQ(TKTDaten::IKAusReport(report, TKTDaten::kLabelKostentraeger), QStringLiteral("101000017"));
    EXPECT_EQ(TKTDaten::IKAusReport(report, TKTDaten::kLabelDatenPhysisch), QStringLiteral("663000011"));
    EXPECT_EQ(TKTDaten::IKAusReport(report, TKTDaten::kLabelPapier), QStringLiteral("667000020"));
    EXPECT_EQ(base.text(QStringLiteral("K_IK")), QStringLiteral("108000011"));
    EXPECT_EQ(base.sortOrder(), QStringLiteral("KT_KURZBEZ"));

    // A failing IK: the error line, the labels carry blanks.
    const QString failed = view.Report(QStringLiteral("108000055"));
    EXPECT_TRUE(failed.contains(QStringLiteral(" Fehler  :   Kein Kostentraeger gefunden für IK=108000055")));
    EXPECT_TRUE(TKTDaten::IKAusReport(failed, TKTDaten::kLabelKostentraeger).isEmpty());

    // The assignment table has no current K_IK to resolve when empty.
    view.Waehle(TKTDaten::Zuordnung, false, false);
    // Even here Aufloesen returns text, not an empty string.
    EXPECT_FALSE(view.Aufloesen().isEmpty());
}

TEST_F(KTDatenTest, ChannelStepsOverEmptyRows)
{
    Table& t = kt.Transferdaten();
    // In the fixture, 661000010 has a transfer row with an empty DFU_KANAL.
    ASSERT_TRUE(t.locate(QStringLiteral("K_IK"), {QStringLiteral("661000010")}));
    ASSERT_TRUE(t.text(QStringLiteral("DFU_KANAL")).isEmpty());
    // Stepping over rows with an empty channel moves the current row on to 661000020 here.
    view.UeberspringeLeereKanaele();
    EXPECT_EQ(t.text(QStringLiteral("K_IK")), QStringLiteral("661000020"));
}

TEST_F(KTDatenTest, AddRefusesWhatIsNoNewIK)
{
    // The "no referrals" box hides some rows. The last case shows that the duplicate check still
    // sees filtered rows.
    view.Waehle(TKTDaten::Kostentraeger, true, false); // hides the card IKs
    struct Case {
        const char* entry;
        const char* message;
    };
    // The refused entries have eight or ten characters, contain a letter, or are empty. The
    // message quotes the entry as given.
    const Case cases[] = {
        {"12345678", "Wert in der Sucheingabe \"12345678\" ist keine gültige IK"},
        {"12345678a", "Wert in der Sucheingabe \"12345678a\" ist keine gültige IK"},
        {"1234567890", "Wert in der Sucheingabe \"1234567890\" ist keine gültige IK"},
        {"", "Wert in der Sucheingabe \"\" ist keine gültige IK"},
        {"101000017", "IK 101000017 ist bereits vorhanden."},
        {"108000011", "IK 108000011 ist bereits vorhanden."}, // filtered out, still there
    };
    const int rows = kt.Kostentraeger().totalRowCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(errorMessage([&] { view.Neu(QString::fromUtf8(c.entry), yes); }), QString::fromUtf8(c.message));
    }
    QString asked;
    // Declining the confirmation returns false, adds no row, and leaves nothing to save. The
    // question text names the IK.
    EXPECT_FALSE(view.Neu(QStringLiteral("109000010"), [&](const QString& q) { asked = q; return false; }));
    EXPECT_EQ(asked, QStringLiteral("IK 109000010 hinzufügen?"));
    EXPECT_EQ(kt.Kostentraeger().totalRowCount(), rows);
    EXPECT_FALSE(view.SpeichernMoeglich());
}

TEST_F(KTDatenTest, AddedCostBearerIsSavedWithItsDefaults)
{
    view.Waehle(TKTDaten::Kostentraeger, false, false);
    // Neu adds the row and leaves the table in Insert state so the user can complete it. This
    // makes a save possible.
    ASSERT_TRUE(view.Neu(QStringLiteral("109000010"), yes));
    EXPECT_TRUE(view.SpeichernMoeglich());
    Table& base = kt.Kostentraeger();
    EXPECT_EQ(base.state(), Table::State::Insert); // for the user to complete
    base.setValue(QStringLiteral("KT_NAME1"), QStringLiteral("Neue Kasse"));
    // Speichern posts the pending insert and writes the files, after which nothing is left to
    // save.
    view.Speichern();
    EXPECT_FALSE(view.SpeichernMoeglich());

    // The new cost bearer gets default values in three files: a base row, an address row with
    // ANS_ART 1, and a transfer row whose channel is a placeholder built from the IK.
    EXPECT_TRUE(rowsOf("KT_BASE.XML", QStringLiteral("KT_KURZBEZ")).contains(QStringLiteral("109000010 neu")));
    EXPECT_TRUE(rowsOf("KT_BASE.XML", QStringLiteral("KT_NAME1")).contains(QStringLiteral("109000010 Neue Kasse")));
    for (const char* col : {"ISPAPIER", "ISDATEN", "ISVERWEIS", "ISDATENPHYS"})
        EXPECT_TRUE(rowsOf("KT_BASE.XML", QLatin1String(col)).contains(QStringLiteral("109000010 F"))) << col;
    EXPECT_TRUE(rowsOf("KT_BASE.XML", QStringLiteral("ISKT")).contains(QStringLiteral("109000010 T")));
    EXPECT_TRUE(rowsOf("KT_BASE.XML", QStringLiteral("KT_ART")).contains(QStringLiteral("109000010 99")));
    EXPECT_TRUE(rowsOf("KT_BASE.XML", QStringLiteral("KT_KASSENART")).contains(QStringLiteral("109000010 IK")));
    EXPECT_TRUE(rowsOf("KT_ANSCHRIFT.XML", QStringLiteral("ANS_ART")).contains(QStringLiteral("109000010 1")));
    const QStringList kanal = rowsOf("KT_TRANSFER.XML", QStringLiteral("DFU_KANAL"));
    EXPECT_TRUE(kanal.contains(QStringLiteral("109000010 ik109000010@email-fehlt.invalid")));
    EXPECT_TRUE(rowsOf("KT_TRANSFER.XML", QStringLiteral("UEM_ZEICHENSATZ")).contains(QStringLiteral("109000010 I7")));
    EXPECT_TRUE(rowsOf("KT_TRANSFER.XML", QStringLiteral("DFU_PROTOKOLL")).contains(QStringLiteral("109000010 070")));
}

TEST_F(KTDatenTest, DeleteTakesAddressAndTransferRowsAndSaves)
{
    // In the fixture this IK has three transfer rows, as the check after the declined delete
    // confirms.
    const QString ik = QStringLiteral("663000011");
    // The number of assignment rows of another IK is taken first, to show later that the
    // assignment file was not touched.
    const int links = rowsOfIK("KT_ZUORDN.XML", QStringLiteral("101000017"));
    view.Waehle(TKTDaten::Kostentraeger, false, false);
    ASSERT_TRUE(kt.Kostentraeger().locate(QStringLiteral("K_IK"), {ik}));
    // Declining the question returns false and changes nothing on disk.
    EXPECT_FALSE(view.Loeschen(no));
    EXPECT_EQ(rowsOfIK("KT_TRANSFER.XML", ik), 3);

    QString asked;
    // Confirming removes the base row together with its address and transfer rows from all three
    // files. Transfer rows of other IKs stay.
    EXPECT_TRUE(view.Loeschen([&](const QString& q) { asked = q; return true; }));
    EXPECT_EQ(asked, QStringLiteral("IK 663000011 löschen?"));
    EXPECT_EQ(rowsOfIK("KT_BASE.XML", ik), 0);
    EXPECT_EQ(rowsOfIK("KT_ANSCHRIFT.XML", ik), 0);
    EXPECT_EQ(rowsOfIK("KT_TRANSFER.XML", ik), 0);
    EXPECT_EQ(rowsOfIK("KT_TRANSFER.XML", QStringLiteral("663000022")), 1);
    EXPECT_EQ(rowsOfIK("KT_ZUORDN.XML", QStringLiteral("101000017")), links); // never written
}

// A failing write of any of the three files leaves all three as they were
// and the changes pending.
TEST_F(KTDatenTest, FailedSaveWritesNoneOfTheTables)
{
    // Snapshots of the three files a save writes, for comparison after the failed save.
    const QByteArray base = fileBytes(path("KT_BASE.XML"));
    const QByteArray ans = fileBytes(path("KT_ANSCHRIFT.XML"));
    const QByteArray dfu = fileBytes(path("KT_TRANSFER.XML"));
    ASSERT_TRUE(view.Neu(QStringLiteral("109000010"), yes));
    // The hook fails every write whose path ends with the address file's name. The other two files
    // are left to write normally.
    setWriteFailureHook([](const QString& p) { return p.endsWith(QLatin1String("KT_ANSCHRIFT.XML")); });
    // The failed save throws, and errorMessage returns the non-empty message.
    EXPECT_FALSE(errorMessage([&] { view.Speichern(); }).isEmpty());
    EXPECT_EQ(fileBytes(path("KT_BASE.XML")), base);
    EXPECT_EQ(fileBytes(path("KT_ANSCHRIFT.XML")), ans);
    EXPECT_EQ(fileBytes(path("KT_TRANSFER.XML")), dfu);
    // Hidden files are counted too. Exactly the five copies remain, so the failed save left no
    // partial file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), qsizetype(std::size(kFiles)));
    // The insert is still pending after the failure.
    EXPECT_TRUE(view.SpeichernMoeglich());

    // With the hook cleared, the same pending changes save normally.
    setWriteFailureHook({});
    view.Speichern();
    EXPECT_EQ(rowsOfIK("KT_BASE.XML", QStringLiteral("109000010")), 1);
    EXPECT_EQ(rowsOfIK("KT_ANSCHRIFT.XML", QStringLiteral("109000010")), 1);
    EXPECT_FALSE(view.SpeichernMoeglich());
}

class KTDatenImportTest : public KTDatenTest {
protected:
    // Writes the given ini content to a file, builds a separate view on the shared store with that
    // path, and runs the import, collecting each log line.
    void import(const QByteArray& ini)
    {
        testing::putFile(path("annahme.ini"), ini);
        TKTDaten importing(kt, QString(), QString(), path("annahme.ini"));
        importing.ImportAnnahme([this](const QString& line) { log << line; });
    }
    // DAKOTA marks of the IK's rows in the written file, in file order.
    QString marks(const QString& ik)
    {
        QString m;
        for (const QString& row : rowsOf("KT_TRANSFER.XML", QStringLiteral("DAKOTA")))
            if (row.startsWith(ik))
                m += QLatin1Char('[') + row.mid(10) + QLatin1Char(']');
        return m;
    }
    QStringList log;
};

// 663000011 has two e-mail rows: the first (the expired "alt@") is compared.
// A repeated section keeps "2", and after a difference "1"; a new IK is
// added with "3"; a section without IK names nobody.
TEST_F(KTDatenImportTest, MarksOfTheAcceptanceOffices)
{
    import("[Allgemein]\r\nVersion=3\r\n"
           "[A1]\r\nIK=663000011\r\nEmail=  DATEN@rz-eins.example \r\nName=RZ Eins\r\n"
           "[A2]\r\nIK=661000020\r\nEmail=ZENTRAL@das-fiktiv.example\r\nName=Zentral\r\n"
           "[A3]\r\nIK=661000020\r\nEmail=zentral@das-fiktiv.example\r\nName=Zentral\r\n"
           "[A4]\r\nIK=663000022\r\nEmail=anders@rz-zwei.example\r\nName=RZ Zwei\r\n"
           "[A5]\r\nIK=663000022\r\nEmail=annahme@rz-zwei.example\r\nName=RZ Zwei\r\n"
           "[A6]\r\nIK=669000001\r\nEmail=neu@annahme.example\r\nName=Neue Stelle\r\n");
    // Only the first e-mail row of this IK is compared. It differs, so it gets "1" and the second
    // row keeps a blank mark.
    EXPECT_EQ(marks(QStringLiteral("663000011")), QStringLiteral("[1][ ]"));
    // The two sections for this IK differ from the stored address only in letter case, and the log
    // reports them as found. The comparison therefore ignores case.
    EXPECT_EQ(marks(QStringLiteral("661000020")), QStringLiteral("[2]"));
    // The first section differs and the second matches, yet the mark stays "1".
    EXPECT_EQ(marks(QStringLiteral("663000022")), QStringLiteral("[1]"));
    // An IK missing from the table is added with mark "3", and its e-mail becomes the channel.
    EXPECT_EQ(marks(QStringLiteral("669000001")), QStringLiteral("[3]"));
    // An IK named in no section has its mark reset to a blank.
    EXPECT_EQ(marks(QStringLiteral("661000010")), QStringLiteral("[ ]"));
    EXPECT_EQ(rowsOfIK("KT_TRANSFER.XML", QStringLiteral("663000011")), 2); // the "016" row is gone
    EXPECT_TRUE(rowsOf("KT_TRANSFER.XML", QStringLiteral("DFU_KANAL"))
                    .contains(QStringLiteral("669000001 neu@annahme.example")));
    // A change count of zero shows that the import wrote its changes and left none pending.
    EXPECT_EQ(kt.Transferdaten().changeCount(), 0);

    // The log opens with the reset pair and then the reading step.
    const QStringList head = log.mid(0, 3);
    EXPECT_EQ(head, (QStringList{QStringLiteral("Import Dakota-Annahmestellen: alle zurücksetzen..."),
                                 QStringLiteral("Import Dakota-Annahmestellen: alle zurücksetzen fertig."),
                                 QStringLiteral("Import Dakota-Annahmestellen: Lese Daten aus der Dakota-Datei...")}));
    EXPECT_TRUE(log.contains(QStringLiteral("Abweichung   663000011 RZ Eins Dakota:DATEN@rz-eins.example "
                                            "Norvex:alt@rz-eins.example Rechenzentrum Eins")));
    EXPECT_TRUE(log.contains(QStringLiteral("gefunden    661000020 Zentral:zentral@das-fiktiv.example DAS Fiktiv Zentral")));
    EXPECT_TRUE(log.contains(QStringLiteral("fehlt, wird angelegt  669000001 Neue Stelle:neu@annahme.example")));
    EXPECT_EQ(log.last(), QStringLiteral("Import Dakota-Annahmestellen: Import beendet."));
}

TEST_F(KTDatenImportTest, MissingFileIsRefusedAfterTheCleanUp)
{
    const QByteArray before = fileBytes(path("KT_TRANSFER.XML"));
    TKTDaten importing(kt, QString(), QString(), path("fehlt.ini"));
    // The error quotes the path. It is raised after the cleanup but before any log line.
    EXPECT_EQ(errorMessage([&] { importing.ImportAnnahme([this](const QString& l) { log << l; }); }),
              QStringLiteral("Datei ") + path("fehlt.ini") + QStringLiteral(" existiert nicht."));
    EXPECT_TRUE(log.isEmpty());
    // The file on disk is unchanged even though the in-memory table was cleaned.
    EXPECT_EQ(fileBytes(path("KT_TRANSFER.XML")), before);
    // The "016" row is gone in memory only.
    Table& t = kt.Transferdaten();
    // Every remaining in-memory transfer row has protocol 070, so the cleanup dropped the other
    // rows.
    for (int i = 0; i < t.totalRowCount(); ++i)
        EXPECT_EQ(t.physicalRow(i).text(QStringLiteral("DFU_PROTOKOLL")), QStringLiteral("070"));
}

} // namespace
} // namespace norvex
