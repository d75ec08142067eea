#pragma once

// Shape kinds of both engines.
#include <cstdint>

namespace Tarnel
{
enum ShapeType : uint32_t
{
    SHAPE_POLYGON_MESH = 0,
    SHAPE_INSTANCE = 2,
    SHAPE_CURVE = 3,
};
} // namespace Tarnel
