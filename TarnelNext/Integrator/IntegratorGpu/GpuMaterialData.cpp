/*
 * Turns a scene's materials into the buffers and compile definitions that device kernels work
 * from. One pass of compile sorts the materials, maps the header table to the host, writes a
 * record per material id and appends each program to one byte array. The emission and lighting
 * tables are then derived from that array and the still mapped headers, so both must be written
 * before the mapping is returned. Failures are only noted on the way and reported at the end.
 * addDefinitions reads the bin count, closure limit and texture texts that compile leaves behind,
 * so it belongs after it.
 */
#include "Integrator/IntegratorGpu/GpuMaterialData.h"

#include "Common/LogWriter.h"
#include "Core/KernelTypes.h"
#include "Integrator/ConstantEmission.h"
#include "Integrator/IntegratorCpu/SurfaceHitReads.h"
#include "Integrator/IntegratorGpu/IntegratorGpuDebug.h"
#include "Material/MaterialSystem.h"
#include "Material/MaterialSystem/CompiledMaterial.h"

#include <Base/Array.h>
#include <Base/Error.h>

#include <kvn/Device.h>
#include <kvn/DeviceUtils.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace TarnelNext
{
namespace
{
// The record bytes this step writes: the gaps (4-7 volume, 10-11, 18-19)
// keep what they held.
constexpr size_t kGpuMatSurfaceAt = 0, kGpuMatHashIndexAt = 8, kGpuMatFlagsAt = 12, kGpuMatUserIdAt = 16;
// Records are written by byte offset but read back through MaterialHeader when the derived tables
// are made; these checks keep the two views in step.
static_assert(sizeof(MaterialHeader) == GpuMaterialData::kHeaderBytes);
static_assert(offsetof(MaterialHeader, m_surface) == kGpuMatSurfaceAt &&
              offsetof(MaterialHeader, m_materialHashIndex) == kGpuMatHashIndexAt &&
              offsetof(MaterialHeader, m_flags) == kGpuMatFlagsAt && offsetof(MaterialHeader, m_userId) == kGpuMatUserIdAt);

// Copies exactly sizeof(T) bytes, so the type named by the caller sets the field's width: a
// uint16_t at 8 touches bytes 8 and 9 and leaves 10 and 11 alone. memcpy also puts no alignment
// demand on the record.
template <typename T>
void gpuMaterialPut(unsigned char* record, size_t at, T value)
{
    std::memcpy(record + at, &value, sizeof(T));
}

constexpr int kGpuMatVideoMemoryCode = -3;
} // namespace

// Without a device the buffers stay unallocated. The lighting table is not made here but on its
// first write.
GpuMaterialData::GpuMaterialData(kvn::Device* device) : m_device(device)
{
    if (!m_device) return;
    m_materialBits.allocate(m_device, kInitialBytes, kvn::BufferBase::BUFFER_DEFAULT, kMaterialTag);
    m_materialHeaders.allocate(m_device, kInitialBytes, kvn::BufferBase::BUFFER_DEFAULT, kMaterialTag);
    m_materialEmissions.allocate(m_device, kInitialBytes, kvn::BufferBase::BUFFER_DEFAULT, kMaterialTag);
}

// m_binCount is already the number of groups plus one, and one more is added here: 5 groups give a
// count of 6 and a need of 7. The result is then held between the default and the largest limit,
// so small scenes share one value.
uint32_t GpuMaterialData::getBinLimit() const
{
    const uint32_t needed = uint32_t(std::max(m_binCount, 0)) + 1u;
    return std::clamp(needed, kDefaultBinLimit, kMaxBinLimit);
}

bool GpuMaterialData::makeOptionText(std::string& text)
{
    for (const char c : text)
    {
        // Plain char may be signed; without this cast bytes above 0x7F would compare below 0x20
        // and be refused as control characters.
        const auto u = static_cast<unsigned char>(c);
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if (c == '"' || c == '\'' || (!space && (u < 0x20 || u == 0x7F))) return false;
    }
    // A line comment would swallow the rest of the define.
    if (text.find("//") != std::string::npos) return false;
    // The device compiler splits its options at every blank, tabs included:
    // each run of blanks becomes an empty comment, which separates tokens as
    // a blank does once the define is read. After a '/' the comment would
    // open a line comment: there the blanks are dropped (a '/' joins no
    // following token but '/', '*' and '=', which are refused).
    std::string joined;
    joined.reserve(text.size());
    for (size_t i = 0; i < text.size();)
    {
        const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
        if (!isBlank(text[i]))
        {
            joined += text[i++];
            continue;
        }
        while (i < text.size() && isBlank(text[i])) ++i;
        // The empty test comes first because leading blanks arrive here before anything was
        // joined, and back() needs a character.
        if (joined.empty() || joined.back() != '/')
        {
            joined += "/**/";
            continue;
        }
        // Dropping the blanks would fuse the two characters into a comment opener or "/=". A run
        // of blanks at the very end has no next character and just disappears.
        if (i < text.size() && (text[i] == '/' || text[i] == '*' || text[i] == '=')) return false;
    }
    text = std::move(joined);
    return true;
}

// Builds two texts: the user functions one after another, and a switch body with one case per
// texture id. Id 7 with name foo gives "case 7:", a block calling foo on a to f and ans, and a
// break. Both members are replaced as a whole, so nothing of an earlier compile stays.
void GpuMaterialData::makeCustomTextureTexts(const MaterialSystem& system)
{
    std::string declarations;
    std::string calls;
    for (const auto& entry : system.getCustomTextures())
    {
        const MaterialSystem::CustomTextureFuncSet& set = entry.second;
        std::string code = set.m_code;
        std::string name = set.m_name;
        // Each text must stand in one compile option.
        if (!makeOptionText(code) || !makeOptionText(name) || name.find("/**/") != std::string::npos)
        {
            LogWriter::getInstance().print(LOG_ERROR,
                                           "custom texture %u: its code cannot be a compile option (quotes or "
                                           "control characters); left out\n",
                                           entry.first);
            continue;
        }
        // The unconverted code is appended here; the conversion is applied to the joined text
        // after the loop.
        declarations += set.m_code;
        char label[32];
        std::snprintf(label, sizeof(label), "%u", entry.first);
        calls += "case ";
        calls += label;
        calls += ":\n";
        calls += "{";
        calls += set.m_name;
        calls += "((float*)&a, (float*)&b, (float*)&c, (float*)&d, (float*)&e, (float*)&f, (float*)&ans); }\n";
        calls += "break;\n";
    }
    // Host-side qualifications in user code compile as OpenCL C.
    IntegratorGpuDebug::findAndReplaceAll(declarations, "Tarnel::", "");
    makeOptionText(declarations);
    makeOptionText(calls);
    m_customTextureDeclaration = std::move(declarations);
    m_customTextureCall = std::move(calls);
}

// The order of steps matters: offsets written to the headers depend on the order in which programs
// are appended, and the derived tables need both. The caller's texture set is added to, not
// cleared.
void GpuMaterialData::compile(MaterialSystem* system, const void** materials, int count,
                              std::set<const void*>* textures)
{
    if (!system) return;
    // A null list or negative count is treated as an empty scene, which still gets a header table
    // of one record and a bin count of 1.
    const int n = materials ? std::max(count, 0) : 0;
    // 1. Ascending material id.
    if (n > 1) system->sortMaterialById(materials, n);
    // 2.
    m_maxClosures = kMaxClosures;
    // 3.
    if (textures)
    {
        std::unordered_set<const void*> used;
        system->collectTextures(materials, n, &used, MaterialSystem::kCollectSurface | MaterialSystem::kCollectVolume);
        textures->insert(used.begin(), used.end());
    }

    // 4. The header table spans ids 0 .. largest + 1.
    uint64_t maxId = 0;
    for (int i = 0; i < n; ++i) maxId = std::max<uint64_t>(maxId, system->getMatId(materials[i]));
    // With a largest id of 9 this is 11 records, for ids 0 to 10. Ids index the table directly, so
    // gaps between ids cost unused records.
    const int64_t headerBytes = n > 0 ? int64_t(maxId + 2) * kHeaderBytes : kHeaderBytes;
    bool headersOk = true;
    if (m_materialHeaders.getByteSize() < headerBytes || !m_materialHeaders.isAllocated())
    {
        // A buffer that has no device yet goes through a zero-byte allocate before it grows. The
        // other buffers below follow the same pattern.
        if (!m_materialHeaders.m_device) m_materialHeaders.allocate(m_device, 0, kvn::BufferBase::BUFFER_DEFAULT, kMaterialTag);
        headersOk = m_materialHeaders.grow(headerBytes, false);
    }

    // 5. Map the table.
    unsigned char* table = nullptr;
    if (headersOk && m_device)
    {
        table = static_cast<unsigned char*>(m_device->getHostPtr(&m_materialHeaders, m_materialHeaders.getByteSize(), 1));
        // The host writes to the table only after this wait.
        kvn::DeviceUtils::waitForCompletion(m_device);
    }

    // 6. Headers, execution data and hash groups, in ascending id.
    Tarnel::Array<char> bits;
    // Materials whose compiled hash is equal share one group and later one number.
    std::unordered_map<uint32_t, std::vector<uint32_t>> groups;
    std::vector<uint32_t> compiledIds;
    bool bitsOk = true;
    for (int i = 0; i < n; ++i)
    {
        const void* material = materials[i];
        const uint32_t id = system->getMatId(material);
        // Null when the table could not be mapped. The loop still runs then, since the programs
        // and the groups do not depend on it.
        unsigned char* record = table ? table + size_t(id) * size_t(kHeaderBytes) : nullptr;
        if (record)
        {
            // The size of the array before this material is appended is the offset of its program:
            // if 320 bytes are already there, the program starts at 320.
            gpuMaterialPut<uint32_t>(record, kGpuMatSurfaceAt, uint32_t(bits.getSize()));
            // Only the low 16 bits fit the field, so a user id of 70000 is stored as 4464.
            gpuMaterialPut<uint16_t>(record, kGpuMatUserIdAt, uint16_t(system->getMaterialSurfaceUserId(material) & 0xFFFFu));
        }
        MaterialSystem::MaterialInfo info;
        system->getMaterialInfo(material, info);
        if (record) gpuMaterialPut<uint32_t>(record, kGpuMatFlagsAt, info.m_flags);
        std::unique_ptr<CompiledMaterial> compiled(system->compile(material));
        // A material without a compiled form joins no group and is not listed in compiledIds, so
        // the derived tables skip it.
        if (!compiled) continue;
        try
        {
            compiled->getExecutionData(bits);
            groups[compiled->getHash()].push_back(id);
            compiledIds.push_back(id);
        }
        catch (const std::bad_alloc&)
        {
            // The loop goes on, but the flag stops the upload and makes the derived tables be
            // built without programs.
            bitsOk = false;
        }
    }

    // 7. Group numbers from 1; bin count = groups + 1.
    uint32_t counter = 1;
    // Numbers follow the map's own iteration order, so they say only which materials belong
    // together. Two materials of hash A and one of hash B use the numbers 1 and 2, and the counter
    // ends at 3.
    for (const auto& group : groups)
    {
        if (table)
            for (const uint32_t id : group.second)
                gpuMaterialPut<uint16_t>(table + size_t(id) * size_t(kHeaderBytes), kGpuMatHashIndexAt, uint16_t(counter));
        // Counted with or without a table, because the bin limit in the kernel definitions depends
        // on it.
        ++counter;
    }
    m_binCount = int(counter);

    // 8-10. The custom-texture texts.
    makeCustomTextureTexts(*system);

    // 11. The execution data (grow only).
    const int64_t bitsBytes = int64_t(bits.getSize());
    if (bitsOk && bitsBytes > 0)
    {
        if (!m_materialBits.m_device) m_materialBits.allocate(m_device, 0, kvn::BufferBase::BUFFER_DEFAULT, kMaterialTag);
        // A buffer that is already large enough is reused, so a smaller scene leaves old bytes
        // beyond bitsBytes.
        if (m_materialBits.getByteSize() < bitsBytes) bitsOk = m_materialBits.grow(bitsBytes, false);
        if (bitsOk && m_device) m_device->copyH2D(&m_materialBits, bits.getPtr(), bitsBytes, 0, nullptr);
    }

    // The emission table, read while the headers are still mapped.
    const bool emissionsOk = !table || writeEmissions(table, bitsOk ? bits.getPtr() : nullptr, bitsBytes, compiledIds);
    // Cleared first because writeLightingOnly sets it only on success; a count left from an
    // earlier compile would vouch for a table that no longer matches.
    m_lightingOnlyCount = 0;
    const bool lightingOk =
        !table || writeLightingOnly(table, bitsOk ? bits.getPtr() : nullptr, bitsBytes, compiledIds);

    // 12. Back to the device.
    if (table) m_device->returnHostPtr(&m_materialHeaders, table);
    // Waits even when no table was mapped, as the copy of the local bits array may have been
    // queued.
    kvn::DeviceUtils::waitForCompletion(m_device);

    // 13.
    m_materialX = system->isMaterialXEnabled();

    if (!m_device) return;
    // Errors are raised only now, with the mapping returned and the members set, so nothing is
    // left half done however the report is handled.
    if (!headersOk || !table)
        Tarnel::ErrorStruct::processError(__FILE__, __LINE__, "material headers",
                                          "the material header table cannot be had on the device",
                                          kGpuMatVideoMemoryCode);
    if (!bitsOk)
        Tarnel::ErrorStruct::processError(__FILE__, __LINE__, "material bits",
                                          "the material execution data cannot be had on the device",
                                          kGpuMatVideoMemoryCode);
    // Stays true when there was no table to read, so a missing header table is reported once and
    // not again for each derived table.
    if (!emissionsOk)
        Tarnel::ErrorStruct::processError(__FILE__, __LINE__, "material emissions",
                                          "the material emission table cannot be had on the device",
                                          kGpuMatVideoMemoryCode);
    if (!lightingOk)
        Tarnel::ErrorStruct::processError(__FILE__, __LINE__, "material lighting table",
                                          "the hit fill's material table cannot be had on the device",
                                          kGpuMatVideoMemoryCode);
}

// Writes one byte per header, 1 where the surface program needs only the lighting fields of a hit.
// False means memory ran out; the early true returns leave the count at 0, which means no table.
bool GpuMaterialData::writeLightingOnly(const unsigned char* table, const char* bits, int64_t bitsBytes,
                                        const std::vector<uint32_t>& ids)
{
    // Without programs every hit is filled whole.
    if (ids.empty() || !bits || bitsBytes <= 0) return true;
    const uint64_t headerCount = uint64_t(m_materialHeaders.getByteSize()) / uint64_t(kHeaderBytes);
    if (headerCount > UINT32_MAX) return true;
    std::vector<unsigned char> lighting;
    try
    {
        // Zero asks for the full fill, the choice that holds for ids without an analysed program.
        lighting.assign(size_t(headerCount), 0u);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    const auto* headers = reinterpret_cast<const MaterialHeader*>(table);
    for (const uint32_t id : ids)
        if (id < headerCount)
            lighting[id] = surfaceReadsLightingFieldsOnly(reinterpret_cast<const u8*>(bits), uint64_t(bitsBytes),
                                                          headers[id].m_surface)
                               ? 1u
                               : 0u;
    const int64_t bytes = int64_t(lighting.size());
    if (!m_lightingOnly.m_device) m_lightingOnly.allocate(m_device, 0, kvn::BufferBase::BUFFER_DEFAULT, kMaterialTag);
    // The buffer only grows, so it may be longer than this table; m_lightingOnlyCount tells how
    // many bytes are current.
    if (m_lightingOnly.getByteSize() < bytes && !m_lightingOnly.grow(bytes, false)) return false;
    m_device->copyH2D(&m_lightingOnly, lighting.data(), bytes, 0, nullptr);
    // The source vector is a local, so the copy has to finish before this function returns.
    kvn::DeviceUtils::waitForCompletion(m_device);
    m_lightingOnlyCount = uint32_t(headerCount);
    return true;
}

// Writes two float4 per header, found at twice the material id: id 3 uses entries 6 and 7. The w
// of the first is 1 where a constant emission was found and 0 elsewhere.
bool GpuMaterialData::writeEmissions(const unsigned char* table, const char* bits, int64_t bitsBytes,
                                     const std::vector<uint32_t>& ids)
{
    // Without materials the headers say nothing either: nothing to write.
    if (ids.empty()) return true;
    // A record pair for every header the buffer holds, so that any material
    // index the header table answers for has one.
    const uint64_t headerCount = uint64_t(m_materialHeaders.getByteSize()) / uint64_t(kHeaderBytes);
    std::vector<float4> emissions;
    try
    {
        emissions.assign(size_t(headerCount) * 2u, float4{0.f, 0.f, 0.f, 0.f});
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // Without programs the zeroed table is still uploaded, which overwrites records of an earlier
    // compile.
    if (bits && bitsBytes > 0)
    {
        // Such programs call no custom texture.
        const std::unordered_map<uint32_t, MaterialSystem::CustomTextureFunction> noCustomTextures;
        const auto* headers = reinterpret_cast<const MaterialHeader*>(table);
        for (const uint32_t id : ids)
        {
            float4 e[2];
            if (!materialConstantEmission(reinterpret_cast<const u8*>(bits), uint64_t(bitsBytes), headers,
                                          headerCount, nullptr, id, e, noCustomTextures))
                continue;
            // The w from the evaluation is replaced by the marker, while the second float4 is kept
            // whole.
            emissions[2u * size_t(id)] = float4{e[0].x, e[0].y, e[0].z, 1.f};
            emissions[2u * size_t(id) + 1u] = e[1];
        }
    }
    // The vector counts float4 values, two per header, hence the halving: 11 headers give 22
    // values and 11 times kEmissionBytes.
    const int64_t bytes = int64_t(emissions.size()) * kEmissionBytes / 2;
    if (!m_materialEmissions.m_device) m_materialEmissions.allocate(m_device, 0, kvn::BufferBase::BUFFER_DEFAULT, kMaterialTag);
    if (m_materialEmissions.getByteSize() < bytes && !m_materialEmissions.grow(bytes, false)) return false;
    m_device->copyH2D(&m_materialEmissions, emissions.data(), bytes, 0, nullptr);
    kvn::DeviceUtils::waitForCompletion(m_device);
    return true;
}

void GpuMaterialData::addDefinitions(kvn::CompileOptions& options) const
{
    // When MaterialX is off the name is left undefined, not set to 0.
    if (m_materialX) options.addDefinition("ENABLE_MATX=1");
    options.addDefinition("MAX_CLOSURES=" + std::to_string(m_maxClosures));
    options.addDefinition("MAX_MAT_BIN_COUNT=" + std::to_string(getBinLimit()));
    options.addDefinition("CUSTOM_TEXTURE_DECLARATION=" + m_customTextureDeclaration);
    options.addDefinition("CUSTOM_TEXTURE_CALL=" + m_customTextureCall);
}
} // namespace TarnelNext
