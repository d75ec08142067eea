// The developer hooks: engine services, the devices' OpenCL objects,
// replaceable factories, frame buffers over OpenGL textures, screen-space
// subdivision control and a few scene-wide switches.

#include <cmath>
#include <memory>

#include <Base/Error.h>
#include <Base/LogWriter.h>
#include <Image/ImageIo.h>
#include <Math/VectorMath.h>
#include <Util/PathManager.h>

#include "Camera/Camera.h"
#include "FrameBuffer/FrameBufferGpu.h"
#include "Material/GraphMaterialSystem/ShaderNodeCatalogue.h"
#include "Material/MaterialSystemBase.h"
#include "MeshIo/MeshIo.h"
#include "Renderer/RenderContextNode.h"
#include "Scene/Scene.h"
#include "Shape/PolygonMesh.h"
#include "Shape/ShapeBase.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"
#include "Tarnel/ApiNodes.h"
#include "Util/GlInterop.h"
#include "World/WorldBase.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

namespace Tarnel
{
namespace
{
// A null interface and one without an implementation both come out as null, so callers need a
// single test.
ApiImpl* implOf(Api* api)
{
    return api ? api->getImpl() : nullptr;
}

// Null when any link is missing: the interface, its implementation or a current render context.
RenderContextNode* currentContext(Api* api)
{
    ApiImpl* impl = implOf(api);
    return impl ? impl->getCurrentRenderContext() : nullptr;
}

// The device of the list at `index` when it is an OpenCL device and the
// requested type is the OpenCL type (0).
kvn::Device* openClDevice(Api* api, int index, int type)
{
    ApiImpl* impl = implOf(api);
    if (!impl || type != 0 || index < 0 || static_cast<uint64_t>(index) >= impl->getDevices().getSize())
        return nullptr;
    kvn::Device* device = impl->getDevices()[index];
    // While DeviceLayer::isOpenCL reports false, as it does without a compute device layer, the
    // result is null for any index.
    return device && DeviceLayer::isOpenCL(device) ? device : nullptr;
}

} // namespace

ErrorStruct* DevApi::setError(int code)
{
    s_error.m_code = code;
    // The caller gets the shared record itself, so later calls can change what it reads there.
    return &s_error;
}

Node* DevApi::createFrameBufferFromGLTexture(Api* api, const char* name, uint32_t texture)
{
    ApiImpl* impl = implOf(api);
    if (!impl || impl->getDevices().isEmpty())
    {
        LogWriter::getInstance().print(LOG_DEBUG,
                                       "CreateFrameBufferFromGLTexture is not supported for Embree devices\n");
        s_error.m_code = 11;
        return nullptr;
    }
    // This function does not go through apiEntry, so it resets the record and catches Exception
    // itself.
    s_error.m_code = 0;
    kvn::Device* device = impl->getDevices()[0];
    auto fail = [] {
        LogWriter::getInstance().print(LOG_DEBUG, "CreateFrameBufferFromGLTexture failed\n");
        s_error.m_code = 1;
        return nullptr;
    };
    // The frame buffer has no owner without a current render context.
    if (!device || !impl->getCurrentRenderContext())
        return fail();
    try
    {
        GlInterop::TextureLevel level;
        // The size is taken from level 0 of the texture before any object is made, so a failure
        // here has nothing to undo.
        if (!GlInterop::readTextureLevel(texture, 0, level))
            return fail();
        const int width = level.width;
        const int height = level.height;
        using Float4Gpu = FrameBufferGpuBase<float4, pixel_f4>;
        // The reference frees the frame buffer on each early return below and when something
        // throws.
        NodeRef<Float4Gpu> frameBuffer(new Float4Gpu(device, FrameBufferBase::PIXEL_FLOAT4));
        int32_t error = 0;
        void* image = DeviceLayer::createImageFromGLTexture(device, texture, error);
        if (!image)
            return fail();
        frameBuffer->adoptImage(image, width, height);
        frameBuffer->setName(name);
        // This must come before the reset below. With the order reversed the frame buffer would
        // lose its last reference and the returned pointer would dangle.
        impl->pushBack(frameBuffer.get());
        // The render context is the only owner now.
        Float4Gpu* node = frameBuffer.get();
        frameBuffer.reset();
        return node;
    }
    catch (const Exception& e)
    {
        s_error.m_code = e.getCode();
        return nullptr;
    }
}

void DevApi::setWorldFactory(Api* api, WorldFactoryBase* factory)
{
    // A null factory is ignored and leaves the present one in place.
    if (!factory)
        return;
    if (RenderContextNode* context = currentContext(api))
        context->setWorldFactory(factory);
}

// The interface is only tested for null. The function goes into the ImageIo singleton, so it
// serves all interfaces of the process; addMeshIoFuncBase and addSearchPath do the same with their
// own singletons.
void DevApi::addImageIoFunc(Api* api, const char* extension, ImageIoFuncBase* func)
{
    if (!api || !extension || !func)
        return;
    ImageIo::getInstance()->registerFunc(extension, func);
}

void DevApi::addMeshIoFuncBase(Api* api, const char* extension, MeshIoFuncBase* func)
{
    if (!api || !extension || !func)
        return;
    MeshIo::getInstance()->registerFunc(extension, func);
}

void DevApi::addSearchPath(Api* api, const char* directory)
{
    if (!api || !directory)
        return;
    PathManager::getInstance()->pushBack(directory);
}

Array<WorldBase*>* DevApi::getWorlds(Api* api)
{
    RenderContextNode* context = currentContext(api);
    return context ? context->getCurrentWorlds() : nullptr;
}

Scene* DevApi::getScene(Api* api)
{
    RenderContextNode* context = currentContext(api);
    return context ? context->getCurrentScene() : nullptr;
}

const DeviceList* DevApi::getDevices(Api* api)
{
    ApiImpl* impl = implOf(api);
    // The address of the interface's own list, not of a copy.
    return impl ? &impl->getDevices() : nullptr;
}

void DevApi::setMaterialSystemCreationFunc(MaterialSystemCreationFunc func)
{
    // The function is static and so shared by all interfaces; null keeps the one already set.
    if (func)
        ApiImpl::s_msCreationFunc = func;
}

void DevApi::forceClear(Api* api)
{
    apiEntryVoid([&] {
        ApiImpl* impl = implOf(api);
        if (!impl)
        {
            s_error.m_code = 1;
            return;
        }
        // Either system may be absent and is then skipped without an error; code 1 is kept for a
        // missing interface.
        if (MaterialSystemBase* materials = impl->getMaterialSystem())
            materials->clear();
        if (DefaultTextureSystem* textures = impl->getTextureSystem())
            textures->clear();
    });
}

void* DevApi::getMemObj(Api*, Node* node, int index)
{
    auto* frameBuffer = nodeAs<FrameBufferBase>(node, NODE_FRAME_BUFFER);
    // A frame buffer exposes one memory object, so an index other than 0 gives null.
    return frameBuffer && index == 0 ? frameBuffer->getMemObject() : nullptr;
}

void* DevApi::getCommandQueue(Api* api, int index, int type)
{
    return DeviceLayer::clCommandQueue(openClDevice(api, index, type));
}

void* DevApi::getContext(Api* api, int index, int type)
{
    return DeviceLayer::clContext(openClDevice(api, index, type));
}

void* DevApi::getDevice(Api* api, int index, int type)
{
    return DeviceLayer::clDeviceId(openClDevice(api, index, type));
}

void* DevApi::createObMod(const DeviceList&)
{
    ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", 5);
}

MaterialSystemBase* DevApi::getMaterialSystem(Api* api)
{
    ApiImpl* impl = implOf(api);
    return impl ? impl->getMaterialSystem() : nullptr;
}

DefaultTextureSystem* DevApi::getTextureSystem(Api* api)
{
    ApiImpl* impl = implOf(api);
    return impl ? impl->getTextureSystem() : nullptr;
}

DataBufferManager* DevApi::getDataBufferManager(Api* api)
{
    ApiImpl* impl = implOf(api);
    return impl ? impl->getDataBufferManager() : nullptr;
}

ThreadPool* DevApi::getThreadPool(Api* api)
{
    ApiImpl* impl = implOf(api);
    return impl ? impl->getThreadPool() : nullptr;
}

void DevApi::setDirty(Api* api, uint32_t flags)
{
    RenderContextNode* context = currentContext(api);
    if (!context)
        return;
    // The scenes the render context renders, then member scenes without a
    // scene set of their own.
    for (uint64_t i = 0; i < context->getSceneSetCount(); ++i)
        context->getSceneAt(i)->notify(flags);
    // Scenes that have a set are left out here, because the loop above covers them and they would
    // be notified twice.
    for (Node* member : context->getMembers())
        if (auto* scene = nodeAs<Scene>(member, NODE_SCENE); scene && !context->getSceneSet(scene))
            scene->notify(flags);
}

void DevApi::setInitCallback(void (*callback)())
{
    // Null is accepted and removes the callback, unlike in setMaterialSystemCreationFunc.
    ApiImpl::s_initCallback = callback;
}

void DevApi::forceAdd(Api* api, Node* node)
{
    apiEntryVoid([&] {
        if (ApiImpl* impl = implOf(api))
            impl->forceAdd(node);
    });
}

// The divisor is ln 4, so the level is the base-4 logarithm of the scaled pixel count, rounded up:
// one level splits an element into four. At rate 4 the scale is 1 and 50 pixels give 2.82, so
// level 3; at rate 5 the scale is 2 and the same 50 pixels give 3.32, so level 4.
unsigned DevApi::subdivLevelForArea(float rate, float pixelsPerElement)
{
    // The floor keeps the scale above zero for very low rates; it takes over below a rate of about
    // -9.3.
    const float s = std::max(std::exp2(rate - 4.f), 0.0001f);
    const float level = std::log(s * pixelsPerElement) / 1.3862944f;
    // Written as a negation so that NaN also ends here. Zero pixels give minus infinity and level
    // 0, and an infinite level is stopped before the cast, where it would be undefined.
    if (!(level > 0.f) || !std::isfinite(level))
        return 0;
    return static_cast<unsigned>(std::ceil(level));
}

void DevApi::setSubdivLevel(float rate, Node* cameraNode, Node* frameBufferNode, Node* shapeNode)
{
    auto* camera = nodeAs<Camera>(cameraNode, NODE_CAMERA);
    auto* frameBuffer = nodeAs<FrameBufferBase>(frameBufferNode, NODE_FRAME_BUFFER);
    auto* shape = nodeAs<ShapeBase>(shapeNode, NODE_SHAPE);
    if (!camera || !frameBuffer || !shape)
        return;
    // The element boxes are computed before the world box is read, so that it does not rest on old
    // ones.
    shape->computeAabbsForElements();
    const Aabb box = shape->getWorldAabb();
    const float4 centre = (box.m_min + box.m_max) * 0.5f;
    const float4 d = centre - camera->getPos(0.f);
    const float distance = length3(d);
    const float t = std::tan(camera->getFovInRad() * 0.5f);
    const float w = static_cast<float>(frameBuffer->getWidth());
    const float h = static_cast<float>(frameBuffer->getHeight());
    // Only both sizes being zero would make the divisor w * w + h * h zero.
    if (w == 0.f && h == 0.f)
        return;
    const int elements = shape->getNElements();
    if (elements == 0)
        return;
    // With the camera exactly at the centre, d stays a zero vector. Area and view are then both 0,
    // pixels becomes NaN and subdivLevelForArea turns that into level 0.
    const float4 u = distance > 0.f ? d / distance : d;
    const float4 e = box.m_max - box.m_min;
    // The outline area of the box seen along u: each pair of faces counts by the direction
    // component across it. A box of 2 by 3 by 4 seen along z gives 2 * 3 = 6.
    const float area = e.x * e.y * std::fabs(u.z) + e.y * e.z * std::fabs(u.x) + e.z * e.x * std::fabs(u.y);
    const float view = 2.f * distance * t;
    // The right-hand divisor is the area of one pixel at the box's distance, with the view width
    // laid along the image diagonal. At distance 10 and 90 degrees view is 20, so 800 by 600
    // pixels give 400 / 1000000 = 0.0004. An area of 6 over 100 elements is 0.06 each, or 150
    // pixels.
    const float pixels = (area / static_cast<float>(elements)) / (view * view / (w * w + h * h));
    shape->setSubdiv(subdivLevelForArea(rate, pixels));
}

void DevApi::adaptiveSubd(Node* shapeNode, Node* cameraNode, Node* frameBufferNode, int rate)
{
    auto* frameBuffer = dynamic_cast<FrameBufferBase*>(frameBufferNode);
    auto* camera = dynamic_cast<Camera*>(cameraNode);
    auto* mesh = dynamic_cast<PolygonMesh*>(shapeNode);
    if (!frameBuffer || !camera || !mesh)
        return;
    // Unlike setSubdivLevel, no level is worked out here: the mesh is handed the camera position
    // at time 0, the pixel area and the rate.
    mesh->setAdaptiveSubdParams(camera->getPos(0.f), camera->calcPixelArea(frameBuffer->getSize()), rate);
    // Sent with all flag bits set, and after the parameters, so that whoever reacts finds the new
    // values.
    mesh->notify(0xFFFFFFFFu);
}

void DevApi::setRenderLayerMask(Node* renderContext, uint32_t mask)
{
    // Acts on the context passed in, which need not be the current one.
    if (auto* context = nodeAs<RenderContextNode>(renderContext, NODE_RENDER_CONTEXT))
        context->getOptions().m_renderLayerMask = mask;
}

void DevApi::setCausticsOff(Api* api)
{
    RenderContextNode* context = currentContext(api);
    Scene* scene = context ? context->getCurrentScene() : nullptr;
    MaterialSystemBase* system = scene ? scene->getMaterialSystem() : nullptr;
    if (!system)
        return;
    // The iterator from begin() is owned here and freed on leaving. Below, *it is the iterator and
    // **it the material it stands on.
    std::unique_ptr<MaterialSystemBase::IteratorBase> it(system->begin());
    gm::ShaderNodeBase* constant = nullptr;
    for (; it && it->isValid(); ++*it)
    {
        auto* refraction = dynamic_cast<gm::ClosureRefraction*>(**it);
        if (!refraction || refraction->getType() != NODE_MATERIAL)
            continue;
        // Made at the first refraction closure found, so a scene without one gets no extra node,
        // and then shared by all closures that follow.
        if (!constant)
        {
            constant = gm::ConstantTexture::create();
            constant->setName("NODE_CONSTANT_TEXTURE");
            api->set(context, constant);
        }
        refraction->connectInput(3, constant);
    }
}

float DevApi::getWorkLoad(Api* api, int index)
{
    Array<WorldBase*>* worlds = getWorlds(api);
    if (!worlds || worlds->isEmpty())
        return 0.f;
    // Only the first world is asked, and the index is passed on unchecked; without worlds the load
    // is 0.
    return (*worlds)[0]->getWorkLoad(index);
}
} // namespace Tarnel
