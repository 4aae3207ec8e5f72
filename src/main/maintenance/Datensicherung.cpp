/*
 * Writes the program's zip backup and reads the stores again afterwards. CreateBackup takes the
 * target directory from BackupDirectory, the name from BackupFileName and the contents from
 * BackupSpecs, and hands them to zip::ZipFiles with the program directory as root, passing each
 * progress call on to the TZipFortschritt. ReloadStores is a separate step for after the backup.
 */
#include "main/maintenance/Datensicherung.h"

#include "core/Error.h"
#include "platform/Zip.h"
#include "main/session/ProgramSession.h"
#include "main/session/Settings.h"
#include "store/AuftragStore.h"
#include "store/RechStore.h"

#include <QDir>
#include <QFileInfo>

namespace norvex {

QString BackupFileName(DateTimeValue now)
{
    return dates::toDateTime(now).toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".zip");
}

QStringList BackupSpecs(const TVerzeichnisse& dirs)
{
    const QString all = QStringLiteral("/*.*");
    return {QStringLiteral("Stammdaten") + all, QStringLiteral("ArchivR") + all, QStringLiteral("ArchivA") + all,
            dirs.Import + all,  dirs.Export + all,  dirs.Eingabe + all};
}

QString BackupDirectory(const TProgramSession& session)
{
    const TVerzeichnisse& dirs = session.Dirs();
    // Without loaded settings the fixed directory from the session's paths is used.
    return session.HasSettings() ? session.Settings().BackupDirectory(dirs.Programm) : dirs.Datensicherung;
}

QString CreateBackup(TProgramSession& session, DateTimeValue now, TZipFortschritt& progress)
{
    session.Log(QStringLiteral("Datensicherung beginnt"));
    progress.Reset();
    const QString dir = BackupDirectory(session);
    // mkpath creates missing parents and also succeeds when the directory already exists.
    if (!QDir().mkpath(dir))
        throw Error(QStringLiteral("Datensicherung: Verzeichnis %1 kann nicht angelegt werden.").arg(dir));
    // Made absolute so that the logged and returned name is the full path.
    const QString zipName = QFileInfo(QDir(dir).filePath(BackupFileName(now))).absoluteFilePath();
    const TVerzeichnisse& dirs = session.Dirs();
    zip::ZipFiles(zipName, dirs.Programm, BackupSpecs(dirs), [&progress](int kind, qint64 number) { progress(kind, number); });
    session.Log(QStringLiteral("Datensicherung beendet ") + zipName);
    return zipName;
}

void ReloadStores(TProgramSession& session)
{
    // Before the session has started no store is loaded, so there is nothing to reload.
    if (!session.Started())
        return;
    TRechStore& archive = session.Archive();
    if (!archive.FileName().isEmpty())
        archive.Load(archive.FileName());
    TAuftragSTore& orders = session.Orders();
    // The order store also has to be loaded already; the invoice archive only needs a file name.
    if (orders.IsLoaded() && !orders.FileName().isEmpty())
        orders.Load(orders.FileName());
}

} // namespace norvex
