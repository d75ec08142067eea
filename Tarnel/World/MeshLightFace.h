#pragma once

// The geometry both worlds read from one emitting face when they turn it into
// a mesh light: its world-space corners, corner normals and texture
// coordinates, its area and orientation, and its emission averaged over a
// fixed set of points that restarts for every face.
#include "Base/Array.h"
#include "Math/VectorTypes.h"

namespace Tarnel
{
class MaterialNode;
class MaterialSystemBase;
class ShapeBase;
struct Face;

namespace MeshLightFace
{
// Every face restarts the point generator from these states, so faces with
// equal corners and material get equal emissions.
constexpr uint2 kEmissionSeed = {0xCAFC0FEEu, 0xDEADC0DEu};
// 2^-23: areas and cross products below this carry no orientation.
constexpr float kDegenerateArea = 1.1920929e-7f;

// How corner texture coordinates are read: mapped through the shape's
// coordinate range, or the stored half values as they are.
enum class UvRead
{
    Mapped,
    Stored,
};

struct Corners
{
    int count = 3; // 4 for a quad
    float4 p[4] = {};
    float4 n[4] = {};
    float2 uv[4] = {};
};

// Position of material in the emissive list (a linear search by pointer),
// -1 when absent.
int emissiveIndex(const Array<const void*>& emissive, const void* material);

// Corners of face i in world space, normals rotated by the shape's
// rotation. Indices outside the shape's arrays (a broken mesh, or -1) read
// as zero.
Corners readCorners(const ShapeBase& shape, const Face& face, int i, UvRead uvRead);

struct AreaAndNormal
{
    float area = 0.f;
    float4 normal = {1.f, 0.f, 0.f, 0.f};
    // True when the face has no usable orientation or no area: area 0,
    // normal (1, 0, 0, 0).
    bool degenerate = true;
};

// Area of the (one or two) triangles; the normal of the first triangle that
// has an area, the quad's second triangle standing in for a degenerate first.
AreaAndNormal areaAndNormal(const Corners& corners);

// The emission of material at `samples` points of the face (at most 16),
// averaged and clamped at 0 per component. Without a material system, or
// when its evaluator fails, the face emits nothing.
float4 averageEmission(MaterialSystemBase* materials, const MaterialNode* material, const Corners& corners,
                       int samples);
} // namespace MeshLightFace
} // namespace Tarnel
