// The health check of the cost-bearer files (kt-check) over a whole
// directory, against routing every cost bearer and card IK once without
// the checks around it.
//
//   norvex-bench-ktcheck --kt DIR [benchmark options]
//
// DIR is a master-data directory (the five KT_*.XML files), e.g.
// Stammdaten/ of a program directory written by gen_data.py. The target is
// the whole check within a few seconds (5 s) on 10,000 IKs.

#include "BenchSupport.h"

#include "core/Dates.h"
#include "core/Error.h"
#include "core/Table.h"
#include "kt/IKResolution.h"
#include "kt/KTCheck.h"
#include "kt/SGBKTStore.h"

#include <QDir>
#include <QStringList>

#include <memory>

namespace {

using norvex::TSGBKTStore;

const QString kLand = QStringLiteral("09");
const QString kBezirk = QStringLiteral("05");

struct Fixture {
    TSGBKTStore kt;
    QStringList iks; // cost bearers and card IKs, as the check walks them
};

void BM_KTCheck(benchmark::State& state, std::shared_ptr<Fixture> fx)
{
    const norvex::DateTimeValue today = norvex::dates::today();
    size_t found = 0;
    for (auto _ : state) {
        found = norvex::KTCheck(fx->kt, kLand, kBezirk, today).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["IKs"] = fx->iks.size();
    state.counters["findings"] = double(found);
}

void BM_RouteOnly(benchmark::State& state, std::shared_ptr<Fixture> fx)
{
    const norvex::DateTimeValue today = norvex::dates::today();
    norvex::TIKResolution r;
    for (auto _ : state) {
        fx->kt.ResetViews();
        for (const QString& ik : fx->iks) {
            try {
                fx->kt.ResolveIK(ik, kLand, kBezirk, today, r);
            } catch (const norvex::Error&) {
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    norvexbench::Options opts(argc, argv);
    const std::string dir = opts.get("kt");
    if (dir.empty()) {
        std::fprintf(stderr, "usage: norvex-bench-ktcheck --kt DIR [--benchmark_...]\n");
        return 2;
    }
    auto fx = std::make_shared<Fixture>();
    try {
        const QDir d(QString::fromStdString(dir));
        fx->kt.LoadKostentraeger(d.filePath(QStringLiteral("KT_BASE.XML")));
        fx->kt.LoadZuordnung(d.filePath(QStringLiteral("KT_ZUORDN.XML")));
        fx->kt.LoadAnschriften(d.filePath(QStringLiteral("KT_ANSCHRIFT.XML")));
        fx->kt.LoadTransferdaten(d.filePath(QStringLiteral("KT_TRANSFER.XML")));
        fx->kt.LoadSchluessel(d.filePath(QStringLiteral("KT_KEY.XML")));
    } catch (const norvex::Error& e) {
        std::fprintf(stderr, "%s: %s\n", dir.c_str(), qPrintable(e.message()));
        return 2;
    }
    const norvex::Table& base = fx->kt.Kostentraeger();
    for (int i = 0; i < base.totalRowCount(); ++i) {
        const norvex::RecordRef row = base.physicalRow(i);
        if (row.text(QStringLiteral("ISKT")) == QLatin1String("T")
            || row.text(QStringLiteral("ISVERWEIS")) == QLatin1String("T"))
            fx->iks << row.text(QStringLiteral("K_IK"));
    }

    benchmark::RegisterBenchmark("KTCheck", BM_KTCheck, fx)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RouteOnly", BM_RouteOnly, fx)->Unit(benchmark::kMillisecond);
    norvexbench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::vector<norvexbench::SummaryRow> rows;
    const auto* check = reporter.find("KTCheck");
    const auto* route = reporter.find("RouteOnly");
    if (check) {
        const int iks = base.totalRowCount();
        const int findings = int(check->counters.count("findings") ? check->counters.at("findings") : 0);
        rows.push_back({"kt-check at " + std::to_string(iks) + " IKs (seconds)", norvexbench::fmtMs(check->realNs),
                        route ? norvexbench::fmtMs(route->realNs) + " routing" : std::string(), check->realNs / 1e9,
                        5.0, std::to_string(findings) + " findings"});
    }
    return norvexbench::printSummary(rows) > 0 ? 1 : 0;
}
