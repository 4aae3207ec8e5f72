/*
 * Tests atomic file writes and the staging write batch. A written file must hold exactly the given
 * bytes, an overwrite replaces it whole, and a write failure injected through the write-failure
 * hook must keep the old content and leave no temporary file. The batch tests check that staged
 * files stay hidden until commit, that reads through the batch see staged content, and that
 * discarded or uncommitted files vanish. They also check that leftovers of an interrupted batch
 * are removed by name. The fixture gives each test an empty temporary directory and resets the
 * hook afterwards.
 */
#include <gtest/gtest.h>

#include "core/AtomicFile.h"
#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace norvex;

namespace {

class AtomicFile : public ::testing::Test {
protected:
    // The hook is reset even when an assertion ends the test early, so a refusing hook never
    // reaches the next test.
    void TearDown() override { setWriteFailureHook(nullptr); }

    QString pathOf(const QString& name) const { return dir.filePath(name); }

    QStringList entries() const
    {
        // Hidden and system entries are listed too, so a leftover temporary whose name starts with
        // a dot shows up and fails the comparison.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    static QByteArray onDisk(const QString& path)
    {
        QFile f(path);
        // Returns a marker text instead of throwing, so a missing file can be compared like
        // content.
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray("<fehlt>");
        return f.readAll();
    }

    // Expects the call to throw norvex::Error and returns its message.
    template <typename F>
    static QString errorOf(F&& call)
    {
        // Any other exception type passes through and fails the test by itself; a call that does
        // not throw records a failure and yields an empty message.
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
    // Twelve bytes, including non-ASCII bytes, a NUL and CR LF. The explicit length keeps
    // everything after the NUL, and the bytes must come back unchanged, with no newline
    // conversion.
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
    // The explicit length 5 keeps the NUL and the 0xFF byte, so binary content is part of what
    // must survive.
    const QByteArray old("alt\x00\xff", 5);
    writeFileAtomically(path, old);

    QStringList asked;
    // The hook is asked with each target path, and returning true makes that write fail; recording
    // the paths proves it is consulted for every write, not only refused ones.
    setWriteFailureHook([&](const QString& p) {
        asked << p;
        return p == path;
    });

    const QString message = errorOf([&] { writeFileAtomically(path, QByteArray("neu")); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Datei %1 kann nicht geschrieben werden: ").arg(path))) << message.toStdString();
    EXPECT_EQ(onDisk(path), old);
    // Only the target remains: the temporary made for the refused write is gone as well.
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

    // The parent directory does not exist, so the write fails without any hook and creates
    // nothing.
    const QString writeMessage = errorOf([&] { writeFileAtomically(inMissingDir, QByteArray("x")); });
    EXPECT_TRUE(writeMessage.startsWith(QStringLiteral("Datei %1 kann nicht geschrieben werden: ").arg(inMissingDir)))
        << writeMessage.toStdString();
    EXPECT_TRUE(entries().isEmpty());

    const QString readMessage = errorOf([&] { readFile(missingFile); });
    EXPECT_TRUE(readMessage.startsWith(QStringLiteral("Datei %1 kann nicht gelesen werden: ").arg(missingFile)))
        << readMessage.toStdString();
}

// A batch stages its files: nothing stands under a target's name before the
// commit, yet reads through the batch see the staged content. Reads that do
// not go through the batch see the disk, whatever the batch holds.
TEST_F(AtomicFile, BatchGivesTheNamesOnlyOnCommit)
{
    ASSERT_TRUE(dir.isValid());
    const QString data = pathOf(QStringLiteral("daten"));
    const QString copy = pathOf(QStringLiteral("kopie"));
    const QString old = pathOf(QStringLiteral("alt.txt"));
    writeFileAtomically(old, QByteArray("vorher"));
    {
        WriteBatch batch;
        batch.write(data, QByteArray("eins"));
        batch.write(data, QByteArray("zwei")); // the later content wins
        // The read through the batch gives the staged "zwei", so the copy is staged with that
        // content before anything is on disk.
        batch.write(copy, batch.read(data));
        batch.write(old, QByteArray("nachher"));

        EXPECT_EQ(onDisk(data), QByteArray("<fehlt>"));
        EXPECT_EQ(onDisk(old), QByteArray("vorher"));
        EXPECT_EQ(batch.read(data), QByteArray("zwei"));
        EXPECT_EQ(batch.read(old), QByteArray("nachher"));
        EXPECT_EQ(readFile(old), QByteArray("vorher"));
        EXPECT_TRUE(batch.exists(copy));
        EXPECT_FALSE(directFiles().exists(copy));
        // Before commit, the current path is the staging file; its size of 4 is the length of
        // "zwei".
        EXPECT_NE(batch.currentPath(data), data);
        EXPECT_EQ(QFileInfo(batch.currentPath(data)).size(), 4);
        // Three staged targets: data, written twice, counts once, plus copy and old.
        EXPECT_EQ(batch.staged(), 3);
        // A direct write beside the batch is immediate.
        writeFileAtomically(pathOf(QStringLiteral("direkt")), QByteArray("d"));
        EXPECT_EQ(onDisk(pathOf(QStringLiteral("direkt"))), QByteArray("d"));

        batch.commit();
        EXPECT_EQ(batch.staged(), 0);
        // After commit, each target's own name is its current path again.
        EXPECT_EQ(batch.currentPath(data), data);
    }
    EXPECT_EQ(onDisk(data), QByteArray("zwei"));
    EXPECT_EQ(onDisk(copy), QByteArray("zwei"));
    EXPECT_EQ(onDisk(old), QByteArray("nachher"));
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("alt.txt"), QStringLiteral("daten"), QStringLiteral("direkt"),
                                      QStringLiteral("kopie")}));
}

// What is discarded, or left uncommitted when the batch ends (a failure
// leaving the writer), never gets its name and leaves no hidden file.
TEST_F(AtomicFile, BatchDiscardsWhatIsNotCommitted)
{
    ASSERT_TRUE(dir.isValid());
    const QString kept = pathOf(QStringLiteral("erster.dat"));
    const QString dropped = pathOf(QStringLiteral("zweiter.dat"));
    const QString refused = pathOf(QStringLiteral("dritter.dat"));
    {
        WriteBatch batch;
        batch.write(kept, QByteArray("1"));
        // The count serves as a mark: discardFrom(mark) later drops what was staged after it, here
        // zweiter.dat, while erster.dat stays.
        const int mark = batch.staged();
        batch.write(dropped, QByteArray("2"));
        setWriteFailureHook([&](const QString& p) { return p == refused; });
        const QString message = errorOf([&] { batch.write(refused, QByteArray("3")); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("Datei %1 kann nicht geschrieben werden: ").arg(refused)))
            << message.toStdString();
        // Discard after the failure, then commit what came before it; only erster.dat gets its
        // name.
        batch.discardFrom(mark);
        batch.commit();
    }
    EXPECT_EQ(entries(), QStringList{QStringLiteral("erster.dat")});
    {
        WriteBatch batch;
        batch.write(dropped, QByteArray("2"));
        EXPECT_EQ(entries().size(), 2); // the staged file beside the first
    }
    // Leaving the scope without commit removed the staged file, so only the earlier file is left.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("erster.dat")});
}

// A program that ended between staging and commit leaves hidden files; the
// next job removes them, and nothing else.
TEST_F(AtomicFile, LeftoversOfAnUncommittedBatchAreRemoved)
{
    ASSERT_TRUE(dir.isValid());
    const QStringList leftovers{QStringLiteral(".TEST001.AUF.aB3xZ9.tmp"), QStringLiteral(".daten.000000.tmp")};
    const QStringList others{QStringLiteral(".versteckt"), QStringLiteral("daten.tmp"), QStringLiteral(".kurz.abc.tmp"),
                             QStringLiteral("TEST001.AUF")};
    for (const QString& name : leftovers + others)
        writeFileAtomically(pathOf(name), QByteArray("x"));
    // Exactly two names are removed, each with a leading dot and a six-character part before
    // ".tmp". ".kurz.abc.tmp" has three characters there and is kept, as are a hidden name without
    // ".tmp", a name without the leading dot and an ordinary file.
    EXPECT_EQ(removeStagedLeftovers(dir.path()), 2);
    QStringList left = entries();
    QStringList expected = others;
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
}
