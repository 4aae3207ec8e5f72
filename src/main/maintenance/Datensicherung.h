#pragma once

#include "main/session/ZipFortschritt.h"

#include "core/Dates.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace norvex {

class TProgramSession;
struct TVerzeichnisse;

// "yyyymmdd-hhnnss.zip" of the moment `now`.
QString BackupFileName(DateTimeValue now);

// What a backup holds: "Stammdaten", "ArchivR" and "ArchivA" relative to the
// program directory, the incoming, outgoing and input baskets by their
// absolute paths, each with "*.*" (sub-directories included).
QStringList BackupSpecs(const TVerzeichnisse& dirs);

// The backup directory: the setting SIK_DIR when set (as saved last), else
// "Datensicherung" beside the program.
QString BackupDirectory(const TProgramSession& session);

// The backup: logs "Datensicherung beginnt", resets the counters, zips the
// specs with the program directory as root into BackupFileName(now) in the
// backup directory (created with its parents when missing), logs
// "Datensicherung beendet " + the zip's full name and returns that name.
// Throws norvex::Error with the reason; no zip file is left then.
QString CreateBackup(TProgramSession& session, DateTimeValue now, TZipFortschritt& progress);

// After a backup: the invoice archive and the order store read again from
// the files the session saved (each only when it has a file). The tables
// stay the same objects, so views bound to them follow.
void ReloadStores(TProgramSession& session);

} // namespace norvex
