/*
 * Implements the template and shared-ride rules on the invoice editor's tables.
 * AlsVorlageSpeichern copies the current case into the master data's template table, either
 * updating the matching template or appending a new one. VorlageUebernehmen copies the current
 * template back into the case and reconciles its insurer IK with the invoice's cost bearer.
 * Mehrpersonentransport saves and recalculates, reads a trip and position preset from the first
 * case, and returns to the case it started from. Questions and messages go through Ask and Info;
 * either may be empty, and an empty Ask counts as No.
 */
#include "entry/Vorlagen.h"

#include "core/Table.h"
#include "entry/RechnungBearbeitung.h"
#include "entry/Verwaltung.h"
#include "sgb/InvoiceDocument.h"

namespace norvex {

namespace feld = invoice::feld;

namespace {

// What a template takes from the case it is saved from.
const QString kGespeichert[] = {feld::AbrFallID, feld::IKPat,   feld::VersNum,   feld::Status,  feld::VONum,
                                feld::Nachname,  feld::Vorname, feld::Geb,       feld::Strasse, feld::Plz,
                                feld::Ort,       feld::ArztN,   feld::BSN,       feld::VODatum, feld::ZuzaKennz,
                                feld::Unfall,    feld::BVG,     feld::GenZeich,  feld::GenDatum};
// What a case takes from the template applied to it; the prescription's own
// data (number, date, accident, BVG) stay.
const QString kUebernommen[] = {feld::VersNum, feld::Status, feld::Nachname, feld::Vorname,   feld::Geb,
                                feld::Strasse, feld::Plz,    feld::Ort,      feld::ArztN,     feld::BSN,
                                feld::ZuzaKennz, feld::GenZeich, feld::GenDatum};

// Fields that only templates have: the usual destination, written by AlsVorlageSpeichern and
// handed to SetVorlage by VorlageUebernehmen.
const QString kZStrasse = QStringLiteral("ZStrasse");
const QString kZPlz = QStringLiteral("ZPlz");
const QString kZOrt = QStringLiteral("ZOrt");

// Shared by both shared-ride messages, each of which puts its own lead text before these steps.
const QString kSchritte = QStringLiteral("1. Verordnung für erste Person komplett eingeben \n\n"
                                         "2. Nächste Verordnung eingeben \n\n"
                                         "3. Diese Funktion wählen\n"
                                         "   Leistungsdaten der ersten Verordnung werden übernommen..");

// Only a browsing table is switched to edit, so a table already inserting or editing keeps its
// pending state instead of having edit called again.
void bearbeiten(Table& t)
{
    if (t.state() == Table::State::Browse)
        t.edit();
}

} // namespace

TVorlagen::TVorlagen(TRechnungBearbeitung& rechnung)
    : m_rechnung(rechnung)
{
}

QString TVorlagen::FrageAktualisieren(const QString& vorname, const QString& nachname, const QString& geb,
                                      const QString& versNum)
{
    return QStringLiteral("Bestehende Vorlage aktualisieren?\n\n<") + vorname + QLatin1Char(' ') + nachname
        + QStringLiteral(" Geb.: ") + geb + QStringLiteral(" VersNr. ") + versNum
        + QStringLiteral(">\n\n( \"Nein\" legt eine neue Vorlage an..)\n ");
}

QString TVorlagen::FrageKostentraeger()
{
    return QStringLiteral("Die IK Nummer der Vorlage unterscheidet sich von der Kostenträger-IK Nummer der "
                          "Rechnung!\n\nKostenträger IK - anpassen?\n ");
}

QString TVorlagen::MeldungEineVerordnung()
{
    return QStringLiteral("Mehrpersonentransporte:\n\n") + kSchritte;
}

QString TVorlagen::MeldungErsteVerordnung()
{
    return QStringLiteral("Mehrpersonentransporte:\n\nFunktion kann nur ausgeführt werden, wenn Sie eine weitere "
                          "Verordnung aktivieren.\n\n")
        + kSchritte;
}

QString TVorlagen::NachnameHinweis(bool gefunden)
{
    return gefunden ? QStringLiteral("Patient Nachname -> Übereinstimmungen in Vorlagen gefunden")
                    : QStringLiteral("Patient Nachname, 47 Stellen");
}

bool TVorlagen::AlsVorlageSpeichern()
{
    // Outside editable mode the case is null, so the method returns false without opening or
    // touching the templates.
    Table* c = m_rechnung.Editierbar() ? m_rechnung.xAbrFall() : nullptr;
    if (!c || !c->current().isValid())
        return false;
    TdmVerwaltung& dm = m_rechnung.Verwaltung();
    // OpenVersicherte reads the file only the first time; SucheVersicherte below needs the table
    // open.
    dm.OpenVersicherte();
    Table& v = dm.cdsVersicherte();

    bool aktualisieren = false;
    if (dm.SucheVersicherte({c->value(feld::VersNum), c->value(feld::Nachname), c->value(feld::Vorname),
                             c->value(feld::Geb)})) {
        const QString geb = c->displayText(c->current(), c->fieldIndex(feld::Geb));
        // With no Ask sink the answer is No, so a found template is left alone and a new one is
        // appended, just as when none matches.
        aktualisieren = Ask
            && Ask(FrageAktualisieren(c->text(feld::Vorname), c->text(feld::Nachname), geb, c->text(feld::VersNum)));
    }
    if (aktualisieren)
        v.edit();
    else
        v.append();
    for (const QString& f : kGespeichert)
        v.setValue(f, c->value(f));
    // IKLE keeps the case's insurer IK; VorlageUebernehmen only reconciles IKs when this is not
    // empty.
    v.setValue(feld::IKLE, c->value(feld::IKPat));

    // The usual destination, from the current trip: where it goes, or where
    // it comes from when it ends at the patient's home.
    Table* trips = m_rechnung.xLeistung();
    if (trips && !trips->isEmpty() && trips->current().isValid() && !trips->text(feld::VON_STRASSE).isEmpty()
        && !trips->text(feld::NACH_STRASSE).isEmpty()) {
        // The trip's start fills the home address only when neither the case nor an updated
        // template gave a street. If the home street equals the trip's destination, the trip ends
        // at home and its start becomes the usual destination: home "A", trip from "B" to "A"
        // gives ZStrasse "B"; a trip from "A" to "C" gives "C".
        if (v.text(feld::Strasse).isEmpty()) {
            v.setValue(feld::Strasse, trips->value(feld::VON_STRASSE));
            v.setValue(feld::Plz, trips->value(feld::VON_PLZ));
            v.setValue(feld::Ort, trips->value(feld::VON_ORT));
        }
        const bool heim = v.text(feld::Strasse) == trips->text(feld::NACH_STRASSE);
        v.setValue(kZStrasse, trips->value(heim ? feld::VON_STRASSE : feld::NACH_STRASSE));
        v.setValue(kZPlz, trips->value(heim ? feld::VON_PLZ : feld::NACH_PLZ));
        v.setValue(kZOrt, trips->value(heim ? feld::VON_ORT : feld::NACH_ORT));
    }
    // Ends the edit or append in the in-memory table; nothing is written to the file here.
    v.post();
    if (Info)
        Info(QStringLiteral("Vorlage wurde gespeichert."));
    return true;
}

void TVorlagen::VorlageUebernehmen()
{
    Table& v = m_rechnung.Verwaltung().cdsVersicherte();
    Table* c = m_rechnung.Editierbar() ? m_rechnung.xAbrFall() : nullptr;
    // The template window must have made a template current; without one the case stays unchanged.
    if (!c || !v.isOpen() || !v.current().isValid())
        return;
    // An empty case table that is only browsing gets a new case to fill; any other state edits the
    // current case.
    if (c->state() == Table::State::Browse && c->isEmpty())
        m_rechnung.FallEinfuegen(); // the template fills a new case
    else
        bearbeiten(*c);
    Table& r = *m_rechnung.xRechnung();

    // Kept so that a declined cost-bearer question can restore the case's insurer.
    const QString ikPatVorher = c->text(feld::IKPat);
    const QString vorlageIK = v.text(feld::IKPat);
    // A template without an IK leaves the case's IK as it was.
    if (!vorlageIK.isEmpty())
        c->setValue(feld::IKPat, vorlageIK);
    for (const QString& f : kUebernommen)
        c->setValue(f, v.value(f));
    // A case counts as approved when it has an approval sign or a filled approval date; otherwise
    // the approval kind is cleared.
    const bool genehmigt = !c->text(feld::GenZeich).isEmpty() || c->asDateTime(feld::GenDatum) != 0;
    c->setValue(feld::GenArt, genehmigt ? QStringLiteral("E2") : QString());

    // If the template's IK differs from the invoice's cost bearer, a Yes changes both the cost
    // bearer and the case's IK, and a No restores the case's previous IK. If the two IKs are
    // equal, the case simply takes that IK.
    if (!v.text(feld::IKLE).isEmpty()) {
        if (!vorlageIK.isEmpty() && vorlageIK != r.text(feld::IKKT)) {
            if (Ask && Ask(FrageKostentraeger())) {
                bearbeiten(r);
                r.setValue(feld::IKKT, vorlageIK);
                c->setValue(feld::IKPat, vorlageIK);
            } else {
                // The invoice's cost bearer stays, and so does the case's insurer.
                c->setValue(feld::IKPat, ikPatVorher);
            }
        } else if (vorlageIK == r.text(feld::IKKT)) {
            c->setValue(feld::IKPat, vorlageIK);
        }
    }

    // The usual destination and the remark go to the editor for the trip entry that follows.
    m_rechnung.SetVorlage({v.text(kZStrasse), v.text(kZPlz), v.text(kZOrt)}, v.text(stamm::bem));
    if (!v.text(stamm::bem).isEmpty() && Info)
        Info(v.text(stamm::bem));
}

bool TVorlagen::NachnameInVorlagen(const QString& text)
{
    return m_rechnung.Verwaltung().SucheNachname(text);
}

TVorlagen::TMehrpersonen TVorlagen::Mehrpersonentransport()
{
    using Ergebnis = TMehrpersonen::Ergebnis;
    TMehrpersonen e;
    Table* c = m_rechnung.Editierbar() ? m_rechnung.xAbrFall() : nullptr;
    if (!c) {
        e.ergebnis = Ergebnis::Abgebrochen;
        return e;
    }
    // The cases as they are now, a case being inserted included: the count
    // of the last recalculation lags behind a case just entered.
    const int faelle = c->rowCount() + (c->state() == Table::State::Insert ? 1 : 0);
    if (faelle <= 1) {
        if (Info)
            Info(MeldungEineVerordnung());
        return e;
    }
    const QString voNum = c->text(feld::VONum);
    // The prescription number was read first so the starting case can be found again after saving
    // and reloading.
    if (!m_rechnung.Speichern()) {
        e.ergebnis = Ergebnis::Abgebrochen;
        return e;
    }
    m_rechnung.Neuberechnen();
    // The case table is fetched from the editor again after saving and recalculating.
    c = m_rechnung.xAbrFall();
    c->first(); // the lowest AbrFallID
    // When the first case has the starting case's prescription number, the user started on the
    // first case, so only the message is shown.
    if (c->text(feld::VONum) == voNum) {
        if (Info)
            Info(MeldungErsteVerordnung());
        return e;
    }

    TLeistungVorgabe& g = e.Vorgabe;
    Table* trips = m_rechnung.xLeistung();
    // Each filled trip date is taken once, in trip order; NotFilled dates are skipped.
    for (bool more = trips && trips->first(); more; more = trips->next()) {
        const DateTimeValue datum = trips->asDateTime(feld::Datum);
        const QDate tag = dates::toDate(datum);
        if (datum != dates::NotFilled && !g.Daten.contains(tag))
            g.Daten << tag;
    }
    // Returning to the first trip gives the destination, times and km; that trip's first position
    // gives the tariff, position and price preset.
    if (trips && trips->first()) {
        g.NachLand = trips->text(feld::NACH_LAND);
        g.NachPlz = trips->text(feld::NACH_PLZ);
        g.NachOrt = trips->text(feld::NACH_ORT);
        g.NachStrasse = trips->text(feld::NACH_STRASSE);
        g.Zeit1 = trips->value(feld::ZEIT1);
        g.Zeit2 = trips->value(feld::ZEIT2);
        g.Km = trips->value(feld::KM);
        Table* positions = m_rechnung.xPosition();
        if (positions && positions->first()) {
            g.Tarif = positions->text(feld::Tarif);
            g.PosNum = positions->text(feld::PosNum);
            g.Menge = positions->value(feld::Menge);
            g.EPreis = positions->value(feld::EPreis);
            g.USt = positions->value(feld::USt);
            g.Text = positions->text(feld::Text);
        }
    }

    // Makes the starting case current again by its prescription number before the trip is
    // remembered and the case's AbrFallID is read for the result.
    c->locate(feld::VONum, {voNum});
    m_rechnung.MerkeFahrt();
    e.AbrFallID = c->asInt(feld::AbrFallID);
    e.ergebnis = Ergebnis::Vorbereitet;
    return e;
}

} // namespace norvex
