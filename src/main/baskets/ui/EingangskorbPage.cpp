/*
 * Builds the incoming-basket tab: one TKorbListe in a vertical layout, whose context menu opens
 * the shared TPopupX and whose double-click runs TKoerbe::Ansehen. The store's incoming-basket
 * notices arrive through notify, which sends progress notices to the host's progress line and
 * every other notice to the list itself. ReadEingangskorb keeps the listing in m_dateien so that
 * Tip can later answer from it, and Started triggers the first read.
 */
#include "main/baskets/ui/EingangskorbPage.h"

#include "core/Notification.h"
#include "main/session/StoreEvents.h"
#include "main/baskets/ui/Koerbe.h"
#include "main/common/ui/KorbListe.h"
#include "main/common/ui/PopupX.h"

#include <QVBoxLayout>

namespace norvex {

TEingangskorbPage::TEingangskorbPage(TFrameHost& host, TKoerbe& koerbe, TPopupX& popupX, QWidget* parent)
    : TPage(parent)
    , m_host(host)
    , m_koerbe(koerbe)
    , m_popupX(popupX)
{
    auto* layout = new QVBoxLayout(this);
    lvEingangskorb = new TKorbListe(QStringLiteral("lvEingangskorb"));
    lvEingangskorb->setContextMenuPolicy(Qt::CustomContextMenu);
    // The tip comes from m_dateien, so it reflects the last ReadEingangskorb and not any change
    // the list made through Notify since.
    lvEingangskorb->TipFor = [this](const QString& caption) { return Tip(caption); };
    layout->addWidget(lvEingangskorb);

    connect(lvEingangskorb, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The position arrives in viewport coordinates; mapping it through the viewport gives the
        // screen point the shared menu opens at.
        m_popupX.Oeffnen(lvEingangskorb, lvEingangskorb->viewport()->mapToGlobal(pos));
    });
    connect(lvEingangskorb, &QListWidget::itemDoubleClicked, &m_koerbe, [this] { m_koerbe.Ansehen(); });
    connect(&m_host.StoreEvents(), &TStoreEvents::EingangskorbNotify, this, &TEingangskorbPage::notify);
}

void TEingangskorbPage::notify(const QString& action, qint64 number, const QString& text)
{
    // A progress notice packs position and total into `number`; it is split here and never logged.
    if (action == notify::ProgressNoLog)
        m_host.ProzessProgress(notify::progressPosition(number), notify::progressTotal(number), false, text);
    else
        lvEingangskorb->Notify(action, number, text);
}

void TEingangskorbPage::ReadEingangskorb()
{
    // Before start-up is complete nothing is read, so both the view and m_dateien keep their old
    // contents.
    if (!m_host.Session().Started())
        return;
    // Replaced before Fill, so Tip already answers for the items the view is about to show.
    m_dateien = m_host.Session().ReadEingangskorb();
    QStringList names;
    for (const TEingangsDatei& d : m_dateien)
        names << d.name;
    lvEingangskorb->Fill(names);
}

QString TEingangskorbPage::Tip(const QString& caption) const
{
    // The first entry with that name wins; a file "a.xml" with marker 2 gives the tip "a.xml 2".
    for (const TEingangsDatei& d : m_dateien) {
        if (d.name == caption)
            return caption + QLatin1Char(' ') + QString::number(d.marker);
    }
    return {};
}

void TEingangskorbPage::Started()
{
    ReadEingangskorb();
}

} // namespace norvex
