#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

namespace norvex {

class TableSchema;

// A compiled filter expression of a table:
//   expr   := term { OR term }
//   term   := factor { AND factor }
//   factor := NOT factor | '(' expr ')' | operand op operand
//   op     := = <> < > <= >=
//   operand := field name | 'text literal' | number
// Field names are matched without regard to case; keywords too. A literal
// compared with a date field is read as 'dd.mm.yyyy' (optionally with a time),
// with a number field as a number. A text literal ending in '*' compared with
// '=' or '<>' is a prefix match. A null text field compares as the empty
// text; a null number or date satisfies only '<>'.
class FilterExpression {
public:
    // Throws norvex::Error with the position and what was expected.
    static std::unique_ptr<FilterExpression> parse(const QString& text, const TableSchema& schema);
    ~FilterExpression();

    bool matches(const QVector<QVariant>& values, bool caseInsensitive) const;

    struct Node;

private:
    FilterExpression() = default;
    std::unique_ptr<Node> m_root;
};

} // namespace norvex
