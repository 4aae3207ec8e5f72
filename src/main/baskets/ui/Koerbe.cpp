/*
 * Connects the window's invoice actions to the basket operations and serves as the TKorbHost that
 * TKorbAktionen asks its questions of. Each operation first reads the selection from the page it
 * belongs to, then runs through ausfuehren, which does nothing while the host is busy, refuses
 * before start-up and turns any norvex::Error into a critical message box after clearing the wait
 * cursor. aufEingangskorb and eingabeFokus decide which basket an action applies to. The
 * operations use the pages given to SetPages, and tests may replace the question boxes and the
 * input dialog through handlers.
 */
#include "main/baskets/ui/Koerbe.h"

#include "core/Error.h"
#include "entry/ui/FrmInput.h"
#include "main/session/ProgramSession.h"
#include "main/baskets/ui/EingabePage.h"
#include "main/baskets/ui/EingangskorbPage.h"
#include "main/common/ui/FrameHost.h"
#include "main/common/ui/KorbListe.h"
#include "main/common/ui/PopupX.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>

namespace norvex {

namespace {
// The caption of every message box and question this class shows.
const QString kCaption = QStringLiteral("Norvex");
} // namespace

TKoerbe::TKoerbe(TFrameHost& host, QWidget* window, TPopupX& popupX)
    : QObject(window)
    , m_host(host)
    , m_window(window)
    , m_popupX(popupX)
    , m_aktionen(std::make_unique<TKorbAktionen>(host.Session(), *this))
{
    // The action only applies when the shared menu was last opened on the incoming basket; a
    // double-click on that list calls Ansehen directly instead.
    connect(m_host.Action(QStringLiteral("actRechView")), &QAction::triggered, this, [this] {
        if (aufEingangskorb())
            Ansehen();
    });
    connectAction("actEingangskorbReload", &TKoerbe::EingangskorbNeuLaden);
    connectAction("actRechKorr", &TKoerbe::Korrigieren);
    connectAction("actRechMoveArch", &TKoerbe::InArchiv);
    connectAction("actRechUndoFehler", &TKoerbe::FehlerEntfernen);
    // "Rechnung löschen" by where it was invoked: the input basket when it
    // has the focus, else the control the shared menu opened on.
    connect(m_host.Action(QStringLiteral("actRechDelete")), &QAction::triggered, this, [this] {
        // The focus check comes first: with the input basket focused it is the one deleted from,
        // whatever the shared menu last opened on.
        if (eingabeFokus())
            EingabeLoeschen();
        else if (aufEingangskorb())
            EingangskorbLoeschen();
    });
}

TKoerbe::~TKoerbe()
{
    // Pops every wait cursor this object still has pushed, so the application's override-cursor
    // stack is left as it was found.
    while (m_sanduhr > 0)
        Sanduhr(false);
}

void TKoerbe::connectAction(const char* name, void (TKoerbe::*handler)())
{
    // Action throws norvex::Error for an unknown name, so a missing action makes the construction
    // fail.
    connect(m_host.Action(QLatin1String(name)), &QAction::triggered, this, handler);
}

void TKoerbe::SetPages(TEingabePage* eingabe, TEingangskorbPage* eingangskorb)
{
    m_seiteEingabe = eingabe;
    m_seiteEingang = eingangskorb;
}

void TKoerbe::SetEditor(TRechnungEditor* editor)
{
    m_editor = editor;
    m_aktionen->SetEditor(editor);
}

QStringList TKoerbe::Dateien(TKorb korb) const
{
    return m_aktionen->Dateien(korb);
}

bool TKoerbe::aufEingangskorb() const
{
    // False until SetPages has supplied an incoming page; otherwise it compares against the
    // control the shared menu last opened on.
    return m_seiteEingang && m_popupX.PopupComponent() == m_seiteEingang->Eingangskorb();
}

bool TKoerbe::eingabeFokus() const
{
    return m_seiteEingabe && m_window->focusWidget() == m_seiteEingabe->Eingabekorb();
}

void TKoerbe::ausfuehren(const std::function<void(TKorbAktionen&)>& op)
{
    // A busy host makes every operation return silently, without any message.
    if (m_host.Busy())
        return;
    try {
        // Thrown here so that "not started" reaches the user by the same route as a failure inside
        // the operation.
        if (!m_host.Session().Started())
            throw Error(QStringLiteral("Startup nicht beendet."));
        op(*m_aktionen);
    } catch (const Error& e) {
        // An operation that failed after switching the hourglass on would otherwise leave it on.
        // Only norvex::Error is caught here; any other exception passes through.
        while (m_sanduhr > 0)
            Sanduhr(false);
        m_host.ShowMessage(QMessageBox::Critical, kCaption, e.message());
    }
}

namespace {

QString first(const QStringList& names)
{
    // An empty selection gives an empty name, which mitErster treats as nothing selected.
    return names.isEmpty() ? QString() : names.first();
}

} // namespace

void TKoerbe::mitErster(const TKorbListe* view, const std::function<void(TKorbAktionen&, const QString&)>& op)
{
    // Only the first selected name is used; with the selection [b, c] the operation gets b.
    const QString name = first(view->SelectedNames());
    // With nothing selected the operation is skipped entirely: there is no busy check, no start-up
    // check and no message.
    if (!name.isEmpty())
        ausfuehren([&](TKorbAktionen& a) { op(a, name); });
}

// ---------------------------------------------------------------- input basket

void TKoerbe::RechnungNeu()
{
    ausfuehren([](TKorbAktionen& a) { a.NeueRechnung(); });
}

void TKoerbe::RechnungBearbeiten()
{
    mitErster(m_seiteEingabe->Eingabekorb(), [](TKorbAktionen& a, const QString& name) { a.Bearbeiten(name); });
}

void TKoerbe::EingabeLoeschen()
{
    // The whole selection is passed on, even when empty; TKorbAktionen decides what an empty list
    // means.
    const QStringList names = m_seiteEingabe->Eingabekorb()->SelectedNames();
    ausfuehren([&](TKorbAktionen& a) { a.Loeschen(TKorb::Eingabe, names); });
}

void TKoerbe::InEingangskorb()
{
    const QStringList names = m_seiteEingabe->Eingabekorb()->SelectedNames();
    ausfuehren([&](TKorbAktionen& a) { a.InEingangskorb(names); });
}

void TKoerbe::InArchiv()
{
    mitErster(m_seiteEingabe->Eingabekorb(), [](TKorbAktionen& a, const QString& name) { a.InArchiv(name); });
}

void TKoerbe::Kopieren()
{
    mitErster(m_seiteEingabe->Eingabekorb(), [](TKorbAktionen& a, const QString& name) { a.Kopieren(name); });
}

void TKoerbe::Umbenennen()
{
    mitErster(m_seiteEingabe->Eingabekorb(), [](TKorbAktionen& a, const QString& name) { a.Umbenennen(name); });
}

void TKoerbe::Aktualisieren()
{
    ausfuehren([](TKorbAktionen& a) { a.Aktualisieren(); });
}

void TKoerbe::Sichern()
{
    ausfuehren([](TKorbAktionen& a) { a.Sichern(); });
}

namespace {

std::optional<QString> selectedSave(const TEingabePage* page)
{
    const QString name = first(page->Sicherungen()->SelectedNames());
    // An empty name becomes nullopt, so the operation is told that no save is selected rather than
    // given an empty name.
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

} // namespace

void TKoerbe::Wiederherstellen()
{
    const std::optional<QString> save = selectedSave(m_seiteEingabe);
    // The capture by reference holds because ausfuehren runs the operation before returning.
    ausfuehren([&](TKorbAktionen& a) { a.Wiederherstellen(save); });
}

void TKoerbe::SicherungenLoeschen()
{
    const std::optional<QString> save = selectedSave(m_seiteEingabe);
    ausfuehren([&](TKorbAktionen& a) { a.SicherungenLoeschen(save); });
}

// ---------------------------------------------------------------- incoming basket

void TKoerbe::Ansehen()
{
    mitErster(m_seiteEingang->Eingangskorb(), [](TKorbAktionen& a, const QString& name) { a.Ansehen(name); });
}

void TKoerbe::Korrigieren()
{
    // Only applies to the incoming basket the shared menu was opened on; otherwise nothing
    // happens.
    if (!aufEingangskorb())
        return;
    const QStringList names = m_seiteEingang->Eingangskorb()->SelectedNames();
    ausfuehren([&](TKorbAktionen& a) { a.Korrigieren(names); });
}

void TKoerbe::FehlerEntfernen()
{
    if (!aufEingangskorb())
        return;
    const QStringList names = m_seiteEingang->Eingangskorb()->SelectedNames();
    ausfuehren([&](TKorbAktionen& a) { a.FehlerEntfernen(names); });
}

void TKoerbe::EingangskorbLoeschen()
{
    const QStringList names = m_seiteEingang->Eingangskorb()->SelectedNames();
    ausfuehren([&](TKorbAktionen& a) { a.Loeschen(TKorb::Eingangskorb, names); });
}

void TKoerbe::EingangskorbNeuLaden()
{
    // Bypasses ausfuehren, so no error box appears; before start-up ReadEingangskorb itself
    // returns without reading.
    if (aufEingangskorb() && !m_host.Busy())
        m_seiteEingang->ReadEingangskorb();
}

// ---------------------------------------------------------------- TKorbHost

namespace {

QMessageBox::StandardButton frage(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(QMessageBox::Question, kCaption, text, buttons, parent);
    // The modal box is parented to the window; exec returns the button that was clicked, as a
    // StandardButton.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

bool TKoerbe::FrageJaAbbrechen(const QString& text)
{
    const auto buttons = QMessageBox::Yes | QMessageBox::Cancel;
    // A handler set by SetFrageHandler replaces the box. Only Yes counts as consent; Cancel, No or
    // any other answer gives false.
    return (m_frage ? m_frage(text, buttons) : frage(m_window, text, buttons)) == QMessageBox::Yes;
}

bool TKoerbe::FrageJaNein(const QString& text)
{
    const auto buttons = QMessageBox::Yes | QMessageBox::No;
    return (m_frage ? m_frage(text, buttons) : frage(m_window, text, buttons)) == QMessageBox::Yes;
}

void TKoerbe::Information(const QString& text)
{
    m_host.ShowMessage(QMessageBox::Information, kCaption, text);
}

void TKoerbe::Warnung(const QString& text)
{
    m_host.ShowMessage(QMessageBox::Warning, kCaption, text);
}

bool TKoerbe::Eingabe(const TEingabeFrage& frage, QString& value)
{
    TfrmInput dialog(m_window);
    dialog.setWindowTitle(frage.Caption);
    dialog.SetInfo(frage.Lines);
    dialog.HideMultiLine();
    dialog.lblEingabe2->setText(frage.Label);
    dialog.editEingabe->setText(frage.Value);
    dialog.editEingabe->setFocus();
    // A handler set by SetEingabeHandler replaces exec. `value` is written only on confirmation
    // and stays untouched on cancel.
    const bool ok = m_eingabe ? m_eingabe(dialog) : dialog.exec() == QDialog::Accepted;
    if (ok)
        value = dialog.editEingabe->text();
    return ok;
}

void TKoerbe::Log(const QString& text)
{
    m_host.Log(text);
}

void TKoerbe::Neu(TKorb korb)
{
    // Each basket is reread by the page that shows it; the saves are also listed on the input
    // page.
    switch (korb) {
    case TKorb::Eingabe:
        m_seiteEingabe->ReadEingabekorb();
        break;
    case TKorb::Sicherungen:
        m_seiteEingabe->ReadSicherungen();
        break;
    case TKorb::Eingangskorb:
        m_seiteEingang->ReadEingangskorb();
        break;
    }
}

bool TKoerbe::EingabeAuswaehlen(const QString& name)
{
    return m_seiteEingabe->Eingabekorb()->SelectOnly(name);
}

void TKoerbe::ZeigeTab(const QString& tabName)
{
    m_host.ShowTab(tabName);
}

void TKoerbe::Sanduhr(bool on)
{
    // The counter counts this object's pushes, so the off call below never pops more cursors than
    // were pushed here and ignores any extra calls.
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_sanduhr;
    } else if (m_sanduhr > 0) {
        QApplication::restoreOverrideCursor();
        --m_sanduhr;
    }
}

} // namespace norvex
