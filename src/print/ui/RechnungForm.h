#pragma once

#include "print/RechnungDruck.h"

#include <QString>

class QPrinter;
class QWidget;

namespace norvex {

class TSGBKTStore;
class Table;

// The paper invoice: one invoice file printed as a banded report, in the
// short or the long form, previewed, printed or written as PDF. The
// cost-bearer directory and the settings are the program's.
class TQRRechnungForm {
public:
    TQRRechnungForm(TSGBKTStore& kt, TRechnungDruckEinstellungen settings);

    // The short form flag, set before the report runs.
    void SetKurzform(bool kurzform) { m_kurzform = kurzform; }
    bool Kurzform() const { return m_kurzform; }

    // The report of the invoice file. Throws norvex::Error when the file does
    // not load or a setting is malformed.
    report::TReport Build(const QString& invoiceFile) const;
    // The report of an invoice dataset as the editor holds it (unsaved
    // changes included).
    report::TReport Build(Table& dataset) const;
    // Opens the print preview, from which the user prints (modal).
    void Preview(QWidget* parent, const QString& invoiceFile, QPrinter& printer) const;
    // Prints without a dialog.
    void Print(const QString& invoiceFile, QPrinter& printer) const;
    // Writes the report as a PDF file.
    void WritePdf(const QString& invoiceFile, const QString& pdfFile) const;

private:
    TSGBKTStore& m_kt;
    TRechnungDruckEinstellungen m_settings;
    bool m_kurzform = true;
};

// What the invoice editor's print commands call: "Drucken" and "Drucken
// (Kurzform)" with kurzform true, "Drucken (ausführliche Version)" with false.
// Opens the preview on the system's default printer; a failure (a file that
// does not load, a malformed footer setting) is shown in a message box and
// nothing is printed. Returns false then.
bool ShowInvoicePreview(QWidget* parent, const QString& invoiceFile, bool kurzform, TSGBKTStore& kt,
                        const TRechnungDruckEinstellungen& settings);
// The same for the invoice dataset the editor holds.
bool ShowInvoicePreview(QWidget* parent, Table& dataset, bool kurzform, TSGBKTStore& kt,
                        const TRechnungDruckEinstellungen& settings);
// Prints the invoice on `printer` without preview; a failure is shown as above.
bool PrintInvoice(QWidget* parent, const QString& invoiceFile, bool kurzform, TSGBKTStore& kt,
                  const TRechnungDruckEinstellungen& settings, QPrinter& printer);

} // namespace norvex
