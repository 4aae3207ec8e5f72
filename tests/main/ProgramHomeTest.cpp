/*
 * Checks how a program directory is found and created. FindProgramHome gets four candidate sources
 * and must take the first that names a directory, giving an error text only when none does.
 * InitProgramDirectory copies the starting directory into a new, empty target and refuses targets
 * it would overwrite or cannot create. Each test builds its directories under a QTemporaryDir and
 * compares whole directory contents through tree, so copies and untouched directories are checked
 * byte for byte. The init test then starts a session and opens the master data on the fresh copy
 * to show that it runs.
 */
#include "platform/ProgramHome.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/session/Settings.h"
#include "core/Error.h"
#include "entry/Verwaltung.h"
#include "core/Table.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex {
namespace {

// Set by the build through NORVEX_START_DIR; the init tests copy from it and compare each copy
// against it.
const QString kStart = QStringLiteral(NORVEX_START_DIR);

void makeProgramDirectory(const QString& dir)
{
    // A directory counts as a program directory here once Stammdaten/norvex.XML exists, even when
    // that file is empty. ASSERT_TRUE in this void helper returns only from the helper, so the
    // calling test goes on after a failure.
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Stammdaten")));
    QFile f(dir + QStringLiteral("/Stammdaten/norvex.XML"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Relative path -> bytes of every file below dir.
QMap<QString, QByteArray> tree(const QString& dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // Keys are relative to dir, so two trees at different roots compare equal when their files
        // match; Hidden makes dot files count too.
        files.insert(QDir(dir).relativeFilePath(path), f.readAll());
    }
    return files;
}

TEST(ProgramHomeTest, TheFirstSourceThatNamesADirectoryWins)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString exe = tmp.filePath(QStringLiteral("exe"));
    const QString user = tmp.filePath(QStringLiteral("user"));
    const QString bare = tmp.filePath(QStringLiteral("bare"));
    makeProgramDirectory(exe);
    makeProgramDirectory(user);
    QDir().mkpath(bare);

    struct Case {
        const char* what;
        QString cmd, env, exeDir, userDir, expected;
    };
    // Command line and environment values are taken without looking at the disk, since /x/cmd does
    // not exist. The bare directory has no norvex.XML, so it is passed over for the user's
    // directory.
    const Case cases[] = {
        {"command line before all", QStringLiteral("/x/cmd"), QStringLiteral("/x/env"), exe, user, QStringLiteral("/x/cmd")},
        {"environment before the executable's directory", {}, QStringLiteral("/x/env"), exe, user, QStringLiteral("/x/env")},
        {"the executable's directory when it is one", {}, {}, exe, user, exe},
        {"the user's own directory after a bare executable directory", {}, {}, bare, user, user},
    };
    for (const Case& c : cases) {
        const TProgramHome home = FindProgramHome(c.cmd, c.env, c.exeDir, c.userDir);
        EXPECT_EQ(home.dir, c.expected) << c.what;
        EXPECT_TRUE(home.error.isEmpty()) << c.what;
    }

    // An installed program's bin directory and no directory of the user's:
    // one message that says where a program directory comes from.
    const TProgramHome none = FindProgramHome({}, {}, bare, tmp.filePath(QStringLiteral("missing")));
    EXPECT_TRUE(none.dir.isEmpty());
    EXPECT_TRUE(none.error.contains(QStringLiteral("--home"))) << none.error.toStdString();
    EXPECT_TRUE(none.error.contains(QStringLiteral("NORVEX_HOME")));
    // The init hint names the user's directory that was passed in, even though it does not exist
    // yet.
    EXPECT_TRUE(none.error.contains(QStringLiteral("norvex-batch init ") + tmp.filePath(QStringLiteral("missing"))));
}

TEST(ProgramHomeTest, InitCopiesTheStartingDirectoryAndItStarts)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Two levels below the temporary directory, so init must create the missing parents.
    const QString target = tmp.filePath(QStringLiteral("neu/Norvex"));
    InitProgramDirectory(kStart, target);
    EXPECT_EQ(tree(target), tree(kStart));
    EXPECT_TRUE(InitNextSteps(target).contains(QStringLiteral("EINR_IK")));

    // A first start: settings with defaults, empty stores and cost-bearer
    // files, no invoices.
    TProgramSession session(target, std::make_unique<TMemorySecretStore>());
    session.Startup();
    EXPECT_TRUE(session.Started());
    EXPECT_TRUE(session.Settings().EINR_IK.isEmpty());
    // Billing files in the message version valid today.
    EXPECT_EQ(session.Settings().Version(), QStringLiteral("21"));
    // After a first start the next-steps text still names a setting to fill in.
    EXPECT_TRUE(InitNextSteps(target).contains(QStringLiteral("EINR_KONTAKT")));
    EXPECT_TRUE(QDir(target + QStringLiteral("/import")).isEmpty());

    // The master data of invoice entry open, empty, and hand out numbers.
    TdmVerwaltung verwaltung(target + QStringLiteral("/Stammdaten"));
    verwaltung.OpenTarife();
    verwaltung.OpenAdressen();
    verwaltung.OpenVersicherte();
    EXPECT_TRUE(verwaltung.cdsAdressen().isEmpty());
    // A fresh counter hands out 1 as its first number.
    EXPECT_EQ(verwaltung.GetNextId(QStringLiteral("AbrFallID")), 1);
    session.Shutdown();
}

TEST(ProgramHomeTest, InitRefusesWhatItWouldOverwriteOrCannotWrite)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());

    // Not empty: refused, the file there untouched, nothing added.
    const QString used = tmp.filePath(QStringLiteral("used"));
    QDir().mkpath(used);
    {
        QFile f(used + QStringLiteral("/notiz.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("meins");
    }
    // try and catch instead of EXPECT_THROW, so the message can be checked as well.
    try {
        InitProgramDirectory(kStart, used);
        ADD_FAILURE() << "no refusal";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("nicht leer"))) << e.message().toStdString();
    }
    // Listing the whole tree shows both that nothing was copied in and that the existing file kept
    // its bytes.
    EXPECT_EQ(tree(used).keys(), QStringList{QStringLiteral("notiz.txt")});
    EXPECT_EQ(tree(used).value(QStringLiteral("notiz.txt")), QByteArray("meins"));

    // Below a file: cannot be created.
    const QString blocked = used + QStringLiteral("/notiz.txt/Norvex");
    EXPECT_THROW(InitProgramDirectory(kStart, blocked), Error);

    // No starting directory (a program not installed): said so.
    try {
        InitProgramDirectory(tmp.filePath(QStringLiteral("nirgends")), tmp.filePath(QStringLiteral("leer")));
        ADD_FAILURE() << "no refusal";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Startverzeichnis"))) << e.message().toStdString();
    }
    // A failed init for a missing source leaves no target behind, not even an empty directory.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("leer"))));
}

} // namespace
} // namespace norvex
