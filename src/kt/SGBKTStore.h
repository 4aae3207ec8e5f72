#pragma once

#include "core/Dates.h"
#include "kt/IKResolution.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

namespace norvex {

class Table;
class RecordRef;

// The cost-bearer directory: the five tables of the insurers' cost-bearer
// data (KT_BASE.XML, KT_ZUORDN.XML, KT_ANSCHRIFT.XML, KT_TRANSFER.XML,
// KT_KEY.XML), loaded once at start-up and kept for the whole run, and the
// plain look-ups of names and addresses on them.
//
// The tables are handed out by reference: the cost-bearer data view edits,
// sorts and filters them in place. Each Table object is created on first use
// (by its accessor or its loader) and lives as long as the store, so a
// reference taken before loading stays valid after it.
//
// Look-ups work on the tables as they are (their current sort order and
// filter); the processing run calls ResetViews before it routes anything.
class TSGBKTStore {
public:
    TSGBKTStore();
    ~TSGBKTStore();
    TSGBKTStore(const TSGBKTStore&) = delete;
    TSGBKTStore& operator=(const TSGBKTStore&) = delete;

    // ---- the tables
    Table& Kostentraeger();  // KT_BASE.XML, one row per IK
    Table& Zuordnung();      // KT_ZUORDN.XML, links from an IK to partner IKs
    Table& Anschriften();    // KT_ANSCHRIFT.XML
    Table& Transferdaten();  // KT_TRANSFER.XML, communication channels
    Table& Schluessel();     // KT_KEY.XML, code lists

    // Full paths the tables were loaded from (empty before loading). The
    // assignment table is never written, so its name is not kept.
    const QString& KostentraegerFileName() const { return m_kostentraegerFile; }
    const QString& AnschriftenFileName() const { return m_anschriftenFile; }
    const QString& TransferdatenFileName() const { return m_transferdatenFile; }
    const QString& SchluesselFileName() const { return m_schluesselFile; }

    // Set when a transfer counter was advanced; the cost-bearer table is then
    // written back at shut-down.
    bool Changed() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

    // ---- loading: each replaces its table's content with the file's and sets
    // the table's standard sort order. A missing or unreadable file throws
    // norvex::Error naming the file; the table then keeps what it had.
    void LoadKostentraeger(const QString& fileName); // "K_IK"; clears the changed flag
    void LoadZuordnung(const QString& fileName);     // "K_IK;Z_ART;ISDATEN;Z_LESTANDORTLAND;Z_LESTANDORTBEZIRK;Z_VALIDFROM"
    void LoadAnschriften(const QString& fileName);   // "K_IK"
    void LoadTransferdaten(const QString& fileName); // "K_IK"
    void LoadSchluessel(const QString& fileName);    // "KTS_SNAME;KTS_KEY"

    // What the loaders found in the delivered files without refusing them:
    // rows without K_IK, which no look-up ever finds, and IKs that stand more
    // than once in the cost-bearer table, where the first row in file order
    // counts. Returns the lines gathered since the last call and forgets them.
    QStringList TakeLoadWarnings();

    // ---- look-ups (IKs are nine-character texts)
    // Throws unless the IK has 9 characters and a cost-bearer row has it.
    void ValidateIK(const QString& ik, const QString& context);
    // KT_KURZBEZ / KT_NAME1 / KT_NAME2 of the IK (also when empty). Not found:
    // "*** keine Angaben ***", or with `raise` an error.
    QString GetIKPretty(const QString& ik, bool raise);
    QString GetIKName1(const QString& ik, bool raise);
    QString GetIKName2(const QString& ik, bool raise);
    // KT_KURZBEZ, or "***" when the IK is absent or the column is null.
    QString GetKurzBez(const QString& ik);
    // True when the IK's row exists and ISKT is "T".
    bool IsKT(const QString& ik);
    // "PLZ ORT STRASSE" of the IK's address of the given kind ("1", "2", "3");
    // kind "3" falls back to "2", "2" to "1". "*** keine Anschrift ***" when
    // there is none.
    QString GetAnschrift(const QString& ik, const QString& kind);
    // One address row of the address table.
    struct TAnschrift {
        QString Art; // ANS_ART of the row found ("1", "2" or "3")
        QString Plz;
        QString Ort;
        QString Strasse;
    };
    // The row GetAnschrift takes its text from, with the same fall-backs;
    // false when there is none.
    bool FindAnschrift(const QString& ik, const QString& kind, TAnschrift* found);
    // True when the cost-bearer table has a row for the IK.
    bool HasIK(const QString& ik);

    // Switches the filters off and sets the routing sort orders on the
    // cost-bearer, assignment, address and transfer-data tables.
    void ResetViews();

    // With `force` or the changed flag set, and the cost-bearer table loaded
    // and open: accepts its pending changes, writes it back to its file
    // (atomically, data-packet form, UTF-8) and clears the changed flag.
    void SaveKostentraeger(bool force);

    // Adds a column to the cost-bearer file by editing its text (see
    // datapacket::AddDatapacketField). True when the file was changed; the
    // table is then closed and the changed flag cleared; the column appears
    // with the next load.
    bool AddKostentraegerField(const QString& fieldName, const QString& fieldXml);

    // ---- transfer numbers: the interchange reference per logical data
    // recipient, decimal text in the column DTAREF of the cost-bearer table

    // The value an empty or non-numeric counter starts from and the lower
    // bound NormDtaRef enforces (setting "DTAREFMIN").
    qint64 DtaRefMin() const { return m_dtaRefMin; }
    void SetDtaRefMin(qint64 minimum) { m_dtaRefMin = minimum; }

    // Advances the recipient's counter and returns the new value; the
    // fallback when the table has no DTAREF column; -1 for an unknown IK.
    // Sets the changed flag.
    qint64 GetNextDtaRef(const QString& ik, qint64 fallback);
    // What GetNextDtaRef would return now, without advancing anything.
    qint64 PeekNextDtaRef(const QString& ik, qint64 fallback);
    // Raises the counter of `ik` to `atLeast` when it stands below (a
    // reference handed out before a crash is never handed out again); sets
    // the changed flag then. False when nothing changed (no DTAREF column,
    // no row, or the counter is as high already).
    bool RaiseDtaRef(const QString& ik, qint64 atLeast);
    // Adds the DTAREF column to the cost-bearer file (see AddKostentraegerField).
    bool AddDtaRefField();
    // Writes "Transfer=<number>" and one "IK=counter" line per recipient with
    // a counter, in the table's current order.
    void SaveDtaRefList(const QString& fileName, qint64 transferNo);
    qint64 GetMaxDtaRef();
    // Empty every counter, resp. raise counters below the minimum to it; both
    // accept their changes but leave the changed flag alone.
    void ResetDtaRef();
    void NormDtaRef();

    // ---- recipient routing: from the IK on an insured person's card to the
    // paying cost bearer and the offices that take its data and paper, by the
    // links of the assignment table (Z_ART "01" referral, "02" physical and
    // "03" logical data recipient, "09" paper-receiving office).
    //
    // A search over the links of an IK takes the first row, in the assignment
    // table's current sort order, that passes its filters; the sort order is
    // the tie-break. The physical search alone takes its rows in its own
    // order, kSortZuordnungPhys, over all rows of the table (a filter set in
    // the view does not apply to it). `land` and `bezirk` are the provider's
    // state and district (empty: no filter on it, "99" in a row: every state
    // or district); `day` is the reference date, of which only the day
    // counts.
    // Like the look-ups above, routing leaves the tables' current rows,
    // sort orders and filters alone, so an answer does not depend on the
    // searches that ran before it.

    // IK_PARTNER of the IK's first referral row; throws when there is none or
    // the partner is not in the cost-bearer table.
    QString GetVerweisIK(const QString& ik);
    // The cost bearer reached from the IK over referrals (the IK itself when
    // it is one); throws "Kein Kostentraeger gefunden für IK=" + IK.
    QString GetKTIK(const QString& ik);
    // Throws when the referral of `ikVon` leads to an IK other than `ikNach`.
    void ValidateVerweis(const QString& ikVon, const QString& ikNach);
    // DATEN_IK of the IK's cost-bearer row; empty when it is empty, "*" or
    // the IK has no row.
    QString GetDirectDatenIK(const QString& ik);
    // Logical data recipient: the fixed DATEN_IK, else the end of the "03"
    // links; validated. Throws when there is none.
    QString GetDatenIKLog(const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day);
    // Physical data recipient: the fixed DATENPHYS_IK or the "02" link of the
    // IK, else of its logical recipient, else the logical recipient itself.
    // The "02" search takes the first passing row in kSortZuordnungPhys
    // order, on its own sorted copy of the assignment table (rebuilt when the
    // table's rows change); the assignment table keeps its order, so the
    // other searches give the same answers before and after it. Fails only
    // through GetDatenIKLog.
    QString GetDatenIKPhys(const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day);
    // Paper-receiving office: the fixed PAPIER_IK or the "09" link; the IK
    // itself when there is none. Never throws.
    QString GetPapierIK(const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day);
    // The trimmed channel of the IK's first e-mail row (protocol "070")
    // valid on `day`, else "*** keine Email ***". With `raise` a missing row,
    // an empty address, or (with `dakotaCheck`) a row DAKOTA does not list
    // throws instead.
    QString GetEmailAddr(const QString& ik, bool raise, bool dakotaCheck, DateTimeValue day);
    // The paper-receiving office that the papers of an invoice to the card
    // IK `ik` go to (its cover sheet and its paper print): the paper office of
    // the cost bearer reached from `ik` over referrals, as ResolveIK finds
    // it. Empty when the routing fails before it. Never throws.
    QString GetBelegPapierIK(const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day);
    // Fills `resolution` for the card IK `ik`. A failing step ends it with
    // its error; the members it did not reach stay empty.
    void ResolveIK(const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day,
                   TIKResolution& resolution);
    // The resolution as a text of seven lines (an error line and the members
    // reached when it fails), on the routing views (ResetViews); afterwards
    // the cost-bearer table gets its sort order and filter back and every
    // table its current row. Never throws. `resolved`, when given, is set to
    // whether the IK routes to its recipients (false: the report carries the
    // error line).
    QString GetIKReport(const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day,
                        bool* resolved = nullptr);

    // What a walk over the routing views (the report, the health check)
    // gives back afterwards: the rows of the four tables, the cost-bearer
    // table's sort order and whether it was filtered. The routing tables
    // keep the routing orders. Restoring only navigates and never throws.
    class TViewState {
    public:
        explicit TViewState(TSGBKTStore& store);
        ~TViewState();
        TViewState(const TViewState&) = delete;
        TViewState& operator=(const TViewState&) = delete;

    private:
        TSGBKTStore& m_store;
        quint64 m_marks[4] = {}; // a row being edited is marked too; routing posts it
        QString m_ktOrder;
        bool m_ktFiltered = false;
    };

    // True when a row of the assignment or transfer-data table is valid on
    // `day` by its columns `fromColumn` and `toColumn`: only the days count,
    // an empty start is the earliest day, an empty end never comes.
    static bool ValidOn(const RecordRef& row, const QString& fromColumn, const QString& toColumn, DateTimeValue day);

    // Sort order the physical-recipient search takes its "02" rows in (on
    // its own copy of the assignment table).
    static const QString kSortZuordnungPhys;

    // Sort orders the tables get after loading and from ResetViews.
    static const QString kSortKostentraeger;
    static const QString kSortZuordnungLoad;
    static const QString kSortZuordnungRouting;
    static const QString kSortAnschriften;
    static const QString kSortTransferdaten;
    static const QString kSortSchluessel;

private:
    static Table& ensure(std::unique_ptr<Table>& table);
    static void load(std::unique_ptr<Table>& table, const QString& fileName, const QString& sortOrder);
    void checkKeys(const Table& table, const QString& fileName, bool unique);
    QString ikColumn(const QString& ik, bool raise, const QString& column);
    bool findAnschrift(const QString& ik, const QString& kind, TAnschrift* found);
    // Routing helpers (SGBKTStoreRouting.cpp).
    QString ktColumnOf(const QString& ik, const QString& column);
    QString FindPartnerIK(const QString& ik, const QString& art, const QString& land, const QString& bezirk,
                          DateTimeValue day, bool paperRules);
    QString FindPartnerIK(Table& links, const QString& ik, const QString& art, const QString& land,
                          const QString& bezirk, DateTimeValue day, bool paperRules);
    Table& physicalLinks();
    QString physicalStep(const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day);
    QString searchDatenIKLog(const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day);
    QString searchDatenIKPhys(const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day);
    // The recipient searches depend on the cost-bearer and the assignment
    // table only (their rows and their view order), and on the day: their
    // results are kept per IK, location and day for as long as neither
    // table changed. A filtered table or a pending edit is searched as
    // before (the search posts the edit). A failed search is not kept.
    bool routesCurrent();
    void writeDtaRef(qint64 value, quint64 mark);
    template <typename Search>
    QString cachedRoute(QChar kind, const QString& ik, const QString& land, const QString& bezirk, DateTimeValue day,
                        Search search);

    std::unique_ptr<Table> m_kostentraeger;
    std::unique_ptr<Table> m_zuordnung;
    std::unique_ptr<Table> m_anschriften;
    std::unique_ptr<Table> m_transferdaten;
    std::unique_ptr<Table> m_schluessel;

    // The physical search's copy of the assignment table (physicalLinks) and
    // the table object and revision it was built from.
    std::unique_ptr<Table> m_zuordnungPhys;
    const Table* m_zuordnungPhysSource = nullptr;
    quint64 m_zuordnungPhysRevision = 0;

    // Results of the recipient searches and the tables they were found in.
    QHash<QString, QString> m_routes;
    const Table* m_routesKt = nullptr;
    const Table* m_routesLinks = nullptr;
    quint64 m_routesKtRevision = 0;
    quint64 m_routesLinksRevision = 0;
    QString m_routesKtOrder;
    QString m_routesLinksOrder;

    QString m_kostentraegerFile;
    QString m_anschriftenFile;
    QString m_transferdatenFile;
    QString m_schluesselFile;

    bool m_changed = false;
    qint64 m_dtaRefMin = 1000;
    QStringList m_loadWarnings;
};

} // namespace norvex
