#include "World/gpu/FatNodeRayCastFunc.h"

#include "Base/LogWriter.h"
#include "Camera/Camera.h"
#include "ClKernels/KernelSources.h"
#include "ClKernels/SoaAccess.h"
#include "World/CountedRef.h"
#include "World/gpu/CurveRayCastFunc.h"
#include "World/gpu/DefaultRayCastFunc.h"
#include "World/gpu/FatNodeAccel.h"
#include "World/gpu/FatNodeTree.h"
#include "World/gpu/RayCastOptions.h"
#include "World/gpu/SoaBuffer.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/Buffer.h"
#include "kvn/Kernel.h"
#include "kvn/Launcher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Tarnel
{
namespace
{
constexpr const char* kFatNodeFile = "RayCastFatNodeKernels.cl";
constexpr int kShapeDataBuffer = 5;

// What one cast asks of the kernels.
struct FnCast
{
    kvn::Buffer<Ray>* rays;
    kvn::Buffer<Hit>* hits;
    kvn::Buffer<HitNormal>* hitNormals;
    kvn::Buffer<int>* rayCount;
    kvn::Buffer<int>* rayFlags;
    kvn::Buffer<int>* indexMap;
    const kvn::ThreadsToExec* launch;
    bool shadow;
    int rayDepth;
    float4 clipPlane;
    int maxHits;
    uint32_t layerMask;
    kvn::Buffer<unsigned int>* workBuffer;
};

const kvn::Kernel* fnKernel(const kvn::Device* device, const char* name, const char* options)
{
    return ClKernels::getProgramKernel(device, ClKernels::KernelProgram::RayCastFatNodeKernels, name, options);
}

kvn::ThreadsToExec fnGroupCapped(const kvn::ThreadsToExec& launch)
{
    kvn::ThreadsToExec t = launch;
    t.m_wgx = std::clamp(t.m_wgx, 1u, FatNodeRayCastFunc::kMaxGroupWidth);
    t.m_ny = std::max(t.m_ny, 1u);
    t.m_wgy = 1;
    return t;
}

// Appends a define to compile options, whole or (when it does not fit) not
// at all.
void fnAppendDefine(char (&options)[KernelSettings::kCompileOptionSize], const char* define)
{
    const size_t used = std::strlen(options), length = std::strlen(define);
    if (used + length < sizeof options) std::memcpy(options + used, define, length + 1);
}

// A placement that leaves the shape where its mesh is at every ray time: the
// walk's RayCast_isUnplaced then holds whatever the time.
bool fnUnplaced(const float4& translation, const float4& rotation, const float4& scale, const float4& linearMotion,
                const float4& angularMotion, const float4& scaleMotion)
{
    return translation.x == 0.f && translation.y == 0.f && translation.z == 0.f && rotation.x == 0.f &&
           rotation.y == 0.f && rotation.z == 0.f && rotation.w == 1.f && scale.x == 1.f && scale.y == 1.f &&
           scale.z == 1.f && linearMotion.x == 0.f && linearMotion.y == 0.f && linearMotion.z == 0.f &&
           angularMotion.w == 0.f && scaleMotion.x == 0.f && scaleMotion.y == 0.f && scaleMotion.z == 0.f;
}

void fnProfile(const WorldRTGpu* world, const char* name, float ms, const kvn::ThreadsToExec& t,
               const char* options)
{
    if (!world->isProfilingEnabled()) return;
    // The world's profile table is bookkeeping beside the const cast.
    const_cast<WorldRTGpu*>(world)->addProfile(name, ms, static_cast<int>(t.m_nx), static_cast<int>(t.m_ny),
                                               static_cast<int>(t.m_wgx), static_cast<int>(t.m_wgy), kFatNodeFile,
                                               options);
}
} // namespace

struct FnRcImpl
{
    // The node array while it is built and uploaded; empty between compiles.
    Array<FatNode, 0> m_nodes;
    FatNodeTree::Layout m_layout;
    // Shapes of the last compile (records the kernels read from scene
    // buffer 5).
    uint64_t m_shapeCount = 0;
    // Spill area used when a cast brings no work buffer.
    mutable std::unique_ptr<kvn::Buffer<unsigned int>> m_scratch;
    // The curves' own caster: compiled after the node array, refitted after
    // the top tree and adding its hits after every traversal.
    CountedRef<CurveRayCastFunc> m_curves;
    // The last compile handed the curve caster a non-empty shape list.
    bool m_curvesCompiled = false;
    // Every shape record the walks read is unplaced whatever the ray's time
    // (their options then carry FN_UNPLACED). A transform update rewrites
    // the records' placement but not their scale motion, which is taken
    // from the compile's records.
    bool m_unplaced = false;
    bool m_noScaleMotion = false;

    unsigned spillEntries() const
    {
        const unsigned capacity = m_layout.m_maxPending + 1; // the end marker takes one entry
        return std::max(FatNodeRayCastFunc::kMinSpillEntries,
                        capacity > FatNodeRayCastFunc::kLocalStackEntries
                            ? capacity - FatNodeRayCastFunc::kLocalStackEntries
                            : 0u);
    }

    int clearHits(const WorldRTGpu* world, const FnCast& c) const;
    int castRays(const WorldRTGpu* world, uint32_t root, const FnCast& c) const;
    // The traversal kernel of a structure with a tree: kOk, or kKernelMissing
    // when its program cannot be had (the kernel manager keeps the reason) or
    // its launch fails.
    // attributes: the walk also writes the hit attributes of c.hitNormals
    // (options carry FN_HIT_ATTRIBUTES).
    int walk(const WorldRTGpu* world, uint32_t root, const FnCast& c, kvn::Buffer<unsigned int>* spill,
              const char* options, bool attributes) const;
    kvn::Buffer<unsigned int>* spillBuffer(kvn::Device* device, const FnCast& c) const;
    // The option text of a cast: the world's, the cast's defines and the
    // spill depth of the current tree.
    void castOptions(const RayCastOptions::Request& request, const RayCastFuncBase::Option& option,
                     char (&options)[KernelSettings::kCompileOptionSize]) const;
};

void FnRcImpl::castOptions(const RayCastOptions::Request& request, const RayCastFuncBase::Option& option,
                           char (&options)[KernelSettings::kCompileOptionSize]) const
{
    RayCastOptions::build(KernelSettings::s_clCompileOption, option, request, options);
    const unsigned spillEntriesNeeded = spillEntries();
    if (spillEntriesNeeded != FatNodeRayCastFunc::kMinSpillEntries)
    {
        const size_t used = std::strlen(options);
        std::snprintf(options + used, sizeof options - used, " -D FN_SPILL_STACK=%u", spillEntriesNeeded);
    }
}

int FnRcImpl::clearHits(const WorldRTGpu* world, const FnCast& c) const
{
    return DefaultRayCastFuncImpl::clearHits(world, c.hits, c.rayCount, fnGroupCapped(*c.launch)) == CL_SUCCESS
               ? RayCastFuncBase::kOk
               : RayCastFuncBase::kKernelMissing;
}

kvn::Buffer<unsigned int>* FnRcImpl::spillBuffer(kvn::Device* device, const FnCast& c) const
{
    if (c.workBuffer && c.workBuffer->getSize() > 0) return c.workBuffer;
    // Room for the caller's words and the spill area of every launched item.
    const int64_t words = static_cast<int64_t>(c.launch->m_nx) * c.launch->m_ny * (spillEntries() + 1);
    if (!m_scratch)
    {
        m_scratch = std::make_unique<kvn::Buffer<unsigned int>>();
        m_scratch->allocate(device, 0, kvn::BufferBase::BUFFER_DEFAULT, DefaultRayCastAccel::kMemoryTag);
    }
    if (m_scratch->getSize() < words && !m_scratch->setSize(words, false))
    {
        LogWriter::getInstance().print(LOG_ERROR, "Buffer allocation failure\n");
        return nullptr;
    }
    return m_scratch.get();
}

int FnRcImpl::castRays(const WorldRTGpu* world, uint32_t root, const FnCast& c) const
{
    auto* accel = dynamic_cast<DefaultRayCastAccel*>(world->getAccel());
    kvn::Device* device = world->getDevice();
    const kvn::Buffer<char>* shapeData = world->getSceneBuffer(kShapeDataBuffer);
    // No structure at all (an empty list), or the records the walk would read
    // are missing: every hit is cleared and nothing else runs.
    const bool noStructure = !accel || (accel->getBuffer().getByteSize() == 0 && !m_curvesCompiled);
    const bool noRecords =
        !shapeData || static_cast<uint64_t>(shapeData->getByteSize()) < m_shapeCount * sizeof(ShapeData);
    if (noStructure || noRecords) return clearHits(world, c);
    // Curves only: the node array holds no tree, so the triangle walk is a
    // clear; the hit normals and the curve caster run as usual.
    const bool noTree = accel->getBuffer().getByteSize() == 0 || m_layout.m_topItems == 0;
    kvn::Buffer<unsigned int>* spill = noTree ? nullptr : spillBuffer(device, c);
    if (!noTree && !spill)
    {
        // Hits left as the buffer held them would be shaded as found: they
        // are cleared, and the cast fails.
        clearHits(world, c);
        return RayCastFuncBase::kAllocationFailed;
    }

    char options[KernelSettings::kCompileOptionSize];
    RayCastOptions::Request request;
    request.m_shadowCast = c.shadow;
    request.m_indexed = c.indexMap != nullptr;
    request.m_deviceType = static_cast<int>(device->m_type);
    RayCastFuncBase::Option option;
    option.m_rayDepth = c.rayDepth;
    option.m_clippingPlane = c.clipPlane;
    castOptions(request, option, options);

    // A shadow ray of a scene whose surfaces all block light is answered by
    // any hit: its walk stops at the first one (the curve caster and the
    // hit normals keep the plain text).
    char walkOptions[KernelSettings::kCompileOptionSize];
    std::memcpy(walkOptions, options, sizeof walkOptions);
    const bool shadow = c.shadow || c.rayDepth == RayCastFuncBase::kShadowRayDepth;
    if (shadow && world->m_opaqueShadows) fnAppendDefine(walkOptions, " -D FN_ANY_HIT=1");
    if (m_unplaced) fnAppendDefine(walkOptions, " -D FN_UNPLACED=1");
    // The walk fills the hit attributes as it stores each hit, instead of a
    // second kernel reading the rays and hits back.
    const size_t walkLength = std::strlen(walkOptions);
    if (c.hitNormals && !noTree) fnAppendDefine(walkOptions, " -D FN_HIT_ATTRIBUTES=1");
    const bool walkFills = c.hitNormals && !noTree && std::strlen(walkOptions) != walkLength;

    // Hits a walk could not write would send the stages after it to
    // whatever the buffer held: they are cleared, and the cast fails.
    if (noTree)
    {
        if (const int status = clearHits(world, c)) return status;
    }
    else if (const int status = walk(world, root, c, spill, walkOptions, walkFills))
    {
        clearHits(world, c);
        return status;
    }
    if (c.hitNormals && !walkFills &&
        DefaultRayCastFuncImpl::fillHitNormals(world, c.rays, c.hits, c.rayCount, c.hitNormals,
                                               fnGroupCapped(*c.launch), options) != CL_SUCCESS)
        return RayCastFuncBase::kKernelMissing;
    if (m_curvesCompiled)
    {
        // The curve caster appends its own defines to the text.
        char curveOptions[KernelSettings::kCompileOptionSize];
        std::memcpy(curveOptions, options, sizeof curveOptions);
        const int curves = m_curves->castRays(world, c.rays, c.hits, c.hitNormals, c.rayCount, c.rayFlags,
                                              c.workBuffer, fnGroupCapped(*c.launch), c.indexMap, curveOptions,
                                              c.layerMask);
        if (curves != CurveRayCastFunc::kOk)
            return curves == CurveRayCastFunc::kAllocationFailed ? RayCastFuncBase::kAllocationFailed
                                                                 : RayCastFuncBase::kKernelMissing;
    }
    return RayCastFuncBase::kOk;
}

int FnRcImpl::walk(const WorldRTGpu* world, uint32_t root, const FnCast& c, kvn::Buffer<unsigned int>* spill,
                    const char* options, bool attributes) const
{
    auto* accel = static_cast<DefaultRayCastAccel*>(world->getAccel());
    kvn::Device* device = world->getDevice();
    const bool flat = root == 0;
    const char* name = flat ? "RayCastFlatKernel" : "RayCastTwoLevelMultiHitKernel";
    const kvn::Kernel* kernel = fnKernel(device, name, options);
    if (!kernel) return RayCastFuncBase::kKernelMissing;
    kvn::Launcher launcher(device, kernel);
    kvn::BufferInfo buffers[18];
    int n = 0;
    buffers[n++] = {&accel->getBuffer(), 0};
    for (int k = 0; k < WorldRTGpu::kSceneBufferCount; ++k) buffers[n++] = {world->getSceneBuffer(k), 0};
    buffers[n++] = {c.rays, 0};
    buffers[n++] = {c.hits, 0};
    buffers[n++] = {c.rayCount, 0};
    if (!flat) buffers[n++] = {c.rayFlags, 0};
    buffers[n++] = {spill, 0};
    if (c.indexMap) buffers[n++] = {c.indexMap, 0};
    if (attributes) buffers[n++] = {c.hitNormals, 0};
    launcher.setBuffers(buffers, n);
    if (flat)
    {
        launcher.setConst(static_cast<int>(c.shadow));
        launcher.setConst(c.maxHits);
    }
    else
    {
        launcher.setConst(root);
        launcher.setConst(c.rayDepth);
        launcher.setConst(c.clipPlane);
        launcher.setConst(c.maxHits);
        launcher.setConst(c.layerMask);
    }
    // Bounds the spill area: a ray whose words lie beyond keeps its local
    // stack only.
    launcher.setConst(static_cast<uint32_t>(std::min<int64_t>(spill->getSize(), 0xFFFFFFFFll)));
    const kvn::ThreadsToExec t = fnGroupCapped(*c.launch);
    float ms = 0.f;
    if (launcher.launch2D(t, nullptr, ms) != CL_SUCCESS) return RayCastFuncBase::kKernelMissing;
    const char* profileName = flat ? "FatNode::RayCastFlatKernel"
                              : c.maxHits == 1 ? "FatNode::RayCastTwoLevelMultiHitKernel"
                                               : "FatNode::RayCastTwoLevelMultiHitKernel(M)";
    fnProfile(world, profileName, ms, t, options);
    return RayCastFuncBase::kOk;
}

FatNodeRayCastFunc::FatNodeRayCastFunc() : m_impl(std::make_unique<FnRcImpl>())
{
    m_impl->m_curves.adopt(new CurveRayCastFunc());
}

FatNodeRayCastFunc::~FatNodeRayCastFunc() = default;

int FatNodeRayCastFunc::compile(const SceneProcessingInputs* in, const WorldBase* world, BindedShapes* bound,
                                ThreadPool* pool, const kvn::Device* device, RayCastAccelBase*& accel)
{
    // The device layer's allocation calls take a mutable device.
    kvn::Device* dev = const_cast<kvn::Device*>(device);
    FnRcImpl& impl = *m_impl;
    const Array<ShapeBase*>* shapes = in ? in->m_shapes : nullptr;
    const float shutter = in && in->m_camera ? in->m_camera->getShutterInterval() : 0.f;
    impl.m_shapeCount = 0;
    impl.m_curvesCompiled = false;
    impl.m_unplaced = impl.m_noScaleMotion = false;
    if (!shapes || shapes->isEmpty())
    {
        m_rootIdx = 0;
        impl.m_layout = FatNodeTree::Layout{};
        impl.m_nodes.clear();
        return FatNodeAccel::upload(impl.m_nodes, dev, accel);
    }
    ShapeData* records = bound && bound->m_shapeData.getSize() == shapes->getSize() ? bound->m_shapeData.getPtr()
                                                                                     : nullptr;
    int status = FatNodeTree::build(*shapes, records, shutter, impl.m_nodes, impl.m_layout);
    if (status == 0)
    {
        // The device walks four-child bottom trees.
        Array<FatNode, 0> wide;
        status = FatNodeTree::widen(*shapes, records, impl.m_nodes, impl.m_layout, wide);
        impl.m_nodes = std::move(wide);
    }
    if (status == 0) status = FatNodeAccel::upload(impl.m_nodes, dev, accel);
    // The upload waits for the copy, and refits and copies read the device
    // buffer: the host nodes are staging only, and go now rather than
    // holding the tree's size in host memory until the next compile.
    impl.m_nodes = Array<FatNode, 0>();
    if (status != 0)
    {
        // No structure survives a failed compile: casts clear their hits.
        impl.m_layout = FatNodeTree::Layout{};
        m_rootIdx = 0;
        return status;
    }
    m_rootIdx = impl.m_layout.m_root;
    impl.m_shapeCount = shapes->getSize();
    if (records)
    {
        const ShapeData* begin = records;
        const ShapeData* end = records + shapes->getSize();
        impl.m_noScaleMotion = std::all_of(begin, end, [](const ShapeData& d) {
            return d.m_scaleMotion.x == 0.f && d.m_scaleMotion.y == 0.f && d.m_scaleMotion.z == 0.f;
        });
        impl.m_unplaced = std::all_of(begin, end, [](const ShapeData& d) {
            return fnUnplaced(d.m_translation, d.m_quaternion, d.m_scale, d.m_linearMotion, d.m_angularMotion,
                              d.m_scaleMotion);
        });
    }
    status = impl.m_curves->compile(in, world, bound, pool, device, accel);
    impl.m_curvesCompiled = status == 0 && impl.m_curves->getData();
    return status;
}

void FatNodeRayCastFunc::updateTransform(const Array<ShapeBase*>& shapes, RayCastAccelBase* accel,
                                         float shutterInterval)
{
    // A list other than the compiled one would refit with the wrong boxes;
    // the curve caster checks its own.
    if (shapes.getSize() == m_impl->m_shapeCount)
    {
        FatNodeAccel::updateTransform(shapes, m_impl->m_layout, accel, shutterInterval);
        // The records are rewritten from these placements.
        const auto unplaced = [](const ShapeBase* s) {
            return fnUnplaced(s->m_translation, s->m_quaternion, s->m_scale, s->m_linearMotion, s->m_angularMotion,
                              s->m_scaleMotion);
        };
        m_impl->m_unplaced = m_impl->m_noScaleMotion && std::all_of(shapes.begin(), shapes.end(), unplaced);
    }
    else
    {
        // The records may still be rewritten from the new placements: the
        // walks test every shape's placement until the next compile.
        m_impl->m_unplaced = false;
    }
    m_impl->m_curves->updateTransform(shapes, accel);
}

int FatNodeRayCastFunc::castRays(const WorldRTGpu* world, kvn::Buffer<Ray>* rays, kvn::Buffer<Hit>* hits,
                                  kvn::Buffer<HitNormal>* hitNormals, kvn::Buffer<int>* rayCount,
                                  kvn::ThreadsToExec& launch, const Option& option, kvn::Buffer<int>* rayFlags) const
{
    return m_impl->castRays(world, m_rootIdx,
                     {rays, hits, hitNormals, rayCount, rayFlags, nullptr, &launch, false, option.m_rayDepth,
                      option.m_clippingPlane, option.m_maxHitCount, option.m_renderLayerMask, option.m_workBuffer});
}

int FatNodeRayCastFunc::castRaysIndexed(const WorldRTGpu* world, kvn::Buffer<int>* indexMap, kvn::Buffer<Ray>* rays,
                                         kvn::Buffer<Hit>* hits, kvn::Buffer<int>* rayCount,
                                         kvn::ThreadsToExec& launch, const Option& option,
                                         kvn::Buffer<int>* rayFlags) const
{
    return m_impl->castRays(world, m_rootIdx,
                     {rays, hits, nullptr, rayCount, rayFlags, indexMap, &launch, false, option.m_rayDepth,
                      option.m_clippingPlane, option.m_maxHitCount, option.m_renderLayerMask, option.m_workBuffer});
}

int FatNodeRayCastFunc::castShadowRays(const WorldRTGpu* world, kvn::Buffer<Ray>* rays, kvn::Buffer<Hit>* hits,
                                        kvn::Buffer<int>* rayCount, kvn::ThreadsToExec& launch,
                                        const Option& option) const
{
    return m_impl->castRays(world, m_rootIdx,
                     {rays, hits, nullptr, rayCount, nullptr, nullptr, &launch, true, 0, float4{0.f, 0.f, 0.f, 0.f},
                      option.m_maxHitCount, option.m_renderLayerMask, option.m_workBuffer});
}

bool FatNodeRayCastFunc::opaqueShadowOptions(const WorldRTGpu* world,
                                             char (&options)[KernelSettings::kCompileOptionSize]) const
{
    // The two-level walk over a tree of triangles and quads alone (curves
    // have a caster of their own; one shape's tree takes the flat walk).
    const FnRcImpl& impl = *m_impl;
    const kvn::Device* device = world ? world->getDevice() : nullptr;
    if (!device) return false;
    auto* accel = dynamic_cast<DefaultRayCastAccel*>(world->getAccel());
    const kvn::Buffer<char>* shapeData = world->getSceneBuffer(kShapeDataBuffer);
    const bool walkable = accel && accel->getBuffer().getByteSize() > 0 && impl.m_layout.m_topItems != 0 &&
                          shapeData &&
                          static_cast<uint64_t>(shapeData->getByteSize()) >= impl.m_shapeCount * sizeof(ShapeData);
    if (impl.m_curvesCompiled || !walkable || m_rootIdx == 0) return false;
    RayCastOptions::Request request;
    request.m_deviceType = static_cast<int>(device->m_type);
    Option shadow;
    shadow.m_rayDepth = kShadowRayDepth;
    impl.castOptions(request, shadow, options);
    if (impl.m_unplaced) fnAppendDefine(options, " -D FN_UNPLACED=1");
    const size_t length = std::strlen(options);
    fnAppendDefine(options, " -D FN_ANY_HIT=1 -D FN_OPAQUE_SHADOW=1");
    // Options cut short would build a kernel that does not exist.
    return std::strlen(options) != length;
}

bool FatNodeRayCastFunc::takesOpaqueShadowCasts(const WorldRTGpu* world) const
{
    char options[KernelSettings::kCompileOptionSize];
    return opaqueShadowOptions(world, options);
}

int FatNodeRayCastFunc::castOpaqueShadowRays(const WorldRTGpu* world, const OpaqueShadowCast& cast,
                                             kvn::ThreadsToExec& launch, const Option& option) const
{
    char options[KernelSettings::kCompileOptionSize];
    if (!opaqueShadowOptions(world, options)) return kNotSupported;
    if (launch.m_nx == 0 || launch.m_ny == 0) return kOk;
    const FnRcImpl& impl = *m_impl;
    auto* accel = dynamic_cast<DefaultRayCastAccel*>(world->getAccel());
    kvn::Device* device = world->getDevice();
    const kvn::ThreadsToExec t = fnGroupCapped(launch);
    const FnCast c{nullptr, nullptr, nullptr, cast.m_rayCount, nullptr, nullptr, &t, false,
                   kShadowRayDepth, float4{0.f, 0.f, 0.f, 0.f}, 1, option.m_renderLayerMask, option.m_workBuffer};
    kvn::Buffer<unsigned int>* spill = impl.spillBuffer(device, c);
    if (!spill) return kAllocationFailed;

    const kvn::Kernel* kernel = fnKernel(device, "ShadowCastOpaqueKernel", options);
    if (!kernel) return kKernelMissing;
    kvn::Launcher launcher(device, kernel);
    kvn::BufferInfo buffers[15];
    int n = 0;
    buffers[n++] = {&accel->getBuffer(), 0};
    for (int k = 0; k < WorldRTGpu::kSceneBufferCount; ++k) buffers[n++] = {world->getSceneBuffer(k), 0};
    buffers[n++] = {&cast.m_shadowRays->getBuffer(), 0};
    buffers[n++] = {cast.m_pathHits, 0};
    buffers[n++] = {&cast.m_shadowShadingData->getBuffer(), 0};
    buffers[n++] = {cast.m_rayCount, 0};
    buffers[n++] = {spill, 0};
    launcher.setBuffers(buffers, n);
    launcher.setConst(m_rootIdx);
    launcher.setConst(option.m_renderLayerMask);
    launcher.setConst(static_cast<uint32_t>(std::min<int64_t>(spill->getSize(), 0xFFFFFFFFll)));
    for (const SoaBuffer* b : {cast.m_shadowRays, cast.m_shadowShadingData})
    {
        gm::SoaHeader header;
        std::memcpy(header.m_words, b->getHeader(), sizeof header.m_words);
        launcher.setConst(header);
    }
    float ms = 0.f;
    if (launcher.launch2D(t, nullptr, ms) != CL_SUCCESS) return kKernelMissing;
    fnProfile(world, "FatNode::ShadowCastOpaqueKernel", ms, t, options);
    return kOk;
}

unsigned FatNodeRayCastFunc::getSpillEntries() const { return m_impl->spillEntries(); }

unsigned FatNodeRayCastFunc::getTempDataSizeInByte() const
{
    return static_cast<unsigned>(getSpillEntries() * sizeof(uint32_t));
}

RayCastFuncBase* FatNodeRayCastFunc::copy(const kvn::Device* device) const
{
    auto* out = new FatNodeRayCastFunc();
    out->m_impl->m_curves.adopt(m_impl->m_curves->copy(device));
    out->m_impl->m_curvesCompiled = m_impl->m_curvesCompiled;
    out->m_rootIdx = m_rootIdx;
    // The node array stays behind; the copy knows the tree's shape so that
    // its casts and refits match the accel copied beside it.
    out->m_impl->m_layout = m_impl->m_layout;
    out->m_impl->m_shapeCount = m_impl->m_shapeCount;
    out->m_impl->m_unplaced = m_impl->m_unplaced;
    out->m_impl->m_noScaleMotion = m_impl->m_noScaleMotion;
    return out;
}
} // namespace Tarnel
