#pragma once

#include "entry/ui/VerwaltungFenster.h"

class QLabel;
class QLineEdit;

namespace norvex {

class TDbGrid;
class TDbNavigator;

// "Adressen": the saved addresses in an editable grid with several rows
// selectable, a filter, a record count and a search bar. Closing posts a
// pending edit, writes the changes and removes the filter. The addresses
// must be open.
class TfrmAdressen : public TVerwaltungsFenster {
    Q_OBJECT

public:
    explicit TfrmAdressen(TdmVerwaltung& dm, QWidget* parent = nullptr);

    void done(int result) override;

private:
    void showCount();

    TDbNavigator* navAdressen = nullptr;
    TDbGrid* dbgAdressen = nullptr;
    QLineEdit* editFilter = nullptr;
    QLineEdit* editSuche = nullptr;
    QLabel* lblAnzahl = nullptr;
};

} // namespace norvex
