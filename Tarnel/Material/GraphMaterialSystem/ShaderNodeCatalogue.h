/*
 * Expands one macro table into a class for each kind of graph node, so that a node's type, slot
 * count, connection rule and input names stay together in one row. GM_NODE_CATALOGUE applies
 * whatever macro it is given to every row; here that macro builds the classes, whose overrides
 * return the row's values or pass them to connectableBy(). ShaderNodeBase consults those overrides
 * when it links nodes and when it restores pointers after loading. A new row must therefore
 * describe its slots exactly: a value kept in a connectable slot would be taken for an address.
 */
#pragma once

// The node catalogue: one row per node class, from which the classes, the
// input-name table and the creation functions are all expanded.
//
// X(type, class, N, connect rule, pointer slot, six input names)
//   N             getNConnections()
//   connect rule  which slots may hold node connections (see ConnectRule)
//   pointer slot  the slot that holds a texture or data-buffer pointer, -1 for none
//   names         the string keys of the slots in slot order, "" for a slot without a name
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"

namespace Tarnel::gm
{
// The rule settles how fixPointer() treats a non-zero slot below N: a connectable slot is
// translated as an address, while another keeps its bits unless it is the pointer slot.
// connectInput() also uses it to decide whether a new link needs the cycle check. The rule and N
// are separate, so a slot can be connectable and still lie past N, where loading clears it.
enum ConnectRule
{
    // This ignores N: slots 2 to 5 of AddClosure count as connectable although its N is 2.
    CONNECT_ALL,        // any slot
    CONNECT_BELOW_N,    // slots below getNConnections()
    // In ImageTexture and DataBufferSampler slot 0 is also the pointer slot, so loading still
    // translates it. In Transform and UvMapProcedural it is a plain code and keeps its bits.
    CONNECT_ALL_BUT_0,  // slot 0 holds a code, a texture or a buffer
    // Arithmetic has N 5 so that the code in slot 4 lies inside the range that loading preserves;
    // with N 4 fixPointer() would clear it.
    CONNECT_ALL_BUT_4,  // slot 4 holds the operation code
    // N still matters here: ConstantTexture has N 4, so its first four slots come through loading
    // unchanged while slots 4 and 5 are cleared.
    CONNECT_NONE,       // every slot holds a value
};

// The answer depends on the arguments alone, so it is fixed for a given class and slot. Most rules
// do not check the range: CONNECT_ALL accepts even slot -1. Callers must therefore test for 0 to 5
// themselves, as connectInput() does before it asks.
constexpr bool connectableBy(ConnectRule rule, int n, int slot)
{
    switch (rule)
    {
    case CONNECT_ALL: return true;
    // With N 4, as in ClosureMicrofacet, slots 0 to 3 pass and slots 4 and 5 fail. The lower bound
    // is needed because slot is signed and -1 would pass the second test.
    case CONNECT_BELOW_N: return slot >= 0 && slot < n;
    case CONNECT_ALL_BUT_0: return slot != 0;
    case CONNECT_ALL_BUT_4: return slot != 4;
    case CONNECT_NONE: return false;
    }
    // Reached only when rule holds a value that is none of the enumerators; it then permits no
    // connection, and every path returns a result.
    return false;
}

// clang-format off
#define GM_NODE_CATALOGUE(X) \
    X(NODE_ADD_CLOSURE, AddClosure, 2, CONNECT_ALL, -1, "closure0", "closure1", "", "", "", "") \
    X(NODE_BLEND_CLOSURE, BlendClosure, 5, CONNECT_ALL, -1, "weight", "closure0", "closure1", "transmissioncolor", "thickness", "") \
    X(NODE_SELECT_SIDE_CLOSURE, SelectSideClosure, 2, CONNECT_ALL, -1, "closure0", "closure1", "", "", "", "") \
    X(NODE_CLOSURE_DIFFUSE, ClosureDiffuse, 2, CONNECT_BELOW_N, -1, "color", "n", "roughness", "", "", "") \
    X(NODE_CLOSURE_DIFFUSE_REFRACTION, ClosureDiffuseRefraction, 2, CONNECT_BELOW_N, -1, "color", "n", "roughness", "", "", "") \
    X(NODE_CLOSURE_DIFFUSE_OREN_NAYAR, ClosureDiffuseOrenNayar, 3, CONNECT_BELOW_N, -1, "color", "n", "roughness", "", "", "") \
    X(NODE_CLOSURE_MICROFACET, ClosureMicrofacet, 4, CONNECT_BELOW_N, -1, "color", "n", "ior", "roughness", "", "") \
    X(NODE_CLOSURE_MICROFACET_BECKMANN, ClosureMicrofacetBeckmann, 4, CONNECT_BELOW_N, -1, "color", "n", "ior", "roughness", "", "") \
    X(NODE_CLOSURE_MICROFACET_REFRACTION, ClosureMicrofacetRefraction, 5, CONNECT_BELOW_N, -1, "color", "n", "ior", "roughness", "caustics", "") \
    X(NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION, ClosureMicrofacetAnisotropicReflection, 6, CONNECT_BELOW_N, -1, "color", "n", "ior", "roughness", "anisotropic", "rotation") \
    X(NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION, ClosureMicrofacetAnisotropicRefraction, 6, CONNECT_BELOW_N, -1, "color", "n", "ior", "roughness", "anisotropic", "rotation") \
    X(NODE_CLOSURE_REFLECTION, ClosureReflection, 2, CONNECT_BELOW_N, -1, "color", "n", "", "", "", "") \
    X(NODE_CLOSURE_REFRACTION, ClosureRefraction, 4, CONNECT_BELOW_N, -1, "color", "n", "ior", "caustics", "", "") \
    X(NODE_CLOSURE_TRANSPARENT, ClosureTransparent, 1, CONNECT_BELOW_N, -1, "color", "", "", "", "", "") \
    X(NODE_CLOSURE_PASSTHROUGH, ClosurePassthrough, 2, CONNECT_BELOW_N, -1, "color", "", "", "", "", "") \
    X(NODE_CLOSURE_EMISSIVE, ClosureEmissive, 1, CONNECT_BELOW_N, -1, "color", "", "", "", "", "") \
    X(NODE_CLOSURE_WARD, ClosureWard, 5, CONNECT_BELOW_N, -1, "color", "n", "roughnessx", "roughnessy", "rotation", "") \
    X(NODE_CLOSURE_VOLUME, ClosureVolume, 5, CONNECT_ALL, -1, "sigmas", "sigmaa", "emission", "g", "multiscatter", "") \
    X(NODE_CLOSURE_PHONG, ClosurePhong, 4, CONNECT_BELOW_N, -1, "color", "n", "ior", "roughness", "", "") \
    X(NODE_LERP_VALUE, LerpValue, 3, CONNECT_ALL, -1, "weight", "value0", "value1", "", "", "") \
    X(NODE_ARITHMETIC, Arithmetic, 5, CONNECT_ALL_BUT_4, -1, "value0", "value1", "value2", "value3", "op", "") \
    X(NODE_FRESNEL, Fresnel, 4, CONNECT_ALL, -1, "invec", "n", "ior", "schlickapprox", "", "") \
    X(NODE_FRESNEL_SCHLICK_REFLECTANCE, FresnelSchlickReflectance, 3, CONNECT_ALL, -1, "invec", "n", "fresnelreflectance", "", "", "") \
    X(NODE_NORMAL_MAP, NormalMap, 4, CONNECT_BELOW_N, -1, "color", "uv", "scale", "flipxy", "", "") \
    X(NODE_BUMP_MAP, BumpMap, 3, CONNECT_BELOW_N, -1, "color", "scale", "", "", "", "") \
    X(NODE_AO_MAP, AoMap, 2, CONNECT_BELOW_N, -1, "radius", "side", "", "", "", "") \
    X(NODE_BUFFER_SAMPLER, DataBufferSampler, 2, CONNECT_ALL_BUT_0, 0, "node", "uv", "", "", "", "") \
    X(NODE_IMAGE_TEXTURE, ImageTexture, 2, CONNECT_ALL_BUT_0, 0, "node", "uv", "", "", "", "") \
    X(NODE_UV_PROCEDURAL, UvMapProcedural, 6, CONNECT_ALL_BUT_0, -1, "op", "origin", "z", "x", "scale", "threshold") \
    X(NODE_UV_TRIPLANAR, UvMapTriplanar, 5, CONNECT_ALL, -1, "originoffset", "z", "x", "scale", "blendweight", "") \
    X(NODE_TRANSFORM, Transform, 2, CONNECT_ALL_BUT_0, -1, "op", "color", "", "", "", "") \
    X(NODE_RGB_TO_HSV, Rgb2Hsv, 1, CONNECT_BELOW_N, -1, "color", "", "", "", "", "") \
    X(NODE_HSV_TO_RGB, Hsv2Rgb, 1, CONNECT_BELOW_N, -1, "color", "", "", "", "", "") \
    X(NODE_NOISE2D_TEXTURE, Noise2dTexture, 2, CONNECT_ALL, -1, "uv", "", "", "", "", "") \
    X(NODE_DOT_TEXTURE, DotTexture, 3, CONNECT_ALL, -1, "uv", "", "", "", "", "") \
    X(NODE_GRADIENT_TEXTURE, GradientTexture, 3, CONNECT_ALL, -1, "uv", "color0", "color1", "", "", "") \
    X(NODE_CHECKER_TEXTURE, CheckerTexture, 2, CONNECT_ALL, -1, "uv", "", "", "", "", "") \
    X(NODE_VORONOI_TEXTURE, VoronoiTexture, 1, CONNECT_ALL, -1, "uv", "", "", "", "", "") \
    X(NODE_USER_TEXTURE_0, UserTexture0, 5, CONNECT_ALL, -1, "in0", "in1", "in2", "in3", "in4", "") \
    X(NODE_USER_TEXTURE_1, UserTexture1, 5, CONNECT_ALL, -1, "in0", "in1", "in2", "in3", "in4", "") \
    X(NODE_USER_TEXTURE_2, UserTexture2, 5, CONNECT_ALL, -1, "in0", "in1", "in2", "in3", "in4", "") \
    X(NODE_USER_TEXTURE_3, UserTexture3, 5, CONNECT_ALL, -1, "in0", "in1", "in2", "in3", "in4", "") \
    X(NODE_3D_NOISE_TEXTURE, Noise3dTexture, 1, CONNECT_ALL, -1, "uv", "", "", "", "", "") \
    X(NODE_3D_CHECKER_TEXTURE, Checker3dTexture, 1, CONNECT_ALL, -1, "uv", "", "", "", "", "") \
    X(NODE_CONSTANT_TEXTURE, ConstantTexture, 4, CONNECT_NONE, -1, "", "", "", "", "", "") \
    X(NODE_INPUT_LOOKUP, InputLookup, 1, CONNECT_NONE, -1, "", "", "", "", "", "")
// clang-format on

// One class per catalogue row, each deriving directly from ShaderNodeBase.
#define GM_DECLARE_NODE_CLASS(TYPE, CLASS, N, RULE, POINTER_SLOT, ...)                                           \
    class CLASS : public ShaderNodeBase                                                                           \
    {                                                                                                             \
    public:                                                                                                       \
        static constexpr uint32_t kType = TYPE;                                                                   \
        static constexpr int kConnections = N;                                                                    \
        /* A new zero-initialised node; the caller owns it until a material system registers it. */               \
        static CLASS* create() { return new CLASS(); }                                                            \
        int getNConnections() const override { return N; }                                                       \
        bool connectable(int slot) const override { return connectableBy(RULE, N, slot); }                       \
        bool isTexturePointer(int slot) const override { return slot == (POINTER_SLOT); }                         \
                                                                                                                  \
    protected:                                                                                                    \
        CLASS() : ShaderNodeBase(TYPE, #TYPE) {}                                                                  \
    };
// The input names arrive through the variadic parameter and are dropped here, so changing them
// leaves the classes as they are. A pointer slot of -1 equals no slot from 0 to 5, which makes
// isTexturePointer() false for the whole node. The one-argument connectable() hides the base's
// two-argument overload on the derived type, so call that one through ShaderNodeBase. The
// constructor is protected, so outside code obtains nodes from create(). No class adds data
// members, which lets the base's serialize(), deserialize() and fixPointer() serve them all.
GM_NODE_CATALOGUE(GM_DECLARE_NODE_CLASS)
#undef GM_DECLARE_NODE_CLASS
} // namespace Tarnel::gm
