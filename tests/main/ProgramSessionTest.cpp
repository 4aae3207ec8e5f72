#include "main/ProgramSession.h"
#include "main/SecretStore.h"
#include "core/Error.h"

#include <QFile>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex {
namespace {

// A program directory without master data: start-up stops at the settings.
TEST(ProgramSessionTest, StepSinkIsToldEveryStepAndTheAbort)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    TProgramSession session(tmp.path(), std::make_unique<TMemorySecretStore>());
    QStringList steps;
    session.SetStepSink([&](const QString& text) {
        // The step's log line is already written when the sink hears of it.
        EXPECT_TRUE(session.LogLines().last().endsWith(QStringLiteral(" Init ") + text));
        steps << text;
    });
    EXPECT_FALSE(session.HasSettings());
    EXPECT_THROW(session.Startup(), Error);
    EXPECT_FALSE(session.Started());
    EXPECT_TRUE(session.HasSettings());
    ASSERT_EQ(steps.size(), 4);
    EXPECT_EQ(steps.at(0), QStringLiteral("Start..."));
    EXPECT_EQ(steps.at(1), QStringLiteral("Lade Prüfe Verzeichnisse..."));
    EXPECT_EQ(steps.at(2), QStringLiteral("Lade Einstellungen..."));
    EXPECT_TRUE(steps.at(3).startsWith(QStringLiteral("ABBRUCH ")));
}

TEST(ProgramSessionTest, StartedAfterACompleteStartup)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString demo = QStringLiteral(NORVEX_DEMO_DIR "/Stammdaten");
    const QString master = tmp.filePath(QStringLiteral("Stammdaten"));
    ASSERT_TRUE(QDir().mkpath(master));
    for (const QString& f : QDir(demo).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(demo + QLatin1Char('/') + f, master + QLatin1Char('/') + f));
    TProgramSession session(tmp.path(), std::make_unique<TMemorySecretStore>());
    QStringList steps;
    session.SetStepSink([&](const QString& text) { steps << text; });
    session.Startup();
    EXPECT_TRUE(session.Started());
    EXPECT_EQ(steps.last(), QStringLiteral("Dakota nicht aktiviert."));
    EXPECT_TRUE(session.LogLines().last().endsWith(QStringLiteral(" Startup beendet.")));

    steps.clear();
    session.SaveStores();
    EXPECT_EQ(steps, (QStringList{"Rechnungen speichern ... ", "Aufträge speichern ... ", "KT-Daten speichern ... "}));
}

} // namespace
} // namespace norvex
