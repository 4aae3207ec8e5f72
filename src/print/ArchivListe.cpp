/*
 * Builds the archived-invoice list as report data: a page header band (the title on page 1 only,
 * then the column titles and a rule), a page footer band with the page number and the print time,
 * and one band per table row that report::walk adds. The column table kSpalten drives the header,
 * the rows and Spaltentitel alike, so a column changed there changes all three. File name and
 * handle are wrapped by umbrechen into fixed-pitch lines; zeichenProZeile derives the characters
 * per line from the column width, and each row band grows to its tallest wrapped cell.
 */
#include "print/ArchivListe.h"

#include "core/DisplayFormat.h"
#include "core/Table.h"

namespace norvex::archivliste {

namespace {

using report::TBand;
using report::TFont;

const TFont kTitel{TFont::Family::Proportional, 16, true, false};
const TFont kKopf{TFont::Family::Proportional, 9, true, false};
const TFont kZeile{TFont::Family::Proportional, 9, false, false};
// File name and handle wrap; in a fixed-pitch font a line's width is known
// without a display.
const TFont kUmbruch{TFont::Family::Fixed, 8, false, false};
const TFont kFuss{TFont::Family::Proportional, 8, false, false};

// One list column: titel is its header text, feld the table field looked up for each row, rechts
// right-aligns the cell, umbruch selects wrapping in the fixed-pitch font.
struct Spalte {
    const char* titel;
    const char* feld;
    double x;     // mm from the left margin
    double width; // mm
    bool rechts;
    bool umbruch;
};

// 175 mm of an A4 page between the margins.
const Spalte kSpalten[] = {
    {"lfdNr.", "R_ID", 0, 12, false, false},
    {"Rechnung Nr.", "R_NUMMER", 13, 30, false, false},
    {"Datum", "R_DATUM", 44, 20, false, false},
    {"Betrag", "R_BETRAG", 64, 20, true, false},
    {"Dateiname", "R_FILENAME", 87, 43, false, true},
    {"ID", "R_HANDLE", 132, 43, false, true},
};

// A point is 1/72 inch and an inch 25.4 mm, so one point is about 0.353 mm.
constexpr double kMmPerPoint = 25.4 / 72.0;

// The text broken into lines of at most `chars` characters, each break
// after the last "_", "-", "." or blank of the line where there is one in
// its second half, else after `chars` characters.
QString umbrechen(const QString& text, int chars)
{
    QStringList lines;
    QString rest = text;
    // Example with chars 10 and "ab_cdef.ghijk": positions 9 and 8 hold no break character,
    // position 7 holds ".", so cut is 8 and the lines are "ab_cdef." and "ghijk". With no break
    // character in positions 5 to 9 the line is cut hard after 10 characters.
    while (rest.size() > chars) {
        int cut = chars;
        for (int i = chars - 1; i >= chars / 2; --i) {
            const QChar c = rest.at(i);
            if (c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char(' ')) {
                cut = i + 1;
                break;
            }
        }
        lines << rest.left(cut);
        rest = rest.mid(cut);
    }
    // The remainder, at most `chars` long, is always the last line, also when it is empty.
    lines << rest;
    return lines.join(QLatin1Char('\n'));
}

// For a 43 mm column at 8 points: one character is 8 × 0.353 × 0.6 ≈ 1.69 mm wide, and 43 / 1.69 ≈
// 25.4 gives 25 characters. qMax keeps the result at 1 or more, so umbrechen always advances.
int zeichenProZeile(double widthMm, const TFont& font)
{
    // A fixed-pitch character is 0.6 of the font size wide.
    return qMax(1, int(widthMm / (font.points * kMmPerPoint * 0.6)));
}

} // namespace

// The header texts in kSpalten order, the same order in which the header band prints them.
QStringList Spaltentitel()
{
    QStringList titles;
    for (const Spalte& s : kSpalten)
        titles << QString::fromUtf8(s.titel);
    return titles;
}

report::TReport Build(Table& table, const QString& title, DateTimeValue gedruckt)
{
    report::TReport r;
    r.title = title;
    const double width = r.bodyWidth();

    // title and width are captured by value, so the header can be built for any page after Build
    // has returned.
    r.pageHeader = [title, width](int page) {
        TBand b;
        b.name = QStringLiteral("Kopf");
        double y = 0;
        if (page == 1) {
            b.text(0, 0, width, title, kTitel, Qt::AlignHCenter);
            // Only page 1 pushes the column titles below the title; later pages begin with the
            // column titles.
            y = report::lineHeight(kTitel) + 4;
        }
        for (const Spalte& s : kSpalten)
            b.text(s.x, y, s.width, QString::fromUtf8(s.titel), kKopf, s.rechts ? Qt::AlignRight : Qt::AlignLeft);
        y += report::lineHeight(kKopf) + 0.5;
        b.rule(0, y, width);
        b.height = y + 1.5;
        return b;
    };

    // Formatted once, so every page footer shows the same print time.
    const QString zeit = TDisplayFormat::FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), gedruckt);
    r.pageFooter = [zeit, width](int page) {
        TBand b;
        b.name = QStringLiteral("Seitenfuß");
        b.rule(0, 0, width);
        b.text(0, 1, width / 2, QStringLiteral("Seite ") + QString::number(page), kFuss);
        b.text(width / 2, 1, width / 2, zeit, kFuss, Qt::AlignRight);
        b.height = 1 + report::lineHeight(kFuss);
        return b;
    };

    // A single level with no group field: the callback runs once for each row of the table's view
    // and adds one band to r.
    report::walk(table, {{QString(),
                          [&](const RecordRef& row) {
                              TBand b;
                              b.name = QStringLiteral("Rechnung");
                              double height = report::lineHeight(kZeile);
                              for (const Spalte& s : kSpalten) {
                                  const int field = table.fieldIndex(QLatin1String(s.feld));
                                  // A field the table does not have gives an empty cell instead of
                                  // an error.
                                  const QString text = field < 0 ? QString() : table.displayText(row, field);
                                  if (s.umbruch) {
                                      const report::TItem& item = b.text(
                                          s.x, 0, s.width, umbrechen(text, zeichenProZeile(s.width, kUmbruch)),
                                          kUmbruch);
                                      // The wrapped text's item height sets the row height, so a
                                      // three-line file name pushes the next row down; unwrapped
                                      // cells stay one line of kZeile.
                                      height = qMax(height, item.rect.height());
                                  } else {
                                      b.text(s.x, 0, s.width, text, kZeile, s.rechts ? Qt::AlignRight : Qt::AlignLeft);
                                  }
                              }
                              b.height = height + 1;
                              r.bands.push_back(std::move(b));
                          },
                          {}}});
    return r;
}

} // namespace norvex::archivliste
