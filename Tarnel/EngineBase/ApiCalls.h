#pragma once

// The few calls into the engine's interface object that code below it makes:
// the OBJ reader builds meshes, textures and scene membership through the
// interface as a host would, and the principled material takes its material
// system and description from it. Each call is the interface method of the
// same name (Tarnel/Api.h), with the same arguments, error record and result;
// they are declared here so that those folders need not include the
// interface, and defined beside it (Tarnel/ApiCalls.cpp).
namespace Tarnel
{
class Api;
class MaterialSystemBase;
class Node;

namespace ApiCalls
{
// The interface object's material system; null without an object or before
// its implementation is made.
MaterialSystemBase* materialSystem(Api* api);
Node* createMaterialDesc(Api& api, const char* name);
Node* createTexture(Api& api, const char* name, const char* fileName, int width, int height, int channels);
Node* createMesh(Api& api, const char* name, const float* vtx, int nVtx, int vtxStride, const float* normals,
                 int nNormals, int normalStride, const float* uvs, int nUvs, int uvStride, const int* vtxIdx,
                 int vtxIdxStride, const int* normalIdx, int normalIdxStride, const int* uvIdx, int uvIdxStride,
                 const int* uv1Idx, int uv1IdxStride, const int* nVtxPerFace, int nFaces, const float* uvs1,
                 int uvComponents);
void set(Api& api, Node* target, Node* value);
void addToScene(Api& api, Node* scene, Node* node);
void removeReference(Node* node);
} // namespace ApiCalls
} // namespace Tarnel
