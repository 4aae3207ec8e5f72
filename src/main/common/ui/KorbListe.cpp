/*
 * Shows a basket's files as an icon grid with one item per file name. Notify looks up the item by
 * caption, ignoring case, and then adds it, removes it, swaps its icon or prefixes its caption,
 * depending on the action word. The item keeps the notifier's number under kDataRole and the icon
 * index under kIconRole. The two icons are painted once and then shared. Fill rebuilds the list by
 * replaying "offen" for each name, and tooltips come from the TipFor callback, looked up by the
 * caption under the mouse.
 */
#include "main/common/ui/KorbListe.h"

#include "core/Notification.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolTip>

namespace norvex {

void korbAnsicht(QListWidget* view)
{
    view->setViewMode(QListView::IconMode);
    view->setIconSize(QSize(32, 32));
    // With uniform item sizes, every cell is 180 by 66 pixels, and long captions wrap inside that
    // cell.
    view->setGridSize(QSize(180, 66));
    view->setResizeMode(QListView::Adjust);
    // Static movement stops the user from dragging items to new grid positions.
    view->setMovement(QListView::Static);
    view->setWrapping(true);
    view->setWordWrap(true);
    view->setUniformItemSizes(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

TKorbListe::TKorbListe(const QString& objectName, QWidget* parent)
    : QListWidget(parent)
{
    setObjectName(objectName);
    korbAnsicht(this);
}

namespace {

// Only kIconBearbeitet gets the grey sheet and the tick, so any other index gives the plain white
// sheet.
QIcon drawIcon(int index)
{
    // A sheet with a folded corner; processed invoices carry a green tick.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    // The top edge ends at x=20 and the diagonal to (26,8) cuts off the corner; the two lines
    // after drawPath draw the fold.
    sheet.moveTo(6, 2);
    sheet.lineTo(20, 2);
    sheet.lineTo(26, 8);
    sheet.lineTo(26, 30);
    sheet.lineTo(6, 30);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 90), 1.2));
    p.setBrush(index == TKorbListe::kIconBearbeitet ? QColor(235, 235, 235) : Qt::white);
    p.drawPath(sheet);
    p.drawLine(QPointF(20, 2), QPointF(20, 8));
    p.drawLine(QPointF(20, 8), QPointF(26, 8));
    p.setPen(QPen(QColor(150, 150, 150), 1));
    // Four grey text lines at y = 13, 17, 21 and 25.
    for (int y = 13; y <= 25; y += 4)
        p.drawLine(10, y, 22, y);
    if (index == TKorbListe::kIconBearbeitet) {
        p.setPen(QPen(QColor(20, 140, 40), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The tick ends at x=29, past the sheet's right edge at 26, so it stands out over the
        // outline.
        p.drawPolyline(QPolygonF({QPointF(12, 20), QPointF(17, 26), QPointF(29, 12)}));
    }
    p.end();
    return QIcon(pixmap);
}

} // namespace

QIcon TKorbListe::Icon(int index)
{
    // Function-local statics are painted on the first call only, and every later call shares them.
    // A QPixmap needs a running GUI application, so this must not run before one exists.
    static const QIcon offen = drawIcon(kIconOffen);
    static const QIcon bearbeitet = drawIcon(kIconBearbeitet);
    // Any index other than kIconBearbeitet shows the open icon, but setIcon still stores the index
    // it was given.
    return index == kIconBearbeitet ? bearbeitet : offen;
}

void TKorbListe::setIcon(QListWidgetItem* item, int index)
{
    item->setIcon(Icon(index));
    // The index is kept as item data so the item's state can be read back without comparing icons.
    item->setData(kIconRole, index);
}

QListWidgetItem* TKorbListe::Find(const QString& name) const
{
    // Linear scan in display order: if two captions differ only in case, the first one wins.
    for (int i = 0; i < count(); ++i) {
        if (item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
            return item(i);
    }
    return nullptr;
}

QListWidgetItem* TKorbListe::add(const QString& name, qint64 data)
{
    // Constructing the item with this view as parent appends it at the end, and the list takes
    // ownership.
    auto* it = new QListWidgetItem(name, this);
    it->setData(kDataRole, data);
    setIcon(it, kIconOffen);
    return it;
}

void TKorbListe::Notify(const QString& action, qint64 data, const QString& name)
{
    // The lookup happens once, before dispatch. For "delete" a missing item gives a null pointer,
    // and deleting null does nothing.
    QListWidgetItem* it = Find(name);
    // An existing item stays untouched here, keeping both its data and its icon.
    if (action == notify::Insert) {
        if (!it)
            add(name, data);
    } else if (action == notify::Delete) {
        delete it;
    } else if (action == notify::Offen) {
        // An existing item keeps its old data; only a newly added item takes `data`.
        if (it)
            setIcon(it, kIconOffen);
        else
            add(name, data);
    } else if (action == notify::Bearbeitet) {
        if (it)
            setIcon(it, kIconBearbeitet);
    } else if (action == notify::Fehler) {
        if (it)
            it->setText(QStringLiteral("FEHLER") + it->text());
    }
}

void TKorbListe::Fill(const QStringList& names)
{
    // Because "offen" adds only when no item is found, names that differ only in case produce a
    // single item.
    clear();
    for (const QString& name : names)
        Notify(notify::Offen, 0, name);
}

QStringList TKorbListe::SelectedNames() const
{
    QStringList names;
    for (int i = 0; i < count(); ++i) {
        if (item(i)->isSelected())
            names << item(i)->text();
    }
    return names;
}

QStringList TKorbListe::Captions() const
{
    QStringList names;
    for (int i = 0; i < count(); ++i)
        names << item(i)->text();
    return names;
}

bool TKorbListe::SelectOnly(const QString& name)
{
    clearSelection();
    // An empty name skips the loop, so the selection ends cleared and the result is false. The
    // comparison is case-sensitive, unlike Find.
    for (int i = 0; i < count() && !name.isEmpty(); ++i) {
        if (item(i)->text() == name) {
            // ClearAndSelect makes this item current and the only selected one.
            setCurrentItem(item(i), QItemSelectionModel::ClearAndSelect);
            scrollToItem(item(i));
            return true;
        }
    }
    return false;
}

bool TKorbListe::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QListWidgetItem* it = itemAt(help->pos());
        // With no item under the mouse or no TipFor set, the tip is empty and any shown tooltip is
        // hidden.
        const QString tip = it && TipFor ? TipFor(it->text()) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        // The tooltip event is consumed in both cases, so the base view never shows an item's own
        // tooltip text.
        return true;
    }
    return QListWidget::viewportEvent(event);
}

} // namespace norvex
