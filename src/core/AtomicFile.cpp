#include "core/AtomicFile.h"

#include "core/Error.h"

#include <QFile>
#include <QSaveFile>

#include <mutex>

namespace norvex {

namespace {

std::mutex g_hookMutex;
WriteFailureHook g_hook;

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

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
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
        file.cancelWriting();
        cannotWrite(path, QStringLiteral("Der Datenträger hat das Schreiben verweigert"));
    }

    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        cannotWrite(path, reason);
    }
    if (!file.commit())
        cannotWrite(path, file.errorString());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Datei %1 kann nicht gelesen werden: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Datei %1 kann nicht gelesen werden: %2").arg(path, file.errorString()));
    return bytes;
}

} // namespace norvex
