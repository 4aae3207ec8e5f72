/*
 * Builds, writes and reads back the fixed 348-character order record that goes with one billing
 * data file. Init checks the parties and directories, advances the shared transfer counter and
 * derives the handle. SetVersion takes the character set and status. NextHandle moves the handle
 * on while it collides. SetDatei needs a prior Init and a data path containing the handle; it
 * measures the file and writes its ".ENC" copy. WriteAuftrag then places every field through
 * PutToken at the positions in auftragfeld, and ReadRecord reads the same positions back.
 */
#include "sgb/SGBAuftrag.h"

#include "core/AtomicFile.h"
#include "core/ControlChars.h"
#include "core/Error.h"
#include "core/Ik.h"
#include "core/Text.h"
#include "kt/SGBKTStore.h"
#include "sgb/Versionsregeln.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace norvex {

namespace {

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
    // When none of the three times is valid, the result stays invalid, stamp() yields an empty
    // string, and BuildRecord pads that to fourteen zeros.
    return earliest.toUTC();
}

QString stamp(const QDateTime& t)
{
    // Fourteen digits, exactly the width of the Datumerstellung and DatumTXStart fields.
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
    // The IK and directory checks all run before any member changes, so a failure here leaves the
    // order as it was.
    if (!ik::isValid(absEignerIK))
        throw Error(QStringLiteral("TSGBAuftrag Init absEignerIK "));
    if (!ik::isValid(absPhysIK))
        throw Error(QStringLiteral("TSGBAuftrag Init absPhysIK "));
    if (!ik::isValid(empfEignerIK)) {
        // The wrong length and the wrong characters have messages of their own.
        throw Error(empfEignerIK.size() != ik::Length ? QStringLiteral("TSGBAuftrag Init EmpfEignerIK ")
                                                      : QStringLiteral("TSGBAuftrag Init EmpfEignerIK  "));
    }
    if (!ik::isValid(empfPhysIK))
        throw Error(QStringLiteral("TSGBAuftrag Init EmpfPhys "));
    if (!QFileInfo(inPath).isDir())
        throw Error(QStringLiteral("TSGBAuftrag Init InPath "));
    if (!QFileInfo(outPath).isDir())
        throw Error(QStringLiteral("TSGBAuftrag Init OutPath "));

    AbsEignerIK = absEignerIK;
    AbsPhysIK = absPhysIK;
    EmpfEignerIK = empfEignerIK;
    EmpfPhysIK = empfPhysIK;
    // Both look-ups go to the cost-bearer directory: the name by the owner IK, the e-mail channel
    // by the physical IK, checked as of now.
    EmpfName = m_kt->GetKurzBez(empfEignerIK);
    EmpfEmail = m_kt->GetEmailAddr(empfPhysIK, true, dakotaCheck, dates::now());
    InPath = inPath;
    OutPath = outPath;

    Testindikator = procedure;
    // Procedures 0 and 1 both give "T", 2 gives "E". Any other value throws after the parties and
    // paths are already stored, with Initialisiert and the caller's counter untouched.
    if (procedure == 0 || procedure == 1)
        Verfahren = QStringLiteral("T");
    else if (procedure == 2)
        Verfahren = QStringLiteral("E");
    else
        throw Error(QStringLiteral("TSGBAuftrag Init Testindikator unbekannt"));

    // The caller's counter changes before the order uses it: 5 becomes 6, and 999 or anything
    // above becomes 1.
    transferCounter = transferCounter >= 999 ? 1 : transferCounter + 1;
    Transfernummer = transferCounter;
    // With "%3.3d" the number is three digits, so procedure "T" and number 7 give the transfer
    // name "TSOL0007".
    Transfer = Verfahren + QStringLiteral("SOL0") + text::format(QStringLiteral("%3.3d"), {Transfernummer});
    HandleZeit = dates::now();
    // SetDatei later rejects a data path that does not contain this handle, so the data file must
    // be named after it.
    Handle = EmpfEignerIK + QLatin1Char('_') + dates::formatHandleTime(HandleZeit);
    Initialisiert = true;
}

void TSGBAuftrag::SetVersion(const QString& version)
{
    const TVersionsregeln& regeln = Versionsregeln(version);
    ZeichenSatz = QString::fromLatin1(regeln.AuftragZeichensatz);
    Status = QString::fromLatin1(regeln.AuftragStatus);
}

void TSGBAuftrag::NextHandle()
{
    // Whole milliseconds on the day scale, so that rounding never repeats a
    // handle.
    const qint64 ms = qint64(std::llround(HandleZeit * 86400000.0)) + 1;
    // Stored back as a fraction of a day, so the next call rounds to the same whole millisecond
    // and steps exactly one further.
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
    // A plain substring test: the handle may stand anywhere in the path.
    if (!dataPath.contains(Handle))
        throw Error(QStringLiteral("TSGBAuftrag Dateiname und Handle passen nicht zusammen."));
    // The data file may still be staged in the job's write batch.
    const QFileInfo info(files.currentPath(dataPath));
    if (!info.exists())
        throw Error(QStringLiteral("TSGBAuftrag Datei existiert nicht."));
    DatenPfad = dataPath;
    // DateigroesseOrig is the size of the data file as it stands before the copy.
    DateigroesseOrig = info.size();
    Datumerstellung = stamp(creationTimeUtc(info));
    DatumTXStart = stamp(QDateTime::currentDateTime());

    EncPfad = DatenPfad + QStringLiteral(".ENC");
    // Reading through the sink as well as writing the copy through it means a data file still
    // staged in the batch is copied in its staged form.
    files.write(EncPfad, files.read(DatenPfad));
    // The transfer size is taken from the copy as the sink now holds it, not from the data file.
    DateigroesseTransf = QFileInfo(files.currentPath(EncPfad)).size();
    // Pads only and never cuts: "ABC" becomes eight spaces and "ABC". A name longer than eleven
    // characters survives here and makes BuildRecord throw on the Dateiname field.
    Dateiname = logicalName.rightJustified(11, QLatin1Char(' '));
}

void TSGBAuftrag::PutToken(QString& record, int pos, const QString& value, const QString& name, int len)
{
    // No padding happens here, so each caller must hand over a value of exactly the field's width.
    if (value.size() != len)
        throw Error(QStringLiteral("TSGBAuftrag Tokenlänge stimmt nicht.") + name);
    if (record.size() < pos + len - 1)
        throw Error(QStringLiteral("TSGBAuftrag wird zu lang bei ") + name);
    // Splices by 1-based position. With pos 7 and len 2, characters 1 to 6 stay, the value fills 7
    // and 8, and the rest resumes at 9.
    record = record.left(pos - 1) + value + record.mid(pos - 1 + len);
    // Pads or cuts back to 348 characters, so the record length holds after every token.
    record = record.leftJustified(RecordLength, QLatin1Char(' '), true);
    // Each log line holds the position as three digits, the name padded to 30, and the value
    // between asterisks, ended by CR LF.
    TokenLog += text::format(QStringLiteral("%3.3d %s *%s*"), {pos, name.leftJustified(30), value})
        + QStringLiteral("\r\n");
}

QString TSGBAuftrag::BuildRecord()
{
    // Starts from 348 spaces, so every position already exists before the first PutToken.
    QString record(RecordLength, QLatin1Char(' '));
    TokenLog.clear();
    auto text = [](const QString& value, int len) { return value.leftJustified(len, QLatin1Char(' ')); };
    // Numbers right-aligned with leading zeros ("%3.3d" and the like).
    auto number = [](qint64 value, int len) { return text::zeroPad(value, len); };
    auto put = [&](const TAuftragFeld& feld, const QString& value) {
        PutToken(record, feld.pos, value, QString::fromLatin1(feld.name), feld.len);
    };
    namespace f = auftragfeld;
    put(f::Identifikator, QStringLiteral("500000"));
    put(f::Version, QStringLiteral("01"));
    // The record's own length, 348, written as "00000348".
    put(f::LaengeAuftrag, number(RecordLength, f::LaengeAuftrag.len));
    put(f::Sequenznr, number(Sequenznr, f::Sequenznr.len));
    put(f::VerfahrenKennung, Verfahren + QStringLiteral("SOL0"));
    put(f::Transfernummer, number(Transfernummer, f::Transfernummer.len));
    put(f::VerfahrenKennungSpez, QString(f::VerfahrenKennungSpez.len, QLatin1Char(' ')));
    put(f::AbsenderEigner, text(AbsEignerIK, f::AbsenderEigner.len));
    put(f::AbsenderPhys, text(AbsPhysIK, f::AbsenderPhys.len));
    put(f::EmpEigner, text(EmpfEignerIK, f::EmpEigner.len));
    put(f::EmpfPhysisch, text(EmpfPhysIK, f::EmpfPhysisch.len));
    put(f::FehlerNummer, number(0, f::FehlerNummer.len));
    put(f::FehlerMassnahme, number(0, f::FehlerMassnahme.len));
    put(f::Dateiname, Dateiname);
    // A short or empty stamp is padded with zeros on the right to the field's fourteen characters.
    put(f::Datumerstellung, Datumerstellung.leftJustified(f::Datumerstellung.len, QLatin1Char('0')));
    put(f::DatumTXStart, DatumTXStart.leftJustified(f::DatumTXStart.len, QLatin1Char('0')));
    put(f::DatumTXRecvStart, QString(f::DatumTXRecvStart.len, QLatin1Char('0')));
    put(f::DatumTXRecvEnde, QString(f::DatumTXRecvEnde.len, QLatin1Char('0')));
    put(f::Dateiversion, number(0, f::Dateiversion.len));
    put(f::Korrektur, number(0, f::Korrektur.len));
    put(f::DateigroesseOrig, number(DateigroesseOrig, f::DateigroesseOrig.len));
    put(f::DateigroesseTransf, number(DateigroesseTransf, f::DateigroesseTransf.len));
    // ZeichenSatz must hold exactly two characters and Status exactly one. Otherwise PutToken
    // throws, whether the values come from the defaults or from SetVersion.
    put(f::ZeichenSatz, ZeichenSatz);
    put(f::Komprimierung, number(Komprimierung, f::Komprimierung.len));
    put(f::Encrypt, number(Encrypt, f::Encrypt.len));
    put(f::Signatur, number(Signatur, f::Signatur.len));
    put(f::Satzformat, Satzformat);
    put(f::Satzlaenge, number(Satzlaenge, f::Satzlaenge.len));
    put(f::Blocklaenge, number(Blocklaenge, f::Blocklaenge.len));
    put(f::Status, Status);
    put(f::Status2, number(0, f::Status2.len));
    put(f::UebertragWert, number(0, f::UebertragWert.len));
    put(f::VersandDelay, number(0, f::VersandDelay.len));
    // Fields are placed in this order and a later one overwrites any overlap, so Fehler must
    // follow VersandDelay.
    put(f::Fehler, number(0, f::Fehler.len));
    put(f::FehlerText, QString(f::FehlerText.len, QLatin1Char(' ')));
    // The sender address is padded but never cut: an address longer than 44 characters makes
    // PutToken throw.
    put(f::EmailAbsender, text(EmailAbsender, f::EmailAbsender.len));
    put(f::DateiZusatzinfo, QString(f::DateiZusatzinfo.len, QLatin1Char(' ')));
    return record;
}

QString TSGBAuftrag::Feld(const QString& record, const TAuftragFeld& feld)
{
    // The pos values are 1-based, hence the minus one. A field past the end of a short record
    // comes back shorter or empty.
    return record.mid(feld.pos - 1, feld.len);
}

TAuftragKopf TSGBAuftrag::ReadRecord(const QByteArray& file)
{
    namespace f = auftragfeld;
    // ISO 8859-1 maps one byte to one character, so the byte offsets of the file equal the
    // record's character positions.
    const QString record = QString::fromLatin1(file);
    TAuftragKopf kopf;
    // The two fields together give back the transfer name that Init built, for example "TSOL0007".
    kopf.Transfer = (Feld(record, f::VerfahrenKennung) + Feld(record, f::Transfernummer)).trimmed();
    kopf.AbsEignerIK = Feld(record, f::AbsenderEigner).trimmed();
    kopf.EmpfPhysIK = Feld(record, f::EmpfPhysisch).trimmed();
    kopf.Datumerstellung = Feld(record, f::Datumerstellung).trimmed();
    return kopf;
}

void TSGBAuftrag::WriteAuftrag()
{
    WriteAuftrag(directFiles());
}

void TSGBAuftrag::WriteAuftrag(FileSink& files)
{
    const QString record = BuildRecord();
    AufPfad = DatenPfad + QStringLiteral(".AUF");
    // Every character is checked before anything is written, so a rejected record leaves no order
    // file and no token log behind.
    for (QChar c : record) {
        if (controlchars::isControl(c))
            throw Error(QStringLiteral("TSGBAuftrag Steuerzeichen %1 im Auftragssatz ist nicht erlaubt.")
                            .arg(controlchars::codePoint(c)));
        // Characters above 0xFF cannot be written as single ISO 8859-1 bytes, so they are
        // rejected.
        if (c.unicode() > 0xFF)
            throw Error(QStringLiteral("TSGBAuftrag Zeichen '%1' ist in ISO 8859-1 nicht darstellbar.").arg(c));
    }
    files.write(AufPfad, record.toLatin1());
    files.write(AufPfad + QStringLiteral(".LOG"), TokenLog.toLatin1());
}

} // namespace norvex
