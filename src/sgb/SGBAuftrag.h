#pragma once

#include "core/Dates.h"

#include <QString>

namespace norvex {

class FileSink;
class TSGBKTStore;

// One field of the order record: its 1-based position and its length as the
// communication program reads them, and its name in the token log.
struct TAuftragFeld {
    int pos;
    int len;
    const char* name;
};

// The layout of the order record, field by field. The writer places and the
// reader takes every field by these entries, so the two cannot drift apart.
namespace auftragfeld {
inline constexpr TAuftragFeld Identifikator{1, 6, "Identifikator"};
inline constexpr TAuftragFeld Version{7, 2, "Version"};
inline constexpr TAuftragFeld LaengeAuftrag{9, 8, "LaengeAuftrag"};
inline constexpr TAuftragFeld Sequenznr{17, 3, "Sequenznr"};
inline constexpr TAuftragFeld VerfahrenKennung{20, 5, "VerfahrenKennung"};
inline constexpr TAuftragFeld Transfernummer{25, 3, "Transfernummer"};
inline constexpr TAuftragFeld VerfahrenKennungSpez{28, 5, "VerfahrenKennungSpez"};
inline constexpr TAuftragFeld AbsenderEigner{33, 15, "AbsenderEigner"};
inline constexpr TAuftragFeld AbsenderPhys{48, 15, "AbsenderPhys"};
inline constexpr TAuftragFeld EmpEigner{63, 15, "EmpEigner"};
inline constexpr TAuftragFeld EmpfPhysisch{78, 15, "EmpfPhysisch"};
inline constexpr TAuftragFeld FehlerNummer{93, 6, "FehlerNummer"};
inline constexpr TAuftragFeld FehlerMassnahme{99, 6, "FehlerMassnahme"};
inline constexpr TAuftragFeld Dateiname{105, 11, "Dateiname"};
inline constexpr TAuftragFeld Datumerstellung{116, 14, "Datumerstellung"};
inline constexpr TAuftragFeld DatumTXStart{130, 14, "DatumTXStart"};
inline constexpr TAuftragFeld DatumTXRecvStart{144, 14, "DatumTXRecvStart"};
inline constexpr TAuftragFeld DatumTXRecvEnde{158, 14, "DatumTXRecvEnde"};
inline constexpr TAuftragFeld Dateiversion{172, 6, "Dateiversion"};
inline constexpr TAuftragFeld Korrektur{178, 1, "Korrektur"};
inline constexpr TAuftragFeld DateigroesseOrig{179, 12, "DateigroesseOrig"};
inline constexpr TAuftragFeld DateigroesseTransf{191, 12, "DateigroesseTransf"};
inline constexpr TAuftragFeld ZeichenSatz{203, 2, "ZeichenSatz"};
inline constexpr TAuftragFeld Komprimierung{205, 2, "Komprimierung"};
inline constexpr TAuftragFeld Encrypt{207, 2, "Encrypt"};
inline constexpr TAuftragFeld Signatur{209, 2, "Signatur"};
inline constexpr TAuftragFeld Satzformat{211, 3, "Satzformat"};
inline constexpr TAuftragFeld Satzlaenge{214, 5, "Satzlaenge"};
inline constexpr TAuftragFeld Blocklaenge{219, 8, "Blocklaenge"};
inline constexpr TAuftragFeld Status{227, 1, "Status"};
inline constexpr TAuftragFeld Status2{228, 2, "Status"};
inline constexpr TAuftragFeld UebertragWert{230, 2, "UebertragWert"};
// Ten zeros, of which "Fehler" overwrites the tenth: the communication
// program reads this layout, so it stays as it is.
inline constexpr TAuftragFeld VersandDelay{232, 10, "VersandDelay     "};
inline constexpr TAuftragFeld Fehler{241, 6, "Fehler"};
inline constexpr TAuftragFeld FehlerText{247, 28, "FehlerText"};
inline constexpr TAuftragFeld EmailAbsender{275, 44, "EmailAbsender"};
inline constexpr TAuftragFeld DateiZusatzinfo{319, 30, "DateiZusatzinfo"};
} // namespace auftragfeld

// What an order file tells about its order, read back by the order store
// when it rebuilds lost rows. Each value is the field's text, trimmed.
struct TAuftragKopf {
    QString Transfer;        // transfer name: procedure and transfer number
    QString AbsEignerIK;     // sender (owner)
    QString EmpfPhysIK;      // physical recipient
    QString Datumerstellung; // creation time "YYYYMMDDHHNNSS"
};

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
    // Takes the fields whose content depends on the message version of the
    // billing file (character set, status) from the version's rules.
    void SetVersion(const QString& version);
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
    // Reads the fields of an order file's record (its bytes as written,
    // ISO 8859-1); a field beyond a short file's end reads as empty.
    static TAuftragKopf ReadRecord(const QByteArray& file);
    // The text of one field of a record.
    static QString Feld(const QString& record, const TAuftragFeld& feld);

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
    QString Status = QStringLiteral("0"); // position 227
    int Komprimierung = 0, Encrypt = 0, Signatur = 0;
    QString Satzformat = QStringLiteral("   ");
    int Satzlaenge = 0, Blocklaenge = 0;
    QString EmailAbsender;
    qint64 DtaRef = 0;

private:
    TSGBKTStore* m_kt;
};

} // namespace norvex
