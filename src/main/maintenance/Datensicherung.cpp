#include "main/maintenance/Datensicherung.h"

#include "core/Error.h"
#include "platform/Zip.h"
#include "main/session/ProgramSession.h"
#include "main/session/Settings.h"
#include "store/AuftragStore.h"
#include "store/RechStore.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace norvex {

TZipFortschritt::TZipFortschritt(Art art, Anzeige anzeige, LogZeile log)
    : m_art(art)
    , m_anzeige(std::move(anzeige))
    , m_log(std::move(log))
{
}

void TZipFortschritt::Reset()
{
    m_filesDone = m_bytesDone = m_filesTotal = m_bytesTotal = 0;
}

void TZipFortschritt::operator()(int kind, qint64 number)
{
    const bool backup = m_art == Art::Sicherung;
    switch (kind) {
    case zip::FileBegins:
        ++m_filesDone;
        break;
    case zip::Bytes:
        m_bytesDone += number;
        break;
    case zip::BatchEnd:
        if (m_anzeige)
            m_anzeige(100, 100, true,
                      backup ? QStringLiteral("Datensicherung fertig.") : QStringLiteral("Entpacken fertig."));
        return;
    case zip::FileCount:
        m_filesTotal = number;
        break;
    case zip::ByteCount:
        m_bytesTotal = number;
        if (m_log)
            m_log(backup ? QStringLiteral("Datensicherung startet. ") : QStringLiteral("Entpacken startet. "));
        break;
    default:
        return;
    }
    if (!m_anzeige)
        return;
    auto n = [](qint64 v) { return QStringLiteral("%1").arg(v, 4, 10, QLatin1Char('0')); };
    auto kb = [&n](qint64 v) { return n(qint64(std::llround(double(v) / 1024.0))); };
    const QString text = backup
        ? QStringLiteral("Datensicherung Dateien: %1 / %2 Datenmenge: %3 / %4 kB")
              .arg(n(m_filesDone), n(m_filesTotal), kb(m_bytesDone), kb(m_bytesTotal))
        : QStringLiteral("Entpacke Dateien : %1 / %2 Daten : %3 / %4 ")
              .arg(n(m_filesDone), n(m_filesTotal), n(m_bytesDone), n(m_bytesTotal));
    m_anzeige(m_filesDone, m_filesTotal, false, text);
}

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
    return session.HasSettings() ? session.Settings().BackupDirectory(dirs.Programm) : dirs.Datensicherung;
}

QString CreateBackup(TProgramSession& session, DateTimeValue now, TZipFortschritt& progress)
{
    session.Log(QStringLiteral("Datensicherung beginnt"));
    progress.Reset();
    const QString dir = BackupDirectory(session);
    if (!QDir().mkpath(dir))
        throw Error(QStringLiteral("Datensicherung: Verzeichnis %1 kann nicht angelegt werden.").arg(dir));
    const QString zipName = QFileInfo(QDir(dir).filePath(BackupFileName(now))).absoluteFilePath();
    const TVerzeichnisse& dirs = session.Dirs();
    zip::ZipFiles(zipName, dirs.Programm, BackupSpecs(dirs), [&progress](int kind, qint64 number) { progress(kind, number); });
    session.Log(QStringLiteral("Datensicherung beendet ") + zipName);
    return zipName;
}

void ReloadStores(TProgramSession& session)
{
    if (!session.Started())
        return;
    TRechStore& archive = session.Archive();
    if (!archive.FileName().isEmpty())
        archive.Load(archive.FileName());
    TAuftragSTore& orders = session.Orders();
    if (orders.IsLoaded() && !orders.FileName().isEmpty())
        orders.Load(orders.FileName());
}

} // namespace norvex
