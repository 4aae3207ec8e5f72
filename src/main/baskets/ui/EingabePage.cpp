/*
 * Builds the input basket's page: a vertical splitter with the invoice list above and, below, the
 * intermediate-save buttons beside the list of ".sik" files. Buttons, context-menu entries and
 * double-clicks all call TKoerbe slots; the page holds no file logic and only fills its two lists
 * from TKoerbe::Dateien. An event filter on the invoice list runs the menu's shortcut keys and
 * Enter there, ahead of the window's own shortcuts. SetBusy disables the lists, the buttons and
 * the menu's own entries while work runs.
 */
#include "main/baskets/ui/EingabePage.h"

#include "main/baskets/ui/Koerbe.h"
#include "main/common/ui/KorbListe.h"
#include "main/common/ui/PopupX.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace norvex {

TEingabePage::TEingabePage(TFrameHost& host, TKoerbe& koerbe, QWidget* parent)
    : TPage(parent)
    , m_host(host)
    , m_koerbe(koerbe)
{
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Vertical);
    layout->addWidget(splitter);

    lvEingabekorb = new TKorbListe(QStringLiteral("lvEingabekorb"));
    lvEingabekorb->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter see the invoice list's keys before the window's shortcuts do.
    lvEingabekorb->installEventFilter(this);
    splitter->addWidget(lvEingabekorb);

    auto* panel = new QGroupBox(QStringLiteral("Zwischensicherungen"));
    panel->setObjectName(QStringLiteral("pnlZwischensicherungen"));
    auto* row = new QHBoxLayout(panel);
    auto* buttons = new QVBoxLayout;
    // Creates a button, writes it into the member passed by reference, connects its click to the
    // TKoerbe handler and adds it to the button column.
    auto button = [&](QPushButton*& b, const char* name, const QString& caption, void (TKoerbe::*handler)()) {
        b = new QPushButton(caption);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, &m_koerbe, handler);
        buttons->addWidget(b);
    };
    button(Button25, "Button25", QStringLiteral("Eingaben sichern"), &TKoerbe::Sichern);
    button(Button28, "Button28", QStringLiteral("Sicherungen wiederherstellen"), &TKoerbe::Wiederherstellen);
    button(Button27, "Button27", QStringLiteral("Sicherungen löschen"), &TKoerbe::SicherungenLoeschen);
    buttons->addStretch();
    row->addLayout(buttons);
    lv_sik = new TKorbListe(QStringLiteral("lv_sik"));
    lv_sik->setContextMenuPolicy(Qt::CustomContextMenu);
    row->addWidget(lv_sik, 1);
    splitter->addWidget(panel);
    // The invoice list gets three parts of the height for every one part of the saves panel.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);

    m_menuEingabe = new QMenu(this);
    m_menuEingabe->setObjectName(QStringLiteral("PopupMenuEingabe"));
    menuEntry("mnuRechNeu", QStringLiteral("Rechnung neu erstellen"), QKeySequence(Qt::Key_F2), &TKoerbe::RechnungNeu);
    menuEntry("mnuRechBearbeiten", QStringLiteral("Rechnung bearbeiten"), QKeySequence(Qt::Key_F5),
              &TKoerbe::RechnungBearbeiten);
    menuEntry("mnuRechLoeschen", QStringLiteral("Rechnung löschen"), QKeySequence(Qt::CTRL | Qt::Key_Delete),
              &TKoerbe::EingabeLoeschen);
    menuEntry("mnuRechEingangskorb", QStringLiteral("Rechnung in Eingangskorb ablegen"), {}, &TKoerbe::InEingangskorb);
    // "Rechnung in Archiv verschieben" is the window's action.
    QAction* arch = m_host.Action(QStringLiteral("actRechMoveArch"));
    m_menuEingabe->addAction(arch);
    m_menuEingabe->addSeparator();
    menuEntry("mnuRechKopieren", QStringLiteral("Rechnung kopieren"), QKeySequence(Qt::CTRL | Qt::Key_K),
              &TKoerbe::Kopieren);
    menuEntry("mnuRechUmbenennen", QStringLiteral("Rechnung umbenennen"), {}, &TKoerbe::Umbenennen);
    m_menuEingabe->addSeparator();
    menuEntry("mnuAnsichtAktualisieren", QStringLiteral("Ansicht aktualisieren"), QKeySequence(Qt::Key_F8),
              &TKoerbe::Aktualisieren);

    m_menuSik = new QMenu(this);
    m_menuSik->setObjectName(QStringLiteral("PopupMenuSik"));
    QAction* restore = m_menuSik->addAction(QStringLiteral("Wiederherstellen"));
    restore->setObjectName(QStringLiteral("mnuSikWiederherstellen"));
    connect(restore, &QAction::triggered, &m_koerbe, &TKoerbe::Wiederherstellen);
    QAction* remove = m_menuSik->addAction(QStringLiteral("Löschen"));
    remove->setObjectName(QStringLiteral("mnuSikLoeschen"));
    connect(remove, &QAction::triggered, &m_koerbe, &TKoerbe::SicherungenLoeschen);

    // The position arrives in viewport coordinates and is mapped to the screen for the popup.
    connect(lvEingabekorb, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_menuEingabe->popup(lvEingabekorb->viewport()->mapToGlobal(pos)); });
    connect(lv_sik, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_menuSik->popup(lv_sik->viewport()->mapToGlobal(pos)); });
    // A double-click edits just as "Rechnung bearbeiten" does.
    connect(lvEingabekorb, &QListWidget::itemDoubleClicked, &m_koerbe, [this] { m_koerbe.RechnungBearbeiten(); });
}

QAction* TEingabePage::menuEntry(const char* name, const QString& caption, const QKeySequence& key,
                                 void (TKoerbe::*handler)())
{
    QAction* a = m_menuEingabe->addAction(caption);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) {
        // The key works on the input basket (see eventFilter); in the menu
        // it is only shown.
        a->setShortcut(key);
        // A widget shortcut on the menu keeps the key from competing with the window's shortcuts.
        a->setShortcutContext(Qt::WidgetShortcut);
    }
    connect(a, &QAction::triggered, &m_koerbe, handler);
    return a;
}

bool TEingabePage::eventFilter(QObject* watched, QEvent* event)
{
    // Only the invoice list's ShortcutOverride and KeyPress events are handled here; everything
    // else goes to the base class.
    if (watched != lvEingabekorb || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
        return TPage::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QAction* target = nullptr;
    // The combination includes modifiers, so Delete alone does not match Ctrl+Delete.
    const QKeySequence pressed(key->keyCombination());
    for (QAction* a : m_menuEingabe->actions()) {
        if (!a->shortcut().isEmpty() && a->shortcut() == pressed)
            target = a;
    }
    // Return and Enter edit the selected invoice even though no menu entry carries them.
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!target && !enter)
        return TPage::eventFilter(watched, event);
    // The input basket's keys go before the window's (F5 there is "Neu
    // laden" of the incoming basket).
    event->accept();
    // Actions run only on KeyPress, so each key triggers once, and a disabled entry or list does
    // nothing.
    if (event->type() == QEvent::KeyPress) {
        if (target && target->isEnabled())
            target->trigger();
        else if (enter && lvEingabekorb->isEnabled())
            m_koerbe.RechnungBearbeiten();
    }
    // True only for KeyPress, which consumes it; the accepted ShortcutOverride returns false so
    // that the KeyPress still follows.
    return event->type() == QEvent::KeyPress;
}

void TEingabePage::ReadEingabekorb()
{
    lvEingabekorb->Fill(m_koerbe.Dateien(TKorb::Eingabe));
}

void TEingabePage::ReadSicherungen()
{
    lv_sik->Fill(m_koerbe.Dateien(TKorb::Sicherungen));
}

void TEingabePage::SetBusy(bool busy)
{
    // Lists and save buttons are disabled while busy.
    for (QWidget* w : {static_cast<QWidget*>(lvEingabekorb), static_cast<QWidget*>(lv_sik),
                       static_cast<QWidget*>(Button25), static_cast<QWidget*>(Button27),
                       static_cast<QWidget*>(Button28)})
        w->setEnabled(!busy);
    // addAction(caption) makes the menu the parent of each entry it creates, so only those entries
    // are switched here.
    for (QAction* a : m_menuEingabe->actions())
        if (a->parent() == m_menuEingabe)
            a->setEnabled(!busy);
}

} // namespace norvex
