#pragma once

#include "main/common/ui/FrameHost.h"

#include <QMainWindow>
#include <QMessageBox>

#include <functional>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QProgressBar;
class QTabWidget;

namespace norvex {

class TAusgangskorbPage;
class TArchivAuftraegePage;
class TArchivRechnungPage;
class TDakotaMenue;
class TEingabePage;
class TEingangskorbPage;
class TEingangskorbWaechter;
class TKoerbe;
class TLogPage;
class TPopupX;
class TRechnungEditor;
class TRechnungEditorFenster;
class TProgramSession;
class TProzessPage;
class TSecretStore;
class TSettingsTab;
class TShellChangeNotifier;
class TStoreEvents;
class TformModal;
class TFormBusy;
class TdmVerwaltung;
class TqrBGLForm;

// The main window as a frame: the tabs with their pages, the menus, the
// action list, the load panel, the status bar, start-up and shutdown and the
// log. What a tab shows and does is its page's (TPage); the program's data
// live in TProgramSession.
class TfrmMain : public QMainWindow, public TFrameHost {
    Q_OBJECT

public:
    // Posted to the window itself: start-up on the first show, shutdown on
    // "Beenden", on a close request and after a run with "Programm beenden".
    static constexpr int WM_STARTUP = 1025;
    static constexpr int WM_SHUTDOWN = 1026;

    using TViewMode = norvex::TViewMode;

    // How the window shows a message box (icon, caption, text). Replaceable,
    // so that nothing waits for a click where nobody can click.
    using MessageHandler = std::function<void(QMessageBox::Icon, const QString& caption, const QString& text)>;

    TfrmMain(const QString& programDir, std::unique_ptr<TSecretStore> secrets, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // TFrameHost
    void ShowMessage(QMessageBox::Icon icon, const QString& caption, const QString& text) override;
    void Log(const QString& text) override;
    void ProzessProgress(qint64 position, qint64 total, bool log, const QString& text) override;
    void ShowTab(const QString& tabName) override;
    QAction* Action(const QString& name) const override;
    void EnableActions(bool enable) override;
    void BeginBusy() override;
    void EndBusy() override;
    bool Busy() const override { return m_busy > 0; }
    void RequestShutdown() override;
    TProgramSession& Session() override { return *m_session; }
    TStoreEvents& StoreEvents() override { return *m_events; }

    void ProzessProgressCount(qint64 position, qint64 total, bool connected, const QString& text);
    void LoadProgress(qint64 position, qint64 total, bool log, const QString& text) override;
    // Logs "Init " + text and shows the text on the load panel.
    void InitStep(int step, const QString& text);
    void SetViewMode(TViewMode mode) override;
    TViewMode ViewMode() const { return m_viewMode; }

    void SaveStores() override;
    void SaveLogFile();
    // The third status panel shows DAKOTA's state (activation, readiness,
    // the order files waiting and sent, "[AKTIV]" while it runs).
    void UpdateDakotaStatus() override;
    void SetDakotaStatusText(const QString& text) override;
    QWidget* Window() override { return this; }

    // The outgoing basket (shared by "&Verarbeitung" and "&Ausgangskorb"):
    // rebuilt from the order store's open orders; the store's notification;
    // the id list of its items; the cover sheets of an id list printed or
    // previewed (an empty list: the order store's current order).
    void ReadAusgangskorb() override;
    void AusgangskorbNotify(const void* sender, const QString& action, qint64 data, const QString& text);
    QString BuildIdList() const;
    void PrintBegleitzettel(const QString& idList, bool preview);
    TAusgangskorbPage& Ausgangskorb() { return *tsAusgangskorb; }
    // Shows the busy window modally while an attached DAKOTA run works and
    // returns its result; 0 at once when it is showing already, and 0
    // without showing when no run is pending (any more).
    int ShowBusy(const QString& caption = QStringLiteral("Verarbeitung"),
                 const QString& text = QStringLiteral("Verarbeitung durch Dakota läuft ...")) override;
    // Ends the busy window's showing with OK.
    void CloseBusy() override;
    // The processing run's automatic DAKOTA steps, with the busy dialog.
    void RunDakotaSteps() override;
    // The DAKOTA functions of the window.
    TDakotaMenue& Dakota() { return *m_dakota; }
    // The watcher of the incoming basket; its handler only sets
    // FEingangGeaendert, and the window rereads the basket when it is idle.
    TShellChangeNotifier& EingangNotifier();
    void WriteDtaRefLog(const QString& directory, const QString& kind);

    void SetMessageHandler(MessageHandler handler) { m_message = std::move(handler); }
    TSettingsTab& SettingsTab() { return *m_settingsPage; }
    TformModal& FormModal() { return *m_formModal; }
    TFormBusy& FormBusy() { return *m_formBusy; }
    // The master data of invoice entry; its tables are read on first use.
    TdmVerwaltung& Verwaltung() override { return *m_verwaltung; }
    // The cover sheet report with its printer, created on first use.
    TqrBGLForm& BGLForm();
    // "Druckereinstellung": the printer set-up of the cover sheet report;
    // afterwards the menu names the printer chosen.
    void mnuDruckereinstellungClick();
    // Puts the printer's name into the captions of "Druckereinstellung" and
    // of the cover-sheet print entry.
    void PrinterChanged(const QString& printerName);

    // The shared context menu and the baskets (their pages and operations).
    TPopupX& PopupX() { return *popupX; }
    TKoerbe& Koerbe() { return *m_koerbe; }
    // The two archive tabs.
    TArchivRechnungPage& ArchivRechnung() { return *tsArchivRechnung; }
    TArchivAuftraegePage& ArchivAuftraege() { return *tsArchivDtaus; }
    // Connects the invoice editor the baskets open invoices in (null: none).
    void SetRechnungEditor(TRechnungEditor* editor);

    // The window's actions, in the order of the action list.
    const QList<QAction*>& Actions() const override { return m_actions; }
    bool Closing() const { return m_closing; }
    bool CanClose() const { return m_canClose; }

public Q_SLOTS:
    void actBeendenExecute();
    void actHelpExecute();
    void actAboutExecute();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createPages();
    void createLoadPanel(QWidget* central);
    void createStatusBar();

    QAction* addAction(const QString& name, const QString& caption, const QString& category,
                       const QKeySequence& key = {});
    QWidget* addPage(const char* name, const QString& caption, QWidget* page = nullptr);
    void postMessage(int message);
    void FormStartup();
    void FormShutdown();
    void pcMainChange();
    void centreLoadPanel();
    void stepVisual(const QString& text);
    bool dakotaActive() const;
    void EingangGeaendert();
    void ApplicationIdle();

    std::unique_ptr<TProgramSession> m_session;
    std::unique_ptr<TdmVerwaltung> m_verwaltung;
    // The invoice editor the baskets open invoices in.
    std::unique_ptr<TRechnungEditorFenster> m_editor;
    std::unique_ptr<TqrBGLForm> m_bglForm;
    // Ends before the session: a DAKOTA run still attached drops its handlers.
    std::unique_ptr<TDakotaMenue> m_dakota;
    std::unique_ptr<TEingangskorbWaechter> m_eingangWaechter;
    bool FEingangGeaendert = false;
    TStoreEvents* m_events = nullptr;
    MessageHandler m_message;
    QList<QAction*> m_actions;
    QList<TPage*> m_pages;

    QTabWidget* pcMain = nullptr;
    TProzessPage* tsProzess = nullptr;
    TAusgangskorbPage* tsAusgangskorb = nullptr;
    TLogPage* tsLog = nullptr;
    TEingabePage* tsEingabe = nullptr;
    TEingangskorbPage* tsEingangskorb = nullptr;
    TArchivRechnungPage* tsArchivRechnung = nullptr;
    TArchivAuftraegePage* tsArchivDtaus = nullptr;
    TPopupX* popupX = nullptr;
    TKoerbe* m_koerbe = nullptr;
    TSettingsTab* m_settingsPage = nullptr;
    QFrame* pnlLoad = nullptr;
    QLabel* imgLoad = nullptr;
    QProgressBar* pbMain = nullptr;
    QLabel* lblProgress = nullptr;
    QLabel* m_panels[4] = {};
    TformModal* m_formModal = nullptr; // the information window
    TFormBusy* m_formBusy = nullptr;    // shown while DAKOTA works

    TViewMode m_viewMode = TViewMode::Normal;
    bool m_startupPosted = false;
    bool m_closing = false;  // FClosing
    bool m_canClose = false; // FCanClose
    bool m_hourglass = false;
    int m_busy = 0;             // nested long operations
    bool m_closeHeld = false;   // a close request waits for the end of them
};

} // namespace norvex
