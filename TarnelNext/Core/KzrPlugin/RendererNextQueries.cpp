// The renderer's context queries, frame-buffer calls, statistics and the
// camera lens translation.
#include "Core/KzrBackendTarnelNext.h"
#include "Core/KzrPlugin/KZRNodeEx_Image.h"
#include "Core/KzrPlugin/RendererErrors.h"
#include "Core/KzrPlugin/RendererNext.h"
#include "Core/LpeConstants.h"

#include <Plugin/CreationFlags.h>
#include <engineplugin/InputChecks.h>

#include <ObrinSG.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace RendererTarnelNext
{
namespace
{
// GetInfo answers these three keys with a raw object pointer taken from the backend at index (0,
// 0), so GetInfoSize reports 8 bytes for each of them.
constexpr uint32_t kClContextKey = 0x3001;
constexpr uint32_t kClDeviceKey = 0x3002;
constexpr uint32_t kClQueueKey = 0x3003;
} // namespace

// Leaves out untouched when key is not a device name key. Otherwise out is always assigned, with
// an empty string if the backend has no name to give.
void RendererNext::GetDeviceName(kzr_context_info key, std::string& out) const
{
    const uint32_t mask = Tarnel::deviceBitOfNameKey(key, 0);
    if (!mask)
        return;
    KzrBackend& facade = backend();
    // The board name wins. A null or empty one falls through to the plain device name below.
    const char* board = facade.getDeviceInfo(mask, KzrBackend::BoardName);
    if (board && board[0])
    {
        out = board;
        return;
    }
    const char* name = facade.getDeviceInfo(mask, KzrBackend::Name);
    out = name ? name : "";
}

// Must agree with GetInfo on each key, because a caller sizes its buffer from this result.
size_t RendererNext::GetInfoSize(kzr_context_info key) const
{
    if (Tarnel::deviceBitOfNameKey(key, 0))
    {
        std::string name;
        GetDeviceName(key, name);
        // The extra byte is the terminator: a device named "GPU" needs 4 bytes, and an empty name
        // still needs 1.
        return name.size() + 1;
    }
    if (key == kClContextKey || key == kClDeviceKey || key == kClQueueKey)
        return 8;
    // The function relies on fail not returning, since no value follows it.
    fail(KZR_ERROR_INVALID_PARAMETER, "Invalid context info requested");
}

void RendererNext::GetInfo(kzr_context_info key, void* data, size_t size) const
{
    // Name keys form a range tested by deviceBitOfNameKey, so they are handled before the switch
    // on single keys.
    if (Tarnel::deviceBitOfNameKey(key, 0))
    {
        std::string name;
        GetDeviceName(key, name);
        if (!data || size < name.size() + 1)
            fail(KZR_ERROR_INVALID_PARAMETER, "Invalid info size");
        std::memcpy(data, name.c_str(), name.size() + 1);
        return;
    }
    // This cast is unchecked. It depends on backend() holding a KzrBackendTarnelNext, the type
    // that offers the three getters used below.
    const auto& facade = static_cast<const TarnelNext::KzrBackendTarnelNext&>(backend());
    void* object = nullptr;
    switch (static_cast<uint32_t>(key))
    {
    case kClContextKey: object = facade.getContext(0, 0); break;
    case kClDeviceKey: object = facade.getDevice(0, 0); break;
    case kClQueueKey: object = facade.getCommandQueue(0, 0); break;
    case KZR_CONTEXT_ACTIVE_PIXEL_COUNT:
        if (!data || size < 4)
            fail(KZR_ERROR_INVALID_PARAMETER, "Invalid info size");
        // The four bytes are zeroed before the error is raised, so a caller that ignores the error
        // reads 0 and not stale memory.
        std::memset(data, 0, 4);
        fail(KZR_ERROR_UNIMPLEMENTED, "feature not implemented");
    default: fail(KZR_ERROR_INVALID_PARAMETER, "Invalid context info requested");
    }
    if (!data || size < sizeof object)
        fail(KZR_ERROR_INVALID_PARAMETER, "Invalid info size");
    // Copies the pointer value itself, not the object it points to; the caller receives a handle.
    std::memcpy(data, &object, sizeof object);
}

void RendererNext::FrameBufferClear(Node* frameBuffer)
{
    KzrBackend& facade = backend();
    translateEngineErrors([&] { facade.frameBufferClear(handleOf(frameBuffer)); });
}

void RendererNext::FrameBufferClearWithColor(Node* frameBuffer, float3 /*colour*/)
{
    FrameBufferClear(frameBuffer);
}

void RendererNext::FrameBufferGetData(Node* frameBuffer, void* data)
{
    KzrBackend& facade = backend();
    if (!frameBuffer)
        fail(KZR_ERROR_INVALID_OBJECT, "null");
    const kzr_framebuffer_desc desc = frameBuffer->properties.GetProperty<kzr_framebuffer_desc>(KZR_FRAMEBUFFER_DESC);
    const kzr_framebuffer_format format =
        frameBuffer->properties.GetProperty<kzr_framebuffer_format>(KZR_FRAMEBUFFER_FORMAT);
    translateEngineErrors([&] {
        // The caller's buffer holds the frame buffer in its own format: the
        // engine's pixels must be of that size, and a half-float format gets
        // the engine's float pixels converted.
        int width = 0;
        int height = 0;
        facade.onGetInt2(handleOf(frameBuffer), "resolution", &width, &height);
        // A negative engine size is clamped to 0 before the cast, as -1 would otherwise turn into
        // a huge unsigned number. Both sides must match exactly, because the count passed on below
        // comes from the descriptor and not from the engine.
        if (static_cast<uint64_t>(std::max(width, 0)) != desc.fb_width ||
            static_cast<uint64_t>(std::max(height, 0)) != desc.fb_height)
            fail(KZR_ERROR_INTERNAL_ERROR, "the frame buffer does not hold its pixels", frameBuffer);
        // The pixel count is widened to 64 bits before the multiplication so that large sizes
        // cannot wrap. The engine read is passed as a callback, which lets
        // deliverFrameBufferPixels choose the float buffer it fills.
        Tarnel::deliverFrameBufferPixels(format, uint64_t{desc.fb_width} * desc.fb_height, data,
                                         [&](float* pixels) { facade.frameBufferRead(handleOf(frameBuffer), pixels); });
    });
}

void RendererNext::GetRenderStatistics(kzr_render_statistics& statistics)
{
    KzrBackend& facade = backend();
    translateEngineErrors([&] {
        // The three memory figures are asked for with a null handle, as they belong to no single
        // engine object.
        facade.onGetUint64(nullptr, "gpumem", &statistics.gpuMemoryUsed);
        facade.onGetUint64(nullptr, "maxgpumem", &statistics.gpuMemoryMax);
        facade.onGetUint64(nullptr, "maxgpumemallocsize", &statistics.gpuMaxAllocationSize);
        statistics.reserved = 0;
    });
}

void RendererNext::SetAOVindexLookup(int32_t key, float3 colour)
{
    KzrBackend& facade = backend();
    // The longest int32_t takes 11 characters, so "colortable" plus the number and terminator
    // needs at most 22 of the 32 bytes. Key 3 sets "colortable3".
    char name[32];
    std::snprintf(name, sizeof name, "colortable%d", key);
    translateEngineErrors([&] { facade.onSetF4(contextHandle(), name, colour.x, colour.y, colour.z, colour.w); });
}

// Derives the engine's field of view, lens radius and sensor size from the camera node's f-stop,
// focal length and sensor size. Lengths on the node are in millimetres and are divided by 1000
// here. With 50 mm, f/2 and a 24 mm sensor height, focal is 0.05, fov is 2 * atan(0.024 / 0.1),
// about 0.471 radians, and lensr is 0.05 / 4 = 0.0125.
void RendererNext::ResetCameraLensParams(Node* camera)
{
    KzrBackend& facade = backend();
    if (!camera)
        fail(KZR_ERROR_INVALID_OBJECT, "null");
    SGPropertySet& properties = camera->properties;
    KZRNodeEx_Base* mirror = properties.GetProperty<MirrorPtr>(kMirrorKey).get();
    const float fNumber = properties.GetProperty<float>(KZR_CAMERA_FSTOP);
    const float focalLength = properties.GetProperty<float>(KZR_CAMERA_FOCAL_LENGTH);
    const Kaltor::float2 sensor = properties.GetProperty<Kaltor::float2>(KZR_CAMERA_SENSOR_SIZE);

    const float focal = focalLength / 1000.0f;
    // -1 marks a dimension that is not set.
    const auto metres = [](float millimetres) { return millimetres == -1.0f ? -1.0f : millimetres / 1000.0f; };
    const float width = metres(sensor.x);
    const float height = metres(sensor.y);
    // An unset height counts as 24 mm for the field of view only; "sensorsize" still receives the
    // -1, so the engine can see that the dimension is not set.
    const float sensorHeight = height == -1.0f ? 0.024f : height;
    void* handle = mirror ? mirror->GetHandle() : nullptr;
    translateEngineErrors([&] {
        facade.onSetF4(handle, "fov", 2.0f * std::atan(sensorHeight / (2.0f * focal)), 0.0f, 0.0f, 0.0f);
        facade.onSetF4(handle, "lensr", focal / (2.0f * fNumber), 0.0f, 0.0f, 0.0f);
        facade.onSetF4(handle, "sensorsize", width, height, 0.0f, 0.0f);
    });
}
} // namespace RendererTarnelNext

namespace RendererTarnelNext
{
// Images, meshes and the resolve reach the engine through the mirrors of
// images, meshes and frame buffers; until a node has its mirror these calls
// have no engine object to act on.
namespace
{
// Core AOV 0 to 30 -> engine channel: the channel list's, except the colour
// (the frame buffer), the view shading normal (none) and the lighting
// outputs, which this engine renders from a fixed light path expression.
constexpr std::array<int32_t, 31> kChannels = [] {
    // Entries start at 0, so an output the channel list does not name maps to channel 0. The table
    // is built at compile time, where an output beyond index 30 would stop the build.
    std::array<int32_t, 31> table{};
#define TNN_AOV_OUTPUT(name, channel, output) table[output] = TarnelNext::name;
    KALTOR_AOV_CHANNELS(TNN_AOV_OUTPUT)
#undef TNN_AOV_OUTPUT
    table[KZR_AOV_COLOR] = TarnelNext::AOV_COLOR;
    table[KZR_AOV_VIEW_SHADING_NORMAL] = -1;
    // Has to run after the channel list is expanded, since it overwrites whatever channels the
    // list gave these outputs.
    for (const kzr_aov lighting :
         {KZR_AOV_EMISSION, KZR_AOV_DIRECT_ILLUMINATION, KZR_AOV_INDIRECT_ILLUMINATION, KZR_AOV_DIRECT_DIFFUSE,
          KZR_AOV_DIRECT_REFLECT, KZR_AOV_INDIRECT_DIFFUSE, KZR_AOV_INDIRECT_REFLECT, KZR_AOV_REFRACT})
        table[lighting] = TarnelNext::AOV_LPE;
    return table;
}();
} // namespace

// Maps a core AOV to the engine channel that ResolveFrameBuffer passes on. Values 0 to 30 use the
// table, except 29, and 32 to 40 share the light path channel. The rest fail: 35 gives AOV_LPE,
// while 31 raises "no Tarnel key for aov 31.".
uint32_t RendererNext::ObrinRenderToTarnelAOV(kzr_aov aov, Node* context)
{
    // A negative aov becomes a large unsigned value here, misses both ranges and ends in the error
    // at the bottom.
    const uint32_t value = static_cast<uint32_t>(aov);
    // Refused before the lookup, because a table entry of -1 cast to uint32_t would look like
    // channel 4294967295.
    if (value == 29)
        fail(KZR_ERROR_INTERNAL_ERROR, "VIEW_SHADING_NORMAL is not supported by Tarnel", context);
    if (value < 31)
        return static_cast<uint32_t>(kChannels[value]);
    if (value >= 32 && value <= 40)
        return TarnelNext::AOV_LPE;
    char message[64];
    std::snprintf(message, sizeof message, "no Tarnel key for aov %d.", static_cast<int>(aov));
    fail(KZR_ERROR_INTERNAL_ERROR, message, context);
}


void RendererNext::GetImageData(Node* image, void* data)
{
    // The cast yields null both for an image without a mirror and for a mirror of another type, so
    // one test covers the two cases.
    auto* mirror = dynamic_cast<KZRNodeEx_Image*>(findMirror(image));
    if (!mirror)
        fail(KZR_ERROR_INVALID_OBJECT, "null", image);
    auto& facade = static_cast<TarnelNext::KzrBackendTarnelNext&>(backend());
    translateEngineErrors([&] {
        // Runs before the width and height are read, so that the mirror can fill them in first.
        mirror->TryFillInfoForKZR();
        const int width = mirror->m_width;
        const int height = mirror->m_height;
        if (!data || width <= 0 || height <= 0)
            return;
        // Rows bottom-up, four floats per texel; ImageGetTexel waits for the
        // texture's uploads.
        auto* out = static_cast<float*>(data);
        // Output row 0 is the engine's last row. In a 4 x 3 image, r = 1 and x = 2 reads texel (2,
        // 1) and writes at float 4 * (1 * 4 + 2) = 24. The index is computed in size_t to keep
        // large images from overflowing int.
        for (int r = 0; r < height; ++r)
            for (int x = 0; x < width; ++x)
                facade.ImageGetTexel(mirror->GetHandle(), x, height - 1 - r,
                                     out + 4 * (static_cast<size_t>(r) * static_cast<size_t>(width) + size_t(x)));
    });
}

void RendererNext::ResolveFrameBuffer(Node* source, Node* destination, bool noDisplayGamma)
{
    void* from = handleOf(source);
    void* to = handleOf(destination);
    if (!from || !to)
        fail(KZR_ERROR_INVALID_OBJECT, "null", source);
    KzrBackend& facade = backend();
    // The AOV the source is bound to; a frame buffer bound to none resolves
    // as channel 0.
    uint32_t channel = 0;
    const SGPropertySet& context = m_contextNode->properties;
    if (context.HasProperty(KZR_CONTEXT_AOV_MAP))
        for (const auto& [aov, frameBuffer] : context.GetProperty<SGAovNodeMap>(KZR_CONTEXT_AOV_MAP))
            if (frameBuffer == source)
            {
                // The first binding found in map order decides the channel. An AOV without an
                // engine channel makes the lookup fail, and then nothing is resolved.
                channel = ObrinRenderToTarnelAOV(aov, m_contextNode);
                break;
            }
    translateEngineErrors([&] { facade.resolve(contextHandle(), from, to, channel, noDisplayGamma); });
}

} // namespace RendererTarnelNext

namespace RendererTarnelNext
{
namespace
{
constexpr uint32_t kImageFormatKey = 0x301;
constexpr uint32_t kImageDescKey = 0x302;
constexpr uint32_t kImageDataKey = 0x303;
constexpr uint32_t kImageDataSizeKey = 0x304;
constexpr uint32_t kMeshUvDimensionKey = 0x518;
constexpr uint32_t kFrameBufferClMemKey = 0x4001;

// The back-end array key and element size of a mesh info key; null key for
// the keys without an array.
struct MeshInfoArray
{
    const char* key;
    size_t elementSize;
};

// Shared by GetInfoSize and GetInfo, so the size reported and the array copied come from the same
// choice.
MeshInfoArray meshInfoArray(const SGNode* node, uint32_t key)
{
    switch (key)
    {
    case 0x505: return {"POLYGONMESH_VTX_F3", 12};
    case 0x506: return {"POLYGONMESH_N_F3", 12};
    case 0x507:
    {
        // Stays 0 when the node has no dimension property. Only a dimension of exactly 2 selects
        // the two-float array; 0, 3 and others take the three-float one.
        uint32_t dimension = 0;
        const auto& p = node->properties;
        if (p.HasProperty(kMeshUvDimensionKey))
        {
            // The property may be stored as unsigned or signed. The typed read throws on a
            // mismatch, and the signed read is the second try.
            try
            {
                dimension = p.GetProperty<SGUInt>(kMeshUvDimensionKey);
            }
            catch (const ObrinSG::property_type_error&)
            {
                dimension = static_cast<uint32_t>(p.GetProperty<SGInt>(kMeshUvDimensionKey));
            }
        }
        return dimension == 2 ? MeshInfoArray{"POLYGONMESH_UV_F2", 8} : MeshInfoArray{"POLYGONMESH_UV_F3", 12};
    }
    case 0x508: return {"POLYGONMESH_VTX_IDX_I4", 4};
    case 0x509: return {"POLYGONMESH_N_IDX_I4", 4};
    case 0x50A: return {"POLYGONMESH_UV_IDX_I4", 4};
    case 0x512: return {"POLYGONMESH_NVTX_PER_FACE_I", 4};
    default: return {nullptr, 0};
    }
}

// A needed size of 0 accepts any buffer, even null. A buffer larger than needed is accepted too.
void checkInfoSize(const void* data, size_t size, size_t needed)
{
    if (needed && (!data || size < needed))
        fail(KZR_ERROR_INVALID_PARAMETER, "Invalid info size");
}
} // namespace

size_t RendererNext::GetInfoSize(Node* node, uint32_t key) const
{
    // A null node, an unknown key or a node without its mirror gives 0 and no error.
    if (!node)
        return 0;
    KzrBackend& facade = backend();
    switch (node->type)
    {
    case NodeTypes::Image:
    {
        auto* mirror = dynamic_cast<KZRNodeEx_Image*>(findMirror(node));
        if (!mirror)
            return 0;
        return translateEngineErrors([&]() -> size_t {
            mirror->TryFillInfoForKZR();
            switch (key)
            {
            case kImageFormatKey: return 8;
            case kImageDescKey: return 20;
            case kImageDataKey: return static_cast<size_t>(mirror->m_dataSize);
            case kImageDataSizeKey: return 8;
            default: return 0;
            }
        });
    }
    case NodeTypes::Mesh:
    case NodeTypes::Instance:
    {
        const MeshInfoArray array = meshInfoArray(node, key);
        void* handle = handleOf(node);
        if (!array.key || !handle)
            return 0;
        int count = 0;
        // With a null data pointer only the element count is wanted. A count of 100 for key 0x505
        // gives 100 * 12 = 1200 bytes, and a negative count is treated as 0.
        translateEngineErrors([&] { facade.onGetPtrSet(handle, array.key, nullptr, &count); });
        return static_cast<size_t>(count > 0 ? count : 0) * array.elementSize;
    }
    case NodeTypes::FrameBuffer:
        if (key == kFrameBufferClMemKey)
            fail(KZR_ERROR_INVALID_PARAMETER_TYPE, "Zephane doesn t have cl_mem for framebuffers.");
        return 0;
    default: return 0;
    }
}

void RendererNext::GetInfo(Node* node, uint32_t key, void* data, size_t size) const
{
    if (!node)
        return;
    switch (node->type)
    {
    case NodeTypes::Image:
    {
        auto* mirror = dynamic_cast<KZRNodeEx_Image*>(findMirror(node));
        if (!mirror)
            return;
        translateEngineErrors([&] { mirror->TryFillInfoForKZR(); });
        switch (key)
        {
        case kImageFormatKey:
        {
            checkInfoSize(data, size, 8);
            // Four float components per texel, which matches what GetImageData writes.
            const uint32_t format[2] = {4, KZR_COMPONENT_TYPE_FLOAT32};
            std::memcpy(data, format, sizeof format);
            return;
        }
        case kImageDescKey:
        {
            checkInfoSize(data, size, 20);
            // Five 32-bit words make up the 20 bytes; a 640 x 480 image gives 640, 480, 0, 0, 0.
            const uint32_t desc[5] = {static_cast<uint32_t>(mirror->m_width), static_cast<uint32_t>(mirror->m_height),
                                      0, 0, 0};
            std::memcpy(data, desc, sizeof desc);
            return;
        }
        case kImageDataKey:
            checkInfoSize(data, size, static_cast<size_t>(mirror->m_dataSize));
            // GetImageData is not a const method, hence the const_cast. The size has been checked
            // just before, as GetImageData takes no size of its own.
            const_cast<RendererNext*>(this)->GetImageData(node, data);
            return;
        case kImageDataSizeKey:
        {
            checkInfoSize(data, size, 8);
            const uint64_t bytes = mirror->m_dataSize;
            std::memcpy(data, &bytes, sizeof bytes);
            return;
        }
        default: return;
        }
    }
    case NodeTypes::Mesh:
    case NodeTypes::Instance:
    {
        // Asks for the size first, so that an absent or empty array returns quietly with data
        // untouched, before the buffer is checked.
        const size_t needed = GetInfoSize(node, key);
        const MeshInfoArray array = meshInfoArray(node, key);
        void* handle = handleOf(node);
        if (!array.key || !handle || needed == 0)
            return;
        checkInfoSize(data, size, needed);
        KzrBackend& facade = backend();
        int count = 0;
        translateEngineErrors([&] { facade.onGetPtrSet(handle, array.key, data, &count); });
        return;
    }
    case NodeTypes::FrameBuffer:
        if (key == kFrameBufferClMemKey)
            fail(KZR_ERROR_INVALID_PARAMETER_TYPE, "Zephane doesn t have cl_mem for framebuffers.");
        return;
    default: return;
    }
}
} // namespace RendererTarnelNext
