#pragma once

#include <QHash>
#include <QString>

#include <memory>

namespace QKeychain {
class Job;
}

namespace norvex {

// Where the system keeps secrets (the SMTP password): never in a file in
// clear, always in a store behind this interface.
class TSecretStore {
public:
    virtual ~TSecretStore() = default;

    // The secret kept under the key; empty when there is none. Throws
    // norvex::Error when the store cannot be reached. The message never
    // contains a secret.
    virtual QString Read(const QString& key) = 0;
    // Keeps the secret under the key; an empty value removes the entry.
    // Throws norvex::Error when the store refuses or cannot be reached.
    virtual void Write(const QString& key, const QString& value) = 0;
};

// The operating system's credential store (Windows credential manager, macOS
// keychain, Secret Service/KWallet) through QtKeychain. Each call waits for
// its job in a local event loop, at most `timeoutMs`; after a time-out the
// store counts as unreachable for the rest of the run, so later calls fail at
// once instead of waiting again. Needs a QCoreApplication on the calling
// thread. Never falls back to a file in clear.
class TKeychainSecretStore : public TSecretStore {
public:
    explicit TKeychainSecretStore(QString service = QStringLiteral("Norvex"), int timeoutMs = 30000);

    QString Read(const QString& key) override;
    void Write(const QString& key, const QString& value) override;

private:
    // Checks that the store can be asked (else throws `what` + the reason)
    // and runs the job with the key and no insecure fallback. False when it
    // did not finish in time; the store then counts as unreachable.
    bool run(QKeychain::Job& job, const QString& key, const QString& what);
    // Gives up a job that did not finish (it deletes itself should it ever
    // finish) and throws `what` + the reason.
    [[noreturn]] void abandon(std::unique_ptr<QKeychain::Job> job, const QString& what);

    QString m_service;
    int m_timeoutMs;
    QString m_unreachable; // why the store stopped answering; empty while it answers
};

// A store in memory, for tests and for runs that must not touch the system's
// store. `SetFailure` makes every call throw with the given message until it
// is called again with an empty text.
class TMemorySecretStore : public TSecretStore {
public:
    QString Read(const QString& key) override;
    void Write(const QString& key, const QString& value) override;

    void SetFailure(const QString& message) { m_failure = message; }
    const QHash<QString, QString>& Entries() const { return m_entries; }
    int Calls() const { return m_calls; } // Read and Write calls so far, failed ones included

private:
    QHash<QString, QString> m_entries;
    QString m_failure;
    int m_calls = 0;
};

} // namespace norvex
