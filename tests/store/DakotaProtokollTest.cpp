// The XML road of DAKOTA's protocol: rewriting the protocol line by line
// (which entries stay, how actions are renamed, how long texts are cut),
// the small text helpers, the reading of the rewritten file, and the lookup
// of a transmission against the order's creation time.

#include "core/Table.h"
#include "store/DakotaProtokoll.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex {
namespace {

using namespace dakotaprotokoll;

// "YYYY-MM-DDTHH:MM:SS+01:00" of a day number.
QString zeitpunkt(DateTimeValue value)
{
    // Formats the day number as local clock time and always appends a fixed "+01:00" offset,
    // whatever the real offset is; the protocol lines built in these tests only need a parsable
    // Zeitpunkt.
    return dates::toDateTime(value).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+01:00");
}

// Builds one indented Aktion line with the success flag, Zeitpunkt and Information attributes and
// the action word as element text; Information defaults to "ok".
QString action(const char* name, bool ok, DateTimeValue at, const QString& info = QStringLiteral("ok"))
{
    return QStringLiteral("    <Aktion AktionErfolgreichAusgefuehrt=\"%1\" Zeitpunkt=\"%2\" Information=\"%3\">%4</Aktion>")
        .arg(ok ? QStringLiteral("true") : QStringLiteral("false"), zeitpunkt(at), info, QLatin1String(name));
}

// Builds the lines of one Eintrag: start tag, optional DateiTyp, Dateiname, the given action lines
// and end tag.
QStringList entry(const QString& kind, const QString& name, const QStringList& actions)
{
    QStringList lines{QStringLiteral("  <Eintrag>")};
    // An empty kind leaves out the DateiTyp line, which gives an entry that has no type.
    if (!kind.isEmpty())
        lines << QStringLiteral("    <DateiTyp>%1</DateiTyp>").arg(kind);
    lines << QStringLiteral("    <Dateiname>%1</Dateiname>").arg(name) << actions << QStringLiteral("  </Eintrag>");
    return lines;
}

class DakotaProtokollTest : public ::testing::Test {
protected:
    // Every test writes into this directory, so a directory that could not be created stops the
    // test at once.
    void SetUp() override { ASSERT_TRUE(m_tmp.isValid()); }

    // Rewrites the lines with the cut-off ten days back and returns the
    // rewritten lines.
    QStringList shorten(const QStringList& lines)
    {
        const QString source = m_tmp.filePath(QStringLiteral("prot.xml"));
        const QString target = m_tmp.filePath(QStringLiteral("tmp.xml"));
        testing::putFile(source, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        // The cut-off is a day number, so "- 10" means ten days before now; entries whose earliest
        // time lies before it are dropped.
        ShortenProtocol(source, target, dates::now() - 10);
        // The rewritten file ends with a newline, so splitting leaves an empty last element, which
        // removeLast drops so that the result lines up with the input lines.
        QStringList out = QString::fromUtf8(testing::fileBytes(target)).split(QLatin1Char('\n'));
        out.removeLast();
        return out;
    }

    QTemporaryDir m_tmp;
};

// Filtering is traced below: ESOL0001 stays; the AuftragsDatei entry and the entry with no type
// are dropped; ESOL0002 goes because its earliest action is 11 days back; ESOL0003 has no time and
// stays; ESOL0004 is 9 days back, inside the 10-day cut-off, and stays.
TEST_F(DakotaProtokollTest, OnlyRecentEntriesAboutDataFilesReachTheRewrittenFile)
{
    const DateTimeValue now = dates::now();
    QStringList lines{QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), QStringLiteral("<DakotaProtokoll>")};
    lines << entry(QStringLiteral("NutzdatenDatei"), QStringLiteral("ESOL0001"), {action("DateiUebertragen", true, now)});
    lines << entry(QStringLiteral("AuftragsDatei"), QStringLiteral("ESOL0001.AUF"), {action("DateiUebertragen", true, now)});
    lines << entry(QString(), QStringLiteral("OHNETYP1"), {action("DateiUebertragen", true, now)});
    // The earliest time decides: 11 days back in an otherwise recent entry.
    lines << entry(QStringLiteral("NutzdatenDatei"), QStringLiteral("ESOL0002"),
                   {action("DateiGeprueft", true, now - 11), action("DateiUebertragen", true, now)});
    lines << entry(QStringLiteral("NutzdatenDatei"), QStringLiteral("ESOL0003"), {});        // no time: stays
    lines << entry(QStringLiteral("NutzdatenDatei"), QStringLiteral("ESOL0004"),
                   {action("DateiGeprueft", true, now - 9)});                                 // 9 days: stays
    // Only a bare "<Eintrag>" line opens an entry, so this tag with an attribute and its lines are
    // copied unchanged, DateiTyp included.
    lines << QStringLiteral("  <Eintrag Nr=\"5\">") << QStringLiteral("    <DateiTyp>AuftragsDatei</DateiTyp>")
          << QStringLiteral("  </Eintrag>"); // not an entry start: passes unfiltered
    lines << QStringLiteral("</DakotaProtokoll>");
    // An entry that starts after the closing root tag and never ends does not appear in the
    // output.
    lines << QStringLiteral("  <Eintrag>") << QStringLiteral("    <DateiTyp>NutzdatenDatei</DateiTyp>"); // cut off

    // The XML declaration and the root start tag pass through unchanged.
    QStringList expected{lines[0], lines[1]};
    // Kept actions get a tag suffix chosen by their action word (T for DateiUebertragen, DG for
    // DateiGeprueft), and the success attribute is shortened to Erfolg.
    expected << entry(QStringLiteral("NutzdatenDatei"), QStringLiteral("ESOL0001"),
                      {action("DateiUebertragen", true, now)
                           .replace(QStringLiteral("<Aktion "), QStringLiteral("<AktionT "))
                           .replace(QStringLiteral("</Aktion>"), QStringLiteral("</AktionT>"))
                           .replace(QStringLiteral("AktionErfolgreichAusgefuehrt"), QStringLiteral("Erfolg"))});
    expected << entry(QStringLiteral("NutzdatenDatei"), QStringLiteral("ESOL0003"), {});
    expected << entry(QStringLiteral("NutzdatenDatei"), QStringLiteral("ESOL0004"),
                      {action("DateiGeprueft", true, now - 9)
                           .replace(QStringLiteral("<Aktion "), QStringLiteral("<AktionDG "))
                           .replace(QStringLiteral("</Aktion>"), QStringLiteral("</AktionDG>"))
                           .replace(QStringLiteral("AktionErfolgreichAusgefuehrt"), QStringLiteral("Erfolg"))});
    expected << QStringLiteral("  <Eintrag Nr=\"5\">") << QStringLiteral("    <DateiTyp>AuftragsDatei</DateiTyp>")
             << QStringLiteral("  </Eintrag>") << QStringLiteral("</DakotaProtokoll>");
    EXPECT_EQ(shorten(lines), expected);
}

// The cases show that matching ignores case ("dateiverschluesselt") and that DateiGeprueft is
// tried before DateiUebertragen: a line holding both words becomes AktionDG. A self-closing tag
// has only its start renamed. A non-Aktion element keeps its name but still gets the Erfolg
// rename.
TEST_F(DakotaProtokollTest, ActionsAreRenamedByTheFirstMatchingWordInOrder)
{
    const struct {
        const char* line;
        const char* expected;
    } cases[] = {
        {"<Aktion AktionErfolgreichAusgefuehrt=\"true\">DateiUebertragen</Aktion>",
         "<AktionT Erfolg=\"true\">DateiUebertragen</AktionT>"},
        {"<Aktion AktionErfolgreichAusgefuehrt=\"false\">dateiverschluesselt</Aktion>",
         "<AktionV Erfolg=\"false\">dateiverschluesselt</AktionV>"},
        {"<Aktion Typ=\"DateiUebertragen\" Vorher=\"DateiGeprueft\"/>", "<AktionDG Typ=\"DateiUebertragen\" Vorher=\"DateiGeprueft\"/>"},
        {"<Aktion AktionErfolgreichAusgefuehrt=\"true\">DateiArchiviert</Aktion>",
         "<AktionA Erfolg=\"true\">DateiArchiviert</AktionA>"},
        {"<Sonst AktionErfolgreichAusgefuehrt=\"true\"/>", "<Sonst Erfolg=\"true\"/>"},
    };
    for (const auto& c : cases) {
        // Each case line is wrapped in a root element so that it sits inside the file, and
        // value(1) yields an empty string instead of failing when the output is too short.
        const QStringList out = shorten({QStringLiteral("<P>"), QString::fromUtf8(c.line), QStringLiteral("</P>")});
        EXPECT_EQ(out.value(1), QString::fromUtf8(c.expected)) << c.line;
    }
    // Alone, a word renames only the start and end tags of "Aktion".
    EXPECT_EQ(RenameAction(QStringLiteral("DateiGeprueft"), QStringLiteral("AktionDG"),
                           QStringLiteral("<Aktion>DateiGeprueft</Aktion>")),
              QStringLiteral("<Aktion>DateiGeprueft</AktionDG>"));
}

// Worked lengths: "ninety" is exactly 90 characters and is kept whole; 91 characters keep 90 plus
// "...". With 85 letters, five spaces and "xyz", the first 90 end in spaces, which are dropped
// before "...". With 87 letters and "&amp;bc", position 90 falls inside the reference, so the cut
// goes back before "&". With 84 letters and "&amp;bcdef", the reference ends at 89, so it is kept
// along with "b".
TEST_F(DakotaProtokollTest, InformationIsCutAfterNinetyCharacters)
{
    const QString ninety = QString(89, QLatin1Char('a')) + QLatin1Char('b');
    const struct {
        QString value;
        QString expected;
    } cases[] = {
        {ninety, ninety},
        {ninety + QLatin1Char('c'), ninety + QStringLiteral("...")},
        {QString(85, QLatin1Char('a')) + QStringLiteral("     xyz"), QString(85, QLatin1Char('a')) + QStringLiteral("...")},
        // A reference is never cut in two.
        {QString(87, QLatin1Char('a')) + QStringLiteral("&amp;bc"), QString(87, QLatin1Char('a')) + QStringLiteral("...")},
        {QString(84, QLatin1Char('a')) + QStringLiteral("&amp;bcdef"), QString(84, QLatin1Char('a')) + QStringLiteral("&amp;b...")},
    };
    for (const auto& c : cases) {
        const QString line = QStringLiteral("<Aktion Zeitpunkt=\"x\" information=\"%1\">Text</Aktion>").arg(c.value);
        // The attribute name is matched without regard to case ("Information" against
        // "information"), and the rest of the line, Zeitpunkt included, stays as it is.
        EXPECT_EQ(ShortenAttribute(QStringLiteral("Information"), line),
                  QStringLiteral("<Aktion Zeitpunkt=\"x\" information=\"%1\">Text</Aktion>").arg(c.expected))
            << c.value.toStdString();
    }
    // A line without the attribute comes back unchanged.
    EXPECT_EQ(ShortenAttribute(QStringLiteral("Information"), QStringLiteral("<a b=\"1\"/>")), QStringLiteral("<a b=\"1\"/>"));
}

TEST_F(DakotaProtokollTest, ElementTextAndTheDayOfAZeitpunkt)
{
    // Tag names match without regard to case, even when start and end tags are cased differently.
    EXPECT_EQ(GetElementText(QStringLiteral("DateiTyp"), QStringLiteral("  <dateityp>NutzdatenDatei</DATEITYP>")),
              QStringLiteral("NutzdatenDatei"));
    // Without an end tag the text runs to the end of the line; an absent element gives an empty
    // string.
    EXPECT_EQ(GetElementText(QStringLiteral("DateiTyp"), QStringLiteral("<DateiTyp>Nutz")), QStringLiteral("Nutz"));
    EXPECT_EQ(GetElementText(QStringLiteral("DateiTyp"), QStringLiteral("<Dateiname>X</Dateiname>")), QString());

    bool found = false;
    // Only the date part counts: the time 10:01 is dropped and the day number of midnight is
    // returned, with found set.
    EXPECT_EQ(GetZeitpunktDate(QStringLiteral("<A zeitpunkt=\"2026-12-13T10:01:00+01:00\"/>"), found),
              dates::fromDate(QDate(2026, 12, 13)));
    EXPECT_TRUE(found);
    const DateTimeValue before = dates::now();
    // Without a Zeitpunkt, found is cleared and the current time is returned, hence the check
    // against a time taken just before.
    const DateTimeValue none = GetZeitpunktDate(QStringLiteral("<A/>"), found);
    EXPECT_FALSE(found);
    EXPECT_GE(none, before);
    // Month 13, 30 February and a non-numeric year each raise an error rather than giving a date.
    for (const char* line : {"Zeitpunkt=\"2026-13-01T10:00:00\"", "Zeitpunkt=\"2026-02-30T10:00:00\"", "Zeitpunkt=\"xxxx-12-13\""})
        EXPECT_FALSE(testing::errorOf([&] { GetZeitpunktDate(QString::fromLatin1(line), found); }).empty()) << line;
}

TEST_F(DakotaProtokollTest, ZeitpunktAsDateAndTime)
{
    // The offset is dropped, not applied: "-05:00" gives the same clock time as "+01:00" would.
    EXPECT_EQ(dates::toDateTime(ParseZeitpunkt(QStringLiteral("2026-12-13T10:01:30+01:00"))),
              QDateTime(QDate(2026, 12, 13), QTime(10, 1, 30)));
    EXPECT_EQ(dates::toDateTime(ParseZeitpunkt(QStringLiteral("2026-12-13T23:59:59-05:00"))),
              QDateTime(QDate(2026, 12, 13), QTime(23, 59, 59)));
    // A date without a time part is read as midnight.
    EXPECT_EQ(dates::toDateTime(ParseZeitpunkt(QStringLiteral("2026-12-13"))), QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
    // An hour of 25 and 30 February raise different messages, and each quotes the whole input
    // text.
    EXPECT_EQ(testing::errorMessage([] { ParseZeitpunkt(QStringLiteral("2026-12-13T25:00:00+01:00")); }),
              QStringLiteral("'2026-12-13T25:00:00+01:00' ist keine gültige Uhrzeit"));
    EXPECT_EQ(testing::errorMessage([] { ParseZeitpunkt(QStringLiteral("2026-02-30T10:00:00+01:00")); }),
              QStringLiteral("'2026-02-30T10:00:00+01:00' ist kein gültiges Datum"));
}

TEST_F(DakotaProtokollTest, TheRewrittenFileIsReadIntoOneRowPerEntry)
{
    const DateTimeValue now = dates::now();
    QStringList lines{QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), QStringLiteral("<DakotaProtokoll>")};
    // ESOL0001 has two DateiUebertragen actions, a failed one whose Information holds an escaped
    // ampersand and a later successful one, to show which one fills the row.
    lines << entry(QStringLiteral("NutzdatenDatei"), QStringLiteral("ESOL0001"),
                   {action("DateiGeprueft", true, now), action("DateiVerschluesselt", true, now),
                    action("DateiUebertragen", false, now, QStringLiteral("Übertragung fehlgeschlagen &amp; wiederholt")),
                    action("DateiUebertragen", true, now)});
    lines << QStringLiteral("</DakotaProtokoll>");
    // Only the side effect matters here: shorten leaves the rewritten file at tmp.xml, which is
    // then read.
    shorten(lines);
    const QString tmp = m_tmp.filePath(QStringLiteral("tmp.xml"));
    // Creating the data set does not open it; opening loads the rewritten file into it.
    auto table = CreateProtocolDataSet(tmp, m_tmp.filePath(QStringLiteral("x.xtr")));
    EXPECT_FALSE(table->isOpen());
    OpenProtocolDataSet(*table, tmp);
    ASSERT_EQ(table->rowCount(), 1);
    table->first();
    EXPECT_EQ(table->text(QStringLiteral("Dateiname")), QStringLiteral("ESOL0001"));
    // Columns are named from the renamed tag and the attribute, for example AktionT plus Erfolg
    // gives AktionT_Erfolg.
    EXPECT_EQ(table->text(QStringLiteral("AktionDG_Erfolg")), QStringLiteral("true"));
    EXPECT_EQ(table->text(QStringLiteral("AktionT_Erfolg")), QStringLiteral("true")); // the later attempt
    EXPECT_EQ(table->text(QStringLiteral("AktionT_Zeitpunkt")), zeitpunkt(now));
    // An action type missing from the entry leaves its columns null.
    EXPECT_TRUE(table->isNull(QStringLiteral("AktionA_Erfolg")));

    testing::putFile(tmp, "Dies ist kein XML <Eintrag>\n");
    const std::string message = testing::errorOf([&] { OpenProtocolDataSet(*table, tmp); });
    EXPECT_NE(message.find("Zeile 1"), std::string::npos) << message;
}

TEST_F(DakotaProtokollTest, OnlyASuccessfulTransmissionAfterTheOrdersCreationCounts)
{
    // A data set without files, opened empty and filled by hand, so the lookup is tested apart
    // from any XML.
    auto table = CreateProtocolDataSet(QString(), QString());
    table->open();
    const auto row = [&](const char* name, const char* dg, const char* v, const char* t, const char* at) {
        table->append();
        table->setValue(QStringLiteral("Dateiname"), QLatin1String(name));
        table->setValue(QStringLiteral("AktionDG_Erfolg"), QLatin1String(dg));
        table->setValue(QStringLiteral("AktionV_Erfolg"), QLatin1String(v));
        table->setValue(QStringLiteral("AktionT_Erfolg"), QLatin1String(t));
        table->setValue(QStringLiteral("AktionT_Zeitpunkt"), QLatin1String(at));
        table->post();
    };
    // The rows cover each case: ESOL0001 was sent before the creation time; ESOL0003 failed
    // encryption (AktionV false); ESOL0004 has an early and a late transmission; ESOL0005 has an
    // hour of 24; ESOL0006 was sent in the very second of its creation.
    row("ESOL0001", "true", "true", "true", "2026-12-13T09:59:00+01:00");
    row("ESOL0002", "true", "true", "true", "2026-12-13T10:01:00+01:00");
    row("ESOL0003", "true", "false", "true", "2026-12-13T10:05:00+01:00");
    row("ESOL0004", "true", "true", "true", "2026-12-13T09:00:00+01:00");
    row("ESOL0004", "true", "true", "true", "2026-12-13T11:30:00+01:00");
    row("ESOL0005", "true", "true", "true", "2026-12-13T24:00:00+01:00");
    row("ESOL0006", "true", "true", "true", "2026-12-13T10:00:00+01:00");
    // Created with milliseconds; the protocol has whole seconds.
    const DateTimeValue created = dates::fromDateTime(QDate(2026, 12, 13), QTime(10, 0, 0, 600));

    const struct {
        const char* name;
        bool found;
        QTime at;
    } cases[] = {
        {"ESOL0001", false, QTime(9, 59)},
        {"ESOL0002", true, QTime(10, 1)},
        {"ESOL0003", false, {}},
        {"ESOL0004", true, QTime(11, 30)},
        {"ESOL0009", false, {}},
        {"ESOL000*", false, {}}, // never a pattern
        {"ESOL0006", true, QTime(10, 0)}, // sent within the second of its creation
    };
    for (const auto& c : cases) {
        // Preset to -1 so that the check shows what the lookup wrote.
        DateTimeValue sent = -1;
        EXPECT_EQ(FindTransmission(*table, QLatin1String(c.name), created, sent), c.found) << c.name;
        if (c.at.isValid())
            EXPECT_EQ(dates::toDateTime(sent), QDateTime(QDate(2026, 12, 13), c.at)) << c.name;
        // After each lookup the filter is gone and all seven rows are visible again.
        EXPECT_FALSE(table->isFiltered()) << c.name;
        EXPECT_EQ(table->rowCount(), 7) << c.name;
    }
    DateTimeValue sent = 0;
    EXPECT_FALSE(testing::errorOf([&] { FindTransmission(*table, QStringLiteral("ESOL0005"), created, sent); }).empty());
    EXPECT_FALSE(table->isFiltered());
}

} // namespace
} // namespace norvex
