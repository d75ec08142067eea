/*
 * Holds the constant table that describes each shader node class: its type number, names,
 * traversed input count, connectable mask, MaterialX input names and factory function.
 * ShaderNodeBase asks findShaderNodeKind() for a row on each question about a node's kind, so
 * lookups go through a byte index built on first use instead of a search. getShaderNodeKinds()
 * hands out the whole table for callers that list the classes. The rest makes and destroys
 * BumpMap, which needs its own code because it owns a constant connected to one of its inputs.
 */
#include "Material/MaterialSystem/ShaderNodeKinds.h"

#include <array>

namespace TarnelNext
{
namespace
{
// One bit per input slot, bit 0 for input 0; ten bits match ShaderNodeBase::kInputCount.
constexpr uint32_t kAll = 0x3FFu;
// The bound is inclusive: upTo(2) is (2 << 2) - 1 = 7, which is inputs 0, 1 and 2. A row's mask
// may therefore cover one input more than its traversed count.
constexpr uint32_t upTo(int k) { return (2u << k) - 1u; }
// For kinds with one slot that holds data instead of a node. Arithmetic uses allBut(4) = 0x3EF
// because slot 4 is its op code; the texture samplers use allBut(0) because slot 0 is their
// texture pointer.
constexpr uint32_t allBut(int k) { return kAll & ~(1u << k); }

// Each name table must end with an empty entry: getConnectionIndex() walks it until it meets a
// null name and would otherwise run past the array. Names match exactly, and the first match wins.
constexpr MatxInputName kMatxDiffuse[] = {{"weight", 0}, {"color", 1}, {"roughness", 2}, {"normal", 3}, {}};
// Without a roughness input the normal moves down to 2, so indices can't be carried over from the
// table above. Asking for "roughness" here gives the row's fallback, -1.
constexpr MatxInputName kMatxDiffuseBtdf[] = {{"weight", 0}, {"color", 1}, {"normal", 2}, {}};
// The entry for "base" skips to 7 because slot 6 is the distribution. That name is listed with -1,
// so a lookup by name never yields slot 6.
constexpr MatxInputName kMatxDielectricBrdf[] = {{"weight", 0}, {"tint", 1},    {"ior", 2},
                                                 {"roughness", 3}, {"normal", 4}, {"tangent", 5},
                                                 {"base", 7},      {"distribution", -1}, {}};
// Both "distribution" and "interior" give -1, the same answer as an unlisted name in this row, so
// slots 6 and 7 are not reachable by MaterialX name.
constexpr MatxInputName kMatxDielectricBtdf[] = {{"weight", 0}, {"tint", 1},        {"ior", 2},
                                                 {"roughness", 3}, {"normal", 4},   {"tangent", 5},
                                                 {"distribution", -1}, {"interior", -1}, {}};
constexpr MatxInputName kMatxConductor[] = {{"weight", 0},    {"edge_color", 1}, {"reflectivity", 2},
                                            {"roughness", 3}, {"normal", 4},     {"tangent", 5},
                                            {"distribution", -1}, {}};
// The two colours and the exponent push roughness, normal and tangent one place further than in
// the dielectric tables, and "base" lands at 8, after the distribution slot 7. The row's count of
// 9 is what keeps slot 8 within traversal.
constexpr MatxInputName kMatxSchlick[] = {{"weight", 0},    {"color0", 1}, {"color90", 2},
                                          {"exponent", 3},  {"roughness", 4}, {"normal", 5},
                                          {"tangent", 6},   {"base", 8},   {"distribution", -1}, {}};
constexpr MatxInputName kMatxSubsurface[] = {{"weight", 0}, {"color", 1}, {"radius", 2}, {"anisotropy", 3}, {"normal", 4}, {}};
constexpr MatxInputName kMatxSheen[] = {{"weight", 0}, {"color", 1}, {"roughness", 2}, {"normal", 3}, {"base", 4}, {}};
constexpr MatxInputName kMatxFresnel[] = {{"ior", 0}, {"normal", 1}, {"viewdirection", 2}, {}};
// Only "texcoord" leads to the uv input. Any other name falls back to 0, since the image row's
// fallback is 0 and not -1; slot 0 is the texture pointer.
constexpr MatxInputName kMatxImage[] = {{"texcoord", 1}, {}};
// Holds just the terminator, so every name asked of an input lookup gets the row's fallback of -1.
constexpr MatxInputName kMatxNone[] = {{}};
// The MaterialX math and procedural nodes: their inputs become the custom
// function's arguments in index order.
constexpr MatxInputName kMatxCustom[] = {
    {"in", 0},        {"in1", 0},        {"fg", 0},        {"texcoord", 0},   {"position", 0},  {"roughness", 0},
    {"ior", 0},       {"in2", 1},        {"bg", 1},        {"amount", 1},     {"low", 1},       {"inlow", 1},
    {"mask", 1},      {"lumacoeffs", 1}, {"amplitude", 1}, {"anisotropy", 1}, {"normall", 1},   {"high", 2},
    {"inhigh", 2},    {"mix", 2},        {"pivot", 2},     {"octaves", 2},    {"value1", 2},    {"viewdirection", 2},
    {"axis", 2},      {"outlow", 3},     {"lacunarity", 3}, {"value2", 3},    {"outhigh", 4},   {"diminish", 4},
    {}};

// Builds one row from a class and its type constant. The # operator turns both into strings
// exactly as spelled, so the stored names follow any renaming. The trailing arguments become the
// input names and may be absent, as for ConstantTexture. Each class named here must have a static
// create() that fits the row's function pointer.
#define TNN_ROW(Class, Type, n, connectable, texturePointer, matx, matxOther, ...)                          \
    ShaderNodeKind{Type, #Type, #Class, n, connectable, texturePointer, {__VA_ARGS__}, matx, matxOther, &Class::create}
// The input names shared by the microfacet and Phong closures, in slot order. The anisotropic rows
// append two more names after these, which become slots 4 and 5.
#define TNN_CLOSURE_NAMES "color", "n", "ior", "roughness"

// Every class of the catalogue, in type order.
constexpr ShaderNodeKind kKinds[] = {
    TNN_ROW(AddClosure, NODE_ADD_CLOSURE, 2, kAll, false, nullptr, 0, "closure0", "closure1"),
    TNN_ROW(BlendClosure, NODE_BLEND_CLOSURE, 5, kAll, false, nullptr, 0, "weight", "closure0", "closure1",
            "transmissioncolor", "thickness"),
    TNN_ROW(SelectSideClosure, NODE_SELECT_SIDE_CLOSURE, 2, kAll, false, nullptr, 0, "closure0", "closure1"),
    TNN_ROW(MatXClosureDiffuse, MATX_CLOSURE_DIFFUSE, 4, kAll, false, kMatxDiffuse, -1, "weight", "color",
            "roughness", "normal"),
    TNN_ROW(MatXClosureDiffuseBtdf, MATX_CLOSURE_DIFFUSE_BTDF, 3, kAll, false, kMatxDiffuseBtdf, -1, "weight",
            "color", "normal"),
    TNN_ROW(MatXClosureDielectricBrdf, MATX_CLOSURE_DIELECTRIC_BRDF, 8, kAll, false, kMatxDielectricBrdf, -1,
            "weight", "tint", "ior", "roughness", "normal", "tangent", "distribution", "base"),
    TNN_ROW(MatXClosureDielectricBtdf, MATX_CLOSURE_DIELECTRIC_BTDF, 8, kAll, false, kMatxDielectricBtdf, -1,
            "weight", "tint", "ior", "roughness", "normal", "tangent", "distribution", "interior"),
    TNN_ROW(MatXClosureConductorBrdf, MATX_CLOSURE_CONDUCTOR_BRDF, 7, kAll, false, kMatxConductor, -1, "weight",
            "edge_color", "reflectivity", "roughness", "normal", "tangent", "distribution"),
    TNN_ROW(MatXClosureGeneralizedSchlick, MATX_CLOSURE_GENERALIZED_SCHLICK, 9, kAll, false, kMatxSchlick, -1,
            "weight", "color0", "color90", "exponent", "roughness", "normal", "tangent", "distribution", "base"),
    TNN_ROW(MatXClosureSubsurfaceBrdf, MATX_CLOSURE_SUBSURFACE_BRDF, 5, kAll, false, kMatxSubsurface, -1,
            "weight", "color", "radius", "anisotropy", "normal"),
    TNN_ROW(MatXClosureSheenBrdf, MATX_CLOSURE_SHEEN_BRDF, 5, kAll, false, kMatxSheen, -1, "weight", "color",
            "roughness", "normal", "base"),
    TNN_ROW(ClosureDiffuse, NODE_CLOSURE_DIFFUSE, 2, upTo(2), false, nullptr, 0, "color", "n", "roughness"),
    TNN_ROW(ClosureDiffuseRefraction, NODE_CLOSURE_DIFFUSE_REFRACTION, 2, upTo(2), false, nullptr, 0, "color", "n",
            "roughness"),
    TNN_ROW(ClosureDiffuseOrenNayar, NODE_CLOSURE_DIFFUSE_OREN_NAYAR, 3, upTo(3), false, nullptr, 0, "color", "n",
            "roughness"),
    TNN_ROW(ClosureMicrofacet, NODE_CLOSURE_MICROFACET, 4, upTo(4), false, nullptr, 0, TNN_CLOSURE_NAMES),
    TNN_ROW(ClosureMicrofacetBeckmann, NODE_CLOSURE_MICROFACET_BECKMANN, 4, upTo(4), false, nullptr, 0,
            TNN_CLOSURE_NAMES),
    TNN_ROW(ClosureMicrofacetRefraction, NODE_CLOSURE_MICROFACET_REFRACTION, 4, upTo(4), false, nullptr, 0,
            TNN_CLOSURE_NAMES),
    TNN_ROW(ClosureMicrofacetAnisotropicReflection, NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION, 6, upTo(6),
            false, nullptr, 0, TNN_CLOSURE_NAMES, "anisotropic", "rotation"),
    TNN_ROW(ClosureMicrofacetAnisotropicRefraction, NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION, 6, upTo(6),
            false, nullptr, 0, TNN_CLOSURE_NAMES, "anisotropic", "rotation"),
    TNN_ROW(ClosureReflection, NODE_CLOSURE_REFLECTION, 2, upTo(2), false, nullptr, 0, "color", "n"),
    TNN_ROW(ClosureRefraction, NODE_CLOSURE_REFRACTION, 4, upTo(4), false, nullptr, 0, "color", "n", "ior",
            "caustics"),
    TNN_ROW(ClosureTransparent, NODE_CLOSURE_TRANSPARENT, 1, upTo(1), false, nullptr, 0, "color"),
    TNN_ROW(ClosurePassthrough, NODE_CLOSURE_PASSTHROUGH, 2, upTo(2), false, nullptr, 0, "color"),
    TNN_ROW(ClosureEmissive, NODE_CLOSURE_EMISSIVE, 1, upTo(1), false, nullptr, 0, "color"),
    TNN_ROW(ClosureWard, NODE_CLOSURE_WARD, 5, upTo(5), false, nullptr, 0, "color", "n", "roughnessx", "roughnessy",
            "rotation"),
    TNN_ROW(ClosureVolume, NODE_CLOSURE_VOLUME, 5, kAll, false, nullptr, 0, "sigmas", "sigmaa", "emission", "g",
            "multiscatter"),
    TNN_ROW(ClosurePhong, NODE_CLOSURE_PHONG, 4, upTo(4), false, nullptr, 0, TNN_CLOSURE_NAMES),
    TNN_ROW(LerpValue, NODE_LERP_VALUE, 3, kAll, false, nullptr, 0, "weight", "value0", "value1"),
    TNN_ROW(Arithmetic, NODE_ARITHMETIC, 5, allBut(4), false, nullptr, 0, "value0", "value1", "value2", "value3",
            "op"),
    TNN_ROW(Fresnel, NODE_FRESNEL, 4, kAll, false, nullptr, 0, "invec", "n", "ior", "schlickapprox"),
    TNN_ROW(FresnelSchlickReflectance, NODE_FRESNEL_SCHLICK_REFLECTANCE, 3, kAll, false, nullptr, 0, "invec", "n",
            "fresnelreflectance"),
    TNN_ROW(NormalMap, NODE_NORMAL_MAP, 4, upTo(4), false, nullptr, 0, "color", "uv", "scale", "flipxy"),
    TNN_ROW(BumpMap, NODE_BUMP_MAP, 3, upTo(3), false, nullptr, 0, "color", "scale"),
    TNN_ROW(AoMap, NODE_AO_MAP, 2, upTo(2), false, nullptr, 0, "radius", "side"),
    TNN_ROW(DataBufferSampler, NODE_BUFFER_SAMPLER, 2, allBut(0), true, nullptr, 0, "node", "uv"),
    TNN_ROW(ImageTexture, NODE_IMAGE_TEXTURE, 2, allBut(0), true, kMatxImage, 0, "node", "uv"),
    TNN_ROW(UvMapProcedural, NODE_UV_PROCEDURAL, 6, allBut(0), false, nullptr, 0, "op", "origin", "z", "x", "scale",
            "threshold"),
    TNN_ROW(UvMapTriplanar, NODE_UV_TRIPLANAR, 5, kAll, false, nullptr, 0, "originoffset", "z", "x", "scale",
            "blendweight"),
    TNN_ROW(Rgb2Hsv, NODE_RGB_TO_HSV, 1, 1u, false, nullptr, 0, "color"),
    TNN_ROW(Hsv2Rgb, NODE_HSV_TO_RGB, 1, 1u, false, nullptr, 0, "color"),
    TNN_ROW(Noise2dTexture, NODE_NOISE2D_TEXTURE, 2, kAll, false, nullptr, 0, "uv"),
    TNN_ROW(DotTexture, NODE_DOT_TEXTURE, 3, kAll, false, nullptr, 0, "uv"),
    TNN_ROW(GradientTexture, NODE_GRADIENT_TEXTURE, 3, kAll, false, nullptr, 0, "uv", "color0", "color1"),
    TNN_ROW(CheckerTexture, NODE_CHECKER_TEXTURE, 1, kAll, false, nullptr, 0, "uv"),
    TNN_ROW(VoronoiTexture, NODE_VORONOI_TEXTURE, 1, kAll, false, nullptr, 0, "uv"),
    TNN_ROW(UserTexture0, NODE_USER_TEXTURE_0, 5, kAll, false, nullptr, 0, "in0", "in1", "in2", "in3", "in4"),
    TNN_ROW(UserTexture1, NODE_USER_TEXTURE_1, 5, kAll, false, nullptr, 0, "in0", "in1", "in2", "in3", "in4"),
    TNN_ROW(UserTexture2, NODE_USER_TEXTURE_2, 5, kAll, false, nullptr, 0, "in0", "in1", "in2", "in3", "in4"),
    TNN_ROW(UserTexture3, NODE_USER_TEXTURE_3, 5, kAll, false, nullptr, 0, "in0", "in1", "in2", "in3", "in4"),
    TNN_ROW(CustomTexture, NODE_CUSTOM_TEXTURE, 10, kAll, false, kMatxCustom, -1, "in0", "in1", "in2", "in3", "in4",
            "in5"),
    TNN_ROW(Noise3dTexture, NODE_3D_NOISE_TEXTURE, 1, kAll, false, nullptr, 0, "uv"),
    TNN_ROW(Checker3dTexture, NODE_3D_CHECKER_TEXTURE, 1, kAll, false, nullptr, 0, "uv"),
    TNN_ROW(ConstantTexture, NODE_CONSTANT_TEXTURE, 4, 0u, false, nullptr, 0),
    TNN_ROW(InputLookup, NODE_INPUT_LOOKUP, 1, 0u, false, kMatxNone, -1),
    TNN_ROW(MatXFresnel, MATX_UTIL_FRESNEL, 3, kAll, false, kMatxFresnel, -1, "ior", "normal", "viewdirection"),
};
#undef TNN_ROW
#undef TNN_CLOSURE_NAMES

// Taken from the array itself, so the index loop and getShaderNodeKinds() follow the table when
// rows change. The assertion below makes a change in the number of classes deliberate.
constexpr size_t kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);
static_assert(kKindCount == 55);

// Row of every type up to the last class, for the lookups every traversal
// step makes: index + 1, 0 for no class.
constexpr uint32_t kLastType = MATX_UTIL_FRESNEL;
struct KindIndex
{
    // Indexed by type number, gaps included, hence the size of kLastType + 1. A byte is enough
    // while the table has at most 255 rows; with 55, the largest stored value is 55. A row whose
    // type lies above kLastType would be written outside the array, so that constant must name the
    // highest type.
    std::array<uint8_t, kLastType + 1> m_row{};
};

const KindIndex& kindIndex()
{
    // A function-local static is built once, on the first call, and the language makes concurrent
    // first calls wait for it. It also works when the first lookup comes from another static's
    // constructor.
    static const KindIndex index = [] {
        KindIndex k;
        // Rows are filed by their own type number, so lookups don't depend on the table's order.
        // If two rows had the same type, the later one would win.
        for (size_t i = 0; i < kKindCount; ++i) k.m_row[kKinds[i].m_type] = static_cast<uint8_t>(i + 1);
        return k;
    }();
    return index;
}
} // namespace

// The pointer refers to the static table: it stays valid for the whole program and the caller must
// not free it.
const ShaderNodeKind* getShaderNodeKinds(size_t& count)
{
    count = kKindCount;
    return kKinds;
}

// Returns null both for numbers above the last class and for gaps between classes, so callers test
// the result before use.
const ShaderNodeKind* findShaderNodeKind(uint32_t type)
{
    // Must precede the array access, which does no range check of its own.
    if (type > kLastType) return nullptr;
    const uint8_t row = kindIndex().m_row[type];
    // Undoes the + 1 of the index: a stored 1 means kKinds[0], the AddClosure row, and 0 means no
    // class has this type.
    return row ? &kKinds[row - 1] : nullptr;
}

BumpMap::~BumpMap()
{
    // The constant at input 2 was made with the node and goes with it.
    delete m_distance;
}

// Returns a node the caller then owns, or null if the constant could not be connected.
// Construction takes two steps because the second one allocates and may fail.
ShaderNodeBase* BumpMap::create()
{
    BumpMap* node = new BumpMap();
    // Until create() returns, nothing else holds the node, so a throw from initialize() would leak
    // it. Deleting it also runs the destructor, which frees a constant that was already made; the
    // exception then goes on to the caller.
    try
    {
        if (!node->initialize())
        {
            delete node;
            return nullptr;
        }
    }
    catch (...)
    {
        delete node;
        throw;
    }
    return node;
}

bool BumpMap::initialize()
{
    // A second call keeps the existing constant, so none is leaked, but still connects it to input
    // 2 again, replacing whatever was put there in between.
    if (!m_distance)
    {
        m_distance = static_cast<ConstantTexture*>(ConstantTexture::create());
        m_distance->setValue({0.f, 0.f, 0.f, 0.f});
    }
    // BumpMap's row counts three inputs, so traversal reaches this constant at input 2 although
    // the row names just two. The slot doesn't own it: if another node is connected there,
    // m_distance still refers to the constant and the destructor still frees it.
    return connectInput(2, m_distance);
}
} // namespace TarnelNext
