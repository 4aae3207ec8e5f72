/*
 * Builds the settings page from the setting key table: one control for each key that names a
 * control, each given that name, laid out in three columns of group boxes above a row of
 * transfer-number maintenance buttons. Started fills the state list and binds the session's
 * settings file. ShowValues copies the file's values into the controls, EditedValues reads them
 * back over the stored values, and Save writes them, stores the email password separately and
 * reports warnings. The page stays disabled while no file is bound or the host reports busy.
 */
#include "main/session/ui/SettingsTab.h"

#include "core/Error.h"
#include "core/Ik.h"
#include "core/Table.h"
#include "main/session/DtaRefWartung.h"
#include "main/session/ProgramSession.h"
#include "main/session/SessionTables.h"
#include "main/session/Settings.h"
#include "main/common/ui/Widgets.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvex {

namespace {

// Title of every message box the tab shows.
const QString kCaption = QStringLiteral("Norvex");
const QString kLineBreak = QStringLiteral("\n\r"); // joins the two texts of a hint

// Hints of the controls, by control name.
const QHash<QString, QString>& hints()
{
    // Built once on first call. Keys are object names, and a hint whose name has no matching child
    // is never applied.
    static const QHash<QString, QString> h = {
        {QStringLiteral("editER_IK"), QStringLiteral("zwingend anzugeben, wenn Einzelleistungserbringer")},
        {QStringLiteral("cbZusammenfasssen"),
         QStringLiteral("alle Daten für einen Empfänger werden in einer Datei zusammengefasst")},
        {QStringLiteral("editEmailServer"), QStringLiteral("Server für den Versand der Emails. Pflichtfeld.")},
        {QStringLiteral("editEmailPort"), QStringLiteral("Port, Standardwert ist 25. Pflichtfeld")},
        {QStringLiteral("editEmailUsr"),
         QStringLiteral("Benutzername beim Mail-Provider, soweit für das Versenden erforderlich.")},
        {QStringLiteral("editEmailSender"), QStringLiteral("Die eigene Email-Adresse. Pflichtfeld.")},
        {QStringLiteral("editEmailBCC"), QStringLiteral("An diese Adresse werden Kopien gesandt. Kann leer bleiben.")},
        {QStringLiteral("editEmailKeyList"),
         QStringLiteral("Zertifikate der Datenannahmestellen (Schlüsselliste), für die per Email versandte Daten "
                        "verschlüsselt werden. Ohne passendes Zertifikat wird nicht versandt.")},
        {QStringLiteral("cbEmailTls"),
         QStringLiteral("erzwingen: ohne verschlüsselte Verbindung (STARTTLS, Port 465: TLS) wird nichts gesendet. ")
             + kLineBreak
             + QStringLiteral("wenn angeboten / aus: nur für einen Mail-Server auf dem eigenen Rechner oder im "
                              "eigenen Netz.")},
        {QStringLiteral("editEmailCaFile"),
         QStringLiteral("Zertifikat(e) der Zertifizierungsstelle des Mail-Servers (PEM), wenn er kein öffentlich "
                        "anerkanntes Zertifikat hat. Kann leer bleiben.")},
        {QStringLiteral("dtpVersDatum"), QStringLiteral("Versionsdatum")},
        {QStringLiteral("cbDakotaAktiv"), QStringLiteral("Dakota-Unterstützung aktiviern.")},
        {QStringLiteral("cbDakotaAutomatisch"),
         QStringLiteral("Wenn aktiv werden die Daten auotmatisch zu Dakota exportiert ") + kLineBreak
             + QStringLiteral("und die Verarbeitung durch Dakota wird gestartet.")},
        {QStringLiteral("editDakotaDataDir"), QStringLiteral("Daten-Übergabeverzeichnis für Dakota.")},
        {QStringLiteral("editDakotaInstDir"),
         QStringLiteral("Installationsverzeichnis von Dakota. Hier wird nach dem Dakota-Programm gesucht.")},
        {QStringLiteral("editDakotaAusgDir"),
         QStringLiteral("Ausgabe-Verzeichnis von Dakota. ") + kLineBreak
             + QStringLiteral("Hier sucht Norvex nach den Dateien beim Import von Dakota.")},
        {QStringLiteral("rbDakotaEmail"),
         QStringLiteral("Norvex wird keine Emails erzeugen. ") + kLineBreak
             + QStringLiteral("Für den Email-Versand ist Dakota zuständig.")},
        {QStringLiteral("rgArt"), QStringLiteral("wählen Sie Abrechnungszentrum oder Einzel-Leistungserbringer")},
    };
    return h;
}

// These text keys get a four-line plain-text editor instead of a one-line field; the names are
// compared exactly, case included.
bool isMultiLine(const QString& control)
{
    return control == QLatin1String("editbriefkopf") || control == QLatin1String("editbrieffuss")
        || control == QLatin1String("editbankverbindung");
}

// Sets a button's checked state, even to false inside an exclusive group, by lifting exclusivity
// for the one call and then restoring it. With no group it just sets the button.
void setSilently(QButtonGroup* group, QAbstractButton* button, bool checked)
{
    // An exclusive group refuses to switch its last button off.
    const bool exclusive = group && group->exclusive();
    if (group)
        group->setExclusive(false);
    button->setChecked(checked);
    if (group)
        group->setExclusive(exclusive);
}

} // namespace

TSettingsTab::TSettingsTab(TFrameHost& host, QWidget* parent)
    : TPage(parent)
    , m_host(host)
    , m_dtaRef(std::make_unique<TDtaRefWartung>(host.Session()))
{
    // Every Boolean key whose control name starts with rb joins this one group, so those radio
    // buttons exclude each other.
    m_sendGroup = new QButtonGroup(this);
    m_sendGroup->setObjectName(QStringLiteral("grpVersand"));

    QHash<QString, QWidget*> controls; // the control with its caption, by name
    // Keys without a control name are settings the tab does not show.
    for (const SettingKey& key : SettingKeys()) {
        if (!key.control.isEmpty())
            controls.insert(key.control, buildControl(key));
    }

    // Adds each named control to the box's form. Buttons and nested group boxes take a full row;
    // other controls get the key's label, with the control as its buddy. The key is found by a
    // linear search where the last match wins. A name missing from the key table or from the
    // control map fails the assertion.
    auto form = [&controls](QGroupBox* box, std::initializer_list<const char*> names) {
        auto* layout = new QFormLayout(box);
        layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        for (const char* name : names) {
            const SettingKey* key = nullptr;
            for (const SettingKey& k : SettingKeys())
                if (k.control == QLatin1String(name))
                    key = &k;
            QWidget* control = controls.value(QLatin1String(name));
            Q_ASSERT(key && control);
            if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QGroupBox*>(control)) {
                layout->addRow(control);
            } else {
                auto* label = new QLabel(key->label);
                label->setBuddy(control);
                layout->addRow(label, control);
            }
        }
        return layout;
    };
    // Creates an unparented group box with the given object name; adding it to a layout parents
    // it.
    auto group = [](const char* name, const QString& title) {
        auto* box = new QGroupBox(title);
        box->setObjectName(QLatin1String(name));
        return box;
    };

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("pnlEinstellungen"));
    auto* contentLayout = new QVBoxLayout(content);
    auto* columns = new QHBoxLayout;
    contentLayout->addLayout(columns);
    auto* left = new QVBoxLayout;
    auto* middle = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(middle, 1);
    columns->addLayout(right, 1);

    // Left: who bills and how the processing run works.
    left->addWidget(controls.value(QStringLiteral("rgArt")));
    gbLeistungserbringer = group("gbLeistungserbringer", QStringLiteral("Leistungserbringer"));
    form(gbLeistungserbringer, {"editER_IK", "editER_Name", "editERStrasse", "editERPlzOrt"});
    left->addWidget(gbLeistungserbringer);
    // The contact the billing files name; a billing centre names its own.
    auto* kontakt = group("gbKontakt", QStringLiteral("Ansprechpartner für die Krankenkassen"));
    form(kontakt, {"editKontakt", "editTelefon", "editKontaktEmail"});
    left->addWidget(kontakt);
    auto* region = group("gbRegion", QString());
    QFormLayout* regionLayout = form(region, {"editEinrLand", "editEinrKVBezirk"});
    cbEinrLand = new QComboBox;
    cbEinrLand->setObjectName(QStringLiteral("cbEinrLand"));
    // The state combo sits at row 1, between the two region fields. Choosing an entry writes its
    // first two characters into editEinrLand through stateChosen.
    regionLayout->insertRow(1, QString(), cbEinrLand);
    connect(cbEinrLand, &QComboBox::activated, this, &TSettingsTab::stateChosen);
    left->addWidget(region);
    left->addWidget(controls.value(QStringLiteral("rgVerfahren")));
    auto* options = group("gbOptionen", QString());
    form(options, {"cbZusammenfasssen", "cbXmlConversion", "cbXMLToComma", "editDir_Import"});
    left->addWidget(options);
    auto* transfer = new QGroupBox(QStringLiteral("Aktuelle Transfernummer"));
    transfer->setObjectName(QStringLiteral("gbMaxTransfer"));
    (new QVBoxLayout(transfer))->addWidget(controls.value(QStringLiteral("edMaxTransfer")));
    left->addWidget(transfer);
    left->addStretch();

    // Middle: sending, backup, version.
    auto* email = group("gbEmail", QStringLiteral("Email"));
    form(email, {"rbEmailMapi", "rbEmailSmtp", "cbEmailNoDialog", "editEmailServer", "editEmailPort", "editEmailUsr",
                 "editEmailPwd", "cbEmailTls", "editEmailCaFile", "editEmailSender", "editEmailBCC",
                 "editEmailKeyList"});
    middle->addWidget(email);
    auto* backup = group("gbDatensicherung", QStringLiteral("Datensicherung"));
    QFormLayout* backupLayout = form(backup, {"leditSikDir", "cbSikAuto"});
    auto* backupButtons = new QHBoxLayout;
    for (const char* name : {"actDatenCleanup", "actDatenCleanup2", "actDatenImport"})
        backupButtons->addWidget(actionButton(host.Action(QLatin1String(name))));
    backupButtons->addStretch();
    backupLayout->addRow(backupButtons);
    middle->addWidget(backup);
    auto* version = group("gbVersion", QStringLiteral("Version"));
    auto* versionLayout = new QVBoxLayout(version);
    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(controls.value(QStringLiteral("cbVersion")));
    versionRow->addWidget(controls.value(QStringLiteral("dtpVersDatum")));
    versionLayout->addLayout(versionRow);
    // Whether the chosen version may be used today, as the processing run logs it.
    lblVersionHinweis = new QLabel;
    lblVersionHinweis->setObjectName(QStringLiteral("lblVersionHinweis"));
    lblVersionHinweis->setWordWrap(true);
    lblVersionHinweis->setStyleSheet(QStringLiteral("color: #a40000;"));
    versionLayout->addWidget(lblVersionHinweis);
    middle->addWidget(version);
    middle->addStretch();

    // Right: DAKOTA and the texts of the invoice print.
    auto* dakota = group("gbDakota", QStringLiteral("Dakota"));
    // Paths are long: each label above its field.
    form(dakota, {"cbDakotaAktiv", "rbDakotaEmail", "editDakotaDataDir", "editDakotaInstDir", "editDakotaAusgDir",
                  "editDakotaAnnahmest", "edDakotaProtocolFile", "cbDakotaAutomatisch", "cbDakotaProtokollAuto",
                  "cbDakotaProtokollAutoLesen", "cbDakotaCheckEmail", "cbDakotaMultIK"})
        ->setRowWrapPolicy(QFormLayout::WrapAllRows);
    // The import of DAKOTA's acceptance-office file into the transfer data.
    static_cast<QFormLayout*>(dakota->layout())->addRow(actionButton(host.Action(QStringLiteral("actDakotaReadAnnahme"))));
    // DAKOTA itself, its protocol display and the trimming of its protocol,
    // below each other like the button above: the column stays narrow.
    for (const char* name : {"actDakotaStart", "actDakotaProtokoll", "actDakotaProkollkuerzen"})
        static_cast<QFormLayout*>(dakota->layout())->addRow(actionButton(host.Action(QLatin1String(name))));
    right->addWidget(dakota);
    auto* print = group("gbDruck", QStringLiteral("Rechnungsdruck"));
    form(print, {"editbriefkopf", "editbrieffuss", "EditSteuernr", "editbankverbindung"});
    right->addWidget(print);
    right->addStretch();

    // Transfer-number maintenance.
    auto* maintenance = new QHBoxLayout;
    auto* searchLabel = new QLabel(QStringLiteral("Dateinr suchen"));
    searchLabel->setObjectName(QStringLiteral("lblDateinrSuchen"));
    maintenance->addWidget(searchLabel);
    m_dtaRefEntry = new QLineEdit;
    m_dtaRefEntry->setObjectName(QStringLiteral("editDateinrSuchen"));
    searchLabel->setBuddy(m_dtaRefEntry);
    maintenance->addWidget(m_dtaRefEntry);
    // Only captions and object names are set here; connectDtaRefRow finds these buttons by name
    // and wires them after the page is built.
    const std::pair<const char*, const char*> buttons[] = {
        {"btnSuchen", "Suchen"},         {"btnDtaRef", "DTA-Ref"},         {"btnMaxDtaRef", "MaxDtaRef"},
        {"btnNormDtaRef", "NormDtaRef"}, {"btnResetDtaRef", "ResetDtaRef"}, {"btnDBFunktion", "DB Funktion"},
    };
    for (const auto& [name, caption] : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(caption));
        button->setObjectName(QLatin1String(name));
        maintenance->addWidget(button);
    }
    maintenance->addStretch();
    contentLayout->addLayout(maintenance);

    // The whole content scrolls as one widget and resizes with the viewport.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sbEinstellungen"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // The controls the tab works with by name; the key table names them.
    auto required = [&controls](const char* name) {
        auto* edit = qobject_cast<QLineEdit*>(controls.value(QLatin1String(name)));
        if (!edit)
            throw Error(QStringLiteral("TSettingsTab Feld %1 fehlt.").arg(QLatin1String(name)));
        return edit;
    };
    editEinrLand = required("editEinrLand");
    editEmailPwd = required("editEmailPwd");
    // Hints for names with no child are skipped.
    for (auto it = hints().cbegin(); it != hints().cend(); ++it) {
        if (QWidget* w = findChild<QWidget*>(it.key()))
            w->setToolTip(it.value());
    }
    // Clicking an rgArt choice decides again whether the provider group shows, and a changed
    // version text refreshes the version hint.
    connect(m_choices.value(QStringLiteral("rgArt")), &QButtonGroup::idClicked, this, [this] { applyArt(); });
    connect(qobject_cast<QComboBox*>(controls.value(QStringLiteral("cbVersion"))), &QComboBox::currentTextChanged,
            this, [this] { showVersionHinweis(); });
    connect(host.Action(QStringLiteral("actEinstellungenSave")), &QAction::triggered, this,
            &TSettingsTab::actEinstellungenSaveExecute);
    connectDtaRefRow();
    // Enabled again only when Bind receives a file, through applyEnabled.
    setEnabled(false); // until bound
}

TSettingsTab::~TSettingsTab() = default;

// FillStates runs first, so the combo already has its items when Bind's ShowValues selects the
// stored state.
void TSettingsTab::Started()
{
    FillStates(KeyTable(m_host.Session()));
    Bind(&m_host.Session().SettingsFile());
}

// Busy state and binding both feed applyEnabled, so either one alone disables the page.
void TSettingsTab::SetBusy(bool busy)
{
    m_busy = busy;
    applyEnabled();
}

void TSettingsTab::applyEnabled()
{
    setEnabled(m_file != nullptr && !m_busy);
}

void TSettingsTab::actEinstellungenSaveExecute()
{
    // The host's actions and DAKOTA status are refreshed only after a successful save; a failed
    // save, or one with no file bound, leaves them unchanged.
    if (Save()) {
        m_host.EnableActions(true); // the DAKOTA actions follow "Dakota aktivieren"
        m_host.UpdateDakotaStatus();
    }
}

void TSettingsTab::connectDtaRefRow()
{
    // Each button runs its maintenance step and shows what it answers; a
    // failure is shown.
    auto on = [this](const char* name, std::function<TMeldung()> work) {
        connect(DtaRefButton(QLatin1String(name)), &QPushButton::clicked, this, [this, work] {
            TMeldung answer;
            try {
                answer = work();
            } catch (const Error& e) {
                message(QMessageBox::Critical, e.message());
                return;
            }
            if (answer.art != TMeldung::Art::Keine)
                message(answer.art == TMeldung::Art::Warnung ? QMessageBox::Warning : QMessageBox::Information,
                        answer.text);
        });
    };
    on("btnSuchen", [this] { return m_dtaRef->Suchen(m_dtaRefEntry->text()); });
    on("btnDtaRef", [this] { return m_dtaRef->DtaRef(); });
    on("btnMaxDtaRef", [this] { return m_dtaRef->MaxDtaRef(); });
    // NormDtaRef is handed Save as a callback that returns whether the settings were saved.
    on("btnNormDtaRef", [this] { return m_dtaRef->NormDtaRef(m_dtaRefEntry->text(), [this] { return Save(); }); });
    on("btnResetDtaRef", [this] { return m_dtaRef->ResetDtaRef(); });
    on("btnDBFunktion", [this] { return m_dtaRef->DBFunktion(); });
}

// Chooses the widget from the key's type. Text keys with choices become combos with no selection;
// the listed multi-line keys get a fixed four-line editor; other text keys get a line edit capped
// at the key's length when that is positive. Integer keys with choices become a group box of radio
// buttons whose ids are the choice indexes; others get a read-only field. Boolean keys are radio
// buttons when the name starts with rb, otherwise checkboxes.
QWidget* TSettingsTab::buildControl(const SettingKey& key)
{
    QWidget* control = nullptr;
    switch (key.type) {
    case SettingType::Text:
        if (!key.choices.isEmpty()) {
            auto* combo = new QComboBox;
            combo->addItems(key.choices);
            combo->setCurrentIndex(-1);
            control = combo;
        } else if (isMultiLine(key.control)) {
            auto* edit = new QPlainTextEdit;
            edit->setTabChangesFocus(true);
            // Four lines of the font plus 10 pixels: with a line spacing of 16 pixels that is 74
            // pixels.
            edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 4 + 10);
            control = edit;
        } else {
            auto* edit = new QLineEdit;
            if (key.length > 0)
                edit->setMaxLength(key.length);
            control = edit;
        }
        break;
    case SettingType::Integer:
        if (!key.choices.isEmpty()) {
            auto* box = new QGroupBox(key.label);
            auto* layout = new QVBoxLayout(box);
            auto* buttons = new QButtonGroup(box);
            for (int i = 0; i < key.choices.size(); ++i) {
                auto* radio = new QRadioButton(key.choices[i]);
                // Radio buttons are named control_index, for example rgArt_1. Their group is
                // stored under the control name for ShowValues, EditedValues and applyArt.
                radio->setObjectName(key.control + QLatin1Char('_') + QString::number(i));
                buttons->addButton(radio, i);
                layout->addWidget(radio);
            }
            m_choices.insert(key.control, buttons);
            control = box;
        } else {
            auto* edit = new QLineEdit;
            edit->setReadOnly(true);
            control = edit;
        }
        break;
    case SettingType::Boolean:
        if (key.control.startsWith(QLatin1String("rb"))) {
            auto* radio = new QRadioButton(key.label);
            m_sendGroup->addButton(radio);
            control = radio;
        } else {
            control = new QCheckBox(key.label);
        }
        break;
    case SettingType::Date: {
        auto* picker = new QDateEdit;
        picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        picker->setCalendarPopup(true);
        control = picker;
        break;
    }
    case SettingType::Secret: {
        auto* edit = new QLineEdit;
        edit->setEchoMode(QLineEdit::Password);
        edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
        control = edit;
        break;
    }
    }
    // Every control carries the key's control name, which ShowValues and EditedValues use to find
    // it again.
    control->setObjectName(key.control);
    return control;
}

// ---------------------------------------------------------------- binding

void TSettingsTab::Bind(TSettingsFile* file)
{
    // Binding null just disables the page and leaves the controls as they are.
    m_file = file;
    applyEnabled();
    if (!file)
        return;
    ShowValues(file->Values());
    QString password;
    // The password is read separately from the other values. If reading fails the error is logged
    // and the field is cleared instead of aborting the bind.
    try {
        password = file->EmailPassword();
    } catch (const Error& e) {
        log(e.message());
    }
    editEmailPwd->setText(password);
}

// Fills the state combo from key-table rows whose KTS_SNAME is KT804, showing KTS_KEY followed by
// KTS_TEXT, with the key as an integer for item data. A closed table, or one without that field,
// leaves the combo empty.
void TSettingsTab::FillStates(Table& schluessel)
{
    cbEinrLand->clear();
    if (!schluessel.isOpen() || !schluessel.hasField(QStringLiteral("KTS_SNAME")))
        return;
    for (bool ok = schluessel.first(); ok && !schluessel.eof(); ok = schluessel.next()) {
        if (schluessel.text(QStringLiteral("KTS_SNAME")) != QLatin1String("KT804"))
            continue;
        const QString key = schluessel.text(QStringLiteral("KTS_KEY"));
        cbEinrLand->addItem(key + QLatin1Char(' ') + schluessel.text(QStringLiteral("KTS_TEXT")), key.toInt());
        // Ends the loop after the last row by record number, even if eof is not yet reported
        // there.
        if (schluessel.recNo() == schluessel.rowCount() - 1)
            break;
    }
    // Selects the entry whose first two characters equal the code in editEinrLand, so an item "09
    // text" matches the code 09. With several matches the last wins; with none, nothing is
    // selected.
    cbEinrLand->setCurrentIndex(-1);
    for (int i = 0; i < cbEinrLand->count(); ++i)
        if (cbEinrLand->itemText(i).left(2) == editEinrLand->text())
            cbEinrLand->setCurrentIndex(i);
}

void TSettingsTab::ShowValues(const TSettings& values)
{
    // Text values go to a line edit, a plain-text editor or a combo, whichever the control is. A
    // combo with no exact match is left unselected, because findText returns -1.
    for (const SettingKey& key : SettingKeys()) {
        if (key.control.isEmpty())
            continue;
        QWidget* control = findChild<QWidget*>(key.control);
        switch (key.type) {
        case SettingType::Text: {
            const QString value = SettingText(values, key);
            if (auto* edit = qobject_cast<QLineEdit*>(control))
                edit->setText(value);
            else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
                memo->setPlainText(value);
            else if (auto* combo = qobject_cast<QComboBox*>(control))
                combo->setCurrentIndex(combo->findText(value, Qt::MatchExactly));
            break;
        }
        case SettingType::Integer:
            if (QButtonGroup* group = m_choices.value(key.control)) {
                // The stored integer text is the id of the radio button to check. All other
                // buttons are unchecked, so a value outside the choices leaves none checked.
                const int index = SettingText(values, key).toInt();
                for (QAbstractButton* b : group->buttons())
                    setSilently(group, b, group->id(b) == index);
            } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
                edit->setText(SettingText(values, key));
            }
            break;
        case SettingType::Boolean: {
            auto* button = qobject_cast<QAbstractButton*>(control);
            // The key's member is a pointer to a bool field of TSettings held in a variant;
            // std::get throws if the key table holds another member type.
            setSilently(button->group(), button, values.*std::get<bool TSettings::*>(key.member));
            break;
        }
        case SettingType::Date:
            qobject_cast<QDateEdit*>(control)->setDate(
                dates::toDate(values.*std::get<DateTimeValue TSettings::*>(key.member)));
            break;
        case SettingType::Secret:
            break; // from the credential store, see Bind
        }
    }
    // Repeats the state selection, now from the bound values, then updates the provider group and
    // the version hint, which depend on the controls set above.
    cbEinrLand->setCurrentIndex(-1);
    for (int i = 0; i < cbEinrLand->count(); ++i)
        if (cbEinrLand->itemText(i).left(2) == values.EINR_LAND)
            cbEinrLand->setCurrentIndex(i);
    applyArt();
    showVersionHinweis();
}

QString TSettingsTab::VersionHinweis() const
{
    return lblVersionHinweis->text();
}

void TSettingsTab::showVersionHinweis()
{
    const auto* combo = findChild<QComboBox*>(QStringLiteral("cbVersion"));
    // These are the warnings for the chosen version on today's date. The label hides when there
    // are none.
    const QStringList warnungen = VersionWarnings(combo->currentText(), dates::toDate(dates::today()));
    lblVersionHinweis->setText(warnungen.join(QLatin1Char('\n')));
    lblVersionHinweis->setVisible(!warnungen.isEmpty());
}

TSettings TSettingsTab::EditedValues() const
{
    // Starts from the stored values, or from defaults when no file is bound, so keys not saved
    // from the tab keep their stored values.
    TSettings values = m_file ? m_file->Values() : TSettings();
    for (const SettingKey& key : SettingKeys()) {
        if (key.control.isEmpty() || key.save != SettingSave::FromTab)
            continue;
        QWidget* control = findChild<QWidget*>(key.control);
        switch (key.type) {
        case SettingType::Text: {
            QString& value = values.*std::get<QString TSettings::*>(key.member);
            if (auto* edit = qobject_cast<QLineEdit*>(control))
                value = edit->text();
            else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
                value = memo->toPlainText();
            else if (auto* combo = qobject_cast<QComboBox*>(control))
                value = combo->currentText();
            break;
        }
        case SettingType::Integer:
            if (QButtonGroup* group = m_choices.value(key.control)) {
                // With no radio button checked, checkedId is -1 and the stored integer stays.
                if (group->checkedId() >= 0)
                    values.*std::get<int TSettings::*>(key.member) = group->checkedId();
            }
            break;
        case SettingType::Boolean:
            values.*std::get<bool TSettings::*>(key.member) = qobject_cast<QAbstractButton*>(control)->isChecked();
            break;
        case SettingType::Date:
            values.*std::get<DateTimeValue TSettings::*>(key.member) =
                dates::fromDate(qobject_cast<QDateEdit*>(control)->date());
            break;
        case SettingType::Secret:
            break; // to the credential store, see Save
        }
    }
    return values;
}

// ---------------------------------------------------------------- saving

bool TSettingsTab::Save()
{
    if (!m_file) {
        message(QMessageBox::Warning, QStringLiteral("Einstellungen sind nicht geladen."));
        return false;
    }
    const TSettings edited = EditedValues();
    QStringList warnings;

    // The password is written only when it differs from the stored one. A failure to read or write
    // it becomes a warning rather than stopping the save.
    const QString password = editEmailPwd->text();
    try {
        if (password != m_file->EmailPassword())
            m_file->SetEmailPassword(password);
    } catch (const Error& e) {
        warnings << QStringLiteral("Das Email-Kennwort wurde nicht gespeichert: ") + e.message();
    }

    TSettingsReport report;
    try {
        // A failing settings save is the only error that aborts, returning false. Password
        // warnings collected above are then not shown.
        report = m_file->SaveSettings(edited);
    } catch (const Error& e) {
        message(QMessageBox::Critical, e.message());
        return false;
    }
    for (const QString& line : report.log)
        log(line);
    // The controls are refilled from what the file now holds, so any change made while saving
    // shows.
    ShowValues(m_file->Values());

    // Warnings from the save and from checking the stored values are shown together in one box,
    // separated by blank lines. True is returned even when there are warnings.
    warnings << report.warnings << InputWarnings(m_file->Values());
    if (!warnings.isEmpty())
        message(QMessageBox::Warning, warnings.join(QStringLiteral("\n\n")));
    return true;
}

// Checks that only warn: a non-empty IK must pass ik::isValid, a one-character state code is too
// short, a non-empty port must parse as an integer after trimming, and a non-empty contact email
// must pass IsContactEmail. Empty fields never warn. A port of " 25 " passes, while "25a" warns.
QStringList TSettingsTab::InputWarnings(const TSettings& values)
{
    QStringList warnings;
    if (!values.EINR_IK.isEmpty() && !ik::isValid(values.EINR_IK))
        warnings << QStringLiteral("IK \"%1\": das IK muss aus neun Ziffern bestehen.").arg(values.EINR_IK);
    if (values.EINR_LAND.size() == 1)
        warnings << QStringLiteral("Bundesland \"%1\": es sind zwei Zeichen anzugeben.").arg(values.EINR_LAND);
    bool portOk = false;
    values.EMAIL_PORT.trimmed().toInt(&portOk);
    if (!values.EMAIL_PORT.isEmpty() && !portOk)
        warnings << QStringLiteral("Port \"%1\" ist keine Zahl.").arg(values.EMAIL_PORT);
    if (!values.EINR_EMAIL.isEmpty() && !IsContactEmail(values.EINR_EMAIL))
        warnings << QStringLiteral("E-Mail \"%1\": zugelassen sind Buchstaben ohne Umlaute, Ziffern, . - _ und ein @.")
                        .arg(values.EINR_EMAIL);
    return warnings;
}

QPushButton* TSettingsTab::DtaRefButton(const QString& objectName) const
{
    return findChild<QPushButton*>(objectName);
}

// ---------------------------------------------------------------- behaviour

void TSettingsTab::applyArt()
{
    // "Abrechnungszentrum" hides the provider's own data.
    const bool einzel = m_choices.value(QStringLiteral("rgArt"))->checkedId() != 1;
    gbLeistungserbringer->setVisible(einzel);
    gbLeistungserbringer->setEnabled(einzel);
}

void TSettingsTab::stateChosen(int index)
{
    // Index -1 changes nothing; otherwise the first two characters of the chosen item become the
    // state code.
    if (index >= 0)
        editEinrLand->setText(cbEinrLand->itemText(index).left(2));
}

void TSettingsTab::message(QMessageBox::Icon icon, const QString& text)
{
    m_host.ShowMessage(icon, kCaption, text);
}

void TSettingsTab::log(const QString& text)
{
    m_host.Log(text);
}

} // namespace norvex
