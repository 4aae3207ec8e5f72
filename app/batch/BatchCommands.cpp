/*
 * Implements the commands of norvex-batch and their table. Each command pairs an argsOk check with
 * a run function that receives a TBatchAufruf: its remaining arguments, the started session when
 * the table says it needs one, and the two streams. BatchBefehle keeps the table in usage order,
 * FindBatchBefehl looks a command up by its exact name, and BatchUsage joins the usage lines
 * between a fixed head and the options. The run functions drive the session's stores and workers
 * and answer with 0, 1 or 2. A norvex::Error they let escape is turned into exit code 2 by
 * runBatch.
 */
#include "batch/BatchCommands.h"

#include "core/Error.h"
#include "core/Table.h"
#include "kt/KTCheck.h"
#include "kt/SGBKTStore.h"
#include "main/dakota/DakotaVerarbeitung.h"
#include "main/orders/OrderMail.h"
#include "main/processing/ProcessingRun.h"
#include "main/session/DruckEinstellungen.h"
#include "main/session/ProgramSession.h"
#include "main/session/Settings.h"
#include "platform/ProgramHome.h"
#include "print/ui/BGLForm.h"
#include "print/ui/RechnungForm.h"
#include "store/AuftragStore.h"
#include "transfer/SmtpMailer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

namespace norvex {

namespace {

// The command line shows the run's progress only through its log lines.
class BatchHost : public TProzessHost {
public:
    // Holds the session by reference, so the host must not outlive the session it was given.
    explicit BatchHost(TProgramSession& session)
        : m_session(session)
    {
    }
    // Progress counts are dropped; the run's log lines reach the console through the session's log
    // sink instead.
    void ProzessProgress(qint64, qint64, const QString&) override {}
    // DAKOTA_AKTIV and DAKOTA_PROC_AUTO on: export, DAKOTA's run and, as
    // the settings ask, its protocol, without a window.
    void RunDakotaSteps() override
    {
        // A console host and the DAKOTA worker are built fresh for each call and live only for
        // that call.
        TDakotaKonsole host(m_session);
        TDakotaVerarbeitung dakota(m_session, host);
        dakota.AutomatischeSchritte();
    }

private:
    TProgramSession& m_session;
};

// The value after `option` (removed from `args` with it); empty when the
// option is missing or has no value.
QString takeOption(QStringList& args, const QString& option)
{
    // Only the first occurrence of the option is looked at.
    const qsizetype at = args.indexOf(option);
    // A trailing option with nothing after it is left in args and yields empty, and the caller
    // treats that the same as a missing option.
    if (at < 0 || at + 1 >= args.size())
        return {};
    const QString value = args.at(at + 1);
    // Removes the option and its value together. For example, {"r.xml","--pdf","o.pdf","--kurz"}
    // returns "o.pdf" and leaves {"r.xml","--kurz"}.
    args.remove(at, 2);
    return value;
}

// The ids of the orders named by their handles, or of every unsent order;
// an unknown handle is named in `unknown`.
QList<qint64> orderIds(TAuftragSTore& store, const QStringList& handles, QString* unknown)
{
    QList<qint64> ids;
    Table& table = store.Auftraege();
    // Without handles, every row of the order table whose A_VERSANDT text is empty is taken, in
    // table order.
    if (handles.isEmpty()) {
        for (int pos = 0; pos < table.rowCount(); ++pos) {
            const RecordRef row = table.viewRow(pos);
            if (row.text(QStringLiteral("A_VERSANDT")).isEmpty())
                ids << row.asInt(QStringLiteral("A_ID"));
        }
        return ids;
    }
    for (const QString& handle : handles) {
        // The first unknown handle ends the search: it is reported through `unknown`, and the ids
        // already collected are dropped.
        if (!store.LocateHandle(handle)) {
            *unknown = handle;
            return {};
        }
        // A_ID is read from the table right after a successful LocateHandle, so these two calls
        // must stay in this order.
        ids << table.asInt(QStringLiteral("A_ID"));
    }
    return ids;
}

int runInit(TBatchAufruf& call)
{
    // When no shared data directory is found, an empty template path is passed. Otherwise its
    // "start" subdirectory is used, e.g. "/usr/share/norvex" gives "/usr/share/norvex/start".
    const QString shared = SharedDataDirectory(QCoreApplication::applicationDirPath());
    try {
        // args.first() exists because oneArg admitted exactly one argument, the new directory.
        InitProgramDirectory(shared.isEmpty() ? QString() : shared + QStringLiteral("/start"), call.args.first());
    } catch (const Error& e) {
        call.err << "norvex-batch init: " << e.message() << "\n";
        return 2;
    }
    // The next steps are printed with the absolute path, so the advice holds whatever the current
    // directory is.
    call.out << InitNextSteps(QFileInfo(call.args.first()).absoluteFilePath());
    return 0;
}

int runProcess(TBatchAufruf& call)
{
    BatchHost host(*call.session);
    TProzessLauf run(*call.session, host);
    // Exit 1 when at least one invoice of the run was faulty, else 0.
    return run.Run().faulty > 0 ? 1 : 0;
}

int runCheck(TBatchAufruf& call)
{
    BatchHost host(*call.session);
    TProzessLauf run(*call.session, host);
    // One `seen` set is shared by every CheckInvoice call, so what one file's check records there
    // is visible to the checks of the files after it.
    QSet<QString> seen;
    bool allGood = true;
    for (const QString& file : call.args) {
        const QString path = QFileInfo(file).absoluteFilePath();
        try {
            run.CheckInvoice(path, seen);
            call.out << file << ": OK\n";
        } catch (const Error& e) {
            // A failing file is reported on standard output next to the OK lines, and the
            // remaining files are still checked.
            call.out << file << ": " << e.message() << "\n";
            allGood = false;
        }
    }
    return allGood ? 0 : 1;
}

int runResolve(TBatchAufruf& call)
{
    TProgramSession& session = *call.session;
    const TSettings& s = session.Settings();
    bool resolved = false;
    QString report =
        session.KT().GetIKReport(call.args.first(), s.EINR_LAND, s.EINR_BEZIRK, dates::today(), &resolved);
    // Turns CRLF line ends into plain LF, so the report's lines end the same way as the other
    // output.
    report.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    call.out << report << "\n";
    return resolved ? 0 : 1;
}

int runKtCheck(TBatchAufruf& call)
{
    const TSettings& s = call.session->Settings();
    const std::vector<TKTBefund> found = KTCheck(call.session->KT(), s.EINR_LAND, s.EINR_BEZIRK, dates::today());
    for (const TKTBefund& finding : found)
        call.out << finding.Zeile() << "\n";
    return found.empty() ? 0 : 1;
}

int runMail(TBatchAufruf& call)
{
    TProgramSession& session = *call.session;
    // Unattended: the password from the environment when it is set there,
    // else from the credential store; never from a file. Without one there
    // is no mail to send: said once, exit 2, nothing sent.
    QString password = qEnvironmentVariable("NORVEX_EMAIL_PWD");
    const QString user = session.Settings().EMAIL_USER;
    // The credential store is only asked when the environment gave nothing and EMAIL_USER is not
    // blank. With a blank user, the run goes on with the environment's value even if it is empty.
    if (password.isEmpty() && !user.trimmed().isEmpty()) {
        QString why;
        try {
            password = session.SettingsFile().EmailPassword();
            if (password.isEmpty())
                why = QStringLiteral("im Anmeldedatenspeicher ist keines hinterlegt");
        } catch (const Error& e) {
            // A failing credential store does not end the command at once; its message becomes the
            // reason printed below.
            why = e.message();
        }
        if (password.isEmpty()) {
            call.err << "norvex-batch mail: kein Kennwort für den Benutzer " << user << " (EMAIL_USER): " << why
                     << "\nDas Kennwort unter \"Einstellungen\" speichern oder für den unbeaufsichtigten Betrieb in "
                        "der Umgebungsvariablen NORVEX_EMAIL_PWD übergeben. Nichts versandt.\n";
            return 2;
        }
    }
    const bool verbose = call.verbose;
    QTextStream& err = call.err;
    // err is captured by reference and verbose by value, so the progress callback writes to this
    // call's error stream only when --verbose was given.
    TOrderMail mail(session.Orders(), session.KT(), TOrderMail::FromSession(session, password),
                    [&err, verbose](int sent, int total, bool, const QString& text) {
                        if (verbose)
                            err << QStringLiteral("%1/%2 %3").arg(sent).arg(total).arg(text) << "\n";
                    });
    // The unsent ids are fetched once before sending, so the total handed to each Send stays the
    // same for the whole loop.
    const QList<qint64> ids = mail.UnsentIds();
    int status = 0;
    for (const qint64 id : ids) {
        QString reason;
        if (mail.Send(id, int(ids.size()), reason)) {
            // The confirmation reads A_TRANSFER from the order table's current row after Send, so
            // it names whichever order that row points to then.
            call.out << session.Orders().Auftraege().current().text(QStringLiteral("A_TRANSFER")) << ": versandt\n";
        } else {
            call.out << reason << "\n";
            // A failed order sets exit code 1 but does not stop the loop, so later orders are
            // still tried.
            status = 1;
        }
        // Flushing after each order shows every result while the remaining orders are still being
        // sent.
        call.out.flush();
    }
    // Called once after the loop, whatever the outcome of the sends.
    ReleaseMailer();
    return status;
}

bool printArgsOk(const QStringList& args)
{
    QStringList rest = args;
    // --kurz may appear any number of times and anywhere; all copies are removed before the rest
    // is counted.
    const bool kurz = rest.removeAll(QStringLiteral("--kurz")) > 0;
    (void)kurz;
    // Requires a --pdf value and exactly one argument left, the invoice file. For example,
    // {"--pdf","o.pdf"} fails because nothing remains.
    return !takeOption(rest, QStringLiteral("--pdf")).isEmpty() && rest.size() == 1;
}

int runPrint(TBatchAufruf& call)
{
    QStringList args = call.args;
    // The output path is made absolute before the form writes it.
    const QString pdfFile = QFileInfo(takeOption(args, QStringLiteral("--pdf"))).absoluteFilePath();
    const bool kurz = args.removeAll(QStringLiteral("--kurz")) > 0;
    TQRRechnungForm form(call.session->KT(), RechnungDruckEinstellungen(call.session->Settings()));
    form.SetKurzform(kurz);
    // args.first() is the invoice file, since printArgsOk left exactly one argument once --pdf and
    // --kurz were removed.
    form.WritePdf(QFileInfo(args.first()).absoluteFilePath(), pdfFile);
    return 0;
}

bool coverArgsOk(const QStringList& args)
{
    QStringList rest = args;
    // --kurz is refused here because cover sheets have no short form; every argument besides --pdf
    // and its value is taken as a handle.
    return !takeOption(rest, QStringLiteral("--pdf")).isEmpty() && !rest.contains(QStringLiteral("--kurz"));
}

int runCover(TBatchAufruf& call)
{
    QStringList args = call.args;
    const QString pdfFile = QFileInfo(takeOption(args, QStringLiteral("--pdf"))).absoluteFilePath();
    QString unknown;
    const QList<qint64> ids = orderIds(call.session->Orders(), args, &unknown);
    // An unknown handle ends with 2 before anything is printed, even when the other handles were
    // found.
    if (!unknown.isEmpty()) {
        call.err << "norvex-batch: kein Auftrag mit dem Handle " << unknown << "\n";
        return 2;
    }
    // Without handles and without unsent orders there is nothing to print, which also ends with 2.
    if (ids.isEmpty()) {
        call.err << "norvex-batch: keine Begleitzettel zu drucken (kein offener Auftrag)\n";
        return 2;
    }
    const TBegleitzettelReport printed =
        TqrBGLForm::WritePdf(call.session->Orders(), begleitzettel::idList(ids), pdfFile);
    for (const QString& transfer : printed.fehlend)
        call.err << "Begleitzettel fehlt: " << transfer << "\n";
    // Exit 1 when any cover sheet was missing; each missing transfer is named on standard error.
    return printed.fehlend.isEmpty() ? 0 : 1;
}

bool noArgs(const QStringList& args)
{
    return args.isEmpty();
}
bool oneArg(const QStringList& args)
{
    return args.size() == 1;
}
bool someArgs(const QStringList& args)
{
    return !args.isEmpty();
}

} // namespace

// The table is built once on first use; FindBatchBefehl hands out pointers into it, and they stay
// valid for the rest of the program.
const std::vector<TBatchBefehl>& BatchBefehle()
{
    // name, usage, session, writes, paints, arguments, run
    static const std::vector<TBatchBefehl> befehle{
        {"process", "  process         Verarbeitungslauf über den Eingangskorb\n", true, true, false, noArgs,
         runProcess},
        {"check", "  check DATEI...  prüft Rechnungsdateien, ändert nichts\n", true, false, false, someArgs, runCheck},
        {"resolve", "  resolve IK      Empfängerermittlung einer IK\n", true, false, false, oneArg, runResolve},
        {"kt-check", "  kt-check        prüft die Kostenträger-Dateien, eine Zeile je Befund\n", true, false, false,
         noArgs, runKtCheck},
        {"init", "  init DIR        legt ein neues, leeres Programmverzeichnis an\n", false, false, false, oneArg,
         runInit},
        {"mail",
         "  mail            verschlüsselt und versendet alle offenen Aufträge per Email (SMTP);\n"
         "                  das Kennwort aus dem Schlüsselbund oder aus NORVEX_EMAIL_PWD;\n"
         "                  Einstellungen: EMAIL_TLS (erzwingen (Vorgabe) | wenn angeboten | aus),\n"
         "                  EMAIL_CAFILE (CA-Datei des Mail-Servers, PEM);\n"
         "                  Ende 0 alle versandt, 1 nicht alle, 2 ohne Kennwort oder Programmverzeichnis\n",
         true, true, false, noArgs, runMail},
        {"print",
         "  print DATEI --pdf AUSGABE [--kurz]\n"
         "                  Rechnungsdruck als PDF (ausführlich, mit --kurz die Kurzform)\n",
         true, false, true, printArgsOk, runPrint},
        {"cover",
         "  cover --pdf AUSGABE [HANDLE...]\n"
         "                  Begleitzettel der Aufträge (ohne HANDLE: aller nicht versandten) als PDF\n",
         true, false, true, coverArgsOk, runCover},
    };
    return befehle;
}

const TBatchBefehl* FindBatchBefehl(const QString& name)
{
    for (const TBatchBefehl& befehl : BatchBefehle()) {
        // The name must match exactly, including case.
        if (name == QLatin1String(befehl.name))
            return &befehl;
    }
    return nullptr;
}

QString BatchUsage()
{
    // The usage lines come from the table, so a new command appears in the help without changing
    // this head.
    QString usage = QStringLiteral("Aufruf: norvex-batch [--home VERZEICHNIS] [--verbose] BEFEHL [ARGUMENTE]\n"
                                   "\n"
                                   "Befehle:\n");
    for (const TBatchBefehl& befehl : BatchBefehle())
        usage += QString::fromUtf8(befehl.usage);
    usage += QStringLiteral(
        "\n"
        "Optionen:\n"
        "  --home DIR      Programmverzeichnis (sonst NORVEX_HOME, sonst das Verzeichnis des Programms, wenn es eines "
        "ist)\n"
        "  --verbose       check und resolve zeigen auch die Schritte des Programmstarts\n"
        "  --help          diese Hilfe\n"
        "  --version       Programmversion\n");
    return usage;
}

} // namespace norvex
