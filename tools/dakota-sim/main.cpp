// dakota-sim: a stand-in for DAKOTA ("dakota30.exe") in tests and the demo.
//
// It answers the switches the program uses:
//   (none)        open the program          "-s"  status query
//   "-x"          process the data directory "-k"  show the protocol
//   "-z IK<ik>"   set the active certificate (nine digits, else code 14)
// Any other command line is answered with 14 ("Falscher Programmaufruf").
//
// Its configuration is "dakota-sim.ini" beside the executable (all keys
// optional):
//   [Exit]     none=, s=, x=, k=, z=   exit code per switch (default 0)
//   [Delay]    none=, s=, x=, k=, z=   milliseconds before answering
//              xfile=                  milliseconds per order file on "-x"
//   [Verhalten] IgnoreQuit=true        a quit request (SIGTERM) is ignored
//   [Pfade]    DataDir=  ExpDir=       DAKOTA's data and output directories
//              ProtXml=                the XML protocol file (appended to)
//              ProtOdbc=               ODBC data source name or connection
//                                      string of the protocol table
//   [Ergebnis] Fehlgeschlagen=A,B      transfer names whose sending fails
//                                      (also quoted: "A,B")
// Every call appends its arguments, each in brackets, as one line to
// "dakota-sim.log" beside the executable.
//
// On "-x" every "*.AUF" file below the data directory is taken out with its
// data file (same name without ".AUF") and moved to the same sub-directory
// of the output directory; each file gets an entry in the XML protocol, and
// each data file a row in the table "tblProtokoll".

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Ik.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

using norvex::Error;

struct Config {
    QSettings ini;
    explicit Config(const QString& path)
        : ini(path, QSettings::IniFormat)
    {
    }
    int number(const QString& key) const { return ini.value(key, 0).toInt(); }
    QString text(const QString& key) const { return ini.value(key).toString().trimmed(); }
    // A list of names separated by ",": written plainly (A,B) the file
    // holds a list, in quotes ("A,B") one text; both give the same names.
    QStringList names(const QString& key) const
    {
        const QVariant value = ini.value(key);
        const QString joined = value.typeId() == QMetaType::QStringList
                                   ? value.toStringList().join(QLatin1Char(','))
                                   : value.toString();
        QStringList result;
        for (const QString& name : joined.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!name.trimmed().isEmpty())
                result << name.trimmed();
        }
        return result;
    }
};

QString escape(const QString& text)
{
    return text.toHtmlEscaped();
}

// "2026-12-13T18:05:00+01:00"
QString zeitpunkt(const QDateTime& time)
{
    const int offset = time.offsetFromUtc() / 60;
    const QChar sign = offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + sign
        + QStringLiteral("%1:%2").arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0')).arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
}

struct Handled {
    QString name;      // file name
    QString kind;      // "NutzdatenDatei" or "AuftragsDatei"
    QString recipient; // the sub-directory
    bool sent = true;
    QDateTime time;
};

QString entryXml(const Handled& file)
{
    QString xml = QStringLiteral("  <Eintrag>\n");
    xml += QStringLiteral("    <DateiTyp>%1</DateiTyp>\n").arg(file.kind);
    xml += QStringLiteral("    <Dateiname>%1</Dateiname>\n").arg(escape(file.name));
    xml += QStringLiteral("    <Empfaenger>%1</Empfaenger>\n").arg(escape(file.recipient));
    const struct {
        const char* action;
        const char* info;
        bool failsWithSending;
    } actions[] = {
        {"DateiGeprueft", "Datei geprüft", false},
        {"DateiVerschluesselt", "Datei verschlüsselt", false},
        {"DateiUebertragen", "Datei übertragen", true},
        {"DateiArchiviert", "Datei archiviert", false},
    };
    for (const auto& a : actions) {
        const bool ok = !(a.failsWithSending && !file.sent);
        xml += QStringLiteral("    <Aktion AktionErfolgreichAusgefuehrt=\"%1\" Zeitpunkt=\"%2\" Information=\"%3\">%4</Aktion>\n")
                   .arg(ok ? QStringLiteral("true") : QStringLiteral("false"), zeitpunkt(file.time),
                        escape(QString::fromUtf8(ok ? a.info : "Übertragung fehlgeschlagen")), QLatin1String(a.action));
    }
    xml += QStringLiteral("  </Eintrag>\n");
    return xml;
}

void appendXmlProtocol(const QString& path, const QList<Handled>& files)
{
    QString entries;
    for (const Handled& file : files)
        entries += entryXml(file);
    QString text;
    const QString closing = QStringLiteral("</DakotaProtokoll>");
    if (QFileInfo::exists(path))
        text = QString::fromUtf8(norvex::readFile(path));
    const qsizetype end = text.lastIndexOf(closing);
    if (end < 0)
        text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DakotaProtokoll Version=\"1.0\">\n") + entries
            + closing + QStringLiteral("\n");
    else
        text.insert(end, entries);
    norvex::writeFileAtomically(path, text.toUtf8());
}

void appendTable(const QString& source, const QList<Handled>& files)
{
    const QString connection = QStringLiteral("dakota-sim");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connection);
        db.setDatabaseName(source);
        if (!db.open())
            throw Error(QStringLiteral("Protokolltabelle nicht erreichbar: ") + db.lastError().text());
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS tblProtokoll (\"INDEX\" VARCHAR(60), PNR INTEGER, "
                                   "DATUM TIMESTAMP, ERGEBNIS BOOLEAN, Versenden VARCHAR(30), AKTION VARCHAR(5))")))
            throw Error(q.lastError().text());
        int pnr = 0;
        if (q.exec(QStringLiteral("SELECT MAX(PNR) FROM tblProtokoll")) && q.next())
            pnr = q.value(0).toInt();
        for (const Handled& file : files) {
            if (file.kind != QLatin1String("NutzdatenDatei"))
                continue;
            q.prepare(QStringLiteral("INSERT INTO tblProtokoll (\"INDEX\", PNR, DATUM, ERGEBNIS, Versenden, AKTION) "
                                     "VALUES (?, ?, ?, ?, ?, ?)"));
            q.addBindValue(file.name + QLatin1Char('_') + file.time.toString(QStringLiteral("yyyyMMddHHmmsszzz")));
            q.addBindValue(++pnr);
            q.addBindValue(file.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            q.addBindValue(file.sent ? 1 : 0);
            q.addBindValue(file.time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
            q.addBindValue(QStringLiteral("V"));
            if (!q.exec())
                throw Error(q.lastError().text());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

void moveFile(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    if (!QFile::rename(from, to))
        throw Error(QStringLiteral("Datei %1 nicht verschiebbar.").arg(from));
}

void process(const Config& config)
{
    const QString dataDir = config.text(QStringLiteral("Pfade/DataDir"));
    const QString expDir = config.text(QStringLiteral("Pfade/ExpDir"));
    if (dataDir.isEmpty() || !QFileInfo(dataDir).isDir())
        return;
    const QStringList failing = config.names(QStringLiteral("Ergebnis/Fehlgeschlagen"));
    const int perFile = config.number(QStringLiteral("Delay/xfile"));

    QStringList orders;
    QDirIterator it(dataDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral(".AUF"), Qt::CaseInsensitive))
            orders << path;
    }
    orders.sort();
    const QDir data(dataDir);
    QList<Handled> handled;
    for (const QString& order : orders) {
        if (perFile > 0)
            QThread::msleep(perFile);
        const QString relative = data.relativeFilePath(order);
        const QString recipient = QFileInfo(relative).path() == QLatin1String(".") ? QString() : QFileInfo(relative).path();
        const QString dataFile = order.left(order.size() - 4);
        const QString transfer = QFileInfo(dataFile).fileName();
        const QDateTime now = QDateTime::currentDateTime();
        const bool sent = !failing.contains(transfer);
        if (QFileInfo::exists(dataFile)) {
            moveFile(dataFile, QDir(expDir).filePath(relative.left(relative.size() - 4)));
            handled << Handled{transfer, QStringLiteral("NutzdatenDatei"), recipient, sent, now};
        }
        moveFile(order, QDir(expDir).filePath(relative));
        handled << Handled{QFileInfo(order).fileName(), QStringLiteral("AuftragsDatei"), recipient, sent, now};
    }
    const QString xml = config.text(QStringLiteral("Pfade/ProtXml"));
    if (!xml.isEmpty())
        appendXmlProtocol(xml, handled);
    const QString odbc = config.text(QStringLiteral("Pfade/ProtOdbc"));
    if (!odbc.isEmpty())
        appendTable(odbc, handled);
}

void appendCallLog(const QString& path, const QStringList& arguments)
{
    QByteArray bytes;
    if (QFileInfo::exists(path))
        bytes = norvex::readFile(path);
    QString line;
    for (const QString& a : arguments)
        line += QLatin1Char('[') + a + QLatin1Char(']');
    bytes += line.toUtf8() + '\n';
    norvex::writeFileAtomically(path, bytes);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QDir home(QCoreApplication::applicationDirPath());
    const Config config(home.filePath(QStringLiteral("dakota-sim.ini")));
    const QStringList args = app.arguments().mid(1);
    // Before the call is logged: a test that sees the log line may rely on it.
    if (config.ini.value(QStringLiteral("Verhalten/IgnoreQuit")).toBool())
        std::signal(SIGTERM, SIG_IGN);
    try {
        appendCallLog(home.filePath(QStringLiteral("dakota-sim.log")), args);

        QString key;
        if (args.isEmpty())
            key = QStringLiteral("none");
        else if (args.size() == 1 && args[0] == QLatin1String("-s"))
            key = QStringLiteral("s");
        else if (args.size() == 1 && args[0] == QLatin1String("-x"))
            key = QStringLiteral("x");
        else if (args.size() == 1 && args[0] == QLatin1String("-k"))
            key = QStringLiteral("k");
        else if (args.size() == 2 && args[0] == QLatin1String("-z") && args[1].startsWith(QLatin1String("IK"))
                 && norvex::ik::isValid(args[1].mid(2)))
            key = QStringLiteral("z");
        else
            return 14; // "Falscher Programmaufruf"

        const int delay = config.number(QStringLiteral("Delay/") + key);
        if (delay > 0)
            QThread::msleep(delay);
        if (key == QLatin1String("x"))
            process(config);
        return config.number(QStringLiteral("Exit/") + key);
    } catch (const Error& e) {
        std::fprintf(stderr, "dakota-sim: %s\n", e.message().toLocal8Bit().constData());
        return 16; // "Interner Fehler."
    }
}
