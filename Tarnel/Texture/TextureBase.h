#pragma once

// The engine's abstract two-dimensional texture (node kind texture). The
// storage classes implement the lookups.
#include "Math/VectorTypes.h"
#include "Notify/Observable.h"
#include "Tarnel/NodeType.h"

namespace Tarnel
{
class TextureBase : public Observable
{
public:
    TextureBase() { m_type = NODE_TEXTURE; }
    ~TextureBase() override = default;

    // Mean texel value.
    virtual float4 getAverage() const = 0;
    // Filtered value at normalised coordinates (u, v) of a mip level.
    virtual float4 fetch(float u, float v, int level) const = 0;
};
} // namespace Tarnel
