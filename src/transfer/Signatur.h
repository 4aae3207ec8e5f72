#pragma once

#include <QByteArray>
#include <QString>

namespace norvex {

// Checks a detached Ed25519 signature (64 bytes, as `openssl pkeyutl -sign
// -rawin` writes it) of `data` against `publicKey`: the base64 text of the
// key's DER form (the line between the armour lines of
// `openssl pkey -pubout`), or the whole PEM text. True when the signature
// verifies; otherwise false with the reason in German in `reason`: no key,
// a key that is not an Ed25519 public key, a signature of the wrong length,
// a signature that does not match.
bool PruefeSignatur(const QByteArray& data, const QByteArray& signature, const QString& publicKey,
                    QString& reason);

} // namespace norvex
