#pragma once

#include <QMenu>
#include <QPointer>

#include <optional>

namespace norvex {

class TFrameHost;

// The shared context menu of the incoming basket, the outgoing basket, the
// two archive grids and the cost-bearer grid. Each entry stands for an
// action of the window's action list (it shows the action's caption and
// key, follows its enabled state and triggers it); the action category of
// the control the menu opens on decides which entries are shown.
class TPopupX : public QMenu {
    Q_OBJECT

public:
    explicit TPopupX(TFrameHost& host, QWidget* parent = nullptr);

    // The category for the control the menu opens on: "Auftrag" for the
    // order archive grid and for the outgoing basket with an item selected
    // (else the empty category), "Rechnung" for the invoice archive grid and
    // the incoming basket, "Kostentraeger" for the cost-bearer grid; none
    // for any other control (the menu stays as it is).
    static std::optional<QString> Kategorie(const QWidget* control);

    // Shows every entry bound to an action exactly when the action's
    // category is `kategorie` (and the window has not hidden the action); an entry with sub-entries shows those of
    // them bound to such an action (sub-entries without one keep their
    // visibility) and is shown itself when one of them is; entries without
    // action and sub-entries are hidden.
    void Anwenden(const QString& kategorie);

    // Remembers `control` as the control the menu opened on and applies its
    // category; Oeffnen then shows the menu at `globalPos`.
    void Vorbereiten(QWidget* control);
    void Oeffnen(QWidget* control, const QPoint& globalPos);
    // The control the menu was last opened on (null before the first time).
    QWidget* PopupComponent() const { return m_component; }

    // The window action an entry stands for, or null.
    static QAction* Gebunden(const QAction* entry);

    // "Rechnung-Status" with its two entries (no actions; the invoice
    // archive enables it).
    QMenu* RechnungStatus() const { return m_status; }

private:
    QAction* entry(QMenu* menu, const char* actionName);
    QMenu* sub(const QString& caption, const char* objectName);

    TFrameHost& m_host;
    QPointer<QWidget> m_component;
    QMenu* m_status = nullptr;
};

} // namespace norvex
