#pragma once

#include "core/Dates.h"
#include "core/Table.h"

#include <QString>

namespace norvex {

// The display and edit format a grid column gives its field: a number shown
// through a pattern such as "#.00" or "#,##0.00" (German separators: decimal
// comma, thousands dot), a date or time through a pattern such as
// "dd.mm.yyyy hh:nn". Being the field's text, it is what every grid and
// report shows of the column. Typed text is read as a German number resp.
// a date "dd.mm.yyyy" (with an optional time); empty text stores null.
class TDisplayFormat : public FieldText {
public:
    TDisplayFormat(QString displayFormat, QString editFormat);

    const QString& DisplayFormat() const { return m_display; }
    const QString& EditFormat() const { return m_edit; }

    QString GetText(const RecordRef& row, int field) const override;
    void SetText(Table& table, int field, const QString& text) const override;

    // A number through a pattern: digits after the "." are '0' (always
    // shown) or '#' (shown when not zero); a '0' before the "." keeps at
    // least that many digits (so "#.00" shows 0.5 as ",50"); a "," asks for
    // thousands separators. The value is rounded half away from zero.
    static QString FormatFloat(const QString& pattern, double value);
    // A date-time through a pattern of yyyy, yy, mm (month, or minutes right
    // after hh), dd, hh, nn, ss, zzz; other characters stand for themselves.
    static QString FormatDateTime(const QString& pattern, DateTimeValue value);

private:
    QString m_display;
    QString m_edit;
};

} // namespace norvex
