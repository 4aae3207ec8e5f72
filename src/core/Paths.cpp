/*
 * Decides whether a name from data, or one the user typed, may serve as a file name, and joins an
 * accepted name onto a directory, throwing Error otherwise.
 */
#include "core/Paths.h"

#include "core/Error.h"

#include <QDir>
#include <QRegularExpression>

namespace norvex::paths {

bool isSafeFileName(const QString& name)
{
    // Any "..", even inside "a..b", is refused, so no component can step out of the directory.
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    }
    return true;
}

bool isPortableFileName(const QString& name)
{
    if (!isSafeFileName(name) || name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.')))
        return false;
    for (QChar c : name) {
        if (QStringLiteral("<>\"|?*").contains(c))
            return false;
    }
    // Matches the whole name without regard to case, so "nul.txt" and "Com1" are refused but
    // "console" is not.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return !device.match(name).hasMatch();
}

QString join(const QString& directory, const QString& name, const QString& context)
{
    if (!isSafeFileName(name))
        throw Error(QStringLiteral("%1: ungültiger Dateiname '%2'").arg(context, name));
    return QDir::cleanPath(QDir(directory).filePath(name));
}

} // namespace norvex::paths
