#pragma once

// The facade's array reads: a polygon mesh's vertices, normals, texture
// coordinates, face sizes and packed index arrays, and a texture's texels
// as 8-bit RGBA. Each returns true when the object's kind took the call;
// a key the kind does not know throws KzrBackendException.
namespace TarnelNext
{
namespace BackendShapeReads
{
bool getPtrSet(const void* handle, const char* key, void* items, int* count);
} // namespace BackendShapeReads
} // namespace TarnelNext
