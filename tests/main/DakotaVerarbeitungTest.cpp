// The hand-over to DAKOTA without a window, against the substitute installed
// as "dakota30.exe" in a program directory of its own: the export of pending
// orders, "Mult IK" with the certificate switch, DAKOTA's run with the
// progress of its data directory and its handlers, reading its protocol back
// (several sources), trimming the protocol, the copies into DAKOTA_COPYDIR,
// the processing run's automatic steps, and names from the order store that
// would lead out of the target directories.

#include "main/dakota/DakotaVerarbeitung.h"
#include "main/maintenance/Datenpflege.h"

#include "core/DataPacket.h"
#include "core/Dates.h"
#include "core/Error.h"
#include "core/Notification.h"
#include "core/Table.h"
#include "e2e/ProgramDirectory.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "store/AuftragColumns.h"
#include "store/AuftragStore.h"
#include "store/DmDakota.h"
#include "support/DakotaSim.h"
#include "support/DakotaHome.h"
#include "support/TestSupport.h"
#include "sgb/SGBAuftrag.h"
#include "transfer/DakotaControl.h"
#include "transfer/ShellChangeNotifier.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace norvex {
namespace {

using testing::DakotaSim;
namespace col = auftragspalte;

// Records what the functions show, answer questions as told, and waits for
// DAKOTA's end as the busy dialog would.
class RecordingHost : public TDakotaHost {
public:
    // Set by start() before the processing object exists; SaveStores and WarteAufDakota
    // dereference it, so the host must not be driven before the first start().
    TProgramSession* session = nullptr;
    QStringList progress; // "pos/total text", "pos/total - text" without log
    QStringList log;
    QStringList meldungen; // "Fehler: ..." / "Information: ..."
    QStringList fragen;
    // Returned by every FrageJaNein call; it defaults to yes so questions proceed, and
    // RefusalsAndAnswers sets it to false to take the refusing path.
    bool antwort = true;
    QStringList actions; // "aus" / "an" in the order asked for
    QStringList panel;
    QStringList waits;
    // Call counters the tests compare after a step; they keep counting across start() calls
    // because the host outlives each session (StartError... expects closeBusy 2 after two runs).
    int ausgangskorb = 0;
    int saves = 0;
    int closeBusy = 0;
    // Holds only the last state asked for, so tests can check the hourglass ends switched off
    // after any path, including thrown errors.
    bool sanduhr = false;

    // Format "%1/%2%3 %4": a logged step gives e.g. "1/3 Export zu Dakota starten... ", an
    // unlogged one inserts " -" to give "1/4 - Suche Dateien", which is how the expected lists
    // tell both kinds apart.
    void ProzessProgress(qint64 position, qint64 total, bool logged, const QString& text) override
    {
        progress << QStringLiteral("%1/%2%3 %4").arg(position).arg(total).arg(logged ? QString() : QStringLiteral(" -"), text);
    }
    void Log(const QString& text) override { log << text; }
    void EnableActions(bool enable) override { actions << (enable ? QStringLiteral("an") : QStringLiteral("aus")); }
    void ReadAusgangskorb() override { ++ausgangskorb; }
    // Forwards to the real session so the store file on disk, which idsOnDisk reads, reflects each
    // save the processing requests.
    void SaveStores() override
    {
        ++saves;
        session->SaveStores();
    }
    void Fehler(const QString& text) override { meldungen << QStringLiteral("Fehler: ") + text; }
    void Information(const QString& text) override { meldungen << QStringLiteral("Information: ") + text; }
    bool FrageJaNein(const QString& text) override
    {
        fragen << text;
        return antwort;
    }
    void Sanduhr(bool on) override { sanduhr = on; }
    void StatusPanel(const QString& text) override { panel << text; }
    // qWaitFor runs the event loop, so the run's process and directory handlers can fire while
    // waiting; on the 30 second timeout only the expectation fails and the call still returns,
    // letting the test report instead of hanging.
    void WarteAufDakota(const QString& caption, const QString& text) override
    {
        waits << caption + QStringLiteral(": ") + text;
        EXPECT_TRUE(QTest::qWaitFor([this] { return !session->DakotaRunPending(); }, 30000));
    }
    void CloseBusy() override { ++closeBusy; }

    // True when nothing was toggled yet or the last toggle was "an"; used to prove the actions
    // come back on after error and refusal paths as well.
    bool actionsEnabled() const { return actions.isEmpty() || actions.last() == QLatin1String("an"); }
};

using Order = testing::DakotaOrder;

class DakotaVerarbeitungTest : public ::testing::Test {
protected:
    // Copies the paths out of the DakotaHome for shorter access; m_sim is a non-owning pointer
    // into m_dir.sim and stays valid as long as m_dir does.
    void SetUp() override
    {
        m_home = m_dir.home;
        m_data = m_dir.data;
        m_out = m_dir.out;
        m_prot = m_dir.prot;
        m_sim = m_dir.sim.get();
        m_dir.activate();
    }

    // The processing object holds references to the session and the host, so it is released first,
    // then the session.
    void TearDown() override
    {
        m_dakota.reset();
        m_session.reset();
    }

    // Thin forwarders to DakotaHome; every test that changes a setting or the orders calls start()
    // afterwards, so each new session sees them from its startup.
    void setting(const char* key, const QString& value) { m_dir.setting(key, value); }
    void simulate(const QList<QPair<QString, QString>>& more) { m_dir.simulate(more); }
    void orders(const QList<Order>& list) { m_dir.orders(list); }

    // Builds a fresh session (with an in-memory secret store) and a fresh processing object each
    // time, pointing the host at the new session before the processing object is created. Any
    // reference returned by an earlier call refers to a destroyed object afterwards, which is why
    // tests switch to the newest one (d2, again).
    TDakotaVerarbeitung& start()
    {
        m_dakota.reset(); // it refers to the session
        m_session.reset();
        m_session = std::make_unique<TProgramSession>(m_home, std::make_unique<TMemorySecretStore>());
        m_session->Startup();
        m_host.session = m_session.get();
        m_dakota = std::make_unique<TDakotaVerarbeitung>(*m_session, m_host);
        return *m_dakota;
    }

    // The DAKOTA run of "Dakotaverarbeitung starten", until it has ended.
    void runDakota()
    {
        // DakotaRun only starts DAKOTA; the wait is what lets the run finish, its handlers report
        // and the session drop its pending run before the test looks at results.
        m_dakota->DakotaRun();
        m_host.WarteAufDakota(QStringLiteral("Test"), QString());
    }

    // Ids of the orders with and without a sent mark, as the store file on
    // disk holds them.
    QList<int> idsOnDisk(bool sent) const
    {
        // Reads the saved file rather than the in-memory table, so a passing check proves the
        // state was written to disk.
        std::unique_ptr<Table> t = datapacket::readFile(m_home + QStringLiteral("/Stammdaten/Auftraege.xml"));
        QList<int> ids;
        for (int i = 0; i < t->rowCount(); ++i) {
            const RecordRef row = t->viewRow(i);
            // Keeps a row when its emptiness differs from the request: with sent=true only rows
            // whose A_VERSANDT mark is filled are collected, with sent=false only the empty ones.
            if (TAuftragSTore::IsMarkEmpty(row, col::A_VERSANDT) != sent)
                ids << int(row.asInt(col::A_ID));
        }
        return ids;
    }

    // Declared first so it is destroyed last, after session and processing object that use its
    // directories.
    testing::DakotaHome m_dir;
    QString m_home, m_data, m_out, m_prot;
    DakotaSim* m_sim = nullptr;
    // One host for the whole fixture: its lists accumulate across start() calls, so tests clear
    // the ones they compare.
    RecordingHost m_host;
    std::unique_ptr<TProgramSession> m_session;
    std::unique_ptr<TDakotaVerarbeitung> m_dakota;
};

// Payload file and ".AUF" file per order, both under a directory named by the first eight
// characters of the recipient IK, as the later cases show (661000010 goes to 66100001, 661000029
// to 66100002).
const QStringList kTwoOrders = {QStringLiteral("10987654/ESOL0001"), QStringLiteral("10987654/ESOL0001.AUF"),
                                QStringLiteral("10987654/ESOL0002"), QStringLiteral("10987654/ESOL0002.AUF")};

TEST_F(DakotaVerarbeitungTest, PendingOrdersLandInTheRecipientsDirectoryAndNoOtherDoes)
{
    // Orders 3 and 4 carry one of the two trailing flags each and are the ones the export leaves
    // out; orders 1 and 2 are pending.
    orders({{1, QStringLiteral("ESOL0001")},
            {2, QStringLiteral("ESOL0002")},
            {3, QStringLiteral("ESOL0003"), QStringLiteral("310845672"), QStringLiteral("109876543"), true},
            {4, QStringLiteral("ESOL0004"), QStringLiteral("310845672"), QStringLiteral("109876543"), false, true}});
    TDakotaVerarbeitung& d = start();

    EXPECT_EQ(d.ExportToDakota(), 2);
    EXPECT_EQ(testing::filesBelow(m_data), kTwoOrders);
    EXPECT_EQ(testing::fileBytes(m_data + QStringLiteral("/10987654/ESOL0002")), QByteArray("Nutzdaten ESOL0002"));
    EXPECT_EQ(testing::fileBytes(m_data + QStringLiteral("/10987654/ESOL0002.AUF")), QByteArray("Auftrag ESOL0002"));
    // The outer steps run 1/3 to 3/3; the search walks all four rows unlogged (1/4 to 4/4), while
    // the export lines keep the row position, so only 1/4 and 2/4 appear for the two exported
    // orders.
    EXPECT_EQ(m_host.progress, (QStringList{
                                   QStringLiteral("1/3 Export zu Dakota starten... "),
                                   QStringLiteral("1/4 - Suche Dateien"),
                                   QStringLiteral("2/4 - Suche Dateien"),
                                   QStringLiteral("3/4 - Suche Dateien"),
                                   QStringLiteral("4/4 - Suche Dateien"),
                                   QStringLiteral("1/1 2 Datei(en) stehen zum Export an."),
                                   QStringLiteral("1/4 Auftrag 1 (ESOL0001) zu Dakota exportiert."),
                                   QStringLiteral("2/4 Auftrag 2 (ESOL0002) zu Dakota exportiert."),
                                   QStringLiteral("2/3 Export zu Dakota beendet."),
                                   QStringLiteral("3/3 Export zu Dakota beendet. 2 Aufträge exportiert."),
                               }));
    EXPECT_EQ(m_host.actions, (QStringList{QStringLiteral("aus"), QStringLiteral("an")}));
    EXPECT_EQ(m_host.ausgangskorb, 1);
    // Without Mult IK no sender is chosen, so the exported IK stays empty.
    EXPECT_EQ(d.ExportIK(), QString());

    // Marked encrypted after the first export: never exported again.
    ASSERT_TRUE(QDir(m_data).removeRecursively());
    ASSERT_TRUE(m_session->Orders().LocateID(1));
    m_session->Orders().MarkEncrypted();
    EXPECT_EQ(d.ExportToDakota(), 1);
    EXPECT_EQ(testing::filesBelow(m_data), (QStringList{QStringLiteral("10987654/ESOL0002"), QStringLiteral("10987654/ESOL0002.AUF")}));
}

TEST_F(DakotaVerarbeitungTest, MultIKExportsTheLowestSenderAndTheRunSwitchesTheCertificateToIt)
{
    setting("DAKOTA_MULTIK", QStringLiteral("T"));
    orders({{1, QStringLiteral("ESOL0001"), QStringLiteral("222222222")},
            {2, QStringLiteral("ESOL0002"), QStringLiteral("111111111")},
            {3, QStringLiteral("ESOL0003"), QStringLiteral("111111111"), QStringLiteral("661000010")}});
    TDakotaVerarbeitung& d = start();

    EXPECT_EQ(d.ExportToDakota(), 2);
    // The lowest sender IK wins: 111111111 sorts before 222222222, so orders 2 and 3 go now and
    // order 1 waits for the next export.
    EXPECT_EQ(d.ExportIK(), QStringLiteral("111111111"));
    EXPECT_EQ(testing::filesBelow(m_data), (QStringList{QStringLiteral("10987654/ESOL0002"), QStringLiteral("10987654/ESOL0002.AUF"),
                                               QStringLiteral("66100001/ESOL0003"), QStringLiteral("66100001/ESOL0003.AUF")}));
    // The sender list is reported in ascending order, comma-joined, before the export is labelled
    // with the chosen IK.
    EXPECT_EQ(m_host.progress.mid(0, 4), (QStringList{
                                             QStringLiteral("1/1 Ermittle AbsIKs starten ... "),
                                             QStringLiteral("1/2 Ermittle AbsIKs: 111111111,222222222"),
                                             QStringLiteral("1/3 Export zu Dakota [IK=111111111] starten... "),
                                             QStringLiteral("1/3 - Suche Dateien [IK=111111111]"),
                                         }));
    EXPECT_TRUE(m_host.progress.contains(QStringLiteral("1/1 2 Datei(en) stehen für 111111111 zum Export an.")));

    m_host.progress.clear();
    runDakota();
    // The substitute records the arguments of each invocation; the certificate call with the
    // chosen IK sits between the first and the last call of the run.
    EXPECT_EQ(m_sim->calls(), (QStringList{QStringLiteral("[-s]"), QStringLiteral("[-z][IK111111111]"), QStringLiteral("[-x]")}));
    EXPECT_EQ(m_host.progress.mid(0, 4), (QStringList{
                                             QStringLiteral("1/5 - Aktives Zertifikat setzen: 111111111 ... "),
                                             QStringLiteral("2/5 - Aktives Zertifikat gesetzt: 111111111"),
                                             QStringLiteral("3/5 - Dakota wird gestartet..."),
                                             QStringLiteral("4/5 Dakota gestartet: 2 Dateien"),
                                         }));
    EXPECT_TRUE(m_host.log.contains(
        QStringLiteral("Dakota: Aktives Zertifikat gesetzt auf 111111111 Dakota: (0 - Daten verarbeitet.) ")));
    // The substitute consumes the handed-over files, so an empty data directory shows the run took
    // all of them.
    EXPECT_EQ(testing::filesBelow(m_data), QStringList());
    EXPECT_EQ(d.DakotaReadprotokoll(), 2);

    // The next export hands over the other sender; with nothing pending the
    // certificate stays.
    EXPECT_EQ(d.ExportToDakota(), 1);
    EXPECT_EQ(d.ExportIK(), QStringLiteral("222222222"));
    runDakota();
    EXPECT_EQ(d.DakotaReadprotokoll(), 1);
    m_host.log.clear();
    // With nothing pending the sender list is empty and no IK is set, so the following run logs
    // that the certificate stays and issues no further certificate call: the count of "-z" calls
    // remains at the two earlier runs.
    EXPECT_EQ(d.ExportToDakota(), 0);
    EXPECT_EQ(d.ExportIK(), QString());
    EXPECT_TRUE(m_host.progress.contains(QStringLiteral("1/2 Ermittle AbsIKs: ")));
    runDakota();
    EXPECT_TRUE(m_host.log.contains(QStringLiteral("Dakota: Aktives Zertifikat bleibt.")));
    EXPECT_EQ(m_sim->calls().filter(QStringLiteral("-z")).size(), 2);
}

TEST_F(DakotaVerarbeitungTest, TheRunShowsItsProgressAndTheProtocolMarksTheSentOrders)
{
    // DAKOTA takes one order file after the other; ESOL0002 fails to send.
    simulate({{QStringLiteral("Delay/xfile"), QStringLiteral("400")},
              {QStringLiteral("Ergebnis/Fehlgeschlagen"), QStringLiteral("ESOL0002")}});
    orders({{1, QStringLiteral("ESOL0001")}, {2, QStringLiteral("ESOL0002")}});
    TDakotaVerarbeitung& d = start();
    QStringList notices;
    // Collects each store notification as "action number", so the test can tell which messages
    // went through the store and which went to the host.
    m_session->Orders().SetCallback(
        [&](const void*, const QString& action, qint64 number, const QString&) {
            notices << action + QLatin1Char(' ') + QString::number(number);
        });
    ASSERT_EQ(d.ExportToDakota(), 2);
    EXPECT_TRUE(notices.filter(QStringLiteral("progress")).isEmpty()); // they went to the host

    m_host.progress.clear();
    m_host.actions.clear();
    const QDateTime before = QDateTime::currentDateTime();
    runDakota();
    // The data notifier watches the whole data directory, subdirectories included, which is where
    // the recipient directories lie.
    ASSERT_NE(d.DatenNotifier(), nullptr);
    EXPECT_TRUE(d.DatenNotifier()->WatchSubTree());
    EXPECT_EQ(d.DatenNotifier()->Root(), m_data);
    // Two, the number of orders handed over, although four files were written.
    EXPECT_EQ(d.FilesBefore(), 2);
    EXPECT_TRUE(m_host.progress.contains(QStringLiteral("1/2 - Dateien werden verarbeitet..."))) << m_host.progress.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(m_host.progress.last(), QStringLiteral("10/10 Dakota: beendet. Ergebnis: Daten verarbeitet."));
    EXPECT_EQ(m_host.log, (QStringList{QStringLiteral("Dakota: wird gestartet (Verarbeitung)"), QStringLiteral("Dakota: gestartet.")}));
    EXPECT_EQ(m_host.actions, (QStringList{QStringLiteral("aus"), QStringLiteral("an")}));
    // One save and one busy-dialog close per run; afterwards the session shows no running DAKOTA
    // and no runner left behind.
    EXPECT_EQ(m_host.saves, 1);
    EXPECT_EQ(m_host.closeBusy, 1);
    EXPECT_FALSE(m_session->Dakota().DakotaLauf.Running);
    EXPECT_EQ(m_session->Dakota().DakotaRunner(), nullptr);

    m_host.progress.clear();
    // Only ESOL0001 is marked; each row is checked by id and name run together ("1ESOL0001").
    EXPECT_EQ(d.DakotaReadprotokoll(), 1);
    EXPECT_EQ(m_host.progress, (QStringList{
                                   QStringLiteral("1/3 Lesen Dakota-Protokoll starten... "),
                                   QStringLiteral("1/2 - prüfe 1ESOL0001"),
                                   QStringLiteral("2/2 - prüfe 2ESOL0002"),
                                   QStringLiteral("2/3 Lesen Dakota-Protokoll beendet"),
                                   QStringLiteral("3/3 Lesen Daktota-Protokoll beendet. 1 Aufträge"),
                               }));
    EXPECT_TRUE(m_host.meldungen.isEmpty());
    // The mark reaches listeners as an "emailversandt" notice with the order id 1.
    EXPECT_TRUE(notices.contains(QStringLiteral("emailversandt 1")));
    // Written at once, with DAKOTA's sending time.
    EXPECT_EQ(idsOnDisk(true), QList<int>{1});
    EXPECT_EQ(idsOnDisk(false), QList<int>{2});
    ASSERT_TRUE(m_session->Orders().LocateID(1));
    const QDateTime sentAt = dates::toDateTime(m_session->Orders().Auftraege().asDateTime(col::A_VERSANDT));
    // The sending time must fall within the run, with one second of slack below the recorded
    // start.
    EXPECT_GE(sentAt, before.addSecs(-1));
    EXPECT_LE(sentAt, QDateTime::currentDateTime());

    // Only the order DAKOTA did not send goes again.
    EXPECT_EQ(d.ExportToDakota(), 1);
    EXPECT_EQ(testing::filesBelow(m_data), (QStringList{QStringLiteral("10987654/ESOL0002"), QStringLiteral("10987654/ESOL0002.AUF")}));
}

TEST_F(DakotaVerarbeitungTest, ProtocolSourcesAreReadOneByOneAndAnUnreachableOneIsSkipped)
{
    orders({{1, QStringLiteral("ESOL0001")}, {2, QStringLiteral("ESOL0002")}});
    // The missing path contains a blank and is quoted in the setting; the semicolon then separates
    // it from the real protocol.
    const QString missing = m_dir.path(QStringLiteral("kein Ordner/protokoll.xml"));
    setting("DAKOTA_PROTFILE", QStringLiteral("\"%1\";%2").arg(missing, m_prot));
    TDakotaVerarbeitung& d = start();
    ASSERT_EQ(d.ExportToDakota(), 2);
    runDakota();

    m_host.progress.clear();
    EXPECT_EQ(d.DakotaReadprotokoll(), 2);
    // The unreachable source yields exactly one error message, yet reading carries on with the
    // next source and still marks both orders.
    ASSERT_EQ(m_host.meldungen.size(), 1);
    EXPECT_TRUE(m_host.meldungen.first().startsWith(QStringLiteral("Fehler: Kein Zugriff auf Dakota-Protokoll. TdmDakota.OpenXML ")))
        << m_host.meldungen.first().toStdString();
    EXPECT_TRUE(m_host.meldungen.first().endsWith(QStringLiteral(" Rewrite/start")));
    EXPECT_EQ(m_host.progress.first(), QStringLiteral("1/3 Lesen Dakota-Protokoll starten... "));
    EXPECT_EQ(m_host.progress.last(), QStringLiteral("3/3 Lesen Daktota-Protokoll beendet. 2 Aufträge"));
    EXPECT_EQ(idsOnDisk(true), (QList<int>{1, 2}));
    EXPECT_TRUE(m_host.actionsEnabled());

    // Read again: nothing left to mark, nothing written.
    const int saves = m_host.saves;
    EXPECT_EQ(d.DakotaReadprotokoll(), 0);
    EXPECT_EQ(m_host.saves, saves);
}

// An order file as the generation job writes it: transfer "ESOL" + `nummer`
// from 310845672 to 661000029, created at `created`.
QByteArray auftragssatz(int nummer, const QDateTime& created)
{
    // Builds the record with no owner passed in; Dateiname zero-pads the number to four digits and
    // then right-justifies to eleven characters, so number 7 gives "ESOL0007" preceded by three
    // blanks.
    TSGBAuftrag order(nullptr);
    order.Verfahren = QStringLiteral("E");
    order.Transfernummer = nummer;
    order.AbsEignerIK = order.AbsPhysIK = QStringLiteral("310845672");
    order.EmpfEignerIK = QStringLiteral("661000010");
    order.EmpfPhysIK = QStringLiteral("661000029");
    order.Dateiname = QStringLiteral("ESOL%1").arg(nummer, 4, 10, QLatin1Char('0')).rightJustified(11);
    // Creation time and transfer start are the same timestamp, formatted yyyyMMddHHmmss.
    order.Datumerstellung = created.toString(QStringLiteral("yyyyMMddHHmmss"));
    order.DatumTXStart = order.Datumerstellung;
    return order.BuildRecord().toLatin1();
}

// Maintenance host that answers yes to each question and keeps only the logged progress texts,
// which the rebuild test searches.
class Wartung : public TWartungHost {
public:
    QStringList progress;
    bool Frage(const QString&, Knoepfe) override { return true; }
    void Progress(qint64, qint64, bool log, const QString& text) override
    {
        if (log)
            progress << text;
    }
};

// The order store lost after DAKOTA sent one order and failed the other:
// "Daten Import" rebuilds both rows, DAKOTA's protocol proves the first
// sent (at DAKOTA's time), and the other stays marked unknown and is named,
// so that no export hands it over on a guess.
TEST_F(DakotaVerarbeitungTest, RebuiltOrdersTakeTheirSendStateFromTheProtocol)
{
    simulate({{QStringLiteral("Ergebnis/Fehlgeschlagen"), QStringLiteral("ESOL0008")}});
    // An hour in the past, so the archived records carry a creation time before the run.
    const QDateTime created = QDateTime::currentDateTime().addSecs(-3600);
    orders({{1, QStringLiteral("ESOL0007"), QStringLiteral("310845672"), QStringLiteral("661000029")},
            {2, QStringLiteral("ESOL0008"), QStringLiteral("310845672"), QStringLiteral("661000029")}});
    // 6 + o.id gives transfer numbers 7 and 8, matching ESOL0007 and ESOL0008; the archive record
    // is written under each order's name with ".AUF".
    for (const Order& o : {Order{1, {}, {}, QStringLiteral("661000029")}, Order{2, {}, {}, QStringLiteral("661000029")}})
        testing::putFile(m_dir.archive(o.name() + QStringLiteral(".AUF")), auftragssatz(6 + o.id, created));
    TDakotaVerarbeitung& d = start();
    ASSERT_EQ(d.ExportToDakota(), 2);
    const QDateTime before = QDateTime::currentDateTime();
    runDakota();

    // The store is lost: its rows are gone, the files stay.
    Table& t = m_session->Orders().Auftraege();
    // Removes every row from the front, then saves, so the file on disk is empty before the import
    // runs.
    while (t.rowCount() > 0) {
        t.first();
        t.remove();
    }
    m_session->SaveStores();
    Wartung wartung;
    TDatenpflege pflege(*m_session, wartung);
    // Two rows are rebuilt from the archive; one of them stays unclear because the protocol shows
    // no successful send for it.
    const TDatenpflege::Importiert r = pflege.DatenImport();
    EXPECT_EQ(r.auftraege, 2);
    EXPECT_EQ(r.unklar, 1);

    ASSERT_TRUE(t.locate(col::A_TRANSFER, {QStringLiteral("ESOL0007")}));
    // ESOL0007 loses its rebuilt mark once the protocol proves it sent, while ESOL0008 keeps the
    // mark with an empty sent mark.
    EXPECT_FALSE(TAuftragSTore::IsRebuilt(t.current()));
    const QDateTime sentAt = dates::toDateTime(t.asDateTime(col::A_VERSANDT));
    EXPECT_GE(sentAt, before.addSecs(-1));
    EXPECT_LE(sentAt, QDateTime::currentDateTime());
    ASSERT_TRUE(t.locate(col::A_TRANSFER, {QStringLiteral("ESOL0008")}));
    EXPECT_TRUE(TAuftragSTore::IsRebuilt(t.current()));
    EXPECT_TRUE(TAuftragSTore::IsMarkEmpty(t.current(), col::A_VERSANDT));
    EXPECT_EQ(wartung.progress.filter(QStringLiteral("(ESOL0008, 661000029_20261213_101500002): aus dem Archiv "
                                                     "wiederhergestellt, Versandstatus unbekannt"))
                  .size(),
              1)
        << wartung.progress.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(wartung.progress.contains(QStringLiteral("1 wiederhergestellte Aufträge laut Dakota-Protokoll %1 "
                                                         "versandt").arg(m_prot)))
        << wartung.progress.join(QLatin1Char('\n')).toStdString();
    // Saved so.
    EXPECT_EQ(idsOnDisk(true).size(), 1);
    EXPECT_EQ(idsOnDisk(false).size(), 1);

    // Not handed to DAKOTA again until the user says it was not sent.
    ASSERT_TRUE(QDir(m_data).removeRecursively());
    EXPECT_EQ(d.ExportToDakota(), 0);
    EXPECT_TRUE(testing::filesBelow(m_data).isEmpty());
    ASSERT_TRUE(t.locate(col::A_TRANSFER, {QStringLiteral("ESOL0008")}));
    // Acts on the row located just above, ESOL0008; only after this does the export take it, into
    // 66100002.
    m_session->Orders().MarkNotSent();
    EXPECT_EQ(d.ExportToDakota(), 1);
    EXPECT_EQ(testing::filesBelow(m_data),
              (QStringList{QStringLiteral("66100002/ESOL0008"), QStringLiteral("66100002/ESOL0008.AUF")}));
}

TEST_F(DakotaVerarbeitungTest, ProtocolSettingSplitsAtSemicolonsAndBlanksUnlessQuoted)
{
    // Blanks, tabs and semicolons separate entries; double quotes group text with blanks, a
    // doubled quote inside quotes yields one quote, empty entries between separators are dropped,
    // and an unclosed quote runs to the end.
    const struct {
        const char* setting;
        QStringList entries;
    } cases[] = {
        {"", {}},
        {"prot.xml", {QStringLiteral("prot.xml")}},
        {"a.xml;DakotaDSN", {QStringLiteral("a.xml"), QStringLiteral("DakotaDSN")}},
        {" a.xml  b.mdb\tc ", {QStringLiteral("a.xml"), QStringLiteral("b.mdb"), QStringLiteral("c")}},
        {"\"C:\\Dakota Daten\\prot.xml\";DSN", {QStringLiteral("C:\\Dakota Daten\\prot.xml"), QStringLiteral("DSN")}},
        {"\"mit \"\"Zeichen\"\"\"", {QStringLiteral("mit \"Zeichen\"")}},
        {"a;;b;", {QStringLiteral("a"), QStringLiteral("b")}},
        {"\"offen bis zum Ende", {QStringLiteral("offen bis zum Ende")}},
    };
    // The raw setting is attached to a failure so the failing case can be seen.
    for (const auto& c : cases)
        EXPECT_EQ(DakotaProtokollQuellen(QString::fromUtf8(c.setting)), c.entries) << c.setting;
}

TEST_F(DakotaVerarbeitungTest, StartErrorAndFailingExitCodeEndTheRunWithTheirMessage)
{
    orders({{1, QStringLiteral("ESOL0001")}});
    // The run exits with code 4, which the final progress line reports in parentheses.
    simulate({{QStringLiteral("Exit/x"), QStringLiteral("4")}});
    start();
    m_host.progress.clear();
    runDakota();
    EXPECT_EQ(m_host.progress.last(), QStringLiteral("10/10 Dakota: beendet. Ergebnis: Fehler bei Verarbeitung. Siehe Protokoll (4)"));
    EXPECT_EQ(m_host.closeBusy, 1);

    // The install directory points nowhere, so the program start itself fails.
    setting("DAKOTA_INSTDIR", m_dir.path(QStringLiteral("nirgends")));
    TDakotaVerarbeitung& again = start();
    m_host.progress.clear();
    m_host.actions.clear();
    again.DakotaStart();
    // The wait still returns because a failed start leaves no run pending; the host then shows the
    // start error as last progress, actions on again and a second busy close.
    m_host.WarteAufDakota(QStringLiteral("Test"), QString());
    ASSERT_FALSE(m_host.progress.isEmpty());
    EXPECT_TRUE(m_host.progress.last().startsWith(QStringLiteral("10/10 Dakota: Fehler beim Starten Startfehler (")))
        << m_host.progress.last().toStdString();
    EXPECT_EQ(m_host.log.last(), QStringLiteral("Dakota: wird gestartet (Programm)"));
    EXPECT_EQ(m_host.actions, (QStringList{QStringLiteral("aus"), QStringLiteral("an")}));
    EXPECT_EQ(m_host.closeBusy, 2);
    EXPECT_EQ(m_session->Dakota().DakotaRunner(), nullptr);
}

TEST_F(DakotaVerarbeitungTest, AutomaticStepsFollowTheSettings)
{
    orders({{1, QStringLiteral("ESOL0001")}, {2, QStringLiteral("ESOL0002")}});
    // With neither setting the steps stop after export and run; with both, the protocol is also
    // read (marking both orders) and shown, adding one substitute call and one wait.
    const struct {
        const char* name;
        bool readAuto;
        bool showAuto;
        QStringList calls;
        QStringList waits;
        QList<int> sent;
    } cases[] = {
        {"export and run only", false, false, {QStringLiteral("[-s]"), QStringLiteral("[-x]")},
         {QStringLiteral("Verarbeitung: Dakota läuft...")}, {}},
        {"protocol read and shown", true, true, {QStringLiteral("[-s]"), QStringLiteral("[-x]"), QStringLiteral("[-k]")},
         {QStringLiteral("Verarbeitung: Dakota läuft..."), QStringLiteral("Protokoll: Dakota-Protokoll wird angezeigt...")},
         {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the orders as unsent and removes the substitute's log so calls()
        // lists only this case's invocations.
        orders({{1, QStringLiteral("ESOL0001")}, {2, QStringLiteral("ESOL0002")}});
        QFile::remove(m_sim->dir() + QStringLiteral("/dakota-sim.log"));
        setting("DAKOTA_PROT_READAUTO", c.readAuto ? QStringLiteral("T") : QStringLiteral("F"));
        setting("DAKOTA_PROT_AUTO", c.showAuto ? QStringLiteral("T") : QStringLiteral("F"));
        TDakotaVerarbeitung& d = start();
        m_host.waits.clear();
        d.AutomatischeSchritte();
        EXPECT_EQ(m_sim->calls(), c.calls);
        EXPECT_EQ(m_host.waits, c.waits);
        EXPECT_EQ(idsOnDisk(true), c.sent);
        EXPECT_EQ(testing::filesBelow(m_data), QStringList());
        // Ends the session before the next case rewrites orders and settings.
        m_dakota.reset();
        m_session.reset();
    }
}

TEST_F(DakotaVerarbeitungTest, CopiesIntoTheCopyDirectory)
{
    orders({{1, QStringLiteral("ESOL0001")},
            {2, QStringLiteral("ESOL0002")},
            {3, QStringLiteral("ESOL0003"), QStringLiteral("310845672"), QStringLiteral("109876543"), true},
            {4, QStringLiteral("ESOL0004"), QStringLiteral("310845672"), QStringLiteral("109876543"), false, true}});
    TDakotaVerarbeitung& d = start();
    d.ExportNutzFile(1);
    // Without DAKOTA_COPYDIR a single-file copy only reports that export is not configured.
    EXPECT_EQ(m_host.meldungen, QStringList{QStringLiteral("Information: Export nicht konfiguiert.")});

    const QString copies = m_dir.path(QStringLiteral("kopien/neu"));
    setting("DAKOTA_COPYDIR", copies);
    TDakotaVerarbeitung& d2 = start();
    m_host.progress.clear();
    // Three copies out of four rows: orders 1, 2 and 3 are copied, order 4 is not, and the
    // progress lines number them by row position.
    EXPECT_EQ(d2.DakotaExpNutzfiles(), 3);
    EXPECT_EQ(testing::filesBelow(copies), (QStringList{QStringLiteral("ESOL0001"), QStringLiteral("ESOL0002"), QStringLiteral("ESOL0003")}));
    EXPECT_EQ(testing::fileBytes(copies + QStringLiteral("/ESOL0002")), QByteArray("Nutzdaten ESOL0002"));
    EXPECT_EQ(m_host.progress, (QStringList{
                                   QStringLiteral("1/3 Kopiere Dateien starten... "),
                                   QStringLiteral("1/4 - kopiere 1ESOL0001"),
                                   QStringLiteral("2/4 - kopiere 2ESOL0002"),
                                   QStringLiteral("3/4 - kopiere 3ESOL0003"),
                                   QStringLiteral("2/3 Kopieren beendet"),
                                   QStringLiteral("3/3 Kopieren beendet. 3 Aufträge"),
                               }));

    m_host.meldungen.clear();
    // Order 4 is copied when asked for by id, the unknown id 99 fails with an error, and nullopt
    // takes the row located next.
    d2.ExportNutzFile(4);
    d2.ExportNutzFile(99);
    ASSERT_TRUE(m_session->Orders().LocateID(2));
    // The copy of ESOL0002 is removed first so its existence afterwards proves the current-row
    // call wrote it again.
    QFile::remove(copies + QStringLiteral("/ESOL0002"));
    d2.ExportNutzFile(std::nullopt); // the current row
    EXPECT_EQ(m_host.meldungen, (QStringList{QStringLiteral("Information: Export durchgeführt."),
                                             QStringLiteral("Fehler: Export nicht durchgeführt."),
                                             QStringLiteral("Information: Export durchgeführt.")}));
    EXPECT_TRUE(QFileInfo::exists(copies + QStringLiteral("/ESOL0004")));
    EXPECT_TRUE(QFileInfo::exists(copies + QStringLiteral("/ESOL0002")));
}

// ---------------------------------------------------------------- bad input

TEST_F(DakotaVerarbeitungTest, NamesThatWouldLeaveTheTargetDirectoriesAreRefused)
{
    // Copies go into a directory of their own so every file the refused orders could produce is
    // caught by the final check.
    setting("DAKOTA_COPYDIR", m_dir.path(QStringLiteral("kopien")));
    // Each bad order has files where a careless path would find them.
    orders({{1, QStringLiteral("ESOL0001")},
            {5, QStringLiteral("ESOL0005"), QStringLiteral("310845672"), QStringLiteral("109876543"), false, false,
             QStringLiteral("../../ausserhalb")},
            {6, QStringLiteral("../ESOL0006")},
            {7, QStringLiteral("ESOL0007"), QStringLiteral("310845672"), QStringLiteral("../../x"), false, false,
             QStringLiteral("109876543_20261213_101500007")}});
    TDakotaVerarbeitung& d = start();
    // Snapshot of every file under the root, so the end of the test can list exactly what was
    // added.
    const QStringList before = testing::filesBelow(m_dir.root());

    EXPECT_EQ(d.ExportToDakota(), 1);
    EXPECT_EQ(testing::filesBelow(m_data), (QStringList{QStringLiteral("10987654/ESOL0001"), QStringLiteral("10987654/ESOL0001.AUF")}));
    // Each refused order must show its skip reason and its not-exported line exactly once.
    for (const char* text : {"Auftrag 5 übersprungen: ungültiger Dateiname '../../ausserhalb'",
                             "Auftrag 6 übersprungen: ungültiger Dateiname '../ESOL0006'",
                             "Auftrag 7 übersprungen: ungültiger Dateiname '../../x'", "Auftrag 5 NICHT zu Dakota exportiert.",
                             "Auftrag 6 NICHT zu Dakota exportiert.", "Auftrag 7 NICHT zu Dakota exportiert."})
        EXPECT_EQ(m_host.progress.filter(QString::fromUtf8(text)).size(), 1) << text;

    // Four rows are handled but only two copies appear; copies are named by the order name alone,
    // so order 7, whose bad value is not its name, is still copied, while orders 5 and 6 are not.
    EXPECT_EQ(d.DakotaExpNutzfiles(), 4);
    EXPECT_EQ(testing::filesBelow(m_dir.path(QStringLiteral("kopien"))), (QStringList{QStringLiteral("ESOL0001"), QStringLiteral("ESOL0007")}));
    m_host.meldungen.clear();
    d.ExportNutzFile(5);
    d.ExportNutzFile(6);
    // Single copies of orders 5 and 6 fail with one error message each.
    EXPECT_EQ(m_host.meldungen, QStringList(2, QStringLiteral("Fehler: Export nicht durchgeführt.")));

    // DAKOTA's run and its protocol: only the exported order is marked sent.
    runDakota();
    EXPECT_EQ(d.DakotaReadprotokoll(), 1);
    EXPECT_EQ(idsOnDisk(true), QList<int>{1});
    EXPECT_EQ(idsOnDisk(false), (QList<int>{5, 6, 7}));

    // Nothing new anywhere but in DAKOTA's directories, the copies and the
    // program's own files.
    QStringList added = testing::filesBelow(m_dir.root());
    for (const QString& f : before)
        added.removeAll(f);
    for (const QString& f : std::as_const(added)) {
        EXPECT_TRUE(f.startsWith(QLatin1String("Dakota/")) || f.startsWith(QLatin1String("kopien/"))
                    || f.startsWith(QLatin1String("norvex/Stammdaten/")) || f.startsWith(QLatin1String("norvex/Logs/")))
            << f.toStdString();
    }
}

TEST_F(DakotaVerarbeitungTest, ADataDirectoryThatCannotBeCreatedExportsNothing)
{
    // A plain file where the data directory's parent should be, so the directory cannot be
    // created.
    const QString blocked = m_dir.path(QStringLiteral("datei"));
    testing::putFile(blocked, "keine Verzeichnis");
    setting("DAKOTA_DATADIR", blocked + QStringLiteral("/daten"));
    orders({{1, QStringLiteral("ESOL0001")}});
    TDakotaVerarbeitung& d = start();
    EXPECT_EQ(d.ExportToDakota(), 0);
    // The export stops after one error line and the closing line, exporting nothing and switching
    // the actions back on.
    EXPECT_EQ(m_host.progress, (QStringList{
                                   QStringLiteral("1/1 Export zu Dakota: Datenverzeichnis [%1/daten] kann nicht angelegt werden.").arg(blocked),
                                   QStringLiteral("3/3 Export zu Dakota beendet. 0 Aufträge exportiert."),
                               }));
    EXPECT_TRUE(m_host.actionsEnabled());

    // A recipient directory that cannot be created fails that order only.
    setting("DAKOTA_DATADIR", m_data);
    // The data directory now exists, but a file takes the name of the recipient directory
    // 10987654, so only that order fails.
    QDir().mkpath(m_data);
    testing::putFile(m_data + QStringLiteral("/10987654"), "im Weg");
    TDakotaVerarbeitung& again = start();
    m_host.progress.clear();
    EXPECT_EQ(again.ExportToDakota(), 0);
    EXPECT_TRUE(m_host.progress.contains(QStringLiteral("1/1 Auftrag 1 NICHT zu Dakota exportiert.")));
}

// ---------------------------------------------------------------- trimming the protocol

class ProtokollKuerzenTest : public DakotaVerarbeitungTest {
protected:
    // Writes a unixODBC driver and data source configuration pointing the data source
    // "DakotaKuerzen" at an SQLite file, and points ODBCSYSINI and ODBCINI at it, so the trimming
    // reaches a real database through ODBC; the order store starts empty.
    void SetUp() override
    {
        DakotaVerarbeitungTest::SetUp();
        const QString odbc = m_dir.path(QStringLiteral("odbc"));
        QDir().mkpath(odbc);
        m_db = m_dir.path(QStringLiteral("protokoll.db"));
        testing::putFile(odbc + QStringLiteral("/odbcinst.ini"),
                         "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
        testing::putFile(odbc + QStringLiteral("/odbc.ini"),
                         QStringLiteral("[DakotaKuerzen]\nDriver=SQLite3\nDatabase=%1\nTimeout=200\n").arg(m_db).toUtf8());
        qputenv("ODBCSYSINI", odbc.toLocal8Bit());
        qputenv("ODBCINI", (odbc + QStringLiteral("/odbc.ini")).toLocal8Bit());
        orders({});
    }
    // The named connection is removed after the base teardown, once the session and processing
    // object are gone.
    void TearDown() override
    {
        DakotaVerarbeitungTest::TearDown();
        QSqlDatabase::removeDatabase(QStringLiteral("kuerzen"));
    }

    // Rows of the given ages in days, in this order, all "V".
    void rows(const QList<int>& ages)
    {
        // Registers the connection "kuerzen", which stays in place for rowsLeft until TearDown
        // removes it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("kuerzen"));
        db.setDatabaseName(QStringLiteral("DakotaKuerzen"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        // INDEX is quoted because it is an SQL keyword; each row gets a running PNR, a name like
        // ESOL0001, its date and AKTION 'V'.
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE tblProtokoll (\"INDEX\" VARCHAR(60), PNR INTEGER, DATUM TIMESTAMP, "
                                          "ERGEBNIS BOOLEAN, Versenden VARCHAR(30), AKTION VARCHAR(5))")));
        int pnr = 0;
        for (int age : ages) {
            ++pnr;
            q.prepare(QStringLiteral("INSERT INTO tblProtokoll VALUES (?, ?, ?, 1, '', 'V')"));
            q.addBindValue(QStringLiteral("ESOL%1").arg(pnr, 4, 10, QLatin1Char('0')));
            q.addBindValue(pnr);
            // The date is the current time minus the age in days, written as text; an age of 300
            // gives a date 300 days back.
            q.addBindValue(QDateTime::currentDateTime().addDays(-age).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
    }
    int rowsLeft()
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("kuerzen")));
        // Returns -1 when the count cannot be read, so a failed query is not taken for an empty
        // table.
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM tblProtokoll")) && q.next() ? q.value(0).toInt() : -1;
    }

    QString m_db;
};

TEST_F(ProtokollKuerzenTest, OldRowsGoUpToTheFirstYoungOne)
{
    // With the 200-day limit from the question, 300 and 201 are deleted, the 10-day row stops the
    // deletion, and the 400-day row behind it stays: 2 deleted, 2 left.
    rows({300, 201, 10, 400});
    setting("DAKOTA_PROTFILE", QStringLiteral("DakotaKuerzen"));
    TDakotaVerarbeitung& d = start();
    EXPECT_EQ(d.DakotaProkollkuerzen(dates::now()), 2);
    EXPECT_EQ(m_host.fragen, QStringList{QStringLiteral("Protokolleinträge älter als 200 Tage löschen?")});
    // The panel shows the running count of deleted rows, "1" then "2".
    EXPECT_EQ(m_host.panel, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(rowsLeft(), 2);
    EXPECT_EQ(m_host.actions, (QStringList{QStringLiteral("aus"), QStringLiteral("an")}));
    EXPECT_FALSE(m_host.sanduhr);
    EXPECT_TRUE(m_host.meldungen.isEmpty());
}

TEST_F(ProtokollKuerzenTest, RefusalsAndAnswers)
{
    rows({300});
    testing::putFile(m_prot, "<DakotaProtokoll/>\n");
    // Each case fixes the setting, the answer, the expected message prefix and the expected thrown
    // text; an empty field means none is expected.
    const struct {
        const char* name;
        QString setting;
        bool antwort;
        QString meldung; // empty: none
        QString error;   // empty: none thrown
    } cases[] = {
        {"answered No", QStringLiteral("DakotaKuerzen"), false, {}, {}},
        {"missing XML protocol", m_dir.path(QStringLiteral("fehlt.xml")), true,
         QStringLiteral("Fehler: Protokolldatei [%1] nicht gefunden.").arg(m_dir.path(QStringLiteral("fehlt.xml"))), {}},
        {"empty setting", QString(), true, QStringLiteral("Fehler: Protokolldatei [] nicht gefunden."), {}},
        {"XML protocol", m_prot, true, {}, QStringLiteral("Nicht verfügbar.")},
        {"unknown data source", QStringLiteral("GibtEsNicht"), true, QStringLiteral("Fehler: Kein Zugriff auf Dakota-Protokoll. "), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setting("DAKOTA_PROTFILE", c.setting);
        TDakotaVerarbeitung& d = start();
        m_host.meldungen.clear();
        m_host.actions.clear();
        m_host.antwort = c.antwort;
        QString error;
        try {
            EXPECT_EQ(d.DakotaProkollkuerzen(dates::now()), 0);
        } catch (const Error& e) {
            error = e.message();
        }
        EXPECT_EQ(error, c.error);
        if (c.meldung.isEmpty())
            EXPECT_TRUE(m_host.meldungen.isEmpty()) << m_host.meldungen.join(QLatin1Char('|')).toStdString();
        else
            EXPECT_TRUE(m_host.meldungen.size() == 1 && m_host.meldungen.first().startsWith(c.meldung))
                << m_host.meldungen.join(QLatin1Char('|')).toStdString();
        // Actions are toggled exactly when the user says yes, so the question comes before the
        // actions are switched off.
        EXPECT_EQ(m_host.actions.isEmpty(), !c.antwort);
        EXPECT_TRUE(m_host.actionsEnabled());
        EXPECT_FALSE(m_host.sanduhr);
    }
    // The 300-day row survives all five cases, so no refused or failing case deleted anything.
    EXPECT_EQ(rowsLeft(), 1);
}

} // namespace
} // namespace norvex
