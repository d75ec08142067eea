// Light path expressions of the wavefront integrator on the recording
// stand: switching recording on per batch (the driver check of marked
// devices, the record list's size), and the match, resolve and write-back of
// a batch's records into one AOV.
#include "WavefrontRecording.h"

#include "Common/LogWriter.h"
#include "Core/AovInfo.h"

#include <ImageFiles.h>

#include <gtest/gtest.h>

#include <string>

namespace nexttest::wavefrontrec
{
namespace
{
// Fixture for the match tests: each one gets its own temporary log, a single AOV with a compiled
// expression and room for 1,000 records. A test switches recording on with clearLpeBuffer first
// and sets the record count afterwards, because clearing also empties the counter.
class LpeStand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogWriter::getInstance().reset();
        ASSERT_TRUE(LogWriter::getInstance().setLogPath(m_logDir.Path("").c_str()));
        LogWriter::getInstance().addFilter(0xFFFFFFFFu);
        // Room for 1,000 records in one allocation.
        m_stand.m_device->m_maxAllocation = 1000 * 52;
        m_stand.addAov(29);
        m_aov = m_stand.m_options.m_aovs.begin()->second.get();
        m_aov->set(29, "C.*L");
        // An expression that compiled to nothing would leave the match tests without a subject, so
        // setup stops here.
        ASSERT_GT(m_aov->getCompiledSize(), 0u);
        m_stand.m_integrator->prepareBufferSets(m_stand.m_device, m_stand.m_options);
    }
    // Runs before the members are destroyed, so the logger is reset while its temporary directory
    // still exists.
    void TearDown() override { LogWriter::getInstance().reset(); }

    std::string logText() const
    {
        const ImageFiles::Bytes bytes = ImageFiles::ReadFile(m_logDir.Path("tarnelnext.log"));
        return std::string(bytes.begin(), bytes.end());
    }
    // Plays the part of the recording kernels by writing only the count; the records themselves
    // stay unfilled. A failed ASSERT leaves this helper, not the calling test.
    void setRecords(int32_t c)
    {
        kvn::BufferBase& counter = m_stand.m_integrator->lpeCounter();
        ASSERT_TRUE(counter.m_ptr);
        std::memcpy(counter.m_ptr, &c, 4);
    }
    // Clears the event log first, so launches seen afterwards belong to this call alone.
    bool match(int pixels = 512)
    {
        m_stand.m_log.clear();
        return m_stand.m_integrator->getMatchedPaths(m_stand.m_aovs[0].get(), m_aov, pixels, 8);
    }

    ImageFiles::TempDir m_logDir;
    WavefrontStand m_stand;
    AovInfo* m_aov = nullptr;
};

TEST(WavefrontLpeSizes, RecordCapacityIsBoundedByOneAllocation)
{
    // Zero in the first argument gives no room whatever the limit, and -1 means no limit, leaving
    // 16 * 524288 = 8,388,608 records. A limit of 52,051 bytes holds 1,000 whole records of 52
    // bytes; the 51 left over are not rounded up.
    EXPECT_EQ(IntegratorGpuSimple::lpeRecordCapacity(0, 1 << 30), 0u);
    EXPECT_EQ(IntegratorGpuSimple::lpeRecordCapacity(16, -1), 16u * 524288u);
    EXPECT_EQ(IntegratorGpuSimple::lpeRecordCapacity(16, 52 * 1000 + 51), 1000u);
    // Beyond 32 bits of bytes the product stays exact.
    EXPECT_EQ(IntegratorGpuSimple::lpeRecordCapacity(16, int64_t(1) << 40), 16u * 524288u);
    // The request is 52,428,800,000 records, but 2^40 / 52 allows 21,144,454,380, so the
    // allocation limit wins; both counts need more than 32 bits.
    EXPECT_EQ(IntegratorGpuSimple::lpeRecordCapacity(100000, int64_t(1) << 40),
              std::min<uint64_t>(100000ull * 524288ull, (uint64_t(1) << 40) / 52));
}

TEST(WavefrontLpeSizes, DriverNumberBetweenTheFirstParentheses)
{
    struct Case
    {
        const char* version;
        int64_t number;
    };
    // The number ends at the dot and may have blanks around it. A non-number in the first pair
    // gives -1 even if a later pair holds one, as do an unclosed parenthesis, an empty string and
    // null.
    const Case cases[] = {
        {"OpenCL 2.0 (3188.4)", 3188}, {"OpenCL 2.0 (3187.0)", 3187}, {"OpenCL 1.2 (a) (3300)", -1},
        {"OpenCL 1.2", -1},            {"(12", -1},                   {"x (  42 ) (7)", 42},
        {"", -1},                      {nullptr, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(IntegratorGpuSimple::lpeDriverNumber(c.version), c.number) << c.version;
}

TEST_F(LpeStand, RecordingIsSwitchedPerBatchWithAnEmptyBoundedList)
{
    // A stale count that clearLpeBuffer has to wipe; if it survived, match() would find 77 records
    // to process.
    setRecords(77);
    m_stand.m_integrator->clearLpeBuffer(16);
    EXPECT_TRUE(m_stand.m_integrator->isLpeEnabled());
    EXPECT_EQ(m_stand.m_integrator->getLpeCapacity(), 1000u);
    EXPECT_FALSE(match()); // the counter was emptied: nothing recorded
    m_stand.m_integrator->clearLpeBuffer(0);
    EXPECT_FALSE(m_stand.m_integrator->isLpeEnabled());
}

TEST_F(LpeStand, MarkedDevicesNeedDriver3188)
{
    m_stand.m_device->m_name = "Board Kestrel XT";
    struct Case
    {
        const char* version;
        bool on;
    };
    // The device is checked again on each clearLpeBuffer call, so a changed version takes effect
    // with the next batch. A version without a number counts as too old.
    for (const Case c : {Case{"OpenCL 2.0 (3188.4)", true}, Case{"OpenCL 2.0 (3187.9)", false},
                         Case{"OpenCL 2.0", false}})
    {
        m_stand.m_device->m_version = c.version;
        m_stand.m_integrator->clearLpeBuffer(16);
        EXPECT_EQ(m_stand.m_integrator->isLpeEnabled(), c.on) << c.version;
    }
    EXPECT_NE(logText().find("LPE is disabled for driver version : OpenCL 2.0 (3187.9) and below!"), std::string::npos);
    // The marker is a setting: another family is not checked.
    m_stand.m_integrator->setLpeDeviceMarker("Heron");
    m_stand.m_device->m_version = "OpenCL 2.0 (3187.9)";
    m_stand.m_integrator->clearLpeBuffer(16);
    EXPECT_TRUE(m_stand.m_integrator->isLpeEnabled());
}

TEST_F(LpeStand, NoRecordsNoLaunch)
{
    m_stand.m_integrator->clearLpeBuffer(16);
    EXPECT_FALSE(match());
    EXPECT_TRUE(m_stand.m_log.empty());
}

TEST_F(LpeStand, AFullListIsMatchedOneMoreIsDropped)
{
    m_stand.m_integrator->clearLpeBuffer(16);
    // The stand's launch hook supplies the match kernel's result: 3 goes into the counter buffer
    // at argument 3, which sets the size of the resolve launch.
    m_stand.m_launcher->m_onLaunch = [](const Event& e) {
        if (e.m_kernel == Kernel::MatchLpeRegex)
        {
            const uint32_t matched = 3;
            std::memcpy(const_cast<void*>(e.m_args[3].m_buffer->m_ptr), &matched, 4);
        }
    };
    setRecords(1000);
    ASSERT_TRUE(match());
    ASSERT_EQ(m_stand.launches(Kernel::MatchLpeRegex).size(), 1u);
    const Event& m = *m_stand.launches(Kernel::MatchLpeRegex)[0];
    // Work sizes differ by stage: matching runs one item per record (1000), resolving one per
    // match (3), and write-back one per pixel (512).
    EXPECT_EQ(m.m_items, 1000);
    EXPECT_EQ(m.i32(4), m_aov->getCompiledStart());
    EXPECT_EQ(m.i32(5), 1000);
    EXPECT_EQ(m.i32(6), int32_t(m_aov->getCompiledSize()));
    EXPECT_EQ(m.m_options.find("TNN_ENABLE_LPE"), std::string::npos);
    const auto resolve = m_stand.launches(Kernel::ResolveLpe);
    ASSERT_EQ(resolve.size(), 1u);
    EXPECT_EQ(resolve[0]->m_items, 3);
    const auto write = m_stand.launches(Kernel::WriteBackHalf);
    ASSERT_EQ(write.size(), 1u);
    EXPECT_EQ(write[0]->m_items, 512);
    EXPECT_EQ(write[0]->i32(3), 3);
    EXPECT_EQ(write[0]->i32(4), 8);

    // One record over capacity drops the whole batch instead of clipping it to 1,000. The fill of
    // 100.1 percent is logged as 100.
    setRecords(1001);
    EXPECT_FALSE(match());
    EXPECT_TRUE(m_stand.launches(Kernel::MatchLpeRegex).empty());
    EXPECT_NE(logText().find("LPE buffer overflowed ( 100%)"), std::string::npos);
}

TEST_F(LpeStand, AnExpressionMatchingNothingGivesNothing)
{
    m_stand.m_integrator->clearLpeBuffer(16);
    // With no launch hook the matched count stays zero, so matching runs once and the resolve step
    // is skipped.
    setRecords(12);
    EXPECT_FALSE(match());
    EXPECT_EQ(m_stand.launches(Kernel::MatchLpeRegex).size(), 1u);
    EXPECT_TRUE(m_stand.launches(Kernel::ResolveLpe).empty());
}

TEST_F(LpeStand, MatchBuffersTheDeviceRefusesAreReported)
{
    // Recording is switched on before the device starts refusing, so the failure falls on the
    // buffers match() asks for.
    m_stand.m_integrator->clearLpeBuffer(16);
    setRecords(1000);
    // The device refuses the 52,000 bytes of matched records.
    m_stand.m_device->m_refuseAbove = 1000;
    EXPECT_FALSE(match());
    EXPECT_TRUE(m_stand.launches(Kernel::MatchLpeRegex).empty());
    EXPECT_NE(logText().find("LPE buffer allocation failed!\n"), std::string::npos);
}
} // namespace
} // namespace nexttest::wavefrontrec
