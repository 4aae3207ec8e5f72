#pragma once

#include "core/Dates.h"

#include <QString>

#include <vector>

namespace norvex {

class TSGBKTStore;

// A finding of the health check of the cost-bearer files.
struct TKTBefund {
    enum class Art {
        KeinEmpfaenger,      // the routing of a cost bearer or card IK ends nowhere
        OhneTransfer,        // a physical data recipient without transfer row valid today
        EmailOhneAdresse,    // a current e-mail row ("070") with an empty channel
        PapierOhneAnschrift, // a paper-receiving office without address
        EinzigerAbgelaufen,  // the only link of its kind, or the only transfer row, has expired
    };
    Art art = Art::KeinEmpfaenger;
    QString IK;     // the IK the finding is about
    QString Kurz;   // its short name ("*** keine Angaben ***" when absent)
    QString Detail; // what was found

    // "IK <IK> <short name>: <what was found>"
    QString Zeile() const;
};

// The health check: walks every cost bearer (ISKT "T") and every card IK
// (ISVERWEIS "T") of the cost-bearer table once with the routing for the
// state, district and day given, on the routing views (the tables' view
// state is given back afterwards, as the routing report does), and reports
//  - IKs whose routing ends nowhere (the routing's message),
//  - physical data recipients reached without a transfer-data row valid on
//    the day,
//  - e-mail rows not yet expired whose channel is empty,
//  - paper-receiving offices reached without any address,
//  - links of an IK that are the only ones of their kind and have expired,
//    and recipients whose only transfer row has expired.
// Findings are ordered by IK, then by kind; every IK and kind once.
std::vector<TKTBefund> KTCheck(TSGBKTStore& store, const QString& land, const QString& bezirk, DateTimeValue day);

} // namespace norvex
