/*
 * Reads an invoice dataset into the builder's fixed-width records: invoices hold cases, cases hold
 * trips, and trips hold tariff positions, each linked to its parent through the pointers that the
 * Add* methods return. Texts are cut to their record widths, while integers, amounts and
 * kilometres are range-checked against 32 bits, with an amount converted to whole cents first. An
 * empty approval kind is written back into the dataset before the case is read. Zentrum decides
 * whether provider IKs come from the rows or from the builder's IKAbsender. AddRechnung is the
 * entry point and runs the data checks after each read.
 */
#include "sgb/Sgbv.h"

#include "core/Error.h"
#include "core/Money.h"
#include "core/Table.h"
#include "core/Text.h"
#include "sgb/InvoiceDocument.h"

#include <limits>

namespace norvex {

namespace {

namespace feld = invoice::feld;

QString textOf(const RecordRef& r, const QString& field, int width)
{
    const QVariant v = r.value(field);
    // A null field becomes an empty string, never the text of a null variant. Otherwise the text
    // is cut to the record width.
    return v.isNull() ? QString() : text::cut(v.toString(), width);
}

qint32 intOf(const RecordRef& r, const QString& field)
{
    const qint64 v = r.asInt(field);
    // The error quotes the value as read, so a row whose number does not fit 32 bits can be found.
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        throw Error(QStringLiteral("Feld %1: Wert %2 zu groß").arg(field).arg(v));
    return qint32(v);
}

bool fitsCents(qint64 cents)
{
    return cents >= std::numeric_limits<Cents>::min() && cents <= std::numeric_limits<Cents>::max();
}

Cents checkedCents(qint64 cents, const char* field)
{
    // Used for amounts computed here rather than read, so the error quotes the cents.
    if (!fitsCents(cents))
        throw Error(QStringLiteral("Feld %1: Betrag %2 Cent zu groß").arg(QString::fromLatin1(field)).arg(cents));
    return Cents(cents);
}

// A money field as whole cents: value x 100 rounded, ties to even. An
// amount beyond the cents range is named as it stands in the invoice.
Cents centsOf(const RecordRef& r, const QString& field)
{
    const double euros = r.asFloat(field);
    const qint64 cents = money::toCents(euros);
    if (!fitsCents(cents))
        throw Error(QStringLiteral("Feld %1: Betrag %2 zu groß").arg(field, QString::number(euros)));
    return Cents(cents);
}

NullableDate nullableDateOf(const RecordRef& r, const QString& field)
{
    const QVariant v = r.value(field);
    if (v.isNull())
        return std::nullopt;
    // The value is kept as a day-scale number, so a present date always has a value and an absent
    // one stays nullopt.
    return v.toDouble();
}

} // namespace

TSgbv::TSgbv(TSGBKTStore* kt)
    : m_kt(kt)
{
}
TSgbv::~TSgbv() = default;

void TSgbv::AddRechnung(Table& dataset)
{
    // The counts before reading mark where this invoice's records begin, so checkAdded can look
    // only at those.
    const size_t r0 = Rechnungen.size(), f0 = Faelle.size(), l0 = Leistungen.size(), p0 = Positionen.size();
    ReadDataset(dataset);
    // A builder that collects many invoices (the generation job) checks each
    // further invoice's own records only: running every check over the whole
    // builder after each invoice would make a batch quadratic. The full
    // CheckData runs again before the messages are built.
    if (r0 == 0)
        CheckData();
    else
        checkAdded(r0, f0, l0, p0);
}

void TSgbv::ReadDataset(Table& dataset)
{
    for (dataset.first(); !dataset.eof(); dataset.next()) {
        TRechnung* invoice = ReadRechnung(dataset);
        Table* cases = dataset.nested(feld::AbrFall);
        for (cases->first(); !cases->eof(); cases->next()) {
            // The default runs before the case is read, so ReadAbrFall sees the filled approval
            // kind.
            DefaultGenArt(*cases);
            TAbrechFall* fall = ReadAbrFall(*cases, invoice);
            Table* trips = cases->nested(feld::Leistung);
            for (trips->first(); !trips->eof(); trips->next()) {
                TLeistung* trip = ReadLeistung(*trips, fall);
                Table* positions = trips->nested(feld::EF);
                for (positions->first(); !positions->eof(); positions->next())
                    ReadPosition(*positions, trip);
            }
        }
    }
}

// An empty approval kind is filled in the dataset: "E2" (long-term) when the
// trips span more than three days or there are more than three of them,
// otherwise "E1". A failure to post is ignored; reading goes on.
void TSgbv::DefaultGenArt(Table& cases)
{
    if (!cases.hasField(feld::GenArt) || !cases.text(feld::GenArt).trimmed().isEmpty())
        return;
    // The start values are set so that any trip date between these years replaces both bounds.
    DateTimeValue latest = dates::fromDate(QDate(1900, 1, 1));
    DateTimeValue earliest = dates::fromDate(QDate(2099, 12, 31));
    int count = 0;
    if (const Table* trips = cases.current().child(feld::Leistung)) {
        for (int i = 0; i < trips->totalRowCount(); ++i) {
            const DateTimeValue d = trips->physicalRow(i).asDateTime(feld::Datum);
            if (d > latest)
                latest = d;
            if (d < earliest)
                earliest = d;
            ++count;
        }
    }
    // Dates count in days. Trips on days 1, 2 and 6 span 5 and give "E2", as do four trips on one
    // day. With no trips the span is negative and the count is 0, which gives "E1".
    const QString genArt = (latest - earliest > 3 || count > 3) ? QStringLiteral("E2") : QStringLiteral("E1");
    try {
        cases.edit();
        cases.setValue(feld::GenArt, genArt);
        cases.post();
    } catch (const Error&) {
        cases.cancel();
    }
}

TRechnung* TSgbv::ReadRechnung(const Table& invoices)
{
    const RecordRef r = invoices.current();
    TRechnung rec;
    rec.RechID = intOf(r, feld::RechID);
    // SammelKz is always "J", whatever the dataset holds.
    rec.SammelKz = QStringLiteral("J");
    rec.IKLE = textOf(r, feld::IKLE, 9);
    rec.IKKT = textOf(r, feld::IKKT, 9);
    rec.IKPat = textOf(r, feld::IKPat, 9);
    rec.IKAbsender = rec.IKLE;
    rec.SaRechNr = textOf(r, feld::SaRechNr, 14);
    rec.EinzelRechNr = textOf(r, feld::EinzelRechNr, 6);
    rec.RechDatum = r.asDateTime(feld::RechDatum);
    rec.Name1 = textOf(r, feld::Name1, 30);
    rec.Name2 = textOf(r, feld::Name2, 30);
    rec.Name3 = textOf(r, feld::Name3, 30);
    rec.Name4 = textOf(r, feld::Name4, 30);
    rec.BetragNetto = centsOf(r, feld::RBetragNetto);
    rec.BetragBrutto = centsOf(r, feld::RBetragBrutto);
    rec.BetragZuZa = centsOf(r, feld::RBetragZuZa);
    // Outside Zentrum the dataset's provider IK is replaced by the builder's IKAbsender, both as
    // IKLE and as the sender.
    if (!Zentrum) {
        rec.IKLE = IKAbsender;
        rec.IKAbsender = IKAbsender;
    }
    Protokoll << text::format(QStringLiteral("Rechnung %s Brutto=%d ZuZa=%d "),
                              {rec.SaRechNr, rec.BetragBrutto, rec.BetragZuZa});
    // The returned pointer is the record as the builder stores it, and the cases of this invoice
    // link to it.
    return AddRechnungRecord(rec);
}

TAbrechFall* TSgbv::ReadAbrFall(const Table& cases, TRechnung* invoice)
{
    const RecordRef r = cases.current();
    TAbrechFall rec;
    rec.AbrFallID = intOf(r, feld::AbrFallID);
    rec.VersNum = textOf(r, feld::VersNum, 12);
    rec.Status = textOf(r, feld::Status, 5);
    rec.IKPat = textOf(r, feld::IKPat, 9);
    // In Zentrum the case keeps its own provider IK, and an empty one later falls back to the
    // invoice's IKLE.
    rec.IKLE = Zentrum ? textOf(r, feld::IKLE, 9) : IKAbsender;
    rec.VONum = textOf(r, feld::VONum, 10);
    rec.Nachname = textOf(r, feld::Nachname, 47);
    rec.Vorname = textOf(r, feld::Vorname, 30);
    rec.Geb = r.asDateTime(feld::Geb);
    rec.Strasse = textOf(r, feld::Strasse, 30);
    rec.Plz = textOf(r, feld::Plz, 7);

    // "Basel [CH]" is the town Basel in the country CH; "Basel []" stays whole.
    const QString ort = r.text(feld::Ort);
    rec.Ort = text::cut(ort, 25);
    const int open = ort.indexOf(QLatin1Char('['));
    if (open >= 0) {
        // Without a closing bracket, close is -1 and the land stays empty: "Basel [CH" keeps the
        // whole text, cut to 25, as the town.
        const int close = ort.indexOf(QLatin1Char(']'), open + 1);
        const QString land = close > open ? ort.mid(open + 1, close - open - 1).trimmed() : QString();
        if (!land.isEmpty()) {
            rec.Land = text::cut(land, 3);
            rec.Ort = text::cut(ort.left(open).trimmed(), 25);
        }
    }

    rec.ArztN = textOf(r, feld::ArztN, 9);
    rec.BSN = textOf(r, feld::BSN, 9);
    rec.VODatum = nullableDateOf(r, feld::VODatum);
    rec.ZuzaKennz = textOf(r, feld::ZuzaKennz, 1);
    rec.GenZeich = textOf(r, feld::GenZeich, 20);
    rec.GenDatum = nullableDateOf(r, feld::GenDatum);
    if (cases.hasField(feld::GenArt)) {
        const QString genArt = r.text(feld::GenArt);
        if (!genArt.isEmpty())
            rec.GenArt = (genArt + QStringLiteral("  ")).left(2);
    }
    rec.BetragBrutto = centsOf(r, feld::BetragBrutto);
    rec.BetragZuZaSum = centsOf(r, feld::BetragZuZaSum);
    rec.BetragZuZaPausch = centsOf(r, feld::BetragZuZaPausch);

    if (rec.IKLE.isEmpty()) {
        // The fallback is logged with the case's surname so the substitution can be traced.
        rec.IKLE = invoice->IKLE;
        Protokoll << text::format(QStringLiteral(" Fall %s IKLE war leer. gesetzt auf %s"), {rec.Nachname, rec.IKLE});
    }
    Protokoll << text::format(QStringLiteral(" Fall %s Brutto=%d ZuZa=%d"),
                              {rec.Nachname, rec.BetragBrutto, rec.BetragZuZaSum});
    return AddAbrFall(rec, invoice);
}

TLeistung* TSgbv::ReadLeistung(const Table& trips, TAbrechFall* fall)
{
    const RecordRef r = trips.current();
    TLeistung rec;
    rec.LeistID = intOf(r, feld::LeistID);
    rec.Datum = r.asDateTime(feld::Datum);
    rec.ZuZaArt = textOf(r, feld::ZuZaArt, 2);
    rec.ZuZaBetrag = centsOf(r, feld::ZuZaBetrag);
    rec.BruttoSum = centsOf(r, feld::BruttoSum);
    rec.VonLand = textOf(r, feld::VON_LAND, 3);
    rec.NachLand = textOf(r, feld::NACH_LAND, 3);
    rec.VonPlz = textOf(r, feld::VON_PLZ, 7);
    rec.NachPlz = textOf(r, feld::NACH_PLZ, 7);
    rec.VonOrt = textOf(r, feld::VON_ORT, 25);
    rec.NachOrt = textOf(r, feld::NACH_ORT, 25);
    rec.VonStrasse = textOf(r, feld::VON_STRASSE, 30);
    rec.NachStrasse = textOf(r, feld::NACH_STRASSE, 30);
    const double kmValue = r.asFloat(feld::KM);
    // Kilometres are rounded to whole numbers by money::roundHalfEven and then range-checked like
    // intOf. The error quotes the value as read.
    const qint64 km = money::roundHalfEven(kmValue);
    if (km < std::numeric_limits<qint32>::min() || km > std::numeric_limits<qint32>::max())
        throw Error(QStringLiteral("Feld KM: Wert %1 zu groß").arg(QString::number(kmValue)));
    rec.KM = qint32(km);
    rec.Zeit1 = textOf(r, feld::ZEIT1, 4);
    rec.Zeit2 = textOf(r, feld::ZEIT2, 4);
    rec.Dauer = intOf(r, feld::DAUER);
    rec.IKLE = Zentrum ? textOf(r, feld::IKLE, 9) : IKAbsender;
    rec.EinzelReNr = intOf(r, feld::EinzelReNr);
    return AddLeistung(rec, fall);
}

TLeistungPosition* TSgbv::ReadPosition(const Table& positions, TLeistung* trip)
{
    const RecordRef r = positions.current();
    TLeistungPosition rec;
    rec.LeistID = intOf(r, feld::EFLeistID);

    // "46" is the billing code when only the five-character tariff is given.
    const QString tarif = r.text(feld::Tarif).trimmed().toUpper();
    // The tariff is trimmed and upper-cased first. A seven-character tariff "ABCDEFG" gives code
    // "AB" and tariff "CDEFG", while any length other than 5 or 7 leaves both empty.
    if (tarif.size() == 5) {
        rec.Abrechnungscode = QStringLiteral("46");
        rec.Tarifkennzeichen = tarif;
    } else if (tarif.size() == 7) {
        rec.Abrechnungscode = tarif.left(2);
        rec.Tarifkennzeichen = tarif.mid(2, 5);
    }
    rec.PosNum = textOf(r, feld::PosNum, 10);
    rec.Menge = invoice::positionMenge(r.asFloat(feld::Menge));
    rec.EPreis = centsOf(r, feld::EPreis);
    // The amount is derived from the rounded quantity and the unit price, not read, and must still
    // fit the cents range.
    rec.Betrag = checkedCents(invoice::positionCents(rec.Menge, rec.EPreis), "Betrag");
    // A position carries its trip's date, not a date of its own row.
    rec.Datum = trip->Datum;
    rec.Text = textOf(r, feld::Text, 70);
    return AddPosition(rec, trip);
}

} // namespace norvex
