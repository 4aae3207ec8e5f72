/*
 * Packs files into zip archives and unpacks or reads them through libzip, telling an optional
 * Progress callback the counts and byte amounts. ZipFiles collects the members of all specs,
 * reports FileCount and ByteCount, and builds the whole archive in memory with buildZip;
 * readFileSource streams each file in and reports FileBegins and Bytes. The result is written in
 * one atomic step. UnzipAll works in phases: it maps every entry to a target that must stay below
 * the base, checks entries against each other and the disk, and reads every file once to verify
 * it. Only then does it create directories and write files.
 */
#include "platform/Zip.h"

#include "core/AtomicFile.h"
#include "core/Error.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <zip.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <vector>

namespace norvex::zip {

namespace {

// An empty Progress function is simply not called.
void report(const Progress& progress, int kind, qint64 number)
{
    if (progress)
        progress(kind, number);
}

QString libzipText(zip_error_t* error)
{
    // libzip's message, taken as text in the local 8-bit encoding.
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

// ---- creating

struct Member {
    QString path;  // absolute path of the file
    // Relative to root with forward slashes. For a file outside root it is the absolute path
    // without its drive and leading slashes.
    QString entry; // name in the zip
    // Taken when the file is collected; summed into ByteCount and handed to libzip on STAT.
    qint64 size = 0;
    QDateTime modified;
};

// The files a spec matches, in name order.
void collect(const QDir& root, const QString& spec, std::vector<Member>& members, QSet<QString>& seen)
{
    QString s = spec;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = s.lastIndexOf(QLatin1Char('/'));
    QString dir = slash < 0 ? QString() : s.left(slash);
    QString pattern = slash < 0 ? s : s.mid(slash + 1);
    if (pattern == QLatin1String("*.*") || pattern.isEmpty())
        pattern = QStringLiteral("*");
    dir = QDir::isAbsolutePath(dir) ? QDir::cleanPath(dir) : QDir::cleanPath(root.filePath(dir));
    // A spec whose directory does not exist adds nothing and raises no error.
    if (!QFileInfo(dir).isDir())
        return;

    QStringList paths;
    // Subdirectories are searched too, so the pattern applies at every depth; symbolic links are
    // skipped.
    QDirIterator it(dir, {pattern}, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    // Sorting makes the entry order follow the path names rather than the file system's listing
    // order.
    paths.sort();
    for (const QString& path : paths) {
        QString entry = root.relativeFilePath(path);
        // With root /home/u, /data/x.txt is relative ../../data/x.txt and is stored as data/x.txt;
        // C:/x.txt becomes x.txt.
        if (entry.startsWith(QLatin1String("../")) || entry == QLatin1String("..") || QDir::isAbsolutePath(entry)) {
            // Outside the root: the absolute path without its root part.
            entry = QDir::fromNativeSeparators(path);
            entry.remove(QRegularExpression(QStringLiteral("^([A-Za-z]:)?/+")));
        }
        // A file matched by several specs is stored once, under the first spec that found it.
        if (seen.contains(entry))
            continue;
        seen.insert(entry);
        const QFileInfo info(path);
        members.push_back({path, entry, info.size(), info.lastModified()});
    }
}

// A file as a libzip source: read when the archive is written, reporting
// FileBegins and Bytes as it goes.
struct FileSource {
    const Member* member = nullptr;
    const Progress* progress = nullptr;
    QFile file;
    // Filled on failure so libzip's ERROR command can fetch it. failed tells buildZip which file
    // broke zip_close.
    zip_error_t error;
    bool failed = false;

    FileSource() { zip_error_init(&error); }
    ~FileSource() { zip_error_fini(&error); }
};

// libzip calls this for each command while the archive is written in zip_close, so the file is
// opened, read and closed only then.
zip_int64_t readFileSource(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* s = static_cast<FileSource*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        s->file.setFileName(s->member->path);
        if (!s->file.open(QIODevice::ReadOnly)) {
            s->failed = true;
            zip_error_set(&s->error, ZIP_ER_OPEN, 0);
            return -1;
        }
        report(*s->progress, FileBegins, 1);
        return 0;
    case ZIP_SOURCE_READ: {
        // A single read is capped at INT_MAX bytes; libzip keeps asking until a read returns 0.
        const qint64 n = s->file.read(static_cast<char*>(data), qint64(std::min<zip_uint64_t>(len, INT_MAX)));
        if (n < 0) {
            s->failed = true;
            zip_error_set(&s->error, ZIP_ER_READ, 0);
            return -1;
        }
        if (n > 0)
            report(*s->progress, Bytes, n);
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        s->file.close();
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        // Size and time come from collection, not from the file as it is opened.
        st->size = zip_uint64_t(s->member->size);
        st->mtime = time_t(s->member->modified.toSecsSinceEpoch());
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        // The FileSource objects belong to buildZip's vector, so freeing the source leaves them
        // alone.
        return 0; // owned by ZipFiles
    case ZIP_SOURCE_SUPPORTS:
        // Only reading is offered to libzip.
        return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// An archive without entries: the end record alone.
QByteArray emptyZip()
{
    // The end-of-central-directory signature followed by 18 zero bytes: 22 bytes recording zero
    // entries and no comment.
    QByteArray bytes("PK\x05\x06", 4);
    bytes.append(18, '\0');
    return bytes;
}

QByteArray buildZip(const QString& zipName, const std::vector<Member>& members, const Progress& progress)
{
    auto fail = [&zipName](const QString& reason) {
        return Error(QStringLiteral("ZipFiles: %1 kann nicht erstellt werden: %2").arg(zipName, reason));
    };
    zip_error_t error;
    zip_error_init(&error);
    // The archive is built in a memory buffer, so a failure leaves nothing at zipName.
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* za = out ? zip_open_from_source(out, ZIP_TRUNCATE, &error) : nullptr;
    if (!za) {
        const QString reason = libzipText(&error);
        zip_error_fini(&error);
        if (out)
            zip_source_free(out);
        throw fail(reason);
    }
    zip_error_fini(&error);
    // Keeps the buffer source alive through zip_close, which would otherwise free it. That is also
    // why discard frees it separately.
    zip_source_keep(out); // read back after zip_close

    std::vector<std::unique_ptr<FileSource>> sources;
    auto discard = [&] {
        zip_discard(za);
        zip_source_free(out);
    };
    for (const Member& m : members) {
        auto s = std::make_unique<FileSource>();
        s->member = &m;
        s->progress = &progress;
        zip_source_t* src = zip_source_function(za, readFileSource, s.get());
        // A source that zip_file_add refused still belongs to this code and is freed here.
        if (!src || zip_file_add(za, m.entry.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            const QString reason = libzipText(zip_get_error(za));
            if (src)
                zip_source_free(src);
            discard();
            throw fail(m.entry + QStringLiteral(": ") + reason);
        }
        // Each FileSource must outlive zip_close, which is when libzip reads it.
        sources.push_back(std::move(s));
    }
    if (zip_close(za) < 0) {
        QString reason = libzipText(zip_get_error(za));
        // A file that could not be read replaces libzip's general reason with its own name. If
        // several failed, the last one in member order is named.
        for (const auto& s : sources)
            if (s->failed)
                reason = QStringLiteral("Datei %1 kann nicht gelesen werden.").arg(s->member->path);
        discard();
        throw fail(reason);
    }

    QByteArray bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    // The finished archive's size comes from stat, and the buffer is read back in pieces up to
    // that size.
    if (zip_source_stat(out, &st) < 0 || zip_source_open(out) < 0) {
        zip_source_free(out);
        throw fail(QStringLiteral("Archiv im Speicher nicht lesbar."));
    }
    bytes.resize(qsizetype(st.size));
    qint64 done = 0;
    while (done < bytes.size()) {
        const zip_int64_t n = zip_source_read(out, bytes.data() + done, zip_uint64_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    zip_source_close(out);
    zip_source_free(out);
    // A short read-back is refused rather than written.
    if (done != bytes.size())
        throw fail(QStringLiteral("Archiv im Speicher nicht lesbar."));
    return bytes;
}

// ---- extracting

struct ArchiveCloser {
    // Closes without writing anything; every Archive is opened read-only.
    void operator()(zip_t* za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Refuse = std::function<Error(const QString&)>;

// The zip opened for reading, its consistency checked; refused when it is
// not a readable zip.
Archive openArchive(const QString& zipName, const Refuse& refuse)
{
    int code = 0;
    // ZIP_CHECKCONS checks the archive's consistency on opening, so a damaged archive is refused
    // here.
    Archive za(zip_open(QFile::encodeName(zipName).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!za) {
        zip_error_t error;
        // Turns libzip's open error code into its message.
        zip_error_init_with_code(&error, code);
        const QString reason = libzipText(&error);
        zip_error_fini(&error);
        throw refuse(QStringLiteral("kein lesbares Zip-Archiv (%1).").arg(reason));
    }
    return za;
}

// An entry read whole; its checksum is checked at its end. `chunk` is told
// each piece as it comes.
QByteArray readEntry(zip_t* za, zip_uint64_t index, const QString& name, const Refuse& refuse,
                     const std::function<void(qint64)>& chunk = {})
{
    // The entry is read through to its end even without a chunk callback, since only then is the
    // checksum verified.
    zip_file_t* f = zip_fopen_index(za, index, 0);
    if (!f)
        throw refuse(QStringLiteral("Eintrag \"%1\" ist beschädigt (%2).").arg(name, libzipText(zip_get_error(za))));
    QByteArray content;
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
        if (n < 0) {
            const QString reason = libzipText(zip_file_get_error(f));
            zip_fclose(f);
            throw refuse(QStringLiteral("Eintrag \"%1\" ist beschädigt (%2).").arg(name, reason));
        }
        if (n == 0)
            break;
        // The whole entry is held in memory before it is returned.
        content.append(buffer, qsizetype(n));
        if (chunk)
            chunk(n);
    }
    zip_fclose(f);
    return content;
}

struct Entry {
    zip_uint64_t index = 0;
    QString name;   // as stored
    QString target; // absolute path below the base directory
    bool directory = false;
    qint64 size = 0;
    QDateTime modified;
    // Set only for entries recorded as Unix with permission bits; other files keep the permissions
    // they get when written.
    std::optional<QFileDevice::Permissions> permissions; // as the archive records them (Unix)
};

// The file types of a Unix mode ("st_mode") as zip archives record it in
// the upper half of an entry's external attributes.
constexpr zip_uint32_t kTypeMask = 0170000;
// Compared against mode & kTypeMask; a type of 0 is accepted as having no type recorded.
constexpr zip_uint32_t kTypeFile = 0100000;
constexpr zip_uint32_t kTypeDirectory = 0040000;
constexpr zip_uint32_t kTypeLink = 0120000;

// The process's file creation mask, which unpacking applies to the
// recorded permissions as any new file gets it (0 where there is none).
zip_uint32_t creationMask()
{
#ifdef Q_OS_UNIX
    // umask can only be read by setting it, so the old value is restored at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return zip_uint32_t(mask);
#else
    return 0;
#endif
}

QFileDevice::Permissions permissionsOf(zip_uint32_t mode)
{
    // Recorded 0777 with umask 022 gives 0755.
    mode &= ~creationMask();
    using P = QFileDevice;
    // Owner bits set both the Owner and the User flags.
    const std::pair<zip_uint32_t, QFileDevice::Permissions> bits[] = {
        {0400, P::ReadOwner | P::ReadUser}, {0200, P::WriteOwner | P::WriteUser}, {0100, P::ExeOwner | P::ExeUser},
        {0040, P::ReadGroup},               {0020, P::WriteGroup},                {0010, P::ExeGroup},
        {0004, P::ReadOther},               {0002, P::WriteOther},                {0001, P::ExeOther},
    };
    QFileDevice::Permissions permissions;
    for (const auto& [bit, permission] : bits) {
        if (mode & bit)
            permissions |= permission;
    }
    // The program must be able to read and replace what it installed.
    return permissions | P::ReadOwner | P::ReadUser | P::WriteOwner | P::WriteUser;
}

// True when `path` (existing or not) lies below `base` (canonical) once the
// links of its existing part are resolved.
bool staysBelow(const QString& path, const QString& base)
{
    // Walks up from path to the nearest existing ancestor, collecting the missing names. For
    // base/a/b with only base present, existing is base and rest is "a/b".
    QString existing = path;
    QString rest;
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        // Reaching the root without finding anything that exists counts as outside.
        if (parent == existing)
            return false;
        rest = QFileInfo(existing).fileName() + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
        existing = parent;
    }
    // Canonicalising resolves links in the existing part, so a link inside base pointing elsewhere
    // is caught.
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (!rest.isEmpty())
        resolved += QLatin1Char('/') + rest;
    // The slash keeps /base2 from counting as below /base.
    return resolved == base || resolved.startsWith(base + QLatin1Char('/'));
}

// The entry's target, or empty when its name would leave the base.
QString targetOf(const QString& name, const QString& base)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Empty names, absolute names and names with a drive letter are refused outright.
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')) || QRegularExpression(QStringLiteral("^[A-Za-z]:")).match(n).hasMatch())
        return {};
    // Any ".." part, or any control character below 0x20 in any part, refuses the name even if
    // cleaning would keep it inside.
    for (const QString& part : n.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return {};
        for (const QChar c : part)
            if (c.unicode() < 0x20)
                return {};
    }
    // A name that cleans to base itself, such as "./", fails the prefix test, since base plus a
    // slash requires something after it.
    const QString target = QDir::cleanPath(base + QLatin1Char('/') + n);
    if (!target.startsWith(base + QLatin1Char('/')) || !staysBelow(target, base))
        return {};
    return target;
}

} // namespace

void ZipFiles(const QString& zipName, const QString& rootDir, const QStringList& specs, const Progress& progress)
{
    // Member names are made relative to this absolute root.
    const QDir root(QFileInfo(rootDir).absoluteFilePath());
    std::vector<Member> members;
    QSet<QString> seen;
    // The shared seen set drops files already taken by an earlier spec.
    for (const QString& spec : specs)
        collect(root, spec, members, seen);
    qint64 total = 0;
    for (const Member& m : members)
        total += m.size;
    report(progress, FileCount, qint64(members.size()));
    report(progress, ByteCount, total);

    // With no members, libzip is not used and the bare end record is written.
    const QByteArray bytes = members.empty() ? emptyZip() : buildZip(zipName, members, progress);
    // Written atomically, so zipName holds either the old content or the complete new archive.
    writeFileAtomically(zipName, bytes);
    report(progress, BatchEnd, 0);
}

void UnzipAll(const QString& zipName, const QString& baseDir, const Progress& progress)
{
    const Refuse refuse = [&zipName](const QString& reason) {
        return Error(QStringLiteral("UnzipAll: %1: %2").arg(zipName, reason));
    };
    const Archive za = openArchive(zipName, refuse);

    if (!QDir().mkpath(baseDir))
        throw refuse(QStringLiteral("Verzeichnis %1 kann nicht angelegt werden.").arg(baseDir));
    // The base is created first because canonicalFilePath is empty for a path that does not exist.
    // Every target check compares against this canonical form.
    const QString base = QFileInfo(baseDir).canonicalFilePath();

    // First the whole archive: names and contents.
    std::vector<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    qint64 files = 0;
    qint64 bytes = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // An entry whose header cannot be read, or which has no name, refuses the whole archive.
        if (zip_stat_index(za.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS, &st) < 0 || !(st.valid & ZIP_STAT_NAME))
            throw refuse(QStringLiteral("Eintrag %1 nicht lesbar (%2).").arg(i).arg(libzipText(zip_get_error(za.get()))));
        Entry e;
        e.index = zip_uint64_t(i);
        e.name = QString::fromUtf8(st.name);
        // A trailing slash marks a directory; a Unix directory type below marks one too.
        e.directory = e.name.endsWith(QLatin1Char('/')) || e.name.endsWith(QLatin1Char('\\'));
        // One entry outside the base refuses the whole archive before anything is written.
        e.target = targetOf(e.name, base);
        if (e.target.isEmpty())
            throw refuse(QStringLiteral("Eintrag \"%1\" liegt außerhalb des Zielverzeichnisses.").arg(e.name));
        e.size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
        if (st.valid & ZIP_STAT_MTIME)
            e.modified = QDateTime::fromSecsSinceEpoch(qint64(st.mtime));
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za.get(), e.index, 0, &system, &attributes) == 0
            && system == ZIP_OPSYS_UNIX) {
            // The upper 16 bits hold the Unix mode, such as 0100644 for a regular file with
            // rw-r--r--.
            const zip_uint32_t mode = attributes >> 16;
            const zip_uint32_t type = mode & kTypeMask;
            // Links are never made: one could lead the entries after it
            // out of the target, or be followed later.
            if (type == kTypeLink)
                throw refuse(QStringLiteral("Eintrag \"%1\" ist ein symbolischer Link; Links werden nicht "
                                            "entpackt.").arg(e.name));
            if (type != 0 && type != kTypeFile && type != kTypeDirectory)
                throw refuse(QStringLiteral("Eintrag \"%1\" ist weder Datei noch Verzeichnis.").arg(e.name));
            if (type == kTypeDirectory)
                e.directory = true;
            else if (mode & 0777)
                e.permissions = permissionsOf(mode);
        }
        if (!e.directory) {
            ++files;
            bytes += e.size;
        }
        entries.push_back(e);
    }

    // The entries among themselves and against what is there: a path that
    // runs through a file (an entry of the archive, or one on disk) or a file
    // where a directory stands could only fail in the middle of writing.
    QSet<QString> fileTargets;
    for (const Entry& e : entries) {
        if (!e.directory)
            fileTargets.insert(e.target);
    }
    for (const Entry& e : entries) {
        // Every parent of the target up to, but not including, base is checked. A parent that is
        // another entry's file, or an existing non-directory, would make mkpath fail.
        for (QString dir = QFileInfo(e.target).path(); dir.size() > base.size(); dir = QFileInfo(dir).path()) {
            const QFileInfo there(dir);
            if (fileTargets.contains(dir) || (there.exists() && !there.isDir()))
                throw refuse(QStringLiteral("Eintrag \"%1\" führt durch die Datei \"%2\".")
                                 .arg(e.name, QDir(base).relativeFilePath(dir)));
        }
        const QFileInfo there(e.target);
        // A directory entry clashes with a file entry or an existing file at its path. A file
        // entry clashes with an existing directory.
        if (e.directory ? (fileTargets.contains(e.target) || (there.exists() && !there.isDir()))
                        : there.isDir())
            throw refuse(QStringLiteral("Eintrag \"%1\": Datei und Verzeichnis gleichen Namens.").arg(e.name));
    }

    auto read = [&](const Entry& e, bool reportBytes) {
        return readEntry(za.get(), e.index, e.name, refuse, [&](qint64 n) {
            if (reportBytes)
                report(progress, Bytes, n);
        });
    };
    // Each file is read once without progress, so a damaged entry refuses the archive before any
    // file is written. Each is read again below for writing.
    for (const Entry& e : entries)
        if (!e.directory)
            read(e, false);

    // Totals are reported only after the whole archive has been verified.
    report(progress, FileCount, files);
    report(progress, ByteCount, bytes);
    for (const Entry& e : entries) {
        const QString dir = e.directory ? e.target : QFileInfo(e.target).path();
        if (!QDir().mkpath(dir))
            throw refuse(QStringLiteral("Verzeichnis %1 kann nicht angelegt werden.").arg(dir));
        // Checked again after the directories exist, since a link could have appeared on the path
        // since the first check.
        if (!staysBelow(e.target, base)) // a link made meanwhile
            throw refuse(QStringLiteral("Eintrag \"%1\" liegt außerhalb des Zielverzeichnisses.").arg(e.name));
        if (e.directory)
            continue;
        report(progress, FileBegins, 1);
        // Each file is written atomically, so it is either complete or unchanged.
        writeFileAtomically(e.target, read(e, true));
        if (e.modified.isValid()) {
            QFile written(e.target);
            // setFileTime needs an open file; if opening fails, the file keeps its write time.
            if (written.open(QIODevice::ReadWrite))
                written.setFileTime(e.modified, QFileDevice::FileModificationTime);
        }
        // Permissions come after the time, because a read-only mode could keep the file from being
        // opened for writing.
        if (e.permissions && !QFile::setPermissions(e.target, *e.permissions))
            throw refuse(QStringLiteral("Rechte von %1 können nicht gesetzt werden.").arg(e.target));
    }
    report(progress, BatchEnd, 0);
}

std::optional<QByteArray> ReadEntry(const QString& zipName, const QString& entryName)
{
    const Refuse refuse = [&zipName](const QString& reason) {
        return Error(QStringLiteral("ReadEntry: %1: %2").arg(zipName, reason));
    };
    const Archive za = openArchive(zipName, refuse);
    // Looks the entry up by its exact name, guessing the stored name's encoding.
    const zip_int64_t index = zip_name_locate(za.get(), entryName.toUtf8().constData(), ZIP_FL_ENC_GUESS);
    // A missing entry gives no value, while an unreadable archive or a damaged entry throws.
    if (index < 0)
        return std::nullopt;
    return readEntry(za.get(), zip_uint64_t(index), entryName, refuse);
}

} // namespace norvex::zip
