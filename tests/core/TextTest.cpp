/*
 * Unit tests for the text formatting and checking helpers, the nine-digit IK check and the packing
 * of progress into one number. Each test builds a table of cases, runs them in a loop and labels
 * any failure with the case, so one bad case does not hide the rest. The format cases fix the
 * German output: a decimal comma, no thousands separator, uppercase hex and exponent, and two
 * places for %f when no precision is given. The rejection cases expect an Error whose message
 * quotes the whole pattern.
 */
#include <gtest/gtest.h>

#include "core/Error.h"
#include "core/Ik.h"
#include "core/Notification.h"
#include "core/Text.h"

using namespace norvex;

namespace {

// Builds n spaces for padded expectations; for example, "%-80s" of "abc" needs 77 blanks after the
// text.
QString blanks(int n)
{
    return QString(n, QLatin1Char(' '));
}

} // namespace

TEST(Text, FormatsDirectives)
{
    // Longer than 40 characters, so "%-40.40s" must cut it to exactly its first 40 and add no
    // padding.
    const QString longText = QStringLiteral("Krankenkasse für Norddeutschland und Umgebung, Hauptverwaltung");
    struct Case {
        const char* label;
        const char* pattern;
        QVariantList args;
        QString expected;
    };
    // Precision on %d sets a minimum digit count with the sign before the zeros (-7 gives
    // "-00007"). Precision on %s cuts the text, while width alone never cuts. 0.125 to two places
    // gives "0,13", and -0.001 gives "0,00", not "-0,00".
    const Case cases[] = {
        {"%d", "%d", {42}, "42"},
        {"%d negativ", "%d", {-42}, "-42"},
        {"%5.5d Mindeststellen", "%5.5d", {7}, "00007"},
        {"%5.5d Vorzeichen vor den Nullen", "%5.5d", {-7}, "-00007"},
        {"%2.2d", "%2.2d", {3}, "03"},
        {"%2.2d längere Zahl", "%2.2d", {123}, "123"},
        {"%5d rechtsbündig", "[%5d]", {42}, "[   42]"},
        {"%-5d linksbündig", "[%-5d]", {42}, "[42   ]"},
        {"%8.3d Breite und Stellen", "[%8.3d]", {5}, "[     005]"},
        {"%d aus Text", "%d", {QStringLiteral("17")}, "17"},
        {"%d 64 Bit", "%d", {Q_INT64_C(123456789012)}, "123456789012"},
        {"%u", "%u", {42}, "42"},
        {"%x Großbuchstaben", "%x", {255}, "FF"},
        {"%4.4x", "%4.4x", {255}, "00FF"},
        {"%s", "<%s>", {QStringLiteral("abc")}, "<abc>"},
        {"%s aus Zahl", "%s", {12}, "12"},
        {"%-80s", "%-80s|", {QStringLiteral("abc")}, QStringLiteral("abc") + blanks(77) + "|"},
        {"%9.9s kurz", "%9.9s", {QStringLiteral("abc")}, blanks(6) + "abc"},
        {"%9.9s lang", "%9.9s", {QStringLiteral("abcdefghijkl")}, "abcdefghi"},
        {"%-40.40s kurz", "%-40.40s|", {QStringLiteral("AOK")}, QStringLiteral("AOK") + blanks(37) + "|"},
        {"%-40.40s lang", "%-40.40s|", {longText}, longText.left(40) + "|"},
        {"%5s lässt längeren Text ganz", "%5s", {QStringLiteral("abcdefg")}, "abcdefg"},
        {"%5.2f", "%5.2f", {12.345}, "12,35"},
        {"%8.2f rechtsbündig", "[%8.2f]", {3.5}, "[    3,50]"},
        {"%f zwei Stellen vorgegeben", "%f", {3.14159}, "3,14"},
        {"%.2f ohne Tausenderpunkt", "%.2f", {1234567.891}, "1234567,89"},
        {"%.3f", "%.3f", {-0.5}, "-0,500"},
        {"%.0f", "%.0f", {41.7}, "42"},
        {"%.2f Bindung exakt 0,125", "%.2f", {0.125}, "0,13"},
        {"%.2f ohne negative Null", "%.2f", {-0.001}, "0,00"},
        {"%f aus Text", "%.2f", {QStringLiteral("2.5")}, "2,50"},
        {"%g Bruch", "%g", {1.5}, "1,5"},
        {"%g ganzzahlig", "%g", {100.0}, "100"},
        {"%g klein", "%g", {0.0001}, "0,0001"},
        {"%g groß", "%g", {1.5e20}, "1,5E20"},
        {"%g sehr klein", "%g", {1e-7}, "1E-7"},
        {"%%", "100%% sicher", {}, "100% sicher"},
        {"gemischt", "Pos. %3.3d: %-6s%8.2f EUR", {4, QStringLiteral("Massage"), 21.5},
         "Pos. 004: Massage   21,50 EUR"},
        {"überzählige Argumente bleiben unbenutzt", "%s", {QStringLiteral("a"), QStringLiteral("b")}, "a"},
        {"ohne Direktive", "nur Text", {}, "nur Text"},
    };
    for (const Case& c : cases) {
        // Catching Error here records a labelled failure and lets the loop go on to the cases that
        // follow.
        try {
            EXPECT_EQ(text::format(QString::fromUtf8(c.pattern), c.args), c.expected) << c.label;
        } catch (const Error& e) {
            ADD_FAILURE() << c.label << ": " << e.what();
        }
    }
}

TEST(Text, FormatRejectsUnknownDirectivesAndMissingArguments)
{
    struct Case {
        const char* label;
        const char* pattern;
        QVariantList args;
    };
    // Each pattern is invalid in one way: an unknown conversion, a lone percent sign at the end, a
    // width with no type, too few arguments, or text that is not a number.
    const Case cases[] = {
        {"unbekannte Direktive", "%q", {1}},
        {"Prozent am Ende", "50%", {}},
        {"Breite ohne Typ", "%5", {1}},
        {"fehlendes Argument", "%d", {}},
        {"zweites Argument fehlt", "%s und %s", {QStringLiteral("a")}},
        {"Text für %d", "%d", {QStringLiteral("zwölf")}},
        {"Text für %f", "%f", {QStringLiteral("x")}},
    };
    for (const Case& c : cases) {
        const QString pattern = QString::fromUtf8(c.pattern);
        try {
            text::format(pattern, c.args);
            // Reached only when format returned normally, which these cases count as a failure.
            ADD_FAILURE() << c.label << ": kein Fehler";
        } catch (const Error& e) {
            // The expected message is built from the full pattern, because the error quotes the
            // pattern, not the directive that failed.
            EXPECT_EQ(e.message(), QStringLiteral("Format: ungültiges Format '%1'").arg(pattern)) << c.label;
        }
    }
}

TEST(Text, OccursInMeansNonEmptySubstring)
{
    struct Case {
        const char* value;
        const char* list;
        bool occurs;
    };
    // Any non-empty substring counts, even across separators: "1 1" is found in " 01 12 " because
    // it spans "01" and "12", and a lone blank is found too. An empty value never occurs, not even
    // in an empty list.
    const Case cases[] = {
        {"1", " 0 1 2 3 ", true},
        {" ", " 0 1 2 3 ", true},
        {"12", " 01 12 ", true},
        {"13", " 01 12 ", false},
        {"1 1", " 01 12 ", true},
        {"", " 0 1 2 3 ", false},
        {"", "", false},
        {"1", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::occursIn(QString::fromUtf8(c.value), QString::fromUtf8(c.list)), c.occurs)
            << "'" << c.value << "' in '" << c.list << "'";
    }
}

TEST(Text, ZeroPadKeepsLongerValuesAndTheSignInFront)
{
    struct TextCase {
        const char* value;
        int width;
        const char* expected;
    };
    // The text overload prefixes zeros up to the width even for non-digits ("ab" gives "00ab"),
    // never shortens a longer value, and leaves the value as it is at width 0.
    const TextCase textCases[] = {
        {"7", 3, "007"}, {"1234", 3, "1234"}, {"", 2, "00"}, {"ab", 4, "00ab"}, {"5", 0, "5"},
    };
    for (const TextCase& c : textCases)
        EXPECT_EQ(text::zeroPad(QString::fromUtf8(c.value), c.width), QString::fromUtf8(c.expected))
            << "'" << c.value << "' Breite " << c.width;

    struct NumberCase {
        qint64 value;
        int width;
        const char* expected;
    };
    // The width includes the sign, so -7 at width 4 gives "-007". The smallest qint64 must come
    // out in full, with its sign.
    const NumberCase numberCases[] = {
        {7, 3, "007"}, {12345, 3, "12345"}, {0, 2, "00"}, {-7, 4, "-007"}, {-7, 1, "-7"},
        {-1234, 3, "-1234"}, {Q_INT64_C(-9223372036854775807) - 1, 2, "-9223372036854775808"},
    };
    for (const NumberCase& c : numberCases)
        EXPECT_EQ(text::zeroPad(c.value, c.width), QString::fromUtf8(c.expected))
            << c.value << " Breite " << c.width;
}

TEST(Text, CutAndIsDigits)
{
    // cut keeps the first n characters, keeps a shorter text whole and gives an empty string for
    // 0.
    EXPECT_EQ(text::cut(QStringLiteral("abcdef"), 3), QStringLiteral("abc"));
    EXPECT_EQ(text::cut(QStringLiteral("ab"), 3), QStringLiteral("ab"));
    EXPECT_EQ(text::cut(QStringLiteral("abc"), 0), QString());

    struct Case {
        const char* value;
        bool digits;
    };
    // Only ASCII 0 to 9 are accepted, and an empty string is false. Fullwidth and Arabic-Indic
    // digits are rejected even though Unicode classes them as digits.
    const Case cases[] = {
        {"0123456789", true}, {"7", true}, {"", false}, {"12a", false}, {" 12", false},
        {"-1", false}, {"1,5", false}, {"１２", false}, {"١٢", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text::isDigits(QString::fromUtf8(c.value)), c.digits) << "'" << c.value << "'";
}

TEST(Ik, NineAsciiDigitsAndNothingElse)
{
    // Valid means exactly nine ASCII digits. Eight or ten digits fail, surrounding blanks are not
    // trimmed, and all zeros passes.
    const struct {
        const char* value;
        bool valid;
    } cases[] = {
        {"109876543", true}, {"000000000", true}, {"10987654", false}, {"1098765430", false},
        {"10987654a", false}, {" 10987654", false}, {"", false}, {"١٢٣٤٥٦٧٨٩", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ik::isValid(QString::fromUtf8(c.value)), c.valid) << "'" << c.value << "'";
}

TEST(Notification, ProgressPacksPositionAndTotal)
{
    // Position 3 and total 250 pack to 300250, that is 3 × 100000 + 250.
    EXPECT_EQ(notify::packProgress(3, 250), 300250);

    struct Case {
        qint64 position;
        qint64 total;
    };
    // The pairs cover zeros, equal position and total, the largest five-digit values and a
    // position of six digits.
    const Case cases[] = {{0, 0}, {0, 1}, {3, 250}, {250, 250}, {99999, 99999}, {123456, 7}};
    for (const Case& c : cases) {
        // Each pair must round-trip: unpacking the packed value gives back both the position and
        // the total.
        const qint64 packed = notify::packProgress(c.position, c.total);
        EXPECT_EQ(notify::progressPosition(packed), c.position) << c.position << "/" << c.total;
        EXPECT_EQ(notify::progressTotal(packed), c.total) << c.position << "/" << c.total;
    }
}
