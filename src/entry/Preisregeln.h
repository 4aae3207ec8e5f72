#pragma once

#include <QChar>
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace norvex {

class RecordRef;
class Table;
class TdmVerwaltung;

// What the tariff detail of a billing position says about it.
struct TPositionsTarif {
    QChar Art;              // 'K', 'P', 'T', 'W', 'S', 'X'; null when no detail has the number
    double PctAbschlag = 0; // non-zero: the discount position, percent of the other positions
    double AbKm = 0;        // "gilt ab Km": the first billed kilometre; 0 bills from the first
    QString Tarifbez;       // the name of the tariff that holds the detail
};

// The tariff details of billing positions. A position belongs to the tariff
// whose number ("Tarif") it carries, and position numbers repeat between
// tariffs (one tariff per insurer), so a position is looked up by tariff
// number and position number; only a position without tariff number is
// looked up by its number alone, taking the first detail with it in the
// order of the tariffs ("Tarifbez") and their details ("Art;tarif").
// A snapshot: built from the tariff table, which is left on its current row.
class TTarifKatalog {
public:
    TTarifKatalog() = default;
    explicit TTarifKatalog(Table& cdsTarif);
    // Opens the tariffs of the master data and takes their snapshot.
    static TTarifKatalog Aus(TdmVerwaltung& dm);

    // The detail of position `posNum` in tariff number `tarif` (empty: in
    // any tariff, the first).
    std::optional<TPositionsTarif> FindPosNum(const QString& tarif, const QString& posNum) const;
    double GetPctAbschlag(const QString& tarif, const QString& posNum) const; // 0 when not found
    double GetFreiKm(const QString& tarif, const QString& posNum) const;      // "gilt ab Km"; 0 when not found

    // The classification of a position row by its "Tarif" and "PosNum".
    TPositionsTarif Info(const RecordRef& position) const;

private:
    QHash<QString, TPositionsTarif> m_details;   // by tariff number and position number
    QHash<QString, TPositionsTarif> m_ohneTarif; // by position number, the first
};

// The money rules of invoice entry, shared by the invoice editor's trip grid
// and recalculation and by trip entry, so that a trip sums to the same
// amount wherever it is priced and the billing's "Summenprüfung Leistungen"
// agrees with what entry showed. Amounts are whole cents unless said.
namespace preis {

// How a position row of a table is classified: by the tariff catalogue for
// the trip's positions, by the row's own fields for trip entry's scratch list.
using PositionsInfo = std::function<TPositionsTarif(const RecordRef& position)>;

// The amount of a position as the billing counts it: quantity rounded to two
// decimals, unit price (euros) to whole cents, product rounded commercially.
qint64 PositionCents(double menge, double ePreis);

// The kilometres of a tariff that are not billed: "gilt ab Km" − 1 when it
// is above 0, else none.
double FreiKm(double abKm);
// The billed quantity of a kilometre position for the driven distance:
// km − FreiKm, at least 0, with two decimals as the billing reads it.
double KmMenge(double km, double abKm);
// The driven distance for a billed kilometre quantity: menge + FreiKm.
double KmAusMenge(double menge, double abKm);

enum Ausschluss { OhneAusschluss = 0, OhneK = 1, OhneT = 2, OhneS = 4 };

// The sum of a trip's positions (fields "Menge", "EPreis"): PositionCents
// of every position, leaving out positions of an excluded kind and the
// discount position. When a discount position exists with a quantity other
// than 0, −round(sum × percent / 100) cents (ties to even) are added. The
// discount position is normalised in the table on the way: quantity 0 with
// a unit price gets unit price 0; another quantity gets quantity 1 and the
// discount amount as unit price. The table must be browsing; its current
// row is kept.
qint64 SumPositionen(Table& positionen, const PositionsInfo& info, int ausschluss = OhneAusschluss);

// The co-payment of a trip entered in the trip grid, normalised.
struct TZuzahlung {
    QVariant Betrag;  // euros; null when cleared
    QString Art;      // "01", "02" or empty
    QString Warnung;  // shown to the user when not empty
};
// Indicator other than "3": no co-payment. 0 clears amount and type. Below 5
// becomes 5, above 10 becomes 10, each with its warning; and a co-payment is
// never more than the trip's price `preis` (euros): above it, it becomes the
// price with its warning (a price of 0 or less clears it). An amount without
// type gets "02" when it is 5, 10 or the price, else "01".
TZuzahlung ZuzahlungNormalisieren(const QString& zuzaKennz, const QVariant& betrag, const QString& art, double preis);
// The type of a co-payment amount typed without one (euros): "02"
// (Grenzbetrag) when it is 5, 10 or the whole price, else "01" (prozentual).
QString ZuzahlungsArtFuer(double betrag, double preis);

// Trip entry's proposal for a price: a tenth of it, compared unrounded with
// the limits: below 5 it is 5, above 10 it is 10, both "02" (Grenzbetrag),
// and never more than the price; between them the tenth in whole cents,
// "01" (prozentual). A price of 0 or less proposes no co-payment (0, no type).
TZuzahlung ZuzahlungVorschlag(double preis);

// The redistribution after a trip's KM or price was changed in the grid.
struct TUmverteilung {
    bool Angewandt = false; // a rule changed the positions
    QString Status;         // why nothing could be done; for the status line
};
// `fahrt` is the trip table with the trip being posted (Edit or Insert
// state); its positions are the nested "EF" of that trip. Rules, the first
// that applies:
// - KM changed, one K position: its quantity := KmMenge(KM, its "gilt ab Km");
// - price changed, one K position: quantity := (BruttoSum − the other
//   positions) / unit price, two decimals; KM := KmAusMenge(quantity);
// - price changed, one T position: unit price := BruttoSum − the others,
//   quantity 1;
// - price changed, one S position: quantity as for K, KM unchanged.
// A unit price of 0, or a changed price without a single K, T or S
// position, leaves the quantities as they are and says so in Status.
// Whenever KM or price changed, BruttoSum becomes the full SumPositionen,
// so that the trip costs what its positions add up to.
TUmverteilung Umverteilen(Table& fahrt, const PositionsInfo& info, double altKM, double altBrutto);

} // namespace preis
} // namespace norvex
