#pragma once

#include "main/maintenance/Datenpflege.h"

#include <QObject>

#include <functional>
#include <memory>

namespace norvex {

class TBusyGuard;
class TFrameHost;

// The data maintenance of the main window: "Datensicherung erstellen" (menu
// "Datei"), "Daten bereinigen", "Archiv bereinigen" and "Daten Import"
// (buttons of the settings tab), and the backup itself (TfrmMain.CreateBackup,
// also run at shutdown when SIK_AUTO is on). The work is done by the
// GUI-free TDatenpflege and CreateBackup; this shows their questions,
// progress and failures.
class TWartungMenue : public QObject, private TWartungHost {
    Q_OBJECT

public:
    explicit TWartungMenue(TFrameHost& frame);
    ~TWartungMenue() override;

    // Answers the questions instead of a message box (tests); empty: a box.
    std::function<bool(const QString& text)> OnFrage;

    // The backup with its progress on the load panel; throws norvex::Error.
    void CreateBackup();
    // The backup at shutdown: a failure is logged and shown, and the
    // shutdown goes on.
    void AutoBackup();

    void actDatensicherungCreateExecute();
    void actDatenCleanupExecute();
    void actDatenCleanup2Execute();
    void actDatenImportExecute();

private:
    bool Frage(const QString& text, Knoepfe knoepfe) override;
    void Meldung(const QString& text) override;
    void Beginnt() override;
    void Progress(qint64 position, qint64 total, bool log, const QString& text) override;
    void Titel(const QString& text) override;

    // Runs one maintenance operation: its failures are shown, the busy
    // state its start began ends, the stores' progress notices reach the
    // progress line meanwhile.
    void run(const std::function<void(TDatenpflege&)>& work);
    void storeNotice(const QString& action, qint64 number, const QString& text);

    TFrameHost& m_frame;
    std::unique_ptr<TBusyGuard> m_busy;
};

} // namespace norvex
