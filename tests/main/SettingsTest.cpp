/*
 * Exercises the settings layer through its public calls. This covers a key/value table that
 * WriteSetting and ReadSetting edit, the SettingKeys description of every key, and TSettingsFile
 * loading and saving Stammdaten/norvex.XML. It also covers the e-mail password moving into a
 * secret store, and ReadIniValue and WriteIniValue on a plain ini file. The file tests write a
 * table with writeRows, call LoadSettings through load, and compare the typed TSettings values or
 * the rows read back from disk, so each case starts from a file holding only its own rows. A
 * TMemorySecretStore counts its calls and can refuse them, and a write failure hook makes every
 * write fail until TearDown resets it.
 */
#include "main/session/Settings.h"
#include "main/session/SecretStore.h"

#include "core/AtomicFile.h"
#include "core/DataPacket.h"
#include "core/Error.h"
#include "core/Table.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <variant>
#include <vector>

namespace norvex {
namespace {

using norvex::testing::fileBytes;
using norvex::testing::putFile;

using ::testing::HasSubstr;
using norvex::testing::errorMessage;
using Rows = std::vector<std::pair<QString, QString>>;Rows rowsOf(const Table& table)
{
    // Every row by physical position up to totalRowCount, so rows are compared in the order the
    // table holds them.
    Rows rows;
    for (int r = 0; r < table.totalRowCount(); ++r)
        rows.emplace_back(table.physicalRow(r).text(QStringLiteral("Key")),
                          table.physicalRow(r).text(QStringLiteral("Value")));
    return rows;
}

// The member of a key as a value for comparing.
QVariant memberValue(const TSettings& s, const SettingKey& key)
{
    // Keys without a member give an empty QVariant; the others wrap the member's value with its
    // own type, so an expected value must have that exact type, e.g. qint64(1000) for DTAREFMIN.
    return std::visit(
        [&s](auto member) -> QVariant {
            if constexpr (std::is_same_v<decltype(member), std::monostate>)
                return QVariant();
            else
                return QVariant::fromValue(s.*member);
        },
        key.member);
}

QString printable(const Rows& rows)
{
    // One string of key=value pairs joined by " | ", so a failed comparison prints the whole table
    // at once.
    QStringList out;
    for (const auto& [k, v] : rows)
        out << k + QLatin1Char('=') + v;
    return out.join(QLatin1String(" | "));
}

// The keys of the settings table as the window and the file know them.
const QStringList kKeysInLoadingOrder = {
    "EINR_IK",          "EINR_NAME1",        "EINR_LAND",         "EINR_BEZIRK",      "EINR_STRASSE",
    "EIN_PLZORT",       "EINR_KONTAKT",      "EINR_TELEFON",      "EINR_EMAIL",
    "BRIEFKOPF",        "BRIEFFUSS",         "STEUERNR",          "BANKVERBINDUNG",
    "MAXTRANSFER",      "SYST_DIRIMP",       "SYST_VERF",         "SYST_ART",         "SYST_ZUSF",
    "OPT_NOEMAILDIALOG", "OPT_XMLCONVERSION", "OPT_XMLTOCOMMA",   "EMAIL_MAPI",       "EMAIL_SMTP",
    "EMAIL_SERVER",     "EMAIL_PORT",        "EMAIL_USER",        "EMAIL_PWD",        "EMAIL_SENDER",
    "EMAIL_BCC",        "EMAIL_KEYLIST",     "EMAIL_TLS",         "EMAIL_CAFILE",     "DAKOTA_AKTIV",      "DAKOTA_DATADIR",    "DAKOTA_INSTDIR",   "DAKOTA_EXPDIR",
    "DAKOTA_ANN_FILE",  "DAKOTA_PROTFILE",   "DAKOTA_PROC_AUTO",  "DAKOTA_PROT_AUTO", "DAKOTA_EMAIL",
    "DAKOTA_PROT_READAUTO", "DAKOTA_ANN_CHECK", "DAKOTA_MULTIK",  "SRVDIR",           "SIK_DIR",
    "SIK_AUTO",         "DAKOTA_PROT_DAYS",  "DAKOTA_COPYDIR",    "DTAREFMIN",        "UPDATE_HOST",
    "UPDATE_PORT",      "UPDATE_KEY",        "VERSION",           "VERSION_DATUM",
};

// The order in which rows are written to a new file. It differs from the loading order (SYST_VERF
// before SYST_DIRIMP, the contact keys near the end). It lacks SRVDIR, DAKOTA_PROT_DAYS,
// UPDATE_HOST, UPDATE_PORT and UPDATE_KEY, the five keys the key test expects never to be saved.
const QStringList kSaveOrder = {
    "EINR_IK",          "EINR_NAME1",        "EINR_LAND",         "EINR_BEZIRK",      "EINR_STRASSE",
    "EIN_PLZORT",       "BRIEFKOPF",         "BRIEFFUSS",         "STEUERNR",         "BANKVERBINDUNG",
    "MAXTRANSFER",      "SYST_VERF",         "SYST_DIRIMP",       "SYST_ART",         "SYST_ZUSF",
    "OPT_NOEMAILDIALOG", "OPT_XMLCONVERSION", "OPT_XMLTOCOMMA",   "EMAIL_MAPI",       "EMAIL_SMTP",
    "EMAIL_SERVER",     "EMAIL_PORT",        "EMAIL_USER",        "EMAIL_PWD",        "EMAIL_SENDER",
    "EMAIL_BCC",        "DAKOTA_AKTIV",      "DAKOTA_EMAIL",      "DAKOTA_DATADIR",   "DAKOTA_INSTDIR",
    "DAKOTA_EXPDIR",    "DAKOTA_PROTFILE",   "DAKOTA_ANN_FILE",   "DAKOTA_PROC_AUTO", "DAKOTA_PROT_AUTO",
    "DAKOTA_ANN_CHECK", "DAKOTA_MULTIK",     "DAKOTA_PROT_READAUTO", "SIK_AUTO",      "SIK_DIR",
    "VERSION",          "VERSION_DATUM",     "DAKOTA_COPYDIR",    "DTAREFMIN",        "EMAIL_KEYLIST",
    "EINR_KONTAKT",     "EINR_TELEFON",      "EINR_EMAIL",
    "EMAIL_TLS",        "EMAIL_CAFILE",
};

// ---------------------------------------------------------------- table

TEST(SettingsTableTest, ReadSettingFindsTheExactKeyAndWriteSettingReplacesOrAppends)
{
    auto table = NewSettingsTable();
    WriteSetting(*table, "EINR_IK", "123456789");
    WriteSetting(*table, "SYST_ZUSF", "T");
    WriteSetting(*table, "EINR_IK", "987654321"); // replaced in place
    // 250 characters come back as 200: the value is cut on writing.
    WriteSetting(*table, "BRIEFKOPF", QString(250, QChar('x')));
    EXPECT_EQ(printable(rowsOf(*table)),
              "EINR_IK=987654321 | SYST_ZUSF=T | BRIEFKOPF=" + QString(200, QChar('x')));

    // ReadSetting matches the key exactly, with no case folding, no trimming and no prefix match;
    // any key not found reads as an empty string.
    const struct {
        const char* key;
        QString expected;
    } cases[] = {
        {"EINR_IK", "987654321"},
        {"SYST_ZUSF", "T"},
        {"einr_ik", ""},   // keys match exactly
        {"EINR_IK ", ""},
        {"EINR", ""},
        {"FEHLT", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ReadSetting(*table, c.key), c.expected);
    }
}

TEST(SettingKeysTest, DescribeEveryKeyInLoadingOrderWithTheDefaultsOfAFreshValue)
{
    QStringList keys;
    for (const SettingKey& k : SettingKeys())
        keys << k.key;
    EXPECT_EQ(keys, kKeysInLoadingOrder);
    EXPECT_EQ(SettingsSaveOrder(), kSaveOrder);

    const TSettings fresh;
    for (const SettingKey& k : SettingKeys()) {
        SCOPED_TRACE(k.key.toStdString());
        // FindSettingKey hands back the address of the entry inside SettingKeys, so the pointers
        // compare equal.
        EXPECT_EQ(FindSettingKey(k.key), &k);
        // A default-constructed TSettings renders each key as that key's defaultText.
        EXPECT_EQ(SettingText(fresh, k), k.defaultText);
        // A key is in the save order exactly when it is not marked SettingSave::Never.
        EXPECT_EQ(kSaveOrder.contains(k.key), k.save != SettingSave::Never);
        // Secret keys, and only those, have no member in TSettings.
        EXPECT_EQ(std::holds_alternative<std::monostate>(k.member), k.type == SettingType::Secret);
    }
    EXPECT_EQ(FindSettingKey("SRVDIR")->save, SettingSave::Never);
    EXPECT_EQ(FindSettingKey("DAKOTA_PROT_DAYS")->save, SettingSave::Never);
    EXPECT_EQ(FindSettingKey("NICHTDA"), nullptr);
    // The version date has a fixed default, not the current day.
    EXPECT_EQ(fresh.VERSION_DATUM, dates::fromDate(QDate(2014, 9, 29)));
}

// ---------------------------------------------------------------- the file

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("Stammdaten"));
        // secrets is declared before settings, and members are destroyed in reverse order, so the
        // store outlives the TSettingsFile built on it.
        settings = std::make_unique<TSettingsFile>(master(), secrets);
    }
    // The hook is set through a free function and so outlasts a single test; clearing it here
    // keeps a failing hook from breaking the tests that follow.
    void TearDown() override { setWriteFailureHook({}); }

    QString master() const { return m_dir.filePath("Stammdaten"); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString file() const { return QDir(master()).filePath("norvex.XML"); }

    void writeRows(const Rows& rows)
    {
        // Rows go through WriteSetting, so a repeated key replaces its earlier row instead of
        // adding one.
        auto table = NewSettingsTable();
        for (const auto& [k, v] : rows)
            WriteSetting(*table, k, v);
        datapacket::writeFile(*table, file());
    }
    Rows storedRows() const { return rowsOf(*datapacket::readFile(file())); }
    QString stored(const QString& key) const
    {
        auto table = datapacket::readFile(file());
        return ReadSetting(*table, key);
    }

    TSettingsReport load(const Rows& rows)
    {
        // Each load replaces the whole file, so a case sees only the rows it names.
        writeRows(rows);
        return settings->LoadSettings();
    }

    QTemporaryDir m_dir;
    TMemorySecretStore secrets;
    std::unique_ptr<TSettingsFile> settings;
};

TEST_F(SettingsFileTest, AMissingFileFailsAndLeavesEverythingAsItWas)
{
    EXPECT_EQ(settings->FileName(), file());
    // The error names the settings file's path.
    const QString message = errorMessage([&] { settings->LoadSettings(); });
    EXPECT_THAT(message.toStdString(), HasSubstr(file().toStdString()));
    // Before any load, Values() holds the defaults, DTAREFMIN 1000 among them.
    EXPECT_EQ(settings->Values().DTAREFMIN, 1000);
    // Saving the transfer number before a successful load is refused, and the next check shows
    // that no file is created.
    EXPECT_THAT(errorMessage([&] { settings->SaveMaxTransfer(); }).toStdString(), HasSubstr("nicht geladen"));
    EXPECT_FALSE(QFile::exists(file()));

    // After a good load a vanished file fails again and keeps the loaded values.
    load({{"EINR_IK", "123456789"}});
    ASSERT_TRUE(QFile::remove(file()));
    // A load that fails keeps the values of the last good load rather than resetting them.
    errorMessage([&] { settings->LoadSettings(); });
    EXPECT_EQ(settings->Values().EINR_IK, "123456789");
}

TEST_F(SettingsFileTest, AFileWithoutTheTwoFieldsFails)
{
    // A valid packet whose only field is Name: the file is rejected because both Key and Value are
    // missing.
    putFile(file(), "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                    "<FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"20\"/></FIELDS><PARAMS/></METADATA>"
                    "<ROWDATA/></DATAPACKET>");
    EXPECT_THAT(errorMessage([&] { settings->LoadSettings(); }).toStdString(), HasSubstr("Key und Value fehlen"));
}

TEST_F(SettingsFileTest, KeysMissingFromTheFileTakeTheirDefaults)
{
    // First every key off its default, then a file without rows.
    load({{"EINR_IK", "111111111"},   {"EINR_NAME1", "N"},        {"EINR_LAND", "09"},
          {"EINR_BEZIRK", "71"},      {"EINR_STRASSE", "S"},      {"EIN_PLZORT", "P"},
          {"EINR_KONTAKT", "K. Ontakt"}, {"EINR_TELEFON", "0123"}, {"EINR_EMAIL", "k@x.example"},
          {"BRIEFKOPF", "K"},         {"BRIEFFUSS", "F"},         {"STEUERNR", "St"},
          {"BANKVERBINDUNG", "B"},    {"MAXTRANSFER", "17"},      {"SYST_DIRIMP", "/imp"},
          {"SYST_VERF", "2"},         {"SYST_ART", "1"},          {"SYST_ZUSF", "T"},
          {"OPT_NOEMAILDIALOG", "T"}, {"OPT_XMLCONVERSION", "T"}, {"OPT_XMLTOCOMMA", "T"},
          {"EMAIL_SMTP", "T"},        {"EMAIL_SERVER", "mail"},   {"EMAIL_PORT", "25"},
          {"EMAIL_USER", "u"},        {"EMAIL_SENDER", "a@b"},    {"EMAIL_BCC", "c@d"},
          {"EMAIL_KEYLIST", "k.pem"}, {"EMAIL_TLS", "aus"},       {"EMAIL_CAFILE", "ca.pem"},
          {"DAKOTA_AKTIV", "T"},      {"DAKOTA_DATADIR", "d"},    {"DAKOTA_INSTDIR", "i"},
          {"DAKOTA_EXPDIR", "e"},     {"DAKOTA_ANN_FILE", "a"},   {"DAKOTA_PROTFILE", "p"},
          {"DAKOTA_PROC_AUTO", "T"},  {"DAKOTA_PROT_AUTO", "T"},  {"DAKOTA_PROT_READAUTO", "T"},
          {"DAKOTA_ANN_CHECK", "T"},  {"DAKOTA_MULTIK", "T"},     {"SRVDIR", m_dir.path()},
          {"SIK_DIR", path("sik")},   {"SIK_AUTO", "T"},          {"DAKOTA_PROT_DAYS", "3"},
          {"DAKOTA_COPYDIR", "/copy"}, {"DTAREFMIN", "5000"},     {"UPDATE_HOST", "ftp.example"},
          {"UPDATE_PORT", "2121"},    {"UPDATE_KEY", "MCowBQYDK2VwAyEA"}, {"VERSION", "07"},
          {"VERSION_DATUM", "01.07.2020"}});
    // After the first load, every key but the secrets, EMAIL_MAPI and DAKOTA_EMAIL is off its
    // default; those two are not among the rows.
    for (const SettingKey& k : SettingKeys()) {
        if (k.type != SettingType::Secret && k.key != "EMAIL_MAPI" && k.key != "DAKOTA_EMAIL") {
            EXPECT_NE(SettingText(settings->Values(), k), k.defaultText) << k.key.toStdString();
        }
    }

    // A file without rows brings every key back to its default, except SYST_VERF, which keeps the
    // 2 loaded before.
    const TSettingsReport report = load({});
    for (const SettingKey& k : SettingKeys()) {
        SCOPED_TRACE(k.key.toStdString());
        if (k.key == "SYST_VERF") {
            EXPECT_EQ(settings->Values().SYST_VERF, 2); // no procedure in the file: unchanged
        } else {
            EXPECT_EQ(SettingText(settings->Values(), k), k.defaultText);
        }
    }
    // The only log line is the server directory check, which runs even when SRVDIR is empty.
    EXPECT_EQ(report.log, QStringList{"SrvDir= existiert nicht"});
    EXPECT_TRUE(report.warnings.isEmpty());
    EXPECT_EQ(secrets.Calls(), 0); // loading without a clear password leaves the store alone
}

TEST_F(SettingsFileTest, ValuesAreCutConvertedAndFallBack)
{
    const QString long50 = QString(50, QChar('n'));
    const struct {
        const char* key;
        QString stored;
        QVariant expected;
    } cases[] = {
        {"EINR_IK", "1234567890", "123456789"},
        {"EINR_NAME1", long50, QString(40, QChar('n'))},
        {"EINR_LAND", "09 Bayern", "09"},
        {"EINR_BEZIRK", "719", "71"},
        {"EINR_STRASSE", long50, QString(40, QChar('n'))},
        {"EIN_PLZORT", long50, QString(40, QChar('n'))},
        {"STEUERNR", QString(35, QChar('1')), QString(30, QChar('1'))},
        {"BRIEFKOPF", "Zeile 1\nZeile 2", "Zeile 1\nZeile 2"},
        {"EMAIL_SERVER", long50, long50}, // no cut of its own
        {"SYST_ZUSF", "T", true},
        {"SYST_ZUSF", "t", false},
        {"SYST_ZUSF", "TRUE", false},
        {"SYST_ZUSF", "F", false},
        {"SYST_ZUSF", "", false},
        {"DAKOTA_MULTIK", "T", true},
        {"MAXTRANSFER", "412", 412},
        {"MAXTRANSFER", "4x", 0},
        {"SYST_ART", "1", 1},
        {"SYST_ART", "eins", 0},
        {"DAKOTA_PROT_DAYS", "30", 30},
        {"DAKOTA_PROT_DAYS", "dreißig", 10},
        {"DTAREFMIN", "250000", qint64(250000)},
        {"DTAREFMIN", "", qint64(1000)},
        {"DTAREFMIN", "1e3", qint64(1000)},
        {"VERSION", "0712", "0712"},
        {"VERSION_DATUM", "01.07.2020", dates::fromDate(QDate(2020, 7, 1))},
        {"VERSION_DATUM", "1.7.2020", dates::fromDate(QDate(2020, 7, 1))},
        {"VERSION_DATUM", "", dates::fromDate(QDate(2014, 9, 29))},
    };
    // Each case loads a file with just that key. Fixed lengths cut longer text: EINR_IK to 9,
    // names and street to 40, EINR_LAND and EINR_BEZIRK to 2, STEUERNR to 30. Only an exact T is
    // true. An unreadable number becomes 0 for MAXTRANSFER and SYST_ART, 10 for DAKOTA_PROT_DAYS
    // and 1000 for DTAREFMIN. VERSION_DATUM also accepts a one-digit day and month.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored.toStdString());
        load({{c.key, c.stored}});
        EXPECT_EQ(memberValue(settings->Values(), *FindSettingKey(c.key)), c.expected);
    }
    load({{"VERSION", "0712"}, {"EMAIL_PORT", "587"}, {"SYST_ART", "1"}});
    // Version() gives the leading part of VERSION: 0712 yields 07.
    EXPECT_EQ(settings->Values().Version(), "07");
    EXPECT_EQ(settings->Values().EmailPort(), 587);
    EXPECT_TRUE(settings->Values().Abrechnungszentrum());
    load({{"EMAIL_PORT", "smtp"}, {"SYST_DIRIMP", "/anderswo"}});
    // A port that is not a number reads as 0.
    EXPECT_EQ(settings->Values().EmailPort(), 0);
    // ImportDirectory takes SYST_DIRIMP when set, else the given program path plus /import, as the
    // empty load below shows.
    EXPECT_EQ(settings->Values().ImportDirectory("/prog"), "/anderswo");
    load({});
    EXPECT_EQ(settings->Values().ImportDirectory("/prog"), "/prog/import");
}

TEST_F(SettingsFileTest, OnlyAKnownProcedureReplacesTheCurrentOne)
{
    const struct {
        const char* stored;
        int expected;
    } cases[] = {{"0", 0}, {"2", 2}, {"3", 1}, {"-1", 1}, {"x", 1}, {"", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each round first loads 1, then the case. The values 0 and 2 replace it, while 3, -1,
        // text and an empty value leave the 1 in place.
        load({{"SYST_VERF", "1"}});
        load({{"SYST_VERF", c.stored}});
        EXPECT_EQ(settings->Values().SYST_VERF, c.expected);
    }
}

TEST_F(SettingsFileTest, AtMostOneWayOfSendingIsOn)
{
    const struct {
        const char *mapi, *smtp, *dakota;
        bool eMapi, eSmtp, eDakota;
    } cases[] = {
        {"F", "F", "F", false, false, false}, {"T", "F", "F", true, false, false},
        {"F", "T", "F", false, true, false},  {"F", "F", "T", false, false, true},
        {"T", "T", "F", false, true, false},  {"T", "F", "T", false, false, true},
        {"F", "T", "T", false, false, true},  {"T", "T", "T", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mapi) + c.smtp + c.dakota);
        // At most one sending flag survives, with DAKOTA_EMAIL ranking before EMAIL_SMTP and
        // EMAIL_SMTP before EMAIL_MAPI. For example, T,T,F keeps only SMTP, and T,T,T keeps only
        // DAKOTA_EMAIL.
        load({{"EMAIL_MAPI", c.mapi}, {"EMAIL_SMTP", c.smtp}, {"DAKOTA_EMAIL", c.dakota}});
        EXPECT_EQ(settings->Values().EMAIL_MAPI, c.eMapi);
        EXPECT_EQ(settings->Values().EMAIL_SMTP, c.eSmtp);
        EXPECT_EQ(settings->Values().DAKOTA_EMAIL, c.eDakota);
    }
}

TEST_F(SettingsFileTest, SrvDirIsKeptOnlyWhenItNamesADirectoryAndIsNeverWritten)
{
    // A regular file at the path must not count as a directory.
    putFile(path("eine-datei"), "x");
    const struct {
        QString stored;
        QString expected;
        QString log;
    } cases[] = {
        {m_dir.path(), m_dir.path(), "SrvDir=" + m_dir.path() + " existiert"},
        {path("fehlt"), "", "SrvDir=" + path("fehlt") + " existiert nicht"},
        {path("eine-datei"), "", "SrvDir=" + path("eine-datei") + " existiert nicht"},
        {"", "", "SrvDir= existiert nicht"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        const TSettingsReport report = load({{"SRVDIR", c.stored}});
        EXPECT_EQ(settings->Values().SRVDIR, c.expected);
        // The log line quotes the stored text, with "existiert" only for an existing directory; a
        // regular file or a missing path empties SRVDIR.
        EXPECT_EQ(report.log, QStringList{c.log});
    }

    load({{"SRVDIR", path("fehlt")}, {"DAKOTA_PROT_DAYS", "30"}});
    TSettings edited = settings->Values();
    edited.SRVDIR = m_dir.path();
    edited.DAKOTA_PROT_DAYS = 99;
    // Neither key is saved. The file keeps the rows it had, and after the save Values() shows the
    // file's 30 again, not the edited 99.
    settings->SaveSettings(edited);
    EXPECT_EQ(stored("SRVDIR"), path("fehlt"));
    EXPECT_EQ(stored("DAKOTA_PROT_DAYS"), "30");
    EXPECT_EQ(settings->Values().DAKOTA_PROT_DAYS, 30);
}

TEST_F(SettingsFileTest, VersionDatumDefaultsIsSavedAndMustBeADate)
{
    load({{"EINR_IK", "123456789"}});
    EXPECT_EQ(settings->Values().VERSION_DATUM, dates::fromDate(QDate(2014, 9, 29)));
    settings->SaveSettings(settings->Values());
    // Saving writes the date as dd.MM.yyyy.
    EXPECT_EQ(stored("VERSION_DATUM"), "29.09.2014");

    for (const char* bad : {"2014-09-29", "31.02.2020", "heute", "29.09.14"}) {
        SCOPED_TRACE(bad);
        writeRows({{"EINR_IK", "999999999"}, {"VERSION_DATUM", bad}});
        // A date must exist and be written with dots and a four-digit year. An ISO date, 31
        // February, a word or a two-digit year throw exactly this message.
        EXPECT_EQ(errorMessage([&] { settings->LoadSettings(); }),
                  QStringLiteral("Einstellung VERSION_DATUM: '%1' ist kein gültiges Datum").arg(bad));
        // The failed load changes nothing: EINR_IK keeps the value of the first load, not the one
        // in the bad file.
        EXPECT_EQ(settings->Values().EINR_IK, "123456789");
    }
}

TEST_F(SettingsFileTest, SavingWritesTheKeysInTheirOrderAndCreatesAMissingFile)
{
    TSettings edited;
    edited.EINR_IK = "123456789";
    edited.SYST_VERF = 2;
    edited.SYST_ZUSF = true;
    edited.EMAIL_SMTP = true;
    edited.VERSION = "07";
    edited.VERSION_DATUM = dates::fromDate(QDate(2021, 3, 4));
    edited.MAXTRANSFER = 555; // not on the tab: the running number is written
    // MaxTransfer() is a reference to the running counter, and SaveSettings writes that counter
    // rather than edited.MAXTRANSFER.
    settings->MaxTransfer() = 7;

    // The file does not exist yet; the save creates it.
    const TSettingsReport report = settings->SaveSettings(edited);
    const Rows rows = storedRows();
    QStringList keys;
    for (const auto& row : rows)
        keys << row.first;
    // A new file holds exactly the save order, one row per savable key.
    EXPECT_EQ(keys, kSaveOrder);

    // Booleans are written as T or F, numbers in decimal, the password row empty and the date as
    // dd.MM.yyyy; untouched keys such as SYST_ART and DTAREFMIN appear with their defaults.
    const struct {
        const char* key;
        const char* value;
    } cases[] = {{"EINR_IK", "123456789"}, {"MAXTRANSFER", "7"},    {"SYST_VERF", "2"},
                 {"SYST_ART", "0"},        {"SYST_ZUSF", "T"},      {"EMAIL_MAPI", "F"},
                 {"EMAIL_SMTP", "T"},      {"EMAIL_PWD", ""},       {"VERSION", "07"},
                 {"VERSION_DATUM", "04.03.2021"}, {"DTAREFMIN", "1000"}, {"DAKOTA_COPYDIR", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(stored(c.key), c.value) << c.key;

    // Loaded again from the file.
    EXPECT_EQ(report.log, QStringList{"SrvDir= existiert nicht"});
    EXPECT_EQ(settings->Values().EINR_IK, "123456789");
    // Values() now carries the counter value 7 that the file was given.
    EXPECT_EQ(settings->Values().MAXTRANSFER, 7);
    EXPECT_EQ(settings->Values().Version(), "07");
}

TEST_F(SettingsFileTest, SavingKeepsRowsInPlaceAndTakesTheOffTabKeysFromTheCurrentValues)
{
    // FREMD is no setting key; its row is kept, and the known keys keep the places they had.
    load({{"FREMD", "bleibt"}, {"EINR_IK", "111111111"}, {"DTAREFMIN", "2000"}, {"DAKOTA_COPYDIR", "/kopie"}});
    TSettings edited = settings->Values();
    edited.EINR_IK = "222222222";
    edited.DTAREFMIN = 1;
    edited.DAKOTA_COPYDIR = "/anders";
    settings->SetDtaRefMin(3000); // "NormDtaRef"
    settings->SaveSettings(edited);

    const Rows rows = storedRows();
    // One row for FREMD plus one per saved key; the savable keys the file lacked were appended
    // after the four loaded rows.
    ASSERT_EQ(rows.size(), size_t(1 + kSaveOrder.size()));
    // DTAREFMIN comes from SetDtaRefMin and DAKOTA_COPYDIR from the loaded values; for these keys
    // the edited 1 and /anders are ignored.
    EXPECT_EQ(printable({rows.begin(), rows.begin() + 4}),
              "FREMD=bleibt | EINR_IK=222222222 | DTAREFMIN=3000 | DAKOTA_COPYDIR=/kopie");
    EXPECT_EQ(settings->Values().DTAREFMIN, 3000);
}

TEST_F(SettingsFileTest, SavingTwiceChangesOnlyTheRunningTransferNumber)
{
    load({{"EINR_IK", "123456789"}, {"SYST_ZUSF", "T"}, {"VERSION", "07"}, {"BRIEFKOPF", "Kopf"}});
    settings->SaveSettings(settings->Values());
    const Rows first = storedRows();
    // The file has no MAXTRANSFER row, so the counter loads as 0 and becomes 1; every other row
    // must come out identical and in the same order.
    settings->MaxTransfer() += 1;
    settings->SaveSettings(settings->Values());
    const Rows second = storedRows();

    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(first[i].first.toStdString());
        EXPECT_EQ(first[i].first, second[i].first);
        if (first[i].first == "MAXTRANSFER") {
            EXPECT_EQ(second[i].second, "1");
        } else {
            EXPECT_EQ(first[i].second, second[i].second);
        }
    }
}

TEST_F(SettingsFileTest, SaveMaxTransferWritesOnlyTheRunningNumber)
{
    load({{"EINR_IK", "123456789"}, {"MAXTRANSFER", "998"}, {"SRVDIR", path("fehlt")}});
    settings->MaxTransfer() = 999;
    // Only the MAXTRANSFER value changes. The SRVDIR row keeps its text, although loading cleared
    // SRVDIR because the directory is missing.
    settings->SaveMaxTransfer();
    EXPECT_EQ(printable(storedRows()), "EINR_IK=123456789 | MAXTRANSFER=999 | SRVDIR=" + path("fehlt"));

    load({{"EINR_IK", "123456789"}});
    settings->MaxTransfer() = 1;
    settings->SaveMaxTransfer();
    // Without a MAXTRANSFER row the row is appended, and the in-memory table Einstellungen()
    // matches the file.
    EXPECT_EQ(printable(storedRows()), "EINR_IK=123456789 | MAXTRANSFER=1");
    EXPECT_EQ(printable(rowsOf(settings->Einstellungen())), "EINR_IK=123456789 | MAXTRANSFER=1");
}

TEST_F(SettingsFileTest, AFailedWriteChangesNeitherFileNorValues)
{
    load({{"EINR_IK", "123456789"}, {"MAXTRANSFER", "5"}});
    const QByteArray before = fileBytes(file());
    // From here every write fails, whatever its path.
    setWriteFailureHook([](const QString&) { return true; });

    TSettings edited = settings->Values();
    edited.EINR_IK = "987654321";
    errorMessage([&] { settings->SaveSettings(edited); });
    // The counter is raised before the failing save; the table must still say 5.
    settings->MaxTransfer() = 6;
    errorMessage([&] { settings->SaveMaxTransfer(); });

    // Both saves threw; the file bytes, the loaded values and the in-memory table are all as they
    // were after the load.
    EXPECT_EQ(fileBytes(file()), before);
    EXPECT_EQ(settings->Values().EINR_IK, "123456789");
    EXPECT_EQ(ReadSetting(settings->Einstellungen(), "EINR_IK"), "123456789");
    EXPECT_EQ(ReadSetting(settings->Einstellungen(), "MAXTRANSFER"), "5");
}

TEST_F(SettingsFileTest, TheBackupDirectoryIsCreatedOrWarnedAbout)
{
    putFile(path("eine-datei"), "x");
    const QString blocked = path("eine-datei") + "/sik";
    const struct {
        QString stored;
        QStringList warnings;
    } cases[] = {
        {path("a/b/sik"), {}},
        {"  " + path("c/sik") + " ", {}},
        {"   ", {}},
        {blocked,
         {"Achtung: Datensicherung kann nicht erstellt werden!\n\nOrdner: " + blocked
          + " ist nicht erreichbar\n\nKorrigieren Sie das Verzeichnis für die Datensicherung unter "
            "Einstellungen.\n "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // Loading creates the backup directory with all its parents, and surrounding blanks do not
        // stop that. A blank value gives no warning, while a path below a regular file gives
        // exactly this one.
        const TSettingsReport report = load({{"SIK_DIR", c.stored}});
        EXPECT_EQ(report.warnings, c.warnings);
        // SIK_DIR keeps the text exactly as stored, blanks included.
        EXPECT_EQ(settings->Values().SIK_DIR, c.stored);
    }
    EXPECT_TRUE(QFileInfo(path("a/b/sik")).isDir());
    EXPECT_TRUE(QFileInfo(path("c/sik")).isDir());
    // BackupDirectory returns SIK_DIR even when it could not be created; without SIK_DIR it is the
    // program path plus /Datensicherung.
    EXPECT_EQ(settings->Values().BackupDirectory("/prog"), blocked);
    load({});
    EXPECT_EQ(settings->Values().BackupDirectory("/prog"), "/prog/Datensicherung");
}

// ---------------------------------------------------------------- the password

TEST_F(SettingsFileTest, AClearPasswordMovesIntoTheCredentialStore)
{
    const QString password = "Zq7#Kennwort";
    // A clear password in the file moves into the store during the load.
    const TSettingsReport report = load({{"EMAIL_SMTP", "T"}, {"EMAIL_PWD", password}});

    EXPECT_EQ(secrets.Entries().value(settings->EmailPasswordKey()), password);
    // The store key is EMAIL_PWD: followed by the canonical path of the master data directory.
    EXPECT_EQ(settings->EmailPasswordKey(), "EMAIL_PWD:" + QFileInfo(master()).canonicalFilePath());
    EXPECT_EQ(stored("EMAIL_PWD"), "");
    // The row is emptied on disk, and the password appears neither in the file bytes nor in any
    // log or warning line.
    EXPECT_FALSE(fileBytes(file()).contains(password.toUtf8()));
    EXPECT_FALSE((report.log + report.warnings).join('\n').contains(password));
    EXPECT_THAT(report.log.join('\n').toStdString(), HasSubstr("EMAIL_PWD in den Anmeldedatenspeicher"));

    // The call count taken before reading shows that EmailPassword() answers from what the load
    // learned, without asking the store.
    const int calls = secrets.Calls();
    EXPECT_EQ(settings->EmailPassword(), password);
    EXPECT_EQ(secrets.Calls(), calls); // known from the move
}

// Without a credential store the password in clear must not be lost: its
// row stays through every save until the store takes it.
TEST_F(SettingsFileTest, WhenTheStoreRefusesTheClearRowStaysUntilThePasswordIsStoredSafely)
{
    const QString password = "Zq7#Kennwort";
    // The store refuses every call with this message.
    secrets.SetFailure("kein Dienst");
    const TSettingsReport report = load({{"EMAIL_PWD", password}, {"MAXTRANSFER", "3"}});

    // One warning carries the store's message and says the password stays in the file; the
    // password itself is not in it.
    ASSERT_EQ(report.warnings.size(), 1);
    EXPECT_THAT(report.warnings[0].toStdString(), HasSubstr("kein Dienst"));
    EXPECT_THAT(report.warnings[0].toStdString(), HasSubstr("bleibt deshalb unverschlüsselt in der Datei stehen"));
    EXPECT_FALSE((report.log + report.warnings).join('\n').contains(password));
    // The password is still available although the store refused it.
    EXPECT_EQ(settings->EmailPassword(), password);

    // While the store refuses, neither kind of save empties the kept row, and SaveSettings repeats
    // the warning.
    settings->SaveMaxTransfer();
    EXPECT_EQ(stored("EMAIL_PWD"), password);
    const TSettingsReport saved = settings->SaveSettings(settings->Values());
    EXPECT_EQ(stored("EMAIL_PWD"), password);
    EXPECT_EQ(saved.warnings.size(), 1);
    EXPECT_EQ(settings->EmailPassword(), password);

    // The store answers again: the next load moves it and empties the row.
    secrets.SetFailure("");
    // Loading again retries the move.
    settings->LoadSettings();
    EXPECT_EQ(secrets.Entries().value(settings->EmailPasswordKey()), password);
    EXPECT_EQ(stored("EMAIL_PWD"), "");
    EXPECT_FALSE(fileBytes(file()).contains(password.toUtf8()));
}

// A new password the store takes replaces the kept row at the next save.
TEST_F(SettingsFileTest, ANewPasswordStoredSafelyEmptiesTheKeptRow)
{
    secrets.SetFailure("kein Dienst");
    load({{"EMAIL_PWD", "alt-im-klartext"}});
    secrets.SetFailure("");
    // Setting a new password while the store works makes the old clear row obsolete.
    settings->SetEmailPassword("neu-im-speicher");
    settings->SaveSettings(settings->Values());
    EXPECT_EQ(stored("EMAIL_PWD"), "");
    EXPECT_FALSE(fileBytes(file()).contains("alt-im-klartext"));
    EXPECT_EQ(settings->EmailPassword(), "neu-im-speicher");
}

TEST_F(SettingsFileTest, ThePasswordGoesOnlyToTheStore)
{
    const QString password = "Zq7#Kennwort";
    load({{"EMAIL_SMTP", "T"}});
    // Loading without a clear password does not touch the store.
    EXPECT_EQ(secrets.Calls(), 0);

    settings->SetEmailPassword(password);
    settings->SaveSettings(settings->Values());
    EXPECT_EQ(stored("EMAIL_PWD"), "");
    EXPECT_FALSE(fileBytes(file()).contains(password.toUtf8()));
    EXPECT_EQ(secrets.Entries().value(settings->EmailPasswordKey()), password);

    // A second file object (the next start) reads it from the store once.
    TSettingsFile next(master(), secrets);
    next.LoadSettings();
    const int calls = secrets.Calls();
    EXPECT_EQ(next.EmailPassword(), password);
    EXPECT_EQ(next.EmailPassword(), password);
    // Two reads cost one store call, because the first answer is kept.
    EXPECT_EQ(secrets.Calls(), calls + 1);

    // A refused change keeps the old one; an empty one removes the entry.
    secrets.SetFailure("gesperrt");
    // A refused write throws with the store's message, and the old password remains.
    EXPECT_THAT(errorMessage([&] { next.SetEmailPassword("neu"); }).toStdString(), HasSubstr("gesperrt"));
    EXPECT_EQ(next.EmailPassword(), password);
    secrets.SetFailure("");
    // An empty password removes the store entry instead of writing an empty one.
    next.SetEmailPassword("");
    EXPECT_FALSE(secrets.Entries().contains(next.EmailPasswordKey()));
    EXPECT_EQ(next.EmailPassword(), "");
}

// ---------------------------------------------------------------- norvex.ini

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString ini() const { return m_dir.filePath("norvex.ini"); }
    QTemporaryDir m_dir;
};

TEST_F(IniFileTest, ReadIniValueTakesTheFirstMatchingLineWithAValue)
{
    // A missing file reads as empty, without an error.
    EXPECT_EQ(ReadIniValue(ini(), "Letzte_KT_IK"), ""); // no file

    // ReadIniValue takes the first line that contains name= anywhere and has a non-empty value,
    // which is everything after the line's first "=". So "Vor=1 Letzte_KT_IK=7" gives "1
    // Letzte_KT_IK=7". Blanks around "=" prevent a match, CR line ends are dropped, and values are
    // cut to 999 characters. Text that is not UTF-8 is read as Latin-1.
    const struct {
        QByteArray content;
        QString expected;
    } cases[] = {
        {"Letzte_KT_IK=\nLetzte_KT_IK=101000017\n", "101000017"},
        {"Auswahl_Adresse=2\r\nLetzte_KT_IK=101000017\r\n", "101000017"},
        {"xLetzte_KT_IK=5\n", "5"},             // contained anywhere
        {"Letzte_KT_IK=a=b\n", "a=b"},          // after the first "="
        {"Vor=1 Letzte_KT_IK=7\n", "1 Letzte_KT_IK=7"},
        {"Letzte_KT_IK = 5\nLetzte_KT_IK\n", ""},
        {"Auswahl_Adresse=2\n", ""},
        {"Letzte_KT_IK=" + QByteArray(1200, 'x') + "\n", QString(999, QChar('x'))},
        {"Letzte_KT_IK=M\xfcller\n", "Müller"},  // not UTF-8: Latin-1
        {"Letzte_KT_IK=M\xc3\xbcller\n", "Müller"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        putFile(ini(), c.content);
        EXPECT_EQ(ReadIniValue(ini(), "Letzte_KT_IK"), c.expected);
    }
}

TEST_F(IniFileTest, WriteIniValueReplacesTheFirstMatchingLineOrAppends)
{
    WriteIniValue(ini(), "Letzte_KT_IK", "101000017"); // creates the file
    EXPECT_EQ(fileBytes(ini()), "Letzte_KT_IK=101000017\n");

    // WriteIniValue replaces only the first matching line and rewrites all line ends as LF. It
    // adds a missing final line end before appending, and it writes UTF-8.
    const struct {
        QByteArray before;
        const char* name;
        QString value;
        QByteArray after;
    } cases[] = {
        {"Auswahl_Adresse=2\nLetzte_KT_IK=1\nLetzte_KT_IK=2\n", "Letzte_KT_IK", "3",
         "Auswahl_Adresse=2\nLetzte_KT_IK=3\nLetzte_KT_IK=2\n"},
        {"Auswahl_Adresse=2\r\n", "Letzte_KT_IK", "9", "Auswahl_Adresse=2\nLetzte_KT_IK=9\n"},
        {"Letzte_KT_IK=1\n", "Letzte_KT_IK", "", "Letzte_KT_IK=\n"},
        {"Letzte_KT_IK=1", "Auswahl_Adresse", "Müller", "Letzte_KT_IK=1\nAuswahl_Adresse=M\xc3\xbcller\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.toStdString());
        putFile(ini(), c.before);
        WriteIniValue(ini(), c.name, c.value);
        EXPECT_EQ(fileBytes(ini()), c.after);
    }

    // An empty name, a line break in the name, or CR or LF in the value throws before anything is
    // written, so the file keeps its bytes.
    const QByteArray before = fileBytes(ini());
    for (const auto& entry : std::vector<std::pair<QString, QString>>{
             {"", "x"}, {"A\nB", "x"}, {"Letzte_KT_IK", "1\n2"}, {"Letzte_KT_IK", "1\r"}}) {
        const QString& name = entry.first;
        const QString& value = entry.second;
        SCOPED_TRACE(name.toStdString() + "/" + value.toStdString());
        EXPECT_THAT(errorMessage([&] { WriteIniValue(ini(), name, value); }).toStdString(),
                    HasSubstr("ungültiger Eintrag"));
    }
    EXPECT_EQ(fileBytes(ini()), before);
}

// ---------------------------------------------------------------- credential store

QCoreApplication* application()
{
    // Created once and never deleted; argc and argv are static because the application object
    // keeps using them after this function returns.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "norvex_main_tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv); // lives for the whole test program
    }
    return QCoreApplication::instance();
}

TEST(KeychainSecretStoreTest, WithoutAnApplicationObjectItFailsAtOnce)
{
    // Meaningful only before any test has created the application object; in a run where one
    // already exists, the test skips.
    if (QCoreApplication::instance())
        GTEST_SKIP() << "eine QCoreApplication besteht schon in diesem Testprogramm";
    TKeychainSecretStore store(QStringLiteral("Norvex-Test"), 5000);
    // Both reading and writing fail at once, with a message that names QCoreApplication.
    EXPECT_THAT(errorMessage([&] { store.Read("k"); }).toStdString(), HasSubstr("QCoreApplication"));
    EXPECT_THAT(errorMessage([&] { store.Write("k", "v"); }).toStdString(), HasSubstr("QCoreApplication"));
}

TEST(KeychainSecretStoreTest, KeepsReadsAndRemovesASecretInTheSystemsStore)
{
    ASSERT_NE(application(), nullptr);
    TKeychainSecretStore store(QStringLiteral("Norvex-Test"), 5000);
    // A fresh UUID in the key keeps repeated runs from meeting each other's entries in the shared
    // system store.
    const QString key = "EMAIL_PWD:test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString secret = "Zq7#Kennwort-äöü";
    // A store that cannot be reached skips the test rather than failing it.
    try {
        store.Write(key, secret);
    } catch (const Error& e) {
        GTEST_SKIP() << "kein Anmeldedatenspeicher erreichbar: " << e.message().toStdString();
    }
    EXPECT_EQ(store.Read(key), secret);
    // Writing an empty value removes the entry, and a missing entry reads as empty.
    store.Write(key, QString());
    EXPECT_EQ(store.Read(key), "");
    store.Write(key, QString()); // removing a missing entry is no failure
}

} // namespace
} // namespace norvex
