#pragma once

// TarnelNext::TransformNode: a node placed in the world (shapes, lights,
// the camera). It holds translation, rotation and scale at shutter open
// (step 0) and shutter close (step 1), visibility flags and its per-kind
// index. A step-1 value whose x has the bit pattern 0xFFFFFFFF is not set:
// renderers then use step 0 alone for it. The six vectors, the flags and the
// uid are copied unchanged into the device node header.
#include "Common/Node.h"
#include "Common/VectorTypes.h"

#include <Math/Aabb.h>

#include <cstdint>
#include <set>

namespace TarnelNext
{
class Camera;

class TransformNode : public Node
{
public:
    // Every visibility and shading flag set.
    static constexpr uint32_t XF_VISIBLE_ALL = 0xFFFF;
    // The x bits of a step-1 value that is not set.
    static constexpr uint32_t kUnsetBits = 0xFFFFFFFFu;

    // type: 0 shapes, 1 lights, 2 the camera; id: the per-kind index from
    // the node factory (its low 16 bits are the uid).
    TransformNode(Tarnel::NodeType type, unsigned id, const char* name = nullptr);

    // step 0 sets the shutter-open value, any other step the shutter-close one.
    virtual void setTranslation(const float4& v, int step);
    virtual void setQuaternion(const float4& q, int step);
    virtual void setScale(const float4& s, int step);
    // Local to world at shutter open: scale, rotate (q p q*), translate.
    virtual float4 transform(const float4& p) const;
    // World to local at shutter open, the inverse of transform.
    virtual float4 invTransform(const float4& p) const;
    // Base: an empty box.
    virtual Tarnel::Aabb getWorldAabb() const { return Tarnel::Aabb(); }
    // Base: adds nothing to the two sets of materials.
    virtual void getUsedMaterials(std::set<const void*>&, std::set<const void*>&) const {}
    // Base: false; lights that follow the camera override it.
    virtual bool setCameraPos(const Camera*) { return false; }

    // The stored value of the step (an unset step-1 value with its marker).
    const float4& getTranslation(int step) const { return m_translation[step ? 1 : 0]; }
    const float4& getQuaternion(int step) const { return m_quaternion[step ? 1 : 0]; }
    const float4& getScale(int step) const { return m_scale[step ? 1 : 0]; }
    // True when any step-1 value is set.
    bool hasMotion() const;
    static bool isSet(const float4& v);

    unsigned getXformId() const { return m_xformId; }
    uint16_t getUid() const { return m_uid; }
    void setUid(uint16_t uid) { m_uid = uid; }
    // The kind within the node type: the light type of a light, the shape
    // kind of a shape; 0 for the camera.
    uint32_t getKind() const { return m_kind; }
    void setKind(uint32_t kind) { m_kind = kind; }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }

private:
    unsigned m_xformId;
    float4 m_translation[2];
    float4 m_quaternion[2];
    float4 m_scale[2];
    uint32_t m_flags = XF_VISIBLE_ALL;
    uint32_t m_kind = 0;
    uint16_t m_uid;
};
} // namespace TarnelNext
