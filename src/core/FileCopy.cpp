/*
 * Copies a file to a new name without overwriting anything. The source bytes go to a randomly
 * named hidden file in the target's directory, which is then renamed into place, and the hidden
 * file is removed whenever writing throws norvex::Error or the rename fails.
 */
#include "core/FileCopy.h"

#include "core/AtomicFile.h"
#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace norvex {

bool copyFileNew(const QString& source, const QString& target)
{
    const QFileInfo to(target);
    if (to.exists() || !QFileInfo(source).isFile())
        return false;
    // The random eight-hex-digit suffix keeps concurrent copies to one target from sharing a
    // temporary name.
    const QString temp = to.dir().filePath(QStringLiteral(".%1.%2.new")
                                               .arg(to.fileName())
                                               .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    try {
        writeFileAtomically(temp, readFile(source));
    } catch (const Error&) {
        QFile::remove(temp);
        return false;
    }
    // The rename refuses an existing target, also one that appeared since
    // the check above.
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

} // namespace norvex
