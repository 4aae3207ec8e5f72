#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

namespace norvex {

// What trip entry is prepared with for new trips that repeat those of
// another case (a shared ride of several patients): the dates of the
// case's trips, the destination, times and distance of its first trip and
// the values of that trip's first position. Trip entry resets, fills its
// date list and inputs from it and, when the position number exists in a
// tariff, chooses that tariff and overwrites its current scratch position
// with the position values; no tariff is remembered.
struct TLeistungVorgabe {
    QList<QDate> Daten; // distinct, in the order of the case's trips

    QString NachLand;
    QString NachPlz;
    QString NachOrt;
    QString NachStrasse;
    QVariant Zeit1; // as stored in the trip ("ZEIT1"); null when empty
    QVariant Zeit2;
    QVariant Km;

    // The first position of the first trip.
    QString Tarif;
    QString PosNum;
    QVariant Menge;
    QVariant EPreis;
    QVariant USt;
    QString Text;
};

} // namespace norvex
