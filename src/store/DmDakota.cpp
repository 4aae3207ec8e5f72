/*
 * Reads DAKOTA's transmission protocol and tells, per transfer, whether DAKOTA sent it. `Open`
 * stores the mode, which decides the road `GetResult` and `Close` take. On the database road,
 * `ConnectAccess` opens a named QtSql ODBC connection from `AccessConnection`'s settings.
 * `readTable` then copies "tblProtokoll" into the in-memory `m_cds`, which `GetResult` searches
 * sorted by INDEX and PNR. Rows removed with `DeleteCurrent` are collected in `m_deleted` until
 * `ApplyUpdates` deletes them in the database in one transaction, as `KuerzeProtokoll` does. On
 * the XML road, `OpenXML` rewrites the file into a temporary file, loads it into `m_protocol`, and
 * `GetResult` hands over to `FindTransmission`.
 */
#include "store/DmDakota.h"

#include "core/Error.h"
#include "core/Table.h"
#include "store/AuftragColumns.h"
#include "store/AuftragStore.h"
#include "store/DakotaProtokoll.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>
#include <exception>

namespace norvex {

namespace {

// `s.left` cuts the connection string from its end, so a long `extraOptions` pushes out the
// trailing ";coEnableUnicode=0;" first.
constexpr int kMaxConnectionString = 255;
// Days are the unit of `DateTimeValue`: a DATUM of 101.5 lies in the window of a creation time of
// 100.0 (1.5 < 2), one of 102.0 does not.
constexpr double kWindowDays = 2.0;

const QString kClass = QStringLiteral("TdmDakota");

// The field order must match the value order of `addLoadedRow` in `readTable`, which fills the
// columns by position.
std::shared_ptr<TableSchema> protokollSchema()
{
    auto schema = std::make_shared<TableSchema>();
    schema->addField({QStringLiteral("INDEX"), FieldType::String});
    schema->addField({QStringLiteral("PNR"), FieldType::Integer});
    schema->addField({QStringLiteral("DATUM"), FieldType::DateTime});
    schema->addField({QStringLiteral("ERGEBNIS"), FieldType::Boolean});
    schema->addField({QStringLiteral("Versenden"), FieldType::String});
    schema->addField({QStringLiteral("AKTION"), FieldType::String});
    return schema;
}

// Null stays null, and QDateTime and QDate values are converted directly. Text is tried as ISO
// 8601 with milliseconds, then as "yyyy-MM-dd HH:mm:ss". Anything else throws, which aborts
// `readTable` and makes `OpenMdb` report the text.
QVariant dateTimeOf(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return dates::fromDateTime(value.toDateTime());
    if (value.typeId() == QMetaType::QDate)
        return dates::fromDate(value.toDate());
    const QString text = value.toString().trimmed();
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        throw Error(QStringLiteral("tblProtokoll: DATUM '%1' ist kein Zeitpunkt").arg(text));
    return dates::fromDateTime(dt);
}

// Null stays null. Any other text counts as true only when it is one of the listed words, case
// ignored: "Yes" gives true, while "0", "no" and "" give false.
QVariant boolOf(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return {};
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1String("1") || text == QLatin1String("-1") || text == QLatin1String("true")
        || text == QLatin1String("t") || text == QLatin1String("yes");
}

// "Versenden" in the German date and time format: "dd.mm.yyyy", optionally
// followed by "hh:nn" or "hh:nn:ss".
bool parseVersenden(const QString& text, DateTimeValue& out)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // More than one blank between date and time still splits into two parts because empty parts
    // are skipped; three parts fail, and `GetResult` then answers 2.
    if (parts.isEmpty() || parts.size() > 2)
        return false;
    DateTimeValue day = 0;
    if (!dates::parseDdMmYyyy(parts[0], &day))
        return false;
    if (parts.size() == 1) {
        out = day;
        return true;
    }
    // "H:mm:ss" is tried first so that seconds are kept; "9:05" fails it and is read by "H:mm".
    QTime time = QTime::fromString(parts[1], QStringLiteral("H:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(parts[1], QStringLiteral("H:mm"));
    if (!time.isValid())
        return false;
    // The time becomes a fraction of a day: "12:30" is 45000000 ms, giving day + 0.520833.
    out = day + time.msecsSinceStartOfDay() / 86400000.0;
    return true;
}

} // namespace

std::optional<QString> NoRegistry()
{
    return std::nullopt;
}

TAccessConnection AccessConnection(const QString& databaseFile, const QString& dataSourceName,
                                   const TAccessOptions& options, const AccessDriverRegistry& registry)
{
    const QString file = databaseFile.trimmed();
    const QString name = dataSourceName.trimmed();
    TAccessConnection c;
    c.DriverName = QStringLiteral("@MyDriver");
    c.LibraryName = QStringLiteral("dbxoodbc.dll");
    if (options.wideDriver)
        c.GetDriverFunc = options.wideVariant ? QStringLiteral("getSQLDriverODBCW") : QStringLiteral("getSQLDriverODBCWA");
    else
        c.GetDriverFunc = options.wideVariant ? QStringLiteral("getSQLDriverODBCAW") : QStringLiteral("getSQLDriverODBC");
    // Without a non-blank user, the prompt flag is ignored and neither UID/PWD nor the credentials
    // in `ConnectAccess` are used.
    c.LoginPrompt = !options.user.trimmed().isEmpty() && options.loginPrompt;

    c.VendorLib = QStringLiteral("odbc32.dll");
    // The registry is asked only for the file form without a data source name. A throwing registry
    // gives "odbcjt32.dll", and an empty answer falls back to "odbc32.dll".
    if (name.isEmpty() && options.vendorFromRegistry) {
        try {
            const std::optional<QString> driver = registry ? registry() : std::nullopt;
            if (driver)
                c.VendorLib = *driver;
        } catch (...) {
            c.VendorLib = QStringLiteral("odbcjt32.dll");
        }
        if (c.VendorLib.isEmpty())
            c.VendorLib = QStringLiteral("odbc32.dll");
    }

    QString s;
    // A data source name wins: the DBQ part is then left out even when a file is given.
    if (!name.isEmpty())
        s = QStringLiteral("DSN=") + name + QLatin1Char(';');
    else
        s = QStringLiteral("DRIVER={Microsoft Access Driver (*.mdb)};");
    if (name.isEmpty() && !file.isEmpty())
        s += QStringLiteral("DBQ=") + file + QLatin1Char(';');
    if (c.LoginPrompt)
        s += QStringLiteral("UID=") + options.user + QStringLiteral(";PWD=") + options.password + QLatin1Char(';');
    s += QStringLiteral("DriverId=25;FIL=MS Access;");
    const QString extra = options.extraOptions.trimmed();
    s += extra.isEmpty() ? QStringLiteral("MaxBufferSize=2048;PageTimeout=17;coSafeMode=1;coBlobFragmntns=1") : extra;
    // Unicode is switched off unless the wide driver is chosen and `noUnicode` is unset.
    if (!options.wideDriver || options.noUnicode)
        s += QStringLiteral(";coEnableUnicode=0;");
    c.ConnectionString = s.left(kMaxConnectionString);
    return c;
}

// ---------------------------------------------------------------- TdmDakota

TdmDakota::TdmDakota(const QString& masterDataDir, int protDays)
    : m_masterDataDir(masterDataDir)
    , m_protDays(protDays)
    , m_connectionName(QStringLiteral("TdmDakota-%1").arg(quintptr(this), 0, 16))
    , m_cds(std::make_unique<Table>(protokollSchema()))
{
}

// Closing here removes the per-instance connection name from QtSql's list of connections.
TdmDakota::~TdmDakota()
{
    closeConnection();
}

bool TdmDakota::Open(const QString& source, int mode, QString& error)
{
    // The mode is stored before opening, so after a failed open `GetResult` and `Close` still
    // follow the requested road; mode 2 without a table answers 2.
    m_mode = mode;
    try {
        if (mode == 1)
            return OpenMdb(source, error);
        if (mode == 2)
            return OpenXML(source, error);
    } catch (const std::exception& e) {
        // Exceptions other than `norvex::Error` end up here, because `OpenMdb` and `OpenXML` catch
        // only `Error`.
        error = QString::fromLocal8Bit(e.what());
    }
    return false;
}

bool TdmDakota::OpenMdb(const QString& source, QString& error)
{
    try {
        if (source.trimmed().isEmpty()) {
            error = QStringLiteral("Keine Zugriffs-Information verfügbar. ");
            return false;
        }
        // "C:\Daten\prot.mdb" is taken as a file and must exist; "Dakota" is taken as a data
        // source name.
        if (!source.toUpper().contains(QLatin1String("MDB"))) {
            ConnectAccess({}, source, {});
        } else {
            if (!QFileInfo::exists(source)) {
                error = QStringLiteral("Datei %1 nicht gefunden.").arg(source);
                return false;
            }
            ConnectAccess(source, {}, {});
        }
        readTable();
        return true;
    } catch (const Error& e) {
        error = e.message();
    }
    // A connection opened before `readTable` failed is closed again, so no half-open state
    // remains.
    closeConnection();
    return false;
}

void TdmDakota::ConnectAccess(const QString& databaseFile, const QString& dataSourceName, const TAccessOptions& options)
{
    // Closing first frees the connection name before `addDatabase` registers it again.
    closeConnection();
    // With both blank, the connection stays closed and the settings of the previous connection
    // stay in `m_connection`.
    if (databaseFile.trimmed().isEmpty() && dataSourceName.trimmed().isEmpty())
        return;
    m_connection = AccessConnection(databaseFile, dataSourceName, options);
    // The driver library and its entry point belong to Windows; QtSql's
    // ODBC driver takes the connection string as it is.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_connectionName);
    // QtSql's ODBC driver puts "DSN=" before every connection string without
    // "DRIVER=": it gets the data source form without those four characters.
    const QString dsn = QStringLiteral("DSN=");
    const QString& cs = m_connection.ConnectionString;
    db.setDatabaseName(cs.startsWith(dsn) ? cs.mid(dsn.size()) : cs);
    if (m_connection.LoginPrompt) {
        db.setUserName(options.user);
        db.setPassword(options.password);
    }
    if (!db.open())
        throw Error(db.lastError().text().trimmed());
}

void TdmDakota::readTable()
{
    // Passing false fetches the open connection without trying to open it again.
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select * from tblProtokoll")))
        throw Error(query.lastError().text().trimmed());
    const QSqlRecord record = query.record();
    const int index = record.indexOf(QStringLiteral("INDEX"));
    const int pnr = record.indexOf(QStringLiteral("PNR"));
    const int datum = record.indexOf(QStringLiteral("DATUM"));
    const int ergebnis = record.indexOf(QStringLiteral("ERGEBNIS"));
    const int versenden = record.indexOf(QStringLiteral("Versenden"));
    const int aktion = record.indexOf(QStringLiteral("AKTION"));
    // Only INDEX is required; the value lambda turns each other missing column into a null value.
    if (index < 0)
        throw Error(QStringLiteral("tblProtokoll: Spalte INDEX fehlt"));
    auto value = [&](int column) { return column < 0 ? QVariant() : query.value(column); };

    // The rows go into a new table that replaces `m_cds` only after the whole read succeeded, so a
    // failure leaves the previous rows in place.
    auto table = std::make_unique<Table>(protokollSchema());
    table->beginBulkLoad();
    while (query.next()) {
        const QVariant n = value(pnr);
        table->addLoadedRow({value(index).toString(), n.isNull() ? QVariant() : QVariant(n.toLongLong()),
                             dateTimeOf(value(datum)), boolOf(value(ergebnis)),
                             value(versenden).isNull() ? QVariant() : QVariant(value(versenden).toString()),
                             value(aktion).isNull() ? QVariant() : QVariant(value(aktion).toString())});
    }
    table->endBulkLoad();
    if (query.lastError().isValid())
        throw Error(query.lastError().text().trimmed());
    m_cds = std::move(table);
    m_cds->first();
    // Noted deletions refer to the replaced rows and are dropped with them.
    m_deleted.clear();
}

bool TdmDakota::OpenXML(const QString& file, QString& error)
{
    const QDir master(m_masterDataDir);
    const QString temp = master.filePath(QStringLiteral("DakotaProtokollTmp.xml"));
    const QString transformation = master.filePath(QStringLiteral("DakotaProtokollV01_ToDp.xtr"));
    QString step;
    try {
        // The old table is dropped first, so after any failure `m_protocol` is null.
        m_protocol.reset();
        if (!QFileInfo::exists(transformation))
            throw Error(QStringLiteral("Datei [%1] nicht gefunden.").arg(transformation));
        step = QStringLiteral("Rewrite/start");
        // Entries whose first time lies more than `m_protDays` days before now are left out of the
        // temporary file.
        dakotaprotokoll::ShortenProtocol(file, temp, dates::now() - m_protDays);
        step = QStringLiteral("CreateCDS start");
        std::unique_ptr<Table> table = dakotaprotokoll::CreateProtocolDataSet(temp, transformation);
        dakotaprotokoll::OpenProtocolDataSet(*table, temp);
        m_protocol = std::move(table);
        return true;
    } catch (const Error& e) {
        m_protocol.reset();
        // `step` names the last stage reached; it is still empty when the transformation file is
        // missing.
        error = kClass + QStringLiteral(".OpenXML ") + e.message() + QLatin1Char(' ') + step;
    }
    return false;
}

int TdmDakota::GetResult(const QString& name, DateTimeValue& sentAt, DateTimeValue created)
{
    if (m_mode == 2) {
        if (!m_protocol)
            return 2;
        return dakotaprotokoll::FindTransmission(*m_protocol, name, created, sentAt) ? 1 : 2;
    }
    if (m_mode != 1)
        return 0;
    Table& t = *m_cds;
    // Sorting by INDEX and PNR brings all rows of one transfer together behind the row found by
    // the partial-key `locate`.
    t.setSortOrder(QStringLiteral("INDEX;PNR"));
    if (!t.locate(QStringLiteral("INDEX"), {name}, Table::PartialKey))
        return 0;
    do {
        // The first 8 characters of INDEX hold the transfer name; the walk stops at the first row
        // of another transfer.
        if (t.text(QStringLiteral("INDEX")).left(8) != name)
            break;
        // Inside do/while, `continue` jumps to `t.next()`, so rows without a date or outside the
        // window are skipped. The first row inside the window decides the answer.
        if (t.isNull(QStringLiteral("DATUM")) || std::fabs(t.asDateTime(QStringLiteral("DATUM")) - created) >= kWindowDays)
            continue;
        if (!t.asBool(QStringLiteral("ERGEBNIS")))
            return 2;
        DateTimeValue at = 0;
        if (!parseVersenden(t.text(QStringLiteral("Versenden")), at))
            return 2;
        sentAt = at;
        return 1;
    } while (t.next());
    return 0;
}

void TdmDakota::Close()
{
    if (m_mode == 1) {
        // An empty table instead of null keeps `cds()` valid after closing; `m_mode` keeps its
        // value.
        m_cds = std::make_unique<Table>(protokollSchema());
        m_deleted.clear();
        closeConnection();
    } else if (m_mode == 2) {
        m_protocol.reset();
    }
}

void TdmDakota::closeConnection()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void TdmDakota::DeleteCurrent()
{
    // The key is taken before `remove()`, which moves the current row away.
    m_deleted.emplace_back(m_cds->text(QStringLiteral("INDEX")), m_cds->asInt(QStringLiteral("PNR")));
    m_cds->remove();
}

int TdmDakota::ApplyUpdates()
{
    // With nothing noted, the database is not touched, not even checked for an open connection.
    if (m_deleted.empty())
        return 0;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isOpen())
        throw Error(QStringLiteral("%1: keine Verbindung zum Protokoll").arg(kClass));
    // INDEX is an SQL keyword and has to be quoted in the driver's manner.
    const QString index = db.driver()->escapeIdentifier(QStringLiteral("INDEX"), QSqlDriver::FieldName);
    db.transaction();
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("delete from tblProtokoll where %1 = ? and PNR = ?").arg(index)))
        throw Error(query.lastError().text().trimmed());
    for (const auto& [key, number] : m_deleted) {
        query.addBindValue(key);
        query.addBindValue(number);
        if (!query.exec()) {
            const QString message = query.lastError().text().trimmed();
            // After a rollback, `m_deleted` is kept, so a later call can try the same deletions
            // again.
            db.rollback();
            throw Error(message);
        }
    }
    if (!db.commit()) {
        const QString message = db.lastError().text().trimmed();
        db.rollback();
        throw Error(message);
    }
    const int count = int(m_deleted.size());
    m_deleted.clear();
    // Only after the commit are the removals in `m_cds` made final.
    m_cds->mergeChangeLog();
    return count;
}

int KuerzeProtokoll(TdmDakota& dm, DateTimeValue now, int days, const std::function<void(int)>& counted)
{
    Table& t = dm.cds();
    int deleted = 0;
    // Each deletion removes the current row, so the next candidate is always the new first row. An
    // empty table ends the loop.
    while (t.first()) {
        // The walk stops at the first row that is not "V", has no date or is recent enough; older
        // "V" rows after it stay. With now 500 and days 30, rows are deleted while DATUM < 470.
        if (t.text(QStringLiteral("AKTION")) != QLatin1String("V") || t.isNull(QStringLiteral("DATUM"))
            || !(t.asDateTime(QStringLiteral("DATUM")) < now - days))
            break;
        dm.DeleteCurrent();
        ++deleted;
        if (counted)
            counted(deleted);
    }
    // Errors of `ApplyUpdates` propagate, after the rows have already left `cds()`.
    if (deleted > 0)
        dm.ApplyUpdates();
    return deleted;
}

QStringList DakotaProtokollQuellen(const QString& setting)
{
    QStringList entries;
    // Every character with a code up to the blank counts as a separator, control characters
    // included.
    auto separates = [](QChar c) { return c == QLatin1Char(';') || c.unicode() <= ' '; };
    qsizetype i = 0;
    const qsizetype n = setting.size();
    while (i < n) {
        if (separates(setting.at(i))) {
            ++i;
            continue;
        }
        QString entry;
        // Inside quotes, ";" and blanks belong to the entry: `a.mdb; "C:\My Files\p.xml"` gives
        // two entries. A quote left open takes the rest of the setting.
        if (setting.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (setting.at(i) == QLatin1Char('"')) {
                    // A doubled quote stands for one quote and does not end the entry.
                    if (i + 1 < n && setting.at(i + 1) == QLatin1Char('"')) {
                        entry += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                entry += setting.at(i++);
            }
        } else {
            while (i < n && !separates(setting.at(i)))
                entry += setting.at(i++);
        }
        entry = entry.trimmed();
        if (!entry.isEmpty())
            entries << entry;
    }
    return entries;
}

int DakotaProtokollArt(const QString& entry)
{
    // "prot.XML" gives 2; any other entry, including a data source name, gives 1.
    return entry.toUpper().contains(QLatin1String("XML")) ? 2 : 1;
}

bool MarkSentFromProtocol(TdmDakota& dm, TAuftragSTore& orders)
{
    namespace col = auftragspalte;
    Table& t = orders.Auftraege();
    DateTimeValue sentAt = 0;
    // The current order row supplies the transfer name and its creation time. Results 0 and 2 both
    // leave the order unmarked.
    if (dm.GetResult(t.text(col::A_TRANSFER), sentAt, t.asDateTime(col::A_ERZEUGT)) != 1)
        return false;
    orders.MarkSent(sentAt);
    return true;
}

} // namespace norvex
