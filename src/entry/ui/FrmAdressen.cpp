/*
 * Builds the address maintenance window on the data module's address table. It shows a bold title
 * and an editable grid of postal code, place, street and remark, with its navigator and a button
 * that deletes the marked rows. Below the grid sit a filter line, a search line and a record
 * count. Every filter or search keystroke first posts the grid's pending edit, so a typed row
 * reaches the table before the data module narrows or moves the rows. The count is redrawn after
 * filtering and on each model reset. Closing posts once more and reaches the base dialog's done
 * only when tryClose succeeds.
 */
#include "entry/ui/FrmAdressen.h"

#include "core/Table.h"
#include "entry/Verwaltung.h"
#include "entry/ui/DbGrid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvex {

TfrmAdressen::TfrmAdressen(TdmVerwaltung& dm, QWidget* parent)
    : TVerwaltungsFenster(dm, QStringLiteral("frmAdressen"), QStringLiteral("Adressen"), parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("gespeicherte Adressen"));
    title->setObjectName(QStringLiteral("lblAdressen"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);

    // The columns are postal code, place, street and remark, in that order. The widths set after
    // SetTable address them by index 0 to 2, so reordering them here changes which column gets 70,
    // 150 or 200 pixels.
    dbgAdressen = new TDbGrid(QStringLiteral("dbgAdressen"), {{stamm::plz, QStringLiteral("plz")},
                                                              {stamm::ort, QStringLiteral("ort")},
                                                              {stamm::strasse, QStringLiteral("strasse")},
                                                              {stamm::bem, QStringLiteral("info")}});
    dbgAdressen->SetEditable(true);
    dbgAdressen->setSelectionMode(QAbstractItemView::ExtendedSelection);
    navAdressen = new TDbNavigator(QStringLiteral("navAdressen"), *dbgAdressen,
                                   TDbNavigator::Insert | TDbNavigator::Delete | TDbNavigator::Post
                                       | TDbNavigator::Cancel);
    bind(*dbgAdressen, navAdressen);

    auto* bar = new QHBoxLayout;
    bar->addWidget(navAdressen);
    // The keys of the marked rows go to the data module as one list, so a multi-row selection is
    // deleted in a single call.
    bar->addWidget(markierteLoeschen(*dbgAdressen, QStringLiteral("Adressen"),
                                     [this](const QList<quint64>& marks) { m_dm.DeleteAdressen(marks); }));
    bar->addStretch(1);
    layout->addLayout(bar);

    auto* filter = new QHBoxLayout;
    auto* lblFilter = new QLabel(QStringLiteral("Filter"));
    editFilter = new QLineEdit;
    editFilter->setObjectName(QStringLiteral("editFilter"));
    lblFilter->setBuddy(editFilter);
    auto* lblSuche = new QLabel(QStringLiteral("Suchen"));
    editSuche = new QLineEdit;
    editSuche->setObjectName(QStringLiteral("editSuche"));
    lblSuche->setBuddy(editSuche);
    lblAnzahl = new QLabel;
    lblAnzahl->setObjectName(QStringLiteral("lblAnzahl"));
    filter->addWidget(lblFilter);
    filter->addWidget(editFilter, 1);
    filter->addWidget(lblSuche);
    filter->addWidget(editSuche, 1);
    filter->addWidget(lblAnzahl);
    layout->addLayout(filter);
    layout->addWidget(dbgAdressen, 1);

    connect(editFilter, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The post comes first so an edited row is stored before the filter changes which rows are
        // visible. The count label is then read back from the filtered table.
        dbgAdressen->Post();
        m_dm.FilterAdressen(text);
        dbgAdressen->Refresh();
        showCount();
    });
    connect(editSuche, &QLineEdit::textEdited, this, [this](const QString& text) {
        dbgAdressen->Post();
        // The grid is redrawn only when the search reports a match; otherwise nothing is
        // refreshed.
        if (m_dm.SucheAdresse(text))
            dbgAdressen->Refresh();
    });
    // Widths and the first count are set only after the table is bound, so they apply to its
    // columns and rows.
    dbgAdressen->SetTable(&m_dm.cdsAdressen());
    connect(dbgAdressen->Model(), &QAbstractItemModel::modelReset, this, &TfrmAdressen::showCount);
    dbgAdressen->setColumnWidth(0, 70);
    dbgAdressen->setColumnWidth(1, 150);
    dbgAdressen->setColumnWidth(2, 200);
    showCount();
    resize(720, 480);
}

void TfrmAdressen::showCount()
{
    // This is read from the table on each call, so it follows whatever row set the last filter
    // left.
    lblAnzahl->setText(QStringLiteral("%1 Adressen").arg(m_dm.cdsAdressen().rowCount()));
}

void TfrmAdressen::done(int result)
{
    // Posting before tryClose stores a half-typed row before the close action runs. If tryClose
    // declines, the dialog stays open with that row already posted.
    dbgAdressen->Post();
    if (!tryClose([this] { m_dm.CloseAdressen(); }))
        return;
    TVerwaltungsFenster::done(result);
}

} // namespace norvex
