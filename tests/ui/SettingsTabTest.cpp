// The tab "Einstellungen" on a started main window (a copy of the demo
// program directory, offscreen): it shows the loaded values in the controls
// the key descriptions name, saving writes the edited values to "norvex.XML"
// and the program-wide values, and the SMTP password goes only to the
// credential store.

#include "core/DataPacket.h"
#include "core/Table.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/session/Settings.h"
#include "main/window/ui/MainWindow.h"
#include "main/session/ui/SettingsTab.h"
#include "store/AuftragStore.h"
#include "kt/SGBKTStore.h"
#include "support/Screenshot.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace norvex {
namespace {

// Fixture giving each test its own copy of the demo program directory in a temporary directory and
// a started main window on it. Message boxes are replaced by a handler that only collects their
// texts, so nothing blocks. m_tmp is declared before m_form, so the window is destroyed before the
// directory is removed.
class SettingsTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_home = m_tmp.filePath(QStringLiteral("norvex"));
        // The tests edit and save files, so they work on this copy and the demo directory itself
        // stays unchanged.
        testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR), m_home);
        startForm();
    }

    // A new program start on the same directory (the old window is dropped
    // without its shutdown).
    void startForm()
    {
        // The old window is destroyed before the new one is built, so two windows never hold the
        // same directory at once.
        m_form.reset();
        auto secrets = std::make_unique<TMemorySecretStore>();
        // The raw pointer is kept for inspection after the store is moved into the form. It is the
        // same store the form writes the password to, and it holds only what this start saved
        // because each start gets a fresh one.
        m_secrets = secrets.get();
        m_form = std::make_unique<TfrmMain>(m_home, std::move(secrets));
        // Collecting the texts lets tests count warnings and check their wording; an empty list
        // means the action raised no message.
        m_form->SetMessageHandler([this](QMessageBox::Icon, const QString&, const QString& text) {
            m_messages << text;
        });
        m_form->show();
        // The startup work arrives as a posted event. Delivering it here runs it synchronously, so
        // Started() and everything it loads are ready before the first assertion. A fatal failure
        // here returns only from this helper.
        QCoreApplication::sendPostedEvents(m_form.get(), TfrmMain::WM_STARTUP);
        ASSERT_TRUE(m_form->Session().Started());
    }

    // Finds a control by object name. A missing one records a non-fatal failure naming it and
    // yields null, so the helper can still return a value.
    template <typename T>
    T* control(const QString& name)
    {
        T* c = m_form->findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name.toStdString();
        return c;
    }

    // Triggers the same action a user's menu entry or shortcut would, so the tab's whole save path
    // runs, including its validation messages.
    void save() { m_form->findChild<QAction*>(QStringLiteral("actEinstellungenSave"))->trigger(); }

    // The file as another program run would load it.
    TSettings reloaded()
    {
        // A separate, empty secret store, so a reload cannot see the password kept in the form's
        // store.
        TMemorySecretStore other;
        // Reads the settings file anew from the master-data directory, independent of the values
        // the running session holds.
        TSettingsFile file(m_form->Session().Dirs().Stammdaten, other);
        file.LoadSettings();
        return file.Values();
    }

    // Returns the text of one key exactly as it sits in the file. This checks the stored format,
    // e.g. "T"/"F" for flags and "dd.MM.yyyy" for dates, rather than the parsed value.
    QString storedRow(const QString& key)
    {
        std::unique_ptr<Table> table = datapacket::readFile(settingsFile());
        return ReadSetting(*table, key);
    }

    QString settingsFile() { return QDir(m_form->Session().Dirs().Stammdaten).filePath(SettingsFileName()); }

    QTemporaryDir m_tmp;
    QString m_home;
    TMemorySecretStore* m_secrets = nullptr;
    std::unique_ptr<TfrmMain> m_form;
    QStringList m_messages;
};

TEST_F(SettingsTabTest, ShowsTheLoadedValuesInTheNamedControls)
{
    const TSettings& values = m_form->Session().Settings();
    int shown = 0;
    // Covers every described key that names a control; secret keys are left out because their
    // control must not show the stored value.
    for (const SettingKey& key : SettingKeys()) {
        if (key.control.isEmpty() || key.type == SettingType::Secret)
            continue;
        QWidget* w = control<QWidget>(key.control);
        ASSERT_NE(w, nullptr);
        // SettingText gives the value as text, the form each control kind is compared against
        // below.
        const QString stored = SettingText(values, key);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            EXPECT_EQ(edit->text(), stored) << key.key.toStdString();
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
            EXPECT_EQ(memo->toPlainText(), stored) << key.key.toStdString();
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            EXPECT_EQ(combo->count(), key.choices.size()) << key.key.toStdString();
            EXPECT_EQ(combo->currentText(), stored) << key.key.toStdString();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(button->isChecked(), stored == QLatin1String("T")) << key.key.toStdString();
            EXPECT_EQ(button->text(), key.label);
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            EXPECT_EQ(box->title(), key.label);
            // A radio group's buttons are named after the group plus "_" plus the stored value:
            // stored "2" in group "rgVerfahren" selects "rgVerfahren_2".
            auto* selected = control<QRadioButton>(key.control + QLatin1Char('_') + stored);
            ASSERT_NE(selected, nullptr) << key.key.toStdString();
            EXPECT_TRUE(selected->isChecked());
        } else if (auto* date = qobject_cast<QDateEdit*>(w)) {
            EXPECT_EQ(date->date().toString(QStringLiteral("dd.MM.yyyy")), stored);
        } else {
            ADD_FAILURE() << "unexpected control " << key.control.toStdString();
        }
        ++shown;
    }
    // The exact count catches a key that loses its control as well as a control added without a
    // key.
    EXPECT_EQ(shown, 47); // every described control but the password

    // The state selection holds the key table's "KT804" rows; the stored
    // state is chosen.
    auto* states = control<QComboBox>(QStringLiteral("cbEinrLand"));
    ASSERT_NE(states, nullptr);
    // An item's text starts with the two-digit state code and its data is the code as a number:
    // "09 Bayern" carries 9.
    EXPECT_GE(states->findText(QStringLiteral("09 Bayern")), 0);
    EXPECT_EQ(states->itemData(states->findText(QStringLiteral("09 Bayern"))).toInt(), 9);
    if (!values.EINR_LAND.isEmpty()) {
        EXPECT_EQ(states->currentText().left(2), values.EINR_LAND);
    }
}

TEST_F(SettingsTabTest, SavingWritesTheEditedValuesToTheFileAndTheProgram)
{
    control<QLineEdit>(QStringLiteral("editER_Name"))->setText(QStringLiteral("Physiopraxis Sonnenhof"));
    control<QLineEdit>(QStringLiteral("editER_IK"))->setText(QStringLiteral("123456789"));
    auto* states = control<QComboBox>(QStringLiteral("cbEinrLand"));
    states->setCurrentIndex(states->findText(QStringLiteral("02 Hamburg")));
    // setCurrentIndex does not emit activated, which Qt sends only for user interaction. Emitting
    // it by hand runs the handler that copies the code ("02") into the line edit that is saved.
    Q_EMIT states->activated(states->currentIndex()); // as a user's choice
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("editEinrLand"))->text(), QStringLiteral("02"));
    control<QRadioButton>(QStringLiteral("rgVerfahren_2"))->setChecked(true);
    auto* zusf = control<QAbstractButton>(QStringLiteral("cbZusammenfasssen"));
    // The flag is inverted instead of set, so the test proves a change whatever the demo stores.
    const bool zusfBefore = zusf->isChecked();
    zusf->setChecked(!zusfBefore);
    // Choosing SMTP must also clear the other two mail options, as the loop checks.
    control<QRadioButton>(QStringLiteral("rbEmailSmtp"))->setChecked(true);
    control<QComboBox>(QStringLiteral("cbVersion"))->setCurrentText(QStringLiteral("22"));
    control<QDateEdit>(QStringLiteral("dtpVersDatum"))->setDate(QDate(2025, 3, 1));
    control<QPlainTextEdit>(QStringLiteral("editbriefkopf"))->setPlainText(QStringLiteral("Zeile 1\nZeile 2"));

    save();

    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('|')).toStdString();
    // Both copies must match: the program-wide values the session uses at once and the values a
    // later start would read from the file.
    for (const TSettings& s : {m_form->Session().Settings(), reloaded()}) {
        EXPECT_EQ(s.EINR_NAME1, QStringLiteral("Physiopraxis Sonnenhof"));
        EXPECT_EQ(s.EINR_IK, QStringLiteral("123456789"));
        EXPECT_EQ(s.EINR_LAND, QStringLiteral("02"));
        EXPECT_EQ(s.SYST_VERF, 2);
        EXPECT_EQ(s.SYST_ZUSF, !zusfBefore);
        EXPECT_TRUE(s.EMAIL_SMTP);
        EXPECT_FALSE(s.EMAIL_MAPI);
        EXPECT_FALSE(s.DAKOTA_EMAIL);
        EXPECT_EQ(s.Version(), QStringLiteral("22"));
        EXPECT_EQ(s.VERSION_DATUM, dates::fromDate(QDate(2025, 3, 1)));
        EXPECT_EQ(s.BRIEFKOPF, QStringLiteral("Zeile 1\nZeile 2"));
    }
    // The stored rows show the file format: the date as "01.03.2025", the flag as "T" or "F", the
    // procedure as the bare number "2".
    EXPECT_EQ(storedRow(QStringLiteral("VERSION_DATUM")), QStringLiteral("01.03.2025"));
    EXPECT_EQ(storedRow(QStringLiteral("SYST_ZUSF")), zusfBefore ? QStringLiteral("F") : QStringLiteral("T"));
    EXPECT_EQ(storedRow(QStringLiteral("SYST_VERF")), QStringLiteral("2"));

    // "Abrechnungszentrum" hides the provider's group; saved as 1.
    control<QRadioButton>(QStringLiteral("rgArt_1"))->click();
    // isVisibleTo is relative to the window, so it reflects the group being hidden even though the
    // tab itself is not the current page.
    EXPECT_FALSE(control<QGroupBox>(QStringLiteral("gbLeistungserbringer"))->isVisibleTo(m_form.get()));
    save();
    EXPECT_EQ(storedRow(QStringLiteral("SYST_ART")), QStringLiteral("1"));
    // Reloading shows that the stored "1" is read back as the billing-centre kind.
    EXPECT_TRUE(reloaded().Abrechnungszentrum());
}

// Beside the version the tab says what every processing run logs: whether
// the chosen version may be used for files made today.
TEST_F(SettingsTabTest, VersionHintFollowsTheChosenVersion)
{
    // Without a name, findChild returns the first settings tab found under the window.
    auto* tab = m_form->findChild<TSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    auto* version = control<QComboBox>(QStringLiteral("cbVersion"));
    auto* hint = control<QLabel>(QStringLiteral("lblVersionHinweis"));
    // With the demo's version "21" no warning exists, and the label stays hidden rather than
    // showing empty text.
    EXPECT_EQ(version->currentText(), QStringLiteral("21")); // the demo's
    EXPECT_TRUE(tab->VersionHinweis().isEmpty());
    EXPECT_FALSE(hint->isVisibleTo(tab));

    const QDate today = QDate::currentDate();
    // Version 10 is only valid from 01.07.2017 to 31.03.2018, so a warning appears. It names
    // today's date because validity is checked against the day files are made.
    version->setCurrentText(QStringLiteral("10"));
    EXPECT_EQ(tab->VersionHinweis(), QStringLiteral("Warnung: Version 10 ist am ") + today.toString("dd.MM.yyyy")
                                         + QStringLiteral(" nicht gültig (gültig vom 01.07.2017 bis 31.03.2018)."));
    EXPECT_TRUE(hint->isVisibleTo(tab));
    version->setCurrentText(QStringLiteral("22"));
    // The hint is exactly the lines of VersionWarnings joined by newlines, the same check
    // processing runs log. For "22" it includes the note that the rules of version 21 apply.
    EXPECT_EQ(tab->VersionHinweis(), VersionWarnings(QStringLiteral("22"), today).join(QLatin1Char('\n')));
    EXPECT_TRUE(tab->VersionHinweis().contains(QStringLiteral("nach den Regeln der Version 21")));

    // As a user sees it: the tab at 1280 x 800 with version 10 chosen.
    version->setCurrentText(QStringLiteral("10"));
    m_form->resize(1280, 800);
    m_form->findChild<QTabWidget*>(QStringLiteral("pcMain"))->setCurrentWidget(tab);
    const QString dir = QStringLiteral(NORVEX_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    // The window is resized and the tab made current first, so the saved image shows the tab as a
    // user would see it.
    EXPECT_TRUE(m_form->grab().save(dir + QStringLiteral("/Einstellungen_Version10.png")));
}

// The contact the billing files name from version 21 on; an e-mail address
// they cannot carry is pointed out.
TEST_F(SettingsTabTest, ContactOfTheSenderIsSaved)
{
    auto* tab = m_form->findChild<TSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("editKontakt"))->text(), QStringLiteral("Erika Muster"));
    // The editor caps the address at 70 characters.
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("editKontaktEmail"))->maxLength(), 70);
    control<QLineEdit>(QStringLiteral("editKontakt"))->setText(QStringLiteral("Max Beispiel"));
    control<QLineEdit>(QStringLiteral("editTelefon"))->setText(QStringLiteral("0987 654321"));
    // The address with an umlaut is still saved as entered, but saving yields exactly one message
    // naming it.
    control<QLineEdit>(QStringLiteral("editKontaktEmail"))->setText(QStringLiteral("büro@taxi.example"));
    // A billing centre names its own contact: the group stays visible.
    control<QRadioButton>(QStringLiteral("rgArt_1"))->click();
    EXPECT_TRUE(control<QGroupBox>(QStringLiteral("gbKontakt"))->isVisibleTo(tab));

    save();

    const TSettings s = reloaded();
    EXPECT_EQ(s.EINR_KONTAKT, QStringLiteral("Max Beispiel"));
    EXPECT_EQ(s.EINR_TELEFON, QStringLiteral("0987 654321"));
    EXPECT_EQ(s.EINR_EMAIL, QStringLiteral("büro@taxi.example"));
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages.first().contains(QStringLiteral("E-Mail \"büro@taxi.example\"")))
        << m_messages.first().toStdString();
}

// How the mail server is reached: TLS enforced unless the user picks
// otherwise, and the certificate authority of a private relay.
TEST_F(SettingsTabTest, TheTlsModeAndTheCaFileAreShownAndSaved)
{
    auto* tls = control<QComboBox>(QStringLiteral("cbEmailTls"));
    ASSERT_NE(tls, nullptr);
    // With untouched settings the mode shown is "erzwingen", the first of the three choices.
    EXPECT_EQ(tls->currentText(), QStringLiteral("erzwingen"));
    QStringList items;
    for (int i = 0; i < tls->count(); ++i)
        items << tls->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("erzwingen"), QStringLiteral("wenn angeboten"), QStringLiteral("aus")}));
    EXPECT_FALSE(tls->toolTip().isEmpty());
    m_form->ShowTab(QStringLiteral("tsEinstellungen"));
    m_form->resize(1280, 800);
    testing::screenshot(*m_form, QStringLiteral("Einstellungen_Email_TLS"));

    // Index 1 is "wenn angeboten" in the order checked above. The file stores that item text, not
    // the index.
    tls->setCurrentIndex(1);
    control<QLineEdit>(QStringLiteral("editEmailCaFile"))->setText(QStringLiteral("Stammdaten/relay-ca.pem"));
    save();

    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(storedRow(QStringLiteral("EMAIL_TLS")), QStringLiteral("wenn angeboten"));
    EXPECT_EQ(storedRow(QStringLiteral("EMAIL_CAFILE")), QStringLiteral("Stammdaten/relay-ca.pem"));
    EXPECT_EQ(reloaded().EMAIL_TLS, QStringLiteral("wenn angeboten"));
    // The CA file path is taken over by the running session at once, without a restart.
    EXPECT_EQ(m_form->Session().Settings().EMAIL_CAFILE, QStringLiteral("Stammdaten/relay-ca.pem"));
}

TEST_F(SettingsTabTest, PasswordGoesToTheCredentialStoreOnly)
{
    const QString password = QStringLiteral("Geheim-7xQ!");
    auto* pwd = control<QLineEdit>(QStringLiteral("editEmailPwd"));
    EXPECT_EQ(pwd->echoMode(), QLineEdit::Password);
    pwd->setText(password);
    // Entries that cannot work are pointed out, and saved as entered.
    control<QLineEdit>(QStringLiteral("editEmailPort"))->setText(QStringLiteral("fünfundzwanzig"));

    save();

    TSettingsFile& file = m_form->Session().SettingsFile();
    // The password is kept in the form's credential store under the file's password key and can be
    // read back through the file object.
    EXPECT_EQ(m_secrets->Entries().value(file.EmailPasswordKey()), password);
    EXPECT_EQ(file.EmailPassword(), password);
    // The EMAIL_PWD row is written empty, so the file holds no password text.
    EXPECT_EQ(storedRow(QStringLiteral("EMAIL_PWD")), QString());
    const QByteArray bytes = [&] {
        QFile f(settingsFile());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    // The raw file is searched for the password in UTF-8 and in UTF-16 (two bytes per character),
    // so neither text form of it is stored.
    EXPECT_FALSE(bytes.contains(password.toUtf8()));
    EXPECT_FALSE(bytes.contains(QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)));
    EXPECT_FALSE(m_form->Session().LogLines().join(QLatin1Char('\n')).contains(password));

    // An unusable port is stored verbatim. The single message names the port and does not echo the
    // password.
    EXPECT_EQ(storedRow(QStringLiteral("EMAIL_PORT")), QStringLiteral("fünfundzwanzig"));
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages.first().contains(QStringLiteral("Port"))) << m_messages.first().toStdString();
    EXPECT_FALSE(m_messages.first().contains(password));
}

// The transfer-number row below the settings: each button reaches the
// cost-bearer directory or the order store and answers in a box.
TEST_F(SettingsTabTest, TransferNumberRowMaintainsTheCounters)
{
    // Presses a button of the current window's row; the messages it showed.
    auto press = [&](const char* button, const QString& entry = QString()) {
        // Clears earlier messages, so the returned text holds only what this press showed, joined
        // with "|".
        TSettingsTab& tab = m_form->SettingsTab();
        m_messages.clear();
        tab.DtaRefEntry()->setText(entry);
        QPushButton* b = tab.DtaRefButton(QLatin1String(button));
        EXPECT_NE(b, nullptr) << button;
        // Only clicks when the button exists, so a missing button fails the expectation instead of
        // dereferencing null.
        if (b)
            b->click();
        return m_messages.join(QLatin1Char('|'));
    };
    const QString master = m_form->Session().Dirs().Stammdaten;
    auto fileHasField = [&](const QString& name) {
        QFile f(QDir(master).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        // The field check reads the raw XML for the column attribute instead of loading the table.
        return f.readAll().contains("attrname=\"DTAREF\"");
    };

    // The demo's cost-bearer file has no transfer-number column yet: "DB
    // Funktion" adds it (the order store's file has it already); the column
    // is there from the next start on.
    ASSERT_FALSE(fileHasField(QStringLiteral("KT_BASE.XML")));
    EXPECT_EQ(press("btnDBFunktion"), QString());
    EXPECT_TRUE(fileHasField(QStringLiteral("KT_BASE.XML")));
    EXPECT_TRUE(fileHasField(QStringLiteral("Auftraege.xml")));
    // The added column is only read at startup, so the window is restarted before counters are
    // used.
    startForm();

    TSGBKTStore& kt = m_form->Session().KT();
    // Two numbers are drawn for one cost bearer and one for another. The highest counter is
    // expected to be the second draw: if first is 7, the button shows "8".
    const qint64 first = kt.GetNextDtaRef(QStringLiteral("661000010"), 1);
    kt.GetNextDtaRef(QStringLiteral("661000010"), 1);
    kt.GetNextDtaRef(QStringLiteral("661000020"), 1);
    EXPECT_EQ(press("btnMaxDtaRef"), QString::number(first + 1));

    // An entry of only spaces counts as empty and is refused with a prompt.
    EXPECT_EQ(press("btnNormDtaRef", QStringLiteral("  ")), QStringLiteral("Nummer angeben."));
    EXPECT_EQ(press("btnNormDtaRef", QStringLiteral("5000")), QStringLiteral("fertig"));
    EXPECT_EQ(storedRow(QStringLiteral("DTAREFMIN")), QStringLiteral("5000"));
    EXPECT_EQ(press("btnMaxDtaRef"), QStringLiteral("5000"));
    // After setting the minimum to 5000, the highest counter reads 5000 and the next number drawn
    // is 5001.
    EXPECT_EQ(kt.GetNextDtaRef(QStringLiteral("661000020"), 1), 5001);

    // "DTA-Ref": the counters into the logs directory, kind "NONE".
    EXPECT_EQ(press("btnDtaRef"), QStringLiteral("beendet"));
    const QStringList logs = QDir(m_form->Session().Dirs().Logs).entryList({QStringLiteral("*_DTAREF_NONE.log")});
    // Exactly one log file of kind "NONE" is expected, so the listing is not written twice.
    ASSERT_EQ(logs.size(), 1) << logs.join(' ').toStdString();
    QFile log(QDir(m_form->Session().Dirs().Logs).filePath(logs.first()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString listed = QString::fromLatin1(log.readAll());
    EXPECT_TRUE(listed.startsWith(QStringLiteral("Transfer="))) << listed.toStdString();
    // The listing begins with its "Transfer=" line and includes the counter drawn just before,
    // "661000020=5001".
    EXPECT_TRUE(listed.contains(QStringLiteral("661000020=5001"))) << listed.toStdString();

    EXPECT_EQ(press("btnResetDtaRef"), QStringLiteral("fertig"));
    // After the reset the highest counter reads "0".
    EXPECT_EQ(press("btnMaxDtaRef"), QStringLiteral("0"));

    // "Suchen" reads the number from the entry; nothing carries 4711 or "x".
    EXPECT_EQ(press("btnSuchen", QStringLiteral("4711")), QStringLiteral("nicht gefunden"));
    // A non-numeric entry gets the same "nicht gefunden" answer as an unknown number, not a
    // separate error.
    EXPECT_EQ(press("btnSuchen", QStringLiteral("x")), QStringLiteral("nicht gefunden"));
}

} // namespace
} // namespace norvex
