/*
 * Builds invoice XML for the print tests from nested specs: cases hold trips, and trips hold
 * positions. invoiceXml walks them with one running id for every element, writing positions before
 * their trip and trips before their case. It adds each trip's gross and co-payment into the
 * invoice totals, where net is gross minus co-payment. Texts go in unescaped, so a caller must
 * escape "&" and "<" itself; fahrt() makes the common one-position trip.
 */
#pragma once

// Small invoice files for the print tests, written in the invoice file
// layout from a short description.

#include "core/Money.h"
#include "sgb/InvoiceDocument.h"
#include "support/TestSupport.h"

#include <QString>

#include <vector>

namespace norvex::testing {

struct PosSpec {
    QString posNum;
    QString text;
    double menge = 1;
    double ePreis = 0;
    double ust = 0;
};

struct FahrtSpec {
    QString datum; // YYYY-MM-DD
    double zuzahlung = 0;
    std::vector<PosSpec> positionen;
    // The sum of the positions as the billing counts them.
    double brutto() const
    {
        qint64 sum = 0;
        for (const PosSpec& p : positionen)
            sum += invoice::positionCents(p.menge, money::toCents(p.ePreis));
        return double(sum) / 100.0;
    }
};

struct FallSpec {
    QString nachname;
    QString vorname;
    std::vector<FahrtSpec> fahrten;
};

inline QString money2(double v)
{
    // Two decimals with a dot, as the XML expects, e.g. 29.8 gives "29.80".
    return QString::number(v, 'f', 2);
}

inline QByteArray invoiceXml(const QString& nr, const QString& ikkt, const std::vector<FallSpec>& faelle)
{
    double brutto = 0;
    double zuza = 0;
    QString cases;
    // RechID is fixed at 1, so the first ++id gives 2 and no element repeats an id.
    int id = 1;
    for (const FallSpec& fall : faelle) {
        QString trips;
        for (const FahrtSpec& fahrt : fall.fahrten) {
            QString pos;
            for (const PosSpec& p : fahrt.positionen) {
                // The quantity and VAT rate use arg(double)'s default form, e.g. 1.5 gives "1.5"
                // and 7 gives "7".
                pos += QStringLiteral("<EF><MEINEID>%1</MEINEID><PosNum>%2</PosNum><Menge>%3</Menge>"
                                      "<EPreis>%4</EPreis><USt>%5</USt><Text>%6</Text></EF>\n")
                           .arg(++id)
                           .arg(p.posNum)
                           .arg(p.menge)
                           .arg(money2(p.ePreis))
                           .arg(p.ust)
                           .arg(p.text);
            }
            brutto += fahrt.brutto();
            zuza += fahrt.zuzahlung;
            trips += QStringLiteral("<Leistung><LeistID>%1</LeistID><Datum>%2</Datum><ZuZaBetrag>%3</ZuZaBetrag>"
                                    "<BruttoSum>%4</BruttoSum><KM>12</KM><VON_STRASSE>Lindenweg 3</VON_STRASSE>"
                                    "<VON_PLZ>12345</VON_PLZ><VON_ORT>Musterstadt</VON_ORT>"
                                    "<NACH_STRASSE>Klinikallee 1</NACH_STRASSE><NACH_PLZ>12347</NACH_PLZ>"
                                    "<NACH_ORT>Kurort</NACH_ORT>\n%5</Leistung>\n")
                         .arg(++id)
                         .arg(fahrt.datum, money2(fahrt.zuzahlung), money2(fahrt.brutto()), pos);
        }
        // The case id is taken after those of its trips and positions.
        cases += QStringLiteral("<AbrFall><AbrFallID>%1</AbrFallID><IKLE>310845672</IKLE><VersNum>A123456789</VersNum>"
                                "<VONum>4711001</VONum><Nachname>%2</Nachname><Vorname>%3</Vorname>"
                                "<Geb>1941-03-07</Geb><VODatum>2024-11-03</VODatum>\n%4</AbrFall>\n")
                     .arg(++id)
                     .arg(fall.nachname, fall.vorname, trips);
    }
    // The cost bearer IK fills both IKKT and IKPat. The multi-argument arg() replaces %1 to %6 in
    // one pass, so text in the cases cannot be mistaken for a placeholder.
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Rechnung><RechID>1</RechID>\n"
                       "<SaRechNr>%1</SaRechNr>\n<RechDatum>2024-11-05</RechDatum><IKLE>310845672</IKLE>"
                       "<IKKT>%2</IKKT><IKPat>%2</IKPat><RBetragBrutto>%3</RBetragBrutto>"
                       "<RBetragNetto>%4</RBetragNetto><RBetragZuZa>%5</RBetragZuZa>"
                       "<Name1>Taxi Muster GmbH</Name1><Name2>Hauptstr. 1</Name2><Name3>12345 Musterstadt</Name3>\n"
                       "%6</Rechnung>\n")
            .arg(nr, ikkt, money2(brutto), money2(brutto - zuza), money2(zuza), cases);
    return xml.toUtf8();
}

// One trip with one position at the given gross price and VAT rate.
inline FahrtSpec fahrt(const QString& datum, double preis, double ust = 7, double zuzahlung = 0)
{
    // Position 6100001 "Grundpauschale", quantity 1, with the price as the unit price.
    return FahrtSpec{datum, zuzahlung, {PosSpec{QStringLiteral("6100001"), QStringLiteral("Grundpauschale"), 1, preis, ust}}};
}

} // namespace norvex::testing
