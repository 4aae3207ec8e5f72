#pragma once

#include "core/Dates.h"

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

// A generation job collects the invoices of one processing pass and
// distributes them over billing files: one builder and one order per
// logical recipient, physical recipient and sender. It registers its orders
// in the order store and its invoices in the invoice archive, and deletes an
// invoice file from the incoming basket once the invoice is archived. It
// owns its builders and orders; index i of both lists belongs together.
class TSGBJob {
public:
    // The directory, the stores and the transfer counter (the setting
    // "MAXTRANSFER") must outlive the job. `dakotaCheck` is the setting
    // "DAKOTA_ANN_CHECK" handed to the orders' e-mail look-up.
    TSGBJob(TSGBKTStore& kt, TAuftragSTore& orders, TRechStore& archive, int& transferCounter, bool dakotaCheck);
    ~TSGBJob();
    TSGBJob(const TSGBJob&) = delete;
    TSGBJob& operator=(const TSGBJob&) = delete;

    void Init(const QString& version, bool centre, const QString& masterDir, const QString& orderArchiveDir,
              const QString& invoiceArchiveDir, const QString& outDir, const QString& workDir, int procedure,
              int billingMonth, DateTimeValue versionDate);
    // Takes one invoice loaded in `dataset`, read from `filePath`.
    void AddRechnung(Table& dataset, const QString& filePath, const QString& ownIK, const QString& bezirk,
                     const QString& land);
    // Completes every builder and order, writes their files and copies them
    // into the order archive. The first failure ends it; files of earlier
    // builders stay written.
    void WriteFiles();
    // Withdraws the job's orders from the order store and gives the invoices
    // it took back to the incoming basket (their archive rows are deleted,
    // whose deletion rule copies each file back). A step that fails does not
    // stop the others; the first failure is raised afterwards, and an invoice
    // that did not go back stays listed for another Rollback.
    void Rollback();

    int FindJob(const QString& logDataIK, const QString& physDataIK, const QString& senderIK) const;
    TSgbv* GetJob(const QString& logDataIK, const QString& physDataIK, const QString& bezirk, const QString& land,
                  const QString& senderIK);
    TSgbv* AddJob(const QString& logDataIK, const QString& physDataIK, const QString& bezirk, const QString& land,
                  const QString& senderIK);
    void CopyToArchive(const TSGBAuftrag& order);

    bool Initialisiert = false;
    QString Version;
    DateTimeValue VersionDatum = 0;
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

    TSGBKTStore& m_kt;
    TAuftragSTore& m_orders;
    TRechStore& m_archive;
    int& m_transferCounter;
    bool m_dakotaCheck;
};

} // namespace norvex
