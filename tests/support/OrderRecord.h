#pragma once

// An order file ("*.AUF") as the generation job writes it, for tests that
// put orders into an order archive of their own.

#include "sgb/SGBAuftrag.h"

#include <QByteArray>
#include <QString>

namespace norvex::testing {

// Transfer "ESOL0007" from sender 123456789 to 661000010 (physically
// 661000029), created at `created` ("YYYYMMDDHHNNSS", or any text to test
// the reader).
inline QByteArray orderRecord(const QString& created)
{
    TSGBAuftrag order(nullptr);
    order.Verfahren = QStringLiteral("E");
    order.Transfernummer = 7;
    order.AbsEignerIK = order.AbsPhysIK = QStringLiteral("123456789");
    order.EmpfEignerIK = QStringLiteral("661000010");
    order.EmpfPhysIK = QStringLiteral("661000029");
    order.Dateiname = QStringLiteral("ESOL0007").rightJustified(11);
    order.DatumTXStart = QStringLiteral("20240105101531");
    QString record = order.BuildRecord();
    const TAuftragFeld& feld = auftragfeld::Datumerstellung;
    record.replace(feld.pos - 1, feld.len, created.leftJustified(feld.len));
    return record.toLatin1();
}

} // namespace norvex::testing
