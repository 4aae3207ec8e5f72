// E-mail sending against a real SMTP server on loopback (aiosmtpd started by
// the test), and the encryption of billing data for the data-accepting
// offices with throw-away keys and certificates made at run time.
#include "core/Error.h"
#include "sgb/SGBAuftrag.h"
#include "transfer/MailCrypto.h"
#include "transfer/MailProgram.h"
#include "transfer/SmtpMailer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include "transfer/MailTestSupport.h"

namespace norvex {
namespace {

using test::Received;
using test::SmtpServer;

// Tests that send mail through TSmtpEmail to an aiosmtpd process run by SmtpServer, then check
// what the server recorded through Received: envelope, headers, body, attachments, and login and
// TLS state. Each mailer test calls Connect, checks Connected, calls Send and sometimes
// Disconnect, with errors returned in a QString out-parameter. The helper builds the base message
// that each test changes. Later tests cover the TLS mode texts, the shared mailer from GetMailer,
// handing a message to xdg-email through a recording script on PATH, and encryption:
// EncryptForRecipient, loading TSchluesselliste from PEM or base64 blocks, and
// OrderRecordForEncrypted, with certificates from the test Pki.
TMailMessage message(const QString& to, const QString& bcc = {})
{
    TMailMessage m;
    m.Absender = QStringLiteral("abrechnung@taxi.example");
    m.Empfaenger = to;
    m.Bcc = bcc;
    m.Betreff = QStringLiteral("310845672");
    m.Text = QStringLiteral("Datenübertragung");
    return m;
}

// A message sent through a connected mailer; the server's record of it.
TEST(MailerTest, TheMessageAsTheServerReceivesItWithoutLoginAndWithoutBlankBcc)
{
    SmtpServer server;
    ASSERT_TRUE(server.start({}));
    QTemporaryDir tmp;
    const QString order = tmp.filePath(QStringLiteral("TSOL0001.AUF"));
    const QString data = tmp.filePath(QStringLiteral("TSOL0001"));
    // 348 bytes, the same length that OrderRecordForEncrypted returns. The content only has to
    // come back unchanged in the attachment.
    test::writeBytes(order, QByteArray(348, 'A'));
    // Eleven text characters plus three raw bytes give the explicit size 14. Passing the size
    // keeps the embedded zero byte and everything after it, which the plain C-string constructor
    // would cut off.
    test::writeBytes(data, QByteArray("UNB+UNOC:3+\xe4\x00\xff", 14));

    QStringList progress;
    TSmtpEmail mailer(QStringLiteral("127.0.0.1"), 2000, server.port());
    mailer.SetTls(TMailTls::Aus); // a relay on the own machine
    // Records each report as "sent/total text" so the whole sequence can be compared in order at
    // the end. The bool argument is ignored here.
    mailer.SetProgress([&](int sent, int total, bool, const QString& text) {
        progress << QStringLiteral("%1/%2 %3").arg(sent).arg(total).arg(text);
    });
    QString error;
    mailer.Connect(error);
    ASSERT_TRUE(mailer.Connected()) << error.toStdString();
    // FTotal is set after Connect, so the two connect reports read 0/0 and the send and disconnect
    // reports read 1/1, as the expected list shows.
    mailer.FTotal = 1;
    // A BCC made only of spaces must not become an envelope recipient, as checked against rcptTos
    // below.
    TMailMessage m = message(QStringLiteral("daten@rz-eins.example"), QStringLiteral("   "));
    // A fixed local time makes the Date header predictable. Only its leading text is compared,
    // because a zone offset may follow.
    m.Datum = QDateTime(QDate(2024, 5, 2), QTime(14, 3, 7));
    // The third path does not exist. The message is still sent without an error and that
    // attachment is left out.
    m.Anhaenge = {order, data, tmp.filePath(QStringLiteral("fehlt"))};
    mailer.Send(m, error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    mailer.Disconnect(error);

    // Polls the server's output directory until one message is there, or until the polling rounds
    // run out.
    const QList<Received> got = server.received(1);
    ASSERT_EQ(got.size(), 1);
    const Received& r = got.first();
    EXPECT_EQ(r.mailFrom, QStringLiteral("abrechnung@taxi.example"));
    EXPECT_EQ(r.rcptTos, QStringList{QStringLiteral("daten@rz-eins.example")}) << "blank BCC is no recipient";
    EXPECT_FALSE(r.authenticated) << "no login without a user name";
    // The sender address appears in all three of these headers.
    for (const char* header : {"From", "Sender", "Reply-To"})
        EXPECT_EQ(r.header(header), QStringLiteral("abrechnung@taxi.example")) << header;
    EXPECT_EQ(r.header("To"), QStringLiteral("daten@rz-eins.example"));
    EXPECT_EQ(r.header("Subject"), QStringLiteral("310845672"));
    EXPECT_TRUE(r.header("Date").startsWith(QStringLiteral("Thu, 02 May 2024 14:03:07"))) << r.header("Date").toStdString();
    EXPECT_TRUE(r.header("Bcc").isEmpty());
    // The Message-ID must be a lowercase UUID in 8-4-4-4-12 hex groups, followed by the sender's
    // domain, all inside angle brackets.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^<[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"
                                                  "@taxi\\.example>$"))
                    .match(r.header("Message-ID"))
                    .hasMatch())
        << r.header("Message-ID").toStdString();
    // text() decodes the quoted-printable text/plain part. Trimming ignores line breaks around the
    // body.
    EXPECT_EQ(r.text().trimmed(), QStringLiteral("Datenübertragung"));
    // The two files that exist, in order, with their bytes; the missing one
    // is left out.
    const QList<QPair<QString, QByteArray>> files = r.attachments();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.at(0).first, QStringLiteral("TSOL0001.AUF"));
    EXPECT_EQ(files.at(0).second, QByteArray(348, 'A'));
    EXPECT_EQ(files.at(1).first, QStringLiteral("TSOL0001"));
    EXPECT_EQ(files.at(1).second, QByteArray("UNB+UNOC:3+\xe4\x00\xff", 14));

    // The trailing space in "wird gesendet... " is part of the reported text and must match
    // exactly.
    const QStringList expected = {
        QStringLiteral("0/0 Email: Verbinde zum Server ..."), QStringLiteral("0/0 Email: Verbindung zum Server."),
        QStringLiteral("1/1 Email: wird gesendet... "),      QStringLiteral("1/1 Email: gesendet."),
        QStringLiteral("1/1 Email: Verbindung wird getrennt ..."), QStringLiteral("1/1 Email: Verbindung getrennt."),
    };
    EXPECT_EQ(progress, expected);
}

TEST(MailerTest, LoginWithUserAndABccGoesToTheEnvelopeOnly)
{
    SmtpServer server;
    // The server accepts only the user taxi with this password. Anything else is a refused login.
    ASSERT_TRUE(server.start({QStringLiteral("--user"), QStringLiteral("taxi"), QStringLiteral("--password"),
                              QStringLiteral("geheim-42")}));
    // This constructor takes the password before the user name.
    TSmtpEmail mailer(QStringLiteral("127.0.0.1"), 2000, QStringLiteral("geheim-42"), QStringLiteral("taxi"),
                      server.port());
    // The server offers no TLS here, so with WennAngeboten the login goes out in clear and still
    // succeeds.
    mailer.SetTls(TMailTls::WennAngeboten);
    QString error;
    mailer.Connect(error);
    ASSERT_TRUE(mailer.Connected()) << error.toStdString();
    // Spaces around the BCC address are trimmed before it becomes the second envelope recipient.
    mailer.Send(message(QStringLiteral("b@rz.example"), QStringLiteral(" kopie@taxi.example ")), error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    const QList<Received> got = server.received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got.first().authenticated);
    EXPECT_EQ(got.first().login, QStringLiteral("taxi"));
    EXPECT_EQ(got.first().rcptTos, (QStringList{QStringLiteral("b@rz.example"), QStringLiteral("kopie@taxi.example")}));
    EXPECT_TRUE(got.first().header("Bcc").isEmpty());
    // The BCC address appears nowhere in the transmitted text, headers included: it exists only in
    // the envelope.
    EXPECT_FALSE(got.first().raw.contains("kopie@taxi.example"));
}

// Failures: each with its text, nothing counted as sent, no password in it.
TEST(MailerTest, RefusedLoginServerDownAndRefusedRecipient)
{
    SmtpServer server;
    // --refuse-rcpt makes the server reject that one recipient, which the third block uses.
    ASSERT_TRUE(server.start({QStringLiteral("--user"), QStringLiteral("taxi"), QStringLiteral("--password"),
                              QStringLiteral("richtig"), QStringLiteral("--refuse-rcpt"),
                              QStringLiteral("weg@rz.example")}));
    // Every connection failure must start with this text, which names the host and the actual
    // port.
    const QString prefix = QStringLiteral("Email: Keine Verbindung zum MailServer Host=127.0.0.1:%1").arg(server.port());
    {
        // Wrong password: Connect fails with the prefix above. Neither the error nor any progress
        // text may contain the password.
        TSmtpEmail mailer(QStringLiteral("127.0.0.1"), 2000, QStringLiteral("falsch-xyz"), QStringLiteral("taxi"),
                          server.port());
        mailer.SetTls(TMailTls::Aus);
        QStringList progress;
        mailer.SetProgress([&](int, int, bool, const QString& text) { progress << text; });
        QString error;
        mailer.Connect(error);
        EXPECT_FALSE(mailer.Connected());
        EXPECT_TRUE(error.startsWith(prefix)) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("falsch-xyz")));
        EXPECT_FALSE(progress.join(QLatin1Char('|')).contains(QStringLiteral("falsch-xyz")));
        // Send after a failed Connect returns a fixed text and counts nothing in FSent.
        mailer.Send(message(QStringLiteral("b@rz.example")), error);
        EXPECT_EQ(error, QStringLiteral("Email: keine Verbindung zum Server."));
        EXPECT_EQ(mailer.FSent, 0);
    }
    {
        // A port that was free a moment ago, with nothing listening, so the connection is refused.
        const int unused = test::unusedPort();
        TSmtpEmail mailer(QStringLiteral("127.0.0.1"), 1000, unused);
        QString error;
        mailer.Connect(error);
        EXPECT_FALSE(mailer.Connected());
        EXPECT_TRUE(error.startsWith(QStringLiteral("Email: Keine Verbindung zum MailServer Host=127.0.0.1:%1").arg(unused)))
            << error.toStdString();
    }
    {
        TSmtpEmail mailer(QStringLiteral("127.0.0.1"), 2000, QStringLiteral("richtig"), QStringLiteral("taxi"),
                          server.port());
        mailer.SetTls(TMailTls::Aus);
        QString error;
        mailer.Connect(error);
        ASSERT_TRUE(mailer.Connected()) << error.toStdString();
        // The recipient is refused after a successful login. Send reports it with its own prefix,
        // and no message is stored.
        mailer.Send(message(QStringLiteral("weg@rz.example")), error);
        EXPECT_TRUE(error.startsWith(QStringLiteral("Email: Fehler beim Senden. "))) << error.toStdString();
        EXPECT_EQ(mailer.FSent, 0);
        // With expected set to 0, the first polling round already satisfies the wait. This checks
        // what has arrived so far, without a delay.
        EXPECT_TRUE(server.received(0).isEmpty());
    }
}

// The password and the mail go out protected unless the user chose
// otherwise for a relay of his own: against servers without TLS, with
// STARTTLS and with TLS from the first byte, in each mode. A login attempt
// in clear is seen by the server even when it fails.
TEST(MailerTest, TlsBeforeAnyLoginUnlessChosenOtherwise)
{
    test::ServerCertificate certificate;
    ASSERT_TRUE(certificate.make());
    // The three kinds of server the mailer meets: no TLS, STARTTLS offered, and TLS from the first
    // byte.
    enum class Server { OhneTls, StartTls, Implizit };
    struct Case {
        const char* what;
        Server server;
        TMailTls mode;
        bool caFile;        // the server's certificate as EMAIL_CAFILE
        const char* error;  // part of the error; null: sent
        const char* attempt; // the login attempt the server saw: "tls", "klar", or null for none
    };
    // A null error means a mail must arrive. A null attempt means the server must have logged no
    // login at all, which is what proves the password never left in clear.
    const Case cases[] = {
        {"no TLS offered, enforced", Server::OhneTls, TMailTls::Erzwingen, false,
         "Der Server bietet keine verschlüsselte Verbindung (STARTTLS) an", nullptr},
        {"STARTTLS, enforced", Server::StartTls, TMailTls::Erzwingen, true, nullptr, "tls"},
        {"STARTTLS, certificate not trusted", Server::StartTls, TMailTls::Erzwingen, false,
         "Das Zertifikat des Servers ist nicht vertrauenswürdig (Einstellung EMAIL_CAFILE)", nullptr},
        {"TLS from the first byte, enforced", Server::Implizit, TMailTls::Erzwingen, true, nullptr, "tls"},
        {"STARTTLS, when offered", Server::StartTls, TMailTls::WennAngeboten, true, nullptr, "tls"},
        {"no TLS offered, when offered: a local relay", Server::OhneTls, TMailTls::WennAngeboten, false, nullptr,
         "klar"},
        {"STARTTLS offered, switched off", Server::StartTls, TMailTls::Aus, false, nullptr, "klar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh server for each case, so auth.log and the stored messages start empty.
        SmtpServer server;
        QStringList options{QStringLiteral("--user"), QStringLiteral("taxi"), QStringLiteral("--password"),
                            QStringLiteral("geheim-42")};
        if (c.server == Server::StartTls)
            options += certificate.starttls();
        else if (c.server == Server::Implizit)
            options += certificate.implicitTls();
        ASSERT_TRUE(server.start(options));
        TSmtpEmail mailer(QStringLiteral("127.0.0.1"), 3000, QStringLiteral("geheim-42"), QStringLiteral("taxi"),
                          server.port());
        mailer.SetTls(c.mode);
        // For TLS from the first byte, the mailer is told that the server's port is its
        // implicit-TLS port, so it starts the handshake at once instead of waiting for STARTTLS.
        if (c.server == Server::Implizit)
            mailer.SetImplicitTlsPort(server.port());
        // Only cases whose certificate should be trusted get the CA file. The "not trusted" case
        // leaves it out on purpose.
        if (c.caFile)
            mailer.SetCaFile(certificate.cert());
        QString error;
        mailer.Connect(error);
        if (mailer.Connected())
            mailer.Send(message(QStringLiteral("daten@rz.example")), error);
        if (c.error) {
            EXPECT_FALSE(mailer.Connected());
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
            EXPECT_TRUE(server.received(0).isEmpty());
        } else {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            const QList<Received> got = server.received(1);
            ASSERT_EQ(got.size(), 1);
            EXPECT_TRUE(got.first().authenticated);
            // The message must have arrived over TLS exactly when the expected login attempt was
            // "tls".
            EXPECT_EQ(got.first().tls, QLatin1String(c.attempt) == QLatin1String("tls"));
        }
        // Checked in failure cases too: where TLS is missing or untrusted, the server must not
        // have seen any login.
        EXPECT_EQ(server.authAttempts(), c.attempt ? QStringList{QString::fromLatin1(c.attempt)} : QStringList{});
        EXPECT_FALSE(error.contains(QStringLiteral("geheim-42")));
    }
}

// Without a login the mail itself is protected all the same; and each mail
// has an id of its own under the sender's domain.
TEST(MailerTest, WithoutLoginNothingGoesInClearAndEveryMailHasItsOwnId)
{
    {
        SmtpServer server;
        ASSERT_TRUE(server.start({}));
        // SetTls is never called: the default mode refuses a server without TLS, even though no
        // login would be sent.
        TSmtpEmail mailer(QStringLiteral("127.0.0.1"), 2000, server.port());
        QString error;
        mailer.Connect(error);
        EXPECT_FALSE(mailer.Connected());
        EXPECT_TRUE(error.contains(QStringLiteral("keine verschlüsselte Verbindung"))) << error.toStdString();
        EXPECT_TRUE(server.received(0).isEmpty());
    }
    SmtpServer server;
    ASSERT_TRUE(server.start({}));
    TSmtpEmail mailer(QStringLiteral("127.0.0.1"), 2000, server.port());
    mailer.SetTls(TMailTls::Aus);
    QString error;
    mailer.Connect(error);
    ASSERT_TRUE(mailer.Connected()) << error.toStdString();
    // A sender without a domain part, so the Message-ID must fall back to @localhost.
    TMailMessage ohneDomain = message(QStringLiteral("b@rz.example"));
    ohneDomain.Absender = QStringLiteral("abrechnung");
    for (const TMailMessage& m : {message(QStringLiteral("a@rz.example")), message(QStringLiteral("a@rz.example")),
                                  ohneDomain}) {
        mailer.Send(m, error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    const QList<Received> got = server.received(3);
    ASSERT_EQ(got.size(), 3);
    EXPECT_TRUE(got.at(0).header("Message-ID").endsWith(QStringLiteral("@taxi.example>")));
    // Two identical messages still get different ids.
    EXPECT_NE(got.at(0).header("Message-ID"), got.at(1).header("Message-ID"));
    EXPECT_TRUE(got.at(2).header("Message-ID").endsWith(QStringLiteral("@localhost>")))
        << got.at(2).header("Message-ID").toStdString();
}

TEST(MailerTest, TheSettingsTextsOfTheTlsMode)
{
    // The settings texts in this order, one for each mode.
    EXPECT_EQ(MailTlsTexte(), (QStringList{QStringLiteral("erzwingen"), QStringLiteral("wenn angeboten"),
                                           QStringLiteral("aus")}));
    // Parsing ignores case and surrounding spaces (" Aus "). Empty or unknown text falls back to
    // Erzwingen.
    const std::pair<const char*, TMailTls> cases[] = {
        {"erzwingen", TMailTls::Erzwingen}, {"wenn angeboten", TMailTls::WennAngeboten}, {" Aus ", TMailTls::Aus},
        {"", TMailTls::Erzwingen},          {"nein", TMailTls::Erzwingen},
    };
    for (const auto& [text, mode] : cases)
        EXPECT_EQ(MailTlsAusText(QString::fromUtf8(text)), mode) << text;
}

TEST(MailerTest, TheSharedMailerIsKeptUntilReleased)
{
    // The second call passes different values but gets the same object, which keeps the host from
    // the first call.
    TSmtpEmail& first = GetMailer(QStringLiteral("127.0.0.1"), 1, {}, {}, 1000, {});
    TSmtpEmail& again = GetMailer(QStringLiteral("anders"), 2, QStringLiteral("u"), {}, 1000, QStringLiteral("p"));
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(again.Host(), QStringLiteral("127.0.0.1"));
    ReleaseMailer();
    EXPECT_EQ(SharedMailer(), nullptr);
    ReleaseMailer(); // nothing to release: no harm
}

// The user's mail program: here xdg-email, replaced on PATH by a script that
// records its arguments, standing for the desktop's mail program.
TEST(MailProgramTest, ComposeWindowWithAttachmentsAndNoSendWithoutIt)
{
    QTemporaryDir tmp;
    const QString record = tmp.filePath(QStringLiteral("args"));
    const QString script = tmp.filePath(QStringLiteral("bin/xdg-email"));
    // The script writes each argument on its own line to a .tmp file and then renames it. The
    // record therefore appears only when it is complete, and the polling below never reads half a
    // file.
    test::writeBytes(script, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > %1.tmp\n"
                                            "mv %1.tmp %1\n")
                                 .arg(record)
                                 .toUtf8());
    // The owner execute bit lets the PATH lookup run the script.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // Putting the script's directory first on PATH makes this xdg-email win over any installed
    // one.
    qputenv("PATH", QFile::encodeName(tmp.filePath(QStringLiteral("bin"))) + ':' + oldPath);
    const QString order = tmp.filePath(QStringLiteral("TSOL0001.AUF"));
    test::writeBytes(order, "500000");
    TMailMessage m = message(QStringLiteral("daten@rz-eins.example"));
    m.Anhaenge = {order, tmp.filePath(QStringLiteral("fehlt"))};

    QString error;
    // Without permission for the compose dialog, nothing is started and the error names the
    // reason. With permission, the program is launched.
    EXPECT_FALSE(SendThroughMailProgram(m, false, error));
    EXPECT_TRUE(error.contains(QStringLiteral("ohne Email Dialog"))) << error.toStdString();
    EXPECT_TRUE(SendThroughMailProgram(m, true, error)) << error.toStdString();
    // The program may finish after the call returns, so the test waits up to 100 × 50 ms = 5 s for
    // the record.
    for (int i = 0; i < 100 && !QFileInfo::exists(record); ++i)
        QThread::msleep(50);
    // PATH is restored before the first ASSERT, which would otherwise return early and leave the
    // script on PATH.
    qputenv("PATH", oldPath);
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The missing attachment is dropped and the recipient comes last, after all the options.
    const QStringList expected = {QStringLiteral("--utf8"),  QStringLiteral("--subject"), QStringLiteral("310845672"),
                                  QStringLiteral("--body"),  QStringLiteral("Datenübertragung"),
                                  QStringLiteral("--attach"), order, QStringLiteral("daten@rz-eins.example")};
    EXPECT_EQ(args, expected);
}

// ---------------------------------------------------------------- encryption

TEST(MailCryptoTest, EncryptedForTheRecipientDecryptsWithItsKeyOnly)
{
    const test::Pki pki;
    // Valid from one day ago for 365 days. The organisational unit carries the IK.
    const test::Issued recipient = pki.issue(QStringLiteral("IK663000011"), -1, 365);
    const test::Issued other = pki.issue(QStringLiteral("IK663000022"), -1, 365);
    const QByteArray data("UNA:+.? 'UNB+UNOC:3+310845672+663000011'\xc4\xd6\xdc");

    const QByteArray enc = EncryptForRecipient(data, recipient.der);
    // The plain EDIFACT marker must not be visible in the encrypted bytes.
    EXPECT_FALSE(enc.contains("UNB+UNOC"));
    EXPECT_EQ(test::decrypt(enc, recipient), data);
    // A certificate from the same authority but for another IK cannot open the data.
    EXPECT_TRUE(test::decrypt(enc, other).isEmpty());
    EXPECT_TRUE(test::usesOaepAndAes256(enc));
}

TEST(MailCryptoTest, KeyListInBothFormsAndTheChoiceByIkAndValidity)
{
    const test::Pki pki;
    // Two certificates for the same IK, one valid 700 days and one 30 days, plus one expired 35
    // days ago and one whose organisational unit has no IK.
    const test::Issued current = pki.issue(QStringLiteral("IK663000011"), -10, 700);
    const test::Issued older = pki.issue(QStringLiteral("IK663000011"), -10, 30);
    const test::Issued expired = pki.issue(QStringLiteral("IK663000022"), -400, -35);
    const test::Issued unnamed = pki.issue(QStringLiteral("Rechenzentrum"), -1, 365);
    QTemporaryDir tmp;

    // PEM, and the insurers' form: base64 blocks separated by blank lines.
    const QString pem = tmp.filePath(QStringLiteral("liste.pem"));
    test::writeBytes(pem, older.pem + current.pem + expired.pem + unnamed.pem);
    const QString blocks = tmp.filePath(QStringLiteral("annahme-pkcs.key"));
    QByteArray text;
    // The base64 of each DER certificate is wrapped at 64 columns with CRLF, and a blank line
    // follows each certificate.
    for (const test::Issued* c : {&older, &current, &expired, &unnamed}) {
        const QByteArray b64 = c->der.toBase64();
        for (int i = 0; i < b64.size(); i += 64)
            text += b64.mid(i, 64) + "\r\n";
        text += "\r\n";
    }
    test::writeBytes(blocks, text);

    for (const QString& file : {pem, blocks}) {
        TSchluesselliste list;
        list.Load(file);
        // The expired certificate is still counted. Only the one without an IK is left out: 4 − 1
        // = 3.
        EXPECT_EQ(list.Zertifikate().size(), 3) << "the certificate without IK is skipped";
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Looked up by the digits without the "IK" prefix. Of the two valid certificates for this
        // IK, the one with the later end of validity wins.
        EXPECT_EQ(list.Fuer(QStringLiteral("663000011"), now).Der, current.der) << "valid the longest";
        try {
            // An IK that has only an expired certificate throws an Error mentioning expiry,
            // instead of being treated as unknown.
            list.Fuer(QStringLiteral("663000022"), now);
            ADD_FAILURE() << "expired certificate used";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("abgelaufen"))) << e.message().toStdString();
        }
        try {
            list.Fuer(QStringLiteral("999999999"), now);
            ADD_FAILURE() << "no certificate, yet found";
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("kein Zertifikat für IK 999999999")));
        }
    }
    // A file without any certificate and a missing file both make Load throw.
    test::writeBytes(tmp.filePath(QStringLiteral("leer.pem")), "kein Zertifikat\n");
    TSchluesselliste empty;
    EXPECT_THROW(empty.Load(tmp.filePath(QStringLiteral("leer.pem"))), Error);
    EXPECT_THROW(empty.Load(tmp.filePath(QStringLiteral("fehlt.pem"))), Error);
}

TEST(MailCryptoTest, TheOrderRecordSentAlongDescribesTheEncryptedFile)
{
    // A 348-byte order record: "500000" followed by 342 zeros.
    QByteArray record = "500000" + QByteArray(342, '0');
    // Field positions are 1-based, hence the − 1 for QByteArray offsets.
    record.replace(auftragfeld::Komprimierung.pos - 1, 6, "000000");
    const QByteArray sent = OrderRecordForEncrypted(record, 1234567);
    ASSERT_EQ(sent.size(), 348);
    // Encrypted records get Encrypt "03" and Signatur "00", and the transferred size goes in as 12
    // zero-padded digits: 1234567 → "000001234567".
    EXPECT_EQ(sent.mid(auftragfeld::Encrypt.pos - 1, 2), QByteArray("03"));
    EXPECT_EQ(sent.mid(auftragfeld::Signatur.pos - 1, 2), QByteArray("00"));
    EXPECT_EQ(sent.mid(auftragfeld::DateigroesseTransf.pos - 1, 12), QByteArray("000001234567"));
    // Everything else unchanged.
    QByteArray back = sent;
    back.replace(auftragfeld::Encrypt.pos - 1, 2, record.mid(auftragfeld::Encrypt.pos - 1, 2));
    back.replace(auftragfeld::DateigroesseTransf.pos - 1, 12, record.mid(auftragfeld::DateigroesseTransf.pos - 1, 12));
    EXPECT_EQ(back, record);
    // A record shorter than 348 bytes is rejected with an Error.
    EXPECT_THROW(OrderRecordForEncrypted(QByteArray(100, '0'), 1), Error);
}

} // namespace
} // namespace norvex
