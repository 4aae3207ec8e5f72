#pragma once

#include "core/TableModel.h"

#include <QTableView>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QToolButton;

namespace norvex {

class Table;

// A grid over one in-memory table through the table model: the grid's
// current row is the table's current row, a click on a column title orders
// the table by that column, and a value the table refuses is shown to the
// user. The table may be exchanged (the details of another tariff).
class TDbGrid : public QTableView {
    Q_OBJECT

public:
    using Columns = std::vector<TTableModel::Column>;
    // Without columns the grid shows every field of its table (except
    // nested ones), in the table's order.
    explicit TDbGrid(const QString& objectName, Columns columns, QWidget* parent = nullptr);
    ~TDbGrid() override;

    // Shows `table` (null: nothing); the grid keeps no rows of its own.
    void SetTable(Table* table);
    Table* DataTable() const { return m_table; }
    TTableModel* Model() const { return m_model.get(); }
    void SetEditable(bool on);

    // After the table changed behind the grid: shows its rows again and
    // puts the grid's current row on the table's.
    void Refresh();
    // Commits resp. drops the value being typed into a cell.
    void Post();
    void Cancel();

    // The bookmarks of the selected rows.
    QList<quint64> SelectedBookmarks();

    // Posts a row typed into in place of a plain post (see TTableModel::setPostHook);
    // set before SetTable.
    TTableModel::PostHook PostHook;

    // How a refused value is shown; a message box unless replaced.
    std::function<void(const QString&)> ShowError;

Q_SIGNALS:
    // The table's current row changed (through the grid or Refresh).
    void CurrentRowChanged();

private:
    QWidget* openEditor() const;
    void followTable();

    Columns m_columns;
    Table* m_table = nullptr;
    std::unique_ptr<TTableModel> m_model;
    bool m_editable = false;
};

// The column set-up of a grid over a table model (TTableModel), after its
// table is bound. FindColumn: the column bound to the field (name case
// ignored), searched from the last column to the first; -1 when none, or
// when the grid shows no table model.
int FindColumn(const QTableView& grid, const QString& fieldName);
// When the column exists: a width above 0 shows it with the title, the
// title's alignment and the width; width 0 hides it. Widths are pixels of a
// small font (digits 5.5 pixels wide), widened for the grid's font, and
// never narrower than the title.
void SetupColumn(QTableView& grid, const QString& fieldName, const QString& title, int width,
                 Qt::Alignment alignment);
// When the column exists: title, alignment of title and cells, width; for
// a floating-point or currency field also the display and edit format, for
// a date-time field the edit format (when not empty) as display format.
void SetupNumColumn(QTableView& grid, const QString& fieldName, const QString& title, const QString& displayFormat,
                    const QString& editFormat, int width, Qt::Alignment alignment);

// The navigator of a grid: insert, delete, edit, post and cancel, as far as
// they are wanted. Insert adds an empty row and opens its first cell; cancel
// drops what is being typed and a just inserted row that is still empty.
class TDbNavigator : public QWidget {
    Q_OBJECT

public:
    enum Button { Insert = 1, Delete = 2, Edit = 4, Post = 8, Cancel = 16 };
    TDbNavigator(const QString& objectName, TDbGrid& grid, int buttons, QWidget* parent = nullptr);

    // Asked before a row is deleted; yes unless replaced.
    std::function<bool(const QString& question)> Confirm;

    void DoInsert();
    void DoDelete();
    void DoCancel();

private:
    QToolButton* button(const char* name, const QString& text, const QString& tip, void (TDbNavigator::*slot)());
    void doEdit();
    void doPost();

    TDbGrid& m_grid;
    quint64 m_inserted = 0; // the row Insert added, until it is left or posted
};

} // namespace norvex
