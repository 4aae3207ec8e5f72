/*
 * Shows the files of the session's import directory as the incoming basket list and keeps that
 * list current. Started() reads the list and adds the directory to a file-system watcher, whose
 * change signal calls changed(). changed() only sets a flag and rereads through ReadEingangskorb()
 * once the event loop is free and the host is not busy, checking again every 200 ms while it is
 * busy. Store notifications either drive the host's progress display or go to the list. Each
 * item's tooltip is built from the last read file records.
 */
#include "main/ui/EingangskorbPage.h"

#include "core/Notification.h"
#include "main/StoreEvents.h"
#include "main/ui/Koerbe.h"
#include "main/ui/KorbListe.h"
#include "main/ui/PopupX.h"

#include <QFileSystemWatcher>
#include <QTimer>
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
    // Tooltips come from m_dateien as filled by the last ReadEingangskorb().
    lvEingangskorb->TipFor = [this](const QString& caption) { return Tip(caption); };
    layout->addWidget(lvEingangskorb);

    connect(lvEingangskorb, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        m_popupX.Oeffnen(lvEingangskorb, lvEingangskorb->viewport()->mapToGlobal(pos));
    });
    connect(lvEingangskorb, &QListWidget::itemDoubleClicked, &m_koerbe, [this] { m_koerbe.Ansehen(); });
    connect(&m_host.StoreEvents(), &TStoreEvents::EingangskorbNotify, this, &TEingangskorbPage::notify);

    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { changed(); });
}

void TEingangskorbPage::notify(const QString& action, qint64 number, const QString& text)
{
    // Progress notifications take both position and total from the single number, and they are not
    // logged. Every other action goes to the list unchanged.
    if (action == notify::ProgressNoLog)
        m_host.ProzessProgress(notify::progressPosition(number), notify::progressTotal(number), false, text);
    else
        lvEingangskorb->Notify(action, number, text);
}

void TEingangskorbPage::changed()
{
    // Only a flag; the reread waits until the window has nothing else to do.
    if (m_geaendert)
        return;
    m_geaendert = true;
    QTimer::singleShot(0, this, [this] {
        if (m_geaendert && !m_host.Busy())
            ReadEingangskorb();
        else if (m_geaendert)
            QTimer::singleShot(200, this, [this] {
                m_geaendert = false;
                changed();
            });
    });
}

void TEingangskorbPage::ReadEingangskorb()
{
    // Cleared first, so that a change arriving after this point schedules another reread.
    m_geaendert = false;
    // Before start-up the list keeps whatever it already shows.
    if (!m_host.Session().Started())
        return;
    m_dateien = m_host.Session().ReadEingangskorb();
    QStringList names;
    for (const TEingangsDatei& d : m_dateien)
        names << d.name;
    lvEingangskorb->Fill(names);
}

QString TEingangskorbPage::Tip(const QString& caption) const
{
    // Linear search by name. With duplicate names the first match wins, and an unknown caption
    // gives an empty tip.
    for (const TEingangsDatei& d : m_dateien) {
        if (d.name == caption)
            return caption + QLatin1Char(' ') + QString::number(d.marker);
    }
    return {};
}

void TEingangskorbPage::Started()
{
    ReadEingangskorb();
    const QString dir = m_host.Session().Dirs().Import;
    // The check keeps a repeated Started() from adding the same directory to the watcher twice.
    if (!m_watcher->directories().contains(dir))
        m_watcher->addPath(dir);
}

} // namespace norvex
