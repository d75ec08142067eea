/*
 * Holds the second engine's context parameters as small constant tables and turns them into one
 * map from key to ParameterDesc. Numbers, texts, pointers and object-list names each have their
 * own table, while GPU names, the clipping plane and the build identifier are made in code. build
 * walks them all once, contextParameters keeps the result for the life of the program, and
 * GetContextParametersList adds it to a map the caller passes. Together the sources cover 0x10B to
 * 0x17D except 0x16A, so a new key must be checked against every table and against the keys that
 * build computes.
 */
#include "Core/KzrPlugin/ContextParameters.h"
#include "Core/KzrPlugin/RendererNext.h"

#include "Common/BuildInfo.h"

#include <Math/matrix.h>

#include <cfloat>
#include <string>

namespace RendererTarnelNext
{
namespace
{
using Map = std::map<uint32_t, ParameterDesc>;

// A parameter whose default is one number. The type column decides how build converts the value,
// so a fraction in a uint row would lose its part after the point.
struct NumberRow
{
    // Must differ from the keys of all the other tables, because add drops a second entry under
    // the same key.
    uint32_t key;
    kzr_parameter_type type;
    // The default: a uint's value, or a float's.
    double value;
    // A string literal in every row, so the pointer stays valid while the program runs.
    const char* description;
};

// Short names for the type column. build tests for the float type alone, so a row of any other
// type gets its default as a uint32_t.
constexpr kzr_parameter_type U = KZR_PARAMETER_TYPE_UINT;
constexpr kzr_parameter_type F = KZR_PARAMETER_TYPE_FLOAT;

// Double is wide enough for both kinds of default: it holds 0xFFFFFFFF (4294967295) exactly, where
// a float would round it to 4294967296 and no longer fit a uint32_t. The gaps in the keys, such as
// 0x126 to 0x12F, are filled by the other tables and by build. Several rows share a description
// ("Filter radius" stands at 0x10D to 0x112), so a row is identified by its key, not by its text.
constexpr NumberRow kNumbers[] = {
    {0x10B, U, 1, "Numbers of rendering iterations"},
    {0x10C, U, 0, "Image filter to use"},
    {0x10D, F, 1, "Filter radius"},
    {0x10E, F, 2, "Filter radius"},
    {0x10F, F, 1.5, "Filter radius"},
    {0x110, F, 2, "Filter radius"},
    {0x111, F, 2, "Filter radius"},
    {0x112, F, 2, "Filter radius"},
    {0x113, U, 0, "Tonemapping operator"},
    {0x114, F, 1, "Linear scale"},
    {0x115, F, 100, "Linear sensitivity"},
    {0x116, F, 0.001, "Photolinear exposure"},
    {0x117, F, 2.8, "Photolinear fstop"},
    {0x118, F, 1, "Reinhard prescale"},
    {0x119, F, 1.2, "Reinhard postscale"},
    {0x11A, F, 3.75, "Reinhard burn"},
    {0x11B, U, 2, "Ray trace depth"},
    {0x11C, F, 0.0001, "Ray epsilon"},
    {0x11D, F, FLT_MAX, "Max radiance value"},
    {0x11E, U, 0, "Flip framebuffer output along X axis"},
    {0x11F, U, 1, "Flip framebuffer output along Y axis"},
    {0x120, F, 1, "Texture gamma"},
    {0x121, F, 0.005, "pdf Threshold"},
    {0x122, U, 1, "render mode - Deprecated : use AOV instead"},
    {0x123, F, 0, "roughness Cap"},
    {0x124, F, 1, "Display gamma"},
    {0x125, U, 64, "Maximum number of nodes that a material graph can support. Constant value."},
    {0x130, F, 1, "Exponential Tonemapping intensity"},
    {0x131, U, 0xFFFFFFFFu, "framecount"},
    {0x132, U, 0, "enable texture compression"},
    {0x133, F, 5, "AO ray Length"},
    {0x134, U, 0, "OOC texture cache"},
    {0x135, U, 0, "optimization for preview render mode"},
    {0x136, U, 128, "limit number of CPU threads. Constant value."},
    {0x138, U, 65535, "Ray trace depth"},
    {0x139, U, 65535, "Ray trace depth"},
    {0x13B, U, 4095, "Ray trace depth"},
    {0x13C, U, 65535, "Ray trace depth"},
    {0x13D, U, 0xFFFFFFFFu, "unsingned int 32 render layer mask for shape"},
    {0x13E, U, 0, "0 or 1 to disable/enable single BVH"},
    {0x13F, U, 0, "0 or 1. Enable the transparent background"},
    {0x140, U, 2, "shadow depth"},
    {0x141, U, TarnelNext::kInterfaceVersion, "corresponds to KZR_VERSION_MAJOR_MINOR_REVISION. Constant value."},
    {0x14B, U, 0, "enable Metal Performance Shader - (0 or 1) - for MacOs only"},
    {0x150, F, 1, "Mipmap LOD Offset"},
    {0x151, U, 1, "set number of AO ray casts for AO node"},
    {0x152, U, 1, "sampler type"},
    {0x153, U, 8, "adaptive sampling - tile size"},
    {0x154, U, 8, "adaptive sampling - min spp"},
    {0x155, F, 0, "adaptive sampling - threshold"},
    {0x156, F, 2048, "tile size"},
    {0x166, U, 1, "AA enabled"},
    {0x167, U, 0, "number of active pixel"},
    {0x168, U, 0, "tracing enabled"},
    {0x16B, U, TarnelNext::kRevisionNumber,
     "Get the version of the plugin DLL attached to the KZR API. Constant value."},
    {0x16C, U, 4, "russian roulette depth"},
    {0x16D, U, 1, "render shadow on the shadow catcher in the Color AOV"},
    {0x173, U, 0, "Contour - contour use object ID"},
    {0x174, U, 0, "Contour - contour use material ID"},
    {0x175, U, 0, "Contour - contour use normals"},
    {0x176, F, 0, "Contour - normals threshold"},
    {0x177, F, 0, "Contour - line width for Object ID contour"},
    {0x178, F, 0, "Contour - line width for Material ID contour"},
    {0x179, F, 0, "Contour - line width for Normal contour"},
    {0x17A, F, 0, "Contour - antialiasing"},
    {0x17D, U, 1, "If disabled, the Motion will only be rendered on the VELOCITY_AOV, and not on the COLOR_AOV"},
};

// A parameter whose default is text; build gives each of these the string type, so the row needs
// no type column.
struct TextRow
{
    uint32_t key;
    const char* value;
    const char* description;
};

constexpr TextRow kTexts[] = {
    {0x12B, "", "Name of the CPU in context. Constant value."},
    {0x137, "", "last error message as string."},
    {0x13A, "", "change the out-of-core directory path"},
    {0x14C, "out=make_float4(sin(_uv.x*PI)*sin(_uv.y*PI),0.0f,0.f,0.f);", "OpenCL procedural material code"},
    {0x14D, "out=make_float4(1.f,0.f,0.f,0.f);", "OpenCL procedural material code"},
    {0x14E, "out=make_float4(0.f,1.f,0.f,0.f);", "OpenCL procedural material code"},
    {0x14F, "out=make_float4(0.f,0.f,1.f,0.f);", "OpenCL procedural material code"},
    {0x169, "", "tracing path"},
    {0x170, "", "cache for images"},
    {0x171, "", "OpenColorIO config path"},
    {0x172, "", "OpenColorIO rendering color space"},
    {0x17B, "", "GPU integrator name"},
    {0x17C, "", "CPU integrator name"},
};

// A parameter holding a pointer; the row has no default column because build gives each one a
// 64-bit zero.
struct PointerRow
{
    uint32_t key;
    const char* description;
};

constexpr PointerRow kPointers[] = {
    {0x16E, "Render Update Callback function pointer"},
    {0x16F, "Render Update Callback user data pointer"},
};

// The object lists 0x157 to 0x165, in key order.
constexpr const char* kListedObjects[] = {
    "kzr_camera", "kzr_material_nodes", "kzr_light",  "kzr_shape",           "kzr_post_effect",
    "kzr_hetero_volume", "kzr_grid",   "kzr_buffer", "kzr_image",           "kzr_framebuffer",
    "kzr_scene",  "kzr_curve",         "kzr_material_system", "kzr_composite", "kzr_lut",
};

// emplace leaves an existing entry alone, so with a repeated key the first one added wins and the
// later one vanishes without an error. The order of the steps in build therefore decides such a
// clash.
void add(Map& m, uint32_t key, const ParameterDesc& d)
{
    m.emplace(key, d);
}

// Runs through the sources one after the other and returns a map of 114 entries, sorted by key
// whatever order they were added in.
Map build()
{
    Map m;
    for (const NumberRow& row : kNumbers)
    {
        ParameterDesc d(row.description, row.type);
        // The casts hand SetDefault a value of the row's own type instead of the table's double.
        // 0.001, for instance, becomes the nearest float here.
        if (row.type == KZR_PARAMETER_TYPE_FLOAT)
            d.SetDefault(static_cast<float>(row.value));
        else
            d.SetDefault(static_cast<uint32_t>(row.value));
        add(m, row.key, d);
    }
    for (const TextRow& row : kTexts)
        add(m, row.key, ParameterDesc(row.description, KZR_PARAMETER_TYPE_STRING, row.value));
    // GPU names: indices 0-3 at 0x127, 4-7 at 0x12C, 8-15 at 0x142.
    for (uint32_t gpu = 0; gpu < 16; ++gpu)
    {
        // The sixteen names lie in three separate key ranges, since 0x12B is the CPU name and
        // 0x130 to 0x141 are other parameters. GPU 3 gets 0x12A, GPU 5 gets 0x12C + 1 = 0x12D and
        // GPU 15 gets 0x142 + 7 = 0x149, just below the build identifier at 0x14A.
        const uint32_t key = gpu < 4 ? 0x127 + gpu : gpu < 8 ? 0x12C + (gpu - 4) : 0x142 + (gpu - 8);
        add(m, key,
            ParameterDesc("Name of the GPU index " + std::to_string(gpu) + " in context. Constant value.",
                          KZR_PARAMETER_TYPE_STRING, ""));
    }
    {
        ParameterDesc d("Clipping Plane", KZR_PARAMETER_TYPE_FLOAT4);
        d.SetDefault(Kaltor::float3(0.0f, 0.0f, 0.0f, 0.0f));
        add(m, 0x126, d);
    }
    {
        ParameterDesc d("corresponds to KZR_VERSION_BUILD. Constant value.", KZR_PARAMETER_TYPE_LONGLONG);
        d.SetDefault(static_cast<int64_t>(TarnelNext::kBuildIdentifier));
        add(m, 0x14A, d);
    }
    // The key follows from the position in the list, so reordering the names would move their
    // keys: "kzr_camera" is 0x157 and "kzr_lut", the fifteenth, is 0x165. A sixteenth name would
    // land on 0x166, which kNumbers already holds, and add would drop it.
    for (uint32_t i = 0; i < std::size(kListedObjects); ++i)
    {
        ParameterDesc d(std::string("list of allocated ( and not deleted ) ") + kListedObjects[i] +
                            " in this context - this parameter is in read-only",
                        static_cast<kzr_parameter_type>(0));
        d.SetDefault(static_cast<uint64_t>(0));
        add(m, 0x157 + i, d);
    }
    for (const PointerRow& row : kPointers)
    {
        ParameterDesc d(row.description, static_cast<kzr_parameter_type>(0));
        d.SetDefault(static_cast<uint64_t>(0));
        add(m, row.key, d);
    }
    return m;
}
} // namespace

const std::map<uint32_t, ParameterDesc>& contextParameters()
{
    // A function-local static: the build runs on the first call, and later calls return a
    // reference to the same map.
    static const Map table = build();
    return table;
}

// Nothing is cleared first, so entries the caller already has under other keys stay in the map.
void RendererNext::GetContextParametersList(ParameterDescMap& parameters)
{
    for (const auto& [key, description] : contextParameters())
        parameters.emplace(key, description);
}
} // namespace RendererTarnelNext
