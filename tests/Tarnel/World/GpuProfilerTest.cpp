// Kernel launch records of the GPU world's profilers, the CSV file of the
// timing profiler, the per-kernel summary and the memory usage table.
#include "TarnelTestSupport.h"

#include <World/gpu/GpuMemoryUsage.h>
#include <World/gpu/GpuProfiler.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using Tarnel::ProfileData;

std::vector<std::string> gpLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Frame 1 launches A then B, frame 2 A then C; the counter is cleared at the
// start of every frame.
void gpTwoFrames(Tarnel::ProfilerBase& profiler)
{
    profiler.reset();
    profiler.add("A", 1.0f, 64, 1, 64, 1, "a.cl", "-w");
    profiler.add("B", 2.0f, 64, 1, 64, 1, nullptr, nullptr);
    profiler.kernelCountClear();
    profiler.add("A", 3.0f, 64, 1, 64, 1, "a.cl", "-w");
    profiler.add("C", 4.0f, 64, 1, 64, 1, nullptr, nullptr);
}
} // namespace

TEST(GpuProfiler, HashBin)
{
    EXPECT_EQ(static_cast<uint32_t>(Tarnel::hashBin("abc", 3)), 0xED131F5Bu);
    EXPECT_EQ(Tarnel::hashBin("abc", 0), 0);
    // Bytes of 0x80 and above are added sign-extended.
    const char high[] = "\xff";
    EXPECT_NE(Tarnel::hashBin(high, 1), Tarnel::hashBin("\x7f", 1));
}

TEST(GpuProfiler, RecordsPerLaunchPosition)
{
    Tarnel::ProfilerBase profiler;
    gpTwoFrames(profiler);
    const auto& r = profiler.getRecords();
    ASSERT_EQ(r.getSize(), 3u);
    EXPECT_STREQ(r[0].m_name, "A");
    EXPECT_EQ(r[0].m_count, 1);
    EXPECT_FLOAT_EQ(r[0].m_total, 4.0f);
    EXPECT_STREQ(r[1].m_name, "B");
    EXPECT_STREQ(r[2].m_name, "C");
    EXPECT_EQ(r[1].m_id, Tarnel::hashBin("B", 1) + 1);
    EXPECT_EQ(r[2].m_id, Tarnel::hashBin("C", 1) + 1);
    EXPECT_NE(r[1].m_id, r[2].m_id);
    EXPECT_EQ(profiler.getKernelCount(), 2);
}

TEST(GpuProfiler, CsvFile)
{
    tarneltest::TempDir dir;
    const std::string path = (dir.path() / Tarnel::Profiler::kDefaultFileName).string();
    {
        Tarnel::Profiler profiler(path);
        profiler.reset();
        profiler.add("A", 1.5f, 64, 2, 64, 1, "a.cl", "-w");
        const std::vector<std::string> first = gpLines(tarneltest::readFile(path));
        ASSERT_EQ(first.size(), 4u);
        EXPECT_EQ(first[0], "m_pdata[i], name, hash, id, global XxY, local XxY, Time (us), "
                            "TimeFromIterStart (us), DeltaTime (us), kernelTime, totalKernelTime, meanKernelTime, "
                            "meanKernelTime/(WxH), Filename, Compiler Options");
        EXPECT_EQ(first[1], "");
        EXPECT_EQ(first[2].rfind("-- Iter #0  --, ******", 0), 0u);
        // Record 0, new: name right-aligned in 35, the launch size, the new
        // record's mean formats, then file and options.
        EXPECT_EQ(first[3].rfind(" m_pdata[  0],                                   A, ", 0), 0u) << first[3];
        EXPECT_NE(first[3].find(",     64x2   , 64x1 , "), std::string::npos) << first[3];
        EXPECT_NE(first[3].find(",    1.50,    1.50,   1.50, 0.011719, a.cl, -w"), std::string::npos) << first[3];

        profiler.add("B", 2.0f, 8, 8, 8, 8, nullptr, nullptr);
        profiler.kernelCountClear();
        profiler.add("A", 2.5f, 64, 2, 64, 1, nullptr, nullptr);
        EXPECT_EQ(profiler.getIteration(), 1);
    }
    const std::vector<std::string> lines = gpLines(tarneltest::readFile(path));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[5].rfind("--Iter #1   --,-- Period = ", 0), 0u) << lines[5];
    // A repeated record uses the long mean formats: mean 2.0 of two launches.
    EXPECT_NE(lines[6].find(",    2.50,    4.00, 2.00000000, 0.01562500"), std::string::npos) << lines[6];

    // A second profiler on the same file writes no second header.
    Tarnel::Profiler again(path);
    again.reset();
    const std::string text = tarneltest::readFile(path);
    EXPECT_EQ(text.find("m_pdata[i], name"), text.rfind("m_pdata[i], name"));
}

TEST(GpuProfiler, UnwritableCsvStillRecords)
{
    tarneltest::TempDir dir;
    Tarnel::Profiler profiler((dir.path() / "missing" / "kernels_stat.csv").string());
    testing::internal::CaptureStdout();
    gpTwoFrames(profiler);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Failed to open file <"), std::string::npos);
    EXPECT_NE(out.find("> for update."), std::string::npos);
    EXPECT_EQ(profiler.getRecords().getSize(), 3u);
}

TEST(GpuMemoryUsage, SetAndIncreaseByHash)
{
    Tarnel::GpuMemoryUsageTable table;
    table.increase("bvh", 10);
    table.increase("bvh", 5);
    EXPECT_EQ(table.find("bvh")->m_bytes, 15u);
    table.set("bvh", 3);
    EXPECT_EQ(table.find("bvh")->m_bytes, 3u);
    table.set("m_renderBuffer", 64);
    ASSERT_EQ(table.getEntries().getSize(), 2u);
    EXPECT_STREQ(table.getEntries()[1].m_name, "m_renderBuffer");
    EXPECT_EQ(table.find("nothing"), nullptr);
}
