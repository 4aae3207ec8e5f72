// The cost-bearer directory: loading the five files into TSGBKTStore against
// a bare pugixml parse of the same files (and, for comparison with earlier
// figures, a QXmlStreamReader pass), and ResolveIK over every IK of one or more
// directories of different size.
//
//   norvex-bench-kt --kt DIR [--kt DIR ...] [benchmark options]
//
// DIR is a master-data directory (the five KT_*.XML files), e.g.
// Stammdaten/ of a program directory written by gen_data.py. Loading is
// measured on the first directory; ResolveIK on each, and the time per IK of
// the largest is compared with that of the smallest.

#include "BenchSupport.h"

#include "core/Dates.h"
#include "core/Error.h"
#include "core/Table.h"
#include "kt/IKResolution.h"
#include "kt/SGBKTStore.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>

#include <memory>

namespace {

using norvex::TSGBKTStore;

// The five master-data files, in the same order loadAll reads them; directoryBytes and both parse
// baselines walk this list.
const char* const kFiles[] = {"KT_BASE.XML", "KT_ZUORDN.XML", "KT_ANSCHRIFT.XML", "KT_TRANSFER.XML", "KT_KEY.XML"};
// Fixed Land and Bezirk codes passed to every ResolveIK call, so every directory is resolved under
// the same settings.
const QString kLand = QStringLiteral("09");
const QString kBezirk = QStringLiteral("05");

// A failing load throws norvex::Error; main catches it around the fixture load and exits with 2.
void loadAll(TSGBKTStore& kt, const QString& dir)
{
    const QDir d(dir);
    kt.LoadKostentraeger(d.filePath(QStringLiteral("KT_BASE.XML")));
    kt.LoadZuordnung(d.filePath(QStringLiteral("KT_ZUORDN.XML")));
    kt.LoadAnschriften(d.filePath(QStringLiteral("KT_ANSCHRIFT.XML")));
    kt.LoadTransferdaten(d.filePath(QStringLiteral("KT_TRANSFER.XML")));
    kt.LoadSchluessel(d.filePath(QStringLiteral("KT_KEY.XML")));
}

// QFile::size gives 0 for a missing file, so the sum covers only the files that exist.
qint64 directoryBytes(const QString& dir)
{
    qint64 total = 0;
    for (const char* f : kFiles)
        total += QFile(QDir(dir).filePath(QString::fromLatin1(f))).size();
    return total;
}

// Each iteration loads into a fresh store, so nothing is reused from an earlier pass.
void BM_KtLoad(benchmark::State& state, QString dir)
{
    int rows = 0;
    for (auto _ : state) {
        auto kt = std::make_unique<TSGBKTStore>();
        loadAll(*kt, dir);
        // The counter adds the row counts of the cost-bearer table and the link table after the
        // last load.
        rows = kt->Kostentraeger().totalRowCount() + kt->Zuordnung().totalRowCount();
        benchmark::DoNotOptimize(rows);
        state.PauseTiming(); // freeing the store is not loading
        kt.reset();
        state.ResumeTiming();
    }
    state.counters["IK+links"] = rows;
    // Bytes per second are based on the directory's file sizes, so the figure can be compared with
    // the two parse baselines.
    state.SetBytesProcessed(state.iterations() * directoryBytes(dir));
}

// Parses the same files with pugixml and walks every element and attribute;
// nothing is kept.
void BM_KtParseBaseline(benchmark::State& state, QString dir)
{
    // seen accumulates over every iteration only so that the walk's result is used.
    long seen = 0;
    for (auto _ : state) {
        for (const char* f : kFiles) {
            pugi::xml_document doc;
            // encodeName gives the local 8-bit path that pugixml's char-based load_file takes.
            if (!doc.load_file(QFile::encodeName(QDir(dir).filePath(QString::fromLatin1(f))).constData())) {
                // A skipped run is dropped by KeepingReporter, so the summary then has no
                // load-versus-parse row.
                state.SkipWithError("file missing or not XML");
                return;
            }
            seen += norvexbench::walkXml(doc).characters;
        }
        benchmark::DoNotOptimize(seen);
    }
    state.SetBytesProcessed(state.iterations() * directoryBytes(dir));
}

// The former baseline: the files read with QXmlStreamReader, every token,
// every attribute of a ROW looked at, nothing kept.
void BM_KtParseBaselineQt(benchmark::State& state, QString dir)
{
    qint64 seen = 0;
    for (auto _ : state) {
        for (const char* f : kFiles) {
            QFile file(QDir(dir).filePath(QString::fromLatin1(f)));
            if (!file.open(QIODevice::ReadOnly)) {
                state.SkipWithError("file missing");
                return;
            }
            const QByteArray bytes = file.readAll();
            QXmlStreamReader xml(bytes);
            // Every token is read, and the attribute value sizes of every start element are
            // summed.
            while (!xml.atEnd()) {
                if (xml.readNext() == QXmlStreamReader::StartElement) {
                    for (const QXmlStreamAttribute& a : xml.attributes())
                        seen += a.value().size();
                }
            }
            // Errors are checked only after the whole file has been read.
            if (xml.hasError()) {
                state.SkipWithError("parse error");
                return;
            }
        }
        benchmark::DoNotOptimize(seen);
    }
    state.SetBytesProcessed(state.iterations() * directoryBytes(dir));
}

struct ResolveFixture {
    // The store is loaded once in main before the runs; the shared_ptr keeps it alive inside the
    // registered benchmark after main's loop has moved on.
    std::unique_ptr<TSGBKTStore> kt = std::make_unique<TSGBKTStore>();
    QStringList iks;
};

void BM_ResolveIK(benchmark::State& state, std::shared_ptr<ResolveFixture> fx)
{
    const norvex::DateTimeValue today = norvex::dates::today();
    // One result object is reused for every call, so its allocation is not part of the measured
    // time.
    norvex::TIKResolution r;
    int failed = 0;
    for (auto _ : state) {
        // Reset on each iteration, so the counter shows the failures of a single pass over all
        // IKs.
        failed = 0;
        for (const QString& ik : fx->iks) {
            try {
                fx->kt->ResolveIK(ik, kLand, kBezirk, today, r);
            } catch (const norvex::Error&) {
                ++failed; // recipients and broken chains have no route
            }
        }
    }
    state.counters["IKs"] = fx->iks.size();
    state.counters["failed"] = failed;
    // The IK count times iterations, divided by time and then inverted, gives seconds per IK. For
    // example, 1000 IKs at 2 ms per pass gives 500000 per second, inverted to 2 µs.
    state.counters["per_IK"] = benchmark::Counter(double(fx->iks.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate
                                                      | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * fx->iks.size());
}

} // namespace

int main(int argc, char** argv)
{
    // Initialize removes the benchmark's own flags from argv, so Options sees only --kt and any
    // others.
    benchmark::Initialize(&argc, argv);
    norvexbench::Options opts(argc, argv);
    // Every --kt value, in the order given; the first directory also serves the load benchmarks.
    const std::vector<std::string> dirs = opts.all("kt");
    if (dirs.empty()) {
        std::fprintf(stderr, "usage: norvex-bench-kt --kt DIR [--kt DIR ...] [--benchmark_...]\n");
        return 2;
    }

    const QString first = QString::fromStdString(dirs.front());
    benchmark::RegisterBenchmark("KtLoad", BM_KtLoad, first)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("KtParseBaseline", BM_KtParseBaseline, first)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("KtParseBaselineQt", BM_KtParseBaselineQt, first)->Unit(benchmark::kMillisecond);

    struct Sized {
        std::string name;
        int iks;
    };
    std::vector<Sized> resolveRuns;
    for (const std::string& dir : dirs) {
        auto fx = std::make_shared<ResolveFixture>();
        try {
            loadAll(*fx->kt, QString::fromStdString(dir));
        } catch (const norvex::Error& e) {
            std::fprintf(stderr, "%s: %s\n", dir.c_str(), qPrintable(e.message()));
            return 2;
        }
        // Reading the IKs below goes through physical rows up to totalRowCount, so no view state
        // narrows the list.
        fx->kt->ResetViews(); // as the processing run does before routing
        const norvex::Table& base = fx->kt->Kostentraeger();
        for (int i = 0; i < base.totalRowCount(); ++i)
            fx->iks << base.physicalRow(i).text(QStringLiteral("K_IK"));
        // The IK count is part of the name, e.g. 1200 IKs gives "ResolveIK/1200IKs", and the
        // summary finds the result again by this name.
        const std::string name = "ResolveIK/" + std::to_string(fx->iks.size()) + "IKs";
        resolveRuns.push_back({name, int(fx->iks.size())});
        benchmark::RegisterBenchmark(name.c_str(), BM_ResolveIK, fx)->Unit(benchmark::kMillisecond);
    }

    norvexbench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::vector<norvexbench::SummaryRow> rows;
    const auto* load = reporter.find("KtLoad");
    const auto* parse = reporter.find("KtParseBaseline");
    const auto* parseQt = reporter.find("KtParseBaselineQt");
    // Load time over parse time against a limit of 2.0. For example, 30 ms against 12 ms gives
    // 2.50, which is marked MISSED.
    if (load && parse) {
        rows.push_back({"cost-bearer load (5 files) vs. pugixml parse", norvexbench::fmtMs(load->realNs),
                        norvexbench::fmtMs(parse->realNs), load->realNs / parse->realNs, 2.0,
                        std::to_string(int(load->counters.count("IK+links") ? load->counters.at("IK+links") : 0))
                            + " IK+link rows"});
    }
    if (load && parseQt)
        rows.push_back({"cost-bearer load (5 files) vs. QXmlStreamReader", norvexbench::fmtMs(load->realNs),
                        norvexbench::fmtMs(parseQt->realNs), load->realNs / parseQt->realNs, -1, "former baseline"});
    const Sized* smallest = nullptr;
    const Sized* largest = nullptr;
    for (const Sized& s : resolveRuns) {
        const auto* r = reporter.find(s.name);
        if (!r)
            continue;
        // Nanoseconds per IK, shown in µs. For example, 4.8 ms for 2400 IKs gives 2000 ns, printed
        // as "2.00 us".
        const double perIk = r->realNs / s.iks;
        rows.push_back({"ResolveIK per IK at " + std::to_string(s.iks) + " IKs", norvexbench::fmtNum(perIk / 1e3, "us", 2),
                        "", -1, -1,
                        std::to_string(int(r->counters.count("failed") ? r->counters.at("failed") : 0))
                            + " IKs without route"});
        // smallest and largest point into resolveRuns, which no longer grows; they are only set
        // for runs that have a result.
        if (!smallest || s.iks < smallest->iks)
            smallest = &s;
        if (!largest || s.iks > largest->iks)
            largest = &s;
    }
    // Needs two distinct runs; a and b are then non-null because the loop only chose runs that it
    // found in the reporter.
    if (smallest && largest && smallest != largest) {
        const auto* a = reporter.find(smallest->name);
        const auto* b = reporter.find(largest->name);
        const double pa = a->realNs / smallest->iks;
        const double pb = b->realNs / largest->iks;
        // The ratio of per-IK times, largest over smallest, against a limit of 2.0. For example, 3
        // µs against 2 µs gives 1.50, which is ok.
        rows.push_back({"ResolveIK per IK " + std::to_string(largest->iks) + " vs. " + std::to_string(smallest->iks),
                        norvexbench::fmtNum(pb / 1e3, "us", 2), norvexbench::fmtNum(pa / 1e3, "us", 2), pb / pa,
                        2.0, "growth of a look-up with the table"});
    }
    // The count of missed targets is not used; the program ends with 0 whatever the verdicts.
    norvexbench::printSummary(rows);
    return 0;
}
