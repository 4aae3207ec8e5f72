/*
 * Builds the tariff administration window: an editable grid over the tariff table on top, and
 * below it an editable grid over the billing positions of the current tariff, each with its own
 * navigator, followed by one label per line of TdmVerwaltung::ArtErklaerung. Whenever the tariff
 * grid's current row, data or model changes, tarifChanged asks the data module for the current
 * tariff's detail table, binds it to the lower grid and shows the tariff's name. Closing first
 * posts pending edits in both grids, then saves the tariffs through tryClose; if that does not
 * succeed, the window stays open.
 */
#include "entry/ui/FrmTarife.h"

#include "core/Table.h"
#include "entry/Verwaltung.h"
#include "entry/ui/DbGrid.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace norvex {

namespace {

// The kind of a billing position is chosen from its list.
class TArtDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The kind is edited in a combo box filled with TdmVerwaltung::Arten, so only the kinds in
    // that list can be chosen.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        box->setObjectName(QStringLiteral("cbArt"));
        box->addItems(TdmVerwaltung::Arten());
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* box = static_cast<QComboBox*>(editor);
        // findText gives -1 when the stored text is not in the list; qMax then selects the first
        // entry, and confirming the editor writes that entry back.
        box->setCurrentIndex(qMax(0, box->findText(index.data(Qt::EditRole).toString())));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // Stores the chosen text, not its index, so the field keeps the kind's name.
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
    }
};

} // namespace

TfrmTarife::TfrmTarife(TdmVerwaltung& dm, QWidget* parent)
    : TVerwaltungsFenster(dm, QStringLiteral("frmTarife"), QStringLiteral("Verwaltung: Tarife"), parent)
{
    auto* layout = new QVBoxLayout(this);

    dbgTarif = new TDbGrid(QStringLiteral("dbgTarif"), {{stamm::Tarifbez, QStringLiteral("Tarif")}});
    dbgTarif->SetEditable(true);
    navTarif = new TDbNavigator(QStringLiteral("navTarif"), *dbgTarif,
                                TDbNavigator::Insert | TDbNavigator::Delete | TDbNavigator::Post | TDbNavigator::Cancel);
    bind(*dbgTarif, navTarif);
    layout->addWidget(navTarif);
    layout->addWidget(dbgTarif, 2);

    auto* details = new QGroupBox(QStringLiteral("Leistungspositionen für Tarif"));
    details->setObjectName(QStringLiteral("gbTarifdetail"));
    auto* inner = new QVBoxLayout(details);
    lblTarifbez = new QLabel;
    lblTarifbez->setObjectName(QStringLiteral("lblTarifbez"));
    QFont bold = lblTarifbez->font();
    bold.setBold(true);
    lblTarifbez->setFont(bold);
    inner->addWidget(lblTarifbez);
    dbgTarifdetail = new TDbGrid(QStringLiteral("dbgTarifdetail"),
                                 {{stamm::Detailbez, QStringLiteral("Bezeichnung")},
                                  {stamm::Tarif, QStringLiteral("TarifNum")},
                                  {stamm::PosNum, QStringLiteral("PosNum")},
                                  {stamm::EPreis, QStringLiteral("EPreis")},
                                  {stamm::Art, QStringLiteral("Art")},
                                  {stamm::Ust, QStringLiteral("Ust")},
                                  {stamm::PCT_Abschlag, QStringLiteral("% Abschlag")},
                                  {stamm::freikm, QStringLiteral("gilt ab Km")}});
    dbgTarifdetail->SetEditable(true);
    // Column 4 is "Art" in the column list above (0 Bezeichnung, 1 TarifNum, 2 PosNum, 3 EPreis, 4
    // Art); the delegate is parented to the grid and goes with it.
    dbgTarifdetail->setItemDelegateForColumn(4, new TArtDelegate(dbgTarifdetail));
    navTarifdetail = new TDbNavigator(QStringLiteral("navTarifdetail"), *dbgTarifdetail,
                                      TDbNavigator::Insert | TDbNavigator::Delete | TDbNavigator::Post
                                          | TDbNavigator::Cancel);
    bind(*dbgTarifdetail, navTarifdetail);
    inner->addWidget(navTarifdetail);
    inner->addWidget(dbgTarifdetail, 1);
    // Counts from 1, so the labels are named lblArt1, lblArt2 and so on, in the order of
    // ArtErklaerung.
    int line = 0;
    for (const QString& text : TdmVerwaltung::ArtErklaerung()) {
        auto* label = new QLabel(text);
        label->setObjectName(QStringLiteral("lblArt%1").arg(++line));
        inner->addWidget(label);
    }
    layout->addWidget(details, 3);

    // Connected before SetTable, so a row change caused by binding the table also reaches
    // tarifChanged.
    connect(dbgTarif, &TDbGrid::CurrentRowChanged, this, &TfrmTarife::tarifChanged);
    dbgTarif->SetTable(&m_dm.cdsTarif());
    // A renamed tariff shows its new name above its positions.
    connect(dbgTarif->Model(), &QAbstractItemModel::dataChanged, this, &TfrmTarife::tarifChanged);
    // A reset of the tariff model also refreshes the lower part, so it never shows the positions
    // of a tariff that is no longer current.
    connect(dbgTarif->Model(), &QAbstractItemModel::modelReset, this, &TfrmTarife::tarifChanged);
    // One width for each of the eight detail columns, in their order; the loop bound must match
    // the column count.
    const int widths[] = {220, 80, 80, 90, 40, 50, 80, 80};
    for (int c = 0; c < 8; ++c)
        dbgTarifdetail->setColumnWidth(c, widths[c]);
    resize(820, 640);
}

void TfrmTarife::tarifChanged()
{
    // May be null. The label is then cleared, and the grid is bound to null if it was bound to a
    // table before.
    Table* details = m_dm.Tarifdetails();
    // Rebinding only on a real change keeps the lower grid from being reset on every dataChanged,
    // for example while a tariff is renamed.
    if (details != dbgTarifdetail->DataTable())
        dbgTarifdetail->SetTable(details);
    lblTarifbez->setText(details ? m_dm.cdsTarif().text(stamm::Tarifbez) : QString());
}

void TfrmTarife::done(int result)
{
    // Commits cell edits still in progress in both grids, so the save below includes them.
    dbgTarif->Post();
    dbgTarifdetail->Post();
    // When tryClose fails, the base done is never reached and the window stays open.
    if (!tryClose([this] { m_dm.SaveTarife(); }))
        return;
    TVerwaltungsFenster::done(result);
}

} // namespace norvex
