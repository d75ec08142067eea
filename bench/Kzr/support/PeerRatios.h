#pragma once

// A benchmark main that, after the usual console report, prints each measured
// benchmark's CPU time as a ratio of its peer's from the same run: the
// medians when the run has repetitions, the single result otherwise. Include
// it from exactly one source of a program and list the pairs:
//
//     KZR_BENCH_MAIN_WITH_PEERS({{"Measured/10000", "Measured/10"}, ...})

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

namespace PeerRatios {

using Pairs = std::vector<std::pair<std::string, std::string>>;

class Reporter : public benchmark::ConsoleReporter
{
public:
    // Coloured only on a terminal, so that piped output stays plain text.
    explicit Reporter(Pairs pairs)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), m_pairs(std::move(pairs))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    m_medians[name] = run.GetAdjustedCPUTime();
            } else {
                m_singles[name] = run.GetAdjustedCPUTime();
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [measured, peer] : m_pairs) {
            double a = 0.0;
            double b = 0.0;
            const char* kind = Lookup(measured, peer, a, b);
            if (kind && b > 0.0)
                std::printf("ratio %-40s / %-34s %6.2f (%s CPU time)\n", measured.c_str(), peer.c_str(), a / b, kind);
        }
        std::fflush(stdout);
    }

private:
    const char* Lookup(const std::string& measured, const std::string& peer, double& a, double& b) const
    {
        if (Find(m_medians, measured, a) && Find(m_medians, peer, b))
            return "median";
        if (Find(m_singles, measured, a) && Find(m_singles, peer, b))
            return "single";
        return nullptr;
    }

    static bool Find(const std::map<std::string, double>& table, const std::string& name, double& value)
    {
        const auto it = table.find(name);
        if (it == table.end())
            return false;
        value = it->second;
        return true;
    }

    Pairs m_pairs;
    std::map<std::string, double> m_medians;
    std::map<std::string, double> m_singles;
};

inline int Main(int argc, char** argv, Pairs pairs)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace PeerRatios

#define KZR_BENCH_MAIN_WITH_PEERS(...)                                                                                 \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        return PeerRatios::Main(argc, argv, PeerRatios::Pairs __VA_ARGS__);                                            \
    }
