#pragma once

#include <QLineF>
#include <QRectF>
#include <QString>
#include <QStringList>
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
    // Stands on the page of the band after it (a chain of such bands moves
    // to the next page as a whole, unless the chain is higher than a page).
    bool keepWithNext = false;
    // Index into TReport::bands of a band (column headings) printed again at
    // the top of a page that this band continues on; -1: none.
    int repeatHeader = -1;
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

// The width of a text in one line in a font, in mm, as it will be painted.
using TTextWidth = std::function<double(const TFont& font, const QString& text)>;

// Breaks every text item of the band that is wider than its rect into lines
// (at blanks; a word wider than the rect between characters), lets the item
// grow downward and moves what stands below it down by as much; the band
// grows with it. Nothing is left wider than its rect, so nothing is cut.
void wrap(TBand& band, const TTextWidth& width);
// The same for every body band, and for the page header and footer as they
// are made.
void wrap(TReport& report, const TTextWidth& width);
// The lines of one paragraph (no "\n") that fit `maxWidth`.
QStringList wrapLines(const QString& paragraph, double maxWidth, const TFont& font, const TTextWidth& width);

// Places the body bands top to bottom below the page header, starting a new
// page when the next band (with the bands it keeps with) would reach into
// the page footer, or when it asks for one. On a new page a band's repeated
// header comes first. A report without body bands has one page. Throws
// norvex::Error when a band is higher than the room between header and
// footer of an empty page.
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
