/*
 * Implements the trip entry dialog attached to the invoice editor. It holds a date panel
 * collecting one or more service dates, pickup and destination address blocks with saved-address
 * lists, times, distance, tariff, an editable positions grid, co-payment and totals. The widgets
 * only mirror a TLeistungEingabe: uebernehmeEingaben copies edits into it, and it computes
 * positions and amounts. The zeige methods write its state back while m_zeige is set, so the
 * resulting change signals do not copy values back. Anbinden installs one dialog as the editor's
 * two trip callbacks, and every close writes saved addresses.
 */
#include "entry/ui/FrmLeistung.h"

#include "core/Error.h"
#include "core/Table.h"
#include "entry/RechnungBearbeitung.h"
#include "entry/Verwaltung.h"
#include "entry/ui/DbGrid.h"
#include "entry/ui/FormXMLRechnung6.h"
#include "entry/ui/FrmInput.h"
#include "sgb/InvoiceDocument.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace norvex {

namespace feld = invoice::feld;

namespace {

// The scratch grid's columns: text, tariff, position number (read-only),
// unit price, quantity, VAT.
enum Spalte { SpText = 0, SpTarif, SpPosNum, SpEPreis, SpMenge, SpUSt };

// The discount position is drawn in red, the kilometre positions on a
// light blue ground, positions not billed (quantity 0) in grey.
class TPositionDelegate : public QStyledItemDelegate {
public:
    // The grid is both parent and data source; the delegate reads rows through its DataTable, not
    // through the model's data.
    TPositionDelegate(TDbGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // With no bound table, or for a row past its end, only the default style applies, so a
        // model briefly larger than the table cannot read out of range.
        const Table* t = m_grid->DataTable();
        if (!t || index.row() >= t->rowCount())
            return;
        const RecordRef row = t->viewRow(index.row());
        const TPositionsTarif info = TLeistungEingabe::Info(row);
        // The order matters. A discount row is red whatever its quantity, and it gets a light
        // highlighted text colour as well. Grey applies only to other rows whose quantity is
        // exactly 0.
        if (info.PctAbschlag != 0) {
            option->palette.setColor(QPalette::Text, QColor(200, 0, 0));
            option->palette.setColor(QPalette::HighlightedText, QColor(255, 200, 200));
        } else if (row.asFloat(rowef::Menge) == 0) {
            option->palette.setColor(QPalette::Text, QColor(128, 128, 128));
        }
        // The blue ground is skipped for selected rows so the selection colour stays visible.
        if (info.Art == QLatin1Char('K') && !(option->state & QStyle::State_Selected))
            option->backgroundBrush = QColor(225, 238, 255);
        if (index.column() == SpEPreis || index.column() == SpMenge || index.column() == SpUSt)
            option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    }

private:
    TDbGrid* m_grid;
};

QString zeitText(const QVariant& v)
{
    // A null variant shows as empty text, so an unset time displays blank.
    return v.isNull() ? QString() : v.toString();
}

QVariant zeitWert(const QString& text)
{
    // This is the counterpart of zeitText: " 0900 " is stored as "0900", and a blank or
    // whitespace-only entry is stored as a null variant.
    const QString t = text.trimmed();
    return t.isEmpty() ? QVariant() : QVariant(t);
}

QPushButton* knopf(const char* name, const QString& text)
{
    auto* b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    // No button is auto-default, so no button grabs Enter; the event filter decides where Enter
    // goes.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfrmLeistung::TfrmLeistung(TformXMLRechnung6& editor, TdmVerwaltung& dm)
    : QDialog(&editor)
    , m_editor(editor)
    , m_dm(dm)
    , m_eingabe(dm)
{
    setObjectName(QStringLiteral("frmLeistung"));
    setWindowTitle(QStringLiteral("Leistung(en) eingeben"));
    // The warning and the remark question are replaceable members. By default the question shows a
    // TfrmInput titled "Adresse speichern", whose one-line input becomes the remark; cancelling
    // returns false.
    ShowWarning = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
    FrageBemerkung = [this](const QStringList& zeilen, QString& bem) {
        TfrmInput input(this);
        input.setWindowTitle(QStringLiteral("Adresse speichern"));
        input.HideMultiLine();
        input.SetInfo(zeilen);
        input.lblEingabe2->setText(QStringLiteral("Bemerkung/Info:"));
        if (input.exec() != QDialog::Accepted)
            return false;
        bem = input.editEingabe->text();
        return true;
    };
    baueOberflaeche();
    baueAktionen();
    // A failing tariff or address load is shown as a warning, and the dialog is still built with
    // whatever did load. Ausfuehren loads both again before each showing.
    try {
        m_dm.OpenTarife();
        cbTarif->addItems(m_eingabe.TarifNamen());
        LoadAdressen();
    } catch (const Error& e) {
        warnung(e.message());
    }
    // ResetEingabe uses cbTarif and the other widgets, so it runs only after the layout is built.
    ResetEingabe();
    resize(1000, 720);
}

TfrmLeistung::~TfrmLeistung()
{
    // Event filters and connections to this dialog are removed from every child and from qApp
    // first. This stops the focusChanged handler and the filters from calling into a dialog that
    // is being destroyed.
    for (QObject* o : findChildren<QObject*>()) {
        o->removeEventFilter(this);
        disconnect(o, nullptr, this, nullptr);
    }
    disconnect(qApp, nullptr, this, nullptr);
}

TfrmLeistung* TfrmLeistung::Anbinden(TformXMLRechnung6& editor, TdmVerwaltung& dm)
{
    // Log is optional, so each call is guarded.
    if (editor.Log)
        editor.Log(QStringLiteral("FRM_LEISTUNG-Create"));
    // The dialog is created with the editor as its Qt parent, so it lives as long as the editor;
    // the callbacks capture the pointer.
    auto* dialog = new TfrmLeistung(editor, dm);
    if (editor.Log)
        editor.Log(QStringLiteral("FRM_LEISTUNG-Created"));
    // A new trip starts from a reset input, while a change loads the editor's current trip. Both
    // return Ausfuehren's result, which is true for Speichern or Hin-& Zurück.
    editor.LeistungBearbeiten = [dialog](bool neu) {
        if (neu) {
            dialog->ResetEingabe();
            dialog->NeueLeistung();
        } else {
            dialog->AendereLeistung();
        }
        return dialog->Ausfuehren();
    };
    // For a shared ride, a new trip is prepared and then overlaid with the preset taken from
    // another case's trips.
    editor.LeistungVorbereitet = [dialog](const TLeistungVorgabe& vorgabe) {
        dialog->ResetEingabe();
        dialog->NeueLeistung();
        dialog->Vorgabe(vorgabe);
        return dialog->Ausfuehren();
    };
    // Re-applying the current editable state lets the editor enable its trip commands, which its
    // declaration keeps disabled while LeistungBearbeiten is unset.
    editor.SetEditierbar(editor.Editierbar());
    return dialog;
}

void TfrmLeistung::warnung(const QString& text)
{
    // Without ShowWarning the message is dropped.
    if (ShowWarning)
        ShowWarning(text);
}

// ---------------------------------------------------------------- layout

QWidget* TfrmLeistung::baueAdresse(AdressBlock& b, const QString& titel, const char* name, const QString& was)
{
    // Builds one address block into b. The name, "Von" or "Nach", forms the object names; its
    // first letter chooses the save button's name and whether the title becomes lblAbholort.
    auto* box = new QGroupBox;
    auto* g = new QGridLayout(box);
    g->setContentsMargins(6, 6, 6, 6);
    auto* titelLabel = new QLabel(titel);
    QFont bold = titelLabel->font();
    bold.setBold(true);
    titelLabel->setFont(bold);
    const QString n = QLatin1String(name);
    b.land = new QLineEdit;
    b.land->setObjectName(QStringLiteral("edit%1Land").arg(n));
    // The limits of 3, 7 and 25 characters match the tooltips. The street combo itself sets no
    // length limit.
    b.land->setMaxLength(3);
    b.land->setMaximumWidth(44);
    b.land->setToolTip(QStringLiteral("Fahrt %1 Land, 3 Stellen (NUR wenn Ausland)").arg(was));
    b.strasse = new QComboBox;
    b.strasse->setObjectName(QStringLiteral("cb%1Strasse").arg(n));
    b.strasse->setEditable(true);
    // With NoInsert, typed streets never become list entries; the list comes only from
    // LoadAdressen.
    b.strasse->setInsertPolicy(QComboBox::NoInsert);
    b.strasse->setMinimumWidth(320);
    b.strasse->setToolTip(
        QStringLiteral("Fahrt %1 Strasse, 30 Stellen, Sortierung für Auswahl ändern mit Doppelklick").arg(was));
    b.strasse->lineEdit()->setObjectName(QStringLiteral("edit%1Strasse").arg(n));
    b.plz = new QLineEdit;
    b.plz->setObjectName(QStringLiteral("edit%1Plz").arg(n));
    b.plz->setMaxLength(7);
    b.plz->setMaximumWidth(80);
    b.plz->setToolTip(QStringLiteral("Fahrt %1 PLZ, 7 Stellen").arg(was));
    b.ort = new QLineEdit;
    b.ort->setObjectName(QStringLiteral("edit%1Ort").arg(n));
    b.ort->setMaxLength(25);
    b.ort->setToolTip(QStringLiteral("Fahrt %1 Ort, 25 Stellen").arg(was));
    b.info = new QLabel;
    b.info->setObjectName(QStringLiteral("lbl%1Info").arg(n));
    b.info->setStyleSheet(QStringLiteral("color: #555;"));
    b.speichern = knopf(name[0] == 'V' ? "btnVonSpeichern" : "btnNachSpeichern", QStringLiteral("Adresse speichern"));

    g->addWidget(titelLabel, 0, 0);
    g->addWidget(new QLabel(QStringLiteral("Land")), 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Strasse")), 0, 2);
    g->addWidget(b.land, 1, 1);
    g->addWidget(b.strasse, 1, 2, 1, 3);
    g->addWidget(b.speichern, 1, 5);
    g->addWidget(b.info, 2, 2, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("PLZ / Ort")), 3, 0);
    g->addWidget(b.plz, 3, 1, 1, 2, Qt::AlignLeft);
    g->addWidget(b.ort, 3, 3, 1, 3);
    g->setColumnStretch(4, 1);
    if (name[0] == 'V')
        lblAbholort = titelLabel;

    for (QWidget* w : std::initializer_list<QWidget*>{b.land, b.strasse->lineEdit(), b.plz, b.ort})
        w->installEventFilter(this);
    // The lambdas keep a pointer to the member block, which lives as long as the dialog.
    AdressBlock* block = &b;
    // Leaving the street line and picking a list entry both run adresseVerlassen, which can split
    // a chosen entry into street, postal code and place.
    connect(b.strasse->lineEdit(), &QLineEdit::editingFinished, this, [this, block] { adresseVerlassen(*block); });
    connect(b.strasse, &QComboBox::activated, this, [this, block] { adresseVerlassen(*block); });
    // Country, postal code and place are only copied into the input when editing ends.
    for (QLineEdit* e : {b.land, b.plz, b.ort})
        connect(e, &QLineEdit::editingFinished, this, [this] { uebernehmeEingaben(); });
    return box;
}

void TfrmLeistung::baueOberflaeche()
{
    auto* haupt = new QHBoxLayout(this);

    // Dates: picker, calendar, list and the weekday buttons.
    pnlDatum = new QGroupBox(QStringLiteral("Leistungsdatum"));
    pnlDatum->setObjectName(QStringLiteral("pnlDatum"));
    auto* dl = new QVBoxLayout(pnlDatum);
    dtpDatum = new QDateEdit(QDate::currentDate());
    dtpDatum->setObjectName(QStringLiteral("dtpDatum"));
    dtpDatum->setCalendarPopup(true);
    dtpDatum->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    dtpDatum->installEventFilter(this);
    calDatum = new QCalendarWidget;
    calDatum->setObjectName(QStringLiteral("calDatum"));
    calDatum->setLocale(QLocale(QLocale::German, QLocale::Germany));
    calDatum->setFirstDayOfWeek(Qt::Monday);
    calDatum->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calDatum->setSelectedDate(QDate::currentDate());
    lblAnzahl = new QLabel;
    lblAnzahl->setObjectName(QStringLiteral("lblAnzahl"));
    lbDaten = new QListWidget;
    lbDaten->setObjectName(QStringLiteral("lbDaten"));
    lbDaten->installEventFilter(this);
    btnAlleLoeschen = knopf("btnAlleLoeschen", QStringLiteral("alle Termine löschen"));
    auto* tage = new QGridLayout;
    // The buttons MO to SO call Wochentag with the calendar's selected date and the numbers 1 to
    // 7.
    const char* namen[] = {"MO", "DI", "MI", "DO", "FR", "SA", "SO"};
    for (int i = 0; i < 7; ++i) {
        QPushButton* b = knopf(QStringLiteral("btn%1").arg(QLatin1String(namen[i])).toLatin1().constData(),
                               QLatin1String(namen[i]));
        b->setMaximumWidth(40);
        tage->addWidget(b, 0, i);
        connect(b, &QPushButton::clicked, this, [this, i] {
            // i + 1 makes Monday 1 and Sunday 7, matching the order of namen.
            m_eingabe.Wochentag(calDatum->selectedDate(), i + 1);
            zeigeDaten();
        });
    }
    QPushButton* werktage = knopf("btnWerktage", QStringLiteral("alle Werktage"));
    tage->addWidget(werktage, 1, 0, 1, 7);
    connect(werktage, &QPushButton::clicked, this, [this] {
        m_eingabe.Werktage(calDatum->selectedDate());
        zeigeDaten();
    });
    dl->addWidget(dtpDatum);
    dl->addWidget(calDatum);
    dl->addWidget(lblAnzahl);
    dl->addWidget(lbDaten, 1);
    dl->addWidget(btnAlleLoeschen);
    dl->addLayout(tage);
    pnlDatum->setMaximumWidth(300);
    haupt->addWidget(pnlDatum);

    // A click in the picker's popup calendar adds that day. In the large calendar a day is added
    // on activation, that is, on a double click or Enter.
    connect(dtpDatum->calendarWidget(), &QCalendarWidget::clicked, this,
            [this](const QDate& d) { datumHinzufuegen(d); });
    connect(calDatum, &QCalendarWidget::activated, this, [this](const QDate& d) { datumHinzufuegen(d); });
    // Paging to another month moves the selection to day 1 of that month, so the weekday buttons
    // then work from the month on screen. For example, paging to month 3 selects day 1 of month 3.
    connect(calDatum, &QCalendarWidget::currentPageChanged, this, [this](int jahr, int monat) {
        if (calDatum->selectedDate().month() != monat)
            calDatum->setSelectedDate(QDate(jahr, monat, 1));
    });
    connect(btnAlleLoeschen, &QPushButton::clicked, this, [this] {
        m_eingabe.DatenLoeschen();
        zeigeDaten();
    });
    // Every focus change in the application decides again whether the date panel shows its
    // calendar.
    connect(qApp, &QApplication::focusChanged, this, [this] { datumPanelFokus(); });

    // The trip.
    auto* rechts = new QVBoxLayout;
    auto* kopf = new QHBoxLayout;
    kopf->addWidget(new QLabel(QStringLiteral("Taxi-Nr.")));
    editWagen = new QLineEdit;
    editWagen->setObjectName(QStringLiteral("editWagen"));
    // Only whole numbers from 0 to 999999 are accepted. Empty text becomes 0 in
    // uebernehmeEingaben, and 0 is shown again as empty.
    editWagen->setValidator(new QIntValidator(0, 999999, editWagen));
    editWagen->setMaximumWidth(80);
    editWagen->installEventFilter(this);
    kopf->addWidget(editWagen);
    kopf->addSpacing(20);
    auto* ordnung = new QGroupBox(QStringLiteral("Auswahl Abhol- / Ziel- Ort"));
    auto* ol = new QHBoxLayout(ordnung);
    ol->setContentsMargins(6, 2, 6, 2);
    rgAdressen = new QButtonGroup(this);
    auto* rbStrasse = new QRadioButton(QStringLiteral("nach Strasse"));
    rbStrasse->setObjectName(QStringLiteral("rbNachStrasse"));
    auto* rbInfo = new QRadioButton(QStringLiteral("nach Info"));
    rbInfo->setObjectName(QStringLiteral("rbNachInfo"));
    rgAdressen->addButton(rbStrasse, int(TAdressOrdnung::Strasse));
    rgAdressen->addButton(rbInfo, int(TAdressOrdnung::Info));
    ol->addWidget(rbStrasse);
    ol->addWidget(rbInfo);
    connect(rgAdressen, &QButtonGroup::idClicked, this,
            [this](int id) { setzeOrdnung(TAdressOrdnung(id), false); });
    kopf->addWidget(ordnung);
    kopf->addStretch(1);
    rechts->addLayout(kopf);

    rechts->addWidget(baueAdresse(m_von, QStringLiteral("Abholort"), "Von", QStringLiteral("Abholort")));
    btnTauschen = knopf("btnTauschen", QStringLiteral("Rückfahrt (Abhol- Ziel- Ort tauschen)"));
    auto* tauschZeile = new QHBoxLayout;
    tauschZeile->addWidget(btnTauschen);
    tauschZeile->addStretch(1);
    rechts->addLayout(tauschZeile);
    connect(btnTauschen, &QPushButton::clicked, this, [this] { tauschen(); });
    rechts->addWidget(baueAdresse(m_nach, QStringLiteral("Zielort"), "Nach", QStringLiteral("Zielort")));
    connect(m_von.speichern, &QPushButton::clicked, this, [this] { adresseSpeichern(false); });
    connect(m_nach.speichern, &QPushButton::clicked, this, [this] { adresseSpeichern(true); });
    lblAbholort->installEventFilter(this);

    auto* fahrt = new QHBoxLayout;
    fahrt->addWidget(new QLabel(QStringLiteral("Fahrzeit (von-bis)")));
    editZeit1 = new QLineEdit;
    editZeit1->setObjectName(QStringLiteral("editZeit1"));
    editZeit1->setToolTip(QStringLiteral("Uhrzeit Beginn, Beispiel 0900 für 9 Uhr "));
    editZeit2 = new QLineEdit;
    editZeit2->setObjectName(QStringLiteral("editZeit2"));
    editZeit2->setToolTip(QStringLiteral("Uhrzeit Ende, Beispiel 0933 für 9:33 Uhr "));
    for (QLineEdit* z : {editZeit1, editZeit2}) {
        z->setMaxLength(4);
        z->setMaximumWidth(60);
        // No input mask is used; a time is free text of up to 4 characters, for example 0933.
        z->setInputMask(QString());
        z->installEventFilter(this);
        fahrt->addWidget(z);
    }
    fahrt->addSpacing(16);
    fahrt->addWidget(new QLabel(QStringLiteral("km")));
    editKm = new QLineEdit;
    editKm->setObjectName(QStringLiteral("editKm"));
    editKm->setToolTip(QStringLiteral("Fahrstrecke in km"));
    editKm->setMaximumWidth(80);
    editKm->installEventFilter(this);
    fahrt->addWidget(editKm);
    fahrt->addSpacing(16);
    fahrt->addWidget(new QLabel(QStringLiteral("Tarif")));
    cbTarif = new QComboBox;
    cbTarif->setObjectName(QStringLiteral("cbTarif"));
    cbTarif->setMinimumWidth(260);
    cbTarif->installEventFilter(this);
    fahrt->addWidget(cbTarif, 1);
    rechts->addLayout(fahrt);
    // The distance is applied when editing ends and the tariff when an entry is chosen. Both then
    // redraw prices and positions.
    connect(editKm, &QLineEdit::editingFinished, this, [this] { kmVerlassen(); });
    connect(cbTarif, &QComboBox::activated, this, [this](int i) { tarifbezSelect(cbTarif->itemText(i)); });

    // The column order must match the Spalte enum that the delegate and positionenBetreten index
    // by.
    TDbGrid::Columns spalten = {
        {rowef::Text, QStringLiteral("Leistungsposition")}, {rowef::Tarif, QStringLiteral("Tarif-Nr.")},
        {rowef::PosNum, QStringLiteral("Pos.Nr"), true},     {rowef::EPreis, QStringLiteral("Einzelpreis")},
        {rowef::Menge, QStringLiteral("Menge")},             {rowef::USt, QStringLiteral("USt")},
    };
    dbgPositionen = new TDbGrid(QStringLiteral("dbgPositionen"), spalten);
    dbgPositionen->setItemDelegate(new TPositionDelegate(dbgPositionen));
    // Each posted row recalculates positions and totals at once.
    dbgPositionen->PostHook = [this](Table& t) {
        t.post();
        CalcPositionen();
    };
    dbgPositionen->ShowError = [this](const QString& text) { warnung(text); };
    dbgPositionen->SetTable(&m_eingabe.Positionen());
    dbgPositionen->SetEditable(true);
    // Any key starts editing, so typing over a selected cell replaces its value.
    dbgPositionen->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                                   | QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    QHeaderView* kopfzeile = dbgPositionen->horizontalHeader();
    kopfzeile->setStretchLastSection(false);
    kopfzeile->setSectionResizeMode(SpText, QHeaderView::Stretch);
    // The text column stretches; the others are fixed at 85 pixels, except VAT at 50.
    for (int spalte : {SpTarif, SpPosNum, SpEPreis, SpMenge, SpUSt})
        kopfzeile->resizeSection(spalte, spalte == SpUSt ? 50 : 85);
    dbgPositionen->installEventFilter(this);
    rechts->addWidget(dbgPositionen, 1);

    // Co-payment, sums, remark.
    auto* unten = new QHBoxLayout;
    auto* zuza = new QGroupBox(QStringLiteral("Art der Zuzahlung"));
    auto* zl = new QGridLayout(zuza);
    rgZuzahlung = new QButtonGroup(this);
    const char* zuzaNamen[] = {"rbProzentual", "rbGrenzbetrag", "rbKeine"};
    const QString zuzaTexte[] = {QStringLiteral("prozentual"), QStringLiteral("Grenzbetrag"), QStringLiteral("KEINE")};
    for (int i = 0; i < 3; ++i) {
        auto* rb = new QRadioButton(zuzaTexte[i]);
        rb->setObjectName(QLatin1String(zuzaNamen[i]));
        rgZuzahlung->addButton(rb, i);
        zl->addWidget(rb, 0, i);
    }
    zl->addWidget(new QLabel(QStringLiteral("Zuzahlung")), 1, 0);
    editZuzahlung = new QLineEdit;
    editZuzahlung->setObjectName(QStringLiteral("editZuzahlung"));
    editZuzahlung->setMaximumWidth(100);
    editZuzahlung->installEventFilter(this);
    zl->addWidget(editZuzahlung, 1, 1, 1, 2);
    unten->addWidget(zuza);
    // Button ids 0 to 2 are cast to TZuzahlungsArt, so the order prozentual, Grenzbetrag, KEINE
    // must match that enum's values.
    connect(rgZuzahlung, &QButtonGroup::idClicked, this, [this](int id) {
        m_eingabe.ZuzahlungWaehlen(TZuzahlungsArt(id));
        zeigePreis();
    });
    connect(editZuzahlung, &QLineEdit::editingFinished, this, [this] { zuzahlungVerlassen(); });

    auto* summen = new QGroupBox(QStringLiteral("Beträge"));
    auto* sl = new QGridLayout(summen);
    lblSumme = new QLabel;
    lblSumme->setObjectName(QStringLiteral("lblSumme"));
    lblRechnungsbetrag = new QLabel;
    lblRechnungsbetrag->setObjectName(QStringLiteral("lblRechnungsbetrag"));
    QFont bold = lblSumme->font();
    bold.setBold(true);
    lblRechnungsbetrag->setFont(bold);
    for (QLabel* l : {lblSumme, lblRechnungsbetrag})
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("€ 10.000,00")) + 8);
    lblSumme->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblRechnungsbetrag->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sl->addWidget(new QLabel(QStringLiteral("Summe Leistungspos.")), 0, 0);
    sl->addWidget(lblSumme, 0, 1);
    sl->addWidget(new QLabel(QStringLiteral("Rechnungsbetrag")), 1, 0);
    sl->addWidget(lblRechnungsbetrag, 1, 1);
    unten->addWidget(summen);

    memoInfo = new QPlainTextEdit;
    memoInfo->setObjectName(QStringLiteral("memoInfo"));
    memoInfo->setReadOnly(true);
    memoInfo->setMaximumHeight(70);
    unten->addWidget(memoInfo, 1);
    rechts->addLayout(unten);

    auto* knoepfe = new QHBoxLayout;
    btnZuruecksetzen = knopf("btnZuruecksetzen", QStringLiteral("Zurücksetzen"));
    btnSpeichern = knopf("btnSpeichern", QStringLiteral("Speichern"));
    btnSpeichern->setToolTip(QStringLiteral("Speichern (F10)"));
    btnHinZurueck = knopf("btnHinZurueck", QStringLiteral("Hin-&& Zurück Speichern"));
    btnHinZurueck->setToolTip(QStringLiteral("Hin- und Rückfahrt speichern (F11)"));
    btnAbbrechen = knopf("btnAbbrechen", QStringLiteral("Abbrechen"));
    btnAbbrechen->setToolTip(QStringLiteral("Abbrechen (Strg+Entf)"));
    knoepfe->addWidget(btnZuruecksetzen);
    knoepfe->addStretch(1);
    knoepfe->addWidget(btnSpeichern);
    knoepfe->addWidget(btnHinZurueck);
    knoepfe->addWidget(btnAbbrechen);
    rechts->addLayout(knoepfe);
    // Speichern, Hin-& Zurück and Abbrechen all go through schliessen, with Accepted, Rueckfahrt
    // or Rejected; the F10, F11 and Ctrl+Del actions do the same.
    connect(btnSpeichern, &QPushButton::clicked, this, [this] { schliessen(QDialog::Accepted); });
    connect(btnHinZurueck, &QPushButton::clicked, this, [this] { schliessen(Rueckfahrt); });
    connect(btnAbbrechen, &QPushButton::clicked, this, [this] { schliessen(QDialog::Rejected); });
    connect(btnZuruecksetzen, &QPushButton::clicked, this, [this] {
        ResetEingabe();
        zeigeAlles();
    });

    haupt->addLayout(rechts, 1);
}

void TfrmLeistung::baueAktionen()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pmLeistung"));
    auto aktion = [this, menu](const char* name, const QString& text, const QKeySequence& key, auto slot) {
        auto* a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        // WidgetWithChildrenShortcut limits the keys to this dialog and its children.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        menu->addAction(a);
        return a;
    };
    aktion("actSpeichern", QStringLiteral("Speichern"), Qt::Key_F10, [this] { schliessen(QDialog::Accepted); });
    aktion("actHinZurueck", QStringLiteral("Hin-&& Zurück Speichern"), Qt::Key_F11,
           [this] { schliessen(Rueckfahrt); });
    aktion("actAbbrechen", QStringLiteral("Abbrechen"), QKeySequence(Qt::CTRL | Qt::Key_Delete),
           [this] { schliessen(QDialog::Rejected); });
    menu->addSeparator();
    aktion("actAbholortSpeichern", QStringLiteral("Abholort speichern"), QKeySequence(Qt::CTRL | Qt::Key_A),
           [this] { adresseSpeichern(false); });
    // "Zielort speichern" comes first in the menu and so has Ctrl+Z.
    aktion("actZielortSpeichern", QStringLiteral("Zielort speichern"), QKeySequence(Qt::CTRL | Qt::Key_Z),
           [this] { adresseSpeichern(true); });
    aktion("actZuruecksetzen", QStringLiteral("Zurücksetzen"), QKeySequence(), [this] {
        ResetEingabe();
        zeigeAlles();
    });
    aktion("actTauschen", QStringLiteral("Start - Zielort vertauschen "), QKeySequence(Qt::CTRL | Qt::Key_T),
           [this] { tauschen(); });
    aktion("actNachStrasse", QStringLiteral("Adressenauswahl nach &Strasse"), QKeySequence(Qt::ALT | Qt::Key_S),
           [this] { setzeOrdnung(TAdressOrdnung::Strasse, false); });
    aktion("actNachInfo", QStringLiteral("Adressenauswahl nach &Info"), QKeySequence(Qt::ALT | Qt::Key_I),
           [this] { setzeOrdnung(TAdressOrdnung::Info, false); });
    // The context menu offers the same actions as the shortcuts.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(mapToGlobal(at)); });
}

// ---------------------------------------------------------------- operations

void TfrmLeistung::ResetEingabe()
{
    m_eingabe.ResetEingabe();
    cbTarif->setCurrentIndex(-1);
    zeigeAlles();
}

void TfrmLeistung::NeueLeistung()
{
    // A new entry can cover several dates and a return trip, so the date panel and Hin-& Zurück
    // are shown; AendereLeistung hides both.
    pnlDatum->setVisible(true);
    btnHinZurueck->setVisible(true);
    // The hint of the case remark: the template's remark or the default.
    const auto* fallInfo = m_editor.findChild<QPlainTextEdit*>(QStringLiteral("memoFallInfo"));
    // memoFallInfo is looked up in the editor by object name; if it is not found, the default hint
    // is used.
    memoInfo->setPlainText(fallInfo ? fallInfo->toolTip() : QStringLiteral("Bemerkungen / Info"));
    const Table* fall = m_editor.Rechnung().xAbrFall();
    // With no case table, or no current case row, the number in the title stays empty.
    setWindowTitle(QStringLiteral("Leistung(en) eingeben, Verordnung-Nr.: ")
                   + (fall && fall->current().isValid() ? fall->text(feld::VONum) : QString()));
    // New trips go to the usual destination of the template applied to the case.
    const auto ziel = m_editor.Rechnung().VorlageZiel();
    TAdresse vorlageZiel;
    vorlageZiel.Strasse = ziel.Strasse;
    vorlageZiel.Plz = ziel.Plz;
    vorlageZiel.Ort = ziel.Ort;
    // Only the street, postal code and place of the template destination are passed on; the other
    // TAdresse fields keep their defaults.
    m_eingabe.NeueLeistung(m_editor.Rechnung(), vorlageZiel);
    // findText returns -1 when the tariff is not in the list, which leaves no selection.
    cbTarif->setCurrentIndex(cbTarif->findText(m_eingabe.Tarif()));
    zeigeAlles();
    // Focus starts on the date picker, where Enter adds the date and moves on to the taxi number.
    dtpDatum->setFocus();
}

void TfrmLeistung::AendereLeistung()
{
    pnlDatum->setVisible(false);
    btnHinZurueck->setVisible(false);
    m_eingabe.AendereLeistung(m_editor.Rechnung());
    cbTarif->setCurrentIndex(-1);
    const Table* fall = m_editor.Rechnung().xAbrFall();
    // The title shows the first date of the trip, or nothing if it has none.
    const QString datum = m_eingabe.Daten().isEmpty() ? QString() : TLeistungEingabe::DatumText(m_eingabe.Daten()[0]);
    setWindowTitle(QStringLiteral("Leistung v. ") + datum + QStringLiteral(" ändern, Verordnung-Nr.: ")
                   + fall->text(feld::VONum));
    memoInfo->setPlainText(QStringLiteral("Bemerkungen / Info"));
    zeigeAlles();
    // Editing an existing trip starts at the pickup street.
    m_von.strasse->setFocus();
}

void TfrmLeistung::Vorgabe(const TLeistungVorgabe& vorgabe)
{
    m_eingabe.Vorgabe(vorgabe);
    cbTarif->setCurrentIndex(cbTarif->findText(m_eingabe.Tarif()));
    zeigeAlles();
}

void TfrmLeistung::tarifbezSelect(const QString& name)
{
    // Typed fields are copied first so they survive zeigeAlles, which rewrites every field after
    // the tariff change.
    uebernehmeEingaben();
    m_eingabe.tarifbezSelect(name);
    zeigeAlles();
}

void TfrmLeistung::CalcPositionen()
{
    m_eingabe.CalcPositionen();
    zeigePreis();
}

void TfrmLeistung::LoadAdressen()
{
    // The order is read from the ini key Auswahl_Adresse, and only when the callback is set.
    const QString wert = m_editor.ReadIniValue ? m_editor.ReadIniValue(QStringLiteral("Auswahl_Adresse")) : QString();
    m_ordnung = TLeistungEingabe::OrdnungAus(wert);
    rgAdressen->button(int(m_ordnung))->setChecked(true);
    const QStringList eintraege = m_eingabe.AdressListe(m_ordnung);
    for (AdressBlock* b : {&m_von, &m_nach}) {
        // Signals are blocked and the typed text is restored afterwards. Reloading the list
        // therefore neither triggers adresseVerlassen nor loses the street being typed.
        const QString text = b->strasse->currentText();
        b->strasse->blockSignals(true);
        b->strasse->clear();
        b->strasse->addItems(eintraege);
        b->strasse->setCurrentIndex(-1);
        b->strasse->setEditText(text);
        b->strasse->blockSignals(false);
    }
}

bool TfrmLeistung::Ausfuehren()
{
    // Tariffs and addresses may have been maintained since the last showing.
    try {
        // After the reload the previous tariff is selected again by its text; an input without a
        // tariff leaves no selection.
        const QString tarif = cbTarif->currentText();
        cbTarif->clear();
        cbTarif->addItems(m_eingabe.TarifNamen());
        cbTarif->setCurrentIndex(m_eingabe.Tarif().isEmpty() ? -1 : cbTarif->findText(tarif));
        LoadAdressen();
    } catch (const Error& e) {
        warnung(e.message());
    }
    const int r = exec();
    // Rueckfahrt counts as success like Accepted; every other result, including Rejected, returns
    // false.
    return r == QDialog::Accepted || r == Rueckfahrt;
}

// ---------------------------------------------------------------- showing

void TfrmLeistung::zeigeAlles()
{
    // While m_zeige is set, uebernehmeEingaben and the leave handlers do nothing, so fields set
    // here are not read back halfway.
    m_zeige = true;
    // Taxi number 0 is shown as an empty field.
    editWagen->setText(m_eingabe.WagenNummer ? QString::number(m_eingabe.WagenNummer) : QString());
    zeigeAdressen();
    editZeit1->setText(zeitText(m_eingabe.Zeit1));
    editZeit2->setText(zeitText(m_eingabe.Zeit2));
    if (m_eingabe.Tarif().isEmpty())
        cbTarif->setCurrentIndex(-1);
    zeigeDaten();
    zeigePreis();
    m_zeige = false;
}

void TfrmLeistung::zeigeDaten()
{
    lbDaten->clear();
    lbDaten->addItems(m_eingabe.DatumTexte());
    lblAnzahl->setText(m_eingabe.AnzahlText());
}

void TfrmLeistung::zeigeAdressen()
{
    for (auto [b, a] : {std::pair{&m_von, &m_eingabe.Von}, std::pair{&m_nach, &m_eingabe.Nach}}) {
        b->land->setText(a->Land);
        // The index is set to -1 first so the edit text is not replaced by a list entry.
        b->strasse->setCurrentIndex(-1);
        b->strasse->setEditText(a->Strasse);
        b->plz->setText(a->Plz);
        b->ort->setText(a->Ort);
        // The info line is cleared only for an empty street; otherwise the text left by the last
        // split or swap stays.
        if (a->Strasse.isEmpty())
            b->info->clear();
    }
}

void TfrmLeistung::zeigeZuzahlung()
{
    // When co-payment is not allowed, only KEINE stays enabled and the amount field is read-only.
    const bool erlaubt = m_eingabe.ZuzahlungErlaubt();
    rgZuzahlung->button(int(TZuzahlungsArt::Prozentual))->setEnabled(erlaubt);
    rgZuzahlung->button(int(TZuzahlungsArt::Grenzbetrag))->setEnabled(erlaubt);
    editZuzahlung->setReadOnly(!erlaubt);
    rgZuzahlung->button(int(m_eingabe.ZuzahlungsArt))->setChecked(true);
    // The amount is rewritten unless the user is typing in it, meaning the field is focused and
    // modified, so a recalculation cannot overwrite a half-entered value. KEINE shows an empty
    // field.
    if (!editZuzahlung->hasFocus() || !editZuzahlung->isModified())
        editZuzahlung->setText(m_eingabe.ZuzahlungsArt == TZuzahlungsArt::Keine ? QString()
                                                                                 : TLeistungEingabe::ZahlText(m_eingabe.Zuzahlung));
}

void TfrmLeistung::zeigePreis()
{
    // The grid is refreshed first so it shows the positions the sums are built from.
    dbgPositionen->Refresh();
    lblSumme->setText(m_eingabe.SummeText());
    lblRechnungsbetrag->setText(m_eingabe.RechnungsbetragText());
    // The same rule as for the co-payment amount: a distance being typed is not overwritten.
    if (!editKm->hasFocus() || !editKm->isModified())
        editKm->setText(TLeistungEingabe::KmText(m_eingabe.Fahrstrecke));
    zeigeZuzahlung();
}

// ---------------------------------------------------------------- input

void TfrmLeistung::uebernehmeEingaben()
{
    if (m_zeige)
        return;
    // All values are trimmed, and the whole copy is skipped while fields are being shown.
    for (auto [b, a] : {std::pair{&m_von, &m_eingabe.Von}, std::pair{&m_nach, &m_eingabe.Nach}}) {
        a->Land = b->land->text().trimmed();
        a->Strasse = b->strasse->currentText().trimmed();
        a->Plz = b->plz->text().trimmed();
        a->Ort = b->ort->text().trimmed();
    }
    // Empty or non-numeric text gives 0.
    m_eingabe.WagenNummer = editWagen->text().toInt();
    m_eingabe.Zeit1 = zeitWert(editZeit1->text());
    m_eingabe.Zeit2 = zeitWert(editZeit2->text());
}

void TfrmLeistung::adresseVerlassen(AdressBlock& b)
{
    if (m_zeige)
        return;
    // The text is split according to the current order. When a split results, the street, postal
    // code, place and remark are spread over the block's fields.
    const auto teile = TLeistungEingabe::AdresseZerlegen(b.strasse->currentText(), m_ordnung);
    if (teile) {
        // m_zeige keeps these field changes from running the leave handlers again.
        m_zeige = true;
        b.strasse->setCurrentIndex(-1);
        b.strasse->setEditText(teile->Strasse);
        b.plz->setText(teile->Plz);
        b.ort->setText(teile->Ort);
        b.info->setText(teile->Bem);
        m_zeige = false;
    }
    uebernehmeEingaben();
}

void TfrmLeistung::adresseSpeichern(bool ziel)
{
    uebernehmeEingaben();
    // The block's fields are copied into the input first, so the saved address matches what is on
    // screen.
    const TAdresse a = ziel ? m_eingabe.Nach : m_eingabe.Von;
    if (!m_eingabe.AdresseSpeicherbar(a))
        return;
    QString bem;
    // Nothing is saved when the question callback is unset or the remark question is cancelled.
    if (!FrageBemerkung || !FrageBemerkung(TLeistungEingabe::AdresseFrageZeilen(a), bem))
        return;
    m_eingabe.AdresseSpeichern(a, bem);
    // The lists are reloaded so the new entry appears at once in both street lists.
    LoadAdressen();
}

void TfrmLeistung::setzeOrdnung(TAdressOrdnung ordnung, bool melden)
{
    // The choice is written to the ini before the lists are reloaded. melden is true only for the
    // double-click toggle in the event filter.
    if (m_editor.WriteIniValue)
        m_editor.WriteIniValue(QStringLiteral("Auswahl_Adresse"), TLeistungEingabe::IniWert(ordnung));
    LoadAdressen();
    if (melden)
        QMessageBox::information(this, windowTitle(),
                                 QStringLiteral("Auswahl der Adressen: ") + TLeistungEingabe::IniWert(ordnung));
}

void TfrmLeistung::datumHinzufuegen(const QDate& datum)
{
    m_eingabe.DatumHinzufuegen(datum);
    // Selecting the date in the large calendar makes the weekday buttons work from it.
    calDatum->setSelectedDate(datum);
    zeigeDaten();
}

void TfrmLeistung::kmVerlassen()
{
    // Only a user edit is applied. The modified flag is reset first, so the isModified check in
    // schliessen does not apply the same value twice.
    if (m_zeige || !editKm->isModified())
        return;
    editKm->setModified(false);
    uebernehmeEingaben();
    const double km = TLeistungEingabe::Zahl(editKm->text());
    // When KmGeaendert returns false, the typed distance is stored directly as Fahrstrecke.
    if (!m_eingabe.KmGeaendert(km))
        m_eingabe.Fahrstrecke = km;
    zeigePreis();
}

void TfrmLeistung::zuzahlungBetreten()
{
    m_eingabe.CalcPositionen();
    // No checked button gives id -1, which is treated as id 2, KEINE.
    m_eingabe.ZuzahlungWaehlen(TZuzahlungsArt(rgZuzahlung->checkedId() < 0 ? 2 : rgZuzahlung->checkedId()));
    editZuzahlung->setModified(false);
    zeigePreis();
    // The text is selected so typing replaces the shown amount.
    editZuzahlung->selectAll();
}

void TfrmLeistung::zuzahlungVerlassen()
{
    if (m_zeige)
        return;
    // A typed amount is taken only when co-payment is allowed; positions and totals are
    // recalculated either way.
    if (editZuzahlung->isModified() && m_eingabe.ZuzahlungErlaubt()) {
        editZuzahlung->setModified(false);
        m_eingabe.ZuzahlungEingeben(TLeistungEingabe::Zahl(editZuzahlung->text()));
    }
    CalcPositionen();
}

void TfrmLeistung::positionenBetreten()
{
    Table& p = m_eingabe.Positionen();
    // Without a current row the first row becomes current; for an empty table focus is left as it
    // is.
    if (p.recNo() < 0 && !p.first())
        return;
    const bool taxameter = TLeistungEingabe::Info(p.current()).Art == QLatin1Char('T');
    // Rows of kind T open on the unit price; all other rows open on the quantity.
    dbgPositionen->setCurrentIndex(dbgPositionen->model()->index(p.recNo(), taxameter ? SpEPreis : SpMenge));
}

void TfrmLeistung::datumPanelFokus()
{
    if (!pnlDatum->isVisible())
        return;
    QWidget* f = QApplication::focusWidget();
    // The picker's own calendar pops up outside the panel.
    const bool imPanel = f && (pnlDatum->isAncestorOf(f) || f->window() != window());
    const bool zeigen = imPanel || !f;
    // Nothing happens when the visibility already matches, so the layout is only activated on a
    // real change.
    if (calDatum->isVisible() == zeigen)
        return;
    for (QWidget* w : std::initializer_list<QWidget*>{dtpDatum, calDatum, btnAlleLoeschen})
        w->setVisible(zeigen);
    // Activating the layout lets the date list take the freed space at once.
    pnlDatum->layout()->activate();
}

void TfrmLeistung::tauschen()
{
    uebernehmeEingaben();
    m_eingabe.Tauschen();
    // The info labels are not part of the input, so they are swapped by hand to follow their
    // addresses.
    const QString info = m_von.info->text();
    m_von.info->setText(m_nach.info->text());
    m_nach.info->setText(info);
    m_zeige = true;
    zeigeAdressen();
    m_zeige = false;
}

void TfrmLeistung::schliessen(int result)
{
    // Abbrechen closes without checks and without writing the trip; done still writes the saved
    // addresses.
    if (result == QDialog::Rejected) {
        done(result);
        return;
    }
    // The pending grid edit, the fields, the distance and the co-payment are taken in before the
    // recalculation and checks. This way Pruefen sees what is on screen.
    dbgPositionen->Post();
    uebernehmeEingaben();
    if (editKm->isModified())
        kmVerlassen();
    if (editZuzahlung->isModified())
        zuzahlungVerlassen();
    m_eingabe.CalcPositionen();
    const QStringList warnungen = m_eingabe.Pruefen();
    // Every warning is shown, and the dialog stays open with its totals redrawn.
    if (!warnungen.isEmpty()) {
        for (const QString& w : warnungen)
            warnung(w);
        zeigePreis();
        return;
    }
    try {
        // A return trip is requested only when closing with Rueckfahrt and the input holds new
        // trips.
        m_eingabe.Schreiben(m_editor.Rechnung(), result == Rueckfahrt && m_eingabe.NeueFahrten());
    } catch (const Error& e) {
        // A write error keeps the dialog open.
        warnung(e.message());
        return;
    }
    done(result);
}

void TfrmLeistung::done(int result)
{
    // Escape and the window's close button also end here through reject(), so the grid is posted
    // here as well.
    dbgPositionen->Post();
    // Whatever the result, saved addresses are written.
    try {
        m_eingabe.AdressenSchreiben();
    } catch (const Error& e) {
        warnung(e.message());
    }
    QDialog::done(result);
}

// ---------------------------------------------------------------- keys

bool TfrmLeistung::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // Entering the co-payment field recalculates and selects its text. Entering the grid puts
        // the cursor on the editable column of the current row.
        if (watched == editZuzahlung && m_eingabe.ZuzahlungErlaubt())
            zuzahlungBetreten();
        else if (watched == dbgPositionen)
            positionenBetreten();
    }
    // Leaving the grid posts an open edit and recalculates.
    if (event->type() == QEvent::FocusOut && watched == dbgPositionen) {
        dbgPositionen->Post();
        CalcPositionen();
    }
    // A double click on the pickup title or street toggles the order between Strasse and Info and
    // tells the user; the event is consumed.
    if (event->type() == QEvent::MouseButtonDblClick
        && (watched == lblAbholort || watched == m_von.strasse->lineEdit())) {
        setzeOrdnung(m_ordnung == TAdressOrdnung::Info ? TAdressOrdnung::Strasse : TAdressOrdnung::Info, true);
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Delete in the date list removes the date in the current row.
    if (key == Qt::Key_Delete && watched == lbDaten) {
        m_eingabe.DatumEntfernen(lbDaten->currentRow());
        zeigeDaten();
        return true;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return QDialog::eventFilter(watched, event);

    // Enter moves focus along a fixed chain and applies the field being left first. Widgets not
    // listed here keep Enter's default handling.
    QWidget* weiter = nullptr;
    if (watched == dtpDatum) {
        datumHinzufuegen(dtpDatum->date());
        weiter = editWagen;
    } else if (watched == editWagen) {
        weiter = m_von.strasse;
    } else if (watched == m_von.strasse->lineEdit() || watched == m_nach.strasse->lineEdit()) {
        const bool von = watched == m_von.strasse->lineEdit();
        AdressBlock& b = von ? m_von : m_nach;
        // A text containing "«" is treated as a chosen list entry that brings its postal code and
        // place. Focus therefore skips to the destination street, or from the destination to km.
        const bool eintrag = b.strasse->currentText().contains(QStringLiteral("«"));
        adresseVerlassen(b);
        weiter = eintrag ? (von ? static_cast<QWidget*>(m_nach.strasse) : editKm) : b.plz;
    } else if (watched == m_von.land || watched == m_nach.land) {
        weiter = watched == m_von.land ? m_von.plz : m_nach.plz;
    } else if (watched == m_von.plz || watched == m_nach.plz) {
        weiter = watched == m_von.plz ? m_von.ort : m_nach.ort;
    } else if (watched == m_von.ort) {
        weiter = m_nach.strasse;
    } else if (watched == m_nach.ort || watched == editZeit1 || watched == editZeit2) {
        weiter = editKm;
    } else if (watched == editKm) {
        kmVerlassen();
        weiter = cbTarif;
    } else if (watched == cbTarif) {
        // The tariff is applied again only when a different entry is selected.
        if (cbTarif->currentIndex() >= 0 && cbTarif->currentText() != m_eingabe.Tarif())
            tarifbezSelect(cbTarif->currentText());
        weiter = dbgPositionen;
    } else if (watched == dbgPositionen) {
        dbgPositionen->Post();
        CalcPositionen();
        // After the grid, focus goes to the co-payment amount if it is visible, otherwise to
        // Speichern.
        weiter = editZuzahlung->isVisible() ? static_cast<QWidget*>(editZuzahlung) : btnSpeichern;
    } else if (watched == editZuzahlung) {
        zuzahlungVerlassen();
        // From the co-payment amount, focus goes to Hin-& Zurück when it is visible (new trips),
        // otherwise to Speichern.
        weiter = btnHinZurueck->isVisible() ? btnHinZurueck : btnSpeichern;
    }
    if (!weiter)
        return QDialog::eventFilter(watched, event);
    // The fields are copied once more before focus moves on.
    uebernehmeEingaben();
    weiter->setFocus();
    return true;
}

} // namespace norvex
