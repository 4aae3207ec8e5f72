#include "core/Paths.h"

#include "core/Error.h"

#include <QDir>

namespace norvex::paths {

bool isSafeFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    }
    return true;
}

QString join(const QString& directory, const QString& name, const QString& context)
{
    if (!isSafeFileName(name))
        throw Error(QStringLiteral("%1: ungültiger Dateiname '%2'").arg(context, name));
    return QDir::cleanPath(QDir(directory).filePath(name));
}

} // namespace norvex::paths
