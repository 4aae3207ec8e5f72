#pragma once

#include "core/Dates.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace norvex {

class Table;
class TableSchema;
class FilterExpression;
class RecordRef;
struct TableRow;

enum class FieldType {
    String,     // QString, cut to width characters
    WideString, // QString; stored as "string.uni" (WIDTH in bytes, two per character)
    Integer,    // qint64
    Float,      // double
    Money,      // double, euros with two decimals
    Fixed,      // double, decimal with DECIMALS
    Boolean,    // bool
    Date,       // DateTimeValue (day number, whole days)
    Time,       // DateTimeValue (fraction of a day)
    DateTime,   // DateTimeValue
    Binary,     // QByteArray
    Nested,     // a table per row with its own schema
};

// How a column is shown as text and how typed text becomes its value, for
// every grid and edit bound to the column. Attached to a field of a schema,
// it serves every table of that schema (also the nested tables of all rows).
// It does not change RecordRef::text, which the billing code reads.
class FieldText {
public:
    virtual ~FieldText() = default;
    virtual QString GetText(const RecordRef& row, int field) const = 0;
    // Sets the field of the table's current row (in Edit or Insert state)
    // from typed text; throws norvex::Error with the message for the user
    // and leaves the old value when the text does not convert.
    virtual void SetText(Table& table, int field, const QString& text) const = 0;
    virtual QString GetEditMask() const { return {}; }
};

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int width = 0; // characters for text fields; 0 = no limit
    // The stored type word as read from a data packet ("i2", "ui4", "string.uni",
    // "bin.hex", …); empty means the default word for the type.
    QString storageType;
    // FIELD attributes other than attrname/fieldtype/WIDTH, kept in file order
    // so that a table read and written again keeps them.
    QList<std::pair<QString, QString>> attributes;
    std::shared_ptr<TableSchema> nested; // only for FieldType::Nested
    // Display and entry of the column; null: the plain display text.
    std::shared_ptr<const FieldText> textHandler;

    QString attribute(const QString& name) const;
};

// Named typed columns; names are matched without regard to case.
class TableSchema {
public:
    int addField(FieldDef field); // returns its index; throws on a duplicate name
    int indexOf(QStringView name) const; // -1 when absent
    int count() const { return int(m_fields.size()); }
    const FieldDef& field(int index) const { return m_fields[size_t(index)]; }
    FieldDef& field(int index) { return m_fields[size_t(index)]; }

    // Attributes of the data packet's PARAMS element, kept verbatim.
    QList<std::pair<QString, QString>> params;

private:
    std::vector<FieldDef> m_fields;
    QHash<QString, int> m_index; // upper-cased name -> index
};

// Read access to one row (the current row, a row of the view, or a row handed
// to a record filter). Valid while the row exists and the table is unchanged.
class RecordRef {
public:
    RecordRef() = default;
    RecordRef(const Table* table, const TableRow* row, const QVector<QVariant>* values)
        : m_table(table), m_row(row), m_values(values) {}

    bool isValid() const { return m_values != nullptr; }
    const Table* table() const { return m_table; }

    QVariant value(int field) const;
    QVariant value(const QString& name) const; // throws on an unknown field
    bool isNull(const QString& name) const;
    QString text(const QString& name) const;   // display text; "" for null
    qint64 asInt(const QString& name) const;   // 0 for null
    double asFloat(const QString& name) const; // 0 for null
    bool asBool(const QString& name) const;    // false for null
    DateTimeValue asDateTime(const QString& name) const; // 0 for null
    // The nested table of a nested field; null when the row has none yet.
    const Table* child(const QString& name) const;
    const Table* child(int field) const;

private:
    const Table* m_table = nullptr;
    const TableRow* m_row = nullptr;
    const QVector<QVariant>* m_values = nullptr;
};

// The in-memory table: typed rows, a current row, a sort order, a filter, a
// change log and a deletion hook. Every table the system keeps is one.
//
// Rows are kept in physical (insertion) order; the view is the filtered rows
// in the current sort order, with rows equal in every sort field kept in
// physical order. Navigation and the current row refer to the view.
class Table {
public:
    enum class State { Browse, Edit, Insert };
    enum LocateOption { CaseInsensitive = 1, PartialKey = 2 };

    using RecordFilter = std::function<bool(const RecordRef&)>;
    // Runs with the row to be deleted as current row; throwing cancels the delete.
    using BeforeDeleteHook = std::function<void(Table&)>;

    explicit Table(std::shared_ptr<TableSchema> schema = {});
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // A deep copy of the rows (merged state) with the same schema, no view state.
    std::unique_ptr<Table> clone() const;

    // ---- schema
    const TableSchema& schema() const { return *m_schema; }
    std::shared_ptr<TableSchema> sharedSchema() const { return m_schema; }
    int fieldIndex(const QString& name) const { return m_schema->indexOf(name); }
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    // Adds a column; existing rows get null in it.
    int addField(FieldDef field);

    // Open: holds data. A closed table has no rows; opening gives an empty one.
    bool isOpen() const { return m_open; }
    void open();
    void close();

    // ---- rows and navigation (over the view)
    int rowCount() const;            // rows in the view
    int totalRowCount() const;       // all rows, filter ignored
    bool isEmpty() const { return rowCount() == 0; }
    int recNo() const { return m_cursor; } // position in the view, -1 when none
    bool setRecNo(int position);
    bool first();
    bool last();
    bool next();  // at the last row: stays there and sets eof
    bool prior(); // at the first row: stays there and sets bof
    bool eof() const { return m_eof || rowCount() == 0; }
    bool bof() const { return m_bof || rowCount() == 0; }

    RecordRef current() const;        // the edit buffer while editing
    RecordRef viewRow(int position) const;
    RecordRef physicalRow(int index) const; // rows in physical order, filter ignored

    // ---- values of the current row
    QVariant value(const QString& name) const { return current().value(name); }
    QString text(const QString& name) const { return current().text(name); }
    qint64 asInt(const QString& name) const { return current().asInt(name); }
    double asFloat(const QString& name) const { return current().asFloat(name); }
    bool asBool(const QString& name) const { return current().asBool(name); }
    DateTimeValue asDateTime(const QString& name) const { return current().asDateTime(name); }
    bool isNull(const QString& name) const { return current().isNull(name); }
    // Sets a value of the current row; the table must be in Edit or Insert
    // state. The value is converted to the field's type (text is cut to the
    // width); a value that does not convert throws.
    void setValue(const QString& name, const QVariant& value);
    void setValue(int field, const QVariant& value);
    // The nested table of the current row, created on first use.
    Table* nested(const QString& name);

    // ---- text of grids and edits: through the field's text handler when it
    // has one, else the display text and a plain conversion of the text.
    QString displayText(const RecordRef& row, int field) const;
    // Sets the field of the current row (Edit or Insert state) from typed
    // text; an empty text of a field without handler stores null.
    void setFieldText(int field, const QString& text);
    QString editMask(int field) const;

    // ---- editing
    State state() const { return m_state; }
    void append();  // new row at the end of the physical order
    void insert();  // new row before the current row in the physical order
    void edit();
    void post();
    void cancel();
    void remove();  // deletes the current row (after the hook); next row becomes current
    void emptyTable(); // removes all rows without running the hook or logging
    void setBeforeDelete(BeforeDeleteHook hook) { m_beforeDelete = std::move(hook); }

    // ---- sort order: field names separated by ';'; empty = physical order
    void setSortOrder(const QString& fields);
    const QString& sortOrder() const { return m_sortText; }

    // ---- filter: an expression text and/or a record filter, in force while filtered
    void setFilterText(const QString& expression); // throws on a syntax error
    const QString& filterText() const { return m_filterText; }
    void setFilterCaseInsensitive(bool on);
    void setRecordFilter(RecordFilter filter);
    void setFiltered(bool on);
    bool isFiltered() const { return m_filtered; }

    // ---- locate: first row of the view in the current order that matches;
    // moves there and returns true, else leaves the current row alone.
    // With PartialKey the last value is a prefix of the text field.
    bool locate(const QString& fields, const QVariantList& values, int options = 0);

    // ---- bookmarks: a stable handle of a row
    quint64 bookmark() const; // 0 when no current row
    bool gotoBookmark(quint64 bookmark); // false when the row is gone or filtered out

    // A number that changes whenever rows or columns change (posts,
    // deletions, loads); lets a store keep an index of the rows and know when
    // it is stale.
    quint64 revision() const { return m_revision; }

    // ---- change log
    int changeCount() const;
    void mergeChangeLog();  // accept pending changes into the base data
    void cancelUpdates();   // drop pending changes

    // Loading: rows added between begin and end become base data and the view
    // is built once at the end.
    void beginBulkLoad();
    void addLoadedRow(QVector<QVariant> values); // values in field order, already typed
    Table* loadedChild(int field); // nested table of the last loaded row
    void endBulkLoad();

    // Takes over the schema and rows of `other` (which is left empty). The sort
    // order, filter, record filter and deletion hook of this table stay in
    // force; the rows become base data; the first row is current.
    void assignFrom(std::unique_ptr<Table> other);

    // Converts a value to the representation of a field type (see FieldType);
    // throws norvex::Error when it does not convert.
    static QVariant convert(const FieldDef& field, const QVariant& value);

private:
    friend class RecordRef;
    TableRow* currentRow() const;
    void checkOpen() const;
    void checkBrowse(const char* op);
    void rebuildView();
    bool sortByKeys();
    bool passesFilter(const TableRow& row) const;
    int compareRows(const TableRow& a, const TableRow& b) const;
    void placeInView(TableRow* row);
    void removeFromView(TableRow* row);
    void renumber();
    void setCursorTo(TableRow* row);
    std::unique_ptr<TableRow> makeRow() const;

    std::shared_ptr<TableSchema> m_schema;
    bool m_open = true;
    std::vector<std::unique_ptr<TableRow>> m_rows; // physical order
    std::vector<TableRow*> m_view;                 // filtered, sorted
    std::vector<std::unique_ptr<TableRow>> m_deleted; // change log of deleted base rows
    int m_cursor = -1;
    bool m_eof = false;
    bool m_bof = false;
    bool m_bulk = false;
    quint64 m_nextId = 1;
    quint64 m_revision = 0;

    State m_state = State::Browse;
    std::unique_ptr<TableRow> m_buffer; // the edit or insert buffer
    TableRow* m_editTarget = nullptr;   // the row being edited
    TableRow* m_insertBefore = nullptr; // physical position of insert()

    QString m_sortText;
    std::vector<int> m_sortFields;

    QString m_filterText;
    std::unique_ptr<FilterExpression> m_filterExpr;
    bool m_filterCaseInsensitive = false;
    RecordFilter m_recordFilter;
    bool m_filtered = false;

    BeforeDeleteHook m_beforeDelete;
};

// Every row of a table in its view while this lives, whatever filter a view
// has set (an archive view's date filter); the filter is in force again
// afterwards. For the operations that must see or change every row.
class AllRows {
public:
    explicit AllRows(Table& table)
        : m_table(table)
        , m_filtered(table.isFiltered())
    {
        if (m_filtered)
            m_table.setFiltered(false);
    }
    ~AllRows()
    {
        if (m_filtered)
            m_table.setFiltered(true);
    }
    AllRows(const AllRows&) = delete;
    AllRows& operator=(const AllRows&) = delete;

private:
    Table& m_table;
    bool m_filtered;
};

} // namespace norvex
