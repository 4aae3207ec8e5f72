/*
 * Checks that TDisplayFormat turns numbers and date-times into text by a pattern, and that as a
 * field's text handler it both formats the shown text and parses typed text back into the value.
 * The first two tests call the static formatters directly. The third goes through a Table: it sets
 * text, posts it, then reads the value and the display text.
 */
#include "core/DisplayFormat.h"

#include "core/Error.h"
#include "core/Table.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

namespace norvex {
namespace {

TEST(DisplayFormatTest, FormatFloatFollowsThePattern)
{
    // Expected texts use a comma as decimal mark and a dot for grouping. A "#" before the point
    // drops a zero integer part, so 0.5 gives ",50", while "0" keeps it. "#.##" drops trailing
    // zeros, so 2 gives "2". The pattern "0" rounds 2.5 up to "3". With a ";" section, the
    // positive 7 takes the first part.
    const struct {
        const char* pattern;
        double value;
        const char* text;
    } faelle[] = {
        {"#.00", 1234.5, "1234,50"}, {"#.00", 0.5, ",50"},      {"#.00", 0, ",00"},
        {"#.00", 12.345678, "12,35"},   {"#.00", -3.1, "-3,10"},   {"0.00", 0.5, "0,50"},
        {"#,##0.00", 1234567.891, "1.234.567,89"},              {"#.##", 2.5, "2,5"},
        {"#.##", 2, "2"},            {"0", 2.5, "3"},           {"#.00;(#.00)", 7, "7,00"},
    };
    for (const auto& f : faelle)
        EXPECT_EQ(TDisplayFormat::FormatFloat(QLatin1String(f.pattern), f.value), QLatin1String(f.text))
            << f.pattern << " " << f.value;
}

TEST(DisplayFormatTest, FormatDateTimeReadsMinutesAfterTheHour)
{
    // Minutes and month share "mm": "nn" always gives minutes. "mm" gives minutes right after
    // "hh:", so "hh:mm" yields 09:07, and the month elsewhere, so "dd.mm." yields 05.03.
    const DateTimeValue v = dates::fromDateTime(QDate(2024, 3, 5), QTime(9, 7, 4));
    EXPECT_EQ(TDisplayFormat::FormatDateTime(QStringLiteral("dd.mm.yyyy"), v), QStringLiteral("05.03.2024"));
    EXPECT_EQ(TDisplayFormat::FormatDateTime(QStringLiteral("dd.mm.yy hh:nn:ss"), v), QStringLiteral("05.03.24 09:07:04"));
    EXPECT_EQ(TDisplayFormat::FormatDateTime(QStringLiteral("hh:mm dd.mm."), v), QStringLiteral("09:07 05.03."));
}

TEST(DisplayFormatTest, IsTheTextOfTheFieldForEveryViewAndReadsTypedText)
{
    auto schema = std::make_shared<TableSchema>();
    FieldDef betrag;
    betrag.name = QStringLiteral("BETRAG");
    betrag.type = FieldType::Money;
    // The handler gets the same pattern for both of its texts, so the expected display text is the
    // same whichever one is used.
    betrag.textHandler = std::make_shared<TDisplayFormat>(QStringLiteral("#.00"), QStringLiteral("#.00"));
    const int field = schema->addField(betrag);
    Table t(schema);
    t.append();
    // Typed text uses a dot for grouping and a comma as decimal mark, giving 1234.5. The display
    // shows no grouping because "#.00" has no ",".
    t.setFieldText(field, QStringLiteral("1.234,5"));
    t.post();
    EXPECT_DOUBLE_EQ(t.asFloat(QStringLiteral("BETRAG")), 1234.5);
    EXPECT_EQ(t.displayText(t.current(), field), QStringLiteral("1234,50"));
    t.edit();
    // Text that is not a number throws Error instead of being stored.
    EXPECT_THROW(t.setFieldText(field, QStringLiteral("zwölf")), Error);
    // Empty text clears the field, and a cleared field displays as empty text, not as ",00" the
    // way a zero would.
    t.setFieldText(field, QString());
    t.post();
    EXPECT_EQ(t.displayText(t.current(), field), QString());
}

} // namespace
} // namespace norvex
