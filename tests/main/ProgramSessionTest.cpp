#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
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

// The demo's master data in the program directory `home`.
void copyDemoMasterData(const QString& home)
{
    const QString demo = QStringLiteral(NORVEX_DEMO_DIR "/Stammdaten");
    const QString master = QDir(home).filePath(QStringLiteral("Stammdaten"));
    ASSERT_TRUE(QDir().mkpath(master));
    for (const QString& f : QDir(demo).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(demo + QLatin1Char('/') + f, master + QLatin1Char('/') + f));
}

TEST(ProgramSessionTest, StartedAfterACompleteStartup)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    copyDemoMasterData(tmp.path());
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

// A sink that asks for warnings hears the warnings of loading and the abort
// of start-up, none of its steps; the log keeps every line.
TEST(ProgramSessionTest, SinkAtWarningLevelHearsWarningsAndErrorsOnly)
{
    const struct {
        const char* label;
        bool settings;       // the demo's master data, else an empty program directory
        QString heard;       // the text of the one line the sink hears
    } cases[] = {
        {"Zeile ohne K_IK", true, QStringLiteral("1 Zeile ohne K_IK wird nicht verwendet.")},
        {"ohne Einstellungen", false, QStringLiteral(" Init ABBRUCH ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        if (c.settings) {
            copyDemoMasterData(tmp.path());
            const QString file = QDir(tmp.path()).filePath(QStringLiteral("Stammdaten/KT_ZUORDN.XML"));
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            QByteArray bytes = f.readAll();
            f.close();
            bytes.replace("</ROWDATA>", "<ROW Z_ART=\"01\"/></ROWDATA>");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
            f.close();
        }
        TProgramSession session(tmp.path(), std::make_unique<TMemorySecretStore>());
        QStringList heard;
        session.SetLogSink([&](const QString& line) { heard << line; }, TProgramSession::LogLevel::Warning);
        try {
            session.Startup();
        } catch (const Error&) {
        }
        EXPECT_EQ(session.Started(), c.settings);
        ASSERT_EQ(heard.size(), 1) << qPrintable(heard.join('\n'));
        EXPECT_TRUE(heard.first().contains(c.heard)) << qPrintable(heard.first());
        EXPECT_TRUE(session.LogLines().contains(heard.first()));
        EXPECT_TRUE(session.LogLines().first().endsWith(QStringLiteral(" Init Start...")));
    }
}

} // namespace
} // namespace norvex
