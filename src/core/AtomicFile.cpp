/*
 * Writes files so that a reader finds either the old or the whole new content. A single write goes
 * through QSaveFile. A WriteBatch stages each file as a hidden temporary beside its target; commit
 * then syncs all of them, renames them in order and syncs each directory it touched. A
 * process-wide hook, set under a mutex, can refuse any write once the temporary is open, and a
 * refusal takes the same failure path as a real disk error. Reads through a FileSink see a batch's
 * staged bytes before commit, and removeStagedLeftovers sweeps temporaries left by an interrupted
 * batch.
 */
#include "core/AtomicFile.h"

#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryFile>

#include <filesystem>

#include <mutex>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace norvex {

namespace {

// Guards g_hook: setWriteFailureHook replaces it and currentHook copies it, both under this lock.
std::mutex g_hookMutex;
WriteFailureHook g_hook;

// Returns a copy, so the hook itself runs outside the lock and may be replaced meanwhile.
WriteFailureHook currentHook()
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_hook;
}

[[noreturn]] void cannotWrite(const QString& path, const QString& reason)
{
    throw Error(QStringLiteral("Datei %1 kann nicht geschrieben werden: %2").arg(path, reason));
}

} // namespace

void setWriteFailureHook(WriteFailureHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

namespace {

// Writes the bytes to a new hidden file beside the target, unsynced; the
// hidden file's path.
QString stageFile(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QString pattern =
        info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".XXXXXX.tmp"));
    // QTemporaryFile fills the XXXXXX with unique characters, e.g. dir/b.xml is staged as
    // dir/.b.xml.Ab12Cd.tmp in the same directory, so the later rename stays on one file system;
    // auto-remove is off so the file outlives this object.
    QTemporaryFile file(pattern);
    file.setAutoRemove(false);
    if (!file.open())
        cannotWrite(path, file.errorString());
    const WriteFailureHook hook = currentHook();
    const bool refused = hook && hook(path);
    // A refusal, a short write or a failed flush removes the temporary before throwing, so no
    // partial staged file is left.
    if (refused || file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason =
            refused ? QStringLiteral("Der Datenträger hat das Schreiben verweigert") : file.errorString();
        file.close();
        QFile::remove(file.fileName());
        cannotWrite(path, reason);
    }
    file.close();
    // A file keeps the permissions a plain new file would get.
    QFile::setPermissions(file.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                               | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return file.fileName();
}

} // namespace

namespace {

#ifdef Q_OS_UNIX
// Opens the path and runs `sync` on it; 0, else the error number.
int syncPath(const QString& path, int openFlags, int (*sync)(int))
{
    // O_CLOEXEC keeps the descriptor out of any child started while it is open.
    const int fd = ::open(QFile::encodeName(path).constData(), openFlags | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int rc = sync(fd);
    // errno is taken right after the sync call, before close can overwrite it.
    const int err = errno;
    ::close(fd);
    return rc == 0 ? 0 : err;
}

[[noreturn]] void syncFailed(const QString& what, int err)
{
    throw Error(QStringLiteral("Datei %1 kann nicht gesichert werden: %2")
                    .arg(what, QString::fromLocal8Bit(std::strerror(err))));
}

// Makes the data of the files durable: one sync per file system where the
// system has one, else one per file.
void syncFiles(const QStringList& files)
{
#ifdef Q_OS_LINUX
    // syncfs flushes a whole file system, so only the first file on each device is synced; five
    // temporaries on one disk cost one call.
    QSet<dev_t> synced;
    for (const QString& f : files) {
        struct stat st {};
        if (::stat(QFile::encodeName(f).constData(), &st) != 0)
            syncFailed(f, errno);
        if (synced.contains(st.st_dev))
            continue;
        if (const int err = syncPath(f, O_RDONLY, ::syncfs))
            syncFailed(f, err);
        synced.insert(st.st_dev);
    }
#else
    for (const QString& f : files) {
        if (const int err = syncPath(f, O_RDWR, ::fsync))
            syncFailed(f, err);
    }
#endif
}
#endif

} // namespace

QByteArray FileSink::read(const QString& path) const
{
    // A batch maps the target to its staged temporary here, so reads see writes not yet committed.
    const QString actual = currentPath(path);
    QFile file(actual);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Datei %1 kann nicht gelesen werden: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Datei %1 kann nicht gelesen werden: %2").arg(path, file.errorString()));
    return bytes;
}

bool FileSink::exists(const QString& path) const
{
    return QFileInfo::exists(currentPath(path));
}

void DirectFiles::write(const QString& path, const QByteArray& bytes)
{
    writeFileAtomically(path, bytes);
}

FileSink& directFiles()
{
    static DirectFiles files;
    return files;
}

WriteBatch::~WriteBatch()
{
    discardFrom(0);
}

const WriteBatch::Staged* WriteBatch::find(const QString& path) const
{
    // write keeps one entry per target, so this returns that target's current staging.
    for (auto it = m_files.rbegin(); it != m_files.rend(); ++it) {
        if (it->target == path)
            return &*it;
    }
    return nullptr;
}

QString WriteBatch::currentPath(const QString& path) const
{
    const Staged* f = find(path);
    return f ? f->temp : path;
}

void WriteBatch::write(const QString& path, const QByteArray& bytes)
{
#ifdef Q_OS_UNIX
    const QString temp = stageFile(path, bytes);
    // A second write to the same target drops the older temporary but keeps the entry's place, so
    // commit renames in order of first write.
    if (const Staged* earlier = find(path)) {
        QFile::remove(earlier->temp);
        const_cast<Staged*>(earlier)->temp = temp;
        return;
    }
    m_files.push_back({path, temp});
#else
    // Only the Unix commit makes staged files durable: elsewhere each file
    // is written and synced on its own.
    writeFileAtomically(path, bytes);
#endif
}

// Removes entries and their temporaries from the back down to mark entries; a negative mark counts
// as 0, and the destructor passes 0 so an uncommitted batch leaves no temporaries.
void WriteBatch::discardFrom(int mark)
{
    while (int(m_files.size()) > std::max(mark, 0)) {
        QFile::remove(m_files.back().temp);
        m_files.pop_back();
    }
}

void WriteBatch::commit()
{
    if (m_files.empty())
        return;
    QStringList temps;
    for (const Staged& f : m_files)
        temps << f.temp;
#ifdef Q_OS_UNIX
    // All data is synced before the first rename, so no target ever names unsynced bytes.
    syncFiles(temps);
#endif
    QStringList dirs;
    while (!m_files.empty()) {
        // An entry leaves the list only after its rename succeeds; on a throw the remaining
        // entries stay staged and the destructor removes their temporaries, while targets already
        // renamed keep their new content.
        const Staged f = m_files.front();
        std::error_code ec;
        std::filesystem::rename(f.temp.toStdU16String(), f.target.toStdU16String(), ec);
        if (ec)
            cannotWrite(f.target, QString::fromStdString(ec.message()));
        m_files.erase(m_files.begin());
        const QString dir = QFileInfo(f.target).absolutePath();
        if (!dirs.contains(dir))
            dirs << dir;
    }
    // The renames are directory entries, so each touched directory is synced once to make them
    // durable.
    for (const QString& dir : std::as_const(dirs))
        syncDirectory(dir);
}

int removeStagedLeftovers(const QString& dir)
{
    // ".<name>.XXXXXX.tmp", as stage() names them.
    static const QRegularExpression staged(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}\\.tmp$"));
    int removed = 0;
    const QStringList names = QDir(dir).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        if (staged.match(name).hasMatch() && QFile::remove(QDir(dir).filePath(name)))
            ++removed;
    }
    return removed;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary and renames it over the target on commit.
    QSaveFile file(path);
    // Never fall back to writing the target in place: a half-written file
    // must not replace a good one.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        cannotWrite(path, file.errorString());

    // Asked with the temporary file already open, so that a refused write
    // takes the same way back as a real one.
    const WriteFailureHook hook = currentHook();
    if (hook && hook(path)) {
        // cancelWriting drops the temporary and leaves the target as it was.
        file.cancelWriting();
        cannotWrite(path, QStringLiteral("Der Datenträger hat das Schreiben verweigert"));
    }

    // A short write cancels too, so commit is reached only with every byte written.
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        cannotWrite(path, reason);
    }
    if (!file.commit())
        cannotWrite(path, file.errorString());
}

void syncDirectory(const QString& dir)
{
#ifdef Q_OS_UNIX
    // File systems without directory sync (EINVAL) keep their entries as
    // they can; nothing more can be done there.
    const int err = syncPath(dir, O_RDONLY | O_DIRECTORY, ::fsync);
    // EROFS is let through as well, since a read-only file system has nothing pending to sync.
    if (err != 0 && err != EINVAL && err != EROFS)
        throw Error(QStringLiteral("Verzeichnis %1 kann nicht gesichert werden: %2")
                        .arg(dir, QString::fromLocal8Bit(std::strerror(err))));
#else
    Q_UNUSED(dir);
#endif
}

QByteArray readFile(const QString& path)
{
    return directFiles().read(path);
}

void syncFile(const QString& path)
{
#ifdef Q_OS_UNIX
#ifdef Q_OS_LINUX
    // fdatasync flushes the data and the metadata needed to read it back, without non-essential
    // metadata such as times.
    const int err = syncPath(path, O_RDONLY, ::fdatasync);
#else
    const int err = syncPath(path, O_RDWR, ::fsync);
#endif
    if (err != 0)
        syncFailed(path, err);
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.flush())
        throw Error(QStringLiteral("Datei %1 kann nicht gesichert werden: %2").arg(path, file.errorString()));
#endif
}

void copyFileAtomically(const QString& source, const QString& target)
{
    // The modification time is set after the atomic write; when the target cannot be reopened it
    // keeps the time of the write.
    writeFileAtomically(target, readFile(source));
    QFile copied(target);
    if (copied.open(QIODevice::ReadWrite))
        copied.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
}

} // namespace norvex
