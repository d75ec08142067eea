/*
 * Builds the table of context parameters once and copies it into maps owned by callers. Small
 * helpers pair each default with its type tag, and one long function enters the keys, partly as
 * literals and partly by counting. Keys run without a gap from 0x10B to 0x167, with 0x16B standing
 * alone. All insertions, here and into a caller's map, leave an existing key untouched, so
 * whichever entry comes first wins.
 */
#include "Renderer/ContextParameters.h"

#include <bit>
#include <string>

#include <Math/matrix.h>

#include "Tarnel/BuildInfo.h"

namespace Tarnel
{
namespace
{
using Map = std::map<uint32_t, ParameterDesc>;

// The value's C++ type and the type tag are kept together here, so a row cannot pair a float
// default with an integer tag. A key used twice raises no error: emplace drops the second entry.
void addUint(Map& m, uint32_t key, uint32_t value, const char* text)
{
    ParameterDesc d(text, KZR_PARAMETER_TYPE_UINT);
    d.SetDefault(value);
    m.emplace(key, d);
}

void addFloat(Map& m, uint32_t key, float value, const char* text)
{
    ParameterDesc d(text, KZR_PARAMETER_TYPE_FLOAT);
    d.SetDefault(value);
    m.emplace(key, d);
}

void addString(Map& m, uint32_t key, const char* value, const std::string& text)
{
    // Strings hand their default to the constructor, where the numeric helpers call SetDefault
    // afterwards.
    m.emplace(key, ParameterDesc(text, KZR_PARAMETER_TYPE_STRING, value));
}

Map build()
{
    Map m;
    addUint(m, 0x10B, 1, "Numbers of rendering iterations");
    addUint(m, 0x10C, 0, "Image filter to use");
    addFloat(m, 0x10D, 1.0f, "Image filter to use");
    // Descriptions are not unique: the five keys from 0x10E to 0x112 share this one. Only the key
    // identifies a parameter.
    addFloat(m, 0x10E, 2.0f, "Filter radius");
    addFloat(m, 0x10F, 1.5f, "Filter radius");
    addFloat(m, 0x110, 2.0f, "Filter radius");
    addFloat(m, 0x111, 2.0f, "Filter radius");
    addFloat(m, 0x112, 2.0f, "Filter radius");
    addUint(m, 0x113, 0, "Tonemapping operator");
    addFloat(m, 0x114, 1.0f, "Linear scale");
    addFloat(m, 0x115, 100.0f, "Linear sensitivity");
    addFloat(m, 0x116, 0.001f, "Photolinear exposure");
    addFloat(m, 0x117, 2.8f, "Photolinear fstop");
    addFloat(m, 0x118, 1.0f, "Reinhard prescale");
    addFloat(m, 0x119, 1.2f, "Reinhard postscale");
    addFloat(m, 0x11A, 3.75f, "Reinhard burn");
    addUint(m, 0x11B, 2, "Ray trace depth");
    addFloat(m, 0x11C, 0.0001f, "Ray epsilon");
    // The bit pattern is that of the largest finite float, so by default no finite radiance lies
    // above the limit.
    addFloat(m, 0x11D, std::bit_cast<float>(0x7F7FFFFFu), "Max radiance value");
    addUint(m, 0x11E, 0, "Flip framebuffer output along X axis");
    addUint(m, 0x11F, 1, "Flip framebuffer output along Y axis");
    addFloat(m, 0x120, 1.0f, "Texture gamma");
    addFloat(m, 0x121, 0.005f, "pdf Threshold");
    addUint(m, 0x122, 1, "render mode - Deprecated : use AOV instead");
    addFloat(m, 0x123, 0.0f, "roughness Cap");
    addFloat(m, 0x124, 1.0f, "Display gamma");
    addUint(m, 0x125, 64, "Maximum number of nodes that a material graph can support. Constant value.");
    {
        // There is no helper for four-component values, so the entry is assembled by hand.
        ParameterDesc d("Clipping Plane", KZR_PARAMETER_TYPE_FLOAT4);
        d.SetDefault(Kaltor::float3(0.0f, 0.0f, 0.0f, 0.0f));
        m.emplace(0x126, d);
    }
    // GPU names: indices 0-3 at 0x127, 4-7 at 0x12C, 8-15 at 0x142.
    for (uint32_t gpu = 0; gpu < 16; ++gpu)
    {
        // The names lie in three separate key ranges because other parameters occupy the keys
        // between them. Index 3 gives 0x12A, index 5 gives 0x12D and index 15 gives 0x149; a
        // single running key would collide with the CPU name at 0x12B.
        const uint32_t key = gpu < 4 ? 0x127 + gpu : gpu < 8 ? 0x12C + (gpu - 4) : 0x142 + (gpu - 8);
        addString(m, key, "", "Name of the GPU index " + std::to_string(gpu) + " in context. Constant value.");
    }
    addString(m, 0x12B, "", "Name of the CPU in context. Constant value.");
    addFloat(m, 0x130, 1.0f, "Exponential Tonemapping intensity");
    addUint(m, 0x131, 0xFFFFFFFFu, "framecount");
    addUint(m, 0x132, 0, "enable texture compression");
    addFloat(m, 0x133, 5.0f, "AO ray Length");
    addUint(m, 0x134, 0, "OOC texture cache");
    addUint(m, 0x135, 0, "optimization for preview render mode");
    addUint(m, 0x136, 128, "limit number of CPU threads. Constant value.");
    addString(m, 0x137, "", "last error message as string.");
    addUint(m, 0x138, 65535, "Ray trace depth");
    addUint(m, 0x139, 65535, "Ray trace depth");
    addString(m, 0x13A, "", "change the out-of-core directory path");
    addUint(m, 0x13B, 4095, "Ray trace depth");
    addUint(m, 0x13C, 65535, "Ray trace depth");
    addUint(m, 0x13D, 0xFFFFFFFFu, "unsingned int 32 render layer mask for shape");
    addUint(m, 0x13E, 0, "0 or 1 to disable/enable single BVH");
    addUint(m, 0x13F, 0, "0 or 1. Enable the transparent background");
    addUint(m, 0x140, 2, "shadow depth");
    addUint(m, 0x141, kCoreApiVersion, "corresponds to KZR_VERSION_MAJOR_MINOR_REVISION. Constant value.");
    {
        // A 64-bit entry is also assembled by hand, as the integer helper takes only 32 bits.
        ParameterDesc d("corresponds to KZR_VERSION_BUILD. Constant value.", KZR_PARAMETER_TYPE_LONGLONG);
        d.SetDefault(kCoreApiBuild);
        m.emplace(0x14A, d);
    }
    addUint(m, 0x14B, 0, "enable Metal Performance Shader - (0 or 1) - for MacOs only");
    // The defaults of these four entries are OpenCL source text, stored here as plain strings and
    // not compiled.
    addString(m, 0x14C, "out=make_float4(sin(_uv.x*PI)*sin(_uv.y*PI),0.0f,0.f,0.f);", "OpenCL procedural material code");
    addString(m, 0x14D, "out=make_float4(1.f,0.f,0.f,0.f);", "OpenCL procedural material code");
    addString(m, 0x14E, "out=make_float4(0.f,1.f,0.f,0.f);", "OpenCL procedural material code");
    addString(m, 0x14F, "out=make_float4(0.f,0.f,1.f,0.f);", "OpenCL procedural material code");
    addFloat(m, 0x150, -1.0f, "Mipmap LOD Offset");
    addUint(m, 0x151, 1, "set number of AO ray casts for AO node");
    addUint(m, 0x152, 1, "sampler type");
    addUint(m, 0x153, 8, "adaptive sampling - tile size");
    addUint(m, 0x154, 8, "adaptive sampling - min spp");
    addFloat(m, 0x155, 0.0f, "adaptive sampling - threshold");
    addFloat(m, 0x156, 2048.0f, "tile size");
    // Read-only object lists the core computes on request.
    static constexpr const char* kListed[] = {
        "kzr_camera",      "kzr_material_nodes", "kzr_light",       "kzr_shape",      "kzr_post_effect",
        "kzr_hetero_volume", "kzr_grid",         "kzr_buffer",      "kzr_image",      "kzr_framebuffer",
        "kzr_scene",       "kzr_curve",          "kzr_material_system", "kzr_composite", "kzr_lut",
    };
    // Keys follow the order of the array: kzr_camera gets 0x157 and kzr_lut, the fifteenth, gets
    // 0x165. Reordering the names changes their keys. A sixteenth name would take 0x166, and the
    // entry added under that key below would then be dropped without notice.
    uint32_t key = 0x157;
    // These entries carry type value 0 and get no default, unlike the rows made by the helpers.
    for (const char* kind : kListed)
        m.emplace(key++, ParameterDesc(std::string("list of allocated ( and not deleted ) ") + kind +
                                           " in this context - this parameter is in read-only",
                                       static_cast<kzr_parameter_type>(0)));
    addUint(m, 0x166, 1, "AA enabled");
    addUint(m, 0x167, 0, "number of active pixel");
    // The keys 0x168 to 0x16A get no entry, so code that walks a key range must allow for missing
    // keys.
    addUint(m, 0x16B, kEngineVersion, "Get the version of the plugin DLL attached to the KZR API. Constant value.");
    return m;
}
} // namespace

const std::map<uint32_t, ParameterDesc>& contextParameters()
{
    // A function-local static is initialised once even when several threads make the first call,
    // and the returned reference stays valid until static objects are destroyed at program exit.
    static const Map parameters = build();
    return parameters;
}

void insertContextParameters(std::map<uint32_t, ParameterDesc>& parameters)
{
    // A caller that wants its own description for a key must insert it before this call. Calling
    // again with the same map adds nothing.
    for (const auto& entry : contextParameters())
        parameters.insert(entry);
}
} // namespace Tarnel
