#pragma once

#include <QMainWindow>
#include <QMessageBox>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QTabWidget;

namespace norvex {

class TProgramSession;
class TSecretStore;
class TSettingsTab;
class TformModal;

// The main window: the tabs, the load panel, the log and the progress
// displays; start-up and shutdown of the program's data run through
// TProgramSession, the processing run through TProzessLauf.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    // Posted to the window itself: start-up on the first show, shutdown on
    // "Beenden", on a close request and after a run with "Programm beenden".
    static constexpr int WM_STARTUP = 1025;
    static constexpr int WM_SHUTDOWN = 1026;

    enum class TViewMode { Normal, Busy, Splash };

    // How the window shows a message box (icon, caption, text). Replaceable,
    // so that nothing waits for a click where nobody can click.
    using MessageHandler = std::function<void(QMessageBox::Icon, const QString& caption, const QString& text)>;

    TfrmMain(const QString& programDir, std::unique_ptr<TSecretStore> secrets, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // "HH:NN:SS" + blank + text into the log view (and the session's log).
    void Log(const QString& text);
    void ProzessProgress(qint64 position, qint64 total, bool log, const QString& text);
    void ProzessProgressCount(qint64 position, qint64 total, bool connected, const QString& text);
    void LoadProgress(qint64 position, qint64 total, bool log, const QString& text);
    // Logs "Init " + text and shows the text on the load panel.
    void InitStep(int step, const QString& text);
    void EnableActions(bool enable);
    void SetViewMode(TViewMode mode);
    TViewMode ViewMode() const { return m_viewMode; }

    void SaveStores();
    void SaveLogFile();
    void WriteDtaRefLog(const QString& directory, const QString& kind);

    void SetMessageHandler(MessageHandler handler) { m_message = std::move(handler); }
    TSettingsTab& SettingsTab() { return *m_settingsTab; }
    TformModal& FormModal() { return *m_formModal; }

    TProgramSession& Session() { return *m_session; }
    // The window's actions, in the order of the action list.
    const QList<QAction*>& Actions() const { return m_actions; }
    bool Closing() const { return m_closing; }
    bool CanClose() const { return m_canClose; }

public Q_SLOTS:
    void actProzessStartExecute();
    void actBeendenExecute();
    void actHelpExecute();
    void actAboutExecute();
    void actEinstellungenSaveExecute();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TProzessHostImpl;

    void createActions();
    void createMenus();
    void createPages();
    QWidget* createProzessPage();
    void createLoadPanel(QWidget* central);
    void createStatusBar();

    QAction* addAction(const QString& name, const QString& caption, const QString& category,
                       const QKeySequence& key = {});
    void postMessage(int message);
    void FormStartup();
    void FormShutdown();
    void pcMainChange();
    void centreLoadPanel();
    void stepVisual(const QString& text);
    void showMessage(QMessageBox::Icon icon, const QString& caption, const QString& text);
    bool dakotaActive() const;
    void connectDtaRefRow();
    void bindSettingsTab();

    std::unique_ptr<TProgramSession> m_session;
    MessageHandler m_message;
    QList<QAction*> m_actions;

    QTabWidget* pcMain = nullptr;
    QWidget* tsProzess = nullptr;
    QWidget* tsAusgangskorb = nullptr;
    QWidget* ausgangskorb = nullptr;
    QPlainTextEdit* memoLog = nullptr;
    QFrame* pnlLoad = nullptr;
    QProgressBar* pbMain = nullptr;
    QLabel* lblProgress = nullptr;
    QProgressBar* pbProzess = nullptr;
    QLabel* lblProzessProgress = nullptr;
    QCheckBox* cbShutdownAutomatically = nullptr;
    QLabel* m_panels[4] = {};
    QAction* actProzessStart = nullptr;
    TSettingsTab* m_settingsTab = nullptr;
    TformModal* m_formModal = nullptr; // the information window

    TViewMode m_viewMode = TViewMode::Normal;
    bool m_startupPosted = false;
    bool m_closing = false;  // FClosing
    bool m_canClose = false; // FCanClose
    bool m_hourglass = false;
};

} // namespace norvex
