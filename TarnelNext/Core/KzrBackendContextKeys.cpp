// The facade's keyed calls. Each dispatches on the object's kind, then on
// the key's hash; a kind or key not listed throws KzrBackendException before
// anything changes. The render context's option keys, the frame buffer's
// resolution and the engine-wide keys of the null handle are here.
#include "Common/BuildInfo.h"
#include "Common/CacheIo.h"
#include "Common/DeviceExt.h"
#include "Common/FrameBufferBase.h"
#include "Common/Image/ImageIo.h"
#include "Common/KeyHash.h"
#include "Common/LogWriter.h"
#include "Core/Camera.h"
#include "Core/KzrBackendException.h"
#include "Base/Error.h"
#include "Core/KzrBackendMaterialCalls.h"
#include "Core/KzrBackendObjectKeys.h"
#include "Core/KzrBackendTarnelNext.h"
#include "Core/KzrBackendTarnelNextImpl.h"
#include "Core/KzrBackendShapeReads.h"
#include "Core/KzrBackendTransformKeys.h"
#include "Core/RenderContext.h"
#include "Material/MaterialSystem.h"
#include "Core/Scene.h"
#include "Material/Texture/TextureBase.h"
#include "Material/Texture/UdimTexture.h"
#include "kvn/KernelCache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace TarnelNext
{
namespace
{
// Being constexpr, this can serve as a case label, and two keys of one switch that hashed alike
// would fail to compile. The hash tells upper from lower case: onSetI lists both "maxRecursion"
// and "maxrecursion" as separate labels.
constexpr uint32_t h(const char* key)
{
    return keyHash(key);
}

// Null gives -1, which equals no NodeType, so a null handle fails every kind comparison below
// without a test of its own.
int32_t kindOf(const void* handle)
{
    return handle ? static_cast<const Tarnel::Node*>(handle)->getType() : -1;
}

// The cast checks nothing. A caller must first have established that the handle's kind is Context,
// as every use below does.
Options& optionsOf(void* handle)
{
    return static_cast<RenderContext*>(handle)->getOptions();
}

// Values that must not be negative; not-a-number counts as negative.
float atLeastZero(float value)
{
    return value >= 0.0f ? value : 0.0f;
}

// Taking the array by reference keeps its size known to sizeof, which a plain pointer would lose.
// The strict less-than leaves one byte for the terminating zero. A null value throws before the
// field is touched.
void copyName(char (&field)[KzrBackendTarnelNextImpl::kIntegratorNameSize], const void* value)
{
    const char* text = static_cast<const char*>(value);
    if (!text)
        TNN_BACKEND_THROW();
    // A name that does not fit is a refused value, not a failed call.
    TN_ASSERT(std::strlen(text) < sizeof field, "integrator name longer than 255 characters", -12);
    std::snprintf(field, sizeof field, "%s", text);
}
} // namespace

// A texture changes only when none of its uploads is running.
void KzrBackendTarnelNext::waitForTextureJobs(const void* handle) const
{
    // Waits for the pool as a whole, not for the jobs of this one texture. Handles of other kinds,
    // null, and an engine without a pool return at once, so callers may pass any handle without
    // testing it first.
    if (kindOf(handle) == Texture && m_impl->m_threadPool)
        m_impl->m_threadPool->waitForCompletion();
}

// The value is offered to the material, object and transform groups in turn, and what they decline
// must be a render context option. A new context key belongs in the switch; a key of another kind
// belongs in its group.
void KzrBackendTarnelNext::onSetI(void* handle, const char* key, int value)
{
    waitForTextureJobs(handle);
    // The first group to return true ends the call, and the groups after it are not asked.
    if (BackendMaterialCalls::setI(*m_impl->m_materialSystem, handle, key, value) ||
        BackendObjectKeys::setI(handle, key, value) || BackendTransformKeys::setI(handle, key, value))
        return;
    if (kindOf(handle) != Context)
        TNN_BACKEND_THROW();
    Options& o = optionsOf(handle);
    switch (keyHash(key))
    {
    // Two spellings of one option; whichever is set last wins.
    case h("rendermode"):
    case h("stage"): o.m_renderMode = value; return;
    // The conversion to unsigned wraps, so -1 is stored as 4294967295.
    case h("stage.bvhmaxcount"): o.m_bvhMaxCount = static_cast<uint32_t>(value); return;
    // Three spellings share one limit. The depth limits here are raised to at least 1, so 0 or -5
    // is stored as 1.
    case h("maxRecursion"):
    case h("maxrecursion"):
    case h("maxdepth"): o.m_maxrecursion = std::max(value, 1); return;
    case h("maxdepth.refraction"): o.m_maxrecursionTransmission = std::max(value, 1); return;
    case h("maxdepth.diffuse"): o.m_maxrecursionReflectionDiffuse = std::max(value, 1); return;
    case h("maxdepth.glossy"): o.m_maxrecursionReflectionGlossy = std::max(value, 1); return;
    // The floor here is 4 instead of 1: a value of 2 is stored as 4, while 7 stays 7.
    case h("rr.depth"): o.m_rrDepth = std::max(value, 4); return;
    case h("iterations"): o.m_iterations = std::max(value, 1); return;
    case h("tonemap"): o.m_toneMapping = value; return;
    case h("bakeshadow"): o.m_bakeShadow = value; return;
    // These keys, like the later group that ends in "profile", are accepted without effect.
    // Removing a label would send its key to the default branch and make the call throw.
    case h("framecount"):
    case h("ooctexcache"):
    case h("preview"):
    case h("maxdepth.refraction.glossy"):
    case h("layer"):
    case h("singlelevelbvh"):
    case h("transparentbackground"): return;
    case h("maxdepth.shadow"): o.m_maxrecursionShadow = std::max(value, 1); return;
    case h("beautymotionblur"): o.m_beautyMotionBlur = value; return;
    case h("mps"):
    case h("aoraycount"):
    case h("as.tilesize"):
    case h("as.minspp"):
    case h("aa"):
    case h("lightsampler"):
    case h("profile"): return;
    // Just the low byte is kept: 1 stays 1, -1 becomes 255 and 256 becomes 0.
    case h("stop"): o.m_stop = static_cast<uint8_t>(value & 0xFF); return;
    default:
        // The exception carries only the source position, so the refused key is printed here
        // before it is lost.
        std::printf("%s\n", key ? key : "");
        TNN_BACKEND_THROW();
    }
}

// Of the helper groups, the transform keys alone are asked here; any other handle has to be a
// render context.
void KzrBackendTarnelNext::onSetF(void* handle, const char* key, float value)
{
    if (BackendTransformKeys::setF(handle, key, value))
        return;
    if (kindOf(handle) != Context)
        TNN_BACKEND_THROW();
    Options& o = optionsOf(handle);
    switch (keyHash(key))
    {
    case h("raycastepsilon"): o.m_rayCastEpsilon = atLeastZero(value); return;
    // Accepted without effect, as are "as.threshold" and "tilesize" below; a key outside the list
    // throws.
    case h("texturegamma"):
    case h("pdfThreshold"):
    case h("roughnessCap"): return;
    // Stored as given, without the lower bound that the epsilon and the ray length get.
    case h("displaygamma"): o.m_displayGamma = value; return;
    case h("aoraylength"): o.m_aoRayLength = atLeastZero(value); return;
    // The sign is dropped rather than clamped: -1.5 is stored as 1.5, not as 0.
    case h("mipmaplodoffset"): o.m_mipmapLodOffset = std::fabs(value); return;
    case h("as.threshold"):
    case h("tilesize"): return;
    default: TNN_BACKEND_THROW();
    }
}

// Serves both true four-component values and scalars passed in x. A null handle is ignored here,
// while onSetUI64 and onSetString throw for it.
void KzrBackendTarnelNext::onSetF4(void* handle, const char* key, float x, float y, float z, float w)
{
    if (!handle)
        return;
    waitForTextureJobs(handle);
    // The groups come before the kind tests below, so a key that a group claims for a camera,
    // texture or frame buffer does not reach that kind's own branch.
    if (BackendMaterialCalls::setF4(*m_impl->m_materialSystem, handle, key, x, y, z, w) ||
        BackendTransformKeys::setF4(*this, handle, key, x, y, z, w) ||
        BackendObjectKeys::setF4(handle, key, x, y, z, w))
        return;
    const int32_t kind = kindOf(handle);
    if (kind == Camera)
    {
        // The camera's own keys; it ignores those it does not know.
        static_cast<TarnelNext::Camera*>(handle)->setF4(key, {x, y, z, w});
        return;
    }
    if (kind == FrameBuffer)
    {
        if (keyHash(key) != h("resolution"))
            TNN_BACKEND_THROW();
        // The floats are cut toward zero, so 1920.7 by 1080.2 sets 1920 by 1080.
        static_cast<FrameBufferBase*>(handle)->setSize(static_cast<int>(x), static_cast<int>(y));
        return;
    }
    if (kind == Texture)
    {
        // Any other texture key that the groups above declined is refused; the wait at the top has
        // already made the size change possible.
        if (keyHash(key) != h("resolution"))
            TNN_BACKEND_THROW();
        static_cast<TextureBase*>(handle)->setRes({static_cast<int32_t>(x), static_cast<int32_t>(y)});
        return;
    }
    if (kind != Context)
        TNN_BACKEND_THROW();
    Options& o = optionsOf(handle);
    switch (keyHash(key))
    {
    case h("clippingplane"): return;
    // These keys leave a line in the log and return normally, so the caller sees no exception and
    // the options stay unchanged.
    case h("pdfthreshold"):
    case h("aa"): LogWriter::getInstance().print(LOG_ERROR, "not implemented\n"); return;
    // Passing x on to the scalar setter keeps one place that stores this option.
    case h("displaygamma"): onSetF(handle, "displaygamma", x); return;
    // The original key is forwarded, so the integer setter's limits hold here too: "maxrecursion"
    // with x = 0.5 is cut to 0 and then raised to 1.
    case h("stage"):
    case h("maxrecursion"):
    case h("stage.bvhmaxcount"): onSetI(handle, key, static_cast<int32_t>(x)); return;
    // The fraction is cut before storing, so 0.9 counts as 0 and 1.0 as 1; the same holds for
    // "yflip".
    case h("xflip"): o.m_xFlip = static_cast<int32_t>(x); return;
    case h("yflip"): o.m_yFlip = static_cast<int32_t>(x); return;
    // The w component is dropped and the fourth one is stored as 0.
    case h("fog.color"): o.m_fogColor = {x, y, z, 0.0f}; return;
    case h("fog.distance"): o.m_fogDistance = x; return;
    case h("fog.height"): o.m_fogHeight = x; return;
    case h("radianceclamp"): o.m_radianceClamp = atLeastZero(x); return;
    case h("causticsreduction"): o.m_causticsReduction = atLeastZero(x); return;
    default:
        // "colortable" followed by the entry's decimal index.
        if (key && std::strstr(key, "colortable"))
        {
            // The prefix is 10 characters long, so "colortable12" leaves "12" and sets entry 12.
            // The bare "colortable" leaves no digits, for which strtol gives 0, so it sets entry
            // 0.
            const char* digits = std::strlen(key) > 10 ? key + 10 : "";
            o.setColorTable(static_cast<int32_t>(std::strtol(digits, nullptr, 10)), {x, y, z, w});
            return;
        }
        TNN_BACKEND_THROW();
    }
}

// The value's meaning depends on the key: a node handle for some, a zero-terminated text for
// others. The pointer itself carries no type, so the key must match what is passed.
void KzrBackendTarnelNext::onSetN(void* handle, const char* key, void* value)
{
    // "name" is no engine value for any object.
    if (keyHash(key) == h("name"))
        return;
    if (BackendMaterialCalls::setN(*m_impl->m_materialSystem, handle, key, value) ||
        BackendObjectKeys::setN(handle, key, value) || BackendTransformKeys::setN(handle, key, value))
        return;
    KzrBackendTarnelNextImpl& state = *m_impl;
    // A null handle addresses settings of the whole engine instead of one object. It is tested
    // only after the groups have declined the call.
    if (!handle)
    {
        switch (keyHash(key))
        {
        case h("integratorgpu"): copyName(state.m_integratorGpu, value); return;
        case h("integratorcpu"): copyName(state.m_integratorCpu, value); return;
        case h("cachefolder"):
        {
            const char* folder = static_cast<const char*>(value);
            if (!folder)
                TNN_BACKEND_THROW();
            // One folder serves both the kernel cache and the log. The log path is set before the
            // revision line is printed, so that the line is written with the new path in force.
            kvn::setCacheDirectory(folder);
            LogWriter& log = LogWriter::getInstance();
            log.setLogPath(folder);
            log.print(LOG_BASE, "VERSION_KZR_PLUGIN_GIT_HASH: 0x%x\n", kRevisionNumber);
            return;
        }
        default: TNN_BACKEND_THROW();
        }
    }
    if (kindOf(handle) != Context)
        TNN_BACKEND_THROW();
    Options& o = optionsOf(handle);
    switch (keyHash(key))
    {
    case h("name"): return;
    case h("ociocfgpath"): ImageIo::getInstance().configureOCIO(static_cast<const char*>(value)); return;
    case h("ociorenderingcolorspace"): o.m_ocioRenderingColorSpace = value ? static_cast<const char*>(value) : ""; return;
    case h("samplertype"): LogWriter::getInstance().print(LOG_ERROR, "not implemented\n"); return;
    default:
        // A scene object becomes the context's scene; anything else is
        // ignored.
        if (kindOf(value) == Scene)
            static_cast<RenderContext*>(handle)->setScene(static_cast<TarnelNext::Scene*>(value));
        return;
    }
}

// A name is taken for any kind; after that each kind accepts its own short list of keys. Null is
// refused first because the name branch uses the handle as a node without looking at its kind.
void KzrBackendTarnelNext::onSetString(void* handle, const char* key, const char* text)
{
    if (!handle)
        TNN_BACKEND_THROW();
    const uint32_t hash = keyHash(key);
    // Every kind takes its name; a name of 256 bytes or more with its
    // terminating zero becomes the node's length-error name.
    if (hash == h("name"))
    {
        waitForTextureJobs(handle);
        static_cast<Tarnel::Node*>(handle)->setName(text);
        return;
    }
    switch (kindOf(handle))
    {
    case Texture:
        // The key is tested before the wait, so a refused key throws at once instead of first
        // draining the pool.
        if (hash != h("ociocolorspace"))
            TNN_BACKEND_THROW();
        waitForTextureJobs(handle);
        static_cast<TextureBase*>(static_cast<Tarnel::Node*>(handle))->setColorSpace(text);
        return;
    case FrameBuffer:
        // Unlike a texture, a frame buffer lets an unknown key pass without an exception.
        if (hash == h("lpe"))
            static_cast<FrameBufferBase*>(handle)->setLpe(text);
        return;
    // Leaves this switch and goes on to the context's keys below, the one kind that does so.
    case Context: break;
    default: TNN_BACKEND_THROW();
    }
    switch (hash)
    {
    case h("usertexture0"):
    case h("usertexture1"):
    case h("usertexture2"):
    case h("usertexture3"):
    case h("ooccachepath"): return;
    case h("customcachelocation"): optionsOf(handle).m_cacheIo->setCustomCacheLocation(text); return;
    default: TNN_BACKEND_THROW();
    }
}

// The handle must be a render context, yet the value goes to the devices and not into that
// context's options.
void KzrBackendTarnelNext::onSetUI64(void* handle, const char* key, uint64_t value)
{
    if (kindOf(handle) != Context)
        TNN_BACKEND_THROW();
    // Other keys are ignored, not refused.
    if (keyHash(key) != h("version"))
        return;
    // Every device receives the same value. Empty list entries and entries that hold no device are
    // skipped.
    for (DeviceExt* device : m_impl->m_devices)
        if (device && device->getDevice())
            device->getDevice()->m_version = static_cast<int64_t>(value);
}

// Stores x alone; the other three components are unnamed and dropped. No list of keys is
// consulted, so a misspelt key is accepted and kept under its own hash.
void KzrBackendTarnelNext::onInternalSetF4(void* handle, const char* key, float x, float, float, float)
{
    if (!handle)
        return;
    if (kindOf(handle) != Context)
        TNN_BACKEND_THROW();
    optionsOf(handle).m_internalParameters[keyHash(key)] = x;
}

void KzrBackendTarnelNext::onAovListInsert(void* context, uint32_t channel, void* frameBuffer)
{
    // Both kinds are checked before the cast and the insertion. A null frame buffer has kind -1
    // and is refused as well.
    if (kindOf(context) != Context || kindOf(frameBuffer) != FrameBuffer)
        TNN_BACKEND_THROW();
    optionsOf(context).insertAov(channel, static_cast<FrameBufferBase*>(frameBuffer));
}

void KzrBackendTarnelNext::onAovListErase(void* context, void* frameBuffer)
{
    if (kindOf(context) != Context)
        TNN_BACKEND_THROW();
    // Only the context's kind was checked; the frame buffer pointer is passed on as it came, null
    // included.
    optionsOf(context).eraseAov(static_cast<const FrameBufferBase*>(frameBuffer));
}

void KzrBackendTarnelNext::onAovListClear(void* context, uint32_t channel)
{
    if (kindOf(context) != Context)
        TNN_BACKEND_THROW();
    optionsOf(context).clearAovs(channel);
}

// A handle or key without an answer leaves x and y as the caller had them, so the caller should
// give them starting values.
void KzrBackendTarnelNext::onGetInt2(void* handle, const char* key, int* x, int* y) const
{
    // A texture's size is read once its uploads have run.
    waitForTextureJobs(handle);
    if (BackendObjectKeys::getInt2(handle, key, x, y))
        return;
    // Any other kind or key writes nothing.
    if (kindOf(handle) != FrameBuffer || keyHash(key) != h("resolution"))
        return;
    const auto* frameBuffer = static_cast<const FrameBufferBase*>(handle);
    // Either output may be null when just one dimension is wanted.
    if (x)
        *x = frameBuffer->getWidth();
    if (y)
        *y = frameBuffer->getHeight();
}

void KzrBackendTarnelNext::onGetF4(void* handle, const char* key, float* x, float* y, float* z, float* w) const
{
    if (!handle)
        return;
    if (BackendMaterialCalls::getF4(*m_impl->m_materialSystem, handle, key, x, y, z, w) ||
        BackendTransformKeys::getF4(handle, key, x, y, z, w))
        return;
    if (kindOf(handle) == Camera)
    {
        // Starting from zeros gives the outputs a defined value even when the camera writes
        // nothing for the key.
        float4 value = {0.0f, 0.0f, 0.0f, 0.0f};
        static_cast<const TarnelNext::Camera*>(handle)->getF4(key, value);
        // Null outputs are skipped one by one, so a caller may ask for some of the components.
        for (auto [out, v] : {std::pair{x, value.x}, {y, value.y}, {z, value.z}, {w, value.w}})
            if (out)
                *out = v;
        return;
    }
    if (kindOf(handle) != Context)
        TNN_BACKEND_THROW();
    const Options& o = optionsOf(handle);
    // A context's options are scalars: they are written to x, while y, z and w keep what they
    // held.
    switch (keyHash(key))
    {
    case h("stage"):
        if (x)
            *x = static_cast<float>(o.m_renderMode);
        return;
    case h("displaygamma"):
        if (x)
            *x = o.m_displayGamma;
        return;
    default: TNN_BACKEND_THROW();
    }
}

// For a render context the call succeeds but leaves value untouched; null and the remaining kinds
// throw.
void KzrBackendTarnelNext::onGetI(void* handle, const char* key, int* value) const
{
    if (BackendMaterialCalls::getI(*m_impl->m_materialSystem, handle, key, value))
        return;
    // A render context writes nothing.
    if (kindOf(handle) != Context)
        TNN_BACKEND_THROW();
}

// With a null handle this reports device memory, with a render context the statistics of its
// scene; other kinds throw.
void KzrBackendTarnelNext::onGetUint64(void* handle, const char* key, uint64_t* value) const
{
    // Cleared first, so that each early return, an unknown memory key and even an exception leave
    // 0 behind.
    if (value)
        *value = 0;
    if (!handle)
    {
        // The memory of the first device.
        const kvn::Device* d = m_impl->m_devices.empty() || !m_impl->m_devices[0] ? nullptr
                                                                                  : m_impl->m_devices[0]->getDevice();
        if (!d || !value)
            return;
        // Negative counts become 0; converted directly, -1 would read as 18446744073709551615
        // bytes.
        const auto bytes = [](int64_t v) { return static_cast<uint64_t>(std::max<int64_t>(v, 0)); };
        // An entry's position is the tag number handed to getMemoryPerTag, so "gpumem.texture"
        // reads tag 3. Reordering the list would report one tag's memory under another's key.
        static constexpr const char* kTagKeys[] = {"gpumem.untagged", "gpumem.others", "gpumem.system",
                                                   "gpumem.texture",  "gpumem.geometry", "gpumem.bvh",
                                                   "gpumem.framebuffer"};
        const uint32_t hash = keyHash(key);
        // The keys are compared in a chain, and one that matches nothing leaves the 0 set at the
        // start.
        if (hash == h("gpumem"))
            *value = bytes(d->getUsedMemory());
        else if (hash == h("maxgpumem"))
            *value = bytes(d->getMemSize());
        else if (hash == h("maxgpumemallocsize"))
            *value = bytes(d->getMaxAllocationSize());
        else
            for (int32_t tag = 0; tag < 7; ++tag)
                if (hash == keyHash(kTagKeys[tag]))
                    *value = bytes(d->getMemoryPerTag(tag));
        return;
    }
    // A render context answers its scene's statistics; without a scene 0.
    if (kindOf(handle) != Context)
        TNN_BACKEND_THROW();
    if (value)
        *value = static_cast<const RenderContext*>(handle)->getStatistics(key);
}

// Keys of the other kinds: the scene objects' vocabulary.
void KzrBackendTarnelNext::onSetPtrSet(void* handle, const char* key, const void** items, const int* count)
{
    waitForTextureJobs(handle);
    if (BackendObjectKeys::setPtrSet(m_impl->m_threadPool, handle, key, items, count))
        return;
    TNN_BACKEND_THROW();
}

// Tile index (0 to 99) of a UDIM tile set: column index mod 10, row index
// div 10; a larger index is refused rather than wrapped onto another tile.
// Other textures and scene objects ignore the call; other kinds refuse it.
void KzrBackendTarnelNext::onSetN(void* handle, uint32_t key, void* value)
{
    auto* node = static_cast<Tarnel::Node*>(handle);
    auto* tile = static_cast<Tarnel::Node*>(value);
    // A null handle has kind -1, so it passes the ignoring test and is refused by the texture test
    // after it.
    const int32_t kind = kindOf(handle);
    // Shapes, lights, materials and scenes take no numbered keys.
    if (kind == Shape || kind == Light || kind == MaterialNode || kind == MaterialRoot || kind == Scene)
        return;
    if (kind != Texture)
        TNN_BACKEND_THROW();
    auto* texture = static_cast<TextureBase*>(node);
    // Tested before the cast to UdimTexture further down, which is valid for this texture type
    // alone.
    if (texture->getTextureType() != TEX_UDIM)
        return;
    // A null tile passes this test and is handed on as null; a non-null one must be a texture.
    if (key >= 100 || (tile && tile->getType() != Tarnel::NODE_TEXTURE))
        TNN_BACKEND_THROW();
    // Key 37 addresses column 7, row 3, and the largest key, 99, column 9, row 9.
    static_cast<UdimTexture*>(texture)->set(int(key % 10), int(key / 10), static_cast<const TextureBase*>(tile));
}

// A texture reads its pixels from the file; other kinds ignore the call.
void KzrBackendTarnelNext::onSetFromFile(void* handle, void* image, const char* path)
{
    // The object that loads is the second handle, not the first. A missing path or an image of
    // another kind ends the call without an exception.
    if (kindOf(image) != Texture || !path)
        return;
    // The first handle only supplies options: when it is not a render context, the texture loads
    // with null options.
    const Options* options = kindOf(handle) == Context ? &optionsOf(handle) : nullptr;
    // The wait is for the image, since that is the texture about to change.
    waitForTextureJobs(image);
    static_cast<TextureBase*>(static_cast<Tarnel::Node*>(image))->load(path, options);
}

void KzrBackendTarnelNext::onGetPtrSet(void* handle, const char* key, void* items, int* count) const
{
    waitForTextureJobs(handle);
    if (BackendShapeReads::getPtrSet(handle, key, items, count))
        return;
    TNN_BACKEND_THROW();
}

// The output is set to null before any group is asked, so it is null even when the call ends in an
// exception.
void KzrBackendTarnelNext::onGetN(void* handle, const char* key, void** value) const
{
    if (value)
        *value = nullptr;
    if (BackendMaterialCalls::getN(*m_impl->m_materialSystem, handle, key, value) ||
        BackendTransformKeys::getN(handle, key, value))
        return;
    TNN_BACKEND_THROW();
}

// Numeric keys skip the text hash and go to the material group alone, which declines a handle that
// is not a principled material; that is the case that throws here and in the three calls below.
void KzrBackendTarnelNext::onSetKeyN(void* handle, uint32_t key, void* value)
{
    if (BackendMaterialCalls::setKeyN(handle, key, value))
        return;
    TNN_BACKEND_THROW();
}

void KzrBackendTarnelNext::onSetKeyF4(void* handle, uint32_t key, float x, float y, float z, float w)
{
    if (BackendMaterialCalls::setKeyF4(handle, key, x, y, z, w))
        return;
    TNN_BACKEND_THROW();
}

void KzrBackendTarnelNext::onSetKeyU(void* handle, uint32_t key, uint32_t value)
{
    if (BackendMaterialCalls::setKeyU(handle, key, value))
        return;
    TNN_BACKEND_THROW();
}

void KzrBackendTarnelNext::onCompile(void* handle)
{
    if (BackendMaterialCalls::compile(handle))
        return;
    TNN_BACKEND_THROW();
}
} // namespace TarnelNext
