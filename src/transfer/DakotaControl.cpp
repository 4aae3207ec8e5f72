/*
 * Drives the external Dakota program by running it with command-line switches, either
 * synchronously (waiting for its exit code) or on a TExtProcess worker thread, and turns its exit
 * codes into German texts. A threaded run keeps its worker in m_runner and copies the four
 * callbacks set by SetDakotaCallbacks, so these must be set before the run starts. DakotaResult,
 * RunPending and StopDakota then read or end that same worker. The status checks fill DakotaInfo,
 * and the "*.AUF" counts fill DakotaFilesBefore and DakotaLauf.
 */
#include "transfer/DakotaControl.h"

#include "core/Error.h"
#include "core/Ik.h"
#include "transfer/ExtProcess.h"

#include <QDir>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <map>

namespace norvex {

namespace {

// The exit code and the wait in milliseconds that StopDakota passes to TExtProcess::Stop.
constexpr int kStopExitCode = 99;
constexpr int kStopWaitMs = 1000;

} // namespace

QString DakotaProgramName()
{
    return QStringLiteral("dakota30.exe");
}

QString DakotaResultText(int code)
{
    // Built once, on the first call; a code missing here, e.g. 19, gives "Unbekannt Code=19".
    static const std::map<int, const char*> texts = {
        {0, "Daten verarbeitet."},
        {1, "Daten verarbeitet. Warnung: Zertifikat läuft bald ab."},
        {2, "Keine Daten zur Verarbeitung."},
        {3, "Keine Daten zur Verarbeitung. Warnung: Zertifikat läuft bald ab"},
        {4, "Fehler bei Verarbeitung. Siehe Protokoll"},
        {5, "Fehler bei Verabreitung. Siehe Protokoll. Warnung: Zertifikat läuft bald ab"},
        {6, "Aktion abgebrochen"},
        {7, "Aktion abgebrochen. Warnung: Zertifikat läuft bald ab"},
        {8, "N/A"},
        {9, "Kein Zertifikat. (Antwort auf Antrag noch nicht eingelesen)"},
        {10, "Konfiguration nicht vollständig"},
        {11, "N/A"},
        {12, "N/A"},
        {13, "N/A"},
        {14, "Falscher Programmaufruf"},
        {15, "N/A"},
        {16, "Interner Fehler."},
        {17, "N/A"},
        {18, "Programm bereits geladen"},
        {20, "Standard-Zertifikat konnte nicht gesetzt werden."},
        {40, "Keine Verbindung zum Stammdaten-Update-Server"},
        {41, "Keine Verbindung zum Stammpdaten-Update-Server (wiederholt)"},
        {90, "Nachfolgezertifikat beantragt"},
        {91, "Nachfolgezertifikat beantragt, aktives Zertifikat läuft bald ab"},
        {100, "Stammdatenupdate ist überfällig"},
        {101, "Stammdatenupdate ist überfallig, aktives Zertifikat läuft bald ab"},
        {200, "Schlüsselsicherung wurde länger nicht durchgeführt."},
        {300, "Stammdaten-Update und Schlüsselsicherung länger nicht durchgeführt"},
        {301, "Stammdaten-Update und Schlüsselsicherung länger nicht durchgeführt. Zertifikat läuft bald ab."},
    };
    const auto it = texts.find(code);
    if (it == texts.end())
        return QStringLiteral("Unbekannt Code=%1").arg(code);
    return QString::fromUtf8(it->second);
}

// Counts files whose names match the wildcard with case ignored, so "*.AUF" also counts "x.auf".
// Hidden and system files are included, and subdirectories only when recursive; an empty or
// missing directory gives 0.
int CountFiles(const QString& dir, bool recursive, const QString& pattern)
{
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return 0;
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(pattern),
                                   QRegularExpression::CaseInsensitiveOption);
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    int count = 0;
    while (it.hasNext()) {
        it.next();
        if (match.match(it.fileName()).hasMatch())
            ++count;
    }
    return count;
}

// ---------------------------------------------------------------- TDakotaControl

TDakotaControl::TDakotaControl() = default;

TDakotaControl::~TDakotaControl()
{
    // The handlers of a run still attached belong to objects that end with
    // this one.
    if (m_runner)
        m_runner->DropCallbacks();
    StopDakota();
}

QString TDakotaControl::ProgramPath() const
{
    // Without an installation directory, the program is looked for in the file-system root.
    const QString dir = DakotaInfo.InstDir.isEmpty() ? QDir::rootPath() : DakotaInfo.InstDir;
    return QDir(dir).filePath(DakotaProgramName());
}

bool TDakotaControl::DakotaInstalled()
{
    DakotaInfo.Installed = QFileInfo(ProgramPath()).isFile();
    return DakotaInfo.Installed;
}

// Threaded, it returns 0 with " started " at once, and the real code arrives later through
// DakotaResult or OnTerminated. Synchronous, it waits without a limit (-1) and returns the exit
// code, e.g. text "Dakota: (2 - Keine Daten zur Verarbeitung.)".
int TDakotaControl::RunDakota(const QStringList& switches, QString& text, bool threaded)
{
    if (threaded) {
        TExtProcess* runner = TExtProcess::CreateThreaded(ProgramPath(), switches, true);
        // The worker deletes itself when it ends; the callbacks are copied now, so a later
        // SetDakotaCallbacks does not reach this run.
        runner->SetFreeOnTerminate(true);
        runner->OnStarted = m_onStart;
        runner->OnTick = m_onTick;
        runner->OnTerminated = m_onEnd;
        runner->OnStartError = m_onStartError;
        // Only the latest threaded run is tracked; a new run replaces the reference without
        // stopping the earlier worker.
        m_runner = runner;
        runner->Start();
        text = QStringLiteral(" started ");
        return 0;
    }
    std::unique_ptr<TExtProcess> runner = TExtProcess::CreateSync(ProgramPath(), switches, false);
    runner->RunAndWait(-1, true);
    const int code = runner->ExitCode();
    text = QStringLiteral("Dakota: (%1 - %2)").arg(code).arg(DakotaResultText(code));
    return code;
}

int TDakotaControl::DakotaStatus()
{
    QString text;
    const int code = RunDakota({QStringLiteral("-s")}, text, false);
    // Codes 0 and 40 both count as ready, although DakotaCheck accepts only 0.
    DakotaInfo.Ready = code == 0 || code == 40;
    return code;
}

bool TDakotaControl::DakotaCheck(QString& text)
{
    if (!DakotaInstalled()) {
        text = QStringLiteral("Dakota nicht installiert.");
        return false;
    }
    const int code = DakotaStatus();
    if (code != 0) {
        text = QStringLiteral("Dakota installiert aber nicht bereit (Dakota: %1 - %2)").arg(code).arg(DakotaResultText(code));
        return false;
    }
    text = QStringLiteral("Dakota installiert und bereit");
    return true;
}

bool TDakotaControl::DakotaStartProgram(QString& text)
{
    RunDakota({}, text, true);
    return true;
}

bool TDakotaControl::DakotaProcess(QString& text, int& filesBefore)
{
    // Counted before the "-x" run starts, stored in DakotaFilesBefore and also returned.
    DakotaFilesBefore = CountFiles(DakotaInfo.DataDir, true, QStringLiteral("*.AUF"));
    filesBefore = DakotaFilesBefore;
    RunDakota({QStringLiteral("-x")}, text, true);
    return true;
}

bool TDakotaControl::DakotaProtocol(QString& text)
{
    RunDakota({QStringLiteral("-k")}, text, true);
    return true;
}

bool TDakotaControl::DakotaSetCertificate(QString& text, const QString& ik)
{
    // The switch becomes "IK" plus the number, e.g. "-z IK123456789".
    if (!ik::isValid(ik)) {
        text = QStringLiteral("Dakota: Zertifikat nicht gesetzt, IK [%1] ist nicht neunstellig.").arg(ik);
        return false;
    }
    return RunDakota({QStringLiteral("-z"), QStringLiteral("IK") + ik}, text, false) == 0;
}

// Returns -1 when no worker is tracked. Otherwise it returns the exit code with its text once
// started, else the start error with "Startfehler".
int TDakotaControl::DakotaResult(QString& text) const
{
    const TExtProcess* runner = m_runner.data();
    if (!runner)
        return -1;
    if (runner->Started()) {
        text = DakotaResultText(runner->ExitCode());
        return runner->ExitCode();
    }
    text = QStringLiteral("Startfehler");
    return runner->StartError();
}

void TDakotaControl::SetDakotaCallbacks(Callback onStartError, Callback onEnd, Callback onTick, Callback onStart)
{
    m_onStartError = std::move(onStartError);
    m_onEnd = std::move(onEnd);
    m_onTick = std::move(onTick);
    m_onStart = std::move(onStart);
}

void TDakotaControl::ForgetDakotaProcess()
{
    // Drops the reference only; a running worker carries on and still frees itself.
    m_runner.clear();
}

void TDakotaControl::StopDakota()
{
    // Any exception from stopping is discarded, and the reference is cleared either way, so
    // DakotaResult then returns -1.
    TExtProcess* runner = m_runner.data();
    if (!runner)
        return;
    try {
        runner->Stop(kStopExitCode, kStopWaitMs);
        // The worker has ended; its own release (queued) is dropped with it.
        if (m_runner && m_runner->wait(QDeadlineTimer(0)))
            delete m_runner.data();
    } catch (...) {
    }
    m_runner.clear();
}

TExtProcess* TDakotaControl::DakotaRunner() const
{
    return m_runner.data();
}

bool TDakotaControl::RunPending() const
{
    // False after ForgetDakotaProcess or StopDakota, even if the program still runs.
    return m_runner && !m_runner->isFinished();
}

void TDakotaControl::DakotaCounts()
{
    const QString pattern = QStringLiteral("*.AUF");
    DakotaLauf.EingangCount = CountFiles(DakotaInfo.DataDir, true, pattern);
    DakotaLauf.AusgangCount = CountFiles(DakotaInfo.ExpDir, true, pattern);
}

QString TDakotaControl::StatusText(bool dakotaAktiv)
{
    if (!dakotaAktiv)
        return QStringLiteral("Dakota nicht aktiviert");
    if (!DakotaInfo.Ready)
        return QStringLiteral("Dakota meldet Fehler.");
    // The counts are refreshed on every call, e.g. "Dakota [Eingang: 3] [Ausgang: 0] [AKTIV]".
    DakotaCounts();
    return QStringLiteral("Dakota [Eingang: %1] [Ausgang: %2] %3")
        .arg(DakotaLauf.EingangCount)
        .arg(DakotaLauf.AusgangCount)
        .arg(DakotaLauf.Running ? QStringLiteral("[AKTIV]") : QString());
}

} // namespace norvex
