// The order actions without a window: a copy of the demo program directory
// with orders of its own, a host that answers the questions from a script
// and records what it was asked to show, print and reread, and for the
// e-mail actions a real SMTP server on loopback and a throw-away
// certificate authority.

#include "main/orders/AuftragAktionen.h"

#include "core/Table.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/session/Settings.h"
#include "store/AuftragColumns.h"
#include "store/AuftragStore.h"
#include "support/Ausgangsauftraege.h"
#include "support/ScriptedAnswers.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "transfer/MailTestSupport.h"

namespace norvex {
namespace {

using testing::TestAuftrag;
using testing::testHandle;

// The demo program directory; every start copies it afresh, so no case sees the files another case
// changed.
const QString kDemo = QStringLiteral(NORVEX_DEMO_DIR);

// Everything the actions asked of the host, one line each; questions
// answered from the script.
class ScriptedHost : public TAuftragHost {
public:
    // Answers are taken in the order they are queued, and each case checks afterwards that the
    // queue is empty, so a case must queue exactly one answer per question the action asks.
    testing::ScriptedAnswers script;
    // Compared whole against the expected list, so both the order of the host calls and the exact
    // text of each line matter.
    QStringList events;
    // One "sent/total text" line per progress call, e.g. 1, 3 and "Email: gesendet." give "1/3
    // Email: gesendet."; the flag argument is not recorded.
    QStringList progress;
    // Base for the paths shown, so an event reads "zeige ArchivA/..." whatever temporary directory
    // the run lives in.
    QString home;

    // Recorded as "frage [caption] text" and answered from the script.
    bool FrageJaNein(const QString& caption, const QString& text) override
    {
        return answer(QStringLiteral("frage [%1] %2").arg(caption, text));
    }
    // The "warnfrage" prefix keeps a warning question apart from a plain one in the expected
    // events.
    bool WarnungJaNein(const QString& caption, const QString& text) override
    {
        return answer(QStringLiteral("warnfrage [%1] %2").arg(caption, text));
    }
    void Information(const QString& text) override { events << QStringLiteral("info ") + text; }
    void Warnung(const QString& text) override { events << QStringLiteral("warnung ") + text; }
    // The path is made relative to home before it is recorded.
    void ZeigeDatei(const QString& path) override
    {
        events << QStringLiteral("zeige ") + QDir(home).relativeFilePath(path);
    }
    // The id list is recorded as the action built it, e.g. "'1','12'" with preview set gives
    // "druck '1','12' vorschau".
    void DruckeBegleitzettel(const QString& idList, bool preview) override
    {
        events << QStringLiteral("druck %1%2").arg(idList, preview ? QStringLiteral(" vorschau") : QString());
    }
    // Recorded as "lesen", the sign that the action asked for the basket to be read again.
    void AusgangskorbLesen() override { events << QStringLiteral("lesen"); }
    void MailProgress(int sent, int total, bool, const QString& text) override
    {
        progress << QStringLiteral("%1/%2 %3").arg(sent).arg(total).arg(text);
    }
    // Log lines are dropped, so they never show up among the events.
    void Log(const QString&) override {}

private:
    // The question is recorded before the script is asked, so the events list questions and
    // messages in the order they came.
    bool answer(const QString& question)
    {
        events << question;
        return script.answer(question);
    }
};

// Each case calls start, which builds a new program directory, session and action object, so the
// cases in one test stay apart.
class AuftragAktionenTest : public ::testing::Test {
protected:
    // Every program directory is made under this temporary directory, so all of them go away with
    // it.
    void SetUp() override { ASSERT_TRUE(m_tmp.isValid()); }

    // A fresh program directory with these orders; `settings` may change
    // the settings before the start-up.
    void start(const QList<TestAuftrag>& orders, const std::function<void(TSettings&)>& settings = {})
    {
        // The action object was built on *m_session and m_host, so it is dropped before the
        // session it was given.
        m_ops.reset();
        m_session.reset();
        // A numbered directory per start (norvex1, norvex2, ...), so a new case never writes into
        // the tree an earlier case changed.
        m_home = m_tmp.filePath(QStringLiteral("norvex%1").arg(++m_run));
        testing::copyTree(kDemo, m_home);
        // The test orders are written into the copied tree before the session starts and reads
        // them.
        testing::writeAusgangsauftraege(m_home, orders);
        // Settings are loaded, changed and saved through the settings file before Startup, so the
        // session starts with the changed values.
        if (settings) {
            // A throw-away secret store, needed only to open the settings file here.
            TMemorySecretStore secrets;
            TSettingsFile file(m_home + QStringLiteral("/Stammdaten"), secrets);
            file.LoadSettings();
            TSettings values = file.Values();
            settings(values);
            file.SaveSettings(values);
        }
        // The session gets its own in-memory secret store.
        m_session = std::make_unique<TProgramSession>(m_home, std::make_unique<TMemorySecretStore>());
        m_session->Startup();
        m_notices.clear();
        m_session->Orders().SetCallback([this](const void*, const QString& action, qint64 id, const QString&) {
            // Progress messages are left out, so the notices hold only actions such as "delete 2"
            // or "emailversandt 12".
            if (action != QLatin1String("progress") && action != QLatin1String("progressnolog"))
                m_notices << QStringLiteral("%1 %2").arg(action).arg(id);
        });
        // Resetting the host clears the events, the progress lines and the script left over from
        // the previous case.
        m_host = ScriptedHost();
        m_host.home = m_home;
        m_ops = std::make_unique<TAuftragAktionen>(*m_session, m_host);
    }

    // The ids of the rows whose mark column is set, and of all rows.
    QList<qint64> marked(const QString& column)
    {
        // Ids in the store's row order, compared against expected lists in that order.
        QList<qint64> ids;
        Table& t = m_session->Orders().Auftraege();
        for (int i = 0; i < t.rowCount(); ++i) {
            // A row counts as marked when its mark in the given column is not empty.
            if (!TAuftragSTore::IsMarkEmpty(t.viewRow(i), column))
                ids << t.viewRow(i).asInt(auftragspalte::A_ID);
        }
        return ids;
    }
    QList<qint64> rows()
    {
        QList<qint64> ids;
        Table& t = m_session->Orders().Auftraege();
        for (int i = 0; i < t.rowCount(); ++i)
            ids << t.viewRow(i).asInt(auftragspalte::A_ID);
        return ids;
    }

    // A selection in the outgoing basket; the default "all" matches the four orders of vier().
    static TAuftragAuswahl korb(QList<qint64> selected, QList<qint64> all = {1, 2, 3, 12})
    {
        TAuftragAuswahl a;
        a.Ort = TAuftragOrt::Ausgangskorb;
        a.Ausgewaehlt = std::move(selected);
        a.Alle = std::move(all);
        a.AusgangskorbSichtbar = true;
        return a;
    }
    // A selection on the archive grid: current is the row under the cursor, markedRows the marked
    // rows, basketVisible whether the basket is on screen as well.
    static TAuftragAuswahl archiv(std::optional<qint64> current, QList<qint64> markedRows = {}, bool basketVisible = false)
    {
        TAuftragAuswahl a;
        a.Ort = TAuftragOrt::Archiv;
        a.Aktuell = current;
        a.Ausgewaehlt = std::move(markedRows);
        a.Alle = {1, 2, 3, 12};
        a.AusgangskorbSichtbar = basketVisible;
        return a;
    }

    static QList<TestAuftrag> vier() { return {{.id = 1}, {.id = 2}, {.id = 3}, {.id = 12}}; }

    // Every program directory of the test lives under this directory.
    QTemporaryDir m_tmp;
    // Counts the starts, giving each one its directory name.
    int m_run = 0;
    QString m_home;
    std::unique_ptr<TProgramSession> m_session;
    ScriptedHost m_host;
    std::unique_ptr<TAuftragAktionen> m_ops;
    // "action id" lines heard from the store's callback since the last start.
    QStringList m_notices;
};

// Every action that needs no mail server, by where it was invoked: what the
// user is asked and shown, what is printed, and which marks and rows the
// store has afterwards.
TEST_F(AuftragAktionenTest, EachActionWorksOnTheOrdersOfTheViewItWasInvokedOn)
{
    // Shown when an action that works only in the basket is called on the grid.
    const QString nur = QStringLiteral("info Diese Funktion ist nur im Ausgangskorb verfügbar.");
    const QString sure = QStringLiteral("frage [Sicherheitsabfrage] Alle Emails auf versandt setzen?");
    // One action call: the answers it is given, the events expected, the ids marked sent and
    // encrypted afterwards, the rows that remain, and the store notices.
    struct Case {
        const char* name;
        std::function<void(TAuftragAktionen&)> run;
        std::deque<bool> answers;
        QStringList events;
        QList<qint64> sent, encrypted, remaining;
        QStringList notices;
    };
    const QList<qint64> all = {1, 2, 3, 12};
    // Each case names its selection, so the same action is checked from the basket, from the grid
    // and with nothing selected.
    const Case cases[] = {
        {"Löschen: the first selected item's order; its files stay",
         [](TAuftragAktionen& a) { a.Loeschen(korb({2, 1})); }, {}, {}, {}, {}, {1, 3, 12}, {"delete 2"}},
        {"Löschen on the grid: the current row", [](TAuftragAktionen& a) { a.Loeschen(archiv(12)); }, {}, {}, {}, {},
         {1, 2, 3}, {"delete 12"}},
        {"Löschen of an order that is gone: nothing", [](TAuftragAktionen& a) { a.Loeschen(korb({7})); }, {}, {}, {},
         {}, all, {}},
        {"Löschen elsewhere: nothing", [](TAuftragAktionen& a) { a.Loeschen(TAuftragAuswahl{}); }, {}, {}, {}, {}, all,
         {}},
        {"Begleitzettel ansehen", [](TAuftragAktionen& a) { a.BegleitzettelAnsehen(korb({3, 1})); }, {},
         {"zeige ArchivA/" + testHandle(3) + ".BGL"}, {}, {}, all, {}},
        {"Auftragsdatei anzeigen on the grid", [](TAuftragAktionen& a) { a.AuftragsdateiAnzeigen(archiv(2)); }, {},
         {"zeige ArchivA/" + testHandle(2) + ".AUF.LOG"}, {}, {}, all, {}},
        {"Nutzdaten anzeigen", [](TAuftragAktionen& a) { a.NutzdatenAnzeigen(korb({12})); }, {},
         {"zeige ArchivA/" + testHandle(12)}, {}, {}, all, {}},
        {"Begleitzettel drucken: each selected, printed",
         [](TAuftragAktionen& a) { a.BegleitzettelDrucken(korb({1, 12})); }, {}, {"druck '1'", "druck '12'"}, {}, {},
         all, {}},
        {"Begleitzettel drucken on the grid without marks: the current row's preview",
         [](TAuftragAktionen& a) { a.BegleitzettelDrucken(archiv(3)); }, {}, {"druck '3' vorschau"}, {}, {}, all, {}},
        {"Begleitzettel drucken on the grid: each marked row",
         [](TAuftragAktionen& a) { a.BegleitzettelDrucken(archiv(3, {2, 12})); }, {}, {"druck '2'", "druck '12'"}, {},
         {}, all, {}},
        {"Alle Begleitzettel drucken: exactly the basket's orders",
         [](TAuftragAktionen& a) { a.AlleBegleitzettelDrucken(korb({}, {1, 12})); }, {}, {"druck '1','12'"}, {}, {},
         all, {}},
        {"Alle Begleitzettel drucken on the grid",
         [](TAuftragAktionen& a) { a.AlleBegleitzettelDrucken(archiv(3, {}, true)); }, {}, {nur}, {}, {}, all, {}},
        {"Alle Begleitzettel drucken of an empty basket prints nothing",
         [](TAuftragAktionen& a) { a.AlleBegleitzettelDrucken(korb({}, {})); }, {}, {}, {}, {}, all, {}},
        {"the preview of all while the basket is on screen",
         [](TAuftragAktionen& a) { a.AlleBegleitzettelVorschau(archiv(3, {}, true)); }, {},
         {"druck '1','2','3','12' vorschau"}, {}, {}, all, {}},
        {"the preview of all elsewhere", [](TAuftragAktionen& a) { a.AlleBegleitzettelVorschau(archiv(3)); }, {},
         {nur}, {}, {}, all, {}},
        {"Email ist versandt: every selected", [](TAuftragAktionen& a) { a.EmailVersandt(korb({2, 12})); }, {}, {},
         {2, 12}, {}, all, {"emailversandt 2", "emailversandt 12"}},
        {"Email ist versandt on the grid: the current row, not the marked",
         [](TAuftragAktionen& a) { a.EmailVersandt(archiv(3, {1, 2})); }, {}, {}, {3}, {}, all, {"emailversandt 3"}},
        {"Alle Emails sind versandt, answered No", [](TAuftragAktionen& a) { a.AlleEmailsVersandt(korb({})); }, {false},
         {sure}, {}, {}, all, {}},
        {"Alle Emails sind versandt, answered Yes",
         [](TAuftragAktionen& a) { a.AlleEmailsVersandt(korb({}, {1, 3})); }, {true}, {sure}, {1, 3}, {}, all,
         {"emailversandt 1", "emailversandt 3"}},
        {"Alle Emails sind versandt on the grid: nothing",
         [](TAuftragAktionen& a) { a.AlleEmailsVersandt(archiv(3)); }, {}, {}, {}, {}, all, {}},
        {"verschlüsselt: the first selected only", [](TAuftragAktionen& a) { a.Verschluesselt(korb({3, 1})); }, {}, {},
         {}, {3}, all, {}},
        {"verschlüsselt without selection: nothing", [](TAuftragAktionen& a) { a.Verschluesselt(korb({})); }, {}, {},
         {}, {}, all, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(vier());
        // Set after start, since start replaces the host and with it the script.
        m_host.script.answers = c.answers;
        c.run(*m_ops);
        EXPECT_EQ(m_host.events, c.events);
        EXPECT_EQ(marked(auftragspalte::A_VERSANDT), c.sent);
        EXPECT_EQ(marked(auftragspalte::A_ENC), c.encrypted);
        EXPECT_EQ(rows(), c.remaining);
        EXPECT_EQ(m_notices, c.notices);
        // Every queued answer must have been used; one left over means an expected question was
        // never asked.
        EXPECT_TRUE(m_host.script.answers.empty());
        // Deleting an order leaves its files in the archive.
        for (const qint64 id : all)
            EXPECT_TRUE(QFileInfo::exists(m_home + QStringLiteral("/ArchivA/") + testHandle(id) + QStringLiteral(".BGL")));
    }
}

// Marks undone by hand: "Email nicht versandt" on one order, or on the
// grid's marked rows after the question with their number; "Nicht
// verschlüsselt".
TEST_F(AuftragAktionenTest, MarksAreUndoneForTheSelectedOrdersOrAfterTheQuestionForAList)
{
    // Six orders all marked sent, the first also marked encrypted, so both marks can be undone.
    const QList<TestAuftrag> sentOrders = {{.id = 1, .versandt = true, .verschluesselt = true},
                                           {.id = 2, .versandt = true}, {.id = 3, .versandt = true},
                                           {.id = 4, .versandt = true}, {.id = 5, .versandt = true},
                                           {.id = 6, .versandt = true}};
    // With five marked rows the question names their count, 5.
    const QString list5 = QStringLiteral("frage [Norvex] Liste mit 5 Einträgen bearbeiten?");
    struct Case {
        const char* name;
        TAuftragAuswahl auswahl;
        std::deque<bool> answers;
        QStringList events;
        QList<qint64> stillSent;
    };
    // With one marked row the action works on the current row without asking; five marked rows
    // bring the question first.
    const Case cases[] = {
        {"basket: every selected", korb({2, 4}), {}, {}, {1, 3, 5, 6}},
        {"grid, one marked row: the current row without question", archiv(6, {2}), {}, {}, {1, 2, 3, 4, 5}},
        {"grid, five marked rows, Yes", archiv(6, {1, 2, 3, 4, 5}), {true}, {list5}, {6}},
        {"grid, five marked rows, No", archiv(6, {1, 2, 3, 4, 5}), {false}, {list5}, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(sentOrders);
        m_host.script.answers = c.answers;
        m_ops->EmailNichtVersandt(c.auswahl);
        EXPECT_EQ(m_host.events, c.events);
        EXPECT_EQ(marked(auftragspalte::A_VERSANDT), c.stillSent);
        // The basket hears of each order that is open again.
        for (const QString& n : m_notices)
            EXPECT_TRUE(n.startsWith(QStringLiteral("emailnichtversandt "))) << n.toStdString();
        // One notice per reopened order: "grid, five marked rows, Yes" leaves {6} sent, so 6 - 1 =
        // 5 notices.
        EXPECT_EQ(m_notices.size(), 6 - c.stillSent.size());
    }
    // A new start, since the cases above changed the sent marks.
    start(sentOrders);
    // On the grid the current row 1 is the one encrypted order, and the call is expected to report
    // true.
    EXPECT_TRUE(m_ops->NichtVerschluesselt(archiv(1)));
    EXPECT_TRUE(marked(auftragspalte::A_ENC).isEmpty());
}

// ---------------------------------------------------------------- e-mail

class AuftragMailTest : public AuftragAktionenTest {
protected:
    // The loopback server and the recipient's certificate are set up once for each test and serve
    // every start within it.
    void SetUp() override
    {
        AuftragAktionenTest::SetUp();
        ASSERT_TRUE(m_server.start({}));
        // The certificate's name is "IK" followed by the test recipient, so the key list holds a
        // certificate for the orders' recipient.
        m_recipient = m_pki.issue(QStringLiteral("IK") + testing::kTestEmpfaenger, -1, 365);
    }

    // SMTP through the loopback server (or `port`), the key list with the
    // recipient's certificate.
    std::function<void(TSettings&)> smtp(int port = 0, bool dakotaEmail = false)
    {
        // The key list file is written into the fixture's temporary directory, outside the program
        // directories that each start replaces.
        const QString keys = m_tmp.filePath(QStringLiteral("schluessel.pem"));
        test::writeBytes(keys, m_recipient.pem);
        // A port of 0 means the test server's own port; a port given, such as an unused one, makes
        // the connection fail.
        const int p = port ? port : m_server.port();
        // Captured by value, since the function runs later, inside start.
        return [keys, p, dakotaEmail](TSettings& s) {
            // Exactly one of the two mail ways is switched on: direct SMTP, or mail by Dakota.
            s.EMAIL_SMTP = !dakotaEmail;
            s.DAKOTA_EMAIL = dakotaEmail;
            s.EMAIL_SERVER = QStringLiteral("127.0.0.1");
            s.EMAIL_PORT = QString::number(p);
            s.EMAIL_SENDER = QStringLiteral("abrechnung@taxi.example");
            s.EMAIL_KEYLIST = keys;
            s.EMAIL_TLS = QStringLiteral("wenn angeboten"); // the test's server offers no TLS
        };
    }

    // Members are made in this order, and m_recipient is filled in SetUp from m_pki.
    const test::Pki m_pki;
    test::Issued m_recipient;
    test::SmtpServer m_server;
};

// "Alle Emails versenden" on three open orders: progress with the total 3,
// each mail's data file decrypts to the order's data file, all marked sent,
// the basket rebuilt.
TEST_F(AuftragMailTest, AllMailsGoEncryptedWithTheTotalOfTheBasket)
{
    // Three open orders sent through the loopback server with the key list in the settings.
    start({{.id = 1}, {.id = 2}, {.id = 3}}, smtp());
    // The return value is the number of mails sent, 3 here.
    EXPECT_EQ(m_ops->AlleEmailsVersenden(korb({}, {1, 2, 3})), 3);
    // The only host event is the request to read the basket again; progress goes to its own list.
    EXPECT_EQ(m_host.events, QStringList{QStringLiteral("lesen")});
    EXPECT_TRUE(m_host.progress.contains(QStringLiteral("1/3 Email: gesendet."))) << m_host.progress.join('\n').toStdString();
    EXPECT_TRUE(m_host.progress.contains(QStringLiteral("3/3 Email: gesendet.")));
    EXPECT_EQ(marked(auftragspalte::A_VERSANDT), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(marked(auftragspalte::A_ENC), (QList<qint64>{1, 2, 3}));
    // The server is asked for three received mails, one per order.
    const QList<test::Received> got = m_server.received(3);
    ASSERT_EQ(got.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto files = got.at(i).attachments();
        // Each mail carries two attachments; the second is the order's data file.
        ASSERT_EQ(files.size(), 2);
        EXPECT_EQ(files.at(1).first, testing::testTransfer(i + 1));
        // The attachment must not show the plain "UNB+" text; only decryption with the recipient's
        // certificate gives back the order's data file.
        EXPECT_FALSE(files.at(1).second.contains("UNB+"));
        EXPECT_EQ(test::decrypt(files.at(1).second, m_recipient), testing::testNutzdaten(i + 1));
    }
    // Only on the basket.
    m_host.events.clear();
    // On the grid nothing is sent, 0 is returned and the basket-only notice is the single event.
    EXPECT_EQ(m_ops->AlleEmailsVersenden(archiv(1)), 0);
    EXPECT_EQ(m_host.events, QStringList{QStringLiteral("info Diese Funktion ist nur im Ausgangskorb verfügbar.")});
}

// "Email erzeugen": refused orders are named with the reason and stay
// unsent; on the grid the box "Email nicht versandt." follows; the warning
// of "Email durch Dakota" answered No ends it without a word.
TEST_F(AuftragMailTest, ARefusedMailNamesTheOrderAndLeavesItUnsent)
{
    // A port with nothing listening, so the mail fails to connect.
    const int down = test::unusedPort();
    struct Case {
        const char* name;
        QList<TestAuftrag> orders;
        std::function<void(TSettings&)> settings;
        TAuftragAuswahl auswahl;
        std::deque<bool> answers;
        bool sent;
        // Each actual event must start with its expected line; the reasons after the prefixes are
        // not compared whole.
        QStringList events; // prefixes
    };
    // The warning text is matched as a prefix, down to its line breaks.
    const QString dakota = QStringLiteral("warnfrage [Norvex] Hinweis!\n\rNorvex ist für den Versand von Emails durch "
                                          "Dakota konfiguriert.\n\rDas direkte Vesenden von Emails sollte daher nicht "
                                          "durchgeführt werden!\n\r\n\rWollen Sie dennoch ausnahmsweise einen direkten "
                                          "Email-Versand durchführen?");
    // The start of each refusal warning names the order and its handle.
    const QString refused = QStringLiteral("warnung Auftrag ESOL0001 ") + testHandle(1) + QStringLiteral(" nicht versandt: ");
    const Case cases[] = {
        {"sent", {{.id = 1}}, smtp(), korb({1}), {}, true, {}},
        {"the placeholder address", {{.id = 1, .email = QStringLiteral("keine-adresse@norvex.invalid")}}, smtp(), korb({1}), {},
         false, {refused + QStringLiteral("keine zustellbare Email-Adresse für Empfänger 661000029")}},
        {"no data file", {{.id = 1, .dateien = false}}, smtp(), korb({1}), {}, false,
         {refused + QStringLiteral("Nutzdatendatei")}},
        {"marked encrypted without its .ENC", {{.id = 1, .verschluesselt = true}}, smtp(), korb({1}), {}, false,
         {refused + QStringLiteral("als verschlüsselt markiert, aber")}},
        {"server down, on the grid", {{.id = 1}}, smtp(down), archiv(1), {false}, false,
         {refused + QStringLiteral("Email: Keine Verbindung zum MailServer Host=127.0.0.1:%1").arg(down),
          QStringLiteral("frage [Email] Email nicht versandt.")}},
        {"already sent: nothing", {{.id = 1, .versandt = true}}, smtp(), korb({1}), {}, false, {}},
        {"Email durch Dakota, No", {{.id = 1}}, smtp(0, true), korb({1}), {false}, false, {dakota}},
        {"Email durch Dakota, Yes", {{.id = 1}}, smtp(0, true), korb({1}), {true}, true, {dakota}},
    };
    // Counts the mails sent so far, because the server keeps every mail received across the cases.
    int mails = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The marks the order had before the call; a mark already set must still be there after a
        // refused mail.
        const bool wasSent = !c.orders.isEmpty() && c.orders.first().versandt;
        const bool wasEncrypted = !c.orders.isEmpty() && c.orders.first().verschluesselt;
        start(c.orders, c.settings);
        m_host.script.answers = c.answers;
        EXPECT_EQ(m_ops->EmailErzeugen(c.auswahl), c.sent);
        // The sizes are asserted first, so the loop below never reads past the end of either list.
        ASSERT_EQ(m_host.events.size(), c.events.size()) << m_host.events.join('\n').toStdString();
        for (int i = 0; i < c.events.size(); ++i)
            EXPECT_TRUE(m_host.events.at(i).startsWith(c.events.at(i))) << m_host.events.at(i).toStdString();
        // One sent mark if the mail left now or the order was sent before, otherwise none.
        EXPECT_EQ(marked(auftragspalte::A_VERSANDT).size(), (c.sent || wasSent) ? 1 : 0);
        // Marked encrypted only by a mail that left: a refused one stays on
        // the DAKOTA road.
        EXPECT_EQ(marked(auftragspalte::A_ENC).size(), (c.sent || wasEncrypted) ? 1 : 0);
        if (c.sent)
            ++mails;
        // Received mails must equal the running total: a refused case adds none.
        EXPECT_EQ(m_server.received(mails).size(), mails);
        // The basket's mailer is let go after each mail.
        EXPECT_EQ(SharedMailer() != nullptr, c.auswahl.Ort == TAuftragOrt::Archiv);
        ReleaseMailer();
    }
}

} // namespace
} // namespace norvex
