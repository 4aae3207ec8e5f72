#pragma once

#include "core/Dates.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QEventLoop;

namespace norvex {

class TProgramSession;
class TShellChangeNotifier;
class TdmDakota;
class Table;

// What the DAKOTA functions ask of the window (or of the command line).
class TDakotaHost {
public:
    virtual ~TDakotaHost() = default;

    // The progress line; with `log` also the log line "Prozess: " + text.
    virtual void ProzessProgress(qint64 position, qint64 total, bool log, const QString& text) = 0;
    virtual void Log(const QString& text) = 0;
    // The window's actions (the DAKOTA ones only with DAKOTA activated).
    virtual void EnableActions(bool enable) { (void)enable; }
    virtual void UpdateDakotaStatus() {}
    // The outgoing basket rebuilt from the order store.
    virtual void ReadAusgangskorb() {}
    // The three stores written (the end of every DAKOTA run); throws
    // norvex::Error.
    virtual void SaveStores() = 0;
    // The error box with a single Yes button, and the information box.
    virtual void Fehler(const QString& text) = 0;
    virtual void Information(const QString& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool FrageJaNein(const QString& text) = 0;
    // The hourglass on the main window.
    virtual void Sanduhr(bool on) { (void)on; }
    // The third panel of the status bar.
    virtual void StatusPanel(const QString& text) { (void)text; }
    // Waits until the attached DAKOTA run has ended: the window shows its
    // busy dialog with `caption` and `text`; returns at once when no run is
    // pending (any more).
    virtual void WarteAufDakota(const QString& caption, const QString& text) = 0;
    // Ends that wait (the end and start-error handlers call it).
    virtual void CloseBusy() {}
};

// Hands orders to DAKOTA and reads back what it did: the export of the
// pending orders into DAKOTA's data directory (all, or with "Mult IK" those
// of the lowest sender IK), DAKOTA's threaded runs with their handlers and
// the progress of the data directory, the reading of DAKOTA's protocol that
// marks orders sent, its trimming, the copies into DAKOTA_COPYDIR, and the
// processing run's automatic DAKOTA steps. GUI-free; the window and
// norvex-batch drive it. Lives on the main thread; the handlers of a run it
// started refer to it, so it must outlive the run or be destroyed first
// (its destructor drops them).
//
// Every store operation it runs reports its progress notices to the host,
// not to the store's own receiver; the other notices ("emailversandt") go on
// to that receiver.
class TDakotaVerarbeitung {
public:
    TDakotaVerarbeitung(TProgramSession& session, TDakotaHost& host);
    ~TDakotaVerarbeitung();
    TDakotaVerarbeitung(const TDakotaVerarbeitung&) = delete;
    TDakotaVerarbeitung& operator=(const TDakotaVerarbeitung&) = delete;

    // "Daten zu Dakota exportieren": the number of orders exported.
    int ExportToDakota();
    // "Dakotaverarbeitung starten": the certificate switch with "Mult IK",
    // then DAKOTA "-x" threaded. The actions stay disabled until its end or
    // start-error handler. Throws norvex::Error when a synchronous step
    // fails (the actions are enabled again then).
    void DakotaRun();
    // "Dakota starten" and "Dakota Protokoll": DAKOTA threaded, without
    // switch and with "-k".
    void DakotaStart();
    void DakotaProtokoll();
    // "Dakota-Ergebnis lesen": every entry of DAKOTA_PROTFILE on its own; an
    // entry that cannot be opened is shown and skipped. The number of
    // orders marked sent. A lookup that fails throws norvex::Error (the
    // entries after it are not read).
    int DakotaReadprotokoll();
    // "Protokoll kürzen" (200 days) at `now`: the number of rows deleted;
    // 0 when the user said No or the protocol cannot be reached (shown).
    // Throws norvex::Error "Nicht verfügbar." for an XML protocol.
    int DakotaProkollkuerzen(DateTimeValue now);
    // "Export...": every unsent order's data file into DAKOTA_COPYDIR; the
    // number of orders tried.
    int DakotaExpNutzfiles();
    // "Exportieren...": the order with this id (none: the order store's
    // current row) into DAKOTA_COPYDIR, with its message.
    void ExportNutzFile(std::optional<qint64> id);
    // The processing run's automatic DAKOTA steps: export, the run with the
    // wait for its end, and as the settings ask the reading of the protocol
    // and DAKOTA's protocol display with the wait for its end.
    void AutomatischeSchritte();

    // The handlers of a threaded DAKOTA run.
    void DakotaStarted();
    void DakotaStartError();
    void DakotaEnded();

    // FExportIK: the sender IK of the last export with "Mult IK".
    const QString& ExportIK() const { return FExportIK; }
    // FFilesBefore: "*.AUF" below the data directory before the last run.
    int FilesBefore() const { return FFilesBefore; }
    // The data-directory watcher, created by the first DakotaRun.
    TShellChangeNotifier* DatenNotifier() const { return m_notifier.get(); }

private:
    void progress(qint64 position, qint64 total, bool log, const QString& text);
    void setCallbacks();
    void runEnded(bool started);
    // `each` on every order without a sent mark, as the current row, after
    // the progress line (without log) `verb` + record number + transfer name.
    void eachUnsent(const QString& verb, const std::function<void(Table&)>& each);
    void configureStore();
    // One protocol source; every order it marks sent is counted into
    // `markedTotal` at once.
    void leseProtokoll(TdmDakota& dm, const QString& entry, int& markedTotal);
    template <typename Work>
    void threaded(const QString& logText, Work work);

    TProgramSession& m_session;
    TDakotaHost& m_host;
    QString FExportIK;
    int FFilesBefore = 0;
    std::unique_ptr<TShellChangeNotifier> m_notifier;
};

// The DAKOTA functions without a window (norvex-batch): messages and the
// logged progress go to the session's log, questions are answered No, and
// the wait for DAKOTA runs an event loop until the run's end or start-error
// handler (or until no run is pending any more).
class TDakotaKonsole : public TDakotaHost {
public:
    explicit TDakotaKonsole(TProgramSession& session);

    void ProzessProgress(qint64 position, qint64 total, bool log, const QString& text) override;
    void Log(const QString& text) override;
    void SaveStores() override;
    void Fehler(const QString& text) override;
    void Information(const QString& text) override;
    bool FrageJaNein(const QString& text) override;
    void WarteAufDakota(const QString& caption, const QString& text) override;
    void CloseBusy() override;

private:
    TProgramSession& m_session;
    QEventLoop* m_wait = nullptr;
};

} // namespace norvex
