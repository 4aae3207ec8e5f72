// The health check of the cost-bearer files on the synthetic fixture
// (tests/fixtures/kt, README.md there lists the IKs and what they are for).

#include "kt/KTCheck.h"

#include "core/Dates.h"
#include "core/Table.h"
#include "kt/SGBKTStore.h"
#include "support/KtFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

using Art = TKTBefund::Art;

const DateTimeValue kDay = dates::fromDateTime(QDate(2024, 6, 15), QTime(10, 30));

class KTCheckTest : public ::testing::Test {
protected:
    void SetUp() override { testing::loadKtFixture(kt); }

    // "IK art" of every finding, in the check's order.
    QStringList found(const QString& land = {}, const QString& bezirk = {})
    {
        QStringList list;
        for (const TKTBefund& b : KTCheck(kt, land, bezirk, kDay))
            list << b.IK + QLatin1Char(' ') + QString::number(int(b.art));
        return list;
    }

    static QString entry(const char* ik, Art art) { return QString::fromLatin1(ik) + QLatin1Char(' ') + QString::number(int(art)); }

    void appendLink(const QString& from, const QString& art, const QString& partner, DateTimeValue to)
    {
        Table& z = kt.Zuordnung();
        z.append();
        z.setValue(QStringLiteral("K_IK"), from);
        z.setValue(QStringLiteral("Z_ART"), art);
        z.setValue(QStringLiteral("IK_PARTNER"), partner);
        z.setValue(QStringLiteral("Z_LESTANDORTLAND"), QStringLiteral("99"));
        z.setValue(QStringLiteral("Z_LESTANDORTBEZIRK"), QStringLiteral("99"));
        z.setValue(QStringLiteral("Z_LEART"), QStringLiteral("00"));
        z.setValue(QStringLiteral("Z_DATENLIEFERART"), QStringLiteral("99"));
        z.setValue(QStringLiteral("Z_VALIDTO"), to);
        z.post();
    }

    TSGBKTStore kt;
};

// The fixture holds one case of each kind the check reports: broken
// referrals and routes, an empty e-mail channel, a recipient whose only
// transfer row has expired, a cost bearer that is its own paper office
// without an address.
TEST_F(KTCheckTest, FindsEveryKindOnTheFixture)
{
    const QStringList expected = {
        entry("105000013", Art::PapierOhneAnschrift),
        entry("106000012", Art::KeinEmpfaenger),
        entry("107000011", Art::KeinEmpfaenger),
        entry("108000044", Art::KeinEmpfaenger),
        entry("108000055", Art::KeinEmpfaenger),
        entry("661000010", Art::EmailOhneAdresse),
        entry("664000013", Art::EinzigerAbgelaufen),
    };
    EXPECT_EQ(found(), expected);

    const std::vector<TKTBefund> all = KTCheck(kt, {}, {}, kDay);
    auto line = [&](const char* ik) {
        for (const TKTBefund& b : all)
            if (b.IK == QLatin1String(ik))
                return b.Zeile();
        return QString();
    };
    EXPECT_EQ(line("108000044"),
              QStringLiteral("IK 108000044 Karte ohne Kasse: Empfängerermittlung endet nirgends: "
                             "Kein Kostentraeger gefunden für IK=108000044"));
    EXPECT_EQ(line("107000011"), QStringLiteral("IK 107000011 : Empfängerermittlung endet nirgends: "
                                                "TSGBKTStore IK nicht validiert 669999998 GetDAtenIKLog "));
    EXPECT_EQ(line("664000013"), QStringLiteral("IK 664000013 DAS Fiktiv Selbst: einziger Transfersatz abgelaufen "
                                                "am 31.12.2019 (Daten physisch für 103000015)"));
    EXPECT_EQ(line("105000013"), QStringLiteral("IK 105000013 Knappschaft Fiktiv: Papierannahmestelle ohne "
                                                "Anschrift (Papier für 105000013)"));
}

// On the day the only transfer row of 664000013 was still valid it is no
// finding; a recipient that has no row at all is one.
TEST_F(KTCheckTest, TransferRowsCountOnTheDay)
{
    const QStringList before = [&] {
        QStringList list;
        for (const TKTBefund& b : KTCheck(kt, {}, {}, dates::fromDate(QDate(2019, 12, 31))))
            list << b.IK;
        return list;
    }();
    EXPECT_FALSE(before.contains(QStringLiteral("664000013")));

    // 104000014 sends its data physically to 663000022 (fixed column).
    Table& t = kt.Transferdaten();
    ASSERT_TRUE(t.locate(QStringLiteral("K_IK"), {QStringLiteral("663000022")}));
    t.remove();
    EXPECT_TRUE(found().contains(entry("663000022", Art::OhneTransfer)));
}

// A kind of link with a single row that has expired is reported; with a
// second row of the kind (even an expired one beside a current one) it is
// not.
TEST_F(KTCheckTest, OnlyExpiredLinkOfItsKind)
{
    const DateTimeValue lastYear = dates::fromDate(QDate(2023, 12, 31));
    appendLink(QStringLiteral("105000013"), QStringLiteral("09"), QStringLiteral("667000019"), lastYear);
    appendLink(QStringLiteral("104000014"), QStringLiteral("03"), QStringLiteral("661000010"), lastYear);
    const QStringList list = found();
    EXPECT_TRUE(list.contains(entry("105000013", Art::EinzigerAbgelaufen)));
    EXPECT_FALSE(list.contains(entry("104000014", Art::EinzigerAbgelaufen)));
}

// Routing for a state takes that state's rows: with Land 09 Bezirk 05 the
// card IKs and cost bearers route as without, and the findings stay.
TEST_F(KTCheckTest, StateAndDistrictAreRoutedWith)
{
    EXPECT_EQ(found(QStringLiteral("09"), QStringLiteral("05")), found());
    // 103000015 takes paper to 667000019 only for Land 09; for Land 01 it is
    // its own paper office with its kind "2" address: no finding either way.
    EXPECT_FALSE(found(QStringLiteral("01")).join(QLatin1Char(',')).contains(QStringLiteral("103000015")));
}

// The check runs on the routing views and gives the view's state back: the
// cost-bearer table's order, filter and row, the other tables' rows.
TEST_F(KTCheckTest, LeavesTheViewAsItWas)
{
    Table& base = kt.Kostentraeger();
    base.setSortOrder(QStringLiteral("KT_KURZBEZ"));
    base.setFilterText(QStringLiteral("ISVERWEIS <> 'T'"));
    base.setFiltered(true);
    ASSERT_TRUE(base.locate(QStringLiteral("K_IK"), {QStringLiteral("104000014")}));
    Table& ans = kt.Anschriften();
    ASSERT_TRUE(ans.locate(QStringLiteral("K_IK"), {QStringLiteral("103000015")}));

    EXPECT_FALSE(KTCheck(kt, {}, {}, kDay).empty());

    EXPECT_EQ(base.sortOrder(), QStringLiteral("KT_KURZBEZ"));
    EXPECT_TRUE(base.isFiltered());
    EXPECT_EQ(base.text(QStringLiteral("K_IK")), QStringLiteral("104000014"));
    EXPECT_EQ(ans.text(QStringLiteral("K_IK")), QStringLiteral("103000015"));
}

} // namespace
} // namespace norvex
