// The whole processing run: `norvex-batch process` on a fresh copy of a
// program directory, against a baseline that reads every invoice file once
// with pugixml, walks every element, attribute and text, and writes as many
// bytes as the run wrote into the order archive (data files, order files,
// cover sheets, logs). The same baseline with QXmlStreamReader in place of
// pugixml is measured beside it. The run's peak memory is the child's
// maximum resident set size; its speed is also given in trips a second.
//
//   norvex-bench-process --home DIR [--home DIR ...] [--batch PATH]
//                        [--work DIR] [--runs N] [benchmark options]
//
// DIR is a program directory written by gen_data.py; it is never changed:
// each run works on a copy below --work (default: the system's temp
// directory). The smallest and the largest DIR are compared.

#include "BenchSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <chrono>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef NORVEX_BATCH_PATH
#define NORVEX_BATCH_PATH "norvex-batch"
#endif

namespace {

namespace fs = std::filesystem;

struct Batch {
    std::string home;    // pristine program directory
    int invoices = 0;
    std::string workDir; // scratch copies live here
    std::string batch;   // norvex-batch executable
    // Filled by the run, used by the baseline and the summary.
    qint64 outputBytes = -1;
    long trips = 0; // counted by the pugixml baseline
    double peakMB = 0;
    double runCpu = 0;  // CPU seconds of the last run
    double baseCpu = 0; // of the last pugixml baseline round
    int exitStatus = -1;
};

int countInvoices(const std::string& home)
{
    return int(QDir(QString::fromStdString(home) + QStringLiteral("/import"))
                   .entryList({QStringLiteral("*.xml"), QStringLiteral("*.XML")}, QDir::Files)
                   .size());
}

qint64 treeBytes(const QString& dir)
{
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

double seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// CPU seconds this process has used so far.
double ownCpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the executable with stdout and stderr to `logPath`; returns the exit
// status (-1 when it did not exit normally), the peak resident set in KiB and
// the CPU seconds (user and system) the child used.
int runChild(const std::vector<std::string>& argv, const std::string& logPath, long* maxRssKiB, double* cpuSeconds)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            ::close(fd);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0)
        return -1;
    *maxRssKiB = usage.ru_maxrss;
    *cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_Process(benchmark::State& state, std::shared_ptr<Batch> b)
{
    const fs::path copy = fs::path(b->workDir) / ("run-" + std::to_string(b->invoices));
    for (auto _ : state) {
        std::error_code ec;
        fs::remove_all(copy, ec);
        fs::copy(b->home, copy, fs::copy_options::recursive, ec);
        if (ec) {
            state.SkipWithError(("copy failed: " + ec.message()).c_str());
            return;
        }
        ::sync(); // the copy's dirty pages are not the run's to write
        long rss = 0;
        double cpu = 0;
        const auto t0 = std::chrono::steady_clock::now();
        b->exitStatus = runChild({b->batch, "--home", copy.string(), "process"},
                                 (fs::path(b->workDir) / ("run-" + std::to_string(b->invoices) + ".log")).string(),
                                 &rss, &cpu);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (b->exitStatus != 0) {
            state.SkipWithError(("norvex-batch process exit status " + std::to_string(b->exitStatus)
                                 + ", see the log in " + b->workDir)
                                    .c_str());
            return;
        }
        b->peakMB = std::max(b->peakMB, rss / 1024.0);
        b->runCpu = cpu;
        b->outputBytes = treeBytes(QString::fromStdString((copy / "ArchivA").string()));
    }
    state.counters["invoices"] = b->invoices;
    state.counters["peak_MB"] = b->peakMB;
    state.counters["out_MB"] = b->outputBytes / 1048576.0;
    state.counters["cpu_s"] = b->runCpu;
}

// The order archive's size again, written in 64 KiB pieces.
bool writeBytes(const QString& path, qint64 bytes)
{
    static const QByteArray chunk(1 << 16, 'x');
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (qint64 left = bytes; left > 0; left -= chunk.size())
        out.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    out.close();
    return true;
}

QStringList invoiceFiles(const QDir& import)
{
    return import.entryList({QStringLiteral("*.xml"), QStringLiteral("*.XML")}, QDir::Files);
}

// One baseline round: `readAll` reads every invoice file of the import
// directory (false when one cannot be read), then the run's output bytes are
// written; the time of both is the iteration's.
template <typename ReadAll>
double runBaseline(benchmark::State& state, const Batch& b, ReadAll readAll)
{
    if (b.outputBytes < 0) {
        state.SkipWithError("the processing run of this size did not run");
        return 0;
    }
    double cpu = 0;
    const QDir import(QString::fromStdString(b.home) + QStringLiteral("/import"));
    const QStringList files = invoiceFiles(import);
    const QString outPath = QString::fromStdString(b.workDir) + QStringLiteral("/baseline.out");
    for (auto _ : state) {
        const double c0 = ownCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        if (!readAll(import, files)) {
            state.SkipWithError("invoice file unreadable or not XML");
            return 0;
        }
        if (!writeBytes(outPath, b.outputBytes)) {
            state.SkipWithError("cannot write the baseline file");
            return 0;
        }
        const auto t1 = std::chrono::steady_clock::now();
        cpu = ownCpuSeconds() - c0;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    QFile::remove(outPath);
    state.counters["out_MB"] = b.outputBytes / 1048576.0;
    state.counters["cpu_s"] = cpu;
    return cpu;
}

// Reads every invoice with pugixml and walks the whole tree; counts the
// trips ("Leistung" elements) on the way.
void BM_ProcessBaselinePugi(benchmark::State& state, std::shared_ptr<Batch> b)
{
    b->baseCpu = runBaseline(state, *b, [&](const QDir& import, const QStringList& files) {
        norvexbench::XmlWalk seen;
        for (const QString& name : files) {
            pugi::xml_document doc;
            if (!doc.load_file(QFile::encodeName(import.filePath(name)).constData()))
                return false;
            const norvexbench::XmlWalk w = norvexbench::walkXml(doc, "Leistung");
            seen.elements += w.elements;
            seen.characters += w.characters;
            seen.named += w.named;
        }
        benchmark::DoNotOptimize(seen);
        b->trips = seen.named;
        return true;
    });
    state.counters["trips"] = double(b->trips);
}

// The former baseline: the same with QXmlStreamReader, every token read.
void BM_ProcessBaselineQt(benchmark::State& state, std::shared_ptr<Batch> b)
{
    qint64 readBytes = 0;
    runBaseline(state, *b, [&](const QDir& import, const QStringList& files) {
        qint64 seen = 0;
        readBytes = 0;
        for (const QString& name : files) {
            QFile f(import.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                return false;
            const QByteArray bytes = f.readAll();
            readBytes += bytes.size();
            QXmlStreamReader xml(bytes);
            while (!xml.atEnd()) {
                if (xml.readNext() == QXmlStreamReader::Characters)
                    seen += xml.text().size();
            }
        }
        benchmark::DoNotOptimize(seen);
        return true;
    });
    state.counters["in_MB"] = readBytes / 1048576.0;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    norvexbench::Options opts(argc, argv);
    const std::vector<std::string> homes = opts.all("home");
    if (homes.empty()) {
        std::fprintf(stderr, "usage: norvex-bench-process --home DIR [--home DIR ...] [--batch PATH] [--work DIR]"
                             " [--runs N] [--benchmark_...]\n");
        return 2;
    }
    const std::string batch = opts.get("batch", NORVEX_BATCH_PATH);
    const int runs = std::max(1, std::atoi(opts.get("runs", "1").c_str()));
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/norvex-bench-XXXXXX"));
    const std::string work = opts.get("work", tmp.path().toStdString());
    fs::create_directories(work);

    std::vector<std::shared_ptr<Batch>> batches;
    for (const std::string& home : homes) {
        auto b = std::make_shared<Batch>();
        b->home = fs::absolute(home).string();
        b->invoices = countInvoices(home);
        b->workDir = work;
        b->batch = batch;
        batches.push_back(b);
        const std::string n = std::to_string(b->invoices);
        benchmark::RegisterBenchmark(("Process/" + n + "inv").c_str(), BM_Process, b)
            ->UseManualTime()
            ->Iterations(runs)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ProcessBaseline/" + n + "inv").c_str(), BM_ProcessBaselinePugi, b)
            ->UseManualTime()
            ->Iterations(runs)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ProcessBaselineQt/" + n + "inv").c_str(), BM_ProcessBaselineQt, b)
            ->UseManualTime()
            ->Iterations(runs)
            ->Unit(benchmark::kMillisecond);
    }

    norvexbench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::vector<norvexbench::SummaryRow> rows;
    std::shared_ptr<Batch> smallest, largest;
    int fewest = 0;
    for (const auto& b : batches)
        fewest = fewest == 0 ? b->invoices : std::min(fewest, b->invoices);
    for (const auto& b : batches) {
        const std::string n = std::to_string(b->invoices);
        const auto* run = reporter.find("Process/" + n + "inv");
        const auto* base = reporter.find("ProcessBaseline/" + n + "inv");
        const auto* baseQt = reporter.find("ProcessBaselineQt/" + n + "inv");
        if (!run)
            continue;
        rows.push_back({"processing run " + n + " invoices vs. pugixml read+write", norvexbench::fmtMs(run->realNs),
                        base ? norvexbench::fmtMs(base->realNs) : "", base ? run->realNs / base->realNs : -1,
                        b->invoices == fewest ? 6.0 : -1,
                        norvexbench::fmtNum(b->outputBytes / 1048576.0, "MB written", 1)});
        if (b->trips > 0)
            rows.push_back({"trips a second, " + n + " invoices", norvexbench::fmtNum(b->trips / (run->realNs / 1e9), "/s", 0),
                            base ? norvexbench::fmtNum(b->trips / (base->realNs / 1e9), "/s", 0) : "", -1, -1,
                            std::to_string(b->trips) + " trips"});
        if (base && b->baseCpu > 0)
            rows.push_back({"CPU time of the run, " + n + " invoices", norvexbench::fmtNum(b->runCpu, "s", 2),
                            norvexbench::fmtNum(b->baseCpu, "s", 2), b->runCpu / b->baseCpu, -1,
                            "user+system, less exposed to load"});
        rows.push_back({"processing run " + n + " invoices vs. QXmlStreamReader", norvexbench::fmtMs(run->realNs),
                        baseQt ? norvexbench::fmtMs(baseQt->realNs) : "", baseQt ? run->realNs / baseQt->realNs : -1,
                        -1, "former baseline"});
        rows.push_back({"peak memory of the run, " + n + " invoices", norvexbench::fmtNum(b->peakMB, "MB", 0), "",
                        -1, -1, ""});
        if (!smallest || b->invoices < smallest->invoices)
            smallest = b;
        if (!largest || b->invoices > largest->invoices)
            largest = b;
    }
    if (smallest && largest && smallest != largest) {
        const auto* a = reporter.find("Process/" + std::to_string(smallest->invoices) + "inv");
        const auto* z = reporter.find("Process/" + std::to_string(largest->invoices) + "inv");
        if (a && z) {
            const double sizeRatio = double(largest->invoices) / smallest->invoices;
            rows.push_back({"run " + std::to_string(largest->invoices) + " vs. " + std::to_string(smallest->invoices)
                                + " invoices",
                            norvexbench::fmtMs(z->realNs), norvexbench::fmtMs(a->realNs), z->realNs / a->realNs,
                            1.1 * sizeRatio, norvexbench::fmtNum(sizeRatio, "x the invoices", 1)});
        }
    }
    if (largest)
        rows.push_back({"peak memory, " + std::to_string(largest->invoices) + " invoices vs. 300 MB",
                        norvexbench::fmtNum(largest->peakMB, "MB", 0), "300 MB", largest->peakMB / 300.0, 1.0, ""});
    norvexbench::printSummary(rows);
    return 0;
}
