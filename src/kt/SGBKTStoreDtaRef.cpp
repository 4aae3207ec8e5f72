// Transfer numbers: the interchange reference counter per logical data
// recipient, kept in the column DTAREF of the cost-bearer table.

#include "kt/SGBKTStore.h"

#include "core/AtomicFile.h"
#include "core/DataPacket.h"
#include "core/Table.h"

#include <vector>

namespace norvex {

namespace {

const QString kDtaRef = QStringLiteral("DTAREF");
const QString kIK = QStringLiteral("K_IK");

// The counter as a whole number; empty or non-numeric gives `otherwise`.
qint64 counterOf(const QString& text, qint64 otherwise)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : otherwise;
}

// Bookmarks of the rows in the table's current order (filter applied), so
// that the rows can be edited one by one even if an edit moves them.
std::vector<quint64> rowsInOrder(Table& table)
{
    std::vector<quint64> marks;
    marks.reserve(size_t(table.rowCount()));
    for (int i = 0; i < table.rowCount(); ++i) {
        table.setRecNo(i);
        marks.push_back(table.bookmark());
    }
    return marks;
}

} // namespace

qint64 TSGBKTStore::GetNextDtaRef(const QString& ik, qint64 fallback)
{
    Table& base = Kostentraeger();
    if (!base.hasField(kDtaRef))
        return fallback;
    const quint64 mark = base.bookmark();
    if (!base.locate(kIK, {ik})) {
        base.gotoBookmark(mark);
        return -1;
    }
    const qint64 next = counterOf(base.text(kDtaRef), m_dtaRefMin) + 1;
    writeDtaRef(next, mark);
    return next;
}

qint64 TSGBKTStore::PeekNextDtaRef(const QString& ik, qint64 fallback)
{
    Table& base = Kostentraeger();
    if (!base.hasField(kDtaRef))
        return fallback;
    const quint64 mark = base.bookmark();
    const qint64 next = base.locate(kIK, {ik}) ? counterOf(base.text(kDtaRef), m_dtaRefMin) + 1 : -1;
    base.gotoBookmark(mark);
    return next;
}

// Stores `value` as the counter of the current row, accepts it and returns
// to the row marked before; sets the changed flag.
void TSGBKTStore::writeDtaRef(qint64 value, quint64 mark)
{
    Table& base = Kostentraeger();
    // The counter column plays no part in the recipient searches: results
    // found before stay good across this edit, unless the view is ordered
    // by it.
    const bool routesKept = routesCurrent() && !base.sortOrder().contains(kDtaRef, Qt::CaseInsensitive);
    base.edit();
    base.setValue(kDtaRef, QString::number(value));
    base.post();
    base.mergeChangeLog();
    base.gotoBookmark(mark);
    if (routesKept)
        m_routesKtRevision = base.revision();
    m_changed = true;
}

bool TSGBKTStore::RaiseDtaRef(const QString& ik, qint64 atLeast)
{
    Table& base = Kostentraeger();
    if (!base.hasField(kDtaRef))
        return false;
    const quint64 mark = base.bookmark();
    if (!base.locate(kIK, {ik}) || counterOf(base.text(kDtaRef), m_dtaRefMin) >= atLeast) {
        base.gotoBookmark(mark);
        return false;
    }
    writeDtaRef(atLeast, mark);
    return true;
}

bool TSGBKTStore::AddDtaRefField()
{
    const bool added = AddKostentraegerField(
        kDtaRef, QStringLiteral("<FIELD attrname=\"DTAREF\" fieldtype=\"string\" WIDTH=\"9\"/>"));
    return added;
}

void TSGBKTStore::SaveDtaRefList(const QString& fileName, qint64 transferNo)
{
    QStringList names{QStringLiteral("Transfer")};
    QStringList values{QString::number(transferNo)};
    Table& base = Kostentraeger();
    if (base.hasField(kDtaRef)) {
        const quint64 mark = base.bookmark();
        for (int i = 0; i < base.rowCount(); ++i) {
            const RecordRef row = base.viewRow(i);
            const QString value = row.text(kDtaRef);
            if (value.isEmpty())
                continue;
            const QString name = row.text(kIK);
            const int at = names.indexOf(name);
            if (at >= 0) {
                values[at] = value;
            } else {
                names << name;
                values << value;
            }
        }
        base.gotoBookmark(mark);
    }
    QByteArray text;
    for (int i = 0; i < names.size(); ++i)
        text += (names[i] + QLatin1Char('=') + values[i] + QStringLiteral("\r\n")).toLatin1();
    writeFileAtomically(fileName, text);
}

qint64 TSGBKTStore::GetMaxDtaRef()
{
    Table& base = Kostentraeger();
    if (!base.hasField(kDtaRef))
        return 0;
    qint64 max = 0;
    for (int i = 0; i < base.rowCount(); ++i) {
        const QString value = base.viewRow(i).text(kDtaRef);
        if (!value.isEmpty())
            max = std::max(max, counterOf(value, 0));
    }
    return max;
}

void TSGBKTStore::ResetDtaRef()
{
    Table& base = Kostentraeger();
    if (!base.hasField(kDtaRef))
        return;
    const quint64 mark = base.bookmark();
    for (quint64 row : rowsInOrder(base)) {
        if (!base.gotoBookmark(row) || base.text(kDtaRef).isEmpty())
            continue;
        base.edit();
        base.setValue(kDtaRef, QString());
        base.post();
    }
    base.mergeChangeLog();
    base.gotoBookmark(mark);
}

void TSGBKTStore::NormDtaRef()
{
    Table& base = Kostentraeger();
    if (!base.hasField(kDtaRef))
        return;
    const quint64 mark = base.bookmark();
    for (quint64 row : rowsInOrder(base)) {
        if (!base.gotoBookmark(row))
            continue;
        const QString value = base.text(kDtaRef);
        if (value.isEmpty() || counterOf(value, 0) >= m_dtaRefMin)
            continue;
        base.edit();
        base.setValue(kDtaRef, QString::number(m_dtaRefMin));
        base.post();
    }
    base.mergeChangeLog();
    base.gotoBookmark(mark);
}

} // namespace norvex
