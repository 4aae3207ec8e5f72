#include "sgb/Versionsregeln.h"


#include <vector>

namespace norvex {

namespace {

// Validity of each version by the creation date of the file (version history
// of the technical annex, version 21). The annex prints 31.09.2019 as the
// end of "11", a day that does not exist: the last day of September stands
// for it. "22" is announced from 01.02.2027 (key tables, version 22).
struct TGueltigkeit {
    const char* version;
    QDate ab;
    QDate bis;
};

const TGueltigkeit kGueltigkeit[] = {
    {"06", QDate(2008, 2, 1), QDate(2012, 3, 31)},  {"07", QDate(2012, 4, 1), QDate(2013, 3, 31)},
    {"08", QDate(2013, 1, 1), QDate(2013, 12, 31)}, {"09", QDate(2013, 10, 1), QDate(2017, 9, 30)},
    {"10", QDate(2017, 7, 1), QDate(2018, 3, 31)},  {"11", QDate(2018, 1, 1), QDate(2019, 9, 30)},
    {"12", QDate(2019, 7, 1), QDate(2020, 3, 31)},  {"13", QDate(2020, 1, 1), QDate(2020, 12, 31)},
    {"14", QDate(2020, 10, 1), QDate(2021, 9, 30)}, {"15", QDate(2021, 7, 1), QDate(2022, 3, 30)},
    {"16", QDate(2022, 1, 1), QDate(2022, 12, 31)}, {"17", QDate(2023, 1, 1), QDate(2023, 9, 30)},
    {"18", QDate(2023, 7, 1), QDate(2024, 3, 31)},  {"19", QDate(2024, 1, 1), QDate(2024, 9, 30)},
    {"20", QDate(2024, 7, 1), QDate(2025, 12, 31)}, {"21", QDate(2025, 10, 1), QDate()},
    {"22", QDate(2027, 2, 1), QDate()},
};

// The layout the program has always written (up to "20").
TVersionsregeln bisher(const QString& version)
{
    return {version, {}, {}, version,
            /*LaufNrLaenge*/ version < QLatin1String("07") ? 2 : 3,
            /*Genehmigungsart*/ version >= QLatin1String("08"),
            /*OhneLeereEnden*/ false,
            /*FktAbsenderImmer*/ false,
            /*NamKontakt*/ false,
            /*DauerNurMitZeit*/ false,
            /*Zuzahlungskennzeichen*/ " 0 1 2 3 ",
            /*ZuzahlungErlaubt*/ " 3 ",
            /*Zuzahlungsarten*/ " 01 02 03 04 05 ",
            /*StatusOhneStichtag*/ false,
            /*Feldregeln*/ false,
            /*AbholortOptional*/ false,
            /*ReferenzFortlaufend*/ false,
            /*AuftragZeichensatz*/ "I7",
            /*AuftragStatus*/ "0"};
}

// Technical annex version 21: no empty elements at a segment's end, the
// file's sender in every SLGA, NAM with contact data, the code lists of the
// key tables of version 21 (co-payment indicator 4 and 5 for the changes
// between liable and exempt, under which trips may carry co-payments; kinds
// of co-payment 01 to 04), the field rules, an optional pickup postcode and
// place, consecutive interchange references, and the order file in ISO
// 8859-1 ("I1") with a blank status as the billing system delivers it.
TVersionsregeln ab21(const QString& version)
{
    return {version, {}, {}, QStringLiteral("21"),
            /*LaufNrLaenge*/ 3,
            /*Genehmigungsart*/ true,
            /*OhneLeereEnden*/ true,
            /*FktAbsenderImmer*/ true,
            /*NamKontakt*/ true,
            /*DauerNurMitZeit*/ true,
            /*Zuzahlungskennzeichen*/ " 0 1 2 3 4 5 ",
            /*ZuzahlungErlaubt*/ " 3 4 5 ",
            /*Zuzahlungsarten*/ " 01 02 03 04 ",
            /*StatusOhneStichtag*/ true,
            /*Feldregeln*/ true,
            /*AbholortOptional*/ true,
            /*ReferenzFortlaufend*/ true,
            /*AuftragZeichensatz*/ "I1",
            /*AuftragStatus*/ " "};
}

const std::vector<TVersionsregeln>& tabelle()
{
    static const std::vector<TVersionsregeln> t = [] {
        std::vector<TVersionsregeln> rows;
        for (const TGueltigkeit& g : kGueltigkeit) {
            const QString v = QString::fromLatin1(g.version);
            TVersionsregeln r = v >= QLatin1String("21") ? ab21(v) : bisher(v);
            r.GueltigAb = g.ab;
            r.GueltigBis = g.bis;
            rows.push_back(r);
        }
        return rows;
    }();
    return t;
}

const TVersionsregeln* finde(const QString& version)
{
    const QString v = version.left(2);
    for (const TVersionsregeln& r : tabelle()) {
        if (r.Version == v)
            return &r;
    }
    return nullptr;
}

QString datum(const QDate& day)
{
    return day.toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

const TVersionsregeln& Versionsregeln(const QString& version)
{
    static const TVersionsregeln fremd = bisher(QString());
    const TVersionsregeln* r = finde(version);
    return r ? *r : fremd;
}

bool IstVersion(const QString& version)
{
    return version.size() >= 2 && finde(version) != nullptr;
}

QStringList VersionsWarnungen(const QString& version, const QDate& day)
{
    QStringList warnungen;
    const TVersionsregeln* r = finde(version);
    if (!r)
        return warnungen;
    if (day < r->GueltigAb || (r->GueltigBis.isValid() && day > r->GueltigBis)) {
        const QString zeitraum = r->GueltigBis.isValid()
            ? QStringLiteral("gültig vom %1 bis %2").arg(datum(r->GueltigAb), datum(r->GueltigBis))
            : QStringLiteral("gültig ab %1").arg(datum(r->GueltigAb));
        warnungen << QStringLiteral("Warnung: Version %1 ist am %2 nicht gültig (%3).")
                         .arg(r->Version, datum(day), zeitraum);
    }
    if (r->RegelnVon != r->Version) {
        warnungen << QStringLiteral("Warnung: Version %1 wird nach den Regeln der Version %2 geschrieben, "
                                    "solange ihre Technische Anlage nicht vorliegt.")
                         .arg(r->Version, r->RegelnVon);
    }
    return warnungen;
}

qint64 Datenaustauschreferenz(const TVersionsregeln& regeln, qint64 referenz)
{
    if (!regeln.ReferenzFortlaufend || referenz <= 0)
        return referenz;
    return (referenz - 1) % 99999 + 1;
}

} // namespace norvex
