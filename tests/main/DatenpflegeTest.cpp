// Data maintenance without a window: the backup and its restore, the
// clean-up and reconstruction of the stores, and the clean-up of the
// master-data templates, on a started session over a copy of the demo.

#include "main/maintenance/Datenpflege.h"
#include "main/maintenance/Datensicherung.h"
#include "main/maintenance/VorlagenBereinigung.h"

#include "core/AtomicFile.h"
#include "core/Table.h"
#include "entry/Verwaltung.h"
#include "platform/Zip.h"
#include "main/session/ProgramSession.h"
#include "main/session/SecretStore.h"
#include "main/session/Settings.h"
#include "store/AuftragStore.h"
#include "store/RechStore.h"
#include "support/OrderRecord.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace norvex {
namespace {

using testing::copyTree;
using testing::errorMessage;
using testing::fileBytes;
using testing::putFile;

const QString kDemo = QStringLiteral(NORVEX_DEMO_DIR);

// Maps every file under dir to its bytes, keyed by its path relative to dir. Hidden files and
// subdirectories are included. With a non-empty below, only files whose first path component is in
// the list are kept, so "ArchivA/unter/x.AUF" counts under "ArchivA". std::map keeps the keys
// sorted, so two trees compare equal with == exactly when they hold the same relative paths with
// the same bytes.
std::map<QString, QByteArray> tree(const QString& dir, const QStringList& below = {})
{
    std::map<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(dir).relativeFilePath(path);
        // section(..., 0, 0) takes the text before the first slash. A file lying directly in dir
        // yields its own name, so it is kept only if that name itself is in the list.
        if (below.isEmpty() || below.contains(rel.section(QLatin1Char('/'), 0, 0)))
            files[rel] = fileBytes(path);
    }
    return files;
}

// Sets a file's modification time. The ASSERTs here end only this helper on failure; the calling
// test goes on and reports the failure.
void setTime(const QString& path, const QDateTime& when)
{
    QFile f(path);
    // The file is opened because setFileTime works only on an open QFile. ReadWrite also fails for
    // a missing file instead of creating one silently.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// Answers the questions from a list (true when it runs out) and keeps
// everything it is told.
class Host : public TWartungHost {
public:
    // Replies for Frage, taken from the front. Once the list is empty, every further question is
    // answered true, so tests only list the answers that must be false or that come before one.
    QList<bool> answers;
    QStringList questions;
    QStringList messages;
    // Each Progress call is stored in this form. For example, position 1, total 6, log true and
    // "Rechnungen" become "1/6L Rechnungen", so tests can compare whole sequences as string lists.
    QStringList progress; // "pos/total[L] text"
    QStringList titles;
    // Counts Beginnt calls. Tests read it to tell whether an operation got past its confirmation
    // questions.
    int begun = 0;

    bool Frage(const QString& text, Knoepfe) override
    {
        // Every question text is recorded before the answer is taken, so questions.size() equals
        // the number of times Frage ran. The Knoepfe argument is ignored.
        questions << text;
        return answers.isEmpty() ? true : answers.takeFirst();
    }
    void Meldung(const QString& text) override { messages << text; }
    void Beginnt() override { ++begun; }
    void Progress(qint64 position, qint64 total, bool log, const QString& text) override
    {
        // The two-string arg fills %3 and %4 in one step. The empty QString leaves no "L" when log
        // is false.
        progress << QStringLiteral("%1/%2%3 %4").arg(position).arg(total).arg(log ? QStringLiteral("L") : QString(), text);
    }
    void Titel(const QString& text) override { titles << text; }
};

class DatenpflegeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own temporary directory with a fresh copy of the demo under "norvex".
        // Nothing a test changes reaches the demo or another test.
        ASSERT_TRUE(m_tmp.isValid());
        home = m_tmp.filePath(QStringLiteral("norvex"));
        copyTree(kDemo, home);
    }

    QString path(const QString& rel) const { return QDir(home).filePath(rel); }

    TProgramSession& started()
    {
        // Assigning a new session destroys any previous one. ShutdownBacksUpOnlyWithSikAuto relies
        // on this to start over in each pass over the same home.
        session = std::make_unique<TProgramSession>(home, std::make_unique<TMemorySecretStore>());
        session->Startup();
        return *session;
    }

    // Archives a demo invoice by hand under its own name, with its date.
    void archive(const QString& name, const QDate& date)
    {
        // chopped(4) drops the four-character extension, so "R2024-0001.xml" is archived under
        // "R2024-0001". The source is always taken from import, so name must exist there in the
        // demo.
        session->Archive().ArchiveExternalFile(path(QStringLiteral("import/") + name), name.chopped(4), 10.0,
                                               dates::fromDate(date));
    }

    // The rows of a store as its file holds them now.
    static int rowsInFile(const QString& file)
    {
        const QByteArray bytes = fileBytes(file);
        // Counts "<ROW " in the raw bytes instead of loading the table. This shows what was
        // written to disk, not what the session holds in memory.
        return int(bytes.count("<ROW "));
    }

    // Members are destroyed in reverse order. host goes first, then session, and the temporary
    // directory is removed last, after the session no longer uses it.
    QTemporaryDir m_tmp;
    QString home;
    std::unique_ptr<TProgramSession> session;
    Host host;
};

// ---------------------------------------------------------------- backup

TEST_F(DatenpflegeTest, BackupAtAFixedClockRestoresToTheSameFiles)
{
    // eingabe is filled before startup, while the other extra files are placed after it. The
    // backup must pick up both kinds.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("eingabe"))));
    putFile(path(QStringLiteral("eingabe/E1.xml")), "<e/>");
    TProgramSession& s = started();
    putFile(path(QStringLiteral("ArchivR/R2024-0009.xml")), "<r/>");
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("ArchivA/unter"))));
    putFile(path(QStringLiteral("ArchivA/unter/661000030_20240502_140307000.AUF")), "AUF");
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("export/661000030"))));
    putFile(path(QStringLiteral("export/661000030/ESOL0001.AUF")), "EXP");
    // temp is not among the saved folders below. This file must therefore be absent from the zip,
    // which the full tree comparison after unpacking checks.
    putFile(path(QStringLiteral("temp/nicht.txt")), "nicht gesichert");
    // The backup folder does not exist yet, so CreateBackup has to create it.
    ASSERT_FALSE(QFileInfo::exists(path(QStringLiteral("Datensicherung"))));

    QStringList shown;
    // For a backup, the first callback gets display updates, formatted as Host formats them. The
    // second forwards log texts into the session log, which is checked at the end.
    TZipFortschritt progress(
        TZipFortschritt::Art::Sicherung,
        [&](qint64 pos, qint64 total, bool log, const QString& text) {
            shown << QStringLiteral("%1/%2%3 %4").arg(pos).arg(total).arg(log ? QStringLiteral("L") : QString(), text);
        },
        [&](const QString& text) { s.Log(text); });
    // With the fixed clock 2024-05-02 14:03:07, the zip name becomes 20240502-140307.zip. This
    // makes the result predictable.
    const DateTimeValue clock = dates::fromDateTime(QDate(2024, 5, 2), QTime(14, 3, 7));
    const QString zipName = CreateBackup(s, clock, progress);

    EXPECT_EQ(zipName, QFileInfo(path(QStringLiteral("Datensicherung/20240502-140307.zip"))).absoluteFilePath());
    ASSERT_TRUE(QFileInfo(zipName).isFile());
    const QStringList saved = {QStringLiteral("Stammdaten"), QStringLiteral("ArchivR"), QStringLiteral("ArchivA"),
                               QStringLiteral("import"),     QStringLiteral("export"),  QStringLiteral("eingabe")};
    // Expected contents are the six saved top-level folders as they stand after all the extra
    // files were placed.
    const std::map<QString, QByteArray> expected = tree(home, saved);
    EXPECT_TRUE(expected.count(QStringLiteral("ArchivA/unter/661000030_20240502_140307000.AUF")));
    EXPECT_TRUE(expected.count(QStringLiteral("import/R2024-0001.xml")));
    EXPECT_TRUE(expected.count(QStringLiteral("eingabe/E1.xml")));

    const QString restored = m_tmp.filePath(QStringLiteral("leer"));
    // Unpacks into the new folder "leer". Equality of its whole tree with expected shows the zip
    // holds exactly those files and nothing else.
    zip::UnzipAll(zipName, restored, {});
    EXPECT_EQ(tree(restored), expected);
    // A zip entry stores seconds only in steps of two. Both times are therefore compared after
    // integer division by 2, so an odd second stored as the even one below it still matches.
    EXPECT_EQ(QFileInfo(restored + QStringLiteral("/Stammdaten/KT_BASE.XML")).lastModified().toSecsSinceEpoch() / 2,
              QFileInfo(path(QStringLiteral("Stammdaten/KT_BASE.XML"))).lastModified().toSecsSinceEpoch() / 2);

    // The texts: counters per event, the start logged, the end as 100 of 100.
    const qint64 files = qint64(expected.size());
    // Both counters equal the number of saved files. Every file was announced in the total and
    // counted once when done.
    EXPECT_EQ(progress.FilesDone(), files);
    EXPECT_EQ(progress.FilesTotal(), files);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last(), QStringLiteral("100/100L Datensicherung fertig."));
    // The first file event shows "1/N" and both counts padded to four digits, for example "0001 /
    // 0025" with 25 files. Bytes done are still 0000, and the total is rounded to kB: 3000 bytes
    // gives qRound64(2.93) = 3, shown as "0003 kB".
    EXPECT_TRUE(shown.contains(QStringLiteral("1/%1 Datensicherung Dateien: 0001 / %2 Datenmenge: ")
                                   .arg(files)
                                   .arg(files, 4, 10, QLatin1Char('0'))
                               + QStringLiteral("0000 / ")
                               + QStringLiteral("%1 kB").arg(qRound64(double(progress.BytesTotal()) / 1024.0), 4, 10,
                                                             QLatin1Char('0'))))
        << shown.first().toStdString();
    QStringList logged;
    for (const QString& line : s.LogLines())
        logged << line.mid(9);
    // Earlier lines come from startup, so the search starts at the backup's first line. From there
    // on, exactly these three lines must follow in this order.
    const int begin = int(logged.indexOf(QStringLiteral("Datensicherung beginnt")));
    ASSERT_GE(begin, 0);
    EXPECT_EQ(logged.mid(begin),
              QStringList({QStringLiteral("Datensicherung beginnt"), QStringLiteral("Datensicherung startet. "),
                           QStringLiteral("Datensicherung beendet ") + zipName}));
}

TEST_F(DatenpflegeTest, AnUnreachableBackupDirectoryIsNamedAndNothingIsWritten)
{
    TProgramSession& s = started();
    // A plain file sits where the backup folder's parent should be, so creating "eine_datei/sik"
    // cannot succeed.
    putFile(path(QStringLiteral("eine_datei")), "x");
    TSettings edited = s.Settings();
    edited.SIK_DIR = path(QStringLiteral("eine_datei/sik"));
    s.SettingsFile().SaveSettings(edited);
    TZipFortschritt progress(TZipFortschritt::Art::Sicherung, {}, {});
    // errorMessage runs the call and yields the message it throws. The text must name the
    // directory saved just before, so CreateBackup uses the settings as saved.
    EXPECT_EQ(errorMessage([&] { CreateBackup(s, dates::now(), progress); }),
              QStringLiteral("Datensicherung: Verzeichnis %1 kann nicht angelegt werden.")
                  .arg(path(QStringLiteral("eine_datei/sik"))));
    // The blocking file keeps its single byte "x"; the failed backup wrote nothing into it.
    EXPECT_EQ(fileBytes(path(QStringLiteral("eine_datei"))), QByteArray("x"));
}

TEST_F(DatenpflegeTest, ShutdownBacksUpOnlyWithSikAuto)
{
    // Both settings run in one test. Each pass removes the sik folder first, so the zip count
    // belongs only to that pass.
    for (const bool sikAuto : {false, true}) {
        SCOPED_TRACE(sikAuto ? "SIK_AUTO an" : "SIK_AUTO aus");
        QDir(path(QStringLiteral("sik"))).removeRecursively();
        TProgramSession& s = started();
        TSettings edited = s.Settings();
        edited.SIK_AUTO = sikAuto;
        edited.SIK_DIR = path(QStringLiteral("sik"));
        s.SettingsFile().SaveSettings(edited);
        TZipFortschritt progress(TZipFortschritt::Art::Sicherung, {}, {});
        // The backup is handed to the session as a callback. Shutdown is expected to call it only
        // with SIK_AUTO set: then one zip and one " Init Datensicherung ..." line appear,
        // otherwise none.
        s.SetAutoBackup([&] { CreateBackup(s, dates::now(), progress); });
        s.Shutdown();
        const QStringList zips = QDir(path(QStringLiteral("sik"))).entryList({QStringLiteral("*.zip")}, QDir::Files);
        EXPECT_EQ(zips.size(), sikAuto ? 1 : 0);
        EXPECT_EQ(s.LogLines().filter(QStringLiteral(" Init Datensicherung ...")).size(), sikAuto ? 1 : 0);
    }
}

TEST_F(DatenpflegeTest, ZipProgressTextsOfTheExtraction)
{
    QStringList shown, logged;
    TZipFortschritt p(
        TZipFortschritt::Art::Entpacken,
        [&](qint64 pos, qint64 total, bool log, const QString& text) {
            shown << QStringLiteral("%1/%2%3 %4").arg(pos).arg(total).arg(log ? QStringLiteral("L") : QString(), text);
        },
        [&](const QString& text) { logged << text; });
    // Events come in the order an extraction reports them: file count 2, byte total 3000, first
    // file begins, 1500 bytes done, batch end. Each event yields one display line, and only the
    // first file's begin adds the log line.
    p(zip::FileCount, 2);
    p(zip::ByteCount, 3000);
    p(zip::FileBegins, 1);
    p(zip::Bytes, 1500);
    p(zip::BatchEnd, 0);
    EXPECT_EQ(logged, QStringList{QStringLiteral("Entpacken startet. ")});
    // The position is files done over files total, for example 1/2 after FileBegins 1. Byte counts
    // appear unscaled, unlike the kB of a backup, and BatchEnd gives the logged 100/100.
    EXPECT_EQ(shown, QStringList({QStringLiteral("0/2 Entpacke Dateien : 0000 / 0002 Daten : 0000 / 0000 "),
                                  QStringLiteral("0/2 Entpacke Dateien : 0000 / 0002 Daten : 0000 / 3000 "),
                                  QStringLiteral("1/2 Entpacke Dateien : 0001 / 0002 Daten : 0000 / 3000 "),
                                  QStringLiteral("1/2 Entpacke Dateien : 0001 / 0002 Daten : 1500 / 3000 "),
                                  QStringLiteral("100/100L Entpacken fertig.")}));
}

// ---------------------------------------------------------------- the stores

TEST_F(DatenpflegeTest, ArchivBereinigenDeletesExactlyTheUnnamedFile)
{
    started();
    // Only R2024-0001 has a table row. OHNE-ZEILE.XML has none, and andere.txt has another
    // extension, so only the row-less .XML is expected to go.
    archive(QStringLiteral("R2024-0001.xml"), QDate::currentDate());
    putFile(path(QStringLiteral("ArchivR/OHNE-ZEILE.XML")), "<r/>");
    putFile(path(QStringLiteral("ArchivR/andere.txt")), "bleibt");
    const auto before = tree(path(QStringLiteral("ArchivR")));

    TDatenpflege pflege(*session, host);
    // The first run is declined at its only question. The files stay unchanged and Beginnt is
    // never called.
    host.answers = {false};
    EXPECT_FALSE(pflege.ArchivCleanup().lief);
    EXPECT_EQ(tree(path(QStringLiteral("ArchivR"))), before);
    EXPECT_EQ(host.questions.last(),
              TDatenpflege::Cleanup2Hinweis()
                  + QStringLiteral("\nEs werden 1 Rechnungs-Dateien und 0 Aufträge (0 Dateien) gelöscht.\nFortfahren?"));
    EXPECT_EQ(host.questions.size(), 1);
    EXPECT_EQ(host.begun, 0);

    // host.answers is empty now, so the same question is answered true and the deletion runs.
    const TDatenpflege::Bereinigt b = pflege.ArchivCleanup();
    EXPECT_TRUE(b.lief);
    EXPECT_EQ(b.rechnungen, 1);
    EXPECT_EQ(b.auftraege, 0);
    // The expected state is the earlier map minus exactly one key. andere.txt and the archived
    // invoice must stay byte for byte.
    auto after = before;
    after.erase(QStringLiteral("OHNE-ZEILE.XML"));
    EXPECT_EQ(tree(path(QStringLiteral("ArchivR"))), after);
    EXPECT_EQ(host.progress, QStringList({QStringLiteral("1/6L Dateien-Bereinigung startet..."),
                                          QStringLiteral("2/6L Rechnungen"),
                                          QStringLiteral("3/6L 1 Rechnungs-Dateien gelöscht"),
                                          QStringLiteral("4/6L Aufträge"),
                                          QStringLiteral("5/6L 0 Auftags-Dateien gelöscht."),
                                          QStringLiteral("6/6L Dateien-Bereinigung beendet.")}));
}

// Tables that lost their rows would make every archive file an orphan: when
// more files would go than the tables list, "Archiv bereinigen" asks once
// more, and without a second "Ja" nothing is deleted.
TEST_F(DatenpflegeTest, ArchivBereinigenAsksOnceMoreWhenItWouldDeleteMoreThanTheTablesList)
{
    started();
    archive(QStringLiteral("R2024-0001.xml"), QDate::currentDate());
    putFile(path(QStringLiteral("ArchivR/OHNE-ZEILE-1.XML")), "<r/>");
    putFile(path(QStringLiteral("ArchivR/OHNE-ZEILE-2.XML")), "<r/>");
    // The handle has three files: the bare data file, .AUF and .BGL. No order row matches, so the
    // first question counts one order with three files.
    const QString handle = QStringLiteral("661000010_20240105_101530000");
    putFile(path(QStringLiteral("ArchivA/") + handle), "Nutzdaten");
    putFile(path(QStringLiteral("ArchivA/") + handle + QStringLiteral(".AUF")), "Auftrag");
    putFile(path(QStringLiteral("ArchivA/") + handle + QStringLiteral(".BGL")), "Begleitzettel");
    // The order table's row count feeds the expected warning text below.
    const int orderRows = session->Orders().Auftraege().totalRowCount();
    const auto rBefore = tree(path(QStringLiteral("ArchivR")));
    const auto aBefore = tree(path(QStringLiteral("ArchivA")));

    TDatenpflege pflege(*session, host);
    // Two ways to decline are tried: "no" at the first question, then "yes" followed by "no" at
    // the warning. Each must leave both folders unchanged and ask exactly as many questions as
    // answers were queued.
    for (const QList<bool>& answers : {QList<bool>{false}, QList<bool>{true, false}}) {
        host.questions.clear();
        host.answers = answers;
        EXPECT_FALSE(pflege.ArchivCleanup().lief);
        EXPECT_EQ(host.questions.size(), answers.size());
        EXPECT_EQ(tree(path(QStringLiteral("ArchivR"))), rBefore);
        EXPECT_EQ(tree(path(QStringLiteral("ArchivA"))), aBefore);
    }
    // Both questions are compared with the texts Cleanup2Frage and Cleanup2Warnung build from
    // these numbers. The warning must also begin with the fixed warning sentence.
    EXPECT_EQ(host.questions.at(0), TDatenpflege::Cleanup2Frage(2, 1, 3));
    EXPECT_EQ(host.questions.at(1), TDatenpflege::Cleanup2Warnung(2, 1, 1, orderRows));
    EXPECT_TRUE(host.questions.at(1).startsWith(QStringLiteral("Achtung: Es würden mehr Dateien gelöscht")));
    EXPECT_EQ(host.begun, 0);

    host.questions.clear();
    // Two "yes" answers pass both questions. b.auftraege comes out as 3, the number of order
    // files, while the question counted 1 order.
    host.answers = {true, true};
    const TDatenpflege::Bereinigt b = pflege.ArchivCleanup();
    EXPECT_TRUE(b.lief);
    EXPECT_EQ(b.rechnungen, 2);
    EXPECT_EQ(b.auftraege, 3);
    EXPECT_EQ(host.questions.size(), 2);
}

TEST_F(DatenpflegeTest, DatenBereinigenRemovesOldRowsKeepsFilesAndSaves)
{
    started();
    const QDate today = QDate::currentDate();
    // Dates 201 and 199 days back straddle the 200-day limit named in the question, so only
    // R2024-0001 is old enough.
    archive(QStringLiteral("R2024-0001.xml"), today.addDays(-201));
    archive(QStringLiteral("R2024-0002.xml"), today.addDays(-199));
    const auto incoming = tree(path(QStringLiteral("import")));
    // An archive view that shows only the recent invoice.
    Table& rows = session->Archive().Rechnungen();
    // The filter hides the old invoice. The cleanup must still find and remove it, and the filter
    // must stay switched on afterwards.
    rows.setRecordFilter(
        [](const RecordRef& r) { return r.text(TRechStore::kNummer) == QStringLiteral("R2024-0002"); });
    rows.setFiltered(true);

    TDatenpflege pflege(*session, host);
    // The single question is answered true from the empty answers list.
    const TDatenpflege::Bereinigt b = pflege.DatenCleanup();
    EXPECT_EQ(host.questions, QStringList{QStringLiteral("Daten (Rechnungen und Aufträge) älter als 200 Tage löschen?")});
    EXPECT_EQ(host.begun, 1);
    EXPECT_TRUE(b.lief);
    EXPECT_EQ(b.rechnungen, 1);
    EXPECT_EQ(b.auftraege, 0);
    // Saved at once; the invoice files stay in the archive and none goes
    // back to the incoming basket.
    EXPECT_EQ(rowsInFile(path(QStringLiteral("Stammdaten/Rechnungen.xml"))), 1);
    EXPECT_TRUE(rows.isFiltered());
    // One row remains in total, the recent one, counted with the filter still set.
    EXPECT_EQ(rows.totalRowCount(), 1);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("ArchivR/R2024-0001.xml"))));
    EXPECT_EQ(tree(path(QStringLiteral("import"))), incoming);
}

// An order file and its data file as the generation job leaves them.
void putOrder(const QString& archivA, const QString& handle, const QByteArray& data)
{
    // Writes the .AUF record with the given timestamp, then the data file under the bare handle,
    // both in archivA.
    putFile(QDir(archivA).filePath(handle + QStringLiteral(".AUF")), testing::orderRecord(QStringLiteral("20240105101530")));
    putFile(QDir(archivA).filePath(handle), data);
}

TEST_F(DatenpflegeTest, DatenImportRebuildsRowsAndLinksThem)
{
    started();
    const QString handle = QStringLiteral("661000010_20240105_101530000");
    // Two invoices are copied into ArchivR under their own names. A third goes in as alt.xml with
    // its modification time set 21 days back.
    for (const char* name : {"R2024-0001.xml", "R2024-0002.xml"})
        ASSERT_TRUE(QFile::copy(path(QStringLiteral("import/") + QLatin1String(name)),
                                path(QStringLiteral("ArchivR/") + QLatin1String(name))));
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("import/R2024-0003.xml")), path(QStringLiteral("ArchivR/alt.xml"))));
    setTime(path(QStringLiteral("ArchivR/alt.xml")), QDateTime::currentDateTime().addDays(-21));
    // The order data names two invoices in REC segments: R2024-0001, which exists, and R-FEHLT,
    // which does not. This gives one linked and one unlinked invoice.
    putOrder(path(QStringLiteral("ArchivA")), handle, "REC+R2024-0001:0+20241105+1'\nREC+R-FEHLT:0+20241105+1'\n");

    TDatenpflege pflege(*session, host);
    const TDatenpflege::Importiert r = pflege.DatenImport();
    EXPECT_EQ(host.questions, QStringList{TDatenpflege::ImportHinweis() + QStringLiteral("\nFortfahren?")});
    EXPECT_TRUE(r.lief);
    EXPECT_EQ(r.rechnungen, 2);
    EXPECT_EQ(r.verknuepft, 1);
    EXPECT_EQ(r.nichtVerknuepft, 1);
    // Nothing tells whether the order went out: it is marked and named.
    EXPECT_EQ(r.auftraege, 1);
    EXPECT_EQ(r.unklar, 1);
    // Exactly one progress line names the restored order with its handle as having an unknown
    // shipping state. On failure all progress lines are printed.
    EXPECT_EQ(host.progress.filter(QStringLiteral("(ESOL0007, ") + handle
                                   + QStringLiteral("): aus dem Archiv wiederhergestellt, Versandstatus unbekannt"))
                  .size(),
              1)
        << host.progress.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_TRUE(host.messages.at(0).startsWith(QStringLiteral("1 aus dem Archiv wiederhergestellte Aufträge haben "
                                                              "einen unbekannten Versandstatus")));
    // The pairs come sorted: "R-FEHLT" before "R2024-0001".
    EXPECT_EQ(host.titles, QStringList({QStringLiteral("0/1 Rechnungen verknüpft nicht OK: Auftrag nicht gefunden"),
                                        QStringLiteral("1/1 Rechnungen verknüpft OK")}));
    EXPECT_TRUE(host.progress.contains(QStringLiteral("0/1 0/1 Rechnungen bearbeitet")));
    EXPECT_TRUE(host.progress.contains(QStringLiteral("1/1L 1/1 Rechnungen verknüpft OK")));

    // Both stores saved: read back from their files.
    TRechStore archiveAgain;
    archiveAgain.Configure(path(QStringLiteral("import")), path(QStringLiteral("ArchivR")), {});
    archiveAgain.Load(path(QStringLiteral("Stammdaten/Rechnungen.xml")));
    Table& t = archiveAgain.Rechnungen();
    EXPECT_EQ(t.totalRowCount(), 2);
    // locate moves to the row. The handle read afterwards must be the order's, so the link was
    // saved.
    ASSERT_TRUE(t.locate(TRechStore::kNummer, {QStringLiteral("R2024-0001")}));
    EXPECT_EQ(t.text(TRechStore::kHandle), handle);
    EXPECT_EQ(rowsInFile(path(QStringLiteral("Stammdaten/Auftraege.xml"))), 1);

    // Again: the rows exist, the third number stops the import.
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("import/R2024-0001.xml")), path(QStringLiteral("ArchivR/kopie.xml"))));
    // kopie.xml holds R2024-0001 once more. A second import over rows that already exist must
    // throw this exact message.
    EXPECT_EQ(errorMessage([&] { pflege.DatenImport(); }), QStringLiteral("TRechStore Rechnung bereits vorhanden "));
}

// ---------------------------------------------------------------- templates

class VorlagenTest : public DatenpflegeTest {
protected:
    void SetUp() override
    {
        // The base SetUp copies the demo first. session and dm must exist before the cleanup
        // object is built from them.
        DatenpflegeTest::SetUp();
        started();
        dm = std::make_unique<TdmVerwaltung>(path(QStringLiteral("Stammdaten")));
        bereinigung = std::make_unique<TVorlagenBereinigung>(*session, *dm, host);
    }

    // Reopens the address table on each call, so it reflects the state after a cleanup or a
    // restore. Every physical row is listed as an AdressKey of postal code, town and street, for
    // example "12349~Neudorf~Rosenstr. 8".
    QStringList adressen()
    {
        dm->OpenAdressen();
        QStringList keys;
        Table& t = dm->cdsAdressen();
        for (int i = 0; i < t.totalRowCount(); ++i) {
            const RecordRef r = t.physicalRow(i);
            keys << TVorlagenBereinigung::AdressKey(r.text(stamm::plz), r.text(stamm::ort), r.text(stamm::strasse));
        }
        return keys;
    }

    // Members of this class are destroyed before those of the base class. bereinigung and dm
    // therefore go before session.
    std::unique_ptr<TdmVerwaltung> dm;
    std::unique_ptr<TVorlagenBereinigung> bereinigung;
};

TEST_F(VorlagenTest, NoRecentInvoiceLeavesBothButtonsHidden)
{
    // The only archived invoice is 40 days old, outside the 30-day window passed below.
    archive(QStringLiteral("R2024-0001.xml"), QDate::currentDate().addDays(-40));
    const DateTimeValue heute = dates::today();
    ASSERT_TRUE(bereinigung->Vorbereiten(30, heute));
    EXPECT_EQ(host.questions.size(), 1);
    // The single question shows the cutoff heute - 30 as dd.mm.yyyy.
    EXPECT_EQ(host.questions[0], QStringLiteral("Bereinigung Adressen und Versicherte (Vorlagen)\n\nDaten, die seit dem ")
                                     + dates::formatDdMmYyyy(heute - 30)
                                     + QStringLiteral(" nicht gebraucht wurden, werden entfernt.\n\n "));
    EXPECT_TRUE(bereinigung->Zubereinigen().isEmpty());
    EXPECT_EQ(bereinigung->Adressen(), QStringList{QStringLiteral("-> durchsucht: 0 eindeutig: 0")});
    EXPECT_FALSE(bereinigung->Gefunden(TVorlagenBereinigung::Art::Adressen));
    EXPECT_FALSE(bereinigung->Gefunden(TVorlagenBereinigung::Art::Versicherte));
    // Nothing in use found: nothing may be deleted.
    const QStringList all = adressen();
    // With nothing found in use, Durchfuehren returns no lines and the address rows stay the same.
    EXPECT_TRUE(bereinigung->Durchfuehren(TVorlagenBereinigung::Art::Adressen).isEmpty());
    EXPECT_EQ(adressen(), all);
}

TEST_F(VorlagenTest, AnAddressUsedOnly40DaysAgoGoesAndComesBack)
{
    // The recent invoice drives between Lindenweg and Klinikallee; the old
    // one is given an address of its own.
    archive(QStringLiteral("R2024-0001.xml"), QDate::currentDate().addDays(-10));
    // Plain byte replacement gives the old invoice a destination of its own, so Rosenstr. 8 is
    // used only 40 days back.
    QByteArray old = fileBytes(path(QStringLiteral("import/R2024-0002.xml")));
    old.replace("<NACH_STRASSE>Klinikallee 1</NACH_STRASSE>", "<NACH_STRASSE>Rosenstr. 8</NACH_STRASSE>");
    old.replace("<NACH_PLZ>12347</NACH_PLZ>", "<NACH_PLZ>12349</NACH_PLZ>");
    old.replace("<NACH_ORT>Kurort</NACH_ORT>", "<NACH_ORT>Neudorf</NACH_ORT>");
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("eingabe"))));
    putFile(path(QStringLiteral("eingabe/R2024-0002.xml")), old);
    session->Archive().ArchiveExternalFile(path(QStringLiteral("eingabe/R2024-0002.xml")), QStringLiteral("R2024-0002"),
                                           1.0, dates::fromDate(QDate::currentDate().addDays(-40)));
    // A row for weg.xml is archived today, and then its file is removed. Reading it must produce a
    // "-> Fehler: " line with the native-separator path, while the cleanup still goes on.
    putFile(path(QStringLiteral("ArchivR/weg.xml")), "<Rechnung/>");
    session->Archive().ArchiveExternalFile(path(QStringLiteral("ArchivR/weg.xml")), QStringLiteral("W"), 1.0,
                                           dates::today());
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("ArchivR/weg.xml"))));

    const QStringList before = adressen();
    const QString rosen = QStringLiteral("12349~Neudorf~Rosenstr. 8");
    ASSERT_TRUE(before.contains(rosen)) << before.join(QLatin1Char('|')).toStdString();
    // The address file's bytes before the cleanup, later compared with the backup copy.
    const QByteArray file = fileBytes(dm->AdressenFile());

    ASSERT_TRUE(bereinigung->Vorbereiten(30, dates::today()));
    EXPECT_EQ(bereinigung->Zubereinigen().size(), 2);
    EXPECT_TRUE(bereinigung->Vorlagen().contains(QStringLiteral("-> Fehler: ")
                                                 + QDir::toNativeSeparators(QStringLiteral("ArchivR/weg.xml"))));
    // Only the two addresses of the recent invoice are in use, followed by the summary line.
    EXPECT_EQ(bereinigung->Adressen(),
              QStringList({QStringLiteral("12345~Musterstadt~Lindenweg 3"), QStringLiteral("12347~Kurort~Klinikallee 1"),
                           QStringLiteral("-> durchsucht: 4 eindeutig: 2")}));
    EXPECT_TRUE(bereinigung->Gefunden(TVorlagenBereinigung::Art::Adressen));
    EXPECT_TRUE(bereinigung->Gefunden(TVorlagenBereinigung::Art::Versicherte));

    // Durchfuehren first backs up the address file, reported by the message, and then deletes. The
    // lines start with two phase markers, list deleted keys such as Rosenstr. 8, and end with a
    // summary; with 7 rows before it reads "gelöscht: 5 von: 7 Bestand:2".
    const QStringList lines = bereinigung->Durchfuehren(TVorlagenBereinigung::Art::Adressen);
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("Adressen erfolgreich gesichert!")});
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(0, 2), QStringList({QStringLiteral("vorbereiten.."), QStringLiteral("löschen..")}));
    EXPECT_TRUE(lines.contains(rosen));
    EXPECT_EQ(lines.last(), QStringLiteral("-> gelöscht: %1 von: %2 Bestand:2").arg(before.size() - 2).arg(before.size()));
    // The order of the remaining rows differs from the Adressen() list, and this comparison is
    // order-sensitive.
    EXPECT_EQ(adressen(), QStringList({QStringLiteral("12347~Kurort~Klinikallee 1"),
                                       QStringLiteral("12345~Musterstadt~Lindenweg 3")}));
    // The backup copy holds the address file exactly as it was before the deletion.
    EXPECT_EQ(fileBytes(path(QStringLiteral("Stammdaten/Adressen.sik_xml"))), file);

    // "zurück" declined, then accepted.
    host.messages.clear();
    // The first restore is declined: the question shows the copy's date, the rows stay at 2, and
    // "nicht restauriert" is reported. The next call finds the answers empty and restores the rows
    // to exactly before.
    host.answers = {false};
    EXPECT_FALSE(bereinigung->Zurueck(TVorlagenBereinigung::Art::Adressen));
    EXPECT_TRUE(host.questions.last().startsWith(QStringLiteral("Sicherung <Adressen> Datenstand: ")));
    EXPECT_TRUE(host.questions.last().endsWith(QStringLiteral(" \nwieder herstellen? \n\n ")));
    EXPECT_EQ(adressen().size(), 2);
    EXPECT_TRUE(bereinigung->Zurueck(TVorlagenBereinigung::Art::Adressen));
    EXPECT_EQ(host.messages, QStringList({QStringLiteral("Adressen wurden nicht restauriert."),
                                          QStringLiteral("Adressen erfolgreich restauriert!")}));
    EXPECT_EQ(adressen(), before);
}

TEST_F(VorlagenTest, SicherungAsksBeforeReplacingAnOlderCopy)
{
    const QString copy = path(QStringLiteral("Stammdaten/Versicherte.sik_xml"));
    // The backup copy is the table file's name in Stammdaten with the extension .sik_xml.
    EXPECT_EQ(TVorlagenBereinigung::SicherungsDatei(dm->VersicherteFile()), copy);
    putFile(copy, "alte Sicherung");
    // A fixed time, so the question must show "02.05.2024 14:03".
    setTime(copy, QDateTime(QDate(2024, 5, 2), QTime(14, 3)));

    // Declining keeps the old copy unchanged and reports nothing.
    host.answers = {false};
    EXPECT_FALSE(bereinigung->Sichern(TVorlagenBereinigung::Art::Versicherte));
    EXPECT_EQ(host.questions.last(), QStringLiteral("Sicherung <Versicherte> bereits vorhanden, Datenstand: 02.05.2024 "
                                                    "14:03 \n\nDiese Sicherung löschen und überschreiben?"));
    EXPECT_EQ(fileBytes(copy), QByteArray("alte Sicherung"));
    EXPECT_TRUE(host.messages.isEmpty());

    // Accepted through the empty answers list, the copy now equals the current Versicherte file
    // byte for byte.
    EXPECT_TRUE(bereinigung->Sichern(TVorlagenBereinigung::Art::Versicherte));
    EXPECT_EQ(fileBytes(copy), fileBytes(dm->VersicherteFile()));
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("Versicherte erfolgreich gesichert!")});

    // Without a copy "zurück" restores nothing.
    ASSERT_TRUE(QFile::remove(copy));
    // Without a copy, Zurueck returns false and reports that nothing was restored.
    EXPECT_FALSE(bereinigung->Zurueck(TVorlagenBereinigung::Art::Versicherte));
    EXPECT_EQ(host.messages.last(), QStringLiteral("Versicherte wurden nicht restauriert."));
}

} // namespace
} // namespace norvex
