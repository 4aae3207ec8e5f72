#pragma once

#include "main/common/ui/FrameHost.h"

#include <QHash>
#include <QMessageBox>
#include <QWidget>

#include <memory>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace norvex {

class Table;
class TDtaRefWartung;
class TSettingsFile;
struct SettingKey;
struct TSettings;

// The tab "Einstellungen": one control per described settings key (named
// like the key's control), bound to a settings file. It shows the file's
// loaded values, and "Einstellungen speichern" hands the edited values to the
// file, which writes, reloads and is shown again. The SMTP password goes only
// to the credential store. On the main window it owns "Einstellungen
// speichern" and the transfer-number row.
class TSettingsTab : public TPage {
    Q_OBJECT

public:
    // Messages and log go through the window; the transfer-number row works
    // on the window's session.
    explicit TSettingsTab(TFrameHost& host, QWidget* parent = nullptr);
    ~TSettingsTab() override;

    // Binds the loaded settings and fills the state selection. Bound only
    // after a complete start-up, so that a save never replaces a file that
    // could not be read.
    void Started() override;
    // Read-only while the window is busy.
    void SetBusy(bool busy) override;

    void actEinstellungenSaveExecute();

    // Binds the tab to a loaded settings file and shows its values; null
    // unbinds (the tab then cannot save).
    void Bind(TSettingsFile* file);
    TSettingsFile* File() const { return m_file; }

    // Fills the state selection from the key table's rows "KT804":
    // "KTS_KEY KTS_TEXT", the numeric key as the item's value.
    void FillStates(Table& schluessel);

    // Puts the values into the controls.
    void ShowValues(const TSettings& values);
    // The bound file's values with every control of the tab applied.
    TSettings EditedValues() const;

    // Hands the edited values (and a changed password) to the file, which
    // saves and reloads; shows the reloaded values. Entries that cannot work
    // are pointed out after saving. False when nothing could be saved.
    bool Save();

    // Entries that cannot work: an IK that is not nine digits, a state of
    // one character, a port that is not a number, a contact e-mail address
    // that the billing file does not take.
    static QStringList InputWarnings(const TSettings& values);

    // What the tab says beside the version: the warnings of the chosen
    // version for today (validity, rules of another version); empty when
    // there are none.
    QString VersionHinweis() const;

    // The transfer-number maintenance row: "Dateinr suchen" entry and buttons.
    QLineEdit* DtaRefEntry() const { return m_dtaRefEntry; }
    QPushButton* DtaRefButton(const QString& objectName) const;

private:
    QWidget* buildControl(const SettingKey& key);
    void applyArt();
    void stateChosen(int index);
    void message(QMessageBox::Icon icon, const QString& text);
    void log(const QString& text);
    void connectDtaRefRow();
    void applyEnabled();
    void showVersionHinweis();

    TFrameHost& m_host;
    std::unique_ptr<TDtaRefWartung> m_dtaRef;
    bool m_busy = false;
    TSettingsFile* m_file = nullptr;
    QComboBox* cbEinrLand = nullptr;
    QLineEdit* editEinrLand = nullptr;
    QLineEdit* editEmailPwd = nullptr;
    QGroupBox* gbLeistungserbringer = nullptr;
    QButtonGroup* m_sendGroup = nullptr; // "Email (Mapi)", "Email (Smtp)", "Email durch Dakota"
    QLineEdit* m_dtaRefEntry = nullptr;
    QLabel* lblVersionHinweis = nullptr;
    QHash<QString, QButtonGroup*> m_choices; // the radio groups by control name
};

} // namespace norvex
