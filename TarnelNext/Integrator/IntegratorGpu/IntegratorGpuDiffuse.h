#pragma once

// TarnelNext::IntegratorGpuDiffuse: the one-kernel GPU preview (integrator
// type 2, "gpudiffuse"). PrimaryRayGenKernel of the debug program generates
// each pixel's camera ray, traverses the two-level caster's tree itself,
// shades through the scene's material programs and samples the lights
// through a light tree of its own; FillAovKernel of the same program then
// copies the first hits into the AOVs. No per-path state is kept between
// kernels: no sorting, no compaction, no out-of-core textures, no light path
// expressions.
//
// The shading reaches the program as the definition TNN_EXECUTE_SHADER_EXEC:
// a switch over the hit's material index with one case per compiled
// material, each running that material's program through the material
// dispatch data (GpuMaterialData: headers and execution data, bound after
// the tile output). A kernel that does not build or launch, or a buffer the
// device refuses, ends the pass with a status (getRenderStatus).
#include "Integrator/IntegratorGpu/GpuMaterialData.h"
#include "Integrator/IntegratorGpu/IntegratorGpuDebug.h"

#include <kvn/Buffer.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace TarnelNext
{
class IntegratorGpuDiffuse : public IntegratorGpuDebug
{
public:
    static constexpr int kIntegratorType = 2;
    static constexpr int64_t kShaderInputBytes = 192;
    static constexpr int64_t kInitialShaderInputBytes = 4;
    static constexpr int32_t kMaxClosures = 4;
    // Bytes of the light tree's parts in its segment.
    static constexpr uint64_t kTreeNodeBytes = 80;
    static constexpr uint64_t kTreeWordBytes = 4;
    static constexpr int32_t kStatusKernelNotBuilt = -11;
    static constexpr int32_t kStatusOutOfMemory = -3;

    IntegratorGpuDiffuse(NodeFactory* factory, kvn::Device* device);
    ~IntegratorGpuDiffuse() override;

    // Makes the two-level caster on the first call (the program traverses
    // its tree), then compiles it.
    void compileGeometry(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes) override;
    // The light tree over the emitting shapes and the sphere and disk
    // lights, built with the plain exitance estimator, in one segment of the
    // world's pool: nodes, light offsets, bit trails. Built once per pool;
    // later calls keep it and write its offsets again.
    void compileLights(XformNodeHeader* headers, const Tarnel::Array<const TransformNode*>& nodes,
                       MemManager* memory, const WorldBase* world) override;
    // The material dispatch data and the shading switch over the materials
    // (sorted by id); the textures they use go into textures.
    void compileMaterial(MaterialSystem* system, const void** materials, int count,
                         std::set<const void*>* textures) override;
    // One launch of PrimaryRayGenKernel over count tiles, then one
    // FillAovKernel per AOV of the options.
    void renderTiles(const Camera* camera, const WorldBase* world, int2 targetSize, int2 frameBufferSize,
                     int2* tiles, int count, const Options& options, const OptionOverride* override) override;
    int getIntegratorType() const override { return kIntegratorType; }
    int32_t getRenderStatus() const override { return m_renderStatus; }

    // The value of TNN_EXECUTE_SHADER_EXEC (no blanks: one option token).
    const std::string& getShaderExecText() const { return m_shaderExec; }
    // The option string of the last pass.
    const std::string& getPassOptions() const { return m_passOptions; }
    const kvn::Buffer<char>& getShaderInputs() const { return m_shaderInputs; }
    const GpuMaterialData& getMaterialData() const { return m_materials; }
    // Whether a light tree was placed, and its four header words.
    bool hasLightTree() const { return m_treeBuilt; }
    const uint32_t* getLightTreeWords() const { return m_treeWords; }

    // The shading switch for the material ids, in the order given.
    static std::string makeShaderExecText(const uint32_t* ids, int count);

private:
    void fail(const char* what, int32_t status);

    std::string m_shaderExec;
    std::string m_passOptions;
    kvn::Buffer<char> m_shaderInputs;
    GpuMaterialData m_materials;
    bool m_treeBuilt = false;
    uint32_t m_treeWords[4] = {};
    int32_t m_renderStatus = 0;
};
} // namespace TarnelNext
