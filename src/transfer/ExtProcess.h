#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QProcess;

namespace norvex {

enum class TExtProcessState {
    Idle = 0,
    Monitoring = 1, // the process runs and is watched
    AboutToStartProcess = 2,
    ProcessStarted = 3,
    MonitoringProcess = 4, // never set
    TerminationRequested = 5,
    HardTerminationRequested = 6, // being killed
    ProcessTerminated = 7,
};

// Starts one outside program and watches it until it ends. The program and
// its arguments are a list, handed to the operating system as they are: no
// shell ever sees them.
//
// Synchronous mode (CreateSync): RunAndWait starts the program in the
// calling thread and waits; callbacks run directly.
//
// Threaded mode (CreateThreaded): the runner's own worker thread starts the
// program, calls OnTick about every 100 ms while it runs and notices its end.
// Every callback runs on the thread that created the runner (the main
// thread) while the worker waits for it; that thread must therefore run its
// event loop (or be waiting in Stop or the destructor, which deliver the
// callbacks themselves). With SetFreeOnTerminate(true) the runner deletes
// itself (deleteLater, on the creating thread) once its worker has ended;
// watch it through a QPointer.
//
// The callbacks are set before the start and not changed while the runner
// works. An exception from a callback is swallowed.
class TExtProcess final : public QThread {
    Q_OBJECT

public:
    using Callback = std::function<void()>;

    // Exit code given to a process killed after RunAndWait's time-out.
    static constexpr int TimeoutExitCode = 400;

    // Threaded mode; the worker starts at once unless `createSuspended`
    // (then Start() starts it). Throws norvex::Error
    // "TExtProcess.Create: Dir <workDir> does not exist." when `workDir` is
    // given and is no directory.
    static TExtProcess* CreateThreaded(const QString& program, const QStringList& arguments, bool createSuspended,
                                       const QString& workDir = {});
    // Synchronous mode; the same check of `workDir`. `newConsole` only means
    // something on Windows.
    static std::unique_ptr<TExtProcess> CreateSync(const QString& program, const QStringList& arguments,
                                                   bool newConsole = false, const QString& workDir = {});

    // Stops a process still running (killing it at once) and waits for the
    // worker, delivering its callbacks meanwhile.
    ~TExtProcess() override;

    void SetFreeOnTerminate(bool on);
    // From now on no callback is called (their targets are going away).
    void DropCallbacks() { m_callbacksDropped = true; }
    // Starts the worker of a suspended threaded runner.
    void Start();

    // Synchronous mode only, else throws "Only Use In Non-Threaded Mode".
    // Starts the program (throws "Process could not be started" when that
    // fails, after OnStartError) and waits for its end at most `milliseconds`
    // (negative: without limit). On a time-out FTimedOut is set; with
    // `killOnTimeout` the process is stopped and FExitCode is 400, without it
    // the process keeps running (until Stop or the runner's end).
    void RunAndWait(int milliseconds, bool killOnTimeout);

    // From any thread: asks the process to quit (SIGTERM here), kills it
    // when it has not ended after `waitMs` and then reports `exitCode` as its
    // exit code; calls OnTerminated. For a threaded runner the worker does
    // the stopping at its next poll and Stop returns when the worker has
    // ended; called from inside a callback it only asks and returns.
    void Stop(int exitCode, int waitMs);

    // What the caller reads after the end.
    bool Threaded() const { return FThreaded; }
    QString Program() const { return FProgram; }
    QStringList Arguments() const { return FArguments; }
    // The program and the arguments joined by blanks, for messages only.
    QString CommandLine() const;
    bool Started() const { return FStarted; }
    int StartError() const { return FStartError; }
    bool Exited() const { return FExited; }
    int ExitCode() const { return FExitCode; }
    bool TimedOut() const { return FTimedOut; }
    bool StopRequested() const { return FStopRequested; }
    qint64 Duration() const { return FDuration; }
    TExtProcessState State() const { return FState; }
    // -1 when the worker ended on a failed start or an exception, else 0.
    int ReturnValue() const { return m_returnValue; }

    Callback OnStateChange;
    Callback OnStarted;
    Callback OnTerminated;
    Callback OnStartError;
    Callback OnTick;

protected:
    void run() override;

private:
    TExtProcess(bool threaded, const QString& program, const QStringList& arguments, const QString& workDir);

    bool startProcess(QProcess& process);
    bool checkEnd(QProcess& process);
    void internalStop(QProcess& process);
    void setState(TExtProcessState state);
    void call(const Callback& callback);
    void deliverCallback();
    void waitForWorker();
    int startErrorOf(const QProcess& process) const;

    const bool FThreaded;
    const QString FProgram;
    const QStringList FArguments;
    const QString FWorkDir;
    bool FNewConsole = false;

    std::atomic<bool> FStarted{false};
    std::atomic<int> FStartError{0};
    std::atomic<bool> FExited{false};
    std::atomic<int> FExitCode{0};
    std::atomic<bool> FTimedOut{false};
    std::atomic<bool> FStopRequested{false};
    std::atomic<bool> FKillRequested{false};
    std::atomic<int> FStopWait{1000};
    std::atomic<int> FKillExitCode{TimeoutExitCode};
    std::atomic<TExtProcessState> FState{TExtProcessState::Idle};
    std::atomic<qint64> FDuration{0};
    std::atomic<int> m_returnValue{0};
    QElapsedTimer m_clock; // FStartTime

    // The process of a synchronous runner, kept while it runs on after a
    // time-out without kill.
    std::unique_ptr<QProcess> m_process;

    // A callback handed from the worker to the creating thread.
    std::mutex m_callMutex;
    std::condition_variable m_callDone;
    const Callback* m_pending = nullptr;
    quint64 m_posted = 0;
    quint64 m_delivered = 0;
    bool m_inCallback = false; // the creating thread is running a callback
    std::atomic<bool> m_callbacksDropped{false};
};

} // namespace norvex
