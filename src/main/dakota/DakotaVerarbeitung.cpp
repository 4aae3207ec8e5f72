/*
 * Implements the DAKOTA steps on top of the program session and reports everything through a
 * TDakotaHost. Before each store operation, configureStore copies the DAKOTA directories from the
 * current settings into the order store. For the length of one function, StoreProgressToHost sends
 * the store's progress notices to the host. eachUnsent walks the orders that have no sent mark,
 * for both the protocol reading and the copies. The threaded runs disable the host's actions and
 * install the start, start-error and end handlers; runEnded enables the actions again, saves the
 * stores after a started run and ends the host's wait. TDakotaKonsole serves batch use: it writes
 * to the session log, always answers No and waits for a run with a polled event loop.
 */
#include "main/dakota/DakotaVerarbeitung.h"

#include "core/Error.h"
#include "core/Notification.h"
#include "core/Table.h"
#include "core/Text.h"
#include "main/session/ProgramSession.h"
#include "main/session/Settings.h"
#include "store/AuftragColumns.h"
#include "store/AuftragStore.h"
#include "store/DmDakota.h"
#include "transfer/DakotaControl.h"
#include "transfer/ExtProcess.h"
#include "transfer/ShellChangeNotifier.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

namespace norvex {

namespace {

// Days of protocol rows kept by "Protokoll kürzen"; DAKOTA_PROT_DAYS is for
// reading the XML protocol only.
constexpr int kKuerzenTage = 200;
// The pause after switching the certificate before DAKOTA is started again.
constexpr int kZertifikatPauseMs = 500;

// The pattern counted below the data directory by DakotaRun's change handler to work out how many
// files are still waiting.
const QString kAuf = QStringLiteral("*.AUF");

// For the time of one DAKOTA function: the order store's progress notices go
// to the host, every other notice to the store's own receiver.
class StoreProgressToHost {
public:
    // The store's current receiver is saved here so the destructor can put it back.
    StoreProgressToHost(TAuftragSTore& store, TDakotaHost& host)
        : m_store(store)
        , m_previous(store.Callback())
    {
        // The lambda captures its own copy of the previous receiver and a reference to the host,
        // not this guard.
        NotifyCallback previous = m_previous;
        m_store.SetCallback([&host, previous](const void* sender, const QString& action, qint64 number,
                                               const QString& text) {
            // Both progress kinds reach the host, but only notify::Progress is logged (log is
            // true). `number` goes through notify::progressPosition and notify::progressTotal to
            // get the position and total.
            if (action == notify::Progress || action == notify::ProgressNoLog)
                host.ProzessProgress(notify::progressPosition(number), notify::progressTotal(number),
                                     action == notify::Progress, text);
            else if (previous)
                previous(sender, action, number, text);
        });
    }
    // This also runs when an exception leaves the guarded function, so the store always gets its
    // own receiver back.
    ~StoreProgressToHost() { m_store.SetCallback(m_previous); }
    StoreProgressToHost(const StoreProgressToHost&) = delete;
    StoreProgressToHost& operator=(const StoreProgressToHost&) = delete;

private:
    TAuftragSTore& m_store;
    NotifyCallback m_previous;
};

// Protocol rows reach DAKOTA's database through a data source name too; only
// a file (an XML protocol, an Access database) can be missing as a file.
bool protokollIstDatei(const QString& entry)
{
    // The check is a case-insensitive substring test, so "C:\prot\dakota.xml" and "PROT.MDB" both
    // count as files. An entry without either string is treated as a data source name and is never
    // checked for existence.
    const QString upper = entry.toUpper();
    return upper.contains(QLatin1String("XML")) || upper.contains(QLatin1String("MDB"));
}

} // namespace

TDakotaVerarbeitung::TDakotaVerarbeitung(TProgramSession& session, TDakotaHost& host)
    : m_session(session)
    , m_host(host)
{
}

TDakotaVerarbeitung::~TDakotaVerarbeitung()
{
    // A run still attached must not call handlers that are gone.
    TDakotaControl& dakota = m_session.Dakota();
    // The handlers set by setCallbacks capture this, so empty ones replace them, and the runner's
    // callbacks are dropped as well.
    dakota.SetDakotaCallbacks({}, {}, {}, {});
    if (TExtProcess* runner = dakota.DakotaRunner())
        runner->DropCallbacks();
}

void TDakotaVerarbeitung::progress(qint64 position, qint64 total, bool log, const QString& text)
{
    m_host.ProzessProgress(position, total, log, text);
}

// The store keeps the directories of the start-up; the settings may have
// changed them since.
void TDakotaVerarbeitung::configureStore()
{
    TAuftragSTore& orders = m_session.Orders();
    const TSettings& s = m_session.Settings();
    // Import, archive and email directories stay as the store has them; only the DAKOTA data and
    // export directories come from the settings.
    orders.Configure(orders.ImportDir(), orders.ArchiveDir(), orders.EmailDir(), s.DAKOTA_DATADIR, s.DAKOTA_EXPDIR);
    orders.SetCopyDir(s.DAKOTA_COPYDIR);
}

void TDakotaVerarbeitung::eachUnsent(const QString& verb, const std::function<void(Table&)>& each)
{
    Table& t = m_session.Orders().Auftraege();
    const int rows = t.rowCount();
    for (int i = 0; i < rows; ++i) {
        // Making row i current lets `each` and the store's methods work on that order. Rows that
        // already carry a sent mark are skipped.
        t.setRecNo(i);
        if (!TAuftragSTore::IsMarkEmpty(t.current(), auftragspalte::A_VERSANDT))
            continue;
        // The number is appended straight after the verb. For example, index 4 of 10 rows gives
        // position 5 of 10 and the text "prüfe 5" followed by the transfer name.
        progress(i + 1, rows, false, verb + QString::number(i + 1) + t.text(auftragspalte::A_TRANSFER));
        each(t);
    }
}

// ---------------------------------------------------------------- export

int TDakotaVerarbeitung::ExportToDakota()
{
    TAuftragSTore& orders = m_session.Orders();
    const TSettings& s = m_session.Settings();
    configureStore();
    int exported = 0;
    m_host.EnableActions(false);
    // The guard runs on every exit, including the early returns and exceptions, so the actions
    // come back and the last line reports `exported` (0 on an early return).
    const auto done = qScopeGuard([&] {
        progress(3, 3, true,
                 text::format(QStringLiteral("Export zu Dakota beendet. %d Aufträge exportiert."), {exported}));
        m_host.EnableActions(true);
        m_host.UpdateDakotaStatus();
        m_host.ReadAusgangskorb();
    });
    // This is declared after `done`, so the store's own receiver is restored before `done` runs.
    const StoreProgressToHost toHost(orders, m_host);

    // Without a data directory every order would fail on its own; say why once.
    const QString dataDir = s.DAKOTA_DATADIR.trimmed();
    // mkpath also succeeds when the directory already exists, so this one test both creates the
    // directory and checks it.
    if (dataDir.isEmpty() || !QDir().mkpath(dataDir)) {
        // Clearing FExportIK keeps DakotaRun from switching to the certificate of an earlier
        // export.
        FExportIK.clear();
        progress(1, 1, true,
                 text::format(QStringLiteral("Export zu Dakota: Datenverzeichnis [%s] kann nicht angelegt werden."),
                              {dataDir}));
        return 0;
    }

    if (s.DAKOTA_MULTIK) {
        progress(1, 1, true, QStringLiteral("Ermittle AbsIKs starten ... "));
        QStringList iks;
        orders.GetPendingSenderIKs(iks);
        progress(1, 2, true, text::format(QStringLiteral("Ermittle AbsIKs: %s"), {iks.join(QLatin1Char(','))}));
        if (iks.isEmpty()) {
            // With no IK pending, nothing is exported, and a later DakotaRun keeps the active
            // certificate.
            FExportIK.clear();
            return 0;
        }
        // Only the orders of the first IK in the list are exported in this call; DakotaRun sets
        // this IK as the active certificate.
        FExportIK = iks.first();
        progress(1, 3, true, text::format(QStringLiteral("Export zu Dakota [IK=%s] starten... "), {FExportIK}));
        exported = orders.ExportPendingForIK(FExportIK);
    } else {
        FExportIK.clear();
        progress(1, 3, true, QStringLiteral("Export zu Dakota starten... "));
        exported = orders.ExportPending();
    }
    progress(2, 3, true, QStringLiteral("Export zu Dakota beendet."));
    return exported;
}

// ---------------------------------------------------------------- threaded runs

void TDakotaVerarbeitung::setCallbacks()
{
    // The arguments are, in order: the start-error handler, the end handler, an empty third
    // handler and the started handler.
    m_session.Dakota().SetDakotaCallbacks([this] { DakotaStartError(); }, [this] { DakotaEnded(); }, {},
                                          [this] { DakotaStarted(); });
}

template <typename Work>
void TDakotaVerarbeitung::threaded(const QString& logText, Work work)
{
    m_host.Log(logText);
    // The actions stay disabled until runEnded; only an exception thrown here enables them again
    // at once.
    m_host.EnableActions(false);
    try {
        setCallbacks();
        work(m_session.Dakota());
    } catch (...) {
        // No handler will come to enable them.
        m_host.EnableActions(true);
        throw;
    }
}

void TDakotaVerarbeitung::DakotaRun()
{
    m_host.EnableActions(false);
    try {
        const QString dataDir = m_session.Settings().DAKOTA_DATADIR;
        // The notifier is created once and reused; its root is set again on every run so that a
        // changed DAKOTA_DATADIR is the one watched.
        if (!m_notifier)
            m_notifier = std::make_unique<TShellChangeNotifier>();
        m_notifier->SetRoot(dataDir);
        m_notifier->SetWatchSubTree(true);
        // dataDir is captured by value. For example, with 12 files before the run and 9 left, the
        // line shows 3 of 12.
        m_notifier->SetOnChange([this, dataDir] {
            const int left = CountFiles(dataDir, true, kAuf);
            progress(FFilesBefore - left, FFilesBefore, false, QStringLiteral("Dateien werden verarbeitet..."));
        });
        // The handlers must be in place before DakotaProcess starts the run.
        setCallbacks();
        m_host.Log(QStringLiteral("Dakota: wird gestartet (Verarbeitung)"));

        TDakotaControl& dakota = m_session.Dakota();
        if (m_session.Settings().DAKOTA_MULTIK) {
            if (!FExportIK.isEmpty()) {
                progress(1, 5, false, text::format(QStringLiteral("Aktives Zertifikat setzen: %s ... "), {FExportIK}));
                QString result;
                dakota.DakotaSetCertificate(result, FExportIK);
                // This blocks the calling thread for kZertifikatPauseMs before DAKOTA is started.
                QThread::msleep(kZertifikatPauseMs);
                progress(2, 5, false, text::format(QStringLiteral("Aktives Zertifikat gesetzt: %s"), {FExportIK}));
                m_host.Log(text::format(QStringLiteral("Dakota: Aktives Zertifikat gesetzt auf %s %s "), {FExportIK, result}));
            } else {
                m_host.Log(QStringLiteral("Dakota: Aktives Zertifikat bleibt."));
            }
        }
        progress(3, 5, false, QStringLiteral("Dakota wird gestartet..."));
        QString text;
        // FFilesBefore is handed to DakotaProcess here, before the change handler uses it as the
        // total.
        dakota.DakotaProcess(text, FFilesBefore);
        progress(4, 5, true, text::format(QStringLiteral("Dakota gestartet: %d Dateien"), {FFilesBefore}));
    } catch (...) {
        // After a synchronous failure no handler will come, so the actions are enabled here before
        // the error is passed on.
        m_host.EnableActions(true);
        throw;
    }
}

void TDakotaVerarbeitung::DakotaStart()
{
    threaded(QStringLiteral("Dakota: wird gestartet (Programm)"), [](TDakotaControl& dakota) {
        QString text;
        dakota.DakotaStartProgram(text);
    });
}

void TDakotaVerarbeitung::DakotaProtokoll()
{
    threaded(QStringLiteral("Dakota: wird gestartet (Protokoll) ..."), [](TDakotaControl& dakota) {
        QString text;
        dakota.DakotaProtocol(text);
    });
}

void TDakotaVerarbeitung::DakotaStarted()
{
    m_host.Log(QStringLiteral("Dakota: gestartet."));
    // Running is set here and cleared in runEnded; UpdateDakotaStatus shows the new state.
    m_session.Dakota().DakotaLauf.Running = true;
    m_host.UpdateDakotaStatus();
}

void TDakotaVerarbeitung::DakotaStartError()
{
    runEnded(false);
}

void TDakotaVerarbeitung::DakotaEnded()
{
    runEnded(true);
}

// The end of a threaded run, or its start failing: the actions back, the
// state and DAKOTA's answer shown, the stores saved after a run, the busy
// dialog closed.
void TDakotaVerarbeitung::runEnded(bool started)
{
    TDakotaControl& dakota = m_session.Dakota();
    m_host.EnableActions(true);
    dakota.DakotaLauf.Running = false;
    m_host.UpdateDakotaStatus();
    QString text;
    // A code of 0 gives a message without a number; for example, code 3 gives "Ergebnis: <text>
    // (3)".
    const int code = dakota.DakotaResult(text);
    if (!started) {
        progress(10, 10, true, text::format(QStringLiteral("Dakota: Fehler beim Starten %s (%d)"), {text, code}));
    } else {
        progress(10, 10, true,
                 code != 0 ? text::format(QStringLiteral("Dakota: beendet. Ergebnis: %s (%d)"), {text, code})
                           : text::format(QStringLiteral("Dakota: beendet. Ergebnis: %s"), {text}));
        // A failed save must not keep the busy dialog open: the run is over.
        try {
            // The stores are saved only when the run actually started, not after a start error.
            m_host.SaveStores();
        } catch (const Error& e) {
            m_host.Log(e.message());
        }
    }
    dakota.ForgetDakotaProcess();
    // CloseBusy comes last, so a WarteAufDakota waiting on this run returns only after the state
    // and the stores are up to date.
    m_host.CloseBusy();
}

// ---------------------------------------------------------------- protocol

int TDakotaVerarbeitung::DakotaReadprotokoll()
{
    TAuftragSTore& orders = m_session.Orders();
    configureStore();
    TdmDakota& dm = m_session.DmDakota();
    const StoreProgressToHost toHost(orders, m_host);
    int markedTotal = 0;
    try {
        // The entries are read one after another into the same `markedTotal`.
        for (const QString& entry : DakotaProtokollQuellen(m_session.Settings().DAKOTA_PROTFILE))
            leseProtokoll(dm, entry, markedTotal);
    } catch (...) {
        // The marks made before the failure are kept all the same.
        if (markedTotal > 0) {
            try {
                // A failed save is only logged, so the original exception is the one rethrown.
                m_host.SaveStores();
            } catch (const Error& e) {
                m_host.Log(e.message());
            }
        }
        m_host.ReadAusgangskorb();
        throw;
    }
    // The sent marks are what keeps an order from being handed to DAKOTA a
    // second time: they are written at once.
    if (markedTotal > 0)
        m_host.SaveStores();
    m_host.ReadAusgangskorb();
    return markedTotal;
}

void TDakotaVerarbeitung::leseProtokoll(TdmDakota& dm, const QString& entry, int& markedTotal)
{
    QString error;
    // An entry that cannot be opened is shown and skipped, leaving `markedTotal` unchanged; the
    // next entry is still read.
    if (!dm.Open(entry, DakotaProtokollArt(entry), error)) {
        m_host.Fehler(QStringLiteral("Kein Zugriff auf Dakota-Protokoll. ") + error);
        return;
    }
    int marked = 0;
    m_host.EnableActions(false);
    // The guard closes the protocol and enables the actions again on every exit, including a throw
    // from MarkSentFromProtocol.
    const auto done = qScopeGuard([&] {
        dm.Close();
        progress(3, 3, true, text::format(QStringLiteral("Lesen Daktota-Protokoll beendet. %d Aufträge"), {marked}));
        m_host.EnableActions(true);
        m_host.UpdateDakotaStatus();
    });
    progress(1, 3, true, QStringLiteral("Lesen Dakota-Protokoll starten... "));
    TAuftragSTore& orders = m_session.Orders();
    // eachUnsent checks the sent mark row by row, so an order marked by an earlier entry is
    // skipped by later entries and counted only once.
    eachUnsent(QStringLiteral("prüfe "), [&](Table&) {
        if (!MarkSentFromProtocol(dm, orders))
            return;
        ++marked;
        ++markedTotal;
        // Each order marked sent is also copied into the copy directory.
        orders.CopyToCopyDir();
    });
    progress(2, 3, true, QStringLiteral("Lesen Dakota-Protokoll beendet"));
}

int TDakotaVerarbeitung::DakotaProkollkuerzen(DateTimeValue now)
{
    // On No, the function returns 0 before anything is disabled. TDakotaKonsole always answers No,
    // so in batch use this always returns 0.
    if (!m_host.FrageJaNein(text::format(QStringLiteral("Protokolleinträge älter als %d Tage löschen?"), {kKuerzenTage})))
        return 0;
    m_host.EnableActions(false);
    m_host.Sanduhr(true);
    const auto done = qScopeGuard([&] {
        m_host.EnableActions(true);
        m_host.Sanduhr(false);
    });
    const QString setting = m_session.Settings().DAKOTA_PROTFILE;
    // A file-like entry that does not exist is rejected here; a data source name goes on to Open.
    if (setting.trimmed().isEmpty() || (protokollIstDatei(setting) && !QFileInfo::exists(setting))) {
        m_host.Fehler(text::format(QStringLiteral("Protokolldatei [%s] nicht gefunden."), {setting}));
        return 0;
    }
    TdmDakota& dm = m_session.DmDakota();
    const int kind = DakotaProtokollArt(setting);
    QString error;
    if (!dm.Open(setting, kind, error)) {
        m_host.Sanduhr(false);
        m_host.Fehler(QStringLiteral("Kein Zugriff auf Dakota-Protokoll. ") + error);
        return 0;
    }
    // This is declared only after Open succeeded, so a failed Open is never closed.
    const auto close = qScopeGuard([&] { dm.Close(); });
    // Only kind 1 is trimmed; any other kind throws, and `close` and `done` still run.
    if (kind != 1)
        throw Error(QStringLiteral("Nicht verfügbar."));
    // Each count the callback reports is shown in the status panel.
    return KuerzeProtokoll(dm, now, kKuerzenTage, [this](int deleted) { m_host.StatusPanel(QString::number(deleted)); });
}

// ---------------------------------------------------------------- copies

int TDakotaVerarbeitung::DakotaExpNutzfiles()
{
    TAuftragSTore& orders = m_session.Orders();
    configureStore();
    int count = 0;
    m_host.EnableActions(false);
    const auto done = qScopeGuard([&] {
        progress(3, 3, true, text::format(QStringLiteral("Kopieren beendet. %d Aufträge"), {count}));
        m_host.EnableActions(true);
    });
    const StoreProgressToHost toHost(orders, m_host);
    progress(1, 3, true, QStringLiteral("Kopiere Dateien starten... "));
    eachUnsent(QStringLiteral("kopiere "), [&](Table&) {
        orders.CopyToCopyDir();
        ++count; // tried, whether the copy worked or not
    });
    progress(2, 3, true, QStringLiteral("Kopieren beendet"));
    return count;
}

void TDakotaVerarbeitung::ExportNutzFile(std::optional<qint64> id)
{
    TAuftragSTore& orders = m_session.Orders();
    configureStore();
    // The check comes after configureStore, so it tests the current DAKOTA_COPYDIR setting.
    if (orders.CopyDir().trimmed().isEmpty()) {
        m_host.Information(QStringLiteral("Export nicht konfiguiert."));
        return;
    }
    const StoreProgressToHost toHost(orders, m_host);
    // With an id, the order must be found by LocateID; without one, the store's current row must
    // be valid. CopyToCopyDir runs only when `located` is true.
    const bool located = id ? orders.LocateID(*id) : orders.Auftraege().current().isValid();
    if (located && orders.CopyToCopyDir())
        m_host.Information(QStringLiteral("Export durchgeführt."));
    else
        m_host.Fehler(QStringLiteral("Export nicht durchgeführt."));
}

// ---------------------------------------------------------------- the processing run's steps

void TDakotaVerarbeitung::AutomatischeSchritte()
{
    const TSettings& s = m_session.Settings();
    ExportToDakota();
    // An exception from any step leaves the steps after it undone and reaches the caller.
    DakotaRun();
    // The protocol is read only after this wait, so it covers the run that just ended.
    m_host.WarteAufDakota(QStringLiteral("Verarbeitung"), QStringLiteral("Dakota läuft..."));
    if (s.DAKOTA_PROT_READAUTO)
        DakotaReadprotokoll();
    if (s.DAKOTA_PROT_AUTO) {
        DakotaProtokoll();
        m_host.WarteAufDakota(QStringLiteral("Protokoll"), QStringLiteral("Dakota-Protokoll wird angezeigt..."));
    }
}

// ---------------------------------------------------------------- without a window

TDakotaKonsole::TDakotaKonsole(TProgramSession& session)
    : m_session(session)
{
}

void TDakotaKonsole::ProzessProgress(qint64 position, qint64 total, bool log, const QString& text)
{
    (void)position, (void)total;
    // Position and total are dropped; only lines meant for the log are kept.
    if (log)
        m_session.Log(QStringLiteral("Prozess: ") + text);
}

void TDakotaKonsole::Log(const QString& text)
{
    m_session.Log(text);
}

void TDakotaKonsole::SaveStores()
{
    m_session.SaveStores();
}

void TDakotaKonsole::Fehler(const QString& text)
{
    m_session.Log(text, TProgramSession::LogLevel::Error);
}

void TDakotaKonsole::Information(const QString& text)
{
    m_session.Log(text);
}

bool TDakotaKonsole::FrageJaNein(const QString& text)
{
    m_session.Log(text + QStringLiteral(" Nein"));
    return false;
}

void TDakotaKonsole::WarteAufDakota(const QString& caption, const QString& text)
{
    (void)caption, (void)text;
    // Without a pending run no handler would ever quit the loop, so it returns at once.
    if (!m_session.DakotaRunPending())
        return;
    QEventLoop wait;
    // A run whose worker ended without a handler (it cannot be told) ends
    // the wait as well.
    QTimer check;
    // Polling every 200 ms ends the wait even when no handler calls CloseBusy.
    QObject::connect(&check, &QTimer::timeout, &wait, [this, &wait] {
        if (!m_session.DakotaRunPending())
            wait.quit();
    });
    check.start(200);
    // m_wait points to the stack loop only while exec runs, so CloseBusy can quit it; outside a
    // wait it is null and CloseBusy does nothing.
    m_wait = &wait;
    wait.exec();
    m_wait = nullptr;
}

void TDakotaKonsole::CloseBusy()
{
    if (m_wait)
        m_wait->quit();
}

} // namespace norvex
