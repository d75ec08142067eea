#pragma once

// The source lists the engine's device programs are built from. The texts are
// the ones embedded at build time (ClKernels/EmbeddedSources.h); each is
// terminated by a zero byte, so it also serves as a C string.
#include "ClKernels/EmbeddedSources.h"

namespace Tarnel
{
namespace ClKernels
{
// Program PostKernels: the shared pixel access and per-pixel arithmetic, then
// its kernels.
constexpr int kPostKernelsSourceCount = 3;
inline const char* const* postKernelsSources()
{
    static const char* const sources[kPostKernelsSourceCount] = {
        source("FrameBufferAccess.cl").data(), source("PostEffectMath.h").data(), source("PostKernels.cl").data()};
    return sources;
}
// Path of PostKernels below the kernel root.
constexpr const char* kPostKernelsPath = "Tarnel/ClKernels/PostKernels";

// Program of the GPU tone mapper: the shared pixel access, then its own text
// (the GPU kernels' shared maths header goes first once the ray-casting
// kernels provide one).
constexpr int kToneMappingSourceCount = 3;
inline const char* const* toneMappingSources()
{
    static const char* const sources[kToneMappingSourceCount] = {
        source("FrameBufferAccess.cl").data(), source("PostEffectMath.h").data(), source("ToneMapping.cl").data()};
    return sources;
}
constexpr const char* kToneMappingPath = "Tarnel/ClKernels/RayTraceWorldGpuKernels_ToneMapping";

// The image read, write and clear kernels of image-backed frame buffers.
inline const char* frameBufferImageSource()
{
    return source("FrameBufferImage.cl").data();
}
// The compositor's program: the shared spellings, the composite node types,
// the shader-node and operation enumerations with the arithmetic operations,
// the composite evaluator, then its kernels.
constexpr int kCompKernelsSourceCount = 6;
inline const char* const* compKernelsSources()
{
    static const char* const sources[kCompKernelsSourceCount] = {
        source("ClCompat.h").data(),      source("CompTypes.h").data(), source("MaterialTypes.h").data(),
        source("ArithmeticOps.h").data(), source("CompEval.h").data(),  source("CompKernels.cl").data()};
    return sources;
}
constexpr const char* kCompKernelsPath = "Tarnel/ClKernels/CompKernels";

// Programs of the graph material kernels: their paths below the kernel root
// and the shared sources they are built from, ending in the closure
// interpreter. The device random, scene and texture modules (which define
// RandomState, SCENE_ARGS and TEXTURE_ARGS) go before these, and the kernel
// texts of each program after them, as they are added.
constexpr const char* kGraphMaterialProgramPaths[4] = {
    "Tarnel/ClKernels/GraphMaterialSystemKernels", "Tarnel/ClKernels/GraphMaterialSystemKernels1",
    "Tarnel/ClKernels/GraphMaterialSystemKernels2", "Tarnel/ClKernels/GraphMaterialSystemKernels3"};
constexpr int kGraphMaterialSourceCount = 14;
inline const char* const* graphMaterialSources()
{
    static const char* const sources[kGraphMaterialSourceCount] = {
        source("ClCompat.h").data(),        source("MaterialTypes.h").data(),
        source("GraphMaterialDescCmp.h").data(), source("ArithmeticOps.h").data(),
        source("ShaderInputsCL.h").data(),  source("ClosureCommon.h").data(),
        source("ClosureNoise.h").data(),    source("ClosuresMicrofacet.h").data(),
        source("ClosuresMicrofacetAniso.h").data(), source("ClosuresDiffuse.h").data(),
        source("ClosureParams.h").data(),   source("MaterialStack.h").data(),
        source("ClosureDispatch.h").data(), source("ClosureInterpreter.h").data()};
    return sources;
}

// Program of the default material system: the shared spellings, the closure
// kinds, the simple material records, then its (empty) stage kernels.
constexpr int kDefaultMaterialSourceCount = 4;
inline const char* const* defaultMaterialSources()
{
    static const char* const sources[kDefaultMaterialSourceCount] = {
        source("ClCompat.h").data(), source("MaterialTypes.h").data(), source("MaterialCmp.cl").data(),
        source("DefaultMaterialSystemKernels.cl").data()};
    return sources;
}
constexpr const char* kDefaultMaterialPath = "Tarnel/ClKernels/DefaultMaterialSystemKernels";

// The GPU world's copy kernels between its region buffers and frame buffers.
// (The shared device maths goes first once the ray-casting kernels add it.)
constexpr int kInteropKernelsSourceCount = 1;
inline const char* const* interopKernelsSources()
{
    static const char* const sources[kInteropKernelsSourceCount] = {source("InteropKernels.cl").data()};
    return sources;
}
constexpr const char* kInteropKernelsPath = "Tarnel/ClKernels/InteropKernels";
} // namespace ClKernels
} // namespace Tarnel
