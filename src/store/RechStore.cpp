#include "store/RechStore.h"

#include "core/AtomicFile.h"
#include "core/DataPacket.h"
#include "core/Error.h"
#include "core/Paths.h"
#include "core/Table.h"
#include "core/Text.h"
#include "sgb/InvoiceDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>

namespace norvex {

const QString TRechStore::kId = QStringLiteral("R_ID");
const QString TRechStore::kNummer = QStringLiteral("R_NUMMER");
const QString TRechStore::kDatum = QStringLiteral("R_DATUM");
const QString TRechStore::kBetrag = QStringLiteral("R_BETRAG");
const QString TRechStore::kFileName = QStringLiteral("R_FILENAME");
const QString TRechStore::kHandle = QStringLiteral("R_HANDLE");

namespace {

const QString kContext = QStringLiteral("TRechStore");

FieldDef field(const QString& name, FieldType type, int width = 0)
{
    FieldDef def;
    def.name = name;
    def.type = type;
    def.width = width;
    return def;
}

int invoiceNumberWidth()
{
    const TableSchema& s = *invoice::schema();
    return s.field(s.indexOf(invoice::feld::SaRechNr)).width;
}

// The columns of a new archive. R_NUMMER is as wide as the invoice's
// "SaRechNr"; a handle is the IK, "_" and 18 characters of time.
std::shared_ptr<TableSchema> archiveSchema()
{
    auto schema = std::make_shared<TableSchema>();
    schema->addField(field(TRechStore::kId, FieldType::Integer));
    schema->addField(field(TRechStore::kNummer, FieldType::String, invoiceNumberWidth()));
    schema->addField(field(TRechStore::kDatum, FieldType::Date));
    schema->addField(field(TRechStore::kBetrag, FieldType::Money));
    schema->addField(field(TRechStore::kFileName, FieldType::String, 255));
    schema->addField(field(TRechStore::kHandle, FieldType::String, 40));
    return schema;
}

QString copyFailed(const QString& source, const QString& target)
{
    return text::format(QStringLiteral("Datei %s konnte nicht nach %s kopiert werden"), {source, target});
}

// Copies a file (replacing the target atomically) and keeps the source's
// last-write time, as a copy does. Throws the copy message on failure.
void copyFile(const QString& source, const QString& target)
{
    try {
        copyFileAtomically(source, target);
    } catch (const Error&) {
        throw Error(copyFailed(source, target));
    }
}

bool sameContent(const QString& a, const QString& b)
{
    try {
        return readFile(a) == readFile(b);
    } catch (const Error&) {
        return false;
    }
}

// Switches the deletion rule off for its lifetime.
struct RuleOff {
    bool& flag;
    explicit RuleOff(bool& f) : flag(f) { flag = true; }
    ~RuleOff() { flag = false; }
};

// The invoice row of a loaded invoice dataset: its current row, else its first.
RecordRef invoiceRow(const Table& invoice)
{
    RecordRef row = invoice.current();
    if (!row.isValid())
        row = invoice.viewRow(0);
    if (!row.isValid())
        throw Error(QStringLiteral("TRechStore keine Rechnung geladen"));
    return row;
}

} // namespace

TRechStore::TRechStore() : m_table(std::make_unique<Table>(archiveSchema()))
{
    m_table->setBeforeDelete([this](Table& table) { beforeDelete(table); });
}

TRechStore::~TRechStore() = default;

void TRechStore::Configure(const QString& incomingDir, const QString& archiveDir, NotifyCallback callback)
{
    m_incomingDir = incomingDir;
    m_archiveDir = archiveDir;
    m_callback = std::move(callback);
}

Table& TRechStore::Rechnungen() { return *m_table; }
const Table& TRechStore::Rechnungen() const { return *m_table; }

void TRechStore::notify(const QString& action, qint64 number, const QString& text) const
{
    if (m_callback)
        m_callback(this, action, number, text);
}

QString TRechStore::archivePath(const QString& fileName) const
{
    if (m_archiveDir.isEmpty())
        throw Error(QStringLiteral("TRechStore Archivverzeichnis nicht gesetzt"));
    return paths::join(m_archiveDir, fileName, kContext);
}

QString TRechStore::incomingPath(const QString& fileName) const
{
    if (m_incomingDir.isEmpty())
        throw Error(QStringLiteral("TRechStore Eingangskorb nicht gesetzt"));
    return paths::join(m_incomingDir, fileName, kContext);
}

// ---------------------------------------------------------------- loading and saving

void TRechStore::Load(const QString& fileName)
{
    // A missing file is the first start: Save creates it. An existing file
    // that cannot be read keeps its content until someone looks at it.
    if (!QFileInfo::exists(fileName))
        m_fileName = fileName;
    std::unique_ptr<Table> fresh = datapacket::readFile(fileName);
    for (const QString& column : {kId, kNummer, kDatum, kBetrag, kFileName, kHandle}) {
        if (!fresh->hasField(column))
            throw Error(QStringLiteral("Datei %1: Feld '%2' fehlt").arg(fileName, column));
    }
    try {
        m_table->assignFrom(std::move(fresh));
    } catch (const Error& e) {
        throw Error(QStringLiteral("Datei %1: %2").arg(fileName, e.message()));
    }
    m_fileName = fileName;
    m_lastId = 0;
    const int idField = m_table->fieldIndex(kId);
    for (int i = 0; i < m_table->totalRowCount(); ++i) {
        const QVariant id = m_table->physicalRow(i).value(idField);
        if (!id.isNull())
            m_lastId = std::max(m_lastId, id.toLongLong());
    }
}

bool TRechStore::Save()
{
    if (m_fileName.isEmpty())
        return false;
    // Rows may name files that were renamed into the archive: their
    // directory entries go to disk before the rows do.
    if (m_movedSinceSave) {
        syncDirectory(m_archiveDir);
        if (!m_incomingDir.isEmpty() && QFileInfo(m_incomingDir).isDir())
            syncDirectory(m_incomingDir);
        m_movedSinceSave = false;
    }
    m_table->mergeChangeLog();
    datapacket::writeFile(*m_table, m_fileName);
    return true;
}

// ---------------------------------------------------------------- look-ups

void TRechStore::ensureIndex() const
{
    if (m_indexedTable == m_table.get() && m_indexedRevision == m_table->revision())
        return;
    m_numbers.clear();
    m_fileNames.clear();
    m_fileNamesFolded.clear();
    const int number = m_table->fieldIndex(kNummer);
    const int file = m_table->fieldIndex(kFileName);
    for (int i = 0; i < m_table->totalRowCount(); ++i) {
        const RecordRef row = m_table->physicalRow(i);
        const QVariant n = row.value(number);
        if (!n.isNull())
            m_numbers.insert(n.toString());
        const QString f = row.value(file).toString();
        m_fileNames.insert(f);
        m_fileNamesFolded.insert(f.toCaseFolded());
    }
    m_indexedTable = m_table.get();
    m_indexedRevision = m_table->revision();
}

void TRechStore::CheckNotArchived(const QString& number) const
{
    ensureIndex();
    if (m_numbers.contains(number))
        throw Error(QStringLiteral("TRechStore Rechnung bereits vorhanden "));
}

bool TRechStore::IsArchivedFile(const QString& fileName) const
{
    ensureIndex();
    return m_fileNamesFolded.contains(fileName.toCaseFolded());
}

bool TRechStore::hasExactFileName(const QString& fileName) const
{
    ensureIndex();
    return m_fileNames.contains(fileName);
}

// ---------------------------------------------------------------- archiving

// A name that a row already names belongs to an archived invoice; copying
// over it would give that row another invoice's file.
void TRechStore::checkFileNameFree(const QString& fileName) const
{
    archivePath(fileName); // refuses an unsafe name
    if (IsArchivedFile(fileName))
        throw Error(QStringLiteral("TRechStore Datei bereits archiviert ") + fileName);
}

void TRechStore::copyIntoArchive(const QString& source, const QString& fileName)
{
    copyFile(source, archivePath(fileName));
}

bool TRechStore::moveIntoArchive(const QString& source, const QString& fileName)
{
    const QString target = archivePath(fileName);
    if (!QFileInfo(source).isFile())
        return false; // the copy reports the missing source
    // Replaces a file of that name as the copy would.
    std::error_code ec;
    std::filesystem::rename(source.toStdU16String(), target.toStdU16String(), ec);
    if (ec)
        return false;
    m_movedSinceSave = true;
    return true;
}

void TRechStore::appendRow(const QString& number, const QVariant& date, const QVariant& amount,
                           const QString& fileName, const QString& handle)
{
    Table& t = *m_table;
    const qint64 id = m_lastId + 1;
    const bool indexCurrent = m_indexedTable == m_table.get() && m_indexedRevision == t.revision();
    t.append();
    try {
        t.setValue(kId, id);
        t.setValue(kNummer, number);
        t.setValue(kDatum, date);
        t.setValue(kBetrag, amount);
        t.setValue(kFileName, fileName);
        t.setValue(kHandle, handle);
        t.post();
    } catch (...) {
        t.cancel();
        throw;
    }
    m_lastId = id;
    // The store's own append keeps its index current, so that archiving a
    // batch does not rebuild it for every invoice.
    if (indexCurrent) {
        const QString storedNumber = t.text(kNummer);
        const QString storedName = t.text(kFileName);
        m_numbers.insert(storedNumber);
        m_fileNames.insert(storedName);
        m_fileNamesFolded.insert(storedName.toCaseFolded());
        m_indexedRevision = t.revision();
    }
}

void TRechStore::ArchiveInvoice(const Table& invoice, const QString& filePath, const QString& handle,
                                FileTransfer transfer)
{
    const RecordRef row = invoiceRow(invoice);
    CheckNotArchived(row.text(invoice::feld::SaRechNr));
    const QString name = QFileInfo(filePath).fileName();
    checkFileNameFree(name);
    const QString source = name == filePath ? incomingPath(name) : filePath;
    const bool moved = transfer == FileTransfer::Move && moveIntoArchive(source, name);
    if (!moved)
        copyIntoArchive(source, name);
    try {
        appendRow(row.text(invoice::feld::SaRechNr), row.value(invoice::feld::RechDatum),
                  row.value(invoice::feld::RBetragBrutto), name, handle);
    } catch (...) {
        // No row: the invoice stays where it was.
        if (moved) {
            std::error_code ec;
            std::filesystem::rename(archivePath(name).toStdU16String(), source.toStdU16String(), ec);
        }
        throw;
    }
    notify(notify::Insert, m_lastId, name);
    notify(notify::Bearbeitet, m_lastId, name);
}

void TRechStore::AddArchivedInvoice(const Table& invoice, const QString& fileName, const QString& handle)
{
    const RecordRef row = invoiceRow(invoice);
    CheckNotArchived(row.text(invoice::feld::SaRechNr));
    if (!paths::isSafeFileName(fileName))
        throw Error(QStringLiteral("%1: ungültiger Dateiname '%2'").arg(kContext, fileName));
    appendRow(row.text(invoice::feld::SaRechNr), row.value(invoice::feld::RechDatum),
              row.value(invoice::feld::RBetragBrutto), fileName, handle);
}

void TRechStore::ArchiveExternalFile(const QString& path, const QString& number, double amount,
                                     DateTimeValue date)
{
    const QString name = QFileInfo(path).fileName();
    CheckNotArchived(number);
    checkFileNameFree(name);
    copyIntoArchive(path, name);
    appendRow(number, date == dates::NotFilled ? QVariant() : QVariant(date), amount, name, QString());
}

bool TRechStore::RemoveRow(const QString& fileName, const QString& handle)
{
    Table& t = *m_table;
    // The row may be one an archive view's filter hides.
    const AllRows all(t);
    const int file = t.fieldIndex(kFileName);
    const int owner = t.fieldIndex(kHandle);
    for (int pos = 0; pos < t.rowCount(); ++pos) {
        const RecordRef row = t.viewRow(pos);
        if (row.value(owner).toString() != handle
            || row.value(file).toString().compare(fileName, Qt::CaseInsensitive) != 0)
            continue;
        t.setRecNo(pos);
        const RuleOff ruleOff(m_ruleOff);
        t.remove();
        return true;
    }
    return false;
}

bool TRechStore::SetHandle(const QString& number, const QString& handle)
{
    Table& t = *m_table;
    const quint64 mark = t.bookmark();
    bool found = false;
    {
        const AllRows all(t);
        found = t.locate(kNummer, {number});
        if (found) {
            t.edit();
            t.setValue(kHandle, handle);
            t.post();
        }
    }
    if (mark)
        t.gotoBookmark(mark);
    return found;
}

// ---------------------------------------------------------------- the deletion rule

void TRechStore::beforeDelete(Table& table)
{
    if (m_ruleOff)
        return;
    const RecordRef row = table.current();
    const qint64 id = row.asInt(kId);
    const QString name = row.text(kFileName);
    const QString source = archivePath(name);
    const QString target = incomingPath(name);

    // Nothing in the incoming basket is overwritten: the same file already
    // there is the invoice given back; another file of that name keeps the row.
    bool copy = QFileInfo(source).isFile();
    if (copy && QFileInfo::exists(target)) {
        if (!sameContent(source, target))
            throw Error(copyFailed(source, target));
        copy = false;
    }
    notify(notify::Offen, id, name);
    if (copy)
        copyFile(source, target);
}

// ---------------------------------------------------------------- archive directory

QStringList TRechStore::archiveXmlFiles() const
{
    if (m_archiveDir.isEmpty())
        return {};
    // Name filters match without regard to case: "*.XML" also lists "a.xml".
    return QDir(m_archiveDir).entryList({QStringLiteral("*.XML")}, QDir::Files, QDir::Name);
}

// Where the file system ignores case, a row naming "Rechnung1.XML" opens
// the file listed as "rechnung1.xml": that file is the row's invoice and
// stays. (Where case counts, the row's name opens a file only when the
// listing has it as well, and it is a different file.)
bool TRechStore::namedByRow(const QString& name, const QStringList& names) const
{
    if (hasExactFileName(name))
        return true;
    const int f = m_table->fieldIndex(kFileName);
    for (int r = 0; r < m_table->totalRowCount(); ++r) {
        const QString rowName = m_table->physicalRow(r).value(f).toString();
        if (rowName != name && rowName.compare(name, Qt::CaseInsensitive) == 0 && paths::isSafeFileName(rowName)
            && !names.contains(rowName) && QFileInfo(QDir(m_archiveDir).filePath(rowName)).isFile())
            return true;
    }
    return false;
}

int TRechStore::CountOrphanArchiveFiles() const
{
    const QStringList names = archiveXmlFiles();
    return int(std::count_if(names.begin(), names.end(),
                             [&](const QString& name) { return !namedByRow(name, names); }));
}

int TRechStore::CleanupArchiveFiles()
{
    const QStringList names = archiveXmlFiles();
    const int last = int(names.size()) - 1;
    int deleted = 0;
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        const qint64 progress = notify::packProgress(i, last);
        if (namedByRow(name, names)) {
            notify(notify::ProgressNoLog, progress,
                   text::format(QStringLiteral("%d/%d, Rechnung bearbeiten %s"), {i, last, name}));
        } else if (QFile::remove(QDir(m_archiveDir).filePath(name))) {
            ++deleted;
            notify(notify::ProgressNoLog, progress,
                   text::format(QStringLiteral("%d/%d, Rechnung löschen OK %s"), {i, last, name}));
        } else {
            notify(notify::ProgressNoLog, progress,
                   text::format(QStringLiteral("%d/%d, Rechnung löschen FEHLER %s"), {i, last, name}));
        }
    }
    return deleted;
}

QStringList TRechStore::ListUnarchivedFiles(int days)
{
    QStringList result;
    const QStringList names = archiveXmlFiles();
    const int last = int(names.size()) - 1;
    const DateTimeValue limit = dates::now() - days;
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        notify(notify::ProgressNoLog, notify::packProgress(i, last),
               text::format(QStringLiteral("%d/%d, Rechnung bearbeiten"), {i, last}));
        const QFileInfo info(QDir(m_archiveDir).filePath(name));
        if (info.exists() && dates::fromDateTime(info.lastModified()) > limit && !hasExactFileName(name))
            result.append(name);
    }
    return result;
}

int TRechStore::DeleteOlderThan(int days)
{
    Table& t = *m_table;
    // Every row, also those an archive view's filter hides; the filter is
    // in force again afterwards.
    const AllRows all(t);
    const int total = t.rowCount();
    t.setSortOrder(kDatum);
    const DateTimeValue limit = dates::now() - days;

    const RuleOff ruleOff(m_ruleOff);

    int step = 0;
    int deleted = 0;
    auto report = [&] {
        notify(notify::ProgressNoLog, notify::packProgress(step, total),
               text::format(QStringLiteral("%d/%d, Rechnung gelöscht %d"), {step, total, deleted}));
    };
    t.first();
    while (!t.eof()) {
        ++step;
        if (limit > t.asDateTime(kDatum)) {
            const bool wasLast = t.recNo() == t.rowCount() - 1;
            t.remove(); // the next row becomes current
            ++deleted;
            report();
            if (wasLast)
                break;
        } else {
            report();
            t.next();
        }
    }
    return deleted;
}

} // namespace norvex
