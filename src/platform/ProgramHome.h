#pragma once

#include <QString>

namespace norvex {

// Where a program directory (the one holding "Stammdaten", "import", …) comes
// from, for the window and the batch program alike: the directory given on
// the command line, else the environment variable NORVEX_HOME, else the
// directory of the executable when it is a program directory (an installed
// program's "bin" directory never is), else the user's own program directory
// (DefaultProgramDirectory) when it is one.
struct TProgramHome {
    QString dir;   // empty when none was found
    QString error; // then: what to do about it, in one message
};

TProgramHome FindProgramHome(const QString& fromCommandLine, const QString& fromEnvironment,
                             const QString& executableDir, const QString& userDefault);

// The user's own program directory: "Norvex" in the home directory.
QString DefaultProgramDirectory();

// True when the directory looks like a program directory: it holds the
// master data folder with its settings file.
bool IsProgramDirectory(const QString& dir);

// The shared data directory of an installed program ("<prefix>/share/norvex"),
// found beside the executable's directory; the build tree has the same
// layout. Empty when there is none.
QString SharedDataDirectory(const QString& executableDir);

// Copies the clean starting program directory into target. Refused, with a
// norvex::Error saying why, when target exists and is not empty, cannot be
// created or written, or the starting directory is missing; on a failure
// half way nothing of the copy is left behind in a directory this call
// created.
void InitProgramDirectory(const QString& startDir, const QString& target);

// What to fill in first in a new program directory, one line each.
QString InitNextSteps(const QString& target);

} // namespace norvex
