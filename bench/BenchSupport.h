#pragma once

// Shared pieces of the benchmark programs: command-line options beside
// Google Benchmark's own, a reporter that keeps every run's time, and the
// summary table (figure, baseline, ratio, target) printed after the runs.

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace norvexbench {

// "--name=value" or "--name value" options left over after
// benchmark::Initialize; every one may be given more than once.
class Options {
public:
    Options(int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            if (a.rfind("--", 0) != 0) {
                m_positional.push_back(a);
                continue;
            }
            const auto eq = a.find('=');
            if (eq != std::string::npos) {
                m_values[a.substr(2, eq - 2)].push_back(a.substr(eq + 1));
            } else if (i + 1 < argc) {
                m_values[a.substr(2)].push_back(argv[++i]);
            } else {
                m_values[a.substr(2)].push_back("");
            }
        }
    }
    std::vector<std::string> all(const std::string& name) const
    {
        auto it = m_values.find(name);
        return it == m_values.end() ? std::vector<std::string>{} : it->second;
    }
    std::string get(const std::string& name, const std::string& fallback = {}) const
    {
        auto v = all(name);
        return v.empty() ? fallback : v.back();
    }
    const std::vector<std::string>& positional() const { return m_positional; }

private:
    std::map<std::string, std::vector<std::string>> m_values;
    std::vector<std::string> m_positional;
};

// Keeps the mean real time (nanoseconds per iteration) and the counters of
// every benchmark by its name, and shows the runs on the console as usual.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: bench/run pipes the output through tee.
    KeepingReporter()
        : benchmark::ConsoleReporter(isatty(1) ? OO_ColorTabular : OO_Tabular)
    {
    }

    struct Result {
        double realNs = 0;
        std::map<std::string, double> counters;
    };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration && run.aggregate_name != "mean")
                continue;
            if (run.error_occurred)
                continue;
            Result r;
            const double perIter = run.GetAdjustedRealTime(); // in run.time_unit
            r.realNs = perIter * toNs(run.time_unit);
            for (const auto& [name, counter] : run.counters)
                r.counters[name] = counter.value;
            // A repeated benchmark: the mean aggregate wins over single runs.
            const std::string key = run.run_name.function_name; // the registered name
            if (run.aggregate_name == "mean" || !m_results.count(key) || !m_hasMean[key]) {
                m_results[key] = r;
                m_hasMean[key] = run.aggregate_name == "mean";
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const Result* find(const std::string& name) const
    {
        auto it = m_results.find(name);
        return it == m_results.end() ? nullptr : &it->second;
    }

private:
    static double toNs(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond: return 1;
        case benchmark::kMicrosecond: return 1e3;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kSecond: return 1e9;
        }
        return 1;
    }
    std::map<std::string, Result> m_results;
    std::map<std::string, bool> m_hasMean;
};

// What a walk over a parsed document saw: every element, the characters of
// every attribute value and text, and the elements of one name.
struct XmlWalk {
    long elements = 0;
    long characters = 0;
    long named = 0;
};

// Visits every node of the document once (pugixml's own tree walk); counts
// the elements called `name` (may be null) on the way.
inline XmlWalk walkXml(pugi::xml_document& doc, const char* name = nullptr)
{
    struct Walker : pugi::xml_tree_walker {
        XmlWalk w;
        const char* name = nullptr;
        bool for_each(pugi::xml_node& n) override
        {
            if (n.type() == pugi::node_element) {
                ++w.elements;
                if (name && std::strcmp(n.name(), name) == 0)
                    ++w.named;
                for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
                    w.characters += long(std::strlen(a.value()));
            } else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
                w.characters += long(std::strlen(n.value()));
            }
            return true;
        }
    } walker;
    walker.name = name;
    doc.traverse(walker);
    return walker.w;
}

// One line of the summary table. A ratio with a limit > 0 is checked
// against it; the verdict is "ok" or "MISSED".
struct SummaryRow {
    std::string what;
    std::string figure;   // the measured value, with unit
    std::string baseline; // what it is compared with, with unit; may be empty
    double ratio = -1;    // < 0: none
    double limit = -1;    // < 0: no target
    std::string note;
};

inline std::string fmtMs(double ns)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f ms", ns / 1e6);
    return buf;
}

inline std::string fmtNum(double v, const char* unit, int decimals = 1)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f %s", decimals, v, unit);
    return buf;
}

// Prints the rows in the common layout; bench/run collects the lines that
// start with "| " from every program into one table.
inline int printSummary(const std::vector<SummaryRow>& rows)
{
    int missed = 0;
    std::printf("\n");
    for (const SummaryRow& r : rows) {
        char ratio[32] = "";
        char target[32] = "";
        const char* verdict = "";
        if (r.ratio >= 0)
            std::snprintf(ratio, sizeof ratio, "%.2f", r.ratio);
        if (r.limit >= 0) {
            std::snprintf(target, sizeof target, "<= %.1f", r.limit);
            verdict = r.ratio >= 0 && r.ratio <= r.limit ? "ok" : "MISSED";
            if (r.ratio < 0 || r.ratio > r.limit)
                ++missed;
        }
        std::printf("| %-44s | %14s | %14s | %7s | %7s | %-6s | %s\n", r.what.c_str(), r.figure.c_str(),
                    r.baseline.c_str(), ratio, target, verdict, r.note.c_str());
    }
    std::fflush(stdout);
    return missed;
}

} // namespace norvexbench
