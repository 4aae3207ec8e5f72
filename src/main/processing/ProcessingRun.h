#pragma once

#include "core/Dates.h"
#include "main/session/ProgramSession.h"

#include <QSet>
#include <QString>

#include <vector>

namespace norvex {

class Table;

// What the processing run tells the window (or the command line) besides
// its log lines: progress, marks in the incoming-basket view, and the points
// where the window switches tabs, runs DAKOTA and rereads the outgoing basket.
class TProzessHost {
public:
    virtual ~TProzessHost() = default;
    virtual void ProzessProgress(qint64 position, qint64 total, const QString& text) = 0;
    // "fehler" with the old file name when an invoice is marked faulty.
    virtual void EingangskorbNotify(const QString& action, const QString& name) { (void)action, (void)name; }
    // Lets pending window messages be processed after each progress report.
    virtual void ProcessEvents() {}
    // After the combined pass has written its files: the window shows the
    // outgoing basket.
    virtual void ShowAusgangskorb() {}
    // The automatic DAKOTA steps (export, run, protocol), when the settings
    // ask for them.
    virtual void RunDakotaSteps() {}
    virtual void ReadAusgangskorb() {}
};

struct TProzessErgebnis {
    // Invoices marked faulty in this run, and files left in the basket for a
    // name no archive can take.
    int faulty = 0;
};

// The processing run: a check pass that pushes every invoice of the incoming
// basket through a throw-away billing message and marks failing ones with
// the prefix "FEHLER", then a generation pass that hands the good ones to
// generation jobs (one for all, or one per invoice). GUI-free; the main
// window and norvex-batch drive it.
class TProzessLauf {
public:
    TProzessLauf(TProgramSession& session, TProzessHost& host);

    // Runs both passes. A combined pass that fails is rolled back, its
    // current file marked faulty, and the error passed on. On every exit the
    // transfer counter and the stores are saved.
    TProzessErgebnis Run();

    // Every check of the check pass on one invoice file (loading, the archive
    // and this pass's numbers, routing, the billing builder with its checks
    // and messages). Throws norvex::Error with the check's message. Adds the
    // invoice number to `seenNumbers` and returns the invoice date.
    DateTimeValue CheckInvoice(const QString& path, QSet<QString>& seenNumbers);

    const std::vector<TEingangsDatei>& Eingangsdateien() const { return m_files; }

private:
    void progress(qint64 position, qint64 total, const QString& text);
    void markFaulty(TEingangsDatei& entry);
    void dropUnusableNames();
    void checkPass();
    void combinedPass(int billingMonth);
    void singlePass(int billingMonth);
    QString pathOf(const QString& name) const;

    TProgramSession& m_session;
    TProzessHost& m_host;
    std::vector<TEingangsDatei> m_files;
    DateTimeValue m_latest = 0;
    int m_faulty = 0;
};

} // namespace norvex
