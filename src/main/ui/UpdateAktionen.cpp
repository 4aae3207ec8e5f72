/*
 * Connects the window's two update actions to TUpdate runs and serves as the host that TUpdate
 * calls back into. Through it TUpdate shows the process page, saves the stores, makes a backup
 * through TWartungAktionen, downloads, reports progress, waits and closes the window. Each action
 * builds a fresh TUpdate on the frame's session, and run refuses it once the stores are released
 * or when the start did not complete. Unpacking progress goes to one TZipFortschritt held for the
 * object's lifetime, which reports to the frame's load progress and log.
 */
#include "main/ui/UpdateAktionen.h"

#include "core/Error.h"
#include "main/Datensicherung.h"
#include "main/ProgramSession.h"
#include "main/UpdateDownload.h"
#include "main/ui/MainWindow.h"
#include "main/ui/UpdateDlgForm.h"
#include "main/ui/WartungAktionen.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace norvex {

// Parented to the frame, so Qt deletes it with the window; the lambdas hold the frame by
// reference.
TUpdateAktionen::TUpdateAktionen(TfrmMain& frame, TWartungAktionen& wartung)
    : QObject(&frame)
    , m_frame(frame)
    , m_wartung(wartung)
    , m_unzip(std::make_unique<TZipFortschritt>(
          TZipFortschritt::Art::Entpacken,
          [&frame](qint64 position, qint64 total, bool log, const QString& text) {
              frame.LoadProgress(position, total, log, text);
          },
          [&frame](const QString& text) { frame.Log(text); }))
{
    setObjectName(QStringLiteral("Update"));
    // Action finds the actions by object name, so these two names have to match entries of the
    // frame's action list.
    connect(m_frame.Action(QStringLiteral("actUpdateDaten")), &QAction::triggered, this,
            &TUpdateAktionen::actUpdateDatenExecute);
    connect(m_frame.Action(QStringLiteral("actUpdateProgramm")), &QAction::triggered, this,
            &TUpdateAktionen::actUpdateProgrammExecute);
}

TUpdateAktionen::~TUpdateAktionen() = default;

void TUpdateAktionen::actUpdateDatenExecute()
{
    run(&TUpdate::UpdateDaten);
}

void TUpdateAktionen::actUpdateProgrammExecute()
{
    run(&TUpdate::UpdateProgramm);
}

// The update comes in as a member pointer, so both actions share the checks, the error report and
// the lock-down after a release. A false result is not reported here, because TUpdate shows its
// own refusals through Meldung.
void TUpdateAktionen::run(bool (TUpdate::*update)())
{
    if (m_frame.Session().StoresReleased())
        return;
    if (!m_frame.Session().Started()) {
        Meldung(QStringLiteral("Update nicht möglich: die Daten wurden beim Start nicht vollständig geladen."));
        return;
    }
    TUpdate work(m_frame.Session(), *this);
    try {
        (work.*update)();
    } catch (const Error& e) {
        Meldung(e.message());
    }
    // The check runs after failure too: UpdateProgramm can release the stores and then fail while
    // installing.
    if (m_frame.Session().StoresReleased()) {
        // Nothing may change the released stores until the restart.
        for (QAction* action : m_frame.Actions()) {
            const QString name = action->objectName();
            action->setEnabled(name == QLatin1String("actBeenden") || name == QLatin1String("actHelp")
                               || name == QLatin1String("actAbout"));
        }
    }
}

void TUpdateAktionen::ZeigeHauptseite()
{
    m_frame.ShowTab(QStringLiteral("tsProzess"));
}

void TUpdateAktionen::SaveStores()
{
    m_frame.SaveStores();
}

void TUpdateAktionen::CreateBackup()
{
    m_wartung.CreateBackup();
}

// A set OnDownload replaces the modal TUpdateDlgForm, so a download can run without a dialog.
// Otherwise the result is true only when the dialog is accepted.
bool TUpdateAktionen::Download(TUpdateDownload& download)
{
    if (OnDownload)
        return OnDownload(download);
    TUpdateDlgForm dialog(download, &m_frame);
    return dialog.exec() == QDialog::Accepted;
}

void TUpdateAktionen::ProzessProgress(qint64 position, qint64 total, bool log, const QString& text)
{
    m_frame.ProzessProgress(position, total, log, text);
}

void TUpdateAktionen::UnzipProgress(int kind, qint64 number)
{
    // The reset at the start of each archive lets the one long-lived TZipFortschritt serve several
    // unpack runs.
    if (kind == 3) // the number of files: the unpacking begins
        m_unzip->Reset();
    (*m_unzip)(kind, number);
}

void TUpdateAktionen::Meldung(const QString& text)
{
    m_frame.Log(text);
    m_frame.ShowMessage(QMessageBox::Critical, QStringLiteral("Norvex"), text);
}

// Keeps the event loop running for ms milliseconds, so the last progress text is painted before
// Beenden closes the window. Each pass handles events for at most 50 ms and then sleeps 10 ms. An
// ms of 0 returns at once, while a negative ms gives a QDeadlineTimer that never expires.
void TUpdateAktionen::Warten(int ms)
{
    const QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

// close() goes through the window's closeEvent, so an update ends the program by the same path as
// a user's close.
void TUpdateAktionen::Beenden()
{
    m_frame.close();
}

} // namespace norvex
