// A name the user types becomes a file only when every file system the
// program runs on accepts it; a copy into a new file never replaces one.

#include "core/AtomicFile.h"
#include "core/FileCopy.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace norvex;

namespace {

TEST(FileNames, PortableNamesRefuseWhatAnyFileSystemRefuses)
{
    for (const char* good : {"R2024-0001.xml", "SIK_A.xml", "Rechnung Müller.xml", "a.b.xml", "[1].xml"})
        EXPECT_TRUE(paths::isPortableFileName(QString::fromUtf8(good))) << good;
    for (const char* bad : {"", ".", "..", "../a.xml", "a/b.xml", "a\\b.xml", "C:a.xml", "a..b.xml", "a<b.xml",
                            "a>b.xml", "a\"b.xml", "a|b.xml", "a?.xml", "a*.xml", "name.xml ", "name.", "CON",
                            "con.xml", "LPT1.xml", "COM9", "NUL.txt", "a\tb.xml"})
        EXPECT_FALSE(paths::isPortableFileName(QString::fromUtf8(bad))) << bad;
    // Device names only as the whole stem.
    EXPECT_TRUE(paths::isPortableFileName(QStringLiteral("CONRAD.xml")));
    EXPECT_TRUE(paths::isPortableFileName(QStringLiteral("COM10.xml")));
}

TEST(FileNames, CopyIntoANewFileNeverReplacesOneAndLeavesNothingBehind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto entries = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); };
    const QString source = dir.filePath(QStringLiteral("a.xml"));
    const QString target = dir.filePath(QStringLiteral("b.xml"));
    writeFileAtomically(source, QByteArray("rechnung"));

    EXPECT_TRUE(copyFileNew(source, target));
    EXPECT_EQ(readFile(target), QByteArray("rechnung"));

    writeFileAtomically(target, QByteArray("andere"));
    EXPECT_FALSE(copyFileNew(source, target));
    EXPECT_EQ(readFile(target), QByteArray("andere"));
    EXPECT_FALSE(copyFileNew(dir.filePath(QStringLiteral("fehlt.xml")), dir.filePath(QStringLiteral("c.xml"))));

    // A write the disk refuses: false, and no file under any name.
    setWriteFailureHook([](const QString&) { return true; });
    EXPECT_FALSE(copyFileNew(source, dir.filePath(QStringLiteral("d.xml"))));
    setWriteFailureHook(nullptr);
    EXPECT_EQ(entries(), (QStringList{"a.xml", "b.xml"}));
}

} // namespace
