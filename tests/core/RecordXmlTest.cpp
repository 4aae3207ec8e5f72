/*
 * Checks how recordxml reads and writes tables with nested tables. Most tests use a four-level
 * invoice schema: invoice, billing case, trip, position. They cover loading a fixture, a
 * byte-exact round trip, the written form, tolerant reading, UTF-8 and ISO-8859-1 input, the text
 * forms of each field type, a layout that repeats one element per row, error messages with file
 * and line, and equal results from the fast plain-form parser and the stream reader. field and
 * schemaOf build schemas, rowAt and childCount walk the nested rows, and diffTables and errorOf
 * come from the test support.
 */
#include "core/AtomicFile.h"
#include "core/Dates.h"
#include "core/Error.h"
#include "core/RecordXml.h"
#include "core/Table.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <vector>

namespace norvex {
namespace {

using ::testing::HasSubstr;
using norvex::testing::diffTables;
using norvex::testing::errorOf;

const QString kData = QStringLiteral(NORVEX_TESTDATA_DIR);
// The invoice layout names only the root element Rechnung. With the second name empty, the root
// element itself holds the single row's fields, unlike the master-data layout further down.
const recordxml::Layout kInvoice{QStringLiteral("Rechnung"), QString()};

// Width stays 0 unless given, and a nested schema is passed only for Nested fields.
FieldDef field(const QString& name, FieldType type, int width = 0,
               std::shared_ptr<TableSchema> nested = {})
{
    FieldDef f;
    f.name = name;
    f.type = type;
    f.width = width;
    f.nested = std::move(nested);
    return f;
}

// Fields are added in list order, so a field's index equals its list position. loadedChild(2)
// below relies on this.
std::shared_ptr<TableSchema> schemaOf(std::initializer_list<FieldDef> fields)
{
    auto schema = std::make_shared<TableSchema>();
    for (const FieldDef& f : fields)
        schema->addField(f);
    return schema;
}

// A small four-level invoice; the nested field of the top level stands
// between the value fields on purpose (rows are written after all fields).
std::shared_ptr<TableSchema> invoiceSchema()
{
    // Builds from the innermost level out: positions (EF) inside trips (Leistung) inside billing
    // cases (AbrFall) inside the invoice.
    auto ef = schemaOf({field(QStringLiteral("Tarif"), FieldType::String, 10),
                        field(QStringLiteral("Menge"), FieldType::Float),
                        field(QStringLiteral("EPreis"), FieldType::Money)});
    auto trip = schemaOf({field(QStringLiteral("Datum"), FieldType::Date),
                          field(QStringLiteral("KM"), FieldType::Float),
                          field(QStringLiteral("EF"), FieldType::Nested, 0, ef)});
    auto billingCase = schemaOf({field(QStringLiteral("Nachname"), FieldType::String, 30),
                                 field(QStringLiteral("Geb"), FieldType::Date),
                                 field(QStringLiteral("Leistung"), FieldType::Nested, 0, trip)});
    return schemaOf({field(QStringLiteral("SaRechNr"), FieldType::String, 14),
                     field(QStringLiteral("RechDatum"), FieldType::Date),
                     field(QStringLiteral("AbrFall"), FieldType::Nested, 0, billingCase),
                     field(QStringLiteral("RBetragBrutto"), FieldType::Money),
                     field(QStringLiteral("Name4"), FieldType::String, 40)});
}


// The row reached from `table`'s first row through (nested field, index) steps.
using Path = std::vector<std::pair<const char*, int>>;

// Starts at physical row 0 of the given table and, for each step, takes the named nested field's
// child table and the row at that index. An empty path yields row 0 itself, and a missing child
// table yields an invalid RecordRef.
RecordRef rowAt(const Table& table, const Path& path)
{
    RecordRef row = table.physicalRow(0);
    for (const auto& [name, index] : path) {
        const Table* child = row.child(QString::fromLatin1(name));
        if (!child)
            return {};
        row = child->physicalRow(index);
    }
    return row;
}

int childCount(const RecordRef& row, const char* name)
{
    // An invalid row or a missing child table both count as zero rows, so count checks need no
    // separate validity check.
    const Table* child = row.isValid() ? row.child(QString::fromLatin1(name)) : nullptr;
    return child ? child->totalRowCount() : 0;
}

TEST(RecordXmlTest, ExampleInvoiceLoads)
{
    Table t(invoiceSchema());
    recordxml::readFile(t, kInvoice, QStringLiteral(NORVEX_FIXTURES_DIR "/invoices/invoice-example.xml"));
    ASSERT_EQ(t.totalRowCount(), 1);
    // Loaded rows count as base data, not as pending changes.
    EXPECT_EQ(t.changeCount(), 0);

    EXPECT_EQ(childCount(rowAt(t, {}), "AbrFall"), 1);
    EXPECT_EQ(childCount(rowAt(t, {{"AbrFall", 0}}), "Leistung"), 2);
    EXPECT_EQ(childCount(rowAt(t, {{"AbrFall", 0}, {"Leistung", 0}}), "EF"), 2);
    EXPECT_EQ(childCount(rowAt(t, {{"AbrFall", 0}, {"Leistung", 1}}), "EF"), 2);

    // Each case is a path to a row, a field and the expected value. An invalid QVariant means the
    // field must be null, as Name4 is in the fixture.
    const struct {
        Path path;
        const char* field;
        QVariant expected;
    } cases[] = {
        {{}, "SaRechNr", QStringLiteral("R2014-0815")},
        {{}, "RechDatum", dates::fromDate(QDate(2014, 11, 5))},
        {{}, "RBetragBrutto", 59.6},
        {{}, "Name4", QVariant()},
        {{{"AbrFall", 0}}, "Nachname", QStringLiteral("Müller")},
        {{{"AbrFall", 0}}, "Geb", dates::fromDate(QDate(1941, 3, 7))},
        {{{"AbrFall", 0}, {"Leistung", 0}}, "KM", 12.0},
        {{{"AbrFall", 0}, {"Leistung", 1}}, "Datum", dates::fromDate(QDate(2014, 11, 4))},
        {{{"AbrFall", 0}, {"Leistung", 0}, {"EF", 1}}, "Menge", 12.0},
        {{{"AbrFall", 0}, {"Leistung", 0}, {"EF", 1}}, "EPreis", 2.15},
        {{{"AbrFall", 0}, {"Leistung", 1}, {"EF", 0}}, "Tarif", QStringLiteral("AB123")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const RecordRef row = rowAt(t, c.path);
        ASSERT_TRUE(row.isValid());
        const QVariant v = row.value(QString::fromLatin1(c.field));
        // Nullness is checked first, then the type id, so a date must come back as a date value
        // and not merely compare equal.
        EXPECT_EQ(v.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(v.typeId(), c.expected.typeId());
            EXPECT_EQ(v, c.expected);
        }
    }
}

TEST(RecordXmlTest, ExampleInvoiceRoundTrips)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("R2014-0815.xml"));
    Table original(invoiceSchema());
    recordxml::readFile(original, kInvoice, QStringLiteral(NORVEX_FIXTURES_DIR "/invoices/invoice-example.xml"));
    recordxml::writeFile(original, kInvoice, path);

    // The written file is read back as raw bytes, not through recordxml.
    const QString text = QString::fromUtf8(readFile(path));
    // The invoice number stands alone on its line (renaming rewrites it as text).
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^ *<SaRechNr>R2014-0815</SaRechNr>\n"),
                                                 QRegularExpression::MultilineOption)))
        << text.toStdString();
    // A null field is still written, as an empty self-closing element.
    EXPECT_TRUE(text.contains(QStringLiteral("<Name4/>")));
    // Elements in the fixture that have no field in the schema are dropped on write.
    EXPECT_FALSE(text.contains(QStringLiteral("IKKT"))); // not in the schema: dropped

    Table again(invoiceSchema());
    recordxml::readFile(again, kInvoice, path);
    // diffTables returns an empty string when both tables hold the same rows and values.
    EXPECT_EQ(diffTables(original, again), "");
    // Writing the reread table must produce the same bytes as the file, so the output depends only
    // on the rows.
    EXPECT_EQ(recordxml::write(again, kInvoice), readFile(path));
}

TEST(RecordXmlTest, WritesTheDocumentForm)
{
    auto schema = invoiceSchema();
    Table t(schema);
    // addLoadedRow takes values in field order. The nested field's slot holds an empty
    // placeholder, since its rows come through loadedChild.
    t.beginBulkLoad();
    t.addLoadedRow({QStringLiteral("R-1"), dates::fromDate(QDate(2014, 11, 5)), {}, 59.6, {}});
    // Here the index comes from indexOf. The later calls pass 2 directly, which is the nested
    // field's position in the billing-case and trip schemas.
    Table* billingCase = t.loadedChild(schema->indexOf(QStringLiteral("AbrFall")));
    billingCase->beginBulkLoad();
    billingCase->addLoadedRow({QStringLiteral("Müller & Söhne"), {}});
    Table* trip = billingCase->loadedChild(2);
    trip->beginBulkLoad();
    trip->addLoadedRow({dates::fromDate(QDate(2014, 11, 3)), 12.0});
    Table* position = trip->loadedChild(2);
    position->beginBulkLoad();
    position->addLoadedRow({QStringLiteral("AB123"), 1.0, 4.0});
    position->addLoadedRow({QStringLiteral("<AB>"), 2.5, 2.15});
    // Bulk loads end in reverse order, innermost table first.
    position->endBulkLoad();
    trip->endBulkLoad();
    billingCase->endBulkLoad();
    t.endBulkLoad();

    // The expected text shows the writer's rules. There is a declaration, then two spaces of
    // indentation per level, and the nested AbrFall follows all value fields even though the
    // schema lists it third. Money gets two decimals (59.60, 4.00), Float gets its shortest form
    // (12, 2.5), dates use ISO form, nulls become self-closing elements, and &, < and > are
    // escaped.
    EXPECT_EQ(QString::fromUtf8(recordxml::write(t, kInvoice)),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<Rechnung>\n"
                             "  <SaRechNr>R-1</SaRechNr>\n"
                             "  <RechDatum>2014-11-05</RechDatum>\n"
                             "  <RBetragBrutto>59.60</RBetragBrutto>\n"
                             "  <Name4/>\n"
                             "  <AbrFall>\n"
                             "    <Nachname>Müller &amp; Söhne</Nachname>\n"
                             "    <Geb/>\n"
                             "    <Leistung>\n"
                             "      <Datum>2014-11-03</Datum>\n"
                             "      <KM>12</KM>\n"
                             "      <EF>\n"
                             "        <Tarif>AB123</Tarif>\n"
                             "        <Menge>1</Menge>\n"
                             "        <EPreis>4.00</EPreis>\n"
                             "      </EF>\n"
                             "      <EF>\n"
                             "        <Tarif>&lt;AB&gt;</Tarif>\n"
                             "        <Menge>2.5</Menge>\n"
                             "        <EPreis>2.15</EPreis>\n"
                             "      </EF>\n"
                             "    </Leistung>\n"
                             "  </AbrFall>\n"
                             "</Rechnung>\n"));

    // An invoice file holds exactly one invoice.
    Table empty(schema);
    // A table with no rows cannot be written, and the error names the root element Rechnung.
    EXPECT_THAT(errorOf([&] { recordxml::write(empty, kInvoice); }), HasSubstr("Rechnung"));
}

// Other case, interleaved order, unknown elements (with look-alike content),
// decimal comma, date-time text for a date, empty elements.
TEST(RecordXmlTest, ReadsTolerantly)
{
    // The root and field names differ in case from the schema, AbrFall appears twice with other
    // fields between, and the unknown Zusatz holds elements that look like invoice fields. The
    // amount uses a decimal comma, and both a self-closing and an empty pair of tags stand for
    // null.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<rechnung>
  <ABRFALL>
    <leistung><km>1,5</km><DATUM>2014-11-03T00:00:00</DATUM></leistung>
    <nachname>Groß</nachname>
  </ABRFALL>
  <Zusatz><SaRechNr>FALSCH</SaRechNr><AbrFall><Nachname>FALSCH</Nachname></AbrFall></Zusatz>
  <sarechnr>R-1</sarechnr>
  <RBETRAGBRUTTO>59,60</RBETRAGBRUTTO>
  <AbrFall><Nachname>Zweiter</Nachname><Geb></Geb></AbrFall>
  <RechDatum/>
</rechnung>
)";
    Table t(invoiceSchema());
    // The name passed with the bytes is the one error messages report.
    recordxml::read(t, kInvoice, xml, QStringLiteral("4711.xml"));
    ASSERT_EQ(t.totalRowCount(), 1);
    const RecordRef invoice = t.physicalRow(0);
    // R-1 comes from the top-level sarechnr. FALSCH inside Zusatz is ignored, so an unknown
    // element's whole content is skipped.
    EXPECT_EQ(invoice.value(QStringLiteral("SaRechNr")), QVariant(QStringLiteral("R-1")));
    EXPECT_EQ(invoice.value(QStringLiteral("RBetragBrutto")), QVariant(59.6));
    EXPECT_FALSE(invoice.value(QStringLiteral("RechDatum")).isValid());
    // Each AbrFall element becomes its own child row, in document order.
    ASSERT_EQ(childCount(invoice, "AbrFall"), 2);
    EXPECT_EQ(rowAt(t, {{"AbrFall", 0}}).text(QStringLiteral("Nachname")), QStringLiteral("Groß"));
    EXPECT_EQ(rowAt(t, {{"AbrFall", 1}}).text(QStringLiteral("Nachname")), QStringLiteral("Zweiter"));
    EXPECT_FALSE(rowAt(t, {{"AbrFall", 1}}).value(QStringLiteral("Geb")).isValid());
    const RecordRef trip = rowAt(t, {{"AbrFall", 0}, {"Leistung", 0}});
    ASSERT_TRUE(trip.isValid());
    // "1,5" reads as 1.5, and date-time text in a Date field keeps only the day.
    EXPECT_EQ(trip.value(QStringLiteral("KM")), QVariant(1.5));
    EXPECT_EQ(trip.value(QStringLiteral("Datum")), QVariant(dates::fromDate(QDate(2014, 11, 3))));
}

// UTF-8 (declared or not, with or without byte order mark) and ISO 8859-1
// under the names the stream reader knows for it; written back as UTF-8.
TEST(RecordXmlTest, ReadsUtf8AndLatin1)
{
    const struct {
        const char* name;
        QByteArray xml;
    } cases[] = {
        {"no declaration", "<Rechnung><Name4>Groß äh</Name4></Rechnung>"},
        {"UTF-8 with byte order mark",
         "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?><Rechnung><Name4>Groß äh</Name4></Rechnung>"},
        {"utf8", "<?xml version=\"1.0\" encoding=\"utf8\"?><Rechnung><Name4>Groß äh</Name4></Rechnung>"},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Rechnung><Name4>Gro\xdf \xe4h</Name4></Rechnung>"},
        {"latin1", "<?xml version=\"1.0\" encoding=\"latin1\"?><Rechnung><Name4>Gro\xdf \xe4h</Name4></Rechnung>"},
    };
    // Each input is read, written, and read again, and the second read must match the first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table t(invoiceSchema());
        recordxml::read(t, kInvoice, c.xml, QStringLiteral("4711.xml"));
        ASSERT_EQ(t.totalRowCount(), 1);
        EXPECT_EQ(t.physicalRow(0).text(QStringLiteral("Name4")), QStringLiteral("Groß äh"));
        const QByteArray written = recordxml::write(t, kInvoice);
        // The written form is always UTF-8, whatever encoding the input had.
        EXPECT_THAT(written.toStdString(), HasSubstr("<Name4>Groß äh</Name4>"));
        Table again(invoiceSchema());
        recordxml::read(again, kInvoice, written, QStringLiteral("written.xml"));
        EXPECT_EQ(diffTables(t, again), "");
    }
}

// Value text of one field `Wert`, read and written.
class RecordXmlValues : public ::testing::Test {
protected:
    // Builds a schema with one field Wert of the given type and width 20, so each case exercises
    // only that type's value text.
    static std::shared_ptr<TableSchema> schemaFor(FieldType type)
    {
        return schemaOf({field(QStringLiteral("Wert"), type, 20)});
    }
};

TEST_F(RecordXmlValues, ReadsEveryForm)
{
    const QDate day(2014, 11, 5);
    // Integers come back as qint64, with surrounding spaces and leading zeros accepted, up to 19
    // digits. "12." and ".5" are valid numbers. Dates accept the compact yyyymmdd form and ISO
    // text, and drop any time part. A DateTime given only a date reads as that day. A Time is a
    // date-time on dates::epoch(). Booleans accept true/false in any case, T/f and 1/0. Empty text
    // is null for every type.
    const struct {
        FieldType type;
        const char* text;
        QVariant expected;
    } cases[] = {
        {FieldType::Money, "12.50", 12.5},
        {FieldType::Money, "12,50", 12.5},
        {FieldType::Float, "-0,25", -0.25},
        {FieldType::Fixed, "7.125", 7.125},
        {FieldType::Integer, " 42 ", qint64(42)},
        {FieldType::Integer, "-0042", qint64(-42)},
        {FieldType::Integer, "123456789012345678", qint64(123456789012345678)},
        {FieldType::Integer, "1234567890123456789", qint64(1234567890123456789)},
        {FieldType::Money, "-0.10", -0.1},
        {FieldType::Money, "12.", 12.0},
        {FieldType::Float, ".5", 0.5},
        {FieldType::Float, "0.30000000000000004", 0.30000000000000004},
        {FieldType::Date, "20141105", dates::fromDate(day)},
        {FieldType::Boolean, "true", true},
        {FieldType::Boolean, "FALSE", false},
        {FieldType::Boolean, "T", true},
        {FieldType::Boolean, "f", false},
        {FieldType::Boolean, "1", true},
        {FieldType::Boolean, "0", false},
        {FieldType::Date, "2014-11-05", dates::fromDate(day)},
        {FieldType::Date, "2014-11-05T10:30:00", dates::fromDate(day)},
        {FieldType::DateTime, "2014-11-05T14:32:07", dates::fromDateTime(day, QTime(14, 32, 7))},
        {FieldType::DateTime, "2014-11-05", dates::fromDate(day)},
        {FieldType::Time, "09:05:03", dates::fromDateTime(dates::epoch(), QTime(9, 5, 3))},
        {FieldType::String, "", QVariant()},
        {FieldType::Integer, "", QVariant()},
        {FieldType::Date, "", QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.type)) + " '" + c.text + "'");
        Table t(schemaFor(c.type));
        // The case text is placed inside a Wert element under the Rechnung root.
        recordxml::read(t, kInvoice,
                        QStringLiteral("<Rechnung><Wert>%1</Wert></Rechnung>").arg(c.text).toUtf8(),
                        QStringLiteral("w.xml"));
        ASSERT_EQ(t.totalRowCount(), 1);
        // Value 0 is the only field, Wert.
        const QVariant v = t.physicalRow(0).value(0);
        EXPECT_EQ(v.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(v.typeId(), c.expected.typeId());
            EXPECT_EQ(v, c.expected);
        }
    }
}

TEST_F(RecordXmlValues, WritesEveryForm)
{
    const QDate day(2014, 11, 5);
    // Money always gets two decimals and is rounded, so 1234567.891 gives .89. Float gets the
    // shortest text that reads back the same value: 1/3 has 16 digits, and 0.00001 is written
    // without an exponent. Fixed 1e17 has no exponent either. A DateTime with a zero time is
    // written as a date only. NotFilled, null and the empty string all become <Wert/>.
    const struct {
        FieldType type;
        QVariant value;
        const char* element;
    } cases[] = {
        {FieldType::Money, 12.5, "<Wert>12.50</Wert>"},
        {FieldType::Money, -0.5, "<Wert>-0.50</Wert>"},
        {FieldType::Money, 1234567.891, "<Wert>1234567.89</Wert>"},
        {FieldType::Float, 0.1, "<Wert>0.1</Wert>"},
        {FieldType::Float, 1.0 / 3.0, "<Wert>0.3333333333333333</Wert>"},
        {FieldType::Float, 0.00001, "<Wert>0.00001</Wert>"},
        {FieldType::Fixed, 1e17, "<Wert>100000000000000000</Wert>"},
        {FieldType::Integer, qint64(-7), "<Wert>-7</Wert>"},
        {FieldType::Boolean, true, "<Wert>true</Wert>"},
        {FieldType::Boolean, false, "<Wert>false</Wert>"},
        {FieldType::Date, dates::fromDate(day), "<Wert>2014-11-05</Wert>"},
        {FieldType::DateTime, dates::fromDateTime(day, QTime(14, 32, 7)), "<Wert>2014-11-05T14:32:07</Wert>"},
        {FieldType::DateTime, dates::fromDate(day), "<Wert>2014-11-05</Wert>"},
        {FieldType::Date, dates::NotFilled, "<Wert/>"},
        {FieldType::Date, QVariant(), "<Wert/>"},
        {FieldType::String, QStringLiteral(""), "<Wert/>"},
        {FieldType::String, QStringLiteral("a & <b> Straße"), "<Wert>a &amp; &lt;b&gt; Straße</Wert>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        Table t(schemaFor(c.type));
        t.beginBulkLoad();
        t.addLoadedRow({c.value});
        t.endBulkLoad();
        // The newline and two spaces around the element require it to sit alone on a line at the
        // first indentation level.
        EXPECT_THAT(QString::fromUtf8(recordxml::write(t, kInvoice)).toStdString(),
                    HasSubstr(std::string("\n  ") + c.element + "\n"));
    }
}

TEST(RecordXmlTest, MasterDataLayoutHoldsRowsAndNestedRows)
{
    // The root is Tarife and each row is a Tarif element. The schema also has a field named Tarif,
    // so a Tarif inside a row is that field.
    const recordxml::Layout layout{QStringLiteral("Tarife"), QStringLiteral("Tarif")};
    auto detail = schemaOf({field(QStringLiteral("PosNum"), FieldType::String, 7),
                            field(QStringLiteral("Preis"), FieldType::Money)});
    auto schema = schemaOf({field(QStringLiteral("Tarif"), FieldType::String, 10),
                            field(QStringLiteral("Tarifdetail"), FieldType::Nested, 0, detail),
                            field(QStringLiteral("Bezeichnung"), FieldType::String, 40)});
    // Tarifdetail appears twice around Bezeichnung, the unknown Hinweis element with its own Tarif
    // is skipped, and the second row has no details.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Tarife>
  <Tarif>
    <Tarif>AB123</Tarif>
    <Tarifdetail><PosNum>6100001</PosNum><Preis>4.00</Preis></Tarifdetail>
    <Bezeichnung>Stadt</Bezeichnung>
    <Tarifdetail><PosNum>6100002</PosNum><Preis>2,15</Preis></Tarifdetail>
  </Tarif>
  <Hinweis><Tarif>kein Tarif</Tarif></Hinweis>
  <Tarif>
    <Tarif>46AB123</Tarif>
  </Tarif>
</Tarife>
)";
    Table t(schema);
    recordxml::read(t, layout, xml, QStringLiteral("tarife.xml"));
    ASSERT_EQ(t.totalRowCount(), 2);
    EXPECT_EQ(t.physicalRow(0).text(QStringLiteral("Tarif")), QStringLiteral("AB123"));
    EXPECT_EQ(t.physicalRow(0).text(QStringLiteral("Bezeichnung")), QStringLiteral("Stadt"));
    EXPECT_EQ(t.physicalRow(1).text(QStringLiteral("Tarif")), QStringLiteral("46AB123"));
    ASSERT_EQ(childCount(t.physicalRow(0), "Tarifdetail"), 2);
    EXPECT_EQ(childCount(t.physicalRow(1), "Tarifdetail"), 0);
    // rowAt starts at physical row 0, so this is the first tariff's second detail, read from
    // "2,15".
    EXPECT_EQ(rowAt(t, {{"Tarifdetail", 1}}).value(QStringLiteral("Preis")), QVariant(2.15));

    const QByteArray written = recordxml::write(t, layout);
    // Each row is written as a Tarif element inside Tarife, with its fields one level deeper.
    EXPECT_THAT(written.toStdString(), HasSubstr("<Tarife>\n  <Tarif>\n    <Tarif>AB123</Tarif>\n"));
    Table again(schema);
    recordxml::read(again, layout, written, QStringLiteral("tarife.xml"));
    EXPECT_EQ(diffTables(t, again), "");

    // Reading replaces the rows, a pending edit included; they are base data.
    ASSERT_TRUE(again.first());
    // Row 0 is put into edit with an unposted change before the file is read again.
    again.edit();
    again.setValue(QStringLiteral("Bezeichnung"), QStringLiteral("geändert"));
    // Reading replaces all rows. The pending edit is discarded and the table returns to Browse
    // with no counted changes.
    recordxml::read(again, layout, xml, QStringLiteral("tarife.xml"));
    EXPECT_EQ(again.state(), Table::State::Browse);
    EXPECT_EQ(again.changeCount(), 0);
    EXPECT_EQ(diffTables(t, again), "");
}

TEST(RecordXmlTest, ErrorsNameFileLineAndCause)
{
    const struct {
        const char* name;
        QByteArray xml;
        const char* message; // the whole message, or its start when it ends in "("
    } cases[] = {
        {"wrong root", "<?xml version=\"1.0\"?>\n<Tarife/>\n",
         "Datei 4711.xml, Zeile 2: Wurzelelement Rechnung erwartet, gefunden: Tarife"},
        {"bad money", "<Rechnung>\n<SaRechNr>1</SaRechNr>\n<RBetragBrutto>12x</RBetragBrutto>\n</Rechnung>",
         "Datei 4711.xml, Zeile 3: ungültige Zahl '12x' in Feld RBetragBrutto"},
        {"ambiguous decimal marks", "<Rechnung>\n<RBetragBrutto>1.234,50</RBetragBrutto>\n</Rechnung>",
         "Datei 4711.xml, Zeile 2: ungültige Zahl '1.234,50' in Feld RBetragBrutto"},
        {"bad date in a nested row",
         "<Rechnung>\n<AbrFall>\n<Leistung>\n<Datum>2014-13-01</Datum>\n</Leistung>\n</AbrFall>\n</Rechnung>",
         "Datei 4711.xml, Zeile 4: ungültiges Datum '2014-13-01' in Feld Datum"},
        {"german date", "<Rechnung>\n<RechDatum>05.11.2014</RechDatum>\n</Rechnung>",
         "Datei 4711.xml, Zeile 2: ungültiges Datum '05.11.2014' in Feld RechDatum"},
        {"truncated", "<Rechnung>\n<SaRechNr>1</SaRechNr>\n<AbrFall>\n",
         "Datei 4711.xml, Zeile 4: unvollständiges XML ("},
        {"not well-formed", "<Rechnung>\n<SaRechNr>1</sarechnr>\n</Rechnung>",
         "Datei 4711.xml, Zeile 2: fehlerhaftes XML ("},
        {"empty", "", "Datei 4711.xml, Zeile 1: die Datei ist leer"},
        {"blank lines only", "\r\n\r\n", "Datei 4711.xml, Zeile 3: die Datei ist leer"},
        {"declaration only", "<?xml version=\"1.0\"?>\n", "Datei 4711.xml, Zeile 2: unvollständiges XML ("},
        // UTF-7 decodes "+3672" to a lone surrogate, which no XML file may hold.
        {"character set UTF-7",
         "<?xml version=\"1.0\" encoding=\"UTF7\"?><Rechnung><IKLE>+3672</IKLE>\n</Rechnung>\n",
         "Datei 4711.xml, Zeile 1: Zeichensatz 'UTF7' wird nicht unterstützt (nur UTF-8 oder ISO-8859-1)"},
        {"character set Windows-1252",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<Rechnung><Name4>\x80</Name4></Rechnung>",
         "Datei 4711.xml, Zeile 1: Zeichensatz 'windows-1252' wird nicht unterstützt (nur UTF-8 oder ISO-8859-1)"},
        {"unknown character set", "<?xml version=\"1.0\" encoding=\"NIRGENDS\"?>\n<Rechnung/>",
         "Datei 4711.xml, Zeile 1: fehlerhaftes XML ("},
        {"UTF-16 by byte order mark", QByteArray("\xff\xfe<\0R\0/\0>\0", 10),
         "Datei 4711.xml, Zeile 1: Zeichensatz 'UTF-16LE' wird nicht unterstützt (nur UTF-8 oder ISO-8859-1)"},
        {"UTF-16 declared", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Rechnung/>",
         "Datei 4711.xml, Zeile 1: Zeichensatz 'UTF-16' wird nicht unterstützt (nur UTF-8 oder ISO-8859-1)"},
    };
    // Each case gets a fresh table. errorOf returns the thrown message, compared as text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table t(invoiceSchema());
        const std::string message =
            errorOf([&] { recordxml::read(t, kInvoice, c.xml, QStringLiteral("4711.xml")); });
        const std::string expected = c.message;
        // Open-ended messages end in "(", after which the parser's own wording follows, so only
        // their start is compared.
        if (expected.back() == '(')
            EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
        else
            EXPECT_EQ(message, expected);
    }
}

// Files are read by a fast parser only in the plain form the writer
// produces; every other form goes to the stream reader. Both roads must give
// the same rows, and what only the stream reader refuses stays refused.
TEST(RecordXmlTest, PlainAndOtherFormsReadAlike)
{
    // The plain form has a declaration, two-space indentation and one element per line, as the
    // writer produces it. It still holds entities, a space-only value and a nested row.
    const QByteArray plain = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Rechnung>\n"
                             "  <SaRechNr>R&amp;1 &lt;2&gt;</SaRechNr>\n  <RechDatum>2014-11-05</RechDatum>\n"
                             "  <RBetragBrutto>12.50</RBetragBrutto>\n  <Name4> </Name4>\n"
                             "  <AbrFall>\n    <Nachname>M\xc3\xbcller</Nachname>\n  </AbrFall>\n</Rechnung>\n";
    const struct {
        const char* name;
        QByteArray xml;
    } forms[] = {
        {"no declaration, no indentation",
         "<Rechnung><SaRechNr>R&amp;1 &lt;2&gt;</SaRechNr><RechDatum>2014-11-05</RechDatum>"
         "<RBetragBrutto>12.50</RBetragBrutto><Name4> </Name4><AbrFall><Nachname>M\xc3\xbcller</Nachname>"
         "</AbrFall></Rechnung>"},
        {"comment and processing instruction",
         "<Rechnung><!-- Kopf --><?norvex x?><SaRechNr>R&amp;1 &lt;2&gt;</SaRechNr>"
         "<RechDatum>2014-11-05</RechDatum><RBetragBrutto>12.50</RBetragBrutto><Name4> </Name4>"
         "<AbrFall><Nachname>M\xc3\xbcller</Nachname></AbrFall></Rechnung>"},
        {"CDATA and character references",
         "<Rechnung><SaRechNr><![CDATA[R&1 <2>]]></SaRechNr><RechDatum>2014-11-05</RechDatum>"
         "<RBetragBrutto>&#49;2.50</RBetragBrutto><Name4>&#x20;</Name4>"
         "<AbrFall><Nachname>M&#252;ller</Nachname></AbrFall></Rechnung>"},
        {"ISO-8859-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Rechnung><SaRechNr>R&amp;1 &lt;2&gt;</SaRechNr>"
         "<RechDatum>2014-11-05</RechDatum><RBetragBrutto>12.50</RBetragBrutto><Name4> </Name4>"
         "<AbrFall><Nachname>M\xfcller</Nachname></AbrFall></Rechnung>"},
        {"text split by a comment, decimal comma, other case",
         "<rechnung><SaRechNr>R&amp;1 <!-- x -->&lt;2&gt;</SaRechNr><RECHDATUM>2014-11-05</RECHDATUM>"
         "<RBetragBrutto>12,50</RBetragBrutto><Name4> </Name4>"
         "<AbrFall><Nachname>M\xc3\xbcller</Nachname><Unbekannt a=\"1\"><x/></Unbekannt></AbrFall></rechnung>"},
    };
    // The plain form sets the reference. It decodes entities and keeps Name4 as a single space, so
    // String text is not trimmed.
    Table expected(invoiceSchema());
    recordxml::read(expected, kInvoice, plain, QStringLiteral("plain.xml"));
    ASSERT_EQ(expected.physicalRow(0).text(QStringLiteral("SaRechNr")), QStringLiteral("R&1 <2>"));
    EXPECT_EQ(expected.physicalRow(0).text(QStringLiteral("Name4")), QStringLiteral(" "));
    ASSERT_NE(expected.physicalRow(0).child(QStringLiteral("AbrFall")), nullptr);
    EXPECT_EQ(expected.physicalRow(0).child(QStringLiteral("AbrFall"))->physicalRow(0).text(QStringLiteral("Nachname")),
              QStringLiteral("Müller"));
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        Table t(invoiceSchema());
        recordxml::read(t, kInvoice, f.xml, QStringLiteral("form.xml"));
        // Every other form, whether CDATA, character references, ISO-8859-1, comments splitting
        // text or other case, must give exactly the reference rows.
        EXPECT_EQ(diffTables(expected, t), "");
    }

    // Well-formed only to a lenient parser: refused as before.
    const struct {
        const char* name;
        QByteArray xml;
    } refused[] = {
        {"attribute twice", "<Rechnung><SaRechNr a=\"1\" a=\"2\">R1</SaRechNr></Rechnung>"},
        {"< in an attribute value", "<Rechnung><SaRechNr a=\"<\">R1</SaRechNr></Rechnung>"},
        {"undeclared entity", "<Rechnung><SaRechNr>R&nbsp;1</SaRechNr></Rechnung>"},
        {"reference to no XML character", "<Rechnung><SaRechNr>R&#1;</SaRechNr></Rechnung>"},
        {"control character", "<Rechnung><SaRechNr>R\x01</SaRechNr></Rechnung>"},
        {"second root element", "<Rechnung><SaRechNr>R1</SaRechNr></Rechnung><Rechnung/>"},
        {"text after the root", "<Rechnung><SaRechNr>R1</SaRechNr></Rechnung>x"},
        {"undeclared prefix", "<Rechnung><x:SaRechNr>R1</x:SaRechNr></Rechnung>"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        Table t(invoiceSchema());
        EXPECT_THAT(errorOf([&] { recordxml::read(t, kInvoice, r.xml, QStringLiteral("4711.xml")); }),
                    ::testing::StartsWith("Datei 4711.xml, Zeile 1: fehlerhaftes XML ("));
    }
}

} // namespace
} // namespace norvex
