/*
 * TDbGrid shows a Table in a QTableView through a TTableModel it owns, and keeps the view's
 * current row and the table's record number in step in both directions. A row change in the view
 * moves the table's record, but only while the table is in Browse state. followTable moves the
 * view back onto the table's record after SetTable, Refresh or a sort. Post and Cancel commit or
 * drop an open cell editor, and values the model refuses reach ShowError. FindColumn, SetupColumn
 * and SetupNumColumn adjust the titles, widths, alignments and field formats of a grid whose model
 * is a TTableModel. TDbNavigator drives a TDbGrid through buttons and remembers the bookmark of a
 * row it inserted, so that Cancel can remove that row while it is still empty.
 */
#include "entry/ui/DbGrid.h"

#include "core/DisplayFormat.h"
#include "core/Error.h"
#include "core/Table.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QToolButton>

namespace norvex {

TDbGrid::TDbGrid(const QString& objectName, Columns columns, QWidget* parent)
    : QTableView(parent)
    , m_columns(std::move(columns))
{
    setObjectName(objectName);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(true);
    // Rows are four pixels taller than the header's minimum section size.
    verticalHeader()->setDefaultSectionSize(verticalHeader()->minimumSectionSize() + 4);
    // A click on a title orders the table; the table knows one direction.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (!m_model)
            return;
        // An open cell editor is committed before sorting, so the typed value is stored in its own
        // record before the rows change order.
        Post();
        m_model->sort(section);
        // After sorting, the table's current record usually sits at another row, so the view's
        // selection is moved onto it.
        followTable();
    });
    // This is the default; callers may replace it, and a null ShowError silences refused input.
    ShowError = [this](const QString& text) { QMessageBox::critical(this, windowTitle(), text); };
}

TDbGrid::~TDbGrid() = default;

void TDbGrid::SetTable(Table* table)
{
    // The old model is kept alive in this local until setModel has switched the view to the new
    // one, and it is destroyed when the function returns.
    std::unique_ptr<TTableModel> old = std::move(m_model);
    m_table = table;
    if (table) {
        // An empty column list gives a model over the table's own fields.
        m_model = m_columns.empty() ? std::make_unique<TTableModel>(*table)
                                    : std::make_unique<TTableModel>(*table, m_columns);
        m_model->setEditable(m_editable);
        // PostHook is only copied into the model here, so a hook assigned after SetTable has no
        // effect until the next SetTable.
        if (PostHook)
            m_model->setPostHook(PostHook);
        connect(m_model.get(), &TTableModel::inputRefused, this, [this](const QString& text) {
            if (ShowError)
                ShowError(text);
        });
    }
    // The view makes a selection model per model and leaves the old one.
    QItemSelectionModel* oldSelection = selectionModel();
    // With a null table m_model is null, and the view shows nothing.
    setModel(m_model.get());
    // setModel created a fresh selection model, so the previous one is deleted by hand.
    delete oldSelection;
    // When there is no model there is no selection model to connect to.
    if (selectionModel()) {
        connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& current) {
                    // The table follows a view row change only in Browse state and only when the
                    // row differs. The equality check also keeps followTable's own setCurrentIndex
                    // from emitting a second time.
                    if (m_table && current.isValid() && m_table->state() == Table::State::Browse
                        && m_table->recNo() != current.row()) {
                        m_table->setRecNo(current.row());
                        Q_EMIT CurrentRowChanged();
                    }
                });
    }
    followTable();
}

void TDbGrid::SetEditable(bool on)
{
    m_editable = on;
    if (m_model)
        m_model->setEditable(on);
    // In editable mode a cell editor opens on double click, on the platform edit key or on any
    // typed key.
    setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed
                       : QAbstractItemView::NoEditTriggers);
}

void TDbGrid::followTable()
{
    // A recNo of -1 (no record) or one beyond the model's rows leaves the selection unchanged, but
    // the signal below is still emitted.
    if (m_model && m_table && m_table->recNo() >= 0 && m_table->recNo() < m_model->rowCount()) {
        // The current column is kept. An invalid current index reports column -1, which qMax turns
        // into column 0.
        const QModelIndex index = m_model->index(m_table->recNo(), qMax(0, currentIndex().column()));
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    Q_EMIT CurrentRowChanged();
}

void TDbGrid::Refresh()
{
    if (m_model)
        m_model->Refresh();
    followTable();
}

QWidget* TDbGrid::openEditor() const
{
    // A cell is edited at the current index; the view files its editor
    // under that index.
    if (state() != QAbstractItemView::EditingState)
        return nullptr;
    return indexWidget(currentIndex());
}

void TDbGrid::Post()
{
    if (QWidget* editor = openEditor()) {
        // commitData hands the editor's text to the delegate, which writes it into the model and
        // may raise inputRefused.
        commitData(editor);
        // A value that moves its row resets the model, which already took
        // the editor away.
        if (openEditor() == editor)
            closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TDbGrid::Cancel()
{
    // RevertModelCache drops the typed text without writing it to the model.
    if (QWidget* editor = openEditor())
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

QList<quint64> TDbGrid::SelectedBookmarks()
{
    QList<quint64> marks;
    if (!m_table || !selectionModel())
        return marks;
    // A value still being typed is committed first, so the bookmarks belong to stored rows.
    Post();
    // setRecNo below moves the table's current record once per selected row, so the starting
    // record is remembered and restored afterwards.
    const quint64 current = m_table->bookmark();
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        // A row the table cannot move to is left out of the result.
        if (m_table->setRecNo(index.row()))
            marks << m_table->bookmark();
    }
    m_table->gotoBookmark(current);
    return marks;
}

// ---------------------------------------------------------------- column set-up

namespace {

TTableModel* tableModel(const QTableView& grid)
{
    // Null when the grid has no model or when its model is not a TTableModel.
    return qobject_cast<TTableModel*>(grid.model());
}

// Column widths are given for a small font whose digits are 5.5 pixels
// wide; the grid's font is usually wider. A column is at least as wide as
// its title.
void setWidth(QTableView& grid, int column, int width, const QString& title)
{
    const QFontMetrics fm = grid.horizontalHeader()->fontMetrics();
    // For example, a digit 8 pixels wide gives a scale of 8 / 5.5 ≈ 1.45, so a width of 100
    // becomes 146 pixels. Fonts narrower than 5.5 pixels keep a scale of 1.
    const double scale = qMax(1.0, fm.horizontalAdvance(QLatin1Char('0')) / 5.5);
    // Styles may draw the titles bold.
    QFont bold = grid.horizontalHeader()->font();
    bold.setBold(true);
    // The title is measured in bold and padded by two average character widths.
    const int titleWidth = QFontMetrics(bold).horizontalAdvance(title) + 2 * fm.averageCharWidth();
    grid.setColumnWidth(column, qMax(int(width * scale + 0.5), titleWidth));
}

} // namespace

int FindColumn(const QTableView& grid, const QString& fieldName)
{
    const TTableModel* model = tableModel(grid);
    if (!model)
        return -1;
    // The search runs from the last column down, so when two columns show the same field the later
    // one is found.
    for (int c = model->columnCount() - 1; c >= 0; --c) {
        if (model->fieldOf(c).compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

void SetupColumn(QTableView& grid, const QString& fieldName, const QString& title, int width,
                 Qt::Alignment alignment)
{
    const int c = FindColumn(grid, fieldName);
    if (c < 0)
        return;
    TTableModel* model = tableModel(grid);
    // A width of 0 or less only hides the column and leaves its title and alignments untouched.
    if (width <= 0) {
        grid.setColumnHidden(c, true);
        return;
    }
    // The title's alignment is set, and the column keeps its current cell alignment.
    model->SetColumn(c, title, alignment, model->column(c).align);
    grid.setColumnHidden(c, false);
    setWidth(grid, c, width, title);
}

void SetupNumColumn(QTableView& grid, const QString& fieldName, const QString& title, const QString& displayFormat,
                    const QString& editFormat, int width, Qt::Alignment alignment)
{
    const int c = FindColumn(grid, fieldName);
    if (c < 0)
        return;
    TTableModel* model = tableModel(grid);
    // Unlike SetupColumn, this gives the title and the cells the same alignment.
    model->SetColumn(c, title, alignment, alignment);
    setWidth(grid, c, width, title);
    // The format belongs to the field: every grid and report of the table
    // shows its text.
    Table& table = model->table();
    // The field definition is changed in the schema shared by the table, not in this grid's model.
    FieldDef& field = table.sharedSchema()->field(table.fieldIndex(fieldName));
    switch (field.type) {
    case FieldType::Float:
    case FieldType::Money:
    case FieldType::Fixed:
        // Number fields get both formats. Date and time fields take a non-empty edit format for
        // both display and edit. Every other type keeps its text handler.
        field.textHandler = std::make_shared<TDisplayFormat>(displayFormat, editFormat);
        break;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        if (!editFormat.isEmpty())
            field.textHandler = std::make_shared<TDisplayFormat>(editFormat, editFormat);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- navigator

TDbNavigator::TDbNavigator(const QString& objectName, TDbGrid& grid, int buttons, QWidget* parent)
    : QWidget(parent)
    , m_grid(grid)
{
    // `buttons` is a bit mask of Button values. For example, Insert | Post (9) gives only the +
    // and ✓ buttons, always in the order of the table below.
    setObjectName(objectName);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const struct {
        Button which;
        const char* name;
        const char* text;
        const char* tip;
        void (TDbNavigator::*slot)();
    } all[] = {
        {Insert, "btnInsert", "+", "Datensatz einfügen", &TDbNavigator::DoInsert},
        {Delete, "btnDelete", "−", "Datensatz löschen", &TDbNavigator::DoDelete},
        {Edit, "btnEdit", "▲", "Datensatz bearbeiten", &TDbNavigator::doEdit},
        {Post, "btnPost", "✓", "Daten speichern", &TDbNavigator::doPost},
        {Cancel, "btnCancel", "✕", "Bearbeitung abbrechen", &TDbNavigator::DoCancel},
    };
    for (const auto& b : all) {
        if (buttons & b.which)
            layout->addWidget(button(b.name, QString::fromUtf8(b.text), QString::fromUtf8(b.tip), b.slot));
    }
    layout->addStretch(1);
    // Without this default, or with a null Confirm, DoDelete deletes without asking.
    Confirm = [this](const QString& question) {
        return QMessageBox::question(this, QStringLiteral("Bestätigung"), question, QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes;
    };
    // Once the current row moves off the row Insert added, that row is no longer a candidate for
    // removal by DoCancel.
    connect(&m_grid, &TDbGrid::CurrentRowChanged, this, [this] {
        if (m_inserted && m_grid.DataTable() && m_grid.DataTable()->bookmark() != m_inserted)
            m_inserted = 0;
    });
}

QToolButton* TDbNavigator::button(const char* name, const QString& text, const QString& tip,
                                  void (TDbNavigator::*slot)())
{
    // The button is created without a parent; the layout's addWidget in the constructor gives it
    // one.
    auto* b = new QToolButton;
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(tip);
    b->setFixedSize(28, 24);
    connect(b, &QToolButton::clicked, this, slot);
    return b;
}

void TDbNavigator::DoInsert()
{
    Table* t = m_grid.DataTable();
    if (!t)
        return;
    // A pending cell value is committed before the new record is appended and posted at once as an
    // empty row.
    m_grid.Post();
    t->append();
    t->post();
    // Refresh shows the new row and selects it, because the table's current record is the appended
    // one.
    m_grid.Refresh();
    // The inserted row's bookmark is remembered only after Refresh, whose CurrentRowChanged would
    // otherwise clear it again at once.
    m_inserted = t->bookmark();
    // The first cell is opened only when the grid has edit triggers, which SetEditable sets.
    if (m_grid.editTriggers() != QAbstractItemView::NoEditTriggers)
        m_grid.edit(m_grid.currentIndex().siblingAtColumn(0));
}

void TDbNavigator::DoDelete()
{
    Table* t = m_grid.DataTable();
    if (!t || t->isEmpty() || t->recNo() < 0)
        return;
    // Typed text is dropped before the question is asked, so nothing is committed into a row that
    // is about to go.
    m_grid.Cancel();
    if (Confirm && !Confirm(QStringLiteral("Datensatz löschen?")))
        return;
    try {
        t->remove();
    } catch (const Error& e) {
        // A refused delete is reported, and the grid is still refreshed and the insert mark
        // cleared.
        if (m_grid.ShowError)
            m_grid.ShowError(e.message());
    }
    m_inserted = 0;
    m_grid.Refresh();
}

void TDbNavigator::doEdit()
{
    if (m_grid.currentIndex().isValid())
        m_grid.edit(m_grid.currentIndex());
}

void TDbNavigator::doPost()
{
    m_grid.Post();
    // After an explicit post the inserted row counts as kept, even if it is empty.
    m_inserted = 0;
}

void TDbNavigator::DoCancel()
{
    m_grid.Cancel();
    Table* t = m_grid.DataTable();
    // Only the row Insert added, while it is still current, can be removed here.
    if (!t || !m_inserted || t->bookmark() != m_inserted)
        return;
    // A row added by Insert and left empty goes again.
    const RecordRef row = t->current();
    for (int f = 0; f < t->schema().count(); ++f) {
        // Any non-null value in a field that is not nested keeps the row; nested fields are not
        // looked at.
        if (t->schema().field(f).type != FieldType::Nested && !row.value(f).isNull())
            return;
    }
    t->remove();
    m_inserted = 0;
    m_grid.Refresh();
}

} // namespace norvex
