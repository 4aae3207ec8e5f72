/*
 * Binds the window's Dakota actions to a processing object and acts as that object's host, passing
 * its progress, log, enabling, status and busy-window calls on to the main window. The constructor
 * finds each action on the window by object name and connects its triggered signal to a slot. Each
 * slot wraps one processing call in run(), which skips the call while the window is busy or the
 * session has not started, and shows any Error as a critical message. Messages and yes/no
 * questions go to the OnMeldung and OnFrage callbacks when they are set, otherwise to a modal box
 * on the window.
 */
#include "main/ui/DakotaAktionen.h"

#include "core/Dates.h"
#include "core/Error.h"
#include "main/ProgramSession.h"
#include "main/ui/MainWindow.h"
#include "main/ui/Widgets.h"

#include <QAction>
#include <QLabel>

namespace norvex {

TDakotaAktionen::TDakotaAktionen(TfrmMain& frame)
    : m_frame(frame)
    , m_verarbeitung(std::make_unique<TDakotaVerarbeitung>(frame.Session(), static_cast<TDakotaHost&>(*this)))
{
    setObjectName(QStringLiteral("Dakota"));
    // Pairs of action object name and slot. Each name is looked up on the window, so it must match
    // a name the window gave its action.
    const std::pair<const char*, void (TDakotaAktionen::*)()> actions[] = {
        {"actExportToDakota", &TDakotaAktionen::actExportToDakotaExecute},
        {"actDakotaRun", &TDakotaAktionen::actDakotaRunExecute},
        {"actDakotaStart", &TDakotaAktionen::actDakotaStartExecute},
        {"actDakotaProtokoll", &TDakotaAktionen::actDakotaProtokollExecute},
        {"actDakotaReadprotokoll", &TDakotaAktionen::actDakotaReadprotokollExecute},
        {"actDakotaProkollkuerzen", &TDakotaAktionen::actDakotaProkollkuerzenExecute},
        {"actDakotaExpNutzfiles", &TDakotaAktionen::actDakotaExpNutzfilesExecute},
        {"actExportNutzFile", &TDakotaAktionen::actExportNutzFileExecute},
    };
    for (const auto& [name, slot] : actions)
        connect(m_frame.Action(QLatin1String(name)), &QAction::triggered, this, slot);
}

// Before the session: a run still attached no longer reaches this.
TDakotaAktionen::~TDakotaAktionen() = default;

void TDakotaAktionen::run(const std::function<void(TDakotaVerarbeitung&)>& work)
{
    // A busy window or an unfinished start-up turns every action into a silent no-op, with no
    // message shown.
    if (m_frame.Busy() || !m_frame.Session().Started())
        return;
    try {
        work(*m_verarbeitung);
    } catch (const Error& e) {
        Fehler(e.message());
    }
}

void TDakotaAktionen::actExportToDakotaExecute()
{
    run([](TDakotaVerarbeitung& d) { d.ExportToDakota(); });
}

void TDakotaAktionen::actDakotaRunExecute()
{
    run([](TDakotaVerarbeitung& d) { d.DakotaRun(); });
}

void TDakotaAktionen::actDakotaStartExecute()
{
    run([](TDakotaVerarbeitung& d) { d.DakotaStart(); });
}

void TDakotaAktionen::actDakotaProtokollExecute()
{
    run([](TDakotaVerarbeitung& d) { d.DakotaProtokoll(); });
}

void TDakotaAktionen::actDakotaReadprotokollExecute()
{
    run([](TDakotaVerarbeitung& d) { d.DakotaReadprotokoll(); });
}

void TDakotaAktionen::actDakotaProkollkuerzenExecute()
{
    // The current time is passed as the reference point for shortening the protocol.
    run([](TDakotaVerarbeitung& d) { d.DakotaProkollkuerzen(dates::now()); });
}

void TDakotaAktionen::actDakotaExpNutzfilesExecute()
{
    run([](TDakotaVerarbeitung& d) { d.DakotaExpNutzfiles(); });
}

void TDakotaAktionen::actExportNutzFileExecute()
{
    // AuftragAuswahl is optional. When it is not set, the export gets std::nullopt, meaning no
    // order is chosen.
    run([this](TDakotaVerarbeitung& d) { d.ExportNutzFile(AuftragAuswahl ? AuftragAuswahl() : std::nullopt); });
}

// ---------------------------------------------------------------- TDakotaHost

void TDakotaAktionen::ProzessProgress(qint64 position, qint64 total, bool log, const QString& text)
{
    m_frame.ProzessProgress(position, total, log, text);
}

void TDakotaAktionen::Log(const QString& text)
{
    m_frame.Log(text);
}

void TDakotaAktionen::EnableActions(bool enable)
{
    m_frame.EnableActions(enable);
}

void TDakotaAktionen::UpdateDakotaStatus()
{
    m_frame.UpdateDakotaStatus();
}

void TDakotaAktionen::ReadAusgangskorb()
{
    // The outgoing basket is not read here; this only emits AusgangskorbGeaendert for whoever
    // listens.
    Q_EMIT AusgangskorbGeaendert();
}

void TDakotaAktionen::SaveStores()
{
    m_frame.SaveStores();
}

void TDakotaAktionen::meldung(QMessageBox::Icon icon, const QString& text)
{
    // A set OnMeldung replaces the message box completely, and nothing is shown here.
    if (OnMeldung) {
        OnMeldung(icon, text);
        return;
    }
    // The error box has a single "Ja" button.
    QMessageBox box(icon, QStringLiteral("Norvex"), text,
                    icon == QMessageBox::Critical ? QMessageBox::Yes : QMessageBox::Ok, &m_frame);
    box.exec();
}

void TDakotaAktionen::Fehler(const QString& text)
{
    meldung(QMessageBox::Critical, text);
}

void TDakotaAktionen::Information(const QString& text)
{
    meldung(QMessageBox::Information, text);
}

bool TDakotaAktionen::FrageJaNein(const QString& text)
{
    // A set OnFrage answers instead of the dialog. Without it, askQuestion asks with the window as
    // parent.
    if (OnFrage)
        return OnFrage(text);
    return askQuestion(&m_frame, text);
}

void TDakotaAktionen::Sanduhr(bool on)
{
    if (on)
        m_frame.setCursor(Qt::WaitCursor);
    else
        m_frame.unsetCursor();
}

void TDakotaAktionen::StatusPanel(const QString& text)
{
    // Looks the label up by name. On the main window this is the third status panel (m_panels[2]).
    // If no label has that name, the text is dropped.
    if (auto* panel = m_frame.findChild<QLabel*>(QStringLiteral("statusPanel3")))
        panel->setText(text);
}

void TDakotaAktionen::WarteAufDakota(const QString& caption, const QString& text)
{
    m_frame.ShowBusy(caption, text);
}

void TDakotaAktionen::CloseBusy()
{
    m_frame.CloseBusy();
}

} // namespace norvex
