// Every command of norvex-batch, as its usage text lists them, run with
// hostile arguments on hostile program directories: each must end with one
// of its documented exit codes and a message, never by an exception that
// nothing caught (an abort, "terminate called ...").

#include "e2e/ProgramDirectory.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex {
namespace {

const QString kBatch = QStringLiteral(NORVEX_BATCH);
const QString kDemo = QStringLiteral(NORVEX_DEMO_DIR);

struct Lauf {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString out;
    QString err;
};

// The batch program without a credential store (no session bus), without
// a password in the environment, and without NORVEX_HOME.
Lauf batch(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("NORVEX_HOME"));
    env.remove(QStringLiteral("NORVEX_EMAIL_PWD"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/norvex-bus"));
    p.setProcessEnvironment(env);
    p.start(kBatch, args);
    Lauf l;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return l;
    }
    l.status = p.exitStatus();
    l.code = p.exitCode();
    l.out = QString::fromUtf8(p.readAllStandardOutput());
    l.err = QString::fromUtf8(p.readAllStandardError());
    return l;
}

// The command words of the usage text: the lines under "Befehle:" that
// begin with two blanks and a word.
QStringList commandsOfTheUsage()
{
    const Lauf help = batch({QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    QStringList commands;
    bool inCommands = false;
    static const QRegularExpression line(QStringLiteral("^  ([a-z][a-z-]*)\\b"));
    for (const QString& l : help.out.split(QLatin1Char('\n'))) {
        if (l == QLatin1String("Befehle:")) {
            inCommands = true;
            continue;
        }
        if (inCommands && l.isEmpty())
            break;
        const QRegularExpressionMatch m = line.match(l);
        if (inCommands && m.hasMatch())
            commands << m.captured(1);
    }
    return commands;
}

class BatchCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // The demo, set up to mail with a login whose password is nowhere.
        demo = path(QStringLiteral("demo"));
        e2e::copyTree(kDemo, demo);
        const QString settings = demo + QStringLiteral("/Stammdaten/norvex.XML");
        for (const auto& [key, value] : {std::pair{"EMAIL_SMTP", QStringLiteral("T")},
                                         {"EMAIL_SERVER", QStringLiteral("127.0.0.1")},
                                         {"EMAIL_PORT", QStringLiteral("1")}, // nothing listens there
                                         {"EMAIL_USER", QStringLiteral("taxi")},
                                         {"EMAIL_SENDER", QStringLiteral("abrechnung@taxi.example")}})
            e2e::setSetting(settings, QLatin1String(key), value);
        // A program directory whose settings file is not one.
        broken = path(QStringLiteral("kaputt"));
        e2e::copyTree(kDemo, broken);
        testing::putFile(broken + QStringLiteral("/Stammdaten/norvex.XML"), QByteArray("\x00\xff<DATAPACKET", 14));
        // Files that are not what the commands expect.
        binary = path(QStringLiteral("binaer.xml"));
        testing::putFile(binary, QByteArray("\x00\x01\x02\xff\xfe", 5));
        notEmpty = path(QStringLiteral("voll"));
        ASSERT_TRUE(QDir().mkpath(notEmpty));
        testing::putFile(notEmpty + QStringLiteral("/datei"), "x");
    }

    QString path(const QString& name) const { return m_tmp.filePath(name); }

    // Hostile arguments per command; a command missing here fails the test,
    // so that a new one is given its own.
    QMap<QString, QList<QStringList>> hostileArguments() const
    {
        const QString missing = path(QStringLiteral("fehlt/rechnung.xml"));
        const QString pdf = path(QStringLiteral("aus.pdf"));
        const QString unwritable = path(QStringLiteral("binaer.xml/aus.pdf"));
        return {
            {QStringLiteral("process"), {{}}},
            {QStringLiteral("check"), {{missing, binary, m_tmp.path()}}},
            {QStringLiteral("resolve"), {{QStringLiteral("12345")}, {QStringLiteral("10100001\n")}}},
            {QStringLiteral("kt-check"), {{}}},
            {QStringLiteral("init"), {{notEmpty}, {unwritable}}},
            {QStringLiteral("mail"), {{}}},
            {QStringLiteral("print"),
             {{missing, QStringLiteral("--pdf"), pdf}, {binary, QStringLiteral("--pdf"), unwritable}}},
            {QStringLiteral("cover"),
             {{QStringLiteral("--pdf"), unwritable}, {QStringLiteral("--pdf"), pdf, QStringLiteral("UNBEKANNT")}}},
        };
    }

    QTemporaryDir m_tmp;
    QString demo, broken, binary, notEmpty;
};

TEST_F(BatchCommandsTest, NoCommandEndsByAnUncaughtException)
{
    const QStringList commands = commandsOfTheUsage();
    ASSERT_GE(commands.size(), 8) << "Befehle der Hilfe nicht gefunden";
    const QMap<QString, QList<QStringList>> arguments = hostileArguments();
    for (const QString& command : commands) {
        ASSERT_TRUE(arguments.contains(command)) << command.toStdString() << ": keine Argumente im Test";
        for (const QString& home : {demo, broken, path(QStringLiteral("gibt-es-nicht"))}) {
            for (const QStringList& args : arguments.value(command)) {
                const QStringList call = QStringList{QStringLiteral("--home"), home, command} + args;
                SCOPED_TRACE(call.join(QLatin1Char(' ')).toStdString());
                const Lauf l = batch(call);
                ASSERT_EQ(l.status, QProcess::NormalExit) << l.err.toStdString();
                EXPECT_TRUE(l.code >= 0 && l.code <= 2) << l.code << "\n" << l.err.toStdString();
                EXPECT_FALSE(l.err.contains(QStringLiteral("terminate called"))) << l.err.toStdString();
                if (l.code == 2) {
                    EXPECT_FALSE(l.err.trimmed().isEmpty()) << "Ende 2 ohne Meldung";
                }
            }
        }
    }
}

// EMAIL_USER is set, neither NORVEX_EMAIL_PWD nor a credential store holds
// the password: one clear message that says where it must come from, exit
// 2, nothing sent and nothing marked.
TEST_F(BatchCommandsTest, MailWithoutAPasswordSaysWhereItMustComeFrom)
{
    ASSERT_EQ(batch({QStringLiteral("--home"), demo, QStringLiteral("process")}).code, 1); // orders to send
    const Lauf l = batch({QStringLiteral("--home"), demo, QStringLiteral("mail")});
    ASSERT_EQ(l.status, QProcess::NormalExit) << l.err.toStdString();
    EXPECT_EQ(l.code, 2) << l.err.toStdString();
    EXPECT_TRUE(l.err.startsWith(QStringLiteral("norvex-batch mail: kein Kennwort für den Benutzer taxi (EMAIL_USER)")))
        << l.err.toStdString();
    EXPECT_TRUE(l.err.contains(QStringLiteral("NORVEX_EMAIL_PWD"))) << l.err.toStdString();
    EXPECT_TRUE(l.err.contains(QStringLiteral("Nichts versandt."))) << l.err.toStdString();
    EXPECT_TRUE(l.out.isEmpty()) << l.out.toStdString();
    const QByteArray orders = testing::fileBytes(demo + QStringLiteral("/Stammdaten/Auftraege.xml"));
    EXPECT_TRUE(orders.contains("A_TRANSFER=")) << orders.toStdString();
    EXPECT_FALSE(orders.contains("A_VERSANDT=\"2")) << orders.toStdString();
    EXPECT_FALSE(orders.contains("A_ENC=\"2")) << orders.toStdString();
    EXPECT_TRUE(QDir(demo + QStringLiteral("/ArchivA")).entryList({QStringLiteral("*.ENC")}).isEmpty());
}

// The usage text names the mail settings.
TEST_F(BatchCommandsTest, TheUsageNamesTheMailSettings)
{
    const Lauf help = batch({QStringLiteral("--help")});
    for (const char* text : {"EMAIL_TLS", "erzwingen", "wenn angeboten", "EMAIL_CAFILE", "NORVEX_EMAIL_PWD"})
        EXPECT_TRUE(help.out.contains(QLatin1String(text))) << text;
}

} // namespace
} // namespace norvex
