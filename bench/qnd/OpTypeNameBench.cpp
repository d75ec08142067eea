// Printing operation types (the name table under its reader lock, with 100
// custom types registered) against a bare look-up of the same codes in an
// unordered map of names; one iteration prints every code once. Both run
// interleaved in one loop, so the ratio is taken under the same machine
// load.

#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <Ondrel_Brannox.h>

#include "graph/GraphRegister.h"
#include "common/OpTypes.h"

namespace {

_qnd_status NoOperation(const _qnd_custom_op_info*)
{
    return QND_OK;
}

void OpTypePrintingVsBareMap(benchmark::State& state)
{
    std::vector<_qnd_op_type> codes;
    for (const auto& entry : QND::GetOpTypeToStringMap())
        codes.push_back(entry.first);
    for (int i = 0; i < 100; ++i) {
        _qnd_custom_op_type_spec spec = {};
        spec.callback = NoOperation;
        codes.push_back(QND::RegisterGraphOp(spec));
    }
    std::unordered_map<_qnd_op_type, std::string> bare;
    for (_qnd_op_type code : codes)
        bare.emplace(code, QND::APIOpTypeToString(code));

    using Clock = std::chrono::steady_clock;
    std::ostringstream printed, looked;
    double printSeconds = 0.0, bareSeconds = 0.0;
    for (auto _ : state) {
        printed.str(std::string());
        looked.str(std::string());
        const auto start = Clock::now();
        for (_qnd_op_type code : codes)
            printed << code;
        const auto middle = Clock::now();
        for (_qnd_op_type code : codes)
            looked << bare.at(code);
        const auto end = Clock::now();
        const double print = std::chrono::duration<double>(middle - start).count();
        printSeconds += print;
        bareSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(print);
    }
    if (printed.str() != looked.str())
        state.SkipWithError("printed names differ from the map's");
    state.counters["ratio_print_vs_bare_map"] = bareSeconds > 0.0 ? printSeconds / bareSeconds : 0.0;
}
BENCHMARK(OpTypePrintingVsBareMap)->UseManualTime();

} // namespace
