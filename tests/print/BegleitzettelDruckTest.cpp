// The cover sheet print as data: the id-list filter and the pages per order.

#include "print/BegleitzettelDruck.h"

#include "core/Table.h"
#include "store/AuftragStore.h"
#include "support/OrderStorePacket.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex {
namespace {

// A quoted id list matches whole ids only. "'1','12'" shows 1 and 12 but not 11, 121 or 2, and an
// empty list shows nothing. physicalRow walks all rows whatever the table's filter.
TEST(ListFilter, QuotedIdsMatchWholeIdsOnly)
{
    Table table;
    table.addField(FieldDef{QStringLiteral("A_ID"), FieldType::Integer});
    for (int id : {1, 2, 11, 12, 121}) {
        table.append();
        table.setValue(QStringLiteral("A_ID"), id);
        table.post();
    }
    struct Case {
        const char* list;
        std::vector<qint64> shown;
    };
    const Case cases[] = {
        {"'1','12'", {1, 12}},
        {"'12'", {12}},
        {"'121'", {121}},
        {"'2'", {2}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const TListFilter filter(QStringLiteral("A_ID"), QString::fromUtf8(c.list));
        std::vector<qint64> shown;
        for (int i = 0; i < table.totalRowCount(); ++i) {
            if (filter.Accept(table.physicalRow(i)))
                shown.push_back(table.physicalRow(i).asInt(QStringLiteral("A_ID")));
        }
        EXPECT_EQ(shown, c.shown);
    }
    // idList writes the same quoted, comma-separated form the filter reads.
    EXPECT_EQ(begleitzettel::idList({1, 12}), QStringLiteral("'1','12'"));
}

class Orders : public ::testing::Test {
protected:
    // Four orders with handles 661000020_20241105_14320N000 and transfers ESOL0101 to ESOL0104.
    // The store is configured with the archive directory, where each order's cover text is looked
    // up as handle + ".BGL".
    void SetUp() override
    {
        archive = dir.filePath(QStringLiteral("ArchivA"));
        ASSERT_TRUE(QDir().mkpath(archive));
        QString xml = testing::orderStoreHead();
        for (int id = 1; id <= 4; ++id) {
            xml += QStringLiteral("<ROW A_ID=\"%1\" A_HANDLE=\"%2\" A_EMPF_IK=\"661000020\" A_TRANSFER=\"ESOL0%3\"/>\n")
                       .arg(id)
                       .arg(handle(id))
                       .arg(100 + id);
        }
        xml += QStringLiteral("</ROWDATA></DATAPACKET>\n");
        const QString file = dir.filePath(QStringLiteral("Auftraege.xml"));
        testing::putFile(file, xml.toUtf8());
        store.Configure(dir.path(), archive, dir.path(), dir.path(), dir.path());
        store.Load(file);
    }

    static QString handle(int id) { return QStringLiteral("661000020_20241105_14320%1000").arg(id); }

    // Writes an order's cover-sheet text under its handle in the archive directory; orders without
    // a call have no text.
    void writeBgl(int id, const QByteArray& text)
    {
        testing::putFile(QDir(archive).filePath(handle(id) + QStringLiteral(".BGL")), text);
    }

    QTemporaryDir dir;
    QString archive;
    TAuftragSTore store;
};

TEST_F(Orders, OnePagePerListedOrderAndTheMissingFileLine)
{
    // The texts use CRLF line ends; the page text below shows them as single line breaks.
    writeBgl(1, " \r\n Begleitzettel\r\n -------------\r\n Transfer           ESOL0101\r\n ");
    writeBgl(3, " \r\n Begleitzettel\r\n Empfänger          661000020\r\n ");
    // Order 4's text is missing.
    TBegleitzettelReport printed;
    {
        // While the filter object lives, the store's orders table shows only the listed ids (3
        // rows). Its destructor lifts the filter again, as the checks after the block show.
        TBegleitzettelFilter filter(store, QStringLiteral("'1','3','4'"));
        EXPECT_EQ(store.Auftraege().rowCount(), 3);
        printed = BuildBegleitzettelReport(store, dates::fromDate(QDate(2026, 12, 13)));
    }
    // Afterwards the table is unfiltered again.
    EXPECT_FALSE(store.Auftraege().isFiltered());
    EXPECT_EQ(store.Auftraege().filterText(), QString());
    EXPECT_EQ(store.Auftraege().rowCount(), 4);

    EXPECT_EQ(printed.auftraege, 3);
    // Three orders are printed, and the one without a text file is named by its transfer.
    EXPECT_EQ(printed.fehlend, QStringList{QStringLiteral("ESOL0104")});
    const std::vector<report::TPage> pages = report::paginate(printed.report);
    ASSERT_EQ(pages.size(), 3u);
    auto pageText = [&](size_t i) { return report::plainText(printed.report, {pages[i]}); };
    // A page starts with an empty line and the transfer, then the text line by line, leading
    // blanks kept.
    EXPECT_TRUE(pageText(0).startsWith(QStringLiteral("\nESOL0101\n \n Begleitzettel\n -------------\n")));
    EXPECT_TRUE(pageText(1).contains(QStringLiteral("ESOL0103\n \n Begleitzettel\n Empfänger          661000020")));
    // The page of an order without a text holds the marker line instead.
    EXPECT_TRUE(pageText(2).contains(QStringLiteral("ESOL0104\n**** DATEI NICHT GEFUNDEN ***\n")));
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(pages[i].footer.plainText(), QStringLiteral("gedruckt am 13.12.2026"));
    // The cover-sheet text is printed in the fixed-pitch font.
    const report::TBand& line = printed.report.bands[2];
    ASSERT_FALSE(line.items.empty());
    EXPECT_EQ(line.items.front().font.family, report::TFont::Family::Fixed);
}

TEST_F(Orders, WithoutListTheCurrentOrderOnly)
{
    // With no id list, only the order at the cursor is printed. Order 2 has no text file, so it is
    // the one listed as missing.
    ASSERT_TRUE(store.LocateID(2));
    TBegleitzettelReport printed;
    {
        TBegleitzettelFilter filter(store, QString());
        printed = BuildBegleitzettelReport(store, dates::today());
    }
    EXPECT_EQ(printed.auftraege, 1);
    EXPECT_EQ(printed.fehlend, QStringList{QStringLiteral("ESOL0102")});
    EXPECT_EQ(store.Auftraege().rowCount(), 4);
}

TEST(OrdersEmpty, WithoutListAndWithoutOrderNothingIsPrinted)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Auftraege.xml"));
    // A store with no orders and no id list: building the filter fails, and the table is not left
    // filtered.
    testing::putFile(file, (testing::orderStoreHead() + QStringLiteral("</ROWDATA></DATAPACKET>\n")).toUtf8());
    TAuftragSTore store;
    store.Load(file);
    EXPECT_EQ(testing::errorMessage([&] { TBegleitzettelFilter filter(store, QString()); }),
              QStringLiteral("Begleitzettel drucken: kein Auftrag ausgewählt."));
    EXPECT_FALSE(store.Auftraege().isFiltered());
}

TEST_F(Orders, ALongTextContinuesOnTheNextPageLineByLine)
{
    QByteArray text;
    // 150 lines are more than one page holds, so the text must continue over at least three pages
    // with its last line kept.
    for (int i = 0; i < 150; ++i)
        text += " Zeile " + QByteArray::number(i) + "\r\n";
    writeBgl(1, text);
    TBegleitzettelFilter filter(store, QStringLiteral("'1'"));
    const TBegleitzettelReport printed = BuildBegleitzettelReport(store, dates::today());
    const std::vector<report::TPage> pages = report::paginate(printed.report);
    ASSERT_GE(pages.size(), 3u);
    const QString all = report::plainText(printed.report, pages);
    EXPECT_TRUE(all.contains(QStringLiteral(" Zeile 149")));
}

} // namespace
} // namespace norvex
