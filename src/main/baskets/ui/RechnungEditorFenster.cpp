/*
 * Adapts the invoice form TformXMLRechnung6 to TRechnungEditor. Every entry point goes through
 * Form, which creates the form on its first call and hooks up its ini access, log, trip dialog and
 * print preview; every later call reuses that same instance. Because creation reads the session's
 * cost-bearer directory and its directories, the first call has to come after these exist.
 */
#include "main/baskets/ui/RechnungEditorFenster.h"

#include "core/Table.h"
#include "entry/ui/FormXMLRechnung6.h"
#include "entry/ui/FrmLeistung.h"
#include "main/session/DruckEinstellungen.h"
#include "main/session/ProgramSession.h"
#include "main/session/Settings.h"
#include "main/common/ui/FrameHost.h"
#include "print/ui/RechnungForm.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

namespace norvex {

TRechnungEditorFenster::TRechnungEditorFenster(TFrameHost& main) : m_main(main) {}

TRechnungEditorFenster::~TRechnungEditorFenster() = default;

TformXMLRechnung6& TRechnungEditorFenster::Form()
{
    // Created lazily; once created, the form lives as long as this object.
    if (m_form)
        return *m_form;
    TProgramSession& session = m_main.Session();
    m_form = std::make_unique<TformXMLRechnung6>(m_main.Verwaltung(), &session.KT(), m_main.Window());
    // The ini path is fixed when the form is created; a later change of the master data directory
    // does not reach it.
    const QString ini = QDir(session.Dirs().Stammdaten).filePath(IniFileName());
    m_form->ReadIniValue = [ini](const QString& name) { return norvex::ReadIniValue(ini, name); };
    m_form->WriteIniValue = [ini](const QString& name, const QString& value) {
        norvex::WriteIniValue(ini, name, value);
    };
    // The session is captured by reference, so it has to outlive the form.
    m_form->Log = [&session](const QString& text) { session.Log(text); };
    // Trip entry: the editor's own dialog, for its trip commands and the shared ride.
    TfrmLeistung::Anbinden(*m_form, m_main.Verwaltung());
    // The print commands show what the editor holds, saved or not.
    QObject::connect(m_form.get(), &TformXMLRechnung6::DruckAngefordert, m_form.get(),
                     [this, &session](const QString& file, bool kurzform) {
                         // The print settings are read again at each print request, so a changed
                         // setting applies to the next print.
                         const TRechnungDruckEinstellungen settings = RechnungDruckEinstellungen(session.Settings());
                         // When the form holds an invoice dataset, the preview shows those unsaved
                         // data; otherwise it shows the file named in the request.
                         if (Table* dataset = m_form->Rechnung().xRechnung())
                             ShowInvoicePreview(m_form.get(), *dataset, kurzform, session.KT(), settings);
                         else
                             ShowInvoicePreview(m_form.get(), file, kurzform, session.KT(), settings);
                     });
    return *m_form;
}

void TRechnungEditorFenster::LoadRechnung(const QString& path)
{
    Form().LoadRechnung(path);
}

void TRechnungEditorFenster::SetEditierbar(bool value)
{
    Form().SetEditierbar(value);
}

void TRechnungEditorFenster::NeueRechnungVorbereiten(const TNeueRechnung& werte)
{
    // The editor takes the date (today), "EinzelRechNr", the caption and the
    // last cost bearer ("Letzte_KT_IK" of the same norvex.ini) itself.
    Form().NeueRechnung(werte.SaRechNr, werte.IKLE, werte.Name1, werte.Name2, werte.Name3);
}

void TRechnungEditorFenster::ShowModal()
{
    TformXMLRechnung6& form = Form();
    // Centres the form on the screen the window is on, falling back to the primary screen; when
    // there is no screen at all, the position is left as it is.
    if (const QScreen* screen = m_main.Window()->screen() ? m_main.Window()->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = form.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form.move(frame.topLeft());
    }
    form.exec();
}

bool TRechnungEditorFenster::DeleteOnClose() const
{
    // Reports false when the form was never created, and does not create it.
    return m_form && m_form->DeleteOnClose();
}

} // namespace norvex
