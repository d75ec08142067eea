// The interface calls that the code below the interface makes
// (EngineBase/ApiCalls.h), forwarded to the interface object.
#include "EngineBase/ApiCalls.h"

#include "Tarnel/Api.h"
#include "Tarnel/ApiImpl.h"

namespace Tarnel
{
namespace ApiCalls
{
// Null means either no interface object or one without an implementation. This is the one call
// here that takes the interface by pointer, so a caller may pass null; the creating and setting
// calls take a reference and need a live object.
MaterialSystemBase* materialSystem(Api* api)
{
    return api && api->getImpl() ? api->getImpl()->getMaterialSystem() : nullptr;
}

Node* createMaterialDesc(Api& api, const char* name)
{
    return api.createMaterialDesc(name);
}

Node* createTexture(Api& api, const char* name, const char* fileName, int width, int height, int channels)
{
    return api.createTexture(name, fileName, width, height, channels);
}

// The arguments go on in exactly this order. Many neighbours share a type, such as the index
// pointers and their strides, so a swapped pair would still compile; change both lists together.
Node* createMesh(Api& api, const char* name, const float* vtx, int nVtx, int vtxStride, const float* normals,
                 int nNormals, int normalStride, const float* uvs, int nUvs, int uvStride, const int* vtxIdx,
                 int vtxIdxStride, const int* normalIdx, int normalIdxStride, const int* uvIdx, int uvIdxStride,
                 const int* uv1Idx, int uv1IdxStride, const int* nVtxPerFace, int nFaces, const float* uvs1,
                 int uvComponents)
{
    return api.createMesh(name, vtx, nVtx, vtxStride, normals, nNormals, normalStride, uvs, nUvs, uvStride, vtxIdx,
                          vtxIdxStride, normalIdx, normalIdxStride, uvIdx, uvIdxStride, uv1Idx, uv1IdxStride,
                          nVtxPerFace, nFaces, uvs1, uvComponents);
}

void set(Api& api, Node* target, Node* value)
{
    api.set(target, value);
}

void addToScene(Api& api, Node* scene, Node* node)
{
    api.addToScene(scene, node);
}

// Api::removeReference is called without an object, so a node can be released with no interface at
// hand.
void removeReference(Node* node)
{
    Api::removeReference(node);
}
} // namespace ApiCalls
} // namespace Tarnel
