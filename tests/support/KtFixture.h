#pragma once

// The fixture cost-bearer directory of tests/fixtures/kt (see its README for
// what each IK is for), for tests that link the cost-bearer library.

#include "kt/SGBKTStore.h"

#include <QString>

namespace norvex::testing {

inline QString ktFixtureDir()
{
    return QStringLiteral(NORVEX_FIXTURES_DIR "/kt/");
}

// Loads the five fixture files in start-up order and puts the tables into
// their routing order. `baseFile` picks the cost-bearer file
// ("KT_BASE_DTAREF.XML" has the transfer-number column).
inline void loadKtFixture(TSGBKTStore& kt, const QString& baseFile = QStringLiteral("KT_BASE.XML"))
{
    const QString dir = ktFixtureDir();
    kt.LoadKostentraeger(dir + baseFile);
    kt.LoadZuordnung(dir + QStringLiteral("KT_ZUORDN.XML"));
    kt.LoadAnschriften(dir + QStringLiteral("KT_ANSCHRIFT.XML"));
    kt.LoadTransferdaten(dir + QStringLiteral("KT_TRANSFER.XML"));
    kt.LoadSchluessel(dir + QStringLiteral("KT_KEY.XML"));
    kt.ResetViews();
}

} // namespace norvex::testing
