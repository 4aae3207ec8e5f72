#pragma once

#include <QString>

#include <functional>

namespace norvex {

// The counters of a zip operation (files done, bytes done, files in total,
// bytes in total) and the texts the main window's load panel shows for its
// progress events (platform/Zip.h): the backup's or the extraction's.
class TZipFortschritt {
public:
    enum class Art { Sicherung, Entpacken };
    // The main window's LoadProgress(position, total, log, text).
    using Anzeige = std::function<void(qint64 position, qint64 total, bool log, const QString& text)>;
    using LogZeile = std::function<void(const QString& text)>;

    TZipFortschritt(Art art, Anzeige anzeige, LogZeile log);

    void Reset();
    // One progress event: counters, and the text of the load panel.
    void operator()(int kind, qint64 number);

    qint64 FilesDone() const { return m_filesDone; }
    qint64 BytesDone() const { return m_bytesDone; }
    qint64 FilesTotal() const { return m_filesTotal; }
    qint64 BytesTotal() const { return m_bytesTotal; }

private:
    Art m_art;
    Anzeige m_anzeige;
    LogZeile m_log;
    qint64 m_filesDone = 0;
    qint64 m_bytesDone = 0;
    qint64 m_filesTotal = 0;
    qint64 m_bytesTotal = 0;
};

} // namespace norvex
