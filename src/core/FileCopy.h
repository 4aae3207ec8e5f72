#pragma once

#include <QString>

namespace norvex {

// Copies `source` into the new file `target`, never replacing one: the bytes
// are written (atomically, see writeFileAtomically) to a hidden file beside
// the target, which is then renamed to the target name only when no file of
// that name exists. False, and nothing left behind, when the source cannot
// be read, the target exists or the write fails.
bool copyFileNew(const QString& source, const QString& target);

} // namespace norvex
