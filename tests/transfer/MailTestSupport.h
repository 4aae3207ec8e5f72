/*
 * The SMTP helper starts python3 with the script at NORVEX_SMTP_SERVER and a private temporary
 * directory. The script prints its port as its first output line, stores each message as 1.json,
 * 2.json, … and logs login attempts to auth.log there. received() turns those files into Received
 * values, whose header and MIME helpers take the raw message apart. ServerCertificate runs the
 * openssl program to make a server certificate and key. Pki issues client certificates in memory
 * with the OpenSSL API, and decrypt and usesOaepAndAes256 inspect the CMS output of the encryption
 * under test. start must succeed before port, received or authAttempts mean anything.
 */
#pragma once
// Peers and material of the mail tests: the loopback SMTP server, what it
// received, and a throw-away certificate authority.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#ifndef NORVEX_SMTP_SERVER
#error "NORVEX_SMTP_SERVER: the path of smtp_server.py"
#endif

namespace norvex::test {

// Parent directories are created first, so nested paths such as bin/xdg-email work inside a fresh
// temporary directory.
inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// Listening on port 0 lets the system pick a free port. After close, nothing listens there, so
// connecting to it is refused.
inline int unusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Decodes quoted-printable: "=" plus two hex digits becomes one byte ("a=3Db" → "a=b"), the soft
// line break "=\r\n" is dropped, and every other byte is copied unchanged.
inline QByteArray quotedPrintable(const QByteArray& in)
{
    QByteArray out;
    for (int i = 0; i < in.size(); ++i) {
        // A "=" is decoded only when two more bytes follow it.
        if (in[i] == '=' && i + 2 < in.size() + 0) {
            if (in.mid(i + 1, 2) == "\r\n") {
                i += 2;
                continue;
            }
            out += char(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// One message as the server received it.
struct Received {
    QString mailFrom;
    QStringList rcptTos;
    bool authenticated = false;
    // Set from the server's record for the message, not from the message headers.
    bool tls = false; // the session was protected by TLS when the mail came
    QString login;
    // The whole message as transmitted, headers and body, with CRLF line ends.
    QByteArray raw;

    // Unfolds continuation lines ("\r\n " becomes one space), then returns the trimmed value of
    // the first line whose name before the colon matches case-insensitively. Returns empty when no
    // line matches. A line that starts with a colon never matches.
    static QString headerIn(const QByteArray& block, const char* name)
    {
        const QString text = QString::fromUtf8(block).replace(QStringLiteral("\r\n "), QStringLiteral(" "));
        for (const QString& line : text.split(QStringLiteral("\r\n"))) {
            const int colon = line.indexOf(QLatin1Char(':'));
            if (colon > 0 && line.left(colon).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    // Everything before the first blank line. Without one, indexOf gives −1 and left(−1) returns
    // the whole message.
    QByteArray headBlock() const { return raw.left(raw.indexOf("\r\n\r\n")); }
    QString header(const char* name) const { return headerIn(headBlock(), name); }

    // The parts of the multipart body: (headers, body).
    QList<QPair<QByteArray, QByteArray>> parts() const
    {
        QList<QPair<QByteArray, QByteArray>> result;
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("boundary=\"?([^\";]+)\"?")).match(header("Content-Type"));
        if (!m.hasMatch())
            return result;
        const QByteArray boundary = "--" + m.captured(1).toUtf8();
        const QList<QByteArray> pieces = raw.mid(raw.indexOf("\r\n\r\n") + 4).split('\n');
        QByteArray body = raw.mid(raw.indexOf("\r\n\r\n") + 4);
        // Each part starts after the line end of its boundary line and stops two bytes, the CRLF,
        // before the next boundary. The closing "--boundary--" is found as the final next, and the
        // loop then finds no further boundary and stops.
        int at = body.indexOf(boundary);
        while (at >= 0) {
            const int start = body.indexOf("\r\n", at) + 2;
            const int next = body.indexOf(boundary, start);
            if (next < 0)
                break;
            const QByteArray part = body.mid(start, next - start - 2);
            // The part's headers end at its first blank line, and the body follows the four bytes
            // of that separator.
            const int split = part.indexOf("\r\n\r\n");
            result.append({part.left(split), part.mid(split + 4)});
            at = next;
        }
        return result;
    }
    QString text() const
    {
        for (const auto& [head, body] : parts()) {
            // The first text/plain part is the message text.
            if (headerIn(head, "Content-Type").startsWith(QStringLiteral("text/plain")))
                return QString::fromUtf8(quotedPrintable(body));
        }
        return {};
    }
    QList<QPair<QString, QByteArray>> attachments() const
    {
        QList<QPair<QString, QByteArray>> files;
        for (const auto& [head, body] : parts()) {
            const QString disposition = headerIn(head, "Content-Disposition");
            // Only parts whose disposition begins with "attachment" count. The filename is taken
            // from that header, and the body is base64-decoded.
            if (!disposition.startsWith(QStringLiteral("attachment")))
                continue;
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("filename=\"?([^\";]+)\"?")).match(disposition);
            files.append({m.captured(1), QByteArray::fromBase64(body)});
        }
        return files;
    }
};

// aiosmtpd on a free loopback port, stopped with the object.
class SmtpServer {
public:
    ~SmtpServer()
    {
        // Killing the process also stops the server. The wait of up to 5 s lets it exit before its
        // temporary directory is removed.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool start(const QStringList& options)
    {
        // The script receives the output directory as its first argument, followed by the test's
        // options.
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(NORVEX_SMTP_SERVER), m_dir.path()} + options);
        if (!m_process.waitForStarted(10000))
            return false;
        // Waits up to 100 × 200 ms for the first line, which must be the port. Anything that does
        // not parse as a positive number makes start fail.
        for (int i = 0; i < 100 && !m_process.canReadLine(); ++i)
            m_process.waitForReadyRead(200);
        m_port = m_process.readLine().trimmed().toInt();
        return m_port > 0;
    }
    int port() const { return m_port; }
    // The messages received so far, waiting a little for `expected` of them.
    QList<Received> received(int expected) const
    {
        QList<Received> list;
        // Up to 50 rounds, 100 ms apart. Each round rereads the files from 1.json until a number
        // is missing, so the numbering must have no gaps. If fewer than `expected` arrive,
        // whatever is there is returned.
        for (int round = 0; round < 50; ++round) {
            list.clear();
            for (int n = 1;; ++n) {
                QFile f(m_dir.filePath(QStringLiteral("%1.json").arg(n)));
                if (!f.open(QIODevice::ReadOnly))
                    break;
                const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
                Received r;
                r.mailFrom = o.value(QStringLiteral("mail_from")).toString();
                for (const QJsonValue& v : o.value(QStringLiteral("rcpt_tos")).toArray())
                    r.rcptTos << v.toString();
                r.authenticated = o.value(QStringLiteral("authenticated")).toBool();
                r.tls = o.value(QStringLiteral("tls")).toBool();
                r.login = o.value(QStringLiteral("login")).toString();
                // The JSON carries the raw message as base64, which is plain ASCII, hence
                // toLatin1.
                r.raw = QByteArray::fromBase64(o.value(QStringLiteral("content")).toString().toLatin1());
                list << r;
            }
            if (list.size() >= expected)
                break;
            QThread::msleep(100);
        }
        return list;
    }

    // Every login attempt so far: "tls" or "klar" (in clear), in order.
    QStringList authAttempts() const
    {
        QFile f(m_dir.filePath(QStringLiteral("auth.log")));
        // No log file means no login attempt was made.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// A throw-away server certificate for 127.0.0.1 (self-signed, so it is its
// own certificate authority: the CA file of the client), made with the
// openssl program.
class ServerCertificate {
public:
    bool make()
    {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key(),
                       QStringLiteral("-out"), cert(), QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1")});
        // Success requires a normal exit with code 0 and both files on disk.
        return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit
            && openssl.exitCode() == 0 && QFile::exists(cert()) && QFile::exists(key());
    }
    QString cert() const { return m_dir.filePath(QStringLiteral("server.pem")); }
    QString key() const { return m_dir.filePath(QStringLiteral("server.key")); }
    // The server's options: STARTTLS offered, or TLS from the first byte.
    QStringList starttls() const { return {QStringLiteral("--starttls"), cert(), key()}; }
    QStringList implicitTls() const { return {QStringLiteral("--tls"), cert(), key()}; }

private:
    QTemporaryDir m_dir;
};

// Deleters for shared_ptr, so the OpenSSL objects are freed with their own functions.
struct FreeKey {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FreeCert {
    void operator()(X509* c) const { X509_free(c); }
};

// A certificate issued by the test authority, with its private key.
struct Issued {
    // Shared ownership lets Issued be copied while the key and certificate are freed once.
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> cert;
    QByteArray der;
    QByteArray pem;
};

class Pki {
public:
    Pki()
    {
        // The authority's key, and a self-signed certificate valid from one day ago for 3650 days.
        m_key.reset(EVP_RSA_gen(2048), FreeKey());
        m_cert.reset(make(QStringLiteral("Norvex Test-CA"), m_key.get(), nullptr, -1, 3650), FreeCert());
    }
    // A certificate whose subject's organisational unit is `ou`, valid from
    // `fromDays` to `toDays` days from now.
    Issued issue(const QString& ou, long fromDays, long toDays) const
    {
        Issued i;
        i.key.reset(EVP_RSA_gen(2048), FreeKey());
        i.cert.reset(make(ou, i.key.get(), m_cert.get(), fromDays, toDays), FreeCert());
        // Two-pass DER encoding: the first call with a null pointer only returns the length, and
        // the second writes the bytes and advances p.
        const int len = i2d_X509(i.cert.get(), nullptr);
        i.der.resize(len);
        unsigned char* p = reinterpret_cast<unsigned char*>(i.der.data());
        i2d_X509(i.cert.get(), &p);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, i.cert.get());
        char* bytes = nullptr;
        const long n = BIO_get_mem_data(bio, &bytes);
        // The bytes point into the BIO's memory, so they are copied before BIO_free.
        i.pem = QByteArray(bytes, int(n));
        BIO_free(bio);
        return i;
    }

private:
    X509* make(const QString& ou, EVP_PKEY* key, X509* issuer, long fromDays, long toDays) const
    {
        // The counter is static, so it is shared by every Pki. Every certificate made in one run
        // gets its own serial number.
        static long serial = 1;
        X509* x = X509_new();
        // The version field is zero-based: 2 means X.509 v3.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
        // Offsets are in seconds from now, so days × 86400. A negative value lies in the past.
        X509_gmtime_adj(X509_getm_notBefore(x), fromDays * 86400);
        X509_gmtime_adj(X509_getm_notAfter(x), toDays * 86400);
        X509_set_pubkey(x, key);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Testkasse"), -1,
                                   -1, 0);
        const QByteArray unit = ou.toUtf8();
        X509_NAME_add_entry_by_txt(name, "OU", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(unit.constData()),
                                   -1, -1, 0);
        // Without an issuer the certificate is self-signed: the issuer name is its own subject and
        // it is signed with its own key. Otherwise it is signed with the authority's key.
        X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
        X509_sign(x, issuer ? m_key.get() : key, EVP_sha256());
        return x;
    }

    std::shared_ptr<EVP_PKEY> m_key;
    std::shared_ptr<X509> m_cert;
};

// The plain data, or empty when the holder's key does not open it.
inline QByteArray decrypt(const QByteArray& der, const Issued& holder)
{
    // Returns empty when the bytes are not DER CMS or when decryption with this key and
    // certificate fails.
    BIO* in = BIO_new_mem_buf(der.constData(), int(der.size()));
    CMS_ContentInfo* cms = d2i_CMS_bio(in, nullptr);
    BIO_free(in);
    if (!cms)
        return {};
    BIO* out = BIO_new(BIO_s_mem());
    QByteArray plain;
    // CMS_BINARY keeps the content byte for byte, with no line-end translation.
    if (CMS_decrypt(cms, holder.key.get(), holder.cert.get(), nullptr, out, CMS_BINARY) == 1) {
        char* bytes = nullptr;
        const long n = BIO_get_mem_data(out, &bytes);
        plain = QByteArray(bytes, int(n));
    }
    BIO_free(out);
    CMS_ContentInfo_free(cms);
    // A failed decryption leaves entries in OpenSSL's error queue. Clearing them keeps later
    // OpenSSL calls from seeing stale errors.
    ERR_clear_error();
    return plain;
}

// The key is transported with RSA-OAEP and the content encrypted with
// AES-256-CBC.
inline bool usesOaepAndAes256(const QByteArray& der)
{
    BIO* in = BIO_new_mem_buf(der.constData(), int(der.size()));
    CMS_ContentInfo* cms = d2i_CMS_bio(in, nullptr);
    BIO_free(in);
    if (!cms)
        return false;
    bool oaep = false;
    STACK_OF(CMS_RecipientInfo)* infos = CMS_get0_RecipientInfos(cms);
    // Exactly one recipient is required, and its key-transport algorithm must be RSA-OAEP.
    if (infos && sk_CMS_RecipientInfo_num(infos) == 1) {
        X509_ALGOR* alg = nullptr;
        CMS_RecipientInfo_ktri_get0_algs(sk_CMS_RecipientInfo_value(infos, 0), nullptr, nullptr, &alg);
        const ASN1_OBJECT* obj = nullptr;
        X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
        oaep = OBJ_obj2nid(obj) == NID_rsaesOaep;
    }
    CMS_ContentInfo_free(cms);
    // 2.16.840.1.101.3.4.1.42, aes256-CBC
    const QByteArray aes256 = QByteArray::fromHex("060960864801650304012a");
    return oaep && der.contains(aes256);
}

} // namespace norvex::test
