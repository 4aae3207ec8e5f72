// One running copy per path, with real processes: a second start for the
// same path (whatever the case of its letters) ends with 0 and brings the
// first to the front; another path runs beside it; a copy that ended, in
// order or by a crash, no longer counts.

#include "platform/SingleInstance.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace norvex {
namespace {

const QString kProbe = QStringLiteral(NORVEX_SINGLE_PROBE);

// A probe process for a path; stopped with the object.
class Probe {
public:
    Probe(const QString& path, const QProcessEnvironment& env, bool multiple = false)
    {
        m_process.setProcessEnvironment(env);
        QStringList args{path};
        if (multiple)
            args << QStringLiteral("--multiple");
        m_process.start(kProbe, args);
    }
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Waits for the next line of output; empty when none came.
    QString line(int ms = 15000)
    {
        for (int waited = 0; !m_process.canReadLine() && waited < ms; waited += 100)
            m_process.waitForReadyRead(100);
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    bool finished(int ms = 15000) { return m_process.waitForFinished(ms); }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    // Ends in order (its input closes) or as a crash would.
    void stop() { m_process.closeWriteChannel(); }
    void crash() { m_process.kill(); }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        ASSERT_TRUE(m_dirs.isValid());
        first = m_dirs.filePath(QStringLiteral("Norvex"));
        second = m_dirs.filePath(QStringLiteral("Kopie"));
        ASSERT_TRUE(QDir().mkpath(first));
        ASSERT_TRUE(QDir().mkpath(second));
    }
    QTemporaryDir m_runtime;
    QTemporaryDir m_dirs;
    QProcessEnvironment env;
    QString first;
    QString second;
};

TEST_F(SingleInstanceTest, ASecondStartEndsWithZeroAndBringsTheFirstToTheFront)
{
    Probe running(first, env);
    ASSERT_EQ(running.line(), QStringLiteral("läuft"));

    // The same path with other letter case, and through "..".
    for (const QString& path : {first.toUpper().replace(m_dirs.path().toUpper(), m_dirs.path()),
                                first + QStringLiteral("/../Norvex")}) {
        SCOPED_TRACE(path.toStdString());
        Probe again(path, env);
        EXPECT_EQ(again.line(), QStringLiteral("beendet"));
        ASSERT_TRUE(again.finished());
        EXPECT_EQ(again.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(again.exitCode(), 0);
        EXPECT_EQ(running.line(), QStringLiteral("aktiviert"));
    }
    EXPECT_TRUE(running.running());
}

TEST_F(SingleInstanceTest, CopiesForDifferentPathsRunSideBySide)
{
    Probe a(first, env);
    ASSERT_EQ(a.line(), QStringLiteral("läuft"));
    Probe b(second, env);
    EXPECT_EQ(b.line(), QStringLiteral("läuft"));
    Probe c(first, env, true); // multiple copies allowed
    EXPECT_EQ(c.line(), QStringLiteral("läuft"));
    EXPECT_TRUE(a.running());
    EXPECT_TRUE(b.running());
}

TEST_F(SingleInstanceTest, ACopyThatEndedNoLongerCounts)
{
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "abgestürzt" : "beendet");
        {
            Probe gone(first, env);
            ASSERT_EQ(gone.line(), QStringLiteral("läuft"));
            crash ? gone.crash() : gone.stop();
            ASSERT_TRUE(gone.finished());
        }
        Probe next(first, env);
        EXPECT_EQ(next.line(), QStringLiteral("läuft"));
        next.stop();
        ASSERT_TRUE(next.finished());
    }
}

#ifdef NORVEX_GUI
// The window program itself: a second start for the same program directory
// ends with 0 while the first keeps running; another directory runs beside.
// (Built where the window program is: not in the sanitizer tree.)
TEST_F(SingleInstanceTest, TheWindowProgramRunsOncePerProgramDirectory)
{
    const QString homeA = m_dirs.filePath(QStringLiteral("A"));
    const QString homeB = m_dirs.filePath(QStringLiteral("B"));
    testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR), homeA);
    testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR), homeB);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    auto start = [this](QProcess& p, const QString& home) {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(NORVEX_GUI), {QStringLiteral("--home"), home});
        return p.waitForStarted(10000);
    };
    // Listening once its socket is there.
    auto listening = [this](const QString& home) {
        const QString socket = m_runtime.filePath(TSingleInstance::Schluessel(home) + QStringLiteral(".socket"));
        for (int i = 0; i < 300 && !QFileInfo::exists(socket); ++i)
            QThread::msleep(100);
        return QFileInfo::exists(socket);
    };
    auto end = [](QProcess& p) {
        p.terminate(); // closes the window through its shutdown sequence
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    };

    QProcess first;
    ASSERT_TRUE(start(first, homeA));
    ASSERT_TRUE(listening(homeA));

    QProcess again;
    ASSERT_TRUE(start(again, homeA + QStringLiteral("/")));
    ASSERT_TRUE(again.waitForFinished(20000));
    EXPECT_EQ(again.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    QProcess beside;
    ASSERT_TRUE(start(beside, homeB));
    EXPECT_TRUE(listening(homeB));
    EXPECT_EQ(beside.state(), QProcess::Running);

    end(beside);
    end(first);
    EXPECT_EQ(first.exitCode(), 0);
}
#endif

TEST(SingleInstanceKey, IgnoresLetterCaseAndDependsOnThePath)
{
    EXPECT_EQ(TSingleInstance::Schluessel(QStringLiteral("/opt/Norvex/programm")),
              TSingleInstance::Schluessel(QStringLiteral("/OPT/norvex/PROGRAMM")));
    EXPECT_EQ(TSingleInstance::Schluessel(QStringLiteral("/opt/Norvex/programm")),
              TSingleInstance::Schluessel(QStringLiteral("/opt/Norvex/./x/../programm")));
    EXPECT_NE(TSingleInstance::Schluessel(QStringLiteral("/opt/Norvex/programm")),
              TSingleInstance::Schluessel(QStringLiteral("/opt/Norvex2/programm")));
}

} // namespace
} // namespace norvex
