#pragma once

#include "main/processing/ProcessingRun.h"
#include "main/common/ui/FrameHost.h"

class QCheckBox;
class QLabel;
class QProgressBar;

namespace norvex {

// The tab "&Verarbeitung": the three step groups (SGB5 data, DAKOTA, cover
// sheets), the progress line and, while this tab is current, the outgoing
// basket view. It starts the processing run ("&Start") and is the run's host.
class TProzessPage : public TPage, public TProzessHost {
    Q_OBJECT

public:
    // `ausgangskorb`: the outgoing basket view, shown here first.
    TProzessPage(TFrameHost& host, QWidget* ausgangskorb, QWidget* parent = nullptr);

    // The progress line: bar range 0..total (100 when total is 0 or less),
    // a position outside the range shows a full bar; the text in the label.
    void ShowProgress(qint64 position, qint64 total, const QString& text);

    // The outgoing basket view shared with the tab "&Ausgangskorb", and
    // taking it back onto this page.
    QWidget* Ausgangskorb() const { return ausgangskorb; }
    void TakeAusgangskorb();

    // TProzessHost
    void ProzessProgress(qint64 position, qint64 total, const QString& text) override;
    void EingangskorbNotify(const QString& action, const QString& name) override;
    void ProcessEvents() override;
    void ShowAusgangskorb() override;
    void ReadAusgangskorb() override;
    void RunDakotaSteps() override;

public Q_SLOTS:
    void actProzessStartExecute();

private:
    TFrameHost& m_host;
    QWidget* ausgangskorb = nullptr;
    QLabel* lblProzessProgress = nullptr;
    QProgressBar* pbProzess = nullptr;
    QCheckBox* cbShutdownAutomatically = nullptr;
};

} // namespace norvex
