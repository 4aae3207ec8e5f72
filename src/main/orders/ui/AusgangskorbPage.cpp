/*
 * Keeps the outgoing basket list in step with the order store's unsent orders and runs the
 * window's "Auftrag" actions through TAuftragAktionen, with the page itself acting as the actions'
 * host. A triggered action goes from verbinde to ausfuehren, which hands the action the selection
 * built by Auswahl from whichever control opened the shared menu. Store notifications arrive in
 * AusgangskorbNotify: progress goes to the host, everything else to the list's Notify.
 * ReadAusgangskorb clears the list and lets the actions announce the open orders, which come back
 * as "insert" notifications.
 */
#include "main/orders/ui/AusgangskorbPage.h"

#include "core/Error.h"
#include "core/Notification.h"
#include "main/session/ProgramSession.h"
#include "main/session/StoreEvents.h"
#include "main/common/ui/FormModal.h"
#include "main/common/ui/KorbListe.h"
#include "main/common/ui/PopupX.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

namespace norvex {

namespace {

// Caption of the page's information and error boxes.
const QString kNorvex = QStringLiteral("Norvex");

// An envelope; a sent order's carries a green tick.
QIcon drawEnvelope(bool sent)
{
    // A 32x32 transparent canvas: the body spans x 3–29 and y 8–26, and the flap's two lines meet
    // at (16,19).
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1.2));
    // A sent envelope is filled pale green, an unsent one pale yellow.
    p.setBrush(sent ? QColor(235, 245, 235) : QColor(255, 250, 225));
    p.drawRect(QRectF(3, 8, 26, 18));
    p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(16, 19), QPointF(29, 8)}));
    if (sent) {
        p.setPen(QPen(QColor(20, 140, 40), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(14, 22), QPointF(19, 28), QPointF(30, 15)}));
    }
    // Painting is ended before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}

} // namespace

// ---------------------------------------------------------------- the view

TAusgangsListe::TAusgangsListe(QWidget* parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("ausgangskorb"));
    korbAnsicht(this);
    // Needed for customContextMenuRequested, which the page connects to the shared popup.
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void TAusgangsListe::setIcon(QListWidgetItem* item, int index)
{
    // Drawn once, on the first call, and shared by every item.
    static const QIcon nichtVersandt = drawEnvelope(false);
    static const QIcon versandt = drawEnvelope(true);
    // A new item shows the order as a sheet; the mail marks as envelopes.
    if (index == kKeinIcon)
        item->setIcon(TKorbListe::Icon(TKorbListe::kIconOffen));
    else
        item->setIcon(index == kIconVersandt ? versandt : nichtVersandt);
    // The index is kept in kIconRole, so the mail state can be read back from the item.
    item->setData(kIconRole, index);
}

void TAusgangsListe::add(const QString& caption, qint64 id)
{
    // The item is owned by the list; the id goes into kDataRole.
    auto* it = new QListWidgetItem(caption, this);
    it->setData(kDataRole, id);
    setIcon(it, kKeinIcon);
}

QListWidgetItem* TAusgangsListe::FindId(qint64 id) const
{
    // A linear search; with duplicate ids the first item wins.
    for (int i = 0; i < count(); ++i) {
        if (item(i)->data(kDataRole).toLongLong() == id)
            return item(i);
    }
    return nullptr;
}

void TAusgangsListe::Notify(const QString& action, qint64 id, const QString& text)
{
    // Deleting a missing id deletes null, which does nothing. A "sent" notice for a missing id is
    // dropped. A "not sent" notice for a missing id adds the item again, with the new-item icon
    // rather than an envelope.
    if (action == notify::Insert) {
        add(text, id);
    } else if (action == notify::Delete) {
        delete FindId(id);
    } else if (action == notify::EmailVersandt) {
        if (QListWidgetItem* it = FindId(id))
            setIcon(it, kIconVersandt);
    } else if (action == notify::EmailNichtVersandt) {
        if (QListWidgetItem* it = FindId(id))
            setIcon(it, kIconNichtVersandt);
        else
            add(text, id);
    }
}

QList<qint64> TAusgangsListe::Ids() const
{
    QList<qint64> ids;
    for (int i = 0; i < count(); ++i)
        ids << item(i)->data(kDataRole).toLongLong();
    return ids;
}

// Walks the rows, so the ids come in display order, not in the order they were selected.
QList<qint64> TAusgangsListe::SelectedIds() const
{
    QList<qint64> ids;
    for (int i = 0; i < count(); ++i) {
        if (item(i)->isSelected())
            ids << item(i)->data(kDataRole).toLongLong();
    }
    return ids;
}

// ---------------------------------------------------------------- the page

TAusgangskorbPage::TAusgangskorbPage(TFrameHost& host, TPopupX& popupX, TformModal& formModal, Drucker drucker,
                                     TMailProgress progress, QWidget* parent)
    : TPage(parent)
    , m_host(host)
    , m_popupX(popupX)
    , m_formModal(formModal)
    , m_drucker(std::move(drucker))
    , m_progress(std::move(progress))
    , m_aktionen(std::make_unique<TAuftragAktionen>(host.Session(), *this))
{
    auto* layout = new QVBoxLayout(this);
    // No margins, so the page's content fills the tab.
    layout->setContentsMargins(0, 0, 0, 0);
    // The view starts on the tab "&Verarbeitung", which takes it over.
    ausgangskorb = new TAusgangsListe;

    // The position comes in viewport coordinates, so it is mapped from the viewport, not from the
    // list.
    connect(ausgangskorb, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        m_popupX.Oeffnen(ausgangskorb, ausgangskorb->viewport()->mapToGlobal(pos));
    });
    connect(&m_host.StoreEvents(), &TStoreEvents::AusgangskorbNotify, this, &TAusgangskorbPage::AusgangskorbNotify);

    using A = TAuftragAktionen;
    using W = const TAuftragAuswahl&;
    verbinde("actAuftragDelete", [](A& a, W w) { a.Loeschen(w); });
    verbinde("actAuftragViewBGL", [](A& a, W w) { a.BegleitzettelAnsehen(w); });
    verbinde("actShowAFile", [](A& a, W w) { a.AuftragsdateiAnzeigen(w); });
    verbinde("actShowDFile", [](A& a, W w) { a.NutzdatenAnzeigen(w); });
    verbinde("actBglDrucken", [](A& a, W w) { a.BegleitzettelDrucken(w); });
    verbinde("actBGLPrint", [](A& a, W w) { a.AlleBegleitzettelDrucken(w); });
    verbinde("actBglDruckeAlle", [](A& a, W w) { a.AlleBegleitzettelVorschau(w); });
    // Only the two mail actions pass true and run under the busy guard.
    verbinde("actAuftragCreateEmail", [](A& a, W w) { a.EmailErzeugen(w); }, true);
    verbinde("actAuftragCreateEmailAll", [](A& a, W w) { a.AlleEmailsVersenden(w); }, true);
    verbinde("actAuftragVersandt", [](A& a, W w) { a.EmailVersandt(w); });
    verbinde("actAuftragEmailNichtversandt", [](A& a, W w) { a.EmailNichtVersandt(w); });
    verbinde("actAuftragAllVersandt", [](A& a, W w) { a.AlleEmailsVersandt(w); });
    verbinde("actAuftragEncoded", [](A& a, W w) { a.Verschluesselt(w); });
    verbinde("actAuftragNotEncoded", [](A& a, W w) { a.NichtVerschluesselt(w); });
}

TAusgangskorbPage::~TAusgangskorbPage() = default;

void TAusgangskorbPage::verbinde(const char* actionName,
                                 const std::function<void(TAuftragAktionen&, const TAuftragAuswahl&)>& op, bool lang)
{
    // The operation is copied into the slot, so the caller's function may go out of scope.
    connect(m_host.Action(QLatin1String(actionName)), &QAction::triggered, this, [this, op, lang] {
        ausfuehren(op, lang);
    });
}

void TAusgangskorbPage::ausfuehren(const std::function<void(TAuftragAktionen&, const TAuftragAuswahl&)>& op,
                                   bool lang)
{
    // While any long action runs, every action, even a short one, is ignored without a message.
    if (m_host.Busy())
        return;
    QString failure;
    {
        // The guard lives only inside this block, so the busy state ends before the error box
        // appears.
        std::optional<TBusyGuard> busy;
        if (lang)
            busy.emplace(m_host);
        try {
            // Only norvex::Error is caught and shown; an unstarted session is reported the same
            // way.
            if (!m_host.Session().Started())
                throw Error(QStringLiteral("Startup nicht beendet."));
            op(*m_aktionen, Auswahl());
        } catch (const Error& e) {
            failure = e.message();
        }
    }
    if (!failure.isEmpty())
        m_host.ShowMessage(QMessageBox::Critical, kNorvex, failure);
}

TAuftragAuswahl TAusgangskorbPage::Auswahl() const
{
    const QWidget* control = m_popupX.PopupComponent();
    TAuftragAuswahl auswahl;
    // The grid's selection is used only when the menu was not opened on the basket; if the
    // callback returns none, the default selection stays.
    if (control != ausgangskorb && m_archiv) {
        if (std::optional<TAuftragAuswahl> grid = m_archiv(control))
            auswahl = *grid;
    }
    if (control == ausgangskorb) {
        auswahl.Ort = TAuftragOrt::Ausgangskorb;
        auswahl.Ausgewaehlt = ausgangskorb->SelectedIds();
    }
    // Filled from the basket whichever control opened the menu, so an "all" action opened on the
    // grid still works on the basket's items.
    auswahl.Alle = ausgangskorb->Ids();
    auswahl.AusgangskorbSichtbar = ausgangskorb->isVisible();
    return auswahl;
}

void TAusgangskorbPage::ReadAusgangskorb()
{
    // Cleared even before startup, so an unstarted session leaves the basket empty.
    ausgangskorb->clear();
    if (!m_host.Session().Started())
        return;
    m_aktionen->OffeneMelden();
}

void TAusgangskorbPage::AusgangskorbNotify(const QString& action, qint64 data, const QString& text)
{
    // The position and the total arrive packed in one value; "progress" also writes a log line,
    // "progressnolog" does not.
    if (action == notify::Progress || action == notify::ProgressNoLog)
        m_host.ProzessProgress(notify::progressPosition(data), notify::progressTotal(data),
                               action == notify::Progress, text);
    else
        ausgangskorb->Notify(action, data, text);
}

QString TAusgangskorbPage::BuildIdList() const
{
    // Lists every item, not only the selected ones.
    return TAuftragAktionen::BuildIdList(ausgangskorb->Ids());
}

void TAusgangskorbPage::Started()
{
    ReadAusgangskorb();
}

// ---------------------------------------------------------------- TAuftragHost

bool TAusgangskorbPage::frage(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    // A handler set with SetFrageHandler replaces the message box, for example in tests.
    if (m_frage)
        return m_frage(icon, caption, text);
    QMessageBox box(icon, caption, text, QMessageBox::Yes | QMessageBox::No, window());
    // Modal on the page's window; any answer other than Yes counts as No.
    return box.exec() == QMessageBox::Yes;
}

bool TAusgangskorbPage::FrageJaNein(const QString& caption, const QString& text)
{
    return frage(QMessageBox::Question, caption, text);
}

bool TAusgangskorbPage::WarnungJaNein(const QString& caption, const QString& text)
{
    return frage(QMessageBox::Warning, caption, text);
}

void TAusgangskorbPage::Information(const QString& text)
{
    m_host.ShowMessage(QMessageBox::Information, kNorvex, text);
}

void TAusgangskorbPage::Warnung(const QString& text)
{
    // Named under the caption "Email", since it reports an order that was not sent.
    m_host.ShowMessage(QMessageBox::Warning, QStringLiteral("Email"), text);
}

void TAusgangskorbPage::ZeigeDatei(const QString& path)
{
    m_formModal.ShowFile(path);
}

void TAusgangskorbPage::DruckeBegleitzettel(const QString& idList, bool preview)
{
    m_drucker(idList, preview);
}

void TAusgangskorbPage::MailProgress(int sent, int total, bool connected, const QString& text)
{
    // Dropped when no progress callback was given.
    if (m_progress)
        m_progress(sent, total, connected, text);
}

void TAusgangskorbPage::Log(const QString& text)
{
    m_host.Log(text);
}

} // namespace norvex
