/*
 * Builds a context menu whose entries mirror window actions looked up by name on the host. Each
 * entry copies its action's caption, shortcut text and enabled state whenever the action changes,
 * and triggers the action when chosen. The bound action is kept in a dynamic property that
 * Gebunden reads back. Before the menu opens, Vorbereiten maps the control's object name to a
 * category, and Anwenden shows only entries whose action carries that category and is itself
 * visible. A submenu is shown when any of its children is.
 */
#include "main/common/ui/PopupX.h"

#include "main/common/ui/FrameHost.h"

#include <QAbstractItemView>
#include <QAction>
#include <QItemSelectionModel>

namespace norvex {

namespace {

// Name of the dynamic property on each entry that holds its window action.
const char* const kBound = "boundAction";

QString kategorieOf(const QAction* action)
{
    // Reads the window action's dynamic "category" property; an action without it yields an empty
    // string, which matches the empty category.
    return action->property("category").toString();
}

} // namespace

TPopupX::TPopupX(TFrameHost& host, QWidget* parent)
    : QMenu(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("popupX"));
    // The order of these names is the order of the entries in the menu.
    for (const char* name : {"actRechView", "actRechMoveImport", "actRechKorr", "actRechDelete", "actRechUndoFehler"})
        entry(this, name);

    m_status = sub(QStringLiteral("Rechnung-Status"), "mnuRechnungStatus");
    // These two entries are bound to no action, so Anwenden never changes their visibility.
    // Because they stay visible, the submenu stays shown in every category, though it starts
    // disabled.
    m_status->addAction(QStringLiteral("auf <offen> setzen"))->setObjectName(QStringLiteral("mnuStatusOffen"));
    m_status->addAction(QStringLiteral("auf <erledigt> setzen"))->setObjectName(QStringLiteral("mnuStatusErledigt"));
    m_status->setEnabled(false);

    entry(this, "actAuftragDelete");
    QMenu* email = sub(QStringLiteral("Email"), "mnuEmail");
    for (const char* name : {"actAuftragVersandt", "actAuftragEmailNichtversandt", "actAuftragAllVersandt",
                             "actAuftragCreateEmail", "actAuftragCreateEmailAll", "actAuftragEncoded",
                             "actAuftragNotEncoded"})
        entry(email, name);
    QMenu* bgl = sub(QStringLiteral("Begleitzettel"), "mnuBegleitzettel");
    for (const char* name : {"actAuftragViewBGL", "actBglDrucken", "actBGLPrint", "actBglDruckeAlle"})
        entry(bgl, name);
    QMenu* daten = sub(QStringLiteral("Daten ... "), "mnuDaten");
    for (const char* name : {"actShowAFile", "actShowDFile"})
        entry(daten, name);
    for (const char* name : {"actExportNutzFile", "actGotoRechnung", "actGotoAuftrag", "actEingangskorbReload",
                             "actKTResolve"})
        entry(this, name);
}

QMenu* TPopupX::sub(const QString& caption, const char* objectName)
{
    QMenu* menu = addMenu(caption);
    menu->setObjectName(QLatin1String(objectName));
    // The submenu's own entry gets the suffix "Entry", so it can be found by a name of its own,
    // apart from the menu.
    menu->menuAction()->setObjectName(QLatin1String(objectName) + QStringLiteral("Entry"));
    return menu;
}

QAction* TPopupX::entry(QMenu* menu, const char* actionName)
{
    // An entry of its own rather than the action itself: hiding an entry
    // must not hide the buttons that show the same action elsewhere, and
    // its key stays the window's (no second shortcut for the same key).
    QAction* action = m_host.Action(QLatin1String(actionName));
    auto* e = new QAction(menu);
    e->setObjectName(QStringLiteral("popupX_") + QLatin1String(actionName));
    // Stored as a QObject pointer; Gebunden casts it back with qobject_cast and gets null for
    // entries that have no such property.
    e->setProperty(kBound, QVariant::fromValue(static_cast<QObject*>(action)));
    // Text after a tab shows in the menu's shortcut column, so the key is displayed without the
    // entry owning a shortcut itself.
    auto follow = [e, action] {
        QString text = action->text();
        if (!action->shortcut().isEmpty())
            text += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::NativeText);
        e->setText(text);
        e->setEnabled(action->isEnabled());
    };
    follow();
    // The entry is the connection's context, so the link ends when the entry is destroyed.
    connect(action, &QAction::changed, e, follow);
    // Calling trigger on the window action runs that action's handlers exactly as if it had been
    // chosen directly.
    connect(e, &QAction::triggered, action, [action] { action->trigger(); });
    menu->addAction(e);
    return e;
}

QAction* TPopupX::Gebunden(const QAction* entry)
{
    return qobject_cast<QAction*>(entry->property(kBound).value<QObject*>());
}

std::optional<QString> TPopupX::Kategorie(const QWidget* control)
{
    if (!control)
        return std::nullopt;
    const QString name = control->objectName();
    // Categories are chosen by the control's object name alone.
    if (name == QLatin1String("dbGridAuftraege"))
        return QStringLiteral("Auftrag");
    if (name == QLatin1String("dbGridRechnungen") || name == QLatin1String("lvEingangskorb"))
        return QStringLiteral("Rechnung");
    if (name == QLatin1String("dbGridKT"))
        return QStringLiteral("Kostentraeger");
    if (name == QLatin1String("ausgangskorb")) {
        const auto* view = qobject_cast<const QAbstractItemView*>(control);
        const bool selected = view && view->selectionModel() && view->selectionModel()->hasSelection();
        // With nothing selected, the result is an empty string rather than nullopt. Anwenden then
        // runs with "" and hides every entry whose action has a non-empty category.
        return selected ? QStringLiteral("Auftrag") : QString();
    }
    return std::nullopt;
}

void TPopupX::Anwenden(const QString& kategorie)
{
    // Each top-level entry is a submenu, an entry bound to an action, or something else, which is
    // hidden.
    for (QAction* e : actions()) {
        if (QMenu* menu = e->menu()) {
            bool any = false;
            for (QAction* s : menu->actions()) {
                if (const QAction* bound = Gebunden(s))
                    s->setVisible(kategorieOf(bound) == kategorie && bound->isVisible());
                // Unbound children count too, so a visible unbound child keeps its submenu shown.
                any = any || s->isVisible();
            }
            e->setVisible(any);
        } else if (const QAction* bound = Gebunden(e)) {
            // An action the window hid (e.g. "Exportieren..." without a
            // copy directory) stays hidden here too.
            e->setVisible(kategorieOf(bound) == kategorie && bound->isVisible());
        } else {
            e->setVisible(false);
        }
    }
}

void TPopupX::Vorbereiten(QWidget* control)
{
    // A QPointer, so it becomes null on its own if the control is destroyed.
    m_component = control;
    // An unknown control leaves the entries as the previous call set them.
    if (const std::optional<QString> kategorie = Kategorie(control))
        Anwenden(*kategorie);
}

void TPopupX::Oeffnen(QWidget* control, const QPoint& globalPos)
{
    Vorbereiten(control);
    // popup returns at once; the chosen entry runs its action later through its triggered
    // connection.
    popup(globalPos);
}

} // namespace norvex
