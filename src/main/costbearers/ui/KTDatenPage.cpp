/*
 * The screen for the cost-bearer data: a choice of four tables, a search line, two filter boxes,
 * the routing report with its menu, the list of check findings, and a grid with detail edits bound
 * to table fields. A click on a radio button or filter box goes through RadioGroup1Click to
 * Waehle, and showTable then builds a fresh grid model for the chosen table. Each action and edit
 * runs through guarded, which shows an Error's message and then calls refresh. refresh moves the
 * grid to the table's current row, finds the address, refills the bound edits and sets whether
 * "Speichern" is enabled. The page stays disabled until Started creates the TKTDaten, and SetBusy
 * disables it again while the host is busy.
 */
#include "main/costbearers/ui/KTDatenPage.h"

#include "core/Error.h"
#include "core/Table.h"
#include "core/TableModel.h"
#include "main/costbearers/KTDaten.h"
#include "main/common/ui/Widgets.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvex {

// The grid's model: the table's columns with the view's titles and
// alignments (DTAREF right-aligned); the title of the selected column is
// underlined.
class TKTGridModel : public TTableModel {
public:
    // The base model gets one column per entry of spalten, in the same order; the list is kept so
    // the page can read the widths and hide columns of width 0.
    TKTGridModel(Table& table, std::vector<TKTDaten::TSpalte> spalten)
        : TTableModel(table, columnsOf(spalten)), m_spalten(std::move(spalten))
    {
    }

    const std::vector<TKTDaten::TSpalte>& Spalten() const { return m_spalten; }
    // A column of -1 underlines none. headerDataChanged covers all columns so the view fetches
    // every header font again; it is skipped with no columns, because the range 0..-1 would be
    // empty.
    void SetUnderlined(int column)
    {
        m_underlined = column;
        if (columnCount() > 0)
            Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }

    // Only the horizontal font role is changed here; every other role and orientation comes from
    // the base model.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::FontRole) {
            QFont font;
            font.setUnderline(section == m_underlined);
            return font;
        }
        return TTableModel::headerData(section, orientation, role);
    }

private:
    // Static, because it runs in the base-class initializer before m_spalten exists; a column
    // marked right is right-aligned and every other one left-aligned.
    static std::vector<Column> columnsOf(const std::vector<TKTDaten::TSpalte>& spalten)
    {
        std::vector<Column> columns;
        for (const TKTDaten::TSpalte& s : spalten)
            columns.push_back({s.field, s.title, false, s.right ? Qt::AlignRight : Qt::AlignLeft});
        return columns;
    }

    std::vector<TKTDaten::TSpalte> m_spalten;
    // Starts at -1, so no column is underlined until SelectColumn sets one.
    int m_underlined = -1;
};

namespace {

// The field that refresh reads to find the current cost bearer's address.
const QString kIK = QStringLiteral("K_IK");

} // namespace

TKTDatenPage::TKTDatenPage(TFrameHost& host, QWidget* parent)
    : TPage(parent), m_host(host)
{
    // The Yes/No question that Neu and Loeschen put to the user; only the Yes button counts as
    // true.
    Ask = [this](const QString& question) {
        return QMessageBox::question(this, QStringLiteral("Norvex"), question, QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes;
    };
    build();
    // The actions belong to the host, so the page only connects their triggered signals; buttons,
    // double-clicks and the menu trigger the same actions, so one slot serves them all.
    auto on = [this](const char* action, void (TKTDatenPage::*slot)()) {
        connect(m_host.Action(QLatin1String(action)), &QAction::triggered, this, slot);
    };
    on("actKTResolve", &TKTDatenPage::actKTResolveExecute);
    on("actKTSave", &TKTDatenPage::actKTSaveExecute);
    on("actKTAdd", &TKTDatenPage::actKTAddExecute);
    on("actKTDel", &TKTDatenPage::actKTDelExecute);
    on("actDakotaReadAnnahme", &TKTDatenPage::actDakotaReadAnnahmeExecute);
    // The window enables every action after a long operation; "Speichern"
    // follows what there is to save all the same.
    connect(m_host.Action(QStringLiteral("actKTSave")), &QAction::changed, this, [this] { updateSave(); });
    setEnabled(false); // until the start-up has loaded the tables
}

// The page's members, the grid model among them, are destroyed before the base class deletes the
// child view; detaching the model first keeps the view from holding a freed model.
TKTDatenPage::~TKTDatenPage()
{
    dbGridKT->setModel(nullptr);
}

void TKTDatenPage::build()
{
    auto* layout = new QVBoxLayout(this);

    // Choice of table, search, filters.
    auto* top = new QHBoxLayout;
    RadioGroup1 = new QGroupBox(QStringLiteral("Auswahl"));
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    auto* radios = new QHBoxLayout(RadioGroup1);
    m_auswahl = new QButtonGroup(this);
    const char* const names[] = {"Kostenträger", "Zuordnung", "Anschriften", "Transferdaten"};
    // The button ids 0..3 equal the Auswahl values that RadioGroup1Click passes on as the table
    // number.
    for (int i = 0; i < 4; ++i) {
        auto* radio = new QRadioButton(QString::fromUtf8(names[i]));
        radio->setObjectName(QStringLiteral("RadioGroup1_%1").arg(i));
        m_auswahl->addButton(radio, i);
        radios->addWidget(radio);
    }
    // Starts on the cost-bearer table, which is also the default of m_gezeigt.
    m_auswahl->button(0)->setChecked(true);
    // idClicked comes only from clicks, not from setChecked, which is why JumpTo calls
    // RadioGroup1Click itself.
    connect(m_auswahl, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });
    top->addWidget(RadioGroup1);

    auto* searchBox = new QVBoxLayout;
    auto* searchLabel = new QLabel(QStringLiteral("Sucheingabe"));
    editSearch = new QLineEdit;
    editSearch->setObjectName(QStringLiteral("editSearch"));
    editSearch->setToolTip(QStringLiteral("Sucheingabe. Gesucht wird in dem Feld das unten markiert ist."));
    searchLabel->setBuddy(editSearch);
    // Lets eventFilter catch Ctrl+Insert and Ctrl+Delete typed in the search line.
    editSearch->installEventFilter(this);
    // Each change of the text searches at once; there is no separate search button.
    connect(editSearch, &QLineEdit::textChanged, this, &TKTDatenPage::search);
    searchBox->addWidget(searchLabel);
    searchBox->addWidget(editSearch);
    top->addLayout(searchBox, 1);

    Button10 = new QPushButton(QStringLiteral("IK &Neu"));
    Button10->setObjectName(QStringLiteral("Button10"));
    connect(Button10, &QPushButton::clicked, this, [this] { m_host.Action(QStringLiteral("actKTAdd"))->trigger(); });
    top->addWidget(Button10, 0, Qt::AlignBottom);

    auto* filters = new QVBoxLayout;
    cbVerweisungen = new QCheckBox(QStringLiteral("ohne Verweisungen"));
    cbVerweisungen->setObjectName(QStringLiteral("cbVerweisungen"));
    cbDatenEmpf = new QCheckBox(QStringLiteral("Daten-Empfänger"));
    cbDatenEmpf->setObjectName(QStringLiteral("cbDatenEmpf"));
    // The filter is only applied in Waehle, so ticking a box chooses the table again.
    connect(cbVerweisungen, &QCheckBox::clicked, this, [this] { RadioGroup1Click(); });
    connect(cbDatenEmpf, &QCheckBox::clicked, this, [this] { RadioGroup1Click(); });
    filters->addWidget(cbVerweisungen);
    filters->addWidget(cbDatenEmpf);
    top->addLayout(filters);

    btnPruefen = new QPushButton(QStringLiteral("Prüfen"));
    btnPruefen->setObjectName(QStringLiteral("btnKTPruefen"));
    btnPruefen->setToolTip(QStringLiteral("Kostenträger-Dateien prüfen: Verweise, Transferdaten, Anschriften"));
    connect(btnPruefen, &QPushButton::clicked, this, &TKTDatenPage::btnPruefenClick);
    top->addWidget(btnPruefen, 0, Qt::AlignBottom);
    layout->addLayout(top);

    // The routing report with its menu, and the findings of the check.
    auto* ikDaten = new QGroupBox(QStringLiteral("IK-Daten"));
    ikDaten->setObjectName(QStringLiteral("gbIKDaten"));
    auto* ikLayout = new QHBoxLayout(ikDaten);
    memoIKResolve = courierView(QStringLiteral("memoIKResolve"));
    memoIKResolve->setContextMenuPolicy(Qt::CustomContextMenu);
    Popupy = new QMenu(this);
    Popupy->setObjectName(QStringLiteral("Popupy"));
    const char* const items[] = {"IK-Kostenträger anzeigen", "IK-Versichertenkarte anzeigen", "Anschrift anzeigen",
                                 "Versandkanal (E-Mailadresse) anzeigen"};
    for (int i = 0; i < 4; ++i) {
        QAction* item = Popupy->addAction(QString::fromUtf8(items[i]));
        item->setObjectName(QStringLiteral("Popupy_%1").arg(i));
        // The menu position i (0..3) is the index into the ziele table of PopupyItem.
        connect(item, &QAction::triggered, this, [this, i] { PopupyItem(i); });
    }
    connect(memoIKResolve, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Popupy->popup(memoIKResolve->mapToGlobal(at)); });
    ikLayout->addWidget(memoIKResolve, 1);
    lbPruefung = new QListWidget;
    lbPruefung->setObjectName(QStringLiteral("lbKTPruefung"));
    lbPruefung->setToolTip(QStringLiteral("Befunde der Prüfung; Doppelklick zeigt die IK"));
    lbPruefung->setVisible(false);
    // The IK was stored under UserRole by btnPruefenClick; the "Keine Befunde." line has none, so
    // JumpTo returns on its empty IK.
    connect(lbPruefung, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        JumpTo(TKTDaten::Kostentraeger, item->data(Qt::UserRole).toString());
    });
    ikLayout->addWidget(lbPruefung, 1);
    // The report and the findings list share a height of eight text lines plus 12 pixels; for
    // example, a line spacing of 15 gives 15 * 8 + 12 = 132.
    const int reportHeight = memoIKResolve->fontMetrics().lineSpacing() * 8 + 12;
    memoIKResolve->setFixedHeight(reportHeight);
    lbPruefung->setFixedHeight(reportHeight);
    layout->addWidget(ikDaten);

    // The grid and the detail panels beside it.
    auto* split = new QSplitter(Qt::Horizontal);
    dbGridKT = new QTableView;
    dbGridKT->setObjectName(QStringLiteral("dbGridKT"));
    dbGridKT->setToolTip(QStringLiteral("Auflösen mit Doppelklick"));
    dbGridKT->setSelectionMode(QAbstractItemView::SingleSelection);
    // The grid itself is never edited; changes go only through the bound edits of the detail
    // panels.
    dbGridKT->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbGridKT->verticalHeader()->setDefaultSectionSize(dbGridKT->fontMetrics().height() + 6);
    dbGridKT->verticalHeader()->hide();
    // A header click sorts by that column and also makes it the search column.
    connect(dbGridKT->horizontalHeader(), &QHeaderView::sectionClicked, this, &TKTDatenPage::headerClicked);
    connect(dbGridKT, &QTableView::doubleClicked, this,
            [this] { m_host.Action(QStringLiteral("actKTResolve"))->trigger(); });
    split->addWidget(dbGridKT);
    auto* details = new QWidget;
    auto* detailLayout = new QVBoxLayout(details);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    pnlKTDetail = buildKTDetail();
    pnlAnDetail = buildAnDetail();
    pnltransdetail = buildTransDetail();
    detailLayout->addWidget(pnlKTDetail);
    detailLayout->addWidget(pnlAnDetail);
    detailLayout->addWidget(pnltransdetail);
    detailLayout->addStretch(1);
    split->addWidget(details);
    details->setMinimumWidth(360);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
}

// Registers the edit with its table and field in m_bound, so fillEdits fills it. The connection
// keeps the index rather than the entry, so it stays valid however m_bound grows. A read-only edit
// is filled but never writes.
QLineEdit* TKTDatenPage::boundEdit(const char* objectName, int auswahl, const char* field, bool readOnly)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(QLatin1String(objectName));
    edit->setReadOnly(readOnly);
    m_bound.push_back({edit, auswahl, QLatin1String(field)});
    const size_t index = m_bound.size() - 1;
    if (!readOnly)
        connect(edit, &QLineEdit::textEdited, this, [this, index](const QString& text) { edited(m_bound[index], text); });
    return edit;
}

QWidget* TKTDatenPage::buildKTDetail()
{
    auto* panel = new QGroupBox(QStringLiteral("Kostenträger"));
    panel->setObjectName(QStringLiteral("pnlKTDetail"));
    auto* form = new QFormLayout(panel);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    const int kt = TKTDaten::Kostentraeger;
    // The IK is shown read-only; new IKs come only through Neu.
    form->addRow(QStringLiteral("KT - IK"), boundEdit("DBEditKTIK", kt, "K_IK", true));
    form->addRow(QStringLiteral("Kurzbez."), boundEdit("DBEditKT_KURZBEZ", kt, "KT_KURZBEZ"));
    form->addRow(QStringLiteral("Name"), boundEdit("DBEditKT_NAME1", kt, "KT_NAME1"));
    form->addRow(QString(), boundEdit("DBEditKT_NAME2", kt, "KT_NAME2"));
    form->addRow(QString(), boundEdit("DBEditKT_NAME3", kt, "KT_NAME3"));
    form->addRow(QStringLiteral("IK Daten-Empfänger .. Logisch"), boundEdit("dbEditIKDaten", kt, "DATEN_IK"));
    form->addRow(QStringLiteral(".. Physisch"), boundEdit("ebEditIKDatenPhys", kt, "DATENPHYS_IK"));
    form->addRow(QStringLiteral("IK Papier-Annahme"), boundEdit("dbEditIKPapier", kt, "PAPIER_IK"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(actionButton(m_host.Action(QStringLiteral("actKTSave"))));
    buttons->addWidget(actionButton(m_host.Action(QStringLiteral("actKTDel"))));
    buttons->addStretch(1);
    form->addRow(buttons);
    return panel;
}

QWidget* TKTDatenPage::buildAnDetail()
{
    auto* panel = new QGroupBox(QStringLiteral("Anschrift"));
    panel->setObjectName(QStringLiteral("pnlAnDetail"));
    auto* form = new QFormLayout(panel);
    const int an = TKTDaten::Anschriften;
    form->addRow(QStringLiteral("Strasse"), boundEdit("DBEditANS_STRASSE", an, "ANS_STRASSE"));
    form->addRow(QStringLiteral("PLZ"), boundEdit("DBEditANS_PLZ", an, "ANS_PLZ"));
    form->addRow(QStringLiteral("Ort"), boundEdit("DBEditANS_ORT", an, "ANS_ORT"));
    // Shown only with the address table (see showTable); with the cost-bearer table, the save
    // button of the cost-bearer panel serves.
    Button5 = new QPushButton(QStringLiteral("Speichern"));
    Button5->setObjectName(QStringLiteral("Button5"));
    connect(Button5, &QPushButton::clicked, this, [this] { m_host.Action(QStringLiteral("actKTSave"))->trigger(); });
    form->addRow(Button5);
    return panel;
}

QWidget* TKTDatenPage::buildTransDetail()
{
    auto* panel = new QGroupBox(QStringLiteral("Kanal"));
    panel->setObjectName(QStringLiteral("pnltransdetail"));
    auto* form = new QFormLayout(panel);
    form->addRow(QStringLiteral("Kanal"), boundEdit("DBEditDFU_KANAL", TKTDaten::Transferdaten, "DFU_KANAL"));
    auto* save = new QPushButton(QStringLiteral("Änderungen speichern"));
    save->setObjectName(QStringLiteral("btnKanalSpeichern"));
    connect(save, &QPushButton::clicked, this, [this] { m_host.Action(QStringLiteral("actKTSave"))->trigger(); });
    form->addRow(save);
    return panel;
}

// Called once start-up has loaded the tables. It builds the data layer on the session, enables the
// page unless a busy phase is still running, and shows the table that is checked.
void TKTDatenPage::Started()
{
    m_daten = std::make_unique<TKTDaten>(m_host.Session());
    setEnabled(!m_busy);
    RadioGroup1Click();
}

// The page is enabled only when the data exists and the host is not busy.
void TKTDatenPage::SetBusy(bool busy)
{
    m_busy = busy;
    setEnabled(m_daten != nullptr && !busy);
}

void TKTDatenPage::fail(const QString& message)
{
    m_host.ShowMessage(QMessageBox::Critical, QStringLiteral("Norvex"), message);
}

// Only norvex::Error is caught. refresh runs after a failure too, so the grid and edits show the
// tables as they really are, for example a row left unposted.
void TKTDatenPage::guarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (const Error& e) {
        fail(e.message());
    }
    refresh();
}

void TKTDatenPage::RadioGroup1Click()
{
    if (!m_daten)
        return;
    guarded([this] {
        // checkedId is -1 when no button is checked; that falls back to the cost-bearer table.
        const int auswahl = std::max(0, m_auswahl->checkedId());
        m_daten->Waehle(auswahl, cbVerweisungen->isChecked(), cbDatenEmpf->isChecked());
        showTable();
    });
}

// The cost-bearer table shows its own panel and the address panel; the address table shows only
// the address panel, with its own save button; the transfer-data table shows the channel panel.
// "IK Neu" is offered only for cost bearers.
void TKTDatenPage::showTable()
{
    const int auswahl = m_daten->Gezeigt();
    pnlKTDetail->setVisible(auswahl == TKTDaten::Kostentraeger);
    pnlAnDetail->setVisible(auswahl == TKTDaten::Kostentraeger || auswahl == TKTDaten::Anschriften);
    Button5->setVisible(auswahl == TKTDaten::Anschriften);
    pnltransdetail->setVisible(auswahl == TKTDaten::Transferdaten);
    Button10->setVisible(auswahl == TKTDaten::Kostentraeger);

    Table& table = m_daten->GezeigteTabelle();
    // The view lets go of the old model before the unique_ptr frees it.
    dbGridKT->setModel(nullptr);
    m_model = std::make_unique<TKTGridModel>(table, TKTDaten::Spalten(table));
    dbGridKT->setModel(m_model.get());
    // Each setModel brings a new selection model, so this handler is connected again on every
    // switch. It ignores changes while m_filling, because refresh sets the current cell itself.
    connect(dbGridKT->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (m_filling)
                    return;
                if (current.column() != previous.column())
                    SelectColumn(current.column());
                if (current.row() != previous.row())
                    gridRowChanged(current.row());
            });
    const auto& spalten = m_model->Spalten();
    // A width of 0 hides the column; any other width gets 16 pixels added, for example 64 becomes
    // 80.
    for (int c = 0; c < int(spalten.size()); ++c) {
        dbGridKT->setColumnHidden(c, spalten[size_t(c)].width == 0);
        if (spalten[size_t(c)].width > 0)
            dbGridKT->setColumnWidth(c, spalten[size_t(c)].width + 16);
    }
    SelectColumn(0);
}

// A column that is out of range, or no model, gives -1: Suche then gets an empty field and
// searches K_IK in the current order.
void TKTDatenPage::SelectColumn(int column)
{
    m_column = (m_model && column >= 0 && column < m_model->columnCount()) ? column : -1;
    if (m_model)
        m_model->SetUnderlined(m_column);
}

// The search runs on the field of the underlined column, or on no field when none is selected.
void TKTDatenPage::search(const QString& text)
{
    if (!m_daten || !m_model)
        return;
    guarded([&] {
        const QString field = m_column >= 0 ? m_model->fieldOf(m_column) : QString();
        m_daten->Suche(field, text);
    });
    // Underlines the search column again after guarded's refresh.
    SelectColumn(m_column);
}

void TKTDatenPage::headerClicked(int section)
{
    if (!m_daten || !m_model)
        return;
    m_daten->Sortiere(m_model->fieldOf(section)); // a field that cannot be sorted is left as it is
    SelectColumn(section);
    refresh();
}

// A pending edit is posted before the table moves to the new row. If posting fails, setRecNo is
// not reached, and guarded's refresh puts the grid back on the table's row.
void TKTDatenPage::gridRowChanged(int row)
{
    if (!m_daten || row < 0)
        return;
    guarded([&] {
        Table& table = m_daten->GezeigteTabelle();
        if (table.state() != Table::State::Browse)
            table.post();
        table.setRecNo(row);
    });
}

// m_filling keeps the setCurrentIndex below from calling gridRowChanged again. A row outside the
// model, such as -1 for a closed table, leaves the selection as it is.
void TKTDatenPage::refresh()
{
    if (!m_daten || !m_model)
        return;
    m_filling = true;
    m_model->Refresh();
    Table& table = m_daten->GezeigteTabelle();
    const int row = table.isOpen() ? table.recNo() : -1;
    if (row >= 0 && row < m_model->rowCount()) {
        // Keeps the search column as the current column, or column 0 when none is selected.
        const QModelIndex index = m_model->index(row, std::max(0, m_column));
        dbGridKT->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        dbGridKT->scrollTo(index);
    }
    m_filling = false;
    // The address of the current cost bearer beside it; none when it has none.
    m_ohneAnschrift = m_daten->Gezeigt() == TKTDaten::Kostentraeger
        && !(table.isOpen() && table.hasField(kIK) && m_daten->PositioniereAnschrift(table.text(kIK)));
    fillEdits();
    updateSave();
}

// Each bound edit shows its field from its table's current row. It is blank and disabled when the
// table is closed, has no such field, or has no current row while browsing. An address edit is
// also blank and disabled when the cost bearer has no address. A row being edited or inserted
// counts even before it has a record number.
void TKTDatenPage::fillEdits()
{
    m_filling = true;
    for (const Bound& b : m_bound) {
        Table& table = m_daten->Tabelle(b.auswahl);
        const int field = table.isOpen() ? table.fieldIndex(b.field) : -1;
        const bool hasRow = table.isOpen() && (table.state() != Table::State::Browse || table.recNo() >= 0)
            && !(b.auswahl == TKTDaten::Anschriften && m_ohneAnschrift);
        b.edit->setText(field >= 0 && hasRow ? table.displayText(table.current(), field) : QString());
        b.edit->setEnabled(field >= 0 && hasRow);
    }
    m_filling = false;
}

// The first keystroke puts the table in edit mode, and every keystroke writes the field. Save is
// updated even after a failure, so its button follows any pending edit.
void TKTDatenPage::edited(const Bound& bound, const QString& text)
{
    if (m_filling || !m_daten)
        return;
    try {
        Table& table = m_daten->Tabelle(bound.auswahl);
        if (table.state() == Table::State::Browse)
            table.edit();
        table.setFieldText(table.fieldIndex(bound.field), text);
    } catch (const Error& e) {
        fail(e.message());
    }
    updateSave();
}

// Enabling the action emits its changed signal, which calls this again; m_updatingSave ends that
// loop after one pass.
void TKTDatenPage::updateSave()
{
    if (!m_daten || m_updatingSave)
        return;
    m_updatingSave = true;
    m_host.Action(QStringLiteral("actKTSave"))->setEnabled(!m_busy && m_daten->SpeichernMoeglich());
    m_updatingSave = false;
}

// With the cost-bearer table shown, Ctrl+Insert and Ctrl+Delete in the search line are used up
// here; other keys go on to the line edit.
bool TKTDatenPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editSearch && event->type() == QEvent::KeyPress && m_daten) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & Qt::ControlModifier) && m_daten->Gezeigt() == TKTDaten::Kostentraeger) {
            if (key->key() == Qt::Key_Insert) {
                // Pending edits are saved before Neu appends its rows. Each call runs through
                // guarded, so a failed save still goes on to the add.
                actKTSaveExecute();
                actKTAddExecute();
                return true;
            }
            if (key->key() == Qt::Key_Delete) {
                actKTDelExecute();
                return true;
            }
        }
    }
    return TPage::eventFilter(watched, event);
}

// The report is cleared first, so a failure leaves it empty; a pending edit is posted so that
// Aufloesen reads the posted row.
void TKTDatenPage::actKTResolveExecute()
{
    if (!m_daten)
        return;
    memoIKResolve->clear();
    guarded([this] {
        Table& table = m_daten->GezeigteTabelle();
        if (table.state() != Table::State::Browse)
            table.post();
        memoIKResolve->setPlainText(m_daten->Aufloesen());
    });
}

void TKTDatenPage::actKTSaveExecute()
{
    if (m_daten)
        guarded([this] { m_daten->Speichern(); });
}

void TKTDatenPage::actKTAddExecute()
{
    if (m_daten)
        guarded([this] { m_daten->Neu(editSearch->text(), Ask); });
}

void TKTDatenPage::actKTDelExecute()
{
    if (m_daten)
        guarded([this] { m_daten->Loeschen(Ask); });
}

void TKTDatenPage::actDakotaReadAnnahmeExecute()
{
    if (!m_daten)
        return;
    guarded([this] {
        // The busy guard lives only while the import runs and is released before guarded's
        // refresh.
        TBusyGuard busy(m_host);
        m_daten->ImportAnnahme([this](const QString& line) { m_host.Log(line); });
    });
}

// The list is cleared and then shown even when the check fails. Each finding keeps its IK for the
// double-click; an empty result gets one line without an IK.
void TKTDatenPage::btnPruefenClick()
{
    if (!m_daten)
        return;
    lbPruefung->clear();
    guarded([this] {
        const std::vector<TKTDaten::TBefundZeile> found = m_daten->Pruefen();
        for (const TKTDaten::TBefundZeile& b : found) {
            auto* item = new QListWidgetItem(b.Zeile, lbPruefung);
            item->setData(Qt::UserRole, b.IK);
            item->setToolTip(b.Zeile);
        }
        if (found.empty())
            new QListWidgetItem(QStringLiteral("Keine Befunde."), lbPruefung);
    });
    lbPruefung->setVisible(true);
}

// setChecked alone does not choose the table, so RadioGroup1Click follows, and the search then
// runs on the first grid column.
void TKTDatenPage::JumpTo(int auswahl, const QString& ik)
{
    if (!m_daten || ik.isEmpty())
        return;
    m_auswahl->button(auswahl)->setChecked(true);
    RadioGroup1Click();
    SelectColumn(0);
    // Setting an unchanged text emits no textChanged, so the search is called directly.
    if (editSearch->text() == ik)
        search(ik); // the same text: position again all the same
    else
        editSearch->setText(ik);
}

// Except for item 1, with the cost-bearer table the report is first made again for the current
// row; item 1 and every other table use the report as it is shown. For example, item 2 takes the
// IK after kLabelPapier and finds it in the address table.
void TKTDatenPage::PopupyItem(int item)
{
    if (!m_daten)
        return;
    if (item != 1 && m_daten->Gezeigt() == TKTDaten::Kostentraeger)
        actKTResolveExecute();
    const QString report = memoIKResolve->toPlainText();
    struct Ziel {
        const QString* label;
        int auswahl;
    };
    const Ziel ziele[] = {
        {&TKTDaten::kLabelKostentraeger, TKTDaten::Kostentraeger},
        {&TKTDaten::kLabelVersKarte, TKTDaten::Kostentraeger},
        {&TKTDaten::kLabelPapier, TKTDaten::Anschriften},
        {&TKTDaten::kLabelDatenPhysisch, TKTDaten::Transferdaten},
    };
    // Keeps the index within the four entries of ziele.
    if (item < 0 || item > 3)
        return;
    const QString ik = TKTDaten::IKAusReport(report, *ziele[item].label);
    if (ik.isEmpty())
        return;
    JumpTo(ziele[item].auswahl, ik);
    // For the channel item, the transfer-data row is moved past empty channels and the view
    // refreshed to show that row.
    if (item == 3) {
        m_daten->UeberspringeLeereKanaele();
        refresh();
    }
}

} // namespace norvex
