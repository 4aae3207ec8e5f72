#include "main/processing/ProcessingRun.h"

#include "core/AtomicFile.h"
#include "core/ControlChars.h"
#include "core/Error.h"
#include "core/Paths.h"
#include "core/Table.h"
#include "core/Text.h"
#include "main/session/RechnungDatei.h"
#include "main/session/Settings.h"
#include "sgb/InvoiceDocument.h"
#include "job/JobJournal.h"
#include "job/SGBJob.h"
#include "sgb/Sgbv.h"
#include "kt/IKResolution.h"
#include "store/RechStore.h"
#include "kt/SGBKTStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace norvex {

namespace {

// Saves the transfer counter and the stores at the end of a run; the message
// of the first failure, empty when both were saved.
QString saveRunState(TProgramSession& p)
{
    // Each save is tried on its own: a settings file that cannot be written
    // must not keep the stores from being saved.
    QString failure;
    try {
        p.SettingsFile().SaveMaxTransfer();
    } catch (const Error& e) {
        failure = e.message();
    }
    try {
        p.SaveStores();
    } catch (const Error& e) {
        if (failure.isEmpty())
            failure = e.message();
    }
    if (!failure.isEmpty())
        p.Log(QStringLiteral("Prozess: Speichern fehlgeschlagen: ") + failure);
    return failure;
}

} // namespace

TProzessLauf::TProzessLauf(TProgramSession& session, TProzessHost& host)
    : m_session(session)
    , m_host(host)
{
}

QString TProzessLauf::pathOf(const QString& name) const
{
    return QDir(m_session.Dirs().Import).filePath(name);
}

void TProzessLauf::progress(qint64 position, qint64 total, const QString& text)
{
    m_host.ProzessProgress(position, total, text);
    m_session.Log(QStringLiteral("Prozess: ") + text);
    m_host.ProcessEvents();
}

void TProzessLauf::markFaulty(TEingangsDatei& entry)
{
    const QString oldName = entry.name;
    QString newName = invoice::faultyName(oldName);
    const QDir dir(m_session.Dirs().Import);
    // Never overwrite: an older faulty file of the same name keeps its name.
    for (int n = 2; QFileInfo::exists(dir.filePath(newName)); ++n)
        newName = invoice::faultyName(oldName, n);
    // The entry carries the mark either way, so that the generation pass
    // leaves the invoice alone; a file that keeps its name is said so, as
    // the next run will check it again.
    if (QFileInfo::exists(dir.filePath(oldName)) && !QFile::rename(dir.filePath(oldName), dir.filePath(newName)))
        m_session.Log(QStringLiteral("Prozess: Datei %1 kann nicht in %2 umbenannt werden.").arg(oldName, newName));
    entry.name = newName;
    entry.marker = 2;
    ++m_faulty;
    m_host.EingangskorbNotify(QStringLiteral("fehler"), oldName);
}

// A name no archive can take (a line break, a path separator, any control
// character) would fail the generation pass and, in combined mode, the
// whole run: such a file stays in the basket untouched, with one log line
// showing its name escaped, and counts as faulty.
void TProzessLauf::dropUnusableNames()
{
    std::erase_if(m_files, [this](const TEingangsDatei& entry) {
        if (paths::isSafeFileName(entry.name))
            return false;
        m_session.Log(QStringLiteral("Prozess: Ignoriere Datei mit ungültigem Namen: ")
                      + controlchars::escaped(entry.name));
        ++m_faulty;
        return true;
    });
}

DateTimeValue TProzessLauf::CheckInvoice(const QString& path, QSet<QString>& seenNumbers)
{
    const TSettings& s = m_session.Settings();
    std::unique_ptr<Table> doc = LoadRechnung(path);
    doc->first();
    const QString number = doc->text(invoice::feld::SaRechNr);
    m_session.Archive().CheckNotArchived(number);
    // An earlier file of this pass with the same number would be archived
    // first; the second is refused now rather than in the generation pass.
    if (seenNumbers.contains(number))
        throw Error(QStringLiteral("TRechStore Rechnung bereits vorhanden "));
    const DateTimeValue rechDatum = doc->asDateTime(invoice::feld::RechDatum);
    const QString ikkt = doc->text(invoice::feld::IKKT);

    TIKResolution resolution;
    m_session.KT().ResolveIK(ikkt, s.EINR_LAND, s.EINR_BEZIRK, dates::today(), resolution);
    if (resolution.DatenIKLog.isEmpty())
        throw Error(text::format(QStringLiteral("Kein Daten-IK (log) für %s"), {ikkt}));
    if (resolution.DatenIKPhys.isEmpty())
        throw Error(text::format(QStringLiteral("Kein Daten-IK (phy) für %s"), {ikkt}));

    TSgbv sgbv(&m_session.KT());
    sgbv.Land = s.EINR_LAND;
    sgbv.Bezirk = s.EINR_BEZIRK;
    sgbv.Kontakt = s.Kontakt();
    sgbv.InitPruefung(s.Version(), s.EINR_IK, m_session.Dirs().Stammdaten, m_session.Dirs().Temp,
                      s.Abrechnungszentrum(), resolution.DatenIKPhys, resolution.DatenIKLog, s.VERSION_DATUM);
    sgbv.AddRechnung(*doc);
    sgbv.CheckData();
    // The messages are built too, so that an element over its length marks
    // this invoice faulty here instead of failing the generation pass.
    sgbv.CreateSGBV();
    seenNumbers.insert(number);
    return rechDatum;
}

void TProzessLauf::checkPass()
{
    const TSettings& s = m_session.Settings();
    const qint64 n = qint64(m_files.size());
    bool error = false;
    QSet<QString> seen;
    for (qint64 i = 0; i < n; ++i) {
        TEingangsDatei& entry = m_files[size_t(i)];
        const QString path = pathOf(entry.name);
        if (invoice::isMarkedFaulty(entry.name)) {
            progress(i + 1, n, QStringLiteral("Ignoriere ") + entry.name);
            continue;
        }
        try {
            if (s.OPT_XMLCONVERSION) {
                progress(i + 1, n, QStringLiteral("Konvertiere Datei ") + entry.name);
                ConvertXmlFile(path, s.OPT_XMLTOCOMMA);
            }
            progress(i + 1, n, QStringLiteral("Prüfe Rechnung ") + entry.name);
            const DateTimeValue rechDatum = CheckInvoice(path, seen);
            if (rechDatum > m_latest)
                m_latest = rechDatum;
        } catch (const Error& e) {
            progress(i + 1, n, QStringLiteral("FEHLER Rechnung ") + entry.name + QLatin1Char(' ') + e.message());
            markFaulty(entry);
            error = true;
        }
    }
    if (error)
        progress(n, n, QStringLiteral("Prüfung beendet. FEHLER."));
}

void TProzessLauf::combinedPass(int billingMonth)
{
    TProgramSession& p = m_session;
    const TSettings& s = p.Settings();
    const TVerzeichnisse& d = p.Dirs();
    TSGBJob job(p.KT(), p.Orders(), p.Archive(), p.SettingsFile().MaxTransfer(), s.DAKOTA_ANN_CHECK,
                &p.Journal());
    job.Kontakt = s.Kontakt();
    const qint64 n = qint64(m_files.size());
    TEingangsDatei* current = nullptr;
    try {
        job.Init(s.Version(), s.Abrechnungszentrum(), d.Stammdaten, d.ArchivA, d.ArchivR, d.Export, d.Temp,
                 s.SYST_VERF, billingMonth, s.VERSION_DATUM);
        // All invoices the job may take are noted at once: one wait for
        // the disk instead of one per invoice.
        QStringList names;
        for (const TEingangsDatei& entry : m_files) {
            if (!invoice::isMarkedFaulty(entry.name))
                names << entry.name;
        }
        job.AnnounceInvoices(names);
        for (qint64 i = 0; i < n; ++i) {
            TEingangsDatei& entry = m_files[size_t(i)];
            if (invoice::isMarkedFaulty(entry.name)) {
                progress(i + 1, n, QStringLiteral("Ignoriere ") + entry.name);
                continue;
            }
            current = &entry;
            progress(i + 1, n, QStringLiteral("Verarbeite Rechnung ") + entry.name);
            std::unique_ptr<Table> doc = LoadRechnung(pathOf(entry.name));
            job.AddRechnung(*doc, pathOf(entry.name), s.EINR_IK, s.EINR_BEZIRK, s.EINR_LAND);
        }
        // Writing is inside the guarded part: orders whose files were not
        // written must not stay in the order store.
        current = nullptr;
        progress(1, 1, QStringLiteral("Schreibe Dateien... "));
        job.WriteFiles();
    } catch (const Error& e) {
        progress(1, 1, QStringLiteral("Abgebrochen mit Fehler bei Datei  ") + (current ? current->name : QString())
                     + e.message());
        try {
            job.Rollback();
        } catch (const Error& r) {
            p.Log(QStringLiteral("Prozess: Rücknahme unvollständig: ") + r.message());
        }
        if (current)
            markFaulty(*current);
        throw;
    }
    // The job's end: its rows and counters saved for good before anything
    // hands its orders on.
    p.CommitJobs();
    m_host.ShowAusgangskorb();
    progress(1, 1, QStringLiteral("Fertig,"));
}

void TProzessLauf::singlePass(int billingMonth)
{
    TProgramSession& p = m_session;
    const TSettings& s = p.Settings();
    const TVerzeichnisse& d = p.Dirs();
    const qint64 n = qint64(m_files.size());
    // The jobs are saved for good in groups: saving the stores after every
    // invoice would rewrite them once per invoice. A group ends once its
    // jobs took at least twenty times as long as the last save did, which
    // keeps the saves to a few percent of the run; a crash undoes the jobs
    // of the group it interrupts.
    QElapsedTimer sinceCommit;
    sinceCommit.start();
    qint64 lastCommitMs = 0;
    for (qint64 i = 0; i < n; ++i) {
        TEingangsDatei& entry = m_files[size_t(i)];
        if (invoice::isMarkedFaulty(entry.name)) {
            progress(i + 1, n, QStringLiteral("Ignoriere Rechnung ") + entry.name);
            continue;
        }
        TSGBJob job(p.KT(), p.Orders(), p.Archive(), p.SettingsFile().MaxTransfer(), s.DAKOTA_ANN_CHECK,
                    &p.Journal());
        job.Kontakt = s.Kontakt();
        try {
            job.Init(s.Version(), s.Abrechnungszentrum(), d.Stammdaten, d.ArchivA, d.ArchivR, d.Export, d.Temp,
                     s.SYST_VERF, billingMonth, s.VERSION_DATUM);
            progress(i + 1, n, QStringLiteral("Verarbeite Rechnung ") + entry.name);
            std::unique_ptr<Table> doc = LoadRechnung(pathOf(entry.name));
            job.AddRechnung(*doc, pathOf(entry.name), s.EINR_IK, s.EINR_BEZIRK, s.EINR_LAND);
            progress(1, 1, QStringLiteral("Schreibe Dateien... "));
            job.WriteFiles();
        } catch (const Error& e) {
            progress(1, 1, QStringLiteral("Fehler bei ") + entry.name + e.message());
            try {
                job.Rollback();
            } catch (const Error& r) {
                p.Log(QStringLiteral("Prozess: Rücknahme unvollständig: ") + r.message());
            }
            markFaulty(entry);
        }
        if (sinceCommit.elapsed() >= 20 * lastCommitMs) {
            QElapsedTimer commit;
            commit.start();
            p.CommitJobs();
            lastCommitMs = commit.elapsed();
            sinceCommit.restart();
        }
    }
    if (p.UnsavedJobs())
        p.CommitJobs();
}

TProzessErgebnis TProzessLauf::Run()
{
    TProgramSession& p = m_session;
    const TSettings& s = p.Settings();
    m_faulty = 0;
    m_latest = dates::dayOf(dates::now() - 3000);

    // The transfer counter and the stores are saved on every exit, so that
    // numbers handed out before a failure are not handed out again. When the
    // run itself failed, its error is the one passed on; otherwise a failed
    // save is.
    try {
        p.KT().ResetViews();
        // The files are created today: whether the chosen version may be used.
        for (const QString& warnung : VersionWarnings(s.Version(), dates::toDate(dates::today())))
            p.Log(QStringLiteral("Prozess: ") + warnung);
        m_files = p.ReadEingangskorb();
        dropUnusableNames();
        checkPass();
        const int billingMonth = dates::toDate(m_latest).month();
        if (s.SYST_ZUSF)
            combinedPass(billingMonth);
        else
            singlePass(billingMonth);
        if (s.DAKOTA_AKTIV && s.DAKOTA_PROC_AUTO)
            m_host.RunDakotaSteps();
        m_host.ReadAusgangskorb();
        progress(1, 1, QStringLiteral("Fertig,"));
    } catch (...) {
        saveRunState(p);
        throw;
    }
    const QString failure = saveRunState(p);
    if (!failure.isEmpty())
        throw Error(failure);
    return TProzessErgebnis{m_faulty};
}

} // namespace norvex
