// End-to-end runs of norvex-batch: each case copies the demo program
// directory into a scratch directory, adapts it (invoices in the incoming
// basket, settings, master data files), runs the batch program on it and
// compares everything the run wrote or removed, and what it printed, with the
// files under data/expected/<case>/:
//
//   files/...    every file the run created or changed, at its path in the
//                program directory (the working directory "temp" is left out)
//   removed.txt  the files the run removed, one path a line (absent: none)
//   stdout.txt   standard output (absent: empty)
//   stderr.txt   standard error (absent: empty)
//
// Only what depends on the clock or on the scratch directory is masked, in
// the written files and in the output alike (see Masker).

#include "core/DataPacket.h"
#include "core/Table.h"
#include "e2e/ProgramDirectory.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <utility>
#include <vector>

namespace norvex {
namespace {

using e2e::copyTree;
using e2e::setSetting;

const QString kBatch = QStringLiteral(NORVEX_BATCH);
const QString kDemo = QStringLiteral(NORVEX_DEMO_DIR);
const QString kData = QStringLiteral(NORVEX_TESTDATA_DIR);
const QString kFixtures = QStringLiteral(NORVEX_FIXTURES_DIR);

// The cases bill the demo's invoices as they stood before the demo moved to
// message version 21 (copies in data/import) with the demo's version of then,
// so that their files stay byte for byte what the layout before 21 writes.
// The demo as it is now is run by Version21Test.
QString demoInvoice(const QString& name) { return kData + QStringLiteral("/import/") + name; }
QString ownInvoice(const QString& name) { return kData + QStringLiteral("/import/") + name; }
const std::pair<QString, QString> kAlteVersion{QStringLiteral("VERSION"), QStringLiteral("10")};

// ---------------------------------------------------------------- cases

struct BatchCase {
    const char* name; // folder under data/expected
    // The files of the incoming basket.
    QStringList invoices;
    // Rows of "Stammdaten/norvex.XML" set before the run.
    std::vector<std::pair<QString, QString>> settings;
    // Files of the program directory replaced by fixture files.
    std::vector<std::pair<QString, QString>> replaced;
    // Files of the program directory removed before the run.
    QStringList removed;
    // The working directory "temp" is a link to a directory in which no
    // file can be created.
    bool unwritableTemp = false;
    QStringList args;
    int exitCode = 0;
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

const std::pair<QString, QString> kDtaRefCounters{QStringLiteral("Stammdaten/KT_BASE.XML"),
                                                  kFixtures + QStringLiteral("/kt/KT_BASE_DTAREF.XML")};

const QStringList kProcess{QStringLiteral("process")};

const QStringList kDemoInvoices{demoInvoice("R2024-0001.xml"), demoInvoice("R2024-0002.xml"),
                                demoInvoice("R2024-0003.xml"), demoInvoice("R2024-0004.xml"),
                                demoInvoice("R2024-0005.xml")};

const std::vector<BatchCase>& cases()
{
    static const std::vector<BatchCase> all{
        // The demo as it is: combined mode, one file per recipient, the sum
        // error of R2024-0004 found by the check pass.
        {"Zusammengefasst", kDemoInvoices, {}, {}, {}, false, kProcess, 1},
        // One data and order file per invoice; the interchange references
        // come from the counters of the cost-bearer table.
        {"Einzeln", kDemoInvoices, {{"SYST_ZUSF", "F"}}, {kDtaRefCounters}, {}, false, kProcess, 1},
        // A billing centre: the sender of each file is the invoice's provider.
        {"Abrechnungszentrum",
         {ownInvoice("Z2024-0001.xml"), ownInvoice("Z2024-0002.xml"), ownInvoice("Z2024-0003.xml")},
         {{"SYST_ART", "1"}, {"EINR_IK", "390000015"}, {"EINR_NAME1", "Abrechnungszentrum Fiktiv"}},
         {}, {}, false, kProcess, 0},
        // The check pass refuses an unknown cost bearer, a broken file and a
        // number that an earlier file of the pass carries; a file marked
        // earlier is left alone.
        {"FehlerInDerPruefung",
         {demoInvoice("R2024-0001.xml"), ownInvoice("FEHLERR2024-0090.xml"), ownInvoice("R2024-0091.xml"),
          ownInvoice("R2024-0093.xml"), ownInvoice("R2024-0094.xml")},
         {}, {}, {}, false, kProcess, 1},
        // R2024-0092's physical recipient has no e-mail row in force: it
        // passes the check pass, and its order fails in the generation pass.
        // Single mode marks that invoice only ...
        {"FehlerInDerErzeugungEinzeln",
         {demoInvoice("R2024-0001.xml"), demoInvoice("R2024-0003.xml"), ownInvoice("R2024-0092.xml")},
         {{"SYST_ZUSF", "F"}}, {}, {}, false, kProcess, 1},
        // ... combined mode aborts and gives the invoices it took back.
        {"FehlerInDerErzeugungZusammengefasst",
         {demoInvoice("R2024-0001.xml"), demoInvoice("R2024-0003.xml"), ownInvoice("R2024-0092.xml")},
         {}, {}, {}, false, kProcess, 2},
        // The data files cannot be written: the combined pass is withdrawn,
        // no order row stays, the invoices go back into the incoming basket.
        {"ArbeitsverzeichnisNichtBeschreibbar", kDemoInvoices, {}, {}, {}, true, kProcess, 2},
        {"LeererEingangskorb", {}, {}, {}, {}, false, kProcess, 0},
        {"OhneEinstellungen", kDemoInvoices, {}, {}, {"Stammdaten/norvex.XML"}, false, kProcess, 2},
        {"OhneUebermittlungsdaten", kDemoInvoices, {}, {}, {"Stammdaten/KT_TRANSFER.XML"}, false, kProcess, 2},
        // Amounts with a decimal point are rewritten in the invoice file.
        {"Konvertierung",
         {demoInvoice("R2024-0001.xml")},
         {{"OPT_XMLCONVERSION", "T"}, {"OPT_XMLTOCOMMA", "T"}},
         {}, {}, false, kProcess, 0},
        // Verdict lines only: nothing renamed, nothing saved, although every
        // check draws an interchange reference from the counters.
        {"PruefenMitFehlern",
         {ownInvoice("R2024-0091.xml"), ownInvoice("R2024-0093.xml"), ownInvoice("R2024-0094.xml"),
          demoInvoice("R2024-0001.xml"), demoInvoice("R2024-0004.xml")},
         {}, {kDtaRefCounters}, {}, false,
         {"check", "import/R2024-0001.xml", "import/R2024-0004.xml", "import/R2024-0091.xml",
          "import/R2024-0093.xml", "import/R2024-0094.xml"},
         1},
        // With "--verbose" the steps of start-up on standard error as well.
        {"PruefenOhneFehler", kDemoInvoices, {}, {kDtaRefCounters}, {}, false,
         {"--verbose", "check", "import/R2024-0002.xml", "import/R2024-0003.xml"}, 0},
        // A start-up that fails: its log line on standard error, nothing checked.
        {"PruefenOhneEinstellungen", kDemoInvoices, {}, {}, {"Stammdaten/norvex.XML"}, false,
         {"check", "import/R2024-0001.xml"}, 2},
        // The routing report for the configured state and district.
        {"Ermitteln", kDemoInvoices, {}, {}, {}, false, {"resolve", "101000017"}, 0},
        // A card IK whose referral leads nowhere: the report with its error line.
        {"ErmittelnOhneKostentraeger", kDemoInvoices, {}, {}, {}, false, {"resolve", "108000044"}, 1},
        // The health check of the cost-bearer files: one line per finding.
        {"KostentraegerPruefen", kDemoInvoices, {}, {}, {}, false, {"kt-check"}, 1},
    };
    return all;
}

// ---------------------------------------------------------------- files

using Tree = QMap<QString, QByteArray>; // path in the program directory -> bytes

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<nicht lesbar>");
    return f.readAll();
}

// Every file below `root`, without following links; "temp" is left out.
Tree readTree(const QString& root)
{
    Tree tree;
    const QDir base(root);
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = base.relativeFilePath(path);
        if (rel.startsWith(QStringLiteral("temp/")) || QFileInfo(path).isSymLink())
            continue;
        tree.insert(rel, readBytes(path));
    }
    return tree;
}

// The demo program directory at `home`, adapted for the case.
void prepare(const QString& home, const BatchCase& c)
{
    copyTree(kDemo, home);
    const QDir dir(home);
    QDir import(dir.filePath(QStringLiteral("import")));
    for (const QString& name : import.entryList(QDir::Files)) {
        ASSERT_TRUE(import.remove(name));
    }
    for (const QString& source : c.invoices) {
        ASSERT_TRUE(QFile::copy(source, import.filePath(QFileInfo(source).fileName()))) << source.toStdString();
    }
    setSetting(dir.filePath(QStringLiteral("Stammdaten/norvex.XML")), kAlteVersion.first, kAlteVersion.second);
    for (const auto& [key, value] : c.settings)
        setSetting(dir.filePath(QStringLiteral("Stammdaten/norvex.XML")), key, value);
    for (const auto& [target, source] : c.replaced) {
        ASSERT_TRUE(QFile::remove(dir.filePath(target)));
        ASSERT_TRUE(QFile::copy(source, dir.filePath(target))) << source.toStdString();
    }
    for (const QString& path : c.removed) {
        ASSERT_TRUE(QFile::remove(dir.filePath(path))) << path.toStdString();
    }
    if (c.unwritableTemp) {
        ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), dir.filePath(QStringLiteral("temp"))));
    }
}

// ---------------------------------------------------------------- masking

// Replaces what differs from run to run by fixed text:
// - the scratch program directory: "<HOME>";
// - order handles (recipient IK, "_", "YYYYMMDD_HHNNSSZZZ"), in file names and
//   in file contents: the time becomes "YYYYMMDD_HHNNSS" and a number that
//   counts the handles of that recipient in the order of their times;
// - the log file's name in "Logs" (a time);
// - log times "HH:NN:SS" at the start of a line;
// - date and time of the UNB segment;
// - the order record's creation and hand-over times (positions 116 to 143)
//   and their lines in the order file's log;
// - the creation time A_ERZEUGT in the order store;
// - the date of a routing report, which is today;
// - the day in the warning that the chosen version is not valid today.
class Masker {
public:
    Masker(const QString& home, const Tree& written, const QByteArray& out, const QByteArray& err)
        : m_home(latin(QDir(home).absolutePath().toUtf8()))
    {
        QMap<QString, QStringList> times; // IK -> times of its handles
        auto collect = [&](const QString& text) {
            QRegularExpressionMatchIterator it = kHandle.globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                QStringList& list = times[m.captured(1)];
                if (!list.contains(m.captured(2)))
                    list << m.captured(2);
            }
        };
        for (auto it = written.begin(); it != written.end(); ++it) {
            collect(it.key());
            collect(latin(it.value()));
        }
        collect(latin(out));
        collect(latin(err));
        for (auto it = times.begin(); it != times.end(); ++it) {
            QStringList list = it.value();
            std::sort(list.begin(), list.end());
            for (int i = 0; i < list.size(); ++i)
                m_handles.insert(it.key() + QLatin1Char('_') + list[i],
                                 it.key() + QStringLiteral("_YYYYMMDD_HHNNSS%1").arg(i + 1, 3, 10, QLatin1Char('0')));
        }
    }

    QString path(const QString& rel) const
    {
        QString p = handles(rel);
        p.replace(kLogFile, QStringLiteral("Logs/YYYYMMDD_HHNNSSZZZ.log"));
        return p;
    }

    QByteArray content(const QString& rel, const QByteArray& bytes) const
    {
        QByteArray b = bytes;
        if (rel.endsWith(QStringLiteral(".AUF")) && b.size() == 348)
            b.replace(115, 28, QByteArrayLiteral("YYYYMMDDHHNNSSYYYYMMDDHHNNSS"));
        QString text = handles(latin(b));
        text.replace(m_home, QStringLiteral("<HOME>"));
        text.replace(kLogTime, QStringLiteral("HH:NN:SS "));
        text.replace(kUnb, QStringLiteral("\\1YYYYMMDD:HHNN+"));
        text.replace(kAufLog, QStringLiteral("\\1YYYYMMDDHHNNSS*"));
        text.replace(kErzeugt, QStringLiteral("A_ERZEUGT=\"YYYYMMDDTHH:NN:SSZZZ\""));
        text.replace(kReportDate, QStringLiteral("\\1DD.MM.YYYY\\2"));
        text.replace(kVersionHeute, QStringLiteral("\\1DD.MM.YYYY\\2"));
        return text.toLatin1();
    }

private:
    // Bytes as text one to one, so that masking never changes other bytes.
    static QString latin(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

    QString handles(QString text) const
    {
        QString result;
        qsizetype at = 0;
        QRegularExpressionMatchIterator it = kHandle.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            result += text.mid(at, m.capturedStart() - at) + m_handles.value(m.captured());
            at = m.capturedEnd();
        }
        return result + text.mid(at);
    }

    inline static const QRegularExpression kHandle{QStringLiteral(R"((\d{9})_(\d{8}_\d{9}))")};
    inline static const QRegularExpression kLogFile{QStringLiteral(R"(^Logs/\d{8}_\d{9}\.log$)")};
    inline static const QRegularExpression kLogTime{QStringLiteral(R"((?m)^\d\d:\d\d:\d\d )")};
    inline static const QRegularExpression kUnb{
        QStringLiteral(R"((?m)^(UNB\+[^+']*\+[^+']*\+[^+']*\+)\d{8}:\d{4}\+)")};
    inline static const QRegularExpression kAufLog{QStringLiteral(R"((?m)^((?:116|130) \w+ +\*)\d{14}\*)")};
    inline static const QRegularExpression kErzeugt{QStringLiteral(R"(A_ERZEUGT="\d{8}T\d\d:\d\d:\d{5}")")};
    inline static const QRegularExpression kReportDate{QStringLiteral(R"((IK \d{9} )\d\d\.\d\d\.\d{4}( Land=))")};
    inline static const QRegularExpression kVersionHeute{
        QStringLiteral(R"((Warnung: Version \d\d ist am )\d\d\.\d\d\.\d{4}( nicht ))")};

    QString m_home;
    QHash<QString, QString> m_handles;
};

// ---------------------------------------------------------------- comparing

// Where two texts first differ, by line.
std::string firstDifference(const QByteArray& actual, const QByteArray& expected)
{
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
        const QByteArray la = i < a.size() ? a[i] : QByteArrayLiteral("<Ende>");
        const QByteArray le = i < e.size() ? e[i] : QByteArrayLiteral("<Ende>");
        if (la != le)
            return "Zeile " + std::to_string(i + 1) + "\n  ist:  " + la.toStdString() + "\n  soll: " + le.toStdString();
    }
    return "gleich";
}

void expectText(const QString& what, const QByteArray& actual, const QString& expectedFile)
{
    const QByteArray expected = QFileInfo::exists(expectedFile) ? readBytes(expectedFile) : QByteArray();
    EXPECT_TRUE(actual == expected) << what.toStdString() << ": " << firstDifference(actual, expected);
}

// A directory to look at what a case produced: NORVEX_E2E_ACTUAL, when set,
// receives the masked results of every case in the layout of data/expected.
void keepActual(const char* name, const Tree& files, const QByteArray& removed, const QByteArray& out,
                const QByteArray& err)
{
    const QString root = qEnvironmentVariable("NORVEX_E2E_ACTUAL");
    if (root.isEmpty())
        return;
    const QDir dir(QDir(root).filePath(QString::fromLatin1(name)));
    auto put = [&](const QString& rel, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(dir.filePath(rel)).path());
        QFile f(dir.filePath(rel));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    };
    for (auto it = files.begin(); it != files.end(); ++it)
        put(QStringLiteral("files/") + it.key(), it.value());
    if (!removed.isEmpty())
        put(QStringLiteral("removed.txt"), removed);
    if (!out.isEmpty())
        put(QStringLiteral("stdout.txt"), out);
    if (!err.isEmpty())
        put(QStringLiteral("stderr.txt"), err);
}

// ---------------------------------------------------------------- the test

// What a run of the batch program did, masked.
struct BatchOutput {
    int exitCode = -1;
    Tree written;      // files created or changed
    QByteArray removed; // files removed, one path a line
    QByteArray out;
    QByteArray err;
};

// Runs norvex-batch with `args` on the program directory `home`, whose files
// before the run are `before`.
BatchOutput runBatch(const QString& home, const Tree& before, const QStringList& args)
{
    BatchOutput result;
    QProcess batch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("NORVEX_HOME"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    batch.setProcessEnvironment(env);
    batch.setWorkingDirectory(home);
    batch.start(kBatch, QStringList{QStringLiteral("--home"), home} + args);
    if (!batch.waitForFinished(120000)) {
        ADD_FAILURE() << batch.errorString().toStdString();
        return result;
    }
    const QByteArray out = batch.readAllStandardOutput();
    const QByteArray err = batch.readAllStandardError();
    EXPECT_EQ(batch.exitStatus(), QProcess::NormalExit);
    result.exitCode = batch.exitCode();

    const Tree after = readTree(home);
    Tree written;
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (!before.contains(it.key()) || before.value(it.key()) != it.value())
            written.insert(it.key(), it.value());
    }
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.key()))
            result.removed += it.key().toUtf8() + '\n';
    }

    const Masker mask(home, written, out, err);
    for (auto it = written.begin(); it != written.end(); ++it) {
        const QString rel = mask.path(it.key());
        EXPECT_FALSE(result.written.contains(rel)) << "zwei Dateien maskiert gleich: " << rel.toStdString();
        result.written.insert(rel, mask.content(it.key(), it.value()));
    }
    result.out = mask.content(QString(), out);
    result.err = mask.content(QString(), err);
    return result;
}

class BatchRun : public ::testing::TestWithParam<BatchCase> {};

TEST_P(BatchRun, WritesTheExpectedFiles)
{
    const BatchCase& c = GetParam();
    if (c.unwritableTemp && !QFileInfo(QStringLiteral("/proc")).isDir())
        GTEST_SKIP() << "kein /proc auf diesem System";

    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString home = QDir(scratch.path()).filePath(QStringLiteral("norvex"));
    prepare(home, c);
    if (::testing::Test::HasFatalFailure())
        return;
    const Tree before = readTree(home);

    const BatchOutput run = runBatch(home, before, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    const Tree& actual = run.written;
    keepActual(c.name, actual, run.removed, run.out, run.err);

    const QString expectedDir = kData + QStringLiteral("/expected/") + QString::fromLatin1(c.name);
    const QString expectedFiles = expectedDir + QStringLiteral("/files");
    const Tree expected = QFileInfo(expectedFiles).isDir() ? readTree(expectedFiles) : Tree();
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (!actual.contains(it.key())) {
            ADD_FAILURE() << "nicht geschrieben: " << it.key().toStdString();
            continue;
        }
        EXPECT_TRUE(actual.value(it.key()) == it.value())
            << it.key().toStdString() << ": " << firstDifference(actual.value(it.key()), it.value());
    }
    for (auto it = actual.begin(); it != actual.end(); ++it)
        EXPECT_TRUE(expected.contains(it.key())) << "unerwartet geschrieben: " << it.key().toStdString();
    expectText(QStringLiteral("entfernte Dateien"), run.removed, expectedDir + QStringLiteral("/removed.txt"));
    expectText(QStringLiteral("Standardausgabe"), run.out, expectedDir + QStringLiteral("/stdout.txt"));
    expectText(QStringLiteral("Standardfehlerausgabe"), run.err, expectedDir + QStringLiteral("/stderr.txt"));
}

INSTANTIATE_TEST_SUITE_P(Faelle, BatchRun, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

// An invoice is billed in the order of its keys, cases by "AbrFallID" and
// trips by "Datum", then "LeistID", not in the order in which its file lists
// them: the invoice R2024-0095 (two cases of different status groups with one
// prescription number, trips on one day) with its cases and trips in reverse
// order gives the same data file, log and cover sheet as in key order.
TEST(BatchRunOrder, ReversedCasesAndTripsAreBilledInKeyOrder)
{
    auto billed = [](const char* folder) {
        QTemporaryDir scratch;
        EXPECT_TRUE(scratch.isValid());
        const QString home = QDir(scratch.path()).filePath(QStringLiteral("norvex"));
        BatchCase c{folder, {kData + QStringLiteral("/reihenfolge/%1/R2024-0095.xml").arg(QLatin1String(folder))}};
        prepare(home, c);
        const BatchOutput run = runBatch(home, readTree(home), kProcess);
        EXPECT_EQ(run.exitCode, 0) << folder << ": " << run.out.toStdString() << run.err.toStdString();
        Tree files;
        for (auto it = run.written.begin(); it != run.written.end(); ++it) {
            if (it.key().startsWith(QStringLiteral("ArchivA/")))
                files.insert(it.key(), it.value());
        }
        return files;
    };
    const Tree sorted = billed("sortiert");
    const Tree reversed = billed("umgekehrt");
    const QString handle = QStringLiteral("ArchivA/661000030_YYYYMMDD_HHNNSS001");
    for (const QString& suffix : {QString(), QStringLiteral(".LOG"), QStringLiteral(".BGL")}) {
        const QString file = handle + suffix;
        ASSERT_TRUE(sorted.contains(file)) << file.toStdString();
        ASSERT_TRUE(reversed.contains(file)) << file.toStdString();
        EXPECT_TRUE(reversed.value(file) == sorted.value(file))
            << file.toStdString() << ": " << firstDifference(reversed.value(file), sorted.value(file));
    }
}

} // namespace
} // namespace norvex
