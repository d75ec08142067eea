#pragma once

// The interface of the engine's acceleration structures over boxes: build,
// and query by segment or by volume.
#include "Base/Array.h"
#include "Math/Aabb.h"
#include "Serialization/SerializableNode.h"

namespace Tarnel
{
class RayCastCollectorBase;

class AccBase : public SerializableNode
{
public:
    using SerializableNode::SerializableNode;
    ~AccBase() override = default;

    // Builds over n primitives: ids[i] is reported for boxes[i].
    virtual void build(const unsigned* ids, const Aabb* boxes, int n) = 0;
    virtual void clear() = 0;

    // Ids of the primitives whose boxes overlap the query box.
    virtual void queryVolume(const Aabb& box, Array<unsigned>& out) const = 0;
    virtual int queryVolume(const Aabb& box, unsigned* out, int max) const = 0;

    // Ids of the primitives whose boxes the segment from -> to meets, walking
    // from node start.
    virtual void castRay(const float4& from, const float4& to, RayCastCollectorBase* collector,
                         unsigned start) const = 0;
    virtual void castRay(const float4& from, const float4& to, Array<unsigned>& out, unsigned start) const = 0;
    virtual int castRay(const float4& from, const float4& to, unsigned* out, int max, unsigned start) const = 0;
};
} // namespace Tarnel
