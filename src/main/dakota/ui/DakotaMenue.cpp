/*
 * Connects the frame's eight DAKOTA actions to slots, each of which runs one function of an owned
 * TDakotaVerarbeitung, and serves as that object's host by forwarding to the frame host. run
 * ignores a trigger while the frame is busy or the session has not started, and shows a
 * norvex::Error in an error box. OnMeldung and OnFrage can replace the message boxes and the
 * Yes/No question.
 */
#include "main/dakota/ui/DakotaMenue.h"

#include "core/Dates.h"
#include "core/Error.h"
#include "main/session/ProgramSession.h"
#include "main/common/ui/FrameHost.h"
#include "main/common/ui/Widgets.h"

#include <QAction>
#include <QLabel>

namespace norvex {

TDakotaMenue::TDakotaMenue(TFrameHost& frame)
    : m_frame(frame)
    , m_verarbeitung(std::make_unique<TDakotaVerarbeitung>(frame.Session(), static_cast<TDakotaHost&>(*this)))
{
    setObjectName(QStringLiteral("Dakota"));
    const std::pair<const char*, void (TDakotaMenue::*)()> actions[] = {
        {"actExportToDakota", &TDakotaMenue::actExportToDakotaExecute},
        {"actDakotaRun", &TDakotaMenue::actDakotaRunExecute},
        {"actDakotaStart", &TDakotaMenue::actDakotaStartExecute},
        {"actDakotaProtokoll", &TDakotaMenue::actDakotaProtokollExecute},
        {"actDakotaReadprotokoll", &TDakotaMenue::actDakotaReadprotokollExecute},
        {"actDakotaProkollkuerzen", &TDakotaMenue::actDakotaProkollkuerzenExecute},
        {"actDakotaExpNutzfiles", &TDakotaMenue::actDakotaExpNutzfilesExecute},
        {"actExportNutzFile", &TDakotaMenue::actExportNutzFileExecute},
    };
    // Each action is looked up in the frame by its object name, and its triggered signal is
    // connected to the slot paired with it.
    for (const auto& [name, slot] : actions)
        connect(m_frame.Action(QLatin1String(name)), &QAction::triggered, this, slot);
}

// Before the session: a run still attached no longer reaches this.
TDakotaMenue::~TDakotaMenue() = default;

void TDakotaMenue::run(const std::function<void(TDakotaVerarbeitung&)>& work)
{
    // While the frame is busy or the session has not started, a trigger is ignored without any
    // message.
    if (m_frame.Busy() || !m_frame.Session().Started())
        return;
    try {
        work(*m_verarbeitung);
    } catch (const Error& e) {
        Fehler(e.message());
    }
}

void TDakotaMenue::actExportToDakotaExecute()
{
    run([](TDakotaVerarbeitung& d) { d.ExportToDakota(); });
}

void TDakotaMenue::actDakotaRunExecute()
{
    run([](TDakotaVerarbeitung& d) { d.DakotaRun(); });
}

void TDakotaMenue::actDakotaStartExecute()
{
    run([](TDakotaVerarbeitung& d) { d.DakotaStart(); });
}

void TDakotaMenue::actDakotaProtokollExecute()
{
    run([](TDakotaVerarbeitung& d) { d.DakotaProtokoll(); });
}

void TDakotaMenue::actDakotaReadprotokollExecute()
{
    run([](TDakotaVerarbeitung& d) { d.DakotaReadprotokoll(); });
}

void TDakotaMenue::actDakotaProkollkuerzenExecute()
{
    run([](TDakotaVerarbeitung& d) { d.DakotaProkollkuerzen(dates::now()); });
}

void TDakotaMenue::actDakotaExpNutzfilesExecute()
{
    run([](TDakotaVerarbeitung& d) { d.DakotaExpNutzfiles(); });
}

void TDakotaMenue::actExportNutzFileExecute()
{
    // Without AuftragAuswahl, or when it returns no id, the order store's current row is exported.
    run([this](TDakotaVerarbeitung& d) { d.ExportNutzFile(AuftragAuswahl ? AuftragAuswahl() : std::nullopt); });
}

// ---------------------------------------------------------------- TDakotaHost

void TDakotaMenue::ProzessProgress(qint64 position, qint64 total, bool log, const QString& text)
{
    m_frame.ProzessProgress(position, total, log, text);
}

void TDakotaMenue::Log(const QString& text)
{
    m_frame.Log(text);
}

void TDakotaMenue::EnableActions(bool enable)
{
    m_frame.EnableActions(enable);
}

void TDakotaMenue::UpdateDakotaStatus()
{
    m_frame.UpdateDakotaStatus();
}

void TDakotaMenue::ReadAusgangskorb()
{
    // The outgoing basket is not read here; a signal is emitted for its receivers instead.
    Q_EMIT AusgangskorbGeaendert();
}

void TDakotaMenue::SaveStores()
{
    m_frame.SaveStores();
}

void TDakotaMenue::meldung(QMessageBox::Icon icon, const QString& text)
{
    // When set, OnMeldung replaces the box entirely, so no dialog opens.
    if (OnMeldung) {
        OnMeldung(icon, text);
        return;
    }
    // The error box has a single "Ja" button.
    QMessageBox box(icon, QStringLiteral("Norvex"), text,
                    icon == QMessageBox::Critical ? QMessageBox::Yes : QMessageBox::Ok, m_frame.Window());
    box.exec();
}

void TDakotaMenue::Fehler(const QString& text)
{
    meldung(QMessageBox::Critical, text);
}

void TDakotaMenue::Information(const QString& text)
{
    meldung(QMessageBox::Information, text);
}

bool TDakotaMenue::FrageJaNein(const QString& text)
{
    // When set, OnFrage gives the answer instead of the dialog.
    if (OnFrage)
        return OnFrage(text);
    return askQuestion(m_frame.Window(), text);
}

void TDakotaMenue::Sanduhr(bool on)
{
    if (on)
        m_frame.Window()->setCursor(Qt::WaitCursor);
    else
        m_frame.Window()->unsetCursor();
}

void TDakotaMenue::StatusPanel(const QString& text)
{
    m_frame.SetDakotaStatusText(text);
}

void TDakotaMenue::WarteAufDakota(const QString& caption, const QString& text)
{
    m_frame.ShowBusy(caption, text);
}

void TDakotaMenue::CloseBusy()
{
    m_frame.CloseBusy();
}

} // namespace norvex
