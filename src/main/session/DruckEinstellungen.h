#pragma once

#include "main/session/Settings.h"
#include "print/RechnungDruck.h"

namespace norvex {

// The settings of the paper invoice, taken from the program's settings.
inline TRechnungDruckEinstellungen RechnungDruckEinstellungen(const TSettings& s)
{
    return {s.BRIEFKOPF, s.BRIEFFUSS, s.STEUERNR, s.BANKVERBINDUNG, s.EINR_LAND, s.EINR_BEZIRK};
}

} // namespace norvex
