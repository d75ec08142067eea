// The path tracer's device work buffers: the structure-of-arrays header
// words of the three layouts, growth on resize (headers follow, nothing
// shrinks), the sample counter, the tile limit of the random states and the
// small utility kernels.
#include "ClKernels/SoaAccess.h"
#include "TarnelTestSupport.h"
#include "World/KernelTextsGuard.h"
#include "World/gpu/RtGpuPathTraceImpl.h"

#include <Base/Error.h>
#include <gtest/gtest.h>

#include <vector>

using namespace Tarnel;

namespace
{
// Holds RtGpuPathTraceImpl's device buffers to exact sizes, header words and contents, mostly by
// reading them back after a call. A structure-of-arrays buffer starts with eight words, and wbWord
// packs one: the upper 8 bits hold a byte size, the lower 24 a count. The first word pairs the 32
// header bytes with the capacity; a later one pairs an array's element size with the summed sizes
// of the arrays before it, which soaOffset multiplies by the capacity. The fixture's deviceHeader
// reads the words from the device, not the host's copy.
constexpr uint32_t wbWord(uint32_t high, uint32_t low) { return high << 24 | low; }

TEST(GpuSoaHeader, LayoutsGiveTheirHeaderWords)
{
    struct Case
    {
        std::initializer_list<uint32_t> arrays;
        uint32_t words[8];
    };
    // The prefixes add up the sizes before them: path data of 16, 8, 8, 16, 16 and 64 bytes starts
    // at 0, 16, 24, 32, 48 and 64. Words past the last array stay 0.
    const Case cases[] = {
        {RtGpuPathTraceImpl::kRayArrays, {wbWord(32, 16384), wbWord(32, 0), wbWord(16, 32), 0, 0, 0, 0, 0}},
        {RtGpuPathTraceImpl::kShadingArrays,
         {wbWord(32, 16384), wbWord(16, 0), wbWord(8, 16), wbWord(4, 24), wbWord(4, 28), 0, 0, 0}},
        {RtGpuPathTraceImpl::kPathArrays,
         {wbWord(32, 16384), wbWord(16, 0), wbWord(8, 16), wbWord(8, 24), wbWord(16, 32), wbWord(16, 48),
          wbWord(64, 64), 0}},
    };
    for (const Case& c : cases)
    {
        uint32_t header[8];
        SoaBuffer::makeHeader(c.arrays, 16384, header);
        for (int w = 0; w < 8; ++w) EXPECT_EQ(header[w], c.words[w]) << "word " << w;
    }
    // Element 5 of the path data's uv array (prefix 24, size 8) with 100
    // elements per array.
    uint32_t header[8];
    SoaBuffer::makeHeader(RtGpuPathTraceImpl::kPathArrays, 100, header);
    // Header 32, then 24 x 100 = 2400 bytes of earlier arrays, then 5 x 8 = 40 into this one:
    // 2472. Word 3 is the third array, as word 0 holds the capacity.
    EXPECT_EQ(gm::soaOffset(header[0], header[3], 5), 32u + 24u * 100u + 8u * 5u);
}

class GpuWorkBuffers : public kvntest::ClFixture
{
protected:
    std::vector<uint32_t> deviceHeader(SoaBuffer& buffer)
    {
        std::vector<uint32_t> words(8);
        m_device->copyD2H(words.data(), &buffer.getBuffer(), 32, 0, nullptr);
        m_device->waitForCompletion();
        return words;
    }
    tarneltest::KernelTextsGuard m_texts{true};
};

TEST_F(GpuWorkBuffers, ResizeGrowsEveryPerRayBufferAndItsHeader)
{
    RtGpuPathTraceImpl impl(m_device.get(), nullptr);
    EXPECT_EQ(deviceHeader(impl.getRays(1))[0], wbWord(32, 16384));
    EXPECT_EQ(deviceHeader(impl.getShadingData(0))[4], wbWord(4, 28));

    // Counts at or below the capacities change nothing.
    const int64_t workBefore = impl.getWorkBuffer().getSize();
    ASSERT_EQ(impl.resizeWorkBuffer(nullptr, 100, {8, 8}, {0, 0}), 0);
    EXPECT_EQ(impl.getRays(0).getCapacity(), 16384u);
    EXPECT_EQ(impl.getHits(1).getSize(), 16384);
    EXPECT_EQ(impl.getWorkBuffer().getSize(), workBefore);

    ASSERT_EQ(impl.resizeWorkBuffer(nullptr, 20000, {8, 8}, {16, 64}), 0);
    for (SoaBuffer* soa : {&impl.getRays(0), &impl.getRays(1), &impl.getShadingData(0), &impl.getShadingData(1),
                           &impl.getPathData()})
    {
        EXPECT_EQ(soa->getCapacity(), 20000u);
        EXPECT_EQ(soa->getBuffer().getSize(), 32 + 20000 * int64_t(soa->getElementBytes()));
        const std::vector<uint32_t> words = deviceHeader(*soa);
        // Only word 0 depends on the capacity. The prefixes count bytes per element, so they hold
        // at any size.
        EXPECT_EQ(words[0], wbWord(32, 20000));
        EXPECT_EQ(words[1], soa->getHeader()[1]); // the array words stay
    }
    EXPECT_EQ(impl.getHits(0).getSize(), 20000);
    EXPECT_EQ(impl.getHitNormals().getSize(), 20000);
    EXPECT_EQ(impl.getBrdfData().getSize(), 20000);
    EXPECT_EQ(impl.getLightSelectionInfo().getSize(), 20000);
    EXPECT_EQ(impl.getActiveIndices().getSize(), 80000);
    // Work buffer: the caster's masks and 64 bytes per ray beat the rest.
    EXPECT_EQ(impl.getWorkBuffer().getSize(), (20000 * 4 + 20000 * 64) / 4 + 4);
}

TEST_F(GpuWorkBuffers, ResizeRefusesCountsTheHeaderCannotHold)
{
    RtGpuPathTraceImpl impl(m_device.get(), nullptr);
    // The capacity has 24 bits in the header word, so 16777215 is the largest that fits and 1 <<
    // 24 is one too many. A refused call has to leave the ray capacity as it was.
    EXPECT_EQ(impl.resizeWorkBuffer(nullptr, 1 << 24, {8, 8}, {0, 0}), RtGpuPathTraceImpl::kAllocationFailed);
    EXPECT_EQ(impl.resizeWorkBuffer(nullptr, -1, {8, 8}, {0, 0}), RtGpuPathTraceImpl::kAllocationFailed);
    EXPECT_EQ(impl.getRays(0).getCapacity(), 16384u);
}

TEST_F(GpuWorkBuffers, SampleCounterGrowsClearedAndKeepsCounting)
{
    RtGpuPathTraceImpl impl(m_device.get(), nullptr);
    ASSERT_EQ(impl.resizeWorkBuffer(nullptr, 64, {200, 100}, {0, 0}), 0);
    ASSERT_EQ(impl.getSampleCounter().getSize(), 20000);
    // Ranges exclude their end: 10 x 5 = 50 pixels here. The next call covers only pixel (199, 99)
    // once held to the frame, so the total is 51 and that pixel counts 2.
    ASSERT_EQ(impl.incrementSampleCounter({190, 200}, {95, 100}, {200, 100}), 0);
    ASSERT_EQ(impl.incrementSampleCounter({199, 260}, {99, 130}, {200, 100}), 0); // clipped to the frame
    // A resize to the same frame must not clear the counts.
    ASSERT_EQ(impl.resizeWorkBuffer(nullptr, 64, {200, 100}, {0, 0}), 0);
    std::vector<uint32_t> counts(20000);
    m_device->copyD2H(counts.data(), &impl.getSampleCounter(), 80000, 0, nullptr);
    m_device->waitForCompletion();
    uint64_t total = 0;
    for (uint32_t c : counts) total += c;
    EXPECT_EQ(total, 51u);
    EXPECT_EQ(counts[199 + 99 * 200], 2u);
    EXPECT_EQ(counts[190 + 95 * 200], 1u);
    impl.clearSampleCounter();
    m_device->copyD2H(counts.data(), &impl.getSampleCounter(), 80000, 0, nullptr);
    m_device->waitForCompletion();
    EXPECT_EQ(counts[199 + 99 * 200], 0u);
}

TEST_F(GpuWorkBuffers, TileLargerThanTheRandomStatesIsNotImplemented)
{
    RtGpuPathTraceImpl impl(m_device.get(), nullptr);
    impl.setRandomNumberType("sobol");
    EXPECT_NO_THROW(impl.checkTileSize(128 * 128));
    // Written out instead of EXPECT_THROW because the code inside the exception is checked as
    // well.
    try
    {
        impl.checkTileSize(128 * 128 + 1);
        ADD_FAILURE() << "no error";
    }
    catch (const Exception& e)
    {
        EXPECT_EQ(e.getCode(), 5);
    }
}

TEST_F(GpuWorkBuffers, PrepareClearsPathDataAndSetsPreviousNormals)
{
    RtGpuPathTraceImpl impl(m_device.get(), nullptr);
    SoaBuffer& path = impl.getPathData();
    const uint32_t* h = path.getHeader();
    // Byte positions of the fifth and fourth arrays: at the starting capacity of 16384, 32 + 48 x
    // 16384 = 786464 for the normals and 32 + 32 x 16384 = 524320 for the flags.
    const int64_t normals = static_cast<int64_t>(gm::soaOffset(h[0], h[5], 0));
    const int64_t flags = static_cast<int64_t>(gm::soaOffset(h[0], h[4], 0));
    const std::vector<float4> junk(8, float4{9.f, 9.f, 9.f, 9.f});
    m_device->copyH2D(&path.getBuffer(), junk.data(), 8 * 16, normals, nullptr);
    m_device->copyH2D(&path.getBuffer(), junk.data(), 8 * 16, flags, nullptr);
    // The ranges cover 3 x 2 = 6 elements, so elements 6 and 7 show that the clearing reaches
    // beyond them: their junk has to become 0, while the first six get the start normal.
    ASSERT_EQ(impl.prepare({0, 3}, {0, 2}), 0);
    std::vector<float4> got(8), gotFlags(8);
    m_device->copyD2H(got.data(), &path.getBuffer(), 8 * 16, normals, nullptr);
    m_device->copyD2H(gotFlags.data(), &path.getBuffer(), 8 * 16, flags, nullptr);
    m_device->waitForCompletion();
    for (int i = 0; i < 8; ++i)
    {
        const float4 want = i < 6 ? float4{1.f, 0.f, 0.f, 1.f} : float4{0.f, 0.f, 0.f, 0.f};
        EXPECT_EQ(got[static_cast<size_t>(i)], want) << i;
        EXPECT_EQ(gotFlags[static_cast<size_t>(i)], (float4{0.f, 0.f, 0.f, 0.f})) << i;
    }
    EXPECT_EQ(deviceHeader(path)[6], wbWord(64, 64)); // the header survives
}

TEST_F(GpuWorkBuffers, FillWritesTheFirstElementsOnly)
{
    RtGpuPathTraceImpl impl(m_device.get(), nullptr);
    kvn::Buffer<float4> buffer;
    buffer.allocate(m_device.get(), 70);
    m_device->clear(&buffer);
    ASSERT_EQ(impl.fill(&buffer, {1.f, 2.f, 3.f, 4.f}, 65), 0);
    ASSERT_EQ(impl.fill(&buffer, {5.f, 5.f, 5.f, 5.f}, 1000), 0); // held to the buffer
    std::vector<float4> got(70);
    m_device->copyD2H(got.data(), &buffer, 70 * 16, 0, nullptr);
    m_device->waitForCompletion();
    EXPECT_EQ(got[69], (float4{5.f, 5.f, 5.f, 5.f}));
    // Repeated over a buffer full of 5s, so the end of the range shows: element 64 is the last one
    // written and 65 keeps its 5.
    ASSERT_EQ(impl.fill(&buffer, {1.f, 2.f, 3.f, 4.f}, 65), 0);
    m_device->copyD2H(got.data(), &buffer, 70 * 16, 0, nullptr);
    m_device->waitForCompletion();
    EXPECT_EQ(got[64], (float4{1.f, 2.f, 3.f, 4.f}));
    EXPECT_EQ(got[65], (float4{5.f, 5.f, 5.f, 5.f}));
}
} // namespace

namespace
{
TEST_F(GpuWorkBuffers, LightSamplerIsReplacedOnlyByAWorkingOne)
{
    RtGpuPathTraceImpl impl(m_device.get(), nullptr);
    ASSERT_EQ(impl.getLightSampler()->getType(), LIGHT_SAMPLER_RANDOM);
    impl.selectLightSampler(LIGHT_SAMPLER_SPLIT_RANDOM);
    LightSamplerBase* split = impl.getLightSampler();
    EXPECT_EQ(split->getType(), LIGHT_SAMPLER_SPLIT_RANDOM);
    impl.selectLightSampler(LIGHT_SAMPLER_SPLIT_RANDOM);
    EXPECT_EQ(impl.getLightSampler(), split); // same type: kept
    // The throw has to come before the old sampler is given up, or the pointer compared below
    // would be stale.
    EXPECT_THROW(impl.selectLightSampler(static_cast<LightSamplerType>(9)), Exception);
    EXPECT_EQ(impl.getLightSampler(), split);
}
} // namespace
