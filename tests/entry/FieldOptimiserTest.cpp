/*
 * Tests the field optimisers that are attached to schema columns. A date optimiser and a currency
 * optimiser turn typed text into stored values, and stored values back into shown text. The
 * fixture attaches both to the schema the table shares and gives the table one posted row. Its
 * type helper edits, sets the text and posts, so a refusal is thrown before anything is posted.
 * The cases cover accepted and refused currency input, the shown formats, dates that keep their
 * time of day, nested fields, reattaching, and a Qt model and widget mapper that go through the
 * same optimisers.
 */
#include "core/Table.h"
#include "core/TableModel.h"
#include "entry/FieldOptimiser.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDataWidgetMapper>
#include <QLineEdit>
#include <QSignalSpy>

namespace norvex {
namespace {

using testing::errorOf;

// The tail of every currency refusal: the full message is the input in double quotes followed by
// this text, with a carriage return before the examples.
const std::string kCurrencyMessage = " ist kein gültiger Ausdruck für die Währung.\rBeispiele: €10.15 10EUR 123ct 10,34 eur";

// A table with a date column and a cents column, and a nested table whose
// rows hold a date too (as cases hold the birth date below an invoice).
std::shared_ptr<TableSchema> schema()
{
    // The last test attaches to Geb through the outer schema s, so attaching reaches this nested
    // schema through the AbrFall field.
    auto inner = std::make_shared<TableSchema>();
    inner->addField({QStringLiteral("Geb"), FieldType::DateTime});
    auto s = std::make_shared<TableSchema>();
    s->addField({QStringLiteral("RechDatum"), FieldType::DateTime});
    s->addField({QStringLiteral("EPreis"), FieldType::Integer});
    FieldDef nested{QStringLiteral("AbrFall"), FieldType::Nested};
    nested.nested = inner;
    s->addField(std::move(nested));
    return s;
}

class FieldOptimiserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The optimisers are attached to the schema, not the table, and t shares s, so every table
        // built on s uses them.
        TFieldOptimiser::Attach(*s, QStringLiteral("RechDatum"), std::make_shared<TDatumFieldOptimiser>());
        TFieldOptimiser::Attach(*s, QStringLiteral("EPreis"), std::make_shared<TWaehrungFieldOptimiser>());
        // One posted row gives current(), value() and displayText() a row to work on. It starts
        // with every field null.
        t.append();
        t.post();
    }
    // Types `text` into the field as an edit bound to it would.
    void type(const char* field, const QString& text)
    {
        // edit() must come first, because setFieldText runs the optimiser's parse and throws on
        // refused text.
        t.edit();
        try {
            t.setFieldText(t.fieldIndex(QString::fromLatin1(field)), text);
        } catch (...) {
            // Cancelling on a throw leaves the table out of edit state with the old value. The
            // refusal tests rely on this when they expect 1200 to survive.
            t.cancel();
            throw;
        }
        t.post();
    }
    QString shown(const char* field) const { return t.displayText(t.current(), t.fieldIndex(QString::fromLatin1(field))); }

    // s must be declared before t, because members are built in order and t{s} needs the finished
    // schema.
    std::shared_ptr<TableSchema> s = schema();
    Table t{s};
};

TEST_F(FieldOptimiserTest, CurrencyInputsAndTheirCents)
{
    const struct {
        const char* input;
        qint64 cents;
    } cases[] = {
        {"€10.15", 1015}, {"10EUR", 1000}, {"123ct", 123}, {"10,34 eur", 1034}, {"2.345,67", 234567},
        {"10,5", 1050}, {"-5,20", -520}, {"-0,50", -50}, {"  7 € ", 700}, {"5 Cent", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        type("EPreis", QString::fromUtf8(c.input));
        EXPECT_EQ(t.value(QStringLiteral("EPreis")), QVariant(c.cents));
    }
    // Blank input stores null, not zero cents.
    type("EPreis", QStringLiteral("  "));
    EXPECT_TRUE(t.isNull(QStringLiteral("EPreis")));
}

TEST_F(FieldOptimiserTest, RefusedCurrencyKeepsTheOldValue)
{
    type("EPreis", QStringLiteral("12,00"));
    // Each input here throws the currency message and leaves the 1200 cents stored from "12,00".
    for (const char* input : {"10,123", "1,234.56", "zehn", "10,x", "€", ",50", "99999999999", "1,2,3", "1.234"}) {
        SCOPED_TRACE(input);
        EXPECT_EQ(errorOf([&] { type("EPreis", QString::fromUtf8(input)); }),
                  "\"" + std::string(input) + "\"" + kCurrencyMessage);
        EXPECT_EQ(t.value(QStringLiteral("EPreis")), QVariant(qint64(1200)));
    }
}

TEST_F(FieldOptimiserTest, CurrencyShowsTheSymbolAndGermanSeparators)
{
    type("EPreis", QStringLiteral("2.345,67"));
    // The shown text has the euro sign, a space, German grouping and decimal comma, and a trailing
    // space. For example, -5ct is -5 cents and is shown as "€ -0,05 ".
    EXPECT_EQ(shown("EPreis"), QStringLiteral("€ 2.345,67 "));
    type("EPreis", QStringLiteral("-5ct"));
    EXPECT_EQ(shown("EPreis"), QStringLiteral("€ -0,05 "));
    type("EPreis", QString());
    EXPECT_EQ(shown("EPreis"), QString());
}

TEST_F(FieldOptimiserTest, DateShowsTheDayAndKeepsTheTimeOfDay)
{
    EXPECT_EQ(shown("RechDatum"), QString()); // null
    // A two-digit year is read as 2008, and the stored value is midnight of that day.
    type("RechDatum", QStringLiteral("1.2.08"));
    EXPECT_EQ(shown("RechDatum"), QStringLiteral("01.02.2008"));
    EXPECT_EQ(t.asDateTime(QStringLiteral("RechDatum")), dates::fromDate(QDate(2008, 2, 1)));

    t.edit();
    t.setValue(QStringLiteral("RechDatum"), dates::fromDateTime(QDate(2008, 2, 1), QTime(18, 0)));
    t.post();
    EXPECT_EQ(shown("RechDatum"), QStringLiteral("01.02.2008"));
    // Typing only a date keeps the 18:00 time of day that was stored before.
    type("RechDatum", QStringLiteral("03052008"));
    EXPECT_EQ(t.asDateTime(QStringLiteral("RechDatum")), dates::fromDateTime(QDate(2008, 5, 3), QTime(18, 0)));

    // 31 February is refused, and the date and time stored before stay unchanged.
    EXPECT_EQ(errorOf([&] { type("RechDatum", QStringLiteral("31.2.2008")); }),
              "\"31.2.2008\" kann nicht in ein Datum konvertiert werden.");
    EXPECT_EQ(t.asDateTime(QStringLiteral("RechDatum")), dates::fromDateTime(QDate(2008, 5, 3), QTime(18, 0)));

    // An emptied date stores 0.0 rather than null, yet it is shown empty like a null.
    type("RechDatum", QString()); // emptied: not filled
    EXPECT_EQ(t.value(QStringLiteral("RechDatum")), QVariant(0.0));
    EXPECT_EQ(shown("RechDatum"), QString());
}

TEST_F(FieldOptimiserTest, NestedFieldsAndReattaching)
{
    Table* cases = t.nested(QStringLiteral("AbrFall"));
    // Attaching to a field name the schema lacks throws Error.
    EXPECT_THROW(TFieldOptimiser::Attach(*s, QStringLiteral("Fehlt"), std::make_shared<TDatumFieldOptimiser>()), Error);
    TFieldOptimiser::Attach(*s, QStringLiteral("Geb"), std::make_shared<TDatumFieldOptimiser>());
    cases->append();
    cases->setFieldText(cases->fieldIndex(QStringLiteral("Geb")), QStringLiteral("24.12.1950"));
    cases->post();
    const int geb = cases->fieldIndex(QStringLiteral("Geb"));
    EXPECT_EQ(cases->displayText(cases->current(), geb), QStringLiteral("24.12.1950"));

    // Attaching again replaces: the new optimiser alone is in effect.
    TFieldOptimiser::Attach(*s, QStringLiteral("Geb"), std::make_shared<TWaehrungFieldOptimiser>());
    // With the currency optimiser, the stored date is shown as an amount, so only its "€ " prefix
    // is checked.
    EXPECT_EQ(cases->displayText(cases->current(), geb).left(2), QStringLiteral("€ "));
    TFieldOptimiser::Attach(*s, QStringLiteral("Geb"), std::make_shared<TDatumFieldOptimiser>());
    EXPECT_EQ(cases->displayText(cases->current(), geb), QStringLiteral("24.12.1950"));
    // The text the billing code reads is not the optimiser's.
    EXPECT_EQ(cases->text(QStringLiteral("Geb")), QStringLiteral("24.12.1950"));
}

// A grid cell and an edit bound to the columns show and take text through
// the optimisers; a refused input is reported and changes nothing.
TEST_F(FieldOptimiserTest, BoundGridCellAndEdit)
{
    int argc = 1;
    char name[] = "norvex_entry_tests";
    char* argv[] = {name, nullptr};
    // QApplication keeps a reference to argc, so argc must outlive app. Widgets such as QLineEdit
    // need an application object to exist.
    QApplication app(argc, argv);

    type("EPreis", QStringLiteral("2.345,67"));
    type("RechDatum", QStringLiteral("1.2.08"));
    // Column 0 is RechDatum and column 1 is EPreis, which matches the indexes taken below.
    TTableModel model(t, {{QStringLiteral("RechDatum"), {}}, {QStringLiteral("EPreis"), {}}});
    model.setEditable(true);
    const QModelIndex date = model.index(0, 0);
    const QModelIndex price = model.index(0, 1);
    EXPECT_EQ(model.data(price), QVariant(QStringLiteral("€ 2.345,67 ")));
    EXPECT_EQ(model.data(date, Qt::EditRole), QVariant(QStringLiteral("01.02.2008")));

    // Every input the optimiser refuses through the model emits inputRefused once, with the
    // refusal message as its first argument.
    QSignalSpy refused(&model, &TTableModel::inputRefused);
    EXPECT_TRUE(model.setData(price, QStringLiteral("10,34 eur")));
    EXPECT_EQ(t.value(QStringLiteral("EPreis")), QVariant(qint64(1034)));
    // A refused input makes setData return false and leaves the 1034 cents stored.
    EXPECT_FALSE(model.setData(price, QStringLiteral("10,123")));
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.at(0).at(0).toString(),
              QStringLiteral("\"10,123\"") + QString::fromStdString(kCurrencyMessage));
    EXPECT_EQ(t.value(QStringLiteral("EPreis")), QVariant(qint64(1034)));

    QLineEdit edit;
    QDataWidgetMapper mapper;
    mapper.setModel(&model);
    mapper.addMapping(&edit, 0);
    mapper.toFirst();
    EXPECT_EQ(edit.text(), QStringLiteral("01.02.2008"));
    // "0305" holds day and month only, so the year is taken as the current year.
    edit.setText(QStringLiteral("0305"));
    mapper.submit();
    EXPECT_EQ(dates::toDate(t.asDateTime(QStringLiteral("RechDatum"))), QDate(QDate::currentDate().year(), 5, 3));
    // A refusal through the mapper reaches the model's setData too: it emits the second signal and
    // keeps 3 May.
    edit.setText(QStringLiteral("31.2.2008"));
    mapper.submit();
    EXPECT_EQ(refused.count(), 2);
    EXPECT_EQ(dates::toDate(t.asDateTime(QStringLiteral("RechDatum"))), QDate(QDate::currentDate().year(), 5, 3));
}

} // namespace
} // namespace norvex
