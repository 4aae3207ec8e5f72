/*
 * Turns one invoice, read from a file or taken from an editor's dataset, into a report and hands
 * it to the report painter for preview, printing or PDF. A form carries the cost-bearer store, the
 * print settings and the short-form flag into every build. The free functions make a short-lived
 * form per call and run it inside shown, which turns a thrown norvex::Error into a message box and
 * a false result.
 */
#include "print/ui/RechnungForm.h"

#include "core/Error.h"
#include "core/Table.h"
#include "print/ui/ReportPainter.h"
#include "sgb/InvoiceDocument.h"

#include <QMessageBox>
#include <QPrinter>

namespace norvex {

TQRRechnungForm::TQRRechnungForm(TSGBKTStore& kt, TRechnungDruckEinstellungen settings)
    : m_kt(kt), m_settings(std::move(settings))
{
}

report::TReport TQRRechnungForm::Build(const QString& invoiceFile) const
{
    // The loaded dataset lives only until the report is built; load's parse errors go on to the
    // caller.
    std::unique_ptr<Table> dataset = invoice::load(invoiceFile);
    return Build(*dataset);
}

report::TReport TQRRechnungForm::Build(Table& dataset) const
{
    return BuildRechnungReport(dataset, m_kt, m_settings, m_kurzform, dates::today());
}

void TQRRechnungForm::Preview(QWidget* parent, const QString& invoiceFile, QPrinter& printer) const
{
    report::preview(parent, Build(invoiceFile), printer);
}

void TQRRechnungForm::Print(const QString& invoiceFile, QPrinter& printer) const
{
    report::print(Build(invoiceFile), printer);
}

void TQRRechnungForm::WritePdf(const QString& invoiceFile, const QString& pdfFile) const
{
    report::writePdf(Build(invoiceFile), pdfFile);
}

namespace {

template <typename Run>
bool shown(QWidget* parent, Run run)
{
    // Only norvex::Error is caught; any other exception passes on to the caller.
    try {
        run();
        return true;
    } catch (const Error& e) {
        QMessageBox::critical(parent, QStringLiteral("Rechnung drucken"), e.message());
        return false;
    }
}

} // namespace

namespace {

// Source is either a file name or a Table, and its type picks the matching Build overload.
template <typename Source>
bool previewOf(QWidget* parent, Source& source, bool kurzform, TSGBKTStore& kt,
               const TRechnungDruckEinstellungen& settings)
{
    TQRRechnungForm form(kt, settings);
    form.SetKurzform(kurzform);
    return shown(parent, [&] {
        // Built before the dialog opens, so a failure never shows an empty preview.
        const report::TReport r = form.Build(source);
        // A new high-resolution printer for each preview, so the dialog opens on the system's
        // default printer.
        QPrinter printer(QPrinter::HighResolution);
        report::preview(parent, r, printer);
    });
}

} // namespace

bool ShowInvoicePreview(QWidget* parent, const QString& invoiceFile, bool kurzform, TSGBKTStore& kt,
                        const TRechnungDruckEinstellungen& settings)
{
    return previewOf(parent, invoiceFile, kurzform, kt, settings);
}

bool ShowInvoicePreview(QWidget* parent, Table& dataset, bool kurzform, TSGBKTStore& kt,
                        const TRechnungDruckEinstellungen& settings)
{
    return previewOf(parent, dataset, kurzform, kt, settings);
}

bool PrintInvoice(QWidget* parent, const QString& invoiceFile, bool kurzform, TSGBKTStore& kt,
                  const TRechnungDruckEinstellungen& settings, QPrinter& printer)
{
    TQRRechnungForm form(kt, settings);
    form.SetKurzform(kurzform);
    // The report is built inside the lambda, so a load failure reaches the message box; the
    // caller's printer is used and no dialog opens.
    return shown(parent, [&] { form.Print(invoiceFile, printer); });
}

} // namespace norvex
