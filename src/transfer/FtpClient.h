#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace norvex {

// An FTP client on libcurl for the update download: login, active transfers
// (the server connects back, "EPRT"/"PORT"), the size of a remote file by
// "SIZE", and a download into memory with progress. One operation runs at a
// time; the operations may be called from a worker thread, one after the
// other, while Abort() may come from any thread at any moment: the running
// operation then ends soon with the reason "Abbruch". The connection and
// login of Connect are kept for the operations that follow.
//
// Remote names are paths relative to the login directory
// ("ftp-pub/updateData.zip").
class TFtpClient {
public:
    // Told the bytes received so far and the size the transfer announced
    // (0 while unknown); called on the thread that runs Download.
    using Progress = std::function<void(qint64 received, qint64 total)>;

    TFtpClient();
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    void Configure(const QString& host, int port, const QString& user, const QString& password);
    // Time allowed to reach the server, and for the server to reach back for
    // a transfer; a transfer that receives nothing for this long ends too.
    void SetTimeoutMs(int ms) { m_timeoutMs = ms; }

    // Connects and logs in. False, with the library's reason, when the
    // server cannot be reached or refuses the login.
    bool Connect(QString& error);
    // Asks the server for the size of the remote file ("SIZE"). `size` is
    // set only when the reply is 213 with a number; any other reply leaves it
    // empty and still returns true. False, with the reason, when the command
    // could not be sent (connection lost, abort).
    bool Size(const QString& remote, std::optional<qint64>& size, QString& error);
    // Downloads the remote file into `data`. False, with the reason, on any
    // failure: connection, a missing file, more than `limit` bytes, a
    // transfer that ended before the announced size, an abort. `data` then
    // holds whatever arrived.
    bool Download(const QString& remote, QByteArray& data, qint64 limit, const Progress& progress,
                  QString& error);
    // Ends the session ("QUIT") and closes the connection.
    void Disconnect();

    void Abort() { m_abort = true; }
    bool Aborted() const { return m_abort; }

private:
    struct Curl;
    Curl& handle();
    bool perform(const QString& remote, QString& error);
    QByteArray url(const QString& remote) const;

    std::unique_ptr<Curl> m_curl;
    QString m_host;
    int m_port = 21;
    QString m_user;
    QString m_password;
    int m_timeoutMs = 15000;
    std::atomic<bool> m_abort{false};
};

} // namespace norvex
