#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace norvex {

// Where the billing file of one message version ("06" to "22") differs: the
// one table that the builder, its checks, the order file, the processing run
// and the settings tab ask. Versions "06" to "20" keep the layout the program
// has always written, byte for byte; "21" follows the technical annex of
// version 21; "22", whose annex is not published yet, is written like "21".
struct TVersionsregeln {
    QString Version;   // "06" .. "22"
    QDate GueltigAb;   // first day of validity, by the file's creation date
    QDate GueltigBis;  // last day of validity; null while it is open
    QString RegelnVon; // the version whose rules are written: itself, or "21" for "22"

    int LaufNrLaenge;       // KTL.02 and ZUK.02: 2 in "06", 3 from "07" on
    bool Genehmigungsart;   // SKZ.04 written and GenArt checked to be E1 or E2 ("08" on)
    bool OhneLeereEnden;    // a segment ends after its last filled element and component
    bool FktAbsenderImmer;  // every SLGA carries the file's sender in FKT.07
    bool NamKontakt;        // NAM: name, contact person, telephone, e-mail
    bool DauerNurMitZeit;   // EKT.10 only for a trip with a start or end time
    // Code lists as list texts (values between blanks, as the checks use them).
    const char* Zuzahlungskennzeichen; // ZKT.04
    const char* ZuzahlungErlaubt;      // ZKT.04 codes under which a trip may carry a co-payment
    const char* Zuzahlungsarten;       // ZUK.04
    bool StatusOhneStichtag; // status groups 11/31/51/99 whatever the version date says
    bool Feldregeln;         // invoice number, position number, quantity, km, amounts, birth date
    bool AbholortOptional;   // KTL: the pickup's postcode and place may be empty
    bool ReferenzFortlaufend; // UNB reference 00001 .. 99999, then 00001; the check pass draws none
    const char* AuftragZeichensatz; // order file, ZEICHENSATZ
    const char* AuftragStatus;      // order file, status at position 227
};

// The rules of `version` (its first two characters). Any other text gets the
// rules of the layout before "21", with the running-number width of "06".
const TVersionsregeln& Versionsregeln(const QString& version);

// True for "06" to "22".
bool IstVersion(const QString& version);

// What a user of `version` must know for a file created on `day`: that the
// day lies outside the version's validity ("Warnung: Version 10 ist am
// 14.12.2026 nicht gültig (gültig vom 01.07.2017 bis 31.03.2018).") and that
// it is written by the rules of another version. Empty when there is
// nothing to say, also for a text that is no version.
QStringList VersionsWarnungen(const QString& version, const QDate& day);

// The interchange reference written for the counter `referenz`: with
// ReferenzFortlaufend 1 to 99999 and then 1 again (0 stays 0), otherwise the
// counter, of which the file keeps the last five digits.
qint64 Datenaustauschreferenz(const TVersionsregeln& regeln, qint64 referenz);

} // namespace norvex
