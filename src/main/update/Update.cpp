/*
 * Downloads, checks and installs data and program updates. TUpdate drives both kinds through its
 * TUpdateHost: it saves the stores, downloads the archive and lets PruefeUpdateStand refuse it
 * unless its Stand record names the expected kind and is not older than the record in the target
 * directory. It then unpacks the archive, writes the archive's record as the installed one and
 * releases the session's stores, so nothing is written back before a restart. Data archives unpack
 * straight into the Stammdaten directory. Program archives unpack into a directory inside the
 * program directory and are copied over by InstalliereDateien. TUpdateStand::Lesen parses the
 * key=value record both for the archive and for the installed copy.
 */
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

// All files are gathered first, relative to unpackDir, and handled in sorted order. Every existing
// target is first copied to target.OLD, even when it is then kept. A target whose timestamp is not
// older than the unpacked file is kept and listed in behalten. For example, a source and a target
// both from 10:00 keep the target, while a source from 10:05 replaces it and is listed in ersetzt.
// A missing target gets its directory created and is listed in neu.
TInstallation InstalliereDateien(const QString& unpackDir, const QString& programDir)
{
    TInstallation result;
    const QDir from(unpackDir);
    const QDir to(programDir);
    QStringList files;
    // Hidden files are included; symbolic links are skipped.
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
            // mkpath also succeeds when the directory already exists, so only a failure to create
            // it throws.
            if (!QDir().mkpath(QFileInfo(target).path()))
                throw Error(QStringLiteral("Update: Verzeichnis %1 kann nicht angelegt werden.")
                                .arg(QFileInfo(target).path()));
            result.neu << relative;
        }
        // The unpacked file carries the permissions the archive records; a
        // replaced file keeps the execute bits it had besides, so that an
        // archive recording none (made on Windows) leaves a program
        // executable.
        constexpr QFileDevice::Permissions exe = QFileDevice::ExeOwner | QFileDevice::ExeUser
            | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        // For example, a source with rw-r--r-- over an old target with rwxr-xr-x ends up
        // rwxr-xr-x, while a new file gets the source's permissions alone.
        const QFileDevice::Permissions permissions =
            QFile::permissions(source) | (existed ? QFile::permissions(target) & exe : QFileDevice::Permissions());
        copyFileAtomically(source, target);
        // An Error here stops the loop, and the files copied before it stay in place.
        if (!QFile::setPermissions(target, permissions))
            throw Error(QStringLiteral("Update: Rechte von %1 können nicht gesetzt werden.").arg(target));
    }
    return result;
}

namespace {

// A Stand at exactly 00:00:00, as a date-only Stand is read, shows as dd.MM.yyyy; any other time
// shows with the time appended.
QString anzeige(const QDateTime& when)
{
    return when.time() == QTime(0, 0) ? when.toString(QStringLiteral("dd.MM.yyyy"))
                                      : when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

} // namespace

// Resets stand first, so a failed parse leaves nothing from an earlier record. Blank lines and
// lines without '=' are skipped, unknown keys are ignored, and a repeated key overwrites the
// earlier one. Stand takes an ISO date-time or a bare ISO date read as midnight, and any other
// value fails at once. After the loop, Art must be Daten or Programm and Stand must be present,
// checked in that order.
bool TUpdateStand::Lesen(const QByteArray& text, TUpdateStand& stand, QString& reason)
{
    stand = {};
    // trimmed() also removes a trailing carriage return, and the value is everything after the
    // first '=', including any further '=' characters.
    for (QString line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (line.isEmpty() || eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Art")) {
            stand.art = value;
        } else if (key == QLatin1String("Stand")) {
            stand.stand = QDateTime::fromString(value, Qt::ISODate);
            if (!stand.stand.isValid())
                stand.stand = QDateTime(QDate::fromString(value, Qt::ISODate), QTime(0, 0));
            if (!stand.stand.isValid()) {
                reason = QStringLiteral("Stand '%1' ist kein Datum").arg(value);
                return false;
            }
        }
    }
    if (stand.art != QLatin1String("Daten") && stand.art != QLatin1String("Programm")) {
        reason = QStringLiteral("Art fehlt oder ist weder Daten noch Programm");
        return false;
    }
    if (!stand.stand.isValid()) {
        reason = QStringLiteral("Stand fehlt");
        return false;
    }
    return true;
}

// On success, manifest receives the archive's record. On refusal, message starts with "Update
// abgelehnt: " and manifest is left untouched. An archive with the same Stand as the installed one
// passes, because only a strictly older one is refused.
bool PruefeUpdateStand(const QString& zipName, const QString& art, const QString& targetDir, QByteArray& manifest,
                       QString& message)
{
    const QString name = QLatin1String(update::kStand);
    const QString refused = QStringLiteral("Update abgelehnt: ");
    std::optional<QByteArray> text;
    try {
        // An Error reading the archive refuses the update just like an empty result, which is
        // reported as a missing Stand entry.
        text = zip::ReadEntry(zipName, name);
    } catch (const Error& e) {
        message = refused + e.message();
        return false;
    }
    if (!text) {
        message = refused + QStringLiteral("das Archiv enthält keinen Stand (%1).").arg(name);
        return false;
    }
    TUpdateStand neu;
    QString reason;
    if (!TUpdateStand::Lesen(*text, neu, reason)) {
        message = refused + QStringLiteral("der Stand des Archivs ist ungültig (%1: %2).").arg(name, reason);
        return false;
    }
    if (neu.art != art) {
        message = refused + QStringLiteral("das Archiv ist ein Update [%1], erwartet: Update [%2].").arg(neu.art, art);
        return false;
    }
    // A missing or unreadable record of the installed update does not
    // block: the first update installs one.
    const QString installedFile = QDir(targetDir).filePath(name);
    TUpdateStand installiert;
    // reason is reused; when the installed record cannot be parsed, the age check is skipped
    // without a message.
    if (QFileInfo(installedFile).isFile() && TUpdateStand::Lesen(readFile(installedFile), installiert, reason)
        && neu.stand < installiert.stand) {
        message = refused
            + QStringLiteral("das Archiv (Stand %1) ist älter als das installierte Update (Stand %2).")
                  .arg(anzeige(neu.stand), anzeige(installiert.stand));
        return false;
    }
    manifest = *text;
    return true;
}

TUpdate::TUpdate(TProgramSession& session, TUpdateHost& host)
    : m_session(session)
    , m_host(host)
{
}

// Host, port and public key come from the settings, and the host's Download decides whether the
// update goes on.
bool TUpdate::download(const QString& local, const char* remote)
{
    const TSettings& s = m_session.Settings();
    TUpdateDownload download;
    download.StartDownload(s.UPDATE_HOST, s.UpdatePort(), local, QString::fromLatin1(remote));
    download.SetPublicKey(s.UPDATE_KEY);
    return m_host.Download(download);
}

// A refused archive is deleted from the download directory before the refusal is shown through
// Meldung.
bool TUpdate::standGeprueft(const QString& local, const QString& art, const QString& targetDir, QByteArray& manifest)
{
    QString message;
    if (PruefeUpdateStand(local, art, targetDir, manifest, message))
        return true;
    QFile::remove(local);
    m_host.Meldung(message);
    return false;
}

// An error writing the record is shown but not thrown, so the update still counts as done.
void TUpdate::standMerken(const QString& targetDir, const QByteArray& manifest)
{
    try {
        writeFileAtomically(QDir(targetDir).filePath(QLatin1String(update::kStand)), manifest);
    } catch (const Error& e) {
        m_host.Meldung(e.message());
    }
}

// Stores are saved before the download and released only after a successful unpack, after which
// the window closes after 1500 ms. Every refusal or unpack error returns false with the stores
// still in use.
bool TUpdate::UpdateDaten()
{
    m_host.ZeigeHauptseite();
    m_host.SaveStores();
    const QString local = QDir(m_session.Dirs().Downloads).filePath(QLatin1String(update::kLocalDaten));
    // Removes an archive left by an earlier attempt before downloading to the same path.
    QFile::remove(local);
    if (!download(local, update::kRemoteDaten))
        return false;
    const QString target = m_session.Dirs().Stammdaten;
    QByteArray manifest;
    if (!standGeprueft(local, QStringLiteral("Daten"), target, manifest))
        return false;
    try {
        // On an unpack Error the archive is deleted and false is returned without releasing the
        // stores.
        zip::UnzipAll(local, target, [this](int kind, qint64 number) { m_host.UnzipProgress(kind, number); });
    } catch (const Error& e) {
        QFile::remove(local);
        m_host.Meldung(e.message());
        return false;
    }
    standMerken(target, manifest);
    m_session.ReleaseStores();
    m_host.ProzessProgress(10, 10, true, QStringLiteral("Programm wird beendet. Bitte neu starten"));
    m_host.Warten(1500);
    m_host.Beenden();
    return true;
}

// Progress runs in steps 1 to 8 on the process bar, and the closing lines show 10 of 10. A backup
// comes before the download. Every refusal before the unpack ends with step 8 and leaves the
// stores in use. Once the unpack succeeds the stores are released, so even an installation error
// ends with the request to restart. Unlike UpdateDaten, this path does not close the window.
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
    QByteArray manifest;
    if (!standGeprueft(local, QStringLiteral("Programm"), m_session.Dirs().Programm, manifest)) {
        progress(8, "Update...beendet: Kein Update installiert.");
        return false;
    }
    progress(3, "Update...Download: OK");
    progress(4, "Update...Dateien entpacken");
    // The unpack directory is emptied first, so files from an earlier attempt are not installed
    // with this archive.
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
    standMerken(m_session.Dirs().Programm, manifest);
    progress(7, "Update...Dateien installieren:OK");
    m_host.ProzessProgress(10, 10, true, QStringLiteral("Bitte Programm beenden und neu starten ... "));
    m_host.Warten(1500);
    return true;
}

} // namespace norvex
