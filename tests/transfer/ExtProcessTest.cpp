// The outside-process runner against the DAKOTA substitute as child program:
// exit codes, start errors, callbacks on the main thread, the stop with a
// kill, the self-release of a threaded runner, and arguments that reach the
// child as they are.

#include "support/DakotaSim.h"
#include "support/TestSupport.h"
#include "transfer/ExtProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <vector>

namespace norvex {
namespace {

using testing::DakotaSim;

// Every test gets a fresh temporary directory with the DakotaSim program installed under "dakota".
class ExtProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_sim = std::make_unique<DakotaSim>(m_tmp.filePath(QStringLiteral("dakota")));
    }

    // What a runner reported, recorded by its callbacks.
    struct Trace {
        // The states in the order OnStateChange reported them.
        std::vector<TExtProcessState> states;
        int started = 0;
        int terminated = 0;
        int startErrors = 0;
        int ticks = 0;
        // Set if any callback ran on a thread other than the application's main thread.
        bool offMainThread = false;
        // Stays -1 until OnTerminated fires; startError likewise stays 0 until OnStartError fires.
        int exitCode = -1;
        int startError = 0;
    };

    // Hooks all five callbacks of `runner` into `trace`, and each callback first checks its
    // thread. It must be called before the run starts, or early callbacks are missed. Both `trace`
    // and `runner` are captured by reference, so they must outlive every callback.
    static void watch(TExtProcess& runner, Trace& trace)
    {
        auto onMain = [&trace] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                trace.offMainThread = true;
        };
        runner.OnStateChange = [&trace, &runner, onMain] {
            onMain();
            // State() read inside the callback gives the state that was just entered.
            trace.states.push_back(runner.State());
        };
        runner.OnStarted = [&trace, onMain] {
            onMain();
            ++trace.started;
        };
        runner.OnTerminated = [&trace, &runner, onMain] {
            onMain();
            ++trace.terminated;
            trace.exitCode = runner.ExitCode();
        };
        runner.OnStartError = [&trace, &runner, onMain] {
            onMain();
            ++trace.startErrors;
            trace.startError = runner.StartError();
        };
        runner.OnTick = [&trace, onMain] {
            onMain();
            ++trace.ticks;
        };
    }

    QTemporaryDir m_tmp;
    std::unique_ptr<DakotaSim> m_sim;
};

TEST_F(ExtProcessTest, SynchronousRunReadsTheExitCodeAndPassesTheStates)
{
    m_sim->configure({{"Exit/s", "3"}});
    auto runner = TExtProcess::CreateSync(m_sim->program(), {QStringLiteral("-s")});
    Trace trace;
    watch(*runner, trace);
    // The first argument is the timeout in ms, here -1, and the second is whether to kill on
    // timeout. The call returns after the program has exited.
    runner->RunAndWait(-1, true);

    EXPECT_TRUE(runner->Started());
    EXPECT_TRUE(runner->Exited());
    EXPECT_FALSE(runner->TimedOut());
    EXPECT_EQ(runner->ExitCode(), 3);
    EXPECT_EQ(trace.exitCode, 3);
    EXPECT_EQ(trace.terminated, 1);
    EXPECT_EQ(trace.started, 1);
    // A synchronous run reports no ticks.
    EXPECT_EQ(trace.ticks, 0);
    // The full sequence of a normal run. Idle comes before ProcessTerminated.
    const std::vector<TExtProcessState> expected = {
        TExtProcessState::AboutToStartProcess, TExtProcessState::ProcessStarted, TExtProcessState::Monitoring,
        TExtProcessState::Idle, TExtProcessState::ProcessTerminated};
    EXPECT_EQ(trace.states, expected);
    EXPECT_GE(runner->Duration(), 0);
}

TEST_F(ExtProcessTest, ThreadedRunReportsOnTheMainThreadAndReleasesItselfOnce)
{
    m_sim->configure({{"Exit/x", "3"}, {"Delay/x", "350"}});
    Trace trace;
    TExtProcess* raw = TExtProcess::CreateThreaded(m_sim->program(), {QStringLiteral("-x")}, true);
    QPointer<TExtProcess> runner(raw);
    // With free-on-terminate the runner deletes itself after the run, which the QPointer shows by
    // turning null.
    runner->SetFreeOnTerminate(true);
    watch(*raw, trace);
    int destroyed = 0;
    QObject::connect(raw, &QObject::destroyed, [&destroyed] { ++destroyed; });
    runner->Start();

    ASSERT_TRUE(QTest::qWaitFor([&] { return runner.isNull(); }, 10000));
    // Delivering the deferred deletes after the object is gone leaves the count at one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(destroyed, 1);
    // Every callback of the threaded run arrived on the main thread.
    EXPECT_FALSE(trace.offMainThread);
    EXPECT_EQ(trace.started, 1);
    EXPECT_EQ(trace.terminated, 1);
    EXPECT_EQ(trace.startErrors, 0);
    EXPECT_EQ(trace.exitCode, 3);
    // A tick about every 100 ms over a run of at least 350 ms.
    EXPECT_GE(trace.ticks, 2);
    ASSERT_FALSE(trace.states.empty());
    EXPECT_EQ(trace.states.front(), TExtProcessState::AboutToStartProcess);
    EXPECT_EQ(trace.states.back(), TExtProcessState::ProcessTerminated);
    EXPECT_EQ(m_sim->calls(), QStringList{QStringLiteral("[-x]")});
}

// A missing program is handled differently by the two modes. A synchronous run throws, but still
// reports through OnStartError first. A threaded run throws nothing: its thread finishes with
// ReturnValue -1 after the callback.
TEST_F(ExtProcessTest, AMissingProgramGivesTheStartError)
{
    const QString missing = m_tmp.filePath(QStringLiteral("fehlt/dakota30.exe"));

    auto sync = TExtProcess::CreateSync(missing, {QStringLiteral("-s")});
    Trace syncTrace;
    watch(*sync, syncTrace);
    EXPECT_EQ(testing::errorMessage([&] { sync->RunAndWait(1000, true); }),
              QStringLiteral("Process could not be started"));
    EXPECT_FALSE(sync->Started());
    EXPECT_EQ(sync->StartError(), ENOENT);
    EXPECT_EQ(syncTrace.startErrors, 1);
    EXPECT_EQ(syncTrace.terminated, 0);

    Trace trace;
    TExtProcess* threaded = TExtProcess::CreateThreaded(missing, {}, true);
    watch(*threaded, trace);
    threaded->Start();
    // isFinished is true once the runner's thread has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return threaded->isFinished(); }, 10000));
    EXPECT_EQ(trace.startErrors, 1);
    EXPECT_EQ(trace.startError, ENOENT);
    EXPECT_EQ(trace.started, 0);
    EXPECT_EQ(trace.terminated, 0);
    EXPECT_EQ(threaded->ReturnValue(), -1);
    delete threaded; // not freeing itself: the owner releases it
}

TEST_F(ExtProcessTest, AProgramThatIsNotExecutableIsNotStarted)
{
    const QString plain = m_tmp.filePath(QStringLiteral("plain.exe"));
    testing::putFile(plain, "#!/bin/sh\nexit 0\n");
    // Only read and write for the owner are left, so starting it fails with EACCES even though the
    // content is a valid script.
    QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner);
    auto runner = TExtProcess::CreateSync(plain, {});
    EXPECT_EQ(testing::errorMessage([&] { runner->RunAndWait(1000, true); }),
              QStringLiteral("Process could not be started"));
    EXPECT_EQ(runner->StartError(), EACCES);
}

TEST_F(ExtProcessTest, StopKillsAProcessThatIgnoresTheQuitRequest)
{
    // The child ignores quit requests and would otherwise run for 30 s.
    m_sim->configure({{"Verhalten/IgnoreQuit", "true"}, {"Delay/none", "30000"}});
    Trace trace;
    TExtProcess* raw = TExtProcess::CreateThreaded(m_sim->program(), {}, true);
    QPointer<TExtProcess> runner(raw);
    runner->SetFreeOnTerminate(true);
    watch(*raw, trace);
    runner->Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_sim->calls().isEmpty(); }, 10000)); // quit ignored from now on

    QElapsedTimer clock;
    clock.start();
    // Stop asks the child to quit, waits up to 1000 ms, then kills it and sets the exit code to
    // 99. It returns only when the thread has finished.
    raw->Stop(99, 1000);
    const qint64 took = clock.elapsed();
    EXPECT_TRUE(raw->isFinished());
    // At least 900 ms shows that the grace period was waited out; under 5000 ms shows the kill did
    // not wait for the child's 30 s.
    EXPECT_GE(took, 900);
    EXPECT_LT(took, 5000);
    EXPECT_EQ(raw->ExitCode(), 99);
    EXPECT_TRUE(raw->Exited());
    EXPECT_TRUE(raw->StopRequested());
    EXPECT_EQ(trace.terminated, 1);
    EXPECT_EQ(trace.exitCode, 99);
    const auto has = [&](TExtProcessState s) {
        return std::find(trace.states.begin(), trace.states.end(), s) != trace.states.end();
    };
    EXPECT_TRUE(has(TExtProcessState::TerminationRequested));
    EXPECT_TRUE(has(TExtProcessState::HardTerminationRequested));
    // The runner still releases itself after a stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner.isNull(); }, 5000));
}

TEST_F(ExtProcessTest, StopEndsAProcessThatQuitsWhenAsked)
{
    m_sim->configure({{"Delay/none", "30000"}});
    auto runner = TExtProcess::CreateSync(m_sim->program(), {});
    // With a 200 ms timeout and no kill, the call returns while the child goes on running.
    runner->RunAndWait(200, false); // left running
    EXPECT_TRUE(runner->TimedOut());
    EXPECT_FALSE(runner->Exited());

    QElapsedTimer clock;
    clock.start();
    // This child honours the quit request, so Stop returns well within the 5000 ms grace period
    // without killing it.
    runner->Stop(99, 5000);
    EXPECT_LT(clock.elapsed(), 4000); // it quit, no kill was needed
    EXPECT_TRUE(runner->Exited());
    EXPECT_NE(runner->State(), TExtProcessState::HardTerminationRequested);
}

TEST_F(ExtProcessTest, ATimeOutWithKillGivesExitCode400)
{
    m_sim->configure({{"Verhalten/IgnoreQuit", "true"}, {"Delay/s", "30000"}});
    auto runner = TExtProcess::CreateSync(m_sim->program(), {QStringLiteral("-s")});
    // When the timeout passes with kill set, the child is killed and its exit code becomes
    // TimeoutExitCode.
    runner->RunAndWait(200, true);
    EXPECT_TRUE(runner->TimedOut());
    EXPECT_TRUE(runner->Exited());
    EXPECT_EQ(runner->ExitCode(), TExtProcess::TimeoutExitCode);
}

TEST_F(ExtProcessTest, RunAndWaitIsRefusedOnAThreadedRunner)
{
    // The unique_ptr owns the runner, because it neither frees itself nor ever runs.
    std::unique_ptr<TExtProcess> runner(TExtProcess::CreateThreaded(m_sim->program(), {}, true));
    EXPECT_EQ(testing::errorMessage([&] { runner->RunAndWait(100, true); }),
              QStringLiteral("Only Use In Non-Threaded Mode"));
    EXPECT_FALSE(runner->Started());
    EXPECT_TRUE(m_sim->calls().isEmpty()); // nothing was run
}

TEST_F(ExtProcessTest, AMissingWorkingDirectoryIsRefusedAtCreation)
{
    const QString dir = m_tmp.filePath(QStringLiteral("gibtesnicht"));
    // The third argument is the kill-on-timeout flag and the fourth is the working directory. Both
    // factories check that the directory exists and throw before a runner is returned.
    EXPECT_EQ(testing::errorMessage([&] { TExtProcess::CreateSync(m_sim->program(), {}, false, dir); }),
              QStringLiteral("TExtProcess.Create: Dir %1 does not exist.").arg(dir));
    EXPECT_EQ(testing::errorMessage([&] { TExtProcess::CreateThreaded(m_sim->program(), {}, true, dir); }),
              QStringLiteral("TExtProcess.Create: Dir %1 does not exist.").arg(dir));
}

TEST_F(ExtProcessTest, ArgumentsReachTheProgramAsTheyAreWithoutAShell)
{
    const QString marker = m_tmp.filePath(QStringLiteral("marker"));
    // The argument holds a semicolon, command substitutions and quotes. Only a shell would act on
    // them, and then the marker file would appear.
    const QString hostile = QStringLiteral("IK1 2; touch %1 $(touch %1) \"x\"").arg(marker);
    auto runner = TExtProcess::CreateSync(m_sim->program(), {QStringLiteral("-z"), hostile});
    runner->RunAndWait(-1, true);
    // "-z" with a second argument that is not "IK" plus nine digits makes the program exit with
    // 14.
    EXPECT_EQ(runner->ExitCode(), 14); // the substitute refuses it as a wrong call
    // The whole string arrives as one unchanged argument.
    EXPECT_EQ(m_sim->calls(), QStringList{QStringLiteral("[-z][%1]").arg(hostile)});
    EXPECT_FALSE(QFileInfo::exists(marker));
}

} // namespace
} // namespace norvex
