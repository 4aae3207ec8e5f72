#include "kt/SGBKTStore.h"

#include "core/DataPacket.h"
#include "core/Error.h"
#include "core/Table.h"
#include "core/Text.h"

#include <QHash>

#include <utility>

namespace norvex {

const QString TSGBKTStore::kSortKostentraeger = QStringLiteral("K_IK");
const QString TSGBKTStore::kSortZuordnungLoad =
    QStringLiteral("K_IK;Z_ART;ISDATEN;Z_LESTANDORTLAND;Z_LESTANDORTBEZIRK;Z_VALIDFROM");
const QString TSGBKTStore::kSortZuordnungRouting =
    QStringLiteral("K_IK;Z_ART;Z_LEART;ISDATEN;Z_LESTANDORTLAND;Z_LESTANDORTBEZIRK;Z_VALIDFROM");
const QString TSGBKTStore::kSortAnschriften = QStringLiteral("K_IK");
const QString TSGBKTStore::kSortTransferdaten = QStringLiteral("K_IK");
const QString TSGBKTStore::kSortSchluessel = QStringLiteral("KTS_SNAME;KTS_KEY");

namespace {

const QString kIK = QStringLiteral("K_IK");
const QString kAnsArt = QStringLiteral("ANS_ART");
const QString kKeineAngaben = QStringLiteral("*** keine Angaben ***");

QStringList sortFields(const QString& order)
{
    QStringList names;
    for (const QString& name : order.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!name.trimmed().isEmpty())
            names.append(name.trimmed());
    }
    return names;
}

bool hasAllFields(const Table& table, const QString& order)
{
    for (const QString& name : sortFields(order)) {
        if (!table.hasField(name))
            return false;
    }
    return true;
}

// True when the table's current order starts with K_IK, so that the rows of
// one IK stand together in the view and locate() finds the first of them by
// binary search.
bool ordersByIK(const Table& table)
{
    const QStringList names = sortFields(table.sortOrder());
    return !names.isEmpty() && names.first().compare(kIK, Qt::CaseInsensitive) == 0;
}

// Look-ups leave the table's current row where it was: locate() moves it,
// and the cost-bearer data view shows and edits the current row, so a name
// or address looked up by the routing, the generator or a print must not
// move the user's position. locate() changes neither the order, the filter
// nor the rows, so the row's position in the view identifies it again
// afterwards (a bookmark would do the same with a linear search). A pending
// edit is posted first, as any navigation of the table would.
class CurrentRowKeeper {
public:
    explicit CurrentRowKeeper(Table& table) : m_table(table)
    {
        if (table.isOpen() && table.state() != Table::State::Browse)
            table.post();
        m_recNo = table.recNo();
        m_eof = table.eof();
        m_bof = table.bof();
    }

    ~CurrentRowKeeper()
    {
        if (m_recNo < 0 || !m_table.isOpen())
            return; // an empty view: nothing can have moved
        if (m_table.recNo() == m_recNo && m_table.eof() == m_eof && m_table.bof() == m_bof)
            return;
        try {
            m_table.setRecNo(m_recNo);
            if (m_eof && m_recNo == m_table.rowCount() - 1)
                m_table.next(); // stays on the last row and sets eof again
            else if (m_bof && m_recNo == 0)
                m_table.prior(); // stays on the first row and sets bof again
        } catch (...) {
            // Only a closed table refuses navigation, and locate() throws on
            // one before it moves anything.
        }
    }

    CurrentRowKeeper(const CurrentRowKeeper&) = delete;
    CurrentRowKeeper& operator=(const CurrentRowKeeper&) = delete;

private:
    Table& m_table;
    int m_recNo = -1;
    bool m_eof = false;
    bool m_bof = false;
};

// Position in the view of the first row, in the table's current order and
// under its current filter, whose K_IK equals `ik`; -1 when there is none.
// The current row stays where it was.
int findIK(Table& table, const QString& ik)
{
    CurrentRowKeeper keep(table);
    if (!table.locate(kIK, {ik}))
        return -1;
    return table.recNo();
}

} // namespace

TSGBKTStore::TSGBKTStore() = default;
TSGBKTStore::~TSGBKTStore() = default;

Table& TSGBKTStore::ensure(std::unique_ptr<Table>& table)
{
    if (!table)
        table = std::make_unique<Table>();
    return *table;
}

Table& TSGBKTStore::Kostentraeger() { return ensure(m_kostentraeger); }
Table& TSGBKTStore::Zuordnung() { return ensure(m_zuordnung); }
Table& TSGBKTStore::Anschriften() { return ensure(m_anschriften); }
Table& TSGBKTStore::Transferdaten() { return ensure(m_transferdaten); }
Table& TSGBKTStore::Schluessel() { return ensure(m_schluessel); }

// ---------------------------------------------------------------- loading

// The file is read into a table of its own first; only when it was read
// completely and has the columns of `sortOrder` does its content replace the
// table's. A failure therefore leaves the table (rows, order, filter,
// current row) as it was. The Table object itself stays the same, so views
// bound to it keep working.
void TSGBKTStore::load(std::unique_ptr<Table>& slot, const QString& fileName, const QString& sortOrder)
{
    std::unique_ptr<Table> fresh = datapacket::readFile(fileName); // names file and line on error
    // The rows are sorted once, in the table itself below; here only the
    // columns of the order are checked.
    for (const QString& name : sortFields(sortOrder)) {
        const int field = fresh->fieldIndex(name);
        if (field < 0)
            throw Error(QStringLiteral("Datei %1: Tabelle: Feld '%2' nicht gefunden").arg(fileName, name));
        if (fresh->schema().field(field).type == FieldType::Nested)
            throw Error(QStringLiteral("Datei %1: Tabelle: Feld '%2' ist eine Untertabelle").arg(fileName, name));
    }

    Table& table = ensure(slot);
    // An order set in the view may name a column the new file lacks; it is
    // replaced by the standard order below anyway.
    const QString previousOrder = table.sortOrder();
    const bool clearOrder = table.isOpen() && !hasAllFields(*fresh, previousOrder);
    if (clearOrder)
        table.setSortOrder(QString());
    try {
        table.assignFrom(std::move(fresh));
    } catch (const Error& e) {
        if (clearOrder)
            table.setSortOrder(previousOrder); // the old rows still have these columns
        throw Error(QStringLiteral("Datei %1: %2").arg(fileName, e.message()));
    }
    table.setSortOrder(sortOrder);
    table.first();
}

// The delivered files are used as they come; what no look-up can use, or
// uses only in part, is named in a warning so that the user can have the
// file corrected.
void TSGBKTStore::checkKeys(const Table& table, const QString& fileName, bool unique)
{
    const int key = table.schema().indexOf(kIK);
    if (key < 0)
        return;
    int withoutKey = 0;
    QHash<QString, int> seen;
    QStringList repeated;
    for (int i = 0; i < table.totalRowCount(); ++i) {
        const QString ik = table.physicalRow(i).value(key).toString().trimmed();
        if (ik.isEmpty()) {
            ++withoutKey;
        } else if (unique && ++seen[ik] == 2) {
            repeated << ik;
        }
    }
    if (withoutKey == 1)
        m_loadWarnings << QStringLiteral("Warnung: Datei %1: 1 Zeile ohne K_IK wird nicht verwendet.").arg(fileName);
    else if (withoutKey > 1)
        m_loadWarnings << QStringLiteral("Warnung: Datei %1: %2 Zeilen ohne K_IK werden nicht verwendet.")
                              .arg(fileName)
                              .arg(withoutKey);
    if (!repeated.isEmpty()) {
        const int shown = 10;
        QString list = QStringList(repeated.mid(0, shown)).join(QStringLiteral(", "));
        if (repeated.size() > shown)
            list += QStringLiteral(" … (%1 IK)").arg(repeated.size());
        m_loadWarnings << QStringLiteral("Warnung: Datei %1: IK mehrfach vorhanden, es gilt jeweils die erste Zeile: %2")
                              .arg(fileName, list);
    }
}

QStringList TSGBKTStore::TakeLoadWarnings()
{
    return std::exchange(m_loadWarnings, {});
}

void TSGBKTStore::LoadKostentraeger(const QString& fileName)
{
    load(m_kostentraeger, fileName, kSortKostentraeger);
    m_kostentraegerFile = fileName;
    m_changed = false;
    checkKeys(*m_kostentraeger, fileName, true);
}

void TSGBKTStore::LoadZuordnung(const QString& fileName)
{
    load(m_zuordnung, fileName, kSortZuordnungLoad);
    checkKeys(*m_zuordnung, fileName, false);
}

void TSGBKTStore::LoadAnschriften(const QString& fileName)
{
    load(m_anschriften, fileName, kSortAnschriften);
    m_anschriftenFile = fileName;
    checkKeys(*m_anschriften, fileName, false);
}

void TSGBKTStore::LoadTransferdaten(const QString& fileName)
{
    load(m_transferdaten, fileName, kSortTransferdaten);
    m_transferdatenFile = fileName;
    checkKeys(*m_transferdaten, fileName, false);
}

void TSGBKTStore::LoadSchluessel(const QString& fileName)
{
    load(m_schluessel, fileName, kSortSchluessel);
    m_schluesselFile = fileName;
}

// ---------------------------------------------------------------- look-ups

void TSGBKTStore::ValidateIK(const QString& ik, const QString& context)
{
    if (ik.size() != 9)
        throw Error(QStringLiteral("TSGBKTStore ValidateIK IK nicht Laenge 9 "));
    if (findIK(Kostentraeger(), ik) < 0)
        throw Error(QStringLiteral("TSGBKTStore IK nicht validiert ") + ik + QLatin1Char(' ') + context);
}

// GetIKPretty and the two name variants: the column's value of the IK's row,
// also when it is empty. The IK is looked up whatever its length when the
// raise flag is off.
QString TSGBKTStore::ikColumn(const QString& ik, bool raise, const QString& column)
{
    if (raise && ik.size() != 9)
        throw Error(QStringLiteral("TSGBKTStore GetIKPretty IK nicht Laenge 9 "));
    Table& table = Kostentraeger();
    const int pos = findIK(table, ik);
    if (pos >= 0)
        return table.viewRow(pos).text(column);
    if (raise)
        throw Error(QStringLiteral("TSGBKTStore IK nicht vorhanden IK=") + ik);
    return kKeineAngaben;
}

QString TSGBKTStore::GetIKPretty(const QString& ik, bool raise)
{
    return ikColumn(ik, raise, QStringLiteral("KT_KURZBEZ"));
}

QString TSGBKTStore::GetIKName1(const QString& ik, bool raise)
{
    return ikColumn(ik, raise, QStringLiteral("KT_NAME1"));
}

QString TSGBKTStore::GetIKName2(const QString& ik, bool raise)
{
    return ikColumn(ik, raise, QStringLiteral("KT_NAME2"));
}

QString TSGBKTStore::GetKurzBez(const QString& ik)
{
    Table& table = Kostentraeger();
    const int pos = findIK(table, ik);
    if (pos < 0)
        return QStringLiteral("***");
    const QVariant value = table.viewRow(pos).value(QStringLiteral("KT_KURZBEZ"));
    // Only a missing value counts as "no name"; an empty one is returned as is.
    if (value.isNull())
        return QStringLiteral("***");
    return value.toString();
}

bool TSGBKTStore::IsKT(const QString& ik)
{
    Table& table = Kostentraeger();
    const int pos = findIK(table, ik);
    return pos >= 0 && table.viewRow(pos).text(QStringLiteral("ISKT")) == QLatin1String("T");
}

// The first address row of the IK with ANS_ART = kind in the address
// table's current order.
bool TSGBKTStore::findAnschrift(const QString& ik, const QString& kind, TAnschrift* out)
{
    Table& table = Anschriften();
    int found = -1;
    if (ordersByIK(table)) {
        // The IK's rows stand together from the first one on: find that one by
        // binary search and walk them in order.
        const int ikField = table.fieldIndex(kIK);
        const int artField = table.fieldIndex(kAnsArt);
        if (artField < 0)
            throw Error(QStringLiteral("Tabelle: Feld '%1' nicht gefunden").arg(kAnsArt));
        const int start = findIK(table, ik);
        for (int pos = start; pos >= 0 && pos < table.rowCount(); ++pos) {
            const RecordRef row = table.viewRow(pos);
            if (row.value(ikField).toString() != ik)
                break;
            if (row.value(artField).toString() == kind) {
                found = pos;
                break;
            }
        }
    } else {
        CurrentRowKeeper keep(table);
        if (table.locate(kIK + QLatin1Char(';') + kAnsArt, {ik, kind}))
            found = table.recNo();
    }
    if (found < 0)
        return false;
    const RecordRef row = table.viewRow(found);
    *out = {kind, row.text(QStringLiteral("ANS_PLZ")), row.text(QStringLiteral("ANS_ORT")),
            row.text(QStringLiteral("ANS_STRASSE"))};
    return true;
}

bool TSGBKTStore::FindAnschrift(const QString& ik, const QString& kind, TAnschrift* found)
{
    QString current = kind;
    if (current == QLatin1String("3")) {
        if (findAnschrift(ik, current, found))
            return true;
        current = QStringLiteral("2");
    }
    if (current == QLatin1String("2")) {
        if (findAnschrift(ik, current, found))
            return true;
        current = QStringLiteral("1");
    }
    return findAnschrift(ik, current, found);
}

QString TSGBKTStore::GetAnschrift(const QString& ik, const QString& kind)
{
    TAnschrift found;
    if (!FindAnschrift(ik, kind, &found))
        return QStringLiteral("*** keine Anschrift ***");
    return text::format(QStringLiteral("%s %s %s"), {found.Plz, found.Ort, found.Strasse});
}

bool TSGBKTStore::HasIK(const QString& ik)
{
    return findIK(Kostentraeger(), ik) >= 0;
}

// ---------------------------------------------------------------- views and saving

void TSGBKTStore::ResetViews()
{
    const std::pair<Table*, const QString*> tables[] = {
        {&Kostentraeger(), &kSortKostentraeger},
        {&Zuordnung(), &kSortZuordnungRouting},
        {&Anschriften(), &kSortAnschriften},
        {&Transferdaten(), &kSortTransferdaten},
    };
    for (const auto& [table, order] : tables) {
        // A closed table (the cost-bearer table after a column was added to
        // its file) has no view to reset.
        if (!table->isOpen())
            continue;
        table->setFiltered(false);
        table->setSortOrder(*order);
    }
}

void TSGBKTStore::SaveKostentraeger(bool force)
{
    if (!force && !m_changed)
        return;
    if (!m_kostentraeger || !m_kostentraeger->isOpen() || m_kostentraegerFile.isEmpty())
        return;
    m_kostentraeger->mergeChangeLog();
    datapacket::writeFile(*m_kostentraeger, m_kostentraegerFile);
    m_changed = false;
}

bool TSGBKTStore::AddKostentraegerField(const QString& fieldName, const QString& fieldXml)
{
    const bool added =
        datapacket::AddDatapacketField(Kostentraeger(), fieldName, m_kostentraegerFile, fieldXml);
    if (added)
        m_changed = false;
    return added;
}

} // namespace norvex
