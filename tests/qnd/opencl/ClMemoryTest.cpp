// Device buffers and the back end's memory manager on PoCL: empty buffers
// without OpenCL calls, sub-buffers, failed creation, the device's
// alignment and limit (also of an injected 0x10DE device), own and planned
// buffers through commit and release, and retention by identity.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "brannox/MemoryManager.h"
#include "brannox/cl/Buffer.h"
#include "brannox/cl/Calls.h"
#include "ClTestSupport.h"
#include "FakeOperation.h"
#include "Thrown.h"

namespace {

namespace CL = QND::Brannox::CL;
using CL::Call;
using QND::AllocType;
using QndClTest::RuntimeError;
using QndTest::Thrown;
using GNode = QND::GraphNode<QND::Operation>;

constexpr size_t kMiB = size_t(1) << 20;

class QndClMemory : public QndClTest::DeviceTest
{
protected:
    // A chain of `n` fake operations.
    std::vector<const GNode*> Chain(size_t n)
    {
        std::vector<const GNode*> nodes;
        for (size_t i = 0; i < n; ++i) {
            std::vector<const GNode*> inputs;
            if (i > 0)
                inputs.push_back(nodes.back());
            nodes.push_back(m_graph.AddNode(inputs, std::make_unique<QndTest::FakeOperation>("n" + std::to_string(i))));
        }
        return nodes;
    }

    QND::Graph<QND::Operation> m_graph;
};

TEST_F(QndClMemory, BuffersEmptySubAndFailed)
{
    EXPECT_EQ(CL::Buffer(m_context, 0).NumBytes(), 0u);
    EXPECT_EQ(static_cast<cl_mem>(CL::Buffer(cl_mem(nullptr))), nullptr);
    EXPECT_EQ(CL::Buffer(CL::Buffer(), 0, 128).NumBytes(), 0u);
    EXPECT_EQ(CL::Calls::Total(), 0u);

    CL::Buffer parent(m_context, 4096);
    CL::Buffer sub(parent, 1000, 1024);
    EXPECT_EQ(sub.NumBytes(), 1000u);
    size_t origin = 0;
    clGetMemObjectInfo(sub, CL_MEM_OFFSET, sizeof origin, &origin, nullptr);
    EXPECT_EQ(origin, 1024u);
    EXPECT_EQ(CL::Buffer(static_cast<cl_mem>(sub)).NumBytes(), 1000u);

    EXPECT_EQ(RuntimeError([&] { CL::Buffer(parent, 100, 4090); }),
              "clCreateSubBuffer failed, status: CL_INVALID_VALUE (-30)");
    EXPECT_EQ(RuntimeError([&] { CL::Buffer(parent, 100, 1); }),
              "clCreateSubBuffer failed, status: CL_MISALIGNED_SUB_BUFFER_OFFSET (-13)");
    CL::Calls::InjectFailure(Call::clCreateBuffer, CL_MEM_OBJECT_ALLOCATION_FAILURE);
    EXPECT_EQ(RuntimeError([&] { CL::Buffer(m_context, 64); }),
              "clCreateBuffer failed, status: CL_MEM_OBJECT_ALLOCATION_FAILURE (-4)");
}

TEST_F(QndClMemory, OwnAndPlannedBuffersThroughCommitAndRelease)
{
    QND::Brannox::MemoryManager manager(m_context);
    ASSERT_EQ(manager.Alignment(), 128u);
    const auto nodes = Chain(3);

    manager.BeforeAlloc(*nodes[0], true);
    const auto constant = manager.Allocate(1000, AllocType::kOutput);
    manager.AfterAlloc(*nodes[0]);
    manager.BeforeAlloc(*nodes[1], false);
    const auto output = manager.Allocate(1000, AllocType::kOutput);
    const auto own = manager.Allocate(300, AllocType::kUnmanaged);
    manager.AfterAlloc(*nodes[1]);
    manager.BeforeAlloc(*nodes[2], false);
    const auto scratch = manager.Allocate(64, AllocType::kInternal);
    manager.Retain(output);
    manager.Retain(own);      // not planned: no effect, no error
    manager.Retain(constant); // the same
    manager.Retain(std::make_shared<CL::Buffer>(*output));
    manager.AfterAlloc(*nodes[2]);

    // Constant outputs and unmanaged buffers have their memory at once and
    // are not planned.
    EXPECT_EQ(constant->NumBytes(), 1000u);
    EXPECT_EQ(own->NumBytes(), 300u);
    EXPECT_EQ(output->NumBytes(), 0u);
    EXPECT_EQ(manager.Nodes()[0].allocs.size(), 0u);
    ASSERT_EQ(manager.Nodes()[1].allocs.size(), 1u);
    EXPECT_EQ(manager.Nodes()[1].allocs[0].aligned_size, 1024u);
    // One retained copy of the output, and the scratch.
    ASSERT_EQ(manager.Nodes()[2].allocs.size(), 2u);

    manager.CommitAllocs(m_graph);
    EXPECT_EQ(output->NumBytes(), 1000u);
    EXPECT_EQ(scratch->NumBytes(), 64u);
    size_t output_origin = 1, scratch_origin = 1;
    clGetMemObjectInfo(*output, CL_MEM_OFFSET, sizeof output_origin, &output_origin, nullptr);
    clGetMemObjectInfo(*scratch, CL_MEM_OFFSET, sizeof scratch_origin, &scratch_origin, nullptr);
    EXPECT_EQ(output_origin % 128, 0u);
    EXPECT_EQ(scratch_origin % 128, 0u);
    // The retained output is still live while the scratch is in use.
    EXPECT_NE(output_origin, scratch_origin);
    EXPECT_EQ(manager.GetMemoryInfo(), 1024u + 128u);

    // The sub-buffers address the pool: what goes into one comes back.
    const std::vector<unsigned char> bytes(1000, 0x5a);
    m_queue.WriteBuffer(*output, bytes);
    auto* mapped = static_cast<unsigned char*>(m_queue.MapBuffer(*output, CL_MAP_READ));
    m_queue.Finish();
    EXPECT_EQ(std::vector<unsigned char>(mapped, mapped + 1000), bytes);
    m_queue.UnmapBuffer(*output, mapped);
    m_queue.Finish();

    manager.ReleaseAllocs();
    for (const auto& planned : {output, scratch}) {
        EXPECT_EQ(planned->NumBytes(), 0u);
        EXPECT_EQ(static_cast<cl_mem>(*planned), nullptr);
    }
    EXPECT_EQ(constant->NumBytes(), 1000u);
    EXPECT_EQ(own->NumBytes(), 300u);

    // Outside a planning step only unmanaged requests are served.
    EXPECT_EQ(Thrown([&] { manager.Allocate(16, AllocType::kOutput); }).second, "Unexpected memory allocation");
    EXPECT_EQ(manager.Allocate(16, AllocType::kUnmanaged)->NumBytes(), 16u);
}

TEST_F(QndClMemory, ReportedAlignmentAndLimit)
{
    using QND::Brannox::Details::AlignmentOf;
    using QND::Brannox::Details::MaxAllocSizeOf;
    EXPECT_EQ(AlignmentOf(2048), 256u);
    EXPECT_EQ(AlignmentOf(1024), 128u);
    // Nonsense reports still give a usable power of two.
    EXPECT_EQ(AlignmentOf(0), 1u);
    EXPECT_EQ(AlignmentOf(7), 1u);
    EXPECT_EQ(AlignmentOf(24), 4u);
    EXPECT_EQ(MaxAllocSizeOf(0x10DE, uint64_t(4) << 30), 256 * kMiB);
    EXPECT_EQ(MaxAllocSizeOf(0x10DE, 100 * kMiB), 100 * kMiB);
    EXPECT_EQ(MaxAllocSizeOf(0x1002, uint64_t(4) << 30), uint64_t(4) << 30);

    CL::Calls::OverrideDeviceInfo(CL_DEVICE_MEM_BASE_ADDR_ALIGN, cl_uint(2048));
    QND::Brannox::MemoryManager manager(m_context);
    EXPECT_EQ(manager.Alignment(), 256u);
    const auto nodes = Chain(1);
    manager.BeforeAlloc(*nodes[0], false);
    const auto output = manager.Allocate(1000, AllocType::kOutput);
    manager.AfterAlloc(*nodes[0]);
    EXPECT_EQ(manager.Nodes()[0].allocs[0].aligned_size, 1024u);

    CL::Calls::InjectFailure(Call::clGetDeviceInfo, CL_INVALID_DEVICE);
    EXPECT_EQ(RuntimeError([&] { QND::Brannox::MemoryManager failing(m_context); }),
              "clGetDeviceInfo failed, status: CL_INVALID_DEVICE (-33)");
}

TEST_F(QndClMemory, VendorCapLimitsPools)
{
    CL::Calls::OverrideDeviceInfo(CL_DEVICE_VENDOR_ID, cl_uint(0x10DE));
    CL::Calls::OverrideDeviceInfo(CL_DEVICE_MAX_MEM_ALLOC_SIZE, cl_ulong(4) << 30);
    QND::Brannox::MemoryManager manager(m_context);
    // Two outputs of 150 MiB live together: one pool each.
    const auto nodes = Chain(3);
    std::vector<std::shared_ptr<CL::Buffer>> buffers;
    for (const GNode* node : nodes) {
        manager.BeforeAlloc(*node, false);
        buffers.push_back(manager.Allocate(150 * kMiB, AllocType::kOutput));
        manager.AfterAlloc(*node);
    }
    manager.CommitAllocs(m_graph);
    EXPECT_EQ(manager.GetMemoryInfo(), 300 * kMiB);
    std::vector<cl_mem> pools;
    for (const auto& buffer : buffers) {
        cl_mem pool = nullptr;
        size_t pool_size = 0;
        clGetMemObjectInfo(*buffer, CL_MEM_ASSOCIATED_MEMOBJECT, sizeof pool, &pool, nullptr);
        clGetMemObjectInfo(pool, CL_MEM_SIZE, sizeof pool_size, &pool_size, nullptr);
        EXPECT_LE(pool_size, 256 * kMiB);
        pools.push_back(pool);
    }
    EXPECT_NE(pools[0], pools[1]);
    // The third reuses the first one's memory.
    EXPECT_EQ(pools[0], pools[2]);
    manager.ReleaseAllocs();

    // One tensor above the cap cannot be placed.
    QND::Graph<QND::Operation> graph;
    const GNode* big = graph.AddNode({}, std::make_unique<QndTest::FakeOperation>("big"));
    manager.BeforeAlloc(*big, false);
    manager.Allocate(300 * kMiB, AllocType::kOutput);
    manager.AfterAlloc(*big);
    const auto failed = Thrown([&] { manager.CommitAllocs(graph); });
    EXPECT_EQ(failed.first, QND_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(failed.second, "big:Fake: Failed to allocate memory, size: 314572800, pool size: 0");
}

} // namespace
