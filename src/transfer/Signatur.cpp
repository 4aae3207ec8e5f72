/*
 * Verifies a detached Ed25519 signature with OpenSSL. The key text is stripped of its armour
 * lines, base64-decoded to DER and parsed as a public key, which must be Ed25519; the whole data
 * is then checked in one EVP_DigestVerify call. The key and the verify context are held by
 * unique_ptr with custom deleters, so every early return frees them. `reason` is cleared first and
 * holds a German message on each failure.
 */
#include "transfer/Signatur.h"

#include <QStringList>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace norvex {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The DER bytes of the key: the base64 lines without PEM armour.
QByteArray keyBytes(const QString& publicKey)
{
    QString body;
    for (const QString& line : publicKey.split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        // Any line starting with five dashes counts as armour, so the bare base64 line and the
        // whole PEM text give the same body.
        if (!l.startsWith(QLatin1String("-----")))
            body += l;
    }
    // AbortOnBase64DecodingErrors turns invalid base64 into an empty result, which the caller
    // reports as a key that is not Ed25519.
    const auto decoded = QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

} // namespace

bool PruefeSignatur(const QByteArray& data, const QByteArray& signature, const QString& publicKey,
                    QString& reason)
{
    reason.clear();
    if (publicKey.trimmed().isEmpty()) {
        reason = QStringLiteral("kein öffentlicher Schlüssel für Updates eingestellt (UPDATE_KEY)");
        return false;
    }
    const QByteArray der = keyBytes(publicKey);
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_PUBKEY is not called for empty DER; a parse failure leaves the pointer null and takes
    // the same branch as a key of another type.
    std::unique_ptr<EVP_PKEY, KeyFree> key(der.isEmpty() ? nullptr : d2i_PUBKEY(nullptr, &p, long(der.size())));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        reason = QStringLiteral("der eingestellte Schlüssel (UPDATE_KEY) ist kein Ed25519-Schlüssel");
        return false;
    }
    if (signature.size() != 64) {
        reason = QStringLiteral("Signatur hat nicht die Länge 64 Byte");
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
    // Ed25519 takes no separate digest, so the digest type is null and data and signature go into
    // one verify call; a missing context also counts as a mismatch.
    const bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                            size_t(data.size()))
            == 1;
    if (!ok)
        reason = QStringLiteral("Signatur passt nicht zum Archiv");
    return ok;
}

} // namespace norvex
