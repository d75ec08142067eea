// Building every embedded filter program (each after the kernel header, as
// the passes compile them) on the device layer's OpenCL device: cold, from
// source with the binary cache bypassed, against warm, loaded from the
// on-disk kernel cache after the in-memory record is dropped. Cold and warm
// alternate in one loop so that the ratio is taken under the same load.

#include <benchmark/benchmark.h>

#include <kernels/Programs.h>

#include <kvn/DeviceCL.h>
#include <kvn/DeviceUtils.h>
#include <kvn/KernelCache.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Returns the device through DeviceUtils, which allocated it, where a plain unique_ptr would call
// delete.
struct DeviceDeleter {
    void operator()(kvn::Device* device) const { kvn::DeviceUtils::deallocate(device); }
};

// Gives null when the OpenCL layer does not start, no device is found or the device is not valid.
// In the last case the unique_ptr has already taken the device and deallocates it on return.
std::unique_ptr<kvn::Device, DeviceDeleter> OpenDevice()
{
    if (!kvn::init(kvn::DEVICE_TYPE_CL))
        return nullptr;
    // The last argument 0 keeps a value already present in the environment, so a setting made by
    // the user wins.
    setenv("KVN_CPU_AS_GPU", "1", 0);
    kvn::DeviceUtils::Config config;
    config.m_vendor = kvn::VENDOR_ALL;
    std::unique_ptr<kvn::Device, DeviceDeleter> device(kvn::DeviceUtils::allocate(kvn::DEVICE_TYPE_CL, config));
    if (!device || !device->isValid())
        return nullptr;
    return device;
}

// The header alone gets a kernel that uses its reads and writes.
const char* kProbe[] = {R"CL(
__kernel void Probe(srcBufferType(srcBuffer), dstBufferType(dstBuffer))
{
    int2 coord;
    GET_COORD_OR_RETURN(coord, GET_BUFFER_SIZE(dstBuffer));
    WritePixel(dstBuffer, coord.x, coord.y, ReadPixel(srcBuffer, coord.x, coord.y));
}
)CL"};
// One option string serves every program. It is passed to getKernel and to removeKernel alike, so
// that the removal names the same kernel that was built.
constexpr char kOptions[] = "-cl-std=CL1.2 -D GROUP_DIM_2D -D FP16_DISABLED=1 -D srcBuffer_COMP_TYPE=float "
                            "-D srcBuffer_COMP_NUM=4 -D srcBuffer_Res=make_int2(8,8) -D dstBuffer_COMP_TYPE=float "
                            "-D dstBuffer_COMP_NUM=4 -D dstBuffer_Res=make_int2(8,8)";

// The path and kernel name are owned copies, but the sources are bare pointers into the embedded
// texts and the probe, which must outlive this record.
struct Program {
    std::string path;
    std::string kernel;
    std::vector<const char*> sources;
};

std::vector<Program> EmbeddedPrograms()
{
    std::vector<Program> programs;
    // Captures the name of the first kernel in a text: "__kernel void Probe(" gives "Probe".
    // Further kernels in the same source are not asked for by name.
    const std::regex kernelName(R"(__kernel\s+void\s+(\w+))");
    for (size_t i = 0; i < cl::kEmbeddedSourceCount; ++i) {
        const std::string name = cl::kEmbeddedSources[i].m_name;
        Program program;
        program.path = "bench/" + name;
        // The header goes first because the text after it uses its macros and functions.
        program.sources = {cl::common()[0]};
        std::cmatch match;
        // Tested ahead of the search because the header is already in the source list; only the
        // probe is added, and the header is not compiled twice over.
        if (name == "common.cl") {
            program.kernel = "Probe";
            program.sources.push_back(kProbe[0]);
        } else if (std::regex_search(cl::kEmbeddedSources[i].m_text, match, kernelName)) {
            program.kernel = match[1].str();
            program.sources.push_back(cl::kEmbeddedSources[i].m_text);
        } else {
            // A source with no kernel cannot be requested from the device and is left out, so the
            // programs counter can be lower than the number of embedded sources.
            continue;
        }
        programs.push_back(std::move(program));
    }
    return programs;
}

void EmbeddedProgramsColdVsWarmCache(benchmark::State& state)
{
    auto device = OpenDevice();
    if (!device) {
        state.SkipWithError("no OpenCL device");
        return;
    }
    // A writable array, since mkdtemp replaces the X characters in place. The folder is created in
    // the working directory.
    char pattern[] = "ferrow_bench_cache_XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no cache folder");
        return;
    }
    const std::string cache = std::filesystem::absolute(pattern).string() + "/";
    // Set before the first build, so the warm half loads what this run wrote into its own new
    // folder and not entries from an earlier cache.
    kvn::setCacheDirectory(cache);
    const std::vector<Program> programs = EmbeddedPrograms();
    // Tells whether the kernel was obtained. With useCache false the binary cache is bypassed.
    auto build = [&](const Program& program, bool useCache) {
        return device->getKernel(program.path.c_str(), program.kernel.c_str(), kOptions, program.sources.data(),
                                 int32_t(program.sources.size()), nullptr, 0, useCache) != nullptr;
    };
    // Fills the on-disk cache once.
    for (const Program& program : programs)
        if (!build(program, true)) {
            state.SkipWithError("an embedded program did not build");
            return;
        }

    double coldSeconds = 0.0, warmSeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const Program& program : programs)
            build(program, false);
        const auto middle = Clock::now();
        for (const Program& program : programs) {
            // Drops the in-memory record, without which the next request could be answered from
            // memory and the disk load would not be measured.
            device->removeKernel(program.path.c_str(), program.kernel.c_str(), kOptions);
            build(program, true);
        }
        const auto end = Clock::now();
        const double cold = std::chrono::duration<double>(middle - start).count();
        coldSeconds += cold;
        warmSeconds += std::chrono::duration<double>(end - middle).count();
        // Only the cold half is reported as the iteration time; the warm half shows up through the
        // ratio alone.
        state.SetIterationTime(cold);
    }
    state.counters["programs"] = double(programs.size());
    // Cold over warm, so larger means the cache saves more: 2 s against 0.1 s gives 20.
    state.counters["ratio_cold_vs_warm"] = warmSeconds > 0.0 ? coldSeconds / warmSeconds : 0.0;
    // The device is let go before its cache folder is deleted. The error_code overload then keeps
    // a failed removal from throwing.
    device.reset();
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
}
// The count is fixed at five, since every iteration goes through all programs twice, once from
// source.
BENCHMARK(EmbeddedProgramsColdVsWarmCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
