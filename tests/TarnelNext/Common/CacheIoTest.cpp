#include "Common/BuildInfo.h"
#include "Common/CacheIo.h"
#include "Common/LogWriter.h"

#include "NextTestSupport.h"

#include <lz4.h>
#include <xxhash.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using TarnelNext::CacheIo;
using Bytes = Tarnel::Array<unsigned char>;

namespace
{
std::string toString(const Bytes& b)
{
    return std::string(reinterpret_cast<const char*>(b.getPtr()), b.getSize());
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class NextCacheIoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TarnelNext::LogWriter& log = TarnelNext::LogWriter::getInstance();
        log.reset();
        ASSERT_TRUE(log.setLogPath(m_logDir.path().c_str()));
        log.addFilter(Tarnel::LOG_ALL);
        m_cache.setCustomCacheLocation(m_dir.path().c_str());
    }
    void TearDown() override { TarnelNext::LogWriter::getInstance().reset(); }
    std::string logText() const { return nexttest::readFile(m_logDir.file("tarnelnext.log")); }

    nexttest::TempDir m_dir, m_logDir;
    CacheIo m_cache;
};
} // namespace

TEST(NextCacheIoNames, FileNamesAndHashes)
{
    const struct
    {
        const char* preset;
        uint32_t hash;
        const char* prefix;
        const char* suffix;
        const char* expected;
    } cases[] = {
        {"", 0x1a2b, "geo_", nullptr, "geo_1a2b.zq.bin"},  {"old", 0, "geo_", nullptr, "geo_0.zq.bin"},
        {"x_", 0xdeadBEEF, nullptr, nullptr, "x_deadbeef.zq.bin"}, {"", 7, "tex_", "_mip", "tex_7_mip.zq.bin"},
    };
    for (const auto& c : cases)
    {
        std::string name = c.preset;
        CacheIo::getFileName(name, c.hash, c.prefix, c.suffix);
        EXPECT_EQ(name, c.expected);
    }
    const char data[] = "vertex data", extra[] = "settings";
    std::string name, expected;
    CacheIo::getFileName(name, data, sizeof data, extra, sizeof extra, "geo_", nullptr);
    CacheIo::getFileName(expected, XXH32(data, sizeof data, 0) ^ XXH32(extra, sizeof extra, 0), "geo_", nullptr);
    EXPECT_EQ(name, expected);
    name.clear();
    expected.clear();
    CacheIo::getFileName(name, data, sizeof data, extra, 0, "geo_", nullptr); // an empty extra block counts as none
    CacheIo::getFileName(expected, XXH32(data, sizeof data, 0), "geo_", nullptr);
    EXPECT_EQ(name, expected);

    nexttest::TempDir dir;
    const std::string file = dir.file("image.bin");
    const std::string bytes(3 << 20, 'q'); // longer than one read
    nexttest::writeFile(file, bytes);
    EXPECT_EQ(CacheIo::computeHash(file.c_str(), nullptr, 0), XXH32(bytes.data(), bytes.size(), 0));
    EXPECT_EQ(CacheIo::computeHash(file.c_str(), extra, 0), XXH32(bytes.data(), bytes.size(), 0));
    EXPECT_EQ(CacheIo::computeHash(file.c_str(), extra, sizeof extra),
              XXH32(bytes.data(), bytes.size(), 0) ^ XXH32(extra, sizeof extra, 0));
    EXPECT_EQ(CacheIo::computeHash(dir.file("missing").c_str(), nullptr, 0), 0u);
    EXPECT_EQ(CacheIo::computeHash(dir.path().c_str(), nullptr, 0), 0u); // a folder
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_EQ(CacheIo::computeHash(dir.file("fifo").c_str(), nullptr, 0), 0u); // and no hang
}

TEST(NextCacheIoLocations, DefaultFolderIsPrivateAndVersionedCustomIsDirect)
{
    nexttest::TempDir dir;
    CacheIo cache;
    cache.setDefaultCacheLocation(dir.path().c_str()); // no final slash
    const std::string versioned = dir.path() + "/" + TarnelNext::kRevisionText + "/";
    EXPECT_EQ(cache.getDirectory(), versioned);
    struct stat st;
    ASSERT_EQ(stat(versioned.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const char payload[] = "bvh";
    ASSERT_TRUE(cache.store("geo_1.zq.bin", payload, sizeof payload, nullptr, 0));
    EXPECT_TRUE(nexttest::fileExists(versioned + "geo_1.zq.bin"));

    const std::string custom = dir.file("custom");
    ASSERT_EQ(mkdir(custom.c_str(), 0700), 0);
    cache.setCustomCacheLocation(custom.c_str());
    EXPECT_EQ(cache.getDirectory(), custom + "/");
    ASSERT_TRUE(cache.store("geo_2.zq.bin", payload, sizeof payload, nullptr, 0));
    EXPECT_TRUE(nexttest::fileExists(custom + "/geo_2.zq.bin"));
    cache.setCustomCacheLocation((custom + "\\").c_str());
    EXPECT_EQ(cache.getDirectory(), custom + "\\");
    cache.setCustomCacheLocation("");
    EXPECT_EQ(cache.getDirectory(), versioned);
}

TEST_F(NextCacheIoTest, StoredPayloadsLoadBackAndAreWrittenOnce)
{
    std::vector<unsigned char> data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 / 13);
    const char extra[] = "extra block";
    ASSERT_TRUE(m_cache.store("geo_1a2b.zq.bin", data.data(), data.size(), extra, sizeof extra));
    // A second store of the name writes nothing, whatever it holds.
    ASSERT_TRUE(m_cache.store("geo_1a2b.zq.bin", "other", 5, nullptr, 0));
    EXPECT_EQ(count(logText(), "geo_1a2b.zq.bin written"), 1u);

    Bytes out;
    ASSERT_TRUE(m_cache.load("geo_1a2b.zq.bin", out));
    const std::string expected = std::string(data.begin(), data.end()) + std::string(extra, sizeof extra);
    EXPECT_EQ(toString(out), expected);
    CacheIo::DataMash mash;
    ASSERT_TRUE(m_cache.load("geo_1a2b.zq.bin", mash));
    EXPECT_EQ(toString(mash.m_bytes), expected);
    EXPECT_NE(logText().find("   Io:\tgeo_1a2b.zq.bin loaded\n"), std::string::npos);

    // The file: the payload's length, then one LZ4 block of it.
    const std::string file = nexttest::readFile(m_dir.file("geo_1a2b.zq.bin"));
    uint32_t length = 0;
    std::memcpy(&length, file.data(), 4);
    std::string payload(length, '\0');
    EXPECT_EQ(LZ4_decompress_safe(file.data() + 4, payload.data(), int(file.size() - 4), int(length)), int(length));
    EXPECT_EQ(payload.substr(0, expected.size()), expected);

    // Empty payloads are not stored; misses say nothing.
    EXPECT_FALSE(m_cache.store("empty.zq.bin", nullptr, 0, nullptr, 0));
    EXPECT_FALSE(m_cache.load("empty.zq.bin", out));
    EXPECT_FALSE(m_cache.load("missing.zq.bin", out));
    EXPECT_EQ(logText().find("Error"), std::string::npos);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 1);
}

TEST_F(NextCacheIoTest, TruncatedDamagedAndForeignFilesMiss)
{
    const std::string data(5000, 'd');
    ASSERT_TRUE(m_cache.store("geo_a.zq.bin", data.data(), data.size(), nullptr, 0));
    const std::string good = nexttest::readFile(m_dir.file("geo_a.zq.bin"));
    ASSERT_GT(good.size(), 8u);
    std::string longer = good, shorter = good, flipped = good, huge = good;
    const uint32_t plusOne = [&] {
        uint32_t l;
        std::memcpy(&l, good.data(), 4);
        return l + 1;
    }();
    std::memcpy(longer.data(), &plusOne, 4);
    const uint32_t minusOne = plusOne - 2;
    std::memcpy(shorter.data(), &minusOne, 4);
    const uint32_t all = 0xFFFFFFFFu;
    std::memcpy(huge.data(), &all, 4);
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x5A);
    const std::vector<std::string> cases = {
        "", good.substr(0, 2), good.substr(0, 4), good.substr(0, good.size() - 1), longer, shorter, huge, flipped,
    };
    Bytes out;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        nexttest::writeFile(m_dir.file("bad.zq.bin"), cases[i]);
        EXPECT_FALSE(m_cache.load("bad.zq.bin", out)) << i;
    }
    EXPECT_GE(count(logText(), "Error:\tError loading bad.zq.bin, "), cases.size() - 1);
    // A sound file under another name belongs to another input.
    nexttest::writeFile(m_dir.file("geo_b.zq.bin"), good);
    EXPECT_FALSE(m_cache.load("geo_b.zq.bin", out));
    // Neither a folder nor a FIFO is read (and the FIFO does not block).
    ASSERT_EQ(mkdir(m_dir.file("dir.zq.bin").c_str(), 0700), 0);
    EXPECT_FALSE(m_cache.load("dir.zq.bin", out));
    ASSERT_EQ(mkfifo(m_dir.file("fifo.zq.bin").c_str(), 0600), 0);
    EXPECT_FALSE(m_cache.load("fifo.zq.bin", out));
    EXPECT_TRUE(m_cache.load("geo_a.zq.bin", out));
}

TEST_F(NextCacheIoTest, ConcurrentStoresWriteOnceAndLoadsSeeWholeFiles)
{
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::atomic<int> go{0}, whole{0}, partial{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            if (t % 2 == 0)
            {
                EXPECT_TRUE(m_cache.store("geo_ff.zq.bin", data.data(), data.size(), nullptr, 0));
            }
            for (int i = 0; i < 20; ++i)
            {
                Bytes out;
                if (m_cache.load("geo_ff.zq.bin", out)) (toString(out) == data ? whole : partial)++;
            }
        });
    go = 1;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(partial.load(), 0);
    EXPECT_GT(whole.load(), 0);
    EXPECT_EQ(count(logText(), "geo_ff.zq.bin written"), 1u);
    EXPECT_EQ(logText().find("Error"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 1);
}
