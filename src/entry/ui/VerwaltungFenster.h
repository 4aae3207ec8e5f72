#pragma once

#include <QDialog>

#include <functional>

class QPushButton;

namespace norvex {

class TDbGrid;
class TDbNavigator;
class TdmVerwaltung;

// What the three maintenance windows share: the master data module, the
// questions and messages they show (replaceable, so that nothing waits for
// a click where nobody can click), and "markierte löschen". Each window is
// modal, created on demand and released after closing; the caller opens
// the window's tables first.
class TVerwaltungsFenster : public QDialog {
    Q_OBJECT

public:
    TVerwaltungsFenster(TdmVerwaltung& dm, const QString& objectName, const QString& caption,
                        QWidget* parent = nullptr);

    // A Yes/No question; true for Yes.
    std::function<bool(const QString& text)> Ask;
    // An error message for the user.
    std::function<void(const QString& text)> ShowError;

protected:
    // Hands the window's questions and messages to the grid and navigator.
    void bind(TDbGrid& grid, TDbNavigator* navigator);
    // The button "markierte löschen": asks "Sollen <n> markierte <what>
    // \nwirklich gelöscht werden?" and on Yes lets `remove` delete the
    // selected rows and write the file; the selection is cleared.
    QPushButton* markierteLoeschen(TDbGrid& grid, const QString& what,
                                   std::function<void(const QList<quint64>&)> remove);
    // Runs a step of closing; a failure is shown and keeps the window open.
    bool tryClose(const std::function<void()>& step);

    TdmVerwaltung& m_dm;
};

} // namespace norvex
