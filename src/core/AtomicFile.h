#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace norvex {

// Replaces a file atomically: the bytes go to a temporary file in the same
// directory, which is then renamed over the target. A failed write leaves the
// old file untouched. Throws norvex::Error naming the file on failure.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// Seam for tests: while set, the hook is asked before every atomic write and
// a true answer makes that write fail as if the disk had refused it.
using WriteFailureHook = std::function<bool(const QString& path)>;
void setWriteFailureHook(WriteFailureHook hook);

// Reads a whole file; throws norvex::Error naming the file when it cannot.
QByteArray readFile(const QString& path);

} // namespace norvex
