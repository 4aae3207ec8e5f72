/*
 * Tests the invoice XML module. schema() describes four nested levels, from the invoice through
 * AbrFall and Leistung to EF, and gives each field a type, a width and string "required"/"key"
 * flags. load() reads a file into a nested Table, and readers see the nested rows sorted by key.
 * save() writes the rows in their read order. The "FEHLER" helpers mark and unmark file names. Bad
 * files make load throw an Error naming the file and the field.
 */
#include "core/Error.h"
#include "core/Table.h"
#include "sgb/InvoiceDocument.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace norvex {
namespace {

const QString kExample = QStringLiteral(NORVEX_FIXTURES_DIR "/invoices/invoice-example.xml");

TEST(InvoiceDocument, SchemaHasEveryLevelWithTypesSizesAndFlags)
{
    // The root level holds the invoice fields. Each nested level is reached through the nested
    // schema of a field such as "AbrFall".
    const auto s = invoice::schema();
    struct Case {
        QStringList path; // nested fields leading to the level, then the field
        FieldType type;
        int width;
        bool required;
        bool key;
    } cases[] = {
        {{"RechID"}, FieldType::Integer, 0, false, true},
        {{"SaRechNr"}, FieldType::String, 14, true, false},
        {{"EinzelRechNr"}, FieldType::String, 6, true, false},
        {{"RechDatum"}, FieldType::DateTime, 0, true, false},
        {{"RBetragZuZa"}, FieldType::Money, 0, false, false},
        {{"Name4"}, FieldType::String, 30, false, false},
        {{"AbrFall", "AbrFallID"}, FieldType::Integer, 0, true, true},
        {{"AbrFall", "Nachname"}, FieldType::String, 47, true, false},
        {{"AbrFall", "Plz"}, FieldType::String, 5, false, false},
        {{"AbrFall", "FallInfo"}, FieldType::String, 500, false, false},
        {{"AbrFall", "VODatum"}, FieldType::DateTime, 0, false, false},
        {{"AbrFall", "Leistung", "LeistID"}, FieldType::Integer, 0, true, true},
        {{"AbrFall", "Leistung", "KM"}, FieldType::Float, 0, false, false},
        {{"AbrFall", "Leistung", "VON_PLZ"}, FieldType::String, 7, false, false},
        {{"AbrFall", "Leistung", "EF", "Tarif"}, FieldType::String, 7, true, false},
        {{"AbrFall", "Leistung", "EF", "EPreis"}, FieldType::Money, 0, true, false},
        {{"AbrFall", "Leistung", "EF", "MEINEID"}, FieldType::Integer, 0, false, true},
    };
    for (const Case& c : cases) {
        const TableSchema* level = s.get();
        // Every path element except the last names a field whose nested schema is the next level
        // down.
        for (int i = 0; i + 1 < c.path.size(); ++i) {
            const int idx = level->indexOf(c.path[i]);
            ASSERT_GE(idx, 0) << qPrintable(c.path.join('/'));
            level = level->field(idx).nested.get();
        }
        // Names are matched without regard to case.
        const int idx = level->indexOf(c.path.last().toUpper());
        ASSERT_GE(idx, 0) << qPrintable(c.path.join('/'));
        const FieldDef& f = level->field(idx);
        EXPECT_EQ(f.type, c.type) << qPrintable(c.path.join('/'));
        EXPECT_EQ(f.width, c.width) << qPrintable(c.path.join('/'));
        // Flags are kept as string attributes, and only the exact value "true" counts as set.
        // Non-string types report width 0.
        EXPECT_EQ(f.attribute(QStringLiteral("required")) == QLatin1String("true"), c.required)
            << qPrintable(c.path.join('/'));
        EXPECT_EQ(f.attribute(QStringLiteral("key")) == QLatin1String("true"), c.key) << qPrintable(c.path.join('/'));
    }
}

TEST(InvoiceDocument, ExampleLoadsAndSavesUnchanged)
{
    auto doc = invoice::load(kExample);
    ASSERT_EQ(doc->rowCount(), 1);
    doc->first();
    EXPECT_EQ(doc->text(QStringLiteral("SaRechNr")), QStringLiteral("R2014-0815"));
    // The monetary field reads back as a floating value.
    EXPECT_DOUBLE_EQ(doc->asFloat(QStringLiteral("RBetragBrutto")), 59.60);
    Table* cases = doc->nested(QStringLiteral("AbrFall"));
    ASSERT_EQ(cases->rowCount(), 1);
    cases->first();
    EXPECT_EQ(cases->text(QStringLiteral("Nachname")), QStringLiteral("Müller"));
    EXPECT_EQ(dates::formatDdMmYyyy(cases->asDateTime(QStringLiteral("Geb"))), QStringLiteral("07.03.1941"));
    Table* trips = cases->nested(QStringLiteral("Leistung"));
    ASSERT_EQ(trips->rowCount(), 2);
    trips->last();
    EXPECT_EQ(trips->asInt(QStringLiteral("LeistID")), 10);
    // The last trip has no ZEIT1 value, so it reads as null rather than as an empty string or
    // zero.
    EXPECT_TRUE(trips->isNull(QStringLiteral("ZEIT1")));
    Table* positions = trips->nested(QStringLiteral("EF"));
    ASSERT_EQ(positions->rowCount(), 2);

    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.xml"));
    // The first save is compared with a second save of its reload, not with the fixture.
    // Formatting can therefore differ from the fixture, but save and load must reach a fixed
    // point.
    invoice::save(*doc, copy);
    auto again = invoice::load(copy);
    const QString copy2 = dir.filePath(QStringLiteral("copy2.xml"));
    invoice::save(*again, copy2);
    QFile a(copy), b(copy2);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    const QByteArray bytes = a.readAll();
    EXPECT_EQ(bytes, b.readAll());
    EXPECT_TRUE(bytes.contains("<SaRechNr>R2014-0815</SaRechNr>"));
}

TEST(InvoiceDocument, FaultyMarkIsTheCaseSensitivePrefix)
{
    // Only an uppercase "FEHLER" at the very start counts as a mark, with or without a number in
    // parentheses.
    EXPECT_TRUE(invoice::isMarkedFaulty(QStringLiteral("FEHLERR2024-1.xml")));
    EXPECT_TRUE(invoice::isMarkedFaulty(QStringLiteral("FEHLER(2)R2024-1.xml")));
    EXPECT_FALSE(invoice::isMarkedFaulty(QStringLiteral("fehlerR2024-1.xml")));
    EXPECT_FALSE(invoice::isMarkedFaulty(QStringLiteral("R2024-1FEHLER.xml")));
    EXPECT_EQ(invoice::faultyName(QStringLiteral("R2024-1.xml")), QStringLiteral("FEHLERR2024-1.xml"));
    // A number argument puts the mark in the form "FEHLER(n)".
    EXPECT_EQ(invoice::faultyName(QStringLiteral("R2024-1.xml"), 3), QStringLiteral("FEHLER(3)R2024-1.xml"));
}

// The name an invoice gets back: without its first "FEHLER", case ignored,
// a numbered mark as a whole.
TEST(InvoiceDocument, UnmarkedNameDropsTheFirstMark)
{
    // Unlike isMarkedFaulty, removal ignores case and position. Only the first occurrence goes, so
    // "FEHLERFEHLERA" keeps one. A non-numeric "(x)" is not part of the mark, and an unmarked name
    // comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"FEHLERR2024-1.xml", "R2024-1.xml"},     {"FEHLER(3)R2024-1.xml", "R2024-1.xml"},
        {"fehlerR2024-1.xml", "R2024-1.xml"},     {"FEHLERFEHLERA.xml", "FEHLERA.xml"},
        {"R2024-1FEHLER.xml", "R2024-1.xml"},     {"R2024-1.xml", "R2024-1.xml"},
        {"FEHLER(x)A.xml", "(x)A.xml"},
    };
    for (const auto& [name, unmarked] : cases)
        EXPECT_EQ(invoice::unmarkedName(QLatin1String(name)), QLatin1String(unmarked)) << name;
}

// Every reader sees the cases by "AbrFallID" and the trips by "Datum", then
// "LeistID", whatever order the file has; equal keys keep their file order
// and a missing key comes first. Positions and the file written keep the
// file's order.
TEST(InvoiceDocument, RowsArePresentedInKeyOrder)
{
    // A null id or date leaves the element out entirely, which produces the missing-key rows.
    auto trip = [](const char* id, const char* date, const char* name, const QByteArray& positions = {}) {
        return QByteArray("<Leistung>") + (id ? QByteArray("<LeistID>") + id + "</LeistID>" : QByteArray())
            + (date ? QByteArray("<Datum>") + date + "</Datum>" : QByteArray()) + "<NACH_ORT>" + name
            + "</NACH_ORT>" + positions + "</Leistung>";
    };
    auto position = [](const char* id) { return QByteArray("<EF><MEINEID>") + id + "</MEINEID></EF>"; };
    auto fall = [](const char* id, const char* name, const QByteArray& trips = {}) {
        return QByteArray("<AbrFall>") + (id ? QByteArray("<AbrFallID>") + id + "</AbrFallID>" : QByteArray())
            + "<Nachname>" + name + "</Nachname>" + trips + "</AbrFall>";
    };
    // Cases appear in file order 7, 3, 7, none and are expected as none, 3, 7-a, 7-b. Case 3's
    // trips have the dated 2024-11-04 rows ordered by LeistID (missing, 2a, 2b, 9), after the
    // date-less trip and before 2024-11-05.
    const QByteArray xml = "<Rechnung><SaRechNr>R1</SaRechNr>" + fall("7", "Sieben-a")
        + fall("3", "Drei",
               trip("1", "2024-11-05", "T5-1", position("5") + position("1") + position("3"))
                   + trip("9", "2024-11-04", "T4-9") + trip("2", "2024-11-04", "T4-2a")
                   + trip("2", "2024-11-04", "T4-2b") + trip("4", nullptr, "ohne Datum")
                   + trip(nullptr, "2024-11-04", "T4-ohne"))
        + fall("7", "Sieben-b") + fall(nullptr, "ohne ID") + "</Rechnung>";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("order.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml);
    f.close();

    auto doc = invoice::load(path);
    auto column = [](Table& t, const char* field) {
        QStringList values;
        for (t.first(); !t.eof(); t.next())
            values << t.text(QString::fromLatin1(field));
        return values;
    };
    Table* cases = doc->nested(QStringLiteral("AbrFall"));
    EXPECT_EQ(column(*cases, "Nachname"), (QStringList{"ohne ID", "Drei", "Sieben-a", "Sieben-b"}));
    // Moving the current case to "Drei" makes the nested Leistung table show that case's trips.
    ASSERT_TRUE(cases->locate(QStringLiteral("Nachname"), {QStringLiteral("Drei")}));
    Table* trips = cases->nested(QStringLiteral("Leistung"));
    EXPECT_EQ(column(*trips, "NACH_ORT"), (QStringList{"ohne Datum", "T4-ohne", "T4-2a", "T4-2b", "T4-9", "T5-1"}));
    // The last trip in sorted order is T5-1, the one carrying positions 5, 1, 3. These stay
    // unsorted.
    trips->last();
    EXPECT_EQ(column(*trips->nested(QStringLiteral("EF")), "MEINEID"), (QStringList{"5", "1", "3"}));

    // Saving writes the rows in the order in which they were read.
    const QString copy = dir.filePath(QStringLiteral("copy.xml"));
    invoice::save(*doc, copy);
    QFile c(copy);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    const QByteArray saved = c.readAll();
    // Sieben-a came before Drei in the file, so it must still do so in the written file, although
    // readers see Drei first.
    EXPECT_LT(saved.indexOf("Sieben-a"), saved.indexOf("Drei"));
    EXPECT_LT(saved.indexOf("T5-1"), saved.indexOf("T4-9"));
}

TEST(InvoiceDocument, BadFilesNameFileAndField)
{
    QTemporaryDir dir;
    struct Case {
        const char* label;
        QByteArray xml;
        QStringList expectedParts;
    } cases[] = {
        {"letter in an amount",
         "<Rechnung><SaRechNr>1</SaRechNr><RBetragBrutto>12,5x</RBetragBrutto></Rechnung>",
         {"bad.xml", "RBetragBrutto"}},
        {"impossible date", "<Rechnung><RechDatum>2014-02-30</RechDatum></Rechnung>", {"bad.xml", "RechDatum"}},
        {"truncated", "<Rechnung><SaRechNr>1</SaRechNr><AbrFall>", {"bad.xml"}},
        {"wrong root", "<Rechnungen/>", {"bad.xml", "Rechnung"}},
    };
    for (const Case& c : cases) {
        // Every case reuses the same path, and Truncate removes the previous case's longer
        // content.
        const QString path = dir.filePath(QStringLiteral("bad.xml"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.xml);
        f.close();
        try {
            invoice::load(path);
            // This line is reached only when load returns normally, and the loop then goes on to
            // the next case. A thrown exception other than Error is not caught here and fails the
            // whole test.
            ADD_FAILURE() << c.label << ": no error";
        } catch (const Error& e) {
            for (const QString& part : c.expectedParts)
                EXPECT_TRUE(e.message().contains(part)) << c.label << ": " << qPrintable(e.message());
        }
    }
}

} // namespace
} // namespace norvex
