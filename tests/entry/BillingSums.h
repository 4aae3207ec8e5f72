#pragma once

// What the billing reads from a saved invoice file: every trip's price
// must be the sum of its positions ("Summenprüfung Leistungen").

#include "core/Dates.h"
#include "sgb/InvoiceDocument.h"
#include "sgb/Sgbv.h"

#include <QDate>
#include <QString>

#include <gtest/gtest.h>

namespace norvex::testing {

// Reads the invoice file as the billing does; expects `trips` trips, each
// priced at the sum of its positions. Returns the builder for more checks.
inline std::unique_ptr<TSgbv> expectTripsSumTheirPositions(const QString& file, size_t trips)
{
    auto doc = invoice::load(file);
    auto sgbv = std::make_unique<TSgbv>();
    sgbv->IKAbsender = QStringLiteral("310845672");
    sgbv->VersionDatum = dates::fromDate(QDate(2014, 11, 5));
    sgbv->ReadDataset(*doc);
    EXPECT_EQ(sgbv->Leistungen.size(), trips);
    for (const auto& trip : sgbv->Leistungen) {
        qint64 summe = 0;
        for (const auto& p : sgbv->Positionen)
            summe += p->Leistung == trip.get() ? p->Betrag : 0;
        EXPECT_EQ(trip->BruttoSum, summe);
    }
    return sgbv;
}

} // namespace norvex::testing
