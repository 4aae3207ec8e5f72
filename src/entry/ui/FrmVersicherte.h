#pragma once

#include "entry/ui/VerwaltungFenster.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace norvex {

class TDbGrid;
class TDbNavigator;

// "Vorlagen: Versicherte": the templates of insured persons, ordered by
// surname and first name, with the surname filter and its count. In
// maintenance mode the grid is editable and the navigator shown; in
// selection mode (the editor choosing a template) the grid is read-only and
// "Auswahl in Verordnung übernehmen" (OK), "Abbruch" and the popup entry
// "Daten übernehmen" (F10) are offered, Enter or a double click choosing
// the current template. Closing writes the changes, turns OK on an empty
// filtered view into abort, removes the filter and makes the remembered
// template current again. The templates must be open.
class TfrmVersicherte : public TVerwaltungsFenster {
    Q_OBJECT

public:
    TfrmVersicherte(TdmVerwaltung& dm, bool auswahl, QWidget* parent = nullptr);

    // Types `text` into the filter input (the editor presets the surname).
    void SetFilter(const QString& text);

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFilter();

    bool m_auswahl;
    QLineEdit* editFilter = nullptr;
    QLabel* lblAnzahl = nullptr;
    TDbNavigator* navVersicherte = nullptr;
    TDbGrid* dbgVersicherte = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnAbbruch = nullptr;
    QAction* actDatenUebernehmen = nullptr;
};

} // namespace norvex
