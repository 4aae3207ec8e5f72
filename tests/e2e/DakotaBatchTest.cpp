// "norvex-batch process" with the automatic DAKOTA steps: the demo's
// invoices become orders, which go to the DAKOTA substitute and come back
// marked sent from its protocol when the settings ask for it, and are left
// alone when they do not.

#include "core/DataPacket.h"
#include "core/Table.h"
#include "support/DakotaHome.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace norvex {
namespace {

struct BatchRun {
    int exitCode = -1;
    QStringList out; // the log lines without their time
};

BatchRun process(const QString& home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("NORVEX_HOME"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(NORVEX_BATCH), {QStringLiteral("--home"), home, QStringLiteral("process")});
    BatchRun r;
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitCode();
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        r.out << line.mid(9);
    return r;
}

// Sent marks of the order store file: the transfer names with and without one.
QStringList transfers(const QString& home, bool sent)
{
    std::unique_ptr<Table> t = datapacket::readFile(home + QStringLiteral("/Stammdaten/Auftraege.xml"));
    QStringList names;
    for (int i = 0; i < t->rowCount(); ++i) {
        const RecordRef row = t->viewRow(i);
        if (row.text(QStringLiteral("A_VERSANDT")).trimmed().isEmpty() != sent)
            names << row.text(QStringLiteral("A_TRANSFER"));
    }
    names.sort();
    return names;
}

TEST(DakotaBatchTest, ProcessRunsTheDakotaStepsTheSettingsAskFor)
{
    const QStringList both{QStringLiteral("TSOL0001"), QStringLiteral("TSOL0002")};
    const struct {
        const char* name;
        const char* aktiv;
        const char* auto_;
        const char* readAuto;
        QStringList calls;
        QStringList sent;
        QStringList unsent;
        int leftInDataDir;
    } cases[] = {
        {"exported, run, read back", "T", "T", "T", {QStringLiteral("[-s]"), QStringLiteral("[-x]")}, both, {}, 0},
        {"exported and run, not read", "T", "T", "F", {QStringLiteral("[-s]"), QStringLiteral("[-x]")}, {}, both, 0},
        {"not automatic", "T", "F", "T", {QStringLiteral("[-s]")}, {}, both, 0},
        {"DAKOTA off", "F", "T", "T", {}, {}, both, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::DakotaHome dir;
        const QString& home = dir.home;
        // DAKOTA's protocol counts in whole seconds: its run ends in a later
        // second than the one the orders were made in.
        dir.simulate({{QStringLiteral("Delay/x"), QStringLiteral("1100")}});
        const std::pair<const char*, QString> rows[] = {
            {"DAKOTA_AKTIV", QLatin1String(c.aktiv)},       {"DAKOTA_PROC_AUTO", QLatin1String(c.auto_)},
            {"DAKOTA_PROT_READAUTO", QLatin1String(c.readAuto)}, {"DAKOTA_INSTDIR", dir.sim->dir()},
            {"DAKOTA_DATADIR", dir.data},                    {"DAKOTA_EXPDIR", dir.out},
            {"DAKOTA_PROTFILE", dir.prot},
        };
        for (const auto& [key, value] : rows)
            dir.setting(key, value);

        const BatchRun run = process(home);
        EXPECT_EQ(run.exitCode, 1); // R2024-0004 is faulty
        EXPECT_EQ(dir.sim->calls(), c.calls);
        EXPECT_EQ(transfers(home, true), c.sent);
        EXPECT_EQ(transfers(home, false), c.unsent);
        EXPECT_EQ(testing::filesBelow(dir.data).size(), c.leftInDataDir);
        if (c.calls.contains(QStringLiteral("[-x]"))) {
            EXPECT_EQ(testing::filesBelow(dir.out).size(), 4);
            const qsizetype exported = run.out.indexOf(QStringLiteral("Prozess: Export zu Dakota beendet. 2 Aufträge exportiert."));
            const qsizetype ended = run.out.indexOf(QStringLiteral("Prozess: Dakota: beendet. Ergebnis: Daten verarbeitet."));
            EXPECT_GE(exported, 0) << run.out.join(QLatin1Char('\n')).toStdString();
            EXPECT_GT(ended, exported);
            EXPECT_GT(run.out.lastIndexOf(QStringLiteral("Prozess: Fertig,")), ended);
            EXPECT_EQ(run.out.contains(QStringLiteral("Prozess: Lesen Daktota-Protokoll beendet. 2 Aufträge")),
                      !c.sent.isEmpty());
        } else {
            EXPECT_TRUE(run.out.filter(QStringLiteral("Export zu Dakota")).isEmpty());
        }
    }
}

} // namespace
} // namespace norvex
