// norvex-batch: the program's billing work from the command line.

#include "core/Error.h"
#include "frame/ProgramHome.h"
#include "main/ProcessingRun.h"
#include "main/ProgramSession.h"
#include "main/SecretStore.h"
#include "main/Settings.h"
#include "kt/KTCheck.h"
#include "kt/SGBKTStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

namespace {

const char* const Usage =
    "Aufruf: norvex-batch [--home VERZEICHNIS] [--verbose] BEFEHL [ARGUMENTE]\n"
    "\n"
    "Befehle:\n"
    "  process         Verarbeitungslauf über den Eingangskorb\n"
    "  check DATEI...  prüft Rechnungsdateien, ändert nichts\n"
    "  resolve IK      Empfängerermittlung einer IK\n"
    "  kt-check        prüft die Kostenträger-Dateien, eine Zeile je Befund\n"
    "  init DIR        legt ein neues, leeres Programmverzeichnis an\n"
    "\n"
    "Optionen:\n"
    "  --home DIR      Programmverzeichnis (sonst NORVEX_HOME, sonst das Verzeichnis des Programms, wenn es eines ist)\n"
    "  --verbose       check und resolve zeigen auch die Schritte des Programmstarts\n"
    "  --help          diese Hilfe\n"
    "  --version       Programmversion\n";

// The command line shows the run's progress only through its log lines.
class BatchHost : public norvex::TProzessHost {
public:
    void ProzessProgress(qint64, qint64, const QString&) override {}
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvex-batch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NORVEX_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        err << QString::fromUtf8(Usage);
        return 2;
    }
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << QString::fromUtf8(Usage);
        return 0;
    }
    if (args.contains(QStringLiteral("--version"))) {
        out << "norvex-batch " << QCoreApplication::applicationVersion() << "\n";
        return 0;
    }

    // An option that may stand anywhere on the line.
    const bool verbose = args.removeAll(QStringLiteral("--verbose")) > 0;
    QString homeArgument;
    if (!args.isEmpty() && args.first() == QLatin1String("--home")) {
        if (args.size() < 2) {
            err << "norvex-batch: --home braucht ein Verzeichnis\n";
            return 2;
        }
        homeArgument = args.at(1);
        args = args.mid(2);
    }
    if (args.isEmpty()) {
        err << QString::fromUtf8(Usage);
        return 2;
    }
    const QString command = args.takeFirst();
    if (command != QLatin1String("process") && command != QLatin1String("check")
        && command != QLatin1String("resolve") && command != QLatin1String("init")
        && command != QLatin1String("kt-check")) {
        err << "norvex-batch: unbekannter Befehl " << command << "\n";
        return 2;
    }

    // A new program directory from the installation's clean one; needs no
    // program directory of its own.
    if (command == QLatin1String("init")) {
        if (args.size() != 1) {
            err << QString::fromUtf8(Usage);
            return 2;
        }
        const QString shared = norvex::SharedDataDirectory(QCoreApplication::applicationDirPath());
        try {
            norvex::InitProgramDirectory(shared.isEmpty() ? QString() : shared + QStringLiteral("/start"),
                                         args.first());
        } catch (const norvex::Error& e) {
            err << "norvex-batch init: " << e.message() << "\n";
            return 2;
        }
        out << norvex::InitNextSteps(QFileInfo(args.first()).absoluteFilePath());
        return 0;
    }

    const norvex::TProgramHome found = norvex::FindProgramHome(
        homeArgument, qEnvironmentVariable("NORVEX_HOME"), QCoreApplication::applicationDirPath(),
        norvex::DefaultProgramDirectory());
    if (found.dir.isEmpty()) {
        err << "norvex-batch: " << found.error << "\n";
        return 2;
    }
    const QString home = found.dir;
    if ((command == QLatin1String("check") && args.isEmpty())
        || (command == QLatin1String("resolve") && args.size() != 1)
        || (command == QLatin1String("kt-check") && !args.isEmpty())) {
        err << QString::fromUtf8(Usage);
        return 2;
    }

    norvex::TProgramSession session(home, std::make_unique<norvex::TKeychainSecretStore>());
    // The processing run's log is the program's output; the other commands
    // print their answer and keep the log on standard error, its warnings and
    // errors only unless asked for more.
    const bool processing = command == QLatin1String("process");
    QTextStream& logStream = processing ? out : err;
    using Level = norvex::TProgramSession::LogLevel;
    session.SetLogSink(
        [&](const QString& line) {
            logStream << line << "\n";
            logStream.flush();
        },
        processing || verbose ? Level::Info : Level::Warning);
    try {
        session.Startup();
    } catch (const norvex::Error& e) {
        // The other commands have the failure's log line on standard error.
        if (processing)
            err << "ABBRUCH " << e.message() << "\n";
        return 2;
    }

    if (processing) {
        BatchHost host;
        norvex::TProzessLauf run(session, host);
        int status = 0;
        try {
            status = run.Run().faulty > 0 ? 1 : 0;
        } catch (const norvex::Error& e) {
            err << e.message() << "\n";
            status = 2;
        }
        try {
            session.Shutdown();
        } catch (const norvex::Error& e) {
            err << e.message() << "\n";
            status = 2;
        }
        return status;
    }

    if (command == QLatin1String("check")) {
        BatchHost host;
        norvex::TProzessLauf run(session, host);
        QSet<QString> seen;
        bool allGood = true;
        for (const QString& file : args) {
            const QString path = QFileInfo(file).absoluteFilePath();
            try {
                run.CheckInvoice(path, seen);
                out << file << ": OK\n";
            } catch (const norvex::Error& e) {
                out << file << ": " << e.message() << "\n";
                allGood = false;
            }
        }
        return allGood ? 0 : 1;
    }

    if (command == QLatin1String("kt-check")) {
        const norvex::TSettings& s = session.Settings();
        const std::vector<norvex::TKTBefund> found =
            norvex::KTCheck(session.KT(), s.EINR_LAND, s.EINR_BEZIRK, norvex::dates::today());
        for (const norvex::TKTBefund& finding : found)
            out << finding.Zeile() << "\n";
        return found.empty() ? 0 : 1;
    }

    // resolve
    const norvex::TSettings& s = session.Settings();
    bool resolved = false;
    QString report =
        session.KT().GetIKReport(args.first(), s.EINR_LAND, s.EINR_BEZIRK, norvex::dates::today(), &resolved);
    report.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out << report << "\n";
    return resolved ? 0 : 1;
}
