/*
 * TformXMLRechnung6 is the dialog for one invoice and is a front end over m_rechnung and its
 * template helper m_vorlagen. Each line edit is bound through m_bindungen to a field of the
 * invoice table (level 0) or of the current case (level 1). Typing puts that table into edit
 * state, and leaving the field writes its text through uebernehme. After every action zeigeAlles
 * rebuilds the display from the tables. While the form writes into its own widgets m_zeige is set,
 * so that the change signals this raises are not taken for user input. Actions first commit the
 * focused field and any open grid editor with uebernehmeAlle, and those that move between cases or
 * open trips also post the current case, stopping when that fails. SetEditierbar switches widgets,
 * actions and tabs between read-only and editable, and std::function members let the caller
 * replace message boxes, settings, logging and the trip dialogs.
 */
#include "entry/ui/FormXMLRechnung6.h"

#include "core/Error.h"
#include "core/Table.h"
#include "entry/Verwaltung.h"
#include "entry/ui/DbGrid.h"
#include "entry/ui/FrmVersicherte.h"
#include "entry/ui/RezeptBild.h"
#include "kt/SGBKTStore.h"
#include "sgb/InvoiceDocument.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvex {

namespace feld = invoice::feld;

namespace {

// Used for every widget that cannot be typed into, and for all bound fields while the form is
// read-only.
const QColor kGelb(255, 255, 160); // read-only fields
const QColor kMoneyGreen(192, 220, 192); // the surname matches templates

// The choices of the trip grid's co-payment type.
class TZuZaArtDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // The first item is empty, so the co-payment type can be cleared.
        auto* cb = new QComboBox(parent);
        cb->addItems({QString(), QStringLiteral("01"), QStringLiteral("02")});
        return cb;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // A stored value that is not one of the three items leaves the combo on its first, empty
        // item.
        static_cast<QComboBox*>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // The item's text is written as is, so choosing the empty item stores an empty string.
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }
};

QToolButton* knopf(const char* name, const QString& text, const QString& tip)
{
    // The button has no parent until a layout takes it.
    auto* b = new QToolButton;
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(tip);
    b->setMinimumSize(28, 24);
    return b;
}

// A navigator: its buttons in a row, left-aligned.
QWidget* navigator(const char* name, std::initializer_list<QToolButton*> buttons)
{
    auto* bar = new QWidget;
    bar->setObjectName(QLatin1String(name));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    for (QToolButton* b : buttons)
        row->addWidget(b);
    row->addStretch(1);
    return bar;
}

} // namespace

TformXMLRechnung6::TformXMLRechnung6(TdmVerwaltung& dm, TSGBKTStore* kt, QWidget* parent)
    : QDialog(parent)
    , m_rechnung(dm)
    , m_vorlagen(m_rechnung)
    , m_dm(dm)
    , m_kt(kt)
{
    setObjectName(QStringLiteral("formXMLRechnung6"));
    setWindowTitle(QStringLiteral("Rechnung"));
    ShowWarning = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    Ask = [this](const QString& text) {
        return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes;
    };
    ShowInfo = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    // The lambda reads this->Ask at call time, so a later replacement of Ask also applies to
    // template questions; a null Ask counts as no.
    m_vorlagen.Ask = [this](const QString& text) { return Ask && Ask(text); };
    m_vorlagen.Info = [this](const QString& text) {
        if (ShowInfo)
            ShowInfo(text);
    };
    m_rechnung.Warnung = [this](const QString& text) { warnung(text); };
    // The status callback uses sbStatus, which baueOberflaeche creates below; it must not be
    // called before then.
    m_rechnung.Status = [this](const QString& text) { sbStatus->showMessage(text); };
    // The actions connect to buttons that baueOberflaeche creates, and SetEditierbar needs both,
    // so the order of these three calls matters.
    baueOberflaeche();
    baueAktionen();
    SetEditierbar(false);
    resize(1100, 800);
}

TformXMLRechnung6::~TformXMLRechnung6()
{
    // QDialog's destructor hides the window, and the field losing the focus
    // would report to this part of the object, which is gone by then.
    for (QObject* o : findChildren<QObject*>()) {
        // Event filters are also removed from the combo boxes, the trip grid and the combo's line
        // edit, not only from the bound fields.
        o->removeEventFilter(this);
        disconnect(o, nullptr, this, nullptr);
    }
}

void TformXMLRechnung6::warnung(const QString& text)
{
    if (ShowWarning)
        ShowWarning(text);
}

// ---------------------------------------------------------------- layout

QLineEdit* TformXMLRechnung6::feldEdit(const char* name, int ebene, const QString& field, const QString& hint,
                                       int width)
{
    auto* e = new QLineEdit;
    e->setObjectName(QLatin1String(name));
    e->setToolTip(hint);
    if (width > 0)
        e->setMaximumWidth(width);
    // The filter handles Enter navigation, the surname keys and the invoice number focus rule in
    // eventFilter.
    e->installEventFilter(this);
    m_bindungen.push_back({e, ebene, field});
    // A copy is captured, so the lambda does not refer into m_bindungen, which keeps growing as
    // more fields are built.
    const Bindung b = m_bindungen.back();
    // textEdited fires only for user input, not for setText, so showing a record never starts
    // editing.
    connect(e, &QLineEdit::textEdited, this, [this, ebene] { beginneBearbeitung(ebene); });
    // editingFinished fires on Enter or when the field loses focus.
    connect(e, &QLineEdit::editingFinished, this, [this, b] { uebernehme(b); });
    return e;
}

void TformXMLRechnung6::baueOberflaeche()
{
    auto* layout = new QVBoxLayout(this);

    // ---- the invoice header
    auto* kopf = new QGroupBox(QStringLiteral("Rechnung"));
    auto* kg = new QGridLayout(kopf);
    auto* editSaRechNr = feldEdit("editSaRechNr", 0, feld::SaRechNr, QStringLiteral("Rechnungsnummer"), 160);
    auto* editRechDatum = feldEdit("editRechDatum", 0, feld::RechDatum, QStringLiteral("Rechnungsdatum"), 110);
    auto* editEinzelRechNr = feldEdit("editEinzelRechNr", 0, feld::EinzelRechNr, QStringLiteral("Einzelrechnungsnummer"), 60);
    kg->addWidget(new QLabel(QStringLiteral("Rechnungsnummer")), 0, 0);
    kg->addWidget(editSaRechNr, 0, 1);
    kg->addWidget(new QLabel(QStringLiteral("Rechnungsdatum")), 0, 2);
    kg->addWidget(editRechDatum, 0, 3);
    kg->addWidget(new QLabel(QStringLiteral("Einzel-Re-Nr.")), 0, 4);
    kg->addWidget(editEinzelRechNr, 0, 5);
    // Rows 1 to 4 take Name1 to Name4 across three grid columns; only the first row has a label.
    for (int i = 1; i <= 4; ++i) {
        const QString f = QStringLiteral("Name%1").arg(i);
        kg->addWidget(new QLabel(i == 1 ? QStringLiteral("Rechnungssteller") : QString()), i, 0);
        // The object names editName1 to editName4 are the ones the Enter chain in eventFilter
        // refers to.
        kg->addWidget(feldEdit(QStringLiteral("editName%1").arg(i).toLatin1().constData(), 0, f,
                               QStringLiteral("Name und Anschrift, 30 Stellen")),
                      i, 1, 1, 3);
    }
    kg->addWidget(new QLabel(QStringLiteral("IK-Leistungserbringer")), 1, 4);
    kg->addWidget(feldEdit("editIKLE", 0, feld::IKLE, QStringLiteral("IK des Rechnungsstellers"), 110), 1, 5);
    kg->addWidget(new QLabel(QStringLiteral("IK-Kostenträger")), 2, 4);
    cbIKKT = new QComboBox;
    cbIKKT->setObjectName(QStringLiteral("cbIKKT"));
    // The combo's list is filled on first show by fuelleKostentraeger.
    cbIKKT->setEditable(true);
    cbIKKT->setMinimumWidth(130);
    cbIKKT->installEventFilter(this);
    // This read-only copy of the IK replaces the combo in read-only mode.
    editIKKTAnzeige = new QLineEdit;
    editIKKTAnzeige->setObjectName(QStringLiteral("editIKKTAnzeige"));
    editIKKTAnzeige->setReadOnly(true);
    editIKKTAnzeige->setMaximumWidth(110);
    auto* ikBox = new QHBoxLayout;
    ikBox->addWidget(editIKKTAnzeige);
    ikBox->addWidget(cbIKKT);
    ikBox->addStretch(1);
    kg->addLayout(ikBox, 2, 5);
    kg->addWidget(new QLabel(QStringLiteral("Kostenträger")), 3, 4);
    cbKTName = new QComboBox;
    cbKTName->setObjectName(QStringLiteral("cbKTName"));
    cbKTName->setEditable(true);
    cbKTName->setMinimumWidth(260);
    cbKTName->installEventFilter(this);
    cbKTName->lineEdit()->installEventFilter(this);
    kg->addWidget(cbKTName, 3, 5);
    lblKTName = new QLabel;
    lblKTName->setObjectName(QStringLiteral("lblKTName"));
    kg->addWidget(lblKTName, 4, 4, 1, 2);
    // currentTextChanged also fires when zeigeFelder or fuelleKostentraeger set the text; m_zeige
    // keeps those from being written back.
    connect(cbIKKT, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (m_zeige || !m_rechnung.Editierbar())
            return;
        setzeIKKT(text.trimmed());
    });
    // Typing a name only marks it as changed; the IK is looked up when the box is left, through
    // ktNameVerlassen.
    connect(cbKTName->lineEdit(), &QLineEdit::textEdited, this, [this] {
        m_ktNameGeaendert = true;
        beginneBearbeitung(0);
    });
    // Picking an entry from the list resolves it at once.
    connect(cbKTName, qOverload<int>(&QComboBox::activated), this, [this] {
        m_ktNameGeaendert = true;
        beginneBearbeitung(0);
        ktNameVerlassen();
    });

    // The invoice navigator.
    auto* btnRVorige = knopf("btnRechnungVorige", QStringLiteral("◀"), QStringLiteral("Vorige"));
    auto* btnRNaechste = knopf("btnRechnungNaechste", QStringLiteral("▶"), QStringLiteral("Nächste"));
    auto* btnRLoeschen = knopf("btnRechnungLoeschen", QStringLiteral("−"), QStringLiteral("Rechnung löschen"));
    auto* btnRPosten = knopf("btnRechnungPosten", QStringLiteral("✓"), QStringLiteral("Änderungen übernehmen"));
    navRechnung = navigator("navRechnung", {btnRVorige, btnRNaechste, btnRLoeschen, btnRPosten});
    // Widgets in m_nurLesend are visible only in read-only mode, and those in m_nurEditierbar only
    // in editable mode.
    m_nurLesend.insert(m_nurLesend.end(), {btnRVorige, btnRNaechste});
    m_nurEditierbar.insert(m_nurEditierbar.end(), {btnRLoeschen, btnRPosten});
    connect(btnRLoeschen, &QToolButton::clicked, this, [this] {
        // The flag is read in done, where it is combined with the result of Schliessen.
        m_deleteOnClose = true;
        close();
    });
    connect(btnRPosten, &QToolButton::clicked, this, [this] {
        uebernehmeAlle();
        const TPostErgebnis e = m_rechnung.RechnungPosten();
        // On a failed post the focus goes to the field the result names.
        if (!e.Ok)
            fokusAuf(e.FokusFeld);
        // The button is shown because the amounts may no longer match the posted data.
        zeigeBerechnen(true);
        zeigeAlles();
    });
    kg->addWidget(navRechnung, 5, 0, 1, 4);

    // The amounts.
    auto* betraege = new QGroupBox(QStringLiteral("Beträge"));
    auto* bg = new QGridLayout(betraege);
    // `field` refers to the field-name constants in feld; the struct only holds a reference.
    const struct {
        const char* name;
        const QString& field;
        const char* label;
    } summen[] = {{"editRBetragBrutto", feld::RBetragBrutto, "Brutto"},
                  {"editRBetragZuZa", feld::RBetragZuZa, "Zuzahlung"},
                  {"editRBetragNetto", feld::RBetragNetto, "Netto"}};
    int row = 0;
    for (const auto& s : summen) {
        QLineEdit* e = feldEdit(s.name, 0, s.field, QString::fromUtf8(s.label), 110);
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight);
        bg->addWidget(new QLabel(QString::fromUtf8(s.label)), row, 0);
        bg->addWidget(e, row++, 1);
    }
    lblAnzahl = new QLabel;
    lblAnzahl->setObjectName(QStringLiteral("lblAnzahl"));
    bg->addWidget(lblAnzahl, row++, 0, 1, 2);
    // The button is visible only while a recalculation is pending: shown after posting or
    // deleting, hidden after Neuberechnen and after SetEditierbar.
    btnBerechnen = new QPushButton(QStringLiteral("&berechnen"));
    btnBerechnen->setObjectName(QStringLiteral("btnBerechnen"));
    connect(btnBerechnen, &QPushButton::clicked, this, &TformXMLRechnung6::Neuberechnen);
    bg->addWidget(btnBerechnen, row++, 0, 1, 2);
    auto* btnDrucken = new QPushButton(QStringLiteral("Drucken"));
    btnDrucken->setObjectName(QStringLiteral("btnDrucken"));
    auto* btnDruckDetails = new QPushButton(QStringLiteral("Druck m. Details"));
    btnDruckDetails->setObjectName(QStringLiteral("btnDruckDetails"));
    connect(btnDrucken, &QPushButton::clicked, this, [this] { drucken(true); });
    connect(btnDruckDetails, &QPushButton::clicked, this, [this] { drucken(false); });
    bg->addWidget(btnDrucken, row, 0);
    bg->addWidget(btnDruckDetails, row, 1);

    auto* oben = new QHBoxLayout;
    oben->addWidget(kopf, 1);
    oben->addWidget(betraege);
    layout->addLayout(oben);

    // ---- the cases, trips and positions
    pcRechnung = new QTabWidget;
    pcRechnung->setObjectName(QStringLiteral("pcRechnung"));
    auto* daten = new QWidget;
    daten->setObjectName(QStringLiteral("tsDaten"));
    auto* dl = new QVBoxLayout(daten);

    auto* fall = new QGroupBox(QStringLiteral("Verordnung"));
    auto* fg = new QGridLayout(fall);
    auto* btnFVorige = knopf("btnFallVorige", QStringLiteral("◀"), QStringLiteral("Vorige Verordnung"));
    auto* btnFNaechste = knopf("btnFallNaechste", QStringLiteral("▶"), QStringLiteral("Nächste Verordnung"));
    auto* btnFNeu = knopf("btnFallNeu", QStringLiteral("+"), QStringLiteral("Verordnung hinzufügen"));
    auto* btnFLoeschen = knopf("btnFallLoeschen", QStringLiteral("−"), QStringLiteral("Verordnung löschen"));
    navAbrFall = navigator("navAbrFall", {btnFVorige, btnFNaechste, btnFNeu, btnFLoeschen});
    m_nurEditierbar.insert(m_nurEditierbar.end(), {btnFNeu, btnFLoeschen});
    connect(btnFVorige, &QToolButton::clicked, this, [this] { fallBewegen(false); });
    connect(btnFNaechste, &QToolButton::clicked, this, [this] { fallBewegen(true); });
    connect(btnFNeu, &QToolButton::clicked, this, &TformXMLRechnung6::fallEinfuegen);
    connect(btnFLoeschen, &QToolButton::clicked, this, [this] {
        // The navigator puts the invoice into edit state before it deletes.
        if (Table* r = m_rechnung.xRechnung())
            r->edit();
        fallLoeschen();
    });
    fg->addWidget(navAbrFall, 0, 0, 1, 6);

    // The helper puts a label at (r, c) and a level-1 field at (r, c + 1). It captures the grid
    // layout by reference and is used only inside this function.
    auto fall1 = [&](int r, int c, const char* label, const char* name, const QString& field, const QString& hint,
                     int width = 0) {
        fg->addWidget(new QLabel(QString::fromUtf8(label)), r, c);
        QLineEdit* e = feldEdit(name, 1, field, hint, width);
        fg->addWidget(e, r, c + 1);
        return e;
    };
    fall1(1, 0, "Verordnungs-Nr.", "editVONum", feld::VONum, QStringLiteral("Verordnungsnummer.. "), 120);
    fall1(2, 0, "Verordnungsdatum", "editVODatum", feld::VODatum, QStringLiteral("Ausstellungsdatum der Verordnung"), 110);
    fall1(3, 0, "Arzt-Nr.", "editArztN", feld::ArztN, QStringLiteral("Arztnummer, 9-stellig, 99999999"), 110);
    fall1(4, 0, "Betriebsstätten-Nr.", "editBSN", feld::BSN, QStringLiteral("Betriebsstättennummer, 9-stellig, 999999999"),
          110);
    fall1(5, 0, "Genehmigungsdatum", "editGenDatum", feld::GenDatum, QStringLiteral("Genehmigungsdatum"), 110);
    fall1(6, 0, "Genehmigungszeichen", "editGenZeich", feld::GenZeich, QStringLiteral("Genehmigungszeichen"), 130);
    QLineEdit* genArt = fall1(7, 0, "Genehmigungsart", "editGenArt", feld::GenArt,
                              QStringLiteral("GenehmigungsArt:\r\nE1=Einzelfall\r\nE2=Langfristig"), 50);
    // The mask takes one letter, shown in upper case, and one digit.
    genArt->setInputMask(QStringLiteral(">a9"));

    auto* zuza = new QGroupBox(QStringLiteral("Zuzahlung"));
    zuza->setObjectName(QStringLiteral("rgZuzaKennz"));
    zuza->setToolTip(QStringLiteral(" 0 Gesetzlich keine Zuzahlung \n 1 Befreit \n 2 Keine Zuzahlung trotz "
                                    "Zahlungsaufforderung\n 3 Zuzahlungspflichtig"));
    auto* zl = new QHBoxLayout(zuza);
    // Button ids 0 to 3 are the co-payment marks, stored as the text "0" to "3".
    rgZuzaKennz = new QButtonGroup(this);
    const char* zuzaTexte[] = {"Ohne", "Befreit", "Keine ", "Pflichtig"};
    for (int i = 0; i < 4; ++i) {
        auto* rb = new QRadioButton(QLatin1String(zuzaTexte[i]));
        rb->setObjectName(QStringLiteral("rbZuzaKennz%1").arg(i));
        rgZuzaKennz->addButton(rb, i);
        zl->addWidget(rb);
    }
    connect(rgZuzaKennz, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_zeige || !m_rechnung.Editierbar())
            return;
        beginneBearbeitung(1);
        // The mark is written only when beginneBearbeitung got the case out of Browse state; with
        // no current case nothing is stored.
        if (Table* c = m_rechnung.xAbrFall(); c && c->state() != Table::State::Browse)
            c->setValue(feld::ZuzaKennz, QString::number(id));
    });
    fg->addWidget(zuza, 8, 0, 1, 2);

    editNachname = fall1(1, 2, "Nachname", "editNachname", feld::Nachname, TVorlagen::NachnameHinweis(false));
    // The small button beside the surname chooses a template.
    btnNachnameVorlage = knopf("btnNachnameVorlage", QStringLiteral("v"), QStringLiteral("aus Vorlage auswählen"));
    btnNachnameVorlage->setMinimumSize(20, 20);
    // The button takes no focus, so the surname field keeps it and uebernehmeAlle in ausVorlage
    // commits what was typed there.
    btnNachnameVorlage->setFocusPolicy(Qt::NoFocus);
    connect(btnNachnameVorlage, &QToolButton::clicked, this, [this] { ausVorlage(false); });
    // The surname field leaves its grid cell and returns to the same cell, (1, 3), in a row
    // together with the template button.
    fg->removeWidget(editNachname);
    auto* nachnameBox = new QHBoxLayout;
    nachnameBox->setSpacing(2);
    nachnameBox->addWidget(editNachname, 1);
    nachnameBox->addWidget(btnNachnameVorlage);
    fg->addLayout(nachnameBox, 1, 3);
    m_nurEditierbar.push_back(btnNachnameVorlage);
    fall1(2, 2, "Vorname", "editVorname", feld::Vorname, QStringLiteral("Patient Vorname, 30 Stellen"));
    fall1(3, 2, "Strasse", "editStrasse", feld::Strasse, QStringLiteral("Patient Strasse, 30 Stellen"));
    fall1(4, 2, "PLZ", "editPlz", feld::Plz, QStringLiteral("Patient PLZ, 7 Stellen"), 80);
    fall1(5, 2, "Ort", "editOrt", feld::Ort, QStringLiteral("Patient Ort, 25 Stellen"));
    fall1(6, 2, "Geburtsdatum", "editGeb", feld::Geb, QStringLiteral("Patient Geburtsdatum"), 110);
    fall1(7, 2, "Versicherten-Nr.", "editVersNum", feld::VersNum, QStringLiteral("Patient Versichertennummer, 12 Stellen"),
          140);
    fall1(8, 2, "Status", "editStatus", feld::Status, QStringLiteral("Patient Status, genau 5 Stellen, Beispiel: 50001"),
          80);
    fall1(1, 4, "IK Krankenkasse", "editIKPat", feld::IKPat, QStringLiteral("Patient IK der Krankenkasse"), 110);
    lblIKPatName = new QLabel;
    lblIKPatName->setObjectName(QStringLiteral("lblIKPatName"));
    fg->addWidget(lblIKPatName, 2, 4, 1, 2);
    const struct {
        const char* name;
        const QString& field;
        const char* label;
    } fallSummen[] = {{"editBetragBrutto", feld::BetragBrutto, "Brutto Verordnung"},
                      {"editBetragZuZaSum", feld::BetragZuZaSum, "Zuzahlung Verordnung"}};
    // The case amounts start in row 3 of the fourth column pair, below the patient's fund name.
    row = 3;
    for (const auto& s : fallSummen) {
        fg->addWidget(new QLabel(QString::fromUtf8(s.label)), row, 4);
        QLineEdit* e = feldEdit(s.name, 1, s.field, QString::fromUtf8(s.label), 110);
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignRight);
        fg->addWidget(e, row++, 5);
    }
    memoFallInfo = new QPlainTextEdit;
    memoFallInfo->setObjectName(QStringLiteral("memoFallInfo"));
    memoFallInfo->setToolTip(QStringLiteral("Bemerkungen / Info"));
    memoFallInfo->setPlaceholderText(QStringLiteral("Bemerkungen / Info"));
    memoFallInfo->setMaximumHeight(60);
    // textChanged also fires for setPlainText in zeigeFelder; m_zeige stops those from being
    // stored.
    connect(memoFallInfo, &QPlainTextEdit::textChanged, this, [this] {
        if (m_zeige || !m_rechnung.Editierbar())
            return;
        beginneBearbeitung(1);
        if (Table* c = m_rechnung.xAbrFall(); c && c->state() != Table::State::Browse)
            c->setValue(feld::FallInfo, memoFallInfo->toPlainText());
    });
    // The memo spans rows 5 to 7, above the template buttons in row 8.
    fg->addWidget(memoFallInfo, 5, 4, 3, 2);
    btnSaveVorlage = new QPushButton(QStringLiteral("als Vorlage speichern"));
    btnSaveVorlage->setObjectName(QStringLiteral("btnSaveVorlage"));
    btnAusVorlage = new QPushButton(QStringLiteral("aus &Vorlage auswählen"));
    btnAusVorlage->setObjectName(QStringLiteral("btnAusVorlage"));
    connect(btnSaveVorlage, &QPushButton::clicked, this, &TformXMLRechnung6::alsVorlageSpeichern);
    connect(btnAusVorlage, &QPushButton::clicked, this, [this] { ausVorlage(false); });
    auto* vorlagen = new QHBoxLayout;
    vorlagen->addWidget(btnSaveVorlage);
    vorlagen->addWidget(btnAusVorlage);
    fg->addLayout(vorlagen, 8, 4, 1, 2);
    m_nurEditierbar.insert(m_nurEditierbar.end(), {btnSaveVorlage, btnAusVorlage});
    fg->setColumnStretch(3, 1);
    dl->addWidget(fall);

    // Trips of the case.
    auto* fahrtLeiste = new QHBoxLayout;
    auto* lblFahrten = new QLabel(QStringLiteral("Leistungen / Fahrten"));
    QFont bold = lblFahrten->font();
    bold.setBold(true);
    lblFahrten->setFont(bold);
    fahrtLeiste->addWidget(lblFahrten);
    btnLeistungPlus = knopf("btnLeistungPlus", QStringLiteral("+"), QStringLiteral("Leistung hinzufügen (F2)"));
    btnLeistungMinus = knopf("btnLeistungMinus", QStringLiteral("−"), QStringLiteral("Leistung löschen (Strg+Entf)"));
    btnLeistungAendern = knopf("btnLeistungAendern", QStringLiteral("✎"), QStringLiteral("Leistung ändern (F5)"));
    for (QToolButton* b : {btnLeistungPlus, btnLeistungMinus, btnLeistungAendern})
        fahrtLeiste->addWidget(b);
    fahrtLeiste->addStretch(1);
    m_nurEditierbar.insert(m_nurEditierbar.end(), {btnLeistungPlus, btnLeistungMinus, btnLeistungAendern});
    dl->addLayout(fahrtLeiste);

    TDbGrid::Columns fahrten = {
        {feld::Datum, QStringLiteral("Datum"), true},
        {feld::WagenNr, QStringLiteral("Taxi")},
        {feld::BruttoSum, QStringLiteral("Preis")},
        {feld::ZuZaArt, QStringLiteral("Z.Art")},
        {feld::ZuZaBetrag, QStringLiteral("Zu-Betrag")},
        {feld::KM, QStringLiteral("km")},
        {feld::VON_STRASSE, QStringLiteral("von"), true},
        {feld::NACH_STRASSE, QStringLiteral("nach"), true},
        {feld::EinzelReNr, QStringLiteral("E-Re-Nr"), true},
        {feld::IKLE, QStringLiteral("LE"), true},
    };
    dbgLeistung = new TDbGrid(QStringLiteral("dbgLeistung"), fahrten);
    dbgLeistung->setToolTip(QStringLiteral("Felder\r\n Datum der Leistung\r\n Preis der Leistung ( Gesamt )\r\n ZA "
                                           "Zuzahlung\r\n  01 Prozentual\r\n  02 Grenzbetrag \r\n ZBetrag\r\n  "
                                           "Zuzahlungsbetrag \r\n LE Leistungserbringer IK \r\n E-Re-Nr "
                                           "Einzelrechnungsnummer "));
    // Column 3 is ZuZaArt in the column list above, so the delegate depends on that order.
    dbgLeistung->setItemDelegateForColumn(3, new TZuZaArtDelegate(dbgLeistung));
    // The hook must be set before SetTable, which zeigeFahrten calls later. It posts the trip
    // through m_rechnung and updates the amounts without rebuilding the grids.
    dbgLeistung->PostHook = [this](Table&) {
        m_rechnung.FahrtPosten(true);
        zeigeBerechnen(true);
        zeigeFelder(); // the invoice's amounts follow the trip at once
    };
    dbgLeistung->ShowError = [this](const QString& text) { warnung(text); };
    // With the filter, Enter in the grid commits the cell through eventFilter.
    dbgLeistung->installEventFilter(this);
    // Each change of the current trip is remembered and the positions grid is loaded for the new
    // trip.
    connect(dbgLeistung, &TDbGrid::CurrentRowChanged, this, [this] {
        m_rechnung.MerkeFahrt();
        zeigePositionen();
    });
    // The trip dialog opens only while its action is enabled, that is in editable mode with
    // LeistungBearbeiten set.
    connect(dbgLeistung, &QAbstractItemView::doubleClicked, this, [this] {
        if (actLeistungAendern->isEnabled())
            actLeistungAendern->trigger();
    });

    TDbGrid::Columns positionen = {
        {feld::Text, QStringLiteral("Leistungsposition")}, {feld::Tarif, QStringLiteral("Tarif-Nr.")},
        {feld::PosNum, QStringLiteral("Pos.Nr")},          {feld::EPreis, QStringLiteral("Einzelpreis")},
        {feld::Menge, QStringLiteral("Menge")},            {feld::USt, QStringLiteral("USt")},
    };
    dbgPosition = new TDbGrid(QStringLiteral("dbgPosition"), positionen);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(dbgLeistung);
    split->addWidget(dbgPosition);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    dl->addWidget(split, 1);
    pcRechnung->addTab(daten, QStringLiteral("Daten"));

    imgRezept = new TRezeptBild;
    pcRechnung->addTab(imgRezept, QStringLiteral("Bild"));
    // zeigeBild returns early unless the picture tab is current, so the picture is built only when
    // that tab is shown.
    connect(pcRechnung, &QTabWidget::currentChanged, this, [this] { zeigeBild(); });
    layout->addWidget(pcRechnung, 1);

    sbStatus = new QStatusBar;
    sbStatus->setObjectName(QStringLiteral("sbStatus"));
    sbStatus->setSizeGripEnabled(false);
    layout->addWidget(sbStatus);

    // The invoice date comes before the invoice number in the tab order; NeueRechnung puts the
    // focus on the date.
    QWidget::setTabOrder(editRechDatum, editSaRechNr);
}

void TformXMLRechnung6::baueAktionen()
{
    pmRechnung = new QMenu(this);
    pmRechnung->setObjectName(QStringLiteral("pmRechnung"));
    // Each action is also added to the dialog, so its window-wide shortcut works while the menu is
    // closed. It is kept in m_aktionen so that SetEditierbar can enable or disable it.
    auto aktion = [this](QMenu* menu, const char* name, const QString& text, const QKeySequence& key,
                         std::function<void()> run) {
        auto* a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        connect(a, &QAction::triggered, this, std::move(run));
        menu->addAction(a);
        addAction(a);
        m_aktionen.push_back(a);
        return a;
    };
    aktion(pmRechnung, "actSpeichern", QStringLiteral("Speichern"), Qt::Key_F10, [this] {
        // The wait cursor covers the commit and the save, and is restored before the form redraws.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        uebernehmeAlle();
        m_rechnung.Speichern();
        QApplication::restoreOverrideCursor();
        zeigeAlles();
    });
    aktion(pmRechnung, "actSpeichernExit", QStringLiteral("Speichern und E&xit"), {}, [this] {
        uebernehmeAlle();
        const bool ok = m_rechnung.SpeichernUndExit();
        zeigeAlles();
        // The dialog is accepted only when the save succeeded; otherwise it stays open with the
        // refreshed data.
        if (ok)
            accept();
    });
    aktion(pmRechnung, "actVerwerfen", QStringLiteral("Änderungen verwerfen"), Qt::Key_F3, [this] {
        m_rechnung.Verwerfen();
        zeigeAlles();
    });
    aktion(pmRechnung, "actNeuLaden", QStringLiteral("Neu laden"), {}, [this] {
        uebernehmeAlle();
        m_rechnung.NeuLaden();
        zeigeAlles();
    });
    aktion(pmRechnung, "actNeuBerechnen", QStringLiteral("Neu berechnen"), QKeySequence(Qt::CTRL | Qt::Key_B),
           [this] { Neuberechnen(); });
    pmRechnung->addSeparator();
    aktion(pmRechnung, "actDruckKurz", QStringLiteral("Drucken (Kurzform)"), QKeySequence(Qt::CTRL | Qt::Key_D),
           [this] { drucken(true); });
    aktion(pmRechnung, "actDruckDetail", QStringLiteral("Drucken (ausführliche Version)"), {},
           [this] { drucken(false); });
    QAction* reparieren = aktion(pmRechnung, "actReparieren", QStringLiteral("Rechnung reparieren"), {}, [this] {
        uebernehmeAlle();
        m_rechnung.Reparieren();
        zeigeAlles();
    });
    // The action is hidden but still enabled and disabled with the others, so its shortcut-less
    // entry is just not offered.
    reparieren->setVisible(false);

    QMenu* faelle = pmRechnung->addMenu(QStringLiteral("Verordnung"));
    faelle->setObjectName(QStringLiteral("mnuVerordnung"));
    aktion(faelle, "actFallHinzufuegen", QStringLiteral("Hinzufügen"), QKeySequence(Qt::CTRL | Qt::Key_F2),
           [this] { fallEinfuegen(); });
    aktion(faelle, "actFallLoeschen", QStringLiteral("Löschen"), {}, [this] {
        Table* c = m_rechnung.xAbrFall();
        // A case is deleted from the menu only in Browse state, so unposted edits are not deleted
        // with it.
        if (c && c->state() == Table::State::Browse)
            fallLoeschen();
    });
    aktion(faelle, "actFallNaechste", QStringLiteral("Nächste (vorwärts Blättern)"), {}, [this] { fallBewegen(true); });
    aktion(faelle, "actFallVorige", QStringLiteral("Vorige (rückwärts Blättern)"), {}, [this] { fallBewegen(false); });
    aktion(faelle, "actFallUebernehmen", QStringLiteral("Änderungen übernehmen"), {}, [this] {
        uebernehmeAlle();
        fallPosten();
        zeigeAlles();
    });
    aktion(faelle, "actFallVerwerfen", QStringLiteral("Änderungen verwerfen"), {}, [this] {
        // Cancels the current case's pending edits without going through m_rechnung.
        if (Table* c = m_rechnung.xAbrFall())
            c->cancel();
        zeigeAlles();
    });
    aktion(faelle, "actAlsVorlage", QStringLiteral("als Vorlage speichern"), {}, [this] { alsVorlageSpeichern(); });
    aktion(faelle, "actAusVorlage", QStringLiteral("aus Vorlage auswählen"), Qt::Key_F9, [this] { ausVorlage(false); });

    QMenu* fahrten = pmRechnung->addMenu(QStringLiteral("Leistung"));
    fahrten->setObjectName(QStringLiteral("mnuLeistung"));
    actLeistungHinzufuegen = aktion(fahrten, "actLeistungHinzufuegen", QStringLiteral("Hinzufügen"), Qt::Key_F2,
                                    [this] { fahrtDialog(true); });
    actLeistungAendern = aktion(fahrten, "actLeistungAendern", QStringLiteral("Ändern"), Qt::Key_F5,
                                [this] { fahrtDialog(false); });
    aktion(fahrten, "actLeistungLoeschen", QStringLiteral("Löschen"), QKeySequence(Qt::CTRL | Qt::Key_Delete),
           [this] { fahrtLoeschen(); });
    actMehrpersonentransport = aktion(fahrten, "actMehrpersonentransport", QStringLiteral("Mehrpersonentransport"), {},
                                      [this] { mehrpersonentransport(); });

    connect(btnLeistungPlus, &QToolButton::clicked, actLeistungHinzufuegen, &QAction::trigger);
    connect(btnLeistungAendern, &QToolButton::clicked, actLeistungAendern, &QAction::trigger);
    // The minus button calls fahrtLoeschen directly, which checks the mode itself.
    connect(btnLeistungMinus, &QToolButton::clicked, this, [this] { fahrtLoeschen(); });

    setContextMenuPolicy(Qt::CustomContextMenu);
    // The context menu opens only in editable mode.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (m_rechnung.Editierbar())
            pmRechnung->popup(mapToGlobal(at));
    });
}

// ---------------------------------------------------------------- loading and modes

void TformXMLRechnung6::LoadRechnung(const QString& path)
{
    memoFallInfo->setToolTip(QStringLiteral("Bemerkungen / Info"));
    // A new load clears any earlier request to delete the invoice on close.
    m_deleteOnClose = false;
    if (!path.isEmpty() && Log)
        Log(QStringLiteral("Rechnung_file-Set"));
    m_rechnung.LoadRechnung(path);
    if (path.isEmpty())
        sbStatus->clearMessage();
    else
        sbStatus->showMessage(path);
    // Every load ends in read-only mode.
    SetEditierbar(false);
}

bool TformXMLRechnung6::Editierbar() const
{
    return m_rechnung.Editierbar();
}

void TformXMLRechnung6::SetEditierbar(bool value)
{
    m_rechnung.SetEditierbar(value);
    for (QWidget* w : m_nurEditierbar)
        w->setVisible(value);
    for (QWidget* w : m_nurLesend)
        w->setVisible(!value);
    cbIKKT->setVisible(value);
    editIKKTAnzeige->setVisible(!value);
    cbKTName->lineEdit()->setReadOnly(!value);
    for (const Bindung& b : m_bindungen) {
        auto* e = qobject_cast<QLineEdit*>(b.widget);
        // A bound field whose field name contains "Betrag" keeps its read-only state in both
        // modes.
        const bool summe = b.feld.contains(QLatin1String("Betrag"));
        if (e && !summe)
            e->setReadOnly(!value);
    }
    memoFallInfo->setReadOnly(!value);
    // The radio buttons have no read-only state, so they are disabled instead.
    for (QAbstractButton* b : rgZuzaKennz->buttons())
        b->setEnabled(value);
    dbgLeistung->SetEditable(value);
    // A double click opens the trip; typing edits the cell.
    dbgLeistung->setEditTriggers(value ? QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                                             | QAbstractItemView::SelectedClicked
                                       : QAbstractItemView::NoEditTriggers);
    dbgPosition->SetEditable(false);
    for (QAction* a : m_aktionen)
        a->setEnabled(value && !a->property("ohneFunktion").toBool());
    // The trip dialog actions depend on LeistungBearbeiten at this moment; assigning the callback
    // later takes effect only at the next SetEditierbar.
    const bool dialog = static_cast<bool>(LeistungBearbeiten);
    actLeistungHinzufuegen->setEnabled(value && dialog);
    actLeistungAendern->setEnabled(value && dialog);
    actMehrpersonentransport->setEnabled(value && static_cast<bool>(LeistungVorbereitet));
    btnLeistungPlus->setEnabled(actLeistungHinzufuegen->isEnabled());
    btnLeistungAendern->setEnabled(actLeistungAendern->isEnabled());
    // Read-only shows the picture of the form beside the data.
    pcRechnung->setTabVisible(1, !value);
    // In editable mode only the data tab remains, so the tab bar is hidden and the data tab made
    // current.
    pcRechnung->tabBar()->setVisible(!value);
    if (value)
        pcRechnung->setCurrentIndex(0);
    if (value) {
        // The address and insured tables are opened for editing. A failure is only reported, and
        // the mode still changes.
        try {
            m_dm.OpenAdressen();
            m_dm.OpenVersicherte();
        } catch (const Error& e) {
            warnung(e.message());
        }
    }
    zeigeAlles();
    // Switching modes hides the recalculation button.
    zeigeBerechnen(false);
}

void TformXMLRechnung6::NeueRechnung(const QString& saRechNr, const QString& ikle, const QString& name1,
                                     const QString& name2, const QString& name3)
{
    TRechnungBearbeitung::TNeueRechnung w;
    w.SaRechNr = saRechNr;
    w.IKLE = ikle;
    w.Name1 = name1;
    w.Name2 = name2;
    w.Name3 = name3;
    // The last cost bearer IK chosen in setzeIKKT is taken from the settings; without ReadIniValue
    // it is empty.
    w.IKKT = ReadIniValue ? ReadIniValue(QStringLiteral("Letzte_KT_IK")) : QString();
    w.Datum = dates::fromDate(QDate::currentDate());
    m_rechnung.NeueRechnung(w);
    setWindowTitle(QStringLiteral("Rechnung: ") + saRechNr);
    zeigeAlles();
    fokusAuf(feld::RechDatum);
}

// ---------------------------------------------------------------- showing

Table* TformXMLRechnung6::tabelleVon(int ebene) const
{
    // Level 0 is the invoice table, and any other level is the case table.
    return ebene == 0 ? m_rechnung.xRechnung() : m_rechnung.xAbrFall();
}

void TformXMLRechnung6::zeigeAlles()
{
    zeigeFelder();
    zeigeFahrten();
    zeigeBetraege();
    zeigeBild();
    faerben();
}

void TformXMLRechnung6::zeigeFelder()
{
    // m_zeige makes the signals raised by the setters below (textChanged, currentTextChanged)
    // leave the tables alone.
    m_zeige = true;
    for (const Bindung& b : m_bindungen) {
        auto* e = qobject_cast<QLineEdit*>(b.widget);
        Table* t = tabelleVon(b.ebene);
        QString text;
        // Without a table or a current record the field is emptied.
        if (t && t->current().isValid())
            text = t->displayText(t->current(), t->fieldIndex(b.feld));
        // A field is set only when its text differs, so an unchanged field keeps its cursor and
        // the surname hint is reset only when another surname appears.
        if (e && e->text() != text) {
            e->setText(text);
            if (e == editNachname) {
                // Another surname shown: the hint is that of the input.
                m_nachnameInVorlagen = false;
                editNachname->setToolTip(TVorlagen::NachnameHinweis(false));
            }
        }
    }
    Table* r = m_rechnung.xRechnung();
    const QString ikkt = r && r->current().isValid() ? r->text(feld::IKKT) : QString();
    editIKKTAnzeige->setText(ikkt);
    cbIKKT->setCurrentText(ikkt);
    QString name = QStringLiteral("???");
    if (m_kt && !ikkt.isEmpty())
        name = KTName(*m_kt, ikkt);
    lblKTName->setText(name);
    // While a typed name has not yet been resolved, the name box is left as the user typed it.
    if (!m_ktNameGeaendert) {
        // For an IK of 101234567 the item whose text contains {101234567} is selected; -1 means no
        // item matches.
        const int i = cbKTName->findText(QStringLiteral("{") + ikkt + QLatin1Char('}'), Qt::MatchContains);
        cbKTName->setCurrentIndex(i);
        if (i < 0)
            cbKTName->setEditText(ikkt.isEmpty() ? QString() : name);
    }
    Table* c = m_rechnung.xAbrFall();
    const bool fall = c && c->current().isValid();
    const QString kennz = fall ? c->text(feld::ZuzaKennz) : QString();
    // An exclusive group does not let its checked button be unchecked, so exclusivity is switched
    // off while all buttons are cleared.
    rgZuzaKennz->setExclusive(false);
    for (QAbstractButton* b : rgZuzaKennz->buttons())
        b->setChecked(false);
    rgZuzaKennz->setExclusive(true);
    // Only a single character from 0 to 3 checks a button, so "2" checks button 2 and an empty or
    // other mark leaves none checked.
    if (kennz.size() == 1 && kennz[0] >= QLatin1Char('0') && kennz[0] <= QLatin1Char('3'))
        rgZuzaKennz->button(kennz[0].unicode() - '0')->setChecked(true);
    const QString info = fall ? c->text(feld::FallInfo) : QString();
    // The memo is set only on a change, so the cursor of unchanged text is kept.
    if (memoFallInfo->toPlainText() != info)
        memoFallInfo->setPlainText(info);
    const QString vorlageInfo = m_rechnung.VorlageInfo();
    memoFallInfo->setToolTip(vorlageInfo.isEmpty() ? QStringLiteral("Bemerkungen / Info") : vorlageInfo);
    lblIKPatName->setText(fall && m_kt ? KTName(*m_kt, c->text(feld::IKPat)) : QString());
    m_zeige = false;
}

void TformXMLRechnung6::zeigeFahrten()
{
    Table* trips = m_rechnung.xLeistung();
    // SetTable is called only when m_rechnung hands out a different trip table; otherwise the
    // existing model is refreshed.
    if (dbgLeistung->DataTable() != trips)
        dbgLeistung->SetTable(trips);
    else
        dbgLeistung->Refresh();
    dbgLeistung->resizeColumnsToContents();
    zeigePositionen();
}

void TformXMLRechnung6::zeigePositionen()
{
    Table* positions = m_rechnung.xPosition();
    // The positions grid follows the same rule as the trip grid.
    if (dbgPosition->DataTable() != positions)
        dbgPosition->SetTable(positions);
    else
        dbgPosition->Refresh();
    dbgPosition->resizeColumnsToContents();
}

void TformXMLRechnung6::zeigeBetraege()
{
    lblAnzahl->setText(m_rechnung.Geladen() ? m_rechnung.AnzahlText() : QString());
}

void TformXMLRechnung6::zeigeBild()
{
    if (pcRechnung->currentWidget() != imgRezept)
        return;
    TRezeptBild::Felder f;
    Table* c = m_rechnung.xAbrFall();
    // Without a current case the picture gets an empty set of fields.
    if (c && c->current().isValid()) {
        auto text = [&](const QString& name) { return c->displayText(c->current(), c->fieldIndex(name)); };
        f.Kasse = m_kt ? KTName(*m_kt, c->text(feld::IKPat)) : QString();
        f.Name = c->text(feld::Nachname) + QStringLiteral(", ") + c->text(feld::Vorname);
        // simplified() removes the gaps left by empty parts: an empty street with "10115" and
        // "Berlin" gives "10115 Berlin".
        f.Anschrift = (c->text(feld::Strasse) + QLatin1Char(' ') + c->text(feld::Plz) + QLatin1Char(' ')
                       + c->text(feld::Ort)).simplified();
        f.Geb = text(feld::Geb);
        f.IKPat = c->text(feld::IKPat);
        f.VersNum = c->text(feld::VersNum);
        f.Status = c->text(feld::Status);
        f.BSN = c->text(feld::BSN);
        f.ArztN = c->text(feld::ArztN);
        f.VODatum = text(feld::VODatum);
        f.VONum = c->text(feld::VONum);
        f.ZuzaKennz = c->text(feld::ZuzaKennz);
        f.Genehmigung = QStringList({c->text(feld::GenZeich), text(feld::GenDatum), c->text(feld::GenArt)})
                            .join(QLatin1Char(' '))
                            .simplified();
        f.FallInfo = c->text(feld::FallInfo);
    }
    imgRezept->SetFelder(f);
}

void TformXMLRechnung6::faerben()
{
    Table* r = m_rechnung.xRechnung();
    const bool bearbeitung = r && r->state() != Table::State::Browse;
    // Read-only mode paints yellow, an invoice in edit state paints the normal base colour, and an
    // invoice still in Browse state paints the button colour.
    const QColor farbe = !m_rechnung.Editierbar() ? kGelb
        : bearbeitung                            ? palette().color(QPalette::Base)
                                                 : palette().color(QPalette::Button);
    auto male = [&](QWidget* w, const QColor& c) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, c);
        w->setPalette(p);
    };
    for (const Bindung& b : m_bindungen) {
        auto* e = qobject_cast<QLineEdit*>(b.widget);
        // A field that is read-only is yellow in every mode.
        male(b.widget, e && e->isReadOnly() ? kGelb : farbe);
    }
    male(memoFallInfo, memoFallInfo->isReadOnly() ? kGelb : farbe);
    // Green marks a surname that matches a template, and overrides the mode colour.
    if (m_nachnameInVorlagen && !editNachname->isReadOnly())
        male(editNachname, kMoneyGreen);
    male(editIKKTAnzeige, kGelb);
    male(cbKTName, cbKTName->lineEdit()->isReadOnly() ? kGelb : farbe);
}

void TformXMLRechnung6::zeigeBerechnen(bool sichtbar)
{
    btnBerechnen->setVisible(sichtbar);
}

void TformXMLRechnung6::fuelleKostentraeger()
{
    // The lists are filled once, on the first show; a filled IK combo means the work is done.
    if (!m_kt || cbIKKT->count() > 0)
        return;
    const TKostentraegerListen l = KostentraegerListen(m_kt->Kostentraeger());
    // addItems makes the first item current and emits currentTextChanged, which m_zeige keeps from
    // changing the invoice.
    m_zeige = true;
    cbIKKT->addItems(l.IKs);
    cbKTName->addItems(l.Namen);
    m_zeige = false;
}

// ---------------------------------------------------------------- editing

void TformXMLRechnung6::beginneBearbeitung(int ebene)
{
    if (m_zeige || !m_rechnung.Editierbar())
        return;
    Table* t = tabelleVon(ebene);
    if (!t)
        return;
    // With no current case (recNo -1) there is nothing to edit, so the case table stays in Browse.
    if (ebene == 1 && t->state() == Table::State::Browse && t->recNo() < 0)
        return; // no case to edit
    // Only Browse state is switched to edit; a table already in edit or insert state stays as it
    // is.
    if (t->state() == Table::State::Browse)
        t->edit();
    faerben();
}

bool TformXMLRechnung6::uebernehme(const Bindung& b)
{
    auto* e = qobject_cast<QLineEdit*>(b.widget);
    // True means nothing to refuse: the display itself, a read-only field or read-only mode write
    // nothing.
    if (m_zeige || !e || e->isReadOnly() || !m_rechnung.Editierbar())
        return true;
    Table* t = tabelleVon(b.ebene);
    if (!t || !t->current().isValid())
        return true;
    const int idx = t->fieldIndex(b.feld);
    // The field's text is compared with the table's display text, so leaving an unchanged field
    // does not put the table into edit state.
    const QString alt = t->displayText(t->current(), idx);
    QString neu = e->text();
    if (b.feld == feld::GenArt)
        neu = neu.trimmed();
    if (neu == alt)
        return true;
    try {
        // An invalid approval type throws Error, as may setFieldText; either way the old text is
        // put back and false keeps the Enter chain from moving on.
        if (b.feld == feld::GenArt)
            TRechnungBearbeitung::PruefeGenArt(neu);
        if (t->state() == Table::State::Browse)
            t->edit();
        t->setFieldText(idx, neu);
    } catch (const Error& err) {
        // The old value stays.
        warnung(err.message());
        m_zeige = true;
        e->setText(alt);
        m_zeige = false;
        return false;
    }
    // The field is shown again from the table, which may format the stored value differently from
    // what was typed.
    zeigeFelder();
    faerben();
    return true;
}

bool TformXMLRechnung6::uebernehmeAlle()
{
    bool ok = true;
    // Only the focused field needs committing, since every other field was committed when it lost
    // focus.
    if (QWidget* f = focusWidget()) {
        for (const Bindung& b : m_bindungen) {
            if (b.widget == f)
                ok = uebernehme(b);
        }
        if (f == cbKTName->lineEdit() || f == cbKTName)
            ktNameVerlassen();
    }
    // The trip grid's open editor is posted too, but the result reflects only the focused field.
    dbgLeistung->Post();
    return ok;
}

void TformXMLRechnung6::fokusAuf(const QString& field)
{
    if (field == feld::IKKT) {
        (cbIKKT->isVisible() ? static_cast<QWidget*>(cbIKKT) : cbKTName)->setFocus();
        return;
    }
    // A visible field for the name is preferred; any field bound to it comes second.
    for (const Bindung& b : m_bindungen) {
        if (b.feld == field && b.widget->isVisible()) {
            b.widget->setFocus();
            return;
        }
    }
    for (const Bindung& b : m_bindungen) {
        if (b.feld == field) {
            b.widget->setFocus();
            return;
        }
    }
}

void TformXMLRechnung6::setzeIKKT(const QString& ik)
{
    Table* r = m_rechnung.xRechnung();
    // Setting the IK the invoice already has changes nothing, so the invoice does not enter edit
    // state.
    if (!r || !r->current().isValid() || r->text(feld::IKKT) == ik)
        return;
    if (r->state() == Table::State::Browse)
        r->edit();
    r->setValue(feld::IKKT, ik);
    // The IK is remembered as the default for the next new invoice.
    if (WriteIniValue)
        WriteIniValue(QStringLiteral("Letzte_KT_IK"), ik);
    zeigeFelder();
    faerben();
}

void TformXMLRechnung6::ktNameVerlassen()
{
    if (!m_ktNameGeaendert)
        return;
    // The flag is cleared first, so zeigeFelder below may again rewrite the name box from the IK.
    m_ktNameGeaendert = false;
    const QString ik = IkAusKtName(cbKTName->currentText());
    // A name without an IK leaves the invoice unchanged, and zeigeFelder then shows the current
    // IK's name again.
    if (!ik.isEmpty())
        setzeIKKT(ik);
    zeigeFelder();
}

bool TformXMLRechnung6::fallPosten()
{
    // A case that cannot be posted is redisplayed, and the focus goes to the field the result
    // names.
    const TPostErgebnis e = m_rechnung.FallPosten();
    if (!e.Ok) {
        zeigeFelder();
        faerben();
        fokusAuf(e.FokusFeld);
        return false;
    }
    zeigeBerechnen(true);
    return true;
}

void TformXMLRechnung6::fallBewegen(bool vor)
{
    uebernehmeAlle();
    if (!fallPosten())
        return;
    if (Table* c = m_rechnung.xAbrFall()) {
        // The case's id is taken before the move, so a move onto another case, or onto none, can
        // be told apart from one that stayed put.
        const qint64 vorher = c->current().isValid() ? c->asInt(feld::AbrFallID) : 0;
        vor ? c->next() : c->prior();
        if (!c->current().isValid() || c->asInt(feld::AbrFallID) != vorher)
            m_rechnung.VorlageVergessen();
    }
    m_rechnung.MerkeFahrt();
    zeigeAlles();
}

void TformXMLRechnung6::fallEinfuegen()
{
    if (!m_rechnung.Editierbar())
        return;
    uebernehmeAlle();
    if (!fallPosten())
        return;
    m_rechnung.FallEinfuegen();
    memoFallInfo->setToolTip(QStringLiteral("Bemerkungen / Info"));
    zeigeAlles();
    fokusAuf(feld::VONum);
}

void TformXMLRechnung6::fallLoeschen()
{
    if (!m_rechnung.Editierbar())
        return;
    m_rechnung.FallLoeschen();
    zeigeBerechnen(true);
    zeigeAlles();
}

void TformXMLRechnung6::fahrtLoeschen()
{
    Table* trips = m_rechnung.xLeistung();
    if (!m_rechnung.Editierbar() || !trips || trips->isEmpty())
        return;
    // An open trip cell editor is dropped before its row is deleted.
    dbgLeistung->Cancel();
    m_rechnung.FahrtLoeschen();
    zeigeBerechnen(true);
    zeigeAlles();
    dbgLeistung->setFocus();
}

void TformXMLRechnung6::fahrtDialog(bool neu)
{
    if (!m_rechnung.Editierbar() || !LeistungBearbeiten)
        return;
    uebernehmeAlle();
    if (!fallPosten())
        return;
    Table* trips = m_rechnung.xLeistung();
    if (!trips || (!neu && trips->isEmpty()))
        return;
    // The case's id is read before the dialog, because NeuLaden reloads the tables and GeheZu must
    // return to that case.
    const qint64 fall = m_rechnung.xAbrFall()->asInt(feld::AbrFallID);
    // true from the callback means the trip was saved and the tables are reloaded; otherwise the
    // trip table's pending edits are cancelled.
    if (LeistungBearbeiten(neu)) {
        m_rechnung.NeuLaden();
        m_rechnung.GeheZu(fall, 0, 0);
    } else if (Table* t = m_rechnung.xLeistung()) {
        t->cancel();
    }
    zeigeAlles();
    dbgLeistung->setFocus();
}

void TformXMLRechnung6::alsVorlageSpeichern()
{
    if (!m_rechnung.Editierbar())
        return;
    uebernehmeAlle();
    try {
        m_vorlagen.AlsVorlageSpeichern();
    } catch (const Error& e) {
        warnung(e.message());
    }
    zeigeAlles();
}

void TformXMLRechnung6::ausVorlage(bool zumNachnamen)
{
    if (!m_rechnung.Editierbar())
        return;
    uebernehmeAlle();
    Table* c = m_rechnung.xAbrFall();
    const QString nachname = c && c->current().isValid() ? c->text(feld::Nachname) : QString();
    try {
        m_dm.OpenVersicherte();
        bool ok = false;
        {
            // The chooser lives in its own scope, so it is closed and destroyed before the
            // template is taken over.
            TfrmVersicherte w(m_dm, true, this);
            // The chooser starts filtered on the current case's surname, or unfiltered when there
            // is no case.
            w.SetFilter(nachname);
            // OnWindow sees the chooser before it runs modally.
            if (OnWindow)
                OnWindow(w);
            ok = w.exec() == QDialog::Accepted;
        }
        if (ok)
            m_vorlagen.VorlageUebernehmen();
    } catch (const Error& e) {
        warnung(e.message());
    }
    zeigeAlles();
    fokusAuf(zumNachnamen ? feld::Nachname : feld::VONum);
}

void TformXMLRechnung6::nachnameHinweis()
{
    // The hint and the green colour show whether the typed surname matches a template.
    m_nachnameInVorlagen = m_vorlagen.NachnameInVorlagen(editNachname->text());
    editNachname->setToolTip(TVorlagen::NachnameHinweis(m_nachnameInVorlagen));
    faerben();
}

void TformXMLRechnung6::mehrpersonentransport()
{
    if (!m_rechnung.Editierbar() || !LeistungVorbereitet)
        return;
    uebernehmeAlle();
    try {
        const TVorlagen::TMehrpersonen m = m_vorlagen.Mehrpersonentransport();
        // The trip dialog opens only when the helper reports the transport as prepared; any other
        // result ends with the redisplay below.
        if (m.ergebnis == TVorlagen::TMehrpersonen::Ergebnis::Vorbereitet) {
            zeigeAlles();
            // A true result from the callback reloads the tables and goes back to the helper's
            // case, the same pattern as in fahrtDialog.
            if (LeistungVorbereitet(m.Vorgabe)) {
                m_rechnung.NeuLaden();
                m_rechnung.GeheZu(m.AbrFallID, 0, 0);
            } else if (Table* t = m_rechnung.xLeistung()) {
                t->cancel();
            }
        }
    } catch (const Error& e) {
        warnung(e.message());
    }
    zeigeAlles();
    dbgLeistung->setFocus();
}

void TformXMLRechnung6::drucken(bool kurzform)
{
    uebernehmeAlle();
    const bool ok = m_rechnung.DruckVorbereiten(kurzform);
    zeigeAlles();
    // The file and the short-form flag are handed on only when preparation succeeded.
    if (ok)
        Q_EMIT DruckAngefordert(m_rechnung.Datei(), kurzform);
}

void TformXMLRechnung6::Neuberechnen()
{
    uebernehmeAlle();
    // In editable mode the current case must post first; in read-only mode the totals are
    // recalculated directly.
    if (m_rechnung.Editierbar() && !fallPosten())
        return;
    m_rechnung.Neuberechnen();
    zeigeAlles();
    zeigeBerechnen(false);
}

bool TformXMLRechnung6::SaveRechnung()
{
    uebernehmeAlle();
    const bool ok = m_rechnung.SaveRechnung();
    zeigeAlles();
    return ok;
}

// ---------------------------------------------------------------- keys and life

bool TformXMLRechnung6::eventFilter(QObject* watched, QEvent* event)
{
    const bool editierbar = m_rechnung.Editierbar();
    // Focusing the prescription number while the case table is empty adds a case, so there is a
    // record to type into.
    if (event->type() == QEvent::FocusIn && editierbar && watched->objectName() == QLatin1String("editVONum")) {
        Table* c = m_rechnung.xAbrFall();
        if (c && c->state() == Table::State::Browse && c->isEmpty()) {
            m_rechnung.FallEinfuegen();
            zeigeAlles();
        }
    }
    if (event->type() == QEvent::FocusOut && (watched == cbKTName || watched == cbKTName->lineEdit()))
        ktNameVerlassen();
    if (watched == editNachname && editierbar) {
        if (event->type() == QEvent::KeyRelease)
            nachnameHinweis();
        // Down in the surname field opens the template chooser and returns the focus to the
        // surname; the key is consumed.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) {
            ausVorlage(true);
            return true;
        }
    }
    // Past this point only key presses in editable mode are handled.
    if (event->type() != QEvent::KeyPress || !editierbar)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return QDialog::eventFilter(watched, event);
    if (watched == dbgLeistung) {
        // Enter in the trip grid commits the cell, and the key is still passed on, since false is
        // returned.
        dbgLeistung->Post();
        return false;
    }
    // Enter moves on in the order of the form.
    static const QStringList kette[] = {
        {"editRechDatum", "editName1", "editName2", "editName3", "editName4", "editIKLE", "cbIKKT", "cbKTName",
         "editVONum"},
        {"editVONum", "editVODatum", "editArztN", "editBSN", "editGenDatum", "editGenZeich", "editGenArt",
         "rbZuzaKennz3"},
        {"editNachname", "editVorname", "editStrasse", "editPlz", "editOrt", "editGeb", "editVersNum", "editStatus",
         "btnLeistungPlus"},
    };
    QString name = watched->objectName();
    // The combo's line edit is the widget that gets the keys, so it is handled under the combo's
    // name.
    if (watched == cbKTName->lineEdit())
        name = QStringLiteral("cbKTName");
    for (const QStringList& k : kette) {
        const qsizetype at = k.indexOf(name);
        // A widget not in a chain, or in its last place, is skipped. editVONum is last in the
        // first chain and first in the second, so Enter there moves on to editVODatum.
        if (at < 0 || at + 1 >= k.size())
            continue;
        for (const Bindung& b : m_bindungen) {
            if (b.widget == watched && !uebernehme(b))
                return true;
        }
        if (name == QLatin1String("cbKTName")) {
            ktNameVerlassen();
            Table* c = m_rechnung.xAbrFall();
            // After the cost bearer, a new case is started when there is none or the current one
            // has no provider IK, instead of moving the focus on.
            if (c && c->state() == Table::State::Browse && (c->isEmpty() || c->text(feld::IKLE).isEmpty())) {
                fallEinfuegen();
                return true;
            }
        }
        // The next widget is looked up by object name, and the key is consumed even when none is
        // found.
        if (auto* next = findChild<QWidget*>(k[at + 1]))
            next->setFocus();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TformXMLRechnung6::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // fuelleKostentraeger runs only after QDialog::showEvent, and fills the lists on the first
    // show only.
    fuelleKostentraeger();
    Table* c = m_rechnung.xAbrFall();
    // Totals are recalculated on show when cases exist and the invoice is not being edited.
    if (c && !c->isEmpty() && !m_rechnung.InBearbeitung()) {
        m_rechnung.Neuberechnen();
        zeigeBerechnen(false);
    }
    zeigeAlles();
}

void TformXMLRechnung6::done(int result)
{
    // Schliessen comes first in the expression, so it runs even when a delete was already
    // requested.
    m_deleteOnClose = m_rechnung.Schliessen() || m_deleteOnClose;
    // The grids drop their models before the dialog closes, and zeigeAlles then shows the state
    // after Schliessen.
    dbgLeistung->SetTable(nullptr);
    dbgPosition->SetTable(nullptr);
    zeigeAlles();
    QDialog::done(result);
}

} // namespace norvex
