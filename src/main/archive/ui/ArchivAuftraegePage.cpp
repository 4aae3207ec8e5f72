/*
 * Shows the order store as a grid on the tab "Archiv Aufträge" and turns the shared context menu's
 * "Gehe zu Rechnung" into a call on the invoice page's TArchivAnsicht. The page stays disabled and
 * its grid unbound until Started binds the grid to the Auftraege table of that shared
 * TArchivAnsicht. The invoice page must therefore exist before this one. After binding, m_gebunden
 * lets the tab-change refresh and the jump run. A failed jump arrives as Error and is shown in a
 * critical message box.
 */
#include "main/archive/ui/ArchivAuftraegePage.h"

#include "core/Error.h"
#include "core/Table.h"
#include "entry/ui/DbGrid.h"
#include "main/archive/ui/ArchivRechnungPage.h"
#include "main/common/ui/PopupX.h"

#include <QAbstractItemView>
#include <QAction>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace norvex {

TArchivAuftraegePage::TArchivAuftraegePage(TFrameHost& host, TPopupX& popupX, TArchivRechnungPage& rechnungen,
                                           QWidget* parent)
    : TPage(parent)
    , m_host(host)
    , m_popupX(popupX)
    , m_rechnungen(rechnungen)
{
    auto* layout = new QVBoxLayout(this);
    dbGridAuftraege = new TDbGrid(QStringLiteral("dbGridAuftraege"), {});
    dbGridAuftraege->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dbGridAuftraege->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(dbGridAuftraege, 1);
    // The menu is opened at the click's global position with the grid as its component;
    // gotoRechnung and Auswahl later compare PopupComponent or the passed control against the
    // grid.
    connect(dbGridAuftraege, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        m_popupX.Oeffnen(dbGridAuftraege, dbGridAuftraege->viewport()->mapToGlobal(pos));
    });
    // The action is the host's shared one and fires whatever control the menu was opened on, so
    // gotoRechnung decides by PopupComponent what the order is.
    connect(m_host.Action(QStringLiteral("actGotoRechnung")), &QAction::triggered, this,
            &TArchivAuftraegePage::gotoRechnung);
    setEnabled(false); // until the start-up has loaded the orders
}

void TArchivAuftraegePage::setupColumns()
{
    QTableView& g = *dbGridAuftraege;
    // Each entry holds the field name, column title, width and alignment handed to SetupColumn.
    const struct {
        const char* field;
        const char* title;
        int width;
        Qt::Alignment align;
    } columns[] = {
        {"A_ID", "lfdNr.", 30, Qt::AlignRight},
        {"A_ABS_EIGN_IK", "Abs IK", 60, Qt::AlignRight},
        {"A_EMPF_IK", "Empf IK", 60, Qt::AlignRight},
        {"A_EMPF_NAME", "Name", 100, Qt::AlignLeft},
        {"A_EMPF_EMAIL", "Email", 100, Qt::AlignLeft},
        {"A_ERZEUGT", "erzeugt", 60, Qt::AlignLeft},
        {"A_ENC", "verschlüsselt", 60, Qt::AlignLeft},
        {"A_VERSANDT", "versandt", 80, Qt::AlignLeft},
        {"A_HANDLE", "ID", 200, Qt::AlignLeft},
        {"A_TRANSFER", "Datei", 60, Qt::AlignLeft},
        {"DTAREF", "Dta.Ref", 60, Qt::AlignRight},
    };
    for (const auto& c : columns)
        SetupColumn(g, QLatin1String(c.field), QString::fromUtf8(c.title), c.width, c.align);
}

void TArchivAuftraegePage::Started()
{
    // Both tabs work on one order table because it comes from the invoice page's TArchivAnsicht;
    // the columns are set up only after the table is bound.
    dbGridAuftraege->SetTable(&m_rechnungen.Ansicht().Auftraege());
    setupColumns();
    m_gebunden = true;
    setEnabled(true);
}

std::optional<TAuftragAuswahl> TArchivAuftraegePage::Auswahl(const QWidget* control) const
{
    Table* table = dbGridAuftraege->DataTable();
    // A selection comes only from the grid itself, and only once a table is bound; for any other
    // control the caller gets no orders.
    if (control != dbGridAuftraege || !table)
        return std::nullopt;
    return ArchivAuswahl(*table, dbGridAuftraege->SelectedBookmarks());
}

void TArchivAuftraegePage::TabGewechselt()
{
    const auto* stack = qobject_cast<const QStackedWidget*>(parentWidget());
    // A hidden grid is not refreshed, and before Started there is nothing bound to refresh.
    if (m_gebunden && stack && stack->currentWidget() == this)
        dbGridAuftraege->Refresh();
}

void TArchivAuftraegePage::GeheZuRechnung(qint64 auftragId)
{
    // The jump is ignored before binding and while the host is busy; the rules' bool result is not
    // used here.
    if (!m_gebunden || m_host.Busy())
        return;
    try {
        m_rechnungen.Ansicht().GeheZuRechnung(auftragId);
    } catch (const Error& e) {
        m_host.ShowMessage(QMessageBox::Critical, QStringLiteral("Norvex"), e.message());
    }
}

void TArchivAuftraegePage::gotoRechnung()
{
    // The order of the current row of the order archive grid, or of the
    // item selected in the outgoing basket (its data: the order's A_ID).
    QWidget* on = m_popupX.PopupComponent();
    // -1 means "no order". It is passed on when the grid has no current row or the basket's
    // current index is invalid.
    qint64 id = -1;
    if (on == dbGridAuftraege) {
        Table* t = dbGridAuftraege->DataTable();
        if (t && t->current().isValid())
            id = t->asInt(QStringLiteral("A_ID"));
    } else if (on && on->objectName() == QLatin1String("ausgangskorb")) {
        const auto* view = qobject_cast<const QAbstractItemView*>(on);
        // With no selection in the basket nothing happens at all, unlike the grid case, which
        // still passes -1.
        if (!view || !view->selectionModel() || !view->selectionModel()->hasSelection())
            return;
        const QModelIndex current = view->currentIndex();
        if (current.isValid())
            id = current.data(Qt::UserRole).toLongLong();
    } else {
        // For any other control, or none, no jump is made.
        return;
    }
    GeheZuRechnung(id);
}

} // namespace norvex
