#pragma once

#include <QString>

namespace norvex {

// Where the invoices of one card IK go: the paying cost bearer, its logical
// and physical data recipients, the e-mail channel of the physical recipient
// and the paper-receiving office, each with a short text for display.
// Filled by TSGBKTStore::ResolveIK; every member holds at most its maximum
// length (longer values are cut), and members the resolution did not reach
// stay empty.
struct TIKResolution {
    static constexpr int kIKLength = 9;
    static constexpr int kEmailLength = 40;
    static constexpr int kTextLength = 100;

    QString IK;          // the IK asked for (the card's insurer IK)
    QString KTIK;        // the cost bearer reached from it
    QString DatenIKLog;  // logical data recipient of the cost bearer
    QString DatenIKPhys; // physical data recipient of the cost bearer
    QString Email;       // e-mail channel of the physical recipient
    QString PapierIK;    // paper-receiving office of the cost bearer
    // "short name.address" of IK, KTIK, DatenIKLog, DatenIKPhys, PapierIK
    QString IKText;
    QString KTText;
    QString DatenLogText;
    QString DatenPhysText;
    QString PapierText;

    void clear() { *this = TIKResolution(); }
};

} // namespace norvex
