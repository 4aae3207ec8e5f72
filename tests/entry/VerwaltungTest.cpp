// The master data module on a temporary master data directory: counters,
// tariffs, addresses and templates read from and written to their files.

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Table.h"
#include "entry/Verwaltung.h"
#include "sgb/InvoiceDocument.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QFileInfo>

#include <functional>

namespace norvex {
namespace {

using testing::errorOf;
using testing::fileBytes;
using testing::putFile;

// Counter fixture: a single inner SEQ row holds each counter's current value. The element names
// are in mixed case (LeistID, MEINEID), while the tests ask for them in other cases.
const QByteArray kSeq = R"(<?xml version="1.0" encoding="UTF-8"?>
<SEQ>
  <SEQ>
    <RechID>7</RechID><SaRechNr>1000</SaRechNr><ARechID>7</ARechID><AbrFallID>12</AbrFallID>
    <VONum>12</VONum><LeistID>41</LeistID><MEINEID>90</MEINEID>
  </SEQ>
</SEQ>
)";

// Five templates for the surname-prefix tests. "Meier" and "MEISTER" begin with "mei" in any case,
// "Mai" does not, and "Omeier" contains "meier" but not at its start. The last two rows lack Geb
// and VersNum elements.
const QByteArray kVersicherte = R"(<?xml version="1.0" encoding="UTF-8"?>
<Versicherte>
  <Versicherter><Nachname>Schulz</Nachname><Vorname>Erna</Vorname><VersNum>A123456780</VersNum><Geb>1941-03-02</Geb></Versicherter>
  <Versicherter><Nachname>MEISTER</Nachname><Vorname>Hans</Vorname><VersNum>B223456780</VersNum><Geb>1950-07-15</Geb></Versicherter>
  <Versicherter><Nachname>Meier</Nachname><Vorname>Anna</Vorname><VersNum>C323456780</VersNum><Geb>1938-11-30</Geb></Versicherter>
  <Versicherter><Nachname>Mai</Nachname><Vorname>Otto</Vorname><VersNum>D423456780</VersNum></Versicherter>
  <Versicherter><Nachname>Omeier</Nachname><Vorname>Karl</Vorname></Versicherter>
</Versicherte>
)";

// Each test gets a fresh temporary directory and a module dm bound to it. No master file exists
// there until the test puts one.
class VerwaltungTest : public ::testing::Test {
protected:
    // isValid is false when the temporary directory could not be created; asserting here stops the
    // test before any file is put there.
    void SetUp() override { ASSERT_TRUE(m_tmp.isValid()); }
    // Clears the write-failure hook even when a test failed before clearing it itself, so that its
    // hook cannot make writes fail in later tests.
    void TearDown() override { setWriteFailureHook({}); }

    QString file(const char* name) const { return m_tmp.filePath(QLatin1String(name)); }
    void put(const char* name, const QByteArray& bytes) { putFile(file(name), bytes); }

    // A second module reads what the first one wrote.
    TdmVerwaltung reread() const { return TdmVerwaltung(m_tmp.path()); }

    // Reads the surnames through viewRow from 0 to rowCount. The filter tests expect only the
    // matching names here, so this covers the filtered view, not every row.
    QStringList surnames(Table& t) const
    {
        QStringList names;
        for (int i = 0; i < t.rowCount(); ++i)
            names << t.viewRow(i).text(stamm::Nachname);
        return names;
    }
    // The same, whatever order the table is in.
    QStringList sortedSurnames(Table& t) const
    {
        QStringList names = surnames(t);
        // Case-insensitive, so "Meier" comes before "MEISTER" as in the expected lists; a
        // case-sensitive sort would put "MEISTER" first, since 'E' sorts before 'e'.
        names.sort(Qt::CaseInsensitive);
        return names;
    }

    // Declared before dm, because members are initialised in declaration order and dm's
    // initialiser needs m_tmp's path.
    QTemporaryDir m_tmp;
    TdmVerwaltung dm{m_tmp.path()};
};

TEST_F(VerwaltungTest, GetNextIdCountsOnAndWritesTheCounterFileAtOnce)
{
    put("SEQ.xml", kSeq);
    // The stored value is 41, so the first call returns 42. "LEISTID" matches the element LeistID,
    // so counter names are looked up without regard to case.
    EXPECT_EQ(dm.GetNextId(QStringLiteral("LEISTID")), 42);
    EXPECT_EQ(dm.GetNextId(QStringLiteral("LeistID")), 43);
    // A fresh module can only see 43 if the first call already wrote the file, with no separate
    // save.
    TdmVerwaltung other(m_tmp.path());
    // The new module has loaded nothing yet, so OpenSEQ reads the file before cdsSEQ is queried.
    other.OpenSEQ();
    EXPECT_EQ(other.cdsSEQ().asInt(QStringLiteral("LeistID")), 43);
    // The other counters keep their values.
    EXPECT_EQ(other.cdsSEQ().asInt(QStringLiteral("MEINEID")), 90);
    EXPECT_EQ(other.cdsSEQ().asInt(QStringLiteral("RechID")), 7);
    // The file itself holds the plain integer under the element's original spelling.
    EXPECT_TRUE(fileBytes(file("SEQ.xml")).contains("<LeistID>43</LeistID>"));
}

TEST_F(VerwaltungTest, GetNextIdRefusesUnknownCountersAndKeepsTheValueWhenTheFileCannotBeWritten)
{
    put("SEQ.xml", kSeq);
    // The error message repeats the counter name as it was passed in.
    EXPECT_EQ(errorOf([&] { dm.GetNextId(QStringLiteral("GIBTSNICHT")); }),
              "TdmVerwaltung Zähler GIBTSNICHT nicht vorhanden.");

    // The hook returns true for paths whose writes must fail; here that is only the counter file.
    setWriteFailureHook([](const QString& path) { return path.endsWith(QLatin1String("SEQ.xml")); });
    EXPECT_FALSE(errorOf([&] { dm.GetNextId(QStringLiteral("RECHID")); }).empty());
    // Cleared before the next call, which would otherwise fail the same way.
    setWriteFailureHook({});
    // The failed call handed nothing out: the next one gives the same number.
    EXPECT_EQ(dm.GetNextId(QStringLiteral("RECHID")), 8);
}

TEST_F(VerwaltungTest, MissingOrBrokenCounterFileIsAnError)
{
    EXPECT_NE(errorOf([&] { dm.GetNextId(QStringLiteral("RECHID")); }).find("SEQ.xml nicht gefunden"),
              std::string::npos);
    // Truncated XML with unclosed elements, so the file exists but does not parse.
    put("SEQ.xml", "<SEQ><SEQ><RechID>7</RechID>");
    const std::string message = errorOf([&] { dm.GetNextId(QStringLiteral("RECHID")); });
    EXPECT_NE(message.find("SEQ.xml"), std::string::npos) << message;
    // The failed call left the broken file byte for byte as it was.
    EXPECT_EQ(fileBytes(file("SEQ.xml")), QByteArray("<SEQ><SEQ><RechID>7</RechID>"));
}

// A file that does not parse fails naming the file, and the table stays
// closed, so that the save after the failure does not replace the file with
// an empty one.
TEST_F(VerwaltungTest, BrokenMasterFileIsNamedAndNotOverwrittenByTheNextSave)
{
    // Each case pairs a master file with its open and save calls, so one loop checks all three
    // files on the same module dm.
    struct Case {
        const char* file;
        std::function<void(TdmVerwaltung&)> open;
        std::function<void(TdmVerwaltung&)> save;
    } cases[] = {
        {"tarife.xml", [](TdmVerwaltung& d) { d.OpenTarife(); }, [](TdmVerwaltung& d) { d.SaveTarife(); }},
        {"Adressen.xml", [](TdmVerwaltung& d) { d.OpenAdressen(); }, [](TdmVerwaltung& d) { d.SaveAdressen(); }},
        {"Versicherte.xml", [](TdmVerwaltung& d) { d.OpenVersicherte(); },
         [](TdmVerwaltung& d) { d.SaveVersicherte(); }},
    };
    // Cut off inside an element, so none of the three files can parse.
    const QByteArray broken = "<Root><Row><Feld>abgeschnitten";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        put(c.file, broken);
        const std::string message = errorOf([&] { c.open(dm); });
        EXPECT_NE(message.find(c.file), std::string::npos) << message;
        // The save after the failed open must not throw, and it must leave the broken bytes in
        // place.
        c.save(dm);
        EXPECT_EQ(fileBytes(file(c.file)), broken);
    }
    // After the loop the tariff table is still closed, and no detail table is handed out for it.
    EXPECT_FALSE(dm.cdsTarif().isOpen());
    EXPECT_EQ(dm.Tarifdetails(), nullptr);
}

TEST_F(VerwaltungTest, TariffsComeSortedAndThePriceIsTypedAsAmountAndStoredInCents)
{
    put("tarife.xml", R"(<Tarife>
  <Tarif><Tarifbez>Taxi Stadt</Tarifbez>
    <Tarifdetail><Tarif>2</Tarif><PosNum>66002</PosNum><EPreis>180</EPreis><Art>K</Art><Ust>7</Ust></Tarifdetail>
    <Tarifdetail><Tarif>1</Tarif><PosNum>66001</PosNum><EPreis>450</EPreis><Art>P</Art><Ust>7</Ust></Tarifdetail>
    <Tarifdetail><Tarif>1</Tarif><PosNum>66003</PosNum><EPreis>100</EPreis><Art>K</Art><Ust>7</Ust></Tarifdetail>
  </Tarif>
  <Tarif><Tarifbez>Mietwagen Land</Tarifbez></Tarif>
</Tarife>)");
    dm.OpenTarife();
    Table& tarif = dm.cdsTarif();
    ASSERT_EQ(tarif.rowCount(), 2);
    // The file lists "Taxi Stadt" first, yet "Mietwagen Land" is current after opening, so tariffs
    // are sorted by Tarifbez.
    EXPECT_EQ(tarif.text(stamm::Tarifbez), QStringLiteral("Mietwagen Land"));
    // Moves to "Taxi Stadt"; Tarifdetails then returns the details of the now current tariff.
    tarif.next();
    Table* details = dm.Tarifdetails();
    ASSERT_NE(details, nullptr);
    QStringList order;
    for (int i = 0; i < details->rowCount(); ++i)
        order << details->viewRow(i).text(stamm::PosNum);
    // The expected order is neither the file order nor PosNum order; the test pins the order in
    // which the module sorts the details.
    EXPECT_EQ(order, QStringList({QStringLiteral("66003"), QStringLiteral("66002"), QStringLiteral("66001")}));

    // Typed with a decimal comma, stored in cents, shown as an amount.
    details->first();
    details->edit();
    // Typed text "12,50" goes through the field's text parsing: 12,50 × 100 gives the 1250 cents
    // checked below.
    details->setFieldText(details->fieldIndex(stamm::EPreis), QStringLiteral("12,50"));
    details->post();
    EXPECT_EQ(details->asInt(stamm::EPreis), 1250);
    // The display turns the cents back into an amount with a euro sign and a trailing space.
    EXPECT_EQ(details->displayText(details->current(), details->fieldIndex(stamm::EPreis)),
              QStringLiteral("€ 12,50 "));
    dm.SaveTarife();

    TdmVerwaltung other = reread();
    other.OpenTarife();
    // Making "Taxi Stadt" current again so that Tarifdetails returns its details in the reread
    // module.
    other.cdsTarif().locate(stamm::Tarifbez, {QStringLiteral("Taxi Stadt")});
    Table* saved = other.Tarifdetails();
    ASSERT_TRUE(saved->locate(stamm::PosNum, {QStringLiteral("66003")}));
    EXPECT_EQ(saved->asInt(stamm::EPreis), 1250);
    EXPECT_EQ(saved->asFloat(stamm::Ust), 7.0);
    // The file stores cents, not the typed "12,50".
    EXPECT_TRUE(fileBytes(file("tarife.xml")).contains("<EPreis>1250</EPreis>"));
}

TEST_F(VerwaltungTest, TariffWithoutNameIsNotSaved)
{
    dm.OpenTarife(); // no file yet: an empty table
    Table& tarif = dm.cdsTarif();
    // post accepts a row without Tarifbez; the required-field check only runs on save.
    tarif.append();
    tarif.post();
    EXPECT_EQ(errorOf([&] { dm.SaveTarife(); }), "Feld 'Tarifbez' muss einen Wert haben.");
    // The refused save created no file at all.
    EXPECT_FALSE(QFileInfo::exists(file("tarife.xml")));
    tarif.edit();
    tarif.setValue(stamm::Tarifbez, QStringLiteral("Taxi"));
    tarif.post();
    dm.SaveTarife();
    EXPECT_TRUE(fileBytes(file("tarife.xml")).contains("<Tarifbez>Taxi</Tarifbez>"));
}

// A saved trip knows a position only by tariff number and position number.
// Two tariffs that give the same pair another price or kind could not be
// told apart when the trip is opened again: such tariffs are not saved, and
// the message names both.
TEST_F(VerwaltungTest, TariffsSharingAPositionMustAgreeOnIt)
{
    // Both tariffs use tariff number 46AB123. Taxi Stadt has 6100001 at 1504 cents of kind P; Taxi
    // Land has 6100009 of kind X with a discount.
    const QByteArray tarife = R"(<Tarife>
  <Tarif><Tarifbez>Taxi Stadt</Tarifbez>
    <Tarifdetail><Tarif>46AB123</Tarif><PosNum>6100001</PosNum><EPreis>1504</EPreis><Art>P</Art><Ust>7</Ust></Tarifdetail>
  </Tarif>
  <Tarif><Tarifbez>Taxi Land</Tarifbez>
    <Tarifdetail><Tarif>46AB123</Tarif><PosNum>6100009</PosNum><EPreis>300</EPreis><Art>X</Art><PCT_Abschlag>0.2</PCT_Abschlag></Tarifdetail>
  </Tarif>
</Tarife>)";
    // Each case adds a tariff "Mietwagen" with one detail; gespeichert tells whether the save
    // should succeed.
    struct Case {
        const char* label;
        const char* posNum;
        int ePreis;
        const char* art;
        bool gespeichert;
    } cases[] = {
        {"another price", "6100001", 3, "P", false},
        {"another kind", "6100001", 1504, "K", false},
        {"another discount", "6100009", 300, "X", false}, // 0,2 % in "Taxi Land", none here
        {"the same price and kind", "6100001", 1504, "P", true},
        {"another position number", "6100002", 3, "X", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The file is rewritten and a fresh module is built per case, so a Mietwagen saved by one
        // case cannot clash in the next.
        put("tarife.xml", tarife);
        TdmVerwaltung d(m_tmp.path());
        d.OpenTarife();
        Table& tarif = d.cdsTarif();
        tarif.append();
        tarif.setValue(stamm::Tarifbez, QStringLiteral("Mietwagen"));
        tarif.post();
        Table* details = d.Tarifdetails();
        ASSERT_NE(details, nullptr);
        details->append();
        // The trailing space does not keep the pairs apart: the conflicting cases still fail.
        details->setValue(stamm::Tarif, QStringLiteral("46AB123 "));
        details->setValue(stamm::PosNum, QLatin1String(c.posNum));
        details->setValue(stamm::EPreis, c.ePreis);
        details->setValue(stamm::Art, QLatin1String(c.art));
        details->post();
        QString message;
        // The caught message stays empty on success, which the next check compares with
        // gespeichert.
        try {
            d.SaveTarife();
        } catch (const Error& e) {
            message = e.message();
        }
        EXPECT_EQ(message.isEmpty(), c.gespeichert) << message.toStdString();
        EXPECT_EQ(fileBytes(file("tarife.xml")).contains("Mietwagen"), c.gespeichert);
        if (!c.gespeichert) {
            EXPECT_TRUE(message.contains(QStringLiteral("\"Mietwagen\""))) << message.toStdString();
            // The message must name the other tariff that holds the same pair: 6100001 lives in
            // Taxi Stadt, 6100009 in Taxi Land.
            EXPECT_TRUE(message.contains(c.posNum == std::string("6100001") ? QStringLiteral("\"Taxi Stadt\"")
                                                                             : QStringLiteral("\"Taxi Land\"")))
                << message.toStdString();
            EXPECT_TRUE(message.contains(QLatin1String(c.posNum))) << message.toStdString();
        }
    }
}

TEST_F(VerwaltungTest, LoadingMessagesOfAddressesAndTemplates)
{
    put("Adressen.xml", "<Adressen><Adresse><strasse>Hauptstr. 1</strasse><plz>90402</plz><ort>Nürnberg</ort></Adresse></Adressen>");
    put("Versicherte.xml", kVersicherte);
    QStringList status;
    QList<bool> waits;
    // Both sinks record what the module reports, in order.
    dm.SetStatusSink([&](const QString& text) { status << text; });
    dm.SetWaitSink([&](bool wait) { waits << wait; });
    dm.OpenAdressen();
    dm.OpenVersicherte();
    dm.OpenAdressen(); // already open: no messages
    // One start and one done message per file. The second OpenAdressen on the already open table
    // adds none.
    ASSERT_EQ(status.size(), 4);
    EXPECT_EQ(status[0], QStringLiteral("Adressen laden..."));
    // The elapsed time reads 00:00 for files this small.
    EXPECT_EQ(status[1], QStringLiteral("Adressen geladen: 00:00"));
    EXPECT_EQ(status[2], QStringLiteral("Vorlagen Versicherte laden..."));
    EXPECT_EQ(status[3], QStringLiteral("Vorlagen geladen: 00:00"));
    // The wait flag is raised before each load and lowered after it, once per file actually
    // loaded.
    EXPECT_EQ(waits, QList<bool>({true, false, true, false}));
    EXPECT_EQ(dm.cdsAdressen().text(stamm::ort), QStringLiteral("Nürnberg"));
}

TEST_F(VerwaltungTest, TemplateFilterBySurnamePrefixWithoutRegardToCase)
{
    put("Versicherte.xml", kVersicherte);
    dm.OpenVersicherte();
    Table& t = dm.cdsVersicherte();
    t.setSortOrder(QStringLiteral("Nachname;Vorname"));
    // count is FilterVersicherte's return value. A quote in the input simply matches nothing.
    // Blank input gives -1 and shows all five rows again.
    const struct {
        const char* input;
        int count;
        QStringList names;
    } cases[] = {
        {"mei", 2, {QStringLiteral("Meier"), QStringLiteral("MEISTER")}},
        {"MEIE", 1, {QStringLiteral("Meier")}},
        {"x'y", 0, {}},
        {"  ", -1, {QStringLiteral("Mai"), QStringLiteral("Meier"), QStringLiteral("MEISTER"),
                    QStringLiteral("Omeier"), QStringLiteral("Schulz")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Returns the number of matching rows, or -1 when the input clears the filter.
        EXPECT_EQ(dm.FilterVersicherte(QString::fromUtf8(c.input)), c.count);
        EXPECT_EQ(sortedSurnames(t), c.names);
    }
}

TEST_F(VerwaltungTest, ClosingTheTemplateWindow)
{
    put("Versicherte.xml", kVersicherte);
    dm.OpenVersicherte();
    Table& t = dm.cdsVersicherte();
    t.setSortOrder(QStringLiteral("Nachname;Vorname"));

    // The current template of the filtered view is current again afterwards;
    // an edit made meanwhile is written.
    dm.FilterVersicherte(QStringLiteral("mei"));
    t.last();
    const QString current = t.text(stamm::Nachname);
    t.edit();
    // ZOrt appears in no row of the fixture, yet the table takes the value, and the written file
    // gains the element.
    t.setValue(QStringLiteral("ZOrt"), QStringLiteral("Fürth"));
    t.post();
    // true asks for OK. The filter is then lifted, all five rows return, and the row chosen in the
    // filtered view stays current.
    EXPECT_TRUE(dm.CloseVersicherte(true));
    EXPECT_FALSE(t.isFiltered());
    EXPECT_EQ(t.rowCount(), 5);
    EXPECT_EQ(t.text(stamm::Nachname), current);
    EXPECT_EQ(t.text(QStringLiteral("ZOrt")), QStringLiteral("Fürth"));
    EXPECT_TRUE(fileBytes(file("Versicherte.xml")).contains("<ZOrt>Fürth</ZOrt>"));

    // OK on an empty filtered view becomes abort; abort stays abort.
    dm.FilterVersicherte(QStringLiteral("zz"));
    // "zz" matches nothing, so OK on the empty view is reported as false.
    EXPECT_FALSE(dm.CloseVersicherte(true));
    dm.FilterVersicherte(QStringLiteral("mei"));
    EXPECT_FALSE(dm.CloseVersicherte(false));
}

TEST_F(VerwaltungTest, DeletingMarkedRowsWritesTheFile)
{
    put("Versicherte.xml", kVersicherte);
    dm.OpenVersicherte();
    Table& t = dm.cdsVersicherte();
    QList<quint64> marks;
    // Takes bookmarks of rows 1 and 3 ("MEISTER" and "Mai") before deleting anything.
    for (int i : {1, 3}) {
        t.setRecNo(i);
        marks << t.bookmark();
    }
    // Returns how many rows were deleted. Deleting by bookmark means the second mark still names
    // "Mai" after "MEISTER" is gone.
    EXPECT_EQ(dm.DeleteVersicherte(marks), 2);
    TdmVerwaltung other = reread();
    other.OpenVersicherte();
    // A rereading module sees the deletions, so DeleteVersicherte wrote the file itself. The
    // remaining rows keep their file order.
    EXPECT_EQ(surnames(other.cdsVersicherte()),
              QStringList({QStringLiteral("Schulz"), QStringLiteral("Meier"), QStringLiteral("Omeier")}));
}

TEST_F(VerwaltungTest, RoundCentAndTheKindLines)
{
    // 1.2449 rounds up to 1.25, while 1.244 stays at 1.24. So digits past the third decimal can
    // carry into the cent, unlike a single rounding to two places.
    EXPECT_DOUBLE_EQ(TdmVerwaltung::RoundCent(1.2449), 1.25);
    // 2.005 has no exact binary form and lies just below 2.005, yet it must still round up to
    // 2.01.
    EXPECT_DOUBLE_EQ(TdmVerwaltung::RoundCent(2.005), 2.01);
    EXPECT_DOUBLE_EQ(TdmVerwaltung::RoundCent(1.244), 1.24);
    const QStringList lines = TdmVerwaltung::ArtErklaerung();
    // Only entries 2 and 4 are checked verbatim.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[2], QStringLiteral("Art:  \"W\" = Wartezeit oder \"S\" Sonstiges (= seltene Fälle, vorgegebene Anzahl = 0 )"));
    EXPECT_EQ(lines[4], QStringLiteral("Art:  \"T\" = Taxameter- (Uhr-) Preis, Einzelpreis wird direkt eingegeben - keine "
                                       "Berechnung mit \"Anzahl\""));
}

} // namespace
} // namespace norvex

namespace norvex {
namespace {

// The master data shipped with the demo program directory: every file
// parses, the tariffs carry each kind, the counters lie above every
// identifier the demo's invoices use, and the input template is an empty
// invoice numbered 99999.
TEST(DemoStammdatenTest, ShippedMasterDataIsUsable)
{
    // NORVEX_DEMO_DIR is a path that the build supplies as a string literal.
    const QString dir = QStringLiteral(NORVEX_DEMO_DIR "/Stammdaten");
    TdmVerwaltung dm(dir);
    dm.OpenTarife();
    dm.OpenAdressen();
    dm.OpenVersicherte();
    dm.OpenSEQ();
    EXPECT_GE(dm.cdsAdressen().rowCount(), 3);
    EXPECT_GE(dm.cdsVersicherte().rowCount(), 3);
    QSet<QString> kinds;
    Table& tarif = dm.cdsTarif();
    ASSERT_GE(tarif.rowCount(), 2);
    // On each step Tarifdetails follows the current tariff, so every tariff must have at least one
    // detail row.
    for (tarif.first(); !tarif.eof(); tarif.next()) {
        Table* details = dm.Tarifdetails();
        ASSERT_GT(details->rowCount(), 0) << tarif.text(stamm::Tarifbez).toStdString();
        for (int i = 0; i < details->rowCount(); ++i)
            kinds << details->viewRow(i).text(stamm::Art);
    }
    // Every kind that Arten lists must occur in some detail row of the demo tariffs.
    for (const QString& kind : TdmVerwaltung::Arten())
        EXPECT_TRUE(kinds.contains(kind)) << kind.toStdString();

    QDirIterator it(QStringLiteral(NORVEX_DEMO_DIR "/import"), {QStringLiteral("*.xml")}, QDir::Files);
    int invoices = 0;
    while (it.hasNext()) {
        const auto invoice = invoice::load(it.next());
        ++invoices;
        // Maps each counter to the field that uses it and the nesting depth at which that field
        // lives.
        const struct {
            QString counter;
            QString field;
            int level; // 0 invoice, 1 case, 2 trip, 3 position
        } ids[] = {{QStringLiteral("RechID"), QStringLiteral("RechID"), 0},
                   {QStringLiteral("AbrFallID"), QStringLiteral("AbrFallID"), 1},
                   {QStringLiteral("ARechID"), QStringLiteral("ARechID"), 1},
                   {QStringLiteral("LeistID"), QStringLiteral("LeistID"), 2},
                   {QStringLiteral("MEINEID"), QStringLiteral("MEINEID"), 3}};
        for (const auto& id : ids) {
            // Each counter must lie above every identifier of its kind in the demo invoices, so
            // that GetNextId cannot hand out one already in use.
            const qint64 counter = dm.cdsSEQ().asInt(id.counter);
            // Recurses through the nested tables: below level 0 it enters AbrFall, below 1
            // Leistung, below 2 EF. It compares the field only at the counter's own level. The
            // std::function captures itself by reference so that it can call itself.
            std::function<void(Table&, int)> walk = [&](Table& t, int level) {
                for (t.first(); !t.eof(); t.next()) {
                    if (level == id.level)
                        EXPECT_LT(t.asInt(id.field), counter) << id.counter.toStdString();
                    else
                        walk(*t.nested(level == 0 ? invoice::feld::AbrFall
                                                  : level == 1 ? invoice::feld::Leistung : invoice::feld::EF),
                             level + 1);
                }
            };
            walk(*invoice, 0);
        }
    }
    // Guards against an empty import directory, in which case the loop above would check nothing.
    EXPECT_GT(invoices, 0);

    const auto vorlage = invoice::load(dir + QStringLiteral("/eingabe_vorlage.xml"));
    EXPECT_EQ(vorlage->text(invoice::feld::SaRechNr), QStringLiteral("99999"));
    // The template carries no invoice date and no cases, so input starts from an empty invoice.
    EXPECT_TRUE(vorlage->isNull(invoice::feld::RechDatum));
    EXPECT_EQ(vorlage->nested(invoice::feld::AbrFall)->rowCount(), 0);
}

} // namespace
} // namespace norvex
