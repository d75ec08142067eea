#pragma once

// The facade's keyed calls on scene objects that node creation needs:
// texture data, resolution and flags, polygon-mesh arrays, an instance's
// prototype, a shape's material, and a light's intensity, size, cone and IES
// profile. Each returns true when the object's kind and the key were taken.
#include <Base/Thread/ThreadPool.h>

namespace TarnelNext
{
class CurveShape;
class PolygonMesh;

namespace BackendObjectKeys
{
bool setF4(void* handle, const char* key, float x, float y, float z, float w);
bool setI(void* handle, const char* key, int value);
bool setN(void* handle, const char* key, void* value);
bool setPtrSet(Tarnel::ThreadPool* pool, void* handle, const char* key, const void** items, const int* count);
bool getInt2(void* handle, const char* key, int* x, int* y);

// The eleven mesh arrays (strides, positions, normals, the four texture
// coordinate forms, the three index arrays, the face corner counts) into
// the mesh. Missing required arrays or negative counts are refused with
// KzrBackendException, indices out of range with code -12.
void setPolygonMeshArrays(PolygonMesh& mesh, const void** items, const int* counts);
// The six curve arrays (header, control points, indices, widths, segments
// per curve, texture coordinates) as the shape's segment records. The counts
// are read where given (not negative): control-point floats, index bytes and
// texture-coordinate floats bound the reads. Bad values are refused with
// code -12 before the shape changes.
void setCurveArrays(CurveShape& curve, const void** items, const int* counts);
} // namespace BackendObjectKeys
} // namespace TarnelNext
