#include "job/SGBJob.h"

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Table.h"
#include "job/JobJournal.h"
#include "sgb/OrderFiles.h"
#include "sgb/SGBAuftrag.h"
#include "sgb/Sgbv.h"
#include "store/AuftragStore.h"
#include "store/RechStore.h"
#include "kt/SGBKTStore.h"
#include "sgb/InvoiceDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <utility>

namespace norvex {

TSGBJob::TSGBJob(TSGBKTStore& kt, TAuftragSTore& orders, TRechStore& archive, int& transferCounter,
                 bool dakotaCheck, TJobJournal* journal)
    : m_kt(kt)
    , m_orders(orders)
    , m_archive(archive)
    , m_transferCounter(transferCounter)
    , m_dakotaCheck(dakotaCheck)
    , m_journal(journal)
{
}

TSGBJob::~TSGBJob() = default;

void TSGBJob::Init(const QString& version, bool centre, const QString& masterDir, const QString& orderArchiveDir,
                   const QString& invoiceArchiveDir, const QString& outDir, const QString& workDir, int procedure,
                   int billingMonth, DateTimeValue versionDate)
{
    Version = version.left(2);
    Zentrum = centre;
    StammVerzeichnis = masterDir;
    AuftragsArchiv = orderArchiveDir;
    RechnungsArchiv = invoiceArchiveDir;
    AusgangsVerzeichnis = outDir;
    ArbeitsVerzeichnis = workDir;
    Testindikator = procedure;
    Abrechnungsmonat = billingMonth;
    VersionDatum = versionDate;
    if (!QFileInfo(workDir).isDir())
        throw Error(QStringLiteral("TSGBJob TempDir existiert nicht."));
    if (!QFileInfo(outDir).isDir())
        throw Error(QStringLiteral("TSGBJob OutDir existiert nicht."));
    // The finished files are copied there; an empty or missing directory
    // would send them into the current directory instead.
    if (orderArchiveDir.isEmpty() || !QFileInfo(orderArchiveDir).isDir())
        throw Error(QStringLiteral("TSGBJob AuftragsArchiv existiert nicht."));
    // Files of an earlier job that ended before they got their names.
    removeStagedLeftovers(workDir);
    removeStagedLeftovers(orderArchiveDir);
    Initialisiert = true;
}

void TSGBJob::journalInvoices(const QStringList& fileNames)
{
    if (!m_journal)
        return;
    QStringList fresh;
    for (const QString& name : fileNames) {
        if (!m_announced.contains(name))
            fresh << name;
    }
    if (fresh.isEmpty())
        return;
    if (!m_journalBegun) {
        m_journal->BeginJob();
        m_journalBegun = true;
    }
    m_journal->Invoices(fresh);
    for (const QString& name : std::as_const(fresh))
        m_announced.insert(name);
}

void TSGBJob::AnnounceInvoices(const QStringList& fileNames)
{
    journalInvoices(fileNames);
}

void TSGBJob::AddRechnung(Table& dataset, const QString& filePath, const QString& ownIK, const QString& bezirk,
                          const QString& land)
{
    dataset.first();
    const QString ikkt = dataset.text(invoice::feld::IKKT);
    const DateTimeValue now = dates::now();
    const QString logDataIK = m_kt.GetDatenIKLog(ikkt, land, bezirk, now);
    const QString physDataIK = m_kt.GetDatenIKPhys(ikkt, land, bezirk, now);
    const QString senderIK = Zentrum ? dataset.text(invoice::feld::IKLE) : ownIK;

    TSgbv* builder = GetJob(logDataIK, physDataIK, bezirk, land, senderIK);
    builder->AddRechnung(dataset);

    const QString fileName = QFileInfo(filePath).fileName();
    // Noted before the file can leave the incoming basket.
    journalInvoices({fileName});
    // Moved rather than copied: the file leaves the incoming basket below
    // anyway, and a rename costs neither a read nor a synced write.
    m_archive.ArchiveInvoice(dataset, filePath, builder->Handle, TRechStore::FileTransfer::Move);
    ArchivierteRechnungen << fileName;
    // Only once the invoice is archived does its file leave the incoming basket.
    if (QFileInfo::exists(filePath) && !QFile::remove(filePath))
        throw Error(QStringLiteral("TSGBJob Rechnungsdatei kann nicht gelöscht werden: ") + filePath);
}

// Builders are keyed on the logical and the physical recipient and the
// sender: two cost bearers that share a logical recipient may still route to
// different physical ones, and one builder for both would refuse the second
// invoice in its recipient check.
int TSGBJob::FindJob(const QString& logDataIK, const QString& physDataIK, const QString& senderIK) const
{
    for (size_t i = 0; i < Builder.size(); ++i) {
        const TSgbv& b = *Builder[i];
        if (b.DatenIKLog == logDataIK && b.DatenIKPhys == physDataIK && b.IKAbsender == senderIK)
            return int(i);
    }
    return -1;
}

TSgbv* TSGBJob::GetJob(const QString& logDataIK, const QString& physDataIK, const QString& bezirk,
                       const QString& land, const QString& senderIK)
{
    const int index = FindJob(logDataIK, physDataIK, senderIK);
    if (index >= 0)
        return Builder[size_t(index)].get();
    return AddJob(logDataIK, physDataIK, bezirk, land, senderIK);
}

bool TSGBJob::handleInUse(const QString& handle) const
{
    for (const auto& order : Auftraege) {
        if (order->Handle == handle)
            return true;
    }
    if (m_orders.IsLoaded() && const_cast<TAuftragSTore&>(m_orders).LocateHandle(handle))
        return true;
    // Any file of an order counts, not only its data file: CopyToArchive
    // keeps an older archive file of the same name, so a left-over order
    // file under this handle would end up beside the new data file.
    for (const QString& dir : {ArbeitsVerzeichnis, AuftragsArchiv}) {
        for (const QString& name : orderfiles::all(handle)) {
            if (QFileInfo::exists(QDir(dir).filePath(name)))
                return true;
        }
    }
    return false;
}

TSgbv* TSGBJob::AddJob(const QString& logDataIK, const QString& physDataIK, const QString& bezirk,
                       const QString& land, const QString& senderIK)
{
    if (FindJob(logDataIK, physDataIK, senderIK) != -1)
        throw Error(QStringLiteral("TSGBJob Job für Empfänger bereits vorhanden."));

    auto order = std::make_unique<TSGBAuftrag>(&m_kt);
    order->SetVersion(Version);
    order->Init(senderIK, senderIK, logDataIK, physDataIK, Testindikator, ArbeitsVerzeichnis, AusgangsVerzeichnis,
                m_transferCounter, m_dakotaCheck);
    // The handle carries the time to the millisecond; two orders for one
    // recipient made within one millisecond would share their file names.
    while (handleInUse(order->Handle))
        order->NextHandle();

    auto builder = std::make_unique<TSgbv>(&m_kt);
    builder->Land = land;
    builder->Bezirk = bezirk;
    builder->Kontakt = Kontakt;
    builder->Init(Version, senderIK, StammVerzeichnis, ArbeitsVerzeichnis, Testindikator, Zentrum,
                  order->Transfernummer, Abrechnungsmonat, physDataIK, logDataIK, VersionDatum);
    order->DtaRef = builder->Referenz;
    builder->SetHandle(order->Handle);
    // Durable before any file of the order can be (WriteFiles syncs it).
    if (m_journal) {
        if (!m_journalBegun) {
            m_journal->BeginJob();
            m_journalBegun = true;
        }
        m_journal->Order(order->Handle, order->Transfernummer, logDataIK, order->DtaRef);
    }
    // Nothing that can fail comes between the order's row and its place in
    // the job: every row the job made is withdrawn by Rollback.
    m_orders.AddOrder(*order);
    Builder.push_back(std::move(builder));
    Auftraege.push_back(std::move(order));
    return Builder.back().get();
}

void TSGBJob::WriteFiles()
{
    // All files of the job reach the disk together: one wait for the disk
    // instead of one per file. The files of the builders written before a
    // failure are still given their names, those of the failing one never.
    WriteBatch files;
    for (size_t i = 0; i < Builder.size(); ++i) {
        TSgbv& builder = *Builder[i];
        TSGBAuftrag& order = *Auftraege[i];
        const int mark = files.staged();
        try {
            builder.CheckData();
            builder.CreateSGBV();
            builder.Transfer = order.Transfer;
            builder.SaveToFile(files);
            order.SetDatei(builder.DateiPfad, builder.Dateiname, files);
            order.WriteAuftrag(files);
            copyToArchive(order, files);
        } catch (...) {
            files.discardFrom(mark);
            try {
                if (m_journal)
                    m_journal->Sync();
                files.commit();
            } catch (const Error&) {
                // The first failure is the one reported; the run withdraws
                // the job's orders either way.
            }
            throw;
        }
        builder.ReleaseContent();
    }
    // The orders are noted for good before their files get their names.
    if (m_journal)
        m_journal->Sync();
    files.commit();
}

void TSGBJob::CopyToArchive(const TSGBAuftrag& order)
{
    copyToArchive(order, directFiles());
}

void TSGBJob::copyToArchive(const TSGBAuftrag& order, FileSink& files)
{
    const QDir work(QFileInfo(order.DatenPfad).absolutePath());
    const QDir archive(AuftragsArchiv);
    for (const QString& name : orderfiles::archived(order.Handle)) {
        const QString source = work.filePath(name);
        const QString target = archive.filePath(name);
        // An older file of the same name in the archive is kept.
        if (files.exists(target))
            continue;
        // Through the atomic write: a copy cut off half way must never
        // stand in the archive under the order's name.
        try {
            files.write(target, files.read(source));
        } catch (const Error&) {
            throw Error(QStringLiteral("TSGBJob Datei %1 konnte nicht nach %2 kopiert werden").arg(source, target));
        }
    }
}

void TSGBJob::removeOrderFiles(const TSGBAuftrag& order)
{
    // The handle named no file when the order was made (handleInUse): every
    // file under it is the order's own.
    for (const QString& dir : {ArbeitsVerzeichnis, AuftragsArchiv}) {
        for (const QString& name : orderfiles::all(order.Handle))
            QFile::remove(QDir(dir).filePath(name));
    }
}

void TSGBJob::Rollback()
{
    // A step that fails does not stop the others: an order row left behind
    // would be handed to DAKOTA without its files, an invoice left archived
    // would never be billed. The first failure is raised at the end.
    std::optional<Error> failure;
    for (const auto& order : Auftraege) {
        try {
            if (m_orders.LocateHandle(order->Handle))
                m_orders.DeleteOrder(*order);
            removeOrderFiles(*order);
        } catch (const Error& e) {
            if (!failure)
                failure = e;
        }
    }
    // The invoices go back: deleting an archive row copies its file back
    // into the incoming basket. An invoice that could not go back stays
    // listed, so that a later Rollback can try again.
    Table& rows = m_archive.Rechnungen();
    QStringList notReturned;
    QStringList returned;
    for (const QString& fileName : std::as_const(ArchivierteRechnungen)) {
        try {
            if (rows.locate(TRechStore::kFileName, {fileName}, Table::CaseInsensitive))
                rows.remove();
            returned << fileName;
        } catch (const Error& e) {
            notReturned << fileName;
            if (!failure)
                failure = e;
        }
    }
    ArchivierteRechnungen = notReturned;
    // What went back, and what was announced and never taken, is no longer
    // the job's: recovery leaves those names alone.
    if (m_journal && !(returned.isEmpty() && m_announced.isEmpty())) {
        // The invoices given back and the files removed are durable before
        // the journal lets go of them.
        try {
            for (const QString& dir : {m_archive.IncomingDir(), ArbeitsVerzeichnis, AuftragsArchiv}) {
                if (QFileInfo(dir).isDir())
                    syncDirectory(dir);
            }
        } catch (const Error& e) {
            if (!failure)
                failure = e;
        }
        QStringList released = returned;
        for (const QString& name : std::as_const(m_announced)) {
            if (!notReturned.contains(name) && !released.contains(name))
                released << name;
        }
        released.sort();
        try {
            m_journal->Returned(released);
            for (const QString& name : std::as_const(released))
                m_announced.remove(name);
        } catch (const Error& e) {
            if (!failure)
                failure = e;
        }
    }
    if (failure)
        throw *failure;
}

} // namespace norvex
