#pragma once

// pyftpdlib on a free loopback port, serving a directory to "anonymous";
// started by the test, stopped with the object.

#include <QProcess>
#include <QStringList>

#ifndef NORVEX_FTP_SERVER
#error "NORVEX_FTP_SERVER: the path of tests/support/ftp_server.py"
#endif

namespace norvex::testing {

class FtpServer {
public:
    FtpServer() = default;
    ~FtpServer() { stop(); }
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // Serves `root`; `rate` bytes per second at most (0: unthrottled);
    // `truncate` ends every transfer after that many bytes (0: never).
    bool start(const QString& root, int rate = 0, int truncate = 0)
    {
        QStringList args{QStringLiteral(NORVEX_FTP_SERVER), root};
        if (rate > 0)
            args << QStringLiteral("--rate") << QString::number(rate);
        if (truncate > 0)
            args << QStringLiteral("--truncate") << QString::number(truncate);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), args);
        if (!m_process.waitForStarted(10000))
            return false;
        for (int i = 0; i < 100 && !m_process.canReadLine(); ++i)
            m_process.waitForReadyRead(200);
        m_port = m_process.readLine().trimmed().toInt();
        return m_port > 0;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace norvex::testing
