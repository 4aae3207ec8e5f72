#pragma once

#include "entry/ui/VerwaltungFenster.h"

class QLabel;

namespace norvex {

class TDbGrid;
class TDbNavigator;

// "Verwaltung: Tarife": the tariffs above, the billing positions of the
// current tariff below with the lines that explain their kinds. Closing
// writes every change to "tarife.xml". The tariffs must be open.
class TfrmTarife : public TVerwaltungsFenster {
    Q_OBJECT

public:
    explicit TfrmTarife(TdmVerwaltung& dm, QWidget* parent = nullptr);

    void done(int result) override;

private:
    void tarifChanged();

    TDbGrid* dbgTarif = nullptr;
    TDbNavigator* navTarif = nullptr;
    QLabel* lblTarifbez = nullptr;
    TDbGrid* dbgTarifdetail = nullptr;
    TDbNavigator* navTarifdetail = nullptr;
};

} // namespace norvex
