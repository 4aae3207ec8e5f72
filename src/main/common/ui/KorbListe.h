#pragma once

#include <QListWidget>
#include <QStringList>

#include <functional>

namespace norvex {

// The look of a basket's view: large icons in a wrapping grid, several
// items selectable.
void korbAnsicht(QListWidget* view);

// The list view of a basket: one item per file, its caption the file name,
// its data the number the notifier gave (an archive row number, or 0),
// large icons, several items selectable. It follows the notifications of
// its basket (Notify).
class TKorbListe : public QListWidget {
    Q_OBJECT

public:
    // The icons of the items.
    static constexpr int kIconOffen = 2;
    static constexpr int kIconBearbeitet = 3;
    // Item roles: the notifier's number and the icon index.
    static constexpr int kDataRole = Qt::UserRole;
    static constexpr int kIconRole = Qt::UserRole + 1;

    explicit TKorbListe(const QString& objectName, QWidget* parent = nullptr);

    // The notification protocol of the baskets, the item found by its
    // caption without regard to case: "insert" adds an item with icon 2
    // unless one has the name; "delete" removes it; "offen" sets icon 2 (and
    // inserts when there is none); "bearbeitet" sets icon 3; "fehler" puts
    // "FEHLER" in front of its caption. Other words are ignored here.
    void Notify(const QString& action, qint64 data, const QString& name);

    // Clears the view and sends "offen" with data 0 for every name.
    void Fill(const QStringList& names);

    // The captions of the selected items in display order.
    QStringList SelectedNames() const;
    // The item with this caption (case ignored), or null.
    QListWidgetItem* Find(const QString& name) const;
    QStringList Captions() const;
    // Selects exactly the item with this caption (exact case); none when
    // empty or not there. True when an item is selected.
    bool SelectOnly(const QString& name);

    // The info tip of an item by its caption; empty: none.
    std::function<QString(const QString& caption)> TipFor;

    static QIcon Icon(int index);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    QListWidgetItem* add(const QString& name, qint64 data);
    static void setIcon(QListWidgetItem* item, int index);
};

} // namespace norvex
