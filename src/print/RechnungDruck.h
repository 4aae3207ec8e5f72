#pragma once

#include "core/Dates.h"
#include "print/Report.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace norvex {

class RecordRef;
class TSGBKTStore;
class Table;

// The settings the paper invoice reads (filled from the program's settings).
struct TRechnungDruckEinstellungen {
    QString BRIEFKOPF;      // letterhead; "{ohne Absender}" drops the sender line
    QString BRIEFFUSS;      // footer; "{HOEHE<n>}" sets the footer height
    QString STEUERNR;
    QString BANKVERBINDUNG;
    QString EINR_LAND;      // the provider's state and district, for routing
    QString EINR_BEZIRK;
};

// The rules of the paper invoice ("TQRRechnungForm"), without any painting.
namespace rechnungdruck {

// "###0.00": two decimals with the German decimal comma, no thousands
// separator; and the same followed by " €".
QString zahl(double value);
QString euro(double value);
// A quantity as the invoice shows it: without decimals when whole, else
// with up to two.
QString menge(double value);

// An invoice to a private person: its cost-bearer IK begins with "000".
bool isPrivat(const QString& ikkt);

// The mark in the letterhead that drops the sender line.
inline const QString kOhneAbsender = QStringLiteral("{ohne Absender}");
// The letterhead as printed: the setting without its first "{ohne Absender}".
QString briefkopf(const QString& setting);

// The footer setting read: the text printed (the part before the height
// keyword, the whole setting when it has none) and the footer height the
// keyword asks for. The keyword is "{HOEHE" (any case) followed by the height
// as a whole number and "}", e.g. "{HOEHE120}"; the height is in pixels of
// 1/96 inch. A "{" that does not begin the keyword is ordinary text.
// Throws norvex::Error naming the setting when the keyword is not followed
// by a whole number from 0 to kMaxFussHoehe.
struct TBriefFuss {
    QString text;
    std::optional<int> hoehe;
};
inline const QString kHoeheKeyword = QStringLiteral("{HOEHE");
constexpr int kMaxFussHoehe = 400;
TBriefFuss parseBriefFuss(const QString& setting);
// Pixels of 1/96 inch in mm.
double pixelToMm(int pixel);

// The VAT breakdown of the summary. Starts with one entry of rate 0, so the
// tax-free entry always comes first. Each trip adds its amount to pay
// ("BruttoSum" - "ZuZaBetrag") split over the VAT rates of its positions in
// proportion to their gross amounts (quantity x unit price); a trip whose
// positions add up to nothing goes whole to the rate of its last position.
class TUStTabelle {
public:
    struct Position {
        double rate = 0;   // "USt" in percent
        double brutto = 0; // the position's amount: "Menge" x "EPreis" as billed
    };
    struct Eintrag {
        double rate = 0;
        double ust = 0;    // VAT contained in brutto
        double brutto = 0;
    };
    TUStTabelle();
    void addFahrt(const std::vector<Position>& positions, double bruttoSum, double zuzahlung);
    const std::vector<Eintrag>& entries() const { return m_entries; }
    // The lines of the summary: the first four entries, those with an
    // amount, "Brutto … € zu …% USt. = USt.-Betrag: … €" or, without VAT,
    // "Betrag … € steuerbefreiter Transport §14 Nr.17 Buchst. B UStG.".
    QStringList lines() const;
    // The VAT held in an entry's gross amount, to the nearest cent of the
    // exact value (gross x rate / (100 + rate)).
    static qint64 ustCents(const Eintrag& e);

private:
    Eintrag& entry(double rate);
    std::vector<Eintrag> m_entries;
};

// The totals of one billing case and its summary text.
struct TFallSumme {
    int fahrten = 0;
    double zuzahlung = 0;
    double brutto = 0;
    DateTimeValue ersterTag = 0; // 0 = no trip with a date yet
    DateTimeValue letzterTag = 0;

    void addFahrt(DateTimeValue datum, double zuzahlung, double bruttoSum);
    // "03.11.2024, 2 Fahrten: 59,60 €", with a copayment
    // "03.11.2024..04.11.2024, 2 Fahrten  (inkl. Zuzahlung: 10,00 €): 59,60 €".
    QString text() const;
};

// The addressee and the cost-bearer line of an invoice.
struct TAnschriftBlock {
    QString absender;   // sender line
    QString papierIK;   // the paper-receiving office the invoice goes to
    QString zeile1;
    QString zeile2;
    QString strasse;
    QString ort;
    QString ikZeile;    // "Datenannahme IK " + office, at the right
    QString ktIKZeile;  // "Kostenträger IK: " + IKKT
    QString ktZeile;    // short name and address of the cost bearer
};
// The paper office is the one the invoice's cover sheet names
// (TSGBKTStore::GetBelegPapierIK); when the routing fails, the paper office
// of the invoice's own IK. Its address is the paper-office one: kind "3",
// else "2" (printed as "Postfach …"), else "1".
TAnschriftBlock anschriftBlock(TSGBKTStore& kt, const RecordRef& rechnung, const TRechnungDruckEinstellungen& s,
                               DateTimeValue day);

// Lines of the case header: insured person, prescription, provider IK (the
// last two empty for a private invoice).
QStringList fallKopf(const RecordRef& fall, bool privat);
// "von: … / nach: … = 12 Km"
QString fahrtText(const RecordRef& fahrt);

} // namespace rechnungdruck

// The whole paper invoice of a loaded invoice dataset (invoice::load), short
// or long form, as a report; `day` is the reference day of the routing.
// Throws norvex::Error for a malformed footer setting.
report::TReport BuildRechnungReport(Table& dataset, TSGBKTStore& kt, const TRechnungDruckEinstellungen& settings,
                                    bool kurzform, DateTimeValue day);

} // namespace norvex
