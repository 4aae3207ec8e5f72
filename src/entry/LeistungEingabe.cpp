/*
 * Keeps the state of one trip entry and writes it into the invoice editor's datasets. A session
 * starts with NeueLeistung or AendereLeistung, optionally followed by Vorgabe. These fill the
 * addresses, dates and co-payment and fill the scratch position table m_positionen from a tariff
 * or from the trip's own positions. CalcPositionen turns those positions into Preis and may also
 * update Fahrstrecke and cap Zuzahlung. The km and co-payment setters therefore reprice through
 * it. Pruefen gates Schreiben, which calls fahrtSchreiben once per trip to insert or edit a trip
 * row and replace its positions with the scratch rows that have a positive quantity.
 */
#include "entry/LeistungEingabe.h"

#include "core/Dates.h"
#include "core/Error.h"
#include "core/Money.h"
#include "core/Table.h"
#include "entry/FieldOptimiser.h"
#include "entry/RechnungBearbeitung.h"
#include "entry/Verwaltung.h"
#include "sgb/InvoiceDocument.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <vector>

namespace norvex {

namespace feld = invoice::feld;

namespace {

// Built once on first use and shared, so every number and weekday text here uses the German
// decimal comma and day names.
const QLocale& deutsch()
{
    static const QLocale l(QLocale::German, QLocale::Germany);
    return l;
}

// Quantities are shown and typed with two decimals ("##0.00"); typed text
// takes a decimal comma or point.
class TMengeText : public FieldText {
public:
    // A null quantity shows empty; otherwise two decimals with a comma, e.g. 1.5 gives "1,50".
    QString GetText(const RecordRef& row, int field) const override
    {
        const QVariant v = row.value(field);
        return v.isNull() ? QString() : deutsch().toString(v.toDouble(), 'f', 2);
    }
    // Blank input stores 0.0 rather than null. A comma is turned into a point, so "1,5" and "1.5"
    // both store 1.5. Text that does not parse, or that has more than one separator, raises an
    // error quoting the input as typed.
    void SetText(Table& table, int field, const QString& text) const override
    {
        const QString t = text.trimmed();
        if (t.isEmpty()) {
            table.setValue(field, 0.0);
            return;
        }
        QString zahl = t;
        zahl.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double wert = zahl.toDouble(&ok);
        if (!ok || zahl.count(QLatin1Char('.')) > 1)
            throw Error(QStringLiteral("\"%1\" ist keine gültige Menge.").arg(text));
        table.setValue(field, wert);
    }
};

// One schema, built on first call and shared by the position tables of all instances. Attach and
// the Menge handler run after the fields are added because both look the field up by name.
std::shared_ptr<TableSchema> positionsSchema()
{
    static const std::shared_ptr<TableSchema> schema = [] {
        auto s = std::make_shared<TableSchema>();
        auto add = [&s](const QString& name, FieldType type, int width = 0) {
            FieldDef f;
            f.name = name;
            f.type = type;
            f.width = width;
            s->addField(std::move(f));
        };
        add(rowef::Tarif, FieldType::String, 7);
        add(rowef::PosNum, FieldType::String, 10);
        add(rowef::Menge, FieldType::Float);
        add(rowef::EPreis, FieldType::Float);
        add(rowef::KM, FieldType::Float);
        add(rowef::Text, FieldType::String, 70);
        add(rowef::USt, FieldType::Float);
        add(rowef::PCT_Abschlag, FieldType::Float);
        add(rowef::ab_km, FieldType::Float);
        add(rowef::Art, FieldType::String, 1);
        TFieldOptimiser::Attach(*s, rowef::EPreis, std::make_shared<TEuroFieldOptimiser>(true));
        s->field(s->indexOf(rowef::Menge)).textHandler = std::make_shared<TMengeText>();
        return s;
    }();
    return schema;
}

// The first letter of the trimmed, upper-cased text, e.g. " k " gives 'K'; blank text gives a null
// QChar.
QChar artVon(const QString& text)
{
    const QString a = text.trimmed().toUpper();
    return a.isEmpty() ? QChar() : a.at(0);
}

// Only "02" means Grenzbetrag; any other non-empty code, "01" or an unknown one, is read as
// Prozentual.
TZuzahlungsArt artAus(const QString& zuZaArt)
{
    if (zuZaArt.isEmpty())
        return TZuzahlungsArt::Keine;
    return zuZaArt == QLatin1String("02") ? TZuzahlungsArt::Grenzbetrag : TZuzahlungsArt::Prozentual;
}

bool leer(const QString& s)
{
    return s.trimmed().isEmpty();
}

// Equality that ignores surrounding blanks and letter case, used to match saved addresses.
bool gleich(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// E.g. 12.5 gives "€ 12,50".
QString betragText(double euros)
{
    return QStringLiteral("€ ") + TLeistungEingabe::ZahlText(euros);
}

} // namespace

// Each instance owns its own scratch table on the shared schema.
TLeistungEingabe::TLeistungEingabe(TdmVerwaltung& dm)
    : m_dm(dm)
    , m_positionen(std::make_unique<Table>(positionsSchema()))
{
}

TLeistungEingabe::~TLeistungEingabe() = default;

// Reads kind, discount percent and free km from the scratch row's own fields, so pricing needs no
// catalog lookup once the row is built. The last member is left value-initialised.
TPositionsTarif TLeistungEingabe::Info(const RecordRef& position)
{
    return TPositionsTarif{artVon(position.text(rowef::Art)), position.asFloat(rowef::PCT_Abschlag),
                           position.asFloat(rowef::ab_km), {}};
}

// A pending edit is cancelled before emptying so no half-typed row is posted. ZuzahlungsArt, m_neu
// and m_zuzahlungErlaubt are left as they are.
void TLeistungEingabe::ResetEingabe()
{
    Von = {};
    Nach = {};
    Zuzahlung = 0;
    Fahrstrecke = 0;
    Preis = 0;
    Zeit1 = Zeit2 = QVariant();
    m_tarif.clear();
    if (m_positionen->state() != Table::State::Browse)
        m_positionen->cancel();
    m_positionen->emptyTable();
    m_daten.clear();
}

// ---------------------------------------------------------------- the editor's trips

void TLeistungEingabe::NeueLeistung(TRechnungBearbeitung& rechnung, const TAdresse& vorlageZiel)
{
    // Nothing is reset here: dates, times, km and, without a remembered tariff, the scratch
    // positions keep their earlier values.
    m_neu = true;
    Preis = 0;
    const Table* fall = rechnung.xAbrFall();
    // A co-payment is allowed only when the case has a current row and its indicator is exactly
    // "3", compared without trimming.
    m_zuzahlungErlaubt = fall && fall->current().isValid() && fall->text(feld::ZuzaKennz) == QLatin1String("3");
    // A new trip of a case with co-payment starts as "Grenzbetrag".
    ZuzahlungsArt = m_zuzahlungErlaubt ? TZuzahlungsArt::Grenzbetrag : TZuzahlungsArt::Keine;
    Von.Land.clear();
    Nach.Land.clear();
    // Without a street on the case, Von keeps its previous parts, only with Land cleared.
    if (fall && fall->current().isValid() && !leer(fall->text(feld::Strasse)))
        Von = TAdresse{{}, fall->text(feld::Plz), fall->text(feld::Ort), fall->text(feld::Strasse)};
    if (!leer(vorlageZiel.Strasse) || !leer(vorlageZiel.Ort))
        Nach = TAdresse{{}, vorlageZiel.Plz, vorlageZiel.Ort, vorlageZiel.Strasse};
    // Reselecting rebuilds and prices the positions. CalcPositionen then runs in any case, so
    // Preis matches whatever positions are present.
    if (!m_gemerkterTarif.isEmpty())
        tarifbezSelect(m_gemerkterTarif);
    CalcPositionen();
}

void TLeistungEingabe::AendereLeistung(TRechnungBearbeitung& rechnung)
{
    // The editor must have a current trip row; otherwise an error is thrown before any state
    // changes.
    Table* trips = rechnung.xLeistung();
    if (!trips || trips->recNo() < 0)
        throw Error(QStringLiteral("AendereLeistung: keine Leistung vorhanden."));
    m_neu = false;
    const Table* fall = rechnung.xAbrFall();
    m_zuzahlungErlaubt = fall->text(feld::ZuzaKennz) == QLatin1String("3");
    // The trip goes into edit state before the reset; ResetEingabe touches only the scratch table,
    // not the trips.
    if (trips->state() == Table::State::Browse)
        trips->edit();
    ResetEingabe();
    // Forgetting the tariff keeps a later NeueLeistung from reselecting a tariff chosen before
    // this change.
    m_gemerkterTarif.clear();
    Preis = trips->asFloat(feld::BruttoSum);
    Fahrstrecke = trips->asFloat(feld::KM);
    Zuzahlung = trips->asFloat(feld::ZuZaBetrag);
    ZuzahlungsArt = artAus(trips->text(feld::ZuZaArt).trimmed());
    // Stored co-payment values are discarded for a case without co-payment, so the trip is
    // rewritten without one.
    if (!m_zuzahlungErlaubt) {
        ZuzahlungsArt = TZuzahlungsArt::Keine;
        Zuzahlung = 0;
    }
    WagenNummer = int(trips->asInt(feld::WagenNr));
    Zeit1 = trips->value(feld::ZEIT1);
    Zeit2 = trips->value(feld::ZEIT2);
    Von = TAdresse{trips->text(feld::VON_LAND), trips->text(feld::VON_PLZ), trips->text(feld::VON_ORT),
                   trips->text(feld::VON_STRASSE)};
    Nach = TAdresse{trips->text(feld::NACH_LAND), trips->text(feld::NACH_PLZ), trips->text(feld::NACH_ORT),
                    trips->text(feld::NACH_STRASSE)};
    // Only a valid date enters the list; a trip without one leaves it empty, which Pruefen accepts
    // because it asks for dates only on new trips.
    if (const QDate d = dates::toDate(trips->asDateTime(feld::Datum)); d.isValid())
        m_daten = {d};

    const TTarifKatalog& katalog = rechnung.Katalog();
    Table* ef = trips->nested(feld::EF);
    Table& p = *m_positionen;
    // Each stored position is copied together with its kind, discount and free km from the
    // catalog, so Info on the scratch row classifies it as the catalog did.
    for (bool more = ef->first(); more; more = ef->next()) {
        const TPositionsTarif info = katalog.Info(ef->current());
        p.append();
        for (const QString& name : {feld::Tarif, feld::PosNum, feld::Menge, feld::EPreis, feld::Text, feld::USt})
            p.setValue(name, ef->value(name));
        p.setValue(rowef::Art, info.Art.isNull() ? QVariant() : QVariant(QString(info.Art)));
        // Any percent, 0,4 % too: without it the discount position would be
        // priced as an ordinary one and keep its old amount.
        if (info.PctAbschlag != 0)
            p.setValue(rowef::PCT_Abschlag, info.PctAbschlag);
        // Free km are compared after rounding, so 0.4 km counts as none and is not stored.
        if (std::lround(info.AbKm) != 0)
            p.setValue(rowef::ab_km, info.AbKm);
        p.post();
    }
    // The cursor goes back to the first row before pricing.
    p.first();
    CalcPositionen();
}

void TLeistungEingabe::Vorgabe(const TLeistungVorgabe& vorgabe)
{
    m_daten.clear();
    // Going through DatumHinzufuegen drops invalid and duplicate dates and keeps the list sorted.
    for (const QDate& d : vorgabe.Daten)
        DatumHinzufuegen(d);
    // The destination is replaced as a whole, Land included.
    Nach = TAdresse{vorgabe.NachLand, vorgabe.NachPlz, vorgabe.NachOrt, vorgabe.NachStrasse};
    Zeit1 = vorgabe.Zeit1;
    Zeit2 = vorgabe.Zeit2;
    Fahrstrecke = vorgabe.Km.toDouble();
    const auto detail = TTarifKatalog::Aus(m_dm).FindPosNum(vorgabe.Tarif, vorgabe.PosNum);
    // When the preset's position is in no tariff, or its tariff cannot be selected, the positions
    // and Preis stay as they were.
    if (detail && tarifbezSelect(detail->Tarifbez)) {
        Table& p = *m_positionen;
        // The position with the preset's number takes its values.
        if (!p.locate(rowef::Tarif + QLatin1Char(';') + rowef::PosNum, {vorgabe.Tarif, vorgabe.PosNum}))
            p.locate(rowef::PosNum, {vorgabe.PosNum});
        // The preset's values overwrite the found position, then the positions are priced again
        // with them.
        if (p.recNo() >= 0) {
            p.edit();
            p.setValue(rowef::Tarif, vorgabe.Tarif);
            p.setValue(rowef::PosNum, vorgabe.PosNum);
            p.setValue(rowef::Menge, vorgabe.Menge);
            p.setValue(rowef::EPreis, vorgabe.EPreis);
            p.setValue(rowef::USt, vorgabe.USt);
            p.setValue(rowef::Text, vorgabe.Text);
            p.post();
        }
        CalcPositionen();
    }
    // Cleared even after a successful tarifbezSelect, so the preset's tariff is not carried into
    // the next new trip.
    m_gemerkterTarif.clear();
}

// ---------------------------------------------------------------- tariffs and price

QStringList TLeistungEingabe::TarifNamen()
{
    // Names in the order the tariff table presents its rows, read after OpenTarife.
    m_dm.OpenTarife();
    Table& t = m_dm.cdsTarif();
    QStringList namen;
    for (int i = 0; i < t.rowCount(); ++i)
        namen << t.viewRow(i).text(stamm::Tarifbez);
    return namen;
}

bool TLeistungEingabe::tarifbezSelect(const QString& name)
{
    m_dm.OpenTarife();
    Table& t = m_dm.cdsTarif();
    // Returns false on an empty name or no match, leaving the positions and m_tarif untouched.
    if (name.isEmpty() || !t.locate(stamm::Tarifbez, {name}))
        return false;
    if (m_positionen->state() != Table::State::Browse)
        m_positionen->cancel();
    m_positionen->emptyTable();
    // One scratch position for each row that m_dm.Tarifdetails() yields after the locate has
    // positioned the tariff table.
    if (Table* details = m_dm.Tarifdetails()) {
        for (bool more = details->first(); more; more = details->next())
            neuePosition(details->current());
    }
    m_positionen->first();
    m_tarif = name;
    CalcPositionen();
    // The name is remembered only after the positions are built and priced.
    m_gemerkterTarif = name;
    return true;
}

void TLeistungEingabe::neuePosition(const RecordRef& detail)
{
    // Quantity by kind: 'K' with a known distance takes preis::KmMenge of the current Fahrstrecke
    // and the free km; 'P' and 'T' take 1; anything else starts at 0 and is not written unless
    // raised.
    const QChar art = artVon(detail.text(stamm::Art));
    const double abKm = detail.asFloat(stamm::freikm);
    double menge = 0;
    if (art == QLatin1Char('K') && Fahrstrecke != 0)
        menge = preis::KmMenge(Fahrstrecke, abKm);
    else if (art == QLatin1Char('P') || art == QLatin1Char('T'))
        menge = 1;
    Table& p = *m_positionen;
    p.append();
    p.setValue(rowef::Tarif, detail.text(stamm::Tarif));
    p.setValue(rowef::PosNum, detail.text(stamm::PosNum));
    p.setValue(rowef::Menge, menge);
    // The tariff price is in integer cents, e.g. 1250 becomes 12.50 euros.
    p.setValue(rowef::EPreis, double(detail.asInt(stamm::EPreis)) / 100.0);
    p.setValue(rowef::KM, 0.0);
    p.setValue(rowef::Text, detail.text(stamm::Detailbez));
    p.setValue(rowef::USt, detail.value(stamm::Ust));
    p.setValue(rowef::PCT_Abschlag, detail.value(stamm::PCT_Abschlag));
    p.setValue(rowef::ab_km, detail.value(stamm::freikm));
    p.setValue(rowef::Art, art.isNull() ? QVariant() : QVariant(QString(art)));
    p.post();
}

void TLeistungEingabe::CalcPositionen()
{
    Table& p = *m_positionen;
    // A pending edit is posted first so a just-typed quantity is priced.
    if (p.state() != Table::State::Browse)
        p.post();
    // The bookmark restores the row the user was on after the loops move the cursor.
    const quint64 mark = p.bookmark();
    // Quantities as the billing reads them, so that what is stored is what
    // is priced. The distance is what the kilometre positions stand for:
    // their billed quantity and their free kilometres; with several (up to
    // and beyond 50 km, say) the longest of those that bill something.
    double strecke = 0;
    for (bool more = p.first(); more; more = p.next()) {
        const double menge = p.asFloat(rowef::Menge);
        const double gerundet = invoice::positionMenge(menge);
        // A null quantity is written back as the rounded value of 0, so later sums never see null.
        if (gerundet != menge || p.isNull(rowef::Menge)) {
            p.edit();
            p.setValue(rowef::Menge, gerundet);
            p.post();
        }
        const TPositionsTarif info = Info(p.current());
        if (info.Art == QLatin1Char('K') && gerundet > 0)
            strecke = std::max(strecke, preis::KmAusMenge(gerundet, info.AbKm));
    }
    p.gotoBookmark(mark);
    // The sum is taken in cents with Info classifying each row; e.g. 4530 cents gives Preis 45.30.
    const qint64 summe = preis::SumPositionen(p, &TLeistungEingabe::Info);
    Preis = double(summe) / 100.0;
    // E.g. Preis 8.00 with a co-payment of 10 lowers it to 8.00; a negative price lowers it to 0.
    if (ZuzahlungsArt != TZuzahlungsArt::Keine && Zuzahlung > Preis)
        Zuzahlung = std::max(0.0, Preis);
    // Fahrstrecke changes only when a kilometre position billed something; otherwise the typed km
    // stay.
    if (strecke > 0)
        Fahrstrecke = strecke;
}

QString TLeistungEingabe::ZahlText(double wert)
{
    // Two decimals with a decimal comma, e.g. 12.5 gives "12,50".
    return deutsch().toString(wert, 'f', 2);
}

QString TLeistungEingabe::KmText(double km)
{
    // Up to ten significant digits without trailing zeros, e.g. 12.5 gives "12,5" and 12 gives
    // "12"; 0 shows empty.
    return km == 0 ? QString() : deutsch().toString(km, 'g', 10);
}

// E.g. "€ 12,50" becomes "12.50" and 12.5; text that still does not parse yields 0.
double TLeistungEingabe::Zahl(const QString& text)
{
    QString t = text.trimmed();
    t.remove(QStringLiteral("€")).remove(QLatin1Char(' '));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t.toDouble();
}

QString TLeistungEingabe::SummeText() const
{
    return betragText(Preis);
}

QString TLeistungEingabe::RechnungsbetragText() const
{
    const double zuzahlung = ZuzahlungsArt == TZuzahlungsArt::Keine ? 0.0 : Zuzahlung;
    // Subtracted in whole cents, e.g. 4530 minus 1000 gives "€ 35,30". An amount kept while the
    // choice is "KEINE" is not subtracted.
    return betragText(double(money::toCents(Preis) - money::toCents(zuzahlung)) / 100.0);
}

bool TLeistungEingabe::KmGeaendert(double km)
{
    // Set before the loop; CalcPositionen may replace it with the distance the positions stand
    // for.
    Fahrstrecke = km;
    Table& p = *m_positionen;
    if (p.state() != Table::State::Browse)
        p.post();
    const quint64 mark = p.bookmark();
    bool geaendert = false;
    for (bool more = p.first(); more; more = p.next()) {
        const TPositionsTarif info = Info(p.current());
        if (info.Art != QLatin1Char('K'))
            continue;
        const double menge = preis::KmMenge(km, info.AbKm);
        // Only a changed quantity counts as a change, so the same km typed again does not reprice.
        if (menge != p.asFloat(rowef::Menge)) {
            p.edit();
            p.setValue(rowef::Menge, menge);
            p.post();
            geaendert = true;
        }
    }
    p.gotoBookmark(mark);
    if (geaendert)
        CalcPositionen();
    return geaendert;
}

void TLeistungEingabe::ZuzahlungEingeben(double betrag)
{
    // A case without co-payment ignores typed amounts.
    if (!m_zuzahlungErlaubt)
        return;
    // Pricing first makes the clamp use the current price. E.g. price 30 and typed 40 give 30,
    // typed -5 gives 0. The upper bound is never below 0, as std::clamp needs.
    CalcPositionen();
    Zuzahlung = std::clamp(betrag, 0.0, std::max(0.0, Preis));
    // A non-zero amount typed under "KEINE" takes the type preis::ZuzahlungsArtFuer derives from
    // the amount and price.
    if (ZuzahlungsArt == TZuzahlungsArt::Keine && money::toCents(Zuzahlung) != 0)
        ZuzahlungsArt = artAus(preis::ZuzahlungsArtFuer(Zuzahlung, Preis));
}

QString TLeistungEingabe::ZuzahlungsArtText() const
{
    // Without co-payment for the case no type is written, whatever the choice.
    if (!m_zuzahlungErlaubt)
        return {};
    switch (ZuzahlungsArt) {
    case TZuzahlungsArt::Grenzbetrag:
        return QStringLiteral("02");
    case TZuzahlungsArt::Prozentual:
        return QStringLiteral("01");
    case TZuzahlungsArt::Keine:
        break;
    }
    // An amount typed while the choice was "KEINE" is a co-payment all the same.
    return money::toCents(Zuzahlung) != 0 ? preis::ZuzahlungsArtFuer(Zuzahlung, Preis) : QString();
}

// The proposal is based on Preis from the last pricing; the CalcPositionen after it caps the
// amount at the current price.
void TLeistungEingabe::ZuzahlungWaehlen(TZuzahlungsArt art)
{
    if (!m_zuzahlungErlaubt)
        art = TZuzahlungsArt::Keine;
    ZuzahlungsArt = art;
    if (art == TZuzahlungsArt::Keine) {
        Zuzahlung = 0;
    } else {
        const preis::TZuzahlung z = preis::ZuzahlungVorschlag(Preis);
        Zuzahlung = z.Betrag.toDouble();
        // A type given with the proposal overrides the chosen one.
        if (!z.Art.isEmpty())
            ZuzahlungsArt = artAus(z.Art);
    }
    CalcPositionen();
}

// ---------------------------------------------------------------- dates

QString TLeistungEingabe::DatumText(const QDate& datum)
{
    // The short German day name without its trailing point, e.g. "Mo", then the date as
    // "dd.MM.yyyy".
    QString tag = deutsch().dayName(datum.dayOfWeek(), QLocale::ShortFormat);
    if (tag.endsWith(QLatin1Char('.')))
        tag.chop(1);
    return tag + QStringLiteral(", ") + datum.toString(QStringLiteral("dd.MM.yyyy"));
}

QStringList TLeistungEingabe::DatumTexte() const
{
    QStringList texte;
    for (const QDate& d : m_daten)
        texte << DatumText(d);
    return texte;
}

bool TLeistungEingabe::DatumHinzufuegen(const QDate& datum)
{
    // Invalid or already listed dates are refused with false.
    if (!datum.isValid() || m_daten.contains(datum))
        return false;
    // Inserting at the lower bound keeps the list ascending, provided it was sorted before.
    m_daten.insert(std::lower_bound(m_daten.begin(), m_daten.end(), datum), datum);
    return true;
}

void TLeistungEingabe::DatumEntfernen(int index)
{
    // An index outside the list is ignored.
    if (index >= 0 && index < m_daten.size())
        m_daten.removeAt(index);
}

void TLeistungEingabe::DatenLoeschen()
{
    m_daten.clear();
}

// Days 1 to 5 are Monday to Friday in Qt's numbering. The month is walked once per weekday and
// only newly added dates are counted.
int TLeistungEingabe::Werktage(const QDate& monat)
{
    int neu = 0;
    for (int tag = 1; tag <= 5; ++tag)
        neu += Wochentag(monat, tag);
    return neu;
}

int TLeistungEingabe::Wochentag(const QDate& monat, int wochentag)
{
    int neu = 0;
    // Only the year and month of `monat` matter. An invalid `monat` gives an invalid first day, so
    // nothing is added and 0 is returned.
    const QDate erster(monat.year(), monat.month(), 1);
    for (QDate d = erster; d.isValid() && d.month() == erster.month(); d = d.addDays(1)) {
        if (d.dayOfWeek() == wochentag && DatumHinzufuegen(d))
            ++neu;
    }
    return neu;
}

QString TLeistungEingabe::AnzahlText() const
{
    return QStringLiteral("    Leistungsdatum: %1 Termine").arg(m_daten.size());
}

// ---------------------------------------------------------------- addresses

TAdressOrdnung TLeistungEingabe::OrdnungAus(const QString& iniWert)
{
    // Only exactly "nach Info" selects info order; any other value, empty included, means street
    // order.
    return iniWert == QLatin1String("nach Info") ? TAdressOrdnung::Info : TAdressOrdnung::Strasse;
}

QString TLeistungEingabe::IniWert(TAdressOrdnung ordnung)
{
    return ordnung == TAdressOrdnung::Info ? QStringLiteral("nach Info") : QStringLiteral("nach Strasse");
}

// Info order gives "B»S«P |O" and street order "S»P«O |B" (S street, P postcode, O place, B
// remark); AdresseZerlegen splits these back.
QString TLeistungEingabe::AdressEintrag(const TAdressTeile& a, TAdressOrdnung ordnung)
{
    if (ordnung == TAdressOrdnung::Info)
        return a.Bem + QStringLiteral("»") + a.Strasse + QStringLiteral("«") + a.Plz + QStringLiteral(" |") + a.Ort;
    return a.Strasse + QStringLiteral("»") + a.Plz + QStringLiteral("«") + a.Ort + QStringLiteral(" |") + a.Bem;
}

QStringList TLeistungEingabe::AdressListe(TAdressOrdnung ordnung)
{
    m_dm.OpenAdressen();
    const Table& t = m_dm.cdsAdressen();
    std::vector<TAdressTeile> alle;
    // Reads every physical row of the address table.
    for (int i = 0; i < t.totalRowCount(); ++i) {
        const RecordRef r = t.physicalRow(i);
        alle.push_back({r.text(stamm::strasse), r.text(stamm::plz), r.text(stamm::ort), r.text(stamm::bem)});
    }
    // Street order ignores the remark, so entries with the same street, postcode and place keep
    // their table order in the stable sort.
    auto schluessel = [ordnung](const TAdressTeile& a) {
        return ordnung == TAdressOrdnung::Info ? QStringList{a.Bem, a.Strasse, a.Plz, a.Ort}
                                               : QStringList{a.Strasse, a.Plz, a.Ort};
    };
    std::stable_sort(alle.begin(), alle.end(), [&](const TAdressTeile& a, const TAdressTeile& b) {
        const QStringList ka = schluessel(a);
        const QStringList kb = schluessel(b);
        // Both keys come from the same order, so they have the same length and can be compared
        // index by index.
        for (qsizetype i = 0; i < ka.size(); ++i) {
            if (const int c = ka[i].compare(kb[i], Qt::CaseInsensitive); c != 0)
                return c < 0;
        }
        return false;
    });
    QStringList eintraege;
    for (const TAdressTeile& a : alle)
        eintraege << AdressEintrag(a, ordnung);
    return eintraege;
}

std::optional<TAdressTeile> TLeistungEingabe::AdresseZerlegen(const QString& text, TAdressOrdnung ordnung)
{
    // The "«" is searched only after the first "»". Missing either one means the text is not a
    // list entry.
    const qsizetype rechts = text.indexOf(QStringLiteral("»"));
    const qsizetype links = text.indexOf(QStringLiteral("«"), rechts + 1);
    if (rechts < 0 || links < 0)
        return std::nullopt;
    // Without "|" the third part runs to the end and the remark is empty.
    qsizetype strich = text.indexOf(QLatin1Char('|'), links + 1);
    if (strich < 0)
        strich = text.size();
    const QString erster = text.left(rechts).trimmed();
    const QString zweiter = text.mid(rechts + 1, links - rechts - 1).trimmed();
    const QString dritter = text.mid(links + 1, strich - links - 1).trimmed();
    const QString vierter = text.mid(strich + 1).trimmed();
    // E.g. "B»S«P |O" in info order gives street S, postcode P, place O and remark B; trimming
    // removes the blank before "|".
    if (ordnung == TAdressOrdnung::Info)
        return TAdressTeile{zweiter, dritter, vierter, erster};
    return TAdressTeile{erster, zweiter, dritter, vierter};
}

bool TLeistungEingabe::AdresseVorhanden(const TAdresse& adresse)
{
    m_dm.OpenAdressen();
    const Table& t = m_dm.cdsAdressen();
    // A linear scan over all rows; the country is not compared.
    for (int i = 0; i < t.totalRowCount(); ++i) {
        const RecordRef r = t.physicalRow(i);
        if (gleich(r.text(stamm::plz), adresse.Plz) && gleich(r.text(stamm::ort), adresse.Ort)
            && gleich(r.text(stamm::strasse), adresse.Strasse))
            return true;
    }
    return false;
}

bool TLeistungEingabe::AdresseSpeicherbar(const TAdresse& adresse)
{
    // The blank checks come first, so incomplete addresses skip the table scan.
    return !leer(adresse.Strasse) && !leer(adresse.Ort) && !leer(adresse.Plz) && !AdresseVorhanden(adresse);
}

QStringList TLeistungEingabe::AdresseFrageZeilen(const TAdresse& a)
{
    auto zeile = [](const char* name, const QString& wert) {
        // E.g. a street value Main St gives the line Strasse: "Main St".
        return QLatin1String(name) + QLatin1Char('"') + wert + QLatin1Char('"');
    };
    return {zeile("Strasse: ", a.Strasse), zeile("Plz....: ", a.Plz), zeile("Ort....: ", a.Ort)};
}

void TLeistungEingabe::AdresseSpeichern(const TAdresse& adresse, const QString& bem)
{
    // Incomplete or already saved addresses are skipped without notice.
    if (!AdresseSpeicherbar(adresse))
        return;
    Table& t = m_dm.cdsAdressen();
    // A pending edit of the address table is posted before appending a new row.
    if (t.state() != Table::State::Browse)
        t.post();
    t.append();
    // Postcode, place and street are stored trimmed; the remark is stored as given. The row stays
    // in memory until AdressenSchreiben.
    t.setValue(stamm::plz, adresse.Plz.trimmed());
    t.setValue(stamm::ort, adresse.Ort.trimmed());
    t.setValue(stamm::strasse, adresse.Strasse.trimmed());
    t.setValue(stamm::bem, bem);
    t.post();
}

void TLeistungEingabe::AdressenSchreiben()
{
    m_dm.SaveAdressen();
}

void TLeistungEingabe::Tauschen()
{
    // Land is not swapped. Schreiben swaps twice, which restores the entry.
    std::swap(Von.Strasse, Nach.Strasse);
    std::swap(Von.Plz, Nach.Plz);
    std::swap(Von.Ort, Nach.Ort);
}

// ---------------------------------------------------------------- closing

QStringList TLeistungEingabe::Pruefen() const
{
    QStringList w;
    // The address warning is added once, however many parts are blank.
    if (m_neu && m_daten.isEmpty())
        w << QStringLiteral("Leistungsdatum bitte angeben!");
    for (const QString* s : {&Von.Strasse, &Von.Plz, &Von.Ort, &Nach.Strasse, &Nach.Plz, &Nach.Ort}) {
        if (leer(*s)) {
            w << QStringLiteral("Abhol- und Zielort bitte angeben!");
            break;
        }
    }
    // Compared in cents, so a price below half a cent counts as no price.
    if (money::toCents(Preis) == 0)
        w << QStringLiteral("Preis oder Fahrstrecke bitte angeben!");
    if (m_positionen->isEmpty())
        w << QStringLiteral("Leistungspositionen bitte angeben!");
    return w;
}

int TLeistungEingabe::Schreiben(TRechnungBearbeitung& rechnung, bool rueckfahrt)
{
    // Nothing is written while any check fails; the caller gets 0.
    if (!Pruefen().isEmpty())
        return 0;
    CalcPositionen();
    // A change rewrites the editor's current trip without a date.
    if (!m_neu) {
        fahrtSchreiben(rechnung, nullptr, true);
        return 1;
    }
    // A pending trip without date (as an insert left it) is dropped.
    if (Table* trips = rechnung.xLeistung(); trips && trips->state() != Table::State::Browse)
        rechnung.FahrtPosten(false);
    // E.g. three dates with return trips write six trips; return trips take no times.
    int n = 0;
    for (const QDate& d : m_daten) {
        fahrtSchreiben(rechnung, &d, true);
        ++n;
    }
    if (rueckfahrt) {
        Tauschen();
        for (const QDate& d : m_daten) {
            fahrtSchreiben(rechnung, &d, false);
            ++n;
        }
        Tauschen();
    }
    return n;
}

void TLeistungEingabe::fahrtSchreiben(TRechnungBearbeitung& rechnung, const QDate* datum, bool mitZeiten)
{
    Table* trips = rechnung.xLeistung();
    // A dated call inserts a new trip and must find it in insert state, otherwise it throws. An
    // undated call edits the current trip.
    if (datum) {
        rechnung.FahrtEinfuegen();
        trips = rechnung.xLeistung();
        if (!trips || trips->state() != Table::State::Insert)
            throw Error(QStringLiteral("TfrmLeistung: Leistung konnte nicht angelegt werden."));
        trips->setValue(feld::Datum, dates::fromDate(*datum));
    } else if (trips->state() == Table::State::Browse) {
        trips->edit();
    }
    const QString art = ZuzahlungsArtText();
    trips->setValue(feld::ZuZaArt, art.isEmpty() ? QVariant() : QVariant(art));
    // Amounts pass through whole cents; the co-payment amount is 0 whenever no type is written.
    trips->setValue(feld::ZuZaBetrag, art.isEmpty() ? 0.0 : double(money::toCents(Zuzahlung)) / 100.0);
    trips->setValue(feld::BruttoSum, double(money::toCents(Preis)) / 100.0);
    trips->setValue(feld::KM, Fahrstrecke);
    trips->setValue(feld::VON_STRASSE, Von.Strasse);
    trips->setValue(feld::VON_PLZ, Von.Plz);
    trips->setValue(feld::VON_ORT, Von.Ort);
    trips->setValue(feld::VON_LAND, Von.Land);
    trips->setValue(feld::NACH_STRASSE, Nach.Strasse);
    trips->setValue(feld::NACH_PLZ, Nach.Plz);
    trips->setValue(feld::NACH_ORT, Nach.Ort);
    trips->setValue(feld::NACH_LAND, Nach.Land);
    trips->setValue(feld::IKLE, rechnung.xRechnung()->text(feld::IKLE));
    trips->setValue(feld::EinzelReNr, 1);
    trips->setValue(feld::WagenNr, WagenNummer);
    // Without times the fields ZEIT1 and ZEIT2 are not set here.
    if (mitZeiten) {
        trips->setValue(feld::ZEIT1, Zeit1);
        trips->setValue(feld::ZEIT2, Zeit2);
    }
    // The trip is posted before its positions are replaced.
    rechnung.FahrtPosten(false);

    Table* ef = rechnung.xPosition();
    // Removes every position the editor currently lists for the trip, so a changed trip loses its
    // old ones.
    while (ef && ef->first())
        ef->remove();
    const Table& p = *m_positionen;
    for (int i = 0; i < p.rowCount(); ++i) {
        const RecordRef pos = p.viewRow(i);
        // Positions with a quantity of 0 or less are left out.
        if (pos.asFloat(rowef::Menge) <= 0)
            continue;
        rechnung.PositionEinfuegen();
        Table* neu = rechnung.xPosition();
        // Only these six fields are copied; kind, discount and free km are not written with the
        // position.
        for (const QString& name : {feld::Tarif, feld::PosNum, feld::Menge, feld::EPreis, feld::Text, feld::USt})
            neu->setValue(name, pos.value(name));
        rechnung.PositionPosten();
    }
}

} // namespace norvex
