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

// Reads the invoice file as the billing does and expects every sum check of
// the run to pass: each trip's price is the sum of its positions, each
// case's amounts are those of its trips, the invoice's those of its cases.
inline void expectSumChecksPass(const QString& file)
{
    auto doc = invoice::load(file);
    TSgbv sgbv;
    sgbv.IKAbsender = QStringLiteral("310845672");
    sgbv.VersionDatum = dates::fromDate(QDate(2014, 11, 5));
    sgbv.ReadDataset(*doc);
    sgbv.CalcSums();
    for (const auto& trip : sgbv.Leistungen)
        EXPECT_EQ(trip->BruttoSum, trip->SummePositionen) << "Leistung " << trip->LeistID;
    for (const auto& fall : sgbv.Faelle) {
        EXPECT_EQ(fall->SummeBrutto, fall->BetragBrutto) << "Fall " << fall->VONum.toStdString();
        EXPECT_EQ(fall->SummeZuZa, fall->BetragZuZaSum) << "Fall " << fall->VONum.toStdString();
    }
    for (const auto& r : sgbv.Rechnungen) {
        EXPECT_EQ(r->SummeBrutto, r->BetragBrutto);
        EXPECT_EQ(r->SummeZuZa, r->BetragZuZa);
        EXPECT_EQ(r->SummeNetto, r->BetragNetto);
    }
}

} // namespace norvex::testing
