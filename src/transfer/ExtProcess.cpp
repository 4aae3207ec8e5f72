/*
 * Starts one outside program through QProcess and watches it until it ends, either in the calling
 * thread (RunAndWait) or on the runner's own worker thread (run). Both paths share startProcess,
 * checkEnd and internalStop, which fill the atomic result fields and announce each step through
 * setState and the callbacks. A worker never runs a callback itself: call hands it to the creating
 * thread through a queued lambda and blocks until deliverCallback has run it. Stop and the
 * destructor only raise flags that the waiting loop notices at its next poll, while waitForWorker
 * delivers callbacks so the worker cannot stay blocked.
 */
#include "transfer/ExtProcess.h"

#include "core/Error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

namespace norvex {

namespace {

const QString kClass = QStringLiteral("TExtProcess");
// One poll slice: the interval of OnTick in threaded mode and the longest single wait in
// RunAndWait.
constexpr int kPollMs = 100;

} // namespace

TExtProcess::TExtProcess(bool threaded, const QString& program, const QStringList& arguments, const QString& workDir)
    : FThreaded(threaded)
    , FProgram(program)
    , FArguments(arguments)
    , FWorkDir(workDir)
{
    // An empty workDir is not checked; QProcess then starts the program in the current directory
    // of this process.
    if (!workDir.isEmpty() && !QFileInfo(workDir).isDir())
        throw Error(QStringLiteral("%1.Create: Dir %2 does not exist.").arg(kClass, workDir));
}

TExtProcess* TExtProcess::CreateThreaded(const QString& program, const QStringList& arguments, bool createSuspended,
                                         const QString& workDir)
{
    auto* runner = new TExtProcess(true, program, arguments, workDir);
    if (!createSuspended)
        runner->Start();
    return runner;
}

std::unique_ptr<TExtProcess> TExtProcess::CreateSync(const QString& program, const QStringList& arguments,
                                                     bool newConsole, const QString& workDir)
{
    std::unique_ptr<TExtProcess> runner(new TExtProcess(false, program, arguments, workDir));
    runner->FNewConsole = newConsole; // no console of its own on this platform
    return runner;
}

// Kills at once (no grace time, FStopWait 0) and reports exit code 400; FKillRequested and the
// interruption request each end the worker's loop.
TExtProcess::~TExtProcess()
{
    if (FThreaded && isRunning()) {
        FKillExitCode = TimeoutExitCode;
        FStopWait = 0;
        FKillRequested = true;
        requestInterruption();
        waitForWorker();
    }
    // A synchronous process left running is killed with its QProcess.
}

void TExtProcess::SetFreeOnTerminate(bool on)
{
    // UniqueConnection keeps a second SetFreeOnTerminate(true) from connecting twice; deleteLater
    // runs on the thread the runner belongs to, the creating thread.
    if (on)
        connect(this, &QThread::finished, this, &QObject::deleteLater, Qt::UniqueConnection);
    else
        disconnect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TExtProcess::Start()
{
    // A runner is started at most once: a running or finished worker is left alone.
    if (FThreaded && !isRunning() && !isFinished())
        start();
}

QString TExtProcess::CommandLine() const
{
    return (QStringList{FProgram} + FArguments).join(QLatin1Char(' '));
}

// ---------------------------------------------------------------- callbacks

void TExtProcess::call(const Callback& callback)
{
    if (!callback || m_callbacksDropped)
        return;
    // Synchronous runners and calls already on the creating thread run the callback directly.
    if (!FThreaded || QThread::currentThread() == thread()) {
        try {
            callback();
        } catch (...) {
        }
    } else {
        std::unique_lock lock(m_callMutex);
        // Only one callback is in flight, because the worker blocks below until the ticket it drew
        // has been delivered.
        m_pending = &callback;
        const quint64 ticket = ++m_posted;
        QMetaObject::invokeMethod(this, [this] { deliverCallback(); }, Qt::QueuedConnection);
        m_callDone.wait(lock, [&] { return m_delivered >= ticket; });
    }
    // A short pause after every callback, in both modes.
    QThread::msleep(1);
}

void TExtProcess::deliverCallback()
{
    const Callback* callback = nullptr;
    {
        std::lock_guard lock(m_callMutex);
        callback = m_pending;
        m_pending = nullptr;
    }
    if (!callback)
        return; // delivered meanwhile by Stop or the destructor
    // Lets Stop, called from inside this callback, return at once instead of waiting for a worker
    // that is itself waiting for this callback.
    m_inCallback = true;
    try {
        if (!m_callbacksDropped)
            (*callback)();
    } catch (...) {
    }
    m_inCallback = false;
    {
        std::lock_guard lock(m_callMutex);
        // Counted only by the caller that took the callback, so each ticket is counted exactly
        // once, whether the queued lambda or waitForWorker ran it.
        ++m_delivered;
    }
    m_callDone.notify_all();
}

void TExtProcess::waitForWorker()
{
    // The worker may be waiting for a callback on this very thread.
    while (!wait(QDeadlineTimer(5)))
        deliverCallback();
}

void TExtProcess::setState(TExtProcessState state)
{
    FState = state;
    call(OnStateChange);
}

// ---------------------------------------------------------------- start, end, stop

int TExtProcess::startErrorOf(const QProcess& process) const
{
    // The system's error text stands at the end of Qt's message.
    const QString message = process.errorString();
    // Compares the end of Qt's message with the system texts of codes 1 to 133; the first match is
    // the start error.
    for (int code = 1; code < 134; ++code) {
        const QString text = QString::fromLocal8Bit(std::strerror(code));
        if (!text.isEmpty() && message.endsWith(text))
            return code;
    }
    // No system text matched: the code is worked out from the program file. A name without '/' is
    // looked up on the search path, a missing file gives ENOENT, a directory or non-executable
    // file EACCES, and anything else ENOEXEC.
    QString path = FProgram;
    if (!path.contains(QLatin1Char('/')))
        path = QStandardPaths::findExecutable(FProgram);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return ENOENT;
    if (info.isDir() || !info.isExecutable())
        return EACCES;
    return ENOEXEC;
}

bool TExtProcess::startProcess(QProcess& process)
{
    setState(TExtProcessState::AboutToStartProcess);
    m_clock.start();
    process.setProgram(FProgram);
    process.setArguments(FArguments);
    if (!FWorkDir.isEmpty())
        process.setWorkingDirectory(FWorkDir);
    // Like a program started by the desktop: no pipes that nobody reads.
    process.setStandardInputFile(QProcess::nullDevice());
    // The child's output goes straight to this process's own output channels.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QIODevice::ReadOnly);
    // Waits without limit; the call only returns once the start has succeeded or failed.
    if (process.waitForStarted(-1)) {
        FStarted = true;
        FStartError = 0;
        setState(TExtProcessState::ProcessStarted);
        call(OnStarted);
        return true;
    }
    // The state stays AboutToStartProcess after a failed start.
    FStarted = false;
    FStartError = startErrorOf(process);
    call(OnStartError);
    return false;
}

bool TExtProcess::checkEnd(QProcess& process)
{
    if (process.state() != QProcess::NotRunning)
        return false;
    FExitCode = process.exitCode();
    FExited = true;
    FDuration = m_clock.elapsed();
    setState(TExtProcessState::ProcessTerminated);
    call(OnTerminated);
    return true;
}

void TExtProcess::internalStop(QProcess& process)
{
    FStopRequested = true;
    setState(TExtProcessState::TerminationRequested);
    process.terminate();
    // First a polite quit; only when the process outlives FStopWait is it killed, with up to 5000
    // ms to end.
    if (process.waitForFinished(FStopWait) || process.state() == QProcess::NotRunning) {
        FExitCode = process.exitCode();
        FExited = true;
    } else {
        setState(TExtProcessState::HardTerminationRequested);
        process.kill();
        FExited = process.waitForFinished(5000) || process.state() == QProcess::NotRunning;
        // A killed process reports the requested exit code, not its own.
        FExitCode = FKillExitCode.load();
    }
    FDuration = m_clock.elapsed();
    // When even the kill did not end it, the state stays HardTerminationRequested; OnTerminated is
    // called either way.
    if (FExited)
        FState = TExtProcessState::ProcessTerminated;
    call(OnTerminated);
}

void TExtProcess::RunAndWait(int milliseconds, bool killOnTimeout)
{
    if (FThreaded)
        throw Error(QStringLiteral("Only Use In Non-Threaded Mode"));
    m_process = std::make_unique<QProcess>();
    QProcess& process = *m_process;
    if (!startProcess(process)) {
        m_process.reset();
        throw Error(QStringLiteral("Process could not be started"));
    }
    setState(TExtProcessState::Monitoring);
    // Waited for in slices, so that a Stop from another thread is noticed.
    QDeadlineTimer deadline(milliseconds < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(milliseconds));
    bool ended = false;
    for (;;) {
        if (process.state() == QProcess::NotRunning) {
            ended = true;
            break;
        }
        // A Stop from another thread takes precedence over the time-out; internalStop then reports
        // the exit code given to Stop.
        if (FKillRequested) {
            setState(TExtProcessState::Idle);
            internalStop(process);
            m_process.reset();
            return;
        }
        if (deadline.hasExpired())
            break;
        // For 250 ms the waits are 100, 100 and 50 ms; the floor of 1 keeps the value from
        // reaching 0 or -1, which QProcess would take as "no wait" or "forever".
        const qint64 left = deadline.isForever() ? kPollMs : qMin<qint64>(kPollMs, deadline.remainingTime());
        if (process.waitForFinished(int(qMax<qint64>(left, 1)))) {
            ended = true;
            break;
        }
    }
    setState(TExtProcessState::Idle);
    if (ended) {
        checkEnd(process);
        m_process.reset();
        return;
    }
    // Without killOnTimeout the QProcess stays in m_process, still running, so that a later Stop
    // can end it.
    FTimedOut = true;
    if (killOnTimeout) {
        internalStop(process);
        // Overrides the exit code of internalStop: a time-out always reports 400.
        FExitCode = TimeoutExitCode;
        m_process.reset();
    }
}

void TExtProcess::Stop(int exitCode, int waitMs)
{
    FStopRequested = true;
    FKillExitCode = exitCode;
    // A negative wait is treated as 0, so the process is killed at once.
    FStopWait = qMax(waitMs, 0);
    FKillRequested = true;
    if (FThreaded) {
        if (QThread::currentThread() == this || m_inCallback || !isRunning())
            return; // the worker stops the process at its next poll
        waitForWorker();
        return;
    }
    // A synchronous process left running after a time-out; while RunAndWait
    // still waits in another thread, it notices the request itself.
    if (m_process && m_process->thread() == QThread::currentThread()) {
        internalStop(*m_process);
        m_process.reset();
    }
}

void TExtProcess::run()
{
    try {
        QProcess process;
        if (!startProcess(process)) {
            // OnStartError has already been called in startProcess.
            m_returnValue = -1;
            return;
        }
        setState(TExtProcessState::Monitoring);
        for (;;) {
            // Runs once before every wait slice, so the first tick comes right after the start.
            call(OnTick);
            const bool finished = process.waitForFinished(kPollMs);
            QThread::msleep(1);
            if (finished || process.state() == QProcess::NotRunning) {
                checkEnd(process);
                break;
            }
            // Checked only after the end test, so a process that has just ended keeps its own exit
            // code.
            if (FKillRequested) {
                internalStop(process);
                break;
            }
            if (isInterruptionRequested()) {
                internalStop(process);
                break;
            }
        }
    } catch (...) {
        // Any exception from starting or watching ends the worker quietly with -1; callback
        // exceptions never get here because call swallows them.
        m_returnValue = -1;
    }
}

} // namespace norvex
