#pragma once

// The catalogue of shader node classes: one row per class (ShaderNodeKinds.cpp)
// gives its type, the traversed input count, the connectable indices, the
// input names the material system resolves and the MaterialX input names.
// The classes themselves add only what their kind stores beyond the slots.
#include "Material/MaterialSystem/ShaderNodeBase.h"

#include "Common/VectorTypes.h"

#include <Base/Allocator.h>

#include <cstdint>

namespace TarnelNext
{
class TextureBase;

struct MatxInputName
{
    const char* m_name; // null ends a table
    int m_index;
};

struct ShaderNodeKind
{
    uint32_t m_type;
    const char* m_typeName;
    const char* m_className;
    int m_nConnections;
    uint32_t m_connectable; // bit i: index i may hold a node connection
    bool m_texturePointer;  // slot 0 holds a texture or data-buffer pointer
    const char* m_names[ShaderNodeBase::kInputCount];
    const MatxInputName* m_matx; // null: the kind has no MaterialX table
    int m_matxOther;             // index of a name the table lacks
    ShaderNodeBase* (*m_create)();
};

// The rows, one per class, and the row of a type (null for types without a
// class).
const ShaderNodeKind* getShaderNodeKinds(size_t& count);
const ShaderNodeKind* findShaderNodeKind(uint32_t type);

// Classes that add nothing to the base: X(class, type).
#define TNN_PLAIN_SHADER_NODES(X)                                                                         \
    X(AddClosure, NODE_ADD_CLOSURE)                                                                         \
    X(SelectSideClosure, NODE_SELECT_SIDE_CLOSURE)                                                          \
    X(MatXClosureDiffuse, MATX_CLOSURE_DIFFUSE)                                                             \
    X(MatXClosureDiffuseBtdf, MATX_CLOSURE_DIFFUSE_BTDF)                                                    \
    X(MatXClosureDielectricBrdf, MATX_CLOSURE_DIELECTRIC_BRDF)                                              \
    X(MatXClosureDielectricBtdf, MATX_CLOSURE_DIELECTRIC_BTDF)                                              \
    X(MatXClosureConductorBrdf, MATX_CLOSURE_CONDUCTOR_BRDF)                                                \
    X(MatXClosureGeneralizedSchlick, MATX_CLOSURE_GENERALIZED_SCHLICK)                                      \
    X(MatXClosureSubsurfaceBrdf, MATX_CLOSURE_SUBSURFACE_BRDF)                                              \
    X(MatXClosureSheenBrdf, MATX_CLOSURE_SHEEN_BRDF)                                                        \
    X(ClosureDiffuse, NODE_CLOSURE_DIFFUSE)                                                                 \
    X(ClosureDiffuseRefraction, NODE_CLOSURE_DIFFUSE_REFRACTION)                                            \
    X(ClosureDiffuseOrenNayar, NODE_CLOSURE_DIFFUSE_OREN_NAYAR)                                             \
    X(ClosureMicrofacet, NODE_CLOSURE_MICROFACET)                                                           \
    X(ClosureMicrofacetBeckmann, NODE_CLOSURE_MICROFACET_BECKMANN)                                          \
    X(ClosureMicrofacetRefraction, NODE_CLOSURE_MICROFACET_REFRACTION)                                      \
    X(ClosureMicrofacetAnisotropicReflection, NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION)               \
    X(ClosureMicrofacetAnisotropicRefraction, NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION)               \
    X(ClosureReflection, NODE_CLOSURE_REFLECTION)                                                           \
    X(ClosureRefraction, NODE_CLOSURE_REFRACTION)                                                           \
    X(ClosureTransparent, NODE_CLOSURE_TRANSPARENT)                                                         \
    X(ClosurePassthrough, NODE_CLOSURE_PASSTHROUGH)                                                         \
    X(ClosureEmissive, NODE_CLOSURE_EMISSIVE)                                                               \
    X(ClosureWard, NODE_CLOSURE_WARD)                                                                       \
    X(ClosureVolume, NODE_CLOSURE_VOLUME)                                                                   \
    X(ClosurePhong, NODE_CLOSURE_PHONG)                                                                     \
    X(LerpValue, NODE_LERP_VALUE)                                                                           \
    X(Fresnel, NODE_FRESNEL)                                                                                \
    X(FresnelSchlickReflectance, NODE_FRESNEL_SCHLICK_REFLECTANCE)                                          \
    X(NormalMap, NODE_NORMAL_MAP)                                                                           \
    X(AoMap, NODE_AO_MAP)                                                                                   \
    X(DataBufferSampler, NODE_BUFFER_SAMPLER)                                                               \
    X(UvMapTriplanar, NODE_UV_TRIPLANAR)                                                                    \
    X(Noise2dTexture, NODE_NOISE2D_TEXTURE)                                                                 \
    X(DotTexture, NODE_DOT_TEXTURE)                                                                         \
    X(GradientTexture, NODE_GRADIENT_TEXTURE)                                                               \
    X(CheckerTexture, NODE_CHECKER_TEXTURE)                                                                 \
    X(VoronoiTexture, NODE_VORONOI_TEXTURE)                                                                 \
    X(UserTexture0, NODE_USER_TEXTURE_0)                                                                    \
    X(UserTexture1, NODE_USER_TEXTURE_1)                                                                    \
    X(UserTexture2, NODE_USER_TEXTURE_2)                                                                    \
    X(UserTexture3, NODE_USER_TEXTURE_3)                                                                    \
    X(Noise3dTexture, NODE_3D_NOISE_TEXTURE)                                                                \
    X(Checker3dTexture, NODE_3D_CHECKER_TEXTURE)                                                            \
    X(MatXFresnel, MATX_UTIL_FRESNEL)

// A class of the catalogue: create() makes a node of its kind with a fresh id.
template <class Derived, uint32_t Type>
class ShaderNodeOf : public ShaderNodeBase
{
public:
    static constexpr uint32_t kType = Type;
    static ShaderNodeBase* create() { return new Derived(); }

protected:
    ShaderNodeOf() : ShaderNodeBase(Type, findShaderNodeKind(Type)->m_typeName) {}
};

#define TNN_DECLARE_PLAIN_SHADER_NODE(Class, Type)                                                        \
    class Class final : public ShaderNodeOf<Class, Type>                                                    \
    {                                                                                                       \
    };
TNN_PLAIN_SHADER_NODES(TNN_DECLARE_PLAIN_SHADER_NODE)
#undef TNN_DECLARE_PLAIN_SHADER_NODE

class BlendClosure final : public ShaderNodeOf<BlendClosure, NODE_BLEND_CLOSURE>
{
public:
    bool m_caustics = false;
    bool m_thinSurface = false;
};

// Slot 4 holds the operation (ArithmeticOps).
class Arithmetic final : public ShaderNodeOf<Arithmetic, NODE_ARITHMETIC>
{
public:
    static constexpr int kOpSlot = 4;
    uint32_t getOp() const { return getInputCode(kOpSlot); }
    void setOp(uint32_t op) { setInputCode(kOpSlot, op); }
};

// Slot 0 holds the texture (a TextureBase); wrap modes are TextureWrap codes.
class ImageTexture final : public ShaderNodeOf<ImageTexture, NODE_IMAGE_TEXTURE>
{
public:
    const TextureBase* getTexture() const { return static_cast<const TextureBase*>(getInputPointer(0)); }
    void setTexture(const TextureBase* texture) { setInputPointer(0, texture); }
    uint32_t m_wrapU = 0;
    uint32_t m_wrapV = 0;
};

// Slot 0 holds the projection (UvProceduralTypes).
class UvMapProcedural final : public ShaderNodeOf<UvMapProcedural, NODE_UV_PROCEDURAL>
{
public:
    uint32_t getProjection() const { return getInputCode(0); }
    void setProjection(uint32_t kind) { setInputCode(0, kind); }
};

class Rgb2Hsv final : public ShaderNodeOf<Rgb2Hsv, NODE_RGB_TO_HSV>
{
public:
    TN_DECLARE_ALLOCATOR(Rgb2Hsv)
};

class Hsv2Rgb final : public ShaderNodeOf<Hsv2Rgb, NODE_HSV_TO_RGB>
{
public:
    TN_DECLARE_ALLOCATOR(Hsv2Rgb)
};

class CustomTexture final : public ShaderNodeOf<CustomTexture, NODE_CUSTOM_TEXTURE>
{
public:
    int32_t m_customId = 0;
};

// Slots 0 to 3 hold x, y, z, w.
class ConstantTexture final : public ShaderNodeOf<ConstantTexture, NODE_CONSTANT_TEXTURE>
{
public:
    float4 getValue() const { return {getInputFloat(0), getInputFloat(1), getInputFloat(2), getInputFloat(3)}; }
    void setValue(const float4& v)
    {
        setInputFloat(0, v.x);
        setInputFloat(1, v.y);
        setInputFloat(2, v.z);
        setInputFloat(3, v.w);
    }
};

// Slot 0 holds the lookup (InputLookups).
class InputLookup final : public ShaderNodeOf<InputLookup, NODE_INPUT_LOOKUP>
{
public:
    uint32_t getLookup() const { return getInputCode(0); }
    void setLookup(uint32_t kind) { setInputCode(0, kind); }
};

// Input 2 is a constant made with the node; the compiler writes the distance
// back to the bump map's inputs into it.
class BumpMap final : public ShaderNodeOf<BumpMap, NODE_BUMP_MAP>
{
public:
    ~BumpMap() override;
    static ShaderNodeBase* create();
    bool initialize();
    const ConstantTexture* getDistanceConstant() const { return m_distance; }

private:
    friend class ShaderNodeOf<BumpMap, NODE_BUMP_MAP>;
    BumpMap() = default;
    ConstantTexture* m_distance = nullptr;
};
} // namespace TarnelNext
