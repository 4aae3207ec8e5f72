// norvex-batch: the program's billing work from the command line. The
// commands themselves are in batch/BatchCommands.

#include "batch/BatchCommands.h"
#include "core/Error.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "platform/ProgramHome.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

// The command word of the raw command line (after --verbose and --home DIR).
QByteArray commandWord(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--home")
            ++i;
        else if (!arg.startsWith("--"))
            return arg;
    }
    return {};
}

int runBatch(int argc, char* argv[])
{
    const norvex::TBatchBefehl* befehl = norvex::FindBatchBefehl(QString::fromLocal8Bit(commandWord(argc, argv)));
    // The reports paint with fonts, which takes the GUI application object;
    // the batch program never needs a display for them.
    std::unique_ptr<QCoreApplication> application;
    if (befehl && befehl->paints) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("norvex-batch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NORVEX_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << norvex::BatchUsage();
        return 0;
    }
    if (args.contains(QStringLiteral("--version"))) {
        out << "norvex-batch " << QCoreApplication::applicationVersion() << "\n";
        return 0;
    }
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
        err << norvex::BatchUsage();
        return 2;
    }
    const QString command = args.takeFirst();
    if (!befehl) {
        err << "norvex-batch: unbekannter Befehl " << command << "\n";
        return 2;
    }
    if (!befehl->argsOk(args)) {
        err << norvex::BatchUsage();
        return 2;
    }

    norvex::TBatchAufruf call{args, nullptr, verbose, out, err};
    if (!befehl->session)
        return befehl->run(call);

    const norvex::TProgramHome found =
        norvex::FindProgramHome(homeArgument, qEnvironmentVariable("NORVEX_HOME"),
                                QCoreApplication::applicationDirPath(), norvex::DefaultProgramDirectory());
    if (found.dir.isEmpty()) {
        err << "norvex-batch: " << found.error << "\n";
        return 2;
    }
    norvex::TProgramSession session(found.dir, std::make_unique<norvex::TKeychainSecretStore>());
    // The processing run's log is the program's output; the other commands
    // print their answer and keep the log on standard error, its warnings and
    // errors only unless asked for more.
    const bool processing = command == QLatin1String("process");
    QTextStream& logStream = processing ? out : err;
    using Level = norvex::TProgramSession::LogLevel;
    session.SetLogSink(
        [&logStream](const QString& line) {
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
    call.session = &session;

    int status = 0;
    try {
        status = befehl->run(call);
    } catch (const norvex::Error& e) {
        err << e.message() << "\n";
        status = 2;
    }
    // A command that writes leaves the stores and settings saved; a failure
    // there ends with 2.
    if (befehl->writes) {
        try {
            session.Shutdown();
        } catch (const norvex::Error& e) {
            err << e.message() << "\n";
            return 2;
        }
    }
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    // No command ends by an exception: every failure is a message and the
    // documented exit code 2.
    try {
        return runBatch(argc, argv);
    } catch (const norvex::Error& e) {
        std::fprintf(stderr, "norvex-batch: %s\n", e.message().toLocal8Bit().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norvex-batch: %s\n", e.what());
    }
    return 2;
}
