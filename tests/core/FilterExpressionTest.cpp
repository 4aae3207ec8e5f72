/*
 * Builds a four-row archive table and checks which rows a filter expression lets through. The
 * expressions cover comparisons on date, text, money and integer fields, AND, OR, NOT,
 * parentheses, a trailing "*" wildcard, IS NULL and the case-insensitive option. A second test
 * feeds malformed expressions, expects an Error whose message mentions a position, and checks that
 * the filter text stays as it was.
 */
#include "core/Error.h"
#include "core/Table.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

// R_NUMMER, R_DATUM (date), R_STATUS (may be null), R_BETRAG (money), A_ID (integer)
std::unique_ptr<Table> archive()
{
    // Fields are added in this order, which is the order the rows list their values in.
    auto s = std::make_shared<TableSchema>();
    s->addField({QStringLiteral("R_NUMMER"), FieldType::String, 14});
    s->addField({QStringLiteral("R_DATUM"), FieldType::Date});
    s->addField({QStringLiteral("R_STATUS"), FieldType::String, 10});
    s->addField({QStringLiteral("R_BETRAG"), FieldType::Money});
    s->addField({QStringLiteral("A_ID"), FieldType::Integer});
    auto t = std::make_unique<Table>(s);
    struct Row {
        const char* nr;
        const char* datum;
        const char* status;
        double betrag;
        int id;
    } rows[] = {
        {"R1", "28.02.2024", "offen", 10.0, 1},
        {"R2", "01.03.2024", "erledigt", 120.5, 12},
        {"r3", "31.03.2024", nullptr, 99.99, 2},
        {"R4", "01.04.2024", "offen", 0.0, 21},
    };
    for (const Row& r : rows) {
        t->append();
        t->setValue(QStringLiteral("R_NUMMER"), QString::fromUtf8(r.nr));
        // Dates are given as dd.mm.yyyy text, the same form the filter literals use.
        t->setValue(QStringLiteral("R_DATUM"), QString::fromUtf8(r.datum));
        // Row r3 never gets a status, so its R_STATUS stays null. The IS NULL case and the "null
        // counts as empty text" case depend on this.
        if (r.status)
            t->setValue(QStringLiteral("R_STATUS"), QString::fromUtf8(r.status));
        t->setValue(QStringLiteral("R_BETRAG"), r.betrag);
        t->setValue(QStringLiteral("A_ID"), r.id);
        t->post();
    }
    return t;
}

TEST(FilterExpression, SelectsTheExpectedRows)
{
    // Expected row numbers are listed in table order. Date bounds are inclusive, so R2 (01.03) and
    // r3 (31.03) pass while R1 (28.02) does not. 'R*' matches r3 only with caseInsensitive set,
    // and "<> 'R*'" therefore leaves just r3. "'99,99'" compares money against text with a decimal
    // comma, and a field may also stand on the right of an operator, as in "100 < R_BETRAG".
    struct Case {
        const char* expression;
        bool caseInsensitive;
        QStringList expected;
    } cases[] = {
        {"r_datum >= '01.03.2024' and r_datum <= '31.03.2024'", false, {"R2", "r3"}},
        {"r_datum >= '01.03.2024' and r_datum <= '31.03.2024' and r_status = 'offen' ", false, {}},
        {"R_STATUS <> 'offen'", false, {"R2", "r3"}}, // a null text is the empty text
        {" R_STATUS <> 'offen' AND R_BETRAG > 100", false, {"R2"}},
        {"A_ID = 1 OR A_ID = 21", false, {"R1", "R4"}},
        {" A_ID = 12", false, {"R2"}},
        {"R_NUMMER = 'R*'", false, {"R1", "R2", "R4"}},
        {"R_NUMMER = 'R*'", true, {"R1", "R2", "r3", "R4"}},
        {"R_NUMMER <> 'R*'", false, {"r3"}},
        {"R_NUMMER = 'r3'", true, {"r3"}},
        {"not (R_BETRAG < 50) and R_BETRAG <= 120.5", false, {"R2", "r3"}},
        {"100 < R_BETRAG", false, {"R2"}},
        {"R_STATUS IS NULL", false, {"r3"}},
        {"R_BETRAG >= '99,99'", false, {"R2", "r3"}},
        {"(A_ID = 1 or A_ID = 2) and R_NUMMER = 'r3'", false, {"r3"}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh table, so no filter text or case option carries over from the
        // previous case.
        auto t = archive();
        t->setFilterText(QString::fromUtf8(c.expression));
        t->setFilterCaseInsensitive(c.caseInsensitive);
        t->setFiltered(true);
        QStringList got;
        // With filtering on, first/next/eof walk only the rows the expression accepts.
        for (t->first(); !t->eof(); t->next())
            got << t->text(QStringLiteral("R_NUMMER"));
        EXPECT_EQ(got, c.expected) << c.expression;
    }
}

// Every expression here must throw an Error naming a position, whether it is bad syntax, an
// unknown field, or a literal that does not fit the field's type.
TEST(FilterExpression, RefusesBadExpressionsWithPosition)
{
    const char* bad[] = {
        "R_DATUM >= '01.13.2024'", // not a date
        "FEHLT = 1",               // unknown field
        "R_STATUS = 'offen",       // open literal
        "R_STATUS 'offen'",        // no operator
        "A_ID = 1 AND",            // nothing after AND
        "(A_ID = 1",               // missing parenthesis
        "'a' = 'b'",               // no field at all
        "A_ID = 'x'",              // not a number
    };
    // One table serves all the bad expressions, so the final check also proves that none of them
    // left filter text behind.
    auto t = archive();
    for (const char* expression : bad) {
        try {
            t->setFilterText(QString::fromUtf8(expression));
            // This is reached only when setFilterText accepted the expression.
            ADD_FAILURE() << "accepted: " << expression;
        } catch (const Error& e) {
            // The position is recognised by the word "Stelle" in the message.
            EXPECT_TRUE(e.message().contains(QStringLiteral("Stelle"))) << qPrintable(e.message());
        }
    }
    // A refused expression leaves the table as it was.
    EXPECT_TRUE(t->filterText().isEmpty());
}

} // namespace
} // namespace norvex
