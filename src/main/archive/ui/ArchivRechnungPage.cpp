/*
 * Builds the tab "Archiv Rechnung": the search field, the "Filtern" checkbox and its panel of
 * dates and status radio buttons, the print button and the invoice archive grid. Every control
 * change reads all controls into a TArchivFilter and hands it to the TArchivAnsicht this page
 * owns, then refreshes the grid. The page itself serves as that TArchivAnsicht's host for
 * messages, questions and tab changes. Nothing works until Started binds the grid: m_gebunden
 * guards the filter and the print button, and bereit also blocks while the host is busy. Each grid
 * operation runs through ausfuehren, which shows any Error in a critical box and refreshes the
 * grid afterwards.
 */
#include "main/archive/ui/ArchivRechnungPage.h"

#include "core/Error.h"
#include "core/Table.h"
#include "entry/ui/DbGrid.h"
#include "main/session/ProgramSession.h"
#include "main/common/ui/PopupX.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace norvex {

namespace {

const QString kCaption = QStringLiteral("Norvex");

// Rows of the status "erledigt" in grey on the button face, the others in
// the window text colour on the grid's colour; selected rows keep the
// selection colours; never bold, italic or underlined.
class TStatusDelegate : public QStyledItemDelegate {
public:
    // The delegate keeps a reference to the page's m_status, not a copy. It therefore sees the
    // value that setupColumns sets after the delegate was created.
    TStatusDelegate(QTableView& grid, const bool& status)
        : QStyledItemDelegate(&grid), m_grid(grid), m_status(status)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->font.setBold(false);
        option->font.setItalic(false);
        option->font.setUnderline(false);
        // Rows are coloured only with status support; selected rows keep the style's selection
        // colours.
        if (!m_status || (option->state & QStyle::State_Selected))
            return;
        // The status column is looked up by name for each painted cell; -1, meaning none, leaves
        // the row uncoloured as "not erledigt".
        const int c = FindColumn(m_grid, TArchivAnsicht::kStatus);
        const bool erledigt = c >= 0 && index.siblingAtColumn(c).data().toString() == TArchivAnsicht::kErledigt;
        const QPalette& p = option->palette;
        option->backgroundBrush = erledigt ? p.brush(QPalette::Button) : p.brush(QPalette::Base);
        option->palette.setColor(QPalette::Text, erledigt ? QColor(Qt::gray) : p.color(QPalette::WindowText));
    }

private:
    QTableView& m_grid;
    const bool& m_status;
};

} // namespace

TArchivRechnungPage::TArchivRechnungPage(TFrameHost& host, TPopupX& popupX, QWidget* parent)
    : TPage(parent)
    , m_host(host)
    , m_popupX(popupX)
    , m_ansicht(std::make_unique<TArchivAnsicht>(host.Session(), *this))
{
    // The controls must exist before the actions are connected, since the lambdas and the delegate
    // refer to them.
    build();
    // The three invoice actions run only when the menu was opened on this grid, and each goes
    // through ausfuehren for its busy check and error box.
    auto on = [this](const char* name, const std::function<void()>& op) {
        connect(m_host.Action(QLatin1String(name)), &QAction::triggered, this, [this, op] {
            if (aufGrid())
                ausfuehren(op);
        });
    };
    on("actRechView", [this] { m_ansicht->Ansehen(); });
    on("actRechKorr", [this] { m_ansicht->Korrigieren(); });
    on("actRechDelete", [this] { m_ansicht->Loeschen(); });
    connect(m_host.Action(QStringLiteral("actGotoAuftrag")), &QAction::triggered, this, [this] { gotoAuftrag(); });
    // Each entry of the submenu "Rechnung-Status" sets "erledigt" when its object name is
    // mnuStatusErledigt and "offen" for any other entry.
    for (QAction* entry : m_popupX.RechnungStatus()->actions()) {
        const QString status = entry->objectName() == QLatin1String("mnuStatusErledigt") ? TArchivAnsicht::kErledigt
                                                                                          : TArchivAnsicht::kOffen;
        connect(entry, &QAction::triggered, this, [this, status] { StatusSetzen(status); });
    }
}

TArchivRechnungPage::~TArchivRechnungPage()
{
    // Child widgets are deleted in the base destructor, after m_ansicht has already gone.
    // Unbinding here means the grid holds no pointer to its table by then.
    dbGridRechnungen->SetTable(nullptr);
}

void TArchivRechnungPage::build()
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    layout->addLayout(top);

    auto* lblSuchen = new QLabel(QStringLiteral("Suchen"));
    lblSuchen->setObjectName(QStringLiteral("lblSuchen"));
    top->addWidget(lblSuchen);
    editSuchen = new QLineEdit;
    editSuchen->setObjectName(QStringLiteral("editSuchen"));
    editSuchen->setFixedWidth(120);
    // The page watches the field's key releases in eventFilter, so the search follows each
    // keystroke.
    editSuchen->installEventFilter(this);
    lblSuchen->setBuddy(editSuchen);
    top->addWidget(editSuchen);

    cbFiltern = new QCheckBox(QStringLiteral("Filtern"));
    cbFiltern->setObjectName(QStringLiteral("cbFiltern"));
    top->addWidget(cbFiltern);

    pnlFilter = new QWidget;
    pnlFilter->setObjectName(QStringLiteral("pnlFilter"));
    auto* filter = new QHBoxLayout(pnlFilter);
    filter->setContentsMargins(0, 0, 0, 0);
    filter->addWidget(new QLabel(QStringLiteral("Rechnungsdatum:")));
    auto datum = [](const char* name, const QDate& date) {
        auto* edit = new QDateEdit(date);
        edit->setObjectName(QLatin1String(name));
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        edit->setCalendarPopup(true);
        return edit;
    };
    // The default range runs from seven days before today to today, so it covers eight calendar
    // days with both ends included.
    const QDate heute = dates::toDate(dates::today());
    rarchiv_ab = datum("rarchiv_ab", heute.addDays(-7));
    filter->addWidget(rarchiv_ab);
    filter->addWidget(new QLabel(QStringLiteral("bis")));
    rarchiv_bis = datum("rarchiv_bis", heute);
    filter->addWidget(rarchiv_bis);
    rbNurOffen = new QRadioButton(QStringLiteral("nur offen"));
    rbNurOffen->setObjectName(QStringLiteral("rbNurOffen"));
    rbNurOffen->setChecked(true);
    rbNurErledigt = new QRadioButton(QStringLiteral("nur erledigt"));
    rbNurErledigt->setObjectName(QStringLiteral("rbNurErledigt"));
    rbAlle = new QRadioButton(QStringLiteral("alle"));
    rbAlle->setObjectName(QStringLiteral("rbAlle"));
    for (QRadioButton* rb : {rbNurOffen, rbNurErledigt, rbAlle})
        filter->addWidget(rb);
    filter->addStretch(1);
    // The panel starts hidden to match the unchecked "Filtern".
    pnlFilter->setVisible(false);
    top->addStretch(1);

    btnDrucken = new QPushButton(QStringLiteral("Drucken"));
    btnDrucken->setObjectName(QStringLiteral("btnDrucken"));
    top->addWidget(btnDrucken);
    // The filter's panel below the search line, shown with "Filtern".
    layout->addWidget(pnlFilter);

    dbGridRechnungen = new TDbGrid(QStringLiteral("dbGridRechnungen"), {});
    dbGridRechnungen->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dbGridRechnungen->setContextMenuPolicy(Qt::CustomContextMenu);
    // The delegate is installed before setupColumns has determined m_status. It reads the flag
    // through its reference, so it follows the value set later.
    dbGridRechnungen->setItemDelegate(new TStatusDelegate(*dbGridRechnungen, m_status));
    layout->addWidget(dbGridRechnungen, 1);

    connect(dbGridRechnungen, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        m_popupX.Oeffnen(dbGridRechnungen, dbGridRechnungen->viewport()->mapToGlobal(pos));
    });
    connect(cbFiltern, &QCheckBox::toggled, this, [this](bool on) {
        pnlFilter->setVisible(on);
        ApplyArchivFilter();
    });
    connect(rarchiv_ab, &QDateEdit::dateChanged, this, [this] { ApplyArchivFilter(); });
    connect(rarchiv_bis, &QDateEdit::dateChanged, this, [this] { ApplyArchivFilter(); });
    for (QRadioButton* rb : {rbNurOffen, rbNurErledigt, rbAlle})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                ApplyArchivFilter();
        });
    connect(btnDrucken, &QPushButton::clicked, this, &TArchivRechnungPage::Drucken);
    // The page stays disabled until Started; SetBusy later re-enables it only once it is bound.
    setEnabled(false); // until the start-up has loaded the archive
}

bool TArchivRechnungPage::eventFilter(QObject* watched, QEvent* event)
{
    // Every key release applies the filter and search, including releases of keys that do not
    // change the text. The base class result is returned, so the event is not consumed.
    if (watched == editSuchen && event->type() == QEvent::KeyRelease)
        ApplyArchivFilter();
    return TPage::eventFilter(watched, event);
}

void TArchivRechnungPage::setupColumns()
{
    QTableView& g = *dbGridRechnungen;
    SetupColumn(g, QStringLiteral("R_ID"), QStringLiteral("lfdNr."), 30, Qt::AlignRight);
    SetupColumn(g, QStringLiteral("R_NUMMER"), QStringLiteral("Nummer"), 98, Qt::AlignLeft);
    SetupColumn(g, QStringLiteral("R_DATUM"), QStringLiteral("Datum"), 60, Qt::AlignLeft);
    SetupColumn(g, QStringLiteral("R_FILENAME"), QStringLiteral("Datei"), 200, Qt::AlignLeft);
    SetupNumColumn(g, QStringLiteral("R_BETRAG"), QStringLiteral("Betrag"), QStringLiteral("#.00"),
                   QStringLiteral("#.00"), 50, Qt::AlignRight);
    SetupColumn(g, QStringLiteral("R_HANDLE"), QStringLiteral("ID"), 200, Qt::AlignLeft);
    SetupColumn(g, QStringLiteral("R_STATUS"), QStringLiteral("Status"), 60, Qt::AlignLeft);
    // With the header's kSpaltenMitStatus of 7, status support depends on the bound model's column
    // count. An archive file without R_STATUS yields six columns and no status support.
    m_status = TArchivAnsicht::StatusUnterstuetzt(dbGridRechnungen->Model()->columnCount());
    // Without status support the status filter is neither shown nor applied.
    for (QRadioButton* rb : {rbNurOffen, rbNurErledigt, rbAlle})
        rb->setVisible(m_status);
}

void TArchivRechnungPage::Started()
{
    // The table must be bound before setupColumns, which reads the model's column count.
    dbGridRechnungen->SetTable(&m_ansicht->Rechnungen());
    setupColumns();
    // m_gebunden must be set before TabGewechselt; otherwise ApplyArchivFilter would return
    // without applying anything.
    m_gebunden = true;
    setEnabled(true);
    TabGewechselt();
}

void TArchivRechnungPage::SetBusy(bool busy)
{
    // A page that is not yet bound stays disabled even when the busy state ends.
    setEnabled(!busy && m_gebunden);
}

bool TArchivRechnungPage::aktiv() const
{
    // The tab counts as active when this page is the current widget of its parent stack; any other
    // parent makes it inactive.
    const auto* stack = qobject_cast<const QStackedWidget*>(parentWidget());
    return stack && stack->currentWidget() == this;
}

bool TArchivRechnungPage::bereit() const
{
    return m_gebunden && !m_host.Busy();
}

TArchivFilter TArchivRechnungPage::Filter() const
{
    TArchivFilter f;
    f.Filtern = cbFiltern->isChecked();
    f.Ab = dates::fromDate(rarchiv_ab->date());
    f.Bis = dates::fromDate(rarchiv_bis->date());
    // If no radio button is checked, the filter falls back to "alle".
    f.Status = rbNurOffen->isChecked()      ? TStatusFilter::NurOffen
        : rbNurErledigt->isChecked() ? TStatusFilter::NurErledigt
                                     : TStatusFilter::Alle;
    f.Suchen = editSuchen->text();
    return f;
}

void TArchivRechnungPage::ApplyArchivFilter()
{
    // Before Started the filter is not applied and the grid is not refreshed.
    if (!m_gebunden)
        return;
    try {
        m_ansicht->ApplyArchivFilter(aktiv(), Filter(), m_status);
    } catch (const Error& e) {
        m_host.ShowMessage(QMessageBox::Critical, kCaption, e.message());
    }
    // The grid is refreshed even after a failure, so it shows whatever state the table was left
    // in.
    dbGridRechnungen->Refresh();
}

void TArchivRechnungPage::TabGewechselt()
{
    ApplyArchivFilter();
    // The status submenu is usable only on this tab, once bound and with status support.
    m_popupX.RechnungStatus()->setEnabled(m_gebunden && aktiv() && m_status);
}

void TArchivRechnungPage::Drucken()
{
    if (!m_gebunden)
        return;
    // The list uses the same table as the grid, so it prints the rows as currently filtered. Its
    // title is taken from the controls at the moment of printing.
    m_listForm.SetTable(&m_ansicht->Rechnungen());
    m_listForm.SetTitle(TArchivAnsicht::DruckTitel(Filter()));
    // Running the preview through ausfuehren skips it while the host is busy and routes errors to
    // the error box. A handler set with SetVorschauHandler replaces the print preview.
    ausfuehren([this] {
        if (m_vorschau)
            m_vorschau(m_listForm);
        else
            m_listForm.Preview(this);
    });
}

void TArchivRechnungPage::StatusSetzen(const QString& status)
{
    if (!m_status)
        return; // unreachable: the menu is disabled
    // The marked rows are read before the operation runs. Capturing by reference is possible
    // because ausfuehren calls the operation before it returns.
    const QList<quint64> markiert = dbGridRechnungen->SelectedBookmarks();
    ausfuehren([&] { m_ansicht->StatusSetzen(markiert, status); });
}

bool TArchivRechnungPage::aufGrid() const
{
    return m_popupX.PopupComponent() == dbGridRechnungen;
}

void TArchivRechnungPage::ausfuehren(const std::function<void()>& op)
{
    // Nothing runs before binding or while the host is busy.
    if (!bereit())
        return;
    try {
        op();
    } catch (const Error& e) {
        m_host.ShowMessage(QMessageBox::Critical, kCaption, e.message());
    }
    // The refresh follows every run, failed or not.
    dbGridRechnungen->Refresh();
}

void TArchivRechnungPage::gotoAuftrag()
{
    QWidget* on = m_popupX.PopupComponent();
    if (on == dbGridRechnungen) {
        // On the grid the current row's order is shown.
        ausfuehren([this] { m_ansicht->GeheZuAuftrag(); });
    } else if (auto* list = qobject_cast<QListWidget*>(on); list && list->objectName() == QLatin1String("lvEingangskorb")) {
        const QList<QListWidgetItem*> selected = list->selectedItems();
        if (selected.isEmpty())
            return;
        // The first selected item's text is taken as the invoice file name, and its archive row is
        // then searched by R_FILENAME.
        const QString caption = selected.first()->text();
        ausfuehren([this, caption] { m_ansicht->GeheZuAuftrag(caption); });
    }
}

// ---------------------------------------------------------------- TArchivHost

void TArchivRechnungPage::Information(const QString& text)
{
    m_host.ShowMessage(QMessageBox::Information, kCaption, text);
}

bool TArchivRechnungPage::FrageJaAbbruch(const QString& text)
{
    // A handler set with SetFrageHandler answers in place of the dialog; only Yes counts as
    // consent.
    if (m_frage)
        return m_frage(text) == QMessageBox::Yes;
    // The modal box offers only Yes and Abort; any result other than Yes is treated as Abort.
    QMessageBox box(QMessageBox::Question, kCaption, text, QMessageBox::Yes | QMessageBox::Abort, this);
    return box.exec() == QMessageBox::Yes;
}

void TArchivRechnungPage::ZeigeTab(const QString& tabName)
{
    // The host makes the tab current, which starts the window's tab-change handling.
    m_host.ShowTab(tabName);
}

} // namespace norvex
