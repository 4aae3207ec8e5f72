// norvex-batch: the program's billing work from the command line.

#include "core/Error.h"
#include "core/Table.h"
#include "frame/ProgramHome.h"
#include "main/DakotaVerarbeitung.h"
#include "main/DruckEinstellungen.h"
#include "main/OrderMail.h"
#include "main/ProcessingRun.h"
#include "main/ProgramSession.h"
#include "main/SecretStore.h"
#include "main/Settings.h"
#include "kt/KTCheck.h"
#include "kt/SGBKTStore.h"
#include "print/ui/BGLForm.h"
#include "print/ui/RechnungForm.h"
#include "transfer/SmtpMailer.h"
#include "store/AuftragStore.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

#include <memory>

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
    "  mail            verschlüsselt und versendet alle offenen Aufträge per Email (SMTP);\n"
    "                  das Kennwort aus dem Schlüsselbund oder aus NORVEX_EMAIL_PWD\n"
    "  print DATEI --pdf AUSGABE [--kurz]\n"
    "                  Rechnungsdruck als PDF (ausführlich, mit --kurz die Kurzform)\n"
    "  cover --pdf AUSGABE [HANDLE...]\n"
    "                  Begleitzettel der Aufträge (ohne HANDLE: aller nicht versandten) als PDF\n"
    "\n"
    "Optionen:\n"
    "  --home DIR      Programmverzeichnis (sonst NORVEX_HOME, sonst das Verzeichnis des Programms, wenn es eines ist)\n"
    "  --verbose       check und resolve zeigen auch die Schritte des Programmstarts\n"
    "  --help          diese Hilfe\n"
    "  --version       Programmversion\n";

// The command line shows the run's progress only through its log lines.
class BatchHost : public norvex::TProzessHost {
public:
    explicit BatchHost(norvex::TProgramSession& session)
        : m_session(session)
    {
    }
    void ProzessProgress(qint64, qint64, const QString&) override {}
    // DAKOTA_AKTIV and DAKOTA_PROC_AUTO on: export, DAKOTA's run and, as
    // the settings ask, its protocol, without a window.
    void RunDakotaSteps() override
    {
        norvex::TDakotaKonsole host(m_session);
        norvex::TDakotaVerarbeitung dakota(m_session, host);
        dakota.AutomatischeSchritte();
    }

private:
    norvex::TProgramSession& m_session;
};

// The value after `option` (removed from `args` with it); empty when the
// option is missing or has no value.
QString takeOption(QStringList& args, const QString& option)
{
    const int at = args.indexOf(option);
    if (at < 0 || at + 1 >= args.size())
        return {};
    const QString value = args.at(at + 1);
    args.remove(at, 2);
    return value;
}

// The ids of the orders named by their handles, or of every unsent order;
// an unknown handle is named in `unknown`.
QList<qint64> orderIds(norvex::TAuftragSTore& store, const QStringList& handles, QString* unknown)
{
    QList<qint64> ids;
    norvex::Table& table = store.Auftraege();
    if (handles.isEmpty()) {
        for (int pos = 0; pos < table.rowCount(); ++pos) {
            const norvex::RecordRef row = table.viewRow(pos);
            if (row.text(QStringLiteral("A_VERSANDT")).isEmpty())
                ids << row.asInt(QStringLiteral("A_ID"));
        }
        return ids;
    }
    for (const QString& handle : handles) {
        if (!store.LocateHandle(handle)) {
            *unknown = handle;
            return {};
        }
        ids << table.asInt(QStringLiteral("A_ID"));
    }
    return ids;
}

// The reports paint with fonts, which takes the GUI application object; the
// batch program never needs a display for them.
bool paintsReports(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "print" || arg == "cover")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    std::unique_ptr<QCoreApplication> application;
    if (paintsReports(argc, argv)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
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
    const QStringList commands{QStringLiteral("process"), QStringLiteral("check"), QStringLiteral("resolve"),
                               QStringLiteral("print"),   QStringLiteral("cover"), QStringLiteral("init"),
                               QStringLiteral("mail"),    QStringLiteral("kt-check")};
    if (!commands.contains(command)) {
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
    QString pdfFile;
    bool kurz = false;
    if (command == QLatin1String("print") || command == QLatin1String("cover")) {
        pdfFile = takeOption(args, QStringLiteral("--pdf"));
        kurz = args.removeAll(QStringLiteral("--kurz")) > 0;
        if (pdfFile.isEmpty() || (command == QLatin1String("print") && args.size() != 1)
            || (command == QLatin1String("cover") && kurz)) {
            err << QString::fromUtf8(Usage);
            return 2;
        }
        pdfFile = QFileInfo(pdfFile).absoluteFilePath();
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

    // The stores and settings saved; a failure there ends with 2.
    auto shutDown = [&](int status) {
        try {
            session.Shutdown();
        } catch (const norvex::Error& e) {
            err << e.message() << "\n";
            return 2;
        }
        return status;
    };

    if (processing) {
        BatchHost host(session);
        norvex::TProzessLauf run(session, host);
        int status = 0;
        try {
            status = run.Run().faulty > 0 ? 1 : 0;
        } catch (const norvex::Error& e) {
            err << e.message() << "\n";
            status = 2;
        }
        return shutDown(status);
    }

    if (command == QLatin1String("check")) {
        BatchHost host(session);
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

    if (command == QLatin1String("mail")) {
        // Unattended: the password from the environment when it is set there,
        // else from the credential store; never from a file.
        QString password = qEnvironmentVariable("NORVEX_EMAIL_PWD");
        if (password.isEmpty() && !session.Settings().EMAIL_USER.isEmpty())
            password = session.SettingsFile().EmailPassword();
        norvex::TOrderMail mail(session.Orders(), session.KT(), norvex::TOrderMail::FromSession(session, password),
                                [&](int sent, int total, bool, const QString& text) {
                                    if (verbose)
                                        err << QStringLiteral("%1/%2 %3").arg(sent).arg(total).arg(text) << "\n";
                                });
        const QList<qint64> ids = mail.UnsentIds();
        int status = 0;
        for (const qint64 id : ids) {
            QString reason;
            if (mail.Send(id, int(ids.size()), reason)) {
                out << session.Orders().Auftraege().current().text(QStringLiteral("A_TRANSFER")) << ": versandt\n";
            } else {
                out << reason << "\n";
                status = 1;
            }
            out.flush();
        }
        norvex::ReleaseMailer();
        return shutDown(status);
    }

    if (command == QLatin1String("print")) {
        try {
            norvex::TQRRechnungForm form(session.KT(), norvex::RechnungDruckEinstellungen(session.Settings()));
            form.SetKurzform(kurz);
            form.WritePdf(QFileInfo(args.first()).absoluteFilePath(), pdfFile);
        } catch (const norvex::Error& e) {
            err << e.message() << "\n";
            return 2;
        }
        return 0;
    }

    if (command == QLatin1String("cover")) {
        QString unknown;
        const QList<qint64> ids = orderIds(session.Orders(), args, &unknown);
        if (!unknown.isEmpty()) {
            err << "norvex-batch: kein Auftrag mit dem Handle " << unknown << "\n";
            return 2;
        }
        if (ids.isEmpty()) {
            err << "norvex-batch: keine Begleitzettel zu drucken (kein offener Auftrag)\n";
            return 2;
        }
        try {
            const norvex::TBegleitzettelReport printed =
                norvex::TqrBGLForm::WritePdf(session.Orders(), norvex::begleitzettel::idList(ids), pdfFile);
            for (const QString& transfer : printed.fehlend)
                err << "Begleitzettel fehlt: " << transfer << "\n";
            return printed.fehlend.isEmpty() ? 0 : 1;
        } catch (const norvex::Error& e) {
            err << e.message() << "\n";
            return 2;
        }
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
