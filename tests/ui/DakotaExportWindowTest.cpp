// The main window's hand-over to DAKOTA against the substitute: a user
// exports the pending orders, starts DAKOTA's processing and watches its
// progress, reads the protocol back and has the orders marked sent; the
// processing run with the automatic DAKOTA steps under the busy dialog; and
// the incoming basket that follows its directory once the window is idle.

#include "core/Table.h"
#include "entry/ui/FormBusy.h"
#include "main/dakota/DakotaVerarbeitung.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/dakota/ui/DakotaMenue.h"
#include "main/common/ui/KorbListe.h"
#include "main/window/ui/MainWindow.h"
#include "store/AuftragColumns.h"
#include "store/AuftragStore.h"
#include "support/DakotaHome.h"
#include "support/TestSupport.h"
#include "transfer/DakotaControl.h"
#include "transfer/ShellChangeNotifier.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace norvex {
namespace {

namespace col = auftragspalte;

// Each test sets up a DAKOTA home with its substitute, builds the window with started() and
// collects every message text, whether it comes from the window or from the DAKOTA menu, in one
// list.
class DakotaExportWindowTest : public ::testing::Test {
protected:
    // The window is destroyed at the end of every test, before the DAKOTA home it works on.
    void TearDown() override { m_form.reset(); }

    // Writes one setting into the DAKOTA home; the tests call it before started().
    void setting(const char* key, const QString& value) { m_dir.setting(key, value); }

    // DAKOTA activated, the substitute answering with `more` besides its paths.
    void activate(const QList<QPair<QString, QString>>& more)
    {
        // The substitute's answers are set before DAKOTA is activated.
        m_dir.simulate(more);
        m_dir.activate();
    }

    // Two pending orders for 109876543.
    void twoOrders() { m_dir.orders({{1, QStringLiteral("ESOL0001")}, {2, QStringLiteral("ESOL0002")}}); }

    TfrmMain& started()
    {
        m_form = std::make_unique<TfrmMain>(m_dir.home, std::make_unique<TMemorySecretStore>());
        // Only the text is kept, so the expectations compare plain message texts.
        m_form->SetMessageHandler([this](QMessageBox::Icon, const QString&, const QString& text) { m_messages << text; });
        m_form->Dakota().OnMeldung = [this](QMessageBox::Icon, const QString& text) { m_messages << text; };
        m_form->show();
        // Runs the posted start-up now, so the session has started before the test continues.
        QCoreApplication::sendPostedEvents(m_form.get(), TfrmMain::WM_STARTUP);
        return *m_form;
    }

    QString label(const char* name) { return m_form->findChild<QLabel*>(QLatin1String(name))->text(); }

    // The ids of the order store's orders with and without a sent mark.
    QList<qint64> ids(bool sent)
    {
        Table& t = m_form->Session().Orders().Auftraege();
        QList<qint64> found;
        for (int i = 0; i < t.rowCount(); ++i) {
            // A row is taken when its mark state differs from `sent`: with sent true, an empty
            // mark makes IsMarkEmpty true, true != true is false, and the row is skipped.
            if (TAuftragSTore::IsMarkEmpty(t.viewRow(i), col::A_VERSANDT) != sent)
                found << t.viewRow(i).asInt(col::A_ID);
        }
        return found;
    }

    // Unlike the basket test's helper, `name` already carries ".png"; a failed mkpath shows up
    // only as a failed save.
    static void save(const QImage& image, const QString& name)
    {
        const QString dir = QStringLiteral(NORVEX_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name));
    }

    testing::DakotaHome m_dir;
    std::unique_ptr<TfrmMain> m_form;
    QStringList m_messages;
};

TEST_F(DakotaExportWindowTest, UserExportsRunsDakotaWatchesItAndReadsTheProtocolBack)
{
    // The substitute is given a Delay/xfile answer; the watcher below relies on the run lasting
    // long enough to catch its middle state.
    activate({{QStringLiteral("Delay/xfile"), QStringLiteral("700")}});
    twoOrders();
    TfrmMain& f = started();
    // Counts rebuild signals: one after the export, one more after the protocol has been read.
    QSignalSpy rebuilds(&f.Dakota(), &TDakotaMenue::AusgangskorbGeaendert);
    f.ShowTab(QStringLiteral("tsProzess"));

    f.Action(QStringLiteral("actExportToDakota"))->trigger();
    EXPECT_EQ(label("lblProzessProgress"), QStringLiteral("Export zu Dakota beendet. 2 Aufträge exportiert."));
    EXPECT_TRUE(QFileInfo::exists(m_dir.data + QStringLiteral("/10987654/ESOL0002.AUF")));
    EXPECT_EQ(rebuilds.count(), 1);
    EXPECT_TRUE(f.Action(QStringLiteral("actDakotaRun"))->isEnabled());

    // While DAKOTA works: its progress, the actions off, "[AKTIV]".
    QStringList seen;
    bool actionsOff = false;
    bool shot = false;
    QTimer watch;
    // Polls the progress label every 20 ms while DAKOTA runs and records each text that differs
    // from the last. At "Dateien werden verarbeitet..." it checks once that the actions are off,
    // checks the status panel and saves a picture.
    QObject::connect(&watch, &QTimer::timeout, &f, [&] {
        const QString text = label("lblProzessProgress");
        if (seen.isEmpty() || seen.last() != text)
            seen << text;
        if (!shot && text == QLatin1String("Dateien werden verarbeitet...")) {
            shot = true;
            actionsOff = !f.Action(QStringLiteral("actProzessStart"))->isEnabled()
                && !f.Action(QStringLiteral("actDakotaReadprotokoll"))->isEnabled();
            EXPECT_EQ(label("statusPanel3"), QStringLiteral("Dakota [Eingang: 2] [Ausgang: 0] [AKTIV]"));
            save(f.grab().toImage(), QStringLiteral("MainWindow-DakotaFortschritt.png"));
        }
    });
    watch.start(20);
    f.Action(QStringLiteral("actDakotaRun"))->trigger();
    // The trigger returns while DAKOTA is still running, with the run action already switched off.
    EXPECT_FALSE(f.Action(QStringLiteral("actDakotaRun"))->isEnabled());
    // Waits up to 30 seconds for the session to report the run finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Session().DakotaRunPending(); }, 30000));
    // A little more time after the run, for the last updates and timer ticks.
    QTest::qWait(50);
    watch.stop();
    EXPECT_TRUE(shot) << seen.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(actionsOff);
    EXPECT_TRUE(seen.contains(QStringLiteral("Dakota gestartet: 2 Dateien")));
    EXPECT_EQ(label("lblProzessProgress"), QStringLiteral("Dakota: beendet. Ergebnis: Daten verarbeitet."));
    EXPECT_EQ(label("statusPanel3"), QStringLiteral("Dakota [Eingang: 0] [Ausgang: 2] "));
    EXPECT_TRUE(f.Action(QStringLiteral("actProzessStart"))->isEnabled());

    // Nothing is marked sent before the protocol has been read.
    EXPECT_EQ(ids(true), QList<qint64>());
    f.Action(QStringLiteral("actDakotaReadprotokoll"))->trigger();
    EXPECT_EQ(ids(true), (QList<qint64>{1, 2}));
    EXPECT_EQ(ids(false), QList<qint64>());
    EXPECT_EQ(label("lblProzessProgress"), QStringLiteral("Lesen Daktota-Protokoll beendet. 2 Aufträge"));
    EXPECT_EQ(rebuilds.count(), 2);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('|')).toStdString();
    const QStringList log = f.Session().LogLines();
    EXPECT_EQ(log.filter(QStringLiteral("Prozess: Auftrag 1 (ESOL0001) zu Dakota exportiert.")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("Dakota: wird gestartet (Verarbeitung)")).size(), 1);
}

TEST_F(DakotaExportWindowTest, ProcessingRunHandsTheNewOrdersToDakotaUnderTheBusyDialog)
{
    activate({{QStringLiteral("Delay/x"), QStringLiteral("1500")}});
    // With both settings "T", the processing run below also hands the orders to DAKOTA and reads
    // its protocol back.
    setting("DAKOTA_PROC_AUTO", QStringLiteral("T"));
    setting("DAKOTA_PROT_READAUTO", QStringLiteral("T"));
    TfrmMain& f = started();
    f.ShowTab(QStringLiteral("tsProzess"));

    bool busyShown = false;
    QString title, text;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &f, [&] {
        if (busyShown || !f.FormBusy().isVisible())
            return;
        busyShown = true;
        title = f.FormBusy().windowTitle();
        text = f.FormBusy().Text();
        // The window as the user sees it: the busy dialog over its middle.
        QImage shot = f.grab().toImage();
        const QImage busy = f.FormBusy().grab().toImage();
        QPainter painter(&shot);
        // Centres the dialog: for a 800×600 window and a 300×100 dialog, the top-left corner is
        // (250, 250).
        const QRect where((shot.width() - busy.width()) / 2, (shot.height() - busy.height()) / 2, busy.width(), busy.height());
        painter.drawImage(where.topLeft(), busy);
        painter.setPen(Qt::darkGray);
        painter.drawRect(where.adjusted(-1, -1, 0, 0)); // its border, which the offscreen platform does not draw
        painter.end();
        save(shot, QStringLiteral("MainWindow-DakotaBusy.png"));
    });
    watch.start(20);
    // The trigger returns only when the whole run is over; meanwhile the timer catches the busy
    // dialog once.
    f.Action(QStringLiteral("actProzessStart"))->trigger();
    watch.stop();

    EXPECT_TRUE(busyShown);
    EXPECT_EQ(title, QStringLiteral("Verarbeitung"));
    EXPECT_EQ(text, QStringLiteral("Dakota läuft..."));
    EXPECT_FALSE(f.FormBusy().isVisible());
    EXPECT_EQ(m_dir.sim->calls(), (QStringList{QStringLiteral("[-s]"), QStringLiteral("[-x]")}));
    // The run's orders went to DAKOTA and came back sent.
    const QList<qint64> sent = ids(true);
    EXPECT_FALSE(sent.isEmpty());
    EXPECT_EQ(ids(false), QList<qint64>());
    // The data directory is empty again, and the output directory holds two files for each order
    // sent.
    EXPECT_EQ(CountFiles(m_dir.data, true, QStringLiteral("*")), 0);
    EXPECT_EQ(CountFiles(m_dir.out, true, QStringLiteral("*")), 2 * sent.size());
    const QStringList log = f.Session().LogLines();
    // The last log line with this text.
    const auto at = [&](const char* text) {
        for (qsizetype i = log.size() - 1; i >= 0; --i)
            if (log.at(i).mid(9) == QString::fromUtf8(text))
                return i;
        return qsizetype(-1);
    };
    // The order of the steps: export, DAKOTA start, protocol reading, the end of the run.
    EXPECT_LT(at("Prozess: Export zu Dakota starten... "), at("Dakota: wird gestartet (Verarbeitung)"));
    EXPECT_LT(at("Dakota: wird gestartet (Verarbeitung)"), at("Prozess: Lesen Dakota-Protokoll starten... "));
    EXPECT_LT(at("Prozess: Lesen Dakota-Protokoll starten... "), at("Prozess: Fertig,"));
    EXPECT_GE(at("Prozess: Dakota: beendet. Ergebnis: Daten verarbeitet."), 0);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(DakotaExportWindowTest, IncomingBasketFollowsItsDirectoryWhenIdleButNotContentChanges)
{
    TfrmMain& f = started();
    // Waits until the notifier watches the import directory, without its subdirectories.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.EingangNotifier().Watching(); }, 5000));
    EXPECT_FALSE(f.EingangNotifier().WatchSubTree());
    EXPECT_EQ(f.EingangNotifier().Root(), f.Session().Dirs().Import);
    auto* view = f.findChild<TKorbListe*>(QStringLiteral("lvEingangskorb"));
    ASSERT_NE(view, nullptr);
    const QStringList before = view->Captions();
    ASSERT_TRUE(before.contains(QStringLiteral("R2024-0001.xml")));

    // A view that a reread would refresh shows whether one happened.
    view->item(0)->setText(QStringLiteral("veraltet"));
    const QString import = f.Session().Dirs().Import;
    QFile file(import + QStringLiteral("/R2024-0001.xml"));
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Appending changes only the file's content; after half a second the stale caption is still
    // there, so no reread happened.
    file.write("\n");
    file.close();
    QTest::qWait(500);
    EXPECT_EQ(view->item(0)->text(), QStringLiteral("veraltet"));

    // A new file in the directory triggers a reread, which drops the stale caption and adds
    // exactly one entry.
    ASSERT_TRUE(QFile::copy(import + QStringLiteral("/R2024-0001.xml"), import + QStringLiteral("/R2024-0099.xml")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->Captions().contains(QStringLiteral("R2024-0099.xml")); }, 5000));
    EXPECT_FALSE(view->Captions().contains(QStringLiteral("veraltet")));
    EXPECT_EQ(view->Captions().size(), before.size() + 1);

    // While a long operation runs, the reread waits for its end.
    f.BeginBusy();
    QFile::remove(import + QStringLiteral("/R2024-0099.xml"));
    QTest::qWait(500);
    EXPECT_TRUE(view->Captions().contains(QStringLiteral("R2024-0099.xml")));
    f.EndBusy();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->Captions().contains(QStringLiteral("R2024-0099.xml")); }, 5000));
}

} // namespace
} // namespace norvex
