/*
 * Runs FTP operations through one libcurl easy handle, kept in the Curl record and created on
 * demand by handle(). Each operation first sets its own options on that handle (NOBODY, QUOTE, the
 * download sink), then perform sets the common ones and runs the transfer. The header, write and
 * progress callbacks collect the server's reply lines, fill the sink up to a limit and watch the
 * shared abort flag. A failed operation throws the handle away, so the next operation opens a new
 * connection and logs in again.
 */
#include "transfer/FtpClient.h"

#include "transfer/CurlInit.h"

#include <QList>
#include <QUrl>

#include <curl/curl.h>

namespace norvex {

struct TFtpClient::Curl {
    CURL* handle = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    QList<QByteArray> replies; // the server's reply lines of the last operation
    // Set only during Download; while it is null every body byte ends the transfer.
    QByteArray* sink = nullptr;
    qint64 limit = 0;
    bool tooLarge = false;
    const Progress* progress = nullptr;
    const std::atomic<bool>* abort = nullptr;

    ~Curl()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }

    static size_t header(char* data, size_t size, size_t count, void* self)
    {
        // Every reply line of the control connection is kept, trimmed; Size searches them for its
        // "213" answer.
        static_cast<Curl*>(self)->replies << QByteArray(data, qsizetype(size * count)).trimmed();
        return size * count;
    }
    static size_t write(char* data, size_t size, size_t count, void* self)
    {
        auto* c = static_cast<Curl*>(self);
        const qint64 n = qint64(size * count);
        // With limit 1000, 900 bytes held and a chunk of 200 arrive: 1100 > 1000, so tooLarge is
        // set and returning 0 makes libcurl fail the transfer.
        if (!c->sink || c->sink->size() + n > c->limit) {
            c->tooLarge = c->sink != nullptr;
            return 0; // ends the transfer with a write error
        }
        c->sink->append(data, n);
        return size * count;
    }
    static int xferinfo(void* self, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
    {
        auto* c = static_cast<Curl*>(self);
        // Returning nonzero makes libcurl end the operation with CURLE_ABORTED_BY_CALLBACK.
        if (*c->abort)
            return 1;
        // Progress is reported only for downloads (a sink is set) and only when the caller gave a
        // non-empty function.
        if (c->progress && *c->progress && c->sink)
            (*c->progress)(qint64(now), qint64(total));
        return 0;
    }
};

TFtpClient::TFtpClient()
{
    initCurl();
}

TFtpClient::~TFtpClient() = default;

void TFtpClient::Configure(const QString& host, int port, const QString& user, const QString& password)
{
    // Dropping the handle makes the next operation connect and log in with the new values.
    m_curl.reset();
    m_host = host.trimmed();
    m_port = port;
    m_user = user;
    m_password = password;
}

QByteArray TFtpClient::url(const QString& remote) const
{
    // A literal IPv6 address stands in brackets; each part of the path is
    // encoded, so a name cannot add commands or leave the path.
    const QByteArray host = m_host.contains(QLatin1Char(':')) ? '[' + m_host.toUtf8() + ']' : m_host.toUtf8();
    QByteArray path;
    for (const QString& part : remote.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        path += '/' + QUrl::toPercentEncoding(part);
    return "ftp://" + host + ':' + QByteArray::number(m_port) + (path.isEmpty() ? QByteArray("/") : path);
}

bool TFtpClient::perform(const QString& remote, QString& error)
{
    CURL* c = handle().handle;
    if (!c) {
        error = QStringLiteral("libcurl nicht verfügbar");
        return false;
    }
    const QByteArray address = url(remote);
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    // The error buffer lives in the Curl record, which outlives the transfer.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_curl->error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(m_timeoutMs));
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, long(m_timeoutMs));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // A transfer slower than 1 byte per second for the time-out ends; 15000 ms gives 15 s, and
    // anything under 2000 ms gives 1 s.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(qMax(1, m_timeoutMs / 1000)));
    // libcurl copies string options, so the temporary UTF-8 buffers may end after each call.
    curl_easy_setopt(c, CURLOPT_USERNAME, m_user.toUtf8().constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, m_password.toUtf8().constData());
    curl_easy_setopt(c, CURLOPT_FTPPORT, "-"); // active: the server connects back
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Curl::header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, m_curl.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Curl::write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, m_curl.get());
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Curl::xferinfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, m_curl.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    m_curl->replies.clear();
    m_curl->error[0] = 0;
    // An abort already raised skips the network entirely but still counts as a failure.
    const CURLcode rc = m_abort ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(c);
    if (rc == CURLE_OK)
        return true;
    // The reasons are checked in this order: abort, too large, libcurl's detailed message, then
    // the generic text of the code.
    if (rc == CURLE_ABORTED_BY_CALLBACK || m_abort) {
        error = QStringLiteral("Abbruch");
    } else if (m_curl->tooLarge) {
        error = QStringLiteral("Datei größer als erwartet");
    } else {
        const QString detail = QString::fromUtf8(m_curl->error).trimmed();
        error = detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(rc)) : detail;
    }
    // A failed operation may leave the control connection in any state.
    m_curl.reset();
    return false;
}

TFtpClient::Curl& TFtpClient::handle()
{
    if (!m_curl) {
        m_curl = std::make_unique<Curl>();
        m_curl->handle = curl_easy_init();
        m_curl->abort = &m_abort;
    }
    return *m_curl;
}

bool TFtpClient::Connect(QString& error)
{
    error.clear();
    m_curl.reset();
    // Only logs in and reaches the root directory; no file is transferred.
    curl_easy_setopt(handle().handle, CURLOPT_NOBODY, 1L);
    return perform(QString(), error);
}

bool TFtpClient::Size(const QString& remote, std::optional<qint64>& size, QString& error)
{
    error.clear();
    size.reset();
    // Binary type first: many servers give no size in ASCII mode. Only the
    // server's answer to "SIZE" counts; the leading "*" lets the operation
    // go on when the answer is an error.
    QByteArray command = "*SIZE " + remote.toUtf8();
    // Removing line breaks keeps a remote name from adding a second command to the control
    // connection.
    command.replace('\r', "").replace('\n', "");
    curl_slist* quote = curl_slist_append(nullptr, "TYPE I");
    quote = curl_slist_append(quote, command.constData());
    curl_easy_setopt(handle().handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle().handle, CURLOPT_QUOTE, quote);
    const bool ok = perform(QString(), error);
    // libcurl keeps only a pointer to the list, so it is removed from the handle before the list
    // is freed; after a failure the handle is already gone.
    if (m_curl)
        curl_easy_setopt(m_curl->handle, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    if (!ok)
        return false;
    // When several lines start with "213 ", the last one that holds a non-negative number wins.
    for (const QByteArray& line : m_curl->replies) {
        if (!line.startsWith("213 "))
            continue;
        bool number = false;
        const qint64 n = line.mid(4).trimmed().toLongLong(&number);
        if (number && n >= 0)
            size = n;
    }
    return true;
}

bool TFtpClient::Download(const QString& remote, QByteArray& data, qint64 limit, const Progress& progress,
                          QString& error)
{
    error.clear();
    data.clear();
    Curl* c = &handle();
    // Options stay on the handle between operations, so the NOBODY of Connect or Size must be
    // undone.
    curl_easy_setopt(c->handle, CURLOPT_NOBODY, 0L);
    c->sink = &data;
    c->limit = limit;
    c->tooLarge = false;
    c->progress = &progress;
    const bool ok = perform(remote, error);
    if (m_curl) {
        // The caller's buffer and progress function must not be reached by a later operation on
        // the kept handle.
        m_curl->sink = nullptr;
        m_curl->progress = nullptr;
    }
    return ok;
}

void TFtpClient::Disconnect()
{
    m_curl.reset(); // freeing the handle sends "QUIT" and closes
}

} // namespace norvex
