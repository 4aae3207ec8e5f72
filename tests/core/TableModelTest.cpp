// The item model over the in-memory table: Qt's own model checker while the
// table is filtered, sorted, edited and grown, and the promise that a view
// reading the table never moves its current row nor changes its order.

#include "core/Error.h"
#include "core/Table.h"
#include "core/TableModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace norvex {
namespace {

std::shared_ptr<TableSchema> schema()
{
    auto s = std::make_shared<TableSchema>();
    s->addField({QStringLiteral("R_NUMMER"), FieldType::String, 20});
    s->addField({QStringLiteral("R_BETRAG"), FieldType::Money});
    s->addField({QStringLiteral("R_DATUM"), FieldType::Date});
    FieldDef nested{QStringLiteral("R_POS"), FieldType::Nested};
    nested.nested = std::make_shared<TableSchema>();
    nested.nested->addField({QStringLiteral("P_TEXT"), FieldType::String, 10});
    s->addField(nested);
    return s;
}

void add(Table& t, const QString& nummer, double betrag, DateTimeValue datum)
{
    t.append();
    t.setValue(QStringLiteral("R_NUMMER"), nummer);
    t.setValue(QStringLiteral("R_BETRAG"), betrag);
    t.setValue(QStringLiteral("R_DATUM"), datum);
    t.post();
}

class TableModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        add(m_table, QStringLiteral("R3"), 30.5, 45000);
        add(m_table, QStringLiteral("R1"), 10, 45002);
        add(m_table, QStringLiteral("R2"), 20.25, 45001);
        m_table.first();
    }

    QStringList column(const TTableModel& model, int c)
    {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.data(model.index(r, c)).toString();
        return out;
    }

    Table m_table{schema()};
};

TEST_F(TableModelTest, PassesQtsModelCheckerWhileTheTableChanges)
{
    TTableModel model(m_table);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    model.sort(1);
    m_table.setFilterText(QStringLiteral("R_BETRAG > 15"));
    m_table.setFiltered(true);
    EXPECT_TRUE(model.Refresh());
    EXPECT_EQ(model.rowCount(), 2);
    model.setEditable(true);
    EXPECT_TRUE(model.setData(model.index(0, 1), 5.0)); // leaves the filtered view
    EXPECT_EQ(model.rowCount(), 1);
    m_table.setFiltered(false);
    add(m_table, QStringLiteral("R4"), 1, 45003);
    EXPECT_TRUE(model.Refresh());
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_FALSE(model.Refresh()); // nothing changed since
}

TEST_F(TableModelTest, ShowsTheViewInItsOrderWithGermanTextsAndTitles)
{
    TTableModel model(m_table, {{QStringLiteral("R_NUMMER"), QStringLiteral("Rechnung Nr.")},
                                {QStringLiteral("R_BETRAG"), {}},
                                {QStringLiteral("R_DATUM"), QStringLiteral("Datum")}});
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(TTableModel(m_table).columnCount(), 3); // no column for the nested field
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Rechnung Nr."));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("R_BETRAG"));
    EXPECT_EQ(column(model, 0), (QStringList{"R3", "R1", "R2"})); // physical order
    EXPECT_EQ(column(model, 1), (QStringList{"30,5", "10", "20,25"}));
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("15.03.2023"));
    EXPECT_EQ(model.data(model.index(1, 1), Qt::EditRole).toDouble(), 10.0);

    EXPECT_THROW(TTableModel(m_table, {{QStringLiteral("R_GIBTESNICHT"), {}}}), Error);
}

// Reading every cell, as a view does on every paint, leaves the current row,
// the order and the filter of the table alone: the billing code walks the
// same tables with their current row.
TEST_F(TableModelTest, ReadingNeverMovesTheCurrentRowNorChangesTheOrder)
{
    TTableModel model(m_table);
    m_table.setSortOrder(QStringLiteral("R_DATUM"));
    model.Refresh();
    ASSERT_TRUE(m_table.locate(QStringLiteral("R_NUMMER"), {QStringLiteral("R2")}));
    const int current = m_table.recNo();
    QStringList walked;
    for (m_table.first(); !m_table.eof(); m_table.next()) {
        walked << m_table.text(QStringLiteral("R_NUMMER"));
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                (void)model.data(model.index(r, c));
    }
    EXPECT_EQ(walked, (QStringList{"R3", "R2", "R1"}));
    m_table.setRecNo(current);
    (void)column(model, 0);
    EXPECT_EQ(m_table.text(QStringLiteral("R_NUMMER")), QStringLiteral("R2"));
    EXPECT_EQ(m_table.sortOrder(), QStringLiteral("R_DATUM"));
    EXPECT_FALSE(m_table.isFiltered());
}

// A click on a column title orders the table by that column's field; a table
// that cannot be ordered (a closed one) keeps its order.
TEST_F(TableModelTest, SortingByAColumnTitleOrdersTheTableByItsField)
{
    TTableModel model(m_table);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.sort(2, Qt::AscendingOrder);
    EXPECT_EQ(m_table.sortOrder(), QStringLiteral("R_DATUM"));
    EXPECT_EQ(column(model, 0), (QStringList{"R3", "R2", "R1"}));
    model.sort(0, Qt::DescendingOrder); // the table knows only ascending
    EXPECT_EQ(column(model, 0), (QStringList{"R1", "R2", "R3"}));
    EXPECT_EQ(resets.count(), 2);

    m_table.close();
    model.sort(1);
    EXPECT_EQ(m_table.sortOrder(), QStringLiteral("R_NUMMER"));
}

TEST_F(TableModelTest, EditsGoThroughTheRowAndRefusedValuesLeaveTheTableBrowsing)
{
    TTableModel model(m_table);
    EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("X")));
    model.setEditable(true);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.setData(model.index(1, 0), QStringLiteral("R9")));
    EXPECT_EQ(m_table.text(QStringLiteral("R_NUMMER")), QStringLiteral("R9")); // the edited row is current
    EXPECT_EQ(changed.count(), 1);

    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("kein Betrag")));
    EXPECT_EQ(m_table.state(), Table::State::Browse);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("30,5"));
}

// A read-only column refuses edits in an editable model; the post hook
// replaces the plain post and may refuse the value.
TEST_F(TableModelTest, ReadOnlyColumnsAndThePostHook)
{
    TTableModel model(m_table, {{QStringLiteral("R_NUMMER"), {}, true}, {QStringLiteral("R_BETRAG"), {}}});
    model.setEditable(true);
    EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("R9")));
    EXPECT_TRUE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsEditable));

    QStringList posted;
    model.setPostHook([&posted](Table& t) {
        posted << t.text(QStringLiteral("R_NUMMER"));
        if (t.asFloat(QStringLiteral("R_BETRAG")) < 0)
            throw Error(QStringLiteral("negativ"));
        t.setValue(QStringLiteral("R_BETRAG"), t.asFloat(QStringLiteral("R_BETRAG")) * 2);
        t.post();
    });
    QSignalSpy refused(&model, &TTableModel::inputRefused);
    EXPECT_TRUE(model.setData(model.index(0, 1), QStringLiteral("4")));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("8"));
    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("-1")));
    EXPECT_EQ(m_table.state(), Table::State::Browse);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("8"));
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused[0][0].toString(), QStringLiteral("negativ"));
    EXPECT_EQ(posted, QStringList({"R3", "R3"}));
}

// Rows removed behind the model's back are not read until the next Refresh.
TEST_F(TableModelTest, ATableShrunkBehindTheModelShowsNothingWhereRowsAreGone)
{
    TTableModel model(m_table);
    m_table.last();
    m_table.remove();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_FALSE(model.data(model.index(2, 0)).isValid());
    EXPECT_TRUE(model.Refresh());
    EXPECT_EQ(model.rowCount(), 2);
}

} // namespace
} // namespace norvex
