/*
 * Builds the two-level tree on the host, uploads it, rebuilds its top part in place when shapes
 * move, and launches the kernels that walk it. A successful compile sets m_rootIdx and m_hasNodes,
 * which the transform update and the casts then read, so it has to come first. The three public
 * casts differ only in the arguments they hand to DefaultRayCastFuncImpl::castRays, which clears
 * the hits, or runs the two-level or the flat kernel and then fills hit normals if asked. Inside
 * that namespace results are OpenCL codes; castStatus turns them into the caster's own statuses.
 */
#include "World/gpu/DefaultRayCastFunc.h"

#include "Base/LogWriter.h"
#include "Bvh/InplaceBVH.h"
#include "ClKernels/KernelSources.h"
#include "Shape/ShapeBase.h"
#include "EngineBase/KernelSettings.h"
#include "World/gpu/FatNodeTree.h"
#include "World/gpu/RayCastMotion.h"
#include "World/gpu/RayCastOptions.h"
#include "World/gpu/TwoLevelTree.h"
#include "World/gpu/WorldRTGpu.h"
#include "kvn/Buffer.h"
#include "kvn/Launcher.h"

#include <vector>

namespace Tarnel
{
namespace
{
const kvn::Kernel* dlcKernel(const kvn::Device* device, const char* name, const char* options)
{
    return ClKernels::getProgramKernel(device, ClKernels::KernelProgram::RayTraceWorldGpuKernels_RayCastTwoLevel, name,
                                       options);
}

// Launches with the caller's launch size and hands the time to the world's
// profiler under name.
int dlcLaunch(const WorldRTGpu* world, kvn::Launcher& launcher, const kvn::ThreadsToExec& launch, const char* name,
              const char* options)
{
    // Starts at 0 so that a launch which fails before it is timed still hands a defined value to
    // the profiler, which is called whatever the result.
    float ms = 0.f;
    const int rc = launcher.launch2D(launch, nullptr, ms);
    // Profiling only records into the world's own tables.
    const_cast<WorldRTGpu*>(world)->addProfile(name, ms, static_cast<int>(launch.m_nx), static_cast<int>(launch.m_ny),
                                               static_cast<int>(launch.m_wgx), static_cast<int>(launch.m_wgy),
                                               DefaultRayCastFunc::kProgramFile, options);
    return rc;
}

// Gives null for a null accel as well as for one of another class, so callers test the result once
// for both.
DefaultRayCastAccel* dlcAccel(RayCastAccelBase* accel) { return dynamic_cast<DefaultRayCastAccel*>(accel); }

// The caster's status of a cast whose launches gave an OpenCL result.
int castStatus(int clResult) { return clResult == CL_SUCCESS ? RayCastFuncBase::kOk : RayCastFuncBase::kKernelMissing; }
} // namespace

int DefaultRayCastFunc::compile(const SceneProcessingInputs* in, const WorldBase* world, BindedShapes* bound,
                                ThreadPool* pool, const kvn::Device* device, RayCastAccelBase*& accel)
{
    // accel is a reference to the caller's pointer, so an accel made here stays with the caller
    // even when a later step returns 2.
    if (!accel) accel = new DefaultRayCastAccel(const_cast<kvn::Device*>(device));
    DefaultRayCastAccel* own = dlcAccel(accel);
    if (!own) return 2;
    InplaceBVH bvh;
    if (compileStatic(in, bound, pool, &bvh, world) != 0) return 2;
    const uint64_t count = bvh.getNodeCount();
    // The tree itself is local to this call; only the uploaded bytes, the root index and the node
    // flag outlive it.
    if (own->upload(bvh.getNodes().getPtr(), static_cast<int64_t>(count * sizeof(InplaceBVH::Node))) != 0) return 2;
    // Written only after the upload succeeded, so a failed compile leaves both members as the
    // previous one set them.
    m_rootIdx = static_cast<uint32_t>(bvh.getRootKey());
    // The root index alone cannot tell an empty scene, because 0 is also the valid root of a
    // single shape's tree; the casts test this flag first.
    m_hasNodes = count > 0;
    return 0;
}

void DefaultRayCastFunc::updateTransform(const Array<ShapeBase*>& shapes, RayCastAccelBase* accel,
                                         float shutterInterval)
{
    DefaultRayCastAccel* own = dlcAccel(accel);
    // Root 0 is a single shape's bottom tree, with no top tree to rebuild.
    if (!m_hasNodes || !own || m_rootIdx == 0 || m_rootIdx == InplaceBVH::kEndMark) return;
    kvn::Buffer<char>& buffer = own->getBuffer();
    kvn::Device* device = buffer.m_device;
    const std::vector<unsigned> items = TwoLevelTree::topItems(shapes);
    // An empty list has to leave here: the node count 2n - 1 used below has no meaning for n = 0.
    if (!device || items.empty()) return;
    // The top tree over the same item set as the compile's has the same node
    // count; anything that would not fit the buffer is refused whole.
    const uint64_t end = static_cast<uint64_t>(m_rootIdx) + 2 * items.size() - 1;
    // A binary tree over n items has 2n - 1 nodes. With root 100 and 4 items the top tree fills
    // nodes 100 to 106, end is 107, and the buffer needs 107 * 48 = 5136 bytes.
    if (end * sizeof(InplaceBVH::Node) > static_cast<uint64_t>(buffer.getByteSize()))
    {
        LogWriter::getInstance().print(LOG_ERROR, "Transform update of %llu shapes does not fit the BVH buffer\n",
                                       static_cast<unsigned long long>(items.size()));
        return;
    }
    std::vector<Aabb> boxes(items.size());
    // boxes runs parallel to items, not to shapes: items[j] is a position in the shape list, and
    // boxes[j] is the box of that shape.
    for (size_t j = 0; j < items.size(); ++j) boxes[j] = FatNodeTree::updateBox(*shapes[items[j]], shutterInterval);

    void* host = device->getHostPtr(&buffer, buffer.getByteSize(), 1);
    device->waitForCompletion();
    if (!host) return;
    // The new top tree is built straight into its place after the bottom
    // trees, which are neither read nor written.
    InplaceBVH::buildImpl(static_cast<InplaceBVH::Node*>(host), m_rootIdx, items.data(), boxes.data(),
                          static_cast<int>(items.size()));
    // The pointer must not be used after this. The wait that follows keeps the method from
    // returning before the rebuilt nodes are handed back.
    device->returnHostPtr(&buffer, host);
    device->waitForCompletion();
}

int DefaultRayCastFunc::castRays(const WorldRTGpu* world, kvn::Buffer<Ray>* rays, kvn::Buffer<Hit>* hits,
                                  kvn::Buffer<HitNormal>* hitNormals, kvn::Buffer<int>* rayCount,
                                  kvn::ThreadsToExec& launch, const Option& option, kvn::Buffer<int>* rayFlags) const
{
    return castStatus(DefaultRayCastFuncImpl::castRays(world, this, rays, hits, hitNormals, rayCount, rayFlags, launch, 0,
                                     option.m_rayDepth, option.m_clippingPlane, option.m_maxHitCount,
                                     option.m_renderLayerMask, nullptr));
}

int DefaultRayCastFunc::castRaysIndexed(const WorldRTGpu* world, kvn::Buffer<int>* indexMap, kvn::Buffer<Ray>* rays,
                                         kvn::Buffer<Hit>* hits, kvn::Buffer<int>* rayCount,
                                         kvn::ThreadsToExec& launch, const Option& option,
                                         kvn::Buffer<int>* rayFlags) const
{
    return castStatus(DefaultRayCastFuncImpl::castRays(world, this, rays, hits, nullptr, rayCount, rayFlags, launch, 0,
                                     option.m_rayDepth, option.m_clippingPlane, option.m_maxHitCount,
                                     option.m_renderLayerMask, indexMap));
}

// Of option only the hit count and the layer mask are used; ray depth and clipping plane are
// passed as zero, and there are no ray flags.
int DefaultRayCastFunc::castShadowRays(const WorldRTGpu* world, kvn::Buffer<Ray>* rays, kvn::Buffer<Hit>* hits,
                                        kvn::Buffer<int>* rayCount, kvn::ThreadsToExec& launch,
                                        const Option& option) const
{
    return castStatus(DefaultRayCastFuncImpl::castRays(world, this, rays, hits, nullptr, rayCount, nullptr, launch, 1, 0,
                                     float4{0.f, 0.f, 0.f, 0.f}, option.m_maxHitCount, option.m_renderLayerMask,
                                     nullptr));
}

namespace DefaultRayCastFuncImpl
{
// The bottom trees must already be in bvh, since each record's box starts from the volume of its
// bottom root.
void buildTopTree(const ShapeData* shapes, int count, TwoLevelAccBase* bvh, float shutterInterval)
{
    std::vector<unsigned> items;
    std::vector<Aabb> boxes;
    for (int i = 0; i < count; ++i)
    {
        const ShapeData& rec = shapes[i];
        if (rec.m_rootIdx == ShapeData::kNoRoot) continue;
        // The item is the record's own index, not its place among the accepted ones. If the second
        // of three records has no root, items is {0, 2}, so leaves still name the right shapes.
        items.push_back(static_cast<unsigned>(i));
        boxes.push_back(RayCastMotion::sweep(bvh->getVolume(rec.m_rootIdx), rec, shutterInterval));
    }
    bvh->buildUpper(items.data(), boxes.data(), static_cast<int>(items.size()));
}

int castRays(const WorldRTGpu* world, const DefaultRayCastFunc* caster, kvn::Buffer<Ray>* rays,
             kvn::Buffer<Hit>* hits, kvn::Buffer<HitNormal>* hitNormals, kvn::Buffer<int>* rayCount,
             kvn::Buffer<int>* flags, const kvn::ThreadsToExec& launch, int shadow, int rayDepth,
             const float4& clipPlane, int maxHits, uint32_t layerMask, kvn::Buffer<int>* indexMap)
{
    const kvn::Device* device = world->getDevice();
    const DefaultRayCastAccel* accel = dynamic_cast<const DefaultRayCastAccel*>(world->getAccel());
    // Without nodes there is nothing to traverse, but the hits must still be reset so that no
    // results of an earlier cast remain. hitNormals is not written on this path.
    if (!accel || accel->getBuffer().getByteSize() == 0 || !caster->hasNodes())
        return clearHits(world, hits, rayCount, launch);

    RayCastFuncBase::Option option;
    option.m_rayDepth = rayDepth;
    option.m_clippingPlane = clipPlane;
    RayCastOptions::Request request;
    request.m_shadowCast = shadow != 0;
    // Whether indexMap is null decides both this request and the extra buffer bound below; the two
    // must stay in step.
    request.m_indexed = indexMap != nullptr;
    request.m_deviceType = static_cast<int>(device->m_type);
    char options[KernelSettings::kCompileOptionSize];
    RayCastOptions::build(KernelSettings::s_clCompileOption, option, request, options);

    auto* nodes = const_cast<kvn::Buffer<char>*>(&accel->getBuffer());
    // Buffers are bound by position, so the order of these entries is part of the kernels'
    // interface: nodes, scene buffers, rays, hits, ray count.
    std::vector<kvn::BufferInfo> buffers = {{nodes, 0}};
    for (int i = 0; i < WorldRTGpu::kSceneBufferCount; ++i) buffers.push_back({world->getSceneBuffer(i), 0});
    buffers.push_back({rays, 0});
    buffers.push_back({hits, 0});
    buffers.push_back({rayCount, 0});

    const uint32_t root = caster->getRootIdx();
    int rc = CL_SUCCESS;
    // A nonzero root is a top tree placed after the bottom trees; root 0 means the buffer holds
    // one shape's bottom tree, walked by the flat kernel.
    if (root != 0)
    {
        const kvn::Kernel* kernel = dlcKernel(device, "RayCast2TwoLevelMultiHitKernel", options);
        if (!kernel) return CL_INVALID_KERNEL;
        kvn::Launcher launcher(device, kernel);
        // Pushed even when flags is null, so that an index map after it keeps the same position.
        buffers.push_back({flags, 0});
        if (indexMap) buffers.push_back({indexMap, 0});
        // Taken only after the last push_back, which may move the vector's storage.
        launcher.setBuffers(buffers.data(), static_cast<int32_t>(buffers.size()));
        // Constants follow the buffers by position too, so their order and types must match the
        // kernel's parameters.
        launcher.setConst(static_cast<int>(root));
        launcher.setConst(rayDepth);
        launcher.setConst(clipPlane);
        launcher.setConst(maxHits);
        launcher.setConst(layerMask);
        // Multi-hit casts are profiled under a name of their own: a limit of 1 uses the plain
        // name, a limit of 4 the one with (M).
        rc = dlcLaunch(world, launcher, launch,
                       maxHits == 1 ? "RayCast2TwoLevelMultiHitKernel" : "RayCast2TwoLevelMultiHitKernel(M)", options);
    }
    else
    {
        const kvn::Kernel* kernel = dlcKernel(device, "RayCast1FlatKernel", options);
        if (!kernel) return CL_INVALID_KERNEL;
        kvn::Launcher launcher(device, kernel);
        if (indexMap) buffers.push_back({indexMap, 0});
        launcher.setBuffers(buffers.data(), static_cast<int32_t>(buffers.size()));
        // Here shadow is an argument of its own; the two-level launch conveys it only through the
        // option request.
        launcher.setConst(shadow);
        launcher.setConst(maxHits);
        rc = dlcLaunch(world, launcher, launch, "RayCast1FlatKernel", options);
    }
    // The normals are derived from the hits just written, so a failed traversal skips them.
    if (rc != CL_SUCCESS || !hitNormals) return rc;
    return fillHitNormals(world, rays, hits, rayCount, hitNormals, launch, options);
}

int clearHits(const WorldRTGpu* world, kvn::Buffer<Hit>* hits, kvn::Buffer<int>* rayCount,
              const kvn::ThreadsToExec& launch)
{
    const kvn::Device* device = world->getDevice();
    // Uses the plain compile options, not a cast's text, so it needs no caster or cast settings.
    const kvn::Kernel* kernel = dlcKernel(device, "ClearHitKernel", KernelSettings::s_clCompileOption);
    if (!kernel) return CL_INVALID_KERNEL;
    kvn::Launcher launcher(device, kernel);
    const kvn::BufferInfo buffers[] = {{hits, 0}, {rayCount, 0}};
    launcher.setBuffers(buffers, 2);
    return dlcLaunch(world, launcher, launch, "ClearHitKernel", KernelSettings::s_clCompileOption);
}

int fillHitNormals(const WorldRTGpu* world, kvn::Buffer<Ray>* rays, kvn::Buffer<Hit>* hits,
                   kvn::Buffer<int>* rayCount, kvn::Buffer<HitNormal>* hitNormals, const kvn::ThreadsToExec& launch,
                   const char* options)
{
    const kvn::Device* device = world->getDevice();
    const kvn::Kernel* kernel = dlcKernel(device, "FillHitNormalKernel", options);
    if (!kernel) return CL_INVALID_KERNEL;
    kvn::Launcher launcher(device, kernel);
    // The scene buffers, rays, hits and count, then the hit normals.
    std::vector<kvn::BufferInfo> buffers;
    // Unlike the traversal's list, this one has no node buffer in front, so the scene buffers
    // start at position 0.
    for (int i = 0; i < WorldRTGpu::kSceneBufferCount; ++i) buffers.push_back({world->getSceneBuffer(i), 0});
    buffers.push_back({rays, 0});
    buffers.push_back({hits, 0});
    buffers.push_back({rayCount, 0});
    buffers.push_back({hitNormals, 0});
    launcher.setBuffers(buffers.data(), static_cast<int32_t>(buffers.size()));
    return dlcLaunch(world, launcher, launch, "FillHitNormalKernel", options);
}
} // namespace DefaultRayCastFuncImpl
} // namespace Tarnel
