// Material binning of the wavefront programs on the device (count, scan,
// scatter) when the material headers and the material count disagree: hash
// indices above the count, and above the bin counters. Every live path is
// still placed once, in bin order, and nothing is written past the sorted
// list's live part.
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/KernelTypes.h"
#include "Integrator/IntegratorGpu/SoaBuffer.h"
#include "KvnTestSupport.h"

#include <kvn/Buffer.h>
#include <kvn/Launcher.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace nexttest::materialbinning
{
namespace
{
using namespace TarnelNext;

constexpr int kGroup = 64;
constexpr int kPaths = 2 * kGroup;
constexpr int kGuard = 16;
constexpr uint32_t kUntouched = 0xA5A5A5A5u;
static_assert(sizeof(ShaderInputsHot) == SoaBuffer::kShadingElementBytes[0]);

struct BinningProgram
{
    const char* name;
    ClKernels::Program program;
    // The contour program bounds the scatter by the scan's total, the
    // wavefront tracer by the path count.
    bool totalFromScan;
    // The wavefront tracer's bin kernel writes the bin of every listed item
    // and its scan leaves the counters at zero, so neither buffer is cleared
    // between the kernels.
    bool selfClearing;
};

class MaterialBinning : public kvntest::ClFixture, public ::testing::WithParamInterface<BinningProgram>
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }

    // Runs a kernel of the program over n work-items in groups of `group`:
    // buffers first, then values.
    template <typename... Values>
    void run(const char* name, std::initializer_list<kvn::BufferInfo> buffers, int n, int group, Values... values)
    {
        const ClKernels::SourceList list = ClKernels::programSources(GetParam().program);
        const std::string file = std::string("TarnelNextTest/Binning") + ClKernels::programName(GetParam().program);
        const char* options = "-D TN_CMJ=1 -D TN_USE_R_2=1 -D MAX_CLOSURES=6 -D MAX_MAT_BIN_COUNT=64";
        const kvn::Kernel* k =
            m_device->getKernel(file.c_str(), name, options, list.m_texts, list.m_count, nullptr, 0, true);
        ASSERT_NE(k, nullptr) << name;
        SCOPED_TRACE(name);
        launchKernel(k, buffers, n, group, values...);
    }
};

TEST_P(MaterialBinning, PathsOfMaterialsBeyondTheCountAreStillPlacedOnce)
{
    // Hash indices 1 and 2 fit the count of 2; 5 and 40 lie above it, 200
    // above the 64 bin counters. A miss is binned as the count itself.
    const std::vector<uint16_t> hashes = {1, 2, 5, 40, 200};
    const int32_t materialCount = 2;
    std::vector<MaterialHeader> headers(hashes.size());
    std::memset(headers.data(), 0, headers.size() * sizeof(MaterialHeader));
    for (size_t m = 0; m < hashes.size(); ++m) headers[m].m_materialHashIndex = hashes[m];

    // Work-item g traces path kPaths - 1 - g; every seventh path is done,
    // and the last eight items lie beyond the path count.
    const int live = kPaths - 8;
    std::vector<uint32_t> pathIdx(kPaths), pathCount = {uint32_t(live)};
    std::vector<PathData> paths(kPaths);
    std::memset(paths.data(), 0, paths.size() * sizeof(PathData));
    std::vector<uint32_t> material(kPaths);
    for (int g = 0; g < kPaths; ++g)
    {
        const int r = kPaths - 1 - g;
        pathIdx[g] = uint32_t(r);
        paths[r].m_pathState = r % 7 == 0 ? PATH_DONE : PATH_ACTIVE;
        material[r] = r % 6 == 5 ? TN_INVALID_IDX : uint32_t(r % 6) % uint32_t(hashes.size());
    }
    uint32_t header[SoaBuffer::kHeaderWords];
    ASSERT_TRUE(SoaBuffer::makeShadingHeader(kPaths, header));
    std::vector<unsigned char> shading(SoaBuffer::shadingBytes(kPaths), 0);
    std::memcpy(shading.data(), header, sizeof header);
    for (int r = 0; r < kPaths; ++r)
        std::memcpy(shading.data() + SoaBuffer::kHeaderBytes + size_t(r) * sizeof(ShaderInputsHot) +
                        offsetof(ShaderInputsHot, m_materialIdx),
                    &material[r], 4);

    kvn::Buffer<uint32_t> pathIdxBuf, countBuf, matIdx, counters, scan, sorted;
    kvn::Buffer<PathData> pathBuf;
    kvn::Buffer<unsigned char> shadingBuf;
    kvn::Buffer<MaterialHeader> headerBuf;
    upload(pathIdxBuf, pathIdx);
    upload(countBuf, pathCount);
    upload(pathBuf, paths);
    upload(shadingBuf, shading);
    upload(headerBuf, headers);
    // Bins left by an earlier pass where the kernel writes every item's.
    upload(matIdx, std::vector<uint32_t>(kPaths, GetParam().selfClearing ? 3u : 0u));
    upload(counters, std::vector<uint32_t>(64, 0u));
    // Stale offsets from an earlier pass, far outside the list either way.
    std::vector<uint32_t> stale(64);
    for (size_t b = 0; b < stale.size(); ++b) stale[b] = b % 2 ? 0x7FFFFFF0u : 0x80000010u;
    upload(scan, stale);
    upload(sorted, std::vector<uint32_t>(kPaths + kGuard, kUntouched));

    ASSERT_NO_FATAL_FAILURE(run("FillMatIdxKernel",
                                {{&pathIdxBuf, 0}, {&countBuf, 0}, {&pathBuf, 0}, {&shadingBuf, 0}, {&headerBuf, 0},
                                 {&matIdx, 0}, {&counters, 0}},
                                kPaths, kGroup, materialCount));
    ASSERT_NO_FATAL_FAILURE(run("SerialScanKernel", {{&counters, 0}, {&scan, 0}}, 32, 32, materialCount));
    if (GetParam().selfClearing)
        EXPECT_EQ(download(counters, 64), std::vector<uint32_t>(64, 0u));
    else
        m_device->clear(&counters);
    kvn::Buffer<uint32_t>* total = GetParam().totalFromScan ? &scan : &countBuf;
    ASSERT_NO_FATAL_FAILURE(run("SortIdxKernel",
                                {{&pathIdxBuf, 0}, {&countBuf, 0}, {&counters, 0}, {&scan, 0}, {&matIdx, 0},
                                 {&sorted, 0}, {total, 0}},
                                kPaths, kGroup));

    // The live paths: items below the count whose path is not done.
    std::vector<uint32_t> expected;
    for (int g = 0; g < live; ++g)
        if (paths[pathIdx[g]].m_pathState != PATH_DONE) expected.push_back(pathIdx[g]);
    const std::vector<uint32_t> offsets = download(scan, 64);
    ASSERT_EQ(offsets[0], uint32_t(expected.size()));
    const std::vector<uint32_t> out = download(sorted, kPaths + kGuard);
    std::vector<uint32_t> placed(out.begin(), out.begin() + long(expected.size()));
    for (size_t i = expected.size(); i < out.size(); ++i) EXPECT_EQ(out[i], kUntouched) << "entry " << i;
    std::sort(placed.begin(), placed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(placed, expected);

    // Bins that name a counter of their own come out in bin order: hash
    // 1, then 2 (with the misses), 5 and 40.
    const auto binOf = [&](uint32_t r) {
        return material[r] == TN_INVALID_IDX ? uint32_t(materialCount) : uint32_t(hashes[material[r]]);
    };
    uint32_t last = 0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const uint32_t bin = binOf(out[i]);
        if (bin >= 64) continue;
        EXPECT_GE(bin, last) << "entry " << i;
        last = bin;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, MaterialBinning,
                         ::testing::Values(BinningProgram{"Wavefront", ClKernels::Program::Simple, false, true},
                                           BinningProgram{"Contour", ClKernels::Program::Contour, true, false}),
                         [](const ::testing::TestParamInfo<BinningProgram>& info) {
                             return std::string(info.param.name);
                         });
} // namespace
} // namespace nexttest::materialbinning
