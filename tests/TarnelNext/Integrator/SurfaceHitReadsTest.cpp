// Which surface programs read no more of a hit than a lighting fill gives.
#include "Integrator/IntegratorCpu/SurfaceHitReads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using namespace TarnelNext;

// The memset gives every byte a defined value, union and padding included, so bytesOf never copies
// indeterminate bytes; the fields set afterwards must stay below it. For the jump cases uid is the
// number of nodes skipped.
MaterialBits node(u32 type, u32 uid = 0)
{
    MaterialBits b;
    std::memset(&b, 0, sizeof(b));
    b.m_type = type;
    b.m_secondStackIdx = TN_INVALID_IDX;
    b.u.m_uidData.m_uid = uid;
    return b;
}

// Flattens the nodes back to back, so node i starts at byte i * sizeof(MaterialBits), the unit of
// the offsets passed below.
std::vector<u8> bytesOf(const std::vector<MaterialBits>& program)
{
    std::vector<u8> b(program.size() * sizeof(MaterialBits));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!b.empty()) std::memcpy(b.data(), program.data(), b.size());
    return b;
}

TEST(SurfaceHitReads, ProgramsOfLightingNodesOnly)
{
    struct Case
    {
        const char* name;
        std::vector<MaterialBits> program;
        // False is also the expected answer for a program without an end node, although each of
        // its nodes passes in other cases.
        bool lightingOnly;
    };
    // In the jump cases the move sits at index 0: uid 1 skips index 1 and lands on the end node at
    // 2, while uid 2 lands on index 3, beyond the first end node at 1.
    const Case cases[] = {
        {"plain diffuse", {node(NODE_CONSTANT_TEXTURE), node(NODE_CLOSURE_DIFFUSE), node(NODE_NULL)}, true},
        {"two-sided emission",
         {node(NODE_SELECT_SIDE_CLOSURE, 2), node(NODE_CONSTANT_TEXTURE), node(NODE_CLOSURE_EMISSIVE),
          node(NODE_CONSTANT_TEXTURE), node(NODE_CLOSURE_EMISSIVE, 1), node(NODE_NULL)},
         true},
        {"blend of transparency and diffuse",
         {node(NODE_BLEND_CLOSURE), node(NODE_CLOSURE_TRANSPARENT), node(NODE_CLOSURE_DIFFUSE_OREN_NAYAR),
          node(NODE_NULL)},
         true},
        {"a jump onto the end node", {node(NODE_OP_MOVE, 1), node(NODE_CLOSURE_PASSTHROUGH), node(NODE_NULL)}, true},
        {"a jump past the end node",
         {node(NODE_OP_MOVE, 2), node(NODE_NULL), node(NODE_IMAGE_TEXTURE), node(NODE_NULL)},
         false},
        {"an image texture", {node(NODE_IMAGE_TEXTURE), node(NODE_CLOSURE_DIFFUSE), node(NODE_NULL)}, false},
        {"an input lookup", {node(NODE_INPUT_LOOKUP), node(NODE_CLOSURE_DIFFUSE), node(NODE_NULL)}, false},
        {"a tangent-reading closure", {node(NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION), node(NODE_NULL)}, false},
        {"no end node", {node(NODE_CONSTANT_TEXTURE), node(NODE_CLOSURE_DIFFUSE)}, false},
    };
    for (const Case& c : cases)
    {
        const std::vector<u8> b = bytesOf(c.program);
        EXPECT_EQ(surfaceReadsLightingFieldsOnly(b.data(), b.size(), 0), c.lightingOnly) << c.name;
    }
    // A program found at its offset; none at or past the end, nor without
    // programs.
    const std::vector<u8> two = bytesOf({node(NODE_IMAGE_TEXTURE), node(NODE_NULL), node(NODE_CLOSURE_DIFFUSE),
                                         node(NODE_NULL)});
    EXPECT_FALSE(surfaceReadsLightingFieldsOnly(two.data(), two.size(), 0));
    // The offset skips the image texture and its end node, so only the diffuse program counts;
    // offset 0 fails on the same bytes.
    EXPECT_TRUE(surfaceReadsLightingFieldsOnly(two.data(), two.size(), 2 * sizeof(MaterialBits)));
    EXPECT_FALSE(surfaceReadsLightingFieldsOnly(two.data(), two.size(), two.size()));
    // This offset is 2^64 - 5, so adding a node's size wraps to a small number that a bounds check
    // on the sum would accept.
    EXPECT_FALSE(surfaceReadsLightingFieldsOnly(two.data(), two.size(), ~uint64_t(0) - 4));
    EXPECT_FALSE(surfaceReadsLightingFieldsOnly(nullptr, 0, 0));
}
} // namespace
