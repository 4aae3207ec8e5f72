/*
 * Tests reading and writing tables as XML data packets: field types and their column definitions,
 * nested tables, PARAMS, change-log row states, tolerant value forms, errors naming file and line,
 * and round trips that must give back the same values and the same text. Small packets are built
 * in memory by packet(), so the line in an expected error message follows from where a row or
 * field stands. File tests use a temporary directory and the write-failure hook, cleared by a
 * scoped guard, to check that a failed write leaves the file as it was.
 */
#include "core/AtomicFile.h"
#include "core/DataPacket.h"
#include "core/Dates.h"
#include "core/Error.h"
#include "core/Table.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

namespace norvex {
namespace {

using ::testing::HasSubstr;
using norvex::testing::diffTables;
using norvex::testing::errorOf;

const QString kData = QStringLiteral(NORVEX_TESTDATA_DIR);

// Only name, type and width are set, and every other FieldDef member keeps its default. Columns
// built this way are what the writer completes, for example with the SUBTYPE of a Money column.
FieldDef field(const QString& name, FieldType type, int width = 0)
{
    FieldDef f;
    f.name = name;
    f.type = type;
    f.width = width;
    return f;
}


// Clears the write-failure hook however the test ends.
struct FailingWrites {
    // Only writes to this one path fail; writes to other paths go through normally.
    explicit FailingWrites(const QString& path)
    {
        setWriteFailureHook([path](const QString& p) { return p == path; });
    }
    // Cleared in the destructor, so an assertion that leaves the scope early still restores normal
    // writes.
    ~FailingWrites() { setWriteFailureHook({}); }
};

// A packet with the given FIELD elements (line 4) and ROW elements, one per
// line from line 8 on.
QByteArray packet(const QString& fields, const QStringList& rows)
{
    // Lines, in order: declaration, DATAPACKET, METADATA with FIELDS, the fields, closing FIELDS,
    // PARAMS, ROWDATA, then the rows. A fields argument that contains a line break moves the rows
    // down.
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<DATAPACKET Version=\"2.0\">\n"
                                  "<METADATA><FIELDS>\n%1\n</FIELDS>\n"
                                  "<PARAMS/></METADATA>\n"
                                  "<ROWDATA>\n")
                       .arg(fields);
    for (const QString& row : rows)
        text += row + QLatin1Char('\n');
    text += QStringLiteral("</ROWDATA>\n</DATAPACKET>\n");
    return text.toUtf8();
}

TEST(DataPacketTest, ReadsEveryFieldType)
{
    const std::unique_ptr<Table> t = datapacket::readFile(kData + QStringLiteral("/alltypes.xml"));
    ASSERT_EQ(t->totalRowCount(), 2);

    const QDate day(2014, 11, 5);
    const QTime clock(14, 32, 7, 123);
    // Each case names a physical row, a column and the expected value. Every integer storage type,
    // signed or unsigned, is expected as qint64, so 4294967295 in A_UI4 keeps its value.
    const struct {
        int row;
        const char* field;
        QVariant expected;
    } cases[] = {
        {0, "K_IK", QStringLiteral("109876543")},
        {0, "K_NAME", QStringLiteral("Müller & Söhne <Straße> \"Nord\"\n2. Zeile")},
        {0, "A_I1", qint64(-5)},
        {0, "A_I2", qint64(-300)},
        {0, "A_ID", qint64(1)},
        {0, "A_I8", qint64(9007199254740993LL)}, // not representable as a double
        {0, "A_UI1", qint64(255)},
        {0, "A_UI2", qint64(65535)},
        {0, "A_UI4", qint64(4294967295LL)},
        {0, "R_ANTEIL", 0.1},
        {0, "R_BETRAG", 123.4},
        {0, "R_SATZ", 7.25},
        {0, "B_AKTIV", true},
        {0, "D_DATUM", dates::fromDate(day)},
        {0, "D_ZEIT", dates::fromDateTime(dates::epoch(), clock)},
        {0, "D_ERZEUGT", dates::fromDateTime(day, clock)},
        {0, "X_DATEN", QByteArray("\x00\xff\x10", 3)},
        {0, "X_FREMD", QStringLiteral("{0A1B}")},
        // An empty attribute is the empty string for text, null otherwise; a
        // missing one is null; ISO dates are read too.
        {1, "K_IK", QStringLiteral("")},
        {1, "K_NAME", QVariant()},
        {1, "A_I8", QVariant()},
        {1, "R_BETRAG", QVariant()},
        {1, "B_AKTIV", false},
        {1, "D_DATUM", dates::fromDate(day)},
        {1, "D_ERZEUGT", dates::fromDateTime(day, QTime(8, 15))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "." + c.field);
        const QVariant v = t->physicalRow(c.row).value(QString::fromLatin1(c.field));
        // Validity is compared first, so a null expectation needs no type. The type is then
        // compared on its own, because QVariant equality treats numbers of different types as
        // equal.
        EXPECT_EQ(v.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(v.typeId(), c.expected.typeId());
            EXPECT_EQ(v, c.expected);
        }
    }

    // Nested rows are reached through the parent row's child table, named by its nested field.
    const Table* cases0 = t->physicalRow(0).child(QStringLiteral("AbrFall"));
    ASSERT_NE(cases0, nullptr);
    ASSERT_EQ(cases0->totalRowCount(), 2);
    EXPECT_EQ(cases0->physicalRow(0).value(QStringLiteral("Nachname")), QVariant(QStringLiteral("Groß")));
    EXPECT_EQ(cases0->physicalRow(0).value(QStringLiteral("Geb")),
              QVariant(dates::fromDate(QDate(1941, 3, 7))));
    EXPECT_EQ(cases0->physicalRow(1).value(QStringLiteral("Nachname")), QVariant(QStringLiteral("Öztürk")));
    const Table* trips = cases0->physicalRow(0).child(QStringLiteral("Leistung"));
    ASSERT_NE(trips, nullptr);
    ASSERT_EQ(trips->totalRowCount(), 2);
    EXPECT_EQ(trips->physicalRow(0).value(QStringLiteral("KM")), QVariant(12.5));
    EXPECT_EQ(trips->physicalRow(1).value(QStringLiteral("KM")), QVariant(0.1));
    // A parent without nested rows may have no child table or an empty one; both count as zero
    // rows.
    const Table* none = cases0->physicalRow(1).child(QStringLiteral("Leistung"));
    EXPECT_EQ(none ? none->totalRowCount() : 0, 0);
}

TEST(DataPacketTest, ReadsColumnDefinitions)
{
    const std::unique_ptr<Table> t = datapacket::readFile(kData + QStringLiteral("/alltypes.xml"));
    using Attrs = QList<std::pair<QString, QString>>;
    // Widths as read: K_NAME, a string.uni column, has width 30 here, yet the round trip below
    // expects WIDTH="60" in the written text and the same width 30 after reading it back. Extra
    // FIELD attributes stay as name/value pairs in file order, and the guid type is kept as text
    // with its own storage name.
    const struct {
        const char* name;
        FieldType type;
        int width;
        const char* storageType;
        Attrs attributes;
    } cases[] = {
        {"K_IK", FieldType::String, 9, "string", {{"required", "true"}}},
        {"K_NAME", FieldType::WideString, 30, "string.uni", {}},
        {"A_ID", FieldType::Integer, 0, "i4", {{"readonly", "true"}, {"SUBTYPE", "Autoinc"}}},
        {"A_UI2", FieldType::Integer, 0, "ui2", {}},
        {"R_ANTEIL", FieldType::Float, 0, "r8", {}},
        {"R_BETRAG", FieldType::Money, 0, "r8", {{"SUBTYPE", "Money"}}},
        {"R_SATZ", FieldType::Fixed, 10, "fixed", {{"DECIMALS", "2"}}},
        {"B_AKTIV", FieldType::Boolean, 0, "boolean", {}},
        {"D_DATUM", FieldType::Date, 0, "date", {}},
        {"D_ZEIT", FieldType::Time, 0, "time", {}},
        {"D_ERZEUGT", FieldType::DateTime, 0, "dateTime", {}},
        {"X_DATEN", FieldType::Binary, 0, "bin.hex", {{"SUBTYPE", "Binary"}}},
        {"X_FREMD", FieldType::String, 38, "guid", {{"xyz", "frei"}}}, // unknown type: text
        {"AbrFall", FieldType::Nested, 0, "nested", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int index = t->fieldIndex(QString::fromLatin1(c.name));
        ASSERT_GE(index, 0);
        const FieldDef& f = t->schema().field(index);
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.storageType, QString::fromLatin1(c.storageType));
        EXPECT_EQ(f.attributes, c.attributes);
    }
    // PARAMS are kept per level; the nested AbrFall level has only LCID.
    EXPECT_EQ(t->schema().params, (Attrs{{"LCID", "1031"}, {"DEFAULT_ORDER", "5"}}));
    const FieldDef& nested = t->schema().field(t->fieldIndex(QStringLiteral("AbrFall")));
    ASSERT_TRUE(nested.nested);
    EXPECT_EQ(nested.nested->params, (Attrs{{"LCID", "1031"}}));
    EXPECT_EQ(nested.nested->field(nested.nested->indexOf(QStringLiteral("Leistung"))).type, FieldType::Nested);
}

TEST(DataPacketTest, RoundTripKeepsValuesColumnsAndText)
{
    const std::unique_ptr<Table> original = datapacket::readFile(kData + QStringLiteral("/alltypes.xml"));
    const QByteArray written = datapacket::write(*original);
    // The written text is read back under another name, which serves the error messages.
    const std::unique_ptr<Table> again = datapacket::read(written, QStringLiteral("written.xml"));

    // diffTables gives an empty string when rows and values agree, otherwise a description that
    // the failing EXPECT prints.
    EXPECT_EQ(diffTables(*original, *again), "");
    for (int i = 0; i < original->schema().count(); ++i) {
        const FieldDef& a = original->schema().field(i);
        const FieldDef& b = again->schema().field(i);
        SCOPED_TRACE(a.name.toStdString());
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.storageType, b.storageType);
        EXPECT_EQ(a.attributes, b.attributes);
    }
    EXPECT_EQ(original->schema().params, again->schema().params);
    // Writing what was read gives the same text again.
    EXPECT_EQ(datapacket::write(*again), written);

    const QString text = QString::fromUtf8(written);
    EXPECT_THAT(text.toStdString(), HasSubstr("attrname=\"K_NAME\" fieldtype=\"string.uni\" WIDTH=\"60\""));
    EXPECT_THAT(text.toStdString(),
                HasSubstr("attrname=\"R_SATZ\" fieldtype=\"fixed\" WIDTH=\"10\" DECIMALS=\"2\""));
    EXPECT_THAT(text.toStdString(), HasSubstr("attrname=\"X_FREMD\" fieldtype=\"guid\" WIDTH=\"38\" xyz=\"frei\""));
    EXPECT_THAT(text.toStdString(), HasSubstr("<PARAMS LCID=\"1031\" DEFAULT_ORDER=\"5\"/>"));
    // No placeholder for an unknown type is written; guid comes back as guid with its WIDTH and
    // its extra attribute.
    EXPECT_FALSE(text.contains(QStringLiteral("UNBEKANNT")));
}

// Several PARAMS elements of one level are written as one and read back so
// (names differing in case are different names; the "xml" prefix needs no
// declaration).
TEST(DataPacketTest, JoinsParamsElementsOfALevel)
{
    QByteArray xml = packet(QStringLiteral("<FIELD attrname=\"ID\" fieldtype=\"i4\"/>"), {R"(<ROW ID="1"/>)"});
    // Two PARAMS elements are merged in document order, including a lower-case lcid beside LCID
    // and a name with the xml prefix.
    xml.replace("<PARAMS/>", R"(<PARAMS LCID="1031"/><PARAMS DEFAULT_ORDER="5" lcid="x" xml:lang="de"/>)");
    const std::unique_ptr<Table> t = datapacket::read(xml, QStringLiteral("KT_BASE.XML"));
    using Attrs = QList<std::pair<QString, QString>>;
    const Attrs expected{{"LCID", "1031"}, {"DEFAULT_ORDER", "5"}, {"lcid", "x"}, {"xml:lang", "de"}};
    EXPECT_EQ(t->schema().params, expected);
    const QByteArray written = datapacket::write(*t);
    EXPECT_THAT(written.toStdString(),
                HasSubstr(R"(<PARAMS LCID="1031" DEFAULT_ORDER="5" lcid="x" xml:lang="de"/>)"));
    EXPECT_EQ(datapacket::read(written, QStringLiteral("written.XML"))->schema().params, expected);
}

TEST(DataPacketTest, WritesTheDocumentForm)
{
    auto schema = std::make_shared<TableSchema>();
    schema->addField(field(QStringLiteral("K_NAME"), FieldType::String, 40));
    schema->addField(field(QStringLiteral("R_BETRAG"), FieldType::Money));
    FieldDef nested = field(QStringLiteral("Leer"), FieldType::Nested);
    nested.nested = std::make_shared<TableSchema>();
    schema->addField(nested);
    Table t(schema);
    t.beginBulkLoad();
    // The nested field gets an empty value; its schema has no fields, so the writer must still
    // produce an empty FIELDS list for it.
    t.addLoadedRow({QStringLiteral("Müller & Söhne <Straße> \"Nord\""), 12.5, {}});
    t.addLoadedRow({{}, {}, {}});
    t.endBulkLoad();

    const QByteArray bytes = datapacket::write(t);
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    // The declaration carries standalone="yes", and the root element follows on its own line.
    EXPECT_EQ(lines[0], QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
    EXPECT_EQ(lines[1], QStringLiteral("<DATAPACKET Version=\"2.0\">"));
    const std::string text = bytes.toStdString();
    // Money columns built in code get their SUBTYPE.
    EXPECT_THAT(text, HasSubstr("<FIELD attrname=\"R_BETRAG\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>"));
    // UTF-8, escaped; a null value has no attribute.
    EXPECT_THAT(text, HasSubstr("<ROW K_NAME=\"M\xC3\xBCller &amp; S\xC3\xB6hne &lt;Stra\xC3\x9F"
                                "e&gt; &quot;Nord&quot;\" R_BETRAG=\"12.5\"/>"));
    EXPECT_THAT(text, HasSubstr("<ROW/>"));
    // Every list of columns ends with the literal closing tag, the empty one too.
    EXPECT_EQ(QString::fromUtf8(bytes).count(QStringLiteral("</FIELDS>")), 2);
    EXPECT_FALSE(bytes.contains("<FIELDS/>"));
}

TEST(DataPacketTest, WritesPostedChangesWithoutChangeLog)
{
    auto schema = std::make_shared<TableSchema>();
    schema->addField(field(QStringLiteral("N"), FieldType::String, 5));
    Table t(schema);
    t.beginBulkLoad();
    for (const char* n : {"a", "b", "c"})
        t.addLoadedRow({QString::fromLatin1(n)});
    t.endBulkLoad();
    // A delete, an edit and an append, all posted, then an edit left pending. Physical order
    // afterwards: "a2" in place of "a", "b" gone, "c", and "d" appended.
    ASSERT_TRUE(t.locate(QStringLiteral("N"), {QStringLiteral("b")}));
    t.remove();
    ASSERT_TRUE(t.locate(QStringLiteral("N"), {QStringLiteral("a")}));
    t.edit();
    t.setValue(QStringLiteral("N"), QStringLiteral("a2"));
    t.post();
    t.append();
    t.setValue(QStringLiteral("N"), QStringLiteral("d"));
    t.post();
    ASSERT_TRUE(t.locate(QStringLiteral("N"), {QStringLiteral("c")}));
    t.edit();
    t.setValue(QStringLiteral("N"), QStringLiteral("c2")); // not posted: not written

    const QByteArray bytes = datapacket::write(t);
    // Posted changes are written as plain rows without RowState, so the reloaded table starts with
    // an empty change log.
    EXPECT_FALSE(bytes.contains("RowState"));
    const std::unique_ptr<Table> again = datapacket::read(bytes, QStringLiteral("t.xml"));
    QStringList names;
    for (int i = 0; i < again->totalRowCount(); ++i)
        names << again->physicalRow(i).text(QStringLiteral("N"));
    EXPECT_EQ(names, (QStringList{"a2", "c", "d"}));
    EXPECT_EQ(again->changeCount(), 0);
}

TEST(DataPacketTest, WritesValueText)
{
    const QDate day(2014, 11, 5);
    // Writing rules per type: integers beyond double precision stay exact, and floats get the
    // shortest text that reads back to the same double (0.1, sixteen digits for one third, 100
    // with no fraction). Booleans are TRUE in capitals, dates are yyyyMMdd, times carry
    // milliseconds joined to the seconds without a separator, and binary is upper-case hex.
    const struct {
        const char* name;
        FieldType type;
        QVariant value;
        const char* text;
    } cases[] = {
        {"I", FieldType::Integer, qint64(-9007199254740993LL), "-9007199254740993"},
        {"F1", FieldType::Float, 0.1, "0.1"},
        {"F2", FieldType::Float, 1.0 / 3.0, "0.3333333333333333"},
        {"F3", FieldType::Float, 100.0, "100"},
        {"M", FieldType::Money, 123.4, "123.4"},
        {"X", FieldType::Fixed, -7.25, "-7.25"},
        {"B", FieldType::Boolean, true, "TRUE"},
        {"D", FieldType::Date, dates::fromDate(day), "20141105"},
        {"Z", FieldType::Time, dates::fromDateTime(dates::epoch(), QTime(9, 5, 3, 7)), "09:05:03007"},
        {"DT", FieldType::DateTime, dates::fromDateTime(day, QTime(14, 32, 7, 123)), "20141105T14:32:07123"},
        {"BIN", FieldType::Binary, QByteArray("\x01\xab", 2), "01AB"},
    };
    auto schema = std::make_shared<TableSchema>();
    QVector<QVariant> values;
    for (const auto& c : cases) {
        schema->addField(field(QString::fromLatin1(c.name), c.type));
        values.append(c.value);
    }
    Table t(schema);
    t.beginBulkLoad();
    t.addLoadedRow(values);
    t.endBulkLoad();

    const std::string text = datapacket::write(t).toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The leading blank and the equals sign make each match a whole attribute name, so a short
        // name cannot match the end of a longer one.
        EXPECT_THAT(text, HasSubstr(std::string(" ") + c.name + "=\"" + c.text + "\""));
    }
    // And the text reads back to the same values.
    EXPECT_EQ(diffTables(t, *datapacket::read(QByteArray::fromStdString(text), QStringLiteral("x.xml"))), "");
}

TEST(DataPacketTest, ReadsTolerantForms)
{
    const QDate day(2014, 11, 5);
    // Reading accepts more than writing produces: ISO dates, a time part on a date column
    // (dropped), a date alone on a dateTime column, hours and minutes only, blanks around numbers,
    // and "false" or "1" for booleans. An empty value in a column that is not text is null.
    const struct {
        const char* fieldtype;
        const char* text;
        QVariant expected;
    } cases[] = {
        {"date", "2014-11-05", dates::fromDate(day)},
        {"date", "20141105T10:00:00000", dates::fromDate(day)},
        {"dateTime", "2014-11-05T14:32:07", dates::fromDateTime(day, QTime(14, 32, 7))},
        {"dateTime", "2014-11-05T14:32:07.5", dates::fromDateTime(day, QTime(14, 32, 7, 500))},
        {"dateTime", "20141105", dates::fromDate(day)},
        {"time", "14:32", dates::fromDateTime(dates::epoch(), QTime(14, 32))},
        {"r8", " 1e3 ", 1000.0},
        {"i4", " 42 ", qint64(42)},
        {"boolean", "false", false},
        {"boolean", "1", true},
        {"bin.hex", "", QVariant()},
        {"r8", "", QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fieldtype) + " " + c.text);
        const QByteArray xml = packet(QStringLiteral("<FIELD attrname=\"V\" fieldtype=\"%1\"/>").arg(c.fieldtype),
                                      {QStringLiteral("<ROW V=\"%1\"/>").arg(c.text)});
        const std::unique_ptr<Table> t = datapacket::read(xml, QStringLiteral("t.xml"));
        ASSERT_EQ(t->totalRowCount(), 1);
        const QVariant v = t->physicalRow(0).value(0);
        EXPECT_EQ(v.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(v.typeId(), c.expected.typeId());
            EXPECT_EQ(v, c.expected);
        }
    }
}

TEST(DataPacketTest, ReadsNestedRowsInEveryForm)
{
    // One nested field AbrFall holding a single string column N.
    const QString fields = QStringLiteral(
        "<FIELD attrname=\"ID\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"AbrFall\" fieldtype=\"nested\"><FIELDS>"
        "<FIELD attrname=\"N\" fieldtype=\"string\" WIDTH=\"5\"/></FIELDS></FIELD>");
    // The four forms: the rows stand inside an element named after the field, whose name is
    // matched without regard to case as "abrfall" shows, or directly in the parent row. In either
    // form a row element is called ROW or ROW followed by the field name.
    const struct {
        const char* form;
        const char* row;
    } cases[] = {
        {"wrapped", R"(<ROW ID="1"><AbrFall><ROW N="a"/><ROW N="b"/></AbrFall></ROW>)"},
        {"wrapped, named rows", R"(<ROW ID="1"><abrfall><ROWAbrFall N="a"/><ROWAbrFall N="b"/></abrfall></ROW>)"},
        {"direct", R"(<ROW ID="1"><ROW N="a"/><ROW N="b"/></ROW>)"},
        {"direct, named rows", R"(<ROW ID="1"><ROWAbrFall N="a"/><ROWAbrFall N="b"/></ROW>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        const std::unique_ptr<Table> t =
            datapacket::read(packet(fields, {QString::fromUtf8(c.row)}), QStringLiteral("t.xml"));
        ASSERT_EQ(t->totalRowCount(), 1);
        const Table* child = t->physicalRow(0).child(QStringLiteral("AbrFall"));
        ASSERT_NE(child, nullptr);
        ASSERT_EQ(child->totalRowCount(), 2);
        EXPECT_EQ(child->physicalRow(0).text(QStringLiteral("N")), QStringLiteral("a"));
        EXPECT_EQ(child->physicalRow(1).text(QStringLiteral("N")), QStringLiteral("b"));
    }
}

// Change-log rows of other writers become merged rows, never duplicates.
TEST(DataPacketTest, HonoursRowStates)
{
    const QString fields = QStringLiteral("<FIELD attrname=\"ID\" fieldtype=\"i4\"/>"
                                          "<FIELD attrname=\"N\" fieldtype=\"string\" WIDTH=\"5\"/>"
                                          "<FIELD attrname=\"C\" fieldtype=\"nested\"><FIELDS>"
                                          "<FIELD attrname=\"K\" fieldtype=\"i4\"/></FIELDS></FIELD>");
    // RowState values as the case names call them: 4 inserted, 2 deleted, 1 an original row that a
    // following 8, the modified row, completes, and 64 a flag added to these.
    const struct {
        const char* name;
        QStringList rows;
        const char* expected; // ID:N[children] per row
    } cases[] = {
        {"inserted is a row",
         {R"(<ROW ID="1" N="a"/>)", R"(<ROW RowState="4" ID="2" N="b"/>)"},
         "1:a[] 2:b[]"},
        {"deleted is dropped",
         {R"(<ROW RowState="2" ID="1" N="a"/>)", R"(<ROW ID="2" N="b"/>)"},
         "2:b[]"},
        {"original and modified merge",
         {R"(<ROW RowState="1" ID="1" N="a"><C><ROW K="7"/></C></ROW>)", R"(<ROW RowState="8" N="x"/>)",
          R"(<ROW ID="3" N="c"/>)"},
         "1:x[7] 3:c[]"},
        {"detail-updated flag",
         {R"(<ROW RowState="65" ID="1" N="a"/>)", R"(<ROW RowState="72" ID="5"/>)", R"(<ROW RowState="64" ID="6"/>)"},
         "5:a[] 6:[]"},
        {"nested change log",
         {R"(<ROW ID="1"><C><ROW RowState="2" K="1"/><ROW RowState="1" K="2"/><ROW RowState="8" K="3"/></C></ROW>)"},
         "1:[3]"},
    };
    // In the merge case the modified row brings only N="x", while ID and the nested rows come from
    // the original, giving "1:x[7]". With the flag, 65 and 72 pair up the same way: ID 5 from the
    // modified row and N "a" from the original, and 64 alone is a plain row. In the nested log,
    // K=1 is deleted and K=2 merged with K=3 leaves 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Table> t = datapacket::read(packet(fields, c.rows), QStringLiteral("t.xml"));
        QStringList got;
        for (int r = 0; r < t->totalRowCount(); ++r) {
            const RecordRef row = t->physicalRow(r);
            QStringList keys;
            if (const Table* child = row.child(QStringLiteral("C"))) {
                for (int k = 0; k < child->totalRowCount(); ++k)
                    keys << child->physicalRow(k).text(QStringLiteral("K"));
            }
            got << QStringLiteral("%1:%2[%3]").arg(row.text(QStringLiteral("ID")), row.text(QStringLiteral("N")),
                                                   keys.join(QLatin1Char(',')));
        }
        EXPECT_EQ(got.join(QLatin1Char(' ')), QString::fromLatin1(c.expected));
    }
}

// Flat packets are read by a fast parser, others by the stream reader; the
// rules for attributes are the same on both roads.
TEST(DataPacketTest, RowAttributesReadAlikeOnBothRoads)
{
    const QString fields = QStringLiteral("<FIELD attrname=\"ID\" fieldtype=\"i4\"/>"
                                          "<FIELD attrname=\"N\" fieldtype=\"string\" WIDTH=\"20\"/>");
    // Row 0 has ID in two spellings, entities and an unknown attribute; row 1 has RowState in two
    // spellings and an empty N; row 2 has text content and no N.
    const QStringList rows = {R"(<ROW ID="1" id="2" N="a &amp; b&#10;c" Fremd="x"/>)",
                              R"(<ROW RowState="4" rowstate="9" ID="3" N=""/>)", R"(<ROW ID="4">text</ROW>)"};
    // A change-log row sends the whole packet to the stream reader.
    QStringList logged = rows;
    logged << QStringLiteral(R"(<ROW RowState="2" ID="9"/>)");
    // Both packets must give the same three rows; on the stream road the deleted row with ID 9
    // disappears.
    for (const QByteArray& xml : {packet(fields, rows), packet(fields, logged)}) {
        const std::unique_ptr<Table> t = datapacket::read(xml, QStringLiteral("t.xml"));
        ASSERT_EQ(t->totalRowCount(), 3);
        EXPECT_EQ(t->physicalRow(0).asInt(QStringLiteral("ID")), 2); // the later spelling wins
        EXPECT_EQ(t->physicalRow(0).text(QStringLiteral("N")), QStringLiteral("a & b\nc"));
        EXPECT_EQ(t->physicalRow(1).asInt(QStringLiteral("ID")), 3);
        // An empty attribute in a string column is the empty string, not null; a missing one is
        // null.
        EXPECT_FALSE(t->physicalRow(1).isNull(QStringLiteral("N")));
        EXPECT_EQ(t->physicalRow(2).asInt(QStringLiteral("ID")), 4);
        EXPECT_TRUE(t->physicalRow(2).isNull(QStringLiteral("N")));
    }
}

TEST(DataPacketTest, ErrorsNameFileLineAndCause)
{
    const QString idField = QStringLiteral("<FIELD attrname=\"ID\" fieldtype=\"i4\"/>"
                                           "<FIELD attrname=\"D\" fieldtype=\"dateTime\"/>");
    const struct {
        const char* name;
        QByteArray xml;
        const char* message; // the whole message, or its start when it ends in "("
    } cases[] = {
        {"bad number", packet(idField, {R"(<ROW ID="1"/>)", R"(<ROW ID="abc"/>)"}),
         "Datei KT_BASE.XML, Zeile 9: ungültige Zahl 'abc' in Feld ID"},
        {"bad date", packet(idField, {R"(<ROW D="20141332"/>)"}),
         "Datei KT_BASE.XML, Zeile 8: ungültiges Datum '20141332' in Feld D"},
        {"bad time", packet(idField, {R"(<ROW D="20141105T25:00:00000"/>)"}),
         "Datei KT_BASE.XML, Zeile 8: ungültiges Datum '20141105T25:00:00000' in Feld D"},
        {"missing attrname", packet(QStringLiteral("<FIELD fieldtype=\"i4\"/>"), {}),
         "Datei KT_BASE.XML, Zeile 4: FIELD ohne attrname"},
        {"unknown row state", packet(idField, {R"(<ROW RowState="16" ID="1"/>)"}),
         "Datei KT_BASE.XML, Zeile 8: RowState 16 wird nicht unterstützt"},
        {"modified without original", packet(idField, {R"(<ROW RowState="8" ID="1"/>)"}),
         "Datei KT_BASE.XML, Zeile 8: geänderte Zeile (RowState 8) ohne vorangehende Originalzeile"},
        {"original without modified", packet(idField, {R"(<ROW RowState="1" ID="1"/>)", R"(<ROW ID="2"/>)"}),
         "Datei KT_BASE.XML, Zeile 8: Originalzeile (RowState 1) ohne folgende geänderte Zeile (RowState 8)"},
        {"wrong root", QByteArray("<?xml version=\"1.0\"?>\n<foo/>\n"),
         "Datei KT_BASE.XML, Zeile 2: Wurzelelement DATAPACKET erwartet, gefunden: foo"},
        {"truncated", packet(idField, {R"(<ROW ID="1"/>)"}).replace("</ROWDATA>\n</DATAPACKET>\n", ""),
         "Datei KT_BASE.XML, Zeile 9: unvollständiges XML ("},
        {"empty file", QByteArray(), "Datei KT_BASE.XML, Zeile 1: unvollständiges XML ("},
        {"not well-formed", packet(idField, {R"(<ROW ID="1">)"}),
         "Datei KT_BASE.XML, Zeile 9: fehlerhaftes XML ("},
        // Written back as one PARAMS element, the name would stand twice in it.
        {"PARAMS name in two elements",
         QByteArray("<DATAPACKET >\n <METADATA><PARAMS LCID=\"1\"/><PARAMS LCID=\"\" />\n</METADATA> </DATAPACKET>\n"),
         "Datei KT_BASE.XML, Zeile 2: PARAMS-Attribut LCID ist doppelt angegeben"},
        {"PARAMS name twice in a nested field",
         packet(QStringLiteral("<FIELD attrname=\"C\" fieldtype=\"nested\"><FIELDS/>"
                               "<PARAMS LCID=\"1031\"/>\n<PARAMS LCID=\"1031\"/></FIELD>"),
                {}),
         "Datei KT_BASE.XML, Zeile 5: PARAMS-Attribut LCID ist doppelt angegeben"},
        // Field names become ROW attributes and elements around nested rows;
        // namespaces are not declared by the writer.
        {"field name with a blank",
         packet(QStringLiteral("<FIELD attrname=\"a b\" fieldtype=\"nested\"><FIELDS>"
                               "<FIELD attrname=\"K\" fieldtype=\"i4\"/></FIELDS></FIELD>"),
                {R"(<ROW><ROW K="1"/></ROW>)"}),
         "Datei KT_BASE.XML, Zeile 4: Feldname 'a b' ist als XML-Name nicht zulässig"},
        {"field name starting with a digit", packet(QStringLiteral("<FIELD attrname=\"1K\" fieldtype=\"i4\"/>"), {}),
         "Datei KT_BASE.XML, Zeile 4: Feldname '1K' ist als XML-Name nicht zulässig"},
        {"field name with a prefix", packet(QStringLiteral("<FIELD attrname=\"x:K\" fieldtype=\"i4\"/>"),
                                            {R"(<ROW xmlns:x="urn:x" x:K="1"/>)"}),
         "Datei KT_BASE.XML, Zeile 4: Feldname 'x:K' ist als XML-Name nicht zulässig"},
        {"FIELD attribute with a namespace",
         packet(QStringLiteral("<FIELD xmlns:a=\"urn:a\" attrname=\"K\" fieldtype=\"i4\" a:x=\"1\"/>"), {}),
         "Datei KT_BASE.XML, Zeile 4: Attribut a:x mit Namensraum wird nicht unterstützt"},
        {"PARAMS attribute with a namespace",
         packet(idField, {}).replace("<PARAMS/>", R"(<PARAMS xmlns:a="urn:a" a:x="1"/>)"),
         "Datei KT_BASE.XML, Zeile 6: Attribut a:x mit Namensraum wird nicht unterstützt"},
        // Well-formed only to a lenient parser.
        {"attribute twice in a row", packet(idField, {R"(<ROW ID="1" ID="2"/>)"}),
         "Datei KT_BASE.XML, Zeile 8: fehlerhaftes XML ("},
        {"unknown attribute twice in a row", packet(idField, {R"(<ROW X="1" ID="1" X="2"/>)"}),
         "Datei KT_BASE.XML, Zeile 8: fehlerhaftes XML ("},
        {"< in a row's value", packet(idField, {R"(<ROW ID="1" X="a<b"/>)"}),
         "Datei KT_BASE.XML, Zeile 8: fehlerhaftes XML ("},
        {"undeclared entity in a row", packet(idField, {R"(<ROW ID="1"/>)", R"(<ROW ID="2" X="&nbsp;"/>)"}),
         "Datei KT_BASE.XML, Zeile 9: fehlerhaftes XML ("},
        {"character set UTF-7",
         packet(idField, {R"(<ROW ID="1"/>)"}).replace("encoding=\"UTF-8\"", "encoding=\"UTF7\""),
         "Datei KT_BASE.XML, Zeile 1: Zeichensatz 'UTF7' wird nicht unterstützt (nur UTF-8 oder ISO-8859-1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message =
            errorOf([&] { datapacket::read(c.xml, QStringLiteral("KT_BASE.XML")); });
        const std::string expected = c.message;
        // Only the start is compared for messages ending in "(", because the test does not fix the
        // rest of their text.
        if (expected.back() == '(')
            EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
        else
            EXPECT_EQ(message, expected);
    }
}

TEST(DataPacketTest, AddDatapacketFieldAddsTheColumnOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("KT_BASE.XML"));
    auto schema = std::make_shared<TableSchema>();
    schema->addField(field(QStringLiteral("K_IK"), FieldType::String, 9));
    Table t(schema);
    t.beginBulkLoad();
    t.addLoadedRow({QStringLiteral("109876543")});
    t.addLoadedRow({QStringLiteral("101234567")});
    t.endBulkLoad();
    // The table's own written file is the starting point, so the expected text after adding the
    // field is derived from these bytes.
    datapacket::writeFile(t, path);
    const QByteArray before = readFile(path);

    const QString fieldXml = QStringLiteral("<FIELD attrname=\"DTAREF\" fieldtype=\"string\" WIDTH=\"9\"/>");
    // The FIELD element is inserted into the file text before the closing FIELDS tag, and the
    // table is closed, so it must be loaded again to show the column.
    EXPECT_TRUE(datapacket::AddDatapacketField(t, QStringLiteral("DTAREF"), path, fieldXml));
    EXPECT_FALSE(t.isOpen());
    QByteArray expected = before;
    expected.replace("</FIELDS>", fieldXml.toUtf8() + "</FIELDS>");
    const QByteArray after = readFile(path);
    EXPECT_EQ(after, expected);

    // A second call before the table was loaded again must not add it twice.
    EXPECT_FALSE(datapacket::AddDatapacketField(t, QStringLiteral("DTAREF"), path, fieldXml));
    EXPECT_EQ(readFile(path), after);

    datapacket::loadFile(t, path);
    ASSERT_TRUE(t.hasField(QStringLiteral("DTAREF")));
    ASSERT_EQ(t.totalRowCount(), 2);
    EXPECT_EQ(t.physicalRow(1).text(QStringLiteral("K_IK")), QStringLiteral("101234567"));
    // Existing rows get no value for the new column; it reads as null.
    EXPECT_FALSE(t.physicalRow(1).value(QStringLiteral("DTAREF")).isValid());

    // A name differing only in case counts as present, so the file is not touched and the loaded
    // table stays open.
    EXPECT_FALSE(datapacket::AddDatapacketField(t, QStringLiteral("dtaref"), path, fieldXml));
    EXPECT_TRUE(t.isOpen());
    EXPECT_EQ(readFile(path), after);
}

TEST(DataPacketTest, FailedWriteLeavesTheFileAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Auftraege.xml"));
    auto schema = std::make_shared<TableSchema>();
    schema->addField(field(QStringLiteral("A_ID"), FieldType::Integer));
    Table t(schema);
    t.beginBulkLoad();
    t.addLoadedRow({qint64(1)});
    t.endBulkLoad();
    datapacket::writeFile(t, path);
    const QByteArray before = readFile(path);

    t.beginBulkLoad();
    t.addLoadedRow({qint64(2)});
    t.endBulkLoad();
    {
        // Writes to this path fail only inside this scope; the error must name the path, and the
        // old content must still be there afterwards.
        FailingWrites failing(path);
        EXPECT_THAT(errorOf([&] { datapacket::writeFile(t, path); }), HasSubstr(path.toStdString()));
    }
    EXPECT_EQ(readFile(path), before);

    const QString nowhere = dir.filePath(QStringLiteral("fehlt/Auftraege.xml"));
    // A missing directory makes the write fail without any hook, and the error names the full
    // path.
    EXPECT_THAT(errorOf([&] { datapacket::writeFile(t, nowhere); }), HasSubstr(nowhere.toStdString()));
    EXPECT_FALSE(QFile::exists(nowhere));
}

TEST(DataPacketTest, LoadFileNamesASortFieldTheFileLacks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("KT_KEY.XML"));
    auto stored = std::make_shared<TableSchema>();
    stored->addField(field(QStringLiteral("K_IK"), FieldType::String, 9));
    datapacket::writeFile(Table(stored), path);

    auto schema = std::make_shared<TableSchema>();
    schema->addField(field(QStringLiteral("K_IK"), FieldType::String, 9));
    schema->addField(field(QStringLiteral("K_NAME"), FieldType::String, 40));
    Table t(schema);
    t.beginBulkLoad();
    t.addLoadedRow({QStringLiteral("109876543"), QStringLiteral("AOK")});
    t.endBulkLoad();
    // The sort field exists in the table but not in the stored file, so loading must fail, name
    // the path and K_NAME, and keep the one row.
    t.setSortOrder(QStringLiteral("K_NAME"));

    const std::string message = errorOf([&] { datapacket::loadFile(t, path); });
    EXPECT_THAT(message, HasSubstr(path.toStdString()));
    EXPECT_THAT(message, HasSubstr("K_NAME"));
    EXPECT_EQ(t.totalRowCount(), 1); // unchanged
}

// 50,000 rows through the whole cycle of a stored table: write, read, sort,
// locate, filter, save, load into the same table, compare.
TEST(DataPacketTest, LargeTableSurvivesTheStoreCycle)
{
    constexpr int kRows = 50000;
    auto schema = std::make_shared<TableSchema>();
    schema->addField(field(QStringLiteral("K_IK"), FieldType::String, 9));
    schema->addField(field(QStringLiteral("A_ID"), FieldType::Integer));
    schema->addField(field(QStringLiteral("R_BETRAG"), FieldType::Money));
    schema->addField(field(QStringLiteral("R_DATUM"), FieldType::Date));
    schema->addField(field(QStringLiteral("A_ERZEUGT"), FieldType::DateTime));
    Table original(schema);
    original.beginBulkLoad();
    int over100 = 0;
    for (int i = 0; i < kRows; ++i) {
        const QDate day = QDate(2014, 1, 1).addDays(i % 365);
        // The amount is i*37 mod 20000 in cents, so it ranges from 0 to 199.99; over100 counts the
        // rows that the filter must keep later.
        const double amount = (i * 37 % 20000) / 100.0;
        over100 += amount > 100 ? 1 : 0;
        // K_IK is "1" followed by i mod 997 in eight digits, so 997 keys repeat; A_ID runs from
        // 50000 down to 1 and is unique.
        original.addLoadedRow({QStringLiteral("1%1").arg(i % 997, 8, 10, QLatin1Char('0')),
                               qint64(kRows - i), amount, dates::fromDate(day),
                               dates::fromDateTime(day, QTime::fromMSecsSinceStartOfDay(i * 7919 % 86400000))});
    }
    original.endBulkLoad();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("Rechnungen.xml"));
    const QString second = dir.filePath(QStringLiteral("Rechnungen2.xml"));
    datapacket::writeFile(original, first);
    const std::unique_ptr<Table> t = datapacket::readFile(first);
    ASSERT_EQ(diffTables(original, *t), "");

    t->setSortOrder(QStringLiteral("K_IK;A_ID"));
    // Key "100000005" means i mod 997 is 5, and A_ID 48001 means i is 1999. Since 1999 = 2*997 +
    // 5, that row exists.
    ASSERT_TRUE(t->locate(QStringLiteral("K_IK;A_ID"), {QStringLiteral("100000005"), qint64(kRows - 1999)}));
    EXPECT_EQ(t->asInt(QStringLiteral("A_ID")), kRows - 1999);
    t->setFilterText(QStringLiteral("R_BETRAG > 100"));
    t->setFiltered(true);
    // rowCount counts only the rows the filter lets through, while totalRowCount still counts them
    // all.
    EXPECT_EQ(t->rowCount(), over100);

    datapacket::writeFile(*t, second); // all rows, whatever the view shows
    // Loads into the same table object, not a new one, which is what must keep its sort order and
    // filter.
    datapacket::loadFile(*t, second);
    EXPECT_EQ(diffTables(original, *t), "");
    // Sort order and filter are in force on the loaded rows.
    EXPECT_EQ(t->rowCount(), over100);
    std::pair<QString, qint64> previous;
    for (int i = 0; i < t->rowCount(); ++i) {
        const RecordRef row = t->viewRow(i);
        const std::pair<QString, qint64> key(row.text(QStringLiteral("K_IK")), row.asInt(QStringLiteral("A_ID")));
        ASSERT_GT(row.asFloat(QStringLiteral("R_BETRAG")), 100.0) << i;
        // Keys must rise strictly, by K_IK and then A_ID; as A_ID is unique, no two rows tie.
        ASSERT_TRUE(i == 0 || previous < key) << i;
        previous = key;
    }
}

} // namespace
} // namespace norvex

namespace norvex {
namespace {

// Nested field definitions are read recursively; a file may not nest them
// deeper than the stack can bear.
TEST(DataPacketTest, RefusesNestedFieldsDeeperThanSixteenLevels)
{
    // Builds a chain of `depth` nested fields, N1 outermost, with the integer field X at the
    // innermost level.
    auto packet = [](int depth) {
        QByteArray fields = "<FIELD attrname=\"X\" fieldtype=\"i4\"/>";
        for (int level = depth; level >= 1; --level)
            fields = "<FIELD attrname=\"N" + QByteArray::number(level) + "\" fieldtype=\"nested\"><FIELDS>" + fields
                + "</FIELDS></FIELD>";
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + fields
            + "</FIELDS><PARAMS/></METADATA><ROWDATA/></DATAPACKET>";
    };
    // Sixteen nested levels are accepted; with seventeen, the error names the file and the field
    // N17.
    EXPECT_NO_THROW(datapacket::read(packet(16), QStringLiteral("tief.xml")));
    const std::string message = errorOf([&] { datapacket::read(packet(17), QStringLiteral("tief.xml")); });
    EXPECT_THAT(message, HasSubstr("tief.xml"));
    EXPECT_THAT(message, HasSubstr("N17"));
}

} // namespace
} // namespace norvex
