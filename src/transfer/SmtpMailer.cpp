/*
 * Sends e-mail over SMTP with libcurl and keeps one connection open between messages. Connect
 * builds the URL, sets the TLS mode, CA file and login, and runs a NOOP so the session is
 * established; the handle stays in the private Curl struct, which Send reuses and Disconnect
 * frees. For each message, Send builds the envelope, the headers and a MIME body with attachments,
 * then resets the per-mail options. FSent counts mails that were sent, and each step is reported
 * through the progress callback. A function-local static holds one shared TSmtpEmail, created on
 * first request and released by ReleaseMailer.
 */
#include "transfer/SmtpMailer.h"

#include "transfer/CurlInit.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <curl/curl.h>

namespace norvex {

namespace {

// Discards the server's responses; returning the full size tells curl the data was consumed,
// because any other value aborts the transfer.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// A header value in UTF-8, encoded for the header when it is not plain ASCII.
QByteArray headerText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // A single byte of 0x80 or above, a CR or an LF sends the whole text into an RFC 2047
        // base64 encoded word, so a subject cannot break its header line; plain ASCII is returned
        // unchanged.
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r' || c == '\n')
            return "=?UTF-8?B?" + utf8.toBase64() + "?=";
    }
    return utf8;
}

// An address as a header or envelope holds it: line breaks removed, so a
// setting or an order row cannot add headers or commands.
QByteArray address(const QString& text)
{
    QString a = text.trimmed();
    a.remove(QLatin1Char('\r'));
    a.remove(QLatin1Char('\n'));
    return a.toUtf8();
}

// "<unique@domain>": the domain of the sender address, reduced to the
// characters a domain has; "localhost" when there is none.
QByteArray messageId(const QString& sender)
{
    const QString address = sender.trimmed();
    QByteArray domain;
    // Without an '@', lastIndexOf gives -1 and mid(0) scans the whole text; the check below then
    // discards that result. A trailing '>' or blank is dropped, and so is any letter outside
    // ASCII.
    for (const QChar c : address.mid(address.lastIndexOf(QLatin1Char('@')) + 1)) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-'))
            domain += char(c.unicode());
    }
    if (!address.contains(QLatin1Char('@')) || domain.isEmpty())
        domain = "localhost";
    return '<' + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' + domain + '>';
}

// RFC 5322 date, in English whatever the locale.
QByteArray rfc5322Date(const QDateTime& when)
{
    const QDateTime t = when.isValid() ? when : QDateTime::currentDateTime();
    // The offset is taken in minutes, and the sign is written separately from the hours and
    // minutes. For example, -5400 seconds gives -90 minutes and the zone "-0130".
    const int offset = t.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
    return (QLocale::c().toString(t, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) + zone).toLatin1();
}

} // namespace

QStringList MailTlsTexte()
{
    return {QStringLiteral("erzwingen"), QStringLiteral("wenn angeboten"), QStringLiteral("aus")};
}

TMailTls MailTlsAusText(const QString& text)
{
    // The comparison ignores case and surrounding blanks, so " Aus " selects Aus.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("wenn angeboten"))
        return TMailTls::WennAngeboten;
    if (t == QLatin1String("aus"))
        return TMailTls::Aus;
    return TMailTls::Erzwingen;
}

struct TBrevikMailer::Curl {
    CURL* handle = nullptr;
    // curl fills this buffer through CURLOPT_ERRORBUFFER, so it must live as long as the handle;
    // that is why it sits beside the handle in this struct.
    char error[CURL_ERROR_SIZE] = {};

    ~Curl()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }
    // The reason of the last failure: the library's detail, else its text.
    QString reason(CURLcode code) const
    {
        const QString detail = QString::fromUtf8(error).trimmed();
        return detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail;
    }
};

TBrevikMailer::TBrevikMailer()
{
    initCurl();
}

TBrevikMailer::~TBrevikMailer() = default;

void TBrevikMailer::Configure(const QString& host, int port, int timeoutMs, const QString& user,
                              const QString& password)
{
    m_host = host.trimmed();
    m_port = port;
    m_timeoutMs = timeoutMs;
    m_user = user;
    // The password is dropped when there is no user name, because Connect sets credentials only
    // when the user is not empty.
    m_password = user.isEmpty() ? QString() : password;
}

void TBrevikMailer::Progress(const QString& text)
{
    if (m_progress)
        m_progress(FSent, FTotal, m_connected, text);
}

void TBrevikMailer::Connect(QString& error)
{
    error.clear();
    Progress(QStringLiteral("Email: Verbinde zum Server ..."));
    // Built first so that every failure message starts with host and port.
    const QString refused = QStringLiteral("Email: Keine Verbindung zum MailServer Host=%1:%2").arg(m_host).arg(m_port);
    // Any previous connection struct is replaced here, and its destructor cleans up the old handle
    // before the new one is made.
    m_curl = std::make_unique<Curl>();
    m_curl->handle = curl_easy_init();
    if (!m_curl->handle) {
        m_connected = false;
        error = refused;
        Progress(error);
        return;
    }
    CURL* c = m_curl->handle;
    // A literal IPv6 address stands in brackets.
    const QByteArray host = m_host.contains(QLatin1Char(':')) ? '[' + m_host.toUtf8() + ']' : m_host.toUtf8();
    const bool implicitTls = m_tls != TMailTls::Aus && m_port == m_implicitTlsPort;
    const QByteArray url = (implicitTls ? "smtps://" : "smtp://") + host + ':' + QByteArray::number(m_port);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_curl->error);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(m_timeoutMs));
    // With NOSIGNAL, curl does not use signals to enforce its time-outs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // "erzwingen": without TLS the session ends after EHLO, before any
    // login or mail. Whenever TLS is used, the server's certificate must
    // verify (against EMAIL_CAFILE when set).
    const long useSsl = m_tls == TMailTls::Erzwingen    ? long(CURLUSESSL_ALL)
                        : m_tls == TMailTls::WennAngeboten ? long(CURLUSESSL_TRY)
                                                           : long(CURLUSESSL_NONE);
    // CURLUSESSL_TRY goes on in clear when STARTTLS is not offered, while CURLUSESSL_ALL makes
    // that case fail with CURLE_USE_SSL_FAILED, which is explained below.
    curl_easy_setopt(c, CURLOPT_USE_SSL, useSsl);
    if (!m_caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, QFile::encodeName(m_caFile).constData());
    if (!m_user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, m_user.toUtf8().constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, m_password.toUtf8().constData());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    // Greeting, EHLO, STARTTLS and login, then a NOOP; the connection stays
    // open in the handle for the mails that follow.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP");
    // Cleared before each perform, so reason() reports a detail from this call and not from an
    // earlier one.
    m_curl->error[0] = 0;
    const CURLcode rc = curl_easy_perform(c);
    // The custom request is reset so that later performs on the same handle send mail instead of
    // NOOP.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    m_connected = rc == CURLE_OK;
    if (m_connected) {
        Progress(QStringLiteral("Email: Verbindung zum Server."));
        return;
    }
    QString reason = m_curl->reason(rc);
    // Two failures get a hint naming the setting that controls them, placed before curl's own
    // detail.
    if (rc == CURLE_USE_SSL_FAILED)
        reason = QStringLiteral("Der Server bietet keine verschlüsselte Verbindung (STARTTLS) an; ohne TLS wird "
                                "nichts gesendet (Einstellung EMAIL_TLS). ")
            + reason;
    else if (rc == CURLE_PEER_FAILED_VERIFICATION)
        reason = QStringLiteral("Das Zertifikat des Servers ist nicht vertrauenswürdig (Einstellung EMAIL_CAFILE). ")
            + reason;
    error = refused + QLatin1Char(' ') + reason;
    // On failure the handle is freed at once, so Send reports no connection and a retry has to go
    // through Connect.
    m_curl.reset();
    Progress(error);
}

void TBrevikMailer::Disconnect(QString& error)
{
    error.clear();
    Progress(QStringLiteral("Email: Verbindung wird getrennt ..."));
    // Freeing the handle ends the session with QUIT and closes it.
    m_curl.reset();
    m_connected = false;
    Progress(QStringLiteral("Email: Verbindung getrennt."));
}

void TBrevikMailer::Send(const TMailMessage& message, QString& error)
{
    error.clear();
    // Both are checked: m_connected becomes true only after a successful Connect, and m_curl is
    // gone after Disconnect or a failed Connect.
    if (!m_connected || !m_curl) {
        error = QStringLiteral("Email: keine Verbindung zum Server.");
        return;
    }
    // Counted before sending so the progress report shows this mail as the current one; a failure
    // takes the count back.
    ++FSent;
    Progress(QStringLiteral("Email: wird gesendet... "));
    CURL* c = m_curl->handle;

    const QByteArray from = address(message.Absender);
    curl_slist* recipients = curl_slist_append(nullptr, ('<' + address(message.Empfaenger) + '>').constData());
    // The blind copy goes only into the RCPT list and never into a header, so the To recipient
    // does not see it.
    if (!message.Bcc.trimmed().isEmpty())
        recipients = curl_slist_append(recipients, ('<' + address(message.Bcc) + '>').constData());

    curl_slist* headers = nullptr;
    // For an SMTP upload with MIME data, curl places the list given as CURLOPT_HTTPHEADER in the
    // message's top header.
    headers = curl_slist_append(headers, ("Date: " + rfc5322Date(message.Datum)).constData());
    headers = curl_slist_append(headers, ("From: " + from).constData());
    headers = curl_slist_append(headers, ("Sender: " + from).constData());
    headers = curl_slist_append(headers, ("Reply-To: " + from).constData());
    headers = curl_slist_append(headers, ("To: " + address(message.Empfaenger)).constData());
    headers = curl_slist_append(headers, ("Subject: " + headerText(message.Betreff)).constData());
    headers = curl_slist_append(headers, ("Message-ID: " + messageId(message.Absender)).constData());

    curl_mime* mime = curl_mime_init(c);
    curl_mimepart* text = curl_mime_addpart(mime);
    // The trailing CRLF ends the text on a line break; quoted-printable keeps UTF-8 text within
    // mail line-length limits.
    const QByteArray body = message.Text.toUtf8() + "\r\n";
    curl_mime_data(text, body.constData(), size_t(body.size()));
    curl_mime_type(text, "text/plain; charset=UTF-8");
    curl_mime_encoder(text, "quoted-printable");
    for (const QString& path : message.Anhaenge) {
        // Paths that are not regular files are skipped without an error, so a missing attachment
        // does not stop the mail.
        if (!QFileInfo(path).isFile())
            continue;
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_filedata(part, QFile::encodeName(path).constData());
        curl_mime_filename(part, QFileInfo(path).fileName().toUtf8().constData());
        curl_mime_type(part, "application/octet-stream");
        curl_mime_encoder(part, "base64");
        curl_slist* disposition = curl_slist_append(
            nullptr, ("Content-Disposition: attachment; filename=\"" + QFileInfo(path).fileName().toUtf8() + '"')
                         .constData());
        // The final argument 1 hands the list to the part, so curl_mime_free releases it and no
        // separate free is needed.
        curl_mime_headers(part, disposition, 1);
    }

    curl_easy_setopt(c, CURLOPT_MAIL_FROM, ('<' + from + '>').constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    m_curl->error[0] = 0;
    const CURLcode rc = curl_easy_perform(c);
    // The options that point at the MIME tree and the lists are cleared before these are freed, so
    // the reused handle keeps no pointer to them for the next mail.
    curl_easy_setopt(c, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_slist_free_all(recipients);

    if (rc != CURLE_OK) {
        // A failed mail is not counted, so FSent stays the number of mails actually sent.
        --FSent;
        error = QStringLiteral("Email: Fehler beim Senden. ") + m_curl->reason(rc);
        Progress(error);
        return;
    }
    Progress(QStringLiteral("Email: gesendet."));
}

TSmtpEmail::TSmtpEmail(const QString& host, int timeoutMs, int port)
{
    Configure(host, port, timeoutMs, {}, {});
}

TSmtpEmail::TSmtpEmail(const QString& host, int timeoutMs, const QString& password, const QString& user, int port)
{
    Configure(host, port, timeoutMs, user, password);
}

namespace {
// A function-local static, initialised on the first call and destroyed at program exit unless
// ReleaseMailer resets it first.
std::unique_ptr<TSmtpEmail>& shared()
{
    static std::unique_ptr<TSmtpEmail> mailer;
    return mailer;
}
} // namespace

TSmtpEmail& GetMailer(const QString& host, int port, const QString& user, TMailProgress progress, int timeoutMs,
                      const QString& password)
{
    std::unique_ptr<TSmtpEmail>& mailer = shared();
    // Only the first call uses its arguments; later calls ignore them all, including a new
    // progress callback.
    if (!mailer) {
        mailer = user.isEmpty() ? std::make_unique<TSmtpEmail>(host, timeoutMs, port)
                                : std::make_unique<TSmtpEmail>(host, timeoutMs, password, user, port);
        mailer->SetProgress(std::move(progress));
    }
    return *mailer;
}

void ReleaseMailer()
{
    std::unique_ptr<TSmtpEmail>& mailer = shared();
    if (!mailer)
        return;
    QString error;
    // The error is not used; Disconnect only clears it.
    mailer->Disconnect(error);
    mailer.reset();
}

TSmtpEmail* SharedMailer()
{
    return shared().get();
}

} // namespace norvex
