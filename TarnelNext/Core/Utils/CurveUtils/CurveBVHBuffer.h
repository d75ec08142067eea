#pragma once

// TarnelNext::CurveBVHBuffer: how the curve ray casters read a curve tree,
// binary or four-wide, without knowing which: its node bytes, their size and
// the reference of the root.
#include <cstdint>

namespace TarnelNext
{
class CurveBVHBuffer
{
public:
    virtual ~CurveBVHBuffer() = default;
    // The node bytes (null when there is no tree).
    virtual const void* data() const = 0;
    // Their size in bytes; 0 when there is no tree.
    virtual uint32_t bytes() const = 0;
    // The reference of the root.
    virtual uint32_t startNode() const = 0;
};
} // namespace TarnelNext
