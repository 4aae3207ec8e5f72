/*
 * Parses a filter text against a table schema into a tree of nodes and tests rows against that
 * tree. The text allows comparisons of a field with a literal or with another field, IS [NOT]
 * NULL, AND, OR, NOT and parentheses. The Lexer hands tokens to a recursive-descent Parser that
 * looks one token ahead, resolves field names to column indices and converts literals to the
 * field's type once, at parse time. matches then walks the tree over one row's value vector, with
 * case sensitivity chosen per call. Every fault is a norvex::Error naming the filter text and the
 * 1-based position.
 */
#include "core/FilterExpression.h"

#include "core/Dates.h"
#include "core/Error.h"
#include "core/Table.h"

#include <QLocale>

#include <optional>

namespace norvex {

namespace {

enum class Op { Eq, Ne, Lt, Gt, Le, Ge };

// One lexeme with its 0-based start in the filter text, kept for error messages; End also marks
// the end of input.
struct Token {
    enum Kind { Ident, Text, Number, Operator, LParen, RParen, End } kind = End;
    QString text;
    int pos = 0;
};

// Produces tokens on demand. It holds a reference to the text, so the text must outlive it, as it
// does within parse().
class Lexer {
public:
    explicit Lexer(const QString& text) : m_text(text) {}

    Token next()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
        Token t;
        t.pos = m_pos;
        if (m_pos >= m_text.size())
            return t;
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('(')) {
            ++m_pos;
            t.kind = Token::LParen;
            return t;
        }
        if (c == QLatin1Char(')')) {
            ++m_pos;
            t.kind = Token::RParen;
            return t;
        }
        // Quoted text, where a doubled quote stands for one quote: 'O''Neil' gives O'Neil.
        // Reaching the end before the closing quote is an error at the opening quote.
        if (c == QLatin1Char('\'')) {
            ++m_pos;
            QString value;
            while (true) {
                if (m_pos >= m_text.size())
                    throw error(t.pos, QStringLiteral("Text ohne schließendes Hochkomma"));
                const QChar d = m_text[m_pos++];
                if (d == QLatin1Char('\'')) {
                    if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('\'')) {
                        value += d;
                        ++m_pos;
                        continue;
                    }
                    break;
                }
                value += d;
            }
            t.kind = Token::Text;
            t.text = value;
            return t;
        }
        // The only two-character operators are <>, <= and >=; any other pair, such as "=<", lexes
        // as two operators and then fails in the parser.
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('=')) {
            QString op(c);
            ++m_pos;
            if (m_pos < m_text.size()) {
                const QChar d = m_text[m_pos];
                if ((c == QLatin1Char('<') && (d == QLatin1Char('>') || d == QLatin1Char('=')))
                    || (c == QLatin1Char('>') && d == QLatin1Char('='))) {
                    op += d;
                    ++m_pos;
                }
            }
            t.kind = Token::Operator;
            t.text = op;
            return t;
        }
        // A '-' or '.' starts a number only when a digit follows; the token then runs over digits
        // and points, and its meaning is left to the field's conversion.
        if (c.isDigit() || ((c == QLatin1Char('-') || c == QLatin1Char('.')) && m_pos + 1 < m_text.size()
                            && m_text[m_pos + 1].isDigit())) {
            const int start = m_pos++;
            while (m_pos < m_text.size() && (m_text[m_pos].isDigit() || m_text[m_pos] == QLatin1Char('.')))
                ++m_pos;
            t.kind = Token::Number;
            t.text = m_text.mid(start, m_pos - start);
            return t;
        }
        // Keywords lex as identifiers too; the parser recognises AND, OR, NOT, IS and NULL among
        // them, case-insensitively.
        if (c.isLetter() || c == QLatin1Char('_')) {
            const int start = m_pos++;
            while (m_pos < m_text.size() && (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == QLatin1Char('_')))
                ++m_pos;
            t.kind = Token::Ident;
            t.text = m_text.mid(start, m_pos - start);
            return t;
        }
        throw error(m_pos, QStringLiteral("unerwartetes Zeichen '%1'").arg(c));
    }

    // The position is shown 1-based.
    Error error(int pos, const QString& what) const
    {
        return Error(QStringLiteral("Filter '%1', Stelle %2: %3").arg(m_text).arg(pos + 1).arg(what));
    }

private:
    const QString& m_text;
    int m_pos = 0;
};

bool isTextType(FieldType t)
{
    return t == FieldType::String || t == FieldType::WideString;
}

} // namespace

// A node of the parsed tree. Field indices and typed literals are fixed at parse time, so
// evaluation only reads the row vector.
struct FilterExpression::Node {
    enum Kind { And, Or, Not, Compare, IsNull } kind = Compare;
    std::unique_ptr<Node> left, right;
    // Compare / IsNull
    int field = -1;
    FieldType type = FieldType::String;
    Op op = Op::Eq;
    int otherField = -1; // field-to-field comparison
    QVariant literal;    // typed like the field
    bool prefix = false; // text literal with a trailing '*'
    bool negate = false; // IS NOT NULL

    // v holds one row's values indexed like the schema; ci affects only text comparisons.
    bool eval(const QVector<QVariant>& v, bool ci) const
    {
        switch (kind) {
        case And:
            return left->eval(v, ci) && right->eval(v, ci);
        case Or:
            return left->eval(v, ci) || right->eval(v, ci);
        case Not:
            return !left->eval(v, ci);
        case IsNull: {
            const QVariant& x = v[field];
            // For text fields an empty string also counts as null, so Name IS NULL matches ''.
            const bool null = x.isNull() || (isTextType(type) && x.toString().isEmpty());
            return negate ? !null : null;
        }
        case Compare:
            break;
        }
        const QVariant& have = v[field];
        const QVariant want = otherField >= 0 ? v[otherField] : literal;
        // Text fields compare as strings against either a literal or another field. A prefix
        // literal matches when the value starts with it, so Ort = 'Ber*' matches Berlin, and <>
        // inverts that.
        if (isTextType(type)) {
            const QString h = have.toString(); // null text compares as ""
            const QString w = want.toString();
            const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
            if (prefix) {
                const bool starts = h.startsWith(w, cs);
                return op == Op::Eq ? starts : !starts;
            }
            return test(QString::compare(h, w, cs));
        }
        // With a null on either side only <> can hold, and only when exactly one side is null; =
        // and every ordering are false. Non-text literals are never null, so this arises from null
        // field values.
        if (have.isNull() || want.isNull())
            return op == Op::Ne && !(have.isNull() && want.isNull());
        if (type == FieldType::Integer) {
            // Integers may be compared with fractional literals.
            const double a = have.toDouble(), b = want.toDouble();
            return test(a < b ? -1 : (a > b ? 1 : 0));
        }
        // false orders before true.
        if (type == FieldType::Boolean)
            return test(int(have.toBool()) - int(want.toBool()));
        // Byte-wise ordering of the raw contents.
        if (type == FieldType::Binary) {
            const QByteArray a = have.toByteArray(), b = want.toByteArray();
            return test(a < b ? -1 : (b < a ? 1 : 0));
        }
        // The remaining types, such as float, money and date-time fields, compare as numbers.
        const double a = have.toDouble(), b = want.toDouble();
        return test(a < b ? -1 : (a > b ? 1 : 0));
    }

    // Maps a three-way comparison result (negative, zero, positive) onto the node's operator.
    bool test(int c) const
    {
        switch (op) {
        case Op::Eq: return c == 0;
        case Op::Ne: return c != 0;
        case Op::Lt: return c < 0;
        case Op::Gt: return c > 0;
        case Op::Le: return c <= 0;
        case Op::Ge: return c >= 0;
        }
        return false;
    }
};

namespace {

class Parser {
public:
    // The first token is read at once, so a lexing error at the very start throws from the
    // constructor.
    Parser(const QString& text, const TableSchema& schema) : m_lexer(text), m_schema(schema) { advance(); }

    // Anything left after a complete expression, as in "a = 1 b", is an error.
    std::unique_ptr<FilterExpression::Node> parseAll()
    {
        auto node = parseOr();
        if (m_tok.kind != Token::End)
            throw m_lexer.error(m_tok.pos, QStringLiteral("Ende des Ausdrucks erwartet"));
        return node;
    }

private:
    using Node = FilterExpression::Node;

    void advance() { m_tok = m_lexer.next(); }

    bool isKeyword(const char* word) const
    {
        return m_tok.kind == Token::Ident && m_tok.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    // OR binds looser than AND, and both group to the left: "a=1 OR b=2 AND c=3" is a=1 OR (b=2
    // AND c=3).
    std::unique_ptr<Node> parseOr()
    {
        auto left = parseAnd();
        while (isKeyword("OR")) {
            advance();
            auto node = std::make_unique<Node>();
            node->kind = Node::Or;
            node->left = std::move(left);
            node->right = parseAnd();
            left = std::move(node);
        }
        return left;
    }

    std::unique_ptr<Node> parseAnd()
    {
        auto left = parseFactor();
        while (isKeyword("AND")) {
            advance();
            auto node = std::make_unique<Node>();
            node->kind = Node::And;
            node->left = std::move(left);
            node->right = parseFactor();
            left = std::move(node);
        }
        return left;
    }

    // NOT applies to one factor only: "NOT a=1 AND b=2" is (NOT a=1) AND b=2.
    std::unique_ptr<Node> parseFactor()
    {
        if (isKeyword("NOT")) {
            advance();
            auto node = std::make_unique<Node>();
            node->kind = Node::Not;
            node->left = parseFactor();
            return node;
        }
        if (m_tok.kind == Token::LParen) {
            advance();
            auto node = parseOr();
            if (m_tok.kind != Token::RParen)
                throw m_lexer.error(m_tok.pos, QStringLiteral("')' erwartet"));
            advance();
            return node;
        }
        return parseComparison();
    }

    struct Operand {
        Token tok;
        int field = -1;
    };

    // An identifier must name a field of the schema that is not nested; text and number tokens are
    // literals. A keyword such as NULL in this place is looked up as a field name.
    Operand parseOperand()
    {
        Operand o{m_tok, -1};
        if (m_tok.kind == Token::Ident) {
            o.field = m_schema.indexOf(m_tok.text);
            if (o.field < 0)
                throw m_lexer.error(m_tok.pos, QStringLiteral("Feld '%1' nicht gefunden").arg(m_tok.text));
            if (m_schema.field(o.field).type == FieldType::Nested)
                throw m_lexer.error(m_tok.pos, QStringLiteral("Feld '%1' ist eine Untertabelle").arg(m_tok.text));
        } else if (m_tok.kind != Token::Text && m_tok.kind != Token::Number) {
            throw m_lexer.error(m_tok.pos, QStringLiteral("Feldname oder Wert erwartet"));
        }
        advance();
        return o;
    }

    // Flips an ordering so that swapping the two sides keeps its meaning; = and <> are symmetric
    // and stay as they are.
    static Op mirror(Op op)
    {
        switch (op) {
        case Op::Lt: return Op::Gt;
        case Op::Gt: return Op::Lt;
        case Op::Le: return Op::Ge;
        case Op::Ge: return Op::Le;
        default: return op;
        }
    }

    std::unique_ptr<Node> parseComparison()
    {
        Operand lhs = parseOperand();
        // IS [NOT] NULL needs a field on its left.
        if (isKeyword("IS")) {
            if (lhs.field < 0)
                throw m_lexer.error(lhs.tok.pos, QStringLiteral("Feldname vor IS erwartet"));
            advance();
            auto node = std::make_unique<Node>();
            node->kind = Node::IsNull;
            node->field = lhs.field;
            node->type = m_schema.field(lhs.field).type;
            if (isKeyword("NOT")) {
                node->negate = true;
                advance();
            }
            if (!isKeyword("NULL"))
                throw m_lexer.error(m_tok.pos, QStringLiteral("NULL erwartet"));
            advance();
            return node;
        }
        if (m_tok.kind != Token::Operator)
            throw m_lexer.error(m_tok.pos, QStringLiteral("Vergleichsoperator erwartet"));
        const QString opText = m_tok.text;
        const int opPos = m_tok.pos;
        advance();
        // The lexer yields only these six operator texts, so the final fallback is ">=".
        Op op = opText == QLatin1String("=") ? Op::Eq
            : opText == QLatin1String("<>")  ? Op::Ne
            : opText == QLatin1String("<")   ? Op::Lt
            : opText == QLatin1String(">")   ? Op::Gt
            : opText == QLatin1String("<=")  ? Op::Le
                                             : Op::Ge;
        Operand rhs = parseOperand();
        if (lhs.field < 0 && rhs.field < 0)
            throw m_lexer.error(opPos, QStringLiteral("Vergleich ohne Feld"));
        // A literal on the left is moved to the right: "5 < Menge" becomes Menge > 5.
        if (lhs.field < 0) {
            std::swap(lhs, rhs);
            op = mirror(op);
        }
        auto node = std::make_unique<Node>();
        node->kind = Node::Compare;
        node->field = lhs.field;
        node->type = m_schema.field(lhs.field).type;
        node->op = op;
        // A field-to-field comparison uses the left field's type for both sides.
        if (rhs.field >= 0) {
            node->otherField = rhs.field;
            return node;
        }
        node->literal = literalFor(m_schema.field(lhs.field), rhs.tok, op, &node->prefix);
        return node;
    }

    // Text fields keep the token as text, a number token included, so Name = 12 compares with
    // "12". Other types convert through Table::convert, and a null result or a conversion error
    // both end as an error at the literal's position.
    QVariant literalFor(const FieldDef& field, const Token& tok, Op op, bool* prefix)
    {
        QString text = tok.text;
        if (isTextType(field.type)) {
            // A trailing '*' marks a prefix match only with = and <>; with an ordering it stays
            // part of the text.
            if ((op == Op::Eq || op == Op::Ne) && text.endsWith(QLatin1Char('*'))) {
                *prefix = true;
                text.chop(1);
            }
            return text;
        }
        try {
            const QVariant v = Table::convert(field, text);
            if (v.isNull())
                throw m_lexer.error(tok.pos, QStringLiteral("leerer Wert für Feld %1").arg(field.name));
            return v;
        } catch (const Error&) {
            throw m_lexer.error(tok.pos, QStringLiteral("Wert '%1' passt nicht zu Feld %2").arg(text, field.name));
        }
    }

    Lexer m_lexer;
    const TableSchema& m_schema;
    Token m_tok;
};

} // namespace

// Throws norvex::Error on any lexing or parsing fault; on success the returned expression owns its
// whole tree.
std::unique_ptr<FilterExpression> FilterExpression::parse(const QString& text, const TableSchema& schema)
{
    Parser parser(text, schema);
    std::unique_ptr<FilterExpression> expr(new FilterExpression);
    expr->m_root = parser.parseAll();
    return expr;
}

FilterExpression::~FilterExpression() = default;

// values is indexed by schema field position, since the nodes index it directly.
bool FilterExpression::matches(const QVector<QVariant>& values, bool caseInsensitive) const
{
    return m_root->eval(values, caseInsensitive);
}

} // namespace norvex
