#pragma once

#include <QString>

namespace norvex::paths {

// True when a name that comes from data (an invoice number, a handle, a
// transfer name, an IK) can safely be a file name: not empty, no path
// separator, no "..", no drive letter, no control character.
bool isSafeFileName(const QString& name);

// True when a name the user typed can be a file name on every file system
// the program runs on: a safe name (above) without the characters Windows
// refuses (< > " | ? *), not ending in a blank or a dot, and none of the
// device names CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9 (with or without
// an extension).
bool isPortableFileName(const QString& name);

// The directory joined with a safe file name by the platform's separator.
// Throws norvex::Error "<context>: ungültiger Dateiname '<name>'" otherwise.
QString join(const QString& directory, const QString& name, const QString& context);

} // namespace norvex::paths
