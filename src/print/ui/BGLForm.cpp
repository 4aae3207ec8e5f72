/*
 * Prints, previews or writes to PDF the accompanying slips of an id list through a report built
 * from the order store. It keeps one high-resolution printer that the setup dialog changes and
 * that later prints use.
 */
#include "print/ui/BGLForm.h"

#include "core/Error.h"
#include "print/ui/ReportPainter.h"
#include "store/AuftragStore.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace norvex {

namespace {

TBegleitzettelReport build(TAuftragSTore& store, const QString& idList)
{
    // The filter, made from the store and the id list, stays alive while the report is built and
    // ends when this returns.
    TBegleitzettelFilter filter(store, idList);
    return BuildBegleitzettelReport(store, dates::today());
}

} // namespace

TqrBGLForm::TqrBGLForm()
    : m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
}

TqrBGLForm::~TqrBGLForm() = default;

QString TqrBGLForm::PrinterName() const
{
    return m_printer->printerName();
}

bool TqrBGLForm::PrinterSetup(QWidget* parent)
{
    QPrintDialog dialog(m_printer.get(), parent);
    dialog.setWindowTitle(QStringLiteral("Druckereinstellung"));
    // Only an accepted dialog returns true; the dialog edits the shared printer directly.
    return dialog.exec() == QDialog::Accepted;
}

TBegleitzettelReport TqrBGLForm::PrintBegleitzettel(QWidget* parent, TAuftragSTore& store, const QString& idList,
                                                    bool preview)
{
    // The built report is returned too, so callers also get it after printing or previewing.
    TBegleitzettelReport result = build(store, idList);
    if (preview)
        report::preview(parent, result.report, *m_printer);
    else
        report::print(result.report, *m_printer);
    return result;
}

TBegleitzettelReport TqrBGLForm::WritePdf(TAuftragSTore& store, const QString& idList, const QString& pdfFile)
{
    TBegleitzettelReport result = build(store, idList);
    report::writePdf(result.report, pdfFile);
    return result;
}

QString TqrBGLForm::DruckereinstellungCaption(const QString& printerName)
{
    return QStringLiteral("Druckereinstellung (aktiv: ") + printerName + QLatin1Char(')');
}

QString TqrBGLForm::BglDruckenCaption(const QString& printerName)
{
    return QStringLiteral("Begleitzettel drucken.. auf: ") + printerName;
}

QString TqrBGLForm::DefaultPrinterName()
{
    return QPrinterInfo::defaultPrinterName();
}

} // namespace norvex
