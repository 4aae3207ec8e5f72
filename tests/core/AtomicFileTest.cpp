#include <gtest/gtest.h>

#include "core/AtomicFile.h"
#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace norvex;

namespace {

class AtomicFile : public ::testing::Test {
protected:
    void TearDown() override { setWriteFailureHook(nullptr); }

    QString pathOf(const QString& name) const { return dir.filePath(name); }

    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    static QByteArray onDisk(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray("<fehlt>");
        return f.readAll();
    }

    // Expects the call to throw norvex::Error and returns its message.
    template <typename F>
    static QString errorOf(F&& call)
    {
        try {
            call();
        } catch (const Error& e) {
            return e.message();
        }
        ADD_FAILURE() << "kein Fehler geworfen";
        return {};
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(AtomicFile, WritesAndReadsBack)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = pathOf(QStringLiteral("abrechnung.xml"));
    const QByteArray bytes("<a>\xc3\xa4\0\r\n</a>", 12);

    writeFileAtomically(path, bytes);

    EXPECT_EQ(onDisk(path), bytes);
    EXPECT_EQ(readFile(path), bytes);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("abrechnung.xml")});
}

TEST_F(AtomicFile, OverwriteReplacesTheWholeContent)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = pathOf(QStringLiteral("daten.txt"));
    writeFileAtomically(path, QByteArray("eine lange erste Fassung"));

    writeFileAtomically(path, QByteArray("kurz"));

    EXPECT_EQ(readFile(path), QByteArray("kurz"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("daten.txt")});
}

TEST_F(AtomicFile, RefusedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = pathOf(QStringLiteral("stamm.xml"));
    const QString other = pathOf(QStringLiteral("anderes.xml"));
    const QByteArray old("alt\x00\xff", 5);
    writeFileAtomically(path, old);

    QStringList asked;
    setWriteFailureHook([&](const QString& p) {
        asked << p;
        return p == path;
    });

    const QString message = errorOf([&] { writeFileAtomically(path, QByteArray("neu")); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Datei %1 kann nicht geschrieben werden: ").arg(path))) << message.toStdString();
    EXPECT_EQ(onDisk(path), old);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("stamm.xml")});

    // Only the path the hook refuses fails; the hook sees every write.
    writeFileAtomically(other, QByteArray("ok"));
    EXPECT_EQ(onDisk(other), QByteArray("ok"));
    EXPECT_EQ(asked, (QStringList{path, other}));

    setWriteFailureHook(nullptr);
    writeFileAtomically(path, QByteArray("neu"));
    EXPECT_EQ(onDisk(path), QByteArray("neu"));
}

TEST_F(AtomicFile, FailuresNameTheFile)
{
    ASSERT_TRUE(dir.isValid());
    const QString inMissingDir = pathOf(QStringLiteral("fehlt/ausgabe.xml"));
    const QString missingFile = pathOf(QStringLiteral("nicht-da.xml"));

    const QString writeMessage = errorOf([&] { writeFileAtomically(inMissingDir, QByteArray("x")); });
    EXPECT_TRUE(writeMessage.startsWith(QStringLiteral("Datei %1 kann nicht geschrieben werden: ").arg(inMissingDir)))
        << writeMessage.toStdString();
    EXPECT_TRUE(entries().isEmpty());

    const QString readMessage = errorOf([&] { readFile(missingFile); });
    EXPECT_TRUE(readMessage.startsWith(QStringLiteral("Datei %1 kann nicht gelesen werden: ").arg(missingFile)))
        << readMessage.toStdString();
}
