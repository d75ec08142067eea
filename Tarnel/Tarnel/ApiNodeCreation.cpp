// Creation calls of the interface for every node kind but shapes: cameras,
// materials and material descriptions, lights, textures, data buffers,
// volumes, render contexts, scenes, frame buffers and post effects.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <type_traits>
#include <vector>

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Image/ImageAllocation.h>
#include <Image/ImageIo.h>
#include <Util/PathManager.h>

#include "Camera/Camera.h"
#include "DataBuffer/DataBuffer.h"
#include "DataBuffer/DataBufferManager.h"
#include "FrameBuffer/FrameBufferGpu.h"
#include "FrameBuffer/FrameBufferHost.h"
#include "Light/DirectionalLight.h"
#include "Light/GonioPhotometricLight.h"
#include "Light/Ibl.h"
#include "Light/PointLight.h"
#include "Light/SkyLight.h"
#include "Light/SpotLight.h"
#include "Material/MaterialSystemBase.h"
#include "PostEffect/BloomFilter.h"
#include "PostEffect/ColorSpaceFilterGpu.h"
#include "PostEffect/DownSamplerGpu.h"
#include "PostEffect/GammaCorrectionFilterGpu.h"
#include "PostEffect/NormalizationFilter.h"
#include "PostEffect/SimpleToneMapping.h"
#include "PostEffect/ToneMappingCpu.h"
#include "PostEffect/ToneMappingGpu.h"
#include "Renderer/RenderContextNode.h"
#include "Scene/Scene.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"
#include "Tarnel/ApiNodes.h"
#include "Enums/EngineEnums.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"
#include "Volume/GridBase.h"
#include "Volume/HeteroVolumeNode.h"

namespace Tarnel
{
namespace
{
// The material system that makes a description of the two layers, or null
// without one. A given base or top layer must be a material node (code 15).
MaterialSystemBase* layeringSystem(const ApiImpl* impl, const Node* base, const Node* top)
{
    // A null impl is accepted, so the callers can pass m_impl without checking it. They turn a
    // null system into a null node.
    MaterialSystemBase* system = impl ? impl->getMaterialSystem() : nullptr;
    // This comes before the layer checks, so without a material system a wrong layer gives null
    // and not code 15.
    if (!system)
        return nullptr;
    // A missing layer is allowed, as in the overload that passes null for both; only a node of the
    // wrong kind is refused.
    if (base && !isMaterialNode(base))
        ErrorStruct::processError(__FILE__, __LINE__,
                                  "baseMat->getNodeType()==NODE_MATERIAL ||baseMat->getNodeType()==NODE_MATERIAL_DESC",
                                  "", 15);
    if (top && !isMaterialNode(top))
        ErrorStruct::processError(__FILE__, __LINE__,
                                  "topMat->getNodeType()==NODE_MATERIAL ||topMat->getNodeType()==NODE_MATERIAL_DESC",
                                  "", 15);
    return system;
}

// Null stays null, which is how an absent layer reaches the material system. The callers run
// layeringSystem first, so a layer given here has passed its kind check.
const MaterialNode* asMaterial(const Node* node)
{
    return dynamic_cast<const MaterialNode*>(node);
}

// One switch serves both the GPU and the host family, with the leading constructor arguments
// passed through args. For PIXEL_HALF4 and a device it builds FrameBufferGpuBase<half4,
// pixel_half4>(device, PIXEL_HALF4); the host family has no leading arguments. The element type,
// the pixel type and the enum value must stay matched in each case. The caller owns the result.
template <template <class, class> class FrameBuffer>
FrameBufferBase* makeFrameBuffer(int type, auto&&... args)
{
    switch (type)
    {
    case FrameBufferBase::PIXEL_FLOAT4:
        return new FrameBuffer<float4, pixel_f4>(args..., FrameBufferBase::PIXEL_FLOAT4);
    case FrameBufferBase::PIXEL_HALF4:
        return new FrameBuffer<half4, pixel_half4>(args..., FrameBufferBase::PIXEL_HALF4);
    case FrameBufferBase::PIXEL_U8X4:
        return new FrameBuffer<u8x4, pixel_u8x4>(args..., FrameBufferBase::PIXEL_U8X4);
    default:
        // An unknown pixel type gives null, which createFrameBuffer tests before it names or
        // registers anything.
        return nullptr;
    }
}
} // namespace

// The pointer goes straight to the caller; unlike render contexts and frame buffers, a camera is
// not registered with the implementation.
Node* Api::createCamera(const char* name)
{
    return apiEntry([&]() -> Node* {
        auto* camera = new Camera;
        camera->reset();
        camera->setName(name);
        return camera;
    });
}

Node* Api::createMaterial(const char* name, int brdfType)
{
    return apiEntry([&]() -> Node* {
        // A missing implementation and a missing material system both end in null, with no error
        // code set at this point.
        if (!m_impl || !m_impl->getMaterialSystem())
            return nullptr;
        return m_impl->getMaterialSystem()->createMaterial(name, static_cast<BrdfType>(brdfType));
    });
}

// A description without layers, with both weights at 1. It calls the five-argument overload
// directly.
Node* Api::createMaterialDesc(const char* name)
{
    return createMaterialDesc(name, nullptr, nullptr, 1.f, 1.f);
}

// The float literal selects the weight overload rather than the texture one, which also takes four
// arguments. The call then runs on as (name, base, null, 1, 1).
Node* Api::createMaterialDesc(const char* name, Node* base)
{
    return createMaterialDesc(name, base, nullptr, 1.f);
}

// The single weight is used for both values, so 0.3 arrives as a = 0.3 and b = 0.3.
Node* Api::createMaterialDesc(const char* name, Node* base, Node* top, float weight)
{
    return createMaterialDesc(name, base, top, weight, weight);
}

// The plain weight overloads all end here. The values a and b are passed on as given; only
// createMaterialDescBlend limits its weight.
Node* Api::createMaterialDesc(const char* name, Node* base, Node* top, float a, float b)
{
    return apiEntry([&]() -> Node* {
        MaterialSystemBase* system = layeringSystem(m_impl, base, top);
        return system ? system->createMaterialDesc(name, asMaterial(base), asMaterial(top), a, b) : nullptr;
    });
}

// Differs from the plain weight overload in two ways: the weight is limited to 0..1, and it goes
// to the system's single-weight overload instead of being doubled into a pair. So 1.7 becomes 1,
// -0.2 becomes 0 and 0.25 stays 0.25.
Node* Api::createMaterialDescBlend(const char* name, Node* base, Node* top, float weight)
{
    return apiEntry([&]() -> Node* {
        MaterialSystemBase* system = layeringSystem(m_impl, base, top);
        // NaN and values below 0 give 0.
        const float w = weight > 1.f ? 1.f : (weight >= 0.f ? weight : 0.f);
        return system ? system->createMaterialDesc(name, asMaterial(base), asMaterial(top), w) : nullptr;
    });
}

Node* Api::createMaterialDesc(const char* name, Node* base, Node* top, Node* texture)
{
    return apiEntry([&]() -> Node* {
        auto* image = nodeAs<TextureBase>(texture, NODE_TEXTURE);
        // The texture is required here, unlike the layers. It is tested first, so a missing
        // texture gives code 1 even when a layer is wrong too.
        if (!image)
        {
            s_error.m_code = 1;
            return nullptr;
        }
        MaterialSystemBase* system = layeringSystem(m_impl, base, top);
        return system ? system->createMaterialDesc(name, asMaterial(base), asMaterial(top), image) : nullptr;
    });
}

// Makes only the four types listed. Sky and image-based lights have their own creation calls, and
// asking for them here gives null.
Node* Api::createLight(const char* name, int lightType)
{
    return apiEntry([&]() -> Node* {
        LightBase* light = nullptr;
        switch (lightType)
        {
        case LIGHT_POINT: light = new PointLight; break;
        case LIGHT_SPOT: light = new SpotLight; break;
        case LIGHT_DIRECTIONAL: light = new DirectionalLight; break;
        case LIGHT_GONIOPHOTO: light = new GonioPhotometricLight; break;
        // Returns before setName, so light is never null when it is named below.
        default: return nullptr;
        }
        light->setName(name);
        return light;
    });
}

Node* Api::createSkyLight(const char* name)
{
    return apiEntry([&]() -> Node* {
        auto* light = new SkyLight;
        light->setName(name);
        return light;
    });
}

// The new light has no texture from this call; Api::set(light, texture) binds one later. Its class
// is the one that call looks for.
Node* Api::createEnvLight(const char* name)
{
    return apiEntry([&]() -> Node* {
        auto* light = new Ibl;
        light->setName(name);
        return light;
    });
}

namespace
{
// A texture of the load format from pixels; null with code 1 when the
// texture system refuses the pixels (the texture is not kept).
template <class T>
Node* loadTexture(int format, const char* name, const T* pixels, int width, int height, int channels)
{
    uint32_t status = 0;
    NodeRef<TextureBase> texture;
    // Decided at compile time for each pixel type: bytes take loadLdr, while float and half take
    // the typed load. Only the chosen branch is instantiated, so load<uint8_t> need not exist.
    if constexpr (std::is_same_v<T, uint8_t>)
        texture.reset(TextureBase::loadLdr(static_cast<TextureBase::Type>(format), pixels, int2{width, height},
                                           channels, status));
    else
        texture.reset(TextureBase::load<T>(static_cast<TextureBase::Type>(format), pixels, int2{width, height},
                                           channels, status));
    // Both signs of failure count, since a texture may come back along with a non-zero status. In
    // that case the NodeRef drops it on return.
    if (!texture || status != 0)
    {
        s_error.m_code = 1;
        return nullptr;
    }
    texture->setName(name);
    // release hands the reference to the caller. Returning get() would leave a dangling pointer,
    // because the NodeRef gives up its reference at the end of the function.
    return texture.release();
}

// Pixels handed out by the image readers.
struct PixelsRelease
{
    // The memory must go back to the allocator it came from, so plain delete would be wrong here.
    // unique_ptr does not call this for null, so a failed read needs no special care.
    void operator()(float4* pixels) const { DefaultAllocator::getInstance().deallocate(pixels); }
};
using ReaderPixels = std::unique_ptr<float4, PixelsRelease>;

// Searches for the marker anywhere in the name and minds the case: "sky.hdr" and "scan.tiff"
// match, the latter through ".tif", while "sky.HDR" does not. The name must not be null.
bool isHdrFileName(const char* name)
{
    for (const char* marker : {".ies", ".hdr", ".exr", ".tif"})
        if (std::strstr(name, marker))
            return true;
    return false;
}
} // namespace

Node* Api::createTexture(const char* name, const float* pixels, int width, int height, int channels)
{
    return apiEntry([&] { return loadTexture(TextureLoadFormats::s_hdr, name, pixels, width, height, channels); });
}

Node* Api::createTexture(const char* name, const half* pixels, int width, int height, int channels)
{
    // Half pixels use the fixed format 1 and do not follow the s_hdr setting that the float
    // overload reads.
    return apiEntry([&] { return loadTexture(1, name, pixels, width, height, channels); });
}

Node* Api::createTexture(const char* name, const uint8_t* pixels, int width, int height, int channels)
{
    return apiEntry([&] {
        const int ldr = TextureLoadFormats::s_ldr;
        // Only 2, 3 and 4 are accepted for byte pixels and anything else falls back to 2. A
        // setting of 3 stays 3, while 0 or 7 gives 2.
        return loadTexture(ldr >= 2 && ldr <= 4 ? ldr : 2, name, pixels, width, height, channels);
    });
}

Node* Api::createTexture(const char* name, const char* fileName, int width, int height, int /*channels*/)
{
    return apiEntry([&]() -> Node* {
        char fullPath[PathManager::kPathSize];
        // A null or unresolved file name gives code 3; a file that is found but cannot be read
        // gives code 6 further down. Callers can tell the two apart.
        if (!fileName || !PathManager::getInstance()->getFullPath(fileName, fullPath))
        {
            s_error.m_code = 3;
            return nullptr;
        }
        // Readers that rasterise (photometric files) draw at the given size.
        int2 size{width, height};
        ReaderPixels pixels(ImageIo::getInstance()->load(fullPath, size));
        if (!pixels)
        {
            s_error.m_code = 6;
            return nullptr;
        }
        // The test uses the name as the caller gave it, so nothing added while resolving the path
        // can affect the format. Only the format depends on it: the pixels are float4 either way,
        // so loadTexture runs its float branch for both.
        const int format = isHdrFileName(fileName) ? TextureLoadFormats::s_hdr : TextureLoadFormats::s_ldr;
        // The readers hand out four channels per pixel, whatever was asked.
        return loadTexture(format, name, &pixels.get()->x, size.x, size.y, 4);
    });
}

Node* Api::createTextureFromIESdata(const char* name, const char* text, int width, int height)
{
    return apiEntry([&]() -> Node* {
        // A std::string must not be built from a null pointer, so null text becomes an empty
        // stream and the reader decides what to make of it.
        std::istringstream stream(text ? text : "");
        int2 size{width, height};
        ReaderPixels pixels(ImageIo::getInstance()->loadFromData(stream, ".ies", size));
        if (!pixels)
        {
            s_error.m_code = 6;
            return nullptr;
        }
        uint32_t status = 0;
        NodeRef<TextureBase> texture(
            TextureBase::load<float>(static_cast<TextureBase::Type>(0), &pixels.get()->x, size, 4, status));
        if (!texture)
        {
            s_error.m_code = 1;
            return nullptr;
        }
        texture->setName(name);
        return texture.release();
    });
}

// Copies count times components values of 4 bytes each, whatever type says, so 100 elements of 3
// components take 1200 bytes. The name is not used.
Node* Api::createBuffer(const char*, const void* data, int count, int type, int components)
{
    return apiEntry([&]() -> Node* {
        if (!m_impl)
            return nullptr;
        // Has to come before the casts below, which would turn a count of -1 into a huge unsigned
        // size.
        if (count < 0 || components < 0)
            ErrorStruct::processError(__FILE__, __LINE__, "count >= 0 && components >= 0", "negative size", 4);
        // Two non-negative ints times 4 stay below 2^64.
        const uint64_t bytes = static_cast<uint64_t>(count) * 4u * static_cast<uint64_t>(components);
        // Null data is fine for an empty buffer, since nothing is copied then.
        if (bytes && !data)
            ErrorStruct::processError(__FILE__, __LINE__, "data", "data is 0", 14);
        NodeRef<DataBuffer> buffer(new DataBuffer);
        buffer->m_components = components;
        buffer->m_elementType = static_cast<DataBufferType>(type);
        // A failed allocation is raised as an exception; the NodeRef then frees the half-built
        // buffer, which has not reached the manager yet.
        if (!buffer->m_bytes.setSize(bytes, false))
            throw std::bad_alloc();
        // memcpy may not be given null pointers even for a length of 0, so an empty buffer skips
        // it.
        if (bytes)
            std::memcpy(buffer->m_bytes.getPtr(), data, bytes);
        // The manager takes over the creating reference.
        m_impl->getDataBufferManager()->pushBack(buffer.get());
        // release leaves the count alone, because the creating reference now belongs to the
        // manager. Letting the NodeRef drop it here would take away the reference the manager
        // relies on.
        return buffer.release();
    });
}

Node* Api::createHeterogeneousVolumeNode()
{
    // No grid is attached here. Grids are bound to channels afterwards through the keyed Api::set.
    return apiEntry([&]() -> Node* { return new HeteroVolumeNode; });
}

namespace
{
// Volume grids fill the unit cube around the volume's origin.
const Aabb kUnitBox = {{0.5f, 0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, -0.5f, -0.5f}};

// Gives null for a null node and for other node types, so callers need only one test.
GridBase* asGrid(Node* node)
{
    return node && node->getType() == NODE_GRID ? dynamic_cast<GridBase*>(node) : nullptr;
}
} // namespace

Node* Api::createVolume(int nx, int ny, int nz, const int* voxelIdx, const float* values, int count)
{
    return apiEntry([&]() -> Node* {
        if (count > 0 && (!voxelIdx || !values))
            ErrorStruct::processError(__FILE__, __LINE__, "voxelIdx && values", "volume data is 0", 14);
        // A count of 0 or below is treated as no voxels and still produces a grid. The pointers
        // may then be null, as adding 0 to a null pointer is allowed.
        const size_t n = count > 0 ? static_cast<size_t>(count) : 0u;
        // The grid takes half values, so the floats are converted one by one and lose precision on
        // the way.
        std::vector<half> halves(values, values + n);
        NodeRef<GridBase> grid(GridBase::allocate(0));
        grid->setSparse(kUnitBox, {nx, ny, nz, 0}, voxelIdx, halves.data(), static_cast<int>(n));
        return grid.release();
    });
}

Node* Api::createVolume(int nx, int ny, int nz)
{
    return apiEntry([&]() -> Node* {
        // Held by a NodeRef until the end so that an exception from set or notify does not leak
        // the grid.
        NodeRef<GridBase> grid(GridBase::allocate(0));
        grid->set(kUnitBox, {nx, ny, nz, 0}, 0.2f);
        grid->notify(0x20000);
        return grid.release();
    });
}

// Writes a single voxel. Only value[0] is read, and it is stored as half. Each call inserts and
// notifies for itself, and compiling is left to compileVolume.
void Api::setVolume(Node* node, int x, int y, int z, const float* value)
{
    apiEntryVoid([&] {
        GridBase* grid = asGrid(node);
        if (!grid)
        {
            s_error.m_code = 1;
            return;
        }
        if (!value)
            ErrorStruct::processError(__FILE__, __LINE__, "value", "value is 0", 14);
        const int xyz[3] = {x, y, z};
        const half v(value[0]);
        grid->insert(xyz, &v);
        grid->notify(0x10000);
    });
}

void Api::compileVolume(Node* node)
{
    // Neither clears the error record nor catches: the grid's compile
    // reports through the caller.
    if (GridBase* grid = asGrid(node))
        grid->compile();
}

Node* Api::createRenderContext(const char* name)
{
    return apiEntry([&]() -> Node* {
        if (!m_impl)
        {
            s_error.m_code = 11;
            return nullptr;
        }
        NodeRef<RenderContextNode> context(new RenderContextNode(name, m_impl->getDevices()));
        context->setProfData(m_impl->getProfData());
        // Must come before the reset below: the list needs its own reference first, or dropping
        // the creating one would destroy the context.
        m_impl->pushBack(context.get());
        // The implementation's list is the only owner now.
        RenderContextNode* node = context.get();
        context.reset();
        // The caller gets a pointer without a reference of its own, unlike the creation calls that
        // end in release.
        return node;
    });
}

Node* Api::createScene(const char* name, Node* renderContext)
{
    return apiEntry([&]() -> Node* {
        auto* context = nodeAs<RenderContextNode>(renderContext, NODE_RENDER_CONTEXT);
        if (!context || !m_impl)
        {
            s_error.m_code = 1;
            return nullptr;
        }
        NodeRef<Scene> scene(new Scene(name));
        // The shared systems are set before addScene, so the context does not receive a scene that
        // still lacks them.
        scene->set(m_impl->getMaterialSystem());
        // The cast states which overload of set is meant, as the calls around it differ only in
        // their argument type.
        scene->set(static_cast<TextureSystemBase*>(m_impl->getTextureSystem()));
        scene->set(m_impl->getDataBufferManager());
        scene->set(m_impl->getThreadPool());
        context->addScene(scene.get());
        // The creating reference passes to the caller here, unlike in createRenderContext, where
        // it is dropped.
        return scene.release();
    });
}

Node* Api::createFrameBuffer(const char* name, int type)
{
    return apiEntry([&]() -> Node* {
        if (!m_impl)
            return nullptr;
        // The frame buffer lives in the current render context; without one
        // it would have no owner.
        if (!m_impl->getCurrentRenderContext())
        {
            s_error.m_code = 1;
            return nullptr;
        }
        const DeviceList& devices = m_impl->getDevices();
        // Only the first device is used. The empty test guards the index and also chooses the
        // family: a null device leads to a host frame buffer.
        kvn::Device* device = devices.isEmpty() ? nullptr : devices[0];
        NodeRef<FrameBufferBase> frameBuffer(device ? makeFrameBuffer<FrameBufferGpuBase>(type, device)
                                                    : makeFrameBuffer<FrameBufferHostBase>(type));
        if (!frameBuffer)
            return nullptr;
        frameBuffer->setName(name);
        m_impl->pushBack(frameBuffer.get());
        // The render context is the only owner now.
        FrameBufferBase* node = frameBuffer.get();
        // The node pointer is taken before this and the buffer registered before that. In another
        // order the pointer would be null or the buffer already destroyed.
        frameBuffer.reset();
        return node;
    });
}

// Makes an effect that is not yet connected. Its frame buffers are bound with the keyed Api::set
// under "in" and "out", and Api::set(context, effect) adds it to a render context. The name is not
// used.
Node* Api::createPostEffect(const char*, int type)
{
    return apiEntry([&]() -> Node* {
        switch (type)
        {
        case POST_EFFECT_TONE_MAPPING:
            // Tone mapping is the one effect with a CPU version, chosen when there is no
            // implementation or its device list is empty. The other effects are created without
            // looking at the devices.
            if (m_impl && !m_impl->getDevices().isEmpty())
                return new ToneMappingGpu;
            return new ToneMappingCpu;
        case POST_EFFECT_DOWN_SAMPLER: return new DownSamplerGpu;
        case POST_EFFECT_NORMALIZATION: return new NormalizationFilterGpu;
        case POST_EFFECT_COLOR_SPACE: return new ColorSpaceFilterGpu;
        case POST_EFFECT_GAMMA_CORRECTION: return new GammaCorrectionFilterGpu;
        case POST_EFFECT_SIMPLE_TONE_MAPPING: return new SimpleToneMapping;
        case POST_EFFECT_SHADOW_NORMALIZATION: return new NormalizationFilterShadow;
        case POST_EFFECT_BLOOM: return new BloomFilter;
        default: return nullptr;
        }
    });
}
} // namespace Tarnel
