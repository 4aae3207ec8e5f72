#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QWidget>

class QAction;

namespace norvex {

class TProgramSession;
class TStoreEvents;
class TdmVerwaltung;

// What the window shows: its pages, the busy look of a long operation
// (pages hidden, the load panel's progress), or the start-up splash.
enum class TViewMode { Normal, Busy, Splash };

// What a tab's page may ask of the main window: messages, the log, the
// progress line, switching tabs, the window's actions, and the busy state of
// long operations. Pages know the window only through this.
class TFrameHost {
public:
    virtual ~TFrameHost() = default;

    virtual void ShowMessage(QMessageBox::Icon icon, const QString& caption, const QString& text) = 0;
    // "HH:NN:SS" + blank + text into the log.
    virtual void Log(const QString& text) = 0;
    // The progress line of the processing tab and the status bar; logged as
    // "Prozess: " + text when `log` is set.
    virtual void ProzessProgress(qint64 position, qint64 total, bool log, const QString& text) = 0;
    // Makes the tab with this object name current and runs the window's
    // tab-change handling.
    virtual void ShowTab(const QString& tabName) = 0;
    // The action of the window's action list with this object name; throws
    // norvex::Error when there is none.
    virtual QAction* Action(const QString& name) const = 0;
    // Enables or disables every action (the DAKOTA ones only with DAKOTA
    // activated); while the window is busy the actions stay disabled.
    virtual void EnableActions(bool enable) = 0;
    // Refreshes the DAKOTA state in the status bar.
    virtual void UpdateDakotaStatus() {}
    // Rebuilds the outgoing basket view from the order store.
    virtual void ReadAusgangskorb() {}
    // The processing run's automatic DAKOTA steps (export, run, protocol).
    virtual void RunDakotaSteps() {}

    // Long operations (the processing run, later DAKOTA, backup, import) run
    // between BeginBusy and EndBusy: every action is disabled, the pages are
    // read-only and a close request waits until the last EndBusy.
    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
    virtual bool Busy() const = 0;
    // Asks for the orderly shutdown (held while busy).
    virtual void RequestShutdown() = 0;

    virtual TProgramSession& Session() = 0;
    // The stores' notices as signals.
    virtual TStoreEvents& StoreEvents() = 0;
    // The master data of invoice entry; its tables are read on first use.
    virtual TdmVerwaltung& Verwaltung() = 0;
    // Saves the three stores.
    virtual void SaveStores() = 0;

    // The window itself: parent of dialogs, owner of the cursor and the
    // title, the screen it is on.
    virtual QWidget* Window() = 0;
    // The window's actions, in the order of the action list.
    virtual const QList<QAction*>& Actions() const = 0;
    // The progress line of the load panel (shown in the busy view mode).
    virtual void LoadProgress(qint64 position, qint64 total, bool log, const QString& text) = 0;
    virtual void SetViewMode(TViewMode mode) = 0;
    // The status bar's panel of the DAKOTA state.
    virtual void SetDakotaStatusText(const QString& text) = 0;
    // Shows the busy window modally while an attached DAKOTA run works and
    // returns its result (see TfrmMain::ShowBusy); ends its showing.
    virtual int ShowBusy(const QString& caption, const QString& text) = 0;
    virtual void CloseBusy() = 0;
};

// Busy from construction to destruction, also when an exception leaves.
class TBusyGuard {
public:
    explicit TBusyGuard(TFrameHost& host)
        : m_host(host)
    {
        m_host.BeginBusy();
    }
    ~TBusyGuard() { m_host.EndBusy(); }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

private:
    TFrameHost& m_host;
};

// A tab's page. The window tells every page when the start-up has loaded
// the program's data and when a long operation makes the pages read-only.
class TPage : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // After a complete start-up: the session's data are loaded.
    virtual void Started() {}
    // While `busy`, nothing on the page may change the stores or the
    // program directory.
    virtual void SetBusy(bool busy) { (void)busy; }
};

} // namespace norvex
