/*
 * Reads a key list into IK-tagged DER certificates, picks the one valid for an IK at a given time,
 * encrypts data for it as CMS enveloped data and rewrites the order record to match. Load fills
 * m_certs, which Fuer searches and returns a reference into, so that reference lasts only until
 * the next Load. The chosen entry's Der is what EncryptForRecipient takes. Each failing OpenSSL
 * call becomes a norvex::Error through opensslError.
 */
#include "transfer/MailCrypto.h"

#include "core/Error.h"
#include "sgb/SGBAuftrag.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace norvex {

namespace {

struct FreeX509 {
    void operator()(X509* x) const { X509_free(x); }
};
struct FreeBio {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct FreeCms {
    void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};
struct FreeStack {
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};
using X509Ptr = std::unique_ptr<X509, FreeX509>;
using BioPtr = std::unique_ptr<BIO, FreeBio>;

QString opensslError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("unbekannter Fehler");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

QDateTime asnTime(const ASN1_TIME* t)
{
    struct tm tm = {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    // tm_year counts from 1900 and tm_mon from 0, so tm_mon 0 becomes month 1; the result is in
    // UTC, and a null or unconvertible time gives an invalid QDateTime.
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
}

// The IK the subject names: an organisational unit (or common name)
// "IK" followed by nine digits.
QString subjectIk(X509* cert)
{
    // Anchored at both ends, so exactly nine digits count: a trimmed value IK123456789 yields
    // 123456789, while IK1234567890 or a value with further text does not match.
    static const QRegularExpression ik(QStringLiteral("^IK(\\d{9})$"));
    const X509_NAME* name = X509_get_subject_name(cert);
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
        if (nid != NID_organizationalUnitName && nid != NID_commonName)
            continue;
        unsigned char* utf8 = nullptr;
        // The UTF-8 copy is allocated by OpenSSL and released below; entries are tried in subject
        // order and the first match wins.
        const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        if (len < 0)
            continue;
        const QString value = QString::fromUtf8(reinterpret_cast<const char*>(utf8), len).trimmed();
        OPENSSL_free(utf8);
        const QRegularExpressionMatch m = ik.match(value);
        if (m.hasMatch())
            return m.captured(1);
    }
    return {};
}

void add(QList<TAnnahmeZertifikat>& list, X509* cert)
{
    const QString ik = subjectIk(cert);
    // Certificates without an IK are dropped here, yet Load has already counted them, so a file
    // holding only such certificates loads without error into an empty list.
    if (ik.isEmpty())
        return;
    // The first call with a null buffer only measures; the second writes into der and advances p.
    const int len = i2d_X509(cert, nullptr);
    if (len <= 0)
        return;
    QByteArray der(len, Qt::Uninitialized);
    unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(cert, &p);
    list.append({ik, der, asnTime(X509_get0_notBefore(cert)), asnTime(X509_get0_notAfter(cert))});
}

X509Ptr fromDer(const QByteArray& der)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &p, der.size()));
}

} // namespace

void TSchluesselliste::Load(const QString& path)
{
    m_path = path;
    m_certs.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Schlüsselliste %1 kann nicht gelesen werden: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    int total = 0;
    if (bytes.contains("-----BEGIN CERTIFICATE-----")) {
        BioPtr bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
        while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
            // Takes ownership so each certificate is freed at the end of its iteration; add copies
            // what it needs out as DER.
            X509Ptr owned(cert);
            ++total;
            add(m_certs, cert);
        }
        // Reading past the last certificate leaves an error on the queue; clearing it keeps it out
        // of a later opensslError.
        ERR_clear_error();
    } else {
        // Blocks of base64 lines, separated by blank lines.
        const QList<QByteArray> lines = bytes.split('\n');
        QByteArray block;
        auto flush = [&] {
            const QByteArray der = QByteArray::fromBase64(block);
            block.clear();
            if (der.isEmpty())
                return;
            if (X509Ptr cert = fromDer(der)) {
                ++total;
                add(m_certs, cert.get());
            }
            ERR_clear_error();
        };
        for (const QByteArray& raw : lines) {
            // Trimming also strips a trailing carriage return, so CRLF files split into the same
            // blocks.
            const QByteArray line = raw.trimmed();
            if (line.isEmpty())
                flush();
            else
                block += line;
        }
        flush();
    }
    if (total == 0)
        throw Error(QStringLiteral("Schlüsselliste %1 enthält kein Zertifikat.").arg(path));
}

const TAnnahmeZertifikat& TSchluesselliste::Fuer(const QString& ik, const QDateTime& now) const
{
    const TAnnahmeZertifikat* best = nullptr;
    QDateTime expired;
    bool any = false;
    for (const TAnnahmeZertifikat& c : m_certs) {
        if (c.Ik != ik)
            continue;
        any = true;
        // Both bounds count as valid; an expired entry records the latest expiry seen so the
        // message can name it.
        if (now < c.GueltigAb || now > c.GueltigBis) {
            if (now > c.GueltigBis && (!expired.isValid() || c.GueltigBis > expired))
                expired = c.GueltigBis;
            continue;
        }
        // Among valid entries the one ending last wins; on equal ends the earlier one in the list
        // stays.
        if (!best || c.GueltigBis > best->GueltigBis)
            best = &c;
    }
    if (best)
        return *best;
    // The reasons rank: no entry for the IK at all, then expired if any entry expired, and only
    // otherwise not yet valid.
    if (!any)
        throw Error(QStringLiteral("kein Zertifikat für IK %1 in der Schlüsselliste %2").arg(ik, m_path));
    if (expired.isValid())
        throw Error(QStringLiteral("das Zertifikat für IK %1 ist am %2 abgelaufen")
                        .arg(ik, expired.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"))));
    throw Error(QStringLiteral("das Zertifikat für IK %1 ist noch nicht gültig").arg(ik));
}

QByteArray EncryptForRecipient(const QByteArray& data, const QByteArray& certificateDer)
{
    X509Ptr cert = fromDer(certificateDer);
    if (!cert)
        throw Error(QStringLiteral("Verschlüsselung: Zertifikat nicht lesbar: ") + opensslError());
    // An empty recipient stack with CMS_PARTIAL builds the structure without encrypting yet, so a
    // recipient can be added with its own key parameters.
    std::unique_ptr<STACK_OF(X509), FreeStack> none(sk_X509_new_null());
    BioPtr in(BIO_new_mem_buf(data.constData(), int(data.size())));
    std::unique_ptr<CMS_ContentInfo, FreeCms> cms(
        CMS_encrypt(none.get(), in.get(), EVP_aes_256_cbc(), CMS_BINARY | CMS_PARTIAL));
    if (!cms)
        throw Error(QStringLiteral("Verschlüsselung: ") + opensslError());
    // CMS_KEY_PARAM leaves the recipient's key context open for the OAEP settings below; they must
    // be in place before CMS_final wraps the content key.
    CMS_RecipientInfo* ri = CMS_add1_recipient_cert(cms.get(), cert.get(), CMS_KEY_PARAM);
    if (!ri)
        throw Error(QStringLiteral("Verschlüsselung: ") + opensslError());
    EVP_PKEY_CTX* ctx = CMS_RecipientInfo_get0_pkey_ctx(ri);
    if (!ctx || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) <= 0
        || EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) <= 0
        || EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) <= 0)
        throw Error(QStringLiteral("Verschlüsselung: RSA-OAEP nicht möglich: ") + opensslError());
    // Only now is the data read from in and encrypted.
    if (CMS_final(cms.get(), in.get(), nullptr, CMS_BINARY) != 1)
        throw Error(QStringLiteral("Verschlüsselung: ") + opensslError());
    BioPtr out(BIO_new(BIO_s_mem()));
    if (i2d_CMS_bio(out.get(), cms.get()) != 1)
        throw Error(QStringLiteral("Verschlüsselung: ") + opensslError());
    char* bytes = nullptr;
    const long len = BIO_get_mem_data(out.get(), &bytes);
    // The memory BIO owns bytes; the QByteArray copies them before out is freed.
    return QByteArray(bytes, int(len));
}

QByteArray OrderRecordForEncrypted(const QByteArray& record, qint64 encryptedSize)
{
    if (record.size() != TSGBAuftrag::RecordLength || !record.startsWith("500000"))
        throw Error(QStringLiteral("Auftragsdatei ist kein Auftragssatz (%1 Zeichen)").arg(record.size()));
    QByteArray result = record;
    auto put = [&](const TAuftragFeld& f, const QByteArray& value) {
        // Positions are 1-based; rightJustified pads with zeros on the left and, with truncate
        // set, cuts a longer value to the field length, so size 4711 in a 12-character field
        // becomes 000000004711.
        result.replace(f.pos - 1, f.len, value.rightJustified(f.len, '0', true));
    };
    put(auftragfeld::Encrypt, "03");
    put(auftragfeld::DateigroesseTransf, QByteArray::number(encryptedSize));
    return result;
}

} // namespace norvex
