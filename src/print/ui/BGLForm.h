#pragma once

#include "print/BegleitzettelDruck.h"

#include <QString>

#include <memory>

class QPrinter;
class QWidget;

namespace norvex {

class TAuftragSTore;

// The cover sheet report ("Begleitzettel"): the cover-sheet texts of orders,
// one page per order, on the report's own printer, which "Druckereinstellung"
// sets up.
class TqrBGLForm {
public:
    TqrBGLForm();
    ~TqrBGLForm();
    TqrBGLForm(const TqrBGLForm&) = delete;
    TqrBGLForm& operator=(const TqrBGLForm&) = delete;

    QPrinter& Printer() { return *m_printer; }
    // The name of the report's printer; the system's default printer until
    // the set-up chose another. Empty when the system has no printer.
    QString PrinterName() const;
    // Opens the printer set-up (modal); true when the user confirmed it.
    bool PrinterSetup(QWidget* parent);

    // PrintBegleitzettel: filters the order table to the listed orders
    // ('3','17', see TListFilter), or to its current order when the list is
    // empty, previews or prints their cover sheets and shows the table
    // unfiltered again. Returns what was printed; the orders whose text was
    // missing got the page "**** DATEI NICHT GEFUNDEN ***".
    TBegleitzettelReport PrintBegleitzettel(QWidget* parent, TAuftragSTore& store, const QString& idList,
                                            bool preview);
    // The same into a PDF file, without a window.
    static TBegleitzettelReport WritePdf(TAuftragSTore& store, const QString& idList, const QString& pdfFile);

    // Captions of the main menu entries that name the printer.
    static QString DruckereinstellungCaption(const QString& printerName);
    static QString BglDruckenCaption(const QString& printerName);
    // The name of the system's default printer.
    static QString DefaultPrinterName();

private:
    std::unique_ptr<QPrinter> m_printer;
};

} // namespace norvex
