#include "job/SGBJob.h"
#include "job/JobJournal.h"
#include "job/JobRecovery.h"

#include "core/Dates.h"
#include "core/Error.h"
#include "core/Notification.h"
#include "core/Table.h"
#include "sgb/InvoiceDocument.h"
#include "sgb/SGBAuftrag.h"
#include "sgb/Sgbv.h"
#include "store/AuftragStore.h"
#include "store/RechStore.h"
#include "kt/SGBKTStore.h"
#include "support/KtFixture.h"
#include "support/OrderStorePacket.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace norvex {
namespace {

using norvex::testing::errorMessage;
using norvex::testing::fileBytes;
using norvex::testing::putFile;

using ::testing::ElementsAre;

const QString kOwnIK = QStringLiteral("310845672");
// Two providers of a billing centre.
const char* const kLE1 = "320000011";
const char* const kLE2 = "330000012";
// Routing of the fixture directory without state (see its README):
// 101000017 -> 661000030 / 663000011, 102000016 -> 662000026 / 663000011.
const char* const kKasse = "101000017";
const char* const kKasseBkk = "102000016";

DateTimeValue day(int y, int m, int d)
{
    return dates::fromDate(QDate(y, m, d));
}

QString str(const char* text)
{
    return QString::fromUtf8(text);
}

// ---- invoices

// One invoice of one case with two trips of 29,80 (one position each) and a
// co-payment of 5,00 on each trip: gross 59,60, co-payment 10,00.
struct Invoice {
    const char* nummer = "R2024-001";
    const char* ikle = "310845672"; // the provider; for a centre also on the case and the trips
    const char* kasse = kKasse;
    const char* nachname = "Müller";
    const char* vorname = "Anna";
    const char* versNum = "A123456789";
    const char* voNum = "4711001";
    double brutto = 59.60; // the gross amount the invoice states
};

void setAll(Table* t, std::initializer_list<std::pair<const char*, QVariant>> values)
{
    for (const auto& [field, value] : values)
        t->setValue(QString::fromLatin1(field), value);
}

std::unique_ptr<Table> document(const Invoice& r)
{
    auto doc = invoice::create();
    doc->append();
    setAll(doc.get(), {{"RechID", 1}, {"SaRechNr", str(r.nummer)}, {"EinzelRechNr", "1"},
                       {"RechDatum", day(2024, 3, 10)}, {"IKLE", str(r.ikle)}, {"IKKT", str(r.kasse)},
                       {"IKPat", str(r.kasse)}, {"RBetragBrutto", r.brutto}, {"RBetragNetto", r.brutto - 10.00},
                       {"RBetragZuZa", 10.00}, {"Name1", str("Taxi Muster")}, {"Name2", str("Lindenweg 1")},
                       {"Name3", str("24103 Kiel")}});
    doc->post();
    Table* cases = doc->nested(QStringLiteral("AbrFall"));
    cases->append();
    setAll(cases, {{"AbrFallID", 5}, {"IKPat", str(r.kasse)}, {"IKLE", str(r.ikle)}, {"VersNum", str(r.versNum)},
                   {"Status", "10000"}, {"VONum", str(r.voNum)}, {"Nachname", str(r.nachname)},
                   {"Vorname", str(r.vorname)}, {"Geb", day(1941, 3, 7)}, {"Strasse", str("Lindenweg 3")},
                   {"Plz", "24103"}, {"Ort", "Kiel"}, {"ArztN", "123456789"}, {"BSN", "987654321"},
                   {"VODatum", day(2024, 2, 28)}, {"ZuzaKennz", "3"}, {"GenArt", "E1"}, {"BetragBrutto", 59.60},
                   {"BetragZuZaSum", 10.00}, {"BetragZuZaPausch", 0.0}});
    cases->post();
    Table* trips = cases->nested(QStringLiteral("Leistung"));
    for (int n = 1; n <= 2; ++n) {
        trips->append();
        setAll(trips, {{"LeistID", 8 + n}, {"Datum", day(2024, 3, n)}, {"ZuZaArt", "02"}, {"ZuZaBetrag", 5.0},
                       {"BruttoSum", 29.80}, {"KM", 12}, {"ZEIT1", "0900"}, {"ZEIT2", "0930"}, {"DAUER", 30},
                       {"VON_PLZ", "24103"}, {"VON_ORT", "Kiel"}, {"VON_STRASSE", str("Lindenweg 3")},
                       {"NACH_PLZ", "24105"}, {"NACH_ORT", "Kiel"}, {"NACH_STRASSE", str("Klinikweg 1")},
                       {"IKLE", str(r.ikle)}, {"EinzelReNr", 1}});
        trips->post();
        Table* ef = trips->nested(QStringLiteral("EF"));
        ef->append();
        setAll(ef, {{"Tarif", "46AB123"}, {"PosNum", "6100001"}, {"Menge", 1}, {"EPreis", 29.80}});
        ef->post();
    }
    return doc;
}

// The two invoices of the cases below: one per provider, both for kKasse.
const Invoice kErste{.nummer = "R2024-001", .ikle = kLE1};
const Invoice kZweite{.nummer = "R2024-002",
                      .ikle = kLE2,
                      .nachname = "Schulz",
                      .vorname = "Peter",
                      .versNum = "C555",
                      .voNum = "4711002"};

Invoice ofProvider(Invoice r, const char* ikle)
{
    r.ikle = ikle;
    return r;
}

// ---- notifications of the stores

struct Note {
    QString action;
    qint64 number = 0;
    QString text;
    bool operator==(const Note& o) const { return action == o.action && number == o.number && text == o.text; }
};

void PrintTo(const Note& n, std::ostream* os)
{
    *os << '{' << n.action.toStdString() << ", " << n.number << ", " << n.text.toStdString() << '}';
}

// ---- files

// An expected file of tests/job/data; its lines end with CR LF in the
// written file.
QByteArray expectedFile(const char* name, bool crlf)
{
    QByteArray bytes = fileBytes(QStringLiteral(NORVEX_TESTDATA_DIR "/") + QString::fromLatin1(name));
    if (crlf)
        bytes.replace("\n", "\r\n");
    return bytes;
}

// The data file with the creation date and time of its UNB masked.
QByteArray maskUnb(const QByteArray& bytes)
{
    static const QRegularExpression unb(QStringLiteral("^(UNB\\+[^+]*\\+[^+]*\\+[^+]*\\+)\\d{8}:\\d{4}\\+"));
    QString text = QString::fromLatin1(bytes);
    text.replace(unb, QStringLiteral("\\1########:####+"));
    return text.toLatin1();
}

// The order record with its two times (positions 116 and 130, 14 digits
// each) masked; anything but digits there stays and shows.
QByteArray maskAuf(QByteArray record)
{
    for (int i = 115; i < 143 && i < record.size(); ++i) {
        if (record[i] >= '0' && record[i] <= '9')
            record[i] = '#';
    }
    return record;
}

// The file names of a directory, each handle replaced by H1, H2, ... in
// the order given.
QStringList listing(const QString& dir, const QStringList& handles = {})
{
    QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
    for (QString& name : names) {
        for (int i = 0; i < handles.size(); ++i) {
            if (name.startsWith(handles[i]))
                name.replace(0, handles[i].size(), QStringLiteral("H%1").arg(i + 1));
        }
    }
    names.sort();
    return names;
}

const QStringList kWorkFiles = {"H1", "H1.AUF", "H1.AUF.LOG", "H1.BGL", "H1.ENC", "H1.LOG"};
const QStringList kArchiveFiles = {"H1", "H1.AUF", "H1.AUF.LOG", "H1.BGL", "H1.LOG"};

QStringList withHandle(const QStringList& names, const QString& from, const QString& to)
{
    QStringList result;
    for (const QString& name : names)
        result << QString(name).replace(from, to);
    return result;
}

// An order store file with the given rows (id and handle only).
QByteArray storePacket(const QStringList& handles = {})
{
    QString xml = testing::orderStoreHead();
    for (int i = 0; i < handles.size(); ++i)
        xml += QStringLiteral("<ROW A_ID=\"%1\" A_HANDLE=\"%2\"/>\n").arg(i + 1).arg(handles[i]);
    xml += QStringLiteral("</ROWDATA></DATAPACKET>\n");
    return xml.toUtf8();
}

// ---- the surroundings of a job: program directories in a temporary
// directory, the fixture cost-bearer directory, an empty order store and an
// empty invoice archive

struct Env {
    QTemporaryDir root;
    TSGBKTStore kt;
    TAuftragSTore orders;
    TRechStore archive;
    int transferCounter = 41;
    std::vector<Note> orderNotes;
    std::vector<Note> archiveNotes;

    Env()
    {
        for (const char* name : {"import", "temp", "export", "ArchivA", "ArchivR", "Stammdaten"})
            QDir(root.path()).mkpath(QString::fromLatin1(name));
        testing::loadKtFixture(kt, QStringLiteral("KT_BASE_DTAREF.XML"));

        orders.Configure(dir("import"), dir("ArchivA"), dir("export"), dir("dakota"), dir("dakota-out"));
        orders.SetCallback([this](const void*, const QString& action, qint64 number, const QString& text) {
            orderNotes.push_back({action, number, text});
        });
        loadOrders({});
        archive.Configure(dir("import"), dir("ArchivR"),
                          [this](const void*, const QString& action, qint64 number, const QString& text) {
                              archiveNotes.push_back({action, number, text});
                          });
    }

    QString dir(const char* name) const { return root.filePath(QString::fromLatin1(name)); }
    QString path(const char* dirName, const QString& fileName) const
    {
        return QDir(dir(dirName)).filePath(fileName);
    }

    void loadOrders(const QStringList& handles)
    {
        const QString file = path("Stammdaten", QStringLiteral("Auftraege.xml"));
        putFile(file, storePacket(handles));
        orders.Load(file);
    }

    std::unique_ptr<TSGBJob> job(bool centre = false)
    {
        auto j = std::make_unique<TSGBJob>(kt, orders, archive, transferCounter, false);
        j->Init(QStringLiteral("10"), centre, dir("Stammdaten"), dir("ArchivA"), dir("ArchivR"), dir("export"),
                dir("temp"), 2, 3, day(2024, 3, 10));
        return j;
    }

    // Writes the invoice file into the incoming basket.
    QString put(const Invoice& r, const char* fileName)
    {
        const QString file = path("import", QString::fromLatin1(fileName));
        invoice::save(*document(r), file);
        return file;
    }

    // Hands the invoice file to the job as the processing run does: loaded
    // from its file, with the own IK and the provider's location.
    void add(TSGBJob& job, const QString& file, const QString& land = {})
    {
        auto doc = invoice::load(file);
        job.AddRechnung(*doc, file, kOwnIK, QString(), land);
    }

    QStringList orderRows()
    {
        Table& t = orders.Auftraege();
        QStringList rows;
        for (int i = 0; i < t.totalRowCount(); ++i) {
            const RecordRef r = t.physicalRow(i);
            QStringList cells;
            for (const char* field :
                 {"A_ID", "A_HANDLE", "A_ABS_EIGN_IK", "A_EMPF_IK", "A_EMPF_NAME", "A_TRANSFER", "DTAREF"})
                cells << r.text(QString::fromLatin1(field));
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    QStringList archiveRows() const
    {
        const Table& t = archive.Rechnungen();
        QStringList rows;
        for (int i = 0; i < t.totalRowCount(); ++i) {
            const RecordRef r = t.physicalRow(i);
            rows << QStringList{r.text(TRechStore::kNummer), r.text(TRechStore::kFileName),
                                r.text(TRechStore::kHandle)}
                        .join(QLatin1Char('|'));
        }
        return rows;
    }
};

QString row(std::initializer_list<QString> cells)
{
    return QStringList(cells).join(QLatin1Char('|'));
}

QStringList handlesOf(const TSGBJob& job)
{
    QStringList handles;
    for (const auto& order : job.Auftraege)
        handles << order->Handle;
    return handles;
}

// ---- Init

TEST(SGBJob, InitRefusesAMissingWorkingOrOutgoingDirectory)
{
    Env env;
    const QString missing = env.path("temp", QStringLiteral("fehlt"));
    struct Case {
        const char* label;
        QString work;
        QString out;
        const char* message; // nullptr: passes
        QString orderArchive = {};
    } cases[] = {
        {"both there", env.dir("temp"), env.dir("export"), nullptr},
        {"working directory missing", missing, env.dir("export"), "TSGBJob TempDir existiert nicht."},
        {"outgoing directory missing", env.dir("temp"), missing, "TSGBJob OutDir existiert nicht."},
        {"both missing", missing, missing, "TSGBJob TempDir existiert nicht."},
        {"a file as working directory", env.path("Stammdaten", QStringLiteral("Auftraege.xml")), env.dir("export"),
         "TSGBJob TempDir existiert nicht."},
        // Without it the finished files would be copied into whatever the
        // current directory is.
        {"order archive missing", env.dir("temp"), env.dir("export"), "TSGBJob AuftragsArchiv existiert nicht.",
         missing},
    };
    for (const Case& c : cases) {
        TSGBJob job(env.kt, env.orders, env.archive, env.transferCounter, false);
        auto init = [&] {
            job.Init(QStringLiteral("10"), false, env.dir("Stammdaten"),
                     c.orderArchive.isEmpty() ? env.dir("ArchivA") : c.orderArchive, env.dir("ArchivR"), c.out,
                     c.work, 2, 3, day(2024, 3, 10));
        };
        if (c.message) {
            EXPECT_EQ(errorMessage(init), str(c.message)) << c.label;
            EXPECT_FALSE(job.Initialisiert) << c.label;
        } else {
            EXPECT_NO_THROW(init()) << c.label;
            EXPECT_TRUE(job.Initialisiert) << c.label;
        }
    }
}

// ---- one provider: one builder, one order, one file

TEST(SGBJob, OneProviderPutsTwoInvoicesForOneRecipientIntoOneFile)
{
    Env env;
    const QString erste = env.put(ofProvider(kErste, "310845672"), "erste.xml");
    const QString zweite = env.put(ofProvider(kZweite, "310845672"), "zweite.xml");
    const QByteArray ersteBytes = fileBytes(erste);
    const QByteArray zweiteBytes = fileBytes(zweite);
    auto job = env.job();
    env.add(*job, erste);
    env.add(*job, zweite);
    job->WriteFiles();

    ASSERT_EQ(job->Builder.size(), 1u);
    ASSERT_EQ(job->Auftraege.size(), 1u);
    const TSGBAuftrag& order = *job->Auftraege[0];
    const QString h = order.Handle;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^661000030_\\d{8}_\\d{9}$")).match(h).hasMatch()) << h.toStdString();
    EXPECT_EQ(env.transferCounter, 42);

    // The six files in the working directory, five of them in the order archive.
    EXPECT_EQ(listing(env.dir("temp"), {h}), kWorkFiles);
    EXPECT_EQ(listing(env.dir("ArchivA"), {h}), kArchiveFiles);
    for (const QString& name : withHandle(kArchiveFiles, QStringLiteral("H1"), h))
        EXPECT_EQ(fileBytes(env.path("ArchivA", name)), fileBytes(env.path("temp", name))) << name.toStdString();
    EXPECT_EQ(fileBytes(env.path("temp", h + QStringLiteral(".ENC"))), fileBytes(env.path("temp", h)));
    EXPECT_EQ(listing(env.dir("export")), QStringList());

    // The data file: both invoices, each with its SLGA and SLLA.
    EXPECT_EQ(maskUnb(fileBytes(env.path("temp", h))), expectedFile("single-provider.edi", true));
    EXPECT_EQ(maskAuf(fileBytes(env.path("temp", h + QStringLiteral(".AUF")))),
              expectedFile("single-provider.auf", false));
    // The cover sheet names the order's transfer.
    EXPECT_TRUE(fileBytes(env.path("temp", h + QStringLiteral(".BGL")))
                    .contains("\r\n Transfer           ESOL0042\r\n"));

    // The order in the order store carries the data file's interchange reference.
    EXPECT_EQ(job->Builder[0]->Referenz, 1001);
    EXPECT_THAT(env.orderRows(),
                ElementsAre(row({"1", h, kOwnIK, "663000011", "DAS Fiktiv Bezirk", "ESOL0042", "1001"})));
    EXPECT_THAT(env.orderNotes, ElementsAre(Note{"insert", 1, "ESOL0042 DAS Fiktiv Bezirk"}));

    // The invoices are archived under the order's handle and have left the incoming basket.
    EXPECT_THAT(env.archiveRows(),
                ElementsAre(row({"R2024-001", "erste.xml", h}), row({"R2024-002", "zweite.xml", h})));
    EXPECT_THAT(env.archiveNotes,
                ElementsAre(Note{"insert", 1, "erste.xml"}, Note{"bearbeitet", 1, "erste.xml"},
                            Note{"insert", 2, "zweite.xml"}, Note{"bearbeitet", 2, "zweite.xml"}));
    EXPECT_EQ(listing(env.dir("import")), QStringList());
    EXPECT_EQ(fileBytes(env.path("ArchivR", QStringLiteral("erste.xml"))), ersteBytes);
    EXPECT_EQ(fileBytes(env.path("ArchivR", QStringLiteral("zweite.xml"))), zweiteBytes);
}

// ---- a billing centre: one builder, order and file per provider

TEST(SGBJob, BillingCentreGetsOneFilePerProvider)
{
    Env env;
    const QString erste = env.put(kErste, "erste.xml");
    const QString zweite = env.put(kZweite, "zweite.xml");
    auto job = env.job(true);
    env.add(*job, erste);
    env.add(*job, zweite);
    job->WriteFiles();

    ASSERT_EQ(job->Builder.size(), 2u);
    ASSERT_EQ(job->Auftraege.size(), 2u);
    EXPECT_EQ(job->Builder[0]->IKAbsender, str(kLE1));
    EXPECT_EQ(job->Builder[1]->IKAbsender, str(kLE2));
    // Both orders go to one recipient and were made one right after the
    // other, most likely within one millisecond; their handles differ.
    const QStringList h = handlesOf(*job);
    EXPECT_NE(h[0], h[1]);
    for (const QString& handle : h)
        EXPECT_TRUE(handle.startsWith(QStringLiteral("661000030_"))) << handle.toStdString();
    EXPECT_EQ(env.transferCounter, 43);

    EXPECT_EQ(listing(env.dir("temp"), h),
              kWorkFiles + withHandle(kWorkFiles, QStringLiteral("H1"), QStringLiteral("H2")));
    EXPECT_EQ(listing(env.dir("ArchivA"), h),
              kArchiveFiles + withHandle(kArchiveFiles, QStringLiteral("H1"), QStringLiteral("H2")));
    EXPECT_EQ(maskUnb(fileBytes(env.path("temp", h[0]))), expectedFile("centre-provider-1.edi", true));
    EXPECT_EQ(maskUnb(fileBytes(env.path("temp", h[1]))), expectedFile("centre-provider-2.edi", true));

    EXPECT_THAT(env.orderRows(),
                ElementsAre(row({"1", h[0], kLE1, "663000011", "DAS Fiktiv Bezirk", "ESOL0042", "1001"}),
                            row({"2", h[1], kLE2, "663000011", "DAS Fiktiv Bezirk", "ESOL0043", "1002"})));
    EXPECT_THAT(env.archiveRows(),
                ElementsAre(row({"R2024-001", "erste.xml", h[0]}), row({"R2024-002", "zweite.xml", h[1]})));
    EXPECT_EQ(listing(env.dir("import")), QStringList());
}

// Two cost bearers with one logical recipient whose data go to different
// physical recipients need two builders: one builder for both would refuse
// the second invoice in its recipient check. In state 01 the data of
// 101000017 go to 661000020 through 663000022; 106000012, which has no links
// in the files, gets a "03" row to 661000020 here, and without a "02" row its
// data go to 661000020 directly.
TEST(SGBJob, BuildersAreKeyedOnThePhysicalRecipientToo)
{
    Env env;
    Table& z = env.kt.Zuordnung();
    const std::pair<const char*, const char*> link[] = {
        {"K_IK", "106000012"},       {"Z_ART", "03"},  {"IK_PARTNER", "661000020"},     {"Z_LESTANDORTLAND", "99"},
        {"Z_LESTANDORTBEZIRK", "99"}, {"Z_LEART", "00"}, {"Z_DATENLIEFERART", "99"}, {"ISDATEN", "T"}};
    z.append();
    for (const auto& [field, value] : link)
        z.setValue(QString::fromLatin1(field), QString::fromLatin1(value));
    z.post();

    const QString land = QStringLiteral("01");
    Invoice other = ofProvider(kZweite, "310845672");
    other.kasse = "106000012";
    const QString a = env.put(ofProvider(kErste, "310845672"), "a.xml");
    const QString b = env.put(other, "b.xml");
    auto job = env.job();
    env.add(*job, a, land);
    env.add(*job, b, land);
    job->WriteFiles();

    ASSERT_EQ(job->Builder.size(), 2u);
    const QStringList h = handlesOf(*job);
    EXPECT_THAT(env.orderRows(),
                ElementsAre(row({"1", h[0], kOwnIK, "663000022", "DAS Fiktiv Zentral", "ESOL0042", "7001"}),
                            row({"2", h[1], kOwnIK, "661000020", "DAS Fiktiv Zentral", "ESOL0043", "7002"})));
    for (const QString& handle : h)
        EXPECT_TRUE(handle.startsWith(QStringLiteral("661000020_"))) << handle.toStdString();
    EXPECT_EQ(listing(env.dir("temp"), h),
              kWorkFiles + withHandle(kWorkFiles, QStringLiteral("H1"), QStringLiteral("H2")));
    EXPECT_EQ(job->FindJob(QStringLiteral("661000020"), QStringLiteral("663000022"), kOwnIK), 0);
    EXPECT_EQ(job->FindJob(QStringLiteral("661000020"), QStringLiteral("661000020"), kOwnIK), 1);
}

TEST(SGBJob, AddJobRefusesASecondBuilderForOneRecipientAndSender)
{
    Env env;
    auto job = env.job();
    const QString log = QStringLiteral("661000030");
    const QString phys = QStringLiteral("663000011");
    job->AddJob(log, phys, QString(), QString(), kOwnIK);
    EXPECT_EQ(errorMessage([&] { job->AddJob(log, phys, QString(), QString(), kOwnIK); }),
              str("TSGBJob Job für Empfänger bereits vorhanden."));
    // Another sender or another physical recipient is another builder.
    EXPECT_NO_THROW(job->AddJob(log, phys, QString(), QString(), str(kLE1)));
    EXPECT_NO_THROW(job->AddJob(log, QStringLiteral("663000022"), QString(), QString(), kOwnIK));
    EXPECT_EQ(job->Builder.size(), 3u);
    EXPECT_EQ(job->Auftraege.size(), 3u);
    EXPECT_EQ(env.orderRows().size(), 3);
    EXPECT_EQ(job->FindJob(log, phys, str(kLE1)), 1);
    EXPECT_EQ(job->FindJob(log, phys, str(kLE2)), -1);
}

// ---- failures

// Every failure of AddRechnung is the failing step's own; the invoice file
// stays in the incoming basket and nothing is archived.
TEST(SGBJob, FailingInvoiceKeepsItsFileAndIsNotArchived)
{
    struct Case {
        const char* label;
        std::function<void(Env&, Invoice&)> prepare;
        QString message;
        int orderRows; // the order made before the failure stays until Rollback
    } cases[] = {
        {"no logical recipient", [](Env&, Invoice& r) { r.kasse = "106000012"; },
         str("TSGBKTSTore GetDatenIKLog Keine IK zu ermitteln für IK=106000012"), 0},
        {"physical recipient without e-mail", [](Env&, Invoice& r) { r.kasse = "103000015"; },
         str("TSGBKTSTore GetEmailAddr. Email-Satz nicht gefunden. IK=664000013"), 0},
        {"stated amounts off", [](Env&, Invoice& r) { r.brutto = 59.00; },
         str("Summenprüfung Rechnung Netto: 4960 <> 4900"), 1},
        {"number already archived",
         [](Env& env, Invoice& r) { env.archive.AddArchivedInvoice(*document(r), QStringLiteral("alt.xml"), {}); },
         str("TRechStore Rechnung bereits vorhanden "), 1},
        {"file name already archived",
         [](Env& env, Invoice&) {
             env.archive.AddArchivedInvoice(*document(kZweite), QStringLiteral("rechnung.xml"), {});
             putFile(env.path("ArchivR", QStringLiteral("rechnung.xml")), "alt");
         },
         str("TRechStore Datei bereits archiviert rechnung.xml"), 1},
    };
    for (const Case& c : cases) {
        Env env;
        Invoice r = ofProvider(kErste, "310845672");
        c.prepare(env, r);
        const QStringList archivedBefore = env.archiveRows();
        const QStringList archiveFilesBefore = listing(env.dir("ArchivR"));
        const QByteArray archivedBytes = fileBytes(env.path("ArchivR", QStringLiteral("rechnung.xml")));
        const QString file = env.put(r, "rechnung.xml");
        const QByteArray bytes = fileBytes(file);
        auto job = env.job();

        EXPECT_EQ(errorMessage([&] { env.add(*job, file); }), c.message) << c.label;
        EXPECT_EQ(fileBytes(file), bytes) << c.label;
        EXPECT_EQ(env.archiveRows(), archivedBefore) << c.label;
        EXPECT_EQ(listing(env.dir("ArchivR")), archiveFilesBefore) << c.label;
        EXPECT_EQ(fileBytes(env.path("ArchivR", QStringLiteral("rechnung.xml"))), archivedBytes) << c.label;
        EXPECT_EQ(env.orderRows().size(), c.orderRows) << c.label;
        EXPECT_EQ(int(job->Auftraege.size()), c.orderRows) << c.label;
    }
}

// A job that failed after it had made two orders: Rollback withdraws both
// and gives the invoices it had taken back to the incoming basket.
TEST(SGBJob, RollbackWithdrawsTheOrdersAndReturnsTheInvoices)
{
    Env env;
    const QString a = env.put(ofProvider(kErste, "310845672"), "a.xml");
    Invoice bkk = ofProvider(kZweite, "310845672");
    bkk.kasse = kKasseBkk;
    const QString b = env.put(bkk, "b.xml");
    Invoice bad = ofProvider(kErste, "310845672");
    bad.nummer = "R2024-003";
    bad.kasse = "106000012";
    const QString c = env.put(bad, "c.xml");
    const QByteArray aBytes = fileBytes(a);
    const QByteArray bBytes = fileBytes(b);

    auto job = env.job();
    env.add(*job, a);
    env.add(*job, b);
    EXPECT_THROW(env.add(*job, c), Error);
    ASSERT_EQ(env.orderRows().size(), 2);
    ASSERT_EQ(listing(env.dir("import")), QStringList{"c.xml"});
    env.orderNotes.clear();
    env.archiveNotes.clear();

    job->Rollback();
    EXPECT_EQ(env.orderRows(), QStringList());
    EXPECT_THAT(env.orderNotes, ElementsAre(Note{"delete", 1, "null"}, Note{"delete", 2, "null"}));
    EXPECT_EQ(env.archiveRows(), QStringList());
    EXPECT_THAT(env.archiveNotes, ElementsAre(Note{"offen", 1, "a.xml"}, Note{"offen", 2, "b.xml"}));
    EXPECT_EQ(listing(env.dir("import")), (QStringList{"a.xml", "b.xml", "c.xml"}));
    EXPECT_EQ(fileBytes(a), aBytes);
    EXPECT_EQ(fileBytes(b), bBytes);
    // Nothing was written.
    EXPECT_EQ(listing(env.dir("temp")), QStringList());
    EXPECT_EQ(listing(env.dir("ArchivA")), QStringList());
}

// An invoice that cannot go back (another file of its name lies in the
// incoming basket) does not keep the rest of the job in place.
TEST(SGBJob, RollbackGoesOnPastAnInvoiceThatCannotGoBack)
{
    Env env;
    const QString a = env.put(ofProvider(kErste, "310845672"), "a.xml");
    Invoice bkk = ofProvider(kZweite, "310845672");
    bkk.kasse = kKasseBkk;
    const QString b = env.put(bkk, "b.xml");
    const QByteArray bBytes = fileBytes(b);
    auto job = env.job();
    env.add(*job, a);
    env.add(*job, b);
    putFile(a, "eine andere Rechnung");

    EXPECT_EQ(errorMessage([&] { job->Rollback(); }),
              QStringLiteral("Datei %1 konnte nicht nach %2 kopiert werden")
                  .arg(env.path("ArchivR", QStringLiteral("a.xml")), a));
    EXPECT_EQ(env.orderRows(), QStringList());
    EXPECT_THAT(env.archiveRows(), ElementsAre(row({"R2024-001", "a.xml", job->Auftraege[0]->Handle})));
    EXPECT_EQ(fileBytes(a), QByteArray("eine andere Rechnung"));
    EXPECT_EQ(fileBytes(b), bBytes);

    // Once the way is free, a second Rollback gives the invoice back.
    QFile::remove(a);
    EXPECT_NO_THROW(job->Rollback());
    EXPECT_EQ(env.archiveRows(), QStringList());
    EXPECT_EQ(listing(env.dir("import")), (QStringList{"a.xml", "b.xml"}));
}

// The first failure ends WriteFiles; the files of the builders before it stay.
TEST(SGBJob, WriteFilesStopsAtTheFirstFailureAndKeepsEarlierFiles)
{
    Env env;
    const QString a = env.put(ofProvider(kErste, "310845672"), "a.xml");
    Invoice bkk = ofProvider(kZweite, "310845672");
    bkk.kasse = kKasseBkk;
    const QString b = env.put(bkk, "b.xml");
    auto job = env.job();
    env.add(*job, a);
    env.add(*job, b);
    job->Builder[1]->DatenIKLog = QStringLiteral("661000010");

    EXPECT_EQ(errorMessage([&] { job->WriteFiles(); }),
              str("TSGBV Rechnung: Daten-Empfaenger kann nicht bestätigt werden. Angegeben=661000010 "
                  "gefunden=662000026"));
    const QStringList h = handlesOf(*job);
    EXPECT_EQ(listing(env.dir("temp"), h), kWorkFiles);
    EXPECT_EQ(listing(env.dir("ArchivA"), h), kArchiveFiles);
}

// ---- the order archive

// A file of the same name already in the order archive is kept; the others
// are copied, the ".ENC" copy stays in the working directory.
TEST(SGBJob, WriteFilesKeepsAnOlderArchiveFileOfTheSameName)
{
    for (const QString& ext : {QString(), QStringLiteral(".AUF"), QStringLiteral(".LOG"), QStringLiteral(".AUF.LOG"),
                               QStringLiteral(".BGL")}) {
        Env env;
        auto job = env.job();
        env.add(*job, env.put(ofProvider(kErste, "310845672"), "a.xml"));
        const QString h = job->Auftraege[0]->Handle;
        putFile(env.path("ArchivA", h + ext), "älter");

        job->WriteFiles();
        EXPECT_EQ(listing(env.dir("ArchivA"), {h}), kArchiveFiles) << ext.toStdString();
        for (const QString& name : withHandle(kArchiveFiles, QStringLiteral("H1"), h)) {
            const QByteArray expected = name == h + ext ? QByteArray("älter") : fileBytes(env.path("temp", name));
            EXPECT_EQ(fileBytes(env.path("ArchivA", name)), expected) << name.toStdString();
        }
    }
}

// ---- handles

// The order's handle is free: no order of the job, no row of the order store
// and no file of an order in the working directory or the order archive
// names it. The handles of the next few hundred milliseconds are taken, so
// the new order has to move past them.
TEST(SGBJob, NewHandleMovesPastEveryHandleInUse)
{
    struct Case {
        const char* label;
        std::function<void(Env&, const QStringList&)> occupy;
    } cases[] = {
        {"data files in the working directory",
         [](Env& env, const QStringList& taken) {
             for (const QString& h : taken)
                 putFile(env.path("temp", h), "");
         }},
        {"data files in the order archive",
         [](Env& env, const QStringList& taken) {
             for (const QString& h : taken)
                 putFile(env.path("ArchivA", h), "");
         }},
        {"order files alone in the order archive",
         [](Env& env, const QStringList& taken) {
             for (const QString& h : taken)
                 putFile(env.path("ArchivA", h + QStringLiteral(".AUF")), "");
         }},
        {"rows of the order store", [](Env& env, const QStringList& taken) { env.loadOrders(taken); }},
    };
    for (const Case& c : cases) {
        Env env;
        const QString file = env.put(ofProvider(kErste, "310845672"), "a.xml");
        // The handles of the recipient from now on, 400 milliseconds of them.
        TSGBAuftrag clock(nullptr);
        clock.EmpfEignerIK = QStringLiteral("661000030");
        clock.HandleZeit = dates::now();
        QStringList taken{clock.EmpfEignerIK + QLatin1Char('_') + dates::formatHandleTime(clock.HandleZeit)};
        for (int i = 1; i < 400; ++i) {
            clock.NextHandle();
            taken << clock.Handle;
        }
        c.occupy(env, taken);
        auto job = env.job();
        env.add(*job, file);

        const QString h = job->Auftraege[0]->Handle;
        EXPECT_FALSE(taken.contains(h)) << c.label;
        EXPECT_GT(h, taken.last()) << c.label << ": " << h.toStdString();
        EXPECT_EQ(job->Builder[0]->Handle, h) << c.label;
        EXPECT_TRUE(env.orders.LocateHandle(h)) << c.label;
    }
}

// ---- recovery after a crash inside a job

// What a new program run finds on disk: the stores and the cost-bearer
// table read from their files, the transfer counter as it was saved.
struct Restart {
    TSGBKTStore kt;
    TAuftragSTore orders;
    TRechStore archive;
    int transferCounter = 41;
    QStringList log;

    explicit Restart(const Env& env)
    {
        testing::loadKtFixture(kt, QStringLiteral("KT_BASE_DTAREF.XML"));
        orders.Configure(env.dir("import"), env.dir("ArchivA"), env.dir("export"), env.dir("dakota"),
                         env.dir("dakota-out"));
        orders.SetCallback([](const void*, const QString&, qint64, const QString&) {});
        orders.Load(env.path("Stammdaten", QStringLiteral("Auftraege.xml")));
        archive.Configure(env.dir("import"), env.dir("ArchivR"), {});
        archive.Load(env.path("Stammdaten", QStringLiteral("Rechnungen.xml")));
    }

    bool recover(const Env& env)
    {
        TJobRecovery recovery(env.dir("temp"), env.dir("ArchivA"), archive, orders, kt, transferCounter);
        return recovery.Run([this](const QString& line) { log << line; });
    }

    QString dtaRef(const QString& ik)
    {
        Table& t = kt.Kostentraeger();
        return t.locate(QStringLiteral("K_IK"), {ik}) ? t.text(QStringLiteral("DTAREF")) : QStringLiteral("?");
    }
};

// A job of two orders whose files were written: before its stores were
// saved it is undone (invoices back, rows and files gone), once both
// stores were saved it stays; either way no number it drew comes back, and
// a second recovery finds nothing more to do. A journal with a line that
// cannot be read still gives the invoices back but keeps the files of an
// order the order store lists; a line cut off at its end never counted.
TEST(JobRecovery, UndoesAnUnsavedJobKeepsASavedOneAndNeverHandsANumberOutAgain)
{
    enum class Saved { None, OrdersOnly, Both };
    struct Case {
        const char* label;
        Saved saved;
        QByteArray journalTail; // appended to the journal before the restart
        bool undone;
        int orderRowsAfter;
    } cases[] = {
        {"nichts gespeichert", Saved::None, {}, true, 0},
        {"letzte Zeile abgeschnitten", Saved::None, "AUFTRAG\t661", true, 0},
        {"beide Listen gespeichert", Saved::Both, {}, false, 2},
        {"nur Auftragsliste gespeichert", Saved::OrdersOnly, {}, true, 0},
        {"Journal beschädigt", Saved::OrdersOnly, "Unsinn\tffff\n", true, 2},
        // The line naming b.xml no longer matches its check sum: b.xml is
        // found as an archived file without row that came in after the
        // journal was begun.
        {"Zeile einer Rechnung beschädigt", Saved::None, "b.xml", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Env env;
        const QString rechnungen = env.path("Stammdaten", QStringLiteral("Rechnungen.xml"));
        try {
            env.archive.Load(rechnungen); // the first start: no file yet
        } catch (const Error&) {
        }
        ASSERT_TRUE(env.archive.Save());
        const QString a = env.put(ofProvider(kErste, "310845672"), "a.xml");
        Invoice bkk = ofProvider(kZweite, "310845672");
        bkk.kasse = kKasseBkk;
        const QString b = env.put(bkk, "b.xml");
        const QByteArray aBytes = fileBytes(a);

        TJobJournal journal(env.dir("temp"));
        TSGBJob job(env.kt, env.orders, env.archive, env.transferCounter, false, &journal);
        job.Init(QStringLiteral("10"), false, env.dir("Stammdaten"), env.dir("ArchivA"), env.dir("ArchivR"),
                 env.dir("export"), env.dir("temp"), 2, 3, day(2024, 3, 10));
        job.AnnounceInvoices({QStringLiteral("a.xml"), QStringLiteral("b.xml")});
        env.add(job, a);
        env.add(job, b);
        job.WriteFiles();
        const QStringList handles = handlesOf(job);
        ASSERT_EQ(handles.size(), 2);
        if (c.saved != Saved::None)
            env.orders.Save();
        if (c.saved == Saved::Both)
            env.archive.Save();
        if (c.journalTail == "b.xml") {
            QByteArray bytes = fileBytes(journal.Path());
            ASSERT_TRUE(bytes.contains("\tb.xml\t"));
            putFile(journal.Path(), bytes.replace("\tb.xml\t", "\tb.xmX\t"));
        } else if (!c.journalTail.isEmpty()) {
            QFile f(journal.Path());
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(c.journalTail);
        }

        Restart next(env);
        ASSERT_TRUE(next.recover(env));
        const QStringList workFiles = listing(env.dir("temp"), handles);
        if (c.undone) {
            EXPECT_EQ(listing(env.dir("import")), (QStringList{"a.xml", "b.xml"}));
            EXPECT_EQ(fileBytes(a), aBytes);
            EXPECT_EQ(next.archive.Rechnungen().totalRowCount(), 0);
            EXPECT_EQ(listing(env.dir("ArchivR")), QStringList());
            EXPECT_TRUE(next.log.contains(QStringLiteral("Wiederherstellung: Rechnung a.xml in den Eingangskorb "
                                                         "zurückgegeben")))
                << next.log.join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_EQ(listing(env.dir("import")), QStringList());
            EXPECT_EQ(next.archive.Rechnungen().totalRowCount(), 2);
        }
        EXPECT_EQ(next.orders.Auftraege().totalRowCount(), c.orderRowsAfter);
        // The files stay exactly with the order rows.
        const QStringList expectedWork = c.orderRowsAfter ? QStringList{"H1", "H1.AUF", "H1.AUF.LOG", "H1.BGL",
                                                                        "H1.ENC", "H1.LOG", "H2", "H2.AUF",
                                                                        "H2.AUF.LOG", "H2.BGL", "H2.ENC", "H2.LOG",
                                                                        "Verarbeitung.journal"}
                                                          : QStringList{"Verarbeitung.journal"};
        EXPECT_EQ(workFiles, expectedWork);
        EXPECT_EQ(listing(env.dir("ArchivA")).size(), c.orderRowsAfter ? 10 : 0);
        // The counters stand at the numbers the job drew, not before them.
        EXPECT_EQ(next.transferCounter, job.Auftraege.back()->Transfernummer);
        EXPECT_NE(next.transferCounter, 41);
        for (const auto& order : job.Auftraege)
            EXPECT_EQ(next.dtaRef(order->EmpfEignerIK), QString::number(order->DtaRef));
        EXPECT_EQ(std::count_if(next.log.begin(), next.log.end(),
                                [](const QString& l) { return l.contains(QStringLiteral("Journal unvollständig")); }),
                  c.journalTail.startsWith("Unsinn") || c.journalTail == "b.xml" ? 1 : 0);

        // A crash during recovery: the journal is still there, and the next
        // recovery finds everything done.
        const QStringList importAfter = listing(env.dir("import"));
        Restart again(env);
        ASSERT_TRUE(again.recover(env));
        EXPECT_EQ(listing(env.dir("import")), importAfter);
        EXPECT_EQ(listing(env.dir("temp"), handles), expectedWork);
    }
}

} // namespace
} // namespace norvex
