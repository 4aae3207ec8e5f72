/*
 * Builds the clean-up group box and forwards its buttons to one TVorlagenBereinigung, for which
 * the panel itself is the TWartungHost that answers questions, shows messages and receives the
 * start notice. "Bereinigung vorbereiten" runs the search and then fills the invoice list and the
 * two key lists from its results. Each of the two columns, Versicherte and Adressen, is a Spalte
 * with a key list, a result list and three buttons, found through spalte(art). Errors thrown by
 * the clean-up are shown as critical messages.
 */
#include "main/maintenance/ui/VorlagenPanel.h"

#include "core/Error.h"
#include "main/session/ProgramSession.h"
#include "main/common/ui/FrameHost.h"
#include "main/common/ui/Widgets.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace norvex {

namespace {

using Art = TVorlagenBereinigung::Art;

// NoSelection: the lists only display text.
QListWidget* liste(const char* name)
{
    auto* l = new QListWidget;
    l->setObjectName(QLatin1String(name));
    l->setSelectionMode(QAbstractItemView::NoSelection);
    return l;
}

QPushButton* knopf(const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    return b;
}

// The colour of a list while the preparation works in it.
void faerben(QListWidget* l, bool working)
{
    // The whole style sheet is replaced each time, so the white one also undoes the yellow.
    l->setStyleSheet(working ? QStringLiteral("QListWidget { background-color: yellow; }")
                             : QStringLiteral("QListWidget { background-color: white; }"));
}

} // namespace

TVorlagenPanel::TVorlagenPanel(TFrameHost& host, TdmVerwaltung& dm, QWidget* parent)
    : QGroupBox(QStringLiteral("Bereinigung Adressen und Versicherte (Vorlagen)"), parent)
    , m_host(host)
    , m_dm(dm)
{
    setObjectName(QStringLiteral("gbBereinigung"));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    SpinEdit1 = new QSpinBox;
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    // Days range 1 to 180, default 30; the value goes to Vorbereiten as the number of days back
    // from today.
    SpinEdit1->setRange(1, 180);
    SpinEdit1->setValue(30);
    top->addWidget(SpinEdit1);
    auto* tage = new QLabel(QStringLiteral(
        "Tage: es werden Versicherte und Adressen gesucht, die in Rechnungen der letzten [?] Tage verwendet wurden"));
    tage->setObjectName(QStringLiteral("lblTage"));
    tage->setWordWrap(true);
    top->addWidget(tage, 1);
    btnVorbereiten = knopf(QStringLiteral("btnBereinigungVorbereiten"), QStringLiteral("Bereinigung vorbereiten"));
    connect(btnVorbereiten, &QPushButton::clicked, this, &TVorlagenPanel::btnVorbereitenClick);
    top->addWidget(btnVorbereiten);
    layout->addLayout(top);

    lblHinweis = new QLabel(QStringLiteral("Nicht verwendete Daten können mit [Bereinigung durchführen] gelöscht werden"));
    lblHinweis->setObjectName(QStringLiteral("lblHinweis"));
    layout->addWidget(lblHinweis);

    auto* columns = new QHBoxLayout;
    auto* searched = new QVBoxLayout;
    searched->addWidget(new QLabel(QStringLiteral("Rechnungen")));
    zubereinigen = liste("zubereinigen");
    searched->addWidget(zubereinigen, 1);
    columns->addLayout(searched, 1);
    // Versicherte column first, Adressen second; the strings are the object names of each column's
    // key list and result list.
    columns->addWidget(makeSpalte(Art::Versicherte, "vorlagen", "delvor", "Versicherte"), 1);
    columns->addWidget(makeSpalte(Art::Adressen, "adressen", "deladr", "Adressen"), 1);
    layout->addLayout(columns, 1);
}

// Fills the Spalte of art and returns its column widget. Button names take "Vorlagen" for
// Versicherte and "Adressen" for Adressen, e.g. btnVorlagenBereinigen or btnAdressenZurueck. Each
// click lambda captures art by value, so a column's buttons act only on their own kind.
QWidget* TVorlagenPanel::makeSpalte(Art art, const char* list, const char* result, const char* title)
{
    Spalte& s = spalte(art);
    const QString word = art == Art::Adressen ? QStringLiteral("Adressen") : QStringLiteral("Vorlagen");
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(new QLabel(QLatin1String(title)));
    s.liste = liste(list);
    v->addWidget(s.liste, 1);
    auto* buttons = new QHBoxLayout;
    s.durchfuehren = knopf(QStringLiteral("btn%1Bereinigen").arg(word), QStringLiteral("Bereinigung durchführen"));
    s.sicherung = knopf(QStringLiteral("btn%1Sicherung").arg(word), QStringLiteral("Sicherung"));
    s.zurueck = knopf(QStringLiteral("btn%1Zurueck").arg(word), QStringLiteral("zurück"));
    connect(s.durchfuehren, &QPushButton::clicked, this, [this, art] { btnDurchfuehrenClick(art); });
    connect(s.sicherung, &QPushButton::clicked, this, [this, art] { btnSicherungClick(art); });
    connect(s.zurueck, &QPushButton::clicked, this, [this, art] { btnZurueckClick(art); });
    buttons->addWidget(s.durchfuehren);
    buttons->addWidget(s.sicherung);
    buttons->addWidget(s.zurueck);
    buttons->addStretch();
    v->addLayout(buttons);
    s.ergebnis = liste(result);
    v->addWidget(s.ergebnis, 1);
    // Both start hidden: the button appears only after a search finds keys of this kind, the
    // result list only after a clean-up run.
    s.durchfuehren->hide();
    s.ergebnis->hide();
    return box;
}

TVorlagenPanel::Spalte& TVorlagenPanel::spalte(Art art)
{
    // Any art other than Adressen maps to the Versicherte column.
    return art == Art::Adressen ? m_adressen : m_vorlagen;
}

// Created on first use rather than in the constructor; the panel passes itself through its private
// TWartungHost base, so the clean-up's questions and notices come back to Frage, Meldung and
// Beginnt. It lives as long as the panel, so its lists and found keys stay between clicks.
TVorlagenBereinigung& TVorlagenPanel::bereinigung()
{
    if (!m_bereinigung)
        m_bereinigung = std::make_unique<TVorlagenBereinigung>(m_host.Session(), m_dm, static_cast<TWartungHost&>(*this));
    return *m_bereinigung;
}

void TVorlagenPanel::SetBusy(bool busy)
{
    // Disabling the group box disables every control inside it.
    setEnabled(!busy);
}

void TVorlagenPanel::fehler(const QString& text)
{
    m_host.ShowMessage(QMessageBox::Critical, QStringLiteral("Norvex"), text);
}

void TVorlagenPanel::btnVorbereitenClick()
{
    // Without a started session nothing is searched and the lists stay as they were.
    if (!m_host.Session().Started())
        return;
    try {
        // A false result, the user having cancelled, leaves all lists untouched.
        if (!bereinigung().Vorbereiten(SpinEdit1->value(), dates::today()))
            return;
    } catch (const Error& e) {
        // After an error the code still goes on below and refills the lists with whatever the
        // clean-up holds at that point.
        fehler(e.message());
    }
    zubereinigen->clear();
    zubereinigen->addItems(bereinigung().Zubereinigen());
    // Each key list is refilled and set back to white, and its "Bereinigung durchführen" button is
    // shown only when that kind found at least one key.
    for (const Art art : {Art::Versicherte, Art::Adressen}) {
        Spalte& s = spalte(art);
        s.liste->clear();
        s.liste->addItems(art == Art::Adressen ? bereinigung().Adressen() : bereinigung().Vorlagen());
        faerben(s.liste, false);
        s.durchfuehren->setVisible(bereinigung().Gefunden(art));
    }
}

void TVorlagenPanel::btnDurchfuehrenClick(Art art)
{
    Spalte& s = spalte(art);
    // The result list is shown and emptied before the run, so after an error it stays visible and
    // empty.
    s.ergebnis->show();
    s.ergebnis->clear();
    try {
        s.ergebnis->addItems(bereinigung().Durchfuehren(art));
    } catch (const Error& e) {
        fehler(e.message());
    }
}

void TVorlagenPanel::btnSicherungClick(Art art)
{
    try {
        bereinigung().Sichern(art);
    } catch (const Error& e) {
        fehler(e.message());
    }
}

void TVorlagenPanel::btnZurueckClick(Art art)
{
    try {
        bereinigung().Zurueck(art);
    } catch (const Error& e) {
        fehler(e.message());
    }
}

// OnFrage, when set, answers every question without a box, whichever buttons were asked for;
// otherwise askQuestion gets the panel's window and whether the buttons are OK/Abbrechen.
bool TVorlagenPanel::Frage(const QString& text, Knoepfe knoepfe)
{
    if (OnFrage)
        return OnFrage(text);
    return askQuestion(window(), text, knoepfe == Knoepfe::OkAbbrechen);
}

void TVorlagenPanel::Meldung(const QString& text)
{
    m_host.ShowMessage(QMessageBox::Information, QStringLiteral("Norvex"), text);
}

// Hides each column's result list and button, empties its key list and colours it yellow, then
// shows the invoice list as the clean-up holds it now.
void TVorlagenPanel::Beginnt()
{
    for (const Art art : {Art::Versicherte, Art::Adressen}) {
        Spalte& s = spalte(art);
        s.ergebnis->hide();
        s.durchfuehren->hide();
        s.liste->clear();
        faerben(s.liste, true);
    }
    zubereinigen->clear();
    zubereinigen->addItems(bereinigung().Zubereinigen());
    // processEvents lets the cleared, yellow lists paint before control returns to the clean-up.
    QCoreApplication::processEvents();
}

} // namespace norvex
