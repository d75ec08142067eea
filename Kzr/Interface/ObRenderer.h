#pragma once

// The render-engine interface: the contract between the core library and the
// engine plug-ins. The core never renders; it hands every rendering,
// frame-buffer and engine-specific request to the active engine through this
// class. An engine library exports
//
//     extern "C" ObRenderer* CreateRendererInstance();
//     extern "C" void DeleteRendererInstance(ObRenderer*);   // null is ignored
//
// and reports failures by throwing ObException. Besides these operations an
// engine follows the scene through the three scene-graph callbacks it appends
// to the context's graph in Initialize, and reads the core's nodes directly.
//
// The slot order and the argument types below are a layout contract between
// separately built libraries: never reorder, insert or remove a virtual.
// Operations without a body here have no default; the defaults that exist
// have no side effect beyond the one documented, because the core may skip a
// call and use the default's result directly.

#include <cstddef>
#include <cstdint>
#include <map>

#include <Kaltor.h>
#include <Math/matrix.h>
#include <SGTypes.h>

#include "KaltorVisibility.h"
#include "ObException.h"
#include "ParameterDesc.h"

// The context's declared parameters, ordered by key.
using ParameterDescMap = std::map<uint32_t, ParameterDesc>;

class KZR_SHARED_TYPE ObRenderer
{
public:
    using Node = SGNode;
    using float3 = Kaltor::float3;

    // Slots 0 and 1. The core never deletes an engine directly:
    // DeleteRendererInstance does.
    virtual ~ObRenderer() = default;

    // Slot 2. Called once, after the context node carries every property,
    // creation properties included. The engine appends its callbacks to the
    // graph under KZR_NODE_SCENE_GRAPH and sets up its defaults.
    virtual void Initialize(Node* context) = 0;

    // Slot 3. Called once, before the context node exists; the engine may add
    // template properties.
    virtual void InitializeProperties(SGraphPtr graph) = 0;

    // Slot 4. Called once, first of all; the engine inserts one description
    // per context parameter it understands.
    virtual void GetContextParametersList(ParameterDescMap& parameters) = 0;

    // Slot 5.
    virtual void Render() = 0;

    // Slot 6. Copies an image's pixels into memory sized by the size query.
    virtual void GetImageData(Node* image, void* data) = 0;

    // Slot 7. The bounds exactly as the host gave them.
    virtual void RenderTile(uint32_t xmin, uint32_t xmax, uint32_t ymin, uint32_t ymax) = 0;

    // Slot 8.
    virtual void ClearMemory() = 0;

    // Slot 9.
    virtual void FrameBufferClear(Node* frameBuffer) = 0;

    // Slot 10.
    virtual void FrameBufferGetData(Node* frameBuffer, void* data) = 0;

    // Slot 11.
    virtual void ResolveFrameBuffer(Node* source, Node* destination, bool normalizeOnly) = 0;

    // Slot 12.
    virtual void ResolveComposite(Node* composite, Node* destination) = 0;

    // Slot 13. Fills all four members.
    virtual void GetRenderStatistics(kzr_render_statistics& statistics) = 0;

    // Slots 14 and 15: a context query for a key the core does not hold.
    virtual size_t GetInfoSize(kzr_context_info /*key*/) const { return 0; }
    virtual void GetInfo(kzr_context_info /*key*/, void* /*data*/, size_t /*size*/) const {}

    // Slots 16 and 17: a query on an object node that the engine answers.
    virtual size_t GetInfoSize(Node* /*node*/, uint32_t /*key*/) const { return 0; }
    virtual void GetInfo(Node* /*node*/, uint32_t /*key*/, void* /*data*/, size_t /*size*/) const {}

    // Slots 18 to 20. The core never calls these.
    virtual uint32_t GetUint(Node* node, uint32_t key) const = 0;
    virtual float3 GetFloat4(Node* node, uint32_t key) const = 0;
    virtual void GetSceneAABB(float* destination) const = 0;

    // Slot 21.
    virtual uint32_t GetMaterialSystemSize() const { return 0; }

    // Slot 22.
    virtual void AdaptSubdiv(Node* shape, Node* camera, Node* frameBuffer, int32_t factor) = 0;

    // Slot 23. All four floats the host gave, the fourth in w.
    virtual void SetAOVindexLookup(int32_t key, float3 colour) = 0;

    // Slot 24. May be called from another thread while Render runs.
    virtual void Abort() = 0;

    // Slot 25.
    virtual void FrameBufferClearWithColor(Node* frameBuffer, float3 colour) = 0;

    // Slot 26. The engine makes the mesh node in the context's graph.
    virtual Node* CreateMesh(const float* vertices, size_t numVertices, int32_t vertexStride,
                             const float* normals, size_t numNormals, int32_t normalStride,
                             const int32_t* perVertexFlag, size_t numPerVertexFlag, int32_t perVertexFlagStride,
                             int32_t numTexcoordLayers, const float* const* texcoords,
                             const size_t* numTexcoords, const int32_t* texcoordStrides,
                             const int32_t* vertexIndices, int32_t vertexIndexStride,
                             const int32_t* normalIndices, int32_t normalIndexStride,
                             const int32_t* const* texcoordIndices, const int32_t* texcoordIndexStrides,
                             const int32_t* numFaceVertices, size_t numFaces,
                             const kzr_mesh_info* meshProperties) = 0;

    // Slots 27 to 32: engine-specific values addressed by name. The status an
    // engine returns is the status the host receives.
    virtual kzr_status InternalSetF4(const char* /*name*/, float3 /*value*/) { return KZR_SUCCESS; }
    virtual kzr_status InternalSet1u(const char* /*name*/, uint32_t /*value*/) { return KZR_SUCCESS; }
    virtual kzr_status InternalSetBuffer(const char* /*name*/, const void* /*data*/, size_t /*size*/) { return KZR_SUCCESS; }
    virtual kzr_status InternalGetF4(const char* /*name*/, float3* value)
    {
        if (value)
            *value = float3(0.0f, 0.0f, 0.0f, 0.0f);
        return KZR_SUCCESS;
    }
    virtual kzr_status InternalGet1u(const char* /*name*/, uint32_t* value)
    {
        if (value)
            *value = 0;
        return KZR_SUCCESS;
    }
    virtual kzr_status InternalGetBuffer(const char* /*name*/, size_t /*size*/, void* /*data*/, size_t* sizeRet)
    {
        if (sizeRet)
            *sizeRet = 0;
        return KZR_SUCCESS;
    }
};

// The two entry points every engine library exports.
using CreateRendererInstanceFn = ObRenderer* (*)();
using DeleteRendererInstanceFn = void (*)(ObRenderer*);

static_assert(sizeof(kzr_render_statistics) == 32, "render statistics cross the border as 32 bytes");
static_assert(sizeof(Kaltor::float3) == 16, "float3 crosses the border as four floats");
static_assert(sizeof(ObRenderer) == sizeof(void*), "the interface adds no data members");
