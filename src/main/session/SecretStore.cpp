/*
 * Keeps secrets either in the system credential store, through QtKeychain jobs run synchronously
 * in a local event loop with a time-out, or in a hash map for tests. Read and Write build a job
 * and hand it to run, which checks that the store may be asked and then runs the job. A job that
 * timed out goes to abandon, which lets it delete itself and throws. The first time-out stores a
 * reason that makes every later call fail at once.
 */
#include "main/session/SecretStore.h"

#include "core/Error.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace norvex {

namespace {

// Runs a job to its end or until the time-out; true when it finished. The
// job is started here; a job that finishes during start() is caught too.
bool runJob(QKeychain::Job& job, int timeoutMs)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // The finished handler is connected before start, so a job that finishes synchronously skips
    // the loop; otherwise the loop runs until the job finishes or the timer quits it.
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

// What went wrong, in the system's words and the back end's.
QString describe(const QKeychain::Job& job)
{
    QString what;
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        what = QStringLiteral("kein Anmeldedatenspeicher verfügbar");
        break;
    case QKeychain::AccessDeniedByUser:
        what = QStringLiteral("Zugriff vom Benutzer abgelehnt");
        break;
    case QKeychain::AccessDenied:
        what = QStringLiteral("Zugriff verweigert");
        break;
    case QKeychain::NotImplemented:
        what = QStringLiteral("auf diesem System nicht unterstützt");
        break;
    default:
        what = QStringLiteral("Fehler %1").arg(int(job.error()));
        break;
    }
    const QString detail = job.errorString();
    // The back end's error text is added in brackets only when it has one.
    return detail.isEmpty() ? what : what + QStringLiteral(" (") + detail + QLatin1Char(')');
}

} // namespace

// A time-out of zero or below is raised to 1 ms.
TKeychainSecretStore::TKeychainSecretStore(QString service, int timeoutMs)
    : m_service(std::move(service))
    , m_timeoutMs(timeoutMs > 0 ? timeoutMs : 1)
{
}

bool TKeychainSecretStore::run(QKeychain::Job& job, const QString& key, const QString& what)
{
    if (!m_unreachable.isEmpty())
        throw Error(what + m_unreachable);
    if (!QCoreApplication::instance())
        throw Error(what + QStringLiteral("keine Anwendung (QCoreApplication) vorhanden"));
    // Auto-delete stays off so the job outlives finishing and the caller can still read its error
    // and data; abandon turns it back on.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    if (runJob(job, m_timeoutMs))
        return true;
    m_unreachable =
        QStringLiteral("Anmeldedatenspeicher antwortet nicht (Zeitüberschreitung nach %1 ms)").arg(m_timeoutMs);
    return false;
}

void TKeychainSecretStore::abandon(std::unique_ptr<QKeychain::Job> job, const QString& what)
{
    // A running job must not be deleted under the back end's feet.
    job->setAutoDelete(true);
    // The pointer is released, not deleted, so the job owns itself from here on.
    job.release();
    throw Error(what + m_unreachable);
}

QString TKeychainSecretStore::Read(const QString& key)
{
    const QString what = QStringLiteral("TKeychainSecretStore Lesen %1: ").arg(key);
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
    if (!run(*job, key, what))
        abandon(std::move(job), what);
    switch (job->error()) {
    case QKeychain::NoError:
        return job->textData();
    case QKeychain::EntryNotFound:
        // A missing entry is not an error: the caller gets an empty text.
        return QString();
    default:
        throw Error(what + describe(*job));
    }
}

void TKeychainSecretStore::Write(const QString& key, const QString& value)
{
    const QString what = QStringLiteral("TKeychainSecretStore %1 %2: ")
                             .arg(value.isEmpty() ? QStringLiteral("Löschen") : QStringLiteral("Schreiben"), key);
    std::unique_ptr<QKeychain::Job> job;
    if (value.isEmpty()) {
        job = std::make_unique<QKeychain::DeletePasswordJob>(m_service);
    } else {
        auto write = std::make_unique<QKeychain::WritePasswordJob>(m_service);
        write->setTextData(value);
        job = std::move(write);
    }
    if (!run(*job, key, what))
        abandon(std::move(job), what);
    const QKeychain::Error error = job->error();
    // Deleting an entry that does not exist counts as success.
    if (error == QKeychain::NoError || (value.isEmpty() && error == QKeychain::EntryNotFound))
        return;
    throw Error(what + describe(*job));
}

QString TMemorySecretStore::Read(const QString& key)
{
    // Counted before the failure check, so failing calls are included.
    ++m_calls;
    if (!m_failure.isEmpty())
        throw Error(QStringLiteral("TMemorySecretStore Lesen %1: %2").arg(key, m_failure));
    return m_entries.value(key);
}

void TMemorySecretStore::Write(const QString& key, const QString& value)
{
    ++m_calls;
    if (!m_failure.isEmpty())
        throw Error(QStringLiteral("TMemorySecretStore Schreiben %1: %2").arg(key, m_failure));
    // An empty value removes the entry, as the keychain store's delete does.
    if (value.isEmpty())
        m_entries.remove(key);
    else
        m_entries.insert(key, value);
}

} // namespace norvex
