// Compilation of simple materials and descriptions into their device records.
#include "Material/SimpleMaterialSystem/SimpleMaterialSystem.h"

#include "Base/LogWriter.h"
#include "Texture/TextureSystem/TextureSystemBase.h"

#include <cmath>
#include <new>

namespace Tarnel
{
namespace
{
// Flattens the node graph into packed records: translate() turns one material into a MaterialCmp,
// and compile() runs it over the materials before packing each description into three words.
// Children are written as positions in the system's two arrays, so the records are only meaningful
// together and for the array order at the time of the call. Texture pointers become indices
// through the given texture system. Each step is also logged, and a failed append ends the run
// with bad_alloc.
constexpr const char* kBrdfNames[] = {
#define SIMPLE_BRDF_NAME(name, value) #name,
    GM_BRDF_TYPES(SIMPLE_BRDF_NAME)
#undef SIMPLE_BRDF_NAME
};
// Names are stored in list order and the macro's value is dropped, so looking one up by kind needs
// the values in GM_BRDF_TYPES to run from 0 without gaps.
constexpr uint32_t kBrdfNameCount = sizeof(kBrdfNames) / sizeof(kBrdfNames[0]);

// "\t<prefix>%s" with the kind's name, or its number above the table.
void logType(const char* prefix, uint32_t type, const char* suffix)
{
    LogWriter& log = LogWriter::getInstance();
    if (type < kBrdfNameCount)
        log.print(LOG_MAT, "%s%s%s", prefix, kBrdfNames[type], suffix);
    else
        log.print(LOG_MAT, "%s%d%s", prefix, static_cast<int>(type), suffix);
}

// Gives -1 for no texture system, for a slot that holds a path or a constant, and for an index too
// large for int32_t, such as 0xffffffff.
int32_t textureIndex(const TextureSystemBase* textures, const ParamSlot& slot)
{
    const TextureBase* t = slot.texture();
    if (!textures || !t) return -1;
    const uint32_t i = textures->indexOf(t);
    return i > 0x7fffffffu ? -1 : static_cast<int32_t>(i);
}

bool isMicrofacet(uint32_t t)
{
    return t == BRDF_MICROFACET || t == BRDF_MICROFACET_GGX || t == BRDF_MICROFACET_REFRACTION ||
           t == BRDF_MICROFACET_BECKMANN;
}

template <class T>
void append(Array<T>& out, const T& v)
{
    if (!out.pushBack(v)) throw std::bad_alloc();
}
} // namespace

// Keeps the stored kind in a local because r.m_type may be changed below, while the later choice
// of colour still goes by the stored one.
MaterialCmp SimpleMaterialSystem::translate(const TextureSystemBase* textures, const Material& m)
{
    MaterialCmp r;
    const uint32_t type = m.brdfType();
    r.m_type = type;
    r.m_ni = m.m_ni;
    r.m_d = m.m_d;
    r.m_params = m.m_params;
    r.m_vol = m.m_volume;
    r.m_kd = m.m_kd.m_value;
    if (m.m_kd.m_kind != ParamSlot::KIND_CONSTANT) r.m_kdTextureIdx = textureIndex(textures, m.m_kd);
    if (m.m_ks.m_kind != ParamSlot::KIND_CONSTANT) r.m_ksTextureIdx = textureIndex(textures, m.m_ks);
    if (m.m_bump.inUse()) r.m_bmpTextureIdx = textureIndex(textures, m.m_bump);
    if (isMicrofacet(type))
    {
        if (m.m_ns.m_kind == ParamSlot::KIND_CONSTANT)
        {
            const float ns = m.m_ns.m_value.x;
            // Turns the exponent into a roughness in (0, 1]: 10 gives 1 / 10^1.7, about 0.02,
            // while 0.5 would give about 3.2 and is capped at 1. From 98 up the lobe is treated as
            // a mirror, and zero or less counts as fully rough.
            if (ns >= 98.f)
            {
                r.m_type = BRDF_REFLECT;
                r.m_ns = 0.f;
            }
            else if (ns > 0.f)
                r.m_ns = std::fmin(1.f, 1.f / std::pow(ns, 1.7f));
            else
                r.m_ns = 1.f;
        }
        else
            r.m_nsTextureIdx = textureIndex(textures, m.m_ns);
    }
    // The record has a single colour, m_kd, so these kinds move their ks value and texture index
    // into it.
    if (type == BRDF_MICROFACET || type == BRDF_REFLECT || type == BRDF_REFRACT || type == BRDF_MICROFACET_GGX ||
        type == BRDF_MICROFACET_BECKMANN)
    {
        r.m_kd = m.m_ks.m_value;
        r.m_kdTextureIdx = r.m_ksTextureIdx;
    }
    else if (type == BRDF_EMISSIVE)
        r.m_kd = m.m_ke.m_value;
    // The ks index was only a staging value for the move above, so it leaves here as -1 for each
    // kind.
    r.m_ksTextureIdx = -1;
    return r;
}

// Appends without clearing, so the arrays must come in empty if child codes are to match record
// indices. If an append throws, the records already added stay in the arrays.
void SimpleMaterialSystem::compile(const TextureSystemBase* textures, Array<MaterialCmp>& materials,
                                   Array<MaterialDescCmp>& descriptions) const
{
    using namespace MaterialCmpCodec;
    LogWriter& log = LogWriter::getInstance();
    for (uint64_t i = 0; i < m_materials.getSize(); ++i)
    {
        const MaterialCmp r = translate(textures, *m_materials[i]);
        append(materials, r);
        log.print(LOG_MAT, "Leaf: %d: %s\n", static_cast<int>(i), m_materials[i]->getName());
        logType("\ttype: ", r.m_type, "\n");
        log.print(LOG_MAT, "\tkd: %3.2f, %3.2f, %3.2f, %3.2f\n", r.m_kd.x, r.m_kd.y, r.m_kd.z, r.m_kd.w);
        log.print(LOG_MAT, "\tns: %3.2f\n", r.m_ns);
        log.print(LOG_MAT, "\tni: %3.2f\n", r.m_ni);
        log.print(LOG_MAT, "\td: %3.2f\n", r.m_d);
    }
    for (uint64_t i = 0; i < m_descs.getSize(); ++i)
    {
        const MaterialDesc& d = *m_descs[i];
        const bool constantWeight = d.m_weight.m_kind == ParamSlot::KIND_CONSTANT;
        float w = constantWeight ? d.m_weight.m_value.x : 0.f;
        // With one child missing, the other takes the full weight: no top gives 1, no base gives
        // 0. The base test runs last, so with neither child w is 0.
        if (!d.m_top) w = 1.f;
        if (!d.m_base) w = 0.f;
        log.print(LOG_MAT, "Internal: %d: %s\n", static_cast<int>(i), d.getName());
        log.print(LOG_MAT, "\tweight: %3.2f\n", constantWeight ? d.m_weight.m_value.x : 0.f);
        log.print(LOG_MAT, "\tior: %3.2f, %3.2f\n", d.m_baseIor, d.m_topIor);
        MaterialDescCmp r;
        // The low half holds the texture index and bits 16 to 30 the weight. A constant 0.25
        // becomes 8191, so the word is 0x1fffffff.
        r.m_w32 = kNoTexture | compressWeight(w) << 16;
        if (!constantWeight && d.m_weight.texture())
        {
            const uint32_t t = textures ? textures->indexOf(d.m_weight.texture()) : 0xffffffffu;
            // Indices beyond the 16-bit field are refused rather than aliased.
            r.m_w32 = (r.m_w32 & 0xffff0000u) | (t < kNoTexture ? t : kNoTexture);
        }
        // Bit 31 is free for the mode because compressWeight() stays within 15 bits.
        if (d.m_mode == MaterialDesc::MODE_ADD) r.m_w32 |= kAddBit;
        const MaterialNode* children[2] = {d.m_base, d.m_top};
        const bool leaf[2] = {d.m_baseIsLeaf, d.m_topIsLeaf};
        const float ior[2] = {d.m_baseIor, d.m_topIor};
        for (int c = 0; c < 2; ++c)
        {
            // Base goes in the low half and top in the high half; an index of 1.5 is stored as
            // 9830.
            r.m_ior32 |= compressIor(ior[c]) << (16 * c);
            uint32_t code = kNotFound;
            if (leaf[c])
            {
                const int64_t p = children[c] ? materialPosition(children[c]) : -1;
                if (!children[c])
                {
                    log.print(LOG_MAT, "\tLeaf%d: NULL\n", c);
                    // An absent child is written like material 0; with one child missing, the
                    // weight forced above goes wholly to the other.
                    code = kLeafBit;
                }
                else if (p >= 0)
                {
                    // Only registered materials are read; a link may outlive its node.
                    const Material& m = *m_materials[static_cast<uint64_t>(p)];
                    const uint32_t type = m.brdfType();
                    log.print(LOG_MAT, "\tLeaf%d: %s(", c, m.getName());
                    logType("", type, "");
                    log.print(LOG_MAT, "), (%3.1f, %3.1f, %3.1f)\n", m.m_kd.m_value.x, m.m_kd.m_value.y,
                              m.m_kd.m_value.z);
                    // The leaf bit separates the two arrays: material 3 becomes 0x8003 and
                    // description 3 becomes 0x0003. A position above kMaxRecordIndex leaves the
                    // code at kNotFound.
                    if (static_cast<uint64_t>(p) <= kMaxRecordIndex) code = static_cast<uint32_t>(p) | kLeafBit;
                }
            }
            else
            {
                const int64_t p = descPosition(children[c]);
                if (p >= 0)
                {
                    log.print(LOG_MAT, "\tInt%d: %s\n", c, m_descs[static_cast<uint64_t>(p)]->getName());
                    if (static_cast<uint64_t>(p) <= kMaxRecordIndex) code = static_cast<uint32_t>(p);
                }
            }
            // Base material 3 with top description 2 packs to 0x00028003.
            r.m_data32 |= code << (16 * c);
        }
        append(descriptions, r);
    }
}

void SimpleMaterialSystem::compile(const TextureSystemBase* textures, Array<MaterialCmp>& materials,
                                   Array<MaterialDescCmp>& descriptions, Array<float>& extra0,
                                   Array<float>& extra1) const
{
    // Runs first, so if it throws the two float arrays keep their contents.
    compile(textures, materials, descriptions);
    extra0.clear();
    extra1.clear();
}
} // namespace Tarnel
