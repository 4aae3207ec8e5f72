/*
 * Counts the progress events of one zip backup or extraction and turns each into a position, a
 * total and a text for the load panel, plus a start line for the log. Reset clears the counters
 * between runs, and the event kinds come from platform/Zip.h.
 */
#include "main/session/ZipFortschritt.h"

#include "platform/Zip.h"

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
    // The end of a batch reports 100 of 100 as a log entry and skips the counter text below.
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
    // Unknown kinds change no counter and report nothing.
    default:
        return;
    }
    if (!m_anzeige)
        return;
    auto n = [](qint64 v) { return QStringLiteral("%1").arg(v, 4, 10, QLatin1Char('0')); };
    // Bytes become kilobytes rounded to the nearest whole number, then padded to four digits: 1536
    // bytes gives 1.5, rounds to 2 and shows as 0002. The extraction text shows raw bytes instead.
    auto kb = [&n](qint64 v) { return n(qint64(std::llround(double(v) / 1024.0))); };
    const QString text = backup
        ? QStringLiteral("Datensicherung Dateien: %1 / %2 Datenmenge: %3 / %4 kB")
              .arg(n(m_filesDone), n(m_filesTotal), kb(m_bytesDone), kb(m_bytesTotal))
        : QStringLiteral("Entpacke Dateien : %1 / %2 Daten : %3 / %4 ")
              .arg(n(m_filesDone), n(m_filesTotal), n(m_bytesDone), n(m_bytesTotal));
    m_anzeige(m_filesDone, m_filesTotal, false, text);
}

} // namespace norvex
