// Recipient routing: from the IK on an insured person's card to the paying
// cost bearer, its logical and physical data recipients, the e-mail channel
// of the physical recipient and the paper-receiving office.

#include "kt/SGBKTStore.h"

#include "core/Error.h"
#include "core/Table.h"
#include "core/Text.h"

#include <QSet>

#include <exception>
#include <functional>

namespace norvex {

const QString TSGBKTStore::kSortZuordnungPhys = QStringLiteral("K_IK;Z_ART;Z_LESTANDORTLAND;Z_LESTANDORTBEZIRK");

namespace {

const QString kIK = QStringLiteral("K_IK");
const QString kZArt = QStringLiteral("Z_ART");
const QString kIKZArt = QStringLiteral("K_IK;Z_ART");
const QString kPartner = QStringLiteral("IK_PARTNER");
const QString kAll = QStringLiteral("99"); // every state, district, kind of delivery

const QString kArtVerweis = QStringLiteral("01");
const QString kArtDatenPhys = QStringLiteral("02");
const QString kArtDatenLog = QStringLiteral("03");
const QString kArtPapier = QStringLiteral("09");
const QString kProtokollEmail = QStringLiteral("070");

const QString kKeineEmail = QStringLiteral("*** keine Email ***");

using RowTest = std::function<bool(const RecordRef&)>;

// A search puts the table's current row back when it is done, as the
// look-ups of SGBKTStore.cpp do: the cost-bearer data view shows and edits
// the current rows, and routing runs beside it (processing run, prints). The
// search changes neither order, filter nor rows, so the position in the
// view identifies the row again. A pending edit is posted first, as any
// navigation of the table would.
class RowKeeper {
public:
    explicit RowKeeper(Table& table) : m_table(table)
    {
        if (table.isOpen() && table.state() != Table::State::Browse)
            table.post();
        m_recNo = table.recNo();
        m_eof = table.eof();
        m_bof = table.bof();
    }

    ~RowKeeper()
    {
        if (m_recNo < 0 || !m_table.isOpen())
            return;
        if (m_table.recNo() == m_recNo && m_table.eof() == m_eof && m_table.bof() == m_bof)
            return;
        try {
            m_table.setRecNo(m_recNo);
            if (m_eof && m_recNo == m_table.rowCount() - 1)
                m_table.next();
            else if (m_bof && m_recNo == 0)
                m_table.prior();
        } catch (...) {
            // Only a closed table refuses navigation, and the search would
            // have thrown on it before moving anything.
        }
    }

    RowKeeper(const RowKeeper&) = delete;
    RowKeeper& operator=(const RowKeeper&) = delete;

private:
    Table& m_table;
    int m_recNo = -1;
    bool m_eof = false;
    bool m_bof = false;
};

// True when the table's current order starts with K_IK, so that the rows of
// one IK stand together and locate() on K_IK is a binary search.
bool ordersByIK(const Table& table)
{
    const QString first = table.sortOrder().section(QLatin1Char(';'), 0, 0).trimmed();
    return first.compare(kIK, Qt::CaseInsensitive) == 0;
}

// The candidate rows of a search: positioned on the first row of the view,
// in the current order, with this K_IK and Z_ART, then on along the
// following rows while both stay the same. The first row that passes wins;
// its IK_PARTNER is the answer (empty when no row passes). With the
// assignment table's own orders K_IK and Z_ART lead, so locate() finds the
// first row by binary search and only the IK's rows of this kind are read.
QString firstPassingPartner(Table& links, const QString& ik, const QString& art, const RowTest& passes)
{
    RowKeeper keep(links);
    if (!links.locate(kIKZArt, {ik, art}))
        return {};
    const int ikField = links.fieldIndex(kIK);
    const int artField = links.fieldIndex(kZArt);
    const int partnerField = links.fieldIndex(kPartner);
    if (partnerField < 0)
        throw Error(QStringLiteral("Tabelle: Feld '%1' nicht gefunden").arg(kPartner));
    do {
        const RecordRef row = links.current();
        if (row.value(ikField).toString() != ik || row.value(artField).toString() != art)
            break;
        if (passes(row))
            return row.value(partnerField).toString();
    } while (links.next());
    return {};
}

// A date column as a day number; an empty value (null or 0) is `empty`.
bool dayOfColumn(const RecordRef& row, const QString& column, DateTimeValue* day)
{
    const DateTimeValue value = row.asDateTime(column);
    if (value == dates::NotFilled)
        return false;
    *day = dates::dayOf(value);
    return true;
}

// The validity of a row on the reference day (already cut to its day): it
// fails when it starts after that day or ended before it. Only the days
// count; an empty start is the earliest day, an empty end never comes.
bool validOn(const RecordRef& row, const QString& fromColumn, const QString& toColumn, DateTimeValue refDay)
{
    DateTimeValue day = 0;
    if (dayOfColumn(row, fromColumn, &day) && day > refDay)
        return false;
    if (dayOfColumn(row, toColumn, &day) && day < refDay)
        return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- helpers

// A column of the IK's cost-bearer row; empty when there is no such row.
QString TSGBKTStore::ktColumnOf(const QString& ik, const QString& column)
{
    Table& table = Kostentraeger();
    RowKeeper keep(table);
    if (!table.locate(kIK, {ik}))
        return {};
    return table.text(column);
}

// The location and date filters of the logical, physical and paper searches,
// in their order: state, district, (for paper offices: kind of delivery and
// kind of provider), start, end.
QString TSGBKTStore::FindPartnerIK(const QString& ik, const QString& art, const QString& land, const QString& bezirk,
                                   DateTimeValue day, bool paperRules)
{
    return FindPartnerIK(Zuordnung(), ik, art, land, bezirk, day, paperRules);
}

QString TSGBKTStore::FindPartnerIK(Table& links, const QString& ik, const QString& art, const QString& land,
                                   const QString& bezirk, DateTimeValue day, bool paperRules)
{
    const DateTimeValue refDay = dates::dayOf(day);
    return firstPassingPartner(links, ik, art, [&](const RecordRef& row) {
        if (!land.isEmpty()) {
            const QString rowLand = row.text(QStringLiteral("Z_LESTANDORTLAND"));
            if (rowLand != land && rowLand != kAll)
                return false;
        }
        if (!bezirk.isEmpty()) {
            const QString rowBezirk = row.text(QStringLiteral("Z_LESTANDORTBEZIRK"));
            if (rowBezirk != bezirk && rowBezirk != kAll)
                return false;
        }
        if (paperRules) {
            const QString lieferArt = row.text(QStringLiteral("Z_DATENLIEFERART"));
            if (lieferArt != kAll && !text::occursIn(lieferArt, QStringLiteral(" 21 24 26 27 28 ")))
                return false;
            const QString leArt = row.text(QStringLiteral("Z_LEART"));
            if (leArt != QLatin1String("00") && leArt != kAll && leArt != QLatin1String("40")
                && leArt != QLatin1String("46"))
                return false;
        }
        return validOn(row, QStringLiteral("Z_VALIDFROM"), QStringLiteral("Z_VALIDTO"), refDay);
    });
}

// ---------------------------------------------------------------- referrals

QString TSGBKTStore::GetVerweisIK(const QString& ik)
{
    const QString partner = firstPassingPartner(Zuordnung(), ik, kArtVerweis, [](const RecordRef&) { return true; });
    if (partner.isEmpty())
        throw Error(QStringLiteral("TSGBKTStore GetVerweisIK Keine IK zu ermitteln für IK=") + ik);
    ValidateIK(partner, QStringLiteral("GetVerweisIK "));
    return partner;
}

QString TSGBKTStore::GetKTIK(const QString& ik)
{
    if (IsKT(ik))
        return ik;
    const QString failure = QStringLiteral("Kein Kostentraeger gefunden für IK=") + ik;
    try {
        // The walk ends at a cost bearer, at a missing referral
        // (GetVerweisIK throws), or at an IK it has already passed: a
        // referral to itself, or a cycle A -> B -> A in the delivered files,
        // which would otherwise be followed for ever. Only the first end
        // reaches a cost bearer.
        QSet<QString> visited{ik};
        QString current = ik;
        for (;;) {
            current = GetVerweisIK(current);
            if (IsKT(current))
                return current;
            if (visited.contains(current))
                throw Error(failure);
            visited.insert(current);
        }
    } catch (const Error&) {
        throw Error(failure);
    }
}

void TSGBKTStore::ValidateVerweis(const QString& ikVon, const QString& ikNach)
{
    if (ikVon == ikNach)
        return;
    const QString found = GetVerweisIK(ikVon);
    if (!found.isEmpty() && found != ikNach)
        throw Error(QStringLiteral("TSGBKTStore ValidateVerweis IKvon=") + ikVon + QStringLiteral(" IKnach=") + ikNach
                    + QStringLiteral(" gefundenes IKnach=") + found);
}

// ---------------------------------------------------------------- data recipients

QString TSGBKTStore::GetDirectDatenIK(const QString& ik)
{
    const QString daten = ktColumnOf(ik, QStringLiteral("DATEN_IK"));
    if (daten == QLatin1String("*"))
        return {};
    return daten;
}

namespace {
constexpr qsizetype kMaxRoutes = 1024;
} // namespace

bool TSGBKTStore::routesCurrent()
{
    const Table& kt = Kostentraeger();
    const Table& links = Zuordnung();
    if (!kt.isOpen() || !links.isOpen() || kt.state() != Table::State::Browse
        || links.state() != Table::State::Browse || kt.isFiltered() || links.isFiltered())
        return false;
    if (m_routesKt != &kt || m_routesLinks != &links || m_routesKtRevision != kt.revision()
        || m_routesLinksRevision != links.revision() || m_routesKtOrder != kt.sortOrder()
        || m_routesLinksOrder != links.sortOrder()) {
        m_routes.clear();
        m_routesKt = &kt;
        m_routesLinks = &links;
        m_routesKtRevision = kt.revision();
        m_routesLinksRevision = links.revision();
        m_routesKtOrder = kt.sortOrder();
        m_routesLinksOrder = links.sortOrder();
    }
    return true;
}

template <typename Search>
QString TSGBKTStore::cachedRoute(QChar kind, const QString& ik, const QString& land, const QString& bezirk,
                                 DateTimeValue day, Search search)
{
    if (!routesCurrent())
        return search();
    // Only the day counts in the searches (validity of the rows).
    const QString key = kind + ik + QLatin1Char('|') + land + QLatin1Char('|') + bezirk + QLatin1Char('|')
        + QString::number(qint64(dates::dayOf(day)));
    const auto found = m_routes.constFind(key);
    if (found != m_routes.constEnd())
        return *found;
    // The search changes neither table: no edit is pending (routesCurrent).
    const QString result = search();
    // A run routes a few dozen cost bearers over and over; a walk over the
    // whole directory (a report of every IK) would only fill the memory.
    if (m_routes.size() >= kMaxRoutes)
        m_routes.clear();
    m_routes.insert(key, result);
    return result;
}

QString TSGBKTStore::GetDatenIKLog(const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day)
{
    return cachedRoute(QLatin1Char('L'), ik, land, bezirk, day,
                       [&] { return searchDatenIKLog(ik, land, bezirk, day); });
}

QString TSGBKTStore::searchDatenIKLog(const QString& ik, const QString& land, const QString& bezirk,
                                      DateTimeValue day)
{
    QString candidate = GetDirectDatenIK(ik);
    if (candidate.isEmpty()) {
        // Follow the "03" links to their end: the last partner reached. The
        // walk ends where no row passes (or a row has no partner), at a link
        // of an IK to itself (that IK is the recipient), or at a link back to
        // an IK already passed: a cycle of two or more IKs in the delivered
        // files would otherwise be followed for ever; the walk then ends on
        // the last new IK, as if that one pointed to itself.
        QSet<QString> visited{ik};
        QString current = ik;
        for (;;) {
            const QString partner = FindPartnerIK(current, kArtDatenLog, land, bezirk, day, false);
            if (partner.isEmpty())
                break;
            if (partner == current) {
                candidate = partner;
                break;
            }
            if (visited.contains(partner))
                break;
            visited.insert(partner);
            candidate = partner;
            current = partner;
        }
    }
    if (candidate.isEmpty())
        throw Error(QStringLiteral("TSGBKTSTore GetDatenIKLog Keine IK zu ermitteln für IK=") + ik
                    + GetIKPretty(ik, true));
    ValidateIK(candidate, QStringLiteral("GetDAtenIKLog "));
    return candidate;
}

// The copy of the assignment table the physical search runs on, in
// kSortZuordnungPhys order. It is built on first use and again whenever the
// assignment table's rows changed since (its revision moved, or another
// Table object stands in its place); otherwise the copy is reused, so a
// search does not re-sort the whole table every time. A pending edit of the
// assignment table is posted first, as any search on it would. The copy
// holds only the "02" rows: the search walks the rows of one IK and kind
// from the first it locates and stops at the first of another kind, so the
// other rows are never read (a column Z_ART of numbers never matches "02"
// in that walk, and holds no row here either).
Table& TSGBKTStore::physicalLinks()
{
    Table& links = Zuordnung();
    if (links.isOpen() && links.state() != Table::State::Browse)
        links.post();
    if (!m_zuordnungPhys || m_zuordnungPhysSource != &links || m_zuordnungPhysRevision != links.revision()) {
        std::unique_ptr<Table> copy;
        const int artField = links.fieldIndex(kZArt);
        if (artField < 0) {
            copy = links.clone(); // the search refuses the missing column as before
        } else {
            copy = std::make_unique<Table>(links.sharedSchema());
            copy->beginBulkLoad();
            for (int i = 0; i < links.totalRowCount(); ++i) {
                const RecordRef row = links.physicalRow(i);
                const QVariant art = row.value(artField);
                if (art.typeId() != QMetaType::QString || art.toString() != kArtDatenPhys)
                    continue;
                QVector<QVariant> values(links.schema().count());
                for (int f = 0; f < values.size(); ++f)
                    values[f] = row.value(f);
                copy->addLoadedRow(std::move(values));
            }
            copy->endBulkLoad();
        }
        copy->setSortOrder(kSortZuordnungPhys);
        m_zuordnungPhys = std::move(copy);
        m_zuordnungPhysSource = &links;
        m_zuordnungPhysRevision = links.revision();
    }
    return *m_zuordnungPhys;
}

// The fixed physical recipient of the IK, else its "02" link: the first
// passing row in kSortZuordnungPhys order, taken from the physical search's
// own copy of the assignment table. The assignment table's order, filter and
// current row stay as they are, so the other searches do not depend on
// whether a physical search ran before them.
QString TSGBKTStore::physicalStep(const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day)
{
    const QString fixed = ktColumnOf(ik, QStringLiteral("DATENPHYS_IK"));
    if (!fixed.isEmpty())
        return fixed;
    Table& source = Zuordnung();
    // A closed assignment table refuses the search as before.
    Table& links = source.isOpen() ? physicalLinks() : source;
    return FindPartnerIK(links, ik, kArtDatenPhys, land, bezirk, day, false);
}

QString TSGBKTStore::GetDatenIKPhys(const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day)
{
    return cachedRoute(QLatin1Char('P'), ik, land, bezirk, day,
                       [&] { return searchDatenIKPhys(ik, land, bezirk, day); });
}

QString TSGBKTStore::searchDatenIKPhys(const QString& ik, const QString& land, const QString& bezirk,
                                       DateTimeValue day)
{
    QString result = physicalStep(ik, land, bezirk, day);
    if (!result.isEmpty())
        return result;
    const QString logical = GetDatenIKLog(ik, land, bezirk, day);
    if (!logical.isEmpty())
        result = physicalStep(logical, land, bezirk, day);
    if (result.isEmpty())
        result = logical;
    return result;
}

QString TSGBKTStore::GetPapierIK(const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day)
{
    const QString fixed = ktColumnOf(ik, QStringLiteral("PAPIER_IK"));
    if (!fixed.isEmpty())
        return fixed;
    const QString partner = FindPartnerIK(ik, kArtPapier, land, bezirk, day, true);
    return partner.isEmpty() ? ik : partner;
}

// ---------------------------------------------------------------- e-mail

QString TSGBKTStore::GetEmailAddr(const QString& ik, bool raise, bool dakotaCheck, DateTimeValue day)
{
    const QString protokollColumn = QStringLiteral("DFU_PROTOKOLL");
    const DateTimeValue refDay = dates::dayOf(day);
    Table& table = Transferdaten();
    bool found = false;
    QString kanal;
    QString dakota;
    {
        RowKeeper keep(table);
        // When the order starts with K_IK the IK's rows stand together: the
        // first of them is found by binary search and the rows before its
        // first e-mail row are skipped below. Any other order (set in the
        // view) is searched row by row for the first e-mail row of the IK.
        const bool positioned = ordersByIK(table)
            ? table.locate(kIK, {ik})
            : table.locate(kIK + QLatin1Char(';') + protokollColumn, {ik, kProtokollEmail});
        for (bool more = positioned; more; more = table.next()) {
            const RecordRef row = table.current();
            if (row.text(kIK) != ik)
                break;
            if (row.text(protokollColumn) != kProtokollEmail)
                continue;
            if (validOn(row, QStringLiteral("DFU_VALIDFROM"), QStringLiteral("DFU_VALIDTO"), refDay)) {
                found = true;
                kanal = row.text(QStringLiteral("DFU_KANAL")).trimmed();
                if (dakotaCheck)
                    dakota = row.text(QStringLiteral("DAKOTA")).trimmed();
                break;
            }
        }
    }
    if (!found) {
        if (raise)
            throw Error(QStringLiteral("TSGBKTSTore GetEmailAddr. Email-Satz nicht gefunden. IK=") + ik);
        return kKeineEmail;
    }
    // A mark below "2" (blank, empty, "1"): DAKOTA does not list this address.
    if (dakotaCheck && raise && dakota < QLatin1String("2"))
        throw Error(QStringLiteral("TSGBKTSTore GetEmailAddr. Dakota-Satz nicht gefunden. IK=") + ik);
    if (raise && kanal.isEmpty())
        throw Error(QStringLiteral("TSGBKTSTore GetEmailAddr. Email-Satz ist leer. IK=") + ik);
    return kanal;
}

// ---------------------------------------------------------------- resolution and report

void TSGBKTStore::ResolveIK(const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day,
                            TIKResolution& resolution)
{
    using R = TIKResolution;
    resolution.clear();
    resolution.IK = text::cut(ik, R::kIKLength);
    resolution.KTIK = text::cut(GetKTIK(ik), R::kIKLength);
    // The routing goes on from the member, as cut to its length.
    const QString kt = resolution.KTIK;
    resolution.DatenIKLog = text::cut(GetDatenIKLog(kt, land, bezirk, day), R::kIKLength);
    resolution.PapierIK = text::cut(GetPapierIK(kt, land, bezirk, day), R::kIKLength);
    resolution.DatenIKPhys = text::cut(GetDatenIKPhys(kt, land, bezirk, day), R::kIKLength);
    // Without the raise flag the DAKOTA check cannot change the result, so it
    // is left off here; the order file checks it when it is written.
    resolution.Email = text::cut(GetEmailAddr(resolution.DatenIKPhys, false, false, day), R::kEmailLength);

    auto describe = [&](const QString& member, const QString& kind) {
        return text::cut(GetIKPretty(member, false) + QLatin1Char('.') + GetAnschrift(member, kind), R::kTextLength);
    };
    const QString kind1 = QStringLiteral("1");
    resolution.IKText = describe(resolution.IK, kind1);
    resolution.KTText = describe(resolution.KTIK, kind1);
    resolution.DatenLogText = describe(resolution.DatenIKLog, kind1);
    resolution.DatenPhysText = describe(resolution.DatenIKPhys, kind1);
    resolution.PapierText = describe(resolution.PapierIK, QStringLiteral("3"));
}

QString TSGBKTStore::GetBelegPapierIK(const QString& ik, const QString& land, const QString& bezirk,
                                      DateTimeValue day)
{
    TIKResolution resolution;
    try {
        ResolveIK(ik, land, bezirk, day, resolution);
    } catch (const Error&) {
    }
    return resolution.PapierIK;
}

bool TSGBKTStore::ValidOn(const RecordRef& row, const QString& fromColumn, const QString& toColumn,
                          DateTimeValue day)
{
    return validOn(row, fromColumn, toColumn, dates::dayOf(day));
}

TSGBKTStore::TViewState::TViewState(TSGBKTStore& store)
    : m_store(store)
{
    Table* const tables[] = {&store.Kostentraeger(), &store.Zuordnung(), &store.Anschriften(), &store.Transferdaten()};
    for (int i = 0; i < 4; ++i)
        m_marks[i] = tables[i]->bookmark();
    m_ktOrder = store.Kostentraeger().sortOrder();
    m_ktFiltered = store.Kostentraeger().isFiltered();
}

// The cost-bearer table gets back the order the view had set and its filter
// as it was, on or off (a filter text the view had switched off stays off);
// the routing tables keep the routing orders. Every table returns to its row
// unless that row is gone.
TSGBKTStore::TViewState::~TViewState()
{
    Table* const tables[] = {&m_store.Kostentraeger(), &m_store.Zuordnung(), &m_store.Anschriften(),
                             &m_store.Transferdaten()};
    try {
        Table& kt = *tables[0];
        if (kt.isOpen()) {
            if (kt.sortOrder() != m_ktOrder)
                kt.setSortOrder(m_ktOrder);
            kt.setFiltered(m_ktFiltered);
        }
        for (int i = 0; i < 4; ++i) {
            if (tables[i]->isOpen() && m_marks[i] != 0)
                tables[i]->gotoBookmark(m_marks[i]);
        }
    } catch (const std::exception&) {
        // Restoring only navigates; what the walk found is complete either way.
    }
}

QString TSGBKTStore::GetIKReport(const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day,
                                 bool* resolved)
{
    TViewState keep(*this);
    TIKResolution r;
    QString failure;
    bool failed = false;
    try {
        ResetViews();
        ResolveIK(ik, land, bezirk, day, r);
    } catch (const Error& e) {
        failed = true;
        failure = e.message();
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromLocal8Bit(e.what());
    }

    if (resolved)
        *resolved = !failed;
    QStringList lines;
    if (failed) {
        lines << text::format(QStringLiteral("Für IK %9.9s "), {ik})
              << text::format(QStringLiteral(" Fehler  :   %s"), {failure});
    } else {
        lines << text::format(QStringLiteral("Für IK %9.9s %s Land=%s Bezirk=%s"),
                              {ik, dates::formatDateAndTime(day), land, bezirk});
    }
    lines << text::format(QStringLiteral(" Vers.Karte  :   %9.9s %-80s"), {r.IK, r.IKText})
          << text::format(QStringLiteral(" Kostenträger:   %9.9s %-80s"), {r.KTIK, r.KTText})
          << text::format(QStringLiteral(" Daten logisch:  %9.9s %-80s"), {r.DatenIKLog, r.DatenLogText})
          << text::format(QStringLiteral(" Daten physisch: %9.9s %-80s "), {r.DatenIKPhys, r.DatenPhysText})
          << text::format(QStringLiteral("   Email          %-40.40s "), {r.Email})
          << text::format(QStringLiteral(" Papier:         %9.9s %-80s "), {r.PapierIK, r.PapierText});
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace norvex
