#pragma once

#include "entry/LeistungVorgabe.h"
#include "entry/Preisregeln.h"
#include "entry/Verwaltung.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace norvex {

class Table;
class TdmVerwaltung;
class TRechnungBearbeitung;

// The field names of trip entry's scratch positions ("cdsrowef"): those of
// a trip's positions, the discount percent, "gilt ab Km" and the kind.
namespace rowef {
using invoice::feld::EPreis;
using invoice::feld::KM;
using invoice::feld::Menge;
using invoice::feld::PosNum;
using invoice::feld::Tarif;
using invoice::feld::Text;
using invoice::feld::USt;
using stamm::PCT_Abschlag;
inline const QString ab_km = QStringLiteral("ab_km");
// The kind of the tariff detail ("K", "P", …), kept with the position.
using stamm::Art;
} // namespace rowef

// One place of a trip: pick-up or destination.
struct TAdresse {
    QString Land;
    QString Plz;
    QString Ort;
    QString Strasse;
    bool operator==(const TAdresse&) const = default;
};

// The order of the saved addresses in the pick-up and destination lists.
enum class TAdressOrdnung { Strasse, Info };

// The parts of an entry of the address lists.
struct TAdressTeile {
    QString Strasse;
    QString Plz;
    QString Ort;
    QString Bem;
};

// The co-payment choice of a trip, in the order of the radio group
// "Art der Zuzahlung".
enum class TZuzahlungsArt { Prozentual = 0, Grenzbetrag = 1, Keine = 2 };

// Trip entry without a window: the scratch positions of a tariff, the price
// of a trip and its co-payment, the dates, the two addresses and the saved
// addresses, the checks before closing and the writing of the trips (with
// return trips) into the invoice editor's datasets. The trip dialog shows
// and edits these values; the shared ride prepares them from a preset.
//
// Amounts are euros. A case whose co-payment indicator is not "3" gets no
// co-payment: the choice is "KEINE" and stays so.
class TLeistungEingabe {
public:
    explicit TLeistungEingabe(TdmVerwaltung& dm);
    ~TLeistungEingabe();
    TLeistungEingabe(const TLeistungEingabe&) = delete;
    TLeistungEingabe& operator=(const TLeistungEingabe&) = delete;

    // ---- the values of the trip(s) being entered
    TAdresse Von;
    TAdresse Nach;
    double Zuzahlung = 0;
    double Fahrstrecke = 0; // km
    double Preis = 0;       // as CalcPositionen computed it
    int WagenNummer = 0;    // kept by ResetEingabe
    QVariant Zeit1;         // "ZEIT1", "ZEIT2" as stored; null when empty
    QVariant Zeit2;
    TZuzahlungsArt ZuzahlungsArt = TZuzahlungsArt::Keine;

    // The scratch positions: the tariff's positions with their quantities.
    Table& Positionen() { return *m_positionen; }
    // The classification of a scratch position by its own fields.
    static TPositionsTarif Info(const RecordRef& position);

    // New trips (with dates) or the change of one trip.
    bool NeueFahrten() const { return m_neu; }
    // The case takes a co-payment (indicator "3").
    bool ZuzahlungErlaubt() const { return m_zuzahlungErlaubt; }

    // Clears both addresses, the tariff choice, co-payment, km, price, the
    // scratch positions and the dates. The vehicle number and the
    // remembered tariff stay.
    void ResetEingabe();

    // ---- the invoice editor's trips
    // Prepares new trips of the editor's current case: the pick-up is the
    // patient's address (when the case has a street), the destination the
    // template's (when given); the remembered tariff is chosen again.
    void NeueLeistung(TRechnungBearbeitung& rechnung, const TAdresse& vorlageZiel = {});
    // Prepares the change of the editor's current trip, which is put into
    // edit state: its values, its date, copies of its positions (kind,
    // discount and free km from their own tariff). Forgets the remembered tariff.
    void AendereLeistung(TRechnungBearbeitung& rechnung);
    // New trips that repeat another case's (the shared ride), after
    // NeueLeistung: its dates, destination, times and km; the tariff that
    // holds its position is chosen and that position takes the preset's
    // values. Forgets the remembered tariff.
    void Vorgabe(const TLeistungVorgabe& vorgabe);

    // ---- tariffs and price
    // The tariff names in the order of "Tarifbez".
    QStringList TarifNamen();
    // Builds the scratch positions of the tariff with this name (false when
    // there is none), prices them and remembers the tariff.
    bool tarifbezSelect(const QString& name);
    const QString& Tarif() const { return m_tarif; }                  // the chosen one; empty after reset
    const QString& GemerkterTarif() const { return m_gemerkterTarif; } // chosen again for new trips
    void VergissTarif() { m_gemerkterTarif.clear(); }
    // Prices the scratch positions: quantities with two decimals, each
    // position rounded to cents, the discount position normalised, Preis;
    // the km from the kilometre positions and their free kilometres. A
    // co-payment above the new price is lowered to it.
    void CalcPositionen();
    // Numbers as the dialog shows and reads them: two decimals resp. as few
    // as needed (km, empty for 0), decimal comma; typed with comma or point,
    // "€" and blanks ignored.
    static QString ZahlText(double wert);
    static QString KmText(double km);
    static double Zahl(const QString& text);
    // "€ " and the sum of positions resp. the sum less the co-payment.
    QString SummeText() const;
    QString RechnungsbetragText() const;
    // A changed km: the kilometre positions take it (less their free km);
    // prices again when a quantity changed. Returns whether one did.
    bool KmGeaendert(double km);
    // The co-payment for a choice: none, or the proposal for the price.
    // Without co-payment for the case the choice stays "KEINE".
    void ZuzahlungWaehlen(TZuzahlungsArt art);
    // A co-payment typed by the user (euros, at least 0): kept as typed
    // (never above the price). Typed while the choice is "KEINE", it takes
    // the type of its amount ("02" for 5, 10 or the price, else "01"), so
    // that it is saved as a co-payment.
    void ZuzahlungEingeben(double betrag);
    // The co-payment type the trip is written with: "02" for "Grenzbetrag",
    // "01" for "prozentual" (with an amount of 0 too), empty for "KEINE"
    // without an amount and for a case without co-payment.
    QString ZuzahlungsArtText() const;

    // ---- dates (new trips only): chronological, without duplicates
    const QList<QDate>& Daten() const { return m_daten; }
    QStringList DatumTexte() const;
    static QString DatumText(const QDate& datum); // "DDD, DD.MM.YYYY"
    bool DatumHinzufuegen(const QDate& datum);     // false when it is there already
    void DatumEntfernen(int index);
    void DatenLoeschen();
    // Adds every Monday to Friday resp. every day of that weekday (1 Monday
    // … 7 Sunday) of the month of `monat`; returns how many were new.
    int Werktage(const QDate& monat);
    int Wochentag(const QDate& monat, int wochentag);
    QString AnzahlText() const; // "    Leistungsdatum: <n> Termine"

    // ---- addresses
    // "Auswahl_Adresse" of "norvex.ini": "nach Info" is info order.
    static TAdressOrdnung OrdnungAus(const QString& iniWert);
    static QString IniWert(TAdressOrdnung ordnung);
    // The entries of the saved addresses in that order.
    QStringList AdressListe(TAdressOrdnung ordnung);
    static QString AdressEintrag(const TAdressTeile& teile, TAdressOrdnung ordnung);
    // The parts of a list entry; none for text without both "»" and "«"
    // (in that order), which is taken as typed.
    static std::optional<TAdressTeile> AdresseZerlegen(const QString& text, TAdressOrdnung ordnung);
    // A saved address with this postcode, place and street, in any letter case.
    bool AdresseVorhanden(const TAdresse& adresse);
    // Street, postcode and place given and not saved yet.
    bool AdresseSpeicherbar(const TAdresse& adresse);
    // The lines the question shows: "Strasse: ", "Plz....: ", "Ort....: "
    // with the quoted values.
    static QStringList AdresseFrageZeilen(const TAdresse& adresse);
    // Adds the address with its remark (written when trip entry closes).
    void AdresseSpeichern(const TAdresse& adresse, const QString& bem);
    // Writes pending address changes.
    void AdressenSchreiben();
    // Swaps street, postcode and place of pick-up and destination.
    void Tauschen();

    // ---- closing
    // The warnings of the four checks that fail (none: the trips may be written).
    QStringList Pruefen() const;
    // Writes the trips: one per date (new trips), and with `rueckfahrt` one
    // more per date with the addresses swapped; or the changed trip. Each
    // with the scratch positions of a quantity above 0. Returns how many.
    int Schreiben(TRechnungBearbeitung& rechnung, bool rueckfahrt);

private:
    void neuePosition(const RecordRef& detail);
    void fahrtSchreiben(TRechnungBearbeitung& rechnung, const QDate* datum, bool mitZeiten);
    void sortiereDaten();

    TdmVerwaltung& m_dm;
    std::unique_ptr<Table> m_positionen;
    QList<QDate> m_daten;
    QString m_tarif;
    QString m_gemerkterTarif;
    bool m_neu = true;
    bool m_zuzahlungErlaubt = true;
};

} // namespace norvex
