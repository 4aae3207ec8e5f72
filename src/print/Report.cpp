#include "print/Report.h"

#include "core/Error.h"
#include "core/Table.h"

namespace norvex::report {

namespace {

constexpr double kMmPerPoint = 25.4 / 72.0;

} // namespace

double lineHeight(const TFont& font)
{
    return font.points * kMmPerPoint * 1.25;
}

TItem& TBand::text(double x, double y, double width, const QString& text, const TFont& font, Qt::Alignment align)
{
    TItem item;
    item.kind = TItem::Kind::Text;
    item.text = text;
    item.font = font;
    item.align = align;
    item.rect = QRectF(x, y, width, lineHeight(font) * (text.count(QLatin1Char('\n')) + 1));
    items.push_back(item);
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

std::vector<TPage> paginate(const TReport& report)
{
    std::vector<TPage> pages;
    double y = 0;
    double limit = 0;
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
    startPage();
    for (size_t i = 0; i < report.bands.size(); ++i) {
        const TBand& band = report.bands[i];
        const bool pageEmpty = pages.back().bands.empty();
        if (!pageEmpty && (band.newPageBefore || y + band.height > limit))
            startPage();
        if (y + band.height > limit + 1e-6) {
            throw Error(QStringLiteral("Druck %1: der Bereich \"%2\" ist höher als der Platz auf einer Seite.")
                            .arg(report.title, band.name));
        }
        pages.back().bands.emplace_back(i, y);
        y += band.height;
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
        out << QStringLiteral("\f");
    }
    return out.join(QLatin1Char('\n'));
}

namespace {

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
    const quint64 mark = table.bookmark();
    walkLevel(table, levels, 0);
    if (mark)
        table.gotoBookmark(mark);
}

} // namespace norvex::report
