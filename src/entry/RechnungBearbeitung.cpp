/*
 * Loads one invoice file into a nested table tree and drives its editing. The tree runs from the
 * invoice to its cases ("AbrFall"), their trips ("Leistung") and the trips' positions ("EF"). It
 * inserts, posts and deletes at each level, keeps the amount sums of cases and invoice in line
 * with their trips, and saves. The x… accessors reach each child table through the current row of
 * its parent, so moving a parent's cursor changes which table they return. AllesPosten posts from
 * the bottom up: position, trip, case, invoice. A trip posted from the grid first goes through
 * preis::Umverteilen against the KM and price that MerkeFahrt remembered. Missing required fields
 * are reported through the Warnung callback and a TPostErgebnis rather than thrown.
 */
#include "entry/RechnungBearbeitung.h"

#include "core/Error.h"
#include "core/Money.h"
#include "core/Table.h"
#include "core/Text.h"
#include "entry/FieldOptimiser.h"
#include "entry/Verwaltung.h"
#include "kt/SGBKTStore.h"
#include "sgb/InvoiceDocument.h"

#include <QFileInfo>

#include <algorithm>

namespace norvex {

namespace feld = invoice::feld;

namespace {

// Cases are sorted by id and trips by date, then id. The accessors set these orders only on a
// table that has no order yet and is browsing.
const QString kFallOrder = feld::AbrFallID;
const QString kFahrtOrder = feld::Datum + QLatin1Char(';') + feld::LeistID;

// Dates in the short forms and amounts in the forms of the optimisers, for
// every grid and edit of the invoice; the billing reads the values, not
// these texts.
void attachOptimisers()
{
    // The lambda runs once per process, however many editors are built, so the shared schema gets
    // its optimisers attached a single time.
    static const bool attached = [] {
        TableSchema& s = *invoice::schema();
        auto datum = std::make_shared<TDatumFieldOptimiser>();
        for (const QString& name : {feld::RechDatum, feld::VODatum, feld::GenDatum, feld::Geb, feld::Datum})
            TFieldOptimiser::Attach(s, name, datum);
        auto betrag = std::make_shared<TEuroFieldOptimiser>(false);
        auto betragMitSymbol = std::make_shared<TEuroFieldOptimiser>(true);
        for (const QString& name : {feld::RBetragBrutto, feld::RBetragNetto, feld::RBetragZuZa, feld::BetragBrutto,
                                    feld::BetragZuZaSum, feld::BruttoSum})
            TFieldOptimiser::Attach(s, name, betrag);
        TFieldOptimiser::Attach(s, feld::ZuZaBetrag, betragMitSymbol);
        TFieldOptimiser::Attach(s, feld::EPreis, betragMitSymbol);
        return true;
    }();
    (void)attached;
}

bool leer(const Table& t, const QString& name)
{
    return t.text(name).trimmed().isEmpty();
}

// A date of 0 (or none) is not filled.
bool datumLeer(const Table& t, const QString& name)
{
    // Besides a missing date, a stored date of 0 also counts as not filled.
    return t.asDateTime(name) == 0;
}

void loescheAlle(Table& table, const std::function<void(Table&)>& vorher)
{
    // The loop always takes the first row until none is left; `vorher` runs on each row before it
    // is removed, so nested children can be deleted first.
    while (table.first()) {
        if (vorher)
            vorher(table);
        table.remove();
    }
}

bool ganzeCent(double euros)
{
    // Example: 12,345 has a fraction below a cent and gives false, while 12,30 gives true.
    return euros == double(money::toCents(euros)) / 100.0;
}

// The sum of an amount over the rows of a table as they stand now, each
// rounded to whole cents: the row being edited with its typed values, a row
// being inserted included. Its current row is not moved.
qint64 summeCent(const Table& t, const QString& name)
{
    qint64 summe = 0;
    // In Edit state the current row is read through current(), so its unposted values count. In
    // Insert state the new row is added on its own after the loop.
    const bool bearbeitet = t.state() == Table::State::Edit;
    for (int i = 0; i < t.rowCount(); ++i) {
        const RecordRef row = bearbeitet && i == t.recNo() ? t.current() : t.viewRow(i);
        summe += money::toCents(row.asFloat(name));
    }
    if (t.state() == Table::State::Insert)
        summe += money::toCents(t.current().asFloat(name));
    return summe;
}

// Sets amounts of the current row when one differs; a row being typed keeps
// its edit and the amounts join it, a browsing row is posted.
void setzeBetraege(Table& t, std::initializer_list<std::pair<QString, qint64>> betraege)
{
    bool anders = false;
    for (const auto& [name, cents] : betraege)
        anders = anders || t.asFloat(name) != double(cents) / 100.0;
    if (!anders)
        return;
    // Only a browsing row is edited and posted here; a row already in Edit or Insert just takes
    // the values and stays unposted.
    const bool eigeneBearbeitung = t.state() == Table::State::Browse;
    if (eigeneBearbeitung)
        t.edit();
    for (const auto& [name, cents] : betraege)
        t.setValue(name, double(cents) / 100.0);
    if (eigeneBearbeitung)
        t.post();
}

} // namespace

// Every missing name is collected, but only the first one sets FokusFeld, so focus goes to the
// first gap in check order.
void TPostErgebnis::Pruefe(bool fehlt, const QString& name, const QString& feldName)
{
    if (!fehlt)
        return;
    if (Fehlend.isEmpty())
        FokusFeld = feldName;
    Fehlend << name;
    Ok = false;
}

TRechnungBearbeitung::TRechnungBearbeitung(TdmVerwaltung& dm)
    : m_dm(dm)
{
    attachOptimisers();
}

TRechnungBearbeitung::~TRechnungBearbeitung() = default;

// ---------------------------------------------------------------- datasets

Table* TRechnungBearbeitung::xRechnung() const
{
    return m_daten.get();
}

Table* TRechnungBearbeitung::xAbrFall() const
{
    Table* r = xRechnung();
    // No invoice, or a browsing invoice without a current row, gives nullptr. An invoice in Edit
    // or Insert still hands out its nested cases.
    if (!r || (r->state() == Table::State::Browse && r->recNo() < 0))
        return nullptr;
    Table* cases = r->nested(feld::AbrFall);
    if (cases->sortOrder().isEmpty() && cases->state() == Table::State::Browse)
        cases->setSortOrder(kFallOrder);
    return cases;
}

void TRechnungBearbeitung::ensureOrder(Table* trips) const
{
    if (trips && trips->sortOrder().isEmpty() && trips->state() == Table::State::Browse)
        trips->setSortOrder(kFahrtOrder);
}

Table* TRechnungBearbeitung::xLeistung() const
{
    Table* cases = xAbrFall();
    if (!cases || (cases->state() == Table::State::Browse && cases->recNo() < 0))
        return nullptr;
    Table* trips = cases->nested(feld::Leistung);
    ensureOrder(trips);
    return trips;
}

Table* TRechnungBearbeitung::xPosition() const
{
    Table* trips = xLeistung();
    if (!trips || (trips->state() == Table::State::Browse && trips->recNo() < 0))
        return nullptr;
    return trips->nested(feld::EF);
}

const TTarifKatalog& TRechnungBearbeitung::Katalog()
{
    // The catalogue is built on first use and dropped on every load, reopen and close, so a later
    // use reads the tariffs again.
    if (!m_katalog)
        m_katalog = std::make_unique<TTarifKatalog>(TTarifKatalog::Aus(m_dm));
    return *m_katalog;
}

// ---------------------------------------------------------------- loading

void TRechnungBearbeitung::LoadRechnung(const QString& path)
{
    // The template and catalogue are cleared before anything can fail, and the invoice is not
    // editable after a load until something sets the flag.
    VorlageVergessen();
    m_katalog.reset();
    m_editierbar = false;
    if (path.isEmpty()) {
        m_daten.reset();
        m_datei.clear();
        m_anzahlVerordnungen = m_anzahlFahrten = 0;
        return;
    }
    // The check comes before any reset, so a missing file leaves the loaded invoice in place.
    if (!QFileInfo(path).isFile())
        throw Error(text::format(QStringLiteral("Datei %s nicht gefunden."), {path}));
    // The old tree is released before the load; if invoice::load throws, no invoice is loaded and
    // the path is empty.
    m_daten.reset();
    m_datei.clear();
    m_daten = invoice::load(path);
    m_datei = path;
    MerkeFahrt();
    // With m_editierbar false, Neuberechnen only counts cases and trips and changes no amount.
    Neuberechnen();
}

void TRechnungBearbeitung::NeuOeffnen()
{
    if (m_datei.isEmpty())
        return;
    // Unlike LoadRechnung, a reopen keeps the template and only counts, without recalculating.
    m_daten = invoice::load(m_datei);
    m_katalog.reset();
    zaehlen();
    MerkeFahrt();
}

void TRechnungBearbeitung::zaehlen()
{
    m_anzahlVerordnungen = m_anzahlFahrten = 0;
    const Table* r = m_daten.get();
    // Rows are read by physical index through the current invoice row, so no cursor in the tree
    // moves while counting.
    const Table* cases = r && r->current().isValid() ? r->current().child(feld::AbrFall) : nullptr;
    for (int i = 0; cases && i < cases->totalRowCount(); ++i) {
        ++m_anzahlVerordnungen;
        const Table* trips = cases->physicalRow(i).child(feld::Leistung);
        m_anzahlFahrten += trips ? trips->totalRowCount() : 0;
    }
}

void TRechnungBearbeitung::GeheZu(qint64 abrFallId, qint64 leistId, qint64 meineId)
{
    // Each level is located only for a positive id, and in this order, because each accessor
    // follows the current row of the level above.
    if (abrFallId > 0 && xAbrFall())
        xAbrFall()->locate(feld::AbrFallID, {abrFallId});
    if (leistId > 0 && xLeistung())
        xLeistung()->locate(feld::LeistID, {leistId});
    if (meineId > 0 && xPosition())
        xPosition()->locate(feld::MEINEID, {meineId});
    MerkeFahrt();
}

// ---------------------------------------------------------------- helpers

void TRechnungBearbeitung::SetVorlage(const TVorlageZiel& ziel, const QString& info)
{
    Table* cases = xAbrFall();
    // The template is bound to the current case's id; without a current case it is cleared.
    m_vorlageFall = cases && cases->current().isValid() ? cases->asInt(feld::AbrFallID) : 0;
    m_vorlageZiel = m_vorlageFall > 0 ? ziel : TVorlageZiel();
    m_vorlageInfo = m_vorlageFall > 0 ? info : QString();
}

void TRechnungBearbeitung::VorlageVergessen()
{
    m_vorlageFall = 0;
    m_vorlageZiel = {};
    m_vorlageInfo.clear();
}

bool TRechnungBearbeitung::vorlageGilt() const
{
    Table* cases = xAbrFall();
    // A template counts only while the case it was set on is still the current one.
    return m_vorlageFall > 0 && cases && cases->current().isValid() && cases->asInt(feld::AbrFallID) == m_vorlageFall;
}

TRechnungBearbeitung::TVorlageZiel TRechnungBearbeitung::VorlageZiel() const
{
    return vorlageGilt() ? m_vorlageZiel : TVorlageZiel();
}

QString TRechnungBearbeitung::VorlageInfo() const
{
    return vorlageGilt() ? m_vorlageInfo : QString();
}

void TRechnungBearbeitung::checkEditierbar(const char* what) const
{
    if (!m_daten)
        throw Error(QStringLiteral("%1: keine Rechnung geladen.").arg(QLatin1String(what)));
    if (!m_editierbar)
        throw Error(QStringLiteral("%1: Rechnung ist nicht bearbeitbar.").arg(QLatin1String(what)));
}

void TRechnungBearbeitung::warnung(const QString& text) const
{
    if (Warnung)
        Warnung(text);
}

qint64 TRechnungBearbeitung::nextId(const char* name)
{
    return m_dm.GetNextId(QLatin1String(name));
}

QString TRechnungBearbeitung::MeldungPflichtfelder(const QStringList& fehlend)
{
    return QStringLiteral("Folgende Pflichtfelder sind nicht ausgefüllt: \n\n<") + fehlend.join(QStringLiteral(", "))
        + QStringLiteral(">\n\nBitte korrigieren\n ");
}

void TRechnungBearbeitung::PruefeGenArt(const QString& value)
{
    const QString v = value.trimmed();
    if (!v.isEmpty() && v != QLatin1String("E1") && v != QLatin1String("E2"))
        throw Error(QStringLiteral("Gültig: E1 oder E2"));
}

void TRechnungBearbeitung::MerkeFahrt()
{
    // The remembered KM and price are Umverteilen's baseline. They are taken again after loads,
    // moves, posts and deletes, so changes are measured from the last posted state.
    Table* trips = m_daten ? xLeistung() : nullptr;
    if (trips && trips->current().isValid()) {
        m_altKM = trips->asFloat(feld::KM);
        m_altBrutto = trips->asFloat(feld::BruttoSum);
    } else {
        m_altKM = m_altBrutto = 0;
    }
}

// ---------------------------------------------------------------- inserts

void TRechnungBearbeitung::RechnungEinfuegen()
{
    checkEditierbar("RechnungEinfuegen");
    Table& r = *m_daten;
    r.append();
    // The new invoice row gets a fresh id and stays in Insert until RechnungPosten posts it.
    r.setValue(feld::RechID, nextId("RECHID"));
}

void TRechnungBearbeitung::FallEinfuegen()
{
    checkEditierbar("FallEinfuegen");
    // A case being edited is posted first; when that fails for missing fields, the warning has
    // been shown and no case is added.
    if (!FallPosten().Ok)
        return;
    Table* cases = xAbrFall();
    if (!cases)
        throw Error(QStringLiteral("FallEinfuegen: keine Rechnung geladen."));
    // Cases left without a provider IK are what an aborted insert leaves.
    QList<quint64> ohneIk;
    // Bookmarks are collected first and deleted afterwards, because FallLoeschen removes the
    // current row and would disturb the walk.
    for (bool more = cases->first(); more; more = cases->next()) {
        if (leer(*cases, feld::IKLE))
            ohneIk << cases->bookmark();
    }
    for (quint64 mark : ohneIk) {
        if (cases->gotoBookmark(mark))
            FallLoeschen();
    }
    const Table& r = *m_daten;
    VorlageVergessen();
    cases->append();
    cases->setValue(feld::IKLE, r.text(feld::IKLE));
    // Indicator "3" makes FahrtEinfuegen give this case's new trips the co-payment type "02".
    cases->setValue(feld::ZuzaKennz, QStringLiteral("3"));
    cases->setValue(feld::VONum, QString::number(nextId("VONUM")));
    cases->setValue(feld::AbrFallID, nextId("ABRFALLID"));
    cases->setValue(feld::ARechID, nextId("ARECHID"));
    cases->setValue(feld::IKPat, r.text(feld::IKKT));
    MerkeFahrt();
}

void TRechnungBearbeitung::FahrtEinfuegen()
{
    checkEditierbar("FahrtEinfuegen");
    if (!FallPosten().Ok)
        return;
    Table* cases = xAbrFall();
    Table* trips = xLeistung();
    if (!trips)
        throw Error(QStringLiteral("FahrtEinfuegen: keine Verordnung vorhanden."));
    // A trip still being typed is posted first without the grid rules, so no redistribution runs.
    if (trips->state() != Table::State::Browse)
        FahrtPosten(false);
    trips->append();
    if (cases->text(feld::ZuzaKennz) == QLatin1String("3"))
        trips->setValue(feld::ZuZaArt, QStringLiteral("02"));
    // The new trip carries its case's id and case invoice id, and PositionEinfuegen copies these
    // links on to its positions.
    trips->setValue(feld::LAbrFallID, cases->value(feld::AbrFallID));
    trips->setValue(feld::LRechID, cases->value(feld::ARechID));
    trips->setValue(feld::LeistID, nextId("LEISTID"));
}

void TRechnungBearbeitung::PositionEinfuegen()
{
    checkEditierbar("PositionEinfuegen");
    Table* trips = xLeistung();
    Table* positions = xPosition();
    if (!positions)
        throw Error(QStringLiteral("PositionEinfuegen: keine Leistung vorhanden."));
    // A position still being typed is posted before the next one is appended.
    if (positions->state() != Table::State::Browse)
        positions->post();
    positions->append();
    positions->setValue(feld::MEINEID, nextId("MEINEID"));
    positions->setValue(feld::EFRechID, trips->value(feld::LRechID));
    positions->setValue(feld::EFAbrFallID, trips->value(feld::LAbrFallID));
    positions->setValue(feld::EFLeistID, trips->value(feld::LeistID));
}

// ---------------------------------------------------------------- deletes

void TRechnungBearbeitung::PositionLoeschen()
{
    checkEditierbar("PositionLoeschen");
    Table* positions = xPosition();
    if (!positions)
        return;
    positions->cancel();
    if (positions->recNo() >= 0)
        positions->remove();
}

void TRechnungBearbeitung::FahrtLoeschen()
{
    checkEditierbar("FahrtLoeschen");
    Table* trips = xLeistung();
    if (!trips)
        return;
    // A trip that was never posted is only cancelled; no positions or sums exist for it yet.
    if (trips->state() == Table::State::Insert) {
        trips->cancel();
        return;
    }
    trips->cancel();
    if (trips->recNo() < 0)
        return;
    // The trip's positions are removed before the trip itself, then the case and invoice sums are
    // brought up to date.
    loescheAlle(*trips->nested(feld::EF), {});
    trips->remove();
    SummenNachfuehren();
    MerkeFahrt();
}

void TRechnungBearbeitung::FallLoeschen()
{
    checkEditierbar("FallLoeschen");
    Table* cases = xAbrFall();
    if (!cases)
        return;
    if (cases->state() == Table::State::Insert) {
        cases->cancel();
        return;
    }
    cases->cancel();
    if (cases->recNo() < 0)
        return;
    // Each trip's positions are deleted through the callback before that trip, and all trips go
    // before the case.
    loescheAlle(*xLeistung(), [](Table& trips) { loescheAlle(*trips.nested(feld::EF), {}); });
    cases->remove();
    // Only the invoice sums are recomputed, since the case they would belong to is gone.
    rechnungSummen();
    MerkeFahrt();
}

// ---------------------------------------------------------------- posts

bool TRechnungBearbeitung::RechnungInBearbeitung() const
{
    return m_daten && m_daten->state() != Table::State::Browse;
}

bool TRechnungBearbeitung::InBearbeitung() const
{
    for (Table* t : {xAbrFall(), xLeistung(), xPosition()}) {
        if (t && t->state() != Table::State::Browse)
            return true;
    }
    return false;
}

TPostErgebnis TRechnungBearbeitung::RechnungPosten()
{
    Table* r = xRechnung();
    if (!r || r->state() == Table::State::Browse)
        return {};
    // In ProzessModus no id, copy or required-field check runs, and the row is posted as it
    // stands.
    if (!ProzessModus) {
        // An id of 99999 is treated like a missing one and replaced with a fresh id.
        if (r->isNull(feld::RechID) || r->asInt(feld::RechID) == 99999)
            r->setValue(feld::RechID, nextId("RECHID"));
        // The patient IK is set from the cost bearer IK on every post.
        r->setValue(feld::IKPat, r->value(feld::IKKT));
        TPostErgebnis e;
        auto pruefe = [&e](bool fehlt, const QString& name, const QString& field) { e.Pruefe(fehlt, name, field); };
        pruefe(datumLeer(*r, feld::RechDatum), QStringLiteral("Rechnungsdatum"), feld::RechDatum);
        pruefe(leer(*r, feld::IKKT), QStringLiteral("IK-Kostenträger"), feld::IKKT);
        pruefe(leer(*r, feld::IKLE), QStringLiteral("IK-Leistungserbringer"), feld::IKLE);
        pruefe(leer(*r, feld::SaRechNr), QStringLiteral("Rechnungsnummer"), feld::SaRechNr);
        if (!e.Ok) {
            warnung(MeldungPflichtfelder(e.Fehlend));
            return e;
        }
    }
    r->post();
    return {};
}

TPostErgebnis TRechnungBearbeitung::FallPosten()
{
    Table* c = xAbrFall();
    if (!c || c->state() == Table::State::Browse)
        return {};
    if (!ProzessModus) {
        Table& r = *m_daten;
        if (leer(*c, feld::VONum))
            c->setValue(feld::VONum, QString::number(nextId("VONUM")));
        if (c->isNull(feld::AbrFallID))
            c->setValue(feld::AbrFallID, nextId("ABRFALLID"));
        if (c->isNull(feld::ARechID))
            c->setValue(feld::ARechID, nextId("ARECHID"));
        if (leer(*c, feld::IKLE))
            c->setValue(feld::IKLE, r.text(feld::IKLE));
        c->setValue(feld::IKPat, r.text(feld::IKKT));
        // A generation date stored as 0 is cleared to null.
        if (!c->isNull(feld::GenDatum) && c->asDateTime(feld::GenDatum) == 0)
            c->setValue(feld::GenDatum, QVariant());
        // The invoice number is kept without blanks and without the letter B.
        const QString nummer = r.text(feld::SaRechNr);
        QString bereinigt = nummer;
        // Example: "B 4711" becomes "4711". The invoice row is put in Edit here and is posted
        // later by RechnungPosten.
        bereinigt.remove(QLatin1Char(' ')).remove(QLatin1Char('B'));
        if (bereinigt != nummer) {
            r.edit();
            r.setValue(feld::SaRechNr, bereinigt);
        }

        TPostErgebnis e;
        auto pruefe = [&e](bool fehlt, const QString& name, const QString& field) { e.Pruefe(fehlt, name, field); };
        pruefe(datumLeer(*c, feld::VODatum), QStringLiteral("Verordnungsdatum"), feld::VODatum);
        pruefe(leer(*c, feld::VONum), QStringLiteral("Verordnungsnummer"), feld::VONum);
        pruefe(leer(*c, feld::Nachname), QStringLiteral("Nachname"), feld::Nachname);
        pruefe(leer(*c, feld::Vorname), QStringLiteral("Vorname"), feld::Vorname);
        pruefe(datumLeer(*c, feld::Geb), QStringLiteral("Geb"), feld::Geb);
        // The insured-number check fails only when the number and all of postcode, place and
        // street are empty; any one of them is enough.
        pruefe(leer(*c, feld::VersNum) && leer(*c, feld::Plz) && leer(*c, feld::Ort) && leer(*c, feld::Strasse),
               QStringLiteral("VersNum"), feld::VersNum);
        pruefe(leer(*c, feld::Status), QStringLiteral("Status"), feld::Status);
        if (!e.Ok) {
            warnung(MeldungPflichtfelder(e.Fehlend));
            return e;
        }
    }
    c->post();
    MerkeFahrt();
    return {};
}

void TRechnungBearbeitung::FahrtPosten(bool grid)
{
    Table* trips = xLeistung();
    if (!trips || trips->state() == Table::State::Browse)
        return;
    // A trip without a date is discarded: a new one is cancelled, and a posted one is deleted with
    // its positions and the sums updated.
    if (datumLeer(*trips, feld::Datum)) {
        const bool neu = trips->state() == Table::State::Insert;
        trips->cancel();
        if (!neu && trips->recNo() >= 0) {
            loescheAlle(*trips->nested(feld::EF), {});
            trips->remove();
            SummenNachfuehren();
        }
        MerkeFahrt();
        return;
    }
    if (grid) {
        const TTarifKatalog& katalog = Katalog();
        const preis::TUmverteilung u = preis::Umverteilen(
            *trips, [&katalog](const RecordRef& p) { return katalog.Info(p); }, m_altKM, m_altBrutto);
        if (!u.Status.isEmpty() && Status)
            Status(u.Status);
        // Against the price as it is posted, after the redistribution.
        const preis::TZuzahlung z =
            preis::ZuzahlungNormalisieren(xAbrFall()->text(feld::ZuzaKennz), trips->value(feld::ZuZaBetrag),
                                          trips->text(feld::ZuZaArt), trips->asFloat(feld::BruttoSum));
        if (!z.Warnung.isEmpty())
            warnung(z.Warnung);
        // A cleared amount is written as null, and an empty type as null rather than an empty
        // string.
        trips->setValue(feld::ZuZaBetrag, z.Betrag);
        trips->setValue(feld::ZuZaArt, z.Art.isEmpty() ? QVariant() : QVariant(z.Art));
    }
    trips->post();
    // The sums are updated and the values remembered after the post, so the next change is
    // measured from what was posted.
    SummenNachfuehren();
    MerkeFahrt();
}

void TRechnungBearbeitung::PositionPosten()
{
    Table* positions = xPosition();
    if (positions && positions->state() != Table::State::Browse)
        positions->post();
}

bool TRechnungBearbeitung::AllesPosten()
{
    if (!m_daten)
        return true;
    // Position and trip results are not checked; only a case or invoice with missing required
    // fields makes the whole post fail.
    PositionPosten();
    if (Table* trips = xLeistung(); trips && trips->state() != Table::State::Browse)
        FahrtPosten(false);
    if (!FallPosten().Ok)
        return false;
    return RechnungPosten().Ok;
}

// ---------------------------------------------------------------- recalculation

QString TRechnungBearbeitung::AnzahlText() const
{
    return QStringLiteral("%1 Verord. mit %2 Fahrten").arg(m_anzahlVerordnungen).arg(m_anzahlFahrten);
}

bool TRechnungBearbeitung::Neuberechnen()
{
    Table* cases = m_daten ? xAbrFall() : nullptr;
    if (!cases) {
        m_anzahlVerordnungen = m_anzahlFahrten = 0;
        return true;
    }
    // Nothing is counted while a case, trip or position is being edited, because the walk below
    // moves all their cursors.
    if (InBearbeitung())
        return false;
    m_anzahlVerordnungen = m_anzahlFahrten = 0;
    const quint64 fallMark = cases->bookmark();
    const quint64 fahrtMark = xLeistung() ? xLeistung()->bookmark() : 0;
    for (bool fall = cases->first(); fall; fall = cases->next()) {
        ++m_anzahlVerordnungen;
        Table* trips = cases->nested(feld::Leistung);
        ensureOrder(trips);
        const quint64 mark = trips->bookmark();
        for (bool fahrt = trips->first(); fahrt; fahrt = trips->next()) {
            ++m_anzahlFahrten;
            if (m_editierbar) {
                Table* positions = trips->nested(feld::EF);
                qint64 summe = 0;
                for (bool p = positions->first(); p; p = positions->next())
                    summe += preis::PositionCents(positions->asFloat(feld::Menge), positions->asFloat(feld::EPreis));
                positions->first();
                setzeBetraege(*trips, {{feld::BruttoSum, summe}});
            }
        }
        trips->gotoBookmark(mark);
        if (m_editierbar)
            fallSummen(*cases);
    }
    // The case and trip cursors are restored by bookmark, and the positions are left on their
    // first row.
    cases->gotoBookmark(fallMark);
    if (Table* trips = xLeistung()) {
        trips->gotoBookmark(fahrtMark);
        if (Table* positions = xPosition())
            positions->first();
    }
    if (m_editierbar)
        rechnungSummen();
    MerkeFahrt();
    return true;
}

void TRechnungBearbeitung::fallSummen(Table& cases)
{
    const qint64 brutto = summeCent(*cases.nested(feld::Leistung), feld::BruttoSum);
    const qint64 zuza = summeCent(*cases.nested(feld::Leistung), feld::ZuZaBetrag);
    setzeBetraege(cases, {{feld::BetragBrutto, brutto}, {feld::BetragZuZaSum, zuza}});
}

void TRechnungBearbeitung::rechnungSummen()
{
    Table& r = *m_daten;
    const qint64 brutto = summeCent(*r.nested(feld::AbrFall), feld::BetragBrutto);
    const qint64 zuza = summeCent(*r.nested(feld::AbrFall), feld::BetragZuZaSum);
    // Net is gross minus co-payment, all in cents: 250,00 and 20,00 give 230,00.
    setzeBetraege(r, {{feld::RBetragBrutto, brutto}, {feld::RBetragZuZa, zuza}, {feld::RBetragNetto, brutto - zuza}});
}

void TRechnungBearbeitung::SummenNachfuehren()
{
    // Without a current invoice row there is nothing to sum; without a current case only the
    // invoice sums are updated.
    if (!m_daten || !m_daten->current().isValid())
        return;
    if (Table* cases = xAbrFall(); cases && cases->current().isValid())
        fallSummen(*cases);
    rechnungSummen();
}

// ---------------------------------------------------------------- saving

bool TRechnungBearbeitung::HatAenderungen() const
{
    return m_daten && (m_daten->changeCount() > 0 || RechnungInBearbeitung() || InBearbeitung());
}

bool TRechnungBearbeitung::SaveRechnung()
{
    if (!HatAenderungen())
        return true;
    if (Table* c = xAbrFall(); c && c->current().isValid()) {
        // The approval fields (date, mark and type) belong together: one or two of the three
        // filled gives a warning, but saving still goes on.
        const int gefuellt = int(!datumLeer(*c, feld::GenDatum)) + int(!leer(*c, feld::GenZeich))
            + int(!leer(*c, feld::GenArt));
        if (gefuellt > 0 && gefuellt < 3)
            warnung(QStringLiteral("Pflichtfelder sind nicht ausgefüllt: \n\n<Wenn eine Genehmigung vorliegt, bitte "
                                   "alle Felder (Datum, Zeichen und Art) ausfüllen>\n\nBitte korrigieren\n "));
    }
    if (!AllesPosten())
        return false;
    try {
        invoice::save(*m_daten, m_datei);
    } catch (const Error& e) {
        warnung(QStringLiteral("Beim Speichern der Änderungen ist ein Fehler aufgetreten.\n\nBitte überprüfen Sie "
                               "die Eingaben.\n\nWenn das Problem weiterhin auftritt, geben Sie eine neue Rechnung "
                               "ein.\n"));
        if (Status)
            Status(e.message());
        return false;
    }
    // After a successful save the change log is merged, so HatAenderungen reports no changes until
    // the next edit.
    m_daten->mergeChangeLog();
    return true;
}

// ---------------------------------------------------------------- commands

bool TRechnungBearbeitung::Speichern()
{
    if (!m_daten)
        return false;
    if (!AllesPosten())
        return false;
    // The current ids are taken before the save, because NeuOeffnen replaces the tree; GeheZu then
    // finds the same rows again, and an id of 0 skips that level.
    const qint64 fall = xAbrFall() && xAbrFall()->current().isValid() ? xAbrFall()->asInt(feld::AbrFallID) : 0;
    const qint64 fahrt = xLeistung() && xLeistung()->current().isValid() ? xLeistung()->asInt(feld::LeistID) : 0;
    const qint64 pos = xPosition() && xPosition()->current().isValid() ? xPosition()->asInt(feld::MEINEID) : 0;
    if (!SaveRechnung())
        return false;
    NeuOeffnen();
    GeheZu(fall, fahrt, pos);
    return true;
}

bool TRechnungBearbeitung::SpeichernUndExit()
{
    if (!m_daten)
        return true;
    if (!AllesPosten())
        return false;
    // Case and invoice sums are rebuilt from the trips before writing.
    Neuberechnen();
    return SaveRechnung();
}

void TRechnungBearbeitung::Verwerfen()
{
    if (m_daten && m_daten->state() != Table::State::Browse)
        m_daten->cancel();
}

void TRechnungBearbeitung::NeuLaden()
{
    if (!m_daten || !AllesPosten())
        return;
    SaveRechnung();
    NeuOeffnen();
}

bool TRechnungBearbeitung::DruckVorbereiten(bool kurzform)
{
    if (!m_daten || !AllesPosten())
        return false;
    if (kurzform)
        Neuberechnen();
    return SaveRechnung();
}

bool TRechnungBearbeitung::Reparieren()
{
    checkEditierbar("Reparieren");
    if (!AllesPosten())
        return false;
    Table* cases = xAbrFall();
    const quint64 fallMark = cases->bookmark();
    for (bool fall = cases->first(); fall; fall = cases->next()) {
        Table* trips = cases->nested(feld::Leistung);
        const quint64 mark = trips->bookmark();
        for (bool fahrt = trips->first(); fahrt; fahrt = trips->next()) {
            const double brutto = trips->asFloat(feld::BruttoSum);
            // Only a trip amount with a fraction below a cent is rounded and posted, after which
            // its case sums and the invoice sums are rebuilt.
            if (!ganzeCent(brutto)) {
                trips->edit();
                trips->setValue(feld::BruttoSum, double(money::toCents(brutto)) / 100.0);
                trips->post();
            }
        }
        trips->gotoBookmark(mark);
        fallSummen(*cases);
    }
    cases->gotoBookmark(fallMark);
    rechnungSummen();
    return SaveRechnung();
}

void TRechnungBearbeitung::NeueRechnung(const TNeueRechnung& w)
{
    checkEditierbar("NeueRechnung");
    Table& r = *m_daten;
    // The invoice row is left in Edit state, and RechnungPosten later checks and posts it.
    r.edit();
    r.setValue(feld::SaRechNr, w.SaRechNr);
    r.setValue(feld::EinzelRechNr, QStringLiteral("1"));
    r.setValue(feld::RechDatum, w.Datum);
    r.setValue(feld::IKLE, w.IKLE);
    r.setValue(feld::Name1, w.Name1);
    r.setValue(feld::Name2, w.Name2);
    r.setValue(feld::Name3, w.Name3);
    r.setValue(feld::IKKT, w.IKKT);
}

bool TRechnungBearbeitung::Schliessen()
{
    bool loeschen = false;
    // The result is true when the invoice still had number "99999" and no invoice date; the tree
    // is then released without saving.
    if (m_daten && m_daten->current().isValid())
        loeschen = m_daten->text(feld::SaRechNr) == QLatin1String("99999") && datumLeer(*m_daten, feld::RechDatum);
    m_daten.reset();
    m_datei.clear();
    m_katalog.reset();
    try {
        // A failing save of the master data is shown as a warning and not passed on.
        m_dm.SaveAdressen();
        m_dm.SaveVersicherte();
    } catch (const Error& e) {
        warnung(e.message());
    }
    return loeschen;
}

// ---------------------------------------------------------------- cost bearers

TKostentraegerListen KostentraegerListen(const Table& kostentraeger)
{
    struct Eintrag {
        QString ik;
        QString kurz;
    };
    std::vector<Eintrag> eintraege;
    for (int i = 0; i < kostentraeger.totalRowCount(); ++i) {
        const RecordRef row = kostentraeger.physicalRow(i);
        // Only cost-bearer rows whose ISKT is "T" take part.
        if (row.text(QStringLiteral("ISKT")) == QLatin1String("T"))
            eintraege.push_back({row.text(QStringLiteral("K_IK")), row.text(QStringLiteral("KT_KURZBEZ"))});
    }
    TKostentraegerListen listen;
    for (const Eintrag& e : eintraege)
        listen.IKs << e.ik;
    // IKs are sorted on their own. Names are sorted stably by short name with the case-sensitive
    // default compare, so equal names keep their table order.
    listen.IKs.sort();
    std::stable_sort(eintraege.begin(), eintraege.end(),
                     [](const Eintrag& a, const Eintrag& b) { return QString::compare(a.kurz, b.kurz) < 0; });
    for (const Eintrag& e : eintraege)
        listen.Namen << e.kurz + QStringLiteral(" {") + e.ik + QLatin1Char('}');
    return listen;
}

QString IkAusKtName(const QString& text)
{
    const qsizetype auf = text.indexOf(QLatin1Char('{'));
    // The closing brace is searched for after the opening one. Example: "Name {12345}" gives
    // "12345"; text without both braces gives an empty string.
    const qsizetype zu = text.indexOf(QLatin1Char('}'), auf + 1);
    if (auf < 0 || zu < 0)
        return {};
    return text.mid(auf + 1, zu - auf - 1);
}

QString KTName(TSGBKTStore& kt, const QString& ik)
{
    try {
        return kt.GetIKPretty(ik, false);
    } catch (...) {
        return QStringLiteral("???");
    }
}

} // namespace norvex
