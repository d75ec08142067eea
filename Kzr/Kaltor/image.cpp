// Image operations: image creation from pixels, files and encoded files in memory, the image setters
// and the image query.
//
// An image's pixels travel to the engines inside the new node, during its node-created callbacks;
// once the node exists the core lets go of them, so the node keeps only the format, description,
// size, level count, file gamma and compressed-format code. Reading pixels back asks the engine.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ImagePixelBytes.h"
#include "ImageTiles.h"
#include "KzrContext.h"
#include "ObImageCache.h"
#include "ObjectCreation.h"
#include "SetterValues.h"

namespace {

// The source name every failure of the image operations carries.
constexpr const char* kImageSource = "Kzr/Kaltor/image";

#define KZR_IMAGE_THROW(code, message, object) \
    throw ObException(kImageSource, __LINE__, (code), (message), (object))

// The internal engine parameter by which an engine declares that it reads
// image files itself.
constexpr const char* kManageImageFileLoading = "plugin.manageImageFileLoading";

// The file gamma of an image whose file declares the sRGB colour space but no
// gamma: the float nearest 1/2.2.
constexpr float kSrgbFileGamma = 0.45454547f;
constexpr float kNoGamma = -1.0f;
constexpr uint8_t kSrgbUnknown = 0xFF;

// The fixed first word of the tile list that the query writes for KZR_IMAGE_UDIM.
constexpr uint64_t kTileListTag = 100;

// ---- Node access ---------------------------------------------------------------------------------

SGNode* RequireImage(const void* handle)
{
    if (!handle)
        KZR_IMAGE_THROW(KZR_ERROR_INVALID_PARAMETER, "null object", nullptr);
    SGNode* node = AsNode(handle);
    if (node->type != NodeTypes::Image)
        KZR_IMAGE_THROW(KZR_ERROR_INVALID_PARAMETER, "invalid argument type", node);
    return node;
}

// ---- Creation ------------------------------------------------------------------------------------

// The byte size of tightly packed raw pixels (the pitches are not used). A
// size of 0, or one that does not fit 64 bits, is refused.
uint64_t RawPixelBytes(const kzr_image_format& format, const kzr_image_desc& desc, SGNode* contextNode)
{
    const uint64_t size = KzrImage::PackedPixelBytes(format, desc);
    if (size == 0)
        KZR_IMAGE_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid image size", contextNode);
    return size;
}

// What a file creation stores when the engine reads the file itself: no
// pixels, block type 4 with no components, one level, no gamma.
ObImageCache::Entry EngineLoadedEntry()
{
    ObImageCache::Entry entry;
    entry.format = kzr_image_format{0, 4};
    entry.desc = kzr_image_desc{0, 0, 0, 0, 0};
    entry.compressedFormat = 0;
    entry.mipLevelCount = 1;
    entry.sizeInBytes = 0;
    entry.gamma = kNoGamma;
    entry.srgb = kSrgbUnknown;
    return entry;
}

// The gamma an image keeps from its file: the declared gamma, else that of
// the sRGB colour space when the file declares it (a PNG sRGB chunk, whatever
// its rendering intent), else none.
float FileGamma(const ObImageCache::Entry& entry) noexcept
{
    if (entry.gamma != kNoGamma)
        return entry.gamma;
    if (entry.srgb != kSrgbUnknown)
        return kSrgbFileGamma;
    return kNoGamma;
}

// True when the active engine declares that it reads image files itself. The
// engine's status is not looked at, only the value; a holder without an
// engine leaves the reading to the core.
bool EngineReadsImageFiles(SGNode* contextNode)
{
    const SGRendererHolder holder =
        contextNode->properties.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN);
    uint32_t manage = 0;
    if (holder && holder->renderer)
        holder->renderer->InternalGet1u(kManageImageFileLoading, &manage);
    return manage != 0;
}

// Reads the image `request` names through the context's image cache.
ObImageCache::Entry LoadThroughCache(SGNode* contextNode, const ObImageCache::IMAGE_INPUT_INFO& request)
{
    const SGImageCachePtr cache = contextNode->properties.GetProperty<SGImageCachePtr>(KZR_NODE_IMAGE_CACHE);
    if (!cache)
        throw ObrinSG::property_not_found_error();
    return cache->LoadImage(contextNode, request);
}

// The initialiser's values of an image read from a file.
void StoreFileImage(SGNode* image, const ObImageCache::Entry& entry, float fileGamma)
{
    StoreAndNotify(image, KZR_IMAGE_FORMAT, entry.format);
    StoreAndNotify(image, KZR_NODE_IMAGE_COMPRESSED_FORMAT, SGUInt(entry.compressedFormat));
    StoreAndNotify(image, KZR_IMAGE_DESC, entry.desc);
    StoreAndNotify(image, KZR_IMAGE_DATA, entry.pixels);
    StoreAndNotify(image, KZR_IMAGE_DATA_SIZEBYTE, SGUInt64(entry.sizeInBytes));
    StoreAndNotify(image, KZR_IMAGE_MIP_LEVEL_COUNT, SGUInt(entry.mipLevelCount));
    StoreAndNotify(image, KZR_IMAGE_FILE_GAMMA, fileGamma);
}

// Gives up the node's reference to its pixels once the engines have seen
// them: the array is emptied in place, without marking it dirty or telling
// anybody. The byte size stays.
void ReleasePixels(SGNode* image)
{
    image->properties.GetProperty<SGByteArray>(KZR_IMAGE_DATA).reset();
}

// The frame's steps from taking the references to delivering the handle, for
// an image read from a file (`name` non-null when the engine reads it).
kzr_status CreateFileImage(SGNode* contextNode, const ObImageCache::Entry& entry, const char* name,
                           kzr_image_t* out)
{
    const float fileGamma = name ? kNoGamma : FileGamma(entry);
    const CreationReferences refs = TakeReferences(contextNode, EngineReference::Held);
    SGNode* node = CreateObject(refs, NodeTypes::Image, [&](SGNode* image) {
        StoreFileImage(image, entry, fileGamma);
        if (name)
            StoreAndNotify(image, KZR_OBJECT_NAME, SGString(name));
    });
    ReleasePixels(node);
    return Deliver(node, out);
}

// ---- Query ---------------------------------------------------------------------------------------

// The engine holder of the image's context; null when there is none.
SGRendererHolder ImageEngineHolder(SGNode* image, SGNode* fallbackContext)
{
    SGNode* contextNode = image->properties.GetProperty<SGNode*>(KZR_NODE_CONTEXT);
    if (!contextNode)
        contextNode = fallbackContext;
    if (!contextNode)
        return nullptr;
    return contextNode->properties.GetProperty<SGRendererHolder>(KZR_CONTEXT_ACTIVE_PLUGIN);
}

size_t TileListBytes(const SGUIntNodeMap& tiles) noexcept
{
    return 2 * sizeof(uint64_t) + tiles.size() * (sizeof(SGNode*) + sizeof(uint32_t));
}

// The tile list: 100, the tile count, the tile handles, then the tile
// indices in the same order (the table's own).
void WriteTileList(const SGUIntNodeMap& tiles, unsigned char* out)
{
    const uint64_t header[2] = {kTileListTag, tiles.size()};
    std::memcpy(out, header, sizeof header);
    unsigned char* handles = out + sizeof header;
    unsigned char* indices = handles + tiles.size() * sizeof(SGNode*);
    for (const auto& [index, tile] : tiles) {
        std::memcpy(handles, &tile, sizeof tile);
        std::memcpy(indices, &index, sizeof index);
        handles += sizeof tile;
        indices += sizeof index;
    }
}

// The size the core reports for `key`. A key the image does not hold is
// "Property not found".
size_t CoreInfoSize(SGNode* image, uint32_t key)
{
    const SGPropertySet& properties = image->properties;
    switch (key) {
    case KZR_IMAGE_DATA:
        properties.GetIProperty(KZR_IMAGE_DATA); // the image must hold the key itself
        return properties.GetProperty<SGUInt64>(KZR_IMAGE_DATA_SIZEBYTE);
    case KZR_IMAGE_DATA_SIZEBYTE:
        properties.GetIProperty(key);
        return sizeof(SGUInt64);
    case KZR_IMAGE_UDIM:
        return TileListBytes(properties.GetProperty<SGUIntNodeMap>(key));
    case KZR_IMAGE_OCIO_COLORSPACE:
    case KZR_OBJECT_NAME:
        return properties.GetProperty<SGString>(key).size() + 1;
    default:
        return properties.GetIProperty(key).GetTypeSize();
    }
}

template <class T>
void WriteValue(SGNode* image, uint32_t key, void* data)
{
    const T& value = image->properties.GetProperty<T>(key);
    std::memcpy(data, &value, sizeof(T));
}

// Writes the value of `key` into `data`, which holds at least the size
// CoreInfoSize reported.
void WriteCoreInfo(ObRenderer& engine, SGNode* image, uint32_t key, void* data)
{
    switch (key) {
    case KZR_IMAGE_FORMAT: return WriteValue<kzr_image_format>(image, key, data);
    case KZR_IMAGE_DESC: return WriteValue<kzr_image_desc>(image, key, data);
    case KZR_IMAGE_DATA: return engine.GetImageData(image, data);
    case KZR_IMAGE_DATA_SIZEBYTE: return WriteValue<SGUInt64>(image, key, data);
    case KZR_IMAGE_WRAP:
    case KZR_IMAGE_FILTER:
    case KZR_IMAGE_MIP_LEVEL_COUNT:
    case KZR_OBJECT_UNIQUE_ID: return WriteValue<SGUInt>(image, key, data);
    case KZR_IMAGE_GAMMA:
    case KZR_IMAGE_FILE_GAMMA: return WriteValue<float>(image, key, data);
    case KZR_IMAGE_MIPMAP_ENABLED: return WriteValue<SGInt>(image, key, data);
    case KZR_IMAGE_UDIM:
        return WriteTileList(image->properties.GetProperty<SGUIntNodeMap>(key), static_cast<unsigned char*>(data));
    case KZR_IMAGE_OCIO_COLORSPACE:
    case KZR_OBJECT_NAME: {
        const SGString& text = image->properties.GetProperty<SGString>(key);
        std::memcpy(data, text.c_str(), text.size() + 1);
        return;
    }
    default:
        KZR_IMAGE_THROW(KZR_ERROR_INVALID_PARAMETER, "Invalid image info requested", image);
    }
}

void CheckInfoBuffer(size_t needed, size_t size)
{
    if (size < needed)
        KZR_IMAGE_THROW(KZR_ERROR_INVALID_PARAMETER, "", nullptr);
}

// The number a host passed for an enumeration, read as the 32 bits it is:
// hosts may pass numbers the enumeration does not name, which are stored too.
template <class Enum>
SGUInt RawEnumValue(const Enum& value) noexcept
{
    static_assert(sizeof(Enum) == sizeof(SGUInt), "enumerations cross the interface as 32 bits");
    SGUInt raw = 0;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------------

kzr_status KzrContext::kzrContextCreateImage_impl(kzr_context_t context, kzr_image_format format,
                                                  const kzr_image_desc* image_desc, const void* data,
                                                  kzr_image_t* out_image)
{
    return RunOperation([&] {
        ClearOut(out_image);
        SGNode* contextNode = RequireContext(context);
        RequireOut(out_image, contextNode);

        // The pixels are copied once, tightly packed, into an array the
        // engines share with the node during its creation.
        SGByteArray pixels;
        uint64_t size = 0;
        if (data) {
            if (!image_desc)
                KZR_IMAGE_THROW(KZR_ERROR_INVALID_PARAMETER, "null image description", contextNode);
            size = RawPixelBytes(format, *image_desc, contextNode);
            pixels = SGByteArray(new unsigned char[size]);
            std::memcpy(pixels.get(), data, size);
        }

        const CreationReferences refs = TakeReferences(contextNode, EngineReference::Held);
        SGNode* node = CreateObject(refs, NodeTypes::Image, [&](SGNode* image) {
            StoreAndNotify(image, KZR_IMAGE_FORMAT, format);
            if (image_desc)
                StoreAndNotify(image, KZR_IMAGE_DESC, *image_desc);
            if (pixels)
                StoreAndNotify(image, KZR_IMAGE_DATA, pixels);
            StoreAndNotify(image, KZR_IMAGE_DATA_SIZEBYTE, SGUInt64(size));
        });
        ReleasePixels(node);
        return Deliver(node, out_image);
    });
}

kzr_status KzrContext::kzrContextCreateImageFromFile_impl(kzr_context_t context, const char* path,
                                                          kzr_image_t* out_image)
{
    return RunOperation([&] {
        ClearOut(out_image);
        SGNode* contextNode = RequireContext(context);
        RequireOut(out_image, contextNode);
        if (!path)
            KZR_IMAGE_THROW(KZR_ERROR_INVALID_PARAMETER, "null path", contextNode);

        // An engine that reads image files itself gets an empty image that
        // carries the path as its name; the core does not open the file.
        if (EngineReadsImageFiles(contextNode))
            return CreateFileImage(contextNode, EngineLoadedEntry(), path, out_image);

        ObImageCache::IMAGE_INPUT_INFO request;
        request.kind = 'f';
        request.path = path;
        ObImageCache::Entry entry = LoadThroughCache(contextNode, request);
        return CreateFileImage(contextNode, entry, nullptr, out_image);
    });
}

kzr_status KzrContext::kzrContextCreateImageFromFileMemory_impl(kzr_context_t context, const char* extension,
                                                                const void* data, size_t size,
                                                                kzr_image_t* out_image)
{
    return RunOperation([&] {
        ClearOut(out_image);
        SGNode* contextNode = RequireContext(context);
        RequireOut(out_image, contextNode);
        if (!extension)
            KZR_IMAGE_THROW(KZR_ERROR_INVALID_PARAMETER, "null extension", contextNode);
        if (!data)
            KZR_IMAGE_THROW(KZR_ERROR_INVALID_PARAMETER, "null data", contextNode);

        // The encoded bytes are read in place, never copied; the core always
        // decodes them itself.
        ObImageCache::IMAGE_INPUT_INFO request;
        request.kind = 'm';
        request.extension = extension;
        request.data = data;
        request.size = size;
        ObImageCache::Entry entry = LoadThroughCache(contextNode, request);
        return CreateFileImage(contextNode, entry, nullptr, out_image);
    });
}

// ---- Query ---------------------------------------------------------------------------------------

kzr_status KzrContext::kzrImageGetInfo_impl(kzr_image_t image, kzr_image_info key, size_t size, void* data,
                                            size_t* size_ret)
{
    return RunOperation([&] {
        SGNode* node = RequireImage(image);
        const SGRendererHolder holder = ImageEngineHolder(node, GetContextNode());
        if (!holder || !holder->renderer)
            KZR_IMAGE_THROW(KZR_ERROR_INVALID_PARAMETER, "no renderer", nullptr);
        ObRenderer& engine = *holder->renderer;

        // The engine answers first; a key it leaves (size 0) is the core's.
        const size_t engineSize = engine.GetInfoSize(node, key);
        if (engineSize != 0) {
            if (size_ret)
                *size_ret = engineSize;
            if (data) {
                CheckInfoBuffer(engineSize, size);
                engine.GetInfo(node, key, data, size);
            }
            return KZR_SUCCESS;
        }

        const size_t needed = CoreInfoSize(node, key);
        if (data) {
            CheckInfoBuffer(needed, size);
            WriteCoreInfo(engine, node, key, data);
        }
        if (size_ret)
            *size_ret = needed;
        return KZR_SUCCESS;
    });
}

// ---- Setters -------------------------------------------------------------------------------------
// Every value is stored as given, without a range check: the engines decide
// what a wrap or filter number, a gamma or a colour-space name means.

kzr_status KzrContext::kzrImageSetWrap_impl(kzr_image_t image, kzr_image_wrap_type wrap)
{
    return RunOperation([&] {
        StoreAndNotify(RequireImage(image), KZR_IMAGE_WRAP, RawEnumValue(wrap));
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrImageSetFilter_impl(kzr_image_t image, kzr_image_filter_type filter)
{
    return RunOperation([&] {
        StoreAndNotify(RequireImage(image), KZR_IMAGE_FILTER, RawEnumValue(filter));
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrImageSetGamma_impl(kzr_image_t image, kzr_float gamma)
{
    return RunOperation([&] {
        StoreAndNotify(RequireImage(image), KZR_IMAGE_GAMMA, float(gamma));
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrImageSetMipmapEnabled_impl(kzr_image_t image, kzr_int enabled)
{
    return RunOperation([&] {
        StoreAndNotify(RequireImage(image), KZR_IMAGE_MIPMAP_ENABLED, SGInt(enabled));
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrImageSetOcioColorspace_impl(kzr_image_t image, const char* colorspace)
{
    return RunOperation([&] {
        SGNode* node = RequireImage(image);
        if (!colorspace)
            KZR_IMAGE_THROW(KZR_ERROR_INVALID_PARAMETER, "null colorspace", node);
        StoreAndNotify(node, KZR_IMAGE_OCIO_COLORSPACE, SGString(colorspace));
        return KZR_SUCCESS;
    });
}

kzr_status KzrContext::kzrImageSetUDIM_impl(kzr_image_t image, kzr_uint tile, kzr_image_t tile_image)
{
    return RunOperation([&] {
        SGNode* node = RequireImage(image);
        SGNode* tileNode = tile_image ? RequireOwned(RequireImage(tile_image)) : nullptr;

        // The table changes in place, without marking the property dirty; the
        // notification names the one index that changed. The context's tile
        // index learns of the new entry first (the step that can fail) and
        // forgets the old one last.
        SGUIntNodeMap& tiles = node->properties.GetProperty<SGUIntNodeMap>(KZR_IMAGE_UDIM);
        auto found = tiles.find(tile);
        SGNode* previous = found != tiles.end() ? found->second : nullptr;
        if (previous != tileNode) {
            if (tileNode)
                tileIndex.Add(tileNode, node, tile);
            if (!tileNode) {
                tiles.erase(found);
            } else if (previous) {
                found->second = tileNode;
            } else {
                try {
                    ObrinSG::PrepareInsert(tiles, true);
                    tiles.try_emplace(tile, tileNode);
                } catch (...) {
                    tileIndex.Remove(tileNode, node, tile);
                    throw;
                }
            }
            tileIndex.Remove(previous, node, tile);
        }
        node->NotifyPropertyChanged(KZR_IMAGE_UDIM, TileIndexAsPointer(tile));
        return KZR_SUCCESS;
    });
}
