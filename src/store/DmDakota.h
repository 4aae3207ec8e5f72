#pragma once

#include "core/Dates.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace norvex {

class Table;
class TAuftragSTore;

// How the program reaches an Access database through ODBC: the driver
// settings of the connection and its connection string.
struct TAccessConnection {
    QString DriverName;    // "@MyDriver"
    QString LibraryName;   // "dbxoodbc.dll"
    QString GetDriverFunc; // the driver library's entry point
    QString VendorLib;     // the ODBC library
    bool LoginPrompt = false;
    QString ConnectionString; // at most 255 characters
};

// What the registry holds of the Access ODBC driver: its library, or
// nothing when the key or value is missing; throws when reading fails.
using AccessDriverRegistry = std::function<std::optional<QString>()>;
// The registry of this platform: there is none, so the key is missing.
std::optional<QString> NoRegistry();

struct TAccessOptions {
    bool wideDriver = false;
    bool wideVariant = false;
    bool noUnicode = false;
    QString extraOptions;
    QString password;
    QString user;
    bool loginPrompt = false;
    bool vendorFromRegistry = true;
};

// The settings ConnectAccess uses for a database file or a data source
// name (the name wins when both are given).
TAccessConnection AccessConnection(const QString& databaseFile, const QString& dataSourceName,
                                   const TAccessOptions& options, const AccessDriverRegistry& registry = NoRegistry);

// DAKOTA's protocol behind one interface: a table "tblProtokoll" of an
// Access database or ODBC data source (mode 1), or the XML protocol file
// (mode 2). Open, ask GetResult for each transfer, Close. Lives on the main
// thread; the database connection is its own (named per instance).
class TdmDakota {
public:
    // `masterDataDir` holds the transformation file and the temporary file
    // of the XML road; `protDays` is DAKOTA_PROT_DAYS.
    explicit TdmDakota(const QString& masterDataDir, int protDays = 10);
    ~TdmDakota();
    TdmDakota(const TdmDakota&) = delete;
    TdmDakota& operator=(const TdmDakota&) = delete;

    void SetProtDays(int days) { m_protDays = days; }

    // Mode 1: OpenMdb, mode 2: OpenXML; any other mode: false. Never
    // throws: on false `error` says why.
    bool Open(const QString& source, int mode, QString& error);
    // 1 transmitted (sentAt set), 2 found but not successful (or no XML
    // protocol open), 0 not found.
    int GetResult(const QString& name, DateTimeValue& sentAt, DateTimeValue created);
    // Mode 1: closes table and connection; mode 2: drops the protocol table.
    void Close();

    // A source with "MDB" in it (case ignored) is a database file, any other
    // a data source name. Reads "tblProtokoll" into cds().
    bool OpenMdb(const QString& source, QString& error);
    // Closes the connection, then opens it with the settings of
    // AccessConnection unless both file and name are empty.
    void ConnectAccess(const QString& databaseFile, const QString& dataSourceName, const TAccessOptions& options);
    // Rewrites the XML protocol into the temporary file and reads it.
    bool OpenXML(const QString& file, QString& error);

    int Mode() const { return m_mode; }
    // The protocol rows of the database road: "INDEX", "PNR", "DATUM",
    // "ERGEBNIS", "Versenden", "AKTION".
    Table& cds() { return *m_cds; }
    // The protocol table of the XML road, or null.
    Table* ProtocolTable() { return m_protocol.get(); }
    // The connection string last used (empty before the first connection).
    const QString& ConnectionString() const { return m_connection.ConnectionString; }

    // Deletes the current row of cds() and notes it for ApplyUpdates.
    void DeleteCurrent();
    // Deletes the noted rows in the database (one transaction) and returns
    // how many; throws norvex::Error and keeps them noted on failure.
    int ApplyUpdates();

private:
    void readTable();
    void closeConnection();

    QString m_masterDataDir;
    int m_protDays;
    int m_mode = 0;
    QString m_connectionName;
    TAccessConnection m_connection;
    std::unique_ptr<Table> m_cds;
    std::unique_ptr<Table> m_protocol;
    std::vector<std::pair<QString, qint64>> m_deleted; // INDEX, PNR
};

// "Protokoll kürzen" on the database road: walks cds() from its first row
// and deletes rows while "AKTION" is "V" and "DATUM" lies more than `days`
// days before `now`, stopping at the first other row; `counted` is told the
// running number. Writes the deletions back; returns their number.
int KuerzeProtokoll(TdmDakota& dm, DateTimeValue now, int days, const std::function<void(int)>& counted = {});

// The entries of the protocol setting (DAKOTA_PROTFILE): separated by ";",
// blanks and control characters, unless enclosed in double quotes (where ""
// stands for one quote). Empty entries are left out.
QStringList DakotaProtokollQuellen(const QString& setting);
// The protocol kind of an entry for TdmDakota::Open: 2 an XML protocol
// file (the entry holds "XML", case ignored), 1 a database.
int DakotaProtokollArt(const QString& entry);

// The open protocol's word on the current order of `orders`: when DAKOTA
// sent its transfer (looked up with the order's creation time), the order
// is marked sent at DAKOTA's sending time and true returned.
bool MarkSentFromProtocol(TdmDakota& dm, TAuftragSTore& orders);

} // namespace norvex
