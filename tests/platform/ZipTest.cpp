// ZipFiles and UnzipAll on real files: a round trip with its progress
// events, and archives that must be refused before anything is written.

#include "platform/Zip.h"
#include "support/RawZip.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace norvex {
namespace {

using testing::fileBytes;
using testing::putFile;
using testing::writeRawZip;

// Every file below `dir`: relative path -> content.
std::map<QString, QByteArray> tree(const QString& dir)
{
    // Only files are listed, hidden ones included, in all subdirectories. An empty directory
    // leaves no entry, so an empty map means no file lies below `dir`, and a `dir` that does not
    // exist also gives an empty map. Keys are relative paths, so two trees compare regardless of
    // iteration order.
    std::map<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(dir).relativeFilePath(path)] = fileBytes(path);
    }
    return files;
}

// The parent directories are made first. A failed ASSERT here only returns from put, not from the
// calling test.
void put(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    putFile(path, bytes);
}


// Records every progress callback as (kind, number) in call order. The lambda from sink() captures
// `this`, so the Events object must outlive every call of it. sum() adds the numbers of one kind.
// first() gives the first number of a kind, or -1 when that kind never came.
struct Events {
    std::vector<std::pair<int, qint64>> list;
    zip::Progress sink()
    {
        return [this](int kind, qint64 number) { list.emplace_back(kind, number); };
    }
    qint64 sum(int kind) const
    {
        qint64 s = 0;
        for (const auto& [k, n] : list)
            if (k == kind)
                s += n;
        return s;
    }
    qint64 first(int kind) const
    {
        for (const auto& [k, n] : list)
            if (k == kind)
                return n;
        return -1;
    }
};

TEST(Zip, RoundTripKeepsPathsContentsAndTimes)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.filePath(QStringLiteral("prog"));
    const QString outside = tmp.filePath(QStringLiteral("elsewhere/import"));
    put(root + QStringLiteral("/Stammdaten/Rechnungen.xml"), "<r/>");
    // "äöü" in UTF-8 is two bytes per letter, hence the length 6 that the byte total below counts.
    put(root + QStringLiteral("/Stammdaten/Unterordner/Ümlaut ß.txt"), QByteArray("äöü", 6));
    put(root + QStringLiteral("/Stammdaten/OHNEPUNKT"), QByteArray(100000, 'x'));
    put(root + QStringLiteral("/ArchivA/661000030_20240502_140307000.AUF"), "AUF");
    put(root + QStringLiteral("/ArchivA/nicht.log"), "nicht im Muster");
    put(root + QStringLiteral("/temp/nicht.xml"), "keine Angabe");
    put(outside + QStringLiteral("/E1.xml"), "eingang");
    const QDateTime stamp(QDate(2024, 5, 2), QTime(14, 3, 8));
    {
        // setFileTime works on an open file, so the file is opened read-write only to set its
        // modification time.
        QFile f(root + QStringLiteral("/Stammdaten/Rechnungen.xml"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }

    const QString zipName = tmp.filePath(QStringLiteral("b.zip"));
    Events packed;
    zip::ZipFiles(zipName, root,
                  {QStringLiteral("Stammdaten/*.*"), QStringLiteral("ArchivA/*.AUF"), QStringLiteral("Fehlt/*.*"),
                   outside + QStringLiteral("/*.*"), QStringLiteral("Stammdaten/*.xml")},
                  packed.sink());

    const QString target = tmp.filePath(QStringLiteral("leer"));
    Events unpacked;
    zip::UnzipAll(zipName, target, unpacked.sink());

    std::map<QString, QByteArray> expected = tree(root);
    expected.erase(QStringLiteral("ArchivA/nicht.log"));
    expected.erase(QStringLiteral("temp/nicht.xml"));
    // Outside the root: the absolute path without its leading "/".
    QString outsideEntry = QDir::fromNativeSeparators(outside) + QStringLiteral("/E1.xml");
    while (outsideEntry.startsWith(QLatin1Char('/')))
        outsideEntry.remove(0, 1);
    expected[outsideEntry] = "eingang";
    EXPECT_EQ(tree(target), expected);
    EXPECT_EQ(QFileInfo(target + QStringLiteral("/Stammdaten/Rechnungen.xml")).lastModified(), stamp);

    // The five packed files: "<r/>" 4, "äöü" 6, OHNEPUNKT 100000, "AUF" 3, "eingang" 7, together
    // 100020 bytes. nicht.log and temp/nicht.xml are not counted.
    const qint64 bytes = 4 + 6 + 100000 + 3 + 7;
    // Packing and unpacking must report the same sequence: FileCount 5 first, ByteCount 100020
    // second, FileBegins numbers adding up to 5, Bytes adding up to the total, and BatchEnd with 0
    // last.
    for (const Events* e : {&packed, &unpacked}) {
        ASSERT_GE(e->list.size(), 3u);
        EXPECT_EQ(e->list[0], std::make_pair(int(zip::FileCount), qint64(5)));
        EXPECT_EQ(e->list[1], std::make_pair(int(zip::ByteCount), bytes));
        EXPECT_EQ(e->sum(zip::FileBegins), 5);
        EXPECT_EQ(e->sum(zip::Bytes), bytes);
        EXPECT_EQ(e->list.back(), std::make_pair(int(zip::BatchEnd), qint64(0)));
    }
}

TEST(Zip, NothingToPackGivesAnEmptyArchive)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString zipName = tmp.filePath(QStringLiteral("leer.zip"));
    // An empty Progress function is accepted; the pattern matches nothing, yet the archive is
    // written and can be unpacked.
    zip::ZipFiles(zipName, tmp.path(), {QStringLiteral("Fehlt/*.*")}, {});
    const QString target = tmp.filePath(QStringLiteral("ziel"));
    Events e;
    zip::UnzipAll(zipName, target, e.sink());
    EXPECT_TRUE(tree(target).empty());
    // Even an empty archive reports its file count, as 0.
    EXPECT_EQ(e.first(zip::FileCount), 0);
}

TEST(Zip, ExistingFilesAreReplaced)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString zipName = tmp.filePath(QStringLiteral("u.zip"));
    // The entry "Ordner/" with a trailing slash and no content stands for a directory.
    writeRawZip(zipName, {{"Stammdaten/KT_BASE.XML", "neu"}, {"Ordner/", ""}});
    const QString target = tmp.filePath(QStringLiteral("ziel"));
    // The old content is longer than "neu", so the check below also shows the file is truncated,
    // not overwritten in place.
    put(target + QStringLiteral("/Stammdaten/KT_BASE.XML"), "alt und länger");
    zip::UnzipAll(zipName, target, {});
    EXPECT_EQ(fileBytes(target + QStringLiteral("/Stammdaten/KT_BASE.XML")), QByteArray("neu"));
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/Ordner")).isDir());
}

// Each archive is refused with a message naming what is wrong, and nothing
// is written: neither in the target nor beside it.
TEST(Zip, RefusedArchivesWriteNothing)
{
    // One refused archive: written from entries by writeRawZip, or from raw bytes when entries is
    // empty. `message` is the part the error must contain.
    struct Case {
        const char* what;
        std::vector<std::pair<QByteArray, QByteArray>> entries; // empty: raw bytes below
        QByteArray raw;
        const char* message; // part of the error
    };
    const std::vector<Case> cases = {
        {"parent directory", {{"gut.txt", "gut"}, {"../boese.txt", "x"}}, {}, "\"../boese.txt\" liegt außerhalb"},
        {"parent inside the path", {{"gut.txt", "gut"}, {"a/../../boese.txt", "x"}}, {}, "\"a/../../boese.txt\""},
        {"absolute path", {{"gut.txt", "gut"}, {"/tmp/boese.txt", "x"}}, {}, "\"/tmp/boese.txt\" liegt außerhalb"},
        {"drive letter", {{"gut.txt", "gut"}, {"C:/boese.txt", "x"}}, {}, "\"C:/boese.txt\""},
        {"backslashes", {{"gut.txt", "gut"}, {"..\\boese.txt", "x"}}, {}, "\"..\\boese.txt\""},
        {"not a zip", {}, QByteArray("das ist kein Archiv, nur Text"), "kein lesbares Zip-Archiv"},
        {"empty file", {}, QByteArray(), "kein lesbares Zip-Archiv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString zipName = tmp.filePath(QStringLiteral("x.zip"));
        if (c.entries.empty())
            putFile(zipName, c.raw);
        else
            writeRawZip(zipName, c.entries);
        // The target lies two levels down, so "../boese.txt" would land in tmp/ziel and be caught
        // by the tree check of tmp/ziel. A path climbing two levels would land at tmp/boese.txt,
        // which is checked separately.
        const QString target = tmp.filePath(QStringLiteral("ziel/unten"));
        const QString message = testing::errorMessage([&] { zip::UnzipAll(zipName, target, {}); });
        // The message starts with the function name and the archive path, so a user can tell which
        // file was refused.
        EXPECT_TRUE(message.startsWith(QStringLiteral("UnzipAll: ") + zipName)) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
        EXPECT_TRUE(tree(tmp.filePath(QStringLiteral("ziel"))).empty());
        EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("boese.txt"))));
        // The absolute-path case would write here if it were unpacked.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/boese.txt")));
    }
}

// Corrupts the stored bytes of the second entry after the archive is written. The first entry is
// intact, so an empty target proves every entry is checked before any is written.
TEST(Zip, DamagedContentIsRefusedBeforeAnyFileIsWritten)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString zipName = tmp.filePath(QStringLiteral("d.zip"));
    const QByteArray content = "INHALT-DER-ZWEITEN-DATEI-0123456789";
    writeRawZip(zipName, {{"erste.txt", "erste"}, {"zweite.txt", content}});
    QByteArray bytes = fileBytes(zipName);
    // The content is found literally in the archive bytes, so it is stored without compression.
    // Changing one byte keeps the length and alters only the data.
    const qsizetype at = bytes.indexOf(content);
    ASSERT_GE(at, 0);
    bytes[at + 3] = 'X';
    putFile(zipName, bytes);

    const QString target = tmp.filePath(QStringLiteral("ziel"));
    const QString message = testing::errorMessage([&] { zip::UnzipAll(zipName, target, {}); });
    EXPECT_TRUE(message.contains(QStringLiteral("\"zweite.txt\" ist beschädigt"))) << message.toStdString();
    EXPECT_TRUE(tree(target).empty());
}

TEST(Zip, ALinkInTheTargetDoesNotLeadOutside)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString target = tmp.filePath(QStringLiteral("ziel"));
    const QString outside = tmp.filePath(QStringLiteral("draussen"));
    ASSERT_TRUE(QDir().mkpath(target) && QDir().mkpath(outside));
    // On Unix QFile::link makes a symbolic link. target/verweis points at the sibling directory
    // "draussen", so "verweis/boese.txt" would resolve outside the target.
    ASSERT_TRUE(QFile::link(outside, target + QStringLiteral("/verweis")));
    const QString zipName = tmp.filePath(QStringLiteral("l.zip"));
    writeRawZip(zipName, {{"verweis/boese.txt", "x"}});
    const QString message = testing::errorMessage([&] { zip::UnzipAll(zipName, target, {}); });
    EXPECT_TRUE(message.contains(QStringLiteral("\"verweis/boese.txt\" liegt außerhalb"))) << message.toStdString();
    EXPECT_TRUE(tree(outside).empty());
}

// Refused in the check of the whole archive: nothing written, also not the
// harmless entries before the bad one.
TEST(Zip, LinksAndPathsThroughFilesAreRefusedBeforeAnythingIsWritten)
{
    // Unix st_mode values: 0100644 is a regular file with rw-r--r--, 0120777 a symbolic link.
    // 0020644 below is a character device.
    constexpr zip_uint32_t file = 0100644;
    constexpr zip_uint32_t link = 0120777;
    struct Case {
        const char* what;
        std::vector<std::pair<QByteArray, QByteArray>> entries;
        std::map<QByteArray, zip_uint32_t> modes;
        // When set, this file is put below the target before unpacking, and the tree must be
        // unchanged afterwards.
        const char* onDisk; // a file below the target before, or null
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a link, then an entry through it",
         {{"eins.txt", "1"}, {"zwei.txt", "2"}, {"verweis", "/tmp"}, {"verweis/boese.txt", "x"}},
         {{"eins.txt", file}, {"zwei.txt", file}, {"verweis", link}},
         nullptr,
         "\"verweis\" ist ein symbolischer Link"},
        {"a link alone", {{"eins.txt", "1"}, {"verweis", "../../draussen"}}, {{"verweis", link}}, nullptr,
         "\"verweis\" ist ein symbolischer Link"},
        {"a device", {{"eins.txt", "1"}, {"geraet", ""}}, {{"geraet", 0020644}}, nullptr,
         "\"geraet\" ist weder Datei noch Verzeichnis"},
        {"a path through a file of the archive",
         {{"eins.txt", "1"}, {"ordner", "Datei"}, {"ordner/boese.txt", "x"}}, {}, nullptr,
         "\"ordner/boese.txt\" führt durch die Datei \"ordner\""},
        {"a path through a file on disk", {{"eins.txt", "1"}, {"da/boese.txt", "x"}}, {}, "da",
         "\"da/boese.txt\" führt durch die Datei \"da\""},
        {"a file where a directory stands", {{"eins.txt", "1"}, {"sub", "x"}}, {}, "sub/inhalt.txt",
         "\"sub\": Datei und Verzeichnis gleichen Namens"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString zipName = tmp.filePath(QStringLiteral("x.zip"));
        writeRawZip(zipName, c.entries, c.modes);
        const QString target = tmp.filePath(QStringLiteral("TempDownload"));
        std::map<QString, QByteArray> before;
        // Without onDisk, `before` stays empty, so the target must still hold no file after the
        // refusal.
        if (c.onDisk) {
            put(target + QLatin1Char('/') + QLatin1String(c.onDisk), "vorher");
            before = tree(target);
        }
        const QString message = testing::errorMessage([&] { zip::UnzipAll(zipName, target, {}); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
        // The harmless entries before the bad one, such as eins.txt, must not have been written
        // either.
        EXPECT_EQ(tree(target), before);
        // AllEntries with System, Hidden and NoDotAndDotDot lists every kind of entry below the
        // target, so any link the unpacking made would show here.
        QDirIterator links(target, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (links.hasNext())
            EXPECT_FALSE(QFileInfo(links.next()).isSymLink()) << links.filePath().toStdString();
    }
}

// The permissions an archive made on Unix records are the files'; an
// archive that records none gives the usual ones.
TEST(Zip, RecordedPermissionsAreKept)
{
    // Unpacking applies the creation mask as any new file gets it.
    const mode_t mask = ::umask(022);
    // The guard restores the previous umask when the test leaves, also after a failed ASSERT.
    const auto restore = qScopeGuard([mask] { ::umask(mask); });
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString zipName = tmp.filePath(QStringLiteral("p.zip"));
    // "ohne" gets no recorded mode, so it must come out as an ordinary non-executable file.
    // "nurlesen" is recorded read-only as 0444.
    writeRawZip(zipName, {{"bin/norvex", "#!/bin/sh\n"}, {"liesmich.txt", "text"}, {"ohne", "x"}, {"nurlesen", "r"}},
                {{"bin/norvex", 0100755}, {"liesmich.txt", 0100644}, {"nurlesen", 0100444}});
    const QString target = tmp.filePath(QStringLiteral("TempDownload"));
    zip::UnzipAll(zipName, target, {});

    using P = QFileDevice;
    const auto exe = P::ExeOwner | P::ExeGroup | P::ExeOther;
    const auto perms = [&](const char* name) { return QFile::permissions(target + QLatin1Char('/') + QLatin1String(name)); };
    // 0755 under umask 022: executable and readable for all, writable by the owner only.
    EXPECT_EQ(perms("bin/norvex") & exe, exe);
    EXPECT_TRUE(perms("bin/norvex") & P::ReadOther);
    EXPECT_FALSE(perms("bin/norvex") & P::WriteGroup);
    EXPECT_FALSE(perms("liesmich.txt") & exe);
    EXPECT_TRUE(perms("liesmich.txt") & P::ReadGroup);
    EXPECT_FALSE(perms("ohne") & exe);
    // The owner keeps reading and writing what was installed.
    EXPECT_TRUE(perms("nurlesen") & P::WriteOwner);
    // 0444 keeps group write off, although the owner gains write.
    EXPECT_FALSE(perms("nurlesen") & P::WriteGroup);
}

// The zip path's parent is an ordinary file, so the archive cannot be created. The error names the
// zip, and the file standing in the way keeps its bytes.
TEST(Zip, AnUnwritableTargetKeepsTheOldArchive)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    put(tmp.filePath(QStringLiteral("Stammdaten/a.xml")), "a");
    // A file where the directory of the zip should be.
    putFile(tmp.filePath(QStringLiteral("kein_ordner")), "Datei");
    const QString zipName = tmp.filePath(QStringLiteral("kein_ordner/b.zip"));
    const QString message = testing::errorMessage(
        [&] { zip::ZipFiles(zipName, tmp.path(), {QStringLiteral("Stammdaten/*.*")}, {}); });
    EXPECT_TRUE(message.contains(zipName)) << message.toStdString();
    EXPECT_EQ(fileBytes(tmp.filePath(QStringLiteral("kein_ordner"))), QByteArray("Datei"));
}

} // namespace
} // namespace norvex
