// The table of message versions and what the builder does with it where no
// invoice is needed: validity warnings, the end of a segment, interchange
// references, and the check-only builder of the processing run.

#include "core/Error.h"
#include "core/Table.h"
#include "kt/SGBKTStore.h"
#include "sgb/Sgbv.h"
#include "sgb/Versionsregeln.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex {
namespace {

using testing::errorOf;

TEST(Versionsregeln, ValidityWarningsByTheDayOfTheFile)
{
    struct Case {
        const char* version;
        QDate day;
        QStringList warnings;
    } cases[] = {
        {"10", QDate(2026, 12, 14),
         {"Warnung: Version 10 ist am 14.12.2026 nicht gültig (gültig vom 01.07.2017 bis 31.03.2018)."}},
        {"10", QDate(2017, 7, 1), {}},
        {"10", QDate(2018, 3, 31), {}},
        {"10", QDate(2018, 4, 1),
         {"Warnung: Version 10 ist am 01.04.2018 nicht gültig (gültig vom 01.07.2017 bis 31.03.2018)."}},
        // The annex prints 31.09.2019; September ends on the 30th.
        {"11", QDate(2019, 9, 30), {}},
        {"20", QDate(2025, 12, 31), {}},
        {"20", QDate(2026, 1, 1),
         {"Warnung: Version 20 ist am 01.01.2026 nicht gültig (gültig vom 01.07.2024 bis 31.12.2025)."}},
        {"21", QDate(2025, 10, 1), {}},
        {"21", QDate(2031, 1, 1), {}},
        {"21", QDate(2025, 9, 30), {"Warnung: Version 21 ist am 30.09.2025 nicht gültig (gültig ab 01.10.2025)."}},
        {"22", QDate(2027, 2, 1),
         {"Warnung: Version 22 wird nach den Regeln der Version 21 geschrieben, solange ihre Technische Anlage "
          "nicht vorliegt."}},
        {"22", QDate(2026, 12, 14),
         {"Warnung: Version 22 ist am 14.12.2026 nicht gültig (gültig ab 01.02.2027).",
          "Warnung: Version 22 wird nach den Regeln der Version 21 geschrieben, solange ihre Technische Anlage "
          "nicht vorliegt."}},
        {"23", QDate(2026, 12, 14), {}},
        {"", QDate(2026, 12, 14), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionsWarnungen(QString::fromLatin1(c.version), c.day), c.warnings)
            << c.version << " " << c.day.toString(Qt::ISODate).toStdString();

    for (int v = 6; v <= 22; ++v) {
        const QString version = QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
        EXPECT_TRUE(IstVersion(version)) << v;
        const TVersionsregeln& r = Versionsregeln(version);
        EXPECT_EQ(r.Version, version);
        EXPECT_TRUE(r.GueltigAb.isValid()) << v;
        // Everything up to "20" is the layout of before; "21" and "22" that of 21.
        EXPECT_EQ(r.OhneLeereEnden, v >= 21) << v;
        EXPECT_EQ(QString::fromLatin1(r.AuftragZeichensatz), v >= 21 ? "I1" : "I7") << v;
    }
    EXPECT_EQ(Versionsregeln(QStringLiteral("06")).LaufNrLaenge, 2);
    EXPECT_EQ(Versionsregeln(QStringLiteral("07")).LaufNrLaenge, 3);
    EXPECT_FALSE(Versionsregeln(QStringLiteral("07")).Genehmigungsart);
    EXPECT_TRUE(Versionsregeln(QStringLiteral("08")).Genehmigungsart);
    for (const char* text : {"05", "23", "1", "ab", ""})
        EXPECT_FALSE(IstVersion(QString::fromLatin1(text))) << text;
}

// From version 21 on the terminator follows the last filled element and
// component; empty elements in between keep their separators.
TEST(Versionsregeln, SegmentEndsWithoutEmptyElementsFromVersion21)
{
    struct Case {
        const char* version;
        std::vector<const char*> values;
        const char* segment;
    } cases[] = {
        {"10", {"NAD", "A", ""}, "NAD+A+'"},
        {"21", {"NAD", "A", ""}, "NAD+A'"},
        {"21", {"NAD", "", "B", "", ""}, "NAD++B'"},
        {"21", {"EKT", "46:", ""}, "EKT+46'"},
        {"21", {"EKT", "", "X::"}, "EKT++X'"},
        {"21", {"TXT", "a?:"}, "TXT+a?:'"},  // a released ":" is text
        {"21", {"TXT", "a?" "?:"}, "TXT+a?" "?'"}, // a released "?" before a separator
        {"21", {"ZKT", "", ""}, "ZKT'"},
        {"20", {"ZKT", "", ""}, "ZKT++'"},
    };
    for (const Case& c : cases) {
        TSgbv s;
        s.Version = QString::fromLatin1(c.version);
        for (const char* value : c.values)
            s.AddElement(QStringLiteral("X"), QString::fromLatin1(value), 10);
        EXPECT_EQ(s.BuildSegment(), QString::fromLatin1(c.segment)) << c.version << " " << c.segment;
    }
}

// The counter of a recipient grows without bound; version 21 writes it as
// 00001 to 99999 and then 00001 again, the layout before cuts it to its
// last five digits.
TEST(Versionsregeln, InterchangeReferenceRunsFrom00001To99999)
{
    struct Case {
        const char* version;
        qint64 counter;
        const char* written;
    } cases[] = {
        {"21", 0, "00000"},      {"21", 1, "00001"},      {"21", 1001, "01001"},  {"21", 99999, "99999"},
        {"21", 100000, "00001"}, {"21", 100001, "00002"}, {"21", 199998, "99999"}, {"21", 199999, "00001"},
        {"10", 99999, "99999"},  {"10", 100000, "00000"}, {"10", 654321, "54321"},
    };
    for (const Case& c : cases) {
        TSgbv s;
        s.Version = QString::fromLatin1(c.version);
        s.Referenz = c.counter;
        s.CreateUNB();
        s.CreateUNZ();
        const QString written = QString::fromLatin1(c.written);
        EXPECT_TRUE(s.Segmente.first().contains(QLatin1Char('+') + written + QStringLiteral("+E+")))
            << c.version << " " << c.counter << " " << s.Segmente.first().toStdString();
        EXPECT_TRUE(s.Segmente.last().endsWith(QLatin1Char('+') + written + QLatin1Char('\'')))
            << c.version << " " << c.counter << " " << s.Segmente.last().toStdString();
    }
}

// The check pass of the processing run draws a reference before version 21
// (as always); from 21 on it draws none, so that the references sent run
// without gaps, and it still refuses a recipient without a counter row.
TEST(Versionsregeln, CheckOnlyBuilderDrawsNoReferenceFromVersion21)
{
    QTemporaryDir work;
    const QString ownIK = QStringLiteral("310845672");
    const QString counted = QStringLiteral("661000010"); // counter "1200" in the fixture
    struct Case {
        const char* version;
        const char* logIK;
        const char* error;
        qint64 referenz;
        QString counterAfter;
    } cases[] = {
        {"10", "661000010", "", 1201, QStringLiteral("1201")},
        {"21", "661000010", "", 0, QStringLiteral("1200")},
        {"22", "661000010", "", 0, QStringLiteral("1200")},
        {"21", "669999998", "TSGBV init Keine DTA-Referenz für IK=669999998, IK fehlt in der Kostenträgerdatei.", 0,
         QStringLiteral("1200")},
    };
    for (const Case& c : cases) {
        TSGBKTStore kt;
        kt.LoadKostentraeger(QStringLiteral(NORVEX_FIXTURES_DIR "/kt/KT_BASE_DTAREF.XML"));
        TSgbv s(&kt);
        auto init = [&] {
            s.InitPruefung(QString::fromLatin1(c.version), ownIK, work.path(), work.path(), false,
                           QStringLiteral("663000011"), QString::fromLatin1(c.logIK), 0);
        };
        if (*c.error)
            EXPECT_EQ(errorOf(init), c.error) << c.version;
        else
            EXPECT_NO_THROW(init()) << c.version;
        EXPECT_EQ(s.Referenz, c.referenz) << c.version;
        ASSERT_TRUE(kt.Kostentraeger().locate(QStringLiteral("K_IK"), {counted}));
        EXPECT_EQ(kt.Kostentraeger().text(QStringLiteral("DTAREF")), c.counterAfter) << c.version;
        EXPECT_EQ(kt.Changed(), c.counterAfter != QLatin1String("1200")) << c.version;
    }
}

} // namespace
} // namespace norvex
