#pragma once

#include "core/Dates.h"
#include "sgb/AbsenderKontakt.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace norvex {

class Table;
class TSgbv;
class TSGBAuftrag;
class TSGBKTStore;
class TAuftragSTore;
class TRechStore;
class TJobJournal;
class FileSink;

// A generation job collects the invoices of one processing pass and
// distributes them over billing files: one builder and one order per
// logical recipient, physical recipient and sender. It registers its orders
// in the order store and its invoices in the invoice archive, and deletes an
// invoice file from the incoming basket once the invoice is archived. It
// owns its builders and orders; index i of both lists belongs together.
//
// Given a journal, the job notes there every invoice before it may leave the
// incoming basket and every order before its files can reach the disk, so
// that the job can be undone after a crash (TJobRecovery).
class TSGBJob {
public:
    // The directory, the stores and the transfer counter (the setting
    // "MAXTRANSFER") must outlive the job. `dakotaCheck` is the setting
    // "DAKOTA_ANN_CHECK" handed to the orders' e-mail look-up.
    TSGBJob(TSGBKTStore& kt, TAuftragSTore& orders, TRechStore& archive, int& transferCounter, bool dakotaCheck,
            TJobJournal* journal = nullptr);
    ~TSGBJob();
    TSGBJob(const TSGBJob&) = delete;
    TSGBJob& operator=(const TSGBJob&) = delete;

    void Init(const QString& version, bool centre, const QString& masterDir, const QString& orderArchiveDir,
              const QString& invoiceArchiveDir, const QString& outDir, const QString& workDir, int procedure,
              int billingMonth, DateTimeValue versionDate);
    // Notes in the journal the invoice files (names in the incoming basket)
    // that AddRechnung will be given, with one wait for the disk for all.
    // An invoice not announced is noted by AddRechnung itself.
    void AnnounceInvoices(const QStringList& fileNames);
    // Takes one invoice loaded in `dataset`, read from `filePath`.
    void AddRechnung(Table& dataset, const QString& filePath, const QString& ownIK, const QString& bezirk,
                     const QString& land);
    // Completes every builder and order, writes their files and copies them
    // into the order archive. The first failure ends it; files of earlier
    // builders stay written.
    void WriteFiles();
    // Withdraws the job's orders from the order store, removes their files
    // and gives the invoices it took back to the incoming basket (their
    // archive rows are deleted, whose deletion rule copies each file back).
    // A step that fails does not stop the others; the first failure is
    // raised afterwards, and an invoice that did not go back stays listed
    // for another Rollback. With a journal, the invoices given back are
    // noted there before this returns.
    void Rollback();

    int FindJob(const QString& logDataIK, const QString& physDataIK, const QString& senderIK) const;
    TSgbv* GetJob(const QString& logDataIK, const QString& physDataIK, const QString& bezirk, const QString& land,
                  const QString& senderIK);
    TSgbv* AddJob(const QString& logDataIK, const QString& physDataIK, const QString& bezirk, const QString& land,
                  const QString& senderIK);
    // Copies the order's files but its ".ENC" form into the order archive.
    void CopyToArchive(const TSGBAuftrag& order);

    bool Initialisiert = false;
    QString Version;
    DateTimeValue VersionDatum = 0;
    TAbsenderKontakt Kontakt; // handed to every builder
    bool Zentrum = false;
    int Testindikator = 0;
    int Abrechnungsmonat = 0;
    QString ArbeitsVerzeichnis;
    QString AusgangsVerzeichnis;
    QString RechnungsArchiv;
    QString AuftragsArchiv;
    QString StammVerzeichnis;
    std::vector<std::unique_ptr<TSgbv>> Builder;
    std::vector<std::unique_ptr<TSGBAuftrag>> Auftraege;
    // Archive file names of the invoices this job archived and has not
    // given back.
    QStringList ArchivierteRechnungen;

private:
    bool handleInUse(const QString& handle) const;
    void copyToArchive(const TSGBAuftrag& order, FileSink& files);
    void journalInvoices(const QStringList& fileNames);
    void removeOrderFiles(const TSGBAuftrag& order);

    TSGBKTStore& m_kt;
    TAuftragSTore& m_orders;
    TRechStore& m_archive;
    int& m_transferCounter;
    bool m_dakotaCheck;
    TJobJournal* m_journal;
    bool m_journalBegun = false;
    QSet<QString> m_announced; // invoice names noted in the journal
};

} // namespace norvex
