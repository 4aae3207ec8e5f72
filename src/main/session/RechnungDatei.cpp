/*
 * Loads an invoice file into a new dataset once it is known to exist, and rewrites an invoice file
 * in place as one line with its decimal separator swapped between digits.
 */
#include "main/session/RechnungDatei.h"

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Table.h"
#include "core/Text.h"
#include "sgb/InvoiceDocument.h"

#include <QFile>
#include <QFileInfo>

namespace norvex {

std::unique_ptr<Table> LoadRechnung(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        throw Error(text::format(QStringLiteral("Datei %s nicht gefunden."), {fileName}));
    return invoice::load(fileName);
}

void ConvertXmlFile(const QString& fileName, bool toComma)
{
    // The content is first copied to a side file and read back from there; the side file is
    // removed only after the rewrite has succeeded.
    const QString copy = fileName + QStringLiteral("$$$");
    writeFileAtomically(copy, readFile(fileName));
    QString text = QString::fromUtf8(readFile(copy));
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    const QChar from = toComma ? QLatin1Char('.') : QLatin1Char(',');
    const QChar to = toComma ? QLatin1Char(',') : QLatin1Char('.');
    auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    // Positions 20 .. length - 2 counted from 1; the head of the file (the
    // XML declaration) and the last two characters are never changed.
    for (qsizetype p = 20; p <= text.size() - 2; ++p) {
        const qsizetype i = p - 1;
        // For example, toComma turns "12.50" into "12,50", but a "." next to a letter stays.
        if (text[i] == from && digit(text[i - 1]) && digit(text[i + 1]))
            text[i] = to;
    }
    writeFileAtomically(fileName, (text + QStringLiteral("\r\n")).toUtf8());
    QFile::remove(copy);
}

} // namespace norvex
