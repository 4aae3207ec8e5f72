/*
 * Shows the insured-person templates in one of two modes. In administration mode (auswahl false)
 * the grid is editable, with a navigator and a button that deletes the marked rows. In selection
 * mode the grid is read-only, and OK, F10, a double click or Enter in the grid accept the current
 * choice. The filter field reapplies the surname filter on every key release and shows how many
 * rows were found. On closing, pending edits are posted and CloseVersicherte decides the final
 * result.
 */
#include "entry/ui/FrmVersicherte.h"

#include "core/Table.h"
#include "entry/Verwaltung.h"
#include "entry/ui/DbGrid.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvex {

namespace {

// Seventeen fields use their field name as their header, followed by the remark field as "Info":
// eighteen columns in all.
TDbGrid::Columns templateColumns()
{
    TDbGrid::Columns columns;
    for (const char* field : {"Nachname", "Vorname", "Geb", "VersNum", "IKPat", "Status", "ZuzaKennz", "Strasse",
                              "Plz", "Ort", "GenZeich", "GenDatum", "VODatum", "ZStrasse", "ZPlz", "ZOrt", "VONum"})
        columns.push_back({QLatin1String(field), QLatin1String(field)});
    columns.push_back({stamm::bem, QStringLiteral("Info")});
    return columns;
}

} // namespace

TfrmVersicherte::TfrmVersicherte(TdmVerwaltung& dm, bool auswahl, QWidget* parent)
    : TVerwaltungsFenster(dm, QStringLiteral("frmVersicherte"), QStringLiteral("Vorlagen: Versicherte"), parent)
    , m_auswahl(auswahl)
{
    auto* layout = new QVBoxLayout(this);

    auto* filter = new QHBoxLayout;
    auto* lblFilter = new QLabel(QStringLiteral("Filter (Nachname)"));
    editFilter = new QLineEdit;
    editFilter->setObjectName(QStringLiteral("editFilter"));
    editFilter->installEventFilter(this);
    lblFilter->setBuddy(editFilter);
    lblAnzahl = new QLabel;
    lblAnzahl->setObjectName(QStringLiteral("lblAnzahl"));
    lblAnzahl->setMinimumWidth(100);
    lblAnzahl->hide();
    filter->addWidget(lblFilter);
    filter->addWidget(editFilter);
    filter->addWidget(lblAnzahl);
    filter->addStretch(1);
    layout->addLayout(filter);

    dbgVersicherte = new TDbGrid(QStringLiteral("dbgVersicherte"), templateColumns());
    // Extended selection lets several rows be marked for the delete button created below.
    dbgVersicherte->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dbgVersicherte->SetEditable(!auswahl);
    // Lets eventFilter turn Enter in the grid into acceptance when in selection mode.
    dbgVersicherte->installEventFilter(this);
    navVersicherte = new TDbNavigator(QStringLiteral("navVersicherte"), *dbgVersicherte,
                                      TDbNavigator::Insert | TDbNavigator::Delete | TDbNavigator::Edit
                                          | TDbNavigator::Post | TDbNavigator::Cancel);
    navVersicherte->setVisible(!auswahl);
    bind(*dbgVersicherte, navVersicherte);

    auto* bar = new QHBoxLayout;
    bar->addWidget(navVersicherte);
    // The button hands the marked rows, as a list of quint64 values, to the data module's delete.
    QPushButton* loeschen = markierteLoeschen(*dbgVersicherte, QStringLiteral("Versichertenvorlagen"),
                                              [this](const QList<quint64>& marks) { m_dm.DeleteVersicherte(marks); });
    loeschen->setVisible(!auswahl); // choosing a template changes none
    bar->addWidget(loeschen);
    bar->addStretch(1);
    layout->addLayout(bar);
    layout->addWidget(dbgVersicherte, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("Auswahl in Verordnung übernehmen"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // OK is the default button only in selection mode, where it is also the only one shown.
    btnOK->setDefault(auswahl);
    btnAbbruch = new QPushButton(QStringLiteral("Abbruch"));
    btnAbbruch->setObjectName(QStringLiteral("btnAbbruch"));
    buttons->addWidget(btnOK);
    buttons->addWidget(btnAbbruch);
    layout->addLayout(buttons);
    btnOK->setVisible(auswahl);
    btnAbbruch->setVisible(auswahl);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnAbbruch, &QPushButton::clicked, this, &QDialog::reject);

    actDatenUebernehmen = new QAction(QStringLiteral("Daten übernehmen"), this);
    actDatenUebernehmen->setObjectName(QStringLiteral("actDatenUebernehmen"));
    actDatenUebernehmen->setShortcut(Qt::Key_F10);
    actDatenUebernehmen->setVisible(auswahl);
    actDatenUebernehmen->setEnabled(auswahl);
    connect(actDatenUebernehmen, &QAction::triggered, this, &QDialog::accept);
    // Only in selection mode is the F10 action reachable, through the grid's context menu and its
    // shortcut, and only then does a double click accept.
    if (auswahl) {
        dbgVersicherte->addAction(actDatenUebernehmen);
        dbgVersicherte->setContextMenuPolicy(Qt::ActionsContextMenu);
        connect(dbgVersicherte, &QAbstractItemView::doubleClicked, this, &QDialog::accept);
    }

    // Set before binding the table, so the grid first shows the rows ordered by surname, then by
    // first name.
    m_dm.cdsVersicherte().setSortOrder(QStringLiteral("Nachname;Vorname"));
    dbgVersicherte->SetTable(&m_dm.cdsVersicherte());
    resize(980, 520);
}

void TfrmVersicherte::SetFilter(const QString& text)
{
    editFilter->setText(text);
    applyFilter();
}

void TfrmVersicherte::applyFilter()
{
    // Commits a pending edit before the filter changes which rows the table holds.
    dbgVersicherte->Post();
    const int count = m_dm.FilterVersicherte(editFilter->text());
    // A negative count hides the label; any count of zero or more is shown, for example "3
    // gefunden".
    lblAnzahl->setVisible(count >= 0);
    if (count >= 0)
        lblAnzahl->setText(QStringLiteral("%1 gefunden").arg(count));
    dbgVersicherte->Refresh();
}

bool TfrmVersicherte::eventFilter(QObject* watched, QEvent* event)
{
    // Uses KeyRelease because the line edit has already taken in the key by then, so the filter
    // sees the new text; the event is not consumed.
    if (watched == editFilter && event->type() == QEvent::KeyRelease)
        applyFilter();
    if (watched == dbgVersicherte && m_auswahl && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            // Consuming Enter keeps the grid from handling it as well.
            return true;
        }
    }
    return TVerwaltungsFenster::eventFilter(watched, event);
}

void TfrmVersicherte::done(int result)
{
    dbgVersicherte->Post();
    bool ok = result == QDialog::Accepted;
    // ok is captured by reference, so the value returned by CloseVersicherte replaces the dialog's
    // own result; when tryClose fails, the window stays open.
    if (!tryClose([&] { ok = m_dm.CloseVersicherte(ok); }))
        return;
    TVerwaltungsFenster::done(ok ? QDialog::Accepted : QDialog::Rejected);
}

} // namespace norvex
