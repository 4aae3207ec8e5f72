/*
 * Holds a program session's directories, settings, stores, job journal and DAKOTA control, and
 * drives start-up, saving and shutdown. Startup must run first: it creates the directories, loads
 * the settings and then the cost-bearer, invoice and order stores, recovers unfinished jobs and
 * reads the incoming basket, setting Started only when every step has passed. SaveStores and
 * CommitJobs write the stores, the archive and the orders only when their table revision changed
 * since the last save, and then finish the job journal. Shutdown saves, stops DAKOTA, may back up
 * and writes the log file. Log lines are kept in memory for that file and also go to an optional
 * sink by level.
 */
#include "main/session/ProgramSession.h"

#include "core/AtomicFile.h"
#include "core/Dates.h"
#include "core/Error.h"
#include "core/Table.h"
#include "job/JobJournal.h"
#include "job/JobRecovery.h"
#include "main/session/SecretStore.h"
#include "main/session/Settings.h"
#include "store/AuftragStore.h"
#include "store/DmDakota.h"
#include "sgb/InvoiceDocument.h"
#include "store/RechStore.h"
#include "kt/SGBKTStore.h"
#include "transfer/DakotaControl.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace norvex {

// Every directory lies beside the program directory under a fixed name; for a program directory P,
// Import is P/import and Stammdaten is P/Stammdaten. Startup later replaces Import and
// Datensicherung from the settings.
TVerzeichnisse TVerzeichnisse::Beside(const QString& programDir)
{
    // absoluteFilePath turns a relative program directory into an absolute one, so every path
    // derived from it is absolute.
    const QDir base(QFileInfo(programDir).absoluteFilePath());
    TVerzeichnisse d;
    d.Programm = base.absolutePath();
    d.Import = base.filePath(QStringLiteral("import"));
    d.Eingabe = base.filePath(QStringLiteral("eingabe"));
    d.Export = base.filePath(QStringLiteral("export"));
    d.Temp = base.filePath(QStringLiteral("temp"));
    d.Stammdaten = base.filePath(QStringLiteral("Stammdaten"));
    d.ArchivR = base.filePath(QStringLiteral("ArchivR"));
    d.ArchivA = base.filePath(QStringLiteral("ArchivA"));
    d.Downloads = base.filePath(QStringLiteral("Downloads"));
    d.Datensicherung = base.filePath(QStringLiteral("Datensicherung"));
    d.Logs = base.filePath(QStringLiteral("Logs"));
    return d;
}

// The settings, the stores and the journal stay null until Startup; only the DAKOTA control exists
// from the start.
TProgramSession::TProgramSession(const QString& programDir, std::unique_ptr<TSecretStore> secrets)
    : m_dirs(TVerzeichnisse::Beside(programDir))
    , m_secrets(std::move(secrets))
    , m_dakota(std::make_unique<TDakotaControl>())
{
}

TProgramSession::~TProgramSession() = default;

const TSettings& TProgramSession::Settings() const
{
    // Requires Startup to have created the settings file; before that m_settings is null.
    return m_settings->Values();
}

TDakotaControl& TProgramSession::Dakota()
{
    // Copies the current DAKOTA settings into the control on every call, so changed settings take
    // effect at once; before Startup the control keeps whatever it held.
    if (m_settings) {
        const TSettings& s = Settings();
        TDakotaInfo& info = m_dakota->DakotaInfo;
        info.DataDir = s.DAKOTA_DATADIR;
        info.InstDir = s.DAKOTA_INSTDIR;
        info.ExpDir = s.DAKOTA_EXPDIR;
        info.ProtFile = s.DAKOTA_PROTFILE;
        info.AnnFile = s.DAKOTA_ANN_FILE;
        info.MultIK = s.DAKOTA_MULTIK;
        info.ProtDays = s.DAKOTA_PROT_DAYS;
    }
    return *m_dakota;
}

TdmDakota& TProgramSession::DmDakota()
{
    // Created on first use; the protocol days are refreshed from the settings on every call.
    if (!m_dmDakota)
        m_dmDakota = std::make_unique<TdmDakota>(m_dirs.Stammdaten);
    if (m_settings)
        m_dmDakota->SetProtDays(Settings().DAKOTA_PROT_DAYS);
    return *m_dmDakota;
}

QString TProgramSession::DakotaStatusText()
{
    // Before the settings are loaded, DAKOTA counts as inactive.
    return Dakota().StatusText(m_settings && Settings().DAKOTA_AKTIV);
}

bool TProgramSession::DakotaRunPending() const
{
    return m_dakota->RunPending();
}

QString TProgramSession::checkDakota()
{
    // A program file that exists but does not start (not executable) is a
    // DAKOTA that is not ready, not a reason to abort the start-up.
    QString text;
    try {
        Dakota().DakotaCheck(text);
    } catch (const Error& e) {
        text = QStringLiteral("Dakota installiert aber nicht bereit (%1)").arg(e.message());
    }
    return text;
}

void TProgramSession::Log(const QString& text, LogLevel level)
{
    // Every line goes to the in-memory log whatever its level, for example "14:03:07 Prozess:
    // Fertig,"; only lines at or above the sink's level also reach the sink.
    const QString line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + text;
    m_log << line;
    if (m_sink && level >= m_sinkLevel)
        m_sink(line);
}

void TProgramSession::InitStep(const QString& text, LogLevel level)
{
    // Logged with the prefix "Init ", while the step sink gets the text without it.
    Log(QStringLiteral("Init ") + text, level);
    if (m_stepSink)
        m_stepSink(text);
}

void TProgramSession::Startup()
{
    InitStep(QStringLiteral("Start..."));
    try {
        InitStep(QStringLiteral("Lade Prüfe Verzeichnisse..."));
        // Created when missing; the master data and the input basket are not.
        for (const QString& dir : {m_dirs.Temp, m_dirs.Export, m_dirs.ArchivR, m_dirs.ArchivA, m_dirs.Downloads,
                                   m_dirs.Logs}) {
            // mkpath also succeeds for a directory that already exists, so only a directory that
            // cannot be made stops the start-up.
            if (!QDir().mkpath(dir))
                throw Error(QStringLiteral("Verzeichnis %1 kann nicht angelegt werden.").arg(dir));
        }

        InitStep(QStringLiteral("Lade Einstellungen..."));
        // The settings file is handed the secret store, so m_secrets must not be null.
        m_settings = std::make_unique<TSettingsFile>(m_dirs.Stammdaten, *m_secrets);
        const TSettingsReport report = m_settings->LoadSettings();
        for (const QString& line : report.log)
            Log(line);
        // Warnings go to the log at warning level and also to the warning sink when one is set.
        for (const QString& line : report.warnings) {
            Log(line, LogLevel::Warning);
            if (m_warningSink)
                m_warningSink(line);
        }
        // The import and backup directories come from the settings, resolved against the program
        // directory; only Import is created here.
        m_dirs.Import = Settings().ImportDirectory(m_dirs.Programm);
        m_dirs.Datensicherung = Settings().BackupDirectory(m_dirs.Programm);
        if (!QDir().mkpath(m_dirs.Import))
            throw Error(QStringLiteral("Verzeichnis %1 kann nicht angelegt werden.").arg(m_dirs.Import));

        const QDir master(m_dirs.Stammdaten);
        m_kt = std::make_unique<TSGBKTStore>();
        InitStep(QStringLiteral("Lade Stammdaten Kostenträger Base..."));
        // The five master-data files are loaded in this order; the store collects their warnings,
        // which are logged together after the last one.
        m_kt->LoadKostentraeger(master.filePath(QStringLiteral("KT_BASE.XML")));
        InitStep(QStringLiteral("Lade Stammdaten Kostenträger Zuordnungen..."));
        m_kt->LoadZuordnung(master.filePath(QStringLiteral("KT_ZUORDN.XML")));
        InitStep(QStringLiteral("Lade Stammdaten Kostenträger Anschriften..."));
        m_kt->LoadAnschriften(master.filePath(QStringLiteral("KT_ANSCHRIFT.XML")));
        InitStep(QStringLiteral("Lade Stammdaten Kostenträger Übermittlungsdaten..."));
        m_kt->LoadTransferdaten(master.filePath(QStringLiteral("KT_TRANSFER.XML")));
        InitStep(QStringLiteral("Lade Stammdaten Schlüssel..."));
        m_kt->LoadSchluessel(master.filePath(QStringLiteral("KT_KEY.XML")));
        for (const QString& line : m_kt->TakeLoadWarnings())
            Log(line, LogLevel::Warning);
        // The settings' minimum transfer number is applied before recovery or any job can hand out
        // numbers.
        m_kt->SetDtaRefMin(Settings().DTAREFMIN);

        m_archive = std::make_unique<TRechStore>();
        m_archive->Configure(m_dirs.Import, m_dirs.ArchivR, {});
        InitStep(QStringLiteral("Lade Stammdaten Rechnungen..."));
        m_archive->Load(master.filePath(QStringLiteral("Rechnungen.xml")));

        m_orders = std::make_unique<TAuftragSTore>();
        m_orders->Configure(m_dirs.Import, m_dirs.ArchivA, m_dirs.Export, Settings().DAKOTA_DATADIR,
                            Settings().DAKOTA_EXPDIR);
        m_orders->SetCopyDir(Settings().DAKOTA_COPYDIR);
        // The store refuses to delete a row without a receiver of its
        // "delete" notice, and a rolled-back job deletes its orders. Without
        // a window nobody shows the notices; the window sets its own
        // receiver after start-up.
        m_orders->SetCallback([](const void*, const QString&, qint64, const QString&) {});
        InitStep(QStringLiteral("Lade Stammdaten Aufträge ..."));
        m_orders->Load(master.filePath(QStringLiteral("Auftraege.xml")));

        // Before anything else touches the stores: jobs an earlier program
        // run left unfinished are undone (or kept, when complete).
        m_journal = std::make_unique<TJobJournal>(m_dirs.Temp);
        TJobRecovery recovery(m_dirs.Temp, m_dirs.ArchivA, *m_archive, *m_orders, *m_kt,
                              m_settings->MaxTransfer());
        // The recovery works on the loaded stores and the saved transfer counter; when Run reports
        // true, its result is committed at once.
        if (recovery.Run([this](const QString& text) { Log(text); })) {
            CommitJobs();
            Log(QStringLiteral("Wiederherstellung: abgeschlossen"));
        }

        InitStep(QStringLiteral("Import Verzeichnis lesen..."));
        // The list is not kept; each processing run reads the basket again.
        ReadEingangskorb();
        InitStep(QStringLiteral("Import Verzeichnis lesen...fertig"));
        if (!Settings().DAKOTA_AKTIV) {
            InitStep(QStringLiteral("Dakota nicht aktiviert."));
        } else {
            InitStep(QStringLiteral("Dakota prüfen..."));
            // checkDakota turns an Error into status text, so a DAKOTA problem is logged with the
            // step instead of aborting start-up.
            InitStep(QStringLiteral("Dakota prüfen...fertig: ") + checkDakota());
        }
        // An optional step set by the caller; without it the input directory is not read.
        if (m_eingabeStep) {
            InitStep(QStringLiteral("Eingabe Verzeichnis lesen..."));
            m_eingabeStep();
            InitStep(QStringLiteral("Eingabe Verzeichnis lesen...fertig"));
        }
        // An "OPEN" snapshot of the transfer numbers into the server directory; WriteDtaRefLog
        // skips it when that directory is not set or does not exist.
        WriteDtaRefLog(Settings().SRVDIR, QStringLiteral("OPEN"));
    } catch (const Error& e) {
        // Any Error leaves m_started false; the step is logged at error level and the error passed
        // on.
        InitStep(QStringLiteral("ABBRUCH ") + e.message(), LogLevel::Error);
        throw;
    }
    m_started = true;
    Log(QStringLiteral("Startup beendet."));
}

void TProgramSession::SaveStores()
{
    // Once the stores are released, nothing is written and no error is raised; CommitJobs throws
    // in the same case.
    if (m_storesReleased)
        return;
    if (m_archive) {
        InitStep(QStringLiteral("Rechnungen speichern ... "));
        saveArchive();
    }
    if (m_orders) {
        InitStep(QStringLiteral("Aufträge speichern ... "));
        saveOrders();
    }
    if (m_kt) {
        InitStep(QStringLiteral("KT-Daten speichern ... "));
        m_kt->SaveKostentraeger(false);
    }
    // The counter is saved and the journal finished only with pending jobs, and only after all
    // three stores were written; if a save above throws, the journal stays pending.
    if (UnsavedJobs() && m_archive && m_orders && m_kt && m_settings) {
        m_settings->SaveMaxTransfer();
        finishJournal();
    }
}

void TProgramSession::saveArchive()
{
    // Skipped while the table's revision equals the one last saved; when no revision has been
    // recorded yet, the archive is saved.
    if (m_archiveSaved && *m_archiveSaved == m_archive->Rechnungen().revision())
        return;
    m_archive->Save();
    m_archiveSaved = m_archive->Rechnungen().revision();
}

void TProgramSession::saveOrders()
{
    // An order store that is not loaded is never saved and records no revision.
    if (!m_orders->IsLoaded())
        return;
    if (m_ordersSaved && *m_ordersSaved == m_orders->Auftraege().revision())
        return;
    m_orders->Save();
    m_ordersSaved = m_orders->Auftraege().revision();
}

void TProgramSession::finishJournal()
{
    // What the journal could undo is durable by now: the archive's save
    // syncs the invoices' moves, a job's write batch its files, and a
    // withdrawn job or the recovery the removals and returns they made.
    m_journal->Finish();
}

void TProgramSession::CommitJobs()
{
    // Unlike SaveStores, a released session is an error here, and all stores and the settings must
    // exist.
    if (m_storesReleased)
        throw Error(QStringLiteral("TProgramSession Daten nach Update freigegeben: Programm neu starten."));
    // Stores first, then the transfer counter, and only then the journal is finished; a failure
    // before Finish leaves the journal pending.
    saveArchive();
    saveOrders();
    m_kt->SaveKostentraeger(false);
    m_settings->SaveMaxTransfer();
    finishJournal();
}

bool TProgramSession::UnsavedJobs() const
{
    // False before Startup has created the journal.
    return m_journal && m_journal->Pending();
}

void TProgramSession::WriteDtaRefLog(const QString& directory, const QString& kind)
{
    // Skipped without an error before start-up or when the directory is empty or missing. The name
    // is the handle time, "_DTAREF_", the kind and ".log".
    if (!m_kt || !m_settings || directory.isEmpty() || !QFileInfo(directory).isDir())
        return;
    const QString name = dates::formatHandleTime(dates::now()) + QStringLiteral("_DTAREF_") + kind
        + QStringLiteral(".log");
    m_kt->SaveDtaRefList(QDir(directory).filePath(name), m_settings->MaxTransfer());
}

void TProgramSession::SaveLogFile()
{
    const QString name = dates::formatHandleTime(dates::now()) + QStringLiteral(".log");
    // Lines are joined with CR LF, and the last one ends with CR LF too.
    writeFileAtomically(QDir(m_dirs.Logs).filePath(name), (m_log.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

void TProgramSession::Shutdown()
{
    InitStep(QStringLiteral("Daten speichern ..."));
    // If saving throws, the later steps, including the DAKOTA stop and the log file, do not run.
    SaveStores();
    InitStep(QStringLiteral("Dakota ..."));
    m_dakota->StopDakota();
    // The backup runs only when a callback was set and the settings ask for it.
    if (m_autoBackup && m_settings && Settings().SIK_AUTO) {
        InitStep(QStringLiteral("Datensicherung ..."));
        m_autoBackup();
    }
    InitStep(QStringLiteral("Protkoll schreiben ..."));
    SaveLogFile();
    if (m_settings && !Settings().SRVDIR.isEmpty()) {
        InitStep(QStringLiteral("DtaRef schreiben ..."));
        WriteDtaRefLog(Settings().SRVDIR, QStringLiteral("CLOSE"));
    }
    InitStep(QStringLiteral("Programm wird beendet."));
}

std::vector<TEingangsDatei> TProgramSession::ReadEingangskorb() const
{
    std::vector<TEingangsDatei> files;
    // Sorted by name, so that a run handles the files in the same order on
    // every machine.
    const QStringList names = QDir(m_dirs.Import).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        // Only ".xml" files in any letter case; a file already named as faulty gets marker 2, any
        // other file gets 1.
        if (!name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
            continue;
        files.push_back({name, invoice::isMarkedFaulty(name) ? 2 : 1});
    }
    return files;
}

} // namespace norvex
