/*
 * Builds a lookup of tariff details and implements the cent-exact price rules of invoice entry:
 * position amounts, kilometre quantities, the percentage discount position and co-payment limits.
 * It also spreads a changed trip price or distance over the trip's positions. TTarifKatalog walks
 * the tariff table and its nested details once at construction, so later lookups move no cursor;
 * its Info method is what callers wrap as the PositionsInfo callback. Umverteilen classifies the
 * current trip's positions through that callback and rewrites at most one of them. It then calls
 * SumPositionen so that BruttoSum matches the positions. The catalogue constructor, SumPositionen
 * and Umverteilen put the tables back on their rows by bookmark before returning.
 */
#include "entry/Preisregeln.h"

#include "core/Money.h"
#include "core/Table.h"
#include "entry/Verwaltung.h"
#include "sgb/InvoiceDocument.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace norvex {

namespace feld = invoice::feld;

namespace {

// The unit separator joins the trimmed parts so that tariff "1" with position "23" and tariff "12"
// with position "3" give different keys, which plain concatenation would merge into "123".
QString schluessel(const QString& tarif, const QString& posNum)
{
    return tarif.trimmed() + QChar(0x1f) + posNum.trimmed();
}

} // namespace

// ---------------------------------------------------------------- catalogue

TTarifKatalog::TTarifKatalog(Table& cdsTarif)
{
    // A closed table yields an empty catalogue, so every lookup fails and Info falls back to a
    // default TPositionsTarif with a null Art.
    if (!cdsTarif.isOpen())
        return;
    const quint64 mark = cdsTarif.bookmark();
    for (bool more = cdsTarif.first(); more; more = cdsTarif.next()) {
        const QString tarifbez = cdsTarif.text(stamm::Tarifbez);
        // Each tariff row carries its details as a nested table, whose own row is restored after
        // the walk.
        Table* details = cdsTarif.nested(stamm::Tarifdetail);
        const quint64 detailMark = details->bookmark();
        for (bool d = details->first(); d; d = details->next()) {
            const QString posNum = details->text(stamm::PosNum).trimmed();
            // Details without a position number could never be found by a lookup, so they are left
            // out.
            if (posNum.isEmpty())
                continue;
            const QString art = details->text(stamm::Art).trimmed().toUpper();
            // Only the first letter of the upper-cased kind is kept; an empty kind becomes a null
            // QChar, which matches none of K, T or S.
            const TPositionsTarif info{art.isEmpty() ? QChar() : art.at(0), details->asFloat(stamm::PCT_Abschlag),
                                       details->asFloat(stamm::freikm), tarifbez};
            // The key uses the detail's own tariff number, and on a duplicate key the first detail
            // seen wins.
            const QString key = schluessel(details->text(stamm::Tarif), posNum);
            if (!m_details.contains(key))
                m_details.insert(key, info);
            // The number-only map keeps the first detail with this number across all tariffs, in
            // the order the tables are walked.
            if (!m_ohneTarif.contains(posNum))
                m_ohneTarif.insert(posNum, info);
        }
        details->gotoBookmark(detailMark);
    }
    cdsTarif.gotoBookmark(mark);
}

TTarifKatalog TTarifKatalog::Aus(TdmVerwaltung& dm)
{
    dm.OpenTarife();
    return TTarifKatalog(dm.cdsTarif());
}

std::optional<TPositionsTarif> TTarifKatalog::FindPosNum(const QString& tarif, const QString& posNum) const
{
    // A blank tariff number selects the number-only map and trims the position number itself,
    // because no tariff key can be built.
    const bool ohneTarif = tarif.trimmed().isEmpty();
    const QHash<QString, TPositionsTarif>& map = ohneTarif ? m_ohneTarif : m_details;
    const auto it = map.constFind(ohneTarif ? posNum.trimmed() : schluessel(tarif, posNum));
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

double TTarifKatalog::GetPctAbschlag(const QString& tarif, const QString& posNum) const
{
    const auto found = FindPosNum(tarif, posNum);
    return found ? found->PctAbschlag : 0.0;
}

double TTarifKatalog::GetFreiKm(const QString& tarif, const QString& posNum) const
{
    const auto found = FindPosNum(tarif, posNum);
    return found ? found->AbKm : 0.0;
}

TPositionsTarif TTarifKatalog::Info(const RecordRef& position) const
{
    // An unknown position becomes a default value: null Art, no discount and AbKm 0. SumPositionen
    // then sums it like an ordinary position, and Umverteilen never picks it for a rule.
    return FindPosNum(position.text(feld::Tarif), position.text(feld::PosNum)).value_or(TPositionsTarif{});
}

namespace preis {

namespace {

bool ausgeschlossen(QChar art, int ausschluss)
{
    // `ausschluss` is a bit mask of Ausschluss flags, so OhneK|OhneS leaves out K and S; kinds
    // other than K, T and S are never left out.
    return ((ausschluss & OhneK) && art == QLatin1Char('K')) || ((ausschluss & OhneT) && art == QLatin1Char('T'))
        || ((ausschluss & OhneS) && art == QLatin1Char('S'));
}

void setzePosition(Table& positionen, quint64 row, const QString& field, const QVariant& value)
{
    // Each call moves the cursor to the row, edits and posts one field, and leaves the cursor on
    // that row.
    positionen.gotoBookmark(row);
    positionen.edit();
    positionen.setValue(field, value);
    positionen.post();
}

// The quantity that makes a position of unit price `ePreisCents` fill the
// rest of the price: two decimals, ties to even.
double restMenge(qint64 bruttoCents, qint64 restCents, qint64 ePreisCents)
{
    // Example: gross 10,00, rest 0 and unit price 3,00 give 1000 × 100 / 300 = 333.33, which
    // rounds to 333, so the quantity is 3,33. Callers make sure the unit price is not 0.
    return double(money::roundHalfEven(double(bruttoCents - restCents) * 100.0 / double(ePreisCents))) / 100.0;
}

QString preisNullText(const RecordRef& position)
{
    return QStringLiteral("Einzelpreis der Position %1 ist 0: Menge nicht neu berechnet.")
        .arg(position.text(feld::PosNum).trimmed());
}

} // namespace

qint64 PositionCents(double menge, double ePreis)
{
    // The unit price is turned into cents before invoice::positionCents multiplies, so the result
    // is a whole number of cents.
    return invoice::positionCents(menge, money::toCents(ePreis));
}

double FreiKm(double abKm)
{
    // Example: "gilt ab Km" 51 leaves 50 km free, 1 leaves none, and 0 or less also leaves none.
    return abKm > 0 ? abKm - 1 : 0.0;
}

double KmMenge(double km, double abKm)
{
    // Example: 80 km with "gilt ab Km" 51 bills 30; 40 km bills 0, never a negative quantity.
    return invoice::positionMenge(std::max(0.0, km - FreiKm(abKm)));
}

double KmAusMenge(double menge, double abKm)
{
    // This reverses KmMenge only when the distance reached the free kilometres: quantity 30 with
    // 51 gives 80 km.
    return menge + FreiKm(abKm);
}

qint64 SumPositionen(Table& positionen, const PositionsInfo& info, int ausschluss)
{
    const quint64 mark = positionen.bookmark();
    qint64 sum = 0;
    quint64 abschlagRow = 0;
    double prozent = 0;
    for (bool more = positionen.first(); more; more = positionen.next()) {
        const RecordRef row = positionen.current();
        const TPositionsTarif art = info(row);
        // A discount row is never summed or checked against the exclusions; when several exist,
        // the last one seen is the one used.
        if (art.PctAbschlag != 0) {
            abschlagRow = positionen.bookmark();
            prozent = art.PctAbschlag;
            continue;
        }
        if (!ausgeschlossen(art.Art, ausschluss))
            sum += PositionCents(row.asFloat(feld::Menge), row.asFloat(feld::EPreis));
    }
    // The discount is worked out only after every other position is summed; a remembered bookmark
    // of 0 means no discount row was found.
    if (abschlagRow != 0 && positionen.gotoBookmark(abschlagRow)) {
        const double menge = positionen.asFloat(feld::Menge);
        const qint64 preisCents = money::toCents(positionen.asFloat(feld::EPreis));
        // Example: a sum of 12345 cents at 10 % is 1234.5, which ties to even as 1234, so the
        // discount is −1234 cents.
        const qint64 betrag = -money::roundHalfEven(double(sum) * prozent / 100.0);
        if (menge != 0)
            sum += betrag;
        // A row with quantity 0 keeps quantity 0 and adds nothing. Otherwise it is rewritten as
        // quantity 1 at the discount amount, so its own PositionCents equals what was added.
        // Writes happen only when a value differs.
        if (menge == 0 && preisCents != 0) {
            setzePosition(positionen, abschlagRow, feld::EPreis, 0.0);
        } else if (menge != 0 && (preisCents != betrag || menge != 1)) {
            setzePosition(positionen, abschlagRow, feld::Menge, 1.0);
            setzePosition(positionen, abschlagRow, feld::EPreis, double(betrag) / 100.0);
        }
    }
    // The setzePosition calls moved the cursor, so the caller's row is restored here.
    positionen.gotoBookmark(mark);
    return sum;
}

TZuzahlung ZuzahlungNormalisieren(const QString& zuzaKennz, const QVariant& betrag, const QString& art, double preis)
{
    TZuzahlung z{betrag.isNull() ? QVariant() : QVariant(betrag.toDouble()), art.trimmed(), {}};
    const double wert = z.Betrag.isNull() ? 0.0 : z.Betrag.toDouble();
    // An indicator other than "3", or an amount of 0 or null, clears amount, type and warning
    // alike.
    if (wert == 0 || zuzaKennz != QLatin1String("3"))
        return TZuzahlung{};
    double neu = wert;
    // Example: 3 becomes 5 and 12 becomes 10, each with its own warning.
    if (wert < 5) {
        neu = 5;
        z.Warnung = QStringLiteral("Zuzahlung mindestens 5 €!\n\n ");
    } else if (wert > 10) {
        neu = 10;
        z.Warnung = QStringLiteral("Zuzahlung höchstens 10 €!\n\n ");
    }
    // The price is compared at its cent value. When the cap applies, its warning replaces an
    // earlier limit warning: 3 is raised to 5, then capped at a price of 4,00.
    const double preisEuro = double(money::toCents(preis)) / 100.0;
    if (neu > preisEuro) {
        if (preisEuro <= 0)
            return TZuzahlung{};
        neu = preisEuro;
        z.Warnung = QStringLiteral("Zuzahlung höchstens in Höhe des Preises (%1 €)!\n\n ")
                        .arg(QLocale(QLocale::German, QLocale::Germany).toString(preisEuro, 'f', 2));
    }
    z.Betrag = neu;
    // A type already entered is kept even when the amount was changed above.
    if (z.Art.isEmpty())
        z.Art = ZuzahlungsArtFuer(neu, preisEuro);
    return z;
}

QString ZuzahlungsArtFuer(double betrag, double preis)
{
    // The amount and the price are compared in whole cents, not as doubles.
    const qint64 cents = money::toCents(betrag);
    return (cents == 500 || cents == 1000 || cents == money::toCents(preis)) ? QStringLiteral("02")
                                                                             : QStringLiteral("01");
}

TZuzahlung ZuzahlungVorschlag(double preis)
{
    const qint64 preisCents = money::toCents(preis);
    if (preisCents <= 0)
        return TZuzahlung{0.0, {}, {}};
    // The tenth is compared unrounded: a tenth of 49,95 (4,995) is below 5
    // and one of 100,01 (10,001) above 10. In whole cents that is the
    // price against 50,00 and 100,00.
    if (preisCents < 5000 || preisCents > 10000) {
        // The limit is never above the price: a price of 30,00 proposes 5,00, a price of 3,00
        // proposes 3,00 and a price of 150,00 proposes 10,00, all "02".
        const qint64 grenze = std::min(preisCents < 5000 ? qint64(500) : qint64(1000), preisCents);
        return TZuzahlung{double(grenze) / 100.0, QStringLiteral("02"), {}};
    }
    // Example: a price of 73,45 is 7345 cents; a tenth is 734.5, which ties to even as 734, giving
    // 7,34 with type "01".
    return TZuzahlung{double(money::roundHalfEven(double(preisCents) / 10.0)) / 100.0, QStringLiteral("01"), {}};
}

TUmverteilung Umverteilen(Table& fahrt, const PositionsInfo& info, double altKM, double altBrutto)
{
    TUmverteilung result;
    Table& positionen = *fahrt.nested(feld::EF);
    const double km = fahrt.asFloat(feld::KM);
    const qint64 bruttoCents = money::toCents(fahrt.asFloat(feld::BruttoSum));
    // KM is compared exactly, while the price is compared in whole cents, so an old and a new
    // price with the same cent value count as unchanged.
    const bool kmGeaendert = km != altKM;
    const bool preisGeaendert = bruttoCents != money::toCents(altBrutto);
    if (!kmGeaendert && !preisGeaendert)
        return result;

    // The single position of each kind, when there is exactly one.
    int anzahlK = 0, anzahlT = 0, anzahlS = 0;
    // The bookmark of the last row of each kind is kept, but it is used only when exactly one row
    // of that kind exists.
    quint64 k = 0, t = 0, s = 0;
    double abKmK = 0;
    const quint64 mark = positionen.bookmark();
    for (bool more = positionen.first(); more; more = positionen.next()) {
        const TPositionsTarif art = info(positionen.current());
        if (art.Art == QLatin1Char('K')) {
            ++anzahlK;
            k = positionen.bookmark();
            abKmK = art.AbKm;
        } else if (art.Art == QLatin1Char('T')) {
            ++anzahlT;
            t = positionen.bookmark();
        } else if (art.Art == QLatin1Char('S')) {
            ++anzahlS;
            s = positionen.bookmark();
        }
    }

    // The rules are tried in order. When KM and price both changed and there is one K position,
    // the distance wins, and the new price is then replaced by the position sum at the end.
    if (kmGeaendert && anzahlK == 1) {
        setzePosition(positionen, k, feld::Menge, KmMenge(km, abKmK));
        result.Angewandt = true;
    } else if (preisGeaendert && anzahlK == 1) {
        // The rest is every position except K, with the discount worked out over that rest.
        // Example: gross 100,00, rest 20,00 and K at 1,60 give 8000 × 100 / 160 = 5000, a quantity
        // of 50,00; with "gilt ab Km" 51, KM becomes 100.
        const qint64 rest = SumPositionen(positionen, info, OhneK);
        // SumPositionen put the cursor back on its starting row, so the K row is sought again
        // before its unit price is read.
        positionen.gotoBookmark(k);
        const qint64 ePreis = money::toCents(positionen.asFloat(feld::EPreis));
        if (ePreis == 0) {
            result.Status = preisNullText(positionen.current());
        } else {
            const double menge = restMenge(bruttoCents, rest, ePreis);
            setzePosition(positionen, k, feld::Menge, menge);
            // The trip's KM is rewritten from the quantity, so the distance agrees with what is
            // billed.
            fahrt.setValue(feld::KM, KmAusMenge(menge, abKmK));
            result.Angewandt = true;
        }
    } else if (preisGeaendert && anzahlT == 1) {
        const qint64 rest = SumPositionen(positionen, info, OhneT);
        // The T position takes the whole rest as one unit: gross 85,00 with 15,00 of other
        // positions gives a unit price of 70,00 at quantity 1.
        setzePosition(positionen, t, feld::EPreis, double(bruttoCents - rest) / 100.0);
        setzePosition(positionen, t, feld::Menge, 1.0);
        result.Angewandt = true;
    } else if (preisGeaendert && anzahlS == 1) {
        const qint64 rest = SumPositionen(positionen, info, OhneS);
        positionen.gotoBookmark(s);
        const qint64 ePreis = money::toCents(positionen.asFloat(feld::EPreis));
        if (ePreis == 0) {
            result.Status = preisNullText(positionen.current());
        } else {
            // The S rule works out the quantity as for K but leaves the trip's KM alone.
            setzePosition(positionen, s, feld::Menge, restMenge(bruttoCents, rest, ePreis));
            result.Angewandt = true;
        }
    }

    // The general message is set only when the price changed, no rule applied and no unit-price
    // message was set already.
    if (!result.Angewandt && preisGeaendert && result.Status.isEmpty())
        result.Status = QStringLiteral("Preis nicht übernommen: keine einzelne Position der Art K, T oder S.");
    // Whether a rule applied or the quantities were left alone, the trip
    // costs what its positions add up to, as the billing checks it.
    const qint64 summe = SumPositionen(positionen, info);
    // Rounding the quantity can shift the total: the 3,33 × 3,00 example sums to 999 cents, so
    // BruttoSum becomes 9,99 instead of the 10,00 typed.
    if (summe != bruttoCents)
        fahrt.setValue(feld::BruttoSum, double(summe) / 100.0);
    positionen.gotoBookmark(mark);
    return result;
}

} // namespace preis
} // namespace norvex
