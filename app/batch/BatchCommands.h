#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QTextStream;

namespace norvex {

class TProgramSession;

// What a command of norvex-batch gets: its arguments (options of its own
// still among them), the program directory's session (started; null for a
// command that needs none) and the two output streams.
struct TBatchAufruf {
    QStringList args;
    TProgramSession* session = nullptr;
    bool verbose = false;
    QTextStream& out;
    QTextStream& err;
};

// One command of norvex-batch: its name, its lines in the usage text, what
// it needs, and what it does. Exit codes are the command's own (0, 1, 2 as
// the README says); a norvex::Error that leaves `run` ends with 2.
struct TBatchBefehl {
    const char* name;
    const char* usage;
    // Works on a program directory, started before `run`.
    bool session;
    // Changes the program directory (stores, settings, archives, sends).
    bool writes;
    // Paints reports: needs the GUI application object (never a display).
    bool paints;
    // The arguments are acceptable (otherwise the usage text, exit 2).
    bool (*argsOk)(const QStringList& args);
    int (*run)(TBatchAufruf& call);
};

// Every command, in the order of the usage text.
const std::vector<TBatchBefehl>& BatchBefehle();
// The command of that name; null when there is none.
const TBatchBefehl* FindBatchBefehl(const QString& name);
// The usage text: the commands' lines between the head and the options.
QString BatchUsage();

} // namespace norvex
