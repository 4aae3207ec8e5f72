/*
 * Turns one invoice table, grouped in four levels (invoice, case, trip, position), into report
 * bands. BuildRechnungReport refuses an empty table and hands it to Builder, whose build walks the
 * levels: the invoice level prints the address block and finally the summary, each case a header
 * and a total, each trip a line, its positions and its sum. TUStTabelle and TFallSumme collect the
 * amounts as trips end, so a trip's footer has to follow its positions and come before the case
 * and invoice footers that read them. The helpers before Builder format amounts, parse the
 * letter-head and footer settings and assemble the address and case texts.
 */
#include "print/RechnungDruck.h"

#include "core/Error.h"
#include "core/Money.h"
#include "core/Table.h"
#include "core/Text.h"
#include "kt/SGBKTStore.h"
#include "sgb/InvoiceDocument.h"

#include <algorithm>
#include <cmath>

namespace norvex {

namespace rechnungdruck {

namespace f = invoice::feld;

QString zahl(double value)
{
    // Never "-0,00" for an amount that rounds to nothing.
    if (money::toCents(value) == 0)
        value = 0;
    return text::format(QStringLiteral("%.2f"), {value});
}

QString euro(double value)
{
    return zahl(value) + QStringLiteral(" €");
}

// A whole quantity prints without decimals (3.0 gives "3"); any other is formatted by zahl with
// its trailing zeros dropped, so 2.5 gives the two-decimal text less its final "0". The bound
// keeps the conversion to qint64 in range.
QString menge(double value)
{
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    QString t = zahl(value);
    while (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    return t;
}

// An IK beginning with "000" makes the invoice private: no cost-bearer lines, no gross and
// copayment lines in the summary.
bool isPrivat(const QString& ikkt)
{
    return ikkt.startsWith(QLatin1String("000"));
}

QString briefkopf(const QString& setting)
{
    QString text = setting;
    // Only the first occurrence of the marker is removed; anschriftBlock checks the unmodified
    // setting for it to drop the sender line.
    const int at = text.indexOf(kOhneAbsender);
    if (at >= 0)
        text.remove(at, kOhneAbsender.size());
    return text;
}

TBriefFuss parseBriefFuss(const QString& setting)
{
    TBriefFuss result;
    // Without the keyword the whole setting is the footer text and hoehe stays empty, so the
    // footer takes the height of its content.
    const int at = setting.indexOf(kHoeheKeyword, 0, Qt::CaseInsensitive);
    if (at < 0) {
        result.text = setting;
        return result;
    }
    result.text = setting.left(at);
    // The "{" and the five letters of the keyword are skipped; the height
    // stands in the ten characters after them.
    QString rest = setting.mid(at);
    // Every "}" is removed from the rest, so the closing brace is not read as part of the height.
    rest.remove(QLatin1Char('}'));
    const QString digits = rest.mid(kHoeheKeyword.size(), 10).trimmed();
    bool ok = text::isDigits(digits);
    // toInt reports a digit string too long for an int as not ok, which takes the error path.
    const int hoehe = ok ? digits.toInt(&ok) : 0;
    // Refuses a height that is not all digits or above kMaxFussHoehe, so a bad setting stops the
    // print instead of giving a wrong footer.
    if (!ok || hoehe > kMaxFussHoehe) {
        // The example is joined, not a placeholder: "%1120" would be read as %11.
        const QString beispiel = kHoeheKeyword + QStringLiteral("120}");
        throw Error(QStringLiteral("Rechnungsdruck: Einstellung BRIEFFUSS: nach \"%1\" wird die Höhe des "
                                   "Seitenfußes als ganze Zahl von 0 bis %2 erwartet, z. B. \"%3\"; "
                                   "gefunden: \"%4\".")
                        .arg(kHoeheKeyword)
                        .arg(kMaxFussHoehe)
                        .arg(beispiel, digits));
    }
    result.hoehe = hoehe;
    return result;
}

double pixelToMm(int pixel)
{
    // At 96 pixels per inch: 120 pixels give 120 × 25.4 / 96 = 31.75 mm.
    return pixel * 25.4 / 96.0;
}

// ---------------------------------------------------------------- VAT

TUStTabelle::TUStTabelle()
{
    // The table starts with one default entry, which lines() visits first.
    m_entries.push_back(Eintrag{});
}

TUStTabelle::Eintrag& TUStTabelle::entry(double rate)
{
    // Rates are compared exactly; a new rate is appended, so entries keep the order in which rates
    // first appear.
    for (Eintrag& e : m_entries) {
        if (e.rate == rate)
            return e;
    }
    m_entries.push_back(Eintrag{rate, 0, 0});
    return m_entries.back();
}

void TUStTabelle::addFahrt(const std::vector<Position>& positions, double bruttoSum, double zuzahlung)
{
    // The trip's amount is its gross less the copayment; it is split over the rates in proportion
    // to the positions' gross.
    const double amount = bruttoSum - zuzahlung;
    auto add = [this](double rate, double part) {
        Eintrag& e = entry(rate);
        e.ust += part - part / (rate / 100.0 + 1.0);
        e.brutto += part;
    };
    // The gross amount per rate, rates in the order the positions bring them.
    std::vector<std::pair<double, double>> groups;
    double total = 0;
    for (const Position& p : positions) {
        total += p.brutto;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == p.rate; });
        if (it == groups.end())
            groups.emplace_back(p.rate, p.brutto);
        else
            it->second += p.brutto;
    }
    // With no positions, or positions whose gross rounds to nothing, the whole amount goes to the
    // last position's rate, or to rate 0 without positions.
    if (groups.empty() || money::toCents(total) == 0) {
        add(positions.empty() ? 0.0 : positions.back().rate, amount);
        return;
    }
    // Parts in whole cents; the last rate takes what is left, so the parts
    // add up to the trip's amount exactly.
    const qint64 amountCents = money::toCents(amount);
    qint64 given = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        // Example: gross 30,00 at 7 % and 10,00 at 19 %, trip 40,00 less 10,00 copayment = 3000
        // cents: the 7 % part is 3000 × 30 / 40 = 2250 cents, the last (19 %) part takes 3000 −
        // 2250 = 750.
        const qint64 cents = i + 1 == groups.size() ? amountCents - given
                                                    : money::roundHalfEven(amountCents * groups[i].second / total);
        given += cents;
        add(groups[i].first, cents / 100.0);
    }
}

qint64 TUStTabelle::ustCents(const Eintrag& e)
{
    // The gross amount is whole cents; the VAT it holds is taken once, to
    // the nearest cent: 49,60 at 7 % hold 3,2449 and print as 3,24.
    return std::llround(double(money::toCents(e.brutto)) * e.rate / (100.0 + e.rate));
}

QStringList TUStTabelle::lines() const
{
    QStringList out;
    // At most the first four entries, the default entry counted, are printed.
    for (size_t i = 0; i < m_entries.size() && i < 4; ++i) {
        const Eintrag& e = m_entries[i];
        const double ust = double(ustCents(e)) / 100.0;
        // An entry with no gross prints nothing; one whose VAT rounds to nothing is printed as a
        // tax-exempt transport.
        if (money::toCents(e.brutto) == 0)
            continue;
        if (money::toCents(ust) != 0) {
            out << QStringLiteral("Brutto ") + zahl(e.brutto) + QStringLiteral(" € zu ") + zahl(e.rate)
                    + QStringLiteral("% USt.") + QStringLiteral(" = USt.-Betrag: ") + zahl(ust) + QStringLiteral(" €");
        } else {
            out << QStringLiteral("Betrag ") + zahl(e.brutto)
                    + QStringLiteral(" € steuerbefreiter Transport §14 Nr.17 Buchst. B UStG.");
        }
    }
    return out;
}

// ---------------------------------------------------------------- case totals

void TFallSumme::addFahrt(DateTimeValue datum, double zuza, double bruttoSum)
{
    // A trip with a zero date counts and adds its amounts but does not widen the day range.
    ++fahrten;
    zuzahlung += zuza;
    brutto += bruttoSum;
    if (datum == 0)
        return;
    // dayOf drops the time, so two trips on the same day give a single day.
    const DateTimeValue day = dates::dayOf(datum);
    if (ersterTag == 0 || day < ersterTag)
        ersterTag = day;
    if (letzterTag == 0 || day > letzterTag)
        letzterTag = day;
}

QString TFallSumme::text() const
{
    QString tage;
    // No dated trip prints no days; one day prints it once, several days print "first..last".
    if (ersterTag != 0) {
        tage = dates::formatDdMmYyyy(ersterTag);
        if (letzterTag != ersterTag)
            tage += QStringLiteral("..") + dates::formatDdMmYyyy(letzterTag);
    }
    const QString head = tage + QStringLiteral(", ") + QString::number(fahrten);
    // The copayment is mentioned only when it rounds to at least a cent.
    if (money::toCents(zuzahlung) != 0) {
        return head + QStringLiteral(" Fahrten ") + QStringLiteral(" (inkl. Zuzahlung: ") + euro(zuzahlung)
            + QStringLiteral("): ") + euro(brutto);
    }
    return head + QStringLiteral(" Fahrten: ") + euro(brutto);
}

// ---------------------------------------------------------------- address

TAnschriftBlock anschriftBlock(TSGBKTStore& kt, const RecordRef& rechnung, const TRechnungDruckEinstellungen& s,
                               DateTimeValue day)
{
    // The paper IK is the document-paper IK, or the plain paper IK when there is none. A
    // non-private invoice shows that IK's formatted name and a "Datenannahme IK" line; a private
    // one shows its two name lines. The postal address comes from the paper IK's address of type
    // "3"; a non-private invoice also gets the cost bearer's IK line, name and type "2" address.
    TAnschriftBlock b;
    const QString ikkt = rechnung.text(f::IKKT);
    const bool privat = isPrivat(ikkt);
    // The sender line is built from the invoice's three name fields unless BRIEFKOPF holds the
    // no-sender marker.
    if (!s.BRIEFKOPF.contains(kOhneAbsender)) {
        b.absender = QStringList{rechnung.text(f::Name1), rechnung.text(f::Name2), rechnung.text(f::Name3)}.join(
            QLatin1Char(' '));
    }
    QString p = kt.GetBelegPapierIK(ikkt, s.EINR_LAND, s.EINR_BEZIRK, day);
    if (p.isEmpty())
        p = kt.GetPapierIK(ikkt, s.EINR_LAND, s.EINR_BEZIRK, day);
    b.papierIK = p;
    const bool pHasRow = kt.HasIK(p);
    if (!privat && pHasRow) {
        b.zeile1 = kt.GetIKPretty(p, false);
        b.ikZeile = QStringLiteral("Datenannahme IK ") + p;
    } else if (pHasRow) {
        b.zeile1 = kt.GetIKName1(p, false);
        b.zeile2 = kt.GetIKName2(p, false);
    }
    TSGBKTStore::TAnschrift a;
    if (kt.FindAnschrift(p, QStringLiteral("3"), &a)) {
        // An address of Art "2" is a post-office box, so its street field is printed after
        // "Postfach ".
        b.strasse = a.Art == QLatin1String("2") ? QStringLiteral("Postfach ") + a.Strasse : a.Strasse;
        b.ort = a.Plz + QLatin1Char(' ') + a.Ort;
    }

    if (!privat) {
        if (kt.HasIK(ikkt)) {
            b.ktIKZeile = QStringLiteral("Kostenträger IK: ") + ikkt;
            b.ktZeile = kt.GetIKPretty(ikkt, false);
        }
        // The cost bearer's own address: post-office box, else street.
        if (kt.FindAnschrift(ikkt, QStringLiteral("2"), &a)) {
            const QString where = a.Strasse + QLatin1Char(' ') + a.Plz + QLatin1Char(' ') + a.Ort;
            b.ktZeile += (a.Art == QLatin1String("2") ? QStringLiteral(", Postfach ") : QStringLiteral(", ")) + where;
        }
    }
    return b;
}

// ---------------------------------------------------------------- case and trip texts

namespace {

QString dateText(const RecordRef& row, const QString& field)
{
    const DateTimeValue v = row.asDateTime(field);
    // A zero date gives an empty text, which callers test to leave out the label with it.
    return v == 0 ? QString() : dates::formatDdMmYyyy(v);
}

} // namespace

// Always three lines, so Builder can print lines[0] in bold and the rest plainly; a private case
// has the recipient line and two empty lines.
QStringList fallKopf(const RecordRef& fall, bool privat)
{
    const QString name = fall.text(f::Nachname) + QStringLiteral(", ") + fall.text(f::Vorname);
    if (privat)
        return {QStringLiteral("Leistungsempfänger: ") + name, QString(), QString()};
    QString person = QStringLiteral("Versicherte(r): ") + name;
    if (!dateText(fall, f::Geb).isEmpty())
        person += QStringLiteral(", Geb.: ") + dateText(fall, f::Geb);
    if (!fall.text(f::VersNum).isEmpty())
        person += QStringLiteral(", Vers.-Nr.: ") + fall.text(f::VersNum);
    QString vo = QStringLiteral("Verordnung: ") + fall.text(f::VONum);
    if (!dateText(fall, f::VODatum).isEmpty())
        vo += QStringLiteral(" v. ") + dateText(fall, f::VODatum);
    if (!dateText(fall, f::GenDatum).isEmpty())
        vo += QStringLiteral(" Gen. Datum: ") + dateText(fall, f::GenDatum);
    if (!fall.text(f::GenZeich).isEmpty())
        vo += QStringLiteral(" Gen. Zeichen: ") + fall.text(f::GenZeich);
    return {person, vo, QStringLiteral("IK des Leistungserbringers: ") + fall.text(f::IKLE)};
}

QString fahrtText(const RecordRef& fahrt)
{
    return QStringLiteral("von: ") + fahrt.text(f::VON_STRASSE) + QLatin1Char(' ') + fahrt.text(f::VON_PLZ)
        + QLatin1Char(' ') + fahrt.text(f::VON_ORT) + QStringLiteral(" / nach: ") + fahrt.text(f::NACH_STRASSE)
        + QLatin1Char(' ') + fahrt.text(f::NACH_PLZ) + QLatin1Char(' ') + fahrt.text(f::NACH_ORT)
        + QStringLiteral(" = ") + fahrt.text(f::KM) + QStringLiteral(" Km");
}

} // namespace rechnungdruck

// ---------------------------------------------------------------- the report

namespace {

using namespace rechnungdruck;
using report::TBand;
using report::TFont;
namespace f = invoice::feld;

const TFont kNormal{TFont::Family::Proportional, 9, false, false};
const TFont kBold{TFont::Family::Proportional, 9, true, false};
const TFont kKopf{TFont::Family::Proportional, 11, false, false};
const TFont kKlein{TFont::Family::Proportional, 7, false, true};
const TFont kFuss{TFont::Family::Proportional, 8, false, false};
const TFont kKtZeile{TFont::Family::Proportional, 9, true, true};

// Columns of the long form, mm from the left margin.
constexpr double kColDatum = 0;
// Route and position number share 20 mm; they stand in different bands, the route in the trip line
// and the number in the position lines.
constexpr double kColStrecke = 20;
constexpr double kColPosNum = 20;
constexpr double kColText = 38;
constexpr double kColKopfPos = 45; // the heading, clear of "Fahrstrecke"
constexpr double kColUSt = 96;  // right-aligned columns: left edge, width
constexpr double kWUSt = 14;
constexpr double kColEPreis = 112;
constexpr double kWEPreis = 18;
constexpr double kColMenge = 132;
constexpr double kWMenge = 12;
constexpr double kColBrutto = 146;
constexpr double kWBrutto = 29;

double lh(const TFont& font)
{
    return report::lineHeight(font);
}

// Builds the bands while the walker runs over the invoice's four levels.
class Builder {
public:
    // parseBriefFuss runs in the initialiser, so a bad BRIEFFUSS setting throws before any band is
    // built.
    Builder(TSGBKTStore& kt, const TRechnungDruckEinstellungen& s, bool kurzform, DateTimeValue day,
            report::TReport& r)
        : m_kt(kt), m_s(s), m_kurz(kurzform), m_day(day), m_r(r), m_fuss(parseBriefFuss(s.BRIEFFUSS))
    {
    }

    void build(Table& dataset)
    {
        // The first row supplies the invoice-level fields; the page bands need the invoice number
        // before the walk begins.
        dataset.first();
        const RecordRef rechnung = dataset.current();
        m_privat = isPrivat(rechnung.text(f::IKKT));
        m_nr = rechnung.text(f::SaRechNr);
        m_r.title = QStringLiteral("Rechnung ") + m_nr;
        pageBands();
        // Each level pairs a header with a footer callback: the invoice (address, summary), the
        // case, the trip, and the position (header only).
        report::walk(dataset,
                     {
                         {QString(), [this](const RecordRef& row) { adresse(row); },
                          [this](const RecordRef& row) { summary(row); }},
                         {f::AbrFall, [this](const RecordRef& row) { fallKopf(row); },
                          [this](const RecordRef&) { fallFuss(); }},
                         {f::Leistung, [this](const RecordRef& row) { fahrtKopf(row); },
                          [this](const RecordRef& row) { fahrtFuss(row); }},
                         {f::EF, [this](const RecordRef& row) { position(row); }, {}},
                     });
    }

private:
    void pageBands()
    {
        const QString kopf = briefkopf(m_s.BRIEFKOPF).trimmed();
        const QString nr = m_nr;
        const double width = m_r.bodyWidth();
        // The header captures copies of the letter head, number and width, so it can be built for
        // any page after build returns.
        m_r.pageHeader = [kopf, nr, width](int page) {
            TBand b;
            b.name = QStringLiteral("Seitenkopf");
            double y = 0;
            if (!kopf.isEmpty()) {
                y += b.text(0, 0, width, kopf, kKopf, Qt::AlignHCenter).rect.height();
            }
            if (page > 1) {
                b.text(0, y, width,
                       QStringLiteral("Rechnung-Nr.: ") + nr + QStringLiteral(", Seite: ") + QString::number(page),
                       kNormal, Qt::AlignRight);
            }
            // The height always reserves a line of kNormal below the letter head, also on page 1,
            // where the number line is not printed.
            b.height = y + lh(kNormal) + 3;
            return b;
        };
        QStringList lines;
        const QString text = m_fuss.text.trimmed();
        if (!text.isEmpty())
            lines << text;
        if (!m_s.STEUERNR.isEmpty())
            lines << QStringLiteral("Steuernr.: ") + m_s.STEUERNR;
        if (!m_s.BANKVERBINDUNG.isEmpty())
            lines << QStringLiteral("Bankverbindung: ") + m_s.BANKVERBINDUNG;
        const std::optional<int> hoehe = m_fuss.hoehe;
        m_r.pageFooter = [lines, hoehe, width](int) {
            TBand b;
            b.name = QStringLiteral("Seitenfuß");
            double y = 2;
            b.rule(0, 1, width);
            if (!lines.isEmpty())
                y += b.text(0, y, width, lines.join(QLatin1Char('\n')), kFuss, Qt::AlignHCenter).rect.height();
            // A height from the setting replaces the content height: 120 pixels give a 31.75 mm
            // footer however many lines it holds.
            b.height = hoehe ? pixelToMm(*hoehe) : y;
            return b;
        };
    }

    void adresse(const RecordRef& rechnung)
    {
        const TAnschriftBlock a = anschriftBlock(m_kt, rechnung, m_s, m_day);
        TBand b;
        b.name = QStringLiteral("Anschrift");
        // The right column holds the IK line, invoice number and date, from 112 mm to the end of
        // the body width.
        const double right = 112;
        const double rw = m_r.bodyWidth() - right;
        b.text(0, 6, 95, a.absender, kKlein);
        double y = 6 + lh(kKlein) + 2;
        for (const QString& line : {a.zeile1, a.zeile2, a.strasse, a.ort}) {
            b.text(0, y, 95, line, kKopf);
            y += lh(kKopf);
        }
        b.text(right, 6, rw, a.ikZeile, kNormal);
        b.text(right, 20, 26, QStringLiteral("Rechnung-Nr.:"), kNormal);
        b.text(right + 26, 20, rw - 26, rechnung.text(f::SaRechNr), kNormal);
        b.text(right, 20 + lh(kNormal), 26, QStringLiteral("Datum:"), kBold);
        const DateTimeValue datum = rechnung.asDateTime(f::RechDatum);
        b.text(right + 26, 20 + lh(kNormal), rw - 26, datum == 0 ? QString() : dates::formatDdMmYyyy(datum), kBold);
        y += 8;
        if (!m_privat) {
            b.text(0, y, m_r.bodyWidth(), a.ktIKZeile, kKtZeile);
            b.text(0, y + lh(kKtZeile), m_r.bodyWidth(), a.ktZeile, kKtZeile);
            y += 2 * lh(kKtZeile);
        }
        b.height = y + 6;
        m_r.bands.push_back(std::move(b));
    }

    void fallKopf(const RecordRef& fall)
    {
        TBand b;
        b.name = QStringLiteral("Fallkopf");
        const QStringList lines = rechnungdruck::fallKopf(fall, m_privat);
        double y = 3;
        // The previous case's total is printed right-aligned above the next case header when its
        // gross is not zero; the first case has none.
        if (m_vorige && money::toCents(m_vorige->brutto) != 0)
            b.text(0, 0, m_r.bodyWidth(), m_vorige->text(), kNormal, Qt::AlignRight);
        y += lh(kNormal);
        b.text(0, y, m_r.bodyWidth(), lines[0], kBold);
        y += lh(kBold);
        for (int i = 1; i < lines.size(); ++i) {
            b.text(0, y, m_r.bodyWidth(), lines[i], kNormal);
            y += lh(kNormal);
        }
        b.height = y + 1;
        // A case header never stands alone at the foot of a page.
        b.keepWithNext = true;
        m_r.bands.push_back(std::move(b));
        // The sum starts anew for each case; m_spaltenkopf is reset so a short-form case has no
        // heading to repeat.
        m_summe = TFallSumme{};
        m_spaltenkopf = -1;
        if (!m_kurz)
            spaltenkopf();
    }

    // The column headings of the long form: under each case header, and
    // again at the top of every page the case continues on.
    void spaltenkopf()
    {
        TBand b;
        b.name = QStringLiteral("Spaltenkopf");
        double y = 1;
        b.text(kColDatum, y, 20, QStringLiteral("Datum"), kBold);
        b.text(kColStrecke, y, 40, QStringLiteral("Fahrstrecke"), kBold);
        b.text(kColKopfPos, y, kColUSt - kColKopfPos, QStringLiteral("Pos.Nr. / Leistungsart"), kBold);
        b.text(kColUSt, y, kWUSt, QStringLiteral("USt. %"), kBold, Qt::AlignRight);
        b.text(kColEPreis, y, kWEPreis, QStringLiteral("E-Preis"), kBold, Qt::AlignRight);
        b.text(kColMenge, y, kWMenge, QStringLiteral("Anz."), kBold, Qt::AlignRight);
        b.text(kColBrutto, y, kWBrutto, QStringLiteral("Brutto"), kBold, Qt::AlignRight);
        y += lh(kBold) + 0.5;
        b.rule(0, y, m_r.bodyWidth());
        y += 1;
        b.height = y + 1;
        b.keepWithNext = true;
        // The index is taken before the push, so it is this band's position in m_r.bands.
        m_spaltenkopf = int(m_r.bands.size());
        m_r.bands.push_back(std::move(b));
    }

    // A band of the current case: a page it begins repeats the headings.
    void push(TBand b)
    {
        // In the short form the index is -1, as no column headings exist.
        b.repeatHeader = m_spaltenkopf;
        m_r.bands.push_back(std::move(b));
    }

    void fahrtKopf(const RecordRef& fahrt)
    {
        // Cleared at each trip, in both forms, because the VAT split in fahrtFuss needs the trip's
        // positions.
        m_positionen.clear();
        if (m_kurz)
            return;
        TBand b;
        b.name = QStringLiteral("Fahrt");
        const DateTimeValue datum = fahrt.asDateTime(f::Datum);
        b.text(kColDatum, 0.5, 20, datum == 0 ? QString() : dates::formatDdMmYyyy(datum), kNormal);
        b.text(kColStrecke, 0.5, m_r.bodyWidth() - kColStrecke, fahrtText(fahrt), kNormal);
        b.height = lh(kNormal) + 1;
        // The trip, its positions and its footer stand on one page.
        b.keepWithNext = true;
        push(std::move(b));
    }

    void position(const RecordRef& pos)
    {
        const double menge = pos.asFloat(f::Menge);
        const double ePreis = pos.asFloat(f::EPreis);
        const double ust = pos.asFloat(f::USt);
        // The amount the billing file carries for the position.
        const double betrag = double(invoice::positionCents(menge, money::toCents(ePreis))) / 100.0;
        m_positionen.push_back({ust, betrag});
        // A position whose quantity rounds to zero or less still counts toward VAT but is not
        // printed.
        if (m_kurz || money::roundHalfEven(menge) <= 0)
            return;
        TBand b;
        b.name = QStringLiteral("Position");
        b.text(kColPosNum, 0, kColText - kColPosNum, pos.text(f::PosNum), kNormal);
        b.text(kColText, 0, kColUSt - kColText, pos.text(f::Text), kNormal);
        b.text(kColUSt, 0, kWUSt, money::roundHalfEven(ust) != 0 ? zahl(ust) : QString(), kNormal, Qt::AlignRight);
        b.text(kColEPreis, 0, kWEPreis, zahl(ePreis), kNormal, Qt::AlignRight);
        b.text(kColMenge, 0, kWMenge, rechnungdruck::menge(menge), kNormal, Qt::AlignRight);
        b.text(kColBrutto, 0, kWBrutto, euro(betrag), kNormal, Qt::AlignRight);
        b.height = lh(kNormal);
        b.keepWithNext = true;
        push(std::move(b));
    }

    void fahrtFuss(const RecordRef& fahrt)
    {
        const double brutto = fahrt.asFloat(f::BruttoSum);
        const double zuza = fahrt.asFloat(f::ZuZaBetrag);
        // Case sum and VAT are recorded in both forms before the short form returns without a
        // band.
        m_summe.addFahrt(fahrt.asDateTime(f::Datum), zuza, brutto);
        m_ust.addFahrt(m_positionen, brutto, zuza);
        if (m_kurz)
            return;
        TBand b;
        b.name = QStringLiteral("Fahrtsumme");
        const double label = kColEPreis - 10;
        double y = 0.5;
        auto line = [&](const QString& caption, const QString& value) {
            b.text(label, y, kColBrutto - label, caption, kNormal);
            b.text(kColBrutto, y, kWBrutto, value, kNormal, Qt::AlignRight);
            y += lh(kNormal);
        };
        b.rule(kColBrutto + 5, 0.2, kColBrutto + kWBrutto);
        line(QStringLiteral("Summe:"), euro(brutto));
        if (money::toCents(zuza) != 0) {
            line(QStringLiteral("Zuzahlung:"), QStringLiteral("- ") + euro(zuza));
            // The balance is the trip's gross less its copayment, printed only when there is a
            // copayment.
            line(QStringLiteral("Saldo:"), QStringLiteral(" ") + euro(brutto - zuza));
        }
        b.height = y + 1.5;
        push(std::move(b));
    }

    void fallFuss()
    {
        // The case's total stands with its last trip.
        m_r.bands.back().keepWithNext = true;
        TBand b;
        b.name = QStringLiteral("Fallsumme");
        b.text(0, 0.5, m_r.bodyWidth(), m_summe.text(), kBold, Qt::AlignRight);
        b.height = lh(kBold) + 3;
        push(std::move(b));
        // The copy stays for the next case header after m_summe is reset.
        m_vorige = m_summe;
    }

    void summary(const RecordRef& rechnung)
    {
        // The amounts stand with the last case's total, never alone on a page.
        m_r.bands.back().keepWithNext = true;
        TBand b;
        b.name = QStringLiteral("Zusammenfassung");
        const double label = 90;
        const double w = m_r.bodyWidth();
        double y = 4;
        b.rule(label, 2, w);
        auto line = [&](const QString& caption, const QString& value, const TFont& font) {
            b.text(label, y, kColBrutto - label, caption, font);
            b.text(kColBrutto, y, kWBrutto, value, font, Qt::AlignRight);
            y += lh(font);
        };
        // A private invoice shows only the invoice amount, not gross and copayment.
        if (!m_privat) {
            line(QStringLiteral("Gesamt Brutto:"), euro(rechnung.asFloat(f::RBetragBrutto)), kNormal);
            line(QStringLiteral("abgzügl. Zuzahlung:"), euro(rechnung.asFloat(f::RBetragZuZa)), kNormal);
        }
        line(QStringLiteral("Rechnungsbetrag:"), euro(rechnung.asFloat(f::RBetragNetto)), kBold);
        y += 3;
        b.text(0, y, w, QStringLiteral("Im Rechnungsbetrag enthalten:"), kNormal);
        y += lh(kNormal);
        // The VAT lines cover every trip of the invoice, collected in m_ust as each trip ended.
        for (const QString& ustLine : m_ust.lines()) {
            b.text(0, y, w, ustLine, kNormal);
            y += lh(kNormal);
        }
        y += 3;
        b.text(0, y, w, QStringLiteral("Der Rechnungsbetrag ist sofort und ohne jeden Abzug fällig."), kNormal);
        b.height = y + lh(kNormal) + 2;
        m_r.bands.push_back(std::move(b));
    }

    TSGBKTStore& m_kt;
    // A reference: the settings must outlive the Builder, which BuildRechnungReport ensures by
    // using it only as a temporary.
    const TRechnungDruckEinstellungen& m_s;
    const bool m_kurz;
    const DateTimeValue m_day;
    report::TReport& m_r;
    const TBriefFuss m_fuss;
    bool m_privat = false;
    QString m_nr;
    TUStTabelle m_ust;
    TFallSumme m_summe;
    // Empty until the first case ends; fallKopf prints it as the carried-over total.
    std::optional<TFallSumme> m_vorige;
    std::vector<TUStTabelle::Position> m_positionen;
    int m_spaltenkopf = -1; // the current case's column headings (long form)
};

} // namespace

report::TReport BuildRechnungReport(Table& dataset, TSGBKTStore& kt, const TRechnungDruckEinstellungen& settings,
                                    bool kurzform, DateTimeValue day)
{
    report::TReport r;
    // build calls first() and reads the invoice fields from the current row, so an empty table is
    // refused before it.
    if (dataset.isEmpty())
        throw Error(QStringLiteral("Rechnungsdruck: die Rechnung ist leer."));
    Builder(kt, settings, kurzform, day, r).build(dataset);
    return r;
}

} // namespace norvex
