// The archive list as data: title, column header on every page, one line
// per row of the table as shown, wrapped file names and handles, footer.

#include "print/ArchivListe.h"

#include "core/Dates.h"
#include "core/Table.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

#include <memory>

namespace norvex {
namespace {

// Builds a table of n invoices. Row i is dated 1 + i % 28 March 2024, e.g. row 1 gives 02.03.2024.
// Its amount is 10.5 × i, and rows with i % 3 == 0 have no handle. R_STATUS is filled but is not
// one of the six printed columns.
std::unique_ptr<Table> archiv(int rows)
{
    auto schema = std::make_shared<TableSchema>();
    const std::pair<const char*, FieldType> fields[] = {
        {"R_ID", FieldType::Integer},      {"R_NUMMER", FieldType::String}, {"R_DATUM", FieldType::Date},
        {"R_BETRAG", FieldType::Money},    {"R_FILENAME", FieldType::String}, {"R_HANDLE", FieldType::String},
        {"R_STATUS", FieldType::String},
    };
    for (const auto& [name, type] : fields) {
        FieldDef f;
        f.name = QLatin1String(name);
        f.type = type;
        schema->addField(f);
    }
    auto t = std::make_unique<Table>(schema);
    for (int i = 1; i <= rows; ++i) {
        t->append();
        t->setValue(QStringLiteral("R_ID"), i);
        t->setValue(QStringLiteral("R_NUMMER"), QStringLiteral("RE-%1").arg(i));
        t->setValue(QStringLiteral("R_DATUM"), dates::fromDate(QDate(2024, 3, 1 + i % 28)));
        t->setValue(QStringLiteral("R_BETRAG"), 10.5 * i);
        t->setValue(QStringLiteral("R_FILENAME"), QStringLiteral("Rechnung_Verordnung_Nummer_%1.xml").arg(i));
        // Every third invoice was archived by hand: no handle.
        if (i % 3 != 0)
            t->setValue(QStringLiteral("R_HANDLE"), QStringLiteral("109900001_20240301_0800000%1").arg(i % 10));
        t->setValue(QStringLiteral("R_STATUS"), QStringLiteral("offen"));
        t->post();
    }
    return t;
}

// A fixed print time, so the footer "02.04.2024 14:05:09" can be compared exactly.
const DateTimeValue kGedruckt = dates::fromDateTime(QDate(2024, 4, 2), QTime(14, 5, 9));

TEST(ArchivListeTest, TitleHeaderOnEveryPageFooterAndOneLinePerShownRow)
{
    auto t = archiv(120);
    // The filter keeps 100 of the 120 rows and the cursor is set on row 7. Build must then give
    // one band per shown row and leave the cursor where it was.
    t->setFilterText(QStringLiteral("R_ID <= 100"));
    t->setFiltered(true);
    ASSERT_TRUE(t->locate(QStringLiteral("R_ID"), {7}));
    const report::TReport r = archivliste::Build(*t, QStringLiteral("archivierte Rechnungen 01.01.2024 .. 31.03.2024"),
                                                 kGedruckt);
    EXPECT_EQ(r.bands.size(), 100u);
    EXPECT_EQ(t->asInt(QStringLiteral("R_ID")), 7); // the current row stays
    const std::vector<report::TPage> pages = report::paginate(r);
    // 100 bands need at least two pages, so the column header is checked on a page that is not the
    // first.
    ASSERT_GE(pages.size(), 2u);
    const QStringList kopf = archivliste::Spaltentitel();
    EXPECT_EQ(kopf, (QStringList{QStringLiteral("lfdNr."), QStringLiteral("Rechnung Nr."), QStringLiteral("Datum"),
                                 QStringLiteral("Betrag"), QStringLiteral("Dateiname"), QStringLiteral("ID")}));
    for (const report::TPage& page : pages) {
        const QString header = page.header.plainText();
        // The title on the first page only, the column header on each.
        EXPECT_EQ(header.startsWith(QStringLiteral("archivierte Rechnungen 01.01.2024 .. 31.03.2024\n")),
                  page.number == 1);
        // The column header is the last part of every page header, its titles one per line.
        EXPECT_TRUE(header.endsWith(kopf.join(QLatin1Char('\n')))) << header.toStdString();
        EXPECT_EQ(page.footer.plainText(),
                  QStringLiteral("Seite %1\n02.04.2024 14:05:09").arg(page.number));
    }
    // "Betrag" right-aligned in header and lines.
    EXPECT_EQ(pages[1].header.items[3].align, Qt::AlignRight);
    EXPECT_EQ(r.bands[0].items[3].align, Qt::AlignRight);
}

TEST(ArchivListeTest, LinesWrapFileNameAndHandleAndARowWithoutHandleHasAnEmptyLastColumn)
{
    auto t = archiv(3);
    const report::TReport r = archivliste::Build(*t, QStringLiteral("Alle archivierten Rechnungen"), kGedruckt);
    ASSERT_EQ(r.bands.size(), 3u);
    const report::TBand& erste = r.bands[0];
    ASSERT_EQ(erste.items.size(), 6u);
    EXPECT_EQ(erste.items[0].text, QStringLiteral("1"));
    EXPECT_EQ(erste.items[1].text, QStringLiteral("RE-1"));
    EXPECT_EQ(erste.items[2].text, QStringLiteral("02.03.2024"));
    // 10.5 × 1 prints with a decimal comma and without a trailing zero.
    EXPECT_EQ(erste.items[3].text, QStringLiteral("10,5"));
    // Wrapped after a separator, nothing lost.
    EXPECT_EQ(erste.items[4].text, QStringLiteral("Rechnung_Verordnung_\nNummer_1.xml"));
    EXPECT_EQ(erste.items[5].text, QStringLiteral("109900001_20240301_\n08000001"));
    // A wrapped cell makes the band at least two lines of its font high.
    EXPECT_GE(erste.height, 2 * report::lineHeight(erste.items[5].font));
    // The band of a row without handle: the last column is there, empty.
    const report::TBand& dritte = r.bands[2];
    ASSERT_EQ(dritte.items.size(), 6u);
    EXPECT_EQ(dritte.items[5].text, QString());
    EXPECT_EQ(dritte.items[4].text, QStringLiteral("Rechnung_Verordnung_\nNummer_3.xml"));
}

} // namespace
} // namespace norvex
