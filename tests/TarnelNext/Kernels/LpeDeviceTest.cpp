// Light path expression matching on the OpenCL device: the matcher agrees
// with the host build on 10k random event strings (full and partial), and
// the LpeRegex program's three kernels filter records, add their
// throughputs to pixels and write the pixels back as halves.
#include "Core/ClKernels/EmbeddedSources.h"
#include "Core/ClKernels/KernelSourceLists.h"
#include "Core/KernelLibrary.h"
#include "Core/LpeParser.h"
#include "KvnTestSupport.h"
#include "kvn/Launcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace nexttest::lpedevice
{
namespace
{
using namespace TarnelNext;

// Both tests turn a compact expression into a state table with compile(), make event strings with
// randomStrings(), and hold the device's answer against match() run on the host. The first
// launches this probe alone; the second chains the program's kernels, so that the filtered records
// and their count feed the summing, and the sums feed the write-back. The probe copies each string
// to private memory before matching and packs both answers into one int: 1 for a full match plus 2
// for a partial one, so 3 means both.
constexpr const char* kProbe = R"CL(
__kernel void matchProbe(__global const State* states, __global const LpePathData* strings, __global int* out,
                         int start, int n)
{
    int i = get_global_id(0);
    if (i >= n) return;
    u8 e[MAX_LPE_STATES];
    for (int k = 0; k < MAX_LPE_STATES; k++) e[k] = strings[i].m_e[k];
    out[i] = (match(states, start, e, false) ? 1 : 0) | (match(states, start, e, true) ? 2 : 0);
}
)CL";

class LpeDevice : public kvntest::ClFixture
{
protected:
    void SetUp() override
    {
        kvntest::ClFixture::SetUp();
        if (IsSkipped() && std::getenv("KVN_CPU_AS_GPU")) FAIL() << "KVN_CPU_AS_GPU is set but no OpenCL device opened";
    }

    // The LpeRegex program, with the probe appended.
    const kvn::Kernel* kernel(const char* name)
    {
        const ClKernels::SourceList list = ClKernels::programSources(ClKernels::Program::LpeRegex);
        std::vector<const char*> sources(list.m_texts, list.m_texts + list.m_count);
        sources.push_back(kProbe);
        return buildKernel("TarnelNextTest/LpeRegex", name, nullptr, sources);
    }

    template <typename... A>
    void run(const kvn::Kernel* k, std::initializer_list<kvn::BufferInfo> buffers, int32_t items, A... consts)
    {
        // The constants follow the buffers in the order of the kernel's parameters; items sets
        // only the launch size, which is why callers repeat the count among the constants.
        launchKernel(k, buffers, items, 64, consts...);
    }
};

std::vector<State> compile(const char* lpe, int& start)
{
    char translated[MAX_LPE_LENGTH];
    // EXPECT is used since gtest's fatal ASSERT macros work only in functions that return void.
    EXPECT_EQ(LpeParser::translate(lpe, translated), LpeParser::Result::Ok);
    Tarnel::Array<State> states;
    start = Regex::compile(translated, states, '_');
    return std::vector<State>(states.getPtr(), states.getPtr() + states.getSize());
}

// Random closed strings: Cx, up to 13 random events, mostly ending in Lx.
std::vector<LpePathData> randomStrings(int n, std::mt19937& rng)
{
    const char letters[] = {'R', 'T'}, kinds[] = {'D', 'G'};
    std::vector<LpePathData> out(static_cast<size_t>(n));
    for (LpePathData& d : out)
    {
        LpePath p;
        lpePath_clear(&p);
        // Up to 13 events of two letters, between Cx and Lx, make at most 2 + 26 + 2 = 30
        // characters, which still fits a record.
        const int events = int(rng() % 14);
        for (int k = 0; k < events; ++k)
        {
            lpePath_addEvent(&p, u8(letters[rng() % 2]));
            lpePath_addEvent(&p, u8(kinds[rng() % 2]));
        }
        if (rng() % 5)
        {
            lpePath_addEvent(&p, 'L');
            lpePath_addEvent(&p, 'x');
        }
        lpePath_close(&p);
        // Multiples of 1/16, like the 1 and 0.25 below, are exact in binary, so the device may add
        // them in any order and reach the host's sum.
        p.m_throuputx = float(rng() % 100) / 16.f;
        p.m_throuputy = 1.f;
        p.m_throuputz = 0.25f;
        // The index stays below 64, the number of pixels in the kernel test's sums.
        d = lpe_pack(&p, u32(rng() % 64));
    }
    return out;
}

TEST_F(LpeDevice, MatcherAgreesWithTheHost)
{
    const kvn::Kernel* k = kernel("matchProbe");
    ASSERT_NE(k, nullptr);
    std::mt19937 rng(17);
    const int n = 10000;
    const std::vector<LpePathData> strings = randomStrings(n, rng);
    for (const char* lpe : {"CD*L", "C[RT]G.*L", "C(RD)+L", "C.*"})
    {
        int start = 0;
        const std::vector<State> states = compile(lpe, start);
        kvn::Buffer<State> sb;
        kvn::Buffer<LpePathData> pb;
        kvn::Buffer<int> ob;
        upload(sb, states);
        upload(pb, strings);
        ob.allocate(m_device.get(), size_t(n));
        run(k, {{&sb, 0}, {&pb, 0}, {&ob, 0}}, n, start, n);
        const std::vector<int> dev = download(ob, size_t(n));
        int full = 0;
        for (int i = 0; i < n; ++i)
        {
            const int want = (match(states.data(), start, strings[size_t(i)].m_e, false) ? 1 : 0) |
                             (match(states.data(), start, strings[size_t(i)].m_e, true) ? 2 : 0);
            // Counting full matches keeps the comparison from passing on strings that never match.
            full += want & 1;
            ASSERT_EQ(dev[size_t(i)], want) << lpe << " " << reinterpret_cast<const char*>(strings[size_t(i)].m_e);
        }
        EXPECT_GT(full, 0) << lpe;
    }
}

TEST_F(LpeDevice, KernelsFilterAddAndWriteBack)
{
    const kvn::Kernel* matchK = kernel("MatchLpeRegexKernel");
    const kvn::Kernel* resolveK = kernel("ResolveLpeKernel");
    const kvn::Kernel* writeK = kernel("WriteBackHalfKernel");
    ASSERT_TRUE(matchK && resolveK && writeK);
    std::mt19937 rng(3);
    const int n = 3000, pixels = 64;
    const std::vector<LpePathData> records = randomStrings(n, rng);
    int start = 0;
    const std::vector<State> states = compile("CD*L", start);

    // The host's answer: the matching records summed per pixel.
    std::vector<float4> want(pixels, make_float4(0, 0, 0, 0));
    int matched = 0;
    for (const LpePathData& d : records)
        if (match(states.data(), start, d.m_e, false))
        {
            ++matched;
            want[d.m_localIdx] += make_float4(d.m_throughputx, d.m_throughputy, d.m_throughputz, 0.f);
        }
    // Strings without events that end in Lx match CD*L, and alone give about 3000 * 0.8 / 14 = 171
    // records.
    ASSERT_GT(matched, 50);

    kvn::Buffer<LpePathData> rb, fb;
    kvn::Buffer<State> sb;
    kvn::Buffer<int> cb;
    kvn::Buffer<float4> storage;
    kvn::Buffer<uint16_t> dst;
    upload(rb, records);
    upload(sb, states);
    // The counter and the sums below have to start at 0, because the kernels add to them.
    upload(cb, std::vector<int>{0});
    upload(storage, std::vector<float4>(pixels, make_float4(0, 0, 0, 0)));
    // Room for all records, in case each one matches.
    fb.allocate(m_device.get(), size_t(n));
    dst.allocate(m_device.get(), size_t(4 * pixels));
    run(matchK, {{&rb, 0}, {&sb, 0}, {&fb, 0}, {&cb, 0}}, n, start, n, int(states.size()));
    // The count is read back before the next launch, which covers just the filtered records.
    const int nFiltered = download(cb, 1)[0];
    ASSERT_EQ(nFiltered, matched);
    run(resolveK, {{&fb, 0}, {&storage, 0}}, nFiltered, nFiltered);
    // The 12 is not a divisor: the colour comes back as the plain sum, and the 12 itself as the
    // fourth half of each pixel.
    run(writeK, {{&fb, 0}, {&storage, 0}, {&dst, 0}}, pixels, pixels, u32(12));
    const std::vector<float4> got = download(storage, size_t(pixels));
    const std::vector<uint16_t> halves = download(dst, size_t(4 * pixels));
    for (int p = 0; p < pixels; ++p)
    {
        EXPECT_NEAR(got[size_t(p)].x, want[size_t(p)].x, 1e-3f) << p; // sums of sixteenths: exact in any order
        EXPECT_EQ(got[size_t(p)].y, want[size_t(p)].y) << p;
        EXPECT_EQ(got[size_t(p)].z, want[size_t(p)].z) << p;
        // A half keeps 11 significant bits, so rounding moves a normal value by at most about
        // 0.0005 of itself, within the tolerance.
        EXPECT_NEAR(halfBitsToFloat(halves[size_t(4 * p)]), want[size_t(p)].x, 1e-3f * want[size_t(p)].x + 1e-3f);
        EXPECT_EQ(halfBitsToFloat(halves[size_t(4 * p + 3)]), 12.f);
    }
}

} // namespace
} // namespace nexttest::lpedevice
