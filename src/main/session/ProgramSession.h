#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace norvex {

class TSGBKTStore;
class TJobJournal;
class TAuftragSTore;
class TDakotaControl;
class TdmDakota;
class TRechStore;
class TSecretStore;
class TSettingsFile;
struct TSettings;

// The directories of a program directory, made absolute at start-up.
struct TVerzeichnisse {
    QString Programm;
    QString Import;         // incoming basket, or the setting SYST_DIRIMP
    QString Eingabe;        // input basket
    QString Export;         // outgoing basket
    QString Temp;           // working directory of the generation job
    QString Stammdaten;     // master data: settings, cost-bearer and store files
    QString ArchivR;        // invoice archive
    QString ArchivA;        // order archive
    QString Downloads;
    QString Datensicherung; // backups
    QString Logs;

    static TVerzeichnisse Beside(const QString& programDir);
};

// An entry of the incoming-basket listing: the bare file name and its marker
// (1 a normal file, 2 a file marked faulty).
struct TEingangsDatei {
    QString name;
    int marker = 1;
};

// The program's long-lived data without any window: directories, settings,
// the cost-bearer directory, the order store and the invoice archive, the
// log, and the data steps of start-up and shutdown. The main window and
// norvex-batch both build on it.
class TProgramSession {
public:
    // The weight of a log line. A log sink may ask for the warnings and
    // errors only: the batch program's commands other than the processing
    // run show their start-up steps only on request.
    enum class LogLevel { Info, Warning, Error };
    // The log lines ("HH:NN:SS text") of at least the sink's level are handed
    // to the sink as they are made; the log keeps every line.
    using LogSink = std::function<void(const QString& line)>;

    TProgramSession(const QString& programDir, std::unique_ptr<TSecretStore> secrets);
    ~TProgramSession();
    TProgramSession(const TProgramSession&) = delete;
    TProgramSession& operator=(const TProgramSession&) = delete;

    void SetLogSink(LogSink sink, LogLevel minimum = LogLevel::Info)
    {
        m_sink = std::move(sink);
        m_sinkLevel = minimum;
    }
    // Told the text of every step of start-up, shutdown and SaveStores (the
    // text without "Init ", also "ABBRUCH " + message), after its log line;
    // the window shows it on its load panel.
    using StepSink = std::function<void(const QString& text)>;
    void SetStepSink(StepSink sink) { m_stepSink = std::move(sink); }
    // Told every warning of loading the settings (an unreachable backup
    // directory) after its log line; the window shows it in a box, the batch
    // program only logs it.
    using WarningSink = std::function<void(const QString& text)>;
    void SetWarningSink(WarningSink sink) { m_warningSink = std::move(sink); }

    // The data steps of start-up: directories, settings, the five cost-bearer
    // files, "Rechnungen.xml", "Auftraege.xml", the recovery of generation
    // jobs that an earlier program run left unfinished (TJobRecovery; only
    // when a journal is there, its lines logged as "Wiederherstellung: ..."),
    // the incoming-basket listing, DAKOTA's readiness when it is activated
    // ("Dakota prüfen...") and the opening transfer-number snapshot.
    // Each step is logged as "Init " + its text. A failure is logged as
    // "Init ABBRUCH " + message (an error) and passed on; the steps after it
    // do not run. The warnings of loading the settings and the cost-bearer
    // files are logged as warnings.
    void Startup();
    // Saves the stores, stops an attached DAKOTA run, runs the automatic
    // backup (when the setting SIK_AUTO is on and a backup step is set),
    // writes the log file and the closing snapshot.
    void Shutdown();
    // The automatic backup of Shutdown ("Datensicherung ..."); the window
    // sets it, the batch program does not.
    void SetAutoBackup(std::function<void()> backup) { m_autoBackup = std::move(backup); }
    // Reading the input basket and the intermediate saves, the start-up's
    // step after the DAKOTA check ("Eingabe Verzeichnis lesen..."); the
    // window sets it, the batch program has no input basket view.
    void SetEingabeStep(std::function<void()> step) { m_eingabeStep = std::move(step); }

    // Appends a log line: the time as "HH:NN:SS", a blank, the text.
    void Log(const QString& text, LogLevel level = LogLevel::Info);
    const QStringList& LogLines() const { return m_log; }

    // Saves the invoice archive and the order store (each unless unchanged
    // since this session saved it) and (when its counters changed) the
    // cost-bearer table. When jobs are noted in the journal and
    // all three were saved, the transfer counter is saved too and the
    // journal removed.
    void SaveStores();
    // After an update put new files in place of the stores' files: the
    // stores stay readable for the views, but this run never writes them
    // again (SaveStores, Shutdown and CommitJobs leave their files alone;
    // CommitJobs throws).
    void ReleaseStores() { m_storesReleased = true; }
    bool StoresReleased() const { return m_storesReleased; }
    // The end of a group of generation jobs: saves, without log lines, the
    // invoice archive, the order store, the cost-bearer table (when its
    // counters changed) and the transfer counter, makes the moves of the
    // invoices durable and removes the journal. Until this returned, a crash
    // undoes the jobs at the next start. Throws the first failure; the
    // journal then stays.
    void CommitJobs();
    // The journal the generation jobs of this session write (exists from
    // start-up on).
    TJobJournal& Journal() { return *m_journal; }
    // True while generation jobs are noted that are not saved for good
    // (CommitJobs): their orders must not be handed out yet.
    bool UnsavedJobs() const;
    // Writes the transfer-number snapshot into `directory` when it names an
    // existing directory.
    void WriteDtaRefLog(const QString& directory, const QString& kind);
    // Writes every log line into a new file in "Logs".
    void SaveLogFile();

    // Lists "*.XML" (case ignored) of the incoming basket.
    std::vector<TEingangsDatei> ReadEingangskorb() const;

    // True once Startup has run to its end; the stores and the settings are
    // then all loaded.
    bool Started() const { return m_started; }
    // True once the settings file object exists (from the settings step of
    // start-up on); Settings() needs it.
    bool HasSettings() const { return m_settings != nullptr; }

    const TVerzeichnisse& Dirs() const { return m_dirs; }
    TSettingsFile& SettingsFile() { return *m_settings; }
    const TSettings& Settings() const;
    TSGBKTStore& KT() { return *m_kt; }
    TAuftragSTore& Orders() { return *m_orders; }
    TRechStore& Archive() { return *m_archive; }
    // DAKOTA control; its settings fields follow the current settings.
    TDakotaControl& Dakota();
    // The reader of DAKOTA's protocol, created on first use; it reads the
    // XML protocol back DAKOTA_PROT_DAYS days.
    TdmDakota& DmDakota();
    // The third status panel (UpdateDakotaStatus): the DAKOTA state.
    QString DakotaStatusText();
    // True while a threaded DAKOTA run is attached whose worker has not ended.
    bool DakotaRunPending() const;

private:
    void InitStep(const QString& text, LogLevel level = LogLevel::Info);
    void finishJournal();
    void saveArchive();
    void saveOrders();
    QString checkDakota();

    TVerzeichnisse m_dirs;
    std::unique_ptr<TSecretStore> m_secrets;
    std::unique_ptr<TSettingsFile> m_settings;
    std::unique_ptr<TSGBKTStore> m_kt;
    std::unique_ptr<TAuftragSTore> m_orders;
    std::unique_ptr<TRechStore> m_archive;
    std::unique_ptr<TJobJournal> m_journal;
    std::unique_ptr<TDakotaControl> m_dakota;
    std::unique_ptr<TdmDakota> m_dmDakota;
    // Revisions of the two store tables as last saved by this session: a
    // table unchanged since is not written again.
    std::optional<quint64> m_archiveSaved;
    std::optional<quint64> m_ordersSaved;
    QStringList m_log;
    LogSink m_sink;
    LogLevel m_sinkLevel = LogLevel::Info;
    StepSink m_stepSink;
    WarningSink m_warningSink;
    std::function<void()> m_autoBackup;
    std::function<void()> m_eingabeStep;
    bool m_started = false;
    bool m_storesReleased = false;
};

} // namespace norvex
