#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <functional>
#include <vector>

namespace norvex {

class Table;

// The item-model adapter over an in-memory table that every grid and list of
// the program shows. Rows are the table's view (filter and sort order of the
// table); columns are chosen fields. Reading never moves the table's current
// row, never filters and never sorts; only sort() (a click on a column title)
// changes the table's sort order, and setData() edits through the current
// row as a data-aware grid does. A field with a text handler (FieldText) is
// shown and edited through it.
//
// The table tells nobody about its changes: whoever changes it calls
// Refresh() (or the model is reset when the table's rows, order or filter
// differ from what the model last showed).
class TTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct Column {
        QString field; // the table's field
        QString title; // the column title; the field name when empty
        bool readOnly = false; // not editable even in an editable model
        Qt::Alignment align = Qt::AlignLeft;      // the cells
        Qt::Alignment titleAlign = Qt::AlignLeft; // the column title
    };

    // Shows every field of the table except nested ones.
    explicit TTableModel(Table& table, QObject* parent = nullptr);
    // Shows the given fields in the given order. Throws norvex::Error for a
    // field the table does not have.
    TTableModel(Table& table, std::vector<Column> columns, QObject* parent = nullptr);

    Table& table() const { return m_table; }
    const QString& fieldOf(int column) const;
    const Column& column(int column) const { return m_columns.at(size_t(column)); }
    // Changes a column's title and alignments (its field stays); the views
    // show it at once.
    void SetColumn(int column, const QString& title, Qt::Alignment titleAlign, Qt::Alignment align);

    // Editable models write through setData(); off by default.
    void setEditable(bool on) { m_editable = on; }
    // Posts the row a cell was typed into, in place of a plain post: a
    // window's rules before post. It may post, cancel or delete the row; a
    // norvex::Error it throws refuses the value.
    using PostHook = std::function<void(Table&)>;
    void setPostHook(PostHook hook) { m_postHook = std::move(hook); }

    // Resets the model when the table changed since the model last looked.
    // Returns true when it did.
    bool Refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Orders the table by the column's field (ascending; the table knows no
    // other direction). A field that cannot be sorted leaves the order as it
    // was.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

Q_SIGNALS:
    // A value typed into a cell was refused; the old value stays. The
    // message is for the user (the grid shows it).
    void inputRefused(const QString& message);

private:
    struct Signature {
        quint64 revision = 0;
        QString sort;
        QString filter;
        bool filtered = false;
        int rows = 0;
        bool operator==(const Signature&) const = default;
    };
    Signature signature() const;
    void remember();

    Table& m_table;
    std::vector<Column> m_columns;
    Signature m_seen;
    bool m_editable = false;
    PostHook m_postHook;
};

} // namespace norvex
