#pragma once

#include "core/Dates.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace norvex {

class TProgramSession;
struct TVerzeichnisse;

// The counters of a zip operation (files done, bytes done, files in total,
// bytes in total) and the texts the main window's load panel shows for its
// progress events (frame/Zip.h): the backup's or the extraction's.
class TZipFortschritt {
public:
    enum class Art { Sicherung, Entpacken };
    // The main window's LoadProgress(position, total, log, text).
    using Anzeige = std::function<void(qint64 position, qint64 total, bool log, const QString& text)>;
    using LogZeile = std::function<void(const QString& text)>;

    TZipFortschritt(Art art, Anzeige anzeige, LogZeile log);

    void Reset();
    // One progress event: counters, and the text of the load panel.
    void operator()(int kind, qint64 number);

    qint64 FilesDone() const { return m_filesDone; }
    qint64 BytesDone() const { return m_bytesDone; }
    qint64 FilesTotal() const { return m_filesTotal; }
    qint64 BytesTotal() const { return m_bytesTotal; }

private:
    Art m_art;
    Anzeige m_anzeige;
    LogZeile m_log;
    qint64 m_filesDone = 0;
    qint64 m_bytesDone = 0;
    qint64 m_filesTotal = 0;
    qint64 m_bytesTotal = 0;
};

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
