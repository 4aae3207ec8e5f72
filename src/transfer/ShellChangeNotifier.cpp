#include "transfer/ShellChangeNotifier.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>

#include <atomic>

namespace norvex {

namespace {

// The process-wide lock of every notifier's parameters.
QMutex& shellChangeLock()
{
    static QMutex lock;
    return lock;
}

constexpr unsigned kNameKinds = TShellChangeNotifier::nfFileName | TShellChangeNotifier::nfDirName;

// What the worker compares of one entry below the watched directory.
struct Entry {
    bool dir = false;
    bool writable = false;
    bool hidden = false;
    qint64 size = 0;
    qint64 modified = 0; // ms since the epoch
    unsigned permissions = 0;
    uint owner = 0;
    uint group = 0;
};

// Relative path -> entry.
using Snapshot = QHash<QString, Entry>;

Snapshot take(const QString& root, bool subTree)
{
    Snapshot seen;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    subTree ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        Entry e;
        e.dir = info.isDir();
        e.writable = info.permissions().testFlag(QFileDevice::WriteOwner);
        e.hidden = info.isHidden();
        e.size = e.dir ? 0 : info.size();
        e.modified = info.lastModified().toMSecsSinceEpoch();
        e.permissions = unsigned(info.permissions());
        e.owner = info.ownerId();
        e.group = info.groupId();
        seen.insert(base.relativeFilePath(info.filePath()), e);
    }
    return seen;
}

// True when a change of a kind in `filters` lies between the two snapshots.
bool differs(const Snapshot& before, const Snapshot& after, unsigned filters)
{
    auto nameKind = [](const Entry& e) {
        return e.dir ? unsigned(TShellChangeNotifier::nfDirName) : unsigned(TShellChangeNotifier::nfFileName);
    };
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const auto now = after.constFind(it.key());
        if (now == after.cend()) {
            if (filters & nameKind(it.value()))
                return true;
            continue;
        }
        const Entry& a = it.value();
        const Entry& b = now.value();
        if (a.dir != b.dir) {
            if (filters & kNameKinds)
                return true;
            continue;
        }
        if ((filters & TShellChangeNotifier::nfAttributes) && (a.writable != b.writable || a.hidden != b.hidden))
            return true;
        if ((filters & TShellChangeNotifier::nfSize) && a.size != b.size)
            return true;
        if ((filters & TShellChangeNotifier::nfLastWrite) && a.modified != b.modified)
            return true;
        if ((filters & TShellChangeNotifier::nfSecurity)
            && (a.permissions != b.permissions || a.owner != b.owner || a.group != b.group))
            return true;
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()) && (filters & nameKind(it.value())))
            return true;
    }
    return false;
}

// The same directory: the same text, or the same text but for case where
// both name one existing directory.
bool sameRoot(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    if (a.compare(b, Qt::CaseInsensitive) != 0)
        return false;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

// The state a notifier shares with its worker.
struct TShellChangeShared {
    // Guarded by shellChangeLock().
    QString root = QStringLiteral("C:\\");
    bool subTree = true;
    unsigned filters = kNameKinds;
    quint64 requested = 1; // generation of the parameters last set
    quint64 armed = 0;     // generation the worker has armed
    bool watching = false; // the armed generation's directory is watched

    // A report is on its way to the main thread.
    std::atomic<bool> reportPending{false};
};

// The worker: lives on the notifier's thread of its own, owns the
// platform's watcher there and compares snapshots after every notice.
class TShellChangeThread : public QObject {
public:
    TShellChangeThread(std::shared_ptr<TShellChangeShared> shared, std::function<void()> report)
        : m_shared(std::move(shared))
        , m_report(std::move(report))
    {
    }

    // After a wake-up: arms the notification anew when new parameters were
    // handed over.
    void Wake()
    {
        bool fresh = false;
        {
            QMutexLocker lock(&shellChangeLock());
            fresh = m_shared->armed != m_shared->requested;
        }
        if (fresh)
            arm();
    }

    // Drops the platform's watcher (on this thread) and ends the thread.
    void Stop()
    {
        m_watcher.reset();
        thread()->quit();
    }

private:
    void arm()
    {
        quint64 generation = 0;
        {
            QMutexLocker lock(&shellChangeLock());
            m_root = m_shared->root;
            m_subTree = m_shared->subTree;
            m_filters = m_shared->filters;
            generation = m_shared->requested;
        }
        m_watcher = std::make_unique<QFileSystemWatcher>();
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, [this] { changed(); });
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this, [this] { changed(); });
        m_seen.clear();
        m_root = QDir::cleanPath(m_root);
        m_watching = !m_root.isEmpty() && QFileInfo(m_root).isDir() && m_watcher->addPath(m_root);
        if (m_watching)
            m_seen = sync();
        else
            m_watcher.reset();
        QMutexLocker lock(&shellChangeLock());
        m_shared->armed = generation;
        m_shared->watching = m_watching;
    }

    // The present snapshot, with a watch on every directory it holds (when
    // the sub-tree is watched) and on every file (when a kind beyond names
    // is asked for). A snapshot taken after new watches were added, so that
    // nothing that happens after it goes unnoticed.
    Snapshot sync()
    {
        for (;;) {
            Snapshot now = take(m_root, m_subTree);
            QSet<QString> wanted{m_root};
            const QDir base(m_root);
            for (auto it = now.cbegin(); it != now.cend(); ++it) {
                if (it.value().dir ? m_subTree : (m_filters & ~kNameKinds) != 0)
                    wanted.insert(base.filePath(it.key()));
            }
            const QStringList watched = m_watcher->directories() + m_watcher->files();
            const QSet<QString> present(watched.cbegin(), watched.cend());
            QStringList gone;
            for (const QString& path : watched) {
                if (!wanted.contains(path))
                    gone << path;
            }
            if (!gone.isEmpty())
                m_watcher->removePaths(gone);
            QStringList added;
            for (const QString& path : std::as_const(wanted)) {
                if (!present.contains(path))
                    added << path;
            }
            // Paths that cannot be watched (gone meanwhile, no access) are
            // left out rather than tried again and again.
            if (added.isEmpty() || m_watcher->addPaths(added).size() == added.size())
                return now;
        }
    }

    void changed()
    {
        if (!m_watching)
            return;
        if (!QFileInfo(m_root).isDir()) {
            // The directory itself went: one last report, then nothing.
            m_watching = false;
            const QStringList watched = m_watcher->directories() + m_watcher->files();
            if (!watched.isEmpty())
                m_watcher->removePaths(watched);
            {
                QMutexLocker lock(&shellChangeLock());
                m_shared->watching = false;
            }
            if (differs(m_seen, {}, m_filters))
                m_report();
            m_seen.clear();
            return;
        }
        Snapshot now = sync();
        const bool report = differs(m_seen, now, m_filters);
        m_seen = std::move(now);
        if (report)
            m_report();
    }

    std::shared_ptr<TShellChangeShared> m_shared;
    std::function<void()> m_report;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QString m_root;
    bool m_subTree = true;
    unsigned m_filters = kNameKinds;
    bool m_watching = false;
    Snapshot m_seen;
};

TShellChangeNotifier::TShellChangeNotifier(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<TShellChangeShared>())
{
}

TShellChangeNotifier::~TShellChangeNotifier()
{
    if (!m_thread)
        return;
    TShellChangeThread* worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->Stop(); }, Qt::BlockingQueuedConnection);
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

QString TShellChangeNotifier::Root() const
{
    QMutexLocker lock(&shellChangeLock());
    return m_shared->root;
}

void TShellChangeNotifier::SetRoot(const QString& root)
{
    {
        QMutexLocker lock(&shellChangeLock());
        if (sameRoot(m_shared->root, root))
            return;
        m_shared->root = root;
        ++m_shared->requested;
    }
    handOver();
}

bool TShellChangeNotifier::WatchSubTree() const
{
    QMutexLocker lock(&shellChangeLock());
    return m_shared->subTree;
}

void TShellChangeNotifier::SetWatchSubTree(bool watch)
{
    {
        QMutexLocker lock(&shellChangeLock());
        m_shared->subTree = watch;
        ++m_shared->requested;
    }
    handOver();
}

TShellChangeNotifier::NotifyFilters TShellChangeNotifier::GetNotifyFilters() const
{
    QMutexLocker lock(&shellChangeLock());
    return NotifyFilters::fromInt(int(m_shared->filters));
}

void TShellChangeNotifier::SetNotifyFilters(NotifyFilters filters)
{
    {
        QMutexLocker lock(&shellChangeLock());
        m_shared->filters = unsigned(filters.toInt());
        ++m_shared->requested;
    }
    handOver();
}

void TShellChangeNotifier::SetOnChange(std::function<void()> handler)
{
    m_onChange = std::move(handler);
    if (!m_worker && m_onChange)
        startWorker();
}

bool TShellChangeNotifier::Watching() const
{
    QMutexLocker lock(&shellChangeLock());
    return m_shared->watching && m_shared->armed == m_shared->requested;
}

void TShellChangeNotifier::handOver()
{
    // A worker that could not watch the old directory may watch the new one:
    // it keeps running while the notifier lives.
    if (m_worker) {
        TShellChangeThread* worker = m_worker;
        QMetaObject::invokeMethod(worker, [worker] { worker->Wake(); }, Qt::QueuedConnection);
    }
}

void TShellChangeNotifier::startWorker()
{
    std::shared_ptr<TShellChangeShared> shared = m_shared;
    auto report = [this, shared] {
        if (!shared->reportPending.exchange(true))
            QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
    };
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("TShellChangeThread"));
    m_worker = new TShellChangeThread(m_shared, report);
    m_worker->moveToThread(m_thread);
    // Armed as the thread's first work.
    m_thread->start();
    handOver();
}

void TShellChangeNotifier::deliver()
{
    // From here on a new change is a new report.
    m_shared->reportPending = false;
    if (m_onChange)
        m_onChange();
}

} // namespace norvex
