// The renderer's context queries, frame-buffer calls, statistics and the
// camera lens translation.
#include "Core/KzrBackendTarnelNext.h"
#include "Core/KzrPlugin/RendererErrors.h"
#include "Core/KzrPlugin/RendererNext.h"

#include <Plugin/CreationFlags.h>

#include <ObrinSG.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace RendererTarnelNext
{
namespace
{
constexpr uint32_t kClContextKey = 0x3001;
constexpr uint32_t kClDeviceKey = 0x3002;
constexpr uint32_t kClQueueKey = 0x3003;
} // namespace

void RendererNext::GetDeviceName(kzr_context_info key, std::string& out) const
{
    const uint32_t mask = Tarnel::deviceBitOfNameKey(key, 0);
    if (!mask)
        return;
    KzrBackend& facade = backend();
    const char* board = facade.getDeviceInfo(mask, KzrBackend::BoardName);
    if (board && board[0])
    {
        out = board;
        return;
    }
    const char* name = facade.getDeviceInfo(mask, KzrBackend::Name);
    out = name ? name : "";
}

size_t RendererNext::GetInfoSize(kzr_context_info key) const
{
    if (Tarnel::deviceBitOfNameKey(key, 0))
    {
        std::string name;
        GetDeviceName(key, name);
        return name.size() + 1;
    }
    if (key == kClContextKey || key == kClDeviceKey || key == kClQueueKey)
        return 8;
    fail(KZR_ERROR_INVALID_PARAMETER, "Invalid context info requested");
}

void RendererNext::GetInfo(kzr_context_info key, void* data, size_t size) const
{
    if (Tarnel::deviceBitOfNameKey(key, 0))
    {
        std::string name;
        GetDeviceName(key, name);
        if (!data || size < name.size() + 1)
            fail(KZR_ERROR_INVALID_PARAMETER, "Invalid info size");
        std::memcpy(data, name.c_str(), name.size() + 1);
        return;
    }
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
        std::memset(data, 0, 4);
        fail(KZR_ERROR_UNIMPLEMENTED, "feature not implemented");
    default: fail(KZR_ERROR_INVALID_PARAMETER, "Invalid context info requested");
    }
    if (!data || size < sizeof object)
        fail(KZR_ERROR_INVALID_PARAMETER, "Invalid info size");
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
    frameBuffer->properties.GetProperty<kzr_framebuffer_desc>(KZR_FRAMEBUFFER_DESC);
    frameBuffer->properties.GetProperty<kzr_framebuffer_format>(KZR_FRAMEBUFFER_FORMAT);
    translateEngineErrors([&] { facade.frameBufferRead(handleOf(frameBuffer), static_cast<float*>(data)); });
}

void RendererNext::GetRenderStatistics(kzr_render_statistics& statistics)
{
    KzrBackend& facade = backend();
    translateEngineErrors([&] {
        facade.onGetUint64(nullptr, "gpumem", &statistics.gpuMemoryUsed);
        facade.onGetUint64(nullptr, "maxgpumem", &statistics.gpuMemoryMax);
        facade.onGetUint64(nullptr, "maxgpumemallocsize", &statistics.gpuMaxAllocationSize);
        statistics.reserved = 0;
    });
}

void RendererNext::SetAOVindexLookup(int32_t key, float3 colour)
{
    KzrBackend& facade = backend();
    char name[32];
    std::snprintf(name, sizeof name, "colortable%d", key);
    translateEngineErrors([&] { facade.onSetF4(contextHandle(), name, colour.x, colour.y, colour.z, colour.w); });
}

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
void RendererNext::GetImageData(Node* image, void* /*data*/)
{
    if (!findMirror(image))
        fail(KZR_ERROR_INVALID_OBJECT, "null", image);
    fail(KZR_ERROR_UNIMPLEMENTED, "feature not implemented", image);
}

void RendererNext::ResolveFrameBuffer(Node* source, Node* destination, bool /*noDisplayGamma*/)
{
    if (!findMirror(source) || !findMirror(destination))
        fail(KZR_ERROR_INVALID_OBJECT, "null", source);
    fail(KZR_ERROR_UNIMPLEMENTED, "feature not implemented", source);
}

} // namespace RendererTarnelNext
