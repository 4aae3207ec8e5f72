#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace norvex {

// The mark of the one running copy of the program for a path: a lock file
// held while it runs, and a local server on which later starts ask it to
// come to the front. Both lie in the user's runtime directory under a name
// derived from the path compared without regard to case, so copies for two
// different paths run side by side and two users never meet.
class TSingleInstance : public QObject {
    Q_OBJECT

public:
    ~TSingleInstance() override;

    // The name of lock and server for the path: "norvex-" and a hash of the
    // absolute, cleaned, lower-cased path (links resolved where it exists).
    static QString Schluessel(const QString& path);

Q_SIGNALS:
    // A later start for the same path asked this copy to come to the front.
    void Aktivieren();

private:
    friend std::unique_ptr<TSingleInstance> CheckSingleInstance(const QString&, bool);
    TSingleInstance() = default;
    void antworten();

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

// Called first thing at start-up, once the application object exists.
// Returns the mark of this running copy, which must live as long as the
// program. When another copy for the same `path` already runs and
// `allowMultiple` is false, that copy is asked to come to the front and
// null is returned: the caller ends at once with exit code 0, showing
// nothing. A copy that ended without cleaning up (a crash) does not count.
std::unique_ptr<TSingleInstance> CheckSingleInstance(const QString& path, bool allowMultiple);

} // namespace norvex
