#include "store/AuftragStore.h"
#include "store/AuftragColumns.h"

#include "core/AtomicFile.h"
#include "core/DataPacket.h"
#include "core/Error.h"
#include "core/Ik.h"
#include "core/Paths.h"
#include "core/Table.h"
#include "core/Text.h"
#include "sgb/OrderFiles.h"
#include "sgb/SGBAuftrag.h"
#include "sgb/Sgbv.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTime>

#include <algorithm>

namespace norvex {

const QString TAuftragSTore::PlaceholderEmail = QStringLiteral("keine-adresse@norvex.invalid");
const QString TAuftragSTore::ImportedMark = QStringLiteral("?importiert");
const QString TAuftragSTore::RebuiltReason =
    QStringLiteral("aus dem Archiv wiederhergestellt, Versandstatus unbekannt (erst als versandt oder nicht "
                   "versandt markieren)");

bool TAuftragSTore::IsMarkEmpty(const RecordRef& row, const QString& field)
{
    return row.isNull(field) || row.text(field).trimmed().isEmpty();
}

bool TAuftragSTore::IsRebuilt(const RecordRef& row)
{
    const Table* t = row.table();
    return t && t->hasField(auftragspalte::A_REKONSTRUIERT) && !IsMarkEmpty(row, auftragspalte::A_REKONSTRUIERT);
}

namespace {

const QString& kId = auftragspalte::A_ID;
const QString& kHandle = auftragspalte::A_HANDLE;
const QString& kErzeugt = auftragspalte::A_ERZEUGT;
const QString& kEnc = auftragspalte::A_ENC;
const QString& kVersandt = auftragspalte::A_VERSANDT;
const QString& kAbsIK = auftragspalte::A_ABS_EIGN_IK;
const QString& kEmpfIK = auftragspalte::A_EMPF_IK;
const QString& kEmpfName = auftragspalte::A_EMPF_NAME;
const QString& kEmpfEmail = auftragspalte::A_EMPF_EMAIL;
const QString& kTransfer = auftragspalte::A_TRANSFER;
const QString& kDtaRef = auftragspalte::DTAREF;
const QString& kRebuilt = auftragspalte::A_REKONSTRUIERT;

const QString kNull = QStringLiteral("null");
const QString kCallbackMissing = QStringLiteral("Callback muss gesetzt sein.");
const QString kAufSuffix = QStringLiteral(".AUF");

// Every column but DTAREF, which older files lack.
const QStringList kRequiredColumns = {kId, kHandle, kErzeugt, kEnc, kVersandt, kAbsIK,
                                      kEmpfIK, kEmpfName, kEmpfEmail, kTransfer};

bool isOpen(const RecordRef& row)
{
    return TAuftragSTore::IsMarkEmpty(row, kEnc) && TAuftragSTore::IsMarkEmpty(row, kVersandt);
}

// Open, and known not to have been sent: what goes to DAKOTA.
bool isPending(const RecordRef& row)
{
    return isOpen(row) && !TAuftragSTore::IsRebuilt(row);
}

template <typename Pred>
bool consistsOf(const QString& name, Pred allowed)
{
    if (!paths::isSafeFileName(name))
        return false;
    return std::all_of(name.begin(), name.end(), allowed);
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A handle is the recipient IK, "_" and the time "YYYYMMDD_HHNNSSZZZ".
bool isHandleName(const QString& name)
{
    return consistsOf(name, [](QChar c) { return isDigit(c) || c == QLatin1Char('_'); });
}

// A transfer name is "E" or "T", "SOL0" and three digits.
bool isTransferName(const QString& name)
{
    return consistsOf(name, [](QChar c) { return isDigit(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')); });
}

// Replaces `to` by a copy of `from`. False when the old target cannot be
// removed or the copy fails.
bool copyOver(const QString& from, const QString& to)
{
    if (QFileInfo::exists(to) && !QFile::remove(to))
        return false;
    return QFile::copy(from, to);
}

// Lines of an 8-bit text file: CR, LF and CR LF end a line; a final line
// break adds no empty line.
QStringList splitLines(const QByteArray& bytes)
{
    const QString text = QString::fromLatin1(bytes);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

// The first `count` lines of a file; false when it cannot be read.
bool readFirstLines(const QString& path, int count, QStringList& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    lines.clear();
    while (lines.size() < count && !file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        lines << QString::fromLatin1(line);
    }
    return file.error() == QFileDevice::NoError;
}

// "YYYYMMDDHHNNSS": year, month and day must be numbers; an hour, minute or
// second that is missing or not a number counts as 0.
DateTimeValue parseCreationTime(const QString& text, const QString& file)
{
    auto bad = [&]() {
        return Error(QStringLiteral("TAuftragSTore ImportFromArchive: '%1' ist keine gültige Erstellungszeit (%2)")
                         .arg(text, file));
    };
    auto required = [&](int from, int length) {
        const QString digits = text.mid(from, length);
        if (!text::isDigits(digits))
            throw bad();
        return digits.toInt();
    };
    auto optional = [&](int from, int length) {
        const QString digits = text.mid(from, length);
        return text::isDigits(digits) ? digits.toInt() : 0;
    };
    const QDate date(required(0, 4), required(4, 2), required(6, 2));
    const QTime time(optional(8, 2), optional(10, 2), optional(12, 2));
    if (!date.isValid() || !time.isValid())
        throw bad();
    return dates::fromDateTime(date, time);
}

// A value taken from an order file for a row: control characters cannot be
// stored (the store file could no longer be written), so the file is refused.
QString storableValue(const QString& value, const char* what, const QString& file)
{
    for (const QChar c : value) {
        if (c.unicode() < 0x20)
            throw Error(QStringLiteral("TAuftragSTore ImportFromArchive: %1 enthält Steuerzeichen (%2)")
                            .arg(QString::fromUtf8(what), file));
    }
    return value;
}

void insertSorted(QStringList& list, const QString& value)
{
    const auto pos = std::lower_bound(list.begin(), list.end(), value);
    if (pos == list.end() || *pos != value)
        list.insert(pos, value);
}

QSet<QString> handlesOf(const Table& table)
{
    QSet<QString> handles;
    for (int i = 0; i < table.totalRowCount(); ++i)
        handles.insert(table.physicalRow(i).text(kHandle));
    return handles;
}

qint64 largestId(const Table& table)
{
    qint64 largest = 0;
    for (int i = 0; i < table.totalRowCount(); ++i)
        largest = std::max(largest, table.physicalRow(i).asInt(kId));
    return largest;
}

} // namespace

TAuftragSTore::TAuftragSTore() = default;
TAuftragSTore::~TAuftragSTore() = default;

// ---------------------------------------------------------------- set-up

void TAuftragSTore::Configure(const QString& importDir, const QString& archiveDir, const QString& emailDir,
                              const QString& dakotaDataDir, const QString& dakotaOutDir)
{
    m_importDir = importDir;
    m_archiveDir = archiveDir;
    m_emailDir = emailDir;
    m_dakotaDataDir = dakotaDataDir;
    m_dakotaOutDir = dakotaOutDir;
}

void TAuftragSTore::SetCopyDir(const QString& copyDir)
{
    m_copyDir = copyDir;
}

void TAuftragSTore::SetCallback(NotifyCallback callback)
{
    m_callback = std::move(callback);
}

Table& TAuftragSTore::table() const
{
    if (!m_table)
        throw Error(QStringLiteral("TAuftragSTore Auftragsliste nicht geladen."));
    return *m_table;
}

Table& TAuftragSTore::Auftraege()
{
    return table();
}

void TAuftragSTore::notify(const QString& action, qint64 number, const QString& text) const
{
    if (m_callback)
        m_callback(this, action, number, text);
}

void TAuftragSTore::progress(const QString& action, qint64 position, qint64 total, const QString& text) const
{
    notify(action, notify::packProgress(position, total), text);
}

void TAuftragSTore::requireCallback() const
{
    if (!m_callback)
        throw Error(kCallbackMissing);
}

// The file is read into a table of its own and checked first; only then does
// its content replace the rows. A failure leaves rows, last id and file name
// as they were, so that a later Save cannot write a half-loaded store. The
// Table object stays the same for the grids bound to it.
void TAuftragSTore::Load(const QString& fileName)
{
    std::unique_ptr<Table> fresh = datapacket::readFile(fileName); // names the file on error
    for (const QString& column : kRequiredColumns) {
        if (!fresh->hasField(column))
            throw Error(QStringLiteral("Datei %1: das Feld %2 fehlt").arg(fileName, column));
    }
    try {
        fresh->setSortOrder(kId);
    } catch (const Error& e) {
        throw Error(QStringLiteral("Datei %1: %2").arg(fileName, e.message()));
    }

    if (!m_table) {
        m_table = std::make_unique<Table>();
        // Every deletion of a row, whoever deletes it, is announced first.
        m_table->setBeforeDelete([this](Table& t) {
            requireCallback();
            notify(notify::Delete, t.current().asInt(kId), kNull);
        });
    }
    Table& t = *m_table;
    // The view may be sorted on a column the new file lacks; the standard
    // order replaces it below anyway. A closed table (its file was edited)
    // has no view; taking the new rows opens it again.
    const bool wasOpen = t.isOpen();
    const QString previousOrder = t.sortOrder();
    if (wasOpen)
        t.setSortOrder(QString());
    try {
        t.assignFrom(std::move(fresh));
    } catch (const Error& e) {
        if (wasOpen)
            t.setSortOrder(previousOrder);
        throw Error(QStringLiteral("Datei %1: %2").arg(fileName, e.message()));
    }
    t.setSortOrder(kId);
    t.first();
    m_fileName = fileName;
    // The highest id known, also when A_ID is stored as text and its order
    // is not numeric.
    m_lastId = largestId(t);
}

void TAuftragSTore::AnnounceOpenOrders()
{
    requireCallback();
    Table& t = table();
    m_lastId = largestId(t);
    for (int i = 0; i < t.rowCount(); ++i) {
        const RecordRef row = t.viewRow(i);
        if (TAuftragSTore::IsMarkEmpty(row, kVersandt))
            notify(notify::Insert, row.asInt(kId), row.text(kTransfer) + QLatin1Char(' ') + row.text(kEmpfName));
    }
}

// A closed table (its file was edited by AddDatapacketField) holds no rows
// and must not be written over the file.
void TAuftragSTore::Save()
{
    if (!m_table || !m_table->isOpen() || m_fileName.isEmpty())
        return;
    if (m_table->state() != Table::State::Browse)
        m_table->post();
    m_table->mergeChangeLog();
    datapacket::writeFile(*m_table, m_fileName);
}

bool TAuftragSTore::AddDtaRefField()
{
    Table& t = table();
    if (t.hasField(kDtaRef))
        return false;
    Save();
    const bool added = datapacket::AddDatapacketField(
        t, kDtaRef, m_fileName, QStringLiteral("<FIELD attrname=\"DTAREF\" fieldtype=\"string\" WIDTH=\"9\"/>"));
    Load(m_fileName);
    return added;
}

// ---------------------------------------------------------------- rows

void TAuftragSTore::AddOrder(const TSGBAuftrag& order)
{
    Table& t = table();
    const qint64 id = m_lastId + 1;
    t.append();
    try {
        t.setValue(kId, id);
        t.setValue(kHandle, order.Handle);
        t.setValue(kErzeugt, dates::now());
        t.setValue(kVersandt, QVariant());
        t.setValue(kAbsIK, order.AbsEignerIK);
        t.setValue(kEmpfIK, order.EmpfPhysIK);
        t.setValue(kEmpfName, order.EmpfName);
        t.setValue(kEmpfEmail, PlaceholderEmail);
        t.setValue(kTransfer, order.Transfer);
        if (t.hasField(kDtaRef))
            t.setValue(kDtaRef, QString::number(order.DtaRef));
        t.post();
    } catch (...) {
        t.cancel();
        throw;
    }
    m_lastId = id;
    notify(notify::Insert, id, t.text(kTransfer) + QLatin1Char(' ') + t.text(kEmpfName));
}

void TAuftragSTore::DeleteOrder(const TSGBAuftrag& order)
{
    if (!LocateHandle(order.Handle))
        throw Error(QStringLiteral("Cannot delete Auftrag handle=") + order.Handle);
    table().remove();
}

bool TAuftragSTore::LocateID(qint64 id)
{
    return table().locate(kId, {id});
}

bool TAuftragSTore::LocateHandle(const QString& handle)
{
    return table().locate(kHandle, {handle});
}

QString TAuftragSTore::GetOrderPath() const
{
    if (!m_table || m_archiveDir.isEmpty())
        return {};
    const RecordRef row = m_table->current();
    if (!row.isValid())
        return {};
    const QString handle = row.text(kHandle);
    if (!isHandleName(handle))
        return {};
    return archivePath(handle);
}

QString TAuftragSTore::GetOrderPathByID(qint64 id)
{
    if (!LocateID(id))
        return {};
    return GetOrderPath();
}

QString TAuftragSTore::archivePath(const QString& name) const
{
    return QDir::cleanPath(QDir(m_archiveDir).filePath(name));
}

// ---------------------------------------------------------------- marks

void TAuftragSTore::setMark(const QString& field, const QVariant& value)
{
    Table& t = table();
    t.edit();
    try {
        t.setValue(field, value);
        // Whoever marks the order knows its send state now.
        if (t.hasField(kRebuilt))
            t.setValue(kRebuilt, QVariant());
        t.post();
    } catch (...) {
        t.cancel();
        throw;
    }
}

void TAuftragSTore::MarkSent(DateTimeValue sentAt)
{
    setMark(kVersandt, sentAt);
    requireCallback();
    notify(notify::EmailVersandt, table().asInt(kId), kNull);
}

void TAuftragSTore::MarkSentNow()
{
    MarkSent(dates::now());
}

void TAuftragSTore::MarkNotSent()
{
    setMark(kVersandt, QVariant());
    requireCallback();
    notify(notify::EmailNichtVersandt, table().asInt(kId), table().text(kEmpfName));
}

void TAuftragSTore::MarkEncrypted()
{
    setMark(kEnc, dates::now());
}

void TAuftragSTore::ClearEncrypted()
{
    setMark(kEnc, QVariant());
}

// ---------------------------------------------------------------- hand-over

void TAuftragSTore::GetPendingSenderIKs(QStringList& list) const
{
    list.clear();
    if (!m_table)
        return;
    for (int i = 0; i < m_table->rowCount(); ++i) {
        const RecordRef row = m_table->viewRow(i);
        if (isPending(row))
            insertSorted(list, row.text(kAbsIK));
    }
}

// Checks the names of the current row that become file names; a row that
// fails is reported and must not be copied.
bool TAuftragSTore::namesUsable(Names names) const
{
    const RecordRef row = m_table->current();
    struct Check {
        QString value;
        bool (*valid)(const QString&);
    };
    QList<Check> checks = {{row.text(kHandle), isHandleName}, {row.text(kTransfer), isTransferName}};
    if (names == Names::HandleTransferIK)
        checks.append({row.text(kEmpfIK), ik::isValid});
    for (const Check& c : checks) {
        if (!c.valid(c.value)) {
            progress(notify::Progress, 1, 1,
                     text::format(QStringLiteral("Auftrag %s übersprungen: ungültiger Dateiname '%s'"),
                                  {row.text(kId), c.value}));
            return false;
        }
    }
    return true;
}

// The copy operations' common start: an unsent current row whose names are
// usable as file names, and the target directory `base`/`subDir`, created.
bool TAuftragSTore::unsentRowTarget(const QString& base, const QString& subDir, QDir* target)
{
    if (!m_table || m_archiveDir.isEmpty() || base.isEmpty())
        return false;
    const RecordRef row = m_table->current();
    if (!row.isValid() || !TAuftragSTore::IsMarkEmpty(row, kVersandt) || !namesUsable(Names::HandleTransferIK))
        return false;
    *target = QDir(QDir(base).filePath(subDir));
    return QDir().mkpath(target->path());
}

// The data file goes first and the order file, which tells DAKOTA that there
// is something to send, last; when the order file cannot follow, the data
// file is taken back, so DAKOTA never finds one without the other.
bool TAuftragSTore::ExportToDakota()
{
    try {
        const RecordRef row = m_table ? m_table->current() : RecordRef();
        QDir target;
        if (!unsentRowTarget(m_dakotaDataDir, row.isValid() ? row.text(kEmpfIK).left(8) : QString(), &target))
            return false;
        const QString handle = row.text(kHandle);
        const QString transfer = row.text(kTransfer);
        const QString dataTarget = target.filePath(transfer);
        if (!copyOver(archivePath(handle), dataTarget))
            return false;
        if (!copyOver(archivePath(handle + kAufSuffix), target.filePath(transfer + kAufSuffix))) {
            QFile::remove(dataTarget);
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

int TAuftragSTore::ExportPending()
{
    return exportOpen(nullptr);
}

int TAuftragSTore::ExportPendingForIK(const QString& ik)
{
    return exportOpen(&ik);
}

int TAuftragSTore::exportOpen(const QString* ik)
{
    if (!m_table)
        return 0;
    Table& t = *m_table;
    auto ofSender = [&](const RecordRef& row) { return isOpen(row) && (!ik || row.text(kAbsIK) == *ik); };
    auto wanted = [&](const RecordRef& row) { return ofSender(row) && !IsRebuilt(row); };
    const QString searching = ik ? text::format(QStringLiteral("Suche Dateien [IK=%s]"), {*ik})
                                 : QStringLiteral("Suche Dateien");
    const int rows = t.rowCount();
    int pending = 0;
    for (int i = 0; i < rows; ++i) {
        if (wanted(t.viewRow(i)))
            ++pending;
        progress(notify::ProgressNoLog, i + 1, rows, searching);
    }
    progress(notify::Progress, 1, 1,
             ik ? text::format(QStringLiteral("%d Datei(en) stehen für %s zum Export an."), {pending, *ik})
                : text::format(QStringLiteral("%d Datei(en) stehen zum Export an."), {pending}));

    int exported = 0;
    for (int i = 0; i < rows; ++i) {
        t.setRecNo(i);
        if (!ofSender(t.current()))
            continue;
        if (IsRebuilt(t.current())) {
            progress(notify::Progress, i + 1, rows,
                     text::format(QStringLiteral("Auftrag %s (%s) NICHT zu Dakota exportiert: %s"),
                                  {t.text(kId), t.text(kTransfer), RebuiltReason}));
            continue;
        }
        if (ExportToDakota()) {
            ++exported;
            progress(notify::Progress, i + 1, rows,
                     text::format(QStringLiteral("Auftrag %s (%s) zu Dakota exportiert."),
                                  {t.text(kId), t.text(kTransfer)}));
        } else {
            progress(notify::Progress, i + 1, rows,
                     text::format(QStringLiteral("Auftrag %s NICHT zu Dakota exportiert."), {t.text(kId)}));
        }
    }
    return exported;
}

bool TAuftragSTore::CopyToCopyDir()
{
    try {
        const QString copyDir = m_copyDir.trimmed();
        if (copyDir.isEmpty() || !m_table || m_archiveDir.isEmpty())
            return false;
        if (!m_table->current().isValid() || !namesUsable(Names::HandleTransfer))
            return false;
        if (!QDir().mkpath(copyDir))
            return false;
        return copyOver(archivePath(m_table->text(kHandle)), QDir(copyDir).filePath(m_table->text(kTransfer)));
    } catch (...) {
        return false;
    }
}

// A source that is missing is skipped, but an older file of the same name in
// the target directory is removed all the same: transfer names repeat, and
// the mail must never carry another order's file.
bool TAuftragSTore::PrepareMail(TEmailData& data)
{
    try {
        const RecordRef row = m_table ? m_table->current() : RecordRef();
        QDir target;
        if (!unsentRowTarget(m_emailDir, row.isValid() ? row.text(kEmpfIK) : QString(), &target))
            return false;
        const QString handle = row.text(kHandle);
        const QString transfer = row.text(kTransfer);
        const QString aufTarget = target.filePath(transfer + kAufSuffix);
        const QString dataTarget = target.filePath(transfer);
        const std::pair<QString, QString> copies[] = {
            {archivePath(handle + kAufSuffix), aufTarget},
            {archivePath(handle + QStringLiteral(".ENC")), dataTarget},
        };
        for (const auto& [from, to] : copies) {
            if (QFileInfo::exists(from)) {
                if (!copyOver(from, to))
                    return false;
            } else if (QFileInfo::exists(to) && !QFile::remove(to)) {
                return false;
            }
        }
        data.Empfaenger = row.text(kEmpfEmail);
        data.Betreff = row.text(kAbsIK);
        data.DatenDatei = dataTarget;
        data.AuftragDatei = aufTarget;
        return true;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------- maintenance

int TAuftragSTore::DeleteOlderThan(int days)
{
    Table& t = table();
    t.setSortOrder(kErzeugt);
    const int total = t.rowCount();
    const DateTimeValue limit = dates::now() - days;
    int visit = 0;
    int deleted = 0;
    int position = 0;
    while (position < t.rowCount()) {
        t.setRecNo(position);
        ++visit;
        if (limit > t.asDateTime(kErzeugt)) {
            t.remove(); // the next row moves up to this position
            ++deleted;
            progress(notify::ProgressNoLog, visit, total,
                     text::format(QStringLiteral("%d/%d, Auftrag gelöscht (gelöscht %d)"), {visit, total, deleted}));
        } else {
            ++position;
            progress(notify::ProgressNoLog, visit, total,
                     text::format(QStringLiteral("%d/%d, Auftrag ignoriert (gelöscht %d)"), {visit, total, deleted}));
        }
    }
    return deleted;
}

// The handles of the archive's order files that no row names, sorted.
QStringList TAuftragSTore::orphanHandles() const
{
    if (m_archiveDir.isEmpty())
        return {};
    const QStringList names =
        QDir(m_archiveDir).entryList({QStringLiteral("*") + kAufSuffix}, QDir::Files | QDir::CaseSensitive, QDir::Name);
    const QSet<QString> known = handlesOf(table());
    QStringList orphans;
    for (int i = 0; i < names.size(); ++i) {
        const QString handle = names[i].chopped(kAufSuffix.size());
        if (known.contains(handle)) {
            progress(notify::ProgressNoLog, i + 1, names.size(),
                     text::format(QStringLiteral("%d/%d, Auftrag bearbeiten %s"), {i + 1, names.size(), handle}));
        } else {
            insertSorted(orphans, handle);
            progress(notify::ProgressNoLog, i + 1, names.size(),
                     text::format(QStringLiteral("%d/%d, Auftrag Löschmarke %s"), {i + 1, names.size(), handle}));
        }
    }
    return orphans;
}

TAuftragSTore::Verwaist TAuftragSTore::CountOrphans() const
{
    Verwaist v;
    for (const QString& handle : orphanHandles()) {
        if (!paths::isSafeFileName(handle))
            continue;
        ++v.auftraege;
        for (const QString& name : orderfiles::all(handle)) {
            if (QFileInfo::exists(archivePath(name)))
                ++v.dateien;
        }
    }
    return v;
}

int TAuftragSTore::CleanupArchiveFiles()
{
    if (m_archiveDir.isEmpty())
        return 0;
    const QStringList orphans = orphanHandles();

    int total = 0;
    for (int i = 0; i < orphans.size(); ++i) {
        const QString& handle = orphans[i];
        if (!paths::isSafeFileName(handle))
            continue;
        int removed = 0;
        for (const QString& name : orderfiles::all(handle)) {
            if (QFile::remove(archivePath(name)))
                ++removed;
        }
        total += removed;
        progress(notify::ProgressNoLog, i + 1, orphans.size(),
                 text::format(QStringLiteral("Auftrag %s %d Dateien gelöscht"), {handle, removed}));
    }
    return total;
}

QString TAuftragSTore::FindByDtaRef(qint64 number) const
{
    const Table& t = table();
    if (m_archiveDir.isEmpty())
        return {};
    const QString key = TSgbv::UnbReferenzText(number);
    QHash<QString, int> rowOf;
    for (int i = 0; i < t.totalRowCount(); ++i)
        rowOf.insert(t.physicalRow(i).text(kHandle), i);

    QString result;
    const QStringList names = QDir(m_archiveDir).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (name.contains(QLatin1Char('.')))
            continue; // only the data files have no extension
        QStringList lines;
        if (!readFirstLines(archivePath(name), 4, lines) || lines.isEmpty() || !lines[0].contains(key))
            continue;
        const QString fourth = lines.size() >= 4 ? lines[3] : QString();
        const auto found = rowOf.constFind(name);
        if (found != rowOf.constEnd()) {
            const RecordRef row = t.physicalRow(*found);
            result += row.text(kTransfer) + QLatin1Char(' ') + row.text(kVersandt) + QLatin1Char(' ') + name
                + QStringLiteral("   +++ ") + fourth;
        } else {
            result += name + QStringLiteral(" nicht in Auftragsliste") + QStringLiteral("   +++ ") + fourth;
        }
    }
    return result;
}

// Each order file is taken completely or not at all: its row and its
// invoice pairs are made ready before the row is added, so a failure (a bad
// creation time, an unreadable data file) leaves nothing half done and a
// later run can take the file again.
int TAuftragSTore::ImportFromArchive(int days, QStringList& list)
{
    list.clear();
    Table& t = table();
    if (m_archiveDir.isEmpty())
        return 0;
    int added = 0;
    const DateTimeValue limit = dates::now() - days;
    QSet<QString> known = handlesOf(t);
    const QStringList names =
        QDir(m_archiveDir).entryList({QStringLiteral("*") + kAufSuffix}, QDir::Files | QDir::CaseSensitive, QDir::Name);
    for (const QString& name : names) {
        const QString aufPath = archivePath(name);
        const QFileInfo info(aufPath);
        if (!info.exists() || !(dates::fromDateTime(info.lastModified()) > limit))
            continue;
        const QString handle = name.chopped(kAufSuffix.size());
        if (known.contains(handle))
            continue;
        QFile aufFile(aufPath);
        if (!aufFile.open(QIODevice::ReadOnly))
            continue; // gone since the listing
        const TAuftragKopf kopf = TSGBAuftrag::ReadRecord(aufFile.readAll());
        aufFile.close();
        const QString transfer = storableValue(kopf.Transfer, "Dateiname", aufPath);
        const QString senderIK = storableValue(kopf.AbsEignerIK, "Absender-IK", aufPath);
        const QString recipientIK = storableValue(kopf.EmpfPhysIK, "Empfänger-IK", aufPath);
        const DateTimeValue created = parseCreationTime(kopf.Datumerstellung, aufPath);

        QStringList pairs;
        for (const QString& line : splitLines(norvex::readFile(archivePath(handle)))) {
            if (line.startsWith(QLatin1String("REC+")))
                pairs << GetSGBDataelement(line, 1, 0) + QLatin1Char('=') + handle;
        }

        // The e-mail road leaves the encrypted file in the archive once the
        // mail went out; nothing else tells of a transmission here.
        const QFileInfo enc(archivePath(handle + QStringLiteral(".ENC")));
        const QVariant sentAt = enc.isFile() ? QVariant(dates::fromDateTime(enc.lastModified())) : QVariant();
        if (sentAt.isNull() && !t.hasField(kRebuilt))
            t.addField(FieldDef{kRebuilt, FieldType::DateTime, 0, {}, {}, {}});

        const qint64 id = m_lastId + 1;
        t.append();
        try {
            t.setValue(kId, id);
            t.setValue(kHandle, handle);
            t.setValue(kErzeugt, created);
            t.setValue(kVersandt, sentAt);
            t.setValue(kEnc, sentAt);
            t.setValue(kAbsIK, senderIK);
            t.setValue(kEmpfIK, recipientIK);
            t.setValue(kEmpfName, ImportedMark);
            t.setValue(kEmpfEmail, ImportedMark);
            t.setValue(kTransfer, transfer);
            if (sentAt.isNull())
                t.setValue(kRebuilt, dates::now());
            t.post();
        } catch (...) {
            t.cancel();
            throw;
        }
        m_lastId = id;
        ++added;
        known.insert(handle);
        for (const QString& pair : pairs)
            insertSorted(list, pair);
    }
    return added;
}

QString TAuftragSTore::GetSGBDataelement(const QString& segment, int element, int subelement)
{
    const QStringList elements = segment.split(QLatin1Char('+'));
    if (element < 0 || element >= elements.size())
        throw Error(QStringLiteral("GetSGBDataelement: ElementIndex out of bound"));
    const QStringList subelements = elements[element].split(QLatin1Char(':'));
    if (subelement < 0 || subelement >= subelements.size())
        throw Error(QStringLiteral("GetSGBDataelement: SubelementIndex out of bound"));
    return subelements[subelement];
}

} // namespace norvex
