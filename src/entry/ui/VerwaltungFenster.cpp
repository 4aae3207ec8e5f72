/*
 * Gives the maintenance dialogs their shared behaviour. Each dialog is modal and titled, and its
 * Ask and ShowError default to message boxes under the dialog's title. bind hands these on to a
 * grid and a navigator, and markierteLoeschen and tryClose use them to question and report.
 */
#include "entry/ui/VerwaltungFenster.h"

#include "core/Error.h"
#include "entry/ui/DbGrid.h"

#include <QMessageBox>
#include <QPushButton>

namespace norvex {

TVerwaltungsFenster::TVerwaltungsFenster(TdmVerwaltung& dm, const QString& objectName, const QString& caption,
                                         QWidget* parent)
    : QDialog(parent)
    , m_dm(dm)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    setModal(true);
    Ask = [this](const QString& text) {
        return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes;
    };
    ShowError = [this](const QString& text) { QMessageBox::critical(this, windowTitle(), text); };
}

void TVerwaltungsFenster::bind(TDbGrid& grid, TDbNavigator* navigator)
{
    // The lambdas call Ask and ShowError through `this` only when they run, so replacing them
    // after bind still reaches the grid and navigator.
    grid.ShowError = [this](const QString& text) { ShowError(text); };
    if (navigator)
        navigator->Confirm = [this](const QString& text) { return Ask(text); };
}

QPushButton* TVerwaltungsFenster::markierteLoeschen(TDbGrid& grid, const QString& what,
                                                    std::function<void(const QList<quint64>&)> remove)
{
    auto* button = new QPushButton(QStringLiteral("markierte löschen"));
    button->setObjectName(QStringLiteral("btnMarkierteLoeschen"));
    // `grid` is captured by reference and must outlive the button. An Error from `remove` is
    // shown, and the selection is cleared and the grid refreshed either way.
    connect(button, &QPushButton::clicked, this, [this, &grid, what, remove] {
        const QList<quint64> marks = grid.SelectedBookmarks();
        if (marks.isEmpty())
            return;
        if (!Ask(QStringLiteral("Sollen %1 markierte %2 \nwirklich gelöscht werden?").arg(marks.size()).arg(what)))
            return;
        try {
            remove(marks);
        } catch (const Error& e) {
            ShowError(e.message());
        }
        grid.clearSelection();
        grid.Refresh();
    });
    return button;
}

bool TVerwaltungsFenster::tryClose(const std::function<void()>& step)
{
    // Only Error is caught; any other exception leaves the method.
    try {
        step();
        return true;
    } catch (const Error& e) {
        ShowError(e.message());
        return false;
    }
}

} // namespace norvex
