// The billing messages of the builder: the interchange of SLGA and SLLA
// messages, their body segments and the sums per status group.

#include "sgb/Sgbv.h"

#include "core/Error.h"
#include "core/Text.h"
#include "sgb/Versionsregeln.h"

#include <QHash>

namespace norvex {

namespace {

// Builds the SLGA and SLLA messages of all invoices into one interchange and works out the sums
// per status group that they carry. CreateSGBV drives everything. It writes UNB, then for each
// invoice either one SLGA and one SLLA message, or a collective SLGA followed by such a pair for
// each single invoice, and it ends with UNZ. On any error it puts the segments, counters, sender
// names, trip numbers and invoice fields back. The body segments read Rechnungen, Faelle,
// Leistungen and Positionen, which point to each other. GES and BES fill the shared lists
// StatistikNetto, StatistikBrutto and StatistikZuZa through AddStatistik.
const QString kAlle = QStringLiteral("00"); // key of the sums over all trips

// Linear search: an existing key gets the amount added and a new key is appended, so keys keep the
// order of first use. AddStatistik feeds all three lists the same keys in the same order, which
// lets CreateGES read them by one shared index.
void addUnder(QList<std::pair<QString, qint64>>& list, const QString& key, qint64 amount)
{
    for (auto& entry : list) {
        if (entry.first == key) {
            entry.second += amount;
            return;
        }
    }
    list.append({key, amount});
}

qint64 valueOf(const QList<std::pair<QString, qint64>>& list, const QString& key)
{
    for (const auto& entry : list) {
        if (entry.first == key)
            return entry.second;
    }
    return 0;
}

} // namespace

void TSgbv::CreateSGBV()
{
    if (Rechnungsart != 1 && Rechnungsart != 3)
        throw Error(text::format(QStringLiteral("CreateSGBV: Rechnungsart %d ungültig."), {Rechnungsart}));

    // What this call changes besides the derived sums; put back on an error
    // so that no half-written interchange and no switched record remains.
    const QStringList segmente = Segmente;
    const int nachrichten = NachrichtenZaehler;
    const int segmentZaehler = SegmentZaehler;
    const QString namen[] = {AbsenderName1, AbsenderName2, AbsenderName3, AbsenderName4};
    // CreateSLLA renumbers LeistID, so the old numbers are kept for the error path.
    std::vector<qint32> leistIds;
    leistIds.reserve(Leistungen.size());
    for (const auto& trip : Leistungen)
        leistIds.push_back(trip->LeistID);
    std::vector<std::pair<QString, QString>> rechnungsNummern; // IKLE, EinzelRechNr of each invoice
    rechnungsNummern.reserve(Rechnungen.size());
    for (const auto& invoice : Rechnungen)
        rechnungsNummern.push_back({invoice->IKLE, invoice->EinzelRechNr});
    auto restoreInvoices = [&] {
        for (size_t i = 0; i < Rechnungen.size(); ++i) {
            Rechnungen[i]->IKLE = rechnungsNummern[i].first;
            Rechnungen[i]->EinzelRechNr = rechnungsNummern[i].second;
        }
    };

    // All four names are copied only while AbsenderName1 is empty, so the first invoice with a
    // non-empty Name1 decides, unless names were already set before this call.
    auto takeSenderNames = [this](const TRechnung& invoice) {
        if (AbsenderName1.isEmpty()) {
            AbsenderName1 = invoice.Name1;
            AbsenderName2 = invoice.Name2;
            AbsenderName3 = invoice.Name3;
            AbsenderName4 = invoice.Name4;
        }
    };

    try {
        // The interchange is built from scratch, so a second call replaces the segments of an
        // earlier one.
        Segmente.clear();
        NachrichtenZaehler = 0;
        SegmentZaehler = 0;
        CalcSums();
        CreateUNB();
        for (const auto& entry : Rechnungen) {
            TRechnung& invoice = *entry;
            // For an individual sender the names are taken before the messages; for a centre they
            // are taken only after the collective message.
            if (Rechnungsart == 1) {
                takeSenderNames(invoice);
                CreateUNH(false);
                // An individual invoice uses "0" as its single number and its own IKLE for both
                // messages.
                CreateSLGA(invoice, QStringLiteral("0"), invoice.IKLE);
                CreateUNT();
                CreateUNH(true);
                CreateSLLA(invoice, invoice.IKLE, QStringLiteral("0"));
                CreateUNT();
                continue;
            }
            CreateUNH(false);
            CreateSLGASR(invoice);
            CreateUNT();
            takeSenderNames(invoice);
            // EinzelReNrZuIK is read below with single invoice numbers as keys and the provider IK
            // of each as value.
            PrepareLEListForRechnung(&invoice);
            // A copy: the messages must not depend on the map staying as it is.
            const QMap<QString, QString> einzelRechnungen = EinzelReNrZuIK;
            // QMap walks its keys in string order, so single number "10" comes before "2".
            for (auto it = einzelRechnungen.cbegin(); it != einzelRechnungen.cend(); ++it) {
                // IKLE and EinzelRechNr name the single invoice while its
                // messages are written; both are put back afterwards.
                invoice.IKLE = it.value();
                // The key goes through toInt, so "007" is written as "7" and a non-numeric key as
                // "0".
                invoice.EinzelRechNr = QString::number(it.key().toInt());
                CreateUNH(false);
                CreateSLGA(invoice, invoice.EinzelRechNr, invoice.IKLE);
                CreateUNT();
                CreateUNH(true);
                CreateSLLA(invoice, invoice.IKLE, invoice.EinzelRechNr);
                CreateUNT();
            }
        }
        CreateUNZ();
    } catch (...) {
        Segmente = segmente;
        NachrichtenZaehler = nachrichten;
        SegmentZaehler = segmentZaehler;
        AbsenderName1 = namen[0];
        AbsenderName2 = namen[1];
        AbsenderName3 = namen[2];
        AbsenderName4 = namen[3];
        for (size_t i = 0; i < Leistungen.size(); ++i)
            Leistungen[i]->LeistID = leistIds[i];
        restoreInvoices();
        ClearElements();
        throw;
    }
    // On success the invoice fields are put back too, but the trip numbers set by CreateSLLA stay.
    restoreInvoices();
}

void TSgbv::CreateSLGA(const TRechnung& invoice, const QString& einzelNr, const QString& ikle)
{
    CreateFKT(invoice, TNachrichtenTyp::SLGA, false);
    CreateREC(invoice, einzelNr);
    CreateGES(invoice, ikle);
    CreateNAM(invoice);
}

void TSgbv::CreateSLGASR(const TRechnung& invoice)
{
    // A collective message needs SammelKz "J"; its GES covers the trips of all providers of the
    // invoice.
    if (invoice.SammelKz != QLatin1String("J"))
        throw Error(QStringLiteral("CreateSLGASR: Rechnung ist keine Sammelrechnung"));
    CreateFKT(invoice, TNachrichtenTyp::SLGA, true);
    CreateREC(invoice, QStringLiteral("0"));
    CreateGES(invoice, std::nullopt);
    CreateNAM(invoice);
}

void TSgbv::CreateSLLA(const TRechnung& invoice, const QString& ikle, const QString& einzelNr)
{
    CreateFKT(invoice, TNachrichtenTyp::SLLA, false);
    CreateREC(invoice, einzelNr);

    // The provider's trips per case and the positions per trip, each in list order.
    QHash<const TAbrechFall*, QList<TLeistung*>> tripsOfCase;
    for (const auto& trip : Leistungen) {
        if (trip->Rechnung == &invoice && trip->IKLE == ikle)
            tripsOfCase[trip->Fall].append(trip.get());
    }
    QHash<const TLeistung*, QList<const TLeistungPosition*>> positionsOfTrip;
    for (const auto& position : Positionen) {
        if (position->Leistung->Rechnung == &invoice && position->Leistung->IKLE == ikle)
            positionsOfTrip[position->Leistung].append(position.get());
    }

    for (const auto& fall : Faelle) {
        if (fall->Rechnung != &invoice)
            continue;
        const auto trips = tripsOfCase.constFind(fall.get());
        if (trips == tripsOfCase.cend())
            continue; // all its trips belong to another provider
        CreateINV(*fall);
        CreateNAD(*fall);
        qint32 laufNr = 0;
        for (TLeistung* trip : *trips) {
            // Trip numbers restart at 1 for each case and are written in KTL.02 and ZUK.02.
            trip->LeistID = ++laufNr;
            CreateKTL(*trip);
            // A trip without positions yields an empty list, so KTL is followed directly by ZUK,
            // if the trip has a copayment.
            for (const TLeistungPosition* position : positionsOfTrip.value(trip)) {
                CreateEKT(*trip, *position);
                CreateTXT(*position);
            }
            CreateZUK(*trip);
        }
        CreateZKT(*fall);
        CreateSKZ(*fall);
        // The BES sums cover only this case's trips of this provider.
        CreateBES(*fall, ikle);
    }
}

void TSgbv::CreateFKT(const TRechnung& invoice, TNachrichtenTyp kind, bool collective)
{
    // The defaults fit a single SLGA or SLLA: no collective mark and the invoice's IKLE as sender,
    // which inside a centre's loop is the single invoice's provider.
    QString sammelKz;
    QString absender = invoice.IKLE;
    QString abrechnungsstelle;
    switch (kind) {
    case TNachrichtenTyp::SLGA:
        // A collective message carries SammelKz and the builder's own IK as sender.
        if (collective) {
            sammelKz = invoice.SammelKz;
            absender = IKAbsender;
        }
        // The own IK goes into FKT.07 when the invoice has a sender IK or when the version always
        // asks for it.
        if (!invoice.IKAbsender.isEmpty() || Regeln().FktAbsenderImmer)
            abrechnungsstelle = IKAbsender;
        break;
    case TNachrichtenTyp::SLLA:
        // In SLLA only a centre names itself in FKT.07.
        if (Zentrum)
            abrechnungsstelle = IKAbsender;
        break;
    default:
        throw Error(text::format(QStringLiteral("CreateFKT: Nachrichtentyp %d unbekannt."), {int(kind)}));
    }

    ClearElements();
    AddElement(QStringLiteral("FKT.01"), QStringLiteral("FKT"), 3);
    AddElement(QStringLiteral("FKT.02"), QStringLiteral("01"), 2);
    AddElement(QStringLiteral("FKT.03"), Escape(sammelKz), 1);
    AddElement(QStringLiteral("FKT.04"), Escape(absender), 9);
    AddElement(QStringLiteral("FKT.05"), Escape(invoice.IKKT), 9);
    AddElement(QStringLiteral("FKT.06"), Escape(invoice.IKPat), 9);
    // An empty FKT.07 is left out rather than added empty, so the segment then ends after FKT.06.
    if (!abrechnungsstelle.isEmpty())
        AddElement(QStringLiteral("FKT.07"), Escape(abrechnungsstelle), 9);
    AddSegment(BuildSegment());
}

void TSgbv::CreateREC(const TRechnung& invoice, const QString& suffix)
{
    ClearElements();
    AddElement(QStringLiteral("REC.01"), QStringLiteral("REC"), 3);
    // The invoice number and the suffix form one composite, e.g. the collective number with "0";
    // the limit counts both parts and the group separator.
    AddElement(QStringLiteral("REC.02"), Escape(invoice.SaRechNr) + GruppenTrenner + Escape(suffix), 21);
    AddElement(QStringLiteral("REC.03"), FormatDatum(invoice.RechDatum), 8);
    AddElement(QStringLiteral("REC.04"), QString::number(Rechnungsart), 1);
    AddSegment(BuildSegment());
}

void TSgbv::CreateGES(const TRechnung& invoice, const std::optional<QString>& ikle)
{
    // The statistic lists are shared with CreateBES and are rebuilt on each call.
    ClearStatistik();
    for (const auto& trip : Leistungen) {
        // With nullopt every trip of the invoice counts; with a value, only the trips of that
        // provider.
        if (trip->Rechnung != &invoice || (ikle && trip->IKLE != *ikle))
            continue;
        // Net is gross minus copayment, computed in 64 bits: 5000 gross and 1000 copayment give
        // 4000 net.
        AddStatistik(trip->Fall->Status, qint64(trip->BruttoSum) - trip->ZuZaBetrag, trip->BruttoSum,
                     trip->ZuZaBetrag);
    }
    // One GES per key: "00" first, then each status group in order of first use; an invoice
    // without matching trips gets no GES.
    for (int i = 0; i < StatistikNetto.size(); ++i) {
        ClearElements();
        AddElement(QStringLiteral("GES.01"), QStringLiteral("GES"), 3);
        AddElement(QStringLiteral("GES.02"), StatistikNetto[i].first, 2);
        const auto wo = [&invoice] { return ErrPosRechnung(invoice); };
        addBetrag("GES.03", StatistikNetto[i].second, wo);
        addBetrag("GES.04", StatistikBrutto[i].second, wo);
        addBetrag("GES.05", StatistikZuZa[i].second, wo);
        AddSegment(BuildSegment());
    }
}

void TSgbv::CreateNAM(const TRechnung& invoice)
{
    // From version 21 on, the name is followed by whom to ask: contact
    // person, telephone and e-mail address; before, by the address lines.
    const bool kontakt = Regeln().NamKontakt;
    ClearElements();
    AddElement(QStringLiteral("NAM.01"), QStringLiteral("NAM"), 3);
    AddElement(QStringLiteral("NAM.02"), Escape(invoice.Name1), 30);
    AddElement(QStringLiteral("NAM.03"), Escape(kontakt ? Kontakt.Ansprechpartner : invoice.Name2), 30);
    AddElement(QStringLiteral("NAM.04"), Escape(kontakt ? Kontakt.Telefon : invoice.Name3), 30);
    AddElement(QStringLiteral("NAM.05"), Escape(kontakt ? Kontakt.Email : invoice.Name4), kontakt ? 70 : 30);
    AddSegment(BuildSegment());
}

void TSgbv::CreateINV(const TAbrechFall& fall)
{
    ClearElements();
    AddElement(QStringLiteral("INV.01"), QStringLiteral("INV"), 3);
    AddElement(QStringLiteral("INV.02"), Escape(fall.VersNum), 12);
    AddElement(QStringLiteral("INV.03"), Escape(fall.Status), 5);
    AddElement(QStringLiteral("INV.04"), QString(), 1);
    AddElement(QStringLiteral("INV.05"), Escape(fall.VONum), 10);
    AddSegment(BuildSegment());
}

void TSgbv::CreateNAD(const TAbrechFall& fall)
{
    ClearElements();
    AddElement(QStringLiteral("NAD.01"), QStringLiteral("NAD"), 3);
    AddElement(QStringLiteral("NAD.02"), Escape(fall.Nachname), 47);
    AddElement(QStringLiteral("NAD.03"), Escape(fall.Vorname), 30);
    AddElement(QStringLiteral("NAD.04"), FormatDatum(fall.Geb), 8);
    AddElement(QStringLiteral("NAD.05"), Escape(fall.Strasse), 30);
    AddElement(QStringLiteral("NAD.06"), Escape(fall.Plz), 7);
    AddElement(QStringLiteral("NAD.07"), Escape(fall.Ort), 25);
    AddElement(QStringLiteral("NAD.08"), Escape(fall.Land), 3);
    AddSegment(BuildSegment());
}

void TSgbv::CreateKTL(const TLeistung& trip)
{
    ClearElements();
    AddElement(QStringLiteral("KTL.01"), QStringLiteral("KTL"), 3);
    AddElement(QStringLiteral("KTL.02"), QString::number(trip.LeistID), Regeln().LaufNrLaenge);
    AddElement(QStringLiteral("KTL.03"), Escape(trip.VonStrasse), 30);
    AddElement(QStringLiteral("KTL.04"), Escape(trip.VonPlz), 7);
    AddElement(QStringLiteral("KTL.05"), Escape(trip.VonLand), 3);
    AddElement(QStringLiteral("KTL.06"), Escape(trip.VonOrt), 25);
    AddElement(QStringLiteral("KTL.07"), Escape(trip.NachStrasse), 30);
    AddElement(QStringLiteral("KTL.08"), Escape(trip.NachPlz), 7);
    AddElement(QStringLiteral("KTL.09"), Escape(trip.NachLand), 3);
    AddElement(QStringLiteral("KTL.10"), Escape(trip.NachOrt), 25);
    AddSegment(BuildSegment());
}

void TSgbv::CreateEKT(const TLeistung& trip, const TLeistungPosition& position)
{
    ClearElements();
    AddElement(QStringLiteral("EKT.01"), QStringLiteral("EKT"), 3);
    AddElement(QStringLiteral("EKT.02"),
               Escape(position.Abrechnungscode) + GruppenTrenner + Escape(position.Tarifkennzeichen), 8);
    AddElement(QStringLiteral("EKT.03"), Escape(position.PosNum), 10);
    // Quantities are written like amounts: 1.5 gives 1, the decimal mark and 50.
    AddElement(QStringLiteral("EKT.04"), FormatZahl(position.Menge), 8);
    addBetrag("EKT.05", position.EPreis, [&trip] { return ErrPosLeistung(trip); });
    AddElement(QStringLiteral("EKT.06"), FormatDatum(position.Datum), 8);
    AddElement(QStringLiteral("EKT.07"), FormatZahl(trip.KM), 14);
    AddElement(QStringLiteral("EKT.08"), Escape(trip.Zeit1), 4);
    AddElement(QStringLiteral("EKT.09"), Escape(trip.Zeit2), 4);
    // A duration says how long between the times; without them it is left out where the version wants.
    const bool ohneZeit = trip.Zeit1.trimmed().isEmpty() && trip.Zeit2.trimmed().isEmpty();
    // Without the rule the duration is always written, 0 included. With it, the duration needs a
    // non-blank time and a non-zero value, so Zeit1 "0800" with Dauer 0 gives an empty EKT.10.
    const bool dauer = !Regeln().DauerNurMitZeit || (!ohneZeit && trip.Dauer != 0);
    AddElement(QStringLiteral("EKT.10"), dauer ? QString::number(trip.Dauer) : QString(), 4);
    AddSegment(BuildSegment());
}

void TSgbv::CreateTXT(const TLeistungPosition& position)
{
    // Only an empty text is skipped; a text of spaces is written.
    if (position.Text.isEmpty())
        return;
    ClearElements();
    AddElement(QStringLiteral("TXT.01"), QStringLiteral("TXT"), 3);
    AddElement(QStringLiteral("TXT.02"), Escape(position.Text), 70);
    AddSegment(BuildSegment());
}

void TSgbv::CreateZUK(const TLeistung& trip)
{
    if (trip.ZuZaBetrag == 0)
        return;
    ClearElements();
    AddElement(QStringLiteral("ZUK.01"), QStringLiteral("ZUK"), 3);
    AddElement(QStringLiteral("ZUK.02"), QString::number(trip.LeistID), Regeln().LaufNrLaenge);
    const auto wo = [&trip] { return ErrPosLeistung(trip); };
    // ZUK.03 carries the trip's SummePositionen and ZUK.05 the copayment.
    addBetrag("ZUK.03", trip.SummePositionen, wo);
    AddElement(QStringLiteral("ZUK.04"), Escape(trip.ZuZaArt), 2);
    addBetrag("ZUK.05", trip.ZuZaBetrag, wo);
    AddSegment(BuildSegment());
}

void TSgbv::CreateZKT(const TAbrechFall& fall)
{
    ClearElements();
    AddElement(QStringLiteral("ZKT.01"), QStringLiteral("ZKT"), 3);
    // A blank BSN gives the fixed value in its place.
    AddElement(QStringLiteral("ZKT.02"),
               fall.BSN.trimmed().isEmpty() ? QStringLiteral("999999999") : Escape(fall.BSN), 9);
    AddElement(QStringLiteral("ZKT.03"), Escape(fall.ArztN.trimmed()), 9);
    AddElement(QStringLiteral("ZKT.04"), Escape(fall.ZuzaKennz), 1);
    AddElement(QStringLiteral("ZKT.05"), FormatDatum(fall.VODatum), 8);
    AddElement(QStringLiteral("ZKT.06"), Escape(fall.Unfall), 1);
    AddElement(QStringLiteral("ZKT.07"), Escape(fall.BVG), 1);
    AddSegment(BuildSegment());
}

void TSgbv::CreateSKZ(const TAbrechFall& fall)
{
    // Day 0 of the date scale (30.12.1899) counts as no approval date.
    if (fall.GenZeich.isEmpty() || !fall.GenDatum || *fall.GenDatum <= 0)
        return;
    ClearElements();
    AddElement(QStringLiteral("SKZ.01"), QStringLiteral("SKZ"), 3);
    AddElement(QStringLiteral("SKZ.02"), Escape(fall.GenZeich), 20);
    AddElement(QStringLiteral("SKZ.03"), FormatDatum(fall.GenDatum), 8);
    // SKZ.04 is added only where the version has the approval type.
    if (Regeln().Genehmigungsart)
        AddElement(QStringLiteral("SKZ.04"), Escape(fall.GenArt), 2);
    AddSegment(BuildSegment());
}

void TSgbv::CreateBES(const TAbrechFall& fall, const QString& ikle)
{
    ClearStatistik();
    for (const auto& trip : Leistungen) {
        if (trip->Fall != &fall || trip->IKLE != ikle)
            continue;
        // Only the "00" sums are read below, so the status group does not change BES.
        AddStatistik(fall.Status, qint64(trip->BruttoSum) - trip->ZuZaBetrag, trip->BruttoSum, trip->ZuZaBetrag);
    }
    ClearElements();
    AddElement(QStringLiteral("BES.01"), QStringLiteral("BES"), 3);
    const auto wo = [&fall] { return ErrPosFall(fall); };
    addBetrag("BES.02", valueOf(StatistikBrutto, kAlle), wo);
    addBetrag("BES.03", valueOf(StatistikZuZa, kAlle), wo);
    AddSegment(BuildSegment());
}

void TSgbv::addBetrag(const char* name, qint64 cents, const std::function<QString()>& wo)
{
    // Amounts have at most ten digits before the decimal mark ("..10,2").
    constexpr qint64 kGrenze = 1000000000000; // 10^10 euros in cents
    const QString element = QString::fromLatin1(name);
    // The check applies only under Feldregeln, and both bounds are exclusive: 999999999999 cents
    // passes, 1000000000000 is refused. Without the rule, only AddElement's limit of 14 characters
    // on the formatted amount applies.
    if (Regeln().Feldregeln && (cents >= kGrenze || cents <= -kGrenze))
        throw Error(QStringLiteral("TSGBV Betrag zu groß (höchstens 10 Stellen vor dem Komma) ") + wo()
                    + QStringLiteral(" Name=") + element + QStringLiteral(" Value=") + FormatBetrag(cents));
    AddElement(element, FormatBetrag(cents), 14);
}

QString TSgbv::StatusGruppe(const QString& status) const
{
    if (status.trimmed().isEmpty())
        return QStringLiteral("99");
    // The newer grouping by first character applies when the version says so or when the version
    // date is on or after the cut-off day in the code: "1..." gives 11, "3..." 31, "5..." 51.
    if (Regeln().StatusOhneStichtag || dates::dayOf(VersionDatum) >= dates::fromDate(QDate(2014, 10, 1))) {
        switch (status.at(0).unicode()) {
        case '1':
            return QStringLiteral("11");
        case '3':
            return QStringLiteral("31");
        case '5':
            return QStringLiteral("51");
        default:
            return QStringLiteral("99");
        }
    }
    // The older grouping reads the fifth character, so a status shorter than five characters gives
    // 99.
    if (status.size() < 5)
        return QStringLiteral("99");
    const QChar c5 = status.at(4);
    if (QStringLiteral("78").contains(c5))
        return QStringLiteral("07");
    // Example: "3000A" gives "31" and "3000C" gives "39", the first character followed by 1 or 9.
    if (QStringLiteral("1ADEKMS").contains(c5))
        return status.at(0) + QStringLiteral("1");
    if (QStringLiteral("9CFLNPX").contains(c5))
        return status.at(0) + QStringLiteral("9");
    return QStringLiteral("99"); // "4", "6" and anything else
}

// Each trip is added twice, under "00" and under its group. No group is "00", so the overall sum
// never counts a trip twice.
void TSgbv::AddStatistik(const QString& status, qint64 net, qint64 gross, qint64 coPay)
{
    const QString gruppe = StatusGruppe(status);
    for (const QString& key : {kAlle, gruppe}) {
        addUnder(StatistikNetto, key, net);
        addUnder(StatistikBrutto, key, gross);
        addUnder(StatistikZuZa, key, coPay);
    }
}

void TSgbv::ClearStatistik()
{
    StatistikNetto.clear();
    StatistikBrutto.clear();
    StatistikZuZa.clear();
}

} // namespace norvex
