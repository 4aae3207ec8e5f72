#pragma once

#include "core/Dates.h"
#include "sgb/AbsenderKontakt.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace norvex {

class Table;
class TSecretStore;

// File names: the settings table in the master data directory, and the
// small name/value file of invoice entry.
QString SettingsFileName(); // "norvex.XML"
QString IniFileName();      // "norvex.ini"

// The program-wide settings: one member per key of the settings table, named
// like the key, holding the value as loaded (texts cut to their length,
// booleans true exactly for "T", numbers with their fallbacks). Set by
// loading; the running transfer number and "DTAREFMIN" also change in
// between (TSettingsFile::MaxTransfer, TSettingsFile::SetDtaRefMin).
//
// The SMTP password has no member: it lives in the credential store
// (TSettingsFile::EmailPassword), never in the settings file.
struct TSettings {
    QString EINR_IK;        // own IK, 9
    QString EINR_NAME1;     // 40
    QString EINR_LAND;      // state, 2
    QString EINR_BEZIRK;    // district, 2
    QString EINR_STRASSE;   // 40
    QString EIN_PLZORT;     // 40
    QString EINR_KONTAKT;   // contact person for the insurers, 30
    QString EINR_TELEFON;   // 30
    QString EINR_EMAIL;     // 70
    QString BRIEFKOPF;      // 200
    QString BRIEFFUSS;      // 200
    QString STEUERNR;       // 30
    QString BANKVERBINDUNG; // 200
    int MAXTRANSFER = 0;    // running transfer number of the order files
    QString SYST_DIRIMP;    // replaces the incoming basket directory when not empty
    int SYST_VERF = 0;      // procedure: 0 "Test", 1 "Erprobung", 2 "Echt"
    int SYST_ART = 0;       // 0 "Einzelleistungserbringer", 1 "Abrechnungszentrum"
    bool SYST_ZUSF = false; // combine all data for one recipient into one file
    bool OPT_NOEMAILDIALOG = false;
    bool OPT_XMLCONVERSION = false;
    bool OPT_XMLTOCOMMA = false;
    bool EMAIL_MAPI = false; // EMAIL_MAPI, EMAIL_SMTP and DAKOTA_EMAIL: at most one is on
    bool EMAIL_SMTP = false;
    QString EMAIL_SERVER;
    QString EMAIL_PORT; // text; see EmailPort()
    QString EMAIL_USER;
    QString EMAIL_SENDER;
    QString EMAIL_BCC;
    // The data-accepting offices' certificates that e-mailed data is
    // encrypted for (PEM, or the insurers' published key list).
    QString EMAIL_KEYLIST;
    // How the connection to the SMTP server is protected: "erzwingen"
    // (default), "wenn angeboten" or "aus" (see TMailTls).
    QString EMAIL_TLS = QStringLiteral("erzwingen");
    // The certificate authorities the SMTP server's certificate is checked
    // against (PEM; a relative path names a file in the program
    // directory); empty: the system's.
    QString EMAIL_CAFILE;
    bool DAKOTA_AKTIV = false;
    QString DAKOTA_DATADIR;
    QString DAKOTA_INSTDIR;
    QString DAKOTA_EXPDIR;
    QString DAKOTA_ANN_FILE;
    QString DAKOTA_PROTFILE;
    bool DAKOTA_PROC_AUTO = false;
    bool DAKOTA_PROT_AUTO = false;
    bool DAKOTA_EMAIL = false;
    bool DAKOTA_PROT_READAUTO = false;
    bool DAKOTA_ANN_CHECK = false;
    bool DAKOTA_MULTIK = false;
    QString SRVDIR; // empty unless it names an existing directory
    QString SIK_DIR;
    bool SIK_AUTO = false;
    int DAKOTA_PROT_DAYS = 10;
    QString DAKOTA_COPYDIR;
    qint64 DTAREFMIN = 1000;
    // The update server (FTP) and the public Ed25519 key its archives must be
    // signed with (base64 of the key's DER form); not on the tab.
    QString UPDATE_HOST = QStringLiteral("localhost");
    int UPDATE_PORT = 21;
    QString UPDATE_KEY;
    QString VERSION;                   // as stored, e.g. "07"; see Version()
    DateTimeValue VERSION_DATUM = DefaultVersionDatum(); // whole day

    // The version as the billing uses it: the first two characters of VERSION.
    QString Version() const { return VERSION.left(2); }
    // The contact the billing files name (NAM).
    TAbsenderKontakt Kontakt() const { return {EINR_KONTAKT, EINR_TELEFON, EINR_EMAIL}; }
    // EMAIL_PORT as a number, 0 when it is not one.
    int EmailPort() const;
    // UPDATE_PORT when it is a port number, else 21.
    int UpdatePort() const { return UPDATE_PORT > 0 && UPDATE_PORT < 65536 ? UPDATE_PORT : 21; }
    // True for a billing centre ("SYST_ART" 1).
    bool Abrechnungszentrum() const { return SYST_ART == 1; }
    // SYST_DIRIMP when not empty, else "import" in the program directory.
    QString ImportDirectory(const QString& programDir) const;
    // The trimmed SIK_DIR when not empty, else "Datensicherung" in the
    // program directory.
    QString BackupDirectory(const QString& programDir) const;

    static DateTimeValue DefaultVersionDatum(); // 29.09.2014
};

// What the settings tab says beside the version, and every processing run
// logs: the warnings about `version` for billing files created on `day`
// (outside its validity, written by the rules of another version).
QStringList VersionWarnings(const QString& version, const QDate& day);
// True for a contact e-mail address ("EINR_EMAIL") the billing files take.
bool IsContactEmail(const QString& email);

// ---- description of the keys, for loading, saving and the settings tab

enum class SettingType {
    Text,    // cut to `length` when loaded (0: no cut beyond the field); `defaultText` when empty
    Integer, // decimal text; `defaultText` when missing or not a number
    Boolean, // "T" / "F"
    Date,    // "dd.mm.yyyy"
    Secret,  // kept in the credential store; the file's row stays empty
};

enum class SettingSave {
    FromTab, // written from the edited values
    Current, // written from the current program-wide value (not on the tab)
    Never,   // only read; the file keeps whatever it holds
};

using SettingMember = std::variant<std::monostate, QString TSettings::*, bool TSettings::*, int TSettings::*,
                                   qint64 TSettings::*, DateTimeValue TSettings::*>;

struct SettingKey {
    QString key;
    SettingType type;
    int length;          // Text: the cut length when loaded; 0 = none
    QString defaultText; // the value when missing, in stored form
    QString control;     // name of the control on the tab; empty: none
    QString label;       // caption of the control
    QStringList choices; // items of a selection (SYST_VERF, SYST_ART, VERSION)
    SettingSave save;
    SettingMember member; // monostate for the secret
};

// Every key of the settings table, in loading order.
const std::vector<SettingKey>& SettingKeys();
// The key's description, or null.
const SettingKey* FindSettingKey(const QString& key);
// The keys in the order SaveSettings writes them (neither "SRVDIR" nor
// "DAKOTA_PROT_DAYS").
const QStringList& SettingsSaveOrder();
// The value of a key in stored form ("T"/"F", decimal, "dd.mm.yyyy"); empty
// for the secret.
QString SettingText(const TSettings& values, const SettingKey& key);

// ---- the settings table: "Key" (string 20), "Value" (string 200)

std::unique_ptr<Table> NewSettingsTable();
// "Value" of the row whose "Key" equals the key exactly; empty when none.
QString ReadSetting(Table& table, const QString& key);
// Replaces the row's "Value", or appends a row.
void WriteSetting(Table& table, const QString& key, const QString& value);

// What loading has to tell: lines for the log, and warnings for a message
// box. Neither ever contains a password.
struct TSettingsReport {
    QStringList log;
    QStringList warnings;
};

// The settings file "norvex.XML" of a master data directory, its table and
// the program-wide values loaded from it.
class TSettingsFile {
public:
    TSettingsFile(const QString& masterDataDir, TSecretStore& secrets);
    ~TSettingsFile();
    TSettingsFile(const TSettingsFile&) = delete;
    TSettingsFile& operator=(const TSettingsFile&) = delete;

    const QString& FileName() const { return m_fileName; }

    // Loads the table from the file and sets every program-wide value. A
    // missing or unreadable file, a table without "Key" and "Value" or a
    // "VERSION_DATUM" that is not a date throws norvex::Error; table and
    // values then stay as they were. An SMTP password found in clear in the
    // file is moved into the credential store and its row emptied in the
    // file; when the store refuses, the password is used for this run, the
    // row stays in the file (also through SaveSettings) until a later load
    // or SetEmailPassword stores it safely, and a warning says so.
    TSettingsReport LoadSettings();

    // Writes the keys in SettingsSaveOrder(): the tab's keys from `edited`,
    // "MAXTRANSFER", "DAKOTA_COPYDIR" and "DTAREFMIN" from the current
    // values, "EMAIL_PWD" empty (or as it stood while the credential store
    // has not taken it, see LoadSettings); replaces the file atomically and loads it
    // again (the report is that load's). Works without an earlier load (the
    // file is then created). On a failed write nothing changes.
    TSettingsReport SaveSettings(const TSettings& edited);

    // Writes only "MAXTRANSFER" (the running transfer number) and replaces
    // the file atomically. Throws when the settings were never loaded.
    void SaveMaxTransfer();

    const TSettings& Values() const { return m_values; }
    // The running transfer number, advanced by each new order file.
    int& MaxTransfer() { return m_values.MAXTRANSFER; }
    void SetDtaRefMin(qint64 minimum) { m_values.DTAREFMIN = minimum; }

    // The settings table (empty before the first load).
    Table& Einstellungen();

    // The SMTP password, read from the credential store on first use and
    // kept for the run. Throws norvex::Error when the store cannot be read.
    QString EmailPassword();
    // Keeps a new SMTP password in the credential store (empty removes it).
    // Throws norvex::Error when the store refuses; the old one stays then.
    void SetEmailPassword(const QString& password);
    // The entry name in the credential store: "EMAIL_PWD:" and the absolute
    // master data directory, so that two installations keep their own.
    const QString& EmailPasswordKey() const { return m_secretKey; }

private:
    void writeTable(const Table& table) const;
    void moveClearPassword(Table& table, const QString& clear, TSettingsReport& report);

    QString m_fileName;
    QString m_secretKey;
    TSecretStore& m_secrets;
    std::unique_ptr<Table> m_table;
    TSettings m_values;
    bool m_loaded = false;
    std::optional<QString> m_password; // known password of this run
    bool m_clearPasswordKept = false;  // the file's clear row waits for the credential store
};

// ---- "norvex.ini": lines of name "=" value

// The value of the first line that contains name + "=" and has something
// after its first "=" (at most 999 characters); empty when the file or such
// a line is missing.
QString ReadIniValue(const QString& iniFile, const QString& name);
// Replaces the first line that contains name + "=" by name + "=" + value, or
// appends it; creates the file when missing and replaces it atomically.
// Names must be non-empty; names and values must not hold line breaks.
void WriteIniValue(const QString& iniFile, const QString& name, const QString& value);

} // namespace norvex
