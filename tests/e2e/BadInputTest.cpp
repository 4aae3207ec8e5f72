// Bad input through norvex-batch: each case spoils a copy of the demo
// program directory in one way, runs "process" on it and checks that the run
// ends in one of the defined ways:
//
//   faulty invoice   the spoiled invoice is marked "FEHLER" with a clear
//                    message in the log, exit status 1, and the good invoices
//                    of the basket are billed all the same;
//   start-up abort   "ABBRUCH " and the message on standard error, exit
//                    status 2, nothing processed;
//   billed           the run is complete, exit status 0, every invoice billed
//                    (with the expected line in the log, where one is given);
//   skipped          a file whose name no archive can take stays in the
//                    basket as it is, named in one log line with its
//                    control characters escaped, exit status 1, and the
//                    good invoices are billed.
//
// After every case the stores must agree with the files: every archived
// invoice row has its file in the archive, every invoice that left the
// incoming basket has its archive row, every order row has its files.

#include "core/DataPacket.h"
#include "core/Table.h"
#include "e2e/ProgramDirectory.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace norvex {
namespace {

const QString kBatch = QStringLiteral(NORVEX_BATCH);
const QString kDemo = QStringLiteral(NORVEX_DEMO_DIR);

// The good invoices of every case; the spoiled one, where a case adds one,
// is "R2024-0099.xml".
const QStringList kGood{QStringLiteral("R2024-0001.xml"), QStringLiteral("R2024-0002.xml"),
                        QStringLiteral("R2024-0003.xml")};
const QString kBad = QStringLiteral("R2024-0099.xml");
// 252 characters: with "FEHLER" in front longer than a file name may be.
const QString kLongName = QStringLiteral("R") + QString(247, QLatin1Char('9')) + QStringLiteral(".xml");

// ---------------------------------------------------------------- spoiling

using testing::fileBytes;
using testing::putFile;

// A good invoice of the demo under its own number "R2024-0099", for a case to
// spoil.
QString template0099()
{
    QString text = QString::fromUtf8(fileBytes(kDemo + QStringLiteral("/import/R2024-0001.xml")));
    text.replace(QStringLiteral("<SaRechNr>R2024-0001</SaRechNr>"), QStringLiteral("<SaRechNr>R2024-0099</SaRechNr>"));
    return text;
}

// Replaces the text of the first element `name` of the invoice.
QString withField(QString text, const QString& name, const QString& value)
{
    const QRegularExpression element(QStringLiteral("<%1>[^<]*</%1>|<%1/>").arg(name));
    const QRegularExpressionMatch m = element.match(text);
    EXPECT_TRUE(m.hasMatch()) << name.toStdString();
    text.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("<%1>%2</%1>").arg(name, value));
    return text;
}

void putBad(const QDir& home, const QByteArray& bytes)
{
    putFile(home.filePath(QStringLiteral("import/") + kBad), bytes);
}

// Edits a file of the program directory as text.
void editFile(const QDir& home, const QString& rel, const std::function<void(QString&)>& edit)
{
    QString text = QString::fromUtf8(fileBytes(home.filePath(rel)));
    ASSERT_FALSE(text.isEmpty()) << rel.toStdString();
    const QString before = text;
    edit(text);
    ASSERT_NE(text, before) << rel.toStdString() << " unverändert";
    putFile(home.filePath(rel), text.toUtf8());
}

void addKtRow(const QDir& home, const QString& rel, const QString& row)
{
    editFile(home, rel, [&](QString& t) { t.replace(QStringLiteral("</ROWDATA>"), row + QStringLiteral("\n  </ROWDATA>")); });
}

// One case of 1,000 trips (each 29,80 with 5,00 co-payment) of the demo
// invoice; the sums of case and invoice agree with the trips.
QString thousandTrips()
{
    QString text = template0099();
    const qsizetype from = text.indexOf(QStringLiteral("<Leistung>"));
    const qsizetype to = text.indexOf(QStringLiteral("</Leistung>"), from) + int(qstrlen("</Leistung>"));
    const QString trip = text.mid(from, to - from);
    const qsizetype last = text.lastIndexOf(QStringLiteral("</Leistung>")) + int(qstrlen("</Leistung>"));
    QString trips;
    for (int i = 0; i < 1000; ++i)
        trips += withField(trip, QStringLiteral("LeistID"), QString::number(1000 + i)) + QLatin1Char('\n');
    text.replace(from, last - from, trips);
    text = withField(text, QStringLiteral("BetragBrutto"), QStringLiteral("29800.00"));
    text = withField(text, QStringLiteral("BetragZuZaSum"), QStringLiteral("5000.00"));
    text = withField(text, QStringLiteral("RBetragBrutto"), QStringLiteral("29800.00"));
    text = withField(text, QStringLiteral("RBetragNetto"), QStringLiteral("24800.00"));
    text = withField(text, QStringLiteral("RBetragZuZa"), QStringLiteral("5000.00"));
    return text;
}

// ---------------------------------------------------------------- cases

enum class Outcome { FaultyInvoice, StartupAbort, Billed, Skipped };

struct BadInputCase {
    const char* name;
    std::function<void(const QDir& home)> spoil;
    Outcome outcome;
    // Must stand in the log line that marks the invoice faulty (or the line
    // after it), on standard error after "ABBRUCH ", or in the log of a
    // billed run (empty: nothing required).
    QString message;
    // A faulty invoice: its file name, and its name after the run.
    QString file = kBad;
    QString markedAs = QStringLiteral("FEHLER") + kBad;
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

const std::vector<BadInputCase>& cases()
{
    static const std::vector<BadInputCase> all{
        {"LeereRechnung", [](const QDir& h) { putBad(h, {}); }, Outcome::FaultyInvoice,
         QStringLiteral("Zeile 1: die Datei ist leer")},
        {"AbgeschnitteneRechnung",
         [](const QDir& h) {
             const QByteArray whole = template0099().toUtf8();
             putBad(h, whole.left(whole.indexOf("<Nachname>") + 5));
         },
         Outcome::FaultyInvoice, QStringLiteral("unvollständiges XML")},
        {"KeinXml", [](const QDir& h) { putBad(h, "Rechnung Nr. 99 über 12,50 EUR\r\n"); }, Outcome::FaultyInvoice,
         QStringLiteral("fehlerhaftes XML")},
        {"AnderesWurzelelement",
         [](const QDir& h) {
             putBad(h, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Auftrag>\n  <SaRechNr>R2024-0099</SaRechNr>\n"
                       "</Auftrag>\n");
         },
         Outcome::FaultyInvoice, QStringLiteral("Wurzelelement Rechnung erwartet, gefunden: Auftrag")},
        // A text longer than its field is cut to the field's width when the
        // invoice is read; the invoice is billed with the cut text.
        {"ZehnMegabyteInEinemFeld",
         [](const QDir& h) {
             putBad(h, withField(template0099(), QStringLiteral("Vorname"), QString(10 * 1024 * 1024, QLatin1Char('A')))
                           .toUtf8());
         },
         Outcome::Billed, {}},
        {"BetragMitZweiKommas",
         [](const QDir& h) { putBad(h, withField(template0099(), QStringLiteral("RBetragBrutto"), QStringLiteral("12,3,4")).toUtf8()); },
         Outcome::FaultyInvoice, QStringLiteral("ungültige Zahl '12,3,4' in Feld RBetragBrutto")},
        {"BetragAusserhalbDesBereichs",
         [](const QDir& h) { putBad(h, withField(template0099(), QStringLiteral("RBetragBrutto"), QStringLiteral("1e308")).toUtf8()); },
         Outcome::FaultyInvoice, QStringLiteral("Feld RBetragBrutto: Betrag 1e+308 zu groß")},
        {"UngueltigesDatum",
         [](const QDir& h) { putBad(h, withField(template0099(), QStringLiteral("Geb"), QStringLiteral("31.02.2014")).toUtf8()); },
         Outcome::FaultyInvoice, QStringLiteral("ungültiges Datum '31.02.2014' in Feld Geb")},
        {"ZeichenAusserhalbLatin1",
         [](const QDir& h) {
             putBad(h, withField(template0099(), QStringLiteral("Nachname"), QStringLiteral("Wałęsa")).toUtf8());
         },
         Outcome::FaultyInvoice,
         QStringLiteral("Rechnung=R2024-0099 Feld Nachname: Zeichen 'ł' ist in ISO 8859-1 nicht darstellbar.")},
        // Version "06" numbers the trips of a case with two digits.
        {"TausendFahrtenVersion06",
         [](const QDir& h) {
             e2e::setSetting(h.filePath(QStringLiteral("Stammdaten/norvex.XML")), QStringLiteral("VERSION"), QStringLiteral("06"));
             putBad(h, thousandTrips().toUtf8());
         },
         Outcome::FaultyInvoice, QStringLiteral("KTL.02")},
        // A row without its key can never be found; the others are usable.
        {"KostentraegerZeileOhneIK",
         [](const QDir& h) {
             addKtRow(h, QStringLiteral("Stammdaten/KT_BASE.XML"),
                      QStringLiteral("    <ROW KT_ART=\"01\" KT_KURZBEZ=\"Ohne IK\" ISKT=\"T\"/>"));
         },
         Outcome::Billed, QStringLiteral("KT_BASE.XML: 1 Zeile ohne K_IK wird nicht verwendet.")},
        {"KostentraegerIKDoppelt",
         [](const QDir& h) {
             addKtRow(h, QStringLiteral("Stammdaten/KT_BASE.XML"),
                      QStringLiteral("    <ROW K_IK=\"101000017\" KT_ART=\"01\" KT_KURZBEZ=\"AOK Fiktiv Nord Doppel\" "
                                     "ISKT=\"T\" ISVERWEIS=\"F\" ISDATEN=\"F\"/>"));
         },
         Outcome::Billed, QStringLiteral("KT_BASE.XML: IK mehrfach vorhanden, es gilt jeweils die erste Zeile: 101000017")},
        // 108000022 -> 108000033 -> 108000022: the walk to the cost bearer
        // ends, and the invoice billed to the card IK is refused.
        {"Verweiskreis",
         [](const QDir& h) {
             editFile(h, QStringLiteral("Stammdaten/KT_ZUORDN.XML"), [](QString& t) {
                 t.replace(QStringLiteral("K_IK=\"108000033\" Z_ART=\"01\" IK_PARTNER=\"102000016\""),
                           QStringLiteral("K_IK=\"108000033\" Z_ART=\"01\" IK_PARTNER=\"108000022\""));
             });
             putBad(h, withField(template0099(), QStringLiteral("IKKT"), QStringLiteral("108000022")).toUtf8());
         },
         Outcome::FaultyInvoice, QStringLiteral("Kein Kostentraeger gefunden für IK=108000022")},
        // "FEHLER" and the name are longer than a file name may be: the
        // invoice keeps its name, and the log says so.
        {"ZuLangerDateiname", [](const QDir& h) { putFile(h.filePath(QStringLiteral("import/") + kLongName), "kaputt"); },
         Outcome::FaultyInvoice, QStringLiteral("kann nicht in FEHLER") + kLongName + QStringLiteral(" umbenannt werden."),
         kLongName, kLongName},
        // "&#10;" in the invoice number would become a line break inside
        // the REC segment.
        {"SteuerzeichenInDerRechnungsnummer",
         [](const QDir& h) {
             putBad(h, withField(template0099(), QStringLiteral("SaRechNr"), QStringLiteral("R2024&#10;0099&#13;"))
                           .toUtf8());
         },
         Outcome::FaultyInvoice, QStringLiteral(" Feld SaRechNr: Steuerzeichen U+000A ist nicht erlaubt.")},
        {"DateinameMitZeilenumbruch",
         [](const QDir& h) { putFile(h.filePath(QStringLiteral("import/R2024\n0099.xml")), template0099().toUtf8()); },
         Outcome::Skipped, QStringLiteral("Prozess: Ignoriere Datei mit ungültigem Namen: R2024\\n0099.xml"),
         QStringLiteral("R2024\n0099.xml"), QStringLiteral("R2024\n0099.xml")},
        {"DateinameMitWagenruecklauf",
         [](const QDir& h) { putFile(h.filePath(QStringLiteral("import/R2024-0099\r.xml")), template0099().toUtf8()); },
         Outcome::Skipped, QStringLiteral("Prozess: Ignoriere Datei mit ungültigem Namen: R2024-0099\\r.xml"),
         QStringLiteral("R2024-0099\r.xml"), QStringLiteral("R2024-0099\r.xml")},
        {"AuftraegeKeinDatenpaket",
         [](const QDir& h) {
             putFile(h.filePath(QStringLiteral("Stammdaten/Auftraege.xml")), template0099().toUtf8());
         },
         Outcome::StartupAbort, QStringLiteral("Auftraege.xml, Zeile 2: Wurzelelement DATAPACKET erwartet, gefunden: Rechnung")},
    };
    return all;
}

// ---------------------------------------------------------------- the program directory

QStringList filesIn(const QDir& home, const QString& dir)
{
    return QDir(home.filePath(dir)).entryList(QDir::Files, QDir::Name);
}

// The store's rows; none when the file cannot be read, which fails the test
// unless `mayBeSpoiled` (a case that spoiled the store itself).
std::unique_ptr<Table> store(const QDir& home, const QString& name, bool mayBeSpoiled = false)
{
    try {
        return datapacket::readFile(home.filePath(QStringLiteral("Stammdaten/") + name));
    } catch (const std::exception& e) {
        if (!mayBeSpoiled)
            ADD_FAILURE() << name.toStdString() << ": " << e.what();
        return {};
    }
}

// The stores agree with the files of the archives and the incoming basket.
void expectStoresMatchFiles(const QDir& home, const QStringList& importBefore, bool mayBeSpoiled)
{
    const std::unique_ptr<Table> archive = store(home, QStringLiteral("Rechnungen.xml"), mayBeSpoiled);
    const std::unique_ptr<Table> orders = store(home, QStringLiteral("Auftraege.xml"), mayBeSpoiled);
    if (!archive || !orders)
        return;

    QSet<QString> handles;
    for (int i = 0; i < orders->totalRowCount(); ++i) {
        const QString handle = orders->physicalRow(i).text(QStringLiteral("A_HANDLE"));
        handles.insert(handle);
        for (const char* suffix : {"", ".AUF", ".LOG", ".AUF.LOG", ".BGL"}) {
            EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("ArchivA/") + handle + QLatin1String(suffix))))
                << "Auftrag " << handle.toStdString() << " ohne Datei " << suffix;
        }
    }

    QSet<QString> archived;
    for (int i = 0; i < archive->totalRowCount(); ++i) {
        const RecordRef row = archive->physicalRow(i);
        const QString file = row.text(QStringLiteral("R_FILENAME"));
        archived.insert(file);
        EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("ArchivR/") + file)))
            << "Archivzeile ohne Datei " << file.toStdString();
        const QString handle = row.text(QStringLiteral("R_HANDLE"));
        EXPECT_TRUE(handles.contains(handle)) << file.toStdString() << " verweist auf fehlenden Auftrag "
                                              << handle.toStdString();
    }

    const QStringList importAfter = filesIn(home, QStringLiteral("import"));
    for (const QString& name : importBefore) {
        if (importAfter.contains(name))
            continue;
        const bool marked = std::any_of(importAfter.begin(), importAfter.end(), [&](const QString& n) {
            return n.startsWith(QStringLiteral("FEHLER")) && n.endsWith(name);
        });
        EXPECT_TRUE(marked || archived.contains(name))
            << name.toStdString() << " fehlt im Eingangskorb und hat keine Archivzeile";
    }
}

// ---------------------------------------------------------------- the test

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, EndsInADefinedWay)
{
    const BadInputCase& c = GetParam();
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QDir home(QDir(scratch.path()).filePath(QStringLiteral("norvex")));
    e2e::copyTree(kDemo, home.path());
    if (HasFatalFailure())
        return;
    for (const QString& name : filesIn(home, QStringLiteral("import"))) {
        if (!kGood.contains(name)) {
            ASSERT_TRUE(QFile::remove(home.filePath(QStringLiteral("import/") + name)));
        }
    }
    c.spoil(home);
    if (HasFatalFailure())
        return;
    const QStringList importBefore = filesIn(home, QStringLiteral("import"));
    const QByteArray ordersBefore = fileBytes(home.filePath(QStringLiteral("Stammdaten/Auftraege.xml")));

    QProcess batch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("NORVEX_HOME"));
    batch.setProcessEnvironment(env);
    batch.start(kBatch, {QStringLiteral("--home"), home.path(), QStringLiteral("process")});
    if (!batch.waitForFinished(300000)) {
        batch.kill();
        batch.waitForFinished();
        FAIL() << "norvex-batch hat sich nach 5 Minuten nicht beendet";
    }
    const QString out = QString::fromUtf8(batch.readAllStandardOutput());
    const QString err = QString::fromUtf8(batch.readAllStandardError());
    ASSERT_EQ(batch.exitStatus(), QProcess::NormalExit) << "abgestürzt\n" << err.toStdString();

    const QStringList importAfter = filesIn(home, QStringLiteral("import"));
    switch (c.outcome) {
    case Outcome::FaultyInvoice: {
        EXPECT_EQ(batch.exitCode(), 1) << err.toStdString();
        const QString line = QStringLiteral("Prozess: FEHLER Rechnung ") + c.file + QLatin1Char(' ');
        const qsizetype at = out.indexOf(line);
        ASSERT_GE(at, 0) << out.toStdString();
        const QString lines = out.mid(at, out.indexOf(QLatin1Char('\n'), out.indexOf(QLatin1Char('\n'), at) + 1) - at);
        EXPECT_TRUE(lines.contains(c.message)) << lines.toStdString();
        EXPECT_EQ(importAfter, QStringList{c.markedAs});
        break;
    }
    case Outcome::StartupAbort:
        EXPECT_EQ(batch.exitCode(), 2);
        EXPECT_TRUE(err.startsWith(QStringLiteral("ABBRUCH "))) << err.toStdString();
        EXPECT_TRUE(err.contains(c.message)) << err.toStdString();
        EXPECT_EQ(importAfter, importBefore);
        EXPECT_EQ(fileBytes(home.filePath(QStringLiteral("Stammdaten/Auftraege.xml"))), ordersBefore);
        break;
    case Outcome::Billed:
        EXPECT_EQ(batch.exitCode(), 0) << err.toStdString() << out.toStdString();
        EXPECT_TRUE(importAfter.isEmpty()) << importAfter.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(out.contains(c.message)) << out.toStdString();
        break;
    case Outcome::Skipped: {
        EXPECT_EQ(batch.exitCode(), 1) << err.toStdString() << out.toStdString();
        EXPECT_EQ(importAfter, QStringList{c.markedAs});
        // One whole line, and no line of the log begins with a piece of the
        // name: nothing forged.
        const QStringList lines = out.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.filter(QStringLiteral("ungültigem Namen")).size(), 1) << out.toStdString();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(c.message); }))
            << out.toStdString();
        for (const QString& l : lines)
            EXPECT_TRUE(l.isEmpty() || QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d ")).match(l).hasMatch())
                << "Zeile ohne Zeitstempel: " << l.toStdString();
        break;
    }
    }

    // The good invoices were billed, unless start-up stopped everything.
    if (c.outcome != Outcome::StartupAbort) {
        const std::unique_ptr<Table> archive = store(home, QStringLiteral("Rechnungen.xml"));
        ASSERT_TRUE(archive);
        QStringList archived;
        for (int i = 0; i < archive->totalRowCount(); ++i)
            archived << archive->physicalRow(i).text(QStringLiteral("R_FILENAME"));
        for (const QString& name : kGood)
            EXPECT_TRUE(archived.contains(name)) << name.toStdString() << " nicht abgerechnet";
        EXPECT_FALSE(filesIn(home, QStringLiteral("ArchivA")).filter(QStringLiteral(".AUF")).isEmpty());
    }
    // A store that start-up refused stays as it was (checked above).
    expectStoresMatchFiles(home, importBefore, c.outcome == Outcome::StartupAbort);
}

INSTANTIATE_TEST_SUITE_P(Faelle, BadInput, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace norvex
