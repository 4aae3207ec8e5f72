#pragma once

#include "print/Report.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QWidget;

namespace norvex::report {

// The report with its texts broken into lines that fit their rects in the
// fonts they are painted in (report::wrap); pdf, preview and print lay the
// report out so. Needs the GUI application (fonts).
TReport laidOut(const TReport& report);
// Paints every page of the report on a printer or PDF writer, one device
// page per report page (the device is set to A4 portrait, full page); the
// pages of a laid-out report.
void paint(const TReport& report, const std::vector<TPage>& pages, QPagedPaintDevice& device);
// The report as PDF bytes.
QByteArray pdf(const TReport& report);
// Writes the report as a PDF file (atomically).
void writePdf(const TReport& report, const QString& path);
// One page as a picture of `dpi` dots per inch, white paper.
QImage pageImage(const TReport& report, const TPage& page, int dpi);

// Opens the print preview of the report on `printer`, modal; the user prints
// from it. Returns when the preview is closed.
void preview(QWidget* parent, const TReport& report, QPrinter& printer);
// Prints the report on `printer` without a dialog.
void print(const TReport& report, QPrinter& printer);

} // namespace norvex::report
