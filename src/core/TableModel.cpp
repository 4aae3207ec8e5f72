/*
 * A Qt table model shows a Table's view rows as grid rows and a chosen list of its fields as
 * columns. It reads rows by position through viewRow, so it never moves the table's current row
 * just to display it. The model remembers a signature of the table: its revision, sort order,
 * filter text, filter flag and view row count. rowCount reports the remembered count, and Refresh
 * resets the views only when the signature has changed. Code that changes the table outside the
 * model must call Refresh afterwards. Edits go through the table's edit and post cycle, or through
 * a post hook. A failed edit is cancelled and reported through inputRefused.
 */
#include "core/TableModel.h"

#include "core/Error.h"
#include "core/Table.h"

namespace norvex {

namespace {

// Default columns are every field except nested ones, in schema order. Their titles are left
// empty, and the constructor fills them with the field names.
std::vector<TTableModel::Column> allFields(const Table& table)
{
    std::vector<TTableModel::Column> columns;
    for (int i = 0; i < table.schema().count(); ++i) {
        const FieldDef& field = table.schema().field(i);
        if (field.type != FieldType::Nested)
            columns.push_back({field.name, {}});
    }
    return columns;
}

} // namespace

TTableModel::TTableModel(Table& table, QObject* parent)
    : TTableModel(table, allFields(table), parent)
{
}

// Throws Error for a column naming a field the table lacks. Calling remember() at the end makes
// the first rowCount match the table.
TTableModel::TTableModel(Table& table, std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent)
    , m_table(table)
    , m_columns(std::move(columns))
{
    for (Column& column : m_columns) {
        if (!m_table.hasField(column.field))
            throw Error(QStringLiteral("TTableModel Feld %1 nicht vorhanden.").arg(column.field));
        if (column.title.isEmpty())
            column.title = column.field;
    }
    remember();
}

const QString& TTableModel::fieldOf(int column) const
{
    return m_columns.at(size_t(column)).field;
}

void TTableModel::SetColumn(int column, const QString& title, Qt::Alignment titleAlign, Qt::Alignment align)
{
    // at() throws for a column outside the list. An empty title falls back to the field name.
    Column& c = m_columns.at(size_t(column));
    c.title = title.isEmpty() ? c.field : title;
    c.titleAlign = titleAlign;
    c.align = align;
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column));
}

TTableModel::Signature TTableModel::signature() const
{
    return {m_table.revision(), m_table.sortOrder(), m_table.filterText(), m_table.isFiltered(), m_table.rowCount()};
}

void TTableModel::remember()
{
    m_seen = signature();
}

bool TTableModel::Refresh()
{
    // With an unchanged signature the views keep their selection and scroll position.
    if (signature() == m_seen)
        return false;
    beginResetModel();
    remember();
    endResetModel();
    return true;
}

int TTableModel::rowCount(const QModelIndex& parent) const
{
    // What the model last showed, so that the count stays the one the views
    // were told until the next reset.
    return parent.isValid() ? 0 : m_seen.rows;
}

int TTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TTableModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant(int(m_columns[size_t(index.column())].align | Qt::AlignVCenter));
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    // The row of the view, read without moving the current row; a table
    // changed behind the model's back shows nothing where it has no row.
    const RecordRef row = m_table.viewRow(index.row());
    // The row is invalid past the end of the view, as when the table shrank before the next
    // Refresh.
    if (!row.isValid())
        return {};
    const QString& field = m_columns[size_t(index.column())].field;
    // The constructor checked that every column's field exists, so idx is not -1 here.
    const int idx = m_table.fieldIndex(field);
    // A column with a text handler (a date or amount typed in short forms) is
    // shown and edited as its text; others edit their value.
    if (role == Qt::DisplayRole || m_table.schema().field(idx).textHandler)
        return m_table.displayText(row, idx);
    return row.value(field);
}

QVariant TTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::TextAlignmentRole && orientation == Qt::Horizontal && section >= 0
        && section < int(m_columns.size()))
        return QVariant(int(m_columns[size_t(section)].titleAlign | Qt::AlignVCenter));
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < int(m_columns.size()) ? QVariant(m_columns[size_t(section)].title)
                                                                 : QVariant();
    // Vertical header numbers rows from 1.
    return section + 1;
}

Qt::ItemFlags TTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (m_editable && index.isValid() && index.column() < int(m_columns.size())
        && !m_columns[size_t(index.column())].readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The row check refuses an index left over from a view that is longer than the table's view
    // now.
    if (!(flags(index) & Qt::ItemIsEditable) || role != Qt::EditRole
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || index.row() >= m_table.rowCount())
        return false;
    // A row may move or leave the view when an ordered or filtered table
    // takes the new value: then the views start over.
    const bool mayMove = !m_table.sortOrder().isEmpty() || m_table.isFiltered();
    if (mayMove)
        beginResetModel();
    bool ok = true;
    QString refused;
    try {
        // Makes the edited row the table's current row, since edit, setValue and post act on the
        // current row.
        m_table.setRecNo(index.row());
        m_table.edit();
        const int idx = m_table.fieldIndex(m_columns[size_t(index.column())].field);
        if (m_table.schema().field(idx).textHandler)
            m_table.setFieldText(idx, value.toString());
        else
            m_table.setValue(idx, value);
        // A post hook, when set, is called instead of post().
        if (m_postHook)
            m_postHook(m_table);
        else
            m_table.post();
    } catch (const Error& e) {
        // Cancel only while still editing, so the table returns to Browse with the old value kept.
        if (m_table.state() != Table::State::Browse)
            m_table.cancel();
        ok = false;
        refused = e.message();
    }
    // Remembering also after a failure keeps the next Refresh from resetting again for what this
    // call already handled.
    remember();
    if (mayMove)
        endResetModel();
    else if (ok)
        Q_EMIT dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(columnCount() - 1));
    if (!ok)
        Q_EMIT inputRefused(refused);
    return ok;
}

void TTableModel::sort(int column, Qt::SortOrder order)
{
    (void)order;
    if (column < 0 || column >= int(m_columns.size()))
        return;
    beginResetModel();
    try {
        // A single field replaces any order of several fields.
        m_table.setSortOrder(m_columns[size_t(column)].field);
    } catch (const Error&) {
        // a field that cannot be sorted: the order stays
    }
    remember();
    endResetModel();
}

} // namespace norvex
