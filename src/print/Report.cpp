/*
 * Lays out banded reports as plain data. The band helpers add text and rule items sized from the
 * font, and wrap breaks texts too wide for their rect, pushing lower items down so the band grows.
 * paginate then stacks the body bands between each page's header and footer, and plainText
 * flattens the result. Because paginate takes band heights as they stand, wrap must run first.
 * walk drives report building by visiting a table's rows and nested tables and calling each
 * level's callbacks.
 */
#include "print/Report.h"

#include "core/Error.h"
#include "core/Table.h"

#include <algorithm>

namespace norvex::report {

namespace {

// A point is 1/72 inch and an inch is 25.4 mm, so 10 pt is about 3.53 mm.
constexpr double kMmPerPoint = 25.4 / 72.0;

} // namespace

double lineHeight(const TFont& font)
{
    // Line spacing is 1.25 times the font size: 10 pt gives 3.53 × 1.25 ≈ 4.41 mm.
    return font.points * kMmPerPoint * 1.25;
}

TItem& TBand::text(double x, double y, double width, const QString& text, const TFont& font, Qt::Alignment align)
{
    TItem item;
    item.kind = TItem::Kind::Text;
    item.text = text;
    item.font = font;
    item.align = align;
    // The height counts the lines, so at 10 pt a text with two "\n" needs 3 × 4.41 ≈ 13.2 mm; an
    // empty text still gets one line.
    item.rect = QRectF(x, y, width, lineHeight(font) * (text.count(QLatin1Char('\n')) + 1));
    items.push_back(item);
    // The reference points into `items` and can dangle after the next push_back reallocates the
    // vector.
    return items.back();
}

void TBand::rule(double x1, double y, double x2)
{
    TItem item;
    item.kind = TItem::Kind::Line;
    item.line = QLineF(x1, y, x2, y);
    items.push_back(item);
}

QString TBand::plainText() const
{
    QStringList texts;
    for (const TItem& item : items) {
        if (item.kind == TItem::Kind::Text && !item.text.isEmpty())
            texts << item.text;
    }
    return texts.join(QLatin1Char('\n'));
}

QStringList wrapLines(const QString& paragraph, double maxWidth, const TFont& font, const TTextWidth& width)
{
    if (width(font, paragraph) <= maxWidth)
        return {paragraph};
    QStringList lines;
    QString line;
    for (const QString& word : paragraph.split(QLatin1Char(' '))) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (width(font, candidate) <= maxWidth) {
            line = candidate;
            continue;
        }
        if (!line.isEmpty())
            lines << line;
        // A word wider than the room is broken between characters, at least
        // one character a line.
        QString rest = word;
        // Each piece takes the longest prefix that fits, but at least one character even when a
        // single character is too wide; the remainder starts the next line.
        while (rest.size() > 1 && width(font, rest) > maxWidth) {
            qsizetype n = 1;
            while (n + 1 < rest.size() && width(font, rest.left(n + 1)) <= maxWidth)
                ++n;
            lines << rest.left(n);
            rest = rest.mid(n);
        }
        line = rest;
    }
    // The last line is always added, even when it is empty.
    lines << line;
    return lines;
}

void wrap(TBand& band, const TTextWidth& width)
{
    struct Extent {
        double top = 0;
        double bottom = 0;
        double grow = 0;
        double shift = 0;
    };
    std::vector<Extent> extents(band.items.size());
    for (size_t i = 0; i < band.items.size(); ++i) {
        TItem& item = band.items[i];
        Extent& e = extents[i];
        if (item.kind == TItem::Kind::Line) {
            // A rule counts as a point at its higher end for the top-to-bottom ordering.
            e.top = e.bottom = std::min(item.line.y1(), item.line.y2());
            continue;
        }
        e.top = item.rect.top();
        e.bottom = item.rect.bottom();
        // Empty texts and items without width are never wrapped and never grow.
        if (item.text.isEmpty() || item.rect.width() <= 0)
            continue;
        QStringList lines;
        for (const QString& paragraph : item.text.split(QLatin1Char('\n')))
            lines << wrapLines(paragraph, item.rect.width(), item.font, width);
        const QString wrapped = lines.join(QLatin1Char('\n'));
        if (wrapped == item.text)
            continue;
        item.text = wrapped;
        const double height = lineHeight(item.font) * lines.size();
        // Only height beyond the rect counts as growth, and the rect never shrinks.
        e.grow = std::max(0.0, height - item.rect.height());
        item.rect.setHeight(std::max(height, item.rect.height()));
    }
    // Top to bottom: an item moves down by the most that any item above it
    // (ending at or above its top) moved and grew.
    std::vector<size_t> order(band.items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorted by top, then bottom; the stable sort keeps item order on ties.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return extents[a].top < extents[b].top
            || (extents[a].top == extents[b].top && extents[a].bottom < extents[b].bottom);
    });
    double growth = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        Extent& e = extents[order[k]];
        for (size_t m = 0; m < k; ++m) {
            const Extent& above = extents[order[m]];
            // Only items ending at or above this top push it, so overlapping items do not.
            // Example: A spans 0–5 and grows 4, B starts at 5, C starts at 10 below B; B shifts 4,
            // and C shifts max(4 + 0, 4) = 4.
            if (above.bottom <= e.top + 1e-6)
                e.shift = std::max(e.shift, above.shift + above.grow);
        }
        growth = std::max(growth, e.shift + e.grow);
    }
    if (growth <= 0)
        return;
    for (size_t i = 0; i < band.items.size(); ++i) {
        TItem& item = band.items[i];
        const double dy = extents[i].shift;
        if (item.kind == TItem::Kind::Line)
            item.line.translate(0, dy);
        else
            item.rect.translate(0, dy);
    }
    // The band grows by the largest shift plus growth of any item.
    band.height += growth;
}

void wrap(TReport& report, const TTextWidth& width)
{
    for (TBand& band : report.bands)
        wrap(band, width);
    for (std::function<TBand(int)>* part : {&report.pageHeader, &report.pageFooter}) {
        if (!*part)
            continue;
        *part = [make = *part, width](int page) {
            TBand band = make(page);
            wrap(band, width);
            return band;
        };
    }
}

std::vector<TPage> paginate(const TReport& report)
{
    std::vector<TPage> pages;
    double y = 0;
    double limit = 0;
    // Body bands start under this page's header, and the limit is the top of its footer, which
    // depends on the page number.
    auto startPage = [&]() {
        TPage page;
        page.number = int(pages.size()) + 1;
        if (report.pageHeader)
            page.header = report.pageHeader(page.number);
        if (report.pageFooter)
            page.footer = report.pageFooter(page.number);
        page.headerTop = report.marginTop;
        page.footerTop = report.pageHeight - report.marginBottom - page.footer.height;
        y = page.headerTop + page.header.height;
        limit = page.footerTop;
        pages.push_back(std::move(page));
    };
    auto fits = [&](double height) { return y + height <= limit + 1e-6; };
    auto place = [&](size_t index) {
        pages.back().bands.emplace_back(index, y);
        y += report.bands[index].height;
    };
    const std::vector<TBand>& bands = report.bands;
    startPage();
    for (size_t i = 0; i < bands.size();) {
        // The chain of bands that keep with the next, from here.
        size_t end = i;
        double chain = bands[i].height;
        // Bands with keepWithNext pull in the one after, and the last band ends any chain. With
        // heights 10 (keep), 20 (keep) and 30, the first band checks 60.
        while (bands[end].keepWithNext && end + 1 < bands.size())
            chain += bands[++end].height;
        for (size_t j = i; j <= end; ++j) {
            const TBand& band = bands[j];
            // Only the chain's first band needs the whole chain; later ones need only their own
            // height, so a chain higher than a page is split.
            const double needed = j == i ? chain : band.height;
            // An empty page never starts another, so an oversized band falls through to the error
            // below instead of looping.
            if (!pages.back().bands.empty() && (band.newPageBefore || !fits(needed))) {
                startPage();
                const int header = band.repeatHeader;
                // The repeated header is placed only when it is a valid index, not the band
                // itself, and fits together with the band.
                if (header >= 0 && size_t(header) < bands.size() && size_t(header) != j
                    && fits(bands[size_t(header)].height + band.height))
                    place(size_t(header));
            }
            if (!fits(band.height)) {
                throw Error(QStringLiteral("Druck %1: der Bereich \"%2\" ist höher als der Platz auf einer Seite.")
                                .arg(report.title, band.name));
            }
            place(j);
        }
        i = end + 1;
    }
    return pages;
}

QString plainText(const TReport& report, const std::vector<TPage>& pages)
{
    QStringList out;
    for (const TPage& page : pages) {
        out << page.header.plainText();
        for (const auto& [index, top] : page.bands)
            out << report.bands[index].plainText();
        out << page.footer.plainText();
        // A form feed ends each page in the text.
        out << QStringLiteral("\f");
    }
    return out.join(QLatin1Char('\n'));
}

namespace {

// Per row in view order: header callback, then the next level's nested table, then footer
// callback.
void walkLevel(Table& table, const std::vector<TLevel>& levels, size_t level)
{
    const TLevel& here = levels[level];
    for (int pos = 0; pos < table.rowCount(); ++pos) {
        table.setRecNo(pos);
        if (here.header)
            here.header(table.current());
        if (level + 1 < levels.size()) {
            table.setRecNo(pos);
            if (Table* child = table.nested(levels[level + 1].nested))
                walkLevel(*child, levels, level + 1);
        }
        // The row is made current again because the callbacks and the nested walk may leave
        // another row current.
        table.setRecNo(pos);
        if (here.footer)
            here.footer(table.current());
    }
}

} // namespace

void walk(Table& table, const std::vector<TLevel>& levels)
{
    if (levels.empty())
        return;
    // The current row is restored afterwards; a bookmark of 0 is not restored.
    const quint64 mark = table.bookmark();
    walkLevel(table, levels, 0);
    if (mark)
        table.gotoBookmark(mark);
}

} // namespace norvex::report
