/*
 * Locates, checks and creates program directories, a program directory being one that holds
 * Stammdaten/norvex.XML. FindProgramHome tries its candidates in a fixed order. When none fits, it
 * builds one message that names both probed directories and, if the installation ships a demo
 * folder, points to it. InitProgramDirectory copies the installed starting directory into an empty
 * or new target through copyTree, and removes what it copied when that fails before passing the
 * error on. InitNextSteps only formats the instructions shown afterwards.
 */
#include "platform/ProgramHome.h"

#include "core/Error.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace norvex {

namespace {

// Shared by IsProgramDirectory and InitNextSteps, so the check and the instructions name the same
// settings file.
const QString kStammdaten = QStringLiteral("Stammdaten");
const QString kSettingsFile = QStringLiteral("norvex.XML");

// Copies every file below source into target, creating the folders. Stops
// at the first failure with its reason.
void copyTree(const QString& source, const QString& target)
{
    const QDir from(source);
    // Hidden entries are included so dot files of the starting directory are copied too.
    // Directories come as entries of their own, so empty ones are recreated.
    QDirIterator it(source, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // The path relative to the source root, re-rooted at target: source/a/b.txt becomes
        // target/a/b.txt.
        const QString dest = QDir(target).filePath(from.relativeFilePath(path));
        if (info.isDir()) {
            if (!QDir().mkpath(dest))
                throw Error(QStringLiteral("Verzeichnis %1 kann nicht angelegt werden.").arg(dest));
            continue;
        }
        // The parent is made for every file, so a file never depends on its directory entry having
        // come first.
        if (!QDir().mkpath(QFileInfo(dest).absolutePath()))
            throw Error(QStringLiteral("Verzeichnis %1 kann nicht angelegt werden.").arg(QFileInfo(dest).absolutePath()));
        // QFile::copy does not overwrite an existing file, so a clash stops the copy as well.
        if (!QFile::copy(path, dest))
            throw Error(QStringLiteral("Datei %1 kann nicht nach %2 kopiert werden.").arg(path, dest));
        // Installed files are read-only; the copies are the user's own.
        QFile::setPermissions(dest, QFile::permissions(dest) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    }
}

} // namespace

bool IsProgramDirectory(const QString& dir)
{
    // Only a regular file counts; a directory named norvex.XML does not.
    return QFileInfo(QDir(dir).filePath(kStammdaten + QLatin1Char('/') + kSettingsFile)).isFile();
}

QString SharedDataDirectory(const QString& executableDir)
{
    // From <prefix>/bin this gives <prefix>/share/norvex; cleanPath removes the ".." textually.
    const QString dir = QDir::cleanPath(executableDir + QStringLiteral("/../share/norvex"));
    return QFileInfo(dir).isDir() ? dir : QString();
}

QString DefaultProgramDirectory()
{
    return QDir::home().filePath(QStringLiteral("Norvex"));
}

TProgramHome FindProgramHome(const QString& fromCommandLine, const QString& fromEnvironment,
                             const QString& executableDir, const QString& userDefault)
{
    // Given on purpose: used as it is; start-up names what is missing there.
    if (!fromCommandLine.isEmpty())
        return {fromCommandLine, {}};
    // The environment value, like the command line, is taken without checking it.
    if (!fromEnvironment.isEmpty())
        return {fromEnvironment, {}};
    // The executable's directory and the user default are taken only when they pass
    // IsProgramDirectory.
    if (IsProgramDirectory(executableDir))
        return {executableDir, {}};
    // The emptiness test keeps an empty default from checking the current directory, which QDir
    // uses for an empty path.
    if (!userDefault.isEmpty() && IsProgramDirectory(userDefault))
        return {userDefault, {}};

    // %2 occurs twice and both take userDefault, so the suggested init command targets the same
    // directory the message names.
    QString text = QStringLiteral(
        "Kein Programmverzeichnis gefunden (weder %1 noch %2 enthält Stammdaten/norvex.XML). Geben Sie das "
        "Programmverzeichnis mit --home oder der Umgebungsvariablen NORVEX_HOME an, oder legen Sie eines an mit: "
        "norvex-batch init %2")
                       .arg(QDir::toNativeSeparators(executableDir), QDir::toNativeSeparators(userDefault));
    const QString shared = SharedDataDirectory(executableDir);
    // The demo hint is added only when the shared directory exists and holds a demo folder;
    // otherwise the sentence just ends with a period.
    if (!shared.isEmpty() && QFileInfo(shared + QStringLiteral("/demo")).isDir())
        text += QStringLiteral(". Ein Beispiel mit Testdaten liegt in %1 (vor dem Start in ein eigenes Verzeichnis "
                               "kopieren).")
                    .arg(QDir::toNativeSeparators(shared + QStringLiteral("/demo")));
    else
        text += QLatin1Char('.');
    // An empty dir with a filled error tells the caller nothing was found.
    return {{}, text};
}

void InitProgramDirectory(const QString& startDir, const QString& target)
{
    // The source must itself pass IsProgramDirectory, so a broken installation is refused before
    // target is touched.
    if (startDir.isEmpty() || !IsProgramDirectory(startDir))
        throw Error(QStringLiteral("Das Startverzeichnis der Installation fehlt (%1).")
                        .arg(QDir::toNativeSeparators(startDir)));
    const QFileInfo info(target);
    bool created = false;
    if (info.exists()) {
        if (!info.isDir())
            throw Error(QStringLiteral("%1 ist kein Verzeichnis.").arg(QDir::toNativeSeparators(target)));
        // System entries count as well, so any entry at all makes the target non-empty and nothing
        // is overwritten.
        if (!QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            throw Error(QStringLiteral("Verzeichnis %1 ist nicht leer; es wird nichts überschrieben.")
                            .arg(QDir::toNativeSeparators(target)));
    } else {
        if (!QDir().mkpath(target))
            throw Error(QStringLiteral("Verzeichnis %1 kann nicht angelegt werden.")
                            .arg(QDir::toNativeSeparators(target)));
        // Decides how much the rollback below removes.
        created = true;
    }
    try {
        copyTree(startDir, target);
    } catch (const Error&) {
        // The target was empty (or new): what was copied is ours to take back.
        QDir dir(target);
        // A directory made here goes entirely. One that existed was empty before the copy, so
        // every entry in it now is removed and the directory itself stays.
        if (created)
            dir.removeRecursively();
        else
            for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                QFileInfo(dir.filePath(entry)).isDir() ? QDir(dir.filePath(entry)).removeRecursively()
                                                       : QFile::remove(dir.filePath(entry));
        // The copy's own error is passed on; the outcome of the cleanup is not reported.
        throw;
    }
}

QString InitNextSteps(const QString& target)
{
    const QString settings = QDir::toNativeSeparators(QDir(target).filePath(kStammdaten + QLatin1Char('/') + kSettingsFile));
    // %1 occurs three times and each takes the target path.
    return QStringLiteral(
               "Programmverzeichnis %1 angelegt.\n"
               "Zuerst eintragen (im Programm unter \"Einstellungen\" oder in %2):\n"
               "  1. die eigene IK (EINR_IK), Name und Anschrift des Leistungserbringers,\n"
               "     Ansprechpartner, Telefon und E-Mail für die Krankenkassen (EINR_KONTAKT, EINR_TELEFON,\n"
               "     EINR_EMAIL),\n"
               "  2. Bundesland (EINR_LAND) und KV-Bezirk (EINR_BEZIRK),\n"
               "  3. die Kostenträgerdateien der Krankenkassen (KT_BASE.XML, KT_ZUORDN.XML, KT_ANSCHRIFT.XML,\n"
               "     KT_TRANSFER.XML) in %3.\n"
               "Dann starten mit: norvex --home %1  (oder NORVEX_HOME=%1)\n")
        .arg(QDir::toNativeSeparators(target), settings,
             QDir::toNativeSeparators(QDir(target).filePath(kStammdaten)));
}

} // namespace norvex
