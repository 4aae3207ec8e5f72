// Recipient routing of TSGBKTStore on the synthetic cost-bearer files
// (tests/fixtures/kt, README.md there lists the IKs and what they are for).

#include "kt/SGBKTStore.h"

#include "core/Dates.h"
#include "core/Table.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace norvex {
namespace {

using norvex::testing::errorMessage;

// Loaders append a file name such as "/KT_BASE.XML" to this directory; the directory itself comes
// from the build through NORVEX_FIXTURES_DIR, joined by literal concatenation.
const QString kFixtures = QStringLiteral(NORVEX_FIXTURES_DIR "/kt");

// Hour and minute default to 0, so at(2020, 1, 1) is midnight. Several cases pass a time of day on
// purpose to show that routing compares whole days only.
DateTimeValue at(int year, int month, int day, int hour = 0, int minute = 0)
{
    return dates::fromDateTime(QDate(year, month, day), QTime(hour, minute));
}

// The reference date of most cases: a day inside every open-ended range of
// the files, with a time of day that routing must ignore.
const DateTimeValue kDay = at(2024, 6, 15, 10, 30);

// The store loaded from the fixture files in the start-up order. Routing
// never writes, so the files are read where they lie.
class RoutingTest : public ::testing::Test {
protected:
    // Each test gets a freshly loaded store, so the rows added by addLink and the edits a test
    // makes do not carry over into the next test.
    void SetUp() override { loadAll(store); }

    // This is static so ReportRestoresTheViewAfterwards can load a second store of its own for
    // each case, next to the fixture's store.
    static void loadAll(TSGBKTStore& s)
    {
        s.LoadKostentraeger(kFixtures + QStringLiteral("/KT_BASE.XML"));
        s.LoadZuordnung(kFixtures + QStringLiteral("/KT_ZUORDN.XML"));
        s.LoadAnschriften(kFixtures + QStringLiteral("/KT_ANSCHRIFT.XML"));
        s.LoadTransferdaten(kFixtures + QStringLiteral("/KT_TRANSFER.XML"));
        s.LoadSchluessel(kFixtures + QStringLiteral("/KT_KEY.XML"));
    }

    // One more link for every state, district and kind of provider.
    void addLink(const QString& from, const QString& art, const QString& partner,
                 DateTimeValue validFrom = dates::NotFilled)
    {
        // The row gets the wildcard values 99 for state and district, 00 for provider kind and 99
        // for delivery kind, and ISDATEN "T". That lets it take part in any location search the
        // tests make.
        Table& z = store.Zuordnung();
        z.append();
        z.setValue(QStringLiteral("K_IK"), from);
        z.setValue(QStringLiteral("Z_ART"), art);
        z.setValue(QStringLiteral("IK_PARTNER"), partner);
        z.setValue(QStringLiteral("Z_LESTANDORTLAND"), QStringLiteral("99"));
        z.setValue(QStringLiteral("Z_LESTANDORTBEZIRK"), QStringLiteral("99"));
        z.setValue(QStringLiteral("Z_LEART"), QStringLiteral("00"));
        z.setValue(QStringLiteral("Z_DATENLIEFERART"), QStringLiteral("99"));
        z.setValue(QStringLiteral("ISDATEN"), QStringLiteral("T"));
        // Without a start date the column stays unfilled. The cycle test adds rows this way and
        // still expects them to count on kDay.
        if (validFrom != dates::NotFilled)
            z.setValue(QStringLiteral("Z_VALIDFROM"), validFrom);
        z.post();
    }

    // The fixture constructs it anew for each test; SetUp fills it before the test body runs.
    TSGBKTStore store;
};

// A case of a routing call: its result, or the message it fails with.
struct Outcome {
    // This is handed to SCOPED_TRACE, so a failed expectation names the case.
    const char* label;
    // The call is deferred so that errorMessage can run it and catch what it throws; calling it
    // directly would throw inside the test.
    std::function<QString()> call;
    // A case with an empty error and an empty result expects the call to succeed and return an
    // empty string. Only a non-empty error turns a case into a failure check.
    QString result; // expected when `error` is empty
    QString error;
};

// The cases run in order, each under its own trace. The only branch is whether `error` is empty.
void expectOutcomes(const std::vector<Outcome>& cases)
{
    for (const Outcome& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.error.isEmpty())
            EXPECT_EQ(c.call(), c.result);
        else
            EXPECT_EQ(errorMessage(c.call), c.error);
    }
}

// ---------------------------------------------------------------- referrals

TEST_F(RoutingTest, ReferralsLeadToTheCostBearer)
{
    // `s` is captured by reference so every deferred call uses the loaded fixture store. The inner
    // lambdas keep `ik` as a pointer to a string literal, and the literal outlives them.
    TSGBKTStore& s = store;
    // GetVerweisIK takes exactly one referral step: 108000022 yields 108000033, not the final cost
    // bearer. It fails when the IK has no referral row or the step reaches an IK missing from the
    // directory.
    auto verweis = [&s](const char* ik) { return [&s, ik] { return s.GetVerweisIK(QString::fromLatin1(ik)); }; };
    // GetKTIK follows referrals until it reaches a cost bearer, and a cost bearer maps to itself.
    // In the results, 108000022 ends at 102000016 after two steps, while one step only reaches
    // 108000033.
    auto kt = [&s](const char* ik) { return [&s, ik] { return s.GetKTIK(QString::fromLatin1(ik)); }; };
    // All three GetKTIK failures, a dangling target, no row and an unknown IK, give the same "Kein
    // Kostentraeger" text. The GetVerweisIK failures carry the store's method name instead.
    expectOutcomes({
        {"Verweis, ein Schritt", verweis("108000011"), QStringLiteral("101000017"), {}},
        {"Verweis auf einen Verweis", verweis("108000022"), QStringLiteral("108000033"), {}},
        {"Verweis ohne Zeile", verweis("108000055"), {},
         QStringLiteral("TSGBKTStore GetVerweisIK Keine IK zu ermitteln für IK=108000055")},
        {"Kostenträger hat keinen Verweis", verweis("101000017"), {},
         QStringLiteral("TSGBKTStore GetVerweisIK Keine IK zu ermitteln für IK=101000017")},
        {"Verweis auf unbekanntes IK", verweis("108000044"), {},
         QStringLiteral("TSGBKTStore IK nicht validiert 109999990 GetVerweisIK ")},
        {"Kostenträger selbst", kt("101000017"), QStringLiteral("101000017"), {}},
        {"Karte, ein Schritt", kt("108000011"), QStringLiteral("101000017"), {}},
        {"Karte, zwei Schritte", kt("108000022"), QStringLiteral("102000016"), {}},
        {"Verweis ins Leere", kt("108000044"), {}, QStringLiteral("Kein Kostentraeger gefunden für IK=108000044")},
        {"ohne Verweis", kt("108000055"), {}, QStringLiteral("Kein Kostentraeger gefunden für IK=108000055")},
        {"unbekanntes IK", kt("109999990"), {}, QStringLiteral("Kein Kostentraeger gefunden für IK=109999990")},
    });
}

// ValidateVerweis checks that one referral step from the first IK lands on the second. On a
// mismatch it reports the IK it actually found.
TEST_F(RoutingTest, ValidateVerweisTestsOneReferralStep)
{
    EXPECT_NO_THROW(store.ValidateVerweis(QStringLiteral("108000011"), QStringLiteral("101000017")));
    // This fails because the single step from 108000022 reaches 108000033; 102000016 lies one step
    // further.
    EXPECT_EQ(errorMessage([&] { store.ValidateVerweis(QStringLiteral("108000022"), QStringLiteral("102000016")); }),
              QStringLiteral("TSGBKTStore ValidateVerweis IKvon=108000022 IKnach=102000016 gefundenes IKnach=108000033"));
    // When there is no referral row, the GetVerweisIK error passes through unchanged instead of a
    // ValidateVerweis message.
    EXPECT_EQ(errorMessage([&] { store.ValidateVerweis(QStringLiteral("108000055"), QStringLiteral("101000017")); }),
              QStringLiteral("TSGBKTStore GetVerweisIK Keine IK zu ermitteln für IK=108000055"));

    // Equal IKs pass without any table: with the assignment table closed
    // every search would throw.
    store.Zuordnung().close();
    // This passes with the table closed, so the equality check must come before any lookup.
    EXPECT_NO_THROW(store.ValidateVerweis(QStringLiteral("108000055"), QStringLiteral("108000055")));
    // Unequal IKs do reach the closed table and throw. This shows the previous pass was not
    // because closing the table has no effect.
    EXPECT_ANY_THROW(store.ValidateVerweis(QStringLiteral("108000011"), QStringLiteral("101000017")));
}

// Links that point back to an IK already passed end both walks.
TEST_F(RoutingTest, WalksEndAtASelfReferenceOrACycle)
{
    // The fixture walks 102000016 through 662000015 to 662000026. This row points 662000026 back
    // to 662000015, closing a cycle behind the start. The walk is expected to stop at 662000026,
    // the last IK not seen before.
    addLink(QStringLiteral("662000026"), QStringLiteral("03"), QStringLiteral("662000015"));
    // These two rows make 106000012 and 665000012 point at each other, so the walk returns to its
    // start. The expected answer is 665000012.
    addLink(QStringLiteral("106000012"), QStringLiteral("03"), QStringLiteral("665000012"));
    addLink(QStringLiteral("665000012"), QStringLiteral("03"), QStringLiteral("106000012"));
    // These are kind-01 rows, the kind the cost-bearer walk follows: a two-IK cycle, an IK that
    // leads into that cycle, and an IK referring to itself. GetKTIK must give up with its usual
    // message instead of looping.
    addLink(QStringLiteral("661000010"), QStringLiteral("01"), QStringLiteral("661000020"));
    addLink(QStringLiteral("661000020"), QStringLiteral("01"), QStringLiteral("661000010"));
    addLink(QStringLiteral("108000055"), QStringLiteral("01"), QStringLiteral("661000010"));
    addLink(QStringLiteral("661000030"), QStringLiteral("01"), QStringLiteral("661000030"));

    TSGBKTStore& s = store;
    // Empty state and district mean no location filter, so only the links decide the walk.
    auto log = [&s](const char* ik) {
        return [&s, ik] { return s.GetDatenIKLog(QString::fromLatin1(ik), {}, {}, kDay); };
    };
    auto kt = [&s](const char* ik) { return [&s, ik] { return s.GetKTIK(QString::fromLatin1(ik)); }; };
    expectOutcomes({
        {"03 auf sich selbst", log("103000015"), QStringLiteral("664000013"), {}},
        {"03-Kreis hinter dem Start: letztes neues IK", log("102000016"), QStringLiteral("662000026"), {}},
        {"03-Kreis zurück zum Start", log("106000012"), QStringLiteral("665000012"), {}},
        {"01 auf sich selbst", kt("661000030"), {}, QStringLiteral("Kein Kostentraeger gefunden für IK=661000030")},
        {"01-Kreis", kt("661000010"), {}, QStringLiteral("Kein Kostentraeger gefunden für IK=661000010")},
        {"01-Kreis hinter dem Start", kt("108000055"), {},
         QStringLiteral("Kein Kostentraeger gefunden für IK=108000055")},
    });
}

// ---------------------------------------------------------------- logical recipient

TEST_F(RoutingTest, LogicalRecipientByLocation)
{
    // With an empty state or district, that part of the location test is skipped. This is why "nur
    // Land" with 09 gets the same 661000030 as district 05, while district 07 falls back to the 99
    // row 661000010.
    const struct {
        const char* label;
        QString ik;
        QString land;
        QString bezirk;
        QString result;
    } cases[] = {
        {"eigener Bezirk vor 99", QStringLiteral("101000017"), QStringLiteral("09"), QStringLiteral("05"),
         QStringLiteral("661000030")},
        {"anderer Bezirk: Bezirk 99", QStringLiteral("101000017"), QStringLiteral("09"), QStringLiteral("07"),
         QStringLiteral("661000010")},
        {"anderes Land: Land 99, gültige Zeile", QStringLiteral("101000017"), QStringLiteral("01"), {},
         QStringLiteral("661000020")},
        {"ohne Land und Bezirk: erste Zeile", QStringLiteral("101000017"), {}, {}, QStringLiteral("661000030")},
        {"nur Bezirk", QStringLiteral("101000017"), {}, QStringLiteral("07"), QStringLiteral("661000010")},
        {"nur Land: kein Bezirkstest", QStringLiteral("101000017"), QStringLiteral("09"), {},
         QStringLiteral("661000030")},
        {"Kette über zwei Stellen", QStringLiteral("102000016"), {}, {}, QStringLiteral("662000026")},
        {"DATEN_IK fest, 03-Zeilen übergangen", QStringLiteral("104000014"), {}, {}, QStringLiteral("665000012")},
        {"DATEN_IK *: 03-Zeilen", QStringLiteral("105000013"), {}, {}, QStringLiteral("661000020")},
        {"DATEN_IK *, Land 09", QStringLiteral("105000013"), QStringLiteral("09"), {}, QStringLiteral("661000010")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(store.GetDatenIKLog(c.ik, c.land, c.bezirk, kDay), c.result);
    }
    // A fixed DATEN_IK is returned as it stands. Both 105000013 ("*") and 101000017 give an empty
    // string.
    EXPECT_EQ(store.GetDirectDatenIK(QStringLiteral("104000014")), QStringLiteral("665000012"));
    EXPECT_EQ(store.GetDirectDatenIK(QStringLiteral("105000013")), QString());
    EXPECT_EQ(store.GetDirectDatenIK(QStringLiteral("101000017")), QString());
}

// A row is valid from its first to its last day; the times of the
// reference date and of the row's dates do not count.
TEST_F(RoutingTest, ValidityCountsWholeDays)
{
    // The start is 20 June 2024 at 18:00. The 08:00 case on that day must still find it, and 23:59
    // on the day before must not.
    addLink(QStringLiteral("106000012"), QStringLiteral("03"), QStringLiteral("661000010"), at(2024, 6, 20, 18, 0));
    // Messages are compared verbatim, so the capitalisation inside the class name has to match
    // what the store throws exactly. Here it differs from the "TSGBKTStore" of other messages.
    const QString keine = QStringLiteral("TSGBKTSTore GetDatenIKLog Keine IK zu ermitteln für IK=106000012");
    const struct {
        const char* label;
        QString ik;
        QString land;
        DateTimeValue day;
        // An empty result turns the case into a check for the error `keine`, since no case here
        // expects a successful empty answer.
        QString result; // empty: fails with `keine`
    } cases[] = {
        {"letzter Tag, Stichtag mit Uhrzeit", QStringLiteral("101000017"), QStringLiteral("01"),
         at(2019, 12, 31, 15, 30), QStringLiteral("661000030")},
        {"Tag nach dem Ende", QStringLiteral("101000017"), QStringLiteral("01"), at(2020, 1, 1),
         QStringLiteral("661000020")},
        {"offenes Ende", QStringLiteral("101000017"), QStringLiteral("01"), at(2098, 12, 31, 23, 59),
         QStringLiteral("661000020")},
        {"erster Tag", QStringLiteral("103000015"), QStringLiteral("01"), at(2099, 1, 1, 9, 0),
         QStringLiteral("661000010")},
        {"Tag vor dem ersten Tag", QStringLiteral("103000015"), QStringLiteral("01"), at(2098, 12, 31, 23, 59),
         QStringLiteral("664000013")},
        {"Beginn mit Uhrzeit nach dem Stichtag, gleicher Tag", QStringLiteral("106000012"), {},
         at(2024, 6, 20, 8, 0), QStringLiteral("661000010")},
        {"Tag vor dem Beginn", QStringLiteral("106000012"), {}, at(2024, 6, 19, 23, 59), {}},
        {"ohne Beginn: früheste Zeit; nächster Schritt noch nicht gültig", QStringLiteral("102000016"), {},
         at(1990, 1, 1), QStringLiteral("662000015")},
    };
    // Example: 101000017 in state 01 at 15:30 on 31.12.2019 still gets the row ending that day
    // (661000030), and on 1.1.2020 it gets 661000020.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.result.isEmpty())
            EXPECT_EQ(errorMessage([&] { store.GetDatenIKLog(c.ik, c.land, {}, c.day); }), keine);
        else
            EXPECT_EQ(store.GetDatenIKLog(c.ik, c.land, {}, c.day), c.result);
    }
}

// The rows of this table show which check fails first for each kind of input.
TEST_F(RoutingTest, LogicalRecipientFailures)
{
    TSGBKTStore& s = store;
    // The day is captured by value so each case keeps its own date after the factory returns.
    auto log = [&s](const char* ik, DateTimeValue day) {
        return [&s, ik, day] { return s.GetDatenIKLog(QString::fromLatin1(ik), {}, {}, day); };
    };
    // When a 03 row exists but none is valid on the day, the short name is appended to the IK with
    // no separator. When no 03 row exists, nothing is appended. An eight-character IK is rejected
    // by the length check before any search.
    expectOutcomes({
        {"keine 03-Zeile, leerer Kurzname", log("106000012", kDay), {},
         QStringLiteral("TSGBKTSTore GetDatenIKLog Keine IK zu ermitteln für IK=106000012")},
        {"keine gültige Zeile, Kurzname angehängt", log("101000017", at(2014, 12, 31)), {},
         QStringLiteral("TSGBKTSTore GetDatenIKLog Keine IK zu ermitteln für IK=101000017AOK Fiktiv Nord")},
        {"Empfänger nicht im Verzeichnis", log("107000011", kDay), {},
         QStringLiteral("TSGBKTStore IK nicht validiert 669999998 GetDAtenIKLog ")},
        {"unbekanntes IK", log("109999990", kDay), {}, QStringLiteral("TSGBKTStore IK nicht vorhanden IK=109999990")},
        {"IK mit 8 Zeichen", log("10100001", kDay), {}, QStringLiteral("TSGBKTStore GetIKPretty IK nicht Laenge 9 ")},
    });
}

// The first passing row in the order in force wins: after loading Z_LEART is
// not part of the order, after ResetViews it comes before the state. The
// physical search takes its rows in its own order without changing the
// assignment table's, so the logical search answers the same after it.
TEST_F(RoutingTest, TheSortOrderInForceBreaksTies)
{
    // This is the first call after loading, in the load order. Both 03 rows of 105000013 pass for
    // state 01, and the 661000020 row comes first.
    Table& z = store.Zuordnung();
    const QString ik = QStringLiteral("105000013");
    const QString land = QStringLiteral("01"); // both "03" rows of 105000013 pass
    EXPECT_EQ(store.GetDatenIKLog(ik, land, {}, kDay), QStringLiteral("661000020"));

    // After ResetViews, Z_LEART sorts before the state, so the 661000010 row is reached first.
    store.ResetViews();
    EXPECT_EQ(store.GetDatenIKLog(ik, land, {}, kDay), QStringLiteral("661000010"));

    // A fixed DATENPHYS_IK needs no search.
    EXPECT_EQ(store.GetDatenIKPhys(QStringLiteral("104000014"), {}, {}, kDay), QStringLiteral("663000022"));
    // Even a physical query that needs no search leaves the routing order that ResetViews set.
    EXPECT_EQ(z.sortOrder(), TSGBKTStore::kSortZuordnungRouting);

    // These two calls do search the assignment table, and the order is checked again afterwards.
    // The logical answer after them must not change either.
    EXPECT_EQ(store.GetDatenIKPhys(QStringLiteral("101000017"), {}, {}, kDay), QStringLiteral("663000011"));
    EXPECT_EQ(store.GetDatenIKPhys(ik, land, {}, kDay), QStringLiteral("661000010"));
    EXPECT_EQ(z.sortOrder(), TSGBKTStore::kSortZuordnungRouting);
    EXPECT_EQ(store.GetDatenIKLog(ik, land, {}, kDay), QStringLiteral("661000010"));

    // An order set in the view applies as it is: by partner the 661000010
    // row comes first, by state the Land 01 row.
    z.setSortOrder(QStringLiteral("IK_PARTNER"));
    // A user order is used as set, with no reset to the routing order first.
    EXPECT_EQ(store.GetDatenIKLog(ik, land, {}, kDay), QStringLiteral("661000010"));
    z.setSortOrder(QStringLiteral("Z_LESTANDORTLAND"));
    EXPECT_EQ(store.GetDatenIKLog(ik, land, {}, kDay), QStringLiteral("661000020"));
    // The physical search runs under the user's order and leaves that order in place, so the
    // logical result stays 661000020 afterwards.
    EXPECT_EQ(store.GetDatenIKPhys(QStringLiteral("101000017"), {}, {}, kDay), QStringLiteral("663000011"));
    EXPECT_EQ(z.sortOrder(), QStringLiteral("Z_LESTANDORTLAND"));
    EXPECT_EQ(store.GetDatenIKLog(ik, land, {}, kDay), QStringLiteral("661000020"));
}

// The physical search sees the assignment table's rows as they are now: a
// row added after an earlier physical search, and the file's rows again
// after a reload.
TEST_F(RoutingTest, PhysicalSearchFollowsChangesOfTheAssignmentTable)
{
    // No 02 row yet, so the physical recipient is the logical one.
    const QString ik = QStringLiteral("103000015");
    EXPECT_EQ(store.GetDatenIKPhys(ik, {}, {}, kDay), QStringLiteral("664000013"));
    addLink(ik, QStringLiteral("02"), QStringLiteral("663000022"));
    // The new 02 row takes effect at once, so nothing from the first search is reused.
    EXPECT_EQ(store.GetDatenIKPhys(ik, {}, {}, kDay), QStringLiteral("663000022"));

    // An edit left pending is posted by the search, as a search on the table would.
    Table& z = store.Zuordnung();
    // Several key fields are joined by ';' and matched against a value list in the same order.
    ASSERT_TRUE(z.locate(QStringLiteral("K_IK;Z_ART"), {ik, QStringLiteral("02")}));
    // The table is left in edit state without post; the next search must see the changed partner.
    z.edit();
    z.setValue(QStringLiteral("IK_PARTNER"), QStringLiteral("663000011"));
    EXPECT_EQ(store.GetDatenIKPhys(ik, {}, {}, kDay), QStringLiteral("663000011"));
    // The search posted the edit, so the table is back in Browse.
    EXPECT_EQ(z.state(), Table::State::Browse);

    // Reloading replaces the assignment rows with the file's, dropping the added 02 row. The
    // answer goes back to the logical recipient.
    store.LoadZuordnung(kFixtures + QStringLiteral("/KT_ZUORDN.XML"));
    EXPECT_EQ(store.GetDatenIKPhys(ik, {}, {}, kDay), QStringLiteral("664000013"));
}

// A recipient found once follows every later change of the cost-bearer
// table: an edited DATEN_IK, a filter that hides the recipient's row, the
// filter taken away again.
TEST_F(RoutingTest, RecipientsFollowChangesOfTheCostBearerTable)
{
    // Its DATEN_IK is "*", so the 03 rows decide. With no 02 row, the physical recipient equals
    // the logical one.
    const QString ik = QStringLiteral("105000013");
    EXPECT_EQ(store.GetDatenIKLog(ik, {}, {}, kDay), QStringLiteral("661000020"));
    EXPECT_EQ(store.GetDatenIKPhys(ik, {}, {}, kDay), QStringLiteral("661000020"));

    Table& kt = store.Kostentraeger();
    ASSERT_TRUE(kt.locate(QStringLiteral("K_IK"), {ik}));
    kt.edit();
    // A fixed DATEN_IK now overrides the 03 rows.
    kt.setValue(QStringLiteral("DATEN_IK"), QStringLiteral("665000012"));
    kt.post();
    EXPECT_EQ(store.GetDatenIKLog(ik, {}, {}, kDay), QStringLiteral("665000012"));

    // The filter hides the recipient's own cost-bearer row. Validation reads the table through the
    // active filter and rejects 665000012.
    kt.setFilterText(QStringLiteral("K_IK <> '665000012'"));
    kt.setFiltered(true);
    EXPECT_EQ(errorMessage([&] { store.GetDatenIKLog(ik, {}, {}, kDay); }),
              QStringLiteral("TSGBKTStore IK nicht validiert 665000012 GetDAtenIKLog "));
    // With the filter switched off the row is visible again, and the same recipient validates.
    kt.setFiltered(false);
    EXPECT_EQ(store.GetDatenIKLog(ik, {}, {}, kDay), QStringLiteral("665000012"));
}

// ---------------------------------------------------------------- physical recipient, paper office

TEST_F(RoutingTest, PhysicalRecipient)
{
    // An empty state means the first 02 row is taken. A state with no row of its own falls back to
    // the 99 row.
    const struct {
        const char* label;
        QString ik;
        QString land;
        QString result;
    } cases[] = {
        {"02-Zeile des eigenen Landes vor 99", QStringLiteral("101000017"), QStringLiteral("09"),
         QStringLiteral("663000011")},
        {"ohne Land: erste 02-Zeile", QStringLiteral("101000017"), {}, QStringLiteral("663000011")},
        {"anderes Land: 99-Zeile", QStringLiteral("101000017"), QStringLiteral("01"), QStringLiteral("663000022")},
        {"02-Zeile des logischen Empfängers", QStringLiteral("102000016"), {}, QStringLiteral("663000011")},
        {"weder 02 noch fest: der logische Empfänger", QStringLiteral("103000015"), {},
         QStringLiteral("664000013")},
        {"DATENPHYS_IK fest, 02-Zeile übergangen", QStringLiteral("104000014"), {}, QStringLiteral("663000022")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(store.GetDatenIKPhys(c.ik, c.land, {}, kDay), c.result);
    }
    // The physical search fails with the logical search's message, which shows it resolves the
    // logical recipient first.
    EXPECT_EQ(errorMessage([&] { store.GetDatenIKPhys(QStringLiteral("106000012"), {}, {}, kDay); }),
              QStringLiteral("TSGBKTSTore GetDatenIKLog Keine IK zu ermitteln für IK=106000012"));
}

// The paper search never fails here. When no row or fixed value applies, including for an unknown
// IK, it returns the IK itself.
TEST_F(RoutingTest, PaperOffice)
{
    const struct {
        const char* label;
        QString ik;
        QString land;
        DateTimeValue day;
        QString result;
    } cases[] = {
        {"Z_LEART 41 scheitert, 46 mit Lieferart 24 gilt", QStringLiteral("101000017"), {}, kDay,
         QStringLiteral("667000020")},
        {"vor dem Beginn der gültigen Zeile: das IK selbst", QStringLiteral("101000017"), {}, at(2019, 12, 31, 12, 0),
         QStringLiteral("101000017")},
        {"Lieferart 22 und Z_LEART 41: das IK selbst", QStringLiteral("102000016"), {}, kDay,
         QStringLiteral("102000016")},
        {"Land 09, Z_LEART 99, Lieferart 21", QStringLiteral("103000015"), QStringLiteral("09"), kDay,
         QStringLiteral("667000019")},
        {"ohne Land", QStringLiteral("103000015"), {}, kDay, QStringLiteral("667000019")},
        {"anderes Land: das IK selbst", QStringLiteral("103000015"), QStringLiteral("01"), kDay,
         QStringLiteral("103000015")},
        {"PAPIER_IK fest vor gültiger 09-Zeile", QStringLiteral("104000014"), {}, kDay, QStringLiteral("667000020")},
        {"unbekanntes IK", QStringLiteral("109999990"), {}, kDay, QStringLiteral("109999990")},
    };
    // Example: 101000017 on kDay skips its Z_LEART 41 row and takes the 46 row with delivery kind
    // 24 (667000020). Before that row starts, it gets itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(store.GetPapierIK(c.ik, c.land, {}, c.day), c.result);
    }
}

// ---------------------------------------------------------------- e-mail

TEST_F(RoutingTest, EmailAddress)
{
    // The placeholder is returned instead of an error whenever `raise` is false and no usable row
    // exists: before the start, only expired rows, or an unknown IK.
    const QString keine = QStringLiteral("*** keine Email ***");
    // Each of these messages ends in "IK="; the cases append the IK.
    const QString nichtGefunden = QStringLiteral("TSGBKTSTore GetEmailAddr. Email-Satz nicht gefunden. IK=");
    const QString dakota = QStringLiteral("TSGBKTSTore GetEmailAddr. Dakota-Satz nicht gefunden. IK=");
    const QString leer = QStringLiteral("TSGBKTSTore GetEmailAddr. Email-Satz ist leer. IK=");
    // `raise` chooses between throwing and returning quietly. `dakotaCheck` rejects DAKOTA 1 or
    // blank only when `raise` is also true; with `raise` false the address comes back unchecked.
    // An empty address is returned as an empty string, or thrown as `leer` when `raise` is true.
    const struct {
        const char* label;
        QString ik;
        bool raise;
        bool dakotaCheck;
        DateTimeValue day;
        QString result;
        QString error; // non-empty: fails with it
    } cases[] = {
        {"abgelaufene und FTP-Zeile übersprungen, getrimmt", QStringLiteral("663000011"), true, true, kDay,
         QStringLiteral("daten@rz-eins.example"), {}},
        {"letzter Tag der alten Zeile", QStringLiteral("663000011"), true, false, at(2019, 12, 31, 18, 0),
         QStringLiteral("alt@rz-eins.example"), {}},
        {"DAKOTA 3", QStringLiteral("661000030"), true, true, kDay, QStringLiteral("bezirk@das-fiktiv.example"), {}},
        {"DAKOTA 1, geprüft", QStringLiteral("663000022"), true, true, kDay, {}, dakota + QStringLiteral("663000022")},
        {"DAKOTA blank, geprüft", QStringLiteral("661000020"), true, true, kDay, {},
         dakota + QStringLiteral("661000020")},
        {"DAKOTA 1, nicht geprüft", QStringLiteral("663000022"), true, false, kDay,
         QStringLiteral("annahme@rz-zwei.example"), {}},
        {"DAKOTA 1, geprüft ohne Fehler", QStringLiteral("663000022"), false, true, kDay,
         QStringLiteral("annahme@rz-zwei.example"), {}},
        {"vor dem Beginn", QStringLiteral("663000022"), false, false, at(2017, 12, 31, 12, 0), keine, {}},
        {"nur abgelaufen", QStringLiteral("664000013"), false, true, kDay, keine, {}},
        {"nur abgelaufen, mit Fehler", QStringLiteral("664000013"), true, false, kDay, {},
         nichtGefunden + QStringLiteral("664000013")},
        {"unbekanntes IK", QStringLiteral("109999990"), false, false, kDay, keine, {}},
        {"leere Adresse", QStringLiteral("661000010"), false, false, kDay, QString(), {}},
        {"leere Adresse, mit Fehler und DAKOTA 2", QStringLiteral("661000010"), true, true, kDay, {},
         leer + QStringLiteral("661000010")},
    };
    // The first case shows both skipped kinds: the expired row and a non-e-mail (FTP) row. The
    // address comes back without its surrounding blanks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.error.isEmpty())
            EXPECT_EQ(store.GetEmailAddr(c.ik, c.raise, c.dakotaCheck, c.day), c.result);
        else
            EXPECT_EQ(errorMessage([&] { store.GetEmailAddr(c.ik, c.raise, c.dakotaCheck, c.day); }), c.error);
    }

    // Sorted in the view by channel, the IK's rows no longer stand together:
    // the first valid e-mail row of the IK in that order is taken.
    store.Transferdaten().setSortOrder(QStringLiteral("DFU_KANAL"));
    // The search does not rely on an IK's rows standing together; both days still find their own
    // row under this order.
    EXPECT_EQ(store.GetEmailAddr(QStringLiteral("663000011"), true, true, kDay), QStringLiteral("daten@rz-eins.example"));
    EXPECT_EQ(store.GetEmailAddr(QStringLiteral("663000011"), true, true, at(2019, 12, 31)),
              QStringLiteral("alt@rz-eins.example"));
}

// ---------------------------------------------------------------- resolution

TEST_F(RoutingTest, ResolveIKFillsTheRecord)
{
    // ResolveIK fills `r` by reference and overwrites every member, which the second call below
    // depends on.
    TIKResolution r;
    // The chain runs from card 108000011 to cost bearer 101000017. District 05 gives the logical
    // recipient 661000030 and its 02 row the physical one 663000011, whose e-mail row is taken.
    // The paper office is 667000020.
    store.ResolveIK(QStringLiteral("108000011"), QStringLiteral("09"), QStringLiteral("05"), kDay, r);
    EXPECT_EQ(r.IK, QStringLiteral("108000011"));
    EXPECT_EQ(r.KTIK, QStringLiteral("101000017"));
    EXPECT_EQ(r.DatenIKLog, QStringLiteral("661000030"));
    EXPECT_EQ(r.DatenIKPhys, QStringLiteral("663000011"));
    EXPECT_EQ(r.Email, QStringLiteral("daten@rz-eins.example"));
    EXPECT_EQ(r.PapierIK, QStringLiteral("667000020"));
    // Each text is the short name, a '.', then either "postcode city street" or the no-address
    // placeholder.
    EXPECT_EQ(r.IKText, QStringLiteral("AOK Fiktiv Nord Karte.*** keine Anschrift ***"));
    EXPECT_EQ(r.KTText, QStringLiteral("AOK Fiktiv Nord.24103 Kiel Zweite Straße 2"));
    EXPECT_EQ(r.DatenLogText, QStringLiteral("DAS Fiktiv Bezirk.*** keine Anschrift ***"));
    EXPECT_EQ(r.DatenPhysText, QStringLiteral("Rechenzentrum Eins.30159 Hannover Rechnerstraße 11"));
    EXPECT_EQ(r.PapierText, QStringLiteral("Belegannahme Zwei.01067 Dresden Postfach 2020")); // kind 3

    // A failing step ends the resolution; what it did not reach is empty,
    // also when the record held an earlier resolution.
    EXPECT_EQ(errorMessage([&] { store.ResolveIK(QStringLiteral("106000012"), {}, {}, kDay, r); }),
              QStringLiteral("TSGBKTSTore GetDatenIKLog Keine IK zu ermitteln für IK=106000012"));
    // 106000012 is its own cost bearer, so the first two steps succeed before the logical step
    // throws.
    EXPECT_EQ(r.IK, QStringLiteral("106000012"));
    EXPECT_EQ(r.KTIK, QStringLiteral("106000012"));
    // Even the card and cost-bearer texts are empty, although their IKs are set.
    for (const QString* member : {&r.DatenIKLog, &r.DatenIKPhys, &r.Email, &r.PapierIK, &r.IKText, &r.KTText,
                                  &r.DatenLogText, &r.DatenPhysText, &r.PapierText})
        EXPECT_EQ(*member, QString());
}

TEST_F(RoutingTest, ResolveIKCutsTheMembersToTheirLength)
{
    // Each of the three fields is 40 characters long, enough to push the cost-bearer text past
    // 100.
    const QString name(40, QLatin1Char('N'));
    const QString ort(40, QLatin1Char('O'));
    const QString strasse(40, QLatin1Char('S'));
    // This address is 60 characters, past the 40 the e-mail member keeps.
    const QString mail = QStringLiteral("empfang.der.abrechnungsdaten.nord@rechenzentrum-eins.example");
    Table& kt = store.Kostentraeger();
    ASSERT_TRUE(kt.locate(QStringLiteral("K_IK"), {QStringLiteral("101000017")}));
    kt.edit();
    kt.setValue(QStringLiteral("KT_KURZBEZ"), name);
    kt.post();
    Table& a = store.Anschriften();
    ASSERT_TRUE(a.locate(QStringLiteral("ANS_STRASSE"), {QStringLiteral("Zweite Straße 2")}));
    a.edit();
    a.setValue(QStringLiteral("ANS_ORT"), ort);
    a.setValue(QStringLiteral("ANS_STRASSE"), strasse);
    a.post();
    Table& t = store.Transferdaten();
    // The fixture stores this channel with surrounding blanks. The new value is padded too, so
    // trimming still happens before the cut.
    ASSERT_TRUE(t.locate(QStringLiteral("DFU_KANAL"), {QStringLiteral("  daten@rz-eins.example  ")}));
    t.edit();
    t.setValue(QStringLiteral("DFU_KANAL"), QStringLiteral(" ") + mail + QStringLiteral(" "));
    t.post();

    TIKResolution r;
    store.ResolveIK(QStringLiteral("108000011"), QStringLiteral("09"), QStringLiteral("05"), kDay, r);
    // These guards keep the cut checks meaningful if the test data is shortened.
    ASSERT_GT(mail.size(), 40);
    EXPECT_EQ(r.Email, mail.left(40));
    // That is 40 + 7 + 40 + 1 + 40 = 128 characters, of which the member keeps the first 100.
    const QString ktText = name + QStringLiteral(".24103 ") + ort + QLatin1Char(' ') + strasse;
    ASSERT_GT(ktText.size(), 100);
    EXPECT_EQ(r.KTText, ktText.left(100));
    // Uncut where they fit.
    EXPECT_EQ(store.GetEmailAddr(r.DatenIKPhys, false, false, kDay), mail);
    EXPECT_EQ(r.KTIK, QStringLiteral("101000017"));
}

// Routing finds its rows with locate() but leaves every table on the row it
// was on; the assignment table keeps its order across the physical search
// too.
TEST_F(RoutingTest, RoutingLeavesTheCurrentRowsAlone)
{
    // Row 3 is set on all four tables, then each bookmark is compared after a resolution and an
    // e-mail lookup.
    Table* tables[] = {&store.Kostentraeger(), &store.Zuordnung(), &store.Anschriften(), &store.Transferdaten()};
    quint64 marks[4];
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(tables[i]->setRecNo(3)); // a row none of the searches ends on
        marks[i] = tables[i]->bookmark();
    }
    TIKResolution r;
    store.ResolveIK(QStringLiteral("108000022"), {}, {}, kDay, r);
    EXPECT_EQ(store.GetEmailAddr(QStringLiteral("663000011"), true, true, kDay), QStringLiteral("daten@rz-eins.example"));
    ASSERT_EQ(r.DatenIKPhys, QStringLiteral("663000011"));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tables[i]->bookmark(), marks[i]);
    }
    // No ResetViews ran, so the assignment table still has its load order after the physical
    // search.
    EXPECT_EQ(tables[1]->sortOrder(), TSGBKTStore::kSortZuordnungLoad);
}

// ---------------------------------------------------------------- report

// A member line of the report: the 17-character label, the IK right-aligned
// in 9, a blank and the text left-aligned in 80.
QString memberLine(const char* label, const QString& ik, const QString& text, bool trailingBlank)
{
    // The label is 17 characters, the IK right-aligned in 9, then a blank and the text padded to
    // 80. leftJustified does not cut, so a longer text would widen the line. The physical and
    // paper lines end with one extra blank.
    return QString::fromUtf8(label) + ik.rightJustified(9) + QLatin1Char(' ') + text.leftJustified(80)
        + (trailingBlank ? QStringLiteral(" ") : QString());
}

QString emailLine(const QString& email)
{
    // The label is 18 characters and the address is padded to 40, then followed by a blank. An
    // empty address still yields a line of 59 characters.
    return QStringLiteral("   Email          ") + email.leftJustified(40) + QLatin1Char(' ');
}

TEST_F(RoutingTest, ReportOfAResolvedIK)
{
    // The header shows the date as dd.MM.yyyy hh:mm:ss with the state and district. All lines are
    // joined by CRLF with no CRLF at the end.
    const QStringList expected = {
        QStringLiteral("Für IK 108000011 15.06.2024 10:30:00 Land=09 Bezirk=05"),
        memberLine(" Vers.Karte  :   ", QStringLiteral("108000011"),
                   QStringLiteral("AOK Fiktiv Nord Karte.*** keine Anschrift ***"), false),
        memberLine(" Kostenträger:   ", QStringLiteral("101000017"),
                   QStringLiteral("AOK Fiktiv Nord.24103 Kiel Zweite Straße 2"), false),
        memberLine(" Daten logisch:  ", QStringLiteral("661000030"),
                   QStringLiteral("DAS Fiktiv Bezirk.*** keine Anschrift ***"), false),
        memberLine(" Daten physisch: ", QStringLiteral("663000011"),
                   QStringLiteral("Rechenzentrum Eins.30159 Hannover Rechnerstraße 11"), true),
        emailLine(QStringLiteral("daten@rz-eins.example")),
        memberLine(" Papier:         ", QStringLiteral("667000020"),
                   QStringLiteral("Belegannahme Zwei.01067 Dresden Postfach 2020"), true),
    };
    // The flag starts false, so the true below must come from the report.
    bool resolved = false;
    EXPECT_EQ(store.GetIKReport(QStringLiteral("108000011"), QStringLiteral("09"), QStringLiteral("05"), kDay,
                                &resolved),
              expected.join(QStringLiteral("\r\n")));
    EXPECT_TRUE(resolved);
}

TEST_F(RoutingTest, ReportOfAFailingIK)
{
    // `none` fills the IK and text columns the failed resolution did not reach, padded just as
    // real values are.
    const QString none;
    const struct {
        const char* label;
        QString ik;
        QString land;
        QString fehler;
        QString kt; // the cost bearer reached before the failure
    } cases[] = {
        {"kein Verweis", QStringLiteral("108000055"), {},
         QStringLiteral("Kein Kostentraeger gefunden für IK=108000055"), none},
        {"kein logischer Empfänger", QStringLiteral("106000012"), QStringLiteral("09"),
         QStringLiteral("TSGBKTSTore GetDatenIKLog Keine IK zu ermitteln für IK=106000012"),
         QStringLiteral("106000012")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A failed report has a different header: "Für IK", the IK and a blank, with no date or
        // location. It is followed by the error line before the member lines.
        const QStringList expected = {
            QStringLiteral("Für IK ") + c.ik + QLatin1Char(' '),
            QStringLiteral(" Fehler  :   ") + c.fehler,
            memberLine(" Vers.Karte  :   ", c.ik, none, false),
            memberLine(" Kostenträger:   ", c.kt, none, false),
            memberLine(" Daten logisch:  ", none, none, false),
            memberLine(" Daten physisch: ", none, none, true),
            emailLine(none),
            memberLine(" Papier:         ", none, none, true),
        };
        // The flag starts true, so the false below must come from the report.
        bool resolved = true;
        EXPECT_EQ(store.GetIKReport(c.ik, c.land, {}, at(2024, 6, 15), &resolved),
                  expected.join(QStringLiteral("\r\n")));
        EXPECT_FALSE(resolved);
    }
}

// The report routes on the routing views whatever the user set in the view,
// and gives the cost-bearer table its order and filter back and every table
// its row; the routing tables keep the routing orders (the physical search
// does not change the assignment table's).
TEST_F(RoutingTest, ReportRestoresTheViewAfterwards)
{
    const struct {
        const char* label;
        QString ik;
        // After a failure the logical column is the nine blanks of an empty right-aligned IK.
        QString logisch; // the report's logical recipient, or blank after a failure
    } cases[] = {
        {"aufgelöst, mit physischer Suche", QStringLiteral("105000013"), QStringLiteral("661000010")},
        {"gescheitert", QStringLiteral("108000055"), QString(9, QLatin1Char(' '))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TSGBKTStore s;
        loadAll(s);
        Table& kt = s.Kostentraeger();
        Table& z = s.Zuordnung();
        Table& a = s.Anschriften();
        Table& t = s.Transferdaten();
        kt.setSortOrder(QStringLiteral("KT_KURZBEZ"));
        // Under this filter the fixture shows 7 rows, and that count is checked again once the
        // report has run.
        kt.setFilterText(QStringLiteral("ISKT = 'T'"));
        kt.setFiltered(true);
        z.setSortOrder(QStringLiteral("IK_PARTNER"));
        // If routing ran on this view, the logical search would see no 03 row; the first case
        // still resolves to 661000010.
        z.setFilterText(QStringLiteral("Z_ART = '01'")); // routing on this view would find no 03 row
        z.setFiltered(true);
        a.setSortOrder(QStringLiteral("ANS_ORT"));
        t.setSortOrder(QStringLiteral("DFU_KANAL"));
        Table* tables[] = {&kt, &z, &a, &t};
        quint64 marks[4];
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(tables[i]->setRecNo(2));
            marks[i] = tables[i]->bookmark();
        }

        // The resolved flag is optional and is left out here.
        const QString report = s.GetIKReport(c.ik, {}, {}, kDay);
        const QString label = QStringLiteral("\r\n Daten logisch:  ");
        ASSERT_TRUE(report.contains(label));
        // The nine characters after the label are the right-aligned IK field.
        EXPECT_EQ(report.mid(report.indexOf(label) + label.size(), 9), c.logisch);

        // Only the cost-bearer table gets its user order and filter back. The other three end up
        // in their routing orders, and the assignment table loses its filter.
        EXPECT_EQ(kt.sortOrder(), QStringLiteral("KT_KURZBEZ"));
        EXPECT_TRUE(kt.isFiltered());
        EXPECT_EQ(kt.rowCount(), 7);
        EXPECT_FALSE(z.isFiltered());
        EXPECT_EQ(z.sortOrder(), TSGBKTStore::kSortZuordnungRouting);
        EXPECT_EQ(a.sortOrder(), TSGBKTStore::kSortAnschriften);
        EXPECT_EQ(t.sortOrder(), TSGBKTStore::kSortTransferdaten);
        // All four tables still have the rows they were on before the report.
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(tables[i]->bookmark(), marks[i]);
        }
    }

    // A filter text the view had switched off stays off.
    Table& kt = store.Kostentraeger();
    // Setting a filter text does not switch the filter on; the report keeps both the text and the
    // off state.
    kt.setFilterText(QStringLiteral("ISKT = 'T'"));
    ASSERT_FALSE(kt.isFiltered());
    store.GetIKReport(QStringLiteral("108000011"), {}, {}, kDay);
    EXPECT_FALSE(kt.isFiltered());
    EXPECT_EQ(kt.filterText(), QStringLiteral("ISKT = 'T'"));
}

} // namespace
} // namespace norvex
