/*
 * Turns a report into printer pages, PDF bytes or page images. laidOut breaks the texts with
 * textWidth, paginate splits the result into pages, and paint draws each page's header, bands and
 * footer, converting millimetres to device pixels. pdf, preview and print all run laidOut and then
 * paginate first, so line breaks are measured in the fonts that are painted. pageImage takes a
 * page that is already paginated.
 */
#include "print/ui/ReportPainter.h"

#include "core/AtomicFile.h"
#include "core/Error.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace norvex::report {

namespace {

// Fixed maps to a list of monospace families, anything else to sans-serif ones; Qt uses the first
// installed family and falls back on the style hint.
QFont qfont(const TFont& f)
{
    QFont font;
    if (f.family == TFont::Family::Fixed) {
        font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                          QStringLiteral("DejaVu Sans Mono")});
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    } else {
        font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPointSizeF(f.points);
    font.setBold(f.bold);
    font.setUnderline(f.underline);
    return font;
}

// Text is measured on a device of the PDF's resolution, so that the lines
// the report breaks into are the lines painted; a little room is kept for
// the differences between devices.
double textWidth(const TFont& f, const QString& text)
{
    // Built once; a 1×1 image is enough because only its 600 dpi resolution feeds the metrics, the
    // same resolution pdf gives its writer.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(int(600 / 0.0254));
        image.setDotsPerMeterY(int(600 / 0.0254));
        return image;
    }();
    const QFontMetricsF metrics(qfont(f), &device);
    // Converts pixels to millimetres and adds 1 %: 1200 px at 600 dpi is 50.8 mm, returned as
    // 51.308 mm.
    return metrics.horizontalAdvance(text) * 25.4 / device.logicalDpiX() * 1.01;
}

void paintBand(QPainter& painter, const TBand& band, double left, double top, double pxPerMm)
{
    // Item coordinates are millimetres relative to the band; at 600 dpi one millimetre is about
    // 23.62 px.
    auto px = [&](double mm) { return mm * pxPerMm; };
    for (const TItem& item : band.items) {
        if (item.kind == TItem::Kind::Line) {
            QPen pen(Qt::black);
            pen.setWidthF(px(0.2));
            painter.setPen(pen);
            painter.drawLine(QLineF(px(left + item.line.x1()), px(top + item.line.y1()), px(left + item.line.x2()),
                                    px(top + item.line.y2())));
            continue;
        }
        if (item.text.isEmpty())
            continue;
        painter.setPen(Qt::black);
        painter.setFont(qfont(item.font));
        // The lines are broken already (laidOut); room below for the font's
        // own line spacing, and never cut.
        const QRectF r(px(left + item.rect.x()), px(top + item.rect.y()), px(item.rect.width()),
                       px(item.rect.height() * 1.5));
        painter.drawText(r, int(item.align | Qt::AlignTop | Qt::TextDontClip), item.text);
    }
}

void paintPage(QPainter& painter, const TReport& report, const TPage& page, double pxPerMm)
{
    // Header and footer carry their own tops on each page, while body bands are stored once in the
    // report and referenced by index, with the top that paginate assigned.
    paintBand(painter, page.header, report.marginLeft, page.headerTop, pxPerMm);
    for (const auto& [index, top] : page.bands)
        paintBand(painter, report.bands[index], report.marginLeft, top, pxPerMm);
    paintBand(painter, page.footer, report.marginLeft, page.footerTop, pxPerMm);
}

} // namespace

TReport laidOut(const TReport& report)
{
    TReport r = report;
    wrap(r, &textWidth);
    return r;
}

void paint(const TReport& report, const std::vector<TPage>& pages, QPagedPaintDevice& device)
{
    // No margins and full-page mode put the origin at the paper corner, so report.marginLeft is
    // the only horizontal offset.
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    if (auto* printer = dynamic_cast<QPrinter*>(&device))
        printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(&device))
        throw Error(QStringLiteral("Druck %1: der Drucker lässt sich nicht öffnen.").arg(report.title));
    const double pxPerMm = device.logicalDpiX() / 25.4;
    // newPage comes before every page but the first, so no blank page trails the last one.
    bool first = true;
    for (const TPage& page : pages) {
        if (!first)
            device.newPage();
        first = false;
        paintPage(painter, report, page, pxPerMm);
    }
    painter.end();
}

QByteArray pdf(const TReport& source)
{
    const TReport report = laidOut(source);
    const std::vector<TPage> pages = paginate(report);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle(report.title);
        writer.setCreator(QStringLiteral("Norvex"));
        writer.setResolution(600);
        paint(report, pages, writer);
    }
    return bytes;
}

void writePdf(const TReport& report, const QString& path)
{
    // The PDF is complete in memory before the file is touched, so an exception from paint leaves
    // an existing file as it was.
    writeFileAtomically(path, pdf(report));
}

QImage pageImage(const TReport& report, const TPage& page, int dpi)
{
    const double pxPerMm = dpi / 25.4;
    // The image size comes from the report's page in millimetres: a 210 mm width at 150 dpi gives
    // int(1240.16) = 1240 px.
    QImage image(int(report.pageWidth * pxPerMm), int(report.pageHeight * pxPerMm), QImage::Format_RGB32);
    image.setDotsPerMeterX(int(dpi / 0.0254));
    image.setDotsPerMeterY(int(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPage(painter, report, page, pxPerMm);
    return image;
}

void preview(QWidget* parent, const TReport& source, QPrinter& printer)
{
    const TReport report = laidOut(source);
    const std::vector<TPage> pages = paginate(report);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(report.title);
    // The dialog emits this whenever it regenerates its pages; the pages laid out above are
    // painted onto the dialog's own printer.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&](QPrinter* target) {
                         // A printer that cannot be opened leaves the page empty;
                         // nothing may leave the dialog's signal.
                         try {
                             paint(report, pages, *target);
                         } catch (const Error&) {
                         }
                     });
    dialog.exec();
}

void print(const TReport& source, QPrinter& printer)
{
    const TReport report = laidOut(source);
    // Unlike preview, a printer that does not open throws norvex::Error to the caller here.
    paint(report, paginate(report), printer);
}

} // namespace norvex::report
