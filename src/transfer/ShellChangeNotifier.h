#pragma once

#include <QFlags>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QThread;

namespace norvex {

class TShellChangeThread;
struct TShellChangeShared;

// Tells its owner that the contents of a directory changed, without polling
// on the owner's thread. A worker thread of its own waits on the platform's
// file-system notification (QFileSystemWatcher), compares what the change
// kinds of NotifyFilters cover (names, attributes, sizes, times, owners)
// with what it saw before, and runs OnChange on the thread that created the
// notifier (the main thread) when any of it differs.
//
// Changes that happen while a report waits for the main thread or while the
// handler runs are reported as one further change. A directory that does
// not exist or cannot be watched is not watched: the notifier then reports
// nothing until parameters that can be watched are set.
//
// Root, WatchSubTree and NotifyFilters are handed to the worker under a
// process-wide lock; the worker arms its new notification at its next
// wake-up. Lives on the main thread.
class TShellChangeNotifier : public QObject {
    Q_OBJECT

public:
    // The change kinds, with the bits of the system's change filter.
    enum NotifyFilter : unsigned {
        nfFileName = 0x01,   // files created, deleted, renamed
        nfDirName = 0x02,    // directories created, deleted, renamed
        nfAttributes = 0x04, // read-only and hidden
        nfSize = 0x08,       // file sizes
        nfLastWrite = 0x10,  // times of last change
        nfSecurity = 0x100,  // owner, group, access rights
    };
    Q_DECLARE_FLAGS(NotifyFilters, NotifyFilter)

    explicit TShellChangeNotifier(QObject* parent = nullptr);
    // Stops the worker and waits for it.
    ~TShellChangeNotifier() override;
    TShellChangeNotifier(const TShellChangeNotifier&) = delete;
    TShellChangeNotifier& operator=(const TShellChangeNotifier&) = delete;

    // The watched directory; "C:\" until set. Setting it hands the new
    // parameters over only when it names another directory: the same path
    // written in other case does not, where it names the same directory
    // (on a file system that ignores case, or through a link).
    QString Root() const;
    void SetRoot(const QString& root);
    // Sub-directories watched as well (default true); those created later
    // are watched from their creation on.
    bool WatchSubTree() const;
    void SetWatchSubTree(bool watch);
    // Default: file-name and directory-name changes, so writing into an
    // existing file does not count.
    NotifyFilters GetNotifyFilters() const;
    void SetNotifyFilters(NotifyFilters filters);
    // Runs on the main thread for each change. Setting it the first time
    // starts the worker with the current parameters.
    void SetOnChange(std::function<void()> handler);

    // True once the worker watches the directory of the parameters last set
    // (false while they are being handed over, and for a directory that
    // cannot be watched).
    bool Watching() const;

private:
    void startWorker();
    void handOver();
    void deliver();

    std::shared_ptr<TShellChangeShared> m_shared;
    std::function<void()> m_onChange;
    QThread* m_thread = nullptr;
    TShellChangeThread* m_worker = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TShellChangeNotifier::NotifyFilters)

} // namespace norvex
