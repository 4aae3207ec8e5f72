#pragma once

#include "core/Dates.h"
#include "sgb/SgbRecords.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace norvex {

class Table;
class RecordRef;

// The billing message builder: one object builds the EDIFACT interchange for
// one data recipient. It reads invoices into its own records, checks them and
// writes the messages. It owns its record lists and the records in them.
class TSgbv {
public:
    TSgbv();
    ~TSgbv();
    TSgbv(const TSgbv&) = delete;
    TSgbv& operator=(const TSgbv&) = delete;

    // Reads every invoice row of the dataset with its nested rows into the
    // four lists, checking each record as it is added. Writes a defaulted
    // "GenArt" back into the dataset. On an error the lists hold the records
    // added before it.
    void AddRechnung(Table& dataset);

    // ---- state of the builder
    QString IKAbsender;    // own IK: the provider or billing centre that sends
    bool Zentrum = false;  // works for a billing centre
    QString Version;       // message version, "06" to "22"
    DateTimeValue VersionDatum = 0;
    QStringList Protokoll; // log lines of the reading steps

    std::vector<std::unique_ptr<TRechnung>> Rechnungen;
    std::vector<std::unique_ptr<TAbrechFall>> Faelle;
    std::vector<std::unique_ptr<TLeistung>> Leistungen;
    std::vector<std::unique_ptr<TLeistungPosition>> Positionen;

    // ---- reading steps, one per level
    TRechnung* ReadRechnung(const Table& invoices);
    TAbrechFall* ReadAbrFall(const Table& cases, TRechnung* invoice);
    TLeistung* ReadLeistung(const Table& trips, TAbrechFall* fall);
    TLeistungPosition* ReadPosition(const Table& positions, TLeistung* trip);

    // ---- adders: check one record, store a copy, set its links and return
    // the stored copy (the next level links to it)
    TRechnung* AddRechnungRecord(const TRechnung& record);
    TAbrechFall* AddAbrFall(const TAbrechFall& record, TRechnung* invoice);
    TLeistung* AddLeistung(const TLeistung& record, TAbrechFall* fall);
    TLeistungPosition* AddPosition(const TLeistungPosition& record, TLeistung* trip);

private:
    void DefaultGenArt(Table& cases);
};

} // namespace norvex
