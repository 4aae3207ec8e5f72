// The transfer-number maintenance without a window, on a copy of the demo
// program directory.

#include "core/Error.h"
#include "kt/SGBKTStore.h"
#include "main/session/DtaRefWartung.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/session/Settings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace norvex {
namespace {

class DtaRefWartungTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_home = m_tmp.filePath(QStringLiteral("norvex"));
        testing::copyTree(QStringLiteral(NORVEX_DEMO_DIR), m_home);
    }

    // A new program start on the directory.
    TProgramSession& start()
    {
        m_session = std::make_unique<TProgramSession>(m_home, std::make_unique<TMemorySecretStore>());
        m_session->Startup();
        return *m_session;
    }

    QString storedDtaRefMin()
    {
        TMemorySecretStore secrets;
        TSettingsFile file(m_session->Dirs().Stammdaten, secrets);
        file.LoadSettings();
        return QString::number(file.Values().DTAREFMIN);
    }

    QTemporaryDir m_tmp;
    QString m_home;
    std::unique_ptr<TProgramSession> m_session;
};

TEST_F(DtaRefWartungTest, WithoutACompleteStartupEveryButtonOnlyWarns)
{
    TProgramSession session(m_tmp.filePath(QStringLiteral("leer")), std::make_unique<TMemorySecretStore>());
    EXPECT_THROW(session.Startup(), Error);
    TDtaRefWartung w(session);
    bool saved = false;
    const TMeldung answers[] = {w.Suchen(QStringLiteral("1")), w.DtaRef(), w.MaxDtaRef(),
                                w.NormDtaRef(QStringLiteral("5"), [&] { return saved = true; }), w.ResetDtaRef(),
                                w.DBFunktion()};
    for (const TMeldung& m : answers) {
        EXPECT_EQ(m.art, TMeldung::Art::Warnung);
        EXPECT_EQ(m.text, QStringLiteral("Startup nicht beendet."));
    }
    EXPECT_FALSE(saved);
}

TEST_F(DtaRefWartungTest, MaintainsTheCountersOfTheCostBearerTable)
{
    // The demo's cost-bearer table has no counter column until "DB Funktion";
    // the column is there from the next start on.
    {
        TDtaRefWartung w(start());
        EXPECT_EQ(w.DBFunktion().art, TMeldung::Art::Keine);
    }
    TProgramSession& session = start();
    TDtaRefWartung w(session);
    TSGBKTStore& kt = session.KT();
    const qint64 first = kt.GetNextDtaRef(QStringLiteral("661000010"), 1);
    kt.GetNextDtaRef(QStringLiteral("661000020"), 1);
    EXPECT_EQ(w.MaxDtaRef().text, QString::number(first));

    // A blank entry asks for a number; a save that fails leaves the counters.
    int saves = 0;
    auto save = [&] { return ++saves, true; };
    const TMeldung blank = w.NormDtaRef(QStringLiteral("  "), save);
    EXPECT_EQ(blank.art, TMeldung::Art::Warnung);
    EXPECT_EQ(blank.text, QStringLiteral("Nummer angeben."));
    EXPECT_EQ(w.NormDtaRef(QStringLiteral("5000"), [] { return false; }).art, TMeldung::Art::Keine);
    EXPECT_EQ(w.MaxDtaRef().text, QString::number(first));

    // The minimum is saved with the settings, then every counter is raised.
    const TMeldung norm = w.NormDtaRef(QStringLiteral("5000"), [&] {
        ++saves;
        const TSettings edited = session.Settings();
        session.SettingsFile().SaveSettings(edited);
        return true;
    });
    EXPECT_EQ(norm.text, QStringLiteral("fertig"));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(storedDtaRefMin(), QStringLiteral("5000"));
    EXPECT_EQ(w.MaxDtaRef().text, QStringLiteral("5000"));
    EXPECT_EQ(kt.GetNextDtaRef(QStringLiteral("661000020"), 1), 5001);

    EXPECT_EQ(w.DtaRef().text, QStringLiteral("beendet"));
    EXPECT_EQ(QDir(session.Dirs().Logs).entryList({QStringLiteral("*_DTAREF_NONE.log")}).size(), 1);

    EXPECT_EQ(w.ResetDtaRef().text, QStringLiteral("fertig"));
    EXPECT_EQ(w.MaxDtaRef().text, QStringLiteral("0"));
    // Not a number: -1, which no order carries.
    EXPECT_EQ(w.Suchen(QStringLiteral("x")).text, QStringLiteral("nicht gefunden"));
}

} // namespace
} // namespace norvex
