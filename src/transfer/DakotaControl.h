#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace norvex {

class TExtProcess;

// The program file of DAKOTA in its installation directory.
QString DakotaProgramName(); // "dakota30.exe"

// The text of a DAKOTA exit code; "Unbekannt Code=<code>" for a code
// outside the table (also a negative one).
QString DakotaResultText(int code);

// The number of files (not directories) in `dir` whose name matches the
// wildcard `pattern`, without regard to case; with `recursive` in all
// sub-directories too. 0 when the directory does not exist.
int CountFiles(const QString& dir, bool recursive, const QString& pattern);

// What the program knows of the installed DAKOTA. The texts and MultIK,
// ProtDays come from the settings; Installed and Ready are set here.
struct TDakotaInfo {
    bool Installed = false; // the program file exists (DakotaInstalled)
    bool Ready = false;     // the last status query answered 0 or 40
    QString DataDir;        // DAKOTA_DATADIR
    QString InstDir;        // DAKOTA_INSTDIR
    QString ExpDir;         // DAKOTA_EXPDIR
    QString ProtFile;       // DAKOTA_PROTFILE
    QString AnnFile;        // DAKOTA_ANN_FILE
    bool MultIK = false;    // DAKOTA_MULTIK
    int ProtDays = 10;      // DAKOTA_PROT_DAYS
};

// The state of the DAKOTA run.
struct TDakotaLauf {
    int EingangCount = 0; // "*.AUF" below the data directory
    int AusgangCount = 0; // "*.AUF" below the output directory
    bool Running = false; // a threaded run has started and not yet ended
};

// Control of DAKOTA as an outside program: the command lines, the
// readiness check, the exit codes, the file counts and the attached
// threaded run. One object per program run (the session owns it); it lives
// on the main thread, and so do the callbacks of a threaded run.
class TDakotaControl {
public:
    using Callback = std::function<void()>;

    TDakotaControl();
    ~TDakotaControl(); // stops an attached run (StopDakota)
    TDakotaControl(const TDakotaControl&) = delete;
    TDakotaControl& operator=(const TDakotaControl&) = delete;

    TDakotaInfo DakotaInfo;
    TDakotaLauf DakotaLauf;
    // "*.AUF" files in the data directory just before the last "-x" run.
    int DakotaFilesBefore = 0;

    // The path of the program file: the installation directory (the root
    // directory when the setting is empty) and "dakota30.exe".
    QString ProgramPath() const;

    bool DakotaInstalled();
    // Runs DAKOTA with the switches (each switch one argument).
    // Threaded: attaches a self-releasing runner with the callbacks of
    // SetDakotaCallbacks, starts it, sets `text` to " started " and returns 0.
    // Synchronous: waits without limit, returns the exit code and sets `text`
    // to "Dakota: (<code> - <text of the code>)"; throws "Process could not
    // be started" when the program does not start.
    int RunDakota(const QStringList& switches, QString& text, bool threaded);
    int DakotaStatus(); // "-s", synchronous; sets Ready for 0 and 40
    bool DakotaCheck(QString& text);
    bool DakotaStartProgram(QString& text);                // no switch, threaded
    bool DakotaProcess(QString& text, int& filesBefore);   // "-x", threaded
    bool DakotaProtocol(QString& text);                    // "-k", threaded
    // "-z IK<ik>", synchronous; true for exit code 0. An IK that is not
    // nine digits never reaches a command line: false with a message.
    bool DakotaSetCertificate(QString& text, const QString& ik);
    // -1 without an attached run (text unchanged); the exit code and its
    // text once started; the start error code and "Startfehler" when the
    // start failed.
    int DakotaResult(QString& text) const;

    void SetDakotaCallbacks(Callback onStartError, Callback onEnd, Callback onTick, Callback onStart);
    // Drops the reference to the attached run (which releases itself).
    void ForgetDakotaProcess();
    // Stops an attached run with exit code 99, waiting up to 1000 ms, and
    // releases it; never throws.
    void StopDakota();
    void DakotaCounts();

    // The attached threaded run, or null (also once it released itself).
    TExtProcess* DakotaRunner() const;
    // True while a threaded run is attached whose worker has not ended.
    bool RunPending() const;

    // The third status panel: "Dakota nicht aktiviert", the counts with
    // "[AKTIV]" while running, or "Dakota meldet Fehler.".
    QString StatusText(bool dakotaAktiv);

private:
    QPointer<TExtProcess> m_runner;
    Callback m_onStartError;
    Callback m_onEnd;
    Callback m_onTick;
    Callback m_onStart;
};

} // namespace norvex
