#pragma once

#include "core/Dates.h"

#include <QString>

#include <optional>

namespace norvex {

// The fixed-width records the billing builder reads an invoice into. Text
// members hold at most their width (cut when copied in); amounts are whole
// cents in signed 32-bit integers; links point to the owning record in the
// list one level up, which the builder owns and never moves.

using Cents = qint32;
using NullableDate = std::optional<DateTimeValue>;

struct TRechnung {
    qint32 RechID = 0;
    QString SammelKz;     // 1: always "J"
    QString IKLE;         // 9
    QString IKKT;         // 9
    QString IKPat;        // 9
    QString IKAbsender;   // 9: the invoice's own provider IK while IKLE is switched per single invoice
    QString SaRechNr;     // 14
    QString EinzelRechNr; // 6
    DateTimeValue RechDatum = 0;
    QString Name1, Name2, Name3, Name4; // 30 each
    Cents BetragNetto = 0, BetragBrutto = 0, BetragZuZa = 0;
    Cents SummeNetto = 0, SummeBrutto = 0, SummeZuZa = 0; // computed
};

struct TAbrechFall {
    qint32 RechID = 0;
    qint32 AbrFallID = 0;
    QString VersNum;  // 12
    QString Status;   // 5
    QString IKPat;    // 9
    QString IKLE;     // 9
    QString VONum;    // 10
    QString Nachname; // 47
    QString Vorname;  // 30
    DateTimeValue Geb = 0;
    QString Strasse;  // 30
    QString Plz;      // 7
    QString Ort;      // 25
    QString Land;     // 3
    QString ArztN;    // 9
    QString BSN;      // 9
    NullableDate VODatum;
    QString ZuzaKennz; // 1
    QString Unfall, BVG; // 1 each; never filled
    QString GenZeich; // 20
    NullableDate GenDatum;
    QString GenArt;   // 2
    Cents BetragBrutto = 0, BetragZuZaSum = 0, BetragZuZaPausch = 0;
    Cents SummeNetto = 0, SummeBrutto = 0, SummeZuZa = 0; // computed
    TRechnung* Rechnung = nullptr;
};

struct TLeistung {
    qint32 LeistID = 0;
    DateTimeValue Datum = 0;
    QString ZuZaArt; // 2
    Cents ZuZaBetrag = 0, BruttoSum = 0;
    QString VonLand, NachLand;       // 3 each
    QString VonPlz, NachPlz;         // 7 each
    QString VonOrt, NachOrt;         // 25 each
    QString VonStrasse, NachStrasse; // 30 each
    qint32 KM = 0;
    QString Zeit1, Zeit2; // 4 each
    qint32 Dauer = 0;
    QString IKLE; // 9
    qint32 EinzelReNr = 0;
    Cents SummePositionen = 0; // computed
    TAbrechFall* Fall = nullptr;
    TRechnung* Rechnung = nullptr;
};

struct TLeistungPosition {
    qint32 LeistID = 0;
    QString Abrechnungscode;  // 2
    QString Tarifkennzeichen; // 5
    QString PosNum;           // 10
    double Menge = 0;         // two decimals
    Cents EPreis = 0;
    Cents Betrag = 0;
    DateTimeValue Datum = 0;
    QString Text; // 70
    TLeistung* Leistung = nullptr;
};

} // namespace norvex
