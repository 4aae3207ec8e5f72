/*
 * Runs the download of one archive as a timer-driven sequence of steps on this object's thread.
 * Each timer tick runs the step in m_schritt and passes its network part to runAsync. The
 * continuation that the worker returns is queued back to this thread, where it moves on with
 * step() or stops with fail(). The view reads the getters after each Geaendert. Each download ends
 * through finish(): OK once a verified archive is written, or Cancel from Abbruch. StartDownload
 * must come before Start, because Start uses the client that StartDownload creates.
 */
#include "main/update/UpdateDownload.h"

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "transfer/FtpClient.h"
#include "transfer/Signatur.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <optional>

namespace norvex {

namespace {

// A signature file is 64 bytes; anything much larger is not one.
constexpr qint64 kSignaturLimit = 4096;

} // namespace

TUpdateDownload::TUpdateDownload(QObject* parent)
    : QObject(parent)
{
    // The timer is single-shot, so a tick never repeats by itself. Only step() arms the next tick,
    // and a step whose work runs on the worker leaves the timer idle until its continuation calls
    // step().
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TUpdateDownload::tick);
}

TUpdateDownload::~TUpdateDownload()
{
    // The transfer is aborted first so the join below does not wait for a whole download. The
    // worker's lambda uses this object, so it has to end before the object does.
    if (m_ftp)
        m_ftp->Abort();
    joinWorker();
}

QString TUpdateDownload::FortschrittText(qint64 received, qint64 total)
{
    // Integer division truncates: 1535 bytes of 2097152 reads "1kB von 2048kB".
    return QStringLiteral("%1kB von %2kB").arg(received / 1024).arg(total / 1024);
}

void TUpdateDownload::StartDownload(const QString& host, int port, const QString& localFile,
                                    const QString& remoteFile)
{
    // A download still running from an earlier call is aborted and its worker joined before the
    // client it uses is replaced.
    if (m_ftp)
        m_ftp->Abort();
    joinWorker();
    m_ftp = std::make_unique<TFtpClient>();
    m_ftp->Configure(host, port, QStringLiteral("anonymous"), QStringLiteral("norvex@"));
    m_host = host;
    m_port = port;
    m_local = localFile;
    m_remote = remoteFile;
    // Every shown value goes back to its starting state, so a reused object begins clean.
    // Geaendert lets an open view show "Verbinden..." at once.
    m_status = QStringLiteral("Verbinden...");
    m_schritt = 0;
    m_fertig = false;
    m_ergebnisText.clear();
    m_knopf = QStringLiteral("Abbruch");
    m_animation = false;
    m_position = 0;
    m_maximum = 100;
    m_result = Ergebnis::Laeuft;
    Q_EMIT Geaendert();
}

void TUpdateDownload::Start()
{
    // This uses the client that StartDownload created, so that call has to come first.
    m_ftp->SetTimeoutMs(m_timeoutMs);
    m_timer.start(m_takt);
}

void TUpdateDownload::Abbruch()
{
    // After a failure m_result is still Laeuft, so the " Schliessen " button also ends here, with
    // Cancel.
    if (m_result != Ergebnis::Laeuft)
        return;
    m_timer.stop();
    if (m_ftp)
        m_ftp->Abort();
    // The join waits for the aborted work. finish() then sets m_result, which makes any
    // continuation the work queued do nothing.
    joinWorker();
    if (m_ftp)
        m_ftp->Disconnect();
    finish(Ergebnis::Cancel);
}

void TUpdateDownload::finish(Ergebnis result)
{
    // m_result is set before the signals, so slots that read Result() already see the end.
    m_result = result;
    m_animation = false;
    Q_EMIT Geaendert();
    Q_EMIT Beendet(result == Ergebnis::OK);
}

void TUpdateDownload::joinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

// The work runs on the worker; what it returns runs afterwards on this
// object's thread, unless the download ended meanwhile.
void TUpdateDownload::runAsync(std::function<std::function<void()>()> work)
{
    // Assigning a new thread to a joinable std::thread would terminate the program, so any earlier
    // worker is joined first.
    joinWorker();
    m_worker = std::thread([this, work = std::move(work)] {
        std::function<void()> then = work();
        QMetaObject::invokeMethod(
            this,
            [this, then = std::move(then)] {
                // The worker posted this as its last act, so joining here waits at most for its
                // return and leaves m_worker free for the next step.
                joinWorker();
                if (m_result == Ergebnis::Laeuft)
                    then();
            },
            Qt::QueuedConnection);
    });
}

void TUpdateDownload::step(int next)
{
    // The new step is shown now and runs on the next tick, one m_takt later.
    m_schritt = next;
    Q_EMIT Geaendert();
    m_timer.start(m_takt);
}

void TUpdateDownload::fail(const QString& text)
{
    // The text is not shown here; step 5 on the next tick puts it into the label.
    m_ergebnisText = text;
    step(5);
}

void TUpdateDownload::tick()
{
    // A tick that comes after the end, for example after Abbruch, does nothing.
    m_timer.stop();
    if (m_result != Ergebnis::Laeuft)
        return;
    TFtpClient* ftp = m_ftp.get();
    switch (m_schritt) {
    case 0:
        m_status = QStringLiteral("Login...");
        Q_EMIT Geaendert();
        // libcurl connects and logs in in one go; step 1 has nothing left.
        runAsync([this, ftp]() -> std::function<void()> {
            QString error;
            if (!ftp->Connect(error))
                return [this] { fail(QStringLiteral("Keine Verbindung")); };
            return [this] { step(1); };
        });
        break;
    case 1:
        step(2);
        break;
    case 2: {
        // The bar starts empty while the size is asked.
        m_position = 0;
        Q_EMIT Geaendert();
        const QString remote = m_remote;
        runAsync([this, ftp, remote]() -> std::function<void()> {
            std::optional<qint64> size;
            QString error;
            if (!ftp->Size(remote, size, error))
                return [this, error] { fail(QStringLiteral("Kein Update verfügbar. ") + error); };
            return [this, size] {
                const QFileInfo local(m_local);
                // No size from the server means there is nothing to fetch.
                if (!size)
                    return fail(QStringLiteral("Kein Update verfügbar."));
                // A local file of exactly the remote size counts as the same archive, for example
                // 2097152 bytes on both sides.
                if (local.isFile() && local.size() == *size)
                    return fail(QStringLiteral("Kein neueres Update verfügbar."));
                // The bar counts bytes: a size of 2097152 shows "0kB von 2048kB".
                m_maximum = *size;
                m_status = FortschrittText(0, m_maximum);
                step(3);
            };
        });
        break;
    }
    case 3:
        m_animation = true;
        step(4);
        break;
    case 4: {
        const QString remote = m_remote;
        const QString key = m_publicKey;
        // These values are copied into the lambda, so the worker reads none of the members the GUI
        // thread may change.
        const qint64 expected = m_maximum;
        runAsync([this, ftp, remote, key, expected]() -> std::function<void()> {
            QElapsedTimer shown;
            shown.start();
            auto progress = [this, &shown](qint64 received, qint64) {
                // Progress is posted at most once every 100 ms, so a fast transfer does not flood
                // the event queue.
                if (shown.elapsed() < 100)
                    return;
                shown.restart();
                QMetaObject::invokeMethod(
                    this,
                    [this, received] {
                        // A post that arrives after the end, or after the step has moved on, is
                        // dropped.
                        if (m_result != Ergebnis::Laeuft || m_schritt != 4)
                            return;
                        m_position = received;
                        m_status = FortschrittText(received, m_maximum);
                        Q_EMIT Geaendert();
                    },
                    Qt::QueuedConnection);
            };
            const QString transfer = QStringLiteral("Fehler bei der Dateiübertragung ");
            QByteArray archive;
            QString error;
            if (!ftp->Download(remote, archive, expected, progress, error))
                return [this, transfer, error] { fail(transfer + error); };
            // The byte count must match the size from step 2. A short or long transfer is refused
            // before the signature is fetched.
            if (archive.size() != expected) {
                const QString why = QStringLiteral("unvollständig: %1 von %2 Bytes").arg(archive.size()).arg(expected);
                return [this, transfer, why] { fail(transfer + why); };
            }
            QByteArray signature;
            // The signature call passes kSignaturLimit where the archive call passed its expected
            // size.
            if (!ftp->Download(remote + QStringLiteral(".sig"), signature, kSignaturLimit, {}, error)) {
                return [this, error] {
                    fail(QStringLiteral("Update abgelehnt: keine Signatur auf dem Server (%1)").arg(error));
                };
            }
            QString reason;
            // Nothing is written until this check passes; every failure above returns before the
            // local file is touched.
            if (!PruefeSignatur(archive, signature, key, reason))
                return [this, reason] { fail(QStringLiteral("Update abgelehnt: ") + reason); };
            return [this, archive] {
                try {
                    writeFileAtomically(m_local, archive);
                } catch (const Error& e) {
                    // A failed write ends in step 5, just like a failed transfer.
                    return fail(QStringLiteral("Fehler bei der Dateiübertragung ") + e.message());
                }
                m_position = m_maximum;
                m_status = FortschrittText(m_maximum, m_maximum);
                m_fertig = true;
                m_ftp->Disconnect();
                // The disconnection with the flag set ends the dialog with OK.
                finish(Ergebnis::OK);
            };
        });
        break;
    }
    default:
        // Step 5, reached through fail(), arms no timer. The download waits here until Abbruch,
        // which the " Schliessen " button sends.
        m_animation = false;
        m_status = m_ergebnisText;
        m_knopf = QStringLiteral(" Schliessen ");
        Q_EMIT Geaendert();
        break;
    }
}

} // namespace norvex
