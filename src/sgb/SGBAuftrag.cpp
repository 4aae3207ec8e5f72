#include "sgb/SGBAuftrag.h"

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Text.h"
#include "kt/SGBKTStore.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace norvex {

namespace {

bool isNineDigits(const QString& ik)
{
    return ik.size() == 9 && text::isDigits(ik);
}

// The file's creation time in UTC. Where the file system keeps no creation
// time (many Linux file systems), the earliest of the times the platform
// reports stands in for it: for a file just written they are all its
// creation moment.
QDateTime creationTimeUtc(const QFileInfo& info)
{
    QDateTime earliest;
    for (const QDateTime& t : {info.birthTime(), info.metadataChangeTime(), info.lastModified()}) {
        if (t.isValid() && (!earliest.isValid() || t < earliest))
            earliest = t;
    }
    return earliest.toUTC();
}

QString stamp(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyyMMddHHmmss"));
}

} // namespace

TSGBAuftrag::TSGBAuftrag(TSGBKTStore* kt)
    : m_kt(kt)
{
}

void TSGBAuftrag::Init(const QString& absEignerIK, const QString& absPhysIK, const QString& empfEignerIK,
                       const QString& empfPhysIK, int procedure, const QString& inPath, const QString& outPath,
                       int& transferCounter, bool dakotaCheck)
{
    if (!isNineDigits(absEignerIK))
        throw Error(QStringLiteral("TSGBAuftrag Init absEignerIK "));
    if (!isNineDigits(absPhysIK))
        throw Error(QStringLiteral("TSGBAuftrag Init absPhysIK "));
    if (empfEignerIK.size() != 9)
        throw Error(QStringLiteral("TSGBAuftrag Init EmpfEignerIK "));
    if (!text::isDigits(empfEignerIK))
        throw Error(QStringLiteral("TSGBAuftrag Init EmpfEignerIK  "));
    if (!isNineDigits(empfPhysIK))
        throw Error(QStringLiteral("TSGBAuftrag Init EmpfPhys "));
    if (!QFileInfo(inPath).isDir())
        throw Error(QStringLiteral("TSGBAuftrag Init InPath "));
    if (!QFileInfo(outPath).isDir())
        throw Error(QStringLiteral("TSGBAuftrag Init OutPath "));

    AbsEignerIK = absEignerIK;
    AbsPhysIK = absPhysIK;
    EmpfEignerIK = empfEignerIK;
    EmpfPhysIK = empfPhysIK;
    EmpfName = m_kt->GetKurzBez(empfEignerIK);
    EmpfEmail = m_kt->GetEmailAddr(empfPhysIK, true, dakotaCheck, dates::now());
    InPath = inPath;
    OutPath = outPath;

    Testindikator = procedure;
    if (procedure == 0 || procedure == 1)
        Verfahren = QStringLiteral("T");
    else if (procedure == 2)
        Verfahren = QStringLiteral("E");
    else
        throw Error(QStringLiteral("TSGBAuftrag Init Testindikator unbekannt"));

    transferCounter = transferCounter >= 999 ? 1 : transferCounter + 1;
    Transfernummer = transferCounter;
    Transfer = Verfahren + QStringLiteral("SOL0") + text::format(QStringLiteral("%3.3d"), {Transfernummer});
    HandleZeit = dates::now();
    Handle = EmpfEignerIK + QLatin1Char('_') + dates::formatHandleTime(HandleZeit);
    Initialisiert = true;
}

void TSGBAuftrag::NextHandle()
{
    // Whole milliseconds on the day scale, so that rounding never repeats a
    // handle.
    const qint64 ms = qint64(std::llround(HandleZeit * 86400000.0)) + 1;
    HandleZeit = double(ms) / 86400000.0;
    Handle = EmpfEignerIK + QLatin1Char('_') + dates::formatHandleTime(HandleZeit);
}

void TSGBAuftrag::SetDatei(const QString& dataPath, const QString& logicalName)
{
    SetDatei(dataPath, logicalName, directFiles());
}

void TSGBAuftrag::SetDatei(const QString& dataPath, const QString& logicalName, FileSink& files)
{
    if (!Initialisiert)
        throw Error(QStringLiteral("TSGBAuftrag nicht initialisiert "));
    if (!dataPath.contains(Handle))
        throw Error(QStringLiteral("TSGBAuftrag Dateiname und Handle passen nicht zusammen."));
    // The data file may still be staged in the job's write batch.
    const QFileInfo info(files.currentPath(dataPath));
    if (!info.exists())
        throw Error(QStringLiteral("TSGBAuftrag Datei existiert nicht."));
    DatenPfad = dataPath;
    DateigroesseOrig = info.size();
    Datumerstellung = stamp(creationTimeUtc(info));
    DatumTXStart = stamp(QDateTime::currentDateTime());

    EncPfad = DatenPfad + QStringLiteral(".ENC");
    files.write(EncPfad, files.read(DatenPfad));
    DateigroesseTransf = QFileInfo(files.currentPath(EncPfad)).size();
    Dateiname = logicalName.rightJustified(11, QLatin1Char(' '));
}

void TSGBAuftrag::PutToken(QString& record, int pos, const QString& value, const QString& name, int len)
{
    if (value.size() != len)
        throw Error(QStringLiteral("TSGBAuftrag Tokenlänge stimmt nicht.") + name);
    if (record.size() < pos + len - 1)
        throw Error(QStringLiteral("TSGBAuftrag wird zu lang bei ") + name);
    record = record.left(pos - 1) + value + record.mid(pos - 1 + len);
    record = record.leftJustified(RecordLength, QLatin1Char(' '), true);
    TokenLog += text::format(QStringLiteral("%3.3d %s *%s*"), {pos, name.leftJustified(30), value})
        + QStringLiteral("\r\n");
}

QString TSGBAuftrag::BuildRecord()
{
    QString record(RecordLength, QLatin1Char(' '));
    TokenLog.clear();
    auto text = [](const QString& value, int len) { return value.leftJustified(len, QLatin1Char(' ')); };
    // Numbers right-aligned with leading zeros ("%3.3d" and the like).
    auto number = [](qint64 value, int len) { return text::zeroPad(value, len); };
    auto put = [&](int pos, const QString& value, const char* name, int len) {
        PutToken(record, pos, value, QString::fromLatin1(name), len);
    };
    put(1, QStringLiteral("500000"), "Identifikator", 6);
    put(7, QStringLiteral("01"), "Version", 2);
    put(9, QStringLiteral("00000348"), "LaengeAuftrag", 8);
    put(17, number(Sequenznr, 3), "Sequenznr", 3);
    put(20, Verfahren + QStringLiteral("SOL0"), "VerfahrenKennung", 5);
    put(25, number(Transfernummer, 3), "Transfernummer", 3);
    put(28, QString(5, QLatin1Char(' ')), "VerfahrenKennungSpez", 5);
    put(33, text(AbsEignerIK, 15), "AbsenderEigner", 15);
    put(48, text(AbsPhysIK, 15), "AbsenderPhys", 15);
    put(63, text(EmpfEignerIK, 15), "EmpEigner", 15);
    put(78, text(EmpfPhysIK, 15), "EmpfPhysisch", 15);
    put(93, number(0, 6), "FehlerNummer", 6);
    put(99, number(0, 6), "FehlerMassnahme", 6);
    put(105, Dateiname, "Dateiname", 11);
    put(116, Datumerstellung.leftJustified(14, QLatin1Char('0')), "Datumerstellung", 14);
    put(130, DatumTXStart.leftJustified(14, QLatin1Char('0')), "DatumTXStart", 14);
    put(144, QString(14, QLatin1Char('0')), "DatumTXRecvStart", 14);
    put(158, QString(14, QLatin1Char('0')), "DatumTXRecvEnde", 14);
    put(172, number(0, 6), "Dateiversion", 6);
    put(178, number(0, 1), "Korrektur", 1);
    put(179, number(DateigroesseOrig, 12), "DateigroesseOrig", 12);
    put(191, number(DateigroesseTransf, 12), "DateigroesseTransf", 12);
    put(203, ZeichenSatz, "ZeichenSatz", 2);
    put(205, number(Komprimierung, 2), "Komprimierung", 2);
    put(207, number(Encrypt, 2), "Encrypt", 2);
    put(209, number(Signatur, 2), "Signatur", 2);
    put(211, Satzformat, "Satzformat", 3);
    put(214, number(Satzlaenge, 5), "Satzlaenge", 5);
    put(219, number(Blocklaenge, 8), "Blocklaenge", 8);
    put(227, QStringLiteral("0"), "Status", 1);
    put(228, number(0, 2), "Status", 2);
    put(230, number(0, 2), "UebertragWert", 2);
    // Ten zeros, of which "Fehler" overwrites the tenth: the communication
    // program reads this layout, so it stays as it is.
    put(232, number(0, 10), "VersandDelay     ", 10);
    put(241, number(0, 6), "Fehler", 6);
    put(247, QString(28, QLatin1Char(' ')), "FehlerText", 28);
    put(275, text(EmailAbsender, 44), "EmailAbsender", 44);
    put(319, QString(30, QLatin1Char(' ')), "DateiZusatzinfo", 30);
    return record;
}

void TSGBAuftrag::WriteAuftrag()
{
    WriteAuftrag(directFiles());
}

void TSGBAuftrag::WriteAuftrag(FileSink& files)
{
    const QString record = BuildRecord();
    AufPfad = DatenPfad + QStringLiteral(".AUF");
    for (QChar c : record) {
        if (c.unicode() > 0xFF)
            throw Error(QStringLiteral("TSGBAuftrag Zeichen '%1' ist in ISO 8859-1 nicht darstellbar.").arg(c));
    }
    files.write(AufPfad, record.toLatin1());
    files.write(AufPfad + QStringLiteral(".LOG"), TokenLog.toLatin1());
}

} // namespace norvex
