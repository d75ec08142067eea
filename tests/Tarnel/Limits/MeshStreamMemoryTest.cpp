// A mesh read from a scene stream whose arrays the memory cannot hold fails
// the read instead of loading an incomplete mesh as if it were whole. The
// sanitised build caps single allocations at 32 MiB (the options below), so
// the stream only has to hold a little more than that; where no cap is in
// force (a plain build) the case is skipped.
#include "Shape/PolygonMesh.h"

#include "../../TarnelCommon/Sampling/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

namespace
{
// Serves fixed leading bytes, then an array count and capacity of n, then
// zero bytes without end: the elements of an array too large to be held.
class LargeArrayStream : public Tarnel::StreamBase
{
public:
    LargeArrayStream(std::vector<unsigned char> prefix, uint64_t n) : m_bytes(std::move(prefix))
    {
        const uint64_t counts[2] = {n, n};
        const auto* p = reinterpret_cast<const unsigned char*>(counts);
        m_bytes.insert(m_bytes.end(), p, p + sizeof(counts));
    }
    void reset() override { m_pos = 0; }
    void write(const void*, unsigned long long) override {}
    void read(void* data, unsigned long long bytes) override
    {
        auto* out = static_cast<unsigned char*>(data);
        std::memset(out, 0, bytes);
        if (m_pos < m_bytes.size())
        {
            const unsigned long long held = std::min<unsigned long long>(bytes, m_bytes.size() - m_pos);
            std::memcpy(out, m_bytes.data() + m_pos, held);
        }
        m_pos += bytes;
    }
    void skip(unsigned long long bytes) override { m_pos += bytes; }
    unsigned long long getSize() const override { return m_pos; }
    StreamBase* clone() const override { return new LargeArrayStream({}, 0); }

private:
    std::vector<unsigned char> m_bytes;
    unsigned long long m_pos = 0;
};

bool allocationsCapped()
{
    void* probe = std::malloc(size_t(64) << 20);
    std::free(probe);
    return probe == nullptr;
}

TEST(MeshStreamMemory, AnArrayThatCannotBeHeldFailsTheRead)
{
    if (!allocationsCapped()) GTEST_SKIP() << "no allocation cap in force in this build";
    struct Case
    {
        const char* name;
        int arraysBefore; // empty arrays (faces, positions) ahead of the large one
        uint64_t elements;
    } cases[] = {
        {"faces", 0, uint64_t(1) << 20},     // 80-byte records, 80 MiB
        {"positions", 1, uint64_t(1) << 22}, // float4, 64 MiB
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Tarnel::PolygonMesh source;
        TarnelTest::MemoryStream prefix;
        source.Tarnel::ShapeBase::serialize(prefix);
        const uint64_t empty[2] = {0, 0};
        for (int i = 0; i < c.arraysBefore; ++i) prefix.write(empty, sizeof(empty));
        LargeArrayStream stream(prefix.bytes(), c.elements);
        Tarnel::PolygonMesh mesh;
        EXPECT_THROW(mesh.deserialize(stream, 13), std::bad_alloc);
    }
}
} // namespace
