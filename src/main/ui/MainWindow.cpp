/*
 * Builds the main window and drives the program session through start-up, processing runs and
 * shutdown. The constructor creates the actions, menus, tab pages and status bar, routes the
 * session's log, step and warning output into the window, and starts in normal view. The first
 * show posts a start-up event. FormStartup then runs the session's start-up behind a splash panel
 * with all actions disabled, and binds the settings tab only when start-up succeeds. Every close
 * request is turned into a posted shutdown event, so FormShutdown saves through the session before
 * close() is let through. Actions of category Dakota are enabled only while the settings turn
 * Dakota on.
 */
#include "main/ui/MainWindow.h"

#include "core/Error.h"
#include "main/ProcessingRun.h"
#include "main/ProgramSession.h"
#include "main/SecretStore.h"
#include "main/Settings.h"
#include "main/ui/FormModal.h"
#include "main/ui/SettingsTab.h"
#include "store/AuftragStore.h"
#include "kt/SGBKTStore.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QLineEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvex {

namespace {

const QString kCategory = QStringLiteral("category");
// Category value that EnableActions compares against; actions carrying it stay disabled unless
// DAKOTA_AKTIV is set.
const QString kDakota = QStringLiteral("Dakota");

// Turns the window's message number into a Qt event type, for posting and for comparing in
// customEvent.
QEvent::Type eventType(int message)
{
    return static_cast<QEvent::Type>(message);
}

// A bar's range and position; a position outside the range shows a full bar.
void setBar(QProgressBar* bar, qint64 position, qint64 total)
{
    // A total of zero or less gives a range of 0..100, and totals beyond INT_MAX are clamped.
    // Example: position 5 with total 0 shows 5 of 100; position 150 with total 100 shows a full
    // bar.
    const int maximum = total <= 0 ? 100 : static_cast<int>(qMin<qint64>(total, INT_MAX));
    bar->setRange(0, maximum);
    bar->setValue(position < 0 || position > maximum ? maximum : static_cast<int>(position));
}

QLabel* stepLabel(const QString& text)
{
    auto* label = new QLabel(text);
    QFont f = label->font();
    f.setBold(true);
    // Bold and six points above the default size, boxed, and fixed to its size hint plus 8 pixels,
    // so the step numbers keep one size.
    f.setPointSize(f.pointSize() + 6);
    label->setFont(f);
    label->setFrameShape(QFrame::Box);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(label->sizeHint() + QSize(8, 8));
    return label;
}

QToolButton* actionButton(QAction* action)
{
    auto* button = new QToolButton;
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The button name is the action name with its first three characters replaced by "btn".
    // Example: actProzessStart gives btnProzessStart.
    button->setObjectName(QStringLiteral("btn") + action->objectName().mid(3));
    // A tool button takes text and state from its action, but not whether
    // it is shown.
    button->setHidden(!action->isVisible());
    // Keeps the button's hidden state in step with later setVisible calls on the action, such as
    // the copy-directory check in FormStartup.
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setHidden(!action->isVisible()); });
    return button;
}

} // namespace

// The processing run's view of the window.
class TfrmMain::TProzessHostImpl : public TProzessHost {
public:
    explicit TProzessHostImpl(TfrmMain& form)
        : m_form(form)
    {
    }
    // The run writes its own "Prozess: " log line.
    void ProzessProgress(qint64 position, qint64 total, const QString& text) override
    {
        m_form.ProzessProgress(position, total, false, text);
    }
    // Lets the run keep the window responsive between its own steps.
    void ProcessEvents() override { QCoreApplication::processEvents(); }
    void ShowAusgangskorb() override
    {
        // setCurrentWidget already reaches pcMainChange through currentChanged. The direct call
        // then finds the view on that tab and does nothing.
        m_form.pcMain->setCurrentWidget(m_form.tsAusgangskorb);
        m_form.pcMainChange();
    }

private:
    TfrmMain& m_form;
};

TfrmMain::TfrmMain(const QString& programDir, std::unique_ptr<TSecretStore> secrets, QWidget* parent)
    : QMainWindow(parent)
    , m_session(std::make_unique<TProgramSession>(programDir, std::move(secrets)))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Norvex"));

    // Actions must exist first, because createMenus and createProzessPage look them up by name or
    // use actProzessStart directly.
    createActions();
    createMenus();
    createPages();
    createStatusBar();

    // Log() goes through the session, so every logged line reaches memoLog through this sink.
    m_session->SetLogSink([this](const QString& line) { memoLog->appendPlainText(line); });
    m_session->SetStepSink([this](const QString& text) { stepVisual(text); });
    m_session->SetWarningSink(
        [this](const QString& text) { showMessage(QMessageBox::Warning, QStringLiteral("Norvex"), text); });
    m_formModal = new TformModal(this);

    // Opens on the incoming basket tab. Normal mode hides the load panel and sizes the window to
    // 900 by 550.
    pcMain->setCurrentWidget(pcMain->findChild<QWidget*>(QStringLiteral("tsEingangskorb")));
    SetViewMode(TViewMode::Normal);
}

TfrmMain::~TfrmMain()
{
    // Without this, an hourglass left on by EnableActions(false) would stay on for the whole
    // application.
    if (m_hourglass)
        QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- building

QAction* TfrmMain::addAction(const QString& name, const QString& caption, const QString& category,
                             const QKeySequence& key)
{
    // The window is the parent, which is what lets findChild find the action by the object name
    // set below.
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    action->setProperty("category", category);
    if (!key.isEmpty())
        action->setShortcut(key);
    // Adding the action to the window as well lets its shortcut work without any menu or button
    // holding it.
    QWidget::addAction(action); // so that its key works everywhere in the window
    // m_actions is the list that EnableActions walks; only actions made through this method are
    // enabled and disabled with the window.
    m_actions << action;
    return action;
}

void TfrmMain::createActions()
{
    // Actions with an empty category are never treated as Dakota actions, so EnableActions only
    // follows the enable flag for them.
    const QString none;
    addAction(QStringLiteral("actDatei"), QStringLiteral("Datei"), none);
    connect(addAction(QStringLiteral("actBeenden"), QStringLiteral("Beenden"), none), &QAction::triggered, this,
            &TfrmMain::actBeendenExecute);
    actProzessStart = addAction(QStringLiteral("actProzessStart"), QStringLiteral("&Start"), none);
    connect(actProzessStart, &QAction::triggered, this, &TfrmMain::actProzessStartExecute);
    connect(addAction(QStringLiteral("actEinstellungenSave"), QStringLiteral("Einstellungen speichern"), none),
            &QAction::triggered, this, &TfrmMain::actEinstellungenSaveExecute);
    addAction(QStringLiteral("actDatensicherungCreate"), QStringLiteral("Datensicherung erstellen"), none);
    addAction(QStringLiteral("actDatenCleanup"), QStringLiteral("Daten bereinigen"), none);
    addAction(QStringLiteral("actDatenCleanup2"), QStringLiteral("Archiv bereinigen"), none);
    addAction(QStringLiteral("actDatenImport"), QStringLiteral("Daten Import"), none);
    // Both update actions start hidden, and their entries in the About menu stay hidden with them.
    addAction(QStringLiteral("actUpdateDaten"), QStringLiteral("Update [Daten]"), none)->setVisible(false);
    addAction(QStringLiteral("actUpdateProgramm"), QStringLiteral("Update [Programm]"), none)->setVisible(false);
    addAction(QStringLiteral("actRechMoveImport"), QStringLiteral("Rechnung in den Eingangskorb"), none);

    const QString about = QStringLiteral("About");
    connect(addAction(QStringLiteral("actHelp"), QStringLiteral("Hilfe"), about, QKeySequence(Qt::Key_F1)),
            &QAction::triggered, this, &TfrmMain::actHelpExecute);
    connect(addAction(QStringLiteral("actAbout"), QStringLiteral("Programm"), about), &QAction::triggered, this,
            &TfrmMain::actAboutExecute);

    const QString rechnung = QStringLiteral("Rechnung");
    addAction(QStringLiteral("actRechView"), QStringLiteral("Rechnung ansehen"), rechnung);
    addAction(QStringLiteral("actEingangskorbReload"), QStringLiteral("Neu laden"), rechnung,
              QKeySequence(Qt::Key_F5));
    addAction(QStringLiteral("actRechKorr"), QStringLiteral("Rechnung korrigieren"), rechnung);
    addAction(QStringLiteral("actRechMoveArch"), QStringLiteral("Rechnung in Archiv verschieben"), rechnung);
    addAction(QStringLiteral("actRechDelete"), QStringLiteral("Rechnung löschen"), rechnung);
    addAction(QStringLiteral("actRechUndoFehler"), QStringLiteral("Fehler-Markierung entfernen"), rechnung);
    addAction(QStringLiteral("actGotoAuftrag"), QStringLiteral("Gehe zu Auftrag"), rechnung);

    const QString auftrag = QStringLiteral("Auftrag");
    addAction(QStringLiteral("actAuftragDelete"), QStringLiteral("Löschen"), auftrag);
    addAction(QStringLiteral("actAuftragViewBGL"), QStringLiteral("Begleitzettel ansehen"), auftrag);
    addAction(QStringLiteral("actBglDrucken"), QStringLiteral("Begleitzettel drucken"), auftrag);
    addAction(QStringLiteral("actBGLPrint"), QStringLiteral("Alle Begleitzettel drucken"), auftrag);
    addAction(QStringLiteral("actBglDruckeAlle"), QStringLiteral("Alle Begleitzettel drucken (Vorschau)"), auftrag);
    addAction(QStringLiteral("actShowAFile"), QStringLiteral("Auftragsdatei anzeigen"), auftrag);
    addAction(QStringLiteral("actShowDFile"), QStringLiteral("Nutzdaten anzeigen"), auftrag);
    addAction(QStringLiteral("actAuftragCreateEmail"), QStringLiteral("Email erzeugen"), auftrag);
    addAction(QStringLiteral("actAuftragCreateEmailAll"), QStringLiteral("Alle Emails versenden"), auftrag);
    addAction(QStringLiteral("actAuftragVersandt"), QStringLiteral("Email ist versandt"), auftrag);
    addAction(QStringLiteral("actAuftragEmailNichtversandt"), QStringLiteral("Email nicht versandt"), auftrag);
    addAction(QStringLiteral("actAuftragAllVersandt"), QStringLiteral("Alle Emails sind versandt"), auftrag);
    addAction(QStringLiteral("actAuftragEncoded"), QStringLiteral("verschlüsselt"), auftrag);
    addAction(QStringLiteral("actAuftragNotEncoded"), QStringLiteral("Nicht verschlüsselt"), auftrag);
    addAction(QStringLiteral("actExportNutzFile"), QStringLiteral("Exportieren..."), auftrag);
    addAction(QStringLiteral("actGotoRechnung"), QStringLiteral("Gehe zu Rechnung"), auftrag);

    // TDakotaAktionen connects its slots to these actions by these exact object names.
    addAction(QStringLiteral("actExportToDakota"), QStringLiteral("Daten zu Dakota exportieren"), kDakota);
    addAction(QStringLiteral("actDakotaRun"), QStringLiteral("Dakotaverarbeitung starten"), kDakota);
    addAction(QStringLiteral("actDakotaStart"), QStringLiteral("Dakota starten"), kDakota);
    addAction(QStringLiteral("actDakotaProtokoll"), QStringLiteral("Dakota Protokoll"), kDakota);
    addAction(QStringLiteral("actDakotaReadprotokoll"), QStringLiteral("Dakota-Ergebnis lesen"), kDakota);
    addAction(QStringLiteral("actDakotaProkollkuerzen"), QStringLiteral("Protokoll kürzen"), kDakota);
    addAction(QStringLiteral("actDakotaExpNutzfiles"), QStringLiteral("Export..."), kDakota);
    addAction(QStringLiteral("actDakotaReadAnnahme"), QStringLiteral("Annahmestellen lesen"), kDakota);

    const QString kt = QStringLiteral("Kostentraeger");
    addAction(QStringLiteral("actKTResolve"), QStringLiteral("Daten anzeigen"), kt, QKeySequence(Qt::Key_F12));
    addAction(QStringLiteral("actKTSave"), QStringLiteral("Speichern"), kt);
    addAction(QStringLiteral("actKTAdd"), QStringLiteral("IK hinzufügen"), kt);
    addAction(QStringLiteral("actKTDel"), QStringLiteral("IK löschen"), kt);
}

void TfrmMain::createMenus()
{
    // findChild by object name finds every action made by addAction, since the window is their
    // parent.
    auto action = [this](const char* name) { return findChild<QAction*>(QLatin1String(name)); };

    QMenu* datei = menuBar()->addMenu(QStringLiteral("Datei"));
    datei->setObjectName(QStringLiteral("mnuDatei"));
    datei->addAction(action("actEinstellungenSave"));
    datei->addAction(action("actDatensicherungCreate"));
    QAction* printer = datei->addAction(QStringLiteral("Druckereinstellung"));
    printer->setObjectName(QStringLiteral("mnuDruckereinstellung"));
    datei->addSeparator();
    datei->addAction(action("actBeenden"));

    QMenu* reg = menuBar()->addMenu(QStringLiteral("Register"));
    reg->setObjectName(QStringLiteral("mnuRegister"));
    reg->addAction(QStringLiteral("Eingabe"))->setObjectName(QStringLiteral("mnuRegisterEingabe"));
    // The Register menu and its entry exist but stay hidden in the menu bar.
    reg->menuAction()->setVisible(false);

    QMenu* ueber = menuBar()->addMenu(QStringLiteral("Über"));
    ueber->setObjectName(QStringLiteral("mnuUeber"));
    ueber->addAction(action("actHelp"));
    ueber->addAction(action("actAbout"));
    ueber->addAction(action("actUpdateDaten"));
    ueber->addAction(action("actUpdateProgramm"));
}

void TfrmMain::createPages()
{
    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("pnlClient"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    pcMain = new QTabWidget;
    pcMain->setObjectName(QStringLiteral("pcMain"));
    layout->addWidget(pcMain);
    setCentralWidget(central);

    // Tabs whose content comes with later features stay empty until then.
    auto page = [this](const char* name, const QString& caption, QWidget* widget = nullptr) {
        // Tabs without a widget get an empty placeholder. Each tab takes its object name from
        // name, which is how other code finds tabs such as tsEingangskorb.
        if (!widget)
            widget = new QWidget;
        widget->setObjectName(QLatin1String(name));
        pcMain->addTab(widget, caption);
        return widget;
    };
    page("tsEingabe", QStringLiteral("&Eingabe"));
    page("tsEingangskorb", QStringLiteral("Eingangs&korb"));
    // createProzessPage builds buttons from existing actions, which is why it runs after
    // createActions.
    tsProzess = page("tsProzess", QStringLiteral("&Verarbeitung"), createProzessPage());

    auto* tsLog = page("tsLog", QStringLiteral("&Protokoll"));
    auto* logLayout = new QVBoxLayout(tsLog);
    memoLog = new QPlainTextEdit;
    memoLog->setObjectName(QStringLiteral("memoLog"));
    memoLog->setReadOnly(true);
    memoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont courier(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setFixedPitch(true);
    memoLog->setFont(courier);
    logLayout->addWidget(memoLog);

    // The layout starts empty; pcMainChange moves the shared basket view in when this tab is
    // opened.
    tsAusgangskorb = page("tsAusgangskorb", QStringLiteral("&Ausgangskorb"));
    auto* ausgangLayout = new QVBoxLayout(tsAusgangskorb);
    ausgangLayout->setContentsMargins(0, 0, 0, 0);
    page("tsArchivRechnung", QStringLiteral("Archiv Rechnung"));
    page("tsArchivDtaus", QStringLiteral("Archiv Aufträge"));
    page("tsKTDaten", QStringLiteral("Kostenträger-Daten"));
    m_settingsTab = new TSettingsTab;
    m_settingsTab->SetMessageHandler([this](QMessageBox::Icon icon, const QString& caption, const QString& text) {
        showMessage(icon, caption, text);
    });
    m_settingsTab->SetLogHandler([this](const QString& text) { Log(text); });
    page("tsEinstellungen", QStringLiteral("Einstellungen"), m_settingsTab);
    // The transfer-number buttons belong to the settings tab, so they can only be connected after
    // it has been created.
    connectDtaRefRow();
    page("tsverwaltung", QStringLiteral("Verwaltung"));

    connect(pcMain, &QTabWidget::currentChanged, this, [this] { pcMainChange(); });
    // The load panel is a child of the central widget laid over the tabs, outside any layout;
    // centreLoadPanel places it.
    createLoadPanel(central);
}

QWidget* TfrmMain::createProzessPage()
{
    auto action = [this](const char* name) { return findChild<QAction*>(QLatin1String(name)); };
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    auto* groups = new QHBoxLayout;
    layout->addLayout(groups);

    auto* sgb = new QGroupBox(QStringLiteral("SGB5-Daten erzeugen"));
    sgb->setObjectName(QStringLiteral("gbSGB5"));
    auto* sgbLayout = new QHBoxLayout(sgb);
    sgbLayout->addWidget(stepLabel(QStringLiteral(" 1 ")));
    auto* sgbButtons = new QVBoxLayout;
    sgbButtons->addWidget(actionButton(actProzessStart));
    // When checked, actProzessStartExecute posts a shutdown after its run.
    cbShutdownAutomatically = new QCheckBox(QStringLiteral("Programm beenden"));
    cbShutdownAutomatically->setObjectName(QStringLiteral("cbShutdownAutomatically"));
    cbShutdownAutomatically->setToolTip(QStringLiteral("Programm nach Ablauf aller Vorgänge automatisch beenden."));
    sgbButtons->addWidget(cbShutdownAutomatically);
    sgbButtons->addStretch();
    sgbLayout->addLayout(sgbButtons);
    groups->addWidget(sgb);

    auto* dakota = new QGroupBox(QStringLiteral("Dakota"));
    dakota->setObjectName(QStringLiteral("gbDakota"));
    auto* dakotaLayout = new QHBoxLayout(dakota);
    dakotaLayout->addWidget(stepLabel(QStringLiteral(" 2 ")));
    auto* dakotaButtons = new QVBoxLayout;
    for (const char* name : {"actExportToDakota", "actDakotaRun", "actDakotaProtokoll", "actDakotaReadprotokoll",
                             "actDakotaExpNutzfiles"})
        dakotaButtons->addWidget(actionButton(action(name)));
    dakotaLayout->addLayout(dakotaButtons);
    groups->addWidget(dakota);

    auto* bgl = new QGroupBox(QStringLiteral("Begleitzettel"));
    bgl->setObjectName(QStringLiteral("gbBegleitzettel"));
    auto* bglLayout = new QHBoxLayout(bgl);
    bglLayout->addWidget(stepLabel(QStringLiteral(" 3 ")));
    auto* bglButtons = new QVBoxLayout;
    bglButtons->addWidget(actionButton(action("actBglDruckeAlle")));
    bglButtons->addStretch();
    bglLayout->addLayout(bglButtons);
    groups->addWidget(bgl);
    groups->addStretch();

    lblProzessProgress = new QLabel;
    lblProzessProgress->setObjectName(QStringLiteral("lblProzessProgress"));
    layout->addWidget(lblProzessProgress);
    pbProzess = new QProgressBar;
    pbProzess->setObjectName(QStringLiteral("pbProzess"));
    pbProzess->setRange(0, 100);
    pbProzess->setValue(0);
    layout->addWidget(pbProzess);

    // The outgoing basket view, shared with the tab "&Ausgangskorb".
    ausgangskorb = new QWidget;
    ausgangskorb->setObjectName(QStringLiteral("ausgangskorb"));
    // Stretch factor 1 gives the basket view the page's spare height below the groups and progress
    // bar.
    layout->addWidget(ausgangskorb, 1);
    return widget;
}

void TfrmMain::createLoadPanel(QWidget* central)
{
    pnlLoad = new QFrame(central);
    pnlLoad->setObjectName(QStringLiteral("pnlLoad"));
    pnlLoad->setFrameShape(QFrame::StyledPanel);
    // The fixed size lets SetViewMode size the splash window from the panel.
    pnlLoad->setFixedSize(420, 160);
    auto* layout = new QVBoxLayout(pnlLoad);
    auto* picture = new QLabel(QStringLiteral("Norvex"));
    picture->setObjectName(QStringLiteral("imgLoad"));
    picture->setAlignment(Qt::AlignCenter);
    QFont f = picture->font();
    f.setPointSize(28);
    f.setBold(true);
    picture->setFont(f);
    layout->addWidget(picture, 1);
    pbMain = new QProgressBar;
    pbMain->setObjectName(QStringLiteral("pbMain"));
    pbMain->setRange(0, 100);
    pbMain->setValue(0);
    pbMain->setTextVisible(false);
    layout->addWidget(pbMain);
    lblProgress = new QLabel;
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    layout->addWidget(lblProgress);
    // The window filters the central widget's events so the panel is recentred on every resize.
    central->installEventFilter(this);
}

void TfrmMain::createStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    // Widths of statusPanel1 to statusPanel4. ProzessProgress and LoadProgress write their text to
    // the fourth (m_panels[3]).
    const int widths[4] = {200, 50, 250, 50};
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel;
        m_panels[i]->setObjectName(QStringLiteral("statusPanel%1").arg(i + 1));
        m_panels[i]->setFixedWidth(widths[i]);
        bar->addWidget(m_panels[i]);
    }
}

// ---------------------------------------------------------------- log and progress

void TfrmMain::Log(const QString& text)
{
    // Goes through the session, whose log sink appends the line to memoLog.
    m_session->Log(text);
}

void TfrmMain::ProzessProgress(qint64 position, qint64 total, bool log, const QString& text)
{
    setBar(pbProzess, position, total);
    lblProzessProgress->setText(text);
    m_panels[3]->setText(text);
    if (log)
        Log(QStringLiteral("Prozess: ") + text);
    // Processing pending events lets the bar and labels repaint while long work runs on this
    // thread.
    QCoreApplication::processEvents();
}

void TfrmMain::ProzessProgressCount(qint64 position, qint64 total, bool connected, const QString& text)
{
    (void)connected;
    // Always logged. Example: position 3, total 10 and text "Datei" log "Prozess: 3/10 Datei".
    ProzessProgress(position, total, true, QStringLiteral("%1/%2 %3").arg(position).arg(total).arg(text));
}

void TfrmMain::LoadProgress(qint64 position, qint64 total, bool log, const QString& text)
{
    setBar(pbMain, position, total);
    lblProgress->setText(text);
    m_panels[3]->setText(text);
    if (log)
        Log(text);
    QCoreApplication::processEvents();
}

void TfrmMain::InitStep(int step, const QString& text)
{
    (void)step; // the bar advances by one whatever the step
    Log(QStringLiteral("Init ") + text);
    stepVisual(text);
}

void TfrmMain::stepVisual(const QString& text)
{
    lblProgress->setText(text);
    // Advances the splash bar one step without passing its maximum. With FormStartup's range of
    // 0..10, steps beyond the tenth leave it full.
    pbMain->setValue(qMin(pbMain->value() + 1, pbMain->maximum()));
    QThread::msleep(10);
    QCoreApplication::processEvents();
}

bool TfrmMain::dakotaActive() const
{
    // Before the settings are loaded, Dakota counts as inactive.
    return m_session->HasSettings() && m_session->Settings().DAKOTA_AKTIV;
}

void TfrmMain::EnableActions(bool enable)
{
    // The override cursor is set only on the first disable and restored only on the next enable.
    // This keeps Qt's override-cursor stack balanced however often this is called.
    if (!enable && !m_hourglass) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_hourglass = true;
    } else if (enable && m_hourglass) {
        QApplication::restoreOverrideCursor();
        m_hourglass = false;
    }
    const bool dakota = dakotaActive();
    for (QAction* action : m_actions) {
        const bool isDakota = action->property("category").toString() == kDakota;
        // Example: with enable true and DAKOTA_AKTIV false, every listed action except those of
        // category Dakota is enabled; with enable false, all are disabled.
        action->setEnabled(enable && (!isDakota || dakota));
    }
    QCoreApplication::processEvents();
}

void TfrmMain::SetViewMode(TViewMode mode)
{
    m_viewMode = mode;
    const bool normal = mode == TViewMode::Normal;
    // The load panel shows in every mode except Normal, and the tabs only in Normal.
    pnlLoad->setVisible(!normal);
    pcMain->setVisible(normal);
    if (mode == TViewMode::Splash)
        resize(pnlLoad->width() + 50, pnlLoad->height() + 50);
    else
        resize(900, 550);
    centreLoadPanel();
}

void TfrmMain::centreLoadPanel()
{
    const QWidget* central = centralWidget();
    // Centres by integer division; a central widget smaller than the panel gives negative offsets.
    pnlLoad->move((central->width() - pnlLoad->width()) / 2, (central->height() - pnlLoad->height()) / 2);
    // raise keeps the panel above the tab widget it overlaps.
    pnlLoad->raise();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        centreLoadPanel();
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::pcMainChange()
{
    // The outgoing basket view follows the two tabs that show it.
    QWidget* current = pcMain->currentWidget();
    // ausgangskorb is one widget that moves between the two tabs. The parentWidget check avoids
    // adding it again to the tab it already sits on.
    if ((current == tsProzess || current == tsAusgangskorb) && ausgangskorb->parentWidget() != current) {
        if (current == tsProzess)
            static_cast<QBoxLayout*>(tsProzess->layout())->addWidget(ausgangskorb, 1);
        else
            tsAusgangskorb->layout()->addWidget(ausgangskorb);
        ausgangskorb->show();
    }
}

// ---------------------------------------------------------------- stores and files

void TfrmMain::SaveStores()
{
    // Resets the splash bar to 0 of 2 and keeps its current text. The session's saves then advance
    // it through stepVisual.
    LoadProgress(0, 2, false, lblProgress->text());
    m_session->SaveStores(); // each save is an InitStep
}

void TfrmMain::SaveLogFile()
{
    m_session->SaveLogFile();
}

void TfrmMain::WriteDtaRefLog(const QString& directory, const QString& kind)
{
    m_session->WriteDtaRefLog(directory, kind);
}

// ---------------------------------------------------------------- start-up and shutdown

void TfrmMain::postMessage(int message)
{
    // Posted, not sent: the event runs once control is back in the event loop, after the current
    // handler has returned.
    QCoreApplication::postEvent(this, new QEvent(eventType(message)));
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show posts start-up; later shows do not run it again.
    if (!m_startupPosted) {
        m_startupPosted = true;
        postMessage(WM_STARTUP);
    }
}

void TfrmMain::customEvent(QEvent* event)
{
    if (event->type() == eventType(WM_STARTUP))
        FormStartup();
    else if (event->type() == eventType(WM_SHUTDOWN))
        FormShutdown();
    else
        QMainWindow::customEvent(event);
}

void TfrmMain::FormStartup()
{
    // Actions that are not found are skipped.
    auto hint = [this](const char* name, const QString& text) {
        if (QAction* action = findChild<QAction*>(QLatin1String(name))) {
            action->setToolTip(text);
            action->setStatusTip(text);
        }
    };
    hint("actProzessStart", QStringLiteral("Verarbeitung starten."));
    hint("actDakotaStart", QStringLiteral("Dakota-Programm starten"));
    hint("actDakotaRun", QStringLiteral("Dakota-Verarbeitung starten."));
    hint("actDakotaProtokoll", QStringLiteral("Dakota-Protokoll anzeigen."));

    SetViewMode(TViewMode::Splash);
    // Range 0..10 for the steps that stepVisual advances.
    pbMain->setRange(0, 10);
    pbMain->setValue(0);
    // All actions stay disabled, with the hourglass on, for the whole start-up.
    EnableActions(false);
    bool started = false;
    try {
        // Logs "Init Start..." and every step, "Init ABBRUCH " + message on a
        // failure, and "Startup beendet." at its end.
        m_session->Startup();
        // Reached only when Startup returned without throwing.
        started = true;
        // Both Nutzdaten export actions, and with them their buttons, are shown only when
        // DAKOTA_COPYDIR is not empty.
        const bool copyDir = !m_session->Settings().DAKOTA_COPYDIR.isEmpty();
        findChild<QAction*>(QStringLiteral("actDakotaExpNutzfiles"))->setVisible(copyDir);
        findChild<QAction*>(QStringLiteral("actExportNutzFile"))->setVisible(copyDir);
        bindSettingsTab();
    } catch (const Error&) {
        // The session has logged and shown "ABBRUCH " + message; the window
        // stays usable with what was loaded.
    }
    // Runs after success and failure alike, so the window always leaves the splash view and
    // re-enables its actions.
    SetViewMode(TViewMode::Normal);
    EnableActions(true);
    // After a successful start-up the session logged this line itself; after a failure the window
    // adds it.
    if (!started)
        Log(QStringLiteral("Startup beendet."));
}

void TfrmMain::FormShutdown()
{
    if (m_closing || m_canClose)
        return; // a second request while (or after) the sequence runs
    m_closing = true;
    EnableActions(false);
    try {
        SetViewMode(TViewMode::Splash);
        pbMain->setRange(0, 10);
        pbMain->setValue(0);
        // "Daten speichern ...", the stores, "Protkoll schreiben ...", the
        // log file, the closing snapshot, "Programm wird beendet.".
        m_session->Shutdown();
    } catch (const Error& e) {
        // A failed shutdown is only logged, and the window still closes.
        Log(e.message());
    }
    // With m_canClose set, the close() below passes closeEvent.
    m_canClose = true;
    m_closing = false;
    if (m_hourglass) {
        QApplication::restoreOverrideCursor();
        m_hourglass = false;
    }
    close();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (m_canClose) {
        event->accept();
        return;
    }
    // Any close request not yet allowed is refused and turned into a shutdown event, unless a
    // shutdown is already running.
    event->ignore();
    if (!m_closing)
        postMessage(WM_SHUTDOWN);
}

// ---------------------------------------------------------------- actions

void TfrmMain::actBeendenExecute()
{
    // Takes the same path as closing the window, so the data is saved first.
    postMessage(WM_SHUTDOWN);
}

void TfrmMain::actProzessStartExecute()
{
    // Disabled and repainted first, so a click while the run processes events cannot start a
    // second run.
    actProzessStart->setEnabled(false);
    QCoreApplication::processEvents();
    QString failure;
    if (!m_session->Started()) {
        failure = QStringLiteral("Startup nicht beendet.");
    } else {
        // The host and the run live only for this call; the run reaches the window only through
        // host.
        TProzessHostImpl host(*this);
        TProzessLauf run(*m_session, host);
        try {
            run.Run();
        } catch (const Error& e) {
            failure = e.message();
        }
    }
    actProzessStart->setEnabled(true);
    // The error is shown only after the button is enabled again.
    if (!failure.isEmpty())
        showMessage(QMessageBox::Critical, QStringLiteral("Norvex"), failure);
    // The automatic shutdown follows even a failed or refused run.
    if (cbShutdownAutomatically->isChecked())
        postMessage(WM_SHUTDOWN);
}

void TfrmMain::actHelpExecute()
{
    showMessage(QMessageBox::Information, QStringLiteral("Norvex"),
                QStringLiteral("Abrechnung im Datenträgeraustauschverfahren (nach §302 SGB V)") + QStringLiteral("\n\n")
                    + QStringLiteral("Funktionsumfang: ") + QStringLiteral("\n")
                    + QStringLiteral("* Eingabe und Prüfung der erforderlichen Daten") + QStringLiteral("\n")
                    + QStringLiteral("* Aufbereitung der Daten (inkl. Verschlüsselung)") + QStringLiteral("\n")
                    + QStringLiteral("* Versand der Daten an die Annahmestellen") + QStringLiteral("\n")
                    + QStringLiteral(" "));
}

void TfrmMain::actAboutExecute()
{
    m_formModal->ShowProgramInfo(findChild<QWidget*>(QStringLiteral("imgLoad")), QStringLiteral("Norvex"),
                                 QStringLiteral("1.30.00 - 03.12.25"));
}

void TfrmMain::bindSettingsTab()
{
    // Bound only to settings that loaded with the whole start-up, so that a
    // save never replaces a file that could not be read.
    m_settingsTab->FillStates(m_session->KT().Schluessel());
    m_settingsTab->Bind(&m_session->SettingsFile());
}

void TfrmMain::actEinstellungenSaveExecute()
{
    if (m_settingsTab->Save())
        EnableActions(true); // the DAKOTA actions follow "Dakota aktivieren"
}

void TfrmMain::connectDtaRefRow()
{
    const QString caption = QStringLiteral("Norvex");
    // Runs `work` on the loaded data; a failure is shown.
    auto guarded = [this, caption](std::function<void()> work) {
        // Every button of the row first checks that start-up has finished and warns otherwise.
        if (!m_session->Started()) {
            showMessage(QMessageBox::Warning, caption, QStringLiteral("Startup nicht beendet."));
            return;
        }
        try {
            work();
        } catch (const Error& e) {
            // Only Error is caught; its message is shown as a critical box.
            showMessage(QMessageBox::Critical, caption, e.message());
        }
    };
    auto on = [this, guarded](const char* name, std::function<void()> work) {
        connect(m_settingsTab->DtaRefButton(QLatin1String(name)), &QPushButton::clicked, this,
                [guarded, work] { guarded(work); });
    };
    QLineEdit* entry = m_settingsTab->DtaRefEntry();
    on("btnSuchen", [this, entry, caption] {
        bool ok = false;
        qint64 number = entry->text().trimmed().toLongLong(&ok);
        // A non-numeric entry searches for -1.
        if (!ok)
            number = -1;
        const QString found = m_session->Orders().FindByDtaRef(number);
        showMessage(QMessageBox::Information, caption,
                    found.isEmpty() ? QStringLiteral("nicht gefunden") : found.left(200));
    });
    on("btnDtaRef", [this, caption] {
        // Writes the transfer-number log into the session's log directory with kind NONE.
        WriteDtaRefLog(m_session->Dirs().Logs, QStringLiteral("NONE"));
        showMessage(QMessageBox::Information, caption, QStringLiteral("beendet"));
    });
    on("btnMaxDtaRef", [this, caption] {
        showMessage(QMessageBox::Information, caption, QString::number(m_session->KT().GetMaxDtaRef()));
    });
    on("btnNormDtaRef", [this, entry, caption] {
        // An empty entry only warns and changes nothing.
        if (entry->text().trimmed().isEmpty()) {
            showMessage(QMessageBox::Warning, caption, QStringLiteral("Nummer angeben."));
            return;
        }
        bool ok = false;
        qint64 minimum = entry->text().trimmed().toLongLong(&ok);
        // A non-numeric entry sets the minimum to 0.
        if (!ok)
            minimum = 0;
        // The minimum goes to the settings file and is saved through the tab. The key table then
        // takes DTAREFMIN from the session's settings before renumbering.
        m_session->SettingsFile().SetDtaRefMin(minimum);
        m_settingsTab->Save();
        m_session->KT().SetDtaRefMin(m_session->Settings().DTAREFMIN);
        m_session->KT().NormDtaRef();
        showMessage(QMessageBox::Information, caption, QStringLiteral("fertig"));
    });
    on("btnResetDtaRef", [this, caption] {
        m_session->KT().ResetDtaRef();
        showMessage(QMessageBox::Information, caption, QStringLiteral("fertig"));
    });
    // Adds the transfer-number field to both the key table and the order store, with no message
    // afterwards.
    on("btnDBFunktion", [this] {
        m_session->KT().AddDtaRefField();
        m_session->Orders().AddDtaRefField();
    });
}

void TfrmMain::showMessage(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    // A set m_message handler replaces the message box completely.
    if (m_message) {
        m_message(icon, caption, text);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
    box.exec();
}

} // namespace norvex
