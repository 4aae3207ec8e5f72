/*
 * Wires the main window's backup, two cleanup and import actions, and acts as the TWartungHost
 * through which TDatenpflege asks, reports, sets the title and shows progress. Store jobs go
 * through run, which needs a started session and routes the store's EingangskorbNotify signals to
 * the process progress for the job's duration. After the job, run drops the busy guard, restores
 * the title and shows any Error. The busy guard is created by Beginnt, called back from
 * TDatenpflege, and released by run. Backups are written with a TZipFortschritt that reports to
 * the load progress and the log.
 */
#include "main/ui/WartungAktionen.h"

#include "core/Error.h"
#include "core/Notification.h"
#include "main/Datensicherung.h"
#include "main/ProgramSession.h"
#include "main/StoreEvents.h"
#include "main/ui/MainWindow.h"
#include "main/ui/Widgets.h"

#include <QAction>
#include <QThread>

namespace norvex {

TWartungAktionen::TWartungAktionen(TfrmMain& frame)
    : QObject(&frame)
    , m_frame(frame)
{
    setObjectName(QStringLiteral("Wartung"));
    // Each entry gives an action name, its slot and a tooltip taken from TDatenpflege; an empty
    // hint leaves the action's tooltip as it was.
    const struct {
        const char* name;
        void (TWartungAktionen::*slot)();
        QString hint;
    } actions[] = {
        {"actDatensicherungCreate", &TWartungAktionen::actDatensicherungCreateExecute, QString()},
        {"actDatenCleanup", &TWartungAktionen::actDatenCleanupExecute, TDatenpflege::CleanupHinweis()},
        {"actDatenCleanup2", &TWartungAktionen::actDatenCleanup2Execute, TDatenpflege::Cleanup2Hinweis()},
        {"actDatenImport", &TWartungAktionen::actDatenImportExecute, TDatenpflege::ImportHinweis()},
    };
    for (const auto& a : actions) {
        QAction* action = m_frame.Action(QLatin1String(a.name));
        if (!a.hint.isEmpty())
            action->setToolTip(a.hint);
        connect(action, &QAction::triggered, this, a.slot);
    }
}

TWartungAktionen::~TWartungAktionen() = default;

// ---------------------------------------------------------------- backup

void TWartungAktionen::CreateBackup()
{
    // The backup is stamped with dates::now(). An Error from norvex::CreateBackup reaches the
    // caller, and both AutoBackup and actDatensicherungCreateExecute catch it.
    TZipFortschritt progress(
        TZipFortschritt::Art::Sicherung,
        [this](qint64 position, qint64 total, bool log, const QString& text) {
            m_frame.LoadProgress(position, total, log, text);
        },
        [this](const QString& text) { m_frame.Log(text); });
    norvex::CreateBackup(m_frame.Session(), dates::now(), progress);
}

// Reports a failed backup in the log and a message box instead of throwing; the 100 ms pause
// follows success and failure alike.
void TWartungAktionen::AutoBackup()
{
    try {
        CreateBackup();
    } catch (const Error& e) {
        m_frame.Log(e.message());
        m_frame.ShowMessage(QMessageBox::Critical, QStringLiteral("Norvex"), e.message());
    }
    QThread::msleep(100);
}

void TWartungAktionen::actDatensicherungCreateExecute()
{
    // saved records whether SaveStores completed, because only a completed save allows the stores
    // to be read back.
    bool saved = false;
    QString failure;
    {
        // The busy guard and the Busy view mode cover only the save and the backup. Normal mode is
        // set again after the catch, so it is restored on error too, and the window is out of busy
        // mode before the reload and the message box.
        const TBusyGuard busy(m_frame);
        m_frame.SetViewMode(TfrmMain::TViewMode::Busy);
        try {
            m_frame.SaveStores();
            saved = true;
            CreateBackup();
        } catch (const Error& e) {
            failure = e.message();
        }
        m_frame.SetViewMode(TfrmMain::TViewMode::Normal);
    }
    // Read again only what was saved: a failed save keeps the changes in
    // memory.
    if (saved) {
        try {
            ReloadStores(m_frame.Session());
        } catch (const Error& e) {
            // failure keeps the first error. A reload error is therefore shown only when the save
            // and the backup both succeeded.
            if (failure.isEmpty())
                failure = e.message();
        }
    }
    if (!failure.isEmpty())
        m_frame.ShowMessage(QMessageBox::Critical, QStringLiteral("Norvex"), failure);
}

// ---------------------------------------------------------------- the stores

void TWartungAktionen::run(const std::function<void(TDatenpflege&)>& work)
{
    // Without a started session the action does nothing and shows no message.
    if (!m_frame.Session().Started())
        return;
    // The connection handle is kept so it can be removed after the job, even when the job threw.
    // Without that, notices from later store work would keep driving the process progress.
    const QMetaObject::Connection in = connect(&m_frame.StoreEvents(), &TStoreEvents::EingangskorbNotify, this,
                                               &TWartungAktionen::storeNotice);
    // The order store's progress shows through the outgoing basket page.
    QString failure;
    try {
        TDatenpflege pflege(m_frame.Session(), *this);
        work(pflege);
    } catch (const Error& e) {
        failure = e.message();
    }
    disconnect(in);
    // Ends the busy state that Beginnt began, whether the job finished or threw; if Beginnt never
    // ran, m_busy is already empty.
    m_busy.reset();
    m_frame.setWindowTitle(QStringLiteral("Norvex"));
    if (!failure.isEmpty()) {
        // The error goes to the process progress as well, with log set, besides the message box.
        m_frame.ProzessProgress(0, 0, true, failure);
        m_frame.ShowMessage(QMessageBox::Critical, QStringLiteral("Norvex"), failure);
    }
}

void TWartungAktionen::storeNotice(const QString& action, qint64 number, const QString& text)
{
    // Progress is shown and logged, ProgressNoLog only shown, and any other action is ignored.
    // Both position and total are derived from the one number by the notify helpers.
    const bool log = action == notify::Progress;
    if (log || action == notify::ProgressNoLog)
        m_frame.ProzessProgress(notify::progressPosition(number), notify::progressTotal(number), log, text);
}

void TWartungAktionen::actDatenCleanupExecute()
{
    run([](TDatenpflege& p) { p.DatenCleanup(); });
}

void TWartungAktionen::actDatenCleanup2Execute()
{
    run([](TDatenpflege& p) { p.ArchivCleanup(); });
}

void TWartungAktionen::actDatenImportExecute()
{
    run([](TDatenpflege& p) { p.DatenImport(); });
}

// ---------------------------------------------------------------- TWartungHost

bool TWartungAktionen::Frage(const QString& text, Knoepfe knoepfe)
{
    // A set OnFrage answers in place of the dialog; it gets only the text, not the buttons.
    if (OnFrage)
        return OnFrage(text);
    // askQuestion gets true for OkAbbrechen and false for any other Knoepfe value.
    return askQuestion(&m_frame, text, knoepfe == Knoepfe::OkAbbrechen);
}

void TWartungAktionen::Meldung(const QString& text)
{
    m_frame.ShowMessage(QMessageBox::Information, QStringLiteral("Norvex"), text);
}

// Shows the process page and starts the busy guard that run releases; a second call replaces the
// existing guard.
void TWartungAktionen::Beginnt()
{
    m_frame.ShowTab(QStringLiteral("tsProzess"));
    m_busy = std::make_unique<TBusyGuard>(m_frame);
}

void TWartungAktionen::Progress(qint64 position, qint64 total, bool log, const QString& text)
{
    m_frame.ProzessProgress(position, total, log, text);
}

void TWartungAktionen::Titel(const QString& text)
{
    m_frame.setWindowTitle(text);
}

} // namespace norvex
