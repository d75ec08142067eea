#pragma once

// The fixed-BRDF material model: a Material holds one closure kind and its
// parameter slots; a MaterialDesc combines two materials or descriptions into
// one two-child tree node with a weight, two indices of refraction and a mode.
#include "ClKernels/ClosureParams.h"
#include "Material/BrdfType.h"
#include "Serialization/MaterialNode.h"
#include "Math/VectorTypes.h"

#include <cstdint>

namespace Tarnel
{
class TextureBase;

// One parameter of a simple material: a constant, a texture or a texture path.
struct ParamSlot
{
    enum Kind : int32_t
    {
        KIND_TEXTURE = 0,
        KIND_PATH = 1,
        KIND_CONSTANT = 2,
        KIND_NONE = 3,
    };
    static constexpr int kPathSize = 512;
    struct SubEntry
    {
        int32_t m_kind = KIND_NONE;
        float4 m_value = {0.f, 0.f, 0.f, 0.f};
    };

    int32_t m_kind = KIND_CONSTANT;
    // The constant, or the factor applied to the texture.
    float4 m_value = {0.f, 0.f, 0.f, 0.f};
    // The texture (kind 0) or its NUL-terminated path (kind 1).
    union
    {
        const TextureBase* m_texture;
        char m_path[kPathSize];
    };
    SubEntry m_sub[4];

    ParamSlot() : m_path{} {}
    ParamSlot(const ParamSlot& o) = default;
    ParamSlot& operator=(const ParamSlot& o) = default;

    // The texture pointer when the slot holds one, else null.
    const TextureBase* texture() const { return m_kind == KIND_TEXTURE ? m_texture : nullptr; }
    // True for a texture pointer or a non-empty path.
    bool hasTexture() const
    {
        return (m_kind == KIND_TEXTURE && m_texture) || (m_kind == KIND_PATH && pathLength() > 0);
    }
    // A texture, a path, or a constant with a non-zero x, y or z.
    bool inUse() const
    {
        return hasTexture() || (m_kind == KIND_CONSTANT && (m_value.x != 0.f || m_value.y != 0.f || m_value.z != 0.f));
    }
    // Length of the stored path, bounded by the field (kind 1 only).
    int pathLength() const
    {
        if (m_kind != KIND_PATH) return 0;
        int n = 0;
        while (n < kPathSize && m_path[n]) ++n;
        return n < kPathSize ? n : 0;
    }
    // Sets a texture (kind 0) or, for null, turns the slot into a constant.
    void setTexture(const TextureBase* texture)
    {
        m_path[0] = '\0';
        m_texture = texture;
        m_kind = texture ? KIND_TEXTURE : KIND_CONSTANT;
    }
    // A constant value; the kind becomes constant unless a texture is held.
    void setValue(const float4& v)
    {
        m_value = v;
        if (!hasTexture()) m_kind = KIND_CONSTANT;
    }
    void resetSubEntries()
    {
        for (SubEntry& s : m_sub) s = SubEntry{};
    }
};

// Participating medium of a refracting or transparent material; the same
// layout travels in the device record.
struct MaterialVolume
{
    enum Type : uint32_t
    {
        VOLUME_HOMOGENEOUS = 0,
        VOLUME_HETEROGENEOUS = 1,
        VOLUME_NONE = 0xffff,
    };
    float4 m_sigmaS = {0.f, 0.f, 0.f, 0.f};
    float4 m_sigmaA = {0.f, 0.f, 0.f, 0.f};
    float4 m_emission = {0.f, 0.f, 0.f, 0.f};
    float4 m_g = {0.f, 0.f, 0.f, 0.f};
    uint8_t m_reserved[8] = {};
    uint32_t m_type = VOLUME_NONE;
    int32_t m_flags = VFLAGS_SINGLE_SCATTER;
    uint8_t m_tail[8] = {};
};

class Material : public MaterialNode
{
public:
    // The defaults of a new material: every slot a zero constant, d and ni 1,
    // params (1, 0, 0, 0), no volume.
    Material(const char* name, uint32_t type);
    // A copy with a fresh id and reference count, fresh sub-entries, the
    // given name and type.
    Material(const Material& source, const char* name, uint32_t type);
    ~Material() override = default;

    uint32_t brdfType() const;
    void setBrdfType(uint32_t type) { m_ambientType.w = static_cast<float>(type); }

    ParamSlot m_kd;
    ParamSlot m_ka;
    ParamSlot m_ks;
    ParamSlot m_bump;
    ParamSlot m_ke;
    ParamSlot m_dSlot;
    // x, y, z: ambient colour from material files; w: the closure kind.
    float4 m_ambientType = {0.f, 0.f, 0.f, 0.f};
    float m_d = 1.f;
    ParamSlot m_ns;
    float m_ni = 1.f;
    float m_unnamed = 1.f;
    float4 m_params = {1.f, 0.f, 0.f, 0.f};
    MaterialVolume m_volume;

private:
    void resetSlots();
};

class MaterialDesc : public MaterialNode
{
public:
    enum Mode : int32_t
    {
        MODE_BLEND = 0,
        MODE_ADD = 1,
    };
    explicit MaterialDesc(const char* name);
    ~MaterialDesc() override = default;

    // Links a child; its leaf flag is set when the child is a material or absent.
    void setBase(MaterialNode* node);
    void setTop(MaterialNode* node);

    bool m_baseIsLeaf = true;
    bool m_topIsLeaf = true;
    MaterialNode* m_base = nullptr;
    MaterialNode* m_top = nullptr;
    float m_baseIor = 0.f;
    float m_topIor = 0.f;
    // Probability of the base child: the x of the value, or the texture.
    ParamSlot m_weight;
    Mode m_mode = MODE_BLEND;
};

// Node-kind casts (null for other nodes and for null).
Material* asSimpleMaterial(Node* node);
const Material* asSimpleMaterial(const Node* node);
MaterialDesc* asSimpleMaterialDesc(Node* node);
const MaterialDesc* asSimpleMaterialDesc(const Node* node);
} // namespace Tarnel
