#pragma once

// The compile-option text of the casters' traversal and hit-normal kernels:
// the world's options followed by the defines that select shadow casts,
// compact nodes, the clipping plane, index maps and per-vertex values.
#include "EngineBase/KernelSettings.h"
#include "World/gpu/RayCastFunc.h"

namespace Tarnel
{
namespace RayCastOptions
{
// Device type whose scene routines read no per-vertex values.
constexpr int kNoVertexMapDeviceType = 2;

struct Request
{
    bool m_shadowCast = false;    // castShadowRays
    bool m_compactNodes = false;  // two-level caster's 32-byte nodes
    bool m_indexed = false;       // an index map is given
    int m_deviceType = 0;
};

// Writes into out (always terminated). Returns false when the text did not
// fit and was cut.
bool build(const char* worldOptions, const RayCastFuncBase::Option& option, const Request& request,
           char (&out)[KernelSettings::kCompileOptionSize]);
} // namespace RayCastOptions
} // namespace Tarnel
