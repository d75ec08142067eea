#pragma once

// The upload steps shared by the triangle casters' compiles: segments of a
// pool (grown in whole steps when full), host-to-device copies, and a mesh's
// face and vertex blocks with the header words that address them. Host bytes
// made during a compile are kept in the staging list until the device has
// read them.
#include "Core/KernelTypes.h"

#include <kvn/DeviceMemManager.h>

#include <cstdint>
#include <vector>

namespace kvn
{
class Device;
}

namespace TarnelNext
{
class PolygonMesh;
class RayCastImpl;
class ShapeBase;

namespace RayCastUpload
{
// Pools grow in whole steps of this many bytes.
constexpr uint64_t kGrowStep = 10485760;
// Status of a scene that does not fit the device.
constexpr int kOutOfDeviceMemory = -3;

using Staging = std::vector<std::vector<uint8_t>>;

inline uint64_t round16(uint64_t n) { return (n + 15) & ~uint64_t(15); }

// Leaves the caster's root word invalid (every ray misses), waits for the
// uploads already queued and raises an engine error from `where`.
[[noreturn]] void fail(RayCastImpl& m, const char* where, const char* message);
// A segment of the pool, growing the pool once (to whole kGrowStep) when no
// free range fits. Its end must stay addressable: (end / unit) below 2^32.
Tarnel::MemSegment allocate(RayCastImpl& m, Tarnel::DeviceMemManager* pool, uint64_t bytes, uint64_t unit,
                            const char* where);
void upload(const kvn::Device* device, const Tarnel::MemSegment& s, uint64_t at, const void* bytes, uint64_t n);
// The face block in the face pool; writes m_faceOffset and records the
// mesh's change counter.
void uploadFaces(RayCastImpl& m, const kvn::Device* device, const PolygonMesh& mesh, XformNodeHeader& h,
                 Staging& staging, const char* where);
// Positions, normals and texture coordinates in the vertex pool; writes
// m_vtxOffsets.
void uploadVertices(RayCastImpl& m, const kvn::Device* device, const ShapeBase& shape, XformNodeHeader& h,
                    const char* where);
} // namespace RayCastUpload
} // namespace TarnelNext
