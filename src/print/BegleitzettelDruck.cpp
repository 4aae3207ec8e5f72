/*
 * Builds cover-sheet prints for orders. TBegleitzettelFilter narrows the order table for as long
 * as it lives, and BuildBegleitzettelReport then walks that table, starting a new page for each
 * order with its transfer name followed by the lines of the order's ".BGL" text file. For an order
 * whose file is missing, a placeholder line is printed and its transfer name is collected in
 * fehlend. The filter has to exist while the report is built; its destructor clears the filtered
 * state, the record filter and the filter text.
 */
#include "print/BegleitzettelDruck.h"

#include "core/Error.h"
#include "core/Table.h"
#include "core/Text.h"
#include "store/AuftragStore.h"

#include <QFile>

namespace norvex {

namespace {

const QString kIdField = QStringLiteral("A_ID");

// Putting the value in quotes makes the match cover the whole value: "'1'" does not occur in
// "'12','3'", while a bare "1" would.
QString quoted(const QString& value)
{
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

} // namespace

TListFilter::TListFilter(const QString& fieldName, const QString& text)
    : m_field(fieldName), m_text(text)
{
}

bool TListFilter::Accept(const RecordRef& row) const
{
    // A plain substring test on the field's text. An empty field becomes "''", which matches only
    // where the text holds two adjacent quotes.
    return m_text.contains(quoted(row.text(m_field)));
}

namespace begleitzettel {

std::optional<QStringList> readLines(const QString& path)
{
    // An empty path gives nothing without touching the file system; the report passes an empty
    // path for an order without one.
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString content = text::fileText(file.readAll());
    // CRLF is replaced before a lone CR, so "a\r\nb" gives two lines and not three with an empty
    // one between.
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    content.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = content.split(QLatin1Char('\n'));
    // A final line end does not begin another line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// An empty id list gives an empty string, which TBegleitzettelFilter takes as "the current order
// only".
QString idList(const QList<qint64>& ids)
{
    QStringList parts;
    for (qint64 id : ids)
        parts << quoted(QString::number(id));
    return parts.join(QLatin1Char(','));
}

} // namespace begleitzettel

TBegleitzettelFilter::TBegleitzettelFilter(TAuftragSTore& store, const QString& idList)
    : m_store(store)
{
    Table& table = store.Auftraege();
    if (!idList.isEmpty()) {
        // The filter text is cleared so that only the record filter decides which orders are
        // shown.
        table.setFilterText(QString());
        const TListFilter filter(kIdField, idList);
        table.setRecordFilter([filter](const RecordRef& row) { return filter.Accept(row); });
    } else {
        // The id comes from the current row; without one the error is thrown before the table's
        // filter is changed.
        if (!table.current().isValid())
            throw Error(QStringLiteral("Begleitzettel drucken: kein Auftrag ausgewählt."));
        table.setFilterText(QStringLiteral(" A_ID = ") + table.text(kIdField) + QLatin1Char(' '));
    }
    // Filtering is switched on only after the filter text and the record filter are both set.
    table.setFiltered(true);
}

TBegleitzettelFilter::~TBegleitzettelFilter()
{
    Table& table = m_store.Auftraege();
    // The table ends unfiltered whatever filter it had before the object was created.
    table.setFiltered(false);
    table.setRecordFilter({});
    table.setFilterText(QString());
}

TBegleitzettelReport BuildBegleitzettelReport(TAuftragSTore& store, DateTimeValue day)
{
    using report::TBand;
    using report::TFont;
    TBegleitzettelReport out;
    report::TReport& r = out.report;
    r.title = QStringLiteral("Begleitzettel");
    const double width = r.bodyWidth();
    const QString gedruckt = text::format(QStringLiteral("gedruckt am %s"), {dates::formatDdMmYyyy(day)});
    r.pageFooter = [gedruckt, width](int) {
        TBand b;
        b.name = QStringLiteral("Seitenfuß");
        b.text(0, 1, width, gedruckt, TFont{TFont::Family::Proportional, 8, false, false});
        b.height = 1 + report::lineHeight(TFont{TFont::Family::Proportional, 8, false, false});
        return b;
    };
    const TFont titel{TFont::Family::Proportional, 12, true, false};
    const TFont fest{TFont::Family::Fixed, 9, false, false};
    // The walk visits the rows in the order of the filtered view; out.auftraege counts them.
    report::walk(store.Auftraege(),
                 {{QString(),
                   [&](const RecordRef& row) {
                       ++out.auftraege;
                       TBand head;
                       head.name = QStringLiteral("Auftrag");
                       // Each order begins on a new page; a text too long for one page continues
                       // on the next.
                       head.newPageBefore = true;
                       head.text(0, 0, width, row.text(QStringLiteral("A_TRANSFER")), titel);
                       head.height = report::lineHeight(titel) + 4;
                       r.bands.push_back(std::move(head));
                       // The order table's current row is this row while the walk runs.
                       const QString path = store.GetOrderPath();
                       std::optional<QStringList> lines =
                           begleitzettel::readLines(path.isEmpty() ? QString() : path + QStringLiteral(".BGL"));
                       if (!lines) {
                           out.fehlend << row.text(QStringLiteral("A_TRANSFER"));
                           lines = QStringList{begleitzettel::kDateiNichtGefunden};
                       }
                       // One band per line lets a long text break across pages line by line.
                       for (const QString& line : *lines) {
                           TBand b;
                           b.name = QStringLiteral("Zeile");
                           b.text(0, 0, width, line, fest);
                           b.height = report::lineHeight(fest);
                           r.bands.push_back(std::move(b));
                       }
                   },
                   {}}});
    return out;
}

} // namespace norvex
