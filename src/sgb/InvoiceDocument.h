#pragma once

#include "core/RecordXml.h"

#include <QString>

#include <memory>

namespace norvex {

class Table;
class TableSchema;

// The nested invoice dataset: level "Rechnung" (one row per file) holding the
// billing cases "AbrFall", each holding its trips "Leistung", each holding its
// priced positions "EF". Field names are matched without regard to case.
// Required fields carry the attribute required="true", key fields key="true".
namespace invoice {

// The field names of the four levels, as the schema declares them; every
// reader and writer of the dataset names its fields through these.
namespace feld {
inline const QString EFRechID = QStringLiteral("EFRechID");
inline const QString EFAbrFallID = QStringLiteral("EFAbrFallID");
inline const QString EFLeistID = QStringLiteral("EFLeistID");
inline const QString MEINEID = QStringLiteral("MEINEID");
inline const QString Tarif = QStringLiteral("Tarif");
inline const QString PosNum = QStringLiteral("PosNum");
inline const QString Menge = QStringLiteral("Menge");
inline const QString EPreis = QStringLiteral("EPreis");
inline const QString USt = QStringLiteral("USt");
inline const QString Text = QStringLiteral("Text");
inline const QString LRechID = QStringLiteral("LRechID");
inline const QString LAbrFallID = QStringLiteral("LAbrFallID");
inline const QString LeistID = QStringLiteral("LeistID");
inline const QString Datum = QStringLiteral("Datum");
inline const QString ZuZaArt = QStringLiteral("ZuZaArt");
inline const QString ZuZaBetrag = QStringLiteral("ZuZaBetrag");
inline const QString BruttoSum = QStringLiteral("BruttoSum");
inline const QString KM = QStringLiteral("KM");
inline const QString ZEIT1 = QStringLiteral("ZEIT1");
inline const QString ZEIT2 = QStringLiteral("ZEIT2");
inline const QString DAUER = QStringLiteral("DAUER");
inline const QString VON_LAND = QStringLiteral("VON_LAND");
inline const QString NACH_LAND = QStringLiteral("NACH_LAND");
inline const QString VON_PLZ = QStringLiteral("VON_PLZ");
inline const QString NACH_PLZ = QStringLiteral("NACH_PLZ");
inline const QString VON_ORT = QStringLiteral("VON_ORT");
inline const QString NACH_ORT = QStringLiteral("NACH_ORT");
inline const QString VON_STRASSE = QStringLiteral("VON_STRASSE");
inline const QString NACH_STRASSE = QStringLiteral("NACH_STRASSE");
inline const QString IKLE = QStringLiteral("IKLE");
inline const QString EinzelReNr = QStringLiteral("EinzelReNr");
inline const QString WagenNr = QStringLiteral("WagenNr");
inline const QString ARechID = QStringLiteral("ARechID");
inline const QString AbrFallID = QStringLiteral("AbrFallID");
inline const QString IKPat = QStringLiteral("IKPat");
inline const QString VersNum = QStringLiteral("VersNum");
inline const QString Status = QStringLiteral("Status");
inline const QString VONum = QStringLiteral("VONum");
inline const QString Nachname = QStringLiteral("Nachname");
inline const QString Vorname = QStringLiteral("Vorname");
inline const QString Geb = QStringLiteral("Geb");
inline const QString Strasse = QStringLiteral("Strasse");
inline const QString Plz = QStringLiteral("Plz");
inline const QString Ort = QStringLiteral("Ort");
inline const QString ArztN = QStringLiteral("ArztN");
inline const QString BSN = QStringLiteral("BSN");
inline const QString VODatum = QStringLiteral("VODatum");
inline const QString ZuzaKennz = QStringLiteral("ZuzaKennz");
inline const QString Unfall = QStringLiteral("Unfall");
inline const QString BVG = QStringLiteral("BVG");
inline const QString GenZeich = QStringLiteral("GenZeich");
inline const QString GenDatum = QStringLiteral("GenDatum");
inline const QString GenArt = QStringLiteral("GenArt");
inline const QString FallInfo = QStringLiteral("FallInfo");
inline const QString BetragBrutto = QStringLiteral("BetragBrutto");
inline const QString BetragZuZaSum = QStringLiteral("BetragZuZaSum");
inline const QString BetragZuZaPausch = QStringLiteral("BetragZuZaPausch");
inline const QString RechID = QStringLiteral("RechID");
inline const QString SaRechNr = QStringLiteral("SaRechNr");
inline const QString EinzelRechNr = QStringLiteral("EinzelRechNr");
inline const QString RechDatum = QStringLiteral("RechDatum");
inline const QString IKKT = QStringLiteral("IKKT");
inline const QString RBetragBrutto = QStringLiteral("RBetragBrutto");
inline const QString RBetragNetto = QStringLiteral("RBetragNetto");
inline const QString RBetragZuZa = QStringLiteral("RBetragZuZa");
inline const QString Name1 = QStringLiteral("Name1");
inline const QString Name2 = QStringLiteral("Name2");
inline const QString Name3 = QStringLiteral("Name3");
inline const QString Name4 = QStringLiteral("Name4");
inline const QString AbrFall = QStringLiteral("AbrFall");
inline const QString Leistung = QStringLiteral("Leistung");
inline const QString EF = QStringLiteral("EF");
} // namespace feld

// The quantity of a position as the billing reads it: rounded to two
// decimals (ties to even).
double positionMenge(double menge);
// The amount of a position in whole cents as the billing counts it: the unit
// price in whole cents times the quantity of positionMenge, rounded
// commercially (money::commercialCents). Every sum of positions, in the
// billing and in invoice entry, adds these amounts.
qint64 positionCents(double menge, qint64 ePreisCents);

// The four-level schema; one shared instance.
std::shared_ptr<TableSchema> schema();
// An empty invoice dataset.
std::unique_ptr<Table> create();
// The file layout: root element "Rechnung" is the invoice row.
recordxml::Layout layout();

// The order in which every reader of an invoice sees its rows: the cases by
// "AbrFallID", the trips of each case by "Datum", then "LeistID". Rows equal
// in these fields keep their order in the file; a row without a value in a
// sort field comes before the rows with one. Positions keep their file order.
// Sets these sort orders on every nested table and makes the first row of
// each current; the rows themselves and the file written from them keep their
// physical order.
void presentInOrder(Table& dataset);

// Loads an invoice file into a new dataset, its rows presented in order (see
// presentInOrder). Throws norvex::Error naming the file, the line and the
// field when the file does not parse.
std::unique_ptr<Table> load(const QString& path);
// Writes the dataset as an invoice file (atomic replace).
void save(const Table& dataset, const QString& path);

// An invoice file that failed its checks is marked by the prefix "FEHLER"
// before its name (compared with regard to case) and is never processed.
bool isMarkedFaulty(const QString& fileName);
// The marked name of `fileName`; `attempt` 2, 3, … gives "FEHLER(2)…", … for
// when the plain marked name is taken.
QString faultyName(const QString& fileName, int attempt = 1);
// The name without its first "FEHLER" (case ignored), as "Rechnung
// korrigieren" and "Fehler-Markierung entfernen" give an invoice its name
// back; a numbered mark in front ("FEHLER(2)…") goes as a whole. A name
// without "FEHLER" stays as it is.
QString unmarkedName(const QString& fileName);

} // namespace invoice
} // namespace norvex
