#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>

namespace norvex {

class TFtpClient;

// What the update dialog shows and does, without the window: the download of
// one archive in steps, one step per tick of a timer (one second).
//
//   0  "Login..."; connect and log in. Failure: "Keine Verbindung".
//   1  (logged in with step 0) on to step 2.
//   2  the size of the remote file ("SIZE"). No size: "Kein Update
//      verfügbar."; the size of the local file: "Kein neueres Update
//      verfügbar."; a failure: "Kein Update verfügbar. " + reason.
//      Otherwise the bar's maximum is the size.
//   3  the animation starts.
//   4  the archive and its signature (remote name + ".sig") are received;
//      the archive is written to the local file only when the signature
//      verifies against the public key. A failure: "Fehler bei der
//      Dateiübertragung " + reason; a missing or wrong signature: "Update
//      abgelehnt: " + reason. When both are in, the connection is closed and
//      the download ends with OK.
//   5  the animation stops, the label shows the result text, the button
//      reads " Schliessen ".
//
// Each tick runs the current step with the timer stopped; the network work
// of a step runs on a worker thread and restarts the timer when it is done.
// Abbruch() ends at any moment with Cancel: the timer stops, a running
// transfer ends, the connection closes. Nothing is written on any way but OK.
class TUpdateDownload : public QObject {
    Q_OBJECT

public:
    enum class Ergebnis { Laeuft, OK, Cancel };

    explicit TUpdateDownload(QObject* parent = nullptr);
    ~TUpdateDownload() override;

    // Configures the download (user "anonymous", active transfers): the
    // label "Verbinden...", step 0, completion flag off.
    void StartDownload(const QString& host, int port, const QString& localFile, const QString& remoteFile);
    // The public key the archive's signature must verify against (see
    // PruefeSignatur).
    void SetPublicKey(const QString& key) { m_publicKey = key; }
    // Time between ticks; 1000 ms unless set (tests go faster).
    void SetTaktMs(int ms) { m_takt = ms; }
    void SetTimeoutMs(int ms) { m_timeoutMs = ms; }

    // The dialog is shown: the timer starts.
    void Start();
    // "Abbruch" (or " Schliessen " after step 5): ends with Cancel.
    void Abbruch();

    int Schritt() const { return m_schritt; }
    const QString& Status() const { return m_status; }
    const QString& ErgebnisText() const { return m_ergebnisText; }
    const QString& Knopf() const { return m_knopf; }
    bool Animation() const { return m_animation; }
    qint64 Position() const { return m_position; }
    qint64 Maximum() const { return m_maximum; }
    bool Fertig() const { return m_fertig; }
    Ergebnis Result() const { return m_result; }
    const QString& LocalFile() const { return m_local; }
    const QString& RemoteFile() const { return m_remote; }

    // "12kB von 2048kB": received and total size in whole kilobytes.
    static QString FortschrittText(qint64 received, qint64 total);

Q_SIGNALS:
    // Label, bar, animation or button changed.
    void Geaendert();
    // The download ended: OK (complete and verified) or Cancel.
    void Beendet(bool ok);

private:
    void tick();
    void step(int next);
    void fail(const QString& text);
    void runAsync(std::function<std::function<void()>()> work);
    void joinWorker();
    void finish(Ergebnis result);

    std::unique_ptr<TFtpClient> m_ftp;
    std::thread m_worker;
    QTimer m_timer;
    QString m_host;
    int m_port = 21;
    QString m_local;
    QString m_remote;
    QString m_publicKey;
    int m_takt = 1000;
    int m_timeoutMs = 15000;

    int m_schritt = 0;
    QString m_status;
    QString m_ergebnisText;
    QString m_knopf;
    bool m_animation = false;
    qint64 m_position = 0;
    qint64 m_maximum = 100;
    bool m_fertig = false;
    Ergebnis m_result = Ergebnis::Laeuft;
};

} // namespace norvex
