#pragma once

// An Ed25519 key pair made at run time, for signing test update archives.

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace norvex::testing {

class Ed25519Key {
public:
    Ed25519Key()
        : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))
    {
    }
    ~Ed25519Key() { EVP_PKEY_free(m_key); }
    Ed25519Key(const Ed25519Key&) = delete;
    Ed25519Key& operator=(const Ed25519Key&) = delete;

    bool valid() const { return m_key != nullptr; }

    // The public key as the setting holds it: base64 of its DER form.
    QString publicKey() const
    {
        unsigned char* der = nullptr;
        const int n = i2d_PUBKEY(m_key, &der);
        const QByteArray bytes(reinterpret_cast<const char*>(der), n > 0 ? n : 0);
        OPENSSL_free(der);
        return QString::fromLatin1(bytes.toBase64());
    }

    // The detached signature (64 bytes) of `data`.
    QByteArray sign(const QByteArray& data) const
    {
        QByteArray signature(64, '\0');
        size_t length = size_t(signature.size());
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        const bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key) == 1
            && EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                              reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()))
                == 1;
        EVP_MD_CTX_free(ctx);
        return ok ? signature.left(qsizetype(length)) : QByteArray();
    }

private:
    EVP_PKEY* m_key;
};

} // namespace norvex::testing
