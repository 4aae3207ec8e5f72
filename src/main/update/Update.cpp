#include "main/update/Update.h"

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "platform/Zip.h"
#include "main/session/ProgramSession.h"
#include "main/session/Settings.h"
#include "main/update/UpdateDownload.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace norvex {

TInstallation InstalliereDateien(const QString& unpackDir, const QString& programDir)
{
    TInstallation result;
    const QDir from(unpackDir);
    const QDir to(programDir);
    QStringList files;
    QDirIterator it(unpackDir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << from.relativeFilePath(it.next());
    files.sort(); // the same order on every machine
    for (const QString& relative : files) {
        const QString source = from.filePath(relative);
        const QString target = to.filePath(relative);
        const bool existed = QFileInfo::exists(target);
        if (existed) {
            copyFileAtomically(target, target + QStringLiteral(".OLD"));
            if (QFileInfo(source).lastModified() <= QFileInfo(target).lastModified()) {
                result.behalten << relative;
                continue;
            }
            result.ersetzt << relative;
        } else {
            if (!QDir().mkpath(QFileInfo(target).path()))
                throw Error(QStringLiteral("Update: Verzeichnis %1 kann nicht angelegt werden.")
                                .arg(QFileInfo(target).path()));
            result.neu << relative;
        }
        copyFileAtomically(source, target);
        // A new file keeps the unpacked file's permissions (a program stays
        // executable); a replaced one keeps those of the installed file.
        if (!existed)
            QFile::setPermissions(target, QFileInfo(source).permissions());
    }
    return result;
}

TUpdate::TUpdate(TProgramSession& session, TUpdateHost& host)
    : m_session(session)
    , m_host(host)
{
}

bool TUpdate::download(const QString& local, const char* remote)
{
    const TSettings& s = m_session.Settings();
    TUpdateDownload download;
    download.StartDownload(s.UPDATE_HOST, s.UpdatePort(), local, QString::fromLatin1(remote));
    download.SetPublicKey(s.UPDATE_KEY);
    return m_host.Download(download);
}

bool TUpdate::UpdateDaten()
{
    m_host.ZeigeHauptseite();
    m_host.SaveStores();
    const QString local = QDir(m_session.Dirs().Downloads).filePath(QLatin1String(update::kLocalDaten));
    QFile::remove(local);
    if (!download(local, update::kRemoteDaten))
        return false;
    try {
        zip::UnzipAll(local, m_session.Dirs().Stammdaten,
                      [this](int kind, qint64 number) { m_host.UnzipProgress(kind, number); });
    } catch (const Error& e) {
        QFile::remove(local);
        m_host.Meldung(e.message());
        return false;
    }
    m_session.ReleaseStores();
    m_host.ProzessProgress(10, 10, true, QStringLiteral("Programm wird beendet. Bitte neu starten"));
    m_host.Warten(1500);
    m_host.Beenden();
    return true;
}

bool TUpdate::UpdateProgramm()
{
    m_host.ZeigeHauptseite();
    m_host.SaveStores();
    m_host.CreateBackup();
    auto progress = [this](int position, const char* text) {
        m_host.ProzessProgress(position, 8, true, QString::fromUtf8(text));
    };
    progress(1, "Update...");
    progress(2, "Update...Download");
    const QString local = QDir(m_session.Dirs().Downloads).filePath(QLatin1String(update::kLocalProgramm));
    if (!download(local, update::kRemoteProgramm)) {
        progress(8, "Update...beendet: Kein Update installiert.");
        return false;
    }
    progress(3, "Update...Download: OK");
    progress(4, "Update...Dateien entpacken");
    const QString unpackDir = QDir(m_session.Dirs().Programm).filePath(QLatin1String(update::kEntpackVerzeichnis));
    try {
        if (QFileInfo::exists(unpackDir) && !QDir(unpackDir).removeRecursively())
            throw Error(QStringLiteral("Update: Verzeichnis %1 kann nicht geleert werden.").arg(unpackDir));
        zip::UnzipAll(local, unpackDir, [this](int kind, qint64 number) { m_host.UnzipProgress(kind, number); });
    } catch (const Error& e) {
        // The next try fetches the archive again.
        QFile::remove(local);
        m_host.Meldung(e.message());
        progress(8, "Update...beendet: Kein Update installiert.");
        return false;
    }
    progress(5, "Update...Dateien entpacken: OK");
    // From here on the files on disk are the update's: the stores of this
    // run are never written again.
    m_session.ReleaseStores();
    progress(6, "Update...Dateien installieren");
    try {
        InstalliereDateien(unpackDir, m_session.Dirs().Programm);
    } catch (const Error& e) {
        m_host.Meldung(e.message());
        m_host.ProzessProgress(10, 10, true, QStringLiteral("Bitte Programm beenden und neu starten ... "));
        return false;
    }
    progress(7, "Update...Dateien installieren:OK");
    m_host.ProzessProgress(10, 10, true, QStringLiteral("Bitte Programm beenden und neu starten ... "));
    m_host.Warten(1500);
    return true;
}

} // namespace norvex
