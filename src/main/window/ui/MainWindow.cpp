/*
 * Builds and runs the main window. It makes the actions from a fixed table, the menus that hold
 * them, the tab pages, a start-up panel laid over the tabs and four status panels, and it sends
 * the session's log, step and warning output to them. Start-up and shutdown are posted as custom
 * events, the start-up after the first show. A busy counter shared by long operations disables the
 * actions under a wait cursor and holds a close request until the count returns to zero.
 * closeEvent accepts only after FormShutdown has run the session's shutdown.
 */
#include "main/window/ui/MainWindow.h"
#include "main/baskets/ui/RechnungEditorFenster.h"

#include "core/Error.h"
#include "entry/Verwaltung.h"
#include "entry/ui/FormBusy.h"
#include "main/session/ProgramSession.h"
#include "main/baskets/EingangskorbWaechter.h"
#include "main/session/SecretStore.h"
#include "main/session/Settings.h"
#include "main/session/StoreEvents.h"
#include "main/orders/ui/AusgangskorbPage.h"
#include "main/archive/ui/ArchivAuftraegePage.h"
#include "main/archive/ui/ArchivRechnungPage.h"
#include "main/dakota/ui/DakotaMenue.h"
#include "main/baskets/ui/EingabePage.h"
#include "main/baskets/ui/EingangskorbPage.h"
#include "main/common/ui/FormModal.h"
#include "main/baskets/ui/Koerbe.h"
#include "main/costbearers/ui/KTDatenPage.h"
#include "main/common/ui/LogPage.h"
#include "main/common/ui/PopupX.h"
#include "main/processing/ui/ProzessPage.h"
#include "main/session/ui/SettingsTab.h"
#include "main/maintenance/ui/VerwaltungPage.h"
#include "main/update/ui/UpdateMenue.h"
#include "main/maintenance/ui/WartungMenue.h"
#include "main/common/ui/Widgets.h"
#include "print/ui/BGLForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace norvex {

namespace {

// The category whose actions EnableActions enables only while DAKOTA_AKTIV is set.
const QString kDakota = QStringLiteral("Dakota");

QEvent::Type eventType(int message)
{
    // Turns a message number into an event type, so WM_STARTUP and WM_SHUTDOWN can be posted and
    // then recognised in customEvent.
    return static_cast<QEvent::Type>(message);
}

// The action list: name, caption, category, key. Each action's handler
// belongs to the page that offers it (or to the frame for "Beenden", "Hilfe"
// and "Programm"); actions of features still to come stay without one.
struct ActionDef {
    const char* name;
    const char* caption;
    const char* category;
    // Zero means no shortcut: createActions then passes an empty key sequence.
    Qt::Key key = Qt::Key(0);
};

// An empty category marks a general action; "Dakota" is the category that EnableActions gates.
// Actions are looked up by these names, so a renamed entry makes Action() throw wherever the old
// name is used.
const ActionDef kActions[] = {
    {"actDatei", "Datei", ""},
    {"actBeenden", "Beenden", ""},
    {"actProzessStart", "&Start", ""},
    {"actEinstellungenSave", "Einstellungen speichern", ""},
    {"actDatensicherungCreate", "Datensicherung erstellen", ""},
    {"actDatenCleanup", "Daten bereinigen", ""},
    {"actDatenCleanup2", "Archiv bereinigen", ""},
    {"actDatenImport", "Daten Import", ""},
    {"actUpdateDaten", "Update [Daten]", ""},
    {"actUpdateProgramm", "Update [Programm]", ""},
    {"actRechMoveImport", "Rechnung in den Eingangskorb", ""},

    {"actHelp", "Hilfe", "About", Qt::Key_F1},
    {"actAbout", "Programm", "About"},

    {"actRechView", "Rechnung ansehen", "Rechnung"},
    {"actEingangskorbReload", "Neu laden", "Rechnung", Qt::Key_F5},
    {"actRechKorr", "Rechnung korrigieren", "Rechnung"},
    {"actRechMoveArch", "Rechnung in Archiv verschieben", "Rechnung"},
    {"actRechDelete", "Rechnung löschen", "Rechnung"},
    {"actRechUndoFehler", "Fehler-Markierung entfernen", "Rechnung"},
    {"actGotoAuftrag", "Gehe zu Auftrag", "Rechnung"},

    {"actAuftragDelete", "Löschen", "Auftrag"},
    {"actAuftragViewBGL", "Begleitzettel ansehen", "Auftrag"},
    {"actBglDrucken", "Begleitzettel drucken", "Auftrag"},
    {"actBGLPrint", "Alle Begleitzettel drucken", "Auftrag"},
    {"actBglDruckeAlle", "Alle Begleitzettel drucken (Vorschau)", "Auftrag"},
    {"actShowAFile", "Auftragsdatei anzeigen", "Auftrag"},
    {"actShowDFile", "Nutzdaten anzeigen", "Auftrag"},
    {"actAuftragCreateEmail", "Email erzeugen", "Auftrag"},
    {"actAuftragCreateEmailAll", "Alle Emails versenden", "Auftrag"},
    {"actAuftragVersandt", "Email ist versandt", "Auftrag"},
    {"actAuftragEmailNichtversandt", "Email nicht versandt", "Auftrag"},
    {"actAuftragAllVersandt", "Alle Emails sind versandt", "Auftrag"},
    {"actAuftragEncoded", "verschlüsselt", "Auftrag"},
    {"actAuftragNotEncoded", "Nicht verschlüsselt", "Auftrag"},
    {"actExportNutzFile", "Exportieren...", "Auftrag"},
    {"actGotoRechnung", "Gehe zu Rechnung", "Auftrag"},

    {"actExportToDakota", "Daten zu Dakota exportieren", "Dakota"},
    {"actDakotaRun", "Dakotaverarbeitung starten", "Dakota"},
    {"actDakotaStart", "Dakota starten", "Dakota"},
    {"actDakotaProtokoll", "Dakota Protokoll", "Dakota"},
    {"actDakotaReadprotokoll", "Dakota-Ergebnis lesen", "Dakota"},
    {"actDakotaProkollkuerzen", "Protokoll kürzen", "Dakota"},
    {"actDakotaExpNutzfiles", "Export...", "Dakota"},
    {"actDakotaReadAnnahme", "Annahmestellen lesen", "Dakota"},

    {"actKTResolve", "Daten anzeigen", "Kostentraeger", Qt::Key_F12},
    {"actKTSave", "Speichern", "Kostentraeger"},
    {"actKTAdd", "IK hinzufügen", "Kostentraeger"},
    {"actKTDel", "IK löschen", "Kostentraeger"},
};

} // namespace

TfrmMain::TfrmMain(const QString& programDir, std::unique_ptr<TSecretStore> secrets, QWidget* parent)
    : QMainWindow(parent)
    , m_session(std::make_unique<TProgramSession>(programDir, std::move(secrets)))
    , m_verwaltung(std::make_unique<TdmVerwaltung>(m_session->Dirs().Stammdaten))
    , m_events(new TStoreEvents(this))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Norvex"));

    m_formModal = new TformModal(this);
    // Actions come first, because the menus and pages look them up by name and Action() throws for
    // a name not yet made.
    createActions();
    createMenus();
    createPages();
    createStatusBar();

    // The log sink writes to tsLog, so the sinks can only be set after createPages.
    m_session->SetLogSink([this](const QString& line) { tsLog->Append(line); });
    m_session->SetStepSink([this](const QString& text) { stepVisual(text); });
    m_session->SetWarningSink(
        [this](const QString& text) { ShowMessage(QMessageBox::Warning, QStringLiteral("Norvex"), text); });
    // Backup, clean-up and import; the backup also at shutdown (SIK_AUTO).
    auto* wartung = new TWartungMenue(*this);
    m_session->SetAutoBackup([wartung] { wartung->AutoBackup(); });
    // The update menu is not kept here: its QObject parent is the frame's window. Its backup runs
    // through the same TWartungMenue as the automatic one.
    new TUpdateMenue(*this, [wartung] { wartung->CreateBackup(); });
    m_formBusy = new TFormBusy(this);
    m_dakota = std::make_unique<TDakotaMenue>(*this);
    // Exports and protocol reads change which orders are open.
    connect(m_dakota.get(), &TDakotaMenue::AusgangskorbGeaendert, this, [this] { ReadAusgangskorb(); });
    // "Exportieren...": the order the shared menu was opened on.
    m_dakota->AuftragAuswahl = [this]() -> std::optional<qint64> {
        // In the outgoing basket, the first selected order is used. In the archive it is the
        // current order, and anywhere else there is none.
        const TAuftragAuswahl auswahl = tsAusgangskorb->Auswahl();
        if (auswahl.Ort == TAuftragOrt::Ausgangskorb && !auswahl.Ausgewaehlt.isEmpty())
            return auswahl.Ausgewaehlt.first();
        if (auswahl.Ort == TAuftragOrt::Archiv)
            return auswahl.Aktuell;
        return std::nullopt;
    };
    // Pointed at the incoming basket once the start-up knows it.
    m_eingangWaechter = std::make_unique<TEingangskorbWaechter>();
    // Loading addresses and templates shows in the third panel, under the
    // hourglass.
    m_verwaltung->SetStatusSink([this](const QString& text) {
        // Index 2 is the third status panel. Processing events makes the text appear during a long
        // load.
        m_panels[2]->setText(text);
        QCoreApplication::processEvents();
    });
    // Override cursors stack in QApplication, so each wait(true) must be followed by one
    // wait(false).
    m_verwaltung->SetWaitSink([](bool wait) {
        if (wait)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });

    // The window opens on the incoming basket; ShowTab throws if no tab has that name.
    ShowTab(QStringLiteral("tsEingangskorb"));
    SetViewMode(TViewMode::Normal);
}

TfrmMain::~TfrmMain()
{
    // Undoes the wait cursor that EnableActions(false) set if no EnableActions(true) followed.
    if (m_hourglass)
        QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- building

QAction* TfrmMain::addAction(const QString& name, const QString& caption, const QString& category,
                             const QKeySequence& key)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    // EnableActions reads this "category" property to pick out the Dakota actions.
    action->setProperty("category", category);
    if (!key.isEmpty())
        action->setShortcut(key);
    QWidget::addAction(action); // so that its key works everywhere in the window
    // m_actions is the list that Action(), EnableActions and the update menu's Actions() walk.
    m_actions << action;
    return action;
}

QAction* TfrmMain::Action(const QString& name) const
{
    // A linear search in creation order; the first action with the name wins.
    for (QAction* action : m_actions)
        if (action->objectName() == name)
            return action;
    throw Error(QStringLiteral("TfrmMain Aktion %1 nicht vorhanden.").arg(name));
}

void TfrmMain::createActions()
{
    for (const ActionDef& def : kActions)
        addAction(QLatin1String(def.name), QString::fromUtf8(def.caption), QLatin1String(def.category),
                  def.key ? QKeySequence(def.key) : QKeySequence());
    // The update actions are added to the "Über" menu below, but they stay hidden there.
    Action(QStringLiteral("actUpdateDaten"))->setVisible(false);
    Action(QStringLiteral("actUpdateProgramm"))->setVisible(false);
    connect(Action(QStringLiteral("actBeenden")), &QAction::triggered, this, &TfrmMain::actBeendenExecute);
    connect(Action(QStringLiteral("actHelp")), &QAction::triggered, this, &TfrmMain::actHelpExecute);
    connect(Action(QStringLiteral("actAbout")), &QAction::triggered, this, &TfrmMain::actAboutExecute);
}

void TfrmMain::createMenus()
{
    // Each lookup goes through Action(), so a missing name throws while the menus are built.
    auto action = [this](const char* name) { return Action(QLatin1String(name)); };

    QMenu* datei = menuBar()->addMenu(QStringLiteral("Datei"));
    datei->setObjectName(QStringLiteral("mnuDatei"));
    datei->addAction(action("actEinstellungenSave"));
    datei->addAction(action("actDatensicherungCreate"));
    QAction* printer = datei->addAction(QStringLiteral("Druckereinstellung"));
    printer->setObjectName(QStringLiteral("mnuDruckereinstellung"));
    connect(printer, &QAction::triggered, this, &TfrmMain::mnuDruckereinstellungClick);
    // The cover sheets print on the system's default printer until the set-up chose another.
    action("actBglDrucken")->setText(TqrBGLForm::BglDruckenCaption(TqrBGLForm::DefaultPrinterName()));
    datei->addSeparator();
    datei->addAction(action("actBeenden"));

    QMenu* reg = menuBar()->addMenu(QStringLiteral("Register"));
    reg->setObjectName(QStringLiteral("mnuRegister"));
    reg->addAction(QStringLiteral("Eingabe"))->setObjectName(QStringLiteral("mnuRegisterEingabe"));
    // The Register menu exists but its entry in the menu bar is hidden.
    reg->menuAction()->setVisible(false);

    QMenu* ueber = menuBar()->addMenu(QStringLiteral("Über"));
    ueber->setObjectName(QStringLiteral("mnuUeber"));
    ueber->addAction(action("actHelp"));
    ueber->addAction(action("actAbout"));
    ueber->addAction(action("actUpdateDaten"));
    ueber->addAction(action("actUpdateProgramm"));
}

TqrBGLForm& TfrmMain::BGLForm()
{
    // The cover sheet form is created on first use and then kept.
    if (!m_bglForm)
        m_bglForm = std::make_unique<TqrBGLForm>();
    return *m_bglForm;
}

void TfrmMain::mnuDruckereinstellungClick()
{
    BGLForm().PrinterSetup(this);
    // The set-up may have picked another printer; both captions follow the name it reports.
    PrinterChanged(BGLForm().PrinterName());
}

void TfrmMain::PrinterChanged(const QString& printerName)
{
    // The printer entry is found by object name among the window's descendants. If it is not
    // found, only the action's caption changes.
    if (QAction* entry = findChild<QAction*>(QStringLiteral("mnuDruckereinstellung")))
        entry->setText(TqrBGLForm::DruckereinstellungCaption(printerName));
    Action(QStringLiteral("actBglDrucken"))->setText(TqrBGLForm::BglDruckenCaption(printerName));
}

QWidget* TfrmMain::addPage(const char* name, const QString& caption, QWidget* page)
{
    // Tabs whose content comes with later features stay empty until then.
    if (!page)
        page = new QWidget;
    page->setObjectName(QLatin1String(name));
    pcMain->addTab(page, caption);
    // Only TPage pages take part in SetBusy and Started.
    if (auto* p = qobject_cast<TPage*>(page))
        m_pages << p;
    return page;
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

    popupX = new TPopupX(*this, this);
    // The baskets need popupX, so it is made first. They get their pages and editor once those
    // exist.
    m_koerbe = new TKoerbe(*this, this, *popupX);
    tsEingabe = new TEingabePage(*this, *m_koerbe);
    addPage("tsEingabe", QStringLiteral("&Eingabe"), tsEingabe);
    tsEingangskorb = new TEingangskorbPage(*this, *m_koerbe, *popupX);
    addPage("tsEingangskorb", QStringLiteral("Eingangs&korb"), tsEingangskorb);
    m_koerbe->SetPages(tsEingabe, tsEingangskorb);
    m_editor = std::make_unique<TRechnungEditorFenster>(*this);
    m_koerbe->SetEditor(m_editor.get());
    // The outgoing basket page is made before the process page, which takes its basket view. It is
    // added as a tab only after Verarbeitung and Protokoll, which sets the tab order.
    tsAusgangskorb = new TAusgangskorbPage(
        *this, *popupX, *m_formModal, [this](const QString& ids, bool preview) { PrintBegleitzettel(ids, preview); },
        [this](int sent, int total, bool connected, const QString& text) {
            ProzessProgressCount(sent, total, connected, text);
        });
    tsProzess = new TProzessPage(*this, tsAusgangskorb->Ausgangskorb());
    addPage("tsProzess", QStringLiteral("&Verarbeitung"), tsProzess);
    tsLog = new TLogPage;
    addPage("tsLog", QStringLiteral("&Protokoll"), tsLog);
    addPage("tsAusgangskorb", QStringLiteral("&Ausgangskorb"), tsAusgangskorb);
    tsArchivRechnung = new TArchivRechnungPage(*this, *popupX);
    tsArchivRechnung->SetEditor(m_editor.get());
    addPage("tsArchivRechnung", QStringLiteral("Archiv Rechnung"), tsArchivRechnung);
    // The order archive needs the invoice archive page, so it comes after it.
    tsArchivDtaus = new TArchivAuftraegePage(*this, *popupX, *tsArchivRechnung);
    addPage("tsArchivDtaus", QStringLiteral("Archiv Aufträge"), tsArchivDtaus);
    tsAusgangskorb->SetArchivAuswahl([this](const QWidget* control) { return tsArchivDtaus->Auswahl(control); });
    addPage("tsKTDaten", QStringLiteral("Kostenträger-Daten"), new TKTDatenPage(*this));
    m_settingsPage = new TSettingsTab(*this);
    addPage("tsEinstellungen", QStringLiteral("Einstellungen"), m_settingsPage);
    addPage("tsverwaltung", QStringLiteral("Verwaltung"), new TVerwaltungPage(*this, *m_verwaltung));

    // Connected only after every tab is in, so the currentChanged that QTabWidget emits for the
    // first added tab never reaches pcMainChange while pages are still missing.
    connect(pcMain, &QTabWidget::currentChanged, this, [this] { pcMainChange(); });
    createLoadPanel(central);
}

void TfrmMain::createLoadPanel(QWidget* central)
{
    // The load panel is a child of the central widget and overlaps the tabs; SetViewMode decides
    // which of the two is visible.
    pnlLoad = new QFrame(central);
    pnlLoad->setObjectName(QStringLiteral("pnlLoad"));
    pnlLoad->setFrameShape(QFrame::StyledPanel);
    pnlLoad->setFixedSize(420, 160);
    auto* layout = new QVBoxLayout(pnlLoad);
    imgLoad = new QLabel(QStringLiteral("Norvex"));
    imgLoad->setObjectName(QStringLiteral("imgLoad"));
    imgLoad->setAlignment(Qt::AlignCenter);
    QFont f = imgLoad->font();
    f.setPointSize(28);
    f.setBold(true);
    imgLoad->setFont(f);
    layout->addWidget(imgLoad, 1);
    pbMain = new QProgressBar;
    pbMain->setObjectName(QStringLiteral("pbMain"));
    pbMain->setRange(0, 100);
    pbMain->setValue(0);
    pbMain->setTextVisible(false);
    layout->addWidget(pbMain);
    lblProgress = new QLabel;
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->setWordWrap(true); // the backup's counters are longer than the panel
    layout->addWidget(lblProgress);
    // The filter recentres the panel whenever the central widget is resized.
    central->installEventFilter(this);
}

void TfrmMain::createStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    // The four panels are 200, 50, 250 and 50 pixels wide. Index 2 holds the Dakota and management
    // status, and index 3 holds the latest progress text.
    const int widths[4] = {200, 50, 250, 50};
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel;
        m_panels[i]->setObjectName(QStringLiteral("statusPanel%1").arg(i + 1));
        m_panels[i]->setFixedWidth(widths[i]);
        bar->addWidget(m_panels[i]);
    }
}

// ---------------------------------------------------------------- log, progress, messages

void TfrmMain::Log(const QString& text)
{
    m_session->Log(text);
}

void TfrmMain::ProzessProgress(qint64 position, qint64 total, bool log, const QString& text)
{
    // Shown on the process page and in the fourth panel, and logged with "Prozess: " only when log
    // is set.
    tsProzess->ShowProgress(position, total, text);
    m_panels[3]->setText(text);
    if (log)
        Log(QStringLiteral("Prozess: ") + text);
    // Work that reports progress runs on the GUI thread; processing events here repaints the
    // window between steps.
    QCoreApplication::processEvents();
}

void TfrmMain::ProzessProgressCount(qint64 position, qint64 total, bool connected, const QString& text)
{
    (void)connected;
    // Always logged. Sending 3 of 10 with the text "gesendet" gives "3/10 gesendet"; connected
    // plays no part.
    ProzessProgress(position, total, true, QStringLiteral("%1/%2 %3").arg(position).arg(total).arg(text));
}

void TfrmMain::LoadProgress(qint64 position, qint64 total, bool log, const QString& text)
{
    // Fills the start-up panel's bar. The text goes to its label and to the fourth panel.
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
    // One step per call, capped at the maximum: with the range 0 to 10, the eleventh call leaves
    // the bar at 10.
    pbMain->setValue(qMin(pbMain->value() + 1, pbMain->maximum()));
    // The short pause lets each step be seen on the splash before the next one.
    QThread::msleep(10);
    QCoreApplication::processEvents();
}

void TfrmMain::ShowMessage(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    // A set m_message hook takes the place of the message box.
    if (m_message) {
        m_message(icon, caption, text);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, this);
    box.exec();
}

// ---------------------------------------------------------------- actions, busy, view

bool TfrmMain::dakotaActive() const
{
    // HasSettings is checked first, so Settings() is not reached before the settings are loaded.
    return m_session->HasSettings() && m_session->Settings().DAKOTA_AKTIV;
}

void TfrmMain::EnableActions(bool enable)
{
    // An enable request while a long operation runs is ignored; EndBusy enables the actions once
    // the count reaches zero.
    if (enable && Busy())
        return; // the long operation's end enables them
    // m_hourglass pairs each set override cursor with exactly one restore, however often this is
    // called.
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
        // Disabling covers every action. Enabling leaves Dakota actions off while DAKOTA_AKTIV is
        // unset; for example, actDakotaRun stays disabled then, while actKTSave is enabled.
        action->setEnabled(enable && (!isDakota || dakota));
    }
    QCoreApplication::processEvents();
}

void TfrmMain::BeginBusy()
{
    // The calls nest: only the first BeginBusy disables the pages and actions, and nested ones
    // just count.
    if (m_busy++ > 0)
        return;
    for (TPage* page : m_pages)
        page->SetBusy(true);
    EnableActions(false);
}

void TfrmMain::EndBusy()
{
    // An EndBusy without a matching BeginBusy does nothing. The counter reaches zero before
    // EnableActions(true) runs, because that call refuses while Busy().
    if (m_busy == 0 || --m_busy > 0)
        return;
    for (TPage* page : m_pages)
        page->SetBusy(false);
    EnableActions(true);
    if (m_closeHeld) {
        m_closeHeld = false;
        // The held close is posted rather than called, so the shutdown runs after the handler that
        // ended the busy period has returned.
        postMessage(WM_SHUTDOWN);
    }
}

void TfrmMain::RequestShutdown()
{
    if (Busy())
        m_closeHeld = true;
    else
        postMessage(WM_SHUTDOWN);
}

void TfrmMain::SetViewMode(TViewMode mode)
{
    m_viewMode = mode;
    const bool normal = mode == TViewMode::Normal;
    // Any mode other than Normal shows the load panel instead of the tabs.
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
    // Integer centring: in a central widget 900 pixels wide, the 420-wide panel goes to x 240.
    pnlLoad->move((central->width() - pnlLoad->width()) / 2, (central->height() - pnlLoad->height()) / 2);
    pnlLoad->raise();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        centreLoadPanel();
    // After recentring, the event still goes on to the base filter.
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::ShowTab(const QString& tabName)
{
    for (int i = 0; i < pcMain->count(); ++i) {
        if (pcMain->widget(i)->objectName() == tabName) {
            pcMain->setCurrentIndex(i);
            // Called directly because setCurrentIndex emits nothing when the tab is already
            // current.
            pcMainChange();
            return;
        }
    }
    // A tab name that is not found throws instead of leaving the current tab.
    throw Error(QStringLiteral("TfrmMain Register %1 nicht vorhanden.").arg(tabName));
}

void TfrmMain::pcMainChange()
{
    // The outgoing basket view follows the two tabs that show it.
    QWidget* current = pcMain->currentWidget();
    // Only one widget can own the basket view. The process page takes it, and switching to the
    // outgoing basket moves it back into that page's layout, which reparents it.
    if (current == tsProzess) {
        tsProzess->TakeAusgangskorb();
    } else if (current == tsAusgangskorb && tsProzess->Ausgangskorb()->parentWidget() != tsAusgangskorb) {
        tsAusgangskorb->layout()->addWidget(tsProzess->Ausgangskorb());
        tsProzess->Ausgangskorb()->show();
    }
    // The invoice archive's filter holds only on its own tab.
    if (tsArchivRechnung) {
        tsArchivRechnung->TabGewechselt();
        tsArchivDtaus->TabGewechselt();
    }
}

void TfrmMain::SetRechnungEditor(TRechnungEditor* editor)
{
    m_koerbe->SetEditor(editor);
    tsArchivRechnung->SetEditor(editor);
}

// ---------------------------------------------------------------- stores and files

void TfrmMain::SaveStores()
{
    // The splash bar restarts at 0 of 2 and keeps its current text while the session saves.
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

// ---------------------------------------------------------------- outgoing basket

void TfrmMain::ReadAusgangskorb()
{
    tsAusgangskorb->ReadAusgangskorb();
}

void TfrmMain::AusgangskorbNotify(const void* sender, const QString& action, qint64 data, const QString& text)
{
    (void)sender;
    tsAusgangskorb->AusgangskorbNotify(action, data, text);
}

QString TfrmMain::BuildIdList() const
{
    return tsAusgangskorb->BuildIdList();
}

void TfrmMain::PrintBegleitzettel(const QString& idList, bool preview)
{
    BGLForm().PrintBegleitzettel(this, m_session->Orders(), idList, preview);
}

// ---------------------------------------------------------------- DAKOTA

void TfrmMain::SetDakotaStatusText(const QString& text)
{
    m_panels[2]->setText(text);
}

void TfrmMain::UpdateDakotaStatus()
{
    m_panels[2]->setText(m_session->DakotaStatusText());
}

int TfrmMain::ShowBusy(const QString& caption, const QString& text)
{
    // A busy dialog that is already open is not opened again; 0 is returned instead.
    if (m_formBusy->isVisible())
        return 0;
    m_formBusy->setWindowTitle(caption);
    m_formBusy->SetText(text);
    // Pending events run first; the run may have ended during them, and then no modal dialog is
    // opened.
    QCoreApplication::processEvents();
    if (!m_session->DakotaRunPending())
        return 0; // ended meanwhile, or none attached
    return m_formBusy->exec();
}

void TfrmMain::CloseBusy()
{
    // Does nothing when no busy dialog is shown.
    if (!m_formBusy->isVisible())
        return;
    m_formBusy->Finish();
    QCoreApplication::processEvents();
}

void TfrmMain::RunDakotaSteps()
{
    m_dakota->Verarbeitung().AutomatischeSchritte();
}

// ---------------------------------------------------------------- incoming basket watcher

TShellChangeNotifier& TfrmMain::EingangNotifier()
{
    return m_eingangWaechter->Notifier();
}

void TfrmMain::EingangGeaendert()
{
    // A burst of change notifications schedules one read. The flag stays set until the read
    // starts.
    if (FEingangGeaendert)
        return;
    FEingangGeaendert = true;
    // Runs once the pending window messages are processed.
    QTimer::singleShot(0, this, [this] { ApplicationIdle(); });
}

void TfrmMain::ApplicationIdle()
{
    if (!FEingangGeaendert)
        return;
    // During a long operation the read is retried every 200 ms until the busy period ends.
    if (Busy()) {
        // A long operation lets messages through; the basket waits for its end.
        QTimer::singleShot(200, this, [this] { ApplicationIdle(); });
        return;
    }
    // The flag is cleared before reading, so a change during the read schedules another read.
    FEingangGeaendert = false;
    tsEingangskorb->ReadEingangskorb();
}

// ---------------------------------------------------------------- start-up and shutdown

void TfrmMain::postMessage(int message)
{
    // Qt's postEvent takes ownership of the event and delivers it later through customEvent.
    QCoreApplication::postEvent(this, new QEvent(eventType(message)));
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The start-up is posted on the first show only, so the window is on screen before loading
    // begins and later shows do not start it again.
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
    const std::pair<const char*, const char*> hints[] = {
        {"actProzessStart", "Verarbeitung starten."},
        {"actDakotaStart", "Dakota-Programm starten"},
        {"actDakotaRun", "Dakota-Verarbeitung starten."},
        {"actDakotaProtokoll", "Dakota-Protokoll anzeigen."},
    };
    // Each of these four actions gets the same text as its tooltip and status tip.
    for (const auto& [name, text] : hints) {
        Action(QLatin1String(name))->setToolTip(QString::fromUtf8(text));
        Action(QLatin1String(name))->setStatusTip(QString::fromUtf8(text));
    }

    SetViewMode(TViewMode::Splash);
    // The start-up's steps move this 0 to 10 bar through stepVisual.
    pbMain->setRange(0, 10);
    pbMain->setValue(0);
    // Busy: the steps let window messages through, and a close request
    // among them waits for the end of the start-up.
    BeginBusy();
    bool started = false;
    try {
        // Logs "Init Start..." and every step, "Init ABBRUCH " + message on a
        // failure, and "Startup beendet." at its end.
        m_session->SetEingabeStep([this] {
            tsEingabe->ReadEingabekorb();
            tsEingabe->ReadSicherungen();
        });
        m_session->Startup();
        // Set only when Startup returns. The steps below need a started session.
        started = true;
        // The store events are attached only to a session that started.
        m_events->Attach(*m_session);
        const bool copyDir = !m_session->Settings().DAKOTA_COPYDIR.isEmpty();
        // Both export actions are visible only when DAKOTA_COPYDIR is set.
        Action(QStringLiteral("actDakotaExpNutzfiles"))->setVisible(copyDir);
        Action(QStringLiteral("actExportNutzFile"))->setVisible(copyDir);
        for (TPage* page : m_pages)
            page->Started();
        m_eingangWaechter->Start(m_session->Dirs().Import, [this] { EingangGeaendert(); });
        if (dakotaActive())
            UpdateDakotaStatus(); // after the readiness check of the start-up
    } catch (const Error&) {
        // The session has logged and shown "ABBRUCH " + message; the window
        // stays usable with what was loaded.
    }
    SetViewMode(TViewMode::Normal);
    // On success the session logs this line itself; after a failure the frame writes it.
    if (!started)
        Log(QStringLiteral("Startup beendet."));
    // Ends the busy period that BeginBusy opened, which also posts a close held during start-up.
    EndBusy();
}

void TfrmMain::FormShutdown()
{
    // While busy, the request is held; EndBusy posts it again once the count reaches zero.
    if (Busy()) {
        m_closeHeld = true; // runs when the long operation has ended
        return;
    }
    // A second request during the sequence, or after it has finished, is ignored.
    if (m_closing || m_canClose)
        return; // a second request while (or after) the sequence runs
    m_closing = true;
    // Disables every action and sets the wait cursor for the duration of the shutdown.
    EnableActions(false);
    try {
        SetViewMode(TViewMode::Splash);
        pbMain->setRange(0, 10);
        pbMain->setValue(0);
        // "Daten speichern ...", the stores, "Protkoll schreiben ...", the
        // log file, the closing snapshot, "Programm wird beendet.".
        m_session->Shutdown();
    } catch (const Error& e) {
        // A failed shutdown is only logged; the window still closes.
        Log(e.message());
    }
    // m_canClose is set before close(), so closeEvent accepts this time.
    m_canClose = true;
    m_closing = false;
    // The wait cursor from EnableActions(false) is undone here, because no EnableActions(true)
    // follows.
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
    // A close from the title bar or Beenden is refused and turned into the shutdown sequence,
    // which closes the window at its end. A close while the sequence runs is just refused.
    event->ignore();
    if (!m_closing)
        RequestShutdown();
}

// ---------------------------------------------------------------- the frame's own actions

void TfrmMain::actBeendenExecute()
{
    // Held while a long operation runs, posted otherwise.
    RequestShutdown();
}

void TfrmMain::actHelpExecute()
{
    ShowMessage(QMessageBox::Information, QStringLiteral("Norvex"),
                QStringLiteral("Abrechnung im Datenträgeraustauschverfahren (nach §302 SGB V)") + QStringLiteral("\n\n")
                    + QStringLiteral("Funktionsumfang: ") + QStringLiteral("\n")
                    + QStringLiteral("* Eingabe und Prüfung der erforderlichen Daten") + QStringLiteral("\n")
                    + QStringLiteral("* Aufbereitung der Daten (inkl. Verschlüsselung)") + QStringLiteral("\n")
                    + QStringLiteral("* Versand der Daten an die Annahmestellen") + QStringLiteral("\n")
                    + QStringLiteral(" "));
}

void TfrmMain::actAboutExecute()
{
    // The program info box is given the start-up panel's title label.
    m_formModal->ShowProgramInfo(imgLoad, QStringLiteral("Norvex"), QStringLiteral("1.30.00 - 03.12.25"));
}

} // namespace norvex
