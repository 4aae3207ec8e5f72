// The invoice checks of the billing message builder: the record checks of
// the adders, the sums, and the checks over the whole builder.

#include "sgb/Sgbv.h"

#include "core/ControlChars.h"
#include "core/Error.h"
#include "core/Text.h"
#include "kt/SGBKTStore.h"
#include "sgb/Versionsregeln.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace norvex {

namespace {

Error abrFallError(const TAbrechFall& fall, const char* suffix)
{
    // The message is "AbrechFall ", then the prescription number, then the suffix, which starts
    // with its own blank.
    return Error(QStringLiteral("AbrechFall ") + fall.VONum + QString::fromUtf8(suffix));
}

// Compares two keys after trimming them and padding both on the left with
// "0" to the longer length, so that "9" sorts before "10"; by character code.
int comparePadded(const QString& a, const QString& b)
{
    // Example: "9" and "10" become "09" and "10", so 9 sorts first, where a plain string compare
    // would put "10" before "9". Keys with letters are padded the same way and then compared by
    // character code.
    const QString ta = a.trimmed();
    const QString tb = b.trimmed();
    const int width = std::max(ta.size(), tb.size());
    return QString::compare(ta.rightJustified(width, QLatin1Char('0')), tb.rightJustified(width, QLatin1Char('0')),
                            Qt::CaseSensitive);
}

void addDistinct(QStringList& list, const QString& value)
{
    // The linear search keeps first-seen order; the callers sort the list afterwards.
    if (!list.contains(value))
        list.append(value);
}

// Every text that reaches the data file must be representable in ISO 8859-1;
// the insurer would otherwise read another character than was entered. A
// control character (a line break from "&#10;" in the invoice file, say)
// would split a segment of the line-based file: refused as well, with the
// invoice number shown on one line.
void checkCharset(const TRechnung& invoice, std::initializer_list<std::pair<const char*, const QString*>> fields)
{
    for (const auto& [name, value] : fields) {
        // Each character is tested for a control character first, then for a code above 0xFF. The
        // first failing character ends the check with an error that names the field.
        for (QChar c : *value) {
            if (controlchars::isControl(c))
                throw Error(QStringLiteral("TSGBV Steuerzeichen: Rechnung=")
                            + controlchars::escaped(invoice.SaRechNr) + QStringLiteral(" Feld ")
                            + QString::fromLatin1(name) + QStringLiteral(": Steuerzeichen ")
                            + controlchars::codePoint(c) + QStringLiteral(" ist nicht erlaubt."));
            if (c.unicode() > 0xFF)
                throw Error(QStringLiteral("TSGBV Zeichensatz: ") + TSgbv::ErrPosRechnung(invoice)
                            + QStringLiteral(" Feld ") + QString::fromLatin1(name) + QStringLiteral(": Zeichen '")
                            + QString(c) + QStringLiteral("' ist in ISO 8859-1 nicht darstellbar."));
        }
    }
}

// Error positions of a case and a trip that are not linked yet.
QString errPosFall(const TRechnung& invoice, const QString& vonum)
{
    // These are used while a record is being added, before its own links are set; errPosLeistung
    // needs the case's Rechnung link to be set already.
    return TSgbv::ErrPosRechnung(invoice) + QStringLiteral("  Fall=") + vonum;
}

QString errPosLeistung(const TAbrechFall& fall, DateTimeValue datum)
{
    return errPosFall(*fall.Rechnung, fall.VONum) + QStringLiteral(" Leistung=") + dates::formatDateAndTime(datum);
}

// Letters and digits, single "-" or "/" between them.
bool istRechnungsnummer(const QString& nummer)
{
    // Example: "A1-B2/3" matches, while "A1--B2", "-A1" and "A1/" do not, since each separator
    // must stand between two runs of letters or digits.
    static const QRegularExpression muster(QStringLiteral("^[A-Za-z0-9]+(?:[-/][A-Za-z0-9]+)*$"));
    return muster.match(nummer).hasMatch();
}

// At most four digits before the decimal mark ("..4,2").
bool hoechstensVierStellen(double value)
{
    // 9999.99 passes and 10000 fails; the sign is ignored.
    return std::abs(value) < 10000.0;
}

} // namespace

bool TSgbv::ValidateValue(ValueKind kind, bool optional, const QString& value, int maxLength)
{
    // Example: " 123" is not blank once trimmed, but the digit test sees the untrimmed blank and
    // fails. A blank optional value skips the digit test, but its blanks still count against
    // maxLength.
    const QString trimmed = value.trimmed();
    if (!optional && trimmed.isEmpty())
        return false;
    if (kind == ValueKind::Ziffern && !trimmed.isEmpty() && !text::isDigits(value))
        return false;
    return value.size() <= maxLength;
}

QString TSgbv::ErrPosRechnung(const TRechnung& invoice)
{
    return QStringLiteral("Rechnung=") + invoice.SaRechNr;
}

QString TSgbv::ErrPosFall(const TAbrechFall& fall)
{
    return ErrPosRechnung(*fall.Rechnung) + QStringLiteral("  Fall=") + fall.VONum;
}

QString TSgbv::ErrPosLeistung(const TLeistung& trip)
{
    return ErrPosFall(*trip.Fall) + QStringLiteral(" Leistung=") + dates::formatDateAndTime(trip.Datum);
}

void TSgbv::intern(std::initializer_list<QString*> texts)
{
    // QSet::insert returns the element already in the set when an equal one exists, so the
    // assignment makes the record share that string's data.
    for (QString* text : texts) {
        // Empty texts keep what they are: a null and an empty string compare
        // equal, and either needs no memory of its own.
        if (text->isEmpty())
            continue;
        *text = *m_texts.insert(*text);
    }
}

void TSgbv::ReleaseContent()
{
    Segmente = QStringList();
    Protokoll = QStringList();
    Elemente.clear();
    // Swapping with a fresh empty vector also frees the storage, which clear() would keep.
    // Positions go first, then the records they point to.
    auto drop = [](auto& list) { std::remove_reference_t<decltype(list)>().swap(list); };
    drop(Positionen);
    drop(Leistungen);
    drop(Faelle);
    drop(Rechnungen);
    // The pool goes last, once no record holds its strings any more.
    m_texts = QSet<QString>();
}

TRechnung* TSgbv::AddRechnungRecord(const TRechnung& record)
{
    // The IKs and the other invoice fields are checked before anything is stored, so a refused
    // invoice leaves Rechnungen unchanged.
    if (!ValidateValue(ValueKind::Ziffern, false, record.IKLE, 9))
        throw Error(QStringLiteral("TSGBV IKLeistungsE ungültig Rechnung=") + record.SaRechNr);
    if (!ValidateValue(ValueKind::Ziffern, false, record.IKKT, 9))
        throw Error(QStringLiteral("TSGBV IKKostenträger ungültig Rechnung=") + record.SaRechNr);
    // Only a billing centre may send invoices of providers other than the sender.
    if (!Zentrum && record.IKLE != IKAbsender)
        throw Error(QStringLiteral("TSGBV IKLeistungserbringer <> IKAbsender Rechnung=") + record.SaRechNr);
    checkCharset(record, {{"SaRechNr", &record.SaRechNr}, {"EinzelRechNr", &record.EinzelRechNr},
                          {"Name1", &record.Name1}, {"Name2", &record.Name2}, {"Name3", &record.Name3},
                          {"Name4", &record.Name4}});
    // Regeln() follows the current Version, so the stricter number and name tests apply only where
    // those rules enable field rules.
    if (Regeln().Feldregeln) {
        if (!istRechnungsnummer(record.SaRechNr))
            throw Error(QStringLiteral("TSGBV Rechnungsnummer ungültig (nur Buchstaben und Ziffern, einzelne - "
                                       "oder / zwischen ihnen) Rechnung=")
                        + record.SaRechNr);
        if (record.Name1.trimmed().isEmpty())
            throw Error(QStringLiteral("TSGBV Name des Rechnungsstellers (Name1) fehlt Rechnung=") + record.SaRechNr);
    }
    // The stored copy is interned and returned, not the argument, which stays untouched.
    Rechnungen.push_back(std::make_unique<TRechnung>(record));
    TRechnung& r = *Rechnungen.back();
    intern({&r.SammelKz, &r.IKLE, &r.IKKT, &r.IKPat, &r.IKAbsender, &r.Name1, &r.Name2, &r.Name3, &r.Name4});
    return &r;
}

TAbrechFall* TSgbv::AddAbrFall(const TAbrechFall& record, TRechnung* invoice)
{
    TAbrechFall fall = record;
    // Missing BSN and doctor numbers are filled with nine nines before the tests, so the ArztN
    // digit test below always sees a value.
    if (fall.BSN.trimmed().isEmpty())
        fall.BSN = QStringLiteral("999999999");
    if (fall.ArztN.trimmed().isEmpty())
        fall.ArztN = QStringLiteral("999999999");

    struct FieldTest {
        ValueKind kind;
        bool optional;
        const QString& value;
        int maxLength;
        const char* suffix;
    };
    // Each row is one ValidateValue call; the first failing field throws with its suffix after the
    // prescription number.
    const FieldTest tests[] = {
        {ValueKind::Ziffern, false, fall.IKPat, 9, " Vers.IK ungültig."},
        {ValueKind::Text, true, fall.VersNum, 12, " Vers.Nummer ungültig."},
        {ValueKind::Text, true, fall.Status, 5, " Vers.Status ungültig."},
        {ValueKind::Text, false, fall.VONum, 10, " VONummer ungültig."},
        {ValueKind::Text, false, fall.Nachname, 47, " Vers.Nachname ungültig."},
        {ValueKind::Text, false, fall.Vorname, 30, " Vers.Vorname ungültig."},
        {ValueKind::Text, true, fall.Strasse, 30, " Vers.Strasse ungültig."},
        {ValueKind::Text, true, fall.Plz, 5, " Vers.Plz ungültig."},
        {ValueKind::Text, true, fall.Ort, 25, " Vers.VersOrt ungültig."},
        {ValueKind::Text, true, fall.GenArt, 2, " Gen.Art ungültig."},
        {ValueKind::Ziffern, true, fall.ArztN, 9, " ArztNummer ungültig."},
        {ValueKind::Ziffern, false, fall.ZuzaKennz, 1, " Zuzahlungskennzeichen fehlt."},
    };
    for (const FieldTest& t : tests) {
        if (!ValidateValue(t.kind, t.optional, t.value, t.maxLength))
            throw abrFallError(fall, t.suffix);
    }
    const TVersionsregeln& regeln = Regeln();
    // The co-payment code must be found in the version's list; the test above has already required
    // exactly one digit.
    if (!text::occursIn(fall.ZuzaKennz, QString::fromLatin1(regeln.Zuzahlungskennzeichen)))
        throw abrFallError(fall, " Zuzahlungskennzeichen ungültig.");
    // Unfall and BVG are optional single digits. When given, they must be one of 1, 2 or 3, and 6
    // respectively.
    if (!ValidateValue(ValueKind::Ziffern, true, fall.Unfall, 1)
        || (!fall.Unfall.isEmpty() && !text::occursIn(fall.Unfall, QStringLiteral("123"))))
        throw abrFallError(fall, " Unfallkennzeichen ungültig.");
    if (!ValidateValue(ValueKind::Ziffern, true, fall.BVG, 1)
        || (!fall.BVG.isEmpty() && !text::occursIn(fall.BVG, QStringLiteral("6"))))
        throw abrFallError(fall, " BVGKennzeichen ungültig.");

    if (!fall.Status.isEmpty()) {
        // From the key date on, or always where the rules say so, the status is only normalized:
        // blanks are removed and zeros are appended up to five characters, so "1 1" becomes
        // "11000". Before that date, the first and fifth characters are tested against fixed lists
        // instead.
        if (regeln.StatusOhneStichtag || dates::dayOf(VersionDatum) >= dates::fromDate(QDate(2014, 10, 1))) {
            QString status = fall.Status;
            status.remove(QLatin1Char(' '));
            fall.Status = status.leftJustified(5, QLatin1Char('0'));
        } else {
            if (!text::occursIn(fall.Status.left(1), QStringLiteral(" 1 3 5 ")))
                throw abrFallError(fall, " VersStatus Stelle 1 ungültig");
            // A status shorter than five characters has no fifth position and is refused.
            if (fall.Status.size() < 5
                || !text::occursIn(fall.Status.mid(4, 1), QStringLiteral(" 1 4 6 7 8 9 M X A C K L D F S E N P ")))
                throw abrFallError(fall, " VersStatus Stelle 5 ungültig");
        }
    }
    // Where the rules require an approval type, only E1 and E2 are accepted; an empty GenArt fails
    // too.
    if (regeln.Genehmigungsart && fall.GenArt != QLatin1String("E1") && fall.GenArt != QLatin1String("E2"))
        throw abrFallError(fall, " GenArt nicht E1 oder E2");
    // The date of birth has eight digits (YYYYMMDD); 0 is an empty field.
    if (regeln.Feldregeln && (fall.Geb < 1 || FormatDatum(fall.Geb).size() != 8))
        throw Error(QStringLiteral("TSGBV Geburtsdatum fehlt oder ungültig ") + errPosFall(*invoice, fall.VONum));

    // Substitute procedure: without status and insurance number the insured
    // person is identified by the address, which must then be complete.
    const bool identified = ValidateValue(ValueKind::Text, false, fall.Status, 5)
        && ValidateValue(ValueKind::Text, false, fall.VersNum, 12);
    // A case counts as identified only when both the status and the insurance number are non-blank
    // and within length. Otherwise all three address parts must be given.
    if (!identified
        && (fall.Strasse.trimmed().isEmpty() || fall.Plz.trimmed().isEmpty() || fall.Ort.trimmed().isEmpty()))
        throw abrFallError(fall, " Ersatzverfahren. Adresse fehlt oder nicht vollständig.");
    // Every case must name the same insurer as the invoice it is added to.
    if (fall.IKPat != invoice->IKPat)
        throw abrFallError(fall, " Fall.PatIK <> Rechnung.IKKrankenkasse");

    checkCharset(*invoice, {{"VersNum", &fall.VersNum}, {"Status", &fall.Status}, {"VONum", &fall.VONum},
                            {"Nachname", &fall.Nachname}, {"Vorname", &fall.Vorname},
                            {"Strasse", &fall.Strasse}, {"Plz", &fall.Plz}, {"Ort", &fall.Ort},
                            {"Land", &fall.Land}, {"ArztN", &fall.ArztN}, {"BSN", &fall.BSN},
                            {"GenZeich", &fall.GenZeich}, {"GenArt", &fall.GenArt}});

    // The links RechID and Rechnung come from the invoice passed in, whose stored copy must
    // outlive the case.
    auto stored = std::make_unique<TAbrechFall>(fall);
    intern({&stored->Status, &stored->IKPat, &stored->IKLE, &stored->Strasse, &stored->Plz, &stored->Ort,
            &stored->Land, &stored->ArztN, &stored->BSN, &stored->ZuzaKennz, &stored->GenArt});
    stored->RechID = invoice->RechID;
    stored->Rechnung = invoice;
    Faelle.push_back(std::move(stored));
    return Faelle.back().get();
}

TLeistung* TSgbv::AddLeistung(const TLeistung& record, TAbrechFall* fall)
{
    const QString& vo = fall->VONum;
    const TVersionsregeln& regeln = Regeln();
    // A co-payment on a trip needs a case whose code allows it and a co-payment type from the
    // version's list; a zero amount skips both tests.
    if (record.ZuZaBetrag != 0 && !text::occursIn(fall->ZuzaKennz, QString::fromLatin1(regeln.ZuzahlungErlaubt)))
        throw Error(QStringLiteral("AddLeistung: Zuzahlungsbetrag<>0 trotz Zuzahlungskennzeichen befreit ua AbrFall=")
                    + vo);
    if (record.ZuZaBetrag != 0 && !text::occursIn(record.ZuZaArt, QString::fromLatin1(regeln.Zuzahlungsarten)))
        throw Error(QStringLiteral("AddLeistung: ZuZaArt ungültig. AbrFall=") + vo);
    // The pickup's postcode and place are given where known: a trip from
    // an emergency location may lack them.
    const bool abholort = !regeln.AbholortOptional;
    // Each row holds whether the field is required, the field itself, and the message whose %s
    // takes the case's prescription number.
    const std::tuple<bool, const QString*, const char*> required[] = {
        {abholort, &record.VonPlz, "AddLeistung: VO=%s Von-PLZ fehlt"},
        {abholort, &record.VonOrt, "AddLeistung: VO=%s Von-Ort fehlt"},
        {true, &record.VonStrasse, "AddLeistung: VO=%s Von-Strasse fehlt"},
        {true, &record.NachPlz, "AddLeistung: VO=%s Nach-PLZ fehlt"},
        {true, &record.NachOrt, "AddLeistung: VO=%s Nach-Ort fehlt"},
        {true, &record.NachStrasse, "AddLeistung: VO=%s Nach-Strasse fehlt"},
    };
    for (const auto& [pflicht, value, message] : required) {
        if (pflicht && value->trimmed().isEmpty())
            throw Error(text::format(QString::fromLatin1(message), {vo}));
    }
    // Kilometres are limited to four digits before the decimal mark only under the version's field
    // rules.
    if (regeln.Feldregeln && !hoechstensVierStellen(record.KM))
        throw Error(QStringLiteral("TSGBV Kilometer zu groß (höchstens 4 Stellen vor dem Komma) ")
                    + errPosLeistung(*fall, record.Datum) + QStringLiteral(" KM=") + QString::number(record.KM));
    checkCharset(*fall->Rechnung,
                 {{"ZuZaArt", &record.ZuZaArt}, {"VON_LAND", &record.VonLand}, {"NACH_LAND", &record.NachLand},
                  {"VON_PLZ", &record.VonPlz}, {"NACH_PLZ", &record.NachPlz}, {"VON_ORT", &record.VonOrt},
                  {"NACH_ORT", &record.NachOrt}, {"VON_STRASSE", &record.VonStrasse},
                  {"NACH_STRASSE", &record.NachStrasse}, {"ZEIT1", &record.Zeit1}, {"ZEIT2", &record.Zeit2},
                  {"IKLE", &record.IKLE}});

    auto stored = std::make_unique<TLeistung>(record);
    intern({&stored->ZuZaArt, &stored->VonLand, &stored->NachLand, &stored->VonPlz, &stored->NachPlz,
            &stored->VonOrt, &stored->NachOrt, &stored->VonStrasse, &stored->NachStrasse, &stored->Zeit1,
            &stored->Zeit2, &stored->IKLE});
    // The trip links to its case and to that case's invoice; the error positions and the checks
    // over the builder follow these links.
    stored->Fall = fall;
    stored->Rechnung = fall->Rechnung;
    Leistungen.push_back(std::move(stored));
    return Leistungen.back().get();
}

TLeistungPosition* TSgbv::AddPosition(const TLeistungPosition& record, TLeistung* trip)
{
    // Abrechnungscode must be one or two digits; Tarifkennzeichen must be non-blank and exactly
    // five characters once trimmed; PosNum must be non-blank and at most ten long.
    if (!ValidateValue(ValueKind::Ziffern, false, record.Abrechnungscode, 2))
        throw Error(QStringLiteral("Abrechnungscode ungültig."));
    if (!ValidateValue(ValueKind::Text, false, record.Tarifkennzeichen, 5))
        throw Error(QStringLiteral("TarifKennzeichen ungültig."));
    if (record.Tarifkennzeichen.trimmed().size() != 5)
        throw Error(QStringLiteral("TarifKennzeichen ungültig. (Länge)"));
    if (!ValidateValue(ValueKind::Text, false, record.PosNum, 10))
        throw Error(QStringLiteral("PosNummer ungültig."));
    if (Regeln().Feldregeln) {
        // The nationwide position numbers of patient transport have six digits.
        if (record.PosNum.size() != 6 || !text::isDigits(record.PosNum))
            throw Error(QStringLiteral("TSGBV Positionsnummer nicht 6 Ziffern ") + errPosLeistung(*trip->Fall, trip->Datum)
                        + QStringLiteral(" PosNum=") + record.PosNum);
        if (!hoechstensVierStellen(record.Menge))
            throw Error(QStringLiteral("TSGBV Menge zu groß (höchstens 4 Stellen vor dem Komma) ")
                        + errPosLeistung(*trip->Fall, trip->Datum) + QStringLiteral(" PosNum=") + record.PosNum
                        + QStringLiteral(" Menge=") + QString::number(record.Menge));
    }
    checkCharset(*trip->Rechnung, {{"Tarif", &record.Tarifkennzeichen}, {"PosNum", &record.PosNum},
                                   {"Text", &record.Text}});

    auto stored = std::make_unique<TLeistungPosition>(record);
    intern({&stored->Abrechnungscode, &stored->Tarifkennzeichen, &stored->PosNum, &stored->Text});
    // The position copies the trip's LeistID as it is when the position is added.
    stored->LeistID = trip->LeistID;
    stored->Leistung = trip;
    Positionen.push_back(std::move(stored));
    return Positionen.back().get();
}

void TSgbv::CalcSums()
{
    // Every sum and list is reset first, so CalcSums can run any number of times without counting
    // anything twice.
    for (auto& trip : Leistungen)
        trip->SummePositionen = 0;
    for (auto& fall : Faelle)
        fall->SummeNetto = fall->SummeBrutto = fall->SummeZuZa = 0;
    for (auto& invoice : Rechnungen)
        invoice->SummeNetto = invoice->SummeBrutto = invoice->SummeZuZa = 0;
    KostentraegerListe.clear();
    KassenListe.clear();
    EinzelReNrZuIK.clear();
    IKZuEinzelReNr.clear();

    // Sums flow upward: positions to trips, trips to cases, cases to invoices. Example: positions
    // of 3000 and 2000 give a trip of 5000. With a trip co-payment of 1000 and a case lump sum of
    // 500, the case has gross 5000 and co-payment 1500, and the invoice has gross 5000, co-payment
    // 1500 and net 3500.
    for (const auto& position : Positionen)
        position->Leistung->SummePositionen += position->Betrag;
    for (const auto& trip : Leistungen) {
        TAbrechFall* fall = trip->Fall;
        fall->SummeBrutto += trip->SummePositionen;
        fall->SummeZuZa += trip->ZuZaBetrag;
        fall->SummeNetto = fall->SummeBrutto - fall->SummeZuZa;
    }
    for (const auto& fall : Faelle) {
        // The lump-sum co-payment is added once per case, after all its trips.
        fall->SummeZuZa += fall->BetragZuZaPausch;
        TRechnung* invoice = fall->Rechnung;
        invoice->SummeBrutto += fall->SummeBrutto;
        invoice->SummeZuZa += fall->SummeZuZa;
        invoice->SummeNetto = invoice->SummeBrutto - invoice->SummeZuZa;
        addDistinct(KassenListe, fall->IKPat);
    }
    for (const auto& invoice : Rechnungen)
        addDistinct(KostentraegerListe, invoice->IKKT);
    // Both lists are sorted only at the end; until then addDistinct keeps them in first-seen
    // order.
    KostentraegerListe.sort();
    KassenListe.sort();
}

void TSgbv::CheckData()
{
    // The contact is checked before the sums, so an invalid sender e-mail is refused before any
    // invoice is looked at.
    checkKontakt();
    CalcSums();

    // Stable sorts: invoices by cost-bearer IK, then by single-invoice number compared numerically
    // through comparePadded; cases by insurer IK, then by prescription number. Records with equal
    // keys keep their read order.
    std::stable_sort(Rechnungen.begin(), Rechnungen.end(), [](const auto& a, const auto& b) {
        if (const int c = QString::compare(a->IKKT, b->IKKT, Qt::CaseSensitive))
            return c < 0;
        return comparePadded(a->EinzelRechNr, b->EinzelRechNr) < 0;
    });
    std::stable_sort(Faelle.begin(), Faelle.end(), [](const auto& a, const auto& b) {
        if (const int c = QString::compare(a->IKPat, b->IKPat, Qt::CaseSensitive))
            return c < 0;
        return comparePadded(a->VONum, b->VONum) < 0;
    });

    // Starting from position 0 in every list, every record is checked.
    checkRecords(0, 0, 0);
}

void TSgbv::checkAdded(size_t firstInvoice, size_t firstCase, size_t firstTrip, size_t firstPosition)
{
    // This mirrors CalcSums over the appended ranges only; sums and lists of the earlier records
    // are left as they are.
    for (size_t i = firstTrip; i < Leistungen.size(); ++i)
        Leistungen[i]->SummePositionen = 0;
    for (size_t i = firstCase; i < Faelle.size(); ++i)
        Faelle[i]->SummeNetto = Faelle[i]->SummeBrutto = Faelle[i]->SummeZuZa = 0;
    for (size_t i = firstInvoice; i < Rechnungen.size(); ++i)
        Rechnungen[i]->SummeNetto = Rechnungen[i]->SummeBrutto = Rechnungen[i]->SummeZuZa = 0;
    for (size_t i = firstPosition; i < Positionen.size(); ++i)
        Positionen[i]->Leistung->SummePositionen += Positionen[i]->Betrag;
    for (size_t i = firstTrip; i < Leistungen.size(); ++i) {
        TAbrechFall* fall = Leistungen[i]->Fall;
        fall->SummeBrutto += Leistungen[i]->SummePositionen;
        fall->SummeZuZa += Leistungen[i]->ZuZaBetrag;
        fall->SummeNetto = fall->SummeBrutto - fall->SummeZuZa;
    }
    for (size_t i = firstCase; i < Faelle.size(); ++i) {
        TAbrechFall* fall = Faelle[i].get();
        fall->SummeZuZa += fall->BetragZuZaPausch;
        TRechnung* invoice = fall->Rechnung;
        invoice->SummeBrutto += fall->SummeBrutto;
        invoice->SummeZuZa += fall->SummeZuZa;
        invoice->SummeNetto = invoice->SummeBrutto - invoice->SummeZuZa;
        // A new IK is appended and the list is sorted again, so it stays sorted just as CalcSums
        // leaves it.
        if (!KassenListe.contains(fall->IKPat)) {
            KassenListe.append(fall->IKPat);
            KassenListe.sort();
        }
    }
    for (size_t i = firstInvoice; i < Rechnungen.size(); ++i) {
        if (!KostentraegerListe.contains(Rechnungen[i]->IKKT)) {
            KostentraegerListe.append(Rechnungen[i]->IKKT);
            KostentraegerListe.sort();
        }
    }
    checkRecords(firstInvoice, firstCase, firstTrip);
}

void TSgbv::checkRecords(size_t firstInvoice, size_t firstCase, size_t firstTrip)
{
    // The trip checks need no directory, so they run before the directory is required.
    for (size_t i = firstTrip; i < Leistungen.size(); ++i) {
        const TLeistung& trip = *Leistungen[i];
        // BruttoSum is the trip's given gross and must equal the sum of its positions.
        if (trip.BruttoSum != trip.SummePositionen)
            throw Error(QStringLiteral("Summenprüfung Leistungen ") + ErrPosLeistung(trip)
                        + text::format(QStringLiteral("b1=%d b2=%d"), {trip.BruttoSum, trip.SummePositionen}));
        // The patient never pays more than the trip costs.
        if (trip.ZuZaBetrag > trip.BruttoSum)
            throw Error(QStringLiteral("Zuzahlung höher als der Preis der Leistung ") + ErrPosLeistung(trip)
                        + text::format(QStringLiteral(" Zuzahlung=%d Preis=%d"), {trip.ZuZaBetrag, trip.BruttoSum}));
    }

    // Every remaining check consults the cost-bearer directory, so a builder without one fails
    // here.
    if (!m_kt)
        throw Error(QStringLiteral("TSGBV CheckData: Kostenträgerverzeichnis fehlt."));
    for (size_t i = firstCase; i < Faelle.size(); ++i) {
        const TAbrechFall& fall = *Faelle[i];
        // The given case gross must equal the computed sum, and the given co-payment total must
        // equal the computed one, lump sum included.
        if (fall.SummeBrutto != fall.BetragBrutto)
            throw Error(QStringLiteral("Summenprüfung Fälle Rechnungsbetrag"));
        if (fall.BetragZuZaSum != fall.SummeZuZa)
            throw Error(QStringLiteral("Summenprüfung Fälle Zuzabetrag"));
        m_kt->ValidateIK(fall.IKPat, QStringLiteral("IKPatient"));
        if (fall.IKPat != fall.Rechnung->IKPat)
            throw Error(QStringLiteral("Fall: PatientenIK nicht wie in Rechnung."));
    }

    // The trips of each invoice in list order, gathered once.
    QHash<const TRechnung*, std::vector<const TLeistung*>> tripsOf;
    // Only trips from firstTrip on are gathered. An invoice with none gets an empty list from
    // value(), which prepareLEList refuses.
    for (size_t i = firstTrip; i < Leistungen.size(); ++i)
        tripsOf[Leistungen[i]->Rechnung].push_back(Leistungen[i].get());

    for (size_t i = firstInvoice; i < Rechnungen.size(); ++i) {
        const TRechnung& invoice = *Rechnungen[i];
        // Net, gross and co-payment of each invoice must equal the sums computed from its cases.
        if (invoice.SummeNetto != invoice.BetragNetto)
            throw Error(text::format(QStringLiteral("Summenprüfung Rechnung Netto: %d <> %d"),
                                     {invoice.SummeNetto, invoice.BetragNetto}));
        if (invoice.SummeBrutto != invoice.BetragBrutto)
            throw Error(text::format(QStringLiteral("Summenprüfung Rechnung Brutto: %d <> %d"),
                                     {invoice.SummeBrutto, invoice.BetragBrutto}));
        if (invoice.SummeZuZa != invoice.BetragZuZa)
            throw Error(QStringLiteral("Summenprüfung Rechnung ZuZa"));
        m_kt->ValidateIK(invoice.IKKT, QStringLiteral("IKKostenträger "));
        m_kt->ValidateIK(invoice.IKPat, QStringLiteral("IKKrankenkasse"));
        // Recipients and single-invoice numbers are checked per invoice, so after the loop
        // EinzelReNrZuIK and IKZuEinzelReNr hold the maps of the last invoice checked.
        ConfirmRecipients(invoice);
        prepareLEList(&invoice, tripsOf.value(&invoice));
    }

    // For a billing centre every checked invoice must be a collective invoice marked "J".
    if (Zentrum) {
        for (size_t i = firstInvoice; i < Rechnungen.size(); ++i) {
            if (Rechnungen[i]->SammelKz != QLatin1String("J"))
                throw Error(QStringLiteral("CheckData: Rechnung ist keine Sammelrechnung.") + Rechnungen[i]->SaRechNr);
        }
    }
}

void TSgbv::checkKontakt() const
{
    // Without NamKontakt in the version's rules the contact is not checked at all; an empty e-mail
    // always passes.
    if (!Regeln().NamKontakt)
        return;
    if (!Kontakt.Email.isEmpty() && !IstKontaktEmail(Kontakt.Email))
        throw Error(QStringLiteral("TSGBV E-Mail-Adresse des Absenders ungültig (nur Buchstaben ohne Umlaute, "
                                   "Ziffern, . - _ und ein @): ")
                    + Kontakt.Email);
}

void TSgbv::PrepareLEListForRechnung(const TRechnung* invoice)
{
    // The invoice's trips are collected in list order, just as checkRecords gathers them through
    // tripsOf.
    std::vector<const TLeistung*> trips;
    for (const auto& trip : Leistungen) {
        if (trip->Rechnung == invoice)
            trips.push_back(trip.get());
    }
    prepareLEList(invoice, trips);
}

void TSgbv::prepareLEList(const TRechnung*, const std::vector<const TLeistung*>& trips)
{
    // The maps are cleared first, so they never hold more than one invoice.
    EinzelReNrZuIK.clear();
    IKZuEinzelReNr.clear();
    for (const TLeistung* trip : trips) {
        // %4.4d pads to four digits, so 12 becomes "0012" and the string keys of the QMap sort in
        // number order.
        const QString n = text::format(QStringLiteral("%4.4d"), {trip->EinzelReNr});
        const QString& ik = trip->IKLE;
        // A number and IK both seen for the first time are entered in both maps; a repeat must map
        // to the same partner in both directions. Example: trips (1, A), (2, B), (2, B) pass,
        // while a further (2, A) fails the first test, since 0002 maps to B.
        if (!EinzelReNrZuIK.contains(n) && !IKZuEinzelReNr.contains(ik)) {
            EinzelReNrZuIK.insert(n, ik);
            IKZuEinzelReNr.insert(ik, n);
            continue;
        }
        if (EinzelReNrZuIK.value(n) != ik)
            throw Error(QStringLiteral("PrepareLEListForRechnung: EinzelReNr und IKLE nicht konsistent(1)"));
        if (IKZuEinzelReNr.value(ik) != n)
            throw Error(QStringLiteral("PrepareLEListForRechnung: EinzelReNr und IKLE nicht konsistent(2) "));
    }
    // Both maps keep their keys sorted.
    if (EinzelReNrZuIK.isEmpty())
        throw Error(QStringLiteral("PrepareLEListForREchnung: Rechnung ohne Leistungen"));
    // The keys are distinct and start at 0001, so a last key equal to the count proves the run 1,
    // 2, ..., n. Keys 0001 and 0003 give a last key of 3 against a size of 2 and are refused.
    if (EinzelReNrZuIK.firstKey() != QLatin1String("0001"))
        throw Error(QStringLiteral("PrepareLEListForREchnung: Erste EinzelReNr ist nicht 1"));
    if (EinzelReNrZuIK.lastKey().toInt() != EinzelReNrZuIK.size())
        throw Error(QStringLiteral("PrepareLEListForREchnung: Einzelrechnungsnummern nicht fortlaufend."));
}

// The recipients are confirmed with the provider's own state and district,
// the same that found this builder's recipients: with an empty state the
// first state's row of a cost bearer that routes by state would win, and a
// good invoice of a provider in another state would be refused.
void TSgbv::ConfirmRecipients(const TRechnung& invoice)
{
    // Both lookups use the current time, and the cost bearer's routing must give exactly the
    // recipients this builder was set up with.
    const DateTimeValue now = dates::now();
    const QString found = m_kt->GetDatenIKLog(invoice.IKKT, Land, Bezirk, now);
    if (found != DatenIKLog)
        throw Error(QStringLiteral("TSGBV Rechnung: Daten-Empfaenger kann nicht bestätigt werden. Angegeben=")
                    + DatenIKLog + QStringLiteral(" gefunden=") + found);
    if (m_kt->GetDatenIKPhys(invoice.IKKT, Land, Bezirk, now) != DatenIKPhys)
        throw Error(QStringLiteral("TSGBV Rechnung: abweichende phys. Datenempfänger"));
    // Last, the directory checks that the insurer refers to the cost bearer.
    m_kt->ValidateVerweis(invoice.IKPat, invoice.IKKT);
}

} // namespace norvex
