/*
 * Defines the material codes that host C++ and OpenCL C must agree on, then sorts closure kinds
 * into scattering classes. Each X-macro list is expanded by a small helper macro: into an
 * enumeration where the build needs one, or, for closure kinds on the host, into compile-time
 * checks against the enumeration that already exists there. The predicates are stateless and
 * layered: leaf tests compare against single kinds, and broader ones are unions of the leaves, so
 * a kind added to a leaf reaches every union built on it. A new closure kind therefore needs a
 * list entry and, usually, a place in one leaf.
 */
#ifndef TARNEL_CLKERNELS_MATERIALTYPES_H
#define TARNEL_CLKERNELS_MATERIALTYPES_H

// The material vocabulary shared by value between the engine and its device
// programs: closure kinds and their classes, shader node types and the codes
// held in a node's value slots. Each list is written once as an X-macro; the
// enumerations of both builds and the host's name tables are expanded from it.
#ifndef __OPENCL_VERSION__
#include "Base/BrdfType.h"
#include "ClKernels/ClCompat.h"
#endif

// Closure kinds: X(name, value).
#define GM_BRDF_TYPES(X)                                                                                    \
    X(BRDF_DEFAULT, 0)                                                                                      \
    X(BRDF_LAMBERT, 1)                                                                                      \
    X(BRDF_MICROFACET, 2)                                                                                   \
    X(BRDF_REFLECT, 3)                                                                                      \
    X(BRDF_REFRACT, 4)                                                                                      \
    X(BRDF_EMISSIVE, 5)                                                                                     \
    X(BRDF_LAYERED, 6)                                                                                      \
    X(BRDF_FUR, 7)                                                                                          \
    X(BRDF_DIFFUSE_ORENNAYAR, 8)                                                                            \
    X(BRDF_TRANSPARENT, 9)                                                                                  \
    X(BRDF_PHONG, 10)                                                                                       \
    X(BRDF_WARD, 11)                                                                                        \
    X(BRDF_ASHIKHMIN, 12)                                                                                   \
    X(BRDF_MICROFACET_GGX, 13)                                                                              \
    X(BRDF_MICROFACET_REFRACTION, 14)                                                                       \
    X(BRDF_PASSTHROUGH, 15)                                                                                 \
    X(BRDF_VOLUME, 16)                                                                                      \
    X(BRDF_LAMBERT_REFRACTION, 17)                                                                          \
    X(BRDF_MICROFACET_ANISOTROPIC_REFLECTION, 18)                                                           \
    X(BRDF_MICROFACET_ANISOTROPIC_REFRACTION, 19)                                                           \
    X(BRDF_MICROFACET_BECKMANN, 20)

// Shader node types, range markers included: X(name, value).
#define GM_SHADER_NODE_TYPES(X)                                                                             \
    X(NODE_ROOT, 0)                                                                                         \
    X(NODE_ADD_CLOSURE, 1)                                                                                  \
    X(NODE_BLEND_CLOSURE, 2)                                                                                \
    X(NODE_SELECT_SIDE_CLOSURE, 3)                                                                          \
    X(NODE_CLOSURE_OPS_END, 4)                                                                              \
    X(NODE_CLOSURE_DIFFUSE, 0xFF)                                                                           \
    X(NODE_CLOSURE_DIFFUSE_REFRACTION, 256)                                                                 \
    X(NODE_CLOSURE_DIFFUSE_OREN_NAYAR, 257)                                                                 \
    X(NODE_CLOSURE_MICROFACET, 258)                                                                         \
    X(NODE_CLOSURE_MICROFACET_BECKMANN, 259)                                                                \
    X(NODE_CLOSURE_MICROFACET_REFRACTION, 260)                                                              \
    X(NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION, 261)                                                  \
    X(NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION, 262)                                                  \
    X(NODE_CLOSURE_REFLECTION, 263)                                                                         \
    X(NODE_CLOSURE_REFRACTION, 264)                                                                         \
    X(NODE_CLOSURE_TRANSPARENT, 265)                                                                        \
    X(NODE_CLOSURE_PASSTHROUGH, 266)                                                                        \
    X(NODE_CLOSURE_EMISSIVE, 267)                                                                           \
    X(NODE_CLOSURE_WARD, 268)                                                                               \
    X(NODE_CLOSURE_VOLUME, 269)                                                                             \
    X(NODE_CLOSURE_PHONG, 270)                                                                              \
    X(NODE_CLOSURE_END, 271)                                                                                \
    X(NODE_RGB2LUM, 0x1FF)                                                                                  \
    X(NODE_LERP_VALUE, 512)                                                                                 \
    X(NODE_ARITHMETIC, 513)                                                                                 \
    X(NODE_FRESNEL, 514)                                                                                    \
    X(NODE_FRESNEL_SCHLICK_REFLECTANCE, 515)                                                                \
    X(NODE_NORMAL_MAP, 516)                                                                                 \
    X(NODE_BUMP_MAP, 517)                                                                                   \
    X(NODE_AO_MAP, 518)                                                                                     \
    X(NODE_BUFFER_SAMPLER, 519)                                                                             \
    X(NODE_IMAGE_TEXTURE, 520)                                                                              \
    X(NODE_UV_PROCEDURAL, 521)                                                                              \
    X(NODE_UV_TRIPLANAR, 522)                                                                               \
    X(NODE_TRANSFORM, 523)                                                                                  \
    X(NODE_RGB_TO_HSV, 524)                                                                                 \
    X(NODE_HSV_TO_RGB, 525)                                                                                 \
    X(NODE_NOISE2D_TEXTURE, 0x2FF)                                                                          \
    X(NODE_DOT_TEXTURE, 768)                                                                                \
    X(NODE_GRADIENT_TEXTURE, 769)                                                                           \
    X(NODE_CHECKER_TEXTURE, 770)                                                                            \
    X(NODE_VORONOI_TEXTURE, 771)                                                                            \
    X(NODE_USER_TEXTURE_0, 772)                                                                             \
    X(NODE_USER_TEXTURE_1, 773)                                                                             \
    X(NODE_USER_TEXTURE_2, 774)                                                                             \
    X(NODE_USER_TEXTURE_3, 775)                                                                             \
    X(NODE_3D_TEXTURE, 0x3FF)                                                                               \
    X(NODE_3D_NOISE_TEXTURE, 1024)                                                                          \
    X(NODE_3D_CHECKER_TEXTURE, 1025)                                                                        \
    X(NODE_CONSTANT_TEXTURE, 0x4FF)                                                                         \
    X(NODE_INPUT_LOOKUP, 1280)

// Operations of an arithmetic node, codes 0 to 41 in this order.
#define GM_OPS(X)                                                                                           \
    X(OP_ADD) X(OP_SUB) X(OP_MUL) X(OP_DIV) X(OP_SIN) X(OP_COS) X(OP_TAN) X(OP_BC_X) X(OP_BC_Y) X(OP_BC_Z)  \
    X(OP_BC_W) X(OP_COMBINE) X(OP_DOT3) X(OP_DOT4) X(OP_CROSS3) X(OP_LENGTH3) X(OP_NORMALIZE3) X(OP_POW)     \
    X(OP_ACOS) X(OP_ASIN) X(OP_ATAN) X(OP_AVERAGE_XYZ) X(OP_AVERAGE) X(OP_MIN) X(OP_MAX) X(OP_FLOOR)        \
    X(OP_MOD) X(OP_ABS) X(OP_SHUFFLE_YZWX) X(OP_SHUFFLE_ZWXY) X(OP_SHUFFLE_WXYZ) X(OP_MAT_MUL) X(OP_LOG)     \
    X(LE_OP) X(LT_OP) X(GE_OP) X(GT_OP) X(EQ_OP) X(NE_OP) X(AND_OP) X(OR_OP) X(TERNARY_OP)

// Turns a list entry into an enumerator with its own value, so X(BRDF_WARD, 11) becomes "BRDF_WARD
// = 11,". The comma is part of the expansion, which is why NODE_NULL can follow the node list
// directly with no comma of its own. Explicit values are needed because the node codes have gaps,
// such as the jump from 4 to 0xFF.
#define GM_ENUMERATOR_VALUE(name, value) name = value,
// For lists without values: the enumerator takes its number from its position, so the order of
// such a list is part of the contract between host and device.
#define GM_ENUMERATOR(name) name,

// The enumerations sit directly in the outer namespace, while the predicates further down go into
// a nested one. OpenCL C has no namespaces, so there the enumerators and functions share one
// global scope and their names must not clash.
TARNEL_NS_BEGIN

#ifdef __OPENCL_VERSION__
GM_ENUM(BrdfType){GM_BRDF_TYPES(GM_ENUMERATOR_VALUE)};
#else
// The host's enumeration lives in the common library (Base/BrdfType.h).
#define GM_BRDF_SAME_VALUE(name, value) static_assert(name == value, #name);
// Expands to one assertion per kind, for example static_assert(BRDF_WARD == 11, "BRDF_WARD"), so
// the message names the kind that differs. A kind listed here but absent from the host enumeration
// fails as an undeclared name. The check runs one way only: a kind that exists just in the host
// enumeration passes unnoticed, and the device then has no name for it.
GM_BRDF_TYPES(GM_BRDF_SAME_VALUE)
#undef GM_BRDF_SAME_VALUE
#endif

// NODE_NULL marks an unconnected input and an empty program entry.
GM_ENUM(ShaderNodeType){GM_SHADER_NODE_TYPES(GM_ENUMERATOR_VALUE) NODE_NULL = 0xFFFFFFFFu};

// Numbering starts at 0 for OP_ADD and ends at 41 for TERNARY_OP, which makes OP_COUNT 42, one
// past the last valid code. Keep OP_COUNT last and append new operations at the end of the list:
// an insertion after OP_POW (17), say, would shift OP_ACOS and all later codes by one and change
// the meaning of codes already stored in nodes.
GM_ENUM(Ops){GM_OPS(GM_ENUMERATOR) OP_COUNT};

// Slot 0 of an input-lookup node.
GM_ENUM(Inputs){INPUT_UV = 0,         INPUT_N = 1,      INPUT_P = 2,       INPUT_IN = 3,
                INPUT_UV1 = 4,        INPUT_P_LOCAL = 5, INPUT_VALUE0 = 6,  INPUT_VALUE1 = 7,
                INPUT_VALUE2 = 8,     INPUT_VALUE3 = 9, INPUT_SHAPE_RANDOM = 10, INPUT_USER_ID = 11};

// Slot 0 of a procedural uv node.
GM_ENUM(UvProceduralTypes){UV_PLANAR = 0, UV_CYLINDICAL = 1, UV_SPHERICAL = 2, UV_PROJECT = 3};

// Slot 0 of a transform node.
GM_ENUM(TransformTypes){T_ROTATE_L_TO_W = 0, T_TRANSFORM_L_TO_W = 1};

// The predicates take a plain uint32_t rather than the enumeration, so a code read from a buffer
// can be tested without a cast. A value that is no known kind is not an error; it simply answers
// false everywhere.
GM_NS_BEGIN

// Classes of closure kinds, the same in both builds.
GM_FUNC bool brdfIsDiffuseReflection(uint32_t t) { return t == BRDF_LAMBERT || t == BRDF_DIFFUSE_ORENNAYAR; }
// Kept apart from the diffuse reflection test because brdfIsTransmission needs this half alone.
GM_FUNC bool brdfIsDiffuseRefraction(uint32_t t) { return t == BRDF_LAMBERT_REFRACTION; }
// True for kinds 1, 8 and 17. Callers that care about the side of the surface must use one of the
// two halves instead.
GM_FUNC bool brdfIsDiffuse(uint32_t t) { return brdfIsDiffuseReflection(t) || brdfIsDiffuseRefraction(t); }
GM_FUNC bool brdfIsSpecReflection(uint32_t t) { return t == BRDF_REFLECT; }
GM_FUNC bool brdfIsSpecRefraction(uint32_t t) { return t == BRDF_REFRACT; }
// Kinds 3 and 4 only. BRDF_TRANSPARENT is left out here and joins them in brdfIsSingular.
GM_FUNC bool brdfIsSpecular(uint32_t t) { return brdfIsSpecReflection(t) || brdfIsSpecRefraction(t); }
// The leaf classes do not overlap: a kind is accepted by at most one of the diffuse, specular,
// glossy, transparent, emissive and pass-through leaves. Some kinds, such as BRDF_LAYERED,
// BRDF_FUR and BRDF_VOLUME, belong to none, so a false answer from one class does not imply
// membership of another.
GM_FUNC bool brdfIsGlossyReflection(uint32_t t)
{
    // Kinds 2, 20, 10, 11 and 18. The codes are scattered through the list, so a range comparison
    // could not replace the separate tests.
    return t == BRDF_MICROFACET || t == BRDF_MICROFACET_BECKMANN || t == BRDF_PHONG || t == BRDF_WARD ||
           t == BRDF_MICROFACET_ANISOTROPIC_REFLECTION;
}
// The anisotropic pair is split between the two glossy leaves: 18 counts as reflection, 19 as
// refraction.
GM_FUNC bool brdfIsGlossyRefraction(uint32_t t)
{
    return t == BRDF_MICROFACET_REFRACTION || t == BRDF_MICROFACET_ANISOTROPIC_REFRACTION;
}
// Both sides together, seven kinds in all.
GM_FUNC bool brdfIsGlossy(uint32_t t) { return brdfIsGlossyReflection(t) || brdfIsGlossyRefraction(t); }
GM_FUNC bool brdfIsTransparent(uint32_t t) { return t == BRDF_TRANSPARENT; }
// Covers specular and glossy kinds only. A diffuse reflector is not included: for BRDF_LAMBERT (1)
// both terms are false, so the result is false. Code that wants every reflecting kind must also
// ask brdfIsDiffuseReflection.
GM_FUNC bool brdfIsReflection(uint32_t t) { return brdfIsSpecReflection(t) || brdfIsGlossyReflection(t); }
// The counterpart of brdfIsReflection, again without the diffuse kind: it holds for 4, 14 and 19,
// but not for BRDF_LAMBERT_REFRACTION or BRDF_TRANSPARENT.
GM_FUNC bool brdfIsRefraction(uint32_t t) { return brdfIsSpecRefraction(t) || brdfIsGlossyRefraction(t); }
// The widest test for light passing through the surface. Unlike brdfIsRefraction it also takes in
// the diffuse and transparent kinds, giving 4, 9, 14, 17 and 19, so it is not the mirror image of
// brdfIsReflection.
GM_FUNC bool brdfIsTransmission(uint32_t t)
{
    // For BRDF_TRANSPARENT (9) the first two terms are false and the last decides;
    // BRDF_MICROFACET_REFRACTION (14) is already accepted by the second, through its glossy half.
    return brdfIsDiffuseRefraction(t) || brdfIsRefraction(t) || brdfIsTransparent(t);
}
// Kinds 3, 4 and 9. It differs from brdfIsSpecular only in accepting BRDF_TRANSPARENT, so the two
// are not interchangeable for that kind.
GM_FUNC bool brdfIsSingular(uint32_t t) { return brdfIsSpecular(t) || brdfIsTransparent(t); }
GM_FUNC bool brdfIsEmissive(uint32_t t) { return t == BRDF_EMISSIVE; }
#ifndef __OPENCL_VERSION__
// Host only: the device programs never see a pass-through closure.
GM_FUNC bool brdfIsPassthrough(uint32_t t) { return t == BRDF_PASSTHROUGH; }
#endif

GM_NS_END
TARNEL_NS_END

#endif
