/*
 * Connects the four maintenance actions of the main window to their handlers and serves as the
 * TWartungHost of TDatenpflege, turning its questions, messages, title and progress into message
 * boxes, the window title and the progress line. The backup reports progress on the load panel;
 * the manual backup first saves the stores under a busy guard and reads them again afterwards. The
 * other three actions go through run, which builds a TDatenpflege, hands it to the operation and
 * afterwards ends the busy state that Beginnt started, restores the title and shows any failure.
 */
#include "main/maintenance/ui/WartungMenue.h"

#include "core/Error.h"
#include "core/Notification.h"
#include "main/maintenance/Datensicherung.h"
#include "main/session/ProgramSession.h"
#include "main/session/StoreEvents.h"
#include "main/common/ui/FrameHost.h"
#include "main/common/ui/Widgets.h"

#include <QAction>
#include <QThread>

namespace norvex {

// The QObject parent is the main window, so this object is destroyed with it.
TWartungMenue::TWartungMenue(TFrameHost& frame)
    : QObject(frame.Window())
    , m_frame(frame)
{
    setObjectName(QStringLiteral("Wartung"));
    const struct {
        const char* name;
        void (TWartungMenue::*slot)();
        QString hint;
    } actions[] = {
        {"actDatensicherungCreate", &TWartungMenue::actDatensicherungCreateExecute, QString()},
        {"actDatenCleanup", &TWartungMenue::actDatenCleanupExecute, TDatenpflege::CleanupHinweis()},
        {"actDatenCleanup2", &TWartungMenue::actDatenCleanup2Execute, TDatenpflege::Cleanup2Hinweis()},
        {"actDatenImport", &TWartungMenue::actDatenImportExecute, TDatenpflege::ImportHinweis()},
    };
    // Each action is looked up in the frame by object name; only a non-empty hint becomes its
    // tooltip, so the backup action keeps whatever tooltip it has.
    for (const auto& a : actions) {
        QAction* action = m_frame.Action(QLatin1String(a.name));
        if (!a.hint.isEmpty())
            action->setToolTip(a.hint);
        connect(action, &QAction::triggered, this, a.slot);
    }
}

TWartungMenue::~TWartungMenue() = default;

// ---------------------------------------------------------------- backup

void TWartungMenue::CreateBackup()
{
    // Zip progress goes to the load panel and the zip's text lines to the log.
    TZipFortschritt progress(
        TZipFortschritt::Art::Sicherung,
        [this](qint64 position, qint64 total, bool log, const QString& text) {
            m_frame.LoadProgress(position, total, log, text);
        },
        [this](const QString& text) { m_frame.Log(text); });
    // The qualified name calls the free backup function; unqualified, it would name this member
    // itself.
    norvex::CreateBackup(m_frame.Session(), dates::now(), progress);
}

void TWartungMenue::AutoBackup()
{
    try {
        CreateBackup();
    } catch (const Error& e) {
        m_frame.Log(e.message());
        m_frame.ShowMessage(QMessageBox::Critical, QStringLiteral("Norvex"), e.message());
    }
    QThread::msleep(100);
}

void TWartungMenue::actDatensicherungCreateExecute()
{
    // saved records whether SaveStores went through, which decides below whether the stores are
    // read again.
    bool saved = false;
    QString failure;
    {
        // The guard and the Busy view mode cover only the save and the backup; both end before the
        // reload and the message.
        const TBusyGuard busy(m_frame);
        m_frame.SetViewMode(TViewMode::Busy);
        try {
            m_frame.SaveStores();
            saved = true;
            // A backup that fails after a good save leaves saved true, so the stores are still
            // reloaded.
            CreateBackup();
        } catch (const Error& e) {
            failure = e.message();
        }
        m_frame.SetViewMode(TViewMode::Normal);
    }
    // Read again only what was saved: a failed save keeps the changes in
    // memory.
    if (saved) {
        try {
            ReloadStores(m_frame.Session());
        } catch (const Error& e) {
            // A reload failure is shown only when nothing failed before, so the first error is the
            // one reported.
            if (failure.isEmpty())
                failure = e.message();
        }
    }
    if (!failure.isEmpty())
        m_frame.ShowMessage(QMessageBox::Critical, QStringLiteral("Norvex"), failure);
}

// ---------------------------------------------------------------- the stores

void TWartungMenue::run(const std::function<void(TDatenpflege&)>& work)
{
    // Without a started session nothing runs and nothing is shown.
    if (!m_frame.Session().Started())
        return;
    // The incoming-basket notices reach storeNotice only while the operation runs; because the
    // catch only records the message, the disconnect below is reached after a failure too.
    const QMetaObject::Connection in = connect(&m_frame.StoreEvents(), &TStoreEvents::EingangskorbNotify, this,
                                               &TWartungMenue::storeNotice);
    // The order store's progress shows through the outgoing basket page.
    QString failure;
    try {
        // Built inside the try, so an Error from its constructor is reported like one from the
        // work.
        TDatenpflege pflege(m_frame.Session(), *this);
        work(pflege);
    } catch (const Error& e) {
        failure = e.message();
    }
    disconnect(in);
    // Ends the busy state that Beginnt began; when Beginnt was never called m_busy is empty and
    // the reset does nothing.
    m_busy.reset();
    // Undoes any title that Titel set during the operation.
    m_frame.Window()->setWindowTitle(QStringLiteral("Norvex"));
    if (!failure.isEmpty()) {
        // The failure goes to the progress line as a logged entry at 0 of 0, and into a message
        // box.
        m_frame.ProzessProgress(0, 0, true, failure);
        m_frame.ShowMessage(QMessageBox::Critical, QStringLiteral("Norvex"), failure);
    }
}

void TWartungMenue::storeNotice(const QString& action, qint64 number, const QString& text)
{
    // Progress notices are logged, ProgressNoLog ones only shown, any other action ignored; number
    // carries both position and total, which the notify helpers take apart.
    const bool log = action == notify::Progress;
    if (log || action == notify::ProgressNoLog)
        m_frame.ProzessProgress(notify::progressPosition(number), notify::progressTotal(number), log, text);
}

void TWartungMenue::actDatenCleanupExecute()
{
    run([](TDatenpflege& p) { p.DatenCleanup(); });
}

void TWartungMenue::actDatenCleanup2Execute()
{
    run([](TDatenpflege& p) { p.ArchivCleanup(); });
}

void TWartungMenue::actDatenImportExecute()
{
    run([](TDatenpflege& p) { p.DatenImport(); });
}

// ---------------------------------------------------------------- TWartungHost

bool TWartungMenue::Frage(const QString& text, Knoepfe knoepfe)
{
    // OnFrage, when set, answers every question without a box, whichever buttons were asked for.
    if (OnFrage)
        return OnFrage(text);
    return askQuestion(m_frame.Window(), text, knoepfe == Knoepfe::OkAbbrechen);
}

void TWartungMenue::Meldung(const QString& text)
{
    m_frame.ShowMessage(QMessageBox::Information, QStringLiteral("Norvex"), text);
}

void TWartungMenue::Beginnt()
{
    m_frame.ShowTab(QStringLiteral("tsProzess"));
    // The guard lives in m_busy until run resets it; a second Beginnt replaces the first guard.
    m_busy = std::make_unique<TBusyGuard>(m_frame);
}

void TWartungMenue::Progress(qint64 position, qint64 total, bool log, const QString& text)
{
    m_frame.ProzessProgress(position, total, log, text);
}

void TWartungMenue::Titel(const QString& text)
{
    // Stays until run sets the title back to "Norvex".
    m_frame.Window()->setWindowTitle(text);
}

} // namespace norvex
