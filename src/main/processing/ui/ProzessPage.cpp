/*
 * Builds the processing tab and serves as the host of a processing run, passing each host callback
 * on to the frame host. The constructor lays out three step groups from the frame host's actions,
 * a progress label and bar, and the shared outgoing basket view at the bottom. Only the start
 * action is connected here. A click on start runs a TProzessLauf with this page as its host inside
 * a busy guard, shows any failure in a message box and may then request shutdown.
 */
#include "main/processing/ui/ProzessPage.h"

#include "core/Error.h"
#include "main/session/StoreEvents.h"
#include "main/common/ui/Widgets.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvex {

namespace {

// A group of one step: its number in a box and its buttons below each other.
QGroupBox* stepGroup(const char* name, const QString& caption, const QString& step, QVBoxLayout*& buttons)
{
    auto* group = new QGroupBox(caption);
    group->setObjectName(QLatin1String(name));
    auto* layout = new QHBoxLayout(group);
    layout->addWidget(stepLabel(step));
    // The caller adds its buttons through this out parameter; each call replaces it, so a group's
    // buttons must be added before the next group is made.
    buttons = new QVBoxLayout;
    layout->addLayout(buttons);
    return group;
}

} // namespace

TProzessPage::TProzessPage(TFrameHost& host, QWidget* ausgangskorb, QWidget* parent)
    : TPage(parent)
    , m_host(host)
    , ausgangskorb(ausgangskorb)
{
    auto* layout = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    layout->addLayout(groups);

    // Reused for every group: each stepGroup call points it at that group's fresh button column.
    QVBoxLayout* buttons = nullptr;
    groups->addWidget(stepGroup("gbSGB5", QStringLiteral("SGB5-Daten erzeugen"), QStringLiteral(" 1 "), buttons));
    QAction* actProzessStart = m_host.Action(QStringLiteral("actProzessStart"));
    buttons->addWidget(actionButton(actProzessStart));
    cbShutdownAutomatically = new QCheckBox(QStringLiteral("Programm beenden"));
    cbShutdownAutomatically->setObjectName(QStringLiteral("cbShutdownAutomatically"));
    cbShutdownAutomatically->setToolTip(QStringLiteral("Programm nach Ablauf aller Vorgänge automatisch beenden."));
    buttons->addWidget(cbShutdownAutomatically);
    buttons->addStretch();

    groups->addWidget(stepGroup("gbDakota", QStringLiteral("Dakota"), QStringLiteral(" 2 "), buttons));
    // Unlike the other two groups, this one gets no stretch after its buttons.
    for (const char* name : {"actExportToDakota", "actDakotaRun", "actDakotaProtokoll", "actDakotaReadprotokoll",
                             "actDakotaExpNutzfiles"})
        buttons->addWidget(actionButton(m_host.Action(QLatin1String(name))));

    groups->addWidget(stepGroup("gbBegleitzettel", QStringLiteral("Begleitzettel"), QStringLiteral(" 3 "), buttons));
    buttons->addWidget(actionButton(m_host.Action(QStringLiteral("actBglDruckeAlle"))));
    buttons->addStretch();
    groups->addStretch();

    lblProzessProgress = new QLabel;
    lblProzessProgress->setObjectName(QStringLiteral("lblProzessProgress"));
    layout->addWidget(lblProzessProgress);
    pbProzess = new QProgressBar;
    pbProzess->setObjectName(QStringLiteral("pbProzess"));
    // A fixed 0..100 range at rest, empty until the first progress report arrives through
    // ShowProgress.
    pbProzess->setRange(0, 100);
    pbProzess->setValue(0);
    layout->addWidget(pbProzess);

    // Stretch factor 1: the basket view takes the height left over by the groups and the progress
    // line, and the layout makes this page its parent.
    layout->addWidget(ausgangskorb, 1);

    // Only the start action is connected here; the other buttons just show their actions.
    connect(actProzessStart, &QAction::triggered, this, &TProzessPage::actProzessStartExecute);
}

void TProzessPage::ShowProgress(qint64 position, qint64 total, const QString& text)
{
    setBar(pbProzess, position, total);
    lblProzessProgress->setText(text);
}

void TProzessPage::TakeAusgangskorb()
{
    // The view may have been moved to the tab "&Ausgangskorb"; while it is already on this page,
    // nothing is done.
    if (ausgangskorb->parentWidget() == this)
        return;
    // The constructor gave this page a QVBoxLayout, so the cast holds; the view goes back to the
    // bottom with stretch 1, and show() makes it visible after the move.
    static_cast<QBoxLayout*>(layout())->addWidget(ausgangskorb, 1);
    ausgangskorb->show();
}

void TProzessPage::ProzessProgress(qint64 position, qint64 total, const QString& text)
{
    // The run writes its own "Prozess: " log line.
    m_host.ProzessProgress(position, total, false, text);
}

void TProzessPage::EingangskorbNotify(const QString& action, const QString& name)
{
    // Sent on as a store event, with 0 as its middle argument, so that whatever listens to the
    // session's store events sees the faulty mark.
    Q_EMIT m_host.StoreEvents().EingangskorbNotify(action, 0, name);
}

void TProzessPage::ProcessEvents()
{
    // The run calls this after each progress report: the window keeps painting during a long run,
    // and queued input, such as a second click on start, is delivered while the window is busy.
    QCoreApplication::processEvents();
}

void TProzessPage::ShowAusgangskorb()
{
    m_host.ShowTab(QStringLiteral("tsAusgangskorb"));
}

void TProzessPage::ReadAusgangskorb()
{
    m_host.ReadAusgangskorb();
}

void TProzessPage::RunDakotaSteps()
{
    m_host.RunDakotaSteps();
}

void TProzessPage::actProzessStartExecute()
{
    // The action is disabled while anything runs; a click that was already
    // queued finds the window busy.
    if (m_host.Busy())
        return;
    {
        // The guard marks the window busy for this block only; it has ended before shutdown is
        // requested below.
        TBusyGuard busy(m_host);
        QString failure;
        // Session::Started is set only at the end of a successful Startup.
        if (!m_host.Session().Started()) {
            failure = QStringLiteral("Startup nicht beendet.");
        } else {
            // This page is the run's host, so progress, basket notices and the DAKOTA steps come
            // back to it.
            TProzessLauf run(m_host.Session(), *this);
            try {
                run.Run();
            } catch (const Error& e) {
                // Only norvex::Error is caught and shown; other exception types leave the slot.
                failure = e.message();
            }
        }
        // Shown while still busy, so that a held close request waits for
        // the box as well.
        if (!failure.isEmpty())
            m_host.ShowMessage(QMessageBox::Critical, QStringLiteral("Norvex"), failure);
    }
    // Checked whether or not the run failed, and only after the busy guard has ended.
    if (cbShutdownAutomatically->isChecked())
        m_host.RequestShutdown();
}

} // namespace norvex
