// The single-pass prefix scan on PoCL against a CPU exclusive scan: sizes
// around the work-item and group edges, random sizes up to 16M values, a
// chain whose running sum is all ones, and the refusals.
#include "FakeDevices.h"
#include "KvnTestSupport.h"

#include "Common/ParallelPrimitives/PrefixScan.h"

#include <Base/Error.h>

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace
{
using TarnelNext::PrefixScan;

class PrefixScanCl : public kvntest::ClFixture
{
protected:
    // Allocates room for the values plus extra elements, which stay unwritten, and copies the
    // values to the front. An empty vector skips the copy but still allocates.
    void upload(kvn::Buffer<uint32_t>& b, const std::vector<uint32_t>& values, size_t extra = 0)
    {
        b.allocate(m_device.get(), static_cast<int64_t>(values.size() + extra));
        if (!values.empty())
            m_device->copyH2D(&b, values.data(), int64_t(values.size() * 4), 0, nullptr);
        // Waiting here means the caller's vector may go away as soon as upload returns.
        m_device->waitForCompletion();
    }
    std::vector<uint32_t> read(const kvn::Buffer<uint32_t>& b, size_t n)
    {
        std::vector<uint32_t> out(n);
        if (n) m_device->copyD2H(out.data(), &b, int64_t(n * 4), 0, nullptr);
        // The copy has to be finished before out is returned and compared.
        m_device->waitForCompletion();
        return out;
    }
    // Scans values on the device and compares dst and total with the CPU.
    void expectScan(const std::vector<uint32_t>& values)
    {
        // For {1, 2, 3, 4} the expected dst is {0, 1, 3, 6} and the total 10.
        const int n = static_cast<int>(values.size());
        kvn::Buffer<uint32_t> src, dst, total;
        upload(src, values, 1);
        // dst is one element longer than the scan and filled with a marker. The last element must
        // keep the marker, which catches a write past n.
        upload(dst, std::vector<uint32_t>(n + 1, 0xABABABABu));
        PrefixScan scan(m_device.get());
        // total has no memory yet, so scan has to provide it. A failed ASSERT leaves only this
        // helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(scan.scan(src, dst, n, &total)) << n;
        std::vector<uint32_t> expected(values.size());
        std::exclusive_scan(values.begin(), values.end(), expected.begin(), 0u);
        const std::vector<uint32_t> got = read(dst, values.size() + 1);
        ASSERT_EQ(std::vector<uint32_t>(got.begin(), got.end() - 1), expected) << "n = " << n;
        EXPECT_EQ(got.back(), 0xABABABABu) << "written past n = " << n;
        EXPECT_EQ(read(total, 1)[0], std::accumulate(values.begin(), values.end(), 0u)) << n;
    }
};

TEST_F(PrefixScanCl, EqualsTheCpuScanAtGroupEdgesAndRandomSizes)
{
    ASSERT_NO_FATAL_FAILURE(expectScan({1, 2, 3, 4}));
    // The fixed seed gives the same sizes and values on every run.
    std::mt19937 rng(91);
    std::vector<int> sizes = {1, 31, 32, 33, 4095, 4096, 4097, 3 * 4096 + 5};
    // The modulo gives 0 to 2^24 - 1, so adding 1 keeps the size between 1 and 2^24 and never 0.
    for (int i = 0; i < 3; ++i) sizes.push_back(static_cast<int>(rng() % (1u << 24)) + 1);
    sizes.push_back(1 << 24);
    for (int n : sizes)
    {
        std::vector<uint32_t> values(static_cast<size_t>(n));
        for (uint32_t& v : values) v = rng() % 1000;
        ASSERT_NO_FATAL_FAILURE(expectScan(values));
    }
    // Sums wrap modulo 2^32.
    ASSERT_NO_FATAL_FAILURE(expectScan(std::vector<uint32_t>(9000, 0x40000000u)));
}

TEST_F(PrefixScanCl, ARunningSumOfAllOnesDoesNotStallTheNextGroup)
{
    // Group 0's values sum to 0xFFFFFFFF, the "not ready" pattern.
    std::vector<uint32_t> values(2 * PrefixScan::kElementsPerGroup + 3, 0);
    // The exclusive sum is 0 at index 0 and 0xFFFFFFFF from index 1 through 5000.
    values[0] = 0xFFFFFFFFu;
    // Adding 9 to 0xFFFFFFFF wraps to 8, the expected sum from index 5001 on and also the total.
    values[5000] = 9;
    ASSERT_NO_FATAL_FAILURE(expectScan(values));
}

TEST_F(PrefixScanCl, ZeroValuesClearTheTotalAndLeaveDstAlone)
{
    kvn::Buffer<uint32_t> src, dst, total;
    upload(src, {5});
    upload(dst, {77});
    // Starts non-zero, so the 0 read below must have been written by scan.
    upload(total, {1, 2, 3, 4});
    PrefixScan scan(m_device.get());
    ASSERT_TRUE(scan.scan(src, dst, 0, &total));
    EXPECT_EQ(read(total, 1)[0], 0u);
    EXPECT_EQ(read(dst, 1)[0], 77u);
    // Refusals launch nothing.
    EXPECT_FALSE(scan.scan(src, dst, 2, &total));
    // The call above asks for two values from one-element buffers; a negative count is refused as
    // well.
    EXPECT_FALSE(scan.scan(src, dst, -1, &total));
    // The count is valid here, so the missing total alone causes the refusal.
    EXPECT_FALSE(scan.scan(src, dst, 1, nullptr));
    // A scan of one value would have written 0 to dst[0], so 77 shows that none of the refused
    // calls ran.
    EXPECT_EQ(read(dst, 1)[0], 77u);
}

TEST_F(PrefixScanCl, DeviceMemoryReturnsToBaselineAfterTheScan)
{
    // Taken before any buffer exists. The inner scope then destroys the scan and its buffers
    // before the second reading.
    const int64_t baseline = m_device->getUsedMemory();
    {
        std::vector<uint32_t> values(10000, 1);
        kvn::Buffer<uint32_t> src, dst, total;
        upload(src, values);
        upload(dst, values);
        PrefixScan scan(m_device.get());
        ASSERT_TRUE(scan.scan(src, dst, 10000, &total));
        m_device->waitForCompletion();
        // Shows that the counter does move, without which the final comparison would prove
        // nothing.
        EXPECT_GT(m_device->getUsedMemory(), baseline);
    }
    EXPECT_EQ(m_device->getUsedMemory(), baseline);
}

TEST(PrefixScan, NoOpenClDeviceIsNotImplementedAndAnUnbuiltKernelLaunchesNothing)
{
    kvn::Buffer<uint32_t> a, b;
    PrefixScan none(nullptr);
    try
    {
        // The count is 0, which succeeds on a real device, so the device check must come before
        // the shortcut for empty input.
        none.scan(a, b, 0, &a);
        ADD_FAILURE() << "no error";
    }
    catch (const Tarnel::Exception& e)
    {
        EXPECT_EQ(e.getCode(), 5);
        EXPECT_NE(std::string(Tarnel::s_error.m_message).find("not implemented"), std::string::npos);
    }
    kvn::DeviceHost host;
    PrefixScan onHost(&host);
    EXPECT_THROW(onHost.scan(a, b, 0, &a), Tarnel::Exception);

    // Declared before the buffers because they are freed through it.
    nexttest::UnbuildableClDevice device;
    {
        kvn::Buffer<uint32_t> src, dst, total;
        src.allocate(&device, 100);
        dst.allocate(&device, 100);
        PrefixScan scan(&device);
        // Drops whatever the setup counted, so only work started by scan is left.
        device.m_work = 0;
        EXPECT_FALSE(scan.scan(src, dst, 100, &total));
        EXPECT_EQ(device.m_work, 0);
    }
}
} // namespace
