#pragma once

// TarnelNext::FatBVHBuffer: the curve casters' view of a binary FatBVH as a
// curve tree: its node bytes, their size and root reference 0. The view
// holds one reference on the tree for as long as it lives.
#include "Core/Utils/CurveUtils/CurveBVHBuffer.h"
#include "RayCast/FatBVH.h"

namespace TarnelNext
{
class FatBVHBuffer : public CurveBVHBuffer
{
public:
    explicit FatBVHBuffer(FatBVH* bvh) : m_bvh(bvh)
    {
        if (m_bvh) m_bvh->addReference();
    }
    ~FatBVHBuffer() override
    {
        if (m_bvh) m_bvh->removeReference();
    }
    FatBVHBuffer(const FatBVHBuffer&) = delete;
    FatBVHBuffer& operator=(const FatBVHBuffer&) = delete;

    const void* data() const override { return m_bvh && m_bvh->getNodeBytes() ? m_bvh->getNodePtr() : nullptr; }
    uint32_t bytes() const override { return m_bvh ? uint32_t(m_bvh->getNodeBytes()) : 0u; }
    uint32_t startNode() const override { return 0; }

private:
    FatBVH* m_bvh;
};
} // namespace TarnelNext
