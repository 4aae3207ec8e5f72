// The EDIFACT layer of the billing message builder: set-up, the element and
// segment model, value formats, the service segments and the files.

#include "sgb/Sgbv.h"

#include "core/AtomicFile.h"
#include "core/ControlChars.h"
#include "core/Error.h"
#include "core/Money.h"
#include "core/Paths.h"
#include "core/Text.h"
#include "kt/SGBKTStore.h"
#include "sgb/Versionsregeln.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace norvex {

namespace {

// Prepares one TSgbv interchange and turns element values into EDIFACT text. Init or InitPruefung
// sets the sender, recipient, file name, reference and version, SetHandle fixes the output path,
// and SaveToFile writes the collected segments. Each segment is made by clearing Elemente, adding
// values with AddElement, joining them with BuildSegment and storing the text with AddSegment. The
// service segments UNB, UNH, UNT and UNZ frame the interchange and its messages through the shared
// counters NachrichtenZaehler and SegmentZaehler. The version rules reached through Regeln decide
// how segments end and which checks apply.
Error keineReferenz(const QString& logDataIK)
{
    return Error(text::format(
        QStringLiteral("TSGBV init Keine DTA-Referenz für IK=%s, IK fehlt in der Kostenträgerdatei."), {logDataIK}));
}

// The value without empty components at its end: a trailing component
// separator is dropped unless a release character makes it text.
QString ohneLeereKomponenten(QString value, QChar separator, QChar release)
{
    while (value.endsWith(separator)) {
        qsizetype releases = 0;
        for (qsizetype i = value.size() - 2; i >= 0 && value[i] == release; --i)
            ++releases;
        if (releases % 2 == 1)
            break;
        value.chop(1);
    }
    return value;
}

} // namespace

void TSgbv::Init(const QString& version, const QString& ownIK, const QString& masterDir, const QString& workDir,
                 int procedure, bool centre, qint64 transferNo, int billingMonth, const QString& physDataIK,
                 const QString& logDataIK, DateTimeValue versionDate)
{
    // Only the first two characters are kept, so "21x" becomes "21"; whether they form an allowed
    // version is checked at the end.
    Version = version.left(2);
    VersionDatum = versionDate;
    IKAbsender = ownIK;
    AbsenderName1.clear();
    AbsenderName2.clear();
    AbsenderName3.clear();
    AbsenderName4.clear();
    Zentrum = centre;
    Rechnungsart = centre ? 3 : 1;
    DatenIKLog = logDataIK;
    DatenIKPhys = physDataIK;
    Erstellt = dates::now();
    Testindikator = procedure;
    ArbeitsVerzeichnis = workDir;
    StammVerzeichnis = masterDir;

    // All fields above are already assigned when these checks throw, so a failed call leaves the
    // object partly set.
    if (!QFileInfo(workDir).isDir())
        throw Error(QStringLiteral("TSGBV init TempDir existiert nicht."));
    if (procedure < 0 || procedure > 2)
        throw Error(QStringLiteral("TSGBV Testindikator unbekannt"));

    NachrichtenZaehler = 0;
    Abrechnungsmonat = billingMonth;
    // Example: ownIK "123456789" for a sender that is not a centre, month 3, gives "SL" + "345678"
    // + "S" + the month formatted with %2.2d.
    Dateiname = QStringLiteral("SL") + ownIK.mid(2, 6) + (Zentrum ? QStringLiteral("A") : QStringLiteral("S"))
        + text::format(QStringLiteral("%2.2d"), {billingMonth});

    // -1 draws nothing from the directory and leaves the reference at 0.
    if (transferNo == -1) {
        Referenz = 0;
    } else {
        if (!m_kt)
            throw Error(QStringLiteral("TSGBV init Kostenträgerverzeichnis fehlt."));
        const qint64 reference = m_kt->GetNextDtaRef(logDataIK, transferNo);
        // -1 is the directory's answer for a recipient it does not know; as a
        // reference it would stand in the interchange header as "000-1".
        if (reference == -1)
            throw keineReferenz(logDataIK);
        Referenz = reference;
    }

    // Checked last on purpose: a reference drawn above stays drawn.
    bool numeric = false;
    const int v = Version.toInt(&numeric);
    // Accepted are exactly two characters that parse as a number starting with a digit, from 06 to
    // 22; "05", "23" and a one-character "6" are refused.
    if (Version.size() != 2 || !numeric || !Version.at(0).isDigit() || v < 6 || v > 22)
        throw Error(text::format(QStringLiteral("TSGBV init. Fehler. Version %s unzulässig"), {Version}));
}

void TSgbv::InitPruefung(const QString& version, const QString& ownIK, const QString& masterDir,
                         const QString& workDir, bool centre, const QString& physDataIK, const QString& logDataIK,
                         DateTimeValue versionDate)
{
    // A check draws no reference where the references must run without gaps.
    const bool fortlaufend = Versionsregeln(version).ReferenzFortlaufend;
    // A check always runs with procedure 0 and billing month 1, and it passes transfer number -1
    // where references run without gaps, so Init draws none.
    Init(version, ownIK, masterDir, workDir, 0, centre, fortlaufend ? -1 : 1, 1, physDataIK, logDataIK,
         versionDate);
    if (fortlaufend) {
        if (!m_kt)
            throw Error(QStringLiteral("TSGBV init Kostenträgerverzeichnis fehlt."));
        if (m_kt->PeekNextDtaRef(logDataIK, 1) == -1)
            throw keineReferenz(logDataIK);
    }
}

const TVersionsregeln& TSgbv::Regeln() const
{
    // The rules are looked up again only when Version has changed since the last call; assigning
    // the cache in a const method needs mutable members.
    if (!m_regeln || m_regelnVersion != Version) {
        m_regeln = &Versionsregeln(Version);
        m_regelnVersion = Version;
    }
    return *m_regeln;
}

void TSgbv::SetHandle(const QString& handle)
{
    if (!Handle.isEmpty())
        throw Error(QStringLiteral("TSGBV.SetHandle Handle bereits gesetzt."));
    DateiPfad = paths::join(ArbeitsVerzeichnis, handle, QStringLiteral("TSGBV.SetHandle"));
    Handle = handle;
}

void TSgbv::AddElement(const QString& name, const QString& value, int maxLength)
{
    // Callers pass text that is already escaped, so release characters count towards maxLength.
    if (value.size() > maxLength)
        throw Error(text::format(QStringLiteral("TSGBV Wert zu lang. Len=%d Name=%s Value=%s"),
                                 {maxLength, name, value}));
    // The file is written in ISO 8859-1: a character outside it would reach
    // the insurer as something else, so it is refused here, by element.
    for (QChar c : value) {
        if (controlchars::isControl(c))
            throw Error(text::format(QStringLiteral("TSGBV Steuerzeichen %s nicht erlaubt. Name=%s Value=%s"),
                                     {controlchars::codePoint(c), name, controlchars::escaped(value)}));
        if (c.unicode() > 0xFF)
            throw Error(text::format(QStringLiteral("TSGBV Zeichen '%s' nicht in ISO 8859-1. Name=%s Value=%s"),
                                     {QString(c), name, value}));
    }
    Elemente.append({name, value});
}

QString TSgbv::BuildSegment() const
{
    if (Elemente.isEmpty())
        throw Error(QStringLiteral("TSGBV ungültiges Segment"));
    QString segment;
    if (Regeln().OhneLeereEnden) {
        // The terminator follows the last filled element; empty elements in
        // between keep their separators.
        QStringList values;
        // Each value first loses its trailing empty components, so a composite made only of
        // separators counts as empty.
        for (const auto& element : Elemente)
            values << ohneLeereKomponenten(element.second, GruppenTrenner, FreigabeZeichen);
        // Example: tag, "A", "", "" becomes tag, separator, "A", terminator; at least one value
        // always stays.
        while (values.size() > 1 && values.last().isEmpty())
            values.removeLast();
        segment = values.join(DatenelementTrenner);
        segment += SegmentEnde;
        return segment;
    }
    // One separator per element plus the terminator; in this branch empty trailing elements keep
    // their separators.
    qsizetype length = 1;
    for (const auto& element : Elemente)
        length += element.second.size() + 1;
    segment.reserve(length);
    for (const auto& element : Elemente) {
        segment += element.second;
        segment += DatenelementTrenner;
    }
    segment.chop(1);
    segment += SegmentEnde;
    return segment;
}

void TSgbv::AddSegment(const QString& text)
{
    if (text.isEmpty())
        throw Error(QStringLiteral("TSGBV Leeres Segment"));
    Segmente.append(text);
    // UNH resets the count to 0 before adding itself, so after UNH and two body segments the count
    // is 3.
    ++SegmentZaehler;
}

QString TSgbv::Escape(const QString& text) const
{
    // Most texts hold nothing to mask and are returned as they are.
    qsizetype first = 0;
    while (first < text.size() && !Maskieren.contains(text[first]))
        ++first;
    if (first == text.size())
        return text;
    QString out;
    out.reserve(text.size() + 4);
    for (QChar c : text) {
        if (Maskieren.contains(c))
            out += FreigabeZeichen;
        out += c;
    }
    return out;
}

// Trims the text, puts width zeros in front of it and keeps the rightmost width characters: at
// width 5, 42 gives "00042", "123456" gives "23456", and -1 gives "000-1".
QString TSgbv::PadNumber(const QString& text, int width)
{
    const QString padded = QString(width, QLatin1Char('0')) + text.trimmed();
    return padded.right(width);
}

QString TSgbv::PadNumber(qint64 value, int width)
{
    return PadNumber(QString::number(value), width);
}

QString TSgbv::FormatBetrag(qint64 cents) const
{
    // Works on the magnitude and puts the sign in front, so -1205 gives "-12", the decimal mark
    // and "05"; 0 gives "0" and "00".
    const qint64 magnitude = std::llabs(cents);
    const qint64 hundredths = magnitude % 100;
    QString out;
    out.reserve(24);
    if (cents < 0)
        out += QLatin1Char('-');
    out += QString::number(magnitude / 100);
    out += DezimalZeichen;
    out += QLatin1Char(char('0' + hundredths / 10));
    out += QLatin1Char(char('0' + hundredths % 10));
    return out;
}

QString TSgbv::FormatZahl(double value) const
{
    // The value is scaled to hundredths and rounded half to even before formatting, so 0.125
    // becomes 12.5, then 12 hundredths, and is written as "0", the decimal mark and "12".
    return FormatBetrag(money::roundHalfEven(value * 100.0));
}

QString TSgbv::FormatDatum(DateTimeValue date)
{
    return dates::formatYyyymmdd(date);
}

QString TSgbv::FormatDatum(const NullableDate& date)
{
    return date ? FormatDatum(*date) : QString();
}

QString TSgbv::FormatZeit(DateTimeValue value)
{
    return dates::formatHhnn(value);
}

QString TSgbv::FormatZeit(const NullableDate& value)
{
    return value ? FormatZeit(*value) : QString();
}

namespace {
const QString kUnbAnwendungsreferenz = QStringLiteral("E");
constexpr int kUnbReferenzStellen = 5;
} // namespace

// Example: reference 42 gives separator, "00042", separator, "E", separator.
QString TSgbv::UnbReferenzText(qint64 referenz)
{
    const QChar plus = DatenelementTrenner;
    return plus + PadNumber(referenz, kUnbReferenzStellen) + plus + kUnbAnwendungsreferenz + plus;
}

void TSgbv::CreateUNB()
{
    ClearElements();
    AddElement(QStringLiteral("UNB.0000"), QStringLiteral("UNB"), 6);
    AddElement(QStringLiteral("UNB.0001"), QStringLiteral("UNOC") + GruppenTrenner + QStringLiteral("3"), 6);
    AddElement(QStringLiteral("UNB.0002"), Escape(IKAbsender), 35);
    AddElement(QStringLiteral("UNB.0003"), Escape(DatenIKLog), 35);
    AddElement(QStringLiteral("UNB.0004"), FormatDatum(Erstellt) + GruppenTrenner + FormatZeit(Erstellt), 13);
    // The padded reference is always five characters long, so the limit of 14 is never reached
    // here.
    AddElement(QStringLiteral("UNB.0020"),
               PadNumber(Datenaustauschreferenz(Regeln(), Referenz), kUnbReferenzStellen), 14);
    AddElement(QStringLiteral("UNB.0005"), kUnbAnwendungsreferenz, 1);
    AddElement(QStringLiteral("UNB.0026"), Escape(Dateiname), 14);
    AddElement(QStringLiteral("UNB.0035"), Escape(QString::number(Testindikator)), 1);
    AddSegment(BuildSegment());
}

void TSgbv::CreateUNH(bool slla)
{
    // The counter rises before it is used, so the first message of an interchange is numbered
    // 00001.
    ++NachrichtenZaehler;
    SegmentZaehler = 0;
    // The identifier uses literal colons and the two-character Version, e.g. "SLGA:21:0:0".
    const QString identifier =
        text::format(slla ? QStringLiteral("SLLA:%s:0:0") : QStringLiteral("SLGA:%s:0:0"), {Version});
    ClearElements();
    AddElement(QStringLiteral("UNH.001"), QStringLiteral("UNH"), 3);
    AddElement(QStringLiteral("UNH.002"), PadNumber(NachrichtenZaehler, 5), 14);
    AddElement(QStringLiteral("UNH.003"), identifier, 15);
    AddSegment(BuildSegment());
}

void TSgbv::CreateUNT()
{
    ++SegmentZaehler; // UNT counts itself
    ClearElements();
    AddElement(QStringLiteral("UNT.001"), QStringLiteral("UNT"), 3);
    AddElement(QStringLiteral("UNT.002"), PadNumber(SegmentZaehler, 6), 14);
    AddElement(QStringLiteral("UNT.003"), PadNumber(NachrichtenZaehler, 5), 14);
    // AddSegment counts once more; the count of the next message starts at 0.
    AddSegment(BuildSegment());
    SegmentZaehler = 0;
}

void TSgbv::CreateUNZ()
{
    ClearElements();
    AddElement(QStringLiteral("UNZ.0000"), QStringLiteral("UNZ"), 3);
    // UNZ carries the number of messages written and the same reference as UNB.
    AddElement(QStringLiteral("UNZ.0036"), PadNumber(NachrichtenZaehler, 6), 6);
    AddElement(QStringLiteral("UNZ.0020"), PadNumber(Datenaustauschreferenz(Regeln(), Referenz), kUnbReferenzStellen),
               14);
    AddSegment(BuildSegment());
}

namespace {

// ISO 8859-1 bytes of a text; a character outside the set is refused rather
// than written as '?', since the insurers would read a different value.
QByteArray latin1Exact(const QString& text, const QString& fileName)
{
    // The whole text is checked first, so toLatin1 below never has to substitute a character.
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            throw Error(QStringLiteral("TSGBV SaveToFile: Zeichen '%1' (U+%2) ist in ISO 8859-1 nicht darstellbar: %3")
                            .arg(c)
                            .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                            .arg(fileName));
    }
    return text.toLatin1();
}

} // namespace

void TSgbv::SaveToFile()
{
    SaveToFile(directFiles());
}

void TSgbv::SaveToFile(FileSink& files)
{
    if (DateiPfad.isEmpty())
        throw Error(QStringLiteral("TSGBV SaveToFile: kein Handle gesetzt."));
    QString data;
    qsizetype length = 0;
    for (const QString& segment : Segmente)
        length += segment.size() + ZeilenEnde.size();
    data.reserve(length);
    for (const QString& segment : Segmente) {
        data += segment;
        data += ZeilenEnde;
    }
    const QByteArray dataBytes = latin1Exact(data, DateiPfad);

    // Everything is built before the first file is written.
    const QByteArray coverSheet = GetBegleitzettel().toLatin1();
    QString log;
    // Log lines are numbered from 00000 with five digits and end in CR LF; the interchange text
    // follows them.
    for (int i = 0; i < Protokoll.size(); ++i)
        log += text::format(QStringLiteral("%5.5d "), {i}) + Protokoll[i] + QStringLiteral("\r\n");
    log += data;

    // The three files go through the sink in this order, all under the same path: the interchange,
    // its log, its cover sheet.
    files.write(DateiPfad, dataBytes);
    files.write(DateiPfad + QStringLiteral(".LOG"), log.toLatin1());
    files.write(DateiPfad + QStringLiteral(".BGL"), coverSheet);
}

} // namespace norvex
