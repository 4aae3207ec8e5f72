#pragma once

#include "transfer/SmtpMailer.h"

#include <QString>

namespace norvex {

class TAuftragSTore;
class TProgramSession;
class TSGBKTStore;

// Sending orders by e-mail through the SMTP server of the settings, the way
// "Email erzeugen" and "Alle Emails versenden" do it, for the window and the
// batch program alike. Billing data never leaves in clear text: an order's
// data file not yet marked encrypted is encrypted for its recipient's
// certificate from the key list (written as the order's ".ENC" in the order
// archive), and the order file sent with it says so. Only a mail that left
// marks its order sent and encrypted; after a failed send the ".ENC" this
// attempt wrote is removed again, so that an order's ".ENC" in the archive
// stands for a mail that went out (the rebuild of the order store relies on
// it) and the order stays on the DAKOTA road. An order without a
// deliverable address, without a certificate for its recipient, without its
// data file, or rebuilt from the archive with its send state unknown is
// not sent.
class TOrderMail {
public:
    struct Setup {
        QString Server;
        int Port = 0;
        QString User;
        QString Password;
        QString Sender;
        QString Bcc;
        QString KeyList;
        // Trusted certificate authorities for the server's TLS certificate;
        // empty: the system's.
        QString CaFile;
        TMailTls Tls = TMailTls::Erzwingen;
        int TimeoutMs = 1000;
    };

    // The settings of the session; the password as given (it comes from the
    // credential store or, for unattended use, the environment).
    static Setup FromSession(TProgramSession& session, const QString& password);

    TOrderMail(TAuftragSTore& orders, TSGBKTStore& kt, Setup setup, TMailProgress progress);
    ~TOrderMail();

    // Sends the order with the id as one of `total` mails over the shared
    // mailer (connecting it when needed) and marks it sent. False with the
    // reason, naming the order, when it was not sent; the order then stays
    // unsent.
    bool Send(qint64 id, int total, QString& reason);
    // The same mail handed to the user's mail program (the "Mapi" road).
    // Whether it left is the user's to say: the order is not marked; the
    // caller asks and then calls MarkSent, or NotSent when it did not leave.
    bool SendByMailProgram(qint64 id, bool showDialog, QString& reason);
    // Marks the order sent and encrypted.
    void MarkSent(qint64 id);
    // The mail of the last SendByMailProgram did not leave: the ".ENC" it
    // wrote is removed.
    void NotSent();

    // The ids of the unsent orders, in the store's order.
    QList<qint64> UnsentIds() const;

private:
    // Everything before the mail leaves: the address, the encryption, the
    // files in the outgoing directory, the order file sent along.
    bool prepare(qint64 id, TMailMessage& message, QString& reason);
    QString recipientAddress(QString& reason) const;
    bool encryptIfNeeded(const QString& name, QString& reason);
    void forgetFreshEnc();
    void markSentAndEncrypted();

    TAuftragSTore& m_orders;
    TSGBKTStore& m_kt;
    Setup m_setup;
    TMailProgress m_progress;
    bool m_keyListLoaded = false;
    QString m_preparedName;
    QString m_freshEnc; // the ".ENC" the prepared mail wrote; empty when it was there before
    struct Keys;
    std::unique_ptr<Keys> m_keys;
};

} // namespace norvex
