#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace norvex {

// One e-mail as the program sends it: the sender stands in From, Sender and
// Reply-To and is the envelope sender; the recipient in To; a blind copy
// (when not blank) goes only to the envelope. Attachments are file paths;
// a path whose file does not exist is left out.
struct TMailMessage {
    QString Absender;
    QString Empfaenger;
    QString Bcc;
    QString Betreff;
    QString Text;
    QDateTime Datum;
    QStringList Anhaenge;
};

// (mails sent, total of the batch, connected, text)
using TMailProgress = std::function<void(int, int, bool, const QString&)>;

// How the connection to the SMTP server is protected (setting EMAIL_TLS).
// Port 465 means TLS from the first byte (implicit TLS) unless it is "aus";
// any other port starts in clear and upgrades with STARTTLS.
enum class TMailTls {
    Erzwingen,     // "erzwingen": TLS before anything else, also before the
                   // login; a server without it gets nothing
    WennAngeboten, // "wenn angeboten": STARTTLS when the server offers it,
                   // otherwise in clear (a relay on the own machine)
    Aus,           // "aus": never TLS
};
// The texts of the setting, in the order of the choices on the tab.
QStringList MailTlsTexte();
// The setting's text as the mode; an empty or unknown text is "erzwingen".
TMailTls MailTlsAusText(const QString& text);

// An SMTP client holding one connection to the server: connects with a
// time-out, protects the connection as its TLS mode says (TLS required
// unless set otherwise), logs in only when it has a user name, and reports
// every step through the progress callback. The password is kept in memory
// only and never reported. Each mail carries a Message-ID under the domain
// of its sender address.
class TBrevikMailer {
public:
    TBrevikMailer();
    virtual ~TBrevikMailer();
    TBrevikMailer(const TBrevikMailer&) = delete;
    TBrevikMailer& operator=(const TBrevikMailer&) = delete;

    void Configure(const QString& host, int port, int timeoutMs, const QString& user, const QString& password);
    void SetProgress(TMailProgress progress) { m_progress = std::move(progress); }
    // Trusted certificate authorities for the server's TLS certificate, in
    // place of the system's (a PEM file).
    void SetCaFile(const QString& path) { m_caFile = path; }
    // Takes effect with the next Connect.
    void SetTls(TMailTls tls) { m_tls = tls; }
    TMailTls Tls() const { return m_tls; }
    // The port on which the server speaks TLS from the first byte: 465
    // unless set (tests use a free one).
    void SetImplicitTlsPort(int port) { m_implicitTlsPort = port; }

    virtual void Connect(QString& error);
    virtual void Disconnect(QString& error);
    virtual void Send(const TMailMessage& message, QString& error);
    bool Connected() const { return m_connected; }

    int FSent = 0;
    int FTotal = 0;

    const QString& Host() const { return m_host; }
    int Port() const { return m_port; }

protected:
    void Progress(const QString& text);

private:
    struct Curl;
    std::unique_ptr<Curl> m_curl;
    QString m_host;
    int m_port = 25;
    int m_timeoutMs = 1000;
    QString m_user;
    QString m_password;
    QString m_caFile;
    TMailTls m_tls = TMailTls::Erzwingen;
    int m_implicitTlsPort = 465;
    bool m_connected = false;
    TMailProgress m_progress;
};

// The mailer configured from the settings: without login, or with user
// name and password.
class TSmtpEmail : public TBrevikMailer {
public:
    TSmtpEmail(const QString& host, int timeoutMs, int port);
    TSmtpEmail(const QString& host, int timeoutMs, const QString& password, const QString& user, int port);
};

// The shared mailer: created on first use (with login when user is not
// empty) and kept, connected, until ReleaseMailer. An existing one is
// returned unchanged.
TSmtpEmail& GetMailer(const QString& host, int port, const QString& user, TMailProgress progress, int timeoutMs,
                      const QString& password);
// Disconnects, frees and forgets the shared mailer, when there is one.
void ReleaseMailer();
// The shared mailer, or null.
TSmtpEmail* SharedMailer();

} // namespace norvex
