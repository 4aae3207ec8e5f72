// The demo program directory as it is (message version 21) billed by the
// batch program: every data and order file it writes is read back segment by
// segment against the rules of version 21, and the third-party EDIFACT parser
// of the npm package "edifact" (installed by scripts/bootstrap into
// tools/edifact-check) reads every data file.

#include "core/DataPacket.h"
#include "core/Table.h"
#include "e2e/ProgramDirectory.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex {
namespace {

const QString kBatch = QStringLiteral(NORVEX_BATCH);
const QString kDemo = QStringLiteral(NORVEX_DEMO_DIR);
const QString kFixtures = QStringLiteral(NORVEX_FIXTURES_DIR);
const QString kEdifactCheck = QStringLiteral(NORVEX_EDIFACT_CHECK);
const QString kOwnIK = QStringLiteral("310845672");

struct Lauf {
    int exitCode = -1;
    QString out;
};

Lauf runBatch(const QString& home, const QStringList& args)
{
    QProcess batch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("NORVEX_HOME"));
    batch.setProcessEnvironment(env);
    batch.start(kBatch, QStringList{QStringLiteral("--home"), home} + args);
    if (!batch.waitForFinished(120000))
        return {};
    return {batch.exitCode(), QString::fromUtf8(batch.readAllStandardOutput() + batch.readAllStandardError())};
}

// A segment split at the separators that no release character masks:
// elements, each a list of components, without the terminator.
using Segment = QList<QStringList>;

QList<QString> splitUnreleased(const QString& text, QChar separator)
{
    QList<QString> parts{QString()};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('?') && i + 1 < text.size()) {
            parts.last() += c;
            parts.last() += text[++i];
        } else if (c == separator) {
            parts << QString();
        } else {
            parts.last() += c;
        }
    }
    return parts;
}

Segment parseSegment(QString line)
{
    Segment segment;
    if (line.endsWith(QLatin1Char('\'')))
        line.chop(1);
    for (const QString& element : splitUnreleased(line, QLatin1Char('+')))
        segment << splitUnreleased(element, QLatin1Char(':'));
    return segment;
}

QStringList lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList result = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

QString el(const Segment& s, int element, int component = 0)
{
    return element < s.size() && component < s[element].size() ? s[element][component] : QString();
}

// The data files of the order archive: the handles without extension.
QStringList dataFiles(const QString& home)
{
    static const QRegularExpression handle(QStringLiteral(R"(^\d{9}_\d{8}_\d{9}$)"));
    const QDir archive(QDir(home).filePath(QStringLiteral("ArchivA")));
    QStringList files;
    for (const QString& name : archive.entryList(QDir::Files, QDir::Name)) {
        if (handle.match(name).hasMatch())
            files << archive.filePath(name);
    }
    return files;
}

QString demoCopy(const QTemporaryDir& scratch)
{
    const QString home = QDir(scratch.path()).filePath(QStringLiteral("norvex"));
    e2e::copyTree(kDemo, home);
    return home;
}

// Every segment of a version-21 data file, checked rule by rule; the
// messages are named by their position in the file.
void checkDataFile(const QString& path)
{
    SCOPED_TRACE(path.toStdString());
    const QStringList file = lines(path);
    ASSERT_GE(file.size(), 2);
    const Segment unb = parseSegment(file.first());
    EXPECT_EQ(el(unb, 2), kOwnIK);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{5}$)")).match(el(unb, 5)).hasMatch()) << el(unb, 5).toStdString();
    EXPECT_NE(el(unb, 5), QStringLiteral("00000"));

    QString message; // "SLGA" or "SLLA" while inside a message
    bool ohneZeit = false;
    for (const QString& line : file) {
        SCOPED_TRACE(line.toStdString());
        ASSERT_TRUE(line.endsWith(QLatin1Char('\'')));
        const Segment s = parseSegment(line);
        const QString tag = el(s, 0);
        // The terminator follows the last filled element and component.
        EXPECT_FALSE(s.last().last().isEmpty()) << "leeres Element oder leere Komponente am Ende";

        if (tag == QLatin1String("UNH")) {
            message = el(s, 2, 0);
            EXPECT_EQ(s[2].join(QLatin1Char(':')), message + QStringLiteral(":21:0:0"));
        } else if (tag == QLatin1String("FKT") && message == QLatin1String("SLGA")) {
            // The sender of the file in every SLGA.
            ASSERT_EQ(s.size(), 7);
            EXPECT_EQ(el(s, 6), el(unb, 2));
        } else if (tag == QLatin1String("NAM")) {
            EXPECT_EQ(line, QStringLiteral("NAM+Taxi Muster GmbH+Erika Muster+01234 567890+abrechnung@taxi-muster.example'"));
        } else if (tag == QLatin1String("GES")) {
            EXPECT_TRUE(QStringList({"00", "11", "31", "51", "99"}).contains(el(s, 1))) << el(s, 1).toStdString();
        } else if (tag == QLatin1String("KTL")) {
            ohneZeit = false;
        } else if (tag == QLatin1String("EKT")) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{6}$)")).match(el(s, 2)).hasMatch());
            EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{1,4},\d\d$)")).match(el(s, 3)).hasMatch());
            EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{1,4},\d\d$)")).match(el(s, 6)).hasMatch());
            // A trip without times ends with its kilometres: no duration.
            ohneZeit = s.size() == 7;
            if (ohneZeit) {
                EXPECT_EQ(el(s, 6), QStringLiteral("12,00"));
            }
        } else if (tag == QLatin1String("ZUK")) {
            EXPECT_TRUE(QStringList({"01", "02", "03", "04"}).contains(el(s, 3))) << el(s, 3).toStdString();
        } else if (tag == QLatin1String("ZKT")) {
            EXPECT_TRUE(QStringList({"0", "1", "2", "3", "4", "5"}).contains(el(s, 3))) << el(s, 3).toStdString();
            EXPECT_EQ(s.size(), 5); // no empty accident and war-victims marks behind the prescription date
        } else if (tag == QLatin1String("UNT")) {
            message.clear();
        }
    }
    // The demo's second trip of each case has no times.
    const qsizetype ohneZeiten = file.filter(QRegularExpression(QStringLiteral(R"(^EKT\+[^']*\+12,00'$)"))).size();
    EXPECT_GT(ohneZeiten, 0);
}

TEST(Version21, TheDemosFilesKeepTheRulesOfVersion21)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString home = demoCopy(scratch);
    const Lauf run = runBatch(home, {QStringLiteral("process")});
    // The demo's one faulty invoice is marked; the others are billed.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(home).filePath(QStringLiteral("import/FEHLERR2024-0004.xml"))));
    EXPECT_FALSE(run.out.contains(QStringLiteral("Warnung: Version"))) << run.out.toStdString();

    const QStringList files = dataFiles(home);
    ASSERT_FALSE(files.isEmpty()) << run.out.toStdString();
    for (const QString& path : files) {
        checkDataFile(path);
        // The order file in ISO 8859-1 ("I1"), its status blank as the
        // billing system delivers it.
        QFile auf(path + QStringLiteral(".AUF"));
        ASSERT_TRUE(auf.open(QIODevice::ReadOnly));
        const QByteArray record = auf.readAll();
        ASSERT_EQ(record.size(), 348);
        EXPECT_EQ(record.mid(202, 2), QByteArray("I1"));
        EXPECT_EQ(record.mid(226, 1), QByteArray(" "));
    }

    // The third-party parser reads every data file and finds its envelope whole.
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    ASSERT_FALSE(node.isEmpty()) << "node fehlt: scripts/bootstrap installiert es";
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(node, QStringList{kEdifactCheck} + files);
    ASSERT_TRUE(check.waitForFinished(60000));
    const QString out = QString::fromUtf8(check.readAll());
    EXPECT_EQ(check.exitCode(), 0) << out.toStdString();
    EXPECT_EQ(out.count(QStringLiteral(": OK ")), files.size()) << out.toStdString();
}

// One file per invoice: the references of each recipient run without gaps
// from its counter on, as the check pass draws none.
TEST(Version21, InterchangeReferencesRunWithoutGaps)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString home = demoCopy(scratch);
    const QDir dir(home);
    e2e::setSetting(dir.filePath(QStringLiteral("Stammdaten/norvex.XML")), QStringLiteral("SYST_ZUSF"),
                    QStringLiteral("F"));
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("Stammdaten/KT_BASE.XML"))));
    ASSERT_TRUE(QFile::copy(kFixtures + QStringLiteral("/kt/KT_BASE_DTAREF.XML"),
                            dir.filePath(QStringLiteral("Stammdaten/KT_BASE.XML"))));
    const Lauf run = runBatch(home, {QStringLiteral("process")});
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();

    QMap<QString, QStringList> references; // recipient -> references in the order of the handles
    for (const QString& path : dataFiles(home)) {
        const Segment unb = parseSegment(lines(path).value(0));
        references[el(unb, 3)] << el(unb, 5);
    }
    // Counters "abc" and "" start from the minimum 1000.
    EXPECT_EQ(references.value(QStringLiteral("661000030")), (QStringList{"01001", "01002", "01003"}));
    EXPECT_EQ(references.value(QStringLiteral("662000026")), (QStringList{"01001"}));

    std::unique_ptr<Table> kt = datapacket::readFile(dir.filePath(QStringLiteral("Stammdaten/KT_BASE.XML")));
    ASSERT_TRUE(kt->locate(QStringLiteral("K_IK"), {QStringLiteral("661000030")}));
    EXPECT_EQ(kt->text(QStringLiteral("DTAREF")), QStringLiteral("1003"));
}

} // namespace
} // namespace norvex
