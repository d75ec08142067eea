#pragma once

// The engine's implementation of the core's render-engine interface: one
// per core context. It owns the engine interface object, follows the core's
// scene graph through three callbacks, and turns every core call into calls
// on the engine interface; engine failures come back to the core as
// ObException through the apply check (ThrowIfFailed).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <unordered_set>

#include <HashMap.h>
#include <ObRenderer.h>
#include <SGTypes.h>

#include "Enums/EngineEnums.h"

namespace Tarnel
{
class Api;
class Node;

namespace gm
{
class GraphMaterialDesc;
class ShaderNodeBase;
} // namespace gm

// The apply check at the caller's source position, with the engine
// interface's last error.
#define TARNEL_APPLY_CHECK(message, node)                                                              \
    ::Tarnel::ThrowIfFailed(__FILE__, __LINE__, ::Tarnel::Api::getError(), ::Tarnel::Api::getErrorMsg(), \
                            (message), (node))

class Renderer : public ObRenderer
{
public:
    Renderer();
    // Unregisters the scene-graph callbacks, then releases the renderer's
    // share of the engine interface.
    ~Renderer() override;

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void Initialize(Node* context) override;
    void InitializeProperties(SGraphPtr graph) override;
    void GetContextParametersList(ParameterDescMap& parameters) override;
    void Render() override;
    void GetImageData(Node* image, void* data) override;
    void RenderTile(uint32_t xmin, uint32_t xmax, uint32_t ymin, uint32_t ymax) override;
    void ClearMemory() override;
    void FrameBufferClear(Node* frameBuffer) override;
    void FrameBufferGetData(Node* frameBuffer, void* data) override;
    void ResolveFrameBuffer(Node* source, Node* destination, bool normalizeOnly) override;
    void ResolveComposite(Node* composite, Node* destination) override;
    void GetRenderStatistics(kzr_render_statistics& statistics) override;
    size_t GetInfoSize(kzr_context_info key) const override;
    void GetInfo(kzr_context_info key, void* data, size_t size) const override;
    size_t GetInfoSize(Node* node, uint32_t key) const override;
    void GetInfo(Node* node, uint32_t key, void* data, size_t size) const override;
    uint32_t GetUint(Node* node, uint32_t key) const override;
    float3 GetFloat4(Node* node, uint32_t key) const override;
    void GetSceneAABB(float* destination) const override;
    uint32_t GetMaterialSystemSize() const override;
    void AdaptSubdiv(Node* shape, Node* camera, Node* frameBuffer, int32_t factor) override;
    void SetAOVindexLookup(int32_t key, float3 colour) override;
    void Abort() override;
    void FrameBufferClearWithColor(Node* frameBuffer, float3 colour) override;
    Node* CreateMesh(const float* vertices, size_t numVertices, int32_t vertexStride, const float* normals,
                     size_t numNormals, int32_t normalStride, const int32_t* perVertexFlag, size_t numPerVertexFlag,
                     int32_t perVertexFlagStride, int32_t numTexcoordLayers, const float* const* texcoords,
                     const size_t* numTexcoords, const int32_t* texcoordStrides, const int32_t* vertexIndices,
                     int32_t vertexIndexStride, const int32_t* normalIndices, int32_t normalIndexStride,
                     const int32_t* const* texcoordIndices, const int32_t* texcoordIndexStrides,
                     const int32_t* numFaceVertices, size_t numFaces, const kzr_mesh_info* meshProperties) override;
    kzr_status InternalSetF4(const char* name, float3 value) override;
    kzr_status InternalSet1u(const char* name, uint32_t value) override;
    kzr_status InternalSetBuffer(const char* name, const void* data, size_t size) override;
    kzr_status InternalGet1u(const char* name, uint32_t* value) override;
    kzr_status InternalGetBuffer(const char* name, size_t size, void* data, size_t* sizeRet) override;

    // The three scene-graph callbacks.
    void OnNodeCreated(Node* node);
    void OnNodeDeleted(Node* node);
    void OnPropertyChanged(Node* node, const unsigned& key, void* data);

    // The board name of a device-name key's device, or its device name when
    // the board name is empty; other keys leave `out` unchanged.
    void GetDeviceName(kzr_context_info key, std::string& out) const;

    // A new material description for a shape, linked like the first
    // description of `source` when that has one, else to the default
    // material; the shape's first description is bound to its engine object.
    gm::GraphMaterialDesc* CreateMatDescForShape(Node* shape, Node* source);
    // Removes and releases every material description of the shape.
    void DestroyMatDescForShape(Node* shape);

    // Derives the engine camera's field of view, lens radius and sensor size
    // from the core camera's focal length, f-stop and sensor size.
    void ResetCameraLensParams(Node* camera);

    // Conversions that name the renderer's context node in their errors.
    AOVChannel ObrinRenderToTarnelAOV(kzr_aov aov) const;
    uint32_t KZRtoTarnel_subdinterop(kzr_subdiv_boundary_interfop_type rule) const;
    InputLookups KZRtoTarnel_lookup(uint32_t lookup) const;
    uint32_t TarneltoKZR_lookup(InputLookups lookup) const;
    TransformTypes KZRtoTarnel_MaterialTransform(uint32_t op) const;
    uint32_t TarneltoKZR_MaterialTransform(TransformTypes op) const;
    UvProceduralTypes KZRtoTarnel_uvtype(uint32_t type) const;
    uint32_t TarneltoKZR_uvtype(UvProceduralTypes type) const;
    uint32_t KZRtoTarnel_textureWrap(kzr_image_wrap_type wrap) const;
    uint32_t KZRtoTarnel_textureFilter(kzr_image_filter_type filter) const;
    ArithmeticOps KZRtoTarnel_arithmeticOp(kzr_material_node_arithmetic_operation op) const;
    kzr_material_node_arithmetic_operation TarneltoKZR_arithmeticOp(ArithmeticOps op) const;

    Api* getApi() const { return m_api.get(); }
    uint32_t getCreationFlags() const { return m_creationFlags; }
    Tarnel::Node* getRenderContext() const { return m_nodeRenderContext; }
    Tarnel::Node* getDefaultMaterial() const { return m_defaultMaterial; }
    Node* getContextNode() const { return m_contextNode; }
    // The uber materials changed since the last tile render.
    const std::unordered_set<Tarnel::Node*>& getMaterialsToCompile() const { return m_materialsToCompile; }

private:
    using EngineNode = Tarnel::Node;

    void registerCallbacks(const SGraphPtr& graph);
    // Node creation of the kinds that need more than one call.
    void createImage(Node* node);
    void createFrameBuffer(Node* node);
    void createMaterialNode(Node* node);
    void createBuffer(Node* node);
    void createLut(Node* node);
    void createCurve(Node* node);
    void createGrid(Node* node);
    void unregisterCallbacks();
    void publishDeviceNames();
    // The branches of the property-change dispatch, one per node family.
    void onContextChanged(Node* context, unsigned key, void* data);
    void onSceneChanged(Node* scene, unsigned key, void* data);
    void onCameraChanged(Node* camera, unsigned key, void* data);
    void onImageChanged(Node* image, unsigned key, void* data);
    void onShapeChanged(Node* shape, unsigned key, void* data);
    void onLightChanged(Node* light, unsigned key, void* data);
    void onMaterialNodeChanged(Node* materialNode, unsigned key, void* data);
    void onPostEffectChanged(Node* effectOrComposite, unsigned key, void* data);
    void onVolumeChanged(Node* volume, unsigned key, void* data);
    // Frame buffers, buffers, LUTs and grids follow only their name.
    void onNameOnlyChanged(Node* node, unsigned key);

    // Shape branch: a shape's material descriptions (made first for an
    // instance that has none, from `base`), and the two material notices.
    std::vector<gm::GraphMaterialDesc*>& shapeDescriptions(Node* shape, Node* base);
    void changeShapeMaterial(Node* shape, EngineNode* engineShape);
    void changeFaceMaterials(Node* shape, EngineNode* engineShape, const void* notice);
    // A material node going away: no shape description or whole-shape
    // binding may keep pointing at its engine objects.
    void unlinkMaterialFromShapes(Node* materialNode);

    void detachFromScenes(Node* node, SGKey listKey);

    // Rendering and resolving: binds the scene's environment light and its
    // overrides before a render; makes (or keeps) the post-effect ping-pong
    // buffers fb1 and fb2 at the source's size.
    void bindEnvironmentLight(Node* scene);
    void preparePostEffectBuffers(Node* source);
    // The engine interface of an initialised renderer; a slot called before
    // Initialize fails with KZR_ERROR_INTERNAL_ERROR.
    Api& initializedApi() const;

    void forgetEnvironmentLight(Node* light);
    void releaseMaterialNode(Node* node);

    uint32_t m_creationFlags = 0;
    std::shared_ptr<Api> m_api;
    Node* m_contextNode = nullptr;
    EngineNode* m_nodeRenderContext = nullptr;
    EngineNode* m_defaultMaterial = nullptr;
    EngineNode* m_postEffectBuffer1 = nullptr;
    EngineNode* m_postEffectBuffer2 = nullptr;
    int32_t m_postEffectBufferWidth = 0;
    int32_t m_postEffectBufferHeight = 0;
    EngineNode* m_compositingContext = nullptr;
    bool m_connectToSurface = true;
    ObrinSG::FlatHashMap<Node*, Node*> m_environmentLights;
    ObrinSG::FlatHashMap<Node*, std::vector<gm::GraphMaterialDesc*>> m_materialDescriptions;
    ObrinSG::FlatHashMap<gm::ShaderNodeBase*, ObrinSG::FlatHashMap<uint32_t, gm::ShaderNodeBase*>> m_extraShaderNodes;
    std::unordered_set<EngineNode*> m_materialsToCompile;
    std::unordered_set<Node*> m_knownScenes;
    bool m_environmentOverrideChanged = true;
    // The face-count copy of the mesh CreateMesh is making; cleared when the
    // node is deleted (and its copies freed) before CreateMesh returns.
    const int* m_meshInCreation = nullptr;
    // Whether that array is the host's own (not a copy to free).
    bool m_meshCountsBorrowed = false;

    // The graph the callbacks are registered with; it may go before the renderer.
    std::weak_ptr<SGraph> m_graph;

    // Material-node branch: the graph-node and uber-material workers, and the
    // data links of image-texture and buffer-sampler shader nodes.
    void OnMaterialNodePropertyChanged(Node* materialNode, unsigned key);
    void OnMaterialNodePropertyChanged_Uber(Node* materialNode, unsigned key);
    // Puts `data` (a texture or data buffer, or null) into the sampler's data
    // slot: the new link is registered before the old one is released, so
    // relinking the same object never frees it.
    void linkSamplerData(gm::ShaderNodeBase* sampler, EngineNode* data);
    // Drops one sampler's use of a texture or data buffer.
    void releaseSamplerData(EngineNode* data);
    // Samplers using each data buffer; each use holds a reference, and a
    // buffer leaves the data-buffer manager only with its last user.
    ObrinSG::FlatHashMap<EngineNode*, uint32_t> m_dataBufferUsers;
};
} // namespace Tarnel
