/*
 * Checks the cost-bearer data of a TSGBKTStore for routing gaps on one day and returns the
 * findings sorted by IK, kind and detail. Check first counts the transfer rows per IK. It then
 * routes every cost bearer through ResolveIK, tests the transfer rows of its physical recipient
 * and the address of its paper office, and tries each card IK's way to its cost bearer. Last, it
 * looks for single expired links. KTCheck runs one Check on the store with its views reset.
 */
#include "kt/KTCheck.h"

#include "core/Error.h"
#include "core/Table.h"
#include "kt/IKResolution.h"
#include "kt/SGBKTStore.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <tuple>

namespace norvex {

namespace {

const QString kIK = QStringLiteral("K_IK");
const QString kKeineAnschrift = QStringLiteral("*** keine Anschrift ***");

bool isT(const RecordRef& row, const QString& column)
{
    // A table without the column counts as not set, so older tables raise no error here.
    return row.table()->hasField(column) && row.text(column) == QLatin1String("T");
}

// The day a row's validity ended before `refDay`; 0 while it is valid or
// open-ended.
DateTimeValue expiredOn(const RecordRef& row, const QString& toColumn, DateTimeValue refDay)
{
    if (!row.table()->hasField(toColumn))
        return dates::NotFilled;
    const DateTimeValue to = row.asDateTime(toColumn);
    // For example, with refDay the 10th, a row valid to the 9th returns the 9th, while a row valid
    // to the 10th still counts as valid.
    if (to == dates::NotFilled || dates::dayOf(to) >= refDay)
        return dates::NotFilled;
    return dates::dayOf(to);
}

// What the transfer-data table holds for one IK.
struct Transfer {
    int rows = 0;
    bool validRow = false;
    // Each row of the IK overwrites it, so it is read only when rows is 1.
    DateTimeValue lastExpired = dates::NotFilled; // of the only row, when it expired
};

class Check {
public:
    Check(TSGBKTStore& store, const QString& land, const QString& bezirk, DateTimeValue day)
        : m_kt(store), m_land(land), m_bezirk(bezirk), m_day(day), m_refDay(dates::dayOf(day))
    {
    }

    std::vector<TKTBefund> run()
    {
        // Must come first: route reads m_transfer for every cost bearer.
        readTransfer();
        walk();
        checkLinks();
        std::sort(m_found.begin(), m_found.end(), [](const TKTBefund& a, const TKTBefund& b) {
            return std::tie(a.IK, a.art, a.Detail) < std::tie(b.IK, b.art, b.Detail);
        });
        // Moves the findings out, so a Check is run only once.
        return std::move(m_found);
    }

private:
    void add(TKTBefund::Art art, const QString& ik, const QString& detail)
    {
        // One finding per kind and IK. If many cost bearers share one recipient without transfer
        // rows, only the first one routed is named in the detail.
        const QString key = QString::number(int(art)) + ik;
        if (m_reported.contains(key))
            return;
        m_reported.insert(key);
        m_found.push_back({art, ik, m_kt.GetIKPretty(ik, false), detail});
    }

    void readTransfer()
    {
        Table& t = m_kt.Transferdaten();
        if (!t.isOpen())
            return;
        const bool hasKanal = t.hasField(QStringLiteral("DFU_KANAL"));
        const bool hasProt = t.hasField(QStringLiteral("DFU_PROTOKOLL"));
        for (int i = 0; i < t.totalRowCount(); ++i) {
            // Physical rows are read, so rows hidden by the current view are counted too.
            const RecordRef row = t.physicalRow(i);
            const QString ik = row.text(kIK);
            Transfer& tr = m_transfer[ik];
            ++tr.rows;
            const bool valid = TSGBKTStore::ValidOn(row, QStringLiteral("DFU_VALIDFROM"), QStringLiteral("DFU_VALIDTO"), m_day);
            tr.validRow = tr.validRow || valid;
            tr.lastExpired = expiredOn(row, QStringLiteral("DFU_VALIDTO"), m_refDay);
            const bool email = hasProt && row.text(QStringLiteral("DFU_PROTOKOLL")) == QLatin1String("070");
            // Only an e-mail row (protocol "070") that has not expired and has a blank channel is
            // reported, once per IK through add.
            if (email && hasKanal && expiredOn(row, QStringLiteral("DFU_VALIDTO"), m_refDay) == dates::NotFilled
                && row.text(QStringLiteral("DFU_KANAL")).trimmed().isEmpty())
                add(TKTBefund::Art::EmailOhneAdresse, ik, QStringLiteral("Email-Satz ohne Adresse"));
        }
    }

    // Every cost bearer is routed once; a card IK only needs its way to the
    // cost bearer, whose routing is then known.
    void walk()
    {
        Table& kt = m_kt.Kostentraeger();
        if (!kt.isOpen())
            return;
        QStringList costBearers;
        QStringList cards;
        for (int i = 0; i < kt.totalRowCount(); ++i) {
            const RecordRef row = kt.physicalRow(i);
            const QString ik = row.text(kIK);
            if (ik.isEmpty())
                continue;
            // A row marked as neither a cost bearer nor a link is skipped.
            if (isT(row, QStringLiteral("ISKT")))
                costBearers << ik;
            else if (isT(row, QStringLiteral("ISVERWEIS")))
                cards << ik;
        }
        for (const QString& ik : costBearers)
            route(ik);
        for (const QString& ik : cards) {
            try {
                // Only the way to the cost bearer is tested; its routing was checked through
                // route.
                m_kt.GetKTIK(ik);
            } catch (const Error& e) {
                add(TKTBefund::Art::KeinEmpfaenger, ik, QStringLiteral("Empfängerermittlung endet nirgends: ") + e.message());
            }
        }
    }

    void route(const QString& ik)
    {
        TIKResolution r;
        try {
            m_kt.ResolveIK(ik, m_land, m_bezirk, m_day, r);
        } catch (const Error& e) {
            add(TKTBefund::Art::KeinEmpfaenger, ik, QStringLiteral("Empfängerermittlung endet nirgends: ") + e.message());
            return;
        }
        // An IK absent from the transfer table gives a default Transfer with no rows, which is
        // reported as OhneTransfer.
        const Transfer tr = m_transfer.value(r.DatenIKPhys);
        if (!tr.validRow) {
            // A single row that is not yet valid has no expiry day, so it falls under OhneTransfer
            // as well.
            if (tr.rows == 1 && tr.lastExpired != dates::NotFilled)
                add(TKTBefund::Art::EinzigerAbgelaufen, r.DatenIKPhys,
                    QStringLiteral("einziger Transfersatz abgelaufen am ") + dates::formatDdMmYyyy(tr.lastExpired)
                        + QStringLiteral(" (Daten physisch für ") + ik + QLatin1Char(')'));
            else
                add(TKTBefund::Art::OhneTransfer, r.DatenIKPhys,
                    QStringLiteral("Datenannahmestelle ohne gültigen Transfersatz (Daten physisch für ") + ik
                        + QLatin1Char(')'));
        }
        // Each paper office is looked up once, even when many cost bearers use it. An empty
        // PapierIK is looked up once too.
        if (!m_paperChecked.contains(r.PapierIK)) {
            m_paperChecked.insert(r.PapierIK);
            // GetAnschrift is called with kind "3", and its placeholder text means that no address
            // was found.
            if (m_kt.GetAnschrift(r.PapierIK, QStringLiteral("3")) == kKeineAnschrift)
                add(TKTBefund::Art::PapierOhneAnschrift, r.PapierIK,
                    QStringLiteral("Papierannahmestelle ohne Anschrift (Papier für ") + ik + QLatin1Char(')'));
        }
    }

    // Links of one IK and kind: only one, and that one expired.
    void checkLinks()
    {
        Table& z = m_kt.Zuordnung();
        if (!z.isOpen() || !z.hasField(QStringLiteral("Z_ART")))
            return;
        struct Links {
            int rows = 0;
            DateTimeValue expired = dates::NotFilled;
        };
        QHash<QString, Links> links; // IK + kind
        for (int i = 0; i < z.totalRowCount(); ++i) {
            const RecordRef row = z.physicalRow(i);
            // The key joins the IK and the kind with '|'. It is split again at the first '|'
            // below.
            Links& l = links[row.text(kIK) + QLatin1Char('|') + row.text(QStringLiteral("Z_ART"))];
            ++l.rows;
            // Like Transfer, only the last row's value is kept, and it is used only for a key with
            // a single row.
            l.expired = expiredOn(row, QStringLiteral("Z_VALIDTO"), m_refDay);
        }
        for (auto it = links.cbegin(); it != links.cend(); ++it) {
            if (it->rows != 1 || it->expired == dates::NotFilled)
                continue;
            const QString ik = it.key().section(QLatin1Char('|'), 0, 0);
            const QString art = it.key().section(QLatin1Char('|'), 1);
            add(TKTBefund::Art::EinzigerAbgelaufen, ik,
                QStringLiteral("einziger Verweis der Art %1 abgelaufen am %2").arg(art, dates::formatDdMmYyyy(it->expired)));
        }
    }

    TSGBKTStore& m_kt;
    QString m_land;
    QString m_bezirk;
    DateTimeValue m_day;
    DateTimeValue m_refDay;
    QHash<QString, Transfer> m_transfer;
    QSet<QString> m_paperChecked;
    QSet<QString> m_reported;
    std::vector<TKTBefund> m_found;
};

} // namespace

QString TKTBefund::Zeile() const
{
    // For example, IK "X", short name "Y" and detail "Z" give "IK X Y: Z".
    return QStringLiteral("IK %1 %2: %3").arg(IK, Kurz, Detail);
}

std::vector<TKTBefund> KTCheck(TSGBKTStore& store, const QString& land, const QString& bezirk, DateTimeValue day)
{
    // keep is constructed from the store before ResetViews and lives until the findings have been
    // returned.
    TSGBKTStore::TViewState keep(store);
    store.ResetViews();
    return Check(store, land, bezirk, day).run();
}

} // namespace norvex
