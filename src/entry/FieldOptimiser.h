#pragma once

#include "core/Table.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace norvex {

// Takes over how one column is shown as text and how typed text becomes its
// value, so that users can type dates and amounts in short, forgiving forms.
// Attached to a column of a schema it serves every grid and edit bound to
// that column; attaching again replaces the optimiser in effect.
class TFieldOptimiser : public FieldText {
public:
    // Attaches `optimiser` to the field `name` of `schema` (nested schemas
    // included: "AbrFall" rows' fields live in the nested schema of the
    // field "AbrFall"). Throws norvex::Error when there is no such field.
    static void Attach(TableSchema& schema, const QString& name, std::shared_ptr<const TFieldOptimiser> optimiser);

    // Text to value, value to text, and the edit mask to install (none here).
    void SetText(Table& table, int field, const QString& text) const override = 0;
    QString GetText(const RecordRef& row, int field) const override = 0;
    QString GetEditMask() const override { return {}; }
};

// Date fields: 0 and null show empty; typed text is read by StrToBrevikDate,
// and a field that held a value keeps its time of day. Empty input stores 0
// (not filled).
class TDatumFieldOptimiser : public TFieldOptimiser {
public:
    void SetText(Table& table, int field, const QString& text) const override;
    QString GetText(const RecordRef& row, int field) const override;
};

// Integer fields holding cents. Typed: "€10.15", "10EUR", "123ct",
// "10,34 eur", "2.345,67"; shown: "€ 2.345,67 ".
class TWaehrungFieldOptimiser : public TFieldOptimiser {
public:
    // The decimal separators (the first found counts; later ones are then
    // thousands separators), the currency words (the first is the display
    // symbol) and the cent words, each list separated by commas where it
    // holds words.
    TWaehrungFieldOptimiser(const QString& separators = QStringLiteral(",."),
                            const QString& currencyWords = QStringLiteral("€,EUR"),
                            const QString& centWords = QStringLiteral("ct,CENT"));

    void SetText(Table& table, int field, const QString& text) const override;
    QString GetText(const RecordRef& row, int field) const override;

    // The cents of a typed text; null for empty input (the field is cleared).
    // Throws norvex::Error with the message for the user.
    std::optional<qint64> Parse(const QString& text) const;
    QString Format(qint64 cents) const;

private:
    QString m_separators;
    QStringList m_currencyWords;
    QStringList m_centWords;
};

// Money fields holding euros with two decimals (the amounts of an invoice):
// typed in the forms of TWaehrungFieldOptimiser and with its message for
// text that is no amount; shown as "##0.00", after the symbol and a blank
// when `mitSymbol` ("€ ##0.00").
class TEuroFieldOptimiser : public TFieldOptimiser {
public:
    explicit TEuroFieldOptimiser(bool mitSymbol = false);
    void SetText(Table& table, int field, const QString& text) const override;
    QString GetText(const RecordRef& row, int field) const override;

private:
    TWaehrungFieldOptimiser m_parser;
    bool m_mitSymbol;
};

} // namespace norvex
