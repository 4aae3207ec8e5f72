#pragma once

#include "core/Dates.h"

#include <QString>

namespace norvex {

class FileSink;
class TSGBKTStore;

// The order file that travels with one billing data file: a fixed record of
// 348 characters telling the communication program who sends the file to
// whom, under which transfer name, how large it is and when it was made.
class TSGBAuftrag {
public:
    static constexpr int RecordLength = 348;

    // The cost-bearer directory gives the recipient's name and e-mail
    // channel; it must outlive the order.
    explicit TSGBAuftrag(TSGBKTStore* kt);

    // Checks and fills the order. `transferCounter` is the running transfer
    // number of the settings; it is advanced (999 wraps to 1) and becomes
    // this order's number. `dakotaCheck` asks the e-mail look-up to insist
    // that DAKOTA lists the recipient.
    void Init(const QString& absEignerIK, const QString& absPhysIK, const QString& empfEignerIK,
              const QString& empfPhysIK, int procedure, const QString& inPath, const QString& outPath,
              int& transferCounter, bool dakotaCheck);
    // Moves the handle's time on by one millisecond: the job calls it until
    // the handle names no existing order or file.
    void NextHandle();
    // Binds the written billing data file, measures it and makes its ".ENC"
    // copy. `files` holds the data file and takes the copy.
    void SetDatei(const QString& dataPath, const QString& logicalName);
    void SetDatei(const QString& dataPath, const QString& logicalName, FileSink& files);
    // Builds the record and writes it (348 bytes, no line end) to AufPfad and
    // the token log to AufPfad + ".LOG", through `files`.
    void WriteAuftrag();
    void WriteAuftrag(FileSink& files);
    // Places one field of `len` characters at the 1-based position `pos`.
    void PutToken(QString& record, int pos, const QString& value, const QString& name, int len);
    // The record as WriteAuftrag writes it.
    QString BuildRecord();

    bool Initialisiert = false;
    QString TokenLog;
    QString InPath, OutPath;
    QString Handle;
    DateTimeValue HandleZeit = 0; // the time in the handle
    QString Transfer;
    QString DatenPfad, EncPfad, AufPfad;
    int Sequenznr = 0;
    QString Verfahren = QStringLiteral("T");
    int Testindikator = 0;
    int Transfernummer = 1;
    QString AbsEignerIK, AbsPhysIK, EmpfEignerIK, EmpfPhysIK;
    QString EmpfName;
    QString EmpfEmail;
    QString Dateiname;
    QString Datumerstellung;
    QString DatumTXStart;
    qint64 DateigroesseOrig = 0;
    qint64 DateigroesseTransf = 0;
    QString ZeichenSatz = QStringLiteral("I7");
    int Komprimierung = 0, Encrypt = 0, Signatur = 0;
    QString Satzformat = QStringLiteral("   ");
    int Satzlaenge = 0, Blocklaenge = 0;
    QString EmailAbsender;
    qint64 DtaRef = 0;

private:
    TSGBKTStore* m_kt;
};

} // namespace norvex
