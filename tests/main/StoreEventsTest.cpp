// The stores' notices as Qt signals: every listener hears them, and a store
// that outlives the listening side keeps working.

#include "main/processing/ProcessingRun.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/session/StoreEvents.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace norvex {
namespace {

// Progress reports are dropped, so the run needs no user interface and its effects show only in
// the stores and the signals.
class SilentHost : public TProzessHost {
public:
    void ProzessProgress(qint64, qint64, const QString&) override {}
};

class StoreEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // The session works on a copy of the demo tree inside the temporary directory, so
        // archiving during a run changes only that copy; secrets are kept in memory.
        const QString home = m_tmp.filePath(QStringLiteral("norvex"));
        testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR), home);
        m_session = std::make_unique<TProgramSession>(home, std::make_unique<TMemorySecretStore>());
        m_session->Startup();
    }

    void run()
    {
        SilentHost host;
        // Each call builds a fresh processing run over the same session.
        TProzessLauf(*m_session, host).Run();
    }

    QTemporaryDir m_tmp;
    std::unique_ptr<TProgramSession> m_session;
};

TEST_F(StoreEventsTest, EveryListenerHearsBothStores)
{
    TStoreEvents events;
    events.Attach(*m_session);
    QStringList first, second, orders;
    // Two handlers on the same signal fill separate lists; comparing them below shows that each
    // connection gets the same notices in the same order.
    QObject::connect(&events, &TStoreEvents::EingangskorbNotify,
                     [&](const QString& action, qint64, const QString& text) { first << action + ' ' + text; });
    QObject::connect(&events, &TStoreEvents::EingangskorbNotify,
                     [&](const QString& action, qint64, const QString& text) { second << action + ' ' + text; });
    QObject::connect(&events, &TStoreEvents::AusgangskorbNotify,
                     [&](const QString& action, qint64, const QString&) { orders << action; });
    run();

    // The demo's four good invoices are archived, its faulty one is not.
    EXPECT_EQ(first.size(), 8) << first.join('|').toStdString();
    // Entries read as action, one space, then the text, the way the handlers above join them.
    EXPECT_TRUE(first.contains(QStringLiteral("bearbeitet R2024-0005.xml")));
    EXPECT_FALSE(first.contains(QStringLiteral("bearbeitet R2024-0004.xml")));
    EXPECT_EQ(second, first);
    EXPECT_EQ(orders, (QStringList{"insert", "insert"}));
}

TEST_F(StoreEventsTest, StoresOutlivingTheirListenerKeepWorking)
{
    auto events = std::make_unique<TStoreEvents>();
    events->Attach(*m_session);
    // The listener is destroyed after attaching and before any store changes, so every later
    // notice is sent with nobody left to receive it.
    events.reset();
    run();
    // Four archived files show that the run went through as in the test above.
    EXPECT_EQ(QDir(m_session->Dirs().ArchivR).entryList({QStringLiteral("*.xml")}, QDir::Files).size(), 4);
}

} // namespace
} // namespace norvex
