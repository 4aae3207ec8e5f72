#pragma once

#include "core/Dates.h"
#include "print/Report.h"

#include <QString>

#include <memory>

class QPrinter;
class QWidget;

namespace norvex {

class Table;

// The archive list report ("TQRListForm" with its report "QuickRep1"): the
// invoice archive table as the archive tab shows it, under a title, opened
// in the print preview on the system's default printer.
class TQRListForm {
public:
    TQRListForm();
    ~TQRListForm();
    TQRListForm(const TQRListForm&) = delete;
    TQRListForm& operator=(const TQRListForm&) = delete;

    // The report's table and title, as "Drucken" sets them.
    void SetTable(Table* table) { m_table = table; }
    Table* DataTable() const { return m_table; }
    void SetTitle(const QString& title) { m_title = title; }
    const QString& Title() const { return m_title; }

    // The report of the table now (printed at `gedruckt`); empty without a table.
    report::TReport Build(DateTimeValue gedruckt) const;
    // Opens the print preview (modal), from which the user prints; nothing
    // without a table.
    void Preview(QWidget* parent);
    // Writes the report as a PDF file; nothing without a table.
    void WritePdf(const QString& pdfFile, DateTimeValue gedruckt) const;

private:
    std::unique_ptr<QPrinter> m_printer;
    Table* m_table = nullptr;
    QString m_title;
};

} // namespace norvex
