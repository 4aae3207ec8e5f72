#pragma once

#include <QLineF>
#include <QRectF>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

namespace norvex {

class RecordRef;
class Table;

// A banded report as plain data: what each band shows and where, in
// millimetres, without any painting. The reports build it from their data;
// paginate() places the bands on pages; the renderer in print/ui paints the
// pages on a printer, a PDF or the preview. Nothing here needs a display.
namespace report {

struct TFont {
    enum class Family { Proportional, Fixed };
    Family family = Family::Proportional;
    double points = 10;
    bool bold = false;
    bool underline = false;
};

// The distance from one line of text to the next in the font, in mm.
double lineHeight(const TFont& font);

struct TItem {
    enum class Kind { Text, Line };
    Kind kind = Kind::Text;
    QRectF rect; // mm from the band's top left corner; a Line runs along `line`
    QLineF line;
    QString text; // one or more lines ("\n"), drawn from the rect's top
    Qt::Alignment align = Qt::AlignLeft;
    TFont font;
};

// A band is never split: it stands whole on one page.
struct TBand {
    QString name;            // the kind of band ("Fall", "Fahrt", …), for tests
    double height = 0;       // mm
    bool newPageBefore = false; // starts a new page unless the page is still empty
    std::vector<TItem> items;

    // Appends a text item, its rect as high as its lines need, and returns it.
    TItem& text(double x, double y, double width, const QString& text, const TFont& font,
                Qt::Alignment align = Qt::AlignLeft);
    void rule(double x1, double y, double x2);
    // All texts of the band joined by "\n", in item order.
    QString plainText() const;
};

struct TReport {
    QString title;
    double pageWidth = 210; // A4 portrait, mm
    double pageHeight = 297;
    double marginLeft = 20;
    double marginRight = 15;
    double marginTop = 10;
    double marginBottom = 10;
    // Bands of every page; given the page number (from 1). Either may be empty.
    std::function<TBand(int page)> pageHeader;
    std::function<TBand(int page)> pageFooter;
    // The body, in order.
    std::vector<TBand> bands;

    double bodyWidth() const { return pageWidth - marginLeft - marginRight; }
};

// One page: its number, its header and footer band, the body bands placed on
// it (index into TReport::bands, top in mm from the page's top edge).
struct TPage {
    int number = 0;
    TBand header;
    TBand footer;
    double headerTop = 0;
    double footerTop = 0;
    std::vector<std::pair<size_t, double>> bands;
};

// Places the body bands top to bottom below the page header, starting a new
// page when the next band would reach into the page footer or asks for one.
// A report without body bands has one page. Throws norvex::Error when a band
// is higher than the room between header and footer of an empty page.
std::vector<TPage> paginate(const TReport& report);

// The text of a whole report, page by page, for tests and checks: per page
// the header's, each band's and the footer's plainText.
QString plainText(const TReport& report, const std::vector<TPage>& pages);

// Walks a table's view (its filter and sort order apply) and, per row, asks
// for the bands of the row before its children, then the nested level, then
// the bands after. Levels are given top-down; the nested table of a row at
// level n is the field `nested` of level n + 1. The row handed to a callback
// is the table's current row while it runs.
struct TLevel {
    QString nested; // empty on the top level
    std::function<void(const RecordRef&)> header;
    std::function<void(const RecordRef&)> footer;
};
void walk(Table& table, const std::vector<TLevel>& levels);

} // namespace report
} // namespace norvex
