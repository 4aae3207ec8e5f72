#pragma once

#include "main/dakota/DakotaVerarbeitung.h"

#include <QMessageBox>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace norvex {

class TFrameHost;

// The DAKOTA functions of the main window: the actions of the category
// "Dakota" (tab "&Verarbeitung" and settings tab) and "Exportieren..." of
// the order context menu, and the processing run's automatic DAKOTA steps.
// The work is done by the GUI-free TDakotaVerarbeitung; this shows its
// progress, messages, questions and the busy dialog.
class TDakotaMenue : public QObject, private TDakotaHost {
    Q_OBJECT

public:
    explicit TDakotaMenue(TFrameHost& frame);
    ~TDakotaMenue() override;

    TDakotaVerarbeitung& Verarbeitung() { return *m_verarbeitung; }

    // Shows the messages and answers the questions instead of the boxes
    // (tests); empty: a box.
    std::function<void(QMessageBox::Icon icon, const QString& text)> OnMeldung;
    std::function<bool(const QString& text)> OnFrage;
    // The order "Exportieren..." works on: the selected outgoing-basket
    // item's order. Empty, or no answer: the order store's current row (the
    // order archive grid's).
    std::function<std::optional<qint64>()> AuftragAuswahl;

    void actExportToDakotaExecute();
    void actDakotaRunExecute();
    void actDakotaStartExecute();
    void actDakotaProtokollExecute();
    void actDakotaReadprotokollExecute();
    void actDakotaProkollkuerzenExecute();
    void actDakotaExpNutzfilesExecute();
    void actExportNutzFileExecute();

Q_SIGNALS:
    // The order store changed what the outgoing basket shows (orders
    // exported, marked sent): it is to be rebuilt (ReadAusgangskorb).
    void AusgangskorbGeaendert();

private:
    // TDakotaHost
    void ProzessProgress(qint64 position, qint64 total, bool log, const QString& text) override;
    void Log(const QString& text) override;
    void EnableActions(bool enable) override;
    void UpdateDakotaStatus() override;
    void ReadAusgangskorb() override;
    void SaveStores() override;
    void Fehler(const QString& text) override;
    void Information(const QString& text) override;
    bool FrageJaNein(const QString& text) override;
    void Sanduhr(bool on) override;
    void StatusPanel(const QString& text) override;
    void WarteAufDakota(const QString& caption, const QString& text) override;
    void CloseBusy() override;

    // Runs an action's work unless a long operation is under way or the
    // program's data are not loaded; a failure goes to the error box.
    void run(const std::function<void(TDakotaVerarbeitung&)>& work);
    void meldung(QMessageBox::Icon icon, const QString& text);

    TFrameHost& m_frame;
    std::unique_ptr<TDakotaVerarbeitung> m_verarbeitung;
};

} // namespace norvex
