/*
 * Connects the two hidden update actions to TUpdate and implements the host interface that TUpdate
 * calls back. Stores and backup go to the frame, and the download goes to TUpdateDlgForm unless
 * OnDownload replaces it. Unpacking progress goes through a TZipFortschritt into the frame's load
 * progress and log, and failures go to the log and a critical message box. After an update that
 * released the stores, run() leaves three actions enabled.
 */
#include "main/update/ui/UpdateMenue.h"

#include "core/Error.h"
#include "main/session/ProgramSession.h"
#include "main/session/ZipFortschritt.h"
#include "main/update/UpdateDownload.h"
#include "main/common/ui/FrameHost.h"
#include "main/update/ui/UpdateDlgForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace norvex {

TUpdateMenue::TUpdateMenue(TFrameHost& frame, std::function<void()> backup)
    : QObject(frame.Window())
    , m_frame(frame)
    , m_backup(std::move(backup))
    , m_unzip(std::make_unique<TZipFortschritt>(
          TZipFortschritt::Art::Entpacken,
          [&frame](qint64 position, qint64 total, bool log, const QString& text) {
              // The unpacking's progress goes to the frame's load panel, and its text lines to the
              // frame's log.
              frame.LoadProgress(position, total, log, text);
          },
          [&frame](const QString& text) { frame.Log(text); }))
{
    setObjectName(QStringLiteral("Update"));
    connect(m_frame.Action(QStringLiteral("actUpdateDaten")), &QAction::triggered, this,
            &TUpdateMenue::actUpdateDatenExecute);
    connect(m_frame.Action(QStringLiteral("actUpdateProgramm")), &QAction::triggered, this,
            &TUpdateMenue::actUpdateProgrammExecute);
}

TUpdateMenue::~TUpdateMenue() = default;

void TUpdateMenue::actUpdateDatenExecute()
{
    run(&TUpdate::UpdateDaten);
}

void TUpdateMenue::actUpdateProgrammExecute()
{
    run(&TUpdate::UpdateProgramm);
}

void TUpdateMenue::run(bool (TUpdate::*update)())
{
    // Once an update has released the stores, another run returns without a message.
    if (m_frame.Session().StoresReleased())
        return;
    if (!m_frame.Session().Started()) {
        Meldung(QStringLiteral("Update nicht möglich: die Daten wurden beim Start nicht vollständig geladen."));
        return;
    }
    // A new TUpdate is made for each run, with this object as its host.
    TUpdate work(m_frame.Session(), *this);
    try {
        (work.*update)();
    } catch (const Error& e) {
        // An Error from any step is logged and shown. The check below still runs after it.
        Meldung(e.message());
    }
    if (m_frame.Session().StoresReleased()) {
        // Nothing may change the released stores until the restart.
        for (QAction* action : m_frame.Actions()) {
            const QString name = action->objectName();
            // Everything except Beenden, Hilfe and Programm is disabled, the update actions
            // included.
            action->setEnabled(name == QLatin1String("actBeenden") || name == QLatin1String("actHelp")
                               || name == QLatin1String("actAbout"));
        }
    }
}

void TUpdateMenue::ZeigeHauptseite()
{
    m_frame.ShowTab(QStringLiteral("tsProzess"));
}

void TUpdateMenue::SaveStores()
{
    m_frame.SaveStores();
}

void TUpdateMenue::CreateBackup()
{
    m_backup();
}

bool TUpdateMenue::Download(TUpdateDownload& download)
{
    // With OnDownload set, no dialog is built.
    if (OnDownload)
        return OnDownload(download);
    TUpdateDlgForm dialog(download, m_frame.Window());
    // The dialog exists only for this call. Accepted means the download ended with OK.
    return dialog.exec() == QDialog::Accepted;
}

void TUpdateMenue::ProzessProgress(qint64 position, qint64 total, bool log, const QString& text)
{
    m_frame.ProzessProgress(position, total, log, text);
}

void TUpdateMenue::UnzipProgress(int kind, qint64 number)
{
    if (kind == 3) // the number of files: the unpacking begins
        m_unzip->Reset();
    (*m_unzip)(kind, number);
}

void TUpdateMenue::Meldung(const QString& text)
{
    // Logged before the message box opens.
    m_frame.Log(text);
    m_frame.ShowMessage(QMessageBox::Critical, QStringLiteral("Norvex"), text);
}

void TUpdateMenue::Warten(int ms)
{
    const QDeadlineTimer until(ms);
    // Waits without freezing the window: events are processed for up to 50 ms at a time, with 10
    // ms pauses, until the deadline passes. For example, 1500 ms covers the 1.5 seconds before
    // UpdateDaten closes the window.
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

void TUpdateMenue::Beenden()
{
    m_frame.Window()->close();
}

} // namespace norvex
