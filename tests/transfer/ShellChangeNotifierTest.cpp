// The directory change watcher on real directories: which changes it
// reports with which filters, the sub-tree, new parameters on a running
// watcher, directories that cannot be watched, and that its handler runs on
// the main thread, once for a burst of changes.

#include "transfer/ShellChangeNotifier.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace norvex {
namespace {

using N = TShellChangeNotifier;

class ShellChangeNotifierTest : public ::testing::Test {
public: // the table of cases calls these on the fixture

    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_dir = m_tmp.filePath(QStringLiteral("korb"));
        ASSERT_TRUE(QDir().mkpath(m_dir + QStringLiteral("/unter")));
        testing::putFile(path("vorhanden.XML"), "<alt/>");
        testing::putFile(path("unter/tief.XML"), "<alt/>");
    }

    QString path(const QString& name) const { return m_dir + QLatin1Char('/') + name; }
    QString path(const char* name) const { return path(QString::fromUtf8(name)); }

    // A notifier on `root` that counts its reports, armed.
    std::unique_ptr<N> watching(const QString& root, bool subTree, N::NotifyFilters filters = N::nfFileName | N::nfDirName)
    {
        auto n = std::make_unique<N>();
        n->SetRoot(root);
        n->SetWatchSubTree(subTree);
        n->SetNotifyFilters(filters);
        n->SetOnChange([this] {
            ++m_reports;
            m_onMainThread = m_onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return n->Watching(); }, 5000));
        return n;
    }

    // Waits until `count` reports came; then gives further ones a moment.
    bool reported(int count)
    {
        const bool reached = QTest::qWaitFor([&] { return m_reports >= count; }, 5000);
        QTest::qWait(150);
        return reached;
    }
    // Nothing reported within a moment in which the watcher would have.
    bool quiet()
    {
        const int before = m_reports;
        QTest::qWait(300);
        return m_reports == before;
    }

    QTemporaryDir m_tmp;
    QString m_dir;
    int m_reports = 0;
    bool m_onMainThread = true;
};

TEST_F(ShellChangeNotifierTest, Defaults)
{
    N n;
    EXPECT_EQ(n.Root(), QStringLiteral("C:\\"));
    EXPECT_TRUE(n.WatchSubTree());
    EXPECT_EQ(n.GetNotifyFilters(), N::nfFileName | N::nfDirName);
    EXPECT_FALSE(n.Watching()); // no handler, no worker
}

TEST_F(ShellChangeNotifierTest, WhichChangesCountWithWhichFilters)
{
    const struct {
        const char* name;
        N::NotifyFilters filters;
        std::function<void(ShellChangeNotifierTest&)> change;
        bool reports;
    } cases[] = {
        {"file created", N::nfFileName | N::nfDirName,
         [](auto& t) { testing::putFile(t.path("neu.XML"), "<neu/>"); }, true},
        {"file renamed", N::nfFileName | N::nfDirName,
         [](auto& t) { QFile::rename(t.path("vorhanden.XML"), t.path("FEHLERvorhanden.XML")); }, true},
        {"file deleted", N::nfFileName | N::nfDirName, [](auto& t) { QFile::remove(t.path("vorhanden.XML")); }, true},
        {"directory created", N::nfFileName | N::nfDirName, [](auto& t) { QDir().mkdir(t.path("neu")); }, true},
        {"content written in place", N::nfFileName | N::nfDirName,
         [](auto& t) { testing::putFile(t.path("vorhanden.XML"), "<neu>anderer Inhalt</neu>"); }, false},
        {"read-only set", N::nfFileName | N::nfDirName,
         [](auto& t) { QFile::setPermissions(t.path("vorhanden.XML"), QFileDevice::ReadOwner); }, false},
        {"file created, directories only", N::NotifyFilters(N::nfDirName),
         [](auto& t) { testing::putFile(t.path("neu.XML"), "<neu/>"); }, false},
        {"directory created, files only", N::NotifyFilters(N::nfFileName), [](auto& t) { QDir().mkdir(t.path("neu")); },
         false},
        {"content written, sizes", N::NotifyFilters(N::nfSize),
         [](auto& t) { testing::putFile(t.path("vorhanden.XML"), "<neu>anderer Inhalt</neu>"); }, true},
        {"read-only set, attributes", N::NotifyFilters(N::nfAttributes),
         [](auto& t) { QFile::setPermissions(t.path("vorhanden.XML"), QFileDevice::ReadOwner); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp(); // a fresh directory
        m_reports = 0;
        auto n = watching(m_dir, false, c.filters);
        c.change(*this);
        if (c.reports)
            EXPECT_TRUE(reported(1));
        else
            EXPECT_TRUE(quiet());
        EXPECT_EQ(m_reports, c.reports ? 1 : 0);
        n.reset();
        QFile::setPermissions(path("vorhanden.XML"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ASSERT_TRUE(QDir(m_dir).removeRecursively());
    }
    EXPECT_TRUE(m_onMainThread);
}

TEST_F(ShellChangeNotifierTest, ContentChangeDoesNotCountButTheNextNameChangeDoes)
{
    auto n = watching(m_dir, false);
    testing::putFile(path("vorhanden.XML"), "<neu>anderer Inhalt</neu>");
    EXPECT_TRUE(quiet());
    EXPECT_EQ(m_reports, 0);
    testing::putFile(path("zweite.XML"), "<neu/>");
    EXPECT_TRUE(reported(1));
    EXPECT_EQ(m_reports, 1);
}

TEST_F(ShellChangeNotifierTest, SubTreeWatchedAlsoInDirectoriesCreatedLater)
{
    auto n = watching(m_dir, true);
    testing::putFile(path("unter/neu.XML"), "<neu/>");
    ASSERT_TRUE(reported(1));
    ASSERT_TRUE(QDir().mkpath(path("spaeter")));
    ASSERT_TRUE(reported(2));
    testing::putFile(path("spaeter/neu.XML"), "<neu/>");
    EXPECT_TRUE(reported(3));
    EXPECT_EQ(m_reports, 3);
    EXPECT_TRUE(m_onMainThread);
}

TEST_F(ShellChangeNotifierTest, SettingWatchSubTreeOnARunningWatcherKeepsItReporting)
{
    auto n = watching(m_dir, false);
    testing::putFile(path("unter/neu.XML"), "<neu/>");
    EXPECT_TRUE(quiet());
    EXPECT_EQ(m_reports, 0);

    n->SetWatchSubTree(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return n->Watching(); }, 5000));
    EXPECT_TRUE(n->WatchSubTree());
    testing::putFile(path("unter/noch.XML"), "<neu/>");
    EXPECT_TRUE(reported(1));
    testing::putFile(path("oben.XML"), "<neu/>");
    EXPECT_TRUE(reported(2));
    EXPECT_EQ(m_reports, 2);
}

TEST_F(ShellChangeNotifierTest, RootInOtherCaseChangesNothingForTheSameDirectory)
{
    auto n = watching(m_dir, false);
    // The same directory through a link whose name differs only in case.
    const QString sameInOtherCase = m_tmp.filePath(QStringLiteral("KORB"));
    ASSERT_TRUE(QFile::link(m_dir, sameInOtherCase));
    n->SetRoot(sameInOtherCase);
    EXPECT_EQ(n->Root(), m_dir);
    EXPECT_TRUE(n->Watching());
    testing::putFile(path("neu.XML"), "<neu/>");
    EXPECT_TRUE(reported(1));
}

TEST_F(ShellChangeNotifierTest, RootInOtherCaseNamingAnotherDirectoryIsWatchedInstead)
{
    // A file system that tells case apart: "Korb" is a directory of its own.
    auto n = watching(m_dir, false);
    const QString other = m_tmp.filePath(QStringLiteral("Korb"));
    ASSERT_TRUE(QDir().mkpath(other));
    n->SetRoot(other);
    EXPECT_EQ(n->Root(), other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return n->Watching(); }, 5000));
    testing::putFile(path("alt.XML"), "<neu/>");
    EXPECT_TRUE(quiet());
    testing::putFile(other + QStringLiteral("/neu.XML"), "<neu/>");
    EXPECT_TRUE(reported(1));
    EXPECT_EQ(m_reports, 1);
}

TEST_F(ShellChangeNotifierTest, DirectoryThatCannotBeWatchedReportsNothingUntilAnotherIsSet)
{
    const QString missing = m_tmp.filePath(QStringLiteral("fehlt"));
    N n;
    n.SetRoot(missing);
    n.SetOnChange([this] { ++m_reports; });
    QTest::qWait(200);
    EXPECT_FALSE(n.Watching());
    ASSERT_TRUE(QDir().mkpath(missing)); // created later: still not watched
    testing::putFile(missing + QStringLiteral("/neu.XML"), "<neu/>");
    EXPECT_TRUE(quiet());
    EXPECT_EQ(m_reports, 0);

    n.SetRoot(m_dir);
    ASSERT_TRUE(QTest::qWaitFor([&] { return n.Watching(); }, 5000));
    testing::putFile(path("neu.XML"), "<neu/>");
    EXPECT_TRUE(reported(1));
}

TEST_F(ShellChangeNotifierTest, TheWatchedDirectoryRemovedIsReportedAndEndsTheWatch)
{
    auto n = watching(m_dir, true);
    ASSERT_TRUE(QDir(m_dir).removeRecursively());
    EXPECT_TRUE(reported(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !n->Watching(); }, 5000));
    // The removal of the contents and of the directory itself may arrive
    // as one report or as two; a directory of that name created later is
    // another directory and is not watched.
    EXPECT_TRUE(quiet());
    const int afterRemoval = m_reports;
    ASSERT_TRUE(QDir().mkpath(m_dir));
    testing::putFile(path("neu.XML"), "<neu/>");
    EXPECT_TRUE(quiet());
    EXPECT_EQ(m_reports, afterRemoval);
}

TEST_F(ShellChangeNotifierTest, ChangesWhileTheMainThreadIsBusyAreReportedOnce)
{
    auto n = watching(m_dir, false);
    // No event processing here: the worker sees every change, the main
    // thread gets one report.
    for (int i = 0; i < 20; ++i)
        testing::putFile(path(QStringLiteral("neu%1.XML").arg(i)), "<neu/>");
    QThread::msleep(500);
    EXPECT_TRUE(reported(1));
    EXPECT_EQ(m_reports, 1);
    // The handler may be exchanged on a running worker.
    int other = 0;
    n->SetOnChange([&] { ++other; });
    QFile::remove(path("neu0.XML"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return other == 1; }, 5000));
    EXPECT_EQ(m_reports, 1);
}

TEST_F(ShellChangeNotifierTest, ReportsOnTheirWayAreDroppedWithTheNotifier)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        auto n = watching(m_dir, true);
        for (int i = 0; i < 10; ++i)
            testing::putFile(path(QStringLiteral("r%1_%2.XML").arg(round).arg(i)), "<neu/>");
        QThread::msleep(100); // the worker has posted its report
        const int before = m_reports;
        n.reset();
        QTest::qWait(100);
        EXPECT_EQ(m_reports, before);
    }
}

} // namespace
} // namespace norvex
