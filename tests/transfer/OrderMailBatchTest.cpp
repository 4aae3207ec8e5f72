// "norvex-batch mail" on the demo after a processing run: every unsent order
// encrypted for its recipient and sent through the loopback SMTP server,
// or refused with its reason and left unsent.
#include "sgb/SGBAuftrag.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "transfer/MailTestSupport.h"

namespace norvex {
namespace {

using test::Issued;
using test::Pki;
using test::Received;
using test::SmtpServer;

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

struct BatchRun {
    int exitCode = -1;
    QString out;
    QString err;
};

BatchRun batch(const QString& home, const QStringList& args, const QString& password = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("NORVEX_HOME"));
    env.remove(QStringLiteral("NORVEX_EMAIL_PWD"));
    if (!password.isEmpty())
        env.insert(QStringLiteral("NORVEX_EMAIL_PWD"), password);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(NORVEX_BATCH), QStringList{QStringLiteral("--home"), home} + args);
    BatchRun r;
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Adds rows to the settings file of the program directory.
void addSettings(const QString& home, const QList<QPair<QString, QString>>& rows)
{
    const QString settings = home + QStringLiteral("/Stammdaten/norvex.XML");
    QString added;
    for (const auto& [key, value] : rows)
        added += QStringLiteral("    <ROW Key=\"%1\" Value=\"%2\"/>\n").arg(key, value);
    QByteArray xml = fileBytes(settings);
    xml.replace("  </ROWDATA>", (added + QStringLiteral("  </ROWDATA>")).toUtf8());
    test::writeBytes(settings, xml);
}

// The demo after a processing run, set up to mail through `port` with the
// key list `keys`; the server on loopback offers no TLS unless a test
// starts it so: the mode "wenn angeboten" of a relay on the own machine.
void prepare(const QString& home, int port, const QByteArray& keys)
{
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    QDirIterator it(QStringLiteral(NORVEX_DEMO_DIR), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        test::writeBytes(home + QLatin1Char('/') + QDir(QStringLiteral(NORVEX_DEMO_DIR)).relativeFilePath(from),
                         fileBytes(from));
    }
    ASSERT_EQ(batch(home, {QStringLiteral("process")}).exitCode, 1); // R2024-0004 is faulty
    test::writeBytes(home + QStringLiteral("/Stammdaten/schluessel.pem"), keys);
    const QString settings = home + QStringLiteral("/Stammdaten/norvex.XML");
    QByteArray xml = fileBytes(settings);
    xml.replace("  </ROWDATA>", QStringLiteral("    <ROW Key=\"EMAIL_SMTP\" Value=\"T\"/>\n"
                                               "    <ROW Key=\"EMAIL_SERVER\" Value=\"127.0.0.1\"/>\n"
                                               "    <ROW Key=\"EMAIL_PORT\" Value=\"%1\"/>\n"
                                               "    <ROW Key=\"EMAIL_SENDER\" Value=\"abrechnung@taxi.example\"/>\n"
                                               "    <ROW Key=\"EMAIL_BCC\" Value=\"  \"/>\n"
                                               "    <ROW Key=\"EMAIL_KEYLIST\" Value=\"Stammdaten/schluessel.pem\"/>\n"
                                               "    <ROW Key=\"EMAIL_TLS\" Value=\"wenn angeboten\"/>\n"
                                               "  </ROWDATA>")
                                    .arg(port)
                                    .toUtf8());
    test::writeBytes(settings, xml);
}

QStringList archivedOrders(const QString& home)
{
    return QDir(home + QStringLiteral("/ArchivA")).entryList({QStringLiteral("*.AUF")}, QDir::Files, QDir::Name);
}

// The demo after a processing run, mailing through a loopback server
// without TLS to the recipient's certificate.
class MailDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start({}));
        home = tmp.filePath(QStringLiteral("demo"));
        prepare(home, server.port(), recipient.pem);
    }

    const Pki pki;
    const Issued recipient = pki.issue(QStringLiteral("IK663000011"), -1, 365);
    SmtpServer server;
    QTemporaryDir tmp;
    QString home;
};

TEST_F(MailDemo, EveryUnsentOrderGoesEncryptedToItsRecipientAndIsMarkedSent)
{
    const QStringList orders = archivedOrders(home);
    ASSERT_EQ(orders.size(), 2);
    QMap<QString, QByteArray> archivedRecords;
    for (const QString& auf : orders)
        archivedRecords.insert(auf, fileBytes(home + QStringLiteral("/ArchivA/") + auf));

    const BatchRun run = batch(home, {QStringLiteral("--verbose"), QStringLiteral("mail")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("TSOL0001: versandt\nTSOL0002: versandt\n"));
    EXPECT_TRUE(run.err.contains(QStringLiteral("2/2 Email: gesendet."))) << run.err.toStdString();

    const QList<Received> got = server.received(2);
    ASSERT_EQ(got.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const Received& r = got.at(i);
        // The placeholder of the order row gives way to the recipient's
        // e-mail channel in the cost-bearer files.
        EXPECT_EQ(r.rcptTos, QStringList{QStringLiteral("daten@rz-eins.example")});
        EXPECT_EQ(r.header("Subject"), QStringLiteral("310845672"));
        const auto files = r.attachments();
        ASSERT_EQ(files.size(), 2);
        const QString transfer = QStringLiteral("TSOL000%1").arg(i + 1);
        EXPECT_EQ(files.at(0).first, transfer + QStringLiteral(".AUF"));
        EXPECT_EQ(files.at(1).first, transfer);
        // Which archived order: the one whose record names this transfer.
        QString handle;
        for (const QString& auf : orders) {
            if (archivedRecords.value(auf).mid(auftragfeld::VerfahrenKennung.pos - 1, 8) == transfer.toLatin1()
                                                                                                 .left(5)
                                                                                                 + transfer.toLatin1()
                                                                                                       .right(3))
                handle = auf.chopped(4);
        }
        ASSERT_FALSE(handle.isEmpty()) << transfer.toStdString();
        const QByteArray plain = fileBytes(home + QStringLiteral("/ArchivA/") + handle);
        EXPECT_FALSE(files.at(1).second.contains("UNB+"));
        EXPECT_EQ(test::decrypt(files.at(1).second, recipient), plain);
        EXPECT_EQ(fileBytes(home + QStringLiteral("/ArchivA/") + handle + QStringLiteral(".ENC")), files.at(1).second);
        // The order record sent says what the data file is.
        const QByteArray sentRecord = files.at(0).second;
        EXPECT_EQ(sentRecord.mid(auftragfeld::Encrypt.pos - 1, 2), QByteArray("03"));
        EXPECT_EQ(sentRecord.mid(auftragfeld::DateigroesseTransf.pos - 1, 12).toLongLong(),
                  files.at(1).second.size());
        // The archive's order file stays as the job wrote it.
        EXPECT_EQ(fileBytes(home + QStringLiteral("/ArchivA/") + handle + QStringLiteral(".AUF")),
                  archivedRecords.value(handle + QStringLiteral(".AUF")));
    }
    const QByteArray store = fileBytes(home + QStringLiteral("/Stammdaten/Auftraege.xml"));
    EXPECT_EQ(store.count("A_VERSANDT=\"2"), 2) << store.toStdString();
    EXPECT_EQ(store.count("A_ENC=\"2"), 2);

    // Nothing left to send: no mail, no line.
    const BatchRun again = batch(home, {QStringLiteral("mail")});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.out.isEmpty()) << again.out.toStdString();
    EXPECT_EQ(server.received(3).size(), 2);
}

// Not sent, said why, left unsent and unencrypted: no certificate for the
// recipient, or no deliverable address (the order row's placeholder and no
// e-mail channel in the cost-bearer files), or the server down.
TEST(OrderMailBatchTest, RefusedOrdersStayUnsent)
{
    const Pki pki;
    SmtpServer server;
    ASSERT_TRUE(server.start({}));
    const struct {
        const char* what;
        QString ou;
        bool dropChannel;
        bool serverDown;
        QString expected;
    } cases[] = {
        {"no certificate", QStringLiteral("IK663000022"), false, false,
         QStringLiteral("kein Zertifikat für IK 663000011")},
        {"placeholder only", QStringLiteral("IK663000011"), true, false,
         QStringLiteral("keine zustellbare Email-Adresse für Empfänger 663000011")},
        {"server down", QStringLiteral("IK663000011"), false, true,
         QStringLiteral("Email: Keine Verbindung zum MailServer Host=127.0.0.1:")},
    };
    for (const auto& c : cases) {
        QTemporaryDir tmp;
        const QString home = tmp.filePath(QStringLiteral("demo"));
        const Issued cert = pki.issue(c.ou, -1, 365);
        prepare(home, c.serverDown ? test::unusedPort() : server.port(), cert.pem);
        if (c.dropChannel) {
            const QString kt = home + QStringLiteral("/Stammdaten/KT_TRANSFER.XML");
            QString xml = QString::fromUtf8(fileBytes(kt));
            xml.remove(QRegularExpression(QStringLiteral("\\n\\s*<ROW K_IK=\"663000011\" DFU_PROTOKOLL=\"070\"[^\\n]*")));
            test::writeBytes(kt, xml.toUtf8());
        }
        const BatchRun run = batch(home, {QStringLiteral("mail")});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << c.what << run.out.toStdString() << run.err.toStdString();
        for (const QString& line : lines) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("Auftrag TSOL000"))) << line.toStdString();
            EXPECT_TRUE(line.contains(QStringLiteral("nicht versandt: ") + c.expected)) << c.what << " " << line.toStdString();
        }
        const QByteArray store = fileBytes(home + QStringLiteral("/Stammdaten/Auftraege.xml"));
        EXPECT_EQ(store.count("A_VERSANDT=\"2"), 0) << c.what;
        // Still on the DAKOTA road: not marked encrypted, and no ".ENC" left
        // that would later pass for a mail that went out.
        EXPECT_EQ(store.count("A_ENC=\"2"), 0) << c.what;
        EXPECT_TRUE(QDir(home + QStringLiteral("/ArchivA")).entryList({QStringLiteral("*.ENC")}).isEmpty()) << c.what;
        EXPECT_TRUE(server.received(0).isEmpty()) << c.what;
    }
}

// With the default "erzwingen": a server without TLS gets neither the
// password nor a mail; one with STARTTLS and its certificate authority in
// EMAIL_CAFILE (relative to the program directory) gets both, protected.
TEST(OrderMailBatchTest, TheSettingsRequireTlsAndTrustTheCaFile)
{
    const Pki pki;
    const Issued recipient = pki.issue(QStringLiteral("IK663000011"), -1, 365);
    test::ServerCertificate certificate;
    ASSERT_TRUE(certificate.make());
    const QStringList login{QStringLiteral("--user"), QStringLiteral("taxi"), QStringLiteral("--password"),
                            QStringLiteral("geheim-42")};
    for (const bool starttls : {false, true}) {
        SCOPED_TRACE(starttls ? "STARTTLS" : "ohne TLS");
        SmtpServer server;
        ASSERT_TRUE(server.start(starttls ? login + certificate.starttls() : login));
        QTemporaryDir tmp;
        const QString home = tmp.filePath(QStringLiteral("demo"));
        prepare(home, server.port(), recipient.pem);
        // No EMAIL_TLS row: the default; a login, and the CA file.
        test::writeBytes(home + QStringLiteral("/Stammdaten/ca.pem"), fileBytes(certificate.cert()));
        QByteArray xml = fileBytes(home + QStringLiteral("/Stammdaten/norvex.XML"));
        xml.replace("    <ROW Key=\"EMAIL_TLS\" Value=\"wenn angeboten\"/>\n", "");
        test::writeBytes(home + QStringLiteral("/Stammdaten/norvex.XML"), xml);
        addSettings(home, {{QStringLiteral("EMAIL_USER"), QStringLiteral("taxi")},
                           {QStringLiteral("EMAIL_CAFILE"), QStringLiteral("Stammdaten/ca.pem")}});

        const BatchRun run = batch(home, {QStringLiteral("mail")}, QStringLiteral("geheim-42"));
        if (starttls) {
            EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
            const QList<Received> got = server.received(2);
            ASSERT_EQ(got.size(), 2);
            for (const Received& r : got) {
                EXPECT_TRUE(r.tls);
                EXPECT_EQ(r.login, QStringLiteral("taxi"));
            }
            EXPECT_EQ(server.authAttempts(), QStringList{QStringLiteral("tls")}); // one session for both
        } else {
            EXPECT_EQ(run.exitCode, 1);
            const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
            for (const QString& line : lines)
                EXPECT_TRUE(line.contains(QStringLiteral("keine verschlüsselte Verbindung (STARTTLS)")))
                    << line.toStdString();
            EXPECT_TRUE(server.authAttempts().isEmpty());
            EXPECT_TRUE(server.received(0).isEmpty());
            EXPECT_TRUE(QDir(home + QStringLiteral("/ArchivA")).entryList({QStringLiteral("*.ENC")}).isEmpty());
        }
        EXPECT_FALSE(run.out.contains(QStringLiteral("geheim-42")));
        EXPECT_FALSE(run.err.contains(QStringLiteral("geheim-42")));
    }
}

// An order rebuilt from the archive may have gone out before: it is not
// mailed until the user says how it stands, and the line names it.
TEST_F(MailDemo, ARebuiltOrderIsNotMailedUntilMarked)
{
    const QString orders = home + QStringLiteral("/Stammdaten/Auftraege.xml");
    QString xml = QString::fromUtf8(fileBytes(orders));
    xml.replace(QStringLiteral("</FIELDS>"),
                QStringLiteral("<FIELD attrname=\"A_REKONSTRUIERT\" fieldtype=\"dateTime\"/></FIELDS>"));
    const QRegularExpression first(QStringLiteral("<ROW ([^>]*A_TRANSFER=\"TSOL0001\")"));
    ASSERT_TRUE(first.match(xml).hasMatch()) << xml.toStdString();
    xml.replace(first, QStringLiteral("<ROW A_REKONSTRUIERT=\"20261201T10:00:00000\" \\1"));
    test::writeBytes(orders, xml.toUtf8());

    const BatchRun run = batch(home, {QStringLiteral("mail")});
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("Auftrag TSOL0001 "))) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("nicht versandt: aus dem Archiv wiederhergestellt, "
                                                    "Versandstatus unbekannt")))
        << lines.at(0).toStdString();
    EXPECT_EQ(lines.at(1), QStringLiteral("TSOL0002: versandt"));
    EXPECT_EQ(server.received(1).size(), 1);
}

} // namespace
} // namespace norvex
