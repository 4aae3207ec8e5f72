/*
 * Builds the archive list from the table and title the caller set and hands it to the report
 * painter for preview or PDF; each entry point does nothing while no table is set.
 */
#include "print/ui/QRListForm.h"

#include "print/ArchivListe.h"
#include "print/ui/ReportPainter.h"

#include <QPrinter>

namespace norvex {

TQRListForm::TQRListForm()
    : m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
}

TQRListForm::~TQRListForm() = default;

report::TReport TQRListForm::Build(DateTimeValue gedruckt) const
{
    if (!m_table)
        return {};
    return archivliste::Build(*m_table, m_title, gedruckt);
}

void TQRListForm::Preview(QWidget* parent)
{
    if (!m_table)
        return;
    // The preview stamps the current time, while WritePdf takes its print time from the caller.
    report::preview(parent, Build(dates::now()), *m_printer);
}

void TQRListForm::WritePdf(const QString& pdfFile, DateTimeValue gedruckt) const
{
    if (!m_table)
        return;
    report::writePdf(Build(gedruckt), pdfFile);
}

} // namespace norvex
