/*
 * Describes every key of the settings table and moves values between that table, the TSettings
 * struct and a small name/value ini file. makeKeys lists each key with its type, default, tab
 * control and save rule, and SettingsSaveOrder fixes the order in which keys are written.
 * TSettingsFile::LoadSettings reads the table, has distribute fill a copy of the current values,
 * moves a clear SMTP password into the credential store, and only then replaces m_table and
 * m_values. SaveSettings writes a clone of m_table and loads it again. The password state
 * (m_password, m_clearPasswordKept) links loading, saving and SetEmailPassword, and
 * SaveMaxTransfer requires an earlier load.
 */
#include "main/session/Settings.h"

#include "core/AtomicFile.h"
#include "core/DataPacket.h"
#include "core/Error.h"
#include "core/Table.h"
#include "core/Text.h"
#include "main/session/SecretStore.h"
#include "sgb/Versionsregeln.h"
#include "transfer/SmtpMailer.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <limits>

namespace norvex {

namespace {

// Field names of the table, and keys that distribute and the password handling treat specially.
const QString kKey = QStringLiteral("Key");
const QString kValue = QStringLiteral("Value");
const QString kEmailPwd = QStringLiteral("EMAIL_PWD");
const QString kSrvDir = QStringLiteral("SRVDIR");
const QString kSystVerf = QStringLiteral("SYST_VERF");
const QString kVersionDatum = QStringLiteral("VERSION_DATUM");

// An empty defaultText means distribute keeps a blank stored value as it is. A length of 0 means
// it is never cut.
SettingKey text(const char* key, int length, const char* control, const char* label,
                SettingSave save, QString TSettings::*member)
{
    return {QString::fromLatin1(key), SettingType::Text, length, QString(), QString::fromLatin1(control),
            QString::fromUtf8(label), {}, save, member};
}

// Booleans are always saved from the tab. The "F" default is never consulted when loading: a
// missing row reads as empty, which is not "T", so the member becomes false.
SettingKey boolean(const char* key, const char* control, const char* label, bool TSettings::*member)
{
    return {QString::fromLatin1(key), SettingType::Boolean, 0, QStringLiteral("F"), QString::fromLatin1(control),
            QString::fromUtf8(label), {}, SettingSave::FromTab, member};
}

// The deduced Int picks the variant alternative (int or qint64 pointer) that distribute and
// SettingText later select with std::get_if and std::get.
template <typename Int>
SettingKey integer(const char* key, const char* defaultText, const char* control, const char* label,
                   QStringList choices, SettingSave save, Int TSettings::*member)
{
    return {QString::fromLatin1(key), SettingType::Integer, 0, QString::fromLatin1(defaultText),
            QString::fromLatin1(control), QString::fromUtf8(label), std::move(choices), save, member};
}

// Gives 17 items, one for each v from 6 to 22, each passed through text::zeroPad with width 2.
QStringList versionChoices()
{
    QStringList items;
    for (int v = 6; v <= 22; ++v)
        items << text::zeroPad(v, 2);
    return items;
}

// The vector order is the loading order used by distribute. Keys saved as Never must not appear in
// SettingsSaveOrder, because SaveSettings asserts this for every name it writes.
std::vector<SettingKey> makeKeys()
{
    using S = TSettings;
    const SettingSave tab = SettingSave::FromTab;
    // Each entry's member pointer must match its SettingType, because std::get throws
    // std::bad_variant_access on a mismatch. VERSION_DATUM's default text must parse as
    // dd.mm.yyyy, or loading a blank row throws.
    return {
        text("EINR_IK", 9, "editER_IK", "IK", tab, &S::EINR_IK),
        text("EINR_NAME1", 40, "editER_Name", "Name", tab, &S::EINR_NAME1),
        text("EINR_LAND", 2, "editEinrLand", "Bundesland", tab, &S::EINR_LAND),
        text("EINR_BEZIRK", 2, "editEinrKVBezirk", "Bezirk", tab, &S::EINR_BEZIRK),
        text("EINR_STRASSE", 40, "editERStrasse", "Strasse", tab, &S::EINR_STRASSE),
        text("EIN_PLZORT", 40, "editERPlzOrt", "Plz / Ort", tab, &S::EIN_PLZORT),
        // Whom the insurers ask about the billing data (NAM from version 21 on).
        text("EINR_KONTAKT", 30, "editKontakt", "Ansprechpartner", tab, &S::EINR_KONTAKT),
        text("EINR_TELEFON", 30, "editTelefon", "Telefon", tab, &S::EINR_TELEFON),
        text("EINR_EMAIL", 70, "editKontaktEmail", "E-Mail", tab, &S::EINR_EMAIL),
        text("BRIEFKOPF", 200, "editbriefkopf", "Briefkopf", tab, &S::BRIEFKOPF),
        text("BRIEFFUSS", 200, "editbrieffuss", "Brieffuss", tab, &S::BRIEFFUSS),
        text("STEUERNR", 30, "EditSteuernr", "Steuernummer", tab, &S::STEUERNR),
        text("BANKVERBINDUNG", 200, "editbankverbindung", "Bankverbind.", tab, &S::BANKVERBINDUNG),
        integer("MAXTRANSFER", "0", "edMaxTransfer", "Aktuelle Transfernummer", {}, SettingSave::Current,
                &S::MAXTRANSFER),
        text("SYST_DIRIMP", 0, "editDir_Import", "Abweichendes Importverzeichnis", tab, &S::SYST_DIRIMP),
        integer("SYST_VERF", "0", "rgVerfahren", "Verfahren",
                {QStringLiteral("Test"), QStringLiteral("Erprobung"), QStringLiteral("Echt")}, tab, &S::SYST_VERF),
        integer("SYST_ART", "0", "rgArt", "Art",
                {QStringLiteral("Einzelleistungserbringer"), QStringLiteral("Abrechnungszentrum")}, tab,
                &S::SYST_ART),
        boolean("SYST_ZUSF", "cbZusammenfasssen", "zusammenfassen", &S::SYST_ZUSF),
        boolean("OPT_NOEMAILDIALOG", "cbEmailNoDialog", "keinen Email Dialog anzeigen", &S::OPT_NOEMAILDIALOG),
        boolean("OPT_XMLCONVERSION", "cbXmlConversion", "XML-Datei-Konvertierung", &S::OPT_XMLCONVERSION),
        boolean("OPT_XMLTOCOMMA", "cbXMLToComma", "Komma", &S::OPT_XMLTOCOMMA),
        boolean("EMAIL_MAPI", "rbEmailMapi", "Email (Mapi)", &S::EMAIL_MAPI),
        boolean("EMAIL_SMTP", "rbEmailSmtp", "Email (Smtp)", &S::EMAIL_SMTP),
        text("EMAIL_SERVER", 0, "editEmailServer", "Server", tab, &S::EMAIL_SERVER),
        text("EMAIL_PORT", 0, "editEmailPort", "Port", tab, &S::EMAIL_PORT),
        text("EMAIL_USER", 0, "editEmailUsr", "Benutzername", tab, &S::EMAIL_USER),
        {kEmailPwd, SettingType::Secret, 0, QString(), QStringLiteral("editEmailPwd"), QStringLiteral("Kennwort"),
         {}, tab, std::monostate{}},
        text("EMAIL_SENDER", 0, "editEmailSender", "Absender-Email", tab, &S::EMAIL_SENDER),
        text("EMAIL_BCC", 0, "editEmailBCC", "Email für Kopien (BCC)", tab, &S::EMAIL_BCC),
        text("EMAIL_KEYLIST", 0, "editEmailKeyList", "Schlüsselliste der Annahmestellen", tab, &S::EMAIL_KEYLIST),
        {QStringLiteral("EMAIL_TLS"), SettingType::Text, 0, MailTlsTexte().first(), QStringLiteral("cbEmailTls"),
         QStringLiteral("Verschlüsselung (TLS)"), MailTlsTexte(), tab, &S::EMAIL_TLS},
        text("EMAIL_CAFILE", 0, "editEmailCaFile", "Zertifizierungsstellen (CA-Datei)", tab, &S::EMAIL_CAFILE),
        boolean("DAKOTA_AKTIV", "cbDakotaAktiv", "Dakota aktivieren", &S::DAKOTA_AKTIV),
        text("DAKOTA_DATADIR", 0, "editDakotaDataDir", "Datenverzeichnis", tab, &S::DAKOTA_DATADIR),
        text("DAKOTA_INSTDIR", 0, "editDakotaInstDir", "Installationsverzeichnis", tab, &S::DAKOTA_INSTDIR),
        text("DAKOTA_EXPDIR", 0, "editDakotaAusgDir", "Ausgabeverzeichnis", tab, &S::DAKOTA_EXPDIR),
        text("DAKOTA_ANN_FILE", 0, "editDakotaAnnahmest", "Annahmestellen-Datei", tab, &S::DAKOTA_ANN_FILE),
        text("DAKOTA_PROTFILE", 0, "edDakotaProtocolFile", "Protokolldatei|ODBC System DNS", tab,
             &S::DAKOTA_PROTFILE),
        boolean("DAKOTA_PROC_AUTO", "cbDakotaAutomatisch", "Dakotaverarbeitung automatisch", &S::DAKOTA_PROC_AUTO),
        boolean("DAKOTA_PROT_AUTO", "cbDakotaProtokollAuto", "Protokoll zeigen", &S::DAKOTA_PROT_AUTO),
        boolean("DAKOTA_EMAIL", "rbDakotaEmail", "Email durch Dakota", &S::DAKOTA_EMAIL),
        boolean("DAKOTA_PROT_READAUTO", "cbDakotaProtokollAutoLesen", "Protokoll lesen", &S::DAKOTA_PROT_READAUTO),
        boolean("DAKOTA_ANN_CHECK", "cbDakotaCheckEmail", "Email-Satz prüfen", &S::DAKOTA_ANN_CHECK),
        boolean("DAKOTA_MULTIK", "cbDakotaMultIK", "Mult IK", &S::DAKOTA_MULTIK),
        text("SRVDIR", 0, "", "", SettingSave::Never, &S::SRVDIR),
        text("SIK_DIR", 0, "leditSikDir", "Verzeichnis", tab, &S::SIK_DIR),
        boolean("SIK_AUTO", "cbSikAuto", "automatisch bei Programmende", &S::SIK_AUTO),
        integer("DAKOTA_PROT_DAYS", "10", "", "", {}, SettingSave::Never, &S::DAKOTA_PROT_DAYS),
        text("DAKOTA_COPYDIR", 0, "", "", SettingSave::Current, &S::DAKOTA_COPYDIR),
        integer("DTAREFMIN", "1000", "", "", {}, SettingSave::Current, &S::DTAREFMIN),
        {QStringLiteral("UPDATE_HOST"), SettingType::Text, 0, QStringLiteral("localhost"), QString(), QString(), {},
         SettingSave::Never, &S::UPDATE_HOST},
        integer("UPDATE_PORT", "21", "", "", {}, SettingSave::Never, &S::UPDATE_PORT),
        text("UPDATE_KEY", 0, "", "", SettingSave::Never, &S::UPDATE_KEY),
        {QStringLiteral("VERSION"), SettingType::Text, 0, QString(), QStringLiteral("cbVersion"),
         QStringLiteral("Version"), versionChoices(), tab, &S::VERSION},
        {kVersionDatum, SettingType::Date, 0, QStringLiteral("29.09.2014"), QStringLiteral("dtpVersDatum"),
         QString(), {}, tab, &S::VERSION_DATUM},
    };
}

// Decimal text as a number of the member's type; the fallback when it is
// not one or does not fit.
template <typename Int>
Int toIntDef(const QString& value, Int fallback)
{
    // Example: for Int = int, "70000000000" parses fine but exceeds the int maximum, so the
    // fallback is returned. For qint64 the range test can never fail.
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    if (!ok || n < qint64(std::numeric_limits<Int>::min()) || n > qint64(std::numeric_limits<Int>::max()))
        return fallback;
    return Int(n);
}

// Loading steps 2 to 15 on a copy of the current values: every key into its
// member, then the rules between keys.
TSettings distribute(Table& table, const TSettings& current, TSettingsReport& report)
{
    // Working on a copy means a throw (an invalid date) leaves the caller's values untouched.
    // Integer keys also start from the current values, which matters for SYST_VERF.
    TSettings s = current;
    for (const SettingKey& k : SettingKeys()) {
        // A missing row yields an empty string, so missing and empty are treated the same below.
        const QString stored = ReadSetting(table, k.key);
        switch (k.type) {
        case SettingType::Text: {
            // Falls back to the default only when the value is blank after trimming and a default
            // exists. For example, a blank UPDATE_HOST becomes "localhost". A non-blank value is
            // kept untrimmed.
            const QString value = stored.trimmed().isEmpty() && !k.defaultText.isEmpty() ? k.defaultText : stored;
            // Only keys with a positive length, such as EINR_IK with 9, go through text::cut.
            s.*std::get<QString TSettings::*>(k.member) = k.length > 0 ? text::cut(value, k.length) : value;
            break;
        }
        case SettingType::Boolean:
            // Only exactly "T" is true; "t", "F", empty and a missing row all give false.
            s.*std::get<bool TSettings::*>(k.member) = stored == QLatin1String("T");
            break;
        case SettingType::Integer:
            // SYST_VERF keeps its previous value instead of falling back to the default. Example:
            // stored "3" gives 3, which is not below the three choices, so the current procedure
            // stays; an empty value gives -1 and also stays.
            if (k.key == kSystVerf) {
                // Only a known procedure replaces the current one.
                const int verf = toIntDef(stored, -1);
                if (verf >= 0 && verf < k.choices.size())
                    s.SYST_VERF = verf;
            } else if (auto m = std::get_if<int TSettings::*>(&k.member)) {
                // The fallback is the key's default text parsed as a number. For example, a
                // missing DAKOTA_PROT_DAYS gives "10", so the member becomes 10.
                s.**m = toIntDef(stored, k.defaultText.toInt());
            } else {
                // Only DTAREFMIN takes this qint64 branch.
                s.*std::get<qint64 TSettings::*>(k.member) = toIntDef(stored, k.defaultText.toLongLong());
            }
            break;
        case SettingType::Date: {
            // Example: an empty row uses the key's default text. If parsing fails, the message
            // quotes the raw stored text rather than the trimmed one.
            const QString value = stored.trimmed().isEmpty() ? k.defaultText : stored.trimmed();
            DateTimeValue day = 0;
            if (!dates::parseDdMmYyyy(value, &day))
                throw Error(QStringLiteral("Einstellung %1: '%2' ist kein gültiges Datum").arg(k.key, stored));
            s.*std::get<DateTimeValue TSettings::*>(k.member) = day;
            break;
        }
        case SettingType::Secret:
            // The file's EMAIL_PWD row is handled by LoadSettings, not here.
            break; // never taken from the file
        }
    }

    // One group of three: the last one switched on wins, as on the tab.
    if (s.DAKOTA_EMAIL)
        s.EMAIL_MAPI = s.EMAIL_SMTP = false;
    else if (s.EMAIL_SMTP)
        s.EMAIL_MAPI = false;

    // SRVDIR is cleared unless it names an existing directory, and both outcomes are logged. Since
    // SRVDIR is never saved, the clearing only affects the in-memory value.
    if (!s.SRVDIR.isEmpty() && QFileInfo(s.SRVDIR).isDir()) {
        report.log << QStringLiteral("SrvDir=%1 existiert").arg(s.SRVDIR);
    } else {
        report.log << QStringLiteral("SrvDir=%1 existiert nicht").arg(s.SRVDIR);
        s.SRVDIR.clear();
    }

    // mkpath also creates missing parent directories. A failure only adds a warning; loading goes
    // on, and the member keeps its untrimmed text.
    const QString backup = s.SIK_DIR.trimmed();
    if (!backup.isEmpty() && !QDir().mkpath(backup)) {
        report.warnings << QStringLiteral("Achtung: Datensicherung kann nicht erstellt werden!\n\nOrdner: ") + backup
                + QStringLiteral(" ist nicht erreichbar\n\nKorrigieren Sie das Verzeichnis für die Datensicherung "
                                 "unter Einstellungen.\n ");
    }
    return s;
}

// The lines of a small text file; UTF-8, or Latin-1 when it is not UTF-8.
QStringList readLines(const QString& path)
{
    const QByteArray bytes = readFile(path);
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Decodes the whole file as UTF-8 first; a single decoding error switches the whole file to
    // Latin-1.
    QString content = utf8.decode(bytes);
    if (utf8.hasError())
        content = QString::fromLatin1(bytes);
    // Example: "A=1\nB=2\n" splits into "A=1", "B=2" and "". Dropping the last empty item stops
    // WriteIniValue's final newline from adding a blank line on every rewrite.
    QStringList lines = content.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        // Lines ending in CRLF lose their carriage return here, so ini values never end in '\r'.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

bool hasLineBreak(const QString& s)
{
    // WriteIniValue uses this so that a name or value cannot split into extra lines of the ini
    // file.
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

} // namespace

QString SettingsFileName()
{
    return QStringLiteral("norvex.XML");
}

QString IniFileName()
{
    return QStringLiteral("norvex.ini");
}

// ---- TSettings

int TSettings::EmailPort() const
{
    // Example: "587" gives 587, while "", "abc" or a number beyond the int range gives 0.
    return toIntDef(EMAIL_PORT, 0);
}

QString TSettings::ImportDirectory(const QString& programDir) const
{
    // Unlike SIK_DIR, SYST_DIRIMP is not trimmed, so a value of only spaces is returned as it is.
    return SYST_DIRIMP.isEmpty() ? QDir(programDir).filePath(QStringLiteral("import")) : SYST_DIRIMP;
}

QString TSettings::BackupDirectory(const QString& programDir) const
{
    const QString dir = SIK_DIR.trimmed();
    return dir.isEmpty() ? QDir(programDir).filePath(QStringLiteral("Datensicherung")) : dir;
}

DateTimeValue TSettings::DefaultVersionDatum()
{
    // This is the same day as the default text of the VERSION_DATUM key, so a fresh TSettings and
    // a load with a blank row agree.
    return dates::fromDate(QDate(2014, 9, 29));
}

QStringList VersionWarnings(const QString& version, const QDate& day)
{
    return VersionsWarnungen(version, day);
}

bool IsContactEmail(const QString& email)
{
    return IstKontaktEmail(email);
}

// ---- key descriptions

const std::vector<SettingKey>& SettingKeys()
{
    // Built once on first use. References from here, and pointers from FindSettingKey, stay valid
    // for the rest of the program.
    static const std::vector<SettingKey> keys = makeKeys();
    return keys;
}

const SettingKey* FindSettingKey(const QString& key)
{
    // A linear, case-sensitive search that returns the first key whose name matches exactly.
    for (const SettingKey& k : SettingKeys()) {
        if (k.key == key)
            return &k;
    }
    return nullptr;
}

const QStringList& SettingsSaveOrder()
{
    // Holds every key whose save rule is not Never. The five Never keys (SRVDIR, DAKOTA_PROT_DAYS
    // and the three UPDATE_ keys) are left out, so their rows keep whatever the loaded table held.
    static const QStringList order = {
        QStringLiteral("EINR_IK"),           QStringLiteral("EINR_NAME1"),        QStringLiteral("EINR_LAND"),
        QStringLiteral("EINR_BEZIRK"),       QStringLiteral("EINR_STRASSE"),      QStringLiteral("EIN_PLZORT"),
        QStringLiteral("BRIEFKOPF"),         QStringLiteral("BRIEFFUSS"),         QStringLiteral("STEUERNR"),
        QStringLiteral("BANKVERBINDUNG"),    QStringLiteral("MAXTRANSFER"),       QStringLiteral("SYST_VERF"),
        QStringLiteral("SYST_DIRIMP"),       QStringLiteral("SYST_ART"),          QStringLiteral("SYST_ZUSF"),
        QStringLiteral("OPT_NOEMAILDIALOG"), QStringLiteral("OPT_XMLCONVERSION"), QStringLiteral("OPT_XMLTOCOMMA"),
        QStringLiteral("EMAIL_MAPI"),        QStringLiteral("EMAIL_SMTP"),        QStringLiteral("EMAIL_SERVER"),
        QStringLiteral("EMAIL_PORT"),        QStringLiteral("EMAIL_USER"),        QStringLiteral("EMAIL_PWD"),
        QStringLiteral("EMAIL_SENDER"),      QStringLiteral("EMAIL_BCC"),         QStringLiteral("DAKOTA_AKTIV"),
        QStringLiteral("DAKOTA_EMAIL"),      QStringLiteral("DAKOTA_DATADIR"),    QStringLiteral("DAKOTA_INSTDIR"),
        QStringLiteral("DAKOTA_EXPDIR"),     QStringLiteral("DAKOTA_PROTFILE"),   QStringLiteral("DAKOTA_ANN_FILE"),
        QStringLiteral("DAKOTA_PROC_AUTO"),  QStringLiteral("DAKOTA_PROT_AUTO"),  QStringLiteral("DAKOTA_ANN_CHECK"),
        QStringLiteral("DAKOTA_MULTIK"),     QStringLiteral("DAKOTA_PROT_READAUTO"), QStringLiteral("SIK_AUTO"),
        QStringLiteral("SIK_DIR"),           QStringLiteral("VERSION"),           QStringLiteral("VERSION_DATUM"),
        QStringLiteral("DAKOTA_COPYDIR"),    QStringLiteral("DTAREFMIN"),         QStringLiteral("EMAIL_KEYLIST"),
        QStringLiteral("EINR_KONTAKT"),      QStringLiteral("EINR_TELEFON"),      QStringLiteral("EINR_EMAIL"),
        QStringLiteral("EMAIL_TLS"),         QStringLiteral("EMAIL_CAFILE"),
    };
    return order;
}

QString SettingText(const TSettings& values, const SettingKey& key)
{
    // The reverse of distribute's parsing. Example: MAXTRANSFER 42 becomes "42", and true becomes
    // "T", which loads back as true.
    switch (key.type) {
    case SettingType::Text:
        return values.*std::get<QString TSettings::*>(key.member);
    case SettingType::Boolean:
        return values.*std::get<bool TSettings::*>(key.member) ? QStringLiteral("T") : QStringLiteral("F");
    case SettingType::Integer:
        if (auto m = std::get_if<int TSettings::*>(&key.member))
            return QString::number(values.**m);
        return QString::number(values.*std::get<qint64 TSettings::*>(key.member));
    case SettingType::Date:
        // dayOf drops any time of day, so only the date is stored.
        return dates::formatDdMmYyyy(dates::dayOf(values.*std::get<DateTimeValue TSettings::*>(key.member)));
    case SettingType::Secret:
        return QString();
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

// ---- the table

std::unique_ptr<Table> NewSettingsTable()
{
    // The longest key, DAKOTA_PROT_READAUTO, has exactly 20 characters, the width of Key. The 200
    // of Value matches the largest text length in makeKeys.
    auto schema = std::make_shared<TableSchema>();
    schema->addField(FieldDef{kKey, FieldType::String, 20, {}, {}, {}});
    schema->addField(FieldDef{kValue, FieldType::String, 200, {}, {}, {}});
    return std::make_unique<Table>(schema);
}

QString ReadSetting(Table& table, const QString& key)
{
    // text reads Value from the row that locate found.
    if (!table.locate(kKey, {key}))
        return QString();
    return table.text(kValue);
}

void WriteSetting(Table& table, const QString& key, const QString& value)
{
    // An existing row is edited in place, otherwise a new row is appended with its Key set. Either
    // way, Value is set before post.
    if (table.locate(kKey, {key})) {
        table.edit();
    } else {
        table.append();
        table.setValue(kKey, key);
    }
    table.setValue(kValue, value);
    table.post();
}

// ---- TSettingsFile

TSettingsFile::TSettingsFile(const QString& masterDataDir, TSecretStore& secrets)
    : m_fileName(QDir(masterDataDir).filePath(SettingsFileName()))
    , m_secrets(secrets)
    , m_table(NewSettingsTable())
{
    // canonicalFilePath is empty for a directory that does not exist, so the absolute path is used
    // instead. The key therefore follows symlinks only when the directory exists.
    const QFileInfo dir(masterDataDir);
    const QString canonical = dir.canonicalFilePath();
    m_secretKey = kEmailPwd + QLatin1Char(':') + (canonical.isEmpty() ? dir.absoluteFilePath() : canonical);
}

TSettingsFile::~TSettingsFile() = default;

Table& TSettingsFile::Einstellungen()
{
    // The Table behind this reference is replaced by LoadSettings, SaveSettings and
    // SaveMaxTransfer, so the reference must not be kept across those calls.
    return *m_table;
}

void TSettingsFile::writeTable(const Table& table) const
{
    datapacket::writeFile(table, m_fileName);
}

TSettingsReport TSettingsFile::LoadSettings()
{
    // Anything thrown from here or from distribute leaves m_table, m_values and m_loaded as they
    // were, because those are assigned only at the end.
    std::unique_ptr<Table> table = datapacket::readFile(m_fileName);
    if (!table->hasField(kKey) || !table->hasField(kValue))
        throw Error(QStringLiteral("Datei %1: die Felder Key und Value fehlen").arg(m_fileName));

    TSettingsReport report;
    // The current values are the base, so keys that distribute leaves alone (an invalid SYST_VERF,
    // the secret) keep their previous values.
    TSettings values = distribute(*table, m_values, report);

    // A password in clear goes into the credential store and out of the file.
    const QString clear = ReadSetting(*table, kEmailPwd);
    // Reset on every load. The flag is set again only if the file still holds a clear password and
    // the store refuses it again.
    m_clearPasswordKept = false;
    if (!clear.isEmpty())
        moveClearPassword(*table, clear, report);

    m_table = std::move(table);
    m_values = values;
    m_loaded = true;
    return report;
}

void TSettingsFile::moveClearPassword(Table& table, const QString& clear, TSettingsReport& report)
{
    // The password is usable for this run even if the store refuses it below.
    m_password = clear;
    try {
        m_secrets.Write(m_secretKey, clear);
    } catch (const Error& e) {
        // Emptying the row now would lose the password for good: the row
        // stays, also through every save, until the store takes it.
        m_clearPasswordKept = true;
        report.warnings << QStringLiteral("Das E-Mail-Kennwort aus %1 konnte nicht in den Anmeldedatenspeicher "
                                          "übernommen werden (%2). Die Zeile EMAIL_PWD bleibt deshalb "
                                          "unverschlüsselt in der Datei stehen, bis das Kennwort sicher "
                                          "gespeichert werden kann; bei jedem Laden der Einstellungen wird es "
                                          "erneut versucht.")
                               .arg(m_fileName, e.message());
        return;
    }
    // The row is emptied only after the store has accepted the password. If the write below fails,
    // the file still holds the clear row, and the next load stores and empties it again.
    WriteSetting(table, kEmailPwd, QString());
    table.mergeChangeLog();
    try {
        writeTable(table);
        report.log << QStringLiteral("EMAIL_PWD in den Anmeldedatenspeicher übernommen");
    } catch (const Error& e) {
        report.warnings << QStringLiteral("Das E-Mail-Kennwort liegt jetzt im Anmeldedatenspeicher, die Zeile "
                                          "EMAIL_PWD in %1 konnte aber nicht geleert werden: %2")
                               .arg(m_fileName, e.message());
    }
}

TSettingsReport TSettingsFile::SaveSettings(const TSettings& edited)
{
    // Working on a clone means a failed write leaves m_table untouched.
    std::unique_ptr<Table> table = m_table->clone();
    // A password the credential store could not take stays in its row.
    const QString keptPassword = m_clearPasswordKept ? ReadSetting(*table, kEmailPwd) : QString();
    for (const QString& name : SettingsSaveOrder()) {
        const SettingKey* key = FindSettingKey(name);
        Q_ASSERT(key && key->save != SettingSave::Never);
        // MAXTRANSFER, DAKOTA_COPYDIR and DTAREFMIN are taken from m_values, so changes to them in
        // `edited` are ignored.
        const QString value = key->type == SettingType::Secret
                                  ? keptPassword
                                  : SettingText(key->save == SettingSave::Current ? m_values : edited, *key);
        WriteSetting(*table, name, value);
    }
    table->mergeChangeLog();
    writeTable(*table);
    m_table = std::move(table);
    // Reloading re-derives the values from the stored texts (cuts, the group of three, the SRVDIR
    // check) and retries storing a kept password.
    return LoadSettings();
}

void TSettingsFile::SaveMaxTransfer()
{
    // Before a load, m_table is empty, and writing it would replace the file with a table holding
    // only MAXTRANSFER.
    if (!m_loaded)
        throw Error(QStringLiteral("SaveMaxTransfer: Einstellungen %1 nicht geladen").arg(m_fileName));
    std::unique_ptr<Table> table = m_table->clone();
    WriteSetting(*table, QStringLiteral("MAXTRANSFER"), QString::number(m_values.MAXTRANSFER));
    table->mergeChangeLog();
    writeTable(*table);
    m_table = std::move(table);
}

QString TSettingsFile::EmailPassword()
{
    // The store is read at most once per run after a success. If Read throws, m_password stays
    // empty and the next call tries again.
    if (!m_password)
        m_password = m_secrets.Read(m_secretKey);
    return *m_password;
}

void TSettingsFile::SetEmailPassword(const QString& password)
{
    // If Write throws, neither m_password nor the kept flag changes.
    m_secrets.Write(m_secretKey, password);
    m_password = password;
    // Stored safely now: the next save empties the row.
    m_clearPasswordKept = false;
}

// ---- norvex.ini

QString ReadIniValue(const QString& iniFile, const QString& name)
{
    // A missing ini file gives an empty value, not an error.
    if (!QFileInfo(iniFile).isFile())
        return QString();
    const QString wanted = name + QLatin1Char('=');
    for (const QString& line : readLines(iniFile)) {
        if (!line.contains(wanted))
            continue;
        // Takes everything after the line's first '=', up to 999 characters. A matching line with
        // nothing after its '=' is skipped, so a later matching line can still supply the value.
        const QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1).left(999);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

void WriteIniValue(const QString& iniFile, const QString& name, const QString& value)
{
    // A line break in the name or value would create or break other lines of the file.
    if (name.isEmpty() || hasLineBreak(name) || hasLineBreak(value))
        throw Error(QStringLiteral("WriteIniValue: ungültiger Eintrag '%1' für %2").arg(name, iniFile));
    QStringList lines;
    if (QFileInfo(iniFile).isFile())
        lines = readLines(iniFile);
    const QString wanted = name + QLatin1Char('=');
    const QString entry = wanted + value;
    bool replaced = false;
    // Only the first matching line is replaced; later matching lines stay as they are.
    for (QString& line : lines) {
        if (line.contains(wanted)) {
            line = entry;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        lines << entry;
    // The file is always written back as UTF-8 with LF line ends, so a Latin-1 or CRLF file
    // changes form on its first write.
    writeFileAtomically(iniFile, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

} // namespace norvex
