#pragma once

// TarnelNext::Texture: the image texture. It keeps the raw texels in the
// format of its type (texture row 0 is the source's last row) and the
// compiled store that uploads copy to the device: BC3 blocks with a mip
// chain, smallest level first, for an RGBA8 texture, colour-converted
// shared-exponent words for an RGBA16F one. Loading fills the raw store from
// memory (load8 / load32) or names a file that the next compile reads;
// compile (TextureCompile.cpp) builds the compiled store, through the build
// cache for textures of more than 4096 texels.
#include "Material/Texture/TextureBase.h"
#include "Material/Texture/TextureRecord.h"

#include <Base/Array.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace TarnelNext
{
// Textures with more texels than this go through the build cache.
constexpr uint64_t kTextureCacheMinTexels = 4096;

struct TextureImpl
{
    std::string path;
    // One compile at a time: 0 free, 1 held.
    std::atomic<uint8_t> lock{0};
    uint32_t buildHash = 0;
    const Options* options = nullptr;
};

class Texture : public TextureBase
{
public:
    Texture(TextureType type, uint32_t id);
    ~Texture() override;

    // Flag word exactly TEX_FLAG_COMPRESSED, compiled store emptied, no
    // mip levels.
    void init();
    void load(const char* path, const Options* options) override;
    bool isLoaded() const { return m_raw.getSize() != 0 || m_data.getSize() != 0; }
    // Resizes the raw store to texels times the bytes per texel of the type;
    // false (store emptied) when that size cannot be had or held.
    bool setSize(uint64_t texels);
    const uint8_t* beginRaw() const { return m_raw.getSize() ? &m_raw[0] : nullptr; }
    uint64_t getRawStoreSize() const { return m_raw.getSize(); }
    const char* getPath() const override { return m_impl->path.c_str(); }
    int2 getRes() const override { return m_res; }
    int32_t getChannels() const { return m_channels; }
    // The compiled store's words.
    const uint32_t* beginCompiled() const { return m_data.getSize() ? &m_data[0] : nullptr; }
    uint64_t getCompiledWordCount() const { return m_data.getSize(); }

    uint32_t getRawSize() const override { return getRawSizeMip(0); }
    const void* begin() const override;
    uint32_t getRawSizeMip(int level) const override;
    int2 getResMip(int level) const override;
    const void* beginMip(int level) const override;
    uint32_t getRawSizeLow() const override;
    int2 getResLow() const override;
    const void* beginLow() const override;
    float4 get(int x, int y, int level) const override;

    int compile(const Options* options) override;
    uint64_t getNativeSize() override;
    void getNativeData(uint8_t* dst, uint64_t size) override;
    void loadImpl(const char* path, const Options* options);
    uint32_t computeBuildHash() const;

    void saveDataAsPng(const char* path) const;
    void saveUncompressedDataAsPng(const char* path);
    void saveCompressedDataAsPng(const char* path) const;

    // Compresses one level of w x h RGBA8 texels into BC3 blocks, rows and
    // columns past the edge repeating the last ones.
    static void compress(const uint8_t* texels, int2 res, uint32_t* out);

    friend class TextureBase;

private:
    // The mip chain of the RGBA8 raw store, colour-converted (steps of
    // compile); false when no texels to build from.
    bool buildMips(const Options* options);
    // Reads the image file at the path into the raw store.
    bool readImage(const char* path);
    // Takes the compiled store and its description from a record.
    void adoptRecord(const TextureRecord& record, const uint8_t* words);
    // The build-cache key block K.
    void buildKey(std::string& key, const Options* options) const;
    void entryName(std::string& name, const std::string& key) const;

    std::unique_ptr<TextureImpl> m_impl;

protected:
    Tarnel::Array<uint8_t, 128> m_raw;
    Tarnel::Array<uint32_t, 128> m_data;
    int32_t m_channels = 0;
};
} // namespace TarnelNext
