#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace norvex {

// One certificate of the data-accepting offices' key list, with the IK its
// subject names (an organisational unit "IK" followed by nine digits).
struct TAnnahmeZertifikat {
    QString Ik;
    QByteArray Der;
    QDateTime GueltigAb;
    QDateTime GueltigBis;
};

// The list of the data-accepting offices' certificates that e-mailed
// billing data is encrypted for: PEM certificates, or the form the insurers
// publish (base64 certificates separated by blank lines). Certificates
// whose subject names no IK are skipped.
class TSchluesselliste {
public:
    // Throws norvex::Error naming the file when it cannot be read or holds
    // no certificate at all.
    void Load(const QString& path);
    const QList<TAnnahmeZertifikat>& Zertifikate() const { return m_certs; }
    // The certificate to encrypt for the IK at `now`: among those valid then,
    // the one valid the longest. Throws norvex::Error with the reason when
    // there is none ("kein Zertifikat", or every one expired or not yet valid).
    const TAnnahmeZertifikat& Fuer(const QString& ik, const QDateTime& now) const;

private:
    QString m_path;
    QList<TAnnahmeZertifikat> m_certs;
};

// The data encrypted for the certificate's holder: CMS (PKCS#7) enveloped
// data in DER, content encrypted with AES-256, the content key transported
// with RSA-OAEP. Throws norvex::Error on failure.
QByteArray EncryptForRecipient(const QByteArray& data, const QByteArray& certificateDer);

// The order record sent with an encrypted data file: encryption field set
// to the PKCS#7 kind "03" and the transferred size set to the size of the
// encrypted file; everything else as it was. Throws norvex::Error when the
// record is not an order record.
QByteArray OrderRecordForEncrypted(const QByteArray& record, qint64 encryptedSize);

} // namespace norvex
