/*
 * Tests for the in-memory Table: sort order, locate, editing and navigation, conversion of values,
 * the delete hook, the change log, filters, bookmarks with nested tables, added fields and the
 * revision counter. Each test builds a table over peopleSchema and fills it through add, which
 * appends, sets the fields and posts. viewOf then reads the rows by view position, so the expected
 * lists show the current sort and filter. Several tests trace the view order and check which row
 * is current, because locate, post and remove decide which row becomes current.
 */
#include "core/Error.h"
#include "core/Table.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace norvex {
namespace {

// Five flat fields and one nested field, KINDER, with its own schema; NAME is limited to 10
// characters, which the conversion test depends on.
std::shared_ptr<TableSchema> peopleSchema()
{
    auto s = std::make_shared<TableSchema>();
    s->addField({QStringLiteral("NAME"), FieldType::String, 10});
    s->addField({QStringLiteral("ORT"), FieldType::String, 20});
    s->addField({QStringLiteral("NR"), FieldType::Integer});
    s->addField({QStringLiteral("BETRAG"), FieldType::Money});
    s->addField({QStringLiteral("DATUM"), FieldType::Date});
    FieldDef kids{QStringLiteral("KINDER"), FieldType::Nested};
    kids.nested = std::make_shared<TableSchema>();
    kids.nested->addField({QStringLiteral("VORNAME"), FieldType::String, 10});
    s->addField(kids);
    return s;
}

// DATUM and KINDER stay null. BETRAG defaults to 0, so rows added here never have a null BETRAG.
void add(Table& t, const QString& name, const QString& ort, qint64 nr, double betrag = 0)
{
    t.append();
    t.setValue(QStringLiteral("NAME"), name);
    t.setValue(QStringLiteral("ORT"), ort);
    t.setValue(QStringLiteral("NR"), nr);
    t.setValue(QStringLiteral("BETRAG"), betrag);
    t.post();
}

// Reads each view position through viewRow, so the list follows the sort order and the filter; by
// default it shows NAME.
QStringList viewOf(const Table& t, const QString& field = QStringLiteral("NAME"))
{
    QStringList out;
    for (int i = 0; i < t.rowCount(); ++i)
        out << t.viewRow(i).text(field);
    return out;
}

TEST(Table, SortsByCharacterCodeAndKeepsInsertionOrderForEqualKeys)
{
    Table t(peopleSchema());
    add(t, QStringLiteral("b1"), QStringLiteral("Bonn"), 2);
    add(t, QStringLiteral("a1"), QStringLiteral("aachen"), 1);
    add(t, QStringLiteral("b2"), QStringLiteral("Bonn"), 1);
    add(t, QStringLiteral("c1"), QStringLiteral("Zell"), 9);
    add(t, QStringLiteral("b3"), QStringLiteral("Bonn"), 2);
    add(t, QStringLiteral("d1"), QStringLiteral("Ätna"), 0);

    // Traced by character code: "Bonn" (B=66) < "Zell" (Z=90) < "aachen" (a=97) < "Ätna" (Ä=196).
    // The three Bonn rows keep their insertion order b1, b2, b3.
    t.setSortOrder(QStringLiteral("ORT"));
    // Upper case before lower case, umlauts after 'z': character code order.
    EXPECT_EQ(viewOf(t), (QStringList{"b1", "b2", "b3", "c1", "a1", "d1"}));

    // Field names match without regard to case, and ';' separates them. Within Bonn, NR puts b2
    // (1) first; b1 and b3 tie on 2 and keep insertion order.
    t.setSortOrder(QStringLiteral("ort;NR"));
    EXPECT_EQ(viewOf(t), (QStringList{"b2", "b1", "b3", "c1", "a1", "d1"}));

    // An empty order gives back the physical order in which the rows were added.
    t.setSortOrder(QString());
    EXPECT_EQ(viewOf(t), (QStringList{"b1", "a1", "b2", "c1", "b3", "d1"}));

    // An unknown field in the order throws Error.
    EXPECT_THROW(t.setSortOrder(QStringLiteral("ORT;FEHLT")), Error);
}

// Texts that agree in their first eight characters, or end within them, are
// ordered by their whole text (the sort compares the heads first).
TEST(Table, SortsTextsAlikeBeyondAndWithinTheirFirstCharacters)
{
    Table t(peopleSchema());
    // The list mixes prefixes of one another, texts longer than eight characters and embedded NUL
    // characters. Example of the expected order: "\0A" first, then "ABC" < "ABC\0" < "ABCDEFGH" <
    // "ABCDEFGHI" < "ABCDEFGHIA" < "ABCDEFGHJ".
    const QStringList orte = {QStringLiteral("ABCDEFGHJ"), QStringLiteral("ABCDEFGHI"), QStringLiteral("ABCDEFGH"),
                              QStringLiteral("ABC"),       QStringLiteral("ABCDEFGHIA"), QString(QChar(0)) + "A",
                              QStringLiteral("Ä"),         QStringLiteral("ABC") + QChar(0), QStringLiteral("a")};
    // NAME holds the index as text and NR holds the index.
    for (qsizetype i = 0; i < orte.size(); ++i)
        add(t, QString::number(i), orte[i], i);
    t.setSortOrder(QStringLiteral("ORT"));
    QStringList expected = orte;
    // The stable sort keeps equal texts in insertion order, as the table must.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    EXPECT_EQ(viewOf(t, QStringLiteral("ORT")), expected);
}

// A sorted view, built at once or kept by edits, follows the order: null
// first, text by character code, numbers by value, rows equal in every
// sort field in physical order.
TEST(Table, SortedViewFollowsTheOrderWithNullsAndTies)
{
    Table t(peopleSchema());
    // The fixed seed makes the random rows the same on every run.
    QRandomGenerator rng(7);
    // The empty string is a real value and is distinct from null, which the extra index below
    // produces.
    const QStringList orte{"Bonn", "bonn", "Aachen", "Ätna", ""};
    for (int i = 0; i < 400; ++i) {
        t.append();
        t.setValue(QStringLiteral("NAME"), QStringLiteral("n%1").arg(i));
        const int o = int(rng.bounded(orte.size() + 1)); // the last index leaves ORT null
        if (o < orte.size())
            t.setValue(QStringLiteral("ORT"), orte[o]);
        // About three rows in four get a BETRAG from -2.5 to 1.5 in steps of 1; the rest keep
        // BETRAG null.
        if (rng.bounded(4) != 0)
            t.setValue(QStringLiteral("BETRAG"), double(rng.bounded(5)) - 2.5);
        t.setValue(QStringLiteral("NR"), qint64(rng.bounded(3)));
        t.post();
    }
    // Recovers the insertion index from NAME "n<i>". NAME is never edited, so this gives the
    // physical order used to break ties.
    auto physical = [&](const RecordRef& r) { return r.text(QStringLiteral("NAME")).mid(1).toInt(); };
    // Compares each pair of neighbouring rows field by field: nulls first, ORT by character code,
    // BETRAG and NR as doubles. The pair must compare strictly less, so rows that tie must be in
    // physical order. The label tells which phase failed.
    auto expectOrdered = [&](const char* label) {
        for (int i = 1; i < t.rowCount(); ++i) {
            const RecordRef a = t.viewRow(i - 1), b = t.viewRow(i);
            int c = 0;
            for (const char* f : {"ORT", "BETRAG", "NR"}) {
                const QString field = QString::fromLatin1(f);
                const bool an = a.isNull(field), bn = b.isNull(field);
                if (an || bn) {
                    // Two nulls compare equal; a null sorts before any value.
                    c = an == bn ? 0 : (an ? -1 : 1);
                } else if (field == QLatin1String("ORT")) {
                    c = QString::compare(a.text(field), b.text(field), Qt::CaseSensitive);
                } else {
                    const double x = a.asFloat(field), y = b.asFloat(field);
                    c = x < y ? -1 : (x > y ? 1 : 0);
                }
                if (c != 0)
                    break;
            }
            // All sort fields are equal, so the physical index decides. It never ties, because
            // names are unique.
            if (c == 0)
                c = physical(a) < physical(b) ? -1 : 1;
            // ASSERT leaves only the lambda, so the first bad pair stops this phase.
            ASSERT_LT(c, 0) << label << " at " << i;
        }
    };
    t.setSortOrder(QStringLiteral("ORT;BETRAG;NR"));
    expectOrdered("sorted");

    // Edits move rows within the view; the same order set again keeps them.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(t.setRecNo(int(rng.bounded(t.rowCount()))));
        t.edit();
        t.setValue(QStringLiteral("ORT"), orte[int(rng.bounded(orte.size()))]);
        // Clearing BETRAG moves each edited row into the null group of its ORT.
        t.setValue(QStringLiteral("BETRAG"), QVariant());
        t.post();
    }
    t.setSortOrder(QStringLiteral("ORT;BETRAG;NR"));
    expectOrdered("after edits");
    // Edits moved rows but must neither lose nor duplicate any.
    EXPECT_EQ(t.rowCount(), 400);
}

TEST(Table, LocateFindsFirstRowInCurrentOrder)
{
    Table t(peopleSchema());
    add(t, QStringLiteral("x"), QStringLiteral("Bonn"), 2);
    add(t, QStringLiteral("y"), QStringLiteral("Bonn"), 1);
    add(t, QStringLiteral("z"), QStringLiteral("Berlin"), 1);
    // The view order is z (Berlin, 1), y (Bonn, 1), x (Bonn, 2).
    t.setSortOrder(QStringLiteral("ORT;NR"));

    struct Case {
        const char* label;
        QString fields;
        QVariantList values;
        // A bit mask of Table::PartialKey and Table::CaseInsensitive.
        int options;
        const char* expected; // NAME of the row found, nullptr = not found
    } cases[] = {
        {"full key", "ORT;NR", {"Bonn", 2}, 0, "x"},
        {"first in order", "ORT", {"Bonn"}, 0, "y"},
        {"prefix", "ORT", {"Bo"}, Table::PartialKey, "y"},
        {"prefix is not a full key", "ORT", {"Bo"}, 0, nullptr},
        {"case differs", "ORT", {"bonn"}, 0, nullptr},
        {"case ignored", "ORT", {"bonn"}, Table::CaseInsensitive, "y"},
        {"case ignored prefix", "ORT", {"BER"}, Table::CaseInsensitive | Table::PartialKey, "z"},
        {"field outside the order", "NAME", {"z"}, 0, "z"},
        {"number given as text", "ORT;NR", {"Bonn", "2"}, 0, "x"},
        {"absent", "ORT;NR", {"Bonn", 3}, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Every case starts on view position 2, row x, so a failed locate is seen to leave the
        // current row in place.
        ASSERT_TRUE(t.setRecNo(2));
        const QString before = t.text(QStringLiteral("NAME"));
        const bool found = t.locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.expected != nullptr) << c.label;
        EXPECT_EQ(t.text(QStringLiteral("NAME")), c.expected ? QString::fromUtf8(c.expected) : before) << c.label;
    }
    // Fewer values than key fields throws Error.
    EXPECT_THROW(t.locate(QStringLiteral("ORT;NR"), {QStringLiteral("Bonn")}), Error);
}

// The indexed search (key fields leading the sort order) must give exactly
// what a scan of the view gives.
TEST(Table, IndexedLocateAgreesWithScan)
{
    Table t(peopleSchema());
    QRandomGenerator rng(42);
    const QStringList orte{"Bonn", "Berlin", "Bremen", "Bad Aibling", "Aachen", "bonn"};
    for (int i = 0; i < 3000; ++i)
        add(t, QStringLiteral("n%1").arg(i), orte[int(rng.bounded(orte.size()))], rng.bounded(50));
    // The searched fields ORT and NR lead the sort order, so this exercises the indexed path.
    t.setSortOrder(QStringLiteral("ORT;NR;NAME"));

    auto scan = [&](const std::function<bool(const RecordRef&)>& match) {
        for (int i = 0; i < t.rowCount(); ++i) {
            if (match(t.viewRow(i)))
                return i;
        }
        return -1;
    };
    // The extra keys test edges. "" and "Zz" never match exactly, and NR 50 is never found because
    // bounded(50) gives 0..49. As a prefix, "" matches every row and must land on position 0. "B"
    // spans several cities. The lowercase "bonn" sorts after every uppercase city.
    for (const QString& ort : orte + QStringList{"B", "Bo", "Zz", ""}) {
        for (int nr : {0, 7, 49, 50}) {
            const int expected = scan([&](const RecordRef& r) {
                return r.text(QStringLiteral("ORT")) == ort && r.asInt(QStringLiteral("NR")) == nr;
            });
            EXPECT_EQ(t.locate(QStringLiteral("ORT;NR"), {ort, nr}), expected >= 0) << qPrintable(ort) << nr;
            if (expected >= 0) {
                // recNo is the position in the view, so it must equal the index the scan found.
                EXPECT_EQ(t.recNo(), expected) << qPrintable(ort) << nr;
            }
        }
        const int expected = scan([&](const RecordRef& r) { return r.text(QStringLiteral("ORT")).startsWith(ort); });
        EXPECT_EQ(t.locate(QStringLiteral("ORT"), {ort}, Table::PartialKey), expected >= 0) << qPrintable(ort);
        if (expected >= 0) {
            EXPECT_EQ(t.recNo(), expected) << qPrintable(ort);
        }
    }
}

TEST(Table, EditInsertCancelAndNavigation)
{
    Table t(peopleSchema());
    add(t, QStringLiteral("a"), QStringLiteral("O"), 1);
    add(t, QStringLiteral("c"), QStringLiteral("O"), 3);
    t.first();
    t.next();
    t.insert(); // physical position before "c"
    t.setValue(QStringLiteral("NAME"), QStringLiteral("b"));
    t.post();
    EXPECT_EQ(viewOf(t), (QStringList{"a", "b", "c"}));
    // The inserted row stays current after post.
    EXPECT_EQ(t.text(QStringLiteral("NAME")), QStringLiteral("b"));

    t.setSortOrder(QStringLiteral("NR"));
    t.locate(QStringLiteral("NAME"), {QStringLiteral("a")});
    t.edit();
    t.setValue(QStringLiteral("NR"), 9);
    EXPECT_EQ(t.asInt(QStringLiteral("NR")), 9); // the edit buffer is what the row shows
    t.post();
    // b never got an NR, so its null sorts first, then c (3) and a (9).
    EXPECT_EQ(viewOf(t), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(t.recNo(), 2); // the edited row stays current at its new place

    t.first();
    t.edit();
    t.setValue(QStringLiteral("NAME"), QStringLiteral("zzz"));
    // cancel throws away the edit buffer and the row shows its posted NAME again.
    t.cancel();
    EXPECT_EQ(t.text(QStringLiteral("NAME")), QStringLiteral("b"));

    // Navigation posts a pending edit.
    t.edit();
    t.setValue(QStringLiteral("ORT"), QStringLiteral("P"));
    t.next();
    EXPECT_EQ(t.viewRow(0).text(QStringLiteral("ORT")), QStringLiteral("P"));

    // The current row is now c, and next moves to a. The next call after that fails and sets eof,
    // but a stays current.
    EXPECT_TRUE(t.next());
    EXPECT_FALSE(t.eof());
    EXPECT_FALSE(t.next());
    EXPECT_TRUE(t.eof());
    EXPECT_EQ(t.text(QStringLiteral("NAME")), QStringLiteral("a"));
    EXPECT_THROW(t.setValue(QStringLiteral("NAME"), QStringLiteral("x")), Error); // not in edit state
}

TEST(Table, ValuesAreConvertedToTheFieldType)
{
    Table t(peopleSchema());
    t.append();
    // Field names match without regard to case, and text longer than the field size is cut.
    t.setValue(QStringLiteral("name"), QStringLiteral("Mustermann-Lüdenscheid")); // cut to 10
    // Integers are read after trimming spaces, and money takes a decimal comma.
    t.setValue(QStringLiteral("NR"), QStringLiteral(" 42 "));
    t.setValue(QStringLiteral("BETRAG"), QStringLiteral("12,50"));
    t.setValue(QStringLiteral("DATUM"), QStringLiteral("03.05.2008"));
    t.post();
    EXPECT_EQ(t.text(QStringLiteral("NAME")), QStringLiteral("Mustermann"));
    EXPECT_EQ(t.asInt(QStringLiteral("NR")), 42);
    EXPECT_DOUBLE_EQ(t.asFloat(QStringLiteral("BETRAG")), 12.5);
    EXPECT_DOUBLE_EQ(t.asDateTime(QStringLiteral("DATUM")), 39571.0);
    EXPECT_TRUE(t.isNull(QStringLiteral("ORT")));

    t.edit();
    // Text that cannot be converted, an impossible date or an unknown field throws Error. cancel
    // then leaves the row as it was posted.
    EXPECT_THROW(t.setValue(QStringLiteral("NR"), QStringLiteral("4x")), Error);
    EXPECT_THROW(t.setValue(QStringLiteral("DATUM"), QStringLiteral("31.02.2008")), Error);
    EXPECT_THROW(t.setValue(QStringLiteral("FEHLT"), 1), Error);
    t.cancel();
}

TEST(Table, DeleteRunsHookAndHookCanRefuse)
{
    Table t(peopleSchema());
    for (const char* n : {"a", "b", "c"})
        add(t, QString::fromUtf8(n), QStringLiteral("O"), 1);
    QStringList seen;
    // The hook runs with the row to be deleted as the current row. Throwing from the hook stops
    // the delete and reaches the caller.
    t.setBeforeDelete([&](Table& tab) {
        seen << tab.text(QStringLiteral("NAME"));
        if (tab.text(QStringLiteral("NAME")) == QLatin1String("c"))
            throw Error(QStringLiteral("nicht löschbar"));
    });
    t.first();
    t.next();
    t.remove();
    EXPECT_EQ(viewOf(t), (QStringList{"a", "c"}));
    EXPECT_EQ(t.text(QStringLiteral("NAME")), QStringLiteral("c")); // the next row becomes current
    EXPECT_THROW(t.remove(), Error);
    EXPECT_EQ(viewOf(t), (QStringList{"a", "c"}));
    EXPECT_EQ(seen, (QStringList{"b", "c"}));
}

TEST(Table, ChangeLogMergesAndCancels)
{
    Table t(peopleSchema());
    t.beginBulkLoad();
    // Bulk-loaded rows do not count as changes; addLoadedRow takes values in field order NAME,
    // ORT, NR.
    for (int i = 0; i < 4; ++i)
        t.addLoadedRow({QStringLiteral("r%1").arg(i), QStringLiteral("O"), qint64(i)});
    t.endBulkLoad();
    EXPECT_EQ(t.changeCount(), 0);

    add(t, QStringLiteral("neu"), QStringLiteral("O"), 9);
    t.locate(QStringLiteral("NAME"), {QStringLiteral("r1")});
    t.edit();
    t.setValue(QStringLiteral("NAME"), QStringLiteral("r1x"));
    t.post();
    t.edit(); // a second edit of the same row keeps its first original
    t.setValue(QStringLiteral("NAME"), QStringLiteral("r1y"));
    t.post();
    t.locate(QStringLiteral("NAME"), {QStringLiteral("r2")});
    t.remove();
    // Three entries: the insert of "neu", one entry for both edits of r1, and the delete of r2.
    EXPECT_EQ(t.changeCount(), 3);
    EXPECT_EQ(viewOf(t), (QStringList{"r0", "r1y", "r3", "neu"}));

    // Undoes all three: neu goes, r1 gets its original name back and r2 returns at its physical
    // place.
    t.cancelUpdates();
    EXPECT_EQ(t.changeCount(), 0);
    EXPECT_EQ(viewOf(t), (QStringList{"r0", "r1", "r2", "r3"}));

    t.first();
    t.edit();
    t.setValue(QStringLiteral("NAME"), QStringLiteral("r0x"));
    t.post();
    // Merging accepts the logged changes, so the later cancelUpdates has nothing to undo.
    t.mergeChangeLog();
    EXPECT_EQ(t.changeCount(), 0);
    t.cancelUpdates();
    EXPECT_EQ(viewOf(t).first(), QStringLiteral("r0x"));
}

TEST(Table, FilterExpressionAndRecordFilter)
{
    Table t(peopleSchema());
    add(t, QStringLiteral("a"), QStringLiteral("Bonn"), 1, 10);
    add(t, QStringLiteral("b"), QStringLiteral("Berlin"), 2, 200);
    add(t, QStringLiteral("c"), QStringLiteral("bonn"), 3, 300);
    // The '*' pattern is case-sensitive at first, so "Bonn" passes and "bonn" does not until case
    // is ignored.
    t.setFilterText(QStringLiteral("ORT = 'Bo*'"));
    EXPECT_EQ(t.rowCount(), 3); // not in force until filtered
    t.setFiltered(true);
    EXPECT_EQ(viewOf(t), (QStringList{"a"}));
    t.setFilterCaseInsensitive(true);
    EXPECT_EQ(viewOf(t), (QStringList{"a", "c"}));

    // The record filter applies together with the expression: only c is both 'bo*' and above 100.
    t.setRecordFilter([](const RecordRef& r) { return r.asFloat(QStringLiteral("BETRAG")) > 100; });
    EXPECT_EQ(viewOf(t), (QStringList{"c"}));

    // A posted row that no longer passes leaves the view.
    t.first();
    t.edit();
    t.setValue(QStringLiteral("BETRAG"), 5);
    t.post();
    // The view is now empty, but totalRowCount still counts all rows under the filter.
    EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(t.totalRowCount(), 3);

    t.setFiltered(false);
    EXPECT_EQ(t.rowCount(), 3);
    // A malformed expression throws Error.
    EXPECT_THROW(t.setFilterText(QStringLiteral("ORT = ")), Error);
}

TEST(Table, BookmarksAndNestedTables)
{
    Table t(peopleSchema());
    add(t, QStringLiteral("a"), QStringLiteral("O"), 2);
    add(t, QStringLiteral("b"), QStringLiteral("O"), 1);
    t.first();
    const quint64 mark = t.bookmark();
    // The child table belongs to the current row, a; the field name matches without regard to
    // case.
    Table* kids = t.nested(QStringLiteral("kinder"));
    kids->append();
    kids->setValue(QStringLiteral("VORNAME"), QStringLiteral("Kim"));
    kids->post();

    t.setSortOrder(QStringLiteral("NR"));
    // The bookmark finds row a again after the resort changed its view position.
    EXPECT_TRUE(t.gotoBookmark(mark));
    EXPECT_EQ(t.text(QStringLiteral("NAME")), QStringLiteral("a"));
    ASSERT_NE(t.current().child(QStringLiteral("KINDER")), nullptr);
    EXPECT_EQ(t.current().child(QStringLiteral("KINDER"))->viewRow(0).text(QStringLiteral("VORNAME")),
              QStringLiteral("Kim"));
    EXPECT_EQ(t.changeCount(), 3); // two rows and one child row inserted

    t.remove();
    // A bookmark of a deleted row is no longer found.
    EXPECT_FALSE(t.gotoBookmark(mark));

    auto copy = t.clone();
    // The clone holds the one remaining row, b, and starts with an empty change log.
    EXPECT_EQ(copy->totalRowCount(), 1);
    EXPECT_EQ(copy->changeCount(), 0);
}

TEST(Table, AddFieldAndClose)
{
    Table t(peopleSchema());
    add(t, QStringLiteral("a"), QStringLiteral("O"), 1);
    // Rows that already exist get null in the added field.
    t.addField({QStringLiteral("DTAREF"), FieldType::String, 9});
    t.first();
    EXPECT_TRUE(t.isNull(QStringLiteral("DTAREF")));
    t.close();
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ(t.rowCount(), 0);
    // A closed table shows no rows and refuses append.
    EXPECT_THROW(t.append(), Error);
}

} // namespace
} // namespace norvex

namespace norvex {
namespace {

// Stores keep indexes of a table's rows and rebuild them when the revision
// moved: every change of rows must move it, reading must not.
TEST(Table, RevisionMovesWithEveryChangeOfRows)
{
    Table t(peopleSchema());
    // moved checks that the revision differs from the last one seen, then records the new value.
    quint64 last = t.revision();
    auto moved = [&](const char* what) {
        EXPECT_NE(t.revision(), last) << what;
        last = t.revision();
    };
    add(t, QStringLiteral("a"), QStringLiteral("O"), 1);
    moved("append");
    t.first();
    t.edit();
    t.setValue(QStringLiteral("NR"), 2);
    t.post();
    moved("edit");
    quint64 seenInHook = 0;
    t.setBeforeDelete([&](Table& tab) { seenInHook = tab.revision(); });
    t.remove();
    // The hook reads the revision before the row goes, and the delete must move it again
    // afterwards.
    EXPECT_NE(t.revision(), seenInHook) << "delete after the hook read the table";
    moved("delete");
    t.beginBulkLoad();
    t.addLoadedRow({QStringLiteral("b")});
    t.endBulkLoad();
    moved("load");
    t.setSortOrder(QStringLiteral("NAME"));
    t.first();
    t.locate(QStringLiteral("NAME"), {QStringLiteral("b")});
    // Setting the sort order, navigating and locating do not change rows, so the revision stays
    // where the load left it.
    EXPECT_EQ(t.revision(), last) << "reading";
}

} // namespace
} // namespace norvex
