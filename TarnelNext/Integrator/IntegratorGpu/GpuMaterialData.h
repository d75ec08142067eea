#pragma once

// TarnelNext::GpuMaterialData: what the wavefront shading programs need of a
// scene's materials on the device, written by compileMaterial of the
// wavefront and contour integrators (both run this one algorithm on their
// own record): a table of 20-byte MaterialHeader records indexed by material
// id, one byte stream of MaterialBits records, the grouping of materials by
// the hash of their compiled graph that drives material sorting, and the
// source texts of the custom-texture functions and of their dispatcher,
// and for light sampling the radiance of the materials that emit the same
// at every point of a face side (two float4 records per header: front and
// back side, w 1 in the front record where the material is one of those),
// and for the hit fill one byte per header, 1 where the material's surface
// program reads no more of a hit than its lighting fields
// (surfaceReadsLightingFieldsOnly; the hit fill's table, HitFill).
//
// The texts reach the programs as compile definitions (addDefinitions), so
// a program is rebuilt exactly when a text, the closure limit, the bin count
// limit or the MaterialX flag changes.
#include <kvn/Buffer.h>
#include <kvn/CompileOptions.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kvn
{
class Device;
}

namespace TarnelNext
{
class MaterialSystem;

class GpuMaterialData
{
public:
    static constexpr int64_t kInitialBytes = 1024;
    // Material buffers are counted under tag 0.
    static constexpr int32_t kMaterialTag = 0;
    static constexpr int kMaxClosures = 6;
    // The bin kernels' counter arrays: 64 bins, more when a scene has more
    // hash groups (bin 0 is finished paths, bin count itself the hits
    // without material), at most kMaxBinLimit so the kernels' local arrays
    // stay small; bins beyond fold onto the others.
    static constexpr uint32_t kDefaultBinLimit = 64;
    static constexpr uint32_t kMaxBinLimit = 2048;
    static constexpr int64_t kHeaderBytes = 20;
    static constexpr int64_t kMaterialBitsBytes = 20;
    static constexpr int64_t kEmissionBytes = 32;

    // Makes the device buffers (1,024 bytes each, tag 0).
    explicit GpuMaterialData(kvn::Device* device);
    GpuMaterialData(const GpuMaterialData&) = delete;
    GpuMaterialData& operator=(const GpuMaterialData&) = delete;

    // Sorts the handles by material id in place, collects the textures they
    // use, writes the header of every id and appends its execution data,
    // numbers the hash groups from 1 and makes the custom-texture texts. The
    // header buffer only grows ((largest id + 2) x 20 bytes); records of ids
    // not visited keep their bytes. The emission table is written whole when
    // there are materials, one record pair per header the header buffer
    // holds (zero for ids not visited).
    // The lighting table is written whole too, one byte per header the
    // header buffer holds (0 for ids not visited or not compiled).
    // A header, emission or lighting buffer the device refuses to give or to
    // map raises the engine error "out of video memory" (-3) after the texts
    // and counts are set.
    void compile(MaterialSystem* system, const void** materials, int count, std::set<const void*>* textures);

    // ENABLE_MATX=1 with MaterialX materials, MAX_CLOSURES, MAX_MAT_BIN_COUNT,
    // CUSTOM_TEXTURE_DECLARATION and CUSTOM_TEXTURE_CALL, in this order.
    void addDefinitions(kvn::CompileOptions& options) const;

    // Hash groups plus 1: the bin kernels' material count.
    int getBinCount() const { return m_binCount; }
    // The value of MAX_MAT_BIN_COUNT: 64, or bin count + 1 when larger (at
    // most kMaxBinLimit); the bin counter buffers hold this many counters.
    uint32_t getBinLimit() const;
    int getMaxClosures() const { return m_maxClosures; }
    bool hasMaterialX() const { return m_materialX; }
    const std::string& getCustomTextureDeclaration() const { return m_customTextureDeclaration; }
    const std::string& getCustomTextureCall() const { return m_customTextureCall; }
    kvn::Buffer<unsigned char>& getMaterialBits() { return m_materialBits; }
    kvn::Buffer<unsigned char>& getMaterialHeaders() { return m_materialHeaders; }
    const kvn::Buffer<unsigned char>& getMaterialBits() const { return m_materialBits; }
    const kvn::Buffer<unsigned char>& getMaterialHeaders() const { return m_materialHeaders; }
    kvn::Buffer<unsigned char>& getMaterialEmissions() { return m_materialEmissions; }
    const kvn::Buffer<unsigned char>& getMaterialEmissions() const { return m_materialEmissions; }
    // The hit fill's table and the number of its bytes that count (0 before
    // a compile with materials, or where the table could not be written).
    const kvn::Buffer<unsigned char>& getLightingOnly() const { return m_lightingOnly; }
    uint32_t getLightingOnlyCount() const { return m_lightingOnlyCount; }

    // A text that can stand as one compile-option value: every whitespace
    // character becomes a tab. False (text untouched) when it holds a quote,
    // a backslash before a line end, or any other control character, which
    // an option string cannot carry.
    static bool makeOptionText(std::string& text);

private:
    void makeCustomTextureTexts(const MaterialSystem& system);
    // Runs once per side each material of ids (compiled into the mapped
    // header table and bits, null when the execution data could not be had)
    // whose program emits the same over a face side, and uploads the
    // emission table; false when the device will not hold it.
    bool writeEmissions(const unsigned char* table, const char* bits, int64_t bitsBytes,
                        const std::vector<uint32_t>& ids);
    // The same materials' lighting table; false when the device will not
    // hold it (the count is then 0).
    bool writeLightingOnly(const unsigned char* table, const char* bits, int64_t bitsBytes,
                           const std::vector<uint32_t>& ids);

    kvn::Device* m_device;
    kvn::Buffer<unsigned char> m_materialBits;
    kvn::Buffer<unsigned char> m_materialHeaders;
    kvn::Buffer<unsigned char> m_materialEmissions;
    kvn::Buffer<unsigned char> m_lightingOnly;
    uint32_t m_lightingOnlyCount = 0;
    int m_maxClosures = kMaxClosures;
    int m_binCount = 1;
    std::string m_customTextureDeclaration;
    std::string m_customTextureCall;
    bool m_materialX = false;
};
} // namespace TarnelNext
